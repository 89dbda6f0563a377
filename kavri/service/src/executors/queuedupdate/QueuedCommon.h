#pragma once
// Names and small readers shared by the parts of the queued-update executor.
#include "HIntent.h"
#include "KavriRestConstants.h"

#include <QString>

namespace queued {

inline const QString kTool = kavri::rest::kToolPage;
inline const QString kSettings = QStringLiteral("Settings");

inline bool same(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// A text member of a record; empty when the record or the member is missing.
inline QString member(const HSharedPtr &r, const char *name) {
    bool ok = false;
    return r ? r->getString(QLatin1String(name), ok) : QString();
}

} // namespace queued
