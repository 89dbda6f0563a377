#pragma once
// Drive states and settings: online, offline, missing, good, JBOD, JBOD
// security, boot drive, JBOD deletion and task-management requests.
#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "KlvCpIds.h"

class SetDrvStateCp : public RaidDriveCp<SetDrvStateCp, TOKEN_CPID_SET_DRV_STATE> {
public:
    KV_ANSWER_RESTS(SetDrvStateCp, AnswerRests::named())
    int process(CpController *cpController, ParsedObject *parsedObject) override;

private:
    struct CommandRun;
    struct DriveRun;
    void refuseDrive(CommandRun &run, const DriveRun &d, const char *text);
    // The two phases of one drive.
    bool checkPhase(CommandRun &run, DriveRun &d);
    bool executionPhase(CommandRun &run, DriveRun &d);
    bool deleteEpd(CommandRun &run, DriveRun &d);
};
