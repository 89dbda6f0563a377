// The one removal of a folder tree: through descriptors, no link followed at
// any depth, never onto another device, a folder swapped for a link while it
// goes changing nothing outside.
#include "FolderSwap.h"
#include "FolderTree.h"
#include "ScopedEnv.h"
#include "TempRoot.h"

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

// A folder of another device inside the tree (a mount) is not entered: the
// removal fails there and what the mount holds stays.
TEST(FolderTree, AFolderOnAnotherDeviceIsNotEntered) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a mount of its own";
    testsupport::TempRoot root;
    const std::string b = realRoot(root) + "/data";
    sh("mkdir -p '" + b + "/tree/mnt' && touch '" + b + "/tree/a'");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In a mount namespace of its own, so nothing outside sees the mount.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tree", (b + "/tree/mnt").c_str(), "tmpfs", 0, "mode=0755") != 0)
            ::_exit(2);
        const int fd = ::open((b + "/tree/mnt/kept").c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0)
            ::_exit(2);
        ::close(fd);
        const bool removed = removeTree(b + "/tree");
        ::_exit(!removed && present(b + "/tree/mnt/kept") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no mount namespace here; 1: the removal entered the mount";
}
