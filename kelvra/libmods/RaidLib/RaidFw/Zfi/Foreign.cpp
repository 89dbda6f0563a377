// Foreign configurations of the drives of a controller.
#include <cstring>
#include <memory>
#include <vector>

#include "ByteReader.h"
#include "ControllerMgmt.h"
#include "RaidConfig.h"
#include "RmDataZfi.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

using kelvra::util::ByteReader;

int RmDataZfi::getFrnCfgCount(U8 *status) {
    TZ_FOREIGN_CFG_GUIDS guids;
    std::memset(&guids, 0, sizeof guids);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_SCAN_FOR_FOREIGN_CONFIGS, zfi::mbox(), &guids, sizeof guids);
    if (status)
        *status = static_cast<U8>(st & 0xFF);
    if (st != 0)
        return -1;
    // At most eight configurations are reported.
    return guids.count > 8 ? 8 : static_cast<int>(guids.count);
}

int RmDataZfi::getFrnRmCfg(RmCfg **out, U8 index, U8 afterImport) {
    if (!out)
        return -1;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp)
        return -1;
    U32 opcode = afterImport ? TZ_DCMD_CFG_FOREIGN_READ_AFTER_IMPORT : TZ_DCMD_CFG_FOREIGN_READ;
    DCMD_MBOX m = zfi::mboxB0(index);
    std::vector<U8> probe(sizeof(TZ_CONFIG_DATA), 0);
    int st = zfi::sendDcmd(controllerPtr_, opcode, m, probe.data(), probe.size());
    if (st != 0)
        return st;
    ByteReader h(probe.data(), probe.size());
    U64 arrays = h.le16(4), arraySize = h.le16(6), lds = h.le16(8), ldSize = h.le16(10), spares = h.le16(12),
        spareSize = h.le16(14);
    if (arrays > CfgLayout::MAX_ARRAYS || lds > CfgLayout::MAX_LDS || spares > CfgLayout::MAX_SPARES)
        return -1;
    U64 full = 32 + arrays * arraySize + lds * ldSize + spares * spareSize;
    if (full < 32 || full > 0xFFFFFFFFull)
        return -1;
    // The record is read again with exactly its length.
    size_t len = static_cast<size_t>(full);
    std::unique_ptr<U8[]> rec(new U8[len]());
    if ((st = zfi::sendDcmd(controllerPtr_, opcode, m, rec.get(), len, static_cast<U32>(full))) != 0)
        return st;
    TZ_CONFIG_DATA *cfg = reinterpret_cast<TZ_CONFIG_DATA *>(rec.get());
    RmCfg *snapshot = nullptr;
    if ((st = createRmCfg(cfg, static_cast<size_t>(full), &snapshot, true)) != 0)
        return st;
    snapshot->setFrnCfgFlag(true);
    snapshot->setFrnCfg(reinterpret_cast<TZ_CONFIG_DATA *>(rec.release()));
    *out = snapshot;
    return 0;
}

int RmDataZfi::importFrnCfg(U8 index) {
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_FOREIGN_IMPORT, zfi::mboxB0(index), nullptr, 0);
    if (st != 0)
        return st;
    ExpLd *exp = ExpLd::GetInstance(0);
    return exp && exp->ExposeLdsToOs(controllerPtr_, 0, 0) != 0 ? -2 : 0;
}

int RmDataZfi::clearFrnCfg(U8 index) {
    if (index != 255) {
        U8 status = 0;
        int count = getFrnCfgCount(&status);
        if (count < 0 || index >= count)
            return -1;
    }
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_FOREIGN_CLEAR, zfi::mboxB0(index), nullptr, 0);
}
