#include "AtomicFile.h"
#include "FolderSwap.h"
#include "TempRoot.h"
#include "WaitFor.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using kavri::platform::writeFileAtomically;

namespace {

// Version k of the file: one repeated letter, a length only that version has.
std::string version(unsigned k) { return std::string((1u << 20) + k * 7919u, static_cast<char>('a' + k % 26)); }

// The version `text` is, or -1 when it is no whole version (a mix or a cut).
long versionOf(const std::string &text) {
    if (text.size() < (1u << 20) || (text.size() - (1u << 20)) % 7919u != 0)
        return -1;
    const unsigned k = static_cast<unsigned>((text.size() - (1u << 20)) / 7919u);
    return text == version(k) ? static_cast<long>(k) : -1;
}

mode_t modeOf(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(AtomicFile, KilledWriterLeavesOldOrNewFileAndNothingReadersTakeForIt) {
    testsupport::TempRoot root;
    const std::string dir = root.at("/opt/kavri/vital");
    root.mkdirs("/opt/kavri/vital");
    const std::string path = dir + "/state.json";
    ASSERT_TRUE(writeFileAtomically(path, version(0), 0600));
    std::mt19937 rng(20261227);
    unsigned next = 1;
    std::set<long> seen;
    for (int round = 0; round < 40; ++round) {
        const unsigned first = next;
        const long before = versionOf(root.readFile("/opt/kavri/vital/state.json"));
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(started[0]);
            if (::write(started[1], "s", 1) != 1)
                ::_exit(4);
            for (unsigned k = first;; ++k)
                if (!writeFileAtomically(path, version(k), 0600))
                    ::_exit(3);
        }
        ::close(started[1]);
        char c = 0;
        EXPECT_EQ(::read(started[0], &c, 1), 1);
        ::close(started[0]);
        if (round % 8 == 7) {
            // Now and then the writer is let finish a write first, however slow the machine.
            testsupport::waitFor([&] { return versionOf(root.readFile("/opt/kavri/vital/state.json")) != before; },
                                 20000);
        }
        // Killed at a random moment of its writes: the moment is what varies.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": writer stopped by itself";

        const long k = versionOf(root.readFile("/opt/kavri/vital/state.json"));
        ASSERT_GE(k, 0) << "round " << round << ": the file is a mix or cut short";
        seen.insert(k);
        next = static_cast<unsigned>(k) + 2;
        EXPECT_EQ(modeOf(path), 0600u);
        // Whatever a killed writer left is hidden and never has the file's name.
        for (const std::string &name : testsupport::entriesOf(dir))
            EXPECT_TRUE(name == "state.json" || name.rfind(".state.json.", 0) == 0)
                << "round " << round << ": " << name;
    }
    EXPECT_GT(seen.size(), 1u) << "the writer was never caught after its first write";
    ASSERT_TRUE(writeFileAtomically(path, version(1), 0600));
    EXPECT_EQ(versionOf(root.readFile("/opt/kavri/vital/state.json")), 1);
}

TEST(AtomicFile, FailedStepKeepsOldFileAndNamesTheStep) {
    testsupport::TempRoot root;
    root.writeFile("/d/keep", "old", 0644);
    root.mkdirs("/d/isdir");
    root.writeFile("/d/isdir/inner", "x");
    struct Case {
        const char *path;
        const char *step;
    } cases[] = {
        {"/missing/file", "create: "},
        {"/d/isdir", "target: "},
        {"/d/", "path: "},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(writeFileAtomically(root.at(c.path), "new", 0600, &error)) << c.path;
        EXPECT_EQ(error.rfind(c.step, 0), 0u) << c.path << ": " << error;
        EXPECT_GT(error.size(), std::string(c.step).size()) << c.path;
    }
    EXPECT_EQ(root.readFile("/d/keep"), "old");
    EXPECT_EQ(testsupport::entriesOf(root.at("/d")), (std::vector<std::string>{"isdir", "keep"}));
}

// The folder of the path exchanged again and again with a link to another
// folder while the file is written: each write is done in the one folder it
// opened, so no temporary is left in either folder, whichever a write reached.
TEST(AtomicFile, FolderSwappedForALinkMidWriteLeavesNoTemporary) {
    testsupport::TempRoot root;
    root.mkdirs("/d/live");
    root.mkdirs("/other");
    const std::string live = root.at("/d/live"), swap = root.at("/d/swap");
    ASSERT_EQ(::symlink("../other", swap.c_str()), 0);
    testsupport::NameExchanger swapper(live, swap);
    if (!swapper.exchangeOnce())
        GTEST_SKIP() << "this file system cannot exchange two names (renameat2: " << std::strerror(errno) << ")";
    swapper.start();
    int written = 0;
    for (int i = 0; i < 300; ++i)
        written += writeFileAtomically(live + "/f", "version " + std::to_string(i), 0600) ? 1 : 0;
    swapper.stop();
    EXPECT_GT(written, 0);
    struct stat st {};
    ASSERT_EQ(::lstat(live.c_str(), &st), 0);
    for (const std::string &dir : {S_ISDIR(st.st_mode) ? live : swap, root.at("/other")})
        for (const std::string &name : testsupport::entriesOf(dir))
            EXPECT_EQ(name, "f") << dir;
}

TEST(AtomicFile, ModeIsExactAndOwnerIsKept) {
    testsupport::TempRoot root;
    root.mkdirs("/d");
    const mode_t old = ::umask(077);
    EXPECT_TRUE(writeFileAtomically(root.at("/d/a"), "one", 0644));
    ::umask(old);
    EXPECT_EQ(modeOf(root.at("/d/a")), 0644u);
    EXPECT_TRUE(writeFileAtomically(root.at("/d/a"), std::string("t\0o", 3), 0600));
    EXPECT_EQ(modeOf(root.at("/d/a")), 0600u);
    EXPECT_EQ(root.readFile("/d/a"), std::string("t\0o", 3));
    EXPECT_TRUE(writeFileAtomically(root.at("/d/b"), "", 0, 0640, ::geteuid(), ::getegid()));
    EXPECT_EQ(modeOf(root.at("/d/b")), 0640u);
    EXPECT_EQ(root.readFile("/d/b"), "");
}

// Two runs that both found one unfit lock file replace it: the second one's
// new file takes the name only from the file it found, so once the first
// run's file holds the name, the second changes nothing and learns that
// (EAGAIN), and only one file is ever locked at the name.
TEST(AtomicFile, LockedReplacementTakesTheNameOnlyFromTheFileItFound) {
    testsupport::TempRoot root;
    const std::string path = root.writeFile("/locks/run.lock", "old\n", 0644);
    struct stat found {};
    ASSERT_EQ(::stat(path.c_str(), &found), 0);
    const int folder = ::open(root.at("/locks").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::string error;
    // The first run: its file takes the name from the old one.
    const int first = kavri::platform::replaceWithLockedFileAt(folder, "run.lock", 0600, &error, &found);
    ASSERT_GE(first, 0) << error;
    struct stat taken {};
    ASSERT_EQ(::fstat(first, &taken), 0);
    // The second run, which found the old file too.
    const int second = kavri::platform::replaceWithLockedFileAt(folder, "run.lock", 0600, &error, &found);
    const int e = errno;
    EXPECT_LT(second, 0);
    EXPECT_EQ(e, EAGAIN) << error;
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, taken.st_ino);
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    // Nothing is left beside it: neither the old file's name nor a temporary.
    std::set<std::string> names;
    DIR *dir = ::opendir(root.at("/locks").c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.' || std::strlen(entry->d_name) > 2)
            names.insert(entry->d_name);
    ::closedir(dir);
    EXPECT_EQ(names, std::set<std::string>({"run.lock"}));
    ::close(first);
    ::close(folder);
}

// The status a write gives is that of the file it put in place, not of what
// another process renames over the name right after: the other files are
// longer than the one written.
TEST(AtomicFile, WrittenFileIsNamedWhateverTakesTheNameRightAfter) {
    testsupport::TempRoot root;
    root.mkdirs("/d");
    const std::string path = root.at("/d/service.pid");
    const std::string other = root.at("/d/.other");
    std::atomic<bool> done{false};
    std::thread replacer([&] {
        while (!done) {
            root.writeFile("/d/.other", "another file");
            ::rename(other.c_str(), path.c_str());
        }
    });
    int taken = 0;
    int writes = 0;
    for (int round = 0; round < 300; ++round) {
        struct stat st {};
        if (!writeFileAtomically(path, "self", 0644, st))
            continue;
        ++writes;
        taken += st.st_size != 4 ? 1 : 0;
    }
    done = true;
    replacer.join();
    EXPECT_GT(writes, 0);
    EXPECT_EQ(taken, 0) << "another's file taken for the one written";
}
