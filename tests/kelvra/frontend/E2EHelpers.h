#pragma once
// Running the real kelvra program in a temporary working folder.
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempRoot.h"

namespace fe {

struct Run {
    testsupport::RunResult r;
    std::string cwd;
};

// Runs kelvra with the arguments in <root>/work (created) and returns the result.
Run kelvra(const testsupport::TempRoot &root, const std::vector<std::string> &args);

// Stages the simulated RAID library where the tool loads it, with the given
// scenario (the default one has no controllers).
void stageRaidLibrary(const testsupport::TempRoot &root, const std::string &scenario = "{\"controllers\": []}");

// Checks that the output is one well-formed XML document in the kelvra
// envelope and, when json is true, that the text inside <string> is one JSON
// document. Returns an empty string when it is, else what is wrong.
std::string checkEnvelope(const std::string &out, bool json);

// The root of scripts/kelvra-sim-root.sh in `root`: the RAID controllers
// 16 and 17 (/c0, /c1), the IT (/c2) and the IR one (/c3). What the script
// said when it failed.
std::string fourControllers(const testsupport::TempRoot &root);

// The operating-system text kelvra shows ("<system> <release>").
std::string osText();

// Start of a JSON document (XML-encoded) through the "Command Status"
// version and system lines and, when given, the controller line.
std::string jsonStatusHead(const std::string &controller);

// The whole output of a help request: the envelope around the banner and
// `text`, the help as the envelope encodes it.
std::string helpDocument(const std::string &text);

// The text of an XML-encoded document with its entities decoded.
std::string unescape(std::string s);

} // namespace fe
