#pragma once
// Request objects handed to Controller::execute: one class per kind of
// firmware request, each building its 64-byte frame at construction, and one
// that wraps a ready controller-library request.
#include "ZfiFrame.h"
#include "ZvLibCmd.h"

class ControllerId;

enum enumPrmType {
    DCMDPRMTYPE = 0,
    DCDBPRMTYPE = 1,
    DRVIOCTLPRMTYPE = 2,
    STPPRMTYPE = 3,
    ZVITPRMTYPE = 4,
    SMPPRMTYPE = 5,
    NVMEPRMTYPE = 6,
};

// The 64-byte frame, placed at a 256-byte boundary inside its own block.
class ZfiFrame {
public:
    ZfiFrame();
    ~ZfiFrame();
    ZfiFrame(const ZfiFrame &) = delete;
    ZfiFrame &operator=(const ZfiFrame &) = delete;

    // Writes outside the frame or at a misaligned offset are ignored.
    void SetMF_b(U32 offset, U8 value);
    void SetMF_s(U32 offset, U16 value);
    void SetMF_w(U32 offset, U32 value);
    void SetMF_d(U32 offset, U64 value);
    void ClearFrame();
    ZFI_CMD *getFramePtr() const { return Frame; }

private:
    ZFI_CMD *Frame;
    U8 *Allocated;
};

class DpParams {
public:
    explicit DpParams(void *buffer) : bufferPtr_(buffer), controllerIdPtr_(nullptr) {}
    virtual int getPrmType() = 0;
    virtual ~DpParams() {}

    ControllerId *getControllerId() const { return controllerIdPtr_; }
    void setControllerId(ControllerId *id) { controllerIdPtr_ = id; }
    void *getBufferPtr() const { return bufferPtr_; }
    void setBufferPtr(void *buffer) { bufferPtr_ = buffer; }

private:
    void *bufferPtr_;
    ControllerId *controllerIdPtr_;
};

class ZfiDpParams : public DpParams {
public:
    ZfiDpParams(ZFI_CMD_OP opCode, void *buffer);
    ~ZfiDpParams() override;
    // Owns its frame: a copy would free it twice.
    ZfiDpParams(const ZfiDpParams &) = delete;
    ZfiDpParams &operator=(const ZfiDpParams &) = delete;

    virtual U8 getZfiOpcode() { return ZfiFramePtr_->getFramePtr()->b[0]; }
    virtual void Prep_ZfiFrame() = 0;
    virtual U32 getDataLen() = 0;
    virtual U16 getflag() = 0;
    virtual int getControlcode() = 0;
    virtual U16 getDpTimeOut() = 0;

    ZfiFrame *getZfiFrame() const { return ZfiFramePtr_; }
    // The request names a device id the frame's target id cannot hold: it
    // is refused unsent, never sent to the device its low byte names.
    bool targetBeyondFrame() const { return beyondFrame_; }

protected:
    void setFrameAddress(U32 offset, const void *address);
    void setOwnContext();
    // A device id in the frame's one-byte targetID (byte 3 stays 0); one
    // above 255 is not reachable through the frame (targetBeyondFrame).
    void setTargetId(U16 id);
    void noteTarget(U16 id) { beyondFrame_ = id > 0xFF; }

    ZFI_CMD_OP opCode_;
    ZfiFrame *ZfiFramePtr_;
    bool beyondFrame_ = false;
};

class DcmdZfiDpParams : public ZfiDpParams {
public:
    DcmdZfiDpParams(U32 opcode, U32 mboxW0, U32 mboxW1, U32 mboxW2, void *buffer, U32 length, U16 timeout,
                    int controlCode);
    DcmdZfiDpParams(U32 opcode, DCMD_MBOX mbox, void *buffer, U32 length, U16 timeout, int controlCode);

    int getPrmType() override { return DCMDPRMTYPE; }
    void Prep_ZfiFrame() override;
    U32 getDataLen() override;
    U16 getflag() override;
    int getControlcode() override { return controlcode_; }
    U16 getDpTimeOut() override { return timeout_; }
    // The frame is built from this class's own parts while it is constructed; no subclass is wanted here.
    // cppcheck-suppress virtualCallInConstructor
    virtual void Enable240VDMboxFlag();

    U32 getDcmd() const { return Dcmd_; }
    // The length the caller gave (0: the table's length).
    U32 getCallerDataLen() const { return dataLen_; }
    U32 getmboxW0() const { return mbox_.w[0]; }
    U32 getmboxW1() const { return mbox_.w[1]; }
    U32 getmboxW2() const { return mbox_.w[2]; }

protected:
    void setUp();

    U32 Dcmd_;
    DCMD_MBOX mbox_;
    U32 dataLen_;
    U16 timeout_;
    int controlcode_;
};

class DcmdZfiDpPrvParams : public DcmdZfiDpParams {
public:
    DcmdZfiDpPrvParams(U32 opcode, U32 mboxW0, U32 mboxW1, U32 mboxW2, void *buffer, U32 length, U16 timeout,
                       int controlCode);
    DcmdZfiDpPrvParams(U32 opcode, DCMD_MBOX mbox, void *buffer, U32 length, U16 timeout, int controlCode);

    // Called from the base while it is constructed, then again by this class (applyPrivateLength).
    // cppcheck-suppress virtualCallInConstructor
    U32 getDataLen() override;
    U16 getflag() override;

private:
    void applyPrivateLength();
};

class DcdbZfiDpParams : public ZfiDpParams {
public:
    DcdbZfiDpParams(ZFI_CMD_OP frameCode, U16 targetId, U8 lun, U8 cdbLen, const U8 *cdb, U32 dataLen, void *data,
                    U8 dir, U8 senseLen, void *senseBuffer, U16 timeout, int controlCode);

    int getPrmType() override { return DCDBPRMTYPE; }
    // The frame is built from this class's own parts while it is constructed; no subclass is wanted here.
    // cppcheck-suppress virtualCallInConstructor
    void Prep_ZfiFrame() override;
    U32 getDataLen() override { return dataLen_; }
    U16 getflag() override { return flag_.reg; }
    int getControlcode() override { return controlcode_; }
    U16 getDpTimeOut() override { return timeout_; }

    U8 getCdbLen() const { return cdbLen_; }
    U8 getRequestSenseLen() const { return reqSenseLen_; }
    U8 getDcdb() const { return cdb_[0]; }
    U16 getTimeout() const { return timeout_; }

private:
    U16 targetId_;
    U8 LUN_, reqSenseLen_;
    void *reqSenseBufferPtr_;
    U32 dataLen_;
    void *dataPtr_;
    ZFI_FLAGS flag_;
    U8 cdbLen_;
    U8 cdb_[16];
    U16 timeout_;
    int controlcode_;
};

class StpZfiDpParams : public ZfiDpParams {
public:
    StpZfiDpParams(ZFI_CMD_OP frameCode, U16 targetId, U8 lun, const U8 *fis, U32 fisResponseLen,
                   void *fisResponseBuffer, U32 dataLen, void *data, U8 dir, U32 stpFlags, U8 senseLen,
                   void *senseBuffer, U16 timeout, int controlCode);

    int getPrmType() override { return STPPRMTYPE; }
    // The frame is built from this class's own parts while it is constructed; no subclass is wanted here.
    // cppcheck-suppress virtualCallInConstructor
    void Prep_ZfiFrame() override;
    U32 getDataLen() override { return dataLen_; }
    U16 getflag() override { return flag_.reg; }
    int getControlcode() override { return controlcode_; }
    U16 getDpTimeOut() override { return timeout_; }

    U16 getTargetId() const { return targetId_; }
    U32 getSTPflag() const { return stpFlags_; }
    U32 getSTPfisResponseLen() const { return fisResponseLen_; }
    void *getFisResBufPtr() const { return fisResponseBufferPtr_; }
    U8 getRequestSenseLen() const { return reqSenseLen_; }
    U8 getFis() const { return fis_[0]; }
    U16 getTimeout() const { return timeout_; }

private:
    U16 targetId_;
    U8 LUN_, reqSenseLen_;
    void *reqSenseBufferPtr_;
    U32 dataLen_;
    void *dataPtr_;
    ZFI_FLAGS flag_;
    U32 fisResponseLen_;
    void *fisResponseBufferPtr_;
    U8 fis_[20];
    U16 timeout_;
    int controlcode_;
    U32 stpFlags_;
};

class SMPZfiDpParams : public ZfiDpParams {
public:
    SMPZfiDpParams(ZFI_CMD_OP frameCode, U64 sasAddress, U8 dir, void *requestBuffer, void *responseBuffer,
                   U32 requestLen, U32 responseLen, U8 functionType, U8 frameType, U8 phyNum, U16 timeout,
                   int controlCode, U8 portNum, U8 isPortValid);

    int getPrmType() override { return SMPPRMTYPE; }
    // The frame is built from this class's own parts while it is constructed; no subclass is wanted here.
    // cppcheck-suppress virtualCallInConstructor
    void Prep_ZfiFrame() override;
    U32 getDataLen() override { return responseLen_; }
    U16 getflag() override { return flag_.reg; }
    int getControlcode() override { return controlcode_; }
    U16 getDpTimeOut() override {
        timeout_ = 180;
        return timeout_;
    }

    U64 getSASAddress() const { return sasAddress_; }
    U8 getPortValidity() const { return isPortValid_; }
    U8 getPortNumber() const { return portNum_; }
    U32 getRequestLen() const { return requestLen_; }
    U32 getResponseLen() const { return responseLen_; }
    void *getRequestBufferPtr() const { return requestBufferPtr_; }
    void *getResponseBufferPtr() const { return responseBufferPtr_; }
    U8 getFrameType() const { return frameType_; }
    U8 getFunctionType() const { return functionType_; }
    U8 getPhyNum() const { return phyNum_; }
    U8 getPortInfo() const { return portInfo_; }

private:
    U16 timeout_;
    U64 sasAddress_;
    U32 requestLen_, responseLen_;
    void *requestBufferPtr_, *responseBufferPtr_;
    int controlcode_;
    U8 functionType_, frameType_, phyNum_, portNum_, isPortValid_;
    ZFI_FLAGS flag_;
    U8 portInfo_;
};

class NvmeZfiDpParams : public ZfiDpParams {
public:
    NvmeZfiDpParams(ZFI_CMD_OP frameCode, U16 targetId, U32 cmdLen, ZFI_NVME_ENCAPSULATED *cmd, U32 dataLen, void *data,
                    U8 dir, U16 nvmeFlags, U8 errRespLen, void *errRespBuffer, U16 timeout, int controlCode);

    int getPrmType() override { return NVMEPRMTYPE; }
    // The frame is built from this class's own parts while it is constructed; no subclass is wanted here.
    // cppcheck-suppress virtualCallInConstructor
    void Prep_ZfiFrame() override;
    U32 getDataLen() override { return dataLen_; }
    U16 getflag() override { return flag_.reg; }
    int getControlcode() override { return controlcode_; }
    U16 getDpTimeOut() override { return timeout_; }

    ZFI_NVME_ENCAPSULATED *getNVMeCapslCmd() const { return nvmeCapslCmd_; }
    U16 getNVMeFlags() const { return nVMeFlags; }
    U8 getRespLen() const { return errRespLen_; }
    U32 getRequestLen() const { return cmdLen_; }
    U32 getResponseLen() const { return dataLen_; }
    U16 getTimeout() const { return timeout_; }

private:
    U16 targetId_;
    U8 errRespLen_;
    void *errRespBufferPtr_;
    U32 cmdLen_, dataLen_;
    U16 nVMeFlags;
    ZFI_FLAGS flag_;
    ZFI_NVME_ENCAPSULATED *nvmeCapslCmd_;
    U16 timeout_;
    int controlcode_;
};

class DriverZfiDPParams : public ZfiDpParams {
public:
    DriverZfiDPParams(U32 opcode, U32 mboxW0, U32 mboxW1, U32 mboxW2, void *buffer, U32 length, U16 timeout,
                      int controlCode);
    DriverZfiDPParams(U32 opcode, DCMD_MBOX mbox, void *buffer, U32 length, U16 timeout, int controlCode);

    int getPrmType() override { return DRVIOCTLPRMTYPE; }
    // The frame is built from this class's own parts while it is constructed; no subclass is wanted here.
    // cppcheck-suppress virtualCallInConstructor
    void Prep_ZfiFrame() override;
    U32 getDataLen() override;
    U16 getflag() override;
    int getControlcode() override { return static_cast<int>(DrDcmd_ & 0xFFFF0000u); }
    U16 getDpTimeOut() override { return 180; }

    U32 getDrDcmd() const { return DrDcmd_; }
    U32 getCallerDataLen() const { return dataLen_; }
    U32 getmboxW0() const { return mbox_.w[0]; }
    U32 getmboxW1() const { return mbox_.w[1]; }
    U32 getmboxW2() const { return mbox_.w[2]; }

private:
    U32 DrDcmd_;
    DCMD_MBOX mbox_;
    U32 dataLen_;
    U16 timeout_;
    int controlcode_;
};

class ParvelItDpParams : public DpParams {
public:
    explicit ParvelItDpParams(ZV_LIB_CMD_PARAM_T *request) : DpParams(nullptr), zvLibCmdParam_(request) {}
    int getPrmType() override { return ZVITPRMTYPE; }
    ZV_LIB_CMD_PARAM_T *getLibCmdParam() const { return zvLibCmdParam_; }

private:
    ZV_LIB_CMD_PARAM_T *zvLibCmdParam_;
};
