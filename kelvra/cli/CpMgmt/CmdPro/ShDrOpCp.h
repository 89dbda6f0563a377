#pragma once
// Drive status views: the progress of drive operations.
#include "DrvCmdBase.h"
#include "KlvCpIds.h"

class ShowDrvOpStatus : public RaidDriveCp<ShowDrvOpStatus, TOKEN_CPID_SHOW_DRV_OPER_STAT> {
public:
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    // The estimated time left of an operation at `progress` (of 65535).
    static void formatEstimatedTimeLeft(unsigned int progress, unsigned int lastPercentSecs, char *text,
                                        unsigned short elapsedSecs, bool pointInTime);
};
