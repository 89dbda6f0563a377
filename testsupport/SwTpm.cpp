/*
 * Starts swtpm as a child on two neighbouring loopback ports, waits until the server port accepts
 * a connection, and then publishes the TCTI text in the environment. Later commands go through
 * tool(), which hands the same text to a tpm2-tools program. The destructor withdraws the variable
 * first, then ends the child and removes its state folder.
 */
#include "SwTpm.h"

#include "RunProgram.h"
#include "TempRoot.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {
// A port p such that p and p + 1 are free on 127.0.0.1 right now.
unsigned freePortPair() {
    // Binding to port 0 lets the kernel choose p; p and p + 1 are then each bound once as a probe.
    // If the kernel gives 40000 while 40001 is taken, the round is dropped. The probes are closed
    // before returning, so another process can still grab a port, which is why the constructor
    // retries with a new pair.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, (sockaddr *)&sa, sizeof sa);
        socklen_t len = sizeof sa;
        getsockname(fd, (sockaddr *)&sa, &len);
        unsigned p = ntohs(sa.sin_port);
        close(fd);
        // 0 means no port was assigned, and 65535 has no successor.
        if (p == 0 || p >= 65535)
            continue;
        bool free = true;
        for (unsigned q : {p, p + 1}) {
            int t = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in b{};
            b.sin_family = AF_INET;
            b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            b.sin_port = htons((uint16_t)q);
            if (bind(t, (sockaddr *)&b, sizeof b) != 0)
                free = false;
            close(t);
        }
        if (free)
            return p;
    }
    throw std::runtime_error("no free port pair for swtpm");
}

bool canConnect(unsigned port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16_t)port);
    bool ok = connect(fd, (sockaddr *)&sa, sizeof sa) == 0;
    close(fd);
    return ok;
}
} // namespace

SwTpm::SwTpm() {
    dir_ = tempFolder("kvswtpm.");
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
        port_ = freePortPair();
        const std::string server = "type=tcp,port=" + std::to_string(port_) + ",bindaddr=127.0.0.1";
        const std::string ctrl = "type=tcp,port=" + std::to_string(port_ + 1) + ",bindaddr=127.0.0.1";
        const std::string state = "dir=" + dir_;
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the test
            execlp("swtpm", "swtpm", "socket", "--tpm2", "--server", server.c_str(), "--ctrl", ctrl.c_str(),
                   "--tpmstate", state.c_str(), "--flags", "not-need-init,startup-clear", (char *)nullptr);
            // Reached only if execlp fails; _exit skips the exit handlers and buffered output
            // inherited from the test process.
            _exit(127);
        }
        // Polls for about 5 seconds per attempt. The child's exit is checked before the
        // connection, so that a child already gone is not taken for ready because something else
        // answers on the port.
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break; // lost the port race, or swtpm failed: try again
            }
            if (canConnect(port_)) {
                pid_ = pid;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Still running but not reachable in time: it is killed and reaped before the next
        // attempt. A child reaped above has pid -1 and is skipped here.
        if (pid > 0 && pid_ < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    if (pid_ < 0) {
        // The destructor does not run when a constructor throws, so the folder is removed here.
        removeTree(dir_);
        throw std::runtime_error("swtpm did not start");
    }
    tctiEnv_.emplace("KAVRI_TEST_TPM_TCTI", tcti());
}

SwTpm::~SwTpm() {
    tctiEnv_.reset();
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        bool gone = false;
        for (int i = 0; i < 300 && !gone; ++i) {
            gone = waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!gone) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    removeTree(dir_);
}

std::string SwTpm::tcti() const { return "swtpm:host=127.0.0.1,port=" + std::to_string(port_); }

int SwTpm::tool(const std::string &name, const std::vector<std::string> &args, std::string *out) const {
    RunOptions o;
    o.env["TPM2TOOLS_TCTI"] = tcti();
    o.timeoutMs = 60000;
    RunResult r = runProgram("/usr/bin/" + name, args, o);
    if (out)
        *out = r.out;
    return r.exitCode;
}

void SwTpm::createSigningKey() const {
    const std::string ctx = dir_ + "/iak.ctx";
    if (tool("tpm2_createprimary", {"-C", "o", "-G", "rsa2048:rsassa-sha256", "-a",
                                    "fixedtpm|fixedparent|sensitivedataorigin|userwithauth|sign", "-c", ctx}) != 0)
        throw std::runtime_error("tpm2_createprimary failed");
    if (tool("tpm2_evictcontrol", {"-C", "o", "-c", ctx, "0x81010002"}) != 0)
        throw std::runtime_error("tpm2_evictcontrol failed");
    // The persistent copy stays; this drops the transient objects, and its exit code is not
    // checked.
    tool("tpm2_flushcontext", {"-t"});
}

} // namespace testsupport
