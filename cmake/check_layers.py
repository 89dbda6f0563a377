#!/usr/bin/env python3
"""Checks a link graph written by kv_write_layer_graph (cmake/Layers.cmake).

Fails when a target has no layer, when a target links a target of a higher
layer of its own group or of a group it may not use, or when the links form a
cycle. Links to targets outside the graph (system libraries, imported targets)
are not looked at.

With --symbols FILES (the graph's ".files" list of built libraries) it also
reads the symbols of the built libraries (nm) and fails when a library uses a
symbol that only libraries outside what it links define: a use the link graph
does not show, such as a flag defined in an upper layer.

With --headers NINJA BUILD it reads the headers each object of the build tree
was compiled with (NINJA -C BUILD -t deps) and fails when a target includes a
file from the folders of a group it may not use: a stand-in that reads the
product's headers, or a program that reads another's.

usage: check_layers.py GRAPH [--symbols FILES] [--headers NINJA BUILD]
"""
import os
import re
import subprocess
import sys


class Graph:
    def __init__(self):
        self.layers = {}  # group -> [layer, ...], lowest first
        self.uses = {}  # group -> {group, ...}
        self.targets = {}  # name -> (group, layer) or None
        self.links = {}  # name -> [name, ...]
        self.folders = {}  # group -> [top source folder, ...]


def parse(lines):
    g = Graph()
    for number, raw in enumerate(lines, 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        words = line.split()
        kind = words[0]
        if kind == "layers" and len(words) >= 3:
            g.layers[words[1]] = words[2:]
        elif kind == "uses" and len(words) >= 2:
            g.uses[words[1]] = set(words[2:])
        elif kind == "folders" and len(words) >= 3:
            # The folder is the rest of the line: it may hold blanks.
            g.folders.setdefault(words[1], []).append(line.split(None, 2)[2])
        elif kind == "target" and len(words) >= 3:
            name, where = words[1], words[2]
            if where == "-":
                g.targets[name] = None
            else:
                group, _, layer = where.partition(":")
                g.targets[name] = (group, layer)
            g.links[name] = words[3:]
        else:
            raise ValueError("line %d: cannot read '%s'" % (number, line))
    return g


def describe(where):
    return "%s %s" % where


def find_cycles(g):
    """Each cycle once, as a list of targets whose last links the first."""
    cycles = []
    state = {}  # name -> 1 on the current path, 2 done
    path = []

    def visit(name):
        state[name] = 1
        path.append(name)
        for dep in g.links.get(name, []):
            if dep not in g.targets:
                continue
            if state.get(dep) == 1:
                cycles.append(path[path.index(dep):])
            elif dep not in state:
                visit(dep)
        path.pop()
        state[name] = 2

    for name in sorted(g.targets):
        if name not in state:
            visit(name)
    return cycles


def check(g):
    """The list of faults, empty when the graph keeps to its layers."""
    faults = []
    for name in sorted(g.targets):
        where = g.targets[name]
        if where is None:
            faults.append("%s has no layer (its folder is added without kv_layer)" % name)
            continue
        group, layer = where
        if group not in g.layers or layer not in g.layers[group]:
            faults.append("%s is on the unknown layer %s" % (name, describe(where)))
            continue
        rank = g.layers[group].index(layer)
        for dep in g.links[name]:
            if dep not in g.targets or g.targets[dep] is None:
                continue
            dgroup, dlayer = g.targets[dep]
            if dgroup == group:
                if dlayer in g.layers[group] and g.layers[group].index(dlayer) > rank:
                    faults.append("%s (%s) links %s (%s), a higher layer"
                                  % (name, describe(where), dep, describe(g.targets[dep])))
            elif dgroup not in g.uses.get(group, set()):
                faults.append("%s (%s) links %s (%s), a group it may not use"
                              % (name, describe(where), dep, describe(g.targets[dep])))
    for cycle in find_cycles(g):
        faults.append("link cycle: %s" % " -> ".join(cycle + [cycle[0]]))
    return faults


def read_files(lines):
    """Target name -> its built files, from a ".files" list (one file a line,
    the rest of the line: a path may hold blanks)."""
    files = {}
    for line in lines:
        words = line.strip().split(None, 2)
        if len(words) >= 2 and words[0] == "files":
            files.setdefault(words[1], []).extend(words[2:])
    return files


def symbols(paths):
    """The global symbols the files define and the ones they leave undefined."""
    out = subprocess.run(["nm", "-P", "-g"] + paths, capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        words = line.split()
        if len(words) < 2 or line.endswith(":"):
            continue
        name, kind = words[0], words[1]
        if kind == "U":
            undefined.add(name)
        elif kind.isupper() or kind == "u":
            defined.add(name)
    return defined, undefined - defined


def demangle(names):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
        return out.splitlines() or names
    except OSError:
        return names


def closure(g, name):
    seen, todo = {name}, [name]
    while todo:
        for dep in g.links.get(todo.pop(), []):
            if dep in g.targets and dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


# The replaceable global operator new and delete: the C++ runtime defines them
# too, so using them does not need the library that replaces them.
RUNTIME_PREFIXES = ("_Znw", "_Zna", "_Zdl", "_Zda")


def check_symbols(g, files):
    """Faults of libraries that use symbols of libraries they do not link."""
    defined, undefined = {}, {}
    for name, paths in files.items():
        if name in g.targets and paths:
            defined[name], undefined[name] = symbols(paths)
    owners = {}
    for name, syms in defined.items():
        for sym in syms:
            owners.setdefault(sym, set()).add(name)
    faults = []
    for name in sorted(undefined):
        linked = closure(g, name)
        unlinked = {}
        for sym in undefined[name]:
            if sym.startswith(RUNTIME_PREFIXES):
                continue
            found = owners.get(sym, set())
            if found and not found & linked:
                for owner in found:
                    unlinked.setdefault(owner, []).append(sym)
        for owner in sorted(unlinked):
            shown = demangle(sorted(unlinked[owner])[:3])
            more = len(unlinked[owner]) - len(shown)
            faults.append("%s uses %s of %s without linking it%s"
                          % (name, ", ".join(shown), owner, " (and %d more)" % more if more > 0 else ""))
    return faults


def read_deps(lines):
    """Object file -> the files it was compiled from, from `ninja -t deps`."""
    deps, current = {}, None
    for line in lines:
        if not line.strip():
            continue
        if line[0].isspace():
            if current is not None:
                current.append(line.strip())
        else:
            current = deps.setdefault(line.split(": #deps", 1)[0], [])
    return deps


OBJECT_TARGET = re.compile(r"(?:^|/)CMakeFiles/([^/]+)\.dir/")


def check_headers(g, deps, build):
    """Faults of targets that include files of a group they may not use."""
    owners = []  # (folder with a trailing slash, group), longest first
    for group, folders in g.folders.items():
        owners += [(os.path.join(os.path.realpath(f), ""), group) for f in folders]
    owners.sort(key=lambda o: -len(o[0]))
    where = {}

    def owner(path):
        if path not in where:
            real = os.path.realpath(os.path.join(build, path))
            where[path] = next(((real, folder, group) for folder, group in owners if real.startswith(folder)), None)
        return where[path]

    found = {}  # (target, group of the file) -> {file shown, ...}
    for obj in sorted(deps):
        m = OBJECT_TARGET.search(obj)
        if not m or not g.targets.get(m.group(1)):
            continue
        name = m.group(1)
        group = g.targets[name][0]
        allowed = g.uses.get(group, set()) | {group}
        for path in deps[obj]:
            o = owner(path)
            if o and o[2] not in allowed:
                real, folder, other = o
                found.setdefault((name, other), set()).add(os.path.relpath(real, os.path.dirname(folder[:-1])))
    faults = []
    for (name, other), paths in sorted(found.items()):
        shown = sorted(paths)[:3]
        more = len(paths) - len(shown)
        faults.append("%s (%s) includes %s of %s, a group it may not use%s"
                      % (name, describe(g.targets[name]), ", ".join(shown), other,
                         " (and %d more)" % more if more > 0 else ""))
    return faults


def main(argv):
    args = argv[1:]
    files_list = None
    headers = None
    if len(args) >= 3 and args[1] == "--symbols":
        files_list = args[2]
        args = args[:1] + args[3:]
    if len(args) == 4 and args[1] == "--headers":
        headers = args[2:4]
        args = args[:1]
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    try:
        with open(args[0], encoding="utf-8") as f:
            g = parse(f)
        files = None
        if files_list is not None:
            with open(files_list, encoding="utf-8") as f:
                files = read_files(f)
    except (OSError, ValueError) as e:
        print("layer check: %s" % e)
        return 2
    faults = check(g)
    if files is not None:
        try:
            faults += check_symbols(g, files)
        except (OSError, subprocess.CalledProcessError) as e:
            print("layer check: cannot read the built libraries: %s" % e)
            return 2
    if headers is not None:
        ninja, build = headers
        try:
            out = subprocess.run([ninja, "-C", build, "-t", "deps"], capture_output=True, text=True,
                                 check=True).stdout
        except (OSError, subprocess.CalledProcessError) as e:
            print("layer check: cannot read the headers of the build tree: %s" % e)
            return 2
        faults += check_headers(g, read_deps(out.splitlines()), build)
    for fault in faults:
        print("layer check: %s" % fault)
    if faults:
        return 1
    links = sum(1 for n in g.links for d in g.links[n] if d in g.targets)
    print("layer check: %d targets, %d links between them: layers kept, no cycle%s%s"
          % (len(g.targets), links, ", no unlinked symbol" if files is not None else "",
             ", no header of a group it may not use" if headers is not None else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
