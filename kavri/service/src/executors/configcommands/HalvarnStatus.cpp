#include "CHalvarnStatusCommandExecutor.h"

#include "CGlobal.h"
#include "RestCollectionConstants.h"

#include <QSet>

namespace {

QString member(const HSharedPtr &r, const char *name) {
    bool ok = false;
    return r ? r->getString(QLatin1String(name), ok) : QString();
}

int membersCount(const HSharedPtr &r) {
    bool ok = false;
    return r ? static_cast<int>(r->getLongLong(QLatin1String(restconst::kMembersCount), ok)) : 0;
}

HIntentList members(const HSharedPtr &r) {
    bool ok = false;
    return r ? r->getHIntentList(QStringLiteral("Members"), ok) : HIntentList();
}

void printValue(const QString &label, const QString &value) {
    CGlobal::printMessage(QStringLiteral("%1: %2").arg(label.leftJustified(40, QLatin1Char('.')),
                                                       value.leftJustified(40, QLatin1Char(' '))),
                          true);
}

} // namespace

CHalvarnStatusCommandExecutor::CHalvarnStatusCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                                             bool reportFlag, bool serverSettings,
                                                             QSharedPointer<IStatusReport> statusReport)
    : CCommandExecutor(serviceRun, quiet, facade), m_reportFlag(reportFlag), m_serverSettings(serverSettings),
      m_statusReport(requireLink(std::move(statusReport), "The status report of the queued status")) {}

HSharedPtr CHalvarnStatusCommandExecutor::readCollection(const QString &uri) {
    HSharedPtr record;
    IControllerRestAccess *rest = m_facade ? m_facade->restAdapter() : nullptr;
    if (rest)
        rest->getResource(uri, record);
    return record;
}

int CHalvarnStatusCommandExecutor::execute() {
    m_statusReport->generateStatusReport(m_reportFlag);
    IStateSyncAccess *sync = m_facade ? m_facade->stateSynchroniser() : nullptr;
    if (sync && sync->isQueuedUpdateMode()) {
        getExpandedUpdateTask();
        getExpandedComponentInfo();
        printInventoryReport();
    }
    return 0;
}

void CHalvarnStatusCommandExecutor::getExpandedUpdateTask() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("In CHalvarnStatusCommandExecutor::getExpandedUpdateTask()"));
    const HSharedPtr queue = readCollection(QStringLiteral("/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=."));
    const int count = membersCount(queue);
    if (count <= 0)
        return;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Number of entries in the task queue is %1").arg(count));
    for (const HSharedPtr &task : members(queue)) {
        if (!task || member(task, "Command").compare(QLatin1String("ApplyUpdate"), Qt::CaseInsensitive) != 0)
            continue;
        ++m_taskCount;
        HSharedPtr component(new CHIntent());
        const QString file = member(task, "Filename");
        m_fileNames.append(file);
        KAVRI_LOG(CLogger::Info, QStringLiteral("Component name is %1").arg(file));
        component->setString(QStringLiteral("State"), member(task, "State"));
        task->convertToList(QStringLiteral("UpdatableBy"));
        bool ok = false;
        const QStringList by = task->getStringList(QStringLiteral("UpdatableBy"), ok);
        component->setString(QStringLiteral("UpdatableBy"), by.join(QLatin1Char(',')));
        if (by.contains(QStringLiteral("RuntimeAgent")))
            ++m_runtimeAgentCount;
        if (by.contains(QStringLiteral("Uefi")))
            ++m_firmwareCount;
        if (by.contains(QStringLiteral("Bmc")))
            ++m_controllerCount;
        component->setString(QStringLiteral("Name"), member(task, "Name"));
        m_components.insert(file, component);
    }
}

void CHalvarnStatusCommandExecutor::getExpandedComponentInfo() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("In CHalvarnStatusCommandExecutor::getExpandedComponentInfo()"));
    const HSharedPtr repository =
        readCollection(QStringLiteral("/redfish/v1/UpdateService/ComponentRepository/?$expand=."));
    QSet<QString> matched;
    const int count = membersCount(repository);
    if (count > 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Number of entries in the component repository is %1").arg(count));
        for (const HSharedPtr &entry : members(repository)) {
            const QString file = member(entry, "Filename");
            KAVRI_LOG(CLogger::Info, QStringLiteral("Component name is %1").arg(file));
            if (!m_components.contains(file))
                continue;
            matched.insert(file);
            HSharedPtr component = m_components.value(file);
            component->setString(QStringLiteral("Version"), member(entry, "Version"));
            component->setString(QStringLiteral("Criticality"), member(entry, "Criticality"));
            const bool immediately =
                member(entry, "Activates").compare(QLatin1String("Immediately"), Qt::CaseInsensitive) == 0;
            component->setString(QStringLiteral("Activates"),
                                 immediately ? QStringLiteral("no") : QStringLiteral("yes"));
            if (m_rebootRequired == 0 && !immediately)
                m_rebootRequired = 1;
        }
    }
    for (const QString &file : m_components.keys())
        if (!matched.contains(file))
            KAVRI_LOG(CLogger::Error, QStringLiteral("The component mentioned in the update queue is not present in "
                                                     "the component repository"));
}

void CHalvarnStatusCommandExecutor::printInventoryReport() {
    const QString rule(20, QLatin1Char('-'));
    for (const QString &line : {QString(), rule, QStringLiteral("[ INVENTORY REPORT ]"), rule, QString()})
        CGlobal::printMessage(line, true);
    printValue(QStringLiteral("ComponentCountInZuvTaskQueue"), QString::number(m_taskCount));
    printValue(QStringLiteral("KavriUpdateableComponents"), QString::number(m_runtimeAgentCount));
    printValue(QStringLiteral("UEFIUpdateableComponents"), QString::number(m_firmwareCount));
    printValue(QStringLiteral("ZuvUpdateableComponents"), QString::number(m_controllerCount));
    printValue(QStringLiteral("RebootRequiredAfterDeploy"),
               m_rebootRequired ? QStringLiteral("yes") : QStringLiteral("no"));
    int n = 0;
    for (const QString &file : m_fileNames) {
        const HSharedPtr c = m_components.value(file);
        CGlobal::printMessage(QString(), true);
        CGlobal::printMessage(QStringLiteral("Component %1)").arg(++n), true);
        CGlobal::printMessage(QString(), true);
        printValue(QStringLiteral("ComponentFileName"), file);
        printValue(QStringLiteral("ComponentName"), member(c, "Name"));
        printValue(QStringLiteral("RebootRequired"), member(c, "Activates"));
        printValue(QStringLiteral("VersionInZuvTaskQueue"), member(c, "Version"));
        printValue(QStringLiteral("State"), member(c, "State"));
        printValue(QStringLiteral("Criticality"), member(c, "Criticality"));
        printValue(QStringLiteral("UpdatableBy"), member(c, "UpdatableBy"));
    }
}
