#pragma once
// "/cx/ex/sx show" of IT and IR controllers: the drive table of the drives
// the address selects.
#include "ArList.h"
#include "MWCliRootCp.h"

class ITShwDrvCp : public MWCliRootCp {
public:
    ITShwDrvCp();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    static ITShwDrvCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
};
