#!/usr/bin/env python3
"""The paths a traced run of kavri reaches, from the log of `strace -f -y`
(STRACE names the options): the ones its own processes reach (a path
through a folder it holds open, "/proc/<pid>/fd/N/...", as the folder it was
opened as; a relative one below the folder it is taken in) and the ones it
hands to the programs it starts (the program and every word that holds an
absolute path).

traced_paths.py TRACE [PREFIX]: prints "reached PATH<tab>CALL" and "handed
PATH<tab>ARGV" lines, PREFIX (a test root) taken off the paths inside it;
with PREFIX, a path outside it is printed as "outside PATH<tab>...".
"""
import os
import re
import sys

# No seccomp filter: a run whose tracer is killed goes on untraced, never left unable to make a call.
STRACE = ["env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-s", "65535", "-y",
          "-e", "trace=%file,%process,fchdir", "-e", "signal=none", "-o"]
TRACED_CALL = re.compile(r"^(\w+)\((.*)\)\s+=\s+(.*)$")
TRACED_STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')
AT_NAME = re.compile(r'(?:AT_FDCWD|\d+)<([^>]*)>,\s*"((?:[^"\\]|\\.)*)"')


def unescaped(text):
    return text.encode("latin-1", "backslashreplace").decode("unicode_escape").encode("latin-1").decode(
        "utf-8", "replace")


CLONES = ("clone", "clone3", "fork", "vfork")


def joined_calls(trace):
    """The calls of an strace -f log as (pid, call, args, result), an unfinished call at its resumption."""
    pending, calls = {}, []
    with open(trace, errors="replace") as f:
        lines = f.read().splitlines()
    for raw in lines:
        m = re.match(r"^(\d+)\s+(.*)$", raw)
        if not m:
            continue
        pid, rest = m.groups()
        if rest.endswith("<unfinished ...>"):
            pending[pid] = rest[:-len("<unfinished ...>")]
            continue
        if rest.startswith("<... "):
            if pid not in pending or "resumed>" not in rest:
                continue
            rest = pending.pop(pid) + rest[rest.index("resumed>") + len("resumed>"):]
        mc = TRACED_CALL.match(rest)
        if mc:
            calls.append((pid,) + mc.groups())
    return calls


def traced_paths(trace):
    """From an strace -f -y log of a run of the tool: {path: call} the tool's own processes reached (a descriptor's
    path as the folder it was opened as), and {path: argv} of what it handed to the programs it started. The tool is
    the program the first process runs."""
    tool = None
    program, group, fds = {}, {}, {}
    first = None
    reached, handed = {}, {}
    calls = joined_calls(trace)
    # A child's calls can come before its parent's clone returns: who made each process, and whether as a thread.
    parents = {}
    for pid, call, args, result in calls:
        child = result.split()[0] if call in CLONES else ""
        if child.isdigit():
            parents[child] = (pid, "CLONE_THREAD" in args)

    def made(child):
        parent, thread = parents[child]
        tg = group.get(parent, parent)
        group[child] = tg if thread else child
        program[child] = program.get(parent)
        if not thread:
            for (g, fd), p in list(fds.items()):
                if g == tg:
                    fds[(child, fd)] = p

    for pid, call, args, result in calls:
        if first is None:
            first = pid
        if pid not in group and pid in parents:
            made(pid)
        tg = group.get(pid, pid)
        if call in CLONES:
            child = result.split()[0]
            if child.isdigit() and child not in group:
                made(child)
            continue
        if call == "execve":
            argv = re.match(r'^"(?:[^"\\]|\\.)*",\s*\[(.*?)\],', args)
            words = [unescaped(w) for w in TRACED_STRING.findall(argv.group(1))] if argv else []
            target = unescaped(TRACED_STRING.findall(args)[0]) if TRACED_STRING.findall(args) else ""
            if result.startswith("0"):
                if tool is None and pid == first:
                    tool = target
                    program[pid] = tool
                    continue
                if program.get(pid) == tool and target != tool:
                    line = " ".join(words)
                    handed.setdefault(os.path.normpath(target), line)
                    for w in words[1:]:
                        for p in re.findall(r"(?<![\w:.])(/[^\s'\"<>|;&()]*)", w):
                            handed.setdefault(os.path.normpath(p), line)
                program[pid] = target
            continue
        r = re.match(r"^(\d+)<([^>]*)>", result)
        if r:
            fds[(tg, r.group(1))] = r.group(2)
        if program.get(pid) != tool:
            continue
        # Each name with the folder it is taken in: a call's folder and name pairs (the *at calls), else its
        # names (a symbolic link's target is no path it reaches).
        named = [(b, unescaped(x)) for b, x in AT_NAME.findall(args)]
        if not named:
            strings = [unescaped(x) for x in TRACED_STRING.findall(args)]
            take = strings[:2] if call in ("rename", "link") else strings[1:2] if call == "symlink" else strings[:1]
            named = [(None, text) for text in take]
        elif call == "symlinkat":
            named = named[-1:]
        for base, text in named:
            if not text:
                continue
            path = text if text.startswith("/") else (base or "/") + "/" + text
            held = re.match(r"^/proc/(?:self|\d+)/fd/(\d+)(/.*)?$", path)
            if held and (tg, held.group(1)) in fds:
                path = fds[(tg, held.group(1))] + (held.group(2) or "")
            path = re.sub("/+", "/", os.path.normpath(path))
            reached.setdefault(path, call)
    return reached, handed


def lacking(traces, table, left_out):
    """{path: (trace, how)} of every path the traces reach or hand to a program that is neither one of the table's
    paths nor matched whole by a pattern of left_out [(pattern, reason)]; traces is {name: trace file}."""
    patterns = [re.compile(p) for p, _ in left_out]
    found = {}
    for name, trace in traces.items():
        reached, handed = traced_paths(trace)
        for path, how in list(reached.items()) + [(p, "handed: " + a) for p, a in handed.items()]:
            if path in table or any(p.fullmatch(path) for p in patterns):
                continue
            found.setdefault(path, (name, how))
    return found


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    prefix = os.path.realpath(argv[2]) if len(argv) == 3 else ""
    reached, handed = traced_paths(argv[1])

    def shown(kind, path):
        if not prefix:
            return kind, path
        if path == prefix or path.startswith(prefix + "/"):
            return kind, path[len(prefix):] or "/"
        return "outside", path
    for path, call in reached.items():
        print("%s %s\t%s" % (shown("reached", path) + (call,)))
    for path, line in handed.items():
        print("%s %s\t%s" % (shown("handed", path) + (line.replace("\n", " "),)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
