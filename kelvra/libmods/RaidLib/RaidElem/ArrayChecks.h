#pragma once
// Checks on arrays shared by the disk group and virtual drive views.
#include "RaidConfig.h"

// Whether an array is present and foreign; a missing array counts as not foreign.
inline int isPresentArrForeign(Array *a, bool *foreign) {
    *foreign = false;
    bool missing = false;
    int st = a->isArrMissing(&missing);
    if (st != 0 || missing)
        return st;
    return a->isArrForeign(foreign);
}
