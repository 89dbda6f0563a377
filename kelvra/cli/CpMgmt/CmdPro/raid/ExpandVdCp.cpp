#include "ExpandVdCp.h"

#include <cstring>

#include "CmdObject.h"
#include "CpController.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "ReadObjects.h"
#include "RunOptions.h"
#include "StrFunc.h"
#include "VdLookup.h"
#include "addvdcp.h"
#include "json/elements.h"

namespace {

const char *const kNoOce = "Online Capacity Expansion without adding drives is not supported";
const char *const kNoVds = "No VDs have been configured";

struct FreeList {
    ArraySpaceInfoList *list = nullptr;
    ~FreeList() { ExpandVdCp::deleteArrSpInfoList(list); }
    U16 count() const { return list ? list->getCount() : 0; }
};

std::string kibText(U64 kib) {
    char text[64] = {};
    ConvertVdSizeForEdition(kib, text);
    return text;
}

// Blocks of the drive as a size text; 0 as "-" where `dash` asks for it.
std::string blocksText(VirtualDisk *vd, U64 blocks, bool dash) {
    if (dash && blocks == 0)
        return "-";
    U16 bs = 0;
    vd->getBlockSizeOfVd(&bs);
    U64 kib = (bs == 0 || bs == 512) ? blocks / 2 : blocks * (bs / 1024);
    return kibText(kib);
}

U64 minus(U64 a, U64 b) { return a > b ? a - b : 0; }

// Capacity of the drive once its array covers its smallest drive, 0 when the
// array already does; -1 for a level that cannot grow this way.
int withArrayExpansion(VirtualDisk *vd, Array *a, U64 *cap) {
    *cap = 0;
    U64 size = 0, m = 0;
    if (a->getSize(&size) != 0 || a->getMinPdSzInArr(&m) != 0 || size >= m)
        return 0;
    U8 prl = 0, n = 0;
    if (vd->getPrl(&prl) != 0 || vd->getNumDrivesPerSpan(&n) != 0)
        return 0;
    return raidDataBlocks(prl, m, n, cap);
}

// The share of the drive's size on one span: a spanned drive's capacity on
// one array is compared with its part there, not with the whole drive.
U64 sizeOnSpan(VirtualDisk *vd) {
    U64 size = 0;
    U8 depth = 1;
    vd->getSize(&size);
    if (vd->getSpanDepth(&depth) != 0 || depth == 0)
        depth = 1;
    return size / depth;
}

int capacity(Array *a, ArraySpaceInfo *extent, U64 *blocks) {
    ArrayHmg *h = dynamic_cast<ArrayHmg *>(a);
    return h ? h->getFullSpaceInElement(extent, blocks) : -1;
}

void problem(json::Array &arr, unsigned vd, const std::string &status) {
    json::Object row;
    row["VD"] = json::Number(vd);
    row["Status"] = json::String(status);
    arr.Insert(row);
}

json::UnknownElement sizeOf(json::Object &show) {
    return show.Find("Size") != show.End() ? show["Size"] : json::UnknownElement(json::String("-"));
}

bool named(KeyValueAdapter &kv, unsigned target) {
    for (U32 i = 0; i < kv.count(TOKEN_OBJ_VD); ++i)
        if (static_cast<unsigned>(kv.get(TOKEN_OBJ_VD, i)->getIntValue()) == target)
            return true;
    return false;
}

} // namespace

ExpandVdCp *ExpandVdCp::create(unsigned short t) { return t == 7 ? new ExpandVdCp(t) : nullptr; }

ArrayList<unsigned short> *ExpandVdCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(43);
    return list;
}

int ExpandVdCp::deleteArrSpInfoList(ArrayList<ArraySpaceInfo *> *list) { return AddVDCp::deleteArrSpInfoList(list); }

int ExpandVdCp::prologue(int *oem, U16 *vdCount) {
    Adapter *adp = nullptr;
    bool oce = false;
    if (rmPtr_->getAdapter(&adp) != 0 || !adp || adp->isOCEwithNoDriveAdditionSupported(&oce) != 0 || !oce)
        return returnStatus(-1, kNoOce);
    adp->getOem(oem);
    int st = rmPtr_->getVdCount(vdCount);
    if (st != 0) {
        std::string t = getfwerrordescription(st);
        failedReads().refuse();
        handleOuput(-1, t.empty() ? "Get VD Count Failed" : t);
        return -1;
    }
    return kGoOn;
}

bool ExpandVdCp::pick(KeyValueAdapter &kv, bool all, VirtualDisk *vd, unsigned *target, json::Object &show,
                      bool *failed) {
    VdId *id = vdcmd::idOf(vd);
    if (!id)
        return false;
    *target = id->getTargetId();
    const bool mine = all || named(kv, *target);
    if (!mine)
        return false;
    // A volume's row rests on its own reads, never on another volume's.
    failedReads().restsOn(raidobj::vd(vd));
    vd->getVdInfo(show);
    if (vd->isVolumeEPD()) {
        if (!all && mine) {
            problem(arrStat, *target, "Invalid VD number");
            *failed = true;
        }
        return false;
    }
    return mine;
}

void ExpandVdCp::notFound(KeyValueAdapter &kv, bool *failed) {
    for (U32 i = 0; i < kv.count(TOKEN_OBJ_VD); ++i) {
        unsigned n = static_cast<unsigned>(kv.get(TOKEN_OBJ_VD, i)->getIntValue());
        if (!rmPtr_->isTargetIdValid(static_cast<U8>(n & 0xFF), false)) {
            problem(arrStat, n, "Not Found");
            *failed = true;
        }
    }
}

int ExpandVdCp::returnStatus(int status, std::string text) {
    if (status != 0) {
        failedReads().refuse();
        std::string fw = status >= 1 && status <= 254 ? getfwerrordescription(status) : "";
        if (!text.empty()) {
            if (!fw.empty())
                text = fw;
        } else if (errorCode != 0 && !errorDesc.empty()) {
            text = errorDesc;
        } else {
            text = !fw.empty() ? fw : "expansion operation failed";
        }
    } else if (text.empty()) {
        text = "expansion operation succeeded";
    }
    setError(status, text);
    return status;
}

int ExpandVdCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ExpandVdCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!cmd || !cpController)
        return -1;
    if (!rmPtr_)
        rmPtr_ = RaidManager::getInstance(cpController->getController());
    if (!rmPtr_)
        return returnStatus(-1, "Failed to get Raid Manager instance.");
    KeyValueAdapter kv(*cmd->getAttributeList());
    return kv.count(TOKEN_SHOW) > 0 ? process_show(kv) : process_expand(kv);
}

int ExpandVdCp::process_show(KeyValueAdapter &kv) {
    SplFlag = true;
    int oem = 0;
    U16 vdCount = 0;
    int st = prologue(&oem, &vdCount);
    if (st != kGoOn)
        return st;
    const bool all = kv.count(TOKEN_OBJ_VD) > 0 && kv.get(TOKEN_OBJ_VD, 0)->getIntValue() == TOKEN_OBJ_ALL;
    if (all && vdCount == 0)
        return returnStatus(0, kNoVds);
    VdList *vds = nullptr;
    rmPtr_->getVdList(&vds);
    // The rows name the volumes they rest on (pick).
    failedReads().restsOn({ReadObject::list(ReadObject::kVds)});
    json::Array table;
    bool failed = false;
    for (U16 v = 0; vds && v < vds->getCount(); ++v) {
        VirtualDisk *vd = vds->get(v);
        unsigned target = 0;
        json::Object show;
        if (!pick(kv, all, vd, &target, show, &failed))
            continue;
        auto fresh = [&]() {
            json::Object row;
            row["VD"] = json::Number(target);
            row["Size"] = sizeOf(show);
            row["OCE"] = json::String("-");
            row["NoArrExp"] = json::String("-");
            row["WithArrExp"] = json::String("-");
            row["Status"] = json::String("-");
            return row;
        };
        bool recon = false;
        if (vd->isVdValidToStartRecon(&recon) != 0 || !recon) {
            json::Object row = fresh();
            row["OCE"] = json::String("N");
            table.Insert(row);
            continue;
        }
        SpanList *spans = nullptr;
        if (vd->getSpanList(&spans) != 0 || !spans)
            continue;
        for (U16 s = 0; s < spans->getCount(); ++s) {
            Span *span = spans->get(s);
            Array *a = nullptr;
            if (span->getArray(&a) != 0 || !a)
                continue;
            json::Object row = fresh();
            U64 start = 0, blocks = 0;
            span->getStartBlock(&start);
            span->getNumberOfBlocks(&blocks);
            const U64 end = start + blocks;
            FreeList free;
            if (a->getFreeSpaceInfo(&free.list) != 0)
                free.list = nullptr;
            bool found = free.list && start == 0;
            for (U16 k = 0; !found && k < free.count(); ++k)
                if (free.list->get(k)->getStartBlock() >= end)
                    found = true;
            if (!found)
                row["OCE"] = json::String("N");
            bool missing = true;
            if (a->isArrMissing(&missing) != 0 || missing)
                continue;
            U64 before = 0, cap = 0;
            if (free.count() == 1) {
                if (capacity(a, free.list->get(0), &cap) != 0)
                    continue;
                if (found) {
                    row["OCE"] = json::String("Y");
                    row["NoArrExp"] = json::String(blocksText(vd, cap, true));
                } else {
                    before = cap;
                }
            } else if (free.count() >= 2) {
                U64 last = 0;
                if (capacity(a, free.list->get(0), &before) != 0 ||
                    capacity(a, free.list->get(free.count() - 1), &last) != 0)
                    continue;
                row["OCE"] = json::String("Y");
                row["NoArrExp"] = json::String(blocksText(vd, last, true));
            }
            U64 grown = 0;
            if (withArrayExpansion(vd, a, &grown) != 0)
                return -1;
            if (grown != 0) {
                row["WithArrExp"] = json::String(blocksText(vd, minus(grown, sizeOnSpan(vd) + before), true));
                row["OCE"] = json::String("Y");
            }
            table.Insert(row);
        }
    }
    if (!all)
        notFound(kv, &failed);
    if (!table.Empty()) {
        objObj["EXPANSION INFORMATION"] = table;
        objObj["Legacy Message"] = json::String(
            oem == 3
                ? "OCE - Online Capacity Expansion | WithArrExp - With Array Expansion \n VD=Virtual Drive/Logical "
                  "Drive | NoArrExp - Without Array Expansion\n"
                : "OCE - Online Capacity Expansion | WithArrExp - With Array Expansion \n VD=Virtual Drive | "
                  "NoArrExp - Without Array Expansion\n");
    }
    if (failed)
        return returnStatus(-1, "None");
    return returnStatus(0, vdCount > 0 && table.Empty() ? kNoVds : "None");
}

int ExpandVdCp::process_expand(KeyValueAdapter &kv) {
    int oem = 0;
    U16 vdCount = 0;
    int st = prologue(&oem, &vdCount);
    if (st != kGoOn)
        return st;
    if (vdCount == 0)
        return returnStatus(-1, "Controller has no VD");
    KeyValue *given = kv.get(TOKEN_SIZE, 0);
    const U64 units = given ? static_cast<U64>(*given) : 0;
    if (units == 0)
        return returnStatus(-1, "Online Capacity Expansion with size zero is not needed");
    const bool expandArray = kv.count(TOKEN_EXPANDARRAY) > 0;
    const bool all = kv.count(TOKEN_OBJ_VD) > 0 && kv.get(TOKEN_OBJ_VD, 0)->getIntValue() == TOKEN_OBJ_ALL;
    VdList *vds = nullptr;
    rmPtr_->getVdList(&vds);
    // The rows name the volumes they rest on (pick).
    failedReads().restsOn({ReadObject::list(ReadObject::kVds)});
    json::Array table;
    bool failed = false;
    for (U16 v = 0; vds && v < vds->getCount(); ++v) {
        VirtualDisk *vd = vds->get(v);
        unsigned target = 0;
        json::Object show;
        if (!pick(kv, all, vd, &target, show, &failed))
            continue;
        // The volume's expansion and row rest on its own reads.
        const WriteRestsOn rests(raidobj::vdAlone(vd));
        json::Object row;
        row["VD"] = json::Number(target);
        row["Size"] = sizeOf(show);
        row["FreSpc"] = json::String("-");
        row["ReqSize"] = json::String(kibText(units / 2));
        row["AbsUsrSz"] = json::String("-");
        row["%FreSpc"] = json::String("-");
        row["NewSize"] = json::String("-");
        row["Status"] = json::String("-");
        bool recon = false;
        if (vd->isVdValidToStartRecon(&recon) != 0 || !recon) {
            problem(arrStat, target, "Expansion not possible");
            failed = true;
            continue;
        }
        U16 bs = 0;
        vd->getBlockSizeOfVd(&bs);
        const U64 per = bs / 512;
        const U64 want = bs != 0 && per != 0 ? units / per : units;
        if (want == 0) {
            // Less than one block of the drive: nothing to grow by.
            problem(arrStat, target, "Online Capacity Expansion with size zero is not needed");
            failed = true;
            continue;
        }
        SpanList *spans = nullptr;
        if (vd->getSpanList(&spans) != 0 || !spans)
            continue;
        for (U16 s = 0; s < spans->getCount(); ++s) {
            Array *a = nullptr;
            if (spans->get(s)->getArray(&a) != 0 || !a)
                continue;
            bool missing = true;
            if ((st = a->isArrMissing(&missing)) != 0)
                return st;
            if (missing)
                continue;
            FreeList free;
            st = a->getFreeSpaceInfo(&free.list);
            if (st == 13 && !expandArray) {
                problem(arrStat, target, "OCE Not possible");
                failed = true;
                break;
            }
            if (st != 0)
                free.list = nullptr;
            U64 before = 0, after = 0;
            if (free.count() >= 2 && capacity(a, free.list->get(0), &before) != 0)
                continue;
            if (free.count() >= 1) {
                if (capacity(a, free.list->get(free.count() - 1), &after) != 0)
                    continue;
                row["NoArrExp"] = json::String(blocksText(vd, after, true));
            }
            U64 grown = 0;
            if (withArrayExpansion(vd, a, &grown) != 0)
                return -1;
            const U64 extra = grown ? minus(grown, sizeOnSpan(vd) + before + after) : 0;
            if (want > after) {
                if (want > after + extra) {
                    problem(arrStat, target, "Insufficient Space");
                    failed = true;
                    break;
                }
                if (!expandArray) {
                    problem(arrStat, target, "Insufficient Space, expand array to get the additional space");
                    failed = true;
                    break;
                }
            }
            U64 avail = after;
            if (expandArray) {
                if (a->reSizeArray() != 0) {
                    problem(arrStat, target, "Array Expansion Failed");
                    failed = true;
                    break;
                }
                avail = after + extra;
            }
            PdList *pds = nullptr;
            if (a->getPdList(&pds) != 0 || !pds)
                break;
            U64 share = want * 100 / avail;
            if (share < 100 && (want * 100) % avail != 0)
                ++share;
            U8 prl = 0;
            vd->getPrl(&prl);
            st = vd->startRecons(prl, 0, pds, static_cast<U8>(share));
            if (st != 0) {
                problem(arrStat, target, getfwerrordescription(st));
                failed = true;
                break;
            }
            const U64 growth = share * avail / 100;
            U64 size = 0;
            vd->getSize(&size);
            row["FreSpc"] = json::String(blocksText(vd, avail, false));
            row["%FreSpc"] = json::Number(static_cast<unsigned>(share));
            row["AbsUsrSz"] = json::String(blocksText(vd, growth, false));
            row["NewSize"] = json::String(blocksText(vd, growth + size, false));
            table.Insert(row);
        }
    }
    if (!all)
        notFound(kv, &failed);
    if (!table.Empty()) {
        objObj["EXPANSION RESULT"] = table;
        objObj["Legacy Message"] = json::String(
            "VD=Virtual Drive/Logical Drive | Size - Current VD size | FreSpc - Freespace available before "
            "expansion\nReqSize - Requested Size | %FreSpc - Requested expansion size in % of available free "
            "space\nAbsUsrSz - User size rounded to nearest % | NoArrExp - Without Array Expansion\n");
    } else if (oem == 3) {
        objObj["Legacy Message"] = json::String("DG=Array|VD=Logical Drive|Size=Current LD size");
    }
    return returnStatus(failed ? -1 : 0, "");
}
