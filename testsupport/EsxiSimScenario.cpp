#include "EsxiSimScenario.h"

#include <sstream>

namespace testsupport {

std::string simIoc(unsigned instance, const std::string &extra) {
    std::string s = "{\"instance\": " + std::to_string(instance);
    if (!extra.empty())
        s += ", " + extra;
    return s + "}";
}

std::string simInstances(const std::vector<std::string> &iocs) {
    std::string s = "{\"instances\": [";
    for (size_t i = 0; i < iocs.size(); ++i)
        s += (i ? ", " : "") + iocs[i];
    return s + "]}";
}

std::string simItPages(const std::string &more) {
    std::string s = R"("pages": [
      {"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 230], [16, 1, 0], [24, 2, 7000], [26, 2, 2]]},
      {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimHBA 4200-16q"], [44, 16, "ASM-0042"], [60, 16, "SP00112233"]]},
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

std::string simItDrives() {
    return R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1, "deviceInfo": "0x81", "ssd": true,
         "luns": [1953525167], "vendor": "ATA", "product": "SIM SSD"},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
         "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]}}])";
}

std::vector<std::string> simJournal(const TempRoot &root) {
    std::vector<std::string> lines;
    std::istringstream in(slurp(root.at("/esxisim/journal.log")));
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

std::size_t simJournalCount(const TempRoot &root, const std::vector<std::string> &fields) {
    std::size_t n = 0;
    for (const std::string &l : simJournal(root)) {
        bool all = true;
        for (const std::string &f : fields)
            all = all && (l + "\t").find(f + "\t") != std::string::npos;
        n += all;
    }
    return n;
}

} // namespace testsupport
