// Frames built by the request objects, read back byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "DpParams.h"

namespace {

// Copies the bytes out rather than casting the pointer, so any byte offset can be read as any
// plain type without alignment or aliasing trouble. The offset is not checked against the frame
// size.
template <typename T>
T at(const ZFI_CMD *f, U32 off) {
    T v;
    std::memcpy(&v, f->b + off, sizeof v);
    return v;
}

// Fixes the layout the frames use for an address: low 32 bits first, high 32 bits in the next
// word. Some addresses start at 28 or 44, which are not multiples of 8.
U64 addrAt(const ZFI_CMD *f, U32 off) {
    return static_cast<U64>(at<U32>(f, off)) | (static_cast<U64>(at<U32>(f, off + 4)) << 32);
}

U64 addrOf(const void *p) { return static_cast<U64>(reinterpret_cast<uintptr_t>(p)); }

TEST(ZfiFrameTest, AlignedClearedAndBoundedSetters) {
    ZfiFrame frame;
    ZFI_CMD *f = frame.getFramePtr();
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(f) % 256);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(0, f->b[i]);
    U8 before[64];
    std::memcpy(before, f->b, 64);
    // None of these stores may happen. 62 + 4 and 60 + 8 run past byte 64, 64 is itself past the
    // last byte, and 3 fits but is odd, so a two-byte store there is misaligned.
    frame.SetMF_w(62, 0xFFFFFFFF);
    frame.SetMF_b(64, 0xFF);
    frame.SetMF_s(3, 0xFFFF);
    frame.SetMF_d(60, ~0ull);
    EXPECT_EQ(0, std::memcmp(before, f->b, 64));
    // The last slot of each width is still writable: byte 60 is word 60 / 4 = 15, byte 56 is
    // double word 56 / 8 = 7. The second store covers bytes 56 to 63 and so replaces the word just
    // checked.
    frame.SetMF_w(60, 0xA1B2C3D4);
    EXPECT_EQ(0xA1B2C3D4u, f->w[15]);
    frame.SetMF_d(56, 0x1122334455667788ull);
    EXPECT_EQ(0x1122334455667788ull, f->d[7]);
}

TEST(DpParamsTest, DcmdFrame) {
    U8 info[2488];
    // Two arguments do not reach the frame as given: length 100 reads back as 2488 and the first
    // mailbox word 0 as 1. The buffer therefore has to hold 2488 bytes, whatever length is passed.
    DcmdZfiDpParams p(0x01010000, 0, 0x22, 0x33, info, 100, 45, 9);
    const ZFI_CMD *f = p.getZfiFrame()->getFramePtr();
    EXPECT_EQ(DCMDPRMTYPE, p.getPrmType());
    EXPECT_EQ(5, f->b[0]);
    EXPECT_EQ(0xFF, f->hdr.cmdStatus);
    EXPECT_EQ(1, f->hdr.numSGE);
    // The frame carries its own address at offset 8, so its bytes cannot be copied elsewhere and
    // still be right.
    EXPECT_EQ(addrOf(f), addrAt(f, 8));
    EXPECT_EQ(0x0017, f->hdr.flags.reg);
    EXPECT_EQ(2488u, f->hdr.length);
    EXPECT_EQ(1u, at<U32>(f, 28));
    EXPECT_EQ(0x22u, at<U32>(f, 32));
    EXPECT_EQ(0x33u, at<U32>(f, 36));
    EXPECT_EQ(addrOf(info), addrAt(f, 40));
    EXPECT_EQ(45, p.getDpTimeOut());
    EXPECT_EQ(9, p.getControlcode());
    EXPECT_EQ(1u, p.getmboxW0());
}

TEST(DpParamsTest, ScsiCdbCappedAtSixteen) {
    // Twenty distinct bytes are offered, so a shifted copy would show. The command block fills
    // bytes 32 to 47 and the data address starts at 48; a seventeenth byte would overwrite that
    // address.
    U8 cdb[20];
    for (int i = 0; i < 20; ++i)
        cdb[i] = static_cast<U8>(0x10 + i);
    U8 data[512], sense[32];
    DcdbZfiDpParams p(ZFI_CMD_OP_PD_SCSI, 7, 2, 20, cdb, 512, data, ZFI_DIR_READ, 32, sense, 60, 3);
    const ZFI_CMD *f = p.getZfiFrame()->getFramePtr();
    EXPECT_EQ(16, p.getCdbLen());
    EXPECT_EQ(4, f->b[0]);
    EXPECT_EQ(32, f->hdr.requestSenseLength);
    EXPECT_EQ(0xFF, f->hdr.cmdStatus);
    EXPECT_EQ(7, f->hdr.targetID);
    EXPECT_EQ(2, f->hdr.LUN);
    EXPECT_EQ(16, f->hdr.CDBLength);
    // The header's timeout differs from the object's: 60 goes in, the frame says 30 and
    // getDpTimeOut() still says 60.
    EXPECT_EQ(30, f->hdr.timeout);
    EXPECT_EQ(0x0017, f->hdr.flags.reg);
    EXPECT_EQ(512u, f->hdr.length);
    EXPECT_EQ(addrOf(sense), addrAt(f, 24));
    EXPECT_EQ(0, std::memcmp(cdb, f->b + 32, 16));
    EXPECT_EQ(addrOf(data), addrAt(f, 48));
    EXPECT_EQ(512u, at<U32>(f, 56));
    EXPECT_EQ(60, p.getDpTimeOut());
}

// A frame holds a drive's target id in one byte (byte 3, the extended
// status, stays 0; the NVMe field takes the same byte): a device id above
// 255 is marked not reachable, never put in a field no frame has.
TEST(DpParamsTest, DeviceIdBeyondOneByteIsNotReachable) {
    U8 cdb[6] = {0x12}, data[512], fis[20] = {0x27}, resp[20];
    ZFI_NVME_ENCAPSULATED cmd{};
    // The values sit on both sides of the limit: 0x00FF is the last that fits, 0x0100 the first
    // that does not. 0x0109 leaves 0x09 in the frame, exactly like device 9, so a caller has to
    // ask targetBeyondFrame() to tell them apart.
    for (U16 id : {0x0007, 0x00FF, 0x0100, 0x0109, 0xABCD}) {
        const bool beyond = id > 0xFF;
        DcdbZfiDpParams scsi(ZFI_CMD_OP_PD_SCSI, id, 0, 6, cdb, 512, data, ZFI_DIR_READ, 0, nullptr, 30, 0);
        const ZFI_CMD *f = scsi.getZfiFrame()->getFramePtr();
        EXPECT_EQ(0, f->hdr.idInStatusOut.extStatus) << id;
        EXPECT_EQ(id & 0xFF, f->hdr.targetID) << id;
        EXPECT_EQ(beyond, scsi.targetBeyondFrame()) << id;
        StpZfiDpParams stp(ZFI_CMD_OP_STP, id, 0, fis, 20, resp, 512, data, ZFI_DIR_READ, 0, 0, nullptr, 10, 0);
        f = stp.getZfiFrame()->getFramePtr();
        EXPECT_EQ(0, f->hdr.idInStatusOut.extStatus) << id;
        EXPECT_EQ(id & 0xFF, f->hdr.targetID) << id;
        EXPECT_EQ(beyond, stp.targetBeyondFrame()) << id;
        NvmeZfiDpParams nvme(ZFI_CMD_OP_NVME, id, 64, &cmd, 512, data, ZFI_DIR_READ, 0, 0, nullptr, 30, 0);
        EXPECT_EQ(id & 0xFF, nvme.getZfiFrame()->getFramePtr()->nvme.targetId) << id;
        EXPECT_EQ(beyond, nvme.targetBeyondFrame()) << id;
    }
    // A DCMD is given no device id, so the mark must stay off.
    DcmdZfiDpParams dcmd(0x01010000, 0, 0, 0, data, 0, 0, 0);
    EXPECT_FALSE(dcmd.targetBeyondFrame());
}

TEST(DpParamsTest, StpResponseLengthCappedAtTwenty) {
    U8 fis[32];
    for (int i = 0; i < 32; ++i)
        fis[i] = static_cast<U8>(i + 1);
    U8 resp[32], data[512];
    // The FIS takes bytes 24 to 43 and the 0xABCD flags follow at 44, so copying more than 20 of
    // the 32 bytes would damage them. The same cap holds for the response length at 56, although
    // resp has room for 32.
    StpZfiDpParams p(ZFI_CMD_OP_STP, 9, 0, fis, 32, resp, 512, data, ZFI_DIR_WRITE, 0xABCD, 0, nullptr, 10, 0);
    const ZFI_CMD *f = p.getZfiFrame()->getFramePtr();
    EXPECT_EQ(20u, p.getSTPfisResponseLen());
    EXPECT_EQ(20u, at<U32>(f, 56));
    EXPECT_EQ(8, f->b[0]);
    EXPECT_EQ(2, f->hdr.numSGE);
    // Compared with the read frame's 0x0017, only the direction bits change: 0x08 here in place of
    // 0x10. The SMP frame built with ZFI_DIR_BOTH has both set.
    EXPECT_EQ(0x000F, f->hdr.flags.reg);
    EXPECT_EQ(0, std::memcmp(fis, f->b + 24, 20));
    EXPECT_EQ(0xABCDu, at<U32>(f, 44));
    EXPECT_EQ(addrOf(resp), addrAt(f, 48));
}

TEST(DpParamsTest, SmpTimeoutAndPortByte) {
    U8 req[8], resp[1028];
    SMPZfiDpParams valid(ZFI_CMD_OP_SMP, 0x5000ull, ZFI_DIR_BOTH, req, resp, 8, 1028, 0x10, 0x40, 3, 60, 0, 5, 1);
    const ZFI_CMD *f = valid.getZfiFrame()->getFramePtr();
    // The port byte is (5 << 1) | 1 = 0x0B, from the last two arguments.
    EXPECT_EQ(0x0B, f->b[4]);
    EXPECT_EQ(0x0B, valid.getPortInfo());
    // Here the frame and the object agree on 180, although 60 was passed in.
    EXPECT_EQ(180, f->hdr.timeout);
    EXPECT_EQ(180, valid.getDpTimeOut());
    EXPECT_EQ(0, f->hdr.cmdStatus);
    EXPECT_EQ(0x001E, f->hdr.flags.reg);
    EXPECT_EQ(1028u, valid.getDataLen());
    EXPECT_EQ(0x5000ull, at<U64>(f, 24));
    // Two packed 12-byte entries, address then length: the response at 32 and the request at 44.
    // getDataLen() goes with the response, while getBufferPtr() returns the request.
    EXPECT_EQ(addrOf(resp), addrAt(f, 32));
    EXPECT_EQ(1028u, at<U32>(f, 40));
    EXPECT_EQ(addrOf(req), addrAt(f, 44));
    EXPECT_EQ(8u, at<U32>(f, 52));
    EXPECT_EQ(req, valid.getBufferPtr());

    // With a last argument of 0 the port number 5 is dropped altogether; the byte is 0, not 0x0A.
    SMPZfiDpParams anyPort(ZFI_CMD_OP_SMP, 0x5000ull, ZFI_DIR_READ, req, resp, 8, 1028, 0, 0, 0, 60, 0, 5, 0);
    EXPECT_EQ(0, anyPort.getZfiFrame()->getFramePtr()->b[4]);
}

TEST(DpParamsTest, NvmeFrame) {
    ZFI_NVME_ENCAPSULATED cmd{};
    U8 data[4096];
    NvmeZfiDpParams p(ZFI_CMD_OP_NVME, 0x21, 100, &cmd, 4096, data, ZFI_DIR_READ, 0x3, 0, nullptr, 20, 0);
    const ZFI_CMD *f = p.getZfiFrame()->getFramePtr();
    EXPECT_EQ(9, f->b[0]);
    EXPECT_EQ(0x21, f->nvme.targetId);
    EXPECT_EQ(0x0016, f->hdr.flags.reg);
    EXPECT_EQ(3, f->nvme.encapsulatedNVMeFlags);
    EXPECT_EQ(4096u, at<U32>(f, 24));
    EXPECT_EQ(addrOf(&cmd), addrAt(f, 28));
    // The length stored beside the command's address is 212, not the 100 passed to the
    // constructor.
    EXPECT_EQ(212u, at<U32>(f, 36));
    EXPECT_EQ(addrOf(data), addrAt(f, 40));
    EXPECT_EQ(4096u, at<U32>(f, 48));
}

TEST(DpParamsTest, LibraryRequestWrapper) {
    ZV_LIB_CMD_PARAM_T req{};
    // The wrapper keeps the caller's pointer and makes no copy, so req must outlive it. It has no
    // data buffer of its own to report.
    ParvelItDpParams p(&req);
    EXPECT_EQ(ZVITPRMTYPE, p.getPrmType());
    EXPECT_EQ(&req, p.getLibCmdParam());
    EXPECT_EQ(nullptr, p.getBufferPtr());
}

} // namespace
