#pragma once
// "/cx/lnx show" of IT controllers: the PCIe lane table.
#include <string>

#include "ArList.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"
#include "json/elements.h"

class ITCtLaneCp : public MWCliRootCp {
public:
    ITCtLaneCp()
        : ctrlID(0), supportPCIe(false), lnAll(false), partialErr(false), isCurSpeedAndClkModeNVMeSupported(false) {}
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    static ITCtLaneCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    static std::string mapSpeed(U8 speedMask);

private:
    // The texts of one lane row, in column order after "Conn" and "Link".
    struct LaneTexts {
        std::string wwid, currSpeed, supSpeed, maxSpeed;
        std::string attached[7]; // Attach_PhyID to Access
    };
    int handleShowCommand(CpController *cpController, KeyValueAdapter &attrs);
    int getAllLaneConnectionInfo(int ctrlType, U32 ctrlId, TZ_PCIE_LANE_CONNECTIONS &lanes);
    void formShowInfoOpStat(int lane, const TZ_PCIE_LANE_CONNECTION &entry, const LaneTexts &texts);
    void formOpStat(int status, int laneNumber, const std::string &message);

    U8 ctrlID;
    json::Object objErr;
    json::Object objResp;
    json::Array arrErr;
    json::Array arrSuccess;
    bool supportPCIe;
    bool lnAll;
    bool partialErr;
    bool isCurSpeedAndClkModeNVMeSupported;
};
