#pragma once
// Things a user may put where kelvra expects a file, made inside a test root,
// and the stand-ins' scenarios under which every file-taking command reaches
// its file: RAID controller /c0 over sim/raid, IT controller /c1 over
// sim/esxi.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "E2EHelpers.h"

namespace userfiles {

enum class Kind { Fifo, LinkToFile, DanglingLink, Directory, CharDevice, Missing, Empty, OverBound, Regular };

const char *kindName(Kind k);

// What a path was before a run, to compare with what it is after.
struct PathState {
    bool exists = false;
    mode_t type = 0;
    dev_t rdev = 0;
    std::string linkTarget;
    std::string content;              // regular files
    std::vector<std::string> entries; // folders
};

PathState stateOf(const std::string &path);
bool operator==(const PathState &a, const PathState &b);
std::string describe(const PathState &s);

// The names in a folder, sorted.
std::vector<std::string> listing(const std::string &dir);

// Makes `path` one of the kinds; `content` fills the link's target (and a
// regular file), `over` is the size of a file over the bound (sparse). The
// link's target lives in <root>/elsewhere. The device node (the null device's
// numbers) is made inside the root; tests run as root.
void make(const testsupport::TempRoot &root, const std::string &path, Kind kind, const std::string &content,
          uint64_t over = 0);

// Stages both stand-ins: the RAID library with `raid` and the IT driver
// instances with `it` (scenario JSON).
void stage(const testsupport::TempRoot &root, const std::string &raid, const std::string &it);

// A RAID controller with what every RAID file command needs: an enclosure
// with an unconfigured drive in slot 0, events, VPD, a debug queue, a
// snapshot dump, security keys and certificate slots. `members` (JSON
// members) take the place of the controller's own of the same names; `top`
// is added to the scenario's members (faults).
std::string raidScenario(const std::string &members = "", const std::string &top = "");
// An IT controller with VPD, diagnostic-buffer, platform-security and image
// pages, an enclosure with drives in slots 0 and 1, a trace buffer, a BIOS
// and a firmware image.
std::string itScenario();

} // namespace userfiles
