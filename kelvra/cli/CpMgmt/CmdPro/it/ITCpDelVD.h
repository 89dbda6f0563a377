#pragma once
// "/cx/vx del [force]" and "/cx delete config [force]" of IT and IR controllers.
#include "ArList.h"
#include "MWCliRootCp.h"

class ITCpDelVD : public MWCliRootCp {
public:
    ITCpDelVD() : isForce(false) {}
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    static ITCpDelVD *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

private:
    int process_vall(int ctrlType, U32 ctrlId);
    bool isForce;
};
