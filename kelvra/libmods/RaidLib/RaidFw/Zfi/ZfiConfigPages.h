#pragma once
// Configuration pages read through the firmware's configuration-page
// pass-through.
#include <cstddef>
#include <vector>

#include "ZfiTypes.h"

class Controller;

// SAS PHY page 1: the PHY's error counters after an 8-byte extended header.
struct CONFIG_PAGE_SAS_PHY_1 {
    U8 header[8];
    U32 reserved;
    U32 InvalidDwordCount;
    U32 RunningDisparityErrorCount;
    U32 LossDwordSynchCount;
    U32 PhyResetProblemCount;
};
static_assert(sizeof(CONFIG_PAGE_SAS_PHY_1) == 28, "SAS PHY page 1 size");
static_assert(offsetof(CONFIG_PAGE_SAS_PHY_1, InvalidDwordCount) == 12, "SAS PHY page 1 layout");
static_assert(offsetof(CONFIG_PAGE_SAS_PHY_1, PhyResetProblemCount) == 24, "SAS PHY page 1 layout");

// The same page in the second interface generation's form.
struct ZMI2_CONFIG_PAGE_SAS_PHY_1 : CONFIG_PAGE_SAS_PHY_1 {};
static_assert(sizeof(ZMI2_CONFIG_PAGE_SAS_PHY_1) == 28, "SAS PHY page 1 size");

// The four-byte header that starts every configuration page.
struct ZMI2_CONFIG_PAGE_HEADER {
    U8 PageVersion;
    U8 PageLength;
    U8 PageNumber;
    U8 PageType;
};
static_assert(sizeof(ZMI2_CONFIG_PAGE_HEADER) == 4, "configuration page header size");
static_assert(offsetof(ZMI2_CONFIG_PAGE_HEADER, PageLength) == 1, "configuration page header layout");

namespace zfi {

// The configuration-page request: 31 bytes, then the page itself.
const size_t kConfigRequestLen = 31;

// The request fields the back end sets; every other byte is zero.
struct ConfigRequest {
    U8 action = 0; // 0 header, 1 current, 2 write current, 4 write non-volatile, 6 non-volatile
    U8 zmiGenVersion = 0;
    U16 extPageLength = 0;
    U8 extPageType = 0;
    U8 pageLength = 0;
    U8 pageNumber = 0;
    U8 pageType = 0;
    U32 pageAddress = 0;
    U8 chipIndex = 0;
};

// A zeroed buffer of the request followed by `pageBytes` page bytes.
std::vector<U8> configRequest(const ConfigRequest &r, size_t pageBytes);

// Sends the whole buffer with `opcode` and a zero mailbox; the reply's page
// starts at `kConfigRequestLen`.
int sendConfigRequest(Controller *controller, U32 opcode, std::vector<U8> &req);

} // namespace zfi
