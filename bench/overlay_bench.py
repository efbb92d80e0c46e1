#!/usr/bin/env python3
"""Times `tollivan-cli image resident` of a 2 MiB RAM dump against a large
image beside `cksum` reading the same image, and `image whence` of 10,000
addresses of the dump read from standard input (the disc is read once for
all of them), as scripts/bench.sh overlays asks: the image is read once
first (a warm cache), then each round runs the three once in an order that
rotates from round to round. Prints the medians of the wall-clock times and
the medians of the per-round ratios to cksum. resident must find the four
runs the dump was made with.

Usage: overlay_bench.py CLI CUE BIN DUMP [ROUNDS]
"""
import os
import sys

from bench_timing import print_against, rounds_of, timed, warm


def main():
    cli, cue, image, dump = sys.argv[1:5]
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 7
    size = os.path.getsize(image)
    # Addresses in the four runs the maker placed (0x80010000 and on, 0x80080000, 0x80100000, 0x80180000).
    addresses = "".join("%x\n" % (base + step * 4)
                        for base in (0x80010000, 0x80080000, 0x80100000, 0x80180000) for step in range(2500))
    commands = {
        "cksum": (["cksum", image], b""),
        "resident": ([cli, "image", "resident", cue, dump], b""),
        "whence": ([cli, "image", "whence", cue, dump, "-"], addresses.encode()),
    }
    warm(image)
    _, out = timed(*commands["resident"])
    runs = [line for line in out.splitlines() if line.startswith("start=")]
    print("resident says:\n  " + "\n  ".join(out.strip().splitlines()))
    if len(runs) != 4:
        sys.exit("resident found %d runs, not the 4 the dump holds" % len(runs))
    times = rounds_of(commands, rounds)
    print("%d rounds, %.0f MB (%d bytes), warm cache" % (rounds, size / 1e6, size))
    print_against(times, "cksum", size)


if __name__ == "__main__":
    main()
