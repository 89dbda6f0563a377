// Help and version through the kelvra program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "E2EHelpers.h"
#include "HelpTestSupport.h"
#include "KlvTokens.h"

namespace {

using helptest::Entry;
using helptest::printed;
using helptest::table;
using testsupport::TempRoot;

// Compared byte for byte. What a run prints between kHead and kTail is the help text, still
// XML-escaped.
const std::string kHead = "<?xml version=\"1.0\"?><output xmlns:esxcli=\"kelvra\">\n<list type=\"string\">\n<string>\n";
const std::string kTail = "</string></list></output>";

std::string general() { return helptest::generalHelpPrinted(); }

std::string listing(const std::vector<unsigned int> &query, bool detailed) {
    return helptest::listing(query, detailed);
}

// One run of the program. An exit status keeps only eight bits, so a result of -1 is seen as 255.
struct Case {
    const char *name;
    std::vector<std::string> args;
    int exitCode;
    std::string text; // between the envelope's head and tail, decoded
};

// googletest finds this overload through the namespace of Case, so it must stay beside the struct.
void PrintTo(const Case &c, std::ostream *os) { testsupport::printCaseName(c, os); }

// The expected texts are built from the help table itself, so a changed entry text needs no change
// here. The indexes do: table() counts from 0 and entries from 1, so table()[886] is entry 887.
std::vector<Case> cases() {
    const std::string banner = helptest::helpBanner();
    const std::string notFound = banner + "\nCould not find help for the given combination of commands\n\n" + general();
    // A path such as /c0 adds the controller tag to the query and "show" adds the show tag. Plain
    // help asks for usage entries, verbose help for detailed ones. The two jbodwritecache rows end
    // in the same detailed entry, one by promotion of a single usage match and one by asking for
    // it.
    return {
        {"NoArguments", {}, 255, banner + general()},
        {"Help", {"help"}, 0, banner + listing({TOKEN_TAG_CMDSYTX}, false)},
        {"ControllerHelp", {"/c0", "?"}, 0, banner + listing({TOKEN_TAG_CTRL, TOKEN_TAG_CMDSYTX}, false)},
        {"ControllerShowHelp",
         {"/c0", "show", "help"},
         0,
         banner + listing({TOKEN_TAG_CTRL, TOKEN_TAG_SHOW, TOKEN_TAG_CMDSYTX}, false)},
        {"HelpWithJsonIsText", {"help", "J"}, 0, banner + listing({TOKEN_TAG_CMDSYTX}, false)},
        {"VerboseHelp", {"verbose", "help"}, 0, banner + listing({TOKEN_TAG_DETAILED}, true)},
        {"DashH", {"-h"}, 0, banner + listing({TOKEN_TAG_CMDSYTX}, false)},
        {"DashHelp", {"-HELP"}, 0, banner + listing({TOKEN_TAG_CMDSYTX}, false)},
        {"DashQuestionMark", {"-?"}, 0, banner + listing({TOKEN_TAG_CMDSYTX}, false)},
        {"Version", {"-v"}, 0, banner},
        {"VersionWord", {"v"}, 0, banner},
        {"VersionLongWord", {"version"}, 0, banner},
        {"SingleMatchPromotion",
         {"/c0", "show", "jbodwritecache", "help"},
         0,
         banner + printed(table()[886].text) + "\n\n"},
        {"VerboseSingleCommand",
         {"/c0", "show", "jbodwritecache", "verbose", "help"},
         0,
         banner + printed(table()[886].text) + "\n\n"},
        {"NothingMatches", {"/c0/bbu", "show", "jbodwritecache", "help"}, 255, notFound},
        // entries 6 and 7 name a processor this build does not register
        {"HiddenProcessorOnly", {"get", "rttdump", "help"}, 255, notFound},
        {"HiddenProcessorOnlyOtc", {"get", "otc", "help"}, 255, notFound},
    };
}

class HelpProgram : public testing::TestWithParam<Case> {};

TEST_P(HelpProgram, Prints) {
    const Case &c = GetParam();
    TempRoot root;
    fe::stageRaidLibrary(root);
    fe::Run run = fe::kelvra(root, c.args);
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "");
    EXPECT_EQ(run.r.exitCode, c.exitCode);
    EXPECT_EQ(run.r.err, "");
    // rfind with position 0 can match only at the start, so this is a prefix test. It and the next
    // two are assertions because the substr below relies on them.
    ASSERT_EQ(run.r.out.rfind(kHead, 0), 0u) << run.r.out;
    // The sizes are unsigned: with a shorter output the subtractions below would wrap around, or
    // head and tail would overlap.
    ASSERT_GE(run.r.out.size(), kHead.size() + kTail.size());
    ASSERT_EQ(run.r.out.compare(run.r.out.size() - kTail.size(), kTail.size(), kTail), 0) << run.r.out;
    // Help texts hold characters such as "<" in "<filepath>", which the envelope escapes, so the
    // text is decoded before it is compared.
    std::string inner = run.r.out.substr(kHead.size(), run.r.out.size() - kHead.size() - kTail.size());
    EXPECT_EQ(helptest::xmlDecode(inner), c.text);
}

INSTANTIATE_TEST_SUITE_P(HelpE2E, HelpProgram, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST(HelpE2E, HelpIntoTheLogFile) {
    TempRoot root;
    fe::stageRaidLibrary(root);
    fe::Run run = fe::kelvra(root, {"help", "logfile=help.txt"});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "");
    // The file name was given without a folder, so the file is looked for in the working directory
    // of the run.
    std::string file = testsupport::slurp(run.cwd + "/help.txt");
    EXPECT_NE(file.find(printed(table()[0].text)), std::string::npos) << file;
    // These words come from entry 1, the same entry that was just found in the file. They hold no
    // character that XML escapes, so the raw output can be searched without decoding.
    EXPECT_EQ(run.r.out.find("-help| ?"), std::string::npos) << run.r.out;
}

} // namespace
