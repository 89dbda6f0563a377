#pragma once
// kavri's log files in a test root, read back entry by entry.
#include "TempRoot.h"

#include <string>
#include <vector>

namespace testsupport {

struct KavriLogEntry {
    std::string level; // "INFO", "WARN", "ERROR"
    std::string text;  // as the logger wrapped it
};

// The entries of a kavri log file's text: "[LEVEL] :: time :: [file:line] :: text",
// the text going on over the following lines up to a blank line.
std::vector<KavriLogEntry> parseKavriLog(const std::string &text);

// kavri's log files "<base>_1.log" to "<base>_9.log" in the root's tool
// temporary folder, joined.
std::string kavriLogs(const TempRoot &root, const std::string &base);

// Waits until the service has ended its first poll (it logs its polling interval).
bool waitForFirstPoll(const TempRoot &root, int timeoutMs = 60000);

} // namespace testsupport
