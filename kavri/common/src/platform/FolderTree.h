#pragma once
// The one removal of a folder tree in kavri: every folder is opened relative
// to the folder it stands in, with no link followed (O_NOFOLLOW|O_DIRECTORY),
// every entry is removed relative to the folder holding it, and no folder on
// another device or mount (a mount inside the tree, a bind mount of the same
// file system too) is entered: the removal fails there (EXDEV). A link at any depth is removed itself, never followed;
// a folder swapped for a link or moved away meanwhile changes nothing outside the tree (what was opened is what is
// emptied).
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavri::platform {

struct TreeRemoval {
    // Names beginning with "." are left at every depth, so that a folder
    // holding one stays (and its removal fails).
    bool keepHidden = false;
    // An entry of the top folder that stays (emptying only).
    const char *keep = nullptr;
    // Each folder entered is first made root's (or the user running's) with
    // mode 0700, so that its former owner can add nothing while it goes: for
    // what another user left.
    bool seize = false;
    // The top entry is removed only when owned by root or the user running.
    bool ownTopOnly = false;
    // The top entry is removed only when it is a folder (ENOTDIR otherwise).
    bool folderOnly = false;
    // When given, a removal that fails names here the entry it stopped at,
    // by its path below the folder it was asked for ("" for that folder
    // itself); errno says why.
    std::string *stoppedAt = nullptr;
};

// Why a removal stopped at `stoppedAt` (as TreeRemoval gives it, below the
// folder named `folder`) with `error`, in the words of a log line: "F is a
// mount point, never entered" or "F: <the system's reason>".
std::string removalProblem(const std::string &folder, const std::string &stoppedAt, int error);

// Empties the folder held open as `folder`.
bool emptyTreeAt(int folder, const TreeRemoval &how = {});

// Removes the entry `name` (a bare name) of the folder held open as
// `parent`: a folder with everything below it, anything else as itself (a
// link, never what it leads to). True when nothing is left at the name.
bool removeEntryAt(int parent, const std::string &name, const TreeRemoval &how = {});

// The same by path: the folder that holds the entry opened name by name with
// no link followed (where a test root's files lie when the path is inside
// it; a folder this process holds, "/proc/self/fd/N/..." or its pid's, taken
// as held). False, errno ENOENT, when nothing stands there.
bool removeTree(const std::string &path, const TreeRemoval &how = {});

// Removes the folder at `path` when it is empty, as rmdir does, through the
// folder holding it (opened as removeTree opens it): a link or anything else
// at the name stays. False, errno set, otherwise.
bool removeEmptyFolder(const std::string &path);

// The names in the folder held open as `folder` (but "." and ".."), listed
// from its start whatever was listed through it before; false when it
// cannot be listed.
bool namesInFolder(int folder, std::vector<std::string> &names);

// The folder at `path` opened as removeTree opens the one holding the entry
// (for emptying or listing it): -1 with errno set.
int openFolderOfTree(const std::string &path);

} // namespace kavri::platform
