#pragma once
// Shared pieces of the controller property commands.
#include <string>

#include "ByteReader.h"
#include "TzStructs.h"

#include "TolvTypes.h"
#include "json/elements.h"

// One row: two members on success, the six-member failure shape otherwise.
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

// A bit of a 32-bit word of the controller information.
inline bool ctrlInfoBit(const TZ_CTRL_INFO &info, size_t offset, unsigned bit) {
    kelvra::util::ByteReader r(reinterpret_cast<const U8 *>(&info), sizeof info);
    return ((r.le32(offset) >> bit) & 1u) != 0;
}
