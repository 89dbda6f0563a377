// The attached PHY of a controller PHY and the SSD-caching flag, through the
// controller facade and the back end over the simulated firmware.
#include <string>

#include "ADataZfi.h"
#include "SimRig.h"

namespace {

const char *kPci = R"("pci": {"vendorId": 4096, "deviceId": 4322})";

std::string oneController(const std::string &extra, const std::string &top = "") {
    return std::string(R"({"controllers": [{"id": 4096, )") + kPci + (extra.empty() ? "" : ", " + extra) + "}]" +
           (top.empty() ? "" : ", " + top) + "}";
}

// Every neighbour of the attached PHY identifier (byte 8 of an entry) holds a
// value of its own: the SAS address's top byte (7), the connector (11), the
// type and protocol bits (12). PHY 1 is attached to PHY 0; PHY 2 is free.
const char *kPhys = R"("phys": [
    {"sasAddr": "0xA700000000000A0B", "phyId": 23, "connector": 60, "deviceType": 5, "port": 9, "linkSpeed": 4},
    {"sasAddr": "0x5100000000000C0D", "phyId": 0, "connector": 1, "deviceType": 1, "port": 2, "speed": 8},
    {"phyId": 200}])";

class PhyLinkCacheFlag : public SimRig {
protected:
    Adapter *adapter() {
        RaidManager *rm = manager(0);
        Adapter *adp = nullptr;
        if (rm) {
            EXPECT_EQ(0, rm->getAdapter(&adp));
        }
        return adp;
    }
    // A new session on `json` alone: no state, no journal.
    Adapter *fresh(const std::string &json) {
        close();
        std::remove(root.at("/parvelsim/state.json").c_str());
        std::remove(root.at("/parvelsim/journal.log").c_str());
        open(json);
        return adapter();
    }
    size_t phyListReads() { return journalCount("opcode=0x07010000\t"); }
};

TEST_F(PhyLinkCacheFlag, AttachedPhyOfEachPhy) {
    Adapter *adp = fresh(oneController(kPhys));
    ASSERT_NE(nullptr, adp);
    const struct {
        U8 phy;
        U8 attached;
    } cases[] = {{0, 23}, {1, 0}, {2, 200}, {3, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phy));
        U8 v = 0xEE;
        EXPECT_EQ(0, adp->getPhyConnection(&v, c.phy));
        EXPECT_EQ(c.attached, v);
    }
    // One read of the whole 392-byte list serves every PHY.
    EXPECT_EQ(1u, phyListReads());
    const std::string line = last("0x07010000");
    EXPECT_EQ("392", field(line, "len"));
    EXPECT_EQ("000000000000000000000000", field(line, "mbox"));
    EXPECT_EQ("0x0", field(line, "status"));
    // The neighbouring readers see their own fields of the same entry.
    U8 connector = 0;
    ASSERT_EQ(0, adp->getConnectorIndex(0, &connector));
    EXPECT_EQ(60, connector);
}

TEST_F(PhyLinkCacheFlag, PhyOutsideTheListAndNoOutput) {
    Adapter *adp = fresh(oneController(kPhys));
    ASSERT_NE(nullptr, adp);
    // No output: refused before anything is read.
    EXPECT_EQ(-1, adp->getPhyConnection(nullptr, 0));
    EXPECT_EQ(0u, phyListReads());
    // The list holds 24 entries, whatever count it reports.
    U8 v = 0xEE;
    EXPECT_EQ(-1, adp->getPhyConnection(&v, 24));
    EXPECT_EQ(-1, adp->getPhyConnection(&v, 255));
    EXPECT_EQ(0xEE, v);
    EXPECT_EQ(0, adp->getPhyConnection(&v, 23));
    EXPECT_EQ(0, v);
    EXPECT_EQ(1u, phyListReads());
}

TEST_F(PhyLinkCacheFlag, RefusedOrShortPhyList) {
    const char *refusal = R"("faults": [{"opcode": 117506048, "status": 3, "times": 1}])";
    Adapter *adp = fresh(oneController(kPhys, refusal));
    ASSERT_NE(nullptr, adp);
    U8 v = 0xEE;
    // The firmware's status, the output untouched, and the next call asks again.
    EXPECT_EQ(3, adp->getPhyConnection(&v, 0));
    EXPECT_EQ(0xEE, v);
    EXPECT_EQ(0, adp->getPhyConnection(&v, 0));
    EXPECT_EQ(23, v);
    EXPECT_EQ(2u, phyListReads());

    // An answer cut short: PHY 0's byte is the 17th of the list, PHY 2's the
    // 49th; what the firmware did not write reads as zero.
    const struct {
        unsigned bytes;
        U8 phy0, phy2;
    } cuts[] = {{16, 0, 0}, {17, 23, 0}, {48, 23, 0}, {49, 23, 200}};
    for (const auto &c : cuts) {
        SCOPED_TRACE(c.bytes);
        adp = fresh(
            oneController(kPhys, R"("faults": [{"opcode": 117506048, "short": )" + std::to_string(c.bytes) + "}]"));
        ASSERT_NE(nullptr, adp);
        v = 0xEE;
        EXPECT_EQ(0, adp->getPhyConnection(&v, 0));
        EXPECT_EQ(c.phy0, v);
        EXPECT_EQ(0, adp->getPhyConnection(&v, 2));
        EXPECT_EQ(c.phy2, v);
    }
}

// The cache sizes of the controller information, each set alone.
TEST_F(PhyLinkCacheFlag, SsdCachingFollowsTheConfigurableSize) {
    const struct {
        const char *name;
        std::string info;
        bool enabled;
    } cases[] = {
        {"no SSD caching", "", false},
        {"configurable, none in use", R"("maxSSCSize": 512)", true},
        {"smallest configurable size", R"("maxSSCSize": 1)", true},
        {"top byte of the size alone", R"("maxSSCSize": 256)", true},
        {"in use without a configurable size", R"("currentSSCSize": 512)", false},
        {"both", R"("maxSSCSize": 1024, "currentSSCSize": 1024)", true},
        // The neighbours of the field: the boot volume limit and the used size.
        {"bytes around the field", R"("patch": [[1935, 1, 255], [1938, 2, 65535]])", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Adapter *adp = fresh(oneController(R"("info": {)" + c.info + "}"));
        ASSERT_NE(nullptr, adp);
        bool v = !c.enabled;
        EXPECT_EQ(0, adp->isSSDBrevoEnabled(&v));
        EXPECT_EQ(c.enabled, v);
        // The held record answers again without a request.
        const size_t reads = journalCount("opcode=0x01010000\t");
        U8 supported = 9;
        EXPECT_EQ(0, adp->isSSCSupported(&supported));
        EXPECT_EQ(c.enabled ? 1 : 0, supported);
        EXPECT_EQ(reads, journalCount("opcode=0x01010000\t"));
    }
}

TEST_F(PhyLinkCacheFlag, SsdCachingFlagOfAnUnreadableRecord) {
    open(oneController(R"("info": {"maxSSCSize": 512})", R"("faults": [{"opcode": 16842752, "status": 3}])"));
    AdapterDataZfi data(controller(0), nullptr);
    const size_t before = journalCount("opcode=0x01010000\t");
    // The firmware's status, the output untouched; each query asks again.
    for (bool start : {false, true}) {
        bool v = start;
        EXPECT_EQ(3, data.isSSDBrevoEnabled(&v));
        EXPECT_EQ(start, v);
    }
    EXPECT_EQ(before + 2, journalCount("opcode=0x01010000\t"));
}

} // namespace
