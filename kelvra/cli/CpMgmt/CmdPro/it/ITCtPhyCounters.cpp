// PHY error counters and PHY and PCIe link events of IT and IR controllers.
#include <cstdio>

#include "ByteReader.h"
#include "DebugLog.h"
#include "ITCtPhyCp.h"
#include "ITUtils.h"
#include "KlvTokens.h"

using namespace ITUtils;
using kelvra::util::ByteReader;
using namespace itphy;

namespace {

const U8 EXT_PCIE_IO_UNIT = 0x1B;
const U8 EXT_PCIE_LINK = 0x1E;
const U32 LINK_FORM = 0x10000000;
// SAS PHY page 1: the four error counters from byte 12.
const U32 SAS_PHY_PAGE1_SIZE = 28;
// Event lists of SAS PHY page 2 and PCIe link page 2: count at 12, 8-byte entries from 16.
const size_t EVENT_COUNT = 12, EVENTS = 16, EVENT_SIZE = 8;

const CONST_TO_STRING kSasPhyEvents[] = {{0x00, "Disabled"},        {0x01, "Invalid Dword"},
                                         {0x02, "Disparity Error"}, {0x03, "Loss Dword Sync"},
                                         {0x04, "Phy Rst Problem"}, {0x05, "Elast. Overflow"},
                                         {0x06, "Rx Error"},        {0x20, "Rx Addr Frame"},
                                         {0x21, "TxAC Open Rej"},   {0x22, "RxAC Open Rej"},
                                         {0x23, "TxRC Open Rej"},   {0x24, "RxRC Open Rej"},
                                         {0x25, "RxAIP Partial"},   {0x26, "RxAIP Connect"},
                                         {0x27, "Tx Break"},        {0x28, "Rx Break"},
                                         {0x29, "Break Timeout"},   {0x2a, "Connection"},
                                         {0x2b, "PeakTx Pathway"},  {0x2c, "PeakTx ARB Wait"},
                                         {0x2d, "Peak ARB Wait"},   {0x2e, "Peak Conn."},
                                         {0x40, "Tx SSP Frame"},    {0x41, "Rx SSP Frame"},
                                         {0x42, "Tx SSP Error"},    {0x43, "Rx SSP Error"},
                                         {0x44, "Tx Cr. Block"},    {0x45, "Rx Cr. Block"},
                                         {0x50, "Tx SATA Frame"},   {0x51, "Rx SATA Frame"},
                                         {0x52, "SATA Overflow"},   {0x60, "Tx SMP Frame"},
                                         {0x61, "Rx SMP Frame"},    {0x63, "SMP Errors"},
                                         {0xd0, "Hotplug Timeout"}, {0xd1, "Misal. Mux Pri"},
                                         {0xd2, "Rx AIP"},          {0, nullptr}};

const CONST_TO_STRING kPcieLinkEvents[] = {{0x00, "No Event"},
                                           {0x01, "Correctable error"},
                                           {0x02, "Non-Fatal error"},
                                           {0x03, "Fatal error"},
                                           {0x04, "Data link error"},
                                           {0x05, "Transaction layer error"},
                                           {0x06, "TLP_ECRC error"},
                                           {0x07, "Poisoned TLP"},
                                           {0x08, "Received NAK DLLP"},
                                           {0x09, "Sent NAK DLLP"},
                                           {0x0a, "LTSSM recovery state"},
                                           {0x0b, "LTSMM Rx L0S state"},
                                           {0x0c, "LTSSM Tx L0S state"},
                                           {0x0d, "LTSSM L1 state"},
                                           {0x0e, "LTSSM disabled state"},
                                           {0x0f, "LTSSM hot reset state"},
                                           {0x10, "System error"},
                                           {0x11, "Decode error"},
                                           {0x12, "Disparity error"},
                                           {0, nullptr}};

std::string hex32(U32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

// Events a page holds: its count, no more than the entries present.
size_t eventCount(const ByteReader &page) {
    const size_t n = page.u8(EVENT_COUNT);
    const size_t room = page.size() > EVENTS ? (page.size() - EVENTS) / EVENT_SIZE : 0;
    return n < room ? n : room;
}

} // namespace

std::string ITCtPhyCp::cmniGetConstString(const CONST_TO_STRING *items, U32 type, const char *unknownPrefix) {
    for (const CONST_TO_STRING *i = items; i->text != nullptr; ++i)
        if (i->value == type)
            return i->text;
    if (unknownPrefix == nullptr)
        return std::string();
    char b[64];
    std::snprintf(b, sizeof b, "%s #%02x", unknownPrefix, type);
    return b;
}

std::string ITCtPhyCp::getPhyLegends() {
    return "PhyNo-Phy Number |InvalDwdCnt-Invalid Dword count | RungDispartyErrCnt-Running Disparity error count\n"
           "LosOfDwrdSynCnt-Loss of Dword synchronization count | PhyResetPrbCnt-Phy reset problem count\n";
}

void ITCtPhyCp::formFailure(const char *numberKey, int number, const std::string &message, int status) {
    objErr[numberKey] = json::Number(number);
    objErr["Status"] = json::String(status != 0 ? "Failure" : "Success");
    objErr["ErrCd"] = json::Number(status);
    objErr["ErrMsg"] = json::String(message);
    arrErr.Insert(objErr);
}

void ITCtPhyCp::formShowPhyLinkErrStat(int phyNum, U32 invalidDword, U32 disparity, U32 lossSync, U32 resetProblem) {
    objResp.Clear();
    objResp["PhyNo"] = json::Number(phyNum);
    objResp["InvldDwrdCount"] = json::Number(invalidDword);
    objResp["RungDispartyErrCnt"] = json::Number(disparity);
    objResp["LosOfDwrdSynCnt"] = json::Number(lossSync);
    objResp["PhyResetPrbCnt"] = json::Number(resetProblem);
    arrSuccess.Insert(objResp);
}

void ITCtPhyCp::formShowPcieLinkErrStat(int linkNum, U32 correctable, U32 nonFatal, U32 fatal) {
    objResp.Clear();
    objResp["LinkNo"] = json::Number(linkNum);
    objResp["Correctable Error Count"] = json::Number(correctable);
    objResp["Non Fatal Error Count"] = json::Number(nonFatal);
    objResp["Fatal Error Count"] = json::Number(fatal);
    arrPcieErr.Insert(objResp);
}

void ITCtPhyCp::formShowPhyLinkEventStat(int phyNum, const std::string &name, const std::string &value) {
    objResp.Clear();
    objResp["Phy No"] = json::Number(phyNum);
    objResp["Event Data"] = json::String(name);
    objResp["Event Info"] = json::String(value);
    arrSasEvt.Insert(objResp);
}

void ITCtPhyCp::formShowPCIELinkEventStat(int linkNum, const std::string &name, const std::string &value) {
    objResp.Clear();
    objResp["Link No"] = json::Number(linkNum);
    objResp["Event Data"] = json::String(name);
    objResp["Event Info"] = json::String(value);
    arrPcieEvt.Insert(objResp);
}

int ITCtPhyCp::GetPhyLinkErrorStat(const Run &run, U32 phy) {
    DEBUG_LOG(INFO, "Entering ITCtPhyCp::GetPhyLinkErrorStat");
    // SAS PHY page 1 of the PHY (page version 1): the header for the length,
    // then the page, whose length the read takes from the transfer size.
    auto record = [phy](U8 action, U32 pageBytes, U8 pageLength) {
        std::vector<U8> rec = newPageRecord(PAGE_EXTENDED, EXT_SAS_PHY, 1, action, pageBytes, 0);
        rec[20] = 1;
        rec[21] = pageLength;
        for (int i = 0; i < 4; ++i)
            rec[24 + i] = static_cast<U8>(phy >> (8 * i));
        return rec;
    };
    std::vector<U8> rec = record(0, SAS_PHY_PAGE1_SIZE, 4);
    int st = sendPageRecord(run.ctrlType, run.ctrlId, rec);
    if (st == 0) {
        const U8 words = rec[4];
        rec = record(1, 4u * words, words);
        st = sendPageRecord(run.ctrlType, run.ctrlId, rec);
    }
    if (st != 0) {
        DEBUG_LOG(EVERYTHING, "ITCtPhyCp::GetPhyLinkErrorStat - Error reading phy error counters");
        formFailure("PhyNo", static_cast<int>(phy), "error reading phy error counters", st);
        DEBUG_LOG(INFO, "Exiting ITCtPhyCp::GetPhyLinkErrorStat");
        return st;
    }
    const ByteReader p(rec.data() + PAGE_RECORD_HEAD, rec.size() - PAGE_RECORD_HEAD);
    formShowPhyLinkErrStat(static_cast<int>(phy), p.le32(12), p.le32(16), p.le32(20), p.le32(24));
    DEBUG_LOG(INFO, "Exiting ITCtPhyCp::GetPhyLinkErrorStat");
    return 0;
}

int ITCtPhyCp::printPcieErrorCounters(const Run &run) {
    for (U32 link = 0; link < 256; ++link) {
        std::vector<U8> page;
        if (GetConfigPageByPagenum(run.ctrlType, run.ctrlId, PAGE_EXTENDED, EXT_PCIE_LINK, 1, LINK_FORM | link, page) !=
            0)
            continue;
        const ByteReader p(page.data(), page.size());
        formShowPcieLinkErrStat(static_cast<int>(link), p.le32(12), p.le16(16), p.le16(20));
    }
    return 0;
}

int ITCtPhyCp::errorCounters(Run &run) {
    DEBUG_LOG(INFO, "ITCtPhyCp::process - Request for PHY error counters");
    int overall = 0;
    if (run.allPhys) {
        for (U32 phy = 0; phy < run.phyCount; ++phy)
            if (GetPhyLinkErrorStat(run, phy) != 0)
                overall = -1;
        printPcieErrorCounters(run);
    } else {
        for (U16 phy : run.phys) {
            if (phy >= run.phyCount) {
                formFailure("PhyNo", phy, invalidPhyText(phy), -1);
                overall = -1;
            } else if (GetPhyLinkErrorStat(run, phy) != 0) {
                overall = -1;
            }
        }
    }
    if (!arrErr.Empty())
        arrStat = arrErr;
    if (!arrSuccess.Empty()) {
        objObj["Phy Info"] = arrSuccess;
        if (!arrPcieErr.Empty())
            objObj["Link Info"] = arrPcieErr;
        objObj["Legacy Message"] = json::String(getPhyLegends());
    }
    return handleOuput(overall, "Show Phy Error Counters");
}

int ITCtPhyCp::GetPhyLinkEventStat(const Run &run, U32 phy) {
    DEBUG_LOG(INFO, "Entering ITCtPhyCp::GetPhyLinkEventStat");
    std::vector<U8> page;
    int st = GetConfigPageByPagenum(run.ctrlType, run.ctrlId, PAGE_EXTENDED, EXT_SAS_PHY, 2, phy, page);
    if (st != 0 || page.empty()) {
        DEBUG_LOG(INFO, "Exiting ITCtPhyCp::GetPhyLinkEventStat");
        return st != 0 ? st : -1;
    }
    const ByteReader p(page.data(), page.size());
    int result = 0;
    if (p.u8(EVENT_COUNT) == 0) {
        result = -1;
    } else {
        for (size_t i = 0, n = eventCount(p); i < n; ++i) {
            const size_t at = EVENTS + EVENT_SIZE * i;
            const U8 code = p.u8(at);
            if (code == 0) {
                result = -1;
                continue;
            }
            formShowPhyLinkEventStat(static_cast<int>(phy), cmniGetConstString(kSasPhyEvents, code, "Event"),
                                     hex32(p.le32(at + 4)));
            result = 0;
        }
    }
    if (result == -1)
        formFailure("PhyNo", static_cast<int>(phy), "SAS Phy Events are not configured", -1);
    DEBUG_LOG(INFO, "Exiting ITCtPhyCp::GetPhyLinkEventStat");
    return result;
}

int ITCtPhyCp::GetPCIELinkEventStat(const Run &run, U32 link) {
    DEBUG_LOG(INFO, "Entering ITCtPhyCp::GetPCIELinkEventStat");
    std::vector<U8> page;
    int st = GetConfigPageByPagenum(run.ctrlType, run.ctrlId, PAGE_EXTENDED, EXT_PCIE_LINK, 2, LINK_FORM | link, page);
    if (st != 0 || page.empty()) {
        DEBUG_LOG(INFO, "Exiting ITCtPhyCp::GetPCIELinkEventStat");
        return st != 0 ? st : -1;
    }
    const ByteReader p(page.data(), page.size());
    if (p.u8(EVENT_COUNT) == 0) {
        formFailure("Link No", static_cast<int>(link), "PCIe Link Events are not configured", -1);
        DEBUG_LOG(INFO, "Exiting ITCtPhyCp::GetPCIELinkEventStat");
        return -1;
    }
    for (size_t i = 0, n = eventCount(p); i < n; ++i) {
        const size_t at = EVENTS + EVENT_SIZE * i;
        const U8 code = p.u8(at);
        if (code != 0)
            formShowPCIELinkEventStat(static_cast<int>(link), cmniGetConstString(kPcieLinkEvents, code, "Event"),
                                      hex32(p.le32(at + 4)));
    }
    DEBUG_LOG(INFO, "Exiting ITCtPhyCp::GetPCIELinkEventStat");
    return 0;
}

int ITCtPhyCp::phyEvents(Run &run) {
    DEBUG_LOG(INFO, "ITCtPhyCp::process - Request for PHY events");
    int overall = 0;
    U32 lastLink = 99;
    std::vector<U16> phys;
    if (run.allPhys)
        for (U32 p = 0; p < run.phyCount; ++p)
            phys.push_back(static_cast<U16>(p));
    else
        phys = run.phys;
    for (U16 phy : phys) {
        if (!run.allPhys && phy >= run.phyCount) {
            formFailure("PhyNo", phy, invalidPhyText(phy), -1);
            overall = -1;
            continue;
        }
        if (GetPhyLinkEventStat(run, phy) != 0)
            overall = -1;
        std::vector<U8> unit;
        if (GetConfigPageByPagenum(run.ctrlType, run.ctrlId, PAGE_EXTENDED, EXT_PCIE_IO_UNIT, 0, 0, unit) != 0)
            continue;
        const ByteReader u(unit.data(), unit.size());
        // A PHY the PCIe IO unit page does not list belongs to no link.
        const size_t at = 16 + 20 * static_cast<size_t>(phy);
        if (phy >= u.u8(12) || !u.has(at, 1))
            continue;
        const U32 link = u.u8(at);
        if (link != lastLink) {
            lastLink = link;
            if (GetPCIELinkEventStat(run, link) != 0)
                overall = -1;
        }
    }
    if (!arrErr.Empty())
        arrStat = arrErr;
    if (!arrSasEvt.Empty())
        objObj["SAS Link Event Info"] = arrSasEvt;
    if (!arrPcieEvt.Empty())
        objObj["PCIE Link Event Info"] = arrPcieEvt;
    return handleOuput(overall, "Show Phy Events");
}
