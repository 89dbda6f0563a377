// The offline high-security deploy: install-set selection, the package copy
// into a staging folder of the tool's own, and the components in order.
#include "DeployFixture.h"

#include "CHighSecurityOfflineDeployCommandExecutor.h"

#include "ScopedEnv.h"
#include "TempRoot.h"
#include "StopRequest.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

using deploytest::DeployTest;

namespace {

// Runs the offline high-security deploy, which finds installset.json through a mount callback,
// copies the selected packages to /var/tmp/kavri/stagingdirectory and takes them in the order of
// the set. The tests write packages and an install set into the fixture's root, then call run().
// Every run here is expected to answer 1, even when components were taken, so the log and the
// folders left behind tell success from failure. The log grows over the runs of one test, which
// matters wherever a test calls run() more than once.
class OfflineHighSecurity : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        root.mkdirs("/var/tmp");
    }
    int run(bool offline = true) {
        CHighSecurityOfflineDeployCommandExecutor deploy(
            false, false, &df, offline, [this](QString &path, const QStringList &names) {
                // The callback has three outcomes: false for no mount at all, true with an empty
                // path when the mount lacks the file, and true with the mount's path when the file
                // is there. The failure test goes through them in that order.
                if (!usbMounted)
                    return false;
                path = QFileInfo::exists(q("/mnt/usb/") + names.first()) ? q("/mnt/usb") : QString();
                return true;
            });
        testing::internal::CaptureStdout();
        const int rc = deploy.execute();
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
    // `sequence` is the JSON array itself, brackets included. A second call replaces the earlier
    // set.
    void installSet(const std::string &sequence) {
        root.writeFile("/mnt/usb/installset.json", "{\"Sequence\":" + sequence + "}");
    }
    // The file name and parameters are quoted here, while wait, by and command are pasted in as
    // raw JSON. The caller therefore chooses between a number (30) and a string ("\"30\""), and
    // nothing is escaped.
    static std::string entry(const std::string &file, const std::string &params, const std::string &wait = "\"0\"",
                             const std::string &by = "[\"RuntimeAgent\"]",
                             const std::string &command = "\"ApplyUpdate\"") {
        return "{\"Filename\":\"" + file + "\",\"ExecutionParameters\":\"" + params + "\",\"WaitTimeSeconds\":" + wait +
               ",\"UpdatableBy\":" + by + ",\"Command\":" + command + "}";
    }
    bool usbMounted = true;
    std::string out;
};

} // namespace

TEST_F(OfflineHighSecurity, SelectedComponentsAreCopiedAndTakenInOrder) {
    root.writeFile("/mnt/boot/packages/b.zip", "b");
    root.writeFile("/mnt/boot/packages/a.zip", "a");
    root.writeFile("/mnt/boot/packages/other.zip", "o");
    root.writeFile("/mnt/boot/packages/sub/e.zip", "e");
    root.writeFile("/mnt/boot/packages/sub/other.zip", "o");
    // Of the six entries, b, e, a and missing.zip are selected; a shows that the case of the agent
    // and the command does not matter. c is left out for naming a second agent, d for its command.
    installSet("[" + entry("b.zip", "-s  -f", "30") + "," + entry("e.zip", "") + "," +
               entry("a.zip", "", "\"1\"", "[\"runtimeagent\"]", "\"applyupdate\"") + "," +
               entry("c.zip", "-x", "\"0\"", "[\"RuntimeAgent\",\"Other\"]") + "," +
               entry("d.zip", "-x", "\"0\"", "[\"RuntimeAgent\"]", "\"Remove\"") + "," + entry("missing.zip", "") +
               "]");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(out, "");
    const std::string log = logText();
    // The two spaces between the parameters must reach the log unchanged.
    const size_t b = log.find("Deploying component (b.zip) with parameters (-s  -f)");
    const size_t a = log.find("Deploying component (a.zip) with parameters ()");
    ASSERT_NE(b, std::string::npos) << log;
    // Needed before the comparison: npos is the largest size_t, so a missing a.zip line would
    // satisfy b < a.
    ASSERT_NE(a, std::string::npos) << log;
    // The set's order counts, not the alphabetical one.
    EXPECT_LT(b, a);
    EXPECT_EQ(log.find("(c.zip)"), std::string::npos);
    EXPECT_EQ(log.find("(d.zip)"), std::string::npos);
    EXPECT_TRUE(logHas("Component missing.zip do not exist in the staging directory"));
    // A package of a sub-folder is copied into the same sub-folder and is
    // not taken from there.
    EXPECT_TRUE(root.exists("/var/tmp/kavri/stagingdirectory/sub/e.zip"));
    EXPECT_FALSE(root.exists("/var/tmp/kavri/stagingdirectory/sub/other.zip"));
    EXPECT_TRUE(logHas("Component e.zip do not exist in the staging directory"));
    EXPECT_EQ(log.find("(e.zip)"), std::string::npos);
    EXPECT_TRUE(root.exists("/var/tmp/kavri/stagingdirectory/a.zip"));
    EXPECT_FALSE(root.exists("/var/tmp/kavri/stagingdirectory/other.zip"));
    struct stat st {};
    ASSERT_EQ(::stat(root.at("/var/tmp/kavri/stagingdirectory").c_str(), &st), 0);
    // The staging folder is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The wait after a component handles the application's events meanwhile.
TEST_F(OfflineHighSecurity, WaitAfterAComponentHandlesEvents) {
    const testsupport::ScopedEnv timeScale("KAVRI_TEST_TIME_SCALE", "20");
    // QCoreApplication keeps references to argc and argv, so both are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "kavri";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    root.writeFile("/mnt/boot/packages/a.zip", "a");
    installSet("[" + entry("a.zip", "", "\"2\"") + "]");
    bool handled = false;
    // The test never runs an event loop of its own, so this timer can fire only if the wait inside
    // run() handles events.
    QTimer::singleShot(0, &app, [&handled] { handled = true; });
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(logHas("Deploying component (a.zip) with parameters ()"));
}

// A stop during the wait after a component ends the wait, and no further
// component is taken. The stop is never cleared: it is made in a child.
TEST_F(OfflineHighSecurity, StopEndsTheWaitAfterAComponent) {
    // In this style the child starts the test program anew and runs this test from its beginning,
    // so it has its own root and files. That suits a child which starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the variable the wait keeps its full 60 seconds, which is what makes an end within
    // 30 seconds meaningful.
    const testsupport::ScopedEnv unscaled("KAVRI_TEST_TIME_SCALE", std::nullopt);
    root.writeFile("/mnt/boot/packages/a.zip", "a");
    root.writeFile("/mnt/boot/packages/b.zip", "b");
    installSet("[" + entry("a.zip", "", "\"60\"") + "," + entry("b.zip", "") + "]");
    EXPECT_EXIT(
        {
            std::thread stopper([this] {
                // The stop is held back until a.zip has been logged, so that it falls into the
                // wait after that component and not before the deploy has begun.
                testsupport::waitFor([this] { return logHas("Deploying component (a.zip) with parameters ()"); },
                                     30000);
                kavri::platform::requestStop();
            });
            const auto start = std::chrono::steady_clock::now();
            const int rc = run();
            stopper.join();
            // Well before the 60 s of the wait.
            const bool soon = std::chrono::steady_clock::now() - start < std::chrono::seconds(30);
            const bool onlyFirst = !logHas("Deploying component (b.zip)");
            std::fprintf(stderr, "rc=%d soon=%d onlyFirst=%d\n", rc, soon, onlyFirst);
            std::_Exit(rc == 1 && soon && onlyFirst ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(OfflineHighSecurity, InstallSetReadingRules) {
    root.writeFile("/mnt/usb/set.json",
                   "{\"Sequence\":[" + entry("a.zip", "x", "30") + "," + entry("b.zip", "y", "\"abc\"") +
                       ",{\"Filename\":\"c.zip\",\"UpdatableBy\":[\"RuntimeAgent\"],\"Command\":\"ApplyUpdate\"}]}");
    const QList<InstallSetEntry> entries =
        CHighSecurityOfflineDeployCommandExecutor::readInstallSet(q("/mnt/usb/set.json"));
    // Two of three entries are kept. "abc" as wait time counts as 0 and keeps its entry, while
    // c.zip, which has neither parameters nor wait time, is dropped. The ASSERT also guards the
    // indexing below.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].waitTime, 30);
    EXPECT_EQ(entries[1].waitTime, 0);
}

// The obstacles are removed one at a time, in the order the command meets them, so each run gets
// one step further and logs a message of its own. The order of the blocks must be kept.
TEST_F(OfflineHighSecurity, Failures) {
    EXPECT_EQ(run(false), 1);
    EXPECT_TRUE(logHas("This command is not supported; it is supported only in offline mode"));
    usbMounted = false;
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(logHas("Unable to detect floppy mount location"));
    usbMounted = true;
    // The mount is there now, but no install set has been written yet.
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(logHas("Could not find the installset.json file in all available mount paths"));
    // The set is readable, but its only entry names another agent, so the selection ends up empty.
    installSet("[" + entry("a.zip", "", "0", "[\"Other\"]") + "]");
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(logHas("No component found in installset.json or error while parsing file; file content: "));
    // Neither package folder: the copy fails.
    installSet("[" + entry("a.zip", "") + "]");
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(logHas("Unable to copy folder"));
    // Packages from the older folder.
    root.writeFile("/mnt/boot/qarn/swpackages/a.zip", "a");
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(logHas("Deploying component (a.zip) with parameters ()"));
}

TEST_F(OfflineHighSecurity, ForeignOrLinkedStagingFolderIsRefused) {
    root.writeFile("/mnt/boot/packages/a.zip", "a");
    installSet("[" + entry("a.zip", "") + "]");
    root.mkdirs("/elsewhere");
    // The link's target exists, so a deploy that followed it could create its folder there; the
    // check on /elsewhere shows that it did not.
    ASSERT_EQ(::symlink(root.at("/elsewhere").c_str(), root.at("/var/tmp/kavri").c_str()), 0);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(logHas("The tool's folder /var/tmp/kavri is refused as a symbolic link"));
    EXPECT_TRUE(logHas("Unable to copy folder"));
    EXPECT_FALSE(root.exists("/elsewhere/stagingdirectory"));
    EXPECT_FALSE(logHas("Deploying component"));
}

// The offline deploy's folders keep the tool folders' one rule: one of root's
// found open to others is tightened, with its line, and what another user
// left in it goes; another user's folder at the first name, where anyone may
// make entries, is set aside; a way others can change, or another user's
// folder where only root makes entries, is refused with the rule's text.
TEST_F(OfflineHighSecurity, TheOfflineFoldersKeepTheToolFoldersRule) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for another user's folders";
    root.writeFile("/mnt/boot/packages/a.zip", "a");
    installSet("[" + entry("a.zip", "") + "]");
    const std::string rule = "changeable by others than root at {}; only root may be able to change {}: make it owned "
                             "by root and not writable by group or others";
    // Puts the folder into both places of the rule's text. `at` must not contain "{}" itself, or
    // the loop would not end.
    const auto ruleAt = [&](const std::string &at) {
        std::string text = rule;
        for (size_t i; (i = text.find("{}")) != std::string::npos;)
            text.replace(i, 2, at);
        return text;
    };
    // `make` uses relative paths, as it runs inside the root, while `line` shows the path without
    // the root, as the log does.
    struct Row {
        const char *what;
        std::string make; // shell words run in the root
        std::string line; // logged
        bool deployed;
    } rows[] = {
        {"root's, open to others, with another user's file",
         "mkdir -p var/tmp/kavri && touch var/tmp/kavri/theirs && chown 65534 var/tmp/kavri/theirs && chmod 0777 "
         "var/tmp/kavri",
         "The tool's folder /var/tmp/kavri held what other users left there, removed without following it: theirs "
         "(regular file of user 65534)",
         true},
        {"another user's where anyone may make entries",
         "chmod 1777 var/tmp && mkdir -p var/tmp/kavri && chown 65534 var/tmp/kavri",
         "The tool's folder /var/tmp/kavri was a folder of user 65534; it is set aside, not followed, as "
         "/var/tmp/kavri.set-aside.65534.",
         true},
        {"below a folder others may change", "chmod 0777 var/tmp",
         "The tool's folder /var/tmp/kavri is refused as " + ruleAt("/var/tmp"), false},
        {"another user's staging folder where only root makes entries",
         "mkdir -p var/tmp/kavri/stagingdirectory && chown 65534 var/tmp/kavri/stagingdirectory",
         "The tool's folder /var/tmp/kavri/stagingdirectory is refused as " + ruleAt("/var/tmp/kavri/stagingdirectory"),
         false},
    };
    for (const Row &row : rows) {
        // The row before may have changed the owner or mode of /var/tmp itself, so the folder is
        // made anew and not merely emptied.
        testsupport::removeTree(root.at("/var/tmp"));
        root.mkdirs("/var/tmp");
        ASSERT_EQ(std::system(("cd '" + root.path() + "' && " + row.make).c_str()), 0) << row.what;
        // Only text logged after this point is searched; otherwise the "Deploying component" line
        // of an earlier row would count for a refused one.
        const size_t logged = logText().size();
        EXPECT_EQ(run(), 1) << row.what;
        const std::string since = logText().substr(logged);
        EXPECT_NE(since.find(kavritest::wrapped(row.line)), std::string::npos) << row.what << "\n" << since;
        // Comparing the two truth values checks both ways: a deployed row must have the line and a
        // refused row must not.
        EXPECT_EQ(since.find("Deploying component (a.zip)") != std::string::npos, row.deployed) << row.what;
        if (!row.deployed)
            continue;
        EXPECT_TRUE(root.exists("/var/tmp/kavri/stagingdirectory/a.zip")) << row.what;
        EXPECT_FALSE(root.exists("/var/tmp/kavri/theirs")) << row.what;
        struct stat st {};
        ASSERT_EQ(::stat(root.at("/var/tmp/kavri").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << row.what;
        // 022 picks the write bits of group and others: 0777 would leave 022, 0755 leaves 0.
        EXPECT_EQ(st.st_mode & 022, 0u) << row.what;
    }
}
