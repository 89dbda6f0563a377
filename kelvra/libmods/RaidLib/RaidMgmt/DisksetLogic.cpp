/*
 * Keeps one drive-mixing table per controller, made on first request and filled by the first Init;
 * until then the zeroed table refuses every pair, even two equal kinds.
 */
#include "DisksetLogic.h"

namespace {

// The tables of the running command, by controller.
std::map<Controller *, DisksetLogic *> &tables() {
    static std::map<Controller *, DisksetLogic *> *t = new std::map<Controller *, DisksetLogic *>();
    return *t;
}

} // namespace

DisksetLogic *DisksetLogic::Getinstance(Controller *controller) {
    DisksetLogic *&t = tables()[controller];
    if (!t)
        t = new DisksetLogic();
    return t;
}

void DisksetLogic::releaseAll() {
    for (auto &entry : tables())
        delete entry.second;
    tables().clear();
}

void DisksetLogic::Init(bool allowMixSSDHDD, bool allowSSDMix, bool allowHDDMix) {
    // Later calls leave the first permissions in force until releaseAll drops the table.
    if (TableInitialized)
        return;
    allowMixSSDHDDInLD = allowMixSSDHDD;
    allowSSDMixInLD = allowSSDMix;
    allowHDDMixInLD = allowHDDMix;
    BuildTTable();
    TableInitialized = true;
}

void DisksetLogic::BuildTTable() {
    const bool M = allowMixSSDHDDInLD, S = allowSSDMixInLD, H = allowHDDMixInLD;
    // Symmetric with a true diagonal, so the order of the two indexes does not matter. With only H
    // true, kinds 0 and 1 may mix, while 0 and 2 may not.
    const bool t[4][4] = {
        {true, H, M, M},
        {H, true, M, M},
        {M, M, true, S},
        {M, M, S, true},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            TTable[r][c] = t[r][c];
}

bool DisksetLogic::isValidDiskCombination(int a, int b) const {
    if (a < 0 || b < 0 || a >= 4 || b >= 4)
        return false;
    return TTable[a][b];
}
