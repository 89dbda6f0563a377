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
