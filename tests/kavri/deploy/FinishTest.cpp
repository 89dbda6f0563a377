// The deploy-finish command: waiting for an engine an earlier process
// started, completing a self-update, and the initialisation after the
// tool's package was installed.
#include "DeployFixture.h"

#include "CInstallFinishCommandExecutor.h"
#include "CQarnVrellAdapter.h"
#include "WaitFor.h"
#include "ScopedEnv.h"
#include "StopRequest.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using deploytest::Component;
using deploytest::CountingExecutor;
using deploytest::DeployTest;

namespace {

// A child process running `sleep` under the given program name, once it
// has started it.
pid_t spawnAs(const std::string &program, const char *seconds) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.c_str(), program.c_str(), seconds, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    testsupport::waitFor(
        [&] {
            QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
            return f.open(QIODevice::ReadOnly) && f.readAll().startsWith(QByteArray::fromStdString(program));
        },
        5000);
    return pid;
}

class Finish : public DeployTest {
protected:
    int run(const QString &returnCode = "1", bool postInstallInit = false, FinishHooks hooks = FinishHooks()) {
        // The steps a test leaves out fail (import, queue runner) or do nothing.
        if (!hooks.importConfiguration)
            hooks.importConfiguration = [](const QString &) { return 1; };
        if (!hooks.restoreAutoStage)
            hooks.restoreAutoStage = [] {};
        if (!hooks.runQueuedUpdate)
            hooks.runQueuedUpdate = [](const QString &) { return 1; };
        if (!hooks.isRedfishGeneration)
            hooks.isRedfishGeneration = [] { return false; };
        if (!hooks.writeReport)
            hooks.writeReport = [](const QString &) { return false; };
        CInstallFinishCommandExecutor finish(false, false, &df, CCommandExecutorSharedPtr(new CountingExecutor(1)),
                                             CCommandExecutorSharedPtr(new CountingExecutor()),
                                             CCommandExecutorSharedPtr(new CountingExecutor(1)),
                                             CCommandExecutorSharedPtr(new CountingExecutor()), deploy, returnCode,
                                             postInstallInit, false, false, hooks);
        testing::internal::CaptureStdout();
        const int rc = finish.execute();
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
    // An engine deploy run that an earlier process started and lost.
    void engineDeployedMeanwhile() {
        layOutStagedBaseline({{"fw-bios_2.1.zip", "BIOS", "2.1", "Firmware", "Yes"}});
        CQarnVrellAdapter engine(staging, staging, &df, false, true);
        ASSERT_EQ(engine.install(), 3);
        df.set("Settings", "RequestStatus", "Installing");
        df.set("QARNKAVRI", "IsSelfUpdate", true);
    }
    std::string copyProgram(const char *from, const char *name) {
        root.mkdirs("/progs");
        const std::string to = root.at(std::string("/progs/") + name);
        EXPECT_TRUE(QFile::copy(from, QString::fromStdString(to)));
        ::chmod(to.c_str(), 0755);
        return to;
    }

    // In a child process, since a stop request is never cleared: a stop made
    // before the wait for an engine that runs on; ends with 0 when the wait
    // ended at once (no spinning, no step), nothing was completed and the
    // engine's pid is kept for the run that finishes the deployment.
    [[noreturn]] void stopDuringTheWait() {
        kavri::platform::requestStop();
        const pid_t engine = spawnAs(copyProgram("/bin/sleep", "vrell_bin_x64"), "600");
        df.set("QARNKAVRI", "QARNVRELLPID", engine);
        const size_t states = df.states.size();
        const int rc = run();
        const bool running = CGlobal::isProcessAlive(engine);
        ::kill(engine, SIGKILL);
        ::waitpid(engine, nullptr, 0);
        const bool kept = tool("QARNVRELLPID").toStdString() == std::to_string(engine);
        std::fprintf(stderr, "rc=%d running=%d kept=%d states=%zu out=[%s]\n", rc, running, kept,
                     df.states.size() - states, out.c_str());
        const bool left = rc == 1 && running && kept && df.states.size() == states;
        std::exit(left && out == "Deployment in progress..." ? 0 : 1);
    }

    QSharedPointer<CountingExecutor> deploy{new CountingExecutor};
    std::string out;
};

const char *kCompletion = "Deployment successful\nReboot required\nFor more details use kavri -status command\n"
                          "Registering Kavri service for autoVerification\n";

} // namespace

TEST_F(Finish, EngineAlreadyEndedCompletesAtOnce) {
    engineDeployedMeanwhile();
    const pid_t gone = spawnAs("/bin/true", "0");
    ::waitpid(gone, nullptr, 0);
    df.set("QARNKAVRI", "QARNVRELLPID", gone);
    EXPECT_EQ(run(), 34);
    EXPECT_EQ(out, kCompletion);
    EXPECT_EQ(df.states.back(), "InstalledPendingReboot|Success");
    EXPECT_EQ(tool("QARNVRELLPID").toStdString(), "0");
    EXPECT_EQ(tool("IsSelfUpdate").toStdString(), "false");
}

// The hint names the deploy results report only when this run wrote it:
// one an earlier deploy left in "logs" is no report of this run.
class FinishHint : public Finish, public ::testing::WithParamInterface<bool> {};

TEST_P(FinishHint, NamesTheReportOnlyWhenThisRunWroteIt) {
    const bool written = GetParam();
    const QString startDir = QDir::currentPath();
    root.writeFile("/work/logs/kavri_deploy_results.txt", "an earlier deploy's report\n");
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(root.at("/work"))));
    const std::string report = root.at("/work/logs/kavri_deploy_results.txt");
    engineDeployedMeanwhile();
    const pid_t gone = spawnAs("/bin/true", "0");
    ::waitpid(gone, nullptr, 0);
    df.set("QARNKAVRI", "QARNVRELLPID", gone);
    QStringList asked;
    FinishHooks hooks;
    hooks.writeReport = [&](const QString &path) {
        asked << path;
        return written;
    };
    EXPECT_EQ(run("1", false, hooks), 34);
    QDir::setCurrent(startDir);
    EXPECT_EQ(asked, QStringList{QString::fromStdString(report)});
    const std::string named = "For more details use kavri -status command or review " + report + "\n";
    EXPECT_EQ(out.find(named) != std::string::npos, written) << out;
    EXPECT_NE(out.find("For more details use kavri -status command"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(WrittenOrNot, FinishHint, ::testing::Bool());

// The engine's six hours are its own: a test clock that makes the looks at
// it quick (here every half millisecond) leaves them whole.
TEST_F(Finish, WaitsForTheRunningEngine) {
    engineDeployedMeanwhile();
    const testsupport::ScopedEnv timeScale("KAVRI_TEST_TIME_SCALE", "20000");
    const pid_t engine = spawnAs(copyProgram("/bin/sleep", "vrell_bin_x64"), "2");
    df.set("QARNKAVRI", "QARNVRELLPID", engine);
    const int rc = run();
    ::waitpid(engine, nullptr, 0);
    EXPECT_EQ(rc, 34);
    ASSERT_EQ(out.rfind("Deployment in progress...", 0), 0u) << out;
    const std::string rest = out.substr(std::string("Deployment in progress...").size());
    const size_t dots = rest.find_first_not_of('.');
    EXPECT_GE(dots, 1u);
    EXPECT_EQ(rest.substr(dots), kCompletion);
    EXPECT_TRUE(logHas("Vrell process finished"));
}

// A stop ends the wait for the engine at once, without spinning through its
// steps, and leaves the deployment as it stands for a later run to finish.
TEST_F(Finish, AStopEndsTheWaitAndLeavesTheDeploymentToALaterRun) {
    engineDeployedMeanwhile();
    const testsupport::ScopedEnv timeScale("KAVRI_TEST_TIME_SCALE", "1"); // steps of ten seconds
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stopDuringTheWait(), ::testing::ExitedWithCode(0), "rc=1 running=1 kept=1 states=0");
}

TEST_F(Finish, ReusedPidOfAnotherProgramIsNotWaitedFor) {
    engineDeployedMeanwhile();
    const pid_t other = spawnAs(copyProgram("/bin/sleep", "sleep"), "30");
    df.set("QARNKAVRI", "QARNVRELLPID", other);
    const int rc = run();
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    EXPECT_EQ(rc, 34);
    EXPECT_EQ(out, kCompletion);
}

TEST_F(Finish, EngineStillRunningAfterTheLimitFailsTheRequest) {
    engineDeployedMeanwhile();
    const testsupport::ScopedEnv timeScale("KAVRI_TEST_TIME_SCALE", "100"); // a look every 100 ms
    // The six hours, set short for an engine that outlasts them on purpose.
    const testsupport::ScopedEnv limit("KAVRI_TEST_ENGINE_LIMIT_MS", "500");
    const pid_t engine = spawnAs(copyProgram("/bin/sleep", "vrell_bin_x64"), "30");
    df.set("QARNKAVRI", "QARNVRELLPID", engine);
    const int rc = run();
    EXPECT_TRUE(CGlobal::isProcessAlive(engine)) << "the engine is left running";
    ::kill(engine, SIGKILL);
    ::waitpid(engine, nullptr, 0);
    EXPECT_EQ(rc, 103);
    EXPECT_NE(out.find("Vrell process is still running after 6 hour; timeout happened\nDeployment Failed\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(df.states.back(), "InstallFailed|VrellDeploymentFailed");
}

TEST_F(Finish, InvalidPidEndsWithOne) {
    df.set("Settings", "RequestStatus", "Installing");
    df.set("QARNKAVRI", "QARNVRELLPID", 0);
    df.set("QARNKAVRI", "IsSelfUpdate", true);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(out, "Invalid Vrell pid found\n");
    EXPECT_EQ(tool("IsSelfUpdate").toStdString(), "false");
    EXPECT_TRUE(df.states.empty());
}

TEST_F(Finish, SelfUpdateOutcomeIsRecordedForTheToolsComponent) {
    struct Case {
        const char *returnCode;
        const char *ownName;
        const char *installed;
        const char *previous;
        const char *result;
    };
    const Case cases[] = {
        {"1", "kavri-6.3", "6.3.0", "6.2.0", "Success"},
        {"2", "kavri-6.3", "", "", "Failed"},
        {"abc", "kavri-6.3", "", "", "Failed"},
        // No name known: no component is taken for the tool's own.
        {"1", "", "6.2.0", "", "ReadyToDeploy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.returnCode) + " " + c.ownName);
        layOutStagedBaseline(
            {{"kavri-6.3.0.zip", "Kavri", "6.3.0", "Software"}, {"fw-bios_2.1.zip", "BIOS", "2.1", "Firmware"}});
        HIntentList components;
        bool ok = false;
        for (const HSharedPtr &e : df.inventory.getHIntentList("ComponentInventory", ok)) {
            e->setString("InstalledVersion", "6.2.0");
            components << e;
        }
        df.set("QARNKAVRI", "SelfUpdateStatus", "InProgress");
        df.set("QARNKAVRI", "KavriCompName", c.ownName);
        df.set("QARNKAVRI", "IsSelfUpdate", true);
        const int runsBefore = deploy->runs;
        EXPECT_EQ(run(c.returnCode), 1);
        EXPECT_EQ(deploy->runs, runsBefore + 1) << "the on-demand deployment goes on";
        const HIntentList after = df.inventory.getHIntentList("ComponentInventory", ok);
        ASSERT_EQ(after.size(), 2);
        EXPECT_EQ(after[0]->getString("InstalledVersion", ok).toStdString(), c.installed);
        EXPECT_EQ(after[0]->getString("PreviousInstalledVersion", ok).toStdString(), c.previous);
        EXPECT_EQ(after[0]->getString("DeploymentResult", ok).toStdString(), c.result);
        EXPECT_EQ(after[1]->getString("DeploymentResult", ok).toStdString(), "ReadyToDeploy");
        EXPECT_EQ(tool("SelfUpdateStatus").toStdString(), "Completed");
        EXPECT_EQ(tool("IsSelfUpdate").toStdString(), "false");
    }
    EXPECT_TRUE(logHas("Kavri installation failed"));
}

TEST_F(Finish, StagedWithoutSelfUpdateAndOtherStates) {
    df.set("Settings", "RequestStatus", "Staged");
    df.set("QARNKAVRI", "SelfUpdateStatus", "Completed");
    EXPECT_EQ(run(), 1);
    df.set("Settings", "RequestStatus", "Activated");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(deploy->runs, 0);
    EXPECT_EQ(out, "");
}

TEST_F(Finish, PostInstallInitialisation) {
    root.writeFile("/usr/local/kavri/kavri_recovery.dat", "x");
    // Nothing to import: the recovery file goes and the finish goes on.
    EXPECT_EQ(run("1", true), 0);
    EXPECT_FALSE(root.exists("/usr/local/kavri/kavri_recovery.dat"));

    // A backup that cannot be imported stays with the recovery file; the
    // user file is still imported and removed.
    root.writeFile("/usr/local/kavri/kavri_recovery.dat", "x");
    root.writeFile("/usr/local/kavri/kavri_cfg_bkp.dat", "Mode:  autostage\n");
    root.writeFile("/usr/local/kavri/kavri_cfg.dat", "SaveLogs:  true\n");
    std::vector<std::string> imported;
    FinishHooks hooks;
    hooks.importConfiguration = [&](const QString &path) {
        imported.push_back(QFileInfo(path).fileName().toStdString());
        return path.endsWith("kavri_cfg_bkp.dat") ? 1 : 0;
    };
    EXPECT_EQ(run("1", true, hooks), 1);
    EXPECT_EQ(imported, (std::vector<std::string>{"kavri_cfg_bkp.dat", "kavri_cfg.dat"}));
    EXPECT_TRUE(root.exists("/usr/local/kavri/kavri_cfg_bkp.dat"));
    EXPECT_FALSE(root.exists("/usr/local/kavri/kavri_cfg.dat"));
    EXPECT_TRUE(root.exists("/usr/local/kavri/kavri_recovery.dat"));
}
