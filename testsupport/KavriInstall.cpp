#include "KavriInstall.h"

#include "KavriLog.h"
#include "RunProgram.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sys/wait.h>

#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

bool copyFile(const std::string &from, const std::string &to, mode_t mode) {
    std::ifstream src(from, std::ios::binary);
    if (!src.good())
        return false;
    std::ofstream dst(to, std::ios::binary);
    dst << src.rdbuf();
    dst.close();
    return dst.good() && ::chmod(to.c_str(), mode) == 0;
}

std::vector<std::string> filesIn(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

RunResult runKavri(const std::string &program, const std::vector<std::string> &args, RunOptions opts) {
    if (opts.timeoutMs < kKavriRunLimitMs)
        opts.timeoutMs = kKavriRunLimitMs;
    RunResult r = runProgram(program, args, opts);
    if (r.timedOut) {
        std::string line;
        for (const auto &a : args)
            line += " " + a;
        ADD_FAILURE() << "kavri" << line << " was killed after " << opts.timeoutMs / 1000 << " s";
    }
    return r;
}

std::string controllerPciListing() {
    return "0000:00:1c.0\n   Address: 0000:00:1c.0\n   Segment: 0x0000\n"
           "   Vendor ID: 0x103c\n   Device ID: 0x3306\n   Device ID: 0x3307\n"
           "   SubVendor ID: 0x1590\n   SubDevice ID: 0x00e4\n   Class: 0x0880\n";
}

std::string installKavri(const TempRoot &root, bool withSourceDefaults) {
    root.mkdirs("/opt/kavri/bin");
    root.mkdirs("/opt/kavri/data");
    root.mkdirs("/var/run/vmware");
    const std::string program = root.at("/opt/kavri/bin/kavri");
    copyFile(binDir() + "/kavri", program, 0755);
    // The packaged files as the build lays them out, then the defaults kept
    // as sources.
    const std::string built = binDir() + "/../data";
    for (const auto &f : filesIn(built))
        copyFile(built + "/" + f, root.at("/opt/kavri/data/" + f), 0644);
    if (withSourceDefaults)
        for (const char *f : {"KAVRI_Zel10.json", "KavriSettings.json"})
            copyFile(sourceDir() + "/kavri/data/" + f, root.at(std::string("/opt/kavri/data/") + f), 0644);
    root.writeFile("/.hostbin/lspci/devices",
                   "0000:00:1f.0 8086:a1c1 8086:0000               V            LPC\n"
                   "0000:01:00.2 f1c7:3307 f1c7:00e4 255/   /     A V            Management controller\n");
    root.fakeDefault("vmware", "", 1);
    root.fakeAnswer("esxcli", "hardware pci list", controllerPciListing());
    root.charDevice("/dev/urandom", 1, 9);
    return program;
}

bool runFirstServicePoll(const TempRoot &root, const std::string &program) {
    const pid_t service = ::fork();
    if (service < 0)
        return false;
    if (service == 0) {
        ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    const bool polled = waitForFirstPoll(root);
    ::kill(service, SIGTERM);
    int status = 0;
    if (!waitFor([&] { return ::waitpid(service, &status, WNOHANG) == service; }, 20000)) {
        ::kill(service, SIGKILL);
        ::waitpid(service, nullptr, 0);
    }
    return polled;
}

namespace {
size_t pollsLogged(const TempRoot &root) {
    const std::string logs = kavriLogs(root, "kavriservice");
    size_t n = 0;
    for (size_t at = logs.find("PollingIntervalInMinutes="); at != std::string::npos;
         at = logs.find("PollingIntervalInMinutes=", at + 1))
        ++n;
    return n;
}
} // namespace

KavriService::KavriService(const TempRoot &root, const std::string &program,
                           const std::map<std::string, std::string> &env)
    : root_(root), pollsBefore_(pollsLogged(root)) {
    std::map<std::string, std::string> all;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto &kv : env)
        all[kv.first] = kv.second;
    std::vector<std::string> entries;
    for (const auto &kv : all)
        entries.push_back(kv.first + "=" + kv.second);
    std::vector<char *> envp;
    for (auto &e : entries)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execle(program.c_str(), program.c_str(), static_cast<char *>(nullptr), envp.data());
        ::_exit(127);
    }
}

KavriService::~KavriService() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool KavriService::waitForFirstPoll(int timeoutMs) const {
    return pid_ > 0 && waitFor([&] { return pollsLogged(root_) > pollsBefore_; }, timeoutMs);
}

int KavriService::stop(int sig) {
    if (pid_ > 0)
        ::kill(pid_, sig);
    return wait();
}

int KavriService::wait(int timeoutMs) {
    if (pid_ <= 0)
        return -1;
    int status = 0;
    if (!waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs))
        return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string flatJson(std::string text) {
    for (char &c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

std::string withMember(const std::string &body, const std::string &name, const std::string &json) {
    const std::regex existing("\"" + name + "\":\\s*(\"[^\"]*\"|true|false|-?[0-9]+|\\{[^}]*\\})");
    return std::regex_replace(body, existing, "\"" + name + "\": " + json);
}

bool registerWithZuvSim(const TempRoot &root, ZuvSim &sim, const std::string &program, KavriPages &pages) {
    root.writeFile("/etc/zuv-ca.pem", slurp(sim.pkiDir() + "/ca.pem"));
    sim.command("model gen=6 sec=3");
    if (!runFirstServicePoll(root, program))
        return false;
    pages.staging = root.at("/opt/kavri/tmp/stagingdirectory");
    std::string tool = flatJson(root.readFile("/opt/kavri/data/KAVRI_Zel10.json"));
    tool = std::regex_replace(tool, std::regex("\"/tmp/stagingdirectory\""), "\"" + pages.staging + "\"");
    tool.insert(tool.find('{') + 1, "\"@odata.type\":\"#Kavri.v6_2_0.Kavri\",");
    pages.tool = tool;
    sim.command("redfish.svc.page /redfish/v1/systems/1/qarnkavri/ " + tool);
    pages.settings = flatJson(root.readFile("/opt/kavri/data/KavriSettings_Zel10.json"));
    return true;
}

} // namespace testsupport
