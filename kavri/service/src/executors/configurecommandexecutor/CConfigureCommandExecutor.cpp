/*
 * Runs the configure command from its parameters down to the stored state of each task. execute
 * first calls isCommandAllowed, which turns the parameters into request flags; a stage request
 * goes to stageSignatureFiles and ends there, otherwise the task list is loaded into m_tasks and
 * walked in its Order values. processTask hands a pending task to runConfigureScript, and
 * updateTaskResult writes states into m_tasks and sends the whole list back. Methods pass tasks by
 * their index in m_tasks, so the list must be loaded first and keep its order.
 */
#include "CConfigureCommandExecutor.h"

#include "CGlobal.h"
#include "CLumoInterface.h"
#include "KavriRestConstants.h"

#include <QDir>
#include <QMap>
#include <QPair>

namespace {

// A null record gives an empty string, so callers can chain lookups without testing each step; the
// ok flag is dropped, and a failed read is not told apart from an empty value.
QString text(const HSharedPtr &record, const QString &name) {
    bool ok = false;
    return record ? record->getString(name, ok) : QString();
}

HSharedPtr child(const HSharedPtr &record, const QString &name) {
    bool ok = false;
    return record ? record->getHIntent(name, ok) : HSharedPtr();
}

} // namespace

// Resolved from the working folder at each call, so the folder must not change while a run is
// using it. The result has no trailing slash; callers add their own.
QString stagingDirectoryPath() {
    return kavri::files::absolute(QStringLiteral(".")) + QStringLiteral("/stagingdirectory");
}

// lumo and adapter are kept as references and must outlive this object.
CConfigureCommandExecutor::CConfigureCommandExecutor(bool serviceRun, bool quiet, const HIntentList &parameters,
                                                     IKavriMetadataAccess *facade, CLumoInterface &lumo,
                                                     CLumoAdapter &adapter, bool offline, bool serverSettings)
    : CCommandExecutor(serviceRun, quiet, facade), m_lumo(lumo), m_adapter(adapter), m_offline(offline),
      m_serverSettings(serverSettings), m_parameters(parameters) {}

CConfigureCommandExecutor::~CConfigureCommandExecutor() = default;

QString CConfigureCommandExecutor::taskPage() const {
    return m_serverSettings ? kavri::rest::kApplianceTaskSettingsPage : kavri::rest::kTaskSettingsPage;
}

// Besides answering, this sets the request flags that execute reads, so execute depends on this
// call having come first. Nothing here clears a flag again.
bool CConfigureCommandExecutor::isCommandAllowed() {
    if (!m_offline) {
        showMessage(QStringLiteral("Configure Command, Mode is recognised as Online. Will not continue"), true, true, 0,
                    0);
        return false;
    }
    for (const HSharedPtr &p : m_parameters) {
        const QString value = text(p, QStringLiteral("parameter_value"));
        const QString name = text(p, QStringLiteral("parameter_name"));
        // Substring matches, so one value such as "bios,localstorage" sets both flags. The stage
        // request below is looked for in the parameter's name instead.
        if (value.contains(QLatin1String("LOCALSTORAGE"), Qt::CaseInsensitive))
            m_localStorageRequested = true;
        if (value.contains(QLatin1String("BIOS"), Qt::CaseInsensitive))
            m_biosRequested = true;
        if (name.contains(QLatin1String("STAGE"), Qt::CaseInsensitive))
            m_stageRequested = true;
    }
    if (!m_localStorageRequested && !m_biosRequested && !m_stageRequested) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("None of the flags are set. Configure operation will not do anything."));
        return false;
    }
    return true;
}

int CConfigureCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 1;
    if (m_stageRequested)
        return stageSignatureFiles();
    QString etag;
    m_tasks = m_lumo.getHIntentListFromNamespace(taskPage(), QStringLiteral("TaskSettings"), etag);

    // QMap iterates by ascending key, so tasks with Order 20 and 10 run as 10, then 20. The pair
    // keeps the index into m_tasks, which the sorting would otherwise lose. A second task with the
    // same Order replaces the first.
    QMap<qlonglong, QPair<QString, int>> order;
    for (int i = 0; i < m_tasks.size(); ++i) {
        const HSharedPtr settings =
            child(child(m_tasks.at(i), QStringLiteral("Properties")), QStringLiteral("BaselineSettings"));
        if (!settings)
            continue;
        bool typeFound = false, orderFound = false;
        const QString type = settings->getString(QStringLiteral("Type"), typeFound);
        const qlonglong position = settings->getLongLong(QStringLiteral("Order"), orderFound);
        if (!typeFound || !orderFound)
            continue;
        order.insert(position, qMakePair(type, i));
        KAVRI_LOG(CLogger::Info, QStringLiteral("Inserted into tasksToProcess %1, %2").arg(type).arg(i));
    }

    // Stays 1 when no task has both Type and Order. A task whose type was not requested counts as
    // 0 and is passed over; the first failing task ends the run, leaving later ones untouched.
    int result = 1;
    for (auto it = order.cbegin(); it != order.cend(); ++it) {
        const QString &type = it.value().first;
        const int index = it.value().second;
        result = 0;
        if (type.compare(QLatin1String("BIOS"), Qt::CaseInsensitive) == 0 && m_biosRequested)
            result = processTask(index);
        if (type.compare(QLatin1String("STORAGE"), Qt::CaseInsensitive) == 0 && m_localStorageRequested)
            result = processTask(index);
        if (result != 0)
            return result;
    }
    return result;
}

int CConfigureCommandExecutor::processTask(int index) {
    if (index < 0 || index >= m_tasks.size())
        return 1;
    const HSharedPtr properties = child(m_tasks.at(index), QStringLiteral("Properties"));
    if (!properties) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to read Properties from TaskSettings"));
        return 1;
    }
    const HSharedPtr results = child(properties, QStringLiteral("TaskResults"));
    const HSharedPtr settings = child(properties, QStringLiteral("BaselineSettings"));
    if (!results || !settings) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to read TaskResults and BaselineSettings from TaskSettings"));
        return 1;
    }
    const QString type = text(settings, QStringLiteral("Type"));
    // Only a pending task runs. Any other state, including an empty one, returns 0, so execute
    // moves on to the next task.
    if (text(results, QStringLiteral("TaskState")).compare(QLatin1String("Pending"), Qt::CaseInsensitive) == 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Updating Task State to Running for %1").arg(type));
        // Running is stored before the program starts, so every later way out of
        // runConfigureScript has to replace it with a final state.
        updateTaskResult(index, QString(), 1);
        return runConfigureScript(properties, index);
    }
    showMessage(QStringLiteral("No configuration requested for %1; skipping configuration for %1").arg(type), true,
                true, 0, 0);
    return 0;
}

void CConfigureCommandExecutor::updateTaskResult(int index, const QString &messageId, int stateCode) {
    if (index >= 0 && index < m_tasks.size()) {
        // The change reaches the stored list only because this record is the one held inside
        // m_tasks; the whole list is sent below, not the single task.
        const HSharedPtr results =
            child(child(m_tasks.at(index), QStringLiteral("Properties")), QStringLiteral("TaskResults"));
        if (results) {
            results->setString(QStringLiteral("MessageID"), messageId);
            results->setString(QStringLiteral("TaskState"), stateCode == 1   ? QStringLiteral("Running")
                                                            : stateCode == 0 ? QStringLiteral("Activated")
                                                                             : QStringLiteral("Failed"));
        }
    }
    QString etag;
    if (m_serverSettings) {
        m_lumo.setHIntentListInNamespace(kavri::rest::kApplianceTaskSettingsPage, QStringLiteral("TaskSettings"),
                                         m_tasks, etag);
    } else {
        m_lumo.setHIntentListInNamespace(kavri::rest::kTaskSettingsPage, QStringLiteral("TaskSettings"), m_tasks, etag);
        m_lumo.syncTaskSettings(index);
    }
}
