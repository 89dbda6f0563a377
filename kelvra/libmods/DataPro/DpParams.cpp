#include "DpParams.h"

#include <cstdint>
#include <cstring>

#include "DcmdTable.h"

namespace {
const size_t kFrameBlockSize = 0x10400;
const size_t kFrameSize = sizeof(ZFI_CMD);

U16 dirFlag(U16 base, U8 dir) { return static_cast<U16>(base | ((dir & 3u) << 3)); }
} // namespace

// ---- ZfiFrame ----

ZfiFrame::ZfiFrame() {
    Allocated = new U8[kFrameBlockSize];
    uintptr_t p = reinterpret_cast<uintptr_t>(Allocated);
    uintptr_t aligned = (p + 255u) & ~static_cast<uintptr_t>(255u);
    Frame = reinterpret_cast<ZFI_CMD *>(aligned);
    ClearFrame();
}

ZfiFrame::~ZfiFrame() { delete[] Allocated; }

void ZfiFrame::SetMF_b(U32 offset, U8 value) {
    if (offset < kFrameSize)
        Frame->b[offset] = value;
}

void ZfiFrame::SetMF_s(U32 offset, U16 value) {
    if (offset < kFrameSize && offset % 2 == 0)
        std::memcpy(Frame->b + offset, &value, sizeof value);
}

void ZfiFrame::SetMF_w(U32 offset, U32 value) {
    if (offset < kFrameSize && offset % 4 == 0)
        std::memcpy(Frame->b + offset, &value, sizeof value);
}

void ZfiFrame::SetMF_d(U32 offset, U64 value) {
    if (offset < kFrameSize && offset % 8 == 0)
        std::memcpy(Frame->b + offset, &value, sizeof value);
}

void ZfiFrame::ClearFrame() { std::memset(Frame, 0, kFrameSize); }

// ---- ZfiDpParams ----

ZfiDpParams::ZfiDpParams(ZFI_CMD_OP opCode, void *buffer)
    : DpParams(buffer), opCode_(opCode), ZfiFramePtr_(new ZfiFrame()) {}

ZfiDpParams::~ZfiDpParams() { delete ZfiFramePtr_; }

void ZfiDpParams::setFrameAddress(U32 offset, const void *address) {
    U64 a = static_cast<U64>(reinterpret_cast<uintptr_t>(address));
    ZfiFramePtr_->SetMF_w(offset, static_cast<U32>(a & 0xFFFFFFFFu));
    ZfiFramePtr_->SetMF_w(offset + 4, static_cast<U32>(a >> 32));
}

void ZfiDpParams::setOwnContext() { setFrameAddress(8, ZfiFramePtr_->getFramePtr()); }

void ZfiDpParams::setTargetId(U16 id) {
    noteTarget(id);
    ZfiFramePtr_->SetMF_b(3, 0);
    ZfiFramePtr_->SetMF_b(4, static_cast<U8>(id & 0xFF));
}

// ---- DCMD ----

DcmdZfiDpParams::DcmdZfiDpParams(U32 opcode, U32 mboxW0, U32 mboxW1, U32 mboxW2, void *buffer, U32 length, U16 timeout,
                                 int controlCode)
    : ZfiDpParams(ZFI_CMD_OP_DCMD, buffer), Dcmd_(opcode), dataLen_(length), timeout_(timeout),
      controlcode_(controlCode) {
    mbox_.w[0] = mboxW0;
    mbox_.w[1] = mboxW1;
    mbox_.w[2] = mboxW2;
    setUp();
}

DcmdZfiDpParams::DcmdZfiDpParams(U32 opcode, DCMD_MBOX mbox, void *buffer, U32 length, U16 timeout, int controlCode)
    : ZfiDpParams(ZFI_CMD_OP_DCMD, buffer), Dcmd_(opcode), mbox_(mbox), dataLen_(length), timeout_(timeout),
      controlcode_(controlCode) {
    setUp();
}

void DcmdZfiDpParams::setUp() {
    Enable240VDMboxFlag();
    Prep_ZfiFrame();
}

void DcmdZfiDpParams::Enable240VDMboxFlag() {
    int byte = zfi::dcmdMboxFlagByte(Dcmd_);
    if (byte >= 0)
        mbox_.b[byte] = 1;
}

U32 DcmdZfiDpParams::getDataLen() { return zfi::dcmdDataLength(Dcmd_, dataLen_); }

U16 DcmdZfiDpParams::getflag() { return zfi::dcmdFlagWord(Dcmd_); }

void DcmdZfiDpParams::Prep_ZfiFrame() {
    ZfiFrame *f = ZfiFramePtr_;
    U32 len = getDataLen();
    f->SetMF_b(0, ZFI_CMD_OP_DCMD);
    f->SetMF_b(2, 0xFF);
    f->SetMF_b(7, 1);
    setOwnContext();
    f->SetMF_s(16, getflag());
    f->SetMF_s(18, 0);
    f->SetMF_w(20, len);
    f->SetMF_w(24, Dcmd_);
    f->SetMF_w(28, mbox_.w[0]);
    f->SetMF_w(32, mbox_.w[1]);
    f->SetMF_w(36, mbox_.w[2]);
    setFrameAddress(40, getBufferPtr());
    f->SetMF_w(48, len);
}

// ---- private DCMD ----

DcmdZfiDpPrvParams::DcmdZfiDpPrvParams(U32 opcode, U32 mboxW0, U32 mboxW1, U32 mboxW2, void *buffer, U32 length,
                                       U16 timeout, int controlCode)
    : DcmdZfiDpParams(opcode, mboxW0, mboxW1, mboxW2, buffer, length, timeout, controlCode) {
    applyPrivateLength();
}

DcmdZfiDpPrvParams::DcmdZfiDpPrvParams(U32 opcode, DCMD_MBOX mbox, void *buffer, U32 length, U16 timeout,
                                       int controlCode)
    : DcmdZfiDpParams(opcode, mbox, buffer, length, timeout, controlCode) {
    applyPrivateLength();
}

void DcmdZfiDpPrvParams::applyPrivateLength() {
    U32 len = getDataLen();
    ZfiFramePtr_->SetMF_w(20, len);
    ZfiFramePtr_->SetMF_w(48, len);
}

U32 DcmdZfiDpPrvParams::getDataLen() { return zfi::dcmdPrivateDataLength(Dcmd_, dataLen_); }

U16 DcmdZfiDpPrvParams::getflag() { return zfi::dcmdPrivateFlagWord(Dcmd_); }

// ---- SCSI ----

DcdbZfiDpParams::DcdbZfiDpParams(ZFI_CMD_OP frameCode, U16 targetId, U8 lun, U8 cdbLen, const U8 *cdb, U32 dataLen,
                                 void *data, U8 dir, U8 senseLen, void *senseBuffer, U16 timeout, int controlCode)
    : ZfiDpParams(frameCode, data), targetId_(targetId), LUN_(lun), reqSenseLen_(senseLen),
      reqSenseBufferPtr_(senseBuffer), dataLen_(dataLen), dataPtr_(data), cdbLen_(cdbLen > 16 ? 16 : cdbLen),
      timeout_(timeout), controlcode_(controlCode) {
    std::memset(cdb_, 0, sizeof cdb_);
    if (cdb)
        std::memcpy(cdb_, cdb, cdbLen_);
    flag_.reg = dirFlag(0x0007, dir);
    Prep_ZfiFrame();
}

void DcdbZfiDpParams::Prep_ZfiFrame() {
    ZfiFrame *f = ZfiFramePtr_;
    f->SetMF_b(0, opCode_);
    f->SetMF_b(1, reqSenseLen_);
    f->SetMF_b(2, 0xFF);
    setTargetId(targetId_);
    f->SetMF_b(5, LUN_);
    f->SetMF_b(6, cdbLen_);
    f->SetMF_b(7, 1);
    setOwnContext();
    f->SetMF_s(16, flag_.reg);
    f->SetMF_s(18, 30);
    f->SetMF_w(20, dataLen_);
    setFrameAddress(24, reqSenseBufferPtr_);
    for (U32 i = 0; i < 16; ++i)
        f->SetMF_b(32 + i, cdb_[i]);
    setFrameAddress(48, dataPtr_);
    f->SetMF_w(56, dataLen_);
}

// ---- STP ----

StpZfiDpParams::StpZfiDpParams(ZFI_CMD_OP frameCode, U16 targetId, U8 lun, const U8 *fis, U32 fisResponseLen,
                               void *fisResponseBuffer, U32 dataLen, void *data, U8 dir, U32 stpFlags, U8 senseLen,
                               void *senseBuffer, U16 timeout, int controlCode)
    : ZfiDpParams(frameCode, data), targetId_(targetId), LUN_(lun), reqSenseLen_(senseLen),
      reqSenseBufferPtr_(senseBuffer), dataLen_(dataLen), dataPtr_(data),
      fisResponseLen_(fisResponseLen > 20 ? 20 : fisResponseLen), fisResponseBufferPtr_(fisResponseBuffer),
      timeout_(timeout), controlcode_(controlCode), stpFlags_(stpFlags) {
    std::memset(fis_, 0, sizeof fis_);
    if (fis)
        std::memcpy(fis_, fis, fisResponseLen_);
    flag_.reg = dirFlag(0x0007, dir);
    Prep_ZfiFrame();
}

void StpZfiDpParams::Prep_ZfiFrame() {
    ZfiFrame *f = ZfiFramePtr_;
    f->SetMF_b(0, opCode_);
    f->SetMF_b(1, 0);
    f->SetMF_b(2, 0xFF);
    setTargetId(targetId_);
    f->SetMF_b(5, 0);
    f->SetMF_b(6, 0);
    f->SetMF_b(7, 2);
    setOwnContext();
    f->SetMF_s(16, flag_.reg);
    f->SetMF_s(18, 30);
    f->SetMF_w(20, dataLen_);
    for (U32 i = 0; i < 20; ++i)
        f->SetMF_b(24 + i, fis_[i]);
    f->SetMF_w(44, stpFlags_);
    setFrameAddress(48, fisResponseBufferPtr_);
    f->SetMF_w(56, fisResponseLen_);
}

// ---- SMP ----

SMPZfiDpParams::SMPZfiDpParams(ZFI_CMD_OP frameCode, U64 sasAddress, U8 dir, void *requestBuffer, void *responseBuffer,
                               U32 requestLen, U32 responseLen, U8 functionType, U8 frameType, U8 phyNum, U16 timeout,
                               int controlCode, U8 portNum, U8 isPortValid)
    : ZfiDpParams(frameCode, requestBuffer), timeout_(timeout), sasAddress_(sasAddress), requestLen_(requestLen),
      responseLen_(responseLen), requestBufferPtr_(requestBuffer), responseBufferPtr_(responseBuffer),
      controlcode_(controlCode), functionType_(functionType), frameType_(frameType), phyNum_(phyNum), portNum_(portNum),
      isPortValid_(isPortValid) {
    flag_.reg = dirFlag(0x0006, dir);
    portInfo_ = isPortValid_ ? static_cast<U8>(0x01 | ((portNum_ & 0x7F) << 1)) : 0;
    Prep_ZfiFrame();
}

void SMPZfiDpParams::Prep_ZfiFrame() {
    ZfiFrame *f = ZfiFramePtr_;
    f->SetMF_b(0, opCode_);
    f->SetMF_b(1, 0);
    f->SetMF_b(2, 0);
    f->SetMF_b(3, 0);
    f->SetMF_b(4, portInfo_);
    f->SetMF_b(7, 2);
    setOwnContext();
    f->SetMF_s(16, flag_.reg);
    f->SetMF_s(18, 180);
    f->SetMF_w(20, responseLen_);
    f->SetMF_d(24, sasAddress_);
    setFrameAddress(32, responseBufferPtr_);
    f->SetMF_w(40, responseLen_);
    setFrameAddress(44, requestBufferPtr_);
    f->SetMF_w(52, requestLen_);
}

// ---- NVMe ----

NvmeZfiDpParams::NvmeZfiDpParams(ZFI_CMD_OP frameCode, U16 targetId, U32 cmdLen, ZFI_NVME_ENCAPSULATED *cmd,
                                 U32 dataLen, void *data, U8 dir, U16 nvmeFlags, U8 errRespLen, void *errRespBuffer,
                                 U16 timeout, int controlCode)
    : ZfiDpParams(frameCode, data), targetId_(targetId), errRespLen_(errRespLen), errRespBufferPtr_(errRespBuffer),
      cmdLen_(cmdLen), dataLen_(dataLen), nVMeFlags(nvmeFlags), nvmeCapslCmd_(cmd), timeout_(timeout),
      controlcode_(controlCode) {
    flag_.reg = dirFlag(0x0006, dir);
    Prep_ZfiFrame();
}

void NvmeZfiDpParams::Prep_ZfiFrame() {
    ZfiFrame *f = ZfiFramePtr_;
    f->SetMF_b(0, opCode_);
    f->SetMF_b(1, 0);
    f->SetMF_b(2, 0);
    f->SetMF_b(3, 0);
    noteTarget(targetId_);
    f->SetMF_s(4, static_cast<U16>(targetId_ & 0xFF));
    f->SetMF_b(7, 2);
    setOwnContext();
    f->SetMF_s(16, flag_.reg);
    f->SetMF_s(18, 30);
    f->SetMF_s(20, nVMeFlags);
    f->SetMF_s(22, 0);
    f->SetMF_w(24, dataLen_);
    setFrameAddress(28, nvmeCapslCmd_);
    f->SetMF_w(36, sizeof(ZFI_NVME_ENCAPSULATED));
    setFrameAddress(40, getBufferPtr());
    f->SetMF_w(48, dataLen_);
}

// ---- driver requests ----

DriverZfiDPParams::DriverZfiDPParams(U32 opcode, U32 mboxW0, U32 mboxW1, U32 mboxW2, void *buffer, U32 length,
                                     U16 timeout, int controlCode)
    : ZfiDpParams(ZFI_CMD_OP_DCMD, buffer), DrDcmd_(opcode), dataLen_(length), timeout_(timeout),
      controlcode_(controlCode) {
    mbox_.w[0] = mboxW0;
    mbox_.w[1] = mboxW1;
    mbox_.w[2] = mboxW2;
    Prep_ZfiFrame();
}

DriverZfiDPParams::DriverZfiDPParams(U32 opcode, DCMD_MBOX mbox, void *buffer, U32 length, U16 timeout, int controlCode)
    : ZfiDpParams(ZFI_CMD_OP_DCMD, buffer), DrDcmd_(opcode), mbox_(mbox), dataLen_(length), timeout_(timeout),
      controlcode_(controlCode) {
    Prep_ZfiFrame();
}

U32 DriverZfiDPParams::getDataLen() { return zfi::driverDataLength(DrDcmd_, dataLen_); }

U16 DriverZfiDPParams::getflag() { return dirFlag(0x0007, zfi::driverDirection(DrDcmd_)); }

void DriverZfiDPParams::Prep_ZfiFrame() {
    ZfiFrame *f = ZfiFramePtr_;
    U32 len = getDataLen();
    f->SetMF_b(0, ZFI_CMD_OP_DCMD);
    f->SetMF_b(2, 0xFF);
    f->SetMF_b(7, 0);
    setOwnContext();
    f->SetMF_s(16, getflag());
    f->SetMF_s(18, 0);
    f->SetMF_w(20, len);
    f->SetMF_w(24, DrDcmd_);
    f->SetMF_w(28, mbox_.w[0]);
    f->SetMF_w(32, mbox_.w[1]);
    f->SetMF_w(36, mbox_.w[2]);
    setFrameAddress(40, getBufferPtr());
    f->SetMF_w(48, len);
}
