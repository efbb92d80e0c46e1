#!/bin/sh
# Builds the x86_64 program and opens its window under wine64. Without a
# display it runs on a virtual one, saves a screenshot and prints its path.
#
# The window opens in a Wine prefix of its own whose registry substitutes
# DejaVu Sans Condensed for the dialog font "MS Sans Serif": Wine's own font
# is wider than Windows' at 96 dpi and would give the fallback layout; the
# condensed one gives Windows' dialog units and the picture layout.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/lib/window.sh
scripts/setup.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tollivan >/dev/null
exe="$root/build/win64/ui/tollivan.exe"

export WINEPREFIX="$root/build/win64/run-wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! grep -qs '^"MS Sans Serif"="DejaVu Sans Condensed"' "$WINEPREFIX/system.reg"; then
    cmake/wine64.sh reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
        /v "MS Sans Serif" /d "DejaVu Sans Condensed" /f >/dev/null 2>&1
fi
if [ -n "${DISPLAY:-}" ]; then
    exec cmake/wine64.sh "$exe"
fi

display_file="$root/build/win64/run-display"
cmake/xvfb.sh start "$display_file"
DISPLAY=$(cat "$display_file")
export DISPLAY
cmake/wine64.sh "$exe" &
pid=$!
window=$(wait_for_window) || window=""
sleep 1
shot="$root/build/tollivan-window.png"
if [ -n "$window" ]; then
    import -window "$window" "$shot"
    echo "Tollivan's window, on a virtual display: $shot"
else
    echo "the window did not appear" >&2
fi
kill "$pid" 2>/dev/null || true
/usr/lib/wine/wineserver -k 2>/dev/null || true
cmake/xvfb.sh stop "$display_file"
[ -n "$window" ]
