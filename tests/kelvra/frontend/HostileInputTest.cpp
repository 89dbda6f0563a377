// kelvra end to end under hostile input: output files that are no plain
// files, broken configuration files, a controller library that fails, and
// secrets with blanks in them. Every output stays one well-formed document.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "E2EHelpers.h"
#include "PtySession.h"

namespace {

using testsupport::TempRoot;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

size_t count(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        ++n;
    return n;
}

std::string label(const std::vector<std::string> &args) {
    std::string s = "kelvra";
    for (const auto &a : args)
        s += " [" + a + "]";
    return s;
}

// Every regular file below a folder, joined.
void collectFiles(const std::string &dir, std::string &all) {
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (dirent *e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            collectFiles(path, all);
        else if (S_ISREG(st.st_mode))
            all += testsupport::slurp(path);
    }
    ::closedir(d);
}

// ---- the controller library fails ------------------------------------------

const char *const kControllers = R"("controllers": [
    {"id": 4096, "oem": 3, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}},
    {"id": 4097, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60}}])";

struct LibraryCase {
    const char *name;
    std::string scenario;
    const char *answer; // text of the last status document
    const char *err;    // standard error
};

void PrintTo(const LibraryCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class LibraryFaults : public testing::TestWithParam<LibraryCase> {};

// The JSON document is closed, the envelope too, and the library gets its
// exit request exactly once, whichever way the command ends.
TEST_P(LibraryFaults, JsonStaysWholeAndTheLibraryIsLeftOnce) {
    const LibraryCase &c = GetParam();
    TempRoot root;
    fe::stageRaidLibrary(root, c.scenario);
    fe::Run run = fe::kelvra(root, {"/call", "show", "J"});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, true), "") << run.r.out;
    EXPECT_TRUE(contains(run.r.out, c.answer)) << run.r.out;
    EXPECT_EQ(run.r.err, c.err);
    EXPECT_NE(run.r.exitCode, 0);
    std::string journal = testsupport::slurp(root.path() + "/parvelsim/journal.log");
    EXPECT_EQ(count(journal, "type=0\tcmd=9\t"), 1u) << journal;
}

INSTANTIATE_TEST_SUITE_P(
    HostileInput, LibraryFaults,
    testing::Values(
        // The OEM query of the second controller answers busy.
        LibraryCase{"BusyOemQuery",
                    std::string("{") + kControllers +
                        R"(, "faults": [{"ctrlId": 4097, "opcode": 17728641, "busy": true}]})",
                    "At least one controller is busy, try after sometime", ""},
        LibraryCase{"ExitFails", R"({"controllers": [], "faults": [{"cmdType": 0, "cmd": 9, "status": 32769}]})",
                    "No Controller found", "Failed to Exit From Parvel TZ Library.\n"},
        // A library that cannot list its controllers leaves their numbers unknown.
        LibraryCase{"InitFails", R"({"controllers": [], "faults": [{"cmdType": 0, "cmd": 0, "status": 32769}]})",
                    "The controller numbers from 0 on are unknown: the start of the RAID library failed with status "
                    "0x8001",
                    "Failed to Exit From Parvel TZ Library.\n"},
        LibraryCase{"ListFails", R"({"controllers": [], "faults": [{"cmdType": 0, "cmd": 3, "status": 32769}]})",
                    "The controller numbers from 0 on are unknown: the controller list request of the RAID library "
                    "failed with status 0x8001",
                    ""}),
    [](const testing::TestParamInfo<LibraryCase> &info) { return std::string(info.param.name); });

// Without JSON the failure line is a message inside the envelope.
TEST(HostileInput, LibraryExitFailureIsAMessageInText) {
    TempRoot root;
    fe::stageRaidLibrary(root, R"({"controllers": [], "faults": [{"cmdType": 0, "cmd": 9, "status": 32769}]})");
    fe::Run run = fe::kelvra(root, {"/call", "show"});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "") << run.r.out;
    EXPECT_TRUE(contains(run.r.out, "Failed to Exit From Parvel TZ Library.\n")) << run.r.out;
    EXPECT_EQ(run.r.err, "");
}

// ---- the output file ---------------------------------------------------------

struct OutputFileCase {
    const char *name;
    void (*prepare)(const TempRoot &root); // makes /work/out.txt
    bool written;                          // the command's text reaches out.txt
};

void PrintTo(const OutputFileCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class OutputFiles : public testing::TestWithParam<OutputFileCase> {};

TEST_P(OutputFiles, OnlyARegularOrNewFileIsWritten) {
    const OutputFileCase &c = GetParam();
    TempRoot root;
    fe::stageRaidLibrary(root);
    root.mkdirs("/work");
    root.writeFile("/elsewhere/target", "untouched\n");
    if (c.prepare != nullptr)
        c.prepare(root);
    fe::Run run = fe::kelvra(root, {"/call", "show", "logfile=out.txt"});
    EXPECT_FALSE(run.r.timedOut);
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "") << run.r.out;
    EXPECT_EQ(root.readFile("/elsewhere/target"), "untouched\n");
    struct stat st;
    ASSERT_EQ(::lstat(root.at("/work/out.txt").c_str(), &st), 0);
    if (c.written) {
        std::string text = root.readFile("/work/out.txt");
        EXPECT_TRUE(contains(text, "Description = No Controller found")) << text;
        EXPECT_EQ(text.rfind("before\n", 0), std::string(c.name) == "ExistingFile" ? 0u : std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostileInput, OutputFiles,
    testing::Values(
        OutputFileCase{"NewFile", nullptr, true},
        OutputFileCase{"ExistingFile", [](const TempRoot &root) { root.writeFile("/work/out.txt", "before\n"); }, true},
        // A FIFO nobody reads would block the open for ever.
        OutputFileCase{"Fifo",
                       [](const TempRoot &root) { ASSERT_EQ(::mkfifo(root.at("/work/out.txt").c_str(), 0600), 0); },
                       false},
        // A link is not followed, not even to a file.
        OutputFileCase{"SymbolicLink",
                       [](const TempRoot &root) {
                           ASSERT_EQ(::symlink(root.at("/elsewhere/target").c_str(), root.at("/work/out.txt").c_str()),
                                     0);
                       },
                       false}),
    [](const testing::TestParamInfo<OutputFileCase> &info) { return std::string(info.param.name); });

// ---- paging ---------------------------------------------------------------------

// Paged help read through a pipe: no prompt, nothing waits, one document.
TEST(HostileInput, PagedOutputWithoutATerminalIsOneDocument) {
    TempRoot root;
    fe::Run run = fe::kelvra(root, {"help", "page=5"});
    EXPECT_FALSE(run.r.timedOut);
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "") << run.r.out;
    EXPECT_FALSE(contains(run.r.out, "to continue")) << run.r.out;
}

// On a terminal the pages wait for a key, and what the terminal got is still
// one well-formed document.
TEST(HostileInput, PagedOutputOnATerminalIsOneDocument) {
    TempRoot root;
    root.mkdirs("/work");
    testsupport::PtySession s(testsupport::binDir() + "/kelvra", {"help", "page=20"}, root.env(),
                              root.path() + "/work");
    ASSERT_TRUE(s.expect("to continue"));
    for (int i = 0; i < 200 && !s.expect("</output>", 100); ++i)
        s.send("\r");
    EXPECT_EQ(s.wait(), 0);
    std::string text;
    for (char ch : s.output())
        if (ch != '\r')
            text += ch;
    // The terminal echoes the keys pressed; they are not the program's output.
    EXPECT_EQ(fe::checkEnvelope(text, false), "") << text;
    EXPECT_FALSE(contains(text, "<ENTER>")) << text;
}

// ---- the configuration file --------------------------------------------------

struct ConfigCase {
    const char *name;
    std::string ini;
    std::string startLine; // the first line of kelvra.log
};

void PrintTo(const ConfigCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class ConfigValues : public testing::TestWithParam<ConfigCase> {};

// The debug level is taken as read (a number beyond an int is held to it);
// whatever it is, the run answers as usual.
TEST_P(ConfigValues, LevelTakenAsRead) {
    const ConfigCase &c = GetParam();
    TempRoot root;
    root.writeFile("/work/kelvraconf.ini", c.ini);
    fe::Run run = fe::kelvra(root, {"-v"});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "") << run.r.out;
    EXPECT_EQ(run.r.err, "");
    EXPECT_EQ(run.r.exitCode, 0);
    std::string log = root.readFile("/work/kelvra.log");
    EXPECT_EQ(log.substr(0, log.find('\n')), c.startLine);
}

INSTANTIATE_TEST_SUITE_P(
    HostileInput, ConfigValues,
    testing::Values(ConfigCase{"LevelAbove", "DEBUGLEVEL=8\n", "------------Debug log started ini=1 level=8-----"},
                    ConfigCase{"LevelBelow", "DEBUGLEVEL=-3\n", "------------Debug log started ini=1 level=-3-----"},
                    ConfigCase{"LevelHuge", "DEBUGLEVEL=99999999999999999999\n",
                               "------------Debug log started ini=1 level=2147483647-----"},
                    ConfigCase{"LevelInRange", "DEBUGLEVEL=2\n", "------------Debug log started ini=1 level=2-----"}),
    [](const testing::TestParamInfo<ConfigCase> &info) { return std::string(info.param.name); });

// Rotation with a count outside its range keeps the default three logs and
// ends at once; a size too large for 32 bits is the default size.
TEST(HostileInput, RotationCountAndSizeBounded) {
    struct Case {
        std::string ini;
        bool rotated;
    };
    for (const Case &c : {Case{"ROTATELOGSIZE=0\nROTATELOGCOUNT=-1\n", true},
                          Case{"ROTATELOGSIZE=0\nROTATELOGCOUNT=4294967295\n", true},
                          Case{"ROTATELOGSIZE=4194304\n", false}, Case{"ROTATELOGSIZE=-1\n", false}}) {
        TempRoot root;
        root.writeFile("/work/kelvraconf.ini", c.ini);
        root.writeFile("/work/kelvra.log", "old log\n");
        root.writeFile("/work/kelvra.log.3", "oldest\n");
        fe::Run run = fe::kelvra(root, {"-v"});
        EXPECT_FALSE(run.r.timedOut) << c.ini;
        EXPECT_EQ(run.r.exitCode, 0) << c.ini;
        EXPECT_EQ(root.exists("/work/kelvra.log.1"), c.rotated) << c.ini;
        if (c.rotated) {
            EXPECT_EQ(root.readFile("/work/kelvra.log.1"), "old log\n") << c.ini;
            EXPECT_FALSE(root.exists("/work/kelvra.log.4")) << c.ini;
        }
    }
}

// A debug log name that is a second hard link to another file is not written:
// the other file stays as it was.
TEST(HostileInput, DebugLogThatIsASecondLinkLeavesItsFileAlone) {
    TempRoot root;
    root.mkdirs("/work");
    root.writeFile("/elsewhere/other", "untouched\n");
    ASSERT_EQ(::link(root.at("/elsewhere/other").c_str(), root.at("/work/kelvra.log").c_str()), 0);
    fe::Run run = fe::kelvra(root, {"-v"});
    EXPECT_EQ(run.r.exitCode, 0);
    EXPECT_EQ(root.readFile("/elsewhere/other"), "untouched\n");
}

// A comment is skipped whole, however long: its tail sets nothing.
TEST(HostileInput, LongCommentSetsNothing) {
    TempRoot root;
    // A comment line of 254 characters before the setting on the same line
    // (the size of the old fixed reads), another one longer still, and a
    // setting padded to more than 254 characters.
    std::string tail = "#" + std::string(253, 'c') + "LOGFILENAME=evil.log\n";
    std::string comment = "#" + std::string(300, 'c') + "LOGFILENAME=evil2.log\n";
    std::string longValue = "DEBUGLEVEL=3" + std::string(400, ' ') + "\n";
    root.writeFile("/work/kelvraconf.ini", comment + tail + longValue);
    fe::Run run = fe::kelvra(root, {"-v"});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "") << run.r.out;
    EXPECT_FALSE(root.exists("/work/evil.log"));
    EXPECT_FALSE(root.exists("/work/evil2.log"));
    ASSERT_TRUE(root.exists("/work/kelvra.log"));
    std::string log = root.readFile("/work/kelvra.log");
    EXPECT_EQ(log.substr(0, log.find('\n')), "------------Debug log started ini=1 level=3-----");
}

// The debug echo of SCREEN=1 goes to standard error: standard output is the
// envelope with its JSON document and nothing else.
TEST(HostileInput, ScreenEchoStaysOutOfTheDocument) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"/call", "show", "J"}, std::vector<std::string>{"/call", "show"}}) {
        TempRoot root;
        fe::stageRaidLibrary(root);
        root.writeFile("/work/kelvraconf.ini", "SCREEN=1\n");
        fe::Run run = fe::kelvra(root, args);
        EXPECT_EQ(fe::checkEnvelope(run.r.out, args.back() == "J"), "") << run.r.out;
        EXPECT_EQ(run.r.out.rfind("<?xml", 0), 0u) << run.r.out;
        EXPECT_FALSE(contains(run.r.out, "CtMain::main")) << run.r.out;
        EXPECT_TRUE(contains(run.r.err, "CtMain::main processing for command=")) << run.r.err;
    }
}

// ---- secrets ---------------------------------------------------------------------

struct SecretCase {
    std::vector<std::string> args;
    std::vector<std::string> secrets; // pieces that appear nowhere
    std::string logged;               // the masked command in kelvra.log
};

void PrintTo(const SecretCase &c, std::ostream *os) { *os << label(c.args); }

class SecretArguments : public testing::TestWithParam<SecretCase> {};

TEST_P(SecretArguments, MaskedWholeEverywhere) {
    const SecretCase &c = GetParam();
    TempRoot root;
    fe::stageRaidLibrary(root);
    fe::Run run = fe::kelvra(root, c.args);
    std::string everything = run.r.out + run.r.err;
    collectFiles(root.path(), everything);
    for (const std::string &secret : c.secrets)
        EXPECT_FALSE(contains(everything, secret)) << secret;
    std::string log = root.readFile("/work/kelvra.log");
    EXPECT_TRUE(contains(log, "CtMain::main processing for command=" + c.logged + "\n")) << log;
}

INSTANTIATE_TEST_SUITE_P(
    HostileInput, SecretArguments,
    testing::Values(
        SecretCase{{"/c0", "set", "securitykey=SeKr2 SeKr2b"}, {"SeKr2"}, "/ c 0 set securitykey=****** "},
        SecretCase{{"/c0", "set", "passphrase=PhRa1 PhRa1b", "keyid=Kid7"},
                   {"PhRa1"},
                   "/ c 0 set passphrase=****** keyid=Kid7 "},
        SecretCase{{"/c0", "set", "oldsecuritykey=OlD3 OlD3b", "SecurityKey=NeW4 NeW4b"},
                   {"OlD3", "NeW4"},
                   "/ c 0 set oldsecuritykey=****** SecurityKey=****** "},
        // The whole command in one argument: the value runs to its end.
        SecretCase{{"/c0 set key=KyY5 KyY5b"}, {"KyY5"}, "/ c 0 set key=****** "},
        SecretCase{{"-CreateSecurityKey", "-SecurityKey", "LeG6 LeG6b", "-a0"},
                   {"LeG6"},
                   "-CreateSecurityKey -SecurityKey ****** -a0 "},
        SecretCase{{"/c0", "set", "securitykey", "=", "EqU8 EqU8b"}, {"EqU8"}, "/ c 0 set securitykey = ****** "},
        // Misspelled, refused commands: every value after a word holding a
        // key word, whatever the separator and the case.
        SecretCase{{"/c0", "set", "/securitykey=SlA9"}, {"SlA9"}, "/ c 0 set / securitykey=****** "},
        SecretCase{{"/c0", "set", "x,securitykey=CoM1 CoM1b"}, {"CoM1"}, "/ c 0 set x,securitykey=****** "},
        SecretCase{{"/c0", "set", "securitykey:CoL2"}, {"CoL2"}, "/ c 0 set securitykey:****** "},
        SecretCase{{"/c0", "set", "usesecuritykey=UsE3"}, {"UsE3"}, "/ c 0 set usesecuritykey=****** "},
        SecretCase{{"/c0", "set", "SecurityKey", "SpC4"}, {"SpC4"}, "/ c 0 set SecurityKey ****** "},
        SecretCase{
            {"/c0", "set", "PassPhrase:PpH5", "keyid=Kid7"}, {"PpH5"}, "/ c 0 set PassPhrase:****** keyid=Kid7 "},
        SecretCase{{"/c0", "set", "newpassword=PwD6"}, {"PwD6"}, "/ c 0 set newpassword=****** "},
        SecretCase{{"/c0 set x/PASSWORD=PwD7 PwD7b"}, {"PwD7"}, "/ c 0 set x/ PASSWORD=****** "}));

} // namespace
