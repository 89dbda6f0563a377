/*
 * Shows or sets the mode of a controller's connectors, numbered 0 and 1. The process method gets
 * the adapter, works out which connectors are meant, checks that the controller has some, and then
 * branches on the show or set token. Rows gather in arrSuccess and arrErr through the two form
 * functions; a failure leaves through fail(), while a finished command publishes arrSuccess in
 * objObj. Setting is a sequence of begin, one write per connector, and end, and success is claimed
 * only after the end call succeeded.
 */
#include "CtMuxCp.h"

#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "RaidManager.h"

// Gives null for a controller type other than 7, so the caller must test the result.
CtModeMuxCp *CtModeMuxCp::create(unsigned short controllerType) {
    return controllerType == 7 ? new CtModeMuxCp(controllerType) : nullptr;
}

ArrayList<unsigned short> *CtModeMuxCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(22);
    return list;
}

// Codes 1 to 3 are the same ones that the set branch of process sends, so the two mappings must be
// changed together.
const char *CtModeMuxCp::GetDispString(int mode) {
    switch (mode) {
    case 1:
        return "Internal";
    case 2:
        return "External";
    case 3:
        return "Auto";
    default:
        return nullptr;
    }
}

// The same text parameter fills Value on success and ErrMsg on failure, and the status decides
// which of the two arrays takes the row.
void CtModeMuxCp::formShowmux(int status, int ctrl, unsigned char connector, const std::string &text) {
    json::Object row;
    row["Ctrl"] = json::Number(ctrl);
    row["Status"] = json::String(status == 0 ? "Success " : "Failed");
    row["Modecount_No"] = json::Number(connector);
    if (status == 0) {
        row["Value"] = json::String(text);
        arrSuccess.Insert(row);
    } else {
        row["ErrMsg"] = json::String(text);
        row["ErrCd"] = json::Number(status);
        arrErr.Insert(row);
    }
}

// The row carries no connector number: one success row stands for the whole set command, even when
// it covered both connectors.
void CtModeMuxCp::formSetmux(int status, int ctrl, const std::string &text) {
    json::Object row;
    row["Ctrl"] = json::Number(ctrl);
    row["Status"] = json::String(status == 0 ? "Success " : "Failed");
    if (status == 0) {
        row["Description"] = json::String(text);
        arrSuccess.Insert(row);
    } else {
        row["ErrMsg"] = json::String(text);
        row["ErrCd"] = json::Number(status);
        arrErr.Insert(row);
    }
}

// A failure row has been built: it becomes the detailed status and the
// dispatcher reports the status.
int CtModeMuxCp::fail(int status) {
    arrStat = arrErr;
    return status;
}

int CtModeMuxCp::process(CpController *ctrl, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering CtModeMuxCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ctrl || !cmd)
        return -1;
    const U8 id = getctrlId();
    RaidManager *rm = RaidManager::getInstance(ctrl->getController());
    int st = rm ? rm->initialize() : -1;
    if (st != 0) {
        errorStr = "Failed to initialize RM";
        handleOuput(st, errorStr);
        return st;
    }
    Adapter *adp = nullptr;
    st = rm->getAdapter(&adp);
    if (st != 0 || !adp) {
        // A zero status with a null adapter becomes -1, so the failure is not returned as success.
        st = st != 0 ? st : -1;
        errorStr = "Failed communicating to adapter";
        handleOuput(st, errorStr);
        return st;
    }
    KeyValueAdapter kv(*cmd->getAttributeList());
    // "given" tells a typed number from the default: with no connector attribute, connector stays
    // 0 and the range check is passed over.
    bool all = false, given = false;
    U8 connector = 0;
    if (kv.count(TOKEN_OBJ_CONNECTORMODE) > 0) {
        // The value is compared with the token for "all" at full width, before it is narrowed to a
        // U8.
        U32 v = static_cast<U32>(kv.get(TOKEN_OBJ_CONNECTORMODE, 0)->getIntValue());
        if (v == TOKEN_OBJ_ALL) {
            all = true;
        } else {
            connector = static_cast<U8>(v);
            given = true;
        }
    }
    U8 count = 0;
    st = adp->getMuxCount(&count);
    if (st != 0) {
        errorStr = "Connector Mode Count Operation Failed.";
        handleOuput(st, errorStr);
        return st;
    }
    if (count == 0) {
        errorStr = "Connector Mode Not Found on the Controller.";
        handleOuput(-1, errorStr);
        return -1;
    }
    if (given && connector > 1) {
        errorStr = "Invalid  Connector Mode Number.";
        handleOuput(-1, errorStr);
        return -1;
    }
    if (cmd->getTokenId() == TOKEN_SHOW) {
        // The bounds cover both cases: "all" runs from 0 to 1, while connector 1 runs from 1 to 1
        // and is handled once.
        for (U8 n = all ? 0 : connector; n <= (all ? 1 : connector); ++n) {
            U8 mode = 0;
            st = adp->getMuxMode(&mode, n);
            // The first failed read ends the command. Rows already gathered for an earlier
            // connector are not shown, because objObj is filled only after the loop.
            if (st != 0) {
                errorStr = "Show MUXCount Operation Failed.";
                formShowmux(st, id, n, errorStr);
                return fail(st);
            }
            const char *text = GetDispString(mode);
            formShowmux(0, id, n, text ? text : "Unknown");
        }
        objObj[all ? "Mux Info" : "Connector Mode Info"] = arrSuccess;
        return 0;
    }
    // Other tokens end here with 0, after reads only.
    if (cmd->getTokenId() != TOKEN_SET)
        return 0;
    // Opens the update before a mode is written; a failure here means that no setMuxMode call was
    // made.
    st = adp->beginMuxModeUpdate();
    if (st != 0) {
        errorStr = "Connector Mode Count Operation Failed.";
        formSetmux(st, id, errorStr);
        return fail(st);
    }
    U16 requested = kv.count(TOKEN_MODE) > 0 ? static_cast<U16>(kv.get(TOKEN_MODE, 0)->getIntValue()) : 0;
    // Translates the parsed mode token into the controller's code, for example TOKEN_MUXEXTERNAL
    // into 2, which GetDispString shows as External.
    const U8 mode = requested == TOKEN_MUXINTERNAL   ? 1
                    : requested == TOKEN_MUXEXTERNAL ? 2
                    : requested == TOKEN_MUXAUTO     ? 3
                                                     : 0;
    for (U8 n = all ? 0 : connector; n <= (all ? 1 : connector); ++n) {
        st = adp->setMuxMode(mode, n);
        if (st != 0) {
            errorStr = all ? "Set Connector Mode Failed" : "Set Connector Mode Failed.";
            formSetmux(st, id, errorStr);
            return fail(st);
        }
    }
    // The success row waits for this call, since its failure fails the whole command even though
    // each write returned 0.
    st = adp->endMuxModeUpdate();
    if (st != 0) {
        errorStr = "Connector Mode Operation Failed.";
        formSetmux(st, id, errorStr);
        return fail(st);
    }
    outputStr = "MUX Mode Set Successfully.";
    formSetmux(0, id, outputStr);
    objObj["Connector Mode Info"] = arrSuccess;
    return 0;
}
