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
        /v "MS Sans Serif" /d "DejaVu Sans Condensed" /f >/dev/null 2>&1 ||
        echo "the font substitute could not be added: the window will show the fallback layout" >&2
    # In a new prefix this started Wine's desktop and services, here without a
    # display; a program started in that session has no window on X. The
    # window opens in a session of its own once this one has ended.
    /usr/lib/wine/wineserver -w
fi
if [ -n "${DISPLAY:-}" ]; then
    exec "$root/cmake/wine64.sh" "$exe"
fi

display_file="$dir/run-display"
"$root/cmake/xvfb.sh" start "$display_file"
DISPLAY=$(cat "$display_file")
export DISPLAY
# Wine's error lines are kept: a window that does not appear is explained there.
log="$dir/run-wine.log"
WINEDEBUG=-all,err+all "$root/cmake/wine64.sh" "$exe" 2>"$log" &
pid=$!
window=$(wait_for_window "$pid") || window=""
if [ -n "$window" ]; then
    sleep 1
    import -window "$window" "$shot"
    echo "Tollivan's window, on a virtual display: $shot"
else
    if kill -0 "$pid" 2>/dev/null; then
        echo "the window did not appear within 30 seconds; Tollivan is still running" >&2
    else
        status=0
        wait "$pid" || status=$?
        pid=""
        echo "the window did not appear: Tollivan ended with status $status" >&2
    fi
    if [ -s "$log" ]; then
        echo "Wine's last lines ($log):" >&2
        tail -n 10 "$log" | sed 's/^/  /' >&2
    else
        echo "Wine wrote no error lines" >&2
    fi
fi
[ -z "$pid" ] || kill "$pid" 2>/dev/null || true
/usr/lib/wine/wineserver -k 2>/dev/null || true
"$root/cmake/xvfb.sh" stop "$display_file"
[ -n "$window" ]
