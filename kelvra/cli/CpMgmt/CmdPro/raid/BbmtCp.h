/*
 * Declares the processor that callers obtain through create, which may give null, and run through
 * process; PartialOpStatus fills one result row for a drive.
 */
#pragma once
// The bad-block management log of virtual drives: shown and cleared.
#include <string>

#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"

class CpController;
namespace json {
class Object;
}

class BbmtCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(BbmtCp, AnswerRests::named())
    explicit BbmtCp(unsigned short) {}
    static BbmtCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    void PartialOpStatus(unsigned char ctrl, unsigned char vd, int code, const std::string &text, json::Object &row);
};
