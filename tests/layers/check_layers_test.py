#!/usr/bin/env python3
"""The layer checker finds each kind of fault in small graphs and in a small\nbuilt tree, and passes a sound graph."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "..", "cmake", "check_layers.py")
LAYERS_CMAKE = os.path.join(HERE, "..", "..", "cmake", "Layers.cmake")


def run(graph):
    p = subprocess.run([sys.executable, CHECKER, os.path.join(HERE, "graphs", graph)],
                       capture_output=True, text=True)
    return p.returncode, p.stdout.splitlines()


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


class CheckLayers(unittest.TestCase):
    def test_sound_graph_passes(self):
        rc, out = run("good.txt")
        self.assertEqual(rc, 0, out)
        self.assertEqual(out, ["layer check: 7 targets, 8 links between them: layers kept, no cycle"])

    def test_upward_link_fails(self):
        rc, out = run("upward.txt")
        self.assertEqual(rc, 1)
        self.assertEqual(out, ["layer check: app_log (app low) links app_front (app high), a higher layer"])

    def test_cycles_fail(self):
        rc, out = run("cycle.txt")
        self.assertEqual(rc, 1)
        self.assertEqual(out, ["layer check: link cycle: app_a -> app_b -> app_a",
                               "layer check: link cycle: app_c -> app_d -> app_e -> app_c"])

    def test_links_to_other_groups_fail(self):
        rc, out = run("groups.txt")
        self.assertEqual(rc, 1)
        self.assertEqual(out, [
            "layer check: app_core (app low) links other_core (other low), a group it may not use",
            "layer check: app_main (app low) links fixture (tests support), a group it may not use"])

    def test_targets_without_a_known_layer_fail(self):
        rc, out = run("unlayered.txt")
        self.assertEqual(rc, 1)
        self.assertEqual(out, [
            "layer check: app_odd is on the unknown layer app middle",
            "layer check: stray has no layer (its folder is added without kv_layer)"])

    def test_unreadable_graph_is_an_error(self):
        rc, out = run("missing.txt")
        self.assertEqual(rc, 2)
        self.assertTrue(out[0].startswith("layer check: "), out)


    def test_graph_files_and_headers_of_a_cmake_build_show_each_reach(self):
        cmake = os.environ.get("CMAKE_COMMAND") or shutil.which("cmake")
        ninja = os.environ.get("NINJA") or shutil.which("ninja")
        self.assertIsNotNone(cmake, "no cmake to configure the fixture project with")
        self.assertIsNotNone(ninja, "no ninja to build the fixture project with")
        # The fixture where it lies, and a copy with its build in a folder
        # whose name holds blanks: the graph's paths are read whole.
        for blank in (False, True):
            with self.subTest(blank=blank), tempfile.TemporaryDirectory() as top:
                source = os.path.join(HERE, "project")
                build = os.path.join(top, "build")
                if blank:
                    source = os.path.join(top, "with  blank", "project")
                    build = os.path.join(top, "with  blank", "build dir")
                    shutil.copytree(os.path.join(HERE, "project"), source)
                self.check_fixture(cmake, ninja, source, build)

    def check_fixture(self, cmake, ninja, source, build):
        for step in ([cmake, "-S", source, "-B", build, "-G", "Ninja",
                      "-DCMAKE_MAKE_PROGRAM=" + ninja, "-DKV_LAYERS_CMAKE=" + os.path.abspath(LAYERS_CMAKE)],
                     [cmake, "--build", build]):
            p = subprocess.run(step, capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        graph = os.path.join(build, "layer-graph.txt")
        self.assertEqual([l for l in read(graph) if l.startswith("target ")], [
            "target demo_util demo:low",
            "target demo_log demo:low demo_util demo_front",
            "target demo_flags demo:low",
            "target demo_reader demo:low",
            "target demo_front demo:high demo_util",
            "target demo_objects demo:high",
            "target demo_all demo:high demo_front demo_objects",
            "target other_core other:base"])
        p = subprocess.run([sys.executable, CHECKER, graph], capture_output=True, text=True)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stdout.splitlines(),
                         ["layer check: demo_log (demo low) links demo_front (demo high), a higher layer"])
        p = subprocess.run([sys.executable, CHECKER, graph, "--symbols", graph + ".files"],
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stdout.splitlines(), [
            "layer check: demo_log (demo low) links demo_front (demo high), a higher layer",
            "layer check: demo_flags uses demo_flag of demo_front without linking it"])
        p = subprocess.run([sys.executable, CHECKER, graph, "--symbols", graph + ".files",
                            "--headers", ninja, build], capture_output=True, text=True)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stdout.splitlines(), [
            "layer check: demo_log (demo low) links demo_front (demo high), a higher layer",
            "layer check: demo_flags uses demo_flag of demo_front without linking it",
            "layer check: demo_reader (demo low) includes other/names.h, other/wire.h of other,"
            " a group it may not use"])

    def test_folder_left_out_of_its_parents_list_fails_the_configuration(self):
        cmake = os.environ.get("CMAKE_COMMAND") or shutil.which("cmake")
        self.assertIsNotNone(cmake, "no cmake to configure the fixture project with")
        with tempfile.TemporaryDirectory() as build:
            p = subprocess.run([cmake, "-S", os.path.join(HERE, "unlisted"), "-B", build,
                                "-DKV_LAYERS_CMAKE=" + os.path.abspath(LAYERS_CMAKE)],
                               capture_output=True, text=True)
            self.assertNotEqual(p.returncode, 0)
            self.assertIn("not added by their parent folder's list:", p.stderr)
            self.assertIn("demo/stray/CMakeLists.txt", p.stderr)
            self.assertNotIn("demo/listed/CMakeLists.txt", p.stderr)


if __name__ == "__main__":
    unittest.main()
