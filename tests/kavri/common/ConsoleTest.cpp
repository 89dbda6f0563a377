/*
 * Runs the console probe program and compares what it prints, including the answer it reports
 * between RESULT[ and ]. The masked and password prompts that need key presses run on a
 * pseudo-terminal, and the tests wait for the prompt before sending keys.
 */
#include "CommonTestUtil.h"
#include "PtySession.h"
#include "RunProgram.h"

using testsupport::PtySession;

namespace {
std::string probe() { return testsupport::binDir() + "/kavri_console_probe"; }
} // namespace

TEST(Console, EchoedAnswerWithDelete) {
    PtySession s(probe(), {"masked", "Key file:", "1"});
    ASSERT_TRUE(s.expect("Key file:\r\n"));
    // The literal is split because a hex escape takes in every hex digit after it, and c is one.
    s.send("ab\x7f"
           "c\r");
    ASSERT_TRUE(s.expect("RESULT["));
    EXPECT_EQ(s.wait(), 0);
    EXPECT_NE(s.output().find("ab\b \bc"), std::string::npos) << s.output();
    EXPECT_NE(s.output().find("RESULT[ac]"), std::string::npos) << s.output();
}

TEST(Console, PasswordShowsNothingOfTheAnswer) {
    PtySession s(probe(), {"password", ""});
    ASSERT_TRUE(s.expect("Password: \r\n"));
    // DEL on an empty answer does nothing; a two-byte character needs two DELs.
    s.send("\x7f  s3cr\xc3\xa9\x7f\x7f"
           "et  \r");
    ASSERT_TRUE(s.expect("RESULT["));
    EXPECT_EQ(s.wait(), 0);
    const std::string out = s.output();
    EXPECT_NE(out.find("RESULT[s3cret]"), std::string::npos) << out;
    const std::string beforeResult = out.substr(0, out.find("RESULT["));
    EXPECT_EQ(beforeResult.find("s3"), std::string::npos) << beforeResult;
    EXPECT_EQ(beforeResult.find('\b'), std::string::npos) << beforeResult;
}

TEST(Console, EndOfInputEndsTheAnswer) {
    testsupport::RunOptions o;
    o.input = "typed so far";
    auto r = testsupport::runProgram(probe(), {"masked", "Answer:", "0"}, o);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Answer:\n\nRESULT[typed so far]\n");
}

TEST(Console, PrintStopsAtNulAndHonoursTheFlag) {
    auto r = testsupport::runProgram(probe(), {"print", "line", "0"});
    EXPECT_EQ(r.out, "linea");
    r = testsupport::runProgram(probe(), {"print", "line", "1"});
    EXPECT_EQ(r.out, "line\na");
}
