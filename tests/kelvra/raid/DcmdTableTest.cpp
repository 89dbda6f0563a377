// The opcode table as a DCMD request applies it: direction, wire length and
// the mailbox flag byte, read back from the built frame.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "DataProvider.h"
#include "DcmdTable.h"
#include "DpParams.h"

namespace {

struct Case {
    const char *name;
    U32 opcode;
    U32 callerLen;
    U8 mboxByte0; // caller's mailbox byte 0
    U8 dir;
    U32 wireLen;
    int flagByte; // mailbox byte forced to 1, -1 none
};

U32 frameWord(DcmdZfiDpParams &p, U32 off) {
    U32 v;
    std::memcpy(&v, p.getZfiFrame()->getFramePtr()->b + off, 4);
    return v;
}

TEST(DcmdTable, DirectionLengthAndMailboxFlag) {
    const std::vector<Case> cases = {
        {"ctrl info short caller length", TZ_DCMD_CTRL_GET_INFO, 100, 0, ZFI_DIR_READ, 2488, 0},
        {"ctrl properties default", TZ_DCMD_CTRL_PROPERTIES_GET, 0, 0, ZFI_DIR_READ, 64, -1},
        {"ctrl properties caller", TZ_DCMD_CTRL_PROPERTIES_GET, 128, 0, ZFI_DIR_READ, 128, -1},
        {"cfg read overrides mailbox", TZ_DCMD_CFG_READ, 0, 2, ZFI_DIR_READ, 872, 0},
        {"ld counters clear unlisted", TZ_DCMD_LD_COUNTERS_CLEAR, 12, 0, ZFI_DIR_READ, 65535, -1},
        {"aec control none", TZ_DCMD_CTRL_AEC_CONTROL, 0, 0, ZFI_DIR_NONE, 65535, -1},
        {"unnamed opcode", 0x01FF0000, 4, 0, ZFI_DIR_READ, 65535, -1},
        {"pd info fixed", TZ_DCMD_PD_GET_INFO, 4096, 0, ZFI_DIR_READ, 512, -1},
        {"pd list default", TZ_DCMD_PD_GET_LIST, 0, 0, ZFI_DIR_READ, 32, -1},
        {"encl list default", TZ_DCMD_ENCL_GET_LIST, 0, 0, ZFI_DIR_READ, 4616, -1},
        {"ld list fixed", TZ_DCMD_LD_GET_LIST, 0, 0, ZFI_DIR_READ, 4104, 0},
        {"properties set write", TZ_DCMD_CTRL_PROPERTIES_SET, 0, 0, ZFI_DIR_WRITE, 64, -1},
        {"cfg add write", TZ_DCMD_CFG_ADD, 2000, 0, ZFI_DIR_WRITE, 2000, 0},
        {"span list both", TZ_DCMD_LD_GET_SPAN_LIST, 0, 0, ZFI_DIR_BOTH, 28, -1},
        {"caller length kept zero", TZ_DCMD_PD_ERROR_STATS, 0, 0, ZFI_DIR_READ, 0, -1},
        {"caller length kept", TZ_DCMD_CTRL_FLASH_FW_DOWNLOAD, 4096, 0, ZFI_DIR_WRITE, 4096, -1},
        {"oem record", 0x010E8481, 0, 0, ZFI_DIR_READ, 24, -1},
        {"cfg clear byte 1", TZ_DCMD_CFG_CLEAR, 0, 0, ZFI_DIR_NONE, 0, 1},
        {"ld list query byte 2", TZ_DCMD_LD_LIST_QUERY, 0, 0, ZFI_DIR_READ, 16, 2},
        {"recons start byte 4", TZ_DCMD_LD_RECONS_START, 0, 0, ZFI_DIR_WRITE, 136, 4},
        {"ld delete byte 5", TZ_DCMD_LD_DELETE, 0, 0, ZFI_DIR_NONE, 0, 5},
        {"resize array shares foreign", TZ_DCMD_CFG_RESIZE_ARRAY, 0, 0, ZFI_DIR_WRITE, 288, -1},
        {"bbm log list", TZ_LD_BBM_LOG_LIST_GET, 0, 0, ZFI_DIR_READ, 262152, 0},
        {"group base name", TZ_DCMD_CTRL, 8, 0, ZFI_DIR_READ, 65535, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        U8 buffer[16] = {};
        DcmdZfiDpParams p(c.opcode, c.mboxByte0, 0, 0, buffer, c.callerLen, 0, 0);
        EXPECT_EQ(c.wireLen, p.getDataLen());
        EXPECT_EQ(static_cast<U16>(0x0007 | (c.dir << 3)), p.getflag());
        ZFI_CMD *f = p.getZfiFrame()->getFramePtr();
        EXPECT_EQ(c.wireLen, f->hdr.length);
        EXPECT_EQ(c.wireLen, frameWord(p, 48));
        EXPECT_EQ(p.getflag(), f->hdr.flags.reg);
        EXPECT_EQ(c.opcode, f->dcmd.opcode);
        EXPECT_EQ(0, f->hdr.timeout);
        if (c.flagByte >= 0) {
            EXPECT_EQ(1, f->dcmd.mbox.b[c.flagByte]);
        }
        if (c.flagByte != 0) {
            EXPECT_EQ(c.mboxByte0, f->dcmd.mbox.b[0]);
        }
    }
}

TEST(DcmdTable, PrivateVariant) {
    struct PrvCase {
        U32 opcode;
        U32 callerLen;
        U8 dir;
        U32 len;
    };
    const std::vector<PrvCase> cases = {
        {0x0200E100, 100, ZFI_DIR_NONE, 0},   {0x010E8481, 0, ZFI_DIR_READ, 24}, {0x010E8482, 0, ZFI_DIR_WRITE, 24},
        {0x010E0182, 0, ZFI_DIR_WRITE, 8},    {0x010E0482, 0, ZFI_DIR_WRITE, 0}, {0x010E0482, 77, ZFI_DIR_WRITE, 77},
        {0x010EE100, 300, ZFI_DIR_READ, 300}, {0x011E0401, 5, ZFI_DIR_WRITE, 0}, {0x0C041000, 0, ZFI_DIR_NONE, 0},
        {0x01FF0000, 4, ZFI_DIR_READ, 65535},
    };
    for (const PrvCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.opcode << " len " << std::dec << c.callerLen);
        U8 buffer[8] = {};
        DcmdZfiDpPrvParams p(c.opcode, 0, 0, 0, buffer, c.callerLen, 0, 0);
        EXPECT_EQ(static_cast<U16>(0x0001 | (c.dir << 3)), p.getflag());
        EXPECT_EQ(c.len, p.getDataLen());
        ZFI_CMD *f = p.getZfiFrame()->getFramePtr();
        EXPECT_EQ(c.len, f->hdr.length);
        EXPECT_EQ(c.len, f->dcmd.sge[0].s64.count);
    }
}

TEST(DcmdTable, DriverOpcodes) {
    struct DrvCase {
        U32 opcode;
        U32 callerLen;
        U8 dir;
        U32 len;
    };
    const std::vector<DrvCase> cases = {
        {0xF0010100, 0, ZFI_DIR_READ, 112},   {0xF0010300, 9, ZFI_DIR_READ, 1536}, {0xF0020100, 9, ZFI_DIR_READ, 0},
        {0xF0020200, 0, ZFI_DIR_NONE, 4},     {0xF0020B00, 0, ZFI_DIR_BOTH, 12},   {0xF0020B00, 40, ZFI_DIR_BOTH, 40},
        {0xF0020C00, 0, ZFI_DIR_BOTH, 20},    {0xF0040200, 0, ZFI_DIR_NONE, 64},   {0xF0040500, 0, ZFI_DIR_READ, 65535},
        {0xF0990000, 0, ZFI_DIR_NONE, 65535}, {0xF0990000, 8, ZFI_DIR_NONE, 8},
    };
    for (const DrvCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.opcode);
        U8 buffer[8] = {};
        DriverZfiDPParams p(c.opcode, 0, 0, 0, buffer, c.callerLen, 77, 5);
        EXPECT_EQ(static_cast<U16>(0x0007 | (c.dir << 3)), p.getflag());
        EXPECT_EQ(c.len, p.getDataLen());
        EXPECT_EQ(180, p.getDpTimeOut());
        EXPECT_EQ(static_cast<int>(c.opcode & 0xFFFF0000u), p.getControlcode());
        EXPECT_EQ(0, p.getZfiFrame()->getFramePtr()->hdr.numSGE);
    }
}

// The library command type of the object each DCMD serves; every other
// opcode has none (ZV_MAX_CMD_TYPE).
TEST(DcmdTable, CommandTypeOfTheObjectServed) {
    const std::vector<std::pair<U8, std::vector<U32>>> types = {
        {ZV_CTRL_CMD_TYPE,
         {TZ_DCMD_CTRL_GET_INFO, TZ_DCMD_CTRL_PROPERTIES_GET, TZ_DCMD_CTRL_PROPERTIES_SET, TZ_DCMD_CTRL_ALARM_GET,
          TZ_DCMD_CTRL_ALARM_ENABLE, TZ_DCMD_CTRL_ALARM_DISABLE, TZ_DCMD_CTRL_ALARM_SILENCE, TZ_DCMD_CTRL_PR_GET_STATUS,
          TZ_DCMD_CTRL_PR_GET_PROPERTIES, TZ_DCMD_CTRL_PR_SET_PROPERTIES, TZ_DCMD_CTRL_PR_START, TZ_DCMD_CTRL_PR_STOP,
          TZ_DCMD_CTRL_DIAG_SELF_CHECK, TZ_DCMD_PD_GET_LIST, TZ_DCMD_LD_GET_LIST, TZ_DCMD_ENCL_GET_LIST}},
        {ZV_PD_CMD_TYPE,
         {TZ_DCMD_PD_GET_INFO, TZ_DCMD_PD_STATE_SET, TZ_DCMD_PD_REBUILD_START, TZ_DCMD_PD_REBUILD_ABORT,
          TZ_DCMD_PD_CLEAR_START, TZ_DCMD_PD_CLEAR_ABORT, TZ_DCMD_PD_GET_PROGRESS, TZ_DCMD_PD_LOCATE_START,
          TZ_DCMD_PD_LOCATE_STOP, TZ_DCMD_PD_MISSING_MARK, TZ_DCMD_PD_MISSING_REPLACE, TZ_DCMD_PD_REMOVE_PREP,
          TZ_DCMD_PD_REMOVE_UNDO, TZ_DCMD_CFG_MAKE_SPARE, TZ_DCMD_CFG_REMOVE_SPARE}},
        {ZV_LD_CMD_TYPE,
         {TZ_DCMD_LD_GET_INFO, TZ_DCMD_LD_GET_PROPERTIES, TZ_DCMD_LD_SET_PROPERTIES, TZ_DCMD_LD_CC_START,
          TZ_DCMD_LD_CC_ABORT, TZ_DCMD_LD_INIT_START, TZ_DCMD_LD_INIT_ABORT, TZ_DCMD_LD_RECONS_START,
          TZ_DCMD_LD_RECONS_GET_INFO, TZ_DCMD_LD_PROGRESS, TZ_DCMD_LD_DELETE, TZ_DCMD_LD_LOCATE_START,
          TZ_DCMD_LD_LOCATE_STOP}},
        {ZV_CONFIG_CMD_TYPE,
         {TZ_DCMD_CFG_READ, TZ_DCMD_CFG_ADD, TZ_DCMD_CFG_CLEAR, 0x04060000, TZ_DCMD_SCAN_FOR_FOREIGN_CONFIGS,
          TZ_DCMD_CFG_FOREIGN_READ, TZ_DCMD_CFG_FOREIGN_READ_AFTER_IMPORT, TZ_DCMD_CFG_FOREIGN_IMPORT,
          TZ_DCMD_CFG_FOREIGN_CLEAR}},
        {ZV_BBU_CMD_TYPE,
         {TZ_DCMD_BBU_GET_STATUS, TZ_DCMD_BBU_GET_CAPACITY_INFO, TZ_DCMD_BBU_GET_DESIGN_INFO, TZ_DCMD_BBU_LEARN,
          TZ_DCMD_BBU_PROPERTIES_GET, TZ_DCMD_BBU_PROPERTIES_SET, TZ_DCMD_BBU_MFG_SLEEP, TZ_DCMD_BBU_MFG_SEAL}},
        {ZV_EVENT_CMD_TYPE, {TZ_DCMD_CTRL_EVENT_GET_INFO, TZ_DCMD_CTRL_EVENT_CLEAR, TZ_DCMD_CTRL_EVENT_GET}},
        {ZV_ENCL_CMD_TYPE, {TZ_DCMD_ENCL_LOCATE}},
        {ZV_MAX_CMD_TYPE,
         {0, TZ_DCMD_CTRL, TZ_DCMD_LD_COUNTERS_CLEAR, TZ_DCMD_CTRL_AEC_CONTROL, TZ_DCMD_PD_ERROR_STATS,
          TZ_DCMD_LD_LIST_QUERY, 0x010E8481, 0x01FF0000, 0x09030000, 0xFFFFFFFF}},
    };
    for (const auto &t : types) {
        for (U32 opcode : t.second) {
            SCOPED_TRACE(testing::Message() << "0x" << std::hex << opcode);
            EXPECT_EQ(ParvelDp::GetParvelCommandType(opcode), t.first);
        }
    }
}

} // namespace
