/*
 * Runs one command against the certificate slots of a controller, through the adapter object or
 * the IT library, whichever serves that controller. process() resolves the controller and the
 * attributes, then getBasicSecurityInfo() checks support and slot limits and fills the page
 * buffers; the handlers work from those members, so they must run after it. Page 50 supplies the
 * slot limits and algorithm masks, security page 0 the flags and chain of one slot. Small wrappers
 * hide the choice between the two interfaces, and the handlers answer through handleOuput, with
 * opStat as the text.
 */
#include "SpdmSecurityCp.h"

#include <cstdio>
#include <cstring>

#include "AdapterData.h"
#include "ControllerId.h"
#include "CpController.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "TzStructs.h"

namespace {

// Export and the two changes turn this status into 0, but keep its error text in opStat so that
// the answer still carries it.
const int kResetRequired = 0x59;
// The two interfaces report a slot without a certificate by different statuses: this one comes
// from the adapter, the next from the IT library.
const int kNoCertificate = 0xAA;
const int kItNoCertificate = 0x4008;

// Names of the set bits, joined by ", ".
std::string algorithmNames(U32 bits, const char *const *names, unsigned count, unsigned unknownUpTo) {
    std::string text;
    // `unknownUpTo` is inclusive: bits from `count` up to it show as "Unknown", and higher bits
    // are dropped without a trace.
    for (unsigned b = 0; b <= unknownUpTo; ++b) {
        if (!((bits >> b) & 1))
            continue;
        if (!text.empty())
            text += ", ";
        text += b < count ? names[b] : "Unknown";
    }
    // The cut bounds the text for longer tables. With all ten asymmetric bits set the text has 220
    // characters, so the present names fit whole.
    return text.substr(0, 299);
}

std::string asymmetricNames(U32 bits) {
    // The position in the table is the bit number, so entries must not be reordered.
    static const char *const names[] = {
        "TPM_ALG_RSASSA_2048", "TPM_ALG_RSAPSS_2048",         "TPM_ALG_RSASSA_3072",
        "TPM_ALG_RSAPSS_3072", "TPM_ALG_ECDSA_ECC_NIST_P256", "TPM_ALG_RSASSA_4096",
        "TPM_ALG_RSAPSS_4096", "TPM_ALG_ECDSA_ECC_NIST_P384", "TPM_ALG_ECDSA_ECC_NIST_P521"};
    // Bits 0 to 8 have names and bit 9 is "Unknown": 0x210 (bits 4 and 9) gives
    // "TPM_ALG_ECDSA_ECC_NIST_P256, Unknown".
    return algorithmNames(bits, names, 9, 9);
}

std::string hashNames(U32 bits) {
    static const char *const names[] = {"TPM_ALG_SHA_256",  "TPM_ALG_SHA_384",  "TPM_ALG_SHA_512",
                                        "TPM_ALG_SHA3_256", "TPM_ALG_SHA3_384", "TPM_ALG_SHA3_512"};
    // Six names, then bits 6 and 7 as "Unknown": 0x41 gives "TPM_ALG_SHA_256, Unknown".
    return algorithmNames(bits, names, 6, 7);
}

// The first line of a text (at most 254 characters, up to its line feed),
// ended at a line end from its second character on, white space trimmed.
std::string firstLineTrimmed(const std::string &text) {
    std::string line = text.substr(0, std::min<size_t>(text.size(), 254));
    const size_t feed = line.find('\n');
    if (feed != std::string::npos)
        line.resize(feed + 1);
    // Cuts a carriage return that stands before the line feed too: " CN=disk\r\nmore" becomes "
    // CN=disk" here and "CN=disk" after the trim. A line end in first place is left for the trim
    // to remove.
    size_t end = line.find_first_of("\r\n", 1);
    if (end != std::string::npos)
        line.resize(end);
    const char *ws = " \t\r\n\v\f";
    size_t a = line.find_first_not_of(ws);
    // A blank or empty first line ends here. Past this point a visible character exists, so the
    // search from the end finds one as well.
    if (a == std::string::npos)
        return "";
    size_t b = line.find_last_not_of(ws);
    return line.substr(a, b - a + 1);
}

} // namespace

// Assembles a little-endian value byte by byte, independent of host byte order and alignment: 10
// 02 00 00 (hex) gives 0x210. The top byte is widened to unsigned first, because shifting it as an
// int could reach the sign bit. The caller must keep `at + 3` inside the page.
U32 SpdmSecurityCp::page32(const U8 *page, size_t at) const {
    return page[at] | (page[at + 1] << 8) | (page[at + 2] << 16) | (static_cast<U32>(page[at + 3]) << 24);
}

// Only the IT library can set `factsUnread`. A false result with a non-zero value there means that
// support could not be determined, not that it is absent.
bool SpdmSecurityCp::platformSecSupported(U32 &factsUnread) {
    factsUnread = 0;
    return itLibrary ? ITUtils::isPlatformSecSupported(itType, itCtrlId, &factsUnread)
                     : adpPtr->isPlatformSecSupported();
}

int SpdmSecurityCp::readPage50() {
    return itLibrary ? ITUtils::GetMfgExtPage50(itType, itCtrlId, extMfgPage50)
                     : adpPtr->getMfgExtPage(extMfgPage50, 50, kPage50Len);
}

// Reads the slot named by the members slotGroup and slot, so process() has to set them first.
int SpdmSecurityCp::readSecurityPage0() {
    return itLibrary ? ITUtils::getSecurityPage0(itType, itCtrlId, slotGroup, slot, securityPage0)
                     : adpPtr->getSecurityPage0(slotGroup, slot, kSecurityPageLen, securityPage0);
}

// The structure carries both directions: handleExportCSR() fills its request part and reads the
// signing request from its response part after the call.
int SpdmSecurityCp::sendExport(TZ_CTRL_PSEC_CSR_REQ_RES &req) {
    return itLibrary ? ITUtils::exportCSR(itType, itCtrlId, req) : adpPtr->exportCSR(req);
}

int SpdmSecurityCp::sendImport(TZ_CTRL_PSEC_CER_CHAIN_REQ &req) {
    return itLibrary ? ITUtils::importCSR(itType, itCtrlId, req) : adpPtr->importCSR(req);
}

int SpdmSecurityCp::sendInvalidate(const TZ_CTRL_PSEC_SLOT_MGMT_REQ &req) {
    return itLibrary ? ITUtils::setInvalidateSlot(itType, itCtrlId, req) : adpPtr->setInvalidateSlot(req);
}

// Statuses belong to the interface that returned them, so the text is looked up on the same side
// the request went to.
std::string SpdmSecurityCp::errorText(int status) {
    return itLibrary ? ITUtils::getZVErrorString(status) : getfwerrordescription(status);
}

// Callers put the name of the operation in opStat beforehand; it stays as the answer text on
// status 0 and is replaced by the error text otherwise.
int SpdmSecurityCp::answerChange(int st, const char *name) {
    if (st != 0)
        opStat = errorText(st);
    // A controller that asks for a reset has taken the change.
    if (st == kResetRequired)
        st = 0;
    DEBUG_LOG(3, "Exiting SpdmSecurityCp::%s - %d", name, st);
    return handleOuput(st, opStat);
}

bool SpdmSecurityCp::readInput(const std::string &name, size_t limit, std::string &content, const char *unreadable,
                               const char *tooLarge, int &answer) {
    // A larger file, one that grows while read or a FIFO is refused; an
    // empty one goes on (an empty chain or subject).
    FileRefusal why = FileRefusal::None;
    if (drvcmd::readRegularFile(name, limit, content, &why, true))
        return true;
    // `answer` is written only on a refusal, after the message has been given, so callers return
    // it as it stands.
    answer = handleOuput(-1, why == FileRefusal::TooLarge ? tooLarge : unreadable);
    return false;
}

int SpdmSecurityCp::getBasicSecurityInfo(CpController *cpController, CmdObject *cmd) {
    (void)cpController;
    DEBUG_LOG(3, "Entering SpdmSecurityCp::getBasicSecurityInfo ");
    U32 factsUnread = 0;
    if (!platformSecSupported(factsUnread)) {
        // A failed facts read is answered with its own status, so that it is not mistaken for a
        // controller without the feature.
        if (factsUnread != 0) {
            char text[96];
            std::snprintf(text, sizeof text, "Failed to read IOC FACTS (status 0x%X)", factsUnread);
            return handleOuput(static_cast<int>(factsUnread), text);
        }
        return handleOuput(-1, "Platform security feature is not supported");
    }
    int st = readPage50();
    if (st != 0)
        return handleOuput(st, errorText(st));
    // The numbers are taken from the attributes again at full width, because process() has already
    // narrowed its copies to one byte. A slot of 256 would be 0 there; here it is compared as 256
    // with a count byte and refused.
    KeyValueAdapter kv(*cmd->getAttributeList());
    KeyValue *group = kv.get(TOKEN_SLOTGROUP, 0), *number = kv.get(TOKEN_SLOT, 0);
    const U32 groupValue = group != nullptr ? static_cast<U32>(*group) : 0;
    const U32 slotValue = number != nullptr ? static_cast<U32>(*number) : 0;
    // Page 50 holds 8 algorithm records, one per slot group: a group
    // without a record is refused too.
    if (groupValue >= extMfgPage50[8] || groupValue >= 8)
        return handleOuput(-1, "Invalid Slotgroup");
    // Byte 9 is the number of slots, so a count of 4 admits slots 0 to 3.
    if (slotValue >= extMfgPage50[9])
        return handleOuput(-1, "Invalid Slot");
    // Export, import and set do not use security page 0, so a slot whose page cannot be read does
    // not stop them.
    if (operation == TOKEN_SHOW || operation == TOKEN_GET) {
        // The mark is set before the read so that a refusal for lack of a certificate can be taken
        // as an answer below.
        const FailureMark page;
        // The status is kept in a member: after a no-certificate refusal this method still returns
        // 0, and the show and get handlers look at secPageRetVal to see that the page holds
        // nothing.
        secPageRetVal = readSecurityPage0();
        // This refusal of the page says the slot holds no certificate.
        if (secPageRetVal == (itLibrary ? kItNoCertificate : kNoCertificate))
            page.answer();
        else if (secPageRetVal != 0)
            return handleOuput(secPageRetVal, errorText(secPageRetVal));
    }
    DEBUG_LOG(3, "Exiting SpdmSecurityCp::getBasicSecurityInfo - %d", 0);
    return 0;
}

int SpdmSecurityCp::handleShowSlotStaus(CpController *cpController) {
    (void)cpController;
    opStat = "Show Slot status";
    const U8 flags = securityPage0[12];
    DEBUG_LOG(3, "Entering SpdmSecurityCp::handleShowSlotStaus flags=%04x ", flags);
    json::Object row;
    row["SlotGroup"] = json::Number(slotGroup);
    row["Slot"] = json::Number(slot);
    // Other failures have ended the command in getBasicSecurityInfo(), so a non-zero status here
    // means a slot without a certificate.
    if (secPageRetVal != 0) {
        row["IsEmpty"] = json::String("Yes");
        row["ContainsCertificate"] = json::String("No");
    } else {
        // Bits 1 to 3 tell whether the slot is in use, bit 2 alone whether it holds a certificate,
        // and bit 0 whether that is sealed. Flags 0x05 give a sealed certificate; 0x02 gives a
        // slot that is neither empty nor certified.
        row["IsEmpty"] = json::String((flags & 0x0E) ? "No" : "Yes");
        row["ContainsCertificate"] = json::String((flags & 0x04) ? "Yes" : "No");
        if (flags & 0x04) {
            row["Sealed"] = json::String((flags & 0x01) ? "Yes" : "No");
            // Algorithm records take 20 bytes each from byte 16, with the base mask first and the
            // hash mask 4 bytes on. Group 2 reads bytes 56 and 60; group 7, the highest let
            // through, stays within the 176 bytes.
            row["Base Algorithm"] = json::String(asymmetricNames(page32(extMfgPage50, 16 + 20u * slotGroup)));
            row["Hash Algorithm"] = json::String(hashNames(page32(extMfgPage50, 20 + 20u * slotGroup)));
        }
    }
    json::Array rows;
    rows.Insert(row);
    objObj["Slot Status Details"] = rows;
    DEBUG_LOG(3, "Exiting SpdmSecurityCp::handleShowSlotStaus - %d", 0);
    return handleOuput(0, opStat);
}

int SpdmSecurityCp::handleExportCSR(CpController *cpController) {
    (void)cpController;
    opStat = "Export Certificate Signing Request";
    DEBUG_LOG(3, "Entering SpdmSecurityCp::handleExportCSR ");
    TZ_CTRL_PSEC_CSR_REQ_RES req;
    std::memset(&req, 0, sizeof req);
    req.slotGroup = slotGroup;
    req.slot = slot;
    // The algorithms are not a choice of the user: the request repeats the masks that page 50
    // gives for the slot group.
    req.csrReq.rBaseAsymAlgo = page32(extMfgPage50, 16 + 20u * slotGroup);
    req.csrReq.rBaseHashAlgo = page32(extMfgPage50, 20 + 20u * slotGroup);
    // One byte is held back for the terminator, which the memset has already supplied. The length
    // sent counts it: "CN=disk" gives 8, and no subject gives 1.
    const size_t len = std::min(subjectName.size(), sizeof req.csrReq.rSubName - 1);
    std::memcpy(req.csrReq.rSubName, subjectName.data(), len);
    req.csrReq.rSubNameLen = static_cast<U16>(len + 1);
    DEBUG_LOG(3, "SpdmSecurityCp::handleExportCSR subLen=%d", req.csrReq.rSubNameLen);
    int st = sendExport(req);
    if (st != 0) {
        opStat = errorText(st);
        // A reset status does not end the export, since the response is still written to the file;
        // other failures return before the file is touched.
        if (st != kResetRequired)
            return handleOuput(st, opStat);
    }
    // The length comes from the firmware: never beyond the field.
    const size_t csrLen = std::min<size_t>(req.csrRes.csrDataLen, sizeof req.csrRes.csrData);
    if (!drvcmd::writeRegularFile(fileName, req.csrRes.csrData, csrLen))
        return handleOuput(-1, "Failed to open the file");
    // The result becomes success here, while opStat keeps the text of the reset status.
    if (st == kResetRequired)
        st = 0;
    DEBUG_LOG(3, "Exiting SpdmSecurityCp::handleExportCSR - %d csrDataLen=%ld", st, static_cast<long>(csrLen));
    return handleOuput(st, opStat);
}

int SpdmSecurityCp::handleImportCSR(CpController *cpController) {
    (void)cpController;
    opStat = "Import Certificate Chain";
    DEBUG_LOG(3, "Entering SpdmSecurityCp::handleImportCSR ");
    TZ_CTRL_PSEC_CER_CHAIN_REQ req;
    std::memset(&req, 0, sizeof req);
    req.slotGroup = slotGroup;
    req.slot = slot;
    req.sealed = optSeal ? 1 : 0;
    std::string chain;
    int refused = 0;
    // The limit is the size of the request field, which keeps the copy below within it. Bytes
    // after a shorter chain stay zero from the memset.
    if (!readInput(fileName, sizeof req.cerChainData, chain, "Failed to open the file",
                   "File size is more than 4096 bytes", refused))
        return refused;
    std::memcpy(req.cerChainData, chain.data(), chain.size());
    return answerChange(sendImport(req), "handleImportCSR");
}

// No confirmation is checked here: process() refuses an invalidation without the force option
// before it gets this far.
int SpdmSecurityCp::handleInvalidateSlot(CpController *cpController) {
    (void)cpController;
    opStat = "Invalidate Slot Certificate Chain";
    DEBUG_LOG(3, "Entering SpdmSecurityCp::handleInvalidateSlot ");
    TZ_CTRL_PSEC_SLOT_MGMT_REQ req;
    std::memset(&req, 0, sizeof req);
    req.slotGroup = slotGroup;
    req.slot = slot;
    req.action = 1;
    return answerChange(sendInvalidate(req), "handleInvalidateSlot");
}

int SpdmSecurityCp::handleGetCSR(CpController *cpController) {
    (void)cpController;
    opStat = "Get Certificate Chain";
    DEBUG_LOG(3, "Entering SpdmSecurityCp::handleGetCSR");
    // Both forms of an empty slot are refused before the output file is written: the read that
    // found no certificate, and a page whose flag byte is zero.
    if (secPageRetVal != 0 || securityPage0[12] == 0)
        return handleOuput(-1, "Security page is empty for this slot");
    // The chain length is little-endian in bytes 10 and 11: 34 05 (hex) gives 1332. The cap
    // matters because the chain starts at byte 168 and 168 + 4096 is exactly the 4264 bytes of the
    // buffer.
    const size_t len = std::min<size_t>(securityPage0[10] | (securityPage0[11] << 8), kChainLen);
    if (!drvcmd::writeRegularFile(fileName, securityPage0 + 168, len))
        return handleOuput(-1, "Failed to open the file");
    DEBUG_LOG(3, "Exiting SpdmSecurityCp::handleGetCSR %d", static_cast<int>(len));
    return handleOuput(0, opStat);
}

// Leaves the subject in subjectName for handleExportCSR(). The size limit applies to the whole
// file, although only its first line is used.
int SpdmSecurityCp::validateAndReadSubject() {
    DEBUG_LOG(4, "Entering SpdmSecurityCp::validateAndReadSubject-%s-", subjectFile.c_str());
    std::string content;
    int refused = 0;
    if (!readInput(subjectFile, kSubjectLimit, content, "Subject file not found", "File size is more than 256 bytes",
                   refused))
        return refused;
    subjectName = firstLineTrimmed(content);
    DEBUG_LOG(4, "Exiting SpdmSecurityCp::validateAndReadSubject %d subject=%s", static_cast<int>(subjectName.size()),
              subjectName.c_str());
    return 0;
}

int SpdmSecurityCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering SpdmSecurityCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr)
        return handleOuput(-1, "");
    int st = 0;
    // Decides which interface the wrappers use for the rest of the command, and fills the type and
    // id they pass to the library.
    itLibrary = ITUtils::ctrlOf(cpController, itType, itCtrlId);
    if (itLibrary && itType == 16)
        return handleOuput(-1, "Un-supported Command");
    if (!itLibrary) {
        RaidManager *rm = manager(cpController);
        st = rm != nullptr ? rm->getAdapter(&adpPtr) : -1;
        if (st != 0 || adpPtr == nullptr) {
            const char *text = Resource::getInstance()->getCliMessage(61);
            // A zero status with no adapter is turned into -1, otherwise the failure would be
            // returned as success.
            return handleOuput(st != 0 ? st : -1, text ? text : "");
        }
    }
    operation = cmd->getTokenId();
    KeyValueAdapter kv(*cmd->getAttributeList());
    KeyValue *group = kv.get(TOKEN_SLOTGROUP, 0), *number = kv.get(TOKEN_SLOT, 0);
    // An absent slot group or slot means 0. The narrowing is harmless only because
    // getBasicSecurityInfo() checks the full values before a handler runs.
    slotGroup = static_cast<U8>(group != nullptr ? static_cast<U32>(*group) : 0);
    slot = static_cast<U8>(number != nullptr ? static_cast<U32>(*number) : 0);
    optSeal = drvcmd::has(kv, TOKEN_SEAL);
    optInavlidate = drvcmd::has(kv, TOKEN_INVALIDATE);
    optForce = drvcmd::has(kv, TOKEN_FORCE);
    DEBUG_LOG(3, "SpdmSecurityCp::process slotgroup=%d slot=%d seal=%d invalidate=%d", slotGroup, slot, optSeal,
              optInavlidate);
    // Comes before the file options, so an unsupported controller or a wrong slot is refused
    // without opening a file.
    if ((st = getBasicSecurityInfo(cpController, cmd)) != 0)
        return st;
    if (drvcmd::has(kv, TOKEN_FILEPATH)) {
        DEBUG_LOG(3, "SpdmSecurityCp::process - Filepath token provided.");
        fileName = drvcmd::value(kv, TOKEN_FILEPATH);
        if (fileName.empty())
            return handleOuput(-1, "file name is missing");
    }
    if (drvcmd::has(kv, TOKEN_SUBJECT)) {
        DEBUG_LOG(3, "SpdmSecurityCp::process - Subject token provided.");
        subjectFile = drvcmd::value(kv, TOKEN_SUBJECT);
        if (subjectFile.empty())
            return handleOuput(-1, "Subject file is missing");
        // The refusal has already been answered in readInput(), so only the failure is passed on.
        if (validateAndReadSubject() != 0)
            return -1;
    }
    // Stands ahead of the switch, so the invalidate option without force is refused whatever the
    // operation.
    if (optInavlidate && !optForce)
        return handleOuput(-1, "This is a destructive command and invalidates the slot. Please use 'force' option "
                               "to confirm.");
    st = 0;
    switch (operation) {
    case TOKEN_SHOW:
        st = handleShowSlotStaus(cpController);
        break;
    case TOKEN_EXPORT:
        st = handleExportCSR(cpController);
        break;
    case TOKEN_IMPORT:
        st = handleImportCSR(cpController);
        break;
    case TOKEN_SET:
        // A set changes a slot only when the invalidation was asked for.
        if (optInavlidate)
            st = handleInvalidateSlot(cpController);
        else
            st = handleOuput(-1, "Un-supported command");
        break;
    case TOKEN_GET:
        st = handleGetCSR(cpController);
        break;
    default:
        break;
    }
    DEBUG_LOG(3, "Exiting SpdmSecurityCp::process - %s", opStat.c_str());
    return st;
}
