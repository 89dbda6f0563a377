#pragma once
// "/cx show all" on a RAID controller: every property section of the
// controller, then its drive groups, virtual drives, drives, enclosures and
// battery. A failing section adds its status row; the rest still print.
#include <string>

#include "AnswerRests.h"
#include "MWCliRootCp.h"
#include "RaidElement.h"

class Adapter;
class PhysicalDevice;

class SwCtAlCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        SwCtAlCp, AnswerRests::onEveryRead(
                      "reads only the controller's information and alarm: every read it makes is one its rows rest on"))
    SwCtAlCp() : ctrlID(0) { errorBuf[0] = '\0'; }
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~SwCtAlCp() override {}

    static MWCliRootCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int getPlatformSecurityDetails(json::Object &objSPDM);
    int getDGInfo(RaidManager *rm);
    // The drive groups' topology rows and how many groups count (those whose
    // first virtual drive is not an EPD volume); the status of the group
    // list read, else of the last array list read.
    static int dgTopology(RaidManager *rm, json::Array &topology, U8 &nonEpdDGCount);
    // Sorts `vds` and adds the rows of its volumes but the EPD ones, `count`
    // the volumes listed; the status of the last volume's read.
    static int vdRows(RaidManager *rm, VdList *vds, json::Array &rows, int &count);
    int getVDInfoTable(RaidManager *rm);
    int getEPDInfoTable(RaidManager *rm, bool isEPD);
    int getJbodPDInfoTable(RaidManager *rm);
    int getPDInfoTable(RaidManager *rm);
    int getBBUInfoTable(CpController *cpControllerPtr);
    void crtDtldStatus(U8 adpDisplayId, int retCode, const std::string &opStat, json::Object &objStat);

    static std::string opStat;
    static RaidManager *raidManager;
    static Adapter *adpP;
    static bool partialErr;

private:
    // Records a failed section: its row replaces the earlier one.
    void sectionFailed(int code, const char *defaultText);
    // Runs the property sections 1 to 18 into objObj; the code of the last one.
    int propertySections(const U8 *ctrlInfo);
    int tableSections(CpController *cpControllerPtr, bool epdMode);
    // Files a table's count, rows and legend; nothing without rows.
    void fileTable(const char *countKey, const char *listKey, int count, const json::Array &rows,
                   const std::string &legend);

    U8 ctrlID;
    // The status of the section that failed last, as its row holds it; 0
    // while none has.
    int failedCode_ = 0;
    json::Object objResp;
    char errorBuf[100];
};

// Drive order of the drive tables: enclosure device id, then slot; a drive
// whose position cannot be read comes first.
int sortPhysicalDrivesall(PhysicalDevice **a, PhysicalDevice **b);
