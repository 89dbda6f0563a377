// Admission, disk checks, the finishing step, baseline acquisition and the
// copies into the staging directory.
#include "CLumoInterface.h"
#include "CQarnVrellAdapter.h"
#include "FakeLumoAdapter.h"
#include "StageFixture.h"
#include "WaitFor.h"

#include <QDir>
#include <QFileInfo>

using namespace stagingtest;

namespace {

// ---- admission -----------------------------------------------------------------

struct AdmissionCase {
    const char *label;
    bool offline;
    const char *operationMode, *requestStatus, *mode, *subOperation;
    bool admitted;
    const char *logged; // message that must be in the log, or ""
    bool records82;
};

class Admission : public StageFixture, public ::testing::WithParamInterface<AdmissionCase> {};

TEST_P(Admission, AnswersAsTheRequestAndModeSay) {
    const AdmissionCase &c = GetParam();
    facade.values["Settings.OperationMode"] = c.operationMode;
    facade.values["Settings.RequestStatus"] = c.requestStatus;
    facade.values["QARNKAVRI.Mode"] = c.mode;
    facade.values["Settings.UpdateSubOperationAllowed"] = c.subOperation;
    EXPECT_EQ(executor(c.offline).isCommandAllowed(), c.admitted) << c.label;
    if (*c.logged) {
        EXPECT_TRUE(logHas(c.logged)) << c.label << "\n" << logText();
    }
    EXPECT_EQ(facade.writes.contains("Settings.MessageID=WaitingForUpdateManagerInstruction"), c.records82)
        << facade.writes.join("\n").toStdString();
    if (c.records82) {
        EXPECT_TRUE(facade.writes.contains(QString("Settings.RequestStatus=") + c.requestStatus));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Admission,
    ::testing::Values(
        AdmissionCase{"offline env, online mode", true, "Online", "Pending", "OnDemand", "", false,
                      "Mode is recognised as Online but Environment is Offline. Command will not proceed", false},
        AdmissionCase{"online env, offline mode in small letters", false, "offline", "Pending", "OnDemand", "", false,
                      "Mode is recognised as Offline, but the Environment is Online. Command will not proceed", false},
        AdmissionCase{"offline env and mode", true, "offline", "Pending", "OnDemand", "", true,
                      "Stage Command, Mode is recognised as Offline", false},
        AdmissionCase{"staged in any case", false, "Online", "sTaGeD", "OnDemand", "", true, "", false},
        AdmissionCase{"scheduled", false, "Online", "Scheduled", "OnDemand", "", true, "", false},
        AdmissionCase{"stage failed refused", false, "Online", "StageFailed", "OnDemand", "", false,
                      "Current deploy status is StageFailed. Staging not allowed", false},
        AdmissionCase{"empty refused", false, "Online", "", "OnDemand", "", false,
                      "Current deploy status is . Staging not allowed", false},
        AdmissionCase{"ondemand whatever the sub-operation", false, "Online", "Pending", "ondemand", "Deploy", true, "",
                      false},
        AdmissionCase{"autodeploy with StageDeploy", false, "Online", "Pending", "autodeploy", "StageDeploy", true, "",
                      false},
        AdmissionCase{"autodeploy with Ignore", false, "Online", "Pending", "AutoDeploy", "Ignore", true, "", false},
        AdmissionCase{"autostage with Deploy waits", false, "Online", "Pending", "autostage", "Deploy", false, "",
                      true}),
    [](const ::testing::TestParamInfo<AdmissionCase> &info) {
        std::string name;
        for (const char *p = info.param.label; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// ---- disk checks ----------------------------------------------------------------

TEST_F(StageFixture, EngineFilesNeedTwiceTheirSizeAndOneGigabyte) {
    root.writeFile("/mnt/iso/packages/velora", std::string(200, 'v'));
    root.writeFile("/mnt/iso/packages/x64/velora", std::string(56, 'v'));
    root.writeFile("/mnt/iso/packages/unrelated.bin", std::string(5000, 'u'));
    const QStringList patterns{"velora"};
    quint64 required = 0;
    // 2 * 256 + 1,000,000,000 = 1,000,000,512 bytes = 976,563 blocks.
    setFreeBlocks(976563);
    EXPECT_TRUE(executor().hasSpaceForVrellFiles(b(), patterns, s(), required));
    EXPECT_EQ(required, 0u);
    setFreeBlocks(976562);
    EXPECT_FALSE(exec->hasSpaceForVrellFiles(b(), patterns, s(), required));
    EXPECT_EQ(required, 1000000512u);
    EXPECT_TRUE(logHas("Available disk space is less than required space to copy VRELL\n"));
    setFreeBlocks(-1);
    required = 7;
    EXPECT_TRUE(exec->hasSpaceForVrellFiles(b(), patterns, s(), required));
    EXPECT_EQ(required, 7u);
}

TEST_F(StageFixture, ComponentsNeedTwiceTheirSize) {
    root.writeFile("/mnt/iso/packages/a.rpm", std::string(1000, 'a'));
    root.writeFile("/mnt/iso/packages/b.rpm", std::string(24, 'b'));
    quint64 required = 0;
    setFreeBlocks(2);
    EXPECT_TRUE(executor().hasSpaceForInstallSet(b(), {"a.rpm", "b.rpm", "missing.rpm"}, s(), required));
    setFreeBlocks(1);
    EXPECT_FALSE(exec->hasSpaceForInstallSet(b(), {"a.rpm", "b.rpm"}, s(), required));
    EXPECT_EQ(required, 2048u);
    EXPECT_TRUE(logHas("Insufficient available disk space to copy the components; Staging Failed"));
    HSharedPtr rec(new CHIntent());
    rec->setString("filename", "a.rpm");
    setFreeBlocks(2);
    EXPECT_TRUE(exec->hasSpaceForComponents(b(), {rec}, s()));
    rec->setString("filename", "a.rpm");
    HSharedPtr other(new CHIntent());
    other->setString("filename", "b.rpm");
    setFreeBlocks(1);
    EXPECT_FALSE(exec->hasSpaceForComponents(b(), {rec, other}, s()));
}

TEST_F(StageFixture, StagingPathWithShellTextIsOneWord) {
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1); // the real df
    root.mkdirs("/st '$(touch x)' dir");
    quint64 required = 0;
    executor().hasSpaceForInstallSet(b(), {"a.rpm"}, QString::fromStdString(root.at("/st '$(touch x)' dir")), required);
    EXPECT_FALSE(QFileInfo::exists("x"));
    EXPECT_FALSE(root.exists("/x"));
    EXPECT_TRUE(logHas("space available in bytes  is"));
}

// ---- finishing step -----------------------------------------------------------------

TEST_F(StageFixture, FinishingStepWhileAScheduledDeployWaits) {
    facade.scheduleActive = true;
    facade.scheduleStatus = "waiting";
    facade.scheduleOptions = "StageImmediatelyAndRetryAtDeployTime";
    QString state = "StageFailed";
    EXPECT_EQ(executor().finishStage(state, "failed", MessageId::FileCopyError, false, 112, {}, ""),
              MessageId::FileCopyError);
    EXPECT_EQ(state, "Scheduled");
    EXPECT_TRUE(facade.writes.contains("Settings.RequestStatus=Scheduled"));
    EXPECT_EQ(facade.lastAdditional(), QStringList{"RetryStageAtScheduleTime"});

    facade.scheduleOptions = "StageImmediately";
    facade.listWrites.clear();
    state = "StageFailed";
    exec->finishStage(state, "failed", MessageId::FileCopyError, false, 112, {}, "");
    EXPECT_EQ(state, "Scheduled");
    EXPECT_TRUE(facade.listWrites.isEmpty());

    state = "Activated";
    exec->finishStage(state, "done", MessageId::Success, true, 112, {}, "");
    EXPECT_EQ(state, "Activated");
    EXPECT_EQ(facade.writes.last(), "Settings.InstallOrStageOccurredViaMode=DeployedInOnDemandMode");
}

TEST_F(StageFixture, FinishingStepNamesFailedDependenciesAndTheDetail) {
    HIntentList failed;
    for (const char *n : {"a.rpm", "b.rpm"}) {
        HSharedPtr r(new CHIntent());
        r->setString("ComponentFileName", n);
        failed << r;
    }
    executor().setFailedDependencies(true, failed);
    QString state = "StageFailed";
    EXPECT_EQ(exec->finishStage(state, "short", MessageId::InsufficientDiskSpace, false,
                                MessageId::InsufficientDiskSpaceDetail, {"/st", "2048"}, ""),
              MessageId::InsufficientDiskSpace);
    EXPECT_EQ(facade.lastAdditional(),
              QStringList({"FailedDependencyComponent(,a.rpm,b.rpm)", "InsufficientDiskSpaceDetail(/st|2048)"}));

    facade.syncResult = MessageId::StateChangedInServerSettings;
    state = "StageFailed";
    EXPECT_EQ(exec->finishStage(state, "never shown", MessageId::FileCopyError, false, 112, {}, ""),
              MessageId::StateChangedInServerSettings);
    EXPECT_FALSE(logHas("never shown"));
}

// ---- baseline acquisition --------------------------------------------------------------

TEST_F(StageFixture, BaselineUriMustBeHttpAndIso) {
    for (const char *good : {"http://h/a.iso", "HTTPS://h/A.ISO"})
        EXPECT_TRUE(CStageCommandExecutor::isValidBaselineUri(good)) << good;
    for (const char *bad : {"ftp://h/a.iso", "https://h/a.img", "", "None"})
        EXPECT_FALSE(CStageCommandExecutor::isValidBaselineUri(bad)) << bad;
    QStringList points;
    QString root2;
    bool mounted = true;
    EXPECT_EQ(executor().acquireBaseline("ftp://u:p@h/a.iso", "ftp://*****:*****@h/a.iso", points, root2, mounted),
              MessageId::InvalidBaselineUri);
    EXPECT_FALSE(mounted);
    EXPECT_EQ(mounter.mounts, 0);
    EXPECT_EQ(facade.lastAdditional(), QStringList{"InvalidBaselineUriDetail(ftp://*****:*****@h/a.iso)"});
}

TEST_F(StageFixture, MountRetriesThenFailsWithTheLastAnswer) {
    facade.values["Settings.StageRetryCount"] = 3;
    facade.values["Settings.StageRetryDelay"] = 2;
    mounter.answers = {1, 1, 1, 29};
    QStringList points;
    QString bundleRoot;
    bool mounted = true;
    EXPECT_EQ(executor().acquireBaseline("https://u:p@h/dir/base.iso", "https://*:*@h/dir/base.iso", points, bundleRoot,
                                         mounted),
              MessageId::VirtualMediaBusy);
    EXPECT_EQ(mounter.mounts, 4);
    EXPECT_EQ(mounter.lastUri, "https://u:p@h/dir/base.iso");
    EXPECT_FALSE(mounted);
    for (int k = 1; k <= 3; ++k)
        EXPECT_TRUE(logHas("Mount attempt failed sleeping for 2 seconds before retry " + std::to_string(k) +
                           " out of total 3 retries."));
    EXPECT_TRUE(logHas("Baseline URI [base.iso] mount attempt 4 retry count 0\n"));
    EXPECT_EQ(facade.granular,
              QStringList({"VirtualMediaMountRetry", "VirtualMediaMountRetry", "VirtualMediaMountRetry"}));
    EXPECT_TRUE(facade.writes.contains("Settings.MessageID=VirtualMediaBusy"));
    EXPECT_FALSE(logHas("u:p@"));
}

TEST_F(StageFixture, BusyOnceThenMountedFindsTheBundleRoot) {
    facade.values["Settings.StageRetryCount"] = 2;
    facade.values["Settings.StageRetryDelay"] = 1;
    mounter.answers = {29, 0};
    root.mkdirs("/mnt/first");
    root.mkdirs("/mnt/second/qarn/swpackages");
    mounter.points =
        QStringList{QString::fromStdString(root.at("/mnt/first")), QString::fromStdString(root.at("/mnt/second"))};
    QStringList points;
    QString bundleRoot;
    bool mounted = false;
    EXPECT_EQ(executor().acquireBaseline("http://h/b.iso", "http://h/b.iso", points, bundleRoot, mounted), 0);
    EXPECT_TRUE(mounted);
    EXPECT_EQ(bundleRoot.toStdString(), root.at("/mnt/second/qarn/swpackages"));
    EXPECT_EQ(facade.granular, QStringList({"VirtualMediaMountRetry", "VirtualMediaMountSuccesfull"}));
    EXPECT_TRUE(logHas("Zuv Virtual Media is busy"));
    EXPECT_EQ(exec->dismountBaseline(), 0);
    EXPECT_EQ(mounter.dismounts, 1);
}

TEST_F(StageFixture, OfflineTakesTheBootMedia) {
    root.mkdirs("/mnt/boot/packages");
    QStringList points;
    QString bundleRoot;
    bool mounted = true;
    EXPECT_EQ(executor(true).acquireBaseline("http://h/b.iso", "http://h/b.iso", points, bundleRoot, mounted), 0);
    EXPECT_FALSE(mounted);
    EXPECT_EQ(mounter.mounts, 0);
    EXPECT_EQ(bundleRoot.toStdString(), root.at("/mnt/boot/packages"));
    EXPECT_TRUE(logHas("ISO already mounted in Offline Mode."));
}

// ---- engine copies --------------------------------------------------------------------------

class EngineCopy : public StageFixture {
protected:
    void makeBundle(bool newEngine) {
        const std::string p = newEngine ? "vrell" : "qarnvrell";
        root.writeFile("/mnt/iso/packages/gatherlogs.sh", "#!/bin/sh\n");
        root.writeFile("/mnt/iso/packages/vrell940_b1.txt", "build\n");
        root.writeFile("/mnt/iso/packages/a.rpm", "component\n");
        for (const std::string &f :
             std::vector<std::string>{"velora", p + "_bin_x64", "libvelora64.so", p + "_service_x64"})
            root.writeFile("/mnt/iso/packages/x64/" + f, "bin " + f);
        root.writeFile("/mnt/iso/packages/x64/other.bin", "not listed");
        root.writeFile("/mnt/iso/packages/assets/signature/vrell_aggr_linux64.hash", "h");
        root.writeFile("/mnt/iso/packages/assets/signature/vrell_aggr_linux64.compsig", "s");
        root.writeFile("/mnt/iso/packages/assets/VRELLRegistryEN.json", "{}");
        root.writeFile("/mnt/iso/packages/x64/rest/zuvrest", "rest");
        root.writeFile("/mnt/iso/packages/x64/rest/conf/zuvrest.conf", "conf");
        root.writeFile("/mnt/iso/packages/zapi_en.qm", "qm");
        root.writeFile("/mnt/iso/packages/x64/voskdriver/sub/driver.ko", "ko");
    }
};

TEST_F(EngineCopy, NewerEngineLayout) {
    makeBundle(true);
    auto &e = executor();
    EXPECT_EQ(e.copyVrellFiles(b(), s(), true, CStageCommandExecutor::engineFileList(true),
                               CStageCommandExecutor::restFileList()),
              0)
        << logText();
    EXPECT_EQ(e.copyVrellSupportFiles(b(), s(), true, CStageCommandExecutor::supportFileList()), 0);
    for (const char *f : {"gatherlogs.sh", "vrell940_b1.txt", "x64/velora", "x64/vrell_bin_x64", "x64/rest/zuvrest",
                          "x64/rest/conf/zuvrest.conf", "vrell_aggr_linux64.hash", "vrell_aggr_linux64.compsig",
                          "VRELLRegistryEN.json", "zapi_en.qm", "x64/voskdriver/sub/driver.ko"})
        EXPECT_TRUE(has(f)) << f;
    for (const char *f : {"a.rpm", "x64/other.bin"})
        EXPECT_FALSE(has(f)) << f;
    EXPECT_TRUE(QFileInfo(s() + "/x64/vrell_bin_x64").permissions() & QFileDevice::ExeOwner);
    EXPECT_FALSE(QFileInfo(s() + "/vrell_aggr_linux64.hash").permissions() & QFileDevice::ExeOwner);
    EXPECT_EQ(facade.granular, QStringList{"CopyingRequiredFiles"});
}

TEST_F(EngineCopy, OlderEngineTakesNoRestToolOrDriver) {
    makeBundle(false);
    auto &e = executor();
    EXPECT_EQ(e.copyVrellFiles(b(), s(), false, CStageCommandExecutor::engineFileList(false), {}), 0);
    EXPECT_EQ(e.copyVrellSupportFiles(b(), s(), false, CStageCommandExecutor::supportFileList()), 0);
    EXPECT_TRUE(has("x64/qarnvrell_bin_x64"));
    EXPECT_FALSE(has("x64/rest"));
    EXPECT_FALSE(has("x64/voskdriver"));
}

TEST_F(EngineCopy, MissingFoldersFail) {
    root.writeFile("/mnt/iso/packages/gatherlogs.sh", "#!/bin/sh\n");
    root.writeFile("/mnt/iso/packages/assets/signature/vrell_linux64.hash", "h");
    EXPECT_EQ(executor().copyVrellFiles(b(), s(), true, CStageCommandExecutor::engineFileList(true),
                                        CStageCommandExecutor::restFileList()),
              1);
    EXPECT_FALSE(has("vrell_linux64.hash"));

    root.writeFile("/mnt/iso/packages/x64/velora", "v");
    root.writeFile("/mnt/iso/packages/assets/VRELLRegistryEN.json", "{}");
    testsupport::removeTree(staging);
    root.mkdirs("/staging");
    EXPECT_EQ(exec->copyVrellFiles(b(), s(), true, CStageCommandExecutor::engineFileList(true),
                                   CStageCommandExecutor::restFileList()),
              MessageId::FileCopyError);
    EXPECT_TRUE(logHas("Copying zuvrest files to staging directory failed"));
    EXPECT_TRUE(facade.writes.contains("Settings.RequestStatus=StageFailed"));
    EXPECT_TRUE(has("VRELLRegistryEN.json"));

    EXPECT_EQ(exec->copyVrellSupportFiles(b(), s(), true, CStageCommandExecutor::supportFileList()),
              MessageId::FileCopyError);
    EXPECT_TRUE(logHas("Copying vosk driver files to staging directory failed"));
}

TEST_F(EngineCopy, CopyPastTheBudgetStops) {
    makeBundle(true);
    for (int i = 0; i < 25; ++i)
        root.writeFile("/mnt/iso/packages/x64/velora" + std::to_string(i), "v");
    stageTimer.start();
    timeScale.set("100000000"); // any real wait reads as hours
    EXPECT_TRUE(testsupport::waitFor([] { return stageTimer.elapsed() > 2 * 60 * 60 * 1000; }, 5000));
    EXPECT_EQ(executor().copyVrellFiles(b(), s(), true, {"velora*"}, CStageCommandExecutor::restFileList()), 1);
    EXPECT_LT(QDir(s() + "/x64").entryList(QDir::Files).size(), 26);
    stageTimer.invalidate();
}

// ---- self-discovery and the install set ----------------------------------------------------

TEST_F(StageFixture, SelfDiscoveryListFromTheEngineDatabase) {
    const std::string db = root.at("/staging/db/BaselineDB.pdb");
    root.mkdirs("/staging/db");
    ASSERT_EQ(sh("sqlite3 " + q(db) +
                 " \"create table CComponent(h_id_h_LONGLONG integer, component_file_name_h_STRING text);"
                 " create table CSWKey(attachable_id_h_LONGLONG integer, sw_key_expected_path_h_STRING text);"
                 " insert into CComponent values(1,'sd.rpm'),(2,'fw.pcxe'),(3,'plain.rpm'),(4,'gone.rpm'),(5,'x.txt');"
                 " insert into CSWKey values(1,'a:sd:b'),(2,'firmware:KORVAL:1'),(3,'nothing'),(4,'c:sd:d'),"
                 "(5,'c:sd:d');\""),
              0);
    for (const char *f : {"sd.rpm", "fw.pcxe", "plain.rpm", "new.rpm", "note.txt"})
        root.writeFile(std::string("/mnt/iso/packages/") + f, "p");
    QStringList list{"kept-before.rpm"};
    EXPECT_EQ(executor().readSelfDiscoveryComponents(list, QString::fromStdString(db), b()), 0);
    EXPECT_EQ(list, QStringList({"sd.rpm", "fw.pcxe", "new.rpm"}));
    QStringList none;
    EXPECT_EQ(exec->readSelfDiscoveryComponents(none, s() + "/db/missing.pdb", b()), 1);
    EXPECT_TRUE(logHas("Unable to connect to Database."));
}

TEST_F(StageFixture, InstallSetCopyWithDefaultsSignaturesAndConfigFolders) {
    for (const char *f : {"a.rpm", "b.rpm", "bp001.xml", "a.rpm.compsig", "readme.txt"})
        root.writeFile(std::string("/mnt/iso/packages/") + f, "p");
    root.writeFile("/mnt/iso/packages/a_conf/inner/x.cfg", "cfg");
    HIntentList staged;
    bool activated = false;
    EXPECT_EQ(executor().copyInstallSetComponents(b(), s() + "/swp", staged, {}, false, true, activated),
              MessageId::Success);
    EXPECT_FALSE(activated);
    for (const char *f : {"swp/a.rpm", "swp/b.rpm", "swp/bp001.xml", "swp/a_conf/inner/x.cfg"})
        EXPECT_TRUE(has(f)) << f;
    EXPECT_FALSE(has("swp/readme.txt"));
    EXPECT_FALSE(has("swp/a.rpm.compsig"));
    // Older engines also take the self-installing packages that the resource lists.
    root.writeFile("/mnt/iso/packages/ab123456.pcxe", "p");
    root.writeFile("/opt/kavri/resources/SelfDiscoveryPackages.conf", "ab123456.pcxe\n");
    for (const bool newEngine : {true, false}) {
        QDir(s() + "/old").removeRecursively();
        EXPECT_EQ(exec->copyInstallSetComponents(b(), s() + "/old", staged, {}, false, newEngine, activated),
                  MessageId::Success);
        EXPECT_EQ(has("old/ab123456.pcxe"), !newEngine) << newEngine;
        EXPECT_TRUE(has("old/a.rpm"));
    }
}

TEST_F(StageFixture, InstallSetUnderDirectDeploy) {
    for (const char *f : {"A.rpm", "foo.rpm", "foo.compsig", "foo.rpm.compsig", "bp1.xml", "other.rpm"})
        root.writeFile(std::string("/mnt/iso/packages/") + f, "p");
    HIntentList set;
    for (const char *n : {"foo.rpm", "FOO.RPM"}) {
        HSharedPtr r(new CHIntent());
        r->setString("InstallComponent", n);
        set << r;
    }
    facade.values["Settings.InstallSet"] = QVariant::fromValue(set);
    HIntentList staged;
    bool activated = false;
    EXPECT_EQ(executor().copyInstallSetComponents(b(), s(), staged, {}, true, true, activated), MessageId::Success);
    EXPECT_EQ(staged.size(), 2);
    EXPECT_TRUE(logHas("There are 2 components in the install set."));
    for (const char *f : {"foo.rpm", "foo.compsig", "foo.rpm.compsig", "bp1.xml"})
        EXPECT_TRUE(has(f)) << f;
    EXPECT_FALSE(has("other.rpm"));
}

// Under DirectDeploy the install set comes from the settings page as the
// controller holds it; a page that cannot be read leaves the staged list and
// copies only the bundle description files.
TEST_F(StageFixture, DirectDeployReadsTheInstallSetOfTheSettingsPage) {
    for (const char *f : {"foo.rpm", "other.rpm", "bp1.xml"})
        root.writeFile(std::string("/mnt/iso/packages/") + f, "p");
    auto setOf = [](const char *name) {
        HSharedPtr r(new CHIntent());
        r->setString("InstallComponent", name);
        return HIntentList{r};
    };
    facade.values["Settings.InstallSet"] = QVariant::fromValue(setOf("other.rpm"));
    synctest::FakeLumoAdapter adapter;
    adapter.validateReads = false;
    CHIntent page;
    page.setHIntentList("InstallSet", setOf("foo.rpm"), true);
    adapter.setPage("settings", page);
    CLumoInterface lumo(adapter, false, false);
    facade.sync.lumo = &lumo;
    struct Case {
        bool readFails;
        const char *staged; // the staged list's file name afterwards
        std::vector<const char *> copied, notCopied;
    } cases[] = {
        {false, "foo.rpm", {"foo.rpm", "bp1.xml"}, {"other.rpm"}},
        {true, "before.rpm", {"bp1.xml"}, {"foo.rpm", "other.rpm"}},
    };
    for (const Case &c : cases) {
        QDir(s()).removeRecursively();
        if (c.readFails)
            adapter.inject("readKavriSettingsNamespace", {1});
        HIntentList staged = setOf("before.rpm");
        bool activated = false;
        EXPECT_EQ(executor().copyInstallSetComponents(b(), s(), staged, {}, true, true, activated), MessageId::Success);
        ASSERT_EQ(staged.size(), 1);
        bool ok = false;
        EXPECT_EQ(staged.first()->getString("InstallComponent", ok).toStdString(), c.staged);
        for (const char *f : c.copied)
            EXPECT_TRUE(has(f)) << f << " read fails " << c.readFails;
        for (const char *f : c.notCopied)
            EXPECT_FALSE(has(f)) << f << " read fails " << c.readFails;
    }
    facade.sync.lumo = nullptr;
}

TEST_F(StageFixture, InstallSetWithoutPackagesMovesToActivated) {
    root.writeFile("/mnt/iso/packages/bp1.xml", "p");
    HIntentList staged;
    bool activated = false;
    EXPECT_EQ(executor().copyInstallSetComponents(b(), s(), staged, {}, false, true, activated), MessageId::Success);
    EXPECT_TRUE(activated);
    EXPECT_TRUE(facade.writes.contains("Settings.RequestStatus=Activated"));
    EXPECT_FALSE(has("bp1.xml"));
}

TEST_F(StageFixture, InstallSetShortOfSpaceRecordsTheDetail) {
    root.writeFile("/mnt/iso/packages/a.rpm", std::string(1024, 'a'));
    setFreeBlocks(1);
    HIntentList staged;
    bool activated = false;
    EXPECT_EQ(executor().copyInstallSetComponents(b(), s(), staged, {}, false, true, activated),
              MessageId::InsufficientDiskSpace);
    EXPECT_EQ(facade.lastAdditional(), QStringList{"InsufficientDiskSpaceDetail(" + s() + "|2048)"});
    EXPECT_FALSE(has("a.rpm"));
}

TEST_F(StageFixture, InstallSetCopyFailureRecordsFileCopyError) {
    root.writeFile("/mnt/iso/packages/a.rpm", "new");
    root.writeFile("/staging/a.rpm", "already there");
    HIntentList staged;
    bool activated = false;
    EXPECT_EQ(executor().copyInstallSetComponents(b(), s(), staged, {}, false, true, activated),
              MessageId::FileCopyError);
    EXPECT_TRUE(logHas("Copying failed"));
    EXPECT_EQ(root.readFile("/staging/a.rpm"), "already there");
}

TEST_F(StageFixture, CompsigFilesOfListedPackages) {
    for (const char *f : {"foo.rpm.compsig", "foo.compsig", "bar.compsig", "c1.pcxe"})
        root.writeFile(std::string("/mnt/iso/packages/") + f, "s");
    EXPECT_TRUE(executor().copyCompsigFiles(b(), s(), {"foo.rpm", "c1.pcxe"}));
    EXPECT_TRUE(has("foo.rpm.compsig"));
    EXPECT_TRUE(has("foo.compsig"));
    EXPECT_TRUE(has("c1.pcxe"));
    EXPECT_FALSE(has("bar.compsig"));
    EXPECT_TRUE(exec->copyCompsigFiles(b(), s(), {"none.rpm"}));
    EXPECT_TRUE(logHas("No components have compsig files"));
    EXPECT_FALSE(exec->copyCompsigFiles(b(), s(), {"foo.rpm"}));
}

// ---- applicable and inapplicable components, self-update ------------------------

HSharedPtr componentRecord(const char *fileName, const char *name = "") {
    HSharedPtr r(new CHIntent());
    r->setString("filename", fileName);
    if (*name)
        r->setString("name", name);
    return r;
}

TEST_F(StageFixture, ApplicableCopyStopsAtTheFirstMissingPackage) {
    for (const char *f : {"p1.rpm", "p2.rpm", "p4.rpm", "p5.rpm", "bp001.xml"})
        root.writeFile(std::string("/mnt/iso/packages/") + f, "p");
    HIntentList staged{componentRecord("p1.rpm", "One"), componentRecord("p2.rpm"), componentRecord("p3.rpm", "Three"),
                       componentRecord("p4.rpm"), componentRecord("p5.rpm")};
    QString self;
    bool isSelf = false, nameValid = true;
    EXPECT_EQ(executor().copyApplicableComponents(staged, s(), b(), self, isSelf, nameValid), MessageId::FileCopyError);
    EXPECT_TRUE(has("p1.rpm"));
    EXPECT_TRUE(has("p2.rpm"));
    EXPECT_FALSE(has("p4.rpm"));
    EXPECT_FALSE(has("p5.rpm"));
    EXPECT_TRUE(has("bp001.xml")) << "the bundle description file is still copied";
    EXPECT_FALSE(facade.granular.contains("StageComponent"));
    EXPECT_TRUE(logHas("Staging p1.rpm : One"));
    EXPECT_TRUE(logHas("Staging p2.rpm"));
    EXPECT_TRUE(logHas("Staging failed p3.rpm : Three"));
    // A file name from the engine's report that leads out of the folders is not copied.
    root.writeFile("/mnt/iso/outside.rpm", "p");
    HIntentList outside{componentRecord("../outside.rpm")};
    EXPECT_EQ(exec->copyApplicableComponents(outside, s(), b(), self, isSelf, nameValid), MessageId::FileCopyError);
    EXPECT_FALSE(root.exists("/outside.rpm"));
    EXPECT_TRUE(logHas("Staging failed ../outside.rpm\n"));
}

TEST_F(StageFixture, ApplicableCopyBringsSignaturesAndConfigFolders) {
    for (const char *f : {"foo.rpm", "foo.rpm.compsig", "c1.pcxe", "kavri-6.3.0-1.linux.rpm", "bp002.xml", "BP001.xml"})
        root.writeFile(std::string("/mnt/iso/packages/") + f, "p");
    root.writeFile("/mnt/iso/packages/foo_conf/a.cfg", "cfg");
    root.writeFile("/mnt/iso/packages/c1_conf/b.cfg", "cfg");
    root.writeFile("/mnt/iso/packages/c1.pcxe_conf/c.cfg", "cfg");
    root.writeFile("/mnt/iso/packages/kavri-6.3.0-1.linux_conf/d.cfg", "cfg");
    // The tool's own package while no self-update runs: copied, nothing more.
    HIntentList staged{componentRecord("foo.rpm", "Foo"), componentRecord("c1.pcxe"),
                       componentRecord("kavri-6.3.0-1.linux.rpm", "Tool")};
    QString self = "KAVRI-6.3.0-1.linux.rpm";
    bool isSelf = false, nameValid = true;
    EXPECT_EQ(executor().copyApplicableComponents(staged, s(), b(), self, isSelf, nameValid), 0);
    for (const char *f : {"foo.rpm", "foo.rpm.compsig", "foo_conf/a.cfg", "c1.pcxe", "c1.pcxe_conf/c.cfg",
                          "kavri-6.3.0-1.linux.rpm", "BP001.xml"})
        EXPECT_TRUE(has(f)) << f;
    for (const char *f : {"c1_conf", "kavri-6.3.0-1.linux_conf", "bp002.xml"})
        EXPECT_FALSE(has(f)) << f;
    EXPECT_TRUE(facade.granular.contains("StageComponent"));
    EXPECT_FALSE(logHas("Staging kavri-6.3.0-1.linux.rpm : Tool"));
    EXPECT_EQ(staged.size(), 3);
}

TEST_F(StageFixture, InapplicableEntriesLeaveTheStagingDirectory) {
    for (const char *f :
         {"a.rpm", "a.rpm.compsig", "a.compsig", "a_part2.compsig", "ab.rpm", "b.rpm", "b.compsig", "c1.pcxe",
          "c1.pcxe.compsig", "vrell_linux64.compsig", "vrell_linux64.hash", "x64/velora", "db/x.rpm"})
        root.writeFile("/staging/" + std::string(f), "p");
    root.writeFile("/staging/a_conf/x.cfg", "cfg");
    root.writeFile("/staging/b_conf/x.cfg", "cfg");
    EXPECT_EQ(executor().removeInapplicableComponents(s(), HIntentList()), 0);
    EXPECT_TRUE(has("b.rpm")) << "an empty staged list deletes nothing";

    EXPECT_EQ(exec->removeInapplicableComponents(s(), HIntentList{componentRecord("a.rpm")}), 0);
    // Every signature file the stage would copy for a.rpm ("a*.compsig") stays.
    for (const char *f : {"a.rpm", "a.rpm.compsig", "a.compsig", "a_part2.compsig", "a_conf/x.cfg",
                          "vrell_linux64.hash", "x64/velora", "db/x.rpm"})
        EXPECT_TRUE(has(f)) << f;
    // ab.rpm only starts like a.rpm: it is another package and goes too.
    for (const char *f :
         {"ab.rpm", "b.rpm", "b.compsig", "b_conf", "c1.pcxe", "c1.pcxe.compsig", "vrell_linux64.compsig"})
        EXPECT_FALSE(has(f)) << f;
}

TEST_F(StageFixture, SelfUpdateIsCalledOffWithoutANewerToolPackage) {
    root.writeFile("/staging/kavri-6.1.0-99.linux.rpm", "old tool");
    struct Case {
        const char *selfName;
        const char *listed;
        int answer;
        bool stays;
        const char *log;
    } cases[] = {
        {"", "other.rpm", 0, false, "Unable to find the higher version of kavri component in the staging directory\n"},
        {"kavri-6.1.0-99.linux.rpm", "kavri-6.1.0-99.linux.rpm", 0, false, "product version is 6.1.0-99"},
    };
    for (const Case &c : cases) {
        facade.writes.clear();
        HIntentList staged{componentRecord(c.listed)};
        QString self = c.selfName;
        bool isSelf = true, nameValid = true;
        EXPECT_EQ(executor().handleSelfUpdateComponent(isSelf, self, staged, s(), nameValid), c.answer) << c.listed;
        EXPECT_FALSE(isSelf);
        EXPECT_TRUE(facade.writes.contains("QARNKAVRI.IsSelfUpdate=false")) << c.listed;
        EXPECT_TRUE(logHas(c.log)) << c.log;
        EXPECT_EQ(nameValid, *c.selfName != 0) << c.listed;
        EXPECT_EQ(staged.isEmpty(), *c.selfName != 0) << c.listed;
    }
    EXPECT_FALSE(has("kavri-6.1.0-99.linux.rpm"));

    root.writeFile("/staging/kavri-6.3.0-1.linux.rpm", "new tool");
    HIntentList staged{componentRecord("other.rpm"), componentRecord("kavri-6.3.0-1.linux.rpm")};
    QString self;
    bool isSelf = true, nameValid = true;
    EXPECT_EQ(exec->handleSelfUpdateComponent(isSelf, self, staged, s(), nameValid), 1);
    EXPECT_EQ(self.toStdString(), "kavri-6.3.0-1.linux.rpm");
    EXPECT_TRUE(isSelf);
    EXPECT_TRUE(has("kavri-6.3.0-1.linux.rpm"));
    EXPECT_TRUE(logHas("Available KAVRI component is kavri-6.3.0-1.linux.rpm"));
}

// ---- engine source directory -------------------------------------------------------

struct SourceStage : CStageCommandExecutor {
    using CStageCommandExecutor::CStageCommandExecutor;
    using CStageCommandExecutor::Run;
    using CStageCommandExecutor::stageEngine;
};

TEST_F(StageFixture, EngineSourceFollowsTheEngineAndItsDatabase) {
    facade.values["QARNKAVRI.StagingDirectory"] = s();
    struct Case {
        const char *label;
        const char *build;
        const char *db; // "": no db folder; "good" or "broken" database
        bool offline;
        bool fromBundle, bundleSource, listRead, dbCopied;
    } cases[] = {
        {"older engine without db", "qarnvrell740_b500.txt", "", false, false, false, false, false},
        {"older engine with its database", "qarnvrell740_b500.txt", "good", false, true, true, true, true},
        {"older engine, database unreadable", "qarnvrell740_b500.txt", "broken", false, false, false, false, true},
        {"older engine offline", "qarnvrell740_b500.txt", "good", true, true, false, false, false},
        {"newer engine", "vrell940_b900.txt", "good", false, true, true, false, false},
    };
    for (const Case &c : cases) {
        QDir(b()).removeRecursively();
        QDir(s()).removeRecursively();
        root.writeFile(std::string("/mnt/iso/packages/") + c.build, "build\n");
        root.writeFile("/mnt/iso/packages/sd.rpm", "p");
        const std::string db = bundle + "/db/BaselineDB.pdb";
        if (std::string(c.db) == "good") {
            root.mkdirs("/mnt/iso/packages/db");
            ASSERT_EQ(sh("sqlite3 " + q(db) +
                         " \"create table CComponent(h_id_h_LONGLONG integer, component_file_name_h_STRING text);"
                         " create table CSWKey(attachable_id_h_LONGLONG integer, sw_key_expected_path_h_STRING text);"
                         " insert into CComponent values(1,'sd.rpm'); insert into CSWKey values(1,'a:sd:b');\""),
                      0);
        } else if (std::string(c.db) == "broken") {
            root.writeFile("/mnt/iso/packages/db/BaselineDB.pdb", "not a database");
        }
        SourceStage e(false, true, &mounter, &facade, c.offline, false, CCommandExecutorSharedPtr(),
                      QSharedPointer<CSecurityUtility>(new CSecurityUtilityLinux()));
        SourceStage::Run run;
        run.bundleRoot = b();
        const size_t from = logText().size();
        EXPECT_EQ(e.stageEngine(run), MessageId::BaselineUriIsNotAnTrova) << c.label;
        delete run.adapter;
        EXPECT_EQ(run.newEngine, std::string(c.build).rfind("vrell9", 0) == 0) << c.label;
        // The staging folder as the run holds it.
        EXPECT_EQ(CStagingFolder::shown(run.sourceDir), c.fromBundle ? b() : s()) << c.label;
        EXPECT_EQ(run.bundleSource, c.bundleSource) << c.label;
        EXPECT_EQ(run.selfDiscoveryRead, c.listRead) << c.label;
        EXPECT_EQ(has("db/BaselineDB.pdb"), c.dbCopied) << c.label;
        if (c.listRead) {
            EXPECT_EQ(run.selfDiscovery, QStringList{"sd.rpm"}) << c.label;
        }
        const bool unreadable = logText().find("Unable to read self discovery components from BaselineDB.pdb, all "
                                               "components will be downloaded.",
                                               from) != std::string::npos;
        EXPECT_EQ(unreadable, std::string(c.db) == "broken" && !c.offline) << c.label;
    }
}

} // namespace
