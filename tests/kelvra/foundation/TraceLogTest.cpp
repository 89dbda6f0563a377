/*
 * Exercises the trace log and the application log by writing entries and reading the log files
 * back. Logger settings are process-wide and file names are relative, so the fixture moves into a
 * temporary folder and resets option, level and file mode around each case. An entry is written if
 * the option allows it, its level reaches the threshold and its code has a text.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "Logger.h"
#include "TempRoot.h"

namespace {
// Runs in a temporary working folder: the logs are relative to it.
class TraceLogTest : public testing::Test {
protected:
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        old = buf;
        ASSERT_EQ(chdir(root.path().c_str()), 0);
        CTLOG_SET_OPTION(LOG_TO_FILE);
        CTLOG_SET_LEVEL(0);
        fileLogger.setLogFileMode(FILE_APPEND);
    }
    // The working folder is restored while root still exists, since members are destroyed after
    // TearDown.
    void TearDown() override {
        CTLOG_SET_OPTION(LOG_TO_FILE);
        CTLOG_SET_LEVEL(0);
        fileLogger.setLogFileMode(FILE_APPEND);
        ASSERT_EQ(chdir(old.c_str()), 0);
    }
    std::string log() const { return testsupport::slurp(root.path() + "/CtDbg.log"); }

    testsupport::TempRoot root;
    std::string old;
};
} // namespace

TEST_F(TraceLogTest, LevelsOptionsAndNames) {
    CTLOG("a.cpp", 1, 3, 0, 0x0300, "f.rom");
    EXPECT_NE(log().find("  (Command Tool)(Debug) a.cpp 1 : Fatal error - failed to open file f.rom\n"),
              std::string::npos);
    // Numbers outside the known names are still logged: module 12 becomes "Unknown Module" and
    // level 7 is shown as "Fatal".
    CTLOG("a.cpp", 2, 12, 7, 0x0100);
    EXPECT_NE(log().find("(Unknown Module)(Fatal) a.cpp 2 : tokenize() method called on Tokenizer \n"),
              std::string::npos)
        << log();
    size_t before = log().size();
    // A code without text writes no line, so the size stays the same.
    CTLOG("a.cpp", 3, 3, 0, 0x031F);
    EXPECT_EQ(log().size(), before);

    // The level is capped: 9 is stored as 4. An entry of level 3 is then dropped and one of level
    // 4 passes.
    CTLOG_SET_LEVEL(9);
    EXPECT_EQ(fileLogger.getLogLevel(), 4);
    CTLOG("a.cpp", 4, 3, 3, 0x0001);
    EXPECT_EQ(log().size(), before);
    CTLOG("a.cpp", 5, 3, 4, 0x0001);
    EXPECT_GT(log().size(), before);

    before = log().size();
    CTLOG_SET_OPTION(NO_LOG);
    CTLOG("a.cpp", 6, 3, 4, 0x0001);
    EXPECT_EQ(log().size(), before);
    // An unknown option is ignored and the previous one stays in force.
    CTLOG_SET_OPTION(7);
    EXPECT_EQ(CTLOG_GET_OPTION(), NO_LOG);
}

TEST_F(TraceLogTest, OverwriteModeAndRollOver) {
    CTLOG_SET_OPTION(NEW_LOG);
    EXPECT_EQ(fileLogger.getLogFileMode(), FILE_OVERWRITE);
    // In overwrite mode the second entry replaces the first, so one line remains.
    CTLOG("b.cpp", 1, 3, 1, 0x0000);
    CTLOG("b.cpp", 2, 3, 1, 0x0001);
    EXPECT_EQ(log().find("b.cpp 1"), std::string::npos);
    EXPECT_NE(log().find("b.cpp 2 : CTM instance created successfully"), std::string::npos);

    CTLOG_SET_OPTION(LOG_TO_FILE);
    fileLogger.setLogFileMode(FILE_APPEND);
    root.writeFile("/CtDbg.log.1", "older");
    // A log that has reached the size limit is moved to CtDbg.log.1, replacing "older", before the
    // new entry starts a fresh file.
    root.writeFile("/CtDbg.log", std::string(FileLogger::MAX_LOG_FILE_SIZE, 'x'));
    CTLOG("b.cpp", 3, 3, 1, 0x0003);
    EXPECT_EQ(testsupport::slurp(root.path() + "/CtDbg.log.1"), std::string(FileLogger::MAX_LOG_FILE_SIZE, 'x'));
    EXPECT_NE(log().find("b.cpp 3 : Created a new tokenizer successfully"), std::string::npos);
    EXPECT_LT(log().size(), 200u);
}

TEST_F(TraceLogTest, ApplicationLogForms) {
    CTAPPLOG_SET_FILE_NAME("./App.log");
    // The cast selects the form that takes a code; the call with a format text below leaves no
    // entry in this log.
    CTAPPLOG("c.cpp", 1, 3, 1, static_cast<U16>(0x0300));
    CTAPPLOG("c.cpp", 2, 3, 1, "format text %d", 5);
    std::string text = testsupport::slurp(root.path() + "/App.log");
    EXPECT_NE(text.find("c.cpp 1 : AdpAllInfo option execution started"), std::string::npos);
    EXPECT_EQ(text.find("c.cpp 2"), std::string::npos);
    // TearDown does not reset this name, so the case does it itself.
    CTAPPLOG_SET_FILE_NAME("./CmdTool.log");
}
