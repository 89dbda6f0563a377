#include "CSetCommandExecutor.h"

#include "BaselineUri.h"
#include "CCommand.h"
#include "SetRun.h"
#include "SettingsCommon.h"

using namespace settingscmd;

namespace {

QString text(const HSharedPtr &r, const QString &member) {
    bool ok = false;
    return r ? r->getString(member, ok) : QString();
}

void showError(CCommandExecutor *e, const QString &message) { e->showMessage(message, true, true, 1, 0); }

// Keys whose handler, when it does not apply the value, has refused it.
bool refusesOnFailure(int key) { return (key >= 1 && key <= 13) || key == 23 || key == 24; }

} // namespace

CSetCommandExecutor::CSetCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                         const HIntentList &parameters,
                                         const CCommandExecutorSharedPtr &registerExecutor,
                                         const CCommandExecutorSharedPtr &deregisterExecutor,
                                         const CCommandExecutorSharedPtr &backupExporter, bool restore)
    : CCommandExecutor(serviceRun, quiet, facade), m_parameters(parameters), m_register(registerExecutor),
      m_deregister(deregisterExecutor), m_backup(backupExporter), m_restore(restore) {}

CSetCommandExecutor::~CSetCommandExecutor() { m_baselineUri.fill(QLatin1Char('\0')); }

bool CSetCommandExecutor::storeBaselineUserInfo() {
    if (baselineuri::remember(m_baselineUri, m_previousBaseline, m_facade->restAdapter()) == 0)
        return true;
    m_userInfoPending = false;
    showError(this, QStringLiteral("Failed to store the baseline URI credentials"));
    return false;
}

void CSetCommandExecutor::setParameters(const HIntentList &parameters) { m_parameters = parameters; }

bool CSetCommandExecutor::isAllowed(int key, const QString &value, Run &) {
    const QString state = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    const QString requestor = m_facade->getString(kTool, QStringLiteral("OperationRequestor"));
    switch (key) {
    case 0:
    case 28:
        return false;
    case 2:
        return isModeTransitionAllowed(value);
    case 3:
        if (!same(state, "Pending") && endsWithIng(state)) {
            showError(this, QStringLiteral("Failed to set StagingDirectory: Current deploy status is %1. Staging "
                                           "directory cannot be changed in this state.")
                                .arg(state));
            return false;
        }
        return true;
    case 4:
        if (same(state, "Staging")) {
            showError(
                this,
                QStringLiteral("Failed to set ForceOptions: ForceOptions cannot be set in the %1 state").arg(state));
            return false;
        }
        return true;
    case 6:
        if (same(state, "Staging")) {
            showError(this, QStringLiteral("Failed to set OptionalComponents: OptionalComponents cannot be set in the "
                                           "%1 state")
                                .arg(state));
            return false;
        }
        return true;
    case 10:
        if (m_facade->hasTaskQueueItems() && !same(value, "None")) {
            showError(this, QStringLiteral("Set baselineuri can be set only when Zuv task queue is empty"));
            return false;
        }
        if (same(state, "Staging")) {
            showError(
                this,
                QStringLiteral("Failed to set Baseline URI: Baseline URI cannot be set in the %1 state").arg(state));
            return false;
        }
        if (!m_selfUpdateRun && !same(requestor, "OS Administrator") && !same(requestor, "Zuv Rallypack")) {
            showError(this, QStringLiteral("Failed to set Baseline URI: Server is under Orvanta control, Baseline URI "
                                           "cannot be changed. Contact your Orvanta administrator to change baseline"));
            return false;
        }
        return true;
    case 12:
        return !same(state, "Staging");
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 22:
        return m_selfUpdateRun;
    case 21:
        if (same(state, "Staging") || same(state, "Installing")) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to set StageDeployOccuredViaMode \n"));
            return false;
        }
        return true;
    case 24:
        if (same(requestor, "OS Administrator"))
            return true;
        if (same(requestor, "Orvanta") || same(requestor, "Dunmar Orvanta"))
            showError(this, QStringLiteral("Setting enable Zuv queued update flag is not allowed when system is under "
                                           "%1 control. Contact your Orvanta administrator to change the flag")
                                .arg(requestor));
        else
            showError(this,
                      QStringLiteral("Setting enable Zuv queued update flag is not allowed in state %1").arg(state));
        return false;
    default:
        return key <= 29;
    }
}

int CSetCommandExecutor::execute() {
    if (!m_facade)
        return 1;
    Run run;
    run.tool = m_facade->getKavriData();
    run.settings = m_facade->getKavriSettingsData();
    if (!run.tool)
        run.tool.reset(new CHIntent());
    if (!run.settings)
        run.settings.reset(new CHIntent());
    CHIntent &tool = *run.tool;
    CHIntent &settings = *run.settings;

    for (const HSharedPtr &p : m_parameters) {
        if (!p || !p->hasMember(QStringLiteral("parameter_index")))
            continue;
        bool ok = false;
        const int key = static_cast<int>(p->getLongLong(QStringLiteral("parameter_index"), ok));
        const QString value = p->getString(QStringLiteral("parameter_value"), ok);
        if (key == 15 && same(value, "true"))
            m_selfUpdateRun = true;
        if (!p->hasMember(QStringLiteral("parameter_value")))
            continue;
        if (!isAllowed(key, value, run)) {
            run.refusal = RefusedByState;
            continue;
        }
        if (key == 10 && !same(value, "None") &&
            !((value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
               value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) &&
              value.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive))) {
            showError(this, QStringLiteral("Argument value provided is invalid %1").arg(key));
            run.refusal = RefusedValue;
            continue;
        }
        const int number = value.toInt(&ok, 10);
        const int numeric = ok ? number : 0;
        bool changed = false;
        // Each key's texts start on a line of their own.
        for (QString *buffer : {&run.toolBuffer, &run.settingsBuffer})
            if (!buffer->isEmpty() && !buffer->endsWith(QLatin1Char('\n')))
                *buffer += QLatin1Char('\n');
        const int toolMark = run.toolBuffer.size(), settingsMark = run.settingsBuffer.size();
        run.modeUnchanged = false;
        switch (key) {
        case 1:
            changed = setPollingInterval(numeric, tool, run.toolBuffer);
            break;
        case 2:
            changed = setMode(value, tool, run.toolBuffer, run);
            run.modeSeen = true;
            break;
        case 3: {
            const QString previous = text(run.tool, QStringLiteral("StagingDirectory"));
            changed = setStagingDirectory(previous, value, tool, run.toolBuffer, run);
            break;
        }
        case 4:
            changed = setOptionSet(true, value, settings, run.settingsBuffer);
            break;
        case 5:
            changed = setFlag(QStringLiteral("IgnoreWarnings"), value, settings, run.settingsBuffer);
            break;
        case 6:
            changed = setOptionSet(false, value, settings, run.settingsBuffer);
            break;
        case 7:
            changed = setRebootOptions(value, QString(), -1, settings, run.settingsBuffer);
            break;
        case 8:
            changed = setRebootOptions(QString(), value, -1, settings, run.settingsBuffer);
            break;
        case 9:
            changed = setRebootOptions(QString(), QString(), numeric, settings, run.settingsBuffer);
            break;
        case 10:
            changed = setBaselineUri(value, settings, run.settingsBuffer, run.baselinePending, false);
            settings.setString(QStringLiteral("UpdateSubOperationAllowed"), QStringLiteral("Ignore"));
            break;
        case 11:
            changed = setFlag(QStringLiteral("SaveLogs"), value, settings, run.settingsBuffer);
            break;
        case 12:
            changed = setStageRetryCount(numeric, settings, run.toolBuffer);
            break;
        case 13:
            changed = setFlag(QStringLiteral("TpmByPassFlag"), value, settings, run.settingsBuffer);
            break;
        case 23:
            changed = setReportedFlag(false, value, settings, run.settingsBuffer);
            break;
        case 24:
            changed = setReportedFlag(true, value, settings, run.settingsBuffer);
            if (changed && !m_restore && same(value, "true")) {
                run.baselinePending = false;
                run.settingsBuffer += QLatin1Char('\n');
                bool unused = false;
                setBaselineUri(QStringLiteral("None"), settings, run.settingsBuffer, unused, true);
                settings.setString(QStringLiteral("UpdateSubOperationAllowed"), QStringLiteral("Ignore"));
            }
            break;
        case 0:
        case 25:
        case 26:
        case 28:
            break;
        default:
            changed = setPlain(key, value, tool, settings);
            if (key == 14 && same(value, "OS Administrator")) {
                settings.setString(QStringLiteral("UpdateSubOperationAllowed"), QStringLiteral("Ignore"));
                run.settingsChanged = true;
            }
            break;
        }
        if (!changed && refusesOnFailure(key) && !(key == 2 && run.modeUnchanged)) {
            // A value its handler refused is reported with the other texts
            // and the run goes on.
            if (run.settingsBuffer.size() == settingsMark && run.toolBuffer.size() == toolMark)
                showError(this, QStringLiteral("Argument value provided is invalid %1").arg(key));
            run.refusal = RefusedValue;
        }
        if (changed) {
            if (key == 1 || key == 2 || key == 3 || (key >= 14 && key <= 18) || key == 22)
                run.toolChanged = true;
            else
                run.settingsChanged = true;
        }
    }

    if (!run.settingsBuffer.isEmpty())
        showMessage(run.settingsBuffer, false, true, 0, 0);
    if (!run.toolBuffer.isEmpty())
        showMessage(run.toolBuffer, false, true, 0, 0);

    bool written = true;
    if (run.settingsChanged) {
        // The credentials of a new baseline URI are kept before the page
        // names its host.
        if (m_userInfoPending && !storeBaselineUserInfo()) {
            run.exitCode = 1;
            written = false;
        } else if ((run.exitCode = m_facade->setKavriSettingsData(settings)) != 0) {
            showError(this, QStringLiteral("Failed to write into Kavri settings namespace"));
            written = false;
        } else if (m_userInfoPending) {
            m_userInfoPending = false;
            baselineuri::keepOnlyFor(text(run.settings, QStringLiteral("UriBaseline")), m_facade->restAdapter());
        }
        if (written && run.baselinePending) {
            if (m_facade->setString(kSettings, QStringLiteral("RequestStatus"), QStringLiteral("Pending")) == 0)
                KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Install state set to pending"), CLogger::ServiceLogs);
            else
                KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to set deploy state to pending"));
        }
    }
    if (written && run.toolChanged) {
        run.exitCode = m_facade->setKavriData(tool);
        if (run.exitCode != 0) {
            showError(this, QStringLiteral("Failed to write into Kavri namespace"));
            written = false;
        } else {
            if (run.removalRequest)
                removePreviousStagingDirectory(run.previousDirectory);
            if (run.modeSeen && g_hypervisor700)
                m_facade->setString(kTool, QStringLiteral("ServiceState"),
                                    CGlobal::isServiceMode() ? QStringLiteral("Running") : QStringLiteral("Disabled"));
            if (run.registerRequest && m_register) {
                run.exitCode = m_register->execute();
                if (run.exitCode != 0 && !run.previousMode.isEmpty())
                    keepPreviousMode(run.previousMode);
            } else if (run.deregisterRequest && m_deregister)
                run.exitCode = m_deregister->execute();
        }
    }
    if (!written && !run.baselinePending)
        return run.exitCode;
    if (run.baselinePending) {
        if (m_facade->setString(kTool, QStringLiteral("OperationRequestor"), QStringLiteral("OS Administrator")) == 0) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Set operation requestor to OS Administrator"));
            m_facade->setBool(kSettings, QStringLiteral("DirectDeploy"), false);
        } else {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to set operation requestor to OS Administrator"));
        }
    }
    // The backup follows what was written, refused values or not; a run that
    // refused and wrote nothing leaves it as it was.
    if (run.exitCode == 0 && written && m_backup && (run.refusal == 0 || run.settingsChanged || run.toolChanged))
        m_backup->execute();
    return exitCodeOf(run.exitCode, run.refusal);
}
