// Error counters of a drive: the controller's per-drive and per-slot
// statistics, and the PHY counters the drive keeps itself.
#include <cstring>
#include <memory>

#include "ByteReader.h"
#include "Controller.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "PdDataZfi.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

namespace {

using kelvra::util::ByteReader;

const size_t kErrorStatsLen = 516;
const size_t kPhyPageLen = 512;
// Interfaces of the drive record's type word.
const U8 kIntfSata = 3;
const U8 kIntfNvme = 5;

DCMD_MBOX statsMbox(U8 action, U8 kind, U16 index, U16 encl) {
    DCMD_MBOX m = zfi::mbox();
    m.b[0] = action;
    m.b[1] = kind;
    m.b[2] = static_cast<U8>(index);
    m.b[3] = static_cast<U8>(index >> 8);
    m.b[4] = static_cast<U8>(encl);
    m.b[5] = static_cast<U8>(encl >> 8);
    return m;
}

// The counter at `index` of a statistics record; false when the record the
// firmware returned does not reach it (256 and above never do).
bool counterAt(const U8 *record, size_t len, U16 index, int *out) {
    ByteReader r(record, len);
    size_t at = 4 + 2u * index;
    if (index >= 256 || !r.has(at, 2))
        return false;
    *out = r.le16(at);
    return true;
}

} // namespace

int PdDataZfi::getCableDrvErrCounters(int *driveErrorCounters, int *slotErrorCounters) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    std::unique_ptr<U8[]> rec(new U8[kErrorStatsLen]());
    const TZ_PD_INFO &p = *tzPdInfoPtr_;
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_ERROR_STATS, statsMbox(0, 1, p.ref.deviceId, 0), rec.get(),
                       kErrorStatsLen, kErrorStatsLen);
    if (st != 0)
        return st;
    if (!counterAt(rec.get(), kErrorStatsLen, p.ref.deviceId, driveErrorCounters))
        return -1;
    std::memset(rec.get(), 0, kErrorStatsLen);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_ERROR_STATS, statsMbox(0, 2, p.slotNumber, p.enclDeviceId), rec.get(),
                       kErrorStatsLen, kErrorStatsLen);
    if (st != 0)
        return st;
    return counterAt(rec.get(), kErrorStatsLen, p.slotNumber, slotErrorCounters) ? 0 : -1;
}

int PdDataZfi::resetCableDrvErrCounters(int type) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    if (type != 1 && type != 2)
        return 0;
    const TZ_PD_INFO &p = *tzPdInfoPtr_;
    DCMD_MBOX m = type == 1 ? statsMbox(1, 1, p.ref.deviceId, 0) : statsMbox(1, 2, p.slotNumber, p.enclDeviceId);
    // The length is the caller's: a reset carries none.
    std::unique_ptr<U8[]> scratch(new U8[kErrorStatsLen]());
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_ERROR_STATS, m, scratch.get(), kErrorStatsLen);
}

namespace {

// The PHY counter request of a drive: the SATA PHY event log through ATA
// pass-through (its feature bit 0 resets the counters after the read), or
// the port page through LOG SENSE / LOG SELECT.
int phyCounterRequest(Controller *controller, U16 target, U8 intf, bool reset, U8 *buffer) {
    U8 ata[16] = {0x85, 0x08, 0x0E, 0x00, static_cast<U8>(reset ? 1 : 0), 0x00, 0x01, 0x00, 0x11, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x2F, 0x00};
    U8 logSense[10] = {0x4D, 0x00, 0x58, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
    U8 logSelect[10] = {0x4C, 0x02, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const U8 *cdb = intf == kIntfSata ? ata : (reset ? logSelect : logSense);
    U8 len = intf == kIntfSata ? 16 : 10;
    U8 dir = intf != kIntfSata && reset ? ZFI_DIR_WRITE : ZFI_DIR_READ;
    U8 sense[32] = {};
    DcdbZfiDpParams req(ZFI_CMD_OP_PD_SCSI, target, 0, len, cdb, kPhyPageLen, buffer, dir, sizeof sense, sense, 0, 0);
    return controller ? controller->execute(&req) : -1;
}

} // namespace

int PdDataZfi::getDrvErrCounters(U8 **data) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getDrvErrCounters) ", pdIdZfiPtr_->getDeviceId());
    U8 intf = static_cast<U8>((tzPdInfoPtr_->state.ddf.pdType >> 12) & 0xF);
    if (intf == kIntfNvme)
        return -1;
    std::unique_ptr<U8[]> buffer(new U8[kPhyPageLen]());
    st = phyCounterRequest(controllerPtr_, pdIdZfiPtr_->getDeviceId(), intf, false, buffer.get());
    if (st != 0)
        return intf == kIntfSata ? -1 : st;
    *data = buffer.release();
    return 0;
}

// REPORT PHY ERROR LOG of one expander PHY; the response buffer goes to the
// caller whatever the outcome.
int PdDataZfi::getPhyEnclErrorCounters(U64 sasAddr, U8 phyNum, U8 **data, U8 portNumber, U8 isPortValid) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getPhyEnclErrorCounters) ", pdIdZfiPtr_->getDeviceId());
    const U32 kRequestLen = 12, kResponseLen = 1032;
    U8 request[kRequestLen] = {};
    request[0] = 0x40;
    request[1] = 0x11;
    request[9] = phyNum;
    std::unique_ptr<U8[]> response(new U8[kResponseLen]());
    SMPZfiDpParams req(ZFI_CMD_OP_SMP, sasAddr, 3, request, response.get(), kRequestLen, kResponseLen, 0x11, 0x40, 0, 0,
                       0, portNumber, isPortValid);
    st = controllerPtr_->execute(&req);
    if (data)
        *data = response.release();
    return st;
}

int PdDataZfi::resetDrvErrCounters() {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::resetDrvErrCounters) ", pdIdZfiPtr_->getDeviceId());
    U8 intf = static_cast<U8>((tzPdInfoPtr_->state.ddf.pdType >> 12) & 0xF);
    if (intf == kIntfNvme)
        return -1;
    std::unique_ptr<U8[]> scratch(new U8[kPhyPageLen]());
    return phyCounterRequest(controllerPtr_, pdIdZfiPtr_->getDeviceId(), intf, true, scratch.get());
}
