// The expander behind an enclosure: its SAS address and PHY count, found
// from the enclosure's additional element status page.
#include <cstring>

#include "AdapterData.h"
#include "Controller.h"
#include "DebugLog.h"
#include "PdData.h"
#include "RaidManager.h"
#include "ShwEncCp.h"

namespace {
const U8 kAddlElemStatusPage = 0x0A;
const size_t ATTACHED_SAS_ADDRESS_OFFSET = 20;
const size_t SAS_ADDRESS_OFFSET = 48;
} // namespace

U8 ShowEncInfoCp::ExtractEnclData(PhysicalDevice *pdPtr, RaidManager *rm, U16 enclId, U64 &sasAddress) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::ExtractEnclData");
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp) {
        handleOuput(-1, "Failed to Communicate with the Controller.");
        return 0xFF;
    }
    U8 page[255];
    std::memset(page, 0, sizeof page);
    if (pdPtr)
        pdPtr->getEnclExpanderData(page, static_cast<U8>(enclId & 0xFF));
    if (page[0] != kAddlElemStatusPage)
        return 1;
    const U64 candidates[2] = {ExtractSASAddress(page + ATTACHED_SAS_ADDRESS_OFFSET),
                               ExtractSASAddress(page + SAS_ADDRESS_OFFSET)};
    U64 winner = 0;
    U8 phys = 0;
    for (U64 c : candidates) {
        U8 n = 0;
        adp->GetExpanderNumPhy(c, &n);
        if (n != 0) {
            winner = c;
            phys = n;
            break;
        }
    }
    sasAddress = winner;
    DEBUG_LOG(3, "Exiting ShowEncInfoCp::ExtractEnclData numPhy=%d", phys);
    return phys;
}
