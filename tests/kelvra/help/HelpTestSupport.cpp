/*
 * Reads the help table out of a help processor and rebuilds from it the text a help listing is
 * expected to print. table() supplies the entries, listing() keeps those that pass both
 * shownInStandardBuild() and matches(), and printed() fills in the program name. The general help
 * and the banner are literals instead, so a change of their wording in the program has to be made
 * here too.
 */
#include "HelpTestSupport.h"

#include "CpFactory.h"
#include "GlobalOutput.h"
#include "KlvTokens.h"

namespace helptest {

const std::vector<Entry> &table() {
    // The lambda runs on the first call only; later calls get the same vector. Tags and texts are
    // copied, so the entries do not depend on the local processor once it is gone.
    static std::vector<Entry> entries = [] {
        std::vector<Entry> out;
        gConstructor(); // the processor's shared documents
        HelpCp cp;
        HelpCp::HelpNode *db = cp.CreateHelpDB();
        // helpdbsz is a size in bytes, hence the division, and it is read only after
        // CreateHelpDB() has run.
        size_t n = cp.helpdbsz / sizeof(HelpCp::HelpNode);
        for (size_t i = 0; i < n; ++i) {
            Entry e;
            e.number = static_cast<int>(i + 1);
            for (auto t = db[i].tags.tags.begin(); t != db[i].tags.tags.end(); ++t)
                e.tags.push_back(*t);
            // A std::string must not be built from a null pointer. A node without text still gets
            // an entry, so numbers keep matching table positions.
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
    static const std::set<unsigned int> ids = {2,  3,  4,  5,  11, 14, 17, 18, 26, 29,  31,  34,  40,  42,  43,
                                               45, 54, 59, 68, 71, 83, 91, 93, 97, 101, 102, 104, 110, 111, 113};
    return ids;
}

bool shownInStandardBuild(const Entry &e) {
    // This return comes before the edition check, so an entry without a processor is shown
    // whatever its oem. With proc 2, oem 3 is shown and oem 1 is not; proc 6 is not registered and
    // stays hidden for every oem.
    if (e.proc == 0)
        return true;
    if (registeredInStandardBuild().count(e.proc) == 0)
        return false;
    return e.oem == 0 || e.oem == 3;
}

std::string printed(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // At the last character compare() sees one character only, so a trailing "%" is copied.
        // Other sequences such as "%d" stay as they are, and "%%s" becomes "%kelvra".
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
    // An empty query matches every entry, as does one holding only TOKEN_ASTERIX.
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

std::string generalHelpPrinted() {
    // The blanks before some line ends and the double space in "add  verbose help" belong to the
    // expected text.
    return "help - lists all the commands with their usage. E.g. kelvra help\n"
           "<command> help - gives details about a particular command. E.g. kelvra add help\n"
           "\n"
           "List of commands:\n"
           "\n"
           "Commands   Description\n"
           "-------------------------------------------------------------------\n"
           "add        Adds/creates a new element to controller like VD,Spare..etc\n"
           "delete     Deletes an element like VD,Spare\n"
           "show       Displays information about an element\n"
           "set        Set a particular value to a property \n"
           "get        Get a particular value to a property \n"
           "compare    Compares particular value to a property\n"
           "start      Start background operation\n"
           "stop       Stop background operation\n"
           "pause      Pause background operation\n"
           "resume     Resume background operation\n"
           "download   Downloads file to given device\n"
           "expand     expands size of given drive\n"
           "insert     inserts new drive for missing\n"
           "transform  downgrades the controller\n"
           "reset      resets the controller phy\n"
           "split      splits the logical drive mirror\n"
           "/cx        Controller specific commands\n"
           "/ex        Enclosure specific commands\n"
           "/sx        Slot/PD specific commands\n"
           "/vx        Virtual drive specific commands\n"
           "/dx        Disk group specific commands\n"
           "/fall      Foreign configuration specific commands\n"
           "/px        Phy specific commands\n"
           "/lnx       Lane specific commands\n"
           "/[bbu|vlt]  Battery Backup Unit, Veltro commands\n"
           "Other aliases : brevo, freespace, sysinfo\n"
           "\n"
           "Use a combination of commands to filter the output of help further.\n"
           "E.g. 'kelvra cx show help' displays all the show operations on cx.\n"
           "Use verbose for detailed description E.g. 'kelvra add  verbose help'\n"
           "Use 'page[=x]' as the last option in all the commands to set the page break.\n"
           "X=lines per page. E.g. 'kelvra help page=10'\n"
           "Use J as the last option to print the command output in JSON format\n"
           "Command options must be entered in the same order as displayed in the help of \n"
           "the respective commands.\n"
           "Use 'nolog' option to disable debug logging. E.g. 'kelvra show nolog'\n";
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
    // One pass, and decoded characters are not looked at again: "&amp;lt;" gives "&" at i = 0,
    // goes on at i = 5 and ends as "&lt;", not "<". Anything else, numeric references included, is
    // copied unchanged.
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
