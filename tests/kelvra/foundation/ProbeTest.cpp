// Scenarios run through the probe program in a temporary working folder.
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "PtySession.h"
#include "RunProgram.h"
#include "TempRoot.h"

using testsupport::runProgram;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempRoot;

namespace {
// Each test gets its own temporary root, and the probe runs in the "/work" folder of it. Files
// stay there between the runs of one test, so a scenario builds on earlier runs and must unlink
// what a later check should not see.
class ProbeTest : public testing::Test {
protected:
    void SetUp() override {
        work = root.path() + "/work";
        root.mkdirs("/work");
    }
    RunResult probe(const std::vector<std::string> &args, const std::string &input = "",
                    std::map<std::string, std::string> env = {}) {
        RunOptions o;
        o.cwd = work;
        o.input = input;
        o.env = root.env();
        for (auto &kv : env)
            o.env[kv.first] = kv.second;
        return runProgram(KLV_PROBE, args, o);
    }
    std::string file(const std::string &name) const { return testsupport::slurp(work + "/" + name); }
    bool exists(const std::string &name) const {
        struct stat st;
        return ::lstat((work + "/" + name).c_str(), &st) == 0;
    }
    // The chmod after the write sets the mode exactly, whatever the umask or an older file of that
    // name would leave. The 0666 configuration of the trust test depends on it.
    void put(const std::string &name, const std::string &content, int mode = 0644) {
        root.writeFile("/work/" + name, content, mode);
        ::chmod((work + "/" + name).c_str(), static_cast<mode_t>(mode));
    }
    // A final newline opens no further element: "a\n" gives one line, "a\n\n" gives two with the
    // second empty, and empty text gives none. The line counts in the tests rest on this.
    static std::vector<std::string> lines(const std::string &s) {
        std::vector<std::string> v;
        std::stringstream in(s);
        std::string l;
        while (std::getline(in, l))
            v.push_back(l);
        return v;
    }

    TempRoot root;
    std::string work;
};

// The day of the month may be padded with a space, milliseconds follow the seconds, and the year
// comes after the time. Group 1 is the message.
const std::regex
    kStampedLine(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} [0-9]{4} : (.*)$)");

// A line that does not match comes back whole inside a marker, so the comparison fails and its
// output shows what was there.
std::string messageOf(const std::string &line) {
    std::smatch m;
    return std::regex_match(line, m, kStampedLine) ? m[1].str() : "<unstamped:" + line + ">";
}
} // namespace

TEST_F(ProbeTest, DebugLogBufferedWithoutIni) {
    RunResult r = probe({"debuglog", "3=hello", "4=world", "5=too detailed"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> l = lines(file("kelvra.log"));
    // Header, two messages and the closing empty line make four. The level 5 message is above the
    // default level 4 and is dropped.
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], "------------Debug log started ini=0 level=4-----");
    EXPECT_EQ(messageOf(l[1]), "hello");
    EXPECT_EQ(messageOf(l[2]), "world");
    EXPECT_EQ(l[3], ""); // each flushed block ends with one empty line
    EXPECT_EQ(r.out, "");
}

TEST_F(ProbeTest, DebugLogIniKeys) {
    // The later setting decides, and neither the spaces around its equals sign nor the text after
    // # disturb the value: the header shows level=2.
    put("kelvraconf.ini", "debuglevel=1\nDEBUGLEVEL = 2 # c\nSCREEN=1\n");
    RunResult r = probe({"debuglog", "2=shown", "3=hidden <x>"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> l = lines(file("kelvra.log"));
    // With this configuration there is no closing empty line: just the header and the level 2
    // message, as 3 is above the limit.
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], "------------Debug log started ini=1 level=2-----");
    EXPECT_EQ(messageOf(l[1]), "shown");
    // The echo goes to standard error, out of the envelope.
    EXPECT_EQ(messageOf(r.err.substr(0, r.err.size() - 1)), "shown");
    EXPECT_EQ(r.out, "");

    // The value ends at the second equals sign, so the log is other.log.
    put("kelvraconf.ini", "LOGFILENAME=other.log=cut\n");
    r = probe({"debuglog", "1=x"});
    EXPECT_TRUE(exists("other.log"));
    EXPECT_EQ(lines(file("other.log")).size(), 2u);

    // A name longer than 49 characters is taken whole, never cut.
    const std::string longName(60, 'n');
    put("kelvraconf.ini", "LOGFILENAME=" + longName + "\n");
    ::unlink((work + "/kelvra.log").c_str());
    r = probe({"debuglog", "1=x"});
    EXPECT_EQ(lines(file(longName)).size(), 2u);
    EXPECT_FALSE(exists(longName.substr(0, 49)));
    EXPECT_FALSE(exists("kelvra.log"));
}

// DEBUGLEVEL is read like atoi, without a range check.
TEST_F(ProbeTest, DebugLogLevelTakenAsRead) {
    struct Case {
        const char *value;
        const char *startLevel;
        std::vector<std::string> messages; // of the probe's lines 1=a 3=b 4=c
    };
    // "9" lets all three messages through, "3x" is read as 3 and drops 4=c, "-1" drops even 1=a,
    // and a number too large for an int ends at 2147483647.
    const Case cases[] = {
        {"9", "9", {"a", "b", "c"}},
        {"3x", "3", {"a", "b"}},
        {"-1", "-1", {}},
        {"99999999999999", "2147483647", {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        ::unlink((work + "/kelvra.log").c_str());
        put("kelvraconf.ini", std::string("DEBUGLEVEL=") + c.value + "\n");
        ASSERT_EQ(probe({"debuglog", "1=a", "3=b", "4=c"}).exitCode, 0);
        std::vector<std::string> l = lines(file("kelvra.log"));
        // The extra line is the header, which is written even at level -1 where no message
        // follows.
        ASSERT_EQ(l.size(), c.messages.size() + 1);
        EXPECT_EQ(l[0], std::string("------------Debug log started ini=1 level=") + c.startLevel + "-----");
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(messageOf(l[i + 1]), c.messages[i]);
    }
}

TEST_F(ProbeTest, DebugLogRotationKeepsThree) {
    put("kelvra.log", std::string(2048, 'c'));
    put("kelvra.log.1", "one");
    put("kelvra.log.2", "two");
    put("kelvra.log.3", "three");
    // The 2048 bytes are over this limit, so the run first shifts the files: the log becomes .1,
    // "one" moves to .2, "two" to .3, and "three" drops out. Without ROTATELOGCOUNT three old logs
    // are kept.
    put("kelvraconf.ini", "ROTATELOGSIZE=1\n");
    ASSERT_EQ(probe({"debuglog", "1=x"}).exitCode, 0);
    EXPECT_EQ(file("kelvra.log.1"), std::string(2048, 'c'));
    EXPECT_EQ(file("kelvra.log.2"), "one");
    EXPECT_EQ(file("kelvra.log.3"), "two");
    EXPECT_FALSE(exists("kelvra.log.4"));
    EXPECT_EQ(lines(file("kelvra.log"))[0], "------------Debug log started ini=1 level=4-----");

    // A limit of 0 rotates even the short log of the previous run. With a count of 1 that log
    // replaces .1, and .2 keeps "one".
    put("kelvraconf.ini", "ROTATELOGSIZE=0\nROTATELOGCOUNT=1\n");
    ASSERT_EQ(probe({"debuglog", "1=y"}).exitCode, 0);
    EXPECT_EQ(lines(file("kelvra.log.1"))[0], "------------Debug log started ini=1 level=4-----");
    EXPECT_EQ(file("kelvra.log.2"), "one");
}

TEST_F(ProbeTest, DebugLogLongMessageCut) {
    ASSERT_EQ(probe({"debuglog", "1=#3000"}).exitCode, 0);
    std::vector<std::string> l = lines(file("kelvra.log"));
    ASSERT_GE(l.size(), 2u);
    // l[1] is the raw line, so the 2047 characters include the time stamp and not just the message
    // built from #3000.
    EXPECT_EQ(l[1].size(), 2047u);
}

TEST_F(ProbeTest, DebugLogLevelZeroAndNolog) {
    put("kelvraconf.ini", "DEBUGLEVEL=0\n");
    put("kelvra.log", "old");
    // Level 0 suppresses even a level 0 message and the header line, so the old content stays as
    // it was.
    ASSERT_EQ(probe({"debuglog", "0=x"}).exitCode, 0);
    EXPECT_EQ(file("kelvra.log"), "old");

    put("kelvraconf.ini", "DEBUGLEVEL=4\nROTATELOGSIZE=0\n");
    ASSERT_EQ(probe({"debuglog", "nolog", "1=x"}).exitCode, 0);
    // The configuration is not read: no rotation by it, nothing written.
    EXPECT_EQ(file("kelvra.log"), "old");
    EXPECT_FALSE(exists("kelvra.log.1"));
}

// The trusted configuration may name another path for the log: absolute,
// or relative to the working folder, with folders. The log is opened there,
// private, and rotated beside itself; a folder that does not exist drops the
// lines, and no other file takes them.
TEST_F(ProbeTest, DebugLogPathFromTheConfiguration) {
    root.mkdirs("/var/log/k");
    root.mkdirs("/work/logs");
    struct Case {
        std::string value;
        std::string at; // the log as the test root names it; empty: nowhere
    } cases[] = {
        {root.at("/var/log/k/k.log"), "/var/log/k/k.log"},
        {"logs/k.log", "/work/logs/k.log"},
        {"./logs/../logs/k.log", "/work/logs/k.log"},
        {"../escape.log", "/escape.log"},
        {root.at("/var/log/none/k.log"), ""},
        {"nofolder/k.log", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // The logs and rotated copies of earlier cases are cleared, so a log found below must come
        // from the current case.
        for (const char *old : {"/var/log/k/k.log", "/var/log/k/k.log.1", "/work/logs/k.log", "/work/logs/k.log.1",
                                "/escape.log", "/escape.log.1", "/work/kelvra.log"})
            ::unlink(root.at(old).c_str());
        put("kelvraconf.ini", "LOGFILENAME=" + c.value + "\n");
        ASSERT_EQ(probe({"debuglog", "1=first"}).exitCode, 0);
        EXPECT_FALSE(exists("kelvra.log"));
        if (c.at.empty()) {
            // The missing folder must not be created for the log either. With nothing written
            // there is no file to examine, so the case ends here.
            EXPECT_FALSE(root.exists("/var/log/none") || root.exists("/work/nofolder"));
            continue;
        }
        std::vector<std::string> l = lines(root.readFile(c.at));
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(messageOf(l[1]), "first");
        struct stat st;
        ASSERT_EQ(::stat(root.at(c.at).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Rotated in its own folder.
        put("kelvraconf.ini", "LOGFILENAME=" + c.value + "\nROTATELOGSIZE=0\n");
        // The limit of 0 makes this run move the first log to .1 before it writes its own.
        ASSERT_EQ(probe({"debuglog", "1=second"}).exitCode, 0);
        EXPECT_EQ(messageOf(lines(root.readFile(c.at + ".1"))[1]), "first");
        EXPECT_EQ(messageOf(lines(root.readFile(c.at))[1]), "second");
        EXPECT_FALSE(exists("kelvra.log") || exists("kelvra.log.1"));
    }
}

TEST_F(ProbeTest, DebugLogRefusesLinksAndUntrustedConfig) {
    root.writeFile("/outside/victim", "keep");
    const std::string victim = root.at("/outside/victim");
    // A symbolic link in place of the log is not followed, whether the
    // configuration names it or not; its lines are dropped.
    ASSERT_EQ(::symlink(victim.c_str(), (work + "/kelvra.log").c_str()), 0);
    ASSERT_EQ(probe({"debuglog", "1=x"}).exitCode, 0);
    EXPECT_EQ(testsupport::slurp(victim), "keep");
    root.mkdirs("/work/logs");
    ASSERT_EQ(::symlink(victim.c_str(), (work + "/logs/k.log").c_str()), 0);
    put("kelvraconf.ini", "LOGFILENAME=logs/k.log\n");
    ASSERT_EQ(probe({"debuglog", "1=x"}).exitCode, 0);
    EXPECT_EQ(testsupport::slurp(victim), "keep");

    // A configuration others may change is ignored, its log path with it.
    ::unlink((work + "/kelvra.log").c_str());
    // The link was removed first so that the run can create a plain kelvra.log. Mode 0666 lets
    // group and others write, so the defaults apply: the header shows ini=0 level=4, not the level
    // 1 asked for.
    put("kelvraconf.ini", "DEBUGLEVEL=1\nLOGFILENAME=" + victim + "\n", 0666);
    ASSERT_EQ(probe({"debuglog", "1=x"}).exitCode, 0);
    EXPECT_EQ(testsupport::slurp(victim), "keep");
    EXPECT_EQ(lines(file("kelvra.log"))[0], "------------Debug log started ini=0 level=4-----");
}

TEST_F(ProbeTest, SinkRefusesDevicesAndFlagsMissingFile) {
    // Only a regular file is taken: a device counts as a file that cannot be opened.
    // The node is the full device, whose writes fail with ENOSPC, made in the root.
    const std::string full = root.charDevice("/nodes/full", 1, 7);
    RunResult r = probe({"sink", "2", "0", full, "#10", "!"});
    ASSERT_EQ(r.exitCode, 0);
    // The device is refused at opening, so errorCase is set and DriveFull stays 0, although a
    // write to it would have failed for lack of space.
    EXPECT_EQ(r.err, "DriveFull=0 errorCase=1\n");
    r = probe({"sink", "2", "0", "-", "#10", "!"});
    EXPECT_EQ(r.err, "DriveFull=0 errorCase=1\n");
    // Mode 0 wants no file, so the missing name "-" is no error here, unlike with mode 2 above.
    r = probe({"sink", "0", "0", "-", "#10", "!"});
    EXPECT_EQ(r.err, "DriveFull=0 errorCase=0\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(ProbeTest, SinkFileInPieces) {
    const std::string out = work + "/out.txt";
    // The two pieces together exceed what the sink holds back, so the first 1000 bytes go to disk
    // and the other 1100 stay pending. Without the closing "!" they are not written; with it the
    // file reaches 2100.
    ASSERT_EQ(probe({"sink", "2", "0", out, "#1000", "#1100"}).exitCode, 0);
    EXPECT_EQ(file("out.txt").size(), 1000u);
    ::unlink(out.c_str());
    ASSERT_EQ(probe({"sink", "2", "0", out, "#1000", "#1100", "!"}).exitCode, 0);
    EXPECT_EQ(file("out.txt").size(), 2100u);
    ::unlink(out.c_str());
    ASSERT_EQ(probe({"sink", "2", "0", out, "#5000"}).exitCode, 0);
    // 5000 bytes are two full blocks of 2047 and a rest of 906, which stays pending as no "!"
    // follows.
    EXPECT_EQ(file("out.txt").size(), 2u * 2047u);
    ::unlink(out.c_str());
    RunResult r = probe({"sink", "3", "0", out, "on screen", "!"});
    EXPECT_EQ(r.out, "on screen");
    EXPECT_EQ(file("out.txt"), "on screen");
}

// Page prompts on a terminal; the sink's prompt is encoded like all text
// inside the envelope.
TEST_F(ProbeTest, PageBreaksPromptOnATerminal) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {{"sink", "1", "2", "-", "a\nb\nc"}, "a\r\nb\r\nPress &lt;ENTER&gt; to continue....\r\n"},
        {{"writer-page", "3", "l1", "l2", "l3", "l4"}, "l1\r\nl2\r\nl3\r\nPress Enter to continue\r\n"},
    };
    for (const Case &c : cases) {
        testsupport::PtySession s(KLV_PROBE, c.args, root.env(), work);
        // Waiting for the prompt first shows that the probe stops there; the key sent next lets it
        // run to its end.
        ASSERT_TRUE(s.expect(c.shown)) << c.args[0] << ": " << s.output();
        s.send("\r");
        EXPECT_EQ(s.wait(), 0) << c.args[0];
        EXPECT_EQ(s.output().find("<ENTER>"), std::string::npos) << s.output();
    }
}

// With standard input not a terminal nobody can press a key: no prompt, no
// wait, and the input is left alone.
TEST_F(ProbeTest, NoPagePromptWithoutATerminal) {
    RunResult r = probe({"sink", "1", "2", "-", "a\nb\nc"}, "xy");
    EXPECT_EQ(r.out, "a\nb\nc");
    r = probe({"writer-page", "3", "l1", "l2", "l3", "l4"}, "\n\n");
    EXPECT_EQ(r.out, "l1\nl2\nl3\nl4\n");
    // probe() hands over a fixed input text, so this run is set up by hand. Its limit of 10
    // seconds is shorter than the 30 for which the shell keeps the input open, so waiting for data
    // would show as a timeout.
    RunOptions held;
    held.cwd = work;
    held.env = root.env();
    held.timeoutMs = 10000;
    // Standard input that stays open without data must not hold the run up.
    r = runProgram("/bin/bash",
                   {"-c", "exec < <(sleep 30); p=$!; \"$0\" sink 1 1 - 'a\nb\n'; rc=$?; kill $p; exit $rc", KLV_PROBE},
                   held);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(ProbeTest, WriterFileInPieces) {
    RunResult r = probe({"writer-file", work + "/w.txt", "5000"});
    ASSERT_EQ(r.exitCode, 0);
    // 4094 is two full blocks of 2047, on disk before the last flush. The remaining 906 bytes
    // follow at the end and complete the 5000.
    EXPECT_EQ(r.err, "before=4094\nDriveFull=0 errorCase=0\n");
    EXPECT_EQ(file("w.txt"), std::string(5000, 'z'));
    EXPECT_EQ(r.out, "");
    // A device is not taken as the output file: nothing is written to it.
    r = probe({"writer-file", root.charDevice("/nodes/full", 1, 7), "10"});
    EXPECT_EQ(r.err, "before=0\nDriveFull=0 errorCase=0\n");
}

TEST_F(ProbeTest, MessagesEncodedOnScreen) {
    EXPECT_EQ(probe({"message", "0x80002"}).out, "\nExit Code: 0x00\n");
    // The text is not used as a format: %s comes out as it is, while the markup characters are
    // encoded.
    EXPECT_EQ(probe({"message", "0x1", "<a&b> %s"}).out, "&lt;a&amp;b&gt; %s");
    EXPECT_EQ(probe({"message", "0x20001"}).out, "");

    // The exit-code line writes out what the file collected, itself included;
    // the file gets the message encoded as the screen does.
    RunResult r = probe({"message-file", work + "/m.txt"});
    const std::string encoded = "before &lt;x&gt; &amp; &apos;q&apos; &quot;d&quot;\n\nExit Code: 0x03\n";
    EXPECT_EQ(r.out, encoded);
    EXPECT_EQ(file("m.txt"), encoded);
    EXPECT_EQ(r.err, "DriveFull=0 errorCase=0\n");
}

TEST_F(ProbeTest, OutOfMemoryMessage) {
    // Under AddressSanitizer these options make a failed allocation return null instead of ending
    // the process, so the probe reaches its own message, and no leak report can change the exit
    // code.
    RunResult r = probe({"oom"}, "", {{"ASAN_OPTIONS", "allocator_may_return_null=1:detect_leaks=0"}});
    EXPECT_EQ(r.out, "Not enough memory to continue.\n\n");
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(ProbeTest, LibraryFromInstallationFolder) {
    root.writeFile("/opt/kelvra/lib64/libklvprobe.so", testsupport::slurp(KLV_PROBE_LIB), 0755);
    RunResult r = probe({"loadlib", "klvprobe"});
    // 42 is what ProcessLibCommand in ProbeLib.cpp returns, so the output shows that the function
    // was found and called.
    EXPECT_EQ(r.out, "loaded 42\n");
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(ProbeTest, LibraryMissingGivesOneErrorLine) {
    RunResult r = probe({"loadlib", "klvnothere"});
    EXPECT_EQ(r.exitCode, 1);
    std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 2u) << r.out;
    EXPECT_NE(l[0].find("libklvnothere.so"), std::string::npos);
    EXPECT_EQ(l[1], "not loaded");
}

TEST_F(ProbeTest, LibraryInWorkingFolderOnlyWhenTrusted) {
    ::chmod(work.c_str(), 0755);
    put("libklvprobe.so", testsupport::slurp(KLV_PROBE_LIB), 0755);
    EXPECT_EQ(probe({"loadlib", "klvprobe"}).out, "loaded 42\n");
    ::chmod((work + "/libklvprobe.so").c_str(), 0775);
    // Group write permission on the library is enough for a refusal. Just the last line is
    // compared, so error text before it does not matter.
    EXPECT_EQ(lines(probe({"loadlib", "klvprobe"}).out).back(), "not loaded");
    ::chmod((work + "/libklvprobe.so").c_str(), 0755);
    ::chmod(work.c_str(), 0777);
    // The library is back at 0755 here, so the refusal comes from the mode of the folder alone.
    EXPECT_EQ(lines(probe({"loadlib", "klvprobe"}).out).back(), "not loaded");
    ::chmod(work.c_str(), 0755);
}

TEST_F(ProbeTest, ApplicationLogLine) {
    ASSERT_EQ(probe({"applog", "0", "7", "msg"}).exitCode, 0);
    std::vector<std::string> l = lines(file("CmdTool.log"));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        l[0],
        std::regex(
            R"(^[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}  \(Command Tool\)\(Fatal\) probe\.cpp 7 : msg$)")))
        << l[0];
    // Mode 2 writes nothing, so the count stays at one. Mode 1 then starts the file again: still
    // one line, but the new one.
    ASSERT_EQ(probe({"applog", "2", "4", "off"}).exitCode, 0);
    EXPECT_EQ(lines(file("CmdTool.log")).size(), 1u);
    ASSERT_EQ(probe({"applog", "1", "4", "fresh"}).exitCode, 0);
    l = lines(file("CmdTool.log"));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NE(l[0].find(": fresh"), std::string::npos);
}

TEST_F(ProbeTest, FailedFileWritesLoseNothing) {
    RunResult r = probe({"sink-retry", work + "/s.txt"});
    // DriveFull is still reported at the end although the file is complete: each piece is there
    // once and in order, 1000, 1100 and 10 bytes.
    EXPECT_EQ(r.err, "DriveFull=1 errorCase=0\n");
    EXPECT_EQ(file("s.txt"), std::string(1000, 'a') + std::string(1100, 'b') + std::string(10, 'c'));

    r = probe({"writer-retry", work + "/w.txt"});
    EXPECT_EQ(r.err, "DriveFull=1 errorCase=0\n");
    EXPECT_EQ(file("w.txt"), std::string(3000, 'w') + "end");
}

TEST_F(ProbeTest, JsonToFileUnencodedAndPaged) {
    RunResult r = probe({"json-file", work + "/j.txt"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file("j.txt"), "{\n\"Controllers\":[\n{\n\t\"Controller\" : \"0\",\n\t\"Note\" : \"a<b\"\n}\n]\n}\n");

    // Paged without a terminal: the document as it is.
    r = probe({"json-page", "3"}, "\n\n\n");
    // On the screen the field lines are encoded, their quotes as well as the < in "a<b", while the
    // quotes around "Controllers" come out raw. In the file above nothing is encoded.
    EXPECT_EQ(r.out, "{\n\"Controllers\":[\n{\n"
                     "\t&quot;Controller&quot; : &quot;0&quot;,\n\t&quot;Note&quot; : &quot;a&lt;b&quot;\n}\n"
                     "]\n}\n");
}
