#!/bin/sh
# Builds Tollivan in every configuration and runs all of its tests:
# native unit tests, the same under ASan and UBSan, the Windows x86_64 build's
# unit, window and smoke tests under wine64, the i686 release's import check,
# and the page: the core's tests in WebAssembly under node and the page's in
# Chromium against the native tollivan-cli.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
for preset in native sanitize win64 win32 web; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" --no-tests=error
done
echo "== all tests passed"
