#!/bin/sh
# Builds the i686 and x86_64 release programs (optimised -O2, stripped) and
# packs each with README.md, LICENSE and CHANGELOG.md into
#   build/package/tollivan-VERSION-windows-ARCH.zip
# with its SHA-256 sum beside it (ZIP.sha256, as sha256sum writes it), then
# checks both packages with tests/package/check_package.sh. VERSION is
# TOLLIVAN_VERSION of resources/resource.h, the one the About box shows.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh

version=$(sed -n 's/^#define[[:space:]]*TOLLIVAN_VERSION[[:space:]]*"\([^"]*\)".*/\1/p' resources/resource.h)
[ -n "$version" ] || { echo "package: no TOLLIVAN_VERSION in resources/resource.h" >&2; exit 1; }
out="$root/build/package"
mkdir -p "$out"
# Every file in a package carries the time of the last commit (or SOURCE_DATE_EPOCH),
# so that packing the same program twice gives the same zip.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}

for arch in i686 x86_64; do
    build="$root/build/pkg-$arch"
    echo "== tollivan $version for Windows $arch"
    # -s strips the symbols; --no-insert-timestamp keeps the link time out of the
    # PE header, so that the same sources give the same program, byte for byte.
    cmake --no-warn-unused-cli -S . -B "$build" -G Ninja --toolchain "cmake/toolchain-mingw-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_EXE_LINKER_FLAGS_RELEASE="-s -Wl,--no-insert-timestamp" -DTOLLIVAN_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target tollivan >/dev/null

    name="tollivan-$version-windows-$arch"
    stage="$build/stage"
    rm -rf "$stage"
    mkdir -p "$stage/$name"
    cp "$build/ui/tollivan.exe" README.md LICENSE CHANGELOG.md "$stage/$name/"
    find "$stage" -exec touch -h -d "@$epoch" {} +
    rm -f "$out/$name.zip" "$out/$name.zip.sha256"
    # -X: no extra attributes (owner, times beyond the one), so the bytes depend on the files alone.
    (cd "$stage" && TZ=UTC zip -q -X -r "$out/$name.zip" "$name/tollivan.exe" "$name/README.md" "$name/LICENSE" \
        "$name/CHANGELOG.md")
    (cd "$out" && sha256sum "$name.zip" >"$name.zip.sha256")
    echo "$out/$name.zip  $(stat -c %s "$build/ui/tollivan.exe") bytes of program"
done

tests/package/check_package.sh "$out"
