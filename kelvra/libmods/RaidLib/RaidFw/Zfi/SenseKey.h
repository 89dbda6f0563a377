#pragma once
// The sense key of SCSI sense data, in fixed or descriptor format, and the
// refusal of a pass-through the device does not have.
#include <cstdint>

#include "ZvLibCmd.h"

namespace kelvra::access {

const uint8_t kSenseIllegalRequest = 0x05;

// The sense key, or 0xFF when the data is no sense data.
inline uint8_t senseKey(const uint8_t *sense) {
    const uint8_t code = sense[0] & 0x7F;
    if (code == 0x70 || code == 0x71)
        return sense[2] & 0x0F;
    if (code == 0x72 || code == 0x73)
        return sense[1] & 0x0F;
    return 0xFF;
}

// CHECK CONDITION with ILLEGAL REQUEST: the device has no such command or page.
inline bool refusedAsUnknown(const ZV_SCSI_PASSTHRU_T &pt, U32 st) {
    return st == kCheckConditionStatus && pt.scsiStatus == 2 && senseKey(pt.pRequestSenseData) == kSenseIllegalRequest;
}

// A standard INQUIRY of LUN 0 that went through but whose peripheral
// qualifier is not 000b (no device there, or a vendor's): no answer a device
// the walk brought can give, so a failed read of its identity.
inline bool inquiryNamesNoDevice(const ZV_SCSI_PASSTHRU_T &pt, U32 st) {
    return st == 0 && pt.cdb[0] == 0x12 && (pt.cdb[1] & 1) == 0 && pt.lun == 0 && pt.dataSize > 0 &&
           (pt.data[0] >> 5) != 0;
}

} // namespace kelvra::access
