#pragma once
// Drive insertion: a drive takes the place of a missing member of an array.
#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "KlvCpIds.h"

class InsertDrvCp : public RaidDriveCp<InsertDrvCp, TOKEN_CPID_REPLACE_MISSING_DRV> {
public:
    KV_ANSWER_RESTS(InsertDrvCp, AnswerRests::named())
    InsertDrvCp();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
};
