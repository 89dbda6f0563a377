#pragma once
// The stage executor over in-memory links, in a test root with a fake df
// (free space under the test's control) and scaled time.
#include "../appcore/FakeLinks.h"
#include "CStageCommandExecutor.h"
#include "CSecurityUtilityLinux.h"
#include "MessageId.h"
#include "SigningFixture.h"
#include "ScopedEnv.h"

namespace stagingtest {

// Facade double that also answers the stage run's schedule reads and keeps
// every additional-message list and granular status it is given.
struct StageFacade : appcoretest::FakeFacade {
    QString scheduleStatus, scheduleOptions;
    QStringList granular; // message ids given to setAdditionalMessageIDs
    QString getScheduleStatus() override { return scheduleStatus; }
    QString getScheduleOptions() override { return scheduleOptions; }
    bool unknownApplianceSettings = false;
    int offlineLogsAnswer = 0;
    QStringList offlineLogs; // "operation:staging directory" (as named) per upload
    bool hasUnknownApplianceSettings() override { return unknownApplianceSettings; }
    int gatherOfflineLogs(const QString &dir, const QString &operation) override {
        offlineLogs << operation + ":" + CStagingFolder::shown(dir);
        return offlineLogsAnswer;
    }
    QList<CHIntent> inventories; // system-inventory records written
    int setSystemInventory(CHIntent &record) override {
        inventories << record;
        return 0;
    }
    int setAdditionalMessageIDs(const QString &id, const QString &, bool) override {
        granular << id.section('.', 4);
        return 0;
    }
    // The names of the last additional-message list written, with arguments.
    QStringList lastAdditional() const {
        QStringList out;
        if (listWrites.isEmpty())
            return out;
        for (const HSharedPtr &r : listWrites.last()) {
            bool ok = false;
            const QString id = r->getString("MessageID", ok).section('.', 4);
            if (id.isEmpty())
                continue;
            const QStringList args = r->getStringList("MessageArgs", ok);
            out << (args.isEmpty() ? id : id + "(" + args.join("|") + ")");
        }
        return out;
    }
};

// Mounter double over folders of the test root.
struct FolderMounter : IBaselineMounter {
    QList<int> answers; // one per attempt; the last repeats
    QStringList points;
    int mounts = 0, dismounts = 0;
    QString lastUri;
    int mount(const QString &uri, QStringList &mountPoints, const QString &) override {
        lastUri = uri;
        const int r = answers.isEmpty() ? 0 : answers.value(mounts, answers.last());
        ++mounts;
        if (r == 0)
            mountPoints = points;
        return r;
    }
    int dismount(const QString &) override { return ++dismounts, 0; }
};

class StageFixture : public SigningFixture {
protected:
    void SetUp() override {
        SigningFixture::SetUp();
        CGlobal::setMessageNameResolver([](int code) { return messageIdToName(code); });
        root.mkdirs("/fakebin");
        setFreeBlocks(100000000);
        ::setenv("PATH", (root.at("/fakebin") + ":/usr/sbin:/usr/bin:/sbin:/bin").c_str(), 1);
        bundle = root.at("/mnt/iso/packages");
        root.mkdirs("/mnt/iso/packages");
        facade.values["Settings.RequestStatus"] = "Pending";
        facade.values["Settings.OperationMode"] = "Online";
        facade.values["QARNKAVRI.Mode"] = "OnDemand";
        mounter.points = QStringList{QString::fromStdString(root.at("/mnt/iso"))};
    }
    void TearDown() override {
        CGlobal::setMessageNameResolver(nullptr);
        SigningFixture::TearDown();
    }
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "20"};
    // Free space df reports, in 1024-byte blocks; negative: df fails.
    void setFreeBlocks(long long blocks) {
        if (blocks < 0)
            root.writeFile("/fakebin/df", "#!/bin/sh\nexit 1\n", 0755);
        else
            root.writeFile(
                "/fakebin/df",
                "#!/bin/sh\necho 'Filesystem 1024-blocks Used Available Capacity Mounted on'\necho \"fake 1 1 " +
                    std::to_string(blocks) + " 1% /\"\n",
                0755);
    }
    CStageCommandExecutor &executor(bool offline = false) {
        exec.reset(new CStageCommandExecutor(false, true, &mounter, &facade, offline, false,
                                             CCommandExecutorSharedPtr(),
                                             QSharedPointer<CSecurityUtility>(new CSecurityUtilityLinux())));
        return *exec;
    }
    QString b() const { return QString::fromStdString(bundle); }
    QString s() const { return QString::fromStdString(staging); }
    bool has(const std::string &stagedPath) const { return root.exists("/staging/" + stagedPath); }

    StageFacade facade;
    FolderMounter mounter;
    std::string bundle;
    std::unique_ptr<CStageCommandExecutor> exec;
};

} // namespace stagingtest
