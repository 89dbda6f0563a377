#include "CCommandExecutor.h"

#include "CGlobal.h"
#include "KavriRestConstants.h"
#include "MessageId.h"

#include <stdexcept>

namespace {

const QString kSettings = QStringLiteral("Settings");
using kavri::rest::kToolPage;

// The registry name of a message code ("" when the code has none).
QString messageName(int code) {
    QString id;
    CGlobal::buildMessageId(code, id);
    return id.section(QLatin1Char('.'), 4);
}

bool isOneOf(const QString &state, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (state.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

CCommandExecutor::CCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade)
    : m_serviceRun(serviceRun), m_quiet(quiet), m_facade(facade) {}

CCommandExecutor::~CCommandExecutor() = default;

int CCommandExecutor::performShutdown() { return 1; }
void CCommandExecutor::setResetServerTask(bool) {}
void CCommandExecutor::setParameters(const HIntentList &) {}
void CCommandExecutor::setRebootFlag(bool) {}
bool CCommandExecutor::checkActivationState() { return false; }

bool CCommandExecutor::isCommandAllowed() { throw std::runtime_error("isCommandAllowed() is not implemented"); }

void CCommandExecutor::showMessage(const QString &text, bool simplify, bool newline, int severity, int auditKind) {
    if (text.isEmpty())
        return;
    const QString shown = simplify ? text.simplified() : text;
    if (!m_serviceRun && !m_quiet)
        CGlobal::printMessage(shown, newline);
    // The log takes the cautious mask: what may hold a secret is hidden.
    const QString logged = severity >= 0 && severity <= 2 ? CGlobal::maskSecrets(shown) : QString();
    switch (severity) {
    case 0:
        KAVRI_LOG_AUDIT(CLogger::Info, logged, auditKind);
        break;
    case 1:
        KAVRI_LOG(CLogger::Error, logged);
        break;
    case 2:
        KAVRI_LOG(CLogger::Warn, logged);
        break;
    default:
        break;
    }
}

void CCommandExecutor::setGranularStatus(int code, const QString &argumentText, bool flag) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Clearing previous Additional Message ID's from Kavri Settings \n"));
    if (m_facade && m_facade->stateSynchroniser())
        m_facade->stateSynchroniser()->syncSettingsToOrvoNamespace(false);
    QString id;
    CGlobal::buildMessageId(code, id);
    const int rc = m_facade ? m_facade->setAdditionalMessageIDs(id, argumentText, flag) : 1;
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Granular status update  is : %1").arg(id), CLogger::ServiceLogs);
    if (!argumentText.isEmpty())
        KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Granular status Args are : %1").arg(argumentText),
                        CLogger::ServiceLogs);
    if (rc != 0)
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to set granular message \n"));
}

HIntentList CCommandExecutor::buildAdditionalMessageList(const QList<int> &codes,
                                                         const QList<QStringList> &argumentLists,
                                                         const QString &engineMessageId) {
    HIntentList list;
    const auto entry = [](const QString &id, const QStringList &args) {
        HSharedPtr r(new CHIntent());
        r->setString(QStringLiteral("MessageID"), id);
        if (!args.isEmpty())
            r->setStringList(QStringLiteral("MessageArgs"), args);
        return r;
    };
    IControllerRestAccess *rest = m_facade ? m_facade->restAdapter() : nullptr;
    const QString lastError = rest ? rest->lastErrorMessageId() : QString();
    if (!lastError.isEmpty())
        list.append(entry(lastError, QStringList()));
    if (!engineMessageId.isEmpty()) {
        KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("VRELLadditionalMessageID = %1").arg(engineMessageId),
                        CLogger::ServiceLogs);
        list.append(entry(engineMessageId, QStringList()));
    }
    for (int i = 0; list.size() < 10; ++i) {
        QString id;
        QStringList args;
        if (i < codes.size()) {
            CGlobal::buildMessageId(codes.at(i), id);
            if (i < argumentLists.size())
                args = argumentLists.at(i);
            KAVRI_LOG(CLogger::Info, QStringLiteral("additionalMessageID = %1").arg(id));
        }
        list.append(entry(id, args));
    }
    return list;
}

CRunMark::Request CCommandExecutor::storedRunRequest() const {
    return {m_facade->getString(kToolPage, QStringLiteral("OperationRequestor")),
            m_facade->getString(kSettings, QStringLiteral("UriBaseline"))};
}

int CCommandExecutor::syncToAppliance() {
    const int rc = m_facade ? m_facade->syncToolToOrvoInHalvarnMode(false, false) : 1;
    if (rc == MessageId::StateChangedInServerSettings)
        showMessage(QStringLiteral("Operation request was changed unexpectedly while processing previous request"),
                    true, true, 1, 0);
    else if (rc != 0)
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to sync data from Kavri namespace to Orvo namespace\n"));
    return rc;
}

int CCommandExecutor::updateInstallState(const QString &state, int code, QList<int> &extraCodes,
                                         QList<QStringList> &argumentLists, const QString &engineMessageId) {
    const QString name = messageName(code);
    KAVRI_LOG(CLogger::Info, QStringLiteral("retCode=%1").arg(code));
    KAVRI_LOG(CLogger::Info, QStringLiteral("messageID=%1").arg(name));
    KAVRI_LOG(CLogger::Info, QStringLiteral("AdditionalMessageID count=%1").arg(extraCodes.size()));
    if (!m_facade)
        return code;
    if (m_facade->stateSynchroniser())
        m_facade->stateSynchroniser()->syncSettingsToOrvoNamespace(false);

    // The schedule-missed rule looks at the sub-operation value as it was
    // before this move resets it.
    const bool scheduleMissed =
        state.compare(QLatin1String("ScheduleFailed"), Qt::CaseInsensitive) == 0 && code == MessageId::ScheduleMissed;
    QString mode, subOperation;
    if (scheduleMissed) {
        mode = m_facade->getString(kToolPage, QStringLiteral("Mode"));
        if (mode.contains(QLatin1String("Auto"), Qt::CaseInsensitive))
            subOperation = m_facade->getString(kSettings, QStringLiteral("UpdateSubOperationAllowed"));
    }
    if (isOneOf(state, {"Activated", "InstallFailed", "StageFailed", "ScheduleFailed", "ActivateFailed"})) {
        if (m_facade->setString(kSettings, QStringLiteral("UpdateSubOperationAllowed"), QStringLiteral("Ignore")) == 0)
            KAVRI_LOG(
                CLogger::Info,
                QStringLiteral("Update sub operation allowed successfully set to %1").arg(QStringLiteral("Ignore")));
    }
    if (scheduleMissed && mode.contains(QLatin1String("Auto"), Qt::CaseInsensitive)) {
        const bool stage = subOperation.compare(QLatin1String("Stage"), Qt::CaseInsensitive) == 0;
        const bool stageDeploy = subOperation.compare(QLatin1String("StageDeploy"), Qt::CaseInsensitive) == 0;
        if ((mode.compare(QLatin1String("autodeploy"), Qt::CaseInsensitive) == 0 && stage) ||
            (mode.compare(QLatin1String("autodeployreboot"), Qt::CaseInsensitive) == 0 && (stage || stageDeploy))) {
            extraCodes.append(82);
            KAVRI_LOG(CLogger::Warn, QStringLiteral("Schedule is missed due to %1").arg(messageName(82)));
        }
    }
    if (name.isEmpty())
        return code;
    if (m_facade->setString(kSettings, QStringLiteral("MessageID"), name) != 0 ||
        m_facade->setString(kSettings, QStringLiteral("RequestStatus"), state) != 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to set state & message\n"));
        return code;
    }
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("State successfully set to %1").arg(state), CLogger::ServiceLogs);
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("MessageID successfully set to %1").arg(name), CLogger::ServiceLogs);
    if (isOneOf(state, {"Activated", "InstallFailed", "InstalledPendingReboot", "ActivateFailed"}) &&
        m_facade->getBool(QStringLiteral("SystemInventory"), QStringLiteral("HasFailedDependencies"))) {
        extraCodes.append(111);
        QStringList names;
        const HIntentList failed =
            m_facade->getHIntentList(QStringLiteral("SystemInventory"), QStringLiteral("FailedDependencyComponents"));
        for (const HSharedPtr &c : failed) {
            bool ok = false;
            const QString file = c ? c->getString(QStringLiteral("ComponentFileName"), ok) : QString();
            if (ok)
                names << file;
        }
        argumentLists.append(names.isEmpty() ? QStringList() : QStringList{names.join(QLatin1Char(','))});
    }
    if (!extraCodes.isEmpty() || !engineMessageId.isEmpty()) {
        m_facade->setHIntentList(kSettings, QStringLiteral("AdditionalMessageIDs"),
                                 buildAdditionalMessageList(extraCodes, argumentLists, engineMessageId));
        KAVRI_LOG(CLogger::Info, QStringLiteral("RetCode for messageArgs for additional message id is %1").arg(name));
    }
    if (state == QLatin1String("Staging") || state == QLatin1String("Installing") ||
        state == QLatin1String("Activated")) {
        const int via = state == QLatin1String("Staging") ? (m_serviceRun ? 68 : 67) : (m_serviceRun ? 70 : 69);
        m_facade->setString(kSettings, QStringLiteral("InstallOrStageOccurredViaMode"), messageName(via));
    }
    return syncToAppliance();
}

int CCommandExecutor::setAdditionalMessageIds(const QList<int> &codes) {
    if (codes.isEmpty())
        return 1;
    if (!m_facade ||
        m_facade->setHIntentList(kSettings, QStringLiteral("AdditionalMessageIDs"),
                                 buildAdditionalMessageList(codes, QList<QStringList>(), QString())) != 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to set additional message\n"));
        return 1;
    }
    return syncToAppliance();
}
