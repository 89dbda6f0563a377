#include "DgCp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AdapterData.h"
#include "CpController.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "PendingCp.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "Resource.h"
#include "RunOptions.h"
#include "VdData.h"
#include "json/writer.h"

namespace {

// Whether the drive group's first array's first volume is an EPD; false
// (with `readable` false) when its arrays cannot be read.
bool epdGroup(DiskGroup *dg, bool *readable) {
    ReArrayList *arrays = nullptr;
    *readable = dg != nullptr && dg->getArrayList(&arrays) == 0 && arrays != nullptr;
    if (!*readable || arrays->getCount() == 0)
        return false;
    VdList *vds = nullptr;
    if (arrays->get(0)->getVdList(&vds) != 0 || vds == nullptr || vds->getCount() == 0)
        return false;
    return vds->get(0)->isVolumeEPD();
}

// The text of a member of a drive row.
std::string text(const json::Object &row, const char *key) {
    class Text : public json::ConstVisitor {
    public:
        std::string out = "-";
        void Visit(const json::Array &) override {}
        void Visit(const json::Object &) override {}
        void Visit(const json::Number &n) override { out = std::to_string(n.Value()); }
        void Visit(const json::RealNumber &) override {}
        void Visit(const json::String &s) override { out = s.Value(); }
        void Visit(const json::Boolean &) override {}
        void Visit(const json::Null &) override {}
    } v;
    json::Object::const_iterator it = row.Find(key);
    if (it != row.End())
        it->element.Accept(v);
    return v.out;
}

bool firstIsAll(KeyValueAdapter &kv) {
    KeyValue *first = kv.get(TOKEN_OBJ_DG, 0);
    return first != nullptr && static_cast<U32>(*first) == 500;
}

} // namespace

int CpShowFreeSpc::returnStatus(int status, const std::string &description) {
    return recordStatus(status, description, "Show Freespace Succeeded", "Show Freespace Failed");
}

std::string CpShowFreeSpc::getLegends() {
    return runOptions().isOEMqarn ? "ID=Index|DG=Array |AftrVD=Identify Freespace After LD \n"
                                  : "ID=Index|DG=Drive Group|AftrVD=Identify Freespace After VD \n";
}

int CpShowFreeSpc::getfreespace(RaidManager *rm, json::Array &rows, unsigned position, unsigned epdBefore) {
    DgList *dgs = nullptr;
    if (rm->getDgList(&dgs) != 0 || dgs == nullptr || position >= dgs->getCount() || dgs->get(position) == nullptr)
        return -1;
    DiskGroup *dg = dgs->get(position);
    ReArrayList *arrays = nullptr;
    if (dg->getArrayList(&arrays) != 0 || arrays == nullptr || arrays->getCount() == 0)
        return -1;
    json::Object row;
    row["ID"] = json::Number(0);
    row["DG"] = json::Number(0);
    row["AftrVD"] = json::String("-");
    row["Size"] = json::String("0 GB");
    Array *first = arrays->get(0);
    ArraySpaceInfoList *space = nullptr;
    if (first->getSpaceUsageInfo(&space) != 0 || space == nullptr)
        return -1;
    U16 blockSize = 0;
    VdList *vds = nullptr;
    if (first->getVdList(&vds) == 0 && vds != nullptr && vds->getCount() > 0)
        vds->get(0)->getBlockSizeOfVd(&blockSize);
    ArrayHmg *hmg = dynamic_cast<ArrayHmg *>(first);
    int count = 0;
    for (U16 i = 0; i < space->getCount(); ++i) {
        ArraySpaceInfo *element = space->get(i);
        U64 blocks = 0;
        if (hmg == nullptr || hmg->getFullSpaceInElement(element, &blocks) != 0)
            continue;
        if (element->getVd() == nullptr) {
            U64 whole = blocks * arrays->getCount();
            if (whole != 0) {
                row["ID"] = json::Number(count + 1);
                row["DG"] = json::Number(static_cast<int>(position - epdBefore));
                row["Size"] = json::String(drvcmd::sizeText(whole, blockSize));
                rows.Insert(row);
                ++count;
            }
            row["AftrVD"] = json::String("-");
        } else {
            VdId *id = static_cast<VdId *>(element->getVd()->getId());
            row["AftrVD"] = json::Number(id != nullptr ? id->getTargetId() : 0);
        }
    }
    for (U16 i = 0; i < space->getCount(); ++i)
        delete space->get(i);
    delete space;
    return count;
}

int CpShowFreeSpc::appendGroup(RaidManager *rm, json::Array &rows, unsigned position, unsigned epdBefore, int &next) {
    json::Array scratch;
    int n = getfreespace(rm, scratch, position, epdBefore);
    for (json::Array::iterator it = scratch.Begin(); n > 0 && it != scratch.End(); ++it) {
        json::Object &row = *it;
        row["ID"] = json::Number(next++);
        rows.Insert(row);
    }
    return n > 0 ? n : 0;
}

int CpShowFreeSpc::getallfreespace(RaidManager *rm, json::Array &rows) {
    int next = 1;
    unsigned epd = 0;
    DgList *dgs = nullptr;
    if (rm->getDgList(&dgs) != 0 || dgs == nullptr)
        return 0;
    // Wide counters: 256 groups and more end the loop.
    for (unsigned i = 0; i < dgs->getCount(); ++i) {
        bool readable = false;
        bool isEpd = epdGroup(dgs->get(i), &readable);
        if (!readable)
            continue;
        if (isEpd)
            ++epd;
        else
            appendGroup(rm, rows, i, epd, next);
    }
    return next - 1;
}

int CpShowFreeSpc::getFreeSpaceForDgs(RaidManager *rm, json::Array &rows, KeyValueAdapter &kv) {
    if (kv.count(TOKEN_OBJ_DG) == 0)
        return 0;
    if (firstIsAll(kv))
        return getallfreespace(rm, rows);
    DgList *dgs = nullptr;
    if (rm->getDgList(&dgs) != 0 || dgs == nullptr)
        return 0;
    int next = 1;
    for (U32 n = 0; n < kv.count(TOKEN_OBJ_DG); ++n) {
        unsigned wanted = static_cast<U32>(*kv.get(TOKEN_OBJ_DG, n));
        unsigned regular = 0, epd = 0, at = dgs->getCount();
        for (unsigned i = 0; i < dgs->getCount(); ++i) {
            bool readable = false;
            bool isEpd = epdGroup(dgs->get(i), &readable);
            if (!readable)
                continue;
            if (isEpd) {
                ++epd;
                continue;
            }
            if (regular++ == wanted) {
                at = i;
                break;
            }
        }
        appendGroup(rm, rows, at, epd, next);
    }
    return next - 1;
}

int CpShowFreeSpc::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering CpShowFreeSpc::process");
    if (dynamic_cast<CmdObject *>(parsedObject) == nullptr || manager(cpController) == nullptr)
        return returnStatus(255, "");
    cpCtrlrPtr_ = cpController;
    json::Array rows;
    int count = getallfreespace(rmPtr_, rows);
    if (count == 0) {
        handleOuput(0, "No FreeSpace found");
        return 0;
    }
    objObj["FREE SPACE DETAILS"] = rows;
    objObj["Total Slot Count"] = json::Number(count);
    objObj["Legacy Message"] = json::String(getLegends());
    return 0;
}

int CpShowDgrp::returnStatus(int status, const std::string &description) {
    Resource *res = Resource::getInstance();
    std::string ok = res->getCliMessage(58);
    return recordStatus(status, description, ok, res->getCliMessage(59));
}

int CpShowDgrp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering CpShowDgrp::process");
    std::memset(msgStr, 0, sizeof msgStr);
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr || manager(cpController) == nullptr)
        return returnStatus(255, "");
    Adapter *adp = nullptr;
    int oem = 0;
    if (rmPtr_->getAdapter(&adp) != 0 || adp == nullptr)
        return returnStatus(255, "");
    adp->getOem(&oem);
    cpCtrlrPtr_ = cpController;
    KeyValueAdapter kv(*cmd->getAttributeList());
    const bool all = firstIsAll(kv);
    if (drvcmd::has(kv, TOKEN_BREVO) && (!all || drvcmd::has(kv, TOKEN_ALL)))
        return returnStatus(255, "");
    // The mirror and caching views are not part of this build.
    if (drvcmd::has(kv, TOKEN_BREVO) || drvcmd::has(kv, TOKEN_MIRROR))
        return returnStatus(-1, PENDING_CP_MESSAGE);
    std::vector<DiskGroup *> groups = regularDiskGroups(rmPtr_);
    json::Array topology;
    for (size_t p = 0; p < groups.size(); ++p)
        if (all || isDgInGivenDgList(static_cast<unsigned>(p), kv))
            groups[p]->getDgTopology(topology, static_cast<U8>(p), false, 0, false);
    bool notFound = false;
    if (!all) {
        for (U32 n = 0; n < kv.count(TOKEN_OBJ_DG); ++n) {
            unsigned number = static_cast<U32>(*kv.get(TOKEN_OBJ_DG, n));
            if (number < groups.size())
                continue;
            notFound = true;
            json::Object row;
            row["DG"] = json::Number(static_cast<int>(number));
            row["Status"] = json::String("Not found");
            arrStat.Insert(row);
        }
    }
    SpareList *spares = nullptr;
    rmPtr_->getGhsList(&spares);
    for (U16 i = 0; spares != nullptr && i < spares->getCount(); ++i) {
        PhysicalDevice *pd = nullptr;
        if (spares->get(i) == nullptr || spares->get(i)->getPd(&pd) != 0 || pd == nullptr)
            continue;
        U16 encl = 0;
        U8 slot = 0;
        json::Object info;
        if (pd->getEnclDeviceId(&encl) != 0 || pd->getSlotNumber(&slot) != 0 || pd->PdInfo(info) != 0)
            continue;
        json::Object row;
        for (const char *k : {"DG", "Arr", "Row", "EID:Slot", "DID", "Type", "State", "BT", "Size", "PDC", "PI", "SED",
                              "DS3", "FSpace"})
            row[k] = json::String("-");
        row["TR"] = json::String("N");
        row["EID:Slot"] = json::String(text(info, "EID:Slt"));
        row["Type"] = json::String("DRIVE");
        row["DID"] = info["DID"];
        row["State"] = json::String(text(info, "State"));
        row["Size"] = json::String(text(info, "Size"));
        row["TR"] = json::String(pd->isPDdisabledForRemoval() ? "Y" : "N");
        topology.Insert(row);
    }
    if (!topology.Empty()) {
        objObj["TOPOLOGY"] = topology;
        objObj["Legacy Message"] = json::String(DiskGroup::getlegend());
    } else {
        std::snprintf(msgStr, sizeof msgStr, "%s", Resource::getInstance()->getCliMessage(3));
        if (json::WriterFactory::getWriterType() == json::LegacyWriter)
            objObj["Legacy Message"] = json::String(msgStr);
    }
    if (drvcmd::has(kv, TOKEN_ALL)) {
        VdList *vds = nullptr;
        json::Array vdRows;
        rmPtr_->getVdList(&vds);
        VirtualDisk *firstVd = vds != nullptr && vds->getCount() > 0 ? vds->get(0) : nullptr;
        for (U16 i = 0; vds != nullptr && i < vds->getCount(); ++i) {
            VirtualDisk *vd = vds->get(i);
            if (!isVdInGivenDgList(vd, kv) || vd->isVolumeEPD())
                continue;
            json::Object row;
            vd->getVdInfo(row);
            vdRows.Insert(row);
        }
        if (!vdRows.Empty()) {
            objObj["VD LIST"] = vdRows;
            objObj["Legacy Message"] = json::String(firstVd->getLegends(oem));
            objObj["Total VD Count"] = json::Number(static_cast<int>(vdRows.Size()));
        }
        PdList *pds = nullptr;
        rmPtr_->getPdList(&pds);
        std::vector<PhysicalDevice *> sorted;
        for (U16 i = 0; pds != nullptr && i < pds->getCount(); ++i)
            sorted.push_back(pds->get(i));
        std::stable_sort(sorted.begin(), sorted.end(), [](PhysicalDevice *a, PhysicalDevice *b) {
            PhysicalDevice *pa = a, *pb = b;
            return sortDrives(&pa, &pb) < 0;
        });
        json::Array members, unconfigured;
        for (PhysicalDevice *pd : sorted) {
            json::Object row;
            if (pd->PdInfo(row) != 0)
                continue;
            U32 epd = 0;
            U16 state = 0;
            U8 type = 0xFF;
            pd->isPdEpd(&epd);
            pd->getFwState(&state);
            pd->getDeviceType(&type);
            if (epd != 0 || state == 2 || state == TZ_PD_STATE_SYSTEM || type != 0)
                continue;
            (isPdInGivenDgList(pd, kv) ? members : unconfigured).Insert(row);
        }
        std::string pdLegend = sorted.empty() ? std::string() : sorted[0]->getLegends();
        if (!members.Empty()) {
            objObj["DG Drive LIST"] = members;
            objObj["Legacy Message"] = json::String(pdLegend);
            objObj["Total Drive Count"] = json::Number(static_cast<int>(members.Size()));
        }
        if (!unconfigured.Empty() && all) {
            objObj["UN-CONFIGURED DRIVE LIST"] = unconfigured;
            objObj["Legacy Message"] = json::String(pdLegend);
            objObj["Unconfigured Drive Count"] = json::Number(static_cast<int>(unconfigured.Size()));
        }
        CpShowFreeSpc freeSpace;
        json::Array freeRows;
        int count = freeSpace.getFreeSpaceForDgs(rmPtr_, freeRows, kv);
        if (!freeRows.Empty()) {
            objObj["FREE SPACE DETAILS"] = freeRows;
            objObj["Legacy Message"] = json::String(CpShowFreeSpc::getLegends());
            objObj["Total Free Slots"] = json::Number(count);
        }
    }
    if (notFound) {
        std::snprintf(msgStr, sizeof msgStr, "%s", Resource::getInstance()->getCliMessage(60));
        return returnStatus(-1, msgStr);
    }
    return returnStatus(0, "");
}
