#pragma once
// "/cx[/ex]/sx delete hotsparedrive" of IT and IR controllers.
#include "ITAddHSPCp.h"

class ITDeleteHSPCp : public ITAddHSPCp {
public:
    int process(CpController *cpController, ParsedObject *parsedObject) override {
        return runHsp(cpController, parsedObject, false);
    }
    static ITDeleteHSPCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
};
