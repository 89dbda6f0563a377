#include "KavriLog.h"

#include "WaitFor.h"

#include <sstream>

namespace testsupport {

std::vector<KavriLogEntry> parseKavriLog(const std::string &text) {
    std::vector<KavriLogEntry> entries;
    std::istringstream in(text);
    std::string line;
    bool open = false;
    while (std::getline(in, line)) {
        if (line.empty()) {
            open = false;
            continue;
        }
        const size_t close = line.find("] :: ");
        if (line[0] == '[' && close != std::string::npos && close < 8) {
            const size_t body = line.find("] :: ", close + 5);
            entries.push_back({line.substr(1, close - 1), body == std::string::npos ? "" : line.substr(body + 5)});
            open = true;
        } else if (open) {
            entries.back().text += "\n" + line;
        }
    }
    return entries;
}

std::string kavriLogs(const TempRoot &root, const std::string &base) {
    std::string all;
    for (int n = 1; n < 10; ++n) {
        const std::string f = "/opt/kavri/tmp/" + base + "_" + std::to_string(n) + ".log";
        if (root.exists(f))
            all += root.readFile(f);
    }
    return all;
}

std::string withoutBlanks(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            out += c;
    return out;
}

bool logHolds(const std::string &log, const std::string &text) {
    return withoutBlanks(log).find(withoutBlanks(text)) != std::string::npos;
}

size_t logCount(const std::string &log, const std::string &text) {
    const std::string in = withoutBlanks(log), what = withoutBlanks(text);
    size_t n = 0;
    if (what.empty())
        return n;
    for (size_t p = in.find(what); p != std::string::npos; p = in.find(what, p + 1))
        ++n;
    return n;
}

bool waitForFirstPoll(const TempRoot &root, int timeoutMs) {
    return waitFor(
        [&] { return kavriLogs(root, "kavriservice").find("PollingIntervalInMinutes=") != std::string::npos; },
        timeoutMs);
}

} // namespace testsupport
