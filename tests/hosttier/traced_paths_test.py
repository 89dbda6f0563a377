#!/usr/bin/env python3
"""The reader of traced runs: the paths the tool's processes reach (through a
folder they hold, relative to one, across an unfinished call) and the ones it
hands to the programs it starts, never what those programs reach themselves;
and the comparison with a path table naming a path it lacks."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from traced_paths import STRACE, lacking, traced_paths  # noqa: E402

# An strace -f -y log of a run of the tool (pid 100): a thread (101), a child
# (102) that runs a host command over one of its files, and that command's own
# opens, which are the command's and not the tool's; and a child (103)
# whose program starts before its parent's clone returns.
TRACE = r'''100 execve("/opt/kavri/bin/kavri", ["kavri", "/status"], 0x7ffd /* 3 vars */) = 0
100 openat(AT_FDCWD</>, "/etc/ld.so.cache", O_RDONLY|O_CLOEXEC) = 3</etc/ld.so.cache>
100 openat(AT_FDCWD</>, "/opt/kavri/tmp", O_RDONLY|O_DIRECTORY|O_CLOEXEC) = 4</opt/kavri/tmp>
100 openat(4</opt/kavri/tmp>, "kavri_1.log", O_WRONLY|O_CREAT|O_NOFOLLOW, 0644) = 5</opt/kavri/tmp/kavri_1.log>
100 clone(child_stack=NULL, flags=CLONE_VM|CLONE_FS|CLONE_FILES|CLONE_THREAD, parent_tid=0x1) = 101
101 newfstatat(AT_FDCWD</>, "/proc/self/fd/4/kavri-run.lock", 0x7ff, AT_SYMLINK_NOFOLLOW <unfinished ...>
100 mkdirat(4</opt/kavri/tmp>, "scratch.Ab12Cd", 0700) = 0
101 <... newfstatat resumed>) = 0
100 openat(AT_FDCWD</>, "/opt/kavri/vital", O_RDONLY|O_DIRECTORY|O_CLOEXEC) = 6</opt/kavri/vital>
100 renameat(4</opt/kavri/tmp>, ".CKavriData.json.Xy34Zw", 6</opt/kavri/vital>, "CKavriData.json") = 0
100 symlinkat("/etc/passwd", 4</opt/kavri/tmp>, "a-link") = 0
100 clone(child_stack=NULL, flags=CLONE_CHILD_CLEARTID|SIGCHLD, child_tidptr=0x2) = 102
102 execve("/.hostbin/esxcli", ["esxcli", "--out=/opt/kavri/tmp/uptime.txt", "system"], 0x7ffd /* 3 vars */) = 0
102 openat(AT_FDCWD</>, "/usr/lib/esxcli.conf", O_RDONLY) = 3</usr/lib/esxcli.conf>
102 openat(AT_FDCWD</>, "/opt/kavri/tmp/uptime.txt", O_WRONLY|O_CREAT, 0600) = 4</opt/kavri/tmp/uptime.txt>
100 wait4(102, [{WIFEXITED(s) && WEXITSTATUS(s) == 0}], 0, NULL) = 102
100 unlinkat(AT_FDCWD</>, "/opt/kavri/tmp//old.log", 0) = -1 ENOENT (No such file or directory)
100 clone3({flags=CLONE_VM|CLONE_VFORK, exit_signal=SIGCHLD, stack=0x1, stack_size=0x9000}, 88 <unfinished ...>
103 execve("/.hostbin/vsish", ["vsish", "-e", "get", "/opt/kavri/tmp/given"], 0x7ffd /* 3 vars */) = 0
103 openat(AT_FDCWD</>, "/opt/kavri/tmp/vsish.conf", O_RDONLY) = 3</opt/kavri/tmp/vsish.conf>
100 <... clone3 resumed>) = 103
'''


class TracedPaths(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.trace = os.path.join(self.tmp.name, "trace")
        with open(self.trace, "w") as f:
            f.write(TRACE)

    def tearDown(self):
        self.tmp.cleanup()

    def test_reached_and_handed(self):
        reached, handed = traced_paths(self.trace)
        cases = [
            ("an absolute open", "/etc/ld.so.cache", "openat"),
            ("a folder opened", "/opt/kavri/tmp", "openat"),
            ("an open in a folder held", "/opt/kavri/tmp/kavri_1.log", "openat"),
            ("a thread's look through /proc/self/fd, across an unfinished call", "/opt/kavri/tmp/kavri-run.lock",
             "newfstatat"),
            ("a folder made in one held", "/opt/kavri/tmp/scratch.Ab12Cd", "mkdirat"),
            ("a rename's first name", "/opt/kavri/tmp/.CKavriData.json.Xy34Zw", "renameat"),
            ("a rename's second name, in the second folder", "/opt/kavri/vital/CKavriData.json", "renameat"),
            ("a link made, at its name", "/opt/kavri/tmp/a-link", "symlinkat"),
            ("a removal that failed, its doubled slash taken out", "/opt/kavri/tmp/old.log", "unlinkat"),
        ]
        for what, path, call in cases:
            with self.subTest(what):
                self.assertEqual(reached.get(path), call)
        with self.subTest("a link's target is no path reached"):
            self.assertNotIn("/etc/passwd", reached)
        with self.subTest("the command's own opens are not the tool's"):
            self.assertNotIn("/usr/lib/esxcli.conf", reached)
        for what, path in [("the program started", "/.hostbin/esxcli"),
                           ("a path in one of its words", "/opt/kavri/tmp/uptime.txt")]:
            with self.subTest(what):
                self.assertEqual(handed.get(path), "esxcli --out=/opt/kavri/tmp/uptime.txt system")
        for what, path in [("a program started before its clone returns", "/.hostbin/vsish"),
                           ("a path given to it", "/opt/kavri/tmp/given")]:
            with self.subTest(what):
                self.assertEqual(handed.get(path), "vsish -e get /opt/kavri/tmp/given")
        with self.subTest("that program's own opens are not the tool's"):
            self.assertNotIn("/opt/kavri/tmp/vsish.conf", reached)

    def test_a_path_the_table_lacks(self):
        reached, handed = traced_paths(self.trace)
        every = set(reached) | set(handed)
        left_out = [(r"/etc/ld\.so\.cache", "the loader's"), (r"/opt/kavri/tmp/scratch\.[A-Za-z0-9]{6}", "scratch")]
        cases = [
            ("a table of every path lacks none", every, [], {}),
            ("a row's path missing", every - {"/opt/kavri/tmp/kavri_1.log"}, [],
             {"/opt/kavri/tmp/kavri_1.log": "openat"}),
            ("a path handed to a program missing", every - {"/opt/kavri/tmp/uptime.txt"}, [],
             {"/opt/kavri/tmp/uptime.txt": "handed: esxcli --out=/opt/kavri/tmp/uptime.txt system"}),
            ("paths left out for a reason", every - {"/etc/ld.so.cache", "/opt/kavri/tmp/scratch.Ab12Cd"}, left_out,
             {}),
            ("a reason matches a path whole, never a part of it", every - {"/etc/ld.so.cache"},
             [(r"/etc/ld\.so", "a prefix")], {"/etc/ld.so.cache": "openat"}),
        ]
        for what, table, reasons, expected in cases:
            with self.subTest(what):
                found = lacking({"kavri /status": self.trace}, table, reasons)
                self.assertEqual({p: how for p, (_, how) in found.items()}, expected)
                for name, _ in found.values():
                    self.assertEqual(name, "kavri /status")

    def test_a_real_trace(self):
        # A program traced as the tool's runs are: what it reaches and what it hands to a child.
        folder = os.path.join(self.tmp.name, "held")
        os.mkdir(folder)
        script = ("import os, subprocess\n"
                  "fd = os.open(%r, os.O_RDONLY | os.O_DIRECTORY)\n"
                  "os.close(os.open('mine', os.O_WRONLY | os.O_CREAT, 0o600, dir_fd=fd))\n"
                  "subprocess.run(['/bin/true', %r])\n") % (folder, os.path.join(folder, "given"))
        out = os.path.join(self.tmp.name, "real")
        subprocess.run(STRACE + [out, sys.executable, "-c", script], check=True)
        found = lacking({"python": out}, set(), [(r"(?!%s(/|$)).*" % re.escape(folder), "elsewhere")])
        self.assertEqual(sorted(found), [folder, folder + "/given", folder + "/mine"])
        self.assertTrue(found[folder + "/given"][1].startswith("handed: /bin/true "))


if __name__ == "__main__":
    unittest.main()
