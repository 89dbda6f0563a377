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

// The text with its blanks and line breaks left out: what the logger wrote
// of a message, whatever lines it wrapped it over (a long path of a test
// root is cut anywhere).
std::string withoutBlanks(const std::string &text);
// Whether a log holds `text`, blanks and line breaks not compared.
bool logHolds(const std::string &log, const std::string &text);
// How often a log holds `text`, blanks and line breaks not compared.
size_t logCount(const std::string &log, const std::string &text);

// Waits until the service has ended its first poll (it logs its polling interval).
bool waitForFirstPoll(const TempRoot &root, int timeoutMs = 60000);

} // namespace testsupport
