#!/usr/bin/env python3
"""Times tollivan-cli on a CHD beside chdman, as scripts/bench.sh chd asks:
`image verify` of the CHD beside `chdman extractcd` of it to a temporary
.bin (both decode every hunk), once each a round in an order that rotates;
then `image ls` and `image locate` alone. The CHD is read once first (a warm
cache). Prints medians and the median of the per-round ratios.

Usage: chd_bench.py CLI CHDMAN CHD TMPDIR [ROUNDS]
"""
import os
import statistics
import sys

from bench_timing import ratios_text, rounds_of, timed, warm


def main():
    cli, chdman, chd, tmp = sys.argv[1:5]
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    size = os.path.getsize(chd)
    warm(chd)
    out_cue = os.path.join(tmp, "extracted.cue")
    commands = {
        "verify": ([cli, "image", "verify", chd],),
        "extractcd": ([chdman, "extractcd", "-f", "-i", chd, "-o", out_cue],),
    }
    _, out = timed(*commands["verify"])
    print("verify says: " + out.strip().splitlines()[-1])
    times = rounds_of(commands, rounds)
    print("%d rounds, a CHD of %.0f MB, warm cache" % (rounds, size / 1e6))
    for name in times:
        print("%-9s median %6.3f s" % (name, statistics.median(times[name])))
    print("verify / extractcd: median " + ratios_text(times, "verify", "extractcd"))
    for name, command in (("ls", [cli, "image", "ls", chd]), ("locate", [cli, "image", "locate", chd, "80010000"])):
        samples = [timed(command)[0] * 1000 for _ in range(9)]
        print("%-6s median %5.1f ms (%.1f-%.1f)" % (name, statistics.median(samples), min(samples), max(samples)))


if __name__ == "__main__":
    main()
