// "/cx show aliLog" of the real program against the simulated firmware, with
// a planted host-hardware utility, kernel version text and driver version.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "E2EHelpers.h"

namespace {

using testsupport::TempRoot;

std::string scenario(const std::string &infoPatch, const std::string &extra) {
    return R"({"controllers": [{"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
      "info": {"productName": "Tom's RAID & Co", "patch": [)" +
           infoPatch + R"(]},
      "battery": {"present": true, "type": 1, "voltage": 4000, "current": -12, "temperature": 30, "fwStatus": 34},
      "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000,
                  "defects": {"primary": 3, "grown": 1}},
                 {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
                 {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000}],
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

class AliLog : public testing::Test {
protected:
    void stage(const std::string &s, bool host = true) {
        root_.reset(new TempRoot());
        fe::stageRaidLibrary(*root_, s);
        if (!host)
            return;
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
    fe::Run run() { return fe::kelvra(*root_, {"/c0", "show", "aliLog"}); }
    void expectHas(const fe::Run &r, const std::string &text) {
        EXPECT_NE(r.r.out.find(text), std::string::npos) << "missing: " << text << "\n" << r.r.out;
    }
    std::unique_ptr<TempRoot> root_;
};

TEST_F(AliLog, WholeReport) {
    stage(scenario("", ""));
    fe::Run r = run();
    EXPECT_EQ(r.r.exitCode, 0);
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
        "\nTotal Redundant space(MB)       : 488\n",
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
    EXPECT_NE(::stat((root_->path() + "/..rdlog.tmp.tmp").c_str(), &st), 0);
    EXPECT_NE(::stat("/..rdlog.tmp.tmp", &st), 0);
}

// The help lists the command; with logfile= the report goes to that file.
TEST_F(AliLog, HelpAndLogFile) {
    stage(scenario("", ""));
    fe::Run h = fe::kelvra(*root_, {"help"});
    expectHas(h, "/cx show aliLog [logfile[=filename]]");
    fe::Run r = fe::kelvra(*root_, {"/c0", "show", "aliLog", "logfile=ali.txt"});
    EXPECT_EQ(r.r.exitCode, 0);
    EXPECT_EQ(r.r.out.find("NVRAM Event History"), std::string::npos) << r.r.out;
    const std::string file = testsupport::slurp(root_->path() + "/work/ali.txt");
    EXPECT_NE(file.find("Tom's RAID & Co Information"), std::string::npos) << file.substr(0, 600);
    EXPECT_NE(file.find("10: 00-01-01,00:00:00 Info:Firmware initialization started\n"), std::string::npos);
}

// Host values that cannot be had leave their lines out; the report goes on.
TEST_F(AliLog, MissingHostValuesLeaveLinesOut) {
    stage(scenario("", ""), false);
    fe::Run r = run();
    EXPECT_EQ(r.r.exitCode, 0);
    for (const char *absent : {"Operating System:", "Physical Memory:", "Driver Name:", "Processor:"})
        EXPECT_EQ(r.r.out.find(absent), std::string::npos) << absent;
    expectHas(r, "Adapter #0\n\nDate/Time:          ");
    expectHas(r, "Firmware Term Log Information on controller 0:");
}

struct HaCase {
    std::string patch;
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
};

TEST_F(AliLog, ControllerAndHighAvailabilityBlocks) {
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
        stage(scenario(c.patch, ""));
        fe::Run r = run();
        for (const std::string &h : c.has)
            expectHas(r, h);
        for (const std::string &h : c.hasNot)
            EXPECT_EQ(r.r.out.find(h), std::string::npos) << c.patch << ": " << h;
    }
}

struct FailCase {
    const char *opcode; // decimal
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
    bool fails;
};

// A failed controller read answers at once; a failed section ends the
// report there; failed battery and terminal-log reads do not stop it.
TEST_F(AliLog, Failures) {
    const FailCase cases[] = {
        {"83951616", {"BBU Battery Type:                             No Battery\n\n"}, {"BBU Voltage"}, false},
        {"17367552", {"Error reading firmware term log data.\n\n\nDate/Time:"}, {}, false},
        {"17039616", {"\n\n# of Logical Drives"}, {"NVRAM Event History", "Online History"}, true},
        {"17040128", {"                            NVRAM Event History"}, {"10: ", "Online History"}, true},
        {"50397184", {"Device Information"}, {"# of Logical Drives", "NVRAM Event History"}, true},
    };
    for (const FailCase &c : cases) {
        std::string s = scenario("", "");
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

} // namespace
