#include "FrgnCp.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "AdapterData.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "Resource.h"
#include "VdData.h"
#include "ReadObjects.h"

using drvcmd::wipe;

namespace {

// What the foreign views and changes rest on: the foreign scan and read, the
// lists they are taken from and the lock key.
ReadObjects foreignReads() {
    return {ReadObject::foreign(), ReadObject::list(ReadObject::kConfiguration), ReadObject::list(ReadObject::kDrives),
            ReadObject::record(ReadObject::kSecurity)};
}

json::Object topologyTemplate() {
    json::Object row;
    for (const char *k :
         {"DG", "Arr", "Row", "EID:Slot", "DID", "Type", "State", "BT", "Size", "PDC", "PI", "SED", "DS3", "FSpace"})
        row[k] = json::String("-");
    row["TR"] = json::String("N");
    return row;
}

} // namespace

int ForeignCp::returnStatus(int retCode, std::string opStat) {
    return recordStatus(retCode, opStat, "Operation on foreign configuration Succeeded",
                        "Operation on foreign configuration failed");
}

bool ForeignCp::readForeignGroups(std::unique_ptr<RmCfg> &snapshot, DgList *&dgs, int &result) {
    RmCfg *raw = nullptr;
    int r = rmPtr_->getFrnRmCfg(&raw, 255, 1);
    snapshot.reset(raw);
    dgs = nullptr;
    if (r != 0) {
        result = returnStatus(r, "Failed to read foreign configuration");
        return false;
    }
    dgs = snapshot->getDgList();
    if (dgs == nullptr) {
        result = returnStatus(-1, "Failed to read foreign configuration");
        return false;
    }
    return true;
}

void ForeignCp::updatedForeignCount() {
    PdList *pds = nullptr;
    rmPtr_->getPdList(&pds);
    lockPDCnt = 0;
    frgnPdCount = 0;
    for (U16 i = 0; pds != nullptr && i < pds->getCount(); ++i) {
        PhysicalDevice *pd = pds->get(i);
        // A drive whose information cannot be read counts in neither.
        const FailureMark reads;
        bool byForeign = false, locked = false;
        pd->isLockedByForeignKey(&byForeign);
        pd->isLocked(&locked);
        if (byForeign && locked)
            ++lockPDCnt;
        if (pd->isForeign())
            ++frgnPdCount;
        reads.answerFailed();
    }
    DEBUG_LOG(3, "Exiting ForeignCp::verifySettings lockPDCnt=%d frgnPdCount=%d", lockPDCnt, frgnPdCount);
}

int ForeignCp::verifySettings(KeyValueAdapter &kv) {
    DEBUG_LOG(3, "Entering ForeignCp::verifySettings");
    suportSecurity = lockKeyFailed = lockKeyPresent = newApi = all = false;
    fcCount = 0;
    frgnPdCount = 0;
    supportedCtrlPI = 0;
    Adapter *adp = nullptr;
    U8 status = 0;
    if (rmPtr_->getAdapter(&adp) != 0 || adp == nullptr)
        return returnStatus(-1, "Failed to communicate with the Controller");
    adp->isSecurityEnabled(&suportSecurity);
    if (suportSecurity) {
        adp->isLockKeyAssigned(&lockKeyPresent);
        adp->isLockKeyFailed(&lockKeyFailed);
    }
    status = static_cast<U8>(adp->isNewFrnCfgAPISupported(&newApi) & 0xFF);
    updatedForeignCount();

    KeyValue *keyValue = kv.get(TOKEN_KEY, 0);
    if (keyValue != nullptr && !keyValue->getValue().empty()) {
        std::string key = keyValue->getValue();
        if (!suportSecurity) {
            wipe(key);
            return returnStatus(-1, "Security is not enabled on Controller");
        }
        int r = adp->lockKeyFromEscrow(key);
        wipe(key);
        if (r != 0)
            return returnStatus(r, "Could not set escrow key");
    }
    fcCount = rmPtr_->getFrnCfgCount(&status);
    // A failed scan is a failure, not 255 configurations.
    if (fcCount < 0) {
        fcCount = 0;
        return status != 0 ? status : -1;
    }
    if (status != 0)
        return status;
    DEBUG_LOG(4, "ForeignCp::verifySettings - Foreign count:%d", fcCount);
    KeyValue *obj = kv.get(TOKEN_OBJ_FOREIGN, 0);
    all = obj != nullptr && static_cast<U32>(*obj) == 500;
    if (!all)
        return returnStatus(-1, "Individual foreign configuration display not supported. Use /fall");
    adp->isPISupported(&supportedCtrlPI);
    rmPtr_->initialize();
    updatedForeignCount();
    return 0;
}

int ForeignCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ForeignCp::process");
    lockPDCnt = 0;
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr)
        return returnStatus(-1, "");
    if (manager(cpController) == nullptr)
        return returnStatus(-1, "Memory Allocation Failed");
    KeyValueAdapter kv(*cmd->getAttributeList());
    int retCode = verifySettings(kv);
    if (retCode != 0) {
        objObj["Total Foreign PDs"] = json::Number(frgnPdCount);
        return returnStatus(retCode, "");
    }
    if (fcCount == 0 && lockPDCnt == 0) {
        objObj["Total Foreign PDs"] = json::Number(frgnPdCount);
        return returnStatus(0, "Couldn't find any foreign Configuration");
    }
    const bool show = drvcmd::has(kv, TOKEN_SHOW);
    bool changed = false;
    // The import and the clearing rest on the foreign scan and the foreign
    // read (the drive list and the lock key), not on the drives'
    // information; the preview on those and on the drives it shows.
    if (!show && (drvcmd::has(kv, TOKEN_DEL) || drvcmd::has(kv, TOKEN_IMPORT)))
        failedReads().restsOn(foreignReads());
    if (show) {
        retCode = process_show(kv, true);
    } else if (drvcmd::has(kv, TOKEN_DEL)) {
        retCode = process_del(kv);
        changed = true;
    } else if (drvcmd::has(kv, TOKEN_PREVIEW)) {
        retCode = process_preview(kv);
    } else if (drvcmd::has(kv, TOKEN_IMPORT)) {
        retCode = process_import(kv);
        changed = true;
    }
    // After an import or a delete the next count scans again.
    if (changed)
        rmPtr_->forgetForeignCount();
    rmPtr_->initialize();
    updatedForeignCount();
    objObj["Total Foreign PDs"] = json::Number(frgnPdCount);
    if (show)
        objObj["Total Locked Foreign PDs"] = json::Number(lockPDCnt);
    DEBUG_LOG(3, "Exiting ForeignCp::process retCode=%d", retCode);
    if (retCode == 0)
        return returnStatus(0, "");
    return retCode;
}

std::string ForeignCp::totalForeignName() {
    std::snprintf(msgStr, sizeof msgStr, "Total foreign %s", Resource::getInstance()->STR_DGS_OBJ);
    return msgStr;
}

void ForeignCp::spareRows(RmCfg *snapshot, json::Array &table, const char *state, bool showRow) {
    SpareList *spares = snapshot->getGhsList();
    for (U16 i = 0; spares != nullptr && i < spares->getCount(); ++i) {
        PhysicalDevice *pd = nullptr;
        if (spares->get(i)->getPd(&pd) != 0 || pd == nullptr || !pd->isForeign())
            continue;
        json::Object row;
        if (!drvcmd::spareTopologyRow(pd, state, row))
            continue;
        if (showRow) {
            // The short view's columns.
            json::Object brief;
            brief["DG"] = json::String("-");
            brief["EID:Slot"] = row["EID:Slot"];
            brief["Type"] = json::String("DRIVE");
            brief["State"] = json::String(state);
            brief["Size"] = row["Size"];
            brief["NoVDs"] = json::String("-");
            row = brief;
        }
        table.Insert(row);
    }
}

void ForeignCp::lockedRows(json::Array &table, bool showRow) {
    PdList *pds = nullptr;
    rmPtr_->getPdList(&pds);
    for (U16 i = 0; pds != nullptr && i < pds->getCount(); ++i) {
        PhysicalDevice *pd = pds->get(i);
        // A drive whose information cannot be read is no locked drive.
        const FailureMark reads;
        bool byForeign = false, locked = false;
        pd->isLockedByForeignKey(&byForeign);
        pd->isLocked(&locked);
        json::Object info;
        const bool shown = byForeign && locked && pd->PdInfo(info) == 0;
        reads.answerFailed();
        if (!shown)
            continue;
        json::Object row = showRow ? json::Object() : topologyTemplate();
        if (showRow)
            row["DG"] = json::String("-");
        row["EID:Slot"] = json::String(drvcmd::memberText(info, "EID:Slt"));
        if (!showRow)
            row["DID"] = info["DID"];
        row["Type"] = json::String("DRIVE");
        row["State"] = json::String("Locked");
        row["Size"] = json::String(drvcmd::memberText(info, "Size"));
        if (showRow)
            row["NoVDs"] = json::String("-");
        table.Insert(row);
    }
}

void ForeignCp::finishView(json::Array &table, bool showRow, const char *name, const json::Array &vdTable,
                           const std::string &legend, int groups) {
    rmPtr_->initialize();
    lockedRows(table, showRow);
    Resource *res = Resource::getInstance();
    if (!table.Empty()) {
        objObj[name] = table;
        if (!vdTable.Empty())
            objObj["Foreign VD List"] = vdTable;
        std::snprintf(msgbuf, sizeof msgbuf, "NoVDs - Number of %s in %s\n%s", res->STR_VD_OBJ, res->STR_DG_OBJ,
                      legend.c_str());
        objObj["Legacy Message"] = json::String(msgbuf);
    }
    objObj[totalForeignName()] = json::Number(groups);
}

int ForeignCp::process_show(KeyValueAdapter &kv, bool) {
    DEBUG_LOG(3, "Entering ForeignCp::process_show");
    if (drvcmd::has(kv, TOKEN_ALL))
        return process_show_all(kv);
    U8 status = 0;
    fcCount = rmPtr_->getFrnCfgCount(&status);
    if (fcCount < 0) {
        fcCount = 0;
        return status != 0 ? status : -1;
    }
    if (fcCount == 0 && lockPDCnt == 0)
        return status;
    RmCfg *raw = nullptr;
    int r = rmPtr_->getFrnRmCfg(&raw, 255, 1);
    std::unique_ptr<RmCfg> snapshot(raw);
    if (r != 0)
        return returnStatus(r & 0xFF, "");
    DgList *dgs = snapshot->getDgList();
    if (dgs == nullptr)
        return -1;
    json::Array table;
    int number = 0;
    for (U16 i = 0; i < dgs->getCount(); ++i) {
        DiskGroup *dg = dgs->get(i);
        bool foreign = false;
        dg->isDiskGrpForeign(&foreign);
        if (!foreign)
            continue;
        ReArrayList *arrays = nullptr;
        if ((r = dg->getArrayList(&arrays)) != 0)
            return r & 0xFF;
        if (arrays == nullptr || arrays->getCount() == 0)
            continue;
        VdList *vds = nullptr;
        arrays->get(0)->getVdList(&vds);
        json::Object vdRow;
        if (vds != nullptr && vds->getCount() > 0)
            vds->get(0)->getVdInfo(vdRow);
        PdList *drives = nullptr;
        for (U16 a = 0; a < arrays->getCount() && (drives == nullptr || drives->getCount() == 0); ++a) {
            drives = nullptr;
            arrays->get(a)->getPdList(&drives);
        }
        if (drives == nullptr || drives->getCount() == 0)
            continue;
        // The first member whose block size can be read gives it.
        U16 blockSize = 0;
        const FailureMark sizes;
        for (U16 d = 0; d < drives->getCount() && blockSize == 0; ++d)
            drives->get(d)->getBlockSize(&blockSize);
        sizes.answerFailed();
        json::Object row;
        row["DG"] = json::Number(number);
        row["EID:Slot"] = json::String("-");
        row["Type"] = json::String(drvcmd::memberText(vdRow, "TYPE"));
        row["State"] = json::String("Frgn");
        row["Size"] = json::String(drvcmd::sizeText(dg->getTotalSize(), blockSize));
        row["NoVDs"] = json::Number(vds != nullptr ? vds->getCount() : 0);
        table.Insert(row);
        ++number;
    }
    spareRows(snapshot.get(), table, "frgn", true);
    std::string legend = DiskGroup::getlegend();
    snapshot.reset();
    finishView(table, true, "FOREIGN CONFIGURATION", json::Array(), legend, number);
    DEBUG_LOG(3, "Exiting ForeignCp::process_show");
    return quiet_ ? 0 : returnStatus(0, "");
}

int ForeignCp::showAllSection(CpController *cpController, KeyValueAdapter &kv) {
    if (manager(cpController) == nullptr)
        return -1;
    quiet_ = true;
    // A fresh processor: no locked drive counted, so no foreign configuration is no section.
    lockPDCnt = 0;
    int code = process_show(kv, true);
    quiet_ = false;
    return code;
}

int ForeignCp::process_show_all(KeyValueAdapter &) {
    DEBUG_LOG(3, "Entering ForeignCp::process_show_all");
    std::unique_ptr<RmCfg> snapshot;
    DgList *dgs = nullptr;
    int r = 0;
    if (!readForeignGroups(snapshot, dgs, r))
        return r;
    json::Array topology, vdTable;
    int number = 0;
    for (U16 i = 0; i < dgs->getCount(); ++i) {
        DiskGroup *dg = dgs->get(i);
        bool foreign = false;
        dg->isDiskGrpForeign(&foreign);
        if (!foreign)
            continue;
        ReArrayList *arrays = nullptr;
        if ((r = dg->getArrayList(&arrays)) != 0)
            return r;
        Array *chosen = nullptr;
        for (U16 a = 0; arrays != nullptr && a < arrays->getCount() && chosen == nullptr; ++a) {
            bool missing = false;
            if (arrays->get(a) != nullptr && arrays->get(a)->isArrMissing(&missing) == 0 && !missing)
                chosen = arrays->get(a);
        }
        if (chosen == nullptr)
            continue;
        VdList *vds = nullptr;
        if ((r = chosen->getVdList(&vds)) != 0)
            return returnStatus(r, "Failed to get VdList");
        PdList *drives = nullptr;
        if ((r = chosen->getPdList(&drives)) != 0)
            return returnStatus(r, "Failed to get PdList");
        U16 blockSize = 0;
        for (U16 d = 0; drives != nullptr && d < drives->getCount(); ++d) {
            bool missing = false;
            drives->get(d)->isPdMissingPassedOver(&missing);
            if (!missing) {
                drives->get(d)->getBlockSize(&blockSize);
                break;
            }
        }
        json::Object info;
        for (U16 v = 0; vds != nullptr && v < vds->getCount(); ++v) {
            VirtualDisk *vd = vds->get(v);
            vd->getForeignVdInfo(info);
            U64 blocks = 0;
            vd->getSize(&blocks);
            VdId *id = static_cast<VdId *>(vd->getId());
            json::Object row;
            row["DG"] = json::Number(number);
            row["VD"] = json::Number(id != nullptr ? id->getTargetId() : 0);
            row["Size"] = json::String(drvcmd::sizeText(blocks, blockSize));
            row["Type"] = json::String(drvcmd::memberText(info, "TYPE"));
            row["Name"] = json::String(drvcmd::memberText(info, "Name"));
            vdTable.Insert(row);
        }
        // A member whose information cannot be read keeps its row, by its
        // drive list entry, and its failed read fails the answer.
        failedReads().restsOn(raidobj::groupDrives(dg));
        dg->getDgTopology(topology, static_cast<U8>(number), false, static_cast<U8>(number), true);
        ++number;
    }
    spareRows(snapshot.get(), topology, "frgn", false);
    std::string legend = DiskGroup::getlegend();
    snapshot.reset();
    finishView(topology, false, "Foreign Topology", vdTable, legend, number);
    DEBUG_LOG(3, "Exiting ForeignCp::process_show_all");
    return returnStatus(0, "");
}

int ForeignCp::process_del(KeyValueAdapter &) {
    DEBUG_LOG(3, "Entering ForeignCp::process_del");
    int r = rmPtr_->clearFrnCfg(255);
    if (r == 0)
        return 0;
    return returnStatus(r, "Could not delete entire foreign configuration");
}

int ForeignCp::process_import(KeyValueAdapter &) {
    DEBUG_LOG(3, "Entering ForeignCp::process_import");
    RmCfg *raw = nullptr;
    int r = rmPtr_->getFrnRmCfg(&raw, 255, 1);
    std::unique_ptr<RmCfg> snapshot(raw);
    if (r != 0)
        return returnStatus(r, "Couldn't read foreign configuration");
    snapshot.reset();
    r = rmPtr_->importFrnCfg(255);
    if (r == 0)
        return 0;
    if (r == -2)
        return returnStatus(-2, "Successfully imported, failed exposing to OS");
    const char *text = suportSecurity && lockKeyFailed     ? "Failed to get lock key"
                       : suportSecurity && !lockKeyPresent ? "FW does not have Security key"
                                                           : "Foreign import failed";
    return returnStatus(r, text);
}

int ForeignCp::process_preview(KeyValueAdapter &) {
    DEBUG_LOG(3, "Entering ForeignCp::process_preview");
    std::unique_ptr<RmCfg> snapshot;
    DgList *dgs = nullptr;
    int r = 0;
    if (!readForeignGroups(snapshot, dgs, r))
        return r;
    json::Array table;
    int number = 0;
    for (U16 i = 0; i < dgs->getCount(); ++i) {
        bool foreign = false;
        dgs->get(i)->isDiskGrpForeign(&foreign);
        if (!foreign)
            continue;
        // A member whose information cannot be read keeps its row, by its
        // drive list entry, and its failed read fails the answer.
        failedReads().restsOn(raidobj::groupDrives(dgs->get(i)));
        dgs->get(i)->getDgTopology(table, static_cast<U8>(number), false, 0, false);
        ++number;
    }
    spareRows(snapshot.get(), table, "GHS", false);
    std::string legend = DiskGroup::getlegend();
    snapshot.reset();
    if (!table.Empty()) {
        objObj["FOREIGN PREVIEW"] = table;
        objObj["Legacy Message"] = json::String(legend);
    }
    objObj[totalForeignName()] = json::Number(number);
    DEBUG_LOG(3, "Exiting ForeignCp::process_preview");
    return returnStatus(0, "");
}
