#pragma once
// "/cx/vx stop cc|consistencycheck" of IT and IR controllers.
#include "ITStartVdOpCp.h"

class ITStopVdOpCp : public ITStartVdOpCp {
public:
    int process(CpController *cpController, ParsedObject *parsedObject) override {
        return runCc(cpController, parsedObject, false);
    }
    static ITStopVdOpCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
};
