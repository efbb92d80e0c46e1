#!/bin/sh
# Builds the benchmarks natively and optimised (build/bench) and runs them:
# Google Benchmark's table, then each measurement's ratio to its floor, both
# timed in turn in the same benchmark (bench/bench_support.h). Then what one
# PsxExeFile::loadIndex gets from the system for a 31-byte and a 2 MiB PS-X EXE
# (strace), and the unit test that holds it to the 13 header bytes.
# Last, tollivan-cli on a million addresses from a file (ram2exe -) beside its
# floor (bench/cli_floor.cpp), a one-line awk and a one-line Python conversion
# (bench/cli_bench.py): medians and ratios of one run, the outputs compared.
# Arguments go to the benchmark program, e.g. --benchmark_filter=Calc; the
# single argument "cli" runs the tollivan-cli comparison alone, "disc" the
# image verify/repair comparison with cksum on a 700 MB image and repair's
# peak memory on 40,000 bad sectors, "overlays" image resident and whence of a
# RAM dump against a 717 MB image beside cksum, "chd" image verify, ls and
# locate on a CHD of a 700 MB image beside chdman extractcd.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
build="$root/build/bench"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLLIVAN_BENCH=ON >/dev/null
tmp="$build/tmp"
rm -rf "$tmp"
mkdir -p "$tmp"

cli_bench() {
    echo "== tollivan-cli ram2exe - on 1,000,000 addresses, beside its floor, awk and Python"
    python3 bench/cli_bench.py "$build/cli/tollivan-cli" "$build/bench/tollivan_cli_floor" "$tmp/cli" 1000000 9
    rm -rf "$tmp/cli"
}
# image verify and repair on a 700 MB image (700 * 2^20 bytes of 2352-byte
# sectors, made in build/bench, never committed), beside cksum on the same file.
disc_bench() {
    echo "== tollivan-cli image verify and repair on a 700 MB image, beside cksum"
    cmake --build "$build" -j2 --target tollivan-cli tollivan_disc_image_maker >/dev/null
    mkdir -p "$tmp/disc"
    "$build/bench/tollivan_disc_image_maker" "$tmp/disc/big.bin" $((700 * 1048576 / 2352))
    printf 'FILE "big.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' >"$tmp/disc/big.cue"
    nice -n 10 python3 bench/disc_bench.py "$build/cli/tollivan-cli" "$tmp/disc/big.cue" "$tmp/disc/big.bin" 7
    rm -rf "$tmp/disc"
    echo "== tollivan-cli image repair's peak memory on 40,000 bad sectors (each corrected, each filled in)"
    mkdir -p "$tmp/disc"
    for damage in flip zero; do
        "$build/bench/tollivan_disc_image_maker" "$tmp/disc/$damage.bin" 40000 "$damage"
        printf 'FILE "%s.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' "$damage" >"$tmp/disc/$damage.cue"
    done
    python3 bench/repair_memory.py "$build/cli/tollivan-cli" "$tmp/disc/flip.cue" "$tmp/disc/zero.cue"
    rm -rf "$tmp/disc"
}
# image resident and whence of a 2 MiB RAM dump against a 717 MB image of
# 260 files, beside cksum on the image (made in build/bench, never committed).
overlay_bench() {
    echo "== tollivan-cli image resident and whence on a 717 MB image and a 2 MiB RAM dump, beside cksum"
    cmake --build "$build" -j2 --target tollivan-cli tollivan_overlay_image_maker >/dev/null
    mkdir -p "$tmp/overlays"
    "$build/bench/tollivan_overlay_image_maker" "$tmp/overlays/big.bin" "$tmp/overlays/ram.bin" 260 2400000
    printf 'FILE "big.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' >"$tmp/overlays/big.cue"
    nice -n 10 python3 bench/overlay_bench.py "$build/cli/tollivan-cli" "$tmp/overlays/big.cue" "$tmp/overlays/big.bin" \
        "$tmp/overlays/ram.bin" 7
    rm -rf "$tmp/overlays"
}
# image verify of a 700 MB CHD beside chdman extractcd of it, and ls and
# locate on it (the CHD made by chdman from npm, web/tests/node_modules).
# TOLLIVAN_CHD_MB sets another size, TOLLIVAN_CHD_CODECS chdman's -c (its
# default set, cdlz,cdzl,cdfl, when unset).
chd_bench() {
    megabytes=${TOLLIVAN_CHD_MB:-700}
    echo "== tollivan-cli image verify, ls and locate on a CHD of a $megabytes MB image" \
         "(${TOLLIVAN_CHD_CODECS:-chdman's default codecs}), beside chdman extractcd"
    cmake --build "$build" -j2 --target tollivan-cli tollivan_chd_image_maker >/dev/null
    chdman="$root/web/tests/node_modules/@emmercm/chdman-linux-x64/dist/chdman"
    mkdir -p "$tmp/chd"
    "$build/bench/tollivan_chd_image_maker" "$tmp/chd/big.bin" $((megabytes * 1048576 / 2352))
    printf 'FILE "big.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' >"$tmp/chd/big.cue"
    if [ -n "${TOLLIVAN_CHD_CODECS:-}" ]; then
        "$chdman" createcd -c "$TOLLIVAN_CHD_CODECS" -i "$tmp/chd/big.cue" -o "$tmp/chd/big.chd" >/dev/null
    else
        "$chdman" createcd -i "$tmp/chd/big.cue" -o "$tmp/chd/big.chd" >/dev/null
    fi
    rm "$tmp/chd/big.bin"
    "$chdman" info -i "$tmp/chd/big.chd" | grep -i -e compression -e ratio
    nice -n 10 python3 bench/chd_bench.py "$build/cli/tollivan-cli" "$chdman" "$tmp/chd/big.chd" "$tmp/chd" 5
    rm -rf "$tmp/chd"
}
if [ "$#" -eq 1 ] && [ "$1" = chd ]; then
    chd_bench
    exit
fi
if [ "$#" -eq 1 ] && [ "$1" = disc ]; then
    disc_bench
    exit
fi
if [ "$#" -eq 1 ] && [ "$1" = overlays ]; then
    overlay_bench
    exit
fi
cmake --build "$build" -j2 --target tollivan_bench tollivan_exe_read_test tollivan-cli tollivan_cli_floor >/dev/null
if [ "$#" -eq 1 ] && [ "$1" = cli ]; then
    cli_bench
    exit
fi

echo "== benchmarks (9 repetitions each, in a shuffled order; the ratios are medians of timings taken in pairs)"
TOLLIVAN_BENCH_TMP="$tmp" "$build/bench/tollivan_bench" --benchmark_color=false "$@"

echo
echo "== bytes PsxExeFile::loadIndex gets from the system (read calls on the file, strace)"
# A PS-X EXE loaded at 0x80010000 of SIZE bytes, the rest of it random.
write_exe() {
    { printf 'PS-X EXE\000'; head -c 15 /dev/zero; printf '\000\000\001\200'; head -c $(($2 - 28)) /dev/urandom; } >"$1"
}
for size in 31 2097152; do
    file="$tmp/program-$size.exe"
    write_exe "$file" "$size"
    trace="$tmp/trace-$size"
    strace -qq -y -e trace=read,pread64,readv -o "$trace" \
        "$build/bench/tollivan_bench" --load-exe-index="$file" >/dev/null
    # Lines like: read(3</path/program-31.exe>, "PS-X EXE\0", 9) = 9
    grep -F "<$(realpath "$file")>" "$trace" | awk -v size="$size" '
        { n = $NF + 0; bytes += n; calls++ }
        END { printf "%8d-byte file: %d bytes in %d read calls\n", size, bytes, calls }'
done
echo
echo "== the 13-byte bound as a unit test"
"$build/bench/tollivan_exe_read_test" --gtest_brief=1

echo
cli_bench
echo
disc_bench
echo
overlay_bench
rm -rf "$tmp"
