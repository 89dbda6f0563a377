#pragma once
// Statuses that the data providers, the command processors and the command
// dispatch pass to each other besides the firmware's and the libraries' own.

enum TolvStatus : int {
    TOLV_STATUS_SUCCESS = 0,
    // A front-end failure; from a wrapper, incomplete configuration data;
    // from a data provider, no provider for the request.
    TOLV_STATUS_FAILURE = -1,
    // The command processor does not serve the command.
    TOLV_STATUS_UNSUPPORTED_COMMAND = -9,
    // An answer that names another device than the one asked, or that
    // contradicts the controller's other answers (a device listed twice, a
    // member that is not there): no answer at all.
    TOLV_STATUS_INCONSISTENT_ANSWER = 248,
    // Inside the RAID provider only: a DCMD the library refused as busy.
    TOLV_STATUS_DCMD_BUSY_RAW = 249,
    // The controller is busy (a DCMD the RAID library refused).
    TOLV_STATUS_CTRL_BUSY = 250,
    // A further status with which the OEM query counts as answered.
    TOLV_STATUS_OEM_QUERY_ANSWERED = 251,
    // A processor that failed or was not found: the exit status of the command.
    TOLV_STATUS_PROCESSOR_FAILED = 255,
};

// A status as the one byte a processor's code or a firmware text takes: its
// low byte, or 255 for a failure whose low byte is 0 (0x8100 is no success).
inline unsigned char statusByte(long status) {
    if (status == 0)
        return 0;
    return (status & 0xFF) != 0 ? static_cast<unsigned char>(status & 0xFF) : 255;
}

// The text of a status the processors give for an answer they cannot use.
inline const char *inconsistentAnswerText() { return "The controller's answers are inconsistent"; }
