#pragma once
// "/cx/bbu set ..." and "/cx/bbu start learn" (and the same on /cx/vlt): the
// learn-cycle properties, sleep, seal and the learn command, one answer row
// per option.
#include <string>

#include "AnswerRests.h"
#include "MWCliRootCp.h"
#include "TolvTypes.h"

namespace json {
class Object;
}

class StBbuCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(StBbuCp, AnswerRests::named())
    explicit StBbuCp(unsigned short ctrlType);
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~StBbuCp() override {}

    static StBbuCp *create(unsigned short ctrlType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int sendCmd(U32 cmd, U8 *dataBuffer, CpController *cpControllerPtr);
    void formOpStat(U8 adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                    json::Object &objErrStat, json::Object &objStat);
    int getCurrentTime(CpController *cpControllerPtr, U32 *currentTimeInSec);
    static long CalcdstInSec();

private:
    std::string outputStr;
    bool isVlt;
};
