// The detail report of one drive of an IT or IR controller.
#include <cstdio>
#include <cstring>

#include "Controller.h"
#include "ControllerId.h"
#include "DebugLog.h"
#include "FailedReads.h"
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

// What the report reads before it chooses its shape (the preparation).
struct DriveFacts {
    Controller *controller = nullptr;
    int ctrlType = 0;
    U32 ctrlId = 0;
    int display = 0;
    U16 devId = 0;
    TZ_CTRL_INFO info{};
    bool enclEnumeration = false, moreThan8 = false, ctrlSecurity = false, moreThan16 = false;
    TZ_PD_INFO pd{};
    U32 intf = 0;
    U8 lun = 0;
    U8 slot = 0;
    U16 encl = 0;
    std::vector<CLI_ENCL_INFO> encls;
    const CLI_ENCL_INFO *found = nullptr; // the drive's enclosure in `encls`
    U8 inquiry[128] = {0};
    std::vector<U8> nvme = std::vector<U8>(4096, 0);
    bool haveNvme = false;
    std::string inquiryDump;
    bool dumpInquiry = false;
    std::string manufacturer;

    DriveFacts() = default;
    DriveFacts(const DriveFacts &) = delete;
    DriveFacts &operator=(const DriveFacts &) = delete;

    // "Drive /cX[/eY]/sZ<what>", or "Tape Drive /cX[/eY]/sZ" for "Tape".
    std::string named(const char *what) const {
        char name[96];
        if (encl == 0xFFFF)
            std::snprintf(name, sizeof name, "%s /c%d/s%d%s", what[0] == 'T' ? "Tape Drive" : "Drive", display, slot,
                          what[0] == 'T' ? "" : what);
        else
            std::snprintf(name, sizeof name, "%s /c%d/e%d/s%d%s", what[0] == 'T' ? "Tape Drive" : "Drive", display,
                          encl, slot, what[0] == 'T' ? "" : what);
        return std::string(name);
    }
};

// The controller and drive records, the LUN and the enclosure list; a
// request's status, or 0 with `ownEnclosure` when the device is its
// enclosure's own.
int readDriveFacts(DriveFacts &f, bool &ownEnclosure) {
    std::memset(&f.info, 0, sizeof f.info);
    int st = getZvCtrlInfo(f.ctrlType, f.ctrlId, &f.info);
    if (st != 0)
        return st;
    f.enclEnumeration = (f.info.adapterOperations >> 21) & 1;
    f.moreThan8 = (f.info.adapterOperations >> 18) & 1;
    f.ctrlSecurity = (f.info.adapterOperations >> 26) & 1;
    f.moreThan16 = (f.info.adapterOperations3 >> 26) & 1;

    std::memset(&f.pd, 0, sizeof f.pd);
    st = getPdInfo(f.ctrlType, f.ctrlId, f.devId, &f.pd, true);
    if (st != 0)
        return st;
    f.intf = (f.pd.state.ddf.pdType >> 12) & 0xF;
    if (f.intf == 2) {
        // LUNs that cannot be read leave LUN 0.
        const FailureMark luns;
        GetPDLunInfo(f.ctrlType, f.ctrlId, static_cast<U16>(f.intf), f.devId, f.lun);
        luns.answer();
    }
    f.slot = f.pd.slotNumber;
    f.encl = f.pd.enclDeviceId;
    if (f.encl == f.devId) {
        ownEnclosure = true;
        return 0;
    }

    st = GetCLIEnclListFunc(f.ctrlType, f.ctrlId, f.encls, false);
    if (st != 0)
        return st;
    for (const CLI_ENCL_INFO &e : f.encls)
        if (e.deviceId == f.encl) {
            f.found = &e;
            break;
        }
    return 0;
}

// The inquiry and NVMe identify data: an inquiry that cannot be read leaves
// its data zero, an identify that cannot be read leaves none.
void readDriveData(DriveFacts &f) {
    readInquiryData(f.ctrlType, f.ctrlId, f.intf, f.devId, f.inquiry, f.lun);
    if (f.intf == 5) {
        DEBUG_LOG(INFO, "ITUtils::zvPdInfoDetail - Issuing getNVMEIdentify");
        int n = getNVMEIdentify(f.ctrlType, f.ctrlId, f.devId, f.nvme.data());
        DEBUG_LOG(INFO, "ITUtils::zvPdInfoDetail - getNVMEIdentify retCode:%d", n);
        f.haveNvme = n == 0;
    }
    DEBUG_LOG(INFO, "ITUtils::zvGetPdInfo  deviceId=%d scsiDevType =%d", f.devId, f.pd.scsiDevType);
    for (U8 b : f.inquiry) {
        char h[4];
        std::snprintf(h, sizeof h, "%02x ", b);
        f.inquiryDump += h;
    }
    f.dumpInquiry = f.intf == 2 || f.intf == 3 || f.intf == 5;
    f.manufacturer = fieldText(f.pd.inquiryData + 8, 8);
}

// The tape report: one flat object.
void tapeReport(DriveFacts &f, json::Object &detailOut) {
    const TZ_PD_INFO &pd = f.pd;
    json::Object tape;
    tape["Device Id"] = json::Number(pd.ref.deviceId);
    tape["Slot No"] = json::Number(f.slot);
    tape["SCSI Device Type"] = json::String("Tape");
    char sas[24];
    std::snprintf(sas, sizeof sas, "0x%llx", static_cast<unsigned long long>(pd.pathInfo.sasAddr[0]));
    tape["SAS address"] = json::String(sas);
    tape["Interface Type"] = json::String(interfaceText(pd.interfaceType));
    tape["Link Speed"] = json::String(DriveSpeedText(pd.linkSpeed, true));
    tape["Manufacturer Id"] = json::String(f.manufacturer);
    tape["Model Number"] = json::String(fieldText(pd.inquiryData + 16, 16));
    char serial[256] = {0};
    readUnitSerialPage(f.ctrlType, f.ctrlId, f.devId, serial, f.lun);
    tape["SN"] = json::String(serial[0] != '\0' ? std::string(serial) : fieldText(pd.inquiryData + 36, 20));
    tape["Firmware Revision"] = json::String(fieldText(pd.inquiryData + 32, 4));
    const char *state = pd.fwState == 0 ? "UGood" : pd.fwState == 1 ? "UBad" : pd.fwState == 0x40 ? "JBOD" : "-";
    tape["State"] = json::String(state);
    if (f.dumpInquiry)
        tape["Inquiry Data"] = json::String(f.inquiryDump, json::String::HexDump);
    detailOut[f.named("Tape")] = tape;
}

// Step A: the State object.
json::Object stateObject(const DriveFacts &f) {
    json::Object state;
    state["Shield Counter"] = json::String("N/A");
    state["Media Error Count"] = json::String("N/A");
    state["Other Error Count"] = json::String("N/A");
    if (f.pd.bbmErr & 1)
        state["BBM Error Count"] = json::Number(static_cast<long>(f.pd.bbmErr >> 1));
    state["Predictive Failure Count"] = json::String("N/A");
    state["S.M.A.R.T alert flagged by drive"] = json::String("N/A");
    return state;
}

// Steps B and C: the texts with rules of their own, then the Device
// attributes object.
json::Object deviceAttributes(DriveFacts &f) {
    const TZ_PD_INFO &pd = f.pd;
    const std::string product = printableOrBlank(pd.inquiryData + 16, 16);
    bool haveModel = false, haveAta = false;
    std::string model;
    U8 ata[68] = {0};
    if (f.intf == 2 || f.intf == 5 || pd.satBridgeExists != 0) {
        haveModel = true;
        model = f.haveNvme ? printableOrBlank(f.nvme.data() + 24, 40) : product;
    } else if (f.intf == 3) {
        haveModel = true;
        haveAta = getSATAPDRevision(f.ctrlType, f.ctrlId, static_cast<U16>(f.intf), f.devId, ata) == 0;
        if (haveAta) {
            model = printableOrBlank(ata + 20, 40);
            while (model.size() > 1 && model.back() == ' ')
                model.pop_back();
        } else {
            model = product;
        }
    }
    std::string serial;
    if (f.haveNvme) {
        serial = printableOnly(f.nvme.data() + 4, 20);
    } else {
        char buf[256] = {0};
        readUnitSerialPage(f.ctrlType, f.ctrlId, f.devId, buf, f.lun);
        serial = buf[0] != '\0' ? std::string(buf) : fieldText(pd.inquiryData + 36, 20);
    }
    U8 wwn[512] = {0};
    getWWN(f.controller, pd, wwn, f.lun);
    const std::string wwnText = fieldText(wwn, sizeof wwn);
    std::string firmware;
    if (f.haveNvme)
        firmware = printableOnly(f.nvme.data() + 64, 8);
    else if (f.intf == 3 && haveAta)
        firmware = asTheyStand(ata + 60, 8);
    else
        firmware = asTheyStand(pd.inquiryData + 32, 4);

    json::Object attrs;
    attrs["Manufacturer Id"] = json::String(f.manufacturer);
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
    if (f.found != nullptr && f.found->subtype == 3)
        attrs["IOM Port number"] = json::String("NA");
    char connector[40] = {0};
    if (f.ctrlType == 15)
        getPDConnectorName(f.controller, f.info, pd, connector, sizeof connector);
    DEBUG_LOG(INFO, "ITUtils::zvPdInfoDetail - getPDConnectorName - str:%s", connector);
    attrs["Connector Name"] = json::String(f.ctrlType == 15 ? std::string(connector) : "N/A");
    return attrs;
}

// The connected ports text of step D.
std::string connectedPorts(const DriveFacts &f) {
    const TZ_PD_INFO &pd = f.pd;
    const TZ_PD_PATH_INFO &path = pd.pathInfo;
    std::string ports;
    char part[32];
    if (f.moreThan16 || f.moreThan8) {
        const int p0 = f.moreThan16 ? path.connectedPortNumbers[0] : pd.connectedPortBitmap & 0xF;
        const int p1 = f.moreThan16 ? path.connectedPortNumbers[1] : pd.connectedPortBitmap >> 4;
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
    return ports;
}

// The port information array of step D: one row per path.
json::Array portInformation(const TZ_PD_INFO &pd) {
    const TZ_PD_PATH_INFO &path = pd.pathInfo;
    json::Array portInfo;
    char part[32];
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
    return portInfo;
}

// Step D: the Policies/Settings object.
json::Object policiesSettings(const DriveFacts &f) {
    const TZ_PD_INFO &pd = f.pd;
    json::Object policies;
    std::string position = "Unavailable";
    if (f.enclEnumeration) {
        if (f.found != nullptr)
            position = std::to_string(f.found->enclPosition);
        else
            position = "-";
    }
    policies[f.found != nullptr && f.found->subtype == 2 ? "Chassis slot ID" : "Enclosure position"] =
        json::String(position);
    const std::string ports = connectedPorts(f);
    json::Array portInfo = portInformation(pd);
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
    const bool security = f.ctrlSecurity && ((pd.security >> 10) & 1);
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
    policies["PI Eligible"] = json::String(f.ctrlType == 16 ? yesNo((pd.properties >> 4) & 1) : "N/A");
    policies["Certified"] = json::String("N/A");
    policies["Wide Port Capable"] = json::String("N/A");
    const TZ_PD_PATH_INFO &path = pd.pathInfo;
    policies["Multipath"] = json::String(yesNo(path.sasAddr[0] != 0 && path.sasAddr[1] != 0));
    policies["Port Information"] = portInfo;
    return policies;
}

} // namespace

int zvPdInfoDetail(Controller *controller, json::Object &detailOut, U16 devId, std::string, bool) {
    DEBUG_LOG(INFO, "Entering ITUtils::zvPdInfoDetail");
    ZvItCtrlId *zid = controller != nullptr ? dynamic_cast<ZvItCtrlId *>(controller->getControllerId()) : nullptr;
    if (zid == nullptr)
        return -1;
    DriveFacts f;
    f.controller = controller;
    f.ctrlType = zid->getControllerType();
    f.ctrlId = zid->getCtrlId();
    f.display = zid->getDisplayId();
    f.devId = devId;
    bool ownEnclosure = false;
    const int st = readDriveFacts(f, ownEnclosure);
    if (st != 0 || ownEnclosure)
        return st;
    // Every request from here on only changes what a member shows: one that
    // fails leaves what it would give as its member says (zero inquiry
    // data, the inquiry's model and serial number, "NA"), and the report
    // answers.
    const FailureMark later;
    readDriveData(f);
    if (f.pd.scsiDevType == 1) {
        tapeReport(f, detailOut);
        later.answer();
        DEBUG_LOG(INFO, "Exiting ITUtils::zvPdInfoDetail");
        return 0;
    }
    if (f.pd.scsiDevType != 0 && f.pd.scsiDevType != 5 && f.pd.scsiDevType != 0x14) {
        later.answer();
        DEBUG_LOG(INFO, "Exiting ITUtils::zvPdInfoDetail");
        return 0;
    }

    json::Object detail;
    detail[f.named(" State")] = stateObject(f);
    detail[f.named(" Device attributes")] = deviceAttributes(f);
    detail[f.named(" Policies/Settings")] = policiesSettings(f);
    if (f.dumpInquiry)
        detail["Inquiry Data"] = json::String(f.inquiryDump, json::String::HexDump);

    json::Object row;
    bool isEncl = false;
    U64 logical = 0;
    zvGetPdInfo(f.ctrlType, f.ctrlId, devId, row, isEncl, logical);
    json::Array rows;
    rows.Insert(row);
    detailOut[f.named("")] = rows;
    detailOut["Legacy Message"] = json::String(getPdlegend());
    detailOut[f.named(" - Detailed Information")] = detail;
    later.answer();
    DEBUG_LOG(INFO, "Exiting ITUtils::zvPdInfoDetail");
    return 0;
}

} // namespace ITUtils
