#!/bin/sh
# Builds the libFuzzer targets (clang, ASan, UBSan) in build/fuzz and runs each
# for SECONDS (default 600), one after the other on one core:
#
#     scripts/fuzz.sh [SECONDS] [TARGET...]     TARGET: a folder of fuzz/corpus (default: all)
#
# Each target fuzzes a copy of its committed corpus in build/fuzz/work/<target>;
# fuzz/corpus is never changed here. A crash or a broken invariant leaves its
# input in build/fuzz/artifacts/<target>/; minimize it, add it to
# fuzz/corpus/<target>/ under a telling name and fix the code. The logs are in
# build/fuzz/logs/<target>.log.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

seconds=600
case "${1:-}" in
    ''|*[!0-9]*) ;;
    *) seconds=$1; shift ;;
esac
targets=${*:-$(ls fuzz/corpus)}

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLLIVAN_FUZZ=ON >/dev/null
binaries=""
for t in $targets; do
    [ -d "fuzz/corpus/$t" ] || { echo "fuzz.sh: no target $t" >&2; exit 2; }
    binaries="$binaries fuzz_$t"
done
# shellcheck disable=SC2086
cmake --build "$build" -j2 --target $binaries

status=0
for t in $targets; do
    case $t in
        parse_hex) max_len=16 ;;
        user_index) max_len=3000 ;;
        psx_exe) max_len=64 ;;
        iso_volume) max_len=12288 ;;
        chd_header) max_len=32768 ;;
        *) max_len=4096 ;;
    esac
    work="$build/work/$t"
    mkdir -p "$work" "$build/artifacts/$t" "$build/logs"
    cp fuzz/corpus/"$t"/* "$work"/
    dict=""
    [ -f "fuzz/$t.dict" ] && dict="-dict=fuzz/$t.dict"
    log="$build/logs/$t.log"
    echo "== $t: ${seconds}s, corpus $(ls "$work" | wc -l) files"
    # shellcheck disable=SC2086
    if nice -n 10 "$build/fuzz/fuzz_$t" "$work" $dict -max_len=$max_len \
            -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$build/artifacts/$t/" >"$log" 2>&1; then
        result="ok"
    else
        result="FAILED (see $log and $build/artifacts/$t/)"
        status=1
    fi
    grep -E '^#[0-9]+' "$log" | tail -n 1
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
    echo "corpus now $(ls "$work" | wc -l) files; $result"
done
exit $status
