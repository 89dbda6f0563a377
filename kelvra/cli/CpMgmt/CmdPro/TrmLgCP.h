#pragma once
// "/cx show termlog", "/cx set termlog=..." and "/cx delete termlog": the
// firmware's terminal log, its contents and its battery-backed setting.
#include <string>

#include "MWCliRootCp.h"

namespace json {
class Object;
}

class TrmLgCP : public MWCliRootCp {
public:
    TrmLgCP() {}
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~TrmLgCP() override {}

    static TrmLgCP *create(unsigned short ctrlType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int sendTTYLogCmd(unsigned short length, unsigned int offset, char *buffer, CpController *cpControllerPtr);
    void formOpStat(unsigned char adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                    json::Object &objStat);

private:
    int dumpContents(CpController *cpControllerPtr, int display);
};
