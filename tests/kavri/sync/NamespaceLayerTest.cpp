// The namespace layer against the adapter double: read once per reset,
// typed access, update mode, controller time and schedule status.
#include "CaseName.h"
#include "SyncFixture.h"

#include "CGlobal.h"
#include "TimeScale.h"

#include <QDateTime>

#include <stdexcept>

namespace synctest {
namespace {

// The double looks resources up by their text, so the layer has to ask for this string, query part
// included, to find the task members. The number of tasks comes from the separate "taskqueue"
// page.
const QString kQueueUri = QStringLiteral("/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=.");

// The result is not checked here and the tests dereference it at once, so the literals passed in
// have to parse.
HSharedPtr record(const QString &json) { return CHIntent::parseJson(json); }

// Turns the expected exception into its message so that a table can compare texts. When nothing is
// thrown the placeholder makes the mismatch readable; an exception not derived from
// std::runtime_error passes through and fails the test in googletest.
std::string thrownBy(const std::function<void()> &call) {
    try {
        call();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "(nothing thrown)";
}

using NamespaceLayer = SyncTest;

TEST_F(NamespaceLayer, PageIsReadOnceUntilItsFlagIsReset) {
    fake.setPage("settings", *packagedSettings());
    QString etag;
    EXPECT_EQ(lumo->getStringFromNamespace("Settings", "RequestStatus", etag), "Idle");
    EXPECT_EQ(lumo->getStringFromNamespace("Settings", "OperationMode", etag), "Online");
    EXPECT_EQ(fake.count("readKavriSettingsNamespace"), 1);
    // The second access was answered from the cached page, and the caller's ETag still matches the
    // controller's.
    EXPECT_EQ(etag, fake.etagOf("settings"));

    // Dropping the flag is what forces the next access back to the controller: the value is the
    // same, but the read count goes from 1 to 2.
    lumo->resetNamespaceReadFlags("Settings");
    EXPECT_EQ(lumo->getStringFromNamespace("Settings", "RequestStatus", etag), "Idle");
    EXPECT_EQ(fake.count("readKavriSettingsNamespace"), 2);
}

TEST_F(NamespaceLayer, PageAnsweredWithNoContentGetsItsDefaults) {
    // Result 20 from the read makes the layer write defaults instead of giving up. No tool page
    // was set, so the content seen below can only come from the defaults writer.
    fake.inject("readKavriNamespace", {20});
    fake.defaults["tool"] = packagedTool();
    QString etag;
    EXPECT_EQ(lumo->getStringFromNamespace("QARNKAVRI", "Mode", etag), "autostage");
    EXPECT_EQ(fake.journal(), QStringList({"readKavriNamespace", "putKavriDefaults"}));
    ASSERT_TRUE(fake.page("tool"));
    bool ok = false;
    EXPECT_EQ(fake.page("tool")->getString("StagingDirectory", ok), "/tmp/stagingdirectory");
    // The flag is set: no further read.
    lumo->getStringFromNamespace("QARNKAVRI", "Mode", etag);
    EXPECT_EQ(fake.count("readKavriNamespace"), 1);
}

// Each row asks for a member in a way the page cannot satisfy. An absent member and an absent page
// give the same "Type mismatch" text as a wrong type; an empty member name has its own text, with
// two blanks where the name would stand.
TEST_F(NamespaceLayer, ScalarReadersRefuseMissingAndMistypedMembers) {
    fake.setPage("settings", *packagedSettings());
    QString etag;
    struct Case {
        const char *key, *member, *reader, *text;
    } cases[] = {
        {"Settings", "RequestStatus", "int", "Type mismatch when reading field RequestStatus from Zuv"},
        {"Settings", "NoSuchMember", "string", "Type mismatch when reading field NoSuchMember from Zuv"},
        {"Settings", "UriBaseline", "bool", "Type mismatch when reading field UriBaseline from Zuv"},
        {"Settings", "", "string", "Field  is missing while reading from Zuv"},
        {"NoSuchPage", "Anything", "int", "Type mismatch when reading field Anything from Zuv"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(thrownBy([&] {
                      if (std::string(c.reader) == "int")
                          lumo->getIntegerFromNamespace(c.key, c.member, etag);
                      else if (std::string(c.reader) == "bool")
                          lumo->getBoolFromNamespace(c.key, c.member, etag);
                      else
                          lumo->getStringFromNamespace(c.key, c.member, etag);
                  }),
                  c.text);
    }
    // Unlike the scalar readers, the object reader answers an unknown page with a null pointer,
    // and the string writer reports 0 for it.
    EXPECT_TRUE(lumo->getHIntentFromNamespace("NoSuchPage", "x", etag).isNull());
    EXPECT_EQ(lumo->setStringInNamespace("NoSuchPage", "x", "y", etag), 0);
    // Four of the rows use the settings page, yet it was read once: an exception from a scalar
    // reader does not clear the read flag.
    EXPECT_EQ(fake.count("readKavriSettingsNamespace"), 1);
}

TEST_F(NamespaceLayer, MalformedPageDoesNotEndTheCaller) {
    HSharedPtr settings = packagedSettings();
    settings->removeMember("EnableZuvQueuedUpdates");
    // Validation in the double is switched off so that a page lacking a member can reach the
    // layer, where the typed reader then throws.
    fake.validateReads = false;
    // The exception ends inside the facade, which logs its text and answers 85, the same mode an
    // older controller gets.
    fake.setPage("settings", *settings);
    // The update-mode check reads a member the page lacks.
    EXPECT_EQ(facade->checkUpdateMode(), 85);
    EXPECT_TRUE(logged("Controller page could not be used: Type mismatch when reading field EnableZuvQueuedUpdates "
                       "from Zuv",
                       "ERROR"));
}

TEST_F(NamespaceLayer, ScalarWritersSkipUnchangedValuesAndObjectWritersAlwaysWrite) {
    fake.setPage("settings", *packagedSettings());
    QString etag;
    // The packaged page already says "Idle", so this call succeeds without a write; the next one
    // changes the value and does write.
    EXPECT_EQ(lumo->setStringInNamespace("Settings", "RequestStatus", "Idle", etag), 0);
    EXPECT_EQ(lumo->setStringInNamespace("Settings", "RequestStatus", "Pending", etag), 0);
    HSharedPtr schedule = lumo->getHIntentFromNamespace("Settings", "Schedule", etag);
    ASSERT_TRUE(schedule);
    // The schedule goes back exactly as it was read, and still produces a property write, because
    // object members are not compared first.
    EXPECT_EQ(lumo->setHIntentInNamespace("Settings", "Schedule", schedule, etag), 0);
    EXPECT_EQ(fake.journal(), QStringList({"readKavriSettingsNamespace", "setKavriSettingsProperty RequestStatus",
                                           "setKavriSettingsProperty Schedule"}));
    bool ok = false;
    EXPECT_EQ(fake.page("settings")->getString("RequestStatus", ok), "Pending");
    // After a write the caller holds the page's new ETag, which a following write can build on.
    EXPECT_EQ(etag, fake.etagOf("settings"));
}

TEST_F(NamespaceLayer, FailedApplianceReadIsNotRetriedUntilReset) {
    // A single failure is queued, so a second read would get the double's normal answer. The count
    // of 1 below shows that no second read was tried.
    fake.inject("readBaselineSettingsNamespace", {1});
    QString etag;
    EXPECT_EQ(lumo->readNamespaceIfNeeded("QarnServerSettings", etag, false), 1);
    EXPECT_FALSE(lumo->isApplianceValid());
    // Here 0 means that no read was due, not that the page is usable. Callers have to ask
    // isApplianceValid() for that.
    EXPECT_EQ(lumo->readNamespaceIfNeeded("QarnServerSettings", etag, false), 0);
    EXPECT_EQ(fake.count("readBaselineSettingsNamespace"), 1);
    lumo->resetNamespaceReadFlags("QarnServerSettings");
    // The value is the four-letter string "null", not a JSON null.
    fake.setPage("appliance", *record(R"({"BaselineUri":"null"})"));
    EXPECT_EQ(lumo->readNamespaceIfNeeded("QarnServerSettings", etag, false), 0);
    EXPECT_TRUE(lumo->isApplianceValid());
    EXPECT_EQ(fake.count("readBaselineSettingsNamespace"), 2);
}

TEST_F(NamespaceLayer, MiniIsoNeverReadsTheAppliancePage) {
    // The second argument selects the miniiso environment. There the appliance read returns 0 and
    // logs its reason, without a single call reaching the adapter.
    build(false, true);
    QString etag;
    EXPECT_EQ(lumo->readNamespaceIfNeeded("QarnServerSettings", etag, false), 0);
    EXPECT_TRUE(fake.journal().isEmpty());
    EXPECT_TRUE(logged(" In miniiso, Orvo sync stopped", "INFO"));
}

TEST_F(NamespaceLayer, UnreadableInventoryLeavesTheOutputAlone) {
    fake.inject("readSystemInventoryNamespace", {1});
    CHIntent out;
    // The marker shows both that a failed read does not clear the caller's object and that it does
    // not add members to it.
    out.setString("Marker", "kept");
    QString etag;
    EXPECT_EQ(lumo->getSystemInventoryPage(out, etag, true), 1);
    EXPECT_EQ(out.getMemberNames(), QStringList({"Marker"}));
    EXPECT_EQ(fake.count("checkSecurityModeCredentials"), 1);
}

// ---- update mode -----------------------------------------------------------------

struct ModeCase {
    const char *name;
    bool queued;
    // Goes into the "taskqueue" page, while the states below go into the expanded resource. The
    // two are set separately and have to agree for a realistic queue.
    int count;
    QStringList states;
    // MessageID of the settings page. With all tasks completed it separates mode 89 from mode 87.
    const char *messageId;
    unsigned expected;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ModeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ModeCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class UpdateMode : public SyncTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(UpdateMode, FollowsTheTaskQueue) {
    const ModeCase &c = GetParam();
    HSharedPtr settings = packagedSettings();
    settings->setBool("EnableZuvQueuedUpdates", c.queued);
    settings->setString("MessageID", c.messageId);
    fake.setPage("settings", *settings);
    CHIntent queue;
    // An empty queue is recognised from this count: the "emptyqueue" row has 0 here and expects 84
    // even though the flag is on.
    queue.setLongLong(kTaskQueueCountMember, c.count);
    fake.setPage("taskqueue", queue);
    CHIntent expanded;
    HIntentList members;
    for (const QString &s : c.states) {
        HSharedPtr m(new CHIntent("Member"));
        m->setString("State", s);
        members << m;
    }
    expanded.setHIntentList("Members", members, false);
    fake.setResource(kQueueUri, expanded);

    EXPECT_EQ(lumo->determineUpdateMode(), c.expected);
    // determineUpdateMode() stores what it finds, and getUpdateMode() hands out the stored value.
    EXPECT_EQ(lumo->getUpdateMode(), c.expected);
    // Modes 86 to 89 belong to the task queue; 84 does not, whether it comes from the flag being
    // off or from an empty queue.
    EXPECT_EQ(lumo->isQueuedUpdateMode(), c.expected >= 86);
    EXPECT_EQ(logged("Zuv queued update flag is : 0 in halvarn mode.", "INFO"), !c.queued);
}

// The first task that is not completed decides: Completed, Pending, InProgress gives 86, while
// InProgress, Pending gives 88. Letter case does not matter, neither in the states nor in the
// message id. When both tasks are completed, the id "zuvqueuedupdatecompleted" gives 89 and an
// empty one 87.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateMode,
    ::testing::Values(ModeCase{"pending", true, 3, {"Completed", "Pending", "InProgress"}, "", 86},
                      ModeCase{"inprogress", true, 2, {"InProgress", "Pending"}, "", 88},
                      ModeCase{"lettercase", true, 2, {"completed", "inprogress"}, "", 88},
                      ModeCase{"completed", true, 2, {"Completed", "Completed"}, "zuvqueuedupdatecompleted", 89},
                      ModeCase{"rebootrequired", true, 2, {"Completed", "Completed"}, "", 87},
                      ModeCase{"flagoff", false, 1, {"Pending"}, "", 84}, ModeCase{"emptyqueue", true, 0, {}, "", 84}),
    [](const ::testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.name); });

TEST_F(NamespaceLayer, ApplianceRequestDecidesBetweenCompletedAndRebootRequired) {
    fake.setPage("settings", *packagedSettings());
    fake.setPage("appliance", *record(R"({"BaselineUri":"None","EnableZuvQueuedUpdates":true,
        "InstallState":{"State":"InstalledPendingReboot"}})"));
    QString etag;
    // The appliance page is loaded before the mode is determined, so that its InstallState can
    // take part in the decision: one completed task together with "InstalledPendingReboot" gives
    // 87.
    lumo->readNamespaceIfNeeded("QarnServerSettings", etag, false);
    CHIntent queue;
    queue.setLongLong(kTaskQueueCountMember, 1);
    fake.setPage("taskqueue", queue);
    fake.setResource(kQueueUri, *record(R"({"Members":[{"State":"Completed"}]})"));
    EXPECT_EQ(lumo->determineUpdateMode(), 87u);
    // In a task-queue mode differing states count as equal.
    EXPECT_EQ(lumo->compareInstallStates(*record(R"({"InstallState":{"State":"Staged"}})"),
                                         *record(R"({"InstallState":{"State":"Pending"}})")),
              0);
}

TEST_F(NamespaceLayer, LastOperationTimeIsTheHostsUtcTime) {
    fake.setPage("tool", *packagedTool());
    QString error;
    EXPECT_EQ(lumo->setLastOperationTime(error), 0);
    bool ok = false;
    const QString written = fake.page("tool")->getString("LastOperationTime", ok);
    EXPECT_TRUE(QDateTime::fromString(written, Qt::ISODate).isValid()) << written.toStdString();
    // An ISO time without a zone would parse as well, so the UTC suffix is checked separately.
    EXPECT_TRUE(written.endsWith("Z")) << written.toStdString();
    EXPECT_TRUE(logged("Last Operation Time is set to " + written.toStdString(), "INFO"));
}

TEST_F(NamespaceLayer, OperationModeAndProviderType) {
    HSharedPtr settings = packagedSettings();
    fake.setPage("settings", *settings);
    HSharedPtr tool = packagedTool();
    tool->setString("@odata.type", "#Kavri.v6_2_0.Kavri");
    tool->setString("Type", "Kavri.6.2.0");
    fake.setPage("tool", *tool);
    QString mode, type, etag;
    EXPECT_EQ(lumo->getOperationMode(mode), 0);
    EXPECT_EQ(mode, "Online");
    EXPECT_EQ(lumo->getProviderType(type, etag), 0);
    EXPECT_EQ(type, "#Kavri.v6_2_0.Kavri");
    // The tool page stays the same; only the generation changes. The layer then takes the type
    // from "Type" instead of "@odata.type", so the generation has to be asked again at each call
    // and not remembered.
    fake.redfish = false;
    EXPECT_EQ(lumo->getProviderType(type, etag), 0);
    EXPECT_EQ(type, "Kavri.6.2.0");
}

TEST_F(NamespaceLayer, OlderControllerHasNoTaskQueue) {
    fake.redfish = false;
    fake.setPage("settings", *packagedSettings());
    // The generation alone settles the answer: neither the settings page nor the queue is read, as
    // the empty journal shows.
    EXPECT_EQ(lumo->determineUpdateMode(), 85u);
    EXPECT_TRUE(fake.journal().isEmpty());
    EXPECT_FALSE(logged("This system generation is Zel10 or Higher."));
}

TEST_F(NamespaceLayer, ControllerTimeIsRetriedTwiceTenSecondsApart) {
    // Two empty answers count as failures and the third one ends the loop, which gives three calls
    // with two waits between them.
    fake.setDateTimes({"", "", "2026-12-21T10:00:00Z"});
    QString error;
    const kavri::platform::Stopwatch watch;
    EXPECT_EQ(lumo->getControllerTime(error), "2026-12-21T10:00:00Z");
    // Two waits of ten seconds make at least 20000 milliseconds. There is no upper bound, so a
    // slow machine does not fail the test.
    EXPECT_GE(watch.elapsed().count(), 20000);
    EXPECT_EQ(fake.count("getControllerDateTime"), 3);
    EXPECT_TRUE(
        logged("Try # 1 was unsuccessful to get the current Zuv DateTime, will retry after 10 seconds again.", "INFO"));
    EXPECT_TRUE(
        logged("Try # 2 was unsuccessful to get the current Zuv DateTime, will retry after 10 seconds again.", "INFO"));
    EXPECT_TRUE(logged("Successfully retrieved the Zuv DateTime, Current Zuv DateTime = 2026-12-21T10:00:00Z."));
}

// ---- schedule status ------------------------------------------------------------------

TEST_F(NamespaceLayer, AutoStagedRetryScheduleTurnsInProgressAMinutePastItsTime) {
    fake.setPage("settings", *packagedSettings());
    fake.setPage("tool", *packagedTool());
    const HSharedPtr appliance = record(R"({"InstallState":{"State":"Staged",
        "InstallOrStageOccurredViaMode":"StagedInAutoMode"},
        "InstallSchedule":{"DateTime":"2026-12-21T10:00:00Z",
        "ScheduleOptions":"StageImmediatelyAndRetryAtDeployTime"}})");
    // The schedule is due at 10:00:00. At 10:00:59 it is still waiting (6), and exactly sixty
    // seconds after the due time it is in progress (7), so the limit itself already counts as
    // past.
    struct Case {
        const char *now;
        unsigned code;
        const char *text;
    } cases[] = {{"2026-12-21T10:00:59Z", 6, "Waiting"}, {"2026-12-21T10:01:00Z", 7, "In Progress"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now);
        // Each round needs its own controller time, since the code is derived from comparing that
        // time with the schedule's.
        fake.setDateTimes({c.now});
        CHIntent schedule;
        QString error;
        lumo->syncInstallSchedule("Staged", *appliance, schedule, error);
        EXPECT_EQ(lumo->getScheduleStatusCode(), c.code);
        bool ok = false;
        EXPECT_EQ(schedule.getString("ScheduleStatus", ok), c.text);
        EXPECT_EQ(schedule.getString("DateTime", ok), "2026-12-21T10:00:00Z");
        EXPECT_EQ(schedule.getLongLong("Recurrence", ok), 1);
        // The status is not just returned in the caller's object: the same schedule is also
        // written to the settings page on the controller.
        const HSharedPtr published = fake.page("settings")->getHIntent("Schedule", ok);
        ASSERT_TRUE(published);
        EXPECT_EQ(published->getString("ScheduleStatus", ok), c.text);
    }
}

TEST_F(NamespaceLayer, ScheduleStatusFromRequestState) {
    fake.setPage("settings", *packagedSettings());
    HSharedPtr tool = packagedTool();
    fake.setPage("tool", *tool);
    QString missed;
    // The id is built with the production code, so the "Scheduled" row stays valid if the format
    // of message ids changes.
    CGlobal::buildMessageId(64, missed);
    // "Pending" gives 4 or 2 depending on the schedule option. A missed schedule (3) is recognised
    // either from the message id in a "Scheduled" state or from "ScheduleFailed" without one.
    struct Case {
        const char *status, *option, *mode;
        bool withMissed;
        unsigned code;
    } cases[] = {
        {"Pending", "StageAlongWithDeploy", "", false, 4},
        {"Pending", "StageImmediately", "", false, 2},
        {"Staged", "StageImmediately", "StagedInOnDemandMode", false, 6},
        {"Scheduled", "StageImmediately", "", true, 3},
        {"ScheduleFailed", "StageImmediately", "", false, 3},
        {"Installing", "StageImmediately", "DeployedInAutoMode", false, 7},
        {"Activated", "StageImmediately", "DeployedInAutoMode", false, 8},
        {"Idle", "StageImmediately", "", false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        CHIntent appliance;
        HSharedPtr state(new CHIntent("InstallState"));
        state->setString("InstallOrStageOccurredViaMode", c.mode);
        HIntentList ids;
        if (c.withMissed) {
            HSharedPtr id(new CHIntent("Message"));
            id->setString("MessageID", missed);
            ids << id;
        }
        // The list is set in each round, empty where no message is wanted, so the rows differ in
        // its content and not in its presence.
        state->setHIntentList("AdditionalMessageIDs", ids, false);
        appliance.setHIntent("InstallState", state, false);
        HSharedPtr when(new CHIntent("InstallSchedule"));
        when->setString("DateTime", "2026-12-21T10:00:00Z");
        when->setString("ScheduleOptions", c.option);
        appliance.setHIntent("InstallSchedule", when, false);
        CHIntent schedule;
        QString error;
        lumo->syncInstallSchedule(c.status, appliance, schedule, error);
        EXPECT_EQ(lumo->getScheduleStatusCode(), c.code);
    }
    // Without a schedule the code returns to idle without a controller write.
    fake.clearJournal();
    CHIntent schedule;
    QString error;
    // An empty appliance object has no InstallSchedule, so even a "Pending" request ends with code
    // 1 and the text "Idle" in the caller's schedule.
    lumo->syncInstallSchedule("Pending", CHIntent(), schedule, error);
    EXPECT_EQ(lumo->getScheduleStatusCode(), 1u);
    EXPECT_TRUE(fake.journal().isEmpty());
    EXPECT_TRUE(logged("Schedule State reset to  Idle"));
    bool ok = false;
    EXPECT_EQ(schedule.getString("ScheduleStatus", ok), "Idle");
    // Code 9 lies beyond the highest code used in the table above, 8, and falls back to the idle
    // text.
    EXPECT_EQ(CKavriMetadataInterface::scheduleStatusName(9), "Idle");
    EXPECT_EQ(CLumoInterface::scheduleStatusText(3), "Missed");
}

} // namespace
} // namespace synctest
