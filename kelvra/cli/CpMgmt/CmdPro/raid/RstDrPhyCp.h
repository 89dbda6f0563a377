#pragma once
// Reset of drive error counters: the drive's PHY counters, or the
// controller's drive and slot counters (also of bays without a drive).
#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "KlvCpIds.h"

class ResetDrvPhyErrorCcounters : public RaidDriveCp<ResetDrvPhyErrorCcounters, TOKEN_CPID_CTRL_RESET_PHY_ERROR> {
public:
    KV_ANSWER_RESTS(ResetDrvPhyErrorCcounters, AnswerRests::named())
    int process(CpController *cpController, ParsedObject *parsedObject) override;
};
