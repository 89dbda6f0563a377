#pragma once
// A program run on a pseudo-terminal, for prompts that read the terminal.
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class PtySession {
public:
    PtySession(const std::string &program, const std::vector<std::string> &args,
               const std::map<std::string, std::string> &env = {}, const std::string &cwd = "");
    ~PtySession();
    PtySession(const PtySession &) = delete;
    PtySession &operator=(const PtySession &) = delete;

    // Reads until the screen text so far contains `text`; false on time-out or end.
    bool expect(const std::string &text, int timeoutMs = 10000);
    void send(const std::string &bytes);
    // Waits for the program to end, reading what is left; returns its exit code
    // (-1 when it ended by a signal or did not end in time, then it is killed).
    int wait(int timeoutMs = 10000);
    // Everything read from the terminal so far.
    const std::string &output() const { return output_; }
    // The program's process id (it leads its own session and process group);
    // -1 once waited for.
    pid_t pid() const { return pid_; }
    // The signal that ended the program, as the last wait saw it; 0 when it
    // exited or has not ended.
    int endSignal() const { return endSignal_; }

private:
    bool readSome(int timeoutMs);
    int master_ = -1;
    pid_t pid_ = -1;
    int endSignal_ = 0;
    std::string output_;
};

} // namespace testsupport
