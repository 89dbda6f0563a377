#pragma once
// What a test reads of a process from /proc: its state fields, and whether
// it still runs.
#include "TempRoot.h"

#include <string>
#include <vector>

namespace testsupport {

// The fields of /proc/<pid>/stat after the command name; empty when the
// process is not there.
inline std::vector<std::string> statFields(const std::string &pid) {
    // Read whole, without throwing when the process ends between open and read.
    const std::string text = slurp("/proc/" + pid + "/stat");
    std::vector<std::string> fields;
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return fields;
    std::string field;
    for (size_t i = close + 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    return fields;
}

// A process that no longer runs (gone, or a zombie left for its reaper).
inline bool processGone(const std::string &pid) {
    const auto f = statFields(pid);
    return f.empty() || f[0] == "Z" || f[0] == "X";
}

} // namespace testsupport
