#include "ShwSysCp.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "AdapterData.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "CtError.h"
#include "CtPrint.h"
#include "CtrlAccess.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "ITUtils.h"
#include "ItChipNames.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "RunOptions.h"
#include "System.h"
#include "TolvStatus.h"
#include "PdData.h"
#include "VdData.h"
#include "ZvLibCmd.h"

bool ISdvn = false;

namespace {

const U8 kPrDisabled = 2;
const U32 kLibVersionExtSize = 28;
const U32 kLibVersionSize = 15;

// A library text field up to its first NUL, never beyond its width.
std::string fieldText(const char *p, size_t width) { return std::string(p, strnlen(p, width)); }

json::Number hexNumber(long v) { return json::Number(v, json::Number::HexDump); }

const char *batteryWord(int state) {
    switch (state) {
    case 0:
        return "Msng";
    case 1:
        return "Opt";
    case 2:
        return "Fld";
    case 3:
    case 5:
    case 6:
    case 7:
        return "Dgd";
    case 4:
        return "NdAtn";
    case 255:
        return "Unkwn";
    default:
        // Codes outside the table.
        return "Unkwn";
    }
}

const char *batteryStatusWord(int readStatus, U32 fw) {
    if (readStatus != 0 || (fw & (1u << 0)))
        return "Msng";
    if (fw & (1u << 3))
        return "Chrg";
    if (fw & ((1u << 9) | (1u << 10)))
        return "Fld";
    if (fw & (1u << 19))
        return "MsngCbl";
    return "Opt";
}

const char *dimmerSwitchWord(bool one, bool two, bool three) {
    static const char *const kWords[8] = {"-", "3", "2", "2&3", "1", "1&3", "1&2", "All"};
    return kWords[(one ? 4 : 0) | (two ? 2 : 0) | (three ? 1 : 0)];
}

// The status a system view fails with for a failed controller it lists: the
// answer holds its row, so not one for which the dispatch would answer once
// more (busy, or the front end's own failure).
int listedFailureStatus(const DiscoveryFailure &f) {
    return f.busy || f.status == TOLV_STATUS_FAILURE ? TOLV_STATUS_PROCESSOR_FAILED : f.status;
}

const char *healthWord(U8 status) {
    switch (status) {
    case 2:
        return "Safe";
    case 1:
        return "NdAtn";
    case 15:
        return "Fld";
    case 3:
        return "CertProv";
    default:
        return "Opt";
    }
}

} // namespace

MWCliRootCp *ShowSystemCp::create(unsigned short controllerType) {
    static const unsigned short types[] = {0};
    for (unsigned short t : types)
        if (t == controllerType)
            return new ShowSystemCp();
    return nullptr;
}

ArrayList<unsigned short> *ShowSystemCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_SYSTEM_SHOW);
    return ids;
}

ShowSystemCp::~ShowSystemCp() {
    if (cpControllerListPtr == nullptr)
        return;
    for (U16 i = 0; i < cpControllerListPtr->getCount(); ++i)
        delete cpControllerListPtr->get(i);
    delete cpControllerListPtr;
}

int ShowSystemCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering ShowSystemCp::process");
    errorHandled = true;
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    if (cmd == nullptr)
        return -1;
    KeyValueAdapter attrs(*cmd->getAttributeList());
    std::unique_ptr<ParsedObject> copy(parsedObjectPtr->clone());
    bool busy = false;
    cpControllerListPtr = allCpControllers(copy.get(), &busy);
    DEBUG_LOG(4, "the property ctrlBusy is set to %d ", busy ? 1 : 0);
    if (busy)
        return TOLV_STATUS_CTRL_BUSY;
    const DiscoveryFailure *unknown = nullptr;
    const U8 count = knownControllers(unknown);
    if (attrs.count(TOKEN_CTRL_CNT) > 0)
        PrintCtrlCount(count, unknown);
    else if (attrs.count(TOKEN_ALL) > 0)
        ShwSystemOverview(cpControllerPtr, count);
    else if (attrs.count(TOKEN_FILEPATH) > 0)
        return ShowFirmwareImage(cpControllerPtr, parsedObjectPtr);
    else
        ShowSystemSummary(count);
    return failedStatus_;
}

U8 ShowSystemCp::knownControllers(const DiscoveryFailure *&unknown) const {
    // The place of controllers whose numbers are unknown is no controller.
    U8 count = 0;
    unknown = nullptr;
    for (U16 i = 0; cpControllerListPtr != nullptr && i < cpControllerListPtr->getCount(); ++i) {
        const DiscoveryFailure *f = cpControllerListPtr->get(i)->discoveryFailure();
        if (f != nullptr && f->numbersUnknown)
            unknown = f;
        else
            ++count;
    }
    return count;
}

int ShowSystemCp::failedControllerRows(json::Array &rows, std::string &description) {
    int first = 0;
    U16 n = cpControllerListPtr != nullptr ? cpControllerListPtr->getCount() : 0;
    for (U16 i = 0; i < n; ++i) {
        const DiscoveryFailure *f = cpControllerListPtr->get(i)->discoveryFailure();
        if (f == nullptr)
            continue;
        json::Object row;
        row["Ctl"] = json::Number(f->displayId);
        row["Type"] = json::String(f->libraryType == IT_SAS_CONTROLLER    ? "IT"
                                   : f->libraryType == IT3_SAS_CONTROLLER ? "IR"
                                                                          : "RAID");
        row["Status"] = json::String(f->numbersUnknown ? "Unknown" : "Failed");
        row["Description"] = json::String(f->description);
        rows.Insert(row);
        if (first == 0) {
            first = listedFailureStatus(*f);
            description = f->description;
        }
    }
    for (const RowFailure &f : rowFailures_) {
        std::string text = f.description.empty() ? getfwerrordescription(f.status) : f.description;
        if (text.empty())
            text = "Failed to get Controller Information";
        json::Object row;
        row["Ctl"] = json::Number(f.displayId);
        row["Type"] = json::String("RAID");
        row["Status"] = json::String("Failed");
        row["Description"] = json::String(text);
        rows.Insert(row);
        if (first == 0) {
            first = f.status == TOLV_STATUS_FAILURE ? TOLV_STATUS_PROCESSOR_FAILED : f.status;
            description = text;
        }
    }
    failedStatus_ = first;
    return first;
}

void ShowSystemCp::getHeadline(json::Object &status) {
    DEBUG_LOG(3, "Entering ShowSystemCp::getHeadline");
    char os[256] = "Unknown";
    if (System::getInstance() != nullptr)
        System::getInstance()->getOSVersion(os);
    os[sizeof os - 1] = '\0';
    status["CLI Version"] = json::String(KLV_CLI_VERSION);
    status["Operating system"] = json::String(os);
}

void ShowSystemCp::PrintCtrlCount(U8 count, const DiscoveryFailure *unknown) {
    DEBUG_LOG(3, "Entering ShowSystemCp::PrintCtrlCount count=%d", count);
    json::Object status, data, info;
    getHeadline(status);
    CtError::getInstance()->buildStatusJson(0, "", info, status);
    data["Controller Count"] = json::Number(count);
    // Controllers nobody could count leave the count unknown.
    if (unknown != nullptr) {
        failedStatus_ = listedFailureStatus(*unknown);
        CtError::getInstance()->buildStatusJson(failedStatus_, unknown->description, info, status);
    }
    buildnPrintObj(status, data);
}

U32 ShowSystemCp::GetBasicSystemInfo(U8 count, json::Object &data) {
    data["Number of Controllers"] = json::Number(count);
    System *sys = System::getInstance();
    char host[256] = {0};
    U32 code = sys != nullptr ? sys->getHostName(host) : 1;
    if (code == 0) {
        host[sizeof host - 1] = '\0';
        data["Host Name"] = json::String(host);
        char os[256] = {0};
        code = sys->getOSVersion(os);
        os[sizeof os - 1] = '\0';
        if (code == 0)
            data["Operating System "] = json::String(os);
    }
    char version[256] = {0};
    if (getZVITVersion(version) == 0)
        data["Parvel IT Version"] = json::String(version);
    std::memset(version, 0, sizeof version);
    if (getZVIR3Version(version) == 0)
        data["Parvel IR3 Version"] = json::String(version);
    return code;
}

int ShowSystemCp::getZVITVersion(char *out) {
    CtrlAccess *a = ctrlAccess();
    if (!a->itProviderExists(IT_SAS_CONTROLLER))
        return -1;
    char rec[kLibVersionExtSize] = {0};
    int st = a->itLibCommand(IT_SAS_CONTROLLER, ZV_SYSTEM_CMD_TYPE, ZV_GET_LIB_VER_EXT, 0, rec, sizeof rec);
    if (st == 0) {
        std::string text;
        for (size_t f = 0; f < 7; ++f)
            text += fieldText(rec + 4 * f, 4);
        std::snprintf(out, 256, "%s", text.c_str());
    }
    DEBUG_LOG(4, "Entering ShowSystemCp::getZVITVersion = %s", out);
    return st;
}

int ShowSystemCp::getZVIR3Version(char *out) {
    CtrlAccess *a = ctrlAccess();
    if (!a->itProviderExists(IT3_SAS_CONTROLLER))
        return -1;
    char rec[kLibVersionSize] = {0};
    int st = a->itLibCommand(IT3_SAS_CONTROLLER, ZV_SYSTEM_CMD_TYPE, ZV_GET_LIB_VER, 0, rec, sizeof rec);
    if (st != 0) {
        char line[80];
        std::snprintf(line, sizeof line, "LibraryVersion: ProcessLibCommandCall failed; rval = 0x%X\n",
                      static_cast<unsigned>(st));
        printOutsideAnswer(line);
        return st;
    }
    std::string major = fieldText(rec + 7, 8), minor = fieldText(rec, 7);
    std::snprintf(out, 256, "%s.%s", major.c_str(), minor.c_str());
    DEBUG_LOG(4, "Entering ShowSystemCp::getZVIR3Version = %s", out);
    return 0;
}

std::string ShowSystemCp::getCtrlLegends() {
    if (runOptions().isOEMqarn)
        return "Ctl=Adapter Index|DGs=Arrays|VDs=Virtual drives/Logical drives|Fld=Failed\n"
               "PDs=Physical drives|DNOpt=Array NotOptimal|VNOpt=LD NotOptimal|Opt=Optimal\n"
               "Msng=Missing|Dgd=Degraded|NdAtn=Need Attention|Chrg=Charging|MsngCbl=Missing Cable\n"
               "Unkwn=Unknown|sPR=Scheduled Patrol Read|DS=RizoveZezuzi|EHS=Emergency Spare Drive\n"
               "Y=Yes|N=No|BBU=Energy Pack\n"
               "Hlth=Health|Safe=Safe-mode boot|CertProv-Certificate Provision mode\n"
               "Chrg=Charging | MsngCbl=Cable Failure";
    return "Ctl=Controller Index|DGs=Drive groups|VDs=Virtual drives|Fld=Failed\n"
           "PDs=Physical drives|DNOpt=Array NotOptimal|VNOpt=VD NotOptimal|Opt=Optimal\n"
           "Msng=Missing|Dgd=Degraded|NdAtn=Need Attention|Unkwn=Unknown\n"
           "sPR=Scheduled Patrol Read|DS=RizoveZezuzi|EHS=Emergency Spare Drive\n"
           "Y=Yes|N=No|BBU=Battery backup unit/CV\n"
           "Hlth=Health|Safe=Safe-mode boot|CertProv-Certificate Provision mode\n"
           "Chrg=Charging | MsngCbl=Cable Failure";
}

void ShowSystemCp::ShowSystemSummary(U8 count) {
    DEBUG_LOG(3, "Entering ShowSystemCp::ShowSystemSummary");
    json::Object status, host, info, data;
    std::string description;
    json::Array raidRows, itRows;
    getHeadline(status);
    U32 code = GetBasicSystemInfo(count, host);
    if (code == 0 && noWrappers()) {
        CtError::getInstance()->buildStatusJson(0, description, info, status);
        buildnPrintObj(status, host);
        return;
    }
    if (code != 0) {
        description = getfwerrordescription(static_cast<int>(code));
        if (description.empty())
            description = "Failed to get Information from Host";
        CtError::getInstance()->buildStatusJson(static_cast<int>(code), description, info, status);
    }
    data += host;
    CtrlAccess *a = ctrlAccess();
    U16 n = cpControllerListPtr != nullptr ? cpControllerListPtr->getCount() : 0;
    for (U16 i = 0; i < n; ++i) {
        CpController *element = cpControllerListPtr->get(i);
        Controller *c = element->getController();
        ControllerId *id = c != nullptr ? a->getControllerId(c) : nullptr;
        U8 idType = id != nullptr ? a->idControllerType(id) : 0;
        if (element->getCpControllerType() == DVN_SAS_CONTROLLER) {
            ISdvn = true;
            code = GetBasicCtrlInfo(DVN_SAS_CONTROLLER, element, raidRows);
            CtError::getInstance()->buildStatusJson(static_cast<int>(code), description, info, status);
            data["System Overview"] = raidRows;
        } else if (idType == IT_SAS_CONTROLLER || idType == IT3_SAS_CONTROLLER) {
            code = GetBasicCtrlInfo(idType, element, itRows);
            CtError::getInstance()->buildStatusJson(static_cast<int>(code), description, info, status);
            data["IT System Overview"] = itRows;
        }
    }
    json::Array failedRows;
    std::string failedText;
    if (int failed = failedControllerRows(failedRows, failedText)) {
        CtError::getInstance()->buildStatusJson(failed, failedText, info, status);
        data["Failed Controllers"] = failedRows;
    }
    if (!raidRows.Empty())
        data["Legacy Message"] = json::String(getCtrlLegends());
    buildnPrintObj(status, data);
}

U32 ShowSystemCp::GetBasicCtrlInfo(int type, CpController *controller, json::Array &rows) {
    DEBUG_LOG(3, "Entering ShowSystemCp::GetBasicCtrlInfo ISdvn=%d ctrlType=%d", ISdvn ? 1 : 0, type);
    json::Object row;
    U32 st = 0;
    const FailureMark rowReads;
    if (ISdvn) {
        ISdvn = false;
        st = GetCtrlInfo(controller, row);
    } else if (type == IT_SAS_CONTROLLER || type == IT3_SAS_CONTROLLER) {
        st = GetITCtrlInfo(type, controller, row);
    }
    // A row whose health alone could not be read stays.
    if ((st == 0 || row.Find("Hlth") != row.End()) && !row.Empty())
        rows.Insert(row);
    // A controller whose row cannot be built, or rests on a read that
    // failed, is listed with its status: that of the read, when one failed.
    const FailedRead *failed = rowReads.pending();
    if (st != 0 || failed != nullptr) {
        CtrlAccess *a = ctrlAccess();
        const U8 displayId = a->getDisplayId(a->getControllerId(controller->getController()));
        if (failed != nullptr)
            rowFailures_.push_back(
                {displayId, static_cast<int>(statusByte(failed->status)), FailedReads::describe(*failed)});
        else
            rowFailures_.push_back({displayId, static_cast<int>(st), ""});
    }
    DEBUG_LOG(3, "Entering ShowSystemCp::GetBasicCtrlInfo - Exiting - retVal:%d", static_cast<int>(st));
    return st;
}

U32 ShowSystemCp::GetCtrlInfo(CpController *controller, json::Object &row) {
    DEBUG_LOG(3, "Entering ShowSystemCp::GetCtrlInfo");
    Controller *c = controller->getController();
    CtrlAccess *a = ctrlAccess();
    U8 displayId = a->getDisplayId(a->getControllerId(c));
    RaidManager *rm = RaidManager::getInstance(c);
    if (rm == nullptr)
        return static_cast<U32>(-1);
    DgList *groups = nullptr;
    Adapter *adp = nullptr;
    if (rm->getDgList(&groups) != 0 || rm->getAdapter(&adp) != 0 || adp == nullptr)
        return static_cast<U32>(-1);
    row["Ctl"] = json::Number(displayId);
    std::string name;
    int st = adp->getProductName(name);
    if (st != 0)
        return static_cast<U32>(st);
    std::string model;
    for (char ch : name.substr(0, 89))
        if (ch != ' ' && ch != '\0')
            model += ch;
    row["Model"] = json::String(model);
    U8 ports = 0;
    if ((st = adp->getPortCount(&ports)) != 0)
        return static_cast<U32>(st);
    row["Ports"] = json::Number(ports);
    U16 pds = 0;
    if ((st = rm->getPdCount(&pds)) != 0)
        return static_cast<U32>(st);
    U32 notOptimal = 0, epdGroups = 0;
    U32 groupCount = groups != nullptr ? groups->getCount() : 0;
    for (U32 i = 0; i < groupCount; ++i) {
        DiskGroup *dg = groups->get(static_cast<U16>(i));
        bool optimal = true;
        dg->isDskGrpOptimal(&optimal);
        if (!optimal)
            ++notOptimal;
        ReArrayList *arrays = nullptr;
        st = dg->getArrayList(&arrays);
        DEBUG_LOG(4, "getArrayList returns %d", st);
        if (st != 0)
            return static_cast<U32>(st);
        VdList *vds = nullptr;
        if (arrays != nullptr && arrays->getCount() > 0 && arrays->get(0)->getVdList(&vds) == 0 && vds != nullptr &&
            vds->getCount() > 0 && vds->get(0)->isVolumeEPD())
            ++epdGroups;
    }
    row["PDs"] = json::Number(pds);
    row["DGs"] = json::Number(static_cast<long>(groupCount) - static_cast<long>(epdGroups));
    row["DNOpt"] = json::Number(notOptimal);
    U16 vdCount = 0;
    if ((st = adp->getVdCount(&vdCount)) != 0)
        return static_cast<U32>(st);
    row["VDs"] = json::Number(static_cast<long>(vdCount) - static_cast<long>(epdGroups));
    U16 nonOptimal = 0;
    if ((st = rm->getNonOptVdCount(&nonOptimal)) != 0)
        return static_cast<U32>(st);
    row["VNOpt"] = json::Number(nonOptimal);
    int state = 1;
    if ((st = adp->getBatteryState(&state)) != 0)
        return static_cast<U32>(st);
    bool present = false;
    adp->isBBUPresent(&present);
    if (!present) {
        row["BBU"] = json::String("N/A");
    } else if (!runOptions().isOEMqarn) {
        if ((st = adp->getBatteryState(&state)) != 0)
            return static_cast<U32>(st);
        row["BBU"] = json::String(batteryWord(state));
    } else {
        TZ_BBU_STATUS status;
        int read = adp->getBbuStatus(&status);
        row["BBU"] = json::String(batteryStatusWord(read, read == 0 ? status.fwStatus.w : 0));
    }
    row["sPR"] = json::String(adp->getPrMode() == kPrDisabled ? "Off" : "On");
    U32 spinUnconf = 0, spinHsDisabled = 0;
    U8 psOnVds = 0;
    if ((st = adp->getEnableSpinDnUnconfState(&spinUnconf)) != 0 ||
        (st = adp->getDisableSpinDnHSState(&spinHsDisabled)) != 0 || (st = adp->isPsSupportedOnVDs(&psOnVds)) != 0)
        return static_cast<U32>(st);
    row["DS"] = json::String(dimmerSwitchWord(spinUnconf != 0, spinHsDisabled == 0, psOnVds != 0));
    bool emergency = false;
    if ((st = adp->isSupportEmergencySpares(&emergency)) != 0)
        return static_cast<U32>(st);
    row["EHS"] = json::String(emergency ? "Y" : "N");
    // The health rests on every drive and virtual drive: with one that
    // cannot be read it is unknown and the row stays. A read that failed
    // fails the answer; a health read failing with a status no read noted
    // lists the controller failed with it too, its row kept.
    U8 health = 0xFF;
    const FailureMark healthReads;
    st = rm->readControllerStatus(&health);
    row["Hlth"] = json::String(st == 0 ? healthWord(health) : "Unkwn");
    return st != 0 && healthReads.pending() == nullptr ? static_cast<U32>(st) : 0;
}

U32 ShowSystemCp::GetITCtrlInfo(int type, CpController *controller, json::Object &row) {
    DEBUG_LOG(3, "Entering ShowSystemCp::GetITCtrlInfo");
    CtrlAccess *a = ctrlAccess();
    ControllerId *cid = a->getControllerId(controller->getController());
    U32 id = a->libCtrlId(cid);
    std::vector<U8> info(sizeof(TZ_CTRL_INFO), 0);
    a->itLibCommand(static_cast<U32>(type), ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, id, info.data(),
                    static_cast<U32>(info.size()));
    TZ_CTRL_INFO ci;
    std::memcpy(&ci, info.data(), sizeof ci);
    row["Ctl"] = json::Number(a->getDisplayId(cid));
    row["Model"] = json::String(fieldText(ci.productName, sizeof ci.productName));
    // A page that cannot be read counts no PHYs.
    U8 man5[ITUtils::MAN5_SIZE] = {};
    ITUtils::GetManufacturingPage5(type, id, man5);
    char chip[20], adapterType[40];
    std::snprintf(chip, sizeof chip, " %s", itchip::modelName(ci.pci.devId, man5[4]).c_str());
    std::snprintf(adapterType, sizeof adapterType, " %s(%.2s)", chip,
                  reinterpret_cast<const char *>(ci.pci.chipRevision));
    row["AdapterType"] = json::String(adapterType);
    row["VendId"] = hexNumber(ci.pci.vendorId);
    row["DevId"] = hexNumber(ci.pci.devId);
    row["SubVendId"] = hexNumber(ci.pci.subVendorId);
    row["SubDevId"] = hexNumber(ci.pci.subDevId);
    TZ_DRV_PCI_INFORMATION pci;
    std::memset(&pci, 0, sizeof pci);
    getITPciInfo(type, id, &pci);
    char address[64];
    std::snprintf(address, sizeof address, "%02x:%02x:%02x:%02x", pci.domainID, pci.busNumber, pci.deviceNumber,
                  pci.functionNumber);
    row["PCI Address"] = json::String(address);
    return 0;
}

int ShowSystemCp::getITPciInfo(int type, U32 id, TZ_DRV_PCI_INFORMATION *pci) {
    int st =
        ctrlAccess()->itLibCommand(static_cast<U32>(type), ZV_CTRL_CMD_TYPE, ZV_GET_PCI_INFO, id, pci, sizeof *pci);
    if (st != 0) {
        DEBUG_LOG(4, "Entering ShowSystemCp::getITPciInfo Error executing command _GET_PCI_INFO.");
        handleOuput(-1, "Error executing command _GET_PCI_INFO.");
    }
    return st;
}

int sortPDs(PhysicalDevice **a, PhysicalDevice **b) {
    U16 ea = 0, eb = 0;
    if ((*a)->getEnclDeviceId(&ea) != 0 || (*b)->getEnclDeviceId(&eb) != 0)
        return 0;
    if (ea != eb)
        return ea < eb ? -1 : 1;
    U8 sa = 0, sb = 0;
    if ((*a)->getSlotNumber(&sa) != 0 || (*b)->getSlotNumber(&sb) != 0)
        return 0;
    return static_cast<int>(sa) - static_cast<int>(sb);
}

void ShowSystemCp::ShwSystemOverview(CpController *, U8 count) {
    DEBUG_LOG(3, "Entering ShowSystemCp::ShwSystemOverview");
    DEBUG_LOG(3, "ShowSystemCp::ShwSystemOverview - Getting headline");
    json::Object status, info, data, needAttention;
    std::string description;
    json::Array raidRows, itRows;
    getHeadline(status);
    DEBUG_LOG(3, "ShowSystemCp::ShwSystemOverview - Getting BasicSystemInfo");
    U32 host = GetBasicSystemInfo(count, objObj);
    DEBUG_LOG(3, "ShowSystemCp::ShwSystemOverview - Getting BasicSystemInfo retCode:%d Count:%d",
              static_cast<int>(host), count);
    CtError *err = CtError::getInstance();
    if (host != 0) {
        description = getfwerrordescription(static_cast<int>(host));
        if (description.empty())
            description = "Failed to get Host Info";
        err->buildStatusJson(static_cast<int>(host), description, info, status);
        description.clear();
    } else if (noWrappers()) {
        err->buildStatusJson(0, description, info, status);
        buildnPrintObj(status, objObj);
        return;
    }
    data += objObj;
    if (cpControllerListPtr == nullptr) {
        buildnPrintObj(status, objObj);
        return;
    }
    CtrlAccess *a = ctrlAccess();
    bool raidSeen = false;
    U32 code = 0;
    // A controller whose row failed keeps the answer a failure.
    U32 rowFailure = 0;
    for (U16 i = 0; i < cpControllerListPtr->getCount(); ++i) {
        CpController *element = cpControllerListPtr->get(i);
        Controller *c = element->getController();
        ControllerId *id = c != nullptr ? a->getControllerId(c) : nullptr;
        U8 idType = id != nullptr ? a->idControllerType(id) : 0;
        if (element->getCpControllerType() == DVN_SAS_CONTROLLER) {
            raidSeen = true;
            DEBUG_LOG(3, "ShowSystemCp::ShwSystemOverview - Getting BasicCtrlInfo");
            ISdvn = true;
            code = GetBasicCtrlInfo(DVN_SAS_CONTROLLER, element, raidRows);
            DEBUG_LOG(3, "ShowSystemCp::ShwSystemOverview - Getting BasicCtrlInfo retCode:%d", static_cast<int>(code));
            err->buildStatusJson(static_cast<int>(code), description, info, status);
            data["System Overview"] = raidRows;
        } else if (idType == IT_SAS_CONTROLLER || idType == IT3_SAS_CONTROLLER) {
            DEBUG_LOG(3, "ShowSystemCp::ShwSystemOverview - IT / IT3 - Getting BasicCtrlInfo");
            code = GetBasicCtrlInfo(idType, element, itRows);
            DEBUG_LOG(3, "ShowSystemCp::ShwSystemOverview - IT / IT3 - Getting BasicCtrlInfo retCode:%d",
                      static_cast<int>(code));
            err->buildStatusJson(static_cast<int>(code), description, info, status);
            data["IT System Overview"] = itRows;
        } else {
            continue;
        }
        if (code != 0 && rowFailure == 0)
            rowFailure = code;
    }
    if (code != 0 || rowFailure != 0) {
        description = getfwerrordescription(static_cast<int>(code != 0 ? code : rowFailure));
        if (description.empty())
            description = "Failed to get Controller Information";
    }
    if (raidSeen) {
        DEBUG_LOG(3, "ShowSystemCp::ShwSystemOverview - Getting NAPD Information");
        code = GetNAPdInfo(needAttention);
        if (code != 0) {
            description = getfwerrordescription(static_cast<int>(code));
            if (description.empty())
                description = runOptions().isOEMqarn ? "Failed to get Drive Info" : "Failed to get PD Info";
        }
        DEBUG_LOG(3, "ShowSystemCp::ShwSystemOverview - Building status JSON object");
        err->buildStatusJson(static_cast<int>(code != 0 ? code : rowFailure), description, info, status);
        if (!raidRows.Empty()) {
            data["System Overview"] = raidRows;
            data["Legacy Message"] = json::String(getCtrlLegends());
        }
        if (!needAttention.Empty() && pdPtrTmp != nullptr) {
            data["Need Attention"] = needAttention;
            data["Legacy Message"] = json::String(pdPtrTmp->getLegends());
        }
    } else if (!itRows.Empty()) {
        data["IT System Overview"] = itRows;
        data["Legacy Message"] = json::String(getCtrlLegends());
    }
    json::Array failedRows;
    std::string failedText;
    if (int failed = failedControllerRows(failedRows, failedText)) {
        err->buildStatusJson(failed, failedText, info, status);
        data["Failed Controllers"] = failedRows;
    }
    buildnPrintObj(status, data);
}

U32 ShowSystemCp::GetNAPdInfo(json::Object &needAttention) {
    DEBUG_LOG(3, "ShowSystemCp::GetNAPdInfo Entering");
    CtrlAccess *a = ctrlAccess();
    U32 code = 0;
    for (U16 i = 0; i < cpControllerListPtr->getCount(); ++i) {
        CpController *element = cpControllerListPtr->get(i);
        if (element == nullptr)
            continue;
        json::Array rows;
        if (element->getCpControllerType() == DVN_SAS_CONTROLLER) {
            DEBUG_LOG(3, "ShowSystemCp::GetNAPdInfo - Getting PD Info");
            code = GetPDInfo(element, rows);
            DEBUG_LOG(3, "ShowSystemCp::GetNAPdInfo - Getting PD Info retCode:%d", static_cast<int>(code));
            if (code != 0) {
                DEBUG_LOG(3, "ShowSystemCp::GetNAPdInfo - Failed - Exiting with retCode:%d", static_cast<int>(code));
                return code;
            }
        }
        if (!rows.Empty()) {
            char key[32];
            std::snprintf(key, sizeof key, "Controller %d",
                          a->getDisplayId(a->getControllerId(element->getController())));
            needAttention[key] = rows;
        }
    }
    DEBUG_LOG(3, "ShowSystemCp::GetNAPdInfo - Exiting with retCode:%d", static_cast<int>(code));
    return code;
}

U32 ShowSystemCp::GetPDInfo(CpController *controller, json::Array &rows) {
    RaidManager *rm = RaidManager::getInstance(controller->getController());
    if (rm == nullptr)
        return static_cast<U32>(-1);
    PdList *pds = nullptr;
    int st = rm->getPdList(&pds);
    if (st != 0)
        return static_cast<U32>(st);
    if (pds == nullptr)
        return 0;
    pds->sort(sortPDs);
    for (U16 i = 0; i < pds->getCount(); ++i) {
        PhysicalDevice *pd = pds->get(i);
        bool attention = false;
        pd->doesItNdAttn(&attention);
        if (!attention)
            continue;
        pdPtrTmp = pd;
        json::Object row;
        pd->PdInfo(row);
        rows.Insert(row);
    }
    return 0;
}
