#pragma once
// A stand-in journal line as the question it asked: the line without the
// fields that tell how it was answered; and who asked it.
#include <sstream>
#include <string>

namespace testsupport {

inline std::string journalQuestion(const std::string &line) {
    std::string q;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, '\t');)
        if (f.rfind("status=", 0) != 0 && f.rfind("ioc=", 0) != 0 && f.rfind("rc=", 0) != 0 &&
            f.rfind("errno=", 0) != 0)
            q += f + "\t";
    return q;
}

// Whether a journal line is of a call the program's main thread made (the
// command's own), not one of its library's background threads (a monitor's
// pass, an event delivery), which ask on their own schedule.
inline bool commandsCall(const std::string &line) {
    return (line + "\t").find("\tthread=other\t") == std::string::npos;
}

} // namespace testsupport
