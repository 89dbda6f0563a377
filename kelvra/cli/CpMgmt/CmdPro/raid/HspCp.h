#pragma once
// Hot spares: add (global or dedicated) and delete.
#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "KlvCpIds.h"

class AddHSPCp : public RaidDriveCp<AddHSPCp, TOKEN_CPID_ADD_HSP_DRIVE> {
public:
    KV_ANSWER_RESTS(AddHSPCp, AnswerRests::named())
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    // The arrays of a dedicated spare; on failure it has answered and hands
    // out no list.
    int getDedicatedArrayList(CmdObject *cmd, ReArrayList **out);
};

class DeleteHSPCp : public RaidDriveCp<DeleteHSPCp, TOKEN_CPID_DELETE_HSP_DRIVE> {
public:
    KV_ANSWER_RESTS(DeleteHSPCp, AnswerRests::named())
    int process(CpController *cpController, ParsedObject *parsedObject) override;
};
