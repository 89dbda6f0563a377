#pragma once
// "/cx/bbu show ..." and "/cx/vlt show ...": the battery unit's or the
// cache-backup module's overview, status, capacity, design, properties,
// learn cycle, modes and gas-gauge views. The controller reports use the
// overview through handleBbuShowInfo.
#include <string>
#include <vector>

#include "AnswerRests.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"
#include "json/elements.h"

class Adapter;

class SwBbuCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        SwBbuCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and battery records: every read it makes is one its rows rest on"))
    explicit SwBbuCp(unsigned short ctrlType);
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~SwBbuCp() override {}

    static SwBbuCp *create(unsigned short ctrlType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int handleBbuShowInfo(CpController *cpControllerPtr, json::Object &passedObj);
    int handleGetBbuStatus(CpController *cpControllerPtr);
    int handleGetBbuCapacityInfo();
    int handleGetBbuDesignInfo();
    int handleGetBbuProperties();
    int handleGetGasGaugeEEPData(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr);
    int handleShowAvailableBbuModes(CpController *cpControllerPtr);
    int handleShowBbuLearn(CpController *cpControllerPtr);

    void printBbuStatus(CpController *cpControllerPtr);
    void printBbuCapInfo();
    void printBbuDesignInfo();
    void printBbuProperties();
    int printGaugeEEPData(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr);
    int printBbuDesignMode(CpController *cpControllerPtr, std::string &Mode1, std::string &Mode2);
    int getBBUModeList(CpController *cpControllerPtr, std::vector<U8> &list);
    void printBbuModes(const std::vector<U8> &list);

    int sendCmd(U32 cmd, U8 *dataBuffer, CpController *cpControllerPtr);
    void formOpStat(int retCode, const std::string &prop, const std::string &valStr, const std::string &msg);
    void formNumOpStat(int retCode, const std::string &prop, int value, const std::string &msg);
    int getBbuGetOem(int &oemOut);

    // Date texts shared with the battery set command.
    static void convertSecondstoDate(U32 seconds, char *out, size_t outSize);
    static long CalcdstInSec();
    // "%s, %s %d, %d at %.2d:%.2d:%.2d" of 2000-01-01 local time plus
    // `seconds`, moved back by the daylight-saving shift when it falls in one.
    static std::string learnDateText(U32 seconds);
    static std::string lastLearnText(U32 seconds);

private:
    // The row in objResp appended to arrSuccess.
    void addRow(const std::string &prop, const std::string &value);
    void addNumRow(const std::string &prop, int value);
    void fileSection(const std::string &key);
    int recordFailure(int code, const std::string &msg);
    int obtainAdapter(CpController *cpControllerPtr, int &code);
    U32 fwStatusWord() const;

    Adapter *adpPtr;
    TZ_BBU_STATUS _tz_bbu_status;
    const U32 *_tz_bbu_fw_statusPtr;
    TZ_BBU_DESIGN_INFO _tz_bbu_design_info;
    TZ_BBU_CAPACITY_INFO _tz_bbu_capacity_info;
    TZ_MFC_MFG_2 _tz_mfc_mfg_2;
    TZ_BBU_PROPERTIES _tz_bbu_properties;
    TZ_BBU_VPD_INFO _tz_tfm_vpd_info;
    TZ_BBU_VPD_INFO _tz_scap_vpd_info;
    U8 ctrlID;
    json::Object objErr;
    json::Object objResp;
    json::Array arrErr;
    json::Array arrSuccess;
    std::string outputStr;
    bool stat_tz_bbu_status, stat_tz_bbu_fw_status, stat_tz_bbu_design_info, stat_tz_bbu_capacity_info,
        stat_tz_mfc_mfg_2, stat_tz_bbu_properties;
    bool stat_tz_tmm_vpd, stat_tz_scap_vpd;
    std::string opStat;
    int oem;
    bool isVlt;
};
