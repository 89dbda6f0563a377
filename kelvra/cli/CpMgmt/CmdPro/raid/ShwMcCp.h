#pragma once
// "/cx show energypack": the state of the energy pack that protects the
// write cache, served for the edition with OEM id 3 only.
#include <string>

#include "AnswerRests.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

class Adapter;
namespace json {
class Object;
}

class ShwMcCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        ShwMcCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and personality records: every read it makes is one its rows rest on"))
    explicit ShwMcCp(unsigned short ctrlType);
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~ShwMcCp() override {}

    static ShwMcCp *create(unsigned short ctrlType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    void formOpStat(const std::string &valStr, json::Object &objStat);

private:
    Adapter *adpPtr;
    TZ_BBU_STATUS tzBbuStatus_;
};
