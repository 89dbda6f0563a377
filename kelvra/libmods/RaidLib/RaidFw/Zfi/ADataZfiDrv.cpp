// Drive operations of the controller: the performance monitoring
// configuration and control, the repair of NVMe drives.
#include <cstring>

#include "ADataZfi.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

// The state is written whatever the result (0 when the command wrote
// nothing); the record only on success.
int AdapterDataZfi::getDPMCfg(U8 *state, TZ_DPM_CFG_EXT *cfg) {
    DCMD_MBOX m = zfi::mbox();
    m.b[8] = 1;
    TZ_DPM_CFG_EXT rec;
    std::memset(&rec, 0, sizeof rec);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_DPM_GET_CFG, m, &rec, sizeof rec);
    if (state)
        *state = rec.started;
    DEBUG_LOG(3, "AdapterDataZfi::getDPMCfg retCode= %d, dPMState = %d", st, rec.started);
    if (st == 0) {
        if (cfg)
            *cfg = rec;
        DEBUG_LOG(3, "Exiting AdapterDataZfi::getDPMCfg");
    }
    return st;
}

int AdapterDataZfi::setDPMState(U8 state, U8 type) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::setDPMState dPMState = %d, type = %d ", state, type);
    DCMD_MBOX m = zfi::mbox();
    m.w[0] = state;
    if (state == 2)
        m.w[1] = type;
    m.b[8] = 1;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_DPM_CTRL, m, nullptr, 0);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::setDPMState retCode = %d", st);
    return st;
}

int AdapterDataZfi::sendNVMeRepairRequest(U16 enclId, U16 slotId, U8 operation) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::sendNVMeRepairRequest");
    U8 data[16] = {};
    data[0] = static_cast<U8>(enclId);
    data[1] = static_cast<U8>(enclId >> 8);
    data[2] = static_cast<U8>(slotId);
    data[3] = static_cast<U8>(slotId >> 8);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_PCIE_NVME_REPAIR, zfi::mboxB0(operation), data, sizeof data);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::sendNVMeRepairRequest retCode = %d", st);
    return st;
}
