/*
 * Prepares a scratch root with the library and a simulated RAID controller, then runs the real
 * kelvra program in it and reads back its text output and the simulator's journal. SetUp must come
 * before a run, because kelvra starts in the root's /work directory. A test describes its IT
 * controller through controller, runs kelvra, then checks the output with valueOf and the requests
 * with mutations.
 */
#include "ItCmdRoot.h"

#include <unistd.h>

#include <sstream>

#include "EsxiSimScenario.h"

namespace itcmds {

void ItCmdRoot::SetUp() {
    ItRoot::SetUp();
    root.mkdirs("/opt/kelvra/lib64");
    ASSERT_EQ(
        symlink((testsupport::libDir() + "/libparvel.so").c_str(), root.at("/opt/kelvra/lib64/libparvel.so").c_str()),
        0);
    root.writeFile("/parvelsim/scenario.json",
                   R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}}]})");
    root.mkdirs("/work");
}

void ItCmdRoot::controller(const std::string &extra) { scenario(itlib::instances({itlib::ioc(0, extra)})); }

testsupport::RunResult ItCmdRoot::kelvra(const std::vector<std::string> &args) {
    testsupport::RunOptions opts;
    opts.env = root.env();
    opts.cwd = root.at("/work");
    opts.timeoutMs = 60000;
    return testsupport::runProgram(testsupport::binDir() + "/kelvra", args, opts);
}

size_t ItCmdRoot::mutations() const {
    size_t n = 0;
    for (const std::string &l : journal()) {
        // The added tab closes the last field as well, so action=2 matches at the end of a line
        // but not inside action=20.
        std::string t = l + "\t";
        // Configuration actions 2-5 write a page; IO-unit control resets.
        for (const char *a : {"action=2\t", "action=3\t", "action=4\t", "action=5\t", "reset"})
            if (t.find(a) != std::string::npos)
                ++n;
    }
    return n;
}

std::string itPages(const std::string &more) { return testsupport::simItPages(more); }

std::string itDrives() { return testsupport::simItDrives(); }

const char *const kItDriveRows = "2:0       0 JBOD  -  465.761 GB SAS  HDD -   -  512B SAS HDD          -  \n"
                                 "2:1       1 JBOD  -  931.513 GB SATA SSD -   -  512B SIM SSD          -  \n";

std::string valueOf(const std::string &out, const std::string &key) {
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        // Splits at the first " = ", so a value may contain another one. Padding before the sign
        // is dropped, and the first matching key wins.
        size_t p = l.find(" = ");
        if (p == std::string::npos)
            continue;
        std::string k = l.substr(0, p);
        while (!k.empty() && k.back() == ' ')
            k.pop_back();
        if (k == key)
            return l.substr(p + 3);
    }
    return "<none>";
}

} // namespace itcmds
