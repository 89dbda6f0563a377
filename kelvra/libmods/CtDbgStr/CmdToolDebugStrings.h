#pragma once
// Format texts of the trace log, by module code.
#include <string>

#include "CtModuleIds.h"
#include "TolvTypes.h"

class CmdToolDebugStrings {
public:
    // The text for a code, or an empty text; valid for the whole process.
    static const std::string &getDebugString(U16 code);
};
