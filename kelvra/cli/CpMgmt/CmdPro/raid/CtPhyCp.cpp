/*
 * Shows the phys of a controller and sets their link speed or their on/off state. The process
 * method first reads the phy connection table into tzPhy_, on which the validation of typed phy
 * numbers and the show rows depend, then stores the parsed options in members and picks a handler
 * by token. Handlers turn the options into phy indexes with selectPhys and add one row per phy to
 * arrSuccess or arrErr. One bad phy does not stop the others: it sets partialErr, and the handler
 * then returns -1.
 */
#include "CtPhyCp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "TzDcmd.h"
#include "ZfiConfigPages.h"
#include "CmdDcmd.h"

namespace {

// Upper bound for phy indexes and for the number of phys named in one command; it holds even if
// the controller reports more.
const size_t kMaxPhys = 24;

// bitsOf fills this struct by position, so the order of the fields must match its list of shifts.
struct PhyBits {
    U32 deviceType, sata, smpI, stpI, sspI, smpT, stpT, sspT, disabled, port, portValid, speedControl, current;
};

// The bit fields of a PHY connection's 32-bit word at byte 12.
PhyBits bitsOf(const TZ_SAS_PHY_CONNECTION &p) {
    // Copied with memcpy because a cast to U32 could break alignment and aliasing rules. For
    // example, 0x04221801 gives device type 1, port 3, port valid 1, speed control 8 and current
    // speed 4, which is shown as an end device running at 6.0Gb/s with a 12.0Gb/s maximum.
    U32 w = 0;
    std::memcpy(&w, reinterpret_cast<const U8 *>(&p) + 12, 4);
    return {w & 7,         (w >> 3) & 1,     (w >> 4) & 1,    (w >> 5) & 1,  (w >> 6) & 1,
            (w >> 7) & 1,  (w >> 8) & 1,     (w >> 9) & 1,    (w >> 10) & 1, (w >> 11) & 0x3F,
            (w >> 17) & 1, (w >> 18) & 0x3F, (w >> 24) & 0xFF};
}

// Device types 1 to 3 win over the protocol flags. Among the flags the first one set in this order
// is named, so a phy with both the sata and stpT bits reads "SATA Device".
std::string deviceTypeText(const PhyBits &b) {
    switch (b.deviceType) {
    case 1:
        return "End Device";
    case 2:
        return "Edge Expander";
    case 3:
        return "Fanout Expander";
    default:
        break;
    }
    if (b.sata)
        return "SATA Device";
    if (b.smpI)
        return "SMP Initiator";
    if (b.stpI)
        return "STP Initiator";
    if (b.sspI)
        return "SSP Initiator";
    if (b.smpT)
        return "SMP Target";
    if (b.stpT)
        return "STP Target";
    if (b.sspT)
        return "SSP Target";
    return "-";
}

} // namespace

// The table is zeroed so that its count is 0 until process has read it; selectPhys would then
// reject every typed number.
CtPhyCp::CtPhyCp(unsigned short)
    : adpPtr(nullptr), ctrlID(0), pAll(false), pTknAll(false), partialErr(false), phyCount(0), isGen2Adapter(false) {
    std::memset(&tzPhy_, 0, sizeof tzPhy_);
}

CtPhyCp *CtPhyCp::create(unsigned short controllerType) {
    return controllerType == 7 ? new CtPhyCp(controllerType) : nullptr;
}

ArrayList<unsigned short> *CtPhyCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(109);
    return list;
}

std::string CtPhyCp::getPhyInfoLegends() {
    return "PhyNo-Phy Number|SAS_Addr-Phy SAS Address|Phy_Identifier-SAS Phy Identifier|Link_Speed-Link Speed in "
           "Gb/s\nDevice_Type-SAS Device Type|Port-SAS Port|Port_valid-SAS Port Number Valid|\n"
           "Description-Description|MaxSpeed-Maximum Speed|Enbl-Enabled\n";
}

std::string CtPhyCp::getLegends() {
    return "Invld_Dwrd_Cnt=Invalid DWord Count\nDis_Prt_Err_Cnt=Running Disparity Error Count\n"
           "Ls_Dwrd_Syn_Cnt=Loss of DWord Synch Count\nPhy_Rst_Prbl_Cnt=Phy Reset problem Count\n";
}

// Each speed has a single-bit code, so a mixed value such as 3 is "Not In Range ". Code 255 means
// "N/A" only for a current speed; the speed control field is six bits wide and cannot reach it.
std::string CtPhyCp::speedText(U32 code, bool current) {
    switch (code) {
    case 0:
        return "No limit ";
    case 1:
        return "1.5Gb/s ";
    case 2:
        return "3.0Gb/s ";
    case 4:
        return "6.0Gb/s ";
    case 8:
        return "12.0Gb/s ";
    case 16:
        return "22.5Gb/s ";
    case 255:
        if (current)
            return "N/A";
        return "Not In Range ";
    default:
        return "Not In Range ";
    }
}

// Brings typed speeds to the one-decimal form that handleSetCommand compares as text: "6" becomes
// "6.0" and "1.50" becomes "1.5", while "3." is refused.
std::string CtPhyCp::normalisedSpeed(const std::string &typed) {
    size_t k = typed.find('.');
    if (k == std::string::npos)
        return typed + ".0";
    // A value ending in its decimal point has no digit to keep.
    if (k + 1 >= typed.size())
        return "Not_Valid";
    // Keeps the text up to the first decimal, then looks at the digit after it: "22.5" has none
    // and stays, "22.50" is cut to "22.5", and "2.55" is refused because a cut would change the
    // value.
    std::string head = typed.substr(0, k + 2);
    std::string next = k + 2 < typed.size() ? typed.substr(k + 2, 1) : "";
    return next.empty() || next == "0" ? head : "Not_Valid";
}

// Both set commands use the same mailbox layout, phy number in byte 0 and new value in byte 1, and
// have no data buffer.
int CtPhyCp::sendZfiSetCmd(U32 opcode, U8 b0, U8 b1, CpController *ctrl) {
    DCMD_MBOX m = zfi::mbox();
    m.b[0] = b0;
    m.b[1] = b1;
    return cmddcmd::send(ctrl->getController(), opcode, m, nullptr, 0);
}

void CtPhyCp::formOpStat(int status, int phy, const std::string &text) {
    json::Object row;
    row["Ctrl"] = json::Number(ctrlID);
    row["Status"] = json::String("Failed");
    row["PhyNo"] = json::Number(phy);
    row["ErrMsg"] = json::String(text);
    row["ErrCd"] = json::Number(status);
    arrErr.Insert(row);
}

// Failure and success rows have different columns: only a failure names the controller and carries
// ErrCd, and only a success has a Description.
void CtPhyCp::formSetOpStat(int status, int phy, const std::string &speed, const std::string &text) {
    json::Object row;
    if (status != 0) {
        row["Ctrl"] = json::Number(ctrlID);
        row["Status"] = json::String("Failed");
        row["Phy No"] = json::Number(phy);
        row["LinkSpeed"] = json::String(speed);
        row["ErrMsg"] = json::String(text);
        row["ErrCd"] = json::Number(status);
        arrErr.Insert(row);
        return;
    }
    row["Phy No"] = json::Number(phy);
    row["LinkSpeed"] = json::String(speed);
    row["Description"] = json::String(text.empty() ? "-" : text);
    arrSuccess.Insert(row);
}

void CtPhyCp::formSetStateOpStat(int status, int phy, const std::string &state, const std::string &text) {
    json::Object row;
    // 0xFF is shown as "Pall" only together with pAll, the case in which handleSetPhyStateCommand
    // sends one command for all phys.
    json::UnknownElement phyNo =
        phy == 0xFF && pAll ? json::UnknownElement(json::String("Pall")) : json::UnknownElement(json::Number(phy));
    if (status != 0) {
        row["Ctrl"] = json::Number(ctrlID);
        row["Status"] = json::String("Failed");
        row["Phy No"] = phyNo;
        row["State"] = json::String(state);
        row["ErrMsg"] = json::String(text);
        row["ErrCd"] = json::Number(status);
        arrErr.Insert(row);
        return;
    }
    row["Phy No"] = phyNo;
    row["State"] = json::String(state);
    row["Description"] = json::String(text.empty() ? "-" : text);
    arrSuccess.Insert(row);
}

// The counters are read only when status is 0, in the order invalid dwords, disparity errors, lost
// synch, reset problems. Callers must fill the array in that order.
void CtPhyCp::formShowPhyErrOpStat(int status, int phy, const U32 counters[4], const std::string &text) {
    json::Object row;
    if (status != 0) {
        row["Ctrl"] = json::Number(ctrlID);
        row["Status"] = json::String("Failed");
        row["Phy No"] = json::Number(phy);
        row["ErrMsg"] = json::String(text);
        row["ErrCd"] = json::Number(status);
        arrErr.Insert(row);
        return;
    }
    row["Phy_No"] = json::Number(phy);
    row["Invld_Dwrd_Cnt"] = json::Number(static_cast<long>(counters[0]));
    row["Dis_Prt_Err_Cnt"] = json::Number(static_cast<long>(counters[1]));
    row["Ls_Dwrd_Syn_Cnt"] = json::Number(static_cast<long>(counters[2]));
    row["Phy_Rst_Prbl_Cnt"] = json::Number(static_cast<long>(counters[3]));
    arrSuccess.Insert(row);
}

// Fills phys with usable indexes. For "all" it asks the controller for the count and can fail with
// that status; for typed numbers it returns 0 even if some or all were rejected, and partialErr
// then carries the failure.
int CtPhyCp::selectPhys(KeyValueAdapter &kv, std::vector<int> &phys, bool addRows) {
    phys.clear();
    if (pAll) {
        int st = adpPtr->getPhyCount(&phyCount);
        if (st != 0)
            return st;
        for (U32 p = 0; p < phyCount && p < kMaxPhys; ++p)
            phys.push_back(static_cast<int>(p));
        return 0;
    }
    const U32 n = kv.count(TOKEN_OBJ_PHY);
    for (U32 i = 0; i < n; ++i) {
        int p = kv.get(TOKEN_OBJ_PHY, i)->getIntValue();
        // The cast to unsigned makes a negative number huge, so one comparison rejects both ends:
        // with a count of 8, both 8 and -1 are refused. Naming more than 24 phys rejects every one
        // of them.
        if (static_cast<U32>(p) >= tzPhy_.count || static_cast<U32>(p) >= kMaxPhys || n > kMaxPhys) {
            if (addRows) {
                formOpStat(-1, p, "Either PhyNo is Invalid or Exceeded Max Phys per controller");
                partialErr = true;
            }
            continue;
        }
        phys.push_back(p);
    }
    return 0;
}

int CtPhyCp::handleShowCommand(CpController *ctrl, KeyValueAdapter &kv) {
    DEBUG_LOG(3, "Entering CtPhyCp::handleShowCommand");
    RaidManager *rm = RaidManager::getInstance(ctrl->getController());
    int st = rm ? rm->initialize() : -1;
    if (st != 0) {
        errorStr = "Memory Allocation Failed";
        return st;
    }
    st = rm->getAdapter(&adpPtr);
    if (st != 0 || !adpPtr) {
        errorStr = "Failed to communicate with the controller";
        return st != 0 ? st : -1;
    }
    std::vector<int> phys;
    if ((st = selectPhys(kv, phys, true)) != 0) {
        errorStr = "Failed to get Phy count";
        return st;
    }
    // Decides what Link_Speed means: the current speed where the adapter can report it, with the
    // limit in MaxSpeed, otherwise the limit itself and no MaxSpeed column.
    const bool current = adpPtr->isCurSpeedSASSupported();
    char addr[32];
    for (int p : phys) {
        const TZ_SAS_PHY_CONNECTION &c = tzPhy_.phy[p];
        PhyBits b = bitsOf(c);
        // Always sixteen upper-case hex digits with leading zeros, so the addresses line up; the
        // text with its terminator takes 19 of the 32 bytes.
        std::snprintf(addr, sizeof addr, "0x%.16llX", static_cast<unsigned long long>(c.sasAddr));
        json::Object row;
        row["PhyNo"] = json::Number(p);
        row["SAS_Addr"] = json::String(addr);
        row["Phy_Identifier"] = json::Number(c.phyIdentifier);
        row["Link_Speed"] = json::String(current ? speedText(b.current, true) : speedText(b.speedControl, false));
        row["Device_Type "] = json::String(deviceTypeText(b));
        row["Port"] = json::Number(static_cast<long>(b.port));
        row["Port_valid"] = json::Number(static_cast<long>(b.portValid));
        row["Description"] = json::String("-");
        if (current)
            row["MaxSpeed"] = json::String(speedText(b.speedControl, false));
        row["Enbl"] = json::String(b.disabled ? "N" : "Y");
        arrSuccess.Insert(row);
    }
    if (!arrErr.Empty())
        arrStat = arrErr;
    if (!arrSuccess.Empty()) {
        objObj["PhyInfo"] = arrSuccess;
        objObj["Legacy Message"] = json::String(getPhyInfoLegends());
        // Emptied because the counter section below collects its rows in the same array; the phy
        // rows would otherwise appear again among the counters.
        arrSuccess.Clear();
    }
    // Error counters are an extra section, read only when TOKEN_ALL was given. Failures here add
    // rows but do not set partialErr, so on their own they leave the returned status at 0.
    if (pTknAll) {
        bool gen2 = false;
        adpPtr->isGen2Card(&gen2);
        isGen2Adapter = gen2;
        U32 counters[4] = {0, 0, 0, 0};
        for (int p : phys) {
            bool disabled = false;
            int dst = adpPtr->isPhyDisable(p, &disabled);
            if (dst != 0) {
                formShowPhyErrOpStat(dst, p, counters, "Failed to get Phy disable info");
                continue;
            }
            // A disabled phy is skipped before its page is read and gets a row with ErrCd -1.
            if (disabled) {
                formShowPhyErrOpStat(-1, p, counters, "Phy is Disabled");
                continue;
            }
            ZMI2_CONFIG_PAGE_SAS_PHY_1 page;
            std::memset(&page, 0, sizeof page);
            // The generation of the card selects the call that reads the page; both calls fill the
            // same structure, which was zeroed beforehand.
            int pst = isGen2Adapter ? adpPtr->getConfigPageInfoZMI2(static_cast<U32>(p), &page)
                                    : adpPtr->getConfigPageInfo(static_cast<U32>(p), &page);
            if (pst != 0) {
                formShowPhyErrOpStat(-1, p, counters, "Failed to get configmpi2 info");
                continue;
            }
            const U32 values[4] = {page.InvalidDwordCount, page.RunningDisparityErrorCount, page.LossDwordSynchCount,
                                   page.PhyResetProblemCount};
            formShowPhyErrOpStat(0, p, values, "");
        }
        if (!arrErr.Empty())
            arrStat = arrErr;
        if (!arrSuccess.Empty()) {
            objObj["Phy Error Counters"] = arrSuccess;
            objObj["Legacy Message"] = json::String(getLegends());
        }
    }
    return partialErr ? -1 : 0;
}

// Checks the speed against the table and against the controller's abilities before the first
// write, so an unsupported speed changes no phy. After that each phy is set on its own.
int CtPhyCp::handleSetCommand(CpController *ctrl, KeyValueAdapter &kv) {
    DEBUG_LOG(3, "Entering CtPhyCp::handleSetCommand");
    RaidManager *rm = RaidManager::getInstance(ctrl->getController());
    int st = rm ? rm->initialize() : -1;
    if (st != 0) {
        handleOuput(st, "Memory Allocation Failed");
        return st;
    }
    st = rm->getAdapter(&adpPtr);
    if (st != 0 || !adpPtr) {
        st = st != 0 ? st : -1;
        handleOuput(st, "Failed to communicate with the controller");
        return st;
    }
    static const struct {
        const char *text;
        U8 code;
    } speeds[] = {{"0.0", 0}, {"1.5", 1}, {"3.0", 2}, {"6.0", 4}, {"12.0", 8}, {"22.5", 16}};
    // -1 marks "no match", since 0 is itself a valid code, the one for "0.0". A missing speed or
    // "Not_Valid" matches no entry and is refused below.
    int code = -1;
    for (const auto &s : speeds)
        if (phySetLinkSpeed == s.text)
            code = s.code;
    if (code < 0) {
        handleOuput(-1, "Phy-Link-Speed can have only 6 values(0,1.5,3,6,12 and 22.5)");
        return -1;
    }
    const std::string speed = phySetLinkSpeed + "Gb/s";
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    st = cmddcmd::send(ctrl->getController(), TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info);
    if (st != 0) {
        handleOuput(st, "Failed to get controller information");
        return st;
    }
    // Only the two highest speeds are checked: code 8 needs bit 0x20 of this byte and code 16
    // needs bit 0x80. Lower speeds go on without a test.
    const U8 iface = reinterpret_cast<const U8 *>(&info)[104];
    if ((code == 8 && !(iface & 0x20)) || (code == 16 && !(iface & 0x80))) {
        handleOuput(-1, "Requested Phy-Link-Speed is not supported on this controller");
        return -1;
    }
    std::vector<int> phys;
    if ((st = selectPhys(kv, phys, true)) != 0) {
        errorStr = "Failed to get Phy count";
        return st;
    }
    // A refused phy gets its failure row and the loop goes on, so phys before and after it may
    // well have been changed although the command returns -1.
    for (int p : phys) {
        st = sendZfiSetCmd(TZ_DCMD_SAS_CONFIG_SET_LINK_SPEED, static_cast<U8>(p), static_cast<U8>(code), ctrl);
        if (st != 0) {
            errorStr = getfwerrordescription(st);
            if (errorStr.empty())
                errorStr = "Set link speed failed";
            formSetOpStat(st, p, speed, errorStr);
            partialErr = true;
        } else {
            formSetOpStat(0, p, speed, "Set successfully");
        }
    }
    // Without partialErr, st is 0 here. A typed number rejected by selectPhys also gives -1, even
    // if all remaining phys were set.
    return partialErr ? -1 : st;
}

int CtPhyCp::handleSetPhyStateCommand(CpController *ctrl, KeyValueAdapter &kv) {
    DEBUG_LOG(3, "Entering CtPhyCp::handleSetPhyStateCommand");
    RaidManager *rm = RaidManager::getInstance(ctrl->getController());
    int st = rm ? rm->getAdapter(&adpPtr) : -1;
    if (st != 0 || !adpPtr) {
        st = st != 0 ? st : -1;
        handleOuput(st, "Failed to communicate with the controller");
        return st;
    }
    // Asked before the state is parsed or sent, so an adapter without this ability receives no
    // state command.
    if (!adpPtr->isPhyStateControlSupported()) {
        handleOuput(-1, "Controller does not support Phy state change");
        return -1;
    }
    // Relies on process having found TOKEN_STATE in the attributes before it chose this handler.
    std::string state = kv.get(TOKEN_STATE, 0)->getValue();
    // Upper-casing makes "on" and "On" equal to "ON". The lambda takes an unsigned char because
    // std::toupper is undefined for negative values.
    std::transform(state.begin(), state.end(), state.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    const U8 on = state == "ON" ? 1 : 0;
    // Works on the enclosing st by reference and keeps only the last status; partialErr remembers
    // an earlier failure.
    auto setOne = [&](int p) {
        st = sendZfiSetCmd(TZ_DCMD_SAS_CONFIG_SET_PHY_STATE, static_cast<U8>(p), on, ctrl);
        if (st != 0) {
            partialErr = true;
            errorStr = getfwerrordescription(st);
            if (errorStr.empty())
                errorStr = "Set link speed failed";
            formSetStateOpStat(st, p, state, errorStr);
        } else {
            formSetStateOpStat(0, p, state, "Set successfully");
        }
    };
    // All phys are switched by a single command with phy number 0xFF, which gives one row, and not
    // by a loop over the phys.
    if (pAll) {
        setOne(0xFF);
    } else {
        std::vector<int> phys;
        // The result can be ignored because this branch runs only without pAll, where selectPhys
        // returns 0; rejected numbers show up through partialErr.
        selectPhys(kv, phys, true);
        for (int p : phys)
            setOne(p);
    }
    return partialErr ? -1 : st;
}

int CtPhyCp::process(CpController *ctrl, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering CtPhyCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ctrl || !cmd)
        return -1;
    ctrlID = getctrlId();
    int st = cmddcmd::send(ctrl->getController(), TZ_DCMD_SAS_CONFIG_GET_PHY_CONNECTIONS, zfi::mbox(), &tzPhy_,
                           sizeof tzPhy_);
    if (st != 0) {
        errorStr = "Failed to get phy information !!";
        handleOuput(st, errorStr);
        return st;
    }
    KeyValueAdapter kv(*cmd->getAttributeList());
    // One of these attributes is enough to refuse the whole command, before a handler can send a
    // change.
    for (U16 refused : {TOKEN_PHY_ERROR_COUNTERS, TOKEN_RESET, TOKEN_HARD, TOKEN_PHY_EVENTS, TOKEN_ERRORLOG})
        if (kv.count(refused) > 0) {
            handleOuput(-1, "Un-supported command");
            return -1;
        }
    // Only the first phy value is compared with the token for "all".
    if (kv.count(TOKEN_OBJ_PHY) > 0 && kv.get(TOKEN_OBJ_PHY, 0)->getIntValue() == TOKEN_OBJ_ALL)
        pAll = true;
    pTknAll = kv.count(TOKEN_ALL) > 0;
    if (kv.count(TOKEN_PHY_LINK_SPEED) > 0)
        phySetLinkSpeed = normalisedSpeed(kv.get(TOKEN_PHY_LINK_SPEED, 0)->getValue());
    std::string description;
    switch (cmd->getTokenId()) {
    case TOKEN_SHOW:
        st = handleShowCommand(ctrl, kv);
        break;
    case TOKEN_SET:
        // A state attribute takes precedence: if a link speed was given too, the speed is not
        // applied.
        if (kv.count(TOKEN_STATE) > 0) {
            description = "Set Phy state";
            st = handleSetPhyStateCommand(ctrl, kv);
        } else {
            st = handleSetCommand(ctrl, kv);
        }
        if (!arrErr.Empty())
            objObj["Detailed Status"] = arrErr;
        // The reboot hint appears only for speed changes and only if at least one phy accepted the
        // new speed; a state change keeps its own description.
        if (!arrSuccess.Empty()) {
            objObj["Phy Info"] = arrSuccess;
            if (kv.count(TOKEN_STATE) == 0)
                description = "System reboot required";
        }
        break;
    case TOKEN_COMPARE:
        st = -1;
        description = "Unsupported command";
        break;
    default:
        st = 0;
        break;
    }
    handleOuput(st, description);
    return st;
}
