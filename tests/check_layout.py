#!/usr/bin/env python3
"""The rule that keeps the core apart from the front ends, checked on the
sources: no file under core/ includes a front end's header (dialog/, cli/,
web/), a front end's library (CLI11, nlohmann/json) or an operating system's
header outside core/files, the core's one door to the system; no two folders
of the core include each other in a circle; the command line does not include
the dialog, and the page includes neither the dialog nor the command line.
Exit 1 with each
breach on its own line.

Usage: check_layout.py PROJECT_ROOT
"""
import os
import re
import sys

root = sys.argv[1]
include = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
front_ends = ("dialog/", "cli/", "web/", "tests/")
foreign = ("CLI/", "nlohmann/")
os_headers = ("windows.h", "unistd.h", "fcntl.h", "sys/")
breaches = []
edges = {}


def sources(folder):
    for base, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(base, name)
                yield os.path.relpath(path, root).replace(os.sep, "/"), open(path, encoding="latin-1").read()


for path, text in sources("core"):
    topic = path.split("/")[1]
    for target in include.findall(text):
        if target.startswith(front_ends):
            breaches.append(f"{path}: includes the front end's {target}")
        elif target.startswith(foreign):
            breaches.append(f"{path}: includes {target}, a front end's library")
        elif target.lower().startswith(os_headers) and topic != "files":
            breaches.append(f"{path}: calls the operating system ({target}) outside core/files")
        elif target.startswith("core/"):
            other = target.split("/")[1]
            if other != topic:
                edges.setdefault(topic, set()).add(other)

for path, text in sources("cli"):
    for target in include.findall(text):
        if target.startswith("dialog/"):
            breaches.append(f"{path}: the command line includes the dialog's {target}")

for path, text in sources("web"):
    for target in include.findall(text):
        if target.startswith(("dialog/", "cli/")):
            breaches.append(f"{path}: the page includes another front end's {target}")


def circle_from(start):
    # Depth-first search for a path back to `start`.
    stack = [(start, [start])]
    seen = set()
    while stack:
        node, trail = stack.pop()
        for nxt in sorted(edges.get(node, ())):
            if nxt == start:
                return trail + [start]
            if nxt not in seen:
                seen.add(nxt)
                stack.append((nxt, trail + [nxt]))
    return None


reported = set()
for topic in sorted(edges):
    circle = circle_from(topic)
    if circle and frozenset(circle) not in reported:
        reported.add(frozenset(circle))
        breaches.append("core folders include each other in a circle: " + " -> ".join(circle))

for line in breaches:
    print(line)
sys.exit(1 if breaches else 0)
