#pragma once
// Device layer of the host channel: finds the channel device nodes, opens a
// free one per channel and moves whole packets through it.
#include <cstdint>

typedef uint32_t ZORNCI_STATUS;
enum : uint32_t {
    ZornCiSuccess = 0,
    ZornCiErrNoDevices = 1,
    ZornCiErrNoMemory = 3,
    ZornCiErrNoChannel = 12,
    ZornCiErrBusy = 20,
    ZornCiErrTimeout = 21,
    ZornCiErrAccessDenied = 24,
    ZornCiErrNotImplemented = 31,
    ZornCiErrIo = 38,
    ZornCiErrBadParameter = 39,
};

// Test-seam builds: the variable that shortens the waits for the
// controller's answer on a node, for a test whose controller keeps silent on
// purpose (the time scale leaves them whole).
constexpr const char kChannelLimit[] = "KAVRI_TEST_CHANNEL_LIMIT_MS";

struct ZORNCI_HANDLE_REC;
typedef ZORNCI_HANDLE_REC *ZORNCI_HANDLE;

ZORNCI_STATUS ZornCiInitialize(void *context);
void ZornCiTerminate();
ZORNCI_STATUS ZornCiCreate(void *context, ZORNCI_HANDLE *handle, uint64_t sendCount, uint64_t sendSize,
                           uint64_t recvCount, uint64_t recvSize, uint32_t priority);
ZORNCI_STATUS ZornCiOpen(void *context, ZORNCI_HANDLE *handle);
ZORNCI_STATUS ZornCiClose(ZORNCI_HANDLE handle);
uint32_t ZornCiSend(ZORNCI_HANDLE handle, const void *packet, uint32_t length, ZORNCI_STATUS *status);
uint32_t ZornCiRecv(ZORNCI_HANDLE handle, void *buffer, uint32_t size, ZORNCI_STATUS *status,
                    const uint32_t *timeoutMs);
int ZornCiGetChannelNumber(ZORNCI_HANDLE handle, ZORNCI_STATUS *status);

// Number of device nodes counted at initialisation (0 to 24).
uint32_t ZornCiDeviceCount();
// True when receive waits use poll(); false for repeated reads.
bool ZornCiUsesPoll();
