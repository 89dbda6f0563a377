#pragma once
// What a simulated drive answers to the pass-through requests of the drive
// reports: identity pages, log and mode pages, the self test, ATA IDENTIFY
// and SMART data, NVMe Identify; and the firmware's per-drive records of
// those reports (flash SMART summary, performance monitoring data).
#include <cstdint>
#include <vector>

#include "MiniJson.h"

namespace parvelsim {

// Status of a pass-through the drive fails.
const uint32_t kPtDoneWithError = 0x2D;

// Fills the fields of a drive information record (512 bytes) that the drive
// reports describe: speeds, temperature, paths, device identification,
// wear and life counters. Only the keys the drive's entry names are set.
void pdInfoExtras(const Json &drive, std::vector<uint8_t> &rec);

// The supported-VPD-pages reply of a drive of SCSI device type `devType`.
std::vector<uint8_t> vpdPageList(const Json &drive, uint8_t devType);

// A SCSI CDB to a drive: true when it is one of the pages or commands
// served here, with `reply` filled, or `failed` set when the drive rejects it.
bool pdDrivePage(const Json &drive, const uint8_t *cdb, uint8_t cdbLen, std::vector<uint8_t> &reply, bool &failed);

// SATA pass-through (40-byte header, FIS response, data) and NVMe
// pass-through (228-byte header, data) of `size` bytes to the drive.
uint32_t pdStp(const Json &drive, uint8_t *rec, uint32_t size);
uint32_t pdNvme(const Json &drive, uint8_t *rec, uint32_t size);

// Performance monitoring control (0x0A030000): start and stop change the
// controller's "dpm"."started", kept in the state file. False for other opcodes.
bool dpmControl(Json &view, uint32_t opcode, const uint8_t *mbox, bool &changed, uint32_t &status);

// Per-drive DCMD records: the flash SMART summary (0x02020100), the
// smart-carrier record (0x02020300, the drive's "scNvram" in hex) and the
// performance monitoring data (0x0A020000). False for other opcodes.
bool pdRecord(const Json &c, uint32_t opcode, const uint8_t *mbox, std::vector<uint8_t> &reply, uint32_t &status);

// NVMe repair (0x0C060000), operation in mailbox byte 0 (1 start, 2 state,
// 3 stop), the drive's enclosure and slot in the 16-byte data: the state is
// answered as a status, 0xA2 running or 0xA3 not running.
uint32_t nvmeRepair(const Json &c, const uint8_t *mbox, const uint8_t *data, uint32_t len);

// Platform-security requests: the extended manufacturing page 50 and the
// slots' security pages through the configuration-page request
// (0x01400100), the signing request (0x01300100, answered with "csr"),
// the chain import (0x01300200) and the slot invalidation (0x01300300).
// "spdm": {"slotGroups", "slots", "algorithms": [[asym, hash], ...],
// "certificates": [{"group", "slot", "flags", "chain"}], "resetRequired"}.
// False for other opcodes and other pages; `reply` is what the caller's
// buffer receives.
bool psecRequest(const Json &c, uint32_t opcode, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply,
                 uint32_t &status);

} // namespace parvelsim
