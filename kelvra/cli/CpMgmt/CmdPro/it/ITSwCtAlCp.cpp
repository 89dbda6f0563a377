/*
 * Builds one JSON report on a controller, covering identity, versions, bus, capabilities,
 * security, enclosures, volumes and drives. process runs the section builders in turn, and each
 * reads the controller information it needs for itself and fills a section that ends up in objObj.
 * A failed section does not stop the report: its status goes to arrStat, where only the latest
 * failure is kept. FailureMark objects are set before the reads they cover, so that a reported
 * failure can be marked as answered. phyflag carries from getPDallInfo to process whether there
 * are drives to show.
 */
#include "ITSwCtAlCp.h"
#include "ITShwEncCp.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "CpController.h"
#include "CtMesg.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "ITUtils.h"
#include "ITVdReport.h"
#include "ItChipNames.h"
#include "KlvTokens.h"
#include "MessageIds.h"

using namespace ITUtils;

namespace {

// n must be below 32. Bit 12 of 0x1000 is set, for example, and bit 11 is not.
bool bit(U32 word, unsigned n) { return (word >> n) & 1; }
const char *yesNo(bool b) { return b ? "Yes" : "No"; }
const char *presence(bool b) { return b ? "Present" : "Absent"; }

// A value drawn from IOC facts the library could not read is not known.
json::UnknownElement factsValue(const TZ_CTRL_INFO &info, const json::UnknownElement &value) {
    // A nonzero itFactsStatus replaces the value by N/A, so that a zero left in info is not shown
    // as a real figure.
    return info.itFactsStatus != 0 ? json::UnknownElement(json::String("N/A")) : value;
}

std::string localTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm t;
    localtime_r(&now, &t);
    char buf[40];
    // tm_mon counts from 0 and tm_year from 1900, hence the two additions.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// The chip's model name, after one further blank where its row asks for it.
std::string chipModel(U16 devId, U8 numPhys) {
    // modelName reports through this flag whether the row wants the further blank.
    bool blank = false;
    std::string name = itchip::modelName(devId, numPhys, &blank);
    return blank ? " " + name : name;
}

} // namespace

ITSwCtAlCp::ITSwCtAlCp(unsigned short) : phyflag(false) { resetPdInfoList(); }

ITSwCtAlCp *ITSwCtAlCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITSwCtAlCp(controllerType) : nullptr;
}

ArrayList<unsigned short> *ITSwCtAlCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_CTRL_SWALL);
    return list;
}

// Runs every section whatever happened to the ones before. Failures of earlier sections show only
// in arrStat, since st is overwritten each time and the drive section comes last.
int ITSwCtAlCp::process(CpController *cpController, ParsedObject *) {
    DEBUG_LOG(INFO, "Entering ITSwCtAlCp::process");
    int type = 0;
    U32 id = 0;
    if (!ctrlOf(cpController, type, id))
        return handleOuput(-1, "Un-supported Command");
    json::Object row;
    int st = 0;
    // A section whose read failed answers for it with its empty or partial
    // section and the latest failure's row; the command's status is the
    // drive section's. A read that fails within a section that succeeds
    // stays pending, and so do the drive section's.
    auto record = [&](int status, const char *text, const FailureMark *since) {
        // A good status leaves an earlier failure's row in place; only another failure replaces
        // it.
        if (status == 0)
            return;
        if (since)
            since->answer();
        // The description belonging to the status code is preferred, and the section's own text
        // serves where there is none.
        std::string msg = getfwerrordescription(status);
        if (msg.empty())
            msg = text;
        crtDtldStatus(getctrlId(), status, msg, row);
        // Clearing first keeps a single row: if Version and Boot both fail, only Boot's remains.
        arrStat.Clear();
        arrStat.Insert(row);
    };
    // The identity builders share this signature, so the table below can hold them and one loop
    // can run them. A new section of this shape needs only a table entry.
    typedef int (ITSwCtAlCp::*Builder)(int, U32, json::Object &);
    struct Step {
        const char *trace;
        Builder build;
        const char *failure;
        const char *key;
    };
    static const Step identity[] = {
        {"ITSwCtAlCp::process - Retreiving basic controller info", &ITSwCtAlCp::getBasicCtrlInfo,
         "Failed to get Basic Info", "Basics"},
        {"ITSwCtAlCp::process - Retreiving version info", &ITSwCtAlCp::getVersion, "Failed to get Version Info",
         "Version"},
        {"ITSwCtAlCp::process - Retreiving controller BUS info", &ITSwCtAlCp::getBusInfo, "Failed to get BUS Info",
         "PCI Version"},
        {"ITSwCtAlCp::process - Retreiving pending images info", &ITSwCtAlCp::getPendingImages,
         "Failed to get Pending Images Info", "Pending Images in Flash"},
        {"ITSwCtAlCp::process - Retreiving status of the contrller", &ITSwCtAlCp::getStatus,
         "Failed to get Status Info", "Status"},
        {"ITSwCtAlCp::process - Retreiving supported adapter operations", &ITSwCtAlCp::getSupportedAdpOperations,
         "Failed to get Adapter operations Info", "Supported Adapter Operations"},
        {"ITSwCtAlCp::process - Retreiving hardware configuration", &ITSwCtAlCp::getHwConfig, "Failed to get Hwconfig",
         "HwCfg"},
        {"ITSwCtAlCp::process - Retreiving Boot information", &ITSwCtAlCp::getBootInfo, "Failed to get Boot Info",
         "Boot"},
    };
    for (const Step &s : identity) {
        DEBUG_LOG(EVERYTHING, "%s", s.trace);
        json::Object section;
        // Set before the builder runs, so the controller number is shown even if the reads fail.
        if (s.build == &ITSwCtAlCp::getBasicCtrlInfo)
            section["Controller"] = json::Number(getctrlId());
        // The mark has to exist before the builder is called, or its reads would not fall under
        // it.
        const FailureMark reads;
        st = (this->*s.build)(type, id, section);
        record(st, s.failure, &reads);
        // Stored whatever the status, so a failed section appears empty or with the fields it got.
        objObj[s.key] = section;
    }
    TZ_CTRL_INFO info;
    // Zeroed so that a failed read which writes nothing leaves the support bits tested below
    // clear.
    std::memset(&info, 0, sizeof info);
    {
        const FailureMark reads;
        st = getZvCtrlInfo(type, id, &info);
        record(st, "Failed to get ZvCtrlInfo", &reads);
    }
    {
        DEBUG_LOG(EVERYTHING, "ITSwCtAlCp::process - Retreiving controller capabilities");
        json::Object section;
        const FailureMark reads;
        st = getCtrlCapabilities(type, id, section);
        record(st, "Failed to get Capabilities", &reads);
        objObj["Capabilities"] = section;
    }
    // This is the bit getSupportedAdpOperations lists as secure boot support. Without it the
    // details are not asked for and the report has no such section.
    if (bit(info.adapterOperations5, 12)) {
        json::Object section;
        const FailureMark reads;
        st = getSecureBootDetails(type, id, section);
        DEBUG_LOG(EVERYTHING, "ITSwCtAlCp::process getSecureBootDetails retCode=%d", st);
        record(st, "Failed to get Secure Boot details", &reads);
        // Unlike the identity sections, this one is left out when its read fails, and only the
        // status row tells of it.
        if (st == 0)
            objObj["Secure Boot"] = section;
    }
    if (bit(info.adapterOperations5, 30)) {
        json::Object section;
        const FailureMark reads;
        st = getPlatformSecurityDetails(type, id, section);
        DEBUG_LOG(EVERYTHING, "ITSwCtAlCp::process getPlatformSecurityDetails retCode=%d", st);
        record(st, "Failed to get Security Protocol details", &reads);
        if (st == 0)
            objObj["Security Protocol properties"] = section;
    } else {
        json::Object none;
        // A clear support bit means None only if the facts were read; otherwise the row says N/A.
        none["Security Protocol"] = factsValue(info, json::String("None"));
        objObj["Security Protocol properties"] = none;
    }
    {
        const FailureMark reads;
        // Writes its key into the report itself, so the enclosures that could be read stay there
        // even when the status is a failure.
        st = getEnclList(type, id, objObj);
        record(st, "Failed to get Enclosure Info", &reads);
    }
    if (type == 16) {
        DEBUG_LOG(EVERYTHING, "ITSwCtAlCp::process - Retreiving VD information");
        // The table is shown when it can be read; no row, no status.
        const FailureMark reads;
        // Answering the failure here keeps the optional table from leaving it pending.
        if (getLdInfoTable(type, id) != 0)
            reads.answer();
    }
    DEBUG_LOG(EVERYTHING, "ITSwCtAlCp::process - Retreiving drive information");
    json::Object drives;
    st = getPDallInfo(type, id, drives, cpController);
    // The null mark leaves the failed drive reads pending while the status row is still made.
    record(st, "Failed to get PD Info", nullptr);
    if (phyflag)
        objObj["Physical Device Information"] = drives;
    DEBUG_LOG(INFO, "Exiting ITSwCtAlCp::process - retCode:%d", st);
    return st;
}

// A failure is printed here and also returned, so callers pass the status on without a message of
// their own.
int ITSwCtAlCp::getDriverInfo(int ctrlType, U32 ctrlId, TZ_DRV_DRIVER_VERSION *out) {
    int st = getDriverVersion(ctrlType, ctrlId, out);
    if (st != 0) {
        printDriverQueryError("_GET_DRIVER_VER", st);
    }
    return st;
}

// Reports a failure itself, as getDriverInfo does; callers zero out beforehand because they go on
// to use its fields.
int ITSwCtAlCp::getPciInfo(int ctrlType, U32 ctrlId, TZ_DRV_PCI_INFORMATION *out) {
    int st = getCtrlPciIds(ctrlType, ctrlId, *out);
    if (st != 0)
        handleOuput(st, "GetPciInfo Failed");
    return st;
}

// Both the controller information and the manufacturing page are read before a field is set. If
// either fails, the section keeps only what process put in it.
int ITSwCtAlCp::getBasicCtrlInfo(int ctrlType, U32 ctrlId, json::Object &section) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    U8 man5[MAN5_SIZE] = {};
    st = GetManufacturingPage5(ctrlType, ctrlId, man5);
    if (st != 0)
        return st;
    char buf[128];
    char rev[3] = {};
    // The precision of two stops the read after two bytes, so chipRevision needs no terminating
    // zero; rev has room for both and its own terminator.
    std::snprintf(rev, sizeof rev, "%.2s", reinterpret_cast<const char *>(info.pci.chipRevision));
    // Byte 4 of the page is handed on as the number of phys, which the model lookup takes along
    // with the device id.
    std::string model = chipModel(info.pci.devId, man5[4]);
    section["Adapter Type"] = json::String(" " + model + "(" + std::string(rev).substr(0, 3) + ")");
    section["Model"] = json::String(fieldText(info.productName, sizeof info.productName));
    section["Serial Number"] = json::String(fieldText(info.serialNo, sizeof info.serialNo));
    section["Current System Date/time"] = json::String(localTimeNow());
    section["Concurrent commands supported"] = factsValue(info, json::Number(info.maxConcurrentCmds));
    std::snprintf(buf, sizeof buf, " %llx", static_cast<unsigned long long>(info.hostPortAddr[0]));
    section["SAS Address"] = json::String(buf);
    TZ_DRV_PCI_INFORMATION pci;
    std::memset(&pci, 0, sizeof pci);
    // The PCI read comes last and its status becomes the section's, so the fields above stand even
    // when it fails.
    st = getPciInfo(ctrlType, ctrlId, &pci);
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x", pci.domainID, pci.busNumber, pci.deviceNumber,
                  pci.functionNumber);
    section["PCI Address"] = json::String(buf);
    return st;
}

// Takes versions from the flash components and then adds the driver's. The section's status is
// that of the driver query, so the firmware versions remain when only that query fails.
int ITSwCtAlCp::getVersion(int ctrlType, U32 ctrlId, json::Object &section) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    const std::string package = fieldText(info.packageVersion, sizeof info.packageVersion);
    section["Firmware Package Build"] = json::String(package);
    // The package version stands in as the firmware version until an APP component below replaces
    // it.
    section["Firmware Version"] = json::String(package);
    static const struct {
        const char *prefix;
        const char *key;
    } names[] = {{"APP", "Firmware Version"},
                 {"BIOS", "Bios Version"},
                 {"BTBL", "Boot Block Version"},
                 {"NVDATA", "NVDATA Version"},
                 {"BOOT", "Bootloader Version"}};
    // The reported count is capped, so the index stays at 7 or below.
    U32 comps = info.imageComponentCount < 8 ? info.imageComponentCount : 8;
    for (U32 i = 0; i < comps; ++i) {
        const TZ_FLASH_COMP_INFO &c = info.imageComponent[i];
        const std::string name = fieldText(c.name, sizeof c.name);
        for (const auto &n : names)
            if (name.compare(0, std::strlen(n.prefix), n.prefix) == 0) {
                section[n.key] = json::String(fieldText(c.version, sizeof c.version));
                break;
            }
    }
    char buf[16];
    // Bits 10 and 13 say separately whether the PSoC version and the part number are available, so
    // either can appear alone. A version of 0x1A is shown as 0x001A.
    if (bit(info.adapterOperations6, 10)) {
        std::snprintf(buf, sizeof buf, "0x%04X", info.pSoCFirmwareVer);
        section["PSOC FW Version"] = json::String(buf);
    }
    if (bit(info.adapterOperations6, 13))
        section["PSOC Part Number"] = json::String(fieldText(info.pSoCPartNumber, sizeof info.pSoCPartNumber));
    TZ_DRV_DRIVER_VERSION drv;
    std::memset(&drv, 0, sizeof drv);
    st = getDriverInfo(ctrlType, ctrlId, &drv);
    section["Driver Name"] = json::String(fieldText(drv.driverName, sizeof drv.driverName));
    section["Driver Version"] = json::String(fieldText(drv.driverVersion, sizeof drv.driverVersion));
    return st;
}

// Combines the ids and interfaces from the controller information with the bus location from the
// PCI query, whose status is returned.
int ITSwCtAlCp::getBusInfo(int ctrlType, U32 ctrlId, json::Object &section) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    section["Vendor Id"] = json::Number(info.pci.vendorId, json::Number::HexDump);
    section["Device Id"] = json::Number(info.pci.devId, json::Number::HexDump);
    section["SubVendor Id"] = json::Number(info.pci.subVendorId, json::Number::HexDump);
    section["SubDevice Id"] = json::Number(info.pci.subDevId, json::Number::HexDump);
    const U8 host = info.hostInterface;
    // The lowest set bit wins: 0x06 has bits 1 and 2 set and reads PCIE.
    section["Host Interface"] = json::String(bit(host, 0)   ? "PCIX"
                                             : bit(host, 1) ? "PCIE"
                                             : bit(host, 2) ? "iSCSI"
                                             : bit(host, 3) ? "SAS-3G"
                                                            : "UNKNOWN");
    const U8 dev = info.deviceInterface;
    const U8 gen = info.deviceMaxPciLinkSpeed;
    std::string devText;
    // A nonzero link speed takes precedence over the interface bits. It counts from 1, so 3 picks
    // gens[2], PCIe-8GT/s, and a value above 4 is UNKNOWN.
    if (gen != 0) {
        static const char *const gens[] = {"PCIe-2.5GT/s", "PCIe-5GT/s", "PCIe-8GT/s", "PCIe-16GT/s"};
        devText = gen <= 4 ? gens[gen - 1] : "UNKNOWN";
    } else {
        // The order of the entries is the priority: SAS from fastest to slowest, then SATA, then
        // SPI. With 0x32, bits 1, 4 and 5 are set and the result is SAS-12G.
        static const struct {
            unsigned bitNo;
            const char *text;
        } order[] = {{7, "SAS-22.5G"}, {5, "SAS-12G"}, {4, "SAS-6G"},    {1, "SAS-3G"},
                     {6, "SATA-6G"},   {3, "SATA-3G"}, {2, "SATA-1-5G"}, {0, "SPI"}};
        devText = "UNKNOWN";
        for (const auto &o : order)
            if (bit(dev, o.bitNo)) {
                devText = o.text;
                break;
            }
    }
    section["Device Interface"] = json::String(devText);
    TZ_DRV_PCI_INFORMATION pci;
    std::memset(&pci, 0, sizeof pci);
    st = getPciInfo(ctrlType, ctrlId, &pci);
    section["Bus Number"] = json::Number(pci.busNumber);
    section["Device Number"] = json::Number(pci.deviceNumber);
    section["Function Number"] = json::Number(pci.functionNumber);
    section["Domain ID"] = json::Number(pci.domainID);
    return st;
}

// Lists the images waiting in flash as one text. No pending image is a normal answer with status
// 0.
int ITSwCtAlCp::getPendingImages(int ctrlType, U32 ctrlId, json::Object &section) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    if (info.pendingImageComponentCount == 0) {
        section["Image name"] = json::String("No pending images");
        return 0;
    }
    std::string names;
    // At most eight entries are read, whatever count is reported. Their names are joined without a
    // separator.
    U32 n = info.pendingImageComponentCount < 8 ? info.pendingImageComponentCount : 8;
    for (U32 i = 0; i < n; ++i)
        names += fieldText(info.pendingImageComponent[i].name, sizeof info.pendingImageComponent[i].name);
    // The names are held in 49 characters.
    section["Image name"] = json::String(names.substr(0, 49));
    return 0;
}

int ITSwCtAlCp::getStatus(int ctrlType, U32 ctrlId, json::Object &section) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    section["Controller has booted into certificate provision mode"] =
        factsValue(info, json::String(yesNo(bit(info.adapterStatus2, 1))));
    // The support bit in adapterOperations6 decides whether the row exists; the bit in
    // adapterStatus2 gives its value.
    if (bit(info.adapterOperations6, 2))
        section["Package Stamp Mismatch"] = factsValue(info, json::String(yesNo(bit(info.adapterStatus2, 2))));
    return 0;
}

int ITSwCtAlCp::getSupportedAdpOperations(int ctrlType, U32 ctrlId, json::Object &section) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    const U32 a = info.adapterOperations, a5 = info.adapterOperations5, a6 = info.adapterOperations6;
    // Without the facts, platform security and (unless its data was read) the
    // PSoC are not known.
    const bool unread = info.itFactsStatus != 0, psocUnknown = unread && !bit(a6, 10) && !bit(a6, 13);
    // Each row pairs its bit with whether that bit can be believed; known has priority, so an
    // unknown row does not show a false No.
    const struct {
        const char *key;
        bool set;
        bool known;
    } rows[] = {
        {"Support more than 8 Phys", bit(a, 18), true},
        {"Support Enclosure Enumeration", bit(a, 21), true},
        {"Support Allowed Operations", bit(a, 22), true},
        {"Support Multipath", bit(a, 24), true},
        {"Support Security", bit(a, 26), true},
        {"support EKM", bit(a, 29), true},
        {"Support Secure Boot", bit(a5, 12), true},
        {"Support Platform Security", bit(a5, 30), !unread},
        {"Support Package Stamp Mismatch Reporting", bit(a6, 2), true},
        {"Support PSOC Update", bit(a5, 11), !psocUnknown},
        {"Support PSOC Part Information", bit(a6, 13), !psocUnknown},
        {"Support PSOC Version Information", bit(a6, 10), !psocUnknown},
    };
    for (const auto &r : rows)
        section[r.key] = json::String(r.known ? yesNo(r.set) : "N/A");
    return 0;
}

int ITSwCtAlCp::getHwConfig(int ctrlType, U32 ctrlId, json::Object &section) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    char buf[32];
    // The precision limits the read to two bytes of chipRevision, as in getBasicCtrlInfo.
    std::snprintf(buf, sizeof buf, " %.2s", reinterpret_cast<const char *>(info.pci.chipRevision));
    section["ChipRevision"] = json::String(buf);
    section["BatteryFRU"] = json::String("N/A");
    section["Front End Port Count"] = json::Number(info.hostPortCount);
    section["Backend Port Count"] = json::Number(info.devicePortCount);
    // The bits of hwPresent tell which parts are fitted: 3 for the debugger, 10 and 11 for the two
    // temperature sensors.
    section["Serial Debugger"] = json::String(presence(bit(info.hwPresent, 3)));
    std::snprintf(buf, sizeof buf, "%dKB", info.nvramSize);
    section["NVRAM Size"] = json::String(buf);
    std::snprintf(buf, sizeof buf, "%dMB", info.flashSize);
    section["Flash Size"] = json::String(buf);
    section["Temperature Sensor for ROC"] = json::String(presence(bit(info.hwPresent, 10)));
    section["Temperature Sensor for Controller"] = json::String(presence(bit(info.hwPresent, 11)));
    section["ROC temperature(Degree Celsius)"] = json::Number(info.temperatureROC);
    return 0;
}

// The spin-up settings come from the controller properties and the one-minute limit from the
// controller information. Both are read before anything is set, so the section is either complete
// or empty.
int ITSwCtAlCp::getBootInfo(int ctrlType, U32 ctrlId, json::Object &section) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    TZ_CTRL_PROP prop;
    std::memset(&prop, 0, sizeof prop);
    st = getZvCtrlProp(ctrlType, ctrlId, &prop);
    if (st != 0)
        return st;
    section["Max Drives to Spinup at One Time"] = json::Number(prop.spinupDriveCount);
    section["Maximum number of direct attached drives to spin up in 1 min"] = json::Number(info.maxDAPdCountSpinup60);
    section["Delay Among Spinup Groups (sec)"] = json::Number(prop.spinupDelay);
    return 0;
}

int ITSwCtAlCp::getCtrlCapabilities(int ctrlType, U32 ctrlId, json::Object &section) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    // SAS and SATA come from pdMixSupport, NVMe from another word. The separator is added only
    // behind an earlier entry: pdMixSupport 3 without NVMe gives "SAS, SATA", NVMe alone gives
    // "NVMe", and no bit at all gives NONE.
    std::string drives;
    if (bit(info.pdMixSupport, 0))
        drives = "SAS";
    if (bit(info.pdMixSupport, 1))
        drives += drives.empty() ? "SATA" : ", SATA";
    if (bit(info.adapterOperations5, 4))
        drives += drives.empty() ? "NVMe" : ", NVMe";
    section["Supported Drives"] = json::String(drives.empty() ? "NONE" : drives);
    section["Enable JBOD"] = json::String(bit(info.properties.OnOffProperties, 13) ? "Yes" : "Not Allowed");
    section["Max Parallel Commands"] = factsValue(info, json::Number(info.maxConcurrentCmds));
    section["Max SGE Count"] = factsValue(info, json::Number(info.maxSGECount));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d sectors", static_cast<int>(info.maxRequestSize));
    section["Max Data Transfer Size"] = factsValue(info, json::String(buf));
    // The volume limits are shown only for type 16, and only when it reports room for at least one
    // volume.
    if (ctrlType == 16 && info.maxLDs != 0) {
        section["Max Arms Per VD"] = json::Number(info.maxArms);
        section["Max Spans Per VD"] = json::Number(info.maxSpans);
        section["Max Arrays"] = json::Number(info.maxArrays);
        section["Max VD per array"] = json::Number(info.maxLdsPerArray);
        section["Max Number of VDs"] = json::Number(info.maxLDs);
    }
    return 0;
}

// Adds its rows straight to the caller's object instead of to a section of its own. If the list or
// the controller information cannot be read, it returns before adding anything.
int ITSwCtAlCp::getEnclList(int ctrlType, U32 ctrlId, json::Object &response) {
    std::vector<CLI_ENCL_INFO> list;
    int st = GetCLIEnclListFunc(ctrlType, ctrlId, list, true);
    if (st != 0)
        return st;
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    json::Array rows;
    // An enclosure whose reads failed has no row: the section fails with it.
    // One whose processor's own information alone could not be read keeps
    // its row, without the processor's inquiry texts.
    int failed = 0;
    for (const CLI_ENCL_INFO &e : list) {
        // A nonzero processorStatus means the processor's own read is what failed, and such an
        // enclosure keeps its row.
        if (e.status != 0 && e.processorStatus == 0) {
            // The first failure is kept: statuses 0, 5, 7 return 5, and the enclosures that follow
            // are still shown.
            if (failed == 0)
                failed = static_cast<int>(e.status);
            continue;
        }
        json::Object row;
        ITShwEncCp::formEnclosureProperties(ctrlType, ctrlId, e, row);
        rows.Insert(row);
    }
    // The key is left out when no enclosure has a row, so an empty table does not appear.
    if (!rows.Empty())
        response["Enclosure Information"] = rows;
    return failed;
}

// Lists the drives, sorts them and adds the details of each to objPd. The first failure is
// returned, and a failed listing comes before that of a drive.
int ITSwCtAlCp::getPDallInfo(int ctrlType, U32 ctrlId, json::Object &objPd, CpController *cpController) {
    // Cleared first, so the early return below leaves process without a drive section.
    phyflag = false;
    std::vector<U8> list;
    U32 count = 0;
    // A walk that failed on its way: the drives found before its failed
    // step are shown, and the section fails with the step.
    const int listed = readPdList(ctrlType, ctrlId, list, count, true);
    // Nothing has been built by createSortedPdData at this point, so there is nothing to release.
    if (listed != 0 && count == 0)
        return listed;
    if (count > 0)
        createSortedPdData(list);
    // Drops the collected drive information before the details are gathered anew.
    resetPdInfoList();
    Controller *controller = cpController != nullptr ? cpController->getController() : nullptr;
    // A drive whose information cannot be read fails the section, not the other drives.
    int failed = listed;
    for (U32 i = 0; i < pdDataCount_; ++i) {
        const int r = zvPdInfoDetail(controller, objPd, pdDataVal[i].deviceId, "", false);
        if (failed == 0)
            failed = r;
    }
    // Set by what was gathered rather than by the status, so a partly failed walk still shows its
    // drives.
    if (!objPd.Empty())
        phyflag = true;
    // Must follow the loop, which reads the device ids from pdDataVal.
    releasePdData();
    return failed;
}

// The table goes directly into objObj; process uses the status only to mark the failure as
// answered.
int ITSwCtAlCp::getLdInfoTable(int ctrlType, U32 ctrlId) { return ldInfoTable(ctrlType, ctrlId, objObj, "ITSwCtAlCp"); }
