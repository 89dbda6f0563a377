// Whole stage runs of the executor: a baseline folder behind a fake mounter,
// the engine stand-in, real signature tools and scaled time.
#include "CCommandExecutorFactory.h"
#include "ConfigCommandExecutors.h"
#include "StageFixture.h"
#include "TimeScale.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <atomic>
#include <cstdio>
#include <regex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace stagingtest;

namespace {

// The same string goes into engine.conf as SessionKeyWrapKey and into the engine's scenario as
// keyEncryptionKey. Keep both uses on this one constant so the two sides agree on the key.
const char *kWrapKey = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// A mounter that takes a long (scaled) time before it answers.
struct SlowMounter : FolderMounter {
    std::chrono::milliseconds delay{0};
    // The wait comes before the base class answers, so the delay counts as time spent mounting. It
    // goes through sleepUnlessStopped rather than a plain thread sleep, which is what lets a wait
    // of two hours run in scaled time.
    int mount(const QString &uri, QStringList &points, const QString &type) override {
        kavri::platform::sleepUnlessStopped(delay, [] { return std::string("the slow mounter"); });
        return FolderMounter::mount(uri, points, type);
    }
};

// Each test starts from a baseline that stages successfully, then changes one thing before it
// calls run(). The executor is built inside run(), so changes to facade values, baseline files or
// the scenario made before that call are in place when it starts.
class StageRun : public StageFixture {
protected:
    // The base SetUp runs first because everything below uses its root, facade and mounter. A test
    // that needs other values overwrites them afterwards.
    void SetUp() override {
        StageFixture::SetUp();
        CGlobal::supportedHardware = true;
        root.charDevice("/dev/urandom", 1, 9);
        root.writeFile("/opt/kavri/vital/engine.conf", std::string("SessionKeyWrapKey=") + kWrapKey + "\n", 0600);
        // The marker that permits clearing. Without this file in the folder the clear step refuses
        // with 1, and the whole stage ends as ClearStagingFailed.
        root.writeFile("/staging/.kavri_staging", "");
        facade.values["QARNKAVRI.StagingDirectory"] = s();
        facade.values["Settings.UriBaseline"] = "https://admin:secret@h/base/trova.iso";
        makeBaseline();
        scenario({{"filename", "good.rpm"}, {"name", "Good package"}, {"version", "1.0"}, {"type", "Software"}});
    }
    // Signing comes last because the signature covers the engine files as they are at that moment.
    // An engine file added or changed later must be signed again, unless the test wants
    // verification to fail.
    void makeBaseline() {
        const std::string p = "/mnt/iso/packages/";
        root.writeFile(p + "bp001.xml", "<bundle><version value=\"2026.12.0\"/></bundle>\n");
        root.writeFile(p + "vrell940_b1.txt", "build\n");
        root.writeFile(p + "gatherlogs.sh", "#!/bin/sh\nexit 0\n", 0755);
        for (const char *f :
             {"velora", "vrell_service_x64", "vrell_drop_table_x64", "libvelora64.so", "vrell_migration_x64"})
            root.writeFile(p + "x64/" + f, std::string("engine ") + f + "\n", 0755);
        // The simulator takes the place of the engine binary under the name the stage looks for,
        // so the stage really starts a process.
        copy(testsupport::binDir() + "/vrellsim", bundle + "/x64/vrell_bin_x64");
        root.writeFile(p + "x64/rest/zuvrest", "rest\n", 0755);
        root.writeFile(p + "x64/voskdriver/driver.ko", "driver\n");
        root.writeFile(p + "zapi_en.qm", "qm\n");
        copy(fx + "/rpms/good.rpm", bundle + "/good.rpm");
        // The unsigned package is in the bundle under another name but is not in the default
        // scenario. A normal run must therefore leave it behind, and a test that selects it gets a
        // verification failure.
        copy(fx + "/rpms/unsigned.rpm", bundle + "/spare.rpm");
        signEngine();
    }
    // A failed ASSERT returns only from this helper, so SetUp still goes on to write the scenario.
    // GoogleTest then skips the test body because a fatal failure was recorded.
    void signEngine() { ASSERT_TRUE(signEngineTree(bundle, fx + "/engine/key.pem")); }
    // Replaces the whole scenario file, so a second call drops the component of the first. An
    // empty object gives an empty component list, meaning that nothing applies to this host.
    void scenario(const QJsonObject &component, const QString &version = "Vrell 8.2.0") {
        QJsonObject s;
        s["keyEncryptionKey"] = kWrapKey;
        s["version"] = version;
        QJsonArray list;
        if (!component.isEmpty())
            list.append(component);
        s["components"] = list;
        root.writeFile("/.vrell/scenario.json", QJsonDocument(s).toJson().toStdString());
    }
    // Builds a new executor for each call, as an on-demand run with the real clear step. A null
    // mounter selects the fixture's own; a mounter passed in stays owned by the caller and must
    // outlive the call.
    int run(IBaselineMounter *m = nullptr) {
        QSharedPointer<CCommandExecutor> cleaner(
            new CClearStagingDirectoryCommandExecutor(false, true, &facade, true, false));
        CStageCommandExecutor e(false, true, m ? m : &mounter, &facade, false, false, cleaner,
                                QSharedPointer<CSecurityUtility>(new CSecurityUtilityLinux()));
        return e.execute();
    }
    QString status() const { return facade.value("Settings", "RequestStatus").toString(); }
    // Hidden entries are included so that the marker file shows up. A properly emptied folder
    // therefore lists exactly one name, not none.
    QStringList stagingEntries() const {
        return QDir(s()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(StageRun, FullStageEndsStaged) {
    EXPECT_EQ(run(), MessageId::Success) << logText();
    EXPECT_EQ(status(), "Staged");
    // status() gives only the final value, so passing through Staging can be seen only in the
    // recorded writes.
    EXPECT_TRUE(facade.writes.contains("Settings.RequestStatus=Staging"));
    EXPECT_TRUE(has("good.rpm"));
    // Being in the bundle is not enough: only components the engine selected are copied.
    EXPECT_FALSE(has("spare.rpm"));
    EXPECT_TRUE(has("x64/vrell_bin_x64"));
    EXPECT_TRUE(has("x64/voskdriver/driver.ko"));
    EXPECT_TRUE(has("bp001.xml"));
    EXPECT_TRUE(logHas("Staged 1 components to [" + staging + "]"));
    EXPECT_TRUE(facade.granular.contains("StageComponent"));
    EXPECT_EQ(mounter.dismounts, 1);
    EXPECT_EQ(mounter.lastUri, "https://admin:secret@h/base/trova.iso");
    // The mounter receives the address complete with its user part, as checked above, while the
    // log must not show that part.
    EXPECT_FALSE(logHas("admin:secret"));
    // Reboot options normalised, inventory cleared first.
    EXPECT_TRUE(facade.writes.contains("Settings.RebootOptions:IfNeeded"));
    EXPECT_TRUE(facade.writes.contains("QARNKAVRI.LastBootUptime=None"));
    // The engine's inventory, with the run's times and versions.
    ASSERT_EQ(facade.inventories.size(), 1);
    // The reference points into the facade's list, so nothing may be added to or removed from that
    // list while it is in use.
    CHIntent &inventory = facade.inventories.first();
    bool ok = false;
    EXPECT_EQ(inventory.getLongLong("ComponentCount", ok), 1);
    // This value comes from the version element of bp001.xml, which makeBaseline wrote, and the
    // same text must reach the UriBaselineVersion setting.
    EXPECT_EQ(inventory.getString("BundleVersion", ok), "2026.12.0");
    EXPECT_TRUE(facade.writes.contains("Settings.UriBaselineVersion=2026.12.0"));
    EXPECT_TRUE(QRegularExpression("^\\d{14}$").match(inventory.getString("StageStartTime", ok)).hasMatch());
    EXPECT_TRUE(inventory.getString("OSVersion", ok).startsWith("VMware ESXi "));
    EXPECT_TRUE(logHas("Total stage time - "));
}

TEST_F(StageRun, NothingApplicableEndsActivated) {
    // The empty list means there is nothing to deploy later, so the request goes straight to
    // Activated and does not stop at Staged.
    scenario(QJsonObject());
    EXPECT_EQ(run(), MessageId::Success) << logText();
    EXPECT_EQ(status(), "Activated");
    EXPECT_TRUE(logHas("No applicable components found"));
    EXPECT_FALSE(has("good.rpm"));
    // Up to date, the inventory is still written.
    ASSERT_EQ(facade.inventories.size(), 1);
    bool ok = false;
    EXPECT_EQ(facade.inventories.first().getLongLong("ComponentCount", ok), 0);
}

TEST_F(StageRun, TamperedEngineEmptiesTheStagingDirectory) {
    // SetUp has already signed the tree, so rewriting one engine file now leaves its content
    // different from what was signed.
    root.writeFile("/mnt/iso/packages/x64/velora", "tampered\n", 0755);
    EXPECT_EQ(run(), MessageId::VrellSecurityVerficationFailed) << logText();
    EXPECT_EQ(status(), "StageFailed");
    // The failure removes the files already copied but keeps the marker, so the next run may clear
    // the folder again.
    EXPECT_EQ(stagingEntries(), QStringList{".kavri_staging"}) << logText();
    // The engine leaves this file behind when it runs. Its absence shows that verification came
    // before the first start of the engine, not after it.
    EXPECT_FALSE(root.exists("/.vrell/run-1.json")) << "the engine ran unchecked";
}

// An older engine whose database names no self-discovery component selects
// from the bundle; the selected components are copied and checked, and an
// unsigned one fails the stage, the engine's inventory written first.
TEST_F(StageRun, OlderEngineUnsignedSelectedComponentFails) {
    const std::string p = "/mnt/iso/packages/";
    // The baseline becomes an older one by swapping names: the vrell-prefixed files go and
    // qarnvrell-prefixed ones take their place, while velora and libvelora64.so stay as they were.
    std::remove(root.at(p + "vrell940_b1.txt").c_str());
    root.writeFile(p + "qarnvrell740_b1.txt", "build\n");
    for (const char *f : {"vrell_service_x64", "vrell_drop_table_x64", "vrell_migration_x64", "vrell_bin_x64"})
        std::remove(root.at(p + "x64/" + f).c_str());
    for (const char *f : {"qarnvrell_service_x64", "qarnvrell_drop_table_x64", "qarnvrell_migration_x64"})
        root.writeFile(p + "x64/" + f, std::string("engine ") + f + "\n", 0755);
    copy(testsupport::binDir() + "/vrellsim", bundle + "/x64/qarnvrell_bin_x64");
    const std::string sig = bundle + "/assets/signature/";
    // Signs the tree again for the older layout, after the files were swapped. Each of the seven
    // files is hashed, that list is hashed once more into vrell_linux64.hash, and the result is
    // signed. File order matters: swapping two names changes the list and so the outer hash. The
    // vrell_aggr_ files are removed first so that only the older signature remains.
    ASSERT_EQ(sh("rm -f " + q(sig) + "vrell_aggr_* && cd " + q(bundle) +
                 " && sha512sum gatherlogs.sh x64/velora x64/qarnvrell_bin_x64 x64/qarnvrell_service_x64"
                 " x64/qarnvrell_drop_table_x64 x64/libvelora64.so x64/qarnvrell_migration_x64 | sha512sum > " +
                 q(sig + "vrell_linux64.hash") + " && openssl dgst -sha256 -sign " + q(fx + "/engine/key.pem") +
                 " -out " + q(sig + "vrell_linux64.compsig") + " " + q(sig + "vrell_linux64.hash")),
              0);
    root.mkdirs(p + "db");
    // The database lists both packages, ids 1 and 2 joining the two tables, and has no
    // self-discovery entry. That absence is what sends the stage down the path where it selects
    // from the bundle itself.
    ASSERT_EQ(sh("sqlite3 " + q(root.at(p + "db/BaselineDB.pdb")) +
                 " \"create table CComponent(h_id_h_LONGLONG integer, component_file_name_h_STRING text);"
                 " create table CSWKey(attachable_id_h_LONGLONG integer, sw_key_expected_path_h_STRING text);"
                 " insert into CComponent values(1,'good.rpm'),(2,'spare.rpm');"
                 " insert into CSWKey values(1,'nothing'),(2,'nothing');\""),
              0);
    // Written by hand because scenario() takes a single component and this run needs two, one
    // signed and one unsigned. Version 7.4.0 is the lowest that passes the engine version gate, so
    // the run gets as far as checking components.
    QJsonObject s;
    s["keyEncryptionKey"] = kWrapKey;
    s["version"] = "Vrell 7.4.0";
    QJsonArray list;
    for (const char *f : {"good.rpm", "spare.rpm"})
        list.append(QJsonObject{{"filename", f}, {"name", f}, {"version", "1.0"}, {"type", "Software"}});
    s["components"] = list;
    root.writeFile("/.vrell/scenario.json", QJsonDocument(s).toJson().toStdString());
    EXPECT_EQ(run(), MessageId::CompSecurityVerficationFailed) << logText();
    EXPECT_EQ(status(), "StageFailed");
    EXPECT_TRUE(logHas("Signature verification of components failed; Staging Failed"));
    EXPECT_EQ(facade.inventories.size(), 1) << logText();
    EXPECT_FALSE(has("spare.rpm"));
}

// The engine of the baseline must be 7.4 or later.
class StageRunEngineVersion : public StageRun, public ::testing::WithParamInterface<std::pair<const char *, bool>> {};

// The component list is empty, so an accepted engine ends at Activated without copying packages
// and the version alone decides the outcome.
TEST_P(StageRunEngineVersion, GateAt74) {
    scenario(QJsonObject(), GetParam().first);
    if (GetParam().second) {
        EXPECT_EQ(run(), MessageId::Success) << logText();
        EXPECT_EQ(status(), "Activated");
    } else {
        EXPECT_EQ(run(), MessageId::QarnVrellVersionMismatch) << logText();
        EXPECT_EQ(status(), "StageFailed");
        EXPECT_TRUE(logHas("Version of VRELL in the baseline ISO is lower than 7.4; Staging Failed"));
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, StageRunEngineVersion,
                         ::testing::Values(std::make_pair("Vrell 7.0.0", false), std::make_pair("Vrell 6.9.0", false),
                                           std::make_pair("Vrell 7.3.9", false), std::make_pair("Vrell 7.4.0", true),
                                           std::make_pair("Vrell 7.5", true), std::make_pair("Vrell 8.0.0", true)));

TEST_F(StageRun, TooLittleDiskSpaceFails) {
    setFreeBlocks(1000);
    EXPECT_EQ(run(), MessageId::InsufficientDiskSpace) << logText();
    EXPECT_TRUE(logHas("Insufficient available disk space to copy VRELL files; Staging Failed"));
    EXPECT_EQ(status(), "StageFailed");
}

TEST_F(StageRun, PastTheStagingBudgetTimesOut) {
    timeScale.set("2000");
    SlowMounter slow;
    // The slow mounter is a separate object with its own mount points, so it needs the fixture's
    // folder to have a baseline to offer once the wait is over.
    slow.points = mounter.points;
    // One minute over the allowed 120, so the budget is already spent when the mount returns.
    slow.delay = std::chrono::minutes(121);
    EXPECT_EQ(run(&slow), MessageId::StagingTimeOutOccurred) << logText();
    const std::string log = logText();
    // The elapsed time varies with the machine, so any whole number from 121 up is accepted: 121
    // to 129, 130 to 199, then 200 and more. A report of 120 would not match.
    EXPECT_TRUE(std::regex_search(
        log, std::regex("TimeOut occured; total time elapsed = (12[1-9]|1[3-9][0-9]|[2-9][0-9]{2,}) minutes, staging "
                        "allowed time = 120 minutes")))
        << log;
    EXPECT_EQ(status(), "StageFailed");
}

TEST_F(StageRun, UnmarkedStagingDirectoryIsNeverEmptied) {
    for (const char *target : {"/", "/etc"}) {
        // The empty string stands for the top of the test's own tree, so the first round points
        // the setting at that top folder and the second at the etc folder below it. Neither holds
        // a marker.
        facade.values["QARNKAVRI.StagingDirectory"] =
            QString::fromStdString(root.at(target == std::string("/") ? "" : target));
        root.writeFile("/etc/keep.conf", "keep\n");
        CClearStagingDirectoryCommandExecutor cleaner(false, true, &facade, true, false);
        EXPECT_EQ(cleaner.execute(), 1) << target;
        EXPECT_TRUE(root.exists("/etc/keep.conf"));
    }
    // Here the setting holds the bare system paths, without the prefix of the test tree. Both must
    // be refused with 1 as well.
    facade.values["QARNKAVRI.StagingDirectory"] = "/";
    CClearStagingDirectoryCommandExecutor top(false, true, &facade, true, false);
    EXPECT_EQ(top.execute(), 1);
    facade.values["QARNKAVRI.StagingDirectory"] = "/etc";
    EXPECT_EQ(top.execute(), 1);
    // The same refusal seen from a whole stage: the cleaner's 1 becomes ClearStagingFailed and the
    // folder keeps its file.
    facade.values["QARNKAVRI.StagingDirectory"] = QString::fromStdString(root.at("/etc"));
    EXPECT_EQ(run(), MessageId::ClearStagingFailed);
    EXPECT_TRUE(root.exists("/etc/keep.conf"));
}

// A link on the way to the staging folder is swapped back and forth while
// the folder is cleared, again and again: the clear acts on the one folder
// the path led to when it was resolved, so the unmarked folder behind the
// other link is never emptied nor marked, and the marked one stays marked.
TEST_F(StageRun, ClearActsOnTheFolderItResolvedOnce) {
    root.mkdirs("/mine/staging");
    root.writeFile("/mine/staging/.kavri_staging", "");
    // This folder has no marker, so a clear that resolves to it must refuse. The kept file would
    // reveal an emptying, and a new marker would reveal a write.
    root.writeFile("/theirs/staging/keep.txt", "keep\n");
    const std::string way = root.at("/way"), spare = root.at("/way.next");
    ASSERT_EQ(::symlink(root.at("/mine").c_str(), way.c_str()), 0);
    facade.values["QARNKAVRI.StagingDirectory"] = QString::fromStdString(way + "/staging");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (bool theirs = true; !stop; theirs = !theirs) {
            ::unlink(spare.c_str());
            // The new link is made under a spare name and then renamed over the old one. A rename
            // replaces its target in one step, so the path leads to one of the two folders at
            // every moment; removing and remaking the link in place would leave gaps.
            if (::symlink(root.at(theirs ? "/theirs" : "/mine").c_str(), spare.c_str()) == 0)
                ::rename(spare.c_str(), way.c_str());
        }
    });
    int cleared = 0;
    // The checks in the loop are EXPECTs and the loop ends at the first failure, so control always
    // reaches the join below. Returning early with the thread still joinable would terminate the
    // program.
    for (int i = 0; i < 300 && !HasFailure(); ++i) {
        // Written again each round because a successful clear removes it, so every clear that
        // reaches this folder has something to delete.
        root.writeFile("/mine/staging/sub/file", "x");
        CClearStagingDirectoryCommandExecutor cleaner(false, true, &facade, true, false);
        // Only 0 counts as cleared. A round that resolved to the unmarked folder is refused, which
        // is a valid outcome and not a failure.
        cleared += cleaner.execute() == 0 ? 1 : 0;
        EXPECT_EQ(root.readFile("/theirs/staging/keep.txt"), "keep\n") << "try " << i;
        EXPECT_FALSE(root.exists("/theirs/staging/.kavri_staging")) << "try " << i;
        EXPECT_TRUE(root.exists("/mine/staging/.kavri_staging")) << "try " << i;
    }
    stop = true;
    // The thread uses the stop flag and both path strings by reference, so it must end before they
    // go out of scope.
    swapper.join();
    // The swaps leave both outcomes: some clears reach the marked folder.
    EXPECT_GT(cleared, 0);
}

TEST_F(StageRun, RefusedWhileTheRunLockIsHeldElsewhere) {
    // The other process says once it holds the lock, and keeps it until this
    // one closes its end of `release`.
    int held[2], release[2];
    // One pipe for each direction: the child reports through `held`, and the parent's closing of
    // `release` tells it to leave.
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(held[0]);
        ::close(release[1]);
        // The lock is taken after the fork, so it belongs to the child process and the stage in
        // the parent meets it as a foreign lock.
        const char answer = CGlobal::lockFileForConcurrency(false) ? 'y' : 'n';
        char c;
        // The read returns 0 only when no write end of `release` is open any more. That is why the
        // child closed its own copy first; otherwise it would wait for itself forever.
        if (::write(held[1], &answer, 1) == 1)
            while (::read(release[0], &c, 1) > 0) {
            }
        ::_exit(0);
    }
    ::close(held[1]);
    ::close(release[0]);
    char answer = 0;
    // If the child ends without answering, the read returns 0 and this is false, so the test does
    // not hang.
    const bool locked = ::read(held[0], &answer, 1) == 1 && answer == 'y';
    EXPECT_TRUE(locked) << "the other process did not get the lock";
    // A plain condition instead of an ASSERT, so that the closes and the waitpid below still run
    // when the lock was not obtained.
    if (locked) {
        EXPECT_EQ(run(), 1);
        EXPECT_TRUE(logHas("Another Kavri operation is in progress. Staging not allowed"));
        EXPECT_FALSE(facade.writes.contains("Settings.RequestStatus=Staging"));
    }
    ::close(release[1]);
    ::close(held[0]);
    // Waiting comes after `release` is closed. In the other order the child would wait for the
    // close while the parent waited for the child.
    int st = 0;
    ::waitpid(child, &st, 0);
}

// Another process holding the run lock while the object lives.
class LockHeldElsewhere {
public:
    // Returns only after the child has answered, so the lock is already held, or known not to be,
    // when the object is ready. A failed pipe or fork leaves held_ false instead of throwing, so
    // callers must check held() before relying on the lock.
    LockHeldElsewhere() {
        int held[2];
        if (::pipe(held) != 0 || ::pipe(release_) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(held[0]);
            ::close(release_[1]);
            const char answer = CGlobal::lockFileForConcurrency(false) ? 'y' : 'n';
            char c;
            if (::write(held[1], &answer, 1) == 1)
                while (::read(release_[0], &c, 1) > 0) {
                }
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(release_[0]);
        char answer = 0;
        held_ = child_ > 0 && ::read(held[0], &answer, 1) == 1 && answer == 'y';
        ::close(held[0]);
    }
    // Closing the write end lets the child's read return 0 and the child exit, which frees the
    // lock. The wait then makes sure it has gone before the next test starts.
    ~LockHeldElsewhere() {
        ::close(release_[1]);
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
    }
    // A copy would close the same descriptor and wait for the same child a second time.
    LockHeldElsewhere(const LockHeldElsewhere &) = delete;
    LockHeldElsewhere &operator=(const LockHeldElsewhere &) = delete;
    bool held() const { return held_; }

private:
    int release_[2] = {-1, -1};
    pid_t child_ = -1;
    bool held_ = false;
};

// A clear-staging executor with a fixed answer.
struct FixedExecutor : CCommandExecutor {
    int answer;
    // The base gets a null facade because execute() only returns the stored answer.
    explicit FixedExecutor(int a) : CCommandExecutor(false, true, nullptr), answer(a) {}
    int execute() override { return answer; }
};

class StageRunEnds : public StageRun {
protected:
    // A negative cleanerAnswer uses the real clear step; 0 or above is returned as the result of
    // the clear without touching the folder. With 1, a run that gets as far as clearing stops
    // there.
    int runAs(bool serviceRun, bool offline = false, bool queued = false, int cleanerAnswer = -1) {
        QSharedPointer<CCommandExecutor> cleaner(
            cleanerAnswer < 0 ? static_cast<CCommandExecutor *>(
                                    new CClearStagingDirectoryCommandExecutor(false, true, &facade, true, false))
                              : new FixedExecutor(cleanerAnswer));
        CStageCommandExecutor e(serviceRun, true, &mounter, &facade, offline, queued, cleaner,
                                QSharedPointer<CSecurityUtility>(new CSecurityUtilityLinux()));
        return e.execute();
    }
    // Looks at the whole write history, so a test that runs several cases must empty facade.writes
    // between them.
    bool stagingRecorded() const { return facade.writes.contains("Settings.RequestStatus=Staging"); }
    // The log holds the text after its first `from` bytes.
    bool logHasSince(size_t from, const std::string &text) const {
        return logText().find(kavritest::wrapped(text), from) != std::string::npos;
    }
};

// Held by another process, the run lock keeps every clear of the staging
// folder from emptying it: the clear command, the step a chain runs, and the
// service's stage in queued-updates mode, which clears before it says that no
// stage is needed.
TEST_F(StageRunEnds, NoClearWhileTheRunLockIsHeldElsewhere) {
    root.writeFile("/staging/component.bin", "the install's");
    // Must stay in scope until the last check, since its destructor releases the lock.
    const LockHeldElsewhere other;
    ASSERT_TRUE(other.held()) << "the other process did not get the lock";
    CClearStagingDirectoryCommandExecutor command(false, true, &facade, false, false);
    EXPECT_EQ(command.execute(), 1);
    CClearStagingDirectoryCommandExecutor step(true, true, &facade, true, true);
    EXPECT_EQ(step.execute(), 1);
    // A service run in queued mode with the real cleaner, so the refusal of the clear comes from
    // the lock and not from a fixed answer.
    EXPECT_EQ(runAs(true, false, true), 1);
    EXPECT_TRUE(logHas("Another Kavri operation is in progress. Clear staging not allowed")) << logText();
    EXPECT_TRUE(logHas("Failed to clear staging directory")) << logText();
    EXPECT_EQ(root.readFile("/staging/component.bin"), "the install's");
    EXPECT_TRUE(root.exists("/staging/.kavri_staging"));
}

// Ends before the request is touched: queued-updates mode and refused admission.
TEST_F(StageRunEnds, QueuedModeAndRefusalsLeaveTheRequestAlone) {
    struct Case {
        const char *label;
        bool serviceRun, queued;
        const char *status;
        bool engineRunning;
        int result;
        const char *message;
    } cases[] = {
        // A command in queued mode does not clear the folder it does not stage.
        {"queued mode", false, true, "Pending", false, 1,
         "Zuv queued updates mode is enabled, staging operation is not required"},
        {"queued mode in a service run, clearing fails", true, true, "Pending", false, 1,
         "Zuv queued updates mode is enabled, staging operation is not required"},
        {"request not stageable", false, false, "Activated", false, 15,
         "Current deploy status is Activated. Staging not allowed"},
        {"engine service running", false, false, "Pending", true, MessageId::VrellRunningInstanceFound,
         "An instance of VRELL is already running. Staging not allowed"},
    };
    for (const Case &c : cases) {
        facade.writes.clear();
        facade.listWrites.clear();
        facade.values["Settings.RequestStatus"] = c.status;
        // This script prints a process list containing the engine's service, so the admission
        // check finds a running instance although none exists.
        if (c.engineRunning)
            root.writeFile("/fakebin/ps",
                           "#!/bin/sh\necho '  PID TTY TIME CMD'\necho '4242 ? 0:01 vrell_service_x64 -d'\n", 0755);
        const size_t from = logText().size();
        // The cleaner is set to fail in all cases, which turns clearing into something the log
        // shows: its failure text must appear for the queued service run and for no other row.
        EXPECT_EQ(runAs(c.serviceRun, false, c.queued, 1), c.result) << c.label << logText();
        EXPECT_TRUE(logHas(c.message)) << c.label;
        EXPECT_EQ(logHasSince(from, "Failed to clear staging directory"), c.queued && c.serviceRun) << c.label;
        EXPECT_FALSE(stagingRecorded()) << c.label;
        EXPECT_EQ(facade.value("Settings", "RequestStatus").toString().toStdString(), c.status) << c.label;
        EXPECT_EQ(mounter.mounts, 0) << c.label;
        EXPECT_EQ(facade.lastAdditional().contains("VrellRunningInstanceFound"), c.engineRunning) << c.label;
        // Removed after each case so that a row added later does not inherit the running engine.
        std::remove(root.at("/fakebin/ps").c_str());
    }
}

// Ends after admission but before the mount: each records its failure,
// mounts and dismounts nothing, and still collects the logs.
TEST_F(StageRunEnds, FailuresBeforeTheMountStillCollectTheLogs) {
    struct Case {
        const char *label;
        // The first row writes the requestor with its letter case swapped and must still be
        // treated as the appliance.
        const char *requestor;
        bool unknownAppliance;
        int cleaner;
        int sync;
        int result;
        const char *status;
        const char *message;
    } cases[] = {
        {"appliance request with unknown data", "oRVANTA", true, 0, 0, MessageId::UnknownDataInQarnServerSettings,
         "StageFailed", "Kavri could not understand request received from Dunmar Orvanta. Staging failed"},
        {"staging directory not cleared", "Orvanta", false, 1, 0, MessageId::ClearStagingFailed, "StageFailed",
         "Could not clear the staging directory. Staging failed"},
        {"appliance changed its request", "Orvanta", false, 0, MessageId::StateChangedInServerSettings,
         MessageId::StateChangedInServerSettings, "Pending",
         "Operation request was changed unexpectedly while processing previous request. stage failed"},
    };
    for (const Case &c : cases) {
        // The run before this one changed the status, so it is put back to a value that admission
        // accepts.
        facade.values["Settings.RequestStatus"] = "Pending";
        facade.values["QARNKAVRI.OperationRequestor"] = c.requestor;
        facade.values["Settings.SaveLogs"] = true;
        facade.unknownApplianceSettings = c.unknownAppliance;
        facade.syncResult = c.sync;
        const size_t from = logText().size();
        EXPECT_EQ(runAs(false, false, false, c.cleaner), c.result) << c.label << logText();
        EXPECT_TRUE(logHasSince(from, c.message)) << c.label;
        // When the sync reports a changed request, the recorded status is not compared; that row
        // is judged by its result and message.
        if (c.sync == 0) {
            EXPECT_EQ(facade.value("Settings", "RequestStatus").toString().toStdString(), c.status) << c.label;
        }
        EXPECT_EQ(mounter.mounts, 0) << c.label;
        EXPECT_EQ(mounter.dismounts, 0) << c.label;
        EXPECT_TRUE(logHasSince(from, "app file exists")) << c.label << ": the logs were not collected";
    }
}

// The comparison is case-sensitive: "No" is kept while "no" and the empty string are reset.
TEST_F(StageRunEnds, RebootOptionsOtherThanIfNeededOrNoAreReset) {
    struct Case {
        const char *action;
        bool reset;
    } cases[] = {{"Always", true}, {"IfNeeded", false}, {"No", false}, {"no", true}, {"", true}};
    for (const Case &c : cases) {
        facade.writes.clear();
        // New options for each case, because the run changes this shared object in place. The
        // checks below read the result through the same pointer.
        HSharedPtr options(new CHIntent());
        options->setString("Action", c.action);
        options->setInt("DelaySeconds", 5);
        options->setString("RebootMessage", "custom");
        facade.values["Settings.RebootOptions"] = QVariant::fromValue(options);
        facade.values["Settings.RequestStatus"] = "Pending";
        // The failing cleaner ends the run early, yet the options are already normalised by then,
        // so no baseline work is needed to see the effect.
        EXPECT_EQ(runAs(false, false, false, 1), MessageId::ClearStagingFailed) << c.action;
        EXPECT_EQ(facade.writes.contains("Settings.RebootOptions:IfNeeded"), c.reset) << c.action;
        bool ok = false;
        // With "Always" the delay of 5 becomes 60 and the custom message is replaced too; with
        // "No" both keep the values set above.
        EXPECT_EQ(options->getLongLong("DelaySeconds", ok), c.reset ? 60 : 5) << c.action;
        EXPECT_EQ(options->getString("RebootMessage", ok).toStdString(), c.reset ? "Rebooting this server" : "custom")
            << c.action;
    }
}

TEST_F(StageRunEnds, PendingScheduleIsNamedOnlyToAnOnDemandRun) {
    facade.scheduleActive = true;
    const std::string message =
        "There is a schedule deploy pending. Schedule deploy will be ignored and OnDemand stage will start";
    // The service run has to come first: logHas searches the whole log, so a message left by the
    // on-demand run would make the absence check fail.
    EXPECT_EQ(runAs(true, false, false, 1), MessageId::ClearStagingFailed);
    EXPECT_FALSE(logHas(message));
    facade.values["Settings.RequestStatus"] = "Pending";
    EXPECT_EQ(runAs(false, false, false, 1), MessageId::ClearStagingFailed);
    EXPECT_TRUE(logHas(message));
}

// Offline runs take the boot media: nothing is mounted or dismounted, and a
// failed run uploads the offline logs.
TEST_F(StageRunEnds, FailedOfflineRunUploadsItsLogs) {
    facade.values["Settings.OperationMode"] = "Offline";
    // The folder for the boot media exists but holds no baseline, so the run fails after admission
    // and reaches the upload of the logs.
    root.mkdirs("/mnt/boot");
    struct Case {
        int answer;
        const char *message;
    } cases[] = {{0, "Successful collection of gatherlogs during offline mode"},
                 {1, "Collection of gatherlogs during offline mode failed"}};
    for (const Case &c : cases) {
        facade.offlineLogs.clear();
        // Only the upload's answer differs between the two cases. The stage must end with the same
        // result either way, and just the logged message changes.
        facade.offlineLogsAnswer = c.answer;
        facade.values["Settings.RequestStatus"] = "Pending";
        const size_t from = logText().size();
        EXPECT_EQ(runAs(false, true), MessageId::BaselineUriIsNotAnTrova) << logText();
        EXPECT_EQ(facade.offlineLogs, QStringList{"Stage:" + s()});
        EXPECT_TRUE(logHasSince(from, c.message)) << c.answer;
        EXPECT_EQ(mounter.mounts, 0);
        EXPECT_EQ(mounter.dismounts, 0);
    }
}

} // namespace

namespace {

TEST_F(StageFixture, FactoryBuildsTheStageAndRecoveryExecutors) {
    // Built on the plain fixture, without a baseline or scenario, because the executors are only
    // created here and not executed.
    CCommandExecutorFactory factory(&facade, &facade.rest, &facade.sync, false, false, true, false);
    for (int index : {CommandIndex::Stage, CommandIndex::Recovery}) {
        CCommandExecutorSharedPtr executor;
        EXPECT_TRUE(factory.createExecutors(index, HIntentList(), executor, false)) << index;
        ASSERT_TRUE(executor) << index;
        // The question is put to both executors, but only Recovery has to answer yes; for Stage
        // either answer passes.
        EXPECT_TRUE(executor->isCommandAllowed() || index == CommandIndex::Stage);
    }
    CCommandExecutorSharedPtr stage;
    factory.createExecutors(CommandIndex::Stage, HIntentList(), stage, false);
    // The factory hands back a base pointer, so the cast is what proves that the concrete stage
    // executor was built.
    EXPECT_NE(dynamic_cast<CStageCommandExecutor *>(stage.data()), nullptr);
}

} // namespace
