#pragma once
// The request record of the controller-access libraries, its command
// numbering, the pass-through input records and the controller list.
// Packed: a pointer may sit at an offset that is not a multiple of 8.
#include <cstddef>
#include "ZfiFrame.h"

enum ZV_CMD_TYPE : U8 {
    ZV_SYSTEM_CMD_TYPE = 0,
    ZV_CTRL_CMD_TYPE = 1,
    ZV_PD_CMD_TYPE = 2,
    ZV_LD_CMD_TYPE = 3,
    ZV_CONFIG_CMD_TYPE = 4,
    ZV_BBU_CMD_TYPE = 5,
    ZV_PASSTHRU_CMD_TYPE = 6,
    ZV_EVENT_CMD_TYPE = 7,
    ZV_ENCL_CMD_TYPE = 8,
    ZV_OOB_CMD_TYPE = 9,
    ZV_WH_CMD_TYPE = 10,
    ZV_CCOH_CMD_TYPE = 11,
    ZV_KESTO_CMD_TYPE = 12,
    ZV_MAX_CMD_TYPE = 255,
};

enum ZV_SYSTEM_CMD : U8 {
    ZV_INIT_LIB = 0,
    ZV_REGISTER_AEN = 1,
    ZV_UNREGISTER_AEN = 2,
    ZV_GET_CTRL_LIST = 3,
    ZV_GET_LIB_VER = 4,
    ZV_GET_SYSTEM_HEALTH = 5,
    ZV_GET_LIB_PARAMETERS = 6,
    ZV_SET_LIB_PARAMETERS = 7,
    ZV_GET_PARTITION_INFO = 8,
    ZV_EXIT_LIB = 9,
    ZV_GET_VIRT_CTRL_LIST = 10,
    ZV_GET_PARTITION_INFO_EXT = 11,
    ZV_GET_LIB_VER_EXT = 12,
};

enum ZV_CTRL_CMD : U8 {
    ZV_GET_CTRL_INFO = 0,
    ZV_GET_CTRL_PROPERTIES = 1,
    ZV_SET_CTRL_PROPERTIES = 2,
    ZV_FLASH_CTRL_FIRMWARE = 3,
    ZV_GET_PD_LIST = 4,
    ZV_GET_ENCL_LIST = 5,
    ZV_GET_TOPOLOGY_INFO = 6,
    ZV_GET_ALARM = 7,
    ZV_ENABLE_ALARM = 8,
    ZV_DISABLE_ALARM = 9,
    ZV_SILENCE_ALARM = 10,
    ZV_GET_PCI_INFO = 11,
    ZV_LD_DISTRIBUTION = 12,
    ZV_GET_LD_LIST = 13,
    ZV_GET_PATROL_READ_STATUS_INFO = 14,
    ZV_GET_PATROL_READ_PROPERTIES = 15,
    ZV_SET_PATROL_READ_PROPERTIES = 16,
    ZV_START_PATROL_READ_OPERATION = 17,
    ZV_STOP_PATROL_READ_OPERATION = 18,
    ZV_GET_DRIVER_VER = 19,
    ZV_GET_CTRL_HEALTH = 20,
    ZV_PD_DISTRIBUTION = 21,
    ZV_CTRL_SELF_CHECK_DIAGNOSTIC = 22,
    ZV_GET_ALL_LDS_ALLOWED_OPERATION = 23,
    ZV_LD_DISTRIBUTION_EX = 24,
    ZV_PD_DISTRIBUTION_EX = 25,
    ZV_RESET_CONTROLLER = 26,
    ZV_DIAGNOSTIC_BUFFER_QUERY = 27,
    ZV_DIAGNOSTIC_BUFFER_REGISTER = 28,
    ZV_DIAGNOSTIC_BUFFER_READ = 29,
    ZV_DIAGNOSTIC_BUFFER_UNREGISTER = 30,
    ZV_DIAGNOSTIC_BUFFER_RELEASE = 31,
    ZV_SET_MASTER_TRIGGER = 32,
    ZV_GET_MASTER_TRIGGER = 33,
    ZV_CLEAR_MASTER_TRIGGER = 34,
    ZV_SET_EVENT_TRIGGERS = 35,
    ZV_GET_EVENT_TRIGGERS = 36,
    ZV_CLEAR_EVENT_TRIGGERS = 37,
    ZV_SET_SCSI_TRIGGERS = 38,
    ZV_GET_SCSI_TRIGGERS = 39,
    ZV_CLEAR_SCSI_TRIGGERS = 40,
    ZV_SET_ZMI_TRIGGERS = 41,
    ZV_GET_ZMI_TRIGGERS = 42,
    ZV_CLEAR_ZMI_TRIGGERS = 43,
    ZV_UPLOAD_CTRL_FLASH_IMAGES = 44,
    ZV_CLEAR_CTRL_FLASH = 45,
    ZV_SPD_PROGRAMMING = 46,
    ZV_SBR_PROGRAMMING = 47,
    ZV_PHY_LINK_RESET = 48,
    ZV_PSOC_OPERATION = 49,
    ZV_PSOC_GETPSOCPARTNUM = 50,
    ZV_RTTRACE_ALL = 51,
    ZV_DIAGNOSTIC_BUFFER_QUERY_EXT = 52,
    ZV_DIAGNOSTIC_BUFFER_EXTENDED_QUERY_EXT = 53,
    ZV_DIAGNOSTIC_BUFFER_REGISTER_EXT = 54,
    ZV_DIAGNOSTIC_BUFFER_READ_EXT = 55,
    ZV_DIAGNOSTIC_BUFFER_UNREGISTER_EXT = 56,
    ZV_DIAGNOSTIC_BUFFER_RELEASE_EXT = 57,
    ZV_SEND_TRIGGER_EXT = 58,
};

enum ZV_PD_CMD : U8 {
    ZV_GET_PD_INFO = 0,
    ZV_MAKE_ONLINE = 1,
    ZV_MAKE_OFFLINE = 2,
    ZV_REPLACE_MISSING_PD = 3,
    ZV_MARK_PD_MISSING = 4,
    ZV_START_REBUILD = 5,
    ZV_CANCEL_REBUILD = 6,
    ZV_GET_PD_PROGRESS = 7,
    ZV_START_LOCATE_PD = 8,
    ZV_STOP_LOCATE_PD = 9,
    ZV_MAKE_GLOBAL_HOTSPARE = 10,
    ZV_MAKE_DEDICATED_HOTSPARE = 11,
    ZV_GET_DEDICATED_HOTSPARE_INFO = 12,
    ZV_REMOVE_HOTSPARE = 13,
    ZV_PREPARE_PD_FOR_REMOVAL = 14,
    ZV_UNDO_PREPARE_PD_FOR_REMOVAL = 15,
    ZV_GET_LD_OF_PD = 16,
    ZV_FORMAT_PD = 17,
    ZV_ABORT_FORMAT_PD = 18,
    ZV_SET_PD_STATE = 19,
    ZV_GET_PD_ALLOWED_OPERATION = 20,
    ZV_MAKE_HOTSPARE = 21,
};

enum ZV_LD_CMD : U8 {
    ZV_GET_LD_INFO = 0,
    ZV_GET_LD_PROPERTIES = 1,
    ZV_SET_LD_PROPERTIES = 2,
    ZV_DELETE_LD = 3,
    ZV_START_LOCATE_LD = 4,
    ZV_STOP_LOCATE_LD = 5,
    ZV_START_CHECK_CONSISTENCY = 6,
    ZV_CANCEL_CHECK_CONSISTENCY = 7,
    ZV_GET_LD_PROGRESS = 8,
    ZV_START_INITIALIZATION = 9,
    ZV_CANCEL_INITIALIZATION = 10,
    ZV_GET_PD_IN_LD = 11,
    ZV_START_RECONSTRUCTION = 12,
    ZV_GET_RECONSTRUCTION_INFO = 13,
    ZV_GET_LD_ALLOWED_OPERATION = 14,
};

enum ZV_CONFIG_CMD : U8 {
    ZV_READ_CONFIG = 0,
    ZV_ADD_CONFIG = 1,
    ZV_CLEAR_CONFIG = 2,
    ZV_SCAN_FOR_FOREIGN_CONFIG = 3,
    ZV_READ_FOREIGN_CONFIG = 4,
    ZV_READ_CONFIG_AFTER_IMPORT = 5,
    ZV_IMPORT_FOREIGN_CONFIG = 6,
    ZV_CLEAR_FOREIGN_CONFIG = 7,
    ZV_GET_ARRAY_INFO = 8,
    ZV_GET_CONFIG_ALLOWED_OPERATION = 9,
    ZV_RESIZE_ARRAY = 10,
};

enum ZV_PASSTHRU_CMD : U8 {
    ZV_SCSI_PASSTHRU = 0,
    ZV_SMP_PASSTHRU = 1,
    ZV_STP_PASSTHRU = 2,
    ZV_DCMD_PASSTHRU = 3,
    ZV_NVME_ENCAP_PASSTHRU = 4,
    ZV_SMP_PASSTHRU_EXT = 5,
    ZV_ISTWI_READ_WRITE_TOOLBOX_PASSTHRU = 6,
};

enum ZV_EVENT_CMD : U8 {
    ZV_GET_EVENT_SEQUENCE_INFO = 0,
    ZV_GET_EVENT_DETAILS = 1,
    ZV_CLEAR_EVENTS = 2,
};

enum ZV_ENCL_CMD : U8 {
    ZV_GET_ENCL_CONFIG = 0,
    ZV_GET_ENCL_STATUS = 1,
    ZV_SET_ENCL_ELEMENT = 2,
    ZV_LOCATE_ENCL = 3,
    ZV_SHUTDOWN_ENCL = 4,
    ZV_GET_ENCL_STATUS_EX = 5,
    ZV_GET_ENCL_ELEMENT = 6,
};

enum ZV_DIR : U8 { ZV_DIR_NONE = 0, ZV_DIR_WRITE = 1, ZV_DIR_READ = 2, ZV_DIR_BOTH = 3 };
enum ZV_CMD_OP : U8 { ZV_CMD_OP_LD_SCSI = 0, ZV_CMD_OP_PD_SCSI = 1 };
enum ZV_FLASH_TYPE : U8 {
    ZV_FLASH_TYPE_FW = 0,
    ZV_FLASH_TYPE_BIOS = 1,
    ZV_FLASH_TYPE_FCODE = 2,
    ZV_FLASH_TYPE_EFI_BIOS = 3,
    ZV_FLASH_TYPE_COMPLETE = 4,
    ZV_FLASH_TYPE_CPLD = 5,
    ZV_FLASH_TYPE_COMBINED_BIOS = 6,
};
enum ZV_PARTITION_STYLE : U8 { ZV_PARTITION_STYLE_MBR = 0, ZV_PARTITION_STYLE_GPT = 1, ZV_PARTITION_STYLE_RAW = 2 };
enum ZV_DIAGNOSTIC_ACTION : U8 {
    ZV_DIAGNOSTIC_ACTION_SET_TRIGGER = 0,
    ZV_DIAGNOSTIC_ACTION_GET_TRIGGER = 1,
    ZV_DIAGNOSTIC_ACTION_CLEAR_TRIGGER = 2,
    ZV_DIAGNOSTIC_ACTION_QUERY_PARAMETERS = 3,
};
enum ZV_DIAGNOSTIC_TRIGGER_TYPE : U8 {
    ZV_DIAGNOSTIC_TRIGGER_TYPE_MASTER = 1,
    ZV_DIAGNOSTIC_TRIGGER_TYPE_ZMI_EVENT = 2,
    ZV_DIAGNOSTIC_TRIGGER_TYPE_SCSI_SENSE = 3,
    ZV_DIAGNOSTIC_TRIGGER_TYPE_ZMI_LOGINFO = 4,
    ZV_DIAGNOSTIC_TRIGGER_TYPE_NONE = 5,
};

// Library statuses tested or set by the callers.
enum : U32 {
    // The start of a library on a host without its driver's interface.
    ZV_ERR_NO_HOST_INTERFACE = 0x8002,
    ZV_ERR_INVALID_CTRL = 0x800A,
    ZV_ERR_INCORRECT_DATA_POINTER = 0x800B,
    ZV_ERR_INCORRECT_DATA_SIZE = 0x800C,
    ZV_ERR_INVALID_CMD = 0x800E,
    ZV_ERR_MEMORY_ALLOC_FAILED = 0x8015,
    ZV_ERR_OS_CMD_FAILED = 0x8017,
    ZV_ERR_MUTEX_INIT_FAILED = 0x8018,
    ZV_ERR_INVALID_PARAMETER = 0x8019,
    ZV_ERR_LIB_NOT_INITIALIZED = 0x801A,
    ZV_ERR_MUTEX_DESTROY_FAILED = 0x8025,
    ZV_ERR_MUTEX_RELEASE_FAILED = 0x8026,
    ZV_ERR_MUTEX_ACQUIRE_FAILED = 0x8027,
    ZV_ERR_CTRL_BUSY = 0x8046,
    // A firmware downgrade flashed, but the manufacturing pages saved before
    // it were not all written back: the save file holds them.
    ZV_ERR_MAN_PAGES_NOT_RESTORED = 0x8115,
    ZV_ERR_ADAPTER_RECOVERABLE = 0x8135,
    ZV_ERR_ADAPTER_TAMPERED = 0x8161,
    ZV_ERR_DEVICE_NOT_FOUND = 0x820C,
    // The IT and IR libraries' status for an IOC status: the IOC status with
    // this flag.
    ZV_IOC_STATUS_FLAG = 0x4000,
};

// The IOC status Invalid Page: the controller has no such page.
const U32 kNoSuchPage = 0x0022 | ZV_IOC_STATUS_FLAG;
// The IT and IR libraries' status for a SCSI command that ended in CHECK
// CONDITION, not retried.
const U32 kCheckConditionStatus = 0x404C;

enum { ZV_MAX_CONTROLLERS = 64 };

#pragma pack(push, 1)

struct ZV_PD_REF {
    U16 deviceId;
    U16 seqNum;
    U8 rsvd[4];
};
struct ZV_ENCL_REF {
    U16 deviceId;
    U8 elementIndex;
    U8 rsvd[3];
};
struct ZV_ARRAY_REF {
    U16 seqNum;
    U16 ref;
    U8 rsvd[4];
};
struct ZV_LD_REF {
    U16 seqNum;
    U8 targetId;
    U8 rsvd[5];
};
struct ZV_EVENT_REF {
    U32 seqNum;
    U8 reserved[4];
};
struct ZV_CONFIG_GUID_REF {
    U8 GUIDIndex;
    U8 reserved[7];
};
union ZV_GENERIC_REF {
    U8 ref_1b[8];
    U16 ref_2b[4];
    U32 ref_4b[2];
    U64 ref_8b;
};

struct ZV_LIB_CMD_PARAM_T {
    U8 cmdType;
    U8 cmd;
    U8 AppsSupportEXTConfig;
    U8 reserved0;
    U32 ctrlId;
    union {
        ZV_PD_REF pdRef;
        ZV_ENCL_REF enclRef;
        ZV_ARRAY_REF arrayRef;
        ZV_LD_REF ldRef;
        ZV_EVENT_REF evtRef;
        ZV_CONFIG_GUID_REF configGUIDRef;
        ZV_GENERIC_REF genRef;
    };
    union {
        U8 cmdParam_1b[8];
        U16 cmdParam_2b[4];
        U32 cmdParam_4b[2];
        U64 cmdParam_8b;
        void *pCmdParam;
    };
    U32 reserved1;
    U32 dataSize;
    void *pData;
};

struct ZV_CTRL_LIST_ENTRY {
    U32 ctrlId : 24;
    U32 libType : 8;
};
struct ZV_OOB_CTRL_LIST_ENTRY {
    U8 channel;
    U8 deviceAddress;
    U8 reDiscover : 1;
    U8 reserved : 7;
    U8 libType;
};

struct ZV_CTRL_LIST_T {
    U16 count;
    U8 flags;
    U8 reserved;
    union {
        U32 ctrlId[ZV_MAX_CONTROLLERS];
        ZV_CTRL_LIST_ENTRY cl[ZV_MAX_CONTROLLERS];
        ZV_OOB_CTRL_LIST_ENTRY oob_cl[ZV_MAX_CONTROLLERS];
    };
};

// The drives of one logical drive (ZV_GET_PD_IN_LD).
struct ZV_PD_IN_LD_T {
    U32 count;
    U16 deviceId[256];
};

struct ZV_DCMD_INPUT_T {
    U32 dataTransferLength;
    U32 opCode;
    union {
        U32 controlCode;
        struct {
            U8 controlCmd;
            U8 reserved;
            U16 payload;
        } controlCommand;
    };
    U8 flags;
    U8 reserved[3];
    DCMD_MBOX mbox;
    void *pData;
};

struct ZV_SCSI_PASSTHRU_T {
    U16 targetId;
    U8 cmd;
    U8 lun;
    U8 dir;
    U8 reserved[3];
    U16 timeout;
    U8 scsiStatus;
    U8 cdbLength;
    U8 cdb[16];
    U8 pRequestSenseData[32];
    U32 dataSize;
    U8 data[1];
};

struct ZV_STP_PASSTHRU_T {
    U8 targetId;
    U8 dir;
    U16 timeout;
    U32 stpFlags;
    U16 fis[10];
    U8 connectionStatus;
    U8 reserved[3];
    U32 fisResponseLen;
    U32 dataLen;
    U8 fisResponseBuffer[1];
    U8 data[1];
};

struct ZV_SMP_PASSTHRU_EXT_T {
    U64 sasAddr;
    U16 timeout;
    U8 dir;
    U8 connectionStatus;
    U8 sasPortNumber;
    U8 reserved[3];
    U32 responseLen;
    U32 requestLen;
    U8 responseBuffer[1];
    U8 requestBuffer[1];
};

struct ZV_NVME_ENCAPSULATION_T {
    U16 targetId;
    U8 dir;
    U8 reserved[3];
    U16 timeout;
    U16 encapsulatedCmdLength;
    U8 encapsulatedNVMeCmd[128];
    U16 encapsulatedNVMeFlags;
    U16 errorResponseAllocationLength;
    U8 errorResponseData[32];
    U16 errorResponseCount;
    U8 encapsulatedZMTErrorResponse[48];
    U32 dataSize;
    U8 data[1];
};

#pragma pack(pop)

// Header lengths of the pass-through records (the data areas follow).
enum : U32 {
    ZV_SCSI_PASSTHRU_HDR_LEN = 64,
    ZV_STP_PASSTHRU_HDR_LEN = 40,
    ZV_STP_PASSTHRU_DECLARED_LEN = 42,
    ZV_SMP_PASSTHRU_EXT_HDR_LEN = 24,
    ZV_SMP_PASSTHRU_EXT_DECLARED_LEN = 26,
    ZV_NVME_ENCAPSULATION_HDR_LEN = 228,
};

// The entry point of every controller-access library.
typedef U32 (*PROCESSLIBCOMMANDPTR)(ZV_LIB_CMD_PARAM_T *request);

static_assert(sizeof(ZV_PD_REF) == 8, "ZV_PD_REF");
static_assert(sizeof(ZV_PD_IN_LD_T) == 516, "ZV_PD_IN_LD_T");
static_assert(sizeof(ZV_ENCL_REF) == 6, "ZV_ENCL_REF");
static_assert(sizeof(ZV_ARRAY_REF) == 8, "ZV_ARRAY_REF");
static_assert(sizeof(ZV_LD_REF) == 8, "ZV_LD_REF");
static_assert(sizeof(ZV_EVENT_REF) == 8, "ZV_EVENT_REF");
static_assert(sizeof(ZV_CONFIG_GUID_REF) == 8, "ZV_CONFIG_GUID_REF");
static_assert(sizeof(ZV_GENERIC_REF) == 8, "ZV_GENERIC_REF");
static_assert(sizeof(ZV_LIB_CMD_PARAM_T) == 40, "ZV_LIB_CMD_PARAM_T");
static_assert(offsetof(ZV_LIB_CMD_PARAM_T, cmd) == 1, "req.cmd");
static_assert(offsetof(ZV_LIB_CMD_PARAM_T, AppsSupportEXTConfig) == 2, "req.AppsSupportEXTConfig");
static_assert(offsetof(ZV_LIB_CMD_PARAM_T, ctrlId) == 4, "req.ctrlId");
static_assert(offsetof(ZV_LIB_CMD_PARAM_T, pdRef) == 8, "req.pdRef");
static_assert(offsetof(ZV_LIB_CMD_PARAM_T, cmdParam_8b) == 16, "req.cmdParam");
static_assert(offsetof(ZV_LIB_CMD_PARAM_T, reserved1) == 24, "req.reserved1");
static_assert(offsetof(ZV_LIB_CMD_PARAM_T, dataSize) == 28, "req.dataSize");
static_assert(offsetof(ZV_LIB_CMD_PARAM_T, pData) == 32, "req.pData");
static_assert(sizeof(ZV_CTRL_LIST_T) == 260, "ZV_CTRL_LIST_T");
static_assert(offsetof(ZV_CTRL_LIST_T, flags) == 2, "ctrllist.flags");
static_assert(offsetof(ZV_CTRL_LIST_T, ctrlId) == 4, "ctrllist.ctrlId");
static_assert(sizeof(ZV_CTRL_LIST_ENTRY) == 4, "ZV_CTRL_LIST_ENTRY");
static_assert(sizeof(ZV_OOB_CTRL_LIST_ENTRY) == 4, "ZV_OOB_CTRL_LIST_ENTRY");
static_assert(sizeof(ZV_DCMD_INPUT_T) == 36, "ZV_DCMD_INPUT_T");
static_assert(offsetof(ZV_DCMD_INPUT_T, opCode) == 4, "dcmdin.opCode");
static_assert(offsetof(ZV_DCMD_INPUT_T, controlCode) == 8, "dcmdin.controlCode");
static_assert(offsetof(ZV_DCMD_INPUT_T, flags) == 12, "dcmdin.flags");
static_assert(offsetof(ZV_DCMD_INPUT_T, mbox) == 16, "dcmdin.mbox");
static_assert(offsetof(ZV_DCMD_INPUT_T, pData) == 28, "dcmdin.pData");
static_assert(sizeof(ZV_SCSI_PASSTHRU_T) == 65, "ZV_SCSI_PASSTHRU_T");
static_assert(offsetof(ZV_SCSI_PASSTHRU_T, cmd) == 2, "scsi.cmd");
static_assert(offsetof(ZV_SCSI_PASSTHRU_T, lun) == 3, "scsi.lun");
static_assert(offsetof(ZV_SCSI_PASSTHRU_T, dir) == 4, "scsi.dir");
static_assert(offsetof(ZV_SCSI_PASSTHRU_T, timeout) == 8, "scsi.timeout");
static_assert(offsetof(ZV_SCSI_PASSTHRU_T, scsiStatus) == 10, "scsi.scsiStatus");
static_assert(offsetof(ZV_SCSI_PASSTHRU_T, cdbLength) == 11, "scsi.cdbLength");
static_assert(offsetof(ZV_SCSI_PASSTHRU_T, cdb) == 12, "scsi.cdb");
static_assert(offsetof(ZV_SCSI_PASSTHRU_T, pRequestSenseData) == 28, "scsi.sense");
static_assert(offsetof(ZV_SCSI_PASSTHRU_T, dataSize) == 60, "scsi.dataSize");
static_assert(offsetof(ZV_SCSI_PASSTHRU_T, data) == 64, "scsi.data");
static_assert(sizeof(ZV_STP_PASSTHRU_T) == 42, "ZV_STP_PASSTHRU_T");
static_assert(offsetof(ZV_STP_PASSTHRU_T, dir) == 1, "stp.dir");
static_assert(offsetof(ZV_STP_PASSTHRU_T, timeout) == 2, "stp.timeout");
static_assert(offsetof(ZV_STP_PASSTHRU_T, stpFlags) == 4, "stp.stpFlags");
static_assert(offsetof(ZV_STP_PASSTHRU_T, fis) == 8, "stp.fis");
static_assert(offsetof(ZV_STP_PASSTHRU_T, connectionStatus) == 28, "stp.connectionStatus");
static_assert(offsetof(ZV_STP_PASSTHRU_T, fisResponseLen) == 32, "stp.fisResponseLen");
static_assert(offsetof(ZV_STP_PASSTHRU_T, dataLen) == 36, "stp.dataLen");
static_assert(offsetof(ZV_STP_PASSTHRU_T, fisResponseBuffer) == 40, "stp.fisResponseBuffer");
static_assert(sizeof(ZV_SMP_PASSTHRU_EXT_T) == 26, "ZV_SMP_PASSTHRU_EXT_T");
static_assert(offsetof(ZV_SMP_PASSTHRU_EXT_T, timeout) == 8, "smp.timeout");
static_assert(offsetof(ZV_SMP_PASSTHRU_EXT_T, dir) == 10, "smp.dir");
static_assert(offsetof(ZV_SMP_PASSTHRU_EXT_T, connectionStatus) == 11, "smp.connectionStatus");
static_assert(offsetof(ZV_SMP_PASSTHRU_EXT_T, sasPortNumber) == 12, "smp.sasPortNumber");
static_assert(offsetof(ZV_SMP_PASSTHRU_EXT_T, responseLen) == 16, "smp.responseLen");
static_assert(offsetof(ZV_SMP_PASSTHRU_EXT_T, requestLen) == 20, "smp.requestLen");
static_assert(offsetof(ZV_SMP_PASSTHRU_EXT_T, responseBuffer) == 24, "smp.responseBuffer");
static_assert(sizeof(ZV_NVME_ENCAPSULATION_T) == 229, "ZV_NVME_ENCAPSULATION_T");
static_assert(offsetof(ZV_NVME_ENCAPSULATION_T, dir) == 2, "nvme.dir");
static_assert(offsetof(ZV_NVME_ENCAPSULATION_T, timeout) == 6, "nvme.timeout");
static_assert(offsetof(ZV_NVME_ENCAPSULATION_T, encapsulatedCmdLength) == 8, "nvme.cmdLength");
static_assert(offsetof(ZV_NVME_ENCAPSULATION_T, encapsulatedNVMeCmd) == 10, "nvme.cmd");
static_assert(offsetof(ZV_NVME_ENCAPSULATION_T, encapsulatedNVMeFlags) == 138, "nvme.flags");
static_assert(offsetof(ZV_NVME_ENCAPSULATION_T, errorResponseAllocationLength) == 140, "nvme.errAlloc");
static_assert(offsetof(ZV_NVME_ENCAPSULATION_T, errorResponseData) == 142, "nvme.errData");
static_assert(offsetof(ZV_NVME_ENCAPSULATION_T, errorResponseCount) == 174, "nvme.errCount");
static_assert(offsetof(ZV_NVME_ENCAPSULATION_T, encapsulatedZMTErrorResponse) == 176, "nvme.errResp");
static_assert(offsetof(ZV_NVME_ENCAPSULATION_T, dataSize) == 224, "nvme.dataSize");
static_assert(offsetof(ZV_NVME_ENCAPSULATION_T, data) == 228, "nvme.data");
