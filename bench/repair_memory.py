#!/usr/bin/env python3
"""Peak memory of `tollivan-cli image repair` on images whose every sector is
bad, as scripts/bench.sh disc asks: each cue is copied first (repair writes),
repaired once, and the child's peak resident set size (getrusage's ru_maxrss,
as /usr/bin/time -v reports it) printed with the repair's last line. The
repaired copy must then verify clean.

Usage: repair_memory.py CLI CUE...
"""
import os
import shutil
import subprocess
import sys
import time


def main():
    cli, cues = sys.argv[1], sys.argv[2:]
    for cue in cues:
        folder = os.path.dirname(cue)
        with open(cue) as f:
            bin_name = f.read().split('"')[1]
        image = os.path.join(folder, bin_name)
        shutil.copyfile(image, image + ".orig")
        start = time.perf_counter()
        child = subprocess.Popen([cli, "image", "repair", cue], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = child.stdout.read().decode()
        err = child.stderr.read().decode()
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
        last = out.strip().splitlines()[-1] if out.strip() else ""
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("%s: repair failed\n%s%s" % (cue, last, err))
        verify = subprocess.run([cli, "image", "verify", cue], stdout=subprocess.PIPE, check=False)
        if verify.returncode != 0:
            sys.exit("%s: not clean after repair" % cue)
        print("%-10s %s  peak %6.1f MB  %5.1f s" % (os.path.basename(cue), last, usage.ru_maxrss / 1024, elapsed))
        shutil.move(image + ".orig", image)


if __name__ == "__main__":
    main()
