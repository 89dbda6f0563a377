// Pass-through requests to a drive: identity and vendor pages, the page
// lists, the bridge version page, the caching mode page, NVMe Identify and
// the expander version buffer.
#include <cctype>
#include <cstring>

#include "ByteReader.h"
#include "Controller.h"
#include "DataProvider.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "PdDataZfi.h"
#include "RaidManager.h"

using kelvra::util::ByteReader;

namespace {

bool haveProvider() { return ZfiDataProvider::getInstance(255) != nullptr; }

bool printableByte(U8 c) { return c >= 0x20 && c < 0x7F; }

} // namespace

Adapter *PdDataZfi::adapter() {
    Adapter *adp = nullptr;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (rm == nullptr || rm->getAdapter(&adp) != 0)
        return nullptr;
    return adp;
}

int PdDataZfi::sendCdbTo(U16 targetId, const U8 *cdb, U8 cdbLen, void *data, U32 dataLen, U8 dir, U8 senseLen,
                         void *sense) {
    if (controllerPtr_ == nullptr)
        return -1;
    DcdbZfiDpParams req(ZFI_CMD_OP_PD_SCSI, targetId, 0, cdbLen, cdb, dataLen, data, dir, senseLen, sense, 0, 0);
    return controllerPtr_->execute(&req);
}

int PdDataZfi::sendCdb(const U8 *cdb, U8 cdbLen, void *data, U32 dataLen, U8 dir, U8 senseLen, void *sense) {
    return sendCdbTo(target(), cdb, cdbLen, data, dataLen, dir, senseLen, sense);
}

int PdDataZfi::sendFis(const U8 *fis, void *data, U32 dataLen, U8 dir, U32 stpFlags) {
    if (controllerPtr_ == nullptr)
        return -1;
    U8 response[20] = {};
    StpZfiDpParams req(ZFI_CMD_OP_STP, target(), 0, fis, sizeof response, response, dataLen, data, dir, stpFlags, 0,
                       nullptr, 0, 0);
    return controllerPtr_->execute(&req);
}

int PdDataZfi::getInquiryData(U8 **v) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    *v = tzPdInfoPtr_->inquiryData;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getInquiryData) ", pdIdZfiPtr_->getDeviceId());
    return 0;
}

void PdDataZfi::getVPDPage80SNo(char *serial) {
    std::memset(serial, 0, 64);
    if (getTzPdInfo() != 0)
        return;
    U16 id = pdIdZfiPtr_->getDeviceId();
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::getVPDPage80SNo) ", id);
    if (!haveProvider())
        return;
    U8 page[256] = {};
    U8 first[6] = {0x12, 0x01, 0x80, 0x00, 0x40, 0x00};
    if (sendCdb(first, sizeof first, page, sizeof page, ZFI_DIR_READ) != 0 || page[1] != 0x80)
        return;
    size_t len = (static_cast<size_t>(page[2]) << 8) | page[3];
    if (len > 64) {
        std::memset(page, 0, sizeof page);
        U8 second[6] = {0x12, 0x01, 0x80, 0x00, static_cast<U8>(len & 0xFF), 0x00};
        if (sendCdb(second, sizeof second, page, sizeof page, ZFI_DIR_READ) != 0 || page[1] != 0x80)
            return;
    }
    size_t n = 0;
    for (size_t i = 4; i < 4 + len && i < sizeof page && n < 63; ++i)
        if (printableByte(page[i]))
            serial[n++] = static_cast<char>(page[i]);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getVPDPage80SNo) value=%s ", id, serial);
}

// Whether the page list that `cdb` asks for (32 bytes) lists `page`: 1, 0,
// or -1 when the list cannot be read.
int PdDataZfi::pageListHas(const U8 *cdb, U8 cdbLen, U8 page) {
    U8 list[32] = {};
    if (sendCdb(cdb, cdbLen, list, sizeof list, ZFI_DIR_READ) != 0)
        return -1;
    size_t len = (static_cast<size_t>(list[2]) << 8) | list[3];
    for (size_t i = 4; i < 4 + len && i < sizeof list; ++i)
        if (list[i] == page)
            return 1;
    return 0;
}

int PdDataZfi::getSASDriveInqInfo(char *serial) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    U16 id = pdIdZfiPtr_->getDeviceId();
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::getSASDriveInqInfo) ", id);
    if (!haveProvider())
        return -1;
    U8 listCdb[6] = {0x12, 0x01, 0x00, 0x00, 0x20, 0x00};
    int has = pageListHas(listCdb, sizeof listCdb, 0xC0);
    if (has < 0)
        return -1;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getSASDriveInqInfo) pageC0Support=%d ", id, has);
    st = 0;
    if (has == 1) {
        U8 page[32] = {};
        U8 cdb[6] = {0x12, 0x01, 0xC0, 0x00, 0x20, 0x00};
        st = sendCdb(cdb, sizeof cdb, page, sizeof page, ZFI_DIR_READ);
        if (st == 0) {
            size_t n = std::strlen(serial);
            for (size_t i = 4; i < 12 && n < 8; ++i)
                if (printableByte(page[i]))
                    serial[n++] = static_cast<char>(page[i]);
        } else {
            std::memcpy(serial, "N/A", 4);
        }
    } else {
        std::memcpy(serial, "N/A", 4);
    }
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getSASDriveInqInfo) sno=%s ", id, serial);
    return st;
}

namespace {
const U8 kVpdListCdb[10] = {0x12, 0x01, 0x00, 0x00, 0x20, 0x00, 0, 0, 0, 0};
const U8 kLogListCdb[10] = {0x4D, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00};
} // namespace

int PdDataZfi::pageSupported(const U8 *listCdb, U8 page, const char *name) {
    if (getTzPdInfo() != 0)
        return 0;
    U16 id = pdIdZfiPtr_->getDeviceId();
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::%s) pagecode=%d", id, name, page);
    if (!haveProvider())
        return 0;
    int has = pageListHas(listCdb, 10, page) == 1 ? 1 : 0;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::%s)  pageSupported=%d ", id, name, has);
    return has;
}

int PdDataZfi::isDrivePageSupported(U8 page) { return pageSupported(kVpdListCdb, page, "isDrivePageSupported"); }

int PdDataZfi::isDriveLogPageSupported(U8 page) { return pageSupported(kLogListCdb, page, "isDriveLogPageSupported"); }

U8 PdDataZfi::getSasSataBridgeVersion(U8 *buffer, U16 devId) {
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::getSasSataBridgeVersion) ", devId);
    U8 cdb[10] = {0x4D, 0x00, 0x75, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9E, 0x00};
    U8 sense[32] = {};
    int st = sendCdbTo(devId, cdb, sizeof cdb, buffer, 158, ZFI_DIR_READ, sizeof sense, sense);
    return static_cast<U8>(st);
}

int PdDataZfi::getDiskCacheInfo(U8 *v) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    if (!haveProvider())
        return -1;
    U8 page[36] = {};
    U8 sense[80] = {};
    U8 cdb[6] = {0x1A, 0x08, 0x08, 0x00, 0x24, 0x00};
    st = sendCdb(cdb, sizeof cdb, page, sizeof page, ZFI_DIR_READ, sizeof sense, sense);
    if (st == 0)
        *v = (page[6] >> 2) & 1;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getDiskCacheInfo) value=%d ", pdIdZfiPtr_->getDeviceId(), *v);
    return st;
}

int PdDataZfi::getNVMeIdentityData(U8 *buffer) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(4, "PdDataZfi::getNVMeIdentityData  Drive deviceID=%d ", pdIdZfiPtr_->getDeviceId());
    if (controllerPtr_ == nullptr)
        return -1;
    ZFI_NVME_ENCAPSULATED cmd;
    std::memset(&cmd, 0, sizeof cmd);
    cmd.revision = 1;
    cmd.NVMeEncapSize = 0x40;
    cmd.NVMeEncapErrorReplySize = 0x30;
    cmd.NVMeEncapCommand[0] = 0x06;  // Identify
    cmd.NVMeEncapCommand[40] = 0x01; // the controller data structure
    NvmeZfiDpParams req(ZFI_CMD_OP_NVME, target(), sizeof cmd, &cmd, 4096, buffer, ZFI_DIR_READ, 0x32, 0, nullptr, 0,
                        0);
    st = controllerPtr_->execute(&req);
    DEBUG_LOG(4, "PdDataZfi::getNVMeIdentityData  ret with %d ", st);
    return st;
}

int PdDataZfi::getNVMeMaxWidth(int code) {
    switch (code) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    default:
        return 0;
    }
}

int PdDataZfi::getExpanderPsocVersion(U8 enclId, U8 *out) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(4, "Enter PdDataZfi::getExpanderPsocVersion  Expander Id=%d ", enclId);
    std::memset(out, 0, 16);
    U8 cdb[10] = {0x3C, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00};
    st = sendCdbTo(enclId, cdb, sizeof cdb, out, 16, ZFI_DIR_READ);
    DEBUG_LOG(4, "Exit PdDataZfi::getExpanderPsocVersion retCode=%d ", st);
    return st;
}
