#pragma once
// Online capacity expansion of virtual drives without adding drives: the
// view of how far each drive can grow, and the growth itself.
#include <string>

#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"
#include "RaidConfig.h"

class CpController;
class KeyValueAdapter;
class VirtualDisk;
namespace json {
class Object;
}

class ExpandVdCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(ExpandVdCp, AnswerRests::named())
    explicit ExpandVdCp(unsigned short) {}
    static ExpandVdCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    int process_show(KeyValueAdapter &kv);
    int process_expand(KeyValueAdapter &kv);
    int returnStatus(int status, std::string text);
    static int deleteArrSpInfoList(ArrayList<ArraySpaceInfo *> *list);

private:
    enum { kGoOn = 1 };
    // Adapter, support of the growth and the VD count; kGoOn, or the answer.
    int prologue(int *oem, U16 *vdCount);
    // Whether the command works on volume `vd`; an EPD it names gets a row.
    bool pick(KeyValueAdapter &kv, bool all, VirtualDisk *vd, unsigned *target, json::Object &show, bool *failed);
    // Rows for the named numbers that are no target id.
    void notFound(KeyValueAdapter &kv, bool *failed);
};
