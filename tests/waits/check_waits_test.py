#!/usr/bin/env python3
"""The wait checker finds each use its tables name in a small built tree,
in the program's layers only and not in its platform layer, and passes the
same tree without them."""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CMAKE_DIR = os.path.join(HERE, "..", "..", "cmake")
CHECKER = os.path.join(CMAKE_DIR, "check_waits.py")
sys.path.insert(0, CMAKE_DIR)
sys.path.insert(0, os.path.join(HERE, "..", "objectchecks"))
import check_waits  # noqa: E402
from object_tree import build_and_check, run_check  # noqa: E402

# Waits of the kinds the checker looks for, where they are allowed: the
# exempt layer and another group.
ALLOWED = "#include <unistd.h>\n#include <sys/file.h>\nint g(int fd) { usleep(1); return flock(fd, LOCK_EX); }\n"


class CheckWaits(unittest.TestCase):
    def build(self, top, examples):
        """A tree with one source per example in the app layer; the check's
        exit status and lines."""
        return build_and_check(self, top, CHECKER, examples, "int quiet() { return 0; }\n", ALLOWED)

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
            rc, out = run_check(CHECKER, os.path.join(top, "build dir"), "nogroup")
        self.assertEqual(rc, 1, out)
        self.assertEqual(out, ["wait check: no object of nogroup outside its base layer in the "
                                                 "build's records"])


if __name__ == "__main__":
    unittest.main()
