#pragma once
// "/cx/vx start cc|consistencycheck [force]" of IT and IR controllers.
#include "ArList.h"
#include "MWCliRootCp.h"

class ITStartVdOpCp : public MWCliRootCp {
public:
    int process(CpController *cpController, ParsedObject *parsedObject) override {
        return runCc(cpController, parsedObject, true);
    }
    static ITStartVdOpCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

protected:
    // Shared with the stop command: one request per chosen volume, one row each.
    int runCc(CpController *cpController, ParsedObject *parsedObject, bool start);
};
