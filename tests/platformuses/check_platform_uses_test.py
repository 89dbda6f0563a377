#!/usr/bin/env python3
"""The platform use checker finds each use its table names in a small built
tree, in the program's layers (a program's own objects too) and not in its
platform layer or another group, passes what touches no file, and passes the
same tree without the uses."""
import os
import re
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CMAKE_DIR = os.path.join(HERE, "..", "..", "cmake")
CHECKER = os.path.join(CMAKE_DIR, "check_platform_uses.py")
sys.path.insert(0, CMAKE_DIR)
sys.path.insert(0, os.path.join(HERE, "..", "objectchecks"))
import check_platform_uses  # noqa: E402
from object_tree import PLAIN_MAIN, build_and_check, run_check  # noqa: E402

# Uses of the kinds the checker looks for, where they are allowed: the
# exempt layer and another group.
ALLOWED = ("#include <fcntl.h>\n#include <unistd.h>\n#include <sys/stat.h>\n"
           "int g(const char *p) { int fd = open(p, O_RDONLY); mkdir(p, 0700); unlink(p); chdir(p);"
           " return fd + fork(); }\n")

# What touches no file by a path: a name's text, a path's text, and calls on
# a descriptor the platform opened.
QUIET = """#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
class QString;
class QByteArray;
class QFile { public: static QByteArray *encodeName(const QString &); };
class QDir { public: static QString *cleanPath(const QString &); };
int quiet(int fd, struct stat *st, const QString &p) {
    QFile::encodeName(p);
    QDir::cleanPath(p);
    DIR *d = fdopendir(fd);
    (void)d;
    return fstat(fd, st) + static_cast<int>(read(fd, nullptr, 0)) + fchmod(fd, 0600) + close(fd);
}
"""

# A program's own object is looked at as a library's is.
USING_MAIN = "#include <unistd.h>\nint main() { return chdir(\"/\"); }\n"

# The direct uses the rule names (opens, Qt's files and folders on a path,
# folders made and removed, renames, changes of the working folder, mounts,
# programs started), as the compiler names them: each must be one of the
# table's.
NAMED = [
    "open", "open64", "__open_2", "openat", "openat64", "fopen", "fopen64",
    "QFile::QFile(QString const&)", "QFile::setFileName(QString const&)", "QFile::exists(QString const&)",
    "QFile::remove(QString const&)", "QFile::open(QFlags<QIODevice::OpenModeFlag>)",
    "QDir::QDir(QString const&)", "QDir::mkpath(QString const&) const", "QDir::entryList(QFlags<QDir::Filter>, "
    "QFlags<QDir::SortFlag>) const", "QDir::setCurrent(QString const&)",
    "QSaveFile::QSaveFile(QString const&)", "QSaveFile::commit()",
    "QFileInfo::QFileInfo(QString const&)", "QFileInfo::exists(QString const&)", "QFileInfo::isDir() const",
    "mkdir", "mkdirat", "rmdir", "unlink", "unlinkat", "rename", "renameat", "renameat2", "chdir", "fchdir",
    "mount", "umount", "umount2",
    "QProcess::start(QString const&, QStringList const&, QFlags<QIODevice::OpenModeFlag>)",
    "QProcess::setWorkingDirectory(QString const&)", "fork", "execve", "execvp", "posix_spawn", "system", "popen",
]

# What the table must let through: no file is touched by its path.
NOT_USES = [
    "QFile::encodeName(QString const&)", "QFile::decodeName(QByteArray const&)", "QDir::cleanPath(QString const&)",
    "QDir::isRelativePath(QString const&)", "fstat", "read", "write", "close", "fdopendir", "readdir", "fchmod",
    "fchown", "ftruncate", "fsync", "lseek", "dup", "fcntl", "openlog", "statement", "QFileDevice_t",
    "std::basic_ifstream<char, std::char_traits<char> >::basic_ifstream()",
]


class CheckPlatformUses(unittest.TestCase):
    def build(self, top, examples, main=PLAIN_MAIN):
        """A tree with one source per example in the app layer; the check's
        exit status and lines."""
        return build_and_check(self, top, CHECKER, examples, QUIET, ALLOWED, main)

    def test_each_use_of_the_table_is_found_where_it_is_made(self):
        rows = [(what, example) for what, _, example in check_platform_uses.RULES]
        with tempfile.TemporaryDirectory() as top:
            rc, out = self.build(top, [example for _, example in rows], USING_MAIN)
        self.assertEqual(rc, 1, out)
        for i, (what, _) in enumerate(rows):
            source = "platform use check: demo/use%d.cpp " % i
            found = [l for l in out if l.startswith(source)]
            self.assertEqual(len(found), 1, "%s: %s" % (source, out))
            self.assertIn("(demo_app) uses by itself: %s, " % what, found[0])
        self.assertIn("platform use check: demo/main.cpp (demo_main) uses by itself: a change of the working "
                      "folder, chdir", out)
        # Nothing is said of the platform layer, another group or a source
        # that touches no file by its path.
        self.assertEqual(len(out), len(rows) + 1, out)

    def test_a_tree_without_such_uses_passes(self):
        with tempfile.TemporaryDirectory() as top:
            rc, out = self.build(top, [])
        self.assertEqual(rc, 0, out)
        self.assertEqual(out, ["platform use check: 2 objects of demo outside its base layer: every file, folder and "
                               "program goes through the platform"])

    def test_no_object_of_the_group_fails(self):
        with tempfile.TemporaryDirectory() as top:
            self.build(top, [])
            rc, out = run_check(CHECKER, os.path.join(top, "build dir"), "nogroup")
        self.assertEqual(rc, 1, out)
        self.assertEqual(out, ["platform use check: no object of nogroup outside its base layer "
                                                 "in the build's records"])

    def test_the_table_holds_each_named_use_and_none_that_touches_no_file(self):
        rules = [(what, re.compile(p)) for what, p, _ in check_platform_uses.RULES]
        for name in NAMED:
            with self.subTest(use=name):
                self.assertIsNotNone(check_platform_uses.use_of(rules, name))
        for name in NOT_USES:
            with self.subTest(not_a_use=name):
                self.assertIsNone(check_platform_uses.use_of(rules, name))


if __name__ == "__main__":
    unittest.main()
