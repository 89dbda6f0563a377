/*
 * Declares the processor that turns a command's return code and status text into the response
 * document. The response state is static, so it outlives a single processor object and values left
 * by one command are seen by the next until they are overwritten. The JSON parts are reached
 * through references, so the object works on data held elsewhere.
 */
#pragma once
// Root processor of the object syntax: dispatch by processor id, the shared
// response state and the response document of every command.
#include <string>

#include "ArList.h"
#include "CommandProcessor.h"
#include "TolvTypes.h"
#include "json/elements.h"

class RaidManager;

// Version text of every status block.
extern const char *const KLV_CLI_VERSION;

class MWCliRootCp : public CommandProcessor {
public:
    MWCliRootCp();
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~MWCliRootCp() override {}
    virtual int printError(unsigned char retCode, unsigned char adpDisplayId, const char *errorMsg);

    static MWCliRootCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int handleOuput(int retCode, const std::string &opStat);
    // Both JSON objects come in by non-const reference, so the caller's own objects can be
    // changed.
    int BuildJsonResponse(int retCode, const char *opStat, json::Object &objObj, json::Object &objStat);
    int BuildnPrntJsonResponse(int retCode, const char *opStat, json::Object &objObj, json::Object &objStat);
    void buildnPrintObj(json::Object &objStat, json::Object &objObj);
    void PrintOtcObj();
    void write(json::Object &objStat);
    void setError(int retCode, const std::string &opStat);
    static U8 getctrlId() { return ctrlId; }
    // Takes the controller, while getctrlId() is static and reads the shared id without needing a
    // processor object.
    void setctrlId(CpController *cpController);

    // The caller owns statStr and must pass its real size if it is under 256 bytes; msgStr below,
    // for one, holds only 200.
    void getFWErrorMsg(unsigned int statCode, char *statStr, size_t statStrSize = 256);
    std::string getfwerrordescription(int error);
    std::string DunmarGetLegends();

    // Detailed-status rows.
    void buildDrvCmdStatus(const char *drvNumStr, const char *cmdDescStr, int statusCode);
    void buildVdCmdStatus(const char *ldNumStr, const char *cmdDescStr, int statusCode);
    void crtDtldStatusForLdOp(unsigned char ldNumber, const std::string &VdProp, int retCode,
                              const std::string &opStat, json::Object &objStat, bool isVD, bool isEPD);

    // Shared response state (one per process).
    static RaidManager *rmPtr_;
    static CpController *cpCtrlrPtr_;
    static int errorCode;
    static bool SplFlag;
    static bool errorHandled;
    static U8 ctrlId;
    static bool NoCtrlCase;

protected:
    // These references must be bound in the constructor and cannot be pointed elsewhere later;
    // what they refer to must outlive the processor. They also rule out assigning one processor to
    // another.
    json::Array &arrStat;
    json::Array &arrObjObj;
    json::Object &objObj;
    std::string &errorDesc;
    std::string &OprStr;
    char msgStr[200];
    // Untyped and not freed by the empty destructor above.
    void *pdDataVal;
    bool Invalidencl;
};

// Text helpers of the processors.
U64 atoh(const char *text);
// Needs a writable buffer, so a string literal cannot be passed.
void stripComment(char *line);
const char *getEnclIdStr(unsigned short id);
