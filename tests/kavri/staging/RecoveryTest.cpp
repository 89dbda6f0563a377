// Recovery of a request left in Staging or Installing.
#include "CRecoverCommandExecutor.h"
#include "RunMark.h"
#include "StageFixture.h"
#include <QCryptographicHash>

#include <stdexcept>

using namespace stagingtest;

namespace {

struct CountingExecutor : CCommandExecutor {
    int runs = 0;
    CountingExecutor() : CCommandExecutor(true, true, nullptr) {}
    int execute() override { return ++runs, 5; }
};

struct RecoveryCase {
    const char *label;
    const char *status;
    bool scheduleActive;
    const char *scheduleStatus, *scheduleOption;
    bool engineRunning, selfUpdate, installDetails;
    int expected;
    const char *recordedState; // "" when the state stays
    const char *additional;    // additional message id, or ""
    bool dismounted, deployFinishRan;
    bool marked; // a run of this host left its mark for the state
};

class Recovery : public StageFixture, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(Recovery, RepairsAsTheTableSays) {
    const RecoveryCase &c = GetParam();
    facade.values["Settings.RequestStatus"] = c.status;
    facade.values["QARNKAVRI.IsSelfUpdate"] = c.selfUpdate;
    facade.values["QARNKAVRI.StagingDirectory"] = s();
    facade.scheduleActive = c.scheduleActive;
    facade.scheduleStatus = c.scheduleStatus;
    facade.scheduleOptions = c.scheduleOption;
    root.writeFile("/fakebin/ps",
                   std::string("#!/bin/sh\necho '  PID TTY TIME CMD'\n") +
                       (c.engineRunning ? "echo ' 4242 ?  00:00:01 vrell_bin_x64'\n" : ""),
                   0755);
    root.writeFile("/staging/vrell940_b1.txt", "build\n");
    if (c.installDetails)
        root.writeFile("/var/log/vrell/localhost/VRELL_InstallDetails.xml", "<details/>\n");
    if (c.marked) {
        ASSERT_TRUE(CRunMark::write(
            QString(c.status).compare("Staging", Qt::CaseInsensitive) == 0 ? CRunMark::Operation::Stage
                                                                           : CRunMark::Operation::Deploy,
            {facade.getString("QARNKAVRI", "OperationRequestor"), facade.getString("Settings", "UriBaseline")}));
    }
    auto finish = QSharedPointer<CountingExecutor>::create();
    CRecoverCommandExecutor e(true, true, &facade, &mounter, finish);
    EXPECT_EQ(e.execute(), c.expected) << c.label << "\n" << logText();
    if (*c.recordedState) {
        EXPECT_TRUE(facade.writes.contains(QString("Settings.RequestStatus=") + c.recordedState))
            << facade.writes.join("\n").toStdString();
    } else {
        for (const QString &w : facade.writes)
            EXPECT_FALSE(w.startsWith("Settings.RequestStatus=")) << w.toStdString();
    }
    if (*c.additional) {
        EXPECT_EQ(facade.lastAdditional(), QStringList{c.additional});
    } else {
        EXPECT_TRUE(facade.listWrites.isEmpty());
    }
    EXPECT_EQ(mounter.dismounts, c.dismounted ? 1 : 0);
    EXPECT_EQ(finish->runs, c.deployFinishRan ? 1 : 0);
    if (c.selfUpdate && c.expected == MessageId::RecoveryDeployFailed) {
        EXPECT_TRUE(facade.writes.contains("QARNKAVRI.IsSelfUpdate=false"));
    }
    // The mark goes with the run it marked; a run still at work keeps it.
    if (c.marked) {
        EXPECT_EQ(CRunMark::exists(), !*c.recordedState && !c.deployFinishRan);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Recovery,
    ::testing::Values(
        RecoveryCase{"nothing to do", "Staged", false, "", "", false, false, false, 28, "", "", false, false, false},
        RecoveryCase{"empty state", "", false, "", "", false, false, false, 28, "", "", false, false, false},
        RecoveryCase{"engine still running", "Staging", false, "", "", true, false, false, 28, "", "", false, false,
                     true},
        RecoveryCase{"staging in small letters", "staging", false, "", "", false, false, false, 57, "StageFailed", "",
                     false, false, true},
        RecoveryCase{"schedule in progress", "Staging", true, "In Progress", "", false, false, false, 57, "StageFailed",
                     "", false, false, true},
        RecoveryCase{"schedule waiting with retry", "Staging", true, "waiting", "StageImmediatelyAndRetryAtDeployTime",
                     false, false, false, 57, "Scheduled", "RetryStageAtScheduleTime", true, false, true},
        RecoveryCase{"schedule waiting otherwise", "Staging", true, "Waiting", "StageImmediately", false, false, false,
                     57, "ScheduleFailed", "ScheduleMissed", false, false, true},
        RecoveryCase{"installing", "Installing", false, "", "", false, false, true, 58, "InstallFailed", "", false,
                     false, true},
        RecoveryCase{"self-update finished its deploy", "Installing", false, "", "", false, true, true, 28, "", "",
                     false, true, true},
        RecoveryCase{"self-update interrupted", "Installing", false, "", "", false, true, false, 58, "InstallFailed",
                     "", false, false, true},
        // No run of this host left its mark: the request is another
        // party's, and the service leaves it as it is.
        RecoveryCase{"unmarked staging", "Staging", false, "", "", false, false, false, 28, "", "", false, false,
                     false},
        RecoveryCase{"unmarked installing", "Installing", false, "", "", false, false, true, 28, "", "", false, false,
                     false},
        RecoveryCase{"unmarked self-update with its install details", "Installing", false, "", "", false, true, true,
                     28, "", "", false, false, false},
        RecoveryCase{"unmarked scheduled stage", "Staging", true, "waiting", "StageImmediatelyAndRetryAtDeployTime",
                     false, false, false, 28, "", "", false, false, false}),
    [](const ::testing::TestParamInfo<RecoveryCase> &info) {
        std::string name;
        for (const char *p = info.param.label; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The appliance asks for a deploy with Installing: the service recovers that
// state only when a deploy of this host marked it for that request; a mark of
// another operation or of another request recovers nothing and goes. A mark
// of an earlier version names its operation only, or its request with an
// unsalted digest of the baseline.
TEST_F(StageFixture, ApplianceRequestIsRecoveredOnlyUnderAMarkOfThisHost) {
    const std::string mark = CRunMark::path().toStdString();
    ASSERT_EQ(mark.rfind(root.at("/"), 0), 0u) << mark;
    root.writeFile("/fakebin/ps", "#!/bin/sh\necho '  PID TTY TIME CMD'\n", 0755);
    const CRunMark::Request appliance{"Orvanta", "https://repo.example/b.iso"};
    const auto earlier = [](const char *baseline) {
        return "deploy\nrequestor=Orvanta\nbaseline=" +
               QCryptographicHash::hash(baseline, QCryptographicHash::Sha256).toHex().toStdString() + "\n";
    };
    const std::string earlierOfThis = earlier("https://repo.example/b.iso"),
                      earlierOfAnother = earlier("https://repo.example/c.iso");
    struct Case {
        const char *name;
        const char *text; // of the mark; nullptr: none, "": written for `request`
        CRunMark::Operation operation;
        CRunMark::Request request;
        int expected;
        bool recorded; // InstallFailed
    } cases[] = {
        {"no mark", nullptr, CRunMark::Operation::None, {}, 28, false},
        {"earlier stage mark", "stage\n", CRunMark::Operation::None, {}, 28, false},
        {"earlier deploy mark", "deploy\n", CRunMark::Operation::None, {}, 58, true},
        {"earlier deploy mark of this request", earlierOfThis.c_str(), CRunMark::Operation::None, {}, 58, true},
        {"earlier deploy mark of another baseline", earlierOfAnother.c_str(), CRunMark::Operation::None, {}, 28, false},
        {"deploy of this request", "", CRunMark::Operation::Deploy, appliance, 58, true},
        {"requestor in other letters", "", CRunMark::Operation::Deploy, {"ORVANTA", appliance.baseline}, 58, true},
        {"deploy of the administrator's request",
         "",
         CRunMark::Operation::Deploy,
         {"OS Administrator", appliance.baseline},
         28,
         false},
        {"deploy of another baseline",
         "",
         CRunMark::Operation::Deploy,
         {appliance.requestor, "https://repo.example/c.iso"},
         28,
         false},
        {"stage of this request", "", CRunMark::Operation::Stage, appliance, 28, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        facade.values["Settings.RequestStatus"] = "Installing";
        facade.values["QARNKAVRI.OperationRequestor"] = appliance.requestor;
        facade.values["Settings.UriBaseline"] = appliance.baseline;
        facade.writes.clear();
        if (c.text && *c.text) {
            root.writeFile(mark.substr(root.at("/").size() - 1), c.text, 0600);
        } else if (c.text) {
            ASSERT_TRUE(CRunMark::write(c.operation, c.request));
        }
        CRecoverCommandExecutor e(true, true, &facade, &mounter, QSharedPointer<CountingExecutor>::create());
        EXPECT_EQ(e.execute(), c.expected) << logText();
        EXPECT_EQ(facade.writes.contains("Settings.RequestStatus=InstallFailed"), c.recorded)
            << facade.writes.join("\n").toStdString();
        EXPECT_FALSE(CRunMark::exists());
    }
}

// The service, as a command, leaves an unmarked Staging or Installing
// alone, whoever the request names: no run of this host set it.
TEST_F(StageFixture, UnmarkedRequestOfAnyPartyIsLeftAlone) {
    root.writeFile("/fakebin/ps", "#!/bin/sh\necho '  PID TTY TIME CMD'\n", 0755);
    for (const char *requestor : {"OS Administrator", "Zuv Rallypack", "Ferrow", "Orvanta", ""}) {
        for (const char *status : {"Staging", "Installing"}) {
            for (const bool serviceRun : {true, false}) {
                SCOPED_TRACE(std::string(requestor) + " " + status + (serviceRun ? " service" : " command"));
                facade.values["Settings.RequestStatus"] = status;
                facade.values["QARNKAVRI.OperationRequestor"] = requestor;
                facade.writes.clear();
                CRecoverCommandExecutor e(serviceRun, true, &facade, &mounter,
                                          QSharedPointer<CountingExecutor>::create());
                EXPECT_EQ(e.execute(), 28) << logText();
                for (const QString &w : facade.writes)
                    EXPECT_FALSE(w.startsWith("Settings.RequestStatus=")) << w.toStdString();
                EXPECT_TRUE(logHas(std::string("Request state ") + status +
                                   " was not left by a run of this host; no recovery"));
            }
        }
    }
}

// The mark holds no user information of the baseline it was written for, nor
// an unsalted digest of it: each mark has its own salt.
TEST_F(StageFixture, RunMarkKeepsNoBaselineCredentials) {
    const char *baseline = "https://bob:s3cr3t@repo.example/b.iso";
    const std::string unsalted = QCryptographicHash::hash(baseline, QCryptographicHash::Sha256).toHex().toStdString();
    const std::string file = CRunMark::path().toStdString().substr(root.at("/").size() - 1);
    std::string digests[2];
    for (std::string &digest : digests) {
        ASSERT_TRUE(CRunMark::write(CRunMark::Operation::Stage, {"OS Administrator", baseline}));
        const std::string text = root.readFile(file);
        EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
        EXPECT_EQ(text.find("bob"), std::string::npos) << text;
        EXPECT_EQ(text.find(unsalted), std::string::npos) << text;
        const CRunMark::Mark mark = CRunMark::read();
        EXPECT_EQ(mark.salt.size(), 32) << text;
        EXPECT_EQ(mark.baselineDigest.size(), 64) << text;
        EXPECT_TRUE(mark.isFor("Staging", {"OS Administrator", baseline}));
        EXPECT_FALSE(mark.isFor("Staging", {"OS Administrator", "https://bob:other@repo.example/b.iso"}));
        digest = mark.baselineDigest.toStdString();
        CRunMark::remove();
    }
    EXPECT_NE(digests[0], digests[1]);
}

// The recovery is built with the deploy finish it may have to run.
TEST_F(StageFixture, RecoveryIsRefusedWithoutItsDeployFinish) {
    EXPECT_THROW(CRecoverCommandExecutor(true, true, &facade, &mounter, CCommandExecutorSharedPtr()),
                 std::invalid_argument);
}

} // namespace
