#pragma once
// "/cx show termlog", "/cx set termlog=..." and "/cx delete termlog": the
// firmware's terminal log, its contents and its battery-backed setting.
#include <functional>
#include <string>

#include "AnswerRests.h"
#include "MWCliRootCp.h"

namespace json {
class Object;
}

class TrmLgCP : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        TrmLgCP,
        AnswerRests::onEveryRead(
            "reads only the controller's information and terminal log: every read it makes is one its rows rest on"))
    TrmLgCP() {}
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~TrmLgCP() override {}

    static TrmLgCP *create(unsigned short ctrlType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    static int sendTTYLogCmd(unsigned short length, unsigned int offset, char *buffer, CpController *cpControllerPtr);
    void formOpStat(unsigned char adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                    json::Object &objStat);
    // Reads the terminal log from its start and hands each piece's text to
    // `piece`; 0, the failing read's status, or -1 for a piece out of order,
    // too long, or a log that does not end.
    static int readTermLog(CpController *cpControllerPtr, const std::function<void(const char *)> &piece);

private:
    int dumpContents(CpController *cpControllerPtr, int display);
};
