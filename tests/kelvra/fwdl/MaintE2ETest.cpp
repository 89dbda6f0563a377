// Controller maintenance and patrol-read control of the real program against
// the simulated firmware: the answer, the one firmware command each sends
// (opcode and mailbox), and the firmware's refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../encl/CliText.h"
#include "E2EHelpers.h"

namespace {

using testsupport::TempRoot;

std::string body(const std::string &out) { return clitext::body(out, "Status = "); }
using clitext::words;

// Each is one bit of a different controller info word: scenario() puts kSuspendResume (128) in the
// word patched at 1956 and kNvCacheErase (512) in the one at 2024. Passing 0 for a word takes that
// capability away, which the two "NeedTheCapability" tests rely on.
const unsigned long kNvCacheErase = 1ul << 9, kSuspendResume = 1ul << 7;
// A firmware status that has no text of its own.
const int kNoText = 200;

// `controller` adds members to the controller, such as its patrol-read state.
std::string scenario(unsigned long ops2, unsigned long ops3, const std::string &faults = "[]",
                     const std::string &controller = "") {
    // `controller` is pasted straight after the nvcache object, so it has to start with a comma,
    // as in `, "prState": 2`; `faults` has to be a whole JSON array. The bad count of 5000000000
    // is larger than 32 bits can hold, so a truncated count would show in the flasherase row.
    std::ostringstream s;
    s << R"({"controllers": [{"id": 1, "info": {"productName": "SimRAID 4100", "patch": [[1956, 4, )" << ops2
      << "], [2024, 4, " << ops3 << R"(]]}, "nvcache": {"total": 4096, "bad": 5000000000, "allowErase": true})"
      << controller << R"(}], "faults": )" << faults << "}";
    return s.str();
}

// gtest builds a new fixture, and with it a new root directory, for each test, so simulator state
// never passes from one test to another. Within a test it does pass from one run() to the next
// until use() discards it.
class Maintenance : public testing::Test {
protected:
    void SetUp() override { fe::stageRaidLibrary(root, scenario(kSuspendResume, kNvCacheErase)); }
    // Switches to another scenario in mid-test. The saved state has to go too, or the next run
    // could continue from what earlier commands left behind. The result of unlink is ignored
    // because a missing file is just as good.
    void use(const std::string &s) {
        root.writeFile("/parvelsim/scenario.json", s);
        ::unlink((root.path() + "/parvelsim/state.json").c_str());
    }
    fe::Run run(const std::string &command) {
        // Emptying the journal first makes commands() report the latest run alone, so call
        // commands() before the next run().
        root.writeFile("/parvelsim/journal.log", "");
        return fe::kelvra(root, words(command));
    }
    // Opcode and first two mailbox bytes of every request other than the
    // reads each run makes.
    std::vector<std::string> commands() {
        // The match is case-sensitive: the opcode in upper-case hex, the mailbox in lower-case.
        // Four hex digits are the first two mailbox bytes, so flushcache yields "0x01101000 0300".
        static const std::regex line("opcode=(0x[0-9A-F]{8})\tmbox=([0-9a-f]{4})");
        // Opcodes listed here disappear from every expectation below. If the program starts to
        // make another routine read, add it here, or the exact comparisons fail. 0x01070100 is
        // left out on purpose of the patrol-read tests, which expect to see it before a stop.
        static const std::vector<std::string> reads = {"0x01010000", "0x010E8481", "0x02010000", "0x02010100",
                                                       "0x04010000", "0x03010000", "0x09010000", "0x02020000"};
        std::vector<std::string> out;
        // The iterators point into this string, so it needs a name and has to outlive the loop.
        std::string j = testsupport::slurp(root.path() + "/parvelsim/journal.log");
        for (auto it = std::sregex_iterator(j.begin(), j.end(), line); it != std::sregex_iterator(); ++it)
            if (std::find(reads.begin(), reads.end(), (*it)[1].str()) == reads.end())
                out.push_back((*it)[1].str() + " " + (*it)[2].str());
        return out;
    }
    TempRoot root;
};

// Runs the table in order on one simulated controller without resetting it. Each row checks a
// piece of the answer, the presence of the detail section, the request sent and exit code 0.
TEST_F(Maintenance, OneCommandEach) {
    struct Case {
        const char *command;
        const char *answer;
        const char *sent;
        // Whether "Detailed Status" has to appear; false demands that it is absent.
        bool rows;
        // A second piece of text to look for, or null when `answer` already covers everything.
        const char *row;
    };
    // Restart and shutdown share opcode 0x01050000 and differ in the mailbox alone, 0001 against
    // 0100, which is why the mailbox is part of `sent`.
    const Case cases[] = {
        {"/c0 flushcache", "Status = Success\nDescription = Controller and/or disk caches flushed successfully.\n\n",
         "0x01101000 0300", false, nullptr},
        {"/c0 restart",
         "Status = Success\nDescription = Controller Restart in progress, wait for few moments.\n\nDetailed Status "
         ":\n===============\n\n---------------------------\nCtrl Property        Value \n"
         "---------------------------\n   0 Adapter Restart     0 \n---------------------------\n\n",
         "0x01050000 0001", true, nullptr},
        {"/c0 shutdown",
         "Status = Success\nDescription = Adapter ShutDown Success\n\nDetailed Status :\n===============\n\n"
         "----------------------------\nCtrl Property         Value \n----------------------------\n"
         "   0 Adapter ShutDown     0 \n----------------------------\n\n",
         "0x01050000 0100", true, nullptr},
        {"/c0 set factory defaults",
         "Status = Success\nDescription = Please reboot for the system changes to take "
         "effect\n\n",
         "0x010D0000 0000", false, nullptr},
        {"/c0 transform iTZ", "Status = Success\nDescription = None\n\nDetailed Status :\n===============\n\n",
         "0x01190000 0000", true,
         "   0 Success Firmware Downgrade Completed. Please Shutdown the system and remove Memory Module to boot into "
         "iTZ. \n"},
        // The count of the erase's answer, as a whole number.
        {"/c0 flasherase", " Bad Block Count 5000000000 \n", "0x010F0600 0000", true, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.command);
        fe::Run r = run(k.command);
        EXPECT_NE(body(r.r.out).find(k.answer), std::string::npos) << r.r.out;
        EXPECT_EQ(body(r.r.out).find("Detailed Status") != std::string::npos, k.rows) << r.r.out;
        if (k.row) {
            EXPECT_NE(body(r.r.out).find(k.row), std::string::npos) << r.r.out;
        }
        // Comparing the whole list with a single entry fails both when nothing was sent and when a
        // second command slipped in.
        EXPECT_EQ(commands(), std::vector<std::string>{k.sent});
        EXPECT_EQ(r.r.exitCode, 0);
    }
}

TEST_F(Maintenance, FirmwareRefusals) {
    struct Case {
        const char *command;
        // Written into the fault as a decimal number, since JSON has no hex literals: 0x01050000
        // becomes 17104896.
        unsigned opcode;
        int status;
        const char *answer;
        // Normally the firmware status itself, so 0x32 gives 50 in both the row and the exit code.
        // The exception is status 116 for the factory defaults, which is answered as a success
        // with exit code 0.
        int exitCode;
    };
    const Case cases[] = {
        {"/c0 flushcache", 0x01101000, 0x32, "Status = Failure\nDescription = None\n", 50},
        {"/c0 flushcache", 0x01101000, 0x32, "   0 Failed Cache Flush    50 \n", 50},
        {"/c0 shutdown", 0x01050000, 0x03, "Status = Failure\nDescription = None\n", 3},
        {"/c0 set factory defaults", 0x010D0000, 116,
         "Status = Success\nDescription = Please reboot for the system changes to take effect\n", 0},
        {"/c0 set factory defaults", 0x010D0000, 0x03, "   0 Failed SetFactoryDefaults     3 \n", 3},
        {"/c0 transform iTZ", 0x01190000, 0x01, "   0 Failed Firmware Downgrade     1 \n", 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.command) + " " + std::to_string(k.status));
        // Each case gets a fresh scenario and state, so the same command can appear twice to check
        // different parts of its answer.
        use(scenario(kSuspendResume, kNvCacheErase,
                     "[{\"opcode\": " + std::to_string(k.opcode) + ", \"status\": " + std::to_string(k.status) + "}]"));
        fe::Run r = run(k.command);
        EXPECT_NE(body(r.r.out).find(k.answer), std::string::npos) << r.r.out;
        EXPECT_EQ(r.r.exitCode, k.exitCode);
    }
    // A restart refused by the firmware answers with its text or the fallback.
    for (int status : {3, kNoText}) {
        SCOPED_TRACE(status);
        // 17104896 is 0x01050000, the opcode that restart sends.
        use(scenario(kSuspendResume, kNvCacheErase,
                     "[{\"opcode\": 17104896, \"status\": " + std::to_string(status) + "}]"));
        fe::Run restart = run("/c0 restart");
        EXPECT_NE(body(restart.r.out).find("Status = Failure\n"), std::string::npos) << restart.r.out;
        // The blanks before the status are column padding, so the pattern accepts one or more of
        // them.
        const std::regex row("   0 Failed Restart +" + std::to_string(status) + " \n");
        EXPECT_TRUE(std::regex_search(body(restart.r.out), row)) << restart.r.out;
        EXPECT_EQ(body(restart.r.out).find("Description = None"), std::string::npos) << restart.r.out;
        // Comparing two booleans checks both directions: status 200 has to bring the fallback
        // text, and status 3 must not.
        EXPECT_EQ(body(restart.r.out).find("Description = Failed to perform adapter restart.\n") != std::string::npos,
                  status == kNoText)
            << restart.r.out;
        // A process exit code keeps only its low eight bits, so the statuses used here, kNoText
        // included, have to stay below 256.
        EXPECT_EQ(restart.r.exitCode, status);
    }
}

// With the erase bit cleared the program has to refuse by itself: the answer is a failure and the
// journal shows no command, so the firmware was never asked to erase.
TEST_F(Maintenance, FlashEraseNeedsTheCapability) {
    use(scenario(kSuspendResume, 0));
    fe::Run r = run("/c0 flasherase");
    EXPECT_NE(body(r.r.out).find("Status = Failure\nDescription = Adapter does not support NV Cache Erase.\n"),
              std::string::npos)
        << r.r.out;
    EXPECT_EQ(commands(), std::vector<std::string>{});
    EXPECT_NE(r.r.exitCode, 0);
}

// Patrol read through its states, each step a new process.
TEST_F(Maintenance, PatrolReadControl) {
    struct Step {
        const char *command;
        const char *answer;
        const char *sent;
        int exitCode;
    };
    // The order matters, because the simulator keeps its state between steps. Stopping an idle
    // patrol read ends with 255, a second pause in a row is refused with 50, and the last stop
    // succeeds because the resume before it went through.
    const Step steps[] = {
        {"/c0 stop pr", "   0 Stop PatrolRead Patrol Read not in progress \n", "", 255},
        {"/c0 start pr",
         "Controller Properties :\n=====================\n\n------------------------------\nCtrl Method "
         "          Result  \n------------------------------\n   0 Start PatrolRead Success \n",
         "0x01070400 0000", 0},
        {"/c0 pause pr", "   0 Pause PatrolRead Success \n", "0x01070600 0000", 0},
        {"/c0 pause patrolread", "   0 Pause PatrolRead Failed ", "0x01070600 0000", 50},
        {"/c0 resume patrolread", "   0 Resume PatrolRead Success \n", "0x01070600 0100", 0},
        {"/c0 stop pr", "   0 Stop PatrolRead Success \n", "0x01070500 0000", 0},
    };
    for (const Step &k : steps) {
        SCOPED_TRACE(k.command);
        fe::Run r = run(k.command);
        EXPECT_NE(body(r.r.out).find(k.answer), std::string::npos) << r.r.out;
        std::vector<std::string> sent = commands();
        // A stop first asks for the patrol-read state with 0x01070100. The last step therefore
        // expects two requests, that one and then 0x01070500, while the first step expects the
        // state request alone; start, pause and resume do not ask.
        std::vector<std::string> expected = {"0x01070100 0000"};
        if (std::string(k.command).find("stop") == std::string::npos)
            expected.clear();
        if (*k.sent)
            expected.push_back(k.sent);
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(r.r.exitCode, k.exitCode);
    }
}

// Firmware refusals of the patrol-read commands: the firmware's text, or
// each command's own fallback when the status has none; a status that
// cannot be read counts as not stopped.
TEST_F(Maintenance, PatrolReadRefusals) {
    struct Case {
        const char *command;
        unsigned opcode;
        int status;
        // A regular expression here, unlike the plain text of the other tables: "- +" stands for a
        // dash and any padding after it.
        const char *row;
        // Compared with the last request alone, because a stop sends its state request first.
        const char *sent;
        int exitCode;
        // The default lets rows leave this member out. The stop that is to be refused needs it:
        // from the default state a stop ends before 0x01070500 is sent, as the first step of
        // PatrolReadControl shows.
        const char *controller = "";
    };
    const Case cases[] = {
        {"/c0 start pr", 0x01070400, kNoText, "   0 Start PatrolRead - +startPr failed +200 \n", "0x01070400 0000",
         200},
        {"/c0 start pr", 0x01070400, 3, "   0 Start PatrolRead - +invalid arguments +3 \n", "0x01070400 0000", 3},
        {"/c0 pause pr", 0x01070600, kNoText, "   0 Pause PatrolRead Failed +- +200 \n", "0x01070600 0000", 200},
        {"/c0 resume pr", 0x01070600, kNoText, "   0 Resume PatrolRead Failed +- +200 \n", "0x01070600 0100", 200},
        {"/c0 stop pr", 0x01070500, 3, "   0 Stop PatrolRead - +stopPr failed +3 \n", "0x01070500 0000", 3,
         R"(, "prState": 2)"},
        {"/c0 stop pr", 0x01070100, 3, "   0 Stop PatrolRead Success \n", "0x01070500 0000", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.command) + " " + std::to_string(k.status));
        use(scenario(kSuspendResume, kNvCacheErase,
                     "[{\"opcode\": " + std::to_string(k.opcode) + ", \"status\": " + std::to_string(k.status) + "}]",
                     k.controller));
        fe::Run r = run(k.command);
        EXPECT_TRUE(std::regex_search(body(r.r.out), std::regex(k.row))) << r.r.out;
        std::vector<std::string> sent = commands();
        // back() on an empty vector is undefined, so an empty list is turned into an empty string
        // first.
        EXPECT_EQ(sent.empty() ? std::string() : sent.back(), k.sent);
        EXPECT_EQ(r.r.exitCode, k.exitCode);
    }
}

// Clears the suspend/resume bit and keeps the erase bit. The two commands word their refusal
// differently, so each has its own expected row.
TEST_F(Maintenance, PauseAndResumeNeedTheCapability) {
    use(scenario(0, kNvCacheErase));
    fe::Run pause = run("/c0 pause pr");
    EXPECT_NE(body(pause.r.out).find("   0 Pause PatrolRead Failed Not Supported   255 \n"), std::string::npos)
        << pause.r.out;
    EXPECT_EQ(pause.r.exitCode, 255);
    fe::Run resume = run("/c0 resume pr");
    EXPECT_NE(body(resume.r.out).find("Status = Failure\n"), std::string::npos) << resume.r.out;
    EXPECT_NE(body(resume.r.out).find("   0 Resume PatrolRead Not Supported \n"), std::string::npos) << resume.r.out;
    // Covers the resume run, since run() emptied the journal before it.
    EXPECT_EQ(commands(), std::vector<std::string>{});
}

} // namespace
