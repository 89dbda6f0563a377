// Answers a controller may give after a fault that name another device or
// contradict its other answers: a drive's record naming another device, a
// device listed twice, two devices with one SAS address (a drive's and the
// enclosure processor's too), a slot no slot can be, an optimal volume over a
// member that is no drive, RAID physical disk pages all 0xFF, a volume member
// that is the enclosure's processor, a hot spare that is a member, a disk in
// two volumes or twice in one, and one field out of its range (a page by
// handle that is another's, a physical disk page naming another member's
// device, a walk that lists a drive twice, a state no
// drive, disk or volume has, a member count beyond the page); and each
// identity and count field of the RAID pages against the others (a page
// whose header names another page, configuration counts that are not its
// elements, a member of a volume it does not hold, a disk listed twice, a
// volume page whose members are not the configuration's, also when
// discovery could not read it, a RAID drive in two drive groups). A write
// reaches
// the drive the user named or nothing, and the command fails; a listing over
// such answers fails and says why. A write over drives that are volume
// members already is refused before anything is sent. What the drive records
// can hold and the drive lists do not bound is no contradiction: slot 255, a
// slot beyond the enclosure's slots, a parent no device page names.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "AnswerCheck.h"
#include "AnswerRoot.h"
#include "E2EHelpers.h"
#include "EsxiSimScenario.h"

namespace answers {
namespace {

using testsupport::RunResult;

// The lines of the last run's journal that hold `what`.
size_t journalCount(const FamilyRoot &root, const std::string &what) {
    std::string journal = root.family() == kRaid ? root.root().readFile("/parvelsim/journal.log") : "";
    if (root.family() != kRaid)
        for (const std::string &l : testsupport::simJournal(root.root()))
            journal += l + "\n";
    size_t n = 0;
    for (size_t at = journal.find(what); at != std::string::npos; at = journal.find(what, at + 1))
        ++n;
    return n;
}

struct Command {
    const char *command;
    // What the journal calls the write the command sends over a clean
    // controller; "" for a listing.
    const char *write;
};

struct Spoilt {
    const char *what;
    Family family;
    // Texts of the scenario and what each becomes.
    std::vector<std::pair<const char *, const char *>> spoils;
    std::string faults;
    // What the answer says of it: the description the command fails with
    // holds this.
    const char *says;
    std::vector<Command> commands;
};

// The IR controller's manufacturing page 10 with the protection-information
// support a volume's creation asks for, and BIOS page 2 and IOC page 8 that
// a boot drive is set in.
const std::pair<const char *, const char *> kIrMakesVolumes = {
    R"({"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]})",
    R"({"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]},
       {"type": 9, "number": 10, "length": 104, "set": [[4, 1, 1], [12, 4, "0x100"]]},
       {"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000000000001019"]]},
       {"type": 1, "number": 8, "length": 24})"};

// The command of each row fails with the contradiction it names, and its
// write, sent over the clean controller, is not sent over the spoilt one.
void expectRefused(const Spoilt &c) {
    const char *const kInconsistent = "The controller's answers are inconsistent: ";
    FamilyRoot root(c.family);
    const std::string family = familyName(c.family);
    if (c.family == kIr) {
        ASSERT_TRUE(root.spoil(kIrMakesVolumes.first, kIrMakesVolumes.second));
    }
    // Over a clean controller every write is sent.
    for (const Command &cmd : c.commands) {
        if (*cmd.write == '\0')
            continue;
        const RunResult clean = root.run(words(cmd.command));
        EXPECT_GT(journalCount(root, cmd.write), 0u) << family << " " << cmd.command << "\n" << clean.out;
    }
    for (const auto &spoil : c.spoils)
        ASSERT_TRUE(root.spoil(spoil.first, spoil.second)) << spoil.first;
    for (const Command &cmd : c.commands) {
        for (bool isJson : {false, true}) {
            const std::string what = family + ", " + c.what + ": " + cmd.command + (isJson ? " J" : "");
            SCOPED_TRACE(what);
            std::vector<std::string> args = words(cmd.command);
            if (isJson)
                args.push_back("J");
            const RunResult r = root.run(args, c.faults);
            EXPECT_EQ(checkAnswers({{what, isJson, r}})[0], "") << r.out;
            EXPECT_NE(r.exitCode, 0) << r.out;
            const std::string text = fe::unescape(r.out);
            EXPECT_EQ(text.find(isJson ? "\"Status\" : \"Success\"" : "Status = Success"), std::string::npos) << text;
            EXPECT_NE(text.find(std::string(kInconsistent) + c.says), std::string::npos) << text;
            if (*cmd.write != '\0') {
                EXPECT_EQ(journalCount(root, cmd.write), 0u) << text;
            }
        }
    }
}

TEST(SpoiltAnswer, AWriteReachesTheDriveNamedAndAListingFails) {
    const Spoilt cases[] = {
        // Drive 15 (252:5, unconfigured) answers with the record of drive
        // 16; drive 12 (252:2, a member of the RAID 0) with that of 13.
        {"a drive's record names another device",
         kRaid,
         {{R"("deviceId": 15, "enclDeviceId": 252, "slot": 5, "state": "UGood", "size": 2000000)",
           R"("deviceId": 15, "enclDeviceId": 252, "slot": 5, "state": "UGood", "size": 2000000, "patch": [[0, 2, 16]])"}},
         "[]",
         "the information of drive 15 names device 16",
         {{"/c0/e252/sall show", ""},
          {"/c0/e252/s5 add hotsparedrive", "opcode=0x04040000"},
          {"/c0 add vd r0 drives=252:5", "opcode=0x04020000"}}},
        {"a member's record names another device",
         kRaid,
         {{R"("deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000)",
           R"("deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000, "patch": [[0, 2, 13]])"}},
         "[]",
         "the information of drive 12 names device 13",
         {{"/c0/e252/s2 set offline", "opcode=0x02030100"}, {"/c0/vall show", ""}}},
        // The mirror's information against the virtual-drive list: its
        // size alone, or its state alone, differing is a contradiction.
        {"a virtual drive's record differing from the list in its size",
         kRaid,
         {{R"("name": "mirror", "raid": 1, "drivesPerSpan": 2, "seqNum": 5,)",
           R"("name": "mirror", "raid": 1, "drivesPerSpan": 2, "seqNum": 5, "patch": [[256, 8, 1999999]],)"}},
         "[]",
         "the information of virtual drive 0 (state 3, 1999999 blocks) contradicts the virtual drive list (state 3, "
         "2000000 blocks)",
         {{"/c0/v0 show all", ""}}},
        {"a virtual drive's record differing from the list in its state",
         kRaid,
         {{R"("name": "mirror", "raid": 1, "drivesPerSpan": 2, "seqNum": 5,)",
           R"("name": "mirror", "raid": 1, "drivesPerSpan": 2, "seqNum": 5, "patch": [[38, 1, 2]],)"}},
         "[]",
         "the information of virtual drive 0 (state 2, 2000000 blocks) contradicts the virtual drive list (state 3, "
         "2000000 blocks)",
         {{"/c0/v0 show all", ""}}},
        {"a device listed twice",
         kRaid,
         {{R"("deviceId": 16, "enclDeviceId": 252, "slot": 6,)", R"("deviceId": 15, "enclDeviceId": 252, "slot": 6,)"}},
         "[]",
         "the drive list names device 15 twice",
         {{"/c0/e252/sall show", ""}, {"/c0/e252/s9 add hotsparedrive", "opcode=0x04040000"}}},
        {"an optimal mirror over a member that is no drive",
         kRaid,
         // The configuration record says the mirror (the first of the
         // logical drives after two arrays of 288 bytes) is optimal.
         {{R"("drives": [10, 11]})", R"("drives": [10, 99]})"},
          {R"("security": true,)", R"("security": true, "config": {"patch": [[646, 1, 3]]},)"}},
         "[]",
         "virtual drive 0 is optimal over device 99, which is no drive",
         {{"/c0/vall show", ""}, {"/c0/v0 show all", ""}}},
        {"two devices with one SAS address",
         kIt,
         {{R"("sas": "0x5000C5000000000A")", R"("sas": "0x5000C50000000009")"}},
         "[]",
         "devices 0x9 and 0xa have one SAS address 0x5000c50000000009",
         {{"/c0/eall/sall show", ""}, {"/c0/e2/s0 start locate", "sep=write"}}},
        {"a slot no slot can be",
         kIt,
         {{R"("enclosure": 1, "slot": 1,)", R"("enclosure": 1, "slot": 65535,)"}},
         "[]",
         "device 0xa sits at slot 0xffff",
         {{"/c0/eall/sall show", ""}, {"/c0/e2/s0 start locate", "sep=write"}}},
        {"two devices with one SAS address",
         kIr,
         {{R"("sas": "0x5000000000001020")", R"("sas": "0x5000000000001019")"}},
         "[]",
         "devices 0x9 and 0xa have one SAS address 0x5000000000001019",
         {{"/c0/eall/sall show", ""}, {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}}},
        {"RAID physical disk pages all 0xFF",
         kIr,
         {},
         R"([{"function": 4, "pageType": 10, "pageNumber": 0, "garbage": true}])",
         "RAID physical disk page 0 of member 0 names member 255",
         {{"/c0/eall/sall show", ""},
          {"/c0/vall show", ""},
          {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"},
          {"/c0 add vd r1 drives=5:2-3", "raid=0x02"}}},
        {"a slot beyond 255",
         kIt,
         {{R"("enclosure": 1, "slot": 1,)", R"("enclosure": 1, "slot": 256,)"}},
         "[]",
         "device 0xa sits at slot 0x100",
         {{"/c0/eall/sall show", ""}, {"/c0/e2/s0 start locate", "sep=write"}}},
        {"a slot beyond 255",
         kIr,
         {{R"("enclosure": 2, "slot": 2})", R"("enclosure": 2, "slot": 256})"}},
         "[]",
         "device 0xb sits at slot 0x100",
         {{"/c0/eall/sall show", ""}, {"/c0/e5/s3 add hotsparedrive", "raid=0x1d"}}},
        {"a drive at the SAS address of the enclosure's processor",
         kIt,
         {{R"("sas": "0x5000C50000000009")", R"("sas": "0x500A0B0C0D0E0F3E")"}},
         "[]",
         "devices 0x9 and 0x14 have one SAS address 0x500a0b0c0d0e0f3e",
         {{"/c0/eall/sall show", ""}, {"/c0/e2/s0 show all", ""}, {"/c0/e2/s0 start locate", "sep=write"}}},
        {"a drive at the SAS address of the enclosure's processor",
         kIr,
         {{R"("sas": "0x5000000000001019")", R"("sas": "0x500A0B0C0D0E0F3E")"}},
         "[]",
         "devices 0x9 and 0x14 have one SAS address 0x500a0b0c0d0e0f3e",
         {{"/c0/eall/sall show", ""}, {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}}},
        // Behind the expander the processor (14) is walked before drive 15.
        {"a drive at the SAS address of the enclosure's processor",
         kIrExpander,
         {{R"("sas": "0x5000000000001025")", R"("sas": "0x500A0B0C0D0E0F3E")"}},
         "[]",
         "devices 0xe and 0xf have one SAS address 0x500a0b0c0d0e0f3e",
         {{"/c0/eall/sall show", ""}, {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}}},
        {"a volume member that is the enclosure's processor",
         kIr,
         {{R"("volumes": [{"type": 2, "disks": [9, 10]}])", R"("volumes": [{"type": 2, "disks": [9, 20]}])"}},
         "[]",
         "member 1 of volume 0x3ff is device 0x14, the processor of enclosure 5",
         {{"/c0/vall show", ""},
          {"/c0/eall/sall show", ""},
          {"/c0/e5/s0 set offline", "raid=0x0a"},
          {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}}},
        {"a hot spare that is the enclosure's processor",
         kIr,
         {{R"("hotSpares": [13])", R"("hotSpares": [20])"}},
         "[]",
         "hot spare 2 is device 0x14, the processor of enclosure 5",
         {{"/c0/eall/sall show", ""}, {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}}},
        {"a hot spare that is a volume member",
         kIr,
         {{R"("hotSpares": [13])", R"("hotSpares": [10])"}},
         "[]",
         "device 0xa is member 1 of volume 0x3ff and hot spare 2",
         {{"/c0/vall show all", ""},
          {"/c0/eall/sall show", ""},
          {"/c0/e5/s1 set offline", "raid=0x0a"},
          {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}}},
        {"a disk in two volumes",
         kIr,
         {{R"("volumes": [{"type": 2, "disks": [9, 10]}])",
           R"("volumes": [{"type": 2, "disks": [9, 10]}, {"type": 2, "disks": [10, 11]}])"}},
         "[]",
         "device 0xa is member 1 of volume 0x3ff and member 2 of volume 0x3fe",
         {{"/c0/vall show all", ""},
          {"/c0/eall/sall show", ""},
          {"/c0/e5/s1 set offline", "raid=0x0a"},
          {"/c0/e5/s3 add hotsparedrive", "raid=0x1d"}}},
        {"a disk listed twice in a volume",
         kIr,
         {{R"("volumes": [{"type": 2, "disks": [9, 10]}])", R"("volumes": [{"type": 2, "disks": [9, 9]}])"}},
         "[]",
         "device 0x9 is member 0 of volume 0x3ff and member 1 of volume 0x3ff",
         {{"/c0/vall show all", ""},
          {"/c0/eall/sall show", ""},
          {"/c0/e5/s0 set offline", "raid=0x0a"},
          {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}}},
        {"an optimal mirror over a member that is no device",
         kIr,
         {{R"("volumes": [{"type": 2, "disks": [9, 10]}])", R"("volumes": [{"type": 2, "disks": [9, 99]}])"}},
         "[]",
         "member 1 of the configuration is device 0x63, which is no device",
         {{"/c0/vall show", ""}, {"/c0/eall/sall show", ""}}},
        // One field of one answer out of the range the controller gives it.
        {"a drive's information read with one field naming another device",
         kRaid,
         {},
         R"([{"opcode": 33685504, "mbox": "0f00", "set": [[0, 2, 16]]}])",
         "the information of drive 15 names device 16",
         {{"/c0/e252/sall show", ""}, {"/c0/e252/s5 add hotsparedrive", "opcode=0x04040000"}}},
        {"a virtual drive with a state no virtual drive has",
         kRaid,
         {},
         R"([{"opcode": 67174400, "set": [[646, 1, 119]]}])",
         "virtual drive 0 has state 119, which no virtual drive has",
         {{"/c0/vall show", ""}, {"/c0/v0 show all", ""}, {"/c0/e252/s1 set offline", "opcode=0x02030100"}}},
        {"a drive's page by handle that is another drive's",
         kIt,
         {{R"("handle": 10, "sas": "0x5000C5000000000A",)",
           R"("handle": 10, "namesDevice": 9, "sas": "0x5000C5000000000A",)"}},
         "[]",
         "SAS device page 0 of device 0xa names device 0x9",
         {{"/c0/e2/s1 show all", ""}, {"/c0/e2/s1 show", ""}, {"/c0/e2/s1 start locate", "sep=write"}}},
        {"a drive the walk lists twice",
         kIt,
         {{R"("handle": 9, "sas")", R"("handle": 9, "listedTwice": true, "sas")"}},
         "[]",
         "the device walk lists device 0x9 twice",
         {{"/c0/eall/sall show", ""}, {"/c0/e2/s0 start locate", "sep=write"}}},
        {"a drive the walk lists twice",
         kIr,
         {{R"("handle": 9, "sas")", R"("handle": 9, "listedTwice": true, "sas")"}},
         "[]",
         "the device walk lists device 0x9 twice",
         {{"/c0/eall/sall show", ""}, {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}}},
        {"a RAID physical disk page that is another member's",
         kIr,
         {{R"("hotSpares": [13])", R"("hotSpares": [13], "physDiskAs": [[0, 1]])"}},
         "[]",
         "RAID physical disk page 0 of member 0 names member 1",
         {{"/c0/eall/sall show", ""},
          {"/c0/vall show", ""},
          {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"},
          {"/c0 add vd r1 drives=5:2-3", "raid=0x02"}}},
        // Member 0's page names member 1's device (0xa); member 0's own
        // device (0x9) would be left in no volume.
        {"a RAID physical disk page whose handle is another member's device",
         kIr,
         {},
         R"([{"function": 4, "pageType": 10, "pageNumber": 0, "address": "0x10000000", "set": [[4, 2, 10]]}])",
         "device 0xa is member 0 of volume 0x3ff and member 1 of volume 0x3ff",
         {{"/c0/eall/sall show", ""},
          {"/c0/vall show", ""},
          {"/c0/e5/s0 show", ""},
          {"/c0/e5/s0 set offline", "raid=0x0a"},
          {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"},
          {"/c0 add vd r1 drives=5:2-3", "raid=0x02"}}},
        {"a member with a state no physical disk has",
         kIr,
         {},
         R"([{"function": 4, "pageType": 10, "pageNumber": 0, "address": "0x10000000", "set": [[80, 1, 99]]}])",
         "RAID physical disk page 0 of member 0 gives state 99, which no disk has",
         {{"/c0/v1 show all", ""},
          {"/c0/eall/sall show", ""},
          {"/c0/e5/s1 set offline", "raid=0x0a"},
          {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}}},
        {"a volume with a state no volume has",
         kIr,
         {},
         R"([{"function": 4, "pageType": 8, "pageNumber": 0, "set": [[6, 1, 9]]}])",
         "RAID volume page 0 of volume 0x3ff gives state 9, which no volume has",
         {{"/c0/vall show", ""},
          {"/c0/v1 show all", ""},
          {"/c0/eall/sall show", ""},
          {"/c0/v1 start cc", "raid=0x21"},
          {"/c0/e5/s1 set offline", "raid=0x0a"}}},
        {"a member with a state just past the last a physical disk has",
         kIr,
         {},
         R"([{"function": 4, "pageType": 10, "pageNumber": 0, "address": "0x10000000", "set": [[80, 1, 8]]}])",
         "RAID physical disk page 0 of member 0 gives state 8, which no disk has",
         {{"/c0/eall/sall show", ""}, {"/c0/e5/s1 set offline", "raid=0x0a"}}},
        {"a volume with a state just past the last a volume has",
         kIr,
         {},
         R"([{"function": 4, "pageType": 8, "pageNumber": 0, "set": [[6, 1, 6]]}])",
         "RAID volume page 0 of volume 0x3ff gives state 6, which no volume has",
         {{"/c0/vall show", ""}, {"/c0/e5/s1 set offline", "raid=0x0a"}}},
        {"a volume that counts more members than its page holds",
         kIr,
         {},
         R"([{"function": 4, "pageType": 8, "pageNumber": 0, "set": [[36, 1, 3]]}])",
         "RAID volume page 0 of volume 0x3ff counts 3 members in room for 2",
         {{"/c0/vall show", ""}, {"/c0/eall/sall show", ""}, {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}}},
        {"a volume naming a member that is no disk",
         kIr,
         {},
         R"([{"function": 4, "pageType": 8, "pageNumber": 0, "action": 1, "set": [[42, 1, 7]]}])",
         "RAID volume page 0 of volume 0x3ff names member 7, which is no disk",
         {{"/c0/eall/sall show", ""}, {"/c0/e5/s0 show", ""}, {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}}},
        {"a volume's page by handle that names another volume",
         kIr,
         {},
         R"([{"function": 4, "pageType": 8, "pageNumber": 0, "address": "0x100003ff", "set": [[4, 2, 5]]}])",
         "RAID volume page 0 of volume 0x3ff names volume 0x5",
         // The spares rest on the drive's information, which reads the
         // volume's page by handle for its progress and spare eligibility.
         {{"/c0/vall show", ""},
          {"/c0/v1 show all", ""},
          {"/c0/v1 start cc", "raid=0x21"},
          {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"},
          {"/c0/e5/s4 delete hotsparedrive", "raid=0x1e"}}},
        // A contradiction the command read stops its writes, whatever drive
        // they address: the spare's disk page.
        {"the spare's RAID physical disk page that is another member's",
         kIr,
         {{R"("hotSpares": [13])", R"("hotSpares": [13], "physDiskAs": [[2, 1]])"}},
         "[]",
         "RAID physical disk page 0 of member 2 names member 1",
         {{"/c0/e5/s2 start locate", "sep=write"},
          {"/c0/e5/s2 set bootdrive=on", "action=4\tpage=0x02.2"},
          {"/c0/e5/s3 add hotsparedrive", "raid=0x1d"}}},
        {"the spare's RAID physical disk page with a state no disk has",
         kIr,
         {},
         R"([{"function": 4, "pageType": 10, "pageNumber": 0, "address": "0x10000002", "set": [[80, 1, 99]]}])",
         "RAID physical disk page 0 of member 2 gives state 99, which no disk has",
         {{"/c0/e5/s2 start locate", "sep=write"}, {"/c0/e5/s2 set bootdrive=on", "action=4\tpage=0x02.2"}}},
        // Every command reads the enclosure processor's page by handle (for
        // the enclosure's connector) before it writes.
        {"the enclosure processor's page by handle that is a drive's",
         kIr,
         {{R"("handle": 20, "sas")", R"("handle": 20, "namesDevice": 10, "sas")"}},
         "[]",
         "SAS device page 0 of device 0x14 names device 0xa",
         {{"/c0/eall/sall show", ""},
          {"/c0/e5/s0 start locate", "sep=write"},
          {"/c0/e5/s3 add hotsparedrive", "raid=0x1d"}}},
    };
    for (const Spoilt &c : cases)
        expectRefused(c);
}

// The identity and count fields of the RAID pages, each bounded by what the
// other pages say: the IR root's configuration page 0 holds the volume
// (element 0, at 48), its two members (disks 0 and 1, elements 1 and 2) and
// the spare (disk 2, element 3) with their counts; the volume's page 0 its
// two members. The RAID root's arrays are its drive groups.
TEST(SpoiltAnswer, EachIdentityAndCountIsBoundedByTheOtherPages) {
    // One configuration page field set on every read of the page.
    const auto config = [](const char *set) {
        return std::string(R"([{"function": 4, "action": 1, "pageType": 22, "pageNumber": 0, "set": )") + set + "}]";
    };
    const auto volume = [](const char *set) {
        return std::string(R"([{"function": 4, "action": 1, "pageType": 8, "pageNumber": 0, "set": )") + set + "}]";
    };
    // The same after the page's first read (discovery's) failed.
    const auto volumeAfterAFailure = [&volume](const char *set) {
        return R"([{"function": 4, "action": 1, "pageType": 8, "pageNumber": 0, "iocStatus": 4, "times": 1}, )" +
               volume(set).substr(1);
    };
    const std::vector<Command> listings = {
        {"/c0/vall show all", ""}, {"/c0/eall/sall show", ""}, {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}};
    const std::vector<Command> overMembers = {{"/c0/vall show all", ""},
                                              {"/c0/eall/sall show", ""},
                                              {"/c0/e5/s1 set offline", "raid=0x0a"},
                                              {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}};
    const Spoilt cases[] = {
        {"a configuration page whose header names another page",
         kIr,
         {},
         R"([{"function": 4, "action": 1, "pageType": 22, "pageNumber": 0, "garbage": true}])",
         "page 0x16.0 answers as page 0xff.255",
         listings},
        {"a configuration page answering as page 1",
         kIr,
         {},
         config("[[2, 1, 1]]"),
         "page 0x16.0 answers as page 0x16.1",
         listings},
        {"a configuration with fewer elements than its counts",
         kIr,
         {},
         config("[[44, 1, 1]]"),
         "RAID configuration page 1 counts 1 volumes, 2 members and 1 hot spares but lists 1, 0 and 0",
         listings},
        {"a configuration with more elements than its page holds",
         kIr,
         {},
         config("[[44, 1, 5]]"),
         "RAID configuration page 1 counts 5 elements in room for 4",
         listings},
        {"a configuration that counts one volume more",
         kIr,
         {},
         config("[[10, 1, 2]]"),
         "RAID configuration page 1 counts 2 volumes, 2 members and 1 hot spares but lists 1, 2 and 1",
         listings},
        {"a configuration that counts one member fewer",
         kIr,
         {},
         config("[[9, 1, 1]]"),
         "RAID configuration page 1 counts 1 volumes, 1 members and 1 hot spares but lists 1, 2 and 1",
         listings},
        {"a configuration that counts no hot spare",
         kIr,
         {},
         config("[[8, 1, 0]]"),
         "RAID configuration page 1 counts 1 volumes, 2 members and 0 hot spares but lists 1, 2 and 1",
         listings},
        {"a member of a volume the configuration does not hold",
         kIr,
         {},
         config("[[58, 2, 511]]"),
         "RAID configuration page 1 lists member 0 of volume 0x1ff, which it does not list",
         overMembers},
        {"a configuration listing one disk as a member and as the spare",
         kIr,
         {},
         config("[[77, 1, 1]]"),
         "RAID configuration page 1 lists disk 1 twice",
         overMembers},
        {"a volume page listing one disk twice",
         kIr,
         {},
         volume("[[42, 1, 1]]"),
         "RAID volume page 0 of volume 0x3ff lists member disk 1 twice",
         overMembers},
        {"a volume page counting fewer members than the configuration",
         kIr,
         {},
         volume("[[36, 1, 1]]"),
         "RAID volume page 0 of volume 0x3ff counts 1 members, the configuration 2",
         overMembers},
        {"a volume page counting fewer members than the configuration, its first read failing",
         kIr,
         {},
         volumeAfterAFailure("[[36, 1, 1]]"),
         "RAID volume page 0 of volume 0x3ff counts 1 members, the configuration 2",
         overMembers},
        {"a volume page naming the spare as its member",
         kIr,
         {},
         volume("[[46, 1, 2]]"),
         "RAID volume page 0 of volume 0x3ff names disk 2, which the configuration does not give it",
         overMembers},
        // The walk by next configuration number goes on to another
        // configuration, never back to one it passed.
        {"the configuration after configuration 1 numbered 1",
         kIr,
         {},
         R"([{"function": 4, "action": 1, "pageType": 22, "pageNumber": 0, "address": 1,
              "set": [[11, 1, 1], [44, 1, 1]]}])",
         "RAID configuration page after configuration 1 is configuration 1",
         listings},
        {"the configuration after configuration 2 numbered 1",
         kIr,
         {{R"("volumes": [{"type": 2, "disks": [9, 10]}])",
           R"("volumes": [{"type": 2, "disks": [9, 10]}, {"type": 2, "disks": [11, 12], "inactive": true}])"}},
         R"([{"function": 4, "action": 1, "pageType": 22, "pageNumber": 0, "address": 2,
              "set": [[10, 1, 1], [11, 1, 1], [44, 1, 1]]}])",
         "RAID configuration page after configuration 2 is configuration 1 again",
         {{"/c0/eall/sall show", ""}, {"/c0/e5/s1 set offline", "raid=0x0a"}}},
        // An IT page whose header names another page than the one asked:
        // a drive's device page, and IOC page 0.
        {"a drive's device page answering as page 0x12.1",
         kIt,
         {},
         R"([{"function": 4, "action": 1, "pageType": 18, "pageNumber": 0, "address": "0x20000009",
              "set": [[2, 1, 1]]}])",
         "page 0x12.0 answers as page 0x12.1",
         {{"/c0/e2/s0 show all", ""}, {"/c0/e2/s0 start locate", "sep=write"}}},
        {"IOC page 0 answering as page 1.3",
         kIt,
         {},
         R"([{"function": 4, "action": 1, "pageType": 1, "pageNumber": 0, "set": [[2, 1, 3]]}])",
         "page 0x1.0 answers as page 0x1.3",
         {{"/c0 show", ""}, {"/c0/e2/s0 start locate", "sep=write"}}},
        {"one drive in two drive groups",
         kRaid,
         {{R"("drives": [10, 11]})", R"("drives": [12, 11]})"}},
         "[]",
         "device 12 is a member of array 0 and of array 1",
         {{"/c0/eall/sall show", ""},
          {"/c0/vall show all", ""},
          {"/c0/dall show", ""},
          {"/c0/e252/s5 add hotsparedrive", "opcode=0x04040000"}}},
        {"one drive twice in a drive group",
         kRaid,
         {{R"("drives": [10, 11]})", R"("drives": [10, 10]})"}},
         "[]",
         "device 10 is listed twice in array 0",
         {{"/c0/eall/sall show", ""},
          {"/c0/vall show all", ""},
          {"/c0/e252/s5 add hotsparedrive", "opcode=0x04040000"}}},
    };
    for (const Spoilt &c : cases)
        expectRefused(c);
}

// Answers that contradict nothing the walk or the lists rest on are listed,
// and a write over them is sent: the drive records hold 8-bit slots, the
// enclosure lists pass over a drive beyond the enclosure's slots, and the
// drive's parent is read only for its link speed.
TEST(SpoiltAnswer, WhatTheListsDoNotBoundIsListed) {
    const struct {
        const char *what;
        Family family;
        std::pair<const char *, const char *> spoil;
        const char *row; // the drive's row in the drive listing
        std::vector<Command> commands;
    } cases[] = {
        {"slot 255",
         kIt,
         {R"("enclosure": 1, "slot": 1,)", R"("enclosure": 1, "slot": 255,)"},
         "2:255",
         {{"/c0/e2/s255 show all", ""}, {"/c0/e2/s255 start locate", "sep=write"}}},
        {"slot 255",
         kIr,
         {R"("enclosure": 2, "slot": 2})", R"("enclosure": 2, "slot": 255})"},
         "5:255",
         {{"/c0/e5/s255 show all", ""}, {"/c0/e5/s255 add hotsparedrive", "raid=0x1d"}}},
        {"a slot beyond the enclosure's 12 slots",
         kIt,
         {R"("enclosure": 1, "slot": 1,)", R"("enclosure": 1, "slot": 40,)"},
         "2:40",
         {{"/c0/eall show all", ""}, {"/c0/e2/s40 start locate", "sep=write"}}},
        {"a slot beyond the enclosure's 8 slots",
         kIr,
         {R"("enclosure": 2, "slot": 2})", R"("enclosure": 2, "slot": 20})"},
         "5:20",
         {{"/c0/eall show all", ""}, {"/c0/e5/s20 add hotsparedrive", "raid=0x1d"}}},
        {"a parent no device page names",
         kIt,
         {R"("enclosure": 1, "slot": 0})", R"("enclosure": 1, "slot": 0, "parent": 77})"},
         "2:0",
         {{"/c0/e2/s0 show all", ""}, {"/c0/e2/s0 start locate", "sep=write"}}},
        {"a parent no device page names",
         kIr,
         {R"("enclosure": 2, "slot": 2})", R"("enclosure": 2, "slot": 2, "parent": 77})"},
         "5:2",
         {{"/c0/e5/s2 show all", ""}, {"/c0/e5/s2 add hotsparedrive", "raid=0x1d"}}},
    };
    for (const auto &c : cases) {
        FamilyRoot root(c.family);
        ASSERT_TRUE(root.spoil(c.spoil.first, c.spoil.second)) << c.spoil.first;
        std::vector<Command> commands = c.commands;
        commands.insert(commands.begin(), Command{"/c0/eall/sall show", ""});
        for (const Command &cmd : commands) {
            const std::string what = std::string(familyName(c.family)) + ", " + c.what + ": " + cmd.command;
            SCOPED_TRACE(what);
            const RunResult r = root.run(words(cmd.command));
            EXPECT_EQ(checkAnswers({{what, false, r}})[0], "") << r.out;
            const std::string text = fe::unescape(r.out);
            EXPECT_EQ(r.exitCode, 0) << text;
            if (*cmd.write != '\0') {
                EXPECT_EQ(journalCount(root, cmd.write), 1u) << text;
            }
            if (cmd.command == std::string("/c0/eall/sall show")) {
                EXPECT_NE(text.find(std::string("\n") + c.row + " "), std::string::npos) << text;
            }
        }
    }
}

// Volume members and spares of an IR controller are refused as members of a
// new volume before anything is sent; as spares, the controller refuses them
// (invalid state); a free drive is taken.
TEST(SpoiltAnswer, AWriteOverVolumeMembersIsRefusedBeforeItIsSent) {
    const struct {
        const char *command;
        const char *write; // what the journal calls the write
        const char *row;   // the refused drive's row, "" for a command refused whole or taken
        bool sent;
    } cases[] = {
        {"/c0/e5/s0 add hotsparedrive", "raid=0x1d", "/c0/e5/s0 Failure 16392 Add hotspare failed", true},
        {"/c0/e5/s4 add hotsparedrive", "raid=0x1d", "/c0/e5/s4 Failure 16392 Add hotspare failed", true},
        {"/c0 add vd r1 drives=5:0-1", "raid=0x02", "", false},
        {"/c0 add vd r1 drives=5:1-2", "raid=0x02", "", false},
        {"/c0/e5/s2 add hotsparedrive", "raid=0x1d", "", true},
        {"/c0 add vd r1 drives=5:2-3", "raid=0x02", "", true},
    };
    FamilyRoot root(kIr);
    ASSERT_TRUE(root.spoil(kIrMakesVolumes.first, kIrMakesVolumes.second));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const RunResult r = root.run(words(c.command));
        EXPECT_EQ(checkAnswers({{c.command, false, r}})[0], "") << r.out;
        EXPECT_EQ(journalCount(root, c.write), c.sent ? 1u : 0u) << r.out;
        if (c.sent && *c.row == '\0') {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            continue;
        }
        EXPECT_NE(r.exitCode, 0) << r.out;
        const std::string text = fe::unescape(r.out);
        EXPECT_NE(text.find("Status = Failure"), std::string::npos) << text;
        if (*c.row != '\0') {
            EXPECT_NE(text.find(c.row), std::string::npos) << text;
        }
    }
}

// A volume an online expansion adds a disk to: the configuration gives it its
// two members and the disk added (the IR root's mirror over three disks, the
// third element, at 72, the added one), which the volume's page may count or
// not; a page counting fewer or more cannot be so.
TEST(SpoiltAnswer, AVolumeAnExpansionAddsADiskToCountsItOrNot) {
    const struct {
        unsigned counts; // the volume page's member count
        bool holds;
    } rows[] = {{2, true}, {3, true}, {1, false}, {4, false}};
    for (const auto &row : rows) {
        FamilyRoot root(kIr);
        ASSERT_TRUE(root.spoil(R"("volumes": [{"type": 2, "disks": [9, 10]}])",
                               R"("volumes": [{"type": 2, "disks": [9, 10, 11]}])"));
        const std::string faults =
            R"([{"function": 4, "action": 1, "pageType": 22, "pageNumber": 0, "set": [[72, 2, 3]]},
                {"function": 4, "action": 1, "pageType": 8, "pageNumber": 0, "set": [[36, 1, )" +
            std::to_string(row.counts) + "]]}]";
        for (bool isJson : {false, true}) {
            const std::string what = "counting " + std::to_string(row.counts) + (isJson ? ", J" : "");
            SCOPED_TRACE(what);
            std::vector<std::string> args = words("/c0/eall/sall show");
            if (isJson)
                args.push_back("J");
            const RunResult r = root.run(args, faults);
            EXPECT_EQ(checkAnswers({{what, isJson, r}})[0], "") << r.out;
            const std::string text = fe::unescape(r.out);
            if (row.holds) {
                EXPECT_EQ(r.exitCode, 0) << text;
                continue;
            }
            EXPECT_NE(r.exitCode, 0) << text;
            EXPECT_NE(
                text.find("The controller's answers are inconsistent: RAID volume page 0 of volume 0x3ff counts " +
                          std::to_string(row.counts) + " members"),
                std::string::npos)
                << text;
        }
    }
}

} // namespace
} // namespace answers
