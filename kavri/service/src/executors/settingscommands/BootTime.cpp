#include "BootTime.h"

#include "CGlobal.h"

namespace boottime {

Since compare(const QString &recorded, const QDateTime &current) {
    const QDateTime then = QDateTime::fromString(recorded.trimmed(), QStringLiteral("yyyyMMddhhmmss"));
    if (!then.isValid() || !current.isValid())
        return Since::Unknown;
    const qint64 delta = then.secsTo(current);
    if (delta > 5)
        return Since::Later;
    if (delta < -5)
        return Since::Earlier;
    return Since::Same;
}

QDateTime currentBootTime() {
    QDateTime boot;
    if (!CGlobal::getSystemUptime(boot))
        return QDateTime();
    return boot;
}

} // namespace boottime
