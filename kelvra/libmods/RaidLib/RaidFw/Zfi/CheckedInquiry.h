#pragma once
// A read of a device through the IT or IR library's pass-through, with the
// standard INQUIRY's answer checked: one that names no device is a failed
// read of the device's identity, never held.
#include <cstdio>

#include "FailedReads.h"
#include "HeldAnswers.h"
#include "SenseKey.h"
#include "TolvStatus.h"
#include "ZvLibCmd.h"

namespace kelvra::access {

// `send()`, a read of `pt`: a standard INQUIRY that names no device gives
// 248 and is noted as an answer that cannot be so (a spoilt read), after
// `log(what)` writes it to the library's log; what it read is not held.
template <class Send, class Log>
U32 checkedInquiry(ZV_SCSI_PASSTHRU_T *pt, Send send, Log log) {
    HeldCheck check;
    const U32 st = send();
    if (!inquiryNamesNoDevice(*pt, st)) {
        check.accept();
        return st;
    }
    char what[96];
    std::snprintf(what, sizeof what, "the INQUIRY of device 0x%x names no device (byte 0 0x%02x)", pt->targetId,
                  pt->data[0]);
    log(static_cast<const char *>(what));
    failedReads().inconsistent(what, true);
    return U32(TOLV_STATUS_INCONSISTENT_ANSWER);
}

} // namespace kelvra::access
