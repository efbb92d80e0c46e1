#!/bin/sh
# The tollivan-cli program itself, as a user's shell runs it: arguments,
# standard input, output, exit status and files. Natively, and for the Windows
# console program under wine64 (then its text-mode line ends, CR LF, are read
# as LF, and Wine's own error lines are left out).
# Usage: end_to_end.sh COMMAND...   (the program, with its emulator in front)
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

# cli STDIN ARGS...: runs the program; $out, $err and $status hold what it did.
cli() {
    input=$1
    shift
    printf '%b' "$input" | "$@" >"$work/out" 2>"$work/err"
    status=$?
}
run() {
    input=$1
    shift
    cli "$input" $program "$@"
    out=$(tr -d '\r' <"$work/out")
    err=$(tr -d '\r' <"$work/err" | grep -v -e ':err:' -e '^err:' -e '^wine-run: ')
}
expect() {  # NAME WANTED_OUT WANTED_ERR WANTED_STATUS
    if [ "$out" != "$2" ] || [ "$err" != "$3" ] || [ "$status" != "$4" ]; then
        echo "FAILED $1"
        echo "  out:    $(printf '%s' "$out" | od -c | head -5)"
        echo "  wanted: $(printf '%s' "$2" | od -c | head -5)"
        echo "  err: [$err] wanted [$3]; status $status wanted $4"
        failures=$((failures + 1))
    fi
}

program="$*"
nl='
'

run '' ram2exe 80010000 0x80010000 '$80010000' 80010000h
expect "number forms" "800${nl}800${nl}800${nl}800" "" 0

run '80010000\n\n# comment\nzz\n80200000\r\n8001f7ff\n' ram2exe -
expect "standard input" "800${nl}${nl}${nl}${nl}${nl}ffff" \
    "tollivan-cli: line 4: zz: not a hexadecimal number of 1 to 8 digits (forms: 80010000, 0x80010000, \$80010000, 80010000h)${nl}tollivan-cli: line 5: 80200000: Input adress out of PSX ram" 1

run '' ldst 80010000 -10
expect "load/store" "8000fff0" "" 0

run '' lba 2ee00000 92f
expect "cd sector" "334367" "tollivan-cli: 92f: Adress is too small" 1

run '' --format json exe2ram 800
expect "json" '{"input":"800","result":"80010000","error":null}' "" 0

run '' --format tsv exe2ram 1f0800
expect "tsv" "input	result	message${nl}1f0800		Result value is too large" "tollivan-cli: 1f0800: Result value is too large" 1

run '' index add SLUS_000.01 0x1f000
expect "index add" "" "" 0
printf '1F000 SLUS_000.01\r\n' >"$work/wanted.ind"
if ! cmp -s user.ind "$work/wanted.ind"; then
    echo "FAILED user.ind bytes: $(od -An -c user.ind)"
    failures=$((failures + 1))
fi
run '' ram2exe --entry SLUS_000.01 80030000
expect "--entry" "11000" "" 0

run '' --help
case $out in
*"ram2exe"*"lba"*) [ "$status" = 0 ] && [ -z "$err" ] ;;
*) false ;;
esac || { echo "FAILED --help: status $status"; failures=$((failures + 1)); }

run ''
case $err in
"tollivan-cli: "*) [ "$status" = 2 ] && [ -z "$out" ] ;;
*) false ;;
esac || { echo "FAILED no subcommand: status $status, [$err]"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "all end-to-end cases passed"
[ "$failures" -eq 0 ]
