// The stand-in's layout tables of the IR pages put the fields where the pages
// fix them, and the library takes the fields of RAID physical disk page 1 and
// manufacturing page 4 from their places.
#include <cstring>
#include <vector>

#include "IrPageLayout.h"
#include "IrRoot.h"

namespace irlib {
namespace {

namespace L = esxisim::irlayout;

const U32 kCtrl = 0x04000000;

// The sizes and offsets the pages are known by.
TEST(IrPageLayout, FixedSizesAndOffsets) {
    const struct Size {
        const char *what;
        size_t size, fixed;
    } sizes[] = {
        {"RAID physical disk page 0", L::pd0::kSize, 120},
        {"RAID physical disk page 1, one path", L::pd1::kSize, 36},
        {"RAID volume page 0, one member", L::vol0::kSize, 44},
        {"RAID volume page 1", L::vol1::kSize, 64},
        {"RAID configuration page 0, one element", L::cfg0::kSize, 56},
        {"manufacturing page 4", L::mfg4::kSize, 108},
        {"IOC page 6", L::ioc6::kSize, 60},
        {"RAID volume creation, no disk", L::create::kHeadSize, 44},
        {"RAID volume creation disk", L::create::kPhysDiskSize, 4},
        {"RAID action request up to ActionDataWord", L::action::kRequestSize, 20},
        {"RAID action reply", L::action::kReplySize, 44},
    };
    for (const Size &s : sizes)
        EXPECT_EQ(s.size, s.fixed) << s.what;
    const struct Offset {
        L::Field field;
        size_t offset, size;
    } offsets[] = {
        {L::pd0::DevHandle, 4, 2},
        {L::pd0::PhysDiskNum, 7, 1},
        {L::pd0::HotSparePool, 10, 1},
        {L::pd0::VendorID, 16, 8},
        {L::pd0::PhysDiskState, 80, 1},
        {L::pd0::OfflineReason, 81, 1},
        {L::pd0::IncompatibleReason, 82, 1},
        {L::pd0::PhysDiskAttributes, 83, 1},
        {L::pd0::PhysDiskStatusFlags, 84, 4},
        {L::pd0::DeviceMaxLBA, 88, 8},
        {L::pd0::HostMaxLBA, 96, 8},
        {L::pd0::CoercedMaxLBA, 104, 8},
        {L::pd0::BlockSize, 112, 2},
        {L::pd1::NumPhysDiskPaths, 4, 1},
        {L::pd1::PhysDiskNum, 5, 1},
        {L::pd1::DevHandle, 0, 2},
        {L::pd1::WWID, 4, 8},
        {L::pd1::OwnerWWID, 12, 8},
        {L::pd1::OwnerIdentifier, 20, 1},
        {L::pd1::Flags, 22, 2},
        {L::mfg4::Flags, 8, 4},
        {L::mfg4::InquirySize, 12, 1},
        {L::mfg4::InquiryData, 16, 56},
        {L::mfg4::RAID0VolumeSettings, 72, 4},
        {L::mfg4::RAID1EVolumeSettings, 76, 4},
        {L::mfg4::RAID1VolumeSettings, 80, 4},
        {L::mfg4::RAID10VolumeSettings, 84, 4},
        {L::mfg4::MaxOCEDisks, 100, 1},
        {L::mfg4::ResyncRate, 101, 1},
        {L::mfg4::DataScrubDuration, 102, 2},
        {L::vol0::NumPhysDisks, 36, 1},
        {L::vol0::InactiveStatus, 39, 1},
        {L::vol0::RAIDSetNum, 0, 1},
        {L::vol0::PhysDiskMap, 1, 1},
        {L::vol0::PhysDiskNum, 2, 1},
        {L::cfg0::NumElements, 44, 1},
        {L::create::RAIDSetNum, 0, 1},
        {L::create::PhysDiskMap, 1, 1},
        {L::create::PhysDiskDevHandle, 2, 2},
    };
    for (const Offset &o : offsets) {
        EXPECT_EQ(o.field.offset, o.offset) << o.field.name;
        EXPECT_EQ(o.field.size, o.size) << o.field.name;
    }
}

class IrPageFields : public IrFastRoot {
protected:
    void start(const std::string &extra) {
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/journal.log").c_str());
        scenario(instances({irIoc(0, R"("devices": [{"handle": 9, "sas": "0x5000000000001009", "slot": 0,
                                "compat": [16, 0]},
                   {"handle": 10, "sas": "0x5000000000001010", "slot": 1}],
                   "volumes": [{"type": 2, "disks": [9, 10]}], )" +
                                         extra)}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        ASSERT_EQ(list.count, 1u);
    }
};

// A member's slot in the emulated configuration is the OwnerIdentifier of
// path 0 (byte 32), unless that path's Flags (bytes 34-35) say it is invalid.
TEST_F(IrPageFields, ConfigurationSlotIsPathZerosOwner) {
    const struct Case {
        const char *set;
        U8 slot;
    } cases[] = {
        {"[[24, 1, 85], [32, 1, 3]]", 3},
        {"[[24, 1, 85], [32, 1, 3], [34, 2, 1]]", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        start(std::string(R"("faults": [{"function": 4, "pageType": 10, "pageNumber": 1, "address": "0x10000000",
                                          "set": )") +
              c.set + "}]");
        std::vector<U8> cfg(4096, 0);
        ASSERT_EQ(send(ZV_CONFIG_CMD_TYPE, ZV_READ_CONFIG, kCtrl, cfg.data(), U32(cfg.size())), 0u);
        const TZ_ARRAY *a = reinterpret_cast<const TZ_ARRAY *>(cfg.data() + 32);
        ASSERT_EQ(a->numDrives, 2u);
        EXPECT_EQ(a->pd[0].slot, c.slot);
        EXPECT_EQ(a->pd[1].slot, 0u); // its path has no owner
        exitLib();
    }
}

// The controller's rates are manufacturing page 4's ResyncRate (byte 101);
// auto rebuild is off when the RAID 1E or RAID 1 settings (bytes 76 and 80)
// say so, whatever the RAID 0 ones (byte 72) say.
TEST_F(IrPageFields, ControllerPropertiesFromManufacturingPage4) {
    const struct Case {
        const char *set;
        U8 rate, noAutoRebuild;
    } cases[] = {
        {"[[12, 1, 9], [101, 1, 40], [72, 4, 4]]", 40, 0},
        {"[[101, 1, 41], [76, 4, 4]]", 41, 1},
        {"[[101, 1, 42], [80, 4, 4], [68, 4, 4]]", 42, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        start(std::string(R"("pages": [{"type": 9, "number": 4, "length": 108, "set": )") + c.set + "}]");
        TZ_CTRL_PROP prop;
        std::memset(&prop, 0xEE, sizeof prop);
        send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_PROPERTIES, kCtrl, &prop, sizeof prop);
        EXPECT_EQ(prop.rebuildRate, c.rate);
        EXPECT_EQ(prop.ccRate, c.rate);
        EXPECT_EQ(prop.bgiRate, c.rate);
        EXPECT_EQ(prop.disableAutoRebuild, c.noAutoRebuild);
        exitLib();
    }
}

// The compatibility check of a drive sends its input structure as data:
// SourceDevHandle the drive's handle, Flags REPORT_SOURCE_INFO. The drive's
// 4K-sector attribute then gives its block size.
TEST_F(IrPageFields, CompatibilityCheckInputGoesToTheController) {
    // IOC page 6 with 4K-sector support (capability 0x20).
    start(R"("pages": [{"type": 1, "number": 6, "length": 60, "set": [[4, 4, 46], [8, 4, 655882], [12, 4, 197122],
             [20, 1, 2], [21, 1, 10], [22, 1, 2], [28, 4, 128]]}])");
    TZ_PD_INFO info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(send(ZV_PD_CMD_TYPE, ZV_GET_PD_INFO, kCtrl, &info, sizeof info), 0u);
    EXPECT_EQ(info.userDataBlockSize, 4096u);
    EXPECT_GE(count({"raid=0x23", "source=0x9", "candidate=0x0", "flags=0x1"}), 1u);
    exitLib();
}

} // namespace
} // namespace irlib
