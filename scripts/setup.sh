#!/bin/sh
# Installs what the build and the tests need on Debian 12.
# Quick and silent when everything is already there.
set -eu

PACKAGES="cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev
g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
wine wine64 xvfb xauth xdotool xclip imagemagick x11-utils zip unzip fonts-dejavu-extra
libx11-dev strace libcli11-dev nlohmann-json3-dev binutils-mipsel-linux-gnu help2man dpkg-dev python3
libcdio-utils xorriso genisoimage bchunk python3-pycdlib xdelta3 zstd zsh fish
pkg-config zlib1g-dev liblzma-dev libflac-dev libzstd-dev
emscripten node-acorn chromium"

# The page's browser tests: playwright-core from npm, pinned by web/tests/package-lock.json.
# Node.js and npm may come from elsewhere than Debian (then they are left as they are).
web_tests() {
    lock=web/tests/package-lock.json
    stamp=web/tests/node_modules/.tollivan-lock
    cmp -s "$lock" "$stamp" 2>/dev/null && return 0
    (cd web/tests && npm ci --silent --no-audit --no-fund --ignore-scripts >/dev/null)
    cp "$lock" "$stamp"
}
cd "$(dirname "$0")/.."

missing=""
command -v node >/dev/null 2>&1 || missing=" nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if [ -z "$missing" ]; then
    web_tests
    exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "setup: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
web_tests
