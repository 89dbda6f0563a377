"""A small built tree for the checkers that read the build's objects
(cmake/check_waits.py, cmake/check_platform_uses.py): group `demo` holds one
source per example in its app layer, the allowed uses in its base layer and
a program of its own; group `other` holds the allowed uses too."""
import os
import shutil
import subprocess
import sys

CMAKE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake")
LAYERS_CMAKE = os.path.join(CMAKE_DIR, "Layers.cmake")

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(object_check_fixture C CXX)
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

PLAIN_MAIN = "int main() { return 0; }\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def run_check(checker, build, group="demo"):
    """The checker over a built tree's objects of `group`: its exit status
    and lines."""
    ninja = os.environ.get("NINJA") or shutil.which("ninja")
    p = subprocess.run([sys.executable, checker, os.path.join(build, "layer-graph.txt"), ninja, build, group,
                        "base"], capture_output=True, text=True)
    return p.returncode, p.stdout.splitlines()


def build_and_check(test, top, checker, examples, quiet, allowed, main=PLAIN_MAIN):
    """Builds the tree in `top` with one source per example, `quiet` beside
    them, and runs `checker` over it: its exit status and lines."""
    cmake = os.environ.get("CMAKE_COMMAND") or shutil.which("cmake")
    ninja = os.environ.get("NINJA") or shutil.which("ninja")
    test.assertIsNotNone(cmake, "no cmake to configure the fixture project with")
    test.assertIsNotNone(ninja, "no ninja to build the fixture project with")
    source = os.path.join(top, "project")
    build = os.path.join(top, "build dir")
    names = []
    for i, text in enumerate(examples):
        names.append("demo/use%d.cpp" % i)
        write(os.path.join(source, names[-1]), text)
    names.append("demo/quiet.cpp")
    write(os.path.join(source, "demo/quiet.cpp"), quiet)
    write(os.path.join(source, "demo/base.cpp"), allowed)
    write(os.path.join(source, "demo/main.cpp"), main)
    write(os.path.join(source, "other/other.cpp"), allowed)
    write(os.path.join(source, "CMakeLists.txt"),
          PROJECT % (os.path.abspath(LAYERS_CMAKE).replace("\\", "/"), " ".join(names)))
    for step in ([cmake, "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_MAKE_PROGRAM=" + ninja],
                 [cmake, "--build", build]):
        p = subprocess.run(step, capture_output=True, text=True)
        test.assertEqual(p.returncode, 0, p.stdout + p.stderr)
    return run_check(checker, build)
