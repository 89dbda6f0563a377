/*
 * Answers the controller show command in one of two ways. Without a property token, process writes
 * the basic data, the drive table and, for controller type 16, the VD table straight into objObj;
 * with tokens, showProperty adds rows to arrStat for each one and process attaches them at the
 * end. The requested boot drive is found by turning BIOS page 2 into an ItBootRequest and
 * comparing it with each drive that zvGetPdInfo has read. The drive list lives in the shared
 * pdDataVal and pdDataCount_, which createSortedPdData loads and releasePdData must give up on
 * every way out after that.
 */
#include "ITSwCtPrCp.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "CmdObject.h"
#include "CpController.h"
#include "CtMesg.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "ITUtils.h"
#include "ITVdReport.h"
#include "SpdmText.h"
#include "KlvTokens.h"
#include "MessageIds.h"

using namespace ITUtils;

// Byte 28 selects how the page names the boot drive, and the bytes from 32 on are read
// accordingly: form 5 holds a SAS address there, form 6 an enclosure logical id with the slot at
// 48. The page must therefore have at least 50 bytes. The fields are copied with memcpy because
// the byte buffer promises no alignment for wider types.
ItBootRequest ItBootRequest::fromPage(const U8 *bios2) {
    ItBootRequest r;
    r.form = bios2[28];
    if (r.form == 5) {
        std::memcpy(&r.sasAddress, bios2 + 32, 8);
    } else if (r.form == 6) {
        std::memcpy(&r.enclLogicalId, bios2 + 32, 8);
        std::memcpy(&r.slot, bios2 + 48, 2);
    }
    return r;
}

// Compares only the fields that fromPage filled for this form. The logicalId argument matters for
// form 6 alone and has to come from the same drive as d.
bool ItBootRequest::matches(const MWCliRootCp::PdDataInfo &d, U64 logicalId) const {
    if (form == 5)
        return sasAddress == d.sasAddr;
    if (form == 6)
        return logicalId == enclLogicalId && slot == d.slotId;
    // Any other form names no drive, so the callers end up reporting that no boot drive is set.
    return false;
}

namespace {

// A list entry that is its own enclosure (the enclosure's processor).
bool ownEnclosure(const MWCliRootCp::PdDataInfo &d) { return d.deviceId == d.enclDevID; }

} // namespace

std::string itDrivePath(const MWCliRootCp::PdDataInfo &d) {
    // An enclosure device id above 65534, such as 65535, means there is no enclosure to name, so
    // 0xFFFF replaces enclId in the path. With an id of 65534 or less, enclId is used as it is.
    return pdPath(d.enclDevID > 65534 ? 0xFFFF : d.enclId, d.slotId);
}

ITSwCtPrCp::ITSwCtPrCp() { resetPdInfoList(); }

// Returns null for a controller type this command does not serve, so callers must test the result
// before using it. Otherwise each call yields a new object.
ITSwCtPrCp *ITSwCtPrCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITSwCtPrCp() : nullptr;
}

ArrayList<unsigned short> *ITSwCtPrCp::getSupportedTokenId() {
    // Allocated afresh on every call and handed to the caller; no copy is kept here.
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_CTRL_INFO);
    return list;
}

// Turns a failed status into the error row of the command, preferring the firmware's own
// description and using fallback only when that is empty. It sets errorFlag but never clears it,
// so one failure marks the whole command even if later properties succeed.
void ITSwCtPrCp::failureRow(int status, const std::string &fallback, json::Object &row, bool &errorFlag) {
    std::string text = getfwerrordescription(status);
    if (text.empty())
        text = fallback;
    crtDtldStatus(getctrlId(), status, text, row);
    // Drops the rows gathered so far, so the failure stands first and only properties handled
    // after it can add more.
    arrStat.Clear();
    arrStat.Insert(row);
    errorFlag = true;
}

int ITSwCtPrCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITSwCtPrCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    if (!ctrlOf(cpController, ctrlType, ctrlId))
        return handleOuput(-1, "Un-supported Command");
    TZ_CTRL_INFO info;
    // Zeroed before the read so that fields left unfilled read as 0; the temperature property, for
    // one, then sees no sensor bits.
    std::memset(&info, 0, sizeof info);
    int status = getZvCtrlInfo(ctrlType, ctrlId, &info);

    // A parsed object of another type, or one without attributes, leaves n and c at 0. That counts
    // as no property asked for and gives the general report.
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    KeyValuePairList *attrList = cmd != nullptr ? cmd->getAttributeList() : nullptr;
    U32 n = 0, c = 0;
    std::vector<U16> keys;
    if (attrList != nullptr) {
        KeyValueAdapter attrs(*attrList);
        // n becomes the end of the property tokens and c their start. This relies on the
        // controller attributes coming first in the list and the log options last. With one
        // controller, one property and the no-log option, the count of 3 drops to 2, c is 1, and
        // only index 1 is taken as a key.
        n = attrs.count();
        if (attrs.count(TOKEN_LOG_FILE) > 0)
            --n;
        if (attrs.count(TOKEN_NOLOG) > 0)
            --n;
        c = attrs.count(TOKEN_OBJ_CONTROLLER);
        for (U32 i = c; i < n; ++i)
            if (KeyValue *kv = attrs.get(i))
                keys.push_back(kv->getKey());
    }

    bool errorFlag = false;
    json::Object row;
    // Nothing remains besides the controller and log attributes, so the general report is shown.
    if (n == c) {
        DEBUG_LOG(EVERYTHING, "ITSwCtPrCp::process - Retreiving basic controller info");
        status = getBasicCtrlInfo(ctrlType, ctrlId, objObj);
        if (status != 0)
            failureRow(status, "Failed to get Ctrl info", row, errorFlag);
        DEBUG_LOG(EVERYTHING, "ITSwCtPrCp::process - Retreiving drive information");
        // Overwrites the status of the basic section, whose failure has already been recorded by
        // failureRow. The drive table is attempted even when the basic section failed.
        status = getPdInfoTable(ctrlType, ctrlId);
        if (status != 0)
            failureRow(status, "Failed to get PD Info", row, errorFlag);
        if (ctrlType == 16) {
            DEBUG_LOG(EVERYTHING, "ITSwCtPrCp::process - Retreiving VD information");
            // The table is shown when it can be read; no row, no status: the
            // command's status is the drive table's.
            const FailureMark reads;
            // The mark is set up before the read it covers, and answer() is called only when that
            // read fails and the failure is deliberately absorbed.
            if (getLdInfoTable(ctrlType, ctrlId) != 0)
                reads.answer();
        }
        DEBUG_LOG(INFO, "Exiting ITSwCtPrCp::process");
        return status;
    }

    // Properties are handled in the order typed. status is passed by reference and overwritten by
    // most of them, so the command returns the value left by the last one that set it, while
    // errorFlag remembers a failure from any of them.
    for (U16 key : keys) {
        int rc = showProperty(key, ctrlType, ctrlId, info, status, errorFlag);
        if (rc != 0)
            return rc == 1 ? status : handleOuput(-1, "Un-supported Command");
    }
    // Attached only after the loop because failureRow may still empty and refill arrStat while
    // properties are being handled.
    if (!arrStat.Empty())
        objObj["Controller Properties"] = arrStat;
    handleOuput(errorFlag ? 1 : 0, "");
    DEBUG_LOG(INFO, "Exiting ITSwCtPrCp::process");
    return status;
}

// 0 to go on, 1 to end the command with `status`, 2 for an unsupported form.
int ITSwCtPrCp::showProperty(U16 key, int ctrlType, U32 ctrlId, const TZ_CTRL_INFO &info, int &status,
                             bool &errorFlag) {
    // Rows carry the display number, as every other status of the command.
    const U8 rowCtrl = getctrlId();
    json::Object row;
    char value[128];
    // Builds one status row and appends it. The row object is shared by all properties, so it is
    // cleared first to keep members of an earlier row from showing up in the next.
    auto addRow = [&](int st, const std::string &prop, const std::string &val) {
        row.Clear();
        formOpStat(rowCtrl, st, prop, val, row);
        arrStat.Insert(row);
    };
    switch (key) {
    case TOKEN_SASADD: {
        DEBUG_LOG(EVERYTHING, "ITSwCtPrCp::process - Retreiving MAN Page 5 to display sas address");
        U8 page[MAN5_SIZE] = {};
        status = GetManufacturingPage5(ctrlType, ctrlId, page);
        if (status == 0) {
            U64 wwid = 0;
            // The 8 bytes at offset 16 are taken in host byte order and printed as hex without
            // leading zeros, after one space, in the same format getBasicCtrlInfo uses.
            std::memcpy(&wwid, page + 16, 8);
            std::snprintf(value, sizeof value, " %llx", static_cast<unsigned long long>(wwid));
            addRow(0, "SAS Address", value);
        } else {
            addRow(0, "SAS Address", "SAS Address is not programmed on this controller.");
        }
        return 0;
    }
    case TOKEN_TRACERNUMBER:
    case TOKEN_BOARDNAME:
    case TOKEN_ASSEMBLYNUMBER: {
        // The three properties differ only in where their 16-byte text sits in manufacturing page
        // 0: board name at 28 to 43, assembly number at 44 to 59, tracer number at 60 to 75.
        // getBasicCtrlInfo reads the same offsets, so a change here has to be made there too.
        static const struct {
            U16 key;
            U32 offset;
            const char *trace, *prop, *unset;
        } fields[] = {
            {TOKEN_TRACERNUMBER, 60, "tracer number", "Tracer Number",
             "Tracer Number is not programmed on this controller."},
            {TOKEN_BOARDNAME, 28, "board name", "Board Name", "Board Name is not programmed on this controller."},
            {TOKEN_ASSEMBLYNUMBER, 44, "assembly number", "Assembly Number",
             "Assembly Number is not programmed on this controller."},
        };
        for (const auto &f : fields) {
            if (f.key != key)
                continue;
            DEBUG_LOG(EVERYTHING, "ITSwCtPrCp::process - Retreiving MAN Page 0 to display %s", f.trace);
            U8 page[MAN0_SIZE] = {};
            status = GetManufacturingPage0(ctrlType, ctrlId, page);
            // The one place that returns 1: process then stops at once and returns this status
            // without handling the remaining keys.
            if (status != 0)
                return 1;
            // A zero first byte means the field was never written, and the row then carries the
            // unset text instead of an empty value.
            addRow(0, f.prop, page[f.offset] == 0 ? std::string(f.unset) : fieldText(page + f.offset, 16));
        }
        return 0;
    }
    case TOKEN_BOOTDRIVE: {
        std::string boot;
        bool found = false;
        // Status 0 with found still false is a normal answer, meaning that the request in the BIOS
        // page matches none of the drives; only a nonzero status becomes an error row.
        status = getBootDevice(ctrlType, ctrlId, boot, &found);
        if (status == 0)
            addRow(0, "BootDrive", found ? boot : "No Boot Drive");
        else
            failureRow(status, "Failed to get boot device", row, errorFlag);
        return 0;
    }
    case TOKEN_HTB: {
        // Type 15 alone has this property; for any other type the 2 makes process answer that the
        // command is unsupported.
        if (ctrlType != 15)
            return 2;
        int maxSize = 0, minSize = 0, decSize = 0;
        status = getHTBInfo(ctrlType, ctrlId, &maxSize, &minSize, &decSize);
        // A successful read has two meanings: a maximum size of 0 says the buffer is disabled, and
        // anything else yields three rows in KB, for maximum, minimum and decrement.
        if (status == 0 && maxSize != 0) {
            const int sizes[] = {maxSize, minSize, decSize};
            const char *names[] = {"Host Trace Buffer Maximum Size", "Host Trace Buffer Minimum Size",
                                   "Host Trace Buffer Decrement Size"};
            for (int i = 0; i < 3; ++i) {
                std::snprintf(value, sizeof value, "%d KB", sizes[i]);
                addRow(status, names[i], value);
            }
        } else if (status == 0) {
            addRow(status, "Host Trace Buffer", "Disabled");
        } else if (status == -1) {
            // Status -1 is kept apart from other failures so that the row states the page is not
            // supported rather than a firmware description. It replaces the earlier rows just as
            // failureRow does.
            row.Clear();
            crtDtldStatus(getctrlId(), status, "man page 11 is not supported.", row);
            arrStat.Clear();
            arrStat.Insert(row);
            errorFlag = true;
        } else {
            failureRow(status, "Failed to get Host Trace Buffer parameters", row, errorFlag);
        }
        return 0;
    }
    case TOKEN_TEMPERATURE: {
        // Bits 10 and 11 of hwPresent tell which sensors exist, and each one present gets its own
        // row. A value of 0x400 gives the ROC row alone, 0xC00 gives both, and 0 leads to the
        // error row below.
        const bool roc = (info.hwPresent >> 10) & 1;
        const bool ctl = (info.hwPresent >> 11) & 1;
        if (roc) {
            std::snprintf(value, sizeof value, "%d", info.temperatureROC);
            addRow(status, "ROC temperature(Degree Celsius)", value);
        }
        if (ctl) {
            std::snprintf(value, sizeof value, "%d", info.temperatureCtrl);
            addRow(status, "Ctrl temperature(Degree Celsius)", value);
        }
        if (!roc && !ctl) {
            row.Clear();
            crtDtldStatus(getctrlId(), -1, "Controller does not have temperature sensors", row);
            // Added without clearing arrStat, so rows of properties handled earlier stay in the
            // output, unlike after failureRow.
            arrStat.Insert(row);
            errorFlag = true;
        }
        return 0;
    }
    case TOKEN_REFCLOCK:
    case TOKEN_PERST: {
        if (ctrlType != 15)
            return 2;
        const bool refClk = key == TOKEN_REFCLOCK;
        DEBUG_LOG(EVERYTHING, refClk ? "ITSwCtPrCp::process - Retreiving PcieIoUnitPage1 to display Reference Clock"
                                     : "ITSwCtPrCp::process - Retrieving PcieIoUnitPage1 to display PERST");
        std::vector<U8> page;
        status = getPcieIoUnitPage1(ctrlType, ctrlId, page);
        if (status != 0) {
            failureRow(status, refClk ? "Failed to get Reference Clock" : "Failed to get PERST", row, errorFlag);
            return 0;
        }
        // Joins the two bytes low byte first, which gives the same value on any host. Both
        // properties are cut from this one word: bytes 0x00 and 0x22 make 0x2200, where the mask
        // 0x0E00 leaves 0x0200, Enable, and the mask 0x7000 leaves 0x2000, Asserted.
        U16 flags = static_cast<U16>(page[8] | (page[9] << 8));
        const char *text;
        if (refClk) {
            DEBUG_LOG(EVERYTHING, "ITSwCtPrCp::process - PcieIoUnitPage1->ControlFlags: 0x%02x", flags);
            U16 v = flags & 0x0E00;
            // The field is three bits wide but only 0, 1 and 2 have names; the other five values
            // show as Unknown. The PERST field is handled the same way.
            text = v == 0 ? "Default" : v == 0x0200 ? "Enable" : v == 0x0400 ? "Disable" : "Unknown";
        } else {
            DEBUG_LOG(EVERYTHING, "ITSwCtPrCp::process PERST - PcieIoUnitPage1->ControlFlags: 0x%02x", flags);
            U16 v = flags & 0x7000;
            text = v == 0 ? "Default (No Override)" : v == 0x1000 ? "Deasserted" : v == 0x2000 ? "Asserted" : "Unknown";
        }
        addRow(status, refClk ? "Reference Clock" : "PERST", text);
        return 0;
    }
    default:
        return 2;
    }
}

// Reports a failed query itself and also returns the status. getBasicCtrlInfo does not look at
// that status, and depends on having zeroed the structure before the call.
int ITSwCtPrCp::getDriverInfo(int ctrlType, U32 ctrlId, TZ_DRV_DRIVER_VERSION *out) {
    DEBUG_LOG(INFO, "Entering ITSwCtPrCp::getDriverInfo");
    int st = getDriverVersion(ctrlType, ctrlId, out);
    if (st != 0) {
        printDriverQueryError("_GET_DRIVER_VER", st);
    }
    DEBUG_LOG(INFO, "Exiting ITSwCtPrCp::getDriverInfo");
    return st;
}

int ITSwCtPrCp::getPciInfo(int ctrlType, U32 ctrlId, TZ_DRV_PCI_INFORMATION *out) {
    DEBUG_LOG(INFO, "Entering ITSwCtPrCp::getPciInfo");
    int st = getCtrlPciIds(ctrlType, ctrlId, *out);
    if (st != 0) {
        printDriverQueryError("_GET_PCI_INFO", st);
    }
    DEBUG_LOG(INFO, "Exiting ITSwCtPrCp::getPciInfo");
    return st;
}

// Fills obj from several sources, of which only the read of manufacturing page 0 decides the
// return value. When that read fails, the entries written before it stay in obj and the board and
// security entries are absent.
int ITSwCtPrCp::getBasicCtrlInfo(int ctrlType, U32 ctrlId, json::Object &obj) {
    DEBUG_LOG(INFO, "Entering ITSwCtPrCp::getBasicCtrlInfo");
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    getZvCtrlInfo(ctrlType, ctrlId, &info);
    char buf[128];
    obj["Product Name"] = json::String(fieldText(info.productName, sizeof info.productName));
    obj["Serial Number"] = json::String(fieldText(info.serialNo, sizeof info.serialNo));
    std::snprintf(buf, sizeof buf, " %llx", static_cast<unsigned long long>(info.hostPortAddr[0]));
    obj["SAS Address"] = json::String(buf);
    TZ_DRV_PCI_INFORMATION pci;
    std::memset(&pci, 0, sizeof pci);
    getPciInfo(ctrlType, ctrlId, &pci);
    // All four parts are hex with at least two digits, so domain 0, bus 59, device 0, function 0
    // becomes 00:3b:00:00.
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x", pci.domainID, pci.busNumber, pci.deviceNumber,
                  pci.functionNumber);
    obj["PCI Address"] = json::String(buf);
    std::time_t now = std::time(nullptr);
    std::tm tmNow;
    localtime_r(&now, &tmNow);
    // tm_mon counts from 0 and tm_year from 1900, hence the two corrections: month 0 of year 125
    // prints as 01 and 2025.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", tmNow.tm_mon + 1, tmNow.tm_mday,
                  tmNow.tm_year + 1900, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec);
    obj["System Time"] = json::String(buf);
    obj["FW Package Build"] = json::String(fieldText(info.packageVersion, sizeof info.packageVersion));
    // The count comes from the controller, so it is capped at 8 to keep the loop from running
    // further into imageComponent when more are reported.
    U32 comps = info.imageComponentCount < 8 ? info.imageComponentCount : 8;
    for (U32 i = 0; i < comps; ++i) {
        const TZ_FLASH_COMP_INFO &comp = info.imageComponent[i];
        std::string name = fieldText(comp.name, sizeof comp.name);
        // rfind with position 0 tests the start of the name only, so a component whose name merely
        // contains BIOS further on does not match. Components with no known prefix are left out,
        // and if two share a prefix the later version replaces the earlier.
        const char *keyName = name.rfind("APP", 0) == 0      ? "FW Version"
                              : name.rfind("BIOS", 0) == 0   ? "BIOS Version"
                              : name.rfind("NVDATA", 0) == 0 ? "NVDATA Version"
                              : name.rfind("FCODE", 0) == 0  ? "FCODE Version"
                                                             : nullptr;
        if (keyName != nullptr)
            obj[keyName] = json::String(fieldText(comp.version, sizeof comp.version));
    }
    // The capability bits decide whether the PSOC entries exist at all, so a controller without
    // them shows no such keys rather than empty ones.
    if ((info.adapterOperations6 >> 10) & 1) {
        std::snprintf(buf, sizeof buf, "0x%04X", info.pSoCFirmwareVer);
        obj["PSOC FW Version"] = json::String(buf);
    }
    if ((info.adapterOperations6 >> 13) & 1)
        obj["PSOC Part Number"] = json::String(fieldText(info.pSoCPartNumber, sizeof info.pSoCPartNumber));
    TZ_DRV_DRIVER_VERSION drv;
    std::memset(&drv, 0, sizeof drv);
    getDriverInfo(ctrlType, ctrlId, &drv);
    obj["Driver Name"] = json::String(fieldText(drv.driverName, sizeof drv.driverName));
    obj["Driver Version"] = json::String(fieldText(drv.driverVersion, sizeof drv.driverVersion));
    obj["Bus Number"] = json::Number(pci.busNumber);
    obj["Device Number"] = json::Number(pci.deviceNumber);
    obj["Function Number"] = json::Number(pci.functionNumber);
    obj["Domain ID"] = json::Number(pci.domainID);
    obj["Vendor Id"] = json::Number(info.pci.vendorId, json::Number::HexDump);
    obj["Device Id"] = json::Number(info.pci.devId, json::Number::HexDump);
    obj["SubVendor Id"] = json::Number(info.pci.subVendorId, json::Number::HexDump);
    obj["SubDevice Id"] = json::Number(info.pci.subDevId, json::Number::HexDump);

    U8 man0[MAN0_SIZE] = {};
    int st = GetManufacturingPage0(ctrlType, ctrlId, man0);
    if (st != 0)
        return st;
    obj["Board Name"] = json::String(fieldText(man0 + 28, 16));
    // Assembly and tracer number show N/A when their first byte is 0, while the board name above
    // is written as read.
    obj["Board Assembly"] = json::String(man0[44] == 0 ? std::string("N/A") : fieldText(man0 + 44, 16));
    obj["Board Tracer Number"] = json::String(man0[60] == 0 ? std::string("N/A") : fieldText(man0 + 60, 16));
    std::string protocol = "None";
    if (isPlatformSecSupported(ctrlType, ctrlId)) {
        U8 p49[MFG49_SIZE] = {}, p52[MFG52_SIZE] = {};
        GetMfgExtPage49(ctrlType, ctrlId, p49);
        int st52 = GetMfgExtPage52(ctrlType, ctrlId, p52);
        U16 flags = static_cast<U16>(p49[8] | (p49[9] << 8));
        // SPDM is tested first and wins when both bits are set: flags of 0x6 give SPDM, 0x2 gives
        // CERBERUS. The initial None survives only when platform security is not supported. The
        // version list is added for SPDM alone, and only if page 52 was read.
        protocol = (flags & 0x4) ? "SPDM" : (flags & 0x2) ? "CERBERUS" : "";
        if (st52 == 0 && (flags & 0x4))
            protocol += spdmtext::versionList(p52, sizeof p52);
    }
    // Values drawn from IOC facts the library could not read are not known.
    const bool factsUnread = info.itFactsStatus != 0;
    obj["Security Protocol"] = json::String(factsUnread ? "N/A" : protocol);
    // The entry appears only when bit 2 of adapterOperations6 says the check exists; bit 2 of
    // adapterStatus2 then gives the answer.
    if ((info.adapterOperations6 >> 2) & 1)
        obj["Package Stamp Mismatch"] = json::String(factsUnread                        ? "N/A"
                                                     : ((info.adapterStatus2 >> 2) & 1) ? "Yes"
                                                                                        : "No");
    DEBUG_LOG(INFO, "Exiting ITSwCtPrCp::getBasicCtrlInfo");
    return 0;
}

// Lists the drives, reads each one and writes the table with the requested boot drive into objObj.
// One unreadable drive does not stop the others: the rows that could be read are still shown, and
// the failure comes back as the return value.
int ITSwCtPrCp::getPdInfoTable(int ctrlType, U32 ctrlId) {
    DEBUG_LOG(INFO, "Entering ITSwCtPrCp::getPdInfoTable");
    std::vector<U8> list;
    U32 count = 0;
    // A walk that failed on its way: the drives found before its failed
    // step have their rows, and the table fails with the step.
    const int listed = readPdList(ctrlType, ctrlId, list, count, true);
    // Gives up only when the failed walk found nothing; with at least one drive listed, the work
    // goes on and the failure is kept for the return value.
    if (listed != 0 && count == 0)
        return listed;
    if (count > 0)
        createSortedPdData(list);
    resetPdInfoList();
    U8 bios2[BIOS2_SIZE] = {};
    const int st = getConfigPageBios2(ctrlType, ctrlId, bios2);
    if (st != 0) {
        // The sorted drive data is already loaded at this point, so it has to be released before
        // leaving.
        releasePdData();
        return handleOuput(st, "Failed to retreive Config Page BIOS 2.");
    }
    const ItBootRequest boot = ItBootRequest::fromPage(bios2);
    json::Array table;
    // Starting from the status of the walk gives that failure precedence, since a drive's error is
    // stored only while result is still 0.
    int result = listed;
    U32 enclosures = 0;
    std::string bootPath;
    for (U32 i = 0; i < pdDataCount_; ++i) {
        json::Object row;
        bool isEncl = false;
        U64 logicalId = 0;
        const FailureMark read;
        // Has to come before the boot comparison, because it supplies the logicalId that a request
        // by enclosure and slot is matched against.
        int rc = zvGetPdInfo(ctrlType, ctrlId, pdDataVal[i].deviceId, row, isEncl, logicalId);
        if (rc != 0 && ownEnclosure(pdDataVal[i])) {
            // An enclosure's own device has no row in the table: it is
            // counted as one whatever its information answered.
            read.answer();
            ++enclosures;
            continue;
        }
        // The table fails with its first drive that cannot be read.
        if (rc != 0) {
            if (result == 0)
                result = rc;
            continue;
        }
        if (boot.matches(pdDataVal[i], logicalId))
            bootPath = itDrivePath(pdDataVal[i]);
        // Enclosures are counted but get no row, and a drive that was read without producing any
        // data is left out as well.
        if (isEncl)
            ++enclosures;
        else if (!row.Empty())
            table.Insert(row);
    }
    // With no rows, none of the entries below are written, not even a drive count of 0 or the boot
    // drive.
    if (!table.Empty()) {
        // The count of the table is its rows: a drive whose information
        // cannot be read has none, with or without an enclosure counted.
        objObj["Physical Drives"] = json::Number(static_cast<long>(table.Size()));
        objObj["PD LIST"] = table;
        objObj["Legacy Message"] = json::String(getPdlegend());
        objObj["Requested Boot Drive"] = json::String(bootPath.empty() ? "Not Set" : bootPath);
    }
    releasePdData();
    return result;
}

// Looks for the drive that the BIOS page requests and writes its path to bootDevice. Stricter than
// getPdInfoTable: the first drive that cannot be read ends the search with its status, unless it
// is an enclosure's own device. bootDeviceFound is only ever set to true, so the caller must start
// it at false.
int ITSwCtPrCp::getBootDevice(int ctrlType, U32 ctrlId, std::string &bootDevice, bool *bootDeviceFound) {
    DEBUG_LOG(INFO, "Entering ITSwCtPrCp::getBootDevice");
    std::vector<U8> list;
    U32 count = 0;
    int st = readPdList(ctrlType, ctrlId, list, count);
    if (st != 0)
        return st;
    if (count > 0)
        createSortedPdData(list);
    U8 bios2[BIOS2_SIZE] = {};
    st = getConfigPageBios2(ctrlType, ctrlId, bios2);
    if (st != 0) {
        releasePdData();
        return handleOuput(st, "Failed to retreive Config Page BIOS 2.");
    }
    const ItBootRequest boot = ItBootRequest::fromPage(bios2);
    for (U32 i = 0; i < pdDataCount_; ++i) {
        json::Object row;
        bool isEncl = false;
        U64 logicalId = 0;
        const FailureMark read;
        st = zvGetPdInfo(ctrlType, ctrlId, pdDataVal[i].deviceId, row, isEncl, logicalId);
        if (st != 0 && ownEnclosure(pdDataVal[i])) {
            // No boot drive: an enclosure's own device.
            read.answer();
            continue;
        }
        if (st != 0) {
            // An early exit from the loop still owes the release that normally follows it.
            releasePdData();
            return st;
        }
        // The loop carries on after a match, so if several drives match, the path of the last one
        // is returned.
        if (boot.matches(pdDataVal[i], logicalId)) {
            *bootDeviceFound = true;
            bootDevice = itDrivePath(pdDataVal[i]);
        }
    }
    releasePdData();
    DEBUG_LOG(INFO, "Exiting ITSwCtPrCp::getBootDevice");
    return 0;
}

// The volume table goes directly into objObj, next to the drive table; process calls this for
// controller type 16 only.
int ITSwCtPrCp::getLdInfoTable(int ctrlType, U32 ctrlId) { return ldInfoTable(ctrlType, ctrlId, objObj, "ITSwCtPrCp"); }
