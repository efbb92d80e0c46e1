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
import statistics
import subprocess
import sys
import time


def timed(command, stdin=b""):
    start = time.perf_counter()
    done = subprocess.run(command, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s: exit %d\n%s%s" % (" ".join(command), done.returncode, done.stdout.decode()[:2000],
                                         done.stderr.decode()[:2000]))
    return elapsed, done.stdout.decode()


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
    with open(image, "rb") as f:
        while f.read(1 << 24):
            pass
    _, out = timed(*commands["resident"])
    runs = [line for line in out.splitlines() if line.startswith("start=")]
    print("resident says:\n  " + "\n  ".join(out.strip().splitlines()))
    if len(runs) != 4:
        sys.exit("resident found %d runs, not the 4 the dump holds" % len(runs))
    times = {name: [] for name in commands}
    names = list(commands)
    for round_ in range(rounds):
        order = names[round_ % 3:] + names[:round_ % 3]
        for name in order:
            times[name].append(timed(*commands[name])[0])
    print("%d rounds, %.0f MB (%d bytes), warm cache" % (rounds, size / 1e6, size))
    for name in names:
        median = statistics.median(times[name])
        line = "%-8s median %6.3f s  %7.0f MB/s" % (name, median, size / 1e6 / median)
        if name != "cksum":
            ratios = [t / c for t, c in zip(times[name], times["cksum"])]
            line += "  ratio to cksum %.2fx (rounds %.2f-%.2f)" % (statistics.median(ratios), min(ratios), max(ratios))
        print(line)


if __name__ == "__main__":
    main()
