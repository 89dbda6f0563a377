/*
 * Declares the delete command: process handles selected volumes itself and passes a request for
 * the whole configuration to process_vall, and both report through returnStatus.
 */
#pragma once
// Virtual-drive commands of RAID controllers: deletion of virtual drives and
// of the whole configuration.
#include <string>

#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"

class CpController;
class KeyValueAdapter;

class CpDelVD : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(CpDelVD, AnswerRests::named())
    explicit CpDelVD(unsigned short) {}
    static CpDelVD *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int process(CpController *cpController, ParsedObject *parsedObject) override;
    int process_vall(KeyValueAdapter &kv);
    // opStat is taken by value because the method may replace it with another text.
    int returnStatus(int retCode, std::string opStat, bool isAssociatedVd, bool isVD, bool isEPD);
    static std::string getLegends() { return "VD=Virtual Drive/Logical Drive\n "; }
};
