#pragma once
// The 64-byte firmware command frame, its bodies, flag word, command codes
// and completion statuses. Little-endian and packed: offsets are fixed.
#include <cstddef>
#include "ZfiTypes.h"

enum ZFI_CMD_OP : U8 {
    ZFI_CMD_OP_INIT = 0,
    ZFI_CMD_OP_LD_READ = 1,
    ZFI_CMD_OP_LD_WRITE = 2,
    ZFI_CMD_OP_LD_SCSI = 3,
    ZFI_CMD_OP_PD_SCSI = 4,
    ZFI_CMD_OP_DCMD = 5,
    ZFI_CMD_OP_ABORT = 6,
    ZFI_CMD_OP_SMP = 7,
    ZFI_CMD_OP_STP = 8,
    ZFI_CMD_OP_NVME = 9,
    ZFI_CMD_OP_TOOLBOX = 10,
    ZFI_CMD_OP_COUNT = 11,
};

enum ZFI_DIR : U8 {
    ZFI_DIR_NONE = 0,
    ZFI_DIR_WRITE = 1,
    ZFI_DIR_READ = 2,
    ZFI_DIR_BOTH = 3,
};

enum ZFI_TASK_MGMT : U32 {
    ZFI_TASK_MGMT_NONE = 0,
    ZFI_TASK_MGMT_ABORT_ALL = 1,
    ZFI_TASK_MGMT_RESET = 2,
    ZFI_TASK_MGMT_LUN_RESET = 3,
};

enum ZFI_OOB_METHOD : U32 {
    ZFI_OOB_BINDING_DVN_PROPRIETARY = 0,
    ZFI_OOB_BINDING_MCTP_OVER_I2C = 1,
    ZFI_OOB_BINDING_MCTP_OVER_PCIE = 2,
    ZFI_OOB_BINDING_DVN_SMBUS = 3,
};

#pragma pack(push, 1)

union ZFI_FLAGS {
    U16 reg;
    struct {
        U16 doNotPostInReplyQueue : 1;
        U16 SGLIs64Bit : 1;
        U16 sensePtrIs64Bit : 1;
        U16 dir : 2;
        U16 SGLIsIEEE : 1;
        U16 reserved : 10;
    } zfiMsgFlags;
};

union ZFI_FLAG {
    U16 sh;
    ZFI_FLAGS st;
};

typedef U64 ZFI_ADDRESS;

struct ZFI_SGE_32 {
    U32 addr;
    U32 count;
};

struct ZFI_SGE_64 {
    U32 addrLow;
    U32 addrHigh;
    U32 count;
};

union ZFI_SGE {
    ZFI_SGE_32 s32;
    ZFI_SGE_64 s64;
};

union ZFI_CONTEXT {
    U64 context;
    struct {
        U32 cmdContext;
        U8 requestorId;
        U8 msgVector;
        U8 pad[2];
    } zfiContextRegs;
};

struct ZFI_HDR {
    U8 cmd;
    U8 requestSenseLength;
    U8 cmdStatus;
    union {
        U8 targetIDMsb;
        U8 extStatus;
        U8 msgId;
    } idInStatusOut;
    U8 targetID;
    U8 LUN;
    U8 CDBLength;
    U8 numSGE;
    ZFI_CONTEXT context;
    ZFI_FLAGS flags;
    U16 timeout;
    U32 length;
};

union DCMD_MBOX {
    U8 b[12];
    U16 s[6];
    U32 w[3];
};

struct ZFI_CMD_INIT {
    ZFI_HDR hdr;
    U64 queueInfoNew;
    U64 queueInfoOld;
    U64 driverVersion;
    U64 systemInformation;
    U32 reserved[2];
};

struct ZFI_CMD_LD_READ_WRITE {
    ZFI_HDR hdr;
    U64 requestSense;
    U64 startBlock;
    ZFI_SGE sge[2];
};

struct ZFI_CMD_SCSI {
    ZFI_HDR hdr;
    U64 requestSense;
    U8 cdb[16];
    ZFI_SGE sge[1];
    U8 pad[4];
};

struct ZFI_CMD_DCMD {
    ZFI_HDR hdr;
    U32 opcode;
    DCMD_MBOX mbox;
    ZFI_SGE sge[2];
};

struct ZFI_CMD_ABORT {
    ZFI_HDR hdr;
    union {
        U64 abortContext;
        struct {
            U32 abortCmdContext;
            U8 reserved[4];
        } zfiAbortRegs;
    } abort;
    U64 abortMfa;
};

struct ZFI_CMD_SMP {
    ZFI_HDR hdr;
    U64 sasAddr;
    ZFI_SGE sge[2];
};

struct ZFI_CMD_STP {
    ZFI_HDR hdr;
    U16 fis[10];
    U32 stpFlags;
    ZFI_SGE sge[1];
    U8 pad[4];
};

struct ZFI_CMD_TOOLBOX {
    ZFI_HDR hdr;
    ZFI_SGE sge[1];
    U8 pad[4];
};

struct ZFI_FRAME_NVME {
    U8 cmd;
    U8 reserved;
    U8 cmdStatus;
    U8 reserved1;
    U16 targetId;
    U8 reserved2;
    U8 numSGE;
    ZFI_CONTEXT context;
    ZFI_FLAGS flags;
    U16 timeout;
    U16 encapsulatedNVMeFlags;
    U16 pad0;
    U32 dataTransferLength;
    ZFI_SGE sge[1];
};

struct ZFI_NVME_ENCAPSULATED {
    U8 revision;
    U8 NVMeEncapSize;
    U8 errorResponseDataSize;
    U8 NVMeEncapErrorReplySize;
    U8 NVMeEncapCommand[128];
    U8 errorResponseData[32];
    U8 NVMeEncapErrorReply[48];
};

union ZFI_CMD {
    ZFI_HDR hdr;
    ZFI_CMD_INIT init;
    ZFI_CMD_LD_READ_WRITE rw;
    ZFI_CMD_SCSI scsi;
    ZFI_CMD_DCMD dcmd;
    ZFI_CMD_ABORT abort;
    ZFI_CMD_SMP smp;
    ZFI_CMD_STP stp;
    ZFI_FRAME_NVME nvme;
    ZFI_CMD_TOOLBOX toolbox;
    U8 b[64];
    U16 s[32];
    U32 w[16];
    U64 d[8];
};

struct ZFI_OOB_METHOD_INFO {
    U16 OOBMaxPayloadSize;
    U16 OOBMaxPacketSize;
    U8 OOBCommunicationMode;
    U8 reserved[3];
};

#pragma pack(pop)

// Completion statuses of the firmware (one byte in cmdStatus).
enum ZFI_STAT : U32 {
    ZFI_STAT_OK = 0x00,
    ZFI_STAT_INVALID_CMD = 0x01,
    ZFI_STAT_INVALID_DCMD = 0x02,
    ZFI_STAT_INVALID_PARAMETER = 0x03,
    ZFI_STAT_INVALID_SEQUENCE_NUMBER = 0x04,
    ZFI_STAT_ABORT_NOT_POSSIBLE = 0x05,
    ZFI_STAT_APP_HOST_CODE_NOT_FOUND = 0x06,
    ZFI_STAT_APP_IN_USE = 0x07,
    ZFI_STAT_APP_NOT_INITIALIZED = 0x08,
    ZFI_STAT_ARRAY_INDEX_INVALID = 0x09,
    ZFI_STAT_ARRAY_ROW_NOT_EMPTY = 0x0A,
    ZFI_STAT_CONFIG_RESOURCE_CONFLICT = 0x0B,
    ZFI_STAT_DEVICE_NOT_FOUND = 0x0C,
    ZFI_STAT_DRIVE_TOO_SMALL = 0x0D,
    ZFI_STAT_FLASH_ALLOC_FAIL = 0x0E,
    ZFI_STAT_FLASH_BUSY = 0x0F,
    ZFI_STAT_FLASH_ERROR = 0x10,
    ZFI_STAT_FLASH_IMAGE_BAD = 0x11,
    ZFI_STAT_FLASH_IMAGE_INCOMPLETE = 0x12,
    ZFI_STAT_FLASH_NOT_OPEN = 0x13,
    ZFI_STAT_FLASH_NOT_STARTED = 0x14,
    ZFI_STAT_FLUSH_FAILED = 0x15,
    ZFI_STAT_HOST_CODE_NOT_FOUND = 0x16,
    ZFI_STAT_LD_CC_IN_PROGRESS = 0x17,
    ZFI_STAT_LD_INIT_IN_PROGRESS = 0x18,
    ZFI_STAT_LD_LBA_OUT_OF_RANGE = 0x19,
    ZFI_STAT_LD_MAX_CONFIGURED = 0x1A,
    ZFI_STAT_LD_NOT_OPTIMAL = 0x1B,
    ZFI_STAT_LD_RBLD_IN_PROGRESS = 0x1C,
    ZFI_STAT_LD_RECON_IN_PROGRESS = 0x1D,
    ZFI_STAT_LD_WRONG_RAID_LEVEL = 0x1E,
    ZFI_STAT_MAX_SPARES_EXCEEDED = 0x1F,
    ZFI_STAT_MEMORY_NOT_AVAILABLE = 0x20,
    ZFI_STAT_MFC_HW_ERROR = 0x21,
    ZFI_STAT_NO_HW_PRESENT = 0x22,
    ZFI_STAT_NOT_FOUND = 0x23,
    ZFI_STAT_NOT_IN_ENCL = 0x24,
    ZFI_STAT_PD_CLEAR_IN_PROGRESS = 0x25,
    ZFI_STAT_PD_TYPE_WRONG = 0x26,
    ZFI_STAT_PR_DISABLED = 0x27,
    ZFI_STAT_ROW_INDEX_INVALID = 0x28,
    ZFI_STAT_UNUSED_1 = 0x29,
    ZFI_STAT_UNUSED_2 = 0x2A,
    ZFI_STAT_UNUSED_3 = 0x2B,
    ZFI_STAT_UNUSED_4 = 0x2C,
    ZFI_STAT_SCSI_DONE_WITH_ERROR = 0x2D,
    ZFI_STAT_SCSI_IO_FAILED = 0x2E,
    ZFI_STAT_SCSI_RESERVATION_CONFLICT = 0x2F,
    ZFI_STAT_SHUTDOWN_FAILED = 0x30,
    ZFI_STAT_TIME_NOT_SET = 0x31,
    ZFI_STAT_WRONG_STATE = 0x32,
    ZFI_STAT_LD_OFFLINE = 0x33,
    ZFI_STAT_PEER_NOTIFICATION_REJECTED = 0x34,
    ZFI_STAT_PEER_NOTIFICATION_FAILED = 0x35,
    ZFI_STAT_RESERVATION_IN_PROGRESS = 0x36,
    ZFI_STAT_I2C_ERRORS_DETECTED = 0x37,
    ZFI_STAT_PCI_ERRORS_DETECTED = 0x38,
    ZFI_STAT_DIAG_FAILED = 0x39,
    ZFI_STAT_BOOT_MSG_PENDING = 0x3A,
    ZFI_STAT_FOREIGN_CONFIG_INCOMPLETE = 0x3B,
    ZFI_STAT_INVALID_SGL = 0x3C,
    ZFI_STAT_UNSUPPORTED_HW = 0x3D,
    ZFI_STAT_CC_SCHEDULE_DISABLED = 0x3E,
    ZFI_STAT_PD_COPYBACK_IN_PROGRESS = 0x3F,
    ZFI_STAT_MULTIPLE_PDS_IN_ARRAY = 0x40,
    ZFI_STAT_FW_DOWNLOAD_ERROR = 0x41,
    ZFI_STAT_FEATURE_SECURITY_NOT_ENABLED = 0x42,
    ZFI_STAT_LOCK_KEY_ALREADY_EXISTS = 0x43,
    ZFI_STAT_LOCK_KEY_BACKUP_NOT_ALLOWED = 0x44,
    ZFI_STAT_LOCK_KEY_VERIFY_NOT_ALLOWED = 0x45,
    ZFI_STAT_LOCK_KEY_VERIFY_FAILED = 0x46,
    ZFI_STAT_LOCK_KEY_REKEY_NOT_ALLOWED = 0x47,
    ZFI_STAT_LOCK_KEY_INVALID = 0x48,
    ZFI_STAT_LOCK_KEY_ESCROW_INVALID = 0x49,
    ZFI_STAT_LOCK_KEY_BACKUP_REQUIRED = 0x4A,
    ZFI_STAT_SECURE_LD_EXISTS = 0x4B,
    ZFI_STAT_LD_SECURE_NOT_ALLOWED = 0x4C,
    ZFI_STAT_REPROVISION_NOT_ALLOWED = 0x4D,
    ZFI_STAT_PD_SECURITY_TYPE_WRONG = 0x4E,
    ZFI_STAT_LD_ENCRYPTION_TYPE_INVALID = 0x4F,
    ZFI_STAT_CONFIG_FDE_NON_FDE_MIX_NOT_ALLOWED = 0x50,
    ZFI_STAT_CONFIG_LD_ENCRYPTION_TYPE_MIX_NOT_ALLOWED = 0x51,
    ZFI_STAT_SECRET_KEY_NOT_ALLOWED = 0x52,
    ZFI_STAT_PD_HW_ERRORS_DETECTED = 0x53,
    ZFI_STAT_LD_CACHE_PINNED = 0x54,
    ZFI_STAT_POWER_STATE_SET_IN_PROGRESS = 0x55,
    ZFI_STAT_POWER_STATE_SET_BUSY = 0x56,
    ZFI_STAT_POWER_STATE_WRONG = 0x57,
    ZFI_STAT_PR_NO_AVAILABLE_PD_FOUND = 0x58,
    ZFI_STAT_CTRL_RESET_REQUIRED = 0x59,
    ZFI_STAT_LOCK_KEY_EKM_NO_BOOT_AGENT = 0x5A,
    ZFI_STAT_SNAP_NO_SPACE = 0x5B,
    ZFI_STAT_SNAP_PARTIAL_FAILURE = 0x5C,
    ZFI_STAT_PD_MAX_UNCONFIGURED = 0x5F,
    ZFI_STAT_IO_METRICS_DISABLED = 0x60,
    ZFI_STAT_AEC_NOT_STOPPED = 0x61,
    ZFI_STAT_PI_TYPE_WRONG = 0x62,
    ZFI_STAT_LD_PD_PI_INCOMPATIBLE = 0x63,
    ZFI_STAT_PI_NOT_ENABLED = 0x64,
    ZFI_STAT_LD_BLOCK_SIZE_MISMATCH = 0x65,
    ZFI_STAT_LD_SSCD_CACHE_PRESENT = 0x66,
    ZFI_STAT_CONFIG_SEQ_MISMATCH = 0x67,
    ZFI_STAT_FLASH_UNSUPPORTED = 0x68,
    ZFI_STAT_RESETNOW_NOT_ALLOWED = 0x69,
    ZFI_STAT_HSM_MODE = 0x6A,
    ZFI_STAT_SSC_MEMORY_NOT_AVAILABLE = 0x6B,
    ZFI_STAT_PEER_INCOMPATIBLE = 0x6C,
    ZFI_STAT_DEDICATED_SPARE_NOT_ALLOWED = 0x6D,
    ZFI_STAT_FLASH_SIGNED_COMPONENT_NOT_PRESENT = 0x6E,
    ZFI_STAT_FLASH_AUTHENTICATION_FAILURE = 0x6F,
    ZFI_STAT_FLASH_OK_RESTART_NOT_REQUIRED = 0x70,
    ZFI_STAT_RESTRICTED_MODE = 0x71,
    ZFI_STAT_EXCEED_MAX_SUPPORTED_COUNT = 0x72,
    ZFI_STAT_SSC_FLUSH_ALREADY_RUNNING = 0x73,
    ZFI_STAT_OK_REBOOT_REQUIRED = 0x74,
    ZFI_STAT_BGOP_IN_PROGRESS = 0x75,
    ZFI_STAT_OPERATION_NOT_POSSIBLE = 0x76,
    ZFI_STAT_FW_FLASH_IN_PROGRESS_ON_PEER = 0x77,
    ZFI_STAT_LD_PARTIALLY_HIDDEN = 0x78,
    ZFI_STAT_SECURE_SYSTEM_PD_EXISTS = 0x79,
    ZFI_STAT_LD_BOOT_DEVICE = 0x7A,
    ZFI_STAT_EXCEED_MAX_TRANSPORT_LD_COUNT = 0x7B,
    ZFI_STAT_DHSP_MULTIPLE_ASSOCIATION = 0x7C,
    ZFI_STAT_TRANSPORT_READY_LD_EXISTS = 0x7D,
    ZFI_STAT_SCSI_DATA_UNDERRUN = 0x7E,
    ZFI_STAT_FLASH_NOT_ALLOWED = 0x7F,
    ZFI_STAT_PD_IN_TRANSPORT_READY_STATE = 0x80,
    ZFI_STAT_LD_IN_TRANSPORT_READY_STATE = 0x81,
    ZFI_STAT_LD_NOT_IN_TRANSPORT_READY_STATE = 0x82,
    ZFI_STAT_PD_READY_FOR_REMOVAL = 0x83,
    ZFI_STAT_HOST_REBOOT_REQUIRED = 0x84,
    ZFI_STAT_MICROCODE_UPDATE_PENDING = 0x85,
    ZFI_STAT_MICROCODE_UPDATE_IN_PROGRESS = 0x86,
    ZFI_STAT_PD_ERASE_TYPE_WRONG = 0x87,
    ZFI_STAT_AUTOCONFIG_EXISTS = 0x88,
    ZFI_STAT_SECURE_DEVICE_EXISTS = 0x89,
    ZFI_STAT_FRU_INVALID_HOST_DATA = 0x8A,
    ZFI_STAT_FRU_INVALID_CTRL_DATA = 0x8B,
    ZFI_STAT_IMAGE_NOT_FOUND = 0x8C,
    ZFI_STAT_NVCACHE_ERROR = 0x8D,
    ZFI_STAT_LD_SIZE_LESS_THAN_MINIMUM_LIMIT = 0x8E,
    ZFI_STAT_INVALID_DRIVE_COUNT = 0x8F,
    ZFI_STAT_SC_AUTH_FAILURE = 0x90,
    ZFI_STAT_SC_NOT_FOUND = 0x91,
    ZFI_STAT_FLASH_SAME_IMAGE = 0x92,
    ZFI_STAT_UNMAP_NOT_SUPPORTED = 0x93,
    ZFI_STAT_PD_SANITIZE_TYPE_UNSUPPORTED = 0x94,
    ZFI_STAT_SNAPDUMP_NOT_AVAILABLE = 0x95,
    ZFI_STAT_SNAPDUMP_NOT_ENABLED = 0x96,
    ZFI_STAT_INVALID_POLICY = 0x97,
    ZFI_STAT_CONFIG_PRESENT_ERROR = 0x98,
    ZFI_STAT_OK_SHUTDOWN_REQUIRED = 0x99,
    ZFI_STAT_PD_NOT_ELIGIBLE_FOR_LD = 0x9A,
    ZFI_STAT_SECURE_BOOT_KEY_SLOTS_FULL = 0x9B,
    ZFI_STAT_SNAPDUMP_CLEAR_REQUIRED = 0x9C,
    ZFI_STAT_CONFIG_UNMAP_AND_NON_UNMAP_MIX_NOT_ALLOWED = 0x9D,
    ZFI_STAT_FLASH_DEV_ORDER_CHANGED = 0x9E,
    ZFI_STAT_SECURE_BOOT_KEY_CHANGE_PENDING = 0x9F,
    ZFI_STAT_DPM_UNSUPPORTED_FORMAT = 0xA0,
    ZFI_STAT_PCIE_NVME_REPAIR_STATUS_FAILED = 0xA1,
    ZFI_STAT_PCIE_NVME_REPAIR_STATUS_INPROG = 0xA2,
    ZFI_STAT_PCIE_NVME_REPAIR_STATUS_NOT_INPROG = 0xA3,
    ZFI_STAT_PSEC_INVALID_CERT = 0xA4,
    ZFI_STAT_PSEC_SLOT_SEALED = 0xA5,
    ZFI_STAT_PSEC_INVALID_IMPORT = 0xA6,
    ZFI_STAT_PSEC_INVALID_EXPORT = 0xA7,
    ZFI_STAT_PSEC_CERT_FAILED = 0xA8,
    ZFI_STAT_PSEC_SPDM_MINIMUM_CAPABILITY_MODE = 0xA9,
    ZFI_STAT_OK_PSEC_CERT_NOT_PRESENT = 0xAA,
    ZFI_STAT_INCORRECT_SECRET_KEY = 0xAB,
    ZFI_STAT_SECRET_KEY_RETRIES_EXCEEDED = 0xAC,
    ZFI_STAT_RECON_INPROG = 0xAD,
    ZFI_STAT_FW_ACTIVATION_PENDING = 0xAE,
    ZFI_STAT_PD_SANITIZE_IN_PROGRESS = 0xAF,
    ZFI_STAT_MPB_INVALID_CHECKSUM = 0xB0,
    ZFI_STAT_INVALID_STATUS = 0xFF,
};

// Layout checks: every size and offset is part of the interface.
static_assert(sizeof(ZFI_FLAGS) == 2, "ZFI_FLAGS");
static_assert(sizeof(ZFI_FLAG) == 2, "ZFI_FLAG");
static_assert(sizeof(ZFI_SGE_32) == 8, "ZFI_SGE_32");
static_assert(sizeof(ZFI_SGE_64) == 12, "ZFI_SGE_64");
static_assert(sizeof(ZFI_SGE) == 12, "ZFI_SGE");
static_assert(sizeof(DCMD_MBOX) == 12, "DCMD_MBOX");
static_assert(sizeof(ZFI_HDR) == 24, "ZFI_HDR");
static_assert(offsetof(ZFI_HDR, cmd) == 0, "ZFI_HDR.cmd");
static_assert(offsetof(ZFI_HDR, requestSenseLength) == 1, "ZFI_HDR.requestSenseLength");
static_assert(offsetof(ZFI_HDR, cmdStatus) == 2, "ZFI_HDR.cmdStatus");
static_assert(offsetof(ZFI_HDR, idInStatusOut) == 3, "ZFI_HDR.idInStatusOut");
static_assert(offsetof(ZFI_HDR, targetID) == 4, "ZFI_HDR.targetID");
static_assert(offsetof(ZFI_HDR, LUN) == 5, "ZFI_HDR.LUN");
static_assert(offsetof(ZFI_HDR, CDBLength) == 6, "ZFI_HDR.CDBLength");
static_assert(offsetof(ZFI_HDR, numSGE) == 7, "ZFI_HDR.numSGE");
static_assert(offsetof(ZFI_HDR, context) == 8, "ZFI_HDR.context");
static_assert(offsetof(ZFI_HDR, flags) == 16, "ZFI_HDR.flags");
static_assert(offsetof(ZFI_HDR, timeout) == 18, "ZFI_HDR.timeout");
static_assert(offsetof(ZFI_HDR, length) == 20, "ZFI_HDR.length");
static_assert(sizeof(ZFI_CMD_INIT) == 64, "ZFI_CMD_INIT");
static_assert(offsetof(ZFI_CMD_INIT, queueInfoNew) == 24, "ZFI_CMD_INIT.queueInfoNew");
static_assert(offsetof(ZFI_CMD_INIT, queueInfoOld) == 32, "ZFI_CMD_INIT.queueInfoOld");
static_assert(offsetof(ZFI_CMD_INIT, driverVersion) == 40, "ZFI_CMD_INIT.driverVersion");
static_assert(offsetof(ZFI_CMD_INIT, systemInformation) == 48, "ZFI_CMD_INIT.systemInformation");
static_assert(offsetof(ZFI_CMD_INIT, reserved) == 56, "ZFI_CMD_INIT.reserved");
static_assert(sizeof(ZFI_CMD_LD_READ_WRITE) == 64, "ZFI_CMD_LD_READ_WRITE");
static_assert(offsetof(ZFI_CMD_LD_READ_WRITE, requestSense) == 24, "rw.requestSense");
static_assert(offsetof(ZFI_CMD_LD_READ_WRITE, startBlock) == 32, "rw.startBlock");
static_assert(offsetof(ZFI_CMD_LD_READ_WRITE, sge) == 40, "rw.sge");
static_assert(sizeof(ZFI_CMD_SCSI) == 64, "ZFI_CMD_SCSI");
static_assert(offsetof(ZFI_CMD_SCSI, requestSense) == 24, "scsi.requestSense");
static_assert(offsetof(ZFI_CMD_SCSI, cdb) == 32, "scsi.cdb");
static_assert(offsetof(ZFI_CMD_SCSI, sge) == 48, "scsi.sge");
static_assert(sizeof(ZFI_CMD_DCMD) == 64, "ZFI_CMD_DCMD");
static_assert(offsetof(ZFI_CMD_DCMD, opcode) == 24, "dcmd.opcode");
static_assert(offsetof(ZFI_CMD_DCMD, mbox) == 28, "dcmd.mbox");
static_assert(offsetof(ZFI_CMD_DCMD, sge) == 40, "dcmd.sge");
static_assert(sizeof(ZFI_CMD_ABORT) == 40, "ZFI_CMD_ABORT");
static_assert(offsetof(ZFI_CMD_ABORT, abort) == 24, "abort.abortContext");
static_assert(offsetof(ZFI_CMD_ABORT, abortMfa) == 32, "abort.abortMfa");
static_assert(sizeof(ZFI_CMD_SMP) == 56, "ZFI_CMD_SMP");
static_assert(offsetof(ZFI_CMD_SMP, sasAddr) == 24, "smp.sasAddr");
static_assert(offsetof(ZFI_CMD_SMP, sge) == 32, "smp.sge");
static_assert(sizeof(ZFI_CMD_STP) == 64, "ZFI_CMD_STP");
static_assert(offsetof(ZFI_CMD_STP, fis) == 24, "stp.fis");
static_assert(offsetof(ZFI_CMD_STP, stpFlags) == 44, "stp.stpFlags");
static_assert(offsetof(ZFI_CMD_STP, sge) == 48, "stp.sge");
static_assert(sizeof(ZFI_CMD_TOOLBOX) == 40, "ZFI_CMD_TOOLBOX");
static_assert(offsetof(ZFI_CMD_TOOLBOX, sge) == 24, "toolbox.sge");
static_assert(sizeof(ZFI_FRAME_NVME) == 40, "ZFI_FRAME_NVME");
static_assert(offsetof(ZFI_FRAME_NVME, cmdStatus) == 2, "nvme.cmdStatus");
static_assert(offsetof(ZFI_FRAME_NVME, targetId) == 4, "nvme.targetId");
static_assert(offsetof(ZFI_FRAME_NVME, numSGE) == 7, "nvme.numSGE");
static_assert(offsetof(ZFI_FRAME_NVME, context) == 8, "nvme.context");
static_assert(offsetof(ZFI_FRAME_NVME, flags) == 16, "nvme.flags");
static_assert(offsetof(ZFI_FRAME_NVME, timeout) == 18, "nvme.timeout");
static_assert(offsetof(ZFI_FRAME_NVME, encapsulatedNVMeFlags) == 20, "nvme.encapsulatedNVMeFlags");
static_assert(offsetof(ZFI_FRAME_NVME, pad0) == 22, "nvme.pad0");
static_assert(offsetof(ZFI_FRAME_NVME, dataTransferLength) == 24, "nvme.dataTransferLength");
static_assert(offsetof(ZFI_FRAME_NVME, sge) == 28, "nvme.sge");
static_assert(sizeof(ZFI_NVME_ENCAPSULATED) == 212, "ZFI_NVME_ENCAPSULATED");
static_assert(offsetof(ZFI_NVME_ENCAPSULATED, NVMeEncapCommand) == 4, "nvmeencap.command");
static_assert(offsetof(ZFI_NVME_ENCAPSULATED, errorResponseData) == 132, "nvmeencap.errorResponseData");
static_assert(offsetof(ZFI_NVME_ENCAPSULATED, NVMeEncapErrorReply) == 164, "nvmeencap.errorReply");
static_assert(sizeof(ZFI_CMD) == 64, "ZFI_CMD");
static_assert(sizeof(ZFI_OOB_METHOD_INFO) == 8, "ZFI_OOB_METHOD_INFO");
static_assert(offsetof(ZFI_OOB_METHOD_INFO, OOBCommunicationMode) == 4, "oob.mode");
