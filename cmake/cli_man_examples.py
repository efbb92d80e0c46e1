#!/usr/bin/env python3
"""Gives the manual page every command's examples. help2man reads only the
top-level --help, so this asks each command and subcommand of tollivan-cli for
its --help and writes the "Example(s):" part of each into an --include file of
help2man, as its EXAMPLES section. Run at build time:

    cli_man_examples.py PROGRAM OUTPUT
"""
import re
import subprocess
import sys


def help_of(program, words):
    return subprocess.run([program, *words, "--help"], check=True, capture_output=True, text=True).stdout


def subcommands(text):
    names, inside = [], False
    for line in text.splitlines():
        if line == "Subcommands:":
            inside = True
        elif inside and re.match(r"^  ([a-z0-9]+)( |$)", line):
            names.append(line.split()[0])
        elif inside and not line.startswith(" "):
            inside = False
    return names


def roff(line):
    line = line.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + line if line.startswith((".", "'")) else line


def examples(program, words, out, inherited=None):
    text = help_of(program, words)
    found = re.search(r"^Examples?:\n(.*)", text, re.S | re.M)
    # A subcommand without examples of its own shows its parent's.
    if found and found.group(1) != inherited:
        out.append('.SS "tollivan\\-cli %s"' % " ".join(words))
        out.append(".nf")
        out.extend(roff(line) for line in found.group(1).rstrip("\n").splitlines())
        out.append(".fi")
    for child in subcommands(text):
        examples(program, words + [child], out, found.group(1) if found else None)


def main():
    program, output = sys.argv[1], sys.argv[2]
    out = ["[EXAMPLES]", "Each command's examples, as its own --help gives them (tollivan\\-cli COMMAND \\-\\-help)."]
    for command in subcommands(help_of(program, [])):
        examples(program, [command], out)
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
