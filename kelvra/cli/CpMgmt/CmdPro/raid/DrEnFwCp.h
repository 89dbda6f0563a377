#pragma once
// "/cx[/ex]/sx download src=<path> [mode=5|7|e|f] ..." and
// "/cx/ex download ...": writes a microcode image to drives or enclosure
// expanders with WRITE BUFFER, or DOWNLOAD MICROCODE for SATA drives.
#include <string>
#include <vector>

#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "TzStructs.h"
#include "ZfiFrame.h"

class CpController;
class KeyValueAdapter;

struct DeviceStatusInfo {
    U16 deviceID;
    U8 dwdStatus;
    U8 rsvd;
};

class DrvOrEncFWDwnldCp : public RaidDriveCp<DrvOrEncFWDwnldCp, 44> {
public:
    KV_ANSWER_RESTS(DrvOrEncFWDwnldCp, AnswerRests::named())
    DrvOrEncFWDwnldCp() { OprStr = "Firmware Download"; }
    ~DrvOrEncFWDwnldCp() override;
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    int preparePDFwDownload(CpController *ctrl, unsigned short devId, const std::string &fwFileName, unsigned char mode,
                            bool isForceActivate, std::string &errMsg);
    int isAdpFwReadyForDw(CpController *ctrl);
    int sendEnableOfflineCmd(CpController *ctrl, bool enbl);
    int sendInquiryCommand(CpController *ctrl, unsigned short devId, int delayInSec);
    int Mode7PdFwdownLoad(CpController *ctrl, unsigned short devId, const std::string &fwFileName,
                          unsigned char phyDrvTyp, bool BehindInterposer, bool isForceActivate, std::string &errMsg);
    int Mode5PdFwdownLoad(CpController *ctrl, unsigned short devId, const std::string &fwFileName,
                          unsigned char phyDrvTyp, std::string &errMsg);
    int ModeEPdFwDownload(CpController *ctrl, unsigned short devId, const std::string &fwFileName,
                          unsigned char phyDrvTyp, std::string &errMsg);
    int ModeFPdFwdownLoad(CpController *ctrl, unsigned short devId, unsigned char phyDrvTyp, std::string &errMsg);
    int getDwldSizeCnt(const std::string &fileName, int *fLength, int *count, unsigned char mode, bool isForceActivate);
    int getFileLength(const std::string &fileName, int *fLength);
    int IssueSCSIPassthroughCmd(CpController *ctrl, unsigned short targetId, unsigned char gdpDir, unsigned char cdbLen,
                                unsigned char *cdb, unsigned int dataLen, unsigned char *dataBufferPtr,
                                unsigned char *reqSenseBufferPtr, unsigned char reqSenseLen, std::string &errMsg);
    int sendCmd(unsigned int cmd, unsigned char *dataBuffer, CpController *ctrl, DCMD_MBOX mbox);
    int DisplayFWDwnloadStatus(CpController *ctrl, ArrayList<PhysicalDevice *> *drvListPtr);
    int prepareParallelPDFwDownload(CpController *ctrl, TZ_PD_FW_DOWNLOAD_PARAMS *ptrpdFwDwParams, bool isForce,
                                    std::string &errMsg);

private:
    // The chunked transfers of modes 7 and E: WRITE BUFFER in `wbMode`, or
    // DOWNLOAD MICROCODE with offsets for a SATA drive.
    int chunkedDownload(CpController *ctrl, unsigned short devId, const std::string &fwFileName, bool sata, U8 wbMode,
                        std::string &errMsg, bool &readFailed, const char *openFailText = nullptr);
    int activateDeferred(CpController *ctrl, unsigned short devId);
    void activationWait(int delayInSec);
    // Standard INQUIRY; only its status counts.
    int standardInquiry(CpController *ctrl, unsigned short devId);
    int enclosureForm(CpController *ctrl, KeyValueAdapter &kv);
    void driveForm(CpController *ctrl, KeyValueAdapter &kv, drvcmd::DriveList &drives);
    int parallelForm(CpController *ctrl, KeyValueAdapter &kv, drvcmd::DriveList &drives);
    // Asks the drive up to ten times, 30 s apart; false, with the drive's
    // failure row (`refusal` its code), when it still refuses, and at once
    // with the query's status when the query cannot be read.
    bool downloadAllowed(PhysicalDevice *pd, const std::string &name, int refusal);
    void row(const std::string &name, const std::string &text, int status);
    // A failure row; the command then reports failure.
    void fail(const std::string &name, const std::string &text, int status);
    // False, with the failure row, for an id a frame cannot address.
    bool addressable(const std::string &name, U16 devId);

    DeviceStatusInfo *pdDwdStatusInfo = nullptr;
    bool statusGiven = false;
    U8 _bufferID = 0;
    U32 chunkSize = 32768;

    // One run's state.
    U8 status_ = 0;
    U8 mode_ = 7;
    bool defaultMode_ = true, modeE_ = false, modeF_ = false;
    int delay_ = 15;
    std::string path_;
};
