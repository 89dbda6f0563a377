/*
 * Builds the filesystem objects and the JSON scenarios that the user-file tests run against, and
 * captures what a path holds so that a test can compare it before and after a run. A test stages
 * both simulators first, with scenario text from the two builders, then may place an object at a
 * path. Snapshots are plain values with no link back to the filesystem, so each one must be taken
 * at the moment it is meant to describe. Failures to place an object throw, while a path that
 * cannot be examined is reported as absent.
 */
#include "UserFileRig.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "EsxiSimScenario.h"

namespace userfiles {

const char *kindName(Kind k) {
    switch (k) {
    case Kind::Fifo:
        return "FIFO";
    case Kind::LinkToFile:
        return "link to a file";
    case Kind::DanglingLink:
        return "dangling link";
    case Kind::Directory:
        return "directory";
    case Kind::CharDevice:
        return "character device";
    case Kind::Missing:
        return "missing file";
    case Kind::Empty:
        return "empty file";
    case Kind::OverBound:
        return "file over the bound";
    case Kind::Regular:
        return "regular file";
    }
    // Reached only by a value outside the enumerators, since the switch covers each of them.
    return "?";
}

// A folder that cannot be opened gives an empty list, the same result as an empty folder.
std::vector<std::string> listing(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir promises no order. Sorting lets two listings of an unchanged folder compare equal
    // element by element.
    std::sort(names.begin(), names.end());
    return names;
}

// Examines the path itself without following a link, so a link and the file it points to give
// different states. Fields that do not apply to the type keep their defaults. A FIFO or device is
// never opened here, so taking its state cannot block on it.
PathState stateOf(const std::string &path) {
    PathState s;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return s;
    s.exists = true;
    // Only the file type bits are kept, so a change of permissions alone does not make two states
    // differ.
    s.type = st.st_mode & S_IFMT;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        s.rdev = st.st_rdev;
    if (S_ISLNK(st.st_mode)) {
        char buf[4096];
        ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        // readlink writes no terminating null, so the length must come from its result; a failure
        // gives an empty target.
        s.linkTarget.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
        s.content = testsupport::slurp(path);
    } else if (S_ISREG(st.st_mode)) {
        // From 1 MiB up, the size stands in for the bytes: a file of 1048576 bytes becomes
        // "<1048576 bytes>". Two such files of equal size therefore compare equal whatever they
        // contain.
        s.content = "<" + std::to_string(st.st_size) + " bytes>";
    } else if (S_ISDIR(st.st_mode)) {
        s.entries = listing(path);
    }
    return s;
}

bool operator==(const PathState &a, const PathState &b) {
    return a.exists == b.exists && a.type == b.type && a.rdev == b.rdev && a.linkTarget == b.linkTarget &&
           a.content == b.content && a.entries == b.entries;
}

std::string describe(const PathState &s) {
    if (!s.exists)
        return "nothing";
    // The type is the numeric S_IFMT value in decimal; a regular file on Linux shows as 32768.
    std::string d = "type " + std::to_string(s.type);
    if (!s.linkTarget.empty())
        d += " -> " + s.linkTarget;
    if (S_ISREG(s.type))
        d += ", " + std::to_string(s.content.size()) + " bytes";
    return d;
}

// Nothing already at the path is removed: mkfifo, symlink, mkdir and mknod fail if the name is
// taken, and that ends in the exception below. The parent folder of the path must exist for them
// too.
void make(const testsupport::TempRoot &root, const std::string &path, Kind kind, const std::string &content,
          uint64_t over) {
    const std::string target = root.at("/elsewhere/target");
    // Written for each kind, not just for links, so the target is in place before a link to it is
    // made.
    root.writeFile("/elsewhere/target", content);
    int rc = 0;
    switch (kind) {
    case Kind::Fifo:
        rc = ::mkfifo(path.c_str(), 0600);
        break;
    case Kind::LinkToFile:
        rc = ::symlink(target.c_str(), path.c_str());
        break;
    case Kind::DanglingLink:
        rc = ::symlink(root.at("/elsewhere/absent").c_str(), path.c_str());
        break;
    case Kind::Directory:
        rc = ::mkdir(path.c_str(), 0755);
        break;
    case Kind::CharDevice:
        rc = ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3));
        break;
    case Kind::Missing:
        break;
    case Kind::Empty:
        // If open fails, close gets -1 and fails as well, so one result covers both calls.
        rc = ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        break;
    case Kind::OverBound: {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // ftruncate extends the new file without writing data, so a large bound costs little disk
        // space. The descriptor is closed below even when this fails.
        rc = fd < 0 || ::ftruncate(fd, static_cast<off_t>(over)) != 0 ? -1 : 0;
        if (fd >= 0)
            ::close(fd);
        break;
    }
    case Kind::Regular:
        // writeFile takes a path relative to the root, so the root's prefix is cut off; the given
        // path must start with it.
        root.writeFile(path.substr(root.path().size()), content);
        break;
    }
    if (rc != 0)
        throw std::runtime_error(std::string("cannot make a ") + kindName(kind) + " at " + path);
}

void stage(const testsupport::TempRoot &root, const std::string &raid, const std::string &it) {
    fe::stageRaidLibrary(root, raid);
    root.mkdirs("/etc/vmware");
    root.mkdirs("/work");
    // No enclosure monitor: nothing runs beside the command.
    root.writeFile("/var/log/parvelconfit.ini", "ENCLOSUREPOLLING=0\n");
    root.writeFile("/esxisim/scenario.json", it);
}

// Both arguments are JSON fragments without a leading or trailing comma, because the separators
// are added here only for a non-empty fragment. With "events": {...} as members the controller
// starts "id": 4096, "events": {...}, "pci"; with none it goes straight from "id" to "pci". The
// top fragment goes after the closed controllers array, beside it and not inside the controller.
std::string raidScenario(const std::string &members, const std::string &top) {
    // Information bits: drive security with the volatile key, platform
    // security, the debug queue and snapshot dumps. The first of two members
    // of one name counts: `members` come first.
    return R"({"controllers": [{"id": 4096, )" + (members.empty() ? "" : members + ", ") +
           R"("pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59},
  "time": {"year": 2026, "month": 12, "day": 27, "hour": 8, "min": 1, "sec": 2},
  "info": {"productName": "SimRAID 4100", "patch": [[1504, 4, 72351744], [1516, 4, 534528], [1956, 4, 128],
           [2024, 4, 256], [2120, 4, 1409310976]]},
  "properties": {"seqNum": 3, "patch": [[36, 2, 16]]},
  "security": true,
  "enclosures": [{"deviceId": 252, "slotCount": 12}],
  "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000, "seqNum": 3,
              "allowedOps": 4294901759}],
  "events": {"oldest": 1, "shutdown": 1, "boot": 1, "clear": 1, "records": [
    {"seq": 1, "time": 0, "code": 1, "class": 0, "locale": 32, "argType": 0, "description": "Firmware initialization started"},
    {"seq": 2, "time": 86400, "code": 5, "class": 0, "locale": 32, "argType": 0, "description": "A second event"}]},
  "vpd": {"region0": ")" +
           std::string(512, '1') + R"("},
  "debugQueue": {"metaStrColumn": 3, "metaStrRowSize": 4, "actualSize": 10, "writeOffset": 77, "data": "0102030405"},
  "snapdump": {"offloadNum": 2, "delayOcr": 30, "flags": 0,
               "dumps": [{"id": 1, "time": [2024, 3, 14, 9, 5, 7], "trigger": 1, "format": 0, "size": 7000}]},
  "spdm": {"slotGroups": 2, "slots": 4, "algorithms": [[16, 3], [513, 193]],
           "certificates": [{"group": 0, "slot": 1, "flags": 5, "chain": "30820102aabbcc"}], "csr": "3082010a0102"}}])" +
           (top.empty() ? "" : ", " + top) + "}";
}

// Assembles the text from the inside out: pages first, then one IOC holding them with its drives,
// buffers and images, then the list of instances with that IOC as its only entry.
std::string itScenario() {
    // VPD page 9.1; the platform-security pages of slot group 0 (slot 1
    // holds a chain); IOC capabilities: trace and snapshot buffers, platform
    // security.
    const std::string security =
        R"({"ext": 31, "number": 0, "address": 268435457, "length": 4264,
           "set": [[8, 1, 0], [9, 1, 1], [10, 2, 7], [12, 1, 5], [168, 4, "0x01028230"], [172, 3, "0xccbbaa"]],
           "nvram": {"set": [[8, 1, 0], [9, 1, 1], [10, 2, 7], [12, 1, 5], [168, 4, "0x01028230"], [172, 3, "0xccbbaa"]]}})";
    const std::string pages =
        testsupport::simItPages(
            R"({"type": 9, "number": 1, "length": 260},
      {"ext": 26, "number": 50, "length": 176, "set": [[8, 1, 1], [9, 1, 4], [12, 1, 1], [16, 4, 16], [20, 4, 3]]},
      )" + security);
    return testsupport::simInstances({testsupport::simIoc(
        0, R"("csrLength": 12, "facts": {"capabilities": 4194328}, )" + pages + testsupport::simItDrives() +
               R"(, "diag": {"buffers": [{"type": 0, "size": 131072, "recorded": "5452414345"}]},
  "images": [{"type": 2, "size": 4096}, {"type": 0, "size": 8192}])")});
}

} // namespace userfiles
