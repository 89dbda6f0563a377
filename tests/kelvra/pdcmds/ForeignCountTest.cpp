// The foreign-configuration count the RAID manager keeps for the process:
// a failed scan is not kept, and the count is scanned again after an
// import or a clear.
#include "RaidConfig.h"
#include "RunProgram.h"
#include "SimRig.h"
#include "SimScenarios.h"

namespace {

class ForeignCount : public SimRig {
protected:
    int simctl(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", root.path() + "/parvelsim"});
        return testsupport::runProgram(testsupport::binDir() + "/simctl", args, {}).exitCode;
    }
};

TEST_F(ForeignCount, FailedScanIsNotKept) {
    scenario(zfitest::twoControllers("", R"(, "faults": [{"opcode": 67502336, "status": 3, "times": 1}])"));
    ASSERT_EQ(0, simctl({"foreign", "4096", "18", "19"}));
    open();
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    U8 status = 0;
    EXPECT_EQ(-1, rm->getFrnCfgCount(&status));
    EXPECT_EQ(3, status);
    status = 0xFF;
    EXPECT_EQ(1, rm->getFrnCfgCount(&status));
    EXPECT_EQ(0, status);
}

TEST_F(ForeignCount, ScannedAgainAfterImportAndClear) {
    scenario(zfitest::twoControllers());
    ASSERT_EQ(0, simctl({"foreign", "4096", "18", "19"}));
    open();
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    U8 status = 0;
    ASSERT_EQ(1, rm->getFrnCfgCount(&status));
    ASSERT_EQ(0, rm->importFrnCfg(0));
    // Kept until dropped.
    EXPECT_EQ(1, rm->getFrnCfgCount(&status));
    rm->forgetForeignCount();
    EXPECT_EQ(0, rm->getFrnCfgCount(&status));

    close();
    ASSERT_EQ(0, simctl({"foreign", "4096", "20"}));
    open();
    rm = manager(0);
    ASSERT_EQ(1, rm->getFrnCfgCount(&status));
    ASSERT_EQ(0, rm->clearFrnCfg(255));
    rm->forgetForeignCount();
    EXPECT_EQ(0, rm->getFrnCfgCount(&status));
}

} // namespace
