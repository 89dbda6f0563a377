#include "PrsrvdCacheCp.h"

#include <cstring>

#include "CmdObject.h"
#include "CpController.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "RunOptions.h"
#include "StrFunc.h"
#include "VdLookup.h"
#include "json/elements.h"
#include "ReadObjects.h"

namespace {

U16 targetOf(VirtualDisk *vd) {
    VdId *id = vdcmd::idOf(vd);
    return id ? id->getTargetId() : 0xFFFF;
}

} // namespace

PreservedCacheCp *PreservedCacheCp::create(unsigned short t) { return t == 7 ? new PreservedCacheCp(t) : nullptr; }

ArrayList<unsigned short> *PreservedCacheCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(45);
    return list;
}

int PreservedCacheCp::getPrsrvdCacheBitmap(Adapter *adp) {
    if (adp->isLDExtensionSupported()) {
        isExtendedBitmap = true;
        return adp->getPreservedCacheVDBitsExt(ldbitmapExt);
    }
    isExtendedBitmap = false;
    return adp->getPreservedCacheVDBits(&ldbitmap);
}

bool PreservedCacheCp::isPrsrvdCacheEmpty() const {
    if (!isExtendedBitmap)
        return ldbitmap == 0;
    const U8 *b = reinterpret_cast<const U8 *>(&ldbitmapExt);
    for (size_t i = 0; i < sizeof ldbitmapExt; ++i)
        if (b[i])
            return false;
    return true;
}

bool PreservedCacheCp::isLDinBitMap(int ldid) const {
    if (ldid < 0 || ldid > 255)
        return false;
    if (isExtendedBitmap)
        return (reinterpret_cast<const U8 *>(&ldbitmapExt)[ldid / 8] >> (ldid % 8)) & 1;
    return ldid < 64 && ((ldbitmap >> ldid) & 1);
}

void PreservedCacheCp::PartialOpStatus(unsigned char adpDisplayId, unsigned char ldNumber, int retCode,
                                       const std::string &opStat, json::Object &objStat) {
    if (retCode != 0)
        failedReads().refuse();
    objStat["Ctrl"] = json::Number(adpDisplayId);
    objStat["VD"] = json::Number(ldNumber);
    objStat["Status"] = json::String(retCode == 0 ? "Success" : "Failed");
    objStat["ErrCd"] = json::Number(retCode);
    objStat["ErrMsg"] = json::String(retCode == 0 ? "-" : opStat);
}

int PreservedCacheCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering PreservedCacheCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!cmd)
        return -1;
    KeyValueAdapter kv(*cmd->getAttributeList());
    const std::string vdTerm = gResStr && gResStr->STR_VD_OBJ ? gResStr->STR_VD_OBJ : "VD";
    const std::string vdLong = gResStr && gResStr->STR_VD_DET_OBJ ? gResStr->STR_VD_DET_OBJ : "Virtual Drive";
    RaidManager *rm = cpController ? RaidManager::getInstance(cpController->getController()) : nullptr;
    if (!rm) {
        handleOuput(-1, "Memory Allocation Failed.");
        return -1;
    }
    // Before the first write of a deletion, a refusal rests on a read that
    // failed.
    const bool deleting = cmd->getTokenId() == TOKEN_DELETE;
    // A deletion rests on the pinned-cache list and the virtual drives, not
    // on the drives' information.
    if (deleting)
        failedReads().restsOn(raidobj::allButDevices());
    auto refuse = [this, deleting](const std::string &text) {
        if (deleting)
            failedReads().refuse();
        handleOuput(-1, text);
        return -1;
    };
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp)
        return refuse("Failed to communicate with the Controller.");
    if (getPrsrvdCacheBitmap(adp) != 0)
        return refuse("Failed to get preserved cache info.");
    if (isPrsrvdCacheEmpty()) {
        handleOuput(0, "No " + vdLong + " has Preserved Cache Data.");
        return 0;
    }
    bool epdMode = false;
    U8 personality = 0;
    if (adp->getsupportPersonalityChange(&personality) == 0 && personality == 1) {
        TZ_AUTO_CFG_PARAMETER param;
        std::memset(&param, 0, sizeof param);
        epdMode = adp->getAutoConfigParam(&param, false, 0, false) == 0 && param.autoCfgOption == 5;
    }
    VdList *vds = nullptr;
    rm->getVdList(&vds);
    if (!vds)
        return refuse("Could not get list of " + vdTerm + "'s.");
    int last = 0;
    if (cmd->getTokenId() == TOKEN_SHOW) {
        bool wbEnabled = false;
        adp->isSSCWriteBackEnabled(&wbEnabled);
        for (int t = 0; t < 256; ++t) {
            if (!isLDinBitMap(t))
                continue;
            json::Object row;
            const std::string key = epdMode ? "VD/EPD" : vdTerm;
            VirtualDisk *vd = vdcmd::vdByTarget(vds, static_cast<unsigned>(t));
            if (!vd) {
                row[key] = json::Number(t);
                row["Size"] = json::String("-");
                row["State"] = json::String("Missing");
            } else {
                U64 blocks = 0;
                U16 blockSize = 0;
                vd->getSize(&blocks);
                vd->getBlockSizeOfVd(&blockSize);
                U64 kb = (blockSize == 0 || blockSize == 512) ? blocks >> 1 : blocks * (blockSize >> 10);
                char size[64] = {0};
                if (runOptions().isOEMqarn)
                    ConvertVdSizetoGiBUnits(kb, size);
                else
                    ConvertSizetoUnits(kb, size);
                U8 state = 0;
                vd->getState(&state);
                const char *text = !wbEnabled   ? "Offline"
                                   : state == 0 ? "Offline"
                                   : state == 1 ? "Partially Degraded"
                                   : state == 2 ? "Degraded"
                                                : "Optimal";
                row[key] = json::Number(targetOf(vd) & 0xFF);
                row["Size"] = json::String(size);
                row["State"] = json::String(text);
            }
            arrObjObj.Insert(row);
        }
        if (runOptions().isOEMqarn) {
            objObj["VD Status"] = arrObjObj;
            objObj["Legacy Message"] = json::String(DunmarGetLegends());
        }
        handleOuput(0, "");
        return 0;
    }
    if (cmd->getTokenId() != TOKEN_DELETE) {
        handleOuput(0, "");
        return 0;
    }
    const bool all = kv.count(TOKEN_OBJ_VD) > 0 && kv.get(TOKEN_OBJ_VD, 0)->getIntValue() == TOKEN_OBJ_ALL;
    const U32 count = all ? 256 : kv.count(TOKEN_OBJ_VD);
    vds = vdcmd::sortedVdList(rm);
    if (!vds)
        return refuse("Show Vd failed");
    bool failed = false;
    // Every drive gets its row and the answer comes once at the end, so a
    // later failure is never hidden behind an earlier success.
    std::string done;
    json::Object row;
    const U8 ctrl = getctrlId();
    for (U32 i = 0; i < count; ++i) {
        unsigned t = all ? i : (static_cast<unsigned>(kv.get(TOKEN_OBJ_VD, i)->getIntValue()) & 0xFF);
        if (!isLDinBitMap(static_cast<int>(t))) {
            if (all)
                continue;
            PartialOpStatus(ctrl, static_cast<U8>(t), -1, vdLong + " doesn't have Preserved Cache Data.", row);
            arrStat.Insert(row);
            failed = true;
            continue;
        }
        VirtualDisk *vd = vdcmd::vdByTarget(vds, t);
        U8 access = 0, status = 0;
        if (vd && vd->getCurrentAccessPolicy(&access) == 0 && vd->getAccessPolicyStatus(&status) == 0 && access == 3 &&
            status == 1) {
            last = vd->setRemoveBlockedAccess(all ? 1 : 0);
            if (last != 0) {
                PartialOpStatus(ctrl, static_cast<U8>(t), -1, "Remove Blocked access failed", row);
                arrStat.Insert(row);
                failed = true;
                continue;
            }
        }
        access = status = 0;
        bool stillBlocked = vd && ((vd->getCurrentAccessPolicy(&access) == 0 && access == 3) ||
                                   (vd->getAccessPolicyStatus(&status) == 0 && status == 1));
        if (stillBlocked)
            continue;
        last = adp->clearPreservedCacheData(static_cast<U8>(t));
        if (last != 0) {
            PartialOpStatus(ctrl, static_cast<U8>(t), -1, vdLong + " preserved Cache Data Not Cleared.", row);
            arrStat.Insert(row);
            failed = true;
            continue;
        }
        PartialOpStatus(ctrl, static_cast<U8>(t), 0, "", row);
        arrStat.Insert(row);
        if (done.empty())
            done = vdLong + " preserved Cache Data Cleared.";
        U8 state = 0xFF;
        if (vd && kv.count(TOKEN_FORCE) && vd->getState(&state) == 0 && state == 0) {
            VdId *id = dynamic_cast<VdId *>(vd->getId());
            int st = rm->deleteVd(id, vd->isVdSSCD() ? 1 : 0, 0, 0);
            if (st == 0) {
                done = "Preserved cache data cleared and offline " + vdTerm + " deleted.";
            } else {
                PartialOpStatus(ctrl, static_cast<U8>(t), st, "Deletion of offline " + vdTerm + " failed.", row);
                arrStat.Insert(row);
                failed = true;
            }
        }
    }
    if (failed && runOptions().isOEMqarn)
        objObj["Legacy Message"] = json::String(DunmarGetLegends());
    handleOuput(failed ? 1 : 0, failed ? "" : done);
    return last;
}
