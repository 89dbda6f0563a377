#pragma once
// Shared pieces of the help tests: the table as data, the standard build's
// view of it and captured processor output.
#include <set>
#include <string>
#include <vector>

#include "HelpCp.h"

namespace helptest {

struct Entry {
    int number; // from 1
    std::vector<unsigned int> tags;
    std::string text;
    unsigned int proc;
    unsigned int oem;
};

// The table in order, read through a help processor.
const std::vector<Entry> &table();

// Processor ids that the standard build registers, of those help entries name.
const std::set<unsigned int> &registeredInStandardBuild();

// Whether the standard build shows the entry: no processor named, or a
// registered one and an edition code of 0 or 3.
bool shownInStandardBuild(const Entry &e);

// The text as printed: every "%s" replaced by "kelvra".
std::string printed(const std::string &text);

bool hasTag(const Entry &e, unsigned int code);

// Whether every queried code but "*" is among the entry's tags.
bool matches(const Entry &e, const std::vector<unsigned int> &query);

// What a listing prints after the banner: every shown matching entry in table
// order, each followed by a blank line pair when detailed.
std::string listing(const std::vector<unsigned int> &query, bool detailed);

// The general help text as the standard build prints it.
std::string generalHelpPrinted();

// The banner of the help processor.
std::string helpBanner();

// Undoes the XML encoding of the screen text.
std::string xmlDecode(const std::string &s);

// Runs both registration sets once, as the program does before a command.
void registerAll();

} // namespace helptest
