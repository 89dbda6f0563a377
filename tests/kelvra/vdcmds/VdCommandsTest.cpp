// Creation and deletion of virtual drives through the built program against
// the simulated firmware, each step a separate kelvra process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "VdFixture.h"
#include "WaitFor.h"

namespace {

using namespace vdtest;

TEST_F(VdCommands, Raid5OnNewDrivesIsSeenAndDeletedByLaterProcesses) {
    fe::Run add = run("/c0 add vd r5 size=100 name=freshfifteen015 drives=252:5-7"); // the longest name
    EXPECT_EQ(body(add.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << add.r.out;
    EXPECT_EQ(add.r.exitCode, 0);
    std::vector<std::string> adds = requests("0x04020000");
    ASSERT_EQ(adds.size(), 1u) << journal();
    // Header, one plain array record, one logical drive: 32 + 288 + 256 bytes.
    EXPECT_NE(adds[0].find("len=576"), std::string::npos) << adds[0];
    EXPECT_NE(adds[0].find("status=0x0"), std::string::npos) << adds[0];
    // The firmware keeps the new drive under the lowest free target id (1),
    // on a new array (2) of the three drives, 100 MB over two data drives.
    std::string s = state();
    EXPECT_NE(s.find("{\"targetId\":1,\"seqNum\":1,\"name\":\"freshfifteen015\""), std::string::npos) << s;
    EXPECT_NE(s.find("{\"ref\":2,\"size\":2000000,\"drives\":[15,16,17]}"), std::string::npos) << s;
    EXPECT_NE(s.find("\"raid\":5,\"rlq\":3,\"srl\":0,\"stripe\":7,\"drivesPerSpan\":3,\"state\":3,"
                     "\"spans\":[{\"start\":0,\"blocks\":102400,\"array\":2}]"),
              std::string::npos)
        << s;

    // The next process finds the drive by its target id and deletes it.
    fe::Run del = run("/c0/v1 del force");
    EXPECT_EQ(body(del.r.out), std::string(kSuccessHead) + "Delete VD succeeded\n\n") << del.r.out;
    EXPECT_EQ(del.r.exitCode, 0);
    std::vector<std::string> dels = requests("0x03090000");
    ASSERT_EQ(dels.size(), 1u) << journal();
    // Reference of target 1 with its sequence number, force flag in byte 4.
    EXPECT_NE(dels[0].find("mbox=01000100010"), std::string::npos) << dels[0];

    // And the one after that no longer has it.
    fe::Run again = run("/c0/v1 del force");
    EXPECT_NE(body(again.r.out).find(std::string(kFailureHead) + "Delete VD failed\n"), std::string::npos)
        << again.r.out;
    EXPECT_NE(again.r.out.find("Invalid VD number"), std::string::npos) << again.r.out;
    EXPECT_EQ(again.r.exitCode, 255);
    EXPECT_EQ(requests("0x03090000").size(), 1u);
    // The drives are free again: a new drive group on them is accepted.
    fe::Run reuse = run("/c0 add vd r1 drives=252:5-6");
    EXPECT_EQ(body(reuse.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << reuse.r.out;
}

// A number whose low byte is a drive's target id but that names no drive:
// nothing is deleted, the drive of that low byte least of all, and nothing
// the lookup built is left behind.
TEST_F(VdCommands, ANumberThatNamesNoDriveDeletesNothing) {
    for (const char *command : {"/c0/v256-256 del force", "/c0/v260-260 del force"}) {
        SCOPED_TRACE(command);
        fe::Run r = run(command);
        EXPECT_EQ(body(r.r.out), std::string(kFailureHead) + "Delete VD failed\n\n") << r.r.out;
        EXPECT_EQ(r.r.exitCode, 255);
        EXPECT_EQ(r.r.err.find("LeakSanitizer"), std::string::npos) << r.r.err;
        EXPECT_TRUE(requests("0x03090000").empty()) << journal();
    }
    fe::Run show = run("/c0/vall show");
    EXPECT_NE(body(show.r.out).find("\n0/0   RAID1 "), std::string::npos) << show.r.out;
}

// Three sizes: the first VD makes the drive group, the others go into its
// free space, the last takes what is left.
TEST_F(VdCommands, SeveralSizesFillTheNewDriveGroup) {
    fe::Run add = run("/c0 add vd r5 size=100,200,remaining name=a,b,c drives=252:5-7");
    EXPECT_EQ(body(add.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << add.r.out;
    EXPECT_EQ(requests("0x04020000").size(), 3u) << journal();
    fe::Run show = run("/c0/vall show");
    std::string b = body(show.r.out);
    EXPECT_NE(b.find("2/1   RAID5 Optl  RW     No      RWTD  -   OFF 100.000 MB a      \n"
                     "2/2   RAID5 Optl  RW     No      RWTD  -   OFF 200.000 MB b      \n"
                     "2/3   RAID5 Optl  RW     No      RWTD  -   OFF   1.614 GB c      \n"),
              std::string::npos)
        << b;
    // Each later VD starts where the one before it ends.
    std::string st = state();
    EXPECT_NE(st.find("\"spans\":[{\"start\":102400,\"blocks\":204800,\"array\":2}]"), std::string::npos) << st;
    // Nothing is left for a fourth.
    fe::Run full = run("/c0 add vd r5 size=50 drives=252:5-7");
    EXPECT_NE(body(full.r.out).find(std::string(kFailureHead) + "disk doesn't have enough capacity\n"),
              std::string::npos)
        << full.r.out;
    EXPECT_EQ(full.r.exitCode, 13);
    EXPECT_EQ(requests("0x04020000").size(), 3u);
}

// On a drive of 4096-byte blocks the row of a "remaining" size shows the
// size the drive got, as the drive list does.
TEST_F(VdCommands, RemainingSizeRowOnALargeBlockDrive) {
    fe::Run add = run("/c0 add vd r0 size=100,remaining,50 drives=252:11");
    EXPECT_NE(body(add.r.out).find("100.000 MB     0 Success None                              \n"
                                   "7.531 GB       0 Success None                              \n"
                                   "50.000 MB     13 Failed  disk doesn't have enough capacity \n"),
              std::string::npos)
        << add.r.out;
    EXPECT_EQ(add.r.exitCode, 13);
    fe::Run show = run("/c0/vall show");
    EXPECT_NE(body(show.r.out).find("2/2   RAID0 Optl  RW     No      RWTD  -   OFF   7.531 GB        \n"),
              std::string::npos)
        << show.r.out;
}

TEST_F(VdCommands, DeleteWithoutForceKeepsADriveThatMayHoldData) {
    fe::Run del = run("/c0/v4 del");
    std::string b = body(del.r.out);
    EXPECT_NE(b.find(std::string(kFailureHead) + "Delete VD failed\n"), std::string::npos) << b;
    EXPECT_NE(b.find("VD has OS/FS, use 'force' option"), std::string::npos) << b;
    EXPECT_EQ(del.r.exitCode, 255);
    EXPECT_TRUE(requests("0x03090000").empty()) << journal();
    fe::Run force = run("/c0/v4 del force");
    EXPECT_EQ(body(force.r.out), std::string(kSuccessHead) + "Delete VD succeeded\n\n") << force.r.out;
}

TEST_F(VdCommands, ANumberNamedTwiceIsDeletedOnce) {
    fe::Run del = run("/c0/v0,0 del force");
    EXPECT_EQ(body(del.r.out), std::string(kSuccessHead) + "Delete VD succeeded\n\n") << del.r.out;
    EXPECT_EQ(requests("0x03090000").size(), 1u) << journal();
}

// A range bound beyond the int range names no virtual drive: it is not read
// back as another number (2^32 as 0, 2^32 + 4 as 4) and nothing is deleted.
TEST_F(VdCommands, AHugeRangeBoundNamesNoDrive) {
    for (const char *command : {"/c0/v4294967296-4294967296 del force", "/c0/v4294967300-4294967300 del force",
                                "/c0/v2147483648-2147483648 del force", "/c0/v4294967300-4294967300 show"}) {
        SCOPED_TRACE(command);
        fe::Run r = run(command);
        EXPECT_NE(body(r.r.out).find("255 Invalid VD number"), std::string::npos) << r.r.out;
        EXPECT_EQ(r.r.exitCode, 255);
    }
    EXPECT_TRUE(requests("0x03090000").empty()) << journal();
}

TEST_F(VdCommands, DeleteConfigClearsEveryDrive) {
    fe::Run del = run("/c0 delete config force");
    EXPECT_EQ(body(del.r.out), std::string(kSuccessHead) + "Configuration cleared successfully\n\n") << del.r.out;
    std::vector<std::string> clears = requests("0x04030000");
    ASSERT_EQ(clears.size(), 1u) << journal();
    EXPECT_NE(clears[0].find("mbox=01"), std::string::npos) << clears[0];
    fe::Run gone = run("/c0/v0 del force");
    EXPECT_NE(gone.r.out.find("Invalid VD number"), std::string::npos) << gone.r.out;
}

struct Refusal {
    const char *command;
    const char *description;
    // A firmware status is the exit status, a failure of the tool's own 255.
    int exitCode = 255;
};

// Every refusal leaves the configuration untouched: no CFG_ADD is sent.
TEST_F(VdCommands, AddRefusals) {
    const Refusal cases[] = {
        {"/c0 add vd r5 drives=252:5-6", "Cannot create configuration with 2 drive(s)"},
        {"/c0 add vd r6 drives=252:5-7", "Cannot create configuration with 3 drive(s)"},
        {"/c0 add vd r10 drives=252:5-8",
         "operation not possible for current RAID level, Cannot create configuration with 1 span", 30},
        {"/c0 add vd r50 drives=252:5-10 pdperarray=4", "PD per array does not match with the specified arrays"},
        {"/c0 add vd r5 name=abcdefghijklmnop drives=252:5-7", "VD name cannot be exceeded more than 15 characters"},
        {"/c0 add vd r5 drives=252:5-7 wb wt", "Invalid combination of caching option"},
        {"/c0 add vd r5 drives=252:5-7 ra nora", "Invalid combination of caching option"},
        {"/c0 add vd r5 drives=252:5-7 fwb", "Unsupported writecache option"},
        {"/c0 add vd r5 drives=252:5-7 strip=48", "Controller Doesn't support the given Strip size\n"},
        {"/c0 add vd r5 size=remaining drives=252:5-7", "First VD size cannot be remaining"},
        {"/c0 add vd r5 size=1 drives=252:5-7", "Operation add VD failed due to invalid VD size"},
        {"/c0 add vd r5 size=100000000 drives=252:5-7",
         "disk doesn't have enough capacity, Insufficient space.\n\n"
         "Detailed Status :\n===============\n\n"
         "---------------------------------------------------------\n"
         "VD        ErrCd Status Description                       \n"
         "---------------------------------------------------------\n"
         "95.367 TB    13 Failed disk doesn't have enough capacity \n"
         "---------------------------------------------------------\n",
         13},
        {"/c0 add vd r5 drives=252:5-7,30", "Invalid PDs specified"},
        {"/c0 add vd r5 drives=252:9-11", "Cannot create configuration with drives of different block size."},
        {"/c0 add vd r7 drives=252:5-7", "Unsupported RAID level"},
        {"/c0 add vd r5 drives=252:5-7 cbsize=3 cbmode=8", "Controller does not support Cachebypass on a VD "},
        {"/c0 add vd r5 drives=252:5-7 unmap", "Controller does not support SCSI unmap "},
        {"/c0 add vd each r5 drives=252:5-7", "Invalid attributes specified with option 'each'"},
        {"/c0 add vd r5 drives=252:5-7 direct cached", "Invalid combination of caching option"},
        {"/c0 add vd r000 drives=252:5-7", "Unsupported RAID level"},
        {"/c0 add vd r5 drives=252:5-7 strip=32768", "Controller Doesn't support the given Strip size\n"},
        {"/c0 add vd r5 drives=252:5-7 pi", "Controller does not support Data Protection."},
        {"/c0 add vd r5 drives=252:5-7 cachevd", "Controller has no Brevo support"},
        {"/c0 add vd r5 drives=252:5-7 emulationtype=3", "Controller does not support Emulated Drives "},
        {"/c0 add vd r5 drives=252:5-7 reusetargetid", "Reuse Target Id feature is not supported"},
        // Answered at once by the option check; nothing more follows.
        {"/c0 add vd r5 drives=252:5-7 exclusiveaccess", "Controller does not support Cluster"},
    };
    for (const Refusal &c : cases) {
        fe::Run r = run(c.command);
        EXPECT_EQ(body(r.r.out), std::string(kFailureHead) + c.description + "\n\n") << c.command << "\n" << r.r.out;
        EXPECT_EQ(r.r.exitCode, c.exitCode) << c.command;
    }
    EXPECT_TRUE(requests("0x04020000").empty()) << journal();
}

// The write policy asked for is checked against what the controller offers
// (write through alone without a battery), except on the two controller
// identities that skip the check, the scenario's among them.
TEST_F(VdCommands, AddChecksTheWritePolicyExceptOnListedControllers) {
    fe::Run listed = run("/c0 add vd r5 drives=252:5-7 wb");
    EXPECT_EQ(body(listed.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << listed.r.out;
    useScenario(replaced(scenario(), "\"deviceId\": 4322", "\"deviceId\": 4324"));
    for (const char *option : {"wb", "awb"}) {
        fe::Run r = run(std::string("/c0 add vd r5 drives=252:5-7 ") + option);
        EXPECT_EQ(body(r.r.out), std::string(kFailureHead) + "invalid arguments , Unsupported Write policy\n\n")
            << option << "\n"
            << r.r.out;
        EXPECT_EQ(r.r.exitCode, 3) << option;
    }
    EXPECT_TRUE(requests("0x04020000").empty()) << journal();
    fe::Run wt = run("/c0 add vd r5 drives=252:5-7 wt");
    EXPECT_EQ(body(wt.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << wt.r.out;
}

TEST_F(VdCommands, ConsistencyCheckRunsAcrossProcessesOnTheScaledClock) {
    // The check lasts 100 s on the controller clock, 25 s here: long enough
    // for the whole walk on a busy machine, short enough to see it move.
    timeScale = "4";
    fe::Run start = run("/c0/v0 start cc");
    EXPECT_EQ(body(start.r.out), std::string(kSuccessHead) + "Start CC Operation Success\n\n") << start.r.out;
    EXPECT_EQ(start.r.exitCode, 0);
    std::vector<std::string> starts = requests("0x03050100");
    ASSERT_EQ(starts.size(), 1u) << journal();
    // Reference of target 0 with its sequence number 5.
    EXPECT_NE(starts[0].find("mbox=000005000000000000000000"), std::string::npos) << starts[0];

    int first = progress(run("/c0/v0 show cc").r.out);
    fe::Run later;
    int second = first;
    testsupport::waitFor(
        [&] {
            later = run("/c0/v0 show cc");
            second = progress(later.r.out);
            return second != first;
        },
        20000);
    EXPECT_GE(first, 0) << later.r.out;
    EXPECT_GT(second, first) << later.r.out;
    EXPECT_LT(second, 100) << later.r.out;

    fe::Run pause = run("/c0/v0 pause cc");
    EXPECT_EQ(body(pause.r.out), std::string(kSuccessHead) + "Pause CC Operation Success\n\n") << pause.r.out;
    fe::Run paused = run("/c0/v0 show cc");
    EXPECT_NE(body(paused.r.out).find(" 0 CC        -         Paused -"), std::string::npos) << paused.r.out;
    // A paused check does not move on: the time that passes is what is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fe::Run stillPaused = run("/c0/v0 show cc");
    EXPECT_NE(body(stillPaused.r.out).find(" 0 CC        -         Paused -"), std::string::npos) << stillPaused.r.out;
    fe::Run resume = run("/c0/v0 resume cc");
    EXPECT_EQ(body(resume.r.out), std::string(kSuccessHead) + "Resume CC Operation Success\n\n") << resume.r.out;
    int resumed = progress(run("/c0/v0 show cc").r.out);
    EXPECT_GE(resumed, second);
    std::vector<std::string> sr = requests("0x03120200");
    ASSERT_EQ(sr.size(), 2u) << journal();
    EXPECT_NE(sr[0].find("mbox=000005000000000000000000"), std::string::npos) << sr[0];
    EXPECT_NE(sr[1].find("mbox=000005000100000000000000"), std::string::npos) << sr[1];

    fe::Run stop = run("/c0/v0 stop cc");
    EXPECT_EQ(body(stop.r.out), std::string(kSuccessHead) + "Stop CC Operation Success\n\n") << stop.r.out;
    EXPECT_EQ(requests("0x03050200").size(), 1u) << journal();
    fe::Run idle = run("/c0/v0 show cc");
    EXPECT_NE(body(idle.r.out).find(" 0 CC        -         Not in progress -"), std::string::npos) << idle.r.out;
    // Nothing left to stop or resume.
    fe::Run again = run("/c0/v0 stop cc");
    EXPECT_NE(body(again.r.out).find(" 0 CC        Failed   255 CC not in progress"), std::string::npos) << again.r.out;
}

TEST_F(VdCommands, OperationRefusals) {
    const Refusal cases[] = {
        // Drive 4 is not consistent and may hold data.
        {"/c0/v4 start cc", " 4 CC        Failed   255 VD not Initialized"},
        {"/c0/v4 start init", " 4 INIT      Failed   255 VD has OS/FS, use 'force' option"},
        {"/c0/v3 start init", " 3 -         Failed   255 Invalid VD number"},
        {"/c0/v0 stop init", " 0 INIT      Failed   255 Init not in progress"},
        // Nothing to pause: the firmware refuses.
        {"/c0/v0 pause bgi", " 0 BGI       Failed   255 device state doesn't support requested command", 0x32},
        {"/c0/v0 start erase simple", " 0 ERASE     Failed   255 VD has OS/FS, use 'force' option"},
        {"/c0/v0 start erase simple patternA=101010101", " 0 ERASE     Failed   255 Erase pattern exceeds 8 bits"},
    };
    for (const Refusal &c : cases) {
        fe::Run r = run(c.command);
        std::string b = body(r.r.out);
        EXPECT_EQ(b.rfind(std::string(kFailureHead) + "None\n", 0), 0u) << c.command << "\n" << b;
        EXPECT_NE(b.find(c.description), std::string::npos) << c.command << "\n" << b;
        // A failed answer fails the command.
        EXPECT_EQ(r.r.exitCode, c.exitCode) << c.command;
    }
    EXPECT_TRUE(requests("0x03050100").empty()) << journal();
    EXPECT_TRUE(requests("0x03060100").empty()) << journal();
    EXPECT_TRUE(requests("0x03130100").empty()) << journal();
}

TEST_F(VdCommands, InitialisationWithForceAndAnEraseWithItsPattern) {
    fe::Run init = run("/c0/v4 start init full force");
    EXPECT_EQ(body(init.r.out), std::string(kSuccessHead) + "Start INIT Operation Success\n\n") << init.r.out;
    std::vector<std::string> inits = requests("0x03060100");
    ASSERT_EQ(inits.size(), 1u) << journal();
    // Full initialisation: word 1 is 1.
    EXPECT_NE(inits[0].find("mbox=040002000100000000000000"), std::string::npos) << inits[0];
    fe::Run show = run("/c0/v4 show init");
    EXPECT_NE(body(show.r.out).find(" 4 INIT "), std::string::npos) << show.r.out;
    EXPECT_NE(body(show.r.out).find("In progress"), std::string::npos) << show.r.out;
    fe::Run stop = run("/c0/v4 stop init");
    EXPECT_EQ(body(stop.r.out), std::string(kSuccessHead) + "Stop INIT Operation Success\n\n") << stop.r.out;

    fe::Run erase = run("/c0/v0 start erase simple patternA=01001101 force");
    EXPECT_EQ(body(erase.r.out), std::string(kSuccessHead) + "Start ERASE Operation Success\n\n") << erase.r.out;
    std::vector<std::string> erases = requests("0x03130100");
    ASSERT_EQ(erases.size(), 1u) << journal();
    // Type simple, pattern A 0x4D, an absent pattern B sent as 0x55.
    EXPECT_NE(erases[0].find("mbox=00000500004d55"), std::string::npos) << erases[0];
    run("/c0/v0 stop erase");
    // A digit other than 0 and 1 adds its distance from "0": 0,0,1,4,8,16,33,67.
    fe::Run odd = run("/c0/v0 start erase simple patternA=00120011 force");
    EXPECT_EQ(body(odd.r.out), std::string(kSuccessHead) + "Start ERASE Operation Success\n\n") << odd.r.out;
    erases = requests("0x03130100");
    ASSERT_EQ(erases.size(), 2u) << journal();
    EXPECT_NE(erases[1].find("mbox=000005000043"), std::string::npos) << erases[1];
}

TEST_F(VdCommands, ShowForms) {
    const Refusal cases[] = {
        {"/c0/vall show", "Virtual Drives :\n==============\n\n"
                          "-----------------------------------------------------------------\n"
                          "DG/VD TYPE  State Access Consist Cache Brv sCC       Size Name   \n"
                          "-----------------------------------------------------------------\n"
                          "0/0   RAID1 Optl  RW     Yes     NRWBD -   OFF 976.562 MB mirror \n"
                          "1/4   RAID0 Optl  RW     No      NRWBD -   OFF   1.907 GB stripe \n"
                          "-----------------------------------------------------------------\n"},
        {"/c0/v3 show", " 3 Failed   255 Invalid VD number"},
        {"/c0/v0,3 show", "0/0   RAID1 Optl  RW     Yes     NRWBD -   OFF 976.562 MB mirror"},
        {"/c0/v4 show bgi", " 4 BGI       -         Not in progress -"},
        {"/c0/v4 show autobgi", " 4 ON      "},
    };
    for (const Refusal &c : cases) {
        fe::Run r = run(c.command);
        EXPECT_NE(body(r.r.out).find(c.description), std::string::npos) << c.command << "\n" << r.r.out;
    }
    fe::Run none = run("/c0/v0,3 show");
    // Both status rows are listed, the valid drive's row is still shown.
    EXPECT_NE(body(none.r.out).find(" 0 Success     0 -"), std::string::npos) << none.r.out;
    EXPECT_NE(body(none.r.out).find(" 3 Failed    255 Invalid VD number"), std::string::npos) << none.r.out;
    EXPECT_EQ(none.r.exitCode, 255);
}

struct PropertyCase {
    const char *command;
    const char *row;     // the status row of the property
    int offset;          // byte of the properties record that changes, -1 none sent
    const char *byteHex; // its value in the record sent
};

// Each property is one read-modify-write of the drive's 32-byte properties
// record; the next process reads the value back.
TEST_F(VdCommands, SetPropertiesTable) {
    const PropertyCase cases[] = {
        // Drive 0 starts with cache policy 0x01 (write back), read ahead off.
        {"/c0/v0 set wrcache=wt", " 0 wrCache  WT    Success     0 -", 20, "00"},
        {"/c0/v0 set wrcache=awb", " 0 wrCache  AWB   Success     0 -", 20, "11"},
        {"/c0/v0 set wrcache=wb", " 0 wrCache  WB    Success     0 -", 20, "01"},
        {"/c0/v0 set rdcache=ra", " 0 rdCache  RA    Success     0 -", 20, "05"},
        {"/c0/v0 set rdcache=nora", " 0 rdCache  NoRA  Success     0 -", 20, "01"},
        {"/c0/v0 set iopolicy=cached", " 0 IoPolicy Cached Success     0 -", 20, "61"},
        {"/c0/v0 set iopolicy=direct", " 0 IoPolicy Direct Success     0 -", 20, "01"},
        {"/c0/v0 set accesspolicy=ro", " 0 AccPolicy RO    Success     0 -", 21, "02"},
        {"/c0/v0 set accesspolicy=blocked", " 0 AccPolicy Blocked Success     0 -", 21, "03"},
        {"/c0/v0 set accesspolicy=rw", " 0 AccPolicy RW    Success     0 -", 21, "00"},
        {"/c0/v0 set pdcache=on", " 0 PdCac    On    Success     0 -", 22, "01"},
        {"/c0/v0 set pdcache=default", " 0 PdCac    Default Success     0 -", 22, "00"},
        {"/c0/v0 set autobgi=off", " 0 AutoBGI  Off   Success     0 -", 24, "01"},
        {"/c0/v0 set autobgi=on", " 0 AutoBGI  On    Success     0 -", 24, "00"},
        {"/c0/v0 set name=fifteencharsxx1", " 0 Name     fifteencharsxx1 Success     0 -", 4,
         "6669667465656e636861727378783100"},
        // Refusals send nothing.
        {"/c0/v0 set name=sixteencharsxx12", " 0 Name     -     Failed   255 VD name cannot exceed 15 characters", -1,
         ""},
        {"/c0/v0 set name=a name=b", " 0 Name     b     Failed   255 Multiple names not accepted.", -1, ""},
        {"/c0/v9 set rdcache=ra", " 9 -        -     Failed   255 Invalid VD number", -1, ""},
        {"/c0/v0 set hostaccess=exclusiveaccess",
         " 0 HostAccess -     Failed   255 This feature is not supported on this Controller", -1, ""},
        {"/c0/v0 set accesspolicy=rmvblkd",
         " 0 AccPolicy RmvBlkd Failed   255 No Offline SSCD or NO VD with blkdaccess", -1, ""},
    };
    for (const PropertyCase &c : cases) {
        size_t before = requests("0x03040000").size();
        fe::Run r = run(c.command);
        std::string b = body(r.r.out);
        EXPECT_NE(b.find(c.row), std::string::npos) << c.command << "\n" << b;
        EXPECT_EQ(r.r.exitCode, c.offset < 0 ? 255 : 0) << c.command;
        std::vector<std::string> sets = requests("0x03040000");
        if (c.offset < 0) {
            EXPECT_EQ(sets.size(), before) << c.command;
            continue;
        }
        ASSERT_EQ(sets.size(), before + 1) << c.command << "\n" << journal();
        const std::string &line = sets.back();
        size_t at = line.find("data=");
        ASSERT_NE(at, std::string::npos) << line;
        // The reference of drive 0 with sequence number 5 leads the record.
        EXPECT_EQ(line.substr(at + 5, 8), "00000500") << line;
        EXPECT_EQ(line.substr(at + 5 + 2 * c.offset, std::strlen(c.byteHex)), c.byteHex) << c.command << "\n" << line;
    }
    // The last name and policies are what the next process reads back.
    fe::Run show = run("/c0/v0 show");
    EXPECT_NE(body(show.r.out).find("0/0   RAID1 Optl  RW     Yes     NRWBD -   OFF 976.562 MB fifteencharsxx1"),
              std::string::npos)
        << show.r.out;
    std::string s = state();
    EXPECT_NE(s.find("{\"targetId\":0,\"name\":\"fifteencharsxx1\""), std::string::npos) << s;
    EXPECT_NE(s.find("\"defaultCachePolicy\":1,\"accessPolicy\":0,\"diskCachePolicy\":0,\"currentCachePolicy\":1,"
                     "\"noBgi\":0"),
              std::string::npos)
        << s;
}

TEST_F(VdCommands, SetPropertyEarlyRefusals) {
    const Refusal cases[] = {
        {"/c0/v0 set wrcache=fwb", "Unsupported writecache option"},
        {"/c0/v0,4 set bootdrive=on", "Only one VD can be set as Boot Drive."},
    };
    for (const Refusal &c : cases) {
        fe::Run r = run(c.command);
        EXPECT_EQ(body(r.r.out), std::string(kFailureHead) + c.description + "\n\n") << c.command << "\n" << r.r.out;
        EXPECT_EQ(r.r.exitCode, 255) << c.command;
    }
    EXPECT_TRUE(requests("0x03040000").empty()) << journal();
}

// "all" on a controller without virtual drives is answered as a success,
// and the command ends with exit status 0.
TEST_F(VdCommands, SetOnAllWithoutVirtualDrivesSucceeds) {
    fe::Run del = run("/c0 delete config force");
    ASSERT_EQ(del.r.exitCode, 0) << del.r.out;
    fe::Run set = run("/c0/vall set rdcache=ra");
    EXPECT_EQ(body(set.r.out), std::string(kSuccessHead) + "No VD's have been configured.\n\n") << set.r.out;
    EXPECT_EQ(set.r.exitCode, 0);
    EXPECT_TRUE(requests("0x03040000").empty()) << journal();
}

struct WriteBackCase {
    const char *battery; // the controller's battery member, empty for none
    const char *command;
    const char *description;
    const char *rows;
    int exitCode;
};

// After a write-back change the drive's running policy is read back: one
// that the controller keeps in write-through, because its battery cannot
// protect the cache, turns the description into the write-through notice,
// also when another volume of the command failed.
TEST_F(VdCommands, WriteBackThatStillRunsWriteThroughIsReported) {
    const char *const wt = "VD is currently operating in WT mode.\n";
    const WriteBackCase cases[] = {
        {"", "/c0/v4 set wrcache=wb", "None", " 4 wrCache  WB    Success     0 -", 0},
        {R"("battery": {"fwStatus": 0}, )", "/c0/v4 set wrcache=wb", "None", " 4 wrCache  WB    Success     0 -", 0},
        // Pack missing (bit 0), pack to be replaced (bit 10), no battery present.
        {R"("battery": {"fwStatus": 1}, )", "/c0/v4 set wrcache=wb", wt, " 4 wrCache  WB    Success     0 -", 0},
        {R"("battery": {"fwStatus": 1024}, )", "/c0/v4 set wrcache=wb", wt, " 4 wrCache  WB    Success     0 -", 0},
        {R"("battery": {"present": false}, )", "/c0/v4 set wrcache=wb", wt, " 4 wrCache  WB    Success     0 -", 0},
        // Always write back keeps the cache on a bad battery; no probe either.
        {R"("battery": {"fwStatus": 1}, )", "/c0/v4 set wrcache=awb", "None", " 4 wrCache  AWB   Success     0 -", 0},
        {R"("battery": {"fwStatus": 1}, )", "/c0/v9,4 set wrcache=wb", wt,
         " 9 -        -     Failed    255 Invalid VD number \n 4 wrCache  WB    Success     0 -", 255},
    };
    for (const WriteBackCase &c : cases) {
        std::string sc = vdtest::scenario();
        if (*c.battery)
            sc = replaced(sc, "\"mfcDefaults\"", std::string(c.battery) + "\"mfcDefaults\"");
        useScenario(sc);
        fe::Run r = run(c.command);
        const std::string b = body(r.r.out);
        EXPECT_NE(b.find(std::string("Description = ") + c.description + "\n"), std::string::npos) << c.command << "\n"
                                                                                                   << b;
        EXPECT_NE(b.find(c.rows), std::string::npos) << c.command << "\n" << b;
        EXPECT_EQ(r.r.exitCode, c.exitCode) << c.command;
        EXPECT_EQ(requests("0x03030000").size(), std::string(c.command).find("=wb") != std::string::npos ? 1u : 0u)
            << c.command << "\n"
            << journal();
    }
    // A new write-back drive on a controller with cache memory (hwPresent
    // bit 4) runs write through as well while the pack is missing.
    for (const char *battery : {"", R"("battery": {"fwStatus": 1}, )"}) {
        std::string sc = replaced(vdtest::scenario(), "[1508, 4, 2]]", "[1508, 4, 2], [1456, 4, 16]]");
        if (*battery)
            sc = replaced(sc, "\"mfcDefaults\"", std::string(battery) + "\"mfcDefaults\"");
        useScenario(sc);
        fe::Run add = run("/c0 add vd r5 drives=252:5-7 wb");
        EXPECT_EQ(body(add.r.out), std::string(kSuccessHead) + "Add VD Succeeded.\n\n") << add.r.out;
        const std::string running = *battery ? "4" : "5";
        EXPECT_NE(state().find("\"defaultCachePolicy\":5,\"accessPolicy\":0,\"diskCachePolicy\":0,"
                               "\"currentCachePolicy\":" +
                               running),
                  std::string::npos)
            << battery << "\n"
            << state();
    }
}

struct ControllerRuleCase {
    const char *from; // a part of the scenario and what replaces it
    const char *to;
    const char *command;
    const char *answer; // from "Status" to the row of the property
    int exitCode;
    size_t writes; // properties records sent
};

// What the controller allows decides the row: the write policy of the
// controller information, the SSD guard of the drive cache (drive 2 of
// volume 4 an SSD), and a write the firmware takes with "reboot required".
TEST_F(VdCommands, PropertyRowsFollowTheControllersRules) {
    const char *const ssd = R"("slot": 2, "state": "Online", "media": "SSD")";
    const char *const blocks = "[1956, 4, 192]"; // adapterOperations2 bit 6 too
    const ControllerRuleCase cases[] = {
        {"[1508, 4, 2]", "[1508, 4, 0]", "/c0/v4 set wrcache=wt", "Status = Failure\nDescription = None\n", 255, 0},
        {"\"slot\": 2, \"state\": \"Online\"", ssd, "/c0/v4 set pdcache=on", "Status = Success\nDescription = None\n",
         0, 1},
        {"[1956, 4, 128]", blocks, "/c0/v4 set pdcache=on", "Status = Success\nDescription = None\n", 0, 1},
        {"[1956, 4, 128]", blocks, "/c0/v4 set pdcache=default", "Status = Success\nDescription = None\n", 0, 1},
        {"  ]\n}", "  ], \"faults\": [{\"opcode\": 50593792, \"status\": 116}]\n}", "/c0/v4 set rdcache=ra",
         "Status = Success\nDescription = Status ok and reboot is required to take effect\n", 0, 1},
    };
    const char *const rows[] = {
        " 4 wrCache  WT    Failed   255 Write policy change is not supported \n",
        " 4 PdCac    On    Success     0 -      \n",
        " 4 PdCac    On    Success     0 -      \n",
        " 4 PdCac    Default Success     0 -      \n",
        " 4 rdCache  RA    Success   116 Status ok and reboot is required to take effect \n",
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const ControllerRuleCase &c = cases[i];
        useScenario(replaced(vdtest::scenario(), c.from, c.to));
        fe::Run r = run(c.command);
        const std::string b = body(r.r.out);
        EXPECT_NE(b.find(c.answer), std::string::npos) << c.command << "\n" << b;
        EXPECT_NE(b.find(rows[i]), std::string::npos) << c.command << "\n" << b;
        EXPECT_EQ(r.r.exitCode, c.exitCode) << c.command;
        EXPECT_EQ(requests("0x03040000").size(), c.writes) << c.command << "\n" << journal();
    }
    // Both rules at once: the SSD member refuses On and sends nothing.
    useScenario(
        replaced(replaced(vdtest::scenario(), "[1956, 4, 128]", blocks), "\"slot\": 2, \"state\": \"Online\"", ssd));
    fe::Run guarded = run("/c0/v4 set pdcache=on");
    EXPECT_NE(body(guarded.r.out).find(" 4 PdCac    -     Failed   255 SSD Physical drive is present \n"),
              std::string::npos)
        << guarded.r.out;
    EXPECT_EQ(guarded.r.exitCode, 255);
    EXPECT_TRUE(requests("0x03040000").empty()) << journal();
}

// On a controller that spins drives up (pdOperations bit 9), a spun-down
// drive of a new drive group is spun up first; a busy answer is asked again
// until the controller answers otherwise, another failure ends the command
// before the configuration is written.
TEST_F(VdCommands, SpunDownDrivesAreSpunUpBeforeTheDriveGroupIsMade) {
    timeScale = "1000";
    const struct {
        const char *fault;
        const char *head;
        int exitCode;
        std::vector<std::string> statuses; // of the spin-up requests
        size_t adds;
    } cases[] = {
        {"", "Add VD Succeeded.", 0, {"0x0"}, 1},
        {R"({"opcode": 34406912, "status": 86, "times": 2})", "Add VD Succeeded.", 0, {"0x56", "0x56", "0x0"}, 1},
        {R"({"opcode": 34406912, "status": 85, "times": 1})", "Add VD Succeeded.", 0, {"0x55", "0x0"}, 1},
        {R"({"opcode": 34406912, "status": 3, "times": 1})", "invalid arguments ", 3, {"0x3"}, 0},
    };
    for (const auto &c : cases) {
        std::string sc = replaced(vdtest::scenario("", "", std::string(", \"faults\": [") + c.fault + "]"),
                                  "[1508, 4, 2]]", "[1508, 4, 2], [1516, 4, 512]]");
        useScenario(
            replaced(sc, "\"slot\": 5, \"state\": \"UGood\"", "\"slot\": 5, \"state\": \"UGood\", \"powerState\": 2"));
        fe::Run r = run("/c0 add vd r5 drives=252:5-7");
        EXPECT_EQ(body(r.r.out), std::string(c.exitCode ? kFailureHead : kSuccessHead) + c.head + "\n\n")
            << c.fault << "\n"
            << r.r.out;
        EXPECT_EQ(r.r.exitCode, c.exitCode) << c.fault;
        std::vector<std::string> spins = requests("0x020D0200");
        ASSERT_EQ(spins.size(), c.statuses.size()) << c.fault << "\n" << journal();
        for (size_t i = 0; i < spins.size(); ++i) {
            // Only drive 15 (slot 5) needs it.
            EXPECT_NE(spins[i].find("data=0c0000000100000000000f00"), std::string::npos) << spins[i];
            EXPECT_EQ(spins[i].substr(spins[i].rfind("status=")), "status=" + c.statuses[i]) << spins[i];
        }
        EXPECT_EQ(requests("0x04020000").size(), c.adds) << c.fault << "\n" << journal();
        // The firmware keeps the drive up once it answered the request.
        EXPECT_EQ(state().find("\"slot\":5,\"state\":24,\"powerState\":0") != std::string::npos, c.adds == 1)
            << c.fault << "\n"
            << state();
    }
}

// A RAID 1 on more than two drives, on a controller with uneven spans, is
// laid out by the controller: two spans of two drives here.
TEST_F(VdCommands, Raid1OnFourDrivesTakesTheControllersSpans) {
    std::string sc = vdtest::scenario();
    const std::string at = "[1956, 4, 128]";
    sc.replace(sc.find(at), at.size(), "[1956, 4, " + std::to_string(128u | (1u << 20)) + "]");
    root.writeFile("/parvelsim/scenario.json", sc);
    fe::Run r = run("/c0 add vd r1 drives=252:5-8");
    EXPECT_NE(r.r.out.find("Status = Success\nDescription = Add VD Succeeded."), std::string::npos) << r.r.out;
    EXPECT_EQ(r.r.exitCode, 0);
    // The request names the four drives (device ids 15 to 18).
    std::vector<std::string> layout = requests("0x03020200");
    ASSERT_EQ(layout.size(), 1u) << journal();
    EXPECT_NE(layout[0].find("len=34\tdataSize=36\tdata=22000000000000000000000000000000120000000400000000000f00"
                             "100011001200"),
              std::string::npos)
        << layout[0];
    // One configuration of two arrays and one drive is added.
    std::vector<std::string> adds = requests("0x04020000");
    ASSERT_EQ(adds.size(), 1u) << journal();
    EXPECT_NE(adds[0].find("len=864"), std::string::npos) << adds[0];
}

struct BlockedCase {
    const char *name;
    const char *drive; // members of drive 0's record
    const char *row;
    bool sent;
};

// Blocked access is removed only from a drive the firmware reports blocked
// (current access blocked, status blocked) whose configured access is not.
TEST_F(VdCommands, RemoveBlockedAccessFollowsTheDrivesState) {
    const BlockedCase cases[] = {
        {"blocked by the firmware", R"("currentAccessPolicy": 3, "accessPolicyStatus": 1, )",
         " 0 AccPolicy RmvBlkd Success     0 -", true},
        {"blocked by its own setting", R"("accessPolicy": 3, "currentAccessPolicy": 3, "accessPolicyStatus": 1, )",
         " 0 AccPolicy RmvBlkd Failed   255 No Offline SSCD or NO VD with blkdaccess", false},
        {"status not blocked", R"("currentAccessPolicy": 3, )",
         " 0 AccPolicy RmvBlkd Failed   255 No Offline SSCD or NO VD with blkdaccess", false},
    };
    for (const BlockedCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string sc = vdtest::scenario();
        const std::string at = R"("name": "mirror", )";
        sc.replace(sc.find(at), at.size(), at + c.drive);
        root.writeFile("/parvelsim/scenario.json", sc);
        std::remove(root.at("/parvelsim/state.json").c_str());
        std::remove(root.at("/parvelsim/journal.log").c_str());
        fe::Run r = run("/c0/v0 set accesspolicy=rmvblkd");
        EXPECT_NE(body(r.r.out).find(c.row), std::string::npos) << body(r.r.out);
        EXPECT_EQ(r.r.exitCode, c.sent ? 0 : 255);
        std::vector<std::string> cleared = requests("0x03040010");
        ASSERT_EQ(cleared.size(), c.sent ? 1u : 0u) << journal();
        // Target id 0 with its sequence number 5; the request builder's flag in byte 4.
        if (c.sent) {
            EXPECT_NE(cleared[0].find("mbox=000005000100000000000000"), std::string::npos) << cleared[0];
        }
    }
}

// Drive 4 and the missing drive 7 hold preserved cache.
class PreservedCache : public VdCommands {
protected:
    void SetUp() override {}
    void stage(const std::string &seven = "") {
        fe::stageRaidLibrary(root,
                             vdtest::scenario("", R"(, "pinned": [{"targetId": 4}, {"targetId": 7)" + seven + "}]"));
    }
};

TEST_F(PreservedCache, ShowAndDiscardAcrossProcesses) {
    stage();
    fe::Run show = run("/c0 show preservedcache");
    EXPECT_EQ(body(show.r.out), std::string(kSuccessHead) + "None\n\n\n"
                                                            "--------------------\n"
                                                            "VD     Size State   \n"
                                                            "--------------------\n"
                                                            " 4 1.907 GB Offline \n"
                                                            " 7        - Missing \n"
                                                            "--------------------\n\n")
        << show.r.out;
    fe::Run none = run("/c0/v0 delete preservedcache");
    EXPECT_NE(body(none.r.out).find("0  0 Failed   255 Virtual Drive doesn't have Preserved Cache Data."),
              std::string::npos)
        << none.r.out;
    EXPECT_EQ(none.r.exitCode, 255);
    fe::Run one = run("/c0/v4 delete preservedcache");
    EXPECT_EQ(body(one.r.out), std::string(kSuccessHead) + "Virtual Drive preserved Cache Data Cleared.\n\n")
        << one.r.out;
    std::vector<std::string> discards = requests("0x030D0100");
    ASSERT_EQ(discards.size(), 1u) << journal();
    // Target id 4, byte 1 set; the request builder adds its flag in byte 2.
    EXPECT_NE(discards[0].find("mbox=040101000000000000000000"), std::string::npos) << discards[0];
    fe::Run rest = run("/c0/vall delete preservedcache");
    EXPECT_EQ(body(rest.r.out), std::string(kSuccessHead) + "Virtual Drive preserved Cache Data Cleared.\n\n")
        << rest.r.out;
    fe::Run empty = run("/c0 show preservedcache");
    EXPECT_EQ(body(empty.r.out), std::string(kSuccessHead) + "No Virtual Drive has Preserved Cache Data.\n\n")
        << empty.r.out;
}

// A later failure is shown, not hidden behind the first drive's success.
TEST_F(PreservedCache, AFailedDiscardAfterASuccessfulOneFailsTheCommand) {
    stage(R"(, "keep": true)");
    fe::Run all = run("/c0/vall delete preservedcache");
    std::string b = body(all.r.out);
    EXPECT_EQ(b.rfind(std::string(kFailureHead) + "None\n", 0), 0u) << b;
    EXPECT_NE(b.find("   0  4 Success     0 -"), std::string::npos) << b;
    EXPECT_NE(b.find("   0  7 Failed    255 Virtual Drive preserved Cache Data Not Cleared."), std::string::npos) << b;
    // The firmware's refusal (0x32) is the exit status.
    EXPECT_EQ(all.r.exitCode, 0x32);
}

// Drive 4 holds three corrected and two uncorrected bad-block entries; the
// controller manages bad blocks.
class BadBlocks : public VdCommands {
protected:
    void SetUp() override {
        std::string sc = vdtest::scenario();
        const std::string ldOps = "[1508, 4, 2]";
        sc.replace(sc.find(ldOps), ldOps.size(), "[1508, 4, 514]");
        const std::string stripe = "\"name\": \"stripe\",";
        sc.replace(sc.find(stripe), stripe.size(),
                   stripe + " \"bbm\": {\"corrected\": 3, \"uncorrected\": 2}, \"badBlocks\": 1,");
        fe::stageRaidLibrary(root, sc);
    }
};

TEST_F(BadBlocks, ShowAndClearAcrossProcesses) {
    const char *table = "-------------------------------------------------\n"
                        "VD Name   Corrected entries Un-Corrected entries \n"
                        "-------------------------------------------------\n"
                        " 0 mirror                 0                    0 \n"
                        " 4 stripe                 3                    2 \n"
                        "-------------------------------------------------\n";
    fe::Run all = run("/c0/vall show bbmt");
    EXPECT_NE(body(all.r.out).find(table), std::string::npos) << all.r.out;
    EXPECT_EQ(requests("0x030E0200").size(), 1u) << journal();
    fe::Run listed = run("/c0/v4,9 show bbmt");
    std::string b = body(listed.r.out);
    EXPECT_NE(b.find("   0  9 Failed   255 Invalid VD Number."), std::string::npos) << b;
    EXPECT_NE(b.find(" 4 stripe                 3                    2"), std::string::npos) << b;
    EXPECT_EQ(listed.r.exitCode, 255);
    std::vector<std::string> one = requests("0x030E0100");
    ASSERT_EQ(one.size(), 1u) << journal();
    // The reference of drive 4 with its sequence number 2.
    EXPECT_NE(one[0].find("mbox=040002000000000000000000"), std::string::npos) << one[0];

    fe::Run none = run("/c0/v0 delete bbmt");
    EXPECT_NE(body(none.r.out).find("   0  0 Failed   255 There is no Bad Block to clear."), std::string::npos)
        << none.r.out;
    EXPECT_TRUE(requests("0x030E0000").empty()) << journal();
    fe::Run clear = run("/c0/v4 delete bbmt");
    EXPECT_EQ(body(clear.r.out), std::string(kSuccessHead) + "Successfully cleared BBM Log.\n\n") << clear.r.out;
    ASSERT_EQ(requests("0x030E0000").size(), 1u) << journal();
    fe::Run after = run("/c0/v4 show bbmt");
    EXPECT_NE(body(after.r.out).find(" 4 stripe                 0                    0"), std::string::npos)
        << after.r.out;
}

// With several drives every result is shown: a success does not hide the
// failures after it.
TEST_F(BadBlocks, ClearingSeveralDrivesShowsEveryResult) {
    fe::Run r = run("/c0/v4,0 delete bbmt");
    std::string b = body(r.r.out);
    EXPECT_EQ(b.rfind(std::string(kFailureHead) + "None\n", 0), 0u) << b;
    EXPECT_NE(b.find("   0  4 Success     0 -"), std::string::npos) << b;
    EXPECT_NE(b.find("   0  0 Failed    255 There is no Bad Block to clear."), std::string::npos) << b;
}

// A controller that validates VD operations but cannot answer the query.
class NoAllowedOps : public VdCommands {
protected:
    void SetUp() override {
        std::string sc = vdtest::scenario("", "", R"(, "faults": [{"opcode": 51052544, "status": 3}])");
        // The firmware validates allowed operations (adapterOperations bit 22).
        const std::string ldOps = "[1508, 4, 2]";
        sc.replace(sc.find(ldOps), ldOps.size(), "[1508, 4, 2], [1504, 4, 4194304]");
        fe::stageRaidLibrary(root, sc);
    }
};

// The validity checks fail with the query's status and text, and send
// nothing; a deletion asks nothing first: it is sent, the firmware decides.
TEST_F(NoAllowedOps, ValidityQueriesThatFail) {
    const struct {
        const char *command;
        const char *shown; // a result row or the description
        int exitCode;
        const char *opcode; // the request the command sends, or would
        size_t sent;
    } cases[] = {
        {"/c0/v4 start init force", " 4 INIT      Failed     3 invalid arguments", 3, "0x03060100", 0},
        {"/c0/v4 start migrate type=raid5 option=add drives=252:5", " 4 Migrate   Failed     3 invalid arguments", 3,
         "0x03070100", 0},
        {"/c0/v4 start erase simple force", " 4 ERASE     Failed     3 invalid arguments", 3, "0x03130100", 0},
        {"/c0/v4 del force", "Description = Delete VD succeeded\n", 0, "0x03090000", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const size_t asked = requests("0x030B0000").size();
        fe::Run r = run(c.command);
        EXPECT_NE(body(r.r.out).find(c.shown), std::string::npos) << r.r.out;
        EXPECT_EQ(r.r.exitCode, c.exitCode);
        EXPECT_EQ(requests(c.opcode).size(), c.sent) << journal();
        if (std::string(c.opcode) == "0x03090000") {
            EXPECT_EQ(requests("0x030B0000").size(), asked) << journal();
        }
    }
}

// The flag checks before a write: a virtual drive's or a drive's
// allowed-operations query that fails refuses the operation with its
// status, and nothing is sent. The mirror view fails the group's row with
// it. A command that asks no query sends its write. The firmware validates operations, can break and join mirrors and
// hide drives; drive 4 and drive 15 (252:5) are erasing.
TEST_F(VdCommands, FlagChecksOverAFailedAllowedOperationsQuery) {
    const char *const kVdQuery = "0x030B0000", *const kPdQuery = "0x020A0000";
    const struct {
        const char *command;
        const char *query; // the allowed-operations query that fails
        const char *shown; // a text of the answer
        int exitCode;
        const char *write; // the write the command sends, or would; "" for a listing
        bool sent;
    } rows[] = {
        {"/c0/v4 stop erase", kVdQuery, " 4 ERASE     Failed     3 invalid arguments", 3, "0x03130200", false},
        {"/c0/d0 add mirror src=0", kVdQuery, " 0 Failed invalid arguments", 255, "0x03110300", false},
        {"/c0/dall show mirror", kVdQuery, " 0 Failed invalid arguments", 3, "", false},
        {"/c0/v0 start erase simple force", kVdQuery, " 0 ERASE     Failed     3 invalid arguments", 3, "0x03130100",
         false},
        {"/c0/v4 set hidden=on", kVdQuery, " 4 Hidden   On    Success     0 -", 0, "0x03040020", true},
        {"/c0/d1 set hidden=on", kVdQuery, " 1 Hidden   On    Success hide success", 0, "0x03040020", true},
        {"/c0/e252/s6 start erase simple", kPdQuery, "/c0/e252/s6 Failure     3 invalid arguments", 3, "0x020F0100",
         false},
        {"/c0/e252/s5 stop erase", kPdQuery, "/c0/e252/s5 Failure     3 invalid arguments", 3, "0x020F0200", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.command);
        const std::string opcode = row.query == kVdQuery ? "51052544" : "34209792";
        std::string sc = vdtest::scenario("", "", R"(, "faults": [{"opcode": )" + opcode + R"(, "status": 3}])");
        sc = replaced(sc, "[1508, 4, 2]", "[1508, 4, 2113538], [1504, 4, 4194304]");
        sc = replaced(sc, R"("targetId": 4,)", R"("targetId": 4, "progress": {"patch": [[0, 4, 16]]},)");
        sc = replaced(sc, R"("slot": 5, "state": "UGood",)",
                      R"("slot": 5, "state": "UGood", "progress": {"patch": [[0, 4, 16]]},)");
        useScenario(sc);
        fe::Run r = run(row.command);
        EXPECT_NE(body(r.r.out).find(row.shown), std::string::npos) << r.r.out;
        EXPECT_EQ(r.r.exitCode, row.exitCode);
        if (std::string(row.command).find("hidden") == std::string::npos) {
            EXPECT_FALSE(requests(row.query).empty()) << journal();
        }
        if (*row.write != '\0') {
            EXPECT_EQ(requests(row.write).size(), row.sent ? 1u : 0u) << journal();
        }
    }
}

// The rebuild error counters: one request per listed drive, one for all.
class ErrorCounters : public VdCommands {
protected:
    void SetUp() override {
        std::string sc = vdtest::scenario();
        const std::string ldOps = "[1508, 4, 2]";
        sc.replace(sc.find(ldOps), ldOps.size(), "[1508, 4, 67108866]");
        fe::stageRaidLibrary(root, sc);
    }
};

TEST_F(ErrorCounters, ResetListedDrivesAndAll) {
    fe::Run listed = run("/c0/v9,4 reset rebuilderrorcounters");
    std::string b = body(listed.r.out);
    EXPECT_NE(b.find(" 9 -                              Failed    255 Invalid VD Number."), std::string::npos) << b;
    EXPECT_NE(b.find(" 4 Reset LD rebuild error counter Success     0 -"), std::string::npos) << b;
    std::vector<std::string> clears = requests("0x03160100");
    ASSERT_EQ(clears.size(), 1u) << journal();
    // Drive 4's reference with sequence number 2, counter type 0 in byte 4;
    // an opcode of no table: a read of the unlisted length.
    EXPECT_NE(clears[0].find("mbox=040002000000000000000000\tdir=2\tlen=65535\t"), std::string::npos) << clears[0];
    fe::Run all = run("/c0/vall reset rebuilderrorcounters");
    EXPECT_EQ(body(all.r.out), std::string(kSuccessHead) + "Reset LD rebuild error counter success.\n\n") << all.r.out;
    clears = requests("0x03160100");
    ASSERT_EQ(clears.size(), 2u) << journal();
    EXPECT_NE(clears[1].find("mbox=ff0000000000000000000000"), std::string::npos) << clears[1];
}

TEST_F(VdCommands, ErrorCounterResetNeedsTheControllersSupport) {
    fe::Run r = run("/c0/v4 reset rebuilderrorcounters");
    EXPECT_EQ(body(r.r.out), std::string(kFailureHead) + "LD Rebuild Errorcounter reset is not supported\n\n")
        << r.r.out;
    EXPECT_EQ(r.r.exitCode, 255);
    EXPECT_TRUE(requests("0x03160100").empty()) << journal();
}

} // namespace
