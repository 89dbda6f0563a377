// CReport: the registry texts and the guidance rows.
#include "CReport.h"

#include "CStagingFolder.h"
#include "KavriEngineConstants.h"
#include "SettingsCommon.h"

#include <QDir>
#include <QRegularExpression>

using namespace settingscmd;

namespace {

QString text(const HSharedPtr &r, const QString &member) {
    bool ok = false;
    return r ? r->getString(member, ok) : QString();
}

// Puts `value` in place of the lowest-numbered placeholder left in `text`.
QString substituteNext(const QString &text, const QString &value) {
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+)"));
    int lowest = -1;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const int n = it.next().captured(1).toInt();
        if (n > 0 && (lowest < 0 || n < lowest))
            lowest = n;
    }
    if (lowest < 0)
        return text;
    QString out = text;
    out.replace(QRegularExpression(QStringLiteral("%%1(?!\\d)").arg(lowest)), value);
    return out;
}

QString substituted(QString text, const QStringList &args) {
    for (const QString &a : args)
        text = substituteNext(text, a);
    return text;
}

bool isToolMessage(const QString &id) {
    const QString prefix = id.split(QLatin1Char('.')).first();
    return same(prefix, "QARNKAVRI") || same(prefix, "KAVRI");
}

QString nameOf(const QString &id) { return id.split(QLatin1Char('.')).last(); }

const char *kEngineRunning = "An instance of Vrell is found to be running. Stage/Deploy operation cannot be performed "
                             "when Vrell is running.";
const char *kWaitingForUser = "The update state is waiting for a user triggered action. Provide further instructions "
                              "from Management Appliance to allow the update to proceed.";
const char *kModeNotSufficient =
    "The current mode of Kavri is not sufficient to proceed with update. Upgrade the Kavri mode to proceed.";

} // namespace

QString CReport::getResolutionText(const QString &name, bool withMessage, bool engineRegistry) {
    QString path;
    // The engine's registry is read from the staging folder as the rule
    // accepts it, held open while it is read.
    CStagingFolderPtr staging;
    if (engineRegistry) {
        staging = CStagingFolder::open(
            m_facade ? m_facade->getString(kTool, QStringLiteral("StagingDirectory")) : QString(), false);
        if (!staging->held()) {
            KAVRI_LOG(CLogger::Error, staging->refusal());
            return QString();
        }
        path = kavri::files::joined(staging->path(), kavri::engine::kMessageRegistry);
    } else
        path = CGlobal::applicationDir.filePath(kavri::rest::kMessageRegistry);
    QString content;
    if (!CGlobal::readFile(content, path)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Reading Contents from file %1 failed").arg(path));
        return QString();
    }
    const HSharedPtr registry = CHIntent::parseJson(content);
    if (!registry) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Could not convert JSON content from %1 to HIntent").arg(path));
        return QString();
    }
    bool ok = false;
    const HSharedPtr messages = registry->getHIntent(QStringLiteral("Messages"), ok);
    if (!messages) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("File %1 does not contain 'Messages' section").arg(path));
        return QString();
    }
    const HSharedPtr message = messages->getHIntent(name, ok);
    if (!message) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("File %1 does not contain %2 code").arg(path, name));
        return QString();
    }
    QString result = text(message, QStringLiteral("Resolution"));
    if (withMessage) {
        const QString messageText = text(message, QStringLiteral("Message"));
        result = same(result, "None") ? messageText : messageText + result;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Resolution message is%1").arg(result));
    return result;
}

bool CReport::getUserActionNeeded(bool offline, QString &out) {
    const QString &state = m_requestStatus;
    const QString mode = m_facade->getString(kTool, QStringLiteral("Mode"));
    const QString requestor = m_facade->getString(kTool, QStringLiteral("OperationRequestor"));
    const QString subOperations = m_facade->getString(kSettings, QStringLiteral("UpdateSubOperationAllowed"));
    const QString operationMode = m_facade->getString(kSettings, QStringLiteral("OperationMode"));
    const HIntentList additional = m_facade->getHIntentList(kSettings, QStringLiteral("AdditionalMessageIDs"));
    QStringList ids;
    for (const HSharedPtr &r : additional)
        if (!text(r, QStringLiteral("MessageID")).isEmpty())
            ids << text(r, QStringLiteral("MessageID"));
    // The entries are full registry ids: the engine runs when one names
    // that message, alone or as the last part of its id.
    bool engineRunning = false;
    for (const QString &id : ids)
        engineRunning = engineRunning || same(nameOf(id), "VrellRunningInstanceFound");
    const QString engineCheck = engineRunning ? QLatin1String(kEngineRunning) : QStringLiteral("None");

    if (!offline && same(operationMode, "Offline")) {
        out = QStringLiteral("Mode is recognised as Offline, but the Environment is Online. \"stage\", \"deploy\" and "
                             "\"deployreboot\" commands are not allowed.");
        return false;
    }
    if (state == QLatin1String("Idle")) {
        if (same(requestor, "Orvanta") || same(requestor, "Zuv Rallypack"))
            out =
                QStringLiteral("If the mode is one of the auto modes, wait for the service to start the operation / If "
                               "the mode is onDemand, execute any command to update the status");
        else
            out = QStringLiteral("To perform firmware update, in Orvanta,  import the server, create, and apply a "
                                 "server profile with baseline. In Ferrow, connect the server to Ferrow and trigger an "
                                 "Update Firmware action. In Zuv Rallypack, import the server and perform Firmware "
                                 "Update.");
        return false;
    }
    if (state == QLatin1String("Pending") || state == QLatin1String("Scheduled")) {
        if (setting(QStringLiteral("Scheduled Status")).contains(QLatin1String("Waiting"), Qt::CaseInsensitive)) {
            if (!CGlobal::isKavriServiceRunning())
                out = QStringLiteral("Currently Kavri Service is not running, Kavri service must be running at the "
                                     "scheduled time for deployment to happen.");
            else if (!same(mode, "autodeploy") && !same(mode, "autodeployreboot"))
                out = same(requestor, "Orvanta")
                          ? QStringLiteral("Current mode is not supported for schedule, please make sure that mode is "
                                           "changed to AutoDeployReboot before schedule time.")
                          : QStringLiteral("Current mode is not supported for schedule, please make sure that mode is "
                                           "changed to AutoDeploy/AutoDeployReboot before schedule time.");
            else
                out = engineCheck;
        } else if (same(mode, "ondemand")) {
            out = QStringLiteral("Execute \"stage\" or \"deploy\" or \"deployreboot\" command to stage or deploy the "
                                 "components");
        } else if (has(subOperations, "ignore") || has(subOperations, "stage")) {
            out = engineCheck;
        } else if (has(mode, "auto")) {
            out = QLatin1String(kWaitingForUser);
        } else {
            out = engineCheck;
        }
        return false;
    }
    if (state == QLatin1String("Staging")) {
        out = QStringLiteral("Staging is in progress and will take several minutes to complete");
        return false;
    }
    if (state == QLatin1String("Staged")) {
        if (same(mode, "ondemand") || same(mode, "autostage")) {
            out = has(subOperations, "deploy") && same(mode, "autostage")
                      ? QLatin1String(kModeNotSufficient)
                      : QStringLiteral("Execute \"deploy\" or \"deployreboot\" command to deploy the components");
        } else if (has(subOperations, "ignore") || has(subOperations, "deploy")) {
            out = engineCheck;
        } else {
            out = has(mode, "auto") ? QLatin1String(kWaitingForUser) : engineCheck;
        }
        return false;
    }
    if (state == QLatin1String("Installing")) {
        out = QStringLiteral("Deploy is in progress, user needs to wait for the operation to complete");
        return false;
    }
    if (state == QLatin1String("InstalledPendingReboot")) {
        if (same(mode, "ondemand") || same(mode, "autostage") || same(mode, "autodeploy")) {
            out = has(subOperations, "reboot") && has(mode, "auto")
                      ? QLatin1String(kModeNotSufficient)
                      : QStringLiteral("Execute \"activate\" or \"deployreboot\" command to reboot the system to "
                                       "activate the components");
        } else if (has(subOperations, "ignore") || has(subOperations, "reboot")) {
            out = QStringLiteral("None");
        } else {
            out = same(mode, "autodeployreboot") ? QLatin1String(kWaitingForUser) : QStringLiteral("None");
        }
        return false;
    }
    if (state == QLatin1String("Activating")) {
        if (same(mode, "ondemand"))
            out =
                same(m_facade->getString(kTool, QStringLiteral("Verify")), "autoVerify")
                    ? QStringLiteral("Verification is automatic, user needs to wait until the state moves to Activated")
                    : QStringLiteral("Execute verify command after the system gets rebooted");
        else
            out = QStringLiteral("None");
        return false;
    }
    if (state == QLatin1String("Activated")) {
        out = QStringLiteral("None. Activation is complete and node is updated with the current baseline");
        return false;
    }
    if (state == QLatin1String("StageFailed") || state == QLatin1String("InstallFailed") ||
        state == QLatin1String("ActivateFailed") || state == QLatin1String("ScheduleFailed")) {
        bool taken = false;
        QString name;
        QStringList args;
        bool tool = true;
        for (int i = 0; i < ids.size() && i < additional.size(); ++i) {
            const HSharedPtr r = additional.at(i);
            const QString id = text(r, QStringLiteral("MessageID"));
            const QString n = nameOf(id);
            if (n == QLatin1String("Success") || n == QLatin1String("FailedDependencyComponent"))
                continue;
            bool ok = false;
            taken = true;
            name = n;
            args = r ? r->getStringList(QStringLiteral("MessageArgs"), ok) : QStringList();
            tool = isToolMessage(id);
        }
        QString found;
        if (taken) {
            found = getResolutionText(name, true, !tool);
            if (found.isEmpty())
                return true;
            out = substituted(found, args);
            return false;
        }
        found = getResolutionText(m_facade->getString(kSettings, QStringLiteral("MessageID")), false, false);
        if (found.isEmpty())
            return true;
        out = found;
        return false;
    }
    return false;
}

void CReport::setCurrentOperationStatus() {
    const HIntentList additional = m_facade->getHIntentList(kSettings, QStringLiteral("AdditionalMessageIDs"));
    if (additional.isEmpty())
        return;
    const QString id = text(additional.first(), QStringLiteral("MessageID"));
    if (id.isEmpty())
        return;
    const QString name = nameOf(id);
    if (name == QLatin1String("Success"))
        return;
    bool ok = false;
    QStringList args = additional.first()->getStringList(QStringLiteral("MessageArgs"), ok);
    if (name.contains(QLatin1String("ComponentDeploymentInProgress")) && args.size() > 3)
        args = args.mid(args.size() - 3);
    m_settings->setString(QStringLiteral("Current Operation Status"),
                          substituted(getResolutionText(name, true, !isToolMessage(id)), args));
}
