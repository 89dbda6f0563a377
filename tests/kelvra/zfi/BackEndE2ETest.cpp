// kelvra end to end over the simulated RAID library with the firmware back
// end linked in: every discovered RAID controller gets a RAID manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "SimScenarios.h"

namespace {

using testsupport::TempRoot;

size_t count(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        ++n;
    return n;
}

class BackEndE2E : public testing::Test {
protected:
    void SetUp() override { fe::stageRaidLibrary(root, zfitest::twoControllers()); }
    std::string journal() { return testsupport::slurp(root.path() + "/parvelsim/journal.log"); }
    TempRoot root;
};

TEST_F(BackEndE2E, ControllerReachesItsProcessorWithARaidManager) {
    fe::Run run = fe::kelvra(root, {"/c0", "show"});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "") << run.r.out;
    EXPECT_EQ(run.r.out.find("Failed to get RM instance"), std::string::npos) << run.r.out;
    EXPECT_EQ(run.r.out.find("Incomplete configuration data received"), std::string::npos) << run.r.out;
    // The show processor answers with the controller summary: the pre-checks passed.
    EXPECT_NE(run.r.out.find("Generating detailed summary of the adapter"), std::string::npos) << run.r.out;
    EXPECT_NE(run.r.out.find("Product Name = SimRAID 4100"), std::string::npos) << run.r.out;
    EXPECT_EQ(run.r.err, "");
    // The manager read the configuration through the back end.
    std::string j = journal();
    EXPECT_NE(j.find("ctrl=0x1000\topcode=0x04010000"), std::string::npos) << j;
    EXPECT_NE(j.find("ctrl=0x1000\topcode=0x02010000"), std::string::npos) << j;
}

TEST_F(BackEndE2E, AllControllersInOneJsonDocument) {
    fe::Run run = fe::kelvra(root, {"/call", "show", "J"});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, true), "") << run.r.out;
    // Both summaries are complete (library ids 4096 and 4097).
    EXPECT_EQ(count(run.r.out, "&quot;Status&quot; : &quot;Success&quot;"), 2u) << run.r.out;
    EXPECT_EQ(count(run.r.out, "&quot;Status&quot; : &quot;Failure&quot;"), 0u) << run.r.out;
    EXPECT_EQ(run.r.exitCode, 0);
    EXPECT_EQ(run.r.out.find("RM instance"), std::string::npos) << run.r.out;
    EXPECT_EQ(run.r.out.find("Incomplete configuration"), std::string::npos) << run.r.out;
    EXPECT_EQ(run.r.err, "");
    std::string j = journal();
    EXPECT_NE(j.find("ctrl=0x1000\topcode=0x04010000"), std::string::npos) << j;
    EXPECT_NE(j.find("ctrl=0x1001\topcode=0x04010000"), std::string::npos) << j;
}

TEST_F(BackEndE2E, EveryJsonOutputParses) {
    const std::vector<std::vector<std::string>> commands = {{"/call", "show", "J"},
                                                            {"/call", "show", "all", "J"},
                                                            {"/c0", "show", "J"},
                                                            {"/c1", "show", "J"},
                                                            {"/c0/v0", "show", "J"},
                                                            {"/c0/vall", "show", "J"},
                                                            {"/c0/eall/sall", "show", "J"},
                                                            {"/c0,1", "show", "J"},
                                                            {"/c0", "set", "alarm=on", "J"},
                                                            {"show", "J"}};
    for (const auto &args : commands) {
        fe::Run run = fe::kelvra(root, args);
        std::string label;
        for (const auto &a : args)
            label += a + " ";
        EXPECT_EQ(fe::checkEnvelope(run.r.out, true), "") << label << "\n" << run.r.out;
        EXPECT_EQ(run.r.signal, 0) << label;
        EXPECT_EQ(run.r.err, "") << label;
    }
}

// Without the RAID library the loader's line must not break a JSON document.
TEST(BackEndLoaderLine, GoesToStandardErrorWithJsonAndStaysInText) {
    TempRoot root;
    fe::Run json = fe::kelvra(root, {"/call", "show", "J"});
    EXPECT_EQ(fe::checkEnvelope(json.r.out, true), "") << json.r.out;
    EXPECT_EQ(json.r.out.find("libparvel.so"), std::string::npos) << json.r.out;
    EXPECT_NE(json.r.err.find("/opt/kelvra/lib64/libparvel.so: cannot open shared object file"), std::string::npos)
        << json.r.err;

    fe::Run text = fe::kelvra(root, {"/call", "show"});
    EXPECT_EQ(fe::checkEnvelope(text.r.out, false), "") << text.r.out;
    EXPECT_NE(text.r.out.find("/opt/kelvra/lib64/libparvel.so: cannot open shared object file"), std::string::npos)
        << text.r.out;
    EXPECT_EQ(text.r.err, "");
}

// The built program carries the back end itself, not only a weak reference.
TEST(BackEndLinked, ProgramDefinesTheBackEndFactory) {
    testsupport::RunResult r =
        testsupport::runProgram("/usr/bin/nm", {"-C", "--defined-only", testsupport::binDir() + "/kelvra"}, {});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(" RmDataZfi::create(Controller*)"), std::string::npos);
    EXPECT_NE(r.out.find(" AdapterDataZfi::getCtlrInfo()"), std::string::npos);
}

} // namespace
