// Appliance requests pulled into the tool, the tool's state published back,
// the install-state rules and the engine log upload.
#include "SyncFixture.h"

#include "CServiceLinks.h"

#include "CGlobal.h"

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace synctest {
namespace {

// The appliance page as a raw resource, used when the whole page is read and put back. The double
// keeps resources apart from its named pages, so a test that needs both has to fill both.
const QString kAppliancePage =
    QStringLiteral("/redfish/v1/systems/1/qarnserversettings/firmwaredriverbaselinesettings/");

// A literal that does not parse is reported with its text, and an empty object is returned so that
// callers can dereference the result without a crash.
HSharedPtr record(const QString &json) {
    HSharedPtr r = CHIntent::parseJson(json);
    EXPECT_TRUE(r) << json.toStdString();
    return r ? r : HSharedPtr(new CHIntent());
}

// A null object gives "(none)", which makes an absent sub-object show up as a plain text mismatch
// instead of a crash.
QString text(const HSharedPtr &r, const QString &member) {
    bool ok = false;
    return r ? r->getString(member, ok) : QString("(none)");
}

class RequestSync : public SyncTest {
protected:
    // The base fixture has to be set up first; the pages are then stored, but not yet read by the
    // layer.
    void SetUp() override {
        SyncTest::SetUp();
        fake.setPage("tool", *packagedTool());
        fake.setPage("settings", *packagedSettings());
    }
    // Replaces both pages with fresh packaged copies, so earlier changes to them are lost. The
    // layer's read flags are left alone: a test in which it has already read a page must reset the
    // flag or call build() to make the new content count.
    void setRequestor(const QString &who, const QString &status) {
        HSharedPtr tool = packagedTool();
        tool->setString("OperationRequestor", who);
        fake.setPage("tool", *tool);
        HSharedPtr settings = packagedSettings();
        settings->setString("RequestStatus", status);
        fake.setPage("settings", *settings);
    }
    // Leaves the layer's cached appliance object equal to the controller's page. Tests that need
    // the two to differ call fake.setPage() afterwards. A failed ASSERT leaves just this helper,
    // not the calling test.
    void readAppliance(const QString &json) {
        fake.setPage("appliance", *record(json));
        QString etag;
        lumo->resetNamespaceReadFlags("QarnServerSettings");
        ASSERT_EQ(lumo->readNamespaceIfNeeded("QarnServerSettings", etag, false), 0);
    }
    // The page as the controller holds it, not the layer's cached copy, so checks through it prove
    // that a write really went out.
    HSharedPtr settingsPage() const { return fake.page("settings"); }
};

TEST_F(RequestSync, PendingApplianceRequestIsPulledIntoTheSettings) {
    // An older generation has no task queue, which matches the false passed to pullOrvoRequest()
    // below.
    fake.redfish = false;
    readAppliance(R"({"BaselineUri":"null","InstallType":"FirmwareOnly",
        "InstallState":{"State":"Pending","MessageID":"X.1"}})");
    QString etag;
    EXPECT_EQ(lumo->pullOrvoRequest(etag, false), 0);
    const HSharedPtr s = settingsPage();
    bool ok = false;
    // The pull translates more than it copies: the string "null" becomes "None", the appliance's
    // "X.1" leaves MessageID empty, and an absent schedule becomes one with the status "Idle".
    EXPECT_EQ(text(s, "RequestStatus"), "Pending");
    EXPECT_TRUE(s->getBool("IgnoreWarnings", ok));
    EXPECT_EQ(text(s, "UriBaseline"), "None");
    EXPECT_EQ(text(s, "UriBaselineVersion"), "");
    EXPECT_EQ(text(s, "MessageID"), "");
    EXPECT_EQ(text(s, "InstallOrStageOccurredViaMode"), "");
    EXPECT_EQ(text(s, "OperationMode"), "Online");
    const HSharedPtr options = s->getHIntent("InstallationOptions", ok);
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->getBool("FirmwareOnly", ok));
    EXPECT_FALSE(options->getBool("SoftwareOnly", ok));
    EXPECT_FALSE(options->getBool("Downgrade", ok));
    EXPECT_FALSE(options->getBool("Rewrite", ok));
    EXPECT_EQ(text(s->getHIntent("Schedule", ok), "ScheduleStatus"), "Idle");
    EXPECT_TRUE(logged("Successfully set the requestStatus in Kavri settings to Pending", "INFO"));
}

TEST_F(RequestSync, PullsThatCopyNothingStillReportTheScheduleWrite) {
    QString etag;
    // An appliance page whose read failed: nothing is read, written or logged.
    fake.inject("readBaselineSettingsNamespace", {1});
    // The flag has to be dropped before the injected failure can be met; the read then leaves the
    // appliance page marked as unusable.
    lumo->resetNamespaceReadFlags("QarnServerSettings");
    lumo->readNamespaceIfNeeded("QarnServerSettings", etag, false);
    fake.clearJournal();
    markLog();
    // An unusable appliance page is reported as 1 before the settings are touched, unlike the two
    // pulls further down, which return 0.
    EXPECT_EQ(lumo->pullOrvoRequest(etag, true), 1);
    EXPECT_TRUE(fake.journal().isEmpty());
    EXPECT_TRUE(logSinceMark().empty());

    // Task queue on, but the appliance says nothing about queued updates.
    readAppliance(R"({"BaselineUri":"x","InstallType":"FirmwareOnly","InstallState":{"State":"Activated"}})");
    fake.clearJournal();
    markLog();
    EXPECT_EQ(lumo->pullOrvoRequest(etag, true), 0);
    // The schedule is written even though no request was copied, and its result is what the pull
    // returns.
    EXPECT_EQ(fake.journal(), QStringList({"readKavriSettingsNamespace", "setKavriSettingsProperty Schedule"}));
    EXPECT_EQ(text(settingsPage(), "RequestStatus"), "Idle");
    for (const std::string &line : logSinceMark())
        EXPECT_EQ(line.find("Not syncing"), std::string::npos) << line;

    // A copy write the controller refuses does not decide the result.
    fake.redfish = false;
    readAppliance(R"({"BaselineUri":"x","InstallType":"FirmwareOnly","InstallState":{"State":"Pending"}})");
    // The first property write of the pull, the one for RequestStatus, gets the 5. The writes
    // after it are still made, as IgnoreWarnings shows at the end.
    fake.inject("setKavriSettingsProperty", {5});
    EXPECT_EQ(lumo->pullOrvoRequest(etag, false), 0);
    EXPECT_TRUE(logged("Setting requestStatus in Kavri settings failed and retCode = 5", "ERROR"));
    bool ok = false;
    EXPECT_TRUE(settingsPage()->getBool("IgnoreWarnings", ok));
}

TEST_F(RequestSync, StagedApplianceStateIsNotPulledWithoutTheTaskQueue) {
    fake.redfish = false;
    // "Staged" is a state the tool reports, not a request, so without the task queue it is refused
    // with a warning. With the queue, a state that differs from the tool's is copied; see
    // TaskQueuePullCopiesAnyStateButTheToolsOwn.
    readAppliance(R"({"BaselineUri":"http://x/b.iso","InstallType":"FirmwareOnly","InstallState":{"State":"Staged"}})");
    QString etag;
    fake.clearJournal();
    EXPECT_EQ(lumo->pullOrvoRequest(etag, false), 0);
    EXPECT_TRUE(logged("Could not sync the values as OS Settings State is: Staged", "WARN"));
    EXPECT_EQ(fake.journal(), QStringList({"readKavriSettingsNamespace", "setKavriSettingsProperty Schedule"}));
}

TEST_F(RequestSync, ApplianceChangingItsRequestFailsTheToolsRequest) {
    setRequestor("Orvanta", "Installing");
    readAppliance(R"({"BaselineUri":"x","InstallState":{"State":"Pending"}})");
    // Changes the controller's page behind the layer's back: the cached object still says
    // "Pending". The sync reads the page again and notices the difference.
    fake.setPage("appliance", *record(R"({"BaselineUri":"x","InstallState":{"State":"Uninitialized"}})"));
    fake.clearJournal();
    QString etag;
    // The mismatch gives 17 and turns the tool's "Installing" into "InstallFailed", so that the
    // tool does not carry on with a request the appliance has withdrawn.
    EXPECT_EQ(lumo->syncToolToOrvo(etag, false, true), 17);
    EXPECT_EQ(text(settingsPage(), "RequestStatus"), "InstallFailed");
    EXPECT_EQ(text(settingsPage(), "UpdateSubOperationAllowed"), "Ignore");
    EXPECT_TRUE(logged("State mismatch in Orvo detected", "INFO"));
    // Nothing is written into an appliance state of "Uninitialized".
    for (const QString &line : fake.journal()) {
        EXPECT_FALSE(line.startsWith("putResource")) << line.toStdString();
        EXPECT_FALSE(line.startsWith("setBaselineSettingsProperty")) << line.toStdString();
    }
}

TEST_F(RequestSync, FailedActivationIsPublishedInTheAppliancesWord) {
    setRequestor("Orvanta", "Activated");
    readAppliance(R"({"BaselineUri":"x","InstallState":{"State":"Activating"}})");
    // The cached state is "Activating" and the fresh one "Activated", again a mismatch. Unlike
    // "Uninitialized", this state may be written over, so the failure reaches the appliance too.
    fake.setPage("appliance", *record(R"({"BaselineUri":"x","InstallState":{"State":"Activated"}})"));
    QString etag;
    EXPECT_EQ(lumo->syncToolToOrvo(etag, false, false), 17);
    EXPECT_EQ(text(settingsPage(), "RequestStatus"), "ActivateFailed");
    bool ok = false;
    const HSharedPtr published = fake.page("appliance")->getHIntent("InstallState", ok);
    // The two pages use different words for the same failure: "ActivateFailed" in the settings,
    // "ActivationFailed" on the appliance. Sending the tool's own word would make the page fail
    // the validator, as the second half of this test shows.
    EXPECT_EQ(text(published, "State"), "ActivationFailed");

    // The appliance's validator accepts the published word.
    readAppliance(R"({"InstallState":{"State":"ActivationFailed"}})");
    EXPECT_FALSE(lumo->hasUnknownApplianceSettings());
    readAppliance(R"({"InstallState":{"State":"ActivateFailed"}})");
    EXPECT_TRUE(lumo->hasUnknownApplianceSettings());
    // A bad value inside InstallState is logged twice, once for the inner member and once for
    // InstallState as a member of the page.
    EXPECT_TRUE(logged("Kavri cannot understand member State in InstallState on qarnserversettings", "ERROR"));
    EXPECT_TRUE(logged("Kavri cannot understand member InstallState on qarnserversettings", "ERROR"));
}

TEST_F(RequestSync, AppliancePageMembersTheToolDoesNotKnowAreReported) {
    struct Case {
        const char *json;
        bool unknown;
        const char *pageMember;  // named by the page text, when reported
        const char *stateMember; // named by the in-InstallState text
    };
    // The accepted row spells "firmwareonly" and "staged" in lower case, so values are compared
    // without regard to case. The other rows are refused for a wrong type, an unknown value, an
    // unknown page member and an unknown member inside InstallState.
    const Case cases[] = {
        {"", false, nullptr, nullptr}, // an empty page
        {R"({"EnableZuvQueuedUpdates":true,"Downgrade":false,"Rewrite":true,"ForceInstall":false,
             "InstallType":"firmwareonly","InstallState":{"State":"staged","MessageID":"",
             "InstallOrStageOccurredViaMode":"StagedInAutoMode"}})",
         false, nullptr, nullptr},
        {R"({"Downgrade":"yes"})", true, "Downgrade", nullptr},
        {R"({"InstallType":"Everything"})", true, "InstallType", nullptr},
        {R"({"BaselineUri":"x","Colour":"red"})", true, "Colour", nullptr},
        {R"({"InstallState":{"State":"Pending","Colour":1}})", true, "InstallState", "Colour"},
    };
    // Lets pages with wrong types or unknown members through the double's read, so that
    // hasUnknownApplianceSettings() is what judges them.
    fake.validateReads = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // An empty string stands for an empty page and is not given to the parser.
        fake.setPage("appliance", *c.json ? *record(c.json) : CHIntent());
        QString etag;
        lumo->resetNamespaceReadFlags("QarnServerSettings");
        ASSERT_EQ(lumo->readNamespaceIfNeeded("QarnServerSettings", etag, false), 0);
        EXPECT_EQ(lumo->hasUnknownApplianceSettings(), c.unknown);
        if (c.pageMember) {
            EXPECT_TRUE(logged("Kavri cannot understand member " + std::string(c.pageMember) + " on qarnserversettings",
                               "ERROR"));
        }
        if (c.stateMember) {
            EXPECT_TRUE(logged("Kavri cannot understand member " + std::string(c.stateMember) +
                                   " in InstallState on qarnserversettings",
                               "ERROR"));
        }
    }
}

TEST_F(RequestSync, WholePageIsNotPutAfterAFailedRead) {
    setRequestor("Orvanta", "Staged");
    readAppliance(R"({"BaselineUri":"x","InstallState":{"State":"Staging"}})");
    // The fresh page carries the same state as the cached one, so no mismatch fails the request
    // and the sync gets as far as the whole page.
    fake.setPage("appliance", *record(R"({"BaselineUri":"x","InstallState":{"State":"Staging"}})"));
    fake.setResource(kAppliancePage, *record(R"({"BaselineUri":"http://a/b.iso","InstallType":"FirmwareOnly",
        "InstallState":{"State":"Staging"}})"));
    // A single failure: the first sync cannot read the resource, the second one can. Putting a
    // page built without that read would wipe the appliance's other members, such as its baseline.
    fake.inject("getResource", {1});
    QString etag;
    // The skipped put does not make the sync fail.
    EXPECT_EQ(lumo->syncToolToOrvo(etag, false, true), 0);
    EXPECT_EQ(fake.count("putResource " + kAppliancePage), 0);
    EXPECT_EQ(text(fake.resource(kAppliancePage), "BaselineUri"), "http://a/b.iso");

    // With the page read, only its InstallState changes.
    EXPECT_EQ(lumo->syncToolToOrvo(etag, false, true), 0);
    // The journal was not cleared in between, so this one put is the total of both syncs.
    EXPECT_EQ(fake.count("putResource " + kAppliancePage), 1);
    const HSharedPtr page = fake.resource(kAppliancePage);
    EXPECT_EQ(text(page, "BaselineUri"), "http://a/b.iso");
    EXPECT_EQ(text(page, "InstallType"), "FirmwareOnly");
    bool ok = false;
    // The tool's "Staged" replaces the appliance's "Staging", while the baseline and the install
    // type come back as they were read.
    EXPECT_EQ(text(page->getHIntent("InstallState", ok), "State"), "Staged");
}

TEST_F(RequestSync, AdditionalMessageIdCarriesItsArguments) {
    struct Case {
        const char *arguments;
        bool split;
        QStringList expected;
        bool hasArgs;
    } cases[] = {{"a,,b", true, {"a", "", "b"}, true}, {"a,,b", false, {"a,,b"}, true}, {"", true, {}, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(lumo->addAdditionalMessageId("KAVRI.6.2.0.StageComponent", c.arguments, c.split), 0);
        bool ok = false;
        const HIntentList list = settingsPage()->getHIntentList("AdditionalMessageIDs", ok);
        // The list has a fixed length of ten: the id in front and nine entries with a blank id.
        // Adding the same id again in the next round does not pile up a second entry.
        ASSERT_EQ(list.size(), 10);
        EXPECT_EQ(text(list[0], "MessageID"), "KAVRI.6.2.0.StageComponent");
        EXPECT_EQ(list[0]->hasMember("MessageArgs"), c.hasArgs);
        if (c.hasArgs) {
            EXPECT_EQ(list[0]->getStringList("MessageArgs", ok), c.expected);
        }
        for (int i = 1; i < 10; ++i)
            EXPECT_EQ(text(list[i], "MessageID"), "");
    }
    EXPECT_TRUE(logged("Operation requestor is not Orvo; skipping update to Orvo namespace"));
}

TEST_F(RequestSync, TaskQueuePullCopiesAnyStateButTheToolsOwn) {
    struct Case {
        const char *toolStatus;
        bool copied;
    } cases[] = {{"Staged", true}, {"activated", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.toolStatus);
        setRequestor("Orvanta", c.toolStatus);
        // The previous round left the settings page cached. Without this reset the second round
        // would compare against the old status.
        lumo->resetNamespaceReadFlags("Settings");
        readAppliance(R"({"BaselineUri":"http://x/b.iso","InstallType":"FirmwareOnly","EnableZuvQueuedUpdates":true,
            "AdditionalMessageIDs":[{"MessageID":"Q.1"}],
            "InstallState":{"State":"Activated","MessageID":"ZuvQueuedUpdateCompleted"}})");
        QString etag;
        EXPECT_EQ(lumo->pullOrvoRequest(etag, true), 0);
        const HSharedPtr s = settingsPage();
        EXPECT_EQ(text(s, "RequestStatus"), c.copied ? "Activated" : c.toolStatus);
        // "None" is what the packaged settings contain, so seeing it means that the member was
        // left alone.
        EXPECT_EQ(text(s, "MessageID"), c.copied ? "ZuvQueuedUpdateCompleted" : "None");
        // Even when the state is copied the baseline is not: the appliance's address stays out of
        // the settings in both rows.
        EXPECT_EQ(text(s, "UriBaseline"), "None");
        bool ok = false;
        EXPECT_EQ(s->getHIntentList("AdditionalMessageIDs", ok).size(), c.copied ? 1 : 0);
    }
    EXPECT_TRUE(
        logged("Not syncing the values from Orvo, as the State in Kavri Settings and Orvo namespace are same."));
}

TEST_F(RequestSync, OfflineRequestIsCopiedOnlyInTheOfflineEnvironment) {
    fake.redfish = false;
    // The ending "Offline" of the install type is what marks the request as meant for the offline
    // environment.
    const char *json = R"({"BaselineUri":"x","InstallType":"FirmwareOnlyOffline","InstallState":{"State":"Pending"}})";
    readAppliance(json);
    QString etag;
    lumo->pullOrvoRequest(etag, false);
    EXPECT_TRUE(
        logged("Not syncing the values from Orvo, as Environment is Online but the request is Offline", "ERROR"));
    EXPECT_EQ(text(settingsPage(), "RequestStatus"), "Idle");

    // The first argument selects the offline environment. The layer is set up anew, so the
    // appliance page has to be read again before the pull.
    build(true, false);
    readAppliance(json);
    HSharedPtr settings = packagedSettings();
    settings->setInt("WaitTimeInSeconds", 30);
    fake.setPage("settings", *settings);
    lumo->pullOrvoRequest(etag, false);
    bool ok = false;
    EXPECT_EQ(text(settingsPage(), "RequestStatus"), "Pending");
    EXPECT_EQ(text(settingsPage(), "OperationMode"), "Offline");
    // An offline request clears the waiting time: the 30 set above becomes 0.
    EXPECT_EQ(settingsPage()->getLongLong("WaitTimeInSeconds", ok), 0);
}

TEST_F(RequestSync, RequestorFollowsTheAppliancePage) {
    setRequestor("Orvanta", "Staged");
    // With the appliance page unreadable the requestor falls back to "OS Administrator", but the
    // running request keeps its status.
    fake.inject("readBaselineSettingsNamespace", {1});
    QString etag;
    EXPECT_EQ(lumo->updateOperationRequestor(etag), 0);
    EXPECT_EQ(text(fake.page("tool"), "OperationRequestor"), "OS Administrator");
    EXPECT_EQ(text(settingsPage(), "RequestStatus"), "Staged");

    setRequestor("Orvanta", "Staged");
    // Starts again with a layer that has cached nothing, so that it sees the pages just replaced
    // by setRequestor().
    build();
    readAppliance(R"({"BaselineUri":"x","InstallState":{"State":"Uninitialized"}})");
    EXPECT_EQ(lumo->updateOperationRequestor(etag), 0);
    EXPECT_EQ(text(fake.page("tool"), "OperationRequestor"), "OS Administrator");
    // An appliance page that can be read and says "Uninitialized" has given up its request, so
    // here the tool's status is reset as well.
    EXPECT_EQ(text(settingsPage(), "RequestStatus"), "Idle");
    EXPECT_EQ(text(settingsPage(), "UriBaseline"), "None");
}

TEST_F(RequestSync, WritableAndComparedStates) {
    struct Case {
        const char *fresh, *cached;
        bool writable;
        bool equal;
    } cases[] = {{"Pending", "Staged", false, false},
                 {"Pending", "Pending", true, true},
                 {"Uninitialized", "Pending", false, false},
                 {"Activated", "Pending", true, false},
                 {"staged", "Staged", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fresh) + "/" + c.cached);
        const HSharedPtr fresh = record(QStringLiteral(R"({"InstallState":{"State":"%1"}})").arg(c.fresh));
        const HSharedPtr cached = record(QStringLiteral(R"({"InstallState":{"State":"%1"}})").arg(c.cached));
        EXPECT_EQ(lumo->isOrvoStateWritable(*fresh, *cached), c.writable);
        EXPECT_EQ(lumo->compareInstallStates(*fresh, *cached) == 0, c.equal);
    }
    // Two objects without an InstallState compare as different, so absent data is not mistaken for
    // an unchanged state.
    EXPECT_NE(lumo->compareInstallStates(CHIntent(), CHIntent()), 0);
}

TEST_F(RequestSync, FailedDependenciesTurnAnActivationIntoAFailedInstall) {
    // Two of the three failed components have a file name. The middle one has just a ComponentName
    // and does not appear among the message arguments below.
    root.writeFile("/opt/kavri/vital/CSystemInventory.json",
                   R"({"ComponentInventory":[],"FailedDependencyComponents":[
                       {"ComponentFileName":"a.zip"},{"ComponentName":"x"},{"ComponentFileName":"b.zip"}]})");
    setRequestor("Orvanta", "Activated");
    readAppliance(R"({"BaselineUri":"x","InstallState":{"State":"Activating","AdditionalMessageIDs":[]}})");
    const HSharedPtr fresh = record(R"({"InstallState":{"State":"Activating"}})");
    QString etag;
    // The push is called directly and not through a full sync, so the settings page with the
    // status "Activated" is loaded here first.
    lumo->readNamespaceIfNeeded("Settings", etag, false);
    EXPECT_EQ(lumo->pushInstallStateToOrvo(*fresh, false, false), 0);
    bool ok = false;
    const HSharedPtr state = fake.page("appliance")->getHIntent("InstallState", ok);
    EXPECT_EQ(text(state, "State"), "InstallFailed");
    EXPECT_EQ(text(state, "MessageID"), "FailedDependencyComponent");
    const HIntentList ids = state->getHIntentList("AdditionalMessageIDs", ok);
    // Both file names travel as arguments of a single message, not as one message each.
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(ids[0]->getStringList("MessageArgs", ok), QStringList({"a.zip", "b.zip"}));

    // Without AdditionalMessageIDs in the appliance's object the state goes as it is.
    readAppliance(R"({"BaselineUri":"x","InstallState":{"State":"Activating"}})");
    // The inventory with its failed components is still in place; the appliance's object alone
    // decides that "Activated" is sent unchanged.
    EXPECT_EQ(lumo->pushInstallStateToOrvo(*fresh, false, false), 0);
    EXPECT_EQ(text(fake.page("appliance")->getHIntent("InstallState", ok), "State"), "Activated");
}

TEST_F(RequestSync, ClearingMessageIdsTouchesTheApplianceOnlyForItsRequests) {
    setRequestor("OS Administrator", "Staged");
    QString etag;
    // Loads the tool page up front so that the requestor is known and this read stays out of the
    // journal checked below.
    lumo->readNamespaceIfNeeded("QARNKAVRI", etag, false);
    fake.clearJournal();
    EXPECT_EQ(lumo->clearAdditionalMessageIds(true), 0);
    // The member is removed, not emptied, and that is done by putting the whole settings page
    // instead of a property write. No appliance call appears, because the request belongs to the
    // administrator.
    EXPECT_EQ(fake.journal(), QStringList({"readKavriSettingsNamespace", "putKavriSettingsNamespace"}));
    EXPECT_FALSE(settingsPage()->hasMember("AdditionalMessageIDs"));
}

TEST_F(RequestSync, TaskSettingsIndexOutsideTheListSyncsNothing) {
    fake.setPage("tasksettings", *record(R"({"TaskSettings":[{"ProgramName":"a"},{"ProgramName":"b"}]})"));
    // With two entries the valid indexes are 0 and 1. Index 2 is logged as an error, but the
    // result is still 0, so callers cannot tell from the result that nothing was sent.
    EXPECT_EQ(lumo->syncTaskSettings(2), 0);
    EXPECT_TRUE(logged("Nothing to sync", "ERROR"));
    EXPECT_EQ(lumo->syncTaskSettings(1), 0);
    bool ok = false;
    ASSERT_TRUE(fake.page("orvotasksettings"));
    // The index selects whether there is something to sync, not what is sent: the whole list of
    // two entries is put.
    EXPECT_EQ(fake.page("orvotasksettings")->getHIntentList("TaskSettings", ok).size(), 2);
}

TEST_F(RequestSync, InstallTypeMapsToInstallationOptions) {
    struct Case {
        const char *json;
        bool downgrade, firmware, software, rewrite;
    } cases[] = {
        {R"({"InstallType":"FirmwareAndOSDrivers","ForceInstall":true})", true, true, true, true},
        {R"({"InstallType":"FirmwareAndOSDrivers","ForceInstall":false})", false, false, false, false},
        {R"({"InstallType":"FirmwareOnlyOffline","ForceInstall":false})", false, true, false, false},
        {R"({"InstallType":"FirmwareOnly","ForceInstall":true,"Downgrade":false,"Rewrite":true})", false, true, false,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        fake.setPage("appliance", *c.json ? *record(c.json) : CHIntent());
        QString etag;
        lumo->resetNamespaceReadFlags("QarnServerSettings");
        ASSERT_EQ(lumo->readNamespaceIfNeeded("QarnServerSettings", etag, false), 0);
        CHIntent options;
        EXPECT_EQ(lumo->mapOrvoInstallType(lumo->applianceModel(), options), 0);
        bool ok = false;
        EXPECT_EQ(options.getBool("Downgrade", ok), c.downgrade);
        EXPECT_EQ(options.getBool("FirmwareOnly", ok), c.firmware);
        EXPECT_EQ(options.getBool("SoftwareOnly", ok), c.software);
        EXPECT_EQ(options.getBool("Rewrite", ok), c.rewrite);
    }
}

// ---- engine log upload ----------------------------------------------------------------

class LogUpload : public RequestSync {
protected:
    // The staging folder has to exist before an upload, since the chunk file temp.txt is created
    // in it.
    void SetUp() override {
        RequestSync::SetUp();
        root.mkdirs("/stage");
        stagingDir = QString::fromStdString(root.at("/stage"));
    }
    void TearDown() override {
        // The gatherer is static and captures this fixture, so it would outlive the test and point
        // to a destroyed object. It is removed before the base fixture is taken down.
        CLumoInterface::setLogGatherer(nullptr);
        RequestSync::TearDown();
    }
    // The next gathering yields an archive of `size` bytes.
    QByteArray archiveOf(int size) {
        QByteArray bytes;
        // The bytes differ from chunk to chunk: a byte and the one 15280 places later differ by
        // 140 or 141 modulo 256, so swapped or repeated chunks cannot go unnoticed. The product
        // fits an int up to about 271000 bytes.
        for (int i = 0; i < size; ++i)
            bytes.append(static_cast<char>((i * 7919 + i / 251) & 0xff));
        const std::string path = root.writeFile("/opt/kavri/tmp/logs/gather.zip", bytes.toStdString());
        archivePath = QString::fromStdString(path);
        // archivePath is read when the gatherer runs, not when it is set. A test can therefore
        // point it somewhere else after calling archiveOf().
        CLumoInterface::setLogGatherer([this](const QString &, const QString &, QString &archive) {
            archive = archivePath;
            return true;
        });
        return bytes;
    }
    QString stagingDir, archivePath;
};

TEST_F(LogUpload, ArchiveIsStoredInNumberedChunksWithTheirCount) {
    // 30561 is 2 * 15280 + 1, the smallest size that needs two full chunks and a third with a
    // single byte.
    const QByteArray bytes = archiveOf(30561);
    EXPECT_EQ(lumo->gatherOfflineLogs(stagingDir, "Stage"), 0);
    const auto blobs = fake.blobs();
    EXPECT_EQ(blobs.value("FWU_QARNVRELLDETAILLOG_NCHUNKS"), QByteArray("3"));
    EXPECT_EQ(blobs.value("FWU_QARNVRELLDETAILLOG_CHUNK0").size(), 15280);
    EXPECT_EQ(blobs.value("FWU_QARNVRELLDETAILLOG_CHUNK1").size(), 15280);
    EXPECT_EQ(blobs.value("FWU_QARNVRELLDETAILLOG_CHUNK2").size(), 1);
    EXPECT_EQ(blobs.value("FWU_QARNVRELLDETAILLOG_CHUNK0") + blobs.value("FWU_QARNVRELLDETAILLOG_CHUNK1") +
                  blobs.value("FWU_QARNVRELLDETAILLOG_CHUNK2"),
              bytes);
    // A successful upload cleans up after itself: both the gathered archive and the chunk file are
    // gone.
    EXPECT_FALSE(QFile::exists(archivePath));
    EXPECT_FALSE(QFile::exists(stagingDir + "/temp.txt"));
    // The count file lives in a private folder of the tool, not in /tmp.
    QString countCommand;
    for (const QString &line : fake.journal())
        if (line.contains("--key FWU_QARNVRELLDETAILLOG_NCHUNKS --namespace tmp -f "))
            countCommand = line;
    // The path is the last blank-separated word of the command, which works as long as the path
    // itself contains no blank.
    const QString countFile = countCommand.section(' ', -1);
    EXPECT_TRUE(countFile.startsWith(QString::fromStdString(root.at("/opt/kavri/tmp/")))) << countFile.toStdString();
    struct stat st {};
    // The folder is checked, not the file: mode 0700 keeps other users from reading or replacing
    // the count file inside it.
    ASSERT_EQ(stat(QFileInfo(countFile).path().toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LogUpload, ArchiveOfWholeChunksEndsWithAnEmptyOne) {
    // 30560 is exactly 2 * 15280. The upload notices the end of the archive by a read that yields
    // nothing, so a third, empty chunk follows and the message below is logged as information, not
    // as an error.
    archiveOf(30560);
    // The key is stored in lower case, but the old count is still recognised and deleted under its
    // upper-case name.
    fake.setBlob("fwu_qarnvrelldetaillog_nchunks", "7");
    EXPECT_EQ(lumo->gatherOfflineLogs(stagingDir, "Stage"), 0);
    EXPECT_EQ(fake.blobs().value("FWU_QARNVRELLDETAILLOG_CHUNK2").size(), 0);
    EXPECT_TRUE(logged("Reading from original file failed", "INFO"));
    EXPECT_EQ(fake.count("qarngooey --delete --key FWU_QARNVRELLDETAILLOG_NCHUNKS --namespace tmp"), 1);
}

TEST_F(LogUpload, FailedChunkRevertsTheCount) {
    archiveOf(30561);
    // Count write, chunk 0, then chunk 1 fails.
    fake.inject("blob write", {0, 0, 2});
    EXPECT_EQ(lumo->gatherOfflineLogs(stagingDir, "Stage"), 63);
    // The count is written before the chunks, so after a failure it would promise three of them.
    // Setting it back to 0 tells a reader that there is no log, although chunk 0 was stored.
    EXPECT_EQ(fake.blobs().value("FWU_QARNVRELLDETAILLOG_NCHUNKS"), QByteArray("0"));
    EXPECT_FALSE(fake.blobs().contains("FWU_QARNVRELLDETAILLOG_CHUNK2"));
    EXPECT_TRUE(
        logged("The write operation numbered 1 has failed. Reverting changes, Gatherlogs operation failed", "ERROR"));
    EXPECT_TRUE(logged("Writing of gatherlogs to Blob failed. Gatherlogs will not have correct details.", "ERROR"));
    EXPECT_FALSE(QFile::exists(archivePath));
}

TEST_F(LogUpload, ChunkFileThatCannotBeMadeFailsTheUpload) {
    archiveOf(30561);
    // A folder with the name of the chunk file makes creating that file fail. The count has been
    // written by then and has to be set back to 0.
    root.mkdirs("/stage/temp.txt");
    EXPECT_EQ(lumo->gatherOfflineLogs(stagingDir, "Stage"), 63);
    EXPECT_EQ(fake.blobs().value("FWU_QARNVRELLDETAILLOG_NCHUNKS"), QByteArray("0"));
    EXPECT_FALSE(fake.blobs().contains("FWU_QARNVRELLDETAILLOG_CHUNK0"));
}

TEST_F(LogUpload, ArchiveThatCannotBeReadLeavesACountOfZero) {
    struct Case {
        const char *name;
        std::function<void()> prepare;
    };
    // The second archive has exactly 1000 full chunks. With the empty one that follows them, as
    // for 30560 bytes above, it would need number 1000, one past the last key that fits.
    const std::vector<Case> cases = {
        {"archive reached through a link",
         [this] {
             const QString link = stagingDir + "/gather.zip";
             ASSERT_TRUE(QFile::link(archivePath, link));
             archivePath = link;
         }},
        // Chunk keys past number 999 do not fit the controller's key field.
        {"archive needing more than 1000 chunks",
         [this] { ASSERT_TRUE(QFile::resize(archivePath, qint64(15280) * 1000)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An older count of 7 is in place, so the 0 expected below has to be written by this
        // upload.
        fake.setBlob("FWU_QARNVRELLDETAILLOG_NCHUNKS", "7");
        // Runs before prepare() because it sets archivePath back to a real file, which prepare()
        // then replaces or resizes. It also undoes the changes of the previous round.
        archiveOf(30561);
        c.prepare();
        EXPECT_EQ(lumo->gatherOfflineLogs(stagingDir, "Stage"), 63);
        const auto blobs = fake.blobs();
        EXPECT_EQ(blobs.value("FWU_QARNVRELLDETAILLOG_NCHUNKS"), QByteArray("0"));
        EXPECT_FALSE(blobs.contains("FWU_QARNVRELLDETAILLOG_CHUNK0"));
        EXPECT_FALSE(QFileInfo::exists(archivePath));
    }
}

TEST_F(LogUpload, FailedListingDeletesNothing) {
    archiveOf(100);
    fake.setBlob("FWU_QARNVRELLDETAILLOG_NCHUNKS", "5");
    // Without a listing the upload cannot know which old entries exist, so it deletes none and
    // carries on. The old count of 5 is simply overwritten by 1, as 100 bytes fit into one chunk.
    fake.inject("blob list", {1});
    EXPECT_EQ(lumo->gatherOfflineLogs(stagingDir, "Stage"), 0);
    for (const QString &line : fake.journal())
        EXPECT_FALSE(line.contains("--delete")) << line.toStdString();
    EXPECT_EQ(fake.blobs().value("FWU_QARNVRELLDETAILLOG_NCHUNKS"), QByteArray("1"));
}

TEST_F(LogUpload, EmptyOrMissingArchiveWritesNothing) {
    archiveOf(0);
    // An archive of zero bytes has its own result, 61, and is turned away before the count is
    // written, so no entry is left behind.
    EXPECT_EQ(lumo->gatherOfflineLogs(stagingDir, "Stage"), 61);
    EXPECT_TRUE(fake.blobs().isEmpty());
    CLumoInterface::setLogGatherer(nullptr);
    // With no gatherer set there is no archive at all, which gives 1 and an error in the log.
    EXPECT_EQ(lumo->gatherOfflineLogs(stagingDir, "Error"), 1);
    EXPECT_TRUE(logged("Unable to gatherlogs", "ERROR"));
}

TEST_F(LogUpload, SingleChunkIsTheArchiveItself) {
    // 10000 bytes are less than one chunk of 15280, so the stored chunk has no padding and equals
    // the archive.
    const QByteArray bytes = archiveOf(10000);
    EXPECT_EQ(lumo->gatherOfflineLogs(stagingDir, "Stage"), 0);
    EXPECT_EQ(fake.blobs().value("FWU_QARNVRELLDETAILLOG_NCHUNKS"), QByteArray("1"));
    EXPECT_EQ(fake.blobs().value("FWU_QARNVRELLDETAILLOG_CHUNK0"), bytes);
}

class StateSyncAccess : public RequestSync {};

TEST_F(StateSyncAccess, SettingsReachTheApplianceOnlyForItsRequests) {
    struct Case {
        const char *requestor;
        const char *applianceState;
        bool readsAppliance;
    } cases[] = {{"Orvanta", "Installing", true}, {"OS Administrator", "Pending", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requestor);
        setRequestor(c.requestor, "Installing");
        // The second round needs a layer without cached pages, or it would still see the requestor
        // of the first.
        build();
        readAppliance(R"({"BaselineUri":"x","InstallState":{"State":"Pending"}})");
        // readAppliance() has itself read the appliance page, so the journal is emptied to leave
        // just the reads made by the sync.
        fake.clearJournal();
        CStateSyncAccess sync(*lumo);
        EXPECT_EQ(sync.syncSettingsToOrvoNamespace(false), 0);
        bool ok = false;
        EXPECT_EQ(text(fake.page("appliance")->getHIntent("InstallState", ok), "State"), c.applianceState);
        EXPECT_EQ(fake.journal().contains("readBaselineSettingsNamespace"), c.readsAppliance)
            << fake.journal().join(",").toStdString();
    }
}

TEST_F(StateSyncAccess, UnreadableAppliancePageIsTheResult) {
    setRequestor("Orvanta", "Installing");
    build();
    fake.inject("readBaselineSettingsNamespace", {1});
    CStateSyncAccess sync(*lumo);
    // The read's own result is passed on, in contrast to updateOperationRequestor(), which returns
    // 0 after the same failure.
    EXPECT_EQ(sync.syncSettingsToOrvoNamespace(false), 1);
}

} // namespace
} // namespace synctest
