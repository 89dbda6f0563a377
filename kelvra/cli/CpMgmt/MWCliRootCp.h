#pragma once
// Root processor of the object syntax: dispatch by processor id, the shared
// response state and the response document of every command.
#include <string>
#include <vector>

#include "ArList.h"
#include "CommandProcessor.h"
#include "TolvTypes.h"
#include "json/elements.h"

class RaidManager;
class CmdObject;
class KeyValueAdapter;
class PhysicalDevice;
class VirtualDisk;
class EnclSlotId;
class DiskGroup;
struct TZ_CTRL_INFO;

// Version text of every status block.
extern const char *const KLV_CLI_VERSION;

class MWCliRootCp : public CommandProcessor {
public:
    MWCliRootCp();
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~MWCliRootCp() override { delete[] pdDataVal; }
    virtual int printError(unsigned char retCode, unsigned char adpDisplayId, const char *errorMsg);

    static MWCliRootCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int handleOuput(int retCode, const std::string &opStat);
    // Ends the whole program with `exitStatus` in the middle of a command:
    // the answer is closed as at a normal end and the debug log written.
    [[noreturn]] static void endProgram(int exitStatus);
    int BuildJsonResponse(int retCode, const char *opStat, json::Object &objObj, json::Object &objStat);
    int BuildnPrntJsonResponse(int retCode, const char *opStat, json::Object &objObj, json::Object &objStat);
    void buildnPrintObj(json::Object &objStat, json::Object &objObj);
    void PrintOtcObj();
    void write(json::Object &objStat);
    void setError(int retCode, const std::string &opStat);
    static U8 getctrlId() { return ctrlId; }
    void setctrlId(CpController *cpController);

    void getFWErrorMsg(unsigned int statCode, char *statStr, size_t statStrSize = 256);
    static std::string getfwerrordescription(int error);
    std::string DunmarGetLegends();
    // The controller's information record, zeroed and then read from the
    // controller; the request's status.
    int getCtrlInfo(CpController *cpController, TZ_CTRL_INFO *info);

    // Detailed-status rows.
    void buildDrvCmdStatus(const char *drvNumStr, const char *cmdDescStr, int statusCode);
    void buildVdCmdStatus(const char *ldNumStr, const char *cmdDescStr, int statusCode);
    void crtDtldStatusForLdOp(unsigned char ldNumber, const std::string &VdProp, int retCode, const std::string &opStat,
                              json::Object &objStat, bool isVD, bool isEPD);

    // Drive and virtual-drive selection (RAID: extractDriveList; IT and IR:
    // the zv forms, by device and target ids).
    struct PdDataInfo {
        U16 enclId;
        U16 slotId;
        U16 deviceId;
        U64 sasAddr;
        U16 enclDevID;
    };
    // Each drive is taken from the drive list's own entry: one whose
    // information cannot be read is still selected. Every row and write of
    // the answer rests on the drive list (and, by enclosure, on the
    // enclosure list and records); each names its drive itself.
    // `forWrite`: the selection of a form that writes, whose answer fails
    // with a read of the selection that failed.
    int extractDriveList(CpController *cpControllerPtr, CmdObject *cmdObjectPtr,
                         ArrayList<PhysicalDevice *> *drvListPtr, ArrayList<EnclSlotId *> *esListPtr,
                         bool forWrite = false);
    int zvExtractDriveList(CpController *cpControllerPtr, CmdObject *cmdObjectPtr,
                           ArrayList<unsigned short> *drvListPtr);
    int zvExtractVDList(CpController *cpControllerPtr, CmdObject *cmdObjectPtr, ArrayList<unsigned short> *ldListPtr);
    int GetEnclConfigInfo(int ctrlType, int EnclID, int ctrlID);
    // Builds pdDataVal from a drive-list record (header and entries).
    int createSortedPdData(const std::vector<U8> &pdList);
    bool GivenPdsValid(KeyValueAdapter &attrs);
    bool GivenVdsValid(KeyValueAdapter &attrs, bool isVD);
    bool isVdInUsrList(VirtualDisk *vd, KeyValueAdapter &attrs);
    bool isDgInGivenDgList(unsigned int dg, KeyValueAdapter &attrs);
    bool isVdInGivenDgList(VirtualDisk *vd, KeyValueAdapter &attrs);
    bool isPdInGivenDgList(PhysicalDevice *pd, KeyValueAdapter &attrs);
    // `answered`, when given, receives the status of the answer written on -1.
    // Every row and write of the answer rests on the virtual-drive list and
    // the configuration; each names its volume itself. `forWrite`: the
    // selection of a form that writes volumes.
    int validateVDorEPDList(CpController *cpControllerPtr, KeyValueAdapter &KeyValues, const char *operation,
                            bool &isVD, bool &allLDorEPD, int *answered = nullptr, bool forWrite = false);
    int validateIsVDorEPD(VirtualDisk *vdPtr, bool isUserReqisVD, const char *operation, bool isAllTkn,
                          unsigned short ldNumber, bool isEPD);
    const PdDataInfo *getPdData() const { return pdDataVal; }
    U32 getPdDataCount() const { return pdDataCount_; }

    // Shared response state (one per process).
    static RaidManager *rmPtr_;
    static CpController *cpCtrlrPtr_;
    static int errorCode;
    static bool SplFlag;
    static bool errorHandled;
    static U8 ctrlId;
    static bool NoCtrlCase;

protected:
    json::Array &arrStat;
    json::Array &arrObjObj;
    json::Object &objObj;
    std::string &errorDesc;
    std::string &OprStr;
    char msgStr[200];
    PdDataInfo *pdDataVal;
    U32 pdDataCount_;
    // Drops the sorted drive data.
    void releasePdData() {
        delete[] pdDataVal;
        pdDataVal = nullptr;
        pdDataCount_ = 0;
    }
    bool Invalidencl;
};

// The numbered drive groups: those whose first array's first volume is a
// regular virtual drive, in the controller's order.
std::vector<DiskGroup *> regularDiskGroups(RaidManager *rm);

// Order of drives by enclosure and then slot.
int sortDrives(PhysicalDevice **a, PhysicalDevice **b);
// The list put in the order sortDrives gives it, each drive's enclosure and
// slot read once rather than at every comparison.
void sortDrivesByPlace(ArrayList<PhysicalDevice *> *drives);
// The same order for drives in a vector, kept stable.
void stableSortDrivesByPlace(std::vector<PhysicalDevice *> &drives);
// The enclosure and slot of a drive: as its information reads them, else as
// the drive list gave them; false when neither answers.
bool placeOfDrive(PhysicalDevice *pd, U16 *encl, U8 *slot);

// Text helpers of the processors.
U64 atoh(const char *text);
void stripComment(char *line);
const char *getEnclIdStr(unsigned short id);
