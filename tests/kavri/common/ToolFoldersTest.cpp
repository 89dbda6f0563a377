// The folders' rule over the tool's fixed folders: each put in every state a
// local user or an older release can leave it in.
#include "CommonTestUtil.h"
#include "ToolFolders.h"

#include "FolderSwap.h"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kctest::CommonFixture;

namespace {

struct FolderState {
    bool exists = false;
    mode_t mode = 0;
    uid_t owner = 0;
    ino_t inode = 0;
};

FolderState stateOf(const std::string &path) {
    struct stat st {};
    FolderState s;
    if (::lstat(path.c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.mode = st.st_mode;
    s.owner = st.st_uid;
    s.inode = st.st_ino;
    return s;
}

// A text without its blanks, as a wrapped log line is looked in.
std::string squeezed(const std::string &text) {
    std::string out;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

bool same(const FolderState &a, const FolderState &b) {
    return a.exists == b.exists && a.mode == b.mode && a.owner == b.owner && a.inode == b.inode;
}

} // namespace

// Each row: what stands at (or on the way to) one of the tool's folders,
// then the rule's answer: held (made or tightened where the folder is the
// tool's own and root's) or refused with the rule's text, every folder that
// is not the tool's left as it was.
TEST_F(CommonFixture, ToolFoldersAreHeldToTheRuleOrRefusedWithIt) {
    const bool asRoot = ::geteuid() == 0;
    const std::string open = "changeable by others than root at %s; only root may be able to change %s: make it "
                             "owned by root and not writable by group or others";
    const auto openAt = [&](const std::string &where) {
        std::string text = open;
        for (int i = 0; i < 2; ++i)
            text.replace(text.find("%s"), 2, where);
        return text;
    };
    const auto sh = [&](const std::string &script) {
        ASSERT_EQ(std::system(("cd '" + root.path() + "' && " + script).c_str()), 0) << script;
    };
    struct Row {
        const char *what;
        const char *folder;
        bool make;
        std::function<void()> setUp;
        std::string refusal;   // empty: held
        mode_t mode;           // the folder's mode once held
        const char *untouched; // a folder the row must leave as it was
        const char *tightened; // the INFO line's "F (mode M)": set when held after tightening
        bool needsRoot;
    } rows[] = {
        {"missing, made", "/opt/kavri/vital", true, [] {}, "", 0700, nullptr, nullptr, false},
        {"missing, not made", "/opt/kavri/vital", false, [] {}, "missing", 0, nullptr, nullptr, false},
        {"the tool's, others may write", "/opt/kavri/vital", false,
         [&] { sh("mkdir -p opt/kavri/vital && chmod 0777 opt/kavri/vital"); }, "", 0755, nullptr,
         "/opt/kavri/vital was changeable by others than root (mode 0777); its mode is set to 0755", false},
        {"the tool's, sticky and writable by all", "/var/run/vmware", false,
         [&] { sh("mkdir -p var/run/vmware && chmod 01777 var/run/vmware"); }, "", 0755, nullptr,
         "/var/run/vmware was changeable by others than root (mode 1777); its mode is set to 0755", false},
        {"a folder of another user", "/opt/kavri/vital", false,
         [&] { sh("mkdir -p opt/kavri/vital && chown 65534:65534 opt/kavri/vital"); }, openAt("/opt/kavri/vital"), 0,
         "/opt/kavri/vital", nullptr, true},
        {"a regular file", "/var/run/vmware", true, [&] { sh("mkdir -p var/run && echo x > var/run/vmware"); },
         "not a folder", 0, "/var/run/vmware", nullptr, false},
        {"a FIFO", "/var/run/vmware", true, [&] { sh("mkdir -p var/run && mkfifo var/run/vmware"); }, "not a folder", 0,
         "/var/run/vmware", nullptr, false},
        {"a regular file on the way", "/var/run/vmware", true, [&] { sh("mkdir -p var && echo x > var/run"); },
         "not a folder at /var/run", 0, "/var/run", nullptr, false},
        {"another user's link", "/opt/kavri/vital", true,
         [&] {
             sh("mkdir -p opt/kavri srv/theirs && chown 65534:65534 srv/theirs && ln -s ../../srv/theirs "
                "opt/kavri/vital && chown -h 65534:65534 opt/kavri/vital");
         },
         "a symbolic link", 0, "/srv/theirs", nullptr, true},
        // The tool's own folders are no links, root's neither.
        {"root's link to a folder only root may change", "/opt/kavri/vital", false,
         [&] { sh("mkdir -p opt/kavri srv/vital && chmod 0755 srv/vital && ln -s /srv/vital opt/kavri/vital"); },
         "a symbolic link", 0, "/srv/vital", nullptr, false},
        {"the tool's folder on the way, sticky and writable by all", "/opt/kavri/vital", true,
         [&] { sh("mkdir -p opt/kavri && chmod 01777 opt/kavri"); }, "", 0700, nullptr,
         "/opt/kavri was changeable by others than root (mode 1777); its mode is set to 0755", false},
        {"/opt on the way writable by its group, no folder of the tool's", "/opt/kavri/vital", true,
         [&] { sh("mkdir -p opt/kavri && chmod 0775 opt"); }, openAt("/opt"), 0, "/opt", nullptr, false},
        {"root's link into a folder others may change", "/opt/kavri/vital", false,
         [&] {
             sh("mkdir -p opt/kavri srv/open/vital && chmod 0777 srv/open && ln -s /srv/open/vital opt/kavri/vital");
         },
         "a symbolic link", 0, "/srv/open", nullptr, false},
        {"a folder on the way others may change", "/var/run/vmware", true,
         [&] { sh("mkdir -p var && chmod 0777 var"); }, openAt("/var"), 0, "/var", nullptr, false},
        {"a folder on the way of another user", "/var/run/vmware", true,
         [&] { sh("mkdir -p var/run && chown 65534:65534 var/run"); }, openAt("/var/run"), 0, "/var/run", nullptr,
         true},
    };
    for (const Row &row : rows) {
        if (row.needsRoot && !asRoot)
            continue;
        for (const char *top : {"/var", "/srv", "/opt/kavri/vital"})
            testsupport::removeTree(root.at(top));
        ::chmod(root.at("/opt").c_str(), 0755);
        ::chmod(root.at("/opt/kavri").c_str(), 0755);
        row.setUp();
        const FolderState before = row.untouched ? stateOf(root.at(row.untouched)) : FolderState();
        int fd = -1;
        const QString refusal = kavri::folders::holdToolFolder(row.folder, row.make, 0700, &fd);
        if (row.refusal.empty()) {
            EXPECT_TRUE(refusal.isEmpty()) << row.what << ": " << refusal.toStdString();
            ASSERT_GE(fd, 0) << row.what;
            struct stat held {
            }, named{};
            ASSERT_EQ(::fstat(fd, &held), 0);
            // An absolute link in the root leads to the root's own target.
            const std::string reached =
                std::string(row.what).find("link") != std::string::npos ? "/srv/vital" : row.folder;
            ASSERT_EQ(::stat(root.at(reached).c_str(), &named), 0) << row.what;
            EXPECT_EQ(held.st_ino, named.st_ino) << row.what;
            EXPECT_EQ(held.st_mode & 07777, row.mode) << row.what;
            ::close(fd);
        } else {
            EXPECT_EQ(refusal.toStdString(),
                      std::string("The tool's folder ") + row.folder + " is refused as " + row.refusal)
                << row.what;
            EXPECT_LT(fd, 0) << row.what;
        }
        if (row.untouched) {
            EXPECT_TRUE(same(stateOf(root.at(row.untouched)), before)) << row.what;
        }
        if (row.tightened) {
            EXPECT_TRUE(logHas(std::string("The tool's folder ") + row.tightened)) << row.what;
        }
    }
}

// Each of the tool's own folders at its fixed place, found writable by its
// group while root's (as an earlier release's umask left it), loses that
// write with the INFO line and is used; none is refused for it.
TEST_F(CommonFixture, EachFixedFolderWritableByItsGroupIsTightened) {
    const char *const folders[] = {"/etc/kavri",
                                   "/opt/kavri",
                                   "/opt/kavri/bin",
                                   "/opt/kavri/config",
                                   "/opt/kavri/data",
                                   "/opt/kavri/resources",
                                   "/opt/kavri/rest",
                                   "/opt/kavri/signature_files",
                                   "/opt/kavri/tmp",
                                   "/opt/kavri/tmp/localhost",
                                   "/opt/kavri/tmp/stagingdirectory",
                                   "/opt/kavri/vital",
                                   "/tmp/stagingdirectory",
                                   "/var/run/vmware",
                                   "/var/tmp/kavri",
                                   "/var/tmp/kavri/stagingdirectory"};
    for (const char *folder : folders) {
        root.mkdirs(folder);
        ASSERT_EQ(::chmod(root.at(folder).c_str(), 0775), 0) << folder;
        int fd = -1;
        const QString refusal = kavri::folders::holdToolFolder(folder, false, 0755, &fd);
        EXPECT_TRUE(refusal.isEmpty()) << folder << ": " << refusal.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(root.at(folder).c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
        EXPECT_TRUE(logHas(std::string("The tool's folder ") + folder +
                           " was changeable by others than root (mode 0775); its mode is set to 0755"))
            << folder;
        if (fd >= 0)
            ::close(fd);
    }
}

// A folder held without following links (the staging folder, whose value
// was resolved before): a link of root's own on its way ends the walk, and
// nothing is made where it leads; the tool's fixed folders follow such a
// link.
TEST_F(CommonFixture, AWayHeldWithoutLinksIsNotMadeUnderARootLink) {
    root.mkdirs("/var/tmp/other");
    ASSERT_EQ(::symlink("other", root.at("/var/tmp/real").c_str()), 0);
    const std::string lying = kavri::folders::lyingAt("/var/tmp/real/stage");
    for (const bool follow : {false, true}) {
        const kavri::folders::Held held = kavri::folders::holdFolder(lying, true, follow, 0700);
        EXPECT_EQ(held.fd >= 0, follow) << follow;
        EXPECT_EQ(root.exists("/var/tmp/other/stage"), follow) << follow;
        if (held.fd >= 0)
            ::close(held.fd);
        if (!follow) {
            EXPECT_EQ(held.way, kavri::platform::Way::Link);
            EXPECT_EQ(held.where, kavri::folders::lyingAt("/var/tmp/real"));
        }
    }
}

// One of the tool's folders found open to others, then tightened: what
// others left in it (files, folders, links) is not the tool's and goes,
// never followed, the line naming each; root's own entries and what links
// led to stay.
TEST_F(CommonFixture, WhatOthersLeftInAFolderOnceOpenGoesWhenItIsTightened) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make entries of another user";
    const auto sh = [&](const std::string &script) {
        ASSERT_EQ(std::system(("cd '" + root.path() + "' && " + script).c_str()), 0) << script;
    };
    const auto logContains = [&](const std::string &t) {
        return squeezed(logText()).find(squeezed(t)) != std::string::npos;
    };
    for (const char *mode : {"0777", "1777"}) {
        testsupport::removeTree(root.at("/opt/kavri/rest"));
        testsupport::removeTree(root.at("/srv"));
        sh(std::string(
               "mkdir -p opt/kavri/rest/theirs/sub srv/victim && echo keep > srv/victim/f && "
               "touch opt/kavri/rest/theirs/sub/f opt/kavri/rest/theirs.log opt/kavri/rest/root.txt && "
               "ln -s /srv/victim opt/kavri/rest/vrell && ln -s ../../../srv/victim/f opt/kavri/rest/key.pem && "
               "mkfifo opt/kavri/rest/fifo && chown -h 65534:65534 opt/kavri/rest/vrell opt/kavri/rest/key.pem "
               "opt/kavri/rest/fifo opt/kavri/rest/theirs.log && chown -R 65534:65534 opt/kavri/rest/theirs && "
               "touch srv/root.log && ln srv/root.log opt/kavri/rest/kavri_9.log && chmod ") +
           mode + " opt/kavri/rest");
        const FolderState victim = stateOf(root.at("/srv/victim/f"));
        EXPECT_TRUE(kavri::folders::holdToolFolder("/opt/kavri/rest").isEmpty()) << mode;
        // A second name of root's file, made while the folder was open, goes
        // too: the file keeps its other name.
        struct stat rootLog {};
        EXPECT_EQ(::lstat(root.at("/srv/root.log").c_str(), &rootLog), 0);
        EXPECT_EQ(rootLog.st_nlink, 1u) << mode;
        EXPECT_TRUE(logContains("kavri_9.log (regular file of user 0 with 2 names)")) << mode;
        for (const char *gone : {"theirs", "theirs.log", "vrell", "key.pem", "fifo", "kavri_9.log"})
            EXPECT_FALSE(root.exists(std::string("/opt/kavri/rest/") + gone)) << mode << " " << gone;
        EXPECT_TRUE(root.exists("/opt/kavri/rest/root.txt")) << mode;
        EXPECT_TRUE(same(stateOf(root.at("/srv/victim/f")), victim)) << mode;
        EXPECT_EQ(root.readFile("/srv/victim/f"), "keep\n") << mode;
        EXPECT_TRUE(logHas(std::string("The tool's folder /opt/kavri/rest was changeable by others than root (mode ") +
                           mode + "); its mode is set to 0755"))
            << mode;
        // Named in listing order; each is there.
        for (const char *named : {"theirs (folder of user 65534)", "theirs.log (regular file of user 65534)",
                                  "vrell (symbolic link of user 65534)", "fifo (FIFO of user 65534)"})
            EXPECT_TRUE(logContains(named)) << mode << " " << named;
    }
}

// Another user's entry at the tool's fixed staging name in /tmp (a folder, a
// link, a FIFO) is set aside, never followed, and a folder of root's takes
// its place, with a WARN naming both; root's own folder there, and another
// user's in a folder only root may change, are left to the rule.
TEST_F(CommonFixture, AnotherUsersEntryAtTheFixedStagingNameInTmpIsSetAside) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make entries of another user";
    const auto sh = [&](const std::string &script) {
        ASSERT_EQ(std::system(("cd '" + root.path() + "' && " + script).c_str()), 0) << script;
    };
    const auto logContains = [&](const std::string &t) {
        return squeezed(logText()).find(squeezed(t)) != std::string::npos;
    };
    struct Row {
        const char *what, *make;
        bool setAside;
    } rows[] = {
        {"a folder of another user",
         "mkdir tmp/stagingdirectory && touch tmp/stagingdirectory/x.rpm && "
         "chown -R 65534:65534 tmp/stagingdirectory",
         true},
        {"another user's link to a folder",
         "ln -s /srv/victim tmp/stagingdirectory && chown -h 65534:65534 "
         "tmp/stagingdirectory",
         true},
        {"another user's FIFO", "mkfifo tmp/stagingdirectory && chown 65534:65534 tmp/stagingdirectory", true},
        {"root's folder", "mkdir tmp/stagingdirectory", false},
    };
    for (const Row &row : rows) {
        testsupport::removeTree(root.at("/tmp"));
        testsupport::removeTree(root.at("/srv"));
        sh(std::string("mkdir -p tmp srv/victim && chmod 1777 tmp && touch srv/victim/f && ") + row.make);
        const FolderState victim = stateOf(root.at("/srv/victim"));
        const FolderState before = stateOf(root.at("/tmp/stagingdirectory"));
        EXPECT_EQ(kavri::folders::setAsideOthersFolder("/tmp/stagingdirectory"), row.setAside) << row.what;
        const FolderState now = stateOf(root.at("/tmp/stagingdirectory"));
        EXPECT_TRUE(same(stateOf(root.at("/srv/victim")), victim)) << row.what;
        EXPECT_TRUE(root.exists("/srv/victim/f")) << row.what;
        if (!row.setAside) {
            EXPECT_TRUE(same(now, before)) << row.what;
            continue;
        }
        EXPECT_TRUE(S_ISDIR(now.mode) && now.owner == 0 && (now.mode & 07777) == 0755) << row.what;
        std::string aside;
        for (const std::string &name : testsupport::entriesOf(root.at("/tmp")))
            if (name.rfind("stagingdirectory.set-aside.65534.", 0) == 0)
                aside = name;
        ASSERT_FALSE(aside.empty()) << row.what;
        EXPECT_EQ(stateOf(root.at("/tmp/" + aside)).inode, before.inode) << row.what;
        EXPECT_TRUE(logContains("The tool's folder /tmp/stagingdirectory was ")) << row.what;
        EXPECT_TRUE(logContains("it is set aside, not followed, as /tmp/" + aside)) << row.what;
    }
    // Where only root may make entries, the rule refuses it instead.
    sh("mkdir -p opt/kavri/tmp/stagingdirectory && chown 65534:65534 opt/kavri/tmp/stagingdirectory");
    EXPECT_FALSE(kavri::folders::setAsideOthersFolder("/opt/kavri/tmp/stagingdirectory"));
    EXPECT_TRUE(root.exists("/opt/kavri/tmp/stagingdirectory"));
}

// Another user who makes the fixed staging name again and again, as fast as
// they can, never takes it back from a set-aside: the tool's folder takes the
// place of theirs in one step, round after round.
TEST_F(CommonFixture, ASetAsideLeavesTheNameNoMomentToBeTakenAgain) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    root.mkdirs("/tmp");
    ASSERT_EQ(::chmod(root.at("/tmp").c_str(), 01777), 0);
    const std::string name = root.at("/tmp/stagingdirectory"), stop = root.at("/stop");
    const pid_t maker = ::fork();
    ASSERT_GE(maker, 0);
    if (maker == 0) {
        // The folder opened first: the way to it is root's.
        const int tmp = ::open(root.at("/tmp").c_str(), O_RDONLY | O_DIRECTORY);
        if (tmp < 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        while (::access(stop.c_str(), F_OK) != 0)
            ::mkdirat(tmp, "stagingdirectory", 0777);
        ::_exit(0);
    }
    for (int round = 0; round < 12; ++round) {
        while (stateOf(name).owner != 65534)
            ::rmdir(name.c_str());
        EXPECT_TRUE(kavri::folders::setAsideOthersFolder("/tmp/stagingdirectory")) << round;
        const FolderState now = stateOf(name);
        EXPECT_TRUE(S_ISDIR(now.mode) && now.owner == 0)
            << "round " << round << ": the name is user " << now.owner << "'s";
    }
    root.writeFile("/stop", "");
    int status = 0;
    ASSERT_EQ(::waitpid(maker, &status, 0), maker);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    size_t aside = 0;
    for (const std::string &entry : testsupport::entriesOf(root.at("/tmp")))
        aside += entry.rfind("stagingdirectory.set-aside.65534.", 0) == 0 &&
                 stateOf(root.at("/tmp/" + entry)).owner == 65534;
    EXPECT_EQ(aside, 12u);
}
