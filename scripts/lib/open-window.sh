#!/bin/sh
# open-window.sh EXE DIR SHOT: opens Tollivan's window under wine64 in the
# prefix DIR/run-wineprefix. Without a display it runs on a virtual one (its
# name kept in DIR/run-display), saves a screenshot to SHOT and prints its path.
#
# The prefix's registry substitutes DejaVu Sans Condensed for the dialog font
# "MS Sans Serif": Wine's own font is wider than Windows' at 96 dpi and would
# give the fallback layout; the condensed one gives Windows' dialog units and
# the picture layout.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/lib/window.sh"
exe=$1
dir=$2
shot=$3

export WINEPREFIX="$dir/run-wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! grep -qs '^"MS Sans Serif"="DejaVu Sans Condensed"' "$WINEPREFIX/system.reg"; then
    "$root/cmake/wine64.sh" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
        /v "MS Sans Serif" /d "DejaVu Sans Condensed" /f >/dev/null 2>&1
fi
if [ -n "${DISPLAY:-}" ]; then
    exec "$root/cmake/wine64.sh" "$exe"
fi

display_file="$dir/run-display"
"$root/cmake/xvfb.sh" start "$display_file"
DISPLAY=$(cat "$display_file")
export DISPLAY
"$root/cmake/wine64.sh" "$exe" &
pid=$!
window=$(wait_for_window) || window=""
sleep 1
if [ -n "$window" ]; then
    import -window "$window" "$shot"
    echo "Tollivan's window, on a virtual display: $shot"
else
    echo "the window did not appear" >&2
fi
kill "$pid" 2>/dev/null || true
/usr/lib/wine/wineserver -k 2>/dev/null || true
"$root/cmake/xvfb.sh" stop "$display_file"
[ -n "$window" ]
