#pragma once
// The one rule a folder of kavri is held to before it is used (the staging
// folder, the tool's fixed folders, the store's, the runtime folder): the
// way from "/" to it changeable by root alone (a folder on it writable by
// others only when sticky), the folder itself writable by its owner alone,
// each owned by root (or the user running). One of the tool's own folders at
// its fixed place found owned so but writable by others (sticky or not)
// loses write for group and others, with an INFO line, and what others left
// in it goes; any other folder that breaks the rule is refused, with the
// rule's text. The tool's own folders are no links.
#include "FileOpen.h"

#include <QString>

#include <string>
#include <sys/types.h>

namespace kavri::folders {

// The test root as the system names it, links resolved; empty when none.
std::string realPrefix();
// Where a host-named path lies: inside the test root when there is one.
std::string lyingAt(const std::string &hostNamed);
// The host's name of a path walked where the host's files lie; empty for a
// folder outside the test root (the machine's own).
std::string hostNameOfWalked(const std::string &walked);

// The tool's own folders at their fixed places, as the host names them (not
// the system's folders on the way to them, such as /opt).
bool isOwnFolder(const std::string &hostNamed);
// One of the tool's own folders found changeable by others while owned by
// root, held open as `folder` (walked as `walked`), loses write for group
// and others and its sticky bit, wherever it stands on a way, with the INFO
// line; then what other users left in it goes, never followed, with a line
// naming it: their entries, and a second name of a file (the tool makes
// none). False when it is no such folder or was not changed.
bool tightenOwnFolder(int folder, const std::string &walked, bool last);
// The refusal of a way open to others at `where` (where the host's file
// lies), with what to do about it.
QString openWayProblem(const std::string &where);

// A folder held to the rule: its descriptor, or -1 with what failed on the
// way and where (the path walked to it, where the host's file lies).
struct Held {
    int fd = -1;
    kavri::platform::Way way = kavri::platform::Way::Trusted;
    std::string where;
};

// Walks `lying` (an absolute path where the host's file lies, no "." or
// "..") from "/" under the rule, the tool's own folders tightened on the
// way. With `make`, a missing folder is made (mode 0755, the last one
// `mode`) in the folder walked before it. With `followOwnLinks`, a link on
// the way owned by root (or the user running), which only root can change
// as it stands in a folder that keeps the rule, is followed and its target
// walked the same way; any other link ends the walk (Way::Link), and so
// does a link at one of the tool's own folders, root's too.
Held holdFolder(const std::string &lying, bool make, bool followOwnLinks, mode_t mode = 0755);

// Holds the tool's fixed folder `hostNamed` to the rule (made, with the
// missing folders above it, when `make`; `mode` for itself). Empty when it
// keeps to it, `fd` (when given) then holding it open; else the refusal:
// "The tool's folder F is refused as ..." (changeable by others than root
// at ..., with what to do; a symbolic link; not a folder; missing).
QString holdToolFolder(const char *hostNamed, bool make = false, mode_t mode = 0755, int *fd = nullptr);

// One of the tool's own folders at `hostNamed` whose entry is another
// user's (of any kind) where others may make entries (a folder such as /tmp)
// is set aside without following it: a folder of the tool's own (`mode`) is
// made beside it under a name of the tool's choosing and exchanged with it
// in one step, so that the entry then bears that name, with a WARN line
// naming both, said on standard error too. False when nothing was set aside.
bool setAsideOthersFolder(const std::string &hostNamed, mode_t mode = 0755);

// The INFO lines of folders tightened while no global logger was there,
// logged once it has its file (on standard error when it has none).
void logPendingLines(bool logged);

} // namespace kavri::folders
