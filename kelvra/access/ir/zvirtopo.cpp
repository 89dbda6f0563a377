// SAS topology behind an IR controller: a depth-first walk from the
// controller's PHYs through the expanders (SMP REPORT GENERAL and DISCOVER)
// to the end devices, as one stream of nodes linked by offsets; and the
// controller port that leads to a drive.
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "LibraryReads.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

enum : U32 {
    // The head is 8 bytes plus 24 controller phy entries of 8 bytes each: 8 + 24 * 8 = 200.
    kHeadSize = 200,
    // 12 fixed bytes plus kMaxPaths slots of 16 bytes, one address per slot: 12 + 2 * 16 = 44.
    kEndDeviceSize = 44,
    kMaxExpanders = 128,
    kMaxExpanderPhys = 128,
    kMaxPaths = 2,
    // A full expander node takes 16 + 8 * 128 = 1040 bytes, so the head and 128 such nodes use
    // 133320 bytes and leave 12288, enough for 279 end devices.
    kStreamCapacity = 145608,
    kSmpResponse = 1032,
};

// Node types of the stream: byte 0 of a node, and also the type byte of each phy entry that links
// to one. They are not numbered like the SAS device type codes, so getDeviceType has to translate.
enum : U8 { kNoDevice = 0, kIoc = 1, kEdge = 2, kFanout = 3, kEndDevice = 4 };

// Low byte first, the order in which le16 reads the offsets and device ids back: 0x1234 is stored
// as 34 12.
void put16(U8 *p, U32 v) {
    p[0] = static_cast<U8>(v);
    p[1] = static_cast<U8>(v >> 8);
}
void put32(U8 *p, U32 v) { std::memcpy(p, &v, 4); }

// Only the low three bits count, so a caller may pass a whole nibble. DISCOVER byte 12 = 0x20 is
// passed as 2 and becomes kEdge, while code 1 becomes kEndDevice (4). Codes 4 to 7 are logged and
// treated as an empty phy.
U8 getDeviceType(U32 code) {
    switch (code & 0x07) {
    case 0:
        return kNoDevice;
    case 1:
        return kEndDevice;
    case 2:
        return kEdge;
    case 3:
        return kFanout;
    default:
        DebugLog("get Device Type Failed %d Not a Device Type\n", code & 0x07);
        return kNoDevice;
    }
}

// Same bit layout as GetDeviceTypeResDisc, so a node reads alike whether it was found on a
// controller phy or through an expander. An SSP, STP and SMP initiator gives 0x07; bit 3 is not
// set here.
U32 bitmapOf(const TZ_SAS_PHY_CONNECTION &c) {
    return (c.sspInitiator ? 0x01u : 0) | (c.stpInitiator ? 0x02u : 0) | (c.smpInitiator ? 0x04u : 0) |
           (c.sspTarget ? 0x10u : 0) | (c.stpTarget ? 0x20u : 0) | (c.smpTarget ? 0x40u : 0) |
           (c.deviceIsSata ? 0x80u : 0);
}

// Bits 0-7 from the initiator (byte 14) and target (byte 15) bits of a DISCOVER response.
U32 GetDeviceTypeResDisc(const U8 *resp) {
    const U8 i = resp[14], t = resp[15];
    // Each nibble is mirrored, because the response has SSP at bit 3 and the node wants it at the
    // bottom. Byte 14 = 0x0E gives 0x07, byte 15 = 0x08 gives 0x10, and byte 15 = 0x01 gives 0x80.
    return ((i >> 3) & 1) | ((i >> 2) & 1) << 1 | ((i >> 1) & 1) << 2 | (i & 1) << 3 | ((t >> 3) & 1) << 4 |
           ((t >> 2) & 1) << 5 | ((t >> 1) & 1) << 6 | (t & 1) << 7;
}

class CTopologyDiscovery {
public:
    // Reads the drive list up front, since end device nodes take their device ids from it. A
    // failed read is only remembered here; GetTopologyInfo reports it later. One object serves one
    // walk, because the cursor and the visited marks are not reset.
    explicit CTopologyDiscovery(U32 ctrlId) : ctrlId_(ctrlId), stream_(kStreamCapacity, 0) {
        exps_.reserve(kMaxExpanders); // records stay where they are while the walk adds more
        // Room for an 8-byte header and 256 records of 24 bytes: 8 + 256 * 24 = 6152.
        std::vector<U8> list(6152, 0);
        listStatus_ = GetPDListIR(ctrlId, list.data(), static_cast<U32>(list.size()));
        if (listStatus_ != 0)
            return;
        const ByteReader r(list.data(), list.size());
        // The count comes from the list itself, so the loop also stops at the last record that
        // lies wholly inside the buffer.
        for (U32 i = 0; i < r.le32(4) && r.has(8 + 24 * static_cast<size_t>(i), 24); ++i) {
            TZ_PD_ADDRESS a;
            std::memcpy(&a, list.data() + 8 + 24 * static_cast<size_t>(i), sizeof a);
            pds_.push_back({a, 0, false});
        }
        listRead_ = true;
    }

    U32 GetTopologyInfo(ZV_LIB_CMD_PARAM_T *request);

private:
    // A listed drive; node means something only once visited is set.
    struct Pd {
        TZ_PD_ADDRESS a;
        U32 node;
        bool visited;
    };
    // Walk state of one expander, kept outside the stream and keyed by SAS address. visited is set
    // when its walk begins, and phyVisited marks the phys that need no DISCOVER because the link
    // is already recorded.
    struct Expander {
        U32 node;
        U64 sas;
        bool hasNode; // false when its REPORT GENERAL gave no phys
        bool visited;
        U8 phyVisited[kMaxExpanderPhys];
    };

    // The stream is allocated at full size and not resized afterwards, so these pointers stay
    // valid while nodes are added.
    U8 *at(U32 off) { return stream_.data() + off; }
    U8 nodePhys(U32 node) { return at(node)[1]; }

    Expander *byAddress(U64 sas) {
        for (Expander &e : exps_)
            if (e.sas == sas)
                return &e;
        return nullptr;
    }
    // Records without a node are skipped: such an expander did not move the cursor, so its offset
    // can equal that of the node written next.
    Expander *byNode(U32 node) {
        for (Expander &e : exps_)
            if (e.hasNode && e.node == node)
                return &e;
        return nullptr;
    }

    // The node of an expander, registering a new one at the cursor; null when
    // the table or the stream has no room for it.
    Expander *findExpander(U64 sas, bool *isNew) {
        *isNew = false;
        // Several phys can lead to the same expander, as in a wide port; they all share its one
        // record.
        if (Expander *e = byAddress(sas))
            return e;
        // The phy count is not known yet, so room is asked for the largest node, 1040 bytes.
        if (exps_.size() >= kMaxExpanders || end_ + 16 + 8 * kMaxExpanderPhys > kStreamCapacity) {
            DebugLog("findExpander: no room for expander %llx\n", static_cast<unsigned long long>(sas));
            return nullptr;
        }
        Expander e;
        std::memset(&e, 0, sizeof e);
        // The cursor does not move here. The caller has to run newExpanderNode on a new record
        // before anything else is added, or two nodes would start at the same offset.
        e.node = end_;
        e.sas = sas;
        exps_.push_back(e);
        *isNew = true;
        return &exps_.back();
    }

    // A drive may be listed with two addresses, one for each port, and either one identifies it.
    // 0xFFFF stands for a device that is not in the list.
    U32 findDeviceID(U64 sas) const {
        for (const Pd &p : pds_)
            if (p.a.sasAddr[0] == sas || p.a.sasAddr[1] == sas)
                return p.a.deviceId;
        DebugLog("findDeviceId: %-llX SAS Address not found in PD list\n", static_cast<unsigned long long>(sas));
        return 0xFFFF;
    }

    // The node of an end device: the one written for a listed drive, else a new one.
    // Returns the offset the caller links to.
    U32 endDevice(U64 sas, U32 bitmap) {
        Pd *pd = nullptr;
        for (Pd &p : pds_)
            if (p.a.sasAddr[0] == sas || p.a.sasAddr[1] == sas)
                pd = &p;
        // A second path to a known drive adds its address to the existing node instead of making
        // another. With one path stored, the new address goes to 12 + 16 * 1 = 28 and the count
        // becomes 2.
        if (pd && pd->visited) {
            U8 *n = at(pd->node);
            if (n[1] < kMaxPaths) {
                std::memcpy(n + 12 + 16 * n[1], &sas, 8);
                ++n[1];
            } else {
                DebugLog("findIfVisited: device %llx has no room for another path\n",
                         static_cast<unsigned long long>(sas));
            }
            return pd->node;
        }
        if (end_ + kEndDeviceSize > kStreamCapacity) {
            DebugLog("GetTopologyInfo: no room for end device %llx\n", static_cast<unsigned long long>(sas));
            return end_;
        }
        const U32 node = end_;
        // Only listed drives are remembered. A device outside the list gets a new node, with
        // device id 0xFFFF, each time it is met.
        if (pd) {
            pd->visited = true;
            pd->node = node;
        }
        U8 *n = at(node);
        n[0] = kEndDevice;
        n[1] = 1;
        put16(n + 2, findDeviceID(sas));
        put32(n + 4, bitmap);
        std::memcpy(n + 12, &sas, 8);
        end_ += kEndDeviceSize;
        return node;
    }

    // A new expander's node: type, address, bitmap and phy count (capped at
    // what a node may hold); the cursor moves past it only when it has phys.
    void newExpanderNode(Expander &e, U8 type, U32 bitmap) {
        U8 *n = at(e.node);
        n[0] = type;
        std::memcpy(n + 8, &e.sas, 8);
        U32 phys = GetExpanderNumPhy(e.sas);
        // The cap also protects phyVisited, which has kMaxExpanderPhys entries and is indexed by
        // phy number.
        if (phys > kMaxExpanderPhys) {
            DebugLog("GetTopologyInfo : %u phys, a node holds %u\n", phys, kMaxExpanderPhys);
            phys = kMaxExpanderPhys;
        }
        n[1] = static_cast<U8>(phys);
        if (phys == 0) {
            DebugLog("GetTopologyInfo : number of phys is 0\n");
            // The cursor stays where it is, so the next node will start on these same bytes; the
            // type and address must not be left behind in them.
            n[0] = 0;
            std::memset(n + 8, 0, 8);
            e.visited = true; // nothing to walk
            return;
        }
        put32(n + 4, bitmap);
        e.hasNode = true;
        // The node takes only the space its real phy count needs: 36 phys use 16 + 8 * 36 = 304
        // bytes.
        end_ += 16 + 8 * phys;
    }

    // Records, in an expander's node, the neighbour on one of its phys.
    void linkExpanderPhy(const Expander &e, U32 phy, U8 type, U8 attachedPhy, U32 offset) {
        // Covers an expander without a node and a phy number beyond the node's count, either of
        // which would put the entry in another node's bytes.
        if (!e.hasNode || phy >= nodePhys(e.node))
            return;
        // Expander phy entries hold the type in byte 0, the attached phy in byte 1 and the offset
        // in bytes 4 and 5. The controller's entries in the head are laid out differently.
        U8 *entry = at(e.node + 16 + 8 * phy);
        entry[0] = type;
        entry[1] = attachedPhy;
        put16(entry + 4, offset);
    }

    U32 GetExpanderNumPhy(U64 sas);
    U32 smp(U64 sas, const U8 *request, U32 requestLen, std::vector<U8> &record);
    U32 VisitExpander(Expander &e, int depth);

    U32 ctrlId_;
    std::vector<U8> stream_;
    // Next free byte of the stream, and at the end of the walk its total length.
    U32 end_ = kHeadSize;
    std::vector<Pd> pds_;
    bool listRead_ = false;
    U32 listStatus_ = 0; // the drive list's read
    std::vector<Expander> exps_;
};

// Builds one passthrough record: the address at 0, the response size at 16, the request size at
// 20, the response area at 24 and the request behind it at 24 + 1032 = 1056. Callers read the
// answer from offset 24 of the same record, so it must outlive their use of the response pointer.
U32 CTopologyDiscovery::smp(U64 sas, const U8 *request, U32 requestLen, std::vector<U8> &record) {
    record.assign(24 + kSmpResponse + requestLen, 0);
    std::memcpy(record.data(), &sas, 8);
    put32(record.data() + 16, kSmpResponse);
    put32(record.data() + 20, requestLen);
    std::memcpy(record.data() + 24 + kSmpResponse, request, requestLen);
    return FireHeldSMPCmd(ctrlId_, record.data(), static_cast<U32>(record.size()));
}

U32 CTopologyDiscovery::GetExpanderNumPhy(U64 sas) {
    DebugLog("GetExpanderNumPhy: entry\n");
    DebugLog("GetExpanderNumPhy: Before sending Report General SMP passthru\n");
    const U8 request[4] = {0x40, 0x00, 0, 0};
    std::vector<U8> record;
    // An expander whose REPORT GENERAL fails is linked without a node of
    // its own: the failure fails nothing.
    const U32 st = LibraryReads::answering([&] { return smp(sas, request, sizeof request, record); });
    if (st != 0) {
        if (st == ZV_ERR_INVALID_CTRL)
            DebugLog("Invalid controller\n");
        else
            DebugLog("GetExpanderNumPhy : ProcessLibCommand failed; rval = 0x%X\n", st);
        return 0;
    }
    const U8 *resp = record.data() + 24;
    DebugLog("GetExpanderNumPhy: After Report General SMP passthru. Report General function result = 0x%x\n", resp[2]);
    DebugLog("GetExpanderNumPhy: exit\n");
    // Byte 2 is the SMP function result. The command can succeed while the expander refuses the
    // function, and the phy count is taken only when the result is 0.
    return resp[2] == 0 ? resp[9] : 0;
}

// Works in two passes: the first asks every phy and writes the neighbours' nodes, the second
// descends into the neighbouring expanders. All direct neighbours are therefore linked before any
// of them is walked. e stays valid through the recursion because the expander table never outgrows
// its reserved space.
U32 CTopologyDiscovery::VisitExpander(Expander &e, int depth) {
    DebugLog("VisitExpander: Entry\n");
    if (!e.hasNode) {
        DebugLog("VisitExpander: pTopoEx is NULL\n");
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    if (e.sas == 0) {
        DebugLog("CTopologyDiscovery::VisitExpander : pTopoEx->sasAddr is ZERO \n");
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    e.visited = true;
    const U32 self = e.node;
    const U8 selfType = at(self)[0];
    const U32 phys = nodePhys(self);
    const U64 selfSas = e.sas;
    for (U32 p = 0; p < phys; ++p) {
        DebugLog("VisitExpander: count = %d\n", static_cast<int>(p));
        Expander *me = byNode(self);
        // Phys that lead to the controller were marked by GetTopologyInfo and already have their
        // entries.
        if (!me || me->phyVisited[p])
            continue;
        DebugLog("VisitExpander: Expander not visited\n");
        DebugLog("VisitExpander: Before Sending Discover SMP passthru\n");
        U8 request[12] = {0x40, 0x10};
        // Byte 9 of the DISCOVER request selects the phy.
        request[9] = static_cast<U8>(p);
        std::vector<U8> record;
        // A failed DISCOVER ends this expander's visit; its status is the
        // answer's only as the walk returns it (a later visit overwrites it).
        const U32 st = LibraryReads::answering([&] { return smp(selfSas, request, sizeof request, record); });
        if (st != 0) {
            if (st == ZV_ERR_INVALID_CTRL)
                DebugLog("Invalid controller\n");
            else
                DebugLog("VisitExpander : SendSMPPassthru failed; rval = 0x%X\n", st);
            return st;
        }
        const U8 *resp = record.data() + 24;
        DebugLog("VisitExpander: After discover SMP passthru. Discover function result = 0x%x\n", resp[2]);
        // A refusal concerns this phy alone, so its entry is left as it was and the walk goes on.
        if (resp[2] != 0)
            continue;
        const U8 type = getDeviceType(resp[12] >> 4);
        const U8 attachedPhy = resp[32];
        U64 sas = 0;
        // The attached address arrives high byte first; it is built as a number so that it can be
        // compared with the addresses of the drive list and the expander table.
        for (int i = 0; i < 8; ++i)
            sas = sas << 8 | resp[24 + i];
        me->phyVisited[p] = 1;
        U8 *entry = at(self + 16 + 8 * p);
        entry[0] = type;
        entry[1] = attachedPhy;
        // An empty phy keeps this offset too, although no node belongs to it. A reader has to look
        // at the entry's type before following the offset.
        U32 offset = end_;
        if (type == kEdge || type == kFanout) {
            bool isNew = false;
            Expander *other = findExpander(sas, &isNew);
            if (other) {
                if (isNew)
                    newExpanderNode(*other, type, GetDeviceTypeResDisc(resp));
                // The other expander still asks its own phy of the link.
                linkExpanderPhy(*other, attachedPhy, selfType, static_cast<U8>(p), self);
                offset = other->hasNode ? other->node : end_;
            }
        } else if (type == kEndDevice) {
            offset = endDevice(sas, GetDeviceTypeResDisc(resp));
        }
        put16(at(self + 16 + 8 * p) + 4, offset);
    }
    U32 result = 0;
    // The visited flag already ends loops; this bounds the recursion by depth as well.
    if (depth >= static_cast<int>(kMaxExpanders))
        return result;
    for (U32 p = 0; p < phys; ++p) {
        const U8 *entry = at(self + 16 + 8 * p);
        if (entry[0] != kEdge && entry[0] != kFanout)
            continue;
        // The offset leads back from the stream to the walk record. The expander this one was
        // reached from is already visited, so the walk does not turn back into it.
        Expander *next = byNode(ByteReader(entry, 8).le16(4));
        if (next && !next->visited)
            result = VisitExpander(*next, depth + 1);
    }
    DebugLog("VisitExpander: Exit\n");
    return result;
}

// Fills the head and the nodes attached directly to the controller, then walks the expanders, then
// copies the stream out. dataSize is the buffer size on entry and the stream length on return.
U32 CTopologyDiscovery::GetTopologyInfo(ZV_LIB_CMD_PARAM_T *request) {
    DebugLog("GetTopologyInfo Entry");
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    TZ_SAS_PHY_CONNECTIONS phys;
    std::memset(&phys, 0, sizeof phys);
    U32 st = GetSASPhyConnection(ctrlId_, &phys);
    if (st != 0) {
        DebugLog("GetTopologyInfo: Send Dcmd IOC FAILED! rval %X\n", st);
        return st;
    }
    DebugLog("GetTopologyInfo: GEtSASPhyConnection obtained successfully");
    // A drive list that could not be read answers with its read's status.
    if (!listRead_)
        return listStatus_ != 0 ? listStatus_ : U32(ZV_ERR_MEMORY_ALLOC_FAILED);
    U8 *head = at(0);
    head[0] = kIoc;
    head[7] = static_cast<U8>(phys.count);
    DebugLog("GetTopologyInfo: m_pPdVisited allocated, numPhy = 0x%x\n", head[7]);
    // The head has 24 entries, whatever count the controller reports.
    const U32 n = phys.count < 24 ? phys.count : 24;
    for (U32 i = 0; i < n; ++i) {
        const TZ_SAS_PHY_CONNECTION &c = phys.phy[i];
        U8 *entry = head + 8 + 8 * i;
        // The entry stays all zero, which readers see as kNoDevice.
        if (c.sasAddr == 0) {
            DebugLog("GetTopologyInfo: attached device type is ZV_NO_DEVICE\n");
            continue;
        }
        const U8 type = getDeviceType(c.deviceType);
        entry[0] = c.phyIdentifier;
        entry[1] = type;
        U32 offset = end_;
        if (type == kEdge || type == kFanout) {
            DebugLog("GetTopologyInfo: switch Expander\n");
            bool isNew = false;
            Expander *e = findExpander(c.sasAddr, &isNew);
            if (e) {
                if (isNew)
                    newExpanderNode(*e, type, bitmapOf(c));
                // The walk must not ask the expander about the phy that leads back here.
                if (c.phyIdentifier < kMaxExpanderPhys)
                    e->phyVisited[c.phyIdentifier] = 1;
                // Links both ends. If controller phy 2 meets phy 5 of an edge expander, head entry
                // 2 holds phy 5, kEdge and the node's offset, and the expander's entry 5 holds
                // kIoc, phy 2 and offset 0, which is the head.
                linkExpanderPhy(*e, c.phyIdentifier, kIoc, static_cast<U8>(i), 0);
                offset = e->hasNode ? e->node : end_;
            }
        } else if (type == kEndDevice) {
            offset = endDevice(c.sasAddr, bitmapOf(c));
        }
        put16(entry + 2, offset);
    }
    // The walk starts only after all controller phys are entered. Otherwise an expander on a wide
    // port would be walked while some of its phys towards the controller were still unmarked.
    for (U32 i = 0; i < n; ++i) {
        const TZ_SAS_PHY_CONNECTION &c = phys.phy[i];
        const U8 type = getDeviceType(c.deviceType);
        if (c.sasAddr == 0 || (type != kEdge && type != kFanout))
            continue;
        Expander *e = byAddress(c.sasAddr);
        if (e && !e->visited)
            st = VisitExpander(*e, 0);
    }
    put16(head + 2, end_);
    const U32 total = end_;
    // A short buffer still gets the first dataSize bytes, and this status replaces that of the
    // walk. GetConnectedPortBitmap relies on that partial copy.
    if (total > request->dataSize) {
        std::memcpy(request->pData, stream_.data(), request->dataSize);
        DebugLog("INSUFFICIENT DATA buffer length %d %d\n", static_cast<int>(total),
                 static_cast<int>(request->dataSize));
        st = ZV_ERR_INCORRECT_DATA_SIZE;
    } else {
        std::memcpy(request->pData, stream_.data(), total);
    }
    // Set to the full length even after a partial copy, so the caller learns what size to offer.
    request->dataSize = total;
    return st;
}

// Depth-first search of an expander node for the drive; the expanders seen
// are kept so that a loop ends the branch.
bool visitExDFS(const ByteReader &t, U32 node, U16 deviceId, std::vector<U64> &seen) {
    // The offset comes from the stream, which may have been cut short, so the node must lie inside
    // the buffer and be of an expander type before it is read.
    if (!t.has(node, 16) || (t.u8(node) != kEdge && t.u8(node) != kFanout))
        return false;
    const U64 sas = t.le64(node + 8);
    const U32 phys = t.u8(node + 1);
    for (U64 s : seen)
        if (s == sas)
            return false;
    if (phys == 0 || seen.size() >= kMaxExpanders)
        return false;
    // Never removed on the way back, so an expander reached again by another branch is not
    // searched twice.
    seen.push_back(sas);
    for (U32 p = 0; p < phys && t.has(node + 16 + 8 * p, 8); ++p) {
        const U8 type = t.u8(node + 16 + 8 * p);
        const U32 off = t.le16(node + 16 + 8 * p + 4);
        // The type in the link is not enough: the whole node must be present and say itself that
        // it is an end device.
        if (type == kEndDevice && t.has(off, kEndDeviceSize) && t.u8(off) == kEndDevice && t.le16(off + 2) == deviceId)
            return true;
        if ((type == kEdge || type == kFanout) && visitExDFS(t, off, deviceId, seen))
            return true;
    }
    return false;
}

} // namespace

U32 GetTopologyInfo(ZV_LIB_CMD_PARAM_T *request) {
    CTopologyDiscovery discovery(request->ctrlId);
    return discovery.GetTopologyInfo(request);
}

// Answers with the lowest port that leads to the drive, and only that one: a drive behind ports 2
// and 3 gives 0x04. bitmap is left alone when the drive is not found.
U32 GetBitMapFromTopology(const U8 *stream, U32 length, U16 deviceId, U8 *bitmap) {
    const ByteReader t(stream, length);
    const U32 ports = t.u8(7) < 24 ? t.u8(7) : 24;
    for (U32 i = 0; i < ports; ++i) {
        const U8 type = t.u8(8 + 8 * i + 1);
        const U32 off = t.le16(8 + 8 * i + 2);
        bool found = false;
        if (type == kEndDevice)
            found = t.has(off, kEndDeviceSize) && t.u8(off) == kEndDevice && t.le16(off + 2) == deviceId;
        else if (type == kEdge || type == kFanout) {
            std::vector<U64> seen;
            found = visitExDFS(t, off, deviceId, seen);
        }
        if (found) {
            *bitmap = static_cast<U8>(1u << i);
            return 0;
        }
    }
    return ZV_ERR_DEVICE_NOT_FOUND;
}

U32 GetConnectedPortBitmap(U32 ctrlId, U16 deviceId, U8 *bitmap) {
    std::vector<U8> stream(32768, 0);
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_CTRL_CMD_TYPE;
    req.cmd = ZV_GET_TOPOLOGY_INFO;
    req.ctrlId = ctrlId;
    req.pData = stream.data();
    req.dataSize = static_cast<U32>(stream.size());
    const U32 st = GetTopologyInfo(&req);
    // A stream longer than the buffer is still searched in the part that was copied; the bounds
    // checks of the search stop at its end. A drive whose node lies beyond it is reported as not
    // found.
    if (st != 0 && st != ZV_ERR_INCORRECT_DATA_SIZE)
        return st;
    return GetBitMapFromTopology(stream.data(), static_cast<U32>(stream.size()), deviceId, bitmap);
}

} // namespace parvelir
