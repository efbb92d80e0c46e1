#!/bin/sh
# Checks the Windows release packages that scripts/package.sh makes, in FOLDER
# (build/package by default). For i686 and x86_64, with the version of
# dialog/resources/resource.h: the zip and its .sha256 are there and agree; the zip
# holds exactly tollivan.exe, tollivan-cli.exe, README.md, LICENSE and
# CHANGELOG.md in a folder named like it, the texts as they are in the source
# tree. Both programs are PEs for the right machine, stripped, within their
# size budgets, importing only Windows' own DLLs; tollivan.exe is a GUI program
# that carries the version in its version resource and imports neither comdlg32
# nor shell32 (loaded when first used, not at every start); tollivan-cli.exe is
# a console program that holds the version it prints.
# Exit status 77, "skipped" to CTest, when FOLDER holds no package at all.
# Usage: check_package.sh [FOLDER]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=${1:-$root/build/package}

# Most bytes the stripped programs may have. About 1.5 times what they measured
# with GCC 12 of MinGW-w64 at -O2: room for the tool chain and the programs to
# grow a little, while a program linked without -s or with a second copy of
# something large fails. tollivan.exe, 0.6: i686 1,680,384 and x86_64 1,531,904
# bytes, 552,150 of them the background picture; unstripped 3 MB.
budget_i686=2621440     # 2.5 MiB
budget_x86_64=2359296   # 2.25 MiB
# tollivan-cli.exe, 0.6: i686 1,929,216 and x86_64 1,680,896 bytes, most of them
# the statically linked C++ library and the code CLI11 and nlohmann/json expand to.
# Since then it reads CHD and ECM images with its own deflate, LZMA, FLAC and
# zstd decoders, matches RAM dumps, edits ISO 9660 volumes and reads cheat codes:
# i686 3,443,712 and x86_64 2,989,056 bytes, spread over that code (the largest
# function, the own LZMA decoder, is 26 KB; the unwind tables 266 KB).
cli_budget_i686=4456448     # 4.25 MiB
cli_budget_x86_64=3932160   # 3.75 MiB

version=$(sed -n 's/^#define[[:space:]]*TOLLIVAN_VERSION[[:space:]]*"\([^"]*\)".*/\1/p' "$root/dialog/resources/resource.h")
[ -n "$version" ] || { echo "check_package: no TOLLIVAN_VERSION in dialog/resources/resource.h" >&2; exit 1; }
if [ ! -f "$dir/tollivan-$version-windows-i686.zip" ] && [ ! -f "$dir/tollivan-$version-windows-x86_64.zip" ]; then
    echo "check_package: no tollivan-$version package in $dir (scripts/package.sh makes them)" >&2
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "check_package: $name: $*" >&2
    status=1
    failed=1
}

for arch in i686 x86_64; do
    name="tollivan-$version-windows-$arch"
    zip="$dir/$name.zip"
    failed=0
    if [ ! -f "$zip" ]; then
        fail "$zip is missing"
        continue
    fi

    if [ ! -f "$zip.sha256" ]; then
        fail "$name.zip.sha256 is missing"
    else
        expected="$(sha256sum <"$zip" | cut -d' ' -f1)  $name.zip"
        [ "$(cat "$zip.sha256")" = "$expected" ] || fail "$name.zip.sha256 is not '$expected'"
    fi

    mkdir "$work/$arch"
    unzip -q "$zip" -d "$work/$arch" || { fail "cannot unzip"; continue; }
    files=$(cd "$work/$arch" && find . -mindepth 1 | sort | tr '\n' ' ')
    want="./$name ./$name/CHANGELOG.md ./$name/LICENSE ./$name/README.md ./$name/tollivan-cli.exe ./$name/tollivan.exe "
    [ "$files" = "$want" ] || fail "holds '$files', not '$want'"
    for text in README.md LICENSE CHANGELOG.md; do
        [ -f "$work/$arch/$name/$text" ] && ! cmp -s "$work/$arch/$name/$text" "$root/$text" &&
            fail "$text differs from the source tree's"
    done
    grep -qE "^## $version( — [0-9]{4}-[0-9]{2}-[0-9]{2})?\$" "$root/CHANGELOG.md" || fail "CHANGELOG.md has no '## $version' section"

    case $arch in
    i686) format=pei-i386 machine=i386 ;;
    x86_64) format=pei-x86-64 machine=i386:x86-64 ;;
    esac
    sizes=""
    for program in tollivan.exe tollivan-cli.exe; do
        exe="$work/$arch/$name/$program"
        [ -f "$exe" ] || continue
        header=$(objdump -f "$exe")
        echo "$header" | grep -q "file format $format\$" || fail "$program is not $format"
        echo "$header" | grep -q "^architecture: $machine," || fail "$program is not for $machine"
        objdump -t "$exe" | grep -qx "no symbols" || fail "$program is not stripped"
        "$root/tests/check_imports.sh" "$exe" >/dev/null || fail "$program imports a DLL that is not Windows' own"
        subsystem=$(objdump -p "$exe" | sed -n 's/^Subsystem[[:space:]]*[0-9a-fA-F]*[[:space:]]*//p')
        size=$(stat -c %s "$exe")
        if [ "$program" = tollivan.exe ]; then
            eval "budget=\$budget_$arch"
            [ "$subsystem" = "(Windows GUI)" ] || fail "$program's subsystem is '$subsystem', not (Windows GUI)"
            shown=$(strings -el -n 3 "$exe" | grep -A1 -x ProductVersion | sed -n 2p)
            [ "$shown" = "$version" ] || fail "$program's version resource says '$shown', not '$version'"
            if objdump -p "$exe" | grep -qiE "DLL Name: (comdlg32|shell32)\.dll"; then
                fail "$program imports comdlg32 or shell32, loaded at every start"
            fi
        else
            eval "budget=\$cli_budget_$arch"
            [ "$subsystem" = "(Windows CUI)" ] || fail "$program's subsystem is '$subsystem', not (Windows CUI)"
            # --version prints "tollivan-cli " followed by this text.
            strings -n 3 "$exe" | grep -qxF -e "$version" -e "tollivan-cli $version" || fail "$program does not hold its version '$version'"
        fi
        [ "$size" -le "$budget" ] || fail "$program has $size bytes, over its budget of $budget"
        sizes="$sizes${sizes:+, }$program $size of $budget bytes"
    done
    [ "$failed" -eq 1 ] || echo "ok: $name.zip ($sizes)"
done
exit $status
