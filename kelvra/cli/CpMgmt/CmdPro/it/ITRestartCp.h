#pragma once
// "/cx restart" on IT and IR controllers: the controller reset without a
// system reboot.
#include "ArList.h"
#include "MWCliRootCp.h"
#include "json/elements.h"

class ITRestartCp : public MWCliRootCp {
public:
    ITRestartCp() = default;
    static ITRestartCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    int ResetController(CpController *cpController, ParsedObject *parsedObject, U32 ctrlId);
    void formOpStat(U8 displayId, U32 count, json::Object &row);
};
