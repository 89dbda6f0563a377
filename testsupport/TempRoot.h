#pragma once
// A fresh temporary root per test. It stands in for "/" for the programs under
// test: both programs' root-prefix variables point at it, the fake host
// commands come first on PATH, and everything is removed at the end, after
// what still runs for the root outside the test's session has been stopped.
#include <map>
#include <string>
#include <vector>

#include "ScopedEnv.h"

namespace testsupport {

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    const std::string &path() const { return root_; }
    // Path of an absolute system path inside the root ("/opt/x" -> "<root>/opt/x").
    std::string at(const std::string &absPath) const;

    // Writes a file (creating its folders) inside the root; returns its full path.
    std::string writeFile(const std::string &absPath, const std::string &content, int mode = 0644) const;
    // Makes a character device node (creating its folders) inside the root, so
    // that no test depends on the machine's own nodes; returns its full path.
    std::string charDevice(const std::string &absPath, unsigned major, unsigned minor) const;
    std::string readFile(const std::string &absPath) const;
    bool exists(const std::string &absPath) const;
    void mkdirs(const std::string &absPath) const;

    // Fake host commands: the answer for calls whose argument text matches a
    // shell glob, and the argv log of every call.
    void fakeAnswer(const std::string &command, const std::string &glob, const std::string &out, int exitCode = 0,
                    const std::string &err = "") const;
    void fakeDefault(const std::string &command, const std::string &out, int exitCode = 0) const;
    std::vector<std::vector<std::string>> fakeCalls(const std::string &command = "") const;

    // Environment the programs under test run with (also set in this process).
    const std::map<std::string, std::string> &env() const { return env_; }

private:
    std::string root_;
    std::map<std::string, std::string> env_;
    std::vector<ScopedEnv> scoped_;
    int answerSeq_ = 0;
};

std::string sourceDir();  // repository checkout
std::string binDir();     // built programs
std::string libDir();     // built shared libraries
std::string hostbinDir(); // fake host commands

// A fresh folder (mode 0700) in the temporary folder TMPDIR names, else
// /tmp; its name starts with `prefix`. The caller removes it.
std::string tempFolder(const std::string &prefix);

std::string slurp(const std::string &file);
void removeTree(const std::string &path);

} // namespace testsupport
