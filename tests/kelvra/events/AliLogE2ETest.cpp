// "/cx show aliLog" of the real program against the simulated firmware, with
// a planted host-hardware utility, kernel version text and driver version.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "E2EHelpers.h"

namespace {

using testsupport::TempRoot;

// Builds the JSON of one controller with three drives in a RAID 5. The pieces join differently:
// `infoPatch` goes inside an existing list, `extra` gets its leading comma here, but `moreDrives`
// must bring its own because it is pasted right behind the last drive.
std::string scenario(const std::string &infoPatch, const std::string &extra, const std::string &moreDrives = "") {
    // Later tests find places in this text by searching for keys and exact fragments, so a change
    // of spacing or key order here can break their insertions. A patch entry gives a byte offset,
    // a width in bytes and a value.
    return R"({"controllers": [{"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
      "info": {"productName": "Tom's RAID & Co", "patch": [)" +
           infoPatch + R"(]},
      "battery": {"present": true, "type": 1, "voltage": 4000, "current": -12, "temperature": 30, "fwStatus": 34},
      "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000,
                  "defects": {"primary": 3, "grown": 1}},
                 {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
                 {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000})" +
           moreDrives + R"(],
      "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11, 12]}],
      "vds": [{"targetId": 0, "name": "data", "raid": 5, "drivesPerSpan": 3,
               "spans": [{"start": 0, "blocks": 2000000, "array": 0}]}],
      "events": {"oldest": 10, "shutdown": 11, "boot": 12, "clear": 10, "records": [
        {"seq": 10, "time": 0, "code": 1, "class": 0, "locale": 32, "argType": 0, "description": "Firmware initialization started"},
        {"seq": 11, "time": 4278190380, "code": 2, "class": 5, "locale": 32, "argType": 0, "description": "Odd <class>"},
        {"seq": 12, "time": 5097600, "code": 96, "class": 3, "locale": 2, "argType": 1, "description": "Unexpected sense: Sense: 70 00 rest",
         "patch": [[37, 1, 2], [56, 2, 112]]}]},
      "tty": {"text": "boot ok"})" +
           (extra.empty() ? std::string() : ", " + extra) + "}]}";
}

// Each test stages a root, runs the command in it, and then looks at the printed report or at the
// simulator's journal. A test may stage several times; the latest root is the one that counts.
class AliLog : public testing::Test {
protected:
    // With `host` false the version files and the utility are not planted, so the report has no
    // host values to show.
    void stage(const std::string &s, bool host = true) {
        // A new root per call drops the files and the journal of the case before it.
        root_.reset(new TempRoot());
        fe::stageRaidLibrary(*root_, s);
        if (!host)
            return;
        // The report is expected to show this text up to the opening parenthesis, with the space
        // before it kept.
        root_->writeFile("/proc/version", "Linux version 9.9.9 (builder@host) #1 SMP\n");
        root_->writeFile("/sys/bus/pci/drivers/tessarid_sas/version", "7.7.0.1\n");
        // The utility must be run with exactly this argument and no shell.
        root_->writeFile("/bin/vim-cmd",
                         "#!/bin/sh\n[ \"$#\" = 1 ] && [ \"$1\" = hostsvc/hosthardware ] || exit 3\n"
                         "echo '   cpuPkg = (vim.host.CpuPackage) ['\n"
                         "echo '         description = \"Test CPU @ 2.00GHz\", '\n"
                         "echo '   memorySize = 34359738368, '\n",
                         0755);
    }
    fe::Run run() {
        // The journal is emptied first, so that requests() sees the reads of this run alone.
        root_->writeFile("/parvelsim/journal.log", "");
        return fe::kelvra(*root_, {"/c0", "show", "aliLog"});
    }
    // The simulator's journal lines of one opcode, in order.
    std::vector<std::string> requests(const std::string &opcode) {
        // Opcodes are written here as the journal has them, in hex with eight digits, while the
        // fault entries of the scenarios need decimal: 83951616 there is 0x05010000 here. The tabs
        // on both sides of the match keep an opcode from matching as part of a longer field.
        std::istringstream in(testsupport::slurp(root_->path() + "/parvelsim/journal.log"));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (line.find("\topcode=" + opcode + "\t") != std::string::npos)
                out.push_back(line);
        return out;
    }
    // A missing text does not end the test, so one run can report several, each with the whole
    // output beside it.
    void expectHas(const fe::Run &r, const std::string &text) {
        EXPECT_NE(r.r.out.find(text), std::string::npos) << "missing: " << text << "\n" << r.r.out;
    }
    std::unique_ptr<TempRoot> root_;
};

TEST_F(AliLog, WholeReport) {
    stage(scenario("", ""));
    fe::Run r = run();
    EXPECT_EQ(r.r.exitCode, 0);
    // Each entry is one unbroken stretch of the report, spaces and line ends included, and is
    // searched for on its own, so the order of the entries is not checked. Literals without a
    // comma between them form one entry. Size: 2000000 blocks of 512 bytes are 976 MB, the share
    // of one of three drives. Times: 5097600 is 59 days, which leads from January 1 to February
    // 29; 4278190380 is 0xFF00012C, whose low part 0x12C is 300 seconds, shown as 0:5:0.
    const char *const parts[] = {
        "\n      SAS RAID Management Tool Command Line Utilities \n     "
        "===================================================\n\nAdapter #0\n\n",
        "Operating System:   Linux version 9.9.9 \n",
        "Physical Memory:    34359738368 KB\n",
        "Operating Version:  Linux version 9.9.9 \n",
        "Driver Name:        tessarid_sas\nDriver Version:     7.7.0.1\n",
        "Processor:          Test CPU @ 2.00GHz\n\n",
        "     RAID Controller Tom&apos;s RAID &amp; Co Information \n",
        "RAID Type:          Tom&apos;s RAID &amp; Co          \n",
        "                High Availability Properties\n                ================\n"
        "Topology Type:      None                \nSupport Cluster:    No                       \n"
        "Cluster Mode:       Inactive            \n",
        "\nController Properties\n---------------------\nRebuild Rate                                  : ",
        "BBU Properties\n--------------\nBBU Battery Type:                             iBBU"
        "\nBBU Voltage:                                  4000 mV"
        "\nBBU Current:                                  -12 mA",
        "\nvoltageLow:                                   Low       ",
        "\nlearnCycleRequested:                          Yes       ",
        "\n                              Device Information\n                              ==================\n",
        "\nPrimary Defect:    3                        Grown Defect:        1                        ",
        "\nPrimary Defect:    ---                      Grown Defect:        ---",
        "\n\n# of Logical Drives :1 \n\nLogical Drive# 0 \n================\n        Target ID            : 0 ",
        "\nTotal Redundant space(MB)       : 976\n",
        "\nPrimary RAID Level             : 5",
        "Number of Physical Devices  : 3 \nDevice IDs:     10 \nDevice IDs:     11 \nDevice IDs:     12 ",
        "                            NVRAM Event History\n                           ===================\n\n"
        "EVENT SEQUENCE INFORMATION\n--------------------------\n"
        "Sequence # of newest event in the log    : 12\n"
        "Sequence # of oldest event in the log    : 10\n"
        "Sequence # of last log clear             : 10\n"
        "Sequence # of last clean shutdown        : 11\n"
        "Sequence # of this session boot          : 12\n"
        "EVENT DETAILS\n------------\n"
        "10: 00-01-01,00:00:00 Info:Firmware initialization started\n"
        "11: 0-days 0:5:0UNDEF- 5 :Odd &lt;class&gt;\n"
        "12: 00-02-29,00:00:00 FATAL:Unexpected sense: Sense: 70 00 \n",
        "\n\n                              Online History\n                            ===============\n\n\n\n"
        "Firmware Term Log Information on controller 0:\n\nboot ok\n\nDate/Time:          ",
    };
    for (const char *p : parts)
        expectHas(r, p);
    // Nothing is left behind in the host's root.
    struct stat st;
    // stat() must fail, both under the staged root and in the real one. The second check also
    // fails if such a file was lying in the real root before the test.
    EXPECT_NE(::stat((root_->path() + "/..rdlog.tmp.tmp").c_str(), &st), 0);
    EXPECT_NE(::stat("/..rdlog.tmp.tmp", &st), 0);
}

// The help lists the command; with logfile= the report goes to that file,
// encoded as on the screen.
TEST_F(AliLog, HelpAndLogFile) {
    stage(scenario("", ""));
    // Called directly instead of through run(), since these commands differ from the plain report
    // that run() asks for.
    fe::Run h = fe::kelvra(*root_, {"help"});
    expectHas(h, "/cx show aliLog [logfile[=filename]]");
    fe::Run r = fe::kelvra(*root_, {"/c0", "show", "aliLog", "logfile=ali.txt"});
    EXPECT_EQ(r.r.exitCode, 0);
    // One heading from the middle of the report stands for all of it: with a log file it must not
    // be on the screen.
    EXPECT_EQ(r.r.out.find("NVRAM Event History"), std::string::npos) << r.r.out;
    // A file name without a directory ends up under /work of the staged root.
    const std::string file = testsupport::slurp(root_->path() + "/work/ali.txt");
    EXPECT_NE(file.find("Tom&apos;s RAID &amp; Co Information"), std::string::npos) << file.substr(0, 600);
    EXPECT_NE(file.find("10: 00-01-01,00:00:00 Info:Firmware initialization started\n"), std::string::npos);
}

// Host values that cannot be had leave their lines out; the report goes on.
TEST_F(AliLog, MissingHostValuesLeaveLinesOut) {
    stage(scenario("", ""), false);
    fe::Run r = run();
    EXPECT_EQ(r.r.exitCode, 0);
    for (const char *absent : {"Operating System:", "Physical Memory:", "Driver Name:", "Processor:"})
        EXPECT_EQ(r.r.out.find(absent), std::string::npos) << absent;
    // The date follows the adapter heading directly, which shows that the missing values leave no
    // empty lines or bare labels behind.
    expectHas(r, "Adapter #0\n\nDate/Time:          ");
    expectHas(r, "Firmware Term Log Information on controller 0:");
}

// One patch of the controller information, the texts it must bring into the report and those it
// must keep out.
struct HaCase {
    std::string patch;
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
};

TEST_F(AliLog, ControllerAndHighAvailabilityBlocks) {
    // The byte at 1496 selects the block: 1 gives the plain cluster lines, 2 the server storage
    // cluster with its domain and peer details. The domain id is printed in memory order:
    // 4027230977 is 0xF00AAB01, stored low byte first as 01 ab 0a f0. The three words of all ones
    // behind it add nothing to the line. 277 is 0x115, with bits 0, 2, 4 and 8 set, and yields an
    // active peer with three reasons. The RAID level word 23 has four bits set but yields five
    // names, so bits and names are not one to one.
    const HaCase cases[] = {
        {"[1496, 1, 1]",
         {"Support Cluster:    Yes", "\nCluster Enable                                : FALSE"},
         {"Domain Id"}},
        {"[1496, 1, 2], [2000, 4, 3], [2004, 4, 4027230977], [2008, 4, 4294967295], [2012, 4, 4294967295], "
         "[2016, 4, 4294967295]",
         {"Topology Type:      Server Storage Cluster", "Domain Id                    : 01ab0af0\n",
          "Peer Controller Status       : Incompatible\n", "Mamimum Controller Nodes      : 2 \n",
          "Incompatible Details          :\nNone.\n\n"},
         {"Cluster Enable", "Support Cluster:"}},
        {"[1496, 1, 2], [2000, 4, 277]",
         {"Peer Controller Status       : Active\n",
          "Incompatible Details          :\nHardware Incompatibility.\n\nController Property Mismatch.\n\n"
          "Security key mismatch between controllers.\n\n"},
         {"None.\n"}},
        {"[104, 1, 2], [106, 1, 3], [32, 1, 2], [1500, 4, 23]",
         {"Device Intr:        PCIe-8GT/s\n", "Host Intr:          PCIE                     \n",
          "RAID Level:         0 1 5 6 00\n"},
         {}},
        {"[104, 1, 48], [1500, 4, 512]", {"Device Intr:        SAS-12G\n", "RAID Level:         NONE\n"}, {}},
    };
    for (const HaCase &c : cases) {
        // Each case needs its own root, as the patch is part of the staged scenario.
        stage(scenario(c.patch, ""));
        fe::Run r = run();
        for (const std::string &h : c.has)
            expectHas(r, h);
        for (const std::string &h : c.hasNot)
            EXPECT_EQ(r.r.out.find(h), std::string::npos) << c.patch << ": " << h;
    }
}

// One firmware read that is made to fail, what the report still holds, what it must lack, and
// whether the exit code tells of it.
struct FailCase {
    const char *opcode; // decimal
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
    bool fails;
};

// A failed controller read answers at once; a failed section ends the
// report there; failed battery and terminal-log reads do not stop it, and a
// battery that could not be read fails the answer (the terminal log's
// failure is told in the report).
TEST_F(AliLog, Failures) {
    // The texts mark how far the report got. When the sequence read 17039616 fails, the logical
    // drives are there but the event heading is not. When the list read 17040128 fails, that
    // heading is already printed but no event follows. The drive list 50397184 likewise leaves its
    // own heading behind.
    const FailCase cases[] = {
        {"83951616", {"BBU Battery Type:                             No Battery\n\n"}, {"BBU Voltage"}, true},
        {"17367552", {"Error reading firmware term log data.\n\n\nDate/Time:"}, {}, false},
        {"17039616", {"\n\n# of Logical Drives"}, {"NVRAM Event History", "Online History"}, true},
        {"17040128", {"                            NVRAM Event History"}, {"10: ", "Online History"}, true},
        {"50397184", {"Device Information"}, {"# of Logical Drives", "NVRAM Event History"}, true},
    };
    for (const FailCase &c : cases) {
        std::string s = scenario("", "");
        // The last closing brace ends the whole document, so the faults become a neighbour of
        // "controllers" and not a field of the controller. The opcode is decimal because JSON has
        // no hex numbers.
        s.insert(s.rfind('}'),
                 std::string(R"(, "faults": [{"ctrlId": 1, "opcode": )") + c.opcode + R"(, "status": 3}])");
        stage(s);
        fe::Run r = run();
        for (const std::string &h : c.has)
            expectHas(r, h);
        for (const std::string &h : c.hasNot)
            EXPECT_EQ(r.r.out.find(h), std::string::npos) << c.opcode << ": " << h << "\n" << r.r.out;
        if (c.fails)
            EXPECT_NE(r.r.exitCode, 0) << c.opcode;
        else
            EXPECT_EQ(r.r.exitCode, 0) << c.opcode;
    }
}

// The report's controller information is the one the command read before
// it, at its busy check: the controller is asked once. When that read fails
// the command answers busy and nothing of the report is printed.
TEST_F(AliLog, ControllerInformationFailure) {
    stage(scenario("", ""));
    ASSERT_EQ(run().r.exitCode, 0);
    // The run before this is needed as proof that the command works without the fault; the count
    // then shows that the report does not ask a second time.
    EXPECT_EQ(requests("0x01010000").size(), 1u);
    std::string s = scenario("", "");
    // 16842752 is 0x01010000, the read counted just above.
    s.insert(s.rfind('}'), R"(, "faults": [{"ctrlId": 1, "opcode": 16842752, "status": 3}])");
    stage(s);
    fe::Run r = run();
    EXPECT_NE(r.r.exitCode, 0);
    expectHas(r, "At least one controller is busy");
    for (const char *absent : {"SAS RAID Management Tool", "Adapter #0", "Device Information", "NVRAM Event History"})
        EXPECT_EQ(r.r.out.find(absent), std::string::npos) << absent << "\n" << r.r.out;
    // The busy answer must come before other reads are made. 0x03010000 is the drive list that the
    // report would need next for its device section.
    EXPECT_TRUE(requests("0x05030000").empty());
    EXPECT_TRUE(requests("0x03010000").empty());
}

// Fills a text with spaces on the right up to `w` characters, as the report's columns do: "TAPE"
// at width 25 gets 21 spaces. A text of that width or more is returned whole, not cut.
std::string pad(const std::string &t, size_t w) { return t.size() >= w ? t : t + std::string(w - t.size(), ' '); }

// One device and the kind its line must name. The kind comes either from an enclosure given in
// `extra` or from a further drive given in `device`.
struct KindCase {
    const char *name;
    std::string infoPatch;
    std::string extra;  // enclosure and OEM fields of the controller
    std::string device; // a further device of the drive list
    const char *kind;
};

// Enclosure devices and other non-disk devices name their kind in the
// device section; a controller of OEM 3 has no battery block and its
// battery status is never read.
TEST_F(AliLog, DeviceKinds) {
    const std::string expander = "[1456, 4, 128]";
    // For enclosures the connector index 255 decides first: it means a backplane, even beside an
    // expander, unless the controller is of OEM 3. Otherwise the name Expander needs the bit 128
    // in the controller information and an enclosure with neither power supplies nor fans; one of
    // either is enough for SES ENCLOSURE. Other devices are named by their SCSI device type, and
    // type 8 stands for those without a name of their own.
    const KindCase cases[] = {
        {"expander", expander, R"("enclosures": [{"deviceId": 252, "psCount": 0, "fanCount": 0, "connectorIndex": 1}])",
         "", "Expander"},
        {"expander with a power supply", expander,
         R"("enclosures": [{"deviceId": 252, "psCount": 1, "fanCount": 0, "connectorIndex": 1}])", "", "SES ENCLOSURE"},
        {"expander with a fan", expander,
         R"("enclosures": [{"deviceId": 252, "psCount": 0, "fanCount": 2, "connectorIndex": 1}])", "", "SES ENCLOSURE"},
        {"no expander", "", R"("enclosures": [{"deviceId": 252, "psCount": 0, "fanCount": 0, "connectorIndex": 1}])",
         "", "SES ENCLOSURE"},
        {"backplane", "", R"("enclosures": [{"deviceId": 252, "connectorIndex": 255}])", "", "Backplane"},
        {"backplane beside an expander", expander, R"("enclosures": [{"deviceId": 252, "connectorIndex": 255}])", "",
         "Backplane"},
        {"backplane of OEM 3", "", R"("oem": 3, "enclosures": [{"deviceId": 252, "connectorIndex": 255}])", "",
         "SES ENCLOSURE"},
        {"tape", "", "", R"({"deviceId": 40, "scsiDevType": 1})", "TAPE"},
        {"processor", "", "", R"({"deviceId": 40, "scsiDevType": 3})", "PROCESSOR"},
        {"optical", "", "", R"({"deviceId": 40, "scsiDevType": 5})", "CDROM"},
        {"other", "", "", R"({"deviceId": 40, "scsiDevType": 8})", "UNKNOWN"},
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The comma for the device is added here because scenario() pastes it behind the last
        // drive as it is; `extra` goes without one.
        std::string s = scenario(c.infoPatch, c.extra, c.device.empty() ? "" : ", " + c.device);
        stage(s);
        fe::Run r = run();
        EXPECT_EQ(r.r.exitCode, 0);
        // The padding and the label of the next column are part of the text, so a longer kind that
        // merely begins with the expected one does not match.
        expectHas(r, "\nDevice Type:       " + pad(c.kind, 25) + "Path Count:          ");
        // The flag is taken from the scenario's own text. A case written with other spacing, such
        // as "oem":3, would be handled as a controller with a battery block.
        const bool oem3 = c.extra.find("\"oem\": 3") != std::string::npos;
        // Checks both directions at once: the block is missing for OEM 3 and present for the
        // others.
        EXPECT_EQ(r.r.out.find("BBU Properties") == std::string::npos, oem3);
        if (oem3)
            EXPECT_TRUE(requests("0x05010000").empty());
        else
            expectHas(r, "BBU Properties\n--------------\nBBU Battery Type:");
    }
}

// Patches for one drive and one logical drive, with the lines they must and must not cause.
struct ProgressCase {
    const char *name;
    std::string drivePatch; // of drive 10's information record
    std::string vdPatch;    // of the logical drive's
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
};

// Progress of drive and logical-drive operations, each running one named
// with its share of 65535 in percent and its elapsed time.
TEST_F(AliLog, ProgressLines) {
    // A word of flags tells which operations run, and each has two bytes of progress and two of
    // elapsed seconds. In the drive record flag bit n belongs to the pair at 264 + 4n: 5 sets bits
    // 0 and 2, so the pairs at 264 and 272 are shown. In the logical drive's record the pairs
    // start at 268: 9 sets bits 0 and 3, the pairs at 268 and 280. Percentages are cut, not
    // rounded: 32767 * 100 / 65535 gives 49 and 65534 gives 99. Flags beyond the known ones bring
    // up no heading.
    const ProgressCase cases[] = {
        {"none", "", "", {}, {"Drive Progress Information", "Progress Information\n"}},
        {"rebuild and clear",
         "[260, 4, 5], [264, 2, 32767], [266, 2, 10], [272, 2, 65535], [274, 2, 20]",
         "",
         {"Slot Number          0 \nDrive Progress Information          :Rebuild in progress                 : "
          "Progress = 49; Elapsed Seconds = 10\nClear in progress                   : Progress = 100; Elapsed "
          "Seconds = 20\n\n\n"},
         {"Patrol Read in progress", "Progress Information\n"}},
        {"patrol read",
         "[260, 4, 2], [268, 2, 6553], [270, 2, 7]",
         "",
         {"\nDrive Progress Information          :Patrol Read in progress             : Progress = 9; "
          "Elapsed Seconds = 7\n"},
         {"Rebuild in progress"}},
        {"other drive bits only", "[260, 4, 8]", "", {}, {"Drive Progress Information"}},
        {"consistency check and reconstruction",
         "",
         "[264, 4, 9], [268, 2, 13107], [270, 2, 61], [280, 2, 65535], [282, 2, 3]",
         {"\n\nTotal size of the logical drive: 1953MBProgress Information\n"
          "\tCheck Consistency in progress : Progress = 20; Elapsed Secs = 61\n"
          "\tReconstruction in progress : Progress = 100; Elapsed Secs = 3\n"
          "\nLogical Drive owner&apos;s Device ID: 0\n"},
         {"Background Initialization in progress", "Foreground Initialization in progress"}},
        {"initialisations",
         "",
         "[264, 4, 6], [272, 2, 1], [274, 2, 1], [276, 2, 65534], [278, 2, 65535]",
         {"Progress Information\n\tBackground Initialization in progress : Progress = 0; Elapsed Secs = 1\n"
          "\tForeground Initialization in progress : Progress = 99; Elapsed Secs = 65535\n"},
         {"Check Consistency in progress"}},
        {"other logical-drive bits only", "", "[264, 4, 16]", {}, {"Progress Information\n"}},
    };
    for (const ProgressCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string s = scenario("", "");
        // "defects" occurs in drive 10 alone, so the patch lands in that drive's record. Being put
        // before an existing key, it needs a comma at its end.
        if (!c.drivePatch.empty())
            s.insert(s.find(R"("defects")"), R"("patch": [)" + c.drivePatch + "], ");
        // The quotes matter: with them the search passes over "drivesPerSpan" and stops at the
        // span list of the logical drive.
        if (!c.vdPatch.empty())
            s.insert(s.find(R"("spans")"), R"("patch": [)" + c.vdPatch + "], ");
        stage(s);
        fe::Run r = run();
        EXPECT_EQ(r.r.exitCode, 0);
        for (const std::string &h : c.has)
            expectHas(r, h);
        // The drive heading continues with spaces and a colon, so "Progress Information" followed
        // by a line end can come from the logical drive's block alone.
        for (const std::string &h : c.hasNot)
            EXPECT_EQ(r.r.out.find(h), std::string::npos) << h << "\n" << r.r.out;
    }
}

// A logical drive over 17 drives: each id on its own line, but the 17th
// follows the 16th on its line.
TEST_F(AliLog, SeventeenthDeviceIdSharesALine) {
    // scenario() has three fixed drives, so this test writes its own document. The drives get ids
    // 20 to 36 and slots 0 to 16.
    std::string drives, members;
    for (int k = 0; k < 17; ++k) {
        // The std::string around the literal is needed: without it two character pointers would be
        // added, which does not compile.
        drives += (k ? ", " : "") + std::string(R"({"deviceId": )") + std::to_string(20 + k) +
                  R"(, "enclDeviceId": 252, "slot": )" + std::to_string(k) + R"(, "state": "Online", "size": 2000000})";
        members += (k ? ", " : "") + std::to_string(20 + k);
    }
    const std::string s = R"({"controllers": [{"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
      "info": {"productName": "Seventeen"}, "drives": [)" +
                          drives + R"(], "arrays": [{"ref": 0, "size": 2000000, "drives": [)" + members +
                          R"(]}], "vds": [{"targetId": 0, "name": "wide", "raid": 0, "drivesPerSpan": 17,
      "spans": [{"start": 0, "blocks": 2000000, "array": 0}]}]}]})";
    stage(s);
    fe::Run r = run();
    EXPECT_EQ(r.r.exitCode, 0);
    std::string ids = "Number of Physical Devices  : 17 \n";
    // The line break is placed before an id, not after it, and left out for the first and the
    // seventeenth. Id 36 therefore stands behind id 35 on one line.
    for (int k = 0; k < 17; ++k)
        ids += std::string(k == 0 || k == 16 ? "" : "\n") + "Device IDs:     " + std::to_string(20 + k) + " ";
    expectHas(r, ids + "\n\n");
}

// Gives an "events" member with `count` records numbered from `oldest`, without a comma at its
// end. The time 86400 is one day, which the report shows as 00-01-02, and class 1 is shown as
// WARNING.
std::string eventLog(unsigned oldest, unsigned count) {
    std::string records;
    for (unsigned k = 0; k < count; ++k)
        records += (k ? ", " : "") + std::string(R"({"seq": )") + std::to_string(oldest + k) +
                   R"(, "time": 86400, "code": 1, "class": 1, "locale": 1, "argType": 0, "description": "event )" +
                   std::to_string(oldest + k) + "\"}";
    // The newest number given is one below the oldest, which is what an empty log must report: 999
    // for an oldest of 1000. With records in the log the test expects the number of the last
    // record instead.
    return R"("events": {"oldest": )" + std::to_string(oldest) + R"(, "newest": )" + std::to_string(oldest - 1) +
           R"(, "shutdown": 0, "boot": 0, "clear": 0, "records": [)" + records + "]}";
}

// The number of events in the log and the list reads it must cause, in their order.
struct BatchCase {
    unsigned count;
    std::vector<std::pair<unsigned, unsigned>> reads; // start sequence number, bytes
};

// Writes a number as the journal shows it in a request, low byte first: 1000 is 0x3E8 and becomes
// "e8030000".
std::string le32Hex(unsigned v) {
    // Eight digits and the closing zero.
    char b[9];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return b;
}

// The event history is read in lists of at most 256 events; a list of 255
// or fewer, or the last one needed, ends it; every event gets its line.
TEST_F(AliLog, EventBatches) {
    // A read asks for 8 bytes plus 256 for each event still needed, up to 256 events: 8 + 256 *
    // 256 = 65544. For 300 events the second read covers the remaining 44, 8 + 44 * 256 = 11272
    // bytes. Exactly 256 events take one read, because the last one needed has arrived, and an
    // empty log takes none.
    const unsigned oldest = 1000;
    const BatchCase cases[] = {
        {0, {}},
        {1, {{oldest, 8 + 256}}},
        {255, {{oldest, 8 + 256 * 255}}},
        {256, {{oldest, 65544}}},
        {300, {{oldest, 65544}, {oldest + 256, 11272}}},
        {513, {{oldest, 65544}, {oldest + 256, 65544}, {oldest + 512, 8 + 256}}},
    };
    for (const BatchCase &c : cases) {
        SCOPED_TRACE(c.count);
        std::string s = scenario("", "");
        const size_t from = s.find(R"("events")"), to = s.find(R"("tty")");
        // The cut runs up to the "tty" key and so takes the separating comma with it, which has to
        // be put back.
        s.replace(from, to - from, eventLog(oldest, c.count) + ", ");
        stage(s);
        fe::Run r = run();
        EXPECT_EQ(r.r.exitCode, 0);
        // With no events this gives 999 as the newest, one below the oldest.
        expectHas(r, "Sequence # of newest event in the log    : " + std::to_string(oldest + c.count - 1) +
                         "\nSequence # of oldest event in the log    : " + std::to_string(oldest) + "\n");
        std::vector<std::string> reads = requests("0x01040300");
        // Must stop the test on a difference, as the loop below uses one index for both lists.
        ASSERT_EQ(reads.size(), c.reads.size());
        for (size_t k = 0; k < reads.size(); ++k) {
            // The request starts with the sequence number to read from; the four bytes behind it
            // are the same in all batches.
            EXPECT_NE(reads[k].find("\tmbox=" + le32Hex(c.reads[k].first) + "ffff00fe"), std::string::npos) << reads[k];
            EXPECT_NE(reads[k].find("\tlen=" + std::to_string(c.reads[k].second) + "\t"), std::string::npos)
                << reads[k];
        }
        size_t lines = 0;
        // Counts the event lines, so an event printed twice or lost between two batches shows up
        // as a wrong total.
        for (size_t p = r.r.out.find(" WARNING:event "); p != std::string::npos;
             p = r.r.out.find(" WARNING:event ", p + 1))
            ++lines;
        EXPECT_EQ(lines, c.count);
        if (c.count > 0)
            expectHas(r, std::to_string(oldest + c.count - 1) + ": 00-01-02,00:00:00 WARNING:event " +
                             std::to_string(oldest + c.count - 1) + "\n");
        else
            expectHas(r, "EVENT DETAILS\n------------\n\n\n                              Online History");
    }
}

// Sizes by the drive's block size, the power state of an unconfigured
// drive, write-policy texts, and emulated logical drives left out.
TEST_F(AliLog, DriveAndLogicalDriveFields) {
    // Drive 13 has blocks of 4096 bytes: 1000000 of them are 3906 MB and 1000 are 3 MB, both cut
    // to whole megabytes. Drives 14 and 15 differ in the patched byte 358, which makes the first
    // one spun down while the second is spun up.
    std::string s = scenario("", "",
                             R"(, {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 1000,
                                   "blockSize": 4096, "rawSize": 1000000},
                                 {"deviceId": 14, "enclDeviceId": 252, "slot": 4, "state": "UGood", "size": 100,
                                   "patch": [[358, 1, 1]]},
                                 {"deviceId": 15, "enclDeviceId": 252, "slot": 5, "state": "UGood", "size": 100})");
    // Goes into the first logical drive, as the second is added further down.
    s.insert(s.find(R"("drivesPerSpan")"), R"("defaultCachePolicy": 17, "currentCachePolicy": 17, )");
    // The fragment must match scenario() exactly, and the new array is placed behind it. It holds
    // drive 13, on which the second logical drive is built.
    const std::string array0 = R"("drives": [10, 11, 12]})";
    s.insert(s.find(array0) + array0.size(), R"(, {"ref": 1, "size": 1000, "drives": [13]})");
    // The patched byte at 52 marks this logical drive as emulated. It is therefore missing from
    // the listing and from the count, which stays at 1 although the controller has two.
    const std::string vd0 = R"("spans": [{"start": 0, "blocks": 2000000, "array": 0}]})";
    s.insert(s.find(vd0) + vd0.size(), R"(, {"targetId": 1, "name": "epd", "raid": 0, "drivesPerSpan": 1,
      "defaultCachePolicy": 1, "spans": [{"start": 0, "blocks": 1000, "array": 1}], "patch": [[52, 1, 4]]})");
    stage(s);
    fe::Run r = run();
    EXPECT_EQ(r.r.exitCode, 0);
    for (const std::string &h : {
             std::string("\nRaw size:          ") + pad("3906 MB", 25) + "Non-coerced size:    3 MB",
             std::string("Device ID:           14 "),
             std::string("Firmware State:      Unconfigured(good), Spun down\n"),
             std::string("Firmware State:      Unconfigured(good), Spun Up\n"),
             std::string("\nDefault Write Policy           : Write caching ok if bad BBU\nDefault Cache Policy"),
             std::string("\nCurrent Write Policy           : Write caching ok if bad BBU\n\nCurrent Cache Policy"),
             std::string("\n\n# of Logical Drives :1 \n"),
         })
        expectHas(r, h);
    for (const char *absent : {"Logical Drive# 1", "Logical Drive name             : epd"})
        EXPECT_EQ(r.r.out.find(absent), std::string::npos) << absent << "\n" << r.r.out;
}

} // namespace
