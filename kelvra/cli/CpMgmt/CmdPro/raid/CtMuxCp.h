#pragma once
// "/cx/mx show" and "/cx/mx set mode=internal|external|auto": the modes of the
// controller's switchable SAS connectors.
#include <string>

#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"
#include "json/elements.h"

class CpController;

class CtModeMuxCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        CtModeMuxCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and mode records: every read it makes is one its rows rest on"))
    explicit CtModeMuxCp(unsigned short) {}
    ~CtModeMuxCp() override {}
    static CtModeMuxCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    // The text of a mode code; null for codes without one.
    static const char *GetDispString(int mode);

private:
    void formShowmux(int status, int ctrl, unsigned char connector, const std::string &text);
    void formSetmux(int status, int ctrl, const std::string &text);
    int fail(int status);

    json::Array arrErr, arrSuccess;
    std::string outputStr, errorStr;
};
