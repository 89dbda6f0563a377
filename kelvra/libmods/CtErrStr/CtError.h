#pragma once
// Tool error strings, the error-number holder and the status object builder.
#include <string>

#include "CtMesg.h"
#include "CtModuleIds.h"
#include "TolvTypes.h"
#include "json/elements.h"

typedef enum _MWStatusId { STATUS_ID_PDLIST_NOT_AVAILABLE = 1, STATUS_ID_VDLIST_NOT_AVAILABLE = 2 } MWStatusId;
extern const Message gMWStatusMessages[2];

class CmdToolErrorStrings {
public:
    // The error text for a module code, or an empty text.
    static const std::string &getErrorString(S16 code);
    // A new text with the status message for `status`, "None" when there is none.
    static std::string *getStatusMsgString(int status);
};

class CtError {
public:
    static CtError *getInstance();
    // "Status Code", "Status", "Description" and, when `info` is not empty,
    // "Object Information"; always 0.
    int buildStatusJson(int status, std::string description, json::Object &info, json::Object &out);
    static void setErrorNumber(S16 errorNumber) { errorNumber_ = errorNumber; }
    static int getErrorNumber() { return -static_cast<int>(errorNumber_); }
    static const std::string &getErrorString(S16 code) { return CmdToolErrorStrings::getErrorString(code); }
    static void printErrorString(const std::string &text);

private:
    CtError() {}
    static S16 errorNumber_;
};

void SET_ERROR(S16 code);
int GET_ERROR();
// Stores the code and prints its error text formatted with the arguments.
void SET_PRINT_ERROR(S16 code, ...);
