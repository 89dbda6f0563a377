// The SAS fabric behind a RAID controller: the topology walk that maps
// expanders to enclosures, expander port numbers, PHY error counter rows,
// enclosure port names and SAS address conversions.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "CmdDcmd.h"
#include "Controller.h"
#include "CpController.h"
#include "CtMesg.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "HeldAnswers.h"
#include "MessageIds.h"
#include "SesPages.h"
#include "ShwEncCp.h"
#include "TolvStatus.h"
#include "TzDcmd.h"
#include "ZfiFrame.h"
#include "json/elements.h"

namespace {

using kelvra::util::ByteReader;

enum TopoType : U8 { kNoDevice = 0, kIoc = 1, kEdge = 2, kFanout = 3, kEndDevice = 4 };

// Bitmap bits of a device's protocols.
enum : U32 {
    kSspInit = 1u << 0,
    kStpInit = 1u << 1,
    kSmpInit = 1u << 2,
    kSataHost = 1u << 3,
    kSspTarget = 1u << 4,
    kStpTarget = 1u << 5,
    kSmpTarget = 1u << 6,
    kSataDevice = 1u << 7,
};

const size_t kTopoBytes = 150856, kHeadBytes = 200, kEndBytes = 48;
const size_t kExpBytes = 44, kExpPhyBytes = 8;
const size_t kMaxExpanders = 128, kMaxExpPhys = 128, kMaxCtrlPhys = 24;
const U32 kSmpResponseLen = 1032;
const size_t kPdEntry = 24, kPdHeader = 8;

bool isExpander(U8 t) { return t == kEdge || t == kFanout; }

U8 topoType(U32 sasType) {
    switch (sasType) {
    case 1:
        return kEndDevice;
    case 2:
        return kEdge;
    case 3:
        return kFanout;
    default:
        return kNoDevice;
    }
}

struct Link {
    U8 type = kNoDevice;
    U8 phyId = 0;
    int node = -1; // 0 is the controller
    bool disabled = false;
};

struct Node {
    U8 type = kNoDevice;
    U8 numPhy = 0;
    U32 bitmap = 0;
    U64 sasAddr = 0;
    U64 enclLogID = 0;
    U16 enclId = 0;
    U16 zoning = 0;
    U16 port = 0;
    U16 deviceId = 0;
    U64 seen[2] = {};
    std::vector<Link> phys;
};

struct ExpRecord {
    int node;
    U64 sasAddr;
    U8 phyVisited[kMaxExpPhys];
    bool visited;
};

struct PdVisit {
    int node = -1;
    bool visited = false;
    U16 port = 0;
};

struct PdEntry {
    U16 deviceId, enclDeviceId;
    U64 sasAddr[2];
};

// The bitmap bits of the four protocol bits (3..0: SSP, STP, SMP, SATA)
// of one DISCOVER byte.
U32 protocolBits(U8 byte, const U32 (&bits)[4]) {
    U32 out = 0;
    for (int k = 0; k < 4; ++k)
        if (byte & (0x08 >> k))
            out |= bits[k];
    return out;
}

U32 bitmapFromDiscover(const U8 *resp, U32 bits) {
    static const U32 kInit[4] = {kSspInit, kStpInit, kSmpInit, kSataHost};
    static const U32 kTarget[4] = {kSspTarget, kStpTarget, kSmpTarget, kSataDevice};
    return (bits & ~0xFFu) | protocolBits(resp[14], kInit) | protocolBits(resp[15], kTarget);
}

U32 bitmapFromConnection(const TZ_SAS_PHY_CONNECTION &c) {
    const U8 init = static_cast<U8>((c.sspInitiator << 3) | (c.stpInitiator << 2) | (c.smpInitiator << 1));
    const U8 target = static_cast<U8>((c.sspTarget << 3) | (c.stpTarget << 2) | (c.smpTarget << 1) | c.deviceIsSata);
    U8 resp[16] = {};
    resp[14] = init;
    resp[15] = target;
    return bitmapFromDiscover(resp, 0);
}

// One SMP request of the walk, answered into a zeroed 1032-byte buffer.
int smpRequest(Controller *controller, U64 sasAddr, U8 *request, U32 requestLen, U8 function, std::vector<U8> &resp) {
    resp.assign(kSmpResponseLen, 0);
    if (!controller)
        return -1;
    SMPZfiDpParams req(ZFI_CMD_OP_SMP, sasAddr, 3, request, resp.data(), requestLen, kSmpResponseLen, function, 0x40, 0,
                       0, 0, 0, 0);
    return controller->execute(&req);
}

// The walk's bookkeeping: nodes in one list whose byte budget is that of the
// firmware tool's topology block, expander and drive visit records.
class TopologyWalk {
public:
    TopologyWalk(Controller *controller, std::vector<PdEntry> pds, SAS_ADDRESS_ENCLID_MAP *map, int &mapCount)
        : controller_(controller), pds_(std::move(pds)), pdVisited_(pds_.size()), map_(map), mapCount_(mapCount) {}

    int run(const TZ_SAS_PHY_CONNECTIONS &conns);

private:
    int newNode(size_t bytes) {
        if (used_ + bytes > kTopoBytes)
            return -1;
        used_ += bytes;
        nodes_.emplace_back();
        return static_cast<int>(nodes_.size() - 1);
    }
    ExpRecord *record(U64 sasAddr) {
        for (ExpRecord &r : exps_)
            if (r.sasAddr == sasAddr)
                return &r;
        return nullptr;
    }
    // The expander's node: the recorded one, or -1 with `isNew` when it
    // has none yet and a record is free.
    int findExpander(U64 sasAddr, bool &isNew, bool &full);
    bool isExpVisited(U64 a) {
        ExpRecord *r = record(a);
        return r && r->visited;
    }
    void setExpanderVisited(U64 a) {
        if (ExpRecord *r = record(a))
            r->visited = true;
    }
    bool isExpPhyVisited(U8 phy, U64 a) {
        ExpRecord *r = record(a);
        return r && phy < kMaxExpPhys && r->phyVisited[phy];
    }
    void setExpanderPhyVisited(U8 phy, U64 a) {
        if (ExpRecord *r = record(a))
            if (phy < kMaxExpPhys)
                r->phyVisited[phy] = 1;
    }
    const PdEntry *pdByAddress(U64 a, size_t *index) const {
        for (size_t i = 0; i < pds_.size(); ++i)
            if (pds_[i].sasAddr[0] == a || pds_[i].sasAddr[1] == a) {
                if (index)
                    *index = i;
                return &pds_[i];
            }
        return nullptr;
    }
    // The end device's existing node, or -1 when a new one is to be made
    // (then `entry` is the drive-list record to point at it, if any).
    int findIfVisited(U64 a, U16 port, long &entry);
    U16 findDeviceID(U64 a, U64 enclLogID, U16 port) const;
    bool isValidToAddThisDevice(U16 id, U64 enclLogID, U64 sasAddr, U16 port) const;
    U8 getExpanderNumPhy(U64 sasAddr, U64 &enclLogID, U16 &zoning);
    void addSighting(int node, U64 a) {
        Node &n = nodes_[node];
        if (n.numPhy < 2)
            n.seen[n.numPhy] = a;
        if (n.numPhy < 0xFF)
            ++n.numPhy;
    }
    int makeExpander(U64 sasAddr, U8 type, U16 port, U32 bitmap);
    void addMapEntry(int expander, U16 id);
    int visitExpander(int node, unsigned depth);

    Controller *controller_;
    std::vector<PdEntry> pds_;
    std::vector<PdVisit> pdVisited_;
    SAS_ADDRESS_ENCLID_MAP *map_;
    int &mapCount_;
    std::vector<Node> nodes_;
    std::vector<ExpRecord> exps_;
    size_t used_ = 0;
};

int TopologyWalk::findExpander(U64 sasAddr, bool &isNew, bool &full) {
    isNew = full = false;
    if (ExpRecord *r = record(sasAddr))
        return r->node;
    if (exps_.size() >= kMaxExpanders) {
        full = true;
        return -1;
    }
    isNew = true;
    return -1;
}

int TopologyWalk::findIfVisited(U64 a, U16 port, long &entry) {
    entry = -1;
    size_t i = 0;
    if (!pdByAddress(a, &i))
        return -1;
    if (pdVisited_[i].visited && pdVisited_[i].port == port)
        return pdVisited_[i].node;
    entry = static_cast<long>(i);
    return -1;
}

U16 TopologyWalk::findDeviceID(U64 a, U64 enclLogID, U16 port) const {
    if (const PdEntry *pd = pdByAddress(a, nullptr))
        return pd->deviceId;
    for (int k = 0; k < mapCount_; ++k)
        if (map_[k].portNum == port && map_[k].enclLogID == enclLogID)
            return map_[k].enclId;
    return 255;
}

bool TopologyWalk::isValidToAddThisDevice(U16 id, U64 enclLogID, U64 sasAddr, U16 port) const {
    DEBUG_LOG(4, "ShowEncInfoCp::isValidToAddThisDevice  enclID=%d, enclLogID=%llx, sasAddr=%llx ", id,
              static_cast<unsigned long long>(enclLogID), static_cast<unsigned long long>(sasAddr));
    bool enclosure = false;
    for (const PdEntry &pd : pds_)
        if (pd.deviceId == id && pd.enclDeviceId == id)
            enclosure = true;
    if (!enclosure)
        return false;
    for (int k = 0; k < mapCount_; ++k)
        if (map_[k].enclLogID == enclLogID && map_[k].sasAddr == sasAddr && map_[k].portNum == port)
            return false;
    return true;
}

U8 TopologyWalk::getExpanderNumPhy(U64 sasAddr, U64 &enclLogID, U16 &zoning) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::GetExpanderNumPhy");
    U8 request[4] = {0x40, 0x00, 0x11, 0x00};
    std::vector<U8> resp;
    enclLogID = 0;
    zoning = 0;
    if (smpRequest(controller_, sasAddr, request, sizeof request, 0x00, resp) != 0)
        return 0;
    ByteReader r(resp.data(), resp.size());
    enclLogID = r.be64(12);
    U8 z = r.u8(36);
    DEBUG_LOG(4,
              "ShwEncCp::GetExpanderNumPhy - Zone Information - ZoningEnabled:%d ZoningSupported:%d "
              "PhysicalPresenceAsserted:%d PhysicalPresenceSupported:%d ZoneLocked:%d NumOfZoneGroups:%d",
              z & 1, (z >> 1) & 1, (z >> 2) & 1, (z >> 3) & 1, (z >> 4) & 1, (z >> 6) & 3);
    zoning = z & 1;
    return r.u8(9);
}

// A new expander node with its PHY entries; -1 when the budget is spent.
int TopologyWalk::makeExpander(U64 sasAddr, U8 type, U16 port, U32 bitmap) {
    U64 logId = 0;
    U16 zoning = 0;
    U8 phys = getExpanderNumPhy(sasAddr, logId, zoning);
    // PHY identifiers of 128 and above have no visit marks.
    if (phys > kMaxExpPhys)
        phys = static_cast<U8>(kMaxExpPhys);
    int node = newNode(kExpBytes + kExpPhyBytes * phys);
    if (node < 0)
        return -1;
    Node &n = nodes_[node];
    n.type = type;
    n.sasAddr = sasAddr;
    n.numPhy = phys;
    n.enclLogID = logId;
    n.zoning = zoning;
    n.port = port;
    n.bitmap = bitmap;
    n.phys.resize(phys);
    ExpRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.node = node;
    rec.sasAddr = sasAddr;
    exps_.push_back(rec);
    return node;
}

void TopologyWalk::addMapEntry(int expander, U16 id) {
    Node &e = nodes_[expander];
    if (mapCount_ >= ShowEncInfoCp::kMapEntries)
        return;
    e.enclId = id;
    SAS_ADDRESS_ENCLID_MAP &m = map_[mapCount_];
    m.sasAddr = e.sasAddr;
    m.enclLogID = e.enclLogID;
    m.enclId = e.enclId;
    m.numPhys = e.numPhy;
    m.portNum = e.port;
    m.zoningEnabled = static_cast<U8>(e.zoning);
    DEBUG_LOG(4, "ShowEncInfoCp::VisitExpander - eMapPtr[%d] enclId:%d sasAddr:0x%llx numPhys:%d zoningEnabled:%d",
              mapCount_, m.enclId, static_cast<unsigned long long>(m.sasAddr), m.numPhys, m.zoningEnabled);
    ++mapCount_;
}

int TopologyWalk::visitExpander(int node, unsigned depth) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::VisitExpander");
    const U64 addr = nodes_[node].sasAddr;
    setExpanderVisited(addr);
    const U8 numPhy = nodes_[node].numPhy;
    for (U8 p = 0; p < numPhy; ++p) {
        if (isExpPhyVisited(p, addr))
            continue;
        U8 request[12] = {};
        request[0] = 0x40;
        request[1] = 0x10;
        request[9] = p;
        std::vector<U8> resp;
        int st = smpRequest(controller_, addr, request, sizeof request, 0x10, resp);
        if (st != 0) {
            PRINT_MESSAGE(MSGID_COMMON_ANYSTR, "Return Code:");
            PRINT_MESSAGE(MSGID_COMMON_INT16, st);
            return st;
        }
        ByteReader r(resp.data(), resp.size());
        const U8 type = topoType(r.u8(12) >> 4);
        const U8 attachedPhy = r.u8(32);
        const U64 attached = r.be64(24);
        nodes_[node].phys[p].type = type;
        nodes_[node].phys[p].phyId = attachedPhy;
        setExpanderPhyVisited(p, addr);
        if (type == kEndDevice) {
            const U16 port = nodes_[node].port;
            long entry = -1;
            int dev = findIfVisited(attached, port, entry);
            if (dev >= 0) {
                addSighting(dev, attached);
            } else {
                dev = newNode(kEndBytes);
                if (dev < 0)
                    continue;
                if (entry >= 0) {
                    pdVisited_[entry].visited = true;
                    pdVisited_[entry].node = dev;
                }
                Node &d = nodes_[dev];
                d.type = kEndDevice;
                d.deviceId = findDeviceID(attached, nodes_[node].enclLogID, port);
                d.bitmap = bitmapFromDiscover(resp.data(), 0);
                const bool virtualPhy = (r.u8(43) & 0x80) != 0;
                const U32 targets = kSspTarget | kStpTarget | kSataDevice;
                if (virtualPhy && ((d.bitmap & targets) != 0 ||
                                   isValidToAddThisDevice(d.deviceId, nodes_[node].enclLogID, addr, port)))
                    addMapEntry(node, nodes_[dev].deviceId);
                nodes_[dev].numPhy = 1;
                nodes_[dev].seen[0] = attached;
            }
            nodes_[node].phys[p].node = dev;
        } else if (isExpander(type)) {
            bool isNew = false, full = false;
            int exp = findExpander(attached, isNew, full);
            if (isNew)
                exp = makeExpander(attached, type, nodes_[node].port, bitmapFromDiscover(resp.data(), 0));
            if (exp < 0)
                continue;
            if (attachedPhy < nodes_[exp].phys.size()) {
                Link &back = nodes_[exp].phys[attachedPhy];
                back.type = nodes_[node].type;
                back.phyId = p;
                back.node = node;
            }
            nodes_[node].phys[p].node = exp;
        }
    }
    int status = 0;
    // Every expander is entered once, so the depth never passes their number.
    if (depth >= kMaxExpanders)
        return status;
    for (U8 p = 0; p < numPhy; ++p) {
        const Link l = nodes_[node].phys[p];
        if (!isExpander(l.type) || l.node <= 0)
            continue;
        if (!isExpVisited(nodes_[l.node].sasAddr))
            status = visitExpander(l.node, depth + 1);
    }
    return status;
}

int TopologyWalk::run(const TZ_SAS_PHY_CONNECTIONS &conns) {
    const U32 count = conns.count < kMaxCtrlPhys ? conns.count : static_cast<U32>(kMaxCtrlPhys);
    int head = newNode(kHeadBytes);
    nodes_[head].type = kIoc;
    nodes_[head].numPhy = static_cast<U8>(count);
    nodes_[head].phys.resize(count);
    for (U32 i = 0; i < count; ++i) {
        const TZ_SAS_PHY_CONNECTION &c = conns.phy[i];
        Link &h = nodes_[head].phys[i];
        h.type = kNoDevice;
        if (c.sasAddr == 0) {
            if (c.connectorIndex == 0xFF)
                h.disabled = true;
            continue;
        }
        const U8 type = topoType(c.deviceType);
        h.phyId = c.phyIdentifier;
        h.type = type;
        const U16 port = static_cast<U16>(c.sasPortNumber);
        if (type == kEndDevice) {
            long entry = -1;
            int dev = findIfVisited(c.sasAddr, port, entry);
            if (dev >= 0) {
                addSighting(dev, c.sasAddr);
            } else {
                dev = newNode(kEndBytes);
                if (dev < 0)
                    continue;
                if (entry >= 0) {
                    pdVisited_[entry].visited = true;
                    pdVisited_[entry].node = dev;
                }
                Node &d = nodes_[dev];
                d.type = kEndDevice;
                d.deviceId = findDeviceID(c.sasAddr, 0, port);
                d.numPhy = 1;
                d.seen[0] = c.sasAddr;
                d.bitmap = bitmapFromConnection(c);
            }
            nodes_[head].phys[i].node = dev;
        } else if (isExpander(type)) {
            bool isNew = false, full = false;
            int exp = findExpander(c.sasAddr, isNew, full);
            if (isNew)
                exp = makeExpander(c.sasAddr, type, port, bitmapFromConnection(c));
            if (exp < 0)
                continue;
            if (c.phyIdentifier < nodes_[exp].phys.size()) {
                Link &back = nodes_[exp].phys[c.phyIdentifier];
                back.type = kIoc;
                back.phyId = static_cast<U8>(i);
                back.node = 0;
            }
            setExpanderPhyVisited(c.phyIdentifier, c.sasAddr);
            nodes_[head].phys[i].node = exp;
        }
    }
    int status = 0;
    for (U32 i = 0; i < count; ++i) {
        const Link l = nodes_[head].phys[i];
        if (conns.phy[i].sasAddr == 0 || !isExpander(l.type) || l.node <= 0)
            continue;
        if (!isExpVisited(nodes_[l.node].sasAddr))
            status = visitExpander(l.node, 1);
    }
    return status;
}

} // namespace

int ShowEncInfoCp::getPDList(CpController *ctrl) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::getPDList");
    Controller *controller = ctrl ? ctrl->getController() : nullptr;
    std::vector<U8> probe(32, 0);
    int st = cmddcmd::send(controller, TZ_DCMD_PD_GET_LIST, zfi::mbox(), probe.data(), probe.size());
    if (st != 0)
        return st;
    const U64 count = ByteReader(probe.data(), probe.size()).le32(4);
    const U64 len = count * kPdEntry + kPdHeader;
    if (len > 0xFFFFFFFFull)
        return -1;
    std::vector<U8> list;
    try {
        list.assign(static_cast<size_t>(len), 0);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    st = cmddcmd::send(controller, TZ_DCMD_PD_GET_LIST, zfi::mbox(), list.data(), list.size(), static_cast<U32>(len));
    if (st != 0)
        return st;
    m_pPdList.swap(list);
    return 0;
}

int ShowEncInfoCp::getTopology(CpController *ctrl) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::getTopology");
    m_pPdList.clear();
    int st = getPDList(ctrl);
    if (st != 0)
        return st;
    // The entries of the list, no more than its buffer holds whatever its
    // count says.
    std::vector<PdEntry> pds;
    {
        ByteReader r(m_pPdList.data(), m_pPdList.size());
        U64 n = r.le32(4);
        U64 room = m_pPdList.size() >= kPdHeader ? (m_pPdList.size() - kPdHeader) / kPdEntry : 0;
        if (n > room)
            n = room;
        for (U64 i = 0; i < n; ++i) {
            size_t o = kPdHeader + static_cast<size_t>(i) * kPdEntry;
            pds.push_back({r.le16(o), r.le16(o + 2), {r.le64(o + 8), r.le64(o + 16)}});
        }
    }
    m_pPdList.clear();
    eMapPtr.reset(new (std::nothrow) SAS_ADDRESS_ENCLID_MAP[kMapEntries]());
    sasLoopCount = 0;
    if (!eMapPtr)
        return -1;
    TZ_SAS_PHY_CONNECTIONS conns;
    std::memset(&conns, 0, sizeof conns);
    st =
        cmddcmd::send(ctrl->getController(), TZ_DCMD_SAS_CONFIG_GET_PHY_CONNECTIONS, zfi::mbox(), &conns, sizeof conns);
    if (st != 0)
        return st;
    TopologyWalk walk(ctrl->getController(), std::move(pds), eMapPtr.get(), sasLoopCount);
    st = walk.run(conns);
    DEBUG_LOG(3, "Exiting ShowEncInfoCp::getTopology status=%d sasLoopCount=%d", st, sasLoopCount);
    return st;
}

int ShowEncInfoCp::populatePortNumber(TZ_SAS_PHY_CONNECTIONS conns, U64 sasAddr, U8 ports[4]) {
    const U16 count = static_cast<U16>(conns.count);
    DEBUG_LOG(4, "ShowEncInfoCp::populatePortNumber - SASAddress:0x%llx count:%d",
              static_cast<unsigned long long>(sasAddr), count);
    bool added = false;
    for (U16 i = 0; i < count && i < kMaxCtrlPhys; ++i) {
        const TZ_SAS_PHY_CONNECTION &c = conns.phy[i];
        DEBUG_LOG(4, "ShowEncInfoCp::populatePortNumber - type:%d sasAddr:0x%llx port:%d valid:%d", c.deviceType,
                  static_cast<unsigned long long>(c.sasAddr), c.sasPortNumber, c.sasPortNumberValid);
        if (c.sasAddr != sasAddr || c.deviceType != 2 || !c.sasPortNumberValid)
            continue;
        const U8 port = static_cast<U8>(c.sasPortNumber);
        bool held = false;
        int free = -1;
        for (int k = 0; k < 4; ++k) {
            DEBUG_LOG(4, "ShowEncInfoCp::populatePortNumber - slot[%d]:%d", k, ports[k]);
            if (ports[k] == port)
                held = true;
            else if (ports[k] == 0xFF && free < 0)
                free = k;
        }
        if (!held && free >= 0) {
            ports[free] = port;
            added = true;
            DEBUG_LOG(4, "ShowEncInfoCp::populatePortNumber - added port %d", port);
        }
    }
    DEBUG_LOG(4, "ShowEncInfoCp::populatePortNumber - %s", added ? "port added" : "no port added");
    return 0;
}

void ShowEncInfoCp::extractPhyErrCounters(const U8 *resp, U32 *invalidDword, U32 *disparity, U32 *lossOfSync,
                                          U32 *resetProblem) {
    ByteReader r(resp, kSmpResponseLen);
    *invalidDword = r.be32(12);
    *disparity = r.be32(16);
    *lossOfSync = r.be32(20);
    *resetProblem = r.be32(24);
}

void ShowEncInfoCp::ShwPhyErrCnt(U16 eid, int phy, U32 invalidDword, U32 disparity, U32 lossOfSync, U32 resetProblem,
                                 json::Object &row) {
    row["EID"] = json::Number(eid);
    row["PNO"] = json::Number(phy);
    row["InDwdCnt"] = json::Number(invalidDword);
    row["RnDiErCnt"] = json::Number(disparity);
    row["LsDwSyCnt"] = json::Number(lossOfSync);
    row["PRstPrbCnt"] = json::Number(resetProblem);
}

U64 ShowEncInfoCp::ExtractSASAddress(const U8 *bytes) {
    char text[17];
    for (int k = 0; k < 8; ++k)
        std::snprintf(text + 2 * k, 3, "%02X", bytes[k]);
    U64 v = 0;
    ConvertSASAddressToU64(text, &v);
    return v;
}

int ShowEncInfoCp::ConvertSASAddressToU64(const char *text, U64 *out) {
    U64 v = 0;
    int digits = 0;
    int result = 0;
    for (const char *c = text; c && *c; ++c) {
        int d;
        if (*c >= '0' && *c <= '9')
            d = *c - '0';
        else if (*c >= 'A' && *c <= 'F')
            d = *c - 'A' + 10;
        else if (*c >= 'a' && *c <= 'f')
            d = *c - 'a' + 10;
        else {
            result = 1;
            break;
        }
        if (digits == 16) {
            result = 1;
            break;
        }
        v = v * 16 + static_cast<U64>(d);
        ++digits;
    }
    *out = v;
    return result;
}

int ShowEncInfoCp::getEnclosurePortName(U16 deviceId, std::string &name, CpController *ctrl) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::getEnclosurePortName");
    std::unique_ptr<U8[]> status(new (std::nothrow) U8[kStatusBufferSize]());
    std::unique_ptr<U8[]> page(new (std::nothrow) U8[kStatusBufferSize]());
    if (!status || !page) {
        DEBUG_LOG(3, "Memory allocation Failed.");
        return -1;
    }
    ENCL_CONFIG_T cfg;
    const U32 ex = GetEnclStatusExFunc(deviceId, kStatusBufferSize, status.get(), ctrl, &cfg);
    if (ex == TOLV_STATUS_INCONSISTENT_ANSWER)
        return TOLV_STATUS_INCONSISTENT_ANSWER;
    if (ex != 0) {
        DEBUG_LOG(3, "Failed to get Enclosure status Information");
        return -1;
    }
    const U8 connectors = status[30];
    DEBUG_LOG(4, "ShowEncInfoCp::getEnclosurePortName - sasConnectorCount:%d", connectors);
    HeldCheck check;
    U32 st = GetEnclosurePages(deviceId, 7, kStatusBufferSize, page.get(), ctrl);
    if (st != 0) {
        DEBUG_LOG(3, "Receive Diagnostic for page code %d failed!!! Encl Dev Id %d, retValue 0x%X\n", 7, deviceId, st);
        return static_cast<int>(st);
    }
    // The connector descriptors follow the overall one of the first SAS
    // Connector type; every descriptor before them is passed by its length.
    namespace ses = kelvra::util::ses;
    std::vector<ses::TypeHeader> headers;
    if (cfg.typeDsrptHdrLen != 0) {
        const ses::Config config = ses::readConfig(cfg.configPageBuffer, sizeof cfg.configPageBuffer);
        const std::string bad = ses::elementDescriptorContradiction(page.get(), kStatusBufferSize, config);
        if (!bad.empty())
            return static_cast<int>(pageContradicts(deviceId, "Element Descriptor", bad));
        headers = config.primaryHeaders();
    }
    check.accept();
    size_t first = 0;
    while (first < headers.size() && headers[first].type != 25)
        ++first;
    size_t at = ses::elementDescriptorAt(page.get(), kStatusBufferSize, headers, first, 1);
    // Descriptors reaching past the page end are not read.
    ByteReader r(page.get(), kStatusBufferSize);
    std::vector<std::string> texts;
    for (U8 i = 0; i < connectors && at != ses::npos && r.has(at, 4); ++i) {
        const size_t len = r.be16(at + 2);
        if (len != 0) {
            size_t n = len < 63 ? len : 63;
            if (!r.has(at + 4, n))
                n = kStatusBufferSize - (at + 4);
            std::string t = r.text(at + 4, n);
            if (texts.empty() || texts.back() != t)
                texts.push_back(t);
        }
        at += len + 4;
    }
    std::string joined;
    for (size_t k = 0; k < texts.size(); ++k)
        joined += (k ? " & " : "") + texts[k];
    name = joined;
    return 0;
}
