// Help lookup in the process: queries as the grammar leaves them in the
// command's attributes, printed through the plain-text writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CaseName.h"
#include "CmdObject.h"
#include "CtPrint.h"
#include "GlobalOutput.h"
#include "HelpTestSupport.h"
#include "KlvTokens.h"
#include "json/writer.h"

namespace {

using helptest::Entry;
using helptest::printed;
using helptest::table;

// The return value of HelpCp::process and all it printed, with the XML escapes decoded.
struct Outcome {
    int result;
    std::string out;
};

// Runs the help processor on a command carrying the tags and the given other
// attribute keys (value: their own code, as the grammar stores them).
Outcome runHelp(const std::vector<unsigned int> &tags, const std::vector<unsigned int> &flags = {}) {
    // Entries whose processor is not registered are hidden, so the registration has to come before
    // the lookup.
    helptest::registerAll();
    CmdObject cmd;
    cmd.setMWCLI(1);
    cmd.setTokenId(TOKEN_HELP_MWCLI);
    cmd.setCmdProcessorID(TOKEN_CPID_HELP);
    for (unsigned int f : flags)
        cmd.getAttributeList()->push_back(new KeyValue(static_cast<U16>(f), std::to_string(f)));
    // All tags share the one key TOKEN_HELP_TAG and differ only in the value, the tag's code as
    // decimal text. The flags above are keys of their own instead.
    for (unsigned int t : tags)
        cmd.getAttributeList()->push_back(new KeyValue(TOKEN_HELP_TAG, std::to_string(t)));
    DISABLE_FILE_OUTPUT();
    // These statics outlive a test. Paging and the log file option are switched off so that an
    // earlier test cannot change the output, and errorHandled is cleared so that the check below
    // proves this run has set it.
    json::Writer::lines_per_page = 0;
    json::Writer::is_log_file_option_selected = false;
    MWCliRootCp::errorHandled = false;
    testing::internal::CaptureStdout();
    HelpCp cp;
    int rc = cp.process(nullptr, &cmd);
    // The writer's buffer goes to stdout first, then stdout's own buffer to the captured file. In
    // another order, or without either step, text could be missing here and turn up in the next
    // capture.
    json::Writer::flush_string_buff();
    std::fflush(stdout);
    Outcome o{rc, helptest::xmlDecode(testing::internal::GetCapturedStdout())};
    // Expected after every run, also after one that returns 0.
    EXPECT_TRUE(MWCliRootCp::errorHandled);
    // Whatever writer was selected before, the processor leaves the plain-text one selected.
    // JsonSelectedStillPrintsText relies on this check.
    EXPECT_EQ(json::WriterFactory::getWriterType(), json::LegacyWriter);
    return o;
}

std::string listing(const std::vector<unsigned int> &query, bool detailed) {
    return helptest::helpBanner() + helptest::listing(query, detailed);
}

std::string generalHelp() { return helptest::generalHelpPrinted(); }

// The failed lookup still prints the whole general help after its message.
std::string notFound() {
    return helptest::helpBanner() + "\nCould not find help for the given combination of commands\n\n" + generalHelp();
}

// The program name is a mark in the text, so every edition prints its own.
TEST(HelpLookup, GeneralHelpNamesTheProgramByMark) {
    std::string text = HELP_GENERAL_TEXT;
    size_t marks = 0;
    // The step of 2 passes over the mark just found, so each "%s" counts once.
    for (size_t p = text.find("%s"); p != std::string::npos; p = text.find("%s", p + 2))
        ++marks;
    EXPECT_EQ(marks, 6u);
    // The name may not be written out in the text, so wherever it is printed it has come from a
    // mark.
    EXPECT_EQ(text.find("kelvra"), std::string::npos);
    EXPECT_EQ(printed(text), helptest::generalHelpPrinted());
}

// One query: tags are the values stored under TOKEN_HELP_TAG, in this order, and flags are the
// other attribute keys. expected is the whole output, banner included.
struct Case {
    const char *name;
    std::vector<unsigned int> tags;
    std::vector<unsigned int> flags;
    int result;
    std::string expected;
};

void PrintTo(const Case &c, std::ostream *os) { testsupport::printCaseName(c, os); }

std::vector<Case> cases() {
    // Without a usage or detailed tag this query matches both kinds of entry, 361 and 887. The
    // three lists below add to it: one usage tag leaves a single match, which is promoted, a
    // second one makes the promoted query fail, and the detailed tag asks for 887 directly.
    const std::vector<unsigned int> jbodShow = {TOKEN_TAG_CTRL, TOKEN_JBODWRITECACHE, TOKEN_TAG_SHOW};
    std::vector<unsigned int> jbodUsage = jbodShow;
    jbodUsage.push_back(TOKEN_TAG_CMDSYTX);
    std::vector<unsigned int> jbodTwice = jbodUsage;
    jbodTwice.push_back(TOKEN_TAG_CMDSYTX);
    std::vector<unsigned int> jbodDetailed = jbodShow;
    jbodDetailed.push_back(TOKEN_TAG_DETAILED);
    // The result is -1 wherever the general help is printed, whether it was asked for or follows a
    // failed lookup, and 0 for listings and the version banner.
    return {
        {"EmptyQueryListsEveryShownEntry", {}, {}, 0, listing({}, false)},
        {"UsageListing", {TOKEN_TAG_CMDSYTX}, {}, 0, listing({TOKEN_TAG_CMDSYTX}, false)},
        {"AsteriskIsIgnored",
         {TOKEN_ASTERIX, TOKEN_TAG_CMDSYTX, TOKEN_ASTERIX},
         {},
         0,
         listing({TOKEN_TAG_CMDSYTX}, false)},
        {"DetailedListingEndsEachEntryWithBlankLines",
         {TOKEN_TAG_DETAILED},
         {},
         0,
         listing({TOKEN_TAG_DETAILED}, true)},
        // One shown usage entry (361; 360 is the generic wording) turns the
        // query into a detailed one: entry 887, not 886.
        {"SingleMatchPrintsTheDetailedEntry",
         jbodUsage,
         {},
         0,
         helptest::helpBanner() + printed(table()[886].text) + "\n\n"},
        {"SingleMatchAnyTagOrder",
         {TOKEN_TAG_CMDSYTX, TOKEN_TAG_SHOW, TOKEN_JBODWRITECACHE, TOKEN_ASTERIX, TOKEN_TAG_CTRL},
         {},
         0,
         helptest::helpBanner() + printed(table()[886].text) + "\n\n"},
        // Only the first usage tag is promoted; the second still asks for a
        // usage entry, which no detailed entry is.
        {"OnlyTheFirstUsageTagIsPromoted", jbodTwice, {}, -1, notFound()},
        {"TwoMatchesStayAsTheyAre",
         jbodShow,
         {},
         0,
         helptest::helpBanner() + printed(table()[360].text) + printed(table()[886].text)},
        {"DetailedAskedDirectly", jbodDetailed, {}, 0, helptest::helpBanner() + printed(table()[886].text) + "\n\n"},
        // Entry 6 matches but its processor is not registered.
        {"HiddenProcessorEntryIsNeverPrinted", {TOKEN_RTTDUMP}, {}, -1, notFound()},
        {"NothingMatches", {TOKEN_TAG_BBU, TOKEN_JBODWRITECACHE, TOKEN_TAG_CMDSYTX}, {}, -1, notFound()},
        {"GeneralHelpWins", {TOKEN_TAG_CMDSYTX}, {TOKEN_HELP_HELP}, -1, helptest::helpBanner() + generalHelp()},
        {"GeneralHelpBeforeVersion",
         {},
         {TOKEN_CLIVERSION, TOKEN_HELP_HELP},
         -1,
         helptest::helpBanner() + generalHelp()},
        {"VersionQueryPrintsTheBanner", {TOKEN_TAG_CMDSYTX}, {TOKEN_CLIVERSION}, 0, helptest::helpBanner()},
    };
}

class HelpQuery : public testing::TestWithParam<Case> {};

TEST_P(HelpQuery, Prints) {
    const Case &c = GetParam();
    Outcome o = runHelp(c.tags, c.flags);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(HelpLookup, HelpQuery, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// The filter by edition and processor, over the usage listing.
TEST(HelpLookup, EditionAndProcessorFilter) {
    // One usage listing serves the whole test: each entry's text is searched for in this single
    // output.
    Outcome o = runHelp({TOKEN_TAG_CMDSYTX});
    ASSERT_EQ(o.result, 0);
    // Counts the entries of edition 3 that are really printed, so that the test cannot pass with
    // all of them hidden or skipped.
    int shownOem3 = 0;
    for (const Entry &e : table()) {
        // Entries 1 to 480 are the pure usage entries. Stopping here relies on the table being in
        // the order of its numbers.
        if (e.number > 480)
            break;
        std::string text = printed(e.text);
        // a wording shared with a shown entry proves nothing either way
        bool shared = false;
        // Only a twin with the opposite visibility makes the search useless, since a hidden
        // entry's text would be found through the shown one. Twins that are both shown or both
        // hidden are still checked.
        for (const Entry &other : table())
            if (other.number != e.number && other.number <= 480 && printed(other.text) == text &&
                helptest::shownInStandardBuild(other) != helptest::shownInStandardBuild(e))
                shared = true;
        if (shared)
            continue;
        bool present = o.out.find(text) != std::string::npos;
        EXPECT_EQ(present, helptest::shownInStandardBuild(e)) << "entry " << e.number;
        // Stated apart from shownInStandardBuild, so a mistake in that helper cannot hide a
        // printed entry of processor 94 or of editions 2 and 255.
        if (e.proc == 94 || e.oem == 2 || e.oem == 255) {
            EXPECT_FALSE(present) << "entry " << e.number;
        }
        if (e.oem == 3 && present)
            ++shownOem3;
    }
    EXPECT_GT(shownOem3, 0);
}

// A JSON request still gets plain text, and nothing the JSON writer held
// before is printed.
TEST(HelpLookup, JsonSelectedStillPrintsText) {
    // Stands for a JSON request that has already selected its writer and left text in the shared
    // buffer. The output must be the banner alone and the buffer must end up empty.
    json::WriterFactory::setWriterType(json::JSONWriter);
    json::Writer::outstr = "{\"left\":1}";
    Outcome o = runHelp({}, {TOKEN_CLIVERSION});
    EXPECT_EQ(o.out, helptest::helpBanner());
    EXPECT_EQ(json::Writer::outstr, "");
}

TEST(HelpLookup, NameMarksAreReplacedEverywhere) {
    const struct {
        const char *text, *out;
    } cases[] = {
        {"%s -v \n%s [verbose] -h| -help| ? \n", "kelvra -v \nkelvra [verbose] -h| -help| ? \n"},
        {"%s", "kelvra"},
        {"a%s%sb\n", "akelvrakelvrab\n"},
        {"no mark\n", "no mark\n"},
        {"end %s\n", "end kelvra\n"},
        {"", ""},
        // a piece is text, never a format
        {"100%d %n %x\n", "100%d %n %x\n"},
    };
    for (const auto &c : cases) {
        // The print function is called directly here, not through runHelp, so the writer and
        // paging have to be set for each case.
        json::WriterFactory::setWriterType(json::LegacyWriter);
        json::Writer::lines_per_page = 0;
        testing::internal::CaptureStdout();
        // Each mark is replaced on its own: "a%s%sb" has an empty piece between its marks and
        // gives "akelvrakelvrab". Other percent signs, as in "100%d", come out unchanged.
        print_translate_oem_names(c.text);
        json::Writer::flush_string_buff();
        std::fflush(stdout);
        EXPECT_EQ(helptest::xmlDecode(testing::internal::GetCapturedStdout()), c.out) << c.text;
    }
}

TEST(HelpLookup, ProgramNameAndIds) {
    EXPECT_STREQ(binaryname(false), "kelvra");
    EXPECT_STREQ(binaryname(true), "Kelvra");
    ArrayList<unsigned short> *ids = HelpCp::getSupportedTokenId();
    // An assertion, because get(0) below needs an element. The list belongs to the caller, who
    // deletes it.
    ASSERT_EQ(ids->getCount(), 1);
    EXPECT_EQ(ids->get(0), 1);
    delete ids;
    // create must return a processor for every one of these controller types, and the caller
    // deletes it.
    const unsigned short types[] = {0, 7, 15, 16, 200};
    for (unsigned short t : types) {
        HelpCp *cp = HelpCp::create(t);
        EXPECT_NE(cp, nullptr) << t;
        delete cp;
    }
}

TEST(HelpLookup, TableIsBuiltOnce) {
    HelpCp a, b;
    HelpCp::HelpNode *first = a.CreateHelpDB();
    // Both objects get the same pointer, so the table is shared and not owned by one HelpCp.
    EXPECT_EQ(b.CreateHelpDB(), first);
    // helpdbsz is a size in bytes, not a count: 963 entries times the size of a node. The second
    // object must report it too, although the table was already there.
    EXPECT_EQ(a.helpdbsz, 963 * sizeof(HelpCp::HelpNode));
    EXPECT_EQ(b.helpdbsz, a.helpdbsz);
}

} // namespace
