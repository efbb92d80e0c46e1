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
import statistics
import subprocess
import sys
import time


def timed(command):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s: exit %d\n%s%s" % (" ".join(command), done.returncode, done.stdout.decode(), done.stderr.decode()))
    return elapsed, done.stdout.decode()


def main():
    cli, cue, image = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    size = os.path.getsize(image)
    commands = {
        "cksum": ["cksum", image],
        "verify": [cli, "image", "verify", cue],
        "repair": [cli, "image", "repair", cue],
    }
    with open(image, "rb") as f:
        while f.read(1 << 24):
            pass
    _, out = timed(commands["verify"])
    print("verify says: " + out.strip())
    times = {name: [] for name in commands}
    names = list(commands)
    for round_ in range(rounds):
        order = names[round_ % 3:] + names[:round_ % 3]
        for name in order:
            times[name].append(timed(commands[name])[0])
    print("%d rounds, %.0f MB (%d bytes), warm cache" % (rounds, size / 1e6, size))
    for name in names:
        median = statistics.median(times[name])
        line = "%-7s median %6.3f s  %7.0f MB/s" % (name, median, size / 1e6 / median)
        if name != "cksum":
            ratios = [t / c for t, c in zip(times[name], times["cksum"])]
            line += "  ratio to cksum %.2fx (rounds %.2f-%.2f)" % (statistics.median(ratios), min(ratios), max(ratios))
        print(line)


if __name__ == "__main__":
    main()
