#pragma once
// "/cx show|set|get|delete snapdump": the controller's snapshot dumps, their
// settings, the stored dumps' list, fetching them into files and deleting
// them.
#include <string>
#include <vector>

#include "AnswerRests.h"
#include "MWCliRootCp.h"
#include "TolvTypes.h"

class Adapter;
namespace json {
class Object;
}

class SnapdumpCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        SnapdumpCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and snapdump records: every read it makes is one its rows rest on"))
    explicit SnapdumpCp(unsigned short ctrlType);
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~SnapdumpCp() override {}

    static SnapdumpCp *create(unsigned short ctrlType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int handleShowSnapdump(CpController *cpControllerPtr);
    int handleSetSnapdump(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr);
    int handleGetSnapdump(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr);
    int handleClearSnapdump(CpController *cpControllerPtr);
    int handleTriggerSnapdump(CpController *cpControllerPtr);
    void formOpStat(U8 adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                    json::Object &objStat);

private:
    void addRow(const std::string &key, int code, const std::string &msg);
    int adapterOf(CpController *cpControllerPtr, Adapter **adp);
    // The header list: a 40-byte probe, then the whole list when it holds
    // more than one header. 0, the failing read's status, or -1.
    int readHeaders(Adapter *adp, std::vector<U8> &list, int &firstStatus);

    std::string opStat;
    U8 display_;
};
