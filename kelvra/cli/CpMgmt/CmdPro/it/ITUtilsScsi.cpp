// Text helpers and the SCSI and NVMe pass-through queries of IT and IR
// controllers.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Controller.h"
#include "ControllerId.h"
#include "DataProvider.h"
#include "DebugLog.h"
#include "ITUtils.h"

namespace ITUtils {

// Returns the value of `ch` as a digit of `base`, or 255 when it is none. Codes above 96 drop by
// 32 to fold lower case into upper: 'f' is 102, becomes 70 or 'F', and is found at index 15. '7'
// in base 2 gives 255, because the search stops after `base` digits.
int CharToInt(char ch, int base) {
    int c = ch;
    if (c > 96)
        c -= 32;
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < base && i < 16; ++i)
        if (digits[i] == c)
            return i;
    return 255;
}

bool isCharacterAlphaNum(U32 c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Stops at the first character outside 0-9, A-Z and a-z. A null or empty string has no such
// character and gives true, so callers that need some text must test for it themselves.
bool isStrAlphaNum(const char *str) {
    for (; str != nullptr && *str != '\0'; ++str)
        if (!isCharacterAlphaNum(static_cast<unsigned char>(*str)))
            return false;
    return true;
}

// Splits up to 16 hex digits into two 32-bit halves, with the last eight digits going to `low`.
// "0x123456789" has nine digits after the prefix, so `high` becomes 0x1 and `low` 0x23456789. Use
// the two values only when the result is true: a bad digit in the lower half is found after `high`
// has been stored.
bool ConvertHex(const char *str, U32 *low, U32 *high) {
    if (low == nullptr || high == nullptr)
        return false;
    *high = 0;
    *low = 0;
    if (str == nullptr)
        return false;
    if (str[0] == '0' && (str[1] == 'x' || str[1] == 'X'))
        str += 2;
    size_t n = std::strlen(str);
    if (n > 16)
        return false;
    // Gets at most eight digits, so the shifts cannot push a digit out of the 32 bits. `out` is
    // written only once each digit has proved valid.
    auto word = [](const char *p, size_t len, U32 &out) {
        U32 v = 0;
        for (size_t i = 0; i < len; ++i) {
            int d = CharToInt(p[i], 16);
            if (d == 255)
                return false;
            v = (v << 4) | static_cast<U32>(d);
        }
        out = v;
        return true;
    };
    if (n <= 8)
        return word(str, n, *low);
    if (!word(str, n - 8, *high))
        return false;
    return word(str + n - 8, 8, *low);
}

// Cuts trailing white space in place, so "AB  " becomes "AB". Text made up of blanks alone is
// reduced to one space instead of to nothing, which is why the blanks are counted before any are
// cut.
void trimEndSpaces(char *s) {
    if (s == nullptr)
        return;
    size_t n = std::strlen(s);
    size_t blanks = 0;
    for (size_t i = 0; i < n; ++i)
        if (std::isspace(static_cast<unsigned char>(s[i])))
            ++blanks;
    if (blanks < n) {
        while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1])))
            s[--n] = '\0';
        return;
    }
    std::memset(s, 0, n);
    s[0] = ' ';
}

namespace {

// A command block and the number of its bytes in use. scsiPassThrough copies `length` bytes
// without a check, so whoever fills one must keep it at 16 or less.
struct Cdb {
    U8 bytes[16];
    U8 length;
};

// One SCSI pass-through: a 64-byte header and `dataLen` bytes of data.
U32 scsiPassThrough(int ctrlType, U32 ctrlId, U16 target, U8 cmd, U8 lun, U8 dir, U16 timeout, const Cdb &cdb,
                    U32 dataLen, std::vector<U8> &block, U16 refDevice = 0, U32 declared = 0,
                    const U8 *send = nullptr) {
    // Clears whatever an earlier call left in `block` and may move its storage, so pointers from
    // dataOf do not outlive the next call on the same vector. The one byte beyond header and data
    // leaves room for a caller that declares a size one larger.
    block.assign(ZV_SCSI_PASSTHRU_HDR_LEN + dataLen + 1, 0);
    if (send != nullptr)
        std::memcpy(block.data() + ZV_SCSI_PASSTHRU_HDR_LEN, send, dataLen);
    ZV_SCSI_PASSTHRU_T *p = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(block.data());
    p->targetId = target;
    p->cmd = cmd;
    p->lun = lun;
    p->dir = dir;
    p->timeout = timeout;
    p->cdbLength = cdb.length;
    std::memcpy(p->cdb, cdb.bytes, cdb.length);
    p->dataSize = dataLen;
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_PASSTHRU_CMD_TYPE;
    req.cmd = ZV_SCSI_PASSTHRU;
    req.ctrlId = ctrlId;
    req.pdRef.deviceId = refDevice;
    // A nonzero `declared` replaces the computed size sent to the library. It must not exceed the
    // bytes allocated above, which are the header, `dataLen` and one more.
    req.dataSize = declared != 0 ? declared : ZV_SCSI_PASSTHRU_HDR_LEN + dataLen;
    req.pData = block.data();
    return sendRequest(ctrlType, req);
}

const U8 *dataOf(const std::vector<U8> &block) { return block.data() + ZV_SCSI_PASSTHRU_HDR_LEN; }

// Gives the type and id that sendRequest needs. A null controller, or one whose id is not a
// ZvItCtrlId, gives false and leaves both outputs as they were.
bool ctrlOfController(Controller *c, int &type, U32 &id) {
    ZvItCtrlId *zid = c != nullptr ? dynamic_cast<ZvItCtrlId *>(c->getControllerId()) : nullptr;
    if (zid == nullptr)
        return false;
    type = zid->getControllerType();
    id = zid->getCtrlId();
    return true;
}

// Writes two upper-case digits for each byte and then a terminator, so `out` needs 2 * n + 1
// bytes: 17 for an 8-byte identifier. Printing each half on its own keeps leading zeros, so 0x0A
// becomes "0A".
void hexUpper(const U8 *p, size_t n, U8 *out) {
    char *o = reinterpret_cast<char *>(out);
    for (size_t i = 0; i < n; ++i) {
        std::sprintf(o, "%X", p[i] >> 4);
        std::sprintf(o + 1, "%X", p[i] & 0xF);
        o += 2;
    }
    *o = '\0';
}

} // namespace

// Fetches 128 bytes of identity data, and `intf` decides which kind. Types 2 and 5 get a standard
// INQUIRY, while type 3 gets an ATA IDENTIFY DEVICE (0xEC) wrapped in a 12-byte ATA PASS-THROUGH.
// The two layouts differ, so a caller must read the result according to the `intf` it passed.
// `inquiryData` needs room for 128 bytes and stays untouched on failure.
int readInquiryData(int ctrlType, U32 ctrlId, U32 intf, U32 targetId, U8 *inquiryData, U8 lunNo) {
    DEBUG_LOG(INFO, "Entering ITUtils::readInquiryData targetId=%d scsiDevType=%d", targetId, intf);
    Cdb cdb = {{0}, 0};
    if (intf == 2 || intf == 5) {
        const U8 c[] = {0x12, 0x00, 0x00, 0x00, 0x80, 0x00};
        std::memcpy(cdb.bytes, c, sizeof c);
        cdb.length = sizeof c;
    } else if (intf == 3) {
        const U8 c[] = {0xA1, 0x08, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00, 0x00};
        std::memcpy(cdb.bytes, c, sizeof c);
        cdb.length = sizeof c;
    }
    std::vector<U8> block;
    U32 st = scsiPassThrough(ctrlType, ctrlId, static_cast<U16>(targetId), 1, lunNo, ZV_DIR_READ, 6, cdb, 128, block);
    if (st != 0) {
        DEBUG_LOG(INFO, "Exiting ITUtils::readInquiryData");
        return static_cast<int>(st);
    }
    std::memcpy(inquiryData, dataOf(block), 128);
    return 0;
}

// Packs the three texts back to back into 68 bytes: 20 of serial number, 40 of model and 8 of
// firmware revision, with no terminator. The offsets fit IDENTIFY data, which readInquiryData
// fetches for `intf` 3. It fills only the first 128 bytes of `identify`, and the furthest field
// ends at byte 94.
int getSATAPDRevision(int ctrlType, U32 ctrlId, U16 intf, U16 deviceId, U8 *sataPDInquiry) {
    U8 identify[512] = {0};
    int st = readInquiryData(ctrlType, ctrlId, intf, deviceId, identify, 0);
    if (st != 0)
        return st;
    // Serial number, model number, firmware revision, each word's two bytes
    // exchanged into reading order.
    const struct { size_t from, len; } fields[] = {{20, 20}, {54, 40}, {46, 8}};
    size_t o = 0;
    for (const auto &f : fields)
        for (size_t i = 0; i < f.len; i += 2) {
            // ATA strings hold the second character of each pair in the lower byte, so bytes 20
            // and 21 come out as 21, then 20.
            sataPDInquiry[o++] = identify[f.from + i + 1];
            sataPDInquiry[o++] = identify[f.from + i];
        }
    return 0;
}

// Reads the device identification page, of which 128 bytes reach `vpdPage`. A controller that is
// not of a served type gives 0 with `vpdPage` unchanged, so the caller should clear the buffer
// first, as getWWN does.
int getVPDPage83(Controller *controller, int targetId, U8 *vpdPage, U8 lunNo) {
    DEBUG_LOG(INFO, "Entering ITUtils::getVPDPage83");
    int type = 0;
    U32 id = 0;
    if (!ctrlOfController(controller, type, id) || !servesItType(static_cast<unsigned short>(type)))
        return 0;
    const Cdb cdb = {{0x12, 0x01, 0x83, 0x00, 0x80, 0x00}, 6};
    std::vector<U8> block;
    U32 st = scsiPassThrough(type, id, static_cast<U16>(targetId), 0, lunNo, ZV_DIR_READ, 0, cdb, 255, block);
    if (st == 0)
        std::memcpy(vpdPage, dataOf(block), 128);
    DEBUG_LOG(INFO, "Exiting ITUtils::getVPDPage83");
    return static_cast<int>(st);
}

// Finds the drive's name in page 0x83 and writes it as text. Types 2 and 5 walk the page's
// designators, and type 3 uses the page copy already held in `pd`. When nothing matches, the
// result is still 0 and `wwnBuffer` is unchanged.
int getWWN(Controller *controller, TZ_PD_INFO pd, U8 *wwnBuffer, U8 lunNo) {
    DEBUG_LOG(INFO, "Entering ITUtils::getWWN");
    U8 page[128] = {0};
    int st = getVPDPage83(controller, pd.ref.deviceId, page, lunNo);
    if (st != 0) {
        DEBUG_LOG(INFO, "Exiting ITUtils::getWWN");
        return st;
    }
    const U8 intf = pd.interfaceType;
    if (intf == 2 || intf == 5) {
        // Counts down the page bytes left after the 4-byte page header. On an all-zero page it
        // starts at 0, the first step wraps it to 252, and the checks against the page size end
        // the walk instead.
        U8 remaining = page[3];
        size_t at = 4;
        while (at + 4 <= sizeof page) {
            const U8 type = page[at + 1] & 0x0F;
            const U8 len = page[at + 3];
            // `len` comes from the device, so a designator that would run past the 128 bytes ends
            // the walk before anything is copied from it.
            if (at + 4 + len > sizeof page)
                break;
            remaining = static_cast<U8>(remaining - (len + 4));
            // Designator type 8 is a SCSI name string, and its first four characters, such as
            // "naa.", are skipped. A length of 20 therefore yields 16 characters and a terminator.
            // The walk goes on after a match, so a later matching designator overwrites an earlier
            // one.
            if (intf == 2 && type == 8 && len > 4) {
                std::memcpy(wwnBuffer, page + at + 8, len - 4u);
                wwnBuffer[len - 4u] = 0;
            } else if (intf == 5 && type == 3) {
                hexUpper(page + at + 4, len, wwnBuffer);
            }
            if (remaining == 0)
                break;
            at += 4u + len;
        }
    } else if (intf == 3) {
        // Skips the 4-byte page header and the 4-byte designator header, then prints the next
        // eight bytes as 16 digits.
        hexUpper(pd.vpdPage83 + 8, 8, wwnBuffer);
    }
    DEBUG_LOG(INFO, "Exiting ITUtils::getWWN");
    return 0;
}

// Looks for the first LUN whose peripheral device type is 0, a block device. REPORT LUNS goes out
// twice, first for 16 bytes to learn the list length and then for the whole list. When no entry
// qualifies, `lunNo` keeps the caller's value, so set it before the call.
int GetPDLunInfo(int ctrlType, U32 ctrlId, U16 intf, U16 deviceId, U8 &lunNo) {
    DEBUG_LOG(INFO, "Entering ITUtils::GetPDLunInfo");
    const Cdb head = {{0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, 12};
    std::vector<U8> block;
    U32 st = scsiPassThrough(ctrlType, ctrlId, deviceId, 1, 0, ZV_DIR_READ, 6, head, 16, block);
    DEBUG_LOG(INFO, "ITUtils::GetPDLunInfo header req retCode = %d %d", st, 16);
    if (st != 0)
        return static_cast<int>(st);
    const U8 *d = dataOf(block);
    U32 listLen = (U32(d[0]) << 24) | (U32(d[1]) << 16) | (U32(d[2]) << 8) | d[3];
    // A LUN list longer than the library can carry is cut to 256 entries.
    if (listLen > 256 * 8)
        listLen = 256 * 8;
    // The 8-byte list header comes on top of the entries. Two LUNs give a `listLen` of 16 and an
    // `alloc` of 24, with entries at offsets 8 and 16. At the cap of 256 entries `alloc` is 2056.
    const U32 alloc = listLen + 8;
    Cdb full = {{0xA0, 0, 0, 0, 0, 0, U8(alloc >> 24), U8(alloc >> 16), U8(alloc >> 8), U8(alloc), 0, 0}, 12};
    st = scsiPassThrough(ctrlType, ctrlId, deviceId, 1, 0, ZV_DIR_READ, 10, full, alloc, block);
    DEBUG_LOG(INFO, "ITUtils::GetPDLunInfo fullReq retCode = %d passthruBufferLen=%d", st, alloc);
    if (st != 0)
        return static_cast<int>(st);
    const std::vector<U8> list(dataOf(block), dataOf(block) + alloc);
    int last = 0;
    for (U32 i = 0; i < listLen / 8; ++i) {
        // Each entry takes eight bytes, and the number used here is its second byte, at offset 9
        // for the first entry and 17 for the next.
        const U8 lun = list[8 + i * 8 + 1];
        DEBUG_LOG(INFO, "ITUtils::GetPDLunInfo idx=%d LunVal=%d", i, lun);
        U8 inq[128] = {0};
        last = readInquiryData(ctrlType, ctrlId, intf, deviceId, inq, lun);
        if ((inq[0] & 0x1F) == 0) {
            lunNo = lun;
            DEBUG_LOG(INFO, "Exiting ITUtils::GetPDLunInfo");
            return last;
        }
    }
    DEBUG_LOG(INFO, "Exiting ITUtils::GetPDLunInfo");
    return listLen / 8 == 0 ? static_cast<int>(st) : last;
}

// Sends the NVMe Identify command (opcode 0x06) inside a pass-through request. Byte 40 of the
// 64-byte command selects what to identify, and 1 asks for the controller data. `nvmeInquiryData`
// must hold 4096 bytes and is written only on success.
int getNVMEIdentify(int ctrlType, U32 ctrlId, U16 devId, U8 *nvmeInquiryData) {
    DEBUG_LOG(INFO, "ITUtils::getNVMEIdentify Entering");
    std::vector<U8> block(ZV_NVME_ENCAPSULATION_HDR_LEN + 4096, 0);
    ZV_NVME_ENCAPSULATION_T *e = reinterpret_cast<ZV_NVME_ENCAPSULATION_T *>(block.data());
    e->targetId = devId;
    e->dir = ZV_DIR_READ;
    e->timeout = 180;
    e->encapsulatedCmdLength = 64;
    e->encapsulatedNVMeCmd[0] = 0x06;
    e->encapsulatedNVMeCmd[40] = 1;
    e->encapsulatedNVMeFlags = 0x32;
    e->dataSize = 4096;
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_PASSTHRU_CMD_TYPE;
    req.cmd = ZV_NVME_ENCAP_PASSTHRU;
    req.ctrlId = ctrlId;
    req.dataSize = static_cast<U32>(block.size());
    req.pData = block.data();
    DEBUG_LOG(INFO, "ITUtils::getNVMEIdentify - Issuing ZV call");
    U32 st = sendRequest(ctrlType, req);
    if (st != 0) {
        DEBUG_LOG(INFO, "ITUtils::getNVMEIdentify - ZV call failed rval:%d", st);
        return static_cast<int>(st);
    }
    std::memcpy(nvmeInquiryData, block.data() + ZV_NVME_ENCAPSULATION_HDR_LEN, 4096);
    return 0;
}

// Runs a caller's own command on LUN 0. `buff` serves both directions: it is copied into the
// request for a write and filled with `dataLen` bytes after a successful read. A command block
// over 16 bytes is turned down with -1 before anything is copied.
int SendScsiPassThrough(int ctrlType, U32 ctrlId, U16 devId, U8 *buff, U32 dataLen, const U8 *cdbBytes, U8 cdbLen,
                        U8 cmd, U8 dataDir) {
    DEBUG_LOG(INFO, "Entering ITUtils::SendScsiPassThrough");
    if (cdbLen > 16)
        return -1;
    Cdb cdb = {{0}, cdbLen};
    std::memcpy(cdb.bytes, cdbBytes, cdbLen);
    std::vector<U8> out;
    U32 st = scsiPassThrough(ctrlType, ctrlId, devId, cmd, 0, dataDir, 0, cdb, dataLen, out, devId,
                             dataLen + ZV_SCSI_PASSTHRU_HDR_LEN + 1,
                             dataDir == ZV_DIR_WRITE && dataLen > 0 ? buff : nullptr);
    if (st == 0 && dataDir == ZV_DIR_READ)
        std::memcpy(buff, dataOf(out), dataLen);
    DEBUG_LOG(INFO, "Exiting ITUtils::SendScsiPassThrough");
    return static_cast<int>(st);
}

// Copies the four text fields of the standard INQUIRY data at their fixed offsets, with trailing
// blanks cut. No terminator is written, so the bytes after each text are whatever `out` held
// before the call.
int GetInquiryData(const TZ_PD_INFO *pd, ENCL_INQUIRY_DATA *out) {
    DEBUG_LOG(INFO, "Entering ITUtils::GetInquiryData");
    const struct {
        size_t from, len;
        char *field;
    } rows[] = {
        {8, 8, out->VendorID}, {16, 16, out->ProdID}, {32, 4, out->ProdRevLevel}, {36, 20, out->VendorSpecific}};
    for (const auto &r : rows) {
        char text[32] = {0};
        for (size_t i = 0; i < r.len; ++i) {
            U8 c = pd->inquiryData[r.from + i];
            // Unprintable bytes, zeros included, turn into spaces, so the ones at the end are
            // trimmed away with the padding. The longest field has 20 characters, which leaves
            // `text` terminated.
            text[i] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : ' ';
        }
        trimEndSpaces(text);
        std::memcpy(r.field, text, std::strlen(text));
    }
    DEBUG_LOG(INFO, "Exiting ITUtils::GetInquiryData");
    return 0;
}

// Reads the unit serial number page and keeps its printable characters. `serialNum` needs at least
// 255 bytes, since they are all cleared first. A controller type that is not served gives 0 and an
// empty string.
int readUnitSerialPage(int ctrlType, U32 ctrlId, U16 deviceId, char *serialNum, U8 lunNo) {
    DEBUG_LOG(INFO, "Entering (PdDataZfi::zvReadUnitSerialPage) ");
    std::memset(serialNum, 0, 255);
    if (!servesItType(static_cast<unsigned short>(ctrlType)))
        return 0;
    const Cdb cdb = {{0x12, 0x01, 0x80, 0x00, 0xFF, 0x00}, 6};
    std::vector<U8> block;
    U32 st = scsiPassThrough(ctrlType, ctrlId, deviceId, 1, lunNo, ZV_DIR_READ, 0, cdb, 255, block);
    if (st != 0)
        return static_cast<int>(st);
    U8 work[256] = {0};
    const ZV_SCSI_PASSTHRU_T *p = reinterpret_cast<const ZV_SCSI_PASSTHRU_T *>(block.data());
    std::memcpy(work, dataOf(block), p->dataSize < 255 ? p->dataSize : 255);
    const U32 pageLen = (U32(work[2]) << 8) | work[3];
    // Byte 1 repeats the page code. An answer that carries another page counts as a drive without
    // a serial number, not as an error.
    if (work[1] != 0x80) {
        std::strcpy(serialNum, "N/A");
        return 0;
    }
    size_t o = 0;
    // The text starts at byte 4, so a page length of 20 covers bytes 4 to 23. Stopping at byte 254
    // limits the result to 251 characters, and the cleared buffer supplies the terminator.
    for (U32 i = 4; i <= 3 + pageLen && i <= 254; ++i)
        if (work[i] >= 0x20 && work[i] <= 0x7E)
            serialNum[o++] = static_cast<char>(work[i]);
    return 0;
}

// Asks for the list of supported pages first and requests the serial number page only when 0x80 is
// among them; otherwise the result is -1. At most 248 characters and a terminator are written to
// `buffer`.
int getEnclSerialNum(U32 ctrlId, int ctrlType, U8 deviceId, char *buffer /*256*/) {
    DEBUG_LOG(EVERYTHING, "Enter ITUtils::getEnclSerialNum  Expander Id=%d ", deviceId);
    std::vector<U8> block;
    // The supported-pages INQUIRY goes out in a 10-byte CDB.
    U32 st = scsiPassThrough(ctrlType, ctrlId, deviceId, 1, 0, ZV_DIR_READ, 6,
                             Cdb{{0x12, 0x01, 0x00, 0x00, 32, 0x00, 0x00, 0x00, 0x00, 0x00}, 10}, 32, block);
    DEBUG_LOG(EVERYTHING, "ITUtils::getEnclSerialNum  isDrivePageSupported retCode = %d", static_cast<int>(st));
    if (st != 0)
        return static_cast<int>(st);
    const U8 *pages = dataOf(block);
    // The page length is bytes 2-3; the codes follow, within the 32 bytes read.
    const U32 pageLength = (U32(pages[2]) << 8) | pages[3];
    bool listed = false;
    for (U32 i = 0; i < pageLength && 4 + i < 32 && !listed; ++i)
        listed = pages[4 + i] == 0x80;
    DEBUG_LOG(EVERYTHING, "ITUtils::getEnclSerialNum  pageSupported= %d", listed ? 1 : 0);
    if (!listed)
        return -1;
    st = scsiPassThrough(ctrlType, ctrlId, deviceId, 1, 0, ZV_DIR_READ, 10, Cdb{{0x12, 0x01, 0x80, 0x00, 252, 0x00}, 6},
                         256, block);
    DEBUG_LOG(EVERYTHING, "Exit ITUtils::getEnclSerialNum\tunitSerialNum retCode = %d", static_cast<int>(st));
    if (st != 0)
        return static_cast<int>(st);
    const U8 *page = dataOf(block);
    // The page's own length, held to what an allocation length of 252 leaves.
    size_t n = page[3];
    if (n > 252 - 4)
        n = 252 - 4;
    std::memcpy(buffer, page + 4, n);
    buffer[n] = '\0';
    return 0;
}

// Reads the version with READ BUFFER, mode 1 and buffer id 5, where byte 8 of the command carries
// the length of 16. The buffer is cleared up front, so it holds zeros after a failure.
int getExpanderPsocVersion(U32 ctrlId, int ctrlType, U8 deviceId, U8 *buffer /*16*/) {
    DEBUG_LOG(EVERYTHING, "Enter ITUtils::getExpanderPsocVersion  Expander Id=%d ", deviceId);
    std::memset(buffer, 0, PSOC_VERSION_SIZE);
    std::vector<U8> block;
    const U32 st =
        scsiPassThrough(ctrlType, ctrlId, deviceId, 1, 0, ZV_DIR_READ, 6,
                        Cdb{{0x3C, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 16, 0x00}, 10}, PSOC_VERSION_SIZE, block);
    if (st == 0)
        std::memcpy(buffer, dataOf(block), PSOC_VERSION_SIZE);
    DEBUG_LOG(EVERYTHING, "Exit ITUtils::getExpanderPsocVersion  retCode = %d", static_cast<int>(st));
    return static_cast<int>(st);
}

// Sends a command in the write direction and reports the SCSI status separately from the library's
// result. `data` may be null, in which case `dataLen` zero bytes go out.
int scsiCommandStatus(int ctrlType, U32 ctrlId, U16 deviceId, const U8 *cdb, U8 cdbLen, const U8 *data, U32 dataLen,
                      U8 &scsiStatus) {
    if (cdbLen > 16)
        return -1;
    Cdb c = {{0}, cdbLen};
    std::memcpy(c.bytes, cdb, cdbLen);
    std::vector<U8> block;
    const U32 st =
        scsiPassThrough(ctrlType, ctrlId, deviceId, 1, 0, ZV_DIR_WRITE, 0, c, dataLen, block, deviceId, 0, data);
    // The status comes from the header in `block` and is taken even when the call failed, so a
    // caller can look at both. It stays unset only when the command block was too long.
    scsiStatus = reinterpret_cast<const ZV_SCSI_PASSTHRU_T *>(block.data())->scsiStatus;
    return static_cast<int>(st);
}

// Byte 4 is the first one after the 4-byte page header, so a page shorter than five bytes cannot
// hold the count. `numPhys` is left alone on each -1 path.
int retreiveNumPhys(ControllerId *controllerIdPtr, U8 *numPhys) {
    ZvItCtrlId *zid = dynamic_cast<ZvItCtrlId *>(controllerIdPtr);
    if (zid == nullptr || numPhys == nullptr)
        return -1;
    const int type = zid->getControllerType();
    if (ParvelItDp::getInstance(static_cast<U32>(type)) == nullptr)
        return -1;
    // Manufacturing page 5: header (room for 40 page bytes), then the
    // non-volatile copy.
    std::vector<U8> page;
    if (readConfigPage(type, zid->getCtrlId(), 9, 0, 5, 6, page, 40) != 0 || page.size() < 5)
        return -1;
    *numPhys = page[4];
    return 0;
}

} // namespace ITUtils
