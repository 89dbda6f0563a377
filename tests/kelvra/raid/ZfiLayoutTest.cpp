// Frame and structure layouts are checked at compile time by the headers;
// these tests cover the bit-field views that only run-time values show.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TzDcmd.h"
#include "TzStructs.h"
#include "ZfiFrame.h"
#include "ZvLibCmd.h"

namespace {

// Sets the fields through the structure view and reads the word through the other. The word is
// cleared first, because bits that no field here sets would otherwise hold whatever was in memory.
U16 flagWord(bool noPost, bool sgl64, bool sense64, U8 dir) {
    ZFI_FLAG f;
    f.sh = 0;
    f.st.zfiMsgFlags.doNotPostInReplyQueue = noPost;
    f.st.zfiMsgFlags.SGLIs64Bit = sgl64;
    f.st.zfiMsgFlags.sensePtrIs64Bit = sense64;
    f.st.zfiMsgFlags.dir = dir;
    return f.sh;
}

TEST(ZfiLayout, FlagWordBitFields) {
    // The three flags fill bits 0 to 2, together 0x07, and the direction starts at bit 3. Reading
    // adds 2 << 3 = 0x10 and gives 0x17, both ways adds 3 << 3 = 0x18 and gives 0x1F, and writing
    // alone is 1 << 3 = 0x08.
    EXPECT_EQ(0x0017, flagWord(true, true, true, ZFI_DIR_READ));
    EXPECT_EQ(0x001F, flagWord(true, true, true, ZFI_DIR_BOTH));
    EXPECT_EQ(0x0008, flagWord(false, false, false, ZFI_DIR_WRITE));
    EXPECT_EQ(0x0007, flagWord(true, true, true, ZFI_DIR_NONE));
}

TEST(ZfiLayout, MailboxViewsShareBytes) {
    DCMD_MBOX m{};
    // Word 1 covers bytes 4 to 7 with the lowest byte first, so byte 4 holds 0x11 and byte 7 holds
    // 0x44, while half-word 2, bytes 4 and 5, reads 0x2211.
    m.w[1] = 0x44332211;
    EXPECT_EQ(0x11, m.b[4]);
    EXPECT_EQ(0x44, m.b[7]);
    EXPECT_EQ(0x2211, m.s[2]);
}

TEST(ZfiLayout, TargetIdWidthsDiffer) {
    ZFI_CMD f{};
    // This view has a 16-bit id where the common header has 8 bits. Read through the header,
    // 0x1234 becomes 0x34, and the upper half 0x12 lies in the byte behind it, so ids above 255
    // need the wide view.
    f.nvme.targetId = 0x1234;
    EXPECT_EQ(0x34, f.hdr.targetID);
    EXPECT_EQ(0x12, f.b[5]);
}

TEST(ZfiLayout, SharedOpcodeValue) {
    // Two names stand for one number, so a switch cannot hold both as case labels, and the opcode
    // alone does not tell the two commands apart.
    EXPECT_EQ(static_cast<U32>(TZ_DCMD_CFG_RESIZE_ARRAY), static_cast<U32>(TZ_DCMD_CFG_FOREIGN));
    EXPECT_EQ(0x04060000u, static_cast<U32>(TZ_DCMD_CFG_FOREIGN));
}

TEST(ZfiLayout, ControllerListEntryView) {
    ZV_CTRL_LIST_T list{};
    // The top byte 0x0F reads as library type 15 and the low part as controller 5, so the raw id
    // is not usable as a controller number without the split view.
    list.ctrlId[3] = 0x0F000005;
    EXPECT_EQ(5u, list.cl[3].ctrlId);
    EXPECT_EQ(15u, list.cl[3].libType);
}

// Each case sets one bit field and names the byte and mask it must land in.
struct BitCase {
    const char *name;
    size_t size;
    // A plain function pointer, so the setter must not capture anything; it gets the zeroed buffer
    // and treats it as the structure.
    void (*set)(void *);
    size_t byte;
    U8 mask;
};

// The expression refers to the structure as r, a name that exists only inside the lambda. The same
// text, with the type in front, becomes the case name that a failure prints.
#define BIT_CASE(T, expr, byte, mask)                                                                                  \
    BitCase {                                                                                                          \
#T " " #expr, sizeof(T), [](void *p) { auto &r = *static_cast<T *>(p); expr; }, byte, mask                             \
    }

TEST(ZfiLayout, BitFieldsLandOnTheirWireBits) {
    // A value must land within one byte, since just one byte and mask are compared. Wider fields
    // are therefore split: the 15-bit manufacturing year is tried with 0x7F, filling bits 1 to 7
    // of byte 1 (0xFE), and with 0x7F80, its upper eight bits, filling byte 2 (0xFF).
    const BitCase cases[] = {
        BIT_CASE(TZ_MFC_DEFAULTS, r.enable512eSupport = 1, 66, 0x04),
        BIT_CASE(TZ_MFC_DEFAULTS, r.predictiveFailureLED = 1, 67, 0x80),
        BIT_CASE(TZ_MFC_DEFAULTS, r.maxLDs = 0xF, 67, 0x78),
        BIT_CASE(TZ_MFC_DEFAULTS, r.enableParallelPDFwUpdate = 1, 75, 0x10),
        BIT_CASE(TZ_MFC_DATE, r.month = 0x7, 0, 0xE0),
        BIT_CASE(TZ_MFC_DATE, r.year = 0x7F, 1, 0xFE),
        BIT_CASE(TZ_CTRL_PROP_2, r.OnOffProperties.disableAutoSelectBootDrive = 1, 4, 0x02),
        BIT_CASE(TZ_CTRL_PROFILE_ENTRY, r.isWBSupported = 1, 16, 0x10),
        BIT_CASE(TZ_CTRL_PSEC_CER_CHAIN_REQ, r.sealed = 1, 2, 0x01),
        BIT_CASE(TZ_SNAPDUMP_PROPERTIES, r.flags.disablePtb = 1, 4, 0x04),
        BIT_CASE(TZ_BBU_DESIGN_INFO, r.mfgDate.year = 0x7F, 1, 0xFE),
        BIT_CASE(TZ_BBU_DESIGN_INFO, r.mfgDate.year = 0x7F80, 2, 0xFF),
        BIT_CASE(TZ_BBU_DESIGN_INFO, r.mfgDate.reserved = 0x7F, 3, 0xFE),
        BIT_CASE(TZ_BBU_FW_STATUS, r.tzBbuFwStatus.learnCycleActive = 1, 0, 0x40),
        BIT_CASE(TZ_BBU_FW_STATUS, r.tzBbuFwStatus.batteryCableFailure = 1, 2, 0x08),
        BIT_CASE(TZ_BBU_GAS_GUAGE_STATUS, r.tzBbuGasGaugeStatus.overchargedAlarm = 1, 1, 0x80),
        BIT_CASE(TZ_BBU_MODE, r.transparentLearn = 1, 4, 0x01),
        BIT_CASE(TZ_IBBU_STATE, r.tzIbbu08ChargerStatus.fault = 1, 4, 0x02),
        BIT_CASE(TZ_SAS_PHY_CONNECTION, r.disableSASLinkSpeedControl = 1, 9, 0x01),
        BIT_CASE(TZ_SAS_PHY_CONNECTION, r.sspTarget = 1, 13, 0x02),
        BIT_CASE(TZ_SAS_PHY_CONNECTION, r.sasPortNumberValid = 1, 14, 0x02),
        BIT_CASE(TZ_SAS_PHY_CONNECTION, r.currentSpeed = 0x10, 15, 0x10),
        BIT_CASE(TZ_PCIE_LANE_CONNECTION, r.deviceType = 0xF, 10, 0x3C),
        BIT_CASE(TZ_PCIE_LANE_CONNECTION, r.linkNumberValid = 1, 13, 0x80),
        BIT_CASE(TZ_CFG_EPD_PARAMS, r.TZIEMode = 3, 0, 0x60),
        BIT_CASE(TZ_CFG_EPD_PARAMS, r.pinnedCacheDiscardTimerOptions = 3, 1, 0x30),
        BIT_CASE(TZ_AUTO_CFG_PARAMETER, r.EPDParams.exposeMultipath = 1, 9, 0x01),
        BIT_CASE(TZ_AUTO_CFG_PARAMETER, r.cannotSetAutoR0Mode = 1, 12, 0x20),
        BIT_CASE(TZ_CONFIG_ALLOWED_OPS, r.makeEPD = 1, 0, 0x08),
        BIT_CASE(TZ_LD_ALLOWED_OPS, r.fullFGDisallow = 1, 3, 0x01),
        BIT_CASE(TZ_PD_ALLOWED_OPS, r.startSecureEraseNonSED = 1, 3, 0x01),
        BIT_CASE(TZ_PD_ALLOWED_OPS, r.locate = 1, 1, 0x08),
        BIT_CASE(TZ_LD_ALLOWED_OPS_EXT, r.atomicityChangeable = 1, 3, 0x80),
        BIT_CASE(TZ_LD_ALLOWED_OPS_EXT, r.disableLDSetProperty = 1, 4, 0x08),
        BIT_CASE(TZ_LD_CACHE_STRUCT, r.allowReadCache = 1, 0, 0x40),
        BIT_CASE(TZ_PD_SMART_INFO, r.ssmFlashSmart.status.lockedUp = 1, 16, 0x02),
        BIT_CASE(TZ_SC_NVRAM_DATA, r.triggerInfo.driveInstallInfo = 1, 3, 0x04),
        BIT_CASE(TZ_PCIE_NVME_INIT_ERROR_DEVICE, r.isRepairPossible = 1, 4, 0x02),
        BIT_CASE(TZ_PCIE_LINK_CONFIG, r.supportLinkConfig = 2, 4, 0x02),
        BIT_CASE(TZ_DIAG_PHY_LOOPBACK_DETAILS, r.disabled = 1, 0, 0x01),
        BIT_CASE(TZ_EVT_ARG_LD, r.ldIndexMsb = 0x1F, 3, 0x7C),
        BIT_CASE(TZ_EVT_ARG_PD, r.enclConnectorIndex = 0x5A, 3, 0x5A),
        BIT_CASE(TZ_EVT_ARG_PD_EXT, r.boxNumber = 0x7F, 0, 0xFE),
        BIT_CASE(TZ_EVT_ARG_PD_INFO, r.unitsTB = 1, 30, 0x01),
        BIT_CASE(TZ_EVT_CLASS_LOCALE, r.eventClass = -1, 3, 0xFF),
        BIT_CASE(TZ_EVT_DETAIL, r.args.pdDegradedMedia.errorRate = 1, 68, 0x01),
        BIT_CASE(TZ_EVT_DETAIL, r.args.pdDegradedMedia.pdExt.isValid = 1, 88, 0x01),
        BIT_CASE(TZ_EVT_DETAIL, r.args.cdbSense.pdExt.isValid = 1, 38, 0x01),
        BIT_CASE(TZ_EVT_DETAIL, r.args.keyInfo.pdExt.isValid = 1, 41, 0x01),
    };
    for (const auto &c : cases) {
        // Exactly as long as the structure and zeroed, so each bit found set afterwards comes from
        // the one assignment.
        std::vector<U8> buf(c.size, 0);
        c.set(buf.data());
        // Looks at every byte, not only the expected one, so a field that spills into a neighbour
        // fails as well.
        for (size_t i = 0; i < buf.size(); ++i)
            EXPECT_EQ(i == c.byte ? c.mask : 0, buf[i]) << c.name << " byte " << i;
    }
}

TEST(ZfiLayout, TimeStampIsCalendarForm) {
    // The year is little-endian, 0xE8 and 0x07 making 0x07E8 = 2024; the fields after it take one
    // byte each. The last byte is not looked at.
    const U8 wire[8] = {0xE8, 0x07, 3, 14, 9, 5, 7, 0};
    TZ_TIME_STAMP ts;
    // Copies as many bytes as the structure has, so it must not grow past the eight given here.
    std::memcpy(&ts, wire, sizeof ts);
    EXPECT_EQ(2024, ts.year);
    EXPECT_EQ(3, ts.month);
    EXPECT_EQ(14, ts.day);
    EXPECT_EQ(9, ts.hour);
    EXPECT_EQ(5, ts.min);
    EXPECT_EQ(7, ts.sec);
}

} // namespace
