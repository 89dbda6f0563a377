// kelvra end to end with controllers found through the simulated RAID library.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "SimRaidScenarios.h"

namespace {

using testsupport::TempRoot;

// A test root with the simulated library where the tool loads it.
class DiscoveryE2E : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each test stages the library in its own
    // root before its first run and sees no journal lines of another test.
    void SetUp() override { fe::stageRaidLibrary(root, testsupport::kTwoBareControllers); }
    // The controller summary of the processor: its first row.
    static bool summaryShown(const std::string &out) {
        // The needle spells its quotes as &quot; because it is matched against the raw output,
        // before any unescaping.
        return out.find("&quot;Product Name&quot;") != std::string::npos;
    }
    // Counts overlapping matches too, since the search resumes one character after the last hit:
    // "aa" occurs twice in "aaa". No match gives 0.
    size_t count(const std::string &text, const std::string &needle) {
        size_t n = 0;
        for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
            ++n;
        return n;
    }
    TempRoot root;
};

TEST_F(DiscoveryE2E, AllControllersAnswerInOneJsonDocument) {
    fe::Run run = fe::kelvra(root, {"/call", "show", "J"});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "") << run.r.out;
    EXPECT_EQ(run.r.out.find("No Controller found"), std::string::npos) << run.r.out;
    // One JSON root holding one status per controller.
    EXPECT_EQ(count(run.r.out, "\"Controllers\":["), 1u) << run.r.out;
    // Both controllers (library ids 4096 and 4097) give their summary.
    EXPECT_EQ(count(run.r.out, "&quot;Status&quot; : &quot;Success&quot;"), 2u) << run.r.out;
    // Two successes alone would still allow a further failed status next to them.
    EXPECT_EQ(count(run.r.out, "&quot;Status&quot; : &quot;Failure&quot;"), 0u) << run.r.out;
    EXPECT_TRUE(summaryShown(run.r.out)) << run.r.out;
    EXPECT_EQ(run.r.exitCode, 0);
    EXPECT_EQ(run.r.err, "");
    std::string journal = testsupport::slurp(root.path() + "/parvelsim/journal.log");
    // 0x1000 is 4096 and 0x1001 is 4097. The tab in the needle ends the id, so a longer number
    // starting with the same digits cannot match.
    EXPECT_NE(journal.find("ctrl=0x1000\t"), std::string::npos) << journal;
    EXPECT_NE(journal.find("ctrl=0x1001\t"), std::string::npos) << journal;
}

// The records a summary reads in several places are asked once per
// controller and command.
TEST_F(DiscoveryE2E, EachControllerRecordIsAskedOncePerCommand) {
    fe::Run run = fe::kelvra(root, {"/call", "show", "J"});
    // Stops the test here, as request counts from a failed run would say nothing about repeated
    // reads.
    ASSERT_EQ(run.r.exitCode, 0) << run.r.out;
    const std::string journal = testsupport::slurp(root.path() + "/parvelsim/journal.log");
    for (const char *ctrl : {"ctrl=0x1000\t", "ctrl=0x1001\t"})
        for (const char *request : {"cmd=3\t%sopcode=0x010E8481\t", "type=1\tcmd=11\t%s", "type=1\tcmd=19\t%s"}) {
            char needle[96];
            // The request is itself the format, because the controller field sits in the middle of
            // one pattern and at the end of the others. The first becomes cmd=3, ctrl=0x1000,
            // opcode=0x010E8481, each followed by a tab: 36 characters, well within the buffer.
            std::snprintf(needle, sizeof needle, request, ctrl);
            // Exactly one, so a request that was never sent fails as well as a repeated one.
            EXPECT_EQ(count(journal, needle), 1u) << needle << "\n" << journal;
        }
}

TEST_F(DiscoveryE2E, MissingControllerIsNamed) {
    fe::Run run = fe::kelvra(root, {"/c5", "show"});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "") << run.r.out;
    EXPECT_NE(run.r.out.find("Controller 5 not found"), std::string::npos) << run.r.out;
    EXPECT_NE(run.r.out.find("Status = Failure"), std::string::npos) << run.r.out;
    EXPECT_NE(run.r.exitCode, 0);
}

TEST_F(DiscoveryE2E, MissingControllerJson) {
    fe::Run run = fe::kelvra(root, {"/c5", "show", "J"});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, true), "") << run.r.out;
    EXPECT_NE(run.r.out.find("Controller 5 not found"), std::string::npos) << run.r.out;
    EXPECT_NE(run.r.exitCode, 0);
}

TEST_F(DiscoveryE2E, NamedControllerReachesItsProcessor) {
    fe::Run run = fe::kelvra(root, {"/c1", "show", "J"});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "") << run.r.out;
    // One status, where /call gives two over the same controllers: the other controller must not
    // answer.
    EXPECT_EQ(count(run.r.out, "&quot;Status&quot; : &quot;Success&quot;"), 1u) << run.r.out;
    EXPECT_TRUE(summaryShown(run.r.out)) << run.r.out;
    EXPECT_EQ(run.r.out.find("not found"), std::string::npos) << run.r.out;
    EXPECT_EQ(run.r.exitCode, 0);
}

TEST_F(DiscoveryE2E, EveryOutputIsWellFormed) {
    // The exit code is not compared for these, as 7 in "/c0,7" lies beyond the two staged
    // controllers. All commands share one root, so each runs on the state the earlier ones left.
    const std::vector<std::vector<std::string>> commands = {
        {"/call", "show"},      {"/call", "show", "all", "J"}, {"/c0", "show", "J"}, {"/c0/v0", "show", "J"},
        {"/c0,1", "show", "J"}, {"/c0,7", "show", "J"},        {"show", "J"},        {"/c0", "set", "alarm=on", "J"}};
    for (const auto &args : commands) {
        fe::Run run = fe::kelvra(root, args);
        std::string label;
        for (const auto &a : args)
            label += a + " ";
        EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "") << label << "\n" << run.r.out;
        EXPECT_EQ(run.r.signal, 0) << label;
        EXPECT_EQ(run.r.err, "") << label;
    }
}

} // namespace
