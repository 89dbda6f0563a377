#pragma once
// Lays out the built kavri in a temporary root the way the product is
// installed, on a host whose management controller the hardware gate accepts.
#include "RunProgram.h"
#include "TempRoot.h"
#include "ZuvSimFixture.h"

#include <csignal>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// Copies a file and sets its mode; false when the source cannot be read.
bool copyFile(const std::string &from, const std::string &to, mode_t mode);

// The names of the entries of a folder that do not start with a dot.
std::vector<std::string> filesIn(const std::string &dir);

// The host's PCI listing (esxcli hardware pci list) of a server whose
// management controller the detection knows by its ids.
std::string controllerPciListing();

// Installs the program as /opt/kavri/bin/kavri with the build's data/ (and,
// unless told otherwise, the defaults kept as sources), a /dev/urandom node,
// and the fake host answers of a server with its controller. Returns the
// program's path.
std::string installKavri(const TempRoot &root, bool withSourceDefaults = true);

// The limit of one on-demand kavri run: on a busy machine a run against a
// controller that refuses every login takes over a minute; a run still ends
// as soon as the program does.
constexpr int kKavriRunLimitMs = 180000;

// Runs kavri with `opts` under at least that limit; a run killed at the limit
// is a test failure of its own (its buffered output is lost).
RunResult runKavri(const std::string &program, const std::vector<std::string> &args, RunOptions opts);

// Runs the installed program as the service until it has ended its first
// poll (which registers the tool with the controller), then stops it. False
// when no poll ended in time.
bool runFirstServicePoll(const TempRoot &root, const std::string &program);

// The installed program run as the service (no argument) beside a test, in
// the test process's environment with `env` added; one that still runs when
// the object goes is killed.
class KavriService {
public:
    KavriService(const TempRoot &root, const std::string &program, const std::map<std::string, std::string> &env = {});
    ~KavriService();
    KavriService(const KavriService &) = delete;
    KavriService &operator=(const KavriService &) = delete;

    pid_t pid() const { return pid_; }
    // Waits until this service has ended its first poll.
    bool waitForFirstPoll(int timeoutMs = 60000) const;
    // Sends `sig`, then as wait().
    int stop(int sig = SIGTERM);
    // The exit status once the service has ended (128 + the signal for a
    // killed one), or -1 when it did not end within `timeoutMs`.
    int wait(int timeoutMs = 20000);

private:
    const TempRoot &root_;
    pid_t pid_ = -1;
    size_t pollsBefore_ = 0;
};

// The tool's two controller pages as a first poll leaves them.
struct KavriPages {
    std::string staging;  // the staging folder the tool page names
    std::string tool;     // the tool page's body, on the controller
    std::string settings; // the packaged settings page's body
};

// Models a generation-6 controller in `sim`, trusts its CA, registers the
// tool by a first service poll and puts the packaged tool page, typed as a
// controller types it, on the controller. False when the poll did not end.
bool registerWithZuvSim(const TempRoot &root, ZuvSim &sim, const std::string &program, KavriPages &pages);

// A JSON text on one line.
std::string flatJson(std::string text);
// `body` with the top-level text, boolean, number or flat object member
// `name` set to the JSON value text `json`.
std::string withMember(const std::string &body, const std::string &name, const std::string &json);

} // namespace testsupport
