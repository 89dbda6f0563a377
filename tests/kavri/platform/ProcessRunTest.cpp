// The runner of other programs: which paths a child is handed, and that a
// child handed any other never starts.
#include "ProcessRun.h"
#include "TempRoot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kavri::platform;

namespace {

constexpr uid_t kOther = 65534;

class HandedPaths : public ::testing::Test {
protected:
    testsupport::TempRoot root;
    std::string at(const std::string &p) const { return root.at(p); }
    void folder(const std::string &p, mode_t mode, uid_t owner = 0) const {
        root.mkdirs(p);
        ::chmod(at(p).c_str(), mode);
        ::lchown(at(p).c_str(), owner, owner);
    }
    void file(const std::string &p, mode_t mode, uid_t owner = 0) const {
        root.writeFile(p, "x\n", static_cast<int>(mode));
        ::chmod(at(p).c_str(), mode);
        ::lchown(at(p).c_str(), owner, owner);
    }
    void link(const std::string &p, const std::string &target, uid_t owner) const {
        ::symlink(target.c_str(), at(p).c_str());
        ::lchown(at(p).c_str(), owner, owner);
    }
};

// Each case: what stands in the root, the path handed (in the root unless
// it begins with "!"), and the reason it is refused for (empty: handed).
TEST_F(HandedPaths, OnlyWhatOnlyRootCanChangeIsHanded) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give entries to another user";
    folder("/own", 0755);
    file("/own/file", 0644);
    folder("/own/sub", 0700);
    folder("/open", 0777);
    file("/open/file", 0644);
    folder("/sticky", 01777);
    file("/sticky/roots", 0644);
    file("/own/theirs", 0644, kOther);
    file("/own/writable", 0666);
    folder("/own/theirdir", 0755, kOther);
    file("/own/theirdir/file", 0644);
    folder("/own/openfolder", 0777);
    link("/own/rootlink", at("/own/sub"), 0);
    link("/own/theirlink", at("/own/sub"), kOther);
    link("/sticky/theirlink", at("/own/file"), kOther);
    ::mkfifo(at("/own/fifo").c_str(), 0600);
    struct Case {
        const char *what, *path, *refused;
    } cases[] = {
        {"a file of root's in root's folder", "/own/file", ""},
        {"a folder of root's", "/own/sub", ""},
        {"a file to be made in root's folder", "/own/made", ""},
        {"a file to be made below a folder to be made in root's folder", "/own/made/deeper/file", ""},
        {"a file in a folder anyone may write", "/open/file", "changeable by others than root at "},
        {"a file to be made where anyone may write", "/open/made", "changeable by others than root at "},
        {"root's file in a sticky folder", "/sticky/roots", ""},
        {"a file to be made in a sticky folder", "/sticky/made", "missing at "},
        {"another user's file", "/own/theirs", "owned by user 65534"},
        {"a file others may write", "/own/writable", "changeable by others than root (mode 0666)"},
        {"a file in another user's folder", "/own/theirdir/file", "changeable by others than root at "},
        {"a folder anyone may write", "/own/openfolder", "changeable by others than root (mode 0777)"},
        {"through root's own link", "/own/rootlink", ""},
        {"through another user's link", "/own/theirlink", "a symbolic link of user 65534 at "},
        {"another user's link in a sticky folder", "/sticky/theirlink", "a symbolic link of user 65534 at "},
        {"a FIFO", "/own/fifo", "a FIFO"},
        {"a path holding ..", "/own/sub/../file", "a path holding .."},
        {"the null device", "!/dev/null", ""},
        {"another process's descriptors", "!/proc/1/fd/0", "a descriptor of another process"},
        {"this process's descriptor with no name", "!/proc/self/fd/0",
         "a descriptor of this process, whose host's name is not known"},
    };
    for (const Case &c : cases) {
        const std::string path = c.path[0] == '!' ? std::string(c.path + 1) : at(c.path);
        const std::string problem = handedPathProblem(path);
        if (*c.refused == 0)
            EXPECT_EQ(problem, "") << c.what;
        else
            EXPECT_NE(problem.find(std::string(" is refused as ") + c.refused), std::string::npos)
                << c.what << ": " << problem;
    }
    // A relative path is taken below the child's working folder.
    EXPECT_EQ(handedPathProblem("./file", at("/own")), "");
    EXPECT_NE(handedPathProblem("./file", at("/open")), "");
}

// A folder this process holds is handed by the host's name registered for
// it, and judged there; the child gets that name, never the descriptor.
TEST_F(HandedPaths, AHeldFolderIsHandedByItsHostName) {
    folder("/held", 0755);
    file("/held/file", 0644);
    const int fd = ::open(at("/held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string descriptor = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
    EXPECT_NE(handedPathProblem(descriptor + "/file"), "");
    nameHeldFolder(fd, at("/held"));
    EXPECT_EQ(handedPathProblem(descriptor + "/file"), "");
    bool named = false;
    EXPECT_EQ(handedText("cat '" + descriptor + "/file' > /dev/null", true, named),
              "cat '" + at("/held") + "/file' > /dev/null");
    EXPECT_TRUE(named);
    ChildRun run;
    run.program = "cat";
    run.args = {descriptor + "/file"};
    ChildResult result;
    runChild(run, result);
    EXPECT_TRUE(result.finished) << result.refused;
    EXPECT_EQ(result.out, "x\n");
    nameHeldFolder(fd, std::string());
    runChild(run, result);
    EXPECT_FALSE(result.started);
    EXPECT_NE(result.refused, "");
    ::close(fd);
}

// The paths a child is handed are the words that begin with "/", "./" or
// "../" and the values of "key=/path", as the shell reads the words.
TEST(HandedWords, PathsOfWordsAndShellLines) {
    EXPECT_EQ(pathsInWord("/a/b"), std::vector<std::string>{"/a/b"});
    EXPECT_EQ(pathsInWord("./run"), std::vector<std::string>{"./run"});
    EXPECT_EQ(pathsInWord("dir=/a"), std::vector<std::string>{"/a"});
    EXPECT_TRUE(pathsInWord("-p").empty());
    EXPECT_TRUE(pathsInWord("a/b").empty());
    EXPECT_TRUE(pathsInWord("x'; touch /tmp/y #").empty());
    EXPECT_EQ(pathsInShellLine("esxcli x -d '/s t/a.zip' > '/tmp/l o g' 2>&1"),
              (std::vector<std::string>{"/s t/a.zip", "/tmp/l o g"}));
    EXPECT_EQ(pathsInShellLine("printf %s 'x'\\''; touch /p #' >/o|cat"), std::vector<std::string>{"/o"});
    EXPECT_EQ(pathsInShellLine("mount \"/dev/sr0\" /m>/dev/null"),
              (std::vector<std::string>{"/dev/sr0", "/m", "/dev/null"}));
}

// A child handed a refused path never starts: the program, an argument, a
// redirection of a shell line, its working folder or its input file.
TEST_F(HandedPaths, AChildHandedARefusedPathNeverStarts) {
    folder("/own", 0755);
    folder("/open", 0777);
    file("/open/input", 0644);
    const std::string marker = at("/own/ran");
    const auto ranOnce = [&] {
        const bool ran = ::access(marker.c_str(), F_OK) == 0;
        ::unlink(marker.c_str());
        return ran;
    };
    const std::string touch = "touch '" + marker + "'";
    struct Case {
        const char *what;
        ChildRun run;
    };
    std::vector<Case> cases;
    ChildRun base;
    base.program = "sh";
    cases.push_back({"an argument", base});
    cases.back().run.args = {"-c", touch + " # $1", "sh", at("/open/made")};
    cases.push_back({"a word of its line", base});
    cases.back().run.args = {"-c", touch + "; cat /dev/null > '" + at("/open/out") + "'"};
    cases.push_back({"its working folder", base});
    cases.back().run.args = {"-c", touch};
    cases.back().run.workingFolder = at("/open");
    cases.push_back({"its input file", base});
    cases.back().run.args = {"-c", touch};
    cases.back().run.inputFile = at("/open/input");
    cases.push_back({"a shell line", ChildRun()});
    cases.back().run.shellLine = touch + " > '" + at("/open/out") + "'";
    for (Case &c : cases) {
        ChildResult result;
        runChild(c.run, result);
        EXPECT_FALSE(result.started) << c.what;
        EXPECT_NE(result.refused.find(" is refused as "), std::string::npos) << c.what << ": " << result.refused;
        EXPECT_FALSE(ranOnce()) << c.what;
    }
    bool ended = false;
    std::string refused;
    EXPECT_EQ(runShellLine(touch + " > '" + at("/open/out") + "'", ShellRun(), ended, &refused), -1);
    EXPECT_NE(refused.find(" is refused as "), std::string::npos) << refused;
    EXPECT_FALSE(ranOnce());
    pid_t pid = 0;
    ChildRun detached = base;
    detached.args = {"-c", touch + " # $1", "sh", at("/open/made")};
    EXPECT_FALSE(startDetachedChild(detached, pid, &refused));
    EXPECT_FALSE(ranOnce());
    // The same handed paths of root's own folder: each runs.
    ChildRun good = base;
    good.args = {"-c", touch + "; cat > '" + at("/own/out") + "'"};
    good.workingFolder = at("/own");
    ChildResult result;
    runChild(good, result);
    EXPECT_TRUE(result.finished) << result.refused;
    EXPECT_TRUE(ranOnce());
    EXPECT_EQ(runShellLine(touch + " > '" + at("/own/out") + "'", ShellRun(), ended, &refused), 0);
    EXPECT_TRUE(ranOnce());
}

// What a child is given and gives back: its input bytes, its output and
// errors apart or merged, its exit code, a program that is not there, and
// its limit.
TEST_F(HandedPaths, ChildrenAsTheRunnerRunsThem) {
    ChildRun run;
    run.program = "sh";
    run.args = {"-c", "read x; echo \"in $x\"; echo err >&2; exit 3"};
    run.withInput = true;
    run.input = "bytes";
    ChildResult result;
    runChild(run, result);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.out, "in bytes\n");
    EXPECT_EQ(result.err, "err\n");
    EXPECT_EQ(result.exitCode, 3);
    run.mergeErrors = true;
    runChild(run, result);
    EXPECT_EQ(result.out, "in bytes\nerr\n");
    run.program = "no-such-program-of-the-runner";
    runChild(run, result);
    EXPECT_FALSE(result.started);
    EXPECT_NE(result.refused.find("No such file or directory"), std::string::npos) << result.refused;
    run.program = "sh";
    run.args = {"-c", "exec sleep 30"};
    run.withInput = false;
    run.runLimit = std::chrono::milliseconds(200);
    runChild(run, result);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.finished);
}

} // namespace
