/*
 * Prints the version banner, then the general help, nothing more, or the table entries that match
 * the tags of the query. process collects the tags, builds the table, and lets predictVerbose
 * switch the query to detailed help when exactly one visible entry matches. Each entry must pass
 * both isNotSupported, which hides what this build or edition lacks, and isTagsInNode. Help texts
 * go out through print_translate_oem_names, which puts in the program name, so the same text
 * serves each edition.
 */
#include "HelpCp.h"

#include <cstring>
#include <string>

#include "CmdObject.h"
#include "CpControllerMgmt.h"
#include "CpFactory.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "json/writer.h"

const char *const KLV_BUILD_YEAR = "2025";

// Not a printf format: print_translate_oem_names replaces each "%s" with the program name, so the
// number of marks is free, and other percent signs would be printed as they stand.
const char *const HELP_GENERAL_TEXT = "help - lists all the commands with their usage. E.g. %s help\n"
                                      "<command> help - gives details about a particular command. E.g. %s add help\n"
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
                                      "E.g. '%s cx show help' displays all the show operations on cx.\n"
                                      "Use verbose for detailed description E.g. '%s add  verbose help'\n"
                                      "Use 'page[=x]' as the last option in all the commands to set the page break.\n"
                                      "X=lines per page. E.g. '%s help page=10'\n"
                                      "Use J as the last option to print the command output in JSON format\n"
                                      "Command options must be entered in the same order as displayed in the help of \n"
                                      "the respective commands.\n"
                                      "Use 'nolog' option to disable debug logging. E.g. '%s show nolog'\n";

// The two build flags are tested first, isSCU ahead of isOEM, and the run-time edition check
// counts only when both are off.
const char *binaryname(bool caps) {
    if (isSCU)
        return caps ? "KelvraF" : "kelvraf";
    if (isOEM)
        return caps ? "KelvraO" : "kelvrao";
    if (CpControllerMgmt::isOEMHonoured(1))
        return caps ? "Kelvra" : "kelvra";
    return caps ? "FaskCli" : "faskcli";
}

std::string versionBanner() {
    return std::string("\n      ") + binaryname(true) + " SAS Customization Utility Ver " + KLV_CLI_VERSION +
           "\n\n    Copyright (c) " + KLV_BUILD_YEAR + " " + binaryname(true) + " project. All rights reserved.";
}

// Null text prints nothing. The name is written straight to the output and not into the copy, so
// it is not searched for marks itself.
void print_translate_oem_names(const char *text) {
    if (text == nullptr)
        return;
    json::Writer *w = json::WriterFactory::getWriter();
    const std::string copy(text);
    const char *name = binaryname(false);
    size_t at = 0;
    // For "use %s help" the mark is at 4: "use " and the name are written, at becomes 6, and the
    // rest, " help", is written after the loop.
    for (size_t mark = copy.find("%s"); mark != std::string::npos; mark = copy.find("%s", at)) {
        if (mark > at)
            w->puts(copy.substr(at, mark - at));
        w->puts(name);
        at = mark + 2;
    }
    if (at < copy.size())
        w->puts(copy.c_str() + at);
}

void HelpCp::HelpNode::print() const { print_translate_oem_names(str); }

// The controller type is ignored, so help is available for each type.
HelpCp *HelpCp::create(unsigned short) { return new HelpCp(); }

ArrayList<unsigned short> *HelpCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_HELP);
    return ids;
}

// The order of tags does not matter, and one queried tag missing from the entry rejects it. An
// empty query, or one of "*" alone, matches each entry.
bool HelpCp::isTagsInNode(const TAGS_LIST &query, const HelpNode &node) const {
    for (auto q = query.begin(); q != query.end(); ++q) {
        if (*q == TOKEN_ASTERIX)
            continue;
        bool found = false;
        for (auto t = node.tags.tags.begin(); t != node.tags.tags.end() && !found; ++t)
            found = *t == *q;
        if (!found)
            return false;
    }
    return true;
}

bool HelpCp::isNotSupported(const HelpNode &node) const {
    // An entry without a processor id is shown in each edition, since this return comes before the
    // OEM tests.
    if (node.supported_token == 0)
        return false;
    // The range test must come first: it keeps an id that is too large from being cut to 16 bits
    // and looked up as another one.
    CpSubFactory *factory = CpSubFactory::getInstance();
    // isRegistered answers true when no processor serves the id.
    if (node.supported_token >= CpSubFactory::MAX_PROCESSOR_IDS ||
        factory->isRegistered(static_cast<U16>(node.supported_token)))
        return true;
    if (node.OEM == 0)
        return false;
    const bool firstHonoured = CpControllerMgmt::isOEMHonoured(1);
    // Code 255 is hidden under DUNMAR when code 1 is honoured; when code 1 is not honoured it
    // falls through to the general rule.
    if (node.OEM == 255 && firstHonoured)
        return CpControllerMgmt::isOEMDUNMAR();
    // Shown only if the entry's own code is honoured and, where code 1 is honoured too, the
    // edition is DUNMAR. An entry with code 1 is thus shown only when code 1 is honoured under
    // DUNMAR.
    const bool own = CpControllerMgmt::isOEMHonoured(static_cast<unsigned char>(node.OEM & 0xFF));
    return !(own && (!firstHonoured || CpControllerMgmt::isOEMDUNMAR()));
}

// Needs the table built, because entryCount is taken from helpdbsz. Counting stops at 2, as only a
// single match changes the query; none or several leave it alone.
void HelpCp::predictVerbose(TAGS_LIST &query) {
    size_t matches = 0;
    for (size_t i = 0; i < entryCount() && matches < 2; ++i)
        if (!isNotSupported(helpdb[i]) && isTagsInNode(query, helpdb[i]))
            ++matches;
    if (matches != 1)
        return;
    // Only the first usage tag is replaced, and a query without one stays as it is.
    for (auto q = query.begin(); q != query.end(); ++q)
        if (*q == TOKEN_TAG_CMDSYTX) {
            *q = TOKEN_TAG_DETAILED;
            return;
        }
}

bool HelpCp::isDetailed(const TAGS_LIST &query) const {
    for (auto q = query.begin(); q != query.end(); ++q)
        if (*q == TOKEN_TAG_DETAILED)
            return true;
    return false;
}

// Returns -1 when the general help is printed, on request or for want of a match, and 0 otherwise.
int HelpCp::process(CpController *, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering HelpCp::process ");
    int result = 0;
    // Deleted at the end; a return added in between would have to delete it too.
    TAGS_LIST *query = new TAGS_LIST();
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    KeyValuePairList empty;
    // A parsed object of another type, or one without attributes, gives an empty list. The query
    // is then empty too, and each visible entry is printed.
    KeyValueAdapter attrs(cmd != nullptr && cmd->getAttributeList() != nullptr ? *cmd->getAttributeList() : empty);
    for (U32 i = 0; i < attrs.count(TOKEN_HELP_TAG); ++i)
        query->push_back(static_cast<unsigned int>(*attrs.get(TOKEN_HELP_TAG, i)));

    // The order matters: predictVerbose reads the table, and isDetailed must see the query after
    // predictVerbose may have changed it.
    helpdb = CreateHelpDB();
    predictVerbose(*query);
    const bool detailed = isDetailed(*query);

    // Set before the first output, because print_translate_oem_names fetches the writer from the
    // factory itself.
    json::WriterFactory::setWriterType(json::LegacyWriter);
    json::Writer *w = json::WriterFactory::getWriter();
    json::Writer::outstr = "";

    w->printf("%s\n\n\n", versionBanner().c_str());

    // Tested before the version token, so a request with both prints the general help.
    if (attrs.count(TOKEN_HELP_HELP) > 0) {
        print_translate_oem_names(HELP_GENERAL_TEXT);
        result = -1;
    } else if (attrs.count(TOKEN_CLIVERSION) > 0) {
        // version query: the banner only
    } else {
        size_t printed = 0;
        for (size_t i = 0; i < entryCount(); ++i) {
            const HelpNode &node = helpdb[i];
            if (isNotSupported(node) || !isTagsInNode(*query, node))
                continue;
            ++printed;
            node.print();
            if (detailed)
                w->printf("\n\n");
        }
        // Counts entries really printed, so a query that matches only hidden entries also ends
        // here.
        if (printed == 0) {
            w->printf("\nCould not find help for the given combination of commands\n\n");
            print_translate_oem_names(HELP_GENERAL_TEXT);
            result = -1;
        }
    }

    json::Writer::pageprint();
    errorHandled = true;
    delete query;
    return result;
}
