/*
 * Runs one object-syntax command from dispatch to its JSON answer. MWCliRootCp::process clears the
 * shared response state, resolves the controller, gets the processor from CpSubFactory and runs
 * it, then handleOuput turns what was collected into a document. The collected data lives in
 * statics and in globals reached through reference members, so it outlives a processor object and
 * must be reset before each command. The remaining code builds status rows, looks up firmware
 * messages and parses or formats small texts.
 */
#include "MWCliRootCp.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CmdObject.h"
#include "CpController.h"
#include "CpFactory.h"
#include "CtError.h"
#include "CtPrint.h"
#include "CtrlAccess.h"
#include "DebugLog.h"
#include "GlobalOutput.h"
#include "KlvTokens.h"
#include "RunOptions.h"
#include "System.h"
#include "TolvStatus.h"
#include "TzDcmd.h"
#include "TzStructs.h"
#include "ZfiErrorMsg.h"
#include "json/writer.h"

const char *const KLV_CLI_VERSION = "007.3210.0000.0000 Mar 19, 2025";

RaidManager *MWCliRootCp::rmPtr_ = nullptr;
CpController *MWCliRootCp::cpCtrlrPtr_ = nullptr;
int MWCliRootCp::errorCode = 0;
// Makes handleOuput include the detailed rows even when the command succeeded.
bool MWCliRootCp::SplFlag = false;
// Set once an answer is written; a later handleOuput for the same command then writes nothing.
bool MWCliRootCp::errorHandled = false;
U8 MWCliRootCp::ctrlId = 0;
bool MWCliRootCp::NoCtrlCase = false;

extern bool _gbIsMWCli;

// The reference members bind to the objects the g__ pointers address at this moment, so those
// pointers must be set before the first construction. Processors built while they stay unchanged
// all fill the same response.
MWCliRootCp::MWCliRootCp()
    : arrStat(*g__arrStat), arrObjObj(*g__arrObjObj), objObj(*g__objObj), errorDesc(*g__errorDesc), OprStr(*g__OprStr),
      pdDataVal(nullptr), pdDataCount_(0), Invalidencl(false) {
    std::memset(msgStr, 0, sizeof msgStr);
}

MWCliRootCp *MWCliRootCp::create(unsigned short controllerType) {
    static ArrayList<unsigned short> *supported = nullptr;
    if (supported == nullptr) {
        static ArrayList<unsigned short> types(1);
        // 0 is the only type added, so create returns nullptr for any other controller type.
        types.add(0);
        supported = &types;
    }
    for (U16 i = 0; i < supported->getCount(); ++i)
        if (supported->get(i) == controllerType)
            return new MWCliRootCp();
    return nullptr;
}

ArrayList<unsigned short> *MWCliRootCp::getSupportedTokenId() {
    static const unsigned short verbs[] = {
        TOKEN_SHOW,      TOKEN_ADD,    TOKEN_SET,        TOKEN_GET,      TOKEN_DEL,    TOKEN_DELETE,
        TOKEN_START,     TOKEN_STOP,   TOKEN_PAUSE,      TOKEN_RESUME,   TOKEN_IMPORT, TOKEN_SUSPEND,
        TOKEN_COMPARE,   TOKEN_INSERT, TOKEN_HELP_MWCLI, TOKEN_DOWNLOAD, TOKEN_FLUSH,  TOKEN_FLASHERASE,
        TOKEN_TRANSFORM, TOKEN_VERIFY, TOKEN_RESTART,    TOKEN_SHUTDOWN, TOKEN_APPLY,  TOKEN_UNLOCK,
        TOKEN_SPLIT,     TOKEN_RESET,  TOKEN_ERASE,      TOKEN_CLEAR,    TOKEN_EXPORT, TOKEN_DB};
    // Allocated anew on each call because registerForEachId deletes the list after reading it; a
    // static list would not survive that.
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    for (unsigned short v : verbs)
        list->add(v);
    return list;
}

int MWCliRootCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(INFO, "MWCliRootCp::process entry, version %s", KLV_CLI_VERSION);
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    U16 processorId = cmd != nullptr ? cmd->getCmdProcessorID() : 0;
    CpSubFactory *factory = CpSubFactory::getInstance();
    if (factory == nullptr)
        return 0;

    // The state is shared by the whole process, so rows or an error text from the previous command
    // would otherwise show up in this answer, and errorHandled left true would suppress the answer
    // altogether. The reset must come before setctrlId, which can set NoCtrlCase.
    ctrlId = 0;
    NoCtrlCase = false;
    rmPtr_ = nullptr;
    cpCtrlrPtr_ = nullptr;
    errorHandled = false;
    errorCode = 0;
    errorDesc = "";
    SplFlag = false;
    arrStat.Clear();
    objObj.Clear();
    arrObjObj.Clear();

    setctrlId(cpControllerPtr);
    // An NXD object is answered without a controller even if one was passed, so rmPtr_ and
    // cpCtrlrPtr_ stay null for its processor.
    if (_gbIsMWCli && cmd != nullptr && cmd->getObjType() == NXD)
        NoCtrlCase = true;
    if (!NoCtrlCase && cpControllerPtr != nullptr && cpControllerPtr->getController() != nullptr) {
        rmPtr_ = ctrlAccess()->getRaidManager(cpControllerPtr->getController());
        cpCtrlrPtr_ = cpControllerPtr;
    }

    CommandProcessor *cp = factory->create(cpControllerPtr, parsedObjectPtr);
    // Reached when the object is not a CmdObject, when its id has no create method, or when each
    // method declined the controller type. The user still gets a failure document.
    if (cp == nullptr) {
        DEBUG_LOG(WARNING, "MWCliRootCp::process Un-supported command");
        errorDesc = "Un-supported command";
        handleOuput(-1, errorDesc);
        return TOLV_STATUS_PROCESSOR_FAILED;
    }
    // The returned value replaces any code the processor stored through setError, while the
    // description it stored is kept for the answer.
    errorCode = cp->process(cpControllerPtr, parsedObjectPtr);
    delete cp;
    DEBUG_LOG(WARNING, "MWCliRootCp::process processed for subtokenID=%d errorCode=%d", processorId, errorCode);
    // handleOuput hands back the code it was given. A negative one becomes the general failure
    // status, while zero or a positive one such as 5 passes through unchanged.
    int r = handleOuput(errorCode, errorDesc);
    return r < 0 ? TOLV_STATUS_PROCESSOR_FAILED : r;
}

// The answer is finished and the logger destroyed before std::exit, which does not unwind the
// stack: destructors of the callers' local objects do not run.
void MWCliRootCp::endProgram(int exitStatus) {
    finishAnswerEnvelope();
    DebugFileLogger::destroyInstance();
    std::exit(exitStatus);
}

int MWCliRootCp::handleOuput(int retCode, const std::string &opStat) {
    DEBUG_LOG(INFO, "Entering MWCliRootCp::handleOuput retCode=%d, DriveFull=%d", retCode, DriveFull ? 1 : 0);
    CtPrint::getInstance()->print("", true);
    json::Object S;
    json::Object R;
    char os[256];
    std::snprintf(os, sizeof os, "%s", "Unknown");
    if (System::getInstance() != nullptr)
        System::getInstance()->getOSVersion(os);
    os[sizeof os - 1] = '\0';
    S["CLI Version"] = json::String(KLV_CLI_VERSION);
    S["Operating system"] = json::String(os);
    // The processor may have written its own answer through this method already; its code is still
    // passed on.
    if (errorHandled)
        return retCode;
    if (!NoCtrlCase)
        S["Controller"] = json::Number(ctrlId);

    // DriveFull takes precedence over errorCase. The flag is cleared before the write, so that the
    // check after write(R) sees it set only if that write raised it again.
    if (DriveFull) {
        DriveFull = false;
        json::Writer::is_log_file_option_selected = false;
        S["Status"] = json::String("Failure");
        S["Description"] = json::String("Destination does not have enough space");
        R["Command Status"] = S;
    } else if (errorCase) {
        errorCase = false;
        json::Writer::is_log_file_option_selected = false;
        S["Status"] = json::String("Failure");
        S["Description"] = json::String("Could not generate log file");
        R["Command Status"] = S;
    } else {
        S["Status"] = json::String(retCode == 0 ? "Success" : "Failure");
        std::string description;
        // An explicit text wins, then the operation name with its outcome, then "None". With an
        // empty opStat and OprStr "Flush", code 0 gives "Flush Succeeded." and any other code
        // gives "Flush Failed.".
        if (!opStat.empty())
            description = opStat;
        else if (OprStr.empty())
            description = "None";
        else
            description = OprStr + (retCode == 0 ? " Succeeded." : " Failed.");
        S["Description"] = json::String(description);
        // Rows collected by a successful command are left out unless its processor set SplFlag.
        if (!arrStat.Empty() && (retCode != 0 || SplFlag))
            S["Detailed Status"] = arrStat;
        R["Command Status"] = S;
        // Only one of the two can be the response data; when both are filled, the object is used
        // and the array is dropped.
        if (!objObj.Empty())
            R["Response Data"] = objObj;
        else if (!arrObjObj.Empty())
            R["Response Data"] = arrObjObj;
    }
    write(R);

    // A further document with only a failed command status.
    auto writeFailure = [&](const char *description) {
        json::Writer::is_log_file_option_selected = false;
        json::Object status, doc;
        if (!NoCtrlCase)
            status["Controller"] = json::Number(ctrlId);
        status["Status"] = json::String("Failure");
        status["Description"] = json::String(description);
        doc["Command Status"] = status;
        write(doc);
    };
    // Trouble raised while writing R cannot be reported in R itself, so it goes into a document of
    // its own.
    if (DriveFull)
        writeFailure("Destination does not have enough space");
    if (errorCase)
        writeFailure("Destination Path given is worng");
    errorHandled = true;
    return retCode;
}

// Always returns -1; retCode only reaches the status document. Without a message, a general text
// naming the controller is used.
int MWCliRootCp::printError(unsigned char retCode, unsigned char adpDisplayId, const char *errorMsg) {
    char text[256];
    if (errorMsg != nullptr)
        std::snprintf(text, sizeof text, "%s", errorMsg);
    else
        std::snprintf(text, sizeof text, "On Controller %d, Operation failed!", adpDisplayId);
    json::Object info, status;
    BuildnPrntJsonResponse(retCode, text, info, status);
    return -1;
}

int MWCliRootCp::BuildJsonResponse(int retCode, const char *opStat, json::Object &obj, json::Object &objStat) {
    CtError::getInstance()->buildStatusJson(retCode, opStat != nullptr ? opStat : "", obj, objStat);
    return 0;
}

// Writes the status object alone and directly through the writer, so unlike write it does not
// close an open output file. The caller gets its own retCode back.
int MWCliRootCp::BuildnPrntJsonResponse(int retCode, const char *opStat, json::Object &obj, json::Object &objStat) {
    BuildJsonResponse(retCode, opStat, obj, objStat);
    json::Writer::Write(objStat);
    return retCode;
}

void MWCliRootCp::buildnPrintObj(json::Object &objStat, json::Object &obj) {
    json::Object doc;
    doc["Command Status"] = objStat;
    if (!obj.Empty())
        doc["Response Data"] = obj;
    write(doc);
}

// Clearing objObj after the write keeps the same data from appearing again as response data in
// handleOuput. The file name is also dropped, but only once the write is done.
void MWCliRootCp::PrintOtcObj() {
    write(objObj);
    objObj.Clear();
    json::Writer::fileName.clear();
}

void MWCliRootCp::write(json::Object &objStat) {
    json::Writer::Write(objStat);
    if (json::Writer::fh != nullptr && json::Writer::FileObj != nullptr) {
        json::Writer::FileObj->fclose(json::Writer::fh);
        // Nulling the handle keeps the next write from closing the same file twice.
        json::Writer::fh = nullptr;
    }
}

void MWCliRootCp::setError(int retCode, const std::string &opStat) {
    errorCode = retCode;
    errorDesc = opStat;
}

// Only ever raises NoCtrlCase and leaves ctrlId as it was when there is no controller; process
// clears both beforehand.
void MWCliRootCp::setctrlId(CpController *cpController) {
    if (cpController != nullptr && cpController->getController() != nullptr) {
        CtrlAccess *a = ctrlAccess();
        ctrlId = a->getDisplayId(a->getControllerId(cpController->getController()));
    } else {
        NoCtrlCase = true;
    }
}

// Gives the message for a firmware status code. Codes outside 1 to 254 yield "-", but a code in
// range with no table row leaves statStr untouched, so the caller should fill the buffer first.
// The scan runs on after a match, so the last matching row decides.
void MWCliRootCp::getFWErrorMsg(unsigned int statCode, char *statStr, size_t statStrSize) {
    if (statStr == nullptr || statStrSize == 0)
        return;
    if (statCode == TOLV_STATUS_INCONSISTENT_ANSWER) {
        std::snprintf(statStr, statStrSize, "%s", inconsistentAnswerText());
        return;
    }
    if (statCode < 1 || statCode > 254) {
        std::snprintf(statStr, statStrSize, "-");
        return;
    }
    const ZfiErrorMsg *table = runOptions().isOEMqarn ? ZfiMWCliErrorMsgDUNMAR : ZfiMWCliErrorMsg;
    // The size functions count bytes, hence the division by the size of one row.
    unsigned rows =
        (runOptions().isOEMqarn ? getErrorStringsSizeDUNMAR() : getErrorStringsSize()) / sizeof(ZfiErrorMsg);
    for (unsigned i = 0; i < rows; ++i)
        if (table[i].zfiStat == statCode && table[i].message != nullptr)
            std::snprintf(statStr, statStrSize, "%s", table[i].message);
}

// Looks up the same tables as getFWErrorMsg, but returns the first matching row, and an empty
// string both for codes out of range and for codes without a message.
std::string MWCliRootCp::getfwerrordescription(int error) {
    if (!runOptions().isOEMqarn)
        DEBUG_LOG(INFO, "Entering MWCliRootCp::getfwerrordescription error=%d", error);
    if (error == TOLV_STATUS_INCONSISTENT_ANSWER)
        return inconsistentAnswerText();
    if (error < 1 || error > 254)
        return "";
    const ZfiErrorMsg *table = runOptions().isOEMqarn ? ZfiMWCliErrorMsgDUNMAR : ZfiMWCliErrorMsg;
    unsigned rows =
        (runOptions().isOEMqarn ? getErrorStringsSizeDUNMAR() : getErrorStringsSize()) / sizeof(ZfiErrorMsg);
    for (unsigned i = 0; i < rows; ++i)
        if (table[i].zfiStat == static_cast<U32>(error) && table[i].message != nullptr)
            return table[i].message;
    return "";
}

int MWCliRootCp::getCtrlInfo(CpController *cpController, TZ_CTRL_INFO *info) {
    if (info == nullptr)
        return TOLV_STATUS_FAILURE;
    // Zeroed before the controller is checked, so a caller without a controller reads zeros rather
    // than leftovers.
    std::memset(info, 0, sizeof *info);
    if (cpController == nullptr || cpController->getController() == nullptr)
        return TOLV_STATUS_FAILURE;
    U8 mailbox[12] = {0};
    return ctrlAccess()->executeDcmd(cpController->getController(), TZ_DCMD_CTRL_GET_INFO, mailbox,
                                     reinterpret_cast<U8 *>(info), sizeof *info);
}

std::string MWCliRootCp::DunmarGetLegends() {
    return "DG=Arrays | Slot=Drive Bay No|VD=Virtual Drive/Logical Drive|EID=Enclosure Device ID";
}

namespace {
// One row of the detailed status: the object under `key`, its status and
// message.
json::Object statusRow(const char *key, const char *name, const char *description, int statusCode) {
    json::Object row;
    row[key] = json::String(name != nullptr ? name : "");
    row["Status"] = json::String(statusCode == 0 ? "Success" : "Failure");
    row["ErrCd"] = json::Number(statusCode);
    row["ErrMsg"] = json::String(description != nullptr ? description : "");
    return row;
}
} // namespace

void MWCliRootCp::buildDrvCmdStatus(const char *drvNumStr, const char *cmdDescStr, int statusCode) {
    // The row is shown only if the command fails or SplFlag is set.
    arrStat.Insert(statusRow("Drive", drvNumStr, cmdDescStr, statusCode));
}

void MWCliRootCp::buildVdCmdStatus(const char *ldNumStr, const char *cmdDescStr, int statusCode) {
    arrStat.Insert(statusRow("VD", ldNumStr, cmdDescStr, statusCode));
}

void MWCliRootCp::crtDtldStatusForLdOp(unsigned char ldNumber, const std::string &VdProp, int retCode,
                                       const std::string &opStat, json::Object &objStat, bool isVD, bool isEPD) {
    // isVD wins over isEPD, and a volume that is neither is labelled JBOD.
    objStat[isVD ? "VD" : (isEPD ? "EPD" : "JBOD")] = json::Number(ldNumber);
    objStat["Operation"] = json::String(VdProp.empty() ? "-" : VdProp);
    objStat["Status"] = json::String(retCode == 0 ? "Success" : "Failed");
    objStat["ErrCd"] = json::Number(retCode);
    // On success opStat is ignored and "-" is written in its place.
    objStat["ErrMsg"] = json::String(retCode != 0 ? opStat : "-");
}

// Parses hexadecimal text with an optional 0x prefix and stops at the first other character: "
// 0x1Fg" gives 1, then 1 * 16 + 15 = 31. Text without digits gives 0, the same as a real zero.
// Beyond 16 digits the upper ones are shifted out.
U64 atoh(const char *text) {
    if (text == nullptr)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    U64 v = 0;
    for (; *text != '\0'; ++text) {
        // The cast matters where char is signed, since std::tolower is undefined for negative
        // values other than EOF.
        int c = std::tolower(static_cast<unsigned char>(*text));
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            break;
        v = v * 16 + static_cast<U64>(d);
    }
    return v;
}

// Cuts the line in place at its first '#', even one inside quotes. "show all # note" becomes "show
// all " with the trailing space kept. Text after a newline is not examined.
void stripComment(char *line) {
    if (line == nullptr)
        return;
    for (char *p = line; *p != '\0' && *p != '\n'; ++p) {
        if (*p == '#') {
            *p = '\0';
            return;
        }
    }
}

// The result points to one static buffer that the next call overwrites, so copy it before asking
// for a second id. The longest number, 65534, needs six bytes with its terminator and fits the
// eight.
const char *getEnclIdStr(unsigned short id) {
    static char buffer[8];
    if (id == 65535)
        std::snprintf(buffer, sizeof buffer, "N/A");
    else
        std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(id));
    return buffer;
}
