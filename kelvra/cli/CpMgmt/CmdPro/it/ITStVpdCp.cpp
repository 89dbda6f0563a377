/*
 * Shows the VPD area of a controller page, or replaces it with an image built from a description
 * file. process reads the page in both cases; to show it, PrintVPD walks the tagged resources and
 * hands their contents to VpdParseResTag. To update it, parseVpd sets a cursor over the file text,
 * GetVPDString cuts one token at a time into vpdString, and the section readers turn tokens into
 * bytes of rawData through append. The readers share tooLong_, which makes the whole parse fail
 * once it is set.
 */
#include "ITStVpdCp.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "CmdObject.h"
#include "CtMesg.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "KlvTokens.h"
#include "MessageIds.h"
#include "UserFile.h"

using namespace ITUtils;

namespace {

const char *const BANNER = "kelvra";
// Four leading bytes plus the 256 bytes of VPD, which is why process works from page + 4 and
// rawData holds 256 bytes.
const U32 PAGE1_SIZE = 260;
const U32 VPD_RECORD_SIZE = 1024;
// Description files are small text files.
const off_t MAX_VPD_FILE = 64 * 1024;

void say(const std::string &text) { PRINT_MESSAGE(MSGID_COMMON_ANYSTR, text.c_str()); }

// fmt must hold exactly one %s. The texts passed in come from vpdString, at most 99 characters, so
// the buffer holds them with the message around them.
std::string format(const char *fmt, const std::string &a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a.c_str());
    return buf;
}

} // namespace

ITStVpdCp::ITStVpdCp() : vpdData(nullptr), vpdEnd(nullptr), vpdOffset(0), dataFieldLen(0), tooLong_(false) {
    std::memset(vpdString, 0, sizeof vpdString);
    std::memset(rawData, 0, sizeof rawData);
    resetPdInfoList();
}

ITStVpdCp *ITStVpdCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITStVpdCp() : nullptr;
}

ArrayList<unsigned short> *ITStVpdCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_SHOW_IT_VPD);
    list->add(TOKEN_CPID_SET_WD_VPD);
    return list;
}

// Gives the byte that brings the sum of all bytes to zero modulo 256. For 0x82 and 0x01 the sum is
// 0x83 and the result 0x7D; a sum of 0 gives 0x100, which the cast turns back into 0.
U8 ITStVpdCp::calcVPDChecksum(const U8 *PtrData, U32 Length) {
    U8 sum = 0;
    for (U32 i = 0; i < Length; ++i)
        sum = static_cast<U8>(sum + PtrData[i]);
    return static_cast<U8>(0x100 - sum);
}

int ITStVpdCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITStVpdCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    // Type 16 is refused here even though create may have accepted the type. The attribute list is
    // checked too, because it is dereferenced right below.
    if (!ctrlOf(cpController, ctrlType, ctrlId) || ctrlType == 16 || cmd == nullptr ||
        cmd->getAttributeList() == nullptr)
        return handleOuput(-1, "Un-supported Command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    // Both command tokens arrive at this method; the set attribute alone decides between showing
    // and writing.
    const bool update = attrs.count(TOKEN_SET) > 0;

    std::vector<U8> record = newPageRecord(9, 0, 1, 6, VPD_RECORD_SIZE - PAGE_RECORD_HEAD, 0);
    int st = sendPageRecord(ctrlType, ctrlId, record);
    U8 page[PAGE1_SIZE] = {};
    if (st == 0) {
        // Copied only after a good read, so the page stays zeroed otherwise and PrintVPD finds no
        // 0x82 at its start.
        std::memcpy(page, record.data() + PAGE_RECORD_HEAD, sizeof page);
    } else if (st == 0x800A) {
        say("GetConfigPageInfo: Invalid controller\n");
    } else {
        char buf[96];
        std::snprintf(buf, sizeof buf, "GetConfigPageInfo: ProcessLibCommandCall failed; rval = 0x%X\n", st);
        say(buf);
    }
    if (!update) {
        PrintVPD(page + 4);
        DEBUG_LOG(INFO, "Exiting ITStVpdCp::process");
        return 0;
    }
    // The page is written over what was read: without it nothing is written.
    if (st != 0)
        return handleOuput(-1, "VPD write failed.\n");
    KeyValue *kv = attrs.get(TOKEN_FILEPATH, 0);
    const std::string path = kv != nullptr ? kv->getValue() : std::string();
    std::vector<U8> text;
    FileRefusal why = FileRefusal::None;
    if (!readInputFile(path, MAX_VPD_FILE, text, &why)) {
        // These refusals mean that a file was found but its content cannot be used; the remaining
        // ones are reported as a missing or irregular file, with its name.
        if (why == FileRefusal::Empty || why == FileRefusal::TooLarge || why == FileRefusal::Unreadable)
            return handleOuput(-1, "Invalid VPD data.");
        char buf[512];
        std::snprintf(buf, sizeof buf, "\n%s: File does not exists or not a regular file. Name: %s.\n", BANNER,
                      path.c_str());
        say(buf);
        return -1;
    }
    std::vector<U8> image;
    if (!parseVpd(text.data(), static_cast<U32>(text.size()), image))
        return handleOuput(-1, "VPD File parse failed.\n");
    // The image may be shorter than the area, and the bytes behind it keep what was read. An image
    // of 100 bytes replaces page[4] to page[103] and leaves page[104] onwards. It cannot run past
    // the page, since append stops at 256 bytes.
    std::memcpy(page + 4, image.data(), image.size());
    std::memcpy(record.data() + PAGE_RECORD_HEAD, page, sizeof page);
    // The record of the read is turned into the write request by changing these header bytes; the
    // rest of the header goes back as the read left it. The page must already have been copied in
    // behind the header.
    record[0] = 4;
    record[22] = 1;
    record[23] = 9;
    std::memset(record.data() + 24, 0, 4);
    st = sendPageRecord(ctrlType, ctrlId, record);
    if (st != 0)
        return handleOuput(-1, "VPD write failed.\n");
    handleOuput(0, "VPD Information Written successfully On the Controller.\n");
    DEBUG_LOG(INFO, "Exiting ITStVpdCp::process");
    return 0;
}

bool ITStVpdCp::PrintVPD(const U8 *vpd) {
    DEBUG_LOG(INFO, "Entering ITStVpdCp::PrintVPD");
    // 0x82 is the tag of the identifier string that opens a VPD area; without it there is nothing
    // to walk.
    if (vpd == nullptr || vpd[0] != 0x82) {
        handleOuput(0, "VPD information is not programmed on this controller");
        return false;
    }
    handleOuput(0, "");
    const char *line = "\n-----------------------------------------------------------";
    say(line);
    say("\n                      VPD Information                      ");
    say(line);
    const U32 area = 256;
    // Lengths are two bytes, low byte first: 0x0A 0x00 is 10, so the next tag is at offset 13. A
    // length beyond the area is cut to 253, which puts the walk at its end and leaves the VPD
    // reported as incomplete.
    U32 idLen = vpd[1] | (vpd[2] << 8);
    if (3 + idLen > area)
        idLen = area - 3;
    say("\n Product Name   : " + std::string(reinterpret_cast<const char *>(vpd + 3), idLen) + " ");
    U32 at = 3 + idLen;
    bool end = false;
    while (at < area) {
        const U8 tag = vpd[at];
        // Large resources have the top bit set and carry a two-byte length. A smaller tag ends the
        // walk, and only 0x78, the end tag, marks the VPD as complete.
        if (tag <= 0x80) {
            end = tag == 0x78;
            break;
        }
        // A large tag needs its two length bytes inside the area before they can be read.
        if (at + 3 > area)
            break;
        U32 len = vpd[at + 1] | (vpd[at + 2] << 8);
        if (at + 3 + len > area)
            len = area - at - 3;
        VpdParseResTag(static_cast<U16>(len), vpd + at + 3);
        at += 3 + len;
    }
    say(line);
    say("\n");
    if (!end) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "\n%s: VPD information incomplete.\n", BANNER);
        say(buf);
    }
    return end;
}

// Walks keyword entries of two characters, one length byte and the data, so PN with length 4 takes
// 7 bytes. A length running past the resource is cut to what remains. RV is printed as a
// hexadecimal byte because its first data byte is a checksum, not text; other values print up to
// their first zero byte.
void ITStVpdCp::VpdParseResTag(U16 bufLen, const U8 *strBuf) {
    U32 at = 0;
    while (at + 3 <= bufLen) {
        const char k0 = static_cast<char>(strBuf[at]), k1 = static_cast<char>(strBuf[at + 1]);
        U32 len = strBuf[at + 2];
        if (at + 3 + len > bufLen)
            len = bufLen - at - 3;
        char buf[320];
        if (k0 == 'R' && k1 == 'V')
            std::snprintf(buf, sizeof buf, "\n %c%c             : 0x%02x ", k0, k1, len > 0 ? strBuf[at + 3] : 0);
        else
            std::snprintf(buf, sizeof buf, "\n %c%c             : %s", k0, k1,
                          std::string(reinterpret_cast<const char *>(strBuf + at + 3), len).c_str());
        say(buf);
        at += 3 + len;
    }
}

// Moves the cursor to the start of the next token. A comment runs from ';' to the line end, and
// the newline itself is skipped on the next turn. This runs only between tokens, so a ';' inside a
// token belongs to it.
void ITStVpdCp::ClearOutNonStrings() {
    while (vpdData < vpdEnd) {
        const U8 c = *vpdData;
        if (c == ';') {
            while (vpdData < vpdEnd && *vpdData != '\n')
                ++vpdData;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '=') {
            ++vpdData;
        } else {
            break;
        }
    }
}

// Returns false both at the end of the text and for a token of more than 99 characters; tooLong_
// tells the two apart. A quoted token may hold blanks, '=' and ';', and may be empty. An unquoted
// one ends at '=', blank, CR or LF, and that character is consumed.
bool ITStVpdCp::GetVPDString() {
    std::memset(vpdString, 0, sizeof vpdString);
    ClearOutNonStrings();
    if (vpdData >= vpdEnd)
        return false;
    size_t n = 0;
    if (*vpdData == '"') {
        ++vpdData;
        while (vpdData < vpdEnd && *vpdData != '"') {
            if (n >= sizeof vpdString - 1) {
                tooLong_ = true;
                return false;
            }
            vpdString[n++] = static_cast<char>(*vpdData++);
        }
        if (vpdData < vpdEnd)
            ++vpdData;
        return true;
    }
    while (vpdData < vpdEnd) {
        const U8 c = *vpdData;
        if (c == '=' || c == ' ' || c == '\r' || c == '\n') {
            ++vpdData;
            break;
        }
        if (n >= sizeof vpdString - 1) {
            tooLong_ = true;
            return false;
        }
        vpdString[n++] = static_cast<char>(c);
        ++vpdData;
    }
    return true;
}

// Every image byte passes through here, so this one check bounds the image at 256 bytes. tooLong_
// stays set after a refusal, and parseVpd then rejects the image whatever the callers return.
bool ITStVpdCp::append(U8 b) {
    if (vpdOffset >= sizeof rawData) {
        tooLong_ = true;
        return false;
    }
    rawData[vpdOffset++] = b;
    return true;
}

// The terminating zero is not copied; lengths are stored separately in the image.
bool ITStVpdCp::CopyVPDString() {
    for (const char *p = vpdString; *p != '\0'; ++p)
        if (!append(static_cast<U8>(*p)))
            return false;
    return true;
}

// Numbers carry a two-character prefix (0x...): what follows it is read as
// hexadecimal, so a value without the prefix loses its first two digits.
bool ITStVpdCp::numberOf(U32 &out) const {
    const char *digits = std::strlen(vpdString) > 2 ? vpdString + 2 : "";
    U32 low = 0, high = 0;
    if (!ConvertHex(digits, &low, &high))
        return false;
    out = low;
    return true;
}

// Writes the tag byte, the two-byte length and the text of the identifier string. The keys are
// accepted only in this order, and a token other than the awaited key is passed over. Tag 0x82,
// length 0x0A and a text of ten characters give 82 0A 00 and then the ten characters.
bool ITStVpdCp::GetIDStringInfo() {
    int step = 0;
    while (step < 3 && !tooLong_) {
        if (!GetVPDString()) {
            if (!tooLong_)
                say("Failed to find LR_ID_STRING\n");
            return false;
        }
        static const char *const keys[] = {"LR_ID_STRING_TAG", "LR_ID_STRING_LENGTH", "LR_ID_STRING"};
        if (strcasecmp(vpdString, keys[step]) != 0)
            continue;
        if (!GetVPDString()) {
            say(std::string("Failed to find the value of ") + keys[step] + "\n");
            continue;
        }
        if (step == 2) {
            if (!CopyVPDString())
                return false;
        } else {
            U32 v = 0;
            if (!numberOf(v)) {
                say(format(step == 0 ? "Failed to convert LR_ID_STRING_TAG value to a number %s\n"
                                     : "Failed to convert LR_ID_STRING_LENGTH value to a number%s\n",
                           std::strlen(vpdString) > 2 ? vpdString + 2 : ""));
                // The step is not advanced, so the same key is awaited again further on in the
                // file.
                continue;
            }
            if (!append(static_cast<U8>(v)))
                return false;
            if (step == 1 && !append(static_cast<U8>(v >> 8)))
                return false;
        }
        ++step;
    }
    return step == 3;
}

// Reads a resource header: the tag, then the length stored low byte first. Tag 0x90 with length
// 0x0140 becomes 90 40 01. Tokens standing before LR_VPD_LENGTH are reported and skipped.
bool ITStVpdCp::GetVPDTagInfo() {
    if (!GetVPDString()) {
        say("Failed to read LR_VPD_TAG value\n");
        return false;
    }
    U32 v = 0;
    if (numberOf(v) && !append(static_cast<U8>(v)))
        return false;
    while (GetVPDString()) {
        if (strcasecmp(vpdString, "LR_VPD_LENGTH") != 0) {
            say("Failed to find LR_VPD_LENGTH\n");
            continue;
        }
        if (!GetVPDString())
            return false;
        // A length that does not read leaves the header open.
        if (numberOf(v))
            return append(static_cast<U8>(v)) && append(static_cast<U8>(v >> 8));
    }
    return false;
}

// Writes one keyword entry. PN with length 0x04 and data ABCD becomes 50 4E 04 41 42 43 44. The
// length must come before the data, because the data is checked against it.
bool ITStVpdCp::LoadVPDKeywordInfo() {
    if (!GetVPDString()) {
        say("Failed to read the value of VPD_KEYWORD\n");
        return false;
    }
    if (!CopyVPDString())
        return false;
    int step = 0; // 0: VPD_LENGTH, 1: VPD_DATA
    while (GetVPDString()) {
        if (step == 0 && strcasecmp(vpdString, "VPD_LENGTH") == 0) {
            if (!GetVPDString()) {
                say("Failed to read the value of VPD_LENGTH\n");
                continue;
            }
            U32 v = 0;
            dataFieldLen = numberOf(v) ? v : 0;
            if (!append(static_cast<U8>(dataFieldLen)))
                return false;
            step = 1;
        } else if (step == 1 && strcasecmp(vpdString, "VPD_DATA") == 0) {
            if (!GetVPDString()) {
                say("Failed to read the value of LR_ID_STRING\n");
                continue;
            }
            if (dataFieldLen == 0) {
                say("Invalid VPD LENGTH \n");
                return false;
            }
            // RESERVED fills the stated length with zeros; an excessive length ends when append
            // refuses.
            if (strcasecmp(vpdString, "RESERVED") == 0) {
                for (U32 i = 0; i < dataFieldLen; ++i)
                    if (!append(0))
                        return false;
            } else if (strcasecmp(vpdString, "CHECKSUM") == 0) {
                // The sum covers everything written so far, including this keyword and its length
                // byte, so both must already be in rawData.
                if (!append(calcVPDChecksum(rawData, vpdOffset)))
                    return false;
            } else if (std::strlen(vpdString) != dataFieldLen) {
                char buf[256];
                std::snprintf(buf, sizeof buf,
                              "Mismatch in length for VPD Value %s Expected Length %X Actual Length %X\n", vpdString,
                              dataFieldLen, static_cast<unsigned>(std::strlen(vpdString)));
                say(buf);
                return false;
            } else if (!CopyVPDString()) {
                return false;
            }
            return true;
        }
    }
    return false;
}

// Resets all parse state first, so one object can parse again. A failed entry does not end the
// loop, which lets later entries report their own errors. An unknown token does end it: after
// SR_END_TAG that is harmless trailing text, before it the image lacks its end and is refused.
// image is changed only on success.
bool ITStVpdCp::parseVpd(const U8 *data, U32 dataSize, std::vector<U8> &image) {
    DEBUG_LOG(INFO, "Entering ITStVpdCp::parseVpd");
    vpdOffset = 0;
    dataFieldLen = 0;
    tooLong_ = false;
    std::memset(rawData, 0, sizeof rawData);
    vpdData = data;
    vpdEnd = data + dataSize;
    if (!GetIDStringInfo())
        return false;
    bool failed = false, ended = false;
    while (!tooLong_ && GetVPDString()) {
        if (strcasecmp(vpdString, "VPD_KEYWORD") == 0) {
            if (!LoadVPDKeywordInfo()) {
                say(format("Failed to parse VPD_KEYWORD %s\n", vpdString));
                failed = true;
            }
        } else if (strcasecmp(vpdString, "LR_VPD_TAG") == 0) {
            if (!GetVPDTagInfo()) {
                say(format("Failed to parse LR_VPD_TAG %s\n", vpdString));
                failed = true;
            }
        } else if (strcasecmp(vpdString, "SR_END_TAG") == 0) {
            if (!append(0x78))
                failed = true;
            ended = true;
        } else {
            break;
        }
    }
    // A token or an image beyond its room, or an image without its end tag,
    // is never written.
    if (failed || tooLong_ || !ended)
        return false;
    image.assign(rawData, rawData + vpdOffset);
    return true;
}
