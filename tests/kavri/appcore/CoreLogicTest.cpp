// Executor base, executor factory, automatic mode, provider helpers and the
// poll cycle, driven in-process over in-memory controller doubles.
#include "FakeLinks.h"

#include "CCommandExecutor.h"
#include "CCommandExecutorFactory.h"
#include "CQARNTOOLSApplication.h"
#include "CLumoInterface.h"

#include "CGlobal.h"
#include "RunMark.h"
#include "TempRoot.h"
#include "../CommonLayerScope.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <limits>

#include <chrono>
#include <memory>
#include <optional>
#include <unistd.h>
#include <thread>
#include <string>
#include <vector>

using appcoretest::FakeFacade;

namespace {

// Runs executors, the executor factory and the application object inside the test process, with no
// controller or host tools behind them. A test puts answers into the FakeFacade, makes a call,
// then reads the result from the return code, the recorded writes, the counters, the captured
// standard output and the log text. The stored answers, the writes and the log live as long as the
// fixture, so loops over cases set again what they depend on, clear the writes where they matter,
// and search the log from a remembered length. An application has to get its service links before
// it is run, which both makeApp forms do. TestExecutor only makes the executor base class
// instantiable.
class TestExecutor : public CCommandExecutor {
public:
    using CCommandExecutor::CCommandExecutor;
    int execute() override { return 0; }
};

class Core : public ::testing::Test {
protected:
    void SetUp() override {
        // The resolver turns a message code into the name that ends up in message ids and mode
        // values. Only the codes the tests use are named, and that choice matters: an unnamed code
        // takes a different path in updateInstallState.
        CGlobal::setMessageNameResolver([](int code) -> QString {
            switch (code) {
            case 64:
                return "ScheduleMissed";
            case 67:
                return "StagedInOnDemandMode";
            case 68:
                return "StagedInAutoMode";
            case 69:
                return "DeployedInOnDemandMode";
            case 70:
                return "DeployedInAutoMode";
            case 82:
                return "WaitingForUpdateManagerInstruction";
            case 111:
                return "FailedDependencyComponent";
            case 5:
                return "InstallFailedName";
            // An empty name means the code is unknown. 4242 lands here in
            // InstallStateWithoutMessageNameOnlyResets, where the update stops after its first
            // write.
            default:
                return QString();
            }
        });
    }
    // The resolver is process-wide, so without this it would go on answering for tests that come
    // after this fixture.
    void TearDown() override { CGlobal::setMessageNameResolver(nullptr); }
    // Every log file of the temporary folder (the service cycle renews the
    // logger under the service's log name).
    std::string log() const {
        // Joined in name order. Callers keep log().size() as a position and search from there,
        // which works as long as the text before that position does not change.
        std::string all;
        for (const QString &f : CGlobal::tempDir.entryList({"*.log"}, QDir::Files, QDir::Name))
            all += testsupport::slurp(CGlobal::tempDir.filePath(f).toStdString());
        return all;
    }
    bool logHas(const std::string &t) const { return log().find(t) != std::string::npos; }
    // Tests change the facade after this returns and expect the application to see the change, so
    // the links are to the fixture's own objects. The application therefore must not outlive the
    // fixture.
    std::unique_ptr<CQARNTOOLSApplication> makeApp() {
        auto app = std::make_unique<CQARNTOOLSApplication>(argc, argv, false, true, false);
        app->setServiceLinks(facade.rest, facade, facade.sync);
        return app;
    }

    // An application whose process arguments are the given words.
    std::unique_ptr<CQARNTOOLSApplication> makeApp(const std::vector<std::string> &words, bool miniIso = false) {
        // The words, the pointers and the count are kept in the fixture because the application is
        // handed pointers into them. Calling this again replaces them, so an application made here
        // has to finish its run before the next one is made.
        words_ = words;
        words_.insert(words_.begin(), "kavri");
        ptrs_.clear();
        // The pointers are taken only after kavri was inserted in front. Inserting moves the
        // strings, so pointers taken earlier could be left dangling.
        for (std::string &w : words_)
            ptrs_.push_back(&w[0]);
        // The list ends with a null pointer as the argument list of main does, and the count
        // leaves it out: for /stage there are two words and three pointers.
        ptrs_.push_back(nullptr);
        wordCount_ = static_cast<int>(words_.size());
        auto app = std::make_unique<CQARNTOOLSApplication>(wordCount_, ptrs_.data(), false, true, miniIso);
        app->setServiceLinks(facade.rest, facade, facade.sync);
        return app;
    }

    // Members are built in the order of declaration and destroyed in reverse, so the temporary
    // root exists before the common-layer scope and the facade, and outlasts both.
    testsupport::TempRoot root;
    kavritest::CommonLayerScope common;
    FakeFacade facade;
    std::vector<std::string> words_;
    std::vector<char *> ptrs_;
    int wordCount_ = 0;
    int argc = 1;
    // A writable array rather than a literal, because the argument list takes plain char pointers.
    // Six bytes hold the five letters and the closing zero.
    char arg0[6] = "kavri";
    char *argv[2] = {arg0, nullptr};
};

TEST_F(Core, ShowMessageRules) {
    // The first flag marks a run of the service and the second a quiet run. Of the three executors
    // only this one, with both flags off, may write to standard output.
    TestExecutor console(false, false, nullptr);
    TestExecutor service(true, false, nullptr);
    TestExecutor quiet(false, true, nullptr);
    testing::internal::CaptureStdout();
    console.showMessage("", true, true, 0, 0);
    console.showMessage("  spaced \t  words  ", true, true, 5, 0);
    console.showMessage("as is", false, false, 1, 0);
    service.showMessage("from the service", true, true, 2, 0);
    quiet.showMessage("from a quiet run", true, true, 0, 7);
    // The empty message leaves no trace, not even a line break. With both switches on, the runs of
    // blanks shrink to one and a line break follows; with both off, the text goes out untouched
    // and without a break. The service and the quiet run add nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "spaced words\nas is");
    // The shortened form belongs to the console only and must not turn up in the log, while the
    // service's and the quiet run's messages are found nowhere but there.
    EXPECT_FALSE(logHas("spaced words"));
    EXPECT_TRUE(logHas("[ERROR]"));
    EXPECT_TRUE(logHas("as is"));
    EXPECT_TRUE(logHas("from the service"));
    EXPECT_TRUE(logHas("from a quiet run"));
    // The type is checked here and the text below. The try block alone would pass when nothing is
    // thrown, so this line is what proves that the call throws.
    EXPECT_THROW(console.isCommandAllowed(), std::runtime_error);
    try {
        console.isCommandAllowed();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "isCommandAllowed() is not implemented");
    }
    EXPECT_EQ(console.performShutdown(), 1);
    EXPECT_FALSE(console.checkActivationState());
}

TEST_F(Core, AdditionalMessageListAlwaysTen) {
    TestExecutor e(false, false, &facade);
    // Collects the MessageID of each entry. An entry without an id comes out as an empty string,
    // which is how the padding is recognised below.
    auto ids = [](const HIntentList &l) {
        QStringList out;
        bool ok = false;
        for (const HSharedPtr &r : l)
            out << r->getString("MessageID", ok);
        return out;
    };
    // Three codes fill the entries 0 to 2 in the order given, and the remaining seven are padding,
    // so the list has ten entries however few codes come in.
    HIntentList l = e.buildAdditionalMessageList({64, 82, 111}, {}, QString());
    ASSERT_EQ(l.size(), 10);
    QStringList got = ids(l);
    EXPECT_TRUE(got[0].endsWith(".ScheduleMissed"));
    EXPECT_TRUE(got[2].endsWith(".FailedDependencyComponent"));
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ(got[i], QString()) << i;
    facade.rest.lastError = "Base.1.0.Error";
    // Twelve candidates for ten places: the controller's last error goes first, the engine's id
    // second, and then the ten codes. Only eight codes still fit, so the last one, 82, falls off
    // the end.
    l = e.buildAdditionalMessageList({64, 64, 64, 64, 64, 64, 64, 64, 64, 82}, {{"a"}, {"b"}}, "ENGINE.1");
    got = ids(l);
    ASSERT_EQ(l.size(), 10);
    EXPECT_EQ(got[0], "Base.1.0.Error");
    EXPECT_EQ(got[1], "ENGINE.1");
    EXPECT_FALSE(got.join(",").contains("WaitingForUpdateManagerInstruction"));
    bool ok = false;
    // The argument lists are paired with the codes, not with the list positions: the first code
    // sits at index 2 behind the two leading ids, so it gets a. A code with no argument list left
    // has no MessageArgs member at all, rather than an empty one.
    EXPECT_EQ(l[2]->getStringList("MessageArgs", ok), QStringList{"a"});
    EXPECT_EQ(l[3]->getStringList("MessageArgs", ok), QStringList{"b"});
    EXPECT_FALSE(l[4]->hasMember("MessageArgs"));
}

TEST_F(Core, ScheduleMissedSeesValueBeforeReset) {
    facade.values["QARNKAVRI.Mode"] = "autodeploy";
    facade.values["Settings.UpdateSubOperationAllowed"] = "Stage";
    TestExecutor e(true, false, &facade);
    QList<int> extra;
    QList<QStringList> args;
    // One call both reads UpdateSubOperationAllowed and sets it back to Ignore. The extra code 82
    // is derived from the value Stage, so it can appear only if the reading comes before the
    // reset.
    e.updateInstallState("ScheduleFailed", 64, extra, args, QString());
    EXPECT_EQ(extra, QList<int>{82});
    EXPECT_TRUE(facade.writes.contains("Settings.UpdateSubOperationAllowed=Ignore"));
    EXPECT_TRUE(facade.writes.contains("Settings.RequestStatus=ScheduleFailed"));
    EXPECT_TRUE(facade.writes.contains("Settings.AdditionalMessageIDs"));
    EXPECT_TRUE(logHas("Schedule is missed due to WaitingForUpdateManagerInstruction"));
    // autodeploy with StageDeploy does not count; autodeployreboot does.
    facade.values["Settings.UpdateSubOperationAllowed"] = "StageDeploy";
    // The list is handed in by reference, and the 82 of the first call could still be in it. It
    // has to be emptied before an empty list can mean that no reason was added.
    extra.clear();
    e.updateInstallState("ScheduleFailed", 64, extra, args, QString());
    EXPECT_TRUE(extra.isEmpty());
    facade.values["QARNKAVRI.Mode"] = "autodeployreboot";
    facade.values["Settings.UpdateSubOperationAllowed"] = "StageDeploy";
    e.updateInstallState("ScheduleFailed", 64, extra, args, QString());
    // Same sub-operation value as in the case before, with only the mode changed from autodeploy
    // to autodeployreboot, and the schedule now counts as missed while waiting.
    EXPECT_EQ(extra, QList<int>{82});
}

TEST_F(Core, InstallStateWithoutMessageNameOnlyResets) {
    TestExecutor e(false, false, &facade);
    QList<int> extra;
    QList<QStringList> args;
    // The resolver has no name for 4242, so the code is handed straight back and the request
    // status activated is not written. Comparing the whole list of writes is what rules that write
    // out.
    EXPECT_EQ(e.updateInstallState("activated", 4242, extra, args, QString()), 4242);
    EXPECT_EQ(facade.writes, QStringList{"Settings.UpdateSubOperationAllowed=Ignore"});
}

TEST_F(Core, FailedDependenciesAndViaMode) {
    facade.values["SystemInventory.HasFailedDependencies"] = true;
    HIntentList comps;
    for (const char *n : {"a.zip", "b.rpm"}) {
        HSharedPtr c(new CHIntent());
        c->setString("ComponentFileName", n);
        comps << c;
    }
    // A component without a file name. It must be skipped when the names are joined: the expected
    // argument below is a.zip,b.rpm with no trailing comma.
    comps << HSharedPtr(new CHIntent());
    facade.values["SystemInventory.FailedDependencyComponents"] = QVariant::fromValue(comps);
    TestExecutor e(false, false, &facade);
    QList<int> extra;
    QList<QStringList> args;
    // A result other than zero from the synchroniser replaces the message code as the return
    // value, so the call gives 17 instead of 5 and tells the user that the request changed
    // meanwhile.
    facade.syncResult = 17;
    testing::internal::CaptureStdout();
    EXPECT_EQ(e.updateInstallState("InstallFailed", 5, extra, args, QString()), 17);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Operation request was changed unexpectedly while processing previous request\n");
    EXPECT_EQ(extra, QList<int>{111});
    ASSERT_EQ(args.size(), 1);
    // The names travel as one argument, joined by a comma, for the one extra code 111, so codes
    // and argument lists stay matched in number.
    EXPECT_EQ(args[0], QStringList{"a.zip,b.rpm"});
    facade.writes.clear();
    facade.syncResult = 0;
    extra.clear();
    args.clear();
    facade.values["SystemInventory.HasFailedDependencies"] = false;
    // The mode value combines the state with the kind of run. Staging from a command gives
    // StagedInOnDemandMode, and Installing from the service below gives DeployedInAutoMode, the
    // names the resolver holds for 67 and 70.
    e.updateInstallState("Staging", 5, extra, args, QString());
    EXPECT_TRUE(facade.writes.contains("Settings.InstallOrStageOccurredViaMode=StagedInOnDemandMode"));
    TestExecutor s(true, false, &facade);
    s.updateInstallState("Installing", 5, extra, args, QString());
    EXPECT_TRUE(facade.writes.contains("Settings.InstallOrStageOccurredViaMode=DeployedInAutoMode"));
    // With no ids to set the call answers 1.
    EXPECT_EQ(e.setAdditionalMessageIds({}), 1);
}

TEST_F(Core, FactoryRefusals) {
    CCommandExecutorFactory factory(&facade, &facade.rest, &facade.sync, false, false, false, false);
    // The raw pointer is kept only to compare addresses; the shared pointer owns the object. If a
    // refused request replaced the reference, data() would no longer match the marker.
    TestExecutor *marker = new TestExecutor(false, false, nullptr);
    CCommandExecutorSharedPtr executor(marker);
    // The command table runs from 1 to 30 with a gap at 24. The gap, both neighbours of the range
    // and a negative index are refused by an exception, not by a false result.
    for (int index : {24, 0, 31, -1}) {
        try {
            factory.createExecutors(index, HIntentList(), executor, false);
            ADD_FAILURE() << "no exception for " << index;
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "Failed to initialize command execution object; unsupported command");
        }
        EXPECT_EQ(executor.data(), marker);
    }
    // Index 25 outside queued mode and 30 without a password: false,
    // reference untouched.
    HSharedPtr user(new CHIntent());
    // A user name alone is not enough for index 30; the next test passes a password without a user
    // name and gets an executor.
    user->setString("parameter_name", "-U");
    user->setString("parameter_value", "bob");
    EXPECT_FALSE(factory.createExecutors(25, HIntentList(), executor, false));
    EXPECT_FALSE(factory.createExecutors(30, HIntentList{user}, executor, false));
    EXPECT_EQ(executor.data(), marker);
    EXPECT_TRUE(facade.writes.isEmpty());
}

// Every other index of the command table gets an executor (30 with a
// password). CONFIGURE and the controller-queue update (25) need the
// controller's REST adapter, which these doubles lack: the end-to-end
// ConfigureTest and QueuedUpdateTest build them through the program.
TEST_F(Core, FactoryBuildsEveryCommandOfTheTable) {
    CCommandExecutorFactory factory(&facade, &facade.rest, &facade.sync, false, false, false, false);
    HSharedPtr password(new CHIntent());
    password->setString("parameter_name", "-p");
    password->setString("parameter_value", "secret");
    for (int index = 1; index <= 30; ++index) {
        if (index == 24 || index == CommandIndex::Configure || index == CommandIndex::ZuvQueuedUpdate)
            continue;
        const HIntentList parameters = index == CommandIndex::AppAccountCreate ? HIntentList{password} : HIntentList();
        // A new, empty pointer in each round, so the null check cannot be satisfied by the
        // executor of the index before.
        CCommandExecutorSharedPtr executor;
        EXPECT_TRUE(factory.createExecutors(index, parameters, executor, false)) << index;
        EXPECT_FALSE(executor.isNull()) << index;
    }
}

// The automatic deploy writes the verification field only when it has no
// parameters; DEPLOYREBOOT writes it from its first parameter.
TEST_F(Core, FactoryVerifyFieldWrites) {
    HSharedPtr noAuto(new CHIntent());
    noAuto->setString("parameter_name", "noautoverify");
    noAuto->setString("parameter_value", "");
    CCommandExecutorFactory factory(&facade, &facade.rest, &facade.sync, false, false, false, false);
    CCommandExecutorSharedPtr executor;
    // The same noautoverify parameter is given to both commands. The automatic deploy ignores it
    // as far as the field is concerned and writes nothing.
    ASSERT_TRUE(factory.createExecutors(CommandIndex::AutoDeploy, HIntentList{noAuto}, executor, false));
    EXPECT_TRUE(facade.writes.isEmpty());
    ASSERT_TRUE(factory.createExecutors(CommandIndex::AutoDeploy, HIntentList(), executor, false));
    ASSERT_TRUE(factory.createExecutors(CommandIndex::DeployReboot, HIntentList{noAuto}, executor, false));
    // Both writes in their order: the automatic deploy without parameters gives autoVerify, and
    // DEPLOYREBOOT turns the lower-case parameter name into the field's spelling noAutoVerify.
    EXPECT_EQ(facade.writes, (QStringList{"QARNKAVRI.Verify=autoVerify", "QARNKAVRI.Verify=noAutoVerify"}));
}

TEST_F(Core, FactoryParameterScans) {
    auto param = [](const char *name, const char *value) {
        HSharedPtr p(new CHIntent());
        p->setString("parameter_name", name);
        if (value)
            p->setString("parameter_value", value);
        return p;
    };
    QString user, password;
    // The option name is matched in either case, values are trimmed, and a later one wins: -P
    // gives one, then -p replaces it with two.
    EXPECT_TRUE(CCommandExecutorFactory::parseAppAccountCredentials(
        {param("-U", " bob "), param("-P", "one"), param("-p", " two ")}, user, password));
    EXPECT_EQ(user, "bob");
    EXPECT_EQ(password, "two");
    bool nav = false, ohs = false;
    // An unrelated word in front does not end the scan, and the name is matched whatever its case.
    // The second flag keeps the value it came in with, as its option is not in the list.
    CCommandExecutorFactory::parseDeployOptions({param("SIMULATE", ""), param("NoAutoVerify", "")}, nav, ohs);
    EXPECT_TRUE(nav);
    EXPECT_FALSE(ohs);
    QString code;
    EXPECT_TRUE(CCommandExecutorFactory::firstParameterIs({param("KAVRIRETURNCODE", " 3 ")}, "kavrireturncode", &code));
    EXPECT_EQ(code, "3");
    // Only the first entry is looked at, so force in second place does not count. hasParameter,
    // checked next, searches the whole list and does find a second entry.
    EXPECT_FALSE(CCommandExecutorFactory::firstParameterIs({param("x", ""), param("force", "")}, "force"));
    EXPECT_TRUE(CCommandExecutorFactory::hasParameter({param("x", ""), param("SERVERSETTINGS", "")}, "serversettings"));
    // The backup name is compared with its case: backup_cfg.dat goes to the vital folder, while
    // the same name with a capital B is taken as an ordinary file of the temporary folder.
    EXPECT_EQ(CCommandExecutorFactory::backupFilePath("backup_cfg.dat").toStdString(),
              root.at("/opt/kavri/vital/backup_cfg.dat"));
    EXPECT_EQ(CCommandExecutorFactory::backupFilePath("Backup_cfg.dat"),
              CGlobal::tempDir.canonicalPath() + "/Backup_cfg.dat");
}

TEST_F(Core, AutoModeDecisions) {
    auto app = makeApp();
    // A null line marks the deploys that are let through; they still give 1, because their
    // executor cannot be built over these doubles. The fourth and the last row share requestor and
    // state and differ only in the mode: a pending reboot stops autodeploy but not
    // autodeployreboot.
    struct Case {
        const char *mode, *requestor, *state;
        int result;
        const char *line;
    } cases[] = {
        {"ondemand", "", "", 1, "Mode is not auto mode, exiting"},
        {"autostage", "", "", 0, "auto mode is autostage : nothing to be done"},
        {"autostaging", "", "", 1, "Unknown Auto mode : autostaging"},
        {"autodeploy", "x", "InstalledPendingReboot", 1,
         "Operation Requestor is x and Request state is InstalledPendingReboot, not starting deployment"},
        {"AutoDeploy", "os administrator", "Idle", 1, nullptr},
        {"autodeployreboot", "x", "InstalledPendingReboot", 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        facade.values["QARNKAVRI.Mode"] = c.mode;
        facade.values["QARNKAVRI.OperationRequestor"] = c.requestor;
        facade.values["Settings.RequestStatus"] = c.state;
        EXPECT_EQ(app->runAutoMode(), c.result);
        // The log is not cut between cases, so this search covers earlier cases too. It still
        // tells the cases apart because no two rows expect the same line; a new row has to keep
        // that.
        if (c.line) {
            EXPECT_TRUE(logHas(c.line));
        }
    }
    // Deploys that were allowed reached the factory, which in queued mode
    // builds the task-queue executor; it needs the controller's REST adapter.
    EXPECT_TRUE(logHas("The controller task-queue executor needs the controller REST adapter"));
}

TEST_F(Core, FirewallProbe) {
    auto app = makeApp();
    root.writeFile("/.hostbin/esxcli/state.firewall", "true");
    bool loaded = false, enabled = false;
    app->readFirewallState(loaded, enabled);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(
        logHas("Value set for isFirewallLoaded = true and isFirewallEnabled = true after running system command"));
    root.writeFile("/.hostbin/esxcli/state.firewall", "false");
    app->readFirewallState(loaded, enabled);
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(enabled);
    // Output that cannot be read: the flags stay as passed in, and the cycle
    // publishes both as false.
    const QString output = CGlobal::tempDir.filePath("kavrifirewallstatus.log");
    QFile::remove(output);
    // A directory in the place of the output file makes reading it fail for any user. Taking away
    // permissions would not stop a test that runs as root.
    ASSERT_TRUE(QDir().mkpath(output));
    root.writeFile("/.hostbin/esxcli/state.firewall", "true");
    // The first flag is still true from the call before. Since a failed read leaves the flags
    // alone, they have to start as false for the checks below to mean anything.
    loaded = enabled = false;
    // The two successful probes have already logged their Value set line, so its absence can be
    // checked only in the text added from here on.
    const size_t before = log().size();
    app->readFirewallState(loaded, enabled);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(enabled);
    // The logger wraps the long path; the line starts with the text.
    EXPECT_NE(log().find("Failed to read file ", before), std::string::npos);
    EXPECT_EQ(log().find("Value set for isFirewallLoaded", before), std::string::npos);
    // Emptied so that the two false values found below are known to come from this cycle.
    facade.writes.clear();
    app->runServiceCycle();
    EXPECT_TRUE(facade.writes.contains("QARNKAVRI.IsFirewallLoaded=false"));
    EXPECT_TRUE(facade.writes.contains("QARNKAVRI.IsFirewallEnabled=false"));
}

// The cycle writes the service state only when it differs, in any case.
TEST_F(Core, CycleWritesServiceStateFromMode) {
    auto app = makeApp();
    // A null in the last column means that no write is expected. The spellings are mixed on
    // purpose: stored disabled already matches Disabled, and OnDemand counts as ondemand.
    const struct {
        const char *mode, *stored, *written;
    } cases[] = {
        {"ondemand", "Running", "Disabled"},  {"OnDemand", "Running", "Disabled"}, {"ondemand", "disabled", nullptr},
        {"autostage", "Disabled", "Running"}, {"autodeploy", "RUNNING", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.stored);
        facade.values["QARNKAVRI.Mode"] = c.mode;
        facade.values["QARNKAVRI.ServiceState"] = c.stored;
        facade.writes.clear();
        app->runServiceCycle();
        // The cycle writes other fields as well, so only this one is picked out. Comparing it with
        // a list of one also rules out a second write of the same field.
        const QStringList state = facade.writes.filter("QARNKAVRI.ServiceState=");
        if (c.written)
            EXPECT_EQ(state, QStringList{QString("QARNKAVRI.ServiceState=") + c.written});
        else
            EXPECT_TRUE(state.isEmpty()) << state.join(",").toStdString();
    }
}

TEST_F(Core, OnDemandUnreachableControllerKeepsSession) {
    auto app = makeApp({"/stage"});
    // The facade keeps its defaults, so it names no provider and the command stops at the
    // reachability gate. Such a stop leaves the controller session open, whereas the stage with
    // nothing to do in the next test deletes it.
    EXPECT_EQ(app->runOnDemand(), 1);
    EXPECT_TRUE(logHas("Command 3 execution will not proceed as Lumo is not accessible."));
    EXPECT_EQ(facade.rest.sessionsDeleted, 0);
}

TEST_F(Core, OnDemandStageWithNothingToDo) {
    // A provider type lets the command pass the reachability gate. With update mode 84 and no
    // request waiting, the stage then ends with 28, the code for nothing to do.
    facade.providerType = "Kavri_6_2_0";
    facade.updateMode = 84;
    auto app = makeApp({"/stage"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(app->runOnDemand(), 28);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "No action needed, firmware deployment request and Zuv task queue both are empty.\n");
    EXPECT_EQ(facade.rest.sessionsDeleted, 1);
    // STATUS in the same mode goes on to its executor.
    auto status = makeApp({"/status"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(status->runOnDemand(), 0);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the output begins with the text, whatever follows it.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Vrell......", 0), 0u);
}

TEST_F(Core, MiniIsoCommandsEndOffline) {
    facade.providerType = "Kavri_6_2_0";
    facade.updateMode = 84;
    // The last row has to be one with a pending recovery. The check after the loop relies on the
    // recovery file and the process list which that row leaves behind.
    const struct {
        std::vector<std::string> words;
        bool recoveryPending; // with the tool's service running
        int result;
        std::string out;
    } cases[] = {
        {{"-version", "short"}, false, 0, "6.2.0.\n"},
        {{"/stage"}, false, 28, "No action needed, firmware deployment request and Zuv task queue both are empty.\n"},
        {{"/status"}, true, 1, "Kavri initialization is in progress, please retry the command later.\n"},
        {{"/stage"}, true, 1, "Kavri initialization is in progress, please retry the command later.\n"},
    };
    for (const auto &c : cases) {
        const std::string line = c.words.front() + (c.recoveryPending ? " recovering" : "");
        // The recovery is pending when its file exists and the process list shows the tool running
        // as a service. Both are set or taken away for each row, since either would carry over
        // from the row before.
        if (c.recoveryPending) {
            root.writeFile("/usr/local/kavri/kavri_recovery.dat", "");
            root.fakeDefault("ps", "UID PID PPID C STIME TTY TIME CMD\nroot 42 1 0 10:00 ? 00:00:01 kavri /svc\n");
        } else {
            ::unlink(root.at("/usr/local/kavri/kavri_recovery.dat").c_str());
            root.fakeDefault("ps", "");
        }
        facade.writes.clear();
        auto app = makeApp(c.words, true);
        testing::internal::CaptureStdout();
        EXPECT_EQ(app->runOnDemand(), c.result) << line;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << line;
        // Offline is written even when the command is then refused, so the forced mode does not
        // depend on how the command ends.
        EXPECT_TRUE(facade.writes.contains("Settings.OperationMode=Offline")) << line;
    }
    // Outside the mini-ISO environment nothing is forced (the recovery is
    // still pending).
    facade.writes.clear();
    auto app = makeApp({"/stage"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(app->runOnDemand(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(facade.writes.contains("Settings.OperationMode=Offline"));
}

// A pending initialisation while the tool's service runs refuses every
// command but these few, unless one of the two special words is given.
TEST_F(Core, PendingRecoveryRefusesWhileTheServiceRuns) {
    facade.providerType = "Kavri_6_2_0";
    root.writeFile("/usr/local/kavri/kavri_recovery.dat", "");
    // The heading and one process line in the form ps prints. The words kavri /svc are what makes
    // the tool's service appear to be running.
    root.fakeDefault("ps", "UID PID PPID C STIME TTY TIME CMD\nroot 42 1 0 10:00 ? 00:00:01 kavri /svc\n");
    const std::string refused = "Kavri initialization is in progress, please retry the command later.";
    const struct {
        std::vector<std::string> words;
        bool refuses;
    } cases[] = {
        {{"/help"}, false},
        {{"/version"}, false},
        {{"-clearzuvcreds"}, false},
        {{"/register"}, true},
        {{"/deregister"}, true},
        {{"/status"}, true},
        {{"/set", "mode=autostage"}, true},
        {{"/status", "serversettings"}, false},
    };
    for (const auto &c : cases) {
        const std::string line = c.words.front() + (c.words.size() > 1 ? " " + c.words[1] : "");
        auto app = makeApp(c.words);
        testing::internal::CaptureStdout();
        const int rc = app->runOnDemand();
        const std::string out = testing::internal::GetCapturedStdout();
        // The text decides, not the return code, because a command that is let through may still
        // end with an error of its own. Only the refused ones have a fixed result of 1.
        EXPECT_EQ(out.find(refused) != std::string::npos, c.refuses) << line << "\n" << out;
        if (c.refuses) {
            EXPECT_EQ(rc, 1) << line;
        }
    }
}

TEST_F(Core, OnDemandArgumentWords) {
    // Both -installer words go and the reachability gate is skipped.
    auto app = makeApp({"/status", "-installer", "zuvpassword=hush", "-installer"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(app->runOnDemand(), 0);
    testing::internal::GetCapturedStdout();
    // The log line shows the words after both -installer entries are gone, with the password value
    // replaced by asterisks. The stage where the words are logged must stay behind the masking.
    EXPECT_TRUE(logHas("Detected Installer parameter, truncating it to /status zuvpassword=<********>"));
    EXPECT_FALSE(logHas("not accessible"));
    // Only an exact --silent is removed: the command parses, and the
    // controller gate, which finds no provider here, tells why it stops.
    auto silent = makeApp({"/status", "--silent"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(silent->runOnDemand(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Kavri cannot read or register its provider on Zuv; the command will not proceed. See the Kavri log "
              "for details.\n");
    // In capitals the word is kept as a parameter, and the parser rejects it. The run therefore
    // fails earlier than the one before, which got as far as the controller gate.
    auto loud = makeApp({"/status", "--SILENT"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(loud->runOnDemand(), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Command or parameter(s) is invalid"), std::string::npos);
}

TEST_F(Core, OnDemandSessionKeptForHelpVersionClearCreds) {
    for (const char *word : {"/help", "/version", "-clearzuvcreds"}) {
        auto app = makeApp({word});
        app->runOnDemand();
    }
    // The counter is a running total. It is still 0 after the three commands, so the single
    // deletion below belongs to the word the parser does not know.
    EXPECT_EQ(facade.rest.sessionsDeleted, 0);
    auto app = makeApp({"nonsense"});
    app->runOnDemand();
    EXPECT_EQ(facade.rest.sessionsDeleted, 1);
}

// A start without arguments leaves service mode for a stored on-demand mode,
// unless a self-update has not yet registered this version's provider.
TEST_F(Core, StartWithoutArgumentsFollowsTheStoredMode) {
    // With a self-update under way the stored on-demand mode is not enough: the provider type must
    // match the running version in its underscore form. Kavri_6_2_0 passes, while the dotted
    // Kavri_6.2.0 and the older Kavri_6_1_0 keep the process in service mode.
    const struct {
        const char *mode; // nullptr: no stored tool record
        bool selfUpdate;
        const char *provider;
        bool leaves;
    } cases[] = {
        {nullptr, false, "", false},
        {"autostage", false, "", false},
        {"OnDemand", false, "", true},
        {"ondemand", true, "", false},
        {"ondemand", true, "Kavri_6_2_0", true},
        {"ondemand", true, "Kavri_6.2.0", false},
        {"ondemand", true, "Kavri_6_1_0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode ? c.mode : "no record") + " " + c.provider);
        ::unlink(root.at("/opt/kavri/vital/CKavriData.json").c_str());
        // The record of the row before has just been deleted. Without a new one the mode cannot be
        // read, and the program falls back to autostage and stays.
        if (c.mode) {
            HSharedPtr tool(new CHIntent());
            tool->setString("Mode", c.mode);
            bool ok = false;
            CHIntent::writeMetadataFile(tool, "CKavriData", ok);
            ASSERT_TRUE(ok);
        }
        facade.values["QARNKAVRI.IsSelfUpdate"] = c.selfUpdate;
        facade.providerType = c.provider;
        const size_t before = log().size();
        EXPECT_EQ(makeApp()->shouldLeaveServiceMode(), c.leaves);
        const std::string added = log().substr(before);
        // Compares two truth values, so the fallback message must appear for the row without a
        // record and must be absent for the others.
        EXPECT_EQ(added.find("Mode value could not be retrieved. Setting the value to autostage.") != std::string::npos,
                  c.mode == nullptr);
        // The second half tests the first character, so it skips the self-update row with an empty
        // provider type, for which this line is not looked for.
        if (c.selfUpdate && *c.provider) {
            EXPECT_NE(added.find(std::string("The provider type from Lumo is ") + c.provider +
                                 " and the qarnkavriversion is 6_2_0"),
                      std::string::npos);
        }
    }
}

// The state synchroniser takes the flag main settled, not the raw variable:
// the mini-ISO environment runs with it off whatever CINDRA says.
TEST_F(Core, SynchroniserTakesTheProgramsCindraFlag) {
    // The first row is the one that tells the two sources apart: the variable says 1 but the flag
    // is off, and the synchroniser has to follow the flag.
    const struct {
        const char *variable;
        bool cindra;
        bool miniIso;
    } cases[] = {
        {"1", false, true},
        {"01", true, false},
        {"1", true, false},
        {nullptr, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "unset") + (c.miniIso ? " mini-ISO" : ""));
        // Set before the application is constructed and put back at the end of the round, so a
        // constructor that read the variable would see it here.
        const testsupport::ScopedEnv variable("CINDRA",
                                              c.variable ? std::optional<std::string>(c.variable) : std::nullopt);
        CQARNTOOLSApplication app(argc, argv, c.cindra, true, c.miniIso);
        ASSERT_NE(app.stateSynchroniser(), nullptr);
        ASSERT_NE(app.stateSynchroniser()->lumoInterface(), nullptr);
        EXPECT_EQ(app.stateSynchroniser()->lumoInterface()->isOffline(), c.cindra);
    }
}

TEST_F(Core, ProviderVersionBelow250) {
    // An empty version and one with a release suffix count as older. The parts are compared as
    // numbers: as plain text, 10.1 in the list below would sort before 2.5.0.
    for (const char *v : {"2.4.9", "1.9", "", "2.4.0-12"})
        EXPECT_TRUE(CQARNTOOLSApplication::isProviderVersionBelow250(v)) << v;
    for (const char *v : {"2.5.0", "3.0", "10.1"})
        EXPECT_FALSE(CQARNTOOLSApplication::isProviderVersionBelow250(v)) << v;
}

// The controller's etag is "e1"; the stored one is the case's.
TEST_F(Core, ProviderInitialisationRefreshAndMigration) {
    // The etags are compared without regard to case, so E1 equals the controller's e1 and nothing
    // is refreshed. Offline outside Cindra registers instead of refreshing although the etag
    // differs; within Cindra the same etag leads to a refresh. Here the dotted Kavri_6.2.0 counts
    // as the current provider, unlike in the self-update check of shouldLeaveServiceMode. Only the
    // older 6_1_0 is removed and registered anew.
    const struct Case {
        const char *name;
        bool cindra;
        const char *operationMode, *storedEtag, *provider;
        int syncs, initializations;
        const char *line;
    } cases[] = {
        {"equal etags", false, "Online", "E1", "Kavri_6_2_0", 0, 0, nullptr},
        {"stored etag empty", false, "Online", "", "Kavri_6_2_0", 1, 0, nullptr},
        {"etag changed", false, "Online", "e0", "Kavri_6.2.0", 1, 0, nullptr},
        {"offline outside cindra", false, "offline", "e0", "Kavri_6_2_0", 0, 1, nullptr},
        {"offline in cindra", true, "Offline", "e0", "Kavri_6_2_0", 1, 0, nullptr},
        {"no provider", false, "Online", "e1", "", 0, 0, "Could not read provider type from ZUV"},
        {"older provider", false, "Online", "e1", "Kavri_6_1_0", 0, 1, "Successfully removed Kavri external Provider"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CQARNTOOLSApplication app(argc, argv, c.cindra, true, false);
        app.setServiceLinks(facade.rest, facade, facade.sync);
        HSharedPtr tool(new CHIntent());
        tool->setString("etag", c.storedEtag);
        bool ok = false;
        CHIntent::writeMetadataFile(tool, "CKavriData", ok);
        ASSERT_TRUE(ok);
        facade.operationMode = c.operationMode;
        facade.providerType = c.provider;
        // Both counters start at zero in each row, so the numbers in the table are those of one
        // initializeProvider call.
        facade.fullSyncs = facade.initializations = 0;
        const size_t before = log().size();
        app.initializeProvider(false);
        EXPECT_EQ(facade.fullSyncs, c.syncs);
        EXPECT_EQ(facade.initializations, c.initializations);
        if (c.line) {
            EXPECT_NE(log().find(c.line, before), std::string::npos);
        }
    }
    // A failed removal stops the migration before the new registration.
    facade.rest.deleteProviderResult = 1;
    facade.initializations = 0;
    const size_t before = log().size();
    makeApp()->initializeProvider(false);
    EXPECT_NE(log().find("Failed to remove the Kavri external Provider", before), std::string::npos);
    EXPECT_EQ(log().find("Importing settings from backup", before), std::string::npos);
    EXPECT_EQ(facade.initializations, 0);
}

// After a self-update the exported settings are imported and the flag goes
// back to false, whatever the import gave; an older service version takes
// the backup of the temporary folder.
TEST_F(Core, ProviderMigrationRestoresTheSettings) {
    facade.providerType = "Kavri_6_1_0";
    facade.values["QARNKAVRI.IsSelfUpdate"] = true;
    root.writeFile("/opt/kavri/tmp/backup_cfg_selfupdate.dat", "saved");
    // Makes sure that the path under the temporary root and the program's temporary folder are the
    // same place. Otherwise the import would find no backup and the checks below would fail for
    // the wrong reason.
    ASSERT_TRUE(QFileInfo::exists(CGlobal::tempDir.filePath("backup_cfg_selfupdate.dat")));
    size_t before = log().size();
    makeApp()->initializeProvider(false);
    std::string added = log().substr(before);
    EXPECT_NE(added.find("Self Update flag on Lumo is 1"), std::string::npos);
    EXPECT_NE(added.find("Importing settings from backup"), std::string::npos);
    EXPECT_TRUE(facade.writes.contains("QARNKAVRI.IsSelfUpdate=false"));
    EXPECT_EQ(facade.initializations, 1);

    // The export of the self-update is taken away, so the second run cannot pick it up and has to
    // choose its backup by the service version.
    QFile::remove(CGlobal::tempDir.filePath("backup_cfg_selfupdate.dat"));
    facade.values["QARNKAVRI.IsSelfUpdate"] = false;
    // 2.4.9 lies just below the 2.5.0 at which the other way begins.
    facade.values["QARNKAVRI.ServiceVersion"] = "2.4.9";
    facade.writes.clear();
    before = log().size();
    makeApp()->initializeProvider(false);
    added = log().substr(before);
    EXPECT_NE(added.find("Self Update flag on Lumo is 0"), std::string::npos);
    EXPECT_NE(added.find("Provider version is lower than 250"), std::string::npos);
    // No self-update was flagged, so there is no flag to set back. The earlier write is out of the
    // way because the list was cleared.
    EXPECT_FALSE(facade.writes.contains("QARNKAVRI.IsSelfUpdate=false"));
}

TEST_F(Core, InstallBackupKeptWhenImportFails) {
    auto app = makeApp();
    // The backup lies in the config folder next to bin, so the application folder has to point
    // into the temporary root for it to be found.
    CGlobal::applicationDir = kavri::files::Folder(QString::fromStdString(root.at("/opt/kavri/bin")));
    root.mkdirs("/opt/kavri/bin");
    root.writeFile("/opt/kavri/config/backup_cfg_installing.dat", "saved");
    // The controller double does not answer yet, so the import fails and the file must stay for a
    // later start. Once it answers, the same call succeeds and removes the file.
    CQARNTOOLSApplication::restoreInstallingBackup(false, &facade, &facade.rest, &facade.sync, false);
    EXPECT_TRUE(root.exists("/opt/kavri/config/backup_cfg_installing.dat"));
    EXPECT_TRUE(logHas("Unable to import settings from backup"));
    facade.rest.namespaceAnswers = true;
    CQARNTOOLSApplication::restoreInstallingBackup(false, &facade, &facade.rest, &facade.sync, false);
    EXPECT_FALSE(root.exists("/opt/kavri/config/backup_cfg_installing.dat"));
}

// The install backup through the real settings import: a value SET refuses
// keeps its setting, the accepted one is applied, and the backup counts as
// taken, so it is removed and not imported over later changes at the next
// start; the import's own answer is still the refusal.
TEST_F(Core, InstallBackupWithARefusedValueIsTakenOnce) {
    // Stores each member of a written tool record under its QARNKAVRI name, so the test can read
    // an imported value back as a setting. Settings records are only noted and reported as
    // accepted.
    struct WritingFacade : FakeFacade {
        int setKavriData(CHIntent &record) override {
            bool ok = false;
            for (const QString &m : record.getMemberNames())
                values["QARNKAVRI." + m] = record.getString(m, ok);
            writes << "tool record";
            return 0;
        }
        // The comma operator notes the write first and then returns 0.
        int setKavriSettingsData(CHIntent &) override { return writes << "settings record", 0; }
    } writing;
    CQARNTOOLSApplication app(argc, argv, false, true, false);
    app.setServiceLinks(writing.rest, writing, writing.sync);
    CGlobal::applicationDir = kavri::files::Folder(QString::fromStdString(root.at("/opt/kavri/bin")));
    root.mkdirs("/opt/kavri/bin");
    writing.values["Settings.RequestStatus"] = "Idle";
    // The baseline URI is refused while the appliance controls the server.
    writing.values["QARNKAVRI.OperationRequestor"] = "Orvanta";
    const std::string backup = "/opt/kavri/config/backup_cfg_installing.dat";
    // Each setting is a bracketed name on one line with its value on the next. The interval is
    // acceptable; the baseline URI is the value that will be refused.
    const std::string text = "[<POLLINGINTERVALINMINUTES>]\n15\n[<BASELINEURI>]\nhttps://h/b.iso\n";
    root.writeFile(backup, text);
    // The call gives 0 although the log reports a failed import, because a refused value does not
    // make the backup unusable. It also leaves the file in place: removing it is left to
    // restoreInstallingBackup, which imports the same file below.
    EXPECT_EQ(CQARNTOOLSApplication::importBackupConfiguration(false, &writing, &writing.rest, &writing.sync, false,
                                                               QString::fromStdString(root.at(backup)), true),
              0);
    EXPECT_TRUE(writing.writes.contains("tool record"));
    EXPECT_EQ(writing.values.value("QARNKAVRI.PollingIntervalInMinutes").toString(), "15");
    EXPECT_TRUE(logHas("Failed to import configuration settings"));
    EXPECT_TRUE(logHas("Imported settings from backup; the values refused keep their current settings"));
    // At the start, the backup is imported once and removed.
    writing.values["QARNKAVRI.PollingIntervalInMinutes"] = 30;
    CQARNTOOLSApplication::restoreInstallingBackup(false, &writing, &writing.rest, &writing.sync, false);
    EXPECT_FALSE(root.exists(backup));
    EXPECT_EQ(writing.values.value("QARNKAVRI.PollingIntervalInMinutes").toString(), "15");
    writing.values["QARNKAVRI.PollingIntervalInMinutes"] = 30;
    CQARNTOOLSApplication::restoreInstallingBackup(false, &writing, &writing.rest, &writing.sync, false);
    EXPECT_EQ(writing.values.value("QARNKAVRI.PollingIntervalInMinutes").toString(), "30");
}

TEST_F(Core, FirstPollRunsCycleAndLogsInterval) {
    auto app = makeApp();
    facade.values["QARNKAVRI.PollingIntervalInMinutes"] = 2;
    facade.values["QARNKAVRI.SelfUpdateStatus"] = "None";
    facade.values["QARNKAVRI.Mode"] = "autostage";
    // With 86 the first cycle goes through the automatic mode, which logs that autostage has
    // nothing to do.
    facade.updateMode = 86;
    app->pollOnce();
    EXPECT_TRUE(logHas("Running automode on service start"));
    EXPECT_TRUE(logHas("OS and Zuv details:"));
    EXPECT_TRUE(logHas("ZUV Type: Zuv6"));
    EXPECT_TRUE(logHas("Firmware Version: 2.50"));
    EXPECT_TRUE(logHas("PollingIntervalInMinutes=2 minutes"));
    EXPECT_TRUE(logHas("Mode of update is detected as 86."));
    EXPECT_TRUE(logHas("auto mode is autostage : nothing to be done"));
    EXPECT_TRUE(facade.writes.contains("QARNKAVRI.ServiceState=Running"));
    // One refresh for the changed etag, one of the cycle itself.
    EXPECT_EQ(facade.fullSyncs, 2);
    // The next poll within the interval runs no cycle.
    app->pollOnce();
    // The count stays at 2, so the second poll skipped both the etag refresh and the cycle. The
    // message about a reached interval belongs to later cycles and is not logged for the one at
    // service start.
    EXPECT_EQ(facade.fullSyncs, 2);
    EXPECT_FALSE(logHas("Polling interval reached"));
}

TEST_F(Core, DetailsBoxOnlyWithSomethingToShow) {
    auto app = makeApp();
    // Without a firmware answer and without a host version there is nothing to print, so even the
    // heading is left out.
    facade.rest.firmwareResult = 1;
    app->logSystemDetails();
    EXPECT_FALSE(logHas("OS and Zuv details:"));
    // Now the host version is known while the firmware still is not: the box appears with the part
    // that could be read and has no controller lines.
    root.writeFile("/.hostbin/vmware/state.version", "8.0.1 1");
    app->logSystemDetails();
    EXPECT_TRUE(logHas("OS Version: 8.0.1"));
    EXPECT_FALSE(logHas("ZUV Type"));
}

// The poll clocks belong to one application object: a second one in the same
// process starts with a first poll of its own, which runs the cycle at once.
TEST_F(Core, EachApplicationStartsWithAFirstPoll) {
    facade.values["QARNKAVRI.PollingIntervalInMinutes"] = 2;
    // The temporary application is destroyed at the end of this statement, so the two applications
    // follow each other and do not overlap.
    makeApp()->pollOnce();
    EXPECT_EQ(facade.fullSyncs, 2);
    auto second = makeApp();
    const size_t before = log().size();
    second->pollOnce();
    EXPECT_NE(log().find("Running automode on service start", before), std::string::npos);
    // The second application makes the same two refreshes as the first, one for the etag and one
    // in its cycle, which brings the total from 2 to 4.
    EXPECT_EQ(facade.fullSyncs, 4);
}

TEST_F(Core, PendingScheduleShortensLongInterval) {
    auto app = makeApp();
    facade.values["QARNKAVRI.PollingIntervalInMinutes"] = 60;
    facade.scheduleActive = true;
    const std::string line =
        "Polling interval is 60 and there is a schedule deploy pending, sync will happen in every 10 minutes.";
    // Every poll logs it, the first one too.
    for (int poll = 1; poll <= 2; ++poll) {
        const size_t before = log().size();
        app->pollOnce();
        EXPECT_NE(log().find(line, before), std::string::npos) << poll;
    }
    // Two polls but a single cycle: the shortened interval is worked out and logged at each poll,
    // yet ten minutes have not passed.
    EXPECT_EQ(facade.fullSyncs, 2);
    // The schedule is still pending, but 14 minutes is not treated as a long interval, so it is
    // left as it is and nothing is logged.
    facade.values["QARNKAVRI.PollingIntervalInMinutes"] = 14;
    const size_t before = log().size();
    app->pollOnce();
    EXPECT_EQ(log().find("schedule deploy pending", before), std::string::npos);
}

// Scaled time: 6000 times faster, so ten minutes last 100 ms and an hour 600 ms.
TEST_F(Core, PendingScheduleSyncsEveryTenMinutes) {
    const testsupport::ScopedEnv timeScale("KAVRI_TEST_TIME_SCALE", "6000");
    auto app = makeApp();
    facade.values["QARNKAVRI.PollingIntervalInMinutes"] = 60;
    app->pollOnce();
    ASSERT_EQ(facade.fullSyncs, 2);
    // The time that passes between polls is what decides the cycle here.
    const auto pollAfter = [&](int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        app->pollOnce();
    };
    // No schedule pending: twenty minutes pass without a cycle.
    pollAfter(200);
    // Two polls at about 200 ms, twenty scaled minutes, find no schedule and run nothing. They
    // have to come before 600 ms, when the stored hour itself would be over.
    pollAfter(0);
    EXPECT_EQ(facade.fullSyncs, 2);
    // A pending schedule: the cycle follows once ten minutes have passed.
    facade.scheduleActive = true;
    // No further wait is needed. The time is counted from the last cycle, not from the moment the
    // schedule appears, so the 200 ms already passed are beyond the 100 ms limit.
    pollAfter(0);
    EXPECT_EQ(facade.fullSyncs, 4); // the etag refresh and the cycle's own

    EXPECT_TRUE(logHas("Polling interval reached"));
}

// A missing or damaged interval (below 1) takes the packaged default, once
// said for each value; any other stored value is waited as it is, beyond the
// range the setters keep too, up to the longest whose milliseconds fit.
TEST_F(Core, IntervalBelowOneUsesPackagedDefault) {
    auto app = makeApp();
    // The packaged defaults are looked up relative to this folder. No such file exists yet, so the
    // first poll, with 0 stored, ends at the built-in 2.
    CGlobal::applicationDir = kavri::files::Folder(QString::fromStdString(root.at("/opt/kavri/bin")));
    facade.values["QARNKAVRI.PollingIntervalInMinutes"] = 0;
    app->pollOnce();
    EXPECT_TRUE(logHas("PollingIntervalInMinutes=2 minutes"));
    EXPECT_TRUE(logHas("PollingIntervalInMinutes value 0 is outside 2-1440; using 2"));
    root.writeFile("/opt/kavri/data/KAVRI_Zel10.json", "{\"Mode\": \"autostage\", \"PollingIntervalInMinutes\": 30}");
    HSharedPtr defaults;
    // A false answer goes with a loaded record here, as the 30 read from it next shows.
    ASSERT_FALSE(CQARNTOOLSApplication::loadSchemaDefaults(
        QDir::cleanPath(CGlobal::applicationDir.absoluteFilePath("../data/KAVRI_Zel10.json")), defaults));
    bool ok = false;
    EXPECT_EQ(defaults->getLongLong("PollingIntervalInMinutes", ok), 30)
        << defaults->getMemberType("PollingIntervalInMinutes");
    // A value not reported before, so the default is worked out again and now comes from the file
    // written after the first poll.
    facade.values["QARNKAVRI.PollingIntervalInMinutes"] = -5;
    app->pollOnce();
    EXPECT_TRUE(logHas("PollingIntervalInMinutes value -5 is outside 2-1440; using 30"));
    // The same value again, by the poll and by the wait: nothing more is said.
    const size_t before = log().size();
    app->pollOnce();
    app->waitPollingInterval();
    EXPECT_EQ(log().find("is outside 2-1440", before), std::string::npos);
    // Values outside 2 to 1440 are included on purpose: a stored value from 1 up is used as it is.
    // The largest, 35791394, is the limit because 60 times it is 2147483640, just below the int
    // maximum of 2147483647; one more would not fit.
    for (int stored : {1, 2, 1440, 1441, 5000, std::numeric_limits<int>::max() / 60}) {
        facade.values["QARNKAVRI.PollingIntervalInMinutes"] = stored;
        app->pollOnce();
        EXPECT_FALSE(logHas("PollingIntervalInMinutes value " + std::to_string(stored) + " is outside")) << stored;
    }
    // Too large to multiply by 60, so it is cut to 35791394 and reported. The packaged default is
    // not used at this end of the range.
    facade.values["QARNKAVRI.PollingIntervalInMinutes"] = std::numeric_limits<int>::max();
    app->pollOnce();
    EXPECT_TRUE(logHas("PollingIntervalInMinutes value " + std::to_string(std::numeric_limits<int>::max()) +
                       " is outside 2-1440; using " + std::to_string(std::numeric_limits<int>::max() / 60)));
    // A packaged value outside the range is not taken either.
    const struct { int stored, packaged, used; } packagedCases[] = {{-1, 1, 2}, {-2, 1441, 2}, {-3, 1440, 1440}};
    for (const auto &c : packagedCases) {
        root.writeFile("/opt/kavri/data/KAVRI_Zel10.json",
                       "{\"PollingIntervalInMinutes\": " + std::to_string(c.packaged) + "}");
        facade.values["QARNKAVRI.PollingIntervalInMinutes"] = c.stored;
        app->pollOnce();
        EXPECT_TRUE(logHas("PollingIntervalInMinutes value " + std::to_string(c.stored) + " is outside 2-1440; using " +
                           std::to_string(c.used)))
            << c.packaged;
    }
}

// The wait between two polls is the stored interval times 60 ms, in steps of
// 5 s: 90 takes two steps, 5000 sixty (300 s), not the one step of a
// replaced value. Scaled time: 10000 times faster, so 300 s last 30 ms.
TEST_F(Core, WaitBetweenPollsTakesTheStoredInterval) {
    // Set before the application and the stopwatch are created, so the wait and its measurement
    // run on the same scaled clock.
    const testsupport::ScopedEnv timeScale("KAVRI_TEST_TIME_SCALE", "10000");
    auto app = makeApp();
    const struct {
        int stored;
        // The shortest scaled time in milliseconds, in full steps of 5000. 2 needs only 120 and
        // still takes one step; 90 needs 5400 and takes two. Only a lower bound is checked,
        // because a busy machine can make the wait longer.
        qint64 atLeast;
    } cases[] = {{2, 5000}, {90, 10000}, {5000, 300000}};
    for (const auto &c : cases) {
        facade.values["QARNKAVRI.PollingIntervalInMinutes"] = c.stored;
        const kavri::platform::Stopwatch watch;
        app->waitPollingInterval();
        EXPECT_GE(watch.elapsed().count(), c.atLeast) << c.stored;
    }
    EXPECT_FALSE(logHas("is outside 2-1440"));
}

TEST_F(Core, CompletedQueueUpdateFixesRebootOptions) {
    auto app = makeApp();
    facade.updateMode = 89;
    // Never is replaced and ifneeded is brought to its exact spelling, while No and the exact
    // IfNeeded are left alone. The comparison with IfNeeded is therefore one that minds the case.
    for (const char *action : {"Never", "No", "IfNeeded", "ifneeded"}) {
        HSharedPtr options(new CHIntent());
        options->setString("Action", action);
        // The variant holds a shared pointer to the same object, so changes the cycle makes to the
        // record can be read back through options afterwards.
        facade.values["Settings.RebootOptions"] = QVariant::fromValue(options);
        facade.writes.clear();
        app->runServiceCycle();
        const bool rewritten = facade.writes.contains("Settings.RebootOptions:IfNeeded");
        EXPECT_EQ(rewritten, QString(action) == "Never" || QString(action) == "ifneeded") << action;
        if (rewritten) {
            bool ok = false;
            EXPECT_EQ(options->getLongLong("DelaySeconds", ok), 60);
            EXPECT_EQ(options->getString("RebootMessage", ok), "Rebooting this server");
        }
    }
}

// A pending schedule is carried out by the service cycle in an automatic
// mode, except where the task-queue deployment owns the run.
TEST_F(Core, PendingScheduleRunsTheAutomaticChain) {
    auto app = makeApp();
    struct Case {
        const char *mode;
        int updateMode;
        bool pending, runs;
    } cases[] = {
        {"autodeploy", 84, true, true},   {"AutoDeployReboot", 84, true, true}, {"autostage", 89, true, true},
        {"autodeploy", 84, false, false}, {"ondemand", 84, true, false},        {"autodeploy", 86, true, false},
        {"autodeploy", 87, true, false},  {"autodeploy", 88, true, false},      {"autodeploy", 85, true, false},
        {"autodeploy", 1, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.updateMode));
        facade.values["QARNKAVRI.Mode"] = c.mode;
        facade.updateMode = c.updateMode;
        facade.scheduleActive = c.pending;
        // The log keeps the lines of earlier rows, so a row that must not run can be checked only
        // on the text added after this point.
        const size_t before = log().size();
        app->runServiceCycle();
        const std::string added = log().substr(before);
        EXPECT_EQ(added.find("Running the pending schedule") != std::string::npos, c.runs);
        // Checked with the line before it: the first shows that the cycle decided to run the
        // schedule, this one that the schedule's own processing was reached.
        EXPECT_EQ(added.find("Schedule current State =") != std::string::npos, c.runs);
    }
}

// A recovery of an interrupted stage that fails holds back the automatic
// mode (the task-queue pass and a pending schedule) and nothing else: the
// service state, the refresh from the controller and the host facts are
// written in every cycle.
TEST_F(Core, FailedRecoveryHoldsBackOnlyTheAutomaticMode) {
    // Replaces the fixture's resolver for this test, so 57 is the only code with a name. TearDown
    // removes this one in the same way.
    CGlobal::setMessageNameResolver([](int code) { return code == 57 ? QString("RecoveryStageFailed") : QString(); });
    auto app = makeApp();
    facade.values["QARNKAVRI.Mode"] = "autodeploy";
    // With this requestor the automatic mode declines and logs it instead of building an executor,
    // which leaves a clear sign that the task-queue pass got that far.
    facade.values["QARNKAVRI.OperationRequestor"] = "x";
    facade.scheduleActive = true;
    const struct {
        const char *name;
        const char *status; // the request the cycle finds
        int syncResult;     // the recovery's write to the appliance
        bool recovered;
    } cases[] = {
        {"nothing to recover (28)", "Idle", 0, true},
        {"stage recovered (57)", "Staging", 0, true},
        {"recovery answering 1", "Staging", 1, false},
    };
    // Filled in the first round, which has nothing to recover, and used as the measure for the
    // others. The clean case has to stay first in the table.
    std::optional<int> cleanSyncs;
    for (const auto &c : cases) {
        // 86 leads to the task-queue pass and 84 to the pending schedule, so each state of the
        // recovery is tried on both ways into the automatic mode.
        for (int updateMode : {86, 84}) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(updateMode));
            facade.updateMode = updateMode;
            facade.values["Settings.RequestStatus"] = c.status;
            // Set to a value that differs from Running in each round; otherwise the cycle would
            // have nothing to write and the check below would fail.
            facade.values["QARNKAVRI.ServiceState"] = "Stopped";
            facade.syncResult = c.syncResult;
            if (std::string(c.status) == "Staging") {
                // The mark of a stage that was under way. Together with the status Staging it
                // makes the cycle see an interrupted operation to recover.
                ASSERT_TRUE(CRunMark::write(CRunMark::Operation::Stage, {"x", ""}));
            }
            facade.writes.clear();
            const int syncs = facade.fullSyncs;
            const size_t before = log().size();
            app->runServiceCycle();
            const std::string added = log().substr(before);
            EXPECT_EQ(added.find("Kavri Recovery failed") != std::string::npos, !c.recovered);
            EXPECT_TRUE(facade.writes.contains("QARNKAVRI.ServiceState=Running"))
                << facade.writes.join(",").toStdString();
            // As many refreshes as a cycle with nothing to recover makes.
            if (!cleanSyncs)
                cleanSyncs = facade.fullSyncs - syncs;
            EXPECT_EQ(facade.fullSyncs - syncs, *cleanSyncs);
            EXPECT_EQ(facade.writes.filter("QARNKAVRI.IsMaintenanceModeSet=").size(), 1);
            EXPECT_EQ(facade.writes.filter("QARNKAVRI.IsFirewallLoaded=").size(), 1);
            EXPECT_EQ(facade.writes.filter("QARNKAVRI.IsFirewallEnabled=").size(), 1);
            EXPECT_NE(added.find("Mode of update is detected as " + std::to_string(updateMode)), std::string::npos);
            // The task-queue pass reaches the automatic mode, which declines
            // this request; the pending schedule runs outside it.
            EXPECT_EQ(added.find("not starting deployment") != std::string::npos, c.recovered && updateMode == 86);
            EXPECT_EQ(added.find("Running the pending schedule") != std::string::npos, c.recovered && updateMode == 84);
            // Removed after each round, so a mark left by a failed recovery cannot reach the next
            // one.
            CRunMark::remove();
        }
    }
}

TEST_F(Core, ComponentLogRemovedAboveOneMegabyte) {
    auto app = makeApp();
    facade.updateMode = 0;
    // One byte below the limit of 1048576 bytes, and the file is kept. A file of exactly that
    // size, written below, is already removed.
    root.writeFile("/var/zorn/Component.log", std::string(1048575, 'x'));
    app->runServiceCycle();
    EXPECT_TRUE(root.exists("/var/zorn/Component.log"));
    root.writeFile("/var/zorn/Component.log", std::string(1048576, 'x'));
    app->runServiceCycle();
    EXPECT_FALSE(root.exists("/var/zorn/Component.log"));
}

TEST_F(Core, SelfUpdateHoldsTheCycleBack) {
    auto app = makeApp();
    facade.values["QARNKAVRI.PollingIntervalInMinutes"] = 2;
    facade.values["QARNKAVRI.SelfUpdateStatus"] = "InProgress";
    app->pollOnce();
    EXPECT_TRUE(logHas("Self update is in progress; skipping automode execution"));
    EXPECT_FALSE(logHas("Running automode on service start"));
    // A poll held back by a self-update skips the refresh for a changed etag too, not only the
    // cycle.
    EXPECT_EQ(facade.fullSyncs, 0);
    // Ended: the flag is cleared; the cycle waits for the interval.
    facade.values["QARNKAVRI.SelfUpdateStatus"] = "Done";
    app->pollOnce();
    EXPECT_EQ(facade.fullSyncs, 0);
    // An engine still alive during an install counts as a self-update.
    facade.values["QARNKAVRI.SelfUpdateStatus"] = "None";
    facade.values["QARNKAVRI.IsSelfUpdate"] = true;
    facade.values["Settings.RequestStatus"] = "Installing";
    // The test's own process id is certain to belong to a running process. With 0 further down
    // there is no engine, and an install alone does not count.
    facade.values["QARNKAVRI.QARNVRELLPID"] = static_cast<int>(::getpid());
    EXPECT_TRUE(app->isSelfUpdateInProgress());
    facade.values["QARNKAVRI.QARNVRELLPID"] = 0;
    EXPECT_FALSE(app->isSelfUpdateInProgress());
    // An operator's update waiting in the controller's task queue, with the engine alive, counts too.
    facade.values["Settings.RequestStatus"] = "Idle";
    facade.values["QARNKAVRI.OperationRequestor"] = "os administrator";
    facade.values["updatetaskqueue.Members@odata.count"] = 2;
    facade.values["QARNKAVRI.QARNVRELLPID"] = static_cast<int>(::getpid());
    EXPECT_TRUE(app->isSelfUpdateInProgress());
    // The engine is still alive and the requestor unchanged, so the empty queue alone turns the
    // answer around.
    facade.values["updatetaskqueue.Members@odata.count"] = 0;
    EXPECT_FALSE(app->isSelfUpdateInProgress());
}

TEST_F(Core, IntervalReadFailureFallsBackToTwo) {
    auto app = makeApp();
    // This text makes the facade double fail the read with the error unreadable. The poll has to
    // log it and carry on with 2 minutes, not let the exception escape.
    facade.values["QARNKAVRI.PollingIntervalInMinutes"] = "throw";
    app->pollOnce();
    EXPECT_TRUE(logHas("Application error: unreadable"));
    EXPECT_TRUE(logHas("PollingIntervalInMinutes=2 minutes"));
}

} // namespace
