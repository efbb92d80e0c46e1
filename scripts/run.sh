#!/bin/sh
# Builds the x86_64 program and opens its window under wine64, in a Wine
# prefix of its own that gives the picture layout (see lib/open-window.sh).
# Without a display it runs on a virtual one, saves a screenshot and prints its path.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target tollivan >/dev/null
exec scripts/lib/open-window.sh "$root/build/win64/dialog/tollivan.exe" "$root/build/win64" "$root/build/tollivan-window.png"
