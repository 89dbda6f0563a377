// The one removal of a folder tree: through descriptors, no link followed at
// any depth, never onto another device, a folder swapped for a link while it
// goes changing nothing outside.
#include "FileOpen.h"
#include "FolderSwap.h"
#include "FolderTree.h"
#include "ScopedEnv.h"
#include "TempRoot.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kavri::platform;

namespace {

std::string realRoot(const testsupport::TempRoot &root) {
    char real[PATH_MAX];
    return ::realpath(root.path().c_str(), real) ? std::string(real) : root.path();
}

bool present(const std::string &p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

void sh(const std::string &script) { ASSERT_EQ(std::system(script.c_str()), 0) << script; }

// What a folder outside the tree holds, as a row compares it.
std::string listing(const std::string &folder) {
    std::string out;
    for (const std::string &name : testsupport::entriesOf(folder)) {
        struct stat st {};
        ::lstat((folder + "/" + name).c_str(), &st);
        out += name + ":" + std::to_string(st.st_mode) + ":" + std::to_string(st.st_size) + " ";
    }
    return out;
}

} // namespace

// Each row puts one kind of entry into the tree, at the top and one folder
// down; the tree goes whole, and the victim folder and file outside it, which
// links lead to, stay as they were.
TEST(FolderTree, RemovesEveryEntryWithoutFollowingAny) {
    testsupport::TempRoot root;
    const std::string b = realRoot(root) + "/data", tree = b + "/tree", victim = b + "/victim";
    struct Row {
        const char *what;
        std::string make; // shell words run with T the folder to put the entry in
    } rows[] = {
        {"a link to a victim file", "ln -s \"$V/file\" \"$T/e\""},
        {"a link to a victim folder", "ln -s \"$V\" \"$T/e\""},
        {"a relative link to a victim folder", "ln -s ../../victim \"$T/e\""},
        {"a hard link to a victim file", "ln \"$V/file\" \"$T/e\""},
        {"a FIFO", "mkfifo \"$T/e\""},
        {"a dangling link", "ln -s \"$V/nothing\" \"$T/e\""},
        {"a folder of folders", "mkdir -p \"$T/e/f/g\" && touch \"$T/e/f/g/h\""},
        {"hidden entries", "mkdir \"$T/.e\" && touch \"$T/.e/.f\""},
    };
    for (const Row &row : rows) {
        sh("rm -rf '" + b + "' && mkdir -p '" + tree + "/sub' '" + victim + "/inner' && echo keep > '" + victim +
           "/file' && touch '" + victim + "/inner/x' && chmod 0640 '" + victim + "/file' && V='" + victim + "' && T='" +
           tree + "' && " + row.make + " && T='" + tree + "/sub' && " + row.make);
        const std::string before = listing(victim) + listing(victim + "/inner");
        EXPECT_TRUE(removeTree(tree)) << row.what;
        EXPECT_FALSE(present(tree)) << row.what;
        EXPECT_EQ(listing(victim) + listing(victim + "/inner"), before) << row.what;
    }
}

// Hidden names are left when asked, so the folders holding them stay; a link
// given as the folder itself stays when only a folder is to go.
TEST(FolderTree, HiddenEntriesAndALinkAtTheTopAreLeftWhenAsked) {
    testsupport::TempRoot root;
    const std::string b = realRoot(root) + "/data";
    sh("mkdir -p '" + b + "/tree/sub' '" + b + "/other' && touch '" + b + "/tree/.h' '" + b + "/tree/v' '" + b +
       "/tree/sub/.h' '" + b + "/tree/sub/v' && ln -s '" + b + "/other' '" + b + "/link'");
    TreeRemoval how;
    how.keepHidden = true;
    how.folderOnly = true;
    EXPECT_FALSE(removeTree(b + "/tree", how));
    EXPECT_TRUE(present(b + "/tree/.h"));
    EXPECT_TRUE(present(b + "/tree/sub/.h"));
    EXPECT_FALSE(present(b + "/tree/v"));
    EXPECT_FALSE(present(b + "/tree/sub/v"));
    EXPECT_FALSE(removeTree(b + "/link", how));
    EXPECT_TRUE(present(b + "/link"));
    EXPECT_TRUE(present(b + "/other"));
    // A folder this process holds is named by its descriptor.
    const int fd = ::open((b + "/tree").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(removeTree("/proc/self/fd/" + std::to_string(fd) + "/sub"));
    EXPECT_FALSE(present(b + "/tree/sub"));
    ::close(fd);
}

// A folder swapped for a link to a victim folder of files of the same names
// at the moment the removal opened it (an exchange in one step): what was
// opened is emptied, the link goes as itself, the victim's files stay.
TEST(FolderTree, AFolderExchangedForALinkMidRemovalChangesNothingOutside) {
    testsupport::TempRoot root;
    const std::string b = realRoot(root) + "/data", gate = b + "/gate";
    sh("mkdir -p '" + b + "/tree/sub' '" + b + "/victim' '" + gate + "' && touch '" + gate +
       "/armed' && for i in 1 2 "
       "3 4 5; do touch '" +
       b + "/tree/sub/f'$i '" + b + "/victim/f'$i; done && ln -s '" + b + "/victim' '" + b + "/tree/l'");
    const std::string before = listing(b + "/victim");
    bool removed = false;
    {
        testsupport::ScopedEnv env("KAVRI_TEST_TREE_REMOVAL_GATE", gate);
        std::thread removal([&] { removed = removeTree(b + "/tree"); });
        while (!present(gate + "/reached"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        testsupport::NameExchanger swap(b + "/tree/sub", b + "/tree/l");
        EXPECT_TRUE(swap.exchangeOnce());
        ::unlink((gate + "/reached").c_str());
        removal.join();
    }
    EXPECT_TRUE(removed);
    EXPECT_FALSE(present(b + "/tree"));
    EXPECT_EQ(listing(b + "/victim"), before);
}

// The same exchange again and again while a tree of many files goes.
TEST(FolderTree, AFolderExchangedAgainAndAgainChangesNothingOutside) {
    testsupport::TempRoot root;
    const std::string b = realRoot(root) + "/data";
    sh("mkdir -p '" + b + "/tree/sub' '" + b + "/victim' '" + b + "/swap' && cd '" + b +
       "/victim' && seq 1 2000 | "
       "xargs touch && cd '" +
       b + "/tree/sub' && seq 1 2000 | xargs touch && ln -s '" + b + "/victim' '" + b + "/swap/l'");
    const std::string before = listing(b + "/victim");
    // The link stands outside the tree, where its owner keeps it.
    testsupport::NameExchanger swap(b + "/tree/sub", b + "/swap/l");
    swap.start();
    removeTree(b + "/tree");
    swap.stop();
    EXPECT_EQ(listing(b + "/victim"), before);
}

// A folder swapped for a link to a victim folder between the look at it and
// its opening: the link is never followed, it goes as itself, the victim's
// files stay.
TEST(FolderTree, AFolderSwappedForALinkBeforeItIsOpenedChangesNothingOutside) {
    testsupport::TempRoot root;
    const std::string b = realRoot(root) + "/data", gate = b + "/gate";
    sh("mkdir -p '" + b + "/tree/sub' '" + b + "/victim' '" + gate + "' && touch '" + gate +
       "/armed' && for i in 1 2 3; do touch '" + b + "/tree/sub/f'$i '" + b + "/victim/f'$i; done && ln -s '" + b +
       "/victim' '" + b + "/tree/l'");
    const std::string before = listing(b + "/victim");
    const int tree = ::open((b + "/tree").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(tree, 0);
    bool removed = false;
    {
        testsupport::ScopedEnv env("KAVRI_TEST_TREE_OPEN_GATE", gate);
        std::thread removal([&] { removed = removeEntryAt(tree, "sub"); });
        while (!present(gate + "/reached"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        testsupport::NameExchanger swap(b + "/tree/sub", b + "/tree/l");
        EXPECT_TRUE(swap.exchangeOnce());
        ::unlink((gate + "/reached").c_str());
        removal.join();
    }
    ::close(tree);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(present(b + "/tree/sub"));
    EXPECT_EQ(listing(b + "/victim"), before);
}

// An entry made in the folder being emptied while one of its folders goes
// is found when the folder is listed again, and goes too.
TEST(FolderTree, AnEntryMadeWhileASubFolderGoesGoesToo) {
    testsupport::TempRoot root;
    const std::string b = realRoot(root) + "/data", gate = b + "/gate";
    sh("mkdir -p '" + b + "/top/sub' '" + gate + "' && touch '" + b + "/top/sub/f' '" + gate + "/armed'");
    const int top = ::open((b + "/top").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(top, 0);
    bool emptied = false;
    {
        testsupport::ScopedEnv env("KAVRI_TEST_TREE_REMOVAL_GATE", gate);
        std::thread removal([&] { emptied = emptyTreeAt(top); });
        while (!present(gate + "/reached"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sh("mkdir '" + b + "/top/late' && touch '" + b + "/top/late.txt'");
        ::unlink((gate + "/reached").c_str());
        removal.join();
    }
    ::close(top);
    EXPECT_TRUE(emptied);
    EXPECT_TRUE(testsupport::entriesOf(b + "/top").empty());
}

// A removal that seizes what another user left makes each folder root's at
// 0700 before it is emptied (the folder asked for first, before any folder
// in it is entered); one that does not seize leaves the folder it empties as
// it was: a marked folder that is cleared keeps its owner and mode.
TEST(FolderTree, OnlyASeizingRemovalTakesWhatItEmpties) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for another user's folder";
    testsupport::TempRoot root;
    const std::string b = realRoot(root) + "/data", gate = b + "/gate";
    sh("mkdir -p '" + b + "/theirs/sub' '" + gate + "' && touch '" + b + "/theirs/sub/f' '" + b + "/theirs/.marker' '" +
       gate + "/armed' && chown -R 65534:65534 '" + b + "/theirs' && chmod 0755 '" + b + "/theirs' '" + b +
       "/theirs/sub'");
    const int theirs = ::open((b + "/theirs").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(theirs, 0);
    EXPECT_EQ(clearMarkedFolderAt(theirs, ".marker"), MarkedFolder::Done);
    struct stat st {};
    ASSERT_EQ(::fstat(theirs, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(testsupport::entriesOf(b + "/theirs"), std::vector<std::string>{".marker"});

    sh("mkdir -p '" + b + "/theirs/sub' && touch '" + b + "/theirs/sub/f' && chown -R 65534:65534 '" + b +
       "/theirs' && chmod 0755 '" + b + "/theirs/sub'");
    struct stat atGate {};
    bool emptied = false;
    {
        testsupport::ScopedEnv env("KAVRI_TEST_TREE_REMOVAL_GATE", gate);
        TreeRemoval how;
        how.seize = true;
        std::thread removal([&] { emptied = emptyTreeAt(theirs, how); });
        while (!present(gate + "/reached"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::fstat(theirs, &atGate);
        ::unlink((gate + "/reached").c_str());
        removal.join();
    }
    ::close(theirs);
    EXPECT_TRUE(emptied);
    EXPECT_EQ(atGate.st_uid, 0u);
    EXPECT_EQ(atGate.st_mode & 07777, 0700u);
}

// A mount inside the tree is not entered, another file system's and a bind
// mount of a folder of the same one alike: the removal fails there, names
// the mount point and says why, and what the mount holds stays. A mount at
// the entry removed itself is not entered either.
TEST(FolderTree, AMountInsideTheTreeIsNotEntered) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a mount of its own";
    testsupport::TempRoot root;
    const std::string b = realRoot(root) + "/data";
    struct Row {
        const char *what;
        std::string mountAt; // below the tree
        std::string removed; // what is removed
        bool bind;
        std::string stoppedAt;
    } rows[] = {
        {"a tmpfs", "/tree/mnt", "/tree", false, "mnt"},
        {"a bind mount of the same file system", "/tree/sub/bm", "/tree", true, "sub/bm"},
        {"a bind mount at the entry removed", "/tree/sub/bm", "/tree/sub/bm", true, ""},
    };
    for (const Row &row : rows) {
        sh("rm -rf '" + b + "' && mkdir -p '" + b + row.mountAt + "' '" + b + "/victim' && touch '" + b + "/tree/a' '" +
           b + "/victim/kept'");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // In a mount namespace of its own, so nothing outside sees the mount.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                (row.bind ? ::mount((b + "/victim").c_str(), (b + row.mountAt).c_str(), nullptr, MS_BIND, nullptr)
                          : ::mount("tree", (b + row.mountAt).c_str(), "tmpfs", 0, "mode=0755")) != 0)
                ::_exit(2);
            if (!row.bind) {
                const int fd = ::open((b + row.mountAt + "/kept").c_str(), O_CREAT | O_WRONLY, 0644);
                if (fd < 0)
                    ::_exit(2);
                ::close(fd);
            }
            std::string stoppedAt;
            TreeRemoval how;
            how.stoppedAt = &stoppedAt;
            const bool removed = removeTree(b + row.removed, how);
            const int e = errno;
            const bool said =
                removalProblem("F", stoppedAt, e) ==
                (stoppedAt.empty() ? std::string("F") : "F/" + stoppedAt) + " is a mount point, never entered";
            ::_exit(!removed && e == EXDEV && stoppedAt == row.stoppedAt && said && present(b + row.mountAt + "/kept")
                        ? 0
                        : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << row.what << ": 2: no mount namespace here; 1: the removal entered the mount or did not say so";
        EXPECT_TRUE(present(b + "/victim/kept")) << row.what;
    }
}
