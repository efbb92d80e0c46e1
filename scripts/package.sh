#!/bin/sh
# Builds the i686 and x86_64 release programs, tollivan.exe and the console
# program tollivan-cli.exe (optimised -O2, stripped), and packs each pair with
# README.md, LICENSE and CHANGELOG.md into
#   build/package/tollivan-VERSION-windows-ARCH.zip
# with its SHA-256 sum beside it (ZIP.sha256, as sha256sum writes it). Then
# builds tollivan-cli natively (build/pkg-linux) and makes its Debian package
#   build/package/tollivan-cli_VERSION_ARCH.deb (and .deb.sha256)
# with CPack (cmake/cli-package.cmake), and checks all of them with
# tests/package/check_package.sh and check_deb.sh. VERSION is the one that
# CMakeLists.txt, dialog/resources/resource.h and CHANGELOG.md all say
# (scripts/check_version.sh): a tree where they differ is not packed.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh

# One version everywhere (CMakeLists.txt, resource.h, CHANGELOG.md), or nothing is packed.
version=$(scripts/check_version.sh .)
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
    cmake --build "$build" -j2 --target tollivan tollivan-cli >/dev/null

    name="tollivan-$version-windows-$arch"
    stage="$build/stage"
    rm -rf "$stage"
    mkdir -p "$stage/$name"
    cp "$build/dialog/tollivan.exe" "$build/cli/tollivan-cli.exe" README.md LICENSE CHANGELOG.md "$stage/$name/"
    find "$stage" -exec touch -h -d "@$epoch" {} +
    rm -f "$out/$name.zip" "$out/$name.zip.sha256"
    # -X: no extra attributes (owner, times beyond the one), so the bytes depend on the files alone.
    (cd "$stage" && TZ=UTC zip -q -X -r "$out/$name.zip" "$name/tollivan.exe" "$name/tollivan-cli.exe" "$name/README.md" "$name/LICENSE" \
        "$name/CHANGELOG.md")
    (cd "$out" && sha256sum "$name.zip" >"$name.zip.sha256")
    echo "$out/$name.zip  $(stat -c %s "$build/dialog/tollivan.exe") + $(stat -c %s "$build/cli/tollivan-cli.exe") bytes of programs"
done

# The Debian package of tollivan-cli, from a native build of that program alone.
# SOURCE_DATE_EPOCH dates the manual page (help2man).
build="$root/build/pkg-linux"
echo "== tollivan-cli $version for Debian"
export SOURCE_DATE_EPOCH="$epoch"
cmake --no-warn-unused-cli -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTOLLIVAN_TESTS=OFF -DTOLLIVAN_BENCH=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null
arch=$(dpkg --print-architecture)
deb="tollivan-cli_${version}_$arch.deb"
rm -f "$out/$deb" "$out/$deb.sha256"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
(cd "$out" && sha256sum "$deb" >"$deb.sha256")
echo "$out/$deb"

tests/package/check_package.sh "$out"
tests/package/check_deb.sh "$out"
