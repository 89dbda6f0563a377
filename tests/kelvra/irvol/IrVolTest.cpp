// Volume deletion, configuration clearing, consistency checks and foreign
// configurations of an IR controller, run through kelvra and the IR library
// against the simulated firmware.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <unistd.h>

#include "IrRoot.h"
#include "KelvraWithSims.h"
#include "RunProgram.h"
#include "ScopedEnv.h"

namespace irlib {
namespace {

using testsupport::occurrences;

// The value of "key = value" in the text output, or "<none>".
std::string field(const std::string &out, const std::string &key) {
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, key.size() + 3, key + " = ") == 0) {
            std::string v = l.substr(key.size() + 3);
            for (size_t p; (p = v.find("&apos;")) != std::string::npos;)
                v.replace(p, 6, "'");
            return v;
        }
    return "<none>";
}

// A host disk for the volume at `handle` (its WWID ends in the handle).
std::string volumeDisk(unsigned handle, int target) {
    char wwid[17];
    std::snprintf(wwid, sizeof wwid, "600a0b%010x", handle);
    std::string le;
    for (int i = 7; i >= 0; --i)
        le += std::string(wwid + 2 * i, 2);
    return "{\"uid\": \"naa." + std::string(wwid) + "\", \"vpd83\": \"0083001401030010" + "6000000000000000" + le +
           "\", \"channel\": 2, \"target\": " + std::to_string(target) + ", \"lun\": 0}";
}

class IrVol : public IrRoot {
protected:
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    // One IR controller with the members given; `hostDisks` lists the host's
    // disks of its adapter, `page` is one more configuration page.
    void start(const std::string &extra, const std::string &hostDisks = "", const std::string &page = "") {
        // A fresh controller: the simulator's kept state and journal go.
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/journal.log").c_str());
        std::string pages = standardPages();
        if (!page.empty())
            pages.insert(pages.rfind(']'), ", " + page);
        scenario(instances({irIoc(0, R"("ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0}, )" + pages +
                                         (extra.empty() ? "" : ", " + extra))}));
        root.writeFile("/esxisim/hostdisks.json",
                       R"({"adapters": [{"bus": 5, "device": 0, "function": 0, "name": "vmhba3", "disks": [)" +
                           hostDisks + "]}]}");
    }
    testsupport::RunResult kelvra(const std::vector<std::string> &args) {
        testsupport::RunResult r = testsupport::runKelvraInRoot(root, args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        return r;
    }
};

// Two active volumes (targets 1 and 2, handles 0x3ff and 0x3fe) mapped to host disks.
const char *const kTwoVolumes = R"("volumes": [{"type": 0, "disks": [9, 10]}, {"type": 2, "disks": [11, 12]}])";
// The members of the two volumes as SAS devices.
const char *const kMemberDevices = R"("devices": [{"handle": 9, "sas": "0x5000000000001009", "slot": 0},
  {"handle": 10, "sas": "0x5000000000001010", "slot": 1}, {"handle": 11, "sas": "0x5000000000001011", "slot": 2},
  {"handle": 12, "sas": "0x5000000000001012", "slot": 3}])";
// The members of the two volumes and further devices.
std::string withMembers(const std::string &more) {
    std::string devices = kMemberDevices;
    return devices.insert(devices.rfind(']'), ", " + more);
}
std::string twoHostDisks() { return volumeDisk(0x3ff, 7) + ", " + volumeDisk(0x3fe, 8); }

// An active volume and two foreign ones (handles 0x3fe and 0x3fd).
const char *const kForeign =
    R"("volumes": [{"type": 0, "disks": [9, 10]}, {"type": 2, "disks": [11, 12], "inactive": true, "name": "OLD1"},
                   {"type": 2, "disks": [13, 14], "inactive": true, "name": "OLD2"}])";

// The same over devices of the controller: its drive list, which the
// foreign import and clear rest on, is whole.
std::string foreignOverDevices() {
    return std::string(kForeign) + ", " + withMembers(R"({"handle": 13, "sas": "0x5000000000001013", "slot": 4},
                       {"handle": 14, "sas": "0x5000000000001014", "slot": 5})");
}

// Each spelling of the keyword clears every foreign configuration and
// nothing else.
class IrForeignDelete : public IrVol, public ::testing::WithParamInterface<const char *> {};

TEST_P(IrForeignDelete, ClearsEveryForeignConfiguration) {
    start(foreignOverDevices());
    testsupport::RunResult r = kelvra({"/c0/fall", GetParam()});
    EXPECT_EQ(field(r.out, "Status"), "Success") << r.out;
    EXPECT_EQ(field(r.out, "Description"), "Operation on foreign configuration Succeeded");
    EXPECT_EQ(count({"raid=0x03", "vol=0x3fe", "ioc=0x0000"}), 1u);
    EXPECT_EQ(count({"raid=0x03", "vol=0x3fd", "ioc=0x0000"}), 1u);
    EXPECT_EQ(count({"raid=0x03", "vol=0x3ff"}), 0u); // the controller's own volume stays
    r = kelvra({"/c0/fall", "show"});
    EXPECT_EQ(field(r.out, "Status"), "Success");
    EXPECT_EQ(field(r.out, "Description"), "Couldn't find any foreign Configuration");
}

INSTANTIATE_TEST_SUITE_P(Spellings, IrForeignDelete, ::testing::Values("delete", "del"));

TEST_F(IrVol, ForeignDeleteStopsAtTheFirstRefusal) {
    start(foreignOverDevices() +
          R"(, "faults": [{"function": 21, "action": 3, "after": 1, "times": 1, "iocStatus": 8}])");
    testsupport::RunResult r = kelvra({"/c0/fall", "delete"});
    EXPECT_EQ(field(r.out, "Status"), "Failure") << r.out;
    EXPECT_EQ(field(r.out, "Description"), "Invalid state.");
    // The scan lists 0x3fd first: it stays cleared, 0x3fe was refused.
    EXPECT_EQ(count({"raid=0x03", "vol=0x3fd", "ioc=0x0000"}), 1u);
    EXPECT_EQ(count({"raid=0x03", "vol=0x3fe", "ioc=0x0008"}), 1u);
}

TEST_F(IrVol, ForeignShowPreviewAndImport) {
    // The members of every volume are devices of the controller: its drive
    // list, which the views of the drives rest on, is whole.
    const std::string foreign = foreignOverDevices();
    struct Case {
        std::vector<std::string> args;
        bool driveList;
        size_t imports;
    } cases[] = {
        {{"/c0/fall", "show", "all"}, true, 0},
        {{"/c0/fall", "show"}, false, 0},
        {{"/c0/fall", "import", "preview"}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        start(foreign);
        testsupport::RunResult r = kelvra(c.args);
        EXPECT_EQ(field(r.out, "Status"), "Success") << r.out;
        EXPECT_NE(r.out.find("Foreign VD List :"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Foreign Drive List :") != std::string::npos, c.driveList) << r.out;
        EXPECT_EQ(occurrences(r.out, "VD=Virtual Drive|OfLn=OffLine"), 1u);
        EXPECT_EQ(count({"raid=0x11"}), c.imports);
        EXPECT_EQ(count({"raid=0x03"}), 0u);
    }
    start(foreign);
    testsupport::RunResult r = kelvra({"/c0/fall", "show"});
    EXPECT_NE(r.out.find("RAID1 Optl"), std::string::npos) << r.out;
    // The first foreign configuration of the scan (handle 0x3fd).
    EXPECT_NE(r.out.find("3  RAID1 Optl  RW     No      NRWTD OLD2"), std::string::npos) << r.out;
    r = kelvra({"/c0/fall", "import"});
    EXPECT_EQ(field(r.out, "Status"), "Success") << r.out;
    EXPECT_EQ(count({"raid=0x11", "vol=0x3fd", "ioc=0x0000"}), 1u);
    EXPECT_EQ(count({"raid=0x11", "vol=0x3fe", "ioc=0x0000"}), 1u);
}

// A foreign drive whose own information cannot be read (its SAS device page
// 0 by handle failing on every ask) keeps its place in the foreign drive
// list with an empty row: the foreign configuration, read whole, answers
// Success, with the other drive's row as over a healthy drive.
TEST_F(IrVol, ForeignDriveThatCannotBeReadLeavesItsRowEmpty) {
    start(foreignOverDevices());
    const testsupport::RunResult clean = kelvra({"/c0/fall", "show", "all", "J"});
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    start(foreignOverDevices() + R"(, "faults": [{"function": 4, "pageType": 18, "address": 536870925,
        "iocStatus": 4}])");
    const testsupport::RunResult r = kelvra({"/c0/fall", "show", "all", "J"});
    const std::string out = testsupport::compactJson(r.out), cleanOut = testsupport::compactJson(clean.out);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(out.find(R"("Status":"Success")"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("ForeignDriveList":[{},{"EID:Slt")"), std::string::npos) << out;
    // The second drive's row and the volume's, as in the clean run.
    const size_t second = cleanOut.find(R"("DID":5,)");
    ASSERT_NE(second, std::string::npos) << cleanOut;
    const size_t from = cleanOut.rfind('{', second);
    EXPECT_NE(out.find(cleanOut.substr(from, cleanOut.find('}', second) - from)), std::string::npos) << out;
    const size_t vds = cleanOut.find(R"("ForeignVDList")");
    ASSERT_NE(vds, std::string::npos) << cleanOut;
    EXPECT_NE(out.find(cleanOut.substr(vds, cleanOut.find(']', vds) - vds)), std::string::npos) << out;
}

TEST_F(IrVol, NoForeignConfigurationIsASuccess) {
    start(kTwoVolumes, twoHostDisks());
    for (const char *word : {"show", "delete", "import"}) {
        testsupport::RunResult r = kelvra({"/c0/fall", word});
        EXPECT_EQ(field(r.out, "Status"), "Success") << r.out;
        EXPECT_EQ(field(r.out, "Description"), "Couldn't find any foreign Configuration");
    }
    EXPECT_EQ(count({"fn=0x15", "raid=0x03"}), 0u);
    EXPECT_EQ(count({"fn=0x15", "raid=0x11"}), 0u);
}

TEST_F(IrVol, VolumeDeletion) {
    struct Case {
        std::vector<std::string> args;
        const char *status;
        const char *description;
        const char *row; // a detailed-status line fragment, or empty
        size_t deletions;
    } cases[] = {
        {{"/c0/v1", "del", "force"}, "Success", "VD Delete successful", "", 1},
        {{"/c0/vall", "del", "force"}, "Success", "VD Delete successful", "", 2},
        {{"/c0/v5", "del", "force"}, "No VD found!", "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        start(std::string(kTwoVolumes) + ", " + kMemberDevices, twoHostDisks());
        testsupport::RunResult r = kelvra(c.args);
        if (std::string(c.status) == "No VD found!") {
            EXPECT_NE(r.out.find("VD not found"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(field(r.out, "Status"), c.status) << r.out;
            EXPECT_EQ(field(r.out, "Description"), c.description) << r.out;
        }
        EXPECT_EQ(count({"fn=0x15", "raid=0x03", "ioc=0x0000"}), c.deletions);
    }
}

// A host disk image with one MBR partition entry; `boot` marks it active.
std::string mbrImage(bool boot, bool partition) {
    std::string img(1024, '\0');
    if (partition) {
        img[446] = boot ? '\x80' : '\0';
        img[450] = 0x07;
        img[458] = 0x10; // 16 sectors
    }
    img[510] = 0x55;
    img[511] = static_cast<char>(0xAA);
    return img;
}

// Without force the volumes' host disks are read for partitions: an active
// partition keeps the volume, a disk that cannot be read stops the command.
TEST_F(IrVol, DeletionWithoutForceReadsTheHostDisks) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int image; // 0 none, 1 empty, 2 a partition, 3 an active partition (on volume 1's disk)
        const char *status;
        const char *description;
        const char *row;
        size_t deletions;
    } cases[] = {
        {"no disk image", {"/c0/v1", "del"}, 0, "Failure", "getting partition infor failed", "", 0},
        {"empty disk", {"/c0/v1", "del"}, 1, "Success", "VD Delete successful", "", 1},
        {"data partition", {"/c0/v1", "del"}, 2, "Success", "VD Delete successful", "", 1},
        {"active partition",
         {"/c0/v1", "del"},
         3,
         "Failure",
         "None",
         "/c0/v1 Failure   255 VD has OS/FS, use &apos;force&apos; option",
         0},
        {"configuration, empty disks",
         {"/c0", "delete", "config"},
         1,
         "Success",
         "Configuration cleared successfully",
         "",
         2},
        {"configuration, an active partition",
         {"/c0", "delete", "config"},
         3,
         "Failure",
         "Some of the VD's has OS/FS, use 'force' option",
         "",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(std::string(kTwoVolumes) + ", " + kMemberDevices, twoHostDisks());
        std::remove(root.at("/dev/disks/naa.600a0b00000003ff").c_str());
        std::remove(root.at("/dev/disks/naa.600a0b00000003fe").c_str());
        if (c.image) {
            root.writeFile("/dev/disks/naa.600a0b00000003ff", mbrImage(c.image == 3, c.image >= 2));
            root.writeFile("/dev/disks/naa.600a0b00000003fe", mbrImage(false, false));
        }
        testsupport::RunResult r = kelvra(c.args);
        EXPECT_EQ(field(r.out, "Status"), c.status) << r.out;
        EXPECT_EQ(field(r.out, "Description"), c.description) << r.out;
        if (*c.row) {
            EXPECT_NE(r.out.find(c.row), std::string::npos) << r.out;
        }
        EXPECT_EQ(count({"fn=0x15", "raid=0x03", "ioc=0x0000"}), c.deletions);
    }
}

// A volume made through kelvra: the host's rescan after the creation finds
// its disk, blank, so a delete without force reads it and deletes the volume,
// and the delete's rescan drops the disk; an active partition written on that
// disk keeps the volume unless force is given.
TEST_F(IrVol, MadeVolumeIsFoundByTheHostAndDeleted) {
    struct Case {
        const char *what;
        bool activePartition;
        std::vector<std::string> del;
        const char *status;
        size_t deletions;
    } cases[] = {
        {"blank disk", false, {"/c0/v1", "del"}, "Success", 1},
        {"active partition", true, {"/c0/v1", "del"}, "Failure", 0},
        {"active partition, force", true, {"/c0/v1", "del", "force"}, "Success", 1},
    };
    const std::string node = "/dev/disks/naa.600a0b00000003ff";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(root.at(node).c_str());
        // Manufacturing page 10 lets the controller make volumes.
        start(kMemberDevices, "", R"({"type": 9, "number": 10, "length": 104, "set": [[4, 1, 1], [12, 4, "0x100"]]})");
        testsupport::RunResult r = kelvra({"/c0", "add", "vd", "r1", "drives=0-1"});
        ASSERT_EQ(field(r.out, "Description"), "Add VD Operation Success") << r.out;
        EXPECT_NE(testsupport::slurp(root.at("/esxisim/hostdisks.json")).find("naa.600a0b00000003ff"),
                  std::string::npos);
        const std::string blank = testsupport::slurp(root.at(node));
        ASSERT_GE(blank.size(), 1024u);
        EXPECT_EQ(blank.find_first_not_of('\0'), std::string::npos);
        if (c.activePartition)
            root.writeFile(node, mbrImage(true, true));
        r = kelvra(c.del);
        EXPECT_EQ(field(r.out, "Status"), c.status) << r.out;
        EXPECT_EQ(count({"fn=0x15", "raid=0x03", "ioc=0x0000"}), c.deletions);
        const bool gone = c.deletions == 1;
        EXPECT_EQ(testsupport::slurp(root.at("/esxisim/hostdisks.json")).find("naa.600a0b00000003ff") ==
                      std::string::npos,
                  gone);
        EXPECT_EQ(access(root.at(node).c_str(), F_OK) != 0, gone);
    }
}

TEST_F(IrVol, UnmappedVolumeHasNoBootInformation) {
    start(kTwoVolumes, volumeDisk(0x3ff, 7));
    testsupport::RunResult r = kelvra({"/c0/v1", "del", "force"});
    EXPECT_EQ(field(r.out, "Status"), "Failure") << r.out;
    EXPECT_NE(r.out.find("/c0/v1 Failure   255 Failed to get VD boot information"), std::string::npos) << r.out;
    EXPECT_EQ(count({"raid=0x03"}), 0u);
}

TEST_F(IrVol, ConfigurationDeletion) {
    start("");
    testsupport::RunResult r = kelvra({"/c0", "delete", "config"});
    EXPECT_EQ(field(r.out, "Status"), "Success") << r.out;
    EXPECT_EQ(field(r.out, "Description"), "No VD is Configured");
    EXPECT_EQ(count({"fn=0x15"}), 0u);

    start(kTwoVolumes, twoHostDisks());
    r = kelvra({"/c0", "delete", "config", "force"});
    EXPECT_EQ(field(r.out, "Status"), "Success") << r.out;
    EXPECT_EQ(field(r.out, "Description"), "Configuration cleared successfully");
    EXPECT_EQ(count({"raid=0x03", "ioc=0x0000"}), 2u);
}

// A volume named on a controller without volumes is not found: the command
// fails and sends nothing; every volume of none is none.
TEST_F(IrVol, NamedVolumeOfAControllerWithoutVolumes) {
    struct Form {
        std::vector<std::string> args;
        const char *status;
        const char *description;
    };
    const Form forms[] = {
        {{"/c0/v1", "del"}, "Failure", "None"},
        {{"/c0/v1", "del", "force"}, "Failure", "None"},
        {{"/c0/v1", "set", "bootdrive=on"}, "Failure", "None"},
        {{"/c0/v1", "start", "cc"}, "Failure", "None"},
        {{"/c0/v1", "show"}, "Failure", "No VD found!"},
        {{"/c0/vall", "del", "force"}, "Success", "No VD is configured!"},
        {{"/c0/vall", "set", "bootdrive=on"}, "Success", "No VD is configured!"},
    };
    start("");
    for (const Form &f : forms) {
        testsupport::RunResult r = kelvra(f.args);
        EXPECT_EQ(field(r.out, "Status"), f.status) << f.args[0] << " " << f.args[1] << "\n" << r.out;
        EXPECT_EQ(field(r.out, "Description"), f.description) << f.args[0] << " " << f.args[1] << "\n" << r.out;
        if (std::string(f.status) == "Failure") {
            EXPECT_NE(r.out.find("/c0/v1 Failure   255 VD not found"), std::string::npos) << r.out;
        }
    }
    EXPECT_EQ(count({"fn=0x15"}), 0u);
    EXPECT_EQ(count({"action=4", "page=0x02.2"}), 0u);
}

TEST_F(IrVol, ConsistencyCheckStartAndStop) {
    start(kTwoVolumes, twoHostDisks());
    testsupport::RunResult r = kelvra({"/c0/vall", "start", "cc"});
    EXPECT_EQ(field(r.out, "Status"), "Success") << r.out;
    EXPECT_EQ(field(r.out, "Description"), "Start CC Operation Success");
    EXPECT_EQ(count({"raid=0x21", "vol=0x3ff"}), 1u);
    EXPECT_EQ(count({"raid=0x21", "vol=0x3fe"}), 1u);
    // No check runs on a volume of the simulated firmware: the stop is refused.
    r = kelvra({"/c0/v1", "stop", "cc"});
    EXPECT_EQ(field(r.out, "Status"), "Failure") << r.out;
    EXPECT_NE(r.out.find("/c0/v1 Failure 16392 Stop CC failed"), std::string::npos) << r.out;
    EXPECT_EQ(count({"raid=0x22", "vol=0x3ff"}), 1u);
    r = kelvra({"/c0/v7", "start", "cc"});
    EXPECT_NE(r.out.find("VD not found"), std::string::npos) << r.out;
}

TEST_F(IrVol, RefusedConsistencyCheckGivesItsRow) {
    start(std::string(kTwoVolumes) +
              R"(, "faults": [{"function": 21, "action": 33, "after": 0, "times": 1, "iocStatus": 8}])",
          twoHostDisks());
    testsupport::RunResult r = kelvra({"/c0/vall", "start", "cc"});
    EXPECT_EQ(field(r.out, "Status"), "Failure") << r.out;
    EXPECT_NE(r.out.find("Start CC failed"), std::string::npos) << r.out;
    EXPECT_EQ(count({"raid=0x21"}), 2u); // the other volume is still checked
}

} // namespace
} // namespace irlib

namespace irlib {
namespace {

// The boot volume is the requested boot device of BIOS page 2: "on" names the
// volume's WWID (form 5), "off" clears it when it names this volume.
std::string journalData(const std::vector<std::string> &lines, const std::string &page) {
    for (const std::string &l : lines)
        if (l.find("action=4") != std::string::npos && l.find("page=" + page) != std::string::npos) {
            const size_t at = l.find("data=");
            return at == std::string::npos ? "" : l.substr(at + 5, l.find('\t', at) - at - 5);
        }
    return "";
}

TEST_F(IrVol, BootVolumeIsWrittenToBiosPage2) {
    // Volume target 1 has handle 0x3ff and WWID 600a0b00000003ff (stored little-endian).
    struct Case {
        const char *value;
        const char *preset; // members of BIOS page 2
        const char *form;   // bytes 28 to 39 written, or null when nothing is written
    } cases[] = {
        {"bootdrive=on", "[[8, 4, 7]]", "05000000ff030000000b0a60"},
        {"bootdrive=off", "[[28, 1, 5], [32, 8, \"0x600a0b00000003ff\"]]", "000000000000000000000000"},
        // Another device is the boot device: nothing to remove.
        {"bootdrive=off", "[[28, 1, 5], [32, 8, \"0x600a0b00000003fe\"]]", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + c.preset);
        start(kTwoVolumes, twoHostDisks(),
              std::string(R"({"type": 2, "number": 2, "length": 112, "set": )") + c.preset + "}");
        testsupport::RunResult r = kelvra({"/c0/v1", "set", c.value});
        EXPECT_EQ(field(r.out, "Status"), "Success") << r.out;
        EXPECT_EQ(field(r.out, "Description"), "Please reboot the system for the changes to take effect.");
        const std::string data = journalData(journal(), "0x02.2");
        if (!c.form) {
            EXPECT_EQ(count({"action=4", "page=0x02.2"}), 0u);
            continue;
        }
        ASSERT_EQ(data.size(), 224u) << data;
        EXPECT_EQ(data.substr(56, 24), c.form);
        EXPECT_EQ(data.substr(16, 8), c.value == std::string("bootdrive=on") ? "07000000" : "00000000");
    }
}

// Without BIOS page 2 the read fails and the command says so with its status.
TEST_F(IrVol, BootVolumeReportsAFailedPageRead) {
    start(kTwoVolumes, twoHostDisks());
    testsupport::RunResult r = kelvra({"/c0/v1", "set", "bootdrive=on"});
    EXPECT_EQ(field(r.out, "Status"), "Failure") << r.out;
    EXPECT_NE(r.out.find("/c0/v1 Failure 33041 Set Boot VD failed"), std::string::npos) << r.out;
    EXPECT_EQ(count({"action=4", "page=0x02.2"}), 0u);
}

TEST_F(IrVol, BootVolumeIsOneVolume) {
    start(kTwoVolumes, twoHostDisks());
    testsupport::RunResult r = kelvra({"/c0/vall", "set", "bootdrive=on"});
    EXPECT_EQ(field(r.out, "Status"), "Failure") << r.out;
    EXPECT_EQ(field(r.out, "Description"), "Only one VD can be set/unset as Boot Drive.");
}

} // namespace
} // namespace irlib

namespace irlib {
namespace {

// A global hot spare made and removed through the drive selection, which
// reads the controller's enclosures.
TEST_F(IrVol, HotSpareMadeAndRemoved) {
    start(std::string(kTwoVolumes) + ", " + withMembers(R"({"handle": 13, "sas": "0x5000000000001013", "slot": 4})"),
          twoHostDisks());
    testsupport::RunResult r = kelvra({"/c0/s4", "add", "hotsparedrive"});
    EXPECT_EQ(field(r.out, "Status"), "Success") << r.out;
    EXPECT_EQ(field(r.out, "Description"), "Add hotspare Operation Success");
    EXPECT_EQ(count({"raid=0x1d", "ioc=0x0000"}), 1u);
    EXPECT_EQ(count({"raid=0x1e"}), 0u);
    r = kelvra({"/c0/s4", "delete", "hotsparedrive"});
    EXPECT_EQ(field(r.out, "Status"), "Success") << r.out;
    EXPECT_EQ(field(r.out, "Description"), "Delete hotspare Operation Success");
    EXPECT_EQ(count({"raid=0x1e", "ioc=0x0000"}), 1u);
    EXPECT_EQ(count({"raid=0x1d"}), 1u);
}

// Two drives made hot spares where the second request is refused: both get
// rows, the first stays a spare, and the command fails with the second's status.
TEST_F(IrVol, HotSpareRefusedForTheSecondDrive) {
    start(std::string(kTwoVolumes) + ", " + withMembers(R"({"handle": 13, "sas": "0x5000000000001013", "slot": 4},
                             {"handle": 14, "sas": "0x5000000000001014", "slot": 5})") +
              R"(, "faults": [{"function": 21, "action": 29, "after": 1, "times": 1, "iocStatus": 8}])",
          twoHostDisks());
    testsupport::RunResult r = kelvra({"/c0/s4,5", "add", "hotsparedrive"});
    EXPECT_EQ(field(r.out, "Status"), "Failure") << r.out;
    EXPECT_EQ(count({"raid=0x1d", "ioc=0x0000"}), 1u);
    EXPECT_EQ(count({"raid=0x1d", "ioc=0x0008"}), 1u);
    EXPECT_EQ(field(r.out, "Description"), "None") << r.out;
    EXPECT_NE(r.out.find("/c0/s4 Success     0 -                   \n"
                         "/c0/s5 Failure 16392 Add hotspare failed \n"),
              std::string::npos)
        << r.out;
}

// A volume member or a spare asked to become a spare: the request goes to
// the controller, which refuses it (invalid state); the drive's row carries
// the library's status, and the configuration is as before.
TEST_F(IrVol, HotSpareOfAMemberOrSpareRefusedByTheController) {
    for (const char *slot : {"/c0/s0", "/c0/s4"}) {
        SCOPED_TRACE(slot);
        start(std::string(kTwoVolumes) + R"(, "hotSpares": [13], )" +
                  withMembers(R"({"handle": 13, "sas": "0x5000000000001013", "slot": 4})"),
              twoHostDisks());
        const std::string before = kelvra({"/c0/sall", "show"}).out;
        testsupport::RunResult r = kelvra({slot, "add", "hotsparedrive"});
        EXPECT_EQ(field(r.out, "Status"), "Failure") << r.out;
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(field(r.out, "Description"), "None") << r.out;
        EXPECT_NE(r.out.find(std::string(slot) + " Failure 16392 Add hotspare failed \n"), std::string::npos) << r.out;
        EXPECT_EQ(count({"raid=0x1d", "ioc=0x0008"}), 1u);
        EXPECT_EQ(count({"raid=0x1d"}), 1u);
        EXPECT_EQ(kelvra({"/c0/sall", "show"}).out, before);
    }
}

// Certificate slots are not served on IR controllers: refused before any
// page is read.
TEST_F(IrVol, CertificateSlotsAreRefused) {
    start("");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"/c0", "show", "security", "spdm", "slotgroup=0", "slot=0"},
          std::vector<std::string>{"/c0", "set", "security", "spdm", "slotgroup=0", "slot=0", "invalidate", "force"}}) {
        testsupport::RunResult r = kelvra(args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(field(r.out, "Status"), "Failure") << r.out;
        EXPECT_EQ(field(r.out, "Description"), "Un-supported Command") << r.out;
    }
    EXPECT_EQ(count({"page=0x1a.50"}), 0u);
}

} // namespace
} // namespace irlib
