// Controller properties shown in rows of their own shape: emergency spares,
// copy back, performance mode, controller time, direct drive mapping.
#include <cstdio>
#include <cstring>

#include "AdapterData.h"
#include "CtrlAccess.h"
#include "CtrlPropRow.h"
#include "DebugLog.h"
#include "SwCtPrCp.h"
#include "TzDcmd.h"
#include "TzStructs.h"

namespace {
const size_t kAdapterOperations2 = 1956;
const unsigned kSupportEmergencySparesBit = 8;
const unsigned kSupportPerfTuningBit = 13;
const size_t kPerfTunersAt = 1583; // in the properties held in the controller information
const size_t kMfcDefaultsSize = 80;
const size_t kDirectPdMappingAt = 31;

std::string onOff(U32 v) { return v == 1 ? "ON" : "OFF"; }
} // namespace

// Three rows, each read on its own; a failed one does not stop the next.
void SwCtPrCp::showEmergencySpares() {
    if (!ctrlInfoBit(tzCtrlInfo, kAdapterOperations2, kSupportEmergencySparesBit)) {
        refused("EmergencySmarter", "Controller does not support Emergency Spare");
        return;
    }
    struct Policy {
        const char *label;
        int (Adapter::*get)(U8 *);
        const char *failText;
    };
    static const Policy policies[] = {
        {"EmergencySmarter", &Adapter::getUseEmergencySparesForSMARTer, "getUseEmergencySparesForSMARTer failed"},
        {"EmergencyGHS", &Adapter::getUseGlobalSparesForEmergency, "getUseGlobalSparesForEmergency failed"},
        {"EmergencyUG", &Adapter::getUseUnconfGoodForEmergency, "getUseUnconfGoodForEmergency failed"},
    };
    for (const Policy &p : policies) {
        U8 v = 0;
        int rc = (adpP->*p.get)(&v);
        retCode = static_cast<U8>(rc);
        if (rc != 0)
            failed(p.label, rc, p.failText);
        else
            shown(p.label, onOff(v));
    }
}

// Copy back, then the two SMART switches whatever the first says; every
// failure row is labelled "Copy Back".
void SwCtPrCp::showCopyBack() {
    U32 v = 0;
    int rc = adpP->getCopyBackState(&v);
    retCode = static_cast<U8>(rc);
    if (rc != 0) {
        failed("Copy Back", rc, "getCopyBackState failed");
        return;
    }
    shown("Copy Back", v == 0 ? "ON" : "OFF");
    rc = adpP->getSSDSMARTCopyBackState(&v);
    retCode = static_cast<U8>(rc);
    if (rc != 0)
        failed("Copy Back", rc, "getSSDSMARTCopyBackState failed");
    else
        shown("SSDSMARTerEnabled", onOff(v));
    rc = adpP->getSMARTCopyBackState(&v);
    retCode = static_cast<U8>(rc);
    if (rc != 0)
        failed("Copy Back", rc, "getSMARTCopyBackState failed");
    else
        shown("SMARTerEnabled", onOff(v));
}

// No read: the mode of the properties held in the controller information.
void SwCtPrCp::showPerfMode() {
    if (!ctrlInfoBit(tzCtrlInfo, kAdapterOperations2, kSupportPerfTuningBit)) {
        refused("Perf Mode", "FW doesn't support Perf Tuning");
        return;
    }
    U8 mode = reinterpret_cast<const U8 *>(&tzCtrlInfo)[kPerfTunersAt] & 0x03;
    shown("Perf Mode", mode == 0   ? "0 - tuned to provide Best IOPS"
                       : mode == 1 ? "1 - tuned to provide Least Latency"
                                   : "");
}

void SwCtPrCp::showTime() {
    U8 stamp[8] = {0};
    const U8 mbox[12] = {0};
    int rc = ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_TIME_GET, mbox, stamp, sizeof stamp);
    retCode = static_cast<U8>(rc);
    if (rc != 0) {
        failed("Time", rc, "CTRL_TIME_GET failed");
        return;
    }
    char text[64] = {0};
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", stamp[0] | (stamp[1] << 8), stamp[2], stamp[3],
                  stamp[4], stamp[5], stamp[6]);
    shown("Time", text);
}

// Read anew each time from the manufacturing defaults.
void SwCtPrCp::showDirectPdMapping() {
    U8 defaults[kMfcDefaultsSize] = {0};
    const U8 mbox[12] = {0};
    int rc = ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_MFC_DEFAULTS_GET, mbox, defaults, sizeof defaults);
    retCode = static_cast<U8>(rc);
    if (rc != 0) {
        failed("Directpdmapping", rc, "Failed to get data on Controller");
        return;
    }
    shown("Directpdmapping", defaults[kDirectPdMappingAt] != 0 ? "ON" : "OFF");
}
