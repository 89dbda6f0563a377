// The detailed report of a drive (state, device attributes, policies, port
// information, inquiry data), the tape-device report, the JBOD row and the
// SMART data read. The report rests on the drive's information and on the
// page list and page of its serial number: every other query (the
// temperature page, the allowed operations and the SMART record, the SATA
// IDENTIFY and NVMe Identify data, the INQUIRY and its other pages, the
// bridge version page) has a fallback the report shows when it cannot be
// read (N/A, a key left out, the INQUIRY's texts, the record's inquiry
// bytes): its failure fails nothing.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Controller.h"
#include "ControllerId.h"
#include "DataProvider.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "ExtEnclList.h"
#include "FailedReads.h"
#include "PdDataZfi.h"
#include "RaidManager.h"
#include "RunOptions.h"
#include "StrFunc.h"
#include "TzDcmd.h"
#include "ZfiSend.h"
#include "json/elements.h"

namespace {

// These codes are compared with the top four bits of pdType and also with interfaceType. The name
// table in tapeReport follows the same numbering.
const U8 kIntfSas = 2;
const U8 kIntfSata = 3;
const U8 kIntfNvme = 5;

// One character per byte, blanks for bytes that are not printable.
std::string filtered(const U8 *p, size_t n) {
    // The result is as long as the input, so a fixed-width field keeps its padding: a zero byte
    // becomes a blank instead of ending the text.
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : ' ';
    return s;
}

// Every byte but zero bytes, unchanged.
std::string appended(const U8 *p, size_t n) {
    // Unlike filtered, this can return a shorter or empty string, which callers test to show "NA".
    // Bytes that are not printable pass through.
    std::string s;
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            s += static_cast<char>(p[i]);
    return s;
}

// The bytes up to the first zero byte, at most `n`.
std::string upToZero(const U8 *p, size_t n) {
    size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    // The length is passed explicitly because a fixed-width field that is full has no terminator.
    return std::string(reinterpret_cast<const char *>(p), len);
}

// The loop stops at one character, so a text of blanks shrinks to a single blank and never to an
// empty string.
std::string rtrimmed(std::string s) {
    while (s.size() > 1 && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

std::string sizeText(U64 kib) {
    char text[80] = {};
    ConvertSizetoUnits(kib, text);
    return text;
}

// "512B", or the size in KiB with its unit.
std::string sectorText(U64 bytes) {
    // A size of 0 is taken as 512, the same default that capacityText uses. A size of 4096 goes on
    // as 4 KiB.
    if (bytes == 0 || bytes == 512)
        return "512B";
    return sizeText(bytes / 1024);
}

std::string capacityText(U64 sectors, U16 blockSize) {
    // The result is in KiB. Two 512-byte sectors make one, hence the shift: 2000 sectors give 1000
    // KiB. With 4096-byte blocks, 1000 sectors give 4 * 1000 = 4000 KiB. The bracketed count stays
    // in the drive's own blocks.
    U64 kib = (blockSize == 0 || blockSize == 512) ? sectors >> 1 : static_cast<U64>(blockSize / 1024) * sectors;
    char tail[48];
    std::snprintf(tail, sizeof tail, " [0x%llx Sectors]", static_cast<unsigned long long>(sectors));
    return sizeText(kib) + tail;
}

const char *yesNo(bool v) { return v ? "Yes" : "No"; }

// "Drive /c0/e252/s4" or "Drive /c0/s4", with a suffix.
std::string drivePath(const char *prefix, U8 ctrl, U16 encl, U8 slot, const char *suffix) {
    // The result serves as a JSON key, so a change of wording here or in a suffix changes what
    // readers of the report must look up.
    char text[128] = {};
    if (encl == 0xFFFF)
        std::snprintf(text, sizeof text, "%s /c%d/s%d%s", prefix, ctrl, slot, suffix);
    else
        std::snprintf(text, sizeof text, "%s /c%d/e%d/s%d%s", prefix, ctrl, encl, slot, suffix);
    return text;
}

std::string hexDump(const U8 *p, size_t n) {
    std::string s;
    // Two hex digits, a blank and the terminator fill the four bytes. Each input byte adds three
    // characters, so a dump of 128 bytes is 384 characters long and ends in a blank.
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x ", p[i]);
        s += b;
    }
    return s;
}

} // namespace

// The drive's record must be loaded before this is called, as it is dereferenced at once. The
// adapter may be null: the features it would report then count as unsupported, and their keys are
// left out.
void PdDataZfi::stateSection(json::Object &state, Adapter *adp) {
    const TZ_PD_INFO &rec = *tzPdInfoPtr_;
    state["Shield Counter"] = json::Number(rec.shieldCounter);
    state["Media Error Count"] = json::Number(rec.mediaErrCount);
    state["Other Error Count"] = json::Number(rec.otherErrCount);
    // Bit 0 says whether the count is valid and the bits above it hold the count: a value of 11 is
    // valid and gives 11 >> 1 = 5.
    if (rec.bbmErr & 1)
        state["BBM Error Count"] = json::Number(rec.bbmErr >> 1);
    U8 tempSupported = 0;
    if (adp != nullptr)
        adp->isPDTempSupported(&tempSupported);
    int t = 0;
    bool fromLogPage = false;
    // The record's temperature is used when the controller reports support for it and the value is
    // not 255, which stands for no reading. Otherwise the drive itself is asked.
    if (tempSupported == 1 && rec.temperature != 255) {
        t = rec.temperature;
    } else {
        // The buffer starts zeroed, so a read that delivers nothing leaves byte 9 at 0 and the
        // report shows "N/A".
        U8 page[32] = {};
        handledRead([&] { return getPdTemparatureData(page); });
        t = page[9];
        fromLogPage = true;
    }
    // Only the log page's 0 means no reading; the record's 0 is a
    // temperature.
    if (fromLogPage && t == 0) {
        state["Drive Temperature"] = json::String("N/A");
    } else {
        // Celsius to Fahrenheit: 30 gives 1.8 * 30 + 32 = 86, printed as " 30C (86.00 F)" with a
        // leading blank.
        float f = static_cast<float>(1.8 * t);
        f = f + 32.0f;
        char text[48];
        std::snprintf(text, sizeof text, " %dC (%.2f F)", t, static_cast<double>(f));
        state["Drive Temperature"] = json::String(text);
    }
    state["Predictive Failure Count"] = json::Number(rec.predFailCount);
    state["S.M.A.R.T alert flagged by drive"] = json::String(yesNo(rec.predFailCount != 0));
    // Two conditions guard this key: the controller must support the count, and bit 24 of the
    // drive's properties must be set.
    if (adp != nullptr && adp->isCtrlSupportPDPendingDefectCount()) {
        const bool supports = (rec.properties >> 24) & 1;
        DEBUG_LOG(3, "Support Drive Unrecovered Medium Error Count=%d ", supports);
        if (supports)
            state["Unrecovered Medium Error Count"] = json::Number(rec.pendingDefectCount);
    }
    U8 wear = 0;
    if (adp != nullptr)
        adp->isSSDWearGaugeSupported(&wear);
    // The controller's wear gauge support and the drive's own property bit 23 are both needed,
    // otherwise the two life keys are absent.
    if (wear != 0 && ((rec.properties >> 23) & 1)) {
        // The record holds the share used, the report shows the share left: 30 used gives 70.
        // Values above 100 are held at 0 so that the result cannot go negative.
        state["Estimated Life Remaining in Percent"] =
            json::Number(rec.ssdPercentUsed > 100 ? 0 : 100 - rec.ssdPercentUsed);
        state["Estimated Life Remaining in Days"] = json::Number(rec.ssdLifeRemainingInDays);
    }
    // Without the allowed operations or the SMART record, no flash SMART keys.
    if (handledRead([this] { return isSMARTSupported() && getTzPdDFFInfo() == 0; })) {
        // The SMART record pointer may be dereferenced here because getTzPdDFFInfo returned 0 in
        // the condition above, which asks for SMART support first.
        const auto &f = tzPdDFFInfoPtr_->ssmFlashSmart;
        state["Drive Temperature Warning Threshold"] = json::Number(f.temperatureWarningThreshold);
        state["Drive Temperature Error Threshold"] = json::Number(f.temperatureErrorThreshold);
        char life[32];
        // A precision of 0 or 255 counts as no fraction. A life of 97 with precision 5 prints "
        // 97.5", with precision 255 it prints " 97.00".
        if (f.lifeLeftPrecision != 0 && f.lifeLeftPrecision != 255)
            std::snprintf(life, sizeof life, " %d.%d", f.lifeLeft, f.lifeLeftPrecision);
        else
            std::snprintf(life, sizeof life, " %d.00", f.lifeLeft);
        state["SSD Life Left"] = json::String(life);
        state["Life Curve Status"] = json::Number(f.lifeCurveStatus);
        state["SSD Life Left Warning Threshold"] = json::Number(f.lifeLeftWarningThreshold);
        state["ThermalIOThrottleStatus"] =
            json::String(f.status.thermalThrottle ? "Active" : "Optimal, No IO Throttling ");
        // Just the name of the key depends on the controller here; the value comes from the same
        // field. With no adapter the SSD name is used.
        const bool kesto = adp != nullptr && adp->isCtrlKestoTessarid();
        state[kesto ? "Kesto Life Left Error Threshold" : "SSD Life Left Error Threshold"] =
            json::Number(f.lifeLeftErrorThreshold);
        static const char *const flash[] = {"SLC", "cMLC", "eMLC"};
        // The test bounds the index into the three names. For a type of 3 or more the key is left
        // out.
        if (f.flashType < 3)
            state["SSD Flash Type"] = json::String(flash[f.flashType]);
        state["Flash Module In  Locked State"] = json::String(yesNo(f.status.lockedUp));
    }
}

// The pdType interface code selects the serial number and model sources, while interfaceType
// selects the firmware, NCQ and lane width entries. A null encl means that no enclosure record was
// found, and a null adapter turns the optional settings into "N/A".
void PdDataZfi::deviceSection(json::Object &attr, Adapter *adp, const CLI_ENCL_INFO *encl) {
    const TZ_PD_INFO &rec = *tzPdInfoPtr_;
    const U16 id = rec.ref.deviceId;
    // The interface code sits in the top four bits of pdType: 0x3000 gives 3, which is SATA.
    const U8 intf = static_cast<U8>((rec.state.ddf.pdType >> 12) & 0xF);
    // NVMe Identify returns 4096 bytes, so the buffer must not be smaller. It is zeroed, and its
    // content is used just where gotIdentify is true.
    std::vector<U8> identify(4096, 0);
    const bool gotIdentify =
        intf == kIntfNvme && handledRead([&] { return getNVMeIdentityData(identify.data()); }) == 0;
    // The SATA identity block is read once for the serial number, model and
    // firmware revision.
    U8 sata[68] = {};
    // The status starts out as a failure. The 68 bytes of the block are the serial number (20),
    // the model (40) and the firmware revision (8), in that order.
    int sataSt = 1;
    bool sataRead = false;
    auto sataIdentity = [&]() {
        // The read is marked as done even when it failed, so a drive that does not answer is asked
        // once and later callers get the same failure.
        if (!sataRead) {
            U8 n = 0;
            sataSt = handledRead([&] { return getSATAPDRevision(sata, &n); });
            sataRead = true;
        }
        return sataSt == 0;
    };

    bool gotSn = false;
    // The serial number rests on its page list and page: unread, the
    // INQUIRY data's bytes would stand for it, and they need not hold one.
    if (intf != kIntfNvme && isDrivePageSupported(0x80)) {
        DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::PdInfoDetail) drive sno is supported", id);
        char serial[256] = {};
        getVPDPage80SNo(serial);
        // An empty serial number leaves gotSn false, and the sources below are tried instead.
        if (serial[0] != 0) {
            attr["SN"] = json::String(serial);
            gotSn = true;
        }
    }
    // A SATA drive without a bridge uses its IDENTIFY block and an NVMe drive uses Identify bytes
    // 4 to 23. When those cannot be read, and for the remaining drives, 20 INQUIRY bytes from
    // offset 36 are shown.
    if (!gotSn) {
        if (intf == kIntfSata && rec.satBridgeExists == 0)
            attr["SN"] = json::String(sataIdentity() ? filtered(sata, 20) : filtered(rec.inquiryData + 36, 20));
        else if (intf == kIntfNvme && gotIdentify)
            attr["SN"] = json::String(filtered(identify.data() + 4, 20));
        else
            attr["SN"] = json::String(filtered(rec.inquiryData + 36, 20));
    }
    attr["Manufacturer Id"] = json::String(upToZero(rec.inquiryData + 8, 8));

    // The INQUIRY product field has 16 characters and is the fallback. The SATA and NVMe identity
    // data carry 40, so a name cut short by INQUIRY appears in full when they can be read.
    std::string model = filtered(rec.inquiryData + 16, 16);
    if (intf == kIntfSas || rec.satBridgeExists != 0) {
        attr["Model Number"] = json::String(model);
    } else if (intf == kIntfSata) {
        if (sataIdentity())
            model = rtrimmed(filtered(sata + 20, 40));
        attr["Model Number"] = json::String(model);
    } else if (intf == kIntfNvme) {
        // The key is "Model" when the Identify data was read and "Model Number" when it was not,
        // so a reader of the report has to accept either for an NVMe drive.
        if (gotIdentify)
            attr["Model"] = json::String(filtered(identify.data() + 24, 40));
        else
            attr["Model Number"] = json::String(model);
    }

    std::string nand = "NA";
    std::string vendor;
    // The vendor is looked up from the model text, but it is shown just for a mediaType of 2. In
    // the other cases the report says "NA".
    if (getPdNandVendor(vendor, upToZero(rec.inquiryData + 16, 16)) && rec.mediaType == 2)
        nand = vendor;
    attr["NAND Vendor"] = json::String(nand);

    bool oem = false;
    U8 fru[13] = {};
    // It reads the SATA IDENTIFY or the INQUIRY data; failing, no FRU/CRU.
    int fruSt = handledRead([&] { return checkifVANTIRdrive(&oem, fru); });
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::PdInfoDetail) calling checkIfVantirDrive ret=%d", id, fruSt);
    if (fruSt == 0 && oem)
        attr["FRU/CRU"] = json::String(filtered(fru, 12));

    char wwn[512] = {};
    getWWN(wwn, sizeof wwn);
    attr["WWN"] = json::String(wwn[0] ? wwn : "NA");

    if (rec.interfaceType == kIntfSata) {
        // The revision follows the serial number and model, at 20 + 40 = 60. The INQUIRY fallback
        // has four characters instead of eight.
        std::string rev = sataIdentity() ? appended(sata + 60, 8) : appended(rec.inquiryData + 32, 4);
        attr["Firmware Revision"] = json::String(rev.empty() ? "NA" : rev);
    } else if (rec.interfaceType == kIntfSas) {
        char release[32] = {};
        // Unread, the release number is "NA".
        int st = handledRead([&] { return getSASDriveInqInfo(release); });
        attr["Firmware Revision"] = json::String(appended(rec.inquiryData + 32, 4));
        std::string text;
        if (st == 0 && release[0] != 0)
            text = appended(reinterpret_cast<const U8 *>(release), 8);
        attr["Firmware Release Number"] = json::String(text.empty() ? "NA" : text);
    } else if (rec.interfaceType == kIntfNvme) {
        attr["Firmware Revision"] =
            json::String(gotIdentify ? filtered(identify.data() + 64, 8) : appended(rec.inquiryData + 32, 4));
    }

    // The three sizes are counted in blocks of userDataBlockSize, so they must be converted with
    // that size and not with the physical one.
    attr["Raw size"] = json::String(capacityText(rec.rawSize, rec.userDataBlockSize));
    attr["Coerced size"] = json::String(capacityText(rec.coercedSize, rec.userDataBlockSize));
    attr["Non Coerced size"] = json::String(capacityText(rec.nonCoercedSize, rec.userDataBlockSize));
    attr["Device Speed"] = json::String(DriveSpeedText(rec.deviceSpeed));
    attr["Link Speed"] = json::String(DriveSpeedText(rec.linkSpeed));
    if (rec.interfaceType == kIntfSata) {
        // "N/A" means that the controller does not support the setting or that there is no
        // adapter. The drive's property bit 5 is looked at after that test. The write cache below
        // works the same way with bit 6.
        const char *ncq = "N/A";
        if (adp != nullptr && adp->isNCQSupported())
            ncq = ((rec.properties >> 5) & 1) ? "Enabled" : "Disabled";
        attr["NCQ setting"] = json::String(ncq);
    }
    const char *wce = "N/A";
    if (adp != nullptr && adp->isWCESupported())
        wce = ((rec.properties >> 6) & 1) ? "Enabled" : "Disabled";
    attr["Write Cache"] = json::String(wce);
    attr["Logical Sector Size"] = json::String(sectorText(rec.userDataBlockSize));
    U64 physical = rec.userDataBlockSize ? rec.userDataBlockSize : 512;
    // emulatedBlockSize is an exponent: 512 with an exponent of 3 gives 512 << 3 = 4096. The bound
    // keeps the shift within the width of the type. An exponent of 31 or more gives 0, which
    // sectorText prints as "512B".
    physical = rec.emulatedBlockSize < 31 ? physical << rec.emulatedBlockSize : 0;
    attr["Physical Sector Size"] = json::String(sectorText(physical));

    // One connector text serves several keys below. The enclosure's subtype and the isOEMqarn
    // option decide which of them appear.
    char conn[80] = {};
    getPDConnectorName(conn);
    const bool qarn = runOptions().isOEMqarn;
    if (encl != nullptr) {
        if (encl->subtype == 3)
            attr["IOM Port number"] = json::String(conn);
        else if (encl->subtype != 2)
            attr["Connector Name"] = json::String(conn);
    } else if (!qarn) {
        attr["Connector Name"] = json::String(conn);
    }
    // This is independent of the choice above, so "Port Number" can stand beside "Connector Name"
    // with the same text.
    if (encl != nullptr && (encl->type == 4 || qarn)) {
        attr["Port Number"] = json::String(conn);
        U16 box = 0;
        getBoxId(&box);
        if (encl->subtype != 14)
            attr["Box"] = json::Number(box);
    }
    if (rec.interfaceType == kIntfNvme && adp != nullptr && adp->isNvmeWidthsSupported()) {
        // The width code is in the low four bits. A code of 0 is shown as "Unknown"; other codes
        // are translated by getNVMeMaxWidth.
        U8 width = rec.width & 0x0F;
        attr["Max lane width"] = json::String(width ? std::to_string(getNVMeMaxWidth(width)) : "Unknown");
    }
}

// The record must be loaded, as in the other sections. A null adapter or enclosure record is
// allowed and leads to fallback texts or keys left out.
void PdDataZfi::policySection(json::Object &policy, Adapter *adp, const CLI_ENCL_INFO *encl) {
    const TZ_PD_INFO &rec = *tzPdInfoPtr_;
    const U8 intf = static_cast<U8>((rec.state.ddf.pdType >> 12) & 0xF);
    const bool qarn = runOptions().isOEMqarn;

    U8 dg = 0, span = 0, row = 0;
    bool full = true;
    // A non-zero answer means the drive has no place in a drive group, and the key is left out.
    // The flag starts out true, and when the call clears it, the group alone is shown without span
    // and row.
    if (getPdConfigInfo(&dg, &span, &row, &full) == 0) {
        char text[80];
        if (full)
            std::snprintf(text, sizeof text, "DriveGroup:%d, Span:%d, Row:%d", dg, span, row);
        else
            std::snprintf(text, sizeof text, "DriveGroup:%d ", dg);
        policy["Drive position"] = json::String(text);
    }

    bool enclEnum = false;
    if (adp != nullptr)
        adp->isEnclEnumSupported(&enclEnum);
    // There are three outcomes: "Unavailable" without enclosure enumeration, the number from the
    // enclosure record, or an empty text when enumeration is supported but no record was found.
    char position[20] = {};
    if (!enclEnum)
        std::snprintf(position, sizeof position, "Unavailable");
    else if (encl != nullptr)
        std::snprintf(position, sizeof position, "%d", encl->enclPosition);
    policy[encl != nullptr && encl->subtype == 2 ? "Chassis slot ID" : "Enclosure position"] = json::String(position);

    bool more16 = false, more8 = false;
    if (adp != nullptr)
        adp->moreThan16Phys(&more16);
    std::string ports;
    char part[24];
    // With more than 16 phys the port numbers come from their own fields, one for each path. A
    // path with a zero SAS address is not connected and is skipped.
    if (more16) {
        if (rec.pathInfo.sasAddr[0] != 0) {
            std::snprintf(part, sizeof part, "%d(path0) ", rec.pathInfo.connectedPortNumbers[0]);
            ports += part;
        }
        if (rec.pathInfo.sasAddr[1] != 0) {
            std::snprintf(part, sizeof part, "%d(path1) ", rec.pathInfo.connectedPortNumbers[1]);
            ports += part;
        }
        policy["Connected Port Number"] = json::String(ports);
    } else if (adp != nullptr && adp->moreThan8Phys(&more8) == 0) {
        // The same byte has two layouts. With more than 8 phys each path has four bits: 0x31 means
        // port 1 on path0 and port 3 on path1. Otherwise each bit is a port: 0x05 prints "0 2 ".
        if (more8) {
            if (rec.pathInfo.sasAddr[0] != 0) {
                std::snprintf(part, sizeof part, "%d(path0) ", rec.connectedPortBitmap & 0x0F);
                ports += part;
            }
            if (rec.pathInfo.sasAddr[1] != 0) {
                std::snprintf(part, sizeof part, "%d(path1) ", rec.connectedPortBitmap >> 4);
                ports += part;
            }
        } else {
            for (int b = 0; b < 8; ++b)
                if ((rec.connectedPortBitmap >> b) & 1) {
                    std::snprintf(part, sizeof part, "%d ", b);
                    ports += part;
                }
        }
        policy["Connected Port Number"] = json::String(ports);
    }

    policy["Sequence Number"] = json::Number(rec.ref.seqNum);
    policy["Commissioned Spare"] = json::String(yesNo((rec.properties >> 7) & 1));
    policy["Emergency Spare"] = json::String(yesNo((rec.properties >> 8) & 1));
    policy["Last Predictive Failure Event Sequence Number"] = json::Number(rec.lastPredFailEventSeqNum);
    const TZ_TIME_STAMP &ts = rec.shieldDiagCompletionTime;
    // A month of 0 cannot occur in a real date, so it marks a time stamp that was not set.
    if (ts.month == 0) {
        policy["Successful diagnostics completion on"] = json::String("N/A");
    } else {
        char text[64];
        // The numbers are not padded, two blanks separate the date from the time, and the value
        // ends in a line break. Code that parses this text has to expect all three.
        std::snprintf(text, sizeof text, "%d%s%d%s%d%s %d%s%d%s%d\n", ts.month, "-", ts.day, "-", ts.year, " ", ts.hour,
                      ":", ts.min, ":", ts.sec);
        policy["Successful diagnostics completion on"] = json::String(text);
    }
    const U16 sec = rec.security;
    static const char *const fde[] = {"None", "TCG Enterprise", "TCG Opal", "TCG Ruby"};
    // The type is three bits wide, starting at bit 6: a security value of 0x80 gives 2, "TCG
    // Opal". Values 4 to 7 have no name in the table and print "None", so the test also bounds the
    // index.
    const unsigned fdeType = (sec >> 6) & 7;
    policy["FDE Type"] = json::String(fdeType < 4 ? fde[fdeType] : "None");
    policy["SED Capable"] = json::String(yesNo(sec & 1));
    policy["SED Enabled"] = json::String(yesNo((sec >> 1) & 1));
    policy["Secured"] = json::String(yesNo((sec >> 2) & 1));
    if (adp != nullptr && adp->isMakersAuthoritysupported())
        policy["Makers Authority Enabled"] = json::String(yesNo((sec >> 11) & 1));
    const U32 props = rec.properties;
    policy["Cryptographic Erase Capable"] = json::String(yesNo((props >> 16) & 1));
    // Five bits are taken from bit 17 upwards, and the lowest three have names: a value of 5,
    // binary 101, prints "CryptoErase, BlockErase".
    const unsigned sanitize = (props >> 17) & 0x1F;
    std::string sanitizeText;
    if (sanitize == 0) {
        sanitizeText = "Not supported";
    } else {
        static const char *const kinds[] = {"CryptoErase", "OverWrite", "BlockErase"};
        for (unsigned b = 0; b < 3; ++b)
            if ((sanitize >> b) & 1)
                sanitizeText += (sanitizeText.empty() ? "" : ", ") + std::string(kinds[b]);
    }
    policy["Sanitize Support"] = json::String(sanitizeText);
    policy["Locked"] = json::String(yesNo((sec >> 3) & 1));
    policy["Needs EKM Attention"] = json::String(yesNo((sec >> 5) & 1));
    policy[qarn ? "Data Integrity Eligible" : "PI Eligible"] = json::String(yesNo((props >> 4) & 1));
    policy["Drive is formatted for PI"] = json::String(yesNo((props >> 3) & 1));
    // The low three bits are the protection type. The key holds a text when there is none and a
    // number otherwise, so its JSON type varies.
    if ((props & 7) == 0)
        policy["PI type"] = json::String("No PI");
    else
        policy["PI type"] = json::Number(props & 7);
    policy["Number of bytes of user data in LBA"] = json::String(sectorText(rec.userDataBlockSize));
    // The flag in the record is a negative one, so zero means certified.
    policy["Certified"] = json::String(yesNo(rec.notCertified == 0));
    // isPathBroken carries more than its name says: bit 7 is the wide port capability, and the low
    // four bits mark the broken paths read further down.
    policy["Wide Port Capable"] = json::String(yesNo((rec.pathInfo.isPathBroken >> 7) & 1));
    U8 vdUnmap = 0;
    // The query must succeed and report support, otherwise both unmap keys are left out.
    if (adp != nullptr && adp->isUnmapVDSupported(&vdUnmap) == 0 && vdUnmap != 0) {
        U8 unmap = 0;
        int st = adp->getScsiUnmap(&unmap);
        if (st != 0)
            DEBUG_LOG(3, "PdDataZfi::PdInfoDetail getScsiUnmap failed with retVal=%d", st);
        policy["Unmap capable"] = json::String(yesNo((props >> 13) & 1));
        // For logical drives the controller's own unmap setting must be readable and on before the
        // drive's bit 22 counts. Until then the answer is "NA" and not "No".
        policy["Unmap capable for LDs"] = json::String(st == 0 && unmap != 0 ? yesNo((props >> 22) & 1) : "NA");
    }
    const U64 *sas = rec.pathInfo.sasAddr;
    // A drive counts as multipath when both of its path addresses are set.
    policy["Multipath"] = json::String(yesNo(sas[0] != 0 && sas[1] != 0));

    json::Array portInfo;
    const U8 broken = rec.pathInfo.isPathBroken & 0x0F;
    // The limit of two paths holds even if the record reports a higher count, in line with the two
    // addresses that the rest of this section reads.
    for (U8 i = 0; i < rec.pathInfo.count && i <= 1; ++i) {
        json::Object port;
        port["Port"] = json::Number(i);
        const bool passive = (broken >> i) & 1;
        port["Status"] = json::String(passive ? "Passive" : "Active");
        // linkSpeed belongs to the path in main use and linkSpeedOther to the second one. With no
        // broken path, port 0 shows linkSpeed and port 1 linkSpeedOther. With path 0 broken (mask
        // 1), port 0 is passive and shows linkSpeedOther, while port 1 shows linkSpeed.
        U8 code = passive ? rec.linkSpeedOther : (i == 1 && broken == 0 ? rec.linkSpeedOther : rec.linkSpeed);
        port["Linkspeed"] = json::String(DriveSpeedText(code));
        // The port is inserted at the end of the loop body, so this drops the whole entry. Without
        // the option, a path with no address is listed as 0x0.
        if (sas[i] == 0 && qarn)
            continue;
        char addr[40];
        std::snprintf(addr, sizeof addr, "0x%llx", static_cast<unsigned long long>(sas[i]));
        port[intf == kIntfNvme ? "WWID" : "SAS address"] = json::String(addr);
        portInfo.Insert(port);
    }
    policy["Port Information"] = portInfo;

    if (rec.satBridgeExists != 0) {
        policy["SasSataBridge Vendor"] = json::String(filtered(rec.bridgeVendor, 8));
        policy["SasSataBridge Product Id"] = json::String(filtered(rec.bridgeProductIdentification, 8));
        policy["SasSataBridge Product Revision Level"] = json::String(filtered(rec.bridgeProductRevisionLevel, 4));
        // The size follows from the last slice read below: 150 + 8 = 158 bytes.
        std::vector<U8> version(158, 0);
        // Unread, the version members are left out.
        if (handledRead([&] { return getSasSataBridgeVersion(version.data(), rec.ref.deviceId); }) == 0) {
            policy["SasSataBridge FW Version"] = json::String(appended(version.data() + 126, 12));
            policy["SasSataBridge BTLDR Version"] = json::String(appended(version.data() + 138, 12));
            policy["SasSataBridge CFG Version"] = json::String(appended(version.data() + 150, 8));
        }
    }
}

// The inquiry dump of the detailed and tape reports: false when there is
// no text (no data provider).
bool PdDataZfi::inquiryDump(std::string &text) {
    const TZ_PD_INFO &rec = *tzPdInfoPtr_;
    const U8 intf = static_cast<U8>((rec.state.ddf.pdType >> 12) & 0xF);
    // A SATA drive without a bridge is shown by its IDENTIFY data, the first 128 of 512 bytes.
    // When that read fails, the 96 INQUIRY bytes kept in the record are dumped, so this branch
    // always yields a text.
    if (intf == kIntfSata && rec.satBridgeExists == 0) {
        U8 id[512] = {};
        text =
            handledRead([&] { return getSATAIdentifyData(id); }) == 0 ? hexDump(id, 128) : hexDump(rec.inquiryData, 96);
        return true;
    }
    if (ZfiDataProvider::getInstance(255) == nullptr)
        return false;
    U8 data[256] = {};
    // A standard INQUIRY with an allocation length of 255, within the 256-byte buffer. The first
    // 128 bytes are dumped.
    U8 cdb[6] = {0x12, 0x00, 0x00, 0x00, 0xFF, 0x00};
    text = handledRead([&] { return sendCdb(cdb, sizeof cdb, data, sizeof data, ZFI_DIR_READ); }) == 0
               ? hexDump(data, 128)
               : hexDump(rec.inquiryData, 96);
    return true;
}

// A tape device gets one flat object under a single key, without the state, attribute and policy
// sections. The drive's record must be loaded first.
void PdDataZfi::tapeReport(json::Object &out, U8 ctrl, U16 encl, U8 slot) {
    const TZ_PD_INFO &rec = *tzPdInfoPtr_;
    json::Object tape;
    tape["Device Id"] = json::Number(rec.ref.deviceId);
    tape["Slot No"] = json::Number(rec.slotNumber);
    tape["SCSI Device Type"] = json::String("Tape");
    char addr[40];
    std::snprintf(addr, sizeof addr, "0x%llx", static_cast<unsigned long long>(rec.pathInfo.sasAddr[0]));
    tape["SAS address"] = json::String(addr);
    static const char *const intfs[] = {"Unknown", "Parallel SCSI", "SAS", "SATA", "FC", "NVMe"};
    tape["Interface Type"] = json::String(rec.interfaceType < 6 ? intfs[rec.interfaceType] : "Unknown");
    tape["Link Speed"] = json::String(DriveSpeedText(rec.linkSpeed, true));
    tape["Manufacturer Id"] = json::String(upToZero(rec.inquiryData + 8, 8));
    tape["Model Number"] = json::String(upToZero(rec.inquiryData + 16, 16));
    char serial[256] = {};
    // Unread, the serial number comes from the INQUIRY data.
    handledRead([&] { getVPDPage80SNo(serial); });
    std::string sn = serial;
    if (!sn.empty()) {
        size_t a = sn.find_first_not_of(" \t\r\n\v\f");
        size_t b = sn.find_last_not_of(" \t\r\n\v\f");
        // For a text of nothing but white space the search returns npos, and substr would throw on
        // it, so that case is turned into an empty serial number.
        sn = a == std::string::npos ? std::string() : sn.substr(a, b - a + 1);
    } else {
        sn = upToZero(rec.inquiryData + 36, 20);
    }
    tape["SN"] = json::String(sn);
    tape["Firmware Revision"] = json::String(appended(rec.inquiryData + 32, 4));
    // Two firmware states have a name for tape devices; the others print a dash.
    tape["State"] = json::String(rec.fwState == 0 ? "UGood" : rec.fwState == 1 ? "UBad" : "-");
    std::string dump;
    if (inquiryDump(dump))
        tape["Inquiry Data"] = json::String(dump);
    out[drivePath("Tape Drive", ctrl, encl, slot, "")] = tape;
}

// Nothing is added to the output until the drive's record has been read, so a failure of that read
// leaves it as it was. The record comes first because the sections below dereference it without a
// test.
int PdDataZfi::PdInfoDetail(json::Object &out) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    const TZ_PD_INFO &rec = *tzPdInfoPtr_;
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::PdInfoDetail) ", rec.ref.deviceId);
    U16 encl = 0;
    U8 slot = 0;
    getEnclDeviceId(&encl);
    getSlotNumber(&slot);
    ControllerId *cid = controllerPtr_ ? controllerPtr_->getControllerId() : nullptr;
    // Without a controller id, the keys are built with controller number 0.
    const U8 ctrl = cid ? cid->getDisplayId() : 0;
    // SCSI device type 1 is a sequential-access device, a tape. Its report replaces the drive
    // report and counts as a success.
    if (rec.scsiDevType == 1) {
        tapeReport(out, ctrl, encl, slot);
        return 0;
    }
    Adapter *adp = adapter();
    // The copy must live as long as the sections that use the returned record, which is why it is
    // declared here and passed down by pointer.
    CLI_ENCL_INFO enclCopy;
    CLI_ENCL_INFO *enclInfo = findEnclosure(enclCopy);
    json::Object detail;
    json::Object state, attr, policy;
    stateSection(state, adp);
    detail[drivePath("Drive", ctrl, encl, slot, " State")] = state;
    deviceSection(attr, adp, enclInfo);
    detail[drivePath("Drive", ctrl, encl, slot, " Device attributes")] = attr;
    policySection(policy, adp, enclInfo);
    detail[drivePath("Drive", ctrl, encl, slot, " Policies/Settings")] = policy;
    std::string dump;
    if (inquiryDump(dump))
        detail["Inquiry Data"] = json::String(dump);

    // The summary row is the one PdInfo builds. It is wrapped in an array of one and stands in the
    // output beside the legend and the detail object.
    json::Object row;
    PdInfo(row);
    json::Array rows;
    rows.Insert(row);
    out[drivePath("Drive", ctrl, encl, slot, "")] = rows;
    out["Legacy Message"] = json::String(getLegends());
    out[drivePath("Drive", ctrl, encl, slot, " - Detailed Information")] = detail;
    return 0;
}

int PdDataZfi::pdJbodInfo(json::Object &row) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    // PdInfo fills a scratch row, from which eight columns are taken over. A change to its column
    // names must be repeated in this list.
    json::Object scratch;
    PdInfo(scratch);
    static const char *const keys[] = {"EID:Slt", "DID", "State", "Intf", "Med", "Size", "SeSz", "Model"};
    for (const char *k : keys)
        row[k] = scratch[k];
    // Nine zeroed bytes keep a terminator behind an eight-character vendor name.
    char vendor[9] = {};
    getPDVendorName(vendor);
    row["Vendor"] = json::String(vendor);
    char port[100] = {};
    getPDConnectorName(port);
    row["Port"] = json::String(port);
    return 0;
}

// For an interface code other than SATA, SAS or NVMe the result is 0 and the buffer is untouched,
// so callers should clear it first.
int PdDataZfi::PdSmartInfo(U8 *buffer, U32 size, U8 intf) {
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::PdSmartInfo) ", pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0);
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    if (intf == kIntfSata) {
        // A host-to-device register FIS with the command bit set: command 0xB0 is SMART and
        // feature 0xD0 is READ DATA. ATA requires the signature 0x4F and 0xC2 in the LBA mid and
        // high bytes for SMART commands.
        U8 fis[20] = {0x27, 0x80, 0xB0, 0xD0, 0x00, 0x4F, 0xC2, 0x10};
        // Byte 12 is the sector count: 512 bytes give 1. The size should be a multiple of 512, as
        // a remainder is dropped by the division.
        fis[12] = static_cast<U8>(size / 512);
        st = sendFis(fis, buffer, size, ZFI_DIR_READ, 0x11);
        DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::PdSmartInfo) firing SCSI for smart retCode=%d",
                  pdIdZfiPtr_->getDeviceId(), st);
        if (st == 0)
            return 0;
        // The command status is read as well, but the failed read stays the answer.
        SmartGetCommandStatus(0);
        return st;
    }
    if (intf == kIntfSas || intf == kIntfNvme) {
        // LOG SENSE for page 0x2F, Informational Exceptions, with current cumulative values: 0x40
        // | 0x2F = 0x6F. The allocation length 0x0200 is fixed at 512 bytes and does not follow
        // the size argument.
        U8 cdb[10] = {0x4D, 0x00, 0x6F, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
        st = sendCdb(cdb, sizeof cdb, buffer, size, ZFI_DIR_READ);
        DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::PdSmartInfo) firing SCSI for smart retCode=%d",
                  pdIdZfiPtr_->getDeviceId(), st);
        return st;
    }
    return 0;
}

// A record that is already held is returned as it is. A caller that wants current data must drop
// it first, as ScDriveInfo does.
int PdDataZfi::getScDriveInfo() {
    if (!pdIdZfiPtr_)
        return -1;
    if (tzScNvramPtr_)
        return 0;
    // The read goes into a local record that is handed over just on success, so after a failure
    // the member stays empty and the next call asks again.
    std::unique_ptr<TZ_SC_NVRAM_DATA> rec(new TZ_SC_NVRAM_DATA);
    std::memset(rec.get(), 0, sizeof *rec);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_SC_READ_NVRAM, zfi::mboxS0(pdIdZfiPtr_->getDeviceId()), rec.get(),
                           sizeof *rec);
    if (st == 0)
        tzScNvramPtr_ = std::move(rec);
    return st;
}

namespace {

json::Number hexNumber(long v) { return json::Number(v, json::Number::HexDump); }

// A text field up to its first zero byte; "N/A" when it is empty.
json::String scText(const char *field, size_t width) {
    if (field[0] == 0)
        return json::String("N/A");
    // A field that is filled to its last byte has no terminator, so the length is bounded by the
    // width of the field.
    return json::String(std::string(field, strnlen(field, width)));
}

template <class V>
std::string versionText(const V &v) {
    char text[32];
    std::snprintf(text, sizeof text, "%x.%x.%x.%x", v.dev, v.unit, v.minor, v.major);
    return text;
}

} // namespace

int PdDataZfi::ScDriveInfo(json::Object &out) {
    // Always a fresh read: the record changes as the carrier logs.
    tzScNvramPtr_.reset();
    // On failure the output is left untouched, and the old record is gone as well, so no outdated
    // data can be reported.
    int st = getScDriveInfo();
    if (st != 0)
        return st;
    const TZ_SC_NVRAM_DATA &r = *tzScNvramPtr_;
    json::Object basic, ctrl, encl, target;
    basic["Record Version"] = hexNumber(r.recordVersion);
    basic["Orsel FW version"] = hexNumber(r.smartCarrierFwVersion);
    ctrl["Ctrl Type"] = hexNumber(r.typeCtrl);
    ctrl["Drive Failure"] = hexNumber(r.triggerInfo.failure);
    ctrl["Drive Predictive Failure"] = hexNumber(r.triggerInfo.predictiveFailure);
    ctrl["Drive Install"] = hexNumber(r.triggerInfo.driveInstallInfo);
    ctrl["Controller Firmware Version"] = json::String(versionText(r.controllerFwVersion));
    ctrl["NVDATA Version"] = json::String(versionText(r.nvDataVersion));
    ctrl["PCI Revision ID"] = hexNumber(r.pciRevisionId);
    ctrl["PCI Subsystem ID"] = hexNumber(r.pciSubsystemId);
    ctrl["PCI Subsystem Vendor ID"] = hexNumber(r.pciSubsystemVendorId);
    ctrl["Board Name"] = scText(r.boardName, sizeof r.boardName);
    ctrl["Board Assembly"] = scText(r.boardAssembly, sizeof r.boardAssembly);
    ctrl["Board Trace Number"] = scText(r.boardTraceNumber, sizeof r.boardTraceNumber);
    std::string sas;
    // Each byte gives two upper-case digits without a separator or prefix: 0x50 followed by 0x0A
    // gives "500A".
    for (U8 b : r.sasAddress) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        sas += hex;
    }
    ctrl["SASAddress"] = json::String(sas);
    ctrl["Drive Failure Reason Code"] = hexNumber(r.driveFailureReasonCode);
    ctrl["Device Discovery Status"] = hexNumber(r.deviceDiscoveryStatus);
    encl["Enclosure Info Type"] = hexNumber(r.typeEncl);
    encl["BackPlane ID"] = hexNumber(r.backPlaneId);
    target["Target Info Type"] = hexNumber(r.typeTarget);
    target["Device Model Number"] = scText(r.modelNumber, sizeof r.modelNumber);
    target["Device Firmware Revision"] = scText(r.firmwareVersion, sizeof r.firmwareVersion);
    target["Device Serial Number"] = scText(r.serialNumber, sizeof r.serialNumber);
    target["Controller Port Number"] = scText(r.controllerPortNumber, sizeof r.controllerPortNumber);
    target["Box Number"] = hexNumber(r.boxNumber);
    target["Bay Number"] = hexNumber(r.bayNumber);
    // The minute count in its four stored bytes, low byte first.
    const U8 *m = r.devicePowerOnMinutes;
    const long minutes =
        m[0] == 0 ? 0 : static_cast<long>(m[0] | m[1] << 8 | m[2] << 16 | static_cast<U32>(m[3]) << 24);
    target["Device Power On Minutes"] = hexNumber(minutes);
    std::string when;
    // The bytes are joined in stored order as decimal numbers without padding, so 9, 5 and 30 in a
    // row read "9:5:30".
    for (size_t k = 0; k < sizeof r.timeOfFailure; ++k)
        when += (k ? ":" : "") + std::to_string(r.timeOfFailure[k]);
    target["Time of Device Failure"] = json::String(when);
    target["Smart Trip ASCQ"] = hexNumber(r.smartTripAscq);
    target["Check Condition ASC"] = hexNumber(r.checkConditionAsc);
    target["Check Condition SenseKey"] = hexNumber(r.checkConditionSenseKey);
    target["Check Condition ASCQ"] = hexNumber(r.checkConditionAscq);
    // The colon at the end is part of each of these four keys.
    out["Orsel Basic Info:"] = basic;
    out["Controller Info:"] = ctrl;
    out["Enclosure Info:"] = encl;
    out["Target Info:"] = target;
    return 0;
}
