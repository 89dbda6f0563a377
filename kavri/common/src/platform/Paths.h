#pragma once
// Every fixed absolute path of kavri ("/opt/kavri/...", "/var/run/...", "/tmp/...",
// "/dev/...", "/proc/...") is turned into the path actually opened here.
// Release builds return the path unchanged. Test-seam builds put the value of
// KAVRI_TEST_ROOT in front of it when that variable is set and not empty.
//
// A rule that decides on a path's shape (a system folder, the tool's own
// folders, a former default) decides on `hostForm`; the file is then opened
// or looked at through `hostPath`.
#include <initializer_list>
#include <string>

namespace kavri::platform {

// The prefix in force: empty in release builds or when no test root is set.
std::string rootPrefix();

// The path to open for a fixed absolute path. Relative paths, paths that
// already lie inside the prefix and a process's open descriptors
// ("/proc/<pid>/fd/...", a held folder) come back unchanged.
std::string hostPath(const std::string &absolutePath);

// The path as the host names it: a path inside the prefix (or inside the
// prefix with its links resolved) loses it, the prefix itself is "/"; other
// paths come back unchanged.
std::string hostForm(const std::string &path);

// A host-named absolute path with "." and ".." and every link resolved as
// the host sees them: each link is read where the host's file is opened, and
// an absolute link target is host-named too. A name that does not exist is
// kept as it is. Empty for a relative path or a link loop.
std::string resolvedHostPath(const std::string &hostNamedPath);

// Where a stored path (host-named, or already inside the prefix) is opened:
// under a prefix, inside it with its links resolved as the host sees them,
// so an absolute link in the root leads to the root's own target; with no
// prefix, the path unchanged.
std::string openedPath(const std::string &storedPath);

// True when a host-named path, its links resolved, is or lies below one of
// the host-named `folders`, each taken as named and with its links resolved.
bool insideHostFolders(const std::string &hostNamedPath, std::initializer_list<const char *> folders);

// The name of an abstract-namespace socket that stands for one instance on
// a host: `fixedName` in release builds and where "/" is the machine's own
// root. Test-seam builds under a test root, or chrooted into a root seen as
// "/" (such runs share the machine's network namespace, where these names
// live), add the identity of that root folder, so that roots side by side
// hold names of their own and every run of one root the same.
std::string instanceName(const std::string &fixedName);

} // namespace kavri::platform
