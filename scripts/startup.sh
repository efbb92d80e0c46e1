#!/bin/sh
# How long the x86_64 program takes under wine64, on a virtual display, from
# its launch to its dialog mapped on the screen, beside two floors built with
# the same tool chain and flags:
#  - bare frame: a dialog of Tollivan's size, font, styles and manifest, with
#    the same common controls and no controls or logic (bench/startup_floor.rc);
#  - own template: Tollivan's own template, every control and the background
#    picture, still no logic (what the program's code adds is the difference).
# The three run in turn, in a rotating order, ROUNDS times (default 15) after a
# warm-up, with a persistent wineserver so that the prefix's own start-up is
# not measured; the script prints the medians and the median of the per-round
# ratios. Then the DLLs the program has loaded by the time its dialog shows
# (comdlg32 and shell32 must wait until they are needed), and the time from a
# Calc command to the result painted in the output field, in the real dialog,
# beside setting and painting that text.
# Usage: scripts/startup.sh [ROUNDS]
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-15}
scripts/setup.sh  # also libx11-dev: the start-up timer listens to the display through Xlib

build="$root/build/startup"
cmake --no-warn-unused-cli -S . -B "$build/win64" -G Ninja --toolchain cmake/toolchain-mingw-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DTOLLIVAN_TESTS=OFF -DTOLLIVAN_BENCH=ON >/dev/null
cmake --build "$build/win64" -j2 --target tollivan tollivan_startup_floor tollivan_startup_template \
    tollivan_calc_timer >/dev/null
cc -O2 -Wall -o "$build/startup_timer" bench/startup_timer.c -lX11
app="$build/win64/dialog/tollivan.exe"
frame="$build/win64/bench/tollivan_startup_floor.exe"
template="$build/win64/bench/tollivan_startup_template.exe"
calc_timer="$build/win64/bench/tollivan_calc_timer.exe"

echo "== DLLs that tollivan.exe imports, so loads before its first line runs"
dlls=$(objdump -p "$app" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
echo "$dlls"
case " $dlls " in
*" comdlg32.dll "* | *" shell32.dll "*)
    echo "startup: comdlg32 or shell32 is imported, so loaded at every start" >&2
    exit 1 ;;
esac

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine="$root/cmake/wine64.sh"
wineserver=/usr/lib/wine/wineserver
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot -i >/dev/null 2>&1
    "$wineserver" -w
fi
display_file="$build/display"
cmake/xvfb.sh start "$display_file"
DISPLAY=$(cat "$display_file")
export DISPLAY
trap '"$wineserver" -k 2>/dev/null || true; "$root/cmake/xvfb.sh" stop "$display_file"' EXIT
trap 'exit 1' INT TERM
"$wineserver" -p 2>/dev/null || true  # persistent; already running is fine

# A folder without user.ind: the program starts as on a first run.
run="$build/run"
rm -rf "$run"
mkdir -p "$run"
cd "$run"

launch() { "$build/startup_timer" Tollivan 60 "$wine" "$1"; }
for exe in "$app" "$frame" "$template" "$app" "$frame" "$template"; do launch "$exe" >/dev/null; done

echo
echo "== launch to dialog mapped, ms ($rounds rounds, the order rotating)"
times="$build/startup-times.txt"
: >"$times"
round=1
while [ "$round" -le "$rounds" ]; do
    case $((round % 3)) in
    0) a=$(launch "$app"); f=$(launch "$frame"); t=$(launch "$template") ;;
    1) f=$(launch "$frame"); t=$(launch "$template"); a=$(launch "$app") ;;
    2) t=$(launch "$template"); a=$(launch "$app"); f=$(launch "$frame") ;;
    esac
    printf 'round %2d: tollivan %7s   bare frame %7s   own template %7s\n' "$round" "$a" "$f" "$t"
    echo "$a $f $t" >>"$times"
    round=$((round + 1))
done

# The median of one column of numbers.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
app_ms=$(awk '{ print $1 }' "$times" | median)
frame_ms=$(awk '{ print $2 }' "$times" | median)
template_ms=$(awk '{ print $3 }' "$times" | median)
app_frame=$(awk '{ print $1 / $2 }' "$times" | median)
app_template=$(awk '{ print $1 / $3 }' "$times" | median)
template_frame=$(awk '{ print $3 / $2 }' "$times" | median)
echo
printf 'median: tollivan %.1f ms, bare frame %.1f ms, own template %.1f ms\n' "$app_ms" "$frame_ms" "$template_ms"
printf 'tollivan / bare frame     %.2fx  (median of the per-round ratios; goal 1.10: %s)\n' "$app_frame" \
    "$(awk -v r="$app_frame" 'BEGIN { print (r <= 1.10) ? "ok" : "over" }')"
printf 'tollivan / own template   %.2fx  (what the program'"'"'s own code adds)\n' "$app_template"
printf 'own template / bare frame %.2fx  (what the controls and the picture add)\n' "$template_frame"

echo
echo "== DLLs loaded in tollivan.exe's process by the time its dialog shows (WINEDEBUG=+loaddll)"
trace="$build/loaddll.txt"
WINEDEBUG=+pid,+loaddll "$build/startup_timer" Tollivan 60 "$wine" "$app" 2>"$trace" >/dev/null
pid=$(grep -F 'tollivan.exe"' "$trace" | head -n 1 | cut -d: -f1)
# Lines like: 00fc:0100:trace:loaddll:build_module Loaded L"C:\windows\system32\user32.dll" at ...
loaded=$(grep "^$pid:" "$trace" | sed -n 's/.*Loaded L"\([^"]*\)".*/\1/p' | sed 's/.*\\//' | tr 'A-Z' 'a-z' |
    tr '\n' ' ')
echo "$loaded"
case " $loaded " in
*" comdlg32.dll "* | *" shell32.dll "*)
    echo "startup: comdlg32 or shell32 is loaded before the dialog shows" >&2
    exit 1 ;;
esac

echo
echo "== Calc command to result painted in the output field (QueryPerformanceCounter, in the real dialog)"
"$wine" "$calc_timer" 300
