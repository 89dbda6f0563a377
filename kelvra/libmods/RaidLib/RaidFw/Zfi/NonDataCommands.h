#pragma once
// Whether a command that moves no data changes the device, by its opcode, one
// test per command set. Only the commands named here leave the device as it
// was; any other, known or not, is taken to change it.
#include <cstdint>

#include "ZvLibCmd.h"

namespace kelvra::access {

// A SCSI CDB: TEST UNIT READY, VERIFY without data, SYNCHRONIZE CACHE and
// PRE-FETCH leave the device as it was; START STOP UNIT, FORMAT UNIT,
// SANITIZE and the others do not.
inline bool scsiNonDataChanges(const uint8_t *cdb) {
    switch (cdb[0]) {
    case 0x00: // TEST UNIT READY
    case 0x2F: // VERIFY (10)
    case 0xAF: // VERIFY (12)
    case 0x8F: // VERIFY (16)
    case 0x35: // SYNCHRONIZE CACHE (10)
    case 0x91: // SYNCHRONIZE CACHE (16)
    case 0x34: // PRE-FETCH (10)
    case 0x90: // PRE-FETCH (16)
        return false;
    default:
        return true;
    }
}

// A host-to-device register FIS (command at byte 2, features at bytes 3 and
// 11, count at 12): the verifies, CHECK POWER MODE, the cache flushes, READ
// NATIVE MAX ADDRESS, SMART RETURN STATUS and a sanitize status that clears
// nothing leave the device as it was; SET FEATURES, the security, sanitize,
// power and reset commands and the others do not.
inline bool ataNonDataChanges(const uint8_t *fis) {
    const uint16_t features = static_cast<uint16_t>(fis[3] | fis[11] << 8);
    switch (fis[2]) {
    case 0x40: // READ VERIFY SECTORS
    case 0x41:
    case 0x42: // READ VERIFY SECTORS EXT
    case 0xE5: // CHECK POWER MODE
    case 0xE7: // FLUSH CACHE
    case 0xEA: // FLUSH CACHE EXT
    case 0xF8: // READ NATIVE MAX ADDRESS
    case 0x27: // READ NATIVE MAX ADDRESS EXT
        return false;
    case 0xB0: // SMART: RETURN STATUS only
        return fis[3] != 0xDA;
    case 0xB4: // SANITIZE DEVICE: STATUS EXT without CLEAR SANITIZE OPERATION FAILED
        return features != 0 || (fis[12] & 1) != 0;
    default:
        return true;
    }
}

// An NVMe submission entry (opcode at byte 0). Admin and I/O opcodes overlap;
// only GET FEATURES, which no I/O command shares, leaves the device as it
// was. FORMAT NVM, SANITIZE, a device self-test, a firmware commit and the
// others do not.
inline bool nvmeNonDataChanges(const uint8_t *command) { return command[0] != 0x0A; }

// A command of direction `dir` changes the device: data out, or no data and
// a command of the set that changes it.
inline bool scsiChangesDevice(const ZV_SCSI_PASSTHRU_T &pt) {
    return pt.dir == ZV_DIR_WRITE || (pt.dir == ZV_DIR_NONE && scsiNonDataChanges(pt.cdb));
}
inline bool ataChangesDevice(uint8_t dir, const uint8_t *fis) {
    return dir == ZV_DIR_WRITE || (dir == ZV_DIR_NONE && ataNonDataChanges(fis));
}
inline bool nvmeChangesDevice(uint8_t dir, const uint8_t *command) {
    return dir == ZV_DIR_WRITE || (dir == ZV_DIR_NONE && nvmeNonDataChanges(command));
}

} // namespace kelvra::access
