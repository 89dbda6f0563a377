// The controller's security key through the program against the simulated
// firmware's key store: the result rows, the key file and the strength
// rule, and no key text anywhere under the test root or in any output.
#include "PdCmdRig.h"

namespace {

using namespace pdtest;

// Starts each test with drive security on and no key set. Tests send their commands through key(),
// which keeps the results for the search for key text at the end.
class SecurityKey : public PdCommandRig {
protected:
    void SetUp() override { stage(secureScenario()); }
    // Keeps a copy of the run for tracesOf(). A command sent through run() directly would escape
    // the search of the output.
    fe::Run key(const std::vector<std::string> &args) {
        fe::Run r = run(args);
        runs.push_back(r);
        return r;
    }
    // Outlives a new stage() within a test: the files of an earlier root are gone by then, but the
    // output of its runs is still searched.
    std::vector<fe::Run> runs;
};

// A "Controller Properties" table of one row (the first row is the header).
std::string props(const std::vector<std::string> &rows) {
    // The rules are as wide as the header, trailing spaces included, so the header must be given
    // with its exact padding and `rows` must not be empty.
    std::string line(rows[0].size(), '-');
    std::string t = "Status = Success\nDescription = None\n\n\nController Properties :\n=====================\n\n" +
                    line + "\n" + rows[0] + "\n" + line + "\n";
    for (size_t i = 1; i < rows.size(); ++i)
        t += rows[i] + "\n";
    return t + line + "\n\n\n";
}

// One command with its expected answer, as cut out by body(), and the exit code of the program.
struct Step {
    const char *name;
    std::vector<std::string> args;
    std::string answer;
    int exit;
};

// The wrong key also meets the strength rule, with nine characters of all four classes. Comparing
// it therefore gets as far as the mismatch answer with code 70 instead of stopping at "Invalid
// Key" with 255.
const char *const kKey = "Abcdef1!";
const char *const kPhrase = "Phrase-77x";
const char *const kNext = "Newkey1!x";
const char *const kWrong = "Wrong1!xx";
// Longer than the 32-character field; its first 32 characters are the key.
const std::string kLongWrong = std::string("Newkey1!x") + std::string(23, 'z') + "tail!";

// The steps share one root and depend on their order: the controller goes from no key to kKey,
// then to kNext by the rekey, and back to none by the delete. Moving a step changes the answers
// after it; "set again", for example, needs the key from "set". Where a row has an ErrCd, the exit
// code equals it.
TEST_F(SecurityKey, SetRekeyCompareDeleteAndEscrow) {
    const std::vector<Step> steps = {
        {"weak key refused",
         {"/c0", "set", "securitykey=abcdefgh"},
         failure("Invalid Key",
                 {"Ctrl Method       Result ErrMsg      ErrCd ", "   0 Set Security -      Invalid Key   255 "}),
         255},
        {"set",
         {"/c0", "set", std::string("securitykey=") + kKey, std::string("passphrase=") + kPhrase},
         props({"Ctrl Method  Result  ", "   0 set Key Success "}),
         0},
        {"set again",
         {"/c0", "set", std::string("securitykey=") + kNext},
         failure("None", {"Ctrl Method       Result             ", "   0 Set Security FW Already Has Key "}),
         255},
        {"compare",
         {"/c0", "compare", std::string("securitykey=") + kKey},
         props({"Ctrl Method      Result  ", "   0 compare Key Success "}),
         0},
        {"compare wrong",
         {"/c0", "compare", std::string("securitykey=") + kWrong},
         failure("None", {"Ctrl Method      Result ErrMsg                                        ErrCd ",
                          "   0 compare Key -      specified securitykey/passphrase is not valid    70 "}),
         70},
        {"rekey with a wrong old key",
         {"/c0", "set", std::string("securitykey=") + kNext, std::string("oldsecuritykey=") + kWrong},
         failure("None",
                 {"Ctrl Method     Result ErrMsg           ErrCd ", "   0 update Key -      rekeyLock failed    70 "}),
         70},
        {"rekey",
         {"/c0", "set", std::string("securitykey=") + kNext, std::string("oldsecuritykey=") + kKey},
         props({"Ctrl Method     Result  ", "   0 update Key Success "}),
         0},
        {"old key no longer matches",
         {"/c0", "compare", std::string("securitykey=") + kKey},
         failure("None", {"Ctrl Method      Result ErrMsg                                        ErrCd ",
                          "   0 compare Key -      specified securitykey/passphrase is not valid    70 "}),
         70},
        // Cut to its field it would match the key: refused, nothing sent.
        {"compare with a longer wrong key",
         {"/c0", "compare", "securitykey=" + kLongWrong},
         failure("None", {"Ctrl Method      Result ErrMsg      ErrCd ", "   0 compare Key -      Invalid Key   255 "}),
         255},
        {"compare new key",
         {"/c0", "compare", std::string("securitykey=") + kNext},
         props({"Ctrl Method      Result  ", "   0 compare Key Success "}),
         0},
        {"key id",
         {"/c0", "set", "securitykey", "keyid=kid-77"},
         props({"Ctrl Method    Result  ", "   0 set Keyid Success "}),
         0},
        {"key id too long",
         {"/c0", "set", "securitykey", "keyid=" + std::string(257, 'k')},
         failure("None", {"Ctrl Method    Result             ", "   0 set Keyid KeyId Wrong Length "}),
         255},
        {"delete",
         {"/c0", "delete", "securitykey"},
         props({"Ctrl Method     Result  ", "   0 delete Key Success "}),
         0},
        {"delete without a key",
         {"/c0", "delete", "securitykey"},
         failure("None", {"Ctrl Method     Result                   ", "   0 delete Key There is no Security key "}),
         255},
    };
    // Earlier compare steps may already have logged this opcode, so the check needs the count from
    // just before the step, not zero.
    size_t verifiesBefore = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // The step is found by its name here and again after the run. Renaming it in the table
        // alone would silently drop the check.
        if (std::string(s.name) == "compare with a longer wrong key")
            verifiesBefore = journal("0x01150500").size();
        fe::Run r = key(s.args);
        EXPECT_EQ(body(r), s.answer);
        EXPECT_EQ(r.r.exitCode, s.exit);
        if (std::string(s.name) == "compare with a longer wrong key") {
            EXPECT_EQ(journal("0x01150500").size(), verifiesBefore);
        }
    }
    // The key values travel only in the key commands, never in the journal.
    for (const std::string &secret : {std::string(kKey), std::string(kPhrase), std::string(kNext), std::string(kWrong),
                                      kLongWrong, kLongWrong.substr(0, 32)})
        EXPECT_EQ(tracesOf(secret, runs), std::vector<std::string>()) << secret;
}

// The pass phrase stored with the key is given as `securitykey=` on import and accepted there,
// while a wrong value is refused. The journal covers the whole test, so the order of the two
// imports matters to the counts.
TEST_F(SecurityKey, ForeignImportWithTheEscrowPassPhrase) {
    ASSERT_EQ(key({"/c0", "set", std::string("securitykey=") + kKey, std::string("passphrase=") + kPhrase}).r.exitCode,
              0);
    // Makes the unconfigured drives 18 and 19 (slots 8 and 9) foreign in the simulated firmware;
    // 4096 is the controller's id in the scenario. Without this there would be nothing to import.
    ASSERT_EQ(simctl({"foreign", "4096", "18", "19"}), 0);
    fe::Run wrong = key({"/c0/fall", "import", std::string("securitykey=") + kWrong});
    EXPECT_NE(wrong.r.exitCode, 0);
    // The wrong key must stop the import before its firmware command is sent. With none logged
    // here, the single entry expected below belongs to the import with the pass phrase.
    EXPECT_TRUE(journal("0x04060400").empty());
    fe::Run r = key({"/c0/fall", "import", std::string("securitykey=") + kPhrase});
    EXPECT_EQ(body(r), "Status = Success\nDescription = Operation on foreign configuration Succeeded\n\n"
                       "Total Foreign PDs = 0\n\n");
    EXPECT_EQ(journal("0x04060400").size(), 1u);
    // An overlong key, 104 characters, must make even the show command fail; just the exit code is
    // checked.
    fe::Run longer = key({"/c0/fall", "show", "securitykey=" + std::string(104, 'p')});
    EXPECT_NE(longer.r.exitCode, 0);
    for (const std::string &secret : {std::string(kKey), std::string(kPhrase), std::string(kWrong)})
        EXPECT_EQ(tracesOf(secret, runs), std::vector<std::string>()) << secret;
}

struct FileCase {
    const char *name;
    std::string content;
    std::string answer;
};

// Checks how a key file is read for set and then for compare. The set cases cover the key words,
// comments and surplus words; the compare cases cover a key alone, an extra key word, a missing
// file and a FIFO.
TEST_F(SecurityKey, KeyFile) {
    // Key words match in either case, text after # is ignored and the words after a value are
    // dropped, so the first file sets the key Abcdef1!. The line joined with an equals sign is
    // answered as an invalid key, not as an unknown key word.
    const std::vector<FileCase> cases = {
        {"mixed case key word, comments, extra words",
         "# the key\nsecurityKey Abcdef1! more words\nPassPhrase Phrase-77x # its phrase\n\nKEYID kid-1 x\n",
         props({"Ctrl Method  Result  ", "   0 set Key Success "})},
        {"unknown key word", "SECURITYKEY Abcdef1!\nCOLOUR blue\n",
         "Status = Failure\nDescription = invalid input\n\n"},
        {"pass phrase without a key", "PASSPHRASE Phrase-77x\n",
         "Status = Failure\nDescription = invalid options present in the file\n\n"},
        {"joined with an equals sign", "SECURITYKEY=Abcdef1!\n",
         failure("Invalid Key",
                 {"Ctrl Method       Result ErrMsg      ErrCd ", "   0 Set Security -      Invalid Key   255 "})},
        {"volatile key where none is offered", "SECURITYKEY Abcdef1!\nVOLATILEKEY on\n",
         "Status = Failure\nDescription = VolatileKey is not supported\n\n"},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root for each case: the key set by the first one would otherwise turn later
        // answers into "FW Already Has Key".
        stage(secureScenario());
        tr->writeFile("/work/keys.txt", c.content);
        fe::Run r = key({"/c0", "set", "securitykey", "file=keys.txt"});
        EXPECT_EQ(body(r), c.answer);
    }
    // A compare file holds the key alone.
    stage(secureScenario());
    // This key stays in place for the compares below, which share the root and rewrite cmp.txt
    // between runs.
    ASSERT_EQ(key({"/c0", "set", std::string("securitykey=") + kKey}).r.exitCode, 0);
    tr->writeFile("/work/cmp.txt", std::string("SECURITYKEY ") + kKey + "\n");
    EXPECT_EQ(body(key({"/c0", "compare", "securitykey", "file=cmp.txt"})),
              props({"Ctrl Method      Result  ", "   0 compare Key Success "}));
    // KEYID is accepted in a file for set, as in the first case above, but refused in one for
    // compare, even though the key itself matches.
    tr->writeFile("/work/cmp.txt", std::string("SECURITYKEY ") + kKey + "\nKEYID k\n");
    EXPECT_EQ(body(key({"/c0", "compare", "securitykey", "file=cmp.txt"})),
              "Status = Failure\nDescription = invalid options present in the file\n\n");
    EXPECT_EQ(body(key({"/c0", "compare", "securitykey", "file=absent.txt"})),
              "Status = Failure\nDescription = source file not found\n\n");
    // A FIFO is not waited on.
    std::string fifo = tr->path() + "/work/pipe";
    // Nothing writes to the pipe, so a plain blocking open for reading would hang. The program has
    // to answer as it does for a missing file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(body(key({"/c0", "compare", "securitykey", "file=pipe"})),
              "Status = Failure\nDescription = source file not found\n\n");
    // The key files written by the test hold the secrets themselves, so hits under /work/ are
    // allowed. A hit in a run's output is listed as "<output>", which lacks that path and fails.
    // The pipe is still there, but listFiles() opens regular files alone and does not block on it.
    for (const std::string &secret : {std::string(kKey), std::string(kPhrase)})
        for (const std::string &where : tracesOf(secret, runs))
            EXPECT_NE(where.find("/work/"), std::string::npos) << secret << " in " << where;
}

TEST_F(SecurityKey, StrengthRule) {
    // The lengths sit on both sides of the limits: 7 and 8 characters, 32 and 33. In the fourth
    // key the two bytes after the digit are the only ones that can count as special, so it passes
    // because of them.
    const struct {
        const char *key;
        bool passes;
    } cases[] = {
        {"Abcdefg1", false},                          // no special character
        {"Abcdef1!", true},                           // all four classes in 8 characters
        {"Abcde1!", false},                           // 7 characters
        {"Abcdefg1\xc3\xa9", true},                   // bytes above 0x7F are special characters
        {"Abcdef1!Abcdef1!Abcdef1!Abcdef1!", true},   // 32 characters
        {"Abcdef1!Abcdef1!Abcdef1!Abcdef1!x", false}, // 33 characters
        {"ABCDEF1!", false},                          // no lower-case letter
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // A key accepted in one case would make the firmware refuse the next, so each case starts
        // without one.
        stage(secureScenario());
        fe::Run r = key({"/c0", "set", std::string("securitykey=") + c.key});
        EXPECT_EQ(r.r.exitCode == 0, c.passes) << body(r);
        // An accepted key is logged as one create command; a refused one must leave no entry,
        // which shows that the program checks the strength before sending.
        EXPECT_EQ(journal("0x01150100").size(), c.passes ? 1u : 0u);
    }
}

// The key id of the drives: none before a key is set, then the key's id.
TEST_F(SecurityKey, DriveKeyId) {
    // Without a key the drive still gets its row, with the Key-ID column filled by spaces to its
    // full width.
    fe::Run r = key({"/c0/e252/s0", "show", "securitykey", "keyid"});
    EXPECT_EQ(body(r), "Status = Success\nDescription = Show Drive Information Succeeded.\n\n\n"
                       "-------------------\nDrive-ID    Key-ID \n-------------------\n"
                       "/c0/e252/s0        \n-------------------\n\n");
    ASSERT_EQ(key({"/c0", "set", std::string("securitykey=") + kKey, "keyid=kid-77"}).r.exitCode, 0);
    r = key({"/c0/e252/s0,1", "show", "securitykey", "keyid"});
    EXPECT_EQ(body(r), "Status = Success\nDescription = Show Drive Information Succeeded.\n\n\n"
                       "-------------------\nDrive-ID    Key-ID \n-------------------\n"
                       "/c0/e252/s0 kid-77 \n/c0/e252/s1 kid-77 \n-------------------\n\n");
    // One command for the drive shown first and two for the pair shown after the key was set.
    EXPECT_EQ(journal("0x01150301").size(), 3u);
    EXPECT_EQ(tracesOf(kKey, runs), std::vector<std::string>());
}

// The key from the external key management server: the refusals before the
// server is asked (no support, a key already held, security off), each with
// nothing created.
TEST_F(SecurityKey, ExternalKeyServerRefusals) {
    // Adds bit 29 to the number that secureScenario() has already rewritten with bit 26. The
    // search must therefore use the rewritten text, 72351744, and not the original 5242880; the
    // result is 609222656. If the text were not found, replace() would throw std::out_of_range.
    const std::string withEkms = [] {
        std::string json = secureScenario(R"(, "bios": {"patch": [[9, 1, 2]]})");
        const std::string ops = "[1504, 4, " + std::to_string(5242880u | (1u << 26)) + "]";
        json.replace(json.find(ops), ops.size(),
                     "[1504, 4, " + std::to_string(5242880u | (1u << 26) | (1u << 29)) + "]");
        return json;
    }();
    // The cases also show the order of the checks: the last scenario has neither security nor
    // server support, and the answer is "Security Not Enabled", so security is looked at before
    // the server support.
    struct Case {
        const char *name;
        std::string scenario;
        bool keyFirst;
        std::string answer;
        int exit;
    } cases[] = {
        {"no server support", secureScenario(), false,
         failure("None",
                 {"Ctrl Method                  Result ErrMsg                                          ErrCd ",
                  "   0 Set Security using EKMS -      External Key Management Server is not supported   255 "}),
         255},
        {"a key already held", withEkms, true,
         failure("None", {"Ctrl Method       Result             ", "   0 Set Security FW Already Has Key "}), 255},
        {"security off", scenario(), false,
         failure("None", {"Ctrl Method       Result               ", "   0 Set Security Security Not Enabled "}), 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the root that SetUp() staged, since the cases need different controllers.
        stage(c.scenario);
        if (c.keyFirst) {
            ASSERT_EQ(key({"/c0", "set", std::string("securitykey=") + kKey}).r.exitCode, 0);
        }
        // Counted after the optional first key, because setting that key logs the same opcode.
        // With keyFirst the count is already 1 and must stay 1.
        const size_t creates = journal("0x01150100").size();
        fe::Run r = key({"/c0", "set", "securitykey", "useekms"});
        EXPECT_EQ(body(r), c.answer);
        EXPECT_EQ(r.r.exitCode, c.exit);
        EXPECT_EQ(journal("0x01150100").size(), creates);
    }
}

} // namespace
