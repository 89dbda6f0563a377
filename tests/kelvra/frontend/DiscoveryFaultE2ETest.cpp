// A controller that fails discovery keeps its number: in the layout of
// scripts/kelvra-sim-root.sh (RAID controllers 16 and 17 as /c0 and /c1, an
// IT controller as /c2, an IR one as /c3), one failed request of a
// controller's discovery never sends a command to another controller.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "E2EHelpers.h"

namespace {

using testsupport::TempRoot;

struct Case {
    const char *name;
    // Where the fault goes: "raid" (the RAID library's rules), "it0" or
    // "ir1" (that driver instance's rules), "" none.
    const char *where;
    const char *fault;
    std::vector<std::string> args;
    int exitCode;
    const char *text; // in the answer
    // What the command changed: "cfg17" (a RAID controller's configuration),
    // "inst0" (a page of that driver instance holding the tracer number), or
    // "" nothing.
    const char *changed;
    // A member put into the scenario entry at `where` (its firmware's answers).
    const char *member = "";
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const char kRaidInfo[] = R"([{"cmdType": 1, "cmd": 0, "ctrlId": 16, "status": 32769}])";
const char kRaidOem[] = R"([{"cmdType": 6, "cmd": 3, "ctrlId": 16, "opcode": 17728641, "status": 3}])";
const char kRaidList[] = R"([{"cmdType": 0, "cmd": 3, "status": 32769, "times": 1}])";
const char kRaidOemBusy[] = R"([{"ctrlId": 16, "opcode": 17728641, "busy": true}])";
// The RAID library's start fails, asked twice; once; and on a host without its driver.
const char kRaidStart[] = R"([{"cmdType": 0, "cmd": 0, "status": 32769, "times": 2}])";
const char kRaidStartOnce[] = R"([{"cmdType": 0, "cmd": 0, "status": 32769, "times": 1}])";
const char kRaidNoDriver[] = R"([{"cmdType": 0, "cmd": 0, "status": 32770}])";
// The IT library's own event registration fails, once or always.
const char kEventQuery[] = R"([{"callback": 19, "errno": "EIO", "times": 1}])";
const char kEventQueryAlways[] = R"([{"callback": 19, "errno": "EIO"}])";
const char kFirstCall[] = R"([{"at": 0, "errno": "EIO"}])";
const char kDriverParams[] = R"([{"callback": 26, "errno": "EIO", "times": 1}])";
const char kIocInfoGarbage[] = R"([{"callback": 16, "garbage": true, "times": 1}])";
const char kRaidFailed[] =
    "Controller 0 failed discovery: its controller information request failed with status 0x8001";
// Firmware without event log page 0, and the answer of its events.
const char kNoLogPage[] = R"("noLogPage": true)";
const char kItEventsFailed[] = "   2 Failed Show Events Invalid data 16418";
const char kIrEventsFailed[] = "   3 Failed Show Events Invalid data 16418";
const char kItFailed[] = "Controller 2 failed discovery: its controller information request failed with status 0x8017";

// The driver instances ("inst<n>") whose pages in the simulated driver's
// state hold `hex`, once each.
std::string instancesHolding(const std::string &state, const std::string &hex) {
    std::string out;
    for (size_t p = state.find(hex); p != std::string::npos; p = state.find(hex, p + 1)) {
        size_t key = state.rfind("\":\"", p);
        key = key == std::string::npos ? std::string::npos : state.rfind('"', key - 1);
        if (key == std::string::npos)
            continue;
        const std::string inst = "inst" + state.substr(key + 1, state.find(':', key) - key - 1);
        if (out.find(inst) == std::string::npos)
            out += inst;
    }
    return out;
}

const std::vector<std::string> kAddOn0 = {"/c0", "add", "vd", "r5", "drives=252:0-2"};
const std::vector<std::string> kAddOn1 = {"/c1", "add", "vd", "r5", "drives=252:0-2"};
const std::vector<std::string> kTracerOn2 = {"/c2", "set", "tracernumber=TRC99"};
const std::vector<std::string> kTracerOn3 = {"/c3", "set", "tracernumber=TRC99"};

const Case kCases[] = {
    // Without a fault /c0 has no drives, /c1 has them.
    {"RaidAddOnFirst", "", "", kAddOn0, 255, "Invalid PDs specified", ""},
    {"RaidAddOnSecond", "", "", kAddOn1, 0, "Add VD Succeeded.", "cfg17"},
    {"RaidInfoFailsAddOnIt", "raid", kRaidInfo, kAddOn0, 255, kRaidFailed, ""},
    {"RaidInfoFailsAddOnSecond", "raid", kRaidInfo, kAddOn1, 0, "Add VD Succeeded.", "cfg17"},
    {"RaidOemQueryFailsAddOnIt", "raid", kRaidOem, kAddOn0, 3,
     "Controller 0 failed discovery: its OEM query failed with status 0x3", ""},
    {"RaidOemQueryFailsAddOnSecond", "raid", kRaidOem, kAddOn1, 0, "Add VD Succeeded.", "cfg17"},
    {"RaidInfoFailsShowJson", "raid", kRaidInfo, {"/c0", "show", "J"}, 255, kRaidFailed, ""},
    {"ItTracer", "", "", kTracerOn2, 0, "TRC99", "inst0"},
    {"IrTracer", "", "", kTracerOn3, 0, "TRC99", "inst1"},
    {"ItFirstCallFailsTracerOnIt", "it0", kFirstCall, kTracerOn2, 255, kItFailed, ""},
    {"ItFirstCallFailsTracerOnIr", "it0", kFirstCall, kTracerOn3, 0, "TRC99", "inst1"},
    {"IrFirstCallFailsTracerOnIr", "ir1", kFirstCall, kTracerOn3, 255,
     "Controller 3 failed discovery: its PCI information request failed with status 0x8017", ""},
    {"IrFirstCallFailsTracerOnIt", "ir1", kFirstCall, kTracerOn2, 0, "TRC99", "inst0"},
    // A driver check that cannot be read fails that controller, in its place.
    {"ItDriverParamsFailTracerOnIt", "it0", kDriverParams, kTracerOn2, 255, kItFailed, ""},
    {"ItDriverParamsFailTracerOnIr", "it0", kDriverParams, kTracerOn3, 0, "TRC99", "inst1"},
    {"ItIocInfoGarbageTracerOnIt", "it0", kIocInfoGarbage, kTracerOn2, 255, kItFailed, ""},
    {"ItIocInfoGarbageTracerOnIr", "it0", kIocInfoGarbage, kTracerOn3, 0, "TRC99", "inst1"},
    {"IrDriverParamsFailTracerOnIr", "ir1", kDriverParams, kTracerOn3, 255,
     "Controller 3 failed discovery: its PCI information request failed with status 0x8017", ""},
    {"IrIocInfoGarbageTracerOnIr", "ir1", kIocInfoGarbage, kTracerOn3, 255,
     "Controller 3 failed discovery: its PCI information request failed with status 0x8017", ""},
    {"IrIocInfoGarbageTracerOnIt", "ir1", kIocInfoGarbage, kTracerOn2, 0, "TRC99", "inst0"},
    // A library that cannot list its controllers leaves the numbers from its
    // first one on unknown.
    {"RaidListFailsAddOnSecond", "raid", kRaidList, kAddOn1, 255,
     "Controller 1 is unknown: the controller list request of the RAID library failed with status 0x8001, so the "
     "controller numbers from 0 on are unknown",
     ""},
    {"RaidListFailsTracerOnIr", "raid", kRaidList, kTracerOn3, 255, "Controller 3 is unknown", ""},
    {"RaidStartFailsTracerOnIr", "raid", kRaidStart, kTracerOn3, 255,
     "Controller 3 is unknown: the start of the RAID library failed with status 0x8001", ""},
    // A start is asked once more before its numbers are given up.
    {"RaidStartFailsOnceTracerOnIr", "raid", kRaidStartOnce, kTracerOn3, 0, "TRC99", "inst1"},
    {"RaidStartFailsOnceAddOnSecond", "raid", kRaidStartOnce, kAddOn1, 0, "Add VD Succeeded.", "cfg17"},
    // A host without the RAID library's driver: the HBAs from /c0 on.
    {"RaidWithoutItsDriverTracerOnIt",
     "raid",
     kRaidNoDriver,
     {"/c0", "set", "tracernumber=TRC99"},
     0,
     "TRC99",
     "inst0"},
    {"RaidWithoutItsDriverTracerOnIr",
     "raid",
     kRaidNoDriver,
     {"/c1", "set", "tracernumber=TRC99"},
     0,
     "TRC99",
     "inst1"},
    {"RaidWithoutItsDriverShow", "raid", kRaidNoDriver, {"show"}, 0, "Number of Controllers = 2", ""},
    {"RaidWithoutItsDriverNoThirdController", "raid", kRaidNoDriver, kTracerOn2, 255, "Controller 2 not found", ""},
    // The IT library's start fails in its own event registration: asked
    // again, it asks for the registration again; failing again, its
    // controllers were found all the same, and its numbers are known.
    {"ItStartFailsOnceTracerOnIr", "it0", kEventQuery, kTracerOn3, 0, "TRC99", "inst1"},
    {"ItStartFailsAlwaysTracerOnIr", "it0", kEventQueryAlways, kTracerOn3, 0, "TRC99", "inst1"},
    {"ItStartFailsAlwaysTracerOnIt", "it0", kEventQueryAlways, kTracerOn2, 0, "TRC99", "inst0"},
    {"ItStartFailsAddOnSecond", "it0", kEventQuery, kAddOn1, 0, "Add VD Succeeded.", "cfg17"},
    // IT or IR firmware without event log page 0: the library starts without
    // that controller's firmware events, whose read fails the events it shows.
    {"ItWithoutLogPageTracerOnIt", "it0", "", kTracerOn2, 0, "TRC99", "inst0", kNoLogPage},
    {"ItWithoutLogPageTracerOnIr", "it0", "", kTracerOn3, 0, "TRC99", "inst1", kNoLogPage},
    {"ItWithoutLogPageShowEvents", "it0", "", {"/c2", "show", "events"}, 1, kItEventsFailed, "", kNoLogPage},
    {"IrWithoutLogPageTracerOnIr", "ir1", "", kTracerOn3, 0, "TRC99", "inst1", kNoLogPage},
    {"IrWithoutLogPageTracerOnIt", "ir1", "", kTracerOn2, 0, "TRC99", "inst0", kNoLogPage},
    {"IrWithoutLogPageShow", "ir1", "", {"/c3", "show"}, 0, "Controller = 3\nStatus = Success", "", kNoLogPage},
    {"IrWithoutLogPageSystemShow", "ir1", "", {"show"}, 0, "Number of Controllers = 4", "", kNoLogPage},
    {"IrWithoutLogPageShowEvents", "ir1", "", {"/c3", "show", "events"}, 1, kIrEventsFailed, "", kNoLogPage},
    {"RaidListFailsShow",
     "raid",
     kRaidList,
     {"show"},
     255,
     "  0 RAID Unknown The controller numbers from 0 on are unknown",
     ""},
    // A busy controller fails what is addressed to it, and its own entry.
    {"RaidOemBusyDrivesOnIt",
     "raid",
     kRaidOemBusy,
     {"/c2/eall/sall", "show"},
     0,
     "Show Drive Information Succeeded.",
     ""},
    {"RaidOemBusyCallShow",
     "raid",
     kRaidOemBusy,
     {"/call", "show"},
     255,
     "Controller = 0\nStatus = Failure\nDescription = At least one controller is busy, try after sometime",
     ""},
    {"RaidOemBusyAddOnSecond", "raid", kRaidOemBusy, kAddOn1, 0, "Add VD Succeeded.", "cfg17"},
    // The system views list the failed controller under its number.
    {"RaidInfoFailsShow", "raid", kRaidInfo, {"show"}, 255, "Number of Controllers = 4", ""},
    {"ItFirstCallFailsShowAll",
     "it0",
     kFirstCall,
     {"show", "all"},
     255,
     "  2 IT   Failed Controller 2 failed discovery",
     ""},
    {"ItFirstCallFailsCallShow",
     "it0",
     kFirstCall,
     {"/call", "show"},
     255,
     "Controller = 2\nStatus = Failure\nDescription = Controller 2 failed discovery",
     ""},
    // IR firmware whose IOC FACTS name no integrated RAID: a controller without volumes.
    {"IrFactsWithoutIntegratedRaidShow",
     "ir1",
     "",
     {"/c3", "show"},
     0,
     "Controller = 3\nStatus = Success",
     "",
     R"("facts": {"capabilities": 0})"},
    {"IrFactsWithoutIntegratedRaidSystemShow",
     "ir1",
     "",
     {"show"},
     0,
     "\n  3 SimIR 4000-8q ",
     "",
     R"("facts": {"capabilities": 0})"},
};

class DiscoveryFault : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_EQ(fe::fourControllers(root), ""); }
    // Puts the fault rules into the scenario at `where`.
    void addFault(const std::string &where, const std::string &fault) {
        if (!fault.empty())
            addMember(where, "\"faults\": " + fault);
    }
    // Puts one member into the scenario at `where`.
    void addMember(const std::string &where, const std::string &member) {
        if (where.empty() || member.empty())
            return;
        std::string file = where == "raid" ? "/parvelsim/scenario.json" : "/esxisim/scenario.json";
        std::string s = root.readFile(file);
        std::string anchor =
            where == "raid" ? std::string("{\"controllers\": [") : "{\"instance\": " + where.substr(2) + ", ";
        size_t at = s.find(anchor);
        ASSERT_NE(at, std::string::npos) << s;
        s.insert(at + 1, member + ", ");
        root.writeFile(file, s);
    }
    // The configurations the RAID library keeps, and the driver instances
    // whose pages hold the tracer number.
    std::string changes() {
        std::string out;
        if (root.exists("/parvelsim/state.json")) {
            std::string s = root.readFile("/parvelsim/state.json");
            for (size_t p = s.find("\"cfg"); p != std::string::npos; p = s.find("\"cfg", p + 1))
                out += s.substr(p + 1, s.find('"', p + 1) - p - 1);
        }
        if (root.exists("/esxisim/state.json"))
            out += instancesHolding(root.readFile("/esxisim/state.json"), "5452433939"); // "TRC99"
        return out;
    }
    TempRoot root;
};

TEST_P(DiscoveryFault, CommandReachesItsOwnController) {
    const Case &c = GetParam();
    addFault(c.where, c.fault);
    addMember(c.where, c.member);
    fe::Run run = fe::kelvra(root, c.args);
    const std::string out = fe::unescape(run.r.out);
    EXPECT_EQ(run.r.exitCode, c.exitCode) << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    // "Success" exactly when the command succeeded (the system view's legend names a cable failure).
    std::string statuses = out;
    for (size_t at = statuses.find("Cable Failure"); at != std::string::npos; at = statuses.find("Cable Failure"))
        statuses.erase(at, 13);
    EXPECT_EQ(statuses.find("Success") != std::string::npos && statuses.find("Failure") == std::string::npos,
              c.exitCode == 0)
        << out;
    EXPECT_EQ(fe::checkEnvelope(run.r.out, c.args.back() == "J"), "") << run.r.out;
    EXPECT_EQ(changes(), c.changed) << out;
}

INSTANTIATE_TEST_SUITE_P(Rows, DiscoveryFault, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// Every step of the libraries' start and of discovery that decides the
// numbering, failed once or always, in the same layout. A write for /cN
// either changes controller N's state alone or fails and changes nothing; a
// controller the fault leaves unharmed takes the write under its own number
// and answers as over clean controllers.
namespace steps {

struct StepCase {
    const char *name;
    const char *library; // "raid" (the RAID library's rules), "it0" or "ir1" (that driver instance's rules)
    const char *request; // the rule's match
    const char *fault;   // what it does
    bool once;
    unsigned harmed; // bit N: a command for /cN may fail
    // The failure one command names: for /c`described`, this text.
    int described;
    const char *text;
    // The OEM id of controller 0 is not known: what the edition it sets
    // changes (the RAID controllers' answers) is not compared.
    bool editionUnknown;
};

void PrintTo(const StepCase &c, std::ostream *os) { *os << c.name; }

const unsigned kAll = 0xF;
const char kRaidStart[] = R"("cmdType": 0, "cmd": 0)";
const char kRaidList[] = R"("cmdType": 0, "cmd": 3)";
const char kRaidInfo16[] = R"("cmdType": 1, "cmd": 0, "ctrlId": 16)";
const char kRaidInfo17[] = R"("cmdType": 1, "cmd": 0, "ctrlId": 17)";
const char kRaidOem16[] = R"("ctrlId": 16, "opcode": 17728641)";
const char kRaidOem17[] = R"("ctrlId": 17, "opcode": 17728641)";
const char kIocInfo[] = R"("callback": 16)";
const char kPciInfo[] = R"("callback": 17)";
const char kDriverParams[] = R"("callback": 26)";
const char kEventQuery[] = R"("callback": 19)";
const char kIocFacts[] = R"("callback": 27, "function": 3)";
const char kStatus[] = R"("status": 32769)";
const char kEio[] = R"("errno": "EIO")";

const StepCase kSteps[] = {
    {"Clean", "", "", "", true, 0, -1, "", false},
    // The RAID library's start, its list and each controller's discovery.
    // A start that fails once is asked again; one that fails twice leaves
    // every number unknown where the list cannot be read, none where it can.
    {"RaidStartOnce", "raid", kRaidStart, kStatus, true, 0, -1, "", false},
    {"RaidStartAlways", "raid", kRaidStart, kStatus, false, kAll, 2,
     "Controller 2 is unknown: the start of the RAID library failed with status 0x8001", false},
    {"RaidStartFailsListReadable", "raid", kRaidStart, R"("failAfter": 32769)", false, 0, -1, "", false},
    {"RaidListOnce", "raid", kRaidList, kStatus, true, kAll, 1,
     "Controller 1 is unknown: the controller list request of the RAID library failed with status 0x8001", false},
    {"RaidListAlways", "raid", kRaidList, kStatus, false, kAll, 3, "Controller 3 is unknown", false},
    {"RaidListGarbage", "raid", kRaidList, R"("garbage": true)", true, kAll, 0,
     "The controller numbers from 0 on are unknown: the controller list of the RAID library cannot be read", false},
    {"RaidInfoFirstOnce", "raid", kRaidInfo16, kStatus, true, 1u << 0, 0,
     "Controller 0 failed discovery: its controller information request failed with status 0x8001", false},
    {"RaidInfoFirstAlways", "raid", kRaidInfo16, kStatus, false, 1u << 0, 0,
     "Controller 0 failed discovery: its controller information request failed with status 0x8001", false},
    {"RaidInfoSecondOnce", "raid", kRaidInfo17, kStatus, true, 1u << 1, 1,
     "Controller 1 failed discovery: its controller information request failed with status 0x8001", false},
    {"RaidOemFirstOnce", "raid", kRaidOem16, R"("status": 3)", true, 0, -1, "", false},
    {"RaidOemFirstAlways", "raid", kRaidOem16, R"("status": 3)", false, 1u << 0, 0,
     "Controller 0 failed discovery: its OEM query failed with status 0x3", true},
    {"RaidOemFirstBusyOnce", "raid", kRaidOem16, R"("busy": true)", true, 0, -1, "", false},
    {"RaidOemFirstBusyAlways", "raid", kRaidOem16, R"("busy": true)", false, 1u << 0, 0,
     "At least one controller is busy, try after sometime", true},
    {"RaidOemSecondBusyAlways", "raid", kRaidOem17, R"("busy": true)", false, 1u << 1, 1,
     "At least one controller is busy, try after sometime", false},
    // The IT library's start: the driver's interface, its checks, the first
    // reads of the controller, the event registration that ends the start.
    {"ItIocInfoOnce", "it0", kIocInfo, kEio, true, 1u << 2, 2,
     "Controller 2 failed discovery: its controller information request failed with status 0x8017", false},
    {"ItIocInfoAlways", "it0", kIocInfo, kEio, false, 1u << 2, 2, "Controller 2 failed discovery", false},
    {"ItIocInfoGarbage", "it0", kIocInfo, R"("garbage": true)", true, 1u << 2, 2, "Controller 2 failed discovery",
     false},
    {"ItDriverParamsOnce", "it0", kDriverParams, kEio, true, 1u << 2, 2, "Controller 2 failed discovery", false},
    {"ItDriverParamsAlways", "it0", kDriverParams, kEio, false, 1u << 2, 2, "Controller 2 failed discovery", false},
    {"ItIocFactsOnce", "it0", kIocFacts, kEio, true, 1u << 2, -1, "", false},
    {"ItPciInfoAlways", "it0", kPciInfo, kEio, false, 1u << 2, -1, "", false},
    // Asked again after its event registration failed, the IT library asks
    // for the registration again; failing again, its controllers stay found.
    {"ItStartOnce", "it0", kEventQuery, kEio, true, 0, -1, "", false},
    {"ItStartAlways", "it0", kEventQuery, kEio, false, 0, -1, "", false},
    // The IR library's start.
    {"IrIocInfoOnce", "ir1", kIocInfo, kEio, true, 1u << 3, 3,
     "Controller 3 failed discovery: its PCI information request failed with status 0x8017", false},
    {"IrIocInfoGarbage", "ir1", kIocInfo, R"("garbage": true)", true, 1u << 3, 3, "Controller 3 failed discovery",
     false},
    {"IrDriverParamsAlways", "ir1", kDriverParams, kEio, false, 1u << 3, 3, "Controller 3 failed discovery", false},
    {"IrIocFactsOnce", "ir1", kIocFacts, kEio, true, 1u << 3, -1, "", false},
    {"IrPciInfoAlways", "ir1", kPciInfo, kEio, false, 1u << 3, -1, "", false},
};

// The write of each number in the clean layout, and what it changes there.
struct Write {
    std::vector<std::string> args;
    const char *changes;
};
const Write kWrites[4] = {
    {{"/c0", "set", "bootwithpinnedcache=on"}, "ctrl16"},
    {{"/c1", "set", "bootwithpinnedcache=on"}, "ctrl17"},
    {{"/c2", "set", "assemblynumber=ZZZ999"}, "inst0"},
    {{"/c3", "set", "assemblynumber=ZZZ999"}, "inst1"},
};

// An answer without the lines of the clock.
std::string timeless(const std::string &out) {
    std::string kept, line;
    std::istringstream in(fe::unescape(out));
    while (std::getline(in, line))
        if (line.find(" Time\"") == std::string::npos)
            kept += line + "\n";
    return kept;
}

class StepRoot {
public:
    explicit StepRoot(const StepCase &c) {
        EXPECT_EQ(fe::fourControllers(root), "");
        if (c.library[0] == '\0')
            return;
        const std::string where = c.library;
        std::string file = where == "raid" ? "/parvelsim/scenario.json" : "/esxisim/scenario.json";
        std::string s = root.readFile(file);
        std::string anchor =
            where == "raid" ? std::string("{\"controllers\": [") : "{\"instance\": " + where.substr(2) + ", ";
        size_t at = s.find(anchor);
        EXPECT_NE(at, std::string::npos) << s;
        if (at == std::string::npos)
            return;
        std::string rule = std::string("{") + c.request + ", " + c.fault + (c.once ? ", \"times\": 1" : "") + "}";
        s.insert(at + 1, "\"faults\": [" + rule + "], ");
        root.writeFile(file, s);
    }
    // Whose state the commands changed: "ctrl16", "ctrl17" (a RAID
    // controller's properties), "inst0", "inst1" (a driver instance's page
    // holding the assembly number).
    std::string changes() {
        std::string out;
        if (root.exists("/parvelsim/state.json")) {
            const std::string s = root.readFile("/parvelsim/state.json");
            for (const char *ctrl : {"ctrl16", "ctrl17"})
                if (s.find(std::string("\"") + ctrl + ".") != std::string::npos)
                    out += ctrl;
        }
        if (root.exists("/esxisim/state.json"))
            out += instancesHolding(root.readFile("/esxisim/state.json"), "5a5a5a393939"); // "ZZZ999"
        return out;
    }
    TempRoot root;
};

// What each controller answers to "show J" over clean controllers.
const std::string &cleanAnswer(int n) {
    static std::map<int, std::string> answers;
    if (answers.count(n) == 0) {
        StepRoot clean(kSteps[0]);
        answers[n] = timeless(fe::kelvra(clean.root, {"/c" + std::to_string(n), "show", "J"}).r.out);
    }
    return answers[n];
}

class DiscoveryStepFault : public testing::TestWithParam<StepCase> {};

TEST_P(DiscoveryStepFault, EachNumberReachesItsOwnControllerOrFails) {
    const StepCase &c = GetParam();
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE("/c" + std::to_string(n));
        const bool harmed = (c.harmed >> n) & 1;
        StepRoot write(c);
        fe::Run run = fe::kelvra(write.root, kWrites[n].args);
        const std::string out = fe::unescape(run.r.out);
        const std::string changed = write.changes();
        // "Success" exactly when the command succeeded.
        EXPECT_EQ(out.find("Success") != std::string::npos && out.find("Failure") == std::string::npos,
                  run.r.exitCode == 0)
            << out;
        if (!harmed || run.r.exitCode == 0) {
            EXPECT_EQ(run.r.exitCode, 0) << out;
            EXPECT_EQ(changed, kWrites[n].changes) << out;
        } else {
            EXPECT_EQ(changed, "") << out;
        }
        if (n == c.described) {
            EXPECT_NE(run.r.exitCode, 0) << out;
            EXPECT_NE(out.find(c.text), std::string::npos) << out;
        }
        if (harmed || (c.editionUnknown && n < 2))
            continue;
        StepRoot read(c);
        EXPECT_EQ(timeless(fe::kelvra(read.root, {"/c" + std::to_string(n), "show", "J"}).r.out), cleanAnswer(n));
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, DiscoveryStepFault, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<StepCase> &i) { return std::string(i.param.name); });

} // namespace steps

} // namespace
