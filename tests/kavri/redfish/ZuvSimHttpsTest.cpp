// The stand-in controller program with its HTTPS front end on: one Redfish
// core behind the channel and the virtual NIC.
#include "TempRoot.h"
#include "TestPki.h"
#include "redfish/RedfishClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

class ZuvSimWithHttps {
public:
    explicit ZuvSimWithHttps(const TempRoot &root) : root_(root) {
        root.mkdirs("/pki");
        root.mkdirs("/zuvsim");
        root.mkdirs("/vmfs/devices/char/vmkdriver");
        TestPki pki(root.at("/pki"));
        root.writeFile("/etc/zuv-ca.pem", slurp(pki.caCert()));
        socket_ = root.at("/zuvsim/control.sock");
        const std::string portFile = root.at("/zuvsim/https.port");
        std::vector<std::string> args = {binDir() + "/zuvsim", "--root", root.path(), "--control", socket_, "--https",
                                         "127.0.0.1", "--https-cert", pki.serverCert(), "--https-key",
                                         pki.serverKey(), "--https-port-file", portFile};
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 1500 && !port_; ++i) {
            std::ifstream in(portFile);
            if (!(in >> port_))
                port_ = 0;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("zuvsim exited at start");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int i = 0; i < 500 && control("ping").find("OK") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!port_)
            throw std::runtime_error("zuvsim did not start its HTTPS front end");
    }
    ~ZuvSimWithHttps() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            for (int i = 0; i < 500 && waitpid(pid_, nullptr, WNOHANG) != pid_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, WNOHANG);
        }
        // The program unmounts its nodes when it stops; make sure of it.
        const std::string mp = root_.at("/vmfs/devices/char/vmkdriver");
        runProgramQuiet({"/usr/bin/fusermount3", "-u", "-q", mp});
    }
    std::string control(const std::string &line) const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", socket_.c_str());
        std::string reply;
        if (::connect(fd, (sockaddr *)&sa, sizeof sa) == 0) {
            const std::string msg = line + "\n";
            if (::write(fd, msg.data(), msg.size()) == (ssize_t)msg.size()) {
                char buf[4096];
                ssize_t n;
                while (reply.find("OK\n") == std::string::npos && reply.find("ERR") == std::string::npos &&
                       (n = ::read(fd, buf, sizeof buf)) > 0)
                    reply.append(buf, (size_t)n);
            }
        }
        ::close(fd);
        return reply;
    }
    unsigned port() const { return port_; }

private:
    static void runProgramQuiet(std::vector<std::string> args) {
        pid_t p = fork();
        if (p == 0) {
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        waitpid(p, nullptr, 0);
    }
    const TempRoot &root_;
    std::string socket_;
    pid_t pid_ = -1;
    unsigned port_ = 0;
};

TEST(ZuvSimHttpsTest, OneCoreBehindChannelAndVirtualNic) {
    TempRoot root;
    setenv("KAVRI_TEST_TIME_SCALE", "100", 1);
    ZuvSimWithHttps sim(root);
    EXPECT_EQ(sim.control("redfish.user admin s3cret"), "ok\nOK\n");
    redfish::Client net(("https://127.0.0.1:" + std::to_string(sim.port())).c_str());
    ASSERT_EQ(net.Login("admin", "s3cret"), 0);
    EXPECT_EQ(sim.control("redfish.sessions"), "1\nOK\n");
    EXPECT_EQ(sim.control("https.connections"), "1\nOK\n");
    root.writeFile("/etc/bmc-ca.pem", slurp(root.at("/zuvsim/pki/ca.pem")));
    redfish::Client local("local:");
    ASSERT_EQ(local.Login("admin", "adminpass"), 0);
    sim.control("redfish.resource /redfish/v1/Shared {\"Seen\":1}");
    qarnsrv::HttpResponse r;
    ASSERT_EQ(local.Transaction("GET", "/redfish/v1/Shared", nullptr, nullptr, 0, &r), 0);
    EXPECT_EQ(r.body, "{\"Seen\":1}");
    ASSERT_EQ(net.Transaction("GET", "/redfish/v1/Shared", nullptr, nullptr, 0, &r), 0);
    EXPECT_EQ(r.body, "{\"Seen\":1}");
    const std::string log = sim.control("redfish.log");
    EXPECT_NE(log.find("vnic POST /redfish/v1/SessionService/Sessions/"), std::string::npos) << log;
    EXPECT_NE(log.find("blob GET /redfish/v1/Shared"), std::string::npos) << log;
    unsetenv("KAVRI_TEST_TIME_SCALE");
}

} // namespace
