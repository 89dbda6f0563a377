// Processor registration tables and dispatch by controller type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <string>
#include <typeinfo>
#include <vector>

#include "CmdObject.h"
#include "CommandProcessor.h"
#include "CpController.h"
#include "CpFactory.h"
#include "CtPrint.h"
#include "KlvTokens.h"
#include "HelpCp.h"
#include "ShwSysCp.h"
#include "SwCtAlCp.h"
#include "MWCliRootCp.h"

namespace {

// Checks which processor class each id or first token leads to, by building processors through the
// two factories and comparing their class names with hand-written tables. Ids go through
// CpSubFactory, which also weighs the controller type of the wrapper; first tokens go through
// CpFactory. Both factories are shared by the whole process and keep their registrations between
// tests, so the tests repeat the registration calls and rely on repeats adding nothing. The IT set
// has to be registered before the RAID set, because the first matching entry wins. The last tests
// cover full slots, ids out of range and the wrapper's ownership of its command.
std::string flushCaptured() {
    // Both flushes must come before the capture ends, or text still buffered would be missing from
    // the result. The caller has to have started a capture, and each capture can be fetched only
    // once.
    CtPrint::getInstance()->print("", true);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The class name of a built processor.
std::string typeName(CommandProcessor &cp) {
    int status = 0;
    // typeid on a reference to a polymorphic object gives the class that was really built, not
    // CommandProcessor. The demangled name is allocated with malloc, so it must go back through
    // free, which also accepts null.
    char *name = abi::__cxa_demangle(typeid(cp).name(), nullptr, nullptr, &status);
    // A name that can't be demangled becomes "<other>", which no expectation uses, so the
    // comparison fails visibly instead of crashing on a null pointer.
    std::string text = status == 0 && name != nullptr ? name : "<other>";
    std::free(name);
    return text;
}

std::string classFor(CpController &wrapper, U16 processorId) {
    // The wrapper takes no part in owning this command, so it is deleted here as soon as create
    // has used it to choose the class. After that the processor is only asked for its type and
    // destroyed.
    CmdObject *cmd = new CmdObject();
    cmd->setCmdProcessorID(processorId);
    CommandProcessor *cp = CpSubFactory::getInstance()->create(&wrapper, cmd);
    delete cmd;
    if (cp == nullptr)
        return "<none>";
    std::string name = typeName(*cp);
    delete cp;
    return name;
}

TEST(Registration, SetsRegisterOnceAndAnswerIsRegistered) {
    CpSubFactory *f = CpSubFactory::getInstance();
    // Here isRegistered answers true for an id whose slot is empty: 1 gives true before any set is
    // loaded and false once HelpCp is in. This expectation therefore needs the test to run before
    // any other test in the same process registers the sets.
    EXPECT_TRUE(f->isRegistered(1));
    reg_cli_cp();
    initITCmdSubPro();
    // Only the IT set: RAID-only processors are absent.
    EXPECT_TRUE(f->isRegistered(43));
    EXPECT_FALSE(f->isRegistered(1));
    EXPECT_FALSE(f->isRegistered(19));
    EXPECT_EQ(f->getCount(19), 2); // ITStopDrCp, ITDrlocateCp
    initITCmdSubPro();
    // A second call must leave the count at 2; if the set were added again it would become 4.
    EXPECT_EQ(f->getCount(19), 2);
    initCmdSubPro();
    initCmdSubPro();
    reg_cli_cp();
    EXPECT_FALSE(f->isRegistered(43));
    // The RAID set adds one creator, StopDrvOps, to the two of the IT set: 2 + 1 = 3, although
    // initCmdSubPro ran twice.
    EXPECT_EQ(f->getCount(19), 3);
    EXPECT_EQ(f->getCount(13), 2); // ShowSystemCp in both sets
    // Neither set uses 200 or 53, and 255 and 1000 lie beyond the ids the sub factory takes; all
    // four get the same answer as an empty slot.
    EXPECT_TRUE(f->isRegistered(200));
    EXPECT_TRUE(f->isRegistered(53));
    EXPECT_TRUE(f->isRegistered(255));
    EXPECT_TRUE(f->isRegistered(1000));
    CpFactory *first = CpFactory::getInstance();
    EXPECT_EQ(first->getCount(TOKEN_SHOW), 2); // the root processor from both sets
    EXPECT_EQ(first->getCount(TOKEN_DB), 2);
    EXPECT_EQ(first->getCount(TOKEN_EXPORT), 2);
    // These two tokens have a single creator, unlike the verbs above, and the repeated calls do
    // not add another.
    EXPECT_EQ(first->getCount(TOKEN_APPVERSION), 1);
    EXPECT_EQ(first->getCount(TOKEN_Q_MARK), 1);
}

TEST(Registration, DispatchByControllerType) {
    reg_cli_cp();
    initITCmdSubPro();
    initCmdSubPro();
    // None of the wrappers has a controller or a command behind it: choosing a class needs only
    // the type number, 0, 7 or 15.
    CpController none(nullptr, nullptr);
    VarIreHwrCpController raid(nullptr, nullptr);
    ITCpController it(nullptr, nullptr);
    EXPECT_EQ(raid.getCpControllerType(), 7);
    EXPECT_EQ(it.getCpControllerType(), 15);
    EXPECT_EQ(none.getCpControllerType(), 0);
    struct Case {
        CpController *wrapper;
        U16 id;
        const char *cls;
    } cases[] = {
        {&it, 19, "ITStopDrCp"},  {&raid, 19, "StopDrvOps"}, {&it, 18, "ITDrlocateCp"},    {&raid, 18, "StartDrvOps"},
        {&none, 1, "HelpCp"},     {&it, 1, "HelpCp"},        {&none, 13, "ShowSystemCp"},  {&raid, 13, "<none>"},
        {&none, 53, "<none>"},    {&it, 43, "<none>"},       {&raid, 43, "ExpandVdCp"},    {&none, 9, "SusCtrP"},
        {&it, 110, "ITCtLaneCp"}, {&raid, 110, "CtLaneCp"},  {&it, 113, "SpdmSecurityCp"}, {&raid, 93, "SetShowOobCp"},
        {&it, 152, "ITtestCp"},   {&none, 200, "<none>"},    {&raid, 46, "SwCtAlCp"},      {&it, 46, "ITSwCtAlCp"},
        {&none, 46, "<none>"},    {&it, 93, "SetShowOobCp"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(classFor(*c.wrapper, c.id), c.cls) << "id " << c.id << " type " << c.wrapper->getCpControllerType();

    // The first-token table gives the root processor for every verb.
    CmdObject db;
    db.setTokenId(TOKEN_DB);
    CommandProcessor *root = CpFactory::getInstance()->create(&none, &db);
    // An assertion that stops the test, since the lines below use the pointer. The caller owns
    // what create returns and deletes it.
    ASSERT_NE(root, nullptr);
    EXPECT_NE(dynamic_cast<MWCliRootCp *>(root), nullptr);
    delete root;
    CmdObject unknownVerb;
    unknownVerb.setTokenId(TOKEN_NUMBER);
    // A token without a creator gives null, so there is nothing to delete.
    EXPECT_EQ(CpFactory::getInstance()->create(&none, &unknownVerb), nullptr);
}

// A wrapper that reports any controller type, for the types no wrapper class
// has (IR controllers reach processors as 15; their classes also take 16).
class TypedCpController : public CpController {
public:
    // The base gets no controller and no command; only the reported type matters to the dispatch.
    explicit TypedCpController(U16 type) : CpController(nullptr, nullptr), type_(type) {}
    // The factories see the wrapper through a CpController pointer, so the number must come from
    // this virtual method.
    U16 getCpControllerType() override { return type_; }

private:
    U16 type_;
};

// One class of a registration set, as the tests expect it. The class name must match the demangled
// name exactly.
struct SetEntry {
    const char *cls;
    // A class may sit under several ids: ITStVpdCp is listed for 85 and 88 and counts once in each
    // slot.
    std::vector<U16> ids;
    std::vector<U16> types; // empty: any type
};

// The two registration sets, each in its registration order, with the ids
// every class is registered under and the controller types it accepts.
const std::vector<SetEntry> &itSet() {
    static const std::vector<U16> it = {15, 16};
    // Row order is part of the expectation. ITStopDrCp and ITDrlocateCp both take id 19 for types
    // 15 and 16, and ITStopDrCp is expected because it stands first; swapping the rows would
    // change the expected class. The table is static, so the pointers expectedClass takes to it
    // stay valid.
    static const std::vector<SetEntry> set = {
        {"ShowSystemCp", {13}, {0}},
        {"ITCtFlshCp", {104}, it},
        {"ITSwCtPrCp", {11}, it},
        {"ITSwCtAlCp", {46}, it},
        {"ITStopDrCp", {19}, it},
        {"ITShwEncCp", {24}, it},
        {"ITShwDrvCp", {14}, it},
        {"ITDrlocateCp", {18, 19}, it},
        {"ITStBootDevCp", {32}, it},
        {"ITDrEnFwCp", {44}, it},
        {"HelpCp", {1}, {}},
        {"ITCtPhyCp", {109}, it},
        {"ITGetImageCp", {73}, it},
        {"ITStCtPrCp", {26}, it},
        {"ITRestartCp", {49}, it},
        {"ITStVpdCp", {85, 88}, it},
        {"ITtestCp", {152, 80}, it},
        {"ITCtLaneCp", {110}, {15}},
        {"ITEraseCp", {75}, {15}},
        {"ITShowVdInfoCp", {25}, it},
        {"ITCpDelVD", {4}, it},
        {"ITAddHSPCp", {15}, it},
        {"ITDeleteHSPCp", {16}, it},
        {"ITForeignCp", {31}, it},
        {"ITStartVdOpCp", {36}, it},
        {"ITStopVdOpCp", {37}, it},
        {"ITSetVdCp", {34}, it},
        {"ITAddVdCp", {2}, it},
        {"ITStEncCp", {103}, it},
        {"SetShowOobCp", {93}, {7, 15, 16}},
        {"SpdmSecurityCp", {113}, {7, 15}},
        {"ITSwEvtCp", {7}, {15}},
        {"ITDiagBuf", {114}, it},
    };
    return set;
}

const std::vector<SetEntry> &raidSet() {
    static const std::vector<U16> r = {7};
    // HelpCp, SusCtrP and ShwMcCp have an empty type list and so are also reached with IT types
    // and with no controller. SetShowOobCp and SpdmSecurityCp repeat rows of the IT set, which
    // makes the expected count 2 for ids 93 and 113. A class added to the registration needs a row
    // here, or both the class and the count check fail.
    static const std::vector<SetEntry> set = {
        {"CtFlshCp", {104}, r},
        {"DrvOrEncFWDwnldCp", {44}, r},
        {"SwCtPrCp", {11}, r},
        {"StCtPrCp", {26}, r},
        {"ScrtyCp", {42}, r},
        {"SwCtAlCp", {46}, r},
        {"SwAliLogCp", {90}, r},
        {"SwBbuCp", {28}, r},
        {"ShowSystemCp", {13}, {0}},
        {"ShowVdInfoCp", {25}, r},
        {"ShowDriveCp", {14}, r},
        {"StartDrvOps", {18}, r},
        {"StopDrvOps", {19}, r},
        {"ShowDrvOpStatus", {17}, r},
        {"CpDelVD", {4}, r},
        {"AddVDCp", {2}, r},
        {"ForeignCp", {31}, r},
        {"HelpCp", {1}, {}},
        {"StartVdOpCp", {36}, r},
        {"CtPhyCp", {109}, r},
        {"PreservedCacheCp", {45}, r},
        {"ShowEncInfoCp", {24}, r},
        {"SetFacDefaultsCp", {59}, r},
        {"SetGetConfigCp", {91}, r},
        {"SwEvtCp", {7}, r},
        {"SetDrvStateCp", {32}, r},
        {"StopVdOpCp", {37}, r},
        {"NvmeErrorHandlerCp", {102}, r},
        {"ResCtrP", {6}, r},
        {"StopCtrP", {8}, r},
        {"StrtCtrP", {10}, r},
        {"SusCtrP", {9}, {}},
        {"StBbuCp", {29}, r},
        {"AddHSPCp", {15}, r},
        {"DeleteHSPCp", {16}, r},
        {"PauseDrvOps", {20}, r},
        {"ResumeDrvOps", {23}, r},
        {"CpShowFreeSpc", {5}, r},
        {"CpShowDgrp", {3}, r},
        {"InsertDrvCp", {33}, r},
        {"SetVdPropCp", {34}, r},
        {"SuspendVdOpCp", {38}, r},
        {"ResumeVdOpCp", {39}, r},
        {"ExpandVdCp", {43}, r},
        {"CtLaneCp", {110}, r},
        {"ShwMcCp", {97}, {}},
        {"FlushCacheCp", {47}, r},
        {"FlashEraseCp", {48}, r},
        {"DownGradeCp", {52}, r},
        {"RestartCp", {49}, r},
        {"SetDgCp", {35}, r},
        {"CtModeMuxCp", {22}, r},
        {"ShutDownCp", {54}, r},
        {"BbmtCp", {68}, r},
        {"TrmLgCP", {40}, r},
        {"MirrorCp", {71}, r},
        {"CtProfileCp", {89}, r},
        {"ShowEpdInfoCp", {77}, r},
        {"SetPersonalityCp", {76}, r},
        {"ResetDrvPhyErrorCcounters", {50}, r},
        {"CtGGFlashCp", {72}, r},
        {"DeqLgCp", {41}, r},
        {"SnapdumpCp", {111}, r},
        {"GetVPDCp", {83}, r},
        {"DpmStatCp", {101}, r},
        {"SetShowOobCp", {93}, {7, 15, 16}},
        {"SpdmSecurityCp", {113}, {7, 15}},
        {"ldErrorcounters", {115}, r},
    };
    return set;
}

// The class the two sets give for an id and a controller type: the first
// entry, in registration order, registered under the id that takes the type.
std::string expectedClass(U16 id, U16 type) {
    // The IT set is searched first because the tests register it first.
    for (const std::vector<SetEntry> *set : {&itSet(), &raidSet()})
        for (const SetEntry &e : *set) {
            bool hasId = std::find(e.ids.begin(), e.ids.end(), id) != e.ids.end();
            bool takes = e.types.empty() || std::find(e.types.begin(), e.types.end(), type) != e.types.end();
            if (hasId && takes)
                return e.cls;
        }
    return "<none>";
}

// Every processor id, for every controller type a processor can be given,
// reaches the class its registrations name, and the slot counts follow them.
TEST(Registration, EveryProcessorIdReachesItsClass) {
    // Registering again lets this test run alone as well as after the others.
    reg_cli_cp();
    initITCmdSubPro();
    initCmdSubPro();
    // Type 16 is why TypedCpController is used here; the other three could come from real
    // wrappers.
    for (U16 type : {0, 7, 15, 16}) {
        TypedCpController wrapper(type);
        for (U16 id = 0; id < 255; ++id)
            EXPECT_EQ(classFor(wrapper, id), expectedClass(id, type)) << "id " << id << " type " << type;
    }
    // Ids from 200 on are left to the test of full slots.
    for (U16 id = 0; id < 200; ++id) {
        // The count catches what the class check can't: an extra creator behind the first match
        // would not change the class built. For id 19 the sum is 2 from the IT set and 1 from the
        // RAID set.
        size_t registered = 0;
        for (const std::vector<SetEntry> *set : {&itSet(), &raidSet()})
            for (const SetEntry &e : *set)
                registered += static_cast<size_t>(std::count(e.ids.begin(), e.ids.end(), id));
        EXPECT_EQ(CpSubFactory::getInstance()->getCount(id), registered) << "id " << id;
    }

    // The first token: the root processor for the verbs of the object syntax
    // (registered by both sets), the version processor for its four words.
    const std::vector<U16> verbs = {131, 132, 147, 148, 133, 151, 145, 146, 150, 149, 163, 136, 152, 158, 135,
                                    153, 137, 140, 142, 170, 160, 162, 157, 154, 169, 161, 173, 189, 803, 826};
    const std::vector<U16> versionWords = {1, 134, 155, 164};
    CpController none(nullptr, nullptr);
    // Token 865 is the last one CpFactory accepts. It is left out because the test of full slots
    // fills it.
    for (U16 code = 0; code < 865; ++code) {
        CmdObject cmd;
        cmd.setTokenId(code);
        CommandProcessor *cp = CpFactory::getInstance()->create(&none, &cmd);
        std::string got = cp != nullptr ? typeName(*cp) : "<none>";
        delete cp;
        bool verb = std::find(verbs.begin(), verbs.end(), code) != verbs.end();
        bool version = std::find(versionWords.begin(), versionWords.end(), code) != versionWords.end();
        EXPECT_EQ(got, verb ? "MWCliRootCp" : version ? "AppVersionCp" : "<none>") << "token " << code;
        // A verb counts 2 because each set registers the root processor for it; a version word
        // counts 1, and all other tokens 0.
        EXPECT_EQ(CpFactory::getInstance()->getCount(code), verb ? 2 : version ? 1 : 0) << "token " << code;
    }
}

// Every processor the RAID family registers says what its answers rest on:
// the objects its rows and writes name, or every read of the answer, with
// the reason beside it in its class.
TEST(Registration, EveryRaidProcessorSaysWhatItsAnswersRestOn) {
    reg_cli_cp();
    initITCmdSubPro();
    initCmdSubPro();
    // Names are collected instead of failing one by one, so a single failure lists every processor
    // concerned.
    std::string unsaid;
    // Without this flag the test would pass with no RAID entry in the list, since the loop would
    // check nothing.
    bool anyRaid = false;
    for (const RegisteredProcessor &p : registeredProcessors()) {
        if (p.set != "RAID")
            continue;
        anyRaid = true;
        if (!p.says) {
            unsaid += " " + p.name;
        } else if (p.rests.everyRead != nullptr) {
            // A null everyRead is accepted, as such a processor names its objects; a reason that
            // is given must not be empty.
            EXPECT_NE(std::string(p.rests.everyRead), "") << p.name;
        }
    }
    EXPECT_TRUE(anyRaid);
    EXPECT_EQ(unsaid, "") << "RAID processors that name no objects and state no reason";
}

// Fills slots in the test below without building anything.
CommandProcessor *makeNone(unsigned short) { return nullptr; }

TEST(Registration, FullSlotAndOutOfRangeIds) {
    CpSubFactory *f = CpSubFactory::getInstance();
    // The null pointer is passed only for its type, which tells makeFunctor what kind of functor
    // to make.
    CpSubCreateMethod m = makeFunctor(static_cast<CpSubCreateMethod *>(nullptr), &makeNone);
    // Nothing removes these creators afterwards, so the slot must be one that no set uses. Four
    // fit; the fifth is refused with a message and the count stays at 4.
    for (int i = 0; i < 4; ++i)
        f->registerCreateMethod(201, m);
    EXPECT_EQ(f->getCount(201), 4);
    testing::internal::CaptureStdout();
    f->registerCreateMethod(201, m);
    EXPECT_EQ(flushCaptured(), "Count 4 exceeded for token id 201\n");
    EXPECT_EQ(f->getCount(201), 4);
    testing::internal::CaptureStdout();
    // The first id beyond the sub factory's range, which is 0 to 254.
    f->registerCreateMethod(255, m);
    EXPECT_EQ(flushCaptured(), "TokenID 255 exceeded MAX_FIRST_OPTION_TOKENS\n");
    testing::internal::CaptureStdout();
    // The first-token table is larger: 865 is accepted below and 866 is refused, with the same
    // wording as in the sub factory.
    CpFactory::getInstance()->registerCreateMethod(866, m);
    EXPECT_EQ(flushCaptured(), "TokenID 866 exceeded MAX_FIRST_OPTION_TOKENS\n");
    testing::internal::CaptureStdout();
    // Slots hold 50 here instead of 4, so of 51 attempts exactly one prints the message.
    for (int i = 0; i < 51; ++i)
        CpFactory::getInstance()->registerCreateMethod(865, m);
    EXPECT_EQ(flushCaptured(), "Count 50 exceeded for token id 865\n");
}

TEST(Registration, WrapperOwnsItsCommandOnly) {
    // Deleting a wrapper that never ran deletes its command object.
    CpController *w = new ITCpController(nullptr, new CmdObject());
    // A wrapper that was not started already reports done. The command now belongs to the wrapper,
    // so the test must not delete it as well.
    EXPECT_TRUE(w->isDone());
    delete w;
}

} // namespace
