#pragma once
// Replaces a file so that a reader or a crash sees the old contents or the new
// ones, never a mix: a temporary file in the same folder, written in full,
// flushed, renamed over the target, then the folder flushed.
#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace kavri::platform {

// Writes `bytes` to `path` (already a host path) with permission bits `mode`
// (exactly, whatever the umask). On failure the old file stays, no temporary
// file is left behind, and `error` (when given) names the failed step first:
// "path", "target", "create", "chmod", "chown", "write", "fsync", "close" or "rename",
// then ": " and the system's reason. An existing target that is not a regular
// file (a link, a FIFO, a device, a folder) is refused ("target") and left as
// it is. The temporary file is hidden (".name.XXXXXX" beside the target) and
// locked while it is written, so a process killed mid-way leaves nothing a
// reader of the folder takes for the file, and `removeStaleTemporaries` can
// tell its leftovers from a write in progress.
bool writeFileAtomically(const std::string &path, const std::string &bytes, mode_t mode, std::string *error = nullptr);
bool writeFileAtomically(const std::string &path, const void *data, size_t size, mode_t mode,
                         std::string *error = nullptr);
// The same, filling `written` with the status of the file put in place: its
// identity, even when another process replaces the name right after.
bool writeFileAtomically(const std::string &path, const std::string &bytes, mode_t mode, struct stat &written,
                         std::string *error = nullptr);
// The same, giving the new file `owner` and `group` as well.
bool writeFileAtomically(const std::string &path, const void *data, size_t size, mode_t mode, uid_t owner, gid_t group,
                         std::string *error = nullptr);

// The same inside the folder held open as `folder`, for the entry `name` (a
// bare name): the temporary file is made, renamed and, on failure, removed
// in that folder, whatever happens to the path it was opened by meanwhile.
bool writeFileAtomicallyAt(int folder, const std::string &name, const std::string &bytes, mode_t mode,
                           std::string *error = nullptr);

// Puts a new empty file with permission bits `mode` at the entry `name` of
// the folder held open as `folder`, already locked (flock, exclusive) on the
// descriptor returned, so that no other process has held it: made beside the
// entry without following a link and renamed over it. What stood there (a
// regular file, or nothing) keeps its contents, mode and other links, only
// the name is taken from it. -1 with errno set and `error` filled as above
// ("lock" for a lock that could not be taken); anything that is no regular
// file at the name is refused ("target") and left as it is. With
// `replacing`, the name is taken from that file only (its device and
// inode): found another one there meanwhile, nothing changes and the call
// fails with errno EAGAIN ("rename").
int replaceWithLockedFileAt(int folder, const std::string &name, mode_t mode, std::string *error = nullptr,
                            const struct stat *replacing = nullptr);

// Removes, from `folder`, the temporary files this writer leaves when its
// process dies mid-way: hidden names ".name.XXXXXX" that no writer holds and
// that are older than a few (scaled) seconds. Returns how many went.
size_t removeStaleTemporaries(const std::string &folder);
// The same for the temporaries of one target only (".name.XXXXXX" beside it).
size_t removeStaleTemporariesOf(const std::string &path);
// The same for the temporaries of the entry `name` of the folder held open
// as `folder`.
size_t removeStaleTemporariesAt(int folder, const std::string &name);

} // namespace kavri::platform
