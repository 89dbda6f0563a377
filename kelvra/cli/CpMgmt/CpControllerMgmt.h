#pragma once
// Turns the parsed commands of one invocation into work on controllers.
#include <string>

#include "ArList.h"
#include "OemEdition.h"
#include "TolvTypes.h"

class Controller;
class ControllerId;
class CpController;
class ParsedObject;

extern bool ctrlBusy;

class CpControllerMgmt {
public:
    static CpControllerMgmt *getInstance();
    virtual ~CpControllerMgmt() {}

    // Runs the commands; takes the list and deletes it.
    int process(ArrayList<ParsedObject *> *commands);
    CpController *getCpController(ParsedObject *parsed);
    ArrayList<CpController *> *getAllCpControllers(ParsedObject *parsed);
    int handleOuput(int retCode, const std::string &opStat, U8 adpDisplayId);

    static bool isOEMHonoured(unsigned char oem) { return g_isOEMHonoured(oem); }
    static bool isOEMDUNMAR() { return g_isOEMDUNMAR(); }

private:
    CpControllerMgmt();
    CpControllerMgmt(const CpControllerMgmt &) = delete;
    CpControllerMgmt &operator=(const CpControllerMgmt &) = delete;

    void getControllerIdList(U16 tokenId);
    Controller *matchCtrlForDisplayId(U8 displayId, ArrayList<Controller *> *list);
    // OEM acceptance of a detected controller: 1 keep, 0 drop, -1 no IT/IR provider.
    int acceptController(ControllerId *id, Controller *controller);
    void releaseAll(ArrayList<CpController *> *pending);

    ArrayList<ControllerId *> *controllerIdListPtr_;
    ArrayList<Controller *> *controllerListPtr_;
};
