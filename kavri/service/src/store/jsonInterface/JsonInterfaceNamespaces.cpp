// Whole controller pages in and out of the local store, request fields and
// the inventory copy.
#include "JsonInterface.h"
#include "LocalStoreFiles.h"

#include "CGlobal.h"

using namespace localstore;

namespace {

void markWritten(CHIntent &record, const QString &etag) {
    if (!etag.isEmpty())
        record.setString(QStringLiteral("etag"), etag);
    record.setBool(QStringLiteral("isWriteSynced"), true);
}

} // namespace

// ---- reading pages ----------------------------------------------------------

void CJsonInterface::readOrvoNamespace(COperatingSystemSettingsNS &model) {
    if (const HSharedPtr record = loadFile(kApplianceClass))
        model.assign(*record);
    else
        KAVRI_LOG(CLogger::Error, QStringLiteral("Could not get the Orvo NS values from DB"));
}

void CJsonInterface::readSettingsNamespace(CQarnToolsSettingsNS &model) {
    if (const HSharedPtr record = loadFile(kSettingsClass))
        model.assign(*record);
    else
        KAVRI_LOG(CLogger::Error, QStringLiteral("Could not get the Qarn Tools Settings values from DB"));
}

void CJsonInterface::readToolsNamespace(CQarnToolsNS &model) {
    if (const HSharedPtr record = loadFile(kToolClass))
        model.assign(*record);
    else
        KAVRI_LOG(CLogger::Error, QStringLiteral("Could not get the Qarn Tools values from DB"));
}

// ---- writing pages -------------------------------------------------------------

bool CJsonInterface::refusedBySyncRule(const QString &className, const QString &etag) {
    ensureClassInitialized(className);
    // The given etag is not compared with the stored one: any etag is refused
    // while the stored record is not in step with the controller.
    const bool synced = getBool(className, QStringLiteral("isWriteSynced"));
    if (!synced && !etag.isNull()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("The ETAG and isWriteSynced flags are not matching, invalidate the "
                                                 "current write operation and wait for sync"));
        return true;
    }
    return false;
}

int CJsonInterface::writeToolsNamespace(CQarnToolsNS &model, const QString &etag) {
    if (refusedBySyncRule(kToolClass, etag))
        return kStoreNotWriteSynced;
    if (!model.validate()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Setting data to Kavri failed as data is not valid"));
        return 1;
    }
    const HSharedPtr record = loadFile(kToolClass);
    if (!record)
        return 1;
    static const QList<Field> fields = {{"ServiceState", Kind::Text},
                                        {"ServiceVersion", Kind::Text},
                                        {"Mode", Kind::Text},
                                        {"PollingIntervalInMinutes", Kind::Int},
                                        {"OperationRequestor", Kind::Text},
                                        {"StagingDirectory", Kind::Text},
                                        {"IsSelfUpdate", Kind::Bool},
                                        {"QARNVRELLPID", Kind::Int},
                                        {"LastBootUptime", Kind::Text},
                                        {"LastOperationTime", Kind::Text},
                                        {"LastUpdatedZuvTimeStamp", Kind::Text},
                                        {"IsMaintenanceModeSet", Kind::Bool},
                                        {"IsFirewallLoaded", Kind::Bool},
                                        {"IsFirewallEnabled", Kind::Bool},
                                        {"Verify", Kind::Text},
                                        {"SelfUpdateStatus", Kind::Text},
                                        {"KavriCompName", Kind::Text},
                                        {"ID", Kind::Text},
                                        {"Capabilities", Kind::TextList},
                                        {"IsStagingPathValid", Kind::Bool}};
    copyFields(model, *record, fields);
    markWritten(*record, etag);
    writeFile(record, kToolClass);
    return 0;
}

int CJsonInterface::writeSettingsNamespace(CQarnToolsSettingsNS &model, const QString &etag) {
    if (refusedBySyncRule(kSettingsClass, etag))
        return kStoreNotWriteSynced;
    if (!model.validate()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Setting data to Kavri settings failed as data is not valid"));
        return 1;
    }
    const HSharedPtr record = loadFile(kSettingsClass);
    if (!record)
        return 1;
    copyFields(
        model, *record,
        {{"AdditionalBaseline", Kind::Text}, {"MessageID", Kind::Text}, {"InstallOrStageOccurredViaMode", Kind::Text}});

    struct Nested {
        const char *member;
        const char *nullMessage;
    };
    static const Nested nested[] = {{"InstallationOptions", "installOpts is null"},
                                    {"RebootOptions", "rebootPtr is null"},
                                    {"OptionalComponents", "optionalCompsPtr is null"},
                                    {"Schedule", "schedPtr is null"}};
    for (const Nested &n : nested) {
        const QString member = QString::fromLatin1(n.member);
        bool ok = false;
        const HSharedPtr given = model.getHIntent(member, ok);
        if (!given)
            continue;
        HSharedPtr target = record->getHIntent(member, ok);
        if (!target) {
            KAVRI_LOG(CLogger::Info, QString::fromLatin1(n.nullMessage));
            target.reset(new CHIntent(member));
        }
        copyFields(*given, *target, nestedFields(member));
        record->setHIntent(member, target, true);
    }

    // IgnoreWarnings is a setting like the others: the engine's deploy run
    // and the export read it from this record.
    static const QList<Field> fields = {{"RebootAllowed", Kind::Bool},
                                        {"RequestStatus", Kind::Text},
                                        {"SaveLogs", Kind::Bool},
                                        {"TpmByPassFlag", Kind::Bool},
                                        {"IgnoreWarnings", Kind::Bool},
                                        {"OperationMode", Kind::Text},
                                        {"UriBaseline", Kind::Text},
                                        {"StageRetryCount", Kind::Int},
                                        {"StageRetryDelay", Kind::Int},
                                        {"UriBaselineVersion", Kind::Text},
                                        {"InstallSet", Kind::RecordList},
                                        {"DirectDeploy", Kind::Bool},
                                        {"EnableZuvQueuedUpdates", Kind::Bool},
                                        {"WaitTimeInSeconds", Kind::Int},
                                        {"UpdateSubOperationAllowed", Kind::Text}};
    copyFields(model, *record, fields);
    markWritten(*record, etag);
    writeFile(record, kSettingsClass);
    return 0;
}

int CJsonInterface::writeOrvoNamespace(COperatingSystemSettingsNS &model, const QString &etag) {
    if (refusedBySyncRule(kApplianceClass, etag))
        return kStoreNotWriteSynced;
    if (!model.hasMember(QStringLiteral("BaselineUri"))) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Setting data to Orvo failed as data is not valid"));
        return 1;
    }
    const HSharedPtr record = loadFile(kApplianceClass);
    if (!record)
        return 1;
    copyFields(model, *record,
               {{"ApplianceUri", Kind::Text},
                {"BaselineUri", Kind::Text},
                {"EnableZuvQueuedUpdates", Kind::Bool},
                {"InstallState", Kind::Record},
                {"InstallSchedule", Kind::Record},
                {"InstallType", Kind::Text}});
    markWritten(*record, etag);
    writeFile(record, kApplianceClass);
    return 0;
}

// ---- inventory, lists and request fields ------------------------------------

int CJsonInterface::updateSystemInventory(CHIntent &target) {
    ensureClassInitialized(kInventoryClass);
    const HSharedPtr record = loadFile(kInventoryClass);
    if (!record || !record->hasMember(QStringLiteral("ComponentInventory")))
        return 1;
    static const QList<Field> fields = {{"FailedDependencyComponents", Kind::RecordList},
                                        {"ComponentInventory", Kind::RecordList},
                                        {"IsInstallerSuccess", Kind::Bool},
                                        {"hasFailedDependency", Kind::Bool},
                                        {"HasOmittedComponents", Kind::Bool},
                                        {"NodeStatus", Kind::Text},
                                        {"RebootRequiredAfterDeploy", Kind::Bool},
                                        {"ComponentCount", Kind::Int},
                                        {"SoftwareAndDriverComponentCount", Kind::Int},
                                        {"FirmwareComponentCount", Kind::Int}};
    // The members that later steps add (stage and deploy times, bundle,
    // controller and host versions) go along: the callers write the record
    // back whole, and what they do not carry is lost.
    QStringList listed;
    for (const Field &f : fields)
        listed << QString::fromLatin1(f.name);
    for (const QString &name : record->getMemberNames()) {
        if (!listed.contains(name) && !CHIntent::isStandardMember(name) && name != QLatin1String("etag") &&
            name != QLatin1String("isWriteSynced"))
            copyMember(*record, target, name);
    }
    copyFields(*record, target, fields);
    return 0;
}

QStringList CJsonInterface::getStringList(const QString &className, const QString &key) {
    const HSharedPtr record = loadFile(className);
    bool ok = false;
    return record ? record->getStringList(key, ok) : QStringList();
}

HIntentList CJsonInterface::getHIntentList(const QString &className, const QString &key) {
    const HSharedPtr record = loadFile(className);
    bool ok = false;
    return record ? record->getHIntentList(key, ok) : HIntentList();
}

void CJsonInterface::setAdditionalMessageIds(const QString &messageId, const QString &, bool) {
    const HSharedPtr record = loadFile(kSettingsClass);
    if (!record)
        return;
    record->setStringList(QStringLiteral("AdditionalMessageIDs"), QStringList{messageId});
    writeFile(record, kSettingsClass);
}

int CJsonInterface::resetRequestFields() {
    const QString none;
    setString(kSettingsClass, QStringLiteral("RequestStatus"), QStringLiteral("Idle"), none, false);
    setString(kSettingsClass, QStringLiteral("MessageID"), QString(""), none, false);
    // The list is emptied whichever kind of list it held.
    writeMember(kSettingsClass, QStringLiteral("AdditionalMessageIDs"), none, false, [](CHIntent &r) {
        r.removeMember(QStringLiteral("AdditionalMessageIDs"));
        return r.setHIntentList(QStringLiteral("AdditionalMessageIDs"), HIntentList(), true);
    });
    setString(kSettingsClass, QStringLiteral("UriBaseline"), QStringLiteral("None"), none, false);
    return setString(kSettingsClass, QStringLiteral("UriBaselineVersion"), QString(""), none, false);
}

QString CJsonInterface::getToolDataType() {
    const HSharedPtr record = loadFile(kToolClass);
    if (!record)
        return QString();
    bool ok = false;
    if (record->hasMember(QStringLiteral("@odata.type")))
        return record->getString(QStringLiteral("@odata.type"), ok);
    return record->getString(QStringLiteral("Type"), ok);
}
