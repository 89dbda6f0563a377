#pragma once
// The IR controller-access library: its process-wide records and the
// functions its parts call one another by. Everything lives in namespace
// parvelir except the entry point ProcessLibCommandIR3.
#include <pthread.h>

#include <atomic>

#include <cstdarg>
#include <cstdlib>
#include <optional>
#include <vector>

#include "ByteReader.h"
#include "LibraryReads.h"
#include "MgmtChannel.h"
#include "TzStructs.h"
#include "ZvLibCmd.h"
#include "zvirpages.h"

U32 ProcessLibCommandIR3(ZV_LIB_CMD_PARAM_T *request);

namespace parvelir {

using kelvra::access::FreeZmiIOCTL;
using kelvra::access::ZV_ZMI_IOCTL_T;

// Statuses of the IR library beyond those of ZvLibCmd.h.
enum : U32 {
    ZV_SUCCESS = 0,
    ZV_ERR_NOT_VMWARE_HOST = 0x8002,
    ZV_ERR_THREAD_FAILED = 0x8003,
    ZV_ERR_IT_FIRMWARE = 0x800D,
    ZV_ERR_DRIVER_NOT_64BIT = 0x8043,
    ZV_ERR_ENCL_NO_SLOTS = 0x8042,
    ZV_ERR_INVALID_CONFIG_PAGE = 0x8111,
    ZV_NATIVE_NO_REPLY = 0x7FFF,
};

enum : U32 {
    kIrCtrlIdBase = 0x04000000,
    kFreeCtrlId = 255,
    kLibParamSize = 2569,
    kIocFactsSize = 68,
    kMaxSasAddresses = 8,
    kCtrlTypeIT = 2,
    kCtrlTypeIR = 3,
};

// ---- drive cache ----

struct ZV_IR_PD_INFO_T {
    U16 deviceId;
    U16 deviceHandle; // 0xFFFF: record not valid
    U16 targetId;
    U16 volTargetId;
    U16 enclDeviceId;
    U16 enclHandle;
    U8 slotNumber;
    U8 physDiskNum; // 0xFF: no RAID member or hot spare
    U8 physDiskState;
    U8 offlineReason;
    U32 deviceInfo;
    U64 sasAddr;
    // Enclosure of the drive (enclosure page 0); the SEP record holds its own device id in enclDeviceId.
    U16 sepDevHandle;
    U16 partnerEnclDeviceId;
    U8 enclIndex;      // low byte of the enclosure handle; 0 for SGPIO management
    U8 enclMgmtType;   // 0 none, 1 SES, 2 SGPIO
    U8 sgpioEnclIndex; // enclosure handle of an SGPIO-managed enclosure
    U8 devType;        // peripheral device type of the standard INQUIRY data
    U8 pathCount;
    U8 brokenPathMask;
    U64 enclLogicalId;
    U64 sasAddr2; // the device through its second path, or the WWID of a broken path
    U8 bus;
    U8 sepBus, sepTargetId; // the SEP's bus and target (on the SEP record itself)
    U8 partnerEnclIndex;    // low byte of the enclosure handle of the second path
    U16 partnerTargetId;    // target id of the second path; 0xFFFF none
    U8 inquiryFailed;       // kept without its INQUIRY: devType unknown, not listed, until it answers
    // 0, or the status of a RAID disk page of the drive the walk could not
    // read: its marks are the configuration's alone and its state unknown.
    U32 marksUnread;
    // 0, or the status of its enclosure page the walk could not read: kept,
    // not listed.
    U32 enclosureUnread;
};

struct CZVIRPDInfo {
    U32 m_count;
    ZV_IR_PD_INFO_T m_pdInfo[256];
    U32 m_pdRmvdCount;
    ZV_IR_PD_INFO_T m_removed_pdInfo[256];
    // 0, or the status of the read that left the last walk incomplete.
    U32 m_buildStatus;
    // What made the last walk's pages inconsistent; empty: nothing.
    char m_inconsistent[96];
    // The ids of the list hold: a walk read the whole topology, or numbered
    // from one that did.
    U8 m_idsKept;
    // A volume's page could not be read, so the last walk left its check
    // against the configuration unmade: the list answers, and is walked
    // again when asked.
    U8 m_checkUnmade;
    // 1 + the changes counter at the last walk made for that; 0 none.
    U32 m_uncheckedWalkAt;
    // 0, or the status of the device page the last walk ended at, after
    // device m_stepAfter: the devices after it are unread, those before kept.
    U32 m_stepFailed;
    U16 m_stepAfter;
    // The walk ended before a processor an enclosure of its drives names: a
    // caller over the drives found before answers for that end.
    U8 m_endedBeforeProcessor;
};

// Readers of the drive lists and their refreshes: a reader count shared by
// every controller (65535 while a refresh holds the lists) and the refresh's
// flags. Readers wait while a refresh holds the lists, unless they read from
// inside it (force, or the refreshing thread itself).
struct CZVCacheInfo {
    U32 getPdInfoAccess();
    void setPdInfoAccess(U32 count);
    void waitAndGetReadAccess(bool force);
    void stopAccess();
    bool IsUpdateCtrlCacheCompleted();
    bool IsUpdateCtrlCacheInProgress();
    bool IsUpdateCtrlCacheAborted();
    bool IsUpdateCtrlCacheAbortRequested();
    void StartCacheUpdate();
    void CompleteCacheUpdate();
    void RequestAbortCacheUpdate();
    void AbortCacheUpdate();
};
extern CZVCacheInfo gZVCacheInfo;

// One read of the drive lists (and the ports of a controller), entered and
// left around a lookup; what the caller needs is copied out inside it.
class ReadAccess {
public:
    explicit ReadAccess(bool force = false) { gZVCacheInfo.waitAndGetReadAccess(force); }
    ~ReadAccess() { gZVCacheInfo.stopAccess(); }
    ReadAccess(const ReadAccess &) = delete;
    ReadAccess &operator=(const ReadAccess &) = delete;
};

// A write to the lists outside a refresh: the cache update mutex, then the
// lists once the readers inside a lookup leave (on the refreshing thread both
// are held already). Never taken inside a ReadAccess of the same thread.
class ListsWrite {
public:
    ListsWrite();
    ~ListsWrite();
    bool held() const { return locked_; }
    ListsWrite(const ListsWrite &) = delete;
    ListsWrite &operator=(const ListsWrite &) = delete;

private:
    const bool locked_, own_;
};

// Copies of the records, read under read access.
std::optional<ZV_IR_PD_INFO_T> GetPdInfoByDeviceId(const CZVIRPDInfo *list, U16 deviceId);
std::optional<ZV_IR_PD_INFO_T> GetPdInfoByTargetId(const CZVIRPDInfo *list, U16 targetId);
// Removed drives by target id of their first or second path.
std::optional<ZV_IR_PD_INFO_T> GetPdInfoForEventByTargetId(const CZVIRPDInfo *list, U16 targetId);
std::optional<ZV_IR_PD_INFO_T> GetPdInfoForEventByPartnerTargetId(const CZVIRPDInfo *list, U16 targetId);
U32 GetPhysDiskNumByDeviceId(const CZVIRPDInfo *list, U16 deviceId, U8 *physDiskNum);
// Whether the drive list holds the record: one kept without its INQUIRY is
// left out until it answers.
bool IsListedPd(const ZV_IR_PD_INFO_T &r);
// The records the drive list holds, and the disks among them.
U32 GetPdCount(const CZVIRPDInfo *list);
U32 GetPdDiskPresentCount(const CZVIRPDInfo *list);

// ---- controller and system records ----

struct CZVCtrl {
    U32 m_id;
    U32 m_portNum;
    U8 m_ctrlType;
    U32 m_handle;
    U8 m_pciBus, m_pciDevice, m_pciFunction;
    U8 m_adapterType;
    pthread_mutex_t m_mutex;
    bool mutexReady;
    U32 m_portCount;
    U64 m_sasAddress[kMaxSasAddresses];
    // Not 0: the reads the ports and their SAS addresses come from failed
    // (at discovery, or when last asked); they are read again when asked for.
    U32 portsStatus;
    U8 m_iocFactsReply[kIocFactsSize];
    U32 m_ioc6CapabilitiesFlags;
    U8 m_maxVolumes;
    U8 m_maxPhysDisks;
    U32 m_iocNumber;
    U32 iocState;
    char packageVersion[12];
    U8 foreignGuids[196];            // count, then the handles of the last scan's foreign volumes
    U32 biosX86, biosEfi, biosFcode; // boot ROM versions, read once (x86 0: not read yet)
    // Not 0: the driver instance answered its management interface but not
    // its first request; the controller is listed and every request to it
    // fails with this status.
    U32 discoveryStatus;
    // Last: a new record clears what comes before it.
    CZVIRPDInfo m_irPdInfo;
};

// Controller records are made when a controller is first added and kept for
// the life of the process (pointers to them outlive a library clean-up).
// Every member has its start value: the registry is a compile-time constant
// that no start of the program writes.
struct CZVSystem {
    pthread_mutex_t m_mutex{};
    pthread_mutex_t m_CacheUpdateMutex{};
    bool mutexesReady = false;
    U8 scsiRetryCount = 20;
    char libPath[1024] = {};
    U32 count = 0;
    CZVCtrl *ctrl[ZV_MAX_CONTROLLERS] = {};
    U32 initDone = 0;
    U8 libParam[kLibParamSize] = {};
    // Read and written by every thread that reads a page.
    std::atomic<U16> pageLengthCache[24][16] = {};
};
extern CZVSystem gZVSystemIR;
extern std::atomic<U32> gQuitAEN;
extern std::atomic<U8> gZVExitEnclosureMonitor;
extern U8 gMaxManPageCount;

CZVCtrl *GetCtrl(U32 ctrlId);
CZVCtrl *GetCtrlByPosition(U32 position);
U8 GetCtrlIndex(U32 ctrlId);
// A fresh record for the controller behind `handle` at position count, with
// its id and mutex, or null with the failure's status.
CZVCtrl *AddCtrl(U32 handle, U32 *status);
void RemoveCtrl(U32 ctrlId);
void CtrlCleanUp(CZVCtrl *record);
U32 GetCtrlHandle(U32 ctrlId);
U8 GetCtrlBus(U32 ctrlId);
U8 GetCtrlDev(U32 ctrlId);
U8 GetCtrlFunc(U32 ctrlId);
U32 GetCount();
int IsCtrlIT(U32 ctrlId);
U32 InitLib(ZV_LIB_CMD_PARAM_T *request, ZV_CTRL_LIST_T *list);
U32 DiscoverCtrl(ZV_CTRL_LIST_T *list);
void FillCtrlList(ZV_CTRL_LIST_T *list);
void ExitLib();
U32 CleanLibrary();
U32 SetSASAddresses(CZVCtrl *record);
U32 UpdateCtrlCache(CZVCtrl *record);
// The status of the controller's drive list as an answer: a walk that failed
// is walked once more; an incomplete or inconsistent list is no answer (what
// made it inconsistent is noted).
U32 DriveListStatus(CZVCtrl *record);
// Whether the list whose status is `st` ended at a failed device page: the
// devices the walk found before it are as found, the others unread.
bool DriveWalkEndedAtStep(CZVCtrl *record, U32 st);
// A RAID physical disk state and offline reason as a firmware-interface drive state.
U16 MapPdState(U8 physDiskState, U8 offlineReason, U16 state);
void GetLibParam(U8 *out);
void SetLibParam(const U8 *in);

// ---- POSIX support ----

U32 ZVInitMutex(pthread_mutex_t *mutex);
U32 ZVAcquireMutex(pthread_mutex_t *mutex);
U32 ZVReleaseMutex(pthread_mutex_t *mutex);
U32 ZVDestroyMutex(pthread_mutex_t *mutex);

// ---- ESXi platform layer ----

extern kelvra::access::MgmtChannel gIrChannel;
U32 OSSpecificInitialize();
void OSSpecificUninitialize();
U32 vmwareNativeDriverDiscovery();
U32 OSSpecificInit();
U32 OSSpecificDiscoverCtrl();
U32 GetAdapterInfo(U32 ctrlId, U8 *info80);
U32 GetNativeIocInfo(U32 ctrlId, U8 *info92);
U32 DriverPassThru(U32 ctrlId, U32 request, void *buffer, U32 length);
U32 SendZmiIoctl(ZV_ZMI_IOCTL_T *request);
// The controller's PCI configuration space from the driver, else from the
// host; `fromDriver`, when given, the number of its first bytes the driver
// moved (0 when the host gave it).
U32 GetPCIInfoFunc(U32 ctrlId, U8 *buffer, U32 length, U32 *fromDriver = nullptr);
// The 256 bytes of the space the host's pci-info utility gives.
U32 GetHostPCIConfigSpace(U32 ctrlId, U8 *buffer, U32 length);
U32 ResetControllerFunc(U32 ctrlId);
U32 doFwDownload(U32 ctrlId, U8 imageType, const U8 *image, U32 size, U32 start);
// A hexadecimal digit's value, 255 for any other character.
U32 CharToInt(char c);
// The text as a decimal number (letters a-f count 10-15): 1 when all of it was read.
U32 ConvertDec(const char *text, U32 *value);
U32 UploadImage(U32 ctrlId, U8 imageType, U8 *buffer, U32 size, U32 offset, U32 *actual);
// Boot ROM images (x86 BIOS, FCode, EFI BIOS): checks, fix-ups and the combined download.
U32 verifyBiosFcodeImage(U16 ctrlDeviceId, const U8 *image, U32 length, U8 codeType);
void fixupBiosFcodeImage(U16 deviceId, std::vector<U8> &image, bool last);
void splitBiosImage(std::vector<U8> &image, std::vector<U8> &tail);
U32 doBiosFcodeUpload(U32 ctrlId, std::vector<U8> &image, U8 codeType);
// Versions of the x86 BIOS, EFI BIOS and FCode images of the flashed boot ROM (0: none).
U32 GetAllBiosVersions(U32 ctrlId, U32 *x86, U32 *efi, U32 *fcode);
U32 GetBIOSVersion(U32 ctrlId, U32 *x86, U32 *efi, U32 *fcode);
U32 doBiosFcodeDownload(ZV_LIB_CMD_PARAM_T *request, U16 ctrlDeviceId);
void DestroyMgmtHandles();
void RetrieveNewAens();

// ---- debug log ----

U32 DebugLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
void DebugHexDump(const char *name, const void *data, U32 length);
// Logs an answer that contradicts what was asked (`where` names the caller)
// and records it as the command's failed read; answers the status of such an
// answer.
U32 InconsistentAnswer(const char *where, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The status that stops a write now: a read of this command or of the request
// that runs that failed or cannot be so and that nothing answered for
// (LibraryReads::stopWrite); logged with `where`. 0: the write may go.
U32 WriteBlocked(const char *where);
U32 CZVDebug_Initialize();
void CZVDebug_CleanUp();
U8 CZVDebug_GetLevel();
int CZVDebug_IsAppend();
U32 CZVDebug_SetLevel(U8 level);
U32 CZVDebug_SetAppend(U8 overwrite);
U32 CZVDebug_SetDebugFileName(const char *directory);

// ---- configuration pages and RAID actions ----

struct ZV_IR_CMD_PARAM_T {
    U8 *pData;
    U32 ctrlId;
    U32 dataLen;
    U8 zmiRequest[24];
    U32 pageAddress;
    U8 dir;
    U8 zmiReply[44];
};

void InitConfigRequest(ZV_IR_CMD_PARAM_T *picp, U32 ctrlId, U8 pageType, U8 pageNumber, U8 extType, U32 address,
                       U8 *buffer, U32 length);
// The read helpers of the configuration pages: each read says its kind
// (LibraryReads.h).
U32 GetConfigPageSize(ZV_IR_CMD_PARAM_T *picp, ReadKind kind);
U32 GetConfigPage(ZV_IR_CMD_PARAM_T *picp, U8 action, ReadKind kind);
U32 WriteConfigPage(ZV_IR_CMD_PARAM_T *picp, U8 action);
U32 RaidActionRequest(ZV_IR_CMD_PARAM_T *picp);
void setConfigPageSize();
U32 getConfigurationPageSize(U32 type, U32 number);
U32 SendDCMDPassthru(ZV_LIB_CMD_PARAM_T *request);
// Reads a page into *page (heap, grown to the page length); *length is the size.
U32 ReadPage(U32 ctrlId, U8 **page, U32 *length, U8 type, U8 ext, U8 number, U32 address, ReadKind kind);
// The page reads made while one lives on this thread: whether one of them
// came back as another page or short (248), a failed read of that page,
// which fails what rests on the page alone, unlike a page whose content
// contradicts the controller's other answers. One lives around each read
// whose caller tells the two apart.
class PageReads {
public:
    PageReads();
    ~PageReads();
    PageReads(const PageReads &) = delete;
    PageReads &operator=(const PageReads &) = delete;
    // Whether `st`, what a read made in its life answered, is such a page.
    bool spoilt(U32 st) const { return st == TOLV_STATUS_INCONSISTENT_ANSWER && spoilt_; }
    // A page read now came back as another page or short.
    static void sawSpoilt();

private:
    PageReads *outer_;
    bool spoilt_ = false;
};

// Where a caller's reads begin whose failures, or answers that cannot be so,
// it answers for in the request and in the command's answer alike (a walk
// that ended at a step, for a caller over the drives found before it; a
// device's read its record keeps): answer() says so.
struct RecordMark {
    LibraryReads::Mark library;
    FailureMark command;
    void answer() const {
        library.answer();
        command.answer();
    }
};

// A zeroed page buffer freed when the scope ends; a page read may enlarge it.
struct PageBuf {
    U8 *p;
    U32 len;
    explicit PageBuf(U32 n) : p(static_cast<U8 *>(std::calloc(1, n))), len(n) {}
    ~PageBuf() { std::free(p); }
    PageBuf(const PageBuf &) = delete;
    PageBuf &operator=(const PageBuf &) = delete;
};

// One ZMI message with reply, sense and optional data buffers (owned by the
// caller); gives the pass-through status and the reply's masked IOCStatus.
U32 SendZmiMessage(U32 ctrlId, std::vector<U8> &msg, std::vector<U8> &reply, const U8 *out, U32 outLen, U8 *in,
                   U32 inLen, U32 direction, U32 timeout, U32 *iocStatus);

// ---- controller information ----

U32 GetIOCFacts(U32 ctrlId, U8 *reply68);
U32 GetIOCPage6(U32 ctrlId, U8 **page, U32 *length);
U32 GetSasIOUnitPage0(U32 ctrlId, U8 **page, U32 *length);
U32 GetSASPhyPage0(U32 ctrlId, U32 phy, U8 **page, U32 *length);
U32 GetSASDevicePage0(U32 ctrlId, U16 handle, U8 **page, U32 *length);
U32 GetPackageVersion(U32 ctrlId, char *text);
U32 GetFirmwareVersion(U32 ctrlId, char *text);
U32 GetChipName(U32 deviceId, U32 revisionId, char *out);
enum : U8 { kBusPci = 1, kBusPciExpress = 2, kBusPciX = 3 };
// The bus from the capability list of the PCI configuration space (kBusPci without one).
U32 GetPCIBusType(U32 ctrlId, U8 *type);
U32 GetCtrlInfoFunc(U32 ctrlId, TZ_CTRL_INFO *info);
// SAS IO unit page 1 (`length` bytes, at least 32) with its zero device-missing
// delays set to 60 and 25, written when the page may change.
U32 SetIOUnitPage1(U32 ctrlId, U8 *page, U32 length);
// Manufacturing page 7 (connector entries) and the number of its entries the page holds.
U32 GetManufacturingPage7(U32 ctrlId, PageBuf &page);
U32 Man7ConnectorCount(const PageBuf &man7);
// The controller's PHYs and what each is attached to (at most 24).
U32 GetSASPhyConnection(U32 ctrlId, TZ_SAS_PHY_CONNECTIONS *table);
U32 GetControllerConnectorInfo(U32 ctrlId, U8 *connectors168);

// ---- RAID configuration ----

U16 MaxDevHandle(const CZVCtrl *c);
U32 VolumeTargetToHandle(U32 ctrlId, U8 targetId, U16 *handle);
U32 VolumeHandleToTarget(U32 ctrlId, U16 handle, U8 *targetId);
U32 GetRaidConfigPage(U32 ctrlId, U32 address, U8 **page, U32 *length);
U32 GetRaidVolumePage0(U32 ctrlId, U32 address, U8 **page, U32 *length);
U32 GetInactiveRaidVolumePage0(U32 ctrlId, U16 handle, U8 **page, U32 *length);
// The foreign volume of `handle` as the foreign read gives it, its members'
// disk pages with it: what an import or a clear of it rests on.
U32 ReadForeignVolume(U32 ctrlId, U16 handle);
U32 DeleteRAIDVolume(U32 ctrlId, U8 targetId);
U32 DeleteRAIDPhysicalDisk(U32 ctrlId, U8 physDiskNum);
U32 ClearConfigFunc(U32 ctrlId);
U32 ScanForeignConfigFunc(U32 ctrlId, U8 *guids196);
U32 ImportForeignConfigFunc(U32 ctrlId, U32 index);
U32 ClearForeignConfigFunc(U32 ctrlId, U32 index);
U32 GetNumberOfNativeVolumes(U32 ctrlId, U32 *count);
U32 GetNumberOfForeignVolumes(U32 ctrlId, U32 *count);
U32 GetPhysDiskPage0(U32 ctrlId, U8 physDiskNum, U8 **page, U32 *length);
U32 AddConfigFunc(U32 ctrlId, U8 *config, U32 size);
U32 GetLDListFunc(U32 ctrlId, TZ_LD_LIST *list);
U32 GetLDInfoFunc(U32 ctrlId, U8 targetId, TZ_LD_INFO *info, U16 arrayRefOverride, bool foreign);
U32 ReadConfigFunc(U32 ctrlId, U8 *out, U32 size);
U32 DeleteLdFunc(U32 ctrlId, U8 targetId);
// One RAID action without data; the 44-byte reply when asked for.
U32 SendRaidAction(U32 ctrlId, U8 action, U16 volHandle, U8 physDiskNum, U32 actionData, U8 *reply44 = nullptr);
// RAID action COMPATIBILITY_CHECK; the 44-byte reply.
U32 CompatibilityCheck(U32 ctrlId, U16 devHandle, U8 physDiskNum, U16 source, U16 candidate, U8 flags, U8 *reply44);
U32 CreateHotSpareFunc(U32 ctrlId, const TZ_SPARE *spare);
U32 GetLDOfPDFunc(U32 ctrlId, U16 deviceId, U8 *out260);
U32 GetPDInLDFunc(U32 ctrlId, U8 targetId, U8 *out516);
U32 GetActiveRaidVolumePage0(U32 ctrlId, U16 handle, PageBuf &page);
U32 FillLdProgressInfo(U32 ctrlId, U8 targetId, TZ_LD_PROGRESS *prog);
U32 IsLdRebuildActive(U32 ctrlId, U8 targetId, U8 *flag);

// ---- physical drives ----

// The volume membership of a drive.
struct ZV_PD_VOLUME_INFO_T {
    U8 physDiskPage0[120];
    U8 badBlockTableFull;
    U32 metadataReserveMiB;
    U8 inVolume; // 0 none, 1 member of an active volume, 2 of an inactive one
    U16 volTargetId;
    U8 volState;
    U8 volType;
    U64 volMaxLba;
};
U32 GetPDVolumeInfo(U32 ctrlId, U16 targetId, ZV_PD_VOLUME_INFO_T *info);
int IsPdHSPByTargetId(U32 ctrlId, U16 targetId, U8 *physDiskNum);
int IsPdHSP(U32 ctrlId, U16 deviceId, U8 *physDiskNum);
U32 GetSASEnclosurePage0(U32 ctrlId, U32 address, U8 **page, U32 *length);
// A standard INQUIRY (page 0) or a VPD page (0x84 asks for page 0x00) to the drive, by physical disk when asked.
U32 FireSCSIInquiry(U32 ctrlId, const ZV_IR_PD_INFO_T *drive, U32 length, U8 *data, U8 page, bool physDisk = false);
U32 GetPDInfoFunc(U32 ctrlId, U16 deviceId, TZ_PD_INFO *info);
// The same for a volume made over the drive: a read the volume rests on that
// the drive's information otherwise passes over (its protection information)
// fails it.
U32 GetPDInfoForVolume(U32 ctrlId, U16 deviceId, TZ_PD_INFO *info);
U32 LocatePD(U32 ctrlId, U16 deviceId, bool stop);
U32 IsPdOutOfSync(U32 ctrlId, U8 ldTargetId, U16 pdTargetId, U8 *outOfSync);
U32 PrepareForPDFirmwareDownload(ZV_LIB_CMD_PARAM_T *request);
U32 GetPDInfo(ZV_LIB_CMD_PARAM_T *request);
U32 StartRebuild(ZV_LIB_CMD_PARAM_T *request);
U32 MakePDOffline(ZV_LIB_CMD_PARAM_T *request);
U32 GetPDProgress(ZV_LIB_CMD_PARAM_T *request);
U32 LocatePD(ZV_LIB_CMD_PARAM_T *request);
U32 MakeGlobalHotspare(ZV_LIB_CMD_PARAM_T *request);
U32 RemoveHotspare(ZV_LIB_CMD_PARAM_T *request);
U32 GetPDAllowedOperation(ZV_LIB_CMD_PARAM_T *request);
U32 GetUnconfigPds(U32 ctrlId, U8 *list);
// Logical-drive requests of the drive side: locate, expansion, array information, progress.
U32 StartLocateLD(ZV_LIB_CMD_PARAM_T *request);
U32 StopLocateLD(ZV_LIB_CMD_PARAM_T *request);
U32 StartRecon(ZV_LIB_CMD_PARAM_T *request);
U32 GetReconstructionInfo(ZV_LIB_CMD_PARAM_T *request);
U32 GetArrayInfo(ZV_LIB_CMD_PARAM_T *request);
U32 GetLDProgress(ZV_LIB_CMD_PARAM_T *request);

// ---- request handlers ----

// The usual first checks of a handler: data size, then data pointer.
inline U32 CheckData(const ZV_LIB_CMD_PARAM_T *request, size_t minimum) {
    if (request->dataSize < minimum)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    return request->pData ? 0u : U32(ZV_ERR_INCORRECT_DATA_POINTER);
}

U32 ClearConfig(ZV_LIB_CMD_PARAM_T *request);
U32 AddConfig(ZV_LIB_CMD_PARAM_T *request);
U32 ReadConfig(ZV_LIB_CMD_PARAM_T *request);
U32 GetLDList(ZV_LIB_CMD_PARAM_T *request);
U32 GetLDInfo(ZV_LIB_CMD_PARAM_T *request);
U32 GetLDProperties(ZV_LIB_CMD_PARAM_T *request);
U32 DeleteLD(ZV_LIB_CMD_PARAM_T *request);
U32 ReadForeignConfig(ZV_LIB_CMD_PARAM_T *request);
U32 ReadConfigAfterImport(ZV_LIB_CMD_PARAM_T *request);
U32 SetLDProperties(ZV_LIB_CMD_PARAM_T *request);
U32 StartCC(ZV_LIB_CMD_PARAM_T *request);
U32 GetLDOfPD(ZV_LIB_CMD_PARAM_T *request);
U32 GetPDInLD(ZV_LIB_CMD_PARAM_T *request);
U32 GetAllLDsAllowedOperation(ZV_LIB_CMD_PARAM_T *request);
int IsCcAllowed(const kelvra::util::ByteReader &volumePage0, U32 ctrlId);
U32 CancelCC(ZV_LIB_CMD_PARAM_T *request);
U32 GetLDAllowedOperation(ZV_LIB_CMD_PARAM_T *request);
U32 GetConfigAllowedOperation(ZV_LIB_CMD_PARAM_T *request);
U32 ScanForeignConfig(ZV_LIB_CMD_PARAM_T *request);
U32 ImportForeignConfig(ZV_LIB_CMD_PARAM_T *request);
U32 ClearForeignConfig(ZV_LIB_CMD_PARAM_T *request);

U32 GetCtrlList(ZV_LIB_CMD_PARAM_T *request);
U32 GetCtrlInfo(ZV_LIB_CMD_PARAM_T *request);
U32 SendSCSIPassthru(ZV_LIB_CMD_PARAM_T *request);
U32 GetPDList(ZV_LIB_CMD_PARAM_T *request);
U32 GetPDDistribution(ZV_LIB_CMD_PARAM_T *request);
U32 GetLDDistribution(ZV_LIB_CMD_PARAM_T *request);
// Host-disk maps (ZV_DRIVE_DISTRIBUTION_T: count, then 300 entries of 36 bytes) and adapter rescans.
enum : U32 { kDriveDistributionSize = 10804 };
// A drive whose VPD page 0x83 cannot be read is left out of the map, its id
// added to `unanswered` when given.
U32 GetDriveMapInfoFunc(U32 ctrlId, U8 *map, std::vector<U16> *unanswered = nullptr);
U32 vmware_GetOSDriveFunc(const U8 *table, U8 *map, U32 ctrlId);
U32 Rescan(U32 ctrlId);
U32 get_vm_os_device_name_from_device_number(U32 ctrlId, U32 deviceNumber, char *name256);
U32 map_deviceUID_to_device_node(const char *uid, char *node16);

// ---- POSIX support: host disks and their partition tables ----

U32 get_os_device_name_from_device_number(int number, char *letters4);
U32 ProcessMBRPartition(const U8 *sector512, U8 *info, U32 size);
U32 ProcessGPTPartition(int fd, U8 *info, U32 size);
U32 GetPartitionInfoFunc(U32 ctrlId, U32 deviceNumber, U8 *info, U32 size);
U32 GetPartitionInfo(ZV_LIB_CMD_PARAM_T *request);
U32 GetPartitionInfoExt(ZV_LIB_CMD_PARAM_T *request);
U32 get_os_channel_target_lun(const char *path, U8 *address4);
U32 GetDeviceSCSIAddress(U32 hostNo, int deviceNumber, U8 *address4, char *name16);
U32 FireSCSIInquiryByDevName(const char *path, U8 page, U32 length, U8 *data);
U32 FireScsiInquiryByDevNum(int number, U8 page, U32 length, U8 *data);
U32 GetOSVPD83Func(U32 hostNo, int deviceNumber, U8 *address4, char *name16, U8 *page96);
// The kernel release's major and minor numbers from a release text; -1 without a '.'.
int ParseKernelRelease(const char *release, int *major, int *minor);
int zv_get_kernel_version(int *major, int *minor);
// The host system's name and kernel release of the driver-version record.
U32 GetOSVersion(TZ_DRV_DRIVER_VERSION *version);
// The host number of a controller of the legacy driver.
U32 zv_proc_get_host_no(U32 ctrlId, U32 *hostNo);

// ---- enclosure-fault and drive-firmware monitors ----

U32 initEnclosureStatus(U32 ctrlId, U16 deviceId, U8 enclIndex);
U32 getEnclosureFault(U32 ctrlId, U16 deviceId, U8 enclIndex);
U32 initPdFwRevList(U32 ctrlId, U16 deviceId);
U32 monitorPdFwRev(U32 ctrlId, const std::vector<TZ_PD_ADDRESS> &driveList);
U32 setupEnclosureFaultMonitor();
// Stops the monitor thread and waits for it; true when one ran.
bool StopEnclosureFaultMonitor();
// The event monitor of the control device: started with the first event
// registration, stopped with the enclosure-fault monitor after the last.
U32 SetupAenHandler();
void CleanupAenHandler();
void ClearMonitorState();
// The library-made events of a controller: how many from `seq` on, a copy, the next number.
U32 LibraryEventsNewerThan(U32 ctrlId, U32 seq);
U32 CopyLibraryEvents(U32 ctrlId, std::vector<TZ_EVT_DETAIL> &out, U32 *next);
U32 NextLibraryEventSeq(U32 ctrlId);

// ---- SAS topology ----

U32 GetTopologyInfo(ZV_LIB_CMD_PARAM_T *request);
// The controller port (as a bitmap) that leads to a drive, from a topology stream or a new walk.
U32 GetBitMapFromTopology(const U8 *stream, U32 length, U16 deviceId, U8 *bitmap);
U32 GetConnectedPortBitmap(U32 ctrlId, U16 deviceId, U8 *bitmap);

// ---- enclosures ----

// SES pages of an enclosure's SEP device (named by its device id).
U32 GetEnclosurePages(U32 ctrlId, U16 deviceId, U8 pageCode, U32 length, U8 *out);
U32 SetEnclosurePages(U32 ctrlId, U16 deviceId, U32 length, U8 *page);
void SwapBytes(const U8 *source, U8 *target, U32 n);
// The 2048-byte configuration record (ZV_ENCL_CONFIG_T) and element offsets in a status page.
U32 FireEnclConfig(U32 ctrlId, U16 deviceId, U8 *config);
U16 SESEnclGetElemOffset(const U8 *config, U8 elementType, U32 index);
// `status`, when given, receives that of the configuration read.
U32 getEnclSlotCount(U32 ctrlId, U16 deviceId, U32 *status = nullptr);
void FillEnclElemHealth(U32 statusCode, U16 *counters);
U32 FillEnclStatus(const U8 *config, U8 *status, const U8 *page);
U32 FillEnclStatusEx(const U8 *config, U8 *status, const U8 *page, U32 pageLen);
U32 GetEnclStatusFunc(U32 ctrlId, U16 deviceId, U32 bufferSize, U8 *record);
// The extended status record, built whole in `record`; its size field is what a caller needs.
U32 GetEnclStatusExFunc(U32 ctrlId, U16 deviceId, U32 bufferSize, std::vector<U8> &record);
U32 GetEnclListFunc(U32 ctrlId, TZ_ENCL_LIST *list);
U32 GetEnclListFuncExt(U32 ctrlId, ZV_LIB_CMD_PARAM_T *request);
U32 GetCtrlHealth(U32 ctrlId, U8 *record2070);
U32 ShutdownEncl(U32 ctrlId, U16 deviceId);
U32 GetEnclConfig(ZV_LIB_CMD_PARAM_T *request);
U32 GetEnclStatus(ZV_LIB_CMD_PARAM_T *request);
U32 GetEnclStatusEx(ZV_LIB_CMD_PARAM_T *request);
U32 SetEnclElement(ZV_LIB_CMD_PARAM_T *request);
U32 ShutdownEncl(ZV_LIB_CMD_PARAM_T *request);
U32 GetEnclList(ZV_LIB_CMD_PARAM_T *request);
U32 GetCtrlHealth(ZV_LIB_CMD_PARAM_T *request);
U32 GetSystemHealth(ZV_LIB_CMD_PARAM_T *request);

// ---- firmware log as event records ----

class CCircularQueue;
// Argument texts of event descriptions (32-byte outputs).
void StrArgPd(U32 pd, char *out32);
void StrArgLdState(U16 state, char *out32);
void StrArgPdState(U16 state, char *out32);
void StrArgProg(U32 progress, char *out32);
U64 getLocalTime(U64 utcSeconds);
U32 GetCurrentTimeStamp();
U32 GetFwEventTime(U64 timeStamp);
U16 GetPDEnclIndexByFWEnclIndex(U32 ctrlId, U16 fwEnclIndex);
void FillDeviceAddress(U32 ctrlId, const U8 *ref4, TZ_EVT_ARG_PD &pd);
U32 GetLogPage0(U32 ctrlId, U8 **page, U32 *length);
// The firmware log's entries as a queue (empty when the log is).
U32 ReadFirmwareLogQueue(U32 ctrlId, const char *fn, CCircularQueue &q);
U32 ClearLogPage0(U32 ctrlId);
U32 GetEventSequenceInfoFunc(U32 ctrlId, TZ_EVT_LOG_INFO *info);
// Maps the log entries from `startSeq` on; `count` is the room in, the records written out.
void MapFirmwareLog(const CCircularQueue &q, U32 ctrlId, TZ_EVT_CLASS_LOCALE filter, U32 startSeq, U16 *count,
                    TZ_EVT_DETAIL *out);
U32 GetEventDetailsFunc(U32 ctrlId, U32 startSeq, U32 size, TZ_EVT_CLASS_LOCALE filter, U8 *list);
// The driver's event queue: its depth, and its records as event records.
extern std::atomic<U16> gMaxDriverEvents;
std::optional<ZV_IR_PD_INFO_T> GetPhysDiskNumOfRbldDrive(U32 ctrlId, U16 volHandle);
void MapDriverEvents(const CCircularQueue &q, U32 ctrlId, TZ_EVT_CLASS_LOCALE filter, U32 startSeq, U16 *count,
                     TZ_EVT_DETAIL *out);
// Event registrations.
U32 RegisterAEN(const U8 *input780, U8 *output264);
U32 UnRegisterAEN(U32 regId);
// The event-registration mutex, made once per process; its status.
U32 InitAenMutex();
U32 InternalRegisterForAEN(const ZV_CTRL_LIST_T *list);
void CAenRegistration_CleanUp();
void NoteFirmwareLogCleared(U32 ctrlId);
U32 RegisterForAEN(ZV_LIB_CMD_PARAM_T *request);
U32 UnRegisterAEN(ZV_LIB_CMD_PARAM_T *request);
U32 GetEventSequenceInfo(ZV_LIB_CMD_PARAM_T *request);
U32 GetEventDetails(ZV_LIB_CMD_PARAM_T *request);
U32 ClearEvents(ZV_LIB_CMD_PARAM_T *request);
U32 SendDiagnosticIoctl(U32 ctrlId, U32 operation, U8 *record, U32 length);
U32 SendReceiveDiagBufferQuery(ZV_LIB_CMD_PARAM_T *request);
U32 SendDiagBufferRegister(ZV_LIB_CMD_PARAM_T *request);
U32 SendDiagBufferRead(ZV_LIB_CMD_PARAM_T *request);
U32 SendDiagBufferSimple(ZV_LIB_CMD_PARAM_T *request, U32 operation);
U32 SendSMPPassthru(ZV_LIB_CMD_PARAM_T *request);
U32 SendSTPPassthru(ZV_LIB_CMD_PARAM_T *request);
U32 FireSMPCmd(U32 ctrlId, U8 *record, U32 size);
// The same, a topology read asked once in a command.
U32 FireHeldSMPCmd(U32 ctrlId, U8 *record, U32 size);
U32 GetPDListIR(U32 ctrlId, void *buffer, U32 length);
// The same, but a walk that ended at a failed device page lists the devices
// it found, that failure left for the answer to answer for.
U32 GetPDListKept(U32 ctrlId, void *buffer, U32 length);
// A drive listed without its INQUIRY is asked again, and takes its type once
// it answers; the status of that INQUIRY, 0 when none was needed. The type is
// written holding the lists as a refresh does: the caller holds no read access.
U32 AskInquiryAgain(CZVCtrl *ctrl, U16 deviceId);
U32 FireScsiCmd(U32 ctrlId, U16 devHandle, ZV_SCSI_PASSTHRU_T *pt, bool physDisk);
U32 DecideFlashCommand(ZV_LIB_CMD_PARAM_T *request);
U32 UploadCtrlImage(ZV_LIB_CMD_PARAM_T *request);
U32 ResetController(ZV_LIB_CMD_PARAM_T *request);
U32 GetCtrlProp(ZV_LIB_CMD_PARAM_T *request);
U32 GetLibVersion(ZV_LIB_CMD_PARAM_T *request);
U32 GetLibParameters(ZV_LIB_CMD_PARAM_T *request);
U32 SetLibParameters(ZV_LIB_CMD_PARAM_T *request);
U32 GetPCIInfo(ZV_LIB_CMD_PARAM_T *request);
U32 GetDriverVersion(ZV_LIB_CMD_PARAM_T *request);
void PrintVersions();

} // namespace parvelir
