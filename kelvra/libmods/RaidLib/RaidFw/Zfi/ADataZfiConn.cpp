// Connectors, PHYs and lanes of the controller's back end.
#include <cstring>
#include <memory>
#include <string>

#include "ADataZfi.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiFetchOnce.h"
#include "ZfiSend.h"

using zfi::fetchOnce;

int AdapterDataZfi::getConnectors() {
    return fetchOnce(controllerPtr_, tzConnectorsPtr_, TZ_DCMD_SAS_CONFIG_GET_CONNECTORS, "getConnectors", true);
}

int AdapterDataZfi::getAllPhyConnections() {
    return fetchOnce(controllerPtr_, tzPhyConnPtr_, TZ_DCMD_SAS_CONFIG_GET_PHY_CONNECTIONS, "getAllPhyConnections");
}

int AdapterDataZfi::getConnectorCount(U8 *count) {
    int st = getConnectors();
    if (st != 0)
        return st;
    *count = static_cast<U8>(tzConnectorsPtr_->count);
    return 0;
}

int AdapterDataZfi::getConnectorLocation(U8 index, U8 *location) {
    int st = getConnectors();
    if (st != 0)
        return st;
    if (index > 7)
        return -1;
    *location = tzConnectorsPtr_->connectors[index].location;
    return 0;
}

int AdapterDataZfi::getConnectorName(U8 index, std::string **name) {
    int st = getConnectors();
    if (st != 0)
        return st;
    if (index >= 8) {
        *name = nullptr;
        return -1;
    }
    const char *raw = reinterpret_cast<const char *>(tzConnectorsPtr_->connectors[index].name);
    *name = new std::string(raw, strnlen(raw, sizeof tzConnectorsPtr_->connectors[index].name));
    return 0;
}

int AdapterDataZfi::getConnectorsValue(TZ_SAS_CONNECTORS *out) {
    int st = getConnectors();
    if (st != 0)
        return st;
    std::memcpy(out, tzConnectorsPtr_.get(), sizeof *out);
    return 0;
}

int AdapterDataZfi::getPhyCount(U32 *count) {
    int st = getAllPhyConnections();
    if (st != 0)
        return st;
    *count = tzPhyConnPtr_->count;
    return 0;
}

// The entry of a PHY number within the held record, else null.
const TZ_SAS_PHY_CONNECTION *AdapterDataZfi::phyEntry(int phy) {
    if (!tzPhyConnPtr_ || phy < 0 || phy >= 24)
        return nullptr;
    return &tzPhyConnPtr_->phy[phy];
}

#define KV_PHY_GETTER(NAME, TYPE, EXPR)                                                                                \
    int AdapterDataZfi::NAME(int phy, TYPE *out) {                                                                     \
        int st = getAllPhyConnections();                                                                               \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        const TZ_SAS_PHY_CONNECTION *p = phyEntry(phy);                                                                \
        if (!p)                                                                                                        \
            return -1;                                                                                                 \
        *out = EXPR;                                                                                                   \
        return 0;                                                                                                      \
    }
KV_PHY_GETTER(isPhyDisable, bool, p->connectorIndex == 0xFF)
KV_PHY_GETTER(getSASAddress, U64, p->sasAddr)
KV_PHY_GETTER(getSASPortNumber, U32, p->sasPortNumber)
KV_PHY_GETTER(getSASPortNumberValid, U32, p->sasPortNumberValid ? 1u : 0u)
KV_PHY_GETTER(getConnectorIndex, U8, p->connectorIndex)
KV_PHY_GETTER(getLinkSpeed, U32, p->linkSpeedControl)
#undef KV_PHY_GETTER

// The far end of the PHY's link: the identifier of the PHY it is attached to.
int AdapterDataZfi::getPhyConnection(U8 *phyConnection, U8 phyNo) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getPhyConnection");
    if (!phyConnection)
        return -1;
    int st = getAllPhyConnections();
    if (st != 0)
        return st;
    const TZ_SAS_PHY_CONNECTION *p = phyEntry(phyNo);
    if (!p)
        return -1;
    *phyConnection = p->phyIdentifier;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getPhyConnection");
    return 0;
}

int AdapterDataZfi::getAllLaneConnectionInfo(U8 *buffer) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getAllLaneConnectionInfo");
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_PCIE_CONFIG_GET_LANE_CONNECTIONS, zfi::mbox(), buffer,
                           sizeof(TZ_PCIE_LANE_CONNECTIONS));
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getAllLaneConnectionInfo");
    return st;
}

int AdapterDataZfi::getLaneConnectionInfo(U8 *lane, U8 laneId) {
    TZ_PCIE_LANE_CONNECTIONS all;
    std::memset(&all, 0, sizeof all);
    int st = getAllLaneConnectionInfo(reinterpret_cast<U8 *>(&all));
    if (st != 0)
        return st;
    if (laneId < all.count && laneId < 24)
        std::memcpy(lane, &all.lane[laneId], sizeof all.lane[laneId]);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getLaneConnectionInfo");
    return 0;
}

int AdapterDataZfi::setLinkSpeed(int phy, U32 speed) {
    DCMD_MBOX m = zfi::mbox();
    m.b[0] = static_cast<U8>(phy);
    m.b[1] = static_cast<U8>(speed);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_SAS_CONFIG_SET_LINK_SPEED, m, nullptr, 0);
}

namespace {

// One SAS PHY page 1 request through the configuration-page pass-through.
int readPhyPage1(Controller *controller, U32 pageAddress, U8 chipIndex, U8 generation, void *out) {
    const size_t kPageLen = sizeof(CONFIG_PAGE_SAS_PHY_1);
    zfi::ConfigRequest r;
    r.action = 1;
    r.zmiGenVersion = generation;
    r.extPageLength = kPageLen;
    r.extPageType = 0x13;
    r.pageNumber = 1;
    r.pageType = 0x0F;
    r.pageAddress = pageAddress;
    r.chipIndex = chipIndex;
    std::vector<U8> req = zfi::configRequest(r, kPageLen);
    int st = zfi::sendConfigRequest(controller, TZ_DCMD_SAS_CONFIG_PAGE_PASSTHROUGH, req);
    if (st == 0)
        std::memcpy(out, req.data() + zfi::kConfigRequestLen, kPageLen);
    return st;
}

} // namespace

// SAS PHY page 1 of a PHY below the PHY count. The first generation
// addresses PHYs from 8 on on the second chip.
int AdapterDataZfi::phyPage1(U32 phyNum, void *page, bool zmi2) {
    if (!page)
        return -1;
    U32 count = 0;
    int st = getPhyCount(&count);
    if (st != 0)
        return st;
    if (phyNum >= count)
        return -1;
    if (!zmi2 && phyNum >= 8)
        return readPhyPage1(controllerPtr_, phyNum - 8, 1, 0, page);
    return readPhyPage1(controllerPtr_, phyNum, 0, zmi2 ? 1 : 0, page);
}

int AdapterDataZfi::getConfigPageInfo(U32 phyNum, CONFIG_PAGE_SAS_PHY_1 *page) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getConfigPageInfo");
    int st = phyPage1(phyNum, page, false);
    if (st == 0)
        DEBUG_LOG(3, "Exiting AdapterDataZfi::getConfigPageInfo");
    return st;
}

int AdapterDataZfi::getConfigPageInfoZMI2(U32 phyNum, ZMI2_CONFIG_PAGE_SAS_PHY_1 *page) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getConfigPageInfoZMI2");
    return phyPage1(phyNum, page, true);
}

int AdapterDataZfi::getMuxCount(U8 *count) {
    int st = fetchOnce(controllerPtr_, tzMuxListPtr_, TZ_DCMD_SAS_CONFIG_MUX_MODE_GET_LIST, "getMuxInfo");
    if (st != 0)
        return st;
    *count = tzMuxListPtr_->sasMuxCount;
    return 0;
}

int AdapterDataZfi::getMuxMode(U8 *mode, U8 muxNo) {
    U8 count = 0;
    int st = getMuxCount(&count);
    if (st != 0)
        return st;
    if (muxNo >= count || muxNo >= 4)
        return -1;
    *mode = tzMuxListPtr_->sasMuxMode[muxNo];
    return 0;
}

int AdapterDataZfi::beginMuxModeUpdate() {
    U8 count = 0;
    return getMuxCount(&count);
}

int AdapterDataZfi::setMuxMode(U8 mode, U8 muxNo) {
    if (!tzMuxListPtr_)
        return -1;
    U8 count = 0;
    int st = getMuxCount(&count);
    if (st != 0)
        return st;
    if (muxNo >= count || muxNo >= 4 || mode == 0 || tzMuxListPtr_->sasMuxMode[muxNo] == 0)
        return -1;
    tzMuxChanged_ = true;
    tzMuxListPtr_->sasMuxMode[muxNo] = mode;
    return 0;
}

int AdapterDataZfi::endMuxModeUpdate() {
    // No list held: nothing to write, and the change stays marked.
    if (!tzMuxListPtr_)
        return -1;
    if (!tzMuxChanged_)
        return 0;
    tzMuxChanged_ = false;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_SAS_CONFIG_MUX_MODE_SET_LIST, zfi::mbox(), tzMuxListPtr_.get(),
                         sizeof *tzMuxListPtr_);
}
