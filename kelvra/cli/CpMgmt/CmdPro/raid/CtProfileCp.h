#pragma once
// "/cx show profile" and "/cx set profile profileid=<id>": the controller's
// profiles (limits tied to a personality) and the choice of one.
#include <string>

#include "AnswerRests.h"
#include "MWCliRootCp.h"

class CtProfileCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        CtProfileCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and profile records: every read it makes is one its rows rest on"))
    explicit CtProfileCp(unsigned short) {}
    ~CtProfileCp() override {}
    static CtProfileCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    // The profile rows into `arrSuccess`; 0, or 255 when the list cannot be read.
    U8 getCtrlProfileInfo(CpController *cpControllerPtr, json::Object &row);
    static std::string getProfileLegends();

private:
    int setProfile(CpController *cpControllerPtr, KeyValueAdapter &attrs, U8 support);
    json::Object objErr, objResp;
    json::Array arrSuccess;
};
