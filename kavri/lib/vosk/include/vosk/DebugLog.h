#pragma once
// The channel library's own debug log, its result codes, allocation wrappers
// that throw on exhaustion, and a run-once helper.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

// Message selectors: bits 0-3 the level, bits 8-13 the module (module 0 here).
#define DBG_ERROR 2u
#define DBG_WARN 4u
#define DBG_TRACE 6u
#define DBG_INFO 8u
#define DBG_SPEW 10u

void DebugLogInit(const char *prefix, const char *path, const char *title);
void DebugLogReset();
void DebugLogReadEnvironment();
bool IsDebugLevelEnabled(uint32_t selector);
int DebugLogSetLevel(int selector, int level);
void DebugLogRefresh();
void DebugPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
void DebugPrintV(const char *format, va_list args);
void DebugHexDump(const void *data, size_t length);

// Writes a line when the selector's level is enabled; formats nothing otherwise.
#define QLOG(sel, ...)                                                                                                 \
    do {                                                                                                               \
        if (IsDebugLevelEnabled(sel))                                                                                  \
            DebugPrint(__VA_ARGS__);                                                                                   \
    } while (0)

typedef int32_t QARNSRV_RC;
enum : int32_t {
    QARNSRV_RC_Success = 0,
    QARNSRV_RC_GeneralFailure = -1,
    QARNSRV_RC_InvalidParameter = -2,
    QARNSRV_RC_InvalidDataFormat = -3,
    QARNSRV_RC_NotSupported = -4,
    QARNSRV_RC_DriverNotInstalled = -5,
    QARNSRV_RC_InvalidServerName = -6,
    QARNSRV_RC_CantConnect = -7,
    QARNSRV_RC_AccessDenied = -8,
    QARNSRV_RC_CertificateRequired = -9,
    QARNSRV_RC_SmartCardRequired = -10,
    QARNSRV_RC_NotConnected = -11,
    QARNSRV_RC_HttpErrorStatus = -12,
    QARNSRV_RC_IoError = -13,
    QARNSRV_RC_MissingParameter = -14,
    QARNSRV_RC_ConflictingOptions = -15,
    QARNSRV_RC_InvalidData = -16,
    QARNSRV_RC_InvalidSize = -17,
    QARNSRV_RC_BufferTooSmall = -18,
    QARNSRV_RC_InvalidAlgorithm = -19,
    QARNSRV_RC_InvalidOperation = -20,
    QARNSRV_RC_IncorrectGcmTag = -21,
    QARNSRV_RC_IncorrectSignature = -22,
    QARNSRV_RC_IncorrectPassword = -23,
    QARNSRV_RC_KeyMismatch = -24,
    QARNSRV_RC_SelfSignedCertificate = -25,
    QARNSRV_RC_DefaultCertificate = -26,
    QARNSRV_RC_CertificateChainInvalid = -27,
    QARNSRV_RC_CertificateExpired = -28,
    QARNSRV_RC_CertificateRevoked = -29,
    QARNSRV_RC_Timeout = -30,
    QARNSRV_RC_Canceled = -31,
    QARNSRV_RC_PrivateKeyUnavailable = -32,
    QARNSRV_RC_NotFound = -33,
    QARNSRV_RC_EndOfFile = -34,
    QARNSRV_RC_ExceptionCaught = -35,
    QARNSRV_RC_EncryptDecryptFailed = -36,
    QARNSRV_RC_AppIdNotFoundInBlob = -37,
    QARNSRV_RC_TpmNvDefineFailed = -38,
    QARNSRV_RC_TpmNvWriteFailed = -39,
    QARNSRV_RC_TpmGetCapabilityFailed = -40,
    QARNSRV_RC_TypeCastFailed = -41,
    QARNSRV_RC_ParseNvBlobFailed = -42,
    QARNSRV_RC_TpmNoFreeNvSlot = -43,
    QARNSRV_RC_TpmIakReadPublicFailed = -44,
    QARNSRV_RC_TpmSignFailed = -45,
    QARNSRV_RC_Base64EncodeFailed = -46,
    QARNSRV_RC_NoFreeSlotInBlob = -47,
    QARNSRV_RC_TpmNvReadFailed = -48,
    QARNSRV_RC_TpmHashFailed = -49,
    QARNSRV_RC_VnicConnectFailure = -50,
    QARNSRV_RC_InitBlobFailed = -51,
    QARNSRV_RC_TpmConnectFailed = -52,
    QARNSRV_RC_AppIdPresentInTpm = -53,
    QARNSRV_RC_AppIdPresentInZuv = -54,
    QARNSRV_RC_AppIdAlreadyRegistered = -55,
    QARNSRV_RC_InvalidVitalFilePath = -56,
    QARNSRV_RC_VitalFileReadFailed = -57,
    QARNSRV_RC_VitalFileWriteFailed = -58,
    QARNSRV_RC_VitalFileOpenFailed = -59,
    QARNSRV_RC_InsufficientPrivileges = -60,
};

const char *GetResultCodeText(int code);

namespace qarnsrv {
// Writes "NAME() start" now and "NAME() end" when it goes out of scope (trace level).
class TraceScope {
public:
    explicit TraceScope(const char *name) : m_Name(name) { QLOG(DBG_INFO, "%s() start\n", m_Name); }
    ~TraceScope() { QLOG(DBG_INFO, "%s() end\n", m_Name); }
    TraceScope(const TraceScope &) = delete;
    TraceScope &operator=(const TraceScope &) = delete;

private:
    const char *m_Name;
};

void *Malloc(size_t size);
void *Calloc(size_t count, size_t size);
void *Realloc(void *pointer, size_t size);
void Free(void *pointer);
int RunOnce(pthread_once_t *control, void (*function)());
} // namespace qarnsrv
