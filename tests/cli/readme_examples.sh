#!/bin/sh
# Runs every tollivan-cli example of README.md and compares what it prints
# with what the README shows. An example is an indented line "$ tollivan-cli
# ..." followed by the indented lines it prints (standard output and error),
# up to the next example or the end of the block. The examples run one after
# the other in one empty folder that holds the files they name: the PS-X EXEs
# MAIN.EXE, GAME.EXE and BAD.EXE written below, addresses.txt, symbol_addrs.txt and game.iso.
# Usage: readme_examples.sh README CLI
set -u
readme=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cli=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$work" || exit 1
# le32 VALUE: four bytes, little-endian.
le32() {
    v=$(($1))
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)))"
}
# psx_exe FILE MAGIC ADDRESS SIZE BSS_ADDRESS BSS_SIZE REGION [WORD...]: a PS-X
# EXE whose code (SIZE bytes, beginning with the WORDs) is loaded at ADDRESS,
# which is also its entry point; the stack at 0x801ffff0.
psx_exe() {
    file=$1 magic=$2 address=$3 size=$4 bss=$5 bss_size=$6 region=$7
    shift 7
    {
        printf '%s' "$magic"
        head -c $((16 - ${#magic})) /dev/zero
        le32 "$address"; le32 0; le32 "$address"; le32 "$size"
        le32 0; le32 0; le32 "$bss"; le32 "$bss_size"
        le32 0x801ffff0; le32 0
        head -c 20 /dev/zero
        printf '%s' "$region"
        head -c $((0x800 - 0x4C - ${#region})) /dev/zero
        for word in "$@"; do le32 "$word"; done
        head -c $((size - 4 * $#)) /dev/zero
    } >"$file"
}
na="Sony Computer Entertainment Inc. for North America area"
psx_exe MAIN.EXE "PS-X EXE" 0x80010000 0x8000 0x80018000 0x10000 "$na"
# lui v0,0x8002; addiu v0,v0,-0x8000; lui v1,0x8001; ori v1,v1,0x8000; jal 0x80018000; nop
psx_exe GAME.EXE "PS-X EXE" 0x80010000 0x800 0 0 "$na" 0x3c028002 0x24428000 0x3c038001 0x34638000 0x0c006000 0
# No identifier, no region, and its code reaching past the RAM.
psx_exe BAD.EXE "" 0x801f8000 0x8800 0x80018000 0x10000 ""
printf '80010000\n# skipped\n80200000\n' >addresses.txt
# game.iso: a disc of genisoimage (scripts/setup.sh installs it) that boots
# SLUS_000.01, a copy of GAME.EXE, through SYSTEM.CNF.
mkdir disc disc/DATA
cp GAME.EXE disc/SLUS_000.01
printf 'BOOT = cdrom:\\SLUS_000.01;1\r\n' >disc/SYSTEM.CNF
head -c 5000 /dev/zero >disc/DATA/LEVEL1.DAT
genisoimage -quiet -o game.iso disc
rm -r disc
printf 'main = 0x80010000; // type:func size:0x30\nD_80018000 = 0x80018000;\n' >symbol_addrs.txt

tollivan_cli() { "$cli" "$@"; }

failures=0
examples=0
check() {  # COMMAND EXPECTED
    [ -n "$1" ] || return 0
    examples=$((examples + 1))
    got=$(eval "$(printf '%s' "$1" | sed 's/^tollivan-cli/tollivan_cli/')" 2>&1 | tr -d '\r')
    if [ "$got" != "$2" ]; then
        failures=$((failures + 1))
        printf 'FAILED: %s\n--- README shows:\n%s\n--- the program printed:\n%s\n' "$1" "$2" "$got"
    fi
}

command=""
expected=""
in_example=0
nl='
'
while IFS= read -r line; do
    case $line in
    '    $ tollivan-cli'*)
        check "$command" "$expected"
        command=${line#    \$ }
        expected=""
        in_example=1
        ;;
    '    '*)
        if [ $in_example -eq 1 ]; then
            text=${line#    }
            expected=${expected:+$expected$nl}$text
        fi
        ;;
    *)
        check "$command" "$expected"
        command=""
        expected=""
        in_example=0
        ;;
    esac
done <"$readme"
check "$command" "$expected"

echo "$examples README examples run, $failures failed"
[ "$examples" -gt 0 ] && [ "$failures" -eq 0 ]
