// "/cx show" without a property: the controller summary and its sections.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "AdapterData.h"
#include "ByteReader.h"
#include "Controller.h"
#include "CpController.h"
#include "CtMesg.h"
#include "CtrlPropRow.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "ExtEnclList.h"
#include "FrgnCp.h"
#include "ITVolUtils.h"
#include "PdData.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "Resource.h"
#include "ShwEncCp.h"
#include "SpdmText.h"
#include "RunOptions.h"
#include "StrFunc.h"
#include "SwCtAlCp.h"
#include "SwCtPrCp.h"
#include "TzStructs.h"
#include "VdData.h"
#include "json/writer.h"
#include "TolvStatus.h"

namespace {

// Builds one combined controller answer in objObj: basic information, the security protocol text,
// flash images, foreign configurations, then the drive, volume and enclosure tables. showSummary
// runs the sections in a fixed order and, when one returns a non-zero status, has summaryFailed
// file a status row before going on to the next. The outcome travels between sections in
// partialErr, failedCode_, retCode and arrStat, and the answer is written once, at the end.
// Several sections take their rows from SwCtAlCp, while the missing drives are worked out here
// from the raw configuration record.
const size_t kAdapterOperations5 = 2120;
const unsigned kSupportPlatformSecBit = 30;
const U8 kPageSecurityFlags = 49;
const U8 kPageSpdmVersions = 52;
const U16 kSpdmFlag = 0x0004;
const U16 kCerberusFlag = 0x0002;
const U16 kMissingDrive = 0xFFFF;

} // namespace

// A zero status discards the text and shows "-" instead. Status 3 with text "x" gives Failed, 3
// and "x".
void SwCtPrCp::crtDtldStatus(U8 ctrlId, int status, const std::string &text, json::Object &row) {
    row["Ctrl"] = json::Number(ctrlId);
    row["Status"] = json::String(status != 0 ? "Failed" : "Success");
    row["ErrCd"] = json::Number(status);
    row["ErrMsg"] = json::String(status != 0 ? text : "-");
}

// The library's text for the status wins, and defaultText is used when that text is empty.
void SwCtPrCp::summaryFailed(int status, const std::string &defaultText) {
    opStat = ITUtils::statusText(status);
    if (opStat.empty())
        opStat = defaultText;
    objResp.Clear();
    crtDtldStatus(getctrlId(), status, opStat, objResp);
    // Clearing first leaves one status row, that of the latest failure. If one section fails with
    // 5 and a later one with 7, the row and failedCode_ both end at 7.
    arrStat.Clear();
    arrStat.Insert(objResp);
    partialErr = true;
    failedCode_ = status;
    opStat.clear();
}

// Without the capability bit neither page is read and the answer is "None". With the bit set but
// neither flag found, the text is empty instead.
std::string SwCtPrCp::securityProtocolText() {
    if (!ctrlInfoBit(tzCtrlInfo, kAdapterOperations5, kSupportPlatformSecBit))
        return "None";
    U8 page49[16] = {0};
    // The status of this read is not looked at. The buffer is zeroed beforehand, so a read that
    // fills nothing yields neither flag.
    adpP->getMfgExtPage(page49, kPageSecurityFlags, static_cast<int>(sizeof page49));
    kelvra::util::ByteReader flags(page49, sizeof page49);
    bool spdm = (flags.le16(8) & kSpdmFlag) != 0;
    // SPDM is tested first and wins when both bits are set: flags 0x0006 give "SPDM".
    std::string text = spdm ? "SPDM" : (flags.le16(8) & kCerberusFlag) != 0 ? "CERBERUS" : "";
    U8 page52[20] = {0};
    // The page is requested even when the SPDM flag is clear, because the read stands first in the
    // condition. Its version list is appended only for SPDM and only after a successful read.
    if (adpP->getMfgExtPage(page52, kPageSpdmVersions, static_cast<int>(sizeof page52)) == 0 && spdm)
        text += spdmtext::versionList(page52, sizeof page52);
    return text;
}

int SwCtPrCp::showSummary(CpController *cpControllerPtr, KeyValueAdapter &keyValues) {
    Resource *terms = Resource::getInstance();
    // The return value prefers a non-zero failedCode_ over retCode, so a leftover from an earlier
    // run would fail a run that went well.
    failedCode_ = 0;
    if (json::WriterFactory::getWriterType() == json::LegacyWriter)
        PRINT_MESSAGE(MSGID_CP_WARN_ADP_SHOW);

    const int basic = adpP->getBasicCtrlInfo(objObj);
    retCode = statusByte(basic);
    // The test and the report use the full code, since retCode holds just its statusByte form. A
    // code such as 0x8005 is passed on whole, and one below 0x8000 goes as retCode.
    if (basic != 0)
        summaryFailed(basic >= 0x8000 ? basic : retCode, "Failed to get Controller information");

    objObj["Security Protocol"] = json::String(securityProtocolText());

    bool supportDualflsh = false;
    // The result is ignored. The flag starts false, so a query that leaves it untouched skips the
    // dual-image section.
    adpP->supportFlashCompInfo(&supportDualflsh);
    if (supportDualflsh) {
        retCode = statusByte(adpP->getShowDualImages(objObj));
        if (retCode != 0)
            summaryFailed(retCode, "Failed to get Dual Images Information");
    }

    std::unique_ptr<ForeignCp> cpFrn(ForeignCp::create(cpControllerPtr->getCpControllerType()));
    if (cpFrn) {
        rmPtr_ = raidManager;
        retCode = statusByte(cpFrn->process_show(keyValues, true));
    } else {
        // No handler for this controller type counts as a failed section: -1 becomes 255 as a U8,
        // and the check below files the row.
        retCode = static_cast<U8>(-1);
    }
    DEBUG_LOG(4, "SwCtPrCp::process calling ForeignCp::process_show retCode=%d", retCode);
    if (retCode != 0)
        summaryFailed(retCode, "Failed to get Foreign configuaration");

    Adapter *again = nullptr;
    raidManager->getAdapter(&again);
    retCode = statusByte(getDGInfo(raidManager));
    if (retCode != 0) {
        std::memset(msgStr, 0, sizeof msgStr);
        std::snprintf(msgStr, sizeof msgStr, "Failed to get %s Information", terms->STR_DG_OBJ);
        summaryFailed(retCode, msgStr);
    }
    retCode = statusByte(getMissingDrvTable(raidManager));
    if (retCode != 0)
        summaryFailed(retCode, "Failed to get missing Physical Drive Information");
    retCode = statusByte(getVDInfoTable(raidManager));
    if (retCode != 0)
        summaryFailed(retCode, terms->getCliMessage(86));
    retCode = statusByte(getEPDInfoTable(raidManager, false));
    if (retCode != 0)
        summaryFailed(retCode, terms->getCliMessage(87));
    retCode = statusByte(getJbodPDInfoTable(raidManager));
    if (retCode != 0)
        summaryFailed(retCode, "Failed to get Physical drive Information");
    retCode = statusByte(getPDInfoTable(raidManager));
    if (retCode != 0)
        summaryFailed(retCode, "Failed to get Physical drive Information");
    retCode = statusByte(getEncInfoTable(cpControllerPtr));
    if (retCode != 0)
        summaryFailed(retCode, "Failed to get Enclosure Information");
    // When the section is skipped, retCode keeps the status of the enclosure section.
    if (!runOptions().isOEMqarn) {
        retCode = statusByte(getBBUInfoTable(cpControllerPtr));
        if (retCode != 0)
            summaryFailed(retCode, "Failed to get BBU Information");
    }

    // Any non-zero section status above has set partialErr, so retCode is 0 here and the row reads
    // Success.
    if (!partialErr) {
        objResp.Clear();
        crtDtldStatus(getctrlId(), retCode, opStat, objResp);
        arrStat.Insert(objResp);
    }
    handleOuput(partialErr ? 1 : 0, "");
    // A failed section fails the command with its own status, whatever the
    // sections after it answered.
    return failedCode_ != 0 ? failedCode_ : retCode;
}

// The drive groups as the controller's full report walks them; the section
// is filed when the topology has rows.
int SwCtPrCp::getDGInfo(RaidManager *raidManager) {
    DEBUG_LOG(3, "Entering SwCtPrCp::getDGInfo");
    json::Array topology;
    U8 nonEpdDGCount = 0;
    // The status is returned after the rows are filed, so a walk that failed part way still shows
    // the groups it collected.
    const int code = SwCtAlCp::dgTopology(raidManager, topology, nonEpdDGCount);
    if (!topology.Empty()) {
        // The number shown is the count filled in by dgTopology, not the number of topology rows.
        objObj[Resource::getInstance()->STR_DGS_OBJ] = json::Number(nonEpdDGCount);
        objObj["TOPOLOGY"] = topology;
        // The virtual and physical drive sections write this same key, so the last of them to have
        // rows decides the legend.
        objObj["Legacy Message"] = json::String(DiskGroup::getlegend());
    }
    return code;
}

// The virtual drives; the section rests on the volume list alone.
int SwCtPrCp::getVDInfoTable(RaidManager *raidManager) {
    DEBUG_LOG(3, "Entering SwCtPrCp::getVDInfoTable");
    VdList *vds = nullptr;
    const int code = raidManager->getVdList(&vds);
    if (code != 0)
        return code;
    // Having no volumes is not a failure: the section is left out and 0 is returned.
    if (vds == nullptr || vds->getCount() == 0)
        return 0;
    json::Array rows;
    int count = 0;
    // The status is kept while the rows are filed, so one call can both show volumes and report a
    // failure.
    const int remembered = SwCtAlCp::vdRows(raidManager, vds, rows, count);
    DEBUG_LOG(4, "SwCtPrCp::getVDInfoTable processed total VDs=%d", count);
    if (!rows.Empty()) {
        objObj["Virtual Drives"] = json::Number(count);
        objObj["VD LIST"] = rows;
        objObj["Legacy Message"] = json::String(vds->get(0)->getLegends(0));
    }
    return remembered;
}

int SwCtPrCp::getEPDInfoTable(RaidManager *raidManager, bool) {
    DEBUG_LOG(3, "Entering SwCtPrCp::getEPDInfoTable ");
    // The summary names EPD drives as JBOD drives whatever the naming flag.
    return SwCtAlCp().getEPDInfoTable(raidManager, false);
}

int SwCtPrCp::getJbodPDInfoTable(RaidManager *raidManager) { return SwCtAlCp().getJbodPDInfoTable(raidManager); }

int SwCtPrCp::getMissingDrvTable(RaidManager *raidManager) {
    DEBUG_LOG(3, "Entering SwCtPrCp::getMissingDrvTable");
    TZ_CONFIG_DATA *cfgDataPtr = nullptr;
    int status = raidManager->getTzConfigData(&cfgDataPtr);
    // Without a record there is nothing to walk, so a null pointer is reported as -1 even when the
    // status was 0. A non-zero status with a record still walks it and is returned at the end.
    if (cfgDataPtr == nullptr)
        return status != 0 ? status : -1;
    Adapter *adp = nullptr;
    bool isArrayExt = raidManager->getAdapter(&adp) == 0 && adp != nullptr && adp->isSupportTzArrayExt();

    const U8 *base = reinterpret_cast<const U8 *>(cfgDataPtr);
    kelvra::util::ByteReader head(base, sizeof(TZ_CONFIG_DATA));
    // The record starts with its own length, which bounds the reader and the walk below.
    size_t total = head.le32(0);
    kelvra::util::ByteReader cfg(base, total);
    // Both layouts have a 32-byte array header followed by 32 references: 32 + 32 * 16 = 544 and
    // 32 + 32 * 8 = 288. These sizes and maxRefs must change together.
    const size_t arraySize = isArrayExt ? 544 : 288, refSize = isArrayExt ? 16 : 8;
    const unsigned maxRefs = 32; // drive references an array record holds
    json::Array pdMsngOutput;
    U16 arrayCount = head.le16(4);
    for (U16 a = 0; a < arrayCount; ++a) {
        // The arrays follow a 32-byte record header. In the small layout array 2 starts at 32 + 2
        // * 288 = 608.
        size_t at = 32 + arraySize * a;
        // An array that would run past the stated length ends the walk, whatever arrayCount says.
        if (at + arraySize > total)
            break;
        U64 size = cfg.le64(at);
        // The drive count is two bytes wide in the extended layout and one byte in the small one.
        unsigned numDrives = isArrayExt ? cfg.le16(at + 8) : cfg.u8(at + 8);
        // The cap keeps the references inside their array. In the small layout the last one starts
        // at 32 + 8 * 31 = 280, within the 288 bytes.
        for (unsigned r = 0; r < numDrives && r < maxRefs; ++r) {
            if (cfg.le16(at + 32 + refSize * r) != kMissingDrive)
                continue;
            char sizeText[64] = {0};
            ConvertSizetoUnits(size / 2, sizeText);
            json::Object row;
            row["Array"] = json::Number(a);
            row["Row"] = json::Number(r);
            row["Size"] = json::String(sizeText);
            pdMsngOutput.Insert(row);
        }
    }
    DEBUG_LOG(4, "SwCtPrCp::getMissingDrvTable total missing PDs=%d", static_cast<int>(pdMsngOutput.Size()));
    if (!pdMsngOutput.Empty()) {
        objObj["Missing Drives Count"] = json::Number(static_cast<int>(pdMsngOutput.Size()));
        objObj["Missing Drives"] = pdMsngOutput;
    }
    return status;
}

int SwCtPrCp::getPDInfoTable(RaidManager *raidManager) {
    DEBUG_LOG(3, "Entering SwCtPrCp::getPDInfoTable");
    PdList *pdlist = nullptr;
    int status = raidManager->getPdList(&pdlist);
    if (status != 0 || pdlist == nullptr || pdlist->getCount() == 0)
        return status;
    // Sorting has to come before the loop, because the rows are inserted in list order.
    sortDrivesByPlace(pdlist);
    DEBUG_LOG(4, "SwCtPrCp::getPDInfoTable procesing total PDs=%d", pdlist->getCount());
    // A drive whose row cannot be built is left out, and fails no answer.
    json::Array pdShortOutput;
    for (U16 i = 0; i < pdlist->getCount(); ++i) {
        json::Object obj;
        const FailureMark row;
        pdlist->get(i)->PdInfo(obj);
        row.answerFailed();
        if (!obj.Empty())
            pdShortOutput.Insert(obj);
    }
    U16 physDrvCnt = 0;
    // This count is asked for separately, so it can exceed the number of rows when a drive was
    // left out above.
    raidManager->getPdCount(&physDrvCnt);
    if (!pdShortOutput.Empty()) {
        objObj["Physical Drives"] = json::Number(physDrvCnt);
        objObj[runOptions().isOEMqarn ? "Drive LIST" : "PD LIST"] = pdShortOutput;
        objObj["Legacy Message"] = json::String(pdlist->get(0)->getLegends());
    }
    return 0;
}

int SwCtPrCp::getEncInfoTable(CpController *cpControllerPtr) {
    DEBUG_LOG(3, "Entering SwCtPrCp::getEncInfoTable");
    return ShowEncInfoCp::encInfoTable(cpControllerPtr, objObj);
}

int SwCtPrCp::getBBUInfoTable(CpController *cpControllerPtr) {
    DEBUG_LOG(3, "Entering SwCtPrCp::getBBUInfoTable");
    return SwCtAlCp().getBBUInfoTable(cpControllerPtr);
}

int sortPhysicalDrives(PhysicalDevice **p1, PhysicalDevice **p2) { return sortPhysicalDrivesall(p1, p2); }
