#include "CommonTestUtil.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using kctest::CommonFixture;

TEST(Versions, NewerAndSameVersion) {
    struct Case {
        const char *text;
        bool newer;
        bool same;
    } cases[] = {
        {"6.2.1", true, false},    {"6.3.0", true, false},    {"7.0.0", true, false},  {"6.2.0", false, true},
        {"6.2.0-99", false, true}, {"6.2.0-17", false, true}, {"6.1.9", false, false}, {"6.2", false, false},
        {"x.y.z", false, false},   {"10.0.0", true, false},   {"5.9.9", false, false}, {"5.2.0", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CGlobal::isNewerThanToolVersion(c.text), c.newer) << c.text;
        EXPECT_EQ(CGlobal::isToolVersion(c.text), c.same) << c.text;
    }
}

TEST_F(CommonFixture, SelfComponentBuildIsAskedOnceAndCached) {
    const QString component = "/stage/swpackages/kavri-6.2.0-20.linux.x86_64.rpm";
    struct Case {
        const char *installed; // "version release"
        const char *component;
        bool newer;
    } cases[] = {
        {"6.2.0 17.el", "/stage/swpackages/kavri-6.2.0-20.linux.x86_64.rpm", true},
        {"6.2.0 20", "/stage/swpackages/kavri-6.2.0-20.linux.x86_64.rpm", false},
        {"6.2.0 25", "/stage/swpackages/kavri-6.2.0-20.linux.x86_64.rpm", false},
        {"6.2.0 17", "kavri-6.3.0-40.linux.x86_64.rpm", false},
    };
    for (const auto &c : cases) {
        CGlobal::resetCommandFlags();
        root.writeFile("/.hostbin/rpm/packages", std::string("kavri ") + c.installed + "\n");
        const size_t before = root.fakeCalls("rpm").size();
        EXPECT_EQ(CGlobal::checkSelfComponentVersion(c.component), c.newer) << c.installed << " " << c.component;
        EXPECT_EQ(CGlobal::checkSelfComponentVersion(c.component), c.newer);
        const auto calls = root.fakeCalls("rpm");
        ASSERT_EQ(calls.size() - before, 1u) << "the answer is cached";
        EXPECT_EQ(calls.back(), (std::vector<std::string>{"rpm", "-q", "--qf", "%{VERSION}\\n%{RELEASE}\\n", "kavri"}));
    }
    EXPECT_TRUE(logHas("Current Component version is 6.2.0 and current Build is 17"));

    // A package that is not installed is asked again on every call.
    CGlobal::resetCommandFlags();
    root.writeFile("/.hostbin/rpm/packages", "other 1 1\n");
    const size_t before = root.fakeCalls("rpm").size();
    EXPECT_FALSE(CGlobal::checkSelfComponentVersion(component));
    EXPECT_FALSE(CGlobal::checkSelfComponentVersion(component));
    EXPECT_EQ(root.fakeCalls("rpm").size() - before, 2u);
    EXPECT_TRUE(logHas("Could not detect the component build numbers"));
    EXPECT_FALSE(CGlobal::selfVersionChecked);
}

TEST_F(CommonFixture, EngineBuildFromBuildFiles) {
    struct Case {
        std::vector<std::string> files;
        int result;
        QStringList builds;
    } cases[] = {
        {{"qarnvrell700_b10.txt", "vrell800_b2.txt"}, 77, {}},
        {{"vrell799_b1.txt"}, 78, {"799"}},
        {{"QARNVRELL900_b1.txt"}, 78, {}},
        {{}, 78, {}},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string dir = "/stage" + std::to_string(n++);
        root.mkdirs(dir);
        for (const auto &f : c.files)
            root.writeFile(dir + "/" + f, "");
        QStringList builds{"stale"};
        EXPECT_EQ(CGlobal::readVrellVersion(at(dir), builds), c.result);
        if (c.files.size() == 2) {
            builds.sort();
            EXPECT_EQ(builds, QStringList({"700", "800"}));
        } else {
            EXPECT_EQ(builds, c.builds);
        }
    }
    EXPECT_TRUE(logHas("Number of build files available are: 0 "));
}

TEST(VersionFolder, CreatedBesideTheProgramFolder) {
    const QString folder = QFileInfo("/proc/self/exe").canonicalPath() + "/../6_2_0_";
    const bool existed = QFileInfo::exists(folder);
    EXPECT_EQ(CGlobal::createVersionDirectory(), 0);
    EXPECT_EQ(CGlobal::createVersionDirectory(), 0);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    if (!existed)
        QDir().rmdir(folder);
}

TEST_F(CommonFixture, PidFileHoldsThePidOnly) {
    root.writeFile("/var/run/vmware/daemon-kavri-kavri.pid", "123456789012\n");
    EXPECT_TRUE(CGlobal::writeLinuxServicePidToFile());
    EXPECT_EQ(root.readFile("/var/run/vmware/daemon-kavri-kavri.pid"), std::to_string(getpid()));
    CGlobal::deleteLinuxServicePidFile();
    EXPECT_FALSE(root.exists("/var/run/vmware/daemon-kavri-kavri.pid"));
    CGlobal::deleteLinuxServicePidFile();
    EXPECT_TRUE(logHas("QarnTools: deleteLinuxServicePidFile"));
    EXPECT_TRUE(CGlobal::closeStandardFds());

    for (int kind : {0, 1, 7}) {
        EXPECT_FALSE(CGlobal::isAnotherInstanceRunning(kind));
        EXPECT_EQ(CGlobal::releaseInstanceLock(kind), 0);
    }
    EXPECT_FALSE(CGlobal::isUpgradeInProgress());
    CGlobal::setServiceMode(true);
    EXPECT_TRUE(CGlobal::isServiceMode());
    CGlobal::setServiceMode(false);
    EXPECT_FALSE(CGlobal::isServiceMode());
}

TEST_F(CommonFixture, PidFileFolderMissing) { EXPECT_FALSE(CGlobal::writeLinuxServicePidToFile()); }

// The service's lock file is held only as a plain file of this user at 0600,
// so that no other user opens it and takes its lock: one others may read or
// of another user is replaced by a new one; anything else at its name is not
// used (a FIFO is never opened), and the lock then rests on its name alone.
TEST_F(CommonFixture, ServiceLockFileHeldOnlyAsAPlainFileOfThisUser) {
    const std::string lock = "/var/run/vmware/daemon-kavri-kavri.lock";
    const std::string path = root.at(lock);
    root.mkdirs("/var/run/vmware");
    const struct {
        const char *what;
        std::function<bool()> make;
        const char *why; // in the warning that it is not held; null: held
    } rows[] = {
        {"none there", [] { return true; }, nullptr},
        {"a file others may read", [&] { return root.writeFile(lock, "", 0644), true; }, nullptr},
        {"a file of another user",
         [&] { return root.writeFile(lock, "", 0600), ::chown(path.c_str(), 65534, 65534) == 0; }, nullptr},
        {"a FIFO", [&] { return ::mkfifo(path.c_str(), 0600) == 0; }, "a FIFO stands there"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ::unlink(path.c_str());
        if (!row.make()) {
            std::printf("skipped: %s needs root\n", row.what);
            continue;
        }
        EXPECT_FALSE(CGlobal::isAnotherInstanceRunning(0));
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        if (!row.why) {
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_EQ(st.st_uid, ::geteuid());
            // Another open of the file gets no lock while this process holds it.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
            ::close(fd);
        } else {
            EXPECT_TRUE(logHas("The service's instance lock " + lock + " cannot be held (" + row.why +
                               "); one service at a time rests on its name"))
                << logText();
        }
        EXPECT_EQ(CGlobal::releaseInstanceLock(0), 0);
    }
    ::unlink(path.c_str());
}

TEST_F(CommonFixture, MessageIdsFollowTheGeneration) {
    CGlobal::setMessageNameResolver([](int id) { return id == 34 ? QStringLiteral("Success") : QString(); });
    QString id = "old";
    CGlobal::supportedHardware = true;
    EXPECT_EQ(CGlobal::buildMessageId(34, id), 0);
    EXPECT_EQ(id, "KAVRI.6.2.0.Success");
    CGlobal::supportedHardware = false;
    CGlobal::buildMessageId(34, id);
    EXPECT_EQ(id, "QARNKAVRI.6.2.0.Success");
    CGlobal::supportedHardware = true;
    CGlobal::buildMessageId(3, id);
    EXPECT_EQ(id, "KAVRI.6.2.0.");
    CGlobal::setMessageNameResolver(nullptr);
    CGlobal::buildMessageId(34, id);
    EXPECT_EQ(id, "KAVRI.6.2.0.");
}

TEST_F(CommonFixture, ErrorLogUploadOnlyOffline) {
    std::vector<std::string> calls;
    CGlobal::gatherLogsOnError("/opt/kavri/bin", true, true, false);
    EXPECT_TRUE(logHas("Offline log upload is not available: nothing was uploaded"));
    CGlobal::setOfflineLogUploader(
        [&](const QString &app, bool hw, bool mini, const QString &folder, const QString &state) {
            calls.push_back(app.toStdString() + "|" + std::to_string(hw) + std::to_string(mini) + "|" +
                            folder.toStdString() + "|" + state.toStdString());
        });
    CGlobal::gatherLogsOnError("/opt/kavri/bin", false, true, false);
    EXPECT_TRUE(calls.empty());
    CGlobal::gatherLogsOnError("/opt/kavri/bin", true, false, true);
    CGlobal::setOfflineLogUploader(nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "/opt/kavri/bin|01|" + root.at("/opt/kavri/tmp/stagingdirectory") + "|Error");
}
