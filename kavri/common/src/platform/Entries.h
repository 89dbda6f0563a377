#pragma once
// What stands at a name and the changes of one entry, for every part of
// kavri: the only place besides the openers (FileOpen.h), the tree
// (FolderTree.h) and the atomic writer (AtomicFile.h) that looks at a path or
// makes, moves or removes an entry. Each call keeps errno from the step that
// failed. A path is opened where it is given (a fixed path goes through
// hostPath first); a folder this process holds ("/proc/self/fd/N/...") is
// taken as held.
#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace kavri::platform {

// The status of the entry at `path` itself: a link is not followed.
bool statusOf(const std::string &path, struct stat &st);
// The status of what the links at `path` lead to (a file a user names).
bool followedStatusOf(const std::string &path, struct stat &st);
// The status of the entry `name` (a bare name) of the folder held open as
// `folder`, the entry itself or, with `follow`, where its link leads.
bool statusAt(int folder, const std::string &name, struct stat &st, bool follow = false);
// The text of the link at `path`; false when it is no link.
bool linkTargetOf(const std::string &path, std::string &target);
// The absolute path with every link resolved, of something that exists;
// empty otherwise.
std::string realPathOf(const std::string &path);
// The process's working folder; empty when it cannot be named.
std::string workingFolder();
// The running program's file, and the folder it lies in, links resolved.
std::string programFile();
std::string programFolder();
// Where a program named without a folder is found as the shell finds it:
// the first executable regular file of that name in the folders of PATH;
// empty when there is none.
std::string programOnPath(const std::string &name);
// Makes the folder at `path` (links followed, as a user's path leads) the
// process's working folder, as opened; false with errno set.
bool changeInto(const std::string &path);
// The process's working folder changed to a folder for one scope and back
// to the one it was (held open meanwhile, so no path decides where it
// returns) when the scope ends.
class WorkingFolderChange {
public:
    explicit WorkingFolderChange(const std::string &path);
    ~WorkingFolderChange();
    WorkingFolderChange(const WorkingFolderChange &) = delete;
    WorkingFolderChange &operator=(const WorkingFolderChange &) = delete;
    bool entered() const { return entered_; }

private:
    int previous_ = -1;
    bool entered_ = false;
};

// Opens the folder at `path` (links to it followed; never waiting on what
// is no folder) to act below it, or only to name it with `pathOnly`
// (O_PATH); -1 with errno set.
int openFolder(const std::string &path, bool pathOnly = false);
// Opens the entry `name` of the folder held open as `folder` with `flags`
// (O_RDONLY, O_WRONLY or O_RDWR, and O_CREAT, O_EXCL, O_DIRECTORY as
// wanted): never through a link, never waiting on a FIFO, kept from child
// programs; -1 with errno set.
int openEntryAt(int folder, const std::string &name, int flags, mode_t mode = 0);
// Removes the entry `name` of the folder held open as `folder` when it is
// no folder (a link itself).
bool removeFileAt(int folder, const std::string &name);
// The ids of the processes the process table lists.
std::vector<pid_t> processIds();

// One entry of a folder: its name, its own status and, for a link, the
// status of what it leads to (`resolved` false for a dangling link).
struct FolderEntry {
    std::string name;
    struct stat st {};
    struct stat target {};
    bool resolved = true;
};
// The entries of the folder at `path` (links to it followed, as a user
// names a folder), but "." and "..", in the order the folder gives them.
// False when it cannot be opened as a folder or listed.
bool entriesOf(const std::string &path, std::vector<FolderEntry> &entries);
// The same for the folder held open as `folder`.
bool entriesAt(int folder, std::vector<FolderEntry> &entries);

// Makes the folder at `path` with `mode` less the umask, as mkdir does, in
// the folder holding it as opened: false (errno EEXIST) when anything stands
// there.
bool makeFolder(const std::string &path, mode_t mode = 0777);
// Makes the folder at `path` and every missing folder on the way to it,
// each in the folder opened before it (links on the way followed, as a
// user's path leads), with `mode` less the umask; true when a folder stands
// there afterwards.
bool makeFolderPath(const std::string &path, mode_t mode = 0777);
// Removes the entry at `path` when it is no folder (a link itself, never
// what it leads to); true when nothing is left at the name.
bool removeFile(const std::string &path);
// Makes the folder `name` (a bare name) in the folder held open as `folder`
// with exactly the permission bits `mode`; false (errno EEXIST) when
// anything stands there.
bool makeFolderAt(int folder, const std::string &name, mode_t mode);
// Removes the empty folder `name` of the folder held open as `folder`.
bool removeEmptyFolderAt(int folder, const std::string &name);
// Exchanges the entries `a` and `b` of the folder held open as `folder` in
// one step: each then bears the other's name.
bool exchangeEntriesAt(int folder, const std::string &a, const std::string &b);
// Moves the entry at `from` to `to`, both of one file system; an entry at
// `to` is replaced only with `replace` (a folder never).
bool renameEntry(const std::string &from, const std::string &to, bool replace = false);
// Sets the permission bits of the entry at `path` (a file or a folder,
// never through a link).
bool setModeOf(const std::string &path, mode_t mode);
// Copies the regular file at `from` (links followed, as a user names a
// file; never a FIFO or a device) to a new file at `to`, made exclusively,
// never through a link, with the source's permission bits (or `mode`);
// a copy that fails half-way leaves no file at `to`.
bool copyNewFile(const std::string &from, const std::string &to, const mode_t *mode = nullptr);

// A scratch file of the tool's own, made exclusively with mode 0600 in
// `folder` as "<stem>.XXXXXX", open to be read and written; -1 when it
// cannot be made. `path` names it.
int makeScratchFile(const std::string &folder, const std::string &stem, std::string &path);
// A scratch folder made anew with mode 0700 in `folder` as "<stem>.XXXXXX";
// empty when it cannot be made.
std::string makeScratchFolder(const std::string &folder, const std::string &stem);

} // namespace kavri::platform
