// The parser's support routines and its connection to the front end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CmdObject.h"
#include "CmdToolManager.h"
#include "GrammarHarness.h"
#include "KlvLexer.h"
#include "KlvTokens.h"
#include "MwSupport.h"
#include "RunProgram.h"
#include "TempRoot.h"
#include "Tokenizer.h"

namespace {

// `blocks` is the expected count of 512-byte blocks as decimal text: 100 KB are 200 blocks.
struct SizeCase {
    const char *text;
    int unit;
    const char *blocks;
};

TEST(SizeConvert, CountsBlocksOfTheUnit) {
    // The fraction is cut to thousandths and the product rounded down: 1.05 MB is 1050 * 2048 /
    // 1000 = 2150.4, so 2150. TOKEN_JSON stands for a token that is no size unit and counts as
    // megabytes, 10 * 2048 = 20480. The 2147483646 TB row needs 64-bit arithmetic.
    const SizeCase cases[] = {
        {"100", TOKEN_SZ_KB, "200"},
        {"1.5", TOKEN_SZ_KB, "3"},
        {"0.25", TOKEN_SZ_MB, "512"},
        {"1.5", TOKEN_SZ_GB, "3145728"},
        {"2", TOKEN_SZ_TB, "4294967296"},
        {"10", TOKEN_JSON, "20480"},
        {"1.05", TOKEN_SZ_MB, "2150"},
        {"1.10", TOKEN_SZ_MB, "2252"},
        {"1.125", TOKEN_SZ_GB, "2359296"},
        {"7", TOKEN_SZ_MB, "14336"},
        {"2147483646", TOKEN_SZ_TB, "4611686014132420608"},
        {"1.1234", TOKEN_SZ_TB, "2411624136"}, // thousandths: the fourth digit is dropped
        {"1.0009", TOKEN_SZ_GB, "2097152"},
    };
    for (const SizeCase &c : cases) {
        // sizeConvert takes a writable char pointer, so the literal is copied first.
        std::string text = c.text;
        EXPECT_STREQ(c.blocks, sizeConvert(&text[0], c.unit)) << c.text;
    }
}

// Without a buffer argument the text lives in one shared buffer, so a caller has to use or copy it
// before the next call. With an argument the text goes there and that pointer is returned.
TEST(Tostr, DecimalTextInOneBuffer) {
    char *first = tostr(-3);
    EXPECT_STREQ("-3", first);
    char *second = tostr(42);
    EXPECT_EQ(first, second); // the next call overwrites the text
    EXPECT_STREQ("42", first);
    char buffer[16];
    EXPECT_EQ(buffer, tostr(7, buffer));
    EXPECT_STREQ("7", buffer);
}

TEST(Mwerror, PrintsTheMessageBetweenLineFeeds) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    mwerror(nullptr, "Invalid value");
    std::fflush(stdout);
    EXPECT_EQ("\nInvalid value\n\n", ::testing::internal::GetCapturedStdout());
}

TEST(Mwerror, WithoutMessageNamesTheCurrentToken) {
    _gbIsMWCli = true;
    command_context = 0;
    initializeLex("FOO ");
    yylex_init(&scanner);
    char *text = nullptr;
    // One token has to be scanned first, because mwerror without a message takes the name from the
    // scanner. For the same reason the scanner is destroyed only after the call.
    yylex(&text, scanner);
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    mwerror(scanner, nullptr);
    std::fflush(stdout);
    std::string printed = ::testing::internal::GetCapturedStdout();
    yylex_destroy(scanner);
    scanner = nullptr;
    deleteTokenList(gLexTokenListPtr);
    gLexTokenListPtr = nullptr;
    EXPECT_NE(std::string::npos, printed.find("Invalid input at or near token FOO")) << printed;
}

// The same command object parsed twice, as Tokenizer::tokenize does after a
// rejected command line: the general help follows the left-over attributes.
TEST(GrammarFrontEnd, RejectedLineFallsBackToTheGeneralHelp) {
    std::string command;
    CmdToolManager::getInstance()->createCmdString("/c0 start ", command);
    CmdObject object;
    Tokenizer tokenizer;
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    ArrayList<Token *> *tokens = tokenizer.tokenize(command, &object);
    std::fflush(stdout);
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(nullptr, tokens);
    EXPECT_TRUE(tokenizer.isDummyParse());
    EXPECT_EQ("\nsyntax error, unexpected $end, expecting TOKEN_DPM or TOKEN_PATROLREAD or TOKEN_DIAG\n\n", printed);
    EXPECT_EQ(TOKEN_HELP_MWCLI, object.getTokenId());
    EXPECT_EQ(TOKEN_CPID_HELP, object.getCmdProcessorID());
    KeyValueAdapter attrs(*object.getAttributeList());
    // The controller attribute comes from the rejected line, the two help attributes from the
    // second parse. The object is not emptied between the parses, so the order shows which parse
    // added what.
    ASSERT_EQ(3u, attrs.count());
    EXPECT_EQ(TOKEN_OBJ_CONTROLLER, attrs.get(0u)->getKey());
    EXPECT_EQ("0", attrs.get(0u)->getValue());
    EXPECT_EQ(TOKEN_HELP_HELP, attrs.get(1u)->getKey());
    EXPECT_EQ("561", attrs.get(1u)->getValue());
    EXPECT_EQ(TOKEN_HELP_TAG, attrs.get(2u)->getKey());
    EXPECT_EQ("560", attrs.get(2u)->getValue());
}

// Result 0 means that the object syntax accepted the line, so this help is a regular command and
// not the fallback after an error. The order of the three attributes is part of the check.
TEST(GrammarFrontEnd, VirtualDriveShowHelpReachesTheHelp) {
    ParseOutcome out = runGrammar("/c0/v1 show help");
    EXPECT_EQ(0, out.result);
    EXPECT_EQ(TOKEN_HELP_MWCLI, static_cast<int>(out.verb));
    EXPECT_EQ(TOKEN_CPID_HELP, static_cast<int>(out.proc));
    ASSERT_EQ(3u, out.attrs.size());
    EXPECT_EQ("600", out.attrs[0].second);
    EXPECT_EQ("564", out.attrs[1].second);
    EXPECT_EQ("560", out.attrs[2].second);
}

// Counters of one drive list do not leak into the next command.
TEST(GrammarFrontEnd, DriveCountStartsFreshForEveryCommand) {
    // The first command leaves a drive list of three behind. The second names no single drives, so
    // its TOKEN_DG attribute has to be "0"; a count kept from before would show here.
    ASSERT_EQ(0, runGrammar("/c0 add vd r0 drives=1-3").result);
    ParseOutcome out = runGrammar("/c0/v0 start migrate r5 option=add drives=all");
    ASSERT_EQ(0, out.result);
    bool sawCount = false;
    for (const auto &a : out.attrs)
        if (a.first == TOKEN_DG) {
            EXPECT_EQ("0", a.second);
            sawCount = true;
        }
    // Without this check the test would pass even if the attribute were missing altogether.
    EXPECT_TRUE(sawCount);
}

TEST(GrammarFrontEnd, KelvraShowsTheSyntaxErrorAndNoKeyText) {
    testsupport::TempRoot root;
    testsupport::RunOptions opts;
    // The program runs in the temporary directory, so relative paths it uses stay out of the
    // source tree.
    opts.cwd = root.at("");
    auto r = testsupport::runProgram(testsupport::binDir() + "/kelvra", {"/c0", "start"}, opts);
    EXPECT_NE(std::string::npos,
              r.out.find("syntax error, unexpected $end, expecting TOKEN_DPM or TOKEN_PATROLREAD or TOKEN_DIAG"))
        << r.out;
    // The line is rejected at the passphrase, after the security key has already been read. The
    // error may name the kind of token, but neither secret value may appear in the output.
    r = testsupport::runProgram(testsupport::binDir() + "/kelvra",
                                {"/c0", "set", "securitykey=TopSecret7", "keyid=k1", "passphrase=Phrase9"}, opts);
    EXPECT_NE(std::string::npos, r.out.find("syntax error, unexpected TOKEN_PASSPHRASE")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("TopSecret7"));
    EXPECT_EQ(std::string::npos, r.out.find("Phrase9"));
}

} // namespace
