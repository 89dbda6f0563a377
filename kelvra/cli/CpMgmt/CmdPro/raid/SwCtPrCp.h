#pragma once
// "/cx show <property>...": one row per named controller property.
#include <string>

#include "AnswerRests.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

class Adapter;
class Controller;
class PhysicalDevice;

class SwCtPrCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        SwCtPrCp,
        AnswerRests::onEveryRead(
            "its views list every drive, volume and enclosure with the controller's records: every read is of an object they show"))
    explicit SwCtPrCp(unsigned short) : printlegends(false) {}
    ~SwCtPrCp() override {}
    static MWCliRootCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    void formOpStat(U8 ctrlId, int status, const std::string &label, const std::string &text, json::Object &row);
    void crtDtldStatus(U8 ctrlId, int status, const std::string &text, json::Object &row);
    // The power the controller draws, into `object`; the request's status.
    int processShowPowerMonitorCmd(CpController *cpControllerPtr, KeyValueAdapter keyValues, json::Object &object);
    // 0 when write back can take effect now, else -1; one "WBSUPPORT" row
    // goes to the detailed status unless the command ended at once.
    int CheckCachePolicyImmediateWB(CpController *cpControllerPtr);
    // The drive power-saving rows; -1 without power-state support, else the
    // status of the last read.
    int processShowDSCmd(CpController *cpControllerPtr, json::Array &properties, json::Array &failures);
    // The link configuration sections, into the response data; a failed read
    // ends the command.
    int processShowLinkInfo(CpController *cpControllerPtr, json::Array &properties, json::Array &failures);

    // Sections of the controller summary, each added to the response object
    // when it has rows; 0 or the status of the failed read.
    int getDGInfo(RaidManager *raidManager);
    int getMissingDrvTable(RaidManager *raidManager);
    int getVDInfoTable(RaidManager *raidManager);
    int getEPDInfoTable(RaidManager *raidManager, bool isEPD);
    int getJbodPDInfoTable(RaidManager *raidManager);
    int getPDInfoTable(RaidManager *raidManager);
    int getEncInfoTable(CpController *cpControllerPtr);
    int getBBUInfoTable(CpController *cpControllerPtr);

private:
    // "/cx show": the summary of the controller, section after section.
    int showSummary(CpController *cpControllerPtr, KeyValueAdapter &keyValues);
    std::string securityProtocolText();
    // Records a failed summary section: its row replaces the earlier one.
    void summaryFailed(int status, const std::string &defaultText);
    // One property; false when the token has no handler here.
    bool showProperty(U16 token);
    void showBackplane();
    // Properties with rows of their own shape; false for the others.
    bool showSpecial(U16 token);
    void showEmergencySpares();
    void showCopyBack();
    void showPerfMode();
    void showTime();
    void showDirectPdMapping();
    void showPatrolRead();
    void showPatrolReadRest(U8 lastStatus);
    void showConsistencyCheck();
    void showBootDrive();
    void showBios();
    void showPi();
    void showPersonality();
    void showPerfModeValues();
    void showPdFailEventOptions();
    void showAutoConfig(U16 token);
    // Behaviour rows of the auto-configuration record, in the order of the
    // personality view or of the auto-configuration view.
    void showBehaviours(const TZ_AUTO_CFG_PARAMETER &support, const TZ_AUTO_CFG_PARAMETER &current,
                        bool personalityView);
    void showPci();
    void showTemperature();
    void showPowerMonitoring(CpController *cpControllerPtr, KeyValueAdapter &keyValues);
    void showSbr();
    void showKeyId();
    void showDpm();
    void showIov();
    void showBadBlocks();
    void showJbodHostLed();
    void showWbSupport(CpController *cpControllerPtr);
    void showDs(CpController *cpControllerPtr);
    void dsRow(int status, const std::string &label, const std::string &text, json::Array &properties,
               json::Array &failures);
    // False when the command ended for want of PCIe lane support, with the
    // support query's result in `answer`.
    bool showLinkConfig(CpController *cpControllerPtr, int &answer);
    void generateLinkConfig(const TZ_PCIE_LINK_CONFIG_INFO &entry, U16 laneOffset,
                            const TZ_PCIE_LANE_CONNECTIONS &lanes, json::Object &row);
    void refused(const std::string &label, const std::string &text, int status = 0);
    void failed(const std::string &label, int status, const std::string &text);
    void shown(const std::string &label, const std::string &text);

    bool printlegends;
    Adapter *adpP = nullptr;
    Controller *controller = nullptr;
    U8 ctrlID = 0;
    int retCode = 0;
    bool partialErr = false;
    // The status of the summary section that failed last, as its row holds
    // it; 0 while none has.
    int failedCode_ = 0;
    json::Array arrErr, arrSuccess;
    std::string tmpBuf;
    TZ_CTRL_INFO tzCtrlInfo = {};
    RaidManager *raidManager = nullptr;
    std::string opStat;
    json::Object objResp;
    int oemId = 0;
    CpController *cpCtrl = nullptr;
    KeyValueAdapter *attrs = nullptr;
    json::Object objPowerMonitor; // kept for the whole command
};

// Drive order of the summary's drive sections: enclosure device id, then
// slot; a drive whose position cannot be read comes first.
int sortPhysicalDrives(PhysicalDevice **p1, PhysicalDevice **p2);
