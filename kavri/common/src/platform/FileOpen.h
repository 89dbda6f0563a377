#pragma once
// The one way kavri opens a file at a path it was given or that lies in a
// folder it was given: links are not followed (the linked readers below follow
// them, for a file a user names to be read), and an entry that is not a
// regular file (a FIFO, a device, a socket, a folder) is refused without
// being read, written or waited on. Whole-file replacement goes through the
// atomic writer, which keeps the same rule for its target.
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kavri::platform {

// The target check of every writer: true when nothing is at `path` or a
// regular file (not a link to one) is.
bool isReplaceableTarget(const std::string &path);

// Opens a regular file for reading; -1 with errno set (ELOOP for a link,
// EINVAL for anything else that is no regular file) and `error` filled.
int openInputFile(const std::string &path, std::string *error = nullptr);

// Reads a whole regular file of at most `limit` bytes; false with `error`
// ("open: ...", "size: File too large", "read: ...") otherwise.
bool readInputFile(const std::string &path, size_t limit, std::string &bytes, std::string *error = nullptr);

// Reads a file opened by one of the above from where it stands to its end
// (at most `limit` bytes), then closes it whatever the outcome.
bool readOpenFile(int fd, size_t limit, std::string &bytes, std::string *error = nullptr);

// The same two for a file the user names to be read (a credentials,
// certificate or key file): a link is followed, and what it leads to must be
// a regular file (EINVAL otherwise); a FIFO or device is still not opened
// or waited on.
int openLinkedInputFile(const std::string &path, std::string *error = nullptr);
bool readLinkedInputFile(const std::string &path, size_t limit, std::string &bytes, std::string *error = nullptr);

// The folder a user names to be read, opened as a file the user names is
// (links on the way and at its name followed): -1 with errno set (ENOTDIR
// for what is no folder) and `error` filled.
int openLinkedInputFolder(const std::string &path, std::string *error = nullptr);

// Opens the entry `name` of the folder held open as `folder` (one a user
// named, which others may have put things in) to be read as a file the tool
// trusts: once resolved a regular file of root or the user running that only
// its owner may change (ownFileProblem, a second name allowed); a link is
// followed only when it is root's (or the user running's) itself, and what
// is no regular file once resolved is never opened. -1 with `problem` set
// when the entry is refused ("a symbolic link of user N", or as
// ownFileProblem says); -1 with `problem` empty for what is no regular file
// once resolved (a FIFO, a device, a folder, a dangling link).
int openTrustedEntryAt(int folder, const std::string &name, std::string &problem);

// Opens a file for writing: created with `mode` when nothing is there, else
// the regular file is truncated (or appended to); -1 with errno set and the
// entry left as it was when it is no regular file.
int openOutputFile(const std::string &path, mode_t mode, bool append, std::string *error = nullptr);

// What stands at a name, in the words of a refusal: "a symbolic link", "a
// FIFO", "a folder", "a device", "a socket" or "a regular file".
std::string entryKindName(mode_t mode);

// Why an entry of the tool's own folders is not to be used as a file of the
// tool (empty when it is): no regular file (its kind, as above), owned by
// another user than root or the user running ("owned by user N"), or one
// that others may write ("changeable by others than root (mode 0666)"); with
// `oneName`, also one with a second name ("a file with 2 names"), which a
// write in place would change too.
std::string ownFileProblem(const struct stat &st, bool oneName);

// Opens a file of the tool's own folders to be written in place (appended
// to or locked: a log, a lock file) with `flags` (O_WRONLY or O_RDWR, and
// O_APPEND, O_CREAT as wanted), created with `mode` when nothing is there,
// never through a link and never waiting on a FIFO. A file of the tool that
// others may write loses write for group and others first. -1 with
// `problem` set (as ownFileProblem with one name, or the system's reason)
// when what stands there is not to be used; it is then left as it is.
int openOwnFile(const std::string &path, int flags, mode_t mode, std::string &problem);

// Opens a lock file of the tool's own folders read-write, never through a
// link and never waiting on a FIFO (a link, a FIFO or a folder there is
// refused with its kind and left as it is); made with the owner-only `mode`
// when missing. One fit to be locked as it stands (a regular file of root or
// the user running, with one name, that neither group nor others may open)
// is opened; any other regular file is never changed: a new file with
// `mode` takes its name from that very file, so that a descriptor another
// user opened holds nothing the tool heeds, and the old file keeps its
// contents, mode and other names (`replaced`, when given, then says why it
// was unfit: "owned by user N", "a file with N names", "open to others than
// root (mode M)"). The descriptor returned is not locked: a caller locks it,
// then asks lockStandsAt, and opens the name again when it no longer holds
// that file.
int openOwnLockFile(const std::string &path, mode_t mode, std::string &problem, std::string *replaced = nullptr);

// True when `path` names (without following a link) the file open as `fd`.
bool lockStandsAt(int fd, const std::string &path);

// Makes a file anew at `path` for what a command writes, in a folder only
// root can change: whatever stands at the name but a folder or a device
// goes first (a link itself, never what it leads to; a file with another
// name keeps its contents there), then the file is made exclusively with
// `mode`, never through a link. Opened to be written and read back; -1 with
// `problem` set ("a folder", "a device", or the system's reason) otherwise.
int openFreshOutputFile(const std::string &path, mode_t mode, std::string &problem);

// Opens a file of the tool's own folders to be read (its stored state): as
// openInputFile, refused as ownFileProblem says (a second name allowed).
// -1 with `problem` set; a missing file leaves it empty (errno ENOENT).
int openOwnInputFile(const std::string &path, std::string &problem);

// Reads a file the tool trusts (its stored state, a key, a list it checks
// against) whole, opened as openOwnInputFile: at most `limit` bytes. False
// with `problem` set when it is refused or unreadable, empty when it is
// missing (errno ENOENT).
bool readOwnInputFile(const std::string &path, size_t limit, std::string &bytes, std::string &problem);

// The refusal of such a file, `what` naming it ("The tool's file F"):
// "<what> is refused as <problem>; only a regular file of root that only
// root may change is used there" (`oneName`: "... of root with no other
// name ...").
std::string trustedFileRefusal(const std::string &what, const std::string &problem, bool oneName = false);

// The folder at an absolute path, opened name by name from "/" with no link
// followed; -1 when a name is missing, no folder or a link (errno ENOENT,
// ENOTDIR, ELOOP). With `make`, a missing name is made as a folder in the
// folder opened before it. `accept` as for `openFolderBelow`.
int openFolderWithoutLinks(const std::string &absolute, bool make = false, const std::function<bool(int)> &accept = {});

// The folder at `relative` below the folder held open as `folder`, opened
// name by name with no link followed ("." skipped, ".." refused with
// EINVAL); the same errors as above, `make` the same. Each folder opened on
// the way is shown to `accept` before anything is made in it: false ends the
// walk with -1 and errno EPERM. An empty `relative` gives a copy of `folder`.
int openFolderBelow(int folder, const std::string &relative, bool make = false,
                    const std::function<bool(int)> &accept = {});

// A folder's identity: its device and inode.
using FolderId = std::pair<dev_t, ino_t>;
FolderId folderIdOf(int folder);

// The identities of the folders `tops` (paths opened as they are, links
// followed) and of every folder below them (no link followed), but for the
// folder `skip` and what lies below it. A top that cannot be opened adds
// nothing.
std::set<FolderId> folderTreeIds(const std::vector<std::string> &tops, FolderId skip = FolderId(0, 0));

// The same for host-named fixed folders, each taken where the host's file
// lies as named and where its links lead as the host follows them.
std::set<FolderId> hostFolderTreeIds(const std::vector<const char *> &hostFolders, FolderId skip = FolderId(0, 0));

// The folder at a host-named absolute path with no link in it (as
// `resolvedHostPath` gives it), opened where the host's file lies: the test
// root's own path as it is, then name by name as `openFolderBelow` does.
int openHostFolderWithoutLinks(const std::string &hostNamed, bool make = false,
                               const std::function<bool(int)> &accept = {});
// How the way to an absolute path stands, walked name by name from "/" with
// no link followed: each folder on it must be owned by root (or the user
// running) and writable by group or others only when its sticky bit keeps
// them from renaming what that owner holds; the last one, the folder itself,
// writable by that owner alone, sticky or not.
enum class Way { Trusted, Link, Missing, NotFolder, Open };
// True when a folder of that status keeps to the rule above for a folder on
// the way.
bool changeableByOwnerAlone(const struct stat &folder);
// True when it keeps to the rule for the folder itself.
bool writableByOwnerAlone(const struct stat &folder);
// `reached` gets the last folder's status when the way is trusted; `where`
// the path up to the name that failed otherwise. A folder found open (on the
// way, one others may write but for its sticky bit too) is shown to `mend`
// (held open, with the path walked to it, and whether it is the last) when
// given: on true it is judged again as it stands then.
Way trustedWay(const std::string &absolute, struct stat &reached, std::string &where,
               const std::function<bool(int, const std::string &, bool)> &mend = {});

// Takes write for group and others away from the folder held open as
// `folder` when it is owned by root (or the user running), not sticky, and
// group or others may write to it; `before` and `after` get its permission
// bits. With `itself` (the folder a way leads to) a sticky one is tightened
// too and loses its sticky bit. False when there was nothing to take or it
// could not be changed.
bool tightenFolderAt(int folder, mode_t &before, mode_t &after, bool itself = false);

// Empties the folder held open as `folder` but for the entry `keep` (none
// when null), as FolderTree.h removes a tree. False at the first entry that
// cannot go, named in `stoppedAt` when given (as TreeRemoval names it).
bool emptyFolderAt(int folder, const char *keep, std::string *stoppedAt = nullptr);

enum class MarkedFolder { Done, NotOpened, NoMarker, Failed };

// Empties the folder at `absolute` (a path with no link in it) when it holds
// the regular file `marker`, keeping the marker; with `removeFolder` the
// marker goes last and the folder itself too. The folder is opened once
// through its parent and every step acts on what was opened, so a link
// swapped in on the way is never followed. errno is kept on Failed.
MarkedFolder clearMarkedFolder(const std::string &absolute, const std::string &marker, bool removeFolder);

// The same for a folder already held open: emptied, the marker kept, when
// it holds the regular file `marker` (a folder or a link by that name is no
// marker). `stoppedAt` as for emptyFolderAt.
MarkedFolder clearMarkedFolderAt(int folder, const std::string &marker, std::string *stoppedAt = nullptr);

} // namespace kavri::platform
