#!/usr/bin/env python3
"""Checks that every file, folder and program a program uses goes through its
platform layer: its openers, its descriptor-based tree and its runner.

Takes the objects from the build itself: every object file Ninja's records
hold (NINJA -C BUILD -t deps), with the target it belongs to and the source
it was compiled from. For each object of GROUP outside the layer EXEMPT (the
platform layer, the one place that uses them directly), it reads the symbols
the object uses (nm) and fails on one that RULES names: a file opened, made,
removed, renamed, linked, changed, looked at or listed by its path or by a
name in a folder (the C library's calls, the libraries' openers by name, Qt's
file and folder classes, the C++ library's file streams and file system),
the working folder changed, something mounted, or a program started by
itself. The link graph (GRAPH, written by kv_write_layer_graph in
cmake/Layers.cmake) tells each target's group and layer. No object of the
group at all fails the check: the build comes first.

usage: check_platform_uses.py GRAPH NINJA BUILD GROUP EXEMPT
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402
from object_symbols import group_objects, run_check, shortened, undefined_symbols  # noqa: E402

# (what it is, pattern of the demangled symbol, an example use in C or C++):
# the uses an object of the program may not make outside the platform
# layer. The checker's own test builds each example and expects the rule to
# find it.
RULES = [
    ("an open of a path", r"^(__)?open(64)?(_2)?$",
     "#include <fcntl.h>\nint f(const char *p) { return open(p, O_RDONLY); }\n"),
    ("an open of a name in a folder", r"^(__)?openat(64)?(_2)?$",
     "#include <fcntl.h>\nint f(int d, const char *p) { return openat(d, p, O_RDONLY); }\n"),
    ("an open of a path", r"^(creat(64)?|fopen(64)?|freopen(64)?|opendir)$",
     "#include <stdio.h>\nFILE *f(const char *p) { return fopen(p, \"r\"); }\n"),
    ("an open of a path", r"^(creat(64)?|fopen(64)?|freopen(64)?|opendir)$",
     "#include <dirent.h>\nDIR *f(const char *p) { return opendir(p); }\n"),
    ("a folder made or removed", r"^(mkdir|mkdirat|rmdir|mkdtemp)$",
     "#include <sys/stat.h>\nint f(const char *p) { return mkdir(p, 0700); }\n"),
    ("a folder made or removed", r"^(mkdir|mkdirat|rmdir|mkdtemp)$",
     "#include <unistd.h>\nint f(const char *p) { return rmdir(p); }\n"),
    ("a file made", r"^(mk(o)?stemps?(64)?|tmpnam(_r)?|tempnam|tmpfile(64)?|mkfifo|mkfifoat|mknod|mknodat)$",
     "#include <stdlib.h>\nint f(char *p) { return mkstemp(p); }\n"),
    ("a removal", r"^(unlink|unlinkat|remove)$",
     "#include <unistd.h>\nint f(const char *p) { return unlink(p); }\n"),
    ("a rename", r"^(rename|renameat|renameat2)$",
     "#include <stdio.h>\nint f(const char *a, const char *b) { return rename(a, b); }\n"),
    ("a link made", r"^(link|linkat|symlink|symlinkat)$",
     "#include <unistd.h>\nint f(const char *a, const char *b) { return symlink(a, b); }\n"),
    ("a change of the working folder", r"^(chdir|fchdir|chroot)$",
     "#include <unistd.h>\nint f(const char *p) { return chdir(p); }\n"),
    ("a mount", r"^(mount|umount|umount2)$",
     "#include <sys/mount.h>\nint f(const char *p) { return umount(p); }\n"),
    ("a change of a path's mode, owner, size or times",
     r"^(chmod|lchmod|fchmodat|chown|lchown|fchownat|truncate(64)?|utimes?|lutimes|utimensat|futimesat)$",
     "#include <sys/stat.h>\nint f(const char *p) { return chmod(p, 0600); }\n"),
    ("a look at a path", r"^((l)?stat(64)?|fstatat(64)?|statx|__(l)?xstat(64)?|__fxstatat(64)?|access|faccessat2?|"
                         r"euidaccess|eaccess|statv?fs(64)?|pathconf|name_to_handle_at|open_by_handle_at|"
                         r"l?(get|set|list|remove)xattr)$",
     "#include <sys/stat.h>\nint f(const char *p, struct stat *s) { return lstat(p, s); }\n"),
    ("a look at a path", r"^((l)?stat(64)?|fstatat(64)?|statx|__(l)?xstat(64)?|__fxstatat(64)?|access|faccessat2?|"
                         r"euidaccess|eaccess|statv?fs(64)?|pathconf|name_to_handle_at|open_by_handle_at|"
                         r"l?(get|set|list|remove)xattr)$",
     "#include <unistd.h>\nint f(const char *p) { return access(p, R_OK); }\n"),
    ("a resolution of a path", r"^(realpath|canonicalize_file_name|readlink|readlinkat|getcwd|get_current_dir_name)$",
     "#include <stdlib.h>\nchar *f(const char *p, char *r) { return realpath(p, r); }\n"),
    ("a listing or watch of a path", r"^(scandir(at)?(64)?|glob(64)?|n?ftw(64)?|fts_open|inotify_add_watch|"
                                     r"fanotify_mark)$",
     "#include <glob.h>\nint f(const char *p, glob_t *g) { return glob(p, 0, 0, g); }\n"),
    ("a library loaded by its path", r"^(dlopen|dlmopen)$",
     "#include <dlfcn.h>\nvoid *f(const char *p) { return dlopen(p, RTLD_NOW); }\n"),
    ("a library's open of a path", r"^(sqlite3_open(16|_v2)?|unzOpen(64)?|zipOpen(64|2|2_64)?|gzopen(64)?|"
                                   r"BIO_new_file|BIO_read_filename|SSL_CTX_load_verify_(locations|file|dir)|"
                                   r"SSL_CTX_set_default_verify_(paths|file|dir)|"
                                   r"SSL(_CTX)?_use_(certificate(_chain)?|PrivateKey|RSAPrivateKey)_file|"
                                   r"X509_STORE_load_(locations|file|path|store)|X509_STORE_set_default_paths|"
                                   r"X509_LOOKUP_(load_file|add_dir))$",
     "struct sqlite3;\nextern \"C\" int sqlite3_open(const char *, sqlite3 **);\n"
     "int f(const char *p, sqlite3 **d) { return sqlite3_open(p, d); }\n"),
    ("a library's open of a path", r"^(sqlite3_open(16|_v2)?|unzOpen(64)?|zipOpen(64|2|2_64)?|gzopen(64)?|"
                                   r"BIO_new_file|BIO_read_filename|SSL_CTX_load_verify_(locations|file|dir)|"
                                   r"SSL_CTX_set_default_verify_(paths|file|dir)|"
                                   r"SSL(_CTX)?_use_(certificate(_chain)?|PrivateKey|RSAPrivateKey)_file|"
                                   r"X509_STORE_load_(locations|file|path|store)|X509_STORE_set_default_paths|"
                                   r"X509_LOOKUP_(load_file|add_dir))$",
     "struct x509_store_st;\nextern \"C\" int X509_STORE_set_default_paths(x509_store_st *);\n"
     "int f(x509_store_st *s) { return X509_STORE_set_default_paths(s); }\n"),
    # A file's name as text, and a path's text, touch no file.
    ("a Qt file on a path", r"^(QFile::(?!(encodeName|decodeName)\()|QFileDevice::|QSaveFile::|QTemporaryFile::|"
                            r"QLockFile::)",
     "class QString;\nclass QFile { public: explicit QFile(const QString &); };\n"
     "void f(const QString &p) { QFile file(p); }\n"),
    ("a Qt file on a path", r"^(QFile::(?!(encodeName|decodeName)\()|QFileDevice::|QSaveFile::|QTemporaryFile::|"
                            r"QLockFile::)",
     "class QString;\nclass QFile { public: static bool remove(const QString &); };\n"
     "bool f(const QString &p) { return QFile::remove(p); }\n"),
    ("a Qt look at a path", r"^(QFileInfo::|QStorageInfo::|QFileSystemWatcher::)",
     "class QString;\nclass QFileInfo { public: static bool exists(const QString &); };\n"
     "bool f(const QString &p) { return QFileInfo::exists(p); }\n"),
    ("a Qt folder on a path", r"^(QDir::(?!(cleanPath|isRelativePath|isAbsolutePath|separator|toNativeSeparators|"
                              r"fromNativeSeparators)\()|QDirIterator::|QTemporaryDir::)",
     "class QString;\nclass QDir { public: bool mkpath(const QString &) const; };\n"
     "bool f(const QDir &d, const QString &p) { return d.mkpath(p); }\n"),
    ("a Qt folder on a path", r"^(QDir::(?!(cleanPath|isRelativePath|isAbsolutePath|separator|toNativeSeparators|"
                              r"fromNativeSeparators)\()|QDirIterator::|QTemporaryDir::)",
     "class QString;\nclass QDir { public: static bool setCurrent(const QString &); };\n"
     "bool f(const QString &p) { return QDir::setCurrent(p); }\n"),
    ("a Qt file found by its path", r"^(QSettings::|QStandardPaths::|QLibrary::|QPluginLoader::|"
                                    r"QCoreApplication::(applicationDirPath|applicationFilePath|addLibraryPath|"
                                    r"setLibraryPaths)\()",
     "class QString;\nclass QStandardPaths { public: static bool findExecutable(const QString &); };\n"
     "bool f(const QString &p) { return QStandardPaths::findExecutable(p); }\n"),
    ("a C++ file stream on a path", r"^std::(__cxx11::)?basic_(i|o)?fstream<.*>::(basic_(i|o)?fstream|open)\((?!\))",
     "#include <fstream>\nbool f(const char *p) { std::ifstream in(p); return in.good(); }\n"),
    ("a C++ file stream on a path", r"^std::(__cxx11::)?basic_filebuf<.*>::open\(",
     "#include <fstream>\nbool f(std::filebuf &b, const char *p) { return b.open(p, std::ios::in); }\n"),
    ("the C++ file system", r"^std::(experimental::)?(__cxx11::)?filesystem::",
     "#include <filesystem>\nbool f(const char *p) { return std::filesystem::exists(p); }\n"),
    ("a program started by itself", r"^(fork|vfork|_Fork|clone3?|exec(v|ve|vp|vpe|l|le|lp)|fexecve|execveat|"
                                    r"posix_spawnp?|system|popen)$",
     "#include <unistd.h>\nint f() { return fork(); }\n"),
    ("a program started by itself", r"^(fork|vfork|_Fork|clone3?|exec(v|ve|vp|vpe|l|le|lp)|fexecve|execveat|"
                                    r"posix_spawnp?|system|popen)$",
     "#include <stdio.h>\nFILE *f(const char *c) { return popen(c, \"r\"); }\n"),
    ("a program started by itself", r"^QProcess::",
     "class QProcess { public: void kill(); };\nvoid f(QProcess &p) { p.kill(); }\n"),
]

def use_of(rules, symbol):
    """What a demangled symbol uses by itself, or None."""
    for what, pattern in rules:
        if pattern.search(symbol):
            return what
    return None


def check(graph, deps, build, group, exempt):
    """The faults, and how many objects were looked at."""
    faults = []
    objects = group_objects(graph, deps, group, exempt)
    symbols = undefined_symbols(build, sorted(objects)) if objects else {}
    rules = [(what, re.compile(p)) for what, p, _ in RULES]
    for obj in sorted(objects):
        target, source = objects[obj]
        shown = shortened(graph, group, build, source) if source else obj
        found = {}  # what -> the symbols
        for symbol in sorted(symbols.get(obj, ())):
            what = use_of(rules, symbol)
            if what:
                found.setdefault(what, []).append(symbol)
        for what in sorted(found):
            named = found[what][:3]
            more = len(found[what]) - len(named)
            faults.append("%s (%s) uses by itself: %s, %s%s" % (shown, target, what, ", ".join(named),
                                                                 " (and %d more)" % more if more > 0 else ""))
    return faults, len(objects)


def main(argv):
    return run_check(argv, __doc__, "platform use check", check, "every file, folder and program goes through the platform")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
