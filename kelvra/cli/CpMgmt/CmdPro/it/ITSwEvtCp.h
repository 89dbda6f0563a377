#pragma once
// "/cx show|delete events" and "/cx show|delete eventcounters [type=sas|pcie]"
// of IT controllers: the controller's event log and its SAS and PCIe event
// counters.
#include <string>

#include "ArList.h"
#include "MWCliRootCp.h"
#include "TolvTypes.h"
#include "json/elements.h"

class ITSwEvtCp : public MWCliRootCp {
public:
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    static ITSwEvtCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    // The events of one request: at most the batch the buffer holds.
    static const U32 EVENTS_PER_BATCH = 32;

    // White space trimmed in place.
    static void trim(char *text);
    static void rtrim(char *text);
    static void ltrim(char *text);

private:
    int displayCtrlEvents(int ctrlType, U32 ctrlId);
    int displayEventsCounters(int ctrlType, U32 ctrlId, int evtType);
    int zvCtrlDeleteEventCounters(CpController *cpController, U8 delOperation, U8 phyNo);
    static void formOpStat(U8 adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                           json::Object &objStat);
    static void formPropOpStat(const std::string &key, U32 val, json::Object &objStat);
};
