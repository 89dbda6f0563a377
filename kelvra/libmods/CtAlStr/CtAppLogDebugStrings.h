#pragma once
// Format texts of the application log, by module code.
#include <string>

#include "CtModuleIds.h"
#include "TolvTypes.h"

class CtAppLogDebugStrings {
public:
    static const std::string &getDebugString(U16 code);
};
