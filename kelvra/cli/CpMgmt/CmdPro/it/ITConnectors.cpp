// Connector tables of IT and IR controllers and the connector names of a
// drive's paths.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Controller.h"
#include "ControllerId.h"
#include "DebugLog.h"
#include "ITUtils.h"

namespace ITUtils {
namespace {

const U32 DCMD_GET_CONNECTORS = 0x07030000;
const U32 DCMD_GET_PHY_CONNECTIONS = 0x07010000;
const U32 DCMD_GET_LANE_CONNECTIONS = 0x0C010000;

// Fetches one fixed-size table into a zeroed record. The caller's pointer is replaced on success
// alone, so on failure it keeps what it held. T has to be a plain struct, because it is cleared
// with memset.
template <typename T>
int readTable(int ctrlType, U32 ctrlId, U32 opCode, const char *what, std::unique_ptr<T> &out) {
    DEBUG_LOG(EVERYTHING, "ITUtils::%s Entering", what);
    std::unique_ptr<T> rec(new T);
    std::memset(rec.get(), 0, sizeof(T));
    DEBUG_LOG(EVERYTHING, "ITUtils::%s - Sending request to ZV", what);
    U32 st = sendDcmd(ctrlType, ctrlId, opCode, ZV_DIR_READ, rec.get(), sizeof(T), false);
    DEBUG_LOG(EVERYTHING, "ITUtils::%s - ZV returned:%d", what, st);
    if (st == 0)
        out = std::move(rec);
    return static_cast<int>(st);
}

// Appends within room and cuts what does not fit. buf must already hold a terminated string, since
// its length decides where the text goes.
void appendText(char *buf, size_t room, const char *text) {
    size_t used = std::strlen(buf);
    if (used + 1 >= room)
        return;
    std::snprintf(buf + used, room - used, "%s", text);
}

// Room of the text built for one path.
const size_t PATH_TEXT = 50;

} // namespace

int getConnectors(int ctrlType, U32 ctrlId, std::unique_ptr<TZ_SAS_CONNECTORS> &out) {
    return readTable(ctrlType, ctrlId, DCMD_GET_CONNECTORS, "getConnectors", out);
}

int getSASPhyConnections(int ctrlType, U32 ctrlId, std::unique_ptr<TZ_SAS_PHY_CONNECTIONS> &out) {
    return readTable(ctrlType, ctrlId, DCMD_GET_PHY_CONNECTIONS, "getSASPhyConnections", out);
}

int getPCIELaneConnections(int ctrlType, U32 ctrlId, std::unique_ptr<TZ_PCIE_LANE_CONNECTIONS> &out) {
    return readTable(ctrlType, ctrlId, DCMD_GET_LANE_CONNECTIONS, "getPCIELaneConnections", out);
}

// The count is the low byte of the table's count field. On failure *connectorCount is left as it
// was, so callers must check the status first.
int getConnectorCount(int ctrlType, U32 ctrlId, int *connectorCount) {
    std::unique_ptr<TZ_SAS_CONNECTORS> c;
    int st = getConnectors(ctrlType, ctrlId, c);
    if (st == 0)
        *connectorCount = static_cast<int>(c->count & 0xFF);
    DEBUG_LOG(INFO, "Exiting AdapterDataZfi::getConnectorCount Exiting");
    return st;
}

int getConnectorNameStr(int ctrlType, U32 ctrlId, U8 index, std::string &name) {
    std::unique_ptr<TZ_SAS_CONNECTORS> c;
    int st = getConnectors(ctrlType, ctrlId, c);
    if (st != 0)
        return st;
    // The index must lie below the reported count and also inside the eight entries looked up
    // here, in case the count is larger.
    if (index >= (c->count & 0xFF) || index >= 8)
        return -1;
    name = fieldText(c->connectors[index].name, sizeof c->connectors[index].name);
    return 0;
}

// Maps a width code to lanes, doubling from code to code: code 3 is 4 lanes and code 4 is 8. Other
// codes give 0.
int getNVMeMaxWidth(int width) {
    switch (width) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    default:
        return 0;
    }
}

// Takes the first two numbers out of a name and returns 0 when they differ and nothing follows the
// second. "C0 x4" gives 0 and 4. "C4 x4" fails because the numbers are equal, and "4-7 " because
// of the trailing blank. On failure *startPhy is -1, which is what sortConnectorName tests;
// *endPhy may still hold a number.
int splitConnectorName(const char *name, int *startPhy, int *endPhy) {
    *startPhy = -1;
    *endPhy = -1;
    const char *p = name;
    // Leaves p just behind the digits it read, so the second call carries on from there.
    auto number = [&p](int *out) {
        while (*p != '\0' && !std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '\0')
            return;
        *out = std::atoi(p);
        while (std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
    };
    number(startPhy);
    number(endPhy);
    if (*p == '\0' && *startPhy != -1 && *endPhy != -1 && *startPhy != *endPhy)
        return 0;
    *startPhy = -1;
    return 1;
}

// Joins two path texts in a stable order. Comparing first numbers puts "C2 x4" before "C10 x4",
// which plain text order would reverse; text order is used when either split fails. One empty text
// yields the other alone, and two empty ones leave connname untouched.
int sortConnectorName(const char *name1, const char *name2, char *connname, size_t room) {
    int s1 = -1, s2 = -1, e = -1;
    splitConnectorName(name1, &s1, &e);
    splitConnectorName(name2, &s2, &e);
    if (s1 != -1 && s2 != -1) {
        bool first = s1 <= s2;
        std::snprintf(connname, room, "%s & %s", first ? name1 : name2, first ? name2 : name1);
    } else if (*name1 != '\0' && *name2 != '\0') {
        bool first = std::strcmp(name1, name2) <= 0;
        std::snprintf(connname, room, "%s & %s", first ? name1 : name2, first ? name2 : name1);
    } else if (*name1 != '\0' || *name2 != '\0') {
        std::snprintf(connname, room, "%s", *name1 != '\0' ? name1 : name2);
    }
    return 0;
}

// Collects the connectors whose phys or lanes belong to the port, then appends their names and a
// width. connname must hold a terminated string on entry, normally an empty one, because text is
// appended to it.
int getConnectorName(int ctrlType, U32 ctrlId, const TZ_CTRL_INFO &ctrlInfo, const TZ_PD_INFO &pdInfo, U8 port,
                     char *connname, size_t room, bool isEnclosure) {
    std::unique_ptr<TZ_SAS_CONNECTORS> connectors;
    int st = getConnectors(ctrlType, ctrlId, connectors);
    if (st != 0)
        return st;
    std::vector<U8> indexes;
    int members = 0;
    auto add = [&](U8 index) {
        // Counts every matching phy or lane, even one without a connector or with a repeated one.
        // Four phys on connector 1 give one index but four members, hence "x4".
        ++members;
        if (index != 0xFF && indexes.size() < 8 && std::find(indexes.begin(), indexes.end(), index) == indexes.end())
            indexes.push_back(index);
    };
    const bool nvme = pdInfo.interfaceType == 5;
    if (nvme) {
        std::unique_ptr<TZ_PCIE_LANE_CONNECTIONS> lanes;
        // A failed lane query leaves the list empty and the call goes on, whereas a failed phy
        // query below ends it.
        if (getPCIELaneConnections(ctrlType, ctrlId, lanes) == 0)
            for (U32 i = 0; i < lanes->count && i < 24; ++i)
                if (lanes->lane[i].linkNumberValid && lanes->lane[i].pcieLinkNumber == port)
                    add(lanes->lane[i].connectorIndex);
    } else {
        std::unique_ptr<TZ_SAS_PHY_CONNECTIONS> phys;
        st = getSASPhyConnections(ctrlType, ctrlId, phys);
        if (st != 0)
            return st;
        for (U32 i = 0; i < phys->count && i < 24; ++i)
            if (phys->phy[i].sasPortNumberValid && phys->phy[i].sasPortNumber == port)
                add(phys->phy[i].connectorIndex);
    }
    std::sort(indexes.begin(), indexes.end());
    for (U8 index : indexes) {
        std::string name;
        if (getConnectorNameStr(ctrlType, ctrlId, index, name) != 0)
            continue;
        // Later names are joined with "&". A name equal to the start of the text so far is not
        // added again.
        if (connname[0] == '\0')
            appendText(connname, room, (name + " ").c_str());
        else if (std::strncmp(connname, name.c_str(), name.size()) != 0)
            appendText(connname, room, ("& " + name + " ").c_str());
    }
    char width[16] = {0};
    const bool nvmeWidths = (ctrlInfo.adapterOperations5 >> 26) & 1;
    // Here the high four bits of width hold the negotiated code: 0x30 is code 3 and prints "x4".
    // Otherwise the member count serves as width, except for enclosures.
    if (nvme && nvmeWidths) {
        const int negotiated = pdInfo.width >> 4;
        if (negotiated != 0)
            std::snprintf(width, sizeof width, "x%d", getNVMeMaxWidth(negotiated));
    } else if (!isEnclosure && members != 0) {
        std::snprintf(width, sizeof width, "x%d", members);
    }
    appendText(connname, room, width);
    return 0;
}

// Builds a text for each of the drive's two paths and merges them into connName. If neither path
// is usable it still returns 0 with connName unchanged, so the caller should clear the buffer
// beforehand.
int getPDConnectorName(Controller *controller, const TZ_CTRL_INFO &ctrlInfo, const TZ_PD_INFO &pdInfo, char *connName,
                       size_t room) {
    ZvItCtrlId *zid = controller != nullptr ? dynamic_cast<ZvItCtrlId *>(controller->getControllerId()) : nullptr;
    if (zid == nullptr)
        return -1;
    const int ctrlType = zid->getControllerType();
    const U32 ctrlId = zid->getCtrlId();
    std::vector<CLI_ENCL_INFO> encls;
    if (GetCLIEnclListFunc(ctrlType, ctrlId, encls, false) != 0) {
        DEBUG_LOG(INFO, "ITUtils::getPDConnectorName - GetCLIEnclListFunc - Failed to get enclosure list.");
        return -1;
    }
    if (encls.empty()) {
        DEBUG_LOG(INFO, "ITUtils::getPDConnectorName - GetCLIEnclListFunc - Enclosure count is 0. Exiting.");
        return -1;
    }
    const CLI_ENCL_INFO *selected = nullptr;
    for (const CLI_ENCL_INFO &e : encls)
        if (e.deviceId == pdInfo.enclDeviceId) {
            selected = &e;
            break;
        }
    const TZ_PD_PATH_INFO &path = pdInfo.pathInfo;
    // Decides whether the width suffix is left out. A connector index other than 0xFF on at least
    // one path is needed besides the type tests.
    const bool isEnclosure = selected != nullptr && selected->type != 3 && selected->subtype != 5 &&
                             selected->subtype != 6 && selected->subtype != 14 &&
                             (path.connectorIndex[0] != 0xFF || path.connectorIndex[1] != 0xFF);
    const bool moreThan16 = (ctrlInfo.adapterOperations3 >> 26) & 1;
    const bool moreThan8 = (ctrlInfo.adapterOperations >> 18) & 1;
    char text[2][PATH_TEXT] = {{0}, {0}};
    bool exists[2] = {false, false};
    // With neither bit set no port number is worked out, and no name is built.
    if (moreThan16 || moreThan8) {
        for (int j = 0; j < 2; ++j) {
            if (path.sasAddr[j] == 0)
                continue;
            exists[j] = true;
            // The bitmap packs one port per path into four bits: 0x21 means port 1 for path 0 and
            // port 2 for path 1.
            U8 port = moreThan16 ? path.connectedPortNumbers[j]
                                 : static_cast<U8>(j == 0 ? pdInfo.connectedPortBitmap & 0xF
                                                          : pdInfo.connectedPortBitmap >> 4);
            // A failure leaves this text empty or partial without stopping the other path;
            // sortConnectorName copes with an empty text.
            getConnectorName(ctrlType, ctrlId, ctrlInfo, pdInfo, port, text[j], PATH_TEXT, isEnclosure);
        }
    }
    if (exists[0] && exists[1])
        sortConnectorName(text[0], text[1], connName, room);
    else if (exists[0] || exists[1])
        std::snprintf(connName, room, "%s", exists[0] ? text[0] : text[1]);
    return 0;
}

} // namespace ITUtils
