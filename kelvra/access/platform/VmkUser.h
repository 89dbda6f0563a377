#pragma once
// The hypervisor user-level interfaces the access libraries call: the
// management-user API (name helpers, open, begin, callback invoke, destroy) and
// the compatibility helpers. The layouts are the platform's.
#include <cstddef>
#include <cstdint>

extern "C" {

typedef uint64_t vmk_MgmtUserHandle;

struct vmk_Name {
    char string[32];
};

enum : uint32_t { VMK_MGMT_CALLBACK_KERNEL = 1, VMK_MGMT_CALLBACK_USER = 2 };

// A user-side callback: run by the management library when the driver calls up.
typedef void (*vmk_MgmtUserCallback)(uint64_t cookie, uint64_t instanceId);

struct vmk_MgmtCallbackInfo {
    uint32_t location;
    uint32_t reserved0;
    vmk_MgmtUserCallback callback;
    uint8_t synchronous;
    uint8_t numParams;
    uint8_t reserved1[2];
    uint32_t paramSizes[4];
    uint32_t paramTypes[4];
    uint32_t reserved2;
    uint64_t callbackId;
};

struct vmk_MgmtApiSignature {
    uint32_t version;
    vmk_Name name;
    vmk_Name vendor;
    uint32_t numCallbacks;
    vmk_MgmtCallbackInfo *callbacks;
};

int vmk_NameFormat(vmk_Name *name, const char *format, ...) __attribute__((format(printf, 2, 3)));
int vmk_NameInitialize(vmk_Name *name, const char *text);
int vmk_MgmtUserInit(vmk_MgmtApiSignature *signature, uint64_t cookie, vmk_MgmtUserHandle *handle);
int vmk_MgmtUserBegin(vmk_MgmtUserHandle handle);
// Calls kernel callback `callbackId` with `numParams` parameter pointers.
int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, uint64_t instanceId, uint64_t callbackId,
                                  uint32_t numParams, ...);
int vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle);

// 0 on success; *inCos tells whether the process runs in the service console.
int VmkuserCompat_InCOS(int *inCos);

// Storage helpers: the host adapter at a PCI location, its active devices,
// a device's VPD page 0x83 (into *page, at most `length` bytes) and its paths.
// Returned strings are the caller's to free.
int VmkuserStorage_MapBusSlotFuncToVmkernelAdapterIdentifier(int bus, int slot, int function, char *name, int length);
int VmkuserStorage_GetActiveDeviceUIDsFromVmkernelAdapterIdentifier(const char *adapter, char **uids, int max,
                                                                    int *count);
int VmkuserStorage_GetVPD83ForVmkernelDeviceUID(const char *uid, unsigned char **page, int length);
int VmkuserStorage_GetAllChannelsTargetsLunsForVmkernelDeviceUID(const char *uid, char **paths, int **channels,
                                                                 int **targets, int **luns, int max, int *count);
int VmkuserCompat_RescanVmkernelHba(const char *adapter);
int VmkuserStatus_CodeToErrno(int status);
int VmkuserStatus_CodeToString(int status, char *text, int length, int flags);
}

static_assert(sizeof(vmk_MgmtCallbackInfo) == 64, "callback info");
static_assert(offsetof(vmk_MgmtCallbackInfo, callback) == 8, "callback info: function");
static_assert(offsetof(vmk_MgmtCallbackInfo, synchronous) == 16, "callback info: synchronous");
static_assert(offsetof(vmk_MgmtCallbackInfo, paramSizes) == 20, "callback info: sizes");
static_assert(offsetof(vmk_MgmtCallbackInfo, paramTypes) == 36, "callback info: types");
static_assert(offsetof(vmk_MgmtCallbackInfo, callbackId) == 56, "callback info: id");
static_assert(offsetof(vmk_MgmtApiSignature, name) == 4, "signature: name");
static_assert(offsetof(vmk_MgmtApiSignature, vendor) == 36, "signature: vendor");
static_assert(offsetof(vmk_MgmtApiSignature, numCallbacks) == 68, "signature: count");
static_assert(offsetof(vmk_MgmtApiSignature, callbacks) == 72, "signature: table");
