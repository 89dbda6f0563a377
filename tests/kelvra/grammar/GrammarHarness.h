// Runs one command line (or token list) through the grammar and records the
// command object it leaves.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ParseOutcome {
    int result = -1;
    std::string printed;
    unsigned verb = 65535;
    unsigned proc = 0;
    int objType = 0;
    int writer = 2;
    unsigned page = 0;
    bool mwcli = false;
    std::vector<std::pair<unsigned, std::string>> attrs;
};

// line: a command line, or "tok:" followed by blank-separated token names,
// each optionally "=text" (the text defaults to the name).
ParseOutcome runGrammar(const std::string &line);
