// Processor registration tables and dispatch by controller type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cxxabi.h>
#include <string>
#include <typeinfo>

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

std::string flushCaptured() {
    CtPrint::getInstance()->print("", true);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The class name of a built processor.
std::string typeName(CommandProcessor &cp) {
    int status = 0;
    char *name = abi::__cxa_demangle(typeid(cp).name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name != nullptr ? name : "<other>";
    std::free(name);
    return text;
}

std::string classFor(CpController &wrapper, U16 processorId) {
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
    EXPECT_TRUE(f->isRegistered(1));
    reg_cli_cp();
    initITCmdSubPro();
    // Only the IT set: RAID-only processors are absent.
    EXPECT_TRUE(f->isRegistered(43));
    EXPECT_FALSE(f->isRegistered(1));
    EXPECT_FALSE(f->isRegistered(19));
    EXPECT_EQ(f->getCount(19), 2); // ITStopDrCp, ITDrlocateCp
    initITCmdSubPro();
    EXPECT_EQ(f->getCount(19), 2);
    initCmdSubPro();
    initCmdSubPro();
    reg_cli_cp();
    EXPECT_FALSE(f->isRegistered(43));
    EXPECT_EQ(f->getCount(19), 3);
    EXPECT_EQ(f->getCount(13), 2); // ShowSystemCp in both sets
    EXPECT_TRUE(f->isRegistered(200));
    EXPECT_TRUE(f->isRegistered(53));
    EXPECT_TRUE(f->isRegistered(255));
    EXPECT_TRUE(f->isRegistered(1000));
    CpFactory *first = CpFactory::getInstance();
    EXPECT_EQ(first->getCount(TOKEN_SHOW), 2); // the root processor from both sets
    EXPECT_EQ(first->getCount(TOKEN_DB), 2);
    EXPECT_EQ(first->getCount(TOKEN_EXPORT), 2);
    EXPECT_EQ(first->getCount(TOKEN_APPVERSION), 1);
    EXPECT_EQ(first->getCount(TOKEN_Q_MARK), 1);
}

TEST(Registration, DispatchByControllerType) {
    reg_cli_cp();
    initITCmdSubPro();
    initCmdSubPro();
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
    ASSERT_NE(root, nullptr);
    EXPECT_NE(dynamic_cast<MWCliRootCp *>(root), nullptr);
    delete root;
    CmdObject unknownVerb;
    unknownVerb.setTokenId(TOKEN_NUMBER);
    EXPECT_EQ(CpFactory::getInstance()->create(&none, &unknownVerb), nullptr);
}

CommandProcessor *makeNone(unsigned short) { return nullptr; }

TEST(Registration, FullSlotAndOutOfRangeIds) {
    CpSubFactory *f = CpSubFactory::getInstance();
    CpSubCreateMethod m = makeFunctor(static_cast<CpSubCreateMethod *>(nullptr), &makeNone);
    for (int i = 0; i < 4; ++i)
        f->registerCreateMethod(201, m);
    EXPECT_EQ(f->getCount(201), 4);
    testing::internal::CaptureStdout();
    f->registerCreateMethod(201, m);
    EXPECT_EQ(flushCaptured(), "Count 4 exceeded for token id 201\n");
    EXPECT_EQ(f->getCount(201), 4);
    testing::internal::CaptureStdout();
    f->registerCreateMethod(255, m);
    EXPECT_EQ(flushCaptured(), "TokenID 255 exceeded MAX_FIRST_OPTION_TOKENS\n");
    testing::internal::CaptureStdout();
    CpFactory::getInstance()->registerCreateMethod(866, m);
    EXPECT_EQ(flushCaptured(), "TokenID 866 exceeded MAX_FIRST_OPTION_TOKENS\n");
    testing::internal::CaptureStdout();
    for (int i = 0; i < 51; ++i)
        CpFactory::getInstance()->registerCreateMethod(865, m);
    EXPECT_EQ(flushCaptured(), "Count 50 exceeded for token id 865\n");
}

TEST(Registration, WrapperOwnsItsCommandOnly) {
    // Deleting a wrapper that never ran deletes its command object.
    CpController *w = new ITCpController(nullptr, new CmdObject());
    EXPECT_TRUE(w->isDone());
    delete w;
}

} // namespace
