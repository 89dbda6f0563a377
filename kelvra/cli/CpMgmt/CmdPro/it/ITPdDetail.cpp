// The detail report of one drive of an IT or IR controller.
#include <cstdio>
#include <cstring>

#include "Controller.h"
#include "ControllerId.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "StrFunc.h"

namespace ITUtils {
namespace {


const char *interfaceText(U8 code) {
    static const char *const names[] = {"Unknown", "Parallel SCSI", "SAS", "SATA", "FC", "NVMe", "AHCI"};
    return code <= 6 ? names[code] : "Unknown";
}

bool printableByte(U8 c) { return c >= 0x20 && c <= 0x7E; }

// Each byte kept when printable, else one blank.
std::string printableOrBlank(const U8 *p, size_t n) {
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i)
        if (printableByte(p[i]))
            s[i] = static_cast<char>(p[i]);
    return s;
}

// Only the printable bytes.
std::string printableOnly(const U8 *p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        if (printableByte(p[i]))
            s += static_cast<char>(p[i]);
    return s;
}

// Bytes as they stand: a zero byte adds nothing.
std::string asTheyStand(const U8 *p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            s += static_cast<char>(p[i]);
    return s;
}

std::string sizeText(U64 sectors, U16 blockSize) {
    U64 kib = blockSize == 0 || blockSize == 512 ? sectors / 2 : sectors * (blockSize / 1024);
    char units[64] = {0};
    ConvertSizetoUnits(kib, units);
    char hex[48];
    std::snprintf(hex, sizeof hex, " [0x%llx Sectors]", static_cast<unsigned long long>(sectors));
    return std::string(units) + hex;
}

std::string yesNo(bool b) { return b ? "Yes" : "No"; }

} // namespace

int zvPdInfoDetail(Controller *controller, json::Object &detailOut, U16 devId, std::string, bool) {
    DEBUG_LOG(INFO, "Entering ITUtils::zvPdInfoDetail");
    ZvItCtrlId *zid = controller != nullptr ? dynamic_cast<ZvItCtrlId *>(controller->getControllerId()) : nullptr;
    if (zid == nullptr)
        return -1;
    const int ctrlType = zid->getControllerType();
    const U32 ctrlId = zid->getCtrlId();
    const int display = zid->getDisplayId();

    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    const bool enclEnumeration = (info.adapterOperations >> 21) & 1;
    const bool moreThan8 = (info.adapterOperations >> 18) & 1;
    const bool ctrlSecurity = (info.adapterOperations >> 26) & 1;
    const bool moreThan16 = (info.adapterOperations3 >> 26) & 1;

    TZ_PD_INFO pd;
    std::memset(&pd, 0, sizeof pd);
    st = getPdInfo(ctrlType, ctrlId, devId, &pd, true);
    if (st != 0)
        return st;
    const U32 intf = (pd.state.ddf.pdType >> 12) & 0xF;
    U8 lun = 0;
    if (intf == 2)
        GetPDLunInfo(ctrlType, ctrlId, static_cast<U16>(intf), devId, lun);
    const U8 slot = pd.slotNumber;
    const U16 encl = pd.enclDeviceId;
    if (encl == devId)
        return 0;

    std::vector<CLI_ENCL_INFO> encls;
    st = GetCLIEnclListFunc(ctrlType, ctrlId, encls, false);
    if (st != 0)
        return st;
    const CLI_ENCL_INFO *found = nullptr;
    for (const CLI_ENCL_INFO &e : encls)
        if (e.deviceId == encl) {
            found = &e;
            break;
        }

    U8 inquiry[128] = {0};
    readInquiryData(ctrlType, ctrlId, intf, devId, inquiry, lun);
    std::vector<U8> nvme(4096, 0);
    bool haveNvme = false;
    if (intf == 5) {
        DEBUG_LOG(INFO, "ITUtils::zvPdInfoDetail - Issuing getNVMEIdentify");
        int n = getNVMEIdentify(ctrlType, ctrlId, devId, nvme.data());
        DEBUG_LOG(INFO, "ITUtils::zvPdInfoDetail - getNVMEIdentify retCode:%d", n);
        haveNvme = n == 0;
    }
    DEBUG_LOG(INFO, "ITUtils::zvGetPdInfo  deviceId=%d scsiDevType =%d", devId, pd.scsiDevType);

    char name[96];
    auto named = [&](const char *what) {
        if (encl == 0xFFFF)
            std::snprintf(name, sizeof name, "%s /c%d/s%d%s", what[0] == 'T' ? "Tape Drive" : "Drive", display, slot,
                          what[0] == 'T' ? "" : what);
        else
            std::snprintf(name, sizeof name, "%s /c%d/e%d/s%d%s", what[0] == 'T' ? "Tape Drive" : "Drive", display,
                          encl, slot, what[0] == 'T' ? "" : what);
        return std::string(name);
    };
    std::string inquiryDump;
    for (U8 b : inquiry) {
        char h[4];
        std::snprintf(h, sizeof h, "%02x ", b);
        inquiryDump += h;
    }
    const bool dumpInquiry = intf == 2 || intf == 3 || intf == 5;
    const std::string manufacturer = fieldText(pd.inquiryData + 8, 8);

    if (pd.scsiDevType == 1) {
        json::Object tape;
        tape["Device Id"] = json::Number(pd.ref.deviceId);
        tape["Slot No"] = json::Number(slot);
        tape["SCSI Device Type"] = json::String("Tape");
        char sas[24];
        std::snprintf(sas, sizeof sas, "0x%llx", static_cast<unsigned long long>(pd.pathInfo.sasAddr[0]));
        tape["SAS address"] = json::String(sas);
        tape["Interface Type"] = json::String(interfaceText(pd.interfaceType));
        tape["Link Speed"] = json::String(DriveSpeedText(pd.linkSpeed, true));
        tape["Manufacturer Id"] = json::String(manufacturer);
        tape["Model Number"] = json::String(fieldText(pd.inquiryData + 16, 16));
        char serial[256] = {0};
        readUnitSerialPage(ctrlType, ctrlId, devId, serial, lun);
        tape["SN"] = json::String(serial[0] != '\0' ? std::string(serial) : fieldText(pd.inquiryData + 36, 20));
        tape["Firmware Revision"] = json::String(fieldText(pd.inquiryData + 32, 4));
        const char *state = pd.fwState == 0 ? "UGood" : pd.fwState == 1 ? "UBad" : pd.fwState == 0x40 ? "JBOD" : "-";
        tape["State"] = json::String(state);
        if (dumpInquiry)
            tape["Inquiry Data"] = json::String(inquiryDump, json::String::HexDump);
        detailOut[named("Tape")] = tape;
        DEBUG_LOG(INFO, "Exiting ITUtils::zvPdInfoDetail");
        return 0;
    }
    if (pd.scsiDevType != 0 && pd.scsiDevType != 5 && pd.scsiDevType != 0x14) {
        DEBUG_LOG(INFO, "Exiting ITUtils::zvPdInfoDetail");
        return 0;
    }

    json::Object detail;
    // State.
    json::Object state;
    state["Shield Counter"] = json::String("N/A");
    state["Media Error Count"] = json::String("N/A");
    state["Other Error Count"] = json::String("N/A");
    if (pd.bbmErr & 1)
        state["BBM Error Count"] = json::Number(static_cast<long>(pd.bbmErr >> 1));
    state["Predictive Failure Count"] = json::String("N/A");
    state["S.M.A.R.T alert flagged by drive"] = json::String("N/A");
    detail[named(" State")] = state;

    // Device attributes.
    const std::string product = printableOrBlank(pd.inquiryData + 16, 16);
    bool haveModel = false, haveAta = false;
    std::string model;
    U8 ata[68] = {0};
    if (intf == 2 || intf == 5 || pd.satBridgeExists != 0) {
        haveModel = true;
        model = haveNvme ? printableOrBlank(nvme.data() + 24, 40) : product;
    } else if (intf == 3) {
        haveModel = true;
        haveAta = getSATAPDRevision(ctrlType, ctrlId, static_cast<U16>(intf), devId, ata) == 0;
        if (haveAta) {
            model = printableOrBlank(ata + 20, 40);
            while (model.size() > 1 && model.back() == ' ')
                model.pop_back();
        } else {
            model = product;
        }
    }
    std::string serial;
    if (haveNvme) {
        serial = printableOnly(nvme.data() + 4, 20);
    } else {
        char buf[256] = {0};
        readUnitSerialPage(ctrlType, ctrlId, devId, buf, lun);
        serial = buf[0] != '\0' ? std::string(buf) : fieldText(pd.inquiryData + 36, 20);
    }
    U8 wwn[512] = {0};
    getWWN(controller, pd, wwn, lun);
    const std::string wwnText = fieldText(wwn, sizeof wwn);
    std::string firmware;
    if (haveNvme)
        firmware = printableOnly(nvme.data() + 64, 8);
    else if (intf == 3 && haveAta)
        firmware = asTheyStand(ata + 60, 8);
    else
        firmware = asTheyStand(pd.inquiryData + 32, 4);

    json::Object attrs;
    attrs["Manufacturer Id"] = json::String(manufacturer);
    if (haveModel)
        attrs["Model Number"] = json::String(model);
    attrs["NAND Vendor"] = json::String("NA");
    attrs["SN"] = json::String(serial);
    attrs["WWN"] = json::String(wwnText.empty() ? "NA" : wwnText);
    attrs["Firmware Revision"] = json::String(firmware);
    attrs["Raw size"] = json::String(sizeText(pd.rawSize, pd.userDataBlockSize));
    attrs["Coerced size"] = json::String(sizeText(pd.coercedSize, pd.userDataBlockSize));
    attrs["Non Coerced size"] = json::String(sizeText(pd.nonCoercedSize, pd.userDataBlockSize));
    attrs["Device Speed"] = json::String(DriveSpeedText(pd.deviceSpeed, false));
    attrs["Link Speed"] = json::String(DriveSpeedText(pd.linkSpeed, false));
    if (pd.interfaceType == 3)
        attrs["NCQ setting"] = json::String("N/A");
    if (pd.userDataBlockSize == 0 || pd.userDataBlockSize == 512) {
        attrs["Sector Size"] = json::String("512B");
    } else {
        char units[64] = {0};
        ConvertSizetoUnits(pd.userDataBlockSize / 1024, units);
        attrs["Sector Size"] = json::String(units);
    }
    attrs["Config ID"] = json::String("NA");
    attrs["Number of Blocks"] = json::RealNumber(pd.rawSize, json::RealNumber::NoDecimal);
    if (found != nullptr && found->subtype == 3)
        attrs["IOM Port number"] = json::String("NA");
    char connector[40] = {0};
    if (ctrlType == 15)
        getPDConnectorName(controller, info, pd, connector, sizeof connector);
    DEBUG_LOG(INFO, "ITUtils::zvPdInfoDetail - getPDConnectorName - str:%s", connector);
    attrs["Connector Name"] = json::String(ctrlType == 15 ? std::string(connector) : "N/A");
    detail[named(" Device attributes")] = attrs;

    // Policies/Settings.
    json::Object policies;
    std::string position = "Unavailable";
    if (enclEnumeration) {
        if (found != nullptr)
            position = std::to_string(found->enclPosition);
        else
            position = "-";
    }
    policies[found != nullptr && found->subtype == 2 ? "Chassis slot ID" : "Enclosure position"] =
        json::String(position);
    std::string ports;
    char part[32];
    const TZ_PD_PATH_INFO &path = pd.pathInfo;
    if (moreThan16 || moreThan8) {
        const int p0 = moreThan16 ? path.connectedPortNumbers[0] : pd.connectedPortBitmap & 0xF;
        const int p1 = moreThan16 ? path.connectedPortNumbers[1] : pd.connectedPortBitmap >> 4;
        if (path.sasAddr[0] != 0) {
            std::snprintf(part, sizeof part, "%d(path0) ", p0);
            ports += part;
        }
        if (path.sasAddr[1] != 0) {
            std::snprintf(part, sizeof part, "%d(path1) ", p1);
            ports += part;
        }
    } else {
        for (int b = 0; b < 8; ++b)
            if ((pd.connectedPortBitmap >> b) & 1) {
                std::snprintf(part, sizeof part, "%d ", b);
                ports += part;
            }
    }
    json::Array portInfo;
    for (int j = 0; j < 2 && j < path.count; ++j) {
        json::Object port;
        const bool passive = (path.isPathBroken >> j) & 1;
        port["Port"] = json::Number(j);
        port["Status"] = json::String(passive ? "Passive" : "Active");
        U8 code = pd.linkSpeed;
        if (passive || (j == 1 && (path.isPathBroken & 0xF) == 0))
            code = pd.linkSpeedOther;
        const std::string speed = DriveSpeedText(code, false);
        port[speed.find("GT/s") != std::string::npos ? "Link Speed" : "Linkspeed"] = json::String(speed);
        std::snprintf(part, sizeof part, "0x%llx", static_cast<unsigned long long>(path.sasAddr[j]));
        port["SAS address"] = json::String(part);
        portInfo.Insert(port);
    }
    policies["Connected Port Number"] = json::String(ports);
    policies["Sequence Number"] = json::Number(pd.ref.seqNum);
    policies["Commissioned Spare"] = json::String(yesNo((pd.properties >> 7) & 1));
    policies["Emergency Spare"] = json::String(yesNo((pd.properties >> 8) & 1));
    policies["Last Predictive Failure Event Sequence Number"] = json::String("N/A");
    const TZ_TIME_STAMP &t = pd.shieldDiagCompletionTime;
    if (t.month == 0) {
        policies["Successful diagnostics completion on"] = json::String("N/A");
    } else {
        char when[64];
        std::snprintf(when, sizeof when, "%d%s%d%s%d%s %d%s%d%s%d\n", t.month, "-", t.day, "-", t.year, " ", t.hour,
                      ":", t.min, ":", t.sec);
        policies["Successful diagnostics completion on"] = json::String(when);
    }
    const bool security = ctrlSecurity && ((pd.security >> 10) & 1);
    if (security) {
        static const char *const fde[] = {"None", "TCG Enterprise", "TCG Opal", "TCG Ruby"};
        const unsigned type = (pd.security >> 6) & 7;
        policies["FDE Type"] = json::String(type >= 1 && type <= 3 ? fde[type] : "None");
        policies["SED Capable"] = json::String(yesNo(pd.security & 1));
        policies["SED Enabled"] = json::String(yesNo((pd.security >> 1) & 1));
        policies["Locked"] = json::String(yesNo((pd.security >> 3) & 1));
    } else {
        policies["SED Capable"] = json::String("N/A");
        policies["SED Enabled"] = json::String("N/A");
        policies["Secured"] = json::String("N/A");
        policies["Needs EKM Attention"] = json::String("N/A");
    }
    policies["PI Eligible"] = json::String(ctrlType == 16 ? yesNo((pd.properties >> 4) & 1) : "N/A");
    policies["Certified"] = json::String("N/A");
    policies["Wide Port Capable"] = json::String("N/A");
    policies["Multipath"] = json::String(yesNo(path.sasAddr[0] != 0 && path.sasAddr[1] != 0));
    policies["Port Information"] = portInfo;
    detail[named(" Policies/Settings")] = policies;

    if (dumpInquiry)
        detail["Inquiry Data"] = json::String(inquiryDump, json::String::HexDump);

    json::Object row;
    bool isEncl = false;
    U64 logical = 0;
    zvGetPdInfo(ctrlType, ctrlId, devId, row, isEncl, logical);
    json::Array rows;
    rows.Insert(row);
    detailOut[named("")] = rows;
    detailOut["Legacy Message"] = json::String(getPdlegend());
    detailOut[named(" - Detailed Information")] = detail;
    DEBUG_LOG(INFO, "Exiting ITUtils::zvPdInfoDetail");
    return 0;
}

} // namespace ITUtils
