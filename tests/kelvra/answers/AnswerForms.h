#pragma once
// The command forms of kelvra's help table that the stand-ins serve, one
// concrete command line each, and the controller families that run it.
#include <string>
#include <vector>

namespace answers {

// RAID over the RAID library's stand-in; IT and IR over the hypervisor's.
enum Family : unsigned { kRaid = 1, kIt = 2, kIr = 4 };

struct Form {
    unsigned families;
    const char *line;      // blank-separated arguments, the controller as /c0
    bool textOnly = false; // answers in plain text whatever the output asked (version, help)
};

const std::vector<Form> &forms();
// The arguments of a form's line.
std::vector<std::string> argsOf(const Form &form);
const char *familyName(Family family);

} // namespace answers
