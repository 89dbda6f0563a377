#pragma once
// Online capacity expansion of virtual drives without adding drives: the
// view of how far each drive can grow, and the growth itself.
#include <string>

#include "ArList.h"
#include "MWCliRootCp.h"
#include "RaidConfig.h"

class CpController;
class KeyValueAdapter;

class ExpandVdCp : public MWCliRootCp {
public:
    explicit ExpandVdCp(unsigned short) {}
    static ExpandVdCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    int process_show(KeyValueAdapter &kv);
    int process_expand(KeyValueAdapter &kv);
    int returnStatus(int status, std::string text);
    static int deleteArrSpInfoList(ArrayList<ArraySpaceInfo *> *list);
};
