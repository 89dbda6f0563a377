// CReport: the inventory section.
#include "CReport.h"

#include "SettingsCommon.h"

using namespace settingscmd;

namespace {

QString text(const HSharedPtr &r, const QString &member) {
    bool ok = false;
    return r ? r->getString(member, ok) : QString();
}

} // namespace

bool CReport::fillInventoryTable(int form) {
    m_inventory.reset(new CHIntent());
    CHIntent stored;
    if (m_facade)
        m_facade->readSystemInventory(stored);
    bool any = false;
    bool ok = false;
    const auto present = [&](const QString &member) {
        if (m_facade && m_facade->loadClassRecord(kInventory, member) && stored.hasMember(member))
            return true;
        KAVRI_LOG(
            CLogger::Info,
            QStringLiteral("Field %1 does not exist in %2 namespace").arg(member, QStringLiteral("CSystemInventory")));
        return false;
    };
    const auto copyFlag = [&](const QString &member) {
        if (!present(member))
            return false;
        const bool on = stored.getBool(member, ok);
        m_inventory->setString(member, on ? QStringLiteral("Yes") : QStringLiteral("No"));
        any = true;
        return on;
    };
    if (form == 1) {
        copyFlag(QStringLiteral("IsInstallerSuccess"));
        if (present(QStringLiteral("NodeStatus"))) {
            m_inventory->setString(QStringLiteral("NodeStatus"), stored.getString(QStringLiteral("NodeStatus"), ok));
            any = true;
        }
    }
    const bool hasFailed = copyFlag(QStringLiteral("HasFailedDependencies"));
    copyFlag(QStringLiteral("HasOmittedComponents"));
    copyFlag(QStringLiteral("RebootRequiredAfterDeploy"));
    if (present(QStringLiteral("ComponentCount"))) {
        const int count = static_cast<int>(stored.getLongLong(QStringLiteral("ComponentCount"), ok));
        m_inventory->setInt(QStringLiteral("ComponentCount"), count);
        any = true;
        if (count > 0) {
            for (const char *m : {"SoftwareAndDriverComponentCount", "FirmwareComponentCount"})
                if (present(QLatin1String(m)))
                    m_inventory->setInt(QLatin1String(m), static_cast<int>(stored.getLongLong(QLatin1String(m), ok)));
            if (present(QStringLiteral("ComponentInventory")))
                m_inventory->setHIntentList(QStringLiteral("ComponentInventory"),
                                            stored.getHIntentList(QStringLiteral("ComponentInventory"), ok), false);
        }
    }
    if (hasFailed && present(QStringLiteral("FailedDependencyComponents")))
        m_inventory->setHIntentList(QStringLiteral("FailedDependencyComponents"),
                                    stored.getHIntentList(QStringLiteral("FailedDependencyComponents"), ok), false);
    return any;
}

void CReport::printInventoryReport(int form) {
    bool ok = false;
    const bool deployed = m_facade && m_facade->loadClassRecord(kInventory, QStringLiteral("IsInstallerSuccess"));
    const QString rule(deployed ? 20 : 71, QLatin1Char('-'));
    printLine(QString());
    printLine(rule);
    printLine(deployed ? QStringLiteral("[ INVENTORY REPORT ]")
                       : QStringLiteral("[ INVENTORY REPORT ] <The report is based on the staging results alone>"));
    printLine(rule);
    printLine(QString());
    const int count = static_cast<int>(m_inventory->getLongLong(QStringLiteral("ComponentCount"), ok));
    const int components = ok ? count : 0;
    QStringList rows = {QStringLiteral("ComponentCount"), QStringLiteral("HasFailedDependencies"),
                        QStringLiteral("HasOmittedComponents")};
    if (form == 1)
        rows << QStringLiteral("IsInstallerSuccess") << QStringLiteral("NodeStatus");
    rows << QStringLiteral("RebootRequiredAfterDeploy");
    for (const QString &r : rows)
        if (m_inventory->hasMember(r))
            printPair(r, text(m_inventory, r));
    if (components <= 0)
        return;
    const bool direct = m_facade && m_facade->getBool(kSettings, QStringLiteral("DirectDeploy"));
    int softwareCount = 0, firmwareCount = 0;
    if (!direct) {
        for (const char *m : {"SoftwareAndDriverComponentCount", "FirmwareComponentCount"}) {
            if (!m_inventory->hasMember(QLatin1String(m)))
                continue;
            printPair(QLatin1String(m), text(m_inventory, QLatin1String(m)));
            (qstrcmp(m, "FirmwareComponentCount") == 0 ? firmwareCount : softwareCount) =
                static_cast<int>(m_inventory->getLongLong(QLatin1String(m), ok));
        }
    }
    if (m_inventory->hasMember(QStringLiteral("ComponentInventory"))) {
        const HIntentList list = m_inventory->getHIntentList(QStringLiteral("ComponentInventory"), ok);
        if (direct) {
            printComponentList(QStringLiteral("Components"), list, form);
        } else {
            HIntentList software, firmware;
            splitComponentsByType(list, software, firmware);
            if (softwareCount > 0)
                printComponentList(QStringLiteral("SOFTWARE AND DRIVER COMPONENTS"), software, form);
            if (firmwareCount > 0)
                printComponentList(QStringLiteral("FIRMWARE COMPONENTS"), firmware, form);
        }
    }
    const HIntentList failed = m_inventory->getHIntentList(QStringLiteral("FailedDependencyComponents"), ok);
    if (failed.isEmpty())
        return;
    printLine(QString());
    printLine(QStringLiteral("FAILED DEPENDENCY COMPONENTS"));
    printLine(QString());
    int n = 0;
    for (const HSharedPtr &r : failed) {
        printLine(QStringLiteral("Component %1)").arg(++n));
        printLine(QString());
        for (const char *m : {"ComponentFileName", "ComponentName", "VersionInBaseline"})
            if (r && r->hasMember(QLatin1String(m)))
                printPair(QLatin1String(m), text(r, QLatin1String(m)));
        if (r && r->hasMember(QStringLiteral("ReasonForFailedDependency"))) {
            printPair(QStringLiteral("ReasonForFailedDependency"),
                      QStringLiteral("Following components or libraries are not installed on the system"));
            for (const QString &part : text(r, QStringLiteral("ReasonForFailedDependency")).split(QLatin1Char(',')))
                printPair(QString(30, QLatin1Char(' ')), part);
        }
    }
}

void CReport::splitComponentsByType(const HIntentList &components, HIntentList &softwareAndDrivers,
                                    HIntentList &firmware) {
    for (const HSharedPtr &c : components) {
        const QString type = text(c, QStringLiteral("ComponentType"));
        const bool software = same(type, "software") || same(type, "driver");
        if (!software && !same(type, "firmware")) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Component %1 is not Software or Driver or Firmware")
                                         .arg(text(c, QStringLiteral("ComponentFileName"))));
            continue;
        }
        HSharedPtr copy(new CHIntent());
        for (const char *m : {"ComponentFileName", "ComponentName", "DeploymentResult", "InstalledVersion",
                              "PreviousInstalledVersion", "RebootRequired", "VersionInBaseline"})
            copy->setString(QLatin1String(m), text(c, QLatin1String(m)));
        (software ? softwareAndDrivers : firmware).append(copy);
    }
}

void CReport::printComponentList(const QString &heading, const HIntentList &components, int form) {
    printLine(QString());
    printLine(heading);
    int n = 0;
    for (const HSharedPtr &c : components) {
        printLine(QString());
        printLine(QStringLiteral("Component %1)").arg(++n));
        printLine(QString());
        for (const char *m : {"ComponentFileName", "ComponentName", "DeploymentResult", "InstalledVersion",
                              "PreviousInstalledVersion", "VersionInBaseline", "RebootRequired"}) {
            const QString member = QLatin1String(m);
            if (form == 0 &&
                (member == QLatin1String("DeploymentResult") || member == QLatin1String("PreviousInstalledVersion")))
                continue;
            if (!c || !c->hasMember(member))
                continue;
            const QString value = text(c, member);
            if (member == QLatin1String("VersionInBaseline") && value.isEmpty())
                continue;
            printPair(member, value);
        }
    }
}
