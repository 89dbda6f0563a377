// Take-over of an appliance request into the tool settings, with the
// schedule status its request state implies.
#include "JsonInterface.h"
#include "StoreFixture.h"

#include <json/json.h>

#include <QDateTime>

#include <memory>

using dmtest::DataModelTest;

namespace {

const QString kSettings = QStringLiteral("CKavriSettingsData");
const QString kOrvo = QStringLiteral("COrvoData");
const QString kControllerNow = QStringLiteral("2030-06-01T12:00:00Z");

Json::Value jsonOf(const HSharedPtr &record, const QStringList &without) {
    HSharedPtr copy(record->clone());
    for (const QString &m : without)
        copy->removeMember(m);
    Json::Value v;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    const std::string text = copy->toJson().toStdString();
    std::string errors;
    reader->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

class SyncTest : public DataModelTest {
protected:
    void SetUp() override {
        DataModelTest::SetUp();
        clock.now = kControllerNow;
        store.initSettingsDefaults();
        store.ensureClassInitialized(kOrvo);
    }
    // Stores an appliance request.
    void request(const QString &state, const QString &via, const QString &options, const QStringList &ids,
                 int scheduleOffsetSeconds = 3600, bool withDateTime = true) {
        HSharedPtr orvo = stored(kOrvo);
        bool ok = false;
        HSharedPtr install = orvo->getHIntent("InstallState", ok);
        install->setString("State", state);
        install->setString("InstallOrStageOccurredViaMode", via);
        HIntentList list;
        for (const QString &id : ids) {
            HSharedPtr m(new CHIntent("Message"));
            m->setString("MessageID", id);
            list << m;
        }
        install->removeMember("AdditionalMessageIDs");
        install->setHIntentList("AdditionalMessageIDs", list, false);
        HSharedPtr schedule = orvo->getHIntent("InstallSchedule", ok);
        if (withDateTime)
            schedule->setString("DateTime", QDateTime::fromString(kControllerNow, Qt::ISODate)
                                                .addSecs(scheduleOffsetSeconds)
                                                .toString(Qt::ISODate));
        else
            schedule->removeMember("DateTime");
        schedule->setString("ScheduleOptions", options);
        save(orvo, kOrvo);
    }
    void save(const HSharedPtr &r, const QString &cls) {
        bool ok = false;
        CHIntent::writeMetadataFile(r, cls, ok);
        ASSERT_TRUE(ok);
    }
    void setOrvo(const char *member, const QVariant &value) {
        HSharedPtr orvo = stored(kOrvo);
        if (value.type() == QVariant::Bool)
            orvo->setBool(member, value.toBool());
        else
            orvo->setString(member, value.toString());
        save(orvo, kOrvo);
    }
    QString settingsText(const char *m) {
        bool ok = false;
        return stored(kSettings)->getString(m, ok);
    }

    dmtest::FakeClock clock;
    CJsonInterface store{&clock};
};

} // namespace

TEST_F(SyncTest, ScheduleDecisionTable) {
    const QString autoStaged = "StagedInAutoMode", autoDeployed = "DeployedInAutoMode";
    const QString along = "StageAlongWithDeploy", immediately = "StageImmediately",
                  retryAtDeploy = "StageImmediatelyAndRetryAtDeployTime";
    const QStringList missed{"ScheduleMissed"}, retry{"RetryStageAtScheduleTime"},
        both{"retrystageatscheduletime", "SCHEDULEMISSED"};
    struct Row {
        const char *state;
        QString via, options;
        QStringList ids;
        int offset; // schedule time minus controller time, seconds
        bool selfUpdate;
        int code; // 0: unchanged
    };
    const std::vector<Row> rows = {
        {"Pending", "", along, {}, 600, false, 4},
        {"pending", "", immediately, {}, 600, false, 2},
        {"Staged", autoStaged, along, {}, 600, false, 7},
        {"Staged", autoStaged, retryAtDeploy, {}, -61, false, 7},
        {"Staged", autoStaged, retryAtDeploy, {}, -30, false, 6},
        {"Staged", autoStaged, retryAtDeploy, {}, 600, false, 6},
        {"staging", "stagedinautomode", immediately, {}, -600, false, 6},
        {"Staging", "StagedInOnDemandMode", along, {}, 600, false, 4},
        {"Staging", "", retryAtDeploy, {}, -600, false, 6},
        {"StageFailed", autoStaged, immediately, {}, 600, false, 3},
        {"StageFailed", autoStaged, along, {}, 600, false, 8},
        {"StageFailed", "", immediately, {}, 600, false, 0},
        {"Scheduled", "", along, both, 600, false, 3},
        {"Scheduled", "", along, retry, 600, false, 5},
        {"Scheduled", "", along, {"KAVRI.6.2.0.ScheduleMissed"}, 600, false, 6},
        {"Installing", autoDeployed, along, {}, 600, false, 7},
        {"Installing", "", along, {}, 600, true, 7},
        {"Installing", "", along, {}, 600, false, 0},
        {"Activated", autoDeployed, along, missed, 600, false, 8},
        {"InstalledPendingReboot", "", along, missed, 600, true, 8},
        {"InstalledPendingReboot", "", along, missed, 600, false, 3},
        {"ActivateFailed", "", along, retry, 600, false, 5},
        {"Activating", "", along, {}, 600, false, 4},
        {"InstallFailed", "", immediately, {}, 600, false, 6},
        {"ScheduleFailed", autoStaged, along, {}, 600, false, 3},
        {"Idle", "", along, {}, 600, false, 1},
        {"Whatever", "", along, {}, 600, false, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.state) + " via=" + r.via.toStdString() + " options=" + r.options.toStdString() +
                     " offset=" + std::to_string(r.offset));
        store.setBool("CKavriData", "IsSelfUpdate", r.selfUpdate, QString(), false);
        request(r.state, r.via, r.options, r.ids, r.offset);
        store.setScheduleStatus(0);
        CHIntent schedule("Schedule");
        store.updateScheduleFromRequestState(r.state, schedule);
        EXPECT_EQ(store.getScheduleStatus(), r.code);
        bool ok = false;
        EXPECT_EQ(schedule.getString("ScheduleStatus", ok), CJsonInterface::scheduleStatusText(r.code));
        EXPECT_EQ(schedule.getString("ScheduleOptions", ok), r.options);
        EXPECT_EQ(schedule.getLongLong("Recurrence", ok), 1);
        EXPECT_EQ(schedule.getString("ScheduleType", ok), "");
        EXPECT_EQ(schedule.getString("ScheduledDelayedDateTime", ok), "");
        if (r.code != 0) {
            bool found = false;
            EXPECT_EQ(store.getSettingsSubRecord(kSettings, "Schedule")->getString("ScheduleStatus", found),
                      CJsonInterface::scheduleStatusText(r.code));
        }
    }
    EXPECT_TRUE(logged("INFO", "Schedule info available with Datetime=2030-06-01T12:10:00Z and "
                               "ScheduleOption=StageAlongWithDeploy."));
}

TEST_F(SyncTest, ControllerClockIsReadOnlyForAutoStagedRequests) {
    request("Pending", "StagedInAutoMode", "StageAlongWithDeploy", {});
    CHIntent s1("Schedule");
    store.updateScheduleFromRequestState("Pending", s1);
    EXPECT_EQ(clock.calls, 0);
    request("Staged", "StagedInAutoMode", "StageAlongWithDeploy", {});
    CHIntent s2("Schedule");
    store.updateScheduleFromRequestState("Staged", s2);
    EXPECT_EQ(clock.calls, 1) << "read before the options are looked at";
}

TEST_F(SyncTest, UnavailableClockMeansNotLate) {
    clock.now.clear();
    request("Staged", "StagedInAutoMode", "StageImmediatelyAndRetryAtDeployTime", {}, -3600);
    CHIntent schedule("Schedule");
    store.updateScheduleFromRequestState("Staged", schedule);
    EXPECT_EQ(store.getScheduleStatus(), 6);

    CJsonInterface noClock(nullptr);
    noClock.updateScheduleFromRequestState("Staged", schedule);
    EXPECT_EQ(noClock.getScheduleStatus(), 6);
    EXPECT_TRUE(logged("INFO", "Unable to get ZUV Time at this moment."));
}

TEST_F(SyncTest, ScheduleWithoutDateTimeResetsTheCodeInMemoryOnly) {
    store.setScheduleStatus(6);
    request("Pending", "", "StageAlongWithDeploy", {}, 0, false);
    CHIntent schedule("Schedule");
    store.updateScheduleFromRequestState("Pending", schedule);
    EXPECT_EQ(store.getScheduleStatus(), 1);
    EXPECT_TRUE(logged("INFO", "Schedule State reset to  Idle"));
    bool ok = false;
    EXPECT_EQ(schedule.getString("ScheduleStatus", ok), "Idle");
    EXPECT_EQ(schedule.getString("DateTime", ok), "");
    EXPECT_EQ(store.getSettingsSubRecord(kSettings, "Schedule")->getString("ScheduleStatus", ok), "Waiting")
        << "nothing stored";
}

TEST_F(SyncTest, InstallationOptionsFromTheApplianceRecord) {
    struct Row {
        bool force;
        const char *type;
        bool downgrade, rewrite;
        bool expRewrite, expDowngrade, expFirmware, expSoftware;
    };
    const Row rows[] = {
        {true, "FirmwareOnly", false, false, true, true, true, false},
        {true, "firmwareonlyoffline", false, false, true, true, true, false},
        {true, "FirmwareAndOSDrivers", false, false, true, true, true, true},
        {true, "", true, true, false, false, false, false},
        {false, "FirmwareOnly", true, false, false, true, true, false},
        {false, "Other", false, true, true, false, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.type) + (r.force ? " forced" : ""));
        setOrvo("ForceInstall", r.force);
        setOrvo("InstallType", QString(r.type));
        setOrvo("Downgrade", r.downgrade);
        setOrvo("Rewrite", r.rewrite);
        CHIntent options("InstallationOptions");
        options.setBool("SoftwareOnly", true);
        store.fillInstallationOptionsFromOrvo(options);
        bool ok = false;
        EXPECT_EQ(options.getBool("Rewrite", ok), r.expRewrite);
        EXPECT_EQ(options.getBool("Downgrade", ok), r.expDowngrade);
        EXPECT_EQ(options.getBool("FirmwareOnly", ok), r.expFirmware);
        EXPECT_EQ(options.getBool("SoftwareOnly", ok), r.expSoftware);
    }
}

TEST_F(SyncTest, CollectMessageIdsSkipsEmptyAndMissing) {
    HSharedPtr a(new CHIntent("M")), b(new CHIntent("M")), c(new CHIntent("M"));
    a->setString("MessageID", "One");
    b->setString("MessageID", "");
    EXPECT_EQ(CJsonInterface::collectMessageIds({a, b, c, HSharedPtr()}), QStringList{"One"});
}

TEST_F(SyncTest, RequestNotTakenOverChangesOnlyTheSchedule) {
    request("Staged", "", "StageImmediately", {});
    const HSharedPtr before = stored(kSettings);
    EXPECT_EQ(store.syncOrvoRequestToSettings("E7", false), 0);
    const HSharedPtr after = stored(kSettings);
    EXPECT_EQ(jsonOf(before, {"Schedule", "etag"}), jsonOf(after, {"Schedule", "etag"}));
    EXPECT_EQ(settingsText("etag"), "E7");
    bool ok = false;
    EXPECT_EQ(after->getHIntent("Schedule", ok)->getString("ScheduleStatus", ok), "Waiting");
}

TEST_F(SyncTest, QueuedUpdateRequestIsTakenOver) {
    request("Installing", "", "StageImmediately", {"A"});
    HSharedPtr orvo = stored(kOrvo);
    bool ok = false;
    orvo->getHIntent("InstallState", ok)->setString("MessageID", "KAVRI.6.2.0.ZuvQueuedUpdateInProgress");
    orvo->setBool("EnableZuvQueuedUpdates", false);
    HSharedPtr extra(new CHIntent("Message"));
    extra->setString("MessageID", "Top");
    orvo->setHIntentList("AdditionalMessageIDs", {extra}, false);
    save(orvo, kOrvo);
    store.setString(kSettings, "UriBaseline", "http://h/x.iso", QString(), false);

    EXPECT_EQ(store.syncOrvoRequestToSettings(QString(), true), 0);
    HSharedPtr s = stored(kSettings);
    EXPECT_EQ(s->getString("RequestStatus", ok), "Installing");
    EXPECT_TRUE(s->getBool("IgnoreWarnings", ok));
    EXPECT_EQ(s->getString("UriBaseline", ok), "None");
    EXPECT_EQ(s->getString("MessageID", ok), "KAVRI.6.2.0.ZuvQueuedUpdateInProgress");
    EXPECT_FALSE(s->getBool("EnableZuvQueuedUpdates", ok));
    const HIntentList ids = s->getHIntentList("AdditionalMessageIDs", ok);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(ids.first()->getString("MessageID", ok), "Top");
    EXPECT_EQ(s->getString("OperationMode", ok), "Online");
    EXPECT_TRUE(logged("INFO", "Zuv Interface : Set the Operation mode to Online"));
}

TEST_F(SyncTest, PendingApplianceRequestIsTakenOverWithItsBaseline) {
    request("Pending", "", "StageImmediately", {"M1"});
    setOrvo("BaselineUri", QString("https://appliance/base.iso"));
    setOrvo("InstallType", QString("firmwareonlyoffline"));
    EXPECT_EQ(store.syncOrvoRequestToSettings(QString(), false), 0);
    HSharedPtr s = stored(kSettings);
    bool ok = false;
    EXPECT_EQ(s->getString("RequestStatus", ok), "Pending");
    EXPECT_EQ(s->getString("UriBaseline", ok), "https://appliance/base.iso");
    EXPECT_EQ(s->getString("MessageID", ok), "");
    EXPECT_EQ(s->getString("InstallOrStageOccurredViaMode", ok), "");
    EXPECT_EQ(s->getHIntentList("AdditionalMessageIDs", ok).size(), 1);
    EXPECT_TRUE(s->getHIntent("InstallationOptions", ok)->getBool("FirmwareOnly", ok));
    EXPECT_EQ(s->getString("OperationMode", ok), "Offline");
    EXPECT_TRUE(logged("INFO", "Zuv Interface : Set the Operation mode to Offline"));
    EXPECT_EQ(store.getScheduleStatus(), 2);
}

TEST_F(SyncTest, QueuedPendingOnDefaultApplianceEmptiesTheMessageList) {
    store.setAdditionalMessageIds("Old", QString(), false);
    HSharedPtr orvo = stored(kOrvo);
    bool ok = false;
    orvo->getHIntent("InstallState", ok)->setString("State", "Pending");
    save(orvo, kOrvo);
    EXPECT_EQ(store.syncOrvoRequestToSettings(QString(), true), 0);
    EXPECT_TRUE(store.getStringList(kSettings, "AdditionalMessageIDs").isEmpty());
    EXPECT_TRUE(store.getHIntentList(kSettings, "AdditionalMessageIDs").isEmpty());
}

TEST_F(SyncTest, StagingTakeOver) {
    request("Installing", "", "StageImmediately", {});
    setOrvo("EnableZuvQueuedUpdates", false);
    const HSharedPtr before = stored(kSettings);
    EXPECT_EQ(store.syncOrvoStagingRequestToSettings("S2"), 0);
    const HSharedPtr after = stored(kSettings);
    const QStringList changed = {"RequestStatus", "EnableZuvQueuedUpdates", "Schedule", "etag"};
    EXPECT_EQ(jsonOf(before, changed), jsonOf(after, changed));
    bool ok = false;
    EXPECT_EQ(after->getString("RequestStatus", ok), "Installing");
    EXPECT_FALSE(after->getBool("EnableZuvQueuedUpdates", ok));
    EXPECT_EQ(after->getString("etag", ok), "S2");

    request("Pending", "", "StageImmediately", {});
    setOrvo("InstallType", QString("FirmwareOnlyOffline"));
    EXPECT_EQ(store.syncOrvoStagingRequestToSettings(QString()), 0);
    EXPECT_EQ(settingsText("OperationMode"), "Online") << "decided by the store's empty appliance model";
    EXPECT_EQ(settingsText("UriBaseline"), "None");
    EXPECT_TRUE(logged("INFO", "Zuv Interface : Set the Operation mode to Online"));
}

TEST_F(SyncTest, MissingSettingsFileWritesNothing) {
    store.removeClassFile(kSettings);
    request("Pending", "", "StageImmediately", {});
    EXPECT_EQ(store.syncOrvoRequestToSettings("E", true), 1);
    EXPECT_EQ(store.syncOrvoStagingRequestToSettings("E"), 1);
    EXPECT_TRUE(logged("ERROR", "Unable to initialized qarnserversettings/firmwaredriversettings namespace"));
    EXPECT_FALSE(fileExists("CKavriSettingsData.json"));
}
