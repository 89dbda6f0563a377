#pragma once
// The kelvra program run under a test root beside the RAID library's
// stand-in: one simulated RAID controller and the stand-in library linked
// where the program loads it.
#include <cstddef>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempRoot.h"

namespace testsupport {

// Links the RAID stand-in library and lists one RAID controller; false when
// the link could not be made.
bool addRaidSim(TempRoot &root);
// Runs kelvra with the root's environment from the root's /work folder.
RunResult runKelvraInRoot(TempRoot &root, const std::vector<std::string> &args);
// How often `needle` occurs in `text`, overlaps counted.
std::size_t occurrences(const std::string &text, const std::string &needle);
// kelvra's JSON output without blanks and with the XML quotes undone.
std::string compactJson(const std::string &out);

} // namespace testsupport
