/*
 * Shows enclosures and sets their clocks. ITShwEncCp::process reads the enclosure list into
 * enclIntList, picks the positions the address names, and builds a table row or a detailed block
 * for each. ITStEncCp::process reads the same kind of list and sends the host's current time to
 * each chosen enclosure. Both put results in objObj and failures in arrStat as rows made by
 * dtlErrStatus, go on after a failing enclosure, and return -1 if one was missing or failed.
 */
#include "ITShwEncCp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "CmdObject.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"

using namespace ITUtils;

namespace {

// Values of the type field of a list entry. A value outside these three is shown as "Unknown".
const U8 ENCL_TYPE_SAFTE = 1, ENCL_TYPE_SES = 2, ENCL_TYPE_SGPIO = 3;
const U8 SUBTYPE_IOM_INT = 2, SUBTYPE_VSES = 5, SUBTYPE_MANAGED_PCIE_SWITCH = 7, SUBTYPE_14 = 14;
// A connector index below this value makes a device an "Enclosure" in the report; this value
// itself means there is no connector to name.
const U8 NO_CONNECTOR = 255;
const U8 PSOC_SIGNATURE[4] = {0x33, 0xB9, 0x6B, 0x38};

// Pads to 16 digits so that addresses line up: 0x1F becomes "0x000000000000001F". That is 18
// characters and a terminator, within the 24 bytes.
std::string hex64(unsigned long long v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%016llX", v);
    return b;
}

// Returns -1 for a missing key, so callers need no null test. Text that does not start with a
// number gives 0, as atoi does.
int firstValue(const KeyValue *kv) { return kv != nullptr ? std::atoi(kv->getValue().c_str()) : -1; }

// The version text of a valid PSoC record ("" when it is not one).
std::string psocVersion(const U8 *r) {
    DEBUG_LOG(EVERYTHING, "formEnclosureInformation structVerMajor=%d, structVerMinor=%d ", r[4], r[5]);
    // Both the four signature bytes and structure version 1.0 must match before the version bytes
    // are interpreted; otherwise the caller gets an empty string and leaves the member out.
    if (std::memcmp(r, PSOC_SIGNATURE, 4) != 0 || r[4] != 1 || r[5] != 0)
        return std::string();
    // Bytes are written in decimal and joined without padding. Bytes 8 to 12 of 1, 2, 3, 4, 5,
    // then 6, 7 and a last byte of 8 give "12345.67.8". The last byte is signed, so 0xFF there is
    // written as "-1".
    std::string part, major;
    for (int i = 8; i <= 12; ++i)
        part += std::to_string(r[i]);
    for (int i = 13; i <= 14; ++i)
        major += std::to_string(r[i]);
    return part + "." + major + "." + std::to_string(static_cast<signed char>(r[15]));
}

} // namespace

ITShwEncCp *ITShwEncCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITShwEncCp() : nullptr;
}

ArrayList<unsigned short> *ITShwEncCp::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_SHOW_ENCL_INFO); }

std::string ITShwEncCp::getLegends() {
    return "EID-Enclosure Device ID |PD-Physical drive count |PS-Power Supply count\n"
           "TSs-Temperature sensor count |Alms-Alarm count |SIM-SIM Count| ProdID=Product ID \n";
}

std::string ITShwEncCp::getLegends_phy() {
    return "EID - Enclosure Device PNO-Phy Number |InDwdCnt-Invalid dword count |\n"
           "RnDiErCnt-Running Disparity Error count |LsDwSyCnt-Loss of dword system count |\n"
           "PRstPrbCnt-Phy reset prob count\n";
}

int ITShwEncCp::getInquiryData(const TZ_PD_INFO *pd, ENCL_INQUIRY_DATA *out) { return GetInquiryData(pd, out); }

// Fills a failure row in one fixed shape, used by both show and set. The caller must insert it in
// arrStat and set its own failure flag, as this only writes the object.
void ITShwEncCp::dtlErrStatus(U8 displayId, U8 enclosureNumber, int status, const std::string &message,
                              json::Object &object) {
    object["Ctrl"] = json::Number(displayId);
    object["EID"] = json::Number(enclosureNumber);
    object["Status"] = json::String("Failed");
    object["ErrCd"] = json::Number(status);
    object["ErrMsg"] = json::String(message);
}

// Reports a failure itself through handleOuput and also returns the status, so a caller should not
// report it again.
int ITShwEncCp::GetEnclConfigInfo(int ctrlType, U16 enclosureId, U32 ctrlId) {
    const int st = getEnclConfig(ctrlType, ctrlId, enclosureId);
    if (st != 0)
        handleOuput(st, "Failed to get GetEnclConfigInfo.");
    return st;
}

// Fills one table row from the list entry. Only the product id and vendor text need another read;
// if that read is skipped or fails, they stay "-" and no error is raised.
void ITShwEncCp::formEnclosureProperties(int ctrlType, U32 ctrlId, const CLI_ENCL_INFO &e, json::Object &row) {
    row["EID"] = json::Number(e.deviceId);
    row["State"] = json::String(e.isFault ? "Fault" : "OK");
    row["Slots"] = json::Number(e.slotCount);
    row["PD"] = json::Number(e.pdCount);
    row["PS"] = json::Number(e.psCount);
    row["Fans"] = json::Number(e.fanCount);
    row["TSs"] = json::Number(e.tempSensorCount);
    row["Alms"] = json::Number(e.alarmCount);
    row["SIM"] = json::Number(e.SIMCount);
    // A processor whose information the list could not read is not asked again.
    std::string prodId = "-", vendor = "-";
    TZ_PD_INFO pd;
    std::memset(&pd, 0, sizeof pd);
    if (e.processorStatus == 0 && getPdInfo(ctrlType, ctrlId, e.deviceId, &pd, true) == 0) {
        ENCL_INQUIRY_DATA inq;
        std::memset(&inq, 0, sizeof inq);
        GetInquiryData(&pd, &inq);
        // The field size is passed along because these are fixed-width fields, so their length
        // does not rest on a terminator.
        prodId = fieldText(inq.ProdID, sizeof inq.ProdID);
        vendor = fieldText(inq.VendorSpecific, sizeof inq.VendorSpecific);
    }
    row["ProdID"] = json::String(prodId);
    row["VendorSpecific"] = json::String(vendor);
}

// Builds the detailed block of the enclosure at position index of enclIntList, which must already
// be filled and longer than index. It returns nonzero only from the two reads at the top, before
// object is changed, so a failure leaves no partial block.
int ITShwEncCp::formEnclosureInformation(int ctrlType, U32 ctrlId, size_t index, json::Object &object) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    // Two capability bits of the controller: adapterOperations 0x00200000 has bit 21 set,
    // hwPresent 0x80 has bit 7 set. The first decides whether a position is shown, the second
    // whether a device may be called an expander.
    const bool enumeration = (info.adapterOperations >> 21) & 1;
    const bool expander = (info.hwPresent >> 7) & 1;
    const CLI_ENCL_INFO &e = enclIntList[index];
    TZ_PD_INFO pd;
    std::memset(&pd, 0, sizeof pd);
    st = getPdInfo(ctrlType, ctrlId, e.deviceId, &pd, true);
    if (st != 0)
        return st;
    json::Object information;
    information["Device ID"] = json::Number(e.deviceId);
    // The subtype chooses the member's name and the enumeration bit its value, so either name can
    // appear with "Unavailable".
    information[e.subtype == SUBTYPE_IOM_INT ? "Chassis slot ID" : "Position"] =
        json::String(enumeration ? std::to_string(e.enclPosition) : "Unavailable");
    information["Enclosure Type"] = json::String(e.type == ENCL_TYPE_SAFTE   ? "SAFTE"
                                                 : e.type == ENCL_TYPE_SES   ? "SES"
                                                 : e.type == ENCL_TYPE_SGPIO ? "SGPIO"
                                                                             : "Unknown");
    information["Status"] = json::String(e.isFault ? "Faulty" : "OK");
    information["FRU Part Number"] = json::String("N/A");
    // A serial number that cannot be read is "N/A", a PSoC version that
    // cannot be read has no member.
    const FailureMark ownReads;
    char serial[256] = "N/A";
    // The result code is not needed: the buffer starts as "N/A" and an empty string is replaced by
    // "N/A" on the next line.
    getEnclSerialNum(ctrlId, ctrlType, static_cast<U8>(e.deviceId), serial);
    information["Enclosure Serial Number"] = json::String(serial[0] != '\0' ? serial : "N/A");
    information["ESM Serial Number"] = json::String("N/A");
    information["Enclosure Zoning Mode"] = json::String("N/A");
    // 0xFFFF marks the absence of a partner device. The member is then text instead of a number.
    if (pd.enclPartnerDeviceId != 0xFFFF)
        information["Partner Device ID"] = json::Number(pd.enclPartnerDeviceId);
    else
        information["Partner Device ID"] = json::String("Unavailable");
    // The order of the tests matters. With the expander bit set, an SES device without fans and
    // supplies is an "Expander" even if its connector index is 1. Give it one fan and it becomes
    // an "Enclosure"; with index 255 instead, a "Backplane".
    const char *deviceType = expander && e.fanCount == 0 && e.psCount == 0 && e.type != ENCL_TYPE_SGPIO ? "Expander"
                             : e.enclConnectorIndex < NO_CONNECTOR                                      ? "Enclosure"
                                                                                                        : "Backplane";
    information["Device Type"] = json::String(deviceType);
    // The PSoC version is asked only of SES enclosures that have a connector and are not one of
    // the three excluded subtypes. For other devices the member is left out.
    if (e.type == ENCL_TYPE_SES && e.subtype != SUBTYPE_MANAGED_PCIE_SWITCH && e.subtype != SUBTYPE_VSES &&
        e.subtype != SUBTYPE_14 && e.enclConnectorIndex != NO_CONNECTOR) {
        DEBUG_LOG(EVERYTHING, "ITShwEncCp::formEnclosureInformation calling getExpanderPsocVersion ");
        U8 record[16] = {0};
        const int ps = getExpanderPsocVersion(ctrlId, ctrlType, static_cast<U8>(e.deviceId), record);
        DEBUG_LOG(EVERYTHING, "ITShwEncCp::formEnclosureInformation out of getExpanderPsocVersion");
        // A failed read and a record that psocVersion rejects both end as an empty string, so one
        // test below covers both.
        const std::string version = ps == 0 ? psocVersion(record) : std::string();
        if (!version.empty()) {
            DEBUG_LOG(EVERYTHING, "ITShwEncCp::formEnclosureInformation PSOCVersion=%s ", version.c_str());
            information["PSOC Version"] = json::String(version);
        }
    }
    // The mark was created just before the serial number read and is answered here, so it spans
    // the two optional reads, whose failures already have a substitute above.
    ownReads.answer();
    ENCL_INQUIRY_DATA inq;
    std::memset(&inq, 0, sizeof inq);
    // Works on the drive information read at the top, so the inquiry texts and the path data below
    // come from the same read.
    getInquiryData(&pd, &inq);
    json::Object inquiry;
    inquiry["Vendor Identification"] = json::String(fieldText(inq.VendorID, sizeof inq.VendorID));
    inquiry["Product Identification"] = json::String(fieldText(inq.ProdID, sizeof inq.ProdID));
    inquiry["Product Revision Level"] = json::String(fieldText(inq.ProdRevLevel, sizeof inq.ProdRevLevel));
    unsigned long long logicalId = 0;
    // Starts at byte 7, which ends up highest, and finishes with byte 0 in the lowest place: bytes
    // 01 02 03 04 05 06 07 08 give 0x0807060504030201.
    for (int i = 7; i >= 0; --i)
        logicalId = (logicalId << 8) | pd.pathInfo.enclLogicalID[i];
    DEBUG_LOG(EVERYTHING, "ITShwEncCp::formEnclosureInformation EnclLogicalID: 0x%016llX", logicalId);
    information["EnclLogicalID"] = json::String(hex64(logicalId));
    DEBUG_LOG(EVERYTHING, "ITShwEncCp::formEnclosureInformation Pd pathInfo count:%d", pd.pathInfo.count);
    json::Array paths;
    // Shows two paths at most, whatever count says: a count of 3 gives indexes 0 and 1, a count of
    // 0 leaves the address list out.
    for (int i = 0; i < pd.pathInfo.count && i < 2; ++i) {
        json::Object path;
        path["Index"] = json::Number(i);
        path["SAS address"] = json::String(hex64(pd.pathInfo.sasAddr[i]));
        paths.Insert(path);
    }
    object["Information"] = information;
    object["Inquiry Data"] = inquiry;
    if (!paths.Empty())
        object["EnclSasAddress"] = paths;
    return 0;
}

// Returns -1 as soon as one enclosure asked for is missing or unreadable, though the others are
// still shown. Per-enclosure failures are told through arrStat rows and not through handleOuput.
int ITShwEncCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITShwEncCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Un-supported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    // These attributes are turned down before the controller is read.
    if (attrs.count(TOKEN_STATUS) > 0 || attrs.count(TOKEN_PHY_ERROR_COUNTERS) > 0)
        return handleOuput(-1, "Un-supported command");
    const bool showAll = attrs.count(TOKEN_ALL) > 0;
    const U32 named = attrs.count(TOKEN_OBJ_ENCLOSURE);
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    // Looks at the first enclosure key only; when it means "all", further keys are ignored.
    const bool all = firstValue(attrs.get(TOKEN_OBJ_ENCLOSURE, 0)) == TOKEN_OBJ_ALL;
    DEBUG_LOG(EVERYTHING, "ITShwEncCp::process  processing all enclosures");
    // Must be created before the list is read, so that pending() below can name a failed read
    // behind an empty list.
    const FailureMark listRead;
    U32 unlisted = 0;
    st = GetCLIEnclListFunc(ctrlType, ctrlId, enclIntList, true, &unlisted);
    if (st != 0)
        return handleOuput(st, "Failed to get enclosure information");
    const U8 display = getctrlId();
    if (enclIntList.empty()) {
        json::Object row;
        // No enclosure listed as a read the list rests on failed, or as an
        // enclosure page left a device out: that read, with its status;
        // none is no enclosure there.
        const FailedRead *f = listRead.pending();
        // A recorded failed read takes precedence, as it has its own status and description.
        // Otherwise the status in unlisted is reported with a fixed text, and only when both are
        // absent is the enclosure said not to exist.
        if (f != nullptr || unlisted != 0) {
            row["Ctrl"] = json::Number(display);
            row["Status"] = json::String("Failed");
            row["ErrCd"] = json::Number(f != nullptr ? f->status : unlisted);
            row["ErrMsg"] = json::String(f != nullptr ? FailedReads::describe(*f)
                                                      : std::string("Failed to read SAS enclosure page 0"));
        } else {
            dtlErrStatus(display, 0, -1, "Enclosure not found", row);
        }
        arrStat.Insert(row);
        return -1;
    }
    // The list positions to show, in command order; misses get status rows.
    std::vector<size_t> shown;
    bool missing = false;
    if (all) {
        for (size_t i = 0; i < enclIntList.size(); ++i)
            shown.push_back(i);
    } else {
        // Each named id is searched in the list from the start. A number given twice is pushed
        // twice and so gets two rows in the table view, while an unknown one adds a failed row and
        // the search goes on.
        for (U32 n = 0; n < named; ++n) {
            const int value = firstValue(attrs.get(TOKEN_OBJ_ENCLOSURE, n));
            size_t i = 0;
            while (i < enclIntList.size() && enclIntList[i].deviceId != value)
                ++i;
            if (i < enclIntList.size()) {
                shown.push_back(i);
                continue;
            }
            json::Object row;
            dtlErrStatus(display, static_cast<U8>(value), -1, "Enclosure  not found", row);
            arrStat.Insert(row);
            missing = true;
        }
    }
    json::Array properties;
    for (size_t i : shown) {
        json::Object row;
        // An enclosure whose reads failed has a failed row, with their status.
        if (enclIntList[i].status != 0) {
            dtlErrStatus(display, static_cast<U8>(enclIntList[i].deviceId), static_cast<int>(enclIntList[i].status),
                         "Failed to get enclosure information", row);
            arrStat.Insert(row);
            missing = true;
            continue;
        }
        if (!showAll) {
            DEBUG_LOG(EVERYTHING, "ITShwEncCp::process processing show for enclosure ID=%d ", enclIntList[i].deviceId);
            formEnclosureProperties(ctrlType, ctrlId, enclIntList[i], row);
            properties.Insert(row);
            // Stored after each row, so the member does not appear at all when every chosen
            // enclosure failed.
            objObj["Properties"] = properties;
            continue;
        }
        char key[48];
        // The display number and device id make the key distinct per enclosure: controller 0 and
        // device 252 give "Enclosure /c0/e252 ", with a space at the end.
        std::snprintf(key, sizeof key, "Enclosure /c%d/e%d ", display, enclIntList[i].deviceId);
        json::Object enclosure;
        // An enclosure whose reads fail has a failed row: the command fails.
        const int st = formEnclosureInformation(ctrlType, ctrlId, i, enclosure);
        if (st != 0) {
            json::Object failed;
            dtlErrStatus(display, static_cast<U8>(enclIntList[i].deviceId), st, "Failed to get enclosure information",
                         failed);
            arrStat.Insert(failed);
            missing = true;
        }
        // Also runs when the detailed block failed. The enclosure then still has its "Properties"
        // table, next to the failed row in arrStat, but no "Information" or "Inquiry Data".
        formEnclosureProperties(ctrlType, ctrlId, enclIntList[i], row);
        json::Array one;
        one.Insert(row);
        enclosure["Properties"] = one;
        objObj[key] = enclosure;
    }
    // The legend is added whichever view was chosen, and also when some enclosures failed; only an
    // empty list returns before this point.
    objObj["Legacy Message"] = json::String(getLegends());
    DEBUG_LOG(INFO, "Exiting ITShwEncCp::process");
    return missing ? -1 : 0;
}

// The enclosure time stamp.

ITStEncCp *ITStEncCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITStEncCp() : nullptr;
}

ArrayList<unsigned short> *ITStEncCp::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_SET_ENCL_INFO); }

// Fills the success row of a time setting, the counterpart of dtlErrStatus for failures. The
// caller inserts it in the property table.
void ITStEncCp::formOpStat(U8 displayId, U16 enclosureId, const std::string &property, const std::string &value,
                           json::Object &object) {
    object["Ctrl"] = json::Number(displayId);
    object["EID"] = json::Number(enclosureId);
    object["Prop"] = json::String(property);
    object["Value"] = json::String(value);
}

// Sends a time in milliseconds since 1970 to one enclosure as a SCSI command. The result is the
// transport status if the command could not be sent, otherwise the SCSI status byte, so 0 means
// that both were good.
int ITStEncCp::setEnclosureTimestamp(int ctrlType, U32 ctrlId, U16 enclosureId, long long timestampMs) {
    DEBUG_LOG(INFO, "Entering ITStEncCp::setEnclosureTimestamp");
    DEBUG_LOG(INFO, "ITStEncCp::setEnclosureTimeStamp : timestamp:%llu", static_cast<unsigned long long>(timestampMs));
    // The 12 in byte 9 tells the device how long the data block is and must stay equal to the size
    // of data.
    const U8 cdb[12] = {0xA4, 0x0F, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0};
    U8 data[12] = {0};
    // Writes the low 48 bits with the highest byte first into data[4] to data[9]. For 1000, which
    // is 0x3E8, data[8] becomes 0x03, data[9] becomes 0xE8 and the four bytes before them stay 0.
    for (int i = 0; i < 6; ++i)
        data[4 + i] = static_cast<U8>(static_cast<unsigned long long>(timestampMs) >> (8 * (5 - i)));
    U8 scsiStatus = 0;
    int st = scsiCommandStatus(ctrlType, ctrlId, enclosureId, cdb, sizeof cdb, data, sizeof data, scsiStatus);
    // The SCSI status byte means something only if the command reached the device, so it is looked
    // at only here.
    if (st == 0) {
        static const struct {
            U8 code;
            const char *text;
        } names[] = {{0x00, "Success"},
                     {0x02, "Check condition"},
                     {0x04, "Condition met"},
                     {0x08, "Busy"},
                     {0x10, "Intermediate"},
                     {0x14, "Intermediate condition met"},
                     {0x18, "Reservation conflict"},
                     {0x22, "Command terminated"},
                     {0x28, "Task set full"},
                     {0x30, "ACA active"}};
        // The text serves the trace line alone; a status that is not in the table is logged in
        // hexadecimal.
        const char *text = nullptr;
        for (const auto &n : names)
            if (n.code == scsiStatus)
                text = n.text;
        if (text != nullptr)
            DEBUG_LOG(INFO, "Returned SCSI status for the command : %s", text);
        else
            DEBUG_LOG(INFO, "Returned SCSI status for the command : 0x%X (Not Defined)", scsiStatus);
        // Every nonzero SCSI status is a failure for the caller: a busy device, 0x08, makes the
        // function return 8.
        st = scsiStatus;
    }
    DEBUG_LOG(INFO, "Exiting ITDrEnFwCp::setEnclosureTimestamp retCode=%d scsistat=%d", st, scsiStatus);
    return st;
}

// Sets the time of all enclosures or of the named ones, one after another. An enclosure that was
// set before a later one failed keeps its new time, and both outcomes are reported.
int ITStEncCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITStEncCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Un-supported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    const U32 named = attrs.count(TOKEN_OBJ_ENCLOSURE);
    const bool all = firstValue(attrs.get(TOKEN_OBJ_ENCLOSURE, 0)) == TOKEN_OBJ_ALL;
    DEBUG_LOG(EVERYTHING, "ITStEncCp::process  processing all enclosures");
    // The list is needed for "all" and also to check that a named enclosure exists before a
    // command is sent to it.
    int st = GetCLIEnclListFunc(ctrlType, ctrlId, enclIntList, false);
    if (st != 0)
        return handleOuput(st, "Failed to get enclosure information");
    const U8 display = getctrlId();
    if (enclIntList.empty()) {
        json::Object row;
        ITShwEncCp::dtlErrStatus(display, 0, -1, "Enclosure not found", row);
        arrStat.Insert(row);
        return -1;
    }
    bool failed = false;
    json::Array properties;
    // Handles one enclosure from reading the clock to adding its row. It changes failed and
    // properties of the enclosing method, so a failure is remembered while the loops go on.
    auto setOne = [&](const CLI_ENCL_INFO &e, const char *property) {
        // The clock is read anew for each enclosure, and one reading serves both the command and
        // the row, so the time shown is the time sent.
        const time_t now = std::time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        // The device gets milliseconds counted in UTC, while the row below shows the same moment
        // in the host's local time.
        const int rc = setEnclosureTimestamp(ctrlType, ctrlId, e.deviceId, static_cast<long long>(now) * 1000);
        if (rc != 0) {
            json::Object row;
            ITShwEncCp::dtlErrStatus(display, static_cast<U8>(e.deviceId), rc, "", row);
            arrStat.Insert(row);
            failed = true;
            return;
        }
        char text[40];
        // struct tm counts years from 1900 and months from 0: tm_year 125 and tm_mon 0 are written
        // as "2025/01".
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        json::Object row;
        formOpStat(display, e.deviceId, property, text, row);
        properties.Insert(row);
    };
    if (all) {
        for (const CLI_ENCL_INFO &e : enclIntList)
            setOne(e, "Enclsoure Time");
    } else {
        for (U32 n = 0; n < named; ++n) {
            const int value = firstValue(attrs.get(TOKEN_OBJ_ENCLOSURE, n));
            // Points into enclIntList, so the list must not change until setOne has used the
            // entry.
            const CLI_ENCL_INFO *found = nullptr;
            for (const CLI_ENCL_INFO &e : enclIntList)
                if (e.deviceId == value && found == nullptr)
                    found = &e;
            // An unknown id gets its own failed row, and the remaining named enclosures are still
            // set.
            if (found == nullptr) {
                json::Object row;
                ITShwEncCp::dtlErrStatus(display, static_cast<U8>(value), -1, "Enclosure  not found", row);
                arrStat.Insert(row);
                failed = true;
                continue;
            }
            DEBUG_LOG(EVERYTHING, "ITStEncCp::process processing show for enclosure ID=%d ", value);
            setOne(*found, "Enclosure Time");
        }
    }
    // When no enclosure could be set, the member is left out and the failed rows in arrStat are
    // the whole answer.
    if (!properties.Empty())
        objObj["Properties"] = properties;
    DEBUG_LOG(INFO, "Exiting ITStEncCp::process");
    return failed ? -1 : 0;
}
