#include "SimHttps.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

SimHttps::SimHttps(const TempRoot &root, Cert cert, bool trustCa) {
    root.mkdirs("/pki");
    pki_ = std::make_unique<TestPki>(root.at("/pki"));
    if (trustCa)
        root.writeFile("/etc/zuv-ca.pem", slurp(pki_->caCert()));
    socket_ = root.at("/https.sock");
    const std::string portFile = root.at("/https.port");
    std::string certFile = cert == Cert::Signed      ? pki_->serverCert()
                           : cert == Cert::WrongHost ? pki_->wrongHostCert()
                                                     : pki_->selfSignedCert();
    std::string keyFile = cert == Cert::Signed      ? pki_->serverKey()
                          : cert == Cert::WrongHost ? pki_->wrongHostKey()
                                                    : pki_->selfSignedKey();
    if (cert == Cert::NameOnly || cert == Cert::OtherCaNameOnly) {
        const std::string ca = cert == Cert::NameOnly ? "ca" : "otherca";
        if (cert == Cert::OtherCaNameOnly)
            pki_->addCa(ca);
        pki_->issue(ca, "nameonly", "DNS:localhost");
        certFile = pki_->file("nameonly.pem");
        keyFile = pki_->file("nameonly.key");
    }
    const std::string program = binDir() + "/zuvsim_https_runner";
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the test
        const std::string ca = pki_->caCert();
        execl(program.c_str(), program.c_str(), "--address", "127.0.0.1", "--cert", certFile.c_str(), "--key",
              keyFile.c_str(), "--client-ca", ca.c_str(), "--control", socket_.c_str(), "--port-file", portFile.c_str(),
              (char *)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(portFile);
        if (in >> port_ && port_)
            return;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("zuvsim_https_runner exited at start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("zuvsim_https_runner did not start");
}

SimHttps::~SimHttps() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::string SimHttps::control(const std::string &line) const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, socket_.c_str(), sizeof sa.sun_path - 1);
    if (connect(fd, (sockaddr *)&sa, sizeof sa) != 0) {
        close(fd);
        throw std::runtime_error("control socket: " + std::string(std::strerror(errno)));
    }
    std::string msg = line + "\n";
    if (write(fd, msg.data(), msg.size()) != (ssize_t)msg.size()) {
        close(fd);
        throw std::runtime_error("control write failed");
    }
    std::string reply;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        reply.append(buf, (size_t)n);
    close(fd);
    return reply;
}
