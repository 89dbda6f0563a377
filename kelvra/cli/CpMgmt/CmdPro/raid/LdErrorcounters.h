#pragma once
// Reset of the rebuild error counters of virtual drives.
#include <string>

#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"

class CpController;
namespace json {
class Object;
}

class ldErrorcounters : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(ldErrorcounters,
                    AnswerRests::onEveryRead("one volume's error counters, read whole: every read is of that volume"))
    explicit ldErrorcounters(unsigned short) {}
    static ldErrorcounters *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    void crtDtldStatus(unsigned char ctrl, int code, const std::string &text, json::Object &row);
};
