// Serves the simulated controller's Redfish core over HTTPS on a loopback
// address until SIGTERM or SIGINT. Tests drive it through a Unix control
// socket: one command line per connection ("https.keepalive off",
// "redfish.user admin secret", ...), answered with a text, then closed.
#include "HttpsFrontEnd.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace zuvsim;

namespace {
void usage() {
    std::fprintf(stderr, "usage: zuvsim_https_runner --address 127.x.y.z [--port N] --cert F --key F "
                         "[--plain] [--client-ca F] --control SOCKET [--port-file F]\n");
}
} // namespace

int main(int argc, char **argv) {
    HttpsOptions opt;
    std::string controlPath, portFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--address")
            opt.address = next();
        else if (a == "--port")
            opt.port = (unsigned)std::stoul(next());
        else if (a == "--cert")
            opt.certFile = next();
        else if (a == "--key")
            opt.keyFile = next();
        else if (a == "--plain")
            opt.tls = false;
        else if (a == "--client-ca")
            opt.clientCaFile = next();
        else if (a == "--control")
            controlPath = next();
        else if (a == "--port-file")
            portFile = next();
        else {
            usage();
            return 2;
        }
    }
    if (controlPath.empty()) {
        usage();
        return 2;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    RedfishCore core;
    HttpsFrontEnd https(core, opt);
    std::string error;
    if (!https.start(error)) {
        std::fprintf(stderr, "zuvsim_https_runner: %s\n", error.c_str());
        return 1;
    }
    int cfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (controlPath.size() >= sizeof sa.sun_path) {
        std::fprintf(stderr, "zuvsim_https_runner: control path too long\n");
        return 1;
    }
    std::strcpy(sa.sun_path, controlPath.c_str());
    unlink(controlPath.c_str());
    if (bind(cfd, (sockaddr *)&sa, sizeof sa) != 0 || listen(cfd, 8) != 0) {
        std::fprintf(stderr, "zuvsim_https_runner: control socket: %s\n", std::strerror(errno));
        return 1;
    }
    std::thread control([&] {
        for (;;) {
            int fd = accept4(cfd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::string line;
            char c;
            while (read(fd, &c, 1) == 1 && c != '\n')
                line += c;
            size_t sp = line.find(' ');
            std::string cmd = line.substr(0, sp), args = sp == std::string::npos ? "" : line.substr(sp + 1);
            bool handled = false;
            std::string reply = https.control(cmd, args, handled);
            if (!handled)
                reply = core.control(cmd, args, handled);
            if (!handled)
                reply = "error: unknown command " + cmd + "\n";
            size_t off = 0;
            while (off < reply.size()) {
                ssize_t n = write(fd, reply.data() + off, reply.size() - off);
                if (n <= 0)
                    break;
                off += (size_t)n;
            }
            close(fd);
        }
    });
    if (!portFile.empty()) {
        std::string tmp = portFile + ".tmp";
        std::ofstream(tmp) << https.port() << "\n";
        std::rename(tmp.c_str(), portFile.c_str());
    }
    int sig = 0;
    sigwait(&set, &sig);
    shutdown(cfd, SHUT_RDWR);
    close(cfd);
    control.join();
    unlink(controlPath.c_str());
    https.stop();
    return 0;
}
