/*
 * Prints a diagnostic report for one RAID controller: host facts, controller settings, battery,
 * physical and logical drives, the event log and the terminal log. process() must run first, since
 * it stores the RAID manager pointer and fills the controller and battery buffers that the print
 * methods later read from the object. print() then writes the sections in a fixed order, and a
 * nonzero status from the drive or event sections ends the report at that point. Raw firmware
 * replies are fetched through dcmd() and decoded by byte offset or structure, and small text
 * helpers turn codes and bit masks into words.
 */
#include "SwAliLogCp.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "AdapterData.h"
#include "ByteReader.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "CtMesg.h"
#include "DataProvider.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "DpParams.h"
#include "ExtEnclList.h"
#include "HostCommand.h"
#include "KlvCpIds.h"
#include "KlvSeams.h"
#include "Logger.h"
#include "MessageIds.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "RunOptions.h"
#include "StrFunc.h"
#include "TrmLgCP.h"
#include "TzDcmd.h"
#include "VdData.h"

namespace {

// Equals the 8-byte list header plus one 24-byte entry, which is enough for the first query in
// PrintPDInfo to learn the device count.
const U32 kPdListHead = 32;
const U32 kPdEntry = 24;
const U32 kMaxPds = 2048; // more than any controller reports
const U32 kPdInfo = 512;
// Room for an 8-byte header and 256 entries of 16 bytes: 8 + 256 * 16 = 4104. PrintLDInfo limits
// its loop to the same 256 entries, so the two numbers must change together.
const U32 kLdList = 4104;
const U32 kLdInfo = 384;
const U32 kEventBytes = 256;
// Largest number of events requested at once. PrintEventDetails treats an answer of more than 255
// events as a full batch, so changing this value means changing that test as well.
const U32 kMaxBatch = 256;
const U32 kClassLocaleAll = 0xFE00FFFF;

using kelvra::util::ByteReader;

// The format attribute lets the compiler check the arguments against the format string, which is
// why callers pass literal formats here.
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...) {
    // Text beyond 1023 characters is cut off by vsnprintf rather than overrunning the buffer. Long
    // output is therefore built by appending several fmt() results and handing the joined string
    // to s(), as PrintLDInfo does with its policy and parameter text.
    char buf[1024];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// A fixed-width text field up to its first NUL.
std::string field(const void *p, size_t width) {
    // The width check comes before the byte is read, so a name or serial number that fills its
    // whole field without a NUL is still read within bounds. An empty field gives an empty string.
    const char *c = static_cast<const char *>(p);
    size_t n = 0;
    while (n < width && c[n] != 0)
        ++n;
    return std::string(c, n);
}

void s(const std::string &t) { PRINT_MESSAGE(MSGID_COMMON_ANYSTR, t.c_str()); }
void nl() { PRINT_MESSAGE(MSGID_COMMON_NEWLINE); }
void w10(const std::string &t) { PRINT_MESSAGE(MSGID_COMMON_10_LEFT_ALLIGN_STR, t.c_str()); }
void w20(const std::string &t) { PRINT_MESSAGE(MSGID_COMMON_20_LEFT_ALLIGN_STR, t.c_str()); }
void w25(const std::string &t) { PRINT_MESSAGE(MSGID_COMMON_25_LEFT_ALLIGN_STR, t.c_str()); }
void num(int v) { PRINT_MESSAGE(MSGID_COMMON_INT16, v); }

// Sends one firmware command with a single argument word, w0, which carries a device or target id
// for the per-drive queries and 0 otherwise. Callers take 0 as success and hand back other values
// as the status, and the buffer has to stay alive until execute() returns.
int dcmd(Controller *c, U32 opcode, U32 w0, void *buf, U32 len) {
    DcmdZfiDpParams req(opcode, w0, 0, 0, buf, len, 0, 0);
    return c->execute(&req);
}

const char *yesNo(bool b, const char *yes, const char *no) { return b ? yes : no; }

// Kilobytes, then megabytes, of a block count.
U64 megabytes(U64 blocks, U32 blockSize) {
    // A block size of 0 is treated like 512, so a size that was not reported still gives a figure.
    // For example, 4194304 blocks of 512 bytes are 2097152 KB, or 2048 MB, while the same number
    // of 4096-byte blocks is multiplied by 4 and gives 16384 MB. The divisions drop any remainder.
    U64 kb = (blockSize == 0 || blockSize == 512) ? blocks / 2 : blocks * (blockSize / 1024);
    return kb / 1024;
}

// Progress is a fraction of 65535, so 65535 gives 100 and 32768 gives 50. Widening to U32 before
// the multiplication leaves room for the largest product, 6553500.
int percent(U16 progress) { return static_cast<int>(static_cast<U32>(progress) * 100 / 65535); }

std::string hostInterfaceText(U8 h) {
    // Bits are tested from the lowest up and the first one set wins, so a value of 6 reads as PCIE
    // although bit 2 is set too.
    return (h & 1) ? "PCIX" : (h & 2) ? "PCIE" : (h & 4) ? "iSCSI" : (h & 8) ? "SAS-3G" : "UNKNOWN";
}

std::string deviceInterfaceText(U8 bits, U8 speed) {
    // A nonzero link speed takes precedence and the interface bits are then ignored. With speed 3
    // the answer is PCIe-8GT/s whatever the bits hold.
    if (speed != 0)
        return speed == 1   ? "PCIe-2.5GT/s"
               : speed == 2 ? "PCIe-5GT/s"
               : speed == 3 ? "PCIe-8GT/s"
               : speed == 4 ? "PCIe-16GT/s"
                            : "UNKNOWN";
    // The table order is the priority order, not the bit order: the loop returns at the first set
    // bit it meets. A mask of 0x30 has bits 4 and 5 set and yields SAS-12G, because bit 5 is
    // listed ahead of bit 4.
    const struct {
        U8 bit;
        const char *name;
    } order[] = {{7, "SAS-22.5G"}, {5, "SAS-12G"}, {4, "SAS-6G"},    {1, "SAS-3G"},
                 {6, "SATA-6G"},   {3, "SATA-3G"}, {2, "SATA-1-5G"}, {0, "SPI"}};
    for (const auto &o : order)
        if (bits & (1u << o.bit))
            return o.name;
    return "UNKNOWN";
}

std::string raidLevelText(U32 r) {
    // An entry with clear set to true is listed when its bit is 0, the reverse of the others; bit
    // 9 works this way for level 00. A mask of 0x7 therefore gives "0 1 5 00". The row order fixes
    // the order of the printed text.
    const struct {
        int bit;
        bool clear;
        const char *name;
    } order[] = {{0, false, "0"},
                 {1, false, "1"},
                 {2, false, "5"},
                 {3, false, "1E"},
                 {4, false, "6"},
                 {9, true, "00"},
                 {5, false, "10"},
                 {6, false, "50"},
                 {7, false, "60"},
                 {10, false, "PRL 11"},
                 {11, false, "PRL 11 with spanning"},
                 {8, false, "SRL 3 supported"}};
    std::string out;
    for (const auto &o : order) {
        bool set = (r >> o.bit) & 1;
        if (set != o.clear) {
            if (!out.empty())
                out += " ";
            out += o.name;
        }
    }
    // Since a clear bit 9 already adds "00", a mask of 0 does not end up here as NONE. That word
    // appears when bit 9 is set and none of the other listed bits are, as with 0x200.
    return out.empty() ? "NONE" : out;
}

// Printable inquiry bytes; any other byte becomes a blank.
std::string inquiryText(const U8 *p, size_t n) {
    // Output has exactly n characters because unprintable bytes are replaced, not dropped, which
    // keeps the report columns aligned. The bytes are unsigned, as isprint() requires of its
    // argument.
    std::string t;
    for (size_t k = 0; k < n; ++k)
        t += std::isprint(p[k]) ? static_cast<char>(p[k]) : ' ';
    return t;
}

// The power value matters for state 0x00 alone, where 0 means spun up and anything else spun down.
// Other states ignore it.
std::string fwStateText(U16 st, U8 power) {
    switch (st) {
    case 0x00:
        return power == 0 ? "Unconfigured(good), Spun Up" : "Unconfigured(good), Spun down";
    case 0x01:
        return "Unconfigured(bad)";
    case 0x02:
        return "Hotspare";
    case 0x10:
        return "Offline";
    case 0x11:
        return "Failed";
    case 0x14:
        return "Rebuild";
    case 0x18:
        return "Online";
    case 0x20:
        return "Copyback";
    case 0x80:
        return "UGShld";
    case 0x82:
        return "HSPShld";
    case 0x90:
        return "CFShld";
    default:
        return "Unknown";
    }
}

std::string intfText(U32 state) {
    // The interface type sits in bits 12 to 15 of the state word, so 0x2000 selects SAS and 0x3000
    // selects SATA whatever the remaining bits are.
    switch ((state >> 12) & 0xF) {
    case 1:
        return "Parallel SCSI";
    case 2:
        return "SAS";
    case 3:
        return "SATA";
    case 4:
        return "FC";
    case 5:
        return "NVMe";
    case 6:
        return "AHCI";
    default:
        return "Unknown";
    }
}

std::string readPolicy(U8 p, const char *none) {
    // Both bits of 0x0C are needed for adaptive read ahead, and 0x04 alone means plain read ahead.
    // With neither bit, or with 0x08 alone, the caller's own wording is returned, which lets the
    // default and current policy lines differ slightly.
    return (p & 0x0C) == 0x0C ? "Adaptive Read Ahead" : (p & 0x0C) == 0x04 ? "Read Ahead" : none;
}

// Classes run from -2 to 4, so the caller must pass a sign-extended value. Unlisted classes are
// shown in hexadecimal padded to two columns, for instance "UNDEF- 5 :" for 5.
std::string className(int cls) {
    switch (cls) {
    case -2:
        return "DEBUG:";
    case -1:
        return "BG Work:";
    case 0:
        return "Info:";
    case 1:
        return "WARNING:";
    case 2:
        return "CRITICAL:";
    case 3:
        return "FATAL:";
    case 4:
        return "DEAD:";
    default:
        return fmt("%s %-2X:", "UNDEF-", static_cast<unsigned>(cls));
    }
}

bool hasMemorySize(const std::string &line) {
    std::string l;
    // The comparison ignores case by lowering a copy of the line. The cast to unsigned char is
    // needed because tolower() is undefined for negative values, which a plain char can hold for
    // bytes above 0x7F.
    for (char c : line)
        l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l.find("memorysize") != std::string::npos;
}

// Unlike hasMemorySize(), this match is case-sensitive and finds lowercase "description" anywhere
// in the line.
bool hasDescription(const std::string &line) { return line.find("description") != std::string::npos; }

const char *const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

// Zeroing the buffers gives the print methods defined contents even for a query that is not sent.
// This matters because process() skips the battery status query under one run option.
SwAliLogCp::SwAliLogCp() : rmPtr(nullptr) {
    std::memset(&tzCtrlInfo_, 0, sizeof tzCtrlInfo_);
    std::memset(&tzCtrlTime_, 0, sizeof tzCtrlTime_);
    std::memset(tzBbuStatus_, 0, sizeof tzBbuStatus_);
    std::memset(tzBbuDesignInfo_, 0, sizeof tzBbuDesignInfo_);
}

// Returns a new object for controller type 7 and null for the rest, so callers have to check the
// result. The object is allocated with new and nothing here keeps a pointer to it.
SwAliLogCp *SwAliLogCp::create(unsigned short controllerType) {
    static const unsigned short types[] = {7};
    for (unsigned short t : types)
        if (t == controllerType)
            return new SwAliLogCp();
    return nullptr;
}

ArrayList<unsigned short> *SwAliLogCp::getSupportedTokenId() {
    // The list is allocated for the caller and holds the one token id this command answers to. The
    // 4 passed to the constructor does not add entries.
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_CTRL_MW_ALILOG);
    return ids;
}

// Gathers the data first and prints afterwards. A missing command object or controller gives -1
// without a message, while failures to reach the RAID manager, the adapter or the controller
// information are reported through handleOuput(). Battery and time queries are optional, so their
// failure does not stop the report.
int SwAliLogCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SwAliLogCp::process ");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    Controller *c = cpControllerPtr ? cpControllerPtr->getController() : nullptr;
    if (cmd == nullptr || c == nullptr)
        return -1;
    rmPtr = RaidManager::getInstance(c);
    if (rmPtr == nullptr) {
        handleOuput(-1, "Failed to get RAID Manager Instance.");
        return -1;
    }
    Adapter *adp = nullptr;
    if (rmPtr->getAdapter(&adp) != 0 || adp == nullptr) {
        handleOuput(-1, "Failed to communicate with the adapter.");
        return -1;
    }
    // The order of the two conditions matters: with isOEMqarn set the query is not sent at all,
    // and print() leaves out the battery block to match. If the query fails, the buffer is cleared
    // so that partial data is not shown; type 0 then prints as "No Battery".
    if (!runOptions().isOEMqarn && dcmd(c, TZ_DCMD_BBU_GET_STATUS, 0, tzBbuStatus_, sizeof tzBbuStatus_) != 0)
        std::memset(tzBbuStatus_, 0, sizeof tzBbuStatus_);
    // This reply is required, because the controller, availability and property sections are all
    // drawn from it. On failure the structure is cleared and the firmware status is returned to
    // the caller.
    int st = dcmd(c, TZ_DCMD_CTRL_GET_INFO, 0, &tzCtrlInfo_, sizeof tzCtrlInfo_);
    if (st != 0) {
        std::memset(&tzCtrlInfo_, 0, sizeof tzCtrlInfo_);
        handleOuput(-1, "Failed to get ALILog Information.");
        return st;
    }
    dcmd(c, TZ_DCMD_CTRL_TIME_GET, 0, &tzCtrlTime_, sizeof tzCtrlTime_);
    std::memset(tzBbuDesignInfo_, 0, sizeof tzBbuDesignInfo_);
    // Clearing the buffer again on failure discards anything the query may have written.
    // printBatteryBlock() then finds an empty name in it instead of stray bytes.
    if (dcmd(c, TZ_DCMD_BBU_GET_DESIGN_INFO, 0, tzBbuDesignInfo_, sizeof tzBbuDesignInfo_) != 0)
        std::memset(tzBbuDesignInfo_, 0, sizeof tzBbuDesignInfo_);
    errorHandled = true; // the report is the whole answer
    return print(cpControllerPtr, cmd->getDisplayControllerId());
}

// Relies on process() having filled the object's buffers and rmPtr. The first sections return
// nothing and cannot stop the report, while the drive and event sections return a status that ends
// it early, in which case the online history is not printed either.
int SwAliLogCp::print(CpController *cpControllerPtr, U8 adapterDisplayId) {
    DEBUG_LOG(3, "Entering SwAliLogCp::print ");
    printBanner(adapterDisplayId);
    printHostBlock();
    printControllerBlock();
    printHaBlock();
    printControllerProperties();
    if (!runOptions().isOEMqarn)
        printBatteryBlock();
    nl();
    nl();

    int st = PrintPDInfo(cpControllerPtr, adapterDisplayId);
    if (st != 0)
        return st;
    nl();
    st = PrintLDInfo(cpControllerPtr, adapterDisplayId);
    if (st != 0)
        return st;
    nl();
    st = PrintEventDetails(cpControllerPtr);
    if (st != 0)
        return st;
    printOnlineHistory(cpControllerPtr, adapterDisplayId);
    return 0;
}

// The banner and the adapter line.
void SwAliLogCp::printBanner(U8 adapterDisplayId) {
    CT_PRINT("\n      SAS RAID Management Tool Command Line Utilities \n"
             "     ===================================================");
    nl();
    nl();
    PRINT_MESSAGE(MSGID_COMMON_ADPNUM, static_cast<int>(adapterDisplayId));
}

// The host: time, OS, memory, driver and processor.
void SwAliLogCp::printHostBlock() {
    // The order of these calls is the order of lines in the report. GetOSVersion() runs twice,
    // with different labels for the same text, and a fact that cannot be read leaves its line out
    // without affecting the rest.
    GetPresentTime();
    GetOSVersion(1);
    GetMemInfo();
    GetOSVersion(0);
    GetDrvInfo();
    nl();
    GetProcessorInfo();
    nl();
    nl();
}

// Identity, components and limits of the controller.
void SwAliLogCp::printControllerBlock() {
    const TZ_CTRL_INFO &ci = tzCtrlInfo_;
    const std::string product = field(ci.productName, sizeof ci.productName);
    s("     RAID Controller ");
    s(product);
    s(" Information \n");
    s("     =======================================================\n\n");
    w20("RAID Type:");
    s(fmt("%-25s\n", product.c_str()));
    nl();
    w20("Host Intr:");
    w25(hostInterfaceText(ci.hostInterface));
    nl();
    w20("Device Intr:");
    s(deviceInterfaceText(ci.deviceInterface, ci.deviceMaxPciLinkSpeed));
    nl();
    w20("Port Count:");
    w25(fmt("%-25d", ci.devicePortCount));
    nl();
    w20("Serial #");
    PRINT_MESSAGE(MSGID_COMMON_LEFT_ALLIGN_STR, field(ci.serialNo, sizeof ci.serialNo).c_str());
    // The component count comes from firmware, so the loop also stops at 8 to stay within the
    // entries it is meant to show. A count of 0 prints no component lines.
    for (U32 i = 0; i < ci.imageComponentCount && i < 8; ++i) {
        nl();
        const TZ_FLASH_COMP_INFO &fc = ci.imageComponent[i];
        w25(fmt("%-4s %-15s%-25s", field(fc.name, sizeof fc.name).c_str(),
                "Version:", field(fc.version, sizeof fc.version).c_str()));
    }
    nl();
    w20("NVRAM Size:");
    w25(fmt("%d KB", ci.nvramSize));
    nl();
    w20("RAID Level:");
    s(raidLevelText(ci.raidLevels));
    nl();
    w20("Cache Size:");
    w25(fmt("%d MB", ci.memorySize));
    nl();
    w20("Flash Size:");
    w20(fmt("%d MB", ci.flashSize));
    nl();
    w25(fmt("%-20s%-25d", "RCV Error:", ci.memCorrectableErrorCount));
    nl();
    w20(fmt("%-20s%d\n", "Un-RCV Error:", ci.memUnCorrectableErrorCount));
}

void SwAliLogCp::printHaBlock() {
    const TZ_CTRL_INFO &ci = tzCtrlInfo_;
    const std::string space16(16, ' ');
    s(space16);
    s("High Availability Properties\n");
    s(space16);
    PRINT_MESSAGE(MSGID_COMMON_UDRLN);
    w20("Topology Type:");
    // More than one node means a storage cluster, and the domain, peer and incompatibility details
    // follow. With 0 or 1 nodes the shorter cluster lines in the else branch are printed instead.
    w20(ci.maxHANodes > 1 ? "Server Storage Cluster" : "None");
    nl();
    if (ci.maxHANodes > 1) {
        s("Domain Id                    : ");
        std::string id;
        // Bytes of 0xFF are treated as unused and skipped. The rest are written as two hex digits,
        // so 0x0A becomes "0a"; without the added zero, neighbouring bytes would run together
        // ambiguously. An id made up of 0xFF bytes prints as blank.
        for (int k = 0; k < 16; ++k) {
            U8 b = static_cast<U8>(ci.clusterId[k]);
            if (b != 0xFF)
                id += fmt(b < 0x10 ? "0%x" : "%x", b);
        }
        s(id);
        nl();
        s("Peer Controller Status       : ");
        const U32 cl = ci.cluster;
        // Bits 0 and 1 together mean incompatible, bit 0 alone means active, and without bit 0 the
        // peer is inactive. For example, 0x0B has bits 0, 1 and 3 set, so it prints "Incompatible"
        // here and "FW Level Mismatch." in the details below.
        s((cl & 1) && (cl & 2) ? "Incompatible" : (cl & 1) ? "Active" : "Inactive");
        nl();
        s("Mamimum Controller Nodes      : ");
        num(ci.maxHANodes);
        nl();
        s("Incompatible Details          :\n");
        const struct {
            int bit;
            const char *text;
        } details[] = {{2, "Hardware Incompatibility.\n"},
                       {3, "FW Level Mismatch.\n"},
                       {4, "Controller Property Mismatch.\n"},
                       {6, "Cluster is Passive.\n"},
                       {8, "Security key mismatch between controllers.\n"}};
        // Several reasons can be listed at once, one for each matching bit. The flag records
        // whether any was printed, so that "None." appears just when the list is empty.
        bool any = false;
        for (const auto &d : details)
            if ((cl >> d.bit) & 1) {
                s(d.text);
                nl();
                any = true;
            }
        if (!any) {
            s("None.\n");
            nl();
        }
    } else {
        w20("Support Cluster:");
        w25(ci.maxHANodes != 0 ? "Yes" : "No");
        nl();
        w20("Cluster Mode:");
        w20(ci.clusterActive != 0 ? "Active" : "Inactive");
        nl();
    }
}

void SwAliLogCp::printControllerProperties() {
    const TZ_CTRL_INFO &ci = tzCtrlInfo_;
    const TZ_CTRL_PROP &p = ci.properties;
    nl();
    s("Controller Properties\n");
    s("---------------------\n");
    s("Rebuild Rate                                  : ");
    num(p.rebuildRate);
    s("\nPatrol Read Rate                              : ");
    num(p.patrolReadRate);
    s("\nBack Ground Initialization(BGI) Rate          : ");
    num(p.bgiRate);
    s("\nConsistency Check(CC) Rate                    : ");
    num(p.ccRate);
    s("\nReconstruction Rate                           : ");
    num(p.reconRate);
    s("\nMaximum # of drives to spin up at one time    : ");
    num(p.spinupDriveCount);
    s("\n# of seconds to delay among spinup groups     : ");
    num(p.spinupDelay);
    // The cluster setting is left out when there is more than one node, because printHaBlock() has
    // by then described the cluster in detail.
    if (ci.maxHANodes <= 1) {
        s("\nCluster Enable                                : ");
        s(yesNo(p.clusterEnable != 0, "TRUE", "FALSE"));
    }
    s("\nDrive capacity coercion mode                  : ");
    // Mode 0 is none and mode 2 is 1GB; mode 1 and any other value are shown as 128MB.
    s(p.coercionMode == 0 ? "None" : p.coercionMode == 2 ? "1GB" : "128MB");
    s("\nAlarm Enable                                  : ");
    s(yesNo(p.alarmEnable != 0, "TRUE", "FALSE"));
    s("\nDisable AutoRebuild                           : ");
    s(yesNo(p.disableAutoRebuild != 0, "TRUE", "FALSE"));
    s("\nDisable Battery Warning                       : ");
    s(yesNo(p.disableBatteryWarning != 0, "TRUE", "FALSE"));
    s("\nRestore Hotspare on Insertion                 : ");
    s(yesNo(p.restoreHotSpareOnInsertion != 0, "YES", "NO"));
    s("\nExpose Enclosure Devices                      : ");
    s(yesNo(p.exposeEnclosureDevices != 0, "YES", "NO"));
    nl();
    nl();
}

void SwAliLogCp::printBatteryBlock() {
    const ByteReader b(tzBbuStatus_, sizeof tzBbuStatus_);
    const U8 type = b.u8(0), subType = b.u8(1);
    s("BBU Properties\n");
    s("--------------");
    s("\nBBU Battery Type:                             ");
    static const char *const names[] = {"No Battery", "iBBU", "BBU", "ZCR Legacy", "Sarnet", "Plovik"};
    // This test also guards the array index: names has six entries, and type 5 reaches the last
    // one when the subtype is 0. Type 5 with another subtype, or a higher type, takes its name
    // from 8 bytes at offset 26 of the design information.
    if (type <= 4 || (type == 5 && subType == 0))
        s(names[type]);
    else
        s(field(tzBbuDesignInfo_ + 26, 8));
    // Type 0 means there is no battery, so measurements and status flags are left out. This also
    // covers a failed status query, whose buffer process() has cleared.
    if (type != 0) {
        const U32 fw = b.le32(8);
        const size_t ibbu = 32;
        s("\nBBU Voltage:                                  ");
        s(fmt("%d mV", b.le16(2)));
        s("\nBBU Current:                                  ");
        // Current is signed, so the 16-bit value has to pass through S16 before it is printed:
        // 0xFF38 shows as -200 mA instead of 65336 mA.
        s(fmt("%d mA", static_cast<S16>(b.le16(4))));
        s("\nBBU Temperature:                              ");
        s(fmt("%d C", b.le16(6)));
        s("\nIBBU Relative State Of Charge:                ");
        s(fmt("%d ", b.le16(ibbu + 2)));
        s("\nIBBU Charging Current:                        ");
        s(fmt("%d mA", b.le16(ibbu + 8)));
        s("\nIBBU Absolute State Of Charge:                ");
        s(fmt("%d", b.le16(ibbu + 10)));
        nl();
        nl();
        s("BBU Firmware Status\n");
        s("-------------------");
        s("\nvoltageLow:                                   ");
        w10(yesNo(fw & (1u << 1), "Low", "OK"));
        s("\ntemperatureHigh                               ");
        w10(yesNo(fw & (1u << 2), "High", "OK"));
        s("\nlearnCycleRequested:                          ");
        w10(yesNo(fw & (1u << 5), "Yes", "No"));
        s("\nlearnCycleActive:                             ");
        w10(yesNo(fw & (1u << 6), "Yes", "No"));
        s("\nlearnCycleFailed                              ");
        w10(yesNo(fw & (1u << 7), "Failed", "OK"));
        s("\nlearnCycleTimeout:                            ");
        w10(yesNo(fw & (1u << 8), "Yes", "No"));
    }
}

// The online history header, the terminal log and the closing time.
void SwAliLogCp::printOnlineHistory(CpController *cpControllerPtr, U8 adapterDisplayId) {
    nl();
    nl();
    s("                              Online History");
    s("\n                            ===============");
    for (int k = 0; k < 4; ++k)
        nl();
    PRINT_MESSAGE(MSGID_CP_MISC_TTY_HDR, static_cast<int>(adapterDisplayId));
    nl();
    // A terminal log that cannot be read is said so in the report.
    const FailureMark termLog;
    // The lambda is called with pieces of log text and sends them to the same output as the rest
    // of the report. A failed read puts a message in the report, and the closing blank lines and
    // time are still printed.
    if (TrmLgCP::readTermLog(cpControllerPtr, [](const char *text) { s(text); }) != 0) {
        PRINT_MESSAGE(MSGID_CP_MISC_TTY_READERR);
        termLog.answer();
    }
    nl();
    nl();
    GetPresentTime();
    nl();
    nl();
}

// Converts to a 12-hour clock: hour 15 becomes 3 with PM, and hour 0 becomes 12 with AM. Taking
// the time as a parameter keeps the formatting apart from reading the clock, which
// GetPresentTime() does.
std::string SwAliLogCp::presentTimeText(const struct tm &t) {
    int hour = t.tm_hour;
    const char *suffix = "AM";
    if (hour > 12) {
        hour -= 12;
        suffix = "PM";
    }
    if (hour == 0)
        hour = 12;
    // Out-of-range weekday or month values fall back to the first table entry, so a badly filled
    // tm cannot index outside the name arrays.
    const int wd = t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0;
    const int mo = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
    // The calendar text as asctime writes it, with the adjusted hour.
    char cal[64];
    std::snprintf(cal, sizeof cal, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kWeekdays[wd], kMonths[mo], t.tm_mday, hour,
                  t.tm_min, t.tm_sec, 1900 + t.tm_year);
    // The 19-character limit keeps the weekday, month, day and time and cuts off the year, leaving
    // room for the suffix. For 5 January at 15:04:05 on a Monday, the kept part is "Mon Jan  5
    // 03:04:05" and PM follows it.
    return fmt("%-20s%.19s %s\n", "Date/Time:", cal, suffix);
}

void SwAliLogCp::GetPresentTime() {
    time_t now = std::time(nullptr);
    struct tm t;
    if (localtime_r(&now, &t) == nullptr)
        return;
    s(presentTimeText(t));
}

void SwAliLogCp::GetOSVersion(int flag) {
    DEBUG_LOG(3, "Entering SwAliLogCp::GetOSVersion ");
    FILE *f = std::fopen(kelvra::seams::hostPath("/proc/version").c_str(), "r");
    if (f == nullptr)
        return;
    if (std::fseek(f, 0, SEEK_SET) == 0) {
        char buf[256] = {};
        // At most 100 bytes go into a zeroed 256-byte buffer, so the text is terminated even if no
        // parenthesis is found. The loop then cuts at the first '(' to keep just the leading
        // version words.
        size_t n = std::fread(buf, 1, 100, f);
        for (size_t k = 0; k < n; ++k)
            if (buf[k] == '(') {
                buf[k] = 0;
                break;
            }
        DEBUG_LOG(4, "SwAliLogCp::GetOSVersion =%s", buf);
        s(fmt("%-20s%s\n", flag ? "Operating System:" : "Operating Version:", buf));
    }
    std::fclose(f);
}

// Runs the host tool once per call and returns the lines the predicate accepts, each ended by a
// newline. If the tool does not start or its output cannot be read, the result is an empty string,
// which the length checks in GetMemInfo() and GetProcessorInfo() turn into a missing line.
std::string SwAliLogCp::hostHardware(bool (*match)(const std::string &line)) {
    // Run directly, no shell; the lines are picked here.
    kelvra::access::HostCommandResult r =
        kelvra::access::runHostCommand(kelvra::seams::hostPath("/bin/vim-cmd"), {"hostsvc/hosthardware"}, 1 << 20);
    if (!r.started || r.readFailed)
        return std::string();
    std::string picked;
    size_t at = 0;
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        // The last line may lack a newline. In that case the rest of the output is taken as one
        // line and the loop breaks after testing it, since adding 1 to npos would wrap to 0 and
        // start over.
        std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (match(line))
            picked += line + "\n";
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return picked;
}

void SwAliLogCp::GetMemInfo() {
    DEBUG_LOG(3, "Entering SwAliLogCp::GetMemInfo ");
    std::string out = hostHardware(hasMemorySize);
    // The value is expected after 16 leading characters, for example three blanks followed by
    // "memorySize = ". Shorter text holds no value, and the check also keeps substr() from
    // throwing on a start position past the end.
    if (out.size() <= 16)
        return;
    std::string v = out.substr(16, 15);
    // The value ends at a comma, so "1234," gives "1234". The comma has to fall within the 15
    // characters taken for this cut to work.
    size_t comma = v.find(',');
    if (comma != std::string::npos)
        v.resize(comma);
    s(fmt("%-20s%s KB\n", "Physical Memory:", v.c_str()));
}

void SwAliLogCp::GetProcessorInfo() {
    DEBUG_LOG(3, "Entering SwAliLogCp::GetProcessorInfo ");
    std::string out = hostHardware(hasDescription);
    // Skips 24 characters, which matches nine blanks followed by "description = " and the opening
    // quote. A change in the tool's indentation would shift the text, so this offset belongs to
    // that layout.
    if (out.size() <= 24)
        return;
    std::string v = out.substr(24);
    // Several lines can match, one per processor package for instance. Cutting at the first
    // newline keeps the first of them, and the cut at the next quote removes the closing quote and
    // whatever follows it.
    size_t end = v.find('\n');
    if (end != std::string::npos)
        v.resize(end);
    if (v.size() > 254)
        v.resize(254);
    size_t quote = v.find('"');
    if (quote != std::string::npos)
        v.resize(quote);
    s(fmt("%-20s%s", "Processor:", v.c_str()));
}

void SwAliLogCp::GetDrvInfo() {
    DEBUG_LOG(3, "Entering SwAliLogCp::GetDrvInfo ");
    FILE *f = std::fopen(kelvra::seams::hostPath("/sys/bus/pci/drivers/tessarid_sas/version").c_str(), "r");
    if (f == nullptr)
        return;
    char line[255] = {};
    if (std::fgets(line, sizeof line, f) == nullptr)
        line[0] = 0;
    // fgets() keeps the newline, so the last character is removed before printing. The length
    // check protects the case of an empty or unreadable file, where indexing n - 1 would fall
    // before the buffer.
    size_t n = std::strlen(line);
    if (n > 0)
        line[n - 1] = 0;
    s("Driver Name:        ");
    s("tessarid_sas");
    nl();
    s("Driver Version:     ");
    s(line);
    std::fclose(f);
}

// Prints one block per device on the controller. It needs two list queries, one to learn the count
// and one to fetch that many entries, and then an information query per device. A missing adapter
// skips the section with status 0, while a failed query returns its status and ends the whole
// report.
int SwAliLogCp::PrintPDInfo(CpController *cpControllerPtr, U8 adapterDisplayId) {
    DEBUG_LOG(3, "Entering SwAliLogCp::PrintPDInfo ");
    (void)adapterDisplayId;
    Controller *c = cpControllerPtr->getController();
    Adapter *adp = nullptr;
    if (rmPtr == nullptr || rmPtr->getAdapter(&adp) != 0 || adp == nullptr)
        return 0;
    bool expander = false;
    if (adp->isExpanderPresent(&expander) != 0)
        expander = false;
    ExtEnclList *encl = ExtEnclList::getInstance(c);
    // The count stays 0 if the enclosure list is missing or cannot be built. The enclosure lookup
    // further down then makes no passes, so a null encl is not dereferenced.
    int enclCount = 0;
    if (encl != nullptr && encl->EnclosureCompleteList(c) == 0)
        enclCount = encl->getAllEnclosureCount();

    std::vector<U8> head(kPdListHead, 0);
    int st = dcmd(c, TZ_DCMD_PD_GET_LIST, 0, head.data(), kPdListHead);
    if (st != 0)
        return st;
    U32 count = ByteReader(head.data(), head.size()).le32(4);
    if (count > kMaxPds)
        count = kMaxPds; // a count from firmware is no size
    // Sized from the count just learned: three devices need 3 * 24 + 8 = 80 bytes. The clamp above
    // bounds this allocation.
    std::vector<U8> list(count * kPdEntry + 8, 0);
    st = dcmd(c, TZ_DCMD_PD_GET_LIST, 0, list.data(), static_cast<U32>(list.size()));
    if (st != 0)
        return st;
    const ByteReader pds(list.data(), list.size());
    // The device count can change between the two queries. If fewer are listed now, the lower
    // number is used so that empty entries are not queried; if more are listed, the extra ones did
    // not fit the buffer and are left out.
    U32 listed = pds.le32(4);
    if (listed < count)
        count = listed;
    DEBUG_LOG(4, "SwAliLogCp::process total PD's=%d", static_cast<int>(count));
    s("\n                              Device Information");
    s("\n                              ==================");
    nl();
    for (U32 i = 0; i < count; ++i) {
        // Entries follow the 8-byte header at steps of 24 bytes, so the entry with index 2 starts
        // at offset 56. Its first two bytes are the device id used for the information query.
        const U16 deviceId = pds.le16(8 + i * kPdEntry);
        std::vector<U8> pd(kPdInfo, 0);
        st = dcmd(c, TZ_DCMD_PD_GET_INFO, deviceId, pd.data(), kPdInfo);
        if (st != 0)
            return st;
        const ByteReader q(pd.data(), pd.size());
        // Inquiry data starts 4 bytes into the reply. By the SCSI standard the vendor is at bytes
        // 8 to 15, the product at 16 to 31 and the revision at 32 to 35, which gives the offsets
        // below.
        const U8 *inq = pd.data() + 4;
        s("\nDevice Name:       ");
        w25(inquiryText(inq + 8, 8));
        s("Product Id:          ");
        s(inquiryText(inq + 16, 16));
        s("\nRev:               ");
        w25(inquiryText(inq + 32, 4));
        s("Vendor Specific:     ");
        s(inquiryText(inq + 36, 20));
        const U8 devType = q.u8(165);
        const U8 pathCount = q.u8(192);
        const U16 enclId = q.le16(256);
        const U8 enclIndex = q.u8(258);
        // Shared by both device branches. It captures by reference, so it has to be used within
        // this loop pass, while the reply buffer is alive. With no paths it prints nothing,
        // otherwise it prints both address slots.
        auto sasAddrs = [&]() {
            if (pathCount == 0)
                return;
            s(fmt("\n%s %d%s0x%-23llx", "SAS Address", 0, ":     ", static_cast<unsigned long long>(q.le64(200))));
            s(fmt("%s %d%s0x%llx", "SAS Address", 1, ":       ", static_cast<unsigned long long>(q.le64(208))));
        };
        // Device types follow the SCSI peripheral codes, where 0 is a disk. Disks get error
        // counters, sizes and progress, and other types get an enclosure-style summary.
        if (devType != 0) {
            s(fmt("%-s%-25d", "\nDevice ID:         ", q.le16(0)));
            s(fmt("%s%d\n", "Sequence Number:     ", q.le16(2)));
            s(fmt("%s%-25d", "Enclosure's ID:    ", enclId));
            s(fmt("%s%d", "Enclosure index:     ", enclIndex));
            s("\nDevice Type:       ");
            std::string type = "UNKNOWN";
            if (devType == 1)
                type = "TAPE";
            else if (devType == 3)
                type = "PROCESSOR";
            else if (devType == 5)
                type = "CDROM";
            else if (devType == 13) {
                CLI_ENCL_INFO *entry = nullptr;
                // Finds the enclosure whose device id matches this device. The limit of 256 keeps
                // k within the U8 index the calls take. There is no early exit, so a later match
                // would replace an earlier one, and entry stays null if none is found.
                for (int k = 0; k < enclCount && k < 256; ++k) {
                    U16 id = 0;
                    encl->getCompEnclDeviceId(static_cast<U8>(k), &id);
                    if (id == enclId)
                        encl->getCompEnclExtInfo(static_cast<U8>(k), &entry);
                }
                // An enclosure without power supplies or fans is called an expander if the adapter
                // reports one and the connector index is not 0xFF. An index of 0xFF marks a
                // backplane, except under isOEMqarn where it is named SES ENCLOSURE. An unmatched
                // enclosure gets that name too.
                if (expander && entry != nullptr && entry->psCount == 0 && entry->fanCount == 0 &&
                    entry->enclConnectorIndex != 0xFF)
                    type = "Expander";
                else if (entry != nullptr && entry->enclConnectorIndex == 0xFF)
                    type = runOptions().isOEMqarn ? "SES ENCLOSURE" : "Backplane";
                else
                    type = "SES ENCLOSURE";
            }
            w25(type);
            s(fmt("%s%d\n", "Path Count:          ", pathCount));
            sasAddrs();
        } else {
            // The device's own block size, needed to turn the three block counts below into
            // megabytes.
            const U16 bs = q.le16(404);
            s("\nDevice Type:       ");
            w25("DISK");
            s("Device ID:           ");
            num(q.le16(0));
            sasAddrs();
            s(fmt("%-s%-25d", "\nMedia Error:       ", static_cast<int>(q.le32(168))));
            s(fmt("%-s%d", "Other Error:         ", static_cast<int>(q.le32(172))));
            s(fmt("%-s%-25d", "\nPredictiveFail:    ", static_cast<int>(q.le32(176))));
            s("Firmware State:      ");
            s(fwStateText(q.le16(184), q.u8(358)));
            s("\nSpeed:             ");
            w25(DriveSpeedText(q.u8(167)));
            s("DDF State:           ");
            s(intfText(q.le32(188)));
            // The status is ignored on purpose of the flow here: the method prints dashes for
            // counts it cannot get, and the rest of the disk's details still follow.
            SCSIReadDefect(cpControllerPtr, q.le16(0));
            s("\nRaw size:          ");
            w25(fmt("%lld MB", static_cast<long long>(megabytes(q.le64(232), bs))));
            s("Non-coerced size:    ");
            s(fmt("%lld MB", static_cast<long long>(megabytes(q.le64(240), bs))));
            s("\nCoerced size:      ");
            w25(fmt("%lld MB", static_cast<long long>(megabytes(q.le64(248), bs))));
            s("Enclosure index:     ");
            num(enclIndex);
            s(fmt("\n%s%-25d", "Path Count:        ", pathCount));
            s("Slot Number          ");
            num(q.u8(259));
            const size_t prog = 260;
            const U32 active = q.le32(prog);
            // The low three bits say which operations are running, and the heading appears if at
            // least one is. Each has a 4-byte record after the mask, with progress first and
            // elapsed seconds second: patrol read, at index 1, uses offsets 268 and 270.
            if (active & 7) {
                s(fmt("\n%-35s :", "Drive Progress Information"));
                const char *names[] = {"Rebuild in progress", "Patrol Read in progress", "Clear in progress"};
                for (int k = 0; k < 3; ++k)
                    if (active & (1u << k))
                        s(fmt("%-35s : Progress = %d; Elapsed Seconds = %d\n", names[k],
                              percent(q.le16(prog + 4 + 4 * k)), q.le16(prog + 6 + 4 * k)));
            }
            if (q.le32(408) & (1u << 15))
                s("\nType:              JBOD");
        }
        nl();
        nl();
    }
    return 0;
}

// Asks the disk itself for its primary and grown defect counts through a SCSI command passed on by
// the controller. If the primary query fails, both columns get dashes and the grown query is not
// sent. If the grown query alone fails, the primary count still stands and the failing status is
// returned.
int SwAliLogCp::SCSIReadDefect(CpController *cpControllerPtr, U16 deviceId) {
    DEBUG_LOG(3, "Entering SwAliLogCp::SCSIReadDefect ");
    Controller *c = cpControllerPtr->getController();
    if (ZfiDataProvider::getInstance(255) == nullptr) {
        PRINT_MESSAGE(MSGID_CP_ZFI_ZFIFAIL, static_cast<int>(c->getControllerId()->getDisplayId()));
        return -1;
    }
    auto readList = [&](U8 format, int *defects) {
        U8 buffer[512] = {};
        U8 sense[32] = {};
        // Opcode 0x37 is READ DEFECT DATA (10). Byte 2 selects the list and descriptor format, and
        // bytes 7 and 8 hold the allocation length, here 4, so the disk is asked for the list
        // header alone and not for the defects.
        const U8 cdb[10] = {0x37, 0x00, format, 0, 0, 0, 0, 0, 0x04, 0};
        DcdbZfiDpParams req(ZFI_CMD_OP_PD_SCSI, deviceId, 0, sizeof cdb, cdb, sizeof buffer, buffer, ZFI_DIR_READ,
                            sizeof sense, sense, 0, 0);
        int st = c->execute(&req);
        *defects = ((buffer[2] << 8) | buffer[3]) / 8;
        return st;
    };
    int defects = 0;
    int st = readList(0x15, &defects);
    if (st != 0) {
        s(fmt("\n%-19s%-25s%-21s---", "Primary Defect:", "---", "Grown Defect:"));
        return st;
    }
    s(fmt("\n%-19s%-25d", "Primary Defect:", defects));
    st = readList(0x0D, &defects);
    if (st == 0)
        s(fmt("%-21s%-25d", "Grown Defect:", defects));
    else
        s(fmt("%-21s---", "Grown Defect:"));
    return st;
}

// Takes the block size from the first member disk and uses it for the whole logical drive. It
// falls back to 512 when the member list is empty, cannot be read, or its first disk gives no
// size, so callers always get a value they can pass to megabytes().
U16 SwAliLogCp::blockSizeOfLd(U8 targetId) {
    PdList members(32);
    U16 bs = 512;
    if (rmPtr != nullptr && rmPtr->getPdListInLd(&members, targetId) == 0 && members.getCount() > 0 &&
        members.get(0) != nullptr) {
        U16 v = 0;
        if (members.get(0)->getBlockSize(&v) == 0)
            bs = v;
    }
    return bs;
}

// Uses two sources: the RAID manager's list supplies the number of drives announced in the
// heading, and the firmware list drives the loop. Each drive needs a further information query,
// and a failed one ends the section with its status. rmPtr is used without a check, so process()
// must have set it.
int SwAliLogCp::PrintLDInfo(CpController *cpControllerPtr, U8 adapterDisplayId) {
    DEBUG_LOG(3, "Entering SwAliLogCp::PrintLDInfo ");
    (void)adapterDisplayId;
    Controller *c = cpControllerPtr->getController();
    std::vector<U8> list(kLdList, 0);
    int st = dcmd(c, TZ_DCMD_LD_GET_LIST, 0, list.data(), kLdList);
    if (st != 0)
        return st;
    VdList *vds = nullptr;
    st = rmPtr->getVdList(&vds);
    if (st != 0)
        return st;
    // Volumes flagged by isVolumeEPD() are left out of the announced number. The loop below has
    // its own filter, based on a bit in the firmware's parameters, so a change to one rule needs a
    // look at the other.
    int shown = 0;
    for (U16 i = 0; vds != nullptr && i < vds->getCount(); ++i)
        if (vds->get(i) != nullptr && !vds->get(i)->isVolumeEPD())
            ++shown;
    const ByteReader lds(list.data(), list.size());
    U32 ldCount = lds.le32(0);
    DEBUG_LOG(4, "SwAliLogCp::PrintLDInfo vdCount=%d", static_cast<int>(ldCount));
    if (ldCount > 256)
        ldCount = 256; // the list holds no more
    s("\n\n# of Logical Drives :");
    num(shown);
    nl();
    int number = 0;
    for (U32 i = 0; i < ldCount; ++i) {
        // A 16-byte entry holds the target id at 0, the sequence number at 2 and the size in
        // blocks at 8. The entry with index 2 starts at 8 + 2 * 16 = 40.
        const ByteReader e = lds.sub(8 + i * 16, 16);
        const U8 targetId = e.u8(0);
        TZ_LD_INFO info;
        std::memset(&info, 0, sizeof info);
        st = dcmd(c, TZ_DCMD_LD_GET_INFO, targetId, &info, kLdInfo);
        if (st != 0)
            return st;
        const TZ_LD_PROPERTIES &pr = info.ldConfig.properties;
        const TZ_LD_PARAMETERS &pa = info.ldConfig.params;
        // Skipping happens before number is advanced, so the printed drive numbers have no gaps.
        // They are positions in this report, and the target id printed next to them is what
        // identifies the drive.
        if (pa.characteristics & 4)
            continue;
        const U16 bs = blockSizeOfLd(targetId);
        s("\nLogical Drive# ");
        num(number++);
        s("\n================");
        s("\n        Target ID            : ");
        num(targetId);
        s("\n        Sequence Number      : ");
        num(e.le16(2));
        s(fmt("\n        Size                 : %lld MB", static_cast<long long>(megabytes(e.le64(8), bs))));
        s("\n\nDetail Logical Drive Information");
        s("\n--------------------------------");
        nl();
        s("\nTarget ID                      : ");
        num(pr.ldRef.targetId);
        s("\nSequence Number                : ");
        num(pr.ldRef.seqNum);
        s("\nLogical Drive name             : ");
        s(field(pr.name, sizeof pr.name));
        PrintLDDataReduSpaceInfo(cpControllerPtr, &info);
        // The same bit layout serves both bytes. With 0x65, the bits under 0x0C give Read Ahead,
        // bit 0 without bit 4 gives write back, and both bits of 0x60 give cached IO. Write
        // caching with a bad battery needs bits 0 and 4 together, so it has to be tested before
        // bit 0 alone.
        const U8 d = pr.defaultCachePolicy, cur = pr.currentCachePolicy;
        std::string policy;
        policy += fmt("\nDefault Read Policy            : %s", readPolicy(d, "No Read Ahead").c_str());
        policy += fmt("\nDefault Write Policy           : %s", (d & 0x11) == 0x11 ? "Write caching ok if bad BBU"
                                                               : (d & 1)          ? "WriteBack "
                                                                                  : "Write through");
        policy += fmt("\nDefault Cache Policy           : %s", (d & 0x60) == 0x60 ? "Cached IO" : "Direct IO");
        policy += fmt("\nCurrent Read Policy            : %s", readPolicy(cur, "No Read Ahead ").c_str());
        policy += fmt("\nCurrent Write Policy           : %s", (cur & 0x11) == 0x11 ? "Write caching ok if bad BBU\n"
                                                               : (cur & 1)          ? "Write Back"
                                                                                    : "Write through");
        policy += fmt("\nCurrent Cache Policy           : %s", (cur & 0x60) == 0x60 ? "Cached IO" : "Direct IO");
        policy += fmt("\nPD Cache Policy                : %s", pr.diskCachePolicy == 0   ? "UNCHANGED"
                                                               : pr.diskCachePolicy == 1 ? "ENABLED"
                                                                                         : "DISABLED");
        policy += fmt("\nAccess Policy                  : %s", pr.accessPolicy == 3   ? "Blocked"
                                                               : pr.accessPolicy == 2 ? "Read Only"
                                                                                      : "Read/Write");
        s(policy);
        std::string par;
        par += fmt("\nBackground Initialization      : %s", pr.noBGI != 0 ? "Disabled" : "Enabled");
        par += fmt("\nPrimary RAID Level             : %d", pa.PRL);
        par += fmt("\nRAID Level Qualifier           : %d", pa.RLQ);
        par += fmt("\nSecondary RAID Level           : %d", pa.SRL);
        // The stored value is an exponent of 512-byte blocks: 7 means 128 blocks, or 64K. Values
        // of 31 and up print 0K, because shifting an int that far would overflow.
        par += fmt("\nStrip Size per DDF            : %d (%dK)", pa.stripeSize,
                   pa.stripeSize < 31 ? (1 << pa.stripeSize) / 2 : 0);
        par += fmt("\n# of drivers per span          : %d", pa.numDrives);
        par += fmt("\n# of spans                     : %d", pa.spanDepth);
        if (pa.isCachePinned != 0)
            par += "\nPreserved Cache Data\t\t   : Yes";
        // The text made by the inner fmt() lives until the end of the full statement, so its
        // c_str() is still valid while the outer fmt() reads it. Storing that pointer in a
        // variable first would leave it dangling.
        par += fmt("\nInit Progress State            : %s", pa.initState == 0   ? "No init in progress"
                                                            : pa.initState == 1 ? "Quick init in progress"
                                                            : pa.initState == 2
                                                                ? "Full init in progress"
                                                                : fmt("Unknown Init State : %d", pa.initState).c_str());
        par += fmt("\nState                          : %s", pa.state == 0   ? "OFFLINE"
                                                            : pa.state == 1 ? "PARTIALLY DEGRADED"
                                                            : pa.state == 2 ? "DEGRADED"
                                                            : pa.state == 3
                                                                ? "OPTIMAL"
                                                                : fmt("Undefined; val = 0x%X\n", pa.state).c_str());
        par += fmt("\nConsistentcy                   : %s", pa.isConsistent == 0 ? "Not Consistent or Not Applicable"
                                                            : pa.isConsistent == 1
                                                                ? "Consistent"
                                                                : fmt("Unknown State : %d", pa.isConsistent).c_str());
        s(par);
        // The span depth is a firmware value, so the loop also stops after eight spans.
        for (int k = 0; k < pa.spanDepth && k < 8; ++k) {
            const TZ_SPAN &sp = info.ldConfig.span[k];
            s(fmt("\nSpan# %d                        :", k) +
              fmt("\n Start Block     : %lldMB", static_cast<long long>(megabytes(sp.startBlock, bs))) +
              fmt("\n # blocks        : %lldMB", static_cast<long long>(megabytes(sp.numBlocks, bs))) +
              fmt("\n Array Index     : %d", sp.arrayRef));
        }
        s(fmt("\n\nTotal size of the logical drive: %lldMB", static_cast<long long>(megabytes(info.size, bs))));
        const TZ_LD_PROGRESS &pg = info.progInfo;
        // The low four bits match the rows of the table in order: consistency check, background
        // initialization, foreground initialization, reconstruction. A mask of 0x9 prints the
        // first and the last.
        if (pg.active & 0xF) {
            s("Progress Information\n");
            const struct {
                const char *f;
                const TZ_PROGRESS *p;
            } ops[] = {{"\tCheck Consistency in progress : Progress = %d; Elapsed Secs = %d\n", &pg.cc},
                       {"\tBackground Initialization in progress : Progress = %d; Elapsed Secs = %d\n", &pg.bgi},
                       {"\tForeground Initialization in progress : Progress = %d; Elapsed Secs = %d\n", &pg.fgi},
                       {"\tReconstruction in progress : Progress = %d; Elapsed Secs = %d\n", &pg.recon}};
            for (int k = 0; k < 4; ++k)
                if (pg.active & (1u << k)) {
                    char line[160];
                    // The format comes from the table, so each row must contain exactly two %d
                    // conversions, for percent and seconds. This call goes straight to snprintf()
                    // because the format is not a literal at this point.
                    std::snprintf(line, sizeof line, ops[k].f, percent(ops[k].p->progress), ops[k].p->elapsedSecs);
                    s(line);
                }
        }
        s(fmt("\n%-30s: %d\n", "Logical Drive owner's Device ID", info.clusterOwnerDeviceId));
        st = PrintPdInLdInfo(cpControllerPtr, targetId);
        if (st != 0)
            return st;
        nl();
        nl();
    }
    return 0;
}

// Estimates the space used for redundancy from the drive's usable size. With one span and 4000
// blocks, a level 5 drive on 5 disks gives 4000 / 4 = 1000 blocks, and a level 6 drive on 6 disks
// gives 4000 / 4 * 2 = 2000. Other levels leave the result at 0.
int SwAliLogCp::PrintLDDataReduSpaceInfo(CpController *cpControllerPtr, TZ_LD_INFO *ldInfo) {
    DEBUG_LOG(3, "Entering SwAliLogCp::PrintLDDataReduSpaceInfo ");
    (void)cpControllerPtr;
    const TZ_LD_PARAMETERS &pa = ldInfo->ldConfig.params;
    const U64 size = ldInfo->size;
    U64 r = 0;
    if (pa.PRL == 1 || pa.PRL == 0x11)
        r = size * pa.spanDepth;
    else if (pa.PRL == 5 && pa.numDrives > 1)
        r = size / (pa.numDrives - 1) * pa.spanDepth;
    else if (pa.PRL == 6 && pa.numDrives > 2)
        r = size / (pa.numDrives - 2) * pa.spanDepth * 2;
    const U16 bs = blockSizeOfLd(ldInfo->ldConfig.properties.ldRef.targetId);
    s(fmt("\n%s %llu\n", "Total Redundant space(MB)       :", static_cast<unsigned long long>(megabytes(r, bs))));
    return 0;
}

// Finds the disks behind a logical drive by walking disk groups, then their arrays, then the
// logical drives on each array. An array that holds the target id has its disks printed, so a
// drive that lies on several arrays gets several lists. A failed lookup prints its own message and
// returns, which also ends PrintLDInfo().
int SwAliLogCp::PrintPdInLdInfo(CpController *cpControllerPtr, U8 targetId) {
    DEBUG_LOG(3, "Entering SwAliLogCp::PrintPdInLdInfo ");
    (void)cpControllerPtr;
    if (rmPtr == nullptr || rmPtr->initialize() != 0)
        return -1;
    DgList *groups = nullptr;
    int st = rmPtr->getDgList(&groups);
    if (st != 0) {
        PRINT_MESSAGE(MSGID_CP_RL_GETDGFAIL);
        return st;
    }
    DEBUG_LOG(4, "SwAliLogCp::PrintPdInLdInfo total DG's=%d", groups ? static_cast<int>(groups->getCount()) : 0);
    for (U16 g = 0; groups != nullptr && g < groups->getCount(); ++g) {
        ReArrayList *arrays = nullptr;
        st = groups->get(g)->getArrayList(&arrays);
        if (st != 0) {
            PRINT_MESSAGE(MSGID_CP_CFG_DISP_GETRE_FAIL, "Array List");
            return st;
        }
        for (U16 a = 0; arrays != nullptr && a < arrays->getCount(); ++a) {
            Array *array = arrays->get(a);
            if (array == nullptr) {
                PRINT_MESSAGE(MSGID_CP_CFG_DISP_GETRE_FAIL, "Array");
                return -1;
            }
            VdList *vds = nullptr;
            st = array->getVdList(&vds);
            if (st != 0) {
                PRINT_MESSAGE(MSGID_CP_CFG_DISP_GETRE_FAIL, "VD");
                return st;
            }
            for (U16 v = 0; vds != nullptr && v < vds->getCount(); ++v) {
                // The cast yields null if the id is of another kind, and such entries are skipped
                // like those with a different target id.
                VdId *id = vds->get(v) ? dynamic_cast<VdId *>(vds->get(v)->getId()) : nullptr;
                if (id == nullptr || id->getTargetId() != targetId)
                    continue;
                PdList *pds = nullptr;
                st = array->getPdList(&pds);
                if (st != 0) {
                    PRINT_MESSAGE(MSGID_CP_CFG_DISP_GETRE_FAIL, "PD");
                    return st;
                }
                const U16 n = pds ? pds->getCount() : 0;
                s("Number of Physical Devices  : ");
                num(n);
                nl();
                for (U16 k = 0; k < n; ++k) {
                    PhysicalDevice *pd = pds->get(k);
                    // Starts as true so that a disk is printed only if the query succeeds and
                    // clears the flag. The number printed above counts all list entries, so it can
                    // exceed the number of ids shown.
                    bool missing = true;
                    if (pd == nullptr || pd->isPdMissing(&missing) != 0 || missing)
                        continue;
                    if (k % 16 != 0)
                        nl();
                    U16 dev = 0;
                    pd->getDeviceId(&dev);
                    s("Device IDs:     ");
                    num(dev);
                }
            }
        }
    }
    return 0;
}

// Returns 1 or 0 so that the result can be added to February's length. 2000 and 2024 are leap
// years, 2100 is not.
int SwAliLogCp::isLeap(int year) { return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 1 : 0; }

// Writes the time as text into pTime, which must have room for 100 characters. A top byte of 0xFF
// marks an elapsed time in the low 24 bits, and other values are seconds counted from the start of
// 2000.
int SwAliLogCp::InterpretTimeFormat(U32 seconds, char *pTime) {
    if ((seconds >> 24) == 0xFF) {
        // For example, 0xFF015180 leaves 86400 seconds and prints "1-days 0:0:0".
        U32 v = seconds & 0xFFFFFF;
        std::snprintf(pTime, 100, "%d-days %d:%d:%d", static_cast<int>(v / 86400), static_cast<int>(v % 86400 / 3600),
                      static_cast<int>(v % 3600 / 60), static_cast<int>(v % 60));
        return 0;
    }
    // Whole years are taken off the day count first, then whole months, and the remainder is the
    // zero-based day. 5097600 seconds are 59 days: January takes 31, the 28 left are fewer than
    // leap February's 29, and the result is "00-02-29,00:00:00 ".
    U32 days = seconds / 86400, rest = seconds % 86400;
    int year = 2000;
    for (;;) {
        U32 len = isLeap(year) ? 366 : 365;
        if (days < len)
            break;
        days -= len;
        ++year;
    }
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    // Stops at index 11, so whatever days remain after November belong to December and the index
    // stays within the table.
    for (; month < 11; ++month) {
        U32 len = static_cast<U32>(monthDays[month] + (month == 1 ? isLeap(year) : 0));
        if (days < len)
            break;
        days -= len;
    }
    std::snprintf(pTime, 100, "%02d-%02d-%02d,%02d:%02d:%02d ", year - 2000, month + 1, static_cast<int>(days) + 1,
                  static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60));
    return 0;
}

// Prints the log's sequence numbers and then its events from oldest to newest, fetched in batches.
// Any failed call returns a nonzero status, which makes print() stop before the online history.
int SwAliLogCp::PrintEventDetails(CpController *cpControllerPtr) {
    DEBUG_LOG(3, "Entering SwAliLogCp::PrintEventDetails ");
    const int display = cpControllerPtr->getController()->getControllerId()->getDisplayId();
    if (rmPtr == nullptr || rmPtr->initialize() != 0) {
        PRINT_MESSAGE(MSGID_CP_RL_RMINITFAIL, display);
        return -1;
    }
    Adapter *adp = nullptr;
    if (rmPtr->getAdapter(&adp) != 0 || adp == nullptr) {
        PRINT_MESSAGE(MSGID_CP_RL_GETADPFAIL, display);
        return -1;
    }
    EVT_LOG_INFO *infoPtr = nullptr;
    int st = adp->getEventLogInfo(&infoPtr);
    if (st != 0 || infoPtr == nullptr)
        return st != 0 ? st : -1;
    // Working from a copy keeps the sequence range fixed while the loop below makes further calls
    // on the adapter.
    const EVT_LOG_INFO info = *infoPtr;
    s("                            NVRAM Event History");
    s("\n                           ===================");
    nl();
    nl();
    s("EVENT SEQUENCE INFORMATION");
    s("\n--------------------------");
    const struct {
        const char *label;
        U32 v;
    } seqs[] = {{"Sequence # of newest event in the log", info.newestSeqNum},
                {"Sequence # of oldest event in the log", info.oldestSeqNum},
                {"Sequence # of last log clear", info.clearSeqNum},
                {"Sequence # of last clean shutdown", info.shutdownSeqNum},
                {"Sequence # of this session boot", info.bootSeqNum}};
    for (const auto &q : seqs)
        s(fmt("\n%-40s : %lu", q.label, static_cast<unsigned long>(q.v)));
    nl();
    s("EVENT DETAILS");
    s("\n------------\n");
    DEBUG_LOG(4, "SwAliLogCp::PrintEventDetails eventLogPtr_->oldestSeqNum=0x%X, eventLogPtr_->newestSeqNum=0x%X",
              info.oldestSeqNum, info.newestSeqNum);
    U32 start = info.oldestSeqNum;
    // The subtraction is unsigned, so it stays correct when the sequence number has wrapped:
    // oldest 0xFFFFFFF0 and newest 0x0F give 32 events. A result of 0 or less after the cast skips
    // the loop.
    int remaining = static_cast<int>(info.newestSeqNum - info.oldestSeqNum + 1);
    DEBUG_LOG(4, "SwAliLogCp::PrintEventDetails numEvents=%d", remaining);
    char timeText[100] = {};
    while (remaining > 0) {
        const U32 batch = remaining > static_cast<int>(kMaxBatch) ? kMaxBatch : static_cast<U32>(remaining);
        // Holds an 8-byte header and 256 bytes per event, so a full batch needs 65544 bytes.
        std::vector<U8> buf(8 + kEventBytes * batch, 0);
        st = adp->getEventList(start, reinterpret_cast<char *>(buf.data()), static_cast<U32>(buf.size()),
                               kClassLocaleAll);
        if (st != 0)
            return st;
        const ByteReader list(buf.data(), buf.size());
        U32 count = list.le32(0);
        if (count > batch)
            count = batch; // never past the buffer
        // The first record starts right after the header, and its leading word is its sequence
        // number. Lines are numbered by counting up from it. With no events there is nothing to
        // read, hence the 0.
        const U32 first = count > 0 ? list.le32(8) : 0;
        for (U32 i = 0; i < count; ++i) {
            TZ_EVT_DETAIL ev;
            // Copying into a local structure avoids reading a structure through a byte pointer
            // that may not be suitably aligned for it.
            std::memcpy(&ev, buf.data() + 8 + i * kEventBytes, sizeof ev);
            std::string line = fmt("%d: ", static_cast<int>(first + i));
            InterpretTimeFormat(ev.timeStamp, timeText);
            line += timeText;
            // The cast restores the sign of the class byte: 0xFE becomes -2 and prints as
            // "DEBUG:", where an unsigned 254 would land in the default case of className().
            line += className(static_cast<S8>(ev.cl.eventClass));
            std::string desc = field(ev.description, sizeof ev.description);
            if (ev.argType == 1) {
                size_t at = desc.find("Sense:");
                // Keeps the text up to "Sense:" and the one character after it, and the raw sense
                // bytes follow in hex in place of the original ending. The size check matters
                // because resize() would otherwise lengthen the string with NUL characters.
                if (at != std::string::npos && at + 7 <= desc.size())
                    desc.resize(at + 7);
                line += desc;
                // The length comes from the event record, so it is limited to 64 bytes before the
                // sense data is read.
                const U32 n = ev.args.cdbSense.senseLength < 64 ? ev.args.cdbSense.senseLength : 64;
                for (U32 k = 0; k < n; ++k)
                    line += fmt("%02X ", ev.args.cdbSense.sense[k]);
                line += "\n";
            } else {
                line += desc + "\n";
            }
            s(line);
        }
        // A count above 255 means a full batch, so more events may follow and the next request
        // starts after them. A shorter answer ends the loop, and so does an empty one, which would
        // otherwise repeat the same request forever. For 600 events the batches are 256, 256 and
        // 88.
        if (count > 255) {
            remaining -= static_cast<int>(count);
            start += count;
        } else {
            remaining = 0;
        }
    }
    return 0;
}
