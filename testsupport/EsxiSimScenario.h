#pragma once
// The simulated hypervisor host's driver instances under a test root: the
// scenario's JSON pieces and the driver journal the stand-in writes.
#include <cstddef>
#include <string>
#include <vector>

#include "TempRoot.h"

namespace testsupport {

// One simulated IOC: instance number and extra JSON members.
std::string simIoc(unsigned instance, const std::string &extra = "");
// The scenario document listing the IOCs.
std::string simInstances(const std::vector<std::string> &iocs);

// The pages of a programmed IT controller: manufacturing, BIOS, PCIe and
// trace-buffer pages, then `more` (JSON page objects): the "pages" member.
std::string simItPages(const std::string &more = "");
// An enclosure with its SES processor (device id 2), a SAS disk in slot 0 and
// a SATA SSD in slot 1: the members after the pages, with a leading comma.
std::string simItDrives();

// The lines of the driver journal.
std::vector<std::string> simJournal(const TempRoot &root);
// Journal lines that contain every one of the tab-separated fields.
std::size_t simJournalCount(const TempRoot &root, const std::vector<std::string> &fields);

} // namespace testsupport
