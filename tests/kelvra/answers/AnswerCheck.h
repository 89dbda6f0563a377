#pragma once
// Checks of kelvra's answers, many at a time: the envelope is well-formed
// XML; with JSON output its text is exactly one JSON document, and its
// "Status" values are all "Success" exactly when the exit code is 0; no
// sanitizer report, signal or time-out. An answer with a reference (the same
// command's answer over a clean controller) that says Success lists every
// row the reference lists and holds its values, times and dates aside; one
// whose failed reads may leave members and rows out (`partial`) shows no
// member, row or value the reference does not.
#include <map>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace answers {

struct Answer {
    std::string name; // what was run, for the report
    bool json;
    testsupport::RunResult result;
    std::string reference = ""; // the clean answer's output; empty: none
    bool partial = false;       // a Success may leave members and rows of the reference out
};

// What is wrong with each answer (empty: nothing), in order.
std::vector<std::string> checkAnswers(const std::vector<Answer> &answers);

// The members of a JSON answer by the object they describe: "drive E:S"
// (E empty outside an enclosure), "encl E", "vd N", "boot" (the requested
// boot drive), "count" (the number of rows a table says it has), "status"
// (the command's status; its detailed status rows "status OBJECT") and
// "ctrl" (the rest); each member as "path=value", the path its keys, the
// clock aside, sorted. An answer that is not one JSON document has none.
// `raid`: also the RAID views' objects: a drive of a topology by its
// "EID:Slot", "dg N" (a drive group's topology rows), "foreign N" (a
// foreign drive group), "vd N" by "DG/VD" or a row's own "VD", a drive by a
// row's "Drive-ID", "ctl N" (a controller's row of
// the system views), and their counts.
using ObjectRows = std::map<std::string, std::vector<std::string>>;
std::vector<ObjectRows> objectRows(const std::vector<std::string> &outs, bool raid = false);

// The value of `name` in the first "Command Status" of a JSON answer, as text.
std::string statusMember(const std::string &out, const std::string &name);

} // namespace answers
