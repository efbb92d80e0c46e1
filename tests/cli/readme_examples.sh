#!/bin/sh
# Runs every tollivan-cli example of README.md and compares what it prints
# with what the README shows. An example is an indented line "$ tollivan-cli
# ..." followed by the indented lines it prints (standard output and error),
# up to the next example or the end of the block. The examples run one after
# the other in one empty folder that holds the files they name: MAIN.EXE (a
# PS-X EXE loaded at 0x80010000), addresses.txt and a raw CD image.
# Usage: readme_examples.sh README CLI
set -u
readme=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cli=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)

cd "$work" || exit 1
# MAIN.EXE: "PS-X EXE", pc0 0x80010000, t_addr 0x80010000, t_size 0x800, stack 0x801ffff0,
# the North America region text, then 0x800 bytes of code (zeros).
{
    printf 'PS-X EXE\000\000\000\000\000\000\000\000'
    printf '\000\000\001\200\000\000\000\000\000\000\001\200\000\010\000\000'
    printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
    printf '\360\377\037\200\000\000\000\000'
    head -c 24 /dev/zero
    printf 'Sony Computer Entertainment Inc. for North America area'
    head -c $((0x800 - 0x4C - 55)) /dev/zero
    head -c 2048 /dev/zero
} >MAIN.EXE
printf '80010000\n# skipped\n80200000\n' >addresses.txt
[ -f "$here/readme_fixtures.sh" ] && . "$here/readme_fixtures.sh"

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
