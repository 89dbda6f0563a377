#!/usr/bin/env python3
"""Runs bison on the object-syntax grammar and holds its conflict counts.

usage: runbison.py BISON SR RR -- bison arguments...

The grammar relies on bison's default resolution (shift over reduce, the
earlier rule of two reductions).  A deterministic parser cannot declare
reduce/reduce conflicts with %expect-rr, so both counts are checked here: a
changed production order or a new conflict fails the build.
"""
import re
import subprocess
import sys


def main():
    bison, sr, rr = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    args = sys.argv[sys.argv.index("--") + 1:]
    proc = subprocess.run([bison, "-Wall", "-Wno-conflicts-sr", "-Wno-conflicts-rr",
                           "--report=state", "--report-file=" + args[0] + ".output"] + args[1:],
                          capture_output=True, text=True)
    if proc.returncode != 0:
        sys.stderr.write(proc.stderr)
        return proc.returncode
    if proc.stderr.strip():
        sys.stderr.write(proc.stderr)
        return 1
    report = open(args[0] + ".output", encoding="utf-8").read()
    found_sr = found_rr = 0
    for line in re.findall(r"^State \d+ conflicts: (.*)$", report, re.M):
        found_sr += sum(int(n) for n in re.findall(r"(\d+) shift/reduce", line))
        found_rr += sum(int(n) for n in re.findall(r"(\d+) reduce/reduce", line))
    if (found_sr, found_rr) != (sr, rr):
        sys.stderr.write("grammar conflicts changed: %d shift/reduce, %d reduce/reduce "
                         "(expected %d and %d)\n" % (found_sr, found_rr, sr, rr))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
