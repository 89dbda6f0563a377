#pragma once
// "/cx/vx set bootdrive=on|off" of IT and IR controllers: the requested boot
// device of BIOS page 2.
#include "ArList.h"
#include "MWCliRootCp.h"

class ITSetVdCp : public MWCliRootCp {
public:
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    static ITSetVdCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    static U8 readLDMappingMode(U16 flags, int modePosition, int numModeBits);
};
