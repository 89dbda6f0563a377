#pragma once
// Result codes and the debug log as the Redfish library uses them: the
// channel library's result-code table and debug log under short names.
#include <cstdarg>
#include <string>

namespace kvrf {

enum : int {
    RC_Success = 0,
    RC_GeneralFailure = -1,
    RC_InvalidParameter = -2,
    RC_InvalidDataFormat = -3,
    RC_NotSupported = -4,
    RC_DriverNotInstalled = -5,
    RC_InvalidServerName = -6,
    RC_CantConnect = -7,
    RC_AccessDenied = -8,
    RC_NotConnected = -11,
    RC_HttpErrorStatus = -12,
    RC_IoError = -13,
    RC_MissingParameter = -14,
    RC_ConflictingOptions = -15,
    RC_InvalidData = -16,
    RC_InvalidSize = -17,
    RC_InvalidOperation = -20,
    RC_CertificateChainInvalid = -27,
    RC_Canceled = -31,
    RC_NotFound = -33,
    RC_ExceptionCaught = -35,
    RC_EncryptDecryptFailed = -36,
    RC_AppIdNotFoundInBlob = -37,
    RC_TypeCastFailed = -41,
    RC_ParseNvBlobFailed = -42,
    RC_TpmIakReadPublicFailed = -44,
    RC_TpmSignFailed = -45,
    RC_Base64EncodeFailed = -46,
    RC_NoFreeSlotInBlob = -47,
    RC_TpmHashFailed = -49,
    RC_VnicConnectFailure = -50,
    RC_TpmConnectFailed = -52,
    RC_AppIdPresentInTpm = -53,
    RC_AppIdPresentInZuv = -54,
    RC_AppIdAlreadyRegistered = -55,
    RC_InvalidVitalFilePath = -56,
    RC_VitalFileReadFailed = -57,
    RC_VitalFileWriteFailed = -58,
    RC_VitalFileOpenFailed = -59,
    RC_InsufficientPrivileges = -60,
};

// Text of a result code; "UNKNOWN" outside 0..-60.
const char *ResultText(int code);

// Debug-log levels.
enum : int { LOG_ERROR = 2, LOG_WARN = 4, LOG_BLACKBOX = 6, LOG_TRACE = 8, LOG_VERBOSE = 10 };

// Turns the library debug log on, appending to `path`, writing messages up to `level`.
void RfDebugInit(const std::string &path, int level = 15);
// Turns the log off and closes the file.
void RfDebugReset();
void RfDebug(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Writes "<name>() start" now and "<name>() end" when the scope ends, at
// trace level.
class RfTrace {
public:
    explicit RfTrace(const char *name) : name_(name) { RfDebug(LOG_TRACE, "%s() start\n", name_); }
    ~RfTrace() { RfDebug(LOG_TRACE, "%s() end\n", name_); }
    RfTrace(const RfTrace &) = delete;
    RfTrace &operator=(const RfTrace &) = delete;

private:
    const char *name_;
};

// The last four characters of a text (the whole text when shorter): how host
// application ids appear in log lines.
std::string LastFour(const std::string &id);

} // namespace kvrf
