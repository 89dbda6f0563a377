#pragma once
// The add-virtual-drive command of RAID controllers: options, drive lists,
// and the creation on new drives and on the free space of a drive group.
#include <string>
#include <vector>

#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"
#include "TolvTypes.h"

class Controller;
class CpController;
class CmdObject;
class DiskGroup;
class PhysicalDevice;
class UnCfgdVdOnFreeSpOnPd;
class UnConfiguredVd;
class KeyValueAdapter;
class ArraySpaceInfo;
class UnCfgdVdOnFreshPd;
class VdId;
namespace json {
class Object;
}

class AddVDCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(AddVDCp, AnswerRests::named())
    explicit AddVDCp(unsigned short controllerType);
    ~AddVDCp() override;
    AddVDCp(const AddVDCp &) = delete;
    AddVDCp &operator=(const AddVDCp &) = delete;

    static AddVDCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    // Adds virtual drive `ldNumber` to, or removes it from, the pool of the
    // caching drive of display number `ssdID`; 0 or the status (0..255).
    int enblDsblSSDCaching(U8 ldNumber, bool enbl, CpController *cpControllerPtr, U8 ssdID);
    // Adds virtual drive `ldNumber` (target id) to the pool of the first
    // caching drive; 0 or the status (0..255).
    int associateVDToCachePool(CpController *cpControllerPtr, U8 ldNumber);
    // Frees a free-extent list and its entries.
    static int deleteArrSpInfoList(ArrayList<ArraySpaceInfo *> *list);

    int process(CpController *cpController, ParsedObject *parsedObject) override;
    int returnStatus(int code, const std::string &text, bool isVd, bool isEpd);
    bool skipWritePolCheck(CpController *cpController);
    int validateUserGivenSize(CpController *cpController, ParsedObject *parsedObject, U64 size, U16 drives,
                              U8 calculated);
    int getPropertiesFromKeyval(CmdObject *cmd, CpController *cpController);
    int createUserPdList(CpController *cpController, CmdObject *cmd);
    // A drive named whose information cannot be read: the answer names it
    // with the read's status (`list`, when given, is freed).
    int unreadDrive(ArrayList<PhysicalDevice *> *list, EnclSlotId &es, int status);
    int SpinUpDrives(ArrayList<ArrayList<PhysicalDevice *> *> *lists);
    int validatenCreateSpareList(CpController *cpController, CmdObject *cmd, U16 blockSize);
    int cfgOnNewArray(CpController *cpController, VdId **newVdId, CmdObject *cmd);
    int cfgOnFreeSpace(CpController *cpController, DiskGroup *dg, VdId **newVdId, U8 sizeIndex, U8 afterVd,
                       CmdObject *cmd);
    // SSD caching drives: the command form, and the builder it uses.
    int processcc(CpController *cpControllerPtr, CmdObject *cmdobj);
    int configSSSCD(CpController *cpControllerPtr, CmdObject *cmdobj);
    // One status row of a virtual drive's property.
    void crtDtldStatus(U8 ldNumber, const std::string &prop, const std::string &value, int retCode,
                       const std::string &opStat, json::Object &objStat);

private:
    void freeUserLists();
    int remainingSize(DiskGroup *dg, U64 *out);
    void sizeRow(const std::string &sizeText, int code, const char *status, bool withDescription, bool newDg);
    int powerSaving(const void *mfc, const void *info, U8 *out);
    // Option steps both builders share; 0, or the reported status.
    int powerSavingOption(UnConfiguredVd *plan, Controller *controller, std::vector<U8> &info);
    int emulationOption(UnConfiguredVd *plan, KeyValueAdapter &kv, const char *noForceText);
    int unmapOption(UnConfiguredVd *plan, KeyValueAdapter &kv, const U8 *info);
    int sparesAndReuse(UnConfiguredVd *plan, CpController *cpController, CmdObject *cmd, U16 blockSize);
    int targetIdReuse(UnConfiguredVd *plan, KeyValueAdapter &kv);
    // One RAID 0 virtual drive, or one EPD, per drive.
    int processR0each(CpController *cpController, CmdObject *cmd);
    int processEPDEach(CpController *cpController, CmdObject *cmd);
    // The drives of an each-command: the named ones, or every unconfigured drive.
    int eachAddresses(KeyValueAdapter &kv, std::vector<std::pair<U16, U8>> &out, bool log);

    ArrayList<ArrayList<PhysicalDevice *> *> *userPdListListPtr_;
    bool allSSDs;
    bool anySSD;
    U8 userRl_;
    U8 strpSz_;
    U8 wPolicy_;
    U8 rPolicy_;
    U8 pdCache_;
    U8 bbuBadCache_;
    U8 DSType_;
    U8 cahed_r_direct;
    int cbsizevalue_;
    int cbmodevalue_;
    int strpSize_retCode;
    int hsp_start_index;
    int pd_cnt;
    int dg_cnt;
    int pd_perarray;
    U8 fresh_vd_cnt;
    U8 nonShared_;
    U8 isSSCDVd_;
    int oem;
    U8 epdMode_;
    U8 spareCnt;
    ArrayList<PhysicalDevice *> *spareListPtr;
    char msgBuf[150];
    UnCfgdVdOnFreeSpOnPd *vdOnFs;
    UnCfgdVdOnFreshPd *vdOnFrshPd;
};
