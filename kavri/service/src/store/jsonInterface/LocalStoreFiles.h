#pragma once
// Class names and whole-file reads and writes shared by the local store's
// sources.
#include "HIntent.h"

#include <QString>

namespace localstore {

const QString kToolClass = QStringLiteral("CKavriData");
const QString kSettingsClass = QStringLiteral("CKavriSettingsData");
const QString kInventoryClass = QStringLiteral("CSystemInventory");
const QString kApplianceClass = QStringLiteral("COrvoData");

// The stored record of the class; empty when it does not load.
inline HSharedPtr loadFile(const QString &className) {
    bool ok = false;
    HSharedPtr record = CHIntent::loadMetadataFile(className, ok);
    return ok ? record : HSharedPtr();
}

inline void writeFile(const HSharedPtr &record, const QString &className) {
    bool ok = false;
    CHIntent::writeMetadataFile(record, className, ok);
}

} // namespace localstore
