#pragma once
// Drive show: summary, detailed report, power-on hours, security key id and
// the JBOD views.
#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "KlvCpIds.h"

class ShowDriveCp : public RaidDriveCp<ShowDriveCp, TOKEN_CPID_SHOW_DRIVE_INFO> {
public:
    KV_ANSWER_RESTS(ShowDriveCp, AnswerRests::named())
    ShowDriveCp();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
};
