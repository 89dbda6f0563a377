// Where a drive is cabled: its enclosure index, the connector indexes of its
// paths and the names of the controller connectors that carry them.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "Controller.h"
#include "DataProvider.h"
#include "DebugLog.h"
#include "ExtEnclList.h"
#include "PdDataZfi.h"
#include "RaidManager.h"

namespace {
// The record's interfaceType for an NVMe drive; getConnectorName then matches PCIe lanes instead
// of controller PHYs.
const U8 kIntfNvme = 5;
// Size of the connector list getConnectorName keeps on the stack; a controller that reports more
// connectors is searched as if it had 24.
const size_t kMaxConnectors = 24;
// The interface carries no length: every caller hands in a text of at least
// this many bytes (the drive detail report's 80).
const size_t kConnectorNameRoom = 80;
} // namespace

int PdDataZfi::getEnclIndex(U8 *v) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    *v = tzPdInfoPtr_->enclIndex;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getEnclIndex) value=%d", pdIdZfiPtr_->getDeviceId(), *v);
    return 0;
}

// Support is asked of the controller before the record is read, since the partner id is used only
// where the firmware declares it. Without that support the call ends with -1 and *v stays as it
// was.
int PdDataZfi::getEnclPartnerDevId(U16 *v) {
    Adapter *adp = adapter();
    bool supported = false;
    if (adp == nullptr || adp->isEnclPartnerDevIdSupported(&supported) != 0 || !supported)
        return -1;
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getEnclPartnerDevId) enclPartnerDevID=%d PartnerDevIdsupported=%d",
              pdIdZfiPtr_->getDeviceId(), tzPdInfoPtr_->enclPartnerDeviceId, supported);
    *v = tzPdInfoPtr_->enclPartnerDeviceId;
    return 0;
}

// Decides in steps: enclosure id 0xFFFF means none, and a device that is its own enclosure counts
// as enclosed. Any other drive counts when its enclosure sits on one of the controller's
// connectors. An unreadable record answers false, unlike the later checks.
bool PdDataZfi::isPdInEnclosure() {
    if (getTzPdInfo() != 0)
        return false;
    const U16 id = pdIdZfiPtr_->getDeviceId();
    const U16 encl = tzPdInfoPtr_->enclDeviceId;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::isPdInEnclosure) value=%d", id, encl);
    if (encl == 0xFFFF)
        return false;
    if (encl == id)
        return true;
    // Checks that cannot be made leave the drive counted as enclosed.
    Adapter *adp = adapter();
    bool enumerated = false;
    if (adp == nullptr || adp->isEnclEnumSupported(&enumerated) != 0 || !enumerated)
        return true;
    PhysicalDevice *enclosure = enclosureDevice();
    // The index starts at 0xFF because enclosureConnector can succeed without writing it. With 2
    // connectors, index 1 gives true, while an index still at 0xFF gives false.
    U8 index = 0xFF, connectors = 0;
    if (enclosure == nullptr || enclosure->getEnclosureConnectorIndex(&index, false) != 0 ||
        adp->getConnectorCount(&connectors) != 0)
        return true;
    return index < connectors;
}

// Common entry checks of the enclosure getters. On 0 the controller is in *adp and tzPdInfoPtr_ is
// loaded, which is why the callers dereference the record without a check. The getters pass
// !isBackplane, so a backplane question skips the test that the drive is enclosed.
int PdDataZfi::enclosurePreamble(bool checkInEnclosure, Adapter **adp) {
    if (checkInEnclosure && !isPdInEnclosure())
        return -1;
    Adapter *a = adapter();
    bool enumerated = false;
    if (a == nullptr || a->isEnclEnumSupported(&enumerated) != 0 || !enumerated)
        return -1;
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    *adp = a;
    return 0;
}

PhysicalDevice *PdDataZfi::enclosureDevice() {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (rm == nullptr || !tzPdInfoPtr_)
        return nullptr;
    const U16 encl = tzPdInfoPtr_->enclDeviceId;
    PhysicalDevice *pd = rm->getPd(encl);
    // Only a device that is its own enclosure answers for the drive, so two
    // records naming each other cannot send the question round forever.
    U16 own = 0;
    if (pd == nullptr || pd->getEnclDeviceId(&own) != 0 || own != encl)
        return nullptr;
    return pd;
}

// Needs the record loaded already, as enclosurePreamble leaves it. A drive inside an enclosure
// passes the question to that enclosure; a device that is its own enclosure answers from its
// paths. Success does not mean *index was written: with no usable path it keeps the caller's
// value, so callers preset it to 0xFF.
int PdDataZfi::enclosureConnector(U8 *index, bool isBackplane) {
    const TZ_PD_INFO &rec = *tzPdInfoPtr_;
    if (rec.enclDeviceId != pdIdZfiPtr_->getDeviceId()) {
        PhysicalDevice *enclosure = enclosureDevice();
        if (enclosure == nullptr || enclosure->getEnclosureConnectorIndex(index, isBackplane) != 0)
            return -1;
        return 0;
    }
    // Bits 0 and 1 of isPathBroken mark the two paths as broken, and the first intact path with a
    // known connector wins. With isPathBroken 0x01 and connectors {0, 2}, path 0 is passed over
    // and the index becomes 2. The count is held to 2, whatever the record says.
    const unsigned paths = std::min<unsigned>(rec.pathInfo.count, 2);
    for (unsigned i = 0; i < paths; ++i)
        if (!((rec.pathInfo.isPathBroken >> i) & 1) && rec.pathInfo.connectorIndex[i] < 0xFF) {
            *index = rec.pathInfo.connectorIndex[i];
            break;
        }
    return 0;
}

// The position belongs to the enclosure, so a drive asks its enclosure's device for it and turns
// any failure there into -1. Only a device that is its own enclosure reads enclPosition from its
// own record.
int PdDataZfi::getEnclosurePosition(U8 *v, bool isBackplane) {
    Adapter *adp = nullptr;
    int st = enclosurePreamble(!isBackplane, &adp);
    if (st != 0)
        return st;
    const TZ_PD_INFO &rec = *tzPdInfoPtr_;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getEnclosurePosition) encID=%d pos=%d", pdIdZfiPtr_->getDeviceId(),
              rec.enclDeviceId, rec.enclPosition);
    if (rec.enclDeviceId != pdIdZfiPtr_->getDeviceId()) {
        PhysicalDevice *enclosure = enclosureDevice();
        return enclosure != nullptr && enclosure->getEnclosurePosition(v, isBackplane) == 0 ? 0 : -1;
    }
    *v = rec.enclPosition;
    return 0;
}

// Preset *v before calling: when no path names a connector the call returns 0 and leaves *v alone,
// and the log line below reads it.
int PdDataZfi::getEnclosureConnectorIndex(U8 *v, bool isBackplane) {
    Adapter *adp = nullptr;
    int st = enclosurePreamble(!isBackplane, &adp);
    if (st != 0)
        return st;
    if (enclosureConnector(v, isBackplane) != 0)
        return -1;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getEnclosureConnectorIndex) encID=%d pos=%d",
              pdIdZfiPtr_->getDeviceId(), tzPdInfoPtr_->enclDeviceId, *v);
    return 0;
}

// On success *name is the string Adapter::getConnectorName handed out; as in getConnectorName
// below, whoever receives it must delete it.
int PdDataZfi::getEnclosureConnectorName(std::string **name, bool isBackplane) {
    Adapter *adp = nullptr;
    int st = enclosurePreamble(!isBackplane, &adp);
    if (st != 0)
        return st;
    U8 index = 0xFF;
    if (enclosureConnector(&index, isBackplane) != 0)
        return -1;
    // No connector came from the enclosure, so one is chosen from this drive's own paths, provided
    // the controller supports partner ids; otherwise connector 0 stands in. Path connectors {0xFF,
    // 3} give 3 with that support and 0 without it.
    if (index == 0xFF) {
        bool partners = false;
        if (adp->isEnclPartnerDevIdSupported(&partners) != 0)
            return -1;
        const U8 *paths = tzPdInfoPtr_->pathInfo.connectorIndex;
        index = !partners ? 0 : paths[0] < 0xFF ? paths[0] : paths[1] < 0xFF ? paths[1] : 0;
    }
    if (adp->getConnectorName(index, name) != 0)
        return -1;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getEnclosureConnectorName) connName=%s", pdIdZfiPtr_->getDeviceId(),
              *name ? (*name)->c_str() : "");
    return 0;
}

int PdDataZfi::getEnclosureConnectorLocation(U8 *v) {
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::getEnclosureConnectorLocation) ", pdIdZfiPtr_->getDeviceId());
    Adapter *adp = nullptr;
    int st = enclosurePreamble(true, &adp);
    if (st != 0)
        return st;
    U8 index = 0xFF;
    if (enclosureConnector(&index, false) != 0)
        return -1;
    return adp->getConnectorLocation(index, v) == 0 ? 0 : -1;
}

int PdDataZfi::getPDConnectorIndexes(U8 *a, U8 *b) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    *a = tzPdInfoPtr_->pathInfo.connectorIndex[0];
    *b = tzPdInfoPtr_->pathInfo.connectorIndex[1];
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getPDConnectorIndexes) indexes=%d, %d", pdIdZfiPtr_->getDeviceId(), *a,
              *b);
    return 0;
}

// Appends to `name` the connectors that carry `port`, then a width such as "x4". Matches are
// gathered first as a list of distinct connectors and a count of PHYs or lanes. Four PHYs of the
// port on a connector named "C1" give "C1 x4"; two connectors give "C0 & C1 x8". No match is no
// error: the name may stay empty and the status is 0.
int PdDataZfi::getConnectorName(U8 port, std::string &name, bool isEnclosure) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    const TZ_PD_INFO &rec = *tzPdInfoPtr_;
    const U16 id = pdIdZfiPtr_->getDeviceId();
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::getConnectorName) value=0x%02X intf=%d", id, port, rec.interfaceType);
    Adapter *adp = adapter();
    if (adp == nullptr)
        return -1;
    U8 connectors = 0;
    if ((st = adp->getConnectorCount(&connectors)) != 0)
        return st;
    // The list holds no more distinct connectors than the controller reports, nor more than the
    // array has room for.
    const size_t searched = std::min<size_t>(connectors, kMaxConnectors);
    U8 list[kMaxConnectors];
    std::memset(list, 0xFF, sizeof list);
    size_t distinct = 0;
    unsigned matched = 0;
    // Adds a connector once, in the first free slot, where 0xFF marks a slot as free. An index of
    // 0xFF is therefore not added, though its PHY or lane has already been counted in `matched`.
    auto join = [&](U8 index) {
        for (size_t k = 0; k < searched; ++k) {
            if (list[k] == index)
                return;
            if (list[k] == 0xFF) {
                list[k] = index;
                ++distinct;
                return;
            }
        }
    };
    if (rec.interfaceType != kIntfNvme) {
        U32 phys = 0;
        if ((st = adp->getPhyCount(&phys)) != 0)
            return st;
        // A PHY whose port, validity or connector cannot be read is passed over, so one failing
        // query does not lose the whole name. The bound of 256 keeps a wrong count from the
        // controller from driving the loop.
        for (U32 p = 0; p < phys && p < 256; ++p) {
            U32 number = 0, valid = 0;
            U8 index = 0xFF;
            if (adp->getSASPortNumber(static_cast<int>(p), &number) != 0 ||
                adp->getSASPortNumberValid(static_cast<int>(p), &valid) != 0 ||
                adp->getConnectorIndex(static_cast<int>(p), &index) != 0)
                continue;
            if (valid && number == port) {
                ++matched;
                join(index);
            }
        }
    } else {
        TZ_PCIE_LANE_CONNECTIONS lanes;
        std::memset(&lanes, 0, sizeof lanes);
        if (adp->getAllLaneConnectionInfo(reinterpret_cast<U8 *>(&lanes)) == 0) {
            // The count comes from the controller: never beyond the record.
            U32 n = std::min<U32>(lanes.count, 24);
            for (U32 l = 0; l < n; ++l)
                if (lanes.lane[l].linkNumberValid && lanes.lane[l].pcieLinkNumber == port) {
                    ++matched;
                    join(lanes.lane[l].connectorIndex);
                }
        }
    }
    // Sorted so that the name does not depend on the order in which PHYs or lanes were met; only
    // the filled slots take part.
    std::sort(list, list + distinct);
    for (size_t k = 0; k < distinct; ++k) {
        std::string *text = nullptr;
        if (adp->getConnectorName(list[k], &text) != 0 || text == nullptr) {
            delete text;
            continue;
        }
        // The string is this method's to free, on the failing path above as well as here. A
        // connector whose text the name already begins with is not added again.
        std::unique_ptr<std::string> owned(text);
        DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getConnectorName) index=%d name=%s", id, list[k], text->c_str());
        if (name.empty())
            name += *text + " ";
        else if (name.compare(0, text->size(), *text) != 0)
            name += "& " + *text + " ";
    }
    // Where the controller reports NVMe widths, the upper four bits of the record's width are
    // used, and a zero there adds nothing. In the other cases the suffix is the number of matched
    // PHYs or lanes, left out for an enclosure.
    if (rec.interfaceType == kIntfNvme && adp->isNvmeWidthsSupported()) {
        U8 width = static_cast<U8>(rec.width >> 4);
        if (width != 0)
            name += "x" + std::to_string(getNVMeMaxWidth(width));
    } else if (!isEnclosure && matched != 0) {
        name += "x" + std::to_string(matched);
    }
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getConnectorName) ret with connname=%s", id, name.c_str());
    return 0;
}

// Takes the first two numbers out of a connector name: "C0 x4" gives start 0 and end 4. The text
// must end right after the second number and the two must differ; otherwise both become -1 and the
// result is 1. "C0 & C1 x8" holds a third number and is refused.
int PdDataZfi::splitConnectorName(const std::string &name, int *start, int *end) {
    *start = *end = -1;
    size_t i = 0;
    auto skipOthers = [&] {
        while (i < name.size() && !std::isdigit(static_cast<unsigned char>(name[i])))
            ++i;
    };
    auto number = [&](int *out) {
        if (i >= name.size())
            return;
        long v = 0;
        // Digits stop being added once the value reaches 100000, so it stays below 1000000 and
        // fits an int. "1234567" gives 123456, and the loop after this one steps over the 7.
        while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && v < 100000)
            v = v * 10 + (name[i++] - '0');
        while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])))
            ++i;
        *out = static_cast<int>(v);
    };
    skipOthers();
    number(start);
    skipOthers();
    number(end);
    if (i == name.size() && *start != -1 && *end != -1 && *start != *end)
        return 0;
    *start = *end = -1;
    return 1;
}

// Joins the names of the two paths in a stable order. When both split, the first numbers decide,
// so "C2 x4" comes before "C10 x4", which a plain text comparison would reverse. If either does
// not split, the texts are compared. One empty name leaves the other alone, and two leave `out`
// unchanged.
void PdDataZfi::sortConName(const std::string &a, const std::string &b, std::string &out) {
    int sa = -1, ea = -1, sb = -1, eb = -1;
    splitConnectorName(a, &sa, &ea);
    splitConnectorName(b, &sb, &eb);
    if (sa != -1 && sb != -1)
        out = sa <= sb ? a + " & " + b : b + " & " + a;
    else if (!a.empty() && !b.empty())
        out = a.compare(b) <= 0 ? a + " & " + b : b + " & " + a;
    else if (!a.empty())
        out = a;
    else if (!b.empty())
        out = b;
}

// Finds the drive's enclosure in the controller's complete list and copies its entry into the
// caller's `copy`. The pointer returned is to that copy, so it lives as long as the caller's
// object; null means not found or not readable.
CLI_ENCL_INFO *PdDataZfi::findEnclosure(CLI_ENCL_INFO &copy) {
    ExtEnclList *list = ExtEnclList::getInstance(controllerPtr_);
    if (list == nullptr || getTzPdInfo() != 0)
        return nullptr;
    list->EnclosureCompleteList(controllerPtr_);
    const int count = list->getAllEnclosureCount();
    // The list is indexed by a U8, so the loop stops at 256, where the index would wrap round to
    // 0.
    for (int i = 0; i < count && i < 256; ++i) {
        U16 devId = 0;
        list->getCompEnclDeviceId(static_cast<U8>(i), &devId);
        if (devId != tzPdInfoPtr_->enclDeviceId)
            continue;
        CLI_ENCL_INFO *found = nullptr;
        list->getCompEnclExtInfo(static_cast<U8>(i), &found);
        if (found == nullptr)
            return nullptr;
        copy = *found;
        return &copy;
    }
    return nullptr;
}

// Builds the name for up to two paths and writes at most 80 bytes, terminator included. It returns
// 0 even when nothing could be read. With no path in use the buffer is left alone, so it must hold
// a terminated string on entry.
int PdDataZfi::getPDConnectorName(char *name) {
    if (getTzPdInfo() != 0)
        return 0;
    const TZ_PD_INFO &rec = *tzPdInfoPtr_;
    const U16 id = pdIdZfiPtr_->getDeviceId();
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::getPDConnectorName) ", id);
    Adapter *adp = adapter();
    CLI_ENCL_INFO copy;
    CLI_ENCL_INFO *encl = findEnclosure(copy);
    // An enclosure of one of these kinds, with at least one known connector, makes
    // getConnectorName leave out the PHY count after the name.
    const bool isEnclosure = encl != nullptr && encl->type != 3 && encl->subtype != 5 && encl->subtype != 6 &&
                             encl->subtype != 14 &&
                             (rec.pathInfo.connectorIndex[0] != 0xFF || rec.pathInfo.connectorIndex[1] != 0xFF);
    bool more16 = false, more8 = false;
    if (adp != nullptr) {
        adp->moreThan16Phys(&more16);
        adp->moreThan8Phys(&more8);
    }
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getPDConnectorName) ctrlHasMoreThan16Phys=%d ctrlHasMoreThan8Phys=%d ",
              id, more16, more8);
    std::string name1, name2;
    bool path0 = false, path1 = false;
    if (more16 || more8) {
        // Above 16 PHYs each path has a port number of its own; otherwise both share one byte,
        // path 0 in the low four bits and path 1 in the high four. A bitmap of 0x31 means port 1
        // for path 0 and port 3 for path 1.
        U8 port0 = more16 ? rec.pathInfo.connectedPortNumbers[0] : (rec.connectedPortBitmap & 0x0F);
        U8 port1 = more16 ? rec.pathInfo.connectedPortNumbers[1] : (rec.connectedPortBitmap >> 4);
        // A path is in use when it has a SAS address. It counts even if its name could not be
        // found, and sortConName copes with the empty text.
        if (rec.pathInfo.sasAddr[0] != 0) {
            getConnectorName(port0, name1, isEnclosure);
            path0 = true;
        }
        if (rec.pathInfo.sasAddr[1] != 0) {
            getConnectorName(port1, name2, isEnclosure);
            path1 = true;
        }
    }
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getPDConnectorName) path0=%d, path1=%d name1=%s, name2=%s", id, path0,
              path1, name1.c_str(), name2.c_str());
    std::string out;
    if (path0 && path1)
        sortConName(name1, name2, out);
    else if (path0)
        out = name1;
    else if (path1)
        out = name2;
    if (path0 || path1) {
        std::strncpy(name, out.c_str(), kConnectorNameRoom - 1);
        name[kConnectorNameRoom - 1] = '\0';
    }
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getPDConnectorName) connName=%s", id, name);
    return 0;
}

int PdDataZfi::checkifVANTIRdrive(bool *flag, U8 *fru) {
    (void)fru;
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::checkifVANTIRdrive) ", pdIdZfiPtr_->getDeviceId());
    *flag = false;
    const TZ_PD_INFO &rec = *tzPdInfoPtr_;
    const U8 intf = static_cast<U8>((rec.state.ddf.pdType >> 12) & 0xF);
    // The partner's identification lists belong to the OEM edition; this
    // edition lists none, so the identity is read and no drive matches.
    if (intf == 3 && rec.satBridgeExists == 0) {
        U8 id[512] = {};
        return getSATAIdentifyData(id);
    }
    if (ZfiDataProvider::getInstance(255) == nullptr)
        return -1;
    U8 inquiry[256] = {};
    // A standard INQUIRY asking for 255 bytes, which the 256-byte buffer holds with a byte to
    // spare.
    U8 cdb[6] = {0x12, 0x00, 0x00, 0x00, 0xFF, 0x00};
    return sendCdb(cdb, sizeof cdb, inquiry, sizeof inquiry, ZFI_DIR_READ);
}
