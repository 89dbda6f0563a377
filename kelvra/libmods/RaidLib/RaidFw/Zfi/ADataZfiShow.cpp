// Sections of the controller show-all report, each filled from the
// controller's records.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ADataZfi.h"
#include "ByteReader.h"
#include "Controller.h"
#include "DebugLog.h"
#include "Resource.h"
#include "RunOptions.h"
#include "StrFunc.h"
#include "System.h"
#include "TzDcmd.h"
#include "ZfiSend.h"
#include "json/elements.h"

using kelvra::util::ByteReader;

namespace {

// Sent by getShowCapabilities, which reads byte 0 of the answer as the OEM id and byte 2 as the
// SAS-disabled flag.
const U32 kOemRecordOpcode = 0x010E8481;

// A fixed-width text field up to its first NUL, never beyond its width.
std::string fieldText(const void *field, size_t width) {
    const char *p = static_cast<const char *>(field);
    // A field filled to its last byte has no NUL, so strlen would run on into the next field. An
    // 8-byte field holding ABCDEFGH gives all eight characters; one that starts with NUL gives an
    // empty string.
    return std::string(p, strnlen(p, width));
}

const char *yesNo(bool v) { return v ? "Yes" : "No"; }

// struct tm counts months from 0 and years from 1900, hence the two corrections: tm_mon 0, tm_mday
// 5, tm_year 124 starts the text with "01/05/2024".
std::string dateText(const struct tm &t) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d, %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// Unpacks a 16-bit date: day in bits 0-4, month in bits 5-8, year in bits 9-15. The year is
// printed as stored, with no base added. For 0x2A6F the day is 15, the month 3 and the year 21,
// giving "03/15/21".
std::string mfcDateText(U16 word) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", (word >> 5) & 0xF, word & 0x1F, (word >> 9) & 0x7F);
    return text;
}

json::Number hexNumber(long v) { return json::Number(v, json::Number::HexDump); }

// The controller-access library's id of the controller.
U32 libraryCtrlId(Controller *controller) {
    // dynamic_cast yields null for a null id as well as for an id of another type, so both cases,
    // like a missing controller, end as id 0 instead of as an error.
    const ZvCtrlId *id =
        controller != nullptr ? dynamic_cast<const ZvCtrlId *>(controller->getControllerId()) : nullptr;
    return id != nullptr ? id->getCtrlId() : 0;
}

// "Driver Name" and "Driver Version" of the controller's driver; the status
// of the query that failed.
int driverRows(Controller *controller, json::Object &obj) {
    char buffer[100];
    std::memset(buffer, 0, sizeof buffer);
    U32 libId = libraryCtrlId(controller);
    System *system = System::getInstance();
    // Without a System instance both queries count as successful with an empty buffer, so the rows
    // are still written, with empty text.
    int st = system != nullptr ? system->getDriverName(buffer, libId) : 0;
    if (st != 0)
        return st;
    obj["Driver Name"] = json::String(fieldText(buffer, sizeof buffer));
    // Cleared again so that a version shorter than the driver name cannot be followed by the rest
    // of that name.
    std::memset(buffer, 0, sizeof buffer);
    st = system != nullptr ? system->getDriverVersion(buffer, libId) : 0;
    // A failure here leaves the "Driver Name" row already in the object; callers get the status
    // but not an untouched object.
    if (st != 0)
        return st;
    obj["Driver Version"] = json::String(fieldText(buffer, sizeof buffer));
    return 0;
}

// The serial number: the controller's own with the edition 3, else the board's.
std::string serialText(const TZ_CTRL_INFO &info, const TZ_MFC_MFG &mfg) {
    return runOptions().isOEMqarn ? fieldText(info.serialNo, sizeof info.serialNo) : fieldText(mfg.sn, sizeof mfg.sn);
}

// The modes a personality bitmap names; the fourth mode is the enhanced HBA
// mode on controllers of OEM id 2 (`ehba` is its spelling), else JBOD.
std::string personalityText(U8 bitmap, int oem, const char *ehba) {
    static const char *const kModes[] = {"RAID-Mode ", "HBA-Mode ", "SDS-Mode "};
    std::string text;
    // Bits 0 to 3 are read, higher ones are ignored, and the modes are joined by the space that
    // ends each table text. Bitmap 0x03 gives "RAID-Mode HBA-Mode " with that last space kept;
    // bitmap 0 gives an empty string.
    for (unsigned bit = 0; bit < 4; ++bit) {
        if (((bitmap >> bit) & 1) == 0)
            continue;
        text += bit < 3 ? kModes[bit] : (oem == 2 ? ehba : "JBOD-Mode ");
    }
    return text;
}

// All four parts are printed in hexadecimal, in the order domain, bus, device, function: bus 26 on
// domain 0 with device and function 0 reads "00:1a:00:00".
std::string pciAddressText(const TZ_DRV_PCI_INFORMATION &pci) {
    char text[64];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x", pci.domainID, pci.busNumber, pci.deviceNumber,
                  pci.functionNumber);
    return text;
}

} // namespace

// Builds the identity rows from the held controller information, the manufacturing record and a
// few separate queries. Failures of the controller information, the manufacturing record or the
// slot query end the section early, with the rows written so far left in obj. A failed read of the
// manufacturing defaults only drops the "SAS Address" row.
int AdapterDataZfi::getShowBasic(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowBasic");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    TZ_MFC_MFG mfg;
    // Zeroed before the request because its text and date fields are read below as fixed-width
    // data.
    std::memset(&mfg, 0, sizeof mfg);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_MFC_MFG_GET, zfi::mbox(), &mfg, sizeof mfg);
    if (st != 0)
        return st;
    const TZ_CTRL_INFO &info = *tzCtrlInfoPtr_;
    obj["Model"] = json::String(fieldText(info.productName, sizeof info.productName));
    obj["Serial Number"] = json::String(serialText(info, mfg));
    // Bit 10 of adapterOperations4 decides whether the host information is asked for at all.
    // Without it the slot row is absent and getHostInfo cannot fail the section.
    if (bits(offsetof(TZ_CTRL_INFO, adapterOperations4), 16, 10, 1)) {
        U8 slot = 0;
        st = getHostInfo(&slot);
        if (st != 0)
            return st;
        obj["PCI Slot Number"] = json::Number(slot);
    }
    struct tm broken;
    fromFirmwareTime(info.currentFwTime, &broken);
    obj["Current Controller Date/Time"] = json::String(dateText(broken));
    time_t now = std::time(nullptr);
    struct tm host;
    // localtime_r fills the caller's own struct, where localtime would hand out storage shared
    // with other callers in the process.
    localtime_r(&now, &host);
    obj["Current System Date/time"] = json::String(dateText(host));
    if (getMFCdata() == 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(tzMFCDefPtr_->sasAddr));
        // An address of 0 means none is set and shows as "N/A"; any other is printed as plain
        // hexadecimal without a 0x prefix or leading zeros.
        obj["SAS Address"] = json::String(tzMFCDefPtr_->sasAddr == 0 ? std::string("N/A") : std::string(text));
    }
    TZ_DRV_PCI_INFORMATION pci;
    std::memset(&pci, 0, sizeof pci);
    int pciSt = controllerPtr_->getPciInfo(&pci);
    // A failed PCI query shows "NA" and lets the remaining rows be written; its status is kept in
    // pciSt for the return value.
    obj["PCI Address"] = json::String(pciSt == 0 ? pciAddressText(pci) : std::string("NA"));
    U16 mfgWord = 0, reworkWord = 0;
    // mfcDateText wants the packed 16-bit word. Copying the bytes gets it from the record's date
    // fields without reading them through a pointer of another type.
    std::memcpy(&mfgWord, &mfg.mfgDate, sizeof mfgWord);
    std::memcpy(&reworkWord, &mfg.reworkDate, sizeof reworkWord);
    obj["Mfg Date"] = json::String(mfcDateText(mfgWord));
    obj["Rework Date"] = json::String(mfcDateText(reworkWord));
    obj["Revision No"] = json::String(fieldText(mfg.rev, sizeof mfg.rev));
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getShowBasic retCode = %d", pciSt);
    // The result is that of the PCI query, so a nonzero value can come with an otherwise complete
    // section.
    return pciSt;
}

// Collects version rows from three places: fields of the controller information, its list of flash
// components, and the driver queries. The driver rows come last, so a failing driver query returns
// its status with the firmware rows already in place.
int AdapterDataZfi::getShowVersion(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowVersion");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    const TZ_CTRL_INFO &info = *tzCtrlInfoPtr_;
    // When this bit is set, the package rows and the component rows below are both left out.
    // getBasicCtrlInfo tests the same bit for its firmware rows.
    bool split = bits(offsetof(TZ_CTRL_INFO, adapterOperations4), 16, 11, 1) != 0;
    if (!split) {
        std::string package = fieldText(info.packageVersion, sizeof info.packageVersion);
        obj["Firmware Package Build"] = json::String(package);
        // A starting value: if the component list holds an APP entry, the loop below assigns the
        // same key again with that entry's own version.
        obj["Firmware Version"] = json::String(package);
    }
    // Both bits are needed: hwPresent bit 14, which getShowHwConfig shows as "Upgradable CPLD",
    // and adapterOperations3 bit 21, which the operations table lists as "Support CPLDUpdate".
    if (bits(offsetof(TZ_CTRL_INFO, hwPresent), 32, 14, 1) &&
        bits(offsetof(TZ_CTRL_INFO, adapterOperations3), 32, 21, 1))
        obj["CPLD Version"] = json::String(fieldText(info.cpldUserCodeDefinition, sizeof info.cpldUserCodeDefinition));
    char text[32];
    if (bits(offsetof(TZ_CTRL_INFO, adapterOperations6), 32, 10, 1)) {
        // Padded to four hexadecimal digits, so a version of 0x12 reads "0x0012".
        std::snprintf(text, sizeof text, "0x%04X", info.pSoCFirmwareVer);
        obj["PSOC FW Version"] = json::String(text);
        std::snprintf(text, sizeof text, "0x%04X", info.pSoCHardwareVer);
        obj["PSOC Hardware Version"] = json::String(text);
    }
    if (bits(offsetof(TZ_CTRL_INFO, adapterOperations6), 32, 13, 1))
        obj["PSOC Part Number"] = json::String(fieldText(info.pSoCPartNumber, sizeof info.pSoCPartNumber));
    if (!split) {
        static const struct {
            const char *tag;
            const char *key;
        } kTags[] = {{"APP", "Firmware Version"},     {"BIOS", "Bios Version"},       {"BTBL", "Boot Block Version"},
                     {"NVDT", "NVDATA Version"},      {"BOOT", "Bootloader Version"}, {"BCON", "Corvane Version"},
                     {"CTLR", "Ctrl-R Version"},      {"CTLM", "Ctrl-M Version"},     {"ZMT1", "ZMT Version"},
                     {"PCLI", "Preboot CLI Version"}, {"HIIM", "HII Version"},        {"SBR", "SBR Version"},
                     {"CBB", "CBB Version"},          {"HIIA", "HIIA Version"}};
        // The reported count is capped at 8, so a larger one cannot lead the loop past the eight
        // entries it is meant to read. A count of 11 reads 8.
        U32 count = info.imageComponentCount < 8 ? info.imageComponentCount : 8;
        for (U32 i = 0; i < count; ++i) {
            const TZ_FLASH_COMP_INFO &comp = info.imageComponent[i];
            const char *name = reinterpret_cast<const char *>(&comp);
            for (const auto &t : kTags) {
                // The comparison covers the length of the tag, so trailing padding in the entry's
                // name does not matter: "APP " matches "APP". The first matching tag ends the
                // search, and an entry with no match adds no row.
                if (std::strncmp(name, t.tag, std::strlen(t.tag)) == 0) {
                    // An entry starts with its 8-byte name, followed by a version text of up to 32
                    // bytes.
                    obj[t.key] = json::String(fieldText(name + 8, 32));
                    break;
                }
            }
        }
    }
    st = driverRows(controllerPtr_, obj);
    if (st != 0)
        return st;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getShowVersion");
    return 0;
}

// Shows the ids and link data of the controller information first, then asks for the PCI location.
// If that query fails its status is returned, and the id and interface rows stay in obj.
// getBasicCtrlInfo ends by calling this method, so its rows also appear there.
int AdapterDataZfi::getShowBus(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowBus");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    const TZ_CTRL_INFO &info = *tzCtrlInfoPtr_;
    // This bit guards both link rows: the rate, which also needs a PCI-E host interface, and the
    // width at the end.
    bool linkFlag = bits(offsetof(TZ_CTRL_INFO, ldOperations), 32, 18, 1) != 0;
    obj["Vendor Id"] = hexNumber(info.pci.vendorId);
    obj["Device Id"] = hexNumber(info.pci.devId);
    obj["SubVendor Id"] = hexNumber(info.pci.subVendorId);
    obj["SubDevice Id"] = hexNumber(info.pci.subDevId);
    U8 host = info.hostInterface;
    // The tests run from the lowest bit upward and the first set bit wins: a host value of 0x06
    // shows "PCI-E", not "iSCSI". A value with none of the four low bits set shows "UNKNOWN".
    const char *hostText = (host & 1)   ? "PCI-X"
                           : (host & 2) ? "PCI-E"
                           : (host & 4) ? "iSCSI"
                           : (host & 8) ? "SAS-3G"
                                        : "UNKNOWN";
    obj["Host Interface"] = json::String(hostText);
    if ((host & 2) && linkFlag) {
        static const char *const kRates[] = {"16GT/s", "2.5GT/s", "5GT/s", "8GT/s", "16GT/s"};
        U8 speed = info.hostPciLinkSpeed;
        char text[64];
        // The raw code is shown next to its meaning, so an unlisted speed can still be identified:
        // 3 gives "0x03 (8GT/s)" and 7 gives "0x07 (Unrecognized Link Rate)". The bound of 5 is
        // the length of kRates.
        std::snprintf(text, sizeof text, "0x%02x (%s)", speed, speed < 5 ? kRates[speed] : "Unrecognized Link Rate");
        obj["PCIe Link Rate"] = json::String(text);
    }
    U8 deviceSpeed = info.deviceMaxPciLinkSpeed;
    // A nonzero device link speed takes precedence over the interface flags; those are looked at
    // only when the speed is 0.
    if (deviceSpeed != 0) {
        static const char *const kSpeeds[] = {"", "PCIe-2.5GT/s", "PCIe-5GT/s", "PCIe-8GT/s", "PCIe-16GT/s"};
        obj["Device Interface"] = json::String(deviceSpeed < 5 ? kSpeeds[deviceSpeed] : "UNKNOWN");
    } else {
        // The order is the priority: SAS rates from fast to slow, then SATA from fast to slow,
        // then SPI. With deviceInterface 0x30, bits 4 and 5 are set and "SAS-12G" is shown. With
        // no bit set there is no "Device Interface" row.
        static const struct {
            unsigned bit;
            const char *text;
        } kFlags[] = {{7, "SAS-22.5G"}, {5, "SAS-12G"}, {4, "SAS-6G"},    {1, "SAS-3G"},
                      {6, "SATA-6G"},   {3, "SATA-3G"}, {2, "SATA-1-5G"}, {0, "SPI"}};
        for (const auto &f : kFlags) {
            if ((info.deviceInterface >> f.bit) & 1) {
                obj["Device Interface"] = json::String(f.text);
                break;
            }
        }
    }
    TZ_DRV_PCI_INFORMATION pci;
    std::memset(&pci, 0, sizeof pci);
    st = controllerPtr_->getPciInfo(&pci);
    if (st != 0)
        return st;
    obj["Bus Number"] = json::Number(pci.busNumber);
    obj["Device Number"] = json::Number(pci.deviceNumber);
    obj["Function Number"] = json::Number(pci.functionNumber);
    obj["Domain ID"] = json::Number(pci.domainID);
    if (linkFlag) {
        ByteReader r(&pci, sizeof pci);
        U32 caps = r.le32(offsetof(TZ_DRV_PCI_INFORMATION, capability));
        char text[32];
        std::snprintf(text, sizeof text, "X%x Lane(s)", (caps >> 4) & 0x3F);
        obj["PCIe Link Width"] = json::String(text);
    }
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getShowBus");
    return 0;
}

// Mixes three kinds of source with different failure rules. The controller information and the
// personality query end the section on failure; a failed health read lets it finish but is
// returned; a failed battery or OEM read is absorbed.
int AdapterDataZfi::getShowStatus(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowStatus");
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    int oem = 0;
    // The OEM id is used here only to choose the name of the fourth personality mode, so a failed
    // read falls back to 0, which selects the JBOD spelling.
    if (getOem(&oem) != 0)
        oem = 0;
    const TZ_CTRL_INFO &info = *tzCtrlInfoPtr_;
    // Starts as a value the mapping below does not list, so a read that writes nothing ends up as
    // "Unknown".
    U8 health = 0xFF;
    // A health that could not be read is shown unknown and fails the section.
    const int healthRead = rm != nullptr ? rm->readControllerStatus(&health) : -1;
    const char *healthText = health == 0    ? "Optimal"
                             : health == 1  ? "Needs Attention"
                             : health == 2  ? "Safe-Mode"
                             : health == 3  ? "Certificate provision Mode"
                             : health == 15 ? "Failed"
                                            : "Unknown";
    obj["Controller Status"] = json::String(healthText);
    obj["Memory Correctable Errors"] = json::Number(info.memCorrectableErrorCount);
    obj["Memory Uncorrectable Errors"] = json::Number(info.memUnCorrectableErrorCount);
    obj["ECC Bucket Count"] = json::Number(info.eccBucketCount);
    U16 status = info.adapterStatus;
    // Takes a copy of adapterStatus and turns one of its bits into "Yes" or "No". With a status of
    // 0x0021, flag(0) and flag(5) give "Yes" and the other rows "No".
    auto flag = [status](unsigned bit) { return json::String(yesNo(((status >> bit) & 1) != 0)); };
    obj["Any Offline VD Cache Preserved"] = flag(5);
    // The row name is built from the term Resource holds for the battery, so it follows the
    // wording in use instead of being fixed here.
    char key[100];
    std::snprintf(key, sizeof key, "%s Status", Resource::getInstance()->STR_OBJ_BBU);
    // A battery status that cannot be read shows "NA" and fails nothing.
    if (handledRead([this] { return getBatteryInfo(); }) == 0)
        obj[key] = json::Number(tzBatteryInfoPtr_->fwStatus.w);
    else
        obj[key] = json::String("NA");
    obj["PD Firmware Download in progress"] = flag(0);
    obj[runOptions().isOEMqarn ? "Support Drive Firmware Download" : "Support PD Firmware Download"] =
        json::String("Yes");
    obj["Lock Key Assigned"] = flag(1);
    obj["Failed to get lock key on bootup"] = flag(2);
    obj["Lock key has not been backed up"] = flag(3);
    obj["Bios was not detected during boot"] = flag(4);
    obj["Controller must be rebooted to complete security operation"] = flag(6);
    obj["A rollback operation is in progress"] = flag(7);
    obj["SSC Policy is WB"] = flag(9);
    obj["Controller has booted into safe mode"] = flag(10);
    obj["Controller shutdown required"] = json::String(yesNo((info.adapterStatus2 & 1) != 0));
    obj["Controller has booted into certificate provision mode"] = json::String(yesNo((info.adapterStatus2 & 2) != 0));
    // The two lowest bits are taken together: either one is enough for the personality to be asked
    // for.
    if (bits(offsetof(TZ_CTRL_INFO, adapterOperations3), 32, 0, 2) != 0) {
        TZ_CTRL_PERSONALITY_INFO personality;
        std::memset(&personality, 0, sizeof personality);
        st = getPersonality(&personality);
        if (st != 0)
            return st;
        obj["Current Personality"] = json::String(personalityText(personality.personalityBitmap, oem, "eHBA-MODE"));
    }
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getShowStatus retcode = %d", healthRead);
    // The health read's status is returned last, after the rows are written. A failed personality
    // query above returns its own status before this point.
    return healthRead;
}

namespace {

// Whole hours, rounded down: 604800 seconds gives "168 hrs" and 5400 gives "1 hrs". Anything below
// 3600 gives "0 hrs".
std::string hoursText(U32 seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d hrs", static_cast<int>(seconds / 3600));
    return text;
}

// Minutes and seconds are written as fixed zeros, so a time of 14:45:10 is shown as 14:00:00.
std::string hourStamp(const struct tm &t) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d, %02d:00:00", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900,
                  t.tm_hour);
    return text;
}

// Names of the OEM ids this tool knows.
const char *oemName(int oem) {
    switch (oem) {
    case 2:
        return "Halmor";
    case 3:
        return "Dunmar";
    default:
        return "Unknown";
    }
}

// Marks a task that runs without pause. It has to be compared before hoursText is called, which
// would otherwise show it as 1193046 hrs.
const U32 kContinuous = 0xFFFFFFFFu;

} // namespace

// Goes through consistency check, patrol read and battery learn in turn. Failures of the first two
// end the section; a failed battery read becomes "NA". The OEM id is read first and its failure is
// returned, since it decides on the last battery row and gives the "OEMID" text.
int AdapterDataZfi::getShowNextSchdTask(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowNextSchdTask");
    int oem = 0;
    int st = getOem(&oem);
    if (st != 0)
        return st;
    struct tm start;
    // Has to come before the frequency is read: the next statement takes execFreq from the
    // schedule record held by this object, in its plain or its extended form, and expects one of
    // the two to be there.
    st = getCcSchedStartTime(&start);
    if (st != 0)
        return st;
    U32 ccFreq = tzCcScProp_ ? tzCcScProp_->execFreq : tzCcScPropExt_->execFreq;
    obj["Consistency Check Reoccurrence"] = json::String(ccFreq == kContinuous ? "Continuous" : hoursText(ccFreq));
    U8 mode = 0;
    st = getCcSchedMode(&mode);
    if (st != 0)
        return st;
    // Mode 0 has no next launch to show, so the start time read earlier is used only for the other
    // modes.
    obj["Next Consistency check launch"] = json::String(mode == 0 ? std::string("NA") : hourStamp(start));
    st = getPrProperties();
    if (st != 0)
        return st;
    U32 prFreq = tzPrProp_ ? tzPrProp_->execFreq : tzPrPropExt_->execFreq;
    U32 prNext = tzPrProp_ ? tzPrProp_->nextExec : tzPrPropExt_->nextExec;
    // Patrol read has a case of its own for 0, "Unknown". The consistency check above has none and
    // shows 0 as "0 hrs".
    obj["Patrol Read Reoccurrence"] = json::String(prFreq == kContinuous ? std::string("Continuous")
                                                   : prFreq == 0         ? std::string("Unknown")
                                                                         : hoursText(prFreq));
    struct tm prStart;
    fromFirmwareTime(prNext, &prStart);
    obj["Next Patrol Read launch"] = json::String(hourStamp(prStart));
    // Both battery rows rest on one read: a failed one is not asked again
    // for the second row.
    const bool battery = getBBUProperties() == 0;
    // Holds the text for both battery rows. When the read fails it stays "NA" and the second row
    // reuses it without another test.
    std::string learn = "NA";
    if (battery)
        learn = hoursText(tzBBUPropPtr_->autoLearnPeriod);
    obj["Battery learn Reoccurrence"] = json::String(learn);
    // For OEM id 2 the "Next Battery Learn" row is left out, whether or not the battery could be
    // read.
    if (oem != 2) {
        if (battery) {
            struct tm next;
            fromFirmwareTime(tzBBUPropPtr_->nextLearnTime, &next);
            learn = dateText(next);
        }
        obj["Next Battery Learn"] = json::String(learn);
    }
    obj["OEMID"] = json::String(oemName(oem));
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getShowNextSchdTask retCode = %d", 0);
    return 0;
}

// Only the controller information can end this section with its failure status. The later reads
// run through handledRead and are replaced by a text or a stored counter, so their rows are
// present whether or not the hardware answers.
int AdapterDataZfi::getShowHwConfig(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowHwConfig");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    const TZ_CTRL_INFO &info = *tzCtrlInfoPtr_;
    U32 hw = info.hwPresent;
    // Takes a copy of hwPresent and reads one bit of it as "Present" or "Absent"; the bit numbers
    // in the calls below are positions in that word.
    auto present = [hw](unsigned bit) { return json::String(((hw >> bit) & 1) ? "Present" : "Absent"); };
    bool bbuSupported = ((info.adapterOperations >> 7) & 1) != 0;
    char text[64];
    // The precision of 2 stops the read after two characters, so chipRevision needs no terminating
    // NUL.
    std::snprintf(text, sizeof text, " %.2s", reinterpret_cast<const char *>(info.pci.chipRevision));
    obj["ChipRevision"] = json::String(text);
    // The reads after the controller information show a value of their own
    // when they fail ("N/A", "Absent", "Unknown", "NA", the information's
    // counter) and fail nothing; an answer that cannot be so still does.
    std::string fru = "N/A";
    if (bbuSupported) {
        TZ_MFC_MFG_2 mfg2;
        std::memset(&mfg2, 0, sizeof mfg2);
        // The order of the two conditions matters: the first byte of the number is looked at after
        // a successful read. An empty number keeps the "N/A" set above.
        if (handledRead([&] {
                return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_MFC_MFG_2_GET, zfi::mbox(), &mfg2, sizeof mfg2);
            }) == 0 &&
            mfg2.batteryFRU[0] != '\0')
            fru = fieldText(mfg2.batteryFRU, sizeof mfg2.batteryFRU);
    }
    obj["BatteryFRU"] = json::String(fru);
    obj["Front End Port Count"] = json::Number(info.hostPortCount);
    obj["Backend Port Count"] = json::Number(info.devicePortCount);
    if (runOptions().isOEMqarn) {
        // The three conditions are tested in order. Without the hardware bit no battery request is
        // made, and the status word is read only after a successful one. Bit 0 of that word means
        // the pack is missing, so it must be clear for "Present".
        bool pack = (hw & 1) != 0 && handledRead([this] { return getBatteryInfo(); }) == 0 &&
                    (tzBatteryInfoPtr_->fwStatus.w & 1u) == 0;
        obj["Energy Pack"] = json::String(pack ? "Present" : "Absent");
    } else {
        obj["BBU"] = present(0);
    }
    std::string alarm = "On";
    U8 state = 0xFF;
    st = handledRead([&] { return getalarmState(&state); });
    if (st == 0) {
        // Indexed by the state the controller reports. A state of 4 or more keeps the "On" set
        // above.
        static const char *const kStates[] = {"Disable", "On", "Silent", "Absent"};
        if (state < 4)
            alarm = kStates[state];
    } else {
        // 0x22 is the status the battery code below names kNoHardware. Here it means there is no
        // alarm, as opposed to a read that failed for another reason.
        alarm = st == 0x22 ? "Absent" : "Unknown";
    }
    obj["Alarm"] = json::String(alarm);
    obj["Serial Debugger"] = present(3);
    std::snprintf(text, sizeof text, "%dKB", info.nvramSize);
    obj["NVRAM Size"] = json::String(text);
    std::snprintf(text, sizeof text, "%dMB", info.flashSize);
    obj["Flash Size"] = json::String(text);
    std::snprintf(text, sizeof text, "%dMB", info.memorySize);
    obj["On Board Memory Size"] = json::String(text);
    U64 bad = 0, total = 0;
    std::string flash = "NA";
    // The query is the first operand, so it is made even when hardware bit 0 is clear; the size is
    // shown only when both conditions hold, and "NA" otherwise.
    if (handledRead([&] { return adpFlashErase(&bad, false, &total); }) == 0 && (hw & 1) != 0) {
        char size[25] = {0};
        ConvertSizetoUnits(total * 1024, size);
        flash = size;
    }
    obj["Veltro Flash Size"] = json::String(flash);
    obj["TPM"] = present(6);
    obj["On Board Expander"] = present(7);
    obj["Temperature Sensor for ROC"] = present(10);
    obj["Temperature Sensor for Controller"] = present(11);
    obj["Upgradable CPLD"] = present(14);
    obj["Upgradable PSOC"] = present(15);
    U64 ssc = 0;
    // The status is ignored on purpose: a failed read that leaves ssc at 0 and a real size of 0
    // are handled alike, by showing the counter from the controller information.
    handledRead([&] { return getCurrentConfigSSCSize(&ssc); });
    if (ssc == 0) {
        // The same key carries a number in this branch and a text with its unit in the other, so a
        // reader of the report has to accept both.
        obj["Current Size of Brevo (GB)"] = json::Number(info.currentSSCsize);
    } else {
        char size[25] = {0};
        ConvertSizetoUnits(ssc / 2, size);
        obj["Current Size of Brevo (GB)"] = json::String(size);
    }
    obj["Current Size of FW Cache (MB)"] = json::Number(info.cacheMemorySize);
    // The temperature rows appear only with their sensor bit, the same bits 10 and 11 that are
    // shown as "Present" or "Absent" above.
    if ((hw >> 10) & 1)
        obj["ROC temperature(Degree Celsius)"] = json::Number(info.temperatureROC);
    if ((hw >> 11) & 1)
        obj["Ctrl temperature(Degree Celsius)"] = json::Number(info.temperatureCtrl);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getShowHwConfig");
    return 0;
}

// Assigns all three keys each time, so a row object used for the previous policy keeps nothing of
// it.
void AdapterDataZfi::formatPolicyObject(const char *policy, const char *current, const char *defaultValue,
                                        json::Object &row) {
    row["Policy"] = json::String(policy);
    row["Current"] = json::String(current);
    row["Default"] = json::String(defaultValue);
}

// Needs two records, the controller information for what is supported and the properties for the
// current values. The table is built first, then the single switches. Many properties are stored
// as "disable" flags, so several rows show "On" for a stored 0.
int AdapterDataZfi::getShowPolicies(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowPolicies");
    int st = getCtlrInfo();
    if (st == 0)
        st = getTzCtlrProp();
    if (st != 0)
        return st;
    const TZ_CTRL_INFO &info = *tzCtrlInfoPtr_;
    const TZ_CTRL_PROP &prop = *tzCtrlPropPtr_;
    Resource *terms = Resource::getInstance();
    U32 ops = info.adapterOperations;
    U32 ops6 = info.adapterOperations6;
    json::Array table;
    json::Object row;
    char current[100];
    // Reads `current` by reference, so the value must be formatted into it before each call. A
    // policy that is not included is still formatted but does not reach the table.
    auto add = [&](const char *policy, const char *defaultValue, bool included) {
        formatPolicyObject(policy, current, defaultValue, row);
        if (included)
            table.Insert(row);
    };
    std::snprintf(current, sizeof current, "%d sec", prop.predFailPollInterval);
    add("Predictive Fail Poll Interval", "", true);
    std::snprintf(current, sizeof current, "%d", prop.intThrottleCount);
    add("Interrupt Throttle Active Count", "", true);
    std::snprintf(current, sizeof current, "%d us", prop.intThrottleTimeUs);
    add("Interrupt Throttle Completion", "", true);
    std::snprintf(current, sizeof current, "%d %%", prop.rebuildRate);
    // Bits 0 to 4 of adapterOperations gate the five rate rows: rebuild, consistency check,
    // background initialization, reconstruction and patrol read. The adapter operations table uses
    // the same bits for its rate rows.
    add("Rebuild Rate", "30%", (ops >> 0) & 1);
    std::snprintf(current, sizeof current, "%d %%", prop.patrolReadRate);
    add("PR Rate", "30%", (ops >> 4) & 1);
    std::snprintf(current, sizeof current, "%d %%", prop.bgiRate);
    add("BGI Rate", "30%", (ops >> 2) & 1);
    std::snprintf(current, sizeof current, "%d %%", prop.ccRate);
    add("Check Consistency Rate", "30%", (ops >> 1) & 1);
    char key[100];
    std::snprintf(key, sizeof key, "%s Rate", terms->STR_RECON_OBJ);
    std::snprintf(current, sizeof current, "%d %%", prop.reconRate);
    add(key, "30%", (ops >> 3) & 1);
    std::snprintf(current, sizeof current, "%ds", prop.cacheFlushInterval);
    add("Cache Flush Interval", "", true);
    ByteReader r(&info, sizeof info);
    // The interval is the 16-bit value at the start of prop2, read by its offset in the record.
    std::snprintf(current, sizeof current, "%d sec", r.le16(offsetof(TZ_CTRL_INFO, prop2)));
    add("SmartPoll Interval for DirectAttached", "", (ops6 >> 1) & 1);
    const TZ_CTRL_PROP_EXT *ext = tzCtrlPropExtPtr_.get();
    // The extended properties may not be held. Then neither the NVMe thermal poll row nor
    // "Inactivity Print" at the end appears, whatever the capability bits say.
    if (ext != nullptr) {
        std::snprintf(current, sizeof current, "%d sec", ext->ctrlProp2.nvmeThermalPollInterval);
        add("NVMe thermal poll Interval", "", (ops6 >> 27) & 1);
    }
    obj["Policies Table"] = table;
    obj["Flush Time(Default)"] = json::String("4s");
    obj["Drive Coercion Mode"] = json::String(prop.coercionMode == 1   ? "128MB"
                                              : prop.coercionMode == 2 ? "1GB"
                                                                       : "none");
    auto onOff = [](bool on) { return json::String(on ? "On" : "Off"); };
    obj["Auto Rebuild"] = onOff(prop.disableAutoRebuild == 0);
    obj["Battery Warning"] = onOff(prop.disableBatteryWarning == 0);
    obj["ECC Bucket Size"] = json::Number(prop.eccBucketSize);
    // Integer division by 60 turns the stored rate into the hours the label names: 1440 shows 24,
    // and 90 shows 1.
    obj["ECC Bucket Leak Rate (hrs)"] = json::Number(prop.eccBucketLeakRate / 60);
    std::snprintf(key, sizeof key, "Restore %s on Insertion", terms->STR_OBJ_SPARE);
    obj[key] = onOff(prop.restoreHotSpareOnInsertion != 0);
    obj["Expose Enclosure Devices"] = onOff(prop.exposeEnclosureDevices != 0);
    obj[runOptions().isOEMqarn ? "Maintain Drive Fail History" : "Maintain PD Fail History"] =
        onOff(prop.maintainPdFailHistory != 0);
    obj["Reorder Host Requests"] = onOff(prop.disallowHostRequestReordering == 0);
    static const char *const kBackplane[] = {"SGPIO/i2c SEP", "disable auto detect SGPIO",
                                             "disable i2c SEP auto detect", "disable both auto detect"};
    obj["Auto detect BackPlane"] =
        json::String(prop.disableAutoDetectBackplane < 4 ? kBackplane[prop.disableAutoDetectBackplane] : kBackplane[0]);
    obj["Load Balance Mode"] = json::String(prop.loadBalanceMode == 0 ? "Auto" : "None");
    st = getCtlrInfo();
    if (st != 0)
        return st;
    obj["Security Key Assigned"] = onOff(((info.adapterStatus >> 1) & 1) != 0);
    obj["Disable Online Controller Reset"] = onOff(((prop.OnOffProperties >> 10) & 1) != 0);
    obj["Use drive activity for locate"] = onOff(((prop.OnOffProperties >> 15) & 1) != 0);
    // Needs both the capability bit and the extended properties; the pointer is tested because the
    // bit alone does not prove that the record is held.
    if (((ops6 >> 29) & 1) && ext != nullptr)
        obj["Inactivity Print"] = onOff(ext->ctrlProp2.OnOffProperties.enableInactivityPrint != 0);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getShowPolicies");
    return 0;
}

namespace {

// Appends a name to a list joined by ", ".
void listAdd(std::string &list, const std::string &name) {
    if (!list.empty())
        list += ", ";
    list += name;
}

json::String allowed(U8 v) { return json::String(v != 0 ? "Allowed" : "Not Allowed"); }

} // namespace

// Combines the manufacturing defaults, the controller information and a small OEM record. The
// defaults are needed early because the RAID level list consults treatR1EAsR10, long before the
// rows that show the other defaults.
int AdapterDataZfi::getShowCapabilities(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowCapabilities");
    int st = getMFCdata();
    if (st == 0)
        st = getCtlrInfo();
    if (st != 0)
        return st;
    const TZ_CTRL_INFO &info = *tzCtrlInfoPtr_;
    U8 oemRecord[24];
    std::memset(oemRecord, 0, sizeof oemRecord);
    // This record is optional. If the request fails, byte 2 is set to 0 so that SAS counts as not
    // disabled, and the section goes on instead of returning the status.
    if (zfi::sendDcmd(controllerPtr_, kOemRecordOpcode, zfi::mbox(), oemRecord, sizeof oemRecord) != 0) {
        oemRecord[1] = 1;
        oemRecord[2] = 0;
    }
    int oem = oemRecord[0];
    bool sasDisabled = oemRecord[2] != 0;
    U32 mix = info.pdMixSupport;
    U32 ops5 = info.adapterOperations5;
    std::string drives;
    if (mix & 1)
        listAdd(drives, "SAS");
    if (mix & 2)
        listAdd(drives, "SATA");
    if ((ops5 >> 4) & 1)
        listAdd(drives, "NVMe");
    U32 levels = info.raidLevels;
    // Tests one bit of raidLevels. Most bits name a level; bits 10 and 11 only change the text of
    // RAID1 and RAID10. With 0x25, bits 0, 2 and 5 are set and the list reads "RAID0, RAID5,
    // RAID00, RAID10".
    auto has = [levels](unsigned bit) { return ((levels >> bit) & 1) != 0; };
    std::string raid;
    if (has(0))
        listAdd(raid, "RAID0");
    // The longer text needs bit 10 set and treatR1EAsR10 equal to 0. In any other case a set bit 1
    // gives plain "RAID1".
    if (has(1))
        listAdd(raid, has(10) && tzMFCDefPtr_->treatR1EAsR10 == 0 ? "RAID1(2 or more drives)" : "RAID1");
    if (has(2))
        listAdd(raid, "RAID5");
    if (has(3))
        listAdd(raid, "RAID1E");
    if (has(4))
        listAdd(raid, "RAID6");
    // The only level with an inverted bit: RAID00 is listed when bit 9 is clear, so it shows up
    // even when no other level bit is set.
    if (!has(9))
        listAdd(raid, "RAID00");
    if (has(5))
        listAdd(raid, has(11) ? "RAID10(2 or more drives per span)" : "RAID10");
    if (has(6))
        listAdd(raid, "RAID50");
    if (has(7))
        listAdd(raid, "RAID60");
    obj["Supported Drives"] = json::String(drives.empty() ? std::string("NONE") : drives);
    obj["RAID Level Supported"] = json::String(raid);
    obj[oem == 2 ? "Enable SystemPD" : "Enable JBOD"] =
        json::String(yesNo((info.properties.OnOffProperties >> 13) & 1));
    st = getMFCdata();
    if (st != 0)
        return st;
    // Bound after the second getMFCdata call, so the reference names the record held from that
    // point on.
    const TZ_MFC_DEFAULTS &mfc = *tzMFCDefPtr_;
    obj["Mix in Enclosure"] = allowed(mfc.allowMixInEnclosure);
    obj["Mix of SAS/SATA of HDD type in VD"] = allowed(mfc.allowMixInLD);
    obj["Mix of SAS/SATA of SSD type in VD"] = allowed(mfc.allowSSDMixInLD);
    obj["Mix of SSD/HDD in VD"] = allowed(mfc.allowMixSSDHDDInLD);
    obj["SAS Disable"] = json::String(yesNo(sasDisabled));
    obj["Max Arms Per VD"] = json::Number(info.maxArms);
    obj["Max Spans Per VD"] = json::Number(info.maxSpans);
    obj["Max Arrays"] = json::Number(info.maxArrays);
    obj["Max VD per array"] = json::Number(info.maxLdsPerArray);
    obj["Max Number of VDs"] = json::Number(info.maxLDs);
    obj["Max Parallel Commands"] = json::Number(info.maxConcurrentCmds);
    obj["Max SGE Count"] = json::Number(info.maxSGECount);
    char text[64];
    std::snprintf(text, sizeof text, "%d sectors", static_cast<int>(info.maxRequestSize));
    obj["Max Data Transfer Size"] = json::String(text);
    obj["Max Strips PerIO"] = json::Number(info.maxStripsPerIo);
    obj["Max Configurable Brevo Size(GB)"] = json::Number(info.maxConfigurableSSCSize);
    obj["Max Transportable DGs"] = json::Number(info.maxTransportableVDs);
    U16 onOff2 = info.properties.OnOffProperties2;
    obj["Enable Snapdump"] = json::String(yesNo((onOff2 >> 4) & 1));
    // This bit turns unmap off, so the row shows "Yes" when it is clear. The rows before and after
    // it read their bits directly.
    obj["Enable SCSI Unmap"] = json::String(yesNo(((onOff2 >> 5) & 1) == 0));
    obj["Read cache bypass enabled for Parity RAID LDs"] = json::String(yesNo((onOff2 >> 7) & 1));
    obj["FDE Drive Mix Support"] = json::String(yesNo((ops5 >> 9) & 1));
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getShowCapabilities");
    return 0;
}

// Draws on four records in turn: manufacturing defaults, controller information, BIOS data and
// controller properties. A failure in the middle returns at once and leaves the rows of the
// earlier records in obj.
int AdapterDataZfi::getShowBoot(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowBoot");
    int st = getMFCdata();
    if (st == 0)
        st = getCtlrInfo();
    if (st != 0)
        return st;
    const TZ_MFC_DEFAULTS &mfc = *tzMFCDefPtr_;
    obj["BIOS Enumerate VDs"] = json::Number(mfc.biosEnumerateLds);
    st = getBIOSData();
    if (st != 0)
        return st;
    const TZ_BIOS_DATA &bios = *tzBiosDataPtr_;
    auto onOff = [](bool on) { return json::String(on ? "On" : "Off"); };
    // A stored 0 means stop, which matches the setters: setbiosSOEStatus(1) stores 0. Every other
    // stored value shows "Off".
    obj["Stop BIOS on Error"] = onOff(bios.continueOnError == 0);
    obj["Delay during POST"] = json::Number(mfc.delayPOST);
    static const char *const kSpinDown[] = {"None", "Internal Only", "external only", "all"};
    // Four texts for modes 0 to 3; a larger mode is shown as "None".
    obj["Spin Down Mode"] = json::String(mfc.spindownMode < 4 ? kSpinDown[mfc.spindownMode] : kSpinDown[0]);
    obj["Enable Ctrl-R"] = json::String(yesNo(mfc.disableCtrlR == 0));
    obj["Enable Corvane"] = json::String(yesNo(mfc.enableCorvane != 0));
    obj["Enable PreBoot CLI"] = json::String(yesNo(mfc.disableBootCLI == 0));
    // doNotExpose is a negative flag, as are disableCtrlR and disableBootCLI above, so 0 reads
    // "Yes" for these three. enableCorvane is positive and is compared the other way round.
    obj["Enable BIOS"] = json::String(yesNo(bios.doNotExpose == 0));
    st = getTzCtlrProp();
    if (st != 0)
        return st;
    const TZ_CTRL_PROP &prop = *tzCtrlPropPtr_;
    obj["Max Drives to Spinup at One Time"] = json::Number(prop.spinupDriveCount);
    // This limit comes from the controller information fetched at the start, while the spin-up
    // values around it come from the properties.
    obj["Maximum number of direct attached drives to spin up in 1 min"] =
        json::Number(tzCtrlInfoPtr_->maxDAPdCountSpinup60);
    obj["Delay Among Spinup Groups (sec)"] = json::Number(prop.spinupDelay);
    obj["Allow Boot with Preserved Cache"] = onOff(((prop.OnOffProperties >> 11) & 1) != 0);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getShowBoot");
    return 0;
}

// Splits on the number of nodes the controller can have. With 0 or 1 there is no cluster and a
// short form with three rows is returned; from 2 upward the domain, the peer and the reasons for a
// mismatch are shown.
int AdapterDataZfi::getShowClusterInfo(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowClusterInfo");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    const TZ_CTRL_INFO &info = *tzCtrlInfoPtr_;
    bool cluster = info.maxHANodes > 1;
    obj["Topology Type"] = json::String(cluster ? "Server Storage Cluster" : "None");
    if (!cluster) {
        // This point is reached with 0 or 1 nodes, so the row separates a controller that permits
        // no cluster (0) from a single node (1).
        obj["Cluster Permitted"] = json::String(yesNo(info.maxHANodes != 0));
        obj["Cluster Active"] = json::String(yesNo(info.clusterActive != 0));
        return 0;
    }
    std::string domain;
    for (size_t i = 0; i < sizeof info.clusterId; ++i) {
        U8 b = static_cast<U8>(info.clusterId[i]);
        // Bytes of 0xFF are left out of the id instead of being printed: 0A FF 31 becomes "0a31".
        if (b == 0xFF)
            continue;
        char hex[4];
        // b is unsigned, so the conversion yields at most two digits, which fit the buffer of 4
        // with their NUL. A signed byte of 0x80 or more would be extended to eight digits.
        std::snprintf(hex, sizeof hex, "%02x", b);
        domain += hex;
    }
    obj["Domain Id"] = json::String(domain);
    U32 flags = info.cluster;
    auto flag = [flags](unsigned bit) { return ((flags >> bit) & 1) != 0; };
    // Bit 0 decides first: clear, the peer is "Inactive" whatever bit 1 holds. With bit 0 set, bit
    // 1 makes the difference between "Incompatible" and "Active".
    obj["Peer Controller Status"] = json::String(flag(0) && flag(1) ? "Incompatible" : flag(0) ? "Active" : "Inactive");
    obj["Maximum Controller Nodes"] = json::Number(info.maxHANodes);
    // Without bit 7 there is no auto-balance row. With it, the key depends on adapterOperations2
    // bit 24: "ConfigAutoBalance" carries the setting, "Configuration Auto Balance" says it is not
    // supported.
    if (flag(7)) {
        if ((info.adapterOperations2 >> 24) & 1)
            obj["ConfigAutoBalance"] =
                json::String(((info.properties.OnOffProperties >> 22) & 1) ? "Enable" : "Disable");
        else
            obj["Configuration Auto Balance"] = json::String("Not supported");
    }
    static const struct {
        unsigned bit;
        const char *text;
    } kDetails[] = {{2, "Hardware Incompatible"},
                    {3, "FW Level Mismatch"},
                    {4, "Controller Property Mismatch"},
                    {6, "Cluster is Passive"},
                    {8, "Security key mismatch between controllers"}};
    json::Array details;
    for (const auto &d : kDetails) {
        // Bits that are not set add nothing, so the array holds just the reasons that apply, in
        // table order. With flags 0x0C it has two rows, hardware and firmware level.
        if (!flag(d.bit))
            continue;
        json::Object row;
        row["Details"] = json::String(d.text);
        details.Insert(row);
    }
    // The value is a text when there is nothing to report and an array of rows otherwise; a reader
    // of the report has to handle both types.
    if (details.Empty())
        obj["Incompatible Details"] = json::String("None");
    else
        obj["Incompatible Details"] = details;
    return 0;
}

// Key management is shown only where adapterOperations bit 29 supports it. Without that bit the
// single "Capability" row is the whole answer and the BIOS data is not fetched.
int AdapterDataZfi::getSecureEKMSDetails(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getSecureEKMSDetails");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    bool ekm = ((tzCtrlInfoPtr_->adapterOperations >> 29) & 1) != 0;
    obj["Capability"] = json::String(ekm ? "Supported" : "Not Supported");
    if (!ekm)
        return 0;
    st = getBIOSData();
    if (st != 0)
        return st;
    // Either of the two bits in 0x11 is enough: a status of 0x01 or 0x10 shows "Available", 0x02
    // does not.
    obj["Boot Agent"] = json::String((tzBiosDataPtr_->EKMStatus & 0x11) != 0 ? "Available" : "Not Available");
    obj["Configured"] = json::String(yesNo(tzCtrlInfoPtr_->lockKeyBinding == 4));
    return 0;
}

int AdapterDataZfi::getSecureBootDetails(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getSecureBootDetails");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    // Four flags of one byte, shown in another order than they are stored: soft mode in bit 0,
    // hard mode in bit 1, enabled in bit 2, key update in bit 3. A value of 0x06 reads as enabled
    // and hard, with no soft mode and no update pending.
    U8 d = tzCtrlInfoPtr_->secureBootDetails;
    obj["Secure Boot Enabled"] = json::String(yesNo((d >> 2) & 1));
    obj["Controller in Soft Secure Mode"] = json::String(yesNo(d & 1));
    obj["Controller in Hard Secure Mode"] = json::String(yesNo((d >> 1) & 1));
    obj["Key Update Pending"] = json::String(yesNo((d >> 3) & 1));
    obj["Remaining Secure Boot Key Slots"] = json::Number(tzCtrlInfoPtr_->secureBootHashSlotsRemaining);
    return 0;
}

// Shows mostly the manufacturing defaults, not the settings in force. The exceptions are the
// power-save policy and the spin-down time, which come from the controller properties; a failure
// to read those returns after the strip, cache and phy rows have been written.
int AdapterDataZfi::getShowDefaults(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowDefaults");
    int st = getMFCdata();
    if (st == 0)
        st = getCtlrInfo();
    if (st != 0)
        return st;
    const TZ_MFC_DEFAULTS &mfc = *tzMFCDefPtr_;
    U32 ldOps = tzCtrlInfoPtr_->ldOperations;
    auto onOff = [](bool on) { return json::String(on ? "On" : "Off"); };
    // Takes exactly 1 as yes, so any other nonzero value shows "No". The rows written with != 0
    // are looser and accept every nonzero value.
    auto yesIf1 = [](U8 v) { return json::String(yesNo(v == 1)); };
    char text[100];
    obj["Phy Polarity"] = json::Number(mfc.phyPolarity);
    obj["Phy PolaritySplit"] = json::Number(mfc.phyPolaritySplit);
    // The size is coded as a power of two: n stands for 2^(n-1) KB, so 1 gives 1 KB and 7 gives 64
    // KB. Code 0 would give 0.5, which the cast cuts to 0, hence the separate text of 512 bytes.
    if (mfc.stripeSize == 0)
        std::snprintf(text, sizeof text, "512Bytes");
    else
        std::snprintf(text, sizeof text, "%d KB", static_cast<int>(std::pow(2.0, mfc.stripeSize - 1.0)));
    obj["Strip Size"] = json::String(text);
    // 0 and 2 have their own texts and every other value shows "WB". The read policy below follows
    // the same pattern with "RA".
    obj["Write Policy"] = json::String(mfc.writeBack == 0 ? "WT" : mfc.writeBack == 2 ? "Adaptive" : "WB");
    obj["Read Policy"] = json::String(mfc.readAhead == 0 ? "No Read Ahead" : mfc.readAhead == 2 ? "Adaptive" : "RA");
    obj["Cache When BBU Bad"] = onOff(mfc.cacheWhenBBUBad != 0);
    obj["Cached IO"] = onOff(mfc.cachedIo != 0);
    st = getTzCtlrProp();
    if (st != 0)
        return st;
    const TZ_CTRL_PROP &prop = *tzCtrlPropPtr_;
    // Stays in place for policy values the switch does not list.
    const char *ps = "Controller Defined";
    switch (prop.defaultLdPSPolicy) {
    case 1:
    case 5:
        ps = "Automatic";
        break;
    case 2:
        ps = "Maximum with caching";
        break;
    case 6:
        // Policy 6 has two names. The longer one is used when ldOperations bit 13 is set, the bit
        // listed as "Support Powersave Max With Cache", to tell it from policy 2.
        ps = ((ldOps >> 13) & 1) ? "Maximum without caching" : "Maximum";
        break;
    case 0xFF:
        ps = "None";
        break;
    default:
        break;
    }
    obj["VD PowerSave Policy"] = json::String(ps);
    obj["Default spin down time (mins)"] = json::Number(prop.spinDownTime);
    obj["Coercion Mode"] = json::String(mfc.coercion == 1 ? "128 MB" : mfc.coercion == 2 ? "1 GB" : "None");
    obj["ZCR Config"] = json::String(mfc.zcrConfig == 1                                 ? "RADIOS"
                                     : (mfc.zcrConfig >= 0x10 && mfc.zcrConfig <= 0x1F) ? "IDSEL"
                                                                                        : "Unknown");
    obj["Max Chained Enclosures"] = json::Number(mfc.maxChainedEnclosures);
    bool qarn = runOptions().isOEMqarn;
    obj[qarn ? "Direct Drive Mapping" : "Direct PD Mapping"] = yesIf1(mfc.directPdMapping);
    // The buffer is used here for a key, not a value, because the word for a spare comes from
    // Resource.
    std::snprintf(text, sizeof text, "Restore %s on Insertion", Resource::getInstance()->STR_OBJ_SPARE);
    obj[text] = yesIf1(mfc.restoreHotSpareOnInsertion);
    obj["Expose Enclosure Devices"] = yesIf1(mfc.exposeEnclosureDevices);
    obj[qarn ? "Maintain Drive Fail History" : "Maintain PD Fail History"] = yesIf1(mfc.maintainPdFailHistory);
    obj["Zero Based Enclosure Enumeration"] = yesIf1(mfc.zeroBasedEnclEnumeration);
    obj["Disable Puncturing"] = yesIf1(mfc.disablePuncturing);
    obj["EnableLDBBM"] = yesIf1(mfc.enableLDBBM);
    obj["DisableHII"] = json::String(yesNo(mfc.disableHII != 0));
    obj["Un-Certified Hard Disk Drives"] = json::String(mfc.allowUnCertifiedHDDs == 1   ? "Allow"
                                                        : mfc.allowUnCertifiedHDDs == 2 ? "Warn & Allow"
                                                                                        : "Block");
    obj["SMART Mode"] = json::String(mfc.smartMode == 1 ? "Disable" : mfc.smartMode == 2 ? "Mode 2" : "Mode 6");
    obj["Enable LED Header"] = yesIf1(mfc.enableLedHeaders);
    obj["LED Show Drive Activity"] = yesIf1(mfc.driveActivityLed);
    obj["Dirty LED Shows Drive Activity"] = yesIf1(mfc.dirtyLedShowsDriveActivity);
    obj["EnableCrashDump"] = yesIf1(mfc.enableCrashDump);
    obj["Disable Online Controller Reset"] = yesIf1(mfc.disableOnlineCtrlReset);
    obj["Treat Single span R1E as R10"] = yesIf1(mfc.treatR1EAsR10);
    obj["Power Saving option"] = json::String(mfc.disablePowerSavings == 0xFF ? "Disabled" : "Enabled");
    obj[qarn ? "Serial Log In Flash" : "TTY Log In Flash"] = json::String(yesNo(mfc.ttyLogInFlash != 0));
    obj["Auto Enhanced Import"] = json::String(yesNo(mfc.autoEnhancedImport != 0));
    static const char *const kBreakMirror[] = {"supported for all redundant RAID levels", "single span R1",
                                               "all R1 and R10 combinations", "N/A"};
    obj["BreakMirror RAID Support"] =
        json::String(((ldOps >> 14) & 1) ? kBreakMirror[mfc.breakMirrorRAIDSupport & 3] : "No");
    obj["Disable Join Mirror"] = json::String(yesNo(mfc.disableJoinMirror != 0));
    obj["Enable Shield State"] = json::String(yesNo(mfc.enableShieldState != 0));
    // A timer of 0 means the default, shown as 60 seconds.
    std::snprintf(text, sizeof text, "%d sec", mfc.detectCMETimer == 0 ? 60 : mfc.detectCMETimer);
    obj["Time taken to detect CME"] = json::String(text);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getShowDefaults");
    return 0;
}

namespace {

// One row of a table that turns a component's name in the firmware record into the label of the
// report.
struct ComponentLabel {
    const char *prefix;
    // Number of leading characters that must match. It may cover a blank: "APP " with 4 demands
    // the blank, while "APP" with 3 accepts whatever follows.
    size_t compared;
    const char *label;
};

// Returns the first row whose prefix matches, so the order would matter if one prefix began
// another. Null means the component has no label; both callers skip such a component.
const ComponentLabel *labelOf(const char *name, const ComponentLabel *table, size_t rows) {
    for (size_t i = 0; i < rows; ++i)
        if (std::strncmp(name, table[i].prefix, table[i].compared) == 0)
            return &table[i];
    return nullptr;
}

// PSOC and PBLP share one label. getShowPendingImages writes a separate row per component, so both
// can appear side by side.
const ComponentLabel kPendingLabels[] = {
    {"APP", 3, "Firmware Version"},     {"BIOS", 4, "Bios Version"},       {"BTBL", 4, "Boot Block Version"},
    {"NVDT", 4, "NVDATA Version"},      {"BOOT", 4, "Bootloader Version"}, {"BCON", 4, "Corvane Version"},
    {"CTLR", 4, "Ctrl-R Version"},      {"CTLM", 4, "Ctrl-M Version"},     {"ZMT1", 4, "ZMT Version"},
    {"PCLI", 4, "Preboot CLI Version"}, {"HIIM", 4, "HII Version"},        {"SBR", 3, "SBR Version"},
    {"PSOC", 4, "PSOC Version"},        {"PBLP", 4, "PSOC Version"},       {"CBB", 3, "CBB Version"},
    {"HIIA", 4, "HIIA Version"}};

// Labels for imageObject, which uses them as keys. They differ from the pending labels in places,
// such as "FW Version" for the application image.
const ComponentLabel kFlashLabels[] = {
    {"BIOS", 4, "BIOS Version"},       {"HIIM", 4, "HIIM Version"},       {"HIIA", 4, "HIIA Version"},
    {"APP ", 4, "FW Version"},         {"NVDT", 4, "NVDATA Version"},     {"BOOT", 4, "BOOT Version"},
    {"CPLD", 4, "CPLD Version"},       {"CTLR", 4, "CTLR Version"},       {"PCLI", 4, "PCLI Version"},
    {"BTBL", 4, "Boot Block Version"}, {"SGFW", 4, "SGFW Version"},       {"MBBL", 4, "Master Boot Block Version"},
    {"CBB ", 4, "CBB Version"},        {"PACKAGE", 7, "FW Package Build"}};

const size_t kComponentSize = sizeof(TZ_FLASH_COMP_INFO);
const size_t kNameWidth = 8;
const size_t kVersionWidth = 32;

// The image object of one flash-component list: label to version. The
// components read are the ones the list's bytes hold.
json::Object imageObject(const std::vector<U8> &list) {
    json::Object image;
    // The list starts with 8 bytes of header. A shorter one has no count to read and gives an
    // empty object; the check also keeps the subtraction below from wrapping around.
    if (list.size() < 8)
        return image;
    ByteReader r(list.data(), list.size());
    U32 count = r.le32(4);
    // Whole components that the bytes can hold. The loop stops at the smaller of this and the
    // stated count: a count of 10 over bytes for 6 reads 6, and a partial entry at the end is
    // ignored.
    size_t held = (list.size() - 8) / kComponentSize;
    for (U32 i = 0; i < count && i < held; ++i) {
        const char *comp = reinterpret_cast<const char *>(list.data() + 8 + i * kComponentSize);
        // One byte longer than the stored name, so it stays terminated even when the name fills
        // all 8 bytes.
        char name[kNameWidth + 1] = {0};
        std::memcpy(name, comp, kNameWidth);
        const ComponentLabel *l = labelOf(name, kFlashLabels, sizeof kFlashLabels / sizeof kFlashLabels[0]);
        if (l != nullptr)
            image[l->label] = json::String(fieldText(comp + kNameWidth, kVersionWidth));
    }
    return image;
}

} // namespace

// Lists firmware images waiting to be activated. With none, an "Image name" row says so; otherwise
// "Details" holds an array of name and version rows. Both cases return 0.
int AdapterDataZfi::getShowPendingImages(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowPendingImages");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    const TZ_CTRL_INFO &info = *tzCtrlInfoPtr_;
    if (info.pendingImageComponentCount == 0) {
        obj["Image name"] = json::String("No pending images");
    } else {
        json::Array details;
        // The record holds eight components; a larger count reads those.
        U32 count = info.pendingImageComponentCount < 8 ? info.pendingImageComponentCount : 8;
        for (U32 i = 0; i < count; ++i) {
            const char *comp = reinterpret_cast<const char *>(&info.pendingImageComponent[i]);
            char name[kNameWidth + 1] = {0};
            std::memcpy(name, comp, kNameWidth);
            std::string version = fieldText(comp + kNameWidth, kVersionWidth);
            // Logged before the label lookup, so a component without a label leaves a trace here
            // although the report omits it.
            DEBUG_LOG(4, "Component-%s version-%s\n", name, version.c_str());
            const ComponentLabel *l = labelOf(name, kPendingLabels, sizeof kPendingLabels / sizeof kPendingLabels[0]);
            if (l == nullptr)
                continue;
            json::Object row;
            row["Name"] = json::String(l->label);
            row["Version"] = json::String(version);
            details.Insert(row);
        }
        // Written even if no component had a label, in which case the array is empty.
        obj["Details"] = details;
    }
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getShowPendingImages retcode = %d", 0);
    return 0;
}

// Turns the raw component lists into one object per image. getFwCompData has to run first, as the
// lists and PendingCount used below are members it is called to fill.
int AdapterDataZfi::getShowDualImages(json::Object &obj) {
    int st = getFwCompData();
    if (st != 0)
        return st;
    // An empty active list is an error, and so is an empty pending list while PendingCount says
    // there is something pending. Both are checked before anything is written to obj.
    if (activeFlash_.empty() || (pendingFlash_.empty() && PendingCount != 0))
        return -1;
    obj["Active Firmware"] = imageObject(activeFlash_);
    // The controller information is not fetched here. If it is not held, or bit 9 ("Support Dual
    // Fw Image") is clear, the backup image is left out without an error.
    if (tzCtrlInfoPtr_ && ((tzCtrlInfoPtr_->adapterOperations4 >> 9) & 1)) {
        // With the bit set a backup list is expected, so an empty one fails the call; "Active
        // Firmware" has been written by then.
        if (backupFlash_.empty())
            return -1;
        obj["Backup Firmware"] = imageObject(backupFlash_);
    }
    if (PendingCount != 0)
        obj["Pending Firmware"] = imageObject(pendingFlash_);
    return 0;
}

namespace {

using OpRow = AdapterDataZfi::OpRow;
using Op = OpRow::Op;

// Words of the adapter table: 1-6 adapterOperations to adapterOperations6,
// 7 the drive firmware download flags.
const OpRow kAdapterOps[] = {
    {"Rebuild Rate", 1, 0, Op::Plain, 0, 0},
    {"CC Rate", 1, 1, Op::Plain, 0, 0},
    {"BGI Rate ", 1, 2, Op::Plain, 0, 0},
    {"RECON", 1, 3, Op::Recon, 0, 0},
    {"Patrol Read Rate", 1, 4, Op::Plain, 0, 0},
    {"Alarm Control", 1, 5, Op::Plain, 0, 0},
    {"Cluster Support", 1, 6, Op::Plain, 0, 0},
    {"BBU", 0, 0, Op::Battery, 0, 0},
    {"Spanning", 1, 8, Op::Plain, 0, 0},
    {"Dedicated %s", 1, 9, Op::Spare, 0, 0},
    {"Revertible %ss", 1, 10, Op::Spare, 0, 0},
    {"Foreign Config Import", 1, 11, Op::Plain, 0, 0},
    {"Self Diagnostic", 1, 12, Op::Plain, 0, 0},
    {"Allow Mixed Redundancy on Array", 1, 13, Op::Plain, 0, 0},
    {"Global %ss", 1, 14, Op::Spare, 0, 0},
    {"Deny SCSI Passthrough", 1, 15, Op::Plain, 0, 0},
    {"Deny SMP Passthrough", 1, 16, Op::Plain, 0, 0},
    {"Deny STP Passthrough", 1, 17, Op::Plain, 0, 0},
    {"Support more than 8 Phys", 1, 18, Op::Plain, 0, 0},
    {"FW and Event Time in GMT", 1, 19, Op::Plain, 0, 0},
    {"Support Enhanced Foreign Import", 1, 20, Op::Plain, 0, 0},
    {"Support Enclosure Enumeration", 1, 21, Op::Plain, 0, 0},
    {"Support Allowed Operations", 1, 22, Op::Plain, 0, 0},
    {"Abort CC on Error", 1, 23, Op::Plain, 0, 0},
    {"Support Multipath", 1, 24, Op::Plain, 0, 0},
    {"Support Odd & Even Drive count in RAID1E", 1, 25, Op::Plain, 0, 0},
    {"Support Security", 1, 26, Op::Plain, 0, 0},
    {"Support Config Page Model", 1, 27, Op::Plain, 0, 0},
    {"Support the OCE without adding drives", 1, 28, Op::Plain, 0, 0},
    {"Support EKM", 1, 29, Op::Plain, 0, 0},
    {"Snapshot Enabled", 1, 30, Op::Plain, 0, 0},
    {"Support PI", 2, 0, Op::Plain, 0, 0},
    {"Support LDPI Type1", 2, 1, Op::Plain, 2, 0},
    {"Support LDPI Type2", 2, 2, Op::Plain, 2, 0},
    {"Support LDPI Type3", 2, 3, Op::Plain, 2, 0},
    {"Support Ld BBM Info", 2, 4, Op::Plain, 0, 0},
    {"Support Shield State", 2, 5, Op::Plain, 0, 0},
    {"Block SSD Write Disk Cache Change", 2, 6, Op::Plain, 0, 0},
    {"Support Suspend Resume BG ops", 2, 7, Op::Plain, 0, 0},
    {"Support Emergency Spares", 2, 8, Op::Plain, 0, 0},
    {"Support Set Link Speed", 2, 9, Op::Plain, 0, 0},
    {"JBOD", 2, 11, Op::Jbod, 0, 0},
    {"Support Perf Tuning", 2, 13, Op::Plain, 0, 0},
    {"Support SSD PatrolRead", 2, 14, Op::Plain, 0, 0},
    {"Real Time Scheduler", 2, 15, Op::Plain, 0, 0},
    {"Support Reset Now", 2, 16, Op::Plain, 0, 0},
    {"Support Emulated Drives", 2, 17, Op::Plain, 0, 0},
    {"Headless Mode", 2, 18, Op::Plain, 0, 0},
    {"Dedicated %ss Limited", 2, 19, Op::Spare2, 0, 0},
    {"Point In Time Progress", 2, 21, Op::Plain, 0, 0},
    {"Extended LD", 3, 5, Op::Plain, 0, 0},
    {"Support Uneven span ", 2, 20, Op::Plain, 0, 0},
    {"Support Config Auto Balance", 2, 24, Op::Plain, 0, 0},
    {"Support Maintenance Mode", 2, 29, Op::Plain, 0, 0},
    {"Support Diagnostic results", 2, 30, Op::Plain, 0, 0},
    {"Support Ext Enclosure", 2, 28, Op::Plain, 0, 0},
    {"Support Sesmonitoring", 3, 16, Op::Plain, 0, 0},
    {"Support SecurityonJBOD", 3, 18, Op::Plain, 0, 0},
    {"Support ForceFlash", 3, 15, Op::Plain, 0, 0},
    {"Support DisableImmediateIO", 3, 3, Op::Plain, 0, 0},
    {"Support LargeIOSupport", 3, 30, Op::Plain, 0, 0},
    {"Support DrvActivityLEDSetting", 3, 13, Op::Plain, 0, 0},
    {"Support FlushWriteVerify", 3, 27, Op::Plain, 0, 0},
    {"Support CPLDUpdate", 3, 21, Op::Plain, 0, 0},
    {"Support ForceTo512e", 3, 10, Op::Plain, 0, 0},
    {"Support discardCacheDuringLDDelete", 3, 19, Op::Plain, 0, 0},
    {"Support JBOD Write cache", 3, 22, Op::Plain, 0, 0},
    {"Support Large QD Support", 3, 28, Op::Plain, 0, 0},
    {"Support Ctrl Info Extended", 4, 0, Op::Plain, 0, 0},
    {"Support AES Encryption Algorithm", 4, 2, Op::Plain, 0, 0},
    {"Support Encrypted MFC", 4, 3, Op::Plain, 0, 0},
    {"Support Snapdump", 5, 8, Op::Plain, 0, 0},
    {"Support Force Personality Change", 5, 10, Op::Plain, 0, 0},
    {"Support Dual Fw Image", 4, 9, Op::Plain, 0, 0},
    {"Support PSOC Update", 5, 11, Op::Plain, 0, 0},
    {"Support Secure Boot", 5, 12, Op::Plain, 0, 0},
    {"Support Debug Queue", 3, 8, Op::Plain, 0, 0},
    {"Support Least Latency Mode", 5, 15, Op::Inverted, 0, 0},
    {"Support OnDemand Snapdump", 5, 13, Op::Plain, 0, 0},
    {"Support Clear Snapdump", 5, 14, Op::Plain, 0, 0},
    {"Support FW Triggered Snapdump", 5, 20, Op::Inverted, 5, 8},
    {"Support PHY current speed", 5, 24, Op::Plain, 0, 0},
    {"Support Lane current speed", 5, 25, Op::Plain, 0, 0},
    {"Support NVMe Width", 5, 26, Op::Plain, 0, 0},
    {"Support Lane DeviceType", 5, 27, Op::Plain, 0, 0},
    {"Support Extended Drive performance Monitoring", 5, 28, Op::Plain, 0, 0},
    {"Support NVMe Repair", 5, 29, Op::Plain, 0, 0},
    {"Support Platform Security", 5, 30, Op::Plain, 0, 0},
    {"Support None Mode Params", 5, 31, Op::Plain, 0, 0},
    {"Support Extended Controller Property", 6, 3, Op::Plain, 0, 0},
    {"Support Smart Poll Interval for DirectAttached", 6, 1, Op::Plain, 0, 0},
    {"Support Write Journal Pinning", 6, 5, Op::Plain, 0, 0},
    {"Support SMP Passthru with Port Number", 6, 4, Op::Plain, 0, 0},
    {"Support SnapDump Preboot Trace Buffer Toggle", 6, 0, Op::Plain, 0, 0},
    {"Support Parity Read Cache Bypass", 6, 7, Op::Plain, 0, 0},
    {"Support NVMe Init Error Device ConnectorIndex", 6, 6, Op::Plain, 0, 0},
    {"Support VolatileKey", 6, 12, Op::Plain, 0, 0},
    {"Support PSOC Part Information", 6, 13, Op::Plain, 0, 0},
    {"Support Slow array threshold calculation", 6, 14, Op::Plain, 0, 0},
    {"Support PCIe Reference Clock override", 6, 15, Op::Plain, 0, 0},
    {"Support Target ID Reuse", 6, 16, Op::Plain, 6, 16},
    {"Support PCIe PERST override", 6, 17, Op::Plain, 0, 0},
    {"Support Drive FW Download Mask", 6, 18, Op::Plain, 0, 0},
    {"Support Drive FW Download Mode-5", 7, 0, Op::Inverted, 6, 18},
    {"Support Drive FW Download Mode-7", 7, 1, Op::Inverted, 6, 18},
    {"Support Drive FW Download Mode-E", 7, 2, Op::Inverted, 6, 18},
    {"Supported Drive FW Download Chunk Size", 0, 0, Op::Chunk, 6, 19},
    {"Support Start of day PL log capture", 6, 20, Op::Plain, 0, 0},
    {"Support Drive Unrecovered Medium Error Count", 6, 21, Op::Plain, 0, 0},
    {"Support Report Delay OCR Range", 6, 24, Op::Plain, 0, 0},
    {"Support Phy State Control", 6, 25, Op::Plain, 0, 0},
    {"Support Drive Makers Authority", 6, 26, Op::Plain, 0, 0},
    {"Support Inactivity Print", 6, 29, Op::Plain, 0, 0},
    {"Support NVMe Thermal Poll", 6, 27, Op::Plain, 0, 0},
};

// Rows read as key, word, bit, kind, gate word and gate bit. Word 1 is pdOperations here. All rows
// are plain and ungated, so each one is written as "Yes" or "No".
const OpRow kDriveOps[] = {
    {"Force Online", 1, 0, Op::Plain, 0, 0},
    {"Force Offline", 1, 1, Op::Plain, 0, 0},
    {"Force Rebuild", 1, 2, Op::Plain, 0, 0},
    {"Deny Force Failed", 1, 3, Op::Plain, 0, 0},
    {"Deny Force Good/Bad", 1, 4, Op::Plain, 0, 0},
    {"Deny Missing Replace", 1, 5, Op::Plain, 0, 0},
    {"Deny Clear", 1, 6, Op::Plain, 0, 0},
    {"Deny Locate", 1, 7, Op::Plain, 0, 0},
    {"Support Power State", 1, 8, Op::Plain, 0, 0},
    {"Set Power State For Cfg", 1, 9, Op::Plain, 0, 0},
    {"Support T10 Power State", 1, 10, Op::Plain, 0, 0},
    {"Support Temperature", 1, 11, Op::Plain, 0, 0},
    {"NCQ", 1, 14, Op::Plain, 0, 0},
    {"Support Max Rate SATA", 1, 15, Op::Plain, 0, 0},
    {"Support Degraded Media", 1, 16, Op::Plain, 0, 0},
    {"Support Parallel FW Update", 1, 17, Op::Plain, 0, 0},
    {"Support Drive Crypto Erase", 1, 18, Op::Plain, 0, 0},
    {"Support SSD Wear Gauge", 1, 20, Op::Plain, 0, 0},
    {"Support Sanitize", 1, 19, Op::Plain, 0, 0},
    {"Support Extended Sanitize", 1, 22, Op::Plain, 0, 0},
};

// Words of the virtual-drive table: 1 ldOperations, 2 adapterOperations3.
const OpRow kVdOps[] = {
    {"Read Policy", 1, 0, Op::Plain, 0, 0},
    {"Write Policy", 1, 1, Op::Plain, 0, 0},
    {"IO Policy", 1, 2, Op::Plain, 0, 0},
    {"Access Policy", 1, 3, Op::Plain, 0, 0},
    {"Disk Cache Policy", 1, 4, Op::Plain, 0, 0},
    {nullptr, 1, 5, Op::ReconWord, 0, 0},
    {"Deny Locate", 1, 6, Op::Plain, 0, 0},
    {"Deny CC", 1, 7, Op::Plain, 0, 0},
    {"Allow Ctrl Encryption", 1, 8, Op::Plain, 0, 0},
    {"Enable LDBBM", 1, 9, Op::Plain, 0, 0},
    {"Support Rapidel", 1, 10, Op::Plain, 0, 0},
    {"Performance Metrics", 1, 11, Op::Plain, 0, 0},
    {"Power Savings", 1, 12, Op::Plain, 0, 0},
    {"Support Powersave Max With Cache", 1, 13, Op::Plain, 0, 0},
    {"Support Breakmirror", 1, 14, Op::Plain, 0, 0},
    {"Support SSC WriteBack", 1, 15, Op::Plain, 0, 0},
    {"Support SSC Association", 1, 16, Op::Plain, 0, 0},
    {"Support VD Hide", 1, 21, Op::Plain, 0, 0},
    {"Support VD Cachebypass", 2, 17, Op::Plain, 0, 0},
    {"Support VD discardCacheDuringLDDelete", 2, 19, Op::Plain, 0, 0},
    {"Support VD Scsi Unmap", 1, 20, Op::Plain, 0, 0},
    {"Support LD Rebuild errorcounter", 1, 26, Op::Plain, 0, 0},
};

} // namespace

// Writes the rows of a capability table over its words.
void AdapterDataZfi::writeOpRows(json::Object &obj, const OpRowTable &table, const U32 *words, int oem) {
    // The word numbers of a table index this array directly, so a caller must supply as many
    // entries as the highest number its table uses. Entry 0 has to exist too, since the battery
    // and chunk rows name word 0.
    auto bitOf = [words](unsigned word, unsigned bit) { return ((words[word] >> bit) & 1u) != 0; };
    Resource *terms = Resource::getInstance();
    char key[100];
    for (size_t i = 0; i < table.count; ++i) {
        const OpRow &row = table.rows[i];
        // Gate word 0 means no gate. "Support LDPI Type1" has gate word 2, bit 0, so it is written
        // only when "Support PI" is set; otherwise the key is missing instead of showing "No".
        if (row.gateWord != 0 && !bitOf(row.gateWord, row.gateBit))
            continue;
        bool set = bitOf(row.word, row.bit);
        std::string value = yesNo(set);
        const char *k = row.key;
        switch (row.kind) {
        case Op::Plain:
            break;
        case Op::Inverted:
            // For these rows a set bit means the feature is absent. The "Mode-5" download row
            // shows "Yes" with word 7 bit 0 clear, provided its gate, word 6 bit 18, is set.
            value = yesNo(!set);
            break;
        case Op::Recon:
            // The Resource term is used for OEM id 3 alone; every other id gets the fixed word.
            std::snprintf(key, sizeof key, "%s Rate", oem == 3 ? terms->STR_RECON_OBJ : "Reconstruct");
            k = key;
            break;
        case Op::ReconWord:
            k = terms->STR_RECON_OBJ;
            break;
        case Op::Battery:
            k = terms->STR_OBJ_BBU;
            // The bit read above is ignored. The answer comes from the hardware bit, and a missing
            // battery shows "NA" instead of "No".
            value = isBatteryHWPresent() ? "Yes" : "NA";
            break;
        case Op::Spare:
        case Op::Spare2:
            // The table key itself is the format here, so each spare row must contain exactly one
            // %s: "Global %ss" becomes the spare term followed by an s.
            std::snprintf(key, sizeof key, row.key,
                          row.kind == Op::Spare ? terms->STR_OBJ_SPARE : terms->STR_OBJ_SPARE2);
            k = key;
            break;
        case Op::Jbod:
            k = oem == 2 ? "Support SystemPD" : "Support JBOD";
            break;
        case Op::Chunk: {
            char text[32];
            std::snprintf(text, sizeof text, "%u KB",
                          static_cast<unsigned>(tzCtrlInfoPtr_->supportedPDFWDownloadChunkSize));
            value = text;
            break;
        }
        }
        obj[k] = json::String(value);
    }
}

int AdapterDataZfi::getShowSupportedAdpOperations(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowSupportedAdpOperations");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    int oem = 0;
    st = getOem(&oem);
    if (st != 0)
        return st;
    const TZ_CTRL_INFO &info = *tzCtrlInfoPtr_;
    // The leading 0 is a filler that makes the table's word numbers match the indexes and leaves 0
    // free to mean "no gate".
    const U32 words[8] = {0,
                          info.adapterOperations,
                          info.adapterOperations2,
                          info.adapterOperations3,
                          info.adapterOperations4,
                          info.adapterOperations5,
                          info.adapterOperations6,
                          info.pdFwDownloadOptions};
    writeOpRows(obj, {kAdapterOps, sizeof kAdapterOps / sizeof kAdapterOps[0]}, words, oem);
    return 0;
}

int AdapterDataZfi::getShowSupportedPDOperations(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowSupportedPDOperations");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    const U32 words[2] = {0, tzCtrlInfoPtr_->pdOperations};
    // The OEM id is passed as 0 without being read, since no row of the drive table depends on it.
    // The same holds for the virtual-drive table.
    writeOpRows(obj, {kDriveOps, sizeof kDriveOps / sizeof kDriveOps[0]}, words, 0);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getShowSupportedPDOperations retcode = %d", 0);
    return 0;
}

int AdapterDataZfi::getShowSupportedVDOperations(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getShowSupportedVDOperations");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    // The third entry is adapterOperations3, not ldOperations2: two rows of this table take their
    // bit from the adapter's word.
    const U32 words[3] = {0, tzCtrlInfoPtr_->ldOperations, tzCtrlInfoPtr_->adapterOperations3};
    writeOpRows(obj, {kVdOps, sizeof kVdOps / sizeof kVdOps[0]}, words, 0);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getShowSupportedVDOperations retcode = %d", 0);
    return 0;
}

// ---- controller records of the report ---------------------------------------

bool AdapterDataZfi::isBatteryHWPresent() {
    // A failed read counts as no battery; the caller cannot tell the two apart.
    if (getCtlrInfo() != 0)
        return false;
    return (tzCtrlInfoPtr_->hwPresent & 1u) != 0;
}

int AdapterDataZfi::getHostInfo(U8 *pciSlotID) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getHostInfo");
    TZ_HOST_INFO host;
    std::memset(&host, 0, sizeof host);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_HOST_INFO_GET, zfi::mbox(), &host, sizeof host);
    // The slot number is written only on success, so on failure the caller keeps its own value. A
    // null pointer turns the call into a plain status query.
    if (st == 0 && pciSlotID != nullptr)
        *pciSlotID = host.pciSlotNumber;
    return st;
}

int AdapterDataZfi::getPersonality(TZ_CTRL_PERSONALITY_INFO *out) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getPersonality");
    if (out == nullptr)
        return -1;
    // The buffer is not cleared here; the callers in this section zero it before the call.
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PERSONALITY_GET, zfi::mbox(), out, sizeof *out);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getPersonality");
    return st;
}

// ---- battery state ------------------------------------------------------------

namespace {

// Bits of the battery's firmware status word. The positions have gaps, and which of the bits count
// as faults depends on the battery type, see faultMask.
enum : U32 {
    kPackMissing = 1u << 0,
    kVoltageLow = 1u << 1,
    kChargeActive = 1u << 3,
    kDischargeActive = 1u << 4,
    kLearnRequested = 1u << 5,
    kLearnActive = 1u << 6,
    kI2cErrors = 1u << 9,
    kReplacePack = 1u << 10,
    kCapacityLow = 1u << 11,
    kNoSpace = 1u << 14,
    kPredictiveFailure = 1u << 15,
    kMicrocodeUpdate = 1u << 17,
    kCableFailure = 1u << 19,
};

// The status bits that make a battery of `type` less than optimal.
U32 faultMask(U8 type, bool forState) {
    switch (type) {
    case 1:
    case 4:
        return kPackMissing | kVoltageLow | kDischargeActive | kLearnRequested | kLearnActive | kReplacePack |
               kCapacityLow;
    case 2:
        return kPackMissing | kReplacePack | kCapacityLow;
    case 5:
        return kPackMissing | kVoltageLow | kReplacePack | kCapacityLow;
    case 6:
        return kPackMissing | kVoltageLow | kReplacePack | kCapacityLow | kNoSpace | kMicrocodeUpdate |
               (forState ? kPredictiveFailure : 0u);
    case 7:
        return kPackMissing | kVoltageLow | kChargeActive | kI2cErrors | kReplacePack | kCableFailure;
    default:
        return 0;
    }
}

// Status with which a battery request reports that there is no such hardware.
const int kNoHardware = 0x22;

} // namespace

// Sends a request on each call and keeps no copy, unlike getBatteryInfo, whose answer stays in
// tzBatteryInfoPtr_. Use it where the current status matters.
int AdapterDataZfi::getBbuStatus(TZ_BBU_STATUS *out) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getBbuStatus");
    if (out == nullptr)
        return -1;
    std::memset(out, 0, sizeof *out);
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_BBU_GET_STATUS, zfi::mbox(), out, sizeof *out);
}

int AdapterDataZfi::getBbuFwStatus(U32 *out) {
    TZ_BBU_STATUS status;
    int st = getBbuStatus(&status);
    if (st == 0 && out != nullptr)
        *out = status.fwStatus.w;
    return st;
}

int AdapterDataZfi::getBatteryType(U8 *out) {
    int st = getBatteryInfo();
    if (st == 0 && out != nullptr)
        *out = tzBatteryInfoPtr_->batteryType;
    return st;
}

// Returns the status of the battery request, not that of the decision: an absent battery gives
// *present = false together with a nonzero result. Callers have to look at both.
int AdapterDataZfi::isBBUPresent(bool *present) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::isBBUPresent");
    TZ_BBU_STATUS status;
    int kept = getBbuStatus(&status);
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    bool hardware = (tzCtrlInfoPtr_->hwPresent & 1u) != 0;
    // A good answer proves the battery is there. A failure counts as absence when it is 0x22 or
    // the hardware bit is clear; any other failure leaves *present as the caller set it.
    if (kept == 0)
        *present = true;
    else if (kept == kNoHardware || !hardware)
        *present = false;
    DEBUG_LOG(3, "Exiting AdapterDataZfi::isBBUPresent retCode = %d", kept);
    return kept;
}

// Reduces the status word to one number, starting from 255. The tests are ordered by weight: no
// battery gives 0, no fault 1, a pack to replace 2, an active learn or low charge 3, and the
// remaining causes 4, 6 or 7.
int AdapterDataZfi::getBatteryState(int *state) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getBatteryState");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    *state = 255;
    st = getBatteryInfo();
    // Either sign of missing hardware settles the matter, so this is decided before the record is
    // looked at and counts as success.
    if (st == kNoHardware || (tzCtrlInfoPtr_->hwPresent & 1u) == 0) {
        *state = 0;
        return 0;
    }
    // Tests the record and not st: after a failed read, a record that is still held is judged all
    // the same.
    if (!tzBatteryInfoPtr_)
        return -1; // no record to judge; the read's own failure names it
    U32 fw = tzBatteryInfoPtr_->fwStatus.w;
    if ((fw & kPackMissing) || tzBatteryInfoPtr_->batteryType == 0) {
        *state = 0;
        return 0;
    }
    U8 type = 0;
    st = getBatteryType(&type);
    if (st != 0)
        return st;
    // Only the faults that matter for this type are kept. Type 2 with just the low-voltage bit,
    // 0x02, gives 0x02 & 0x0C01 = 0 and so state 1. The tests further down go back to the full
    // word `fw`.
    U32 faults = fw & faultMask(type, true);
    if (faults == 0) {
        *state = 1;
    } else if ((type == 1 || type == 2 || type == 4) && (fw & kReplacePack)) {
        DEBUG_LOG(2, "AdapterDataZfi::getBatteryState replace pack");
        *state = 2;
    } else if ((type == 5 || type == 6) && (fw & kReplacePack) && !(fw & kLearnRequested)) {
        *state = 2;
    } else if (fw & (kLearnActive | kVoltageLow | kCapacityLow | kDischargeActive | kNoSpace)) {
        *state = 3;
    } else {
        if (fw & kLearnRequested)
            *state = 4;
        // Comes after the learn request and overrides it: type 6 with 0x20020 is first set to 4,
        // then to 6. If none of the three bits is set, as for type 7 with only a cable failure,
        // the state stays 255.
        if (fw & kMicrocodeUpdate)
            *state = 6;
        else if (fw & kPredictiveFailure)
            *state = 7;
    }
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getBatteryState retCode = %d", 0);
    return 0;
}

// Uses other numbers than getBatteryState: here 1 means no battery and 0 means no fault. It also
// asks the battery anew instead of using the held record.
int AdapterDataZfi::getBbuOverallStatus(U8 *status) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getBbuOverallStatus");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    if ((tzCtrlInfoPtr_->hwPresent & 1u) == 0) {
        *status = 1;
        return 0;
    }
    TZ_BBU_STATUS fresh;
    if ((st = getBbuStatus(&fresh)) != 0)
        return st;
    const U32 fw = fresh.fwStatus.w;
    const U8 type = fresh.batteryType;
    if ((fw & kPackMissing) || type == 0) {
        *status = 1;
    } else if (type == 1 || type == 2 || type == 4 || type == 5 || type == 6) {
        // Only the fault-free case is written; with a fault bit set, *status keeps the value the
        // caller gave it.
        if ((fw & faultMask(type, false)) == 0)
            *status = 0;
    } else if (fw & (kReplacePack | kLearnRequested)) {
        if (fw & (kMicrocodeUpdate | kPredictiveFailure))
            *status = 4;
    } else {
        *status = (fw & kLearnActive) ? 3 : 5;
    }
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getBbuOverallStatus retCode = %d", 0);
    return 0;
}

// Gives the battery condition behind a change of write policy as a number. The first match in the
// chain below wins, so the order sets the priority, and *reason is left alone when nothing
// matches.
int AdapterDataZfi::getWritePolicyChngReason(U8 *reason) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getWritePolicyChngReason");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    // Read ahead of the hardware test because its status is the return value in each case that
    // follows, including the one without a battery.
    const int kept = getBatteryInfo();
    if ((tzCtrlInfoPtr_->hwPresent & 1u) == 0) {
        *reason = 0;
        return kept;
    }
    if (kept != 0 || !tzBatteryInfoPtr_)
        return kept;
    const U32 fw = tzBatteryInfoPtr_->fwStatus.w;
    const U8 type = tzBatteryInfoPtr_->batteryType;
    // With type 1 and a status of 0x0820, capacity low and learn requested, the capacity test
    // comes first and the reason is 2, not 3.
    if (type == 0)
        *reason = 0;
    else if (fw & kReplacePack)
        *reason = 1;
    else if (fw & kCapacityLow)
        *reason = 2;
    else if (type == 2) {
        // a battery of this type leaves the reason as it was
    } else if (fw & (kLearnRequested | kLearnActive | kDischargeActive | kVoltageLow)) {
        *reason = 3;
    } else if (fw & kNoSpace) {
        *reason = 5;
    } else if (fw & kMicrocodeUpdate) {
        *reason = 6;
    } else if (fw & kI2cErrors) {
        *reason = 7;
    }
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getWritePolicyChngReason");
    return kept;
}

int AdapterDataZfi::getPortCount(U8 *count) {
    int st = getCtlrInfo();
    if (st == 0 && count != nullptr)
        *count = tzCtrlInfoPtr_->devicePortCount;
    return st;
}

// The record belongs to this object and the caller gets a pointer into it, not a copy. Each call
// refills the same record, and a failed call frees it, so a pointer from an earlier call must not
// be used after that.
int AdapterDataZfi::getEventLogInfo(EVT_LOG_INFO **eventLogInfo) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getEventLogInfo");
    if (!tzEventLogInfoPtr_)
        tzEventLogInfoPtr_.reset(new EVT_LOG_INFO);
    std::memset(tzEventLogInfoPtr_.get(), 0, sizeof(EVT_LOG_INFO));
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_EVENT_GET_INFO, zfi::mbox(), tzEventLogInfoPtr_.get(),
                           sizeof(EVT_LOG_INFO));
    // On failure the record is dropped, so no zeroed data is left looking like an answer, and
    // *eventLogInfo is not touched.
    if (st != 0)
        tzEventLogInfoPtr_.reset();
    else if (eventLogInfo != nullptr)
        *eventLogInfo = tzEventLogInfoPtr_.get();
    DEBUG_LOG(3, "Exiting AdapterDataZfi::getEventLogInfo retCode = %d", st);
    return st;
}

int AdapterDataZfi::getCtrlTime(TZ_TIME_STAMP *stamp) {
    if (stamp == nullptr)
        return -1;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_TIME_GET, zfi::mbox(), stamp, sizeof *stamp);
}

// A condensed form of the basic, version and status sections that ends with the bus rows. Its keys
// differ in places, such as "Product Name" for "Model". The controller information, manufacturing
// record and defaults are all read before the first row is written.
int AdapterDataZfi::getBasicCtrlInfo(json::Object &obj) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::getBasicCtrlInfo");
    int st = getCtlrInfo();
    if (st != 0)
        return st;
    TZ_MFC_MFG mfg;
    std::memset(&mfg, 0, sizeof mfg);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_MFC_MFG_GET, zfi::mbox(), &mfg, sizeof mfg);
    // Here the defaults are required, whereas getShowBasic merely leaves out the address when they
    // cannot be read.
    if (st == 0)
        st = getMFCdata();
    if (st != 0)
        return st;
    time_t now = std::time(nullptr);
    struct tm host;
    localtime_r(&now, &host);
    int oem = 0;
    if (getOem(&oem) != 0)
        oem = 0;
    const TZ_CTRL_INFO &info = *tzCtrlInfoPtr_;
    obj["Product Name"] = json::String(fieldText(info.productName, sizeof info.productName));
    obj["Serial Number"] = json::String(serialText(info, mfg));
    if (bits(offsetof(TZ_CTRL_INFO, adapterOperations4), 16, 10, 1)) {
        U8 slot = 0;
        st = getHostInfo(&slot);
        if (st != 0)
            return st;
        obj["PCI Slot Number"] = json::Number(slot);
    }
    char text[100];
    std::snprintf(text, sizeof text, " %llx", static_cast<unsigned long long>(tzMFCDefPtr_->sasAddr));
    obj["SAS Address"] = json::String(tzMFCDefPtr_->sasAddr == 0 ? std::string("N/A") : std::string(text));
    TZ_DRV_PCI_INFORMATION pci;
    std::memset(&pci, 0, sizeof pci);
    // Shows "NA" on failure and goes on. getShowBus repeats the query at the end, and a failure
    // there does become the result.
    obj["PCI Address"] = json::String(controllerPtr_->getPciInfo(&pci) == 0 ? pciAddressText(pci) : std::string("NA"));
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", host.tm_mon + 1, host.tm_mday,
                  host.tm_year + 1900, host.tm_hour, host.tm_min, host.tm_sec);
    obj["System Time"] = json::String(text);
    U16 mfgWord = 0;
    std::memcpy(&mfgWord, &mfg.mfgDate, sizeof mfgWord);
    obj["Mfg. Date"] = json::String(mfcDateText(mfgWord));
    TZ_TIME_STAMP stamp;
    std::memset(&stamp, 0, sizeof stamp);
    // The controller's clock is optional: if it cannot be read, the row is missing and the rest is
    // unaffected.
    if (getCtrlTime(&stamp) == 0) {
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", stamp.month, stamp.day, stamp.year,
                      stamp.hour, stamp.min, stamp.sec);
        obj["Controller Time"] = json::String(text);
    }
    if (!bits(offsetof(TZ_CTRL_INFO, adapterOperations4), 16, 11, 1)) {
        obj["FW Package Build"] = json::String(fieldText(info.packageVersion, sizeof info.packageVersion));
        U32 count = info.imageComponentCount < 8 ? info.imageComponentCount : 8;
        for (U32 i = 0; i < count; ++i) {
            const char *name = reinterpret_cast<const char *>(&info.imageComponent[i]);
            // Only the application and BIOS components are picked out. The version text starts 8
            // bytes into the entry, behind the name.
            if (std::strncmp(name, "APP", 3) == 0)
                obj["FW Version"] = json::String(fieldText(name + 8, 32));
            else if (std::strncmp(name, "BIOS", 4) == 0)
                obj["BIOS Version"] = json::String(fieldText(name + 8, 32));
        }
    }
    st = driverRows(controllerPtr_, obj);
    if (st != 0)
        return st;
    if (bits(offsetof(TZ_CTRL_INFO, adapterOperations3), 32, 0, 2) != 0) {
        TZ_CTRL_PERSONALITY_INFO personality;
        std::memset(&personality, 0, sizeof personality);
        // A failed personality query drops the row, while the same failure in getShowStatus ends
        // the section.
        if (getPersonality(&personality) == 0)
            obj["Current Personality"] = json::String(personalityText(personality.personalityBitmap, oem, "eHBA-Mode"));
    }
    // Adds the bus rows to the same object and passes its status on, so an error from here comes
    // with the rows above already filled in.
    return getShowBus(obj);
}
