"""What the wall-clock benchmarks of bench/*.py share: a command timed (it
must exit 0), a file read once for a warm cache, rounds that run every
command once in an order that rotates from round to round, and the lines of
medians with the per-round ratios to one of them."""
import statistics
import subprocess
import sys
import time


def timed(command, stdin=b""):
    """(seconds, standard output) of `command`; exits naming it when it fails."""
    start = time.perf_counter()
    done = subprocess.run(command, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s: exit %d\n%s%s" % (" ".join(command), done.returncode, done.stdout.decode()[:2000],
                                         done.stderr.decode()[:2000]))
    return elapsed, done.stdout.decode()


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def rounds_of(commands, rounds):
    """{name: [seconds a round]}: `commands` maps a name to (command, stdin)."""
    times = {name: [] for name in commands}
    names = list(commands)
    for round_ in range(rounds):
        order = names[round_ % len(names):] + names[:round_ % len(names)]
        for name in order:
            times[name].append(timed(*commands[name])[0])
    return times


def ratios_text(times, name, base):
    ratios = [t / b for t, b in zip(times[name], times[base])]
    return "%.2fx (rounds %.2f-%.2f)" % (statistics.median(ratios), min(ratios), max(ratios))


def print_against(times, base, size, width=8):
    """A line a command: median seconds, MB/s of `size` bytes, the ratio to `base`."""
    for name in times:
        median = statistics.median(times[name])
        line = "%-*s median %6.3f s  %7.0f MB/s" % (width, name, median, size / 1e6 / median)
        if name != base:
            line += "  ratio to %s %s" % (base, ratios_text(times, name, base))
        print(line)
