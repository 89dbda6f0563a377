#pragma once
// One row of the controller property commands: two members on success, the
// six-member failure shape otherwise.
#include <string>

#include "TolvTypes.h"
#include "json/elements.h"

inline void formCtrlPropRow(U8 ctrlId, int status, const std::string &label, const std::string &text,
                            json::Object &row) {
    if (status == 0) {
        row["Ctrl_Prop"] = json::String(label);
        row["Value"] = json::String(text);
        return;
    }
    row["Ctrl"] = json::Number(ctrlId);
    row["Status"] = json::String("Failed");
    row["Ctrl_Prop"] = json::String(label);
    row["Value"] = json::String("-");
    row["ErrMsg"] = json::String(text);
    row["ErrCd"] = json::Number(status);
}
