#pragma once
// Drive operations: start, stop, pause and resume.
#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "KlvCpIds.h"

class StartDrvOps : public RaidDriveCp<StartDrvOps, TOKEN_CPID_START_DRV_OPERATION> {
public:
    KV_ANSWER_RESTS(StartDrvOps, AnswerRests::named())
    int process(CpController *cpController, ParsedObject *parsedObject) override;

private:
    struct StartRun;
    struct DriveRun;
    // How a drive's step ended: its row is due, it was refused, or the
    // command or the drive loop ends here.
    enum class Outcome { Row, Refused, EndCommand, EndLoop };
    bool checkSanitizeOptions(StartRun &run);
    Outcome refuseDrive(StartRun &run, const DriveRun &d, const char *text);
    Outcome refuseWhileRunning(StartRun &run, DriveRun &d, U32 active, const char *text);
    Outcome queryValidity(StartRun &run, DriveRun &d);
    Outcome startOperation(StartRun &run, DriveRun &d);
    Outcome startSanitize(StartRun &run, DriveRun &d);
    Outcome startCopyback(StartRun &run, DriveRun &d);
    Outcome startSecureErase(StartRun &run, DriveRun &d);
    Outcome startErase(StartRun &run, DriveRun &d);
};

class StopDrvOps : public RaidDriveCp<StopDrvOps, TOKEN_CPID_STOP_DRV_OPERATION> {
public:
    KV_ANSWER_RESTS(StopDrvOps, AnswerRests::named())
    int process(CpController *cpController, ParsedObject *parsedObject) override;
};

// Pause and resume share one flow; `resume` picks the texts and commands.
class SuspendResumeDrvOps : public DriveCpBase {
protected:
    int run(CpController *cpController, ParsedObject *parsedObject, bool resume);
};

class PauseDrvOps : public RaidDriveCp<PauseDrvOps, TOKEN_CPID_PAUSE_DRV_OPERATION, SuspendResumeDrvOps> {
public:
    KV_ANSWER_RESTS(PauseDrvOps, AnswerRests::named())
    int process(CpController *c, ParsedObject *p) override { return run(c, p, false); }
};

class ResumeDrvOps : public RaidDriveCp<ResumeDrvOps, TOKEN_CPID_RESUME_DRV_OPERATION, SuspendResumeDrvOps> {
public:
    KV_ANSWER_RESTS(ResumeDrvOps, AnswerRests::named())
    int process(CpController *c, ParsedObject *p) override { return run(c, p, true); }
};
