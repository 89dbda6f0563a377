#pragma once
// "/cx/lnx show" and "/cx/lnx set lanespeed=...": the controller's PCIe lanes.
#include <string>

#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"
#include "json/elements.h"

class Adapter;
class CpController;
class KeyValueAdapter;

class CtLaneCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        CtLaneCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and lane records: every read it makes is one its rows rest on"))
    explicit CtLaneCp(unsigned short) {}
    ~CtLaneCp() override {}
    static CtLaneCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    static std::string mapSpeed(U8 speedBits);
    static std::string getLaneInfoLegends();
    // A typed lane speed in its normal form ("5" gives "5.0", "2.55" gives "Not_Valid").
    static std::string normalisedSpeed(const std::string &typed);

private:
    int handleShowCommand(CpController *ctrl, KeyValueAdapter &kv);
    int handleSetCommand(CpController *ctrl, KeyValueAdapter &kv);
    void formSetOpStat(int status, int laneNo, const std::string &speed, const std::string &description);
    void formOpStat(int status, int laneNo, const std::string &message);
    // The lane record and its usable count; the reported status on failure.
    int readLanes(TZ_PCIE_LANE_CONNECTIONS &lanes, U32 &count);
    std::vector<int> chosenLanes(KeyValueAdapter &kv, U32 count) const;

    Adapter *adpPtr = nullptr;
    U8 ctrlID = 0;
    json::Array arrErr, arrSuccess;
    std::string errorStr;
    bool pAll = false;
    bool partialErr = false;
    std::string pciSetLaneSpeed;
    bool isCurSpeedAndClkModeNVMeSupported = false;
};
