#pragma once
// "/cx[/ex]/sx download src=<file> [mode=5|7|E|F] [activatenow] [chunksize=]"
// and "/cx/ex download src=<file> mode=5|7|E|F [forceactivate] [bufferid=]
// [chunksize=]" on IT and IR controllers: microcode to drives and enclosure
// expanders with WRITE BUFFER, or DOWNLOAD MICROCODE for SATA drives.
#include <cstdio>
#include <string>

#include "ArList.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"
#include "ZvLibCmd.h"

class ITDrEnFwCp : public MWCliRootCp {
public:
    ITDrEnFwCp();
    static ITDrEnFwCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    // 0, -2 (file cannot be opened or sized), -3 (empty file) or the library status.
    int PrepareForPDFirmwareDownload(int ctrlType, U32 ctrlId, U16 deviceID, U8 modeType,
                                     TZ_PD_FW_DOWNLOAD_PARAMS *params, const std::string &fileName);
    int DoPDFirmwareDownload(U16 deviceID, U32 ctrlId, U8 devType, U8 modeType, TZ_PD_FW_DOWNLOAD_PARAMS params,
                             const std::string &fileName);
    int DoPDFirmwareDownloadMode7(U16 deviceID, U32 ctrlId, U8 devType, TZ_PD_FW_DOWNLOAD_PARAMS params,
                                  std::FILE *file, U32 dataOffset, U32 dataLength);
    int DoPDFirmwareDownloadMode5(U16 deviceID, U32 ctrlId, U8 devType, TZ_PD_FW_DOWNLOAD_PARAMS params,
                                  std::FILE *file, U32 dataLength);
    int ModeEPdFwdownLoad(U16 deviceID, U32 ctrlId, U8 devType, TZ_PD_FW_DOWNLOAD_PARAMS params,
                          const std::string &fileName);
    int ModeFPdFwdownLoad(U16 deviceID, U32 ctrlId, U8 devType);
    // The library status when not 0, else the SCSI status byte.
    int IssueSCSIPassthroughCmd(ZV_LIB_CMD_PARAM_T *request);
    void setCtrlType(int type) { ctrlType = type; }
    int getCtrlType() const { return ctrlType; }

private:
    // One transfer: the CDB and `length` bytes of data (none for 0).
    int transfer(U16 deviceID, U32 ctrlId, const U8 *cdb, U8 cdbLength, const U8 *data, U32 length, U8 dir);
    int drivePath(CpController *cpController, CmdObject *cmd, U32 ctrlId, U8 mode, bool defaultMode, bool activateNow,
                  const std::string &fileName);
    int enclosurePath(CmdObject *cmd, U32 ctrlId, U8 mode, const std::string &fileName);

    int ctrlType;
    U8 _bufferID;
    bool forceActivate;
    U32 chunkSize;
    U8 lunNo;
};
