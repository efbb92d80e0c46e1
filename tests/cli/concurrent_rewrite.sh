#!/bin/sh
# Writes that put new files in place together (replace --rewrite-cue, convert
# --force), in real processes: held stopped while the new .bin is written, the
# old image still reads whole and a second writer is refused; killed there,
# the next command finds the old image and the write can be run again; let
# go, it ends with both files new and nothing left beside them.
# Usage: concurrent_rewrite.sh PROGRAM   (native: a stop needs a real process)
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
program=$1
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# game.bin: genisoimage's volume (BIG.DAT) as MODE1/2352 sectors, then two
# seconds of pregap and 48 MiB of audio in the same file, as a single-file rip.
mkdir disc
head -c 100000 /dev/urandom >disc/BIG.DAT
genisoimage -quiet -no-pad -o game.iso disc || exit 1
python3 - <<'EOF' || exit 1
# ECMA-130 14.3: sync, then the header: MSF of LBA + 150 in BCD, mode 1.
import os
iso = open("game.iso", "rb").read()
bcd = lambda v: v // 10 * 16 + v % 10
sectors = len(iso) // 2048
with open("game.bin", "wb") as out:
    for lba in range(sectors):
        at = lba + 150
        out.write(b"\x00" + b"\xff" * 10 + b"\x00" + bytes([bcd(at // 4500), bcd(at // 75 % 60), bcd(at % 75), 1]))
        out.write(iso[lba * 2048:(lba + 1) * 2048] + bytes(288))
    audio = os.urandom(2352 * 21400)
    out.write(bytes(2352 * 150) + audio)
open("audio.raw", "wb").write(audio)
t = lambda f: "%02d:%02d:%02d" % (f // 4500, f // 75 % 60, f % 75)
open("game.cue", "w").write('FILE "game.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
                            "  TRACK 02 AUDIO\n    INDEX 00 %s\n    INDEX 01 %s\n" % (t(sectors), t(sectors + 150)))
EOF
rm -r disc game.iso
$program image repair game.cue >/dev/null || exit 1  # the sectors' EDC and ECC
cp game.bin old.bin
cp game.cue old.cue
head -c 300000 /dev/urandom >new.dat
old_lba=$($program image ls game.cue BIG.DAT | sed -n 's/.* lba=\([0-9]*\) .*/\1/p')

# Runs `$@` in the background and stops it once FILE is there; sets pid to
# its process, or to nothing when it ended first.
stop_at() {
    file=$1
    shift
    "$@" >writer.out 2>writer.err &
    pid=$!
    while [ ! -e "$file" ] && kill -0 "$pid" 2>/dev/null; do :; done
    kill -STOP "$pid" 2>/dev/null
    if [ ! -e "$file" ]; then
        kill -CONT "$pid" 2>/dev/null
        wait "$pid"
        pid=""
    fi
}

# Killed while the new .bin is written: the old image reads, and the write
# runs again over what the killed one left.
stop_at game.bin.new $program image replace game.cue BIG.DAT new.dat --rewrite-cue
if [ -n "$pid" ]; then
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    lba=$($program image ls game.cue BIG.DAT 2>ls.err | sed -n 's/.* lba=\([0-9]*\) .*/\1/p')
    [ "$lba" = "$old_lba" ] || fail "after a kill, image ls gives lba=$lba, not $old_lba: $(cat ls.err)"
    cmp -s game.bin old.bin && cmp -s game.cue old.cue || fail "a killed write changed the image"
    $program image replace game.cue BIG.DAT new.dat --rewrite-cue >again.out 2>again.err ||
        fail "the write run again after a kill: $(cat again.err)"
    [ ! -e game.bin.new ] || fail "game.bin.new stays after the write ran again"
else
    echo "note: the write ended before it could be killed"
fi
cp old.bin game.bin
cp old.cue game.cue

# Held stopped: a reader gets the old image, a second writer is refused.
stop_at game.bin.new $program image replace game.cue BIG.DAT new.dat --rewrite-cue
if [ -n "$pid" ]; then
    lba=$($program image ls game.cue BIG.DAT 2>ls.err | sed -n 's/.* lba=\([0-9]*\) .*/\1/p')
    [ "$lba" = "$old_lba" ] || fail "during the write, image ls gives lba=$lba, not $old_lba: $(cat ls.err)"
    $program image patch game.cue --file BIG.DAT --offset 10 --bytes 0102 >second.out 2>second.err &&
        fail "a second writer wrote during the write"
    grep -q 'nothing written' second.err || fail "the second writer: $(cat second.err)"
    kill -CONT "$pid"
    wait "$pid" || fail "the stopped write exited $?: $(cat writer.err)"
else
    echo "note: the write ended before it could be stopped"
    grep -q 'track=2' writer.out || fail "the write: $(cat writer.err)"
fi
$program image verify game.cue >verify.out || fail "the image does not verify: $(tail -3 verify.out)"
$program image extract game.cue BIG.DAT --out big.out >/dev/null && cmp -s big.out new.dat || fail "BIG.DAT is not the new bytes"
tail -c $((2352 * 21400)) game.bin | cmp -s - audio.raw || fail "the audio did not move whole"
grep -q "INDEX 01 00:00:00" game.cue && ! cmp -s game.cue old.cue || fail "the sheet was not rewritten: $(cat game.cue)"

# convert --force over a conversion: held stopped while it writes, the old
# output reads; a second conversion is refused; at the end all files are new.
mkdir out
sed 's/game\.bin/old.bin/' old.cue >orig.cue
$program image convert orig.cue out/x.cue >/dev/null || fail "convert: first run"
stop_at "out/x (Track 2).bin.new" $program image convert game.cue out/x.cue --force
if [ -n "$pid" ]; then
    $program image ls out/x.cue BIG.DAT >ls.out 2>ls.err || fail "during convert, the old output does not read: $(cat ls.err)"
    grep -q " size=100000 " ls.out || fail "during convert, the old output reads as $(cat ls.out)"
    $program image convert game.cue out/x.cue --force >second.out 2>second.err &&
        fail "a second convert wrote during the first"
    kill -CONT "$pid"
    wait "$pid" || fail "the stopped convert exited $?: $(cat writer.err)"
else
    echo "note: convert ended before it could be stopped"
fi
$program image ls out/x.cue BIG.DAT | grep -q " size=300000 " || fail "the converted output is not the new one"
tail -c $((2352 * 21400)) "out/x (Track 2).bin" | cmp -s - audio.raw || fail "the converted audio is not the audio"
left=$(ls -A out | grep -v -e '^x\.cue$' -e '^x (Track [12])\.bin$')
[ -z "$left" ] || fail "left beside the output: $left"
left=$(ls -A | grep -e '\.new$' -e '\.journal')
[ -z "$left" ] || fail "left beside the image: $left"
[ "$failures" -eq 0 ]
