// Drive lookups on a controller with many single-drive groups.
//
// In process, over the simulated RAID library: the lookup by device id the
// back end makes for every member of every virtual drive it walks, in its
// earlier form (ask the drive's own record first, which writes a debug line
// per drive passed) and in the form it uses now (the drive's id object), for
// each drive of the controller. Then whole `/c0/dall show` runs of the
// program by group count; with KELVRA_BENCH_BASELINE naming another build of
// the program (an earlier one), its runs are measured beside them.
//
//     [KELVRA_BENCH_BASELINE=/path/to/kelvra] kelvra_drivegroup_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataProvider.h"
#include "DebugLog.h"
#include "RaidCtrlAccess.h"
#include "RaidManager.h"
#include "RmDataZfi.h"
#include "ZfiIds.h"

extern char **environ;

namespace {

std::string scenario(int groups) {
    std::string drives, arrays, vds;
    for (int i = 0; i < groups; ++i) {
        const std::string n = std::to_string(i), sep = i ? "," : "";
        drives += sep + "{\"deviceId\": " + std::to_string(300 + i) +
                  ", \"enclDeviceId\": " + (i < 130 ? "252" : "251") + ", \"slot\": " + std::to_string(i % 130) +
                  ", \"state\": \"Online\", \"size\": 2000000}";
        arrays += sep + "{\"ref\": " + n + ", \"size\": 2000000, \"drives\": [" + std::to_string(300 + i) + "]}";
        vds += sep + "{\"targetId\": " + n +
               ", \"raid\": 0, \"drivesPerSpan\": 1, \"spans\": [{\"start\": 0, \"blocks\": 1000000, \"array\": " + n +
               "}]}";
    }
    return "{\"controllers\": [{\"id\": 4096, \"pci\": {\"vendorId\": 4096, \"deviceId\": 4322},"
           " \"enclosures\": [{\"deviceId\": 252, \"slotCount\": 130}, {\"deviceId\": 251, \"slotCount\": 130}],"
           " \"drives\": [" +
           drives + "], \"arrays\": [" + arrays + "], \"vds\": [" + vds + "]}]}";
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *) { return std::remove(path); }

// A test root with the simulated library and a scenario of `groups` groups.
class Root {
public:
    explicit Root(int groups) {
        char tmpl[] = "/tmp/klvdgbench.XXXXXX";
        if (::mkdtemp(tmpl) == nullptr)
            std::abort();
        path_ = tmpl;
        for (const char *d : {"/opt", "/opt/kelvra", "/opt/kelvra/lib64", "/parvelsim", "/work"})
            ::mkdir((path_ + d).c_str(), 0755);
        if (::symlink(PARVEL_LIB, (path_ + "/opt/kelvra/lib64/libparvel.so").c_str()) != 0)
            std::abort();
        std::ofstream(path_ + "/parvelsim/scenario.json") << scenario(groups);
    }
    ~Root() { ::nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }
    const std::string &path() const { return path_; }
    // Earlier runs leave state and journal behind; each run starts afresh.
    void clean() const {
        for (const char *f : {"/parvelsim/state.json", "/parvelsim/journal.log"})
            std::remove((path_ + f).c_str());
    }

private:
    std::string path_;
};

// The controller of the root, opened in this process as a command would.
class Session {
public:
    explicit Session(const Root &root) {
        ::setenv("KELVRA_TEST_ROOT", root.path().c_str(), 1);
        if (::chdir((root.path() + "/work").c_str()) != 0)
            std::abort();
        DebugFileLogger::getInstance();
        installRaidCtrlAccess();
        CtrlAccess *a = ctrlAccess();
        if (!a->getInstance(0))
            std::abort();
        a->initCtrlMgmt();
        ids_ = a->explore();
        if (ids_ == nullptr || ids_->getCount() == 0)
            std::abort();
        a->setDisplayId(ids_->get(0), 0);
        ctrls_ = a->detectAllControllers(ids_);
        rm_ = ctrls_ != nullptr && ctrls_->getCount() > 0 ? RaidManager::getInstance(ctrls_->get(0)) : nullptr;
        if (rm_ == nullptr || rm_->initialize() != 0)
            std::abort();
        // A back end of its own, so its lookup is called directly.
        back_.reset(RmDataZfi::create(ctrls_->get(0)));
        if (back_ == nullptr || back_->getPdList(&pds_) != 0 || pds_ == nullptr)
            std::abort();
        // Every drive's record is read once, so both forms below run warm.
        for (U16 i = 0; i < pds_->getCount(); ++i) {
            U16 id = 0;
            pds_->get(i)->getDeviceId(&id);
            deviceIds_.push_back(id);
        }
    }
    ~Session() {
        back_.reset();
        CtrlAccess *a = ctrlAccess();
        RaidManager::freeRmList();
        for (U16 i = 0; i < ctrls_->getCount(); ++i)
            a->deleteController(ctrls_->get(i));
        delete ctrls_;
        for (U16 i = 0; i < ids_->getCount(); ++i)
            a->deleteControllerId(ids_->get(i));
        delete ids_;
        a->raidCleanUp();
        a->deregisterVdIdList();
        ParvelZfiDp::releaseInstance();
        setCtrlAccess(nullptr);
        DebugFileLogger::destroyInstance();
    }
    RmData *back() { return back_.get(); }
    PdList *pds() { return pds_; }
    const std::vector<U16> &deviceIds() const { return deviceIds_; }

private:
    ArrayList<ControllerId *> *ids_ = nullptr;
    ArrayList<Controller *> *ctrls_ = nullptr;
    RaidManager *rm_ = nullptr;
    std::unique_ptr<RmData> back_;
    PdList *pds_ = nullptr;
    std::vector<U16> deviceIds_;
};

// The earlier lookup: the drive's record first, the id object only when the
// record cannot be read.
PhysicalDevice *earlierLookup(PdList *pds, U16 deviceId) {
    for (U16 i = 0; i < pds->getCount(); ++i) {
        PhysicalDevice *pd = pds->get(i);
        U16 id = 0;
        if (pd->getDeviceId(&id) != 0) {
            PdIdZfi *pid = dynamic_cast<PdIdZfi *>(pd->getId());
            if (pid == nullptr)
                return nullptr;
            id = pid->getDeviceId();
        }
        if (id == deviceId)
            return pd;
    }
    return nullptr;
}

void lookups(benchmark::State &state, bool earlier) {
    Root root(static_cast<int>(state.range(0)));
    Session s(root);
    for (auto _ : state) {
        for (U16 id : s.deviceIds()) {
            PhysicalDevice *pd = earlier ? earlierLookup(s.pds(), id) : s.back()->getPd(id);
            if (pd == nullptr) {
                state.SkipWithError("a drive was not found");
                return;
            }
            benchmark::DoNotOptimize(pd);
        }
    }
    state.counters["drives"] = static_cast<double>(s.deviceIds().size());
}

void BM_LookupEarlier(benchmark::State &state) { lookups(state, true); }
void BM_LookupIdObject(benchmark::State &state) { lookups(state, false); }
BENCHMARK(BM_LookupEarlier)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupIdObject)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

// One `/c0/dall show` run of the program with its output thrown away.
bool runShow(const std::string &path, const Root &root) {
    root.clean();
    std::string program = path, a1 = "/c0/dall", a2 = "show";
    char *argv[] = {&program[0], &a1[0], &a2[0], nullptr};
    std::vector<std::string> envText;
    for (char **e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("KELVRA_TEST_ROOT=", 0) != 0)
            envText.push_back(*e);
    envText.push_back("KELVRA_TEST_ROOT=" + root.path());
    std::vector<char *> env;
    for (std::string &t : envText)
        env.push_back(&t[0]);
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (::chdir((root.path() + "/work").c_str()) != 0)
        return false;
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void showAllGroups(benchmark::State &state, const std::string &program) {
    Root root(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!runShow(program, root)) {
            state.SkipWithError("kelvra failed");
            return;
        }
}

void registerShow(const char *name, const std::string &program) {
    benchmark::RegisterBenchmark(name, showAllGroups, program)
        ->Arg(16)
        ->Arg(64)
        ->Arg(128)
        ->Arg(256)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace

int main(int argc, char **argv) {
    registerShow("BM_ShowAllGroups", KELVRA_PROGRAM);
    if (const char *baseline = std::getenv("KELVRA_BENCH_BASELINE"))
        registerShow("BM_ShowAllGroupsBaseline", baseline);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
