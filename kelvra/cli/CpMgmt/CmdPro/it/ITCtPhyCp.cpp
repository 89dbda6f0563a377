#include "ITCtPhyCp.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ByteReader.h"
#include "CmdObject.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"

using namespace ITUtils;
using kelvra::util::ByteReader;
using namespace itphy;

std::string itphy::invalidPhyText(U32 phy) {
    char b[48];
    std::snprintf(b, sizeof b, "Invalid PHY Number %u. ", phy);
    return b;
}

namespace {

const U8 EXT_SAS_IO_UNIT = 0x10;
const U8 EXT_SAS_DEVICE = 0x12;
const U32 DEVICE_BY_HANDLE = 0x20000000;
// First PHY entry of SAS IO Unit page 0 and its size.
const size_t IOUNIT0_ENTRIES = 16, IOUNIT0_ENTRY = 20;
// First PHY entry of SAS IO Unit page 1 and its size.
const size_t IOUNIT1_ENTRIES = 20, IOUNIT1_ENTRY = 12;
const U8 PHY_FLAG_DISABLED = 0x08;
// Vendor word of the maker's own devices.
const char *const MAKER_VENDOR = "Parvel";

std::string fmt(const char *format, unsigned long long v) {
    char b[40];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

std::string bit(U32 deviceInfo, U32 mask) { return (deviceInfo & mask) ? "1" : "0"; }

U16 phyValue(const KeyValue *kv) { return static_cast<U16>(std::atoi(kv->getValue().c_str())); }

} // namespace

ITCtPhyCp *ITCtPhyCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITCtPhyCp() : nullptr;
}

ArrayList<unsigned short> *ITCtPhyCp::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_CTRL_PHYINFO); }

const char *ITCtPhyCp::GetSASPhyLinkSpeed(U8 linkRate) {
    switch (linkRate) {
    case 0:
        return "Unknown";
    case 1:
        return "Phy disabled";
    case 2:
        return "Link Down";
    case 8:
        return "1.5 Gbps";
    case 9:
        return "3.0 Gbps";
    case 10:
        return "6.0 Gbps";
    case 11:
        return "12.0 Gbps";
    default:
        return "N/A";
    }
}

void ITCtPhyCp::buildPhyInvalidStatus(const char *path, const char *message, int status) {
    json::Object row;
    row["Phy"] = json::String(path);
    row["Status"] = json::String(status != 0 ? "Failure" : "Success");
    row["ErrCd"] = json::Number(status);
    row["ErrMsg"] = json::String(status != 0 ? message : "-");
    arrStat.Insert(row);
}

void ITCtPhyCp::formShowInfoOpStat(int phyNum, const std::vector<std::string> &texts) {
    static const char *const keys[] = {"SASLinkSpeed", "HBASASADDR", "Enbl",  "APhy",  "AhDH",  "AhDevAddr", "Port",
                                       "Vendor",       "SMPT",       "SMPI",  "STPT",  "STPI",  "SSPT",      "SSPI",
                                       "SEPDI",        "ATAPT",      "DIRAD", "SATAH", "SATAE", "DTYPE",     "ABS"};
    objResp.Clear();
    objResp["PhyNo"] = json::Number(phyNum);
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i)
        objResp[keys[i]] = json::String(i < texts.size() ? texts[i] : "-");
}

bool ITCtPhyCp::ioUnitEntry(const Run &run, U32 phy, U8 &linkRate, bool &disabled) const {
    ByteReader page(run.ioUnit0.data(), run.ioUnit0.size());
    const size_t at = IOUNIT0_ENTRIES + IOUNIT0_ENTRY * phy;
    if (phy >= page.u8(12) || !page.has(at, IOUNIT0_ENTRY))
        return false;
    disabled = (page.u8(at + 2) & PHY_FLAG_DISABLED) != 0;
    linkRate = static_cast<U8>(page.u8(at + 3) >> 4);
    return true;
}

int ITCtPhyCp::resultTail(KeyValueAdapter &attrs, bool partial) {
    if (!arrErr.Empty())
        arrStat = arrErr;
    if (!arrSuccess.Empty()) {
        objObj["Test Link State"] = arrSuccess;
        if (attrs.count(TOKEN_PHY_SHOW) > 0)
            objObj["Legacy Message"] = json::String(getPhylegend());
    }
    const int st = partial ? -1 : 0;
    DEBUG_LOG(INFO, "Exiting ITCtPhyCp::process");
    return handleOuput(st, "");
}

int ITCtPhyCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITCtPhyCp::process");
    Run run{0, 0, false, 0, {}, {}};
    CmdObject *cmd = itCommand(cpController, parsedObject, run.ctrlType, run.ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Un-supported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    phyNo = 0;
    for (U32 i = 0; i < attrs.count(TOKEN_OBJ_PHY); ++i)
        run.phys.push_back(phyValue(attrs.get(TOKEN_OBJ_PHY, i)));
    run.allPhys = !run.phys.empty() && run.phys[0] == TOKEN_OBJ_ALL;
    if (attrs.count(TOKEN_ALL) > 0)
        return handleOuput(-1, "Un-supported command");
    if (run.ctrlType == 16 &&
        (attrs.count(TOKEN_STATE) > 0 || attrs.count(TOKEN_RESET) > 0 || attrs.count(TOKEN_HARD) > 0))
        return handleOuput(-1, "Un-supported Command");
    if (attrs.count(TOKEN_PHY_LINK_SPEED) > 0 && attrs.count(TOKEN_COMPARE) == 0)
        return handleOuput(-1, "Un-supported command");
    DEBUG_LOG(INFO, "ITCtPhyCp::process - Getting SASIOUnitPage0 ...");
    int st = GetSasIoUnitPage0(run.ctrlType, run.ctrlId, run.ioUnit0);
    DEBUG_LOG(INFO, "ITCtPhyCp::process - Getting SASIOUnitPage0 retCode:%d", st);
    if (st != 0)
        return handleOuput(st, "Unable to retrieve SASIOUnitPage0 information");
    if (run.ioUnit0.empty())
        return handleOuput(-1, "Unable to retrieve SASIOUnitPage0 information");
    U8 man5[MAN5_SIZE];
    st = GetManufacturingPage5(run.ctrlType, run.ctrlId, man5);
    if (st != 0)
        return handleOuput(st, "Unable to retrieve man page information");
    run.phyCount = man5[4];
    DEBUG_LOG(INFO, "ITCtPhyCp::process - Total phys:%d", run.phyCount);
    if (attrs.count(TOKEN_PHY_ERROR_COUNTERS) > 0)
        return errorCounters(run);
    if (attrs.count(TOKEN_PHY_EVENTS) > 0)
        return phyEvents(run);
    if (attrs.count(TOKEN_STATE) > 0)
        return setState(run, attrs);
    if (attrs.count(TOKEN_RESET) > 0 || attrs.count(TOKEN_HARD) > 0 || attrs.count(TOKEN_ERRORLOG) > 0)
        return resetPhys(run, attrs);
    if (attrs.count(TOKEN_PHY_SHOW) > 0)
        return showPhys(run, attrs);
    if (attrs.count(TOKEN_COMPARE) > 0)
        return compareLinkSpeed(run, attrs);
    return resultTail(attrs, false);
}

int ITCtPhyCp::showPhys(Run &run, KeyValueAdapter &attrs) {
    bool partial = false;
    std::vector<U16> phys;
    if (run.allPhys)
        for (U32 p = 0; p < run.phyCount; ++p)
            phys.push_back(static_cast<U16>(p));
    else
        phys = run.phys;
    for (U16 phy : phys) {
        char path[40];
        std::snprintf(path, sizeof path, "/c%d/p%d", getctrlId(), phy);
        if (!run.allPhys && phy >= run.phyCount) {
            buildPhyInvalidStatus(path, "Invalid phy", -1);
            partial = true;
            continue;
        }
        std::vector<U8> phyPage, hbaPage, attPage;
        const bool havePhy = GetConfigPageByPagenum(run.ctrlType, run.ctrlId, PAGE_EXTENDED, EXT_SAS_PHY, 0,
                                                    static_cast<U8>(phy), phyPage) == 0;
        const bool haveHba = GetConfigPageByPagenum(run.ctrlType, run.ctrlId, PAGE_EXTENDED, EXT_SAS_DEVICE, 0,
                                                    DEVICE_BY_HANDLE | static_cast<U32>(phy + 1), hbaPage) == 0;
        const ByteReader pp(phyPage.data(), phyPage.size());
        const U16 attHandle = havePhy ? pp.le16(12) : 0;
        // Without the PHY page the attached device is not known.
        const bool haveAtt = havePhy && GetConfigPageByPagenum(run.ctrlType, run.ctrlId, PAGE_EXTENDED, EXT_SAS_DEVICE,
                                                               0, DEVICE_BY_HANDLE | attHandle, attPage) == 0;
        if ((!run.allPhys && !havePhy && !haveHba) || (run.allPhys && !havePhy && !haveHba && !haveAtt)) {
            buildPhyInvalidStatus(path, "Failed to get Phy information", -1);
            partial = true;
            continue;
        }
        U8 rate = 0;
        bool disabled = false;
        const bool inUnit = ioUnitEntry(run, phy, rate, disabled);
        std::vector<std::string> t;
        t.push_back(inUnit ? GetSASPhyLinkSpeed(rate) : "N/A");
        t.push_back(haveHba ? fmt("%.16llX", ByteReader(hbaPage.data(), hbaPage.size()).le64(12)) : "-");
        t.push_back(!inUnit ? "-" : disabled ? "N" : "Y");
        if (attHandle != 0 && haveAtt) {
            const ByteReader ap(attPage.data(), attPage.size());
            const U32 info = ap.le32(28);
            const U8 access = ap.u8(23);
            t.push_back(fmt(run.allPhys ? "%d" : "%2d", pp.u8(14)));
            t.push_back(fmt("%04x", attHandle));
            t.push_back(fmt("%.16llX", ap.le64(12)));
            t.push_back(fmt("%d", ap.u8(34)));
            t.push_back((info & 0x1000) ? MAKER_VENDOR : "-");
            for (U32 mask : {0x100u, 0x10u, 0x200u, 0x20u, 0x400u, 0x40u, 0x4000u, 0x2000u, 0x800u, 0x08u, 0x80u})
                t.push_back(bit(info, mask));
            t.push_back(fmt("%d", info & 7));
            t.push_back((access & 7) != 0 ? "Y" : "N");
        }
        formShowInfoOpStat(phy, t);
        arrSuccess.Insert(objResp);
    }
    return resultTail(attrs, partial);
}

// Set state, resets and the link-rate comparison.

void ITCtPhyCp::formPhyLinkStateSetOpstat(int status, int phyNum, const std::string &operation, const char *message) {
    if (status == 0) {
        objResp.Clear();
        objResp["PhyNo"] = json::Number(phyNum);
        if (!operation.empty())
            objResp["Operation"] = json::String(operation);
        objResp["Description"] = json::String("Success");
        arrSuccess.Insert(objResp);
        return;
    }
    objErr["PhyNo"] = json::Number(phyNum);
    objErr["Operation"] = json::String(operation);
    objErr["Status"] = json::String("Failed");
    objErr["ErrMsg"] = json::String(message);
    objErr["ErrCd"] = json::Number(status);
    arrErr.Insert(objErr);
}

void ITCtPhyCp::formShowInfoOpStatTest(int phyNum, bool passed) {
    objResp.Clear();
    objResp["PhyNo"] = json::Number(phyNum);
    objResp["Link_Test"] = json::String(passed ? "Passed" : "Failed");
    arrSuccess.Insert(objResp);
}

int ITCtPhyCp::SetPhyState(const Run &run, bool enable, U8 numPhys, bool changeAllPhys, U8 phyNumber,
                           std::string &errMsg) {
    DEBUG_LOG(INFO, "Entering ITCtPhyCp::SetPhyState");
    auto record = [](U8 action, U16 words) {
        std::vector<U8> rec = newPageRecord(PAGE_EXTENDED, EXT_SAS_IO_UNIT, 1, action, 4u * words, words);
        rec[20] = 9;                      // page version
        rec[21] = static_cast<U8>(words); // page length
        return rec;
    };
    std::vector<U8> rec = newPageRecord(PAGE_EXTENDED, EXT_SAS_IO_UNIT, 1, 0, 32, 0);
    rec[20] = 9;
    rec[21] = 4;
    int st = sendPageRecord(run.ctrlType, run.ctrlId, rec);
    if (st != 0) {
        errMsg = "Unable to retrieve Phy Information";
        DEBUG_LOG(INFO, "Exiting ITCtPhyCp::SetPhyState");
        return st;
    }
    const U16 words = static_cast<U16>(rec[4] | (rec[5] << 8));
    rec = record(1, words);
    st = sendPageRecord(run.ctrlType, run.ctrlId, rec);
    if (st != 0) {
        errMsg = "Unable to retrieve Phy Information";
        DEBUG_LOG(INFO, "Exiting ITCtPhyCp::SetPhyState");
        return st;
    }
    std::vector<U8> page(rec.begin() + PAGE_RECORD_HEAD, rec.end());
    // Only the entries the page holds are changed.
    auto change = [&](U32 phy) {
        const size_t at = IOUNIT1_ENTRIES + IOUNIT1_ENTRY * phy + 2;
        if (at >= page.size())
            return false;
        page[at] =
            enable ? static_cast<U8>(page[at] & ~PHY_FLAG_DISABLED) : static_cast<U8>(page[at] | PHY_FLAG_DISABLED);
        return true;
    };
    if (changeAllPhys) {
        for (U32 p = 0; p < numPhys; ++p)
            change(p);
    } else if (!change(phyNumber)) {
        errMsg = "Unable to retrieve Phy Information";
        DEBUG_LOG(INFO, "Exiting ITCtPhyCp::SetPhyState");
        return -1;
    }
    rec = record(2, words);
    std::memcpy(rec.data() + PAGE_RECORD_HEAD, page.data(), page.size());
    st = sendPageRecord(run.ctrlType, run.ctrlId, rec);
    if (st != 0)
        errMsg = "Unable to complete Phy operation";
    DEBUG_LOG(INFO, "Exiting ITCtPhyCp::SetPhyState");
    return st;
}

int ITCtPhyCp::setState(Run &run, KeyValueAdapter &attrs) {
    std::string state = attrs.get(TOKEN_STATE, 0)->getValue();
    for (char &c : state)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool enable = state == "ON";
    DEBUG_LOG(INFO, "ITCtPhyCp::process - Request to set phy state:%d", enable ? 1 : 0);
    if (run.allPhys) {
        DEBUG_LOG(INFO, "ITCtPhyCp::process - Request to set all phys");
        char path[40];
        std::snprintf(path, sizeof path, "/c%d/pall", getctrlId());
        std::string msg;
        const int st = SetPhyState(run, enable, static_cast<U8>(run.phyCount), true, 0, msg);
        buildPhyInvalidStatus(path, st != 0 ? "Failed" : "Success", st);
        objObj["Phy Info"] = arrStat;
        arrStat.Clear();
        return handleOuput(st, "Set Phy state");
    }
    int overall = 0;
    for (U16 phy : run.phys) {
        DEBUG_LOG(INFO, "ITCtPhyCp::process - Request to set phy:%d", phy);
        std::string msg;
        int st = -1;
        if (phy >= run.phyCount) {
            msg = invalidPhyText(phy);
        } else {
            st = SetPhyState(run, enable, static_cast<U8>(run.phyCount), false, static_cast<U8>(phy), msg);
            DEBUG_LOG(INFO, "ITCtPhyCp::process - SetPhyState retCode:%d", st);
        }
        formPhyLinkStateSetOpstat(st, phy, state, msg.c_str());
        if (st != 0)
            overall = -1;
    }
    if (!arrErr.Empty())
        arrStat = arrErr;
    if (!arrSuccess.Empty())
        objObj["Phy Info"] = arrSuccess;
    return handleOuput(overall, "Set Phy state");
}

int ITCtPhyCp::PhyLinkReset(const Run &run, U8 operation, U16 phyIndex) {
    DEBUG_LOG(INFO, "Entering ITCtPhyCp::PhyLinkReset");
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_CTRL_CMD_TYPE;
    req.cmd = ZV_PHY_LINK_RESET;
    req.ctrlId = run.ctrlId;
    req.cmdParam_1b[0] = operation;
    req.cmdParam_1b[1] = static_cast<U8>(phyIndex);
    const int st = static_cast<int>(sendRequest(run.ctrlType, req));
    DEBUG_LOG(INFO, "Exiting ITCtPhyCp::PhyLinkReset rval=%d", st);
    return st;
}

int ITCtPhyCp::resetPhys(Run &run, KeyValueAdapter &attrs) {
    const bool hard = attrs.count(TOKEN_HARD) > 0;
    const bool errorLog = !hard && attrs.count(TOKEN_ERRORLOG) > 0;
    const std::string operation = hard ? "hard reset" : errorLog ? "reset errorlog" : "reset";
    const U8 op = hard ? 2 : errorLog ? 3 : 1;
    const char *failure = errorLog ? "Reset Phy events failed" : "Reset Phy failed";
    int overall = 0;
    auto resetOne = [&](U32 phy, bool checkRange) {
        std::string msg;
        int st = -1;
        if (checkRange && phy >= run.phyCount) {
            msg = invalidPhyText(phy);
        } else {
            st = PhyLinkReset(run, op, static_cast<U16>(phy));
            if (st != 0)
                msg = failure;
        }
        formPhyLinkStateSetOpstat(st, static_cast<int>(phy), operation, msg.c_str());
        if (st != 0)
            overall = -1;
    };
    if (run.allPhys) {
        for (phyNo = 0; phyNo < static_cast<int>(run.phyCount); ++phyNo)
            resetOne(static_cast<U32>(phyNo), false);
    } else {
        for (U16 phy : run.phys)
            resetOne(phy, true);
    }
    if (!arrErr.Empty())
        arrStat = arrErr;
    if (!arrSuccess.Empty())
        objObj["Phy Info"] = arrSuccess;
    return handleOuput(overall, "Reset Phy");
}

int ITCtPhyCp::compareLinkSpeed(Run &run, KeyValueAdapter &attrs) {
    DEBUG_LOG(INFO, "ITCtPhyCp::process - Compare linkspeed test");
    if (run.allPhys) {
        DEBUG_LOG(CRITICAL, "ITCtPhyCp::process - Comparing phy all is not supported");
        return handleOuput(-1, "Unsupported Command.");
    }
    const U8 value = static_cast<U8>(std::atoi(attrs.get(TOKEN_PHY_LINK_SPEED, 0)->getValue().c_str()));
    DEBUG_LOG(INFO, "ITCtPhyCp::process - Linkstate:%d", value);
    static const char *const expected[] = {"Link Down", "3.0 Gbps", "6.0 Gbps", "12.0 Gbps"};
    if (value > 3) {
        DEBUG_LOG(CRITICAL, "ITCtPhyCp::process - Incorrect link state provided. Link test failed.");
        return handleOuput(-1, "Test Link State Failed.");
    }
    DEBUG_LOG(INFO, "ITCtPhyCp::process - actualLinkRate:%s", expected[value]);
    DEBUG_LOG(INFO, "ITCtPhyCp::process - UserPhyCount:%zu", run.phys.size());
    bool partial = false;
    for (U16 phy : run.phys) {
        char path[40];
        std::snprintf(path, sizeof path, "/c%d/p%d", getctrlId(), phy);
        if (phy >= run.phyCount) {
            buildPhyInvalidStatus(path, "Invalid phy", -1);
            partial = true;
            continue;
        }
        U8 rate = 0;
        bool disabled = false;
        // A PHY the IO unit page does not list has no known rate.
        const char *text = ioUnitEntry(run, phy, rate, disabled) ? GetSASPhyLinkSpeed(rate) : "N/A";
        DEBUG_LOG(INFO, "ITCtPhyCp::process - phyNum:%d sasLogicalLinkSpeed:%d sasPhyLinkSpeed:%s", phy, rate, text);
        buildPhyInvalidStatus(path, "Success", 0);
        formShowInfoOpStatTest(phy, std::strcmp(text, expected[value]) == 0);
    }
    return resultTail(attrs, partial);
}
