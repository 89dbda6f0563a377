#pragma once
// Small helpers shared by the settings, activation, service and report units.
#include "CGlobal.h"
#include "KavriRestConstants.h"

#include <QString>

namespace settingscmd {

inline const QString kTool = kavri::rest::kToolPage;
inline const QString kSettings = QStringLiteral("Settings");
inline const QString kAppliance = QStringLiteral("QarnServerSettings");
inline const QString kInventory = QStringLiteral("SystemInventory");

inline bool same(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }
inline bool has(const QString &a, const char *b) { return a.contains(QLatin1String(b), Qt::CaseInsensitive); }
inline bool endsWithIng(const QString &state) { return state.endsWith(QLatin1String("ing"), Qt::CaseInsensitive); }

// One record of the controller's event log.
inline void auditRecord(const QString &text) {
    if (CGlobal::globalLogger)
        CGlobal::globalLogger->logAudit(text, 0, QString(), false, 3, QStringLiteral("1"));
}

} // namespace settingscmd
