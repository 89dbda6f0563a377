/*
 * Answers the drive-group commands: free space, group listings with their mirror and caching
 * variants, property changes and joining a mirror. A group number is a position among the regular
 * groups, so EPD groups are left out of the count. Each process() obtains the manager through
 * manager() before it uses rmPtr_, then puts the answer in objObj and per-group results in
 * arrStat. CpShowDgrp also tells failedReads() which objects its rows rest on, as it decides to
 * show them. The set and join commands go on to the next group after one is refused, and report
 * the failure at the end.
 */
#include "DgCp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AdapterData.h"
#include "CpController.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "ReadObjects.h"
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
    // A group without arrays or volumes is readable and not an EPD, so callers count it as a
    // regular group. `readable` is what tells it apart from a group whose arrays could not be
    // read.
    if (!*readable || arrays->getCount() == 0)
        return false;
    VdList *vds = nullptr;
    if (arrays->get(0)->getVdList(&vds) != 0 || vds == nullptr || vds->getCount() == 0)
        return false;
    return vds->get(0)->isVolumeEPD();
}

bool firstIsAll(KeyValueAdapter &kv) {
    // The number 500 in the first drive-group attribute stands for all groups. Without such an
    // attribute the result is false, and callers take the path that loops over the given numbers.
    KeyValue *first = kv.get(TOKEN_OBJ_DG, 0);
    return first != nullptr && static_cast<U32>(*first) == 500;
}

// A volume's target id; any volume's when it has none.
unsigned targetOf(VirtualDisk *vd) {
    VdId *id = static_cast<VdId *>(vd->getId());
    return id != nullptr ? id->getTargetId() & 0xFF : ReadObject::kAnyId;
}

// The device ids (as the drive list gives them) of the members of `dg`.
void addMemberIds(DiskGroup *dg, std::vector<U16> &ids) {
    ReArrayList *arrays = nullptr;
    if (dg == nullptr || dg->getArrayList(&arrays) != 0 || arrays == nullptr)
        return;
    // Arrays and drives that cannot be read are passed over. Ids are appended to what the vector
    // already holds, which lets CpShowDgrp::process() gather the members of several groups in one
    // vector.
    for (U16 a = 0; a < arrays->getCount(); ++a) {
        PdList *pds = nullptr;
        if (arrays->get(a) == nullptr || arrays->get(a)->getPdList(&pds) != 0 || pds == nullptr)
            continue;
        for (U16 k = 0; k < pds->getCount(); ++k) {
            U16 id = 0;
            if (pds->get(k) != nullptr && pds->get(k)->listedId(&id))
                ids.push_back(id);
        }
    }
}

} // namespace

int CpShowFreeSpc::returnStatus(int status, const std::string &description) {
    return recordStatus(status, description, "Show Freespace Succeeded", "Show Freespace Failed");
}

std::string CpShowFreeSpc::getLegends() {
    return runOptions().isOEMqarn ? "ID=Index|DG=Array |AftrVD=Identify Freespace After LD \n"
                                  : "ID=Index|DG=Drive Group|AftrVD=Identify Freespace After VD \n";
}

// Adds a row for each free stretch of one group and returns their number, or -1 when the group
// cannot be read. `position` counts all groups, EPD ones included, and `epdBefore` is how many of
// those precede it. A position past the end is an expected input: getFreeSpaceForDgs() passes one
// when no group matches.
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
    // Stays 0 for a group without volumes, and sizeText() is then given that 0.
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
        // Elements are walked in list order: one with a volume sets the "after" value for the free
        // one that follows, and a free one resets it to "-". The sequence free, volume 3, free
        // gives rows with "-" and 3.
        if (element->getVd() == nullptr) {
            // The space list is that of the first array alone, so its blocks are multiplied by the
            // number of arrays: 1000 free blocks in a group of 2 arrays count as 2000.
            U64 whole = blocks * arrays->getCount();
            if (whole != 0) {
                row["ID"] = json::Number(count + 1);
                // Position 5 with 2 EPD groups before it is shown as drive group 3.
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
    // The space list and its elements belong to this method once getSpaceUsageInfo() has returned
    // them. A new return placed between that call and this point would have to free them too. The
    // volumes the elements point to are not deleted here.
    for (U16 i = 0; i < space->getCount(); ++i)
        delete space->get(i);
    delete space;
    return count;
}

// getfreespace() numbers its rows from 1 within a group, so they are built in a scratch array and
// renumbered from the caller's running `next`. After a first group with 2 rows, the next group
// starts at ID 3. An unreadable group adds nothing and returns 0.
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

// Returns the number of rows added over all regular groups. `next` starts at 1 and moves on by one
// per row, so the total is `next - 1`.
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
        // EPD groups get no rows but must be counted, since the shown group number is the position
        // less this count.
        if (isEpd)
            ++epd;
        else
            appendGroup(rm, rows, i, epd, next);
    }
    return next - 1;
}

// The typed numbers count regular groups, while getfreespace() wants a position in the full list,
// so each number is first translated. With groups regular, EPD, regular, the number 1 becomes
// position 2 with one EPD before it, and is shown again as 2 - 1 = 1.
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
        // `at` starts one past the last position. If the walk finds no match it keeps that value,
        // and appendGroup() then adds no row for the number.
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
    // Having no free space is a normal answer: the status is 0 and no table is made.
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
    // The caching view is accepted for all groups together and without the "all" detail option;
    // other combinations are refused before anything is read for them.
    if (drvcmd::has(kv, TOKEN_BREVO) && (!all || drvcmd::has(kv, TOKEN_ALL)))
        return returnStatus(255, "");
    // The groups are taken from the configuration, the virtual-drive list
    // and the drive list: a failed read of those fails the whole answer.
    // Each group's rows rest on that group's own objects.
    failedReads().restsOn({ReadObject::list(ReadObject::kConfiguration), ReadObject::list(ReadObject::kVds),
                           ReadObject::list(ReadObject::kDrives)});
    // The mirror view is tested first, so it wins when both options are given. Both views build
    // their own answer and skip the lists below.
    if (drvcmd::has(kv, TOKEN_MIRROR))
        return process_mirror(cpController, kv, regularDiskGroups(rmPtr_));
    if (drvcmd::has(kv, TOKEN_BREVO))
        return process_cc(cpController, regularDiskGroups(rmPtr_));
    std::vector<DiskGroup *> groups = regularDiskGroups(rmPtr_);
    json::Array topology;
    std::vector<U16> memberIds;
    // The index in this vector is the group number the user types and sees. Member ids are
    // gathered along the way because the drive list further down needs them to recognise a shown
    // group's drive that cannot be read.
    for (size_t p = 0; p < groups.size(); ++p)
        if (all || isDgInGivenDgList(static_cast<unsigned>(p), kv)) {
            failedReads().restsOn(raidobj::group(groups[p]));
            addMemberIds(groups[p], memberIds);
            groups[p]->getDgTopology(topology, static_cast<U8>(p), false, 0, false);
        }
    bool notFound = false;
    if (!all) {
        // A number past the last group gets its own row and does not stop the command. The groups
        // that were found are still shown, and `notFound` turns the final status into a failure.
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
    // Global spares are added whichever groups were asked for, so the topology can hold rows even
    // when none of the given numbers exists.
    for (U16 i = 0; spares != nullptr && i < spares->getCount(); ++i) {
        PhysicalDevice *pd = nullptr;
        if (spares->get(i) == nullptr || spares->get(i)->getPd(&pd) != 0 || pd == nullptr)
            continue;
        json::Object row;
        if (drvcmd::spareTopologyRow(pd, nullptr, row))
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
        // Kept for its legend text. Rows in vdRows come from this same list, so the pointer is set
        // whenever vdRows is not empty.
        VirtualDisk *firstVd = vds != nullptr && vds->getCount() > 0 ? vds->get(0) : nullptr;
        for (U16 i = 0; vds != nullptr && i < vds->getCount(); ++i) {
            VirtualDisk *vd = vds->get(i);
            if (!isVdInGivenDgList(vd, kv) || vd->isVolumeEPD())
                continue;
            failedReads().restsOn(raidobj::vd(vd));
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
        stableSortDrivesByPlace(sorted);
        json::Array members, unconfigured;
        for (PhysicalDevice *pd : sorted) {
            json::Object row;
            // Made before PdInfo() is called, because the failure settled below is that of the
            // reads PdInfo() makes.
            const FailureMark reads;
            if (pd->PdInfo(row) != 0) {
                // A member of a group shown whose information cannot be
                // read keeps its row, by its drive list entry, and its read
                // fails the answer; any other such drive is passed over.
                U16 id = 0;
                json::Object listed;
                if (pd->listedId(&id) && std::find(memberIds.begin(), memberIds.end(), id) != memberIds.end() &&
                    pd->listedRow(listed)) {
                    members.Insert(listed);
                    continue;
                }
                reads.answerFailed();
                continue;
            }
            U32 epd = 0;
            U16 state = 0;
            // Starts at 0xFF so that a drive whose type query leaves it untouched fails the `type
            // != 0` test and appears in neither list.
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
        // When single groups are named, `unconfigured` also catches drives that belong to the
        // groups not named. It is therefore shown just when all groups were asked for.
        if (!unconfigured.Empty() && all) {
            objObj["UN-CONFIGURED DRIVE LIST"] = unconfigured;
            objObj["Legacy Message"] = json::String(pdLegend);
            objObj["Unconfigured Drive Count"] = json::Number(static_cast<int>(unconfigured.Size()));
        }
        // Used as a helper to gather rows: its process() is not run, so the results go into this
        // command's own objObj.
        CpShowFreeSpc freeSpace;
        json::Array freeRows;
        int count = freeSpace.getFreeSpaceForDgs(rmPtr_, freeRows, kv);
        if (!freeRows.Empty()) {
            objObj["FREE SPACE DETAILS"] = freeRows;
            objObj["Legacy Message"] = json::String(CpShowFreeSpc::getLegends());
            objObj["Total Free Slots"] = json::Number(count);
        }
    }
    // The tables built above stay in the answer; the missing groups change the status and its
    // message.
    if (notFound) {
        std::snprintf(msgStr, sizeof msgStr, "%s", Resource::getInstance()->getCliMessage(60));
        return returnStatus(-1, msgStr);
    }
    return returnStatus(0, "");
}

namespace {

// The groups a drive-group command names: all of them for "dall", else the
// given numbers in order.
std::vector<unsigned> selectedGroups(KeyValueAdapter &kv, size_t count) {
    std::vector<unsigned> out;
    if (firstIsAll(kv)) {
        for (size_t i = 0; i < count; ++i)
            out.push_back(static_cast<unsigned>(i));
    } else {
        // Numbers are taken as typed, repeats included, and are not checked against `count`. Each
        // caller must compare them with the size of its group list before indexing.
        for (U32 n = 0; n < kv.count(TOKEN_OBJ_DG); ++n)
            out.push_back(static_cast<U32>(*kv.get(TOKEN_OBJ_DG, n)));
    }
    return out;
}

// The first volume of the first array stands for the whole group in the commands below.
// `*firstArray` is left alone when the arrays cannot be read, but is set when the array merely has
// no volume, so callers use it after testing the returned volume.
VirtualDisk *firstVdOf(DiskGroup *dg, Array **firstArray) {
    ReArrayList *arrays = nullptr;
    if (dg->getArrayList(&arrays) != 0 || arrays == nullptr || arrays->getCount() == 0)
        return nullptr;
    *firstArray = arrays->get(0);
    VdList *vds = nullptr;
    if ((*firstArray)->getVdList(&vds) != 0 || vds == nullptr || vds->getCount() == 0)
        return nullptr;
    return vds->get(0);
}

// Prefers the firmware's own description of the status and falls back to the given text when there
// is none.
std::string fwOr(MWCliRootCp &cp, int status, const std::string &fallback) {
    std::string fw = cp.getfwerrordescription(status);
    return fw.empty() ? fallback : fw;
}

} // namespace

// Shows one row per selected group whose volume can be joined to a mirror. Numbers past the last
// group and groups that cannot be joined set `lacking`; a failed validity query is recorded apart,
// since its status takes precedence at the end.
int CpShowDgrp::process_mirror(CpController *cpController, KeyValueAdapter &kv,
                               const std::vector<DiskGroup *> &groups) {
    if (manager(cpController) == nullptr)
        return returnStatus(255, "");
    Adapter *adp = nullptr;
    U8 supported = 0;
    // A failed support query is answered in the same way as a controller without the feature.
    if (rmPtr_->getAdapter(&adp) != 0 || adp == nullptr || adp->isBreakMirrorSupported(&supported) != 0 ||
        supported == 0)
        return returnStatus(-1, "Mirroring feature is not supported");
    const bool all = firstIsAll(kv);
    bool lacking = false;
    if (!all) {
        for (U32 n = 0; n < kv.count(TOKEN_OBJ_DG); ++n) {
            unsigned number = static_cast<U32>(*kv.get(TOKEN_OBJ_DG, n));
            if (number < groups.size())
                continue;
            lacking = true;
            json::Object row;
            row["DG"] = json::Number(static_cast<int>(number));
            row["Status"] = json::String("Not found");
            arrStat.Insert(row);
        }
    }
    json::Array rows;
    int failedStatus = 0;
    std::string failedText;
    // Positions are counted in 8 bits, as the group numbers are.
    for (size_t i = 0; i < groups.size() && i < 256; ++i) {
        const U8 p = static_cast<U8>(i);
        bool foreign = false;
        groups[i]->isDiskGrpForeign(&foreign);
        if (!all && !isDgInGivenDgList(p, kv))
            continue;
        ReArrayList *arrays = nullptr;
        if (groups[i]->getArrayList(&arrays) != 0 || arrays == nullptr)
            return -1;
        Array *first = nullptr;
        VirtualDisk *vd = firstVdOf(groups[i], &first);
        // Whether the group's mirror can be joined rests on its volume's
        // allowed-operations query: one that cannot be read fails the
        // group's row with its status, and the answer with it.
        const FailureMark query;
        bool joinable = false;
        // A group without a volume keeps status 0, so it is not taken for a failed query. It falls
        // through to the next test, where it counts as having no mirror.
        const int q = vd == nullptr ? 0 : vd->isVdValidToJoinMirror(&joinable);
        if (q != 0) {
            query.answer();
            failedText = fwOr(*this, q, "Failed to get the VD allowed operations");
            failedStatus = q;
            json::Object row;
            row["DG"] = json::Number(p);
            row["Status"] = json::String("Failed");
            row["Description"] = json::String(failedText);
            arrStat.Insert(row);
            continue;
        }
        if (vd == nullptr || !joinable) {
            lacking = true;
            continue;
        }
        // This volume row is read for its type alone; the place, id and size in the shown row come
        // from a member drive.
        json::Object vdRow;
        vd->getVdInfo(vdRow);
        json::Object row;
        row["DG"] = json::Number(p);
        row["EID:Slot"] = json::String("-");
        row["DID"] = json::String("-");
        row["Type"] = vdRow["TYPE"];
        row["State"] = json::String(foreign ? "Frgn" : "-");
        row["Size"] = json::String("-");
        // The row shows the last member copied into it: it rests on that
        // drive and on the volume, not on the members it passed over.
        PhysicalDevice *shown = nullptr;
        for (U16 a = 0; a < arrays->getCount(); ++a) {
            Array *array = arrays->get(a);
            if (array == nullptr)
                return -1;
            PdList *pds = nullptr;
            if (array->getPdList(&pds) != 0 || pds == nullptr)
                continue;
            for (U16 k = 0; k < pds->getCount(); ++k) {
                PhysicalDevice *pd = pds->get(k);
                // Starts as true, and isPdMissing() is expected to clear it for a drive that is
                // present. A member whose query fails is skipped.
                bool missing = true;
                if (pd == nullptr || pd->isPdMissing(&missing) != 0)
                    continue;
                // A member whose information cannot be read is shown by its
                // drive list entry; its failed read fails the answer.
                json::Object pdRow;
                // The two calls report success in opposite ways: listedRow() is true on success
                // and PdInfo() returns 0. A missing drive is described from its list entry, a
                // present one from its own information.
                if (missing ? !pd->listedRow(pdRow) : pd->PdInfo(pdRow) != 0)
                    continue;
                row["EID:Slot"] = pdRow["EID:Slt"];
                row["DID"] = pdRow["DID"];
                row["Size"] = pdRow["Size"];
                shown = pd;
            }
        }
        ReadObjects rests = {ReadObject::vd(targetOf(vd))};
        if (shown != nullptr)
            raidobj::add(rests, raidobj::drive(shown));
        failedReads().restsOn(rests);
        rows.Insert(row);
    }
    json::Object response;
    if (!rows.Empty()) {
        response["TOPOLOGY"] = rows;
        response["Legacy Message"] = json::String(DiskGroup::getlegend());
    } else if (json::WriterFactory::getWriterType() == json::LegacyWriter) {
        response["Legacy Message"] =
            json::String(runOptions().isOEMqarn ? "No mirrored Arrays found" : "No mirrored diskgroups found");
    }
    objObj["Response Data"] = response;
    // A failed query outranks groups without a mirror, as it carries a real status. When several
    // groups fail, the status and text are those of the last one.
    if (failedStatus != 0)
        return returnStatus(failedStatus, failedText);
    if (lacking)
        return returnStatus(-1, "Some of the mentioned drive groups doesn't have mirror");
    return returnStatus(0, "");
}

// Lists the groups whose first volume caches, then the volumes that are cached. An unreadable
// array list ends the command with its status, while finding no caching group is still a success.
int CpShowDgrp::process_cc(CpController *cpController, const std::vector<DiskGroup *> &groups) {
    if (manager(cpController) == nullptr)
        return returnStatus(255, "");
    json::Array topology;
    int cachingGroups = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        ReArrayList *arrays = nullptr;
        int st = groups[i]->getArrayList(&arrays);
        if (st != 0)
            return st;
        Array *first = nullptr;
        VirtualDisk *vd = firstVdOf(groups[i], &first);
        // Whether a group caches rests on its first volume; a caching
        // group's rows on the group's objects.
        if (vd != nullptr)
            failedReads().restsOn({ReadObject::vd(targetOf(vd))});
        // The index is kept as the group number, so the numbers shown match those of the ordinary
        // listing even when groups in between do not cache.
        if (vd != nullptr && vd->isVdSSCD()) {
            failedReads().restsOn(raidobj::group(groups[i]));
            groups[i]->getDgTopology(topology, static_cast<U8>(i), true, 0, false);
            ++cachingGroups;
        }
    }
    json::Array cached;
    VdList *vds = nullptr;
    rmPtr_->getVdList(&vds);
    // Runs over all volumes of the controller, not just those of the caching groups, because the
    // cached volumes are found by their own status.
    for (U16 i = 0; vds != nullptr && i < vds->getCount(); ++i) {
        VirtualDisk *vd = vds->get(i);
        VdId *id = vd != nullptr ? static_cast<VdId *>(vd->getId()) : nullptr;
        // The cached list rests on each volume's caching status.
        if (id != nullptr)
            failedReads().restsOn({ReadObject::vd(id->getTargetId() & 0xFF)});
        bool isCached = false;
        if (id == nullptr || rmPtr_->getSSDCachingStatus(static_cast<U8>(id->getTargetId() & 0xFF), &isCached) != 0 ||
            !isCached)
            continue;
        failedReads().restsOn(raidobj::vd(vd));
        json::Object row;
        vd->getVdInfo(row);
        cached.Insert(row);
    }
    json::Object response;
    // The cached volumes are shown just when at least one caching group exists. Their total is
    // given even if it is 0, although the list itself is then left out.
    if (cachingGroups > 0) {
        response["Brevo Virtual Drives"] = topology;
        response["Total Brevo Virtual Drives"] = json::Number(cachingGroups);
        if (!cached.Empty())
            response["Cached Virtual Drives"] = cached;
        response["Total Cached Drives"] = json::Number(static_cast<long>(cached.Size()));
    } else if (json::WriterFactory::getWriterType() == json::LegacyWriter) {
        response["Legacy Message"] = json::String("Couldn't find any brevo configuration");
    }
    // With no caching group, writers other than the legacy one have nothing in the response, and
    // "Response Data" is left out altogether.
    if (!response.Empty())
        objObj["Response Data"] = response;
    return returnStatus(0, "");
}

std::string SetDgCp::getLegends() { return runOptions().isOEMqarn ? "DG=Arrays\n" : "DG=Drive Group\n"; }

// Adds one result row per group to arrStat. An empty property or value is shown as "-". The status
// is reduced to success or failure here, so a firmware code reaches the user through the
// description.
void SetDgCp::crtDtldStatus(int dg, const std::string &property, const std::string &value, int status,
                            const std::string &description) {
    json::Object row;
    row["DG"] = json::Number(dg & 0xFF);
    row["Property"] = json::String(property.empty() ? "-" : property);
    row["Value"] = json::String(value.empty() ? "-" : value);
    row["Status"] = json::String(status == 0 ? "Success" : "Failed");
    row["Description"] = json::String(description);
    arrStat.Insert(row);
}

int SetDgCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering SetDgCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr || manager(cpController) == nullptr)
        return recordStatus(255, "", "Set Security Succeeded", "Set Security Failed");
    KeyValueAdapter kv(*cmd->getAttributeList());
    std::vector<DiskGroup *> groups = regularDiskGroups(rmPtr_);
    const char *term = Resource::getInstance()->STR_DG_OBJ;
    // Formats into the shared msgStr and returns a copy, so a later call cannot change text
    // already handed out. The format must hold exactly one %s, which receives the drive-group
    // term.
    auto termText = [&](const char *format) {
        std::snprintf(msgStr, sizeof msgStr, format, term);
        return std::string(msgStr);
    };
    // One property is handled per command, with security ahead of hiding and hiding ahead of
    // transport. If more than one is given, the later ones are ignored.
    const bool security = drvcmd::has(kv, TOKEN_SECURITY);
    const bool hidden = !security && drvcmd::has(kv, TOKEN_HIDE);
    const bool transport = !security && !hidden && drvcmd::has(kv, TOKEN_TRANSPORT);
    const std::string property = security ? "Security" : hidden ? "Hidden" : transport ? "Transport" : "";
    // The attribute is dereferenced without a test, so this is called just for options known to be
    // present.
    auto onOff = [&](U16 token) { return static_cast<int>(*kv.get(token, 0)); };
    Adapter *adp = nullptr;
    rmPtr_->getAdapter(&adp);
    bool failed = false;
    std::string lastText;
    for (unsigned g : selectedGroups(kv, groups.size())) {
        // Cleared for each group, so the text reported after the loop is that of the last group
        // handled and not one left over from an earlier group.
        lastText.clear();
        if (g >= groups.size()) {
            lastText = termText("%s does not exist");
            crtDtldStatus(static_cast<int>(g), property, "-", -1, lastText);
            failed = true;
            continue;
        }
        Array *first = nullptr;
        VirtualDisk *vd = firstVdOf(groups[g], &first);
        // A group without a volume has nothing to send the command to. It is passed over without a
        // row and does not count as a failure.
        if (vd == nullptr || adp == nullptr)
            continue;
        // A dedicated spare of the first array that serves this group alone.
        bool exclusive = false;
        SpareList *spares = nullptr;
        first->getSpareList(&spares);
        for (U16 s = 0; spares != nullptr && s < spares->getCount(); ++s) {
            PhysicalDevice *pd = nullptr;
            if (spares->get(s) == nullptr || spares->get(s)->getPd(&pd) != 0 || pd == nullptr)
                continue;
            ArrayList<U8> served(4);
            // The list names the groups a dedicated spare serves. For group 2, a list of just 2
            // makes the spare exclusive, while 1 and 2 together make it shared.
            pd->getDedicatedDGList(&served);
            if (served.getCount() == 1 && served.get(0) == g)
                exclusive = true;
        }
        const int dg = static_cast<int>(g);
        if (security) {
            int value = onOff(TOKEN_SECURITY);
            if (value == TOKEN_ON) {
                // The request is made on the group's first volume, and its result is recorded as
                // that of the group. Hiding and transport below work the same way.
                int r = vd->LdMakeSecure();
                if (r == 0) {
                    lastText = "Success";
                    crtDtldStatus(dg, "Security", "On", 0, lastText);
                } else {
                    crtDtldStatus(dg, "Security", "On", r, fwOr(*this, r, "Failed to enable security"));
                    failed = true;
                }
            } else if (value == TOKEN_OFF) {
                // Turning security off is refused here, without a command to the controller.
                crtDtldStatus(dg, "Security", "Off", -1, "disabling security is not supported");
                failed = true;
            }
        } else if (hidden) {
            int value = onOff(TOKEN_HIDE);
            // Any value other than on or off leaves the group without a row.
            if (value != TOKEN_ON && value != TOKEN_OFF)
                continue;
            const bool on = value == TOKEN_ON;
            if (!adp->isLDHideSupported()) {
                crtDtldStatus(dg, "Hidden", on ? "on" : "off", -1,
                              termText(on ? "Hide %s not Supported" : "UnHide %s not Supported"));
                failed = true;
                continue;
            }
            int r = on ? vd->HideDG() : vd->UnHideDG();
            if (r == 0) {
                crtDtldStatus(dg, "Hidden", on ? "On" : "Off", 0, on ? "hide success" : "unhide success");
                SplFlag = true;
            } else {
                crtDtldStatus(dg, "Hidden", on ? "On" : "Off", r,
                              fwOr(*this, r, on ? "Failed to hide" : "Failed to unhide"));
                failed = true;
            }
        } else if (transport) {
            int value = onOff(TOKEN_TRANSPORT);
            if (!adp->isTransportReadySupported()) {
                crtDtldStatus(dg, "Transport", "-", -1, termText("Transport %s is not Supported"));
                failed = true;
                continue;
            }
            if (value == TOKEN_ON) {
                const bool givenE = drvcmd::has(kv, TOKEN_EXCLUSIVE_DHSP);
                const bool givenS = drvcmd::has(kv, TOKEN_SHARED_DHSP);
                // With neither spare option given, both count as on. Once one is given, the other
                // counts as off unless it is given as on too.
                bool e = !givenE && !givenS ? true : givenE && onOff(TOKEN_EXCLUSIVE_DHSP) == TOKEN_ON;
                bool sh = !givenE && !givenS ? true : givenS && onOff(TOKEN_SHARED_DHSP) == TOKEN_ON;
                // Leaving exclusive spares out while taking shared ones is refused if this group
                // has an exclusive spare. Nothing is sent for the group in that case.
                if (!e && sh && exclusive) {
                    crtDtldStatus(dg, "Transport", "ON", -1, "Invalid option given, Exclusive hotspares present.");
                    failed = true;
                    continue;
                }
                // Both on gives 0, both off gives 1, exclusive alone gives 2 and shared alone
                // gives 0. So no options at all yield 0, while the exclusive option set to off by
                // itself yields 1, because shared then counts as off too.
                U32 option = e && sh ? 0 : (!e && !sh ? 1 : (e ? 2 : 0));
                int r = vd->TransportDG(option);
                if (r == 0) {
                    crtDtldStatus(dg, "Transport", "ON", 0, termText("Transport %s success"));
                    SplFlag = true;
                } else {
                    crtDtldStatus(dg, "Transport", "ON", r, fwOr(*this, r, termText("Failed to transport %s")));
                    failed = true;
                }
            } else if (value == TOKEN_OFF) {
                int r = vd->TransportClearDG();
                if (r == 0) {
                    crtDtldStatus(dg, "Transport", "OFF", 0, "Transport Clear success");
                    SplFlag = true;
                } else {
                    crtDtldStatus(dg, "Transport", "OFF", r, fwOr(*this, r, "Failed to clear Transport "));
                    failed = true;
                }
            }
        }
    }
    // Also reached when groups exist but none of them produced a row, for example when they all
    // lack volumes. The status below is then still success.
    if (arrStat.Empty()) {
        if (json::WriterFactory::getWriterType() == json::LegacyWriter)
            objObj["Legacy Message"] = json::String("No diskgroups found");
    } else {
        objObj["Legacy Message"] = json::String(getLegends());
    }
    handleOuput(failed ? 1 : 0, lastText);
    // One failing group makes the whole command fail, although changes made to other groups stay
    // in force. The rows in arrStat tell which group had which result.
    if (failed)
        return recordStatus(-1, "Some of the mentioned drive groups doesn't support specified property",
                            "Set Security Succeeded", "Set Security Failed");
    return recordStatus(0, "", "Set Security Succeeded", "Set Security Failed");
}

void MirrorCp::crtDtldStatus(int dg, int status, const std::string &description) {
    json::Object row;
    row["DG"] = json::Number(dg & 0xFF);
    row["Status"] = json::String(status == 0 ? "Success" : "Failed");
    row["Description"] = json::String(description);
    arrStat.Insert(row);
}

// Joins the mirror of each selected group. A split is turned away at once, and the checks on
// support, source and force come before any group is touched.
int MirrorCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering MirrorCp::process");
    const char *ok = "Split mirror Succeeded";
    const char *fail = "Split Mirror Failed";
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr || manager(cpController) == nullptr)
        return recordStatus(-1, "", ok, fail);
    cpCtrlrPtr_ = cpController;
    if (cmd->getTokenId() == TOKEN_SPLIT)
        return recordStatus(-1, "Invalid Operation. Break mirror is an offline operation.", ok, fail);
    Adapter *adp = nullptr;
    U8 breakMirror = 0;
    if (rmPtr_->getAdapter(&adp) != 0 || adp == nullptr || adp->isBreakMirrorSupported(&breakMirror) != 0 ||
        breakMirror == 0)
        return recordStatus(-1, "Break Mirror feature is not supported", ok, fail);
    std::vector<DiskGroup *> groups = regularDiskGroups(rmPtr_);
    KeyValueAdapter kv(*cmd->getAttributeList());
    const U8 source = static_cast<U8>(*kv.get(TOKEN_SOURCE_PATH, 0));
    // Sources 0, 1 and 2 are accepted. Source 1 also needs the force option, since the join then
    // changes data on the source volume.
    if (source >= 3)
        return recordStatus(-1, "Invalid SRC Value Specified", ok, fail);
    if (source == 1 && !drvcmd::has(kv, TOKEN_FORCE))
        return recordStatus(-1, "This will change Data on Source VD. Use 'force' option.\n", ok, fail);
    Resource *res = Resource::getInstance();
    // Without this test an empty selection would skip the loop, leave `failed` false and report a
    // successful join.
    if (firstIsAll(kv) && groups.empty()) {
        std::snprintf(msgStr, sizeof msgStr, "No %s are present on the %s", res->STR_DGS_OBJ, res->STR_CTRL_OBJ);
        return recordStatus(-1, msgStr, ok, fail);
    }
    bool failed = false;
    std::string lastText;
    for (unsigned g : selectedGroups(kv, groups.size())) {
        const int dg = static_cast<int>(g & 0xFF);
        // Numbers come unchecked from selectedGroups(), so this test must stay ahead of the first
        // use of groups[g].
        if (g >= groups.size()) {
            failed = true;
            std::snprintf(msgStr, sizeof msgStr, "%s not Found", res->STR_DG_OBJ);
            lastText = msgStr;
            crtDtldStatus(dg, -1, lastText);
            continue;
        }
        ReArrayList *arrays = nullptr;
        if (groups[g]->getArrayList(&arrays) != 0 || arrays == nullptr)
            return -1;
        Array *first = nullptr;
        VirtualDisk *vd = firstVdOf(groups[g], &first);
        // The join rests on its validity query: one that cannot be read
        // fails the group with its status, and nothing is sent for it.
        const FailureMark query;
        bool joinable = false;
        // The validity query is skipped for a group without a volume. Its status stays 0, and the
        // test after this one reports it as having no mirror.
        const int q = vd == nullptr ? 0 : vd->isVdValidToJoinMirror(&joinable);
        if (q != 0) {
            query.answer();
            lastText = fwOr(*this, q, "Failed to Join the mirror");
            crtDtldStatus(dg, q, lastText);
            failed = true;
            continue;
        }
        if (vd == nullptr || !joinable) {
            lastText = "DG does not have mirror or join mirror is not supported";
            crtDtldStatus(dg, -1, lastText);
            failed = true;
            continue;
        }
        // The accepted source value is passed on unchanged. A refusal is recorded for this group,
        // and the loop goes on with the next one.
        int r = vd->VdJoinMirror(source);
        if (r == 0) {
            lastText = "Join mirror Succeeded";
            crtDtldStatus(dg, 0, lastText);
        } else {
            lastText = fwOr(*this, r, "Failed to Join the mirror");
            crtDtldStatus(dg, r, lastText);
            failed = true;
        }
    }
    if (failed && runOptions().isOEMqarn)
        objObj["Legacy Message"] = json::String("DG=Arrays|VD=Virtual Drive/Logical Drive|EID=Enclosure Device ID");
    handleOuput(failed ? 1 : 0, lastText);
    // Any failed group fails the command as a whole; joins that succeeded before or after it are
    // not undone and keep their own rows.
    if (failed)
        return recordStatus(-1, "Some of the mentioned drive groups doesn't support specified property", ok, fail);
    return recordStatus(0, "", ok, fail);
}
