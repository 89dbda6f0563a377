/*
 * Answers the enclosure show command: summary rows, a detailed report, element status or phy error
 * counters. process() chooses the form from the command's tokens, refreshes the enclosure list,
 * resolves the ids and calls the helpers of that form for them. A helper that returns -2 has
 * already stored a failure row in arrStat, so the loop moves on to the next enclosure, while other
 * non-zero results end the command. Status takes two SES pages: the configuration page gives
 * element counts and order, the status page gives the element bytes. Both go into a flat record,
 * which the print functions turn into JSON.
 */
#include "ShwEncCp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "CmdDcmd.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "RunOptions.h"
#include "SesPages.h"
#include "ZfiFrame.h"
#include "json/elements.h"

namespace {

// SES element type codes, compared with the type byte of the configuration page's headers. In the
// extended record they also serve as indexes into the count table, so the numbers can't be
// rearranged.
enum : U8 {
    kElemDevice = 1,
    kElemPowerSupply = 2,
    kElemCooling = 3,
    kElemTempSensor = 4,
    kElemDoorLock = 5,
    kElemAlarm = 6,
    kElemSesCtrl = 7,
    kElemSccCtrl = 8,
    kElemEnclosure = 14,
    kElemVoltage = 18,
    kElemArrayDevice = 23,
    kElemSasConnector = 25,
};

// Values of type and subtype in CLI_ENCL_INFO. Subtypes 8 to 13 have no names here and are tested
// as ranges in isUbm() and isBackplaneSubtype().
enum : U8 { kTypeSes = 2, kTypeSgpio = 3, kTypeSc = 4 };
enum : U8 {
    kSubSc = 1,
    kSubIomInt = 2,
    kSubSpade = 4,
    kSubVses = 5,
    kSubI2c = 6,
    kSubPcieSwitch = 7,
    kSubNhpc = 14,
};

// sizeof does not evaluate its operand, so the null pointer is not followed. The size is later
// narrowed to U16 as the allocation length of a page request, so the buffer must stay below 64
// KiB.
const size_t kConfigArea = sizeof(((ENCL_CONFIG_T *)nullptr)->configPageBuffer);
// Byte offset into TZ_PD_INFO, read through a byte pointer in getEnclArrData(). It depends on the
// layout of that structure and must move with it.
const U16 kPdOffsetTotalSlots = 259;

// Type and subtype must both match: an enclosure with subtype 1 but another type is not a smart
// carrier and gets no SlotBP column.
bool isSmartCarrier(const CLI_ENCL_INFO *e) {
    return e->type == kTypeSc && (e->subtype == kSubSc || e->subtype == kSubSpade);
}
// Subtype 14 is left out here although isBackplaneSubtype() takes it in. An SES enclosure of
// subtype 14 thus gets its port name the backplane way but is not reported as a UBM backplane.
bool isUbm(const CLI_ENCL_INFO *e) { return e->type == kTypeSes && e->subtype >= 8 && e->subtype <= 13; }
bool isBackplaneSubtype(U8 subtype) { return subtype >= 8 && subtype <= 14; }
// Connector index 0xFF alone is not enough. With index 0xFF, an SES enclosure of subtype 2 still
// goes through the name lookup, while an SGPIO one, or one of subtype 5 or 6, does not.
bool noConnector(const CLI_ENCL_INFO *e) {
    return e->enclConnectorIndex == 0xFF && (e->type == kTypeSgpio || e->subtype == kSubVses || e->subtype == kSubI2c);
}

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters.
// The top byte is widened to U32 first, because shifting a byte of 0x80 or more by 24 bits would
// overflow int.
U32 rd32(const U8 *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<U32>(p[3]) << 24); }
void wr32(U8 *p, U32 v) {
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<U8>(v >> (8 * k));
}

// The primary subenclosure's type descriptor headers of a configuration page,
// each within the bytes read: (element type, number of possible elements).
// They follow every enclosure descriptor, the secondary ones included.
std::vector<std::pair<U8, U8>> typeHeaders(const ENCL_CONFIG_T &cfg) {
    std::vector<std::pair<U8, U8>> out;
    // FireEnclConfig() leaves this length at zero when the page failed, contradicted itself or had
    // a short descriptor. The empty list then makes all counts zero and every element lookup fail.
    if (cfg.typeDsrptHdrLen == 0)
        return out;
    for (const kelvra::util::ses::TypeHeader &h :
         kelvra::util::ses::readConfig(cfg.configPageBuffer, kConfigArea).primaryHeaders())
        out.emplace_back(h.type, h.possible);
    return out;
}

// One 8-byte element record at position `idx` of the run starting at `base`,
// written only when it lies within `limit` bytes of the record buffer.
void putRecord(U8 *record, U32 limit, U32 base, U32 idx, const U8 *elem) {
    // Computed in size_t so that a large index can't wrap. With base 40 and idx 3 the record
    // starts at 64 and needs a limit of at least 72; a record that would cross the limit is
    // dropped without an error.
    size_t at = base + 8 * static_cast<size_t>(idx);
    if (at + 8 > limit)
        return;
    std::memcpy(record + at, elem, 4);
    // The low four bits of the first status byte are the SES element status code. It is stored as
    // a little-endian word behind the four raw bytes, where elemAt() reads it back.
    wr32(record + at + 4, elem[0] & 0x0F);
}

// Element record `idx` of the run: the four status bytes and the status code.
struct Elem {
    // b[0] is the common status byte; the meaning of b[1] to b[3] depends on the element type and
    // is decoded in printTable().
    U8 b[4];
    int code;
};
// Has no bounds check of its own. The print functions first compare the size stored in the record
// with the buffer size, and must do so before any element is read.
Elem elemAt(const U8 *record, U32 base, U32 idx) {
    Elem e;
    const U8 *p = record + base + 8 * static_cast<size_t>(idx);
    std::memcpy(e.b, p, 4);
    e.code = static_cast<int>(rd32(p + 4));
    return e;
}

// Unprintable bytes become blanks. With stopAtNul the text ends at the first NUL, otherwise it has
// exactly n characters: the bytes "AB", NUL, "C" give "AB" in the first case and "AB C" in the
// second.
std::string printable(const U8 *p, size_t n, bool stopAtNul) {
    std::string s;
    for (size_t k = 0; k < n; ++k) {
        if (stopAtNul && p[k] == 0)
            break;
        s += std::isprint(p[k]) ? static_cast<char>(p[k]) : ' ';
    }
    return s;
}

// Pads to 16 digits, so 5 becomes 0x0000000000000005. That is 18 characters and a terminator, well
// within the buffer.
std::string hex64(U64 v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016llX", static_cast<unsigned long long>(v));
    return buf;
}

// A SCSI command to an enclosure device, data read into `buffer`.
int scsiRead(CpController *ctrl, U16 deviceId, const U8 *cdb, U8 cdbLen, U8 *buffer, U32 len) {
    // A missing controller gives -1, which callers handle like any failed command status.
    Controller *c = ctrl ? ctrl->getController() : nullptr;
    if (!c)
        return -1;
    // The command gets a cleared sense buffer, but its contents are not passed back; callers see
    // just the status from execute().
    U8 sense[32] = {};
    DcdbZfiDpParams req(ZFI_CMD_OP_PD_SCSI, deviceId, 0, cdbLen, cdb, len, buffer, ZFI_DIR_READ, sizeof sense, sense, 0,
                        0);
    return c->execute(&req);
}

} // namespace

// Records the contradiction in failedReads() and returns the status that marks it. pageFailRow()
// recognises that status and fetches the text through lastInconsistent(), so the row should be
// written before another contradiction is recorded.
U32 ShowEncInfoCp::pageContradicts(U16 deviceId, const char *page, const std::string &how) {
    const std::string what = std::string("the ") + page + " page of enclosure " + std::to_string(deviceId) + " " + how;
    DEBUG_LOG(2, "ShowEncInfoCp: %s", what.c_str());
    failedReads().inconsistent(what, false, ReadObject::device(deviceId));
    return TOLV_STATUS_INCONSISTENT_ANSWER;
}

// The controller type is ignored here, as create() has tested it. EnclShow stays false until
// process() finds that no other form was asked for.
ShowEncInfoCp::ShowEncInfoCp(unsigned short) : EnclShow(false) {}

// Gives a new object for controller type 7 and null for other types, so callers must test the
// result. No pointer to the object is kept here.
ShowEncInfoCp *ShowEncInfoCp::create(unsigned short controllerType) {
    return controllerType == 7 ? new ShowEncInfoCp(controllerType) : nullptr;
}

// Allocates a new list on each call and keeps no pointer to it.
ArrayList<unsigned short> *ShowEncInfoCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(24);
    return list;
}

std::string ShowEncInfoCp::getLegends() {
    if (runOptions().isOEMqarn)
        return "Slot=Bay Count | SlotBP=Bays On Port | EID=Enclosure Device ID\nPD=Drive Count | PS=Power Supply "
               "Count| SIM=SIM Count\nTSs=Temperature Sensor Count |  Alms=Alarm Count | ProdID=Product ID\n";
    return "EID=Enclosure Device ID | PD=Physical drive count | PS=Power Supply count\nTSs=Temperature sensor count | "
           "Alms=Alarm count | SIM=SIM Count | ProdID=Product ID\n";
}

std::string ShowEncInfoCp::getLegends_phy() {
    if (runOptions().isOEMqarn)
        return "Slot=Bay Count | EID=Enclosure Device ID | PNO=Phy Number |InDwdCnt=Invalid Dword "
               "Count\nRnDiErCnt=Running Disparity Error Count | LsDwSyCnt=Loss of Dword system Count\nPRstPrbCnt=Phy "
               "reset prob Count\n";
    return "EID=Enclosure Device ID | PNO=Phy Number | InDwdCnt=Invalid Dword count\nRnDiErCnt=Running Disparity "
           "Error Count | LsDwSyCnt=Loss of Dword system count\nPRstPrbCnt=Phy reset prob count\n";
}

std::string ShowEncInfoCp::getLegendStatus() {
    if (runOptions().isOEMqarn)
        return "Slot=Bay Index | Temperature=Temperature in Degree Celsius\n";
    return "Slot=Slot Index | Temperature=Temperature in Degree Celsius\n";
}

// Cuts trailing white space in place: "AB  " becomes "AB". Text that is empty or all blank becomes
// one single space, so the buffer must hold at least two bytes even for an empty string.
void ShowEncInfoCp::trimEndSpaces(char *text) {
    size_t n = std::strlen(text);
    while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1])))
        text[--n] = '\0';
    if (n == 0) {
        text[0] = ' ';
        text[1] = '\0';
    }
}

int ShowEncInfoCp::getInquiryData(const TZ_PD_INFO *info, ENCL_INQUIRY_DATA *out) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::getInquiryData");
    // The SCSI inquiry data starts four bytes into the record. The positions in the table below
    // are counted from there and follow the standard INQUIRY layout, with both ends included;
    // vendor 8 to 15 is therefore 8 bytes.
    const U8 *inq = reinterpret_cast<const U8 *>(info) + 4;
    struct {
        size_t from, to;
        char *field;
        size_t size;
    } fields[] = {{8, 15, out->VendorID, sizeof out->VendorID},
                  {16, 31, out->ProdID, sizeof out->ProdID},
                  {32, 35, out->ProdRevLevel, sizeof out->ProdRevLevel},
                  {36, 55, out->VendorSpecific, sizeof out->VendorSpecific}};
    for (auto &f : fields) {
        // NUL padding is turned into blanks rather than ending the text, and trimEndSpaces() then
        // removes those at the end.
        std::string s = printable(inq + f.from, f.to - f.from + 1, false);
        std::vector<char> text(s.begin(), s.end());
        // Two terminators, because trimEndSpaces() may write to index 1; this gives it room
        // whatever the length of the text.
        text.push_back('\0');
        text.push_back('\0');
        trimEndSpaces(text.data());
        // snprintf cuts the text to the size of the target field and terminates it.
        std::snprintf(f.field, f.size, "%s", text.data());
    }
    return 0;
}

// Code 0 means success, and the message is then replaced by "-" even if the caller passed one.
void ShowEncInfoCp::dtlErrStatus(U8 ctrl, U8 eid, int code, std::string text, json::Object &row) {
    row["Ctrl"] = json::Number(ctrl);
    row["EID"] = json::Number(eid);
    row["Status"] = json::String(code != 0 ? "Failed" : "Success");
    row["ErrCd"] = json::Number(code);
    row["ErrMsg"] = json::String(code != 0 ? text : "-");
}

// ---- connector names ----------------------------------------------------

void ShowEncInfoCp::getConnameAndPhyInfo(U8 port, U8 subtype, std::string &connname, RaidManager *rm) {
    // Appends to connname the names of the connectors through which the given port is reached. It
    // gathers the connector index of each phy or lane on that port, drops duplicates, sorts and
    // looks up the names. If the adapter or its counts can't be read, connname is left as it was.
    DEBUG_LOG(3, "Entering ShowEncInfoCp::getConnameAndPhyInfo enclSubType=%d portno=%d", subtype, port);
    Adapter *adp = nullptr;
    U32 phyCount = 0;
    U8 connCount = 0;
    int st = rm->getAdapter(&adp);
    if (st == 0 && adp)
        st = adp->getPhyCount(&phyCount);
    if (st == 0 && adp)
        st = adp->getConnectorCount(&connCount);
    if (st != 0 || !adp) {
        DEBUG_LOG(3, "Exiting ShowEncInfoCp::getConnameAndPhyInfo retcode=%d", st);
        return;
    }
    // One entry for each connector of the adapter, with 0xFF marking a free one. Free entries stay
    // behind the used ones, so the search in collect() can stop at the first of them.
    std::vector<U8> places(connCount, 0xFF);
    U32 used = 0, validPhy = 0;
    // Counts each phy or lane but stores a connector once. Connectors 1, 1, 0, 1 leave places as
    // {1, 0}, used at 2 and validPhy at 4. Index 0xFF equals a free entry and so is counted but
    // not stored.
    auto collect = [&](U8 connector) {
        ++validPhy;
        for (U8 &p : places) {
            if (p == connector)
                return;
            if (p == 0xFF) {
                p = connector;
                ++used;
                return;
            }
        }
    };
    if (subtype == kSubPcieSwitch) {
        TZ_PCIE_LANE_CONNECTIONS lanes;
        std::memset(&lanes, 0, sizeof lanes);
        if (adp->getAllLaneConnectionInfo(reinterpret_cast<U8 *>(&lanes)) == 0) {
            // The count comes from the controller's answer, so it is capped before it drives the
            // loop.
            U32 n = std::min<U32>(lanes.count, 24);
            for (U32 i = 0; i < n; ++i) {
                const U8 *raw = reinterpret_cast<const U8 *>(&lanes.lane[i]);
                // In the word at byte 12, bit 15 must be set and bits 9 to 14 hold the port. For
                // 0x8600, bit 15 is set and the port is 3. The connector index is in byte 11 of
                // the same lane entry.
                U32 w = rd32(raw + 12);
                if (((w >> 15) & 1) && ((w >> 9) & 0x3F) == port)
                    collect(raw[11]);
            }
        }
    } else {
        for (U32 i = 0; i < phyCount; ++i) {
            U64 addr = 0;
            U32 portNo = 0;
            U8 connector = 0xFF;
            // A phy is left out if one of its three queries fails; the other phys still count.
            if (adp->getSASAddress(static_cast<int>(i), &addr) != 0 ||
                adp->getSASPortNumber(static_cast<int>(i), &portNo) != 0 ||
                adp->getConnectorIndex(static_cast<int>(i), &connector) != 0)
                continue;
            // Phys that report address zero are skipped even when their port number matches.
            if (addr != 0 && portNo == port)
                collect(connector);
        }
    }
    // Sorts just the used entries. Names then come in connector order, whatever the order in which
    // the phys were visited.
    std::sort(places.begin(), places.begin() + used);
    const bool oem = runOptions().isOEMqarn;
    char buf[64];
    // The phy count covers all connectors together and follows the last name. One connector C0
    // with 4 phys gives "C0 x4"; two with 8 phys give "C0 & C1 x8". The OEM form has no count and
    // reads "C0 & C1 ".
    for (U32 k = 0; k < used; ++k) {
        std::string *name = nullptr;
        if (adp->getConnectorName(places[k], &name) != 0 || !name) {
            // The name belongs to this function after the call, so it is released on the failure
            // path too; deleting a null pointer does nothing.
            delete name;
            continue;
        }
        if (k == 0) {
            if (used > 1 || oem)
                std::snprintf(buf, sizeof buf, "%s ", name->c_str());
            else
                std::snprintf(buf, sizeof buf, "%s x%u", name->c_str(), validPhy);
        } else if (oem) {
            std::snprintf(buf, sizeof buf, "& %s ", name->c_str());
        } else {
            std::snprintf(buf, sizeof buf, "& %s x%u", name->c_str(), validPhy);
        }
        connname += buf;
        delete name;
    }
    DEBUG_LOG(3, "ShowEncInfoCp::getConnameAndPhyInfo name=%s", connname.c_str());
}

// Names the connectors of one device over its two possible SAS paths. connname is left unchanged
// if the adapter or the device record can't be read.
void ShowEncInfoCp::getConnectorname(U16 deviceId, U8 subtype, std::string &connname, RaidManager *rm) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::getConnectorname");
    Adapter *adp = nullptr;
    TZ_PD_INFO info;
    std::memset(&info, 0, sizeof info);
    if (rm->getAdapter(&adp) != 0 || !adp || rm->getEnclPDInfo(deviceId, &info) != 0)
        return;
    // A failed query counts as "no", so the controller is then handled as a small one.
    bool gt8 = false, gt16 = false;
    if (adp->moreThan8Phys(&gt8) != 0)
        gt8 = false;
    if (adp->moreThan16Phys(&gt16) != 0)
        gt16 = false;
    std::string text[2];
    bool counted[2] = {false, false};
    for (int path = 0; path < 2; ++path) {
        // A path counts when it has a SAS address and the controller has more than 8 phys. On
        // smaller controllers neither path counts, which leads to "Internal" below, or to an
        // unchanged name in the OEM form.
        if (info.pathInfo.sasAddr[path] == 0 || (!gt16 && !gt8))
            continue;
        // Above 16 phys the port number has a byte of its own. Otherwise the bitmap holds four
        // bits for each path, path 0 lowest: 0x52 gives port 2 for path 0 and port 5 for path 1.
        U8 port = gt16 ? info.pathInfo.connectedPortNumbers[path]
                       : static_cast<U8>((info.connectedPortBitmap >> (4 * path)) & 0x0F);
        counted[path] = true;
        getConnameAndPhyInfo(port, subtype, text[path], rm);
    }
    // A counted path may still have an empty text if no connector was found; sortConName() then
    // uses the other one alone.
    if (counted[0] && counted[1])
        sortConName(text[0], text[1], connname);
    else if (counted[0] || counted[1])
        connname = counted[0] ? text[0] : text[1];
    else if (!runOptions().isOEMqarn)
        connname = "Internal";
    DEBUG_LOG(3, "ShowEncInfoCp::getConnectorname %s %s", text[0].c_str(), text[1].c_str());
}

void ShowEncInfoCp::getEnclosureConnecotorName(U16 deviceId, U8 subtype, U16 partner, std::string &connname,
                                               RaidManager *rm) {
    // Looks up the device's own name and that of its partner, where 0xFFFF means no partner. The
    // two are joined when the device is in multipath; otherwise the partner's name is dropped.
    std::string own, other;
    getConnectorname(deviceId, subtype, own, rm);
    if (partner != 0xFFFF)
        getConnectorname(partner, subtype, other, rm);
    if (isEnclDeviceInMultiPath(deviceId, rm))
        sortConName(own, other, connname);
    else
        connname = own;
}

// Joins two names in a stable order. If both hold a number range, the start numbers decide, so
// "8-11" comes before "10-13", which a plain text comparison would reverse. Otherwise the text
// decides. One empty name yields the other alone, and two empty names leave connname unchanged.
U32 ShowEncInfoCp::sortConName(const std::string &name1, const std::string &name2, std::string &connname) {
    int s1 = -1, e1 = -1, s2 = -1, e2 = -1;
    splitConnectorName(name1, s1, e1);
    splitConnectorName(name2, s2, e2);
    if (s1 != -1 && s2 != -1)
        connname = s2 < s1 ? name2 + " & " + name1 : name1 + " & " + name2;
    else if (!name1.empty() && !name2.empty())
        connname = std::strcmp(name1.c_str(), name2.c_str()) <= 0 ? name1 + " & " + name2 : name2 + " & " + name1;
    else if (!name1.empty())
        connname = name1;
    else if (!name2.empty())
        connname = name2;
    return 0;
}

// Accepts a name with exactly two different numbers, the second ending the text: "C0 x4" gives 0
// and 4. Anything else, such as "C0 " or "1-1", sets both to -1 and returns 1.
int ShowEncInfoCp::splitConnectorName(const std::string &name, int &start, int &end) {
    start = end = -1;
    size_t i = 0, n = name.size();
    // Both calls share i, so the second goes on where the first stopped. It returns false, leaving
    // out untouched, when no digit is left.
    auto number = [&](int &out) {
        while (i < n && !std::isdigit(static_cast<unsigned char>(name[i])))
            ++i;
        if (i == n)
            return false;
        long v = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(name[i]))) {
            // Digits are ignored once the value reaches 100000000. The largest result is therefore
            // 999999999, which fits an int, and the digits are still consumed.
            if (v < 100000000)
                v = v * 10 + (name[i] - '0');
            ++i;
        }
        out = static_cast<int>(v);
        return true;
    };
    // i == n rejects text after the second number, and with it a third number.
    if (number(start) && number(end) && i == n && start != end)
        return 0;
    start = end = -1;
    return 1;
}

// Answers true if the device has a partner or uses two connectors. Both controller capabilities
// are required first, and a failed query counts as false, so callers can't tell an error from a
// single path.
bool ShowEncInfoCp::isEnclDeviceInMultiPath(U16 deviceId, RaidManager *rm) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::isEnclDeviceInMultiPath");
    Adapter *adp = nullptr;
    bool enumOk = false, partnerOk = false;
    if (rm->getAdapter(&adp) != 0 || !adp || adp->isEnclEnumSupported(&enumOk) != 0 ||
        adp->isEnclPartnerDevIdSupported(&partnerOk) != 0 || !enumOk || !partnerOk) {
        DEBUG_LOG(3, "Exiting ShowEncInfoCp::isEnclDeviceInMultiPath with false");
        return false;
    }
    TZ_PD_INFO info;
    std::memset(&info, 0, sizeof info);
    if (rm->getEnclPDInfo(deviceId, &info) != 0)
        return false;
    DEBUG_LOG(3, "ShowEncInfoCp::isEnclDeviceInMultiPath partner=%d idx0=%d idx1=%d", info.enclPartnerDeviceId,
              info.pathInfo.connectorIndex[0], info.pathInfo.connectorIndex[1]);
    if (info.enclPartnerDeviceId != 0xFFFF)
        return true;
    // Without a partner, two valid connector indexes show that both paths are in use; 0xFF stands
    // for no connector.
    if (info.pathInfo.connectorIndex[0] != 0xFF && info.pathInfo.connectorIndex[1] != 0xFF)
        return true;
    DEBUG_LOG(3, "Exiting ShowEncInfoCp::isEnclDeviceInMultiPath with false");
    return false;
}

// ---- rows and details ----------------------------------------------------

int ShowEncInfoCp::failRow(U16 deviceId, int code, const std::string &text) {
    // Stores the failure in arrStat and returns -2, the sign that the enclosure has been dealt
    // with. Callers can return the result directly and the command continues with the next
    // enclosure.
    json::Object row;
    dtlErrStatus(getctrlId(), static_cast<U8>(deviceId), code, text, row);
    arrStat.Insert(row);
    return -2;
}

// The fallback text is used when the status has no description. Like failRow(), this returns -2.
int ShowEncInfoCp::pageFailRow(U16 deviceId, U32 status, const char *fallback) {
    // A page that contradicts itself says how.
    if (status == TOLV_STATUS_INCONSISTENT_ANSWER)
        return failRow(deviceId, TOLV_STATUS_INCONSISTENT_ANSWER,
                       std::string(inconsistentAnswerText()) + ": " + failedReads().lastInconsistent());
    std::string text = getfwerrordescription(static_cast<int>(status));
    return failRow(deviceId, static_cast<int>(status), text.empty() ? fallback : text);
}

// Returns 0 or -2. On -2 the failure row is already stored, so the caller must not add a second
// one.
int ShowEncInfoCp::readEnclRecord(U16 deviceId, TZ_PD_INFO &info, RaidManager *rm) {
    std::memset(&info, 0, sizeof info);
    int st = rm->getEnclPDInfo(deviceId, &info);
    if (st == 0)
        return 0;
    std::string text = getfwerrordescription(st);
    return failRow(deviceId, st, text.empty() ? "Failed to get Enclosure Physical drive Information" : text);
}

// Builds the summary row of one enclosure. It returns 0 with one row added, -2 with a failure row
// stored in place of it, or another code that ends the command.
int ShowEncInfoCp::getEnclArrData(CLI_ENCL_INFO *encl, json::Array &rows, RaidManager *rm, CpController *ctrl) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::getEnclArrData");
    (void)ctrl;
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp) {
        handleOuput(-1, "Failed to Communicate with the Controller.");
        return -1;
    }
    PhysicalDevice *pd = rm->getPd(encl->deviceId);
    if (!pd)
        return failRow(encl->deviceId, -1, "Failed to get Physical drive Information");
    // A failed query is handled as having no partner.
    U16 partner = 0xFFFF;
    if (pd->getEnclPartnerDevId(&partner) != 0)
        partner = 0xFFFF;
    bool enumSupported = false;
    if (adp->isEnclEnumSupported(&enumSupported) != 0) {
        handleOuput(-1, "Failed to get Connector Information");
        return -1;
    }
    std::string port;
    if (!enumSupported) {
        port = "Unavailable";
    } else {
        if (!runOptions().isOEMqarn) {
            // The usual form names the connectors the enclosure itself is reached by.
            getEnclosureConnecotorName(encl->deviceId, encl->subtype, partner, port, rm);
        } else if (isBackplaneSubtype(encl->subtype)) {
            // Backplanes in the OEM form get the port name from the enclosure. A contradictory
            // answer becomes a failure row; other failures just show "-" and the row is kept.
            const int st = getEnclosurePortName(encl->deviceId, port, ctrl);
            if (st == TOLV_STATUS_INCONSISTENT_ANSWER)
                return pageFailRow(encl->deviceId, static_cast<U32>(st), "");
            if (st != 0)
                port = "-";
        } else {
            // Other OEM enclosures take the connector name from a drive inside them: the first
            // device in the list that reports this enclosure as its own. The enclosure itself may
            // be in that list and is skipped. Without such a drive the name stays empty.
            PdList *pds = nullptr;
            int st = rm->getPdList(&pds);
            if (st != 0)
                return st;
            for (U16 i = 0; pds && i < pds->getCount(); ++i) {
                U16 id = 0, eid = 0xFFFF;
                PhysicalDevice *pd = pds->get(i);
                if (!pd || pd->getDeviceId(&id) != 0 || pd->getEnclDeviceId(&eid) != 0)
                    continue;
                if (eid == encl->deviceId && id != encl->deviceId) {
                    getEnclosureConnecotorName(id, encl->subtype, partner, port, rm);
                    break;
                }
            }
        }
        // These two tests come after the lookup because they override its result, and the second
        // overrides the first: an enclosure of subtype 5 with connector index 0xFF gets "-" and
        // then "Multipath" if it has a partner.
        if (noConnector(encl))
            port = "-";
        if (encl->subtype != kSubSc && encl->subtype != kSubSpade && !isBackplaneSubtype(encl->subtype) &&
            isEnclDeviceInMultiPath(encl->deviceId, rm))
            port = "Multipath";
    }
    TZ_PD_INFO info;
    if (readEnclRecord(encl->deviceId, info, rm) != 0)
        return -2;
    const bool sc = isSmartCarrier(encl), ubm = isUbm(encl);
    const U8 totalSlots = reinterpret_cast<const U8 *>(&info)[kPdOffsetTotalSlots];
    json::Object row;
    row["EID"] = json::Number(encl->deviceId);
    row["State"] = json::String(encl->isFault ? "Fault" : "OK");
    // For subtype 14, UBM backplanes and smart carriers the total comes from the device record.
    // Smart carriers show their slotCount separately as SlotBP.
    row["Slots"] = json::Number(encl->subtype == kSubNhpc || ubm || sc ? totalSlots : encl->slotCount);
    if (sc)
        row["SlotBP"] = json::Number(encl->slotCount);
    row["PD"] = json::Number(encl->pdCount);
    row["PS"] = json::Number(encl->psCount);
    row["Fans"] = json::Number(encl->fanCount);
    row["TSs"] = json::Number(encl->tempSensorCount);
    row["Alms"] = json::Number(encl->alarmCount);
    row["SIM"] = json::Number(encl->SIMCount);
    row["Port#"] = json::String(port);
    ENCL_INQUIRY_DATA inq;
    std::memset(&inq, 0, sizeof inq);
    getInquiryData(&info, &inq);
    // These kinds have no product columns here; getEnclObjData() reports their inquiry text as one
    // "Name" instead.
    if (!sc && !ubm && encl->subtype != kSubNhpc) {
        row["ProdID"] = json::String(inq.ProdID);
        row["VendorSpecific"] = json::String(inq.VendorSpecific);
    }
    rows.Insert(row);
    return 0;
}

// Builds the detailed report of one enclosure. obj is filled at the very end, so a failure return
// leaves it untouched. Return values are as in getEnclArrData().
int ShowEncInfoCp::getEnclObjData(CLI_ENCL_INFO *encl, json::Object &obj, RaidManager *rm, CpController *ctrl) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::getEnclObjData");
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp) {
        handleOuput(-1, "Failed to Communicate with the Controller.");
        return -1;
    }
    PhysicalDevice *pd = rm->getPd(encl->deviceId);
    if (!pd)
        return failRow(encl->deviceId, -1, "Failed to get Physical Drive Information");
    U16 partner = 0xFFFF;
    if (pd->getEnclPartnerDevId(&partner) != 0)
        partner = 0xFFFF;
    TZ_PD_INFO info;
    if (readEnclRecord(encl->deviceId, info, rm) != 0)
        return -2;
    bool enumSupported = false;
    if (adp->isEnclEnumSupported(&enumSupported) != 0) {
        handleOuput(-1, "Enclosure enumeration is not supported");
        return -1;
    }
    std::string position, connector;
    if (!enumSupported) {
        position = connector = "Unavailable";
    } else {
        position = std::to_string(encl->enclPosition);
        if (noConnector(encl)) {
            connector = "N/A";
        } else if (isBackplaneSubtype(encl->subtype)) {
            // Stricter than the summary row: if the port name can't be read for a reason other
            // than a contradiction, the whole command ends instead of showing "-".
            const int st = getEnclosurePortName(encl->deviceId, connector, ctrl);
            if (st == TOLV_STATUS_INCONSISTENT_ANSWER)
                return pageFailRow(encl->deviceId, static_cast<U32>(st), "");
            if (st != 0) {
                handleOuput(-1, "Failed to get enclosure port name.");
                return -1;
            }
        } else {
            getEnclosureConnecotorName(encl->deviceId, encl->subtype, partner, connector, rm);
        }
    }
    const bool sc = isSmartCarrier(encl), ubm = isUbm(encl);
    std::string typeText = "Unknown";
    // A type 4 enclosure whose subtype is neither 1 nor 4 stays "Unknown", as do types outside 1
    // to 4.
    switch (encl->type) {
    case 1:
        typeText = "SAFTE";
        break;
    case kTypeSes:
        typeText = ubm ? "Direct UBM Basic Backplane" : "SES";
        break;
    case kTypeSgpio:
        typeText = "SGPIO";
        break;
    case kTypeSc:
        typeText = encl->subtype == kSubSc ? "Orsel" : encl->subtype == kSubSpade ? "Spade" : "Unknown";
        break;
    default:
        break;
    }
    std::string location;
    U16 box = 0;
    if (sc || ubm) {
        // INTERNAL remains when the location can't be read. When it can, codes other than 0, 2 and
        // 3 give an empty text.
        location = "INTERNAL";
        if (pd->getBoxId(&box) != 0)
            box = 0;
        U8 loc = 0;
        if (pd->getEnclosureConnectorLocation(&loc) == 0)
            location = loc == 0 ? "UNKNOWN" : loc == 2 ? "INTERNAL" : loc == 3 ? "EXTERNAL" : "";
    }
    json::Object information;
    information["Device ID"] = json::Number(encl->deviceId);
    // The kind of enclosure decides which members appear and what they are called: connector is
    // shown as "Port Number" for backplanes and smart carriers and as "Connector Name" for the
    // rest.
    if (encl->subtype == kSubIomInt) {
        information["Chassis slot ID"] = json::String(position);
    } else if (encl->subtype == kSubNhpc) {
        information["Port Number"] = json::String(connector);
    } else if (sc || ubm) {
        information["Position"] = json::String(position);
        information["Port Number"] = json::String(connector);
        information["Box"] = json::Number(box);
        information["Location"] = json::String(location);
    } else {
        information["Position"] = json::String(position);
        information["Connector Name"] = json::String(connector);
    }
    information[ubm ? "UBM Backplane" : "Enclosure Type"] = json::String(typeText);
    information["Status"] = json::String(encl->isFault ? "Faulty" : "OK");
    if (encl->subtype != kSubNhpc) {
        // The outside-enclosure check; it gives the unit serial number of
        // every other enclosure.
        bool outside = false;
        // The call below fills these buffers. They start zeroed, so a field it leaves alone has no
        // random bytes; printable() turns its NULs into blanks or stops at them.
        U8 serialNo[250] = {}, fruPartInfo[3] = {}, fruInfo[8] = {}, esmSerialNo[6] = {}, zoningMode[4] = {};
        const int rc = pd->checkifVANTIREnclosure(&outside, serialNo, fruPartInfo, fruInfo, esmSerialNo, zoningMode);
        if (outside && rc == 0) {
            information["FRU Part Number"] = json::String(printable(fruInfo, sizeof fruInfo, false));
            information["Enclosure Serial Number"] = json::String(printable(serialNo, 8, false));
            information["ESM Serial Number"] = json::String(printable(esmSerialNo, sizeof esmSerialNo, false));
            information["Enclosure Zoning Mode"] = json::String(printable(zoningMode, sizeof zoningMode, false));
        } else if (sc || ubm) {
            // The call's result is not examined: a first byte still at NUL means there is no
            // serial number, and the member is left out.
            char serial[256] = {};
            pd->getVPDPage80SNo(serial);
            if (serial[0] != '\0')
                information["Enclosure Serial Number"] = json::String(serial);
        } else {
            information["FRU Part Number"] = json::String("N/A");
            // Here the serial number ends at its first NUL, up to 250 characters, unlike the fixed
            // 8 characters of the outside enclosure above.
            information["Enclosure Serial Number"] =
                json::String(rc == 0 ? printable(serialNo, sizeof serialNo, true) : std::string("N/A"));
            information["Enclosure Zoning Mode"] = json::String("N/A");
        }
        if (partner == 0xFFFF)
            information["Partner Device ID"] = json::String("Unavailable");
        else
            information["Partner Device ID"] = json::Number(partner);
    }
    bool isExp = false;
    if (adp->isExpanderPresent(&isExp) != 0)
        isExp = false;
    std::string devType = "Enclosure";
    // "Expander" needs an expander on the controller and an enclosure with a connector but no fans
    // and no power supplies. Without a connector it is a backplane, which the OEM form calls an
    // enclosure.
    if (isExp && encl->fanCount == 0 && encl->psCount == 0 && encl->enclConnectorIndex != 0xFF)
        devType = "Expander";
    else if (encl->enclConnectorIndex == 0xFF)
        devType = runOptions().isOEMqarn ? "Enclosure" : "Backplane";
    information["Device Type"] = json::String(devType);
    if (encl->subtype != kSubNhpc) {
        // The id is stored highest byte first: bytes starting 50 01 give a value starting 0x5001.
        U64 logical = 0;
        for (int k = 0; k < 8; ++k)
            logical = (logical << 8) | info.pathInfo.enclLogicalID[k];
        information["EnclLogicalID"] = json::String(hex64(logical));
    }
    if (encl->type == kTypeSes && encl->subtype != kSubPcieSwitch && encl->subtype != kSubVses &&
        encl->subtype != kSubNhpc && encl->enclConnectorIndex != 0xFF) {
        // READ BUFFER of the PSoC version, sent to the whole device id (the
        // device object's request takes only its low byte).
        U8 psoc[16] = {};
        // Byte 8 is the low byte of the allocation length, 0x10, and must agree with the 16 bytes
        // of psoc.
        const U8 cdb[10] = {0x3C, 0x01, 0x05, 0, 0, 0, 0, 0, 0x10, 0};
        static const U8 signature[4] = {0x33, 0xB9, 0x6B, 0x38};
        // The version is shown if the read worked and the answer starts with the signature
        // followed by 1 and 0. Otherwise the member is left out and no error is reported, since
        // the version is extra information.
        if (scsiRead(ctrl, encl->deviceId, cdb, sizeof cdb, psoc, sizeof psoc) == 0 &&
            std::memcmp(psoc, signature, 4) == 0 && psoc[4] == 1 && psoc[5] == 0) {
            // Each byte is written as a decimal number with no padding, and the last one is
            // signed. Bytes 8 to 15 holding 1 to 8 give "12345.67.8".
            std::string v;
            for (int k = 8; k < 13; ++k)
                v += std::to_string(psoc[k]);
            v += ".";
            v += std::to_string(psoc[13]) + std::to_string(psoc[14]);
            v += "." + std::to_string(static_cast<signed char>(psoc[15]));
            information["PSOC Version"] = json::String(v);
        }
    }
    json::Object inquiry;
    if (sc || ubm || encl->subtype == kSubNhpc) {
        inquiry["Name"] = json::String(printable(info.inquiryData, 64, true));
    } else {
        ENCL_INQUIRY_DATA inq;
        std::memset(&inq, 0, sizeof inq);
        getInquiryData(&info, &inq);
        inquiry["Vendor Identification"] = json::String(inq.VendorID);
        inquiry["Product Identification"] = json::String(inq.ProdID);
        inquiry["Product Revision Level"] = json::String(inq.ProdRevLevel);
    }
    json::Array addresses;
    // The record holds two addresses, so the count it reports is capped at two.
    for (U8 i = 0; i < 2 && i < info.pathInfo.count; ++i) {
        json::Object a;
        a["Index"] = json::Number(i);
        a["SAS address"] = json::String(hex64(info.pathInfo.sasAddr[i]));
        addresses.Insert(a);
    }
    obj["Information"] = information;
    obj["Inquiry Data"] = inquiry;
    if (!addresses.Empty())
        obj["EnclSasAddress"] = addresses;
    return 0;
}

// Adds a summary row for each enclosure of the shown list. A -2 is remembered and the loop goes
// on; another failure stops it at once. A missing list gives no rows and counts as success.
int ShowEncInfoCp::getListOfEncls(CpController *ctrl, json::Array &rows) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::getListOfEncls");
    RaidManager *rm = ctrl ? RaidManager::getInstance(ctrl->getController()) : nullptr;
    if (!rm) {
        handleOuput(-1, "Memory allocation failed.");
        return -1;
    }
    ExtEnclList *list = ExtEnclList::getInstance(ctrl->getController());
    int result = 0;
    for (int i = 0; list && i < list->getEnclosureCount(); ++i) {
        CLI_ENCL_INFO *encl = nullptr;
        list->getEnclExtInfo(static_cast<U8>(i), &encl);
        int st = getEnclArrData(encl, rows, rm, ctrl);
        if (st == -2)
            result = -2;
        else if (st != 0)
            return st;
    }
    return result;
}

int ShowEncInfoCp::encInfoTable(CpController *ctrl, json::Object &obj) {
    DEBUG_LOG(3, "Entering SwCtPrCp::getEncInfoTable");
    ExtEnclList *list = ExtEnclList::getInstance(ctrl->getController());
    if (!list)
        return -1;
    // Reads the shown list itself, so that it does not rely on process() having run first.
    int read = list->extractEnclosureList(ctrl->getController(), false);
    if (read != 0)
        return read;
    int total = list->getEnclosureCount();
    // A temporary object collects the rows. Failure rows go to its own arrStat and vanish with it,
    // so the caller learns of them just through the -2 that is returned.
    ShowEncInfoCp shower(7);
    json::Array rows;
    int st = shower.getListOfEncls(ctrl, rows);
    // Rows already built are passed on even when another enclosure failed. With no rows obj stays
    // unchanged.
    if (!rows.Empty()) {
        obj["Enclosures"] = json::Number(total);
        obj["Enclosure LIST"] = rows;
        obj["Legacy Message"] = json::String(getLegends());
    }
    return st;
}

// ---- SES pages and status records -----------------------------------------

U32 ShowEncInfoCp::GetEnclosurePages(U16 deviceId, U8 page, U16 alloc, U8 *out, CpController *ctrl) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::GetEnclosurePages");
    // The answer goes to a private buffer first, so out keeps its old contents if the command
    // fails. A length of zero still allocates one byte.
    std::unique_ptr<U8[]> buffer(new (std::nothrow) U8[alloc ? alloc : 1]());
    if (!buffer) {
        handleOuput(-1, "Memory allocation Failed.");
        return static_cast<U32>(-1);
    }
    // RECEIVE DIAGNOSTIC RESULTS. The page code counts only if the valid bit in byte 1 is set,
    // which is done for non-zero pages. The length goes high byte first: 0x1000 is sent as 0x10,
    // 0x00.
    const U8 cdb[6] = {
        0x1C, static_cast<U8>(page != 0 ? 1 : 0), page, static_cast<U8>(alloc >> 8), static_cast<U8>(alloc), 0};
    int st = scsiRead(ctrl, deviceId, cdb, sizeof cdb, buffer.get(), alloc);
    if (st == 0)
        std::memcpy(out, buffer.get(), alloc);
    return static_cast<U32>(st);
}

U32 ShowEncInfoCp::FireEnclConfig(U16 deviceId, ENCL_CONFIG_T &cfg, CpController *ctrl) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::FireEnclConfig");
    // Cleared first, so after a failed read the page code and the header length are zero.
    // typeHeaders() and SESEnclGetElemOffset() then find nothing.
    std::memset(&cfg, 0, sizeof cfg);
    // accept() is called below once the page has passed the contradiction test; the earlier
    // returns leave the check unaccepted.
    HeldCheck check;
    U32 st = GetEnclosurePages(deviceId, 1, static_cast<U16>(kConfigArea), cfg.configPageBuffer, ctrl);
    if (st != 0) {
        // The caller gives the enclosure its failed row with the status; the
        // other enclosures keep theirs.
        DEBUG_LOG(2, "Receive Diagnostic for page code %d failed!!! Encl Dev Id %d, rval 0x%X", 1, deviceId, st);
        return st;
    }
    const U8 *page = cfg.configPageBuffer;
    const std::string bad = kelvra::util::ses::configContradiction(page, kConfigArea);
    if (!bad.empty()) {
        // Clears the page again, so that a caller which ignores the status can't work with
        // contradictory counts.
        std::memset(&cfg, 0, sizeof cfg);
        return pageContradicts(deviceId, "Configuration", bad);
    }
    check.accept();
    // A descriptor too short for its fixed fields leaves no header list.
    if (page[11] < 36)
        return 0;
    // Byte 11 is the length of the first enclosure descriptor, of which 36 bytes are fixed fields,
    // and byte 10 is its number of type headers of 4 bytes each. A length of 40 with 6 headers
    // gives 4 vendor bytes and 24 header bytes. The test above keeps the subtraction from going
    // below zero.
    cfg.vendorSpecificLen = page[11] - 36u;
    cfg.typeDsrptHdrLen = 4u * page[10];
    for (const kelvra::util::ses::TypeHeader &h : kelvra::util::ses::readConfig(page, kConfigArea).primaryHeaders())
        cfg.typeDsrptTxtLen += h.textLen;
    return 0;
}

U32 ShowEncInfoCp::readStatusPage(U16 deviceId, const ENCL_CONFIG_T &cfg, U8 *page, CpController *ctrl) {
    namespace ses = kelvra::util::ses;
    // cfg must come from a successful FireEnclConfig() on the same enclosure, because the status
    // page is checked against the elements that configuration announces.
    HeldCheck check;
    const U32 st = GetEnclosurePages(deviceId, 2, kStatusBufferSize, page, ctrl);
    if (st != 0)
        return st;
    const std::string bad = ses::statusContradiction(
        page, kStatusBufferSize, ses::statusElements(ses::readConfig(cfg.configPageBuffer, kConfigArea)));
    if (!bad.empty())
        return pageContradicts(deviceId, "Enclosure Status", bad);
    check.accept();
    return 0;
}

// Finds the byte offset of one element in the status page. 0 means not found and can't be a real
// offset, since the page starts with an 8-byte header. The index is not compared with the number
// of possible elements, so callers must keep it in range.
U16 ShowEncInfoCp::SESEnclGetElemOffset(const ENCL_CONFIG_T &cfg, U8 type, U8 index) {
    // The first byte is the page code; anything but 1 means that no configuration page is held.
    if (cfg.configPageBuffer[0] != 1)
        return 0;
    U32 t = 0, s = 0;
    for (const auto &h : typeHeaders(cfg)) {
        if (h.first == type) {
            // Two words of page header, then for each earlier type one overall element plus its
            // possible elements, then this type's own overall element. With 2 power supplies
            // listed before the fans, fan 1 is at 4 * (2 + 1 + 2 + 1 + 1) = 28.
            U32 off = 4 * (2 + t + s + 1 + static_cast<U32>(index));
            // An element beyond the status page read is not found.
            return off + 4 <= kStatusBufferSize ? static_cast<U16>(off) : 0;
        }
        // Counted even for a type with no possible elements, as its overall element is still in
        // the page.
        ++t;
        s += h.second;
    }
    return 0;
}

// Fills the basic record: the size needed, six counts as 32-bit words, then 8 bytes for each
// element with the slots first. PrintEnclStatus() reads the same layout, so the two must change
// together.
U32 ShowEncInfoCp::GetEnclStatusFunc(U16 deviceId, U32 size, U8 *record, CpController *ctrl) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::GetEnclStatusFunc");
    ENCL_CONFIG_T cfg;
    U32 st = FireEnclConfig(deviceId, cfg, ctrl);
    if (st == TOLV_STATUS_INCONSISTENT_ANSWER)
        return st;
    if (st != 0) {
        DEBUG_LOG(2, "GetEnclStatusFunc: Receive Diagnostic for page code %d failed!!! Encl Dev Id %d, rval 0x%X", 1,
                  deviceId, st);
        return st;
    }
    U32 slot = 0, ps = 0, fan = 0, ts = 0, alarm = 0, sim = 0;
    bool sawDevice = false, sawArray = false;
    for (const auto &h : typeHeaders(cfg)) {
        switch (h.first) {
        case kElemDevice:
            slot = h.second;
            sawDevice = true;
            break;
        case kElemArrayDevice:
            slot = h.second;
            sawArray = true;
            break;
        case kElemPowerSupply:
            ps = h.second;
            break;
        case kElemCooling:
            fan = h.second;
            break;
        case kElemTempSensor:
            ts = h.second;
            break;
        case kElemAlarm:
            alarm = h.second;
            break;
        case kElemSesCtrl:
            sim = h.second;
            break;
        default:
            break;
        }
    }
    if (sawDevice && sawArray)
        DEBUG_LOG(3, "GetEnclStatusFunc: Both Array Device and Device Elements were found!! One will override the "
                     "other depending upon occurrence in config struct");
    // This order fixes the positions of the elements in the record and must match the table order
    // in PrintEnclStatus().
    const U32 counts[6] = {slot, ps, fan, ts, alarm, sim};
    U32 need = kBasicHeader + 8 * (slot + ps + fan + ts + alarm + sim);
    wr32(record, need);
    for (int k = 0; k < 6; ++k)
        wr32(record + 4 + 4 * k, counts[k]);
    // Returns success with just the header filled in. The stored size is then larger than the
    // buffer, by which PrintEnclStatus() knows to print nothing, and process() reports the
    // enclosure as failed.
    if (size < need)
        return 0;
    std::unique_ptr<U8[]> page(new (std::nothrow) U8[kStatusBufferSize]());
    if (!page)
        return static_cast<U32>(-1);
    st = readStatusPage(deviceId, cfg, page.get(), ctrl);
    if (st == TOLV_STATUS_INCONSISTENT_ANSWER)
        return st;
    if (st != 0) {
        DEBUG_LOG(2, "GetEnclStatusFunc: Receive Diagnostic for page code %d failed!!! Encl Dev Id %d, rval 0x%X", 2,
                  deviceId, st);
        return st;
    }
    // Power supplies, fans, sensors, alarms, SIMs, then the slots: Array
    // Device Slot elements first, Device Slot elements over them.
    const U8 groups[5] = {kElemPowerSupply, kElemCooling, kElemTempSensor, kElemAlarm, kElemSesCtrl};
    // The slots hold the first positions although they are filled last. With 8 slots and 2 power
    // supplies, power supplies start at record 8 and fans at record 10.
    U32 base = slot;
    for (int g = 0; g < 5; ++g) {
        // The element index is passed as U8, so the loop ends before it could wrap to 0.
        for (U32 k = 0; k < counts[g + 1] && k < 256; ++k) {
            U16 off = SESEnclGetElemOffset(cfg, groups[g], static_cast<U8>(k));
            // Offsets grow with k, so once one element is not found the later ones of this type
            // would not be found either.
            if (off == 0)
                break;
            putRecord(record, size, kBasicHeader, base + k, page.get() + off);
        }
        base += counts[g + 1];
    }
    // For a type missing from the configuration the first lookup returns 0, so its pass writes
    // nothing over the other's records.
    for (U8 type : {kElemArrayDevice, kElemDevice})
        for (U32 k = 0; k < slot && k < 256; ++k) {
            U16 off = SESEnclGetElemOffset(cfg, type, static_cast<U8>(k));
            if (off == 0)
                break;
            putRecord(record, size, kBasicHeader, k, page.get() + off);
        }
    return 0;
}

// Fills the extended record: the size needed, one count byte for each element type from 1 to
// kExtTypes, then the elements in order of type number. A caller that passes cfgOut also gets the
// configuration page.
U32 ShowEncInfoCp::GetEnclStatusExFunc(U16 deviceId, U32 size, U8 *record, CpController *ctrl, ENCL_CONFIG_T *cfgOut) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::GetEnclStatusExFunc");
    ENCL_CONFIG_T own = {};
    ENCL_CONFIG_T &cfg = cfgOut ? *cfgOut : own;
    char text[200];
    U32 st = FireEnclConfig(deviceId, cfg, ctrl);
    if (st == TOLV_STATUS_INCONSISTENT_ANSWER)
        return st;
    if (st != 0) {
        DEBUG_LOG(2, "Receive Diagnostic for page code %d failed!!! Encl Dev Id %d, rval 0x%X", 1, deviceId, st);
        return st;
    }
    // Indexed by type code with entry 0 unused. The loop over order[] reads entries up to 25, so
    // kExtTypes must not be smaller than that.
    U8 counts[kExtTypes + 1] = {};
    // Types beyond kExtTypes have no count byte in the record and are left out.
    for (const auto &h : typeHeaders(cfg))
        if (h.first >= 1 && h.first <= kExtTypes)
            counts[h.first] = h.second;
    U32 total = 0;
    for (int t = 1; t <= kExtTypes; ++t)
        total += counts[t];
    U32 need = kExtHeader + 8 * total;
    wr32(record, need);
    // The counts start at byte 6, type 1 first. PrintEnclStatusEx() relies on the same position.
    for (int t = 1; t <= kExtTypes; ++t)
        record[6 + t - 1] = counts[t];
    // As in the basic record, a buffer that is too small returns success with just the header, and
    // the stored size shows it.
    if (size < need)
        return 0;
    std::unique_ptr<U8[]> page(new (std::nothrow) U8[kStatusBufferSize]());
    if (!page) {
        handleOuput(-1, "GetEnclExStatusFunc : Memory Allocation failed\n");
        return static_cast<U32>(-1);
    }
    st = readStatusPage(deviceId, cfg, page.get(), ctrl);
    if (st == TOLV_STATUS_INCONSISTENT_ANSWER)
        return st;
    if (st != 0) {
        DEBUG_LOG(2, "Receive Diagnostic for page code %d failed!!! Encl Dev Id %d, rval 0x%X", 2, deviceId, st);
        return st;
    }
    // This order affects just the sequence of reads and messages; a record's position comes from
    // its type number. Types counted but not listed here, such as the slots, keep their places,
    // which hold whatever the caller's buffer held.
    const U8 order[10] = {kElemPowerSupply, kElemCooling, kElemTempSensor, kElemVoltage, kElemEnclosure,
                          kElemDoorLock,    kElemAlarm,   kElemSesCtrl,    kElemSccCtrl, kElemSasConnector};
    for (U8 type : order) {
        // Sum of the counts of all lower types: with 8 elements of type 1 and 2 of type 2, the
        // fans (type 3) start at record 10.
        U32 base = 0;
        for (int t = 1; t < type; ++t)
            base += counts[t];
        for (U32 k = 0; k < counts[type]; ++k) {
            U16 off = SESEnclGetElemOffset(cfg, type, static_cast<U8>(k));
            if (off == 0) {
                // A missing element ends the work on its type alone; the other types are still
                // filled and the result stays 0. Types without a name here are skipped without a
                // message.
                const char *what = type == kElemPowerSupply  ? "PowerSupply"
                                   : type == kElemCooling    ? "Cooling fans"
                                   : type == kElemTempSensor ? "temp sensor"
                                   : type == kElemEnclosure  ? "Enclosure"
                                   : type == kElemDoorLock   ? "Door Status"
                                                             : nullptr;
                if (what) {
                    std::snprintf(text, sizeof text, "FillEnclStatus: SESEnclGetElemOffset returned 0 for %s %u!!!\n",
                                  what, k);
                    handleOuput(-1, text);
                }
                break;
            }
            putRecord(record, size, kExtHeader, base + k, page.get() + off);
        }
    }
    return 0;
}

void ShowEncInfoCp::PrintEnclEleStatus(int code, json::Object &row) {
    static const char *const texts[] = {"Unsupported", "OK",      "Critical",      "Non Critical",     "Unrecoverable",
                                        "Missing",     "Unknown", "Not Available", "No access allowed"};
    // As an unsigned value a negative code becomes very large, so one comparison catches both
    // ends. Codes 9 to 15, which four bits can also hold, give the invalid text.
    U32 c = static_cast<U32>(code);
    row["Status"] = json::String(c <= 8 ? texts[c] : "INVALID STATUS VALUE");
}

namespace {

// Each set bit overwrites State, so the last match in the table is shown: byte 3 with the value 3
// gives "AC Failed". With startOk false and no bit set, State is left out altogether.
void powerSupplyState(const Elem &e, json::Object &row, bool startOk) {
    if (startOk)
        row["State"] = json::String("OK");
    const struct {
        int byte, bit;
        const char *text;
    } bits[] = {{3, 0, "DC Failed"},       {3, 1, "AC Failed"},
                {3, 4, "Device is Off"},   {3, 3, "Over Temperature Failed"},
                {2, 1, "DC Over Current"}, {2, 2, "DC Under Voltage"},
                {2, 3, "DC Over Voltage"}};
    for (const auto &b : bits)
        if ((e.b[b.byte] >> b.bit) & 1)
            row["State"] = json::String(b.text);
}

void fanSpeed(const Elem &e, json::Object &row) {
    // The speed code is in the low three bits. Codes other than 1, 4 and 7 leave the member out.
    switch (e.b[3] & 7) {
    case 1:
        row["Fan Speed"] = json::String("Low Speed");
        break;
    case 4:
        row["Fan Speed"] = json::String("Medium Speed");
        break;
    case 7:
        row["Fan Speed"] = json::String("High Speed");
        break;
    default:
        break;
    }
}

// One output table: the name of its array, the name of its index column, the position of its first
// element in the record, the number of elements and the way to decode them.
struct Table {
    const char *member;
    const char *index;
    U32 base;
    U32 count;
    int kind;
};

// kPs starts with State "OK" and kPsEx does not; kPlain adds no decoded members.
enum { kPlain, kPs, kPsEx, kFan, kTemp, kAlarm, kSim, kVolt };

void printTable(const U8 *record, U32 header, const Table &t, json::Object &obj) {
    // A type without elements gets no member at all, so a record with all counts at zero leaves
    // obj empty.
    if (t.count == 0)
        return;
    json::Array rows;
    for (U32 k = 0; k < t.count; ++k) {
        Elem e = elemAt(record, header, t.base + k);
        json::Object row;
        row[t.index] = json::Number(k);
        switch (t.kind) {
        case kPs:
            powerSupplyState(e, row, true);
            break;
        case kPsEx:
            powerSupplyState(e, row, false);
            break;
        case kFan:
            fanSpeed(e, row);
            break;
        case kTemp:
            // SES reports temperatures with an offset of 20 degrees, so that values below zero fit
            // in a byte: 45 means 25 degrees and 0 means -20.
            row["Temperature"] = json::Number(static_cast<int>(e.b[2]) - 20);
            break;
        case kVolt:
            if (e.b[1] & 2)
                row["State"] = json::String("Crit Over");
            if (e.b[1] & 1)
                row["State"] = json::String("Crit Under");
            if (e.b[1] & 8)
                row["State"] = json::String("Warn Over");
            if (e.b[1] & 4)
                row["State"] = json::String("Warn Under");
            break;
        default:
            break;
        }
        ShowEncInfoCp::PrintEnclEleStatus(e.code, row);
        // Decoded for the basic record alone, as the extended tables list alarms as kPlain. Later
        // bits overwrite earlier ones: 0x42 shows the critical sound, not the muting.
        if (t.kind == kAlarm) {
            if (e.b[3] & 0x40)
                row["State"] = json::String("Alarm Muted");
            if (e.b[3] & 0x02)
                row["State"] = json::String("Critical Sound if Alarm Not Muted");
            if (e.b[3] & 0x04)
                row["State"] = json::String("Non Critical Sound if Alarm Not Muted");
        }
        if (t.kind == kSim && (e.b[2] & 1))
            row["Report Set"] = json::String("Yes");
        if (t.kind == kVolt) {
            // A signed 16-bit value, high byte first, in units of 10 mV. 0x04B0 is 1200 and gives
            // 12000; the cast to int16_t makes 0xFB50 into -1200 and so -12000.
            int mv = static_cast<int16_t>((e.b[2] << 8) | e.b[3]) * 10;
            row["Voltage(in mV)"] = json::String(std::to_string(mv));
        }
        rows.Insert(row);
    }
    obj[t.member] = rows;
}

} // namespace

void ShowEncInfoCp::PrintEnclStatus(const U8 *record, U32 size, json::Object &obj) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::PrintEnclStatus");
    // The record says it needs more room than it had, so its elements were not filled in. obj
    // stays empty, which process() takes as a failure.
    if (rd32(record) > size)
        return;
    U32 c[6];
    for (int k = 0; k < 6; ++k)
        c[k] = rd32(record + 4 + 4 * k);
    U32 base = 0;
    const Table tables[6] = {
        {"Slot Info", "Slot", 0, c[0], kPlain},   {"Power Supply Info", "Power Supply", 0, c[1], kPs},
        {"Fan Info", "Fan", 0, c[2], kFan},       {"Temperature Sensor Info", "Temperature Sensor", 0, c[3], kTemp},
        {"Alarm Info", "Alarm", 0, c[4], kAlarm}, {"SIM Info", "SIM Module", 0, c[5], kSim}};
    // Copied by value so that the start position can be set. Each table begins where the one
    // before ended, so empty tables must stay in the list and the order must be that of the
    // counts.
    for (Table t : tables) {
        t.base = base;
        base += t.count;
        printTable(record, kBasicHeader, t, obj);
    }
}

void ShowEncInfoCp::PrintEnclStatusEx(const U8 *record, U32 size, json::Object &obj) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::PrintEnclStatusEx");
    if (rd32(record) > size)
        return;
    auto count = [&](int type) { return static_cast<U32>(record[6 + type - 1]); };
    // Worked out from the type number and not from the table order, so the tables below can be
    // listed in any order. Types without a table still move the later ones along.
    auto base = [&](int type) {
        U32 b = 0;
        for (int t = 1; t < type; ++t)
            b += count(t);
        return b;
    };
    const struct {
        const char *member, *index;
        int type, kind;
    } tables[] = {{"Voltage Sensor Info", "Voltage Sensor", kElemVoltage, kVolt},
                  {"Power Supply Info", "Power Supply", kElemPowerSupply, kPsEx},
                  {"Fan Info", "Fan", kElemCooling, kFan},
                  {"Temperature Sensor Info", "Temperature Sensor", kElemTempSensor, kTemp},
                  {"Chassis Info", "Chassis", kElemEnclosure, kPlain},
                  {"Door Lock Info", "Door Lock", kElemDoorLock, kPlain},
                  {"Alarm Info", "Alarm ", kElemAlarm, kPlain},
                  {"SES Ctrl Elec Info", "SES Ctrl Elec", kElemSesCtrl, kPlain},
                  {"SCC Ctrl Elec Info", "SCC Ctrl Elec", kElemSccCtrl, kPlain}};
    for (const auto &t : tables)
        printTable(record, kExtHeader, {t.member, t.index, base(t.type), count(t.type), t.kind}, obj);
}

// ---- the command ------------------------------------------------------------

int ShowEncInfoCp::phyErrorRows(CLI_ENCL_INFO *encl, RaidManager *rm, Adapter *adp, CpController *ctrl,
                                json::Array &rows, bool &failed) {
    // Adds a row for each phy of one enclosure that answers. It reads eMapPtr and sasLoopCount
    // without filling them, so process() calls getTopology() beforehand. Failures are stored as
    // rows and flagged in failed; the result stays 0 so that the other enclosures follow.
    DEBUG_LOG(
        4, "Entering ShowEncInfoCp::process processing EnclShow phyerrorcounters eID=%d type=%d subTyp=%d connIdx=%d",
        encl->deviceId, encl->type, encl->subtype, encl->enclConnectorIndex);
    // Without a connector the counters are still offered for SES enclosures, except subtypes 5 and
    // 14.
    if (encl->enclConnectorIndex == 0xFF &&
        !(encl->type == kTypeSes && encl->subtype != kSubVses && encl->subtype != kSubNhpc)) {
        failRow(encl->deviceId, -1, "Invalid command for requested device type");
        failed = true;
        return 0;
    }
    TZ_SAS_PHY_CONNECTIONS conns;
    std::memset(&conns, 0, sizeof conns);
    // A failure here does not end the work. Its text serves as the message of some failure rows
    // below.
    const int connSt =
        cmddcmd::send(ctrl->getController(), TZ_DCMD_SAS_CONFIG_GET_PHY_CONNECTIONS, zfi::mbox(), &conns, sizeof conns);
    const std::string connText = getfwerrordescription(connSt);
    // 0xFF marks an unused place, which the loop over the ports passes over.
    U8 ports[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    DEBUG_LOG(4, "ShwEncCp::process - SASLoopCount:%d", sasLoopCount);
    for (int k = 0; k < sasLoopCount && eMapPtr; ++k) {
        const SAS_ADDRESS_ENCLID_MAP &m = eMapPtr[k];
        DEBUG_LOG(4, "ShwEncCp::process - eMapPtr[%d].enclId:%d enclId:%d", k, m.enclId, encl->deviceId);
        // An enclosure may have several map entries, one for each SAS address; all that match are
        // worked through.
        if (m.enclId != encl->deviceId)
            continue;
        const U8 phys = static_cast<U8>(m.numPhys);
        const bool zoned = m.zoningEnabled != 0;
        const bool portNumbers = adp->doesControllerSupportPortNumInSmp() != 0;
        DEBUG_LOG(3,
                  "ShwEncCp::process - SASAddress:0x%llx NumPhys:%d ZoningEnabled:%d ControllerSupportsSMPPortNum:%d",
                  static_cast<unsigned long long>(m.sasAddr), phys, zoned, portNumbers);
        if (phys == 0) {
            failRow(encl->deviceId, -1, connText.empty() ? "Failed to get Enclosure Phy Information" : connText);
            failed = true;
            continue;
        }
        // Port numbers are needed when the expander has zoning on and the controller can put the
        // number into the SMP request.
        if (zoned && portNumbers) {
            populatePortNumber(conns, m.sasAddr, ports);
            for (int s = 0; s < 4; ++s)
                DEBUG_LOG(4, "ShwEncInfoCp::process - SASPortNumber[%d]:%d", s, ports[s]);
        }
        PhysicalDevice *pd = rm->getPd(encl->deviceId);
        if (!pd) {
            failRow(encl->deviceId, -1,
                    connText.empty() ? "Failed to get Enclosure Physical drive Information" : connText);
            failed = true;
            continue;
        }
        for (int p = 0; p < phys; ++p) {
            // With zoning, a phy may answer through just one of up to four ports, so they are
            // tried in turn until one gives counters. Otherwise one request without a port number
            // is enough.
            const int tries = zoned && portNumbers ? 4 : 1;
            for (int t = 0; t < tries; ++t) {
                U8 port = 0, valid = 0;
                if (tries == 4) {
                    DEBUG_LOG(4, "ShwEncInfoCp::process - PhyCnt:%d SASPortNumber:%d", p, ports[t]);
                    if (ports[t] == 0xFF)
                        continue;
                    port = ports[t];
                    valid = 1;
                }
                U8 *raw = nullptr;
                int st = pd->getPhyEnclErrorCounters(m.sasAddr, static_cast<U8>(p), &raw, port, valid);
                // Takes over the answer before the status is tested, so that it is also released
                // when the request failed.
                std::unique_ptr<U8[]> resp(raw);
                if (st != 0) {
                    failed = true;
                    // With four tries an error row is written just for the last, so that one phy
                    // does not fill the list with rows. failed is set by a failure on any of them,
                    // even if a later port answers.
                    if (tries == 1 || t == 3) {
                        std::string text = getfwerrordescription(st);
                        failRow(encl->deviceId, st,
                                text.empty() ? "Failed to get Enclosure Phyerrorcounters Information" : text);
                    }
                    continue;
                }
                // Byte 2 is the SMP function result. If it is not zero, this port has no counters
                // for the phy; the next port is tried, with no row and no failure.
                if (!resp || resp[2] != 0)
                    continue;
                if (tries == 4)
                    DEBUG_LOG(4, "ShwEncInfoCp::process - Request successful for PhyCnt:%d with SASPortNumber:%d", p,
                              port);
                U32 c[4];
                extractPhyErrCounters(resp.get(), &c[0], &c[1], &c[2], &c[3]);
                json::Object row;
                ShwPhyErrCnt(encl->deviceId, p, c[0], c[1], c[2], c[3], row);
                rows.Insert(row);
                SplFlag = true;
                break;
            }
        }
        // rows is shared by all enclosures of the command and so holds the earlier ones too. It
        // therefore replaces the stored arrays; appending would list phys twice.
        if (!rows.Empty()) {
            arrObjObj = rows;
            objObj["Detailed Status"] = rows;
        }
    }
    return 0;
}

// Runs the command. Failures of single enclosures are collected as rows and reported at the end
// with code 1, while the return value stays 0. Problems that concern the whole controller return
// at once with an error code.
int ShowEncInfoCp::process(CpController *ctrl, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering ShowEncInfoCp::process");
    // Gives null if the object is of another kind; the next lines treat that like a missing
    // controller.
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    RaidManager *rm = ctrl && cmd ? RaidManager::getInstance(ctrl->getController()) : nullptr;
    if (!rm) {
        handleOuput(-1, "Memory allocation failed");
        return -1;
    }
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp) {
        handleOuput(-1, "Failed to Communicate with the Controller");
        return -1;
    }
    int oem = 0;
    if (adp->getOem(&oem) != 0)
        oem = 0;
    DEBUG_LOG(4, "Entering ShowEncInfoCp::process oem=%d", oem);
    KeyValueAdapter kv(*cmd->getAttributeList());
    enum { kPlainForm, kAllForm, kStatusForm, kPhyForm } form = kPlainForm;
    bool extended = false;
    // The first token found wins: "all" before "status" before the phy counters. TOKEN_EXTENDED is
    // looked at for the status form alone.
    if (kv.count(TOKEN_ALL) > 0) {
        form = kAllForm;
    } else if (kv.count(TOKEN_STATUS) > 0) {
        if (oem == 2) {
            handleOuput(-1, "Unsupported command");
            return -1;
        }
        form = kStatusForm;
        extended = kv.count(TOKEN_EXTENDED) > 0;
    } else if (kv.count(TOKEN_PHY_ERROR_COUNTERS) > 0) {
        form = kPhyForm;
    } else {
        EnclShow = true;
    }
    Controller *controller = ctrl->getController();
    ExtEnclList *list = ExtEnclList::getInstance(controller);
    if (!list) {
        handleOuput(-1, "Memory allocation Failed.");
        return -1;
    }
    // Two lists are built: the complete one, in which ids are looked up, and the shown one, which
    // "all" expands to. The second is read just if the first worked.
    int read = list->EnclosureCompleteList(controller);
    if (read == 0)
        read = list->extractEnclosureList(controller, form == kPhyForm);
    if (read != 0) {
        // The enclosures are unknown, not absent.
        DEBUG_LOG(4, "ShowEncInfoCp::process enclosure list retCode=%d", read);
        handleOuput(read, "Failed to get Enclosure Information");
        return read;
    }
    const int allCount = list->getAllEnclosureCount();
    const int shownCount = list->getEnclosureCount();

    std::vector<U16> ids;
    const U32 n = kv.count(TOKEN_OBJ_ENCLOSURE);
    for (U32 i = 0; i < n; ++i)
        ids.push_back(static_cast<U16>(kv.get(TOKEN_OBJ_ENCLOSURE, i)->getIntValue()));
    // The int value is tested again because ids holds it cut to 16 bits.
    const bool all = n > 0 && kv.get(TOKEN_OBJ_ENCLOSURE, 0)->getIntValue() == TOKEN_OBJ_ALL;
    if (all) {
        // Removes the entry that stood for "all", which is not a device id; the ids of the shown
        // enclosures take its place.
        ids.erase(ids.begin());
        if (shownCount == 0) {
            handleOuput(0, "No Enclosure Found!");
            return 0;
        }
        for (int i = 0; i < shownCount; ++i) {
            U16 id = 0;
            list->getEnclDeviceId(static_cast<U8>(i), &id);
            ids.push_back(id);
        }
    }
    // Needed before the loop, since phyErrorRows() looks for each enclosure in the map.
    if (form == kPhyForm) {
        DEBUG_LOG(4, "Entering ShowEncInfoCp::process getting enclosure topology");
        int st = getTopology(ctrl);
        if (st != 0) {
            handleOuput(st, "Failed to retrieve Phy Error Counters ");
            return st;
        }
    }
    bool failed = false, summaryRows = false;
    json::Array phyRows;
    const U8 ctrlNo = getctrlId();
    for (U16 id : ids) {
        CLI_ENCL_INFO *encl = nullptr;
        // Searches the complete list, so an enclosure named by its id is found even if it is not
        // among the shown ones.
        for (int i = 0; i < allCount; ++i) {
            U16 cid = 0;
            list->getCompEnclDeviceId(static_cast<U8>(i), &cid);
            if (cid == id)
                list->getCompEnclExtInfo(static_cast<U8>(i), &encl);
        }
        if (!encl) {
            failRow(id, -1, "Enclosure not found");
            failed = true;
            continue;
        }
        char name[64];
        std::snprintf(name, sizeof name, "Enclosure /c%d/e%d ", ctrlNo, encl->deviceId);
        if (form == kPlainForm) {
            DEBUG_LOG(4, "Entering ShowEncInfoCp::process processing EnclShow");
            // getListOfEncls() delivers the rows of all enclosures at once, so the first pass does
            // the whole job and the break below keeps the table from being repeated for each id.
            if (all) {
                json::Array rows;
                int st = getListOfEncls(ctrl, rows);
                if (st != 0 && st != -2)
                    return st;
                failed = failed || st == -2;
                for (size_t r = 0; r < rows.Size(); ++r)
                    arrObjObj.Insert(rows[r]);
                if (!arrObjObj.Empty()) {
                    objObj["Properties"] = arrObjObj;
                    summaryRows = true;
                }
                break;
            }
            // arrObjObj grows with each id, and the "Properties" member is set again to the longer
            // array.
            int st = getEnclArrData(encl, arrObjObj, rm, ctrl);
            if (st == -2) {
                failed = true;
            } else if (st != 0) {
                return st;
            } else if (!arrObjObj.Empty()) {
                objObj["Properties"] = arrObjObj;
                summaryRows = true;
            }
        } else if (form == kPhyForm) {
            int st = phyErrorRows(encl, rm, adp, ctrl, phyRows, failed);
            if (st != 0)
                return st;
        } else if (form == kAllForm) {
            DEBUG_LOG(4, "Entering ShowEncInfoCp::process processing EnclShowall");
            // The detail is attached once both helpers have succeeded, so a failed enclosure shows
            // up as a failure row and not as half a report.
            json::Object detail;
            int st = getEnclObjData(encl, detail, rm, ctrl);
            if (st == -2) {
                failed = true;
                continue;
            }
            if (st != 0)
                return st;
            json::Array rows;
            st = getEnclArrData(encl, rows, rm, ctrl);
            if (st == -2) {
                failed = true;
                continue;
            }
            if (st != 0)
                return st;
            detail["Properties"] = rows;
            objObj[name] = detail;
            summaryRows = summaryRows || !rows.Empty();
        } else {
            DEBUG_LOG(4, "Entering ShowEncInfoCp::process processing EnclShow status eID=%d connIdx=%d", encl->deviceId,
                      encl->enclConnectorIndex);
            if (encl->enclConnectorIndex == 0xFF) {
                failRow(encl->deviceId, -1, "Invalid command for requested device type");
                failed = true;
                continue;
            }
            // A new zeroed buffer for each enclosure: elements the status functions did not fill
            // read as status 0, "Unsupported", and not as values of the enclosure before.
            std::unique_ptr<U8[]> buffer(new (std::nothrow) U8[kStatusBufferSize]());
            if (!buffer) {
                handleOuput(-1, "Memory allocation Failed.");
                return -1;
            }
            U32 st = extended ? GetEnclStatusExFunc(encl->deviceId, kStatusBufferSize, buffer.get(), ctrl)
                              : GetEnclStatusFunc(encl->deviceId, kStatusBufferSize, buffer.get(), ctrl);
            if (st != 0) {
                pageFailRow(encl->deviceId, st, "Failed to get Enclosure status Information");
                failed = true;
                continue;
            }
            json::Object status;
            if (extended)
                PrintEnclStatusEx(buffer.get(), kStatusBufferSize, status);
            else
                PrintEnclStatus(buffer.get(), kStatusBufferSize, status);
            // Happens when the record needs more room than the buffer has or when all counts are
            // zero.
            if (status.Empty()) {
                failRow(encl->deviceId, -1, "Could not retrieve Extended enclosure status.");
                failed = true;
                continue;
            }
            objObj[name] = status;
        }
    }
    // One legend at most, chosen by what was really produced. The status legend is left out as
    // soon as one enclosure has failed.
    if (summaryRows)
        objObj["Legacy Message"] = json::String(getLegends());
    else if (!phyRows.Empty())
        objObj["Legacy Message"] = json::String(getLegends_phy());
    else if (form == kStatusForm && !failed)
        objObj["Legacy Message"] = json::String(getLegendStatus());
    handleOuput(failed ? 1 : 0, "");
    return 0;
}
