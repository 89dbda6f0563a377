// Engine runs through the adapter against the engine stand-in: input file,
// arguments, root variable, exit codes, time-out, signals, version gate.
#include "EngineFixture.h"

#include "CQarnVrellAdapter.h"
#include "InventoryClasses.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using enginetest::EngineTest;

namespace {

// A value that is not an array gives an empty list, because toArray() then returns an empty array.
// A missing "args" or "lines" entry therefore shows up as a failed comparison.
QStringList strings(const QJsonValue &v) {
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

} // namespace

// Staging and source are different folders here, so the checks can tell which path went where:
// VRELL_ROOT and SOURCEPATH carry the source, while the working directory, REPORTDIR and the debug
// log folder lie in staging.
TEST_F(EngineTest, StageRunHandsTheEngineItsArgumentsRootAndDecryptedInput) {
    stageEngine();
    writeScenario({{"version", "Vrell 8.2.0"}});
    facade.rest.user = "admin";
    facade.rest.password = "S3cr3t-Pa55";
    auto options = HSharedPtr(new CHIntent("CKavriInstallationOptions"));
    // FirmwareOnly comes out as ROMONLY=YES and Rewrite as REWRITE=YES in the expected lines
    // below.
    options->setBool("FirmwareOnly", true);
    options->setBool("Rewrite", true);
    facade.records["Settings.InstallationOptions"] = options;

    CQarnVrellAdapter adapter(staging, source, &facade, false, true);
    ASSERT_EQ(adapter.getVrellVersion(), 0);
    // Only major and minor are kept: "Vrell 8.2.0" becomes "8.2".
    EXPECT_EQ(adapter.getEngineVersion().toStdString(), "8.2");
    HIntentList needs;
    bool self = false;
    QString selfName;
    adapter.stage(needs, self, selfName, 600000);

    const QJsonObject run = lastRun();
    ASSERT_FALSE(run.isEmpty());
    EXPECT_EQ(run["error"].toString(), "");
    const QString input = adapter.inputFilePath("stageinputfile.txt");
    EXPECT_EQ(strings(run["args"]).join(' ').toStdString(),
              QStringList({"-overridedb", "-inputfileenc", input}).join(' ').toStdString());
    EXPECT_EQ(run["env"].toObject()["VRELL_ROOT"].toString(), source);
    EXPECT_FALSE(run["env"].toObject().contains("QARNVRELL_ROOT"));
    EXPECT_EQ(run["cwd"].toString(), staging + "/x64");
    // The lists are joined before they are compared, so the order of the lines and the blank line
    // ahead of [TARGETS] are part of what is checked.
    const QStringList expected{"DEBUGLOGDIR=" + staging + "/vrelldebuglogdir",
                               "SILENT=YES",
                               "SOURCEPATH=" + source,
                               "DRYRUN=YES",
                               "COMBINED_REPORT=YES",
                               "ONFAILEDDEPENDENCY=OMITCOMPONENT",
                               "REPORTDIR=" + staging,
                               "ROMONLY=YES",
                               "REWRITE=YES",
                               "",
                               "[TARGETS]",
                               "HOST=localhost",
                               "USECURRENTCREDENTIAL=YES",
                               "ZUV_USERNAME=admin",
                               "ZUV_PASSWORD=S3cr3t-Pa55",
                               "[END]"};
    EXPECT_EQ(strings(run["lines"]).join('\n').toStdString(), expected.join('\n').toStdString());

    // The record holds the mode as a plain number, so octal 0600 has to arrive as decimal 384.
    EXPECT_EQ(run["inputFileMode"].toInt(), 0600);
    // The password reaches no file but the stand-in's own record of what it got.
    for (const std::string &path : filesHolding("S3cr3t-Pa55"))
        EXPECT_NE(path.find("/.vrell/run-"), std::string::npos) << path;
    EXPECT_TRUE(logHas("VRELL input file content is DEBUGLOGDIR="));
}

// Each operation's input file lies owner-only in the staging folder itself
// and stays after the run, encrypted under the run's own key, until the next
// run of the same operation replaces it. A link planted at its name is
// never written through.
TEST_F(EngineTest, InputFilesStayInTheStagingFolderUntilTheNextRunOfTheirOperation) {
    stageEngine();
    writeScenario({{"version", "Vrell 8.2.0"}});
    facade.rest.user = "admin";
    facade.rest.password = "S3cr3t-Pa55";
    // Each input file name is paired with the call that writes it, so the same checks run over all
    // three operations. The return values are dropped here; the run record and the file on disk
    // decide.
    const std::vector<std::pair<std::string, std::function<void(CQarnVrellAdapter &)>>> operations = {
        {"stageinputfile.txt",
         [](CQarnVrellAdapter &a) {
             HIntentList needs;
             bool self = false;
             QString name;
             a.stage(needs, self, name, 600000);
         }},
        {"deployinputfile.txt", [](CQarnVrellAdapter &a) { a.install(); }},
        {"verifyinputfile.txt",
         [](CQarnVrellAdapter &a) {
             HIntentList left;
             a.verify(left);
         }},
    };
    const std::string folder = staging.toStdString();
    std::map<std::string, std::string> first;
    for (const auto &op : operations) {
        // Every run gets a new adapter, so nothing held inside one object can carry over to the
        // next operation.
        CQarnVrellAdapter adapter(staging, staging, &facade, false, true);
        ASSERT_EQ(adapter.getVrellVersion(), 0);
        op.second(adapter);
        const std::string path = folder + "/" + op.first;
        EXPECT_EQ(lastRun()["inputFile"].toString().toStdString(), path) << op.first;
        EXPECT_EQ(lastRun()["error"].toString(), "") << op.first;
        struct stat st {};
        // lstat does not follow links: a symbolic link at this name would be seen as a link and
        // fail the regular-file check, where stat would report its target.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << op.first;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << op.first;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << op.first;
        first[op.first] = testsupport::slurp(path);
        // An empty first copy would let the later "not equal" check pass for any non-empty file
        // and prove nothing about the key.
        EXPECT_FALSE(first[op.first].empty()) << op.first;
    }
    // All three stay; the second run of each replaces its own file only.
    for (const auto &op : operations) {
        CQarnVrellAdapter adapter(staging, staging, &facade, false, true);
        ASSERT_EQ(adapter.getVrellVersion(), 0);
        // One other file serves as the witness: the deploy file while stage runs, the stage file
        // while deploy or verify runs.
        const std::string others = op.first == "stageinputfile.txt" ? "deployinputfile.txt" : "stageinputfile.txt";
        // Read afresh just before the run, because the witness may already have been replaced in
        // this loop. When deploy runs, the stage file is the one written by the second stage run.
        const std::string before = testsupport::slurp(folder + "/" + others);
        op.second(adapter);
        const std::string again = testsupport::slurp(folder + "/" + op.first);
        EXPECT_NE(again, first[op.first]) << op.first << ": a new key makes a new file";
        EXPECT_EQ(testsupport::slurp(folder + "/" + others), before) << op.first;
        first[op.first] = again;
    }
    // The search covers the staging folder too, where the three input files still lie after six
    // runs, so it also shows that they do not hold the password as plain text.
    for (const std::string &path : filesHolding("S3cr3t-Pa55"))
        EXPECT_NE(path.find("/.vrell/run-"), std::string::npos) << path;
    EXPECT_FALSE(QDir(staging + "/vrellinput").exists());

    // A link at an input file's name: the file it leads to stays as it was.
    root.writeFile("/victim", "keep");
    for (const auto &op : operations) {
        const std::string path = folder + "/" + op.first;
        // The unlink has to succeed, since the earlier runs left a file at this name, and symlink
        // would fail with the name still taken.
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(::symlink(root.at("/victim").c_str(), path.c_str()), 0);
        CQarnVrellAdapter adapter(staging, staging, &facade, false, true);
        // The result is left unchecked on purpose of scope: whether the operation succeeds or
        // fails, the content behind the link must be unchanged.
        op.second(adapter);
        EXPECT_EQ(root.readFile("/victim"), "keep") << op.first;
    }
}

// An input file that cannot be written (a folder or a FIFO at its name, as
// an earlier run may leave) runs no engine: the engine is never handed what
// stood there, the operation fails and the log says why; the entry stays.
TEST_F(EngineTest, AnInputFileThatCannotBeWrittenRunsNoEngine) {
    stageEngine();
    writeScenario({{"version", "Vrell 8.2.0"}});
    // Unlike the table in the test before, these calls hand back the operation's result, which
    // must be 1 when the file is refused.
    const std::vector<std::pair<std::string, std::function<int(CQarnVrellAdapter &)>>> operations = {
        {"stageinputfile.txt",
         [](CQarnVrellAdapter &a) {
             HIntentList needs;
             bool self = false;
             QString name;
             return a.stage(needs, self, name, 600000);
         }},
        {"deployinputfile.txt", [](CQarnVrellAdapter &a) { return a.install(); }},
        {"verifyinputfile.txt",
         [](CQarnVrellAdapter &a) {
             HIntentList left;
             return a.verify(left);
         }},
    };
    const std::string folder = staging.toStdString();
    for (const auto &op : operations) {
        for (const char *kind : {"folder", "FIFO"}) {
            const std::string path = folder + "/" + op.first;
            // Clears what the previous pass left, such as the folder that stays after a refusal;
            // otherwise mkdir or mkfifo would fail because the name exists.
            testsupport::removeTree(path);
            // The FIFO is the harder case: an ordinary blocking open for writing waits until a
            // reader appears, so code that simply opened the name could hang.
            ASSERT_EQ(std::string(kind) == "folder" ? ::mkdir(path.c_str(), 0700) : ::mkfifo(path.c_str(), 0600), 0);
            CQarnVrellAdapter adapter(staging, staging, &facade, false, true);
            ASSERT_EQ(adapter.getVrellVersion(), 0);
            // Counted after the version query, so the difference below belongs to the operation
            // alone.
            const int runs = runCount();
            // A deploy or verify removes a FIFO left there first and writes its file.
            const bool removed = std::string(kind) == "FIFO" && op.first != "stageinputfile.txt";
            const int result = op.second(adapter);
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0) << op.first << " " << kind;
            // Of the six combinations, two take this branch: deploy with a FIFO and verify with a
            // FIFO. They must add exactly one run and leave a regular file; the other four must
            // add none.
            if (removed) {
                EXPECT_EQ(runCount(), runs + 1) << op.first << " " << kind;
                EXPECT_TRUE(S_ISREG(st.st_mode)) << op.first << " " << kind;
                continue;
            }
            EXPECT_EQ(result, 1) << op.first << " " << kind;
            EXPECT_EQ(runCount(), runs) << op.first << " " << kind;
            // S_IFMT keeps only the file type bits, so this asks whether the folder is still a
            // folder and the FIFO still a FIFO, whatever the permissions.
            EXPECT_EQ(st.st_mode & S_IFMT, std::string(kind) == "folder" ? S_IFDIR : S_IFIFO) << op.first;
            EXPECT_TRUE(logHas("The engine's input file " + path + " was not written")) << op.first << " " << kind;
        }
        testsupport::removeTree(folder + "/" + op.first);
    }
}

// No engine is needed, as only the text is built. With both flags set, stage and deploy end in
// FORCEALL=YES while verify adds no such line; a single flag gives SOFTWAREONLY=YES or
// ROMONLY=YES. The short paths "S" and "P" show up in REPORTDIR and SOURCEPATH.
TEST_F(EngineTest, InputFileOptionLinesFollowTheOperationAndSettings) {
    struct Case {
        const char *operation;
        bool software, firmware, direct;
        QStringList tail;
    } cases[] = {
        {"Stage", true, true, false, {"ONFAILEDDEPENDENCY=OMITCOMPONENT", "REPORTDIR=S", "FORCEALL=YES"}},
        {"Deploy", true, true, true, {"SOURCEPATH=P", "ONFAILEDDEPENDENCY=OMITCOMPONENT", "FORCEALL=YES"}},
        {"Deploy", true, false, false, {"SILENT=YES", "SOURCEPATH=P", "SOFTWAREONLY=YES"}},
        {"Verify", true, true, false, {"ONFAILEDDEPENDENCY=OMITCOMPONENT", "REPORTDIR=S"}},
        {"Verify", false, true, false, {"REPORTDIR=S", "ROMONLY=YES"}},
    };
    for (const Case &c : cases) {
        auto options = HSharedPtr(new CHIntent("CKavriInstallationOptions"));
        options->setBool("SoftwareOnly", c.software);
        options->setBool("FirmwareOnly", c.firmware);
        facade.records["Settings.InstallationOptions"] = options;
        facade.set("Settings", "DirectDeploy", c.direct);
        CQarnVrellAdapter adapter("S", "P", &facade, false, false);
        const QStringList lines = adapter.prepareInputFileContents(c.operation).split('\n');
        // Compares just the end of the text: a tail of three entries is held against the last
        // three lines. The neighbours listed in a tail also prove that no other line slipped in
        // between them.
        EXPECT_EQ(lines.mid(lines.size() - c.tail.size()).join('|').toStdString(), c.tail.join('|').toStdString())
            << c.operation;
        EXPECT_EQ(lines.first(), "SILENT=YES") << "old engine has no debug line";
        // Catches a doubled line and one that stands ahead of the compared tail. In the last case,
        // verify with firmware only, the tail starts at REPORTDIR=S, so the line is seen by this
        // count alone.
        EXPECT_EQ(lines.count("ONFAILEDDEPENDENCY=OMITCOMPONENT"),
                  QString(c.operation) == "Deploy" && !c.direct ? 0 : 1);
    }
}

// The bypass is an argument for the 7.x versions, with a different name in 7.4 and 7.5, and a line
// of input text for 8.1. With tpmAbsent at 1 neither is added.
TEST_F(EngineTest, TpmBypassTakesTheFormTheEngineVersionKnows) {
    struct Case {
        const char *version;
        int tpmAbsent;
        QStringList arguments;
        QString text;
    } cases[] = {
        {"Vrell 7.4.1", 0, {"-ignore_tpm"}, ""},
        {"Vrell 7.5.0", 0, {"-tpmbypass"}, ""},
        {"Vrell 8.1.0", 0, {}, "TPMBYPASS=YES\n"},
        {"Vrell 8.1.0", 1, {}, ""},
    };
    stageEngine();
    for (const Case &c : cases) {
        writeScenario({{"version", c.version}});
        facade.rest.tpmAbsent = c.tpmAbsent;
        CQarnVrellAdapter adapter(staging, source, &facade, false, true);
        // The version is queried before the bypass is asked for, because the form expected below
        // depends on it.
        ASSERT_EQ(adapter.getVrellVersion(), 0) << c.version;
        QStringList arguments;
        QString text;
        adapter.addTpmBypass(arguments, text);
        EXPECT_EQ(arguments.join(' ').toStdString(), c.arguments.join(' ').toStdString()) << c.version;
        EXPECT_EQ(text.toStdString(), c.text.toStdString()) << c.version;
    }
}

// The lower bound lies between 7.3, refused with 49, and 7.4, accepted. Output without a number is
// refused the same way. A refusal does not clear the version: 7.3.1 gives 49 and still reports
// "7.3". A lone major number such as "Vrell 9" passes but leaves the version text empty. In the
// HighSecurity state 7.5 is refused with 108, while 8.1 passes.
TEST_F(EngineTest, VersionGateOnTheEngineVersionOutput) {
    struct Case {
        const char *output;
        const char *state;
        int code;
        const char *version;
    } cases[] = {
        {"Vrell 8.2.0", "Production", 0, "8.2"},
        {"Vrell 7.3.1", "Production", 49, "7.3"},
        {"Vrell 9", "Production", 0, ""},
        {"Vrell 7.4", "Production", 0, "7.4"},
        {"Vrell seven", "Production", 49, ""},
        {"", "Production", 49, ""},
        {"Vrell 7.5.0", "HighSecurity", 108, "7.5"},
        {"Vrell 8.1.0", "HighSecurity", 0, "8.1"},
    };
    stageEngine();
    for (const Case &c : cases) {
        writeScenario({{"version", c.output}});
        facade.rest.securityState = c.state;
        CQarnVrellAdapter adapter(staging, source, &facade, false, true);
        EXPECT_EQ(adapter.getVrellVersion(), c.code) << c.output;
        EXPECT_EQ(adapter.getEngineVersion().toStdString(), c.version) << c.output;
    }
    // Outside the supported hardware the security state is not asked.
    CGlobal::supportedHardware = false;
    // The security state is still HighSecurity from the last table entry, and 7.5.0 gave 108 with
    // it above, so a result of 0 shows that the state played no part.
    writeScenario({{"version", "Vrell 7.5.0"}});
    CQarnVrellAdapter adapter(staging, source, &facade, false, true);
    EXPECT_EQ(adapter.getVrellVersion(), 0);
}

// stageEngine is not called, so there is no program to query. The last constructor argument
// selects the generation: true gives 101, false gives 46.
TEST_F(EngineTest, VersionQueryOfAMissingEngineNamesTheGeneration) {
    CQarnVrellAdapter newer(staging, source, &facade, false, true);
    EXPECT_EQ(newer.getVrellVersion(), 101);
    CQarnVrellAdapter older(staging, source, &facade, false, false);
    EXPECT_EQ(older.getVrellVersion(), 46);
}

TEST_F(EngineTest, ExitCodesMapToResultsAndNodeStatus) {
    // Negative codes are listed beside their unsigned twins because a process exit status keeps
    // only the low eight bits: -1 arrives as 255 and -4 as 252. Both forms must map alike. Codes
    // outside the table's known ones, such as 42, give result 1 and "Unknown".
    struct Case {
        int exit;
        int result;
        const char *status;
    } cases[] = {{0, 2, "Success"},
                 {1, 3, "SuccessRebootRequired"},
                 {2, 1, "Unknown"},
                 {3, 4, "UptoDate"},
                 {255, 5, "GeneralFailure"},
                 {-1, 5, "GeneralFailure"},
                 {254, 6, "BadParameter"},
                 {-2, 6, "BadParameter"},
                 {253, 7, "FailedToRunComponent"},
                 {-3, 7, "FailedToRunComponent"},
                 {252, 1, "CommandFailed"},
                 {-4, 1, "CommandFailed"},
                 {42, 1, "Unknown"}};
    CQarnVrellAdapter adapter(staging, source, &facade, false, true);
    for (const Case &c : cases) {
        EXPECT_EQ(adapter.validateCommandResponse(c.exit), c.result) << c.exit;
        EXPECT_EQ(adapter.convertToLumoNodeStatus(c.exit).toStdString(), c.status) << c.exit;
    }
    // Through a real engine run.
    stageEngine();
    for (int exit : {1, 252, 254}) {
        writeScenario({{"deploy", QJsonObject{{"exitCode", exit}}}});
        CQarnVrellAdapter run(staging, staging, &facade, false, true);
        // The table above has already fixed the mapping, so it can serve as the expected value:
        // exits 1, 252 and 254 must make install return 3, 1 and 6.
        EXPECT_EQ(run.install(), run.validateCommandResponse(exit)) << exit;
    }
}

TEST_F(EngineTest, HangingEngineIsKilledAtTheTimeOut) {
    // The engine hangs on purpose: its run limit is shortened for it alone.
    const testsupport::ScopedEnv limit("KAVRI_TEST_CHILD_LIMIT_MS", "2000");
    stageEngine();
    writeScenario({{"stage", QJsonObject{{"hang", true}}}});
    // The process check reads this fixed listing, so an engine that happens to run on the test
    // machine cannot influence the result.
    root.fakeDefault("ps", "  PID TTY          TIME CMD\n    1 ?        00:00:01 init\n");
    CQarnVrellAdapter adapter(staging, source, &facade, false, true);
    HIntentList needs;
    bool self = false;
    QString name;
    EXPECT_EQ(adapter.stage(needs, self, name, 200000), 1);
    // The log names the limit the caller passed, 200000, and not the shortened 2000 that really
    // ended the wait.
    EXPECT_TRUE(logHas("Timeout occurred = 200000 \n"));
    EXPECT_FALSE(CGlobal::isQarnVrellRunning());
}

TEST_F(EngineTest, EngineKilledBySignalIsAFailure) {
    stageEngine();
    // Signal 1 is the telling case: taken for an exit code, it would map to result 3,
    // "SuccessRebootRequired", instead of a failure.
    for (int sig : {1 /* SIGHUP */, 9 /* SIGKILL */, 11 /* SIGSEGV */}) {
        writeScenario({{"deploy", QJsonObject{{"signal", sig}}}});
        CQarnVrellAdapter adapter(staging, staging, &facade, false, true);
        EXPECT_EQ(adapter.install(), 1) << sig;
        EXPECT_TRUE(logHas("VRELL was ended by a signal; the run has failed")) << sig;
    }
}

TEST_F(EngineTest, WrapKeyComesOnlyFromARootOnlySettingsFile) {
    stageEngine();
    // Even an empty scenario receives the wrap key from writeScenario, so the engine side knows
    // the right key and the failure below comes from the settings file.
    writeScenario({});
    // Readable by others: refused, the engine gets no usable key.
    root.writeFile("/opt/kavri/vital/engine.conf", std::string("SessionKeyWrapKey=") + enginetest::kWrapKey + "\n",
                   0644);
    CQarnVrellAdapter adapter(staging, staging, &facade, false, true);
    // 6 is the result that exit codes 254 and -2 map to, "BadParameter".
    EXPECT_EQ(adapter.install(), 6);
    EXPECT_EQ(lastRun()["keyLine"].toString(), "");
    EXPECT_TRUE(logHas("Failed to export the key used to encrypt VRELL input file"));
    EXPECT_TRUE(logHas("Engine settings file refused (not a regular file of root with mode 0600): "));
    // The refusal may name the file, but the key inside it must not reach the log.
    EXPECT_EQ(logText().find(enginetest::kWrapKey), std::string::npos);
}

// The first two listings show that a full path with arguments and the bare older name both count.
// The third holds vrell_service_x64, which shares the prefix but is not an engine program and must
// not count.
TEST_F(EngineTest, EngineProcessCheckLooksForEitherEngineProgram) {
    struct Case {
        const char *listing;
        bool running;
    } cases[] = {
        {"  PID CMD\n  12 /opt/kavri/stagingdirectory/x64/vrell_bin_x64 -inputfileenc f\n", true},
        {"  PID CMD\n  12 qarnvrell_bin_x64\n", true},
        {"  PID CMD\n  12 vrell_service_x64\n  13 kavri /svc\n", false},
    };
    for (const Case &c : cases) {
        root.fakeDefault("ps", c.listing);
        EXPECT_EQ(CGlobal::isQarnVrellRunning(), c.running) << c.listing;
    }
}
