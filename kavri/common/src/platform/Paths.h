#pragma once
// Every fixed absolute path of kavri ("/opt/kavri/...", "/var/run/...", "/tmp/...",
// "/dev/...", "/proc/...") is turned into the path actually opened here.
// Release builds return the path unchanged. Test-seam builds put the value of
// KAVRI_TEST_ROOT in front of it when that variable is set and not empty.
//
// A rule that decides on a path's shape (a system folder, the tool's own
// folders, a former default) decides on `hostForm`; the file is then opened
// or looked at through `hostPath`.
#include <string>

namespace kavri::platform {

// The prefix in force: empty in release builds or when no test root is set.
std::string rootPrefix();

// The path to open for a fixed absolute path. Relative paths, and paths that
// already lie inside the prefix, come back unchanged.
std::string hostPath(const std::string &absolutePath);

// The path as the host names it: a path inside the prefix (or inside the
// prefix with its links resolved) loses it, the prefix itself is "/"; other
// paths come back unchanged.
std::string hostForm(const std::string &path);

} // namespace kavri::platform
