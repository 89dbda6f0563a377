// Target ids the controller holds besides those of its logical drives: the
// ids exposed to the host or used (TZ_DCMD_LD_LIST_QUERY), and those the
// other node of a two-node controller uses.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "ByteReader.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "TzDcmd.h"
#include "ZfiData.h"
#include "ZfiSend.h"

using kelvra::util::ByteReader;

namespace {

const size_t kIdsAt = offsetof(TZ_LD_TARGETID_LIST, targetId);
// Largest list accepted: one entry per possible target id.
const U64 kMaxIds = 256;
const U32 kSupportSnapshot = 1u << 30;

// A list of `queryType`: the 16-byte probe, then, when it counts ids, the
// whole list again with `bySize` ? the reported size : 16 x count bytes.
int readTargetIds(Controller *controller, U8 queryType, bool bySize, std::vector<U8> &out) {
    const DCMD_MBOX m = zfi::mboxW0(queryType);
    std::vector<U8> probe(sizeof(TZ_LD_TARGETID_LIST), 0);
    int st = zfi::sendDcmd(controller, TZ_DCMD_LD_LIST_QUERY, m, probe.data(), probe.size());
    if (st != 0)
        return st;
    ByteReader r(probe.data(), probe.size());
    const U64 count = r.le32(4), size = r.le32(0);
    if (count > kMaxIds || (bySize && count != 0 && (size < kIdsAt + count || size > 16 * kMaxIds))) {
        DEBUG_LOG(2, "ZfiData target-id list %u: count %llu size %llu refused", queryType,
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(size));
        // A list that cannot be so was not read: it fails with a status of
        // its own, never the -1 of "no id free".
        char what[48];
        std::snprintf(what, sizeof what, "DCMD 0x%08X (status 0x%X)", TZ_DCMD_LD_LIST_QUERY,
                      static_cast<unsigned>(TOLV_STATUS_INCONSISTENT_ANSWER));
        failedReads().note(0, TOLV_STATUS_INCONSISTENT_ANSWER, what, ReadObject::list(ReadObject::kVds));
        return TOLV_STATUS_INCONSISTENT_ANSWER;
    }
    if (count == 0) {
        out.swap(probe);
        return 0;
    }
    std::vector<U8> full(static_cast<size_t>(bySize ? size : 16 * count), 0);
    if (full.size() < probe.size())
        full.resize(probe.size(), 0);
    if ((st = zfi::sendDcmd(controller, TZ_DCMD_LD_LIST_QUERY, m, full.data(), full.size(),
                            static_cast<U32>(bySize ? size : 16 * count))) != 0)
        return st;
    out.swap(full);
    return 0;
}

// The ids of a list read above, held to what its buffer carries.
std::vector<U8> idsOf(const std::vector<U8> &list) {
    std::vector<U8> ids;
    if (list.size() < sizeof(TZ_LD_TARGETID_LIST))
        return ids;
    const U64 count = ByteReader(list.data(), list.size()).le32(4);
    const U64 room = list.size() - kIdsAt;
    ids.assign(list.begin() + kIdsAt, list.begin() + kIdsAt + static_cast<size_t>(count < room ? count : room));
    return ids;
}

bool holds(const std::vector<U8> &ids, U8 t) { return std::find(ids.begin(), ids.end(), t) != ids.end(); }

// The pinned target ids of one search, read at the first question; an
// unreadable list pins every id, and `status` tells why.
class PinnedIds {
public:
    PinnedIds(Controller *controller, bool pinning, U8 queryType)
        : controller_(controller), pinning_(pinning), queryType_(queryType) {}
    bool has(U8 t) {
        if (!pinning_)
            return false;
        if (!read_) {
            std::vector<U8> list;
            read_ = true;
            status_ = readTargetIds(controller_, queryType_, false, list);
            ids_ = idsOf(list);
        }
        return status_ != 0 || holds(ids_, t);
    }
    // 0, or the status of the list's read.
    int status() const { return status_; }

private:
    Controller *controller_;
    bool pinning_;
    U8 queryType_;
    bool read_ = false;
    int status_ = 0;
    std::vector<U8> ids_;
};

} // namespace

int ZfiData::getPinnedTargetIdsList(TZ_LD_TARGETID_LIST **out, U8 queryType) {
    if (!out)
        return -1;
    std::vector<U8> list;
    int st = readTargetIds(controllerPtr_, queryType, false, list);
    if (st != 0)
        return st;
    void *buf = ::operator new(list.size(), std::nothrow);
    if (!buf)
        return -1;
    std::memcpy(buf, list.data(), list.size());
    *out = static_cast<TZ_LD_TARGETID_LIST *>(buf);
    return 0;
}

bool ZfiData::isTargetIdPinned(U8 targetId) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info);
    return PinnedIds(controllerPtr_, (info.adapterOperations & kSupportSnapshot) != 0, TARGET_IDS_EXPOSED_TO_HOST)
        .has(targetId);
}

bool ZfiData::isTargetIdAlreadyUsedOnAnotherNode(U8 targetId) {
    if (!otherNodeAsked_) {
        TZ_CTRL_INFO info;
        std::memset(&info, 0, sizeof info);
        // Unread controller information holds nothing: the next question asks again.
        if (zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info) != 0)
            return false;
        otherNodeAsked_ = true;
        std::vector<U8> list;
        // A list that cannot be read holds no id, the value its failure is
        // answered with.
        const FailureMark other;
        if (info.maxHANodes > 1 && readTargetIds(controllerPtr_, TARGET_IDS_USED, true, list) == 0)
            otherNodeIds_ = idsOf(list);
        other.answer();
    }
    return holds(otherNodeIds_, targetId);
}

int ZfiData::firstFreeTargetId(unsigned limit, bool pinning, U8 queryType, U8 *out) {
    PinnedIds pinned(controllerPtr_, pinning, queryType);
    for (unsigned t = 0; t < limit && t <= 0xFF; ++t) {
        const U8 id = static_cast<U8>(t);
        if (isTargetIdAlreadyUsed(id) || isTargetIdAlreadyUsedOnAnotherNode(id))
            continue;
        // An id not known to be free is no id taken: a list that cannot be
        // read fails the search with its status, not as "none free".
        if (pinned.has(id)) {
            if (pinned.status() != 0)
                return pinned.status();
            continue;
        }
        *out = id;
        return 0;
    }
    return -1;
}

int ZfiData::getAvailableTargetId(U8 *out) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info);
    if (st != 0)
        return st;
    return firstFreeTargetId(info.maxLDs, (info.adapterOperations & kSupportSnapshot) != 0, TARGET_IDS_EXPOSED_TO_HOST,
                             out);
}
