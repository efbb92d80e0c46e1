#!/bin/sh
# The real program in a real window: type an address, press "Calc && copy" with
# the mouse, read the result from the X clipboard, close with Esc.
# Usage: smoke.sh TOLLIVAN_EXE WINE_RUN DISPLAY_FILE
set -eu
. "$(dirname "$0")/../../scripts/lib/window.sh"
exe=$1
wine_run=$2
DISPLAY=$(cat "$3")
export DISPLAY

work=$(mktemp -d)
pid=""
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
# Something else on the clipboard first, so that only this run's copy can pass.
printf 'before' | xclip -selection clipboard -i
"$wine_run" "$exe" &
pid=$!

window=$(wait_for_window) || { echo "smoke: the window did not appear" >&2; exit 1; }
sleep 0.5

# Wine draws the frame itself: the client area is centred horizontally and
# sits at the bottom of the X window. Dialog units are 7x13 pixels per 4x8.
eval "$(xdotool getwindowgeometry --shell "$window")"
client_w=$(( (252 * 7 + 2) / 4 ))
client_h=$(( (299 * 13 + 4) / 8 ))
frame=$(( (WIDTH - client_w) / 2 ))
left=$(( X + frame ))
top=$(( Y + HEIGHT - frame - client_h ))
at() { echo "$(( left + $1 * 7 / 4 )) $(( top + $2 * 13 / 8 ))"; }

xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
# Into the input address field (50, 19, 40 x 12 units): empty it, type.
xdotool mousemove $(at 70 25) click 1
xdotool key --delay 30 End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 50 80010000
# "Calc && copy" (167, 35, 45 x 12 units).
xdotool mousemove $(at 189 41) click 1
sleep 1

result=""
for _ in $(seq 1 25); do
    result=$(xclip -o -selection clipboard 2>/dev/null) || true
    [ "$result" = "800" ] && break
    sleep 0.2
done
if [ "$result" != "800" ]; then
    echo "smoke: clipboard holds '$result', expected '800'" >&2
    exit 1
fi
echo "smoke: Calc && copy put '$result' on the clipboard"

xdotool key Escape
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || { echo "smoke: closed with Esc"; exit 0; }
    sleep 0.2
done
echo "smoke: the program did not end on Esc" >&2
exit 1
