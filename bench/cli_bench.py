#!/usr/bin/env python3
"""Times `tollivan-cli ram2exe -` on a file of addresses beside its floor
(bench/cli_floor.cpp), a one-line awk conversion and a one-line Python
conversion, as scripts/bench.sh asks: each round runs the four once, in an
order that rotates from round to round, so that a busy moment of the machine
falls on all of them alike. Prints the medians of the wall-clock times and the
medians of the per-round ratios, after checking that the four wrote the same
bytes.

Usage: cli_bench.py CLI FLOOR FOLDER [LINES [ROUNDS]]
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

# The conversions as a user would type them. Debian's awk is mawk, which reads
# "0x..." strings as hexadecimal numbers (through strtod); the mask of the
# conversion (& 0x0FFFFFFF) is a remainder in awk, which has no bitwise and.
AWK = ["awk", '{ printf "%x\\n", ("0x" $1) % 268435456 - 63488 }']
PYTHON = ["/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3", "-c",
          'import sys; sys.stdout.writelines("%x\\n" % ((int(l, 16) & 0xFFFFFFF) - 0xF800) for l in sys.stdin)']


def write_addresses(path, lines):
    """RAM addresses that ram2exe accepts with the standard index: 8 digits,
    in kseg0, kuseg and kseg1 alike, mixed case, always the same ones."""
    rng = random.Random(11)
    segments = (0x80000000, 0x00000000, 0xA0000000)
    with open(path, "w") as out:
        for _ in range(lines):
            value = rng.choice(segments) | rng.randint(0xF800, 0x1FFFFF)
            text = "%08x" % value
            out.write((text.upper() if rng.random() < 0.5 else text) + "\n")


# The environment of a user's shell: no PYTHONUNBUFFERED (a write call per line)
# or other settings of this session's Python.
ENVIRONMENT = {key: value for key, value in os.environ.items() if not key.startswith("PYTHON")}


def run(command, source, target):
    with open(source, "rb") as stdin, open(target, "wb") as stdout:
        start = time.perf_counter()
        subprocess.run(command, stdin=stdin, stdout=stdout, check=True, env=ENVIRONMENT)
        return time.perf_counter() - start


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    cli, floor, folder = sys.argv[1:4]
    lines = int(sys.argv[4]) if len(sys.argv) > 4 else 1000000
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 9
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, "addresses.txt")
    write_addresses(source, lines)
    programs = {
        "tollivan-cli": [cli, "ram2exe", "-"],
        "floor": [floor],
        "awk": AWK,
        "python": PYTHON,
    }
    names = list(programs)

    # Once before timing: the outputs must agree byte for byte.
    outputs = {}
    for name in names:
        target = os.path.join(folder, name + ".out")
        run(programs[name], source, target)
        with open(target, "rb") as f:
            outputs[name] = f.read()
    if outputs["tollivan-cli"].count(b"\n") != lines:
        sys.exit("cli_bench: tollivan-cli did not write %d lines" % lines)
    for name in names:
        if outputs[name] != outputs["tollivan-cli"]:
            sys.exit("cli_bench: %s's output differs from tollivan-cli's" % name)
    print("%d addresses (%d bytes); the four outputs are identical (%d bytes)"
          % (lines, os.path.getsize(source), len(outputs["floor"])))
    awk = os.path.realpath(shutil.which("awk") or "awk")
    version = subprocess.run([PYTHON[0], "--version"], capture_output=True, text=True, env=ENVIRONMENT)
    print("awk is %s; python is %s, %s" % (awk, PYTHON[0], version.stdout.strip()))

    times = {name: [] for name in names}
    target = os.path.join(folder, "timed.out")
    for round_ in range(rounds):
        order = names[round_ % len(names):] + names[:round_ % len(names)]
        for name in order:
            times[name].append(run(programs[name], source, target))

    def ratios(a, b):
        return statistics.median(x / y for x, y in zip(times[a], times[b]))

    print("%d rounds, rotating order; medians of wall-clock time:" % rounds)
    for name in names:
        print("  %-13s %8.3f s   (min %.3f, max %.3f)"
              % (name, statistics.median(times[name]), min(times[name]), max(times[name])))
    print("medians of the per-round ratios:")
    print("  tollivan-cli / floor   %6.2fx   (goal <= 1.5x)" % ratios("tollivan-cli", "floor"))
    print("  awk / tollivan-cli     %6.2fx" % ratios("awk", "tollivan-cli"))
    print("  python / tollivan-cli  %6.2fx" % ratios("python", "tollivan-cli"))


if __name__ == "__main__":
    main()
