// The opcode table as a DCMD request applies it: direction, wire length and
// the mailbox flag byte, read back from the built frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

U32 frameWord(DcmdZfiDpParams &p, U32 off)
{
    U32 v;
    std::memcpy(&v, p.getZfiFrame()->getFramePtr()->b + off, 4);
    return v;
}

TEST(DcmdTable, DirectionLengthAndMailboxFlag)
{
    const std::vector<Case> cases = {
        {"ctrl info short caller length", TZ_DCMD_CTRL_GET_INFO, 100, 0, ZFI_DIR_READ, 2488, 0},
        {"ctrl properties default", TZ_DCMD_CTRL_PROPERTIES_GET, 0, 0, ZFI_DIR_READ, 64, -1},
        {"ctrl properties caller", TZ_DCMD_CTRL_PROPERTIES_GET, 128, 0, ZFI_DIR_READ, 128, -1},
        {"cfg read overrides mailbox", TZ_DCMD_CFG_READ, 0, 2, ZFI_DIR_READ, 872, 0},
        {"ld counters clear, no data", TZ_DCMD_LD_COUNTERS_CLEAR, 12, 0, ZFI_DIR_NONE, 0, -1},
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

TEST(DcmdTable, PrivateVariant)
{
    struct PrvCase {
        U32 opcode;
        U32 callerLen;
        U8 dir;
        U32 len;
    };
    const std::vector<PrvCase> cases = {
        {0x0200E100, 100, ZFI_DIR_NONE, 0},   {0x010E8481, 0, ZFI_DIR_READ, 24},
        {0x010E8482, 0, ZFI_DIR_WRITE, 24},   {0x010E0182, 0, ZFI_DIR_WRITE, 8},
        {0x010E0482, 0, ZFI_DIR_WRITE, 0},    {0x010E0482, 77, ZFI_DIR_WRITE, 77},
        {0x010EE100, 300, ZFI_DIR_READ, 300}, {0x011E0401, 5, ZFI_DIR_WRITE, 0},
        {0x0C041000, 0, ZFI_DIR_NONE, 0},     {0x01FF0000, 4, ZFI_DIR_READ, 65535},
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

TEST(DcmdTable, DriverOpcodes)
{
    struct DrvCase {
        U32 opcode;
        U32 callerLen;
        U8 dir;
        U32 len;
    };
    const std::vector<DrvCase> cases = {
        {0xF0010100, 0, ZFI_DIR_READ, 112}, {0xF0010300, 9, ZFI_DIR_READ, 1536},
        {0xF0020100, 9, ZFI_DIR_READ, 0},   {0xF0020200, 0, ZFI_DIR_NONE, 4},
        {0xF0020B00, 0, ZFI_DIR_BOTH, 12},  {0xF0020B00, 40, ZFI_DIR_BOTH, 40},
        {0xF0020C00, 0, ZFI_DIR_BOTH, 20},  {0xF0040200, 0, ZFI_DIR_NONE, 64},
        {0xF0040500, 0, ZFI_DIR_READ, 65535}, {0xF0990000, 0, ZFI_DIR_NONE, 65535},
        {0xF0990000, 8, ZFI_DIR_NONE, 8},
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

} // namespace
