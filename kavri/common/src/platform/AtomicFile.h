#pragma once
// Replaces a file so that a reader or a crash sees the old contents or the new
// ones, never a mix: a temporary file in the same folder, written in full,
// flushed, renamed over the target, then the folder flushed.
#include <string>
#include <sys/types.h>

namespace kavri::platform {

// Writes `bytes` to `path` (already a host path) with permission bits `mode`.
// On failure the old file stays, no temporary file is left behind, and
// `error` (when given) says which step failed.
bool writeFileAtomically(const std::string &path, const std::string &bytes, mode_t mode, std::string *error = nullptr);

} // namespace kavri::platform
