// The SAS and PCIe topology behind a controller: one buffer of linked nodes
// built by a depth-first walk of the controller's phys and lanes and the
// expanders' pages. Every node is placed and every phy entry written within
// the buffer and within its node's own phy count.
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "LibraryReads.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

using Bytes = std::vector<U8>;

// Links between nodes are byte offsets stored in 16-bit fields, so kTopoSize has to stay below
// 65536. kHeadSize is 8 bytes plus kHeadPhys entries of 8 (8 + 24 * 8 = 200), and kEndDeviceSize
// is 12 bytes plus two path slots of 16 (12 + 2 * 16 = 44). Changing one of these numbers means
// changing its partners.
enum : U32 {
    kTopoSize = 45096,
    kHeadSize = 200,
    kHeadPhys = 24,
    kEndDeviceSize = 44,
    kMaxExpanders = 128,
    kMaxExpPhys = 128,
    // Zero cannot mean "no node" because offset 0 is the controller's own head.
    kNoNode = 0xFFFFFFFFu,
};

// These values are written into the buffer as node and phy types, so they are part of the format
// the caller receives. They differ from the type numbers the firmware data uses; GetDeviceType
// translates.
enum : U8 { kNoDevice = 0, kController = 1, kEdge = 2, kFanout = 3, kEndDevice = 4, kPcieEnd = 5, kSwitch = 6 };

// Bookkeeping for one placed expander or switch, keyed by address and port together: the same
// address seen on two ports gets two records and two nodes.
struct ExpanderVisited {
    U32 node = kNoNode;
    U64 sasAddrVisited = 0;
    U8 port = 0;
    U8 phyVisited[kMaxExpPhys] = {};
    U32 visitedFlag = 0;
    // visitSwitch rewrites the phy count in the node from the enclosure list, so the number of
    // entries that really fit is kept here, out of reach of that rewrite.
    U32 room = 0; // phy entries reserved behind the node
};

// Runs parallel to Topology::pds, index for index, and remembers where a drive's node went so that
// a second path to the drive finds it again.
struct PdVisited {
    U32 node = kNoNode;
    U32 visited = 0;
};

struct PdAddr {
    U16 deviceId;
    U64 sasAddr[2];
};

// State of one walk. buf gets its full size once, before the first node is placed, and does not
// grow; end is the offset of the first unused byte and moves forward as nodes are placed. An empty
// buf tells GetTopologyInfo that the walk failed before building anything.
struct Topology {
    U32 ctrlId = 0;
    Bytes buf;
    U32 end = 0;
    std::vector<PdAddr> pds;
    std::vector<PdVisited> pdVisited;
    std::vector<ExpanderVisited> expanders;
    bool full = false; // a node was left out for want of room
};

// A write past the buffer is dropped silently, so callers learn about lack of room from reserve,
// not from here.
void put8(Topology &t, U32 off, U8 v) {
    if (off < t.buf.size())
        t.buf[off] = v;
}
void put16(Topology &t, U32 off, U16 v) {
    if (off + 2 <= t.buf.size())
        std::memcpy(&t.buf[off], &v, 2);
}
void put32(Topology &t, U32 off, U32 v) {
    if (off + 4 <= t.buf.size())
        std::memcpy(&t.buf[off], &v, 4);
}
void put64(Topology &t, U32 off, U64 v) {
    if (off + 8 <= t.buf.size())
        std::memcpy(&t.buf[off], &v, 8);
}
U8 get8(const Topology &t, U32 off) { return ByteReader(t.buf.data(), t.buf.size()).u8(off); }
U16 get16(const Topology &t, U32 off) { return ByteReader(t.buf.data(), t.buf.size()).le16(off); }
U64 get64(const Topology &t, U32 off) { return ByteReader(t.buf.data(), t.buf.size()).le64(off); }

// Reserves `size` bytes at the end; false (and nothing moves) when they do not fit.
bool reserve(Topology &t, U32 size) {
    if (t.end + size > t.buf.size()) {
        // The first refusal is logged and later ones are not. A refusal does not end the walk: a
        // 16-byte expander header may still fit after a 44-byte end device did not.
        if (!t.full)
            DebugLog(8, "%s: Error: topology buffer full at 0x%x, 0x%x bytes more needed", __func__, t.end, size);
        t.full = true;
        return false;
    }
    return true;
}

// Phy entry `phy` of an expander node, or kNoNode when the node has no such phy.
U32 expanderPhy(const Topology &t, U32 node, U32 phy) {
    // Byte 1 of an expander node is its phy count, and the 8-byte phy entries start 16 bytes in.
    // For a node at 200, phy 3 is at 200 + 16 + 24 = 240. The count check keeps an entry from
    // landing in the node placed next.
    if (node == kNoNode || phy >= get8(t, node + 1)) {
        DebugLog(8, "%s: Error: phy 0x%x beyond the node's phys", __func__, phy);
        return kNoNode;
    }
    return node + 16 + 8 * phy;
}

// The two buses number their types differently: 1 is an end device on SAS but a switch on PCIe,
// and 3 is a fanout expander on SAS but an end device on PCIe. An unknown value is logged and
// treated as no device, so nothing is placed for it.
U8 GetDeviceType(U32 field, int isPCIe) {
    if (isPCIe) {
        switch (field) {
        case 0:
            return kNoDevice;
        case 1:
            return kSwitch;
        case 3:
            return kPcieEnd;
        default:
            DebugLog(8, "%s: Error: Invalid Type Field 0x%x, isPCIe %d", __func__, field, isPCIe);
            return kNoDevice;
        }
    }
    switch (field) {
    case 0:
        return kNoDevice;
    case 1:
        return kEndDevice;
    case 2:
        return kEdge;
    case 3:
        return kFanout;
    default:
        DebugLog(8, "%s: Error: Invalid Type Field 0x%x ", __func__, field);
        return kNoDevice;
    }
}

// Gathers bits 3 to 10 of the discovery info into the byte layout the nodes use. Result bit i
// comes from info bit kFrom[i], which mirrors each group of four: info 0x440 has bits 10 and 6
// set, giving result bits 4 and 0, that is 0x11.
U32 GetDeviceTypeResDisc(U32 info) {
    static const U8 kFrom[8] = {6, 5, 4, 3, 10, 9, 8, 7};
    U32 bitmap = 0;
    for (U32 i = 0; i < 8; ++i)
        bitmap |= ((info >> kFrom[i]) & 1u) << i;
    return bitmap;
}

// Builds the node bitmap from the separate flags of a controller phy, as GetDeviceTypeResDisc does
// from an expander page. Bit 3 stays clear. Shifts bind tighter than |, so no parentheses are
// needed, but the flags must be 0 or 1 or they would spill into neighbouring bits.
U32 GetDeviceTypePhyConn(const TZ_SAS_PHY_CONNECTION &c) {
    return c.sspInitiator | c.stpInitiator << 1 | c.smpInitiator << 2 | c.sspTarget << 4 | c.stpTarget << 5 |
           c.smpTarget << 6 | c.deviceIsSata << 7;
}

// Either address of a drive matches. The -1 for an unknown address becomes device ID 0xFFFF once
// endDeviceStep narrows it to 16 bits.
int FindDeviceID(const Topology &t, U64 sasAddr) {
    for (const PdAddr &p : t.pds)
        if (p.sasAddr[0] == sasAddr || p.sasAddr[1] == sasAddr)
            return p.deviceId;
    DebugLog(4, "%s: SAS Address not found in PD list: %-llX ", __func__, static_cast<unsigned long long>(sasAddr));
    return -1;
}

// The pointer goes into the expanders vector, so it must not be kept across a FindExpander call,
// whose push_back may move the records. Nodes are therefore passed around as offsets.
ExpanderVisited *findRecord(Topology &t, U64 sasAddr, U8 port) {
    for (ExpanderVisited &e : t.expanders)
        if (e.sasAddrVisited == sasAddr && e.port == port)
            return &e;
    return nullptr;
}

// The node of the expander (sasAddr, port); a new record at the end when none exists
// (kNoNode when the records are all in use). `isNew` tells which.
U32 FindExpander(Topology &t, U64 sasAddr, U8 port, bool &isNew) {
    isNew = false;
    if (ExpanderVisited *e = findRecord(t, sasAddr, port))
        return e->node;
    if (t.expanders.size() >= kMaxExpanders) {
        DebugLog(8, "%s: Error: more than %u expanders", __func__, static_cast<unsigned>(kMaxExpanders));
        return kNoNode;
    }
    // Room for the bare header is checked here, so placeExpander can write it even when the phys
    // do not fit behind it.
    if (!reserve(t, 16))
        return kNoNode;
    ExpanderVisited e;
    e.node = t.end;
    e.sasAddrVisited = sasAddr;
    e.port = port;
    t.expanders.push_back(e);
    isNew = true;
    // A new record points at t.end, but t.end has not moved yet. When isNew is set the caller must
    // call placeExpander before placing anything else, or the next node would get the same offset.
    return t.end;
}

void SetExpanderVisited(Topology &t, U64 sasAddr, U8 port) {
    if (ExpanderVisited *e = findRecord(t, sasAddr, port))
        e->visitedFlag = 1;
    else
        DebugLog(8, "%s: Error: Expander NOT FOUND. sasAddr: %llx, physicalPort: %x", __func__,
                 static_cast<unsigned long long>(sasAddr), port);
}

U32 IsExpVisited(Topology &t, U64 sasAddr, U8 port) {
    if (ExpanderVisited *e = findRecord(t, sasAddr, port))
        return e->visitedFlag;
    DebugLog(8, "%s: Error: Expander NOT FOUND. sasAddr: %llx, physicalPort: %x", __func__,
             static_cast<unsigned long long>(sasAddr), port);
    // An address without a record counts as not visited.
    return 0;
}

void SetExpanderPhyVisited(Topology &t, U64 sasAddr, U32 phy, U8 port) {
    ExpanderVisited *e = findRecord(t, sasAddr, port);
    if (!e || phy >= kMaxExpPhys) {
        DebugLog(8, "%s: Error: Phy not found: Phy 0x%x  sasAddr: %llx, physicalPort: %x", __func__, phy,
                 static_cast<unsigned long long>(sasAddr), port);
        return;
    }
    e->phyVisited[phy] = 1;
}

// Three answers: 0 for not yet handled, 1 for handled, and 0xFF when there is no record or the phy
// number is out of range. Callers must test for 0xFF separately, as it is not a kind of "visited".
U8 IsExpPhyVisited(Topology &t, U64 sasAddr, U32 phy, U8 port) {
    ExpanderVisited *e = findRecord(t, sasAddr, port);
    if (!e || phy >= kMaxExpPhys)
        return 0xFF;
    return e->phyVisited[phy];
}

// A new expander node at the end: type, address, bitmap and its phys.
void placeExpander(Topology &t, U32 node, U8 type, U64 sasAddr, U32 bitmap, U32 numPhy) {
    if (numPhy > kMaxExpPhys)
        numPhy = kMaxExpPhys;
    // If the phys do not fit, the node is kept with none instead of being dropped, so links to it
    // stay valid. With 36 phys at offset 200 it needs 16 + 288 = 304 bytes and end becomes 504.
    if (numPhy && !reserve(t, 16 + 8 * numPhy))
        numPhy = 0;
    t.expanders.back().room = numPhy;
    put8(t, node, type);
    put8(t, node + 1, static_cast<U8>(numPhy));
    put64(t, node + 8, sasAddr);
    if (numPhy)
        put32(t, node + 4, bitmap);
    // A node without phys keeps its header, so the next node cannot overwrite it.
    t.end = node + 16 + 8 * numPhy;
}

// The end device reached at address a; the node's offset, or kNoNode when it does not fit.
U32 endDeviceStep(Topology &t, U64 a, U32 bitmap) {
    U32 node = kNoNode;
    // An index equal to pds.size() stands for "not in the list" in the tests below.
    size_t pd = t.pds.size();
    for (size_t i = 0; i < t.pds.size(); ++i)
        if (t.pds[i].sasAddr[0] == a || t.pds[i].sasAddr[1] == a) {
            pd = i;
            break;
        }
    if (pd < t.pds.size() && t.pdVisited[pd].visited)
        node = t.pdVisited[pd].node;
    if (node == kNoNode) {
        if (!reserve(t, kEndDeviceSize))
            return kNoNode;
        node = t.end;
        if (pd < t.pds.size()) {
            t.pdVisited[pd].visited = 1;
            t.pdVisited[pd].node = node;
        }
        put8(t, node, kEndDevice);
        put8(t, node + 1, 1);
        put16(t, node + 2, static_cast<U16>(FindDeviceID(t, a)));
        put32(t, node + 4, bitmap);
        put64(t, node + 12, a);
        t.end += kEndDeviceSize;
        return node;
    }
    // Byte 1 of an end device node counts its paths, and it also picks the slot: with one path
    // recorded, the second address goes to 12 + 16 * 1 = 28 and the count becomes 2. The device ID
    // and bitmap stay those of the first path.
    const U8 paths = get8(t, node + 1);
    if (paths < 2) {
        put64(t, node + 12 + 16 * paths, a);
        put8(t, node + 1, static_cast<U8>(paths + 1));
    } else {
        DebugLog(4, "%s: a third path to 0x%llx is not recorded", __func__, static_cast<unsigned long long>(a));
    }
    return node;
}

// Asks the expander itself for its phy count with an SMP request. The record is a 24-byte header,
// then 32 bytes for the response, then the 4-byte request, so the response is read at 24 and the
// request starts at 56.
U8 GetExpanderNumPhy(Topology &t, U64 sasAddr, U8 port) {
    Bytes record(24 + 32 + 4, 0);
    std::memcpy(&record[0], &sasAddr, 8);
    record[10] = 2;
    record[12] = port;
    const U32 responseLen = 32, requestLen = 4;
    std::memcpy(&record[16], &responseLen, 4);
    std::memcpy(&record[20], &requestLen, 4);
    // This is the SMP frame type; the function byte after it stays zero, which selects REPORT
    // GENERAL.
    record[24 + 32] = 0x40; // REPORT GENERAL
    ZV_LIB_CMD_PARAM_T r;
    std::memset(&r, 0, sizeof r);
    r.cmdType = ZV_PASSTHRU_CMD_TYPE;
    r.cmd = ZV_SMP_PASSTHRU_EXT;
    r.ctrlId = t.ctrlId;
    r.pData = record.data();
    r.dataSize = static_cast<U32>(record.size());
    // An expander whose REPORT GENERAL fails gets no phys and is not
    // explored: the failure fails nothing.
    const U32 st = LibraryReads::answering([&] { return SendSMPPassthru(&r, 1); });
    if (st != 0) {
        if (st == ZV_ERR_INVALID_CTRL)
            DebugLog(8, "%s: Invalid controller", __func__);
        else
            DebugLog(8, "%s: SendSMPPassthru failed rval:0x%X", __func__, st);
        return 0;
    }
    const ByteReader rsp(&record[24], responseLen);
    // Byte 2 of the response is the SMP function result and byte 9 the number of phys, which is
    // meaningful only when the result is zero.
    return rsp.u8(2) == 0 ? rsp.u8(9) : 0;
}

// Takes the first drive-list entry that is its own enclosure and has position kind 7. Finding none
// also returns 0 and leaves the outputs untouched, so the caller has to preset the address to 0
// and test it as well as the status.
U32 GetManagedSwitch(Topology &t, U64 *sasAddr, U32 *numPhy) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, t.ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    for (const PdAddr &p : t.pds) {
        // The fields are copied while read access is held, because the cache entry must not be
        // dereferenced after StopAccess. Below, pd is only compared with null.
        WaitAndGetReadAccess(&gZVCacheInfo, 0);
        const ItPdInfo *pd = GetPdInfoByDeviceId(&ctrl->cache, p.deviceId);
        const bool isSwitch = pd && pd->deviceId == pd->enclDeviceId && pd->enclPositionKind == 7;
        const U16 encl = pd ? pd->deviceId : 0;
        const U64 addr = pd ? pd->sasAddr[0] : 0;
        StopAccess(&gZVCacheInfo, 0);
        if (!pd) {
            DebugLog(8, "%s: Device not found: 0x%x", __func__, p.deviceId);
            return ZV_ERR_DEVICE_NOT_FOUND;
        }
        if (isSwitch) {
            // The slot count also reports where the slots start: it needs
            // somewhere to put that.
            U8 slotOffsetValid = 0;
            U16 firstSlot = 0;
            *numPhy = GetEnclSlotCount(t.ctrlId, encl, nullptr, &slotOffsetValid, &firstSlot, nullptr, 0, nullptr);
            *sasAddr = addr;
            return 0;
        }
    }
    return 0;
}

// The first SAS address of the drive whose handle (or alternate handle) is `handle`.
bool driveAddress(Topology &t, U16 handle, U64 &out) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, t.ctrlId);
    if (!ctrl)
        return false;
    bool found = false;
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    ItDriveCache *cache = &ctrl->cache;
    // The first pass compares main handles across the whole cache and the second compares
    // alternate ones, so a main match wins wherever it stands. Leaving through the loop
    // conditions, not a return, makes sure StopAccess runs.
    for (int alt = 0; alt < 2 && !found; ++alt)
        for (U32 i = 0; i < cache->m_count && i < kMaxPds && !found; ++i) {
            const ItPdInfo &pd = cache->m_itPdInfo[i];
            if (pd.deviceHandle != 0xFFFF && (alt ? pd.altDeviceHandle : pd.deviceHandle) == handle) {
                out = pd.sasAddr[0];
                found = true;
            }
        }
    StopAccess(&gZVCacheInfo, 0);
    return found;
}

U32 VisitExpander(Topology &t, U32 node, U8 port);

// Explores the expanders below the node's phys; the status of the last one explored.
U32 visitChildren(Topology &t, U32 node, U8 port) {
    U32 st = 0;
    const U32 numPhy = get8(t, node + 1);
    for (U32 n = 0; n < numPhy; ++n) {
        const U32 entry = node + 16 + 8 * n;
        const U8 atype = get8(t, entry);
        if (atype != kEdge && atype != kFanout)
            continue;
        const U32 child = get16(t, entry + 4);
        if (!IsExpVisited(t, get64(t, child + 8), port))
            st = VisitExpander(t, child, port);
    }
    return st;
}

// The slots of a managed PCIe switch, from the extended enclosure list: each
// drive in a slot becomes the device on the switch phy of that slot.
U32 visitSwitch(Topology &t, U32 node, U64 sasAddr, U8 port) {
    ZV_LIB_CMD_PARAM_T r;
    std::memset(&r, 0, sizeof r);
    r.ctrlId = t.ctrlId;
    Bytes list(40, 0);
    r.pData = list.data();
    r.dataSize = 40;
    U32 st = GetEnclListFuncExt(t.ctrlId, &r);
    if (st != 0)
        return st;
    const U32 total = ByteReader(list.data(), list.size()).le32(0);
    if (total > 40) {
        list.assign(total, 0);
        // assign may have moved the storage, so the request must be pointed at it again.
        r.pData = list.data();
        r.dataSize = total;
        st = GetEnclListFuncExt(t.ctrlId, &r);
        if (st != 0)
            return st;
    }
    const ExpanderVisited *rec = findRecord(t, sasAddr, port);
    const U32 room = rec ? rec->room : 0;
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, t.ctrlId);
    const ByteReader lr(list.data(), list.size());
    const U32 count = lr.le32(4);
    U32 at = 8;
    for (U32 k = 0; k < count && at + 30 <= list.size(); ++k) {
        const U32 size = lr.le32(at);
        // An entry shorter than its fixed part ends the walk; a size of 0 would otherwise leave
        // `at` where it is and read the same entry again.
        if (size < 30)
            break;
        const U32 entry = at;
        at += size;
        if (lr.u8(entry + 21) != 7)
            continue;
        // A switch whose reads failed shows no slots: the walk fails with them.
        if (const U32 failed = lr.le32(entry + 22))
            return failed;
        U32 slots = lr.u8(entry + 8);
        if (slots == 0) {
            DebugLog(4, "%s: no slots to explore for DevHandle: 0x%x", __func__, lr.le16(entry + 6));
            continue;
        }
        // The node holds no more phys than were placed behind it.
        if (slots > room) {
            DebugLog(8, "%s: Error: 0x%x slots, room for 0x%x", __func__, slots, room);
            slots = room;
        }
        // Replaces the count set by placeExpander. t.end does not move, so entries reserved beyond
        // the new count stay as unused bytes within the node.
        put8(t, node + 1, static_cast<U8>(slots));
        for (U32 s = 0; s < slots; ++s) {
            const U8 seen = IsExpPhyVisited(t, sasAddr, s, port);
            if (seen == 0xFF)
                return ZV_ERR_INVALID_PARAMETER;
            if (seen == 1)
                continue;
            // Slot device IDs are two bytes each from offset 30 of the entry. In an entry of 46
            // bytes slots 0 to 7 fit, and slot 8 would need 48, so the loop stops instead of
            // reading into the next entry.
            if (entry + 30 + 2 * s + 2 > entry + size)
                break;
            const U16 id = lr.le16(entry + 30 + 2 * s);
            if (id == 0xFFFF)
                continue;
            bool inCache = false;
            U64 address = 0;
            U32 info = 0;
            WaitAndGetReadAccess(&gZVCacheInfo, 0);
            // As in GetManagedSwitch, what is needed is copied under read access; placing the node
            // happens after it is released.
            if (const ItPdInfo *pd = ctrl ? GetPdInfoByDeviceId(&ctrl->cache, id) : nullptr) {
                inCache = true;
                address = pd->sasAddr[0];
                info = pd->deviceInfo;
            }
            StopAccess(&gZVCacheInfo, 0);
            if (!inCache)
                continue;
            const U32 phy = node + 16 + 8 * s;
            const U8 atype = GetDeviceType(info & 7, 1);
            put8(t, phy, atype);
            put8(t, phy + 1, static_cast<U8>(s));
            SetExpanderPhyVisited(t, sasAddr, s, port);
            if (atype == kEndDevice || atype == kPcieEnd) {
                const U32 dev = endDeviceStep(t, address, 0);
                // When no node could be placed, the link holds the current end of the used area.
                put16(t, phy + 4, static_cast<U16>(dev == kNoNode ? t.end : dev));
            } else {
                put16(t, phy + 4, static_cast<U16>(t.end));
            }
        }
    }
    return 0;
}

// Explores one placed expander or switch: finds its firmware handle, fills its phy entries, places
// what hangs on them, then descends through visitChildren. An early return on a failed read skips
// that descent, but what was placed before it remains in the buffer.
U32 VisitExpander(Topology &t, U32 node, U8 port) {
    if (node == kNoNode) {
        DebugLog(8, "%s: [pTopoEx] is NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    const U64 sasAddr = get64(t, node + 8);
    if (sasAddr == 0) {
        DebugLog(8, "%s: pTopoEx->sasAddr is ZERO ", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    if (!GetCtrl(&gZVSystemIT, t.ctrlId))
        return ZV_ERR_INVALID_CTRL;
    // Marked before the phys are read, not after: neighbouring expanders link back to each other,
    // and the recursion would otherwise return here without end.
    SetExpanderVisited(t, sasAddr, port);
    const U8 type = get8(t, node);
    if (type == kSwitch) {
        const U32 st = visitSwitch(t, node, sasAddr, port);
        return st != 0 ? st : visitChildren(t, node, port);
    }
    Bytes p0;
    U32 handle = 0xFFFF;
    // The page is found by enumeration, as the node knows its address and port but not its handle.
    // The walk starts from 0xFFFF and passes on the handle last returned, until address and port
    // both match or the read fails.
    for (;;) {
        const U32 st = ReadConfigPageInto(t.ctrlId, 0x0F, 0x11, 0, 60, handle, p0);
        if (st != 0) {
            if ((st & ~0x4000u) == 0x22)
                DebugLog(8, "%s: GetSASExpanderPage0 failed rval 0x%x", __func__, st);
            else
                DebugLog(8, "%s: GetSASExpanderPage0 Enumeration ended rval 0x%x", __func__, st);
            return st;
        }
        const ByteReader r(p0.data(), p0.size());
        if (r.le64(12) == sasAddr && r.u8(8) == port)
            break;
        // Handles must strictly increase, or the enumeration could circle forever. The starting
        // value 0xFFFF is exempt because the first handle returned lies below it.
        if (r.le16(24) <= handle && handle != 0xFFFF) {
            DebugLog(8, "%s: GetSASExpanderPage0 handle 0x%x does not advance", __func__, r.le16(24));
            return ZV_ERR_DEVICE_NOT_FOUND;
        }
        handle = r.le16(24);
    }
    const ByteReader r0(p0.data(), p0.size());
    const U16 devHandle = r0.le16(24);
    const U32 numPhy = get8(t, node + 1);
    if (r0.u8(32) != 0) {
        for (U32 n = 0; n < numPhy; ++n) {
            const U8 seen = IsExpPhyVisited(t, sasAddr, n, port);
            if (seen == 0xFF)
                return ZV_ERR_INVALID_PARAMETER;
            if (seen == 1)
                continue;
            Bytes p1;
            // The page address carries the phy number in bits 16 and up and the expander handle in
            // the low 16 bits: phy 5 of handle 0x0009 is asked for as 0x10050009.
            U32 st = ReadConfigPageInto(t.ctrlId, 0x0F, 0x11, 1, 44, 0x10000000u + (n << 16) + devHandle, p1);
            if (st != 0) {
                if (st == ZV_ERR_INVALID_CTRL)
                    DebugLog(8, "%s:Invalid controller", __func__);
                else
                    DebugLog(8, "%s:GetSASExpanderPage1 failed; rval = 0x%X", __func__, st);
                return st;
            }
            const ByteReader r1(p1.data(), p1.size());
            const U32 info = r1.le32(24);
            const U16 attached = r1.le16(18);
            const U8 attachedPhy = r1.u8(33), childPort = r1.u8(8);
            const U8 atype = GetDeviceType(info & 7, 0);
            const U32 entry = node + 16 + 8 * n;
            put8(t, entry, atype);
            put8(t, entry + 1, attachedPhy);
            // Marked before the attached device is resolved, so a phy whose device turns out to be
            // unknown is not read again either.
            SetExpanderPhyVisited(t, sasAddr, n, port);
            U64 address = 0;
            if (atype == kEdge || atype == kFanout) {
                // The phy page gives just the handle of the attached expander; its address, which
                // FindExpander needs as key, comes from that expander's own page 0. Drives get
                // theirs from the cache instead.
                Bytes c0;
                st = ReadConfigPageInto(t.ctrlId, 0x0F, 0x11, 0, 60, 0x20000000u + attached, c0);
                if (st != 0)
                    return st;
                address = ByteReader(c0.data(), c0.size()).le64(12);
            } else if (!driveAddress(t, attached, address)) {
                DebugLog(4, "%s: pSasExpPg1->AttachedDevHandle 0x%x not present in the PD list; go to next phy",
                         __func__, attached);
                // Undoes the type and phy number written above, so the phy reads as empty. The
                // entry lies within the node because n is below its placed phy count.
                std::memset(&t.buf[entry], 0, 8);
                continue;
            }
            if (atype == kEdge || atype == kFanout) {
                bool isNew = false;
                const U32 child = FindExpander(t, address, childPort, isNew);
                if (child == kNoNode) {
                    put16(t, entry + 4, static_cast<U16>(t.end));
                    continue;
                }
                if (isNew)
                    placeExpander(t, child, atype, address, GetDeviceTypeResDisc(info),
                                  GetExpanderNumPhy(t, address, childPort));
                // The link is recorded in both directions: the child's phy points back to this
                // node and phy. The child's phy is not marked visited here, so the child's own
                // visit reads its page too.
                const U32 back = expanderPhy(t, child, attachedPhy);
                if (back != kNoNode) {
                    put8(t, back, type);
                    put8(t, back + 1, static_cast<U8>(n));
                    put16(t, back + 4, static_cast<U16>(node));
                }
                put16(t, entry + 4, static_cast<U16>(child));
            } else if (atype == kEndDevice) {
                const U32 dev = endDeviceStep(t, address, GetDeviceTypeResDisc(info));
                put16(t, entry + 4, static_cast<U16>(dev == kNoNode ? t.end : dev));
            } else {
                put16(t, entry + 4, static_cast<U16>(t.end));
            }
        }
    }
    return visitChildren(t, node, port);
}

// Places the controller head and what is directly attached in a first pass, then explores the
// expanders in a second. Failures before the buffer is assigned return with it empty.
U32 buildTopology(Topology &t) {
    TZ_SAS_PHY_CONNECTIONS phys;
    std::memset(&phys, 0, sizeof phys);
    U32 st = GetSASPhyConnection(t.ctrlId, &phys, 1);
    if (st != 0)
        return st;
    TZ_PCIE_LANE_CONNECTIONS lanes;
    std::memset(&lanes, 0, sizeof lanes);
    Bytes man9;
    bool hasLanes = false;
    // This status becomes the function's result even though the walk goes on without PCIe lanes,
    // so a complete SAS topology can come back together with an error code.
    U32 result = ReadConfigPageInto(t.ctrlId, 9, 0, 9, 356, 0, man9);
    if (result != 0) {
        DebugLog(8, "%s: GetManufacturingPage9 failed rval 0x%x", __func__, result);
    } else if (ByteReader(man9.data(), man9.size()).u8(14) & 0x10) {
        hasLanes = true;
        st = GetPCIeLaneConnection(t.ctrlId, &lanes);
        if (st != 0)
            return st;
    }
    t.buf.assign(kTopoSize, 0);
    t.pdVisited.assign(t.pds.size(), PdVisited());
    const U32 numPhy = phys.count < kHeadPhys ? phys.count : kHeadPhys;
    put8(t, 0, kController);
    put8(t, 7, static_cast<U8>(numPhy));
    t.end = kHeadSize;
    // Remembers the port under which each phy's expander was recorded, since the second pass needs
    // address and port to find the record.
    std::vector<U8> ports(numPhy, 0);
    for (U32 i = 0; i < numPhy; ++i) {
        const TZ_SAS_PHY_CONNECTION &c = phys.phy[i];
        const TZ_PCIE_LANE_CONNECTION &l = lanes.lane[i];
        // Head entries are laid out differently from expander entries: phy number in byte 0, type
        // in byte 1 and the link at byte 2. Phy 2 has its entry at 24 and its link at 26.
        const U32 head = 8 + 8 * i;
        if (c.sasAddr != 0) {
            const U8 port = static_cast<U8>(c.sasPortNumber);
            ports[i] = port;
            const U8 type = GetDeviceType(c.deviceType, 0);
            put8(t, head, c.phyIdentifier);
            put8(t, head + 1, type);
            if (type == kEdge || type == kFanout) {
                bool isNew = false;
                const U32 node = FindExpander(t, c.sasAddr, port, isNew);
                if (node == kNoNode) {
                    put16(t, head + 2, static_cast<U16>(t.end));
                    // Clearing the type makes the second pass skip this phy, whose link leads to
                    // no node.
                    put8(t, head + 1, kNoDevice);
                    continue;
                }
                if (isNew)
                    placeExpander(t, node, type, c.sasAddr, GetDeviceTypePhyConn(c),
                                  GetExpanderNumPhy(t, c.sasAddr, port));
                const U32 back = expanderPhy(t, node, c.phyIdentifier);
                if (back != kNoNode) {
                    put8(t, back, kController);
                    put8(t, back + 1, static_cast<U8>(i));
                    // Offset 0 is the controller head, so this link leads back to the controller.
                    put16(t, back + 4, 0);
                }
                // Keeps VisitExpander from processing this phy again and overwriting the link to
                // the controller.
                SetExpanderPhyVisited(t, c.sasAddr, c.phyIdentifier, port);
                put16(t, head + 2, static_cast<U16>(node));
            } else if (type == kEndDevice) {
                const U32 dev = endDeviceStep(t, c.sasAddr, GetDeviceTypePhyConn(c));
                put16(t, head + 2, static_cast<U16>(dev == kNoNode ? t.end : dev));
            } else {
                put16(t, head + 2, static_cast<U16>(t.end));
            }
            continue;
        }
        if (!hasLanes || l.wwid == 0) {
            DebugLog(2, "%s: attached device type is ZV_NO_DEVICE", __func__);
            put8(t, head + 1, kNoDevice);
            continue;
        }
        const U8 port = static_cast<U8>(l.pcieLinkNumber);
        ports[i] = port;
        const U8 type = GetDeviceType(l.deviceType, 1);
        put8(t, head, static_cast<U8>(l.laneIdentifier & 0xFF));
        put8(t, head + 1, type);
        if (type == kEndDevice || type == kPcieEnd) {
            const U32 dev = endDeviceStep(t, l.wwid, 0);
            put16(t, head + 2, static_cast<U16>(dev == kNoNode ? t.end : dev));
        } else if (type == kSwitch) {
            U64 sw = 0;
            U32 slots = 0;
            bool isNew = false;
            U32 node = kNoNode;
            // A failed lookup and an absent switch are handled alike: node stays kNoNode.
            if (GetManagedSwitch(t, &sw, &slots) == 0 && sw != 0)
                node = FindExpander(t, sw, port, isNew);
            if (node == kNoNode) {
                // No managed switch among the drives: nothing to attach.
                put8(t, head + 1, kNoDevice);
                continue;
            }
            if (isNew)
                placeExpander(t, node, kSwitch, sw, 0, slots);
            const U32 back = expanderPhy(t, node, i);
            if (back != kNoNode) {
                put8(t, back, kNoDevice);
                put8(t, back + 1, static_cast<U8>(i));
                put16(t, back + 4, 0);
            }
            SetExpanderPhyVisited(t, sw, i, port);
            put16(t, head + 2, static_cast<U16>(node));
        } else {
            put16(t, head + 2, static_cast<U16>(t.end));
        }
    }
    // Exploration waits until the devices on the controller's own phys are placed, so their nodes
    // come first in the buffer and a drive reached both ways has its direct path recorded first.
    for (U32 i = 0; i < numPhy; ++i) {
        const U32 head = 8 + 8 * i;
        const U8 type = get8(t, head + 1);
        const bool reached = phys.phy[i].sasAddr != 0 || (hasLanes && lanes.lane[i].wwid != 0);
        if (!reached || (type != kEdge && type != kFanout && type != kSwitch))
            continue;
        const U32 node = get16(t, head + 2);
        // Several phys of a wide port lead to the same node, so it is explored for the first of
        // them. The visited mark is set on entry, so a visit that failed partway is not repeated
        // for the others.
        if (IsExpVisited(t, get64(t, node + 8), ports[i]))
            continue;
        DebugLog(2, "%s: Will VisitExpander attached to HBA at Phy 0x%x and port 0x%x", __func__, i, ports[i]);
        // A failure in the expansion of one phy is logged and stops neither
        // the others nor the answer: the topology built so far is returned.
        const U32 vs = LibraryReads::answering([&] { return VisitExpander(t, node, ports[i]); });
        if (vs != 0)
            DebugLog(8, "%s: VisitExpander at Phy 0x%x failed rval 0x%x", __func__, i, vs);
    }
    // The head carries the number of bytes used, the same value GetTopologyInfo copies out.
    put16(t, 2, static_cast<U16>(t.end));
    return result;
}

} // namespace

U32 GetTopologyInfo(ZV_LIB_CMD_PARAM_T *request) {
    if (!request->pData) {
        DebugLog(8, "%s: [pData] is NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    Topology t;
    t.ctrlId = request->ctrlId;
    Bytes list(kPdListSize, 0);
    U32 st = GetPDListIT(t.ctrlId, list.data(), kPdListSize);
    if (st != 0)
        return st;
    const ByteReader lr(list.data(), list.size());
    const U32 count = lr.le32(4);
    // The count comes from the list itself, so it is bounded by kMaxPds and by the bytes present.
    // Entries are 24 bytes from offset 8, which puts entry 2 at 56.
    for (U32 i = 0; i < count && i < kMaxPds; ++i) {
        const size_t e = 8 + 24 * static_cast<size_t>(i);
        if (e + 24 > list.size())
            break;
        t.pds.push_back({lr.le16(e), {lr.le64(e + 8), lr.le64(e + 16)}});
    }
    st = buildTopology(t);
    // Tests the buffer, not the status: a topology that was built is delivered even when st is an
    // error.
    if (t.buf.empty())
        return st;
    const U32 total = t.end;
    // A caller with too little room gets as much as fits, the size needed in dataSize and an
    // error, so it can retry with a larger buffer.
    if (total > request->dataSize) {
        DebugLog(8, "%s: Error: Data buffer not large enough: Need:%d  Got:%d", __func__, total, request->dataSize);
        std::memcpy(request->pData, t.buf.data(), request->dataSize);
        request->dataSize = total;
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    std::memcpy(request->pData, t.buf.data(), total);
    DebugHexDump(16, "Topology", t.buf.data(), total);
    // On this path dataSize reports the bytes written, and st may still be the failed page read
    // from buildTopology.
    request->dataSize = total;
    return st;
}

} // namespace parvelit
