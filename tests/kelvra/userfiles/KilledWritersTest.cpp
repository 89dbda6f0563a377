// The writers of kelvra killed with SIGKILL while they work: whenever the kill
// lands, the named file holds the old content or the whole new one, never a
// part, and the next run of the writer leaves no temporary behind. Each writer is killed after requests it sends (the
// stand-in's journal tells when one is done), spread over the run and at each of its last ones; requests made while the
// new file is being written are slowed down, so that the kill lands in the middle of writing it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExecArgs.h"
#include "UserFileRig.h"
#include "WaitFor.h"

namespace userfiles {
namespace {

using testsupport::TempRoot;

size_t lines(const std::string &file) {
    std::string text = testsupport::slurp(file);
    size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

struct Writer {
    const char *name;
    std::vector<std::string> args; // "@" is the file's path
    std::string members;           // controller members of the RAID scenario
    std::string faults;            // the RAID stand-in's faults
    bool it;                       // the IT driver's journal counts the requests
    bool leavesTemporary;          // some kill lands while the temporary is there
};

void PrintTo(const Writer &w, std::ostream *os) { *os << w.name; }

class KilledWriters : public testing::TestWithParam<Writer> {
protected:
    void SetUp() override {
        const Writer &w = GetParam();
        stage(root, raidScenario(w.members, w.faults.empty() ? "" : R"("faults": )" + w.faults), itScenario());
        path = root.at("/work/named");
        for (const std::string &a : w.args)
            args.push_back(a == "file=@" ? "file=" + path : a);
        journal = root.at(w.it ? "/esxisim/journal.log" : "/parvelsim/journal.log");
    }
    void reset() {
        root.writeFile("/work/named", kOld);
        root.writeFile(journal.substr(root.path().size()), "");
    }
    pid_t start() {
        testsupport::ExecArgs exec(testsupport::binDir() + "/kelvra", args, root.env(), {});
        const std::string out = root.at("/run.out"), cwd = root.at("/work");
        pid_t pid = ::fork();
        if (pid == 0) {
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(cwd.c_str()) != 0)
                ::_exit(126);
            ::execve(exec.argv()[0], exec.argv(), exec.envp());
            ::_exit(127);
        }
        return pid;
    }
    // Runs to the end; the exit status.
    int finish(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
    // The entries beside the named file that belong to it.
    std::vector<std::string> temporaries() {
        std::vector<std::string> found;
        for (const std::string &name : listing(root.at("/work")))
            if (name != "named" && name.find("named") != std::string::npos)
                found.push_back(name);
        return found;
    }

    const std::string kOld = "the file as it was before\n";
    TempRoot root;
    std::string path, journal;
    std::vector<std::string> args;
};

TEST_P(KilledWriters, OldOrNewNeverAPart) {
    // The whole new file and how many requests make it.
    reset();
    int status = finish(start());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::slurp(root.at("/run.out"));
    const std::string fresh = root.readFile("/work/named");
    ASSERT_NE(fresh, kOld);
    const size_t requests = lines(journal);
    ASSERT_GT(requests, 0u);
    // Kill points: eight spread over the run, and the last four requests,
    // where the file is written.
    std::set<size_t> points;
    for (size_t i = 1; i <= 8; ++i)
        points.insert(1 + (requests - 1) * i / 8);
    for (size_t k = requests > 4 ? requests - 3 : 1; k <= requests; ++k)
        points.insert(k);
    size_t killedMidway = 0, leftBehind = 0;
    for (size_t k : points) {
        SCOPED_TRACE("killed after request " + std::to_string(k));
        reset();
        const pid_t pid = start();
        bool running = true;
        testsupport::waitFor(
            [&] {
                running = ::waitpid(pid, &status, WNOHANG) == 0;
                return !running || lines(journal) >= k;
            },
            30000, 1);
        // Before the last request, which is slowed down, the writer opens
        // its file: the kill waits for that, so that it lands mid-write. The
        // file comes before the program can end, so the bound only matters
        // on a loaded machine.
        if (running && GetParam().leavesTemporary && k + 1 == requests)
            testsupport::waitFor(
                [&] {
                    running = ::waitpid(pid, &status, WNOHANG) == 0;
                    return !running || !temporaries().empty();
                },
                10000, 1);
        if (running) {
            ::kill(pid, SIGKILL);
            status = finish(pid);
            killedMidway += WIFSIGNALED(status) ? 1 : 0;
        }
        const std::string now = root.readFile("/work/named");
        EXPECT_TRUE(now == kOld || now == fresh) << now.size() << " bytes: " << now.substr(0, 200);
        // What the kill left is kelvra's own, hidden and marked; a clean
        // rerun removes it.
        for (const std::string &name : temporaries())
            EXPECT_EQ(name.rfind(".named.kelvra-", 0), 0u) << name;
        if (temporaries().empty())
            continue;
        ++leftBehind;
        root.writeFile(journal.substr(root.path().size()), "");
        status = finish(start());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::slurp(root.at("/run.out"));
        EXPECT_EQ(root.readFile("/work/named"), fresh);
        EXPECT_EQ(temporaries(), std::vector<std::string>());
    }
    EXPECT_GT(killedMidway, 0u);
    if (GetParam().leavesTemporary) {
        EXPECT_GT(leftBehind, 0u);
    }
}

// Events: 400 events in batches of 128, the later batches slowed down while
// the copy of the old file grows. A snapshot dump of 70000 bytes read in
// pieces, the later pieces slowed down. The debug queue: its data read
// slowed down after its configuration was written, long enough for a loaded
// machine to see its file before the write ends. The configuration save and
// the IT controller's BIOS image: no request falls between the open and the
// commit, so the kills land before or after.
std::string events() {
    std::ostringstream s;
    s << R"("events": {"oldest": 1, "shutdown": 1, "boot": 1, "clear": 1, "records": [)";
    for (int i = 1; i <= 400; ++i)
        s << (i > 1 ? ", " : "") << R"({"seq": )" << i << R"(, "time": )" << i * 60
          << R"(, "code": 5, "class": 0, "locale": 32, "argType": 0, "description": "Event )" << i << "\"}";
    s << "]}";
    return s.str();
}

INSTANTIATE_TEST_SUITE_P(
    UserFiles, KilledWriters,
    testing::Values(Writer{"EventsFile",
                           {"/c0", "show", "events", "file=@"},
                           events(),
                           R"([{"opcode": 17040128, "skip": 1, "delayMs": 300}])",
                           false,
                           true},
                    Writer{"ConfigurationSave", {"/c0", "get", "config", "file=@"}, "", "", false, false},
                    Writer{"SnapshotDump",
                           {"/c0", "get", "snapdump", "id=1", "file=@"},
                           R"("snapdump": {"offloadNum": 2, "delayOcr": 30, "flags": 0,
                  "dumps": [{"id": 1, "time": [2024, 3, 14, 9, 5, 7], "trigger": 1, "format": 0, "size": 70000}]})",
                           R"([{"opcode": 18875136, "skip": 1, "delayMs": 300}])",
                           false,
                           true},
                    Writer{"DequeueLog",
                           {"/c0", "show", "dequeuelog", "file=@"},
                           "",
                           R"([{"opcode": 17367552, "skip": 1, "delayMs": 1500}])",
                           false,
                           true},
                    Writer{"Vpd", {"/c0", "get", "vpd", "file=@"}, "", "", false, false},
                    Writer{"BiosImage", {"/c1", "get", "bios", "file=@"}, "", "", true, false},
                    Writer{"FirmwareImage", {"/c1", "get", "firmware", "file=@"}, "", "", true, false}),
    [](const testing::TestParamInfo<Writer> &info) { return std::string(info.param.name); });

} // namespace
} // namespace userfiles
