// Snapshots, views and virtual-function maps of logical drives, passed
// through to the firmware, and the configuration snapshot built from a given
// record. Lists read with a probe first are sized from the probe's counts;
// a full answer whose counts differ from the probe's fails the call.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ByteReader.h"
#include "RmDataZfi.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

using kelvra::util::ByteReader;

namespace {

// Views are logical drives, so a controller names at most this many.
const U64 kMaxViews = 256;
// A map's policy bytes start here.
const size_t kVfPolicyOffset = offsetof(TZ_LD_VF_MAP, policy);
const size_t kAffiliationHeader = sizeof(TZ_LD_VF_AFFILIATION);
const size_t kAffiliationEntry = sizeof(TZ_LD_VF_AFFILIATION_ENTRY);

// The full read after a probe, into a zeroed buffer of `len` bytes released
// with ::operator delete; null with the status in `st` when it fails (-1:
// no buffer).
U8 *readFull(Controller *controller, U32 opcode, const DCMD_MBOX &m, size_t len, int &st) {
    U8 *p = static_cast<U8 *>(::operator new(len, std::nothrow));
    if (!p) {
        st = -1;
        return nullptr;
    }
    std::memset(p, 0, len);
    st = zfi::sendDcmd(controller, opcode, m, p, len, static_cast<U32>(len));
    if (st != 0) {
        ::operator delete(p);
        return nullptr;
    }
    return p;
}

// True when a map of `size` bytes holds the header and the policies it names.
bool mapFits(const TZ_LD_VF_MAP *map) {
    return map->size >= sizeof(TZ_LD_VF_MAP) && kVfPolicyOffset + U64(map->ldVfCount) <= map->size;
}

} // namespace

int RmDataZfi::takeSnapshot(int mbox, TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS *params, U32 length) {
    if (!params)
        return -1;
    size_t capacity = length ? length : sizeof *params;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_SNAPSHOT_PIT_CREATE, zfi::mboxW0(static_cast<U32>(mbox)), params,
                         capacity, length);
}

int RmDataZfi::getSnapshotInfo(U8 targetId, TZ_LD_SNAPSHOT_ALL_INFO **out) {
    if (!out)
        return -1;
    const DCMD_MBOX m = zfi::mboxW0(targetId);
    TZ_LD_SNAPSHOT_ALL_INFO probe;
    std::memset(&probe, 0, sizeof probe);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_SNAPSHOT_GET_INFO, m, &probe, sizeof probe);
    if (st != 0)
        return st;
    const U64 pits = probe.info[0].numPITs, views = probe.info[0].numViews;
    const U64 full = views * sizeof(TZ_LD_VIEW_INFO) + pits * sizeof(TZ_LD_PIT_INFO) + sizeof probe;
    U8 *buf = readFull(controllerPtr_, TZ_DCMD_LD_SNAPSHOT_GET_INFO, m, static_cast<size_t>(full), st);
    if (!buf)
        return st;
    const TZ_LD_SNAPSHOT_ALL_INFO *info = reinterpret_cast<const TZ_LD_SNAPSHOT_ALL_INFO *>(buf);
    if (info->info[0].numPITs != pits || info->info[0].numViews != views) {
        ::operator delete(buf);
        return -1;
    }
    *out = reinterpret_cast<TZ_LD_SNAPSHOT_ALL_INFO *>(buf);
    return 0;
}

int RmDataZfi::getViewInfo(U8 targetId, TZ_LD_VIEW_INFO *info) {
    if (!info)
        return -1;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_SNAPSHOT_VIEW_GET_INFO, zfi::mboxW0(targetId), info, sizeof *info);
}

int RmDataZfi::getViewList(TZ_LD_VIEW_LIST **out) {
    if (!out)
        return -1;
    TZ_LD_VIEW_LIST probe;
    std::memset(&probe, 0, sizeof probe);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_SNAPSHOT_GET_VIEW_LIST, zfi::mbox(), &probe, sizeof probe);
    if (st != 0)
        return st;
    const U64 count = probe.count;
    if (count > kMaxViews)
        return -1;
    U8 *buf = readFull(controllerPtr_, TZ_DCMD_LD_SNAPSHOT_GET_VIEW_LIST, zfi::mbox(),
                       static_cast<size_t>((count + 1) * sizeof probe), st);
    if (!buf)
        return st;
    if (reinterpret_cast<const TZ_LD_VIEW_LIST *>(buf)->count != count) {
        ::operator delete(buf);
        return -1;
    }
    *out = reinterpret_cast<TZ_LD_VIEW_LIST *>(buf);
    return 0;
}

int RmDataZfi::setMirrorCfg(TZ_CONFIG_DATA *config, RmCfg **out) {
    if (!config || !out)
        return -1;
    // The record states its own length; the layout check holds the tables to it.
    const size_t length = config->size < 32 ? 32 : config->size;
    // The drives leave the arrays and spares of the snapshot being replaced;
    // a failed build gives them back.
    struct Held {
        PhysicalDevice *pd;
        Array *array;
        Spare *spare;
    };
    std::vector<Held> held;
    for (U16 i = 0; pdListPtr_ && i < pdListPtr_->getCount(); ++i) {
        PhysicalDevice *pd = pdListPtr_->get(i);
        Array *array = nullptr;
        pd->getArray(&array);
        held.push_back({pd, array, pd->getSpare()});
        pd->assignArray(nullptr);
        pd->assignSpare(nullptr);
    }
    RmCfg *fresh = nullptr;
    int st = createRmCfg(config, length, &fresh, false);
    if (st != 0) {
        // None may keep an array of the part built before the failure.
        for (U16 i = 0; pdListPtr_ && i < pdListPtr_->getCount(); ++i) {
            pdListPtr_->get(i)->assignArray(nullptr);
            pdListPtr_->get(i)->assignSpare(nullptr);
        }
        for (const Held &h : held) {
            h.pd->assignArray(h.array);
            h.pd->assignSpare(h.spare);
        }
        return st;
    }
    delete *out;
    *out = fresh;
    return 0;
}

int RmDataZfi::getTzLDVFMapAffiliationList(TZ_LD_VF_AFFILIATION **out, U8 ldCount) {
    if (!out)
        return -1;
    const size_t len = kAffiliationHeader + kAffiliationEntry * ldCount;
    U8 *buf = static_cast<U8 *>(std::malloc(len));
    if (!buf)
        return -1;
    std::memset(buf, 0, len);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_VF_MAP_GET_ALL_LDS, zfi::mbox(), buf, len, static_cast<U32>(len));
    // Entries beyond the ones asked for would be read past the list.
    if (st == 0 && ByteReader(buf, len).le32(offsetof(TZ_LD_VF_AFFILIATION, ldCount)) > ldCount)
        st = -1;
    if (st != 0) {
        std::free(buf);
        return st;
    }
    *out = reinterpret_cast<TZ_LD_VF_AFFILIATION *>(buf);
    return 0;
}

int RmDataZfi::setTzLDVFMapAffiliationList(TZ_LD_VF_AFFILIATION **list) {
    if (!list || !*list)
        return -1;
    TZ_LD_VF_AFFILIATION *l = *list;
    if (l->size < kAffiliationHeader || kAffiliationHeader + U64(kAffiliationEntry) * l->ldCount > l->size)
        return -1;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_VF_MAP_SET_MULTIPLE, zfi::mbox(), l, l->size, l->size);
}

int RmDataZfi::getLdVfMap(TZ_LD_VF_MAP **map, U8 targetId) {
    if (!map || !*map || (*map)->size < sizeof(TZ_LD_VF_MAP))
        return -1;
    TZ_LD_VF_MAP *m = *map;
    const U32 size = m->size;
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_VF_MAP_GET, zfi::mboxB0(targetId), m, size, size);
    if (st != 0)
        return st;
    // The answer and the policies it names must lie within the caller's length.
    if (m->size > size || kVfPolicyOffset + U64(m->ldVfCount) > size)
        return -1;
    return 0;
}

int RmDataZfi::setLdVfMap(TZ_LD_VF_MAP **map, U8 targetId, U16 value) {
    if (!map || !*map || !mapFits(*map))
        return -1;
    DCMD_MBOX m = zfi::mboxB0(targetId);
    m.s[1] = value;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_VF_MAP_SET, m, *map, (*map)->size, (*map)->size);
}
