// Vendor SCT commands of a SATA solid-state drive through the drive back end
// over the simulated firmware: the identify data and flash block queries.
#include <memory>
#include <string>
#include <vector>

#include "PdDataZfi.h"
#include "RaidConfig.h"
#include "SimRig.h"

namespace {

// Builds 1024 bytes as 2048 hex digits. A byte offset is doubled to get its digit position, and
// each entry is two bytes, low byte first: "2301" reads as 0x0123. Entries left at zero leave the
// block number as it is.
std::string remapTable() {
    // Offset 0x32 ((die 0, CE 1, bus 1, lane 0, plane 1) gives 0x20|0x10|0x02)
    // maps to block 0x0123; offset 0x04 keeps block 7 as it is.
    std::string hex(2048, '0');
    hex.replace(2 * 0x32, 4, "2301");
    hex.replace(2 * 0x04, 4, "0700");
    return hex;
}

// Drive 20 answers the vendor commands and drive 21 fails them, so each test can check both
// outcomes.
class SsdVendor : public SimRig {
protected:
    void SetUp() override {
        SimRig::SetUp();
        // The identify data is hex text for the ASCII letters SIMNAND. Block 9 is left out of the
        // list on purpose, as the unknown block of the table below.
        open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
          "drives": [{"deviceId": 20, "slot": 0, "state": "UGood", "size": 1000, "interface": "SATA",
                      "media": "SSD", "sctIdentify": "53494d4e414e44",
                      "sctBlocks": [{"block": 1, "system": 1}, {"block": 2, "system": 2}, {"block": 5, "system": 5},
                                    {"block": 3, "system": 3, "user": 0}, {"block": 4, "system": 3, "user": 1},
                                    {"block": 6, "system": 3, "user": 2}, {"block": 7, "system": 4, "user": 9}],
                      "sctRemap": ")" +
             remapTable() + R"("},
                     {"deviceId": 21, "slot": 1, "state": "UGood", "size": 1000, "interface": "SATA",
                      "sctFails": true}]}]})");
    }
    // The fixture owns the object. The returned pointer stays good while more drives are added,
    // since growing the vector moves only the unique_ptrs, and ends with TearDown.
    PdDataZfi *drive(U16 id) {
        drives_.emplace_back(new PdDataZfi(controller(0), new PdIdZfi(255, 255, id, 0xFFFF)));
        return drives_.back().get();
    }
    void TearDown() override {
        // The drives are built on controller(0), so they go before the base class takes its rig
        // down.
        drives_.clear();
        SimRig::TearDown();
    }
    std::vector<std::unique_ptr<PdDataZfi>> drives_;
};

TEST_F(SsdVendor, IdentifyData) {
    PdDataZfi *pd = drive(20);
    ASSERT_NE(nullptr, pd);
    // Filled with 0xEE so that the zero expected after the seven letters must have been written by
    // the call.
    std::vector<U8> buf(512, 0xEE);
    ASSERT_EQ(0, pd->DiagIdentify(buf.data()));
    EXPECT_EQ("SIMNAND", std::string(reinterpret_cast<const char *>(buf.data()), 7));
    EXPECT_EQ(0, buf[7]);
    PdDataZfi *failing = drive(21);
    ASSERT_NE(nullptr, failing);
    EXPECT_EQ(1, failing->DiagIdentify(buf.data()));
}

struct BlockCase {
    const char *name;
    U16 rBlock, die, ce, bus, lane, plane;
    Block_Type type;
    U16 after; // rBlock afterwards
};

TEST_F(SsdVendor, BlockInformation) {
    // The block list decides the type, and the remap table changes the number. 2054 is 2048 + 6,
    // so its low 11 bits ask for block 6, a user block, and the address then selects offset 0x32,
    // which yields 0x0123. Block 4 reads the zero entry at offset 0 and stays 4.
    const BlockCase cases[] = {
        {"unknown block", 9, 0, 0, 0, 0, 0, INVALID_BLOCK, 9},
        {"system type 1", 1, 0, 0, 0, 0, 0, SYSTEM_BLOCK, 1},
        {"system type 2", 2, 0, 0, 0, 0, 0, SYSTEM_BLOCK, 2},
        {"system type 5", 5, 0, 0, 0, 0, 0, SYSTEM_BLOCK, 5},
        {"no user data", 3, 0, 0, 0, 0, 0, INVALID_BLOCK, 3},
        {"user block", 4, 0, 0, 0, 0, 0, USER_BLOCK, 4},
        // Only 11 bits of the block number are sent: 2054 is asked as block 6.
        {"remapped", 2054, 0, 1, 1, 0, 1, USER_BLOCK, 0x0123},
        {"mapped to itself", 7, 0, 0, 0, 1, 0, USER_BLOCK, 7},
    };
    PdDataZfi *pd = drive(20);
    ASSERT_NE(nullptr, pd);
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.name);
        Physical_Addr addr = {};
        addr.formattedAddr.rBlock = c.rBlock;
        addr.formattedAddr.die = c.die;
        addr.formattedAddr.CE = c.ce;
        addr.formattedAddr.bus = c.bus;
        addr.formattedAddr.lane = c.lane;
        addr.formattedAddr.plane = c.plane;
        Block_Type type = static_cast<Block_Type>(0);
        ASSERT_EQ(0, pd->GetBlockInfo(0, &addr, &type));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.after, addr.formattedAddr.rBlock);
    }
    PdDataZfi *failing = drive(21);
    ASSERT_NE(nullptr, failing);
    Physical_Addr addr = {};
    // Starts as a real type, to show that a failed query leaves the caller's value alone.
    Block_Type type = USER_BLOCK;
    EXPECT_EQ(1, failing->GetBlockInfo(0, &addr, &type));
    EXPECT_EQ(USER_BLOCK, type);
}

} // namespace
