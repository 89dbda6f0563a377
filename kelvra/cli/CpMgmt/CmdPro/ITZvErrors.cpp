// Texts of the IT and IR library statuses.
#include <algorithm>
#include <iterator>

#include "ITUtils.h"

namespace ITUtils {
namespace {

struct StatusText {
    int status;
    const char *text;
};

// Sorted by status.
const StatusText kTexts[] = {
    {0x03, "User specified size is greater than whole image size"},
    {0x0E, "Cannot allocate memory"},
    {0x0F, "Flash download already in progress"},
    {0x10, "Flash operation failed; See event log for details"},
    {0x11, "Image corrupted "},
    {0x12, "Firmware Image download not complete"},
    {0x13, "Firmware OPEN was not done"},
    {0x14, "Flash not issued"},
    {0x1D, "ZVT_ImportForeignConfig : LD Recognition in Progress"},
    {0x3B, "Incomplete foreign configuration found."},
    {0x59, "To complete the requested operation, please reset the controller."},
    {0x69, "Newly flashed FW does not support OFU. System reboot is required..."},
    {0xA4, "Imported certificate chain failed firmware validation"},
    {0xA5, "Contents of the specified slot cannot be altered"},
    {0xA6, "Import initiated without export or another import in process"},
    {0xA7, "Another export operation in process"},
    {0xA8, "Config page read command failed."},
    {0xA9, "Failed to authenticate due to invalid key pair or certificate"},
    {0x4002, "Controller is busy. Please retry after sometime"},
    {0x4008, "Invalid state."},
    {0x4080, "Import initiated without export or another import in process."},
    {0x4081, "Another export operation in process."},
    {0x40C0, "Imported certificate chain failed firmware validation."},
    {0x40C1, "Cannot seal the slot."},
    {0x40C2, "Contents of the specified slot cannot be altered."},
    {0x800A, "Invalid controller"},
    {0x800B, "Incorrect data pointer"},
    {0x800C, "Incorrect data size"},
    {0x800E, "Invalid Command"},
    {0x800F, "The firmware flash image is invalid"},
    {0x8010, "Invalid Flash Image Signature"},
    {0x8011, "Invalid Flash Image Size"},
    {0x8012, "Invalid Flash Image FW Section"},
    {0x8013, "Invalid Flash Image BIOS Section"},
    {0x8014, "Invalid Flash Image Boot Block Section"},
    {0x8015, "Memory allocation failed"},
    {0x8017, "Command failed by OS"},
    {0x801C, "The LD to OS drive mapping is not complete"},
    {0x8044, "Unsupported flash type"},
    {0x8047, "Controller Slot mapping is changed. Firmware download is not allowed."},
    {0x8050, "Flash image contains invalid secure hash key."},
    {0x8109, "Invalid Flash Image Check Sum"},
    {0x810A, "Invalid Flash Image Product Id"},
    {0x810B, "Invalid Flash Image NVDATA"},
    {0x810C, "Invalid Flash Image BIOS Signature"},
    {0x810D, "Invalid Flash Image BIOS Check Sum"},
    {0x810E, "Invalid BIOS Flash Image. Possible reasons may be due to invalid PCI Device Id, PCI type or PCIR offset"},
    {0x8120, "Invalid buffer type"},
    {0x8121, "Invalid buffer parameter"},
    {0x8125, "Invalid trigger"},
    {0x8126, "Invalid number of trigger entries"},
    {0x8127, "Invalid signature"},
    {0x8135, "Controller is in invalid state. Please flash the firmware."},
    {0x8157, "Reset controller failed. Please restart the system."},
    {0x8160, "CRITICAL! Flash successful. Please power cycle the system for the changes to take effect"},
    {0x8162, "Diag buffer query failed"},
    {0x8163, "Diag buffer not registered"},
    {0x8164, "Diag buffer not released"},
    {0x8165, "Diag buffer release failed "},
    {0x8166, "Diag buffer additional query not available"},
    {0x8167, "Diag buffer post failed"},
    {0x8168, "Diag buffer access denied"},
    {0x8169, "Invalid trigger action"},
    {0x816A, "Invalid trigger ioctl"},
    {0x816B, "Invalid trigger function"},
    {0x816C, "Invalid trigger length"},
    {0x816D, "Invalid trigger entries"},
    {0x816E, "Invalid trigger sign"},
};

} // namespace

std::string getZVErrorString(int status) {
    if (status == 0)
        return "";
    const StatusText *end = std::end(kTexts);
    const StatusText *t =
        std::lower_bound(std::begin(kTexts), end, status, [](const StatusText &e, int s) { return e.status < s; });
    return t != end && t->status == status ? t->text : "Invalid data";
}

} // namespace ITUtils
