#!/usr/bin/env python3
"""The layer checker finds each kind of fault in a small graph and passes a sound one."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "..", "cmake", "check_layers.py")


def run(graph):
    p = subprocess.run([sys.executable, CHECKER, os.path.join(HERE, "graphs", graph)],
                       capture_output=True, text=True)
    return p.returncode, p.stdout.splitlines()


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


if __name__ == "__main__":
    unittest.main()
