// Processor manager and controller wrappers over a test double of controller
// discovery: numbering, edition filter, busy controllers, pre-checks, IT
// controllers and the library shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "CmdObject.h"
#include "CmdToolManager.h"
#include "CpController.h"
#include "CpControllerMgmt.h"
#include "CtPrint.h"
#include "CtrlAccess.h"
#include "E2EHelpers.h"
#include "CpFactory.h"
#include "KlvTokens.h"
#include "MWCliRootCp.h"
#include "RunOptions.h"
#include "json/writer.h"

extern bool _gbIsMWCli;

namespace {

struct FakeController {
    U8 idType = 7;          // 7 RAID, 15 IT, 16 IR
    int oemStatus = 0;      // status of the OEM query
    U8 oem = 0;             // OEM id it reports
    bool hasRm = true;      // a RAID manager exists
    int infoStatus = 0;     // controller-information DCMD
    bool appTooOld = false; // firmware wants a newer application
    U8 displayId = 255;
    bool deleted = false;
    int adapterOem = -1;    // OEM id the adapter reports, when it differs
    bool noAdapter = false; // the adapter query succeeds without an adapter
    int oemQueries = 0;     // OEM queries it was asked
};

class FakeAccess : public CtrlAccess {
public:
    std::vector<FakeController> ctrls;
    std::vector<std::string> calls;

    static ControllerId *id(size_t i) { return reinterpret_cast<ControllerId *>(i + 1); }
    static Controller *ctl(size_t i) { return reinterpret_cast<Controller *>(i + 1); }
    static size_t idx(const void *p) { return reinterpret_cast<size_t>(p) - 1; }

    ArrayList<ControllerId *> *explore() override {
        if (ctrls.empty())
            return nullptr;
        auto *l = new ArrayList<ControllerId *>(4);
        for (size_t i = 0; i < ctrls.size(); ++i)
            l->add(id(i));
        return l;
    }
    Controller *detect(ControllerId *i) override { return ctl(idx(i)); }
    ArrayList<Controller *> *detectAllControllers(ArrayList<ControllerId *> *ids) override {
        auto *l = new ArrayList<Controller *>(4);
        for (U16 i = 0; i < ids->getCount(); ++i)
            l->add(ctl(idx(ids->get(i))));
        return l;
    }
    U8 idControllerType(ControllerId *i) override { return i ? ctrls[idx(i)].idType : 0; }
    U8 getDisplayId(ControllerId *i) override { return i ? ctrls[idx(i)].displayId : 255; }
    void setDisplayId(ControllerId *i, U8 d) override { ctrls[idx(i)].displayId = d; }
    ControllerId *getControllerId(Controller *c) override { return c ? id(idx(c)) : nullptr; }
    U16 getControllerType(Controller *c) override { return ctrls[idx(c)].idType == 7 ? 7 : 15; }
    void deleteController(Controller *c) override { ctrls[idx(c)].deleted = true; }
    int executeDcmd(Controller *c, U32 opcode, const U8 *, U8 *data, U32) override {
        FakeController &f = ctrls[idx(c)];
        if (opcode == 0x010E8481) {
            ++f.oemQueries;
            data[0] = f.oem;
            return f.oemStatus;
        }
        return f.infoStatus;
    }
    bool itProviderExists(U32) override { return true; }
    bool itProviderMade(U32) override { return providersMade; }
    bool itInitStatus(U32) override { return true; }
    int itLibCommand(U32 type, U8 cmdType, U8 cmd, U32, void *, U32) override {
        calls.push_back("it" + std::to_string(type) + ":" + std::to_string(cmdType) + "," + std::to_string(cmd));
        return 0;
    }
    bool providersMade = true;
    int raidCleanUp() override {
        calls.push_back("raidCleanUp");
        return 0;
    }
    RaidManager *getRaidManager(Controller *c) override {
        return ctrls[idx(c)].hasRm ? reinterpret_cast<RaidManager *>(c) : nullptr;
    }
    int rmInitialize(RaidManager *) override { return 0; }
    int rmGetAdapter(RaidManager *rm, Adapter **a) override {
        *a = ctrls[idx(rm)].noAdapter ? nullptr : reinterpret_cast<Adapter *>(rm);
        return 0;
    }
    int adapterGetOem(Adapter *a, int *oem) override {
        *oem = ctrls[idx(a)].adapterOem >= 0 ? ctrls[idx(a)].adapterOem : ctrls[idx(a)].oem;
        return 0;
    }
    int doesAppNeedToBeUpdated(Adapter *a, bool *needed, U16 *fw, U16 *app) override {
        *needed = ctrls[idx(a)].appTooOld;
        *fw = 9;
        *app = 0;
        return 0;
    }
    int doesFwNeedToBeUpdated(Adapter *, bool *needed, U16 *fw, U16 *app) override {
        *needed = false;
        *fw = 0;
        *app = 0;
        return 0;
    }
};

struct Outcome {
    int status;
    std::string out;
};

class CtrlMgmt : public testing::Test {
protected:
    FakeAccess access;
    void SetUp() override {
        setCtrlAccess(&access);
        _gbIsMWCli = true;
        DISABLE_FILE_OUTPUT();
        json::WriterFactory::setWriterType(json::LegacyWriter);
        json::Writer::beginAnswer();
        // Each test is one command run of its own.
        CpControllerMgmt::startCommandRun();
    }
    void TearDown() override { setCtrlAccess(nullptr); }

    static CmdObject *command(U8 displayId, U16 cpid = TOKEN_CPID_GG_FLASH) {
        CmdObject *c = new CmdObject();
        c->setMWCLI(1);
        c->setTokenId(TOKEN_SHOW);
        c->setCmdProcessorID(cpid);
        c->setObjType(CTRL);
        c->setDisplayControllerId(displayId);
        return c;
    }

    Outcome run(std::vector<CmdObject *> cmds) {
        auto *list = new ArrayList<ParsedObject *>(4);
        for (CmdObject *c : cmds)
            list->add(c);
        testing::internal::CaptureStdout();
        int s = CpControllerMgmt::getInstance()->process(list);
        json::Writer::endAnswer();
        CtPrint::getInstance()->print("", true);
        json::Writer::flush_string_buff();
        fflush(stdout);
        return Outcome{s, testing::internal::GetCapturedStdout()};
    }
};

TEST_F(CtrlMgmt, HandledControllersAreNumberedInOrder) {
    access.ctrls.resize(3);
    access.ctrls[1].oem = 2; // not served by this edition
    access.ctrls[2].oem = 3;
    Outcome o = run({command(1)});
    EXPECT_EQ(access.ctrls[0].displayId, 0);
    EXPECT_EQ(access.ctrls[1].displayId, 255);
    EXPECT_EQ(access.ctrls[2].displayId, 1);
    EXPECT_TRUE(access.ctrls[1].deleted);
    EXPECT_TRUE(runOptions().isOEMqarn);
    // The wrapper ran the pre-checks and the gas-gauge processor answered
    // for the controller numbered 1 (the fake has no image to flash).
    EXPECT_NE(o.out.find("Controller = 1\nStatus = Failure\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(access.calls, (std::vector<std::string>{"it15:0,9", "it16:0,9", "raidCleanUp"}));
}

TEST_F(CtrlMgmt, NamedControllerAbsentFailsAndNextCommandRuns) {
    access.ctrls.resize(1);
    Outcome o = run({command(1), command(0)});
    EXPECT_NE(o.out.find("Controller = 1\nStatus = Failure\nDescription = Controller 1 not found"), std::string::npos)
        << o.out;
    // The gas-gauge processor answered for controller 0.
    EXPECT_NE(o.out.find("Controller = 0\nStatus = Failure\n"), std::string::npos) << o.out;
    EXPECT_NE(o.status, 0);
}

TEST_F(CtrlMgmt, EditionFlagsFollowTheLatestController) {
    access.ctrls.resize(3);
    access.ctrls[0].adapterOem = 2;
    access.ctrls[1].adapterOem = 3;
    access.ctrls[2].adapterOem = 0;
    run({command(0)});
    EXPECT_TRUE(isOEMHalmor);
    EXPECT_FALSE(runOptions().isOEMqarn);
    run({command(1)});
    EXPECT_FALSE(isOEMHalmor);
    EXPECT_TRUE(runOptions().isOEMqarn);
    run({command(2)});
    EXPECT_FALSE(isOEMHalmor);
    EXPECT_TRUE(runOptions().isOEMqarn);
}

// A busy controller, asked once more, fails what is addressed to it; the
// next command reaches the other controller, and the libraries are still
// shut down.
TEST_F(CtrlMgmt, BusyControllerFailsOnlyWhatIsAddressedToIt) {
    access.ctrls.resize(2);
    access.ctrls[0].oemStatus = 250;
    access.ctrls[0].oem = 3;
    Outcome o = run({command(0), command(1)});
    EXPECT_EQ(o.status, -1);
    EXPECT_FALSE(ctrlBusy);
    EXPECT_EQ(access.ctrls[0].oemQueries, 2);
    EXPECT_EQ(access.ctrls[0].displayId, 0);
    EXPECT_EQ(access.ctrls[1].displayId, 1);
    // A busy answer sets no edition.
    EXPECT_FALSE(runOptions().isOEMqarn);
    EXPECT_NE(o.out.find("Controller = 0\nStatus = Failure\nDescription = At least one controller is busy, try after "
                         "sometime"),
              std::string::npos)
        << o.out;
    // The gas-gauge processor answered for controller 1 (the fake has no image to flash).
    const size_t second = o.out.find("Controller = 1\nStatus = Failure\n");
    ASSERT_NE(second, std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("busy", second), std::string::npos) << o.out;
    EXPECT_EQ(access.calls, (std::vector<std::string>{"it15:0,9", "it16:0,9", "raidCleanUp"}));
}

TEST_F(CtrlMgmt, PreChecks) {
    access.ctrls.resize(4);
    access.ctrls[0].hasRm = false;
    access.ctrls[1].infoStatus = 5;
    access.ctrls[2].appTooOld = true;
    access.ctrls[3].noAdapter = true;
    Outcome o = run({command(0), command(1), command(2), command(3)});
    const auto failure = [](const char *controller, const char *description) {
        return "CLI Version = 007.3210.0000.0000 Mar 19, 2025\nOperating system = " + fe::osText() +
               "\nController = " + controller + "\nStatus = Failure\nDescription = " + description + "\n\n";
    };
    // Each controller answers for itself; the one whose firmware wants a
    // newer application has no configuration data for the command either.
    EXPECT_EQ(o.out, "\nAdapter #0: Failed to get RM instance\n" +
                         failure("0", "Incomplete configuration data received") +
                         failure("1", "At least one controller is busy, try after sometime") +
                         "Adapter #2: Please Update Application.\nFirmware Forward Compatibility Version:9\n"
                         "Application Forward Compatibility Version:0\n" +
                         failure("2", "Incomplete configuration data received") +
                         "Adapter #3: Failed communicating to adapter..." +
                         failure("3", "Incomplete configuration data received"));
    EXPECT_NE(o.status, 0);
}

TEST_F(CtrlMgmt, LegacyCommandStopsAtTheFirstFailedControllerAndReleasesAll) {
    access.ctrls.resize(3);
    access.ctrls[0].hasRm = false; // incomplete configuration data
    _gbIsMWCli = false;
    CmdObject *c = command(DISPLAY_ID_ALL);
    c->setMWCLI(0);
    Outcome o = run({c});
    _gbIsMWCli = true;
    EXPECT_EQ(o.status, -1);
    // The controllers after the failed one never ran.
    EXPECT_EQ(o.out, "\nAdapter #0: Failed to get RM instance\nIncomplete configuration data received");
    // The libraries are shut down and every controller the manager kept is released.
    EXPECT_EQ(access.calls, (std::vector<std::string>{"it15:0,9", "it16:0,9", "raidCleanUp"}));
    for (const FakeController &f : access.ctrls)
        EXPECT_TRUE(f.deleted);
}

// An IT processor that answers without touching the controller.
const U16 kItProbeProcessorId = 241;
class ItProbeCp : public MWCliRootCp {
public:
    static MWCliRootCp *create(unsigned short type) { return type == 15 ? new ItProbeCp() : nullptr; }
    static ArrayList<unsigned short> *getSupportedTokenId() {
        auto *ids = new ArrayList<unsigned short>(1);
        ids->add(kItProbeProcessorId);
        return ids;
    }
    int process(CpController *, ParsedObject *) override { return handleOuput(-1, "Probe answered"); }
};

TEST_F(CtrlMgmt, ItControllerSkipsPreChecksAndShutsTheLibraryDown) {
    static CpSubRegistration<ItProbeCp> registration;
    access.ctrls.resize(1);
    access.ctrls[0].idType = 15;
    access.ctrls[0].hasRm = false; // not asked: IT and IR controllers skip the pre-checks
    Outcome o = run({command(0, kItProbeProcessorId)});
    EXPECT_NE(o.out.find("Controller = 0\nStatus = Failure\nDescription = Probe answered"), std::string::npos) << o.out;
    // The edition query goes to the controller's own library; the end of the
    // command exits the IT library, the IR library and the RAID library in
    // this order.
    EXPECT_EQ(access.calls, (std::vector<std::string>{"it15:1,0", "it15:0,9", "it16:0,9", "raidCleanUp"}));
}

// A command that never asked the IT or IR library does not start one only to
// send it the exit request.
TEST_F(CtrlMgmt, LibrariesNotStartedAreNotExited) {
    access.providersMade = false;
    Outcome o = run({command(DISPLAY_ID_UNKNOWN, TOKEN_CPID_SYSTEM_SHOW)});
    for (const std::string &call : access.calls)
        EXPECT_EQ(call.find(":0,9"), std::string::npos) << call;
    EXPECT_EQ(access.calls.back(), "raidCleanUp") << o.out;
}

TEST_F(CtrlMgmt, AllControllersGiveOneJsonRoot) {
    access.ctrls.resize(2);
    json::WriterFactory::setWriterType(json::JSONWriter);
    runOptions().token_C_All = true;
    Outcome o = run({command(DISPLAY_ID_ALL)});
    runOptions().token_C_All = false;
    EXPECT_EQ(o.out.rfind("{\n\"Controllers\":[\n", 0), 0u) << o.out;
    size_t first = o.out.find("&quot;Controller&quot; : 0");
    size_t second = o.out.find("&quot;Controller&quot; : 1");
    EXPECT_NE(first, std::string::npos) << o.out;
    EXPECT_NE(second, std::string::npos) << o.out;
    EXPECT_NE(o.out.find("}\n},\n{"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("\"Controllers\"", 10), std::string::npos) << o.out;
}

TEST_F(CtrlMgmt, CommandWithoutControllerAlwaysRuns) {
    Outcome o = run({command(DISPLAY_ID_UNKNOWN, TOKEN_CPID_SYSTEM_SHOW)});
    EXPECT_NE(o.out.find("Status = Success\nDescription = None\n\nNumber of Controllers = 0\n"), std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find("Controller ="), std::string::npos) << o.out;
}

TEST_F(CtrlMgmt, MoreThan255CommandsAllRun) {
    std::vector<CmdObject *> cmds;
    for (int i = 0; i < 300; ++i)
        cmds.push_back(command(DISPLAY_ID_UNKNOWN, TOKEN_CPID_SYSTEM_SHOW));
    Outcome o = run(cmds);
    size_t n = 0;
    for (size_t p = o.out.find("Number of Controllers"); p != std::string::npos;
         p = o.out.find("Number of Controllers", p + 1))
        ++n;
    EXPECT_EQ(n, 300u);
}

TEST_F(CtrlMgmt, ManagerStatusDocument) {
    testing::internal::CaptureStdout();
    CpControllerMgmt::getInstance()->handleOuput(-9, "Un-supported command", 0);
    CpControllerMgmt::getInstance()->handleOuput(0, "", 252);
    json::Writer::endAnswer();
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Controller = 0\nStatus = Failure\nErrCd = 1009\nDescription = Un-supported command\n\n"
                   "Status = Success\nDescription = None\n\n");
}

// A processor whose outcome each controller sets: the status it returns and
// whether it writes a failed answer of its own.
struct ProbeOutcome {
    int status;
    bool failedAnswer;
};
std::vector<ProbeOutcome> probeOutcomes;
const U16 kProbeProcessorId = 240;

class ExitProbeCp : public MWCliRootCp {
public:
    static MWCliRootCp *create(unsigned short) { return new ExitProbeCp(); }
    static ArrayList<unsigned short> *getSupportedTokenId() {
        auto *ids = new ArrayList<unsigned short>(1);
        ids->add(kProbeProcessorId);
        return ids;
    }
    int process(CpController *, ParsedObject *) override {
        ProbeOutcome o = probeOutcomes.at(getctrlId());
        if (o.failedAnswer) {
            json::Object status, doc;
            status["Status"] = json::String("Failure");
            status["Description"] = json::String("Could not generate log file");
            doc["Command Status"] = status;
            write(doc);
            errorHandled = true;
        }
        return o.status;
    }
};

struct ExitCase {
    const char *name;
    std::vector<ProbeOutcome> outcomes;
    int status; // the command's status
    int exit;   // the process exit status it gives
};

void PrintTo(const ExitCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class CommandExitStatus : public CtrlMgmt, public testing::WithParamInterface<ExitCase> {};

TEST_P(CommandExitStatus, FirstFailureOverTheControllers) {
    static CpSubRegistration<ExitProbeCp> registration;
    const ExitCase &c = GetParam();
    probeOutcomes = c.outcomes;
    access.ctrls.resize(c.outcomes.size());
    runOptions().token_C_All = true;
    Outcome o = run({command(DISPLAY_ID_ALL, kProbeProcessorId)});
    runOptions().token_C_All = false;
    EXPECT_EQ(o.status, c.status) << o.out;
    EXPECT_EQ(CpControllerMgmt::exitStatus(o.status), c.exit);
}

INSTANTIATE_TEST_SUITE_P(CtrlMgmt, CommandExitStatus,
                         testing::Values(ExitCase{"AllSucceed", {{0, false}, {0, false}}, 0, 0},
                                         ExitCase{"FirstFailureIsKept", {{0, false}, {3, false}, {7, false}}, 3, 3},
                                         ExitCase{"LaterSuccessDoesNotUndoIt", {{12, false}, {0, false}}, 12, 12},
                                         ExitCase{"NegativeGives255", {{-4, false}, {5, false}}, 255, 255},
                                         ExitCase{"FailedAnswerWithSuccessReturned", {{0, false}, {0, true}}, -1, 255},
                                         ExitCase{"StatusAboveTheExitRange", {{0x8046, false}}, 0x8046, 255}),
                         [](const testing::TestParamInfo<ExitCase> &info) { return std::string(info.param.name); });

// With only controllers this edition does not serve, a command for all
// controllers finds none and the next command still runs; a help verb for
// all controllers runs without one.
TEST_F(CtrlMgmt, NoHandledControllerLeavesHelpRunning) {
    static CpSubRegistration<ExitProbeCp> registration;
    probeOutcomes = {{0, false}};
    access.ctrls.resize(2);
    access.ctrls[0].oem = 2;
    access.ctrls[1].oem = 2;
    CmdObject *help = command(DISPLAY_ID_ALL, kProbeProcessorId);
    help->setTokenId(TOKEN_HELP_MWCLI);
    runOptions().token_C_All = true;
    Outcome o = run({command(DISPLAY_ID_ALL), help});
    runOptions().token_C_All = false;
    const std::string head = "CLI Version = 007.3210.0000.0000 Mar 19, 2025\nOperating system = " + fe::osText() + "\n";
    EXPECT_EQ(o.out, head + "Status = Failure\nDescription = No Controller found\n\n" + head +
                         "Status = Success\nDescription = None\n\n");
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(access.ctrls[0].displayId, 255);
    EXPECT_EQ(access.ctrls[1].displayId, 255);
}

TEST(CommandExitStatusMap, Values) {
    const std::pair<int, int> cases[] = {{0, 0},     {1, 1},    {3, 3},    {250, 250}, {255, 255},
                                         {256, 255}, {-1, 255}, {-9, 255}, {-255, 255}};
    for (const auto &c : cases)
        EXPECT_EQ(CpControllerMgmt::exitStatus(c.first), c.second) << c.first;
}

// A first-token processor of the legacy syntax that answers with the status
// the case sets.
int legacyOutcome = 0;
int legacyRuns = 0;

class LegacyProbeCp : public CommandProcessor {
public:
    static CommandProcessor *create(unsigned short) { return new LegacyProbeCp(); }
    static ArrayList<unsigned short> *getSupportedTokenId() {
        auto *ids = new ArrayList<unsigned short>(3);
        ids->add(TOKEN_LDNUMBER);
        ids->add(TOKEN_PDNUMBER);
        ids->add(TOKEN_ADPCOUNT);
        return ids;
    }
    int process(CpController *, ParsedObject *) override {
        ++legacyRuns;
        return legacyOutcome;
    }
};

struct LegacyCase {
    const char *name;
    U16 verb;
    int outcome;     // what the processor returns
    int status;      // the command's status
    const char *out; // what the command printed
};

void PrintTo(const LegacyCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class LegacyStatuses : public CtrlMgmt, public testing::WithParamInterface<LegacyCase> {};

// A legacy command for the second of two controllers.
TEST_P(LegacyStatuses, OfTheNamedController) {
    static CpRegistration<LegacyProbeCp> registration;
    const LegacyCase &c = GetParam();
    legacyOutcome = c.outcome;
    legacyRuns = 0;
    access.ctrls.resize(2);
    _gbIsMWCli = false;
    CmdObject *cmd = command(1);
    cmd->setMWCLI(0);
    cmd->setTokenId(c.verb);
    Outcome o = run({cmd});
    _gbIsMWCli = true;
    EXPECT_EQ(o.status, c.status) << o.out;
    EXPECT_EQ(legacyRuns, 1);
    EXPECT_EQ(o.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    CtrlMgmt, LegacyStatuses,
    testing::Values(
        // The count queries answer with the count in the status.
        LegacyCase{"VdCountIsNoFailure", TOKEN_LDNUMBER, 5, 0, ""},
        LegacyCase{"DriveCountIsNoFailure", TOKEN_PDNUMBER, 8, 0, ""},
        LegacyCase{"OtherStatusIsTheCommandsStatus", TOKEN_ADPCOUNT, 5, 5, ""},
        LegacyCase{"CountQueryStillBusy", TOKEN_LDNUMBER, 250, -1,
                   "At least one controller is busy, try after sometime "},
        LegacyCase{"UnsupportedReportedForTheController", TOKEN_ADPCOUNT, -9, -9,
                   "Controller = 1\nStatus = Failure\nErrCd = 1001\nDescription = Un-supported command\n\n"}),
    [](const testing::TestParamInfo<LegacyCase> &info) { return std::string(info.param.name); });

TEST(Edition, OemFilter) {
    EXPECT_TRUE(g_isOEMHonoured(0));
    EXPECT_TRUE(g_isOEMHonoured(1));
    EXPECT_FALSE(g_isOEMHonoured(2));
    EXPECT_TRUE(g_isOEMHonoured(3));
    EXPECT_TRUE(g_isOEMHonoured(255));
    EXPECT_TRUE(CpControllerMgmt::isOEMDUNMAR());
}

} // namespace

namespace {

// A command naming a controller above 250 and a valid number: the refusal
// and the answer for the other controller share one JSON root.
TEST(CmdToolManagerProcess, RejectedAndNamedControllerShareOneRoot) {
    DISABLE_FILE_OUTPUT();
    CmdObject *cmd = new CmdObject();
    // The grammar appends its attributes after this one.
    cmd->getAttributeList()->push_back(new KeyValue(TOKEN_OBJ_CONTROLLER, "251"));
    testing::internal::CaptureStdout();
    int rc = CmdToolManager::getInstance()->process("/ c 0 show J ", cmd);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    json::WriterFactory::setWriterType(json::LegacyWriter);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(fe::checkEnvelope(out, true), "") << out;
    EXPECT_NE(out.find("Controller 251 not found "), std::string::npos) << out;
    EXPECT_NE(out.find("Controller 0 not found"), std::string::npos) << out;
    size_t first = out.find("\"Controllers\"");
    EXPECT_EQ(out.find("\"Controllers\"", first + 1), std::string::npos) << out;
    delete cmd;
}

// Two command runs in one process: the second, which names controller 251,
// inherits nothing from the first, which addressed every controller.
TEST(CmdToolManagerProcess, SecondRunInheritsNoFlagOfTheFirst) {
    DISABLE_FILE_OUTPUT();
    const auto runCommand = [](const std::string &text, CmdObject *cmd) {
        testing::internal::CaptureStdout();
        CmdToolManager::getInstance()->process(text, cmd);
        fflush(stdout);
        json::WriterFactory::setWriterType(json::LegacyWriter);
        return testing::internal::GetCapturedStdout();
    };
    CmdObject *all = new CmdObject();
    runCommand("/ call show J ", all);
    EXPECT_TRUE(runOptions().token_C_All);
    delete all;
    runOptions().isOEMqarn = true; // as after a controller of OEM id 3
    CmdObject *named = new CmdObject();
    named->getAttributeList()->push_back(new KeyValue(TOKEN_OBJ_CONTROLLER, "251"));
    const std::string out = runCommand("/ c 0 show J ", named);
    EXPECT_NE(out.find("Controller 251 not found "), std::string::npos) << out;
    EXPECT_FALSE(runOptions().token_C_All);
    EXPECT_FALSE(runOptions().isOEMqarn);
    delete named;
}

// JSON output with an output file: the document goes to the file only.
TEST(CmdToolManagerProcess, JsonWithLogFileGoesToTheFile) {
    testsupport::TempRoot root;
    std::string file = root.path() + "/out.json";
    DISABLE_FILE_OUTPUT();
    CmdObject *cmd = new CmdObject();
    cmd->getAttributeList()->push_back(new KeyValue(TOKEN_LOG_FILE, file));
    testing::internal::CaptureStdout();
    CmdToolManager::getInstance()->process("/ call show J ", cmd);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    json::WriterFactory::setWriterType(json::LegacyWriter);
    json::Writer::is_log_file_option_selected = false;
    EXPECT_EQ(out, "<?xml version=\"1.0\"?><output xmlns:esxcli=\"kelvra\">\n<list type=\"string\">\n<string>\n"
                   "</string></list></output>");
    std::string text = testsupport::slurp(file);
    EXPECT_NE(text.find("\"Description\" : \"No Controller found\""), std::string::npos) << text;
    delete cmd;
}

} // namespace
