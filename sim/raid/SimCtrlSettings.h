#pragma once
// Controller settings that go out at once, kept in the controller's view
// between processes: firmware debug writes ("debugWrites", hex), maintenance
// mode ("maintenanceModeSet"), personality changes ("personalitySet":
// [personality, profile]; "personality": {"setStatus"} answers with that
// status), the manufacturing defaults as last written ("mfcRecord", hex) and
// the automatic-configuration record ("autoCfgRecord", hex), and the PCIe
// link configurations ("linkConfig": {"support", "configs": [{"index"}],
// "setStatus" (116), "patch"}; a choice is kept as "linkConfigSet": [lane
// group, configuration id]).
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// True when `opcode` is one of them; `changed` when the view must be stored.
bool settingsRequest(Json &view, uint32_t opcode, const uint8_t *mbox, const uint8_t *data, uint32_t len,
                     std::vector<uint8_t> &reply, bool &read, bool &changed, uint32_t &status);

// The automatic-configuration request (0x04070100): mailbox word 0 is 0 read
// (byte 4 a mode: that mode's base record), 3 the fields supported in a mode,
// 1 write, 2 write and apply once. The scenario's "autoConfig" is the mode,
// "autoCfg" {"seqNum", "patch"} the rest of the record, "autoCfgSupported"
// and "autoCfgBase" {"patch"} the other two answers. A write takes the record
// only with the current sequence number (0x04 otherwise) and moves it on;
// "autoCfg": {"raceAfterRead": n, "race": {"patch"}} has another writer
// change the record (and its number) right after the n-th read.
bool autoConfigRequest(Json &view, const uint8_t *mbox, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply,
                       bool &read, bool &changed, uint32_t &status);

} // namespace parvelsim
