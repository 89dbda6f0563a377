/*
 * Maps a controller's IOC status code to a fixed English text through one switch, with no state.
 */
#include "IocStatus.h"

namespace kelvra::access {

// The code must match exactly, so a caller removes flag bits first: 0x22 gives "Invalid Page",
// while 0x8022 falls to the default. The result is a string literal, which the caller must not
// free and may keep.
const char *iocStatusText(std::uint32_t code) {
    switch (code) {
    case 0x00:
        return "Success";
    case 0x01:
        return "Invalid Function";
    case 0x02:
        return "IOC Busy";
    case 0x03:
        return "Invalid SGL";
    case 0x04:
        return "Internal Error";
    case 0x06:
        return "Insufficient Resources";
    case 0x07:
        return "Invalid Field";
    case 0x08:
        return "Invalid State";
    case 0x09:
        return "Operational State Not Supported";
    case 0x0A:
        return "Insufficient Power";
    case 0x20:
        return "Invalid Action";
    case 0x21:
        return "Invalid Type";
    case 0x22:
        return "Invalid Page";
    case 0x23:
        return "Invalid Data";
    case 0x24:
        return "No Defaults";
    case 0x25:
        return "Can't Commit";
    case 0x40:
        return "Recovered Error";
    case 0x42:
        return "Invalid Bus";
    case 0x43:
        return "Device Not There";
    case 0x44:
        return "Data Overrun";
    case 0x45:
        return "Data Underrun";
    case 0x46:
        return "I/O Data Error";
    case 0x47:
        return "Protocol Error";
    case 0x48:
        return "Task Terminated";
    case 0x49:
        return "Residual Mismatch";
    case 0x4A:
        return "Task Management Failed";
    case 0x4B:
        return "IOC Terminated";
    case 0x4C:
        return "Externally Terminated";
    case 0xA0:
        return "Diagnostic Buffer Released";
    // Unlisted codes, such as 0x05, give an empty text and not null, so the result can be printed
    // without a check.
    default:
        return "";
    }
}

} // namespace kelvra::access
