#!/bin/sh
# Writers and readers of one disc image in real processes at the same time.
# Natively: a reader and a second writer started while a long write is held
# stopped half-way never roll it back nor write, and it ends whole; then
# patches three at a time. Under wine64 (an emulator in front of the program):
# the patches only, fewer of them.
# Every patch that exits 0 must be in the image at the end, and the image
# must verify clean with nothing left beside it.
# Usage: concurrent_image.sh COMMAND...   (the program, with its emulator in front)
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
program="$*"
native=$([ "$#" -eq 1 ] && echo 1 || echo 0)
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# game.cue and game.bin: a disc of genisoimage (BIG.DAT, 4 MiB natively)
# laid out as MODE1/2352 sectors whose EDC and ECC are left zero, so that
# `image repair` has every sector to write: a long write.
mkdir disc
if [ "$native" -eq 1 ]; then head -c 4194304 /dev/zero >disc/BIG.DAT; else head -c 65536 /dev/zero >disc/BIG.DAT; fi
genisoimage -quiet -o game.iso disc || exit 1
python3 - <<'EOF' || exit 1
# ECMA-130 14.3: sync, then the header: MSF of LBA + 150 in BCD, mode 1.
iso = open("game.iso", "rb").read()
bcd = lambda v: v // 10 * 16 + v % 10
with open("game.bin", "wb") as out:
    for lba in range(len(iso) // 2048):
        at = lba + 150
        out.write(b"\x00" + b"\xff" * 10 + b"\x00" + bytes([bcd(at // 4500), bcd(at // 75 % 60), bcd(at % 75), 1]))
        out.write(iso[lba * 2048:(lba + 1) * 2048] + bytes(288))
EOF
printf 'FILE "game.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' >game.cue
rm -r disc game.iso

# The long write, held stopped once its journal is there.
if [ "$native" -eq 1 ]; then
    $program image repair game.cue >repair.out 2>repair.err &
    writer=$!
    while [ ! -e game.bin.journal ] && kill -0 "$writer" 2>/dev/null; do sleep 0.01; done
    kill -STOP "$writer"
    if [ -e game.bin.journal ]; then
        $program image ls game.cue >ls.out 2>ls.err &
        reader=$!
        $program image patch game.cue --file BIG.DAT --offset 10 --bytes 0102 >second.out 2>second.err
        second=$?
        wait "$reader"
        read_status=$?
        grep -q 'rolled back' ls.err second.err && fail "a write under way was rolled back: $(cat ls.err second.err)"
        [ "$read_status" -eq 1 ] && grep -q 'under way' ls.err ||
            fail "image ls during the write: exit $read_status, $(cat ls.err)"
        [ "$second" -eq 1 ] && grep -q 'nothing written' second.err ||
            fail "a second writer during the write: exit $second, $(cat second.err)"
    else
        echo "note: the repair ended before it could be stopped"
    fi
    kill -CONT "$writer"
    wait "$writer" || fail "image repair exited $?: $(cat repair.err)"
else
    $program image repair game.cue >repair.out 2>repair.err || fail "image repair exited $?: $(cat repair.err)"
fi
$program image verify game.cue >verify.out || fail "the repaired image does not verify: $(tr -d '\r' <verify.out | tail -3)"

# patcher P (10, 11, 12): patches of BIG.DAT, each 2 bytes at its own offset in
# two sectors (one across their boundary), one process each; "offset bytes" of those that exited 0
# go to P.ok.
count=$([ "$native" -eq 1 ] && echo 10 || echo 3)
patcher() {
    i=1
    while [ "$i" -le "$count" ]; do
        offset=$(printf '%x' $((0x7c2 + ($1 - 10) * 40 + i * 4)))
        bytes=$(printf '%x%x%x%x' "$1" "$i" "$1" "$i")
        if $program image patch game.cue --file BIG.DAT --offset "$offset" --bytes "$bytes" >/dev/null 2>>"$1.err"; then
            echo "$offset $bytes" >>"$1.ok"
        fi
        i=$((i + 1))
    done
}
patcher 10 & first=$!
patcher 11 & second=$!
patcher 12 & third=$!
wait "$first" "$second" "$third"
cat 10.ok 11.ok 12.ok >patched.txt 2>/dev/null
patched=$(wc -l <patched.txt)
[ "$patched" -eq $((3 * count)) ] || fail "only $patched of $((3 * count)) patches exited 0: $(cat ./*.err)"

# Each in the image: BIG.DAT's byte N is at (LBA + N / 2048) * 2352 + 16 + N % 2048.
lba=$($program image ls game.cue BIG.DAT | tr -d '\r' | sed -n 's/.* lba=\([0-9]*\) .*/\1/p')
missing=""
while read -r offset bytes; do
    n=$((0x$offset))
    there=$(dd if=game.bin bs=1 skip=$(((lba + n / 2048) * 2352 + 16 + n % 2048)) count=2 2>/dev/null | od -An -tx1 | tr -d ' \n')
    [ "$there" = "$bytes" ] || missing="$missing $offset:$bytes($there)"
done <patched.txt
[ -z "$missing" ] || fail "patches that exited 0 but are not in the image: $missing"
$program image verify game.cue >verify.out || fail "the patched image does not verify: $(tr -d '\r' <verify.out | tail -3)"
echo "$patched patches exited 0 and are in the image"
left=$(ls -A | grep -v -e '^game\.bin$' -e '^game\.cue$' -e '\.ok$' -e '\.err$' -e '\.out$' -e '^patched\.txt$')
[ -z "$left" ] || fail "left beside the image: $left"
[ "$failures" -eq 0 ]
