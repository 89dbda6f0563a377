#pragma once
// A test root with the real kavri program installed as opt/kavri/bin/kavri
// beside its data folder, on a host the hardware gate accepts.
#include "KavriInstall.h"
#include "KavriLog.h"
#include "RunProgram.h"
#include "TempRoot.h"
#include "WaitFor.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace appcoretest {

class KavriRoot : public ::testing::Test {
protected:
    void SetUp() override {
        root.mkdirs("/opt/kavri/data");
        root.mkdirs("/opt/kavri/bin");
        program = root.at("/opt/kavri/bin/kavri");
        std::ifstream src(testsupport::binDir() + "/kavri", std::ios::binary);
        std::ofstream dst(program, std::ios::binary);
        dst << src.rdbuf();
        dst.close();
        ::chmod(program.c_str(), 0755);
        for (const char *f : {"KAVRI_Zel10.json", "KavriSettings.json"})
            root.writeFile(std::string("/opt/kavri/data/") + f,
                           testsupport::slurp(testsupport::sourceDir() + "/kavri/data/" + f));
        supportedHardware(true);
        root.fakeDefault("vmware", "", 1);
    }
    void TearDown() override {
        // A service left running by a failed test is ended here.
        const std::string pid = pidText();
        if (!pid.empty())
            ::kill(std::stoi(pid), SIGKILL);
    }
    // This process's own clock, and that of the children it forks itself.
    testsupport::ScopedEnv processTimeScale{"KAVRI_TEST_TIME_SCALE", "50"};
    void supportedHardware(bool yes) {
        std::string devices = "0000:00:1f.0 8086:a1c1 8086:0000               V            LPC\n";
        if (yes)
            devices += "0000:01:00.2 f1c7:3307 f1c7:00e4 255/   /     A V            Management controller\n";
        root.writeFile("/.hostbin/lspci/devices", devices);
    }
    testsupport::RunResult run(const std::vector<std::string> &args, const std::string &input = "",
                               const std::map<std::string, std::string> &env = {}) {
        testsupport::RunOptions o;
        o.input = input;
        o.env = env;
        o.env["KAVRI_TEST_TIME_SCALE"] = timeScale;
        return testsupport::runKavri(program, args, o);
    }
    // The clock scale of the runs.
    std::string timeScale = "50";
    std::string pidText() const {
        const std::string p = "/var/run/vmware/daemon-kavri-kavri.pid";
        return root.exists(p) ? root.readFile(p) : std::string();
    }
    // Every log file of the tool's temporary folder, joined.
    std::string logs(const std::string &base = "kavri") const { return testsupport::kavriLogs(root, base); }
    template <typename F>
    static bool waitFor(F &&condition, int timeoutMs = 20000) {
        return testsupport::waitFor(condition, timeoutMs);
    }

    testsupport::TempRoot root;
    std::string program;
};

// The pid of a child that has already ended and been reaped; -1 when no child
// could be started.
inline pid_t endedPid() {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return pid;
}

// A child that waits until it is killed; -1 when none could be started.
inline pid_t pausedChild() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::pause();
        ::_exit(0);
    }
    return pid;
}

} // namespace appcoretest
