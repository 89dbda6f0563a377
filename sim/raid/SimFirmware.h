#pragma once
// The configuration rules of the simulated firmware: a controller's view
// (arrays, virtual drives, spares, drive states) changed by configuration
// requests the way firmware changes it. Records are decoded by byte offset.
#include <cstdint>
#include <string>

#include "MiniJson.h"

namespace parvelsim {

// Firmware statuses of the rules.
const uint32_t kFwOk = 0x00;
const uint32_t kFwBadParameter = 0x03;
const uint32_t kFwStaleSequence = 0x04;
const uint32_t kFwUnknownDevice = 0x0C;
const uint32_t kFwNotAllowed = 0x32;

Json jsonNumber(double v);
Json jsonString(const std::string &v);
void setMember(Json &obj, const std::string &key, const Json &value);
Json *member(Json &obj, const std::string &key);

// Adds the arrays, logical drives and spares of a configuration record of
// `len` bytes. `extArrays` is the array form the controller uses.
uint32_t applyCfgAdd(Json &view, const uint8_t *rec, uint32_t len, bool extArrays, std::string &event);
// Deletes the logical drive named by the reference in mailbox bytes 0-3.
uint32_t applyLdDelete(Json &view, const uint8_t *mbox, std::string &event);

} // namespace parvelsim
