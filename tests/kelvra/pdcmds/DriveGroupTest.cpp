// Drive groups through the program: the free-space list and the drive-group
// show views.
#include "PdCmdRig.h"

namespace {

using namespace pdtest;

// Each test stages a simulated controller from JSON, runs the program against it with run(), and
// compares the text that body() takes from the answer. Calling stage() again moves a test on to
// another controller, so variants are made by editing the JSON text and staging it afresh. Tests
// of commands that change something also read the journal, which shows what was sent to the
// firmware, because a correct answer alone does not prove that.
class DriveGroups : public PdCommandRig {};

TEST_F(DriveGroups, FreeSpaceAfterTheVirtualDrive) {
    stage();
    fe::Run r = run({"/c0", "show", "freespace"});
    EXPECT_EQ(r.r.exitCode, 0);
    // The group is 976.562 MB and its volume covers half of it. The other 1000000 blocks of 512
    // bytes are 512000000 bytes, or 488.281 MB. The whole body is compared, so column widths and
    // trailing blanks count as well as the values.
    EXPECT_EQ(body(r), "Status = Success\nDescription = None\n\n\nFREE SPACE DETAILS :\n==================\n\n"
                       "------------------------\n"
                       "ID DG AftrVD       Size \n"
                       "------------------------\n"
                       " 1  0      0 488.281 MB \n"
                       "------------------------\n\n"
                       "Total Slot Count = 1\n"
                       "ID=Index|DG=Drive Group|AftrVD=Identify Freespace After VD \n\n\n");
}

// A segment of 200 blocks of 4096 bytes is 800 KiB, not 0.
TEST_F(DriveGroups, SmallSegmentOfLargeBlocks) {
    // The volume ends 100 blocks short of the 2000000 in the array. With two drives in RAID 0 that
    // makes 200 blocks, and 200 * 4096 / 1024 = 800 KB. Counting the same blocks as 512 bytes
    // would give 100 KB, so the expected row also checks that the drive's block size is used.
    stage(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "enclosures": [{"deviceId": 252, "slotCount": 8}],
      "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000, "blockSize": 4096},
                 {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000, "blockSize": 4096}],
      "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}],
      "vds": [{"targetId": 0, "name": "big", "raid": 0, "drivesPerSpan": 2,
               "spans": [{"start": 0, "blocks": 1999900, "array": 0}]}]}]})");
    fe::Run r = run({"/c0", "show", "freespace"});
    // Only the row is searched for, with its padding. The body is streamed into the failure
    // message because a failed find() says nothing about what was printed.
    EXPECT_NE(body(r).find(" 1  0      0 800 KB \n"), std::string::npos) << body(r);
}

// Drive group 0 of the controller is an EPD: it shows no rows and the later
// groups are numbered from 0. Group 1 holds two volumes with space before,
// between and after them; group 2 one volume and the space after it.
TEST_F(DriveGroups, FreeSpaceAcrossGroupsAfterAnEpd) {
    // In array 1 the volumes cover blocks 1000 to 1999 and 3000 to 3999. That leaves 1000 free
    // blocks before the first, 1000 between them and 1996000 at the end. In array 2 the volume
    // starts at 0, so just the last 2000 blocks are free. Array 0 has free blocks too, so a group
    // 0 that was not skipped would show up as an extra row.
    stage(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "enclosures": [{"deviceId": 252, "slotCount": 8}],
      "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
                 {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
                 {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000},
                 {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 2000000},
                 {"deviceId": 14, "enclDeviceId": 252, "slot": 4, "state": "Online", "size": 2000000}],
      "arrays": [{"ref": 0, "size": 2000000, "drives": [10]}, {"ref": 1, "size": 2000000, "drives": [11, 12]},
                 {"ref": 2, "size": 2000000, "drives": [13, 14]}],
      "vds": [{"targetId": 0, "raid": 0, "drivesPerSpan": 1, "patch": [[52, 1, 4]],
               "spans": [{"start": 0, "blocks": 1000000, "array": 0}]},
              {"targetId": 1, "raid": 1, "drivesPerSpan": 2, "spans": [{"start": 1000, "blocks": 1000, "array": 1}]},
              {"targetId": 2, "raid": 1, "drivesPerSpan": 2, "spans": [{"start": 3000, "blocks": 1000, "array": 1}]},
              {"targetId": 3, "raid": 1, "drivesPerSpan": 2,
               "spans": [{"start": 0, "blocks": 1998000, "array": 2}]}]}]})");
    fe::Run r = run({"/c0", "show", "freespace"});
    EXPECT_EQ(r.r.exitCode, 0);
    // The sizes follow from 512-byte blocks: 1000 blocks are 500 KB, 1996000 are 974.609 MB and
    // 2000 are 1000 KB, which stays in KB because it is below 1024. A gap with no volume before it
    // has a dash in AftrVD. IDs run on across the groups, and DG is the number after the EPD group
    // is left out, so array 2 appears as group 1.
    EXPECT_EQ(body(r), "Status = Success\nDescription = None\n\n\nFREE SPACE DETAILS :\n==================\n\n"
                       "------------------------\n"
                       "ID DG AftrVD       Size \n"
                       "------------------------\n"
                       " 1  0 -          500 KB \n"
                       " 2  0 1          500 KB \n"
                       " 3  0 2      974.609 MB \n"
                       " 4  1 3         1000 KB \n"
                       "------------------------\n\n"
                       "Total Slot Count = 4\n"
                       "ID=Index|DG=Drive Group|AftrVD=Identify Freespace After VD \n\n\n");
    // One group: its rows numbered from 1.
    fe::Run one = run({"/c0/d1", "show", "all"});
    // The d1 on the command line uses the shown numbering, so it selects array 2 with volume 3 and
    // not array 1. Its free segment was ID 4 in the controller's list and is ID 1 here, while DG
    // stays 1. The columns are also narrower, since widths depend on the rows printed.
    EXPECT_NE(body(one).find("ID DG AftrVD    Size \n---------------------\n 1  1      3 1000 KB \n"),
              std::string::npos)
        << body(one);
}

TEST_F(DriveGroups, NoFreeSpace) {
    std::string json = scenario();
    // The volume grows to the full 2000000 blocks of its group, so nothing is left over. The count
    // 17 is the length of the replaced text, and the edit needs exactly this spelling in
    // scenario(): when find() fails, replace() gets npos as its position and throws
    // std::out_of_range.
    json.replace(json.find("\"blocks\": 1000000"), 17, "\"blocks\": 2000000");
    stage(json);
    fe::Run r = run({"/c0", "show", "freespace"});
    // Having no free space is not an error. The command still reports success with exit code 0,
    // but gives a description in place of the table.
    EXPECT_EQ(body(r), "Status = Success\nDescription = No FreeSpace found\n\n");
    EXPECT_EQ(r.r.exitCode, 0);
}

TEST_F(DriveGroups, ShowOneGroupAndAMissingOne) {
    stage();
    // The rows go from the group to its array and then to the drives by row number. The global
    // spare belongs to no group, so it comes last with a dash under DG. The literal stops at the
    // closing rule, and the checks that use it leave the legend below open.
    const std::string topology = "TOPOLOGY :\n========\n\n"
                                 "-----------------------------------------------------------------------------\n"
                                 "DG Arr Row EID:Slot DID Type  State BT       Size PDC  PI SED DS3  FSpace TR \n"
                                 "-----------------------------------------------------------------------------\n"
                                 " 0 -   -   -        -   RAID1 Optl  N  976.562 MB dflt N  N   dflt Y      N  \n"
                                 " 0 0   -   -        -   RAID1 Optl  N  976.562 MB dflt N  N   dflt Y      N  \n"
                                 " 0 0   0   252:0    10  DRIVE Onln  N  976.562 MB dflt N  N   dflt -      N  \n"
                                 " 0 0   1   252:1    11  DRIVE Onln  N  976.562 MB dflt N  N   dflt -      N  \n"
                                 " - -   -   252:6    16  DRIVE GHS   -  976.562 MB -    -  -   -    -      N  \n"
                                 "-----------------------------------------------------------------------------\n";
    fe::Run one = run({"/c0/d0", "show"});
    EXPECT_EQ(one.r.exitCode, 0);
    std::string b = body(one);
    // Calling rfind() with position 0 can match only at the start of the string, so this is a
    // prefix test: the status and the topology must come first, and more text may follow.
    EXPECT_EQ(b.rfind("Status = Success\nDescription = Show Drive Group Succeeded\n\n\n" + topology, 0), 0u) << b;

    fe::Run missing = run({"/c0/d5", "show"});
    EXPECT_EQ(missing.r.exitCode, 255);
    b = body(missing);
    // A group that does not exist turns the whole command into a failure and gets a row of its own
    // in the detailed status. The topology is still printed after it. There the spare's row comes
    // first, with DG set to the left and DID to the right, so the text searched for differs from
    // the row in the topology literal above.
    EXPECT_EQ(b.rfind("Status = Failure\nDescription = Some of the mentioned Drive Groups do not exist\n\n"
                      "Detailed Status :\n===============\n\n"
                      "-------------\nDG Status    \n-------------\n 5 Not found \n-------------\n\n\n",
                      0),
              0u)
        << b;
    // The global spare is still listed.
    EXPECT_NE(b.find("-  -   -   252:6     16 DRIVE GHS"), std::string::npos) << b;

    // A spare prepared for removal is marked transport ready.
    std::string json = scenario();
    const std::string spare = R"("globalSpare": true)";
    // The patch goes into the same drive object, directly after its spare flag. The expected row
    // is the spare's row from the topology with a single change, Y for N in the last column.
    json.replace(json.find(spare), spare.size(), spare + R"(, "patch": [[186, 1, 1]])");
    stage(json);
    b = body(run({"/c0/d0", "show"}));
    EXPECT_NE(b.find(" - -   -   252:6    16  DRIVE GHS   -  976.562 MB -    -  -   -    -      Y  \n"),
              std::string::npos)
        << b;

    // A spare dedicated to the group: its row names its drive too.
    json = scenario();
    // Two edits make the spare a dedicated one: the drive loses its global flag here, and its
    // entry in the spares list is rewritten below to name array 0. The extra 2 removes the comma
    // and blank before the flag, which keeps the JSON valid. Starting again from scenario() drops
    // the transport patch of the previous step, so TR is N again.
    json.replace(json.find(", " + spare), spare.size() + 2, "");
    const std::string global = R"("spares": [{"deviceId": 16, "type": 4}])";
    json.replace(json.find(global), global.size(), R"("spares": [{"deviceId": 16, "type": 3, "arrays": [0]}])");
    stage(json);
    b = body(run({"/c0/d0", "show"}));
    // The spare now carries its group's number under DG and the state DHS instead of GHS. The
    // array and row stay dashes, because it is not a member of the array.
    EXPECT_NE(b.find(" 0 -   -   252:6    16  DRIVE DHS   -  976.562 MB -    -  -   -    -      N  \n"),
              std::string::npos)
        << b;
}

TEST_F(DriveGroups, ShowAllSections) {
    stage();
    fe::Run all = run({"/c0/dall", "show", "all"});
    std::string b = body(all);
    // Looking for the parts one by one checks that each section and its total is there without
    // fixing their order or the text between them.
    for (const char *part :
         {"VD LIST :", "0/0   RAID1 Optl", "Total VD Count = 1", "DG Drive LIST :", "Total Drive Count = 2",
          "UN-CONFIGURED DRIVE LIST :", "Unconfigured Drive Count = 3", "FREE SPACE DETAILS :", "Total Free Slots = 1"})
        EXPECT_NE(b.find(part), std::string::npos) << part << "\n" << b;
    // JBODs and spares are in neither drive list.
    EXPECT_EQ(b.find("252:10   20"), std::string::npos) << b;
    // The searched text is a location, a device ID and a state side by side, as the drive lists
    // print them. The topology puts the type between the ID and the state, so the spare's row
    // there cannot match.
    EXPECT_EQ(b.find("252:6    16 GHS"), std::string::npos) << b;

    // Unconfigured drives belong to no group. They are listed when all groups are asked for, as
    // above, and left out when one group is named, even though group 0 is the only group here.
    fe::Run zero = run({"/c0/d0", "show", "all"});
    b = body(zero);
    EXPECT_EQ(b.find("UN-CONFIGURED DRIVE LIST"), std::string::npos) << b;
    EXPECT_NE(b.find("Total Drive Count = 2"), std::string::npos) << b;
}

TEST_F(DriveGroups, SettingsAndMirrorJoin) {
    stage();
    // The cases run in order against one staged controller, and the journal is read once after the
    // last of them. Each answer is compared in full. On success there is no detailed table, while
    // a refused setting gets a row per group. For a group that does not exist the Value column
    // holds a dash instead of the requested value.
    struct {
        std::vector<std::string> args;
        std::string answer;
        int exit;
    } cases[] = {
        {{"/c0/dall", "set", "hidden=on"},
         "Status = Failure\nDescription = None\n\nDetailed Status :\n===============\n\n"
         "--------------------------------------------------------\n"
         "DG Property Value Status Description                    \n"
         "--------------------------------------------------------\n"
         " 0 Hidden   on    Failed Hide Drive Group not Supported \n"
         "--------------------------------------------------------\n\n\nDG=Drive Group\n\n\n",
         255},
        {{"/c0/d0", "set", "security=on"}, "Status = Success\nDescription = Success\n\nDG=Drive Group\n\n\n", 0},
        {{"/c0/d0", "set", "security=off"},
         "Status = Failure\nDescription = None\n\nDetailed Status :\n===============\n\n"
         "-------------------------------------------------------------\n"
         "DG Property Value Status Description                         \n"
         "-------------------------------------------------------------\n"
         " 0 Security Off   Failed disabling security is not supported \n"
         "-------------------------------------------------------------\n\n\nDG=Drive Group\n\n\n",
         255},
        {{"/c0/d4", "set", "transport=on"},
         "Status = Failure\nDescription = Drive Group does not exist\n\nDetailed Status :\n===============\n\n"
         "-----------------------------------------------------\n"
         "DG Property  Value Status Description                \n"
         "-----------------------------------------------------\n"
         " 4 Transport -     Failed Drive Group does not exist \n"
         "-----------------------------------------------------\n\n\nDG=Drive Group\n\n\n",
         255},
        {{"/c0/dall", "split", "mirror"},
         "Status = Failure\nDescription = Invalid Operation. Break mirror is an offline operation.\n\n",
         255},
        {{"/c0/dall", "add", "mirror", "src=0"},
         "Status = Failure\nDescription = Break Mirror feature is not supported\n\n",
         255},
    };
    for (const auto &c : cases) {
        fe::Run r = run(c.args);
        // The third argument labels a failure, so each case must have at least three arguments.
        EXPECT_EQ(body(r), c.answer) << c.args[2];
        EXPECT_EQ(r.r.exitCode, c.exit) << c.args[2];
    }
    // Only the security change reached the firmware.
    EXPECT_EQ(journal("0x030C0000").size(), 1u);
}

// A controller that hides drive groups and makes them transport ready; the
// spare in slot 6 is dedicated to group 0 alone.
std::string settingsScenario() {
    std::string json = scenario();
    const std::string patch = "[1504, 4, 5242880]";
    // The new entries go behind an existing one in the same patch list, so that entry must stay in
    // scenario() with this exact spelling. Without them, hiding a group is answered as not
    // supported, as SettingsAndMirrorJoin shows.
    json.replace(json.find(patch), patch.size(), patch + ", [1508, 4, 2097152], [1998, 1, 4]");
    const std::string global = R"(, "globalSpare": true)";
    // The drive's global flag has to go along with the change to the spares list below. Otherwise
    // the drive would still be marked as a global spare while its entry ties it to array 0.
    json.replace(json.find(global), global.size(), "");
    const std::string spare = R"("spares": [{"deviceId": 16, "type": 4}])";
    json.replace(json.find(spare), spare.size(), R"("spares": [{"deviceId": 16, "type": 3, "arrays": [0]}])");
    return json;
}

TEST_F(DriveGroups, HideAndTransportReady) {
    // A case with a null opcode expects a refusal with nothing sent. Its optionWord is then not
    // looked at and is null as well.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *row; // the detailed status row
        int exit;
        const char *opcode;     // sent, when not null
        const char *optionWord; // mailbox word 1 of the command
    };
    // The option word depends on which spares are to be left out. Plain transport=on sends 0,
    // EDHSP=off sends 1, and EDHSP=on with SDHSP=off sends 2. SDHSP=on alone is refused, since the
    // only spare is dedicated to group 0 and so counts as exclusive. Words are written as bytes in
    // memory order, lowest first, so 2 reads 02000000.
    const std::vector<Case> cases = {
        {"hide",
         {"/c0/d0", "set", "hidden=on"},
         " 0 Hidden   On    Success hide success ",
         0,
         "0x03040020",
         "01000000"},
        {"unhide",
         {"/c0/d0", "set", "hidden=off"},
         " 0 Hidden   Off   Success unhide success ",
         0,
         "0x03040030",
         "01000000"},
        {"both spare kinds",
         {"/c0/d0", "set", "transport=on"},
         " 0 Transport ON    Success Transport Drive Group success ",
         0,
         "0x03040070",
         "00000000"},
        {"no exclusive spares alone",
         {"/c0/d0", "set", "transport=on", "EDHSP=off"},
         " 0 Transport ON    Success Transport Drive Group success ",
         0,
         "0x03040070",
         "01000000"},
        {"exclusive spares only",
         {"/c0/d0", "set", "transport=on", "EDHSP=on", "SDHSP=off"},
         " 0 Transport ON    Success Transport Drive Group success ",
         0,
         "0x03040070",
         "02000000"},
        {"shared spares only, an exclusive one present",
         {"/c0/d0", "set", "transport=on", "SDHSP=on"},
         " 0 Transport ON    Failed Invalid option given, Exclusive hotspares present. ",
         255,
         nullptr,
         nullptr},
        {"clear",
         {"/c0/d0", "set", "transport=off"},
         " 0 Transport OFF   Success Transport Clear success ",
         0,
         "0x03040080",
         "00000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Staging inside the loop gives each case a controller that no earlier case has hidden or
        // made transport ready. The count below relies on it too: several cases send the same
        // opcode, yet each expects one command in all.
        stage(settingsScenario());
        fe::Run r = run(c.args);
        const std::string b = body(r);
        EXPECT_NE(b.find("Detailed Status :"), std::string::npos) << b;
        EXPECT_NE(b.find(c.row), std::string::npos) << b;
        EXPECT_EQ(c.exit, r.r.exitCode) << b;
        // All four opcodes are added up, so a case fails when the wrong one of them is sent or
        // when a second one goes along with the right one. A command that is missing leaves 0 - 1,
        // which is not 0 either, so the check works in both directions.
        EXPECT_EQ(0u, journalCount("opcode=0x03040070") + journalCount("opcode=0x03040020") +
                          journalCount("opcode=0x03040030") + journalCount("opcode=0x03040080") -
                          (c.opcode != nullptr ? 1u : 0u));
        if (c.opcode != nullptr) {
            std::vector<std::string> sent = journal(c.opcode);
            // This has to be an ASSERT, because the next line reads sent[0] and that is valid only
            // when the list is not empty.
            ASSERT_EQ(1u, sent.size());
            // The mailbox is printed as hex with two digits a byte. Word 1 is bytes 4 to 7, so it
            // starts at digit 8 and is 8 digits long.
            EXPECT_EQ(c.optionWord, field(sent[0], "mbox").substr(8, 8));
        }
    }
}

// Split mirrors on a controller that can join them: drive groups 0 and 2
// lack the join bit of their first virtual drive, group 1 has it.
std::string mirrorScenario() {
    // The allowedOps value 4294901759 is 0xFFFEFFFF, all 32 bits set except bit 16, which is the
    // join bit meant above. Volume b leaves the field out and keeps the bit. Drive 13 is twice the
    // size of the others, so a view that prints its size can be told from one that prints the size
    // of the array.
    return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
  "info": {"productName": "SimRAID 4100", "patch": [[1504, 4, 5242880], [1508, 4, 16384]]},
  "enclosures": [{"deviceId": 252, "slotCount": 12}],
  "drives": [
   {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
   {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
   {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000},
   {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 4000000},
   {"deviceId": 14, "enclDeviceId": 252, "slot": 4, "state": "Online", "size": 2000000}],
  "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}, {"ref": 1, "size": 2000000, "drives": [12, 13]},
             {"ref": 2, "size": 2000000, "drives": [14]}],
  "vds": [{"targetId": 0, "name": "a", "raid": 1, "drivesPerSpan": 2, "allowedOps": 4294901759,
           "spans": [{"start": 0, "blocks": 1000000, "array": 0}]},
          {"targetId": 1, "name": "b", "raid": 1, "drivesPerSpan": 2,
           "spans": [{"start": 0, "blocks": 1000000, "array": 1}]},
          {"targetId": 2, "name": "c", "raid": 0, "drivesPerSpan": 1, "allowedOps": 4294901759,
           "spans": [{"start": 0, "blocks": 1000000, "array": 2}]}]}]})";
}

TEST_F(DriveGroups, MirrorAndCachingViews) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *answer;
    };
    // The view lists drive 13, the second drive of array 1, with its own size: 4000000 blocks of
    // 512 bytes are 1.907 GB, where the array would show 976.562 MB. Asking for all groups fails
    // overall because groups 0 and 2 have nothing to join, yet group 1 is still printed. Just a
    // group that does not exist adds a detailed status. Finding no caching group, in contrast,
    // counts as success.
    const std::vector<Case> cases = {
        {"every group, one of them joinable",
         {"/c0/dall", "show", "mirror"},
         "Status = Failure\n"
         "Description = Some of the mentioned drive groups doesn&apos;t have mirror\n"
         "\n"
         "\n"
         "TOPOLOGY :\n"
         "========\n"
         "\n"
         "-------------------------------------\n"
         "DG EID:Slot DID Type  State     Size \n"
         "-------------------------------------\n"
         " 1 252:3     13 RAID1 -     1.907 GB \n"
         "-------------------------------------\n"
         "\n"
         "DG=Disk Group Index|Arr=Array Index|Row=Row Index|EID=Enclosure Device ID\n"
         "DID=Device ID|Type=Drive or RAID Type|Onln=Online|Rbld=Rebuild|Optl=Optimal\n"
         "Dgrd=Degraded|Pdgd=Partially degraded|Offln=Offline|BT=Background Task Active\n"
         "PDC=PD Cache|PI=Protection Info|SED=Self Encrypting Drive|Frgn=Foreign\n"
         "DS3=Ambrel 3|dflt=Default|Msng=Missing|FSpace=Free Space Present\n"
         "TR=Transport Ready\n"
         "\n"
         "\n"
         "\n"},
        {"the joinable group",
         {"/c0/d1", "show", "mirror"},
         "Status = Success\n"
         "Description = Show Drive Group Succeeded\n"
         "\n"
         "\n"
         "TOPOLOGY :\n"
         "========\n"
         "\n"
         "-------------------------------------\n"
         "DG EID:Slot DID Type  State     Size \n"
         "-------------------------------------\n"
         " 1 252:3     13 RAID1 -     1.907 GB \n"
         "-------------------------------------\n"
         "\n"
         "DG=Disk Group Index|Arr=Array Index|Row=Row Index|EID=Enclosure Device ID\n"
         "DID=Device ID|Type=Drive or RAID Type|Onln=Online|Rbld=Rebuild|Optl=Optimal\n"
         "Dgrd=Degraded|Pdgd=Partially degraded|Offln=Offline|BT=Background Task Active\n"
         "PDC=PD Cache|PI=Protection Info|SED=Self Encrypting Drive|Frgn=Foreign\n"
         "DS3=Ambrel 3|dflt=Default|Msng=Missing|FSpace=Free Space Present\n"
         "TR=Transport Ready\n"
         "\n"
         "\n"
         "\n"},
        {"a group that is not there",
         {"/c0/d1,5", "show", "mirror"},
         "Status = Failure\n"
         "Description = Some of the mentioned drive groups doesn&apos;t have mirror\n"
         "\n"
         "Detailed Status :\n"
         "===============\n"
         "\n"
         "-------------\n"
         "DG Status    \n"
         "-------------\n"
         " 5 Not found \n"
         "-------------\n"
         "\n"
         "\n"
         "\n"
         "TOPOLOGY :\n"
         "========\n"
         "\n"
         "-------------------------------------\n"
         "DG EID:Slot DID Type  State     Size \n"
         "-------------------------------------\n"
         " 1 252:3     13 RAID1 -     1.907 GB \n"
         "-------------------------------------\n"
         "\n"
         "DG=Disk Group Index|Arr=Array Index|Row=Row Index|EID=Enclosure Device ID\n"
         "DID=Device ID|Type=Drive or RAID Type|Onln=Online|Rbld=Rebuild|Optl=Optimal\n"
         "Dgrd=Degraded|Pdgd=Partially degraded|Offln=Offline|BT=Background Task Active\n"
         "PDC=PD Cache|PI=Protection Info|SED=Self Encrypting Drive|Frgn=Foreign\n"
         "DS3=Ambrel 3|dflt=Default|Msng=Missing|FSpace=Free Space Present\n"
         "TR=Transport Ready\n"
         "\n"
         "\n"
         "\n"},
        {"no caching group",
         {"/c0/dall", "show", "brevo"},
         "Status = Success\n"
         "Description = Show Drive Group Succeeded\n"
         "\n"
         "Couldn&apos;t find any brevo configuration\n"
         "\n"
         "\n"},

    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stage(mirrorScenario());
        EXPECT_EQ(c.answer, body(run(c.args)));
    }
    // A caching group: the cached drives, or a count of 0 without any.
    for (const char *pool : {"[0, 1]", "[]"}) {
        // Both pools make volume c a caching one, so the total of such volumes is 1 each time.
        // They differ in the drives section: two entries give the heading and a count of 2, and an
        // empty pool gives no heading but still prints a count of 0.
        SCOPED_TRACE(pool);
        std::string caching = mirrorScenario();
        const std::string third = R"("name": "c", "raid": 0, "drivesPerSpan": 1,)";
        // The matched text ends in a comma and the inserted text does too, so the allowedOps
        // member that follows still parses. The volume's name is part of the match, which keeps
        // the edit off volumes a and b.
        caching.replace(caching.find(third), third.size(),
                        third + R"( "sscd": 1, "sscdPool": )" + std::string(pool) + ",");
        stage(caching);
        const std::string b = body(run({"/c0/dall", "show", "brevo"}));
        EXPECT_EQ(0u, b.rfind("Status = Success\n", 0)) << b;
        EXPECT_NE(std::string::npos, b.find("Total Brevo Virtual Drives = 1")) << b;
        const bool cached = std::string(pool) != "[]";
        EXPECT_EQ(cached, b.find("Cached Virtual Drives :") != std::string::npos) << b;
        EXPECT_NE(std::string::npos, b.find(cached ? "Total Cached Drives = 2" : "Total Cached Drives = 0")) << b;
    }
    // Without a joinable group the JSON answer holds an empty object.
    std::string json = mirrorScenario();
    const std::string joinable = R"("name": "b", "raid": 1, "drivesPerSpan": 2,)";
    // Volume b gets the same mask as the other two and so loses its join bit, which leaves no
    // group to list.
    json.replace(json.find(joinable), joinable.size(), joinable + R"( "allowedOps": 4294901759,)");
    stage(json);
    fe::Run r = run({"/c0/dall", "show", "mirror", "J"});
    EXPECT_NE(std::string::npos, r.r.out.find("&quot;Response Data&quot; : {\n\t\t&quot;Response Data&quot; : {}"))
        << r.r.out;
    // Without the feature nothing is looked at.
    stage(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}}]})");
    // This controller has neither the feature nor any drive groups. The answer names the feature
    // and not the groups, so support must be checked before the groups are looked up.
    EXPECT_EQ("Status = Failure\nDescription = Mirroring feature is not supported\n\n",
              body(run({"/c0/dall", "show", "mirror"})));
}

// Joining split mirrors: group 1 of groups 0..2 can be joined.
TEST_F(DriveGroups, MirrorJoin) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *answer;
        int exit;
        const char *source; // mailbox byte 4 of the join, when one is sent
    };
    // A source above 2 or a source of 1 without force is refused before anything is sent.
    // Otherwise each group is handled by itself: a group that fails does not stop the join of
    // group 1, but it makes the overall status a failure with exit code 255. So a failed command
    // may still have changed a mirror, and these cases check the answer and the journal
    // separately.
    const std::vector<Case> cases = {
        {"source beyond 2",
         {"/c0/dall", "add", "mirror", "src=3"},
         "Status = Failure\nDescription = Invalid SRC Value Specified\n\n",
         255,
         nullptr},
        {"source 1 without force",
         {"/c0/d1", "add", "mirror", "src=1"},
         "Status = Failure\nDescription = This will change Data on Source VD. Use &apos;force&apos; option.\n\n\n",
         255,
         nullptr},
        {"source 1 with force",
         {"/c0/d1", "add", "mirror", "src=1", "force"},
         "Status = Success\nDescription = Join mirror Succeeded\n\n",
         0,
         "01"},
        {"every group, one joinable",
         {"/c0/dall", "add", "mirror", "src=0"},
         "Status = Failure\nDescription = DG does not have mirror or join mirror is not supported\n\n"
         "Detailed Status :\n===============\n\n"
         "-------------------------------------------------------------------\n"
         "DG Status  Description                                             \n"
         "-------------------------------------------------------------------\n"
         " 0 Failed  DG does not have mirror or join mirror is not supported \n"
         " 1 Success Join mirror Succeeded                                   \n"
         " 2 Failed  DG does not have mirror or join mirror is not supported \n"
         "-------------------------------------------------------------------\n\n\n",
         255,
         "00"},
        {"a group that is not there",
         {"/c0/d1,5", "add", "mirror", "src=2"},
         "Status = Failure\nDescription = Drive Group not Found\n\n"
         "Detailed Status :\n===============\n\n"
         "---------------------------------\n"
         "DG Status  Description           \n"
         "---------------------------------\n"
         " 1 Success Join mirror Succeeded \n"
         " 5 Failed  Drive Group not Found \n"
         "---------------------------------\n\n\n",
         255,
         "02"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh controller for each case keeps the joins of earlier cases out of the count
        // below.
        stage(mirrorScenario());
        fe::Run r = run(c.args);
        EXPECT_EQ(c.answer, body(r));
        EXPECT_EQ(c.exit, r.r.exitCode);
        std::vector<std::string> joins = journal("0x03110300");
        // At most one join is expected even for all groups, since only group 1 can be joined. The
        // count is asserted before joins[0] is read.
        ASSERT_EQ(c.source != nullptr ? 1u : 0u, joins.size());
        if (c.source != nullptr) {
            // The source given as src= is sent in byte 4, which is the two hex digits from
            // position 8. For src=2 they read 02.
            EXPECT_EQ(c.source, field(joins[0], "mbox").substr(8, 2));
        }
    }
}

// 256 single-drive groups: an 8-bit position counter would never end; every
// group is listed and the commands end.
TEST_F(DriveGroups, MoreThan256Groups) {
    std::string drives, arrays, vds;
    // 256 is the smallest count that shows the problem. An 8-bit counter goes from 255 back to 0,
    // so it stays below 256 for ever, whereas with 255 groups it would still reach the end.
    const int groups = 256;
    for (int i = 0; i < groups; ++i) {
        const std::string n = std::to_string(i);
        // Device IDs start at 300 to stay clear of the enclosure IDs 251 and 252. The first 130
        // drives fill enclosure 252 and the other 126 go into 251, where slots count from 0 again.
        // The last drive, with i = 255, therefore sits in slot 255 - 130 = 125, the 251:125 looked
        // for below.
        drives += std::string(i ? "," : "") + R"({"deviceId": )" + std::to_string(300 + i) + R"(, "enclDeviceId": )" +
                  (i < 130 ? "252" : "251") + R"(, "slot": )" + std::to_string(i % 130) +
                  R"(, "state": "Online", "size": 2000000})";
        arrays += std::string(i ? "," : "") + R"({"ref": )" + n + R"(, "size": 2000000, "drives": [)" +
                  std::to_string(300 + i) + "]}";
        // Each volume takes half of its array, so every group has exactly one free segment after
        // its volume.
        vds += std::string(i ? "," : "") + R"({"targetId": )" + n +
               R"(, "raid": 0, "drivesPerSpan": 1, "spans": [{"start": 0, "blocks": 1000000, "array": )" + n + "}]}";
    }
    stage(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "enclosures": [{"deviceId": 252, "slotCount": 130}, {"deviceId": 251, "slotCount": 130}],
      "drives": [)" +
          drives + R"(], "arrays": [)" + arrays + R"(], "vds": [)" + vds + "]}]}");
    // Many groups take a while under the sanitizers: a long limit, the
    // commands still have to end.
    const auto slow = [&](const std::vector<std::string> &args) {
        fe::Run r;
        testsupport::RunOptions opts;
        opts.env = tr->env();
        opts.cwd = tr->path();
        // The limit is 300000 ms, or five minutes. It is set here because run() is called with
        // nothing but the arguments. A command that loops for ever then ends as a test failure
        // instead of hanging the whole test run.
        opts.timeoutMs = 300000;
        r.r = testsupport::runProgram(testsupport::binDir() + "/kelvra", args, opts);
        return r;
    };
    fe::Run all = slow({"/c0/dall", "show"});
    ASSERT_EQ(all.r.exitCode, 0) << all.r.out.substr(0, 2000);
    const std::string b = body(all);
    // The newline before each row ties the number to the start of a line, and the DG column is
    // three characters wide because of the three-digit numbers. The first and last groups are
    // looked for, as well as the drive row of the last one. On failure the last 4000 characters
    // are printed, with a size check since a shorter text would make the unsigned subtraction
    // wrap.
    for (const char *row :
         {"\n  0 -   -   -        -   RAID0", "\n255 -   -   -        -   RAID0", "\n255 0   0   251:125"})
        EXPECT_NE(b.find(row), std::string::npos) << row << "\n" << b.substr(b.size() > 4000 ? b.size() - 4000 : 0);
    // Groups are numbered 0 to 255, so a row for 256 would mean that the listing ran past the last
    // group.
    EXPECT_EQ(b.find("\n256 "), std::string::npos);
    fe::Run free = slow({"/c0", "show", "freespace"});
    EXPECT_EQ(free.r.exitCode, 0) << free.r.out.substr(0, 2000);
    // One free segment in each of the 256 groups gives the total, so a group that was left out or
    // listed twice would change it.
    EXPECT_NE(body(free).find("Total Slot Count = 256"), std::string::npos) << body(free).substr(0, 2000);
}

} // namespace
