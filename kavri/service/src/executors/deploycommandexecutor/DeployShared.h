#pragma once
// Small helpers shared by the deploy, finish and verify executors.
#include "CCommandExecutor.h"
#include "CGlobal.h"
#include "KavriRestConstants.h"
#include "MessageId.h"

#include <QString>

namespace deploy {

inline const QString kTool = kavri::rest::kToolPage;
inline const QString kSettings = QStringLiteral("Settings");
inline const QString kBootTimeFormat = QStringLiteral("yyyyMMddhhmmss");

inline bool same(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }
inline bool has(const QString &a, const char *b) { return a.contains(QLatin1String(b), Qt::CaseInsensitive); }

// The executor's message on the console (when it may print) and in the log:
// severity 0 information, 1 error.
inline void show(CCommandExecutor &executor, const QString &text, int severity = 0, bool newline = true) {
    executor.showMessage(text, false, newline, severity, 0);
}

// Moves the request with no additional messages.
inline int moveRequest(CCommandExecutor &executor, const QString &state, int code) {
    QList<int> extra;
    QList<QStringList> args;
    return executor.updateInstallState(state, code, extra, args, QString());
}

// A request state the controller did not take fails the command: said on
// the console, unless the state update already said why. Returns `moved`.
inline int sayNotStored(CCommandExecutor &executor, int moved, const QString &state) {
    if (moved != 0 && moved != MessageId::StateChangedInServerSettings)
        show(executor, QStringLiteral("Failed to update the deploy status to %1").arg(state), 1);
    return moved;
}

inline void flushAudit() {
    if (CGlobal::globalLogger)
        CGlobal::globalLogger->flushAuditLog();
}

} // namespace deploy
