#!/usr/bin/env python3
"""The wait checker finds each use its tables name in a small built tree,
in the program's layers only and not in its platform layer, and passes the
same tree without them."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CMAKE_DIR = os.path.join(HERE, "..", "..", "cmake")
CHECKER = os.path.join(CMAKE_DIR, "check_waits.py")
LAYERS_CMAKE = os.path.join(CMAKE_DIR, "Layers.cmake")
sys.path.insert(0, CMAKE_DIR)
import check_waits  # noqa: E402

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(wait_fixture CXX)
include(%s)
set(KV_LAYERS_demo base app)
set(KV_LAYERS_other base)
set(KV_GROUPS demo other)
set(KV_FOLDERS_demo demo)
set(KV_FOLDERS_other other)
kv_layer(demo base)
add_library(demo_base STATIC demo/base.cpp)
kv_layer(demo app)
add_library(demo_app STATIC %s)
add_executable(demo_main demo/main.cpp)
kv_layer(other base)
add_library(other_lib STATIC other/other.cpp)
kv_write_layer_graph(${CMAKE_BINARY_DIR}/layer-graph.txt)
"""

# Waits of the kinds the checker looks for, where they are allowed: the
# exempt layer and another group.
ALLOWED = "#include <unistd.h>\n#include <sys/file.h>\nint g(int fd) { usleep(1); return flock(fd, LOCK_EX); }\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class CheckWaits(unittest.TestCase):
    def build(self, top, examples):
        """A tree with one source per example in the app layer; the check's
        exit status and lines."""
        cmake = os.environ.get("CMAKE_COMMAND") or shutil.which("cmake")
        ninja = os.environ.get("NINJA") or shutil.which("ninja")
        self.assertIsNotNone(cmake, "no cmake to configure the fixture project with")
        self.assertIsNotNone(ninja, "no ninja to build the fixture project with")
        source = os.path.join(top, "project")
        build = os.path.join(top, "build dir")
        names = []
        for i, text in enumerate(examples):
            names.append("demo/use%d.cpp" % i)
            write(os.path.join(source, names[-1]), text)
        names.append("demo/quiet.cpp")
        write(os.path.join(source, "demo/quiet.cpp"), "int quiet() { return 0; }\n")
        write(os.path.join(source, "demo/base.cpp"), ALLOWED)
        write(os.path.join(source, "demo/main.cpp"), "int main() { return 0; }\n")
        write(os.path.join(source, "other/other.cpp"), ALLOWED)
        write(os.path.join(source, "CMakeLists.txt"),
              PROJECT % (os.path.abspath(LAYERS_CMAKE).replace("\\", "/"), " ".join(names)))
        for step in ([cmake, "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_MAKE_PROGRAM=" + ninja],
                     [cmake, "--build", build]):
            p = subprocess.run(step, capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        p = subprocess.run([sys.executable, CHECKER, os.path.join(build, "layer-graph.txt"), ninja, build, "demo",
                            "base"], capture_output=True, text=True)
        return p.returncode, p.stdout.splitlines()

    def test_each_use_of_the_tables_is_found_where_it_is_made(self):
        rows = [(what, example) for what, _, example in check_waits.RULES] + \
               [(what, example) for what, _, example in check_waits.SOURCE_RULES]
        with tempfile.TemporaryDirectory() as top:
            rc, out = self.build(top, [example for _, example in rows])
        self.assertEqual(rc, 1, out)
        for i, (what, _) in enumerate(rows):
            source = "wait check: demo/use%d.cpp" % i
            found = [l for l in out if l.startswith(source + " ") or l.startswith(source + ":")]
            self.assertEqual(len(found), 1, "%s: %s" % (source, out))
            self.assertIn("(demo_app) waits by itself: %s, " % what, found[0])
        # Nothing is said of the platform layer, another group or a source
        # without a wait.
        self.assertEqual(len(out), len(rows), out)

    def test_a_tree_without_such_uses_passes(self):
        with tempfile.TemporaryDirectory() as top:
            rc, out = self.build(top, [])
        self.assertEqual(rc, 0, out)
        self.assertEqual(out, ["wait check: 2 objects of demo outside its base layer: every wait goes through the "
                               "stop-aware wait"])

    def test_no_object_of_the_group_fails(self):
        with tempfile.TemporaryDirectory() as top:
            self.build(top, [])
            p = subprocess.run([sys.executable, CHECKER, os.path.join(top, "build dir", "layer-graph.txt"),
                                os.environ.get("NINJA") or shutil.which("ninja"), os.path.join(top, "build dir"),
                                "nogroup", "base"], capture_output=True, text=True)
        self.assertEqual(p.returncode, 1, p.stdout)
        self.assertEqual(p.stdout.splitlines(), ["wait check: no object of nogroup outside its base layer in the "
                                                 "build's records"])


if __name__ == "__main__":
    unittest.main()
