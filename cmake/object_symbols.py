"""What the checks over a build's objects share (check_waits.py,
check_platform_uses.py): the objects of a group outside one of its layers,
from Ninja's records, with their targets and sources; the symbols each uses;
and a source's name as a line shows it."""
import os
import re
import subprocess

import check_layers

SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".c")


def object_sources(deps):
    """Object file -> (target, source), from `ninja -t deps` records."""
    found = {}
    for obj, files in deps.items():
        m = check_layers.OBJECT_TARGET.search(obj)
        if not m:
            continue
        source = next((f for f in files if f.endswith(SOURCE_SUFFIXES)), None)
        found[obj] = (m.group(1), source)
    return found


def group_objects(graph, deps, group, exempt):
    """Object file -> (target, source) for the objects of `group`'s targets
    but those on the layer `exempt`."""
    objects = {}
    for obj, (target, source) in sorted(object_sources(deps).items()):
        where = graph.targets.get(target)
        if where is None or where[0] != group or where[1] == exempt:
            continue
        objects[obj] = (target, source)
    return objects


def undefined_symbols(build, objects):
    """Object file -> the symbols it uses that it does not define, demangled."""
    used = {obj: set() for obj in objects}
    names = set()
    for at in range(0, len(objects), 200):
        batch = objects[at:at + 200]
        out = subprocess.run(["nm", "-P", "-A", "-u"] + batch, cwd=build, capture_output=True, text=True,
                             check=True).stdout
        for line in out.splitlines():
            m = re.match(r"^(.*): (\S+) [Uuvw]\s*$", line)
            if m and m.group(1) in used:
                used[m.group(1)].add(m.group(2))
                names.add(m.group(2))
    order = sorted(names)
    shown = dict(zip(order, check_layers.demangle(order))) if order else {}
    return {obj: {shown.get(s, s) for s in syms} for obj, syms in used.items()}


def shortened(graph, group, build, path):
    """A source as it is shown: below the folder that holds the group's top
    folders."""
    real = os.path.realpath(os.path.join(build, path))
    for folder in graph.folders.get(group, []):
        top = os.path.dirname(os.path.realpath(folder))
        if real.startswith(os.path.join(top, "")):
            return os.path.relpath(real, top)
    return path


def run_check(argv, usage, name, check, holds):
    """A check's command line, GRAPH NINJA BUILD GROUP EXEMPT: runs `check`
    (graph, deps, build, group, exempt) -> (faults, objects looked at) over
    the build's records and prints each fault, or that it holds (`holds`:
    what every object does). 0 when it holds, 1 on a fault or no object, 2
    when the records cannot be read."""
    import sys

    if len(argv) != 6:
        sys.stderr.write(usage)
        return 2
    graph_file, ninja, build, group, exempt = argv[1:]
    try:
        with open(graph_file, encoding="utf-8") as f:
            graph = check_layers.parse(f)
        out = subprocess.run([ninja, "-C", build, "-t", "deps"], capture_output=True, text=True, check=True).stdout
    except (OSError, ValueError, subprocess.CalledProcessError) as e:
        print("%s: %s" % (name, e))
        return 2
    deps = check_layers.read_deps(out.splitlines())
    try:
        faults, looked = check(graph, deps, build, group, exempt)
    except (OSError, subprocess.CalledProcessError) as e:
        print("%s: cannot read the objects: %s" % (name, e))
        return 2
    for fault in faults:
        print("%s: %s" % (name, fault))
    if faults:
        return 1
    if looked == 0:
        print("%s: no object of %s outside its %s layer in the build's records" % (name, group, exempt))
        return 1
    print("%s: %d objects of %s outside its %s layer: %s" % (name, looked, group, exempt, holds))
    return 0
