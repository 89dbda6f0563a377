// Frame and structure layouts are checked at compile time by the headers;
// these tests cover the bit-field views that only run-time values show.
#include <gtest/gtest.h>

#include "TzDcmd.h"
#include "TzStructs.h"
#include "ZfiFrame.h"
#include "ZvLibCmd.h"

namespace {

U16 flagWord(bool noPost, bool sgl64, bool sense64, U8 dir)
{
    ZFI_FLAG f;
    f.sh = 0;
    f.st.zfiMsgFlags.doNotPostInReplyQueue = noPost;
    f.st.zfiMsgFlags.SGLIs64Bit = sgl64;
    f.st.zfiMsgFlags.sensePtrIs64Bit = sense64;
    f.st.zfiMsgFlags.dir = dir;
    return f.sh;
}

TEST(ZfiLayout, FlagWordBitFields)
{
    EXPECT_EQ(0x0017, flagWord(true, true, true, ZFI_DIR_READ));
    EXPECT_EQ(0x001F, flagWord(true, true, true, ZFI_DIR_BOTH));
    EXPECT_EQ(0x0008, flagWord(false, false, false, ZFI_DIR_WRITE));
    EXPECT_EQ(0x0007, flagWord(true, true, true, ZFI_DIR_NONE));
}

TEST(ZfiLayout, MailboxViewsShareBytes)
{
    DCMD_MBOX m{};
    m.w[1] = 0x44332211;
    EXPECT_EQ(0x11, m.b[4]);
    EXPECT_EQ(0x44, m.b[7]);
    EXPECT_EQ(0x2211, m.s[2]);
}

TEST(ZfiLayout, TargetIdWidthsDiffer)
{
    ZFI_CMD f{};
    f.nvme.targetId = 0x1234;
    EXPECT_EQ(0x34, f.hdr.targetID);
    EXPECT_EQ(0x12, f.b[5]);
}

TEST(ZfiLayout, SharedOpcodeValue)
{
    EXPECT_EQ(static_cast<U32>(TZ_DCMD_CFG_RESIZE_ARRAY), static_cast<U32>(TZ_DCMD_CFG_FOREIGN));
    EXPECT_EQ(0x04060000u, static_cast<U32>(TZ_DCMD_CFG_FOREIGN));
}

TEST(ZfiLayout, ControllerListEntryView)
{
    ZV_CTRL_LIST_T list{};
    list.ctrlId[3] = 0x0F000005;
    EXPECT_EQ(5u, list.cl[3].ctrlId);
    EXPECT_EQ(15u, list.cl[3].libType);
}

} // namespace
