/*
 * Turns the processor list into one constant table and answers from it: serves() and ids() read a
 * row's registration rule, while process() logs the row's name and fails the command with -1.
 */
#include "PendingCp.h"

#include "DebugLog.h"

const char *const PENDING_CP_MESSAGE = "This command is not available in this build";

namespace {
const PendingCpInfo kInfo[PENDING_COUNT] = {
#define KLV_PENDING_INFO(name, types, id1, id2) {#name, types, {id1, id2}},
    KLV_PENDING_PROCESSORS(KLV_PENDING_INFO)
#undef KLV_PENDING_INFO
};
} // namespace

const PendingCpInfo &pendingCpInfo(int index) { return kInfo[index]; }

bool PendingCpBase::serves(int index, unsigned short controllerType) {
    unsigned types = kInfo[index].types;
    // Tested before the switch, so a type without a case of its own, such as 3, is still served by
    // SusCtrP.
    if (types == CP_TYPE_ANY)
        return true;
    switch (controllerType) {
    case 0:
        return (types & CP_TYPE_0) != 0;
    case 7:
        return (types & CP_TYPE_7) != 0;
    case 15:
        return (types & CP_TYPE_15) != 0;
    case 16:
        return (types & CP_TYPE_16) != 0;
    default:
        return false;
    }
}

ArrayList<unsigned short> *PendingCpBase::ids(int index) {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    // An id of 0 is an empty place: {18, 19} gives two ids, {113, 0} gives one.
    for (unsigned short id : kInfo[index].ids)
        if (id != 0)
            list->add(id);
    return list;
}

int PendingCpBase::process(CpController *, ParsedObject *) {
    DEBUG_LOG(WARNING, "%s: command family not built", className());
    setError(-1, PENDING_CP_MESSAGE);
    return -1;
}
