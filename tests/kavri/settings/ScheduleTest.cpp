// The schedule executor against an in-memory facade whose controller clock
// the test sets: status moves, stage and deploy runs, failures.
#include "SettingsFakes.h"
#include "TempRoot.h"

#include "CScheduleCommandExecutor.h"

#include <gtest/gtest.h>

#include <functional>

#include "../CommonLayerScope.h"

#include <optional>

using namespace settingstest;

namespace {

struct Step : CCommandExecutor {
    QList<int> results;
    int runs = 0;
    std::function<void()> during;
    Step() : CCommandExecutor(false, false, nullptr) {}
    int execute() override {
        const int n = runs++;
        if (during)
            during();
        return results.isEmpty() ? 34 : results.at(qMin(n, results.size() - 1));
    }
};

class Schedule : public ::testing::Test {
protected:
    void SetUp() override {
        common.emplace();
        CGlobal::setMessageNameResolver([](int v) { return messageIdToName(v); });
        facade.tool->setString("Mode", "autodeploy");
        facade.settings->setString("RequestStatus", "Scheduled");
        facade.controllerTime = "2026-12-21T10:00:00Z";
        HSharedPtr installState(new CHIntent());
        installState->setString("State", "Scheduled");
        facade.appliance->setHIntent("InstallState", installState, false);
        facade.appliance->setString("BaselineUri", "None");
    }
    void TearDown() override { common.reset(); }
    // The log files go to the root, not to the machine.
    testsupport::TempRoot root;
    std::optional<kavritest::CommonLayerScope> common;
    void plan(const char *when, const char *options, int status) {
        HSharedPtr s(new CHIntent());
        s->setString("DateTime", when);
        s->setString("ScheduleOptions", options);
        facade.settings->setHIntent("Schedule", s, false);
        facade.scheduleCode = status;
        facade.scheduleCodes.clear();
    }
    int run() {
        CScheduleCommandExecutor e(true, false, &facade, stage, deploy);
        return e.execute();
    }
    Facade facade;
    QSharedPointer<Step> stage{new Step}, deploy{new Step};
};

TEST_F(Schedule, PendingWithLaterStageOption) {
    // 30 seconds ahead counts as arrived: the deploy runs at once.
    plan("2026-12-21T10:00:30Z", "DeployOnly", 2);
    deploy->results = {34};
    EXPECT_EQ(run(), 34);
    EXPECT_EQ(facade.scheduleCodes, (QList<int>{4, 7, 8}));
    EXPECT_EQ(deploy->runs, 1);
    // Half an hour ahead: waits in 4.
    plan("2026-12-21T10:30:00Z", "DeployOnly", 2);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(facade.scheduleCodes, QList<int>{4});
}

TEST_F(Schedule, ArrivalWindow) {
    struct Case {
        const char *when;
        bool deploys;
        int code;
    };
    const std::vector<Case> cases = {
        {"2026-12-21T09:44:01Z", true, 8},  // 15 min 59 s late: still arrived
        {"2026-12-21T09:44:00Z", false, 3}, // 16 min late: missed
        {"2026-12-21T10:10:00Z", false, 4}, // ahead: waits
    };
    for (const Case &c : cases) {
        plan(c.when, "DeployOnly", 4);
        deploy->runs = 0;
        facade.settings->setString("RequestStatus", "Scheduled");
        run();
        EXPECT_EQ(deploy->runs, c.deploys ? 1 : 0) << c.when;
        EXPECT_EQ(facade.scheduleCode, c.code) << c.when;
        if (c.code == 3) {
            EXPECT_EQ(facade.getString("Settings", "RequestStatus"), "ScheduleFailed") << c.when;
        }
    }
}

TEST_F(Schedule, ImmediateStage) {
    plan("2026-12-21T11:00:00Z", "StageImmediately", 2);
    stage->results = {38};
    EXPECT_EQ(run(), 38);
    EXPECT_EQ(facade.scheduleCode, 3);
    EXPECT_EQ(facade.getString("Settings", "RequestStatus"), "ScheduleFailed");
    EXPECT_EQ(facade.getString("Settings", "MessageID"), "InsufficientDiskSpace");
    // The retry option waits for the scheduled time instead.
    facade.settings->setString("RequestStatus", "Scheduled");
    plan("2026-12-21T11:00:00Z", "StageImmediatelyAndRetryAtDeployTime", 2);
    stage->runs = 0;
    EXPECT_EQ(run(), 38);
    EXPECT_EQ(facade.scheduleCode, 5);
    // A staged schedule waits for its time; a refused stage stays pending.
    plan("2026-12-21T11:00:00Z", "StageImmediately", 2);
    stage->results = {34};
    stage->runs = 0;
    EXPECT_EQ(run(), 34);
    EXPECT_EQ(facade.scheduleCode, 6);
    plan("2026-12-21T11:00:00Z", "StageImmediately", 2);
    stage->results = {50};
    stage->runs = 0;
    EXPECT_EQ(run(), 50);
    EXPECT_EQ(facade.scheduleCodes, QList<int>{});
    // A stage that ends 40 minutes after the time deploys at once.
    plan("2026-12-21T09:20:00Z", "StageImmediately", 2);
    facade.controllerTime = "2026-12-21T09:10:00Z";
    stage->results = {34};
    stage->during = [&] { facade.controllerTime = "2026-12-21T10:00:00Z"; };
    deploy->runs = 0;
    EXPECT_EQ(run(), 34);
    EXPECT_EQ(deploy->runs, 1);
    EXPECT_EQ(facade.scheduleCodes, (QList<int>{7, 8}));
}

TEST_F(Schedule, WaitingForDeploy) {
    facade.settings->setString("UriBaseline", "http://h/b.iso");
    facade.appliance->setString("BaselineUri", "http://h/b.iso");
    plan("2026-12-21T10:00:00Z", "StageImmediately", 6);
    EXPECT_EQ(run(), 34);
    EXPECT_EQ(facade.scheduleCodes, (QList<int>{7, 8}));
    // A changed baseline stops it, unless the appliance asked.
    plan("2026-12-21T10:00:00Z", "StageImmediately", 6);
    facade.appliance->setString("BaselineUri", "http://h/other.iso");
    deploy->runs = 0;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(deploy->runs, 0);
    EXPECT_EQ(facade.scheduleCode, 3);
    facade.settings->setString("RequestStatus", "Staged");
    facade.tool->setString("OperationRequestor", "Orvanta");
    plan("2026-12-21T10:00:00Z", "StageImmediately", 6);
    EXPECT_EQ(run(), 34);
    EXPECT_EQ(facade.scheduleCode, 8);
    // An operation in progress at the time: missed, no deploy.
    facade.settings->setString("RequestStatus", "Installing");
    plan("2026-12-21T10:00:00Z", "StageImmediately", 6);
    deploy->runs = 0;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(deploy->runs, 0);
    EXPECT_EQ(facade.scheduleCode, 3);
}

TEST_F(Schedule, OtherModesAndStates) {
    facade.tool->setString("Mode", "autostage");
    plan("2026-12-21T10:05:00Z", "DeployOnly", 2);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(facade.scheduleCodes, QList<int>{});
    EXPECT_TRUE(facade.writes.contains("Settings.AdditionalMessageIDs"));
    plan("2026-12-21T09:40:00Z", "DeployOnly", 2);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(facade.scheduleCode, 3);
    facade.tool->setString("Mode", "autodeploy");
    plan("2026-12-21T10:00:00Z", "DeployOnly", 8);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(facade.scheduleCodes, QList<int>{});
    // A date made of words is refused with its text.
    facade.settings->setString("RequestStatus", "Scheduled");
    plan("next tuesday", "DeployOnly", 2);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(facade.scheduleCodes, (QList<int>{1, 3}));
    EXPECT_EQ(facade.getString("Settings", "MessageID"), "InvalidScheduleTime");
    // An unreadable controller clock: nothing is decided.
    facade.controllerTime.clear();
    plan("2026-12-21T10:00:00Z", "DeployOnly", 4);
    deploy->runs = 0;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(deploy->runs, 0);
}

} // namespace
