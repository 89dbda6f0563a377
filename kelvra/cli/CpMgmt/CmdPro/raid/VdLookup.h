#pragma once
// Helpers the virtual-drive commands share: message texts of the edition
// and volume look-up in a RAID manager's list.
#include <string>

#include "RaidManager.h"
#include "Resource.h"

namespace vdcmd {

// CLI message `row` with the edition's terms filled in.
inline std::string cliText(int row) {
    const char *m = Resource::getInstance()->getCliMessage(row);
    return m ? m : "";
}

inline VdId *idOf(VirtualDisk *vd) { return vd ? dynamic_cast<VdId *>(vd->getId()) : nullptr; }

// Display number of a volume, 0xFF when it has none.
inline U8 displayIdOf(VirtualDisk *vd) {
    VdId *id = idOf(vd);
    return id ? id->getDisplayId() : 0xFF;
}

// The manager's volume list sorted by display number, or null when it has none.
inline VdList *sortedVdList(RaidManager *rm) {
    VdList *list = nullptr;
    if (!rm)
        return nullptr;
    rm->getVdList(&list);
    if (list)
        rm->sortVdList(list);
    return list;
}

// The volume of the list whose target id has the low byte `t`.
inline VirtualDisk *vdByTarget(VdList *list, unsigned t) {
    for (U16 k = 0; list && k < list->getCount(); ++k) {
        VdId *id = idOf(list->get(k));
        if (id && (id->getTargetId() & 0xFF) == t)
            return list->get(k);
    }
    return nullptr;
}

} // namespace vdcmd
