// kelvra end to end: envelope, normalisation, refusals, logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CmdToolManager.h"
#include "E2EHelpers.h"

namespace {

using testsupport::TempRoot;

// Runs the kelvra program with given arguments and checks what it leaves behind: standard output,
// standard error, exit code and the files in its work folder. A test makes a TempRoot, stages the
// RAID library in it if the command is to find one, then calls fe::kelvra and reads the results.
// Staging has to come before the run, because the program looks for the library while it handles
// the command. The masking test differs: it calls maskSecrets directly in the test process. The
// normalisation cases read the debug log through loggedCommand, which cuts out the text after a
// fixed marker.
std::string loggedCommand(const TempRoot &root) {
    std::string log = testsupport::slurp(root.path() + "/work/kelvra.log");
    const std::string tag = "CtMain::main processing for command=";
    size_t p = log.find(tag);
    // The returned text equals no expected command, so a missing log line shows up as a readable
    // mismatch.
    if (p == std::string::npos)
        return "<no log line>";
    size_t e = log.find('\n', p);
    // With the 36-character tag at p = 0 and the newline at e = 38, two characters are taken, such
    // as "h ". The trailing blank is kept, which is why the expected strings end in one. Without a
    // newline e is npos, and substr cuts the huge count down to the rest of the log.
    return log.substr(p + tag.size(), e - p - tag.size());
}

// The arguments leave out the program name; the expected text must match the logged command
// exactly, blanks included.
struct NormCase {
    std::vector<std::string> args;
    std::string expected;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// NormCase; a failing case is then shown as its command line.
void PrintTo(const NormCase &c, std::ostream *os) {
    *os << "kelvra";
    for (const auto &a : c.args)
        *os << " " << a;
}

class Normalisation : public testing::TestWithParam<NormCase> {};

// The rewritten command string as main logs it.
TEST_P(Normalisation, CommandString) {
    TempRoot root;
    fe::Run run = fe::kelvra(root, GetParam().args);
    EXPECT_EQ(loggedCommand(root), GetParam().expected);
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "");
}

// Words starting with a slash or backslash are split into names and numbers: "/c0/v1" becomes "/ c
// 0/ v 1 ". If the command ends in help or ?, the numbers turn into x, so "s3-10" gives "sx-x"; a
// final "legacy" keeps them. "-h", "-?" and "-HELP" become h. "-v" becomes version when it stands
// alone but stays as it is after "/c0". With "-f" the paths are left unsplit, and
// "file=/tmp/fw.rom" keeps its slashes.
INSTANTIATE_TEST_SUITE_P(
    FrontEnd, Normalisation,
    testing::Values(NormCase{{}, "pleh ? "}, NormCase{{"/c0/e252/s3", "show", "all"}, "/ c 0/ e 252/ s 3 show all "},
                    NormCase{{"/c0/v1", "show"}, "/ c 0/ v 1 show "}, NormCase{{"/call", "show"}, "/ call show "},
                    NormCase{{"/C0/V1", "SHOW"}, "/ C 0/ V 1 SHOW "},
                    NormCase{{"\\c0\\v1", "show"}, "\\ c 0\\ v 1 show "},
                    NormCase{{"/c0/v12", "show", "help"}, "/ cx/ vx show help "},
                    NormCase{{"/c0/e252/s3-10", "show", "?"}, "/ cx/ ex/ sx-x show ? "},
                    NormCase{{"/c0/v12", "show", "help", "legacy"}, "/ c 0/ v 12 show help legacy "},
                    NormCase{{"help", "/c0"}, "help / c0 "}, NormCase{{"/c0", "-HELP"}, "/ cx h "},
                    NormCase{{"-h"}, "h "}, NormCase{{"-?"}, "h "}, NormCase{{"-v"}, "version "},
                    NormCase{{"V"}, "version "}, NormCase{{"/c0", "-v"}, "/ c 0 -v "},
                    NormCase{{"/c0", "download", "file=/tmp/fw.rom"}, "/ c 0 download file=/tmp/fw.rom "},
                    NormCase{{"/c0", "-f", "a/b"}, "/c0 -f a/b "}, NormCase{{"/c0", "show", "s0"}, "/ c 0 show s0 "}));

// The value is replaced by six stars whatever its length, so the log does not give the length
// away. Key words match in any case and also at the end of a longer word, as in usesecuritykey. A
// comma or a quoted blank belongs to the value, so "p,q" disappears whole. The value of keyid
// stays readable, and a key word with nothing after it is left alone.
TEST(FrontEnd, MaskSecretsInLoggedCommand) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"/ c 0 set securitykey=Abc1 passphrase=p,q ", "/ c 0 set securitykey=****** passphrase=****** "},
        {"/ c 0 set OldSecurityKey=x SecurityKey=y ", "/ c 0 set OldSecurityKey=****** SecurityKey=****** "},
        {"-CreateSecurityKey -SecurityKey abc -a0 ", "-CreateSecurityKey -SecurityKey ****** -a0 "},
        {"x key=\"a b\" keyid=7 ", "x key=****** keyid=7 "},
        {"/ c 0 show securitykey ", "/ c 0 show securitykey "},
        {"/ c 0 set x,usesecuritykey:v1 passWORD-v2 y ", "/ c 0 set x,usesecuritykey:****** passWORD-****** y "},
        {"/ c 0 show ", "/ c 0 show "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(maskSecrets(c.in), c.out) << c.in;
}

TEST(FrontEnd, SecurityKeyNeverReachesTheLog) {
    TempRoot root;
    fe::Run run = fe::kelvra(root, {"/c0", "set", "securitykey=TopSecret77", "passphrase=PassWord88"});
    std::string log = testsupport::slurp(run.cwd + "/kelvra.log");
    // This shows that the command was logged at all; with an empty log the two absence checks
    // below would pass without proving anything.
    EXPECT_NE(log.find("securitykey=******"), std::string::npos) << log;
    EXPECT_EQ(log.find("TopSecret77"), std::string::npos);
    EXPECT_EQ(log.find("PassWord88"), std::string::npos);
}

TEST(FrontEnd, NologCreatesNoLog) {
    TempRoot root;
    fe::Run run = fe::kelvra(root, {"/c0", "show", "nolog"});
    // The file itself must be absent; an empty log would fail too.
    EXPECT_FALSE(root.exists("/work/kelvra.log"));
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "");
}

// Together with kTail this frames the expected body, so that whole outputs can be compared byte
// for byte. Both are plain pointers: one side of the first + must be a std::string, or the
// expression does not compile.
const char *const kHead = "<?xml version=\"1.0\"?><output xmlns:esxcli=\"kelvra\">\n<list type=\"string\">\n<string>\n";
const char *const kTail = "</string></list></output>";

// Builds the expected JSON body of a failed command. Its quotes are written as &quot; because the
// JSON travels as text inside an XML element. The description is inserted unescaped, so it must
// not contain characters that need encoding. An empty controller stands for a failure tied to no
// single controller.
std::string jsonStatus(const std::string &controller, const std::string &description) {
    std::string s = fe::jsonStatusHead(controller);
    s += "\t\t&quot;Status&quot; : &quot;Failure&quot;,\n"
         "\t\t&quot;Description&quot; : &quot;" +
         description + "&quot;\n\t}\n}\n]\n}\n";
    return s;
}

TEST(FrontEnd, NamedControllerNotFoundJson) {
    TempRoot root;
    fe::stageRaidLibrary(root);
    fe::Run run = fe::kelvra(root, {"/c5", "show", "J"});
    // Comparing the full output also catches a second status document or a changed blank, which a
    // search for the description would miss.
    EXPECT_EQ(run.r.out, kHead + jsonStatus("5", "Controller 5 not found") + kTail);
    EXPECT_EQ(fe::checkEnvelope(run.r.out, true), "");
    EXPECT_NE(run.r.exitCode, 0);
    EXPECT_EQ(run.r.err, "");
}

TEST(FrontEnd, AllControllersNoneFoundJson) {
    TempRoot root;
    fe::stageRaidLibrary(root);
    fe::Run run = fe::kelvra(root, {"/call", "show", "J"});
    // Asking for all controllers when there are none is a failure, not an empty success, and the
    // controller passed to the head is empty.
    EXPECT_EQ(run.r.out, kHead + jsonStatus("", "No Controller found") + kTail);
    EXPECT_EQ(fe::checkEnvelope(run.r.out, true), "");
    EXPECT_NE(run.r.exitCode, 0);
}

TEST(FrontEnd, AllControllersNoneFoundText) {
    TempRoot root;
    fe::stageRaidLibrary(root);
    fe::Run run = fe::kelvra(root, {"/call", "show"});
    // The operating system line comes from fe::osText(), while the version line is literal and has
    // to be changed here whenever the program's version text changes.
    EXPECT_EQ(run.r.out, std::string(kHead) + "CLI Version = 007.3210.0000.0000 Mar 19, 2025\n" +
                             "Operating system = " + fe::osText() + "\n" +
                             "Status = Failure\nDescription = No Controller found\n\n" + kTail);
    EXPECT_NE(run.r.exitCode, 0);
}

// Without the RAID library the loader's error line is shown, encoded, and the
// no-controller path runs.
TEST(FrontEnd, NoRaidLibraryNoController) {
    TempRoot root;
    fe::Run run = fe::kelvra(root, {"/call", "show"});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "");
    EXPECT_NE(run.r.out.find("/opt/kelvra/lib64/libparvel.so: cannot open shared object file"), std::string::npos)
        << run.r.out;
    EXPECT_NE(run.r.out.find("Description = No Controller found"), std::string::npos) << run.r.out;
    EXPECT_NE(run.r.exitCode, 0);
    // The loader's message has to arrive inside the envelope, so nothing may be left on standard
    // error.
    EXPECT_EQ(run.r.err, "");
}

TEST(FrontEnd, NoArgumentsRunsTheGeneralHelp) {
    TempRoot root;
    fe::stageRaidLibrary(root);
    fe::Run run = fe::kelvra(root, {});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "");
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // that the output starts with this text.
    EXPECT_EQ(run.r.out.rfind(std::string(kHead) + "\n      Kelvra SAS Customization Utility Ver ", 0), 0u)
        << run.r.out;
    EXPECT_NE(run.r.out.find("help - lists all the commands with their usage. E.g. kelvra help\n"), std::string::npos)
        << run.r.out;
    // The help stands alone: no status block follows it, even though the exit code is not zero.
    EXPECT_EQ(run.r.out.find("Status = "), std::string::npos) << run.r.out;
    // The general help answers -1, which the root processor turns into 255.
    EXPECT_EQ(run.r.exitCode, 255);
    std::string log = testsupport::slurp(run.cwd + "/kelvra.log");
    EXPECT_NE(log.find("processed for subtokenID=1 "), std::string::npos) << log;
}

// A command the grammar rejects is answered by the general help, once, on
// the command object itself: the controllers it named (one of them absent)
// are neither looked for nor reported.
TEST(FrontEnd, RejectedCommandNamingControllersRunsTheHelpOnce) {
    TempRoot root;
    fe::stageRaidLibrary(root);
    fe::Run run = fe::kelvra(root, {"/c0,7", "start"});
    EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "");
    const std::string banner = "Kelvra SAS Customization Utility Ver ";
    size_t first = run.r.out.find(banner);
    // The test must stop here if the banner is missing: npos + 1 wraps to 0, and the next search
    // would start over from the beginning and pass.
    ASSERT_NE(first, std::string::npos) << run.r.out;
    EXPECT_EQ(run.r.out.find(banner, first + 1), std::string::npos) << run.r.out;
    // Had the controllers been looked up, the absent one would have produced a "not found"
    // description, as "/c5" does in the JSON test.
    EXPECT_EQ(run.r.out.find("not found"), std::string::npos) << run.r.out;
    EXPECT_EQ(run.r.out.find("Controller = "), std::string::npos) << run.r.out;
    EXPECT_NE(run.r.exitCode, 0);
}

TEST(FrontEnd, EveryOutputIsWellFormed) {
    // The mix covers the empty command, an unknown word, the largest 32-bit signed number, the
    // characters XML reserves, and a control byte, DEL and a two-byte UTF-8 letter.
    const std::vector<std::vector<std::string>> commands = {{},
                                                            {"/c0", "show"},
                                                            {"/c0", "show", "J"},
                                                            {"/call", "show", "all", "J"},
                                                            {"v"},
                                                            {"-v"},
                                                            {"bogus"},
                                                            {"/c0", "show", "2147483647"},
                                                            {"/c0", "<&>\"'"},
                                                            {"/c0", "show", "\x01\x7f\xc3\xa9"},
                                                            {"show"},
                                                            {"show", "J"}};
    for (const auto &args : commands) {
        // A fresh root for each command keeps logs and files of one run from affecting the next.
        TempRoot root;
        fe::stageRaidLibrary(root);
        fe::Run run = fe::kelvra(root, args);
        bool json = false;
        // JSON is expected only if an argument is exactly "J"; a word that merely contains the
        // letter does not count.
        for (const auto &a : args)
            json = json || a == "J";
        // The label names the failing command, since all of them share one loop; for the empty
        // command it is empty.
        std::string label;
        for (const auto &a : args)
            label += a + " ";
        EXPECT_EQ(fe::checkEnvelope(run.r.out, json), "") << label << "\n" << run.r.out;
        EXPECT_FALSE(run.r.timedOut) << label;
        // Signal 0 means the process ended by itself; a crash after the closing tag would pass the
        // envelope check alone.
        EXPECT_EQ(run.r.signal, 0) << label;
        EXPECT_EQ(run.r.err, "") << label;
    }
}

// The answer goes to the named file, or without a name to a file of its own:
// never among the lines of the debug log.
TEST(FrontEnd, LogFileOptionSendsTextToTheFile) {
    const struct {
        const char *option;
        const char *file;
    } cases[] = {{"logfile=out.txt", "out.txt"}, {"logfile", "kelvra-output.log"}};
    for (const auto &c : cases) {
        TempRoot root;
        fe::stageRaidLibrary(root);
        fe::Run run = fe::kelvra(root, {"/call", "show", c.option});
        // Both names are relative, so the file is looked for in the folder the program ran in.
        std::string file = testsupport::slurp(run.cwd + "/" + c.file);
        EXPECT_NE(file.find("Description = No Controller found"), std::string::npos) << c.option << "\n" << file;
        EXPECT_EQ(file.find("CtMain::main processing"), std::string::npos) << c.option << "\n" << file;
        std::string log = testsupport::slurp(run.cwd + "/kelvra.log");
        EXPECT_NE(log.find("CtMain::main processing"), std::string::npos) << c.option << "\n" << log;
        EXPECT_EQ(log.find("No Controller found"), std::string::npos) << c.option << "\n" << log;
        // The answer has moved to the file, yet standard output must still carry a complete
        // envelope.
        EXPECT_EQ(run.r.out.find("No Controller found"), std::string::npos) << run.r.out;
        EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "");
    }
}

// The log-file option, "J" and the page option exclude each other: either
// order is a syntax error answered by the general help. With the log file
// named first its attribute is already in place, so the answer goes there.
TEST(FrontEnd, JsonAndLogFileTogetherAreRefused) {
    {
        TempRoot root;
        fe::stageRaidLibrary(root);
        fe::Run run = fe::kelvra(root, {"/call", "show", "J", "logfile=out.txt"});
        EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "");
        // "expecting $end" is the parser's way of saying that the command was already complete
        // after J, so whichever exclusive option comes second is the unexpected token.
        EXPECT_NE(run.r.out.find("syntax error, unexpected TOKEN_SET_LOG_FILE_NAME, expecting $end"), std::string::npos)
            << run.r.out;
        // The help answers in plain text although J was given.
        EXPECT_NE(run.r.out.find("Use J as the last option to print the command output in JSON format\n"),
                  std::string::npos)
            << run.r.out;
        // The parser stopped at the log-file option before it took effect, so no file may appear.
        EXPECT_FALSE(root.exists("/work/out.txt"));
        EXPECT_NE(run.r.exitCode, 0);
    }
    {
        TempRoot root;
        fe::stageRaidLibrary(root);
        fe::Run run = fe::kelvra(root, {"/call", "show", "logfile=out.txt", "J"});
        EXPECT_EQ(fe::checkEnvelope(run.r.out, false), "");
        EXPECT_NE(run.r.out.find("syntax error, unexpected TOKEN_JSON, expecting $end"), std::string::npos)
            << run.r.out;
        std::string file = testsupport::slurp(run.cwd + "/out.txt");
        EXPECT_NE(file.find("help - lists all the commands with their usage."), std::string::npos) << file;
        // Only the help text moves to the file; the syntax error was found on standard output
        // above.
        EXPECT_EQ(run.r.out.find("help - lists all"), std::string::npos) << run.r.out;
        EXPECT_NE(run.r.exitCode, 0);
    }
}

} // namespace
