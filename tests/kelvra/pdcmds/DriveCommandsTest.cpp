// The drive commands of a RAID controller: the real kelvra against the
// simulated firmware, checked by the answer and by what the firmware was sent.
#include <chrono>

#include "PdCmdRig.h"
#include "WaitFor.h"

namespace {

using namespace pdtest;

// Adds nothing to the rig and only gives the tests a suite name of their own. The helpers they
// share for staging a controller, running a command and reading the firmware journal come from
// outside this class, so a change to one of them reaches nearly every test below.
class DriveCommands : public PdCommandRig {};

// One row of the table, filled by position, so the order of the fields is part of every row: a
// field moved or inserted here shifts the meaning of all of them. The last two have defaults and
// may be left off, but a row that needs its own failExit must spell out its scenario first, as the
// rows with a failing query do.
struct CommandCase {
    const char *name;
    std::vector<std::string> args;
    // Compared as a whole, column padding and trailing blank lines included. Its beginning also
    // decides which exit code the row expects, so no separate success flag is kept.
    std::string answer;
    // When set, exactly one such command must be in the journal, neither none nor two. When
    // nullptr, mbox and data are not looked at.
    const char *opcode; // a firmware command expected (or nullptr)
    // Hex digits compared in full, with multi-byte numbers low byte first: the set offline row
    // begins 0a000300, drive 10 and then sequence number 3. With nullptr the row checks only that
    // the command was sent once.
    const char *mbox;   // its mailbox, or its data when `data` is set
    bool data;
    // Checked independently of opcode, so a row can demand one command and forbid another. The
    // spin rows do: they want the spin command sent and 0x020A0000, the allowed-operations query,
    // not sent.
    const char *absent; // a firmware command that must not be sent
    // The qualification is needed: inside the struct the plain name would find this member instead
    // of the function. The default is built anew for each row that leaves it off.
    std::string scenario = pdtest::scenario();
    // Used only when the answer is a failure; a success must exit with 0 whatever stands here. A
    // refusal by the program's own checks exits with 255, while a failed query that is reported as
    // such passes its firmware status on, 12 or 3 in the rows below.
    int failExit = 255; // the exit code of a failure
};

// The scenario with the extended sanitize (pdOperations bit 22) beside the plain one.
std::string extendedSanitize() {
    // The edit is made on the JSON text, so the searched words must match the scenario character
    // by character. If they are no longer there, find gives npos and replace throws
    // std::out_of_range, which stops the test instead of letting it run on an unchanged
    // controller.
    std::string json = scenario();
    const std::string ops = "[1516, 4, 524288]";
    // 524288 is bit 19 and 1 << 22 is 4194304, so the value written is 4718592, with both bits
    // set. Writing bit 22 alone would take away the plain sanitize.
    return json.replace(json.find(ops), ops.size(), "[1516, 4, " + std::to_string(524288u | (1u << 22)) + "]");
}

// The scenario without any sanitize.
std::string noSanitize() {
    // Same substitution as in extendedSanitize, with the whole word cleared: 0 drops bit 19, and
    // with it the sanitize that the unpatched scenario offers.
    std::string json = scenario();
    const std::string ops = "[1516, 4, 524288]";
    return json.replace(json.find(ops), ops.size(), "[1516, 4, 0]");
}

// The scenario with `from` replaced by `to` (the first occurrence).
std::string replaced(std::string json, const std::string &from, const std::string &to) {
    // The text is taken by value, so the caller's string stays as it was and calls can be nested.
    // Since just the first match changes, `from` has to carry enough context to hit the wanted
    // record. Text that is not found throws std::out_of_range from replace, so a stale pattern
    // cannot pass unnoticed.
    return json.replace(json.find(from), from.size(), to);
}

// The mirror's drives in slots 0 and 1 allow a copyback to start (allowed
// operations of their information).
std::string copybackAllowed() {
    // The closing brace is part of the pattern, which lets the patch be added as one more member
    // before the record ends. 4294967295 sets all 32 bits of the allowed operations, so no single
    // operation has to be picked out.
    std::string json = replaced(scenario(), "\"seqNum\": 3}", "\"seqNum\": 3, \"patch\": [[360, 4, 4294967295]]}");
    // Works on the result of the first replacement. With slot 1 opened as well, the row that names
    // both drives is refused for their number and not for lacking permission.
    return replaced(json, "\"slot\": 1, \"state\": \"Online\", \"size\": 2000000}",
                    "\"slot\": 1, \"state\": \"Online\", \"size\": 2000000, \"patch\": [[360, 4, 4294967295]]}");
}

// Drive group 0 is an EPD (slot 0), drive group 1 a mirror (slots 1 and 2),
// drive group 2 a mirror spanned over arrays 2 and 3 (slots 3 to 6); slot 7
// is unconfigured.
std::string groupsAfterAnEpd() {
    // Command-line group numbers leave the EPD out and so differ from the array references here.
    // Group 0 is array 1, group 1 is arrays 2 and 3, and dgs=2 finds nothing although three
    // volumes exist. The patch on target 0 is the one progressScenario also puts on its EPD's
    // volume. The drives have device ids 10 to 17, so slot 7 appears in a mailbox as 11 hex.
    return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "enclosures": [{"deviceId": 252, "slotCount": 8}],
      "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
                 {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
                 {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000},
                 {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 2000000},
                 {"deviceId": 14, "enclDeviceId": 252, "slot": 4, "state": "Online", "size": 2000000},
                 {"deviceId": 15, "enclDeviceId": 252, "slot": 5, "state": "Online", "size": 2000000},
                 {"deviceId": 16, "enclDeviceId": 252, "slot": 6, "state": "Online", "size": 2000000},
                 {"deviceId": 17, "enclDeviceId": 252, "slot": 7, "state": "UGood", "size": 2000000}],
      "arrays": [{"ref": 0, "size": 2000000, "drives": [10]}, {"ref": 1, "size": 2000000, "drives": [11, 12]},
                 {"ref": 2, "size": 2000000, "drives": [13, 14]}, {"ref": 3, "size": 2000000, "drives": [15, 16]}],
      "vds": [{"targetId": 0, "raid": 0, "drivesPerSpan": 1, "patch": [[52, 1, 4]],
               "spans": [{"start": 0, "blocks": 1000000, "array": 0}]},
              {"targetId": 1, "raid": 1, "drivesPerSpan": 2, "spans": [{"start": 0, "blocks": 1000000, "array": 1}]},
              {"targetId": 2, "raid": 1, "drivesPerSpan": 2,
               "spans": [{"start": 0, "blocks": 1000000, "array": 2}, {"start": 0, "blocks": 1000000, "array": 3}]}]}]})";
}

// groupsAfterAnEpd on a controller that validates allowed operations
// (adapterOperations bit 22), the volumes' allowed operations failing.
std::string epdFailingAllowedOps() {
    // The pattern ends with the brace and comma that close the pci object, so the info object
    // lands beside it inside the controller. 4194304 is 1 << 22, the bit named above; the erase
    // row that uses this scenario depends on the query that the fault below breaks.
    std::string json = replaced(groupsAfterAnEpd(), "\"deviceId\": 4322},",
                                "\"deviceId\": 4322}, \"info\": {\"patch\": [[1504, 4, 4194304]]},");
    // The last brace of the text closes the outermost object, so the fault list becomes a
    // neighbour of "controllers" and not a part of one. JSON has no hex numbers, hence the decimal
    // opcode: 51052544 is 0x030B0000. Its status 3 comes back as the ErrCd and exit code of the
    // EPD erase row.
    return json.insert(json.rfind('}'), R"(, "faults": [{"opcode": 51052544, "status": 3}])");
}

// Payloads can be read from the drive ids. A spare's data starts with drive 19 (1300) and sequence
// number 1 (0100); then come the kind, 00 global, 01 dedicated or 05 with affinity, and in the
// eighth byte the number of arrays, followed by two bytes per array. Thus 11000100 050000 02 0200
// 0300 is drive 17 serving arrays 2 and 3. In the boot drive row the bytes 14, 01 and the closing
// eb add up to 100 hex, zero in eight bits.
const std::vector<CommandCase> &commandCases() {
    // More payloads to check new rows against: overwritecount=31 is sent as 3e, which is 31
    // shifted left by one, and patterna=101 is read as binary and sent as 05. Rows with numbers
    // too wide for their field, such as 257 or 65536, must be refused with nothing sent, since the
    // cut number would be a valid one. The table is built on the first call, scenarios included.
    static const std::vector<CommandCase> cases = {
        {"global spare",
         {"/c0/e252/s9", "add", "hotsparedrive"},
         success("None"),
         "0x04040000",
         "13000100000000000000000000000000000000000000000000000000000000000000000000000000",
         true,
         nullptr},
        {"dedicated spare",
         {"/c0/e252/s9", "add", "hotsparedrive", "dgs=0"},
         success("None"),
         "0x04040000",
         "13000100010000010000000000000000000000000000000000000000000000000000000000000000",
         true,
         nullptr},
        // Drive-group numbers skip the EPD group; a spanned group gives
        // all its arrays.
        {"dedicated spare with affinity for the group after an EPD",
         {"/c0/e252/s7", "add", "hotsparedrive", "dgs=1", "enclaffinity"},
         success("None"),
         "0x04040000",
         "11000100050000020200030000000000000000000000000000000000000000000000000000000000",
         true,
         nullptr,
         groupsAfterAnEpd()},
        {"dedicated spare for a group beyond those after an EPD",
         {"/c0/e252/s7", "add", "hotsparedrive", "dgs=2"},
         "Status = Failure\nDescription = Drive Group 2 not found.\n\n",
         nullptr,
         nullptr,
         false,
         "0x04040000",
         groupsAfterAnEpd()},
        // 65536 cut to 16 bits would name drive group 0.
        {"dedicated spare for a group number beyond 16 bits",
         {"/c0/e252/s9", "add", "hotsparedrive", "dgs=65536"},
         "Status = Failure\nDescription = Drive Group 65536 not found.\n\n",
         nullptr,
         nullptr,
         false,
         "0x04040000"},
        {"spare on a member drive",
         {"/c0/e252/s0", "add", "hotsparedrive"},
         failure("None", {"Drive       Status  ErrCd ErrMsg                ",
                          "/c0/e252/s0 Failure   255 Device state invalid. "}),
         nullptr,
         nullptr,
         false,
         "0x04040000"},
        {"spare for a drive group that is not there",
         {"/c0/e252/s9", "add", "hotsparedrive", "dgs=3"},
         "Status = Failure\nDescription = Drive Group 3 not found.\n\n",
         nullptr,
         nullptr,
         false,
         "0x04040000"},
        {"delete a spare",
         {"/c0/e252/s6", "delete", "hotsparedrive"},
         success("None"),
         "0x04050000",
         "100001000000000000000000",
         false,
         nullptr},
        {"delete the spare role of a drive that has none",
         {"/c0/e252/s9", "delete", "hotsparedrive"},
         failure("None", {"Drive       Status  ErrCd ErrMsg               ",
                          "/c0/e252/s9 Failure   255 Device state invalid "}),
         nullptr,
         nullptr,
         false,
         "0x04050000"},
        {"set offline",
         {"/c0/e252/s0", "set", "offline"},
         success("Set Drive Offline Succeeded."),
         "0x02030100",
         "0a0003001000000000000000",
         false,
         nullptr},
        {"set online an online drive",
         {"/c0/e252/s1", "set", "online"},
         failure("Set Drive Online Failed.", {"Drive       Status  ErrCd ErrMsg                      ",
                                              "/c0/e252/s1 Failure   255 Already in requested state. "}),
         nullptr,
         nullptr,
         false,
         "0x02030100"},
        {"set good on a JBOD with a partition",
         {"/c0/e252/s10", "set", "good"},
         failure("Set Drive Good Failed.",
                 {"Drive        Status  ErrCd ErrMsg                                                   ",
                  "/c0/e252/s10 Failure   255 Drive is JBOD with OS/FS! Use &apos;force&apos; option to confirm. "}),
         nullptr,
         nullptr,
         false,
         "0x02030100"},
        {"set good force on a JBOD",
         {"/c0/e252/s10", "set", "good", "force"},
         success("Set Drive Good Succeeded."),
         "0x02030100",
         nullptr,
         false,
         nullptr},
        {"boot drive on two drives",
         {"/c0/e252/s9,10", "set", "bootdrive=on"},
         "Status = Failure\nDescription = Only one drive can be set as Boot Drive.\n\n",
         nullptr,
         nullptr,
         false,
         "0x010C0200"},
        // Task management goes to any drive, with no state check.
        {"task management stop",
         {"/c0/e252/s9", "set", "taskmgmt", "stop"},
         success("Drive Task MGMT Succeeded."),
         "0x0200E100",
         "130000010000000000000000",
         false,
         nullptr},
        {"task management logical-unit reset of a member drive",
         {"/c0/e252/s0", "set", "taskmgmt", "lunreset"},
         success("Drive Task MGMT Succeeded."),
         "0x0200E100",
         "0a0000030000000000000000",
         false,
         nullptr},
        {"boot drive on a JBOD",
         {"/c0/e252/s10", "set", "bootdrive=on"},
         success("Set Drive Boot Drive Succeeded."),
         "0x010C0200",
         "1400000000000000010000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000eb",
         true,
         nullptr},
        {"boot drive on an online drive that is no JBOD",
         {"/c0/e252/s0", "set", "bootdrive=on"},
         failure("Set Drive Boot Drive Failed.", {"Drive       Status  ErrCd ErrMsg               ",
                                                  "/c0/e252/s0 Failure   255 Drive is not a JBOD. "}),
         nullptr,
         nullptr,
         false,
         "0x010C0200"},
        {"delete JBOD on a drive that is neither JBOD nor EPD",
         {"/c0/e252/s9", "del", "jbod"},
         failure("Delete JBOD Drive Failed.", {"Drive       Status  ErrCd ErrMsg                 ",
                                               "/c0/e252/s9 Failure   255 Operation not allowed. "}),
         nullptr,
         nullptr,
         false,
         "0x02030100"},
        {"delete JBOD with a partition",
         {"/c0/e252/s10", "delete", "jbod"},
         failure("Delete JBOD Drive Failed.",
                 {"Drive        Status  ErrCd ErrMsg                                                   ",
                  "/c0/e252/s10 Failure   255 Drive is JBOD with OS/FS! Use &apos;force&apos; option to confirm. "}),
         nullptr,
         nullptr,
         false,
         "0x02030100"},
        // A JBOD whose first block cannot be read is not overwritten
        // without force, and the refusal says why.
        {"set good on a JBOD whose first block cannot be read",
         {"/c0/e252/s10", "set", "good"},
         failure("Set Drive Good Failed.", {"Drive        Status  ErrCd ErrMsg                                         "
                                            "                            ",
                                            "/c0/e252/s10 Failure   255 Drive could not be read to check for OS/FS! "
                                            "Use &apos;force&apos; option to confirm. "}),
         nullptr,
         nullptr,
         false,
         "0x02030100",
         replaced(scenario(), R"("disk": {"mbr": [{"status": 128, "type": 7, "start": 2048, "count": 1000}]})",
                  R"("disk": {"unreadable": [0]})")},
        {"delete JBOD whose first block cannot be read",
         {"/c0/e252/s10", "delete", "jbod"},
         failure("Delete JBOD Drive Failed.", {"Drive        Status  ErrCd ErrMsg                                      "
                                               "                               ",
                                               "/c0/e252/s10 Failure   255 Drive could not be read to check for OS/FS! "
                                               "Use &apos;force&apos; option to confirm. "}),
         nullptr,
         nullptr,
         false,
         "0x02030100",
         replaced(scenario(), R"("disk": {"mbr": [{"status": 128, "type": 7, "start": 2048, "count": 1000}]})",
                  R"("disk": {"unreadable": [0]})")},
        // A protective MBR without a GUID partition table holds no partition.
        {"delete JBOD whose protective MBR has no partition table behind it",
         {"/c0/e252/s10", "delete", "jbod"},
         success("Delete JBOD Drive Succeeded."),
         "0x02030100",
         nullptr,
         false,
         nullptr,
         replaced(scenario(), R"("disk": {"mbr": [{"status": 128, "type": 7, "start": 2048, "count": 1000}]})",
                  R"("disk": {"gpt": {"signature": "NOT GPT!", "entries": [{"first": 40, "last": 80}]}})")},
        {"delete JBOD with a partition, confirmed",
         {"/c0/e252/s10", "del", "jbod", "force"},
         success("Delete JBOD Drive Succeeded."),
         "0x02030100",
         nullptr,
         false,
         nullptr},
        {"instant secure erase of a drive that allows none",
         {"/c0/e252/s9", "secureerase"},
         failure("Drive Secure Erase Failed.",
                 {"Drive       Status  ErrCd ErrMsg                                     ",
                  "/c0/e252/s9 Failure   255 Secure erase is not allowed on this drive. "}),
         nullptr,
         nullptr,
         false,
         "0x020C0300"},
        {"sanitize overwrite with a pattern A, no extended sanitize",
         {"/c0/e252/s9", "start", "sanitize", "overwrite", "patterna=1", "patternb=1", "patternc=1", "patternd=1"},
         "Status = Failure\nDescription = Sanitize overwrite with inputParams is not supported.\n\n",
         nullptr,
         nullptr,
         false,
         "0x020F0100"},
        {"sanitize overwrite with the highest count",
         {"/c0/e252/s9", "start", "sanitize", "overwrite", "overwritecount=31"},
         success("Start Drive Sanitize Succeeded."),
         "0x020F0300",
         "13000100423e000000000000",
         false,
         nullptr,
         extendedSanitize()},
        {"sanitize overwrite with a count one past the highest",
         {"/c0/e252/s9", "start", "sanitize", "overwrite", "overwritecount=32"},
         "Status = Failure\nDescription = Valid range for Sanitize overwrite count is from 0 to 31.\n\n",
         nullptr,
         nullptr,
         false,
         "0x020F0300",
         extendedSanitize()},
        // 257 cut to 8 bits would be a count of 1.
        {"sanitize overwrite with a count beyond 8 bits",
         {"/c0/e252/s9", "start", "sanitize", "overwrite", "overwritecount=257"},
         "Status = Failure\nDescription = Valid range for Sanitize overwrite count is from 0 to 31.\n\n",
         nullptr,
         nullptr,
         false,
         "0x020F0300",
         extendedSanitize()},
        {"sanitize on a controller without sanitize",
         {"/c0/e252/s9", "start", "sanitize", "cryptoerase"},
         "Status = Failure\nDescription = Sanitize is not supported on this controller.\n\n",
         nullptr,
         nullptr,
         false,
         "0x020F0100",
         noSanitize()},
        {"sanitize overwrite with a pattern A of nine bits",
         {"/c0/e252/s9", "start", "sanitize", "overwrite", "patterna=101010101", "patternb=1", "patternc=1",
          "patternd=1"},
         "Status = Failure\nDescription = Erase pattern-A exceeds 8 bits\n\n",
         nullptr,
         nullptr,
         false,
         "0x020F0300",
         extendedSanitize()},
        {"sanitize overwrite with a pattern B that is not binary",
         {"/c0/e252/s9", "start", "sanitize", "overwrite", "patterna=1", "patternb=102", "patternc=1", "patternd=1"},
         "Status = Failure\nDescription = Invalid binary pattern B\n\n",
         nullptr,
         nullptr,
         false,
         "0x020F0300",
         extendedSanitize()},
        {"mark a member drive missing",
         {"/c0/e252/s0", "set", "missing"},
         success("Set Drive Missing Succeeded."),
         nullptr,
         nullptr,
         false,
         nullptr},
        {"locate",
         {"/c0/e252/s9", "start", "locate"},
         success("Start Drive Locate Succeeded."),
         "0x02070100",
         nullptr,
         false,
         nullptr},
        // The erase is the user's own confirmation: a partition on the
        // drive does not stop it.
        {"erase of a drive with an operating-system partition",
         {"/c0/e252/s8", "start", "erase"},
         success("Start Drive Erase Succeeded."),
         "0x020F0100",
         nullptr,
         false,
         nullptr},
        {"erase of a blank drive",
         {"/c0/e252/s9", "start", "erase", "normal"},
         success("Start Drive Erase Succeeded."),
         "0x020F0100",
         nullptr,
         false,
         nullptr},
        {"sanitize of a drive with an operating-system partition",
         {"/c0/e252/s8", "start", "sanitize", "cryptoerase"},
         success("Start Drive Sanitize Succeeded."),
         "0x020F0100",
         nullptr,
         false,
         nullptr},
        {"stop an initialization that does not run",
         {"/c0/e252/s9", "stop", "initialization"},
         failure("Stop Drive Initialization Failed.",
                 {"Drive       Status  ErrCd ErrMsg                                   ",
                  "/c0/e252/s9 Failure   255 Drive initialization is not in progress. "}),
         nullptr,
         nullptr,
         false,
         "0x02050200"},
        // A state change rests on its validity query: one that cannot be read
        // refuses the drive with the query's status, and nothing is sent.
        {"set offline when the allowed operations cannot be read",
         {"/c0/e252/s0", "set", "offline"},
         failure("Set Drive Offline Failed.", {"Drive       Status  ErrCd ErrMsg                ",
                                               "/c0/e252/s0 Failure    12 device does not exist "}),
         nullptr,
         nullptr,
         false,
         "0x02030100",
         scenario("", R"(, "faults": [{"opcode": 34209792, "status": 12}])"),
         12},
        // A drive operation rests on its validity query: one that cannot be
        // read refuses the drive with the query's status, and nothing is sent.
        {"initialization when the allowed operations cannot be read",
         {"/c0/e252/s9", "start", "initialization"},
         failure("Start Drive Initialization Failed.", {"Drive       Status  ErrCd ErrMsg                ",
                                                        "/c0/e252/s9 Failure    12 device does not exist "}),
         nullptr,
         nullptr,
         false,
         "0x02050100",
         scenario("", R"(, "faults": [{"opcode": 34209792, "status": 12}])"),
         12},
        {"locate when the allowed operations cannot be read",
         {"/c0/e252/s9", "start", "locate"},
         failure("Start Drive Locate Failed.", {"Drive       Status  ErrCd ErrMsg                ",
                                                "/c0/e252/s9 Failure    12 device does not exist "}),
         nullptr,
         nullptr,
         false,
         "0x02070100",
         scenario("", R"(, "faults": [{"opcode": 34209792, "status": 12}])"),
         12},
        {"stop locate when the allowed operations cannot be read",
         {"/c0/e252/s9", "stop", "locate"},
         failure("Stop Drive Locate Failed.", {"Drive       Status  ErrCd ErrMsg                ",
                                               "/c0/e252/s9 Failure    12 device does not exist "}),
         nullptr,
         nullptr,
         false,
         "0x02070200",
         scenario("", R"(, "faults": [{"opcode": 34209792, "status": 12}])"),
         12},
        {"erase when the allowed operations cannot be read",
         {"/c0/e252/s9", "start", "erase", "simple"},
         failure("Start Drive Erase Failed.", {"Drive       Status  ErrCd ErrMsg                ",
                                               "/c0/e252/s9 Failure    12 device does not exist "}),
         nullptr,
         nullptr,
         false,
         "0x020F0100",
         scenario("", R"(, "faults": [{"opcode": 34209792, "status": 12}])"),
         12},
        {"stop erase when the allowed operations cannot be read",
         {"/c0/e252/s9", "stop", "erase"},
         failure("Stop Drive Erase Failed.", {"Drive       Status  ErrCd ErrMsg                ",
                                              "/c0/e252/s9 Failure    12 device does not exist "}),
         nullptr,
         nullptr,
         false,
         "0x020F0200",
         replaced(scenario("", R"(, "faults": [{"opcode": 34209792, "status": 12}])"), "\"allowedOps\": 4294967231}",
                  "\"allowedOps\": 4294967231, \"progress\": {\"patch\": [[0, 4, 16]]}}"),
         12},
        // An EPD's erase rests on its volume's allowed operations.
        {"erase of an EPD when its volume's allowed operations cannot be read",
         {"/c0/e252/s0", "start", "erase", "simple"},
         failure("Start Drive Erase Failed.",
                 {"Drive       Status  ErrCd ErrMsg             ", "/c0/e252/s0 Failure     3 invalid arguments  "}),
         nullptr,
         nullptr,
         false,
         "0x03130100",
         epdFailingAllowedOps(),
         3},
        // A spare's validity query that cannot be read leaves its flag
        // false: the drive is refused as the check refuses it, and nothing
        // is sent.
        {"spare when the allowed operations cannot be read",
         {"/c0/e252/s9", "add", "hotsparedrive"},
         failure("None", {"Drive       Status  ErrCd ErrMsg                ",
                          "/c0/e252/s9 Failure   255 Device state invalid. "}),
         nullptr,
         nullptr,
         false,
         "0x04040000",
         scenario("", R"(, "faults": [{"opcode": 34209792, "status": 12}])"),
         255},
        {"delete a spare when the allowed operations cannot be read",
         {"/c0/e252/s6", "delete", "hotsparedrive"},
         failure("None", {"Drive       Status  ErrCd ErrMsg               ",
                          "/c0/e252/s6 Failure   255 Device state invalid "}),
         nullptr,
         nullptr,
         false,
         "0x04050000",
         scenario("", R"(, "faults": [{"opcode": 34209792, "status": 12}])"),
         255},
        {"crypto erase of a solid-state drive",
         {"/c0/e252/s11", "start", "erase", "crypto"},
         success("Start Drive Erase Succeeded."),
         "0x020F0100",
         "1500010082aa550000000000",
         false,
         nullptr},
        {"crypto erase of a rotating drive",
         {"/c0/e252/s8", "start", "erase", "crypto"},
         success("Start Drive Erase Succeeded."),
         "0x020F0100",
         "1200010003aa550000000000",
         false,
         nullptr},
        {"erase with pattern A 101",
         {"/c0/e252/s9", "start", "erase", "simple", "patterna=101"},
         success("Start Drive Erase Succeeded."),
         "0x020F0100",
         "130001000005550000000000",
         false,
         nullptr},
        {"copyback",
         {"/c0/e252/s0", "start", "copyback", "target=252:9"},
         success("Start Drive Copyback Succeeded."),
         "0x020B0100",
         "130001000a00030000000000",
         false,
         nullptr,
         copybackAllowed()},
        {"copyback of two drives",
         {"/c0/e252/s0,1", "start", "copyback", "target=252:9"},
         "Status = Failure\nDescription = Invalid Drive Count\n\n",
         nullptr,
         nullptr,
         false,
         "0x020B0100",
         copybackAllowed()},
        {"copyback to a target that is not there",
         {"/c0/e252/s0", "start", "copyback", "target=252:5"},
         failure("Start Drive Copyback Failed.", {"Drive       Status  ErrCd ErrMsg                      ",
                                                  "/c0/e252/s0 Failure   255 Drive /c0/e252/s5 not found "}),
         nullptr,
         nullptr,
         false,
         "0x020B0100",
         copybackAllowed()},
        // 265 cut to 8 bits would name slot 9, a drive that can take it.
        {"copyback to a slot beyond 255",
         {"/c0/e252/s0", "start", "copyback", "target=252:265"},
         failure("Start Drive Copyback Failed.", {"Drive       Status  ErrCd ErrMsg                        ",
                                                  "/c0/e252/s0 Failure   255 Drive /c0/e252/s265 not found "}),
         nullptr,
         nullptr,
         false,
         "0x020B0100",
         copybackAllowed()},
        // Spinning down and up is sent without a validity query.
        {"spin down",
         {"/c0/e252/s9", "spindown"},
         success("Spin Down Drive Succeeded."),
         "0x02090100",
         "130001000000000000000000",
         false,
         "0x020A0000"},
        {"spin up",
         {"/c0/e252/s9", "spinup"},
         success("Spin Up Drive Succeeded."),
         "0x02090200",
         "130001000000000000000000",
         false,
         "0x020A0000"},
        {"stop an erase the drive does not allow to stop",
         {"/c0/e252/s9", "stop", "erase"},
         failure("Stop Drive Erase Failed.", {"Drive       Status  ErrCd ErrMsg                           ",
                                              "/c0/e252/s9 Failure   255 Stop Drive erase is not allowed. "}),
         nullptr,
         nullptr,
         false,
         "0x020F0200",
         replaced(scenario(), "\"allowedOps\": 4294967231}",
                  "\"allowedOps\": 4261412799, \"progress\": {\"patch\": [[0, 4, 16]]}}")},
        {"stop a running erase",
         {"/c0/e252/s9", "stop", "erase"},
         success("Stop Drive Erase Succeeded."),
         "0x020F0200",
         nullptr,
         false,
         nullptr,
         replaced(scenario(), "\"allowedOps\": 4294967231}",
                  "\"allowedOps\": 4294967231, \"progress\": {\"patch\": [[0, 4, 16]]}}")},
        {"pause a rebuild the drive does not allow to pause",
         {"/c0/e252/s0", "pause", "rebuild"},
         failure("Pause Drive Rebuild Failed.", {"Drive       Status  ErrCd ErrMsg                        ",
                                                 "/c0/e252/s0 Failure   255 Pause Rebuild is not allowed. "}),
         nullptr,
         nullptr,
         false,
         "0x020E0100",
         replaced(scenario(), "\"seqNum\": 3}", "\"seqNum\": 3, \"allowedOps\": 4293918719}")},
        {"JBOD view of drives that are no JBOD",
         {"/c0/e252/s0,6", "show", "jbod"},
         failure("No JBODs have been configured",
                 {"Drive       Status  ErrCd ErrMsg              ", "/c0/e252/s0 Failure   255 Drive is not a JBOD ",
                  "/c0/e252/s6 Failure   255 Drive is not a JBOD "}),
         nullptr,
         nullptr,
         false,
         nullptr},
        // All slots: drives that are no JBOD are passed over.
        {"JBOD view of all slots without JBODs",
         {"/c0/e252/sall", "show", "jbod"},
         success("No JBODs have been configured"),
         nullptr,
         nullptr,
         false,
         nullptr,
         replaced(scenario(), "\"state\": \"JBOD\"", "\"state\": \"UGood\"")},
        {"key id on a controller without security",
         {"/c0/e252/s0", "show", "securitykey", "keyid"},
         "Status = Failure\nDescription = On Controller 0, Security is disabled.\n\n",
         nullptr,
         nullptr,
         false,
         "0x01150301"},
        // Slot 9 locked by a foreign key: recovered only with force and
        // with the controller's security on.
        {"instant secure erase of a drive locked by a foreign key",
         {"/c0/e252/s9", "secureerase"},
         failure("Drive Secure Erase Failed.",
                 {"Drive       Status  ErrCd ErrMsg                                           ",
                  "/c0/e252/s9 Failure   255 Causes data loss. Use &apos;force&apos; option to confirm. "}),
         nullptr,
         nullptr,
         false,
         "0x020C0100",
         replaced(secureScenario(), "\"allowedOps\": 4294967231}", "\"allowedOps\": 4294967231, \"security\": 24}")},
        {"instant secure erase of a drive locked by a foreign key, confirmed",
         {"/c0/e252/s9", "secureerase", "force"},
         success("Drive Secure Erase Succeeded."),
         "0x020C0100",
         nullptr,
         false,
         nullptr,
         replaced(secureScenario(), "\"allowedOps\": 4294967231}", "\"allowedOps\": 4294967231, \"security\": 24}")},
        {"instant secure erase of a locked drive without controller security",
         {"/c0/e252/s9", "secureerase", "force"},
         failure("Drive Secure Erase Failed.",
                 {"Drive       Status  ErrCd ErrMsg                                     ",
                  "/c0/e252/s9 Failure   255 Secure erase is not allowed on this drive. "}),
         nullptr,
         nullptr,
         false,
         "0x020C0100",
         replaced(scenario(), "\"allowedOps\": 4294967231}", "\"allowedOps\": 4294967231, \"security\": 24}")},
        {"drive that is not there",
         {"/c0/e252/s9,5", "start", "locate"},
         failure("Start Drive Locate Failed.",
                 {"Drive       Status  ErrCd ErrMsg          ", "/c0/e252/s5 Failure   255 Drive not found ",
                  "/c0/e252/s9 Success     0 -               "}),
         "0x02070100",
         nullptr,
         false,
         nullptr},
    };
    // The reference stays valid after the return because the table is static. It is const, so a
    // test that needs a variation has to copy the row.
    return cases;
}

// Runs the whole table inside one test, each row on a controller of its own. Mismatches found by
// EXPECT are collected and the loop goes on, so a single run can report several broken rows.
TEST_F(DriveCommands, AnswersAndFirmwareCommands) {
    for (const CommandCase &c : commandCases()) {
        // Without the name a failure would point at the same few source lines for every row of the
        // table.
        SCOPED_TRACE(c.name);
        // Staging inside the loop is what makes the count of exactly one below possible. Several
        // rows send 0x020F0100, and a journal carried over from one row to the next would hold two
        // or more of them.
        stage(c.scenario);
        fe::Run r = run(c.args);
        EXPECT_EQ(body(r), c.answer);
        // rfind with position 0 tests only the beginning of the text, so the word Failure further
        // down in a drive's row does not count. An answer that begins with a failure may still
        // contain a drive that succeeded: for slots 9 and 5 the locate is sent to slot 9, the
        // absent slot 5 fails, and the whole command is expected to exit with 255.
        const bool failed = c.answer.rfind("Status = Failure", 0) == 0;
        // A failure of the table is a refusal (status 255) or the status of
        // the read it rests on.
        EXPECT_EQ(r.r.exitCode, failed ? c.failExit : 0);
        // Refusals belong to the answer too: even a failing command writes nothing to its error
        // stream.
        EXPECT_EQ(r.r.err, "");
        if (c.opcode != nullptr) {
            std::vector<std::string> sent = journal(c.opcode);
            // An ASSERT because sent[0] is read next and must exist. It leaves the test function,
            // so the rows after a failing one are not run at all.
            ASSERT_EQ(sent.size(), 1u);
            if (c.mbox != nullptr) {
                // The choice follows the row's data flag: spares and the boot drive carry their
                // content in the data block, most drive operations in the mailbox. The journal
                // entry is printed on a mismatch, as the other fields usually tell what went
                // wrong.
                EXPECT_EQ(field(sent[0], c.data ? "data" : "mbox"), c.mbox) << sent[0];
            }
        }
        if (c.absent != nullptr) {
            // For refused rows this is the real check. A program that printed the refusal and sent
            // the command all the same would pass the comparison of the answer.
            EXPECT_TRUE(journal(c.absent).empty());
        }
    }
}

// A drive that allows reprovisioning is erased at once only with force.
TEST_F(DriveCommands, InstantSecureEraseNeedsForce) {
    // 131072 is 1 << 17, put in the same allowed-operations word that copybackAllowed fills
    // completely. It is the only bit set there, so the erase cannot owe its success to another
    // allowed operation.
    std::string json = scenario();
    // The fragment stops before the end of the drive's record, so the patch can be appended as a
    // further member. Leaving out the closing brace is what keeps the JSON valid after the
    // replacement.
    const std::string ssd = R"("slot": 11, "state": "UGood", "size": 2000000, "media": "SSD")";
    json.replace(json.find(ssd), ssd.size(), ssd + R"(, "patch": [[360, 4, 131072]])");
    // One stage serves both runs, so the journal adds up over them. It must be found empty after
    // the refusal; only then does the count of one at the end belong to the forced run.
    stage(json);
    fe::Run refused = run({"/c0/e252/s11", "secureerase"});
    EXPECT_EQ(body(refused),
              failure("Drive Secure Erase Failed.",
                      {"Drive        Status  ErrCd ErrMsg                                           ",
                       "/c0/e252/s11 Failure   255 Causes data loss. Use &apos;force&apos; option to confirm. "}));
    EXPECT_EQ(refused.r.exitCode, 255);
    EXPECT_TRUE(journal("0x020C0300").empty());
    // The same command with one more word. This drive is erased with 0x020C0300, while the table's
    // drives locked by a foreign key take 0x020C0100, so the two kinds of erase need their own
    // checks.
    fe::Run forced = run({"/c0/e252/s11", "secureerase", "force"});
    EXPECT_EQ(body(forced), success("Drive Secure Erase Succeeded."));
    EXPECT_EQ(journal("0x020C0300").size(), 1u);
}

// A firmware status without a text of its own leaves the row's message
// empty, in the drive operations, the drive states and the drive reports.
TEST_F(DriveCommands, StatusWithoutTextGivesAnEmptyMessage) {
    // Both commands end in the argument J, which gives the answer as JSON. There an empty message
    // is visible as an empty string; in the padded text table it would be hard to tell from
    // blanks.
    const struct {
        std::vector<std::string> args;
        unsigned opcode;
    } cases[] = {
        {{"/c0/e252/s9", "spindown", "J"}, 0x02090100u},
        {{"/c0/e252/s0", "set", "offline", "J"}, 0x02030100u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1]);
        // The fault hits the command itself and not a query before it, so the drive has passed its
        // checks when status 250 arrives. to_string writes the opcode in decimal as the JSON needs
        // it: 0x02090100 becomes 34144512.
        stage(scenario("", R"(, "faults": [{"opcode": )" + std::to_string(c.opcode) + R"(, "status": 250}])"));
        fe::Run r = run(c.args);
        const std::string out = fe::unescape(r.r.out);
        // The pattern spans two lines, tabs included, so the code and the empty message must
        // belong to the same drive's row. Searching for each alone could match two different
        // places.
        EXPECT_NE(out.find("\"ErrCd\" : 250,\n\t\t\t\t\"ErrMsg\" : \"\"\n"), std::string::npos) << out;
        // The status is also the exit code, so a status without a text can still be told by a
        // script that calls the program.
        EXPECT_EQ(r.r.exitCode, 250);
    }
}

// Compares the complete drive table, legend and padding included, so any change of a column's
// width or order shows here. The size follows from the scenario's 2000000 blocks of 512 bytes:
// 1024000000 / 1048576 is 976.5625, printed with three decimals as 976.562. Slots without a drive
// get no row, and a drive outside any group has a dash under DG.
TEST_F(DriveCommands, SummaryOfAllDrivesAndOfAMissingOne) {
    stage();
    fe::Run r = run({"/c0/eall/sall", "show"});
    EXPECT_EQ(r.r.exitCode, 0);
    EXPECT_EQ(body(r), "Status = Success\nDescription = Show Drive Information Succeeded.\n\n\n"
                       "Drive Information :\n=================\n\n"
                       "------------------------------------------------------------------------------\n"
                       "EID:Slt DID State DG       Size Intf Med SED PI SeSz Model            Sp Type \n"
                       "------------------------------------------------------------------------------\n"
                       "252:0    10 Onln   0 976.562 MB SAS  HDD N   N  512B Disk             U  -    \n"
                       "252:1    11 Onln   0 976.562 MB SAS  HDD N   N  512B Disk             U  -    \n"
                       "252:6    16 GHS    - 976.562 MB SAS  HDD N   N  512B Disk             U  -    \n"
                       "252:8    18 UGood  - 976.562 MB SAS  HDD N   N  512B Disk             U  -    \n"
                       "252:9    19 UGood  - 976.562 MB SAS  HDD N   N  512B Disk             U  -    \n"
                       "252:10   20 JBOD   - 976.562 MB SAS  HDD N   N  512B Disk             U  -    \n"
                       "252:11   21 UGood  - 976.562 MB SAS  SSD N   N  512B Disk             U  -    \n"
                       "------------------------------------------------------------------------------\n\n"
                       "EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|DG=DriveGroup\n"
                       "DHS=Dedicated Hot Spare|UGood=Unconfigured Good|GHS=Global Hotspare\n"
                       "UBad=Unconfigured Bad|Sntze=Sanitize|Onln=Online|Offln=Offline|Intf=Interface\n"
                       "Med=Media Type|SED=Self Encryptive Drive|PI=PI Eligible\n"
                       "SeSz=Sector Size|Sp=Spun|U=Up|D=Down|T=Transition|F=Foreign\n"
                       "UGUnsp=UGood Unsupported|UGShld=UGood shielded|HSPShld=Hotspare shielded\n"
                       "CFShld=Configured shielded|Cpybck=CopyBack|CBShld=Copyback Shielded\n"
                       "UBUnsp=UBad Unsupported|Rbld=Rebuild\n"
                       "\n\n");
    // Slot 5 is empty, so the command as a whole fails. Its row comes before that of slot 0
    // although slot 0 was typed first; the table's locate row lists an absent slot ahead of the
    // others in the same way.
    fe::Run missing = run({"/c0/e252/s0,5", "show"});
    EXPECT_NE(missing.r.exitCode, 0);
    std::string b = body(missing);
    // Only the part before the drive table is compared. failure() ends with its own blank lines,
    // so both texts are cut at the same position, the place where the heading starts in the real
    // answer. If the heading is not found, substr takes everything and nothing is cut.
    EXPECT_EQ(b.substr(0, b.find("\n\n\nDrive Information")),
              failure("Show Drive Information Failed.",
                      {"Drive       Status  ErrCd ErrMsg          ", "/c0/e252/s5 Failure   255 Drive not found ",
                       "/c0/e252/s0 Success     0 -               "})
                  .substr(0, b.find("\n\n\nDrive Information")));
    // The failure of one slot must not hide the other: the drive that was found is still listed.
    EXPECT_NE(b.find("252:0    10 Onln"), std::string::npos) << b;
}

// Tests the limit from both sides on one stage: seventeen groups are refused, sixteen are taken.
// The refused run comes first and must leave the journal empty, so the single command counted
// later is that of the second run.
TEST_F(DriveCommands, DedicatedSpareServesAtMostSixteenArrays) {
    stage(manyArrays());
    // Writes the first n group numbers as one argument: groups(3) gives dgs=0,1,2. The comma goes
    // before every number but the first, so none is left at the end.
    auto groups = [](int n) {
        std::string list;
        for (int i = 0; i < n; ++i)
            list += std::string(i ? "," : "") + std::to_string(i);
        return "dgs=" + list;
    };
    // Numbers 0 to 16, one more than a spare can hold. The message has to be the one about the
    // limit; a scenario with fewer groups would answer that a group was not found and prove
    // nothing about it.
    fe::Run refused = run({"/c0/e252/s17", "add", "hotsparedrive", groups(17)});
    EXPECT_EQ(body(refused), "Status = Failure\nDescription = A dedicated Hot Spare can serve at most 16 arrays.\n\n");
    EXPECT_NE(refused.r.exitCode, 0);
    EXPECT_TRUE(journal("0x04040000").empty());

    // In the data the eighth byte is 10 hex, the sixteen arrays, and the references fill the 32
    // bytes after it. With the 8 bytes in front that makes 40, the same length as for a spare with
    // one array, whose unused places are zero.
    fe::Run made = run({"/c0/e252/s17", "add", "hotsparedrive", groups(16)});
    EXPECT_EQ(body(made), success("None"));
    std::vector<std::string> sent = journal("0x04040000");
    ASSERT_EQ(sent.size(), 1u);
    // Dedicated, sixteen arrays, references 0 to 15 in order.
    EXPECT_EQ(field(sent[0], "data"), "3c000100010000100000010002000300040005000600070008000900"
                                      "0a000b000c000d000e000f00")
        << sent[0];
}

// A rebuild started by one process is seen running, then complete, by the next ones.
TEST_F(DriveCommands, RebuildProgressAcrossProcesses) {
    // Every run below is made on this one stage and relies on what the earlier ones left in it.
    // The drive has to be offline before its rebuild can be started, which is why that step is an
    // ASSERT: with it failed, the remaining checks would say nothing.
    stage();
    ASSERT_EQ(run({"/c0/e252/s0", "set", "offline"}).r.exitCode, 0);
    fe::Run notRunning = run({"/c0/e252/s0", "show", "rebuild"});
    EXPECT_NE(body(notRunning).find("/c0/e252/s0 -         Not in progress -                   "), std::string::npos)
        << body(notRunning);
    // Taken before the start command runs, so the measured time can only be longer than the
    // rebuild has really been going, never shorter.
    auto started = std::chrono::steady_clock::now();
    fe::Run start = run({"/c0/e252/s0", "start", "rebuild"}, "20");
    EXPECT_EQ(body(start), success("Start Drive Rebuild Succeeded."));
    ASSERT_EQ(journal("0x02040100").size(), 1u);

    fe::Run during = run({"/c0/e252/s0", "show", "rebuild"}, "20");
    // Measured after the answer has come back. Together with the early start this gives an upper
    // limit for the rebuild's age at the moment the view was made.
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Below 4 s the rebuild of about 5 s cannot have ended yet, so the view has to show it
    // running. On a slow machine the time may have passed, and then a finished rebuild is a
    // correct answer too; the check is left out instead of failing by chance.
    if (elapsed < 4.0) {
        std::string b = body(during);
        EXPECT_NE(b.find("In progress -"), std::string::npos) << b;
        EXPECT_EQ(b.find("Completed"), std::string::npos) << b;
    }
    // The simulated rebuild ends about 5 s after it started; ask until it reports completion.
    fe::Run after;
    // The condition runs the command anew each time and stores the answer in `after`. The
    // comparison that follows therefore judges the very output that ended the waiting, and if
    // completion never came, it fails and prints the last view seen.
    testsupport::waitFor(
        [&] {
            after = run({"/c0/e252/s0", "show", "rebuild"}, "20");
            return body(after).find("Completed") != std::string::npos;
        },
        60000, 500);
    // A rebuild that has ended is still reported, as 100 and Completed. Before the start the same
    // view said Not in progress, so the two states must not be merged.
    EXPECT_EQ(body(after), "Status = Success\nDescription = Show Drive Rebuild Status Succeeded.\n\n\n"
                           "----------------------------------------------------\n"
                           "Drive-ID    Progress% Status    Estimated Time Left \n"
                           "----------------------------------------------------\n"
                           "/c0/e252/s0       100 Completed -                   \n"
                           "----------------------------------------------------\n\n");
}

// The refusal concerns the controller and not a drive, so the answer has no table of drives. No
// rebuild or copyback is running in this scenario; the answer shows that the capability is looked
// at before the state of the drive.
TEST_F(DriveCommands, PauseAndResumeNeedTheControllerCapability) {
    std::string json = scenario();
    // 14 is the length of the searched text, brackets included, and has to change with it. The
    // word goes from 128, a single bit, to 0, which takes the capability away; progressScenario
    // keeps the same bit set.
    json.replace(json.find("[1956, 4, 128]"), 14, "[1956, 4, 0]");
    stage(json);
    fe::Run r = run({"/c0/e252/s0", "pause", "rebuild"});
    EXPECT_EQ(body(r), "Status = Failure\nDescription = On Controller 0, Pause background operations is not "
                       "allowed!\n\n");
    fe::Run resume = run({"/c0/e252/s0", "resume", "copyback"});
    EXPECT_EQ(body(resume), "Status = Failure\nDescription = On Controller 0, Resume background operations is not "
                            "allowed\n\n");
    EXPECT_TRUE(journal("0x02040400").empty());
}

// Follows two kinds of counters through one stage, first those reset by a command passed to the
// drive, then those reset by the controller. The journal grows from step to step, so the later
// checks look at its last entry or compare its length before and after.
TEST_F(DriveCommands, ErrorCounterResets) {
    stage();
    fe::Run phy = run({"/c0/e252/s0,8", "reset", "phyerrorcounters"});
    EXPECT_EQ(body(phy), success("Reset Drive PhyErrorCounters Succeeded."));
    // The counters of the drive's links are reset by a SCSI command, which the journal shows by
    // its cdb. It is therefore searched as plain text and not by a firmware opcode.
    std::string all = testsupport::slurp(tr->path() + "/parvelsim/journal.log");
    size_t selects = 0;
    // Counts the occurrences by searching again from one character after the last hit; without the
    // step forward the loop would find the same place forever. 4C is the SCSI LOG SELECT command,
    // and 02 in its second byte is the bit that resets parameters.
    for (size_t p = all.find("cdb=4C0240"); p != std::string::npos; p = all.find("cdb=4C0240", p + 1))
        ++selects;
    // One for each of the two drives, slots 0 and 8.
    EXPECT_EQ(selects, 2u);

    // Slot 7 holds no drive: only its slot counter can be reset.
    fe::Run bayOnly = run({"/c0/e252/s7", "reset", "errorcounters", "type=1"});
    EXPECT_EQ(body(bayOnly),
              "Status = Failure\nDescription = No drives found\n\n\nDetailed Status :\n===============\n\n"
              "--------------------------------------------------------------------\n"
              "Drive       Status  ErrCd ErrMsg                                    \n"
              "--------------------------------------------------------------------\n"
              "/c0/e252/s7 Failure   255 Drive is not present. Please use type = 2 \n"
              "--------------------------------------------------------------------\n\n\n");
    // The empty slot was refused before anything was sent, so the journal entries counted next all
    // come from the runs with type=2 and later.
    EXPECT_TRUE(journal("0x02020200").empty());

    // With a drive present beside the empty slot the answer is a plain success. The same reset of
    // slot 7 alone, further down, ends in a failure because no drive is left to work on.
    fe::Run slots = run({"/c0/e252/s0,7", "reset", "errorcounters", "type=2"});
    EXPECT_EQ(body(slots), success("Reset Cable/Drive Error Counters Succeeded."));
    EXPECT_EQ(slots.r.exitCode, 0);
    std::vector<std::string> sent = journal("0x02020200");
    ASSERT_EQ(sent.size(), 2u);
    // Reset, slot counters, slot 7 of enclosure 252; then slot 0.
    EXPECT_EQ(field(sent[0], "mbox"), "01020700fc00000000000000");
    EXPECT_EQ(field(sent[1], "mbox"), "01020000fc00000000000000");
    // With type=1 the mailbox names the drive and not its place: 01 for the reset, 01 for the
    // drive counters, then 0a00, device id 10. The bytes that held the enclosure are zero.
    fe::Run drive = run({"/c0/e252/s0", "reset", "errorcounters", "type=1"});
    EXPECT_EQ(body(drive), success("Reset Cable/Drive Error Counters Succeeded."));
    EXPECT_EQ(field(journal("0x02020200").back(), "mbox"), "01010a000000000000000000");

    // Only an empty bay, reset by slot: its row succeeds, then no drive remains.
    fe::Run emptyBay = run({"/c0/e252/s7", "reset", "errorcounters", "type=2"});
    EXPECT_EQ(body(emptyBay),
              "Status = Failure\nDescription = No drives found\n\n\nDetailed Status :\n===============\n\n"
              "---------------------------------\n"
              "Drive       Status  ErrCd ErrMsg \n"
              "---------------------------------\n"
              "/c0/e252/s7 Success     0 -      \n"
              "---------------------------------\n\n\n");
    // The exit code follows the missing drive and not the reset, which was carried out, as the
    // mailbox checked next shows.
    EXPECT_EQ(emptyBay.r.exitCode, 255);
    EXPECT_EQ(field(journal("0x02020200").back(), "mbox"), "01020700fc00000000000000");
    // A type other than 1 or 2 sends nothing for a present drive.
    const size_t before = journal("0x02020200").size();
    // The answer is a success although nothing is sent, so only the unchanged length of the
    // journal tells this case from a real reset.
    EXPECT_EQ(body(run({"/c0/e252/s0", "reset", "errorcounters", "type=3"})),
              success("Reset Cable/Drive Error Counters Succeeded."));
    EXPECT_EQ(journal("0x02020200").size(), before);
    // Nor does a type that only its low 8 bits make 2 reset an empty bay.
    EXPECT_NE(body(run({"/c0/e252/s7", "reset", "errorcounters", "type=258"}))
                  .find("/c0/e252/s7 Failure   255 Drive is not present. Please use type = 2 \n"),
              std::string::npos);
    EXPECT_EQ(journal("0x02020200").size(), before);
}

// With JBOD mode off a drive set to JBOD becomes an EPD: it is then shown,
// made the boot drive and returned to unconfigured good as one.
TEST_F(DriveCommands, DriveMadeAnEpdIsServedAsOne) {
    // The steps depend on each other and share this stage: the drive becomes an EPD in the first
    // run, is shown and made the boot drive as one, and is given back in the last. Reordering them
    // changes what each one finds.
    stage();
    EXPECT_EQ(body(run({"/c0/e252/s9", "set", "jbod"})), success("Set Drive JBOD Succeeded."));
    // The change is made by a configuration command of the controller. The count also guards
    // against sending it twice, which would try to build a second volume on the drive.
    ASSERT_EQ(journal("0x04070200").size(), 1u);
    fe::Run shown = run({"/c0/e252/s9", "show", "jbod"});
    // The EPD appears in the JBOD view with the state Onln, since for the controller it is the
    // online member of a volume. The leading newline ties the match to the beginning of a row.
    EXPECT_NE(body(shown).find("\n 1 252:9    19 Onln "), std::string::npos) << body(shown);
    EXPECT_EQ(shown.r.exitCode, 0);
    EXPECT_EQ(body(run({"/c0/e252/s9", "set", "bootdrive=on"})), success("Set Drive Boot Drive Succeeded."));
    EXPECT_EQ(body(run({"/c0/e252/s9", "set", "good"})), success("Set Drive Good Succeeded."));
    // The EPD's volume is deleted; no state change is sent to the drive.
    std::vector<std::string> deleted = journal("0x03090000");
    ASSERT_EQ(deleted.size(), 1u);
    // The first byte of the mailbox tells which volume is deleted. Comparing just these two digits
    // leaves the rest of the mailbox open.
    EXPECT_EQ(field(deleted[0], "mbox").substr(0, 2), "01") << deleted[0];
    EXPECT_TRUE(journal("0x02030100").empty());
    // Confirms the result from the drive's side: with its volume gone the drive is listed as
    // unconfigured good again, without a state change of its own.
    EXPECT_NE(body(run({"/c0/e252/s9", "show"})).find("252:9    19 UGood"), std::string::npos);
}

// Clearing the boot device on two JBODs reads the BIOS data once and
// writes it for each drive.
TEST_F(DriveCommands, BootDriveOffOnTwoJbods) {
    // Slot 10 is a JBOD already; slot 9 is turned into one so that the command has two drives it
    // may work on. Setting a boot drive accepts one drive only, but clearing it takes a list.
    stage(replaced(scenario(), "\"slot\": 9, \"state\": \"UGood\"", "\"slot\": 9, \"state\": \"JBOD\""));
    fe::Run r = run({"/c0/e252/s9,10", "set", "bootdrive=off"});
    EXPECT_EQ(body(r), success("Unset Drive Boot Drive Succeeded."));
    EXPECT_EQ(journal("0x010C0100").size(), 1u);
    std::vector<std::string> written = journal("0x010C0200");
    ASSERT_EQ(written.size(), 2u);
    // The first ten bytes show the cleared entry. Where the table's boot drive row has drive 20 as
    // 1400 and a 01 in the ninth byte, there is ffff and a zero here. The second write is checked,
    // so the first one must not have left the block in a different state for it.
    EXPECT_EQ(field(written[1], "data").substr(0, 20), "ffff0000000000000000") << written[1];
}

// Slot 1's place in the mirror is empty, the mirror degraded; slot 9 takes it.
TEST_F(DriveCommands, InsertTakesTheMissingPlace) {
    // The same JSON text is staged twice, the second time with a failing query added, so the edits
    // are made on a local string and kept. The mirror's place has to be emptied and its volume
    // marked degraded; the two edits belong together.
    std::string json = scenario();
    const std::string members = "\"drives\": [10, 11]";
    // Rows are counted from 0 in the order of this list. 65535 in the second position leaves row 1
    // without a drive, while row 0 still holds drive 10, which is why an insert into row 0 is
    // refused.
    json.replace(json.find(members), members.size(), "\"drives\": [10, 65535]");
    const std::string mirror = "\"name\": \"mirror\", \"raid\": 1,";
    json.replace(json.find(mirror), mirror.size(), mirror + " \"state\": 2,");
    stage(json);
    // All of these must be refused with the one missing place still open. The wide numbers are
    // chosen to hit it when cut: 256 in eight bits is group 0, 65536 in 16 bits is array 0, and
    // 257 in eight bits is row 1.
    struct {
        std::vector<std::string> args;
        std::string answer;
    } cases[] = {
        {{"/c0/e252/s9", "insert", "dg=0", "array=0", "row=0"},
         "Status = Failure\nDescription = There is no drive missing in DG 0 Array 0 Row 0 \n\n\n"},
        {{"/c0/e252/s9", "insert", "dg=1", "array=0", "row=1"},
         "Status = Failure\nDescription = Invalid Drive Group number.\n\n\n"},
        {{"/c0/e252/s9", "insert", "dg=0", "array=1", "row=1"},
         "Status = Failure\nDescription = Invalid Array number.\n\n\n"},
        {{"/c0/e252/s8,9", "insert", "dg=0", "array=0", "row=1"},
         "Status = Failure\nDescription = Invalid Drive Count\n\n"},
        // Numbers beyond their fields, which cut would name the missing place.
        {{"/c0/e252/s9", "insert", "dg=256", "array=0", "row=1"},
         "Status = Failure\nDescription = Invalid Drive Group number.\n\n\n"},
        {{"/c0/e252/s9", "insert", "dg=0", "array=65536", "row=1"},
         "Status = Failure\nDescription = Invalid Array number.\n\n\n"},
        {{"/c0/e252/s9", "insert", "dg=0", "array=0", "row=257"},
         "Status = Failure\nDescription = There is no drive missing in DG 0 Array 0 Row 257 \n\n\n"},
    };
    // One stage is enough for all rows, since a refused insert changes nothing. Were one of them
    // accepted, the journal check after the loop would find it.
    for (const auto &c : cases) {
        fe::Run r = run(c.args);
        EXPECT_EQ(body(r), c.answer);
        EXPECT_EQ(r.r.exitCode, 255);
    }
    EXPECT_TRUE(journal("0x02080200").empty());
    // Runs on the same stage as the refusals and succeeds, which shows that the place was free all
    // along and that each refusal was due to its own wrong number.
    fe::Run r = run({"/c0/e252/s9", "insert", "dg=0", "array=0", "row=1"});
    EXPECT_EQ(body(r), success("Insert Drive Succeeded."));
    std::vector<std::string> sent = journal("0x02080200");
    ASSERT_EQ(sent.size(), 1u);
    // Drive 19 with its sequence number, array 0, row 1.
    EXPECT_EQ(field(sent[0], "mbox"), "130001000000010000000000");

    // The drive's allowed operations that cannot be read leave the flag
    // false: the drive is refused as the check refuses it, and nothing is
    // sent.
    json.insert(json.rfind('}'), R"(, "faults": [{"opcode": 34209792, "status": 12}])");
    stage(json);
    r = run({"/c0/e252/s9", "insert", "dg=0", "array=0", "row=1"});
    EXPECT_EQ(body(r), failure("Insert Drive Failed.", {"Drive       Status  ErrCd ErrMsg                 ",
                                                        "/c0/e252/s9 Failure   255 Operation not allowed. "}));
    EXPECT_EQ(r.r.exitCode, 255);
    EXPECT_TRUE(journal("0x02080200").empty());

    // Drive group 0 of this controller is an EPD: dg=0 names the mirror of array 1.
    stage(replaced(replaced(groupsAfterAnEpd(), "\"drives\": [11, 12]", "\"drives\": [11, 65535]"),
                   "{\"targetId\": 1, \"raid\": 1,", "{\"targetId\": 1, \"raid\": 1, \"state\": 2,"));
    // Both numbers are counted as the command line shows them: group 0 is the first one that is no
    // EPD, and array 0 is the first array within that group. What is sent is the controller's own
    // reference, 0100 for array 1, followed by row 1; the drive is 1100, device id 17.
    EXPECT_EQ(body(run({"/c0/e252/s7", "insert", "dg=0", "array=0", "row=1"})), success("Insert Drive Succeeded."));
    sent = journal("0x02080200");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0], "mbox"), "110001000100010000000000");
}

// Enclosure 252: a mirror on slots 0 and 1, an EPD in slot 3 (its own
// volume, target id 1) and a drive in slot 4 marked EPD that no volume
// holds. `drive` patches slot 0's progress record, `volume` that of target 1;
// `pointInTime` makes the records give the seconds of the last percent.
std::string progressScenario(const std::string &drive, const std::string &volume, bool pointInTime) {
    // The two patch lists are pasted between brackets as they are, so an empty string gives an
    // empty list and several entries need their own commas. pointInTime adds bit 21 to the 128
    // already there, 2097152 + 128 = 2097280. Slots 3 and 4 carry the same properties value, but
    // only drive 13 is in an array; drive 14 is the EPD without a volume.
    return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59},
      "info": {"patch": [[1504, 4, 5242880], [1516, 4, 524288], [1956, 4, )" +
           std::to_string(128u | (pointInTime ? 1u << 21 : 0u)) + R"(]]},
      "enclosures": [{"deviceId": 252, "slotCount": 12}],
      "drives": [
        {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000,
         "progress": {"patch": [)" +
           drive + R"(]}},
        {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
        {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 2000000, "properties": 32768},
        {"deviceId": 14, "enclDeviceId": 252, "slot": 4, "state": "Online", "size": 2000000, "properties": 32768}],
      "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}, {"ref": 1, "size": 2000000, "drives": [13]}],
      "vds": [{"targetId": 0, "raid": 1, "drivesPerSpan": 2, "spans": [{"start": 0, "blocks": 1000000, "array": 0}]},
              {"targetId": 1, "raid": 0, "drivesPerSpan": 1, "patch": [[52, 1, 4]],
               "progress": {"patch": [)" +
           volume + R"(]}, "spans": [{"start": 0, "blocks": 2000000, "array": 1}]}]}]})";
}

// The progress views of drives and of EPDs: the share done, the state and
// the time left, from the drive's record or from the EPD's volume.
TEST_F(DriveCommands, ProgressViews) {
    // Shares are given in 65535ths and cut to whole percent: 32767 gives 49, 1000 gives 1. For a
    // drive the time left is the seconds of the last percent times the percent remaining: 90 s
    // times 50 is 4500 s, 1 hour 15 minutes; with 100 minus the printed 49 it would be 1 hour 16.
    // For an EPD it comes from the time spent so far: half done in 600 s leaves another 600 s, 10
    // minutes.
    struct Case {
        const char *name;
        const char *drive;  // patch of slot 0's progress record
        const char *volume; // patch of the EPD volume's progress record
        // Concerns the drive's record. The first two rows have the same record and differ just in
        // this flag: without it the time left is a dash although the seconds are there. The EPD
        // rows show a time with the flag off.
        bool pointInTime;
        const char *path;
        const char *view;
        // The copyback rows show which entry is read: the one at offset 4 gives 16384, 25 percent,
        // while the 65535 at offset 8 belongs to the patrol read and would have shown Completed.
        // At 4 s for a percent slightly less than 300 s remain, printed as 4 minutes.
        const char *row; // up to its last text
    } cases[] = {
        {"rebuild half done, no point-in-time progress", "[0, 4, 1], [4, 2, 32767], [6, 2, 30]", "", false,
         "/c0/e252/s0", "rebuild", "/c0/e252/s0        49 In progress -"},
        {"rebuild half done, 30 s for the last percent", "[0, 4, 1], [4, 2, 32767], [6, 2, 30]", "", true,
         "/c0/e252/s0", "rebuild", "/c0/e252/s0        49 In progress 25 Minutes"},
        {"rebuild half done, 90 s for the last percent", "[0, 4, 1], [4, 2, 32767], [6, 2, 90]", "", true,
         "/c0/e252/s0", "rebuild", "/c0/e252/s0        49 In progress 1 Hours 15 Minutes"},
        {"rebuild just started, 900 s for the last percent", "[0, 4, 1], [4, 2, 0], [6, 2, 900]", "", true,
         "/c0/e252/s0", "rebuild", "/c0/e252/s0         0 In progress 1 Days 1 Hours 0 Minutes"},
        {"copyback paused, read from the rebuild record", "[0, 4, 8], [16, 4, 8], [4, 2, 100]", "", true, "/c0/e252/s0",
         "copyback", "/c0/e252/s0 -         Paused -"},
        {"copyback running", "[0, 4, 8], [4, 2, 16384], [6, 2, 4], [8, 2, 65535]", "", true, "/c0/e252/s0", "copyback",
         "/c0/e252/s0        25 In progress 4 Minutes"},
        {"sanitize shows no time left", "[0, 4, 64], [12, 2, 1000], [14, 2, 5]", "", true, "/c0/e252/s0", "sanitize",
         "/c0/e252/s0         1 In progress -"},
        {"patrol read at its end, still flagged", "[0, 4, 2], [8, 2, 65535]", "", true, "/c0/e252/s0", "patrolread",
         "/c0/e252/s0       100 Completed -"},
        {"initialization with only its pause bit", "[16, 4, 4], [12, 2, 100]", "", false, "/c0/e252/s0",
         "initialization", "/c0/e252/s0 -         Paused -"},
        {"nothing running", "", "", false, "/c0/e252/s0", "erase", "/c0/e252/s0 -         Not in progress -"},
        {"EPD initialization just started", "", "[0, 4, 4], [12, 2, 0], [14, 2, 0]", false, "/c0/e252/s3",
         "initialization", "/c0/e252/s3         0 In progress 0 Seconds"},
        {"EPD initialization half done in 600 s", "", "[0, 4, 4], [12, 2, 32767], [14, 2, 600]", false, "/c0/e252/s3",
         "initialization", "/c0/e252/s3        49 In progress 10 Minutes"},
        // The volume's pause bits are not consulted.
        {"EPD erase paused", "", "[24, 4, 16], [4, 2, 16384]", false, "/c0/e252/s3", "erase",
         "/c0/e252/s3 -         Not in progress -"},
        {"EPD erase from the check's entry", "", "[0, 4, 16], [4, 2, 65535]", false, "/c0/e252/s3", "erase",
         "/c0/e252/s3       100 Completed -"},
        // An EPD's rebuild view reads the drive's own record.
        {"EPD rebuild view", "", "[0, 4, 4]", false, "/c0/e252/s3", "rebuild",
         "/c0/e252/s3 -         Not in progress -"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each row, as the progress is part of the scenario and nothing is
        // started by a command here.
        stage(progressScenario(c.drive, c.volume, c.pointInTime));
        fe::Run r = run({c.path, "show", c.view});
        const std::string b = body(r);
        // The newline in front ties the match to the beginning of a row, and the blank behind it
        // makes sure that the last text ends there and is not the beginning of a longer word.
        EXPECT_NE(b.find("\n" + std::string(c.row) + " "), std::string::npos) << b;
        // A view succeeds whether or not the operation is running; Not in progress is an answer
        // and no failure.
        EXPECT_EQ(b.rfind("Status = Success\n", 0), 0u) << b;
        EXPECT_EQ(r.r.exitCode, 0);
    }

    // An EPD that no volume holds fails alone; the others are shown.
    stage(progressScenario("", "", false));
    // Slot 3 is an EPD with a volume, slot 4 one without. Both lists are empty, so the volume that
    // can be read reports nothing running.
    fe::Run r = run({"/c0/e252/s3,4", "show", "initialization"});
    const std::string b = body(r);
    // As in the summary test, both texts are cut where the real answer goes over to its second
    // table, since failure() knows only the first part.
    EXPECT_EQ(b.substr(0, b.find("\n\n\n\n")), failure("Show Drive Initialization Status Failed.",
                                                       {"Drive       Status  ErrCd ErrMsg                            ",
                                                        "/c0/e252/s3 Success     0 -                                 ",
                                                        "/c0/e252/s4 Failure   255 failed reading drive config info  "})
                                                   .substr(0, b.find("\n\n\n\n")));
    EXPECT_NE(b.find("\n/c0/e252/s3 -         Not in progress -"), std::string::npos) << b;
    // The drive that failed has a row in the status table but none in the progress table, where a
    // dash would look like an operation that is not running.
    EXPECT_EQ(b.find("\n/c0/e252/s4 -"), std::string::npos) << b;
    EXPECT_EQ(r.r.exitCode, 255);
    // A drive whose record cannot be read fails with the firmware's text.
    stage(scenario("", R"(, "faults": [{"opcode": 33947648, "status": 12}])"));
    // 33947648 is 0x02060000, the read of the drive's own record. Its status 12 becomes both the
    // ErrCd and the exit code, unlike slot 4 above, which fails with 255 without a firmware
    // status.
    fe::Run unreadable = run({"/c0/e252/s0", "show", "rebuild", "J"});
    EXPECT_NE(fe::unescape(unreadable.r.out).find("\"ErrCd\" : 12,"), std::string::npos) << unreadable.r.out;
    EXPECT_EQ(unreadable.r.exitCode, 12);
}

// A paused full initialization of an EPD's volume shows as not in progress
// (the volume's pause bits are not read) but counts as running for stop.
TEST_F(DriveCommands, PausedEpdInitializationIsStopped) {
    // Starts from the scenario with both records empty, so the volume's progress text is known
    // exactly and can be exchanged below.
    std::string json = progressScenario("", "", false);
    const std::string volume = "\"progress\": {\"patch\": []}, \"spans\"";
    // The pattern includes the following "spans", which separates the volume's record from the
    // equally empty one of slot 0. The volume gets an operation that is already under way and
    // paused, instead of a fixed progress record, so there is something for the stop command to
    // end.
    json.replace(json.rfind(volume), volume.size(), "\"ldOp\": 2, \"ldOpPaused\": 1, \"ldOpDoneMs\": 1000, \"spans\"");
    stage(json);
    // View and stop disagree on purpose of this check: the view has no running flag to report,
    // while the stop must still reach the volume. Judging both by the same flag would leave a
    // paused initialization that cannot be stopped.
    EXPECT_NE(body(run({"/c0/e252/s3", "show", "initialization"})).find("\n/c0/e252/s3 -         Not in progress -"),
              std::string::npos);
    fe::Run stopped = run({"/c0/e252/s3", "stop", "initialization"});
    EXPECT_EQ(body(stopped), success("Stop Drive Initialization Succeeded."));
    std::vector<std::string> sent = journal("0x03060200");
    ASSERT_EQ(sent.size(), 1u);
    // The stop goes to the volume and not to the drive: 0100 is target id 1 and the next 0100 its
    // sequence number, whereas drive 13 would be 0d00.
    EXPECT_EQ(field(sent[0], "mbox"), "010001000000000000000000");
    // The EPD in slot 4 has no volume: nothing runs on it.
    fe::Run none = run({"/c0/e252/s4", "stop", "initialization"});
    EXPECT_EQ(body(none), failure("Stop Drive Initialization Failed.",
                                  {"Drive       Status  ErrCd ErrMsg                                   ",
                                   "/c0/e252/s4 Failure   255 Drive initialization is not in progress. "}));
    // Still the one stop sent for slot 3, so the refusal for slot 4 came before any command.
    EXPECT_EQ(journal("0x03060200").size(), 1u);
}

// The EPD in slot 4 has no volume: the commands that work on an EPD's
// volume refuse it and send nothing.
TEST_F(DriveCommands, EpdWithoutItsVolume) {
    // One stage serves all the commands, because each is refused and leaves the controller as it
    // was. The empty progress lists keep a running operation from being the reason for a refusal.
    stage(progressScenario("", "", false));
    // The text depends on the command. The view reports that the configuration could not be read,
    // the erase uses its own wording, and the others say that the operation is not allowed. The
    // drive counts as an EPD by its properties alone, so none of the answers is the one for a
    // drive that is no JBOD.
    const struct {
        std::vector<std::string> args;
        std::string answer;
    } cases[] = {
        {{"/c0/e252/s4", "show", "jbod"},
         failure("No JBODs have been configured", {"Drive       Status  ErrCd ErrMsg                            ",
                                                   "/c0/e252/s4 Failure   255 failed reading drive config info  "})},
        {{"/c0/e252/s4", "start", "initialization"},
         failure("Start Drive Initialization Failed.", {"Drive       Status  ErrCd ErrMsg                 ",
                                                        "/c0/e252/s4 Failure   255 Operation not allowed. "})},
        {{"/c0/e252/s4", "start", "erase", "simple"},
         failure("Start Drive Erase Failed.", {"Drive       Status  ErrCd ErrMsg                            ",
                                               "/c0/e252/s4 Failure   255 Start Drive erase is not allowed. "})},
        {{"/c0/e252/s4", "set", "bootdrive=on"},
         failure("Set Drive Boot Drive Failed.", {"Drive       Status  ErrCd ErrMsg                 ",
                                                  "/c0/e252/s4 Failure   255 Operation not allowed. "})},
        {{"/c0/e252/s4", "set", "good"},
         failure("Set Drive Good Failed.", {"Drive       Status  ErrCd ErrMsg                 ",
                                            "/c0/e252/s4 Failure   255 Operation not allowed. "})},
        {{"/c0/e252/s4", "set", "security=on"},
         failure("Set JBOD Security On Failed.", {"Drive       Status  ErrCd ErrMsg                 ",
                                                  "/c0/e252/s4 Failure   255 Operation not allowed. "})},
        {{"/c0/e252/s4", "del", "jbod"},
         failure("Delete JBOD Drive Failed.", {"Drive       Status  ErrCd ErrMsg                 ",
                                               "/c0/e252/s4 Failure   255 Operation not allowed. "})},
    };
    for (const auto &c : cases) {
        // Names the row by its two command words, such as "set good". Each row therefore needs at
        // least three arguments.
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        fe::Run r = run(c.args);
        EXPECT_EQ(body(r), c.answer);
        // All of them are refusals of the program itself, so the exit code is 255 even for the
        // view, whose message speaks of a failed read.
        EXPECT_EQ(r.r.exitCode, 255);
    }
    // Neither a clear, an initialization, an erase, a BIOS data write nor a
    // security request.
    for (const char *op : {"0x02050100", "0x03060100", "0x020F0100", "0x03130100", "0x010C0200", "0x030C0000"})
        EXPECT_TRUE(journal(op).empty()) << op;
}

} // namespace
