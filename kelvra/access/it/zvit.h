#pragma once
// The IT controller-access library: its process-wide records and the
// functions its parts call one another by. Plain functions over records, each
// returning a library status; everything lives in namespace parvelit except
// the entry point ProcessLibCommandIT.
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "GrowingTable.h"
#include "LibraryReads.h"
#include "MgmtChannel.h"
#include "TzStructs.h"
#include "ZvLibCmd.h"

U32 ProcessLibCommandIT(ZV_LIB_CMD_PARAM_T *request);

namespace parvelit {

using kelvra::access::FreeZmiIOCTL;
using kelvra::access::ZV_ZMI_IOCTL_T;

// Statuses of the IT library beyond those of ZvLibCmd.h.
enum : U32 {
    ZV_SUCCESS = 0,
    ZV_ERR_AEN_NOT_INITIALIZED = 0x8001,
    ZV_ERR_AEN_REGISTER_FAILED = 0x8004,
    ZV_ERR_INVALID_REG_ID = 0x8005,
    ZV_ERR_ENCL_NO_SLOTS = 0x8042,
    ZV_ERR_NOT_IN_ENCLOSURE = 0x8107,
    ZV_ERR_LD_MAP_INCOMPLETE = 0x801C,
    ZV_ERR_OS_DRIVE_NUMBER = 0x8022,
    ZV_ERR_OS_OPEN_FAILED = 0x8024,
    ZV_ERR_WRONG_HOST = 0x8118,
    ZV_ERR_INVALID_CLEAN_FLAGS = 0x8146,
    ZV_ERR_INVALID_ERASE_OPTION = 0x8148,
    ZV_ERR_FW_BUSY = 0x4002,
    ZV_ERR_HASH_MISMATCH = 0x8050,
    ZV_ERR_POWER_ON_RESET = 0x8160,
    ZV_ERR_NOT_VMWARE_HOST = 0x8002,
    ZV_ERR_THREAD_FAILED = 0x8003,
    ZV_ERR_THREAD_CREATE_FAILED = 0x801D,
    ZV_ERR_DRIVER_NOT_64BIT = 0x8043,
    ZV_ERR_INVALID_CONFIG_PAGE = 0x8111,
    ZV_ERR_NO_EXT_DIAG_QUERY = 0x8166,
    ZV_NATIVE_NO_REPLY = 0x7FFF,
};

enum : U32 {
    kItCtrlIdBase = 0x05000000,
    kFreeCtrlId = 255,
    // Devices one controller's drive cache holds (the IOC's device handles).
    kMaxPds = 1024,
    // A drive list (TZ_PD_LIST) with room for the whole cache.
    kPdListSize = 8 + 24 * kMaxPds,
    kLibParamSize = 2569,
    kCtrlInfoSize = 2488,
};

// ---- drive cache ----

struct ItPdInfo {
    U16 deviceId;
    U16 deviceHandle;
    U16 altDeviceHandle;
    U16 targetId;
    U16 volumeTargetId;
    U16 enclDeviceId;
    U16 sepDeviceHandle;
    U8 bus;
    U16 enclIndex;
    U8 slotNumber;
    U8 scsiDevType;
    U8 physDiskNum;
    U8 osByte1, osByte2;
    U8 pathCount;
    U8 osByte3;
    U8 enclType;
    U8 sepBus;
    U8 sepTargetId;
    U16 partnerEnclHandle;
    U16 partnerTargetId;
    U16 partnerEnclIndex;
    U16 partnerEnclDeviceId;
    U32 deviceInfo;
    U16 enclSlotCount;
    U64 enclLogicalId;
    U64 sasAddr[2];
    U8 osByte4;
    U16 enclFlags;
    U8 enclPosition;
    U8 enclPositionKind;
    U16 zonedEnclIndex;
    U16 zonedSepDevHandle;
    char connectorName[4];
    U8 inquiryFailed;
    U16 enclHandle;
    // Measured by the first drive-information request, kept for later ones.
    U8 readCapDone;
    U16 blockLength;
    U8 lbppExponent;
    U64 totalSize;
    U8 mediaType;
    U8 brokenPathMask;
};

// Room for kMaxPds devices; the memory grows with the devices seen.
using ItPdTable = kelvra::access::GrowingTable<ItPdInfo, kMaxPds>;

struct ItDriveCache {
    U32 m_count;
    U32 m_pdRmvdCount;
    // 0, or the status of the read that left the last rebuild incomplete.
    U32 m_buildStatus;
    // The last rebuild left out a device whose enclosure page could not be
    // read: the list answers without it, and the next listing walks again.
    U8 m_leftOut;
    // The status of the first enclosure page read that left a device out.
    U32 m_leftOutStatus;
    // What made the last rebuild's pages inconsistent; empty: nothing.
    char m_inconsistent[96];
    // The handle of the last device the last walk brought (0xFFFF: none),
    // and of a walk that ended before the processor an enclosure of its
    // drives names, whose page by handle answers, what that contradicts
    // (empty: nothing).
    U16 m_walkLast;
    char m_endedEarly[128];
    // The step of a walk that failed, as the answers name it; empty: none.
    char m_failedStep[64];
    // The ids of the devices the rebuild left out, by SAS address: another
    // view of one (a zone's processor, a drive's other path) takes its id.
    struct LeftOutId {
        U64 sas;
        U16 id;
    } m_leftOutIds[kMaxPds];
    U32 m_leftOutIdCount;
    U8 m_built; // a rebuild has run
    // The ids of the cache hold: a rebuild read the whole topology, or
    // numbered from one that did.
    U8 m_idsKept;
    ItPdTable m_itPdInfo;
    ItPdTable m_removed_pdInfo;
    void *enclStatus[32];
};

// Process-wide access record of the drive caches. A rebuild holds it
// exclusively; readers share it.
struct ZvCacheAccess {
    pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
    std::atomic<U32> readers{0};
    std::atomic<U32> updateCompleted{0};
    std::atomic<U8> updateInProgress{0};
};
extern ZvCacheAccess gZVCacheInfo;

void WaitAndGetReadAccess(ZvCacheAccess *access, int noWait);
void StopAccess(ZvCacheAccess *access, int noWait);
// Changes the entry of this device id and handle under write access; false
// when the cache holds none. The caller holds no access.
bool ChangeLiveEntry(ItDriveCache *cache, U16 deviceId, U16 deviceHandle,
                     const std::function<void(ItPdInfo &)> &change);
// Whether the drive list holds the entry: a device kept without its INQUIRY
// is left out unless unknown devices are supported.
bool IsListedPd(const ItPdInfo &e);
// The entries the drive list holds, and the disks among them.
U32 GetPDCount(ItDriveCache *cache);
U32 GetPdDiskPresentCount(ItDriveCache *cache);
ItPdInfo *GetFirstPD(ItDriveCache *cache, int noWait);
ItPdInfo *GetNextPD(ItDriveCache *cache, const ItPdInfo *entry, int noWait);
ItPdInfo *GetPdInfoByDeviceId(ItDriveCache *cache, U16 id);
// The index of the first entry with this device id (the count when none has it).
U32 FirstIndexWithDeviceId(const ItDriveCache *cache, U16 id);
ItPdInfo *GetPdInfoByTargetId(ItDriveCache *cache, U16 target, int noWait);
// The entry in another zone whose zone is served by this SEP handle.
ItPdInfo *GetPdInfoByZonedTargetId(ItDriveCache *cache, U16 sepHandle, int noWait);
ItPdInfo *GetPdInfoByPhysDiskNum(ItDriveCache *cache, U8 physDiskNum, U16 volumeTarget);
ItPdInfo *GetPdInfoBySepBusId(ItDriveCache *cache, U8 sepTargetId);
// Controller-addressed look-ups: -1 or null for an unknown controller or device.
int GetTargetIdByDeviceId(U32 ctrlId, U16 deviceId);
int GetPhysDiskNumByDeviceId(U32 ctrlId, U16 deviceId);
int GetDeviceIdByTargetId(U32 ctrlId, U16 target);
ItPdInfo *GetDeviceByTargetId(U32 ctrlId, U16 target);
ItPdInfo *GetDeviceByPhysDiskNum(U32 ctrlId, U8 physDiskNum, U16 volumeTarget);
int GetEnclDeviceIdBySepBusId(U32 ctrlId, U8 sepTargetId);

// ---- controller and system records ----

// A drive's firmware revision as seen at discovery.
struct ItPdFwRev {
    char revision[4];
    U64 sasAddr;
};

struct CZVCtrl {
    U32 ctrlId;
    U32 portNum;
    U8 protocolType;
    U32 handle;
    U8 bus, dev, func;
    U8 adapterType;
    pthread_mutex_t mutex;
    bool mutexReady;
    U32 iocNumber;
    U8 m_portCount;
    // Not 0: the reads the ports and their SAS addresses come from failed
    // (at discovery, or when last asked); they are read again when asked for.
    U32 portsStatus;
    U64 sasAddr[24];
    U32 biosVersion, efiVersion, fcodeVersion;
    char packageVersion[12];
    U8 psocData[8];
    U8 psocRead;
    U8 m_iocFactsReply[68];
    U8 m_iocFactsRead; // the reply above was read
    ItDriveCache cache;
    char productName[80];
    U32 pciDeviceId;
    U32 pciRevisionId;
    U8 cacheState;
    U8 is64Bit;
    U16 infoPciIds[4];
    U32 domainId;
    U8 refreshAfterDiscovery;
    U32 pdFwRevCount;
    kelvra::access::GrowingTable<ItPdFwRev, kMaxPds> pdFwRev;
    // Not 0: the driver instance answered its management interface but not
    // its first request; the controller is listed and every request to it
    // fails with this status.
    U32 discoveryStatus;
};

// The type a device's standard INQUIRY data give it: a PCIe device's low four
// bits, else five, a host-managed zoned disk counted as a disk.
U8 InquiryDevType(const ItPdInfo &e, const U8 *inquiry);
// A device kept without its INQUIRY takes the type `inquiry` gives it, in `e`
// and, under the write lock, in its live record. The caller holds no access.
void TakeInquiryType(CZVCtrl *ctrl, ItPdInfo &e, const U8 *inquiry);
// Asks a device kept without its INQUIRY again (once in a command): 0 once it
// answers, its type then in the cache; else the INQUIRY's status.
U32 AskInquiryAgain(CZVCtrl *ctrl, ItPdInfo &e);

struct CZVSystem {
    pthread_mutex_t m_mutex;
    pthread_mutex_t m_CacheUpdateMutex;
    bool mutexesReady;
    U16 pageSizeCache[31][16];
    char libPath[1024];
    U32 count;
    CZVCtrl ctrl[ZV_MAX_CONTROLLERS];
    U32 initDone;
    U8 libParam[kLibParamSize];
    U8 supportUnknownScsi;
};
// Zeroed static storage: nothing runs at the program's start to make it.
static_assert(std::is_trivial<CZVSystem>::value, "the system record is plain data");
extern CZVSystem gZVSystemIT;
extern std::atomic<U32> gQuitAEN;
extern std::atomic<U8> gZVExitEnclosureMonitor;

CZVCtrl *GetCtrl(CZVSystem *sys, U32 ctrlId);
CZVCtrl *GetCtrlByPosition(CZVSystem *sys, U32 position);
U8 GetCtrlIndex(CZVSystem *sys, U32 ctrlId);
// A fresh record for the controller behind `handle` at position count, with
// its id and mutex, or null (with the mutex status) when the mutex fails.
CZVCtrl *AddCtrl(CZVSystem *sys, U32 handle, U32 *status);
void RemoveCtrl(CZVSystem *sys, U32 ctrlId);
void CtrlCleanUp(CZVCtrl *record);
void SetCtrlId(CZVCtrl *record, U32 position);
U32 GetCtrlId(const CZVCtrl *record);
pthread_mutex_t *GetCtrlMutex(CZVCtrl *record);
U32 GetCtrlHandle(U32 ctrlId);
U8 GetCtrlBus(U32 ctrlId);
U8 GetCtrlDev(U32 ctrlId);
U8 GetCtrlFunc(U32 ctrlId);
U32 CZVSystem_GetCount(CZVSystem *sys);
U32 CZVSystem_IsInitDone(CZVSystem *sys);
void CZVSystem_SetInitDone(CZVSystem *sys, U32 value);
int IsCtrlIT(U32 ctrlId);
// The controller's IOC facts were read and name integrated RAID (capability bit 12).
bool FactsNameIntegratedRaid(const CZVCtrl *ctrl);
U32 isSwitchController(U32 ctrlId, U32 *flag);
U32 InitLib(ZV_LIB_CMD_PARAM_T *request, ZV_CTRL_LIST_T *list);
U32 DiscoverCtrl(ZV_CTRL_LIST_T *list);
U32 GetCtrlList(ZV_LIB_CMD_PARAM_T *request);
void FillCtrlList(ZV_CTRL_LIST_T *list);
void ExitLib();
U32 CleanLibrary();
U32 SetSASAddresses(CZVCtrl *record);
U32 UpdateCtrlCache(CZVCtrl *record);
void CZVSystem_GetLibParam(CZVSystem *sys, U8 *out);
void CZVSystem_SetLibParam(CZVSystem *sys, const U8 *in);

// ---- POSIX support ----

U32 ZVInitMutex(pthread_mutex_t *mutex);
U32 ZVAcquireMutex(pthread_mutex_t *mutex);
U32 ZVReleaseMutex(pthread_mutex_t *mutex);
U32 ZVDestroyMutex(pthread_mutex_t *mutex);
void Sleep(U32 milliseconds);
U32 GetDebugFileName(char *out, U32 size, int iniFlag);
U32 GetOSVersion(TZ_DRV_DRIVER_VERSION *version);
U32 GetPartitionInfoFunc(U32 ctrlId, U8 osDriveNumber, void *buffer, U32 size);

// ---- ESXi platform layer ----

extern kelvra::access::MgmtChannel gItChannel;
U32 OSSpecificInitialize();
void OSSpecificUninitialize();
U32 vmwareNativeDriverDiscovery();
U32 OSSpecificInit();
U32 OSSpecificDiscoverCtrl();
U32 GetAdapterInfo(U32 ctrlId, U8 *info80);
U32 GetAdapterInfoCommon(U32 ctrlId, U8 *info80);
U32 DriverPassThru(U32 ctrlId, U32 request, void *buffer, U32 length, U32 *returned);
U32 SendZmiIoctl(ZV_ZMI_IOCTL_T *request);
U32 ResetControllerFunc(U32 ctrlId);
U32 GetPCIInfoFunc(U32 ctrlId, U8 *buffer, U32 length);
void DestroyMgmtHandles();
// Closes the driver's control device when it is open.
void CloseDriverDevice();
U32 GetDriverParams(vmk_MgmtUserHandle handle);
// The driver's whole IOC information record (92 bytes) of an interface, read
// once while requests may hold; the platform's result.
int InvokeIocInfo(vmk_MgmtUserHandle handle, U8 *record);
void RetrieveNewAens();

// ---- debug log ----

void DebugLog(U32 level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void DebugHexDump(U32 level, const char *title, const void *data, U32 length);
U32 DebugInit();
void CZVDebug_ReadIniFile();
void CZVDebug_CleanUp();
U8 CZVDebug_GetLevel();
int CZVDebug_IsAppend();
const char *CZVDebug_GetDebugDirPath();
U8 CZVDebug_GetDisableLogVal();
// Holds the log's settings still while a thread changes them: loggers on
// other threads read them under the same lock.
class CZVDebugSettingsLock {
public:
    CZVDebugSettingsLock();
    ~CZVDebugSettingsLock();
    CZVDebugSettingsLock(const CZVDebugSettingsLock &) = delete;
    CZVDebugSettingsLock &operator=(const CZVDebugSettingsLock &) = delete;

private:
    bool held_;
};
U32 CZVDebug_SetLevel(U8 level);
U32 CZVDebug_SetAppend(U8 overwrite);
U32 CZVDebug_SetDebugFileName(const char *directory);
void CZVDebug_SetDisableLogVal(U8 value);
U8 Debug_GetSCSIRetryCount();
U8 Debug_GetSCSIInqRetryCount();
U8 Debug_GetFwDownloadTimeout();

// ---- configuration pages ----

struct ZV_IT_CONFIG_PAGE_T {
    U8 *pData;
    U32 ctrlId;
    U32 dataLen;
    U8 request[28];
};

void InitConfigPage(ZV_IT_CONFIG_PAGE_T *picp, U32 ctrlId, U8 pageType, U8 pageNumber, U8 extType, U32 address,
                    U8 *buffer, U32 length);
// The read helpers of the configuration pages: each read says its kind
// (LibraryReads.h).
U32 GetConfigPageSize(ZV_IT_CONFIG_PAGE_T *picp, ReadKind kind);
U32 GetConfigPage(ZV_IT_CONFIG_PAGE_T *picp, U8 action, ReadKind kind);
U32 WriteConfigPage(ZV_IT_CONFIG_PAGE_T *picp, U8 action);
// The status that stops a write now: a read of this command or of the request
// that runs that failed or cannot be so and that nothing answered for
// (LibraryReads::stopWrite); logged with `where`. 0: the write may go.
U32 WriteBlocked(const char *where);
U32 GetSASConfigPageFunc(ZV_LIB_CMD_PARAM_T *request);
U32 DoIoUnitControlRequestResponse(U8 phy, U32 ctrlId, U8 operation, U8 *reply28);
// Sends one ZMI message under the status conventions of the page primitives.
U32 SendZmiMessage(ZV_ZMI_IOCTL_T *zmi, bool checkIocStatus);

// ---- controller information ----

U32 GetIOCFacts(U32 ctrlId, U8 *reply68);
// The controller's IOC facts in `m_iocFactsReply`: those discovery read, else
// read now and kept when they answer. Not 0: they could not be read (the
// read's failure pending for the request that runs); the reply is not to be
// looked at.
U32 ReadIocFacts(CZVCtrl *ctrl);
U32 GetPortFacts(U32 ctrlId, U8 *reply28);
U32 GetIOCPage0(U32 ctrlId, U8 **page);
U32 GetManufacturingPage0(U32 ctrlId, U8 **page);
U32 GetManufacturingPage2(U32 ctrlId, U8 **page, U8 action);
U32 GetManufacturingPage10(U32 ctrlId, U8 **page);
U32 GetManufacturingPage19(U32 ctrlId, U8 **page);
U32 GetManufacturingPage30(U32 ctrlId, U8 **page);
U32 GetIoUnitPage3(U32 ctrlId, U8 **page);
U32 GetIoUnitPage8(U32 ctrlId, U8 **page);
U32 GetManufacturingPage5(U32 ctrlId, U8 **page);
U32 GetManufacturingPage7(U32 ctrlId, U8 **page, U8 action);
U32 GetManufacturingPage9(U32 ctrlId, U8 **page);
U32 GetIoUnitPage0(U32 ctrlId, U8 **page);
U32 GetIoUnitPage7(U32 ctrlId, U8 **page);
U32 GetIoUnitPage11(U32 ctrlId, U8 **page);
U32 GetIoUnitPage12(U32 ctrlId, U8 **page);
U32 GetSasIOUnitPage0(U32 ctrlId, U8 **page);
U32 GetSasIOUnitPage1(U32 ctrlId, U8 **page);
U32 GetPcieIOUnitPage0(U32 ctrlId, U8 **page);
// `got`, when given, the bytes the page holds as read.
U32 GetPcieIOUnitPage1(U32 ctrlId, U8 **page, U32 *got = nullptr);
U32 GetSASPhyPage0(U32 ctrlId, U8 **page, U32 phy);
U32 GetSASDevicePage0(U32 ctrlId, U16 handle, U8 form, U8 **page);
U32 GetIOCExtMfgPage49(U32 ctrlId, U8 **page);
U32 GetEKMHelperExtendedPage(U32 ctrlId, U8 pageNumber, U8 **page);
U32 GetSecurityPage0(U32 ctrlId, U8 **page, U8 slotGroup, U8 slot);
U32 SetIOUnitPage1(U32 ctrlId, U8 *page);
U32 GetCtrlInfoFunc(U32 ctrlId, TZ_CTRL_INFO *info);
U32 GetChipName(U32 deviceId, U32 revisionId, char *out);
const char *translateIocStatus(U32 status);

// ---- images ----

U32 UploadImage(U32 ctrlId, U8 imageType, U8 *buffer, U32 bufferSize, U32 offset, U32 *actualSize);
U32 doFwDownload(U32 ctrlId, U8 imageType, const U8 *data, U32 size, U32 offset);
// The whole image in one message with a sense area; no request path uses it.
U32 doBiosDownload(U32 ctrlId, U8 imageType, const U8 *data, U32 size);
U32 genCrc32(const U8 *data, U32 length);
U32 UseToolBoxToClean(U32 ctrlId, U32 flags);
U32 DeviceIdCompare(U16 imageDeviceId, U16 controllerDeviceId, U8 isCbb);
U32 GetFirmwareExtendedImage(U32 ctrlId, const U8 *image, U32 length, size_t *found, U32 *size, U8 wanted, U8 isCbb);
U32 ValidateFirmwareImage(const U8 *image, U32 size, U32 ctrlId, U8 *imageFlag, U8 flashMask);
// `keepFile` is set when the save file holds pages the erase cleared and
// that were not written back.
U32 DownloadFirmware(U32 ctrlId, const U8 *image, U32 size, bool *keepFile);
// Manufacturing pages kept across a downgrade.
U32 StoreOrRestoreConfigPage(U32 ctrlId, U8 operation);
void ResetManPageSaveState();
// Pages of the save image not written back (a restore not run, or pages it skipped).
U32 ManPagesNotRestored();
const char *SaveFileName();
std::string SaveFilePath();
U32 ConvertDec(const char *text, U32 *value);
U32 ComparePageData(const U8 *a, const U8 *b, U32 length);
U32 FlashCtrlFirmware(ZV_LIB_CMD_PARAM_T *request);
U32 ValidateBiosImage(const U8 *image, U32 size, U32 ctrlId);
U32 verifyBiosFcodeImage(U16 deviceId, const U8 *image, U32 size, U8 codeType, U8 basicOnly);
U32 doBiosFcodeDownload(const ZV_LIB_CMD_PARAM_T *request, U16 deviceId, U8 component);
U32 UploadCtrlImage(ZV_LIB_CMD_PARAM_T *request);
U32 ClearCtrlFlash(ZV_LIB_CMD_PARAM_T *request);
U32 FireSATACmd(U32 ctrlId, ZV_STP_PASSTHRU_T *stp);
U32 FireNVMECmd(U32 ctrlId, ZV_NVME_ENCAPSULATION_T *nvme);
U32 FireSMPCmd(U32 ctrlId, U8 *record, U8 withPort);
U32 SendSTPPassthru(ZV_LIB_CMD_PARAM_T *request);
U32 SendNVMEEncapPassthru(ZV_LIB_CMD_PARAM_T *request);
U32 SendSMPPassthru(ZV_LIB_CMD_PARAM_T *request, U8 ext);
U32 ResetPhyLink(ZV_LIB_CMD_PARAM_T *request);
U32 genCrc32Seed(const U8 *data, U32 length, U32 seed);
U32 is64BitProcessorCapable(U32 ctrlId);
U32 GetBIOSVersion(U32 ctrlId, U32 *x86, U32 *efi, U32 *fcode);
// Logs an option-ROM image's version texts.
void printWhatString(const char *name, const U8 *image, U32 size);
// The version word of the first image of a code type (0 x86, 3 EFI) in a ROM region; 0 when there is none.
U32 GetPciOptionRomImageVersion(U8 codeType, const U8 *image, U32 size);

// ---- request handlers ----

U32 GetLibVersion(ZV_LIB_CMD_PARAM_T *request);
U32 GetExtLibVersion(ZV_LIB_CMD_PARAM_T *request);
U32 GetPartitionInfo(ZV_LIB_CMD_PARAM_T *request);
U32 GetLibParameters(ZV_LIB_CMD_PARAM_T *request);
U32 SetLibParameters(ZV_LIB_CMD_PARAM_T *request);
U32 GetCtrlInfo(ZV_LIB_CMD_PARAM_T *request);
U32 GetCtrlProp(ZV_LIB_CMD_PARAM_T *request);
U32 GetPCIInfo(ZV_LIB_CMD_PARAM_T *request);
// Bus type from the capability list: 1 PCI, 2 PCI Express, 3 PCI-X.
U32 GetPCIBusType(U32 ctrlId, U8 *type);
U32 GetDriverVersion(ZV_LIB_CMD_PARAM_T *request);
U32 GetPDList(ZV_LIB_CMD_PARAM_T *request);
U32 SendDCMDPassthru(ZV_LIB_CMD_PARAM_T *request);
U32 SendSCSIPassthru(ZV_LIB_CMD_PARAM_T *request);
U32 FireScsiCmd(U32 ctrlId, ZV_SCSI_PASSTHRU_T *pt);
U32 PassThroughTarget(U32 ctrlId, U16 deviceId, U16 *targetId, const char *caller);
U32 GetPackageVersion(U32 ctrlId, char *text);
U32 GetFirmwareVersion(U32 ctrlId, char *text);
void PrintVersions();
void FormatSASAddr(U64 address, char *text);
U32 GetPDListIT(U32 ctrlId, void *buffer, U32 size);
U32 GetPDInfoFunc(U32 ctrlId, U16 deviceId, TZ_PD_INFO *info);
// One configuration page (read current) into `out`, at least `length` bytes, zero-padded.
U32 ReadConfigPageInto(U32 ctrlId, U8 type, U8 ext, U8 number, U32 length, U32 address, std::vector<U8> &out);
U32 GetSASPhyConnection(U32 ctrlId, TZ_SAS_PHY_CONNECTIONS *table, U8 countFromIoUnit);
U32 GetPCIeLaneConnection(U32 ctrlId, TZ_PCIE_LANE_CONNECTIONS *table);
U32 GetTopologyInfo(ZV_LIB_CMD_PARAM_T *request);
// PSoC on the two-wire bus, platform security, refused programming requests.
U32 psocReserveChannel(ZV_LIB_CMD_PARAM_T *request);
U32 psocReleaseChannel(ZV_LIB_CMD_PARAM_T *request);
U32 psocIstwiRead(ZV_LIB_CMD_PARAM_T *request);
U32 psocIstwiWrite(ZV_LIB_CMD_PARAM_T *request);
U32 psocReadVersion(U32 ctrlId, U8 *out8);
U32 psocGetPartNo(U32 ctrlId, U8 *out8);
U32 psocWriteSubCmd();
U32 PsocOperation(ZV_LIB_CMD_PARAM_T *request);
U32 PsocGetPartNumber(ZV_LIB_CMD_PARAM_T *request);
U32 SpdProgramming(ZV_LIB_CMD_PARAM_T *request);
U32 SbrProgramming(ZV_LIB_CMD_PARAM_T *request);
U32 ExportCSR(U32 ctrlId, ZV_LIB_CMD_PARAM_T *request);
U32 ImportCertificateChain(U32 ctrlId, ZV_LIB_CMD_PARAM_T *request);
U32 SlotManagement(U32 ctrlId, ZV_LIB_CMD_PARAM_T *request);
U32 SendDCMDEmulation(ZV_LIB_CMD_PARAM_T *request, U32 *status);
U32 LocatePD(U32 ctrlId, U16 deviceId, U8 stop);
U32 FireSEPRequest(U32 ctrlId, U8 *request32);
U32 GetPDInfo(ZV_LIB_CMD_PARAM_T *request);
U32 GetPDAllowedOperation(ZV_LIB_CMD_PARAM_T *request);
U32 GetDriveMapInfoFunc(U32 ctrlId, U8 *map);
U32 GetDriveMapInfo(U32 ctrlId, U8 *map);
U32 GetPDDistribution(ZV_LIB_CMD_PARAM_T *request);
// Host SCSI disks by number: /dev/sd<letters>.
struct ZV_OS_SCSI_ADDRESS {
    U8 targetId, lun, pathId, portNumber;
};
U32 get_os_device_name_from_device_number(int number, char *letters, U32 size);
U32 get_os_channel_target_lun(const char *path, ZV_OS_SCSI_ADDRESS *address);
U32 GetDeviceSCSIAddress(U32 hostNo, int deviceNumber, ZV_OS_SCSI_ADDRESS *address, char *name, U32 size);
U32 FireSCSIInquiryByDevName(const char *path, U8 page, U32 length, U8 *data);
U32 FireScsiInquiryByDevNum(int number, U8 page, U32 length, U8 *data);
U32 GetOSVPD83Func(U32 hostNo, int deviceNumber, ZV_OS_SCSI_ADDRESS *address, char *name, U32 size, U8 *out96);

// ---- diagnostic buffers ----

U32 SendDiagnosticIoctl(U32 ctrlId, U32 operation, U8 *buffer, U32 length);
U32 SendDiagnosticTriggerIoctl(U32 ctrlId, U32 type, U32 direction, U8 *buffer, U32 length);
U32 SendReceiveDiagBufferQueryExtFunc(U32 ctrlId, U8 *record);
// Size rules of a register record (buffer type at 0, size at 4): 0 or 0x8121.
U32 DiagBufferSizeCheck(const U8 *registerRecord);
// Logs why an extended query's buffer was released; returns 0.
U32 PrintExtendedQueryDetails(const U8 *extendedQueryRecord);
U32 SendReceiveDiagBufferExtendedQueryExtFunc(U32 ctrlId, U8 *record);
U32 SendDiagBufferRegisterExtFunc(U32 ctrlId, U8 *record);
U32 SendReceiveDiagBufferReadExtFunc(U32 ctrlId, U8 *record);
U32 SendDiagBufferUnregisterExtFunc(U32 ctrlId, U8 *record);
U32 SendDiagBufferReleaseExtFunc(U32 ctrlId, U8 *record);
U32 SendDiagBufferTriggerExtFunc(U32 ctrlId, U8 *record);

// Unaligned little-endian fields of records the library builds itself.
inline U32 ld32(const U8 *p) {
    U32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline U16 ld16(const U8 *p) {
    U16 v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void st32(U8 *p, U32 v) { std::memcpy(p, &v, 4); }
inline void st16(U8 *p, U16 v) { std::memcpy(p, &v, 2); }

// ---- events: sequence queue, event-log mapping, registrations ----

enum : U32 {
    kDriverEventSize = 200,
    kFirmwareLogEntrySize = 48,
    kEventDetailSize = 256,
    kMaxRegistrations = 64,
    kLibEventSlots = 128,
    kOwnRegId = 0xFFFFFFFE,
};

struct CCircularQueue {
    U64 seqSpace;
    U32 *m_seqQueue;
    U8 *m_evtDataQueue;
    U16 m_count;
    U8 type;
    U16 maxEvents;
};

extern U64 MAX_U32_SEQUENCE_SPACE;
extern U64 MAX_U16_SEQUENCE_SPACE;
U32 CCircularQueue_Constructor(CCircularQueue **out, U8 type, const void *events, U16 maxEvents);
void CCircularQueue_dtor(CCircularQueue *queue);
int GetElementIndex(const CCircularQueue *queue, U32 seqNum);
int GetNewestElementIndex(const CCircularQueue *queue);
int GetOldestElementIndex(const CCircularQueue *queue);
int GetQueueCount(CCircularQueue *queue, U32 *seqNum, U32 ctrlId);
U32 QueueSeqAt(const CCircularQueue *queue, int index);
const U8 *QueueRecordAt(const CCircularQueue *queue, int index);
int sortDriverEvents(const void *a, const void *b);
int sortFirmwareLog(const void *a, const void *b);
int sortParvelEvents(const void *a, const void *b);
int sortSeqQueue(const void *a, const void *b);

// One mapping call: the queue walked, the filter, the first sequence number
// and, in and out, the number of records.
struct ZV_IT_MAP_EVENT_T {
    CCircularQueue *queue;
    U32 ctrlId;
    TZ_EVT_CLASS_LOCALE cl;
    U32 startSeqNum;
    U32 count;
};

struct ZvEventDescription {
    U32 code;
    U16 locale;
    S8 eventClass;
    U8 argType;
    const char *description;
};
const ZvEventDescription *EventDescriptionOf(U32 code);

extern U16 gMaxDriverEvents;
extern U8 gZVEvent[ZV_MAX_CONTROLLERS][kLibEventSlots][kEventDetailSize];
extern U32 gZVEventCount[ZV_MAX_CONTROLLERS];
extern U32 gMaxZvitEvents[ZV_MAX_CONTROLLERS];
extern pthread_mutex_t gZVEventMutex;

U32 GetLogPage0(U32 ctrlId, U8 **page);
U32 ClearLogPage0(U32 ctrlId);
U32 GetEventSequenceInfoFunc(U32 ctrlId, TZ_EVT_LOG_INFO *info);
U32 GetFirmwareLogWithMutex(U32 ctrlId, U8 **page);
U32 GetDriverEventsWithMutex(U32 ctrlId, U8 *buffer, U32 size);
void MapFirmwareLog(ZV_IT_MAP_EVENT_T *walk, TZ_EVT_DETAIL *out);
void MapDriverEvents(ZV_IT_MAP_EVENT_T *walk, TZ_EVT_DETAIL *out);
U32 MapFirmwareLogWithMutex(U32 ctrlId, ZV_IT_MAP_EVENT_T *walk, TZ_EVT_DETAIL *out);
U32 MapDriverEventsWithMutex(U32 ctrlId, ZV_IT_MAP_EVENT_T *walk, TZ_EVT_DETAIL *out);
U32 GetEventDetailsFunc(U32 ctrlId, U32 seqNum, U32 size, U32 classLocale, TZ_EVT_LIST *out);
// The first 88 bytes of an event's CDB-and-sense argument, passed by value.
struct ZvCdbSenseArg {
    U8 bytes[88];
};
void GenerateDescStr(char *out, U8 argType, const char *format, U8 count, ...);
void StrArgPd(U32 pd, char *out);
void StrArgPdState(U16 state, char *out);
U64 GetLocalTime(U64 seconds);
U32 GetCurrentTimeStamp();
U32 GetFwEventTime(U64 ts);
void FillMrPdAddressArgs(TZ_PD_ADDRESS *address, U32 ctrlId, const ItPdInfo *pd, TZ_EVT_ARG_PD *arg);
int isZonedEnclosureHandle(ItDriveCache *cache, U16 enclIndex);
U16 GetPDEnclIndexByFWEnclIndex(CZVCtrl *ctrl, U16 fwEnclIndex);
U32 MapDevHandleToTargetId(U32 ctrlId, U16 devHandle, U32 *targetId);

U32 GetEventQuery(U32 ctrlId, U8 *reply20);
U32 EnableEvent(U32 ctrlId, const U8 *mask16);
U32 GetEventsPageFunc(U32 ctrlId, U8 *buffer, U32 size);
U32 RegisterForAEN(ZV_LIB_CMD_PARAM_T *request);
U32 UnRegisterAEN(U32 regId);
U32 GetEventSequenceInfo(ZV_LIB_CMD_PARAM_T *request);
U32 GetEventDetails(ZV_LIB_CMD_PARAM_T *request);
U32 ClearEvents(ZV_LIB_CMD_PARAM_T *request);
U32 InternalRegisterForAEN(ZV_CTRL_LIST_T *list);
void CAenRegistration_Initialize();
U32 CAenRegistration_InitMutex();
void CAenRegistration_CleanUp();
U32 CAenRegistration_Register(const U8 *input780, U8 *output264);
U32 CAenRegistration_UnRegister(U32 regId);
U32 CAenRegistration_GetDriverMark(U32 position);
void CAenRegistration_SetDriverMark(U32 position, U32 value);
U32 CAenRegistration_GetFirmwareMark(U32 position);
void CAenRegistration_SetFirmwareMark(U32 position, U32 value);
void RewindFirmwareLogRegistrations(U32 ctrlId);
bool IsEventMaskValid(U32 classLocale);
bool IsEventValid(U32 eventClassLocale, U32 filterClassLocale);
U32 SetupAenHandler();
void CleanupAenHandler();
U32 ZVCreateEventThread(void *record);
void AenEventThreadBody(void *record);

// ---- enclosures ----

U32 FireSCSIInquiry(U32 ctrlId, U16 targetId, U8 allocLen, U8 *buffer, U8 pageCode);
U32 GetSASEnclosurePage0(U32 ctrlId, U16 handle, U8 form, U8 **page);
// The status of the enclosure page read that left a device out of the last
// walk, 0 when none did.
U32 LeftOutStatus(U32 ctrlId);
U16 GetEnclSlotCount(U32 ctrlId, U16 encl, const U8 *config, U8 *slotOffsetValid, U16 *firstSlot, U16 *pdIdList,
                     U32 capacity, const std::vector<TZ_PD_ADDRESS> *pds);
U16 SESEnclGetElemOffset(const U8 *config, U8 type, U32 index);
U32 FillEnclStatus(const U8 *config, U8 *status, const U8 *page);
U32 FillEnclStatusEx(const U8 *config, U8 *statusEx, U8 *page);
void FillEnclElemHealth(U32 code, U16 *counters);
void SwapBytes(const U8 *src, U8 *dst, U32 n);
void swapShort(U16 *value);
U32 GetEnclosurePages(U32 ctrlId, U16 encl, U8 page, U32 length, U8 *out);
U32 SetEnclosurePages(U32 ctrlId, U16 encl, U32 length, U8 *page);
U32 IsEnclHavingMultipleScdnrySubEncl(U32 ctrlId, U16 encl);
U32 FireEnclConfig(U32 ctrlId, U16 encl, U8 *config);
U32 GetEnclListFunc(U32 ctrlId, TZ_ENCL_LIST *list);
U32 GetEnclListFuncExt(U32 ctrlId, ZV_LIB_CMD_PARAM_T *request);
U32 GetEnclStatusFunc(U32 ctrlId, U16 encl, U32 bufferLength, U8 *status);
U32 GetEnclStatusExFunc(U32 ctrlId, U16 encl, U32 bufferLength, U8 *status);
U32 ShutdownEnclWithId(U32 ctrlId, U16 encl);
U32 GetEnclList(ZV_LIB_CMD_PARAM_T *request);
U32 GetEnclConfig(ZV_LIB_CMD_PARAM_T *request);
U32 GetEnclStatus(ZV_LIB_CMD_PARAM_T *request);
U32 GetEnclStatusEx(ZV_LIB_CMD_PARAM_T *request);
U32 SetEnclElement(ZV_LIB_CMD_PARAM_T *request);
U32 ShutdownEncl(ZV_LIB_CMD_PARAM_T *request);

// ---- enclosure health ----

U32 GetCtrlHealthwithId(U32 ctrlId, U8 *health);
U32 GetCtrlHealth(ZV_LIB_CMD_PARAM_T *request);
U32 GetSystemHealth(ZV_LIB_CMD_PARAM_T *request);
U32 initEnclosureStatus(U32 ctrlId, U16 encl, U16 enclIndex);
U32 getEnclosureFault(U32 ctrlId, U16 encl, U16 enclIndex);
void monitorEnclosureFault();
U32 initPdFwRevList(U32 ctrlId, U16 deviceId);
// Compares the recorded drive firmware revisions with the drives of a TZ_PD_LIST of `size` bytes.
U32 monitorPdFwRev(U32 ctrlId, const U8 *pdList, U32 size);
U32 setupEnclosureFaultMonitor();

} // namespace parvelit
