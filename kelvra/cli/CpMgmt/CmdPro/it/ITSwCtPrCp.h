#pragma once
// "/cx show" of IT and IR controllers: the overview (basic information, drive
// table, requested boot drive, virtual drives on IR) or one property.
#include <string>

#include "ArList.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

class ITSwCtPrCp : public MWCliRootCp {
public:
    ITSwCtPrCp();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    static ITSwCtPrCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int getBasicCtrlInfo(int ctrlType, U32 ctrlId, json::Object &obj);
    int getBootDevice(int ctrlType, U32 ctrlId, std::string &bootDevice, bool *bootDeviceFound);
    int getPdInfoTable(int ctrlType, U32 ctrlId);
    int getLdInfoTable(int ctrlType, U32 ctrlId);
    int getDriverInfo(int ctrlType, U32 ctrlId, TZ_DRV_DRIVER_VERSION *out);
    int getPciInfo(int ctrlType, U32 ctrlId, TZ_DRV_PCI_INFORMATION *out);

private:
    int showProperty(U16 key, int ctrlType, U32 ctrlId, const TZ_CTRL_INFO &info, int &status, bool &errorFlag);
    void failureRow(int status, const std::string &fallback, json::Object &row, bool &errorFlag);
};

// The requested boot drive of BIOS page 2 and the test a drive is put to.
struct ItBootRequest {
    U8 form = 0;
    U64 sasAddress = 0;
    U64 enclLogicalId = 0;
    U16 slot = 0;
    static ItBootRequest fromPage(const U8 *bios2);
    // The drive's path text when it is the requested one.
    bool matches(const MWCliRootCp::PdDataInfo &d, U64 enclLogicalId) const;
};
std::string itDrivePath(const MWCliRootCp::PdDataInfo &d);
