#include "CQarnVrellAdapter.h"

#include "CGlobal.h"
#include "InventoryClasses.h"
#include "KavriServiceLinks.h"
#include "MessageId.h"

#include <QDir>
#include <QHash>

namespace {

QString text(const HSharedPtr &record, const char *name, bool *found = nullptr) {
    bool ok = false;
    const QString value = record ? record->getString(QLatin1String(name), ok) : QString();
    if (found)
        *found = ok;
    return value;
}

QString orNotInstalled(const QString &version) { return version.isEmpty() ? QStringLiteral("NotInstalled") : version; }

bool isRebootPending(const QString &result) {
    return result == QLatin1String("SuccessRebootRequired") ||
           result == QLatin1String("Success, reboot required to activate new version");
}

void copyResultTexts(const HSharedPtr &from, const HSharedPtr &to) {
    for (const char *name : {"ComponentSize", "ComponentInstallTimeInSecs", "ComponentStartTime", "ComponentEndTime"})
        to->setString(QLatin1String(name), text(from, name));
}

// Stores a list member; a member of another kind (the record's default
// single entry) is replaced.
bool setList(CHIntent &record, const QString &name, const HIntentList &list) {
    if (record.hasMember(name) && record.getMemberType(name) != CHIntent::typeHIntentList())
        record.removeMember(name);
    return record.setHIntentList(name, list, false);
}

bool setStrings(CHIntent &record, const QString &name, const QStringList &list) {
    if (record.hasMember(name) && record.getMemberType(name) != QMetaType::QStringList)
        record.removeMember(name);
    return record.setStringList(name, list);
}

// The component list of an inventory record; entries are copied so that the
// caller's record changes only when it is written back.
HIntentList componentsOf(const CHIntent &inventory) {
    bool ok = false;
    HIntentList copies;
    for (const HSharedPtr &c : inventory.getHIntentList(QStringLiteral("ComponentInventory"), ok))
        if (c)
            copies << HSharedPtr(c->clone());
    return copies;
}

} // namespace

int CQarnVrellAdapter::getInventoryResults(CHIntent &inventory) {
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("In CQarnVrellAdapter::getInventoryResults():%1\n").arg(timeOfDay.toString("H:m:s")));
    if (needsInstallComponents.isEmpty()) {
        inventory.setInt(QStringLiteral("ComponentCount"), 0);
        return 0;
    }
    HIntentList components;
    int softwareAndDriver = 0, firmware = 0;
    bool reboot = false;
    if (!buildComponentInventory(needsInstallComponents, components, softwareAndDriver, firmware, reboot))
        return 0;
    inventory.setBool(QStringLiteral("HasFailedDependencies"), failedDependenciesFound);
    inventory.setBool(QStringLiteral("HasOmittedComponents"), hasOmittedComponents);
    inventory.setString(QStringLiteral("NodeStatus"), QStringLiteral("ReadyToDeploy"));
    inventory.setBool(QStringLiteral("RebootRequiredAfterDeploy"), reboot);
    inventory.setInt(QStringLiteral("ComponentCount"), components.size());
    inventory.setInt(QStringLiteral("SoftwareAndDriverComponentCount"), softwareAndDriver);
    inventory.setInt(QStringLiteral("FirmwareComponentCount"), firmware);
    setList(inventory, QStringLiteral("ComponentInventory"), components);
    if (failedDependenciesFound)
        setList(inventory, QStringLiteral("FailedDependencyComponents"), failedDependencyComponents);
    if (!signatureFailedComponents.isEmpty()) {
        setList(inventory, QStringLiteral("FailedDependencyVerificationFailedComponents"), signatureFailedComponents);
        return MessageIds::CompSecurityVerficationFailed;
    }
    return 0;
}

// Every component is decided on its own: one without a file name (the key
// of every later step) is left out, the others are built with what they
// hold; the build fails only when no component could be built.
bool CQarnVrellAdapter::buildComponentInventory(const HIntentList &needsInstall, HIntentList &components,
                                                int &softwareAndDriverCount, int &firmwareCount, bool &rebootRequired) {
    softwareAndDriverCount = 0;
    firmwareCount = 0;
    rebootRequired = false;
    components.clear();
    for (const HSharedPtr &c : needsInstall) {
        bool hasName = false;
        const QString fileName = text(c, "filename", &hasName);
        if (!hasName || fileName.isEmpty()) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Skipping a needs install component without file name"));
            continue;
        }
        HSharedPtr record(new CHIntent(QStringLiteral("CComponentInventory")));
        record->setString(QStringLiteral("ComponentFileName"), fileName);
        record->setString(QStringLiteral("ComponentName"), text(c, "name"));
        const QString type = text(c, "typeofcomponent");
        record->setString(QStringLiteral("ComponentType"), type);
        if (type.compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0 ||
            type.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0)
            ++softwareAndDriverCount;
        else if (type.compare(QLatin1String("Firmware"), Qt::CaseInsensitive) == 0)
            ++firmwareCount;
        record->setString(QStringLiteral("VersionInBaseline"), text(c, "version"));
        record->setString(QStringLiteral("InstalledVersion"), orNotInstalled(text(c, "installedversion")));
        const QString reboot = text(c, "reboot_required");
        record->setString(QStringLiteral("RebootRequired"), reboot);
        if (!rebootRequired && (reboot.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0 ||
                                reboot.compare(QLatin1String("Required"), Qt::CaseInsensitive) == 0))
            rebootRequired = true;
        components << record;
    }
    return !components.isEmpty();
}

int CQarnVrellAdapter::updateDeployResults(CHIntent &inventory) {
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("In CQarnVrellAdapter::updateDeployResults():%1\n").arg(timeOfDay.toString("H:m:s")));
    const QString path = getInstallDetailsFilePath(newEngine);
    if (!kavri::files::exists(path)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("The %1 file does not exists.\n").arg(path));
        return 1;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Reading the report xml file %1\n").arg(path));
    const HSharedPtr report = CHIntent::parseXmlFile(path);
    if (!report) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Error in reading the file %1\n").arg(path));
        return 1;
    }
    bool ok = false;
    inventory.setBool(QStringLiteral("IsInstallerSuccess"), report->getBool(QStringLiteral("IsInstallerSuccess"), ok));
    inventory.setBool(QStringLiteral("HasOmittedComponents"),
                      report->getBool(QStringLiteral("HasOmittedComponents"), ok));
    const qlonglong code = report->getLongLong(QStringLiteral("NodeReturnCode"), ok);
    const int nodeCode = static_cast<int>(code);
    const int result = validateCommandResponse(nodeCode);
    inventory.setBool(QStringLiteral("RebootRequiredAfterDeploy"), result == 3);
    inventory.setString(QStringLiteral("NodeStatus"), convertToLumoNodeStatus(nodeCode));
    inventory.setLongLong(QStringLiteral("ComponentCount"), report->getLongLong(QStringLiteral("ComponentCount"), ok));

    const HSharedPtr results = report->getHIntent(QStringLiteral("ComponentResults"), ok);
    if (!results) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("ComponentResults section is empty in file %1").arg(path));
        return result;
    }
    results->convertToList(QStringLiteral("Component"));
    const HIntentList components = results->getHIntentList(QStringLiteral("Component"), ok);
    if (components.isEmpty()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("No components found in %1\n").arg(path));
    } else {
        const bool direct = metadata && metadata->getBool(QStringLiteral("Settings"), QStringLiteral("DirectDeploy"));
        const QString requestor =
            metadata ? metadata->getString(QStringLiteral("QARNKAVRI"), QStringLiteral("OperationRequestor"))
                     : QString();
        if (!direct && requestor.compare(QLatin1String("Zuv Rallypack"), Qt::CaseInsensitive) == 0) {
            mergeDeployedComponentResults(components, inventory);
        } else {
            // A fresh list of results: it counts its own components (the
            // type counts by what the staged inventory knew of them).
            buildDeployedComponentInventory(components, inventory);
            inventory.setBool(QStringLiteral("HasFailedDependencies"),
                              report->getBool(QStringLiteral("HasFailedDependencies"), ok));
            inventory.setInt(QStringLiteral("ComponentCount"), components.size());
            return result;
        }
    }
    const qlonglong firmware = inventory.getLongLong(QStringLiteral("FirmwareComponentCount"), ok);
    const qlonglong software = inventory.getLongLong(QStringLiteral("SoftwareAndDriverComponentCount"), ok);
    inventory.setLongLong(QStringLiteral("ComponentCount"), firmware + software);
    return result;
}

void CQarnVrellAdapter::buildDeployedComponentInventory(const HIntentList &results, CHIntent &inventory) {
    // Types known from the stage run, by file name: each record keeps its
    // type (empty for a component that was not staged), so that the counts
    // and the listed components agree.
    QHash<QString, QString> stagedTypes;
    for (const HSharedPtr &c : componentsOf(inventory))
        stagedTypes.insert(text(c, "ComponentFileName"), text(c, "ComponentType"));
    HIntentList list;
    QStringList failed;
    int firmware = 0, software = 0;
    for (const HSharedPtr &r : results) {
        HSharedPtr record(new CHIntent(QStringLiteral("CComponentInventory")));
        const QString fileName = text(r, "ComponentName");
        record->setString(QStringLiteral("ComponentFileName"), fileName);
        record->setString(QStringLiteral("ComponentName"), text(r, "ComponentDescription"));
        record->setString(QStringLiteral("InstalledVersion"), orNotInstalled(text(r, "InstalledVersion")));
        record->setString(QStringLiteral("PreviousInstalledVersion"), orNotInstalled(text(r, "PreviousVersion")));
        bool ok = false;
        record->setString(QStringLiteral("RebootRequired"), r->getLongLong(QStringLiteral("ResultCode"), ok) == 1
                                                                ? QStringLiteral("Yes")
                                                                : QStringLiteral("No"));
        record->setString(QStringLiteral("DeploymentResult"), text(r, "ComponentReturnCode"));
        const QString type = stagedTypes.value(fileName);
        record->setString(QStringLiteral("ComponentType"), type);
        record->setString(QStringLiteral("VersionInBaseline"), QString());
        copyResultTexts(r, record);
        const bool success = r->getBool(QStringLiteral("IsComponentSuccess"), ok);
        if (!success)
            failed << fileName;
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Component %1 IsComponentSuccess flag is %2").arg(fileName).arg(success ? 1 : 0));
        if (type.compare(QLatin1String("Firmware"), Qt::CaseInsensitive) == 0)
            ++firmware;
        else if (type.compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0 ||
                 type.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0)
            ++software;
        list << record;
    }
    setList(inventory, QStringLiteral("ComponentInventory"), list);
    if (!failed.isEmpty())
        setStrings(inventory, QStringLiteral("FailedComponents"), failed);
    inventory.setInt(QStringLiteral("FirmwareComponentCount"), firmware);
    inventory.setInt(QStringLiteral("SoftwareAndDriverComponentCount"), software);
}

int CQarnVrellAdapter::mergeDeployedComponentResults(const HIntentList &results, CHIntent &inventory) {
    QHash<QString, HSharedPtr> byName;
    for (const HSharedPtr &r : results)
        byName.insert(text(r, "ComponentName"), r);
    HIntentList entries = componentsOf(inventory);
    if (entries.isEmpty()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to read ComponentInventory from systeminventory"));
        return 1;
    }
    const QString ownComponent =
        metadata ? metadata->getString(QStringLiteral("QARNKAVRI"), QStringLiteral("KavriCompName")) : QString();
    QStringList failed;
    for (const HSharedPtr &e : entries) {
        const QString fileName = text(e, "ComponentFileName");
        const HSharedPtr r = byName.value(fileName);
        if (!r) {
            if (fileName.compare(ownComponent, Qt::CaseInsensitive) != 0)
                e->setString(QStringLiteral("DeploymentResult"), QStringLiteral("ComponentNotSelectedForDeploy"));
            continue;
        }
        e->setString(QStringLiteral("PreviousInstalledVersion"), orNotInstalled(text(r, "PreviousVersion")));
        e->setString(QStringLiteral("InstalledVersion"), orNotInstalled(text(r, "InstalledVersion")));
        bool ok = false;
        const bool success = r->getBool(QStringLiteral("IsComponentSuccess"), ok);
        if (!success)
            failed << fileName;
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Component %1 IsComponentSuccess flag is %2").arg(fileName).arg(success ? 1 : 0));
        e->setString(QStringLiteral("DeploymentResult"), text(r, "ComponentReturnCode"));
        copyResultTexts(r, e);
    }
    setList(inventory, QStringLiteral("ComponentInventory"), entries);
    if (!failed.isEmpty())
        setStrings(inventory, QStringLiteral("FailedComponents"), failed);
    return 0;
}

int CQarnVrellAdapter::updateActivationResults(CHIntent &inventory, bool directActivation) {
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("In CQarnVrellAdapter::updateActivationResults():%1\n").arg(timeOfDay.toString("H:m:s")));
    inventory.setString(QStringLiteral("NodeStatus"), QStringLiteral("Success"));
    HIntentList entries = componentsOf(inventory);
    if (entries.isEmpty()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to read ComponentInventory from systeminventory"));
        return 1;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Component Inventory is getting updated after activation\n"));
    if (directActivation || offline) {
        bool changed = false;
        for (const HSharedPtr &e : entries) {
            if (isRebootPending(text(e, "DeploymentResult"))) {
                e->setString(QStringLiteral("DeploymentResult"), QStringLiteral("Success"));
                changed = true;
            }
        }
        setList(inventory, QStringLiteral("ComponentInventory"), entries);
        return changed ? 0 : 1;
    }
    for (const HSharedPtr &e : entries) {
        if (isRebootPending(text(e, "DeploymentResult")) && !pendingInstallNames.contains(text(e, "ComponentFileName")))
            e->setString(QStringLiteral("DeploymentResult"), QStringLiteral("Success"));
    }
    return setList(inventory, QStringLiteral("ComponentInventory"), entries) ? 0 : 1;
}

bool CQarnVrellAdapter::compareComponents(CHIntent &inventory, const QStringList &exclusions) {
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("In CQarnVrellAdapter::compareComponents():%1\n").arg(timeOfDay.toString("H:m:s")));
    const HIntentList entries = componentsOf(inventory);
    if (entries.isEmpty()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to read ComponentInventory from systeminventory"));
        return true;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Getting component names from the system inventory"));
    const QStringList present = kavri::files::Folder(stagingDirectory)
                                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    for (const HSharedPtr &e : entries) {
        const QString name = text(e, "ComponentFileName");
        KAVRI_LOG(CLogger::Info, QStringLiteral("component names :%1\n").arg(name));
        if (exclusions.contains(name, Qt::CaseInsensitive)) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Skipping component since it is present in exclusion list\n"));
            continue;
        }
        if (!present.contains(name, Qt::CaseInsensitive)) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("one or more components are missing in staging directory\n"));
            return true;
        }
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("all the components are present in staging directory\n"));
    return false;
}
