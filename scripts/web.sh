#!/bin/sh
# Builds the page, build/web/tollivan.html: one file that works from disk and
# from any static host. With --serve, also serves it on http://127.0.0.1:8000/
# (PORT=... for another port) until interrupted.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset web >/dev/null
cmake --build --preset web --target tollivan_page
echo "The page: $PWD/build/web/tollivan.html (open it in a browser; it needs nothing else)"
if [ "${1:-}" = "--serve" ]; then
    port=${PORT:-8000}
    echo "Serving it on http://127.0.0.1:$port/tollivan.html (Ctrl-C ends)"
    cd build/web && exec python3 -m http.server --bind 127.0.0.1 "$port"
fi
