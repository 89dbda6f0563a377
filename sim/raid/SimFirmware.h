#pragma once
// The configuration rules of the simulated firmware: a controller's view
// (arrays, virtual drives, spares, drive states) changed by configuration
// requests the way firmware changes it. Records are decoded by byte offset.
#include <cstdint>
#include <string>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// Firmware statuses of the rules.
const uint32_t kFwOk = 0x00;
const uint32_t kFwBadParameter = 0x03;
const uint32_t kFwStaleSequence = 0x04;
const uint32_t kFwUnknownDevice = 0x0C;
const uint32_t kFwNotAllowed = 0x32;

// The cache policy a virtual drive of controller `ctrl` runs with under its
// default policy `dflt`.
uint8_t runningCachePolicy(const Json &ctrl, uint8_t dflt);

// The data blocks of `blocks` member blocks on each of `drives` drives at
// RAID level (PRL) `prl`: all at level 0, half at 1 (RAID 1E too), all but
// one drive's at 5, all but two drives' at 6.
uint64_t dataBlocks(uint64_t prl, uint64_t drives, uint64_t blocks);
// A virtual drive's size in blocks, as its information and the drive list
// give it: its "size", else the data blocks of its spans (over the drives of
// each span's array where it has no drive count per span).
uint64_t ldBlocks(const Json &ctrl, const Json &vd);

// The controller clock: seconds since 2000-01-01 00:00 local time, or the
// view's fixed "fwClock".
uint32_t firmwareClock(const Json &view);

// Adds the arrays, logical drives and spares of a configuration record of
// `len` bytes. `extArrays` is the array form the controller uses.
uint32_t applyCfgAdd(Json &view, const uint8_t *rec, uint32_t len, bool extArrays, std::string &event);
// Deletes the logical drive named by the reference in mailbox bytes 0-3.
uint32_t applyLdDelete(Json &view, const uint8_t *mbox, std::string &event);

} // namespace parvelsim

namespace parvelsim {
// A drive state change requested with the drive reference in mailbox word 0
// and the new state in word 1: the transition must be one firmware allows.
uint32_t applyPdStateSet(Json &view, const uint8_t *mbox, std::string &event);
// Hot spares made from a 40-byte spare record and removed by reference.
uint32_t applyMakeSpare(Json &view, const uint8_t *rec, uint32_t len, std::string &event);
uint32_t applyRemoveSpare(Json &view, const uint8_t *mbox, std::string &event);
// Checks the drive reference of mailbox word 0: 0, or the refusal.
uint32_t checkPdRef(Json &view, const uint8_t *mbox);
// Starts a rebuild of a failed or offline member drive at `nowMs`.
uint32_t applyRebuildStart(Json &view, const uint8_t *mbox, uint64_t nowMs, std::string &event);
// Virtual-drive states from their members' states.
void recomputeVdStates(Json &view);
} // namespace parvelsim

namespace parvelsim {
// Lock-key requests against the controller's key store, which keeps salted
// digests of the key and pass phrase, never the texts. `store` is the
// controller's entry of the state file.
uint32_t applyLockKey(Json &store, uint32_t opcode, const uint8_t *mbox, uint8_t *data, uint32_t len);
} // namespace parvelsim

namespace parvelsim {
// The controller `c` of the scenario with the changes the state file keeps
// for controller `id`, and the storing of a changed view.
Json controllerView(const Json &state, const Json &c, uint32_t id);
void storeView(Json &state, uint32_t id, const Json &view);
} // namespace parvelsim

namespace parvelsim {
// Starts a background operation on the drive of mailbox word 0 (copyback:
// the target in word 0, the source in word 1): clear, erase, sanitize or
// copyback, whose progress then runs on the scaled clock.
uint32_t applyOperationStart(Json &view, uint32_t opcode, const uint8_t *mbox, uint64_t nowMs, std::string &event);
} // namespace parvelsim

namespace parvelsim {
// Foreign configurations ("foreignConfigs": entries of arrays, vds and spares
// over drives flagged "foreign"): the view of entry `index` (255: all) in
// place of the controller's own configuration, their import into the
// controller's configuration (new array references and target ids), and
// their clearing.
bool foreignView(const Json &view, uint8_t index, Json &out);
uint32_t applyForeignImport(Json &view, uint8_t index, std::string &event);
uint32_t applyForeignClear(Json &view, uint8_t index, std::string &event);
} // namespace parvelsim

namespace parvelsim {
// Manufacturing defaults of controller `c` ("mfcDefaults": stripeSize,
// writeBack, readAhead, cacheWhenBBUBad, disablePowerSavings, patch).
std::vector<uint8_t> buildMfcDefaults(const Json &c);
// Deletes every virtual drive and frees their arrays and spares.
uint32_t applyCfgClear(Json &view, std::string &event);
// Start, stop, pause and resume of a virtual drive's initialisation or
// consistency check, named by the reference in mailbox bytes 0-3.
uint32_t applyLdOperation(Json &view, uint32_t opcode, const uint8_t *mbox, uint64_t nowMs, std::string &event);
// The 36-byte progress record of a virtual drive at `nowMs` (clock scale `scale`).
std::vector<uint8_t> buildLdProgress(const Json &vd, uint64_t nowMs, double scale);
} // namespace parvelsim

namespace parvelsim {
// Preserved cache ("pinned": [{"targetId", "keep"}]): the 256-bit map of the
// target ids holding some, and the discarding of one (refused with "keep").
std::vector<uint8_t> buildPinnedList(const Json &c);
uint32_t applyDiscardPinned(Json &view, const uint8_t *mbox, std::string &event);
} // namespace parvelsim

namespace parvelsim {
// Bad-block logs of virtual drives ("bbm": {"corrected", "uncorrected"};
// "badBlocks" sets the flag of the drive's parameters): one drive's record,
// the list of all (entry n: target id n), and the clearing of one.
std::vector<uint8_t> buildBbmLog(const Json &vd);
std::vector<uint8_t> buildBbmLogList(const Json &c);
uint32_t applyBbmClear(Json &view, const uint8_t *mbox, std::string &event);
} // namespace parvelsim

namespace parvelsim {
// Array growth (a 288-byte array record with the new size per drive) and the
// start of a reconstruction (a 136-byte record; operation 0 grows the drive
// by the share of the free space after it).
uint32_t applyArrayResize(Json &view, const uint8_t *rec, uint32_t len, std::string &event);
uint32_t applyReconStart(Json &view, const uint8_t *mbox, const uint8_t *rec, uint32_t len, uint64_t nowMs,
                         std::string &event);
} // namespace parvelsim

namespace parvelsim {
// An unconfigured drive (reference in mailbox word 0) made a one-drive EPD volume.
uint32_t applyMakeEpd(Json &view, const uint8_t *mbox, std::string &event);
} // namespace parvelsim

namespace parvelsim {
// SSD-cache pools: the target-id list for a drive (0xFF: the caching drives)
// and the writing of the caching drive's whole pool.
bool hasSscd(const Json &c);
std::vector<uint8_t> buildSscdList(const Json &c, uint8_t target);
uint32_t applySscdSet(Json &view, const uint8_t *mbox, const uint8_t *rec, uint32_t len, std::string &event);
} // namespace parvelsim
