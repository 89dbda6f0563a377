#pragma once
// Every fixed absolute path of kavri ("/opt/kavri/...", "/var/run/...", "/tmp/...",
// "/dev/...", "/proc/...") is turned into the path actually opened here.
// Release builds return the path unchanged. Test-seam builds put the value of
// KAVRI_TEST_ROOT in front of it when that variable is set and not empty.
#include <string>

namespace kavri::platform {

// The prefix in force: empty in release builds or when no test root is set.
std::string rootPrefix();

// The path to open for a fixed absolute path. Relative paths, and paths that
// already lie inside the prefix, come back unchanged.
std::string hostPath(const std::string &absolutePath);

} // namespace kavri::platform
