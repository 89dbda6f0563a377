#pragma once
// "/cx[/ex]/sx add hotsparedrive" of IT and IR controllers: global hot spares.
#include "ArList.h"
#include "MWCliRootCp.h"

class ITAddHSPCp : public MWCliRootCp {
public:
    int process(CpController *cpController, ParsedObject *parsedObject) override {
        return runHsp(cpController, parsedObject, true);
    }
    static ITAddHSPCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

protected:
    // Shared with the delete command: one request per chosen drive, one row each.
    int runHsp(CpController *cpController, ParsedObject *parsedObject, bool add);
};
