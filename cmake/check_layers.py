#!/usr/bin/env python3
"""Checks a link graph written by kv_write_layer_graph (cmake/Layers.cmake).

Fails when a target has no layer, when a target links a target of a higher
layer of its own group or of a group it may not use, or when the links form a
cycle. Links to targets outside the graph (system libraries, imported targets)
are not looked at.

usage: check_layers.py GRAPH
"""
import sys


class Graph:
    def __init__(self):
        self.layers = {}  # group -> [layer, ...], lowest first
        self.uses = {}  # group -> {group, ...}
        self.targets = {}  # name -> (group, layer) or None
        self.links = {}  # name -> [name, ...]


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


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            g = parse(f)
    except (OSError, ValueError) as e:
        print("layer check: %s" % e)
        return 2
    faults = check(g)
    for fault in faults:
        print("layer check: %s" % fault)
    if faults:
        return 1
    links = sum(1 for n in g.links for d in g.links[n] if d in g.targets)
    print("layer check: %d targets, %d links between them: layers kept, no cycle" % (len(g.targets), links))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
