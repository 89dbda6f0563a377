#pragma once
// "/cx set personality behavior=<JBOD|NONE> [options] [immediate]": the
// auto-configuration behaviour that goes with the personality, and its
// options.
#include <string>

#include "AnswerRests.h"
#include "MWCliRootCp.h"

class SetPersonalityCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        SetPersonalityCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and personality records: every read it makes is one its rows rest on"))
    explicit SetPersonalityCp(unsigned short) {}
    ~SetPersonalityCp() override {}
    static SetPersonalityCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    void formOpStat(U8 adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                    json::Object &objStat);
};
