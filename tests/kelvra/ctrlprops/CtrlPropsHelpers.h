#pragma once
// Reading the answers of the controller property commands: the rows of a
// JSON answer, its status and description, and record bytes as hex.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <memory>

#include "E2EHelpers.h"

namespace ctrlprops {

// A test root with the simulated firmware and runs of the program on /c0
// with JSON output; later runs keep the state earlier ones left.
class PropsRig : public testing::Test {
protected:
    void stage(const std::string &scenario) {
        root_.reset(new testsupport::TempRoot());
        fe::stageRaidLibrary(*root_, scenario);
    }
    fe::Run run(std::vector<std::string> args) {
        args.insert(args.begin(), "/c0");
        args.push_back("J");
        return fe::kelvra(*root_, args);
    }
    std::string journal() const { return testsupport::slurp(root_->path() + "/parvelsim/journal.log"); }
    std::unique_ptr<testsupport::TempRoot> root_;
};

// The flat objects of an answer that carry `key`, one line each: their
// members joined by '|'.
inline std::vector<std::string> objects(const std::string &out, const std::string &key) {
    std::string s = fe::unescape(out);
    std::vector<std::string> found;
    std::regex object("\\{([^{}\\[\\]]*\"" + key + "\"[^{}\\[\\]]*)\\}");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), object); it != std::sregex_iterator(); ++it) {
        std::string body = (*it)[1].str(), row;
        std::regex member("\"([^\"]*)\" : (\"[^\"]*\"|-?[0-9]+)");
        for (auto m = std::sregex_iterator(body.begin(), body.end(), member); m != std::sregex_iterator(); ++m) {
            std::string v = (*m)[2].str();
            if (v.front() == '"')
                v = v.substr(1, v.size() - 2);
            row += (row.empty() ? "" : "|") + (*m)[1].str() + "=" + v;
        }
        found.push_back(row);
    }
    return found;
}

// The property rows of an answer.
inline std::vector<std::string> rows(const std::string &out) { return objects(out, "Ctrl_Prop"); }

inline std::string status(const std::string &out) {
    std::smatch m;
    std::string s = fe::unescape(out);
    return std::regex_search(s, m, std::regex("\"Status\" : \"(Success|Failure)\"")) ? m[1].str() : "";
}

inline std::string describe(const std::string &out) {
    std::smatch m;
    std::string s = fe::unescape(out);
    return std::regex_search(s, m, std::regex("\"Description\" : \"([^\"]*)\"")) ? m[1].str() : "";
}

inline std::string hexOf(const std::vector<uint8_t> &b) {
    static const char *d = "0123456789abcdef";
    std::string s;
    for (uint8_t v : b)
        s += {d[v >> 4], d[v & 15]};
    return s;
}

} // namespace ctrlprops
