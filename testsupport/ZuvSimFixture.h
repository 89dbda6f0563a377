#pragma once
// Starts the stand-in controller (zuvsim) in a test's temporary root, waits
// until its device nodes are mounted and its control socket answers, and
// always stops it and unmounts the nodes again, also when the test fails.
#include "TempRoot.h"

#include <string>
#include <vector>

namespace testsupport {

struct ZuvSimOptions {
    std::string nodes;   // e.g. "0,1,3" or "0-29"; empty: the default set
    bool noPoll = false; // the nodes do not support poll()
    // Further command-line arguments, e.g. the HTTPS front end:
    // {"--https", "127.0.0.1", "--https-cert", C, "--https-key", K, "--https-port-file", F}
    std::vector<std::string> extraArgs = {};
};

class ZuvSim {
public:
    // Throws std::runtime_error when the stand-in cannot be started; what it
    // had started or mounted is stopped and unmounted first.
    explicit ZuvSim(const TempRoot &root, const ZuvSimOptions &options = {});
    ~ZuvSim();
    ZuvSim(const ZuvSim &) = delete;
    ZuvSim &operator=(const ZuvSim &) = delete;

    // Sends one control line; returns the data lines of the reply. Throws
    // when the reply is an error.
    std::vector<std::string> command(const std::string &line);
    // The same, returning false instead of throwing; `error` receives the text.
    bool tryCommand(const std::string &line, std::vector<std::string> *lines = nullptr, std::string *error = nullptr);

    // Decoded request log of the stand-in, and lines of it containing `needle`.
    std::vector<std::string> log();
    std::vector<std::string> logMatching(const std::string &needle);
    void clearLog();

    const std::string &mountPoint() const { return mountPoint_; }
    std::string nodePath(int n) const;
    const std::string &pkiDir() const { return pkiDir_; }
    const std::string &repoDir() const { return repoDir_; }
    // What the stand-in wrote to its standard output and error.
    std::string output() const;

private:
    void stop();
    bool mounted() const;
    std::string root_, mountPoint_, socketPath_, pkiDir_, repoDir_, logFile_;
    int pid_ = -1;
    int fd_ = -1;
    std::string pending_;
};

} // namespace testsupport
