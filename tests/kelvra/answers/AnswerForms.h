#pragma once
// The command forms of kelvra's help table that the stand-ins serve, one
// concrete command line each, and the controller families that run it.
#include <string>
#include <vector>

namespace answers {

// RAID over the RAID library's stand-in; IT and IR over the hypervisor's,
// their drives in an enclosure on the controller's PHYs or behind an
// expander (the expander roots run the forms of their family).
enum Family : unsigned { kRaid = 1, kIt = 2, kIr = 4, kItExpander = 8, kIrExpander = 16 };

struct Form {
    unsigned families;
    const char *line;      // blank-separated arguments, the controller as /c0
    bool textOnly = false; // answers in plain text whatever the output asked (version, help)
};

const std::vector<Form> &forms();
// The arguments of a form's line.
std::vector<std::string> argsOf(const Form &form);
const char *familyName(Family family);
// The family whose forms a root runs: an expander root its own family's.
Family formFamily(Family family);

} // namespace answers
