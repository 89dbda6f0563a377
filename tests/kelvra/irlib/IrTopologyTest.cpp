// The SAS topology stream of an IR controller through the real library
// against the simulated expanders (SMP REPORT GENERAL and DISCOVER), and the
// controller port of a drive in its drive information.
#include <cstring>
#include <string>
#include <vector>

#include "HeldAnswers.h"
#include "IrRoot.h"

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;

U16 ld16(const std::vector<U8> &b, size_t at) { return static_cast<U16>(b[at] | b[at + 1] << 8); }
U64 ld64(const std::vector<U8> &b, size_t at) {
    U64 v;
    std::memcpy(&v, &b[at], 8);
    return v;
}

// Eight controller PHYs: 0-3 a wide port to expander 30, 5 a drive (handle 12),
// the others nothing. Expander 30 (24 phys): drives 9 and 10 on phys 8 and 9,
// drive 11 on phy 10, expander 31 on phy 12. Expander 31 (8 phys): drive 11's
// second path on phy 2, device 13 (an initiator, not in the drive list) on phy 3.
// `second`: expander 32 (4 phys, nothing behind them) on controller PHY 6.
std::string topology(int expander30Phys = 24, bool second = false) {
    std::string pages = R"("pages": [{"ext": 16, "number": 0, "length": 176, "set": [[12, 1, 8])";
    for (unsigned i = 0; i < 8; ++i)
        pages += ", [" + std::to_string(16 + 20 * i + 4) + ", 4, 16]";
    pages += "]}";
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned handle = i < 4 ? 30 : i == 5 ? 12 : i == 6 && second ? 32 : 99;
        pages += R"(, {"ext": 19, "number": 0, "address": )" + std::to_string(i) +
                 R"(, "length": 32, "set": [[12, 2, )" + std::to_string(handle) + "], [14, 1, " +
                 std::to_string(i < 4 ? i : 0) + "]]}";
    }
    pages += "]";
    auto drive = [](unsigned h, unsigned parent, unsigned phy, const std::string &extra = "") {
        return "{\"handle\": " + std::to_string(h) + ", \"sas\": \"0x50000000000010" + std::to_string(h + 10) +
               "\", \"parent\": " + std::to_string(parent) + ", \"phy\": " + std::to_string(phy) + extra + "}";
    };
    const std::string devices =
        R"("devices": [)" + drive(9, 30, 8) + ", " + drive(10, 30, 9) + ", " +
        drive(11, 30, 10, R"(, "links": [{"parent": 31, "phy": 2, "attachedPhy": 1}])") + ", " + drive(12, 0, 5) +
        ", " + drive(13, 31, 3, R"(, "deviceInfo": "0x11")") +
        R"(, {"handle": 30, "sas": "0x500000000000e030", "deviceInfo": "0x102", "numPhys": )" +
        std::to_string(expander30Phys) +
        R"(, "links": [{"parent": 0, "phy": 0, "attachedPhy": 0}, {"parent": 0, "phy": 1, "attachedPhy": 1},
                       {"parent": 0, "phy": 2, "attachedPhy": 2}, {"parent": 0, "phy": 3, "attachedPhy": 3}]},
           {"handle": 31, "sas": "0x500000000000e031", "deviceInfo": "0x103", "numPhys": 8, "parent": 30,
            "phy": 12, "attachedPhy": 0})" +
        std::string(second ? R"(, {"handle": 32, "sas": "0x500000000000e032", "deviceInfo": "0x102", "numPhys": 4,
            "parent": 0, "phy": 6, "attachedPhy": 0})"
                           : "") +
        "]";
    return pages + ", " + devices;
}

class IrTopology : public IrRoot {
protected:
    void start(const std::string &extra) {
        std::remove(root.at("/esxisim/journal.log").c_str());
        ini("DEBUGLEVEL=1\n");
        scenario(instances({irIoc(0, extra)}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
    }
    U32 topo(std::vector<U8> &out, U32 &size) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_CTRL_CMD_TYPE;
        req.cmd = ZV_GET_TOPOLOGY_INFO;
        req.ctrlId = kCtrl;
        req.pData = out.data();
        req.dataSize = size;
        const U32 st = ProcessLibCommandIR3(&req);
        size = req.dataSize;
        return st;
    }
};

TEST_F(IrTopology, StreamOfExpandersAndDrives) {
    start(topology());
    std::vector<U8> t(32768, 0xEE);
    U32 size = static_cast<U32>(t.size());
    ASSERT_EQ(topo(t, size), 0u);
    // Head 200, expander 30 at 200 (16 + 8 x 24), drive 12 at 408, then the walk:
    // drives 9, 10, 11 at 452, 496, 540, expander 31 at 584 (16 + 8 x 8), drive 13 at 664.
    ASSERT_EQ(size, 708u);
    EXPECT_EQ(ld16(t, 2), 708u);
    EXPECT_EQ(t[0], 1u);
    EXPECT_EQ(t[7], 8u);
    struct Head {
        unsigned phy;
        U8 type, attached;
        U16 offset;
    } head[] = {{0, 2, 0, 200}, {1, 2, 1, 200}, {2, 2, 2, 200}, {3, 2, 3, 200},
                {4, 0, 0, 0},   {5, 4, 0, 408}, {6, 0, 0, 0},   {7, 0, 0, 0}};
    for (const Head &h : head) {
        SCOPED_TRACE(h.phy);
        EXPECT_EQ(t[8 + 8 * h.phy], h.attached);
        EXPECT_EQ(t[8 + 8 * h.phy + 1], h.type);
        EXPECT_EQ(ld16(t, 8 + 8 * h.phy + 2), h.offset);
    }
    // Expander 30: its phys toward the controller name the controller.
    EXPECT_EQ(t[200], 2u);
    EXPECT_EQ(t[201], 24u);
    EXPECT_EQ(ld64(t, 208), 0x500000000000E030ull);
    struct Phy {
        size_t node;
        unsigned phy;
        U8 type, attached;
        U16 offset;
    } phys[] = {
        {200, 0, 1, 0, 0},    {200, 3, 1, 3, 0},    {200, 8, 4, 0, 452}, {200, 9, 4, 0, 496}, {200, 10, 4, 0, 540},
        {200, 12, 3, 0, 584}, {584, 0, 2, 12, 200}, {584, 2, 4, 1, 540}, {584, 3, 4, 0, 664},
    };
    for (const Phy &p : phys) {
        SCOPED_TRACE(std::to_string(p.node) + " phy " + std::to_string(p.phy));
        EXPECT_EQ(t[p.node + 16 + 8 * p.phy], p.type);
        EXPECT_EQ(t[p.node + 16 + 8 * p.phy + 1], p.attached);
        EXPECT_EQ(ld16(t, p.node + 16 + 8 * p.phy + 4), p.offset);
    }
    // A phy without a neighbour points past the nodes written so far.
    EXPECT_EQ(t[200 + 16 + 8 * 4], 0u);
    EXPECT_EQ(ld16(t, 200 + 16 + 8 * 4 + 4), 452u);
    // End devices: id, paths and addresses; the dual-ported drive has one node.
    struct End {
        size_t node;
        U16 id;
        U8 paths;
        U64 sas;
    } ends[] = {{408, 3, 1, 0x5000000000001022ull},
                {452, 0, 1, 0x5000000000001019ull},
                {540, 2, 2, 0x5000000000001021ull},
                {664, 0xFFFF, 1, 0x5000000000001023ull}};
    for (const End &e : ends) {
        SCOPED_TRACE(e.node);
        EXPECT_EQ(t[e.node], 4u);
        EXPECT_EQ(t[e.node + 1], e.paths);
        EXPECT_EQ(ld16(t, e.node + 2), e.id);
        EXPECT_EQ(ld64(t, e.node + 12), e.sas);
        if (e.paths == 2) {
            EXPECT_EQ(ld64(t, e.node + 28), e.sas);
        }
    }
    EXPECT_EQ(t[708], 0xEE);
    // No DISCOVER for the expander phys that face the controller, one for every
    // other phy (a link between expanders is asked from both ends); one REPORT
    // GENERAL per expander.
    EXPECT_EQ(count({"fn=0x1a", "smp=0x500000000000e030", "function=0x10"}), 20u);
    EXPECT_EQ(count({"fn=0x1a", "smp=0x500000000000e031", "function=0x10"}), 8u);
    EXPECT_EQ(count({"fn=0x1a", "function=0x00"}), 2u);
}

// While requests may hold, the expanders' REPORT GENERAL and DISCOVER answers
// are held: a second walk and the walk of a drive's information ask nothing;
// what may change a controller (the generation moves) has them asked again,
// and outside a held request every walk asks.
TEST_F(IrTopology, ExpanderAnswersAreHeldWhileRequestsMayHold) {
    start(topology());
    const std::vector<std::string> smp = {"fn=0x1a"};
    std::vector<U8> first(32768, 0), again(32768, 0);
    U32 size = static_cast<U32>(first.size());
    size_t walk = 0;
    {
        Serving serving(true);
        ASSERT_EQ(topo(first, size), 0u);
        walk = count(smp);
        EXPECT_EQ(walk, 30u);
        ASSERT_EQ(topo(again, size), 0u);
        EXPECT_EQ(again, first);
        TZ_PD_INFO info;
        std::memset(&info, 0, sizeof info);
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_PD_CMD_TYPE;
        req.cmd = ZV_GET_PD_INFO;
        req.ctrlId = kCtrl;
        req.pData = &info;
        req.dataSize = sizeof info;
        ASSERT_EQ(ProcessLibCommandIR3(&req), 0u);
        EXPECT_EQ(info.connectedPortBitmap, 0x01);
        EXPECT_EQ(count(smp), walk);
        ++heldAnswers().generation;
        ASSERT_EQ(topo(again, size), 0u);
        EXPECT_EQ(again, first);
        EXPECT_EQ(count(smp), 2 * walk);
    }
    ASSERT_EQ(topo(again, size), 0u);
    EXPECT_EQ(count(smp), 3 * walk);
}

TEST_F(IrTopology, ShortBufferGetsTheFirstBytesAndTheFullLength) {
    start(topology());
    std::vector<U8> t(300, 0xEE);
    U32 size = 256;
    EXPECT_EQ(topo(t, size), 0x800Cu);
    EXPECT_EQ(size, 708u);
    EXPECT_EQ(ld16(t, 2), 708u);
    EXPECT_EQ(t[255] == 0xEE, false);
    EXPECT_EQ(t[256], 0xEE);
    EXPECT_EQ(topo(t, size = 0), 0x800Cu);
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_CTRL_CMD_TYPE;
    req.cmd = ZV_GET_TOPOLOGY_INFO;
    req.ctrlId = kCtrl;
    req.dataSize = 4096;
    EXPECT_EQ(ProcessLibCommandIR3(&req), 0x800Bu);
}

// A REPORT GENERAL that is not sent links its expander without a node; a
// DISCOVER that is not sent ends that expander's visit, its status the
// answer's only where the walk returns it (a later visit at that level
// overwrites it); a drive list that cannot be read answers with its read's
// status.
TEST_F(IrTopology, ReadsThatFailInTheWalk) {
    start(topology(24, true));
    const size_t smpBefore = count({"fn=0x1a"});
    exitLib();
    const std::string walk = R"({"function": 4, "pageType": 18, "address": 65535, "iocStatus": 4})";
    const struct {
        const char *what;
        bool second;
        std::string fault;
        U32 status, size;
    } cases[] = {
        // Without expander 32 the SMP requests are REPORT GENERAL of 30, then
        // the DISCOVERs of 30's phys 4 to 12, then REPORT GENERAL of 31.
        {"expander 31's REPORT GENERAL", false,
         R"({"function": 26, "after": )" + std::to_string(smpBefore + 10) + R"(, "times": 1, "errno": "EIO"})", 0, 584},
        // With it, REPORT GENERAL of 30 and of 32, then 30's DISCOVER of phy 4;
        // expander 32's visit comes after.
        {"expander 30's first DISCOVER", true,
         R"({"function": 26, "after": )" + std::to_string(smpBefore + 2) + R"(, "times": 1, "errno": "EIO"})", 0,
         200 + 208 + 44 + 48},
        {"the drive list", false, walk, 0x4004, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(topology(24, c.second) + R"(, "faults": [)" + c.fault + "]");
        std::vector<U8> t(32768, 0xEE);
        U32 size = static_cast<U32>(t.size());
        EXPECT_EQ(topo(t, size), c.status);
        if (c.status == 0) {
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(ld16(t, 2), size);
            EXPECT_GE(count({"fn=0x1a", "rc=-1"}), 1u) << "the request was sent";
        }
        exitLib();
    }
}

TEST_F(IrTopology, ExpanderWithoutPhysHasNoNode) {
    start(topology(0));
    std::vector<U8> t(32768, 0);
    U32 size = static_cast<U32>(t.size());
    ASSERT_EQ(topo(t, size), 0u);
    // Drive 12 takes the place the expander would have had; nothing behind it is walked.
    EXPECT_EQ(ld16(t, 8 + 2), 200u);
    EXPECT_EQ(t[200], 4u);
    EXPECT_EQ(ld16(t, 8 + 8 * 5 + 2), 200u);
    EXPECT_EQ(size, 244u);
    EXPECT_EQ(count({"fn=0x1a", "function=0x10"}), 0u);
}

TEST_F(IrTopology, DriveInformationNamesTheControllerPort) {
    start(topology());
    struct Case {
        U16 deviceId;
        U8 bitmap;
    } cases[] = {
        {0, 0x01}, // behind the wide port on PHYs 0-3
        {2, 0x01}, // reached twice, through the same port
        {3, 0x20}, // on PHY 5
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deviceId);
        TZ_PD_INFO info;
        std::memset(&info, 0, sizeof info);
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_PD_CMD_TYPE;
        req.cmd = ZV_GET_PD_INFO;
        req.ctrlId = kCtrl;
        req.pdRef.deviceId = c.deviceId;
        req.pData = &info;
        req.dataSize = sizeof info;
        ASSERT_EQ(ProcessLibCommandIR3(&req), 0u);
        EXPECT_EQ(info.connectedPortBitmap, c.bitmap);
    }
}

TEST(IrTopologyBitmap, StreamsThatLoopOrEndEarly) {
    // Head with one port to an expander at 200 whose phy 0 leads back to itself.
    std::vector<U8> t(200 + 24, 0);
    t[7] = 1;
    t[9] = 2;
    t[10] = 200;
    t[200] = 2;
    t[201] = 1;
    t[216] = 2;
    t[220] = 200;
    U8 bitmap = 0x77;
    EXPECT_EQ(parvelir::GetBitMapFromTopology(t.data(), static_cast<U32>(t.size()), 5, &bitmap), 0x820Cu);
    EXPECT_EQ(bitmap, 0x77);
    // An offset beyond the stream finds nothing.
    t[10] = 0xF0;
    t[11] = 0x7F;
    EXPECT_EQ(parvelir::GetBitMapFromTopology(t.data(), static_cast<U32>(t.size()), 5, &bitmap), 0x820Cu);
    // A port count beyond the head's 24 entries is held to them.
    t[7] = 200;
    EXPECT_EQ(parvelir::GetBitMapFromTopology(t.data(), static_cast<U32>(t.size()), 5, &bitmap), 0x820Cu);
}

} // namespace
} // namespace irlib
