// Engine-file checks of the staging directory: the signed aggregate hash,
// the signed single hash and the per-version checksum lists.
#include "CSecurityUtilityLinux.h"
#include "ScopedEnv.h"
#include "SigningFixture.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace stagingtest;

namespace {

// The order and spelling count: the single hash is a digest over the sha512sum lines of these
// files in this order, so a moved or renamed entry changes it. RefusalShowsTheLineOfTheDigestTool
// also takes entry 3, x64/vrell_service_x64, by its index.
const std::vector<std::string> kNewFiles = {"gatherlogs.sh",
                                            "x64/velora",
                                            "x64/vrell_bin_x64",
                                            "x64/vrell_service_x64",
                                            "x64/vrell_drop_table_x64",
                                            "x64/libvelora64.so",
                                            "x64/vrell_migration_x64"};
// The same seven places in the same order, four of them under their qarnvrell names. Tests that
// use this list stage a qarnvrell build file beside it.
const std::vector<std::string> kOldFiles = {"gatherlogs.sh",
                                            "x64/velora",
                                            "x64/qarnvrell_bin_x64",
                                            "x64/qarnvrell_service_x64",
                                            "x64/qarnvrell_drop_table_x64",
                                            "x64/libvelora64.so",
                                            "x64/qarnvrell_migration_x64"};

// Holds the check once the hash list's signature has been checked (the
// check's test gate in `folder`): `between` runs, then the check goes on.
class SignedListGate {
public:
    // The thread starts in the body, after all members are initialised, so it may use closing_ and
    // opened_ although they are declared after thread_.
    SignedListGate(const std::string &folder, std::function<void()> between)
        : folder_(folder), env_("KAVRI_TEST_SIGNED_LIST_GATE", folder) {
        ::mkdir(folder.c_str(), 0700);
        // If the armed file cannot be made, no thread starts and close() returns false, which a
        // test that asserts on close() reports as a gate never reached.
        const int armed = ::open((folder + "/armed").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (armed < 0)
            return;
        ::close(armed);
        thread_ = std::thread([this, between] {
            const std::string reached = folder_ + "/reached";
            // Polls every 10 ms until the check leaves its "reached" file or close() gives up
            // waiting.
            while (!closing_ && ::access(reached.c_str(), F_OK) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // When closing and reaching coincide, closing wins: `between` does not run and opened_
            // stays false.
            if (closing_)
                return;
            opened_ = true;
            // Runs to its end before the "reached" file is removed, so whatever it changes is in
            // place by the time the check is let go.
            between();
            ::unlink(reached.c_str());
        });
    }
    ~SignedListGate() { close(); }
    // Releases a gate the check never reached; true when the check did.
    bool close() {
        // Set before the join, or a gate that was never reached would keep the thread polling and
        // the join would not return. If `between` is already running, the join waits for it. A
        // second call, as from the destructor, finds nothing to join and gives the same answer.
        closing_ = true;
        if (thread_.joinable())
            thread_.join();
        return opened_;
    }

private:
    std::string folder_;
    testsupport::ScopedEnv env_;
    std::thread thread_;
    // Shared between the test's thread and the gate's own, hence atomic. They are destroyed before
    // thread_, so the destructor has to join first.
    std::atomic<bool> closing_{false}, opened_{false};
};

class EngineFiles : public SigningFixture {
protected:
    // Each file's content holds its own path, so no two files share a digest and a check against
    // the wrong line shows up as a mismatch. Files already in the folder stay, so a test that
    // loops over cases empties the folder first.
    void stageEngine(const std::vector<std::string> &files) {
        root.mkdirs("/staging/x64");
        for (const auto &f : files)
            root.writeFile("/staging/" + f, "engine file " + f + "\n", 0755);
    }
    // Puts a space before each quoted name, so the result can follow "sha512sum" directly in a
    // command.
    std::string joined(const std::vector<std::string> &files) {
        std::string s;
        for (const auto &f : files)
            s += " " + q(f);
        return s;
    }
    // Signs a file of the staging directory with the engine key (or another).
    void sign(const std::string &file, const std::string &sig, const std::string &key = "key.pem") {
        // The signature covers the file's bytes as they are now, so the file must be complete
        // before this call. A failed ASSERT leaves only this helper, not the calling test; the
        // test goes on to its own expectations.
        ASSERT_EQ(sh("openssl dgst -sha256 -sign " + q(fx + "/engine/" + key) + " -out " + q(staging + "/" + sig) +
                     " " + q(staging + "/" + file)),
                  0);
    }
    void aggregate(const std::vector<std::string> &files, const std::string &key = "key.pem") {
        // Run from inside the staging directory so the lines carry relative paths such as
        // x64/velora, the form in which the check names files in its log.
        ASSERT_EQ(sh("cd " + q(staging) + " && sha512sum" + joined(files) + " > vrell_aggr_linux64.hash"), 0);
        sign("vrell_aggr_linux64.hash", "vrell_aggr_linux64.compsig", key);
    }
    int verify() {
        // A new object for every call, so nothing held in an earlier one can affect a second
        // verification of the same tree.
        CSecurityUtilityLinux util;
        return util.verifyVrellFiles(QString::fromStdString(staging));
    }
};

TEST_F(EngineFiles, SignedAggregateHashVerifies) {
    stageEngine(kNewFiles);
    aggregate(kNewFiles);
    EXPECT_EQ(verify(), 0) << logText();
    EXPECT_TRUE(logHas("Verification of x64/vrell_bin_x64 has succeeded"));
}

TEST_F(EngineFiles, UpperCaseDigestsVerify) {
    stageEngine(kNewFiles);
    // Only the digest column is turned to upper case; awk puts back the two spaces before the
    // name. Signing comes afterwards because the signature must cover the rewritten text.
    ASSERT_EQ(sh("cd " + q(staging) + " && sha512sum" + joined(kNewFiles) +
                 " | awk '{print toupper($1) \"  \" $2}' > vrell_aggr_linux64.hash"),
              0);
    sign("vrell_aggr_linux64.hash", "vrell_aggr_linux64.compsig");
    EXPECT_EQ(verify(), 0) << logText();
}

TEST_F(EngineFiles, ChangedEngineFileFails) {
    stageEngine(kNewFiles);
    aggregate(kNewFiles);
    // Changed after the list was signed: list and signature still agree, and only the file's own
    // digest can fail.
    root.writeFile("/staging/x64/vrell_service_x64", "changed\n", 0755);
    EXPECT_EQ(verify(), 1);
    EXPECT_TRUE(logHas("Verification failed for x64/vrell_service_x64"));
}

// An engine of the new layout carries its REST tool below x64: it verifies
// with the aggregate hash (whether that names the tool or not), with the
// single hash and with the tool's per-version list, none of which needs to
// name it; a listed file changed still fails.
TEST_F(EngineFiles, NewEngineLayoutVerifiesWithEitherHashFile) {
    const std::vector<std::string> rest = {"x64/rest/zuvrest", "x64/rest/zuvrest_vosk.so", "x64/rest/redfish.conf"};
    std::vector<std::string> all = kNewFiles;
    all.insert(all.end(), rest.begin(), rest.end());
    enum class List { AggregateOfTheEngine, AggregateOfAll, Single, PerVersion };
    struct Case {
        const char *name;
        List list;
        std::string changed, refusal;
    };
    const std::string mismatch =
        "Hash strings of VRELL files in TROVA did not match with the hash strings carried by KAVRI";
    // Each `changed` file is one that the case's list covers, so the second verification must
    // fail. The refusal differs by list: an aggregate can name the file, while the single hash
    // covers all the files at once and cannot tell which one changed.
    const Case cases[] = {
        {"aggregate of the engine list", List::AggregateOfTheEngine, "x64/velora",
         "Verification failed for x64/velora"},
        {"aggregate of every file", List::AggregateOfAll, "x64/rest/zuvrest",
         "Verification failed for x64/rest/zuvrest"},
        {"single hash", List::Single, "x64/vrell_bin_x64", mismatch},
        {"per-version list", List::PerVersion, "x64/libvelora64.so",
         "The SHA512 verification of version=[940] has failed. VRELL not verified."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The per-version list lives in the tool's resources, outside staging, so it is removed
        // separately. Left behind, it could let a later case pass for the wrong reason.
        sh("rm -rf " + q(staging) + " " + q(resources + "/vrell940.sha512") + " && mkdir " + q(staging));
        stageEngine(all);
        // Gives the version 940, which the per-version case needs to find vrell940.sha512.
        root.writeFile("/staging/vrell940_b12.txt", "build\n");
        switch (c.list) {
        case List::AggregateOfTheEngine:
            aggregate(kNewFiles);
            break;
        case List::AggregateOfAll:
            aggregate(all);
            break;
        case List::Single:
            // The second sha512sum digests the lines printed by the first, so the file holds one
            // digest for the whole engine list. The files in `rest` are not among those lines.
            ASSERT_EQ(
                sh("cd " + q(staging) + " && sha512sum" + joined(kNewFiles) + " | sha512sum > vrell_linux64.hash"), 0);
            sign("vrell_linux64.hash", "vrell_linux64.compsig");
            break;
        case List::PerVersion:
            // This list is not signed; it counts because it stands in the tool's own resources.
            ASSERT_EQ(sh("cd " + q(staging) + " && sha512sum" + joined(kNewFiles) + " > " +
                         q(resources + "/vrell940.sha512")),
                      0);
            break;
        }
        // The log grows across cases and calls, so its length is noted here to cut out what this
        // one verification adds.
        const size_t before = logText().size();
        EXPECT_EQ(verify(), 0) << logText();
        const std::string added = logText().substr(before);
        for (const std::string &f : rest) {
            EXPECT_EQ(added.find("Verification failed for " + f), std::string::npos) << added;
        }
        // The list stays as it was, so the same tree that has just passed must now fail on this
        // file alone.
        root.writeFile("/staging/" + c.changed, "changed\n", 0755);
        EXPECT_EQ(verify(), 1);
        EXPECT_TRUE(logHas(c.refusal)) << logText();
    }
}

// What the walk below x64 finds and the aggregate hash names is checked:
// hidden files and folders, names starting with "..", the first changed file
// in order of path refused; a file it does not name is passed over, and a
// link to a folder is neither listed nor entered.
TEST_F(EngineFiles, WhatTheWalkBelowX64Finds) {
    struct Case {
        const char *name;
        std::vector<std::string> planted;
        bool listed;         // the aggregate names the planted files, which then change
        std::string refused; // empty: the tree verifies
    };
    // The order case turns on '.' (46) sorting before '/' (47): by whole path x64/a.b comes before
    // x64/a/y. A walk that sorted names folder by folder would compare "a" with "a.b", enter
    // folder a first and refuse x64/a/y instead.
    const Case cases[] = {
        {"hidden file", {"x64/.hidden"}, true, "x64/.hidden"},
        {"name starting with two dots", {"x64/..hidden"}, true, "x64/..hidden"},
        {"file in a hidden folder", {"x64/.cache/tool"}, true, "x64/.cache/tool"},
        {"first in order of the whole path", {"x64/b/2", "x64/a/y", "x64/a.b", "x64/c"}, true, "x64/a.b"},
        {"files the list does not name", {"x64/.hidden", "x64/..hidden", "x64/rest/zuvrest"}, false, ""},
        {"link to a folder", {}, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sh("rm -rf " + q(staging) + " && mkdir " + q(staging));
        std::vector<std::string> all = kNewFiles;
        if (c.listed)
            all.insert(all.end(), c.planted.begin(), c.planted.end());
        stageEngine(all);
        // Rewritten before the aggregate is made, so the digests of listed files are those of the
        // "unchecked" text. The later "changed" text then differs from them.
        for (const std::string &f : c.planted)
            root.writeFile("/staging/" + f, "unchecked " + f + "\n", 0755);
        aggregate(all);
        if (c.listed) {
            for (const std::string &f : c.planted)
                root.writeFile("/staging/" + f, "changed " + f + "\n", 0755);
        }
        if (c.planted.empty()) {
            root.writeFile("/staging/outside/tool", "unchecked\n", 0755);
            // The target is read relative to x64, so the link leads to staging/outside, a real
            // folder with a file in it. Entering the link would make x64/linked appear in the log.
            ASSERT_EQ(sh("ln -s ../outside " + q(staging + "/x64/linked")), 0);
        }
        const size_t before = logText().size();
        EXPECT_EQ(verify(), c.refused.empty() ? 0 : 1) << logText();
        const std::string added = logText().substr(before);
        if (!c.refused.empty()) {
            // The newline pins the end of the path, so a longer name that starts with the refused
            // one does not count.
            EXPECT_NE(added.find("Verification failed for " + c.refused + "\n"), std::string::npos) << added;
        }
        for (const std::string &f : c.planted) {
            // The check stops at the first refusal, so the other planted files, though changed
            // too, must not be logged. Where nothing is refused, this covers every planted file.
            if (f != c.refused) {
                EXPECT_EQ(added.find(f + "\n"), std::string::npos) << added;
            }
        }
        EXPECT_EQ(added.find("x64/linked"), std::string::npos) << added;
    }
}

TEST_F(EngineFiles, EveryCopiedExecutableWithItsLineVerifies) {
    std::vector<std::string> all = kNewFiles;
    all.push_back("x64/rest/zuvrest");
    all.push_back("x64/rest/zuvrest_vosk.so");
    stageEngine(all);
    // zuvrest's line comes after a line that merely contains its path.
    std::vector<std::string> order = kNewFiles;
    // The path x64/rest/zuvrest is also the start of x64/rest/zuvrest_vosk.so. A lookup that
    // settled for the first line containing it would take the other file's digest and fail this
    // valid tree.
    order.push_back("x64/rest/zuvrest_vosk.so");
    order.push_back("x64/rest/zuvrest");
    aggregate(order);
    EXPECT_EQ(verify(), 0) << logText();
}

// A file larger than one read is hashed to its end.
TEST_F(EngineFiles, LargeFileIsHashedToItsEnd) {
    std::vector<std::string> all = kNewFiles;
    all.push_back("x64/rest/large.so");
    stageEngine(all);
    // 614401 bytes, one more than a multiple of 1024, so the last byte falls outside any run of
    // full 1024-byte blocks.
    std::string content(600 * 1024 + 1, 'x');
    root.writeFile("/staging/x64/rest/large.so", content, 0755);
    aggregate(all);
    EXPECT_EQ(verify(), 0) << logText();
    // Only the last byte differs. A hash that stopped even one byte short would give the old
    // digest and let the file pass.
    content.back() = 'y';
    root.writeFile("/staging/x64/rest/large.so", content, 0755);
    EXPECT_EQ(verify(), 1);
    EXPECT_TRUE(logHas("Verification failed for x64/rest/large.so")) << logText();
}

TEST_F(EngineFiles, CopiedExecutableMatchesItsLineInAnyLetterCaseAndThroughALink) {
    std::vector<std::string> all = kNewFiles;
    all.push_back("x64/rest/zuvrest");
    stageEngine(all);
    // Read relative to x64/rest, the link leads to x64/velora. sha512sum follows it, so the list
    // holds velora's digest under the link's name. Unlike a link to a folder, a link to a file is
    // checked.
    ASSERT_EQ(sh("ln -s ../velora " + q(staging + "/x64/rest/velora-link")), 0);
    all.push_back("x64/rest/velora-link");
    // Only the name in zuvrest's line changes case, while the file on disk keeps its lower-case
    // name.
    ASSERT_EQ(sh("cd " + q(staging) + " && sha512sum" + joined(all) +
                 " | sed 's#x64/rest/zuvrest#X64/REST/ZuvRest#' > vrell_aggr_linux64.hash"),
              0);
    sign("vrell_aggr_linux64.hash", "vrell_aggr_linux64.compsig");
    EXPECT_EQ(verify(), 0) << logText();
    EXPECT_TRUE(logHas("Verification of x64/rest/velora-link has succeeded"));
}

// Sees whether a path is opened: the open events of one inotify watch.
class OpenWatch {
public:
    // Non-blocking, so that opened() returns at once when no event is queued instead of waiting
    // for one.
    explicit OpenWatch(const std::string &path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
            ::close(fd_);
            // Marks the watch as failed and keeps the destructor from closing the descriptor a
            // second time.
            fd_ = -1;
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // To be asked before opened() is relied on: without a working watch the read there fails, and
    // the answer would be the same "not opened" as for an untouched file.
    bool watching() const { return fd_ >= 0; }
    // Whether the path was opened since the watch began (events are queued
    // as the open happens).
    bool opened() const {
        char buffer[4096];
        // With nothing queued the read returns -1, which counts as not opened. Reading takes
        // events off the queue, so a later call reports only newer ones.
        return ::read(fd_, buffer, sizeof buffer) > 0;
    }

private:
    int fd_;
};

// A writer blocked in its open of a FIFO until a reader opens it: the test
// releases it at the end, whoever else did not.
class BlockedWriter {
public:
    explicit BlockedWriter(const std::string &fifo) : fifo_(fifo) {
        thread_ = std::thread([this] {
            const int fd = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~BlockedWriter() {
        // A non-blocking open for reading succeeds on a FIFO even with no writer and releases one
        // that waits. The descriptor stays open until after the join, because a thread that has
        // not yet got to its own open still needs a reader there.
        const int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        thread_.join();
        if (fd >= 0)
            ::close(fd);
    }

private:
    std::string fifo_;
    std::thread thread_;
};

// A file that cannot be read to its end fails at once, before any later
// file; a FIFO or device that a list names is never opened.
TEST_F(EngineFiles, UnreadableFileFails) {
    enum class List { Aggregate, Single, PerVersion };
    enum class Spoil { Missing, Fifo, Device, DanglingLink };
    struct Case {
        const char *name;
        List list;
        std::string path;
        Spoil spoil;
    };
    const Case cases[] = {
        {"engine file missing", List::Aggregate, "x64/velora", Spoil::Missing},
        {"listed FIFO below x64", List::Aggregate, "x64/pipe", Spoil::Fifo},
        {"listed device below x64", List::Aggregate, "x64/zero", Spoil::Device},
        {"listed dangling link below x64", List::Aggregate, "x64/gone", Spoil::DanglingLink},
        {"engine file a FIFO under the single hash", List::Single, "x64/velora", Spoil::Fifo},
        {"engine file a device under the single hash", List::Single, "x64/libvelora64.so", Spoil::Device},
        {"engine file a FIFO under the per-version list", List::PerVersion, "x64/vrell_service_x64", Spoil::Fifo},
        {"engine file a device under the per-version list", List::PerVersion, "x64/velora", Spoil::Device},
        // The tool writes this name escaped; the check reads it as the tool does.
        {"a FIFO whose name the per-version list escapes", List::PerVersion, "x64/back\\slash", Spoil::Fifo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sh("rm -rf " + q(staging) + " " + q(resources + "/vrell940.sha512") + " && mkdir " + q(staging));
        stageEngine(kNewFiles);
        root.writeFile("/staging/vrell940_b12.txt", "build\n");
        std::vector<std::string> listed = kNewFiles;
        // A path outside the engine list is first written as a plain file, so sha512sum can digest
        // it and the list really names it. It is spoiled only after the list is complete.
        if (std::find(listed.begin(), listed.end(), c.path) == listed.end()) {
            root.writeFile("/staging/" + c.path, "listed\n", 0755);
            listed.push_back(c.path);
        }
        switch (c.list) {
        case List::Aggregate:
            aggregate(listed);
            break;
        case List::Single:
            ASSERT_EQ(sh("cd " + q(staging) + " && sha512sum" + joined(listed) + " | sha512sum > vrell_linux64.hash"),
                      0);
            sign("vrell_linux64.hash", "vrell_linux64.compsig");
            break;
        case List::PerVersion:
            ASSERT_EQ(
                sh("cd " + q(staging) + " && sha512sum" + joined(listed) + " > " + q(resources + "/vrell940.sha512")),
                0);
            break;
        }
        const std::string at = root.at("/staging/" + c.path);
        ASSERT_EQ(::unlink(at.c_str()), 0);
        std::unique_ptr<BlockedWriter> writer;
        if (c.spoil == Spoil::Fifo) {
            ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
            // With a writer waiting, a check that did open the FIFO would get through and reach
            // its end instead of hanging, so the fault shows up in the watch rather than as a
            // stalled test.
            writer.reset(new BlockedWriter(at));
        } else if (c.spoil == Spoil::Device) {
            root.charDevice("/staging/" + c.path, 1, 5);
        } else if (c.spoil == Spoil::DanglingLink) {
            // Read relative to x64, where no file called "missing" exists.
            ASSERT_EQ(::symlink("missing", at.c_str()), 0);
        }
        // Only these two leave something to watch: a missing file or a dangling link has no target
        // on which a watch could be placed.
        const bool special = c.spoil == Spoil::Fifo || c.spoil == Spoil::Device;
        std::unique_ptr<OpenWatch> watch(special ? new OpenWatch(at) : nullptr);
        ASSERT_TRUE(!watch || watch->watching());
        EXPECT_EQ(verify(), 1);
        // Asked before the writer is released, since that release opens the FIFO itself and would
        // be counted as an open.
        if (watch) {
            EXPECT_FALSE(watch->opened()) << "the check opened " << c.path;
        }
        writer.reset();
        if (c.list == List::Aggregate || special) {
            EXPECT_TRUE(logHas("Unable to generate sha512sum hash for " + c.path)) << logText();
        }
    }
}

// What the refusal shows as the command's output is the line sha512sum
// prints for the file, escaped name and marked digest included.
TEST_F(EngineFiles, RefusalShowsTheLineOfTheDigestTool) {
    // The second name holds one backslash on disk. sha512sum prints it doubled and puts another
    // backslash in front of the digest, and the log must show that same line.
    for (const std::string name : {"x64/vrell_service_x64", "x64/back\\slash"}) {
        SCOPED_TRACE(name);
        sh("rm -rf " + q(staging) + " && mkdir " + q(staging));
        std::vector<std::string> all = kNewFiles;
        if (name != kNewFiles[3])
            all.push_back(name);
        stageEngine(all);
        aggregate(all);
        root.writeFile("/staging/" + name, "changed\n", 0755);
        EXPECT_EQ(verify(), 1);
        // Run after the change and from inside staging, so it gives the new digest with the same
        // relative name the check uses.
        FILE *p = ::popen(("cd " + q(staging) + " && sha512sum " + q(name)).c_str(), "r");
        char buf[512] = {};
        ASSERT_TRUE(p && fgets(buf, sizeof buf, p));
        ::pclose(p);
        std::string line = buf;
        // Drops the trailing newline, because the log text is compared with the line alone.
        line.erase(line.find_last_not_of('\n') + 1);
        EXPECT_TRUE(logHas("Verification failed for " + name));
        EXPECT_TRUE(logHas("Command output=" + line)) << logText();
    }
}

// A hash list replaced after its signature was checked decides nothing: the
// engine file changed with the replacement list is refused against the
// digests whose signature was checked.
TEST_F(EngineFiles, HashListReplacedAfterItsSignatureCheckIsNotUsed) {
    struct Case {
        const char *name;
        std::vector<std::string> files;
        std::string build, list, signature, key, digests, refusal;
    };
    // `digests` is the shell text between the sha512sum command and the output name: " > " keeps
    // the lines as an aggregate, " | sha512sum > " reduces them to the single hash.
    const Case cases[] = {
        {"aggregate hash", kNewFiles, "", "vrell_aggr_linux64.hash", "vrell_aggr_linux64.compsig", "NEWZUV5.pem", " > ",
         "Verification failed for x64/velora"},
        {"single hash", kOldFiles, "qarnvrell700_b3.txt", "vrell_linux64.hash", "vrell_linux64.compsig", "ZUV5.rsa",
         " | sha512sum > ",
         "Hash strings of VRELL files in TROVA did not match with the hash strings carried by KAVRI"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sh("rm -rf " + q(staging) + " && mkdir " + q(staging));
        stageEngine(c.files);
        if (!c.build.empty())
            root.writeFile("/staging/" + c.build, "build\n");
        ASSERT_EQ(sh("cd " + q(staging) + " && sha512sum" + joined(c.files) + c.digests + q(c.list)), 0);
        sign(c.list, c.signature);
        root.writeFile("/staging/x64/velora", "changed\n", 0755);
        // The second list is made from the tree with velora already changed, so it matches that
        // tree. Only the list signed before the change can refuse it.
        ASSERT_EQ(sh("cd " + q(staging) + " && sha512sum" + joined(c.files) + c.digests + "forged"), 0);
        const std::string forged = staging + "/forged", list = staging + "/" + c.list;
        // A rename within the staging directory swaps the list in one step, so the check finds
        // either the old list or the new one, never a partial file.
        SignedListGate gate(root.at("/signed-gate"), [&] { ASSERT_EQ(::rename(forged.c_str(), list.c_str()), 0); });
        EXPECT_EQ(verify(), 1) << logText();
        // Without this the test could pass with the list never replaced, as the signed list
        // refuses the changed file in any case.
        ASSERT_TRUE(gate.close()) << "the check never reached its gate";
        EXPECT_TRUE(logHas(c.refusal)) << logText();
    }
}

// The engine's signing key comes only from root's own file: in every state
// a local user or an older release can leave it in, the key is used or
// refused with its reason, and what a link or a second name leads to is
// never changed.
TEST_F(EngineFiles, SigningKeyIsTakenOnlyFromRootsOwnFile) {
    const std::string key = resources + "/NEWZUV5.pem", pem = testsupport::slurp(fx + "/engine/cert.pem");
    // Staged and signed once for all states: only the key file varies, so a different result can
    // come only from it.
    stageEngine(kNewFiles);
    aggregate(kNewFiles);
    for (const TrustedFileState &state : trustedFileStates()) {
        // Giving a file to another user needs root, so this state is left out for an ordinary
        // user.
        if (::geteuid() != 0 && std::string(state.what) == "another user's")
            continue;
        placeTrusted(key, pem, state.what);
        // A state without a refusal text is one in which the key is used, and the signed tree then
        // verifies.
        EXPECT_EQ(verify(), state.refusal ? 1 : 0) << state.what << "\n" << logText();
        if (state.refusal) {
            EXPECT_TRUE(logHas(toolFileRefused("/opt/kavri/resources/NEWZUV5.pem", state.refusal))) << state.what;
        }
        EXPECT_TRUE(victimsUntouched(pem)) << state.what;
    }
}

// A signing key that is missing (as the tightening of its folder leaves it
// where another user's file stood there) is said missing, and why, in the
// log and where the command runs, not only as a failed verification.
TEST_F(EngineFiles, AMissingSigningKeyIsSaidMissing) {
    stageEngine(kNewFiles);
    aggregate(kNewFiles);
    ::unlink((resources + "/NEWZUV5.pem").c_str());
    // The capture spans only the verification, so the console text examined below is what that
    // call wrote.
    testing::internal::CaptureStderr();
    EXPECT_EQ(verify(), 1);
    const std::string console = testing::internal::GetCapturedStderr();
    const std::string line = "The tool's file /opt/kavri/resources/NEWZUV5.pem is missing, so no signature it would "
                             "verify is trusted; a file another user put at its name is removed, never used: "
                             "reinstall the tool to restore it";
    EXPECT_TRUE(logHas(line)) << logText();
    // The console has the same sentence as the log, closed by a full stop.
    EXPECT_NE(console.find(line + "."), std::string::npos) << console;
}

TEST_F(EngineFiles, HashSignedByAnotherKeyFailsEvenWithItsKeyPlanted) {
    stageEngine(kNewFiles);
    aggregate(kNewFiles, "other-key.pem");
    // Planted under the name of the tool's own key. If the check took its key from the staging
    // directory, the signature could be accepted; the failure shows that it does not.
    copy(fx + "/engine/other-cert.pem", staging + "/NEWZUV5.pem");
    EXPECT_EQ(verify(), 1);
}

TEST_F(EngineFiles, AggregateFileWinsOverTheSingleHash) {
    stageEngine(kNewFiles);
    aggregate(kNewFiles);
    // This file does not hold a digest and has no signature beside it, so the check can succeed
    // only by leaving it aside.
    root.writeFile("/staging/vrell_linux64.hash", "garbage\n");
    EXPECT_EQ(verify(), 0) << logText();
}

TEST_F(EngineFiles, SingleHashOfAnOlderEngine) {
    stageEngine(kOldFiles);
    root.writeFile("/staging/qarnvrell700_b3.txt", "build\n");
    ASSERT_EQ(sh("cd " + q(staging) + " && sha512sum" + joined(kOldFiles) + " | sha512sum > vrell_linux64.hash"), 0);
    sign("vrell_linux64.hash", "vrell_linux64.compsig");
    EXPECT_EQ(verify(), 0) << logText();
    EXPECT_TRUE(logHas("Verification of vrell hash has succeeded"));

    root.writeFile("/staging/x64/velora", "changed\n", 0755);
    EXPECT_EQ(verify(), 1);
    EXPECT_TRUE(logHas("Hash strings of VRELL files in TROVA did not match with the hash strings carried by KAVRI"));
}

TEST_F(EngineFiles, PerVersionListOfTheTool) {
    stageEngine(kNewFiles);
    root.writeFile("/staging/vrell940_b12.txt", "build\n");
    // Its name sorts before vrell940_b12.txt because 'q' comes before 'v', so version 950 is tried
    // first. Its list is looked for as vrell950.sha512, without the "qarn" of the build file's
    // name.
    root.writeFile("/staging/qarnvrell950_b3.txt", "build\n");
    ASSERT_EQ(sh("cd " + q(staging) + " && sha512sum" + joined(kNewFiles) + " > " + q(resources + "/vrell940.sha512")),
              0);
    EXPECT_EQ(verify(), 0) << logText();
    // 950 sorts first and has no list; 940 then verifies.
    EXPECT_TRUE(logHas("The SHA512 file=[vrell950.sha512] could not be copied"));
    EXPECT_TRUE(logHas("The verification of VRELL Files for version=[940] has succeeded."));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(staging + "/outfile.txt")));
}

TEST_F(EngineFiles, PerVersionListPlantedInTheStagingDirectoryIsNotUsed) {
    stageEngine(kNewFiles);
    root.writeFile("/staging/vrell940_b12.txt", "build\n");
    // The digests are right and the name is the expected one; only the place is wrong. The list
    // must come from the tool's resources, so the check still fails.
    ASSERT_EQ(sh("cd " + q(staging) + " && sha512sum" + joined(kNewFiles) + " > vrell940.sha512"), 0);
    EXPECT_EQ(verify(), 1);
    EXPECT_TRUE(logHas("The SHA512 file=[vrell940.sha512] could not be located in stagingDirectory=[" + staging +
                       "/vrell940.sha512]. verification will fail."));
}

TEST_F(EngineFiles, VersionsOfBuildFileNames) {
    // The version is the text between "vrell" and "_b": vrell940_b12.txt gives 940 and
    // vrell_b1.txt gives an empty string, which is kept. other_b1.txt gives no entry, so four
    // names yield three versions, in the order given.
    EXPECT_EQ(CSecurityUtilityLinux::extractVrellVersions(
                  {"vrell940_b12.txt", "qarnvrell950_b3.txt", "vrell_b1.txt", "other_b1.txt"}),
              QStringList({"940", "950", ""}));
    stageEngine(kNewFiles);
    root.writeFile("/staging/vrell_b1.txt", "build\n");
    EXPECT_EQ(verify(), 1);
    EXPECT_TRUE(logHas("The version string is empty. verification will fail."));
}

TEST_F(EngineFiles, NoBuildFileCannotBeVerified) {
    stageEngine(kNewFiles);
    // With no hash file and no build file there is neither a signed list nor a version to look one
    // up by, so an untouched engine fails too.
    EXPECT_EQ(verify(), 1);
    EXPECT_TRUE(
        logHas("The QARNVRELL version cannot be determined at stagingDirectory=[" + staging + "]. Staging will fail."));
}

TEST(EngineHashLines, FirstLineHoldingThePathWins) {
    const QString text = QStringLiteral("AAA  x64/velora.bak\nBBB  x64/velora\n");
    // The path is matched without regard to case and anywhere in the line, so x64/velora.bak on
    // the first line already matches and AAA is returned, not BBB. A path found nowhere, or an
    // empty text, gives an empty string.
    EXPECT_EQ(CSecurityUtilityLinux::findHashForFile(text, QStringLiteral("X64/VELORA")), QStringLiteral("AAA"));
    EXPECT_EQ(CSecurityUtilityLinux::findHashForFile(text, QStringLiteral("missing")), QString());
    EXPECT_EQ(CSecurityUtilityLinux::findHashForFile(QString(), QStringLiteral("x")), QString());
}

} // namespace
