#include "ItCmdRoot.h"

#include <unistd.h>

#include <sstream>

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
        std::string t = l + "\t";
        // Configuration actions 2-5 write a page; IO-unit control resets.
        for (const char *a : {"action=2\t", "action=3\t", "action=4\t", "action=5\t", "reset"})
            if (t.find(a) != std::string::npos)
                ++n;
    }
    return n;
}

std::string itPages(const std::string &more) {
    std::string s = R"("pages": [
      {"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 230], [16, 1, 0], [24, 2, 7000], [26, 2, 2]]},
      {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimHBA 9600-16i"], [44, 16, "ASM-0042"], [60, 16, "SP00112233"]]},
      {"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]},
      {"type": 9, "number": 11, "length": 92, "set": [[78, 1, 64], [80, 2, 1024], [82, 2, 512]]},
      {"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000002"]]},
      {"type": 9, "number": 7, "length": 64},
      {"type": 0, "number": 11, "length": 48, "set": [[8, 1, 2], [9, 1, 6]]},
      {"ext": 27, "number": 1, "length": 32, "set": [[8, 2, "0x1200"]]})";
    if (!more.empty())
        s += ",\n" + more;
    return s + "]";
}

std::string itDrives() {
    return R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1, "deviceInfo": "0x81", "ssd": true,
         "luns": [1953525167], "vendor": "ATA", "product": "SIM SSD"},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
         "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]}}])";
}

const char *const kItDriveRows = "2:0       0 JBOD  -  465.761 GB SAS  HDD -   -  512B SAS HDD          -  \n"
                                 "2:1       1 JBOD  -  931.513 GB SATA SSD -   -  512B SIM SSD          -  \n";

std::string compactJson(const std::string &out) {
    std::string s;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 6, "&quot;") == 0) {
            s += '"';
            i += 5;
        } else if (out[i] != ' ' && out[i] != '\t' && out[i] != '\n') {
            s += out[i];
        }
    }
    return s;
}

std::string valueOf(const std::string &out, const std::string &key) {
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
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
