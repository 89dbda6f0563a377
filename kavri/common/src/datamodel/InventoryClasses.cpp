#include "InventoryClasses.h"

namespace {

void setTexts(CHIntent &record, std::initializer_list<const char *> names) {
    for (const char *name : names)
        record.setString(QString::fromLatin1(name), QString(""));
}

} // namespace

CSystemInventory::CSystemInventory() {
    setClassName(QStringLiteral("CSystemInventory"));
    setHIntent(QStringLiteral("FailedDependencyComponents"), HSharedPtr(new CFailedDependencyComponents()), true);
    setHIntent(QStringLiteral("ComponentInventory"), HSharedPtr(new CComponentInventory()), true);
    setBool(QStringLiteral("IsInstallerSuccess"), false);
    setBool(QStringLiteral("hasFailedDependency"), false);
    setBool(QStringLiteral("HasOmittedComponents"), false);
    setString(QStringLiteral("NodeStatus"), QString(""));
    setBool(QStringLiteral("RebootRequiredAfterDeploy"), false);
    setInt(QStringLiteral("ComponentCount"), 0);
    setInt(QStringLiteral("SoftwareAndDriverComponentCount"), 0);
    setInt(QStringLiteral("FirmwareComponentCount"), 0);
    enablePersistence();
}

CFailedDependencyComponents::CFailedDependencyComponents() {
    setClassName(QStringLiteral("CFailedDependencyComponents"));
    setTexts(*this, {"ComponentFile", "ComponentName", "ComponentType", "VersionInBaseline", "InstalledVersion",
                     "ReasonForFailedDependency"});
    enablePersistence();
}

CComponentInventory::CComponentInventory() {
    setClassName(QStringLiteral("CComponentInventory"));
    setTexts(*this, {"ComponentFile", "ComponentName", "ComponentType", "VersionInBaseline", "InstalledVersion",
                     "PreviousInstalledVersion", "RebootRequired", "DeploymentResult"});
    enablePersistence();
}

COrvoData::COrvoData() {
    setClassName(QStringLiteral("COrvoData"));
    setString(QStringLiteral("BaselineUri"), QString(""));
    setBool(QStringLiteral("EnableZuvQueuedUpdates"), true);
    setHIntent(QStringLiteral("InstallState"), HSharedPtr(new COrvoInstallState()), true);
    setHIntent(QStringLiteral("InstallSchedule"), HSharedPtr(new COrvoInstallSchedule()), true);
    setString(QStringLiteral("InstallType"), QString(""));
    setString(QStringLiteral("etag"), QString(""));
    setBool(QStringLiteral("isWriteSynced"), true);
    enablePersistence();
}

COrvoInstallState::COrvoInstallState() {
    setClassName(QStringLiteral("COrvoInstallState"));
    setHIntentList(QStringLiteral("AdditionalMessageIDs"), HIntentList(), true);
    setString(QStringLiteral("InstallOrStageOccurredViaMode"), QString(""));
    setString(QStringLiteral("InstalledStateTimestamp"), QString(""));
    setString(QStringLiteral("MessageID"), QString(""));
    setString(QStringLiteral("State"), QStringLiteral("Uninitialized"));
    enablePersistence();
}

COrvoInstallSchedule::COrvoInstallSchedule() {
    setClassName(QStringLiteral("COrvoInstallSchedule"));
    setTexts(*this, {"DateTime", "ScheduleOptions", "ScheduleType", "ScheduledDelayedDateTime"});
    enablePersistence();
}
