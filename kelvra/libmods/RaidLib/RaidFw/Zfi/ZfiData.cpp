#include "ZfiData.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "Controller.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "KlvSeams.h"
#include "TzDcmd.h"
#include "ZfiIds.h"
#include "ZfiSend.h"

using kelvra::util::ByteReader;

ZfiData *ZfiData::list_[ZfiData::MAX_ZFI_DATA];
U8 ZfiData::count_ = 0;

ZfiData *ZfiData::getInstance(Controller *controller) {
    for (U8 i = 0; i < count_; ++i)
        if (list_[i] && list_[i]->controllerPtr_ == controller)
            return list_[i];
    // Reuse a slot freed earlier before growing the table.
    for (U8 i = 0; i < count_; ++i)
        if (!list_[i])
            return list_[i] = new ZfiData(controller);
    if (count_ >= MAX_ZFI_DATA)
        return nullptr;
    list_[count_] = new ZfiData(controller);
    return list_[count_++];
}

int ZfiData::freeInstance(Controller *controller) {
    // Only this controller's cache goes; the others stay registered.
    for (U8 i = 0; i < count_; ++i)
        if (list_[i] && list_[i]->controllerPtr_ == controller) {
            delete list_[i];
            list_[i] = nullptr;
            while (count_ > 0 && !list_[count_ - 1])
                --count_;
            return 0;
        }
    return -1;
}

int ZfiData::initialize() {
    pdList_.clear();
    systemPdList_.clear();
    ldList_.clear();
    cfg_.clear();
    ++cfgGeneration_;
    otherNodeAsked_ = false;
    otherNodeIds_.clear();
    return 0;
}

int ZfiData::readPdList(U32 opcode, std::vector<U8> &cache, TZ_PD_LIST **out) {
    if (!cache.empty()) {
        *out = reinterpret_cast<TZ_PD_LIST *>(cache.data());
        return 0;
    }
    // A list that does not add up is asked again, not answered as before.
    HeldCheck check;
    DCMD_MBOX m = zfi::mbox();
    std::vector<U8> probe(sizeof(TZ_PD_LIST), 0);
    int st = zfi::sendDcmd(controllerPtr_, opcode, m, probe.data(), probe.size());
    if (st != 0)
        return st;
    U64 count = ByteReader(probe.data(), probe.size()).le32(4);
    if (count > MAX_PD_ENTRIES) {
        DEBUG_LOG(2, "ZfiData::readPdList count %llu above %d", static_cast<unsigned long long>(count), MAX_PD_ENTRIES);
        return -1;
    }
    U64 len = 8 + sizeof(TZ_PD_ADDRESS) * count;
    std::vector<U8> full(static_cast<size_t>(len), 0);
    st = zfi::sendDcmd(controllerPtr_, opcode, m, full.data(), full.size(), static_cast<U32>(len));
    if (st != 0)
        return st;
    ByteReader r(full.data(), full.size());
    U64 gotCount = r.le32(4);
    U64 gotSize = r.le32(0);
    if (gotCount > count || (gotSize != 0 && gotSize < 8 + sizeof(TZ_PD_ADDRESS) * gotCount)) {
        DEBUG_LOG(2, "ZfiData::readPdList inconsistent list: count %llu size %llu room %llu",
                  static_cast<unsigned long long>(gotCount), static_cast<unsigned long long>(gotSize),
                  static_cast<unsigned long long>(count));
        return -1;
    }
    // A drive listed twice is two drives the firmware tells apart by
    // nothing: the list cannot be so.
    std::vector<bool> listed(0x10000, false);
    for (U64 i = 0; i < gotCount; ++i) {
        const size_t at = 8 + sizeof(TZ_PD_ADDRESS) * static_cast<size_t>(i);
        const U16 id = r.le16(at);
        const U8 type = r.u8(at + offsetof(TZ_PD_ADDRESS, scsiDevType));
        if (type != 0 && type != 1)
            continue;
        if (listed[id]) {
            char what[96];
            std::snprintf(what, sizeof what, "the drive list names device %u twice", id);
            DEBUG_LOG(2, "ZfiData::readPdList %s", what);
            failedReads().inconsistent(what, false, ReadObject::list(ReadObject::kDrives));
            return TOLV_STATUS_INCONSISTENT_ANSWER;
        }
        listed[id] = true;
    }
    DEBUG_LOG(4, "ZfiData::readPdList count=%llu", static_cast<unsigned long long>(gotCount));
    check.accept();
    cache.swap(full);
    *out = reinterpret_cast<TZ_PD_LIST *>(cache.data());
    return 0;
}

int ZfiData::getTzPdList(TZ_PD_LIST **out) { return readPdList(TZ_DCMD_PD_GET_LIST, pdList_, out); }

int ZfiData::getTzSystemPdList(TZ_PD_LIST **out) { return readPdList(TZ_DCMD_PD_LIST_QUERY, systemPdList_, out); }

int ZfiData::getTzLdList(TZ_LD_LIST **out) {
    if (!ldList_.empty()) {
        *out = reinterpret_cast<TZ_LD_LIST *>(ldList_.data());
        return 0;
    }
    std::vector<U8> buf(sizeof(TZ_LD_LIST), 0);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_GET_LIST, zfi::mbox(), buf.data(), buf.size());
    if (st == 0 && ByteReader(buf.data(), buf.size()).le32(0) > 256) {
        DEBUG_LOG(2, "ZfiData::getTzLdList ldCount %u above 256", ByteReader(buf.data(), buf.size()).le32(0));
        return -1;
    }
    // A failed read leaves an empty list behind, so later calls see no drives.
    if (st != 0)
        std::memset(buf.data(), 0, buf.size());
    ldList_.swap(buf);
    if (st == 0)
        *out = reinterpret_cast<TZ_LD_LIST *>(ldList_.data());
    return st;
}

int ZfiData::getTzEnclList(TZ_ENCL_LIST **out) {
    HeldCheck check;
    TZ_ENCL_LIST *l = new TZ_ENCL_LIST;
    std::memset(l, 0, sizeof *l);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_ENCL_GET_LIST, zfi::mbox(), l, sizeof *l);
    if (st == 0 && l->count > 32)
        st = -1;
    if (st != 0) {
        delete l;
        return st;
    }
    check.accept();
    *out = l;
    return 0;
}

bool ZfiData::extendedArrays() {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp)
        return false;
    return adp->isSupportTzArrayExt();
}

namespace {

// A drive is a member of one array, once: a device in two arrays, or twice in
// one, cannot be so (a missing member, 0xFFFF, is no device).
int membersInOneArray(const CfgLayout &layout) {
    std::vector<int> arrayOf(0x10000, -1);
    for (U16 a = 0; a < layout.arrayCount(); ++a)
        for (U16 m = 0; m < layout.memberCount(a); ++m) {
            const U16 id = layout.memberDeviceId(a, m);
            if (id == 0xFFFF)
                continue;
            if (arrayOf[id] < 0) {
                arrayOf[id] = a;
                continue;
            }
            char what[96];
            if (arrayOf[id] == a)
                std::snprintf(what, sizeof what, "device %u is listed twice in array %u", id, layout.arrayRef(a));
            else
                std::snprintf(what, sizeof what, "device %u is a member of array %u and of array %u", id,
                              layout.arrayRef(static_cast<U16>(arrayOf[id])), layout.arrayRef(a));
            DEBUG_LOG(2, "ZfiData::getTzCfgData %s", what);
            failedReads().inconsistent(what, false, ReadObject::list(ReadObject::kConfiguration));
            return TOLV_STATUS_INCONSISTENT_ANSWER;
        }
    return 0;
}

const U8 kLdOptimal = 3;

// The members of the virtual drives said to be optimal, each given to
// `contradicts` (the drive, its array's reference, the member's device id and
// room for the text) until one names what it contradicts.
template <class Contradicts>
int optimalOver(const CfgLayout &layout, Contradicts contradicts) {
    for (U16 v = 0; v < layout.ldCount(); ++v) {
        const TZ_LD_CONFIG *ld = layout.ld(v);
        if (ld->params.state != kLdOptimal)
            continue;
        for (U8 s = 0; s < ld->params.spanDepth && s < 8; ++s) {
            const int a = layout.findArray(ld->span[s].arrayRef);
            for (U16 m = 0; a >= 0 && m < layout.memberCount(static_cast<U16>(a)); ++m) {
                char what[128];
                if (!contradicts(ld->properties.ldRef.targetId, ld->span[s].arrayRef,
                                 layout.memberDeviceId(static_cast<U16>(a), m), what, sizeof what))
                    continue;
                DEBUG_LOG(2, "ZfiData::getTzCfgData %s", what);
                failedReads().inconsistent(what, false, ReadObject::list(ReadObject::kConfiguration));
                return TOLV_STATUS_INCONSISTENT_ANSWER;
            }
        }
    }
    return 0;
}

} // namespace

int ZfiData::membersListed(const CfgLayout &layout) {
    if (const int st = membersInOneArray(layout))
        return st;
    // A state outside offline, partly degraded, degraded and optimal is no
    // state of a virtual drive: shown, it would read as optimal.
    for (U16 v = 0; v < layout.ldCount(); ++v) {
        const TZ_LD_CONFIG *ld = layout.ld(v);
        if (ld->params.state <= kLdOptimal)
            continue;
        char what[96];
        std::snprintf(what, sizeof what, "virtual drive %u has state %u, which no virtual drive has",
                      ld->properties.ldRef.targetId, ld->params.state);
        DEBUG_LOG(2, "ZfiData::getTzCfgData %s", what);
        failedReads().inconsistent(what, false, ReadObject::list(ReadObject::kConfiguration));
        return TOLV_STATUS_INCONSISTENT_ANSWER;
    }
    // A missing member (0xFFFF) leaves its virtual drives degraded, partly
    // degraded or offline: one said to be optimal over it cannot be so.
    int st = optimalOver(layout, [](unsigned target, unsigned array, U16 id, char *what, size_t room) {
        if (id != 0xFFFF)
            return false;
        std::snprintf(what, room, "virtual drive %u is optimal over a missing member of array %u", target, array);
        return true;
    });
    if (st != 0)
        return st;
    TZ_PD_LIST *list = nullptr;
    // A list that cannot be read has failed the answer already.
    if (layout.ldCount() == 0 || getTzPdList(&list) != 0)
        return 0;
    std::vector<bool> listed(0x10000, false);
    for (U32 i = 0; i < list->count; ++i)
        listed[list->addr[i].deviceId] = true;
    // A member that is no drive leaves its virtual drives degraded at best.
    return optimalOver(layout, [&listed](unsigned target, unsigned, U16 id, char *what, size_t room) {
        if (id == 0xFFFF || listed[id])
            return false;
        std::snprintf(what, room, "virtual drive %u is optimal over device %u, which is no drive", target, id);
        return true;
    });
}

int ZfiData::getTzCfgData(TZ_CONFIG_DATA **out, bool refresh) {
    bool ext = extendedArrays();
    if (!cfg_.empty() && !refresh) {
        *out = reinterpret_cast<TZ_CONFIG_DATA *>(cfg_.data());
        return 0;
    }
    ++cfgGeneration_;
    // A fresh copy is asked of the controller, not of what the command holds.
    if (refresh)
        ++heldAnswers().generation;
    cfg_.assign(sizeof(TZ_CONFIG_DATA), 0);
    // A record whose header does not match its length is asked again.
    HeldCheck check;
    DCMD_MBOX m = zfi::mboxB0(ext ? 2 : 0);
    std::vector<U8> probe(sizeof(TZ_CONFIG_DATA), 0);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_READ, m, probe.data(), probe.size());
    if (st != 0) {
        // A failed read is no empty configuration: nothing is cached.
        cfg_.clear();
        return st;
    }
    ByteReader h(probe.data(), probe.size());
    U64 arrays = h.le16(4), arraySize = h.le16(6), lds = h.le16(8), ldSize = h.le16(10), spares = h.le16(12),
        spareSize = h.le16(14);
    if (arrays > CfgLayout::MAX_ARRAYS || lds > CfgLayout::MAX_LDS || spares > CfgLayout::MAX_SPARES) {
        DEBUG_LOG(2, "ZfiData::getTzCfgData counts out of range: arrays %llu lds %llu spares %llu",
                  static_cast<unsigned long long>(arrays), static_cast<unsigned long long>(lds),
                  static_cast<unsigned long long>(spares));
        cfg_.clear();
        return -1;
    }
    U64 full = 32 + arrays * arraySize + lds * ldSize + spares * spareSize;
    // Spares without logical drives are read with room for one array and one
    // logical drive besides them, and never shorter than the counts need.
    const bool sparesOnly = lds == 0 && spares >= 2;
    if (sparesOnly && 32 + arraySize + ldSize + spares * spareSize > full)
        full = 32 + arraySize + ldSize + spares * spareSize;
    // Without logical drives and with at most one spare the probe is the whole
    // record; any other record is read again with its own length.
    if (lds == 0 && spares <= 1 && full <= probe.size()) {
        CfgLayout layout(reinterpret_cast<TZ_CONFIG_DATA *>(probe.data()), probe.size());
        if (!layout.ok()) {
            cfg_.clear();
            return -1;
        }
        if ((st = membersListed(layout)) != 0) {
            cfg_.clear();
            return st;
        }
        check.accept();
        cfg_.swap(probe);
        *out = reinterpret_cast<TZ_CONFIG_DATA *>(cfg_.data());
        return 0;
    }
    if (full > 0xFFFFFFFFull) {
        cfg_.clear();
        return -1;
    }
    std::vector<U8> buf(static_cast<size_t>(full), 0);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_READ, m, buf.data(), buf.size(), static_cast<U32>(full));
    if (st != 0) {
        cfg_.clear();
        return st;
    }
    CfgLayout layout(reinterpret_cast<TZ_CONFIG_DATA *>(buf.data()), buf.size());
    if (!layout.ok()) {
        DEBUG_LOG(2, "ZfiData::getTzCfgData configuration header does not match its length %zu", buf.size());
        cfg_.clear();
        return -1;
    }
    DEBUG_LOG(4, "ZfiData::getTzCfgData logDrvCount=%u sparesCount=%u", layout.ldCount(), layout.spareCount());
    if ((st = membersListed(layout)) != 0) {
        cfg_.clear();
        return st;
    }
    check.accept();
    cfg_.swap(buf);
    *out = reinterpret_cast<TZ_CONFIG_DATA *>(cfg_.data());
    return 0;
}

int ZfiData::SpinUpPds(U32 count, const U16 *deviceIds, U32 *spunUp) {
    if (count == 0)
        return 0;
    if (!deviceIds || count > MAX_PD_ENTRIES)
        return -1;
    size_t len = (static_cast<size_t>(count) + 5) * 2;
    std::vector<U8> buf(len, 0);
    TZ_PD_DEVICEID_LIST *l = reinterpret_cast<TZ_PD_DEVICEID_LIST *>(buf.data());
    l->size = static_cast<U32>(len);
    l->count = count;
    for (U32 i = 0; i < count; ++i)
        std::memcpy(buf.data() + 10 + 2 * i, &deviceIds[i], 2);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_POWER_STATE_SET, zfi::mbox(), buf.data(), buf.size(),
                           static_cast<U32>(len));
    kelvra::seams::sleepMs(5000);
    if (st != 0)
        return st;
    if (spunUp)
        *spunUp = ByteReader(buf.data(), buf.size()).le32(4);
    return 0;
}

bool ZfiData::isTargetIdAlreadyUsed(U8 targetId) {
    TZ_CONFIG_DATA *cfg = nullptr;
    if (getTzCfgData(&cfg, false) != 0)
        return false;
    CfgLayout l(cfg, cfg_.size());
    for (U16 i = 0; l.ok() && i < l.ldCount(); ++i)
        if (l.ld(i)->properties.ldRef.targetId == targetId)
            return true;
    return false;
}

// ---- configuration record layout ----

CfgLayout::CfgLayout(const TZ_CONFIG_DATA *cfg, size_t length)
    : base_(reinterpret_cast<U8 *>(const_cast<TZ_CONFIG_DATA *>(cfg))), ok_(false), arrayCount_(0), arraySize_(0),
      ldCount_(0), spareCount_(0), ldOffset_(0), spareOffset_(0) {
    if (!cfg || length < 32)
        return;
    ByteReader h(cfg, length);
    U64 arrays = h.le16(4), arraySize = h.le16(6), lds = h.le16(8), ldSize = h.le16(10), spares = h.le16(12),
        spareSize = h.le16(14);
    // Every table is stepped in the record sizes readers use.
    if (arrays != 0 && arraySize != sizeof(TZ_ARRAY) && arraySize != sizeof(TZ_ARRAY_EXT))
        return;
    if (lds != 0 && ldSize != sizeof(TZ_LD_CONFIG))
        return;
    if (spares != 0 && spareSize != sizeof(TZ_SPARE))
        return;
    // No controller holds more than these; a header beyond them is damaged.
    if (arrays > MAX_ARRAYS || lds > MAX_LDS || spares > MAX_SPARES)
        return;
    U64 ldOff = 32 + arrays * arraySize;
    U64 spareOff = ldOff + lds * ldSize;
    U64 end = spareOff + spares * spareSize;
    if (end > length)
        return;
    // The record states its own length; it must be the one the counts give
    // (a record shorter than its header, such as an empty answer, was not read).
    U64 stated = h.le32(0);
    if (stated != end)
        return;
    arrayCount_ = static_cast<U16>(arrays);
    arraySize_ = static_cast<U16>(arraySize);
    ldCount_ = static_cast<U16>(lds);
    spareCount_ = static_cast<U16>(spares);
    ldOffset_ = static_cast<size_t>(ldOff);
    spareOffset_ = static_cast<size_t>(spareOff);
    // Member counts and spare array lists must stay inside their records.
    for (U16 i = 0; i < arrayCount_; ++i)
        if (memberCount(i) > 32)
            return;
    for (U16 i = 0; i < spareCount_; ++i)
        if (spare(i)->arrayCount > 16)
            return;
    for (U16 i = 0; i < ldCount_; ++i)
        if (ld(i)->params.spanDepth > 8)
            return;
    ok_ = true;
}

TZ_ARRAY *CfgLayout::array(U16 i) const {
    return (i < arrayCount_ && !extended()) ? reinterpret_cast<TZ_ARRAY *>(base_ + 32 + size_t(i) * arraySize_)
                                            : nullptr;
}

TZ_ARRAY_EXT *CfgLayout::arrayExt(U16 i) const {
    return (i < arrayCount_ && extended()) ? reinterpret_cast<TZ_ARRAY_EXT *>(base_ + 32 + size_t(i) * arraySize_)
                                           : nullptr;
}

U16 CfgLayout::memberCount(U16 i) const {
    if (TZ_ARRAY *a = array(i))
        return a->numDrives;
    if (TZ_ARRAY_EXT *a = arrayExt(i))
        return a->numDrives;
    return 0;
}

U16 CfgLayout::memberDeviceId(U16 i, U16 j) const {
    if (j >= memberCount(i) || j >= 32)
        return 0xFFFF;
    if (TZ_ARRAY *a = array(i))
        return a->pd[j].ref.deviceId;
    return arrayExt(i)->pd[j].ref.deviceId;
}

U16 CfgLayout::memberSeqNum(U16 i, U16 j) const {
    if (j >= memberCount(i) || j >= 32)
        return 0;
    if (TZ_ARRAY *a = array(i))
        return a->pd[j].ref.seqNum;
    return arrayExt(i)->pd[j].ref.seqNum;
}

U16 CfgLayout::memberFwState(U16 i, U16 j) const {
    if (j >= memberCount(i) || j >= 32)
        return 0;
    if (TZ_ARRAY *a = array(i))
        return a->pd[j].fwState;
    return arrayExt(i)->pd[j].fwState;
}

U16 CfgLayout::arrayRef(U16 i) const {
    if (TZ_ARRAY *a = array(i))
        return a->arrayRef;
    if (TZ_ARRAY_EXT *a = arrayExt(i))
        return a->arrayRef;
    return 0xFFFF;
}

int CfgLayout::findArray(U16 ref) const {
    if (!arraysIndexed_) {
        for (U16 i = 0; i < arrayCount_; ++i)
            arrayOfRef_.emplace(arrayRef(i), i);
        arraysIndexed_ = true;
    }
    auto it = arrayOfRef_.find(ref);
    return it == arrayOfRef_.end() ? -1 : it->second;
}

TZ_LD_CONFIG *CfgLayout::ld(U16 i) const {
    return i < ldCount_ ? reinterpret_cast<TZ_LD_CONFIG *>(base_ + ldOffset_ + size_t(i) * sizeof(TZ_LD_CONFIG))
                        : nullptr;
}

TZ_SPARE *CfgLayout::spare(U16 i) const {
    return i < spareCount_ ? reinterpret_cast<TZ_SPARE *>(base_ + spareOffset_ + size_t(i) * sizeof(TZ_SPARE))
                           : nullptr;
}

// ---- virtual drive on named drives ----

int ZfiData::getDeviceIdFromEnclSlotId(U16 enclId, U8 slot) {
    TZ_PD_LIST *list = nullptr;
    if (getTzPdList(&list) != 0)
        return -1;
    for (U32 i = 0; i < list->count; ++i) {
        const TZ_PD_ADDRESS &a = list->addr[i];
        if (a.enclDeviceId == enclId && a.slotNumber == slot && a.scsiDevType == 0)
            return a.deviceId;
    }
    return -1;
}

bool ZfiData::isDeviceAlreadyConfigured(U16 enclId, U8 slot) {
    int dev = getDeviceIdFromEnclSlotId(enclId, slot);
    TZ_CONFIG_DATA *cfg = nullptr;
    if (dev < 0 || getTzCfgData(&cfg, false) != 0)
        return false;
    CfgLayout l(cfg, cfg_.size());
    for (U16 i = 0; l.ok() && i < l.arrayCount(); ++i)
        for (U16 j = 0; j < l.memberCount(i); ++j)
            if (l.memberDeviceId(i, j) == dev) {
                holeArrayIndex_ = i;
                return true;
            }
    return false;
}

int ZfiData::fillPolicies(const VD_ADD &request, U8 *policy, U8 *strip) {
    U8 p = request.writePolicy == 0 ? 1 : 0;
    if (request.readPolicy == 0)
        p += 4;
    else if (request.readPolicy == 1)
        p += 12;
    if (request.cachePolicy == 0)
        p += 96;
    if (request.wrBadBBUPolicy == 1)
        p += 16;
    *policy = p;
    *strip = request.stripeSize;
    return 0;
}

int ZfiData::addVd(VD_ADD *request) {
    if (!request || !request->esIdListPtr || request->esIdListPtr->getCount() == 0)
        return -1;
    usingHoles_ = false;
    holeArrayIndex_ = -1;
    minMemberSize_ = 0;
    ArrayList<EnclSlotId *> *pairs = request->esIdListPtr;
    bool first = true;
    for (U16 i = 0; i < pairs->getCount(); ++i) {
        EnclSlotId *p = pairs->get(i);
        if (!p)
            return -1;
        if (isDeviceAlreadyConfigured(p->getEnclId(), p->getSlotNumber())) {
            usingHoles_ = true;
            break;
        }
        int dev = getDeviceIdFromEnclSlotId(p->getEnclId(), p->getSlotNumber());
        if (dev < 0)
            return -1;
        TZ_PD_INFO info;
        std::memset(&info, 0, sizeof info);
        if (zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_GET_INFO, zfi::mboxS0(static_cast<U16>(dev)), &info,
                          sizeof info) == 0 &&
            (first || info.coercedSize < minMemberSize_)) {
            minMemberSize_ = info.coercedSize;
            first = false;
        }
    }
    if (usingHoles_) {
        TZ_CONFIG_DATA *cfg = nullptr;
        int st = getTzCfgData(&cfg, false);
        if (st != 0)
            return st;
        CfgLayout l(cfg, cfg_.size());
        if (!l.ok() || holeArrayIndex_ < 0)
            return -1;
        U16 k = static_cast<U16>(holeArrayIndex_);
        minMemberSize_ = l.array(k) ? l.array(k)->size : l.arrayExt(k)->size;
    }
    std::vector<U8> rec;
    int st = fillWrConfigStruct(request, request->diskCachePolicy, rec);
    if (st != 0)
        return st;
    U32 size = reinterpret_cast<TZ_CONFIG_DATA *>(rec.data())->size;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_ADD, zfi::mbox(), rec.data(), rec.size(), size);
}

int ZfiData::fillWrConfigStruct(VD_ADD *request, U8 diskCachePolicy, std::vector<U8> &out) {
    ArrayList<EnclSlotId *> *pairs = request->esIdListPtr;
    U64 n = pairs->getCount();
    bool ext = extendedArrays();
    std::vector<U8> probe(sizeof(TZ_CONFIG_DATA), 0);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_READ, zfi::mboxB0(ext ? 2 : 0), probe.data(), probe.size());
    if (st != 0)
        return st;
    U16 arraySize = ByteReader(probe.data(), probe.size()).le16(6);
    // An empty configuration may not say which array form is in force.
    if (arraySize != sizeof(TZ_ARRAY) && arraySize != sizeof(TZ_ARRAY_EXT))
        arraySize = ext ? sizeof(TZ_ARRAY_EXT) : sizeof(TZ_ARRAY);
    if (request->stripeSize >= 64)
        return -1;
    U64 mask = ~0ull << request->stripeSize;
    U64 perMember = 0;
    // Each level needs enough drives to divide by: no RAID 1 of one drive,
    // no RAID 5 or 6 whose parity leaves no data drive.
    switch (request->PRL) {
    case 0:
        perMember = mask & (request->vdSize / n);
        break;
    case 1:
        if (n < 2)
            return -1;
        perMember = mask & (2 * request->vdSize / n);
        break;
    case 5:
        if (n < 3)
            return -1;
        perMember = mask & (request->vdSize / (n - 1));
        break;
    case 6:
        if (n < 3)
            return -1;
        perMember = mask & (request->vdSize / (n - 2));
        break;
    default:
        return -1;
    }
    if (n > 32)
        return -1;
    size_t total = 32 + arraySize + sizeof(TZ_LD_CONFIG);
    out.assign(total, 0);
    TZ_CONFIG_DATA *h = reinterpret_cast<TZ_CONFIG_DATA *>(out.data());
    h->size = static_cast<U32>(total);
    h->arrayCount = 1;
    h->arraySize = arraySize;
    h->logDrvCount = 1;
    h->logDrvSize = sizeof(TZ_LD_CONFIG);
    h->sparesCount = 0;
    h->sparesSize = sizeof(TZ_SPARE);

    TZ_CONFIG_DATA *cfg = nullptr;
    if ((st = getTzCfgData(&cfg, false)) != 0)
        return st;
    CfgLayout cached(cfg, cfg_.size());
    if (!cached.ok())
        return -1;
    U16 ref;
    if (usingHoles_) {
        ref = cached.arrayRef(static_cast<U16>(holeArrayIndex_));
    } else {
        // A new reference continues after the array count, skipping any in use.
        ref = cached.arrayCount();
        while (cached.findArray(ref) >= 0)
            ++ref;
    }
    U8 *a = out.data() + 32;
    bool extForm = arraySize == sizeof(TZ_ARRAY_EXT);
    TZ_ARRAY *plain = extForm ? nullptr : reinterpret_cast<TZ_ARRAY *>(a);
    TZ_ARRAY_EXT *wide = extForm ? reinterpret_cast<TZ_ARRAY_EXT *>(a) : nullptr;
    if (plain) {
        plain->arrayRef = ref;
        plain->numDrives = static_cast<U8>(n);
        plain->size = minMemberSize_;
    } else {
        wide->arrayRef = ref;
        wide->numDrives = static_cast<U16>(n);
        wide->size = minMemberSize_;
    }
    for (U16 j = 0; j < n; ++j) {
        EnclSlotId *p = pairs->get(j);
        int dev = getDeviceIdFromEnclSlotId(p->getEnclId(), p->getSlotNumber());
        TZ_PD_REF r;
        U16 state;
        if (dev < 0) {
            if (!usingHoles_)
                return -1;
            U16 k = static_cast<U16>(holeArrayIndex_);
            r.deviceId = cached.memberDeviceId(k, j);
            r.seqNum = cached.memberSeqNum(k, j);
            state = cached.memberFwState(k, j);
        } else {
            TZ_PD_INFO info;
            std::memset(&info, 0, sizeof info);
            st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_GET_INFO, zfi::mboxS0(static_cast<U16>(dev)), &info,
                               sizeof info);
            if (st != 0)
                return st;
            r.deviceId = static_cast<U16>(dev);
            r.seqNum = info.ref.seqNum;
            state = usingHoles_ ? info.fwState : static_cast<U16>(TZ_PD_STATE_ONLINE);
        }
        if (plain) {
            plain->pd[j].ref = r;
            plain->pd[j].fwState = state;
        } else {
            wide->pd[j].ref = r;
            wide->pd[j].fwState = state;
        }
    }

    TZ_LD_CONFIG *ld = reinterpret_cast<TZ_LD_CONFIG *>(out.data() + 32 + arraySize);
    U8 target = 0;
    st = getAvailableTargetId(&target);
    if (st != 0)
        return st;
    U8 policy = 0, strip = 0;
    fillPolicies(*request, &policy, &strip);
    ld->properties.ldRef.targetId = target;
    ld->properties.ldRef.seqNum = 0;
    ld->properties.accessPolicy = 0;
    ld->properties.defaultCachePolicy = policy;
    ld->properties.currentCachePolicy = policy;
    ld->properties.defaultPSPolicy = request->PSPolicy;
    ld->properties.currentPSPolicy = request->PSPolicy;
    ld->properties.diskCachePolicy = diskCachePolicy;
    if (request->exlusiveAccess)
        ld->properties.bits |= 0x04;
    if (request->emulationType == 1)
        ld->properties.bits |= 0x08;
    else if (request->emulationType == 2)
        ld->properties.bits |= 0x20;
    ld->properties.noBGI = request->disableBGI;
    ld->params.state = 3;
    ld->params.initState = 0;
    ld->params.numDrives = static_cast<U8>(n);
    ld->params.isSSCD = request->VDisSSCD;
    ld->params.piType = static_cast<U8>(request->dataPICfg & 0xFF);
    ld->params.PRL = (request->PRL == 1 && n > 2) ? 0x11 : request->PRL;
    ld->params.RLQ = (request->PRL == 5 || request->PRL == 6) ? 3 : 0;
    ld->params.spanDepth = 1;
    ld->params.SRL = 0;
    ld->params.stripeSize = strip;
    ld->params.encryptionType = request->encryptTypeLDCfg;
    ld->span[0].arrayRef = ref;
    ld->span[0].startBlock = request->startBlock;
    ld->span[0].numBlocks = perMember;
    request->vdIdPtr = new VdIdZfi(255, target, 0xFFFF);
    return 0;
}
