#pragma once
// "/cx show energypack": the state of the energy pack that protects the
// write cache, served for the edition with OEM id 3 only.
#include <string>

#include "MWCliRootCp.h"
#include "TzStructs.h"

class Adapter;
namespace json {
class Object;
}

class ShwMcCp : public MWCliRootCp {
public:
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
