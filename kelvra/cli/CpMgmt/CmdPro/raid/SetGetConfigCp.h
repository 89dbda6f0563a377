#pragma once
// "/cx get config file=<name>" and "/cx set config file=<name>": the
// controller's configuration saved to and restored from a backup file.
#include <string>

#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"

class CpController;
class KeyValue;
namespace UTILS {
template <class T>
class List;
}

class SetGetConfigCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(SetGetConfigCp, AnswerRests::named())
    explicit SetGetConfigCp(unsigned short);
    ~SetGetConfigCp() override {}
    static SetGetConfigCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    int saveCFG(CpController *ctrl, UTILS::List<KeyValue *> *attributes, std::string &description);
    int restoreCFG(CpController *ctrl, UTILS::List<KeyValue *> *attributes, std::string &description);

private:
    // The controller's RAID manager with a fresh snapshot, else false with
    // the answer or the description set.
    bool readyManager(CpController *ctrl, std::string &description);
};

// "/cx get vpd file=<name> [region=0|1]": the controller's VPD into a file.
class GetVPDCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        GetVPDCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and vital product data: every read it makes is one its rows rest on"))
    explicit GetVPDCp(unsigned short);
    ~GetVPDCp() override {}
    static GetVPDCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    // The report of a 256-byte record: 0 parsed, 1 not; `programmed` false
    // when a region-1 record does not start with the identifier tag.
    int getFormattedData(const U8 *buffer, int region, bool *programmed);
    const std::string &report() const { return formatbuffer; }

private:
    std::string formatbuffer;
};
