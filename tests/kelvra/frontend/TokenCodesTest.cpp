// Token codes, processor ids and their names.
#include <gtest/gtest.h>

#include "KlvTokenNames.h"
#include "KlvTokens.h"

namespace {

// Pins token codes and processor ids to fixed numbers, checks the lookups between number and name,
// and then confirms that the generated tables match their generator. Tokens and processor ids are
// separate number spaces, so 1 and 115 each appear in both and a number has to be looked up with
// the function for its kind. Numbers without a name give null and unknown names give -1.
TEST(TokenCodes, FixedNumbers) {
    EXPECT_EQ(TOKEN_CPID_HELP, 1);
    EXPECT_EQ(TOKEN_APPVERSION, 1);
    EXPECT_EQ(TOKEN_CPID_LD_ERRORCOUNTERS, 115);
    EXPECT_EQ(TOKEN_PHYSETLINKSPEED, 115);
    EXPECT_EQ(TOKEN_REBUILDERRORCOUNTERS, 865);
    EXPECT_EQ(TOKEN_UNKNOWN, 292);
    EXPECT_EQ(TOKEN_OBJ_CONTROLLER, 305);
    EXPECT_EQ(TOKEN_OBJ_ALL, 500);
    EXPECT_EQ(TOKEN_LOG_FILE, 762);
    EXPECT_EQ(TOKEN_TZONLY, 768);
    EXPECT_EQ(TOKEN_SLASH, 623);
    EXPECT_EQ(TOKEN_DB, 826);
    EXPECT_EQ(klvTokenName(325), nullptr);
    EXPECT_EQ(klvTokenName(851), nullptr);
    EXPECT_EQ(klvCpIdName(107), nullptr);
    EXPECT_STREQ(klvTokenName(131), "TOKEN_SHOW");
    EXPECT_STREQ(klvCpIdName(13), "TOKEN_CPID_SYSTEM_SHOW");
    EXPECT_EQ(klvTokenCode("TOKEN_SHOW"), 131);
    EXPECT_EQ(klvTokenCode("TOKEN_CPID_DIAG_BUFF"), 114);
    EXPECT_EQ(klvTokenCode("TOKEN_NOPE"), -1);
}

} // namespace

#include <cstdlib>

#include "RunProgram.h"
#include "TempRoot.h"

namespace {

// The checked-in tables must be what the generator makes from its lists.
TEST(TokenCodes, GeneratedSourcesAreCurrent) {
    // The generator writes to a temporary directory, so the checked-in tables stay untouched.
    testsupport::TempRoot root;
    std::string out = root.path() + "/gen";
    testsupport::RunResult r = testsupport::runProgram(
        "/usr/bin/python3", {testsupport::sourceDir() + "/kelvra/tools/kelvra-tokens/gen_tokens.py", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const char *files[] = {"KlvTokenCodes.h", "KlvCpIds.h", "KlvTokenNames.cpp", "KlvKeywordTables.cpp",
                           "KlvTokens.bison"};
    for (const char *f : files) {
        std::string fresh = testsupport::slurp(out + "/" + f);
        std::string kept = testsupport::slurp(testsupport::sourceDir() + "/kelvra/cli/TknZer/Lexer/generated/" + f);
        // Two empty texts would compare equal, so the fresh one must have content.
        EXPECT_FALSE(fresh.empty()) << f;
        EXPECT_EQ(fresh, kept) << f << " is out of date: run tools/kelvra-tokens/gen_tokens.py";
    }
}

} // namespace
