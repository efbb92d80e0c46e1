#!/bin/sh
# Writers of one user.ind in real processes at the same time: every add that
# exits 0 must be in the file at the end. Natively, and for the Windows console
# program under wine64.
# Usage: concurrent_index.sh COMMAND...   (the program, with its emulator in front)
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
program="$*"

# adder PREFIX: 15 entries PREFIX1..PREFIX15, one process each; the names of
# those whose add exited 0 go to PREFIX.ok.
adder() {
    i=1
    while [ "$i" -le 15 ]; do
        if $program --user-index user.ind index add "$1$i" "$i" >/dev/null 2>>"$1.err"; then
            echo "$1$i" >>"$1.ok"
        fi
        i=$((i + 1))
    done
}
adder a & first=$!
adder b & second=$!
adder c & third=$!
wait "$first" "$second" "$third"

$program --user-index user.ind index list | tr -d '\r' >list.txt
failures=0
for name in $(cat a.ok b.ok c.ok 2>/dev/null); do
    if ! grep -q "name=\"$name\"" list.txt; then
        echo "FAILED: $name was added (exit 0) but is not in user.ind"
        failures=$((failures + 1))
    fi
done
added=$(cat a.ok b.ok c.ok 2>/dev/null | wc -l)
listed=$(($(wc -l <list.txt) - 1))
echo "$added adds exited 0, $listed entries in user.ind"
# Waiting writers wait; none should have had to give up.
[ "$added" -eq 45 ] || { echo "FAILED: only $added of 45 adds succeeded"; cat ./*.err; failures=$((failures + 1)); }
[ "$listed" -eq "$added" ] || { echo "FAILED: $listed entries for $added adds"; failures=$((failures + 1)); }
[ -z "$(ls -A | grep -v -e '^user.ind$' -e '\.ok$' -e '\.err$' -e '^list.txt$')" ] ||
    { echo "FAILED: left beside user.ind: $(ls -A)"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
