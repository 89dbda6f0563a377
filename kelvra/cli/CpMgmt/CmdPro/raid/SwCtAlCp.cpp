#include "SwCtAlCp.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "AdapterData.h"
#include "ByteReader.h"
#include "CmdObject.h"
#include "Controller.h"
#include "FrgnCp.h"
#include "ITVolUtils.h"
#include "CtrlAccess.h"
#include "CpController.h"
#include "CtMesg.h"
#include "DebugLog.h"
#include "ExtEnclList.h"
#include "FailedReads.h"
#include "ShwEncCp.h"
#include "SpdmText.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "PdData.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "Resource.h"
#include "RunOptions.h"
#include "StrFunc.h"
#include "SwBbuCp.h"
#include "TzDcmd.h"
#include "TzStructs.h"
#include "VdData.h"
#include "json/writer.h"
#include "TolvStatus.h"

std::string SwCtAlCp::opStat;
RaidManager *SwCtAlCp::raidManager = nullptr;
Adapter *SwCtAlCp::adpP = nullptr;
bool SwCtAlCp::partialErr = false;

namespace {

const size_t kSupportSecurityOffset = 1504; // adapterOperations
const size_t kStripeMinOffset = 1512;
const size_t kStripeMaxOffset = 1513;
const size_t kAdapterOperations5Offset = 2120;
const unsigned kSupportSecurityBit = 26;
const unsigned kSupportSecureBootBit = 12;
const unsigned kSupportPlatformSecBit = 30;
const int kScheduleNotSet = 2;
const int kNoHardware = 0x22;
const int kInvalidCommand = 0x01;
const U16 kPdStateSystem = 0x40;
const U8 kEpdAutoPdCacheOption = 5;

// Rows of the drives that `rowOf` takes (it returns false to pass one over); `count` is how many it took.
// A row whose reads fail is left out or empty, and fails no answer.
template <typename RowOf>
json::Array driveRows(PdList *pds, int &count, RowOf rowOf) {
    json::Array rows;
    count = 0;
    for (U16 i = 0; i < pds->getCount(); ++i) {
        json::Object row;
        const FailureMark reads;
        const bool taken = rowOf(pds->get(i), row);
        reads.answerFailed();
        if (!taken)
            continue;
        if (!row.Empty())
            rows.Insert(row);
        ++count;
    }
    return rows;
}

bool bitSet(const U8 *info, size_t offset, unsigned bit) {
    kelvra::util::ByteReader r(info, sizeof(TZ_CTRL_INFO));
    return ((r.le32(offset) >> bit) & 1u) != 0;
}

std::string stripSizeText(U8 code) {
    if (code == 0)
        return "512Bytes";
    char text[64] = {0};
    U64 kib = static_cast<U64>(std::pow(2.0, static_cast<double>(code) - 1.0));
    ConvertSizetoUnits(kib, text);
    return text;
}

// The controller's drive list in table order; null with status 0 when it
// has no drives.
int sortedPdList(RaidManager *rm, PdList **out) {
    *out = nullptr;
    PdList *pds = nullptr;
    int code = rm->getPdList(&pds);
    if (code != 0 || pds == nullptr || pds->getCount() == 0)
        return code;
    sortDrivesByPlace(pds);
    *out = pds;
    return 0;
}

} // namespace

MWCliRootCp *SwCtAlCp::create(unsigned short controllerType) {
    static const unsigned short types[] = {7};
    for (unsigned short t : types)
        if (t == controllerType)
            return new SwCtAlCp();
    return nullptr;
}

ArrayList<unsigned short> *SwCtAlCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_CTRL_SWALL);
    return ids;
}

void SwCtAlCp::crtDtldStatus(U8 adpDisplayId, int retCode, const std::string &text, json::Object &objStat) {
    objStat["Ctrl"] = json::Number(adpDisplayId);
    objStat["Status"] = json::String(retCode != 0 ? "Failed" : "Success");
    objStat["ErrCd"] = json::Number(retCode);
    objStat["ErrMsg"] = json::String(retCode != 0 ? text : "-");
}

void SwCtAlCp::sectionFailed(int code, const char *defaultText) {
    // A firmware status is held in 8 bits; a library status keeps its value
    // and is told by the library's own text.
    int held = code >= 0x8000 ? code : statusByte(code);
    opStat = ITUtils::statusText(held);
    if (opStat.empty())
        opStat = defaultText;
    crtDtldStatus(getctrlId(), held, opStat, objResp);
    arrStat.Clear();
    arrStat.Insert(objResp);
    partialErr = true;
    failedCode_ = held;
    opStat.clear();
}

int SwCtAlCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SwCtAlCp::process");
    partialErr = false;
    failedCode_ = 0;
    Controller *controller = cpControllerPtr->getController();
    ctrlID = controller->getControllerId()->getDisplayId();

    std::vector<U8> info(sizeof(TZ_CTRL_INFO), 0);
    const U8 mbox[12] = {0};
    int code =
        ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_GET_INFO, mbox, info.data(), static_cast<U32>(info.size()));
    if (code != 0) {
        std::snprintf(errorBuf, sizeof errorBuf, "CTRL_GET_INFO failed");
        handleOuput(code, errorBuf);
        return code;
    }
    if (json::WriterFactory::getWriterType() == json::LegacyWriter)
        PRINT_MESSAGE(MSGID_CP_WARN_ADP_SHOW);

    raidManager = RaidManager::getInstance(controller);
    if (raidManager == nullptr) {
        std::snprintf(errorBuf, sizeof errorBuf, "getAdapter failed");
        handleOuput(-1, errorBuf);
        return -1;
    }
    raidManager->initialize();
    code = raidManager->getAdapter(&adpP);
    if (code != 0 || adpP == nullptr) {
        code = code != 0 ? code : -1;
        std::snprintf(errorBuf, sizeof errorBuf, "getAdapter failed");
        handleOuput(code, errorBuf);
        return code;
    }

    bool epdMode = false;
    U32 jbod = 0;
    adpP->isJBODSupported(&jbod);
    if (jbod == 0) {
        U8 option = 0;
        epdMode = adpP->getAutoPDCache(&option) == 0 && option == kEpdAutoPdCacheOption;
    }

    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    code = propertySections(info.data());

    if (cmd != nullptr) {
        KeyValueAdapter attrs(*cmd->getAttributeList());
        if (attrs.count(TOKEN_NO_FOREIGN) == 0) {
            std::unique_ptr<ForeignCp> cpFrn(ForeignCp::create(7));
            code = cpFrn ? cpFrn->showAllSection(cpControllerPtr, attrs) : -1;
            DEBUG_LOG(4, "SwCtAlCp::process ForeignCp::process_show retCode=%d", code);
            if (code != 0)
                sectionFailed(code, "Failed to get Foreign configuration");
        }
    }

    raidManager->initialize();
    int rc = raidManager->getAdapter(&adpP);
    if (rc != 0 || adpP == nullptr) {
        rc = rc != 0 ? rc : -1;
        std::snprintf(errorBuf, sizeof errorBuf, "getAdapter failed");
        handleOuput(rc, errorBuf);
        return rc;
    }
    code = tableSections(cpControllerPtr, epdMode);

    if (!partialErr) {
        crtDtldStatus(getctrlId(), code, opStat, objResp);
        arrStat.Insert(objResp);
    }
    handleOuput(partialErr ? 1 : 0, "");
    // A failed section fails the command with its own status, whatever the
    // sections after it answered.
    return failedCode_ != 0 ? failedCode_ : code;
}

int SwCtAlCp::propertySections(const U8 *info) {
    int code = 0;
    {
        json::Object basics;
        basics["Controller"] = json::Number(ctrlID);
        code = adpP->getShowBasic(basics);
        DEBUG_LOG(4, "SwCtAlCp::process getShowBasic retCode=%d", code);
        if (code != 0)
            sectionFailed(code, "Failed to get Basic Information");
        objObj["Basics"] = basics;
    }
    bool flashCompInfo = false;
    {
        json::Object version;
        code = adpP->getShowVersion(version);
        DEBUG_LOG(4, "SwCtAlCp::process getShowVersion retCode=%d", code);
        if (code != 0)
            sectionFailed(code, "Failed to get Version Info");
        adpP->supportFlashCompInfo(&flashCompInfo);
        if (flashCompInfo) {
            code = adpP->getShowDualImages(version);
            if (code != 0)
                sectionFailed(code, "Failed to get Dual Images Information");
        }
        objObj["Version"] = version;
    }
    struct Section {
        const char *key;
        int (Adapter::*build)(json::Object &);
        const char *failure;
        const char *debugName;
    };
    auto run = [&](const Section &s) {
        json::Object section;
        code = (adpP->*s.build)(section);
        DEBUG_LOG(4, "SwCtAlCp::process %s retCode=%d", s.debugName, code);
        if (code != 0)
            sectionFailed(code, s.failure);
        objObj[s.key] = section;
    };
    run({"Bus", &Adapter::getShowBus, "Failed to get Bus Information", "getShowBus"});
    if (!flashCompInfo)
        run({"Pending Images in Flash", &Adapter::getShowPendingImages, "Failed to get Pending Images Information",
             "getShowPendingImages"});
    run({"Status", &Adapter::getShowStatus, "Failed to get Status Information", "getShowStatus"});
    run({"Supported Adapter Operations", &Adapter::getShowSupportedAdpOperations,
         "Failed to get Controller operations Information", "getShowSupportedAdpOperations"});
    if (bitSet(info, kSupportSecurityOffset, kSupportSecurityBit)) {
        json::Object ekms;
        code = adpP->getSecureEKMSDetails(ekms);
        if (code != 0)
            sectionFailed(code, "Failed to get EKMS details");
        else
            objObj["Enterprise Key management"] = ekms;
    }
    run({runOptions().isOEMqarn ? "Supported Drive Operations" : "Supported PD Operations",
         &Adapter::getShowSupportedPDOperations, "Failed to get Physical drive operations Information",
         "getShowSupportedPDOperations"});
    run({"Supported VD Operations", &Adapter::getShowSupportedVDOperations, "Failed to get VD operations Information",
         "getShowSupportedVDOperations"});
    run({"HwCfg", &Adapter::getShowHwConfig, "Failed to get Hwconfig", "getShowHwConfig"});
    run({"Policies", &Adapter::getShowPolicies, "Failed to get Policies", "getShowPolicies"});
    run({"Boot", &Adapter::getShowBoot, "Failed to get Boot Information", "getShowBoot"});
    run({"High Availability", &Adapter::getShowClusterInfo, "Failed to get Cluster Information", "getShowClusterInfo"});
    run({"Defaults", &Adapter::getShowDefaults, "Failed to get Defaults Information", "getShowDefaults"});
    {
        json::Object caps;
        code = adpP->getShowCapabilities(caps);
        DEBUG_LOG(4, "SwCtAlCp::process getShowCapabilities retCode=%d", code);
        if (code != 0)
            sectionFailed(code, "Failed to get Capabilities");
        caps["Min Strip Size"] = json::String(stripSizeText(info[kStripeMinOffset]));
        caps["Max Strip Size"] = json::String(stripSizeText(info[kStripeMaxOffset]));
        objObj["Capabilities"] = caps;
    }
    {
        json::Object tasks;
        code = adpP->getShowNextSchdTask(tasks);
        DEBUG_LOG(4, "SwCtAlCp::process getShowNextSchdTask retCode=%d", code);
        if (code == 0)
            objObj["Scheduled Tasks"] = tasks;
        else if (code == kScheduleNotSet)
            objObj["Scheduled Tasks"] = json::String("NA");
        else
            sectionFailed(code, "Failed to get Schedule Task Information");
    }
    if (bitSet(info, kAdapterOperations5Offset, kSupportSecureBootBit)) {
        json::Object secureBoot;
        code = adpP->getSecureBootDetails(secureBoot);
        DEBUG_LOG(4, "SwCtAlCp::process getSecureBootDetails retCode=%d", code);
        if (code != 0)
            sectionFailed(code, "Failed to get Secure Boot details");
        else
            objObj["Secure Boot"] = secureBoot;
    }
    if (bitSet(info, kAdapterOperations5Offset, kSupportPlatformSecBit)) {
        json::Object security;
        code = getPlatformSecurityDetails(security);
        DEBUG_LOG(4, "SwCtAlCp::process getPlatformSecurityDetails retCode=%d", code);
        if (code != 0)
            sectionFailed(code, "Failed to get Security Protocol details");
        else
            objObj["Security Protocol properties"] = security;
    } else {
        json::Object none;
        none["Security Protocol"] = json::String("None");
        objObj["Security Protocol properties"] = none;
    }
    return code;
}

int SwCtAlCp::tableSections(CpController *cpControllerPtr, bool epdMode) {
    Resource *terms = Resource::getInstance();
    int code = getDGInfo(raidManager);
    DEBUG_LOG(4, "SwCtAlCp::process getDGInfo retCode=%d", code);
    if (code != 0) {
        std::snprintf(msgStr, sizeof msgStr, "Failed to get %s Information", terms->STR_DG_OBJ);
        sectionFailed(code, msgStr);
    }
    code = getVDInfoTable(raidManager);
    DEBUG_LOG(4, "SwCtAlCp::process getVDInfoTable retCode=%d", code);
    if (code != 0) {
        std::string text = terms->getCliMessage(86);
        sectionFailed(code, text.c_str());
    }
    code = getEPDInfoTable(raidManager, epdMode);
    DEBUG_LOG(4, "SwCtAlCp::process getEPDInfoTable retCode=%d", code);
    if (code != 0) {
        std::string text = terms->getCliMessage(87);
        sectionFailed(code, text.c_str());
    }
    code = getJbodPDInfoTable(raidManager);
    if (code != 0)
        sectionFailed(code, "Failed to get Physical drive Information");
    code = getPDInfoTable(raidManager);
    DEBUG_LOG(4, "SwCtAlCp::process getPDInfoTable retCode=%d", code);
    if (code != 0)
        sectionFailed(code, "Failed to get Physical Drive Information");

    code = ShowEncInfoCp::encInfoTable(cpControllerPtr, objObj);
    DEBUG_LOG(4, "SwCtAlCp::process getEncInfoTable retCode=%d", code);
    if (code != 0)
        sectionFailed(code, "Failed to get Enclosure Information");

    if (!runOptions().isOEMqarn) {
        code = getBBUInfoTable(cpControllerPtr);
        if (code != 0)
            sectionFailed(code, "Failed to get BBU Information");
    }
    return code;
}

int SwCtAlCp::getPlatformSecurityDetails(json::Object &objSPDM) {
    DEBUG_LOG(3, "Entering SwCtAlCp::getPlatformSecurityDetails");
    // Protocol flags, slots and certificate algorithms, measurement
    // algorithms, SPDM versions.
    U8 page49[16] = {0}, page50[176] = {0}, page51[32] = {0}, page52[20] = {0};
    int code = adpP->getMfgExtPage(page49, 0x31, static_cast<int>(sizeof page49));
    DEBUG_LOG(3, "SwCtAlCp::getPlatformSecurityDetails - Getting gage-49 retCode=%d", code);
    if (code != 0)
        return code;
    code = adpP->getMfgExtPage(page50, 0x32, static_cast<int>(sizeof page50));
    DEBUG_LOG(3, "SwCtAlCp::getPlatformSecurityDetails - Getting gage-50 retCode=%d", code);
    if (code != 0)
        return code;
    code = adpP->getMfgExtPage(page51, 0x33, static_cast<int>(sizeof page51));
    DEBUG_LOG(3, "SwCtAlCp::getPlatformSecurityDetails - Getting gage-51 retCode=%d", code);
    if (code != 0)
        return code;
    const int versions = adpP->getMfgExtPage(page52, 0x34, static_cast<int>(sizeof page52));

    spdmtext::platformSecurityReport(page49, page50, page51, sizeof page51, page52, sizeof page52, versions == 0,
                                     objSPDM);
    DEBUG_LOG(3, "Exiting SwCtAlCp::getPlatformSecurityDetails");
    return 0;
}

int SwCtAlCp::dgTopology(RaidManager *rm, json::Array &topology, U8 &nonEpdDGCount) {
    nonEpdDGCount = 0;
    DgList *groups = nullptr;
    int code = rm->getDgList(&groups);
    if (code != 0)
        return code;
    if (groups == nullptr || groups->getCount() == 0)
        return 0;
    int remembered = 0;
    for (U16 i = 0; i < groups->getCount(); ++i) {
        DiskGroup *dg = groups->get(i);
        dg->getDgTopology(topology, nonEpdDGCount, false, 0, false);
        ReArrayList *arrays = nullptr;
        remembered = dg->getArrayList(&arrays);
        if (remembered == 0 && arrays != nullptr && arrays->getCount() > 0) {
            VdList *vds = nullptr;
            if (arrays->get(0)->getVdList(&vds) == 0 && vds != nullptr && vds->getCount() > 0 &&
                !vds->get(0)->isVolumeEPD())
                ++nonEpdDGCount;
        }
    }
    return remembered;
}

int SwCtAlCp::getDGInfo(RaidManager *rm) {
    DEBUG_LOG(3, "Entering SwCtAlCp::getDGInfo");
    json::Array topology;
    U8 nonEpdDGCount = 0;
    const int code = dgTopology(rm, topology, nonEpdDGCount);
    if (nonEpdDGCount > 0) {
        objObj[Resource::getInstance()->STR_DGS_OBJ] = json::Number(nonEpdDGCount);
        objObj["TOPOLOGY"] = topology;
        objObj["Legacy Message"] = json::String(DiskGroup::getlegend());
    }
    return code;
}

int SwCtAlCp::vdRows(RaidManager *rm, VdList *vds, json::Array &rows, int &count) {
    rm->sortVdList(vds);
    int remembered = 0;
    for (U16 i = 0; i < vds->getCount(); ++i) {
        VirtualDisk *vd = vds->get(i);
        if (vd->isVolumeEPD())
            continue;
        json::Object row;
        remembered = vd->getVdInfo(row);
        if (!row.Empty())
            rows.Insert(row);
        ++count;
    }
    return remembered;
}

int SwCtAlCp::getVDInfoTable(RaidManager *rm) {
    DEBUG_LOG(3, "Entering SwCtAlCp::getVDInfoTable");
    int code = rm->getAdapter(&adpP);
    if (code != 0)
        return code;
    VdList *vds = nullptr;
    code = rm->getVdList(&vds);
    int oem = 0;
    adpP->getOem(&oem);
    if (code != 0)
        return code;
    if (vds == nullptr || vds->getCount() == 0)
        return 0;
    json::Array rows;
    int count = 0;
    const int remembered = vdRows(rm, vds, rows, count);
    DEBUG_LOG(4, "SwCtAlCp::getVDInfoTable processed total VDs=%d", count);
    if (!rows.Empty())
        fileTable("Virtual Drives", "VD LIST", count, rows, vds->get(0)->getLegends(oem));
    return remembered;
}

void SwCtAlCp::fileTable(const char *countKey, const char *listKey, int count, const json::Array &rows,
                         const std::string &legend) {
    if (rows.Empty())
        return;
    objObj[countKey] = json::Number(count);
    objObj[listKey] = rows;
    objObj["Legacy Message"] = json::String(legend);
}

int SwCtAlCp::getEPDInfoTable(RaidManager *rm, bool isEPD) {
    DEBUG_LOG(3, "Entering SwCtAlCp::getEPDInfoTable");
    PdList *pds = nullptr;
    int code = sortedPdList(rm, &pds);
    if (code != 0 || pds == nullptr)
        return code;
    int count = 0;
    json::Array rows = driveRows(pds, count, [](PhysicalDevice *pd, json::Object &row) {
        U32 epd = 0;
        pd->isPdEpd(&epd);
        VirtualDisk *vd = nullptr;
        if (epd == 0 || pd->getPdVdConfig(&vd) != 0 || vd == nullptr)
            return false;
        vd->getVdEPDInfo(row);
        return true;
    });
    DEBUG_LOG(4, "SwCtAlCp::getEPDInfoTable processed total EPDs=%d", count);
    if (!rows.Empty())
        fileTable(isEPD ? "Emulated Physical Drives" : "JBOD Drives", isEPD ? "EPD LIST" : "JBOD LIST", count, rows,
                  pds->get(0)->getJBODLegends());
    return 0;
}

int SwCtAlCp::getJbodPDInfoTable(RaidManager *rm) {
    PdList *pds = nullptr;
    int code = sortedPdList(rm, &pds);
    if (code != 0 || pds == nullptr)
        return code;
    int count = 0;
    json::Array rows = driveRows(pds, count, [](PhysicalDevice *pd, json::Object &row) {
        U16 state = 0;
        pd->getFwState(&state);
        if (state != kPdStateSystem)
            return false;
        pd->PdInfo(row);
        return true;
    });
    if (!rows.Empty())
        fileTable("JBOD Drives", "JBOD LIST", count, rows, pds->get(0)->getJBODLegends());
    return 0;
}

int SwCtAlCp::getPDInfoTable(RaidManager *rm) {
    DEBUG_LOG(3, "Entering SwCtAlCp::getPDInfoTable");
    PdList *pds = nullptr;
    int code = sortedPdList(rm, &pds);
    if (code != 0 || pds == nullptr)
        return code;
    DEBUG_LOG(4, "SwCtAlCp::getPDInfoTable procesing total PDs=%d", pds->getCount());
    int taken = 0;
    json::Array rows = driveRows(pds, taken, [](PhysicalDevice *pd, json::Object &row) {
        pd->PdInfo(row);
        return true;
    });
    U16 n = 0;
    rm->getPdCount(&n);
    if (!rows.Empty())
        fileTable("Physical Drives", "PD LIST", n, rows, pds->get(0)->getLegends());
    return 0;
}

int SwCtAlCp::getBBUInfoTable(CpController *cpControllerPtr) {
    DEBUG_LOG(3, "Entering SwCtAlCp::getBBUInfoTable");
    SwBbuCp *bbu = SwBbuCp::create(cpControllerPtr->getCpControllerType());
    if (bbu == nullptr)
        return -1;
    int code = bbu->handleBbuShowInfo(cpControllerPtr, objObj);
    if (code == kNoHardware || code == kInvalidCommand)
        code = 0;
    delete bbu;
    return code;
}

int sortPhysicalDrivesall(PhysicalDevice **a, PhysicalDevice **b) {
    U16 ea = 0, eb = 0;
    if ((*a)->getEnclDeviceId(&ea) != 0)
        return -1;
    if ((*b)->getEnclDeviceId(&eb) != 0)
        return 1;
    if (ea != eb)
        return ea < eb ? -1 : 1;
    U8 sa = 0, sb = 0;
    if ((*a)->getSlotNumber(&sa) != 0)
        return -1;
    if ((*b)->getSlotNumber(&sb) != 0)
        return 1;
    return static_cast<int>(sa) - static_cast<int>(sb);
}
