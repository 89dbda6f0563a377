// Virtual-drive views and the controller health behind them, read through
// the built program from the simulated firmware: the detailed report with
// its creation time, the partition scan before a delete, the EPD and JBOD
// views, and online capacity expansion across processes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "VdFixture.h"

namespace {

using namespace vdtest;

// Patches of the LD information record that put the big-endian creation word
// (bytes 16-19 of the identification page at 304) in place.
std::string creationPatch(unsigned long t) {
    std::string p;
    for (int k = 0; k < 4; ++k)
        p += ", [" + std::to_string(320 + k) + ", 1, " + std::to_string((t >> (8 * (3 - k))) & 0xFF) + "]";
    return p;
}

// The scenario with more patches of the controller information.
std::string withInfo(const std::string &extra) {
    return replaced(scenario(), "[1508, 4, 2]]", "[1508, 4, 2]" + extra + "]");
}

std::string withVd0Patch(const std::string &extra) {
    return replaced(scenario(), "\"patch\": [[40, 1, 1]]", "\"patch\": [[40, 1, 1]" + extra + "]");
}

TEST_F(VdCommands, DetailedReportOfOneDrive) {
    // 29 February 2000, 13:05:09, and an identifier of the drive.
    useScenario(withVd0Patch(creationPatch(5097600 + 13 * 3600 + 5 * 60 + 9) + ", [312, 1, 96], [327, 1, 171]"));
    fe::Run show = run("/c0/v0 show all");
    EXPECT_EQ(show.r.exitCode, 0);
    const std::string b = body(show.r.out);
    EXPECT_EQ(b.rfind(std::string(kSuccessHead) + "None\n\n\n/c0/v0 :\n======\n", 0), 0u) << b;
    EXPECT_NE(b.find("0/0   RAID1 Optl  RW     Yes     NRWBD -   OFF 976.562 MB mirror \n"), std::string::npos) << b;
    // The members with the drive legend after them, then the properties.
    EXPECT_NE(b.find("PDs for VD 0 :\n============\n"), std::string::npos) << b;
    EXPECT_NE(b.find("252:0    10 Onln   0 976.562 MB SAS  HDD N   N  512B Disk             U  -    \n"
                     "252:1    11 Onln   0 976.562 MB SAS  HDD N   N  512B Disk             U  -    \n"),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("VD0 Properties :\n==============\n"
                     "Strip Size = 64 KB\n"
                     "Number of Blocks = 2000000\n"
                     "Span Depth = 1\n"
                     "Number of Drives Per Span = 2\n"
                     "Write Cache(initial setting) = WriteBack\n"
                     "Disk Cache Policy = Disk's Default\n"
                     "Encryption = None\n"
                     "Data Protection = None\n"
                     "Active Operations = None\n"
                     "Exposed to OS = Yes\n"
                     "OS Drive Name = N/A\n"
                     "Creation Date = 29-02-2000\n"
                     "Creation Time = 01:05:09 PM\n"
                     "Emulation type = default\n"
                     "Is LD Ready for OS Requests = Yes\n"
                     "SCSI NAA Id = 6000000000000000004e8085000000ab\n"),
              std::string::npos)
        << b;
    // The report reads the drive once and sends nothing that changes it.
    EXPECT_TRUE(requests("0x03040000").empty()) << journal();
}

// The size a virtual drive shows and its number of blocks agree: the
// blocks are the drive's data blocks (its members' blocks less what its
// level keeps for redundancy), the size those blocks of 512 bytes.
TEST_F(VdCommands, SizeAndNumberOfBlocksAgree) {
    const std::string stripe = "{\"targetId\": 4, \"name\": \"stripe\", \"raid\": 0, \"drivesPerSpan\": 2,";
    const std::string span = "\"spans\": [{\"start\": 0, \"blocks\": 2000000, \"array\": 1}]";
    const struct {
        const char *name;
        std::string vd, spans, drives;
        const char *row;    // the drive's row, from its level on
        const char *blocks; // its number of blocks
    } cases[] = {
        {"RAID 0 of two drives", stripe, span, "[12, 13]",
         "RAID0 Optl  RW     No      NRWBD -   OFF 1.907 GB stripe \n", "4000000"},
        {"RAID 5 of three drives", "{\"targetId\": 4, \"name\": \"stripe\", \"raid\": 5, \"drivesPerSpan\": 3,",
         "\"spans\": [{\"start\": 0, \"blocks\": 1000000, \"array\": 1}]", "[12, 13, 15]",
         "RAID5 Optl  RW     No      NRWBD -   OFF 976.562 MB stripe \n", "2000000"},
        {"RAID 1 of two drives", "{\"targetId\": 4, \"name\": \"stripe\", \"raid\": 1, \"drivesPerSpan\": 2,", span,
         "[12, 13]", "RAID1 Optl  RW     No      NRWBD -   OFF 976.562 MB stripe \n", "2000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string s = replaced(replaced(scenario(), stripe, c.vd), span, c.spans);
        s = replaced(s, "{\"ref\": 1, \"size\": 2000000, \"drives\": [12, 13]}",
                     std::string("{\"ref\": 1, \"size\": 2000000, \"drives\": ") + c.drives + "}");
        useScenario(s);
        fe::Run show = run("/c0/v4 show all");
        const std::string b = body(show.r.out);
        EXPECT_NE(b.find(std::string("1/4   ") + c.row), std::string::npos) << b;
        EXPECT_NE(b.find(std::string("\nNumber of Blocks = ") + c.blocks + "\n"), std::string::npos) << b;
    }
}

struct Created {
    unsigned long word;
    const char *date;
    const char *time;
};

TEST_F(VdCommands, CreationTimeTexts) {
    const Created cases[] = {
        {0, "N/A", "N/A"},                        // never recorded
        {0xFF000001ul, "N/A", "N/A"},             // marked unknown
        {1, "01-01-2000", "12:00:01 AM"},         // just after midnight
        {86399, "01-01-2000", "11:59:59 PM"},     // the last second of the day
        {12 * 3600, "01-01-2000", "12:00:00 PM"}, // noon
        {31622400, "01-01-2001", "12:00:00 AM"},  // after the 366 days of 2000
        {5097600, "29-02-2000", "12:00:00 AM"},   // leap day
        {31622400 + 59 * 86400ul, "01-03-2001", "12:00:00 AM"},
    };
    for (const Created &c : cases) {
        useScenario(withVd0Patch(creationPatch(c.word)));
        fe::Run show = run("/c0/v0 show all");
        const std::string b = body(show.r.out);
        EXPECT_NE(b.find(std::string("Creation Date = ") + c.date + "\nCreation Time = " + c.time + "\n"),
                  std::string::npos)
            << c.word << "\n"
            << b;
    }
}

struct Health {
    const char *name;
    std::string info;   // patches of the controller information
    std::string change; // a change of the scenario: from, to
    std::string to;
    const char *status;
    const char *hlth;
};

TEST_F(VdCommands, ControllerHealthIsReadFromTheFirmware) {
    const std::string failed = "{\"deviceId\": 11, \"enclDeviceId\": 252, \"slot\": 1, \"state\": \"Online\"";
    const Health cases[] = {
        {"all well", "", "", "", "Optimal", "Opt"},
        {"uncorrectable memory errors", ", [1494, 2, 1]", "", "", "Needs Attention", "NdAtn"},
        {"safe mode wins over a failed drive", ", [1528, 2, 1024]", failed,
         "{\"deviceId\": 11, \"enclDeviceId\": 252, \"slot\": 1, \"state\": \"Failed\"", "Safe-Mode", "Safe"},
        {"certificate provisioning", ", [2381, 1, 2]", "", "", "Certificate provision Mode", "CertProv"},
        {"flash device needs attention", ", [2024, 4, 33554432], [1528, 2, 8192]", "", "", "Needs Attention", "NdAtn"},
        {"flash device failed", ", [2024, 4, 33554432], [1528, 2, 16384]", "", "", "Failed", "Fld"},
        {"flash state without the capability", ", [1528, 2, 16384]", "", "", "Optimal", "Opt"},
        {"an unconfigured bad drive", "", "\"state\": \"UGood\", \"size\": 2000000, \"seqNum\": 7",
         "\"state\": \"UBad\", \"size\": 2000000, \"seqNum\": 7", "Needs Attention", "NdAtn"},
        {"a degraded virtual drive", "", "\"drivesPerSpan\": 2, \"seqNum\": 2,",
         "\"drivesPerSpan\": 2, \"seqNum\": 2, \"state\": 2,", "Needs Attention", "NdAtn"},
        {"an enclosure fault", "", "{\"deviceId\": 252, \"slotCount\": 12}",
         "{\"deviceId\": 252, \"slotCount\": 12, \"isFault\": 1}", "Needs Attention", "NdAtn"},
    };
    for (const Health &c : cases) {
        std::string s = withInfo(c.info);
        if (!c.change.empty())
            s = replaced(s, c.change, c.to);
        useScenario(s);
        fe::Run all = run("/c0 show all");
        fe::Run sys = run("show");
        EXPECT_NE(all.r.out.find(std::string("Controller Status = ") + c.status + "\n"), std::string::npos)
            << c.name << "\n"
            << all.r.out;
        EXPECT_TRUE(std::regex_search(unescape(sys.r.out), std::regex(std::string(" ") + c.hlth + " *\n")))
            << c.name << "\n"
            << unescape(sys.r.out);
    }
}

struct Disk {
    const char *name;
    const char *disk;
    const char *refusal; // "" for none: the operation goes
};

const char *const kHasOs = "VD has OS/FS, use 'force' option";
const char *const kUnread = "VD could not be read to check for OS/FS, use 'force' option";

// A delete or an initialisation without force reads the drive's partition
// table first (VD 4: a RAID 0 of 4000000 blocks); a block that cannot be
// read refuses as such, a table that is not there holds no partition, and
// what does not add up counts as data.
TEST_F(VdCommands, DestructiveOperationsLookAtThePartitionTable) {
    const Disk cases[] = {
        {"no table", "{}", ""},
        {"MBR with empty entries", "{\"mbr\": [{\"type\": 0, \"start\": 0, \"count\": 0}]}", ""},
        {"MBR with a partition", "{\"mbr\": [{\"start\": 2048, \"count\": 1000}]}", kHasOs},
        {"MBR partition beyond the drive", "{\"mbr\": [{\"start\": 5000000, \"count\": 1000}]}", ""},
        {"GPT with only an EFI system partition",
         "{\"gpt\": {\"entries\": [{\"type\": \"efi\", \"first\": 34, "
         "\"last\": 1000}]}}",
         ""},
        {"GPT with a data partition", "{\"gpt\": {\"entries\": [{\"type\": \"data\", \"first\": 34, \"last\": 1000}]}}",
         kHasOs},
        {"GPT partition ending at the drive's end",
         "{\"gpt\": {\"entries\": [{\"type\": \"data\", \"first\": 34, \"last\": 4000000}]}}", ""},
        {"GPT partition ending on the drive's last block",
         "{\"gpt\": {\"entries\": [{\"type\": \"data\", \"first\": 34, \"last\": 3999999}]}}", kHasOs},
        {"protective MBR without a GPT header", "{\"gpt\": {\"signature\": \"NOT GPT!\", \"entries\": []}}", ""},
        {"protective MBR without a GPT header after an MBR partition",
         "{\"mbr\": [{\"start\": 63, \"count\": 1000}, {\"type\": 238, \"start\": 1, \"count\": 9}], "
         "\"gpt\": {\"signature\": \"NOT GPT!\"}}",
         kHasOs},
        {"partition array beyond the drive",
         "{\"gpt\": {\"entryLba\": 5000000, \"entries\": [{\"first\": 34, \"last\": 1000}]}}", ""},
        {"unreadable first block", "{\"unreadable\": [0]}", kUnread},
        {"unreadable GPT header", "{\"gpt\": {\"entries\": []}, \"unreadable\": [1]}", kUnread},
        {"unreadable partition array",
         "{\"gpt\": {\"entries\": [{\"first\": 34, \"last\": 1000}]}, \"unreadable\": [2]}", kUnread},
        {"partition array beyond what is handled", "{\"gpt\": {\"entryCount\": 100000, \"entries\": []}}", kHasOs},
    };
    const struct {
        const char *command;
        const char *opcode;  // its write
        const char *success; // its answer when it goes
        const char *row;     // the start of its refusal's row
    } commands[] = {
        {"/c0/v4 del", "0x03090000", "Delete VD succeeded", ""},
        {"/c0/v4 start init", "0x03060100", "Start INIT Operation Success", " 4 INIT      Failed   255 "},
    };
    const std::string gpt =
        "\"disk\": {\"gpt\": {\"entries\": [{\"type\": \"data\", \"first\": 34, \"last\": 100000}]}}";
    for (const auto &cmd : commands)
        for (const Disk &c : cases) {
            SCOPED_TRACE(std::string(cmd.command) + ": " + c.name);
            useScenario(replaced(scenario(), gpt, std::string("\"disk\": ") + c.disk));
            fe::Run r = run(cmd.command);
            std::vector<std::string> writes = requests(cmd.opcode);
            std::string j = journal();
            const std::string b = body(r.r.out);
            if (*c.refusal != '\0') {
                EXPECT_NE(b.find(std::string(cmd.row) + c.refusal), std::string::npos) << b;
                EXPECT_TRUE(writes.empty());
                EXPECT_NE(r.r.exitCode, 0);
            } else {
                EXPECT_EQ(b, std::string(kSuccessHead) + cmd.success + "\n\n");
                EXPECT_EQ(writes.size(), 1u);
            }
            // The table is read through the logical-drive pass-through of target 4.
            EXPECT_NE(j.find("type=6\tcmd=0\tctrl=0x1000"), std::string::npos) << j;
            EXPECT_NE(j.find("cdb=280000"), std::string::npos);
        }
}

// A one-drive volume the firmware exposes to the host (target id 9) beside
// the two virtual drives.
std::string withJbod() {
    std::string s = replaced(scenario(), "\"state\": \"UGood\", \"size\": 2000000, \"seqNum\": 7",
                             "\"state\": \"Online\", \"size\": 2000000, \"seqNum\": 7");
    s = replaced(s, "{\"ref\": 1, \"size\": 2000000, \"drives\": [12, 13]}",
                 "{\"ref\": 1, \"size\": 2000000, \"drives\": [12, 13]}, "
                 "{\"ref\": 2, \"size\": 2000000, \"drives\": [15]}");
    return replaced(s, "\"vds\": [",
                    "\"vds\": [{\"targetId\": 9, \"name\": \"pass\", \"raid\": 0, \"drivesPerSpan\": 1, \"seqNum\": 4, "
                    "\"patch\": [[52, 1, 4]], \"spans\": [{\"start\": 0, \"blocks\": 2000000, \"array\": 2}]}, ");
}

const char *const kJbodTable = "-----------------------------------------------------------------------------\n"
                               "ID EID:Slt DID State Intf Med       Size SeSz Model            Vendor   Port \n"
                               "-----------------------------------------------------------------------------\n"
                               " 9 252:5    15 Onln  SAS  HDD 976.562 MB 512B Disk             SIMDISK       \n"
                               "-----------------------------------------------------------------------------\n\n";

struct View {
    const char *command;
    std::string expected;
    int exitCode;
};

TEST_F(VdCommands, JbodAndEpdViews) {
    useScenario(withJbod());
    const std::string legend = "ID=JBOD ID|EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|Onln=Online\n"
                               "Offln=Offline|Intf=Interface|Med=Media Type|SeSz=Sector Size\n\n\n";
    const View cases[] = {
        // Only the exposed volume is listed; the virtual drives add no rows.
        {"/c0/jbodall show", std::string(kSuccessHead) + "None\n\n\nJBOD List :\n=========\n\n" + kJbodTable + legend,
         0},
        {"/c0/jbod9 show all",
         std::string(kSuccessHead) + "None\n\n\nJBOD /c0/e252/s5 :\n================\n\n" + kJbodTable + legend +
             "JBOD /c0/e252/s5 Properties :\n===========================\nJBOD Name = pass\nEncryption = None\n"
             "OS Drive Name = N/A\n\n\n",
         0},
        // A number that names a virtual drive, and one that names nothing.
        {"/c0/jbod4,9,3 show",
         std::string(kFailureHead) +
             "None\n\nDetailed Status :\n===============\n\n"
             "-------------------------------------------------\n"
             "JBOD Operation Status  ErrCd ErrMsg              \n"
             "-------------------------------------------------\n"
             "   4 -         Failed    255 Invalid JBOD number \n"
             "   9 Show      Success     0 -                   \n"
             "   3 -         Failed    255 Invalid JBOD number \n"
             "-------------------------------------------------\n\n\n\nJBOD List :\n=========\n\n" +
             kJbodTable + legend,
         255},
        // The controller has no unmap support: one row per volume, no table.
        {"/c0/jbod9 show unmap",
         std::string(kFailureHead) + "None\n\nDetailed Status :\n===============\n\n"
                                     "------------------------------------------------------\n"
                                     "JBOD Operation Status ErrCd ErrMsg                    \n"
                                     "------------------------------------------------------\n"
                                     "   9 Show      Failed   255 SCSI Unmap not supported. \n"
                                     "------------------------------------------------------\n\n\n",
         255},
    };
    for (const View &c : cases) {
        fe::Run r = run(c.command);
        EXPECT_EQ(body(r.r.out), c.expected) << c.command;
        EXPECT_EQ(r.r.exitCode, c.exitCode) << c.command;
    }
}

// Nothing of the asked kind to work on is no failure: every command over all
// JBODs of a controller without any answers "Success" and ends with 0.
TEST_F(VdCommands, JbodCommandsWithoutJbods) {
    for (const char *command : {"/c0/jbodall show", "/c0/jbodall show erase", "/c0/jbodall del force",
                                "/c0/jbodall set unmap=on", "/c0/jbodall start init", "/c0/jbodall stop erase"}) {
        fe::Run r = run(command);
        EXPECT_EQ(body(r.r.out), std::string(kSuccessHead) + "No JBODs have been configured\n\n") << command << "\n"
                                                                                                  << r.r.out;
        EXPECT_EQ(r.r.exitCode, 0) << command;
    }
}

// Drive 4 (RAID 0 over drives 12 and 13 of 4000000 blocks) covers the first
// 1000000 blocks of an array of 3000000 per drive; the controller grows
// drives without adding drives.
std::string expandable() {
    std::string s = withInfo(", [1504, 4, 268435456]");
    for (const char *id : {"12", "13"})
        s = replaced(
            s,
            std::string("{\"deviceId\": ") + id + ", \"enclDeviceId\": 252, \"slot\": " + (id[1] == '2' ? "2" : "3") +
                ", \"state\": \"Online\", \"size\": 2000000}",
            std::string("{\"deviceId\": ") + id + ", \"enclDeviceId\": 252, \"slot\": " + (id[1] == '2' ? "2" : "3") +
                ", \"state\": \"Online\", \"size\": 4000000}");
    s = replaced(s, "{\"ref\": 1, \"size\": 2000000, \"drives\": [12, 13]}",
                 "{\"ref\": 1, \"size\": 3000000, \"drives\": [12, 13]}");
    return replaced(s, "\"spans\": [{\"start\": 0, \"blocks\": 2000000, \"array\": 1}]",
                    "\"spans\": [{\"start\": 0, \"blocks\": 1000000, \"array\": 1}]");
}

const char *const kExpansionLegend = "OCE - Online Capacity Expansion | WithArrExp - With Array Expansion \n"
                                     " VD=Virtual Drive | NoArrExp - Without Array Expansion\n\n\n";
const char *const kResultLegend =
    "VD=Virtual Drive/Logical Drive | Size - Current VD size | FreSpc - Freespace available before expansion\n"
    "ReqSize - Requested Size | %FreSpc - Requested expansion size in % of available free space\n"
    "AbsUsrSz - User size rounded to nearest % | NoArrExp - Without Array Expansion\n\n\n";

TEST_F(VdCommands, ExpansionAcrossProcesses) {
    useScenario(expandable());
    fe::Run view = run("/c0/vall show expansion");
    // Drive 0 fills its array; drive 4 has 2000000 free blocks per drive
    // after it, 3000000 more once the array covers its drives.
    EXPECT_EQ(body(view.r.out), std::string(kSuccessHead) +
                                    "None\n\n\nEXPANSION INFORMATION :\n=====================\n\n"
                                    "---------------------------------------------\n"
                                    "VD       Size OCE NoArrExp WithArrExp Status \n"
                                    "---------------------------------------------\n"
                                    " 0 976.562 MB N   -        -          -      \n"
                                    " 4 976.562 MB Y   1.907 GB 2.861 GB   -      \n"
                                    "---------------------------------------------\n\n" +
                                    kExpansionLegend)
        << view.r.out;

    // More than the free space needs the array grown first; nothing is sent.
    fe::Run refused = run("/c0/v4 expand size=2500MB");
    EXPECT_NE(body(refused.r.out).find(" 4 Insufficient Space, expand array to get the additional space \n"),
              std::string::npos)
        << refused.r.out;
    EXPECT_NE(body(refused.r.out).find(std::string(kFailureHead) + "expansion operation failed\n"), std::string::npos);
    fe::Run tooBig = run("/c0/v4 expand size=3GB expandarray");
    EXPECT_NE(body(tooBig.r.out).find(" 4 Insufficient Space \n"), std::string::npos) << tooBig.r.out;
    EXPECT_TRUE(requests("0x03070100").empty()) << journal();
    EXPECT_TRUE(requests("0x04060000").empty()) << journal();

    // With the array grown: 5120000 of 6000000 blocks, 85.3 % raised to 86.
    fe::Run grow = run("/c0/v4 expand size=2500MB expandarray");
    EXPECT_EQ(body(grow.r.out), std::string(kSuccessHead) +
                                    "expansion operation succeeded\n\n\nEXPANSION RESULT :\n================\n\n"
                                    "--------------------------------------------------------------------------\n"
                                    "VD       Size FreSpc   ReqSize  AbsUsrSz %FreSpc NewSize  Status NoArrExp \n"
                                    "--------------------------------------------------------------------------\n"
                                    " 4 976.562 MB 2.861 GB 2.441 GB 2.460 GB      86 3.414 GB -      1.907 GB \n"
                                    "--------------------------------------------------------------------------\n\n" +
                                    kResultLegend)
        << grow.r.out;
    std::vector<std::string> resizes = requests("0x04060000"), recons = requests("0x03070100");
    ASSERT_EQ(resizes.size(), 1u) << journal();
    ASSERT_EQ(recons.size(), 1u) << journal();
    EXPECT_NE(resizes[0].find("len=288"), std::string::npos) << resizes[0];
    // The drive's reference (target 4, sequence 2) and b[4] = 1; 136 bytes.
    EXPECT_NE(recons[0].find("mbox=040002000100000000000000\tdir=1\tlen=136"), std::string::npos) << recons[0];
    std::string st = state();
    EXPECT_NE(st.find("{\"ref\":1,\"size\":4000000,\"drives\":[12,13]}"), std::string::npos) << st;
    EXPECT_NE(st.find("\"spans\":[{\"start\":0,\"blocks\":3580000,\"array\":1}]"), std::string::npos) << st;

    // The next process sees the reconstruction running and the new size.
    fe::Run progress = run("/c0/v4 show migrate");
    EXPECT_NE(body(progress.r.out).find(" 4 Migrate "), std::string::npos) << progress.r.out;
    EXPECT_NE(body(progress.r.out).find(" In progress "), std::string::npos) << progress.r.out;
    fe::Run list = run("/c0/v4 show");
    EXPECT_NE(body(list.r.out).find("OFF 3.414 GB stripe \n"), std::string::npos) << list.r.out;
    // A second growth waits until the firmware allows it.
    fe::Run again = run("/c0/v4 expand size=10MB");
    EXPECT_NE(body(again.r.out).find(std::string(kFailureHead) + "expansion operation failed\n"), std::string::npos)
        << again.r.out;
}

struct ExpandRefusal {
    const char *command;
    std::string scenario;
    std::string description;
    const char *row;
};

TEST_F(VdCommands, ExpansionRefusals) {
    const ExpandRefusal cases[] = {
        {"/c0/v4 show expansion", scenario(), "Online Capacity Expansion without adding drives is not supported\n",
         nullptr},
        {"/c0/v4 expand size=10MB", scenario(), "Online Capacity Expansion without adding drives is not supported\n",
         nullptr},
        // Drive 0 fills its array and the array its drives.
        {"/c0/v0 expand size=10MB", expandable(), "expansion operation failed\n", " 0 OCE Not possible \n"},
        {"/c0/v4,7 expand size=10MB", expandable(), "expansion operation failed\n", " 7 Not Found \n"},
        {"/c0/v7 show expansion", expandable(), "None\n", " 7 Not Found \n"},
    };
    for (const ExpandRefusal &c : cases) {
        useScenario(c.scenario);
        fe::Run r = run(c.command);
        std::vector<std::string> recons = requests("0x03070100");
        const std::string b = body(r.r.out);
        EXPECT_NE(b.find(std::string(kFailureHead) + c.description), std::string::npos) << c.command << "\n" << b;
        if (c.row) {
            EXPECT_NE(b.find(c.row), std::string::npos) << c.command << "\n" << b;
        }
        EXPECT_NE(r.r.exitCode, 0) << c.command;
        // v4,7: drive 4 still grows; otherwise nothing is sent.
        EXPECT_EQ(recons.size(), std::string(c.command) == "/c0/v4,7 expand size=10MB" ? 1u : 0u) << c.command;
    }
}

} // namespace

namespace {

TEST_F(VdCommands, MigrationAddsADriveAndRunsAcrossProcesses) {
    // Real time: the reconstruction must still run at the second process.
    timeScale = "1";
    fe::Run start = run("/c0/v4 start migrate type=raid5 option=add drives=252:5");
    EXPECT_EQ(body(start.r.out), std::string(kSuccessHead) + "Start Reconstruction Operation Success\n\n")
        << start.r.out;
    std::vector<std::string> recons = requests("0x03070100");
    ASSERT_EQ(recons.size(), 1u) << journal();
    EXPECT_NE(recons[0].find("mbox=040002000100000000000000\tdir=1\tlen=136"), std::string::npos) << recons[0];
    // The firmware takes drive 15 into the array and runs the reconstruction.
    std::string st = state();
    EXPECT_NE(st.find("{\"ref\":1,\"size\":2000000,\"drives\":[12,13,15]}"), std::string::npos) << st;
    EXPECT_NE(st.find("\"raid\":5"), std::string::npos) << st;
    fe::Run first = run("/c0/v4 show migrate");
    EXPECT_NE(body(first.r.out).find(" 4 Migrate "), std::string::npos) << first.r.out;
    EXPECT_NE(body(first.r.out).find("In progress"), std::string::npos) << first.r.out;
    fe::Run list = run("/c0/v4 show");
    EXPECT_NE(body(list.r.out).find("1/4   RAID5 Optl"), std::string::npos) << list.r.out;
    // A second migration waits for the first.
    fe::Run again = run("/c0/v4 start migrate type=raid5 option=add drives=252:6");
    EXPECT_NE(body(again.r.out).find(std::string(kFailureHead)), std::string::npos) << again.r.out;
}

// A drive the migration adds is spun up first; a refused spin-up ends the
// command with the controller's status before anything is reconstructed.
TEST_F(VdCommands, MigrationEndsWithTheStatusOfAFailedSpinUp) {
    std::string sc = replaced(vdtest::scenario("", "", R"(, "faults": [{"opcode": 34406912, "status": 3}])"),
                              "[1508, 4, 2]]", "[1508, 4, 2], [1516, 4, 512]]");
    useScenario(
        replaced(sc, "\"slot\": 5, \"state\": \"UGood\"", "\"slot\": 5, \"state\": \"UGood\", \"powerState\": 2"));
    fe::Run r = run("/c0/v4 start migrate type=raid5 option=add drives=252:5");
    EXPECT_EQ(body(r.r.out), std::string(kFailureHead) + "invalid arguments \n\n") << r.r.out;
    EXPECT_EQ(r.r.exitCode, 3);
    EXPECT_EQ(requests("0x020D0200").size(), 1u) << journal();
    EXPECT_TRUE(requests("0x03070100").empty()) << journal();
}

struct CommandText {
    const char *command;
    const char *expected;
};

TEST_F(VdCommands, MigrationRefusals) {
    const CommandText cases[] = {
        {"/c0/vall start migrate type=raid5 option=add drives=252:5", "Multiple VD's specified\n"},
        {"/c0/v0,4 start migrate type=raid5 option=add drives=252:5", "Multiple VD's specified\n"},
        // Slot 11 holds a drive of 4096-byte blocks.
        {"/c0/v4 start migrate type=raid5 option=add drives=252:11",
         "Migrate operation failed due to block size mismatch.\n"},
        {"/c0/v4 start migrate type=raid0 option=remove drives=252:40",
         "None\n\nDetailed Status :\n===============\n\n"
         "------------------------------------------------------------\n"
         "Drive        Status  ErrCd ErrMsg                           \n"
         "------------------------------------------------------------\n"
         "/c0/e252/s40 Failure   255 Failed to access Physical Device \n"
         "------------------------------------------------------------\n\n"},
    };
    for (const CommandText &c : cases) {
        fe::Run r = run(c.command);
        EXPECT_EQ(body(r.r.out), std::string(kFailureHead) + c.expected + "\n") << c.command;
        EXPECT_NE(r.r.exitCode, 0) << c.command;
    }
    EXPECT_TRUE(requests("0x03070100").empty()) << journal();
    // A bay without a drive is reported and the others still migrate.
    fe::Run partly = run("/c0/v4 start migrate type=raid5 option=add drives=252:5,252:40");
    EXPECT_NE(body(partly.r.out).find("/c0/e252/s40 Failure     255 Failed to access Physical Device \n"),
              std::string::npos)
        << partly.r.out;
    EXPECT_EQ(requests("0x03070100").size(), 1u) << journal();
}

} // namespace

namespace {

TEST_F(VdCommands, OneRaid0PerDriveTakesTheNamesInOrder) {
    fe::Run add = run("/c0 add vd each r0 name=a,b drives=252:5-7");
    EXPECT_EQ(body(add.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << add.r.out;
    EXPECT_EQ(requests("0x04020000").size(), 3u) << journal();
    fe::Run show = run("/c0/vall show");
    EXPECT_NE(body(show.r.out)
                  .find("2/1   RAID0 Optl  RW     No      RWTD  -   OFF 976.562 MB a      \n"
                        "3/2   RAID0 Optl  RW     No      RWTD  -   OFF 976.562 MB b      \n"
                        "4/3   RAID0 Optl  RW     No      RWTD  -   OFF 976.562 MB        \n"),
              std::string::npos)
        << show.r.out;
    // A drive already used gets its row; the others are still configured.
    fe::Run mixed = run("/c0 add vd each r0 drives=252:5,252:8");
    EXPECT_EQ(body(mixed.r.out), std::string(kFailureHead) + "Add VD Failed.\n\nDetailed Status :\n===============\n\n"
                                                             "-------------------------------------\n"
                                                             "Drive ErrCd Status  Description      \n"
                                                             "-------------------------------------\n"
                                                             "252:5   255 Failed  Not Configurable \n"
                                                             "252:8     0 Success Add VD           \n"
                                                             "-------------------------------------\n\n\n")
        << mixed.r.out;
    EXPECT_EQ(requests("0x04020000").size(), 4u) << journal();
}

// Without a drive list every drive the controller lists as unconfigured is
// tried: the R0 form gives each its row and fails for the one it cannot use
// (the global spare on slot 4); the JBOD form skips that one silently.
TEST_F(VdCommands, EachFormsWithoutDrivesTakeTheUnconfiguredList) {
    fe::Run r0 = run("/c0 add vd each r0");
    const std::string b = body(r0.r.out);
    EXPECT_NE(b.find(std::string(kFailureHead) + "Add VD Failed.\n"), std::string::npos) << b;
    EXPECT_NE(b.find("252:4    255 Failed  Not Configurable \n252:5      0 Success Add VD           \n"),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("252:11     0 Success Add VD           \n"), std::string::npos) << b;
    EXPECT_EQ(r0.r.exitCode, 255);
    EXPECT_EQ(requests("0x04020000").size(), 7u) << journal();

    useScenario(vdtest::scenario());
    fe::Run jbod = run("/c0 add jbod");
    EXPECT_EQ(body(jbod.r.out), std::string(kSuccessHead) + "Add JBOD Succeeded.\n\n") << jbod.r.out;
    EXPECT_EQ(jbod.r.exitCode, 0);
    // Device ids 15 to 21; the spare (14) is not asked.
    std::vector<std::string> makes = requests("0x04070200");
    EXPECT_EQ(makes.size(), 7u) << journal();
    for (const std::string &m : makes) {
        EXPECT_EQ(m.find("mbox=0e"), std::string::npos) << m;
    }
}

struct AfterCase {
    const char *before; // a command run first, or null
    const char *options;
    const char *head; // the answer from "Controller" on starts with it
    int exitCode;
    const char *starts; // start blocks of the new drives, empty when none is made
};

// Placement in a drive group of three 100 MB drives whose middle one was
// deleted: without "aftervd" the first hole, also when the free space at the
// end is larger; with it the extent right behind that drive, each further
// size behind the one made before it; a drive followed by another, or one of
// another drive group, gives no place.
TEST_F(VdCommands, AfterVdPlacesTheNewDrivesBehindTheNamedOne) {
    const std::string ok = std::string(kSuccessHead) + "Add VD Succeeded.\n\n";
    const std::string touching =
        std::string(kFailureHead) + "invalid arguments , Insufficient space after specified ld\n";
    const std::string none = std::string(kFailureHead) + "invalid arguments \n";
    const AfterCase cases[] = {
        {nullptr, "size=10 drives=252:5-7", ok.c_str(), 0, "102400"},
        {nullptr, "size=10,10 drives=252:5-7 aftervd=1", ok.c_str(), 0, "102400 112640"},
        {nullptr, "size=10 drives=252:5-7 aftervd=3", ok.c_str(), 0, "307200"},
        {"/c0 add vd r5 size=10 drives=252:5-7 aftervd=1", "size=10 drives=252:5-7 aftervd=1", touching.c_str(), 3, ""},
        {nullptr, "size=10 drives=252:5-7 aftervd=4", none.c_str(), 3, ""},
    };
    for (const AfterCase &c : cases) {
        useScenario(vdtest::scenario());
        ASSERT_EQ(run("/c0 add vd r5 size=100,100,100 drives=252:5-7").r.exitCode, 0);
        ASSERT_EQ(run("/c0/v2 del force").r.exitCode, 0);
        if (c.before) {
            ASSERT_EQ(run(c.before).r.exitCode, 0) << c.before;
        }
        const size_t adds = requests("0x04020000").size();
        fe::Run r = run(std::string("/c0 add vd r5 ") + c.options);
        EXPECT_EQ(body(r.r.out).rfind(c.head, 0), 0u) << c.options << "\n" << r.r.out;
        EXPECT_EQ(r.r.exitCode, c.exitCode) << c.options;
        std::vector<std::string> starts = words(c.starts);
        EXPECT_EQ(requests("0x04020000").size(), adds + starts.size()) << c.options << "\n" << journal();
        for (const std::string &at : starts) {
            EXPECT_NE(state().find("{\"start\":" + at + ",\"blocks\":10240,\"array\":2}"), std::string::npos)
                << c.options << " at " << at << "\n"
                << state();
        }
    }
}

TEST_F(VdCommands, OneJbodPerDriveIsListedByTheNextProcess) {
    fe::Run add = run("/c0 add jbod drives=252:9");
    EXPECT_EQ(body(add.r.out), std::string(kSuccessHead) + "Add JBOD Succeeded.\n\n") << add.r.out;
    std::vector<std::string> makes = requests("0x04070200");
    ASSERT_EQ(makes.size(), 1u) << journal();
    // The drive's reference: device id 19, sequence number 1.
    EXPECT_NE(makes[0].find("mbox=130001000000000000000000"), std::string::npos) << makes[0];
    fe::Run list = run("/c0/jbodall show");
    EXPECT_NE(body(list.r.out).find(" 1 252:9    19 Onln  SAS  HDD 976.562 MB 512B Disk             SIMDISK       \n"),
              std::string::npos)
        << list.r.out;
    // Named drives that cannot be used get rows; nothing more is sent.
    fe::Run again = run("/c0 add jbod drives=252:9,252:0");
    EXPECT_EQ(body(again.r.out), std::string(kFailureHead) +
                                     "Add JBOD Failed.\n\nDetailed Status :\n===============\n\n"
                                     "------------------------------------\n"
                                     "Drive ErrCd Status Description      \n"
                                     "------------------------------------\n"
                                     "252:9   255 Failed Not Configurable \n"
                                     "252:0   255 Failed Not Configurable \n"
                                     "------------------------------------\n\n\n")
        << again.r.out;
    EXPECT_EQ(requests("0x04070200").size(), 1u) << journal();
}

} // namespace

namespace {

struct Setting {
    const char *options;
    const char *row;
    const char *opcode; // the request sent, or null when nothing may be sent
    const char *sent;   // a part of its journal line
};

// Security, visibility, unmap, boot drive, data protection, cache bypass and
// emulation of drive 4 on a controller with unmap, cache-bypass, forced-512e,
// emulated-drive and protection-information support.
TEST_F(VdCommands, SecurityVisibilityUnmapBootProtectionBypassAndEmulation) {
    const std::string s = withInfo(", [1508, 4, 1048578], [2024, 4, 132096], [1956, 4, 131073]");
    const std::string bootOn = "data=04" + std::string(124, '0') + "fc";
    const Setting cases[] = {
        {"security=on", " 4 Security On    Success     0 -      \n", "0x030C0000", "mbox=040002000000"},
        {"security=off", " 4 Security Off   Failed   255 disabling security is not supported \n", nullptr, nullptr},
        {"hidden=on", " 4 Hidden   On    Success     0 -      \n", "0x03040020", "mbox=040002000000"},
        {"hidden=off", " 4 Hidden   Off   Success     0 -      \n", "0x03040030", "mbox=040002000000"},
        // Byte 25 bit 4; every other byte as read.
        {"unmap=on", " 4 SCSI Unmap ON    Success     0 -      \n", "0x03040000",
         "data=0400020073747269706500000000000000000000010000010010000000000000"},
        // Target 4 and a checksum that brings the 64 bytes to 0.
        {"bootdrive=on", " 4 Boot Drive On    Success     0 -      \n", "0x010C0200", bootOn.c_str()},
        {"bootdrive=off", " 4 Boot Drive Off   Success     0 -      \n", "0x010C0200", "data=ffff00"},
        {"pi=off", " 4 Data Protection Off   Success     0 -      \n", "0x03140100", "mbox=040002000000"},
        // Byte 28: size 1 in bits 2-4, mode 2 in bits 5-7.
        {"cbsize=1 cbmode=2", " 4 Cachebypass -     Success     0 -      \n", "0x03040000",
         "data=0400020073747269706500000000000000000000010000010000000044000000"},
        // The highest size and mode: 2 << 2 | 7 << 5.
        {"cbsize=2 cbmode=7", " 4 Cachebypass -     Success     0 -      \n", "0x03040000",
         "data=04000200737472697065000000000000000000000100000100000000e8000000"},
        {"cbsize=3 cbmode=1", " 4 Cachebypass 3     Failed   255 range 0<=val<=2 \n", nullptr, nullptr},
        {"cbsize=1 cbmode=8", " 4 Cachebypass 1     Failed   255 range 0<=val<=7 \n", nullptr, nullptr},
        {"cbsize=5 cbmode=9", " 4 Cachebypass 5     Failed   255 range 0<=val<=7 \n", nullptr, nullptr},
        // Forced 512e: forceEmulation set, emulationType clear.
        {"emulationtype=2", " 4 Emulation Type 2     Success     0 -      \n", "0x03040000",
         "data=0400020073747269706500000000000000000000010000010020000000000000"},
        {"emulationtype=1", " 4 Emulation Type 1     Success     0 -      \n", "0x03040000",
         "data=0400020073747269706500000000000000000000010000010008000000000000"},
        {"emulationtype=0", " 4 Emulation Type 0     Failed   255 512E Emulation is disabled on this Controller. \n",
         nullptr, nullptr},
        {"emulationtype=3", " 4 Emulation Type 3     Failed   255 Invalid Emulation Type. \n", nullptr, nullptr},
    };
    for (const Setting &c : cases) {
        useScenario(s);
        fe::Run r = run(std::string("/c0/v4 set ") + c.options);
        const std::string b = body(r.r.out);
        EXPECT_NE(b.find(c.row), std::string::npos) << c.options << "\n" << b;
        EXPECT_EQ(r.r.exitCode, c.opcode ? 0 : 255) << c.options;
        const char *changing[] = {"0x030C0000", "0x03040020", "0x03040030", "0x03040000", "0x010C0200", "0x03140100"};
        for (const char *op : changing) {
            std::vector<std::string> sent = requests(op);
            if (c.opcode && std::string(op) == c.opcode) {
                ASSERT_EQ(sent.size(), 1u) << c.options << "\n" << journal();
                EXPECT_NE(sent[0].find(c.sent), std::string::npos) << c.options << "\n" << sent[0];
            } else {
                EXPECT_TRUE(sent.empty()) << c.options << " sent " << op;
            }
        }
    }
    // Two volumes: the manufacturing defaults are read once for the command.
    useScenario(s);
    fe::Run both = run("/c0/v0,4 set emulationtype=1");
    EXPECT_NE(body(both.r.out)
                  .find(" 0 Emulation Type 1     Success     0 -      \n"
                        " 4 Emulation Type 1     Success     0 -      \n"),
              std::string::npos)
        << both.r.out;
    EXPECT_EQ(requests("0x010E0201").size(), 1u) << journal();
    EXPECT_EQ(requests("0x03040000").size(), 2u) << journal();
    // Two emulation types: each write takes its own attribute, the row its text.
    useScenario(s);
    fe::Run twice = run("/c0/v4 set emulationtype=1 emulationtype=2");
    EXPECT_NE(body(twice.r.out)
                  .find(" 4 Emulation Type 1     Success     0 -      \n"
                        " 4 Emulation Type 2     Success     0 -      \n"),
              std::string::npos)
        << twice.r.out;
    std::vector<std::string> writes = requests("0x03040000");
    ASSERT_EQ(writes.size(), 2u) << journal();
    EXPECT_NE(writes[0].find("data=0400020073747269706500000000000000000000010000010008000000000000"),
              std::string::npos)
        << writes[0];
    EXPECT_NE(writes[1].find("data=0400020073747269706500000000000000000000010000010020000000000000"),
              std::string::npos)
        << writes[1];
    // The written bits come back in the next process.
    useScenario(s);
    run("/c0/v4 set cbsize=2 cbmode=1");
    fe::Run show = run("/c0/v4 show all");
    EXPECT_NE(body(show.r.out).find("Cachebypass size = Cachebypass-256k\nCachebypass Mode = Cachebypass Standard\n"),
              std::string::npos)
        << show.r.out;
}

// Creation with cache bypass on a controller that offers it (adapterOperations3
// bit 17): mode and size 0 to 7, the mode tested first; nothing is created
// for a value one past either limit.
TEST_F(VdCommands, AddWithCacheBypassAtItsLimits) {
    const struct {
        const char *options;
        const char *description;
    } cases[] = {
        {"cbsize=7 cbmode=8", "Valid range for  cache bypass mode is from 0 to 7"},
        {"cbsize=8 cbmode=7", "Valid range for cache bypass size is from 0 to 7"},
        {"cbsize=8 cbmode=8", "Valid range for  cache bypass mode is from 0 to 7"},
    };
    for (const auto &c : cases) {
        useScenario(withInfo(", [2024, 4, 131072]"));
        fe::Run r = run(std::string("/c0 add vd r5 drives=252:5-7 ") + c.options);
        EXPECT_EQ(body(r.r.out), std::string(kFailureHead) + c.description + "\n\n") << c.options << "\n" << r.r.out;
        EXPECT_EQ(r.r.exitCode, 255) << c.options;
        EXPECT_TRUE(requests("0x04020000").empty()) << c.options;
    }
    useScenario(withInfo(", [2024, 4, 131072]"));
    fe::Run r = run("/c0 add vd r5 drives=252:5-7 cbsize=7 cbmode=7");
    EXPECT_EQ(body(r.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << r.r.out;
    EXPECT_EQ(requests("0x04020000").size(), 1u);
}

TEST_F(VdCommands, SettingsTheControllerRefuses) {
    const Setting cases[] = {
        {"pi=off", " 4 Data Protection -     Failed   255 Not Supported \n", nullptr, nullptr},
        {"unmap=on", " 4 SCSI Unmap ON    Failed   255 SCSI Unmap not supported. \n", nullptr, nullptr},
        {"cbsize=1 cbmode=2", " 4 Cachebypass 1     Failed   255 Cachebypass is not supported on the Controller.. \n",
         nullptr, nullptr},
        // Each refusal row with the text of its own attribute.
        {"cbsize=1 cbmode=2 cbsize=2 cbmode=1",
         " 4 Cachebypass 1     Failed   255 Cachebypass is not supported on the Controller.. \n"
         " 4 Cachebypass 2     Failed   255 Cachebypass is not supported on the Controller.. \n",
         nullptr, nullptr},
        {"emulationtype=2",
         " 4 Emulation Type 2     Failed   255 512E-Force Emulation is disabled on this Controller.. \n", nullptr,
         nullptr},
        {"emulationtype=1 emulationtype=2",
         " 4 Emulation Type 1     Failed   255 512E Emulation is disabled on this Controller.        \n"
         " 4 Emulation Type 2     Failed   255 512E-Force Emulation is disabled on this Controller.. \n",
         nullptr, nullptr},
    };
    for (const Setting &c : cases) {
        fe::Run r = run(std::string("/c0/v4 set ") + c.options);
        EXPECT_NE(body(r.r.out).find(c.row), std::string::npos) << c.options << "\n" << body(r.r.out);
        EXPECT_EQ(r.r.exitCode, 255) << c.options;
    }
    EXPECT_TRUE(requests("0x03040000").empty()) << journal();
    EXPECT_TRUE(requests("0x03140100").empty()) << journal();
}

} // namespace

namespace {

// Target id 9 is an SSD caching drive of one drive on a controller with
// SSD caching (512 GB), manual association and allowed-operation checks.
std::string withCache() {
    std::string s = replaced(withJbod(), "[1508, 4, 2]]", "[1508, 4, 65538], [1936, 2, 512], [1504, 4, 4194304]]");
    return replaced(s, "\"patch\": [[52, 1, 4]]", "\"patch\": [[47, 1, 1]], \"sscd\": 1");
}

TEST_F(VdCommands, SsdCachingJoinsAndLeavesThePoolAcrossProcesses) {
    useScenario(withCache());
    fe::Run on = run("/c0/v4 set ssdcaching=on");
    EXPECT_NE(body(on.r.out).find(" 4 SSDCaching On    Success     0 -      \n"), std::string::npos) << on.r.out;
    std::vector<std::string> sets = requests("0x03100100");
    ASSERT_EQ(sets.size(), 1u) << journal();
    // The whole pool: 16 bytes (count + 15), one member, target id 4.
    EXPECT_NE(sets[0].find("len=16"), std::string::npos) << sets[0];
    EXPECT_NE(sets[0].find("data=1000000001000000000000040"), std::string::npos) << sets[0];
    fe::Run show = run("/c0/v9 show all");
    EXPECT_NE(body(show.r.out).find("Target ID of associated VDs = 4\n"), std::string::npos) << show.r.out;

    const CommandText refusals[] = {
        {"/c0/v4 set ssdcaching=on", " 4 SSDCaching On    Failed   255 SSD Caching is already enabled \n"},
        {"/c0/v9 set ssdcaching=on", " 9 SSDCaching On    Failed   255 VD is part of Cache pool \n"},
        {"/c0/v0 set ssdcaching=off", " 0 SSDCaching Off   Failed   255 SSD Caching is not enabled for this VD. \n"},
    };
    for (const CommandText &c : refusals) {
        fe::Run r = run(c.command);
        EXPECT_NE(body(r.r.out).find(c.expected), std::string::npos) << c.command << "\n" << body(r.r.out);
        EXPECT_EQ(r.r.exitCode, 255) << c.command;
    }
    EXPECT_EQ(requests("0x03100100").size(), 1u) << journal();

    // Leaving writes an empty pool of 15 bytes; a second leave is refused.
    fe::Run off = run("/c0/v4 set ssdcaching=off");
    EXPECT_NE(body(off.r.out).find(" 4 SSDCaching Off   Success     0 -      \n"), std::string::npos) << off.r.out;
    sets = requests("0x03100100");
    ASSERT_EQ(sets.size(), 2u) << journal();
    EXPECT_NE(sets[1].find("len=15"), std::string::npos) << sets[1];
    fe::Run again = run("/c0/v4 set ssdcaching=off");
    EXPECT_NE(body(again.r.out).find(" 4 SSDCaching Off   Failed   255 Invalid VD Number. \n"), std::string::npos)
        << again.r.out;
    fe::Run after = run("/c0/v9 show all");
    EXPECT_NE(body(after.r.out).find("Target ID of associated VDs = None\n"), std::string::npos) << after.r.out;
}

// The operation views from the drive's progress record: share done, state
// and the time left worked out from the time spent so far.
TEST_F(VdCommands, OperationProgressAndTimeLeft) {
    struct Case {
        const char *name;
        const char *record; // patch of virtual drive 4's progress record
        const char *view;
        const char *row;
    } cases[] = {
        {"initialization half done in 600 s", "[0, 4, 4], [12, 2, 32768], [14, 2, 600]", "init",
         " 4 INIT             50 In progress 9 Minutes           \n"},
        {"check a quarter done in 600 s", "[0, 4, 1], [4, 2, 16384], [6, 2, 600]", "cc",
         " 4 CC               25 In progress 29 Minutes          \n"},
        // The erase reads the check's entry.
        {"erase a quarter done in 600 s", "[0, 4, 16], [4, 2, 16384], [6, 2, 600]", "erase",
         " 4 ERASE            25 In progress 29 Minutes          \n"},
        {"check at its end, still flagged", "[0, 4, 1], [4, 2, 65535], [6, 2, 600]", "cc",
         " 4 CC              100 Completed -                   \n"},
        {"check just started", "[0, 4, 1], [4, 2, 0], [6, 2, 0]", "cc",
         " 4 CC                0 In progress 0 Seconds           \n"},
        {"check paused", "[24, 4, 1], [4, 2, 16384]", "cc", " 4 CC        -         Paused -                   \n"},
        {"initialization with only its pause bit", "[24, 4, 4], [12, 2, 16384]", "init",
         " 4 INIT      -         Not in progress -                   \n"},
        {"background initialization paused", "[24, 4, 2]", "bgi",
         " 4 BGI       -         Paused -                   \n"},
        {"nothing running", "", "cc", " 4 CC        -         Not in progress -                   \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string s = scenario();
        const std::string at = R"("targetId": 4,)";
        s.replace(s.find(at), at.size(), at + R"( "progress": {"patch": [)" + c.record + "]},");
        useScenario(s);
        fe::Run r = run(std::string("/c0/v4 show ") + c.view);
        const std::string b = body(r.r.out);
        EXPECT_NE(b.find(std::string("\n") + c.row), std::string::npos) << b;
        EXPECT_NE(b.find("Status = Success\n"), std::string::npos) << b;
        EXPECT_EQ(r.r.exitCode, 0);
    }
}

} // namespace
