#pragma once
// "/cx/ex/sx set bootdrive=on|off" and "set online|offline" of IT and IR
// controllers: the requested boot device in BIOS page 2, drive states.
#include "ArList.h"
#include "MWCliRootCp.h"

class ITStBootDevCp : public MWCliRootCp {
public:
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    static ITStBootDevCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    static U8 readMappingMode(U16 flags, int modePosition, int numModeBits);

private:
    int bootDrive(CpController *cpController, CmdObject *cmd, int ctrlType, U32 ctrlId, bool off);
    int driveState(CpController *cpController, CmdObject *cmd, int ctrlType, U32 ctrlId, bool online);
};
