#include "KelvraWithSims.h"

#include <unistd.h>

namespace testsupport {

bool addRaidSim(TempRoot &root) {
    root.mkdirs("/opt/kelvra/lib64");
    if (symlink((libDir() + "/libparvel.so").c_str(), root.at("/opt/kelvra/lib64/libparvel.so").c_str()) != 0)
        return false;
    root.writeFile("/parvelsim/scenario.json",
                   R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}}]})");
    return true;
}

RunResult runKelvraInRoot(TempRoot &root, const std::vector<std::string> &args) {
    root.mkdirs("/work");
    RunOptions opts;
    opts.env = root.env();
    opts.cwd = root.at("/work");
    opts.timeoutMs = 60000;
    return runProgram(binDir() + "/kelvra", args, opts);
}

std::size_t occurrences(const std::string &text, const std::string &needle) {
    std::size_t n = 0;
    for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        ++n;
    return n;
}

std::string compactJson(const std::string &out) {
    std::string s;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 6, "&quot;") == 0) {
            s += '"';
            i += 5;
        } else if (out[i] != ' ' && out[i] != '\t' && out[i] != '\n') {
            s += out[i];
        }
    }
    return s;
}

} // namespace testsupport
