#pragma once
// Drive insertion: a drive takes the place of a missing member of an array.
#include "DrvCmdBase.h"
#include "KlvCpIds.h"

class InsertDrvCp : public RaidDriveCp<InsertDrvCp, TOKEN_CPID_REPLACE_MISSING_DRV> {
public:
    InsertDrvCp();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
};
