#!/usr/bin/env python3
"""Times `tollivan-cli image verify` and `image repair` on a large image beside
`cksum` reading the same file, as scripts/bench.sh disc asks: the file is read
once first (a warm cache for all three), then each round runs the three once
in an order that rotates from round to round. Prints the medians of the
wall-clock times, MB/s (10^6 bytes), and the medians of the per-round ratios to
cksum. Both tollivan-cli commands must find every sector good.

Usage: disc_bench.py CLI CUE BIN [ROUNDS]
"""
import os
import sys

from bench_timing import print_against, rounds_of, timed, warm


def main():
    cli, cue, image = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    size = os.path.getsize(image)
    commands = {
        "cksum": (["cksum", image],),
        "verify": ([cli, "image", "verify", cue],),
        "repair": ([cli, "image", "repair", cue],),
    }
    warm(image)
    _, out = timed(*commands["verify"])
    print("verify says: " + out.strip())
    times = rounds_of(commands, rounds)
    print("%d rounds, %.0f MB (%d bytes), warm cache" % (rounds, size / 1e6, size))
    print_against(times, "cksum", size)


if __name__ == "__main__":
    main()
