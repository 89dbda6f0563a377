#pragma once
// "/cx show dequeuelog file=<path>": the controller's debug queue copied
// into a binary file (its description, then its data).
#include "AnswerRests.h"
#include "MWCliRootCp.h"

class DeqLgCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        DeqLgCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and diagnostic records: every read it makes is one its rows rest on"))
    DeqLgCp() {}
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~DeqLgCp() override {}

    static DeqLgCp *create(unsigned short ctrlType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int sendTTYLogCmd(unsigned int length, unsigned int offset, unsigned int mbox1, unsigned char *buffer,
                      CpController *cpControllerPtr);
};
