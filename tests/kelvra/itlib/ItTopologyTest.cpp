// The topology behind an IT controller: the node buffer built from the
// controller's phys and lanes and the simulated expanders' pages and SMP
// answers.
#include <cstring>
#include <string>
#include <vector>

#include "HeldAnswers.h"
#include "ItRoot.h"

namespace itlib {
namespace {

const U32 kId = 0x05000000;

// Manufacturing page 7 with eight connector entries on receptacle 1.
std::string man7() {
    std::string set = "[32, 1, 8]";
    for (int i = 0; i < 8; ++i)
        set += ", [" + std::to_string(36 + 28 * i + 21) + ", 1, 1]";
    return R"({"type": 9, "number": 7, "length": 260, "set": [)" + set + "]}";
}

// Manufacturing page 9; `lanes` sets the controller's PCIe-lane bit.
std::string man9(bool lanes) {
    return std::string(R"({"type": 9, "number": 9, "length": 356, "set": [[14, 1, )") + (lanes ? "16" : "0") + "]]}";
}

// SAS IO unit page 0 with eight phys and the port numbers of phys 0-5.
const char *kUnit0 =
    R"({"ext": 16, "number": 0, "length": 176, "set": [[12, 1, 8], [16, 1, 1], [36, 1, 1], [56, 1, 1], [76, 1, 1], [96, 1, 2], [116, 1, 3]]})";

// Controller phys 0-3: one wide port to fan-out expander 30 (its phys 0-3).
// Expander 30: drive 9 on phys 4 and 5 (two paths), a device unknown to the
// drive list on phy 6, edge expander 31 on phy 11 (its phy 2). Expander 31
// (24 phys): drive 10 on phy 5. Controller phy 4: a device without target
// bits (not in the drive list); phy 5: expander 50 whose SMP answers fail.
const char *kDevices = R"(,
  "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20}],
  "devices": [
    {"handle": 30, "sas": "0x5000CCCC00000030", "deviceInfo": "0x113", "port": 1, "numPhys": 12,
     "phy": 0, "attachedPhy": 0,
     "links": [{"parent": 0, "phy": 1, "attachedPhy": 1}, {"parent": 0, "phy": 2, "attachedPhy": 2},
               {"parent": 0, "phy": 3, "attachedPhy": 3}]},
    {"handle": 31, "sas": "0x5000CCCC00000031", "deviceInfo": "0x112", "port": 1, "numPhys": 24,
     "parent": 30, "phy": 11, "attachedPhy": 2},
    {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0, "parent": 30, "phy": 4,
     "links": [{"parent": 30, "phy": 5, "attachedPhy": 1}]},
    {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1, "parent": 31, "phy": 5},
    {"handle": 41, "sas": "0x5000C50000000041", "deviceInfo": 1, "parent": 30, "phy": 6},
    {"handle": 40, "sas": "0x5000C50000000040", "deviceInfo": 1, "phy": 4},
    {"handle": 50, "sas": "0x5000CCCC00000050", "deviceInfo": "0x113", "port": 3, "numPhys": 8, "phy": 5,
     "smpSasStatus": 2}])";

struct Node {
    const std::vector<U8> *b;
    U32 at;
    U8 u8(U32 o) const { return (*b).at(at + o); }
    U16 u16(U32 o) const { return static_cast<U16>(u8(o) | u8(o + 1) << 8); }
    U64 u64(U32 o) const {
        U64 v = 0;
        for (U32 i = 0; i < 8; ++i)
            v |= static_cast<U64>(u8(o + i)) << (8 * i);
        return v;
    }
    // Expander phy entry n: attached type, attached phy, offset.
    U8 expType(U32 n) const { return u8(16 + 8 * n); }
    U8 expPhy(U32 n) const { return u8(16 + 8 * n + 1); }
    U16 expOffset(U32 n) const { return u16(16 + 8 * n + 4); }
    // Head phy entry i.
    U8 headPhy(U32 i) const { return u8(8 + 8 * i); }
    U8 headType(U32 i) const { return u8(8 + 8 * i + 1); }
    U16 headOffset(U32 i) const { return u16(8 + 8 * i + 2); }
};

class ItTopology : public ItRoot {
protected:
    U32 start(const std::string &pages, const std::string &more) {
        std::string p = standardPages();
        p.replace(p.rfind(']'), 1, "," + pages + "]");
        return startIoc(p + more);
    }
    U32 topology(std::vector<U8> &out, U32 size = 45096) {
        out.assign(size, 0xEE);
        ZV_LIB_CMD_PARAM_T r = request(ZV_CTRL_CMD_TYPE, ZV_GET_TOPOLOGY_INFO, kId, out.data(), size);
        const U32 st = ProcessLibCommandIT(&r);
        got = r.dataSize;
        return st;
    }
    U16 deviceIdOf(U64 sas) {
        std::vector<U8> list(6152, 0);
        EXPECT_EQ(parvelit::GetPDListIT(kId, list.data(), static_cast<U32>(list.size())), 0u);
        TZ_PD_LIST head;
        std::memcpy(&head, list.data(), 8);
        for (U32 i = 0; i < head.count; ++i) {
            TZ_PD_ADDRESS a;
            std::memcpy(&a, list.data() + 8 + sizeof a * i, sizeof a);
            if (a.sasAddr[0] == sas)
                return a.deviceId;
        }
        return 0xFFFF;
    }
    U32 got = 0;
};

TEST_F(ItTopology, NothingAttached) {
    ASSERT_EQ(start(man7() + "," + man9(false) + "," + kUnit0, ""), 0u);
    std::vector<U8> b;
    ASSERT_EQ(topology(b), 0u);
    EXPECT_EQ(got, 200u);
    const Node h{&b, 0};
    EXPECT_EQ(h.u8(0), 1);
    EXPECT_EQ(h.u16(2), 200);
    EXPECT_EQ(h.u8(7), 8);
    for (U32 i = 0; i < 8; ++i)
        EXPECT_EQ(h.headType(i), 0) << i;
    EXPECT_EQ(b[200], 0xEE); // nothing copied past the topology
}

TEST_F(ItTopology, ExpandersWidePortsAndPaths) {
    ASSERT_EQ(start(man7() + "," + man9(false) + "," + kUnit0, kDevices), 0u);
    std::vector<U8> b;
    ASSERT_EQ(topology(b), 0u);
    const Node h{&b, 0};
    ASSERT_EQ(h.u16(2), got);
    EXPECT_EQ(got, 668u);
    // The wide port: one node for expander 30, reached from phys 0-3.
    const U16 e30 = h.headOffset(0);
    for (U32 i = 0; i < 4; ++i) {
        EXPECT_EQ(h.headOffset(i), e30) << i;
        EXPECT_EQ(h.headType(i), 3) << i;
        EXPECT_EQ(h.headPhy(i), i) << i;
    }
    const Node x{&b, e30};
    EXPECT_EQ(e30, 200);
    EXPECT_EQ(x.u8(0), 3);
    EXPECT_EQ(x.u8(1), 12);
    EXPECT_EQ(x.u64(8), 0x5000CCCC00000030ull);
    EXPECT_EQ(x.u8(4), 0x44); // SMP and SSP targets
    for (U32 n = 0; n < 4; ++n) {
        EXPECT_EQ(x.expType(n), 1) << n;
        EXPECT_EQ(x.expPhy(n), n) << n;
        EXPECT_EQ(x.expOffset(n), 0) << n;
    }
    // Drive 9 on two phys: one node with both paths.
    EXPECT_EQ(x.expType(4), 4);
    EXPECT_EQ(x.expOffset(4), x.expOffset(5));
    const Node d9{&b, x.expOffset(4)};
    EXPECT_EQ(d9.u8(0), 4);
    EXPECT_EQ(d9.u8(1), 2);
    EXPECT_EQ(d9.u16(2), deviceIdOf(0x5000C50000000009ull));
    EXPECT_NE(d9.u16(2), 0xFFFF);
    EXPECT_EQ(d9.u64(12), 0x5000C50000000009ull);
    EXPECT_EQ(d9.u64(28), 0x5000C50000000009ull);
    EXPECT_EQ(d9.u8(4), 0x10); // SSP target
    // A device the drive list does not hold, behind an expander: the entry is cleared.
    for (U32 k = 0; k < 8; ++k)
        EXPECT_EQ(b[e30 + 16 + 8 * 6 + k], 0) << k;
    // Expander 31 below phy 11, explored once; its upstream phy points back.
    EXPECT_EQ(x.expType(11), 2);
    const Node y{&b, x.expOffset(11)};
    EXPECT_EQ(y.u8(0), 2);
    EXPECT_EQ(y.u8(1), 24);
    EXPECT_EQ(y.expType(2), 3);
    EXPECT_EQ(y.expPhy(2), 11);
    EXPECT_EQ(y.expOffset(2), e30);
    EXPECT_EQ(y.expType(5), 4);
    EXPECT_EQ((Node{&b, y.expOffset(5)}.u64(12)), 0x5000C5000000000Aull);
    EXPECT_EQ(count({"page=0x11.0", "addr=0x2000001f"}), 1u);
    EXPECT_EQ(count({"page=0x11.1", "addr=0x1005001f"}), 1u);
    // A device at a controller phy that is not in the drive list.
    EXPECT_EQ(h.headType(4), 4);
    const Node d40{&b, h.headOffset(4)};
    EXPECT_EQ(d40.u16(2), 0xFFFF);
    EXPECT_EQ(d40.u8(1), 1);
    // Expander 50 answers no REPORT GENERAL: no phys, not explored, its header kept.
    const Node z{&b, h.headOffset(5)};
    EXPECT_EQ(z.u8(0), 3);
    EXPECT_EQ(z.u8(1), 0);
    EXPECT_EQ(z.u64(8), 0x5000CCCC00000050ull);
    EXPECT_EQ(count({"smp=0x5000cccc00000050", "port=0x03", "reqlen=4", "function=0x00"}), 1u);
    EXPECT_EQ(count({"page=0x11.1", "addr=0x10000032"}), 0u);
    EXPECT_EQ(h.headType(6), 0);
    EXPECT_EQ(h.headType(7), 0);
}

// While requests may hold, a second walk asks the expanders nothing: their
// REPORT GENERAL answers are held, but the refusal of expander 50; what may
// change a controller (the generation moves) has them asked again.
TEST_F(ItTopology, ExpanderAnswersAreHeldWhileRequestsMayHold) {
    ASSERT_EQ(start(man7() + "," + man9(false) + "," + kUnit0, kDevices), 0u);
    const auto answered = [&] {
        return count({"fn=0x1a", "smp=0x5000cccc00000030"}) + count({"fn=0x1a", "smp=0x5000cccc00000031"});
    };
    const std::vector<std::string> refused = {"fn=0x1a", "smp=0x5000cccc00000050"};
    std::vector<U8> first, again;
    Serving serving(true);
    ASSERT_EQ(topology(first), 0u);
    EXPECT_EQ(answered(), 2u);
    EXPECT_EQ(count(refused), 1u);
    ASSERT_EQ(topology(again), 0u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(answered(), 2u);
    EXPECT_EQ(count(refused), 2u);
    ++heldAnswers().generation;
    ASSERT_EQ(topology(again), 0u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(answered(), 4u);
}

// A read inside the expansion that fails (an expander's page 0 or 1, a
// REPORT GENERAL that is not sent) is logged: the walk goes on with the
// other phys and the topology built so far is the answer, with status 0.
TEST_F(ItTopology, ReadsThatFailInTheExpansionAreLogged) {
    ASSERT_EQ(start(man7() + "," + man9(false) + "," + kUnit0, kDevices), 0u);
    const size_t smpBefore = count({"fn=0x1a"});
    exitLib();
    const struct {
        const char *what;
        std::string fault;
        std::vector<std::string> failed; // the journal fields of the failed read
        U8 phys31;                       // expander 31's phys in its node, or 0xFF for no node
    } cases[] = {
        {"expander 31's page 0 by handle",
         R"({"function": 4, "pageType": 17, "pageNumber": 0, "address": 536870943, "iocStatus": 4})",
         {"page=0x11.0", "addr=0x2000001f", "ioc=0x0004"},
         0xFF},
        {"expander 30's page 1 of phy 4",
         R"({"function": 4, "pageType": 17, "pageNumber": 1, "address": 268697630, "iocStatus": 4})",
         {"page=0x11.1", "addr=0x1004001e", "ioc=0x0004"},
         0xFF},
        // The walk's third SMP request: expander 31's REPORT GENERAL.
        {"expander 31's REPORT GENERAL not sent",
         R"({"function": 26, "after": )" + std::to_string(smpBefore + 2) + R"(, "times": 1, "errno": "EIO"})",
         {"fn=0x1a", "rc=-1"},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(start(man7() + "," + man9(false) + "," + kUnit0,
                        std::string(kDevices) + R"(, "faults": [)" + c.fault + "]"),
                  0u);
        std::vector<U8> b;
        EXPECT_EQ(topology(b), 0u);
        EXPECT_GE(count(c.failed), 1u) << "the read did not fail";
        const Node h{&b, 0};
        EXPECT_EQ(h.u16(2), got);
        // The wide port's expander and the other controller phys stand.
        const Node x{&b, h.headOffset(0)};
        EXPECT_EQ(x.u64(8), 0x5000CCCC00000030ull);
        EXPECT_EQ(x.u8(1), 12);
        EXPECT_EQ(h.headType(4), 4);
        EXPECT_EQ(h.headType(5), 3);
        if (c.phys31 != 0xFF) {
            const Node y{&b, x.expOffset(11)};
            EXPECT_EQ(y.u64(8), 0x5000CCCC00000031ull);
            EXPECT_EQ(y.u8(1), c.phys31);
        }
        exitLib();
    }
}

TEST_F(ItTopology, ShortBufferGetsThePrefixAndTheSize) {
    ASSERT_EQ(start(man7() + "," + man9(false) + "," + kUnit0, kDevices), 0u);
    std::vector<U8> full, part;
    ASSERT_EQ(topology(full), 0u);
    const U32 total = got;
    EXPECT_EQ(topology(part, 100), 0x800Cu);
    EXPECT_EQ(got, total);
    EXPECT_EQ(std::memcmp(part.data(), full.data(), 100), 0);
}

TEST_F(ItTopology, PcieLanesAndAMissingPage9) {
    const std::string pcie0 =
        R"({"ext": 27, "number": 0, "length": 176, "set": [[12, 1, 8], [144, 2, 60], [136, 1, 4]]})";
    const std::string nvme = R"(,
  "enclosures": [{"handle": 2, "logicalId": "0x500A0B0C0D0E2F00", "flags": 0, "slots": 4}],
  "devices": [{"handle": 60, "sas": "0x0025380000000060", "pcie": true, "deviceInfo": 3, "enclosure": 2}])";
    ASSERT_EQ(start(man7() + "," + man9(true) + "," + kUnit0 + "," + pcie0, nvme), 0u);
    std::vector<U8> b;
    ASSERT_EQ(topology(b), 0u);
    const Node h{&b, 0};
    EXPECT_EQ(got, 244u);
    EXPECT_EQ(h.headType(6), 5);
    EXPECT_EQ(h.headPhy(6), 0xFF);
    const Node n{&b, h.headOffset(6)};
    EXPECT_EQ(n.u8(0), 4);
    EXPECT_EQ(n.u8(1), 1);
    EXPECT_EQ(n.u64(12), 0x0025380000000060ull);
    EXPECT_EQ(n.u8(4), 0);
    // Without manufacturing page 9 the SAS phys are walked and the read's status returned.
    exitLib();
    ASSERT_EQ(start(man7() + "," + kUnit0 + "," + pcie0, nvme), 0u);
    EXPECT_EQ(topology(b), 0x4022u);
    EXPECT_EQ(got, 200u);
    EXPECT_EQ((Node{&b, 0}.headType(6)), 0);
}

TEST_F(ItTopology, ManagedSwitchOnALane) {
    // Lane 6 reaches a PCIe switch (device 70); its SES processor (device 71)
    // is the managed switch of enclosure 3, whose 16 slots become the
    // switch node's phys. NVMe drives sit in slots 2, 6 and 9.
    const std::string pcie0 =
        R"({"ext": 27, "number": 0, "length": 176, "set": [[12, 1, 8], [144, 2, 70], [136, 1, 4]]})";
    const std::string devices = R"(,
  "enclosures": [{"handle": 3, "logicalId": "0x500A0B0C0D0E0F70", "flags": 6, "slots": 16, "sep": 71}],
  "devices": [{"handle": 70, "sas": "0x0025380000000070", "pcie": true, "deviceInfo": 1},
              {"handle": 72, "sas": "0x0025380000000072", "pcie": true, "deviceInfo": 3, "enclosure": 3, "slot": 2},
              {"handle": 73, "sas": "0x0025380000000073", "pcie": true, "deviceInfo": 3, "enclosure": 3, "slot": 6},
              {"handle": 74, "sas": "0x0025380000000074", "pcie": true, "deviceInfo": 3, "enclosure": 3, "slot": 9},
              {"handle": 71, "sas": "0x0025380000000071", "pcie": true, "deviceInfo": 4, "enclosure": 3,
               "slot": 16, "ses": {"elements": [[23, 16]]}}])";
    ASSERT_EQ(start(man7() + "," + man9(true) + "," + kUnit0 + "," + pcie0, devices), 0u);
    std::vector<U8> b;
    ASSERT_EQ(topology(b), 0u);
    const Node h{&b, 0};
    EXPECT_EQ(h.headType(6), 6);
    const Node sw{&b, h.headOffset(6)};
    EXPECT_EQ(sw.u8(0), 6);
    EXPECT_EQ(sw.u8(1), 16);
    EXPECT_EQ(sw.u64(8), 0x0025380000000071ull);
    // The lane's entry at the switch points nowhere, and keeps so with a drive in that slot.
    EXPECT_EQ(sw.expType(6), 0);
    EXPECT_EQ(sw.expPhy(6), 6);
    EXPECT_EQ(sw.expOffset(6), 0);
    // The drives in the other slots hang below the switch as end devices.
    const struct {
        U32 slot;
        U64 sas;
    } drives[] = {{2, 0x0025380000000072ull}, {9, 0x0025380000000074ull}};
    for (const auto &d : drives) {
        SCOPED_TRACE(d.slot);
        EXPECT_EQ(sw.expType(d.slot), 5);
        EXPECT_EQ(sw.expPhy(d.slot), d.slot);
        const Node n{&b, sw.expOffset(d.slot)};
        EXPECT_EQ(n.u8(0), 4);
        EXPECT_EQ(n.u8(1), 1);
        EXPECT_EQ(n.u16(2), deviceIdOf(d.sas));
        EXPECT_EQ(n.u64(12), d.sas);
    }
    EXPECT_EQ(sw.expType(3), 0);
    EXPECT_EQ(got, 200u + 16 + 8 * 16 + 2 * 44);
    EXPECT_EQ(h.u16(2), got);
}

TEST_F(ItTopology, RefusedRequests) {
    ASSERT_EQ(start(man7() + "," + man9(false) + "," + kUnit0, ""), 0u);
    ZV_LIB_CMD_PARAM_T r = request(ZV_CTRL_CMD_TYPE, ZV_GET_TOPOLOGY_INFO, kId, nullptr, 400);
    EXPECT_EQ(ProcessLibCommandIT(&r), 0x800Bu);
    std::vector<U8> b(400);
    r = request(ZV_CTRL_CMD_TYPE, ZV_GET_TOPOLOGY_INFO, 0x05000007, b.data(), 400);
    EXPECT_EQ(ProcessLibCommandIT(&r), 0x800Au);
    // Without manufacturing page 7 the phy table cannot be read.
    exitLib();
    ASSERT_EQ(start(man9(false) + "," + kUnit0, ""), 0u);
    r = request(ZV_CTRL_CMD_TYPE, ZV_GET_TOPOLOGY_INFO, kId, b.data(), 400);
    EXPECT_EQ(ProcessLibCommandIT(&r), 0x4022u);
}

} // namespace
} // namespace itlib
