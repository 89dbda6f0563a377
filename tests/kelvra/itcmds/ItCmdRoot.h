#pragma once
// A test root for the IT controller commands: the RAID library's controller 0
// and the simulated IT controllers behind it, so the first IT controller is
// /c1 while its library id is 0x05000000.
#include <string>
#include <vector>

#include "ItRoot.h"
#include "KelvraWithSims.h"
#include "RunProgram.h"

namespace itcmds {

class ItCmdRoot : public itlib::ItRoot {
protected:
    void SetUp() override;
    // One IT controller with the pages and devices given (JSON members).
    void controller(const std::string &extra);
    testsupport::RunResult kelvra(const std::vector<std::string> &args);
    // Journal lines of configuration writes and resets (the mutating requests).
    size_t mutations() const;
};

// Manufacturing, BIOS, PCIe and trace-buffer pages of a programmed controller.
std::string itPages(const std::string &more = "");
// An enclosure with its SES processor (device id 2), a SAS disk in slot 0
// and a SATA SSD in slot 1: the members after the pages.
std::string itDrives();
// The drive rows those two drives show in the drive tables.
extern const char *const kItDriveRows;
using testsupport::compactJson;
// The value of `key` in the text output ("key = value"), or "<none>".
std::string valueOf(const std::string &out, const std::string &key);

} // namespace itcmds
