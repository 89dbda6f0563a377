#include "TaskQueueClasses.h"

CZUVTaskQueueNS::CZUVTaskQueueNS() { setClassName(QStringLiteral("CZUVTaskQueueNS")); }

CZUVInstallSetComponent::CZUVInstallSetComponent() {
    setClassName(QStringLiteral("CZUVInstallSetComponent"));
    for (const char *name : {"id", "name", "filename", "sequence_name"})
        setString(QLatin1String(name), QString(""));
    setLongLong(QStringLiteral("waittime"), 0);
    setLongLong(QStringLiteral("action"), 0);
    for (const char *name : {"version", "installed_version"})
        setString(QLatin1String(name), QString(""));
    setBool(QStringLiteral("locked"), false);
    setString(QStringLiteral("type"), QString(""));
    setLongLong(QStringLiteral("criticality"), 0);
    setStringList(QStringLiteral("updatableby"), QStringList());
    setLongLong(QStringLiteral("size"), 0);
    setLongLong(QStringLiteral("activates"), 0);
    setString(QStringLiteral("deviceGUID"), QString(""));
    setStringList(QStringLiteral("targetGUIDs"), QStringList());
    setString(QStringLiteral("uri"), QString(""));
}
