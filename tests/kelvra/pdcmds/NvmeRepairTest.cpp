// NVMe drives whose initialisation failed, through the real kelvra: the
// list, repair start, state and stop, with the requests the firmware got.
#include "PdCmdRig.h"

namespace {

using namespace pdtest;

class NvmeRepair : public PdCommandRig {};

// Repair supported (or not), and the firmware's list of failed NVMe drives
// (or a list whose count runs beyond its entries).
std::string nvmeController(const std::string &errors, bool repair = true, const std::string &extra = "") {
    // Bit 29 alone decides whether repair is supported; bits 26 and 28 are set either way. The
    // value is 872415232 with repair and 335544320 without.
    const unsigned ops5 = (1u << 26) | (1u << 28) | (repair ? 1u << 29 : 0);
    // extra is placed right after the error list, inside the controller object, so a non-empty
    // value has to begin with a comma.
    return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "info": {"patch": [[2120, 4, )" +
           std::to_string(ops5) + R"(]]}, "enclosures": [{"deviceId": 252, "slotCount": 12}],
      "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000}],
      "nvmeErrors": )" +
           errors + extra + "}]}";
}

// Listed in firmware order: 252:9 (code 19, repairable), 252:7 (repair
// running), 8:2 (not repairable), 252:8.
const char *const kErrors =
    R"([{"encl": 252, "slot": 9, "code": 19, "repairable": true}, {"encl": 252, "slot": 7, "code": 1, "repairable": true, "inProgress": true}, {"encl": 8, "slot": 2, "code": 16}, {"encl": 252, "slot": 8, "code": 6, "repairable": true}])";

std::string nvmeScenario() { return nvmeController(kErrors); }
std::string withErrors(const std::string &errors) { return nvmeController(errors); }
// The count says 300 while the list has four entries. The command must reject the whole list
// instead of showing the four.
std::string poisoned() { return nvmeController(kErrors, true, R"(, "nvmeErrorCount": 300)"); }
std::string withoutFeature() { return nvmeController(kErrors, false); }

struct NvmeCase {
    const char *name;
    std::string scenario;
    std::vector<std::string> args;
    // The complete expected body, compared for equality, so column widths and blank lines count as
    // well.
    const char *answer;
};

TEST_F(NvmeRepair, ListAndRepairsMatchTheirTexts) {
    // The list is sorted by enclosure and then slot, as numbers: 252:9, 252:7, 8:2, 252:8 becomes
    // 8:2, 252:7, 252:8, 252:9, whereas sorting as text would put 252 before 8. Repair results for
    // named slots keep the order of the command, as s9,7,5 shows, and one failed drive makes the
    // overall status a failure.
    const std::vector<NvmeCase> cases = {
        {"the list, sorted",
         nvmeScenario(),
         {"/c0", "show", "failedNvmeDevices"},
         "Status = Success\n"
         "Description = None\n"
         "\n"
         "\n"
         "Failed NVMe Devices :\n"
         "===================\n"
         "\n"
         "--------------------------------------------------------------------------------\n"
         "EID:Slt Correctable RepInProg Error                                             \n"
         "--------------------------------------------------------------------------------\n"
         "8:2     No          No        Not enough power                                  \n"
         "252:7   Yes         Yes       INIT retries exhausted                            \n"
         "252:8   Yes         No        Sector size supported by the namespace is invalid \n"
         "252:9   Yes         No        Unknown                                           \n"
         "--------------------------------------------------------------------------------\n"
         "\n"
         "EID=Enclosure Device ID| Slt=Slot No/Drive Bay No| RepInProg=Repair in progress\n"
         "\n"},
        {"start without force",
         nvmeScenario(),
         {"/c0/e252/s9", "start", "repair"},
         "Status = Failure\n"
         "Description = This is a destructive command and might cause data loss or corruption, Please use "
         "&apos;force&apos; option.\n"
         "\n"},
        {"start: repairable, running, not listed",
         nvmeScenario(),
         {"/c0/e252/s9,7,5", "start", "repair", "force"},
         "Status = Failure\n"
         "Description = None\n"
         "\n"
         "\n"
         "NVMe Drive Repair Operation Status :\n"
         "==================================\n"
         "\n"
         "---------------------------------------\n"
         "Drive       Status  Description        \n"
         "---------------------------------------\n"
         "/c0/e252/s9 Success Status ok          \n"
         "/c0/e252/s7 Failed  Repair in progress \n"
         "/c0/e252/s5 Failed  Drive not found    \n"
         "---------------------------------------\n"
         "\n"
         "\n"},
        {"start on a drive that cannot be repaired",
         nvmeScenario(),
         {"/c0/e8/s2", "start", "repair", "force"},
         "Status = Failure\n"
         "Description = None\n"
         "\n"
         "\n"
         "NVMe Drive Repair Operation Status :\n"
         "==================================\n"
         "\n"
         "--------------------------------\n"
         "Drive     Status Description    \n"
         "--------------------------------\n"
         "/c0/e8/s2 Failed Not repairable \n"
         "--------------------------------\n"
         "\n"
         "\n"},
        {"state of every drive of an enclosure",
         nvmeScenario(),
         {"/c0/e252/sall", "show", "repair"},
         "Status = Success\n"
         "Description = None\n"
         "\n"
         "\n"
         "NVMe Drive Repair Operation Status :\n"
         "==================================\n"
         "\n"
         "---------------------------------------------------\n"
         "Drive       Status  Description                    \n"
         "---------------------------------------------------\n"
         "/c0/e252/s7 Success NVMe repair is in progress     \n"
         "/c0/e252/s8 Success NVMe repair is not in progress \n"
         "/c0/e252/s9 Success NVMe repair is not in progress \n"
         "---------------------------------------------------\n"
         "\n"
         "\n"},
        {"stop for a drive not listed",
         nvmeScenario(),
         {"/c0/e252/s5", "stop", "repair"},
         "Status = Failure\n"
         "Description = None\n"
         "\n"
         "\n"
         "NVMe Drive Repair Operation Status :\n"
         "==================================\n"
         "\n"
         "-----------------------------------\n"
         "Drive       Status Description     \n"
         "-----------------------------------\n"
         "/c0/e252/s5 Failed Drive not found \n"
         "-----------------------------------\n"
         "\n"
         "\n"},
        {"stop for all slots of an enclosure",
         nvmeScenario(),
         {"/c0/e8/sall", "stop", "repair"},
         "Status = Success\n"
         "Description = None\n"
         "\n"
         "\n"
         "NVMe Drive Repair Operation Status :\n"
         "==================================\n"
         "\n"
         "------------------------------\n"
         "Drive     Status  Description \n"
         "------------------------------\n"
         "/c0/e8/s2 Success Status ok   \n"
         "------------------------------\n"
         "\n"
         "\n"},
        {"stop for all slots of an enclosure without listed drives",
         nvmeScenario(),
         {"/c0/e9/sall", "stop", "repair"},
         "Status = Success\n"
         "Description = None\n"
         "\n"},
        {"the list when it is empty",
         withErrors("[]"),
         {"/c0", "show", "failedNvmeDevices"},
         "Status = Success\n"
         "Description = Failed NVMe device list is empty\n"
         "\n"},
        {"a repair when the list is empty",
         withErrors("[]"),
         {"/c0/e252/s9", "stop", "repair"},
         "Status = Failure\n"
         "Description = Failed NVMe device list is empty\n"
         "\n"},
        {"a count beyond the list",
         poisoned(),
         {"/c0", "show", "failedNvmeDevices"},
         "Status = Failure\n"
         "Description = Get Failed NVMe device List Failed\n"
         "\n"},
        {"controller without the feature",
         withoutFeature(),
         {"/c0", "show", "failedNvmeDevices"},
         "Status = Failure\n"
         "Description = Failed NVMe device handling feature is not supported\n"
         "\n"},

    };
    // Two rules are easy to break here. Naming an unlisted slot is a failure, but "sall" on an
    // enclosure without listed drives succeeds without a table. An empty list is a success for the
    // list command and a failure for a repair command.
    for (const NvmeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new stage per case, because starting or stopping a repair changes the simulated drives
        // and later rows expect the original list.
        stage(c.scenario);
        fe::Run r = run(c.args);
        EXPECT_EQ(c.answer, body(r));
    }
}

TEST_F(NvmeRepair, RequestsCarryTheOperationAndTheDrive) {
    // mboxes and data run in parallel, one entry per request expected. Two empty lists mean that
    // the command must be refused before the firmware is asked.
    struct Sent {
        std::vector<std::string> args;
        std::vector<std::string> mboxes; // of the repair requests, in order
        std::vector<std::string> data;
    };
    // The first mailbox byte is the operation: 01 start, 02 show, 03 stop. The data begins with
    // the enclosure id, low byte first, followed by the slot: fc00 is 252 and 09 is slot 9, while
    // 0800 and 02 name drive 8:2.
    const std::vector<Sent> cases = {
        {{"/c0/e252/s9", "start", "repair", "force"},
         {"010000000000000000000000"},
         {"fc000900000000000000000000000000"}},
        {{"/c0/e252/s9", "start", "repair"}, {}, {}},
        // The drive whose repair runs is refused before anything is sent.
        {{"/c0/e252/s7", "start", "repair", "force"}, {}, {}},
        {{"/c0/e8/s2", "show", "repair"}, {"020000000000000000000000"}, {"08000200000000000000000000000000"}},
        {{"/c0/e252/s8", "stop", "repair"}, {"030000000000000000000000"}, {"fc000800000000000000000000000000"}},
    };
    for (const Sent &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // The journal is counted per case, so requests of an earlier case must not be in it.
        stage(nvmeScenario());
        // The answer is ignored here; its text is covered by the test above. What matters is the
        // request, and show sends one as well, so the repair state is asked of the firmware for
        // that drive.
        run(c.args);
        std::vector<std::string> lines = journal("0x0C060000");
        // An ASSERT, because the loop uses the journal's length to index the expected lists.
        ASSERT_EQ(c.mboxes.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(c.mboxes[i], field(lines[i], "mbox"));
            EXPECT_EQ(c.data[i], field(lines[i], "data"));
        }
    }
}

} // namespace
