#include "HelpTestSupport.h"

#include "CpFactory.h"
#include "GlobalOutput.h"
#include "KlvTokens.h"

namespace helptest {

const std::vector<Entry> &table() {
    static std::vector<Entry> entries = [] {
        std::vector<Entry> out;
        gConstructor(); // the processor's shared documents
        HelpCp cp;
        HelpCp::HelpNode *db = cp.CreateHelpDB();
        size_t n = cp.helpdbsz / sizeof(HelpCp::HelpNode);
        for (size_t i = 0; i < n; ++i) {
            Entry e;
            e.number = static_cast<int>(i + 1);
            for (auto t = db[i].tags.tags.begin(); t != db[i].tags.tags.end(); ++t)
                e.tags.push_back(*t);
            e.text = db[i].str != nullptr ? db[i].str : "";
            e.proc = db[i].supported_token;
            e.oem = db[i].OEM;
            out.push_back(e);
        }
        return out;
    }();
    return entries;
}

const std::set<unsigned int> &registeredInStandardBuild() {
    static const std::set<unsigned int> ids = {2,  3,  4,  5,  11, 14, 17, 18, 26, 29, 31, 34,  40,  42,  43,  45, 54,
                                               59, 68, 71, 83, 91, 93, 97, 101, 102, 104, 110, 111, 113};
    return ids;
}

bool shownInStandardBuild(const Entry &e) {
    if (e.proc == 0)
        return true;
    if (registeredInStandardBuild().count(e.proc) == 0)
        return false;
    return e.oem == 0 || e.oem == 3;
}

std::string printed(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "%s") == 0) {
            out += "kelvra";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool hasTag(const Entry &e, unsigned int code) {
    for (unsigned int t : e.tags)
        if (t == code)
            return true;
    return false;
}

bool matches(const Entry &e, const std::vector<unsigned int> &query) {
    for (unsigned int q : query)
        if (q != TOKEN_ASTERIX && !hasTag(e, q))
            return false;
    return true;
}

std::string listing(const std::vector<unsigned int> &query, bool detailed) {
    std::string out;
    for (const Entry &e : table())
        if (shownInStandardBuild(e) && matches(e, query))
            out += printed(e.text) + (detailed ? "\n\n" : "");
    return out;
}

std::string helpBanner() {
    return "\n      Kelvra SAS Customization Utility Ver 007.3210.0000.0000 Mar 19, 2025\n\n"
           "    Copyright (c) 2025 Kelvra project. All rights reserved.\n\n\n";
}

std::string xmlDecode(const std::string &s) {
    static const struct {
        const char *entity;
        char c;
    } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool done = false;
        for (const auto &e : kEntities) {
            size_t len = std::char_traits<char>::length(e.entity);
            if (s.compare(i, len, e.entity) == 0) {
                out += e.c;
                i += len;
                done = true;
                break;
            }
        }
        if (!done)
            out += s[i++];
    }
    return out;
}

void registerAll() {
    reg_cli_cp();
    initCmdSubPro();
    initITCmdSubPro();
}

} // namespace helptest
