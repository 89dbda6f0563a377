/*
 * Builds two enclosure lists for a controller, asking the adapter which of two firmware record
 * forms to read. Both forms are turned into EnclView, so partner handling and the copy into
 * CLI_ENCL_INFO are shared. EnclosureCompleteList stores the list as reported;
 * extractEnclosureList first lets partnerPass clear ids, and an id of 0xFFFF marks an entry to
 * leave out. Each list has its own array and count, but both feed one health flag. The getters
 * index those arrays directly, so a build must have succeeded and the index must be below the
 * matching count.
 */
#include "ExtEnclList.h"

#include <cstring>
#include <memory>
#include <vector>

#include "DebugLog.h"
#include "RaidManager.h"

namespace {

// The fields both firmware forms share, read from either record.
struct EnclView {
    U16 *deviceId; // written by the partner pass
    U16 slotCount;
    U8 psCount, fanCount, tempSensorCount, alarmCount, SIMCount, isFault, type, pdCountSpinup60, enclPosition,
        enclConnectorIndex, subtype;
    U16 pdCount;
};

// No subtype is taken from this form, so it is set to 0. The view points at the deviceId inside
// the record, so the record must outlive the view.
EnclView view(TZ_ENCL_INFO &e) {
    return EnclView{&e.deviceId,    e.slotCount,          e.psCount, e.fanCount, e.tempSensorCount,
                    e.alarmCount,   e.SIMCount,           e.isFault, e.type,     e.pdCountSpinup60,
                    e.enclPosition, e.enclConnectorIndex, 0,         e.pdCount};
}

EnclView view(TZ_ENCL_INFO_EXT &e) {
    return EnclView{&e.deviceId,    e.slotCount,          e.psCount, e.fanCount, e.tempSensorCount,
                    e.alarmCount,   e.SIMCount,           e.isFault, e.type,     e.pdCountSpinup60,
                    e.enclPosition, e.enclConnectorIndex, e.subtype, e.pdCount};
}

// Sets only what the firmware record supplies. The other fields, such as index, slotOffset, pdId
// and status, keep the zeros from the value-initialised array that the callers allocate.
void fill(CLI_ENCL_INFO &r, const EnclView &v) {
    r.deviceId = *v.deviceId;
    r.slotCount = v.slotCount;
    r.psCount = v.psCount;
    r.fanCount = v.fanCount;
    r.tempSensorCount = v.tempSensorCount;
    r.alarmCount = v.alarmCount;
    r.SIMCount = v.SIMCount;
    r.isFault = v.isFault;
    r.type = v.type;
    r.pdCountSpinup60 = v.pdCountSpinup60;
    r.enclPosition = v.enclPosition;
    r.enclConnectorIndex = v.enclConnectorIndex;
    r.subtype = v.subtype;
    r.pdCount = v.pdCount;
}

// Entries of an extended list, bounded by its total size.
std::vector<TZ_ENCL_INFO_EXT *> extEntries(TZ_ENCL_LIST_EXT *list) {
    std::vector<TZ_ENCL_INFO_EXT *> out;
    U8 *base = reinterpret_cast<U8 *>(list);
    U32 total = list->totalSize;
    // Entries have no fixed stride: each one gives its own size, which leads to the next. The
    // results point into the list, so the list must not be freed while they are in use.
    U32 off = offsetof(TZ_ENCL_LIST_EXT, encl);
    for (U32 i = 0; i < list->count; ++i) {
        if (off + sizeof(TZ_ENCL_INFO_EXT) - 2 > total)
            break;
        TZ_ENCL_INFO_EXT *e = reinterpret_cast<TZ_ENCL_INFO_EXT *>(base + off);
        // A zero size would keep the offset on this same entry for the rest of the loop, so the
        // walk ends here.
        if (e->sizeOfThisEnclInfo == 0)
            break;
        out.push_back(e);
        off += e->sizeOfThisEnclInfo;
    }
    return out;
}

// Drops one enclosure of each partner pair (the larger connector index, or
// on one connector the larger device id) by clearing its device id.
int partnerPass(RaidManager *rm, std::vector<EnclView> &v, bool keepPartners, bool partnerSupported, bool ext) {
    // A pair is settled at the member that comes first in the list, as the partner search looks
    // only at later entries. If the later member is dropped, its own turn is skipped by the id
    // test below.
    for (size_t i = 0; i < v.size(); ++i) {
        if (*v[i].deviceId == 0xFFFF) {
            DEBUG_LOG(3, "Continuing.. ");
            continue;
        }
        if (ext)
            DEBUG_LOG(3, "extractExtEnclosureList processing eDevID=%d connIdx=%d pos=%d", *v[i].deviceId,
                      v[i].enclConnectorIndex, v[i].enclPosition);
        std::unique_ptr<TZ_PD_INFO> info(new TZ_PD_INFO);
        std::memset(info.get(), 0, sizeof *info);
        // This read happens even when partners are kept, so one enclosure whose information cannot
        // be read fails the whole build in either mode.
        int st = rm->getEnclPDInfo(*v[i].deviceId, info.get());
        if (st != 0) {
            if (ext)
                DEBUG_LOG(3, "Exiting ExtEnclList::extractExtEnclosureList retCode=%d", st);
            else
                DEBUG_LOG(3, "Exiting ExtEnclList::extractEnclosureList as getEnclPDInfo is not successful");
            return st;
        }
        U16 partner = info->enclPartnerDeviceId;
        // A partner id of 0xFFFF means there is no partner to look for.
        if (keepPartners || partner == 0xFFFF || !partnerSupported)
            continue;
        for (size_t j = i + 1; j < v.size(); ++j) {
            if (*v[j].deviceId != partner)
                continue;
            size_t drop;
            // On one connector, ids 10 and 12 lose 12. On connectors 0 and 1 the enclosure on
            // connector 1 goes, whatever the ids are.
            if (v[i].enclConnectorIndex == v[j].enclConnectorIndex)
                drop = *v[i].deviceId >= *v[j].deviceId ? i : j;
            else
                drop = v[i].enclConnectorIndex > v[j].enclConnectorIndex ? i : j;
            *v[drop].deviceId = 0xFFFF;
            break;
        }
    }
    return 0;
}

} // namespace

ExtEnclList::ExtEnclList(Controller *controller)
    : controllerPtr_(controller), lastBuildCtrl_(nullptr), enclCount(0), allenclCount(0), extEnclosureSupport(false),
      isAllEnclOK(true), enclPtr_(nullptr), comListEnclPtr_(nullptr) {}

ExtEnclList::~ExtEnclList() {
    delete[] enclPtr_;
    delete[] comListEnclPtr_;
}

// The first call makes the one shared object, and later calls return it whatever controller they
// pass. Each build works on the controller given to it, so the lists hold the controller built
// last.
ExtEnclList *ExtEnclList::getInstance(Controller *controller) {
    static ExtEnclList instance(controller);
    return &instance;
}

// The caller owns the returned object and must delete it.
ExtEnclList *ExtEnclList::create(Controller *controller) { return new ExtEnclList(controller); }

// Called only once the firmware list has been read, so a failed read leaves the flag alone. A
// second build for the same controller keeps an earlier false, which lets both lists add to one
// result; building for A, then B, then A starts A at true again.
void ExtEnclList::startBuild(Controller *controller) {
    // The health flag speaks for one controller's enclosures.
    if (controller != lastBuildCtrl_) {
        isAllEnclOK = true;
        lastBuildCtrl_ = controller;
    }
}

int ExtEnclList::EnclosureCompleteList(Controller *controller) {
    RaidManager *rm = RaidManager::getInstance(controller);
    if (!rm)
        return -1;
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp)
        return -1;
    extEnclosureSupport = adp->isSupportEnclExt();
    if (extEnclosureSupport)
        return extendedCompleteList(controller);
    std::unique_ptr<TZ_ENCL_LIST> list(new TZ_ENCL_LIST);
    std::memset(list.get(), 0, sizeof *list);
    int st = rm->getEnclListInfo(list.get());
    if (st != 0) {
        // A list that was not read lists nothing, not the last one read.
        allenclCount = 0;
        return st;
    }
    // A reported count of 40 is cut to 32, so the loop below never indexes past entry 31.
    U32 count = list->count > 32 ? 32 : list->count;
    startBuild(controller);
    allenclCount = static_cast<U8>(count);
    delete[] comListEnclPtr_;
    // The extra element keeps the array non-empty for a count of 0, and the parentheses zero the
    // fields that fill leaves alone.
    comListEnclPtr_ = new CLI_ENCL_INFO[count + 1]();
    for (U32 i = 0; i < count; ++i) {
        fill(comListEnclPtr_[i], view(list->encl[i]));
        if (list->encl[i].isFault)
            isAllEnclOK = false;
    }
    return 0;
}

int ExtEnclList::extendedCompleteList(Controller *controller) {
    RaidManager *rm = RaidManager::getInstance(controller);
    TZ_ENCL_LIST_EXT *raw = nullptr;
    int st = rm->getTzExtEnclList(&raw);
    DEBUG_LOG(3, "ExtEnclList::ExtEnclosureCompleteList getTzExtEnclList retCode:%d", st);
    // The raw list belongs to this method once the call returns, even on failure, and is freed as
    // the U8 array it is treated as; deleting null does nothing. A success status without a list
    // becomes -1.
    if (st != 0 || !raw) {
        delete[] reinterpret_cast<U8 *>(raw);
        allenclCount = 0;
        return st != 0 ? st : -1;
    }
    std::vector<TZ_ENCL_INFO_EXT *> entries = extEntries(raw);
    startBuild(controller);
    // The count is a U8, so 300 entries are cut to 255 rather than wrapping to 44.
    allenclCount = static_cast<U8>(entries.size() > 255 ? 255 : entries.size());
    delete[] comListEnclPtr_;
    comListEnclPtr_ = new CLI_ENCL_INFO[allenclCount ? allenclCount : 1]();
    for (U8 i = 0; i < allenclCount; ++i) {
        fill(comListEnclPtr_[i], view(*entries[i]));
        if (entries[i]->isFault)
            isAllEnclOK = false;
    }
    // The entries point into this buffer, so it can go only after the last fill.
    delete[] reinterpret_cast<U8 *>(raw);
    return 0;
}

int ExtEnclList::extractEnclosureList(Controller *controller, bool keepPartners) {
    DEBUG_LOG(3, "Entering ExtEnclList::extractEnclosureList");
    RaidManager *rm = RaidManager::getInstance(controller);
    if (!rm) {
        DEBUG_LOG(3, "Exiting ExtEnclList::extractEnclosureList as rmPtr is NULL");
        return -1;
    }
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp) {
        DEBUG_LOG(3, "Exiting ExtEnclList::extractEnclosureList as getAdapter is not successful");
        return -1;
    }
    bool partnerSupported = false;
    if (adp->isEnclPartnerDevIdSupported(&partnerSupported) != 0) {
        DEBUG_LOG(3, "Exiting ExtEnclList::extractEnclosureList as isEnclPartnerDevIdSupported is not successful");
        return -1;
    }
    extEnclosureSupport = adp->isSupportEnclExt();
    // The extended path repeats the manager, adapter and partner queries itself, so nothing but
    // the two arguments is handed on.
    if (extEnclosureSupport) {
        int r = extractExtEnclosureList(controller, keepPartners);
        DEBUG_LOG(3, "Exiting ExtEnclList::extractEnclosureList as extractExtEnclosureList is not successful");
        return r;
    }
    std::unique_ptr<TZ_ENCL_LIST> list(new TZ_ENCL_LIST);
    std::memset(list.get(), 0, sizeof *list);
    int st = rm->getEnclListInfo(list.get());
    if (st != 0) {
        DEBUG_LOG(3, "Exiting ExtEnclList::extractEnclosureList retCode=%d", st);
        enclCount = 0;
        return st;
    }
    U32 count = list->count > 32 ? 32 : list->count;
    std::vector<EnclView> v;
    for (U32 i = 0; i < count; ++i)
        v.push_back(view(list->encl[i]));
    // The pass clears ids in the local firmware list, not in the stored array. When it fails
    // halfway, that list is thrown away and the count of 0 hides the array of the previous build.
    st = partnerPass(rm, v, keepPartners, partnerSupported, false);
    if (st != 0) {
        enclCount = 0;
        return st;
    }
    // Counting the survivors first gives the array size; the second loop applies the same test, so
    // k ends equal to kept and the firmware order is preserved.
    U8 kept = 0;
    for (const EnclView &e : v)
        kept += *e.deviceId != 0xFFFF;
    startBuild(controller);
    enclCount = kept;
    delete[] enclPtr_;
    enclPtr_ = new CLI_ENCL_INFO[kept + 1]();
    U8 k = 0;
    for (const EnclView &e : v) {
        if (*e.deviceId == 0xFFFF)
            continue;
        fill(enclPtr_[k++], e);
        // Only enclosures that are kept affect the flag here, whereas the complete list counts
        // faults on partners too.
        if (e.isFault)
            isAllEnclOK = false;
    }
    return 0;
}

int ExtEnclList::extractExtEnclosureList(Controller *controller, bool keepPartners) {
    DEBUG_LOG(3, "Entering ExtEnclList::extractExtEnclosureList");
    RaidManager *rm = RaidManager::getInstance(controller);
    if (!rm) {
        DEBUG_LOG(3, "Exiting ExtEnclList::extractExtEnclosureList ");
        return -1;
    }
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp) {
        DEBUG_LOG(3, "Exiting ExtEnclList::extractExtEnclosureList as getAdapter is not successful");
        return -1;
    }
    bool partnerSupported = false;
    if (adp->isEnclPartnerDevIdSupported(&partnerSupported) != 0) {
        DEBUG_LOG(3, "Exiting ExtEnclList::extractExtEnclosureList as isEnclPartnerDevIdSupported is not supported");
        return -1;
    }
    TZ_ENCL_LIST_EXT *raw = nullptr;
    int st = rm->getTzExtEnclList(&raw);
    if (st != 0) {
        DEBUG_LOG(3, "Exiting ExtEnclList::extractExtEnclosureList retCode=%d", st);
        delete[] reinterpret_cast<U8 *>(raw);
        enclCount = 0;
        return st;
    }
    if (!raw) {
        DEBUG_LOG(3, "Exiting ExtEnclList::extractExtEnclosureList primList is NULL and retCode=%d", -1);
        enclCount = 0;
        return -1;
    }
    std::vector<TZ_ENCL_INFO_EXT *> entries = extEntries(raw);
    std::vector<EnclView> v;
    for (TZ_ENCL_INFO_EXT *e : entries)
        v.push_back(view(*e));
    // The views in v write into raw, so raw must stay allocated through this pass and the copy
    // below, and every return from here on has to free it.
    st = partnerPass(rm, v, keepPartners, partnerSupported, true);
    if (st != 0) {
        delete[] reinterpret_cast<U8 *>(raw);
        enclCount = 0;
        return st;
    }
    U8 kept = 0;
    for (const EnclView &e : v)
        kept += *e.deviceId != 0xFFFF;
    startBuild(controller);
    enclCount = kept;
    delete[] enclPtr_;
    // At least one zeroed element is allocated, so the pointer is valid even when nothing is kept.
    enclPtr_ = new CLI_ENCL_INFO[kept ? kept : 1]();
    U8 k = 0;
    for (const EnclView &e : v) {
        if (*e.deviceId == 0xFFFF)
            continue;
        fill(enclPtr_[k++], e);
        if (e.isFault)
            isAllEnclOK = false;
    }
    delete[] reinterpret_cast<U8 *>(raw);
    return 0;
}
