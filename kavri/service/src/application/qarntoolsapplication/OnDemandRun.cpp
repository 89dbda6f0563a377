// The on-demand run of one command line.
#include "CCommandExecutorFactory.h"
#include "CCommandLineParser.h"
#include "CQARNTOOLSApplication.h"
#include "StopRequest.h"

#include "CGlobal.h"
#include "KavriRunResults.h"
#include "KavriUpdateModes.h"
#include "Paths.h"
#include "RunMark.h"
#include "KavriBaseConstants.h"
#include "KavriRestConstants.h"

#include <QTextCodec>

#include <cstring>
#include <memory>

namespace {

bool listHas(const QStringList &list, const QString &word) { return list.contains(word, Qt::CaseInsensitive); }

bool isIn(int index, std::initializer_list<int> set) {
    for (int i : set)
        if (i == index)
            return true;
    return false;
}

// Command sets of the on-demand decisions: fixed lists, not ranges.
using CI = CommandIndex;
// Never need the controller's REST service to be reachable.
bool isGateFree(int index) { return isIn(index, {CI::Help, CI::Version, CI::AppAccountDelete, CI::AppAccountCreate}); }
// Go to execution without store refresh or update-mode checks.
bool isPlainCommand(int index) {
    return isIn(index, {CI::Register, CI::Deregister, CI::Version, CI::ClearZuvCreds, CI::AddCertificate,
                        CI::ClearCertificate, CI::AppAccountDelete, CI::AppAccountCreate});
}
// Plain commands that go on while an initialisation is pending.
bool skipsRecoveryCheck(int index) {
    return isIn(index, {CI::Version, CI::ClearZuvCreds, CI::AddCertificate, CI::ClearCertificate, CI::AppAccountDelete,
                        CI::AppAccountCreate});
}
// The REST session is not deleted at the end of the run.
bool keepsSession(int index) { return isIn(index, {CI::Help, CI::Version, CI::ClearZuvCreds}); }
// Never trigger the automatic re-registration.
bool keepsMode(int index) { return isIn(index, {CI::Set, CI::Stop, CI::Start}); }

void tell(const QString &text) {
    CGlobal::printMessage(text, true);
    KAVRI_LOG(CLogger::Info, text);
}

} // namespace

void CQARNTOOLSApplication::commandLineArguments(QStringList &arguments) {
    arguments.clear();
    QTextCodec *codec = QTextCodec::codecForLocale();
    for (int i = 0; i < m_argc; ++i)
        arguments << (codec ? codec->toUnicode(m_argv[i]) : QString::fromLocal8Bit(m_argv[i]));
}

void CQARNTOOLSApplication::scrubPasswordArguments() {
    for (int i = 1; i < m_argc; ++i) {
        char *word = m_argv[i];
        if (!word)
            continue;
        if (qstricmp(word, "-p") == 0 && i + 1 < m_argc && m_argv[i + 1]) {
            std::memset(m_argv[i + 1], '*', std::strlen(m_argv[i + 1]));
            continue;
        }
        const char *eq = std::strchr(word, '=');
        if (eq && qstrnicmp(word, "zuvpassword", 11) == 0 && eq == word + 11)
            std::memset(word + 12, '*', std::strlen(word + 12));
    }
}

void CQARNTOOLSApplication::handleZUVCredentials(int commandIndex, HIntentList &parameters) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("In handleZUVCredentials()"));
    QString user, password;
    for (int i = 0; i < parameters.size();) {
        bool ok = false;
        const HSharedPtr p = parameters.at(i);
        const QString name = p->getString(QStringLiteral("parameter_name"), ok);
        const QString value = p->getString(QStringLiteral("parameter_value"), ok);
        if (name.compare(QLatin1String("ZUVUSERNAME"), Qt::CaseInsensitive) == 0 && ok) {
            user = value;
            parameters.removeAt(i);
        } else if (name.compare(QLatin1String("ZUVPASSWORD"), Qt::CaseInsensitive) == 0 && ok) {
            password = value;
            parameters.removeAt(i);
        } else if (name.compare(QLatin1String("ZUVCERTIFICATE"), Qt::CaseInsensitive) == 0 && ok) {
            parameters.removeAt(i);
            QString keyPath, keyPassword;
            // Looked at where the certificate login reads them.
            if (kavri::files::isFile(CGlobal::hostFile(value))) {
                keyPath = CGlobal::readMaskedInput(QStringLiteral("Enter private key path :"), true).trimmed();
                if (kavri::files::isFile(CGlobal::hostFile(keyPath)) &&
                    CGlobal::readMaskedInput(QStringLiteral("Does private key has an associated password(yes/no) :"),
                                             true)
                        .trimmed()
                        .contains(QLatin1String("yes"), Qt::CaseInsensitive))
                    keyPassword = CGlobal::promptPassword(QStringLiteral("Enter private key password :")).trimmed();
            }
            m_rest->setControllerCertificate(value, keyPath, keyPassword);
        } else {
            ++i;
        }
    }
    if (user.isEmpty()) {
        m_facade->loginWithStoredCredentials();
        return;
    }
    if (password.isEmpty())
        password = CGlobal::promptPassword(QStringLiteral("Provide Zuv password for Zuv username: ")).trimmed();
    m_facade->setControllerCredentials(user, password);
    if (commandIndex != CommandIndex::Set)
        return;
    QString message;
    QString response;
    if (!m_supportedHardware)
        message = QStringLiteral("Credentials not required on this system.");
    else if (!m_rest->testConnection(response))
        message = QStringLiteral("Zuv cannot be accessed with the username and password supplied.");
    else if (m_facade->saveControllerCredentials(user, password) == 0)
        message = QStringLiteral("Successfully saved Zuv credentials. Use the command kavri -clearzuvcreds to clear "
                                 "stored Zuv credentials.");
    else
        message = QStringLiteral("Error while saving credentials to database.");
    tell(message);
}

// One command line on its way through the on-demand run.
struct CQARNTOOLSApplication::OnDemandCommand {
    QStringList args;
    bool installer = false;
    int index = 0;
    int result = RunResult::Failed;
    HSharedPtr record;
    HIntentList parameters;
    // "offlinehighsecurity" or "serversettings" among the arguments.
    bool special = false;
    bool queued = false;
    // The run lock, taken before the controller is asked anything by the
    // commands whose executor needs it, and held for the run.
    std::unique_ptr<ConcurrencyLockGuard> runLock;
};

int CQARNTOOLSApplication::runOnDemand() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Executing OnDemand mode command"));
    CCommandLineParser parser(m_facade);
    OnDemandCommand run;
    readOnDemandArguments(run);
    if (!parseOnDemandCommand(parser, run))
        return finishOnDemand(run);
    // Refused before it asks the controller anything: no channel is opened.
    if (!takeRunLock(run))
        return RunResult::Failed;
    if ((run.index == CommandIndex::Deploy || run.index == CommandIndex::Configure) &&
        m_rest->detectControllerType(true) && !m_rest->isControllerType7())
        m_logUploadRequested = true;
    if (run.index != CommandIndex::AppAccountDelete && run.index != CommandIndex::AppAccountCreate)
        handleZUVCredentials(run.index, run.parameters);
    // Refused before anything ran: the session is left as it is.
    if (!passesControllerGate(run))
        return RunResult::Failed;
    run.special =
        listHas(run.args, QStringLiteral("offlinehighsecurity")) || listHas(run.args, QStringLiteral("serversettings"));
    // A command refused by the recovery check or the update mode still ends
    // with the mini-ISO tail.
    const bool goesOn =
        run.index == CommandIndex::Help || run.index == CommandIndex::DeployFinish ||
        (passesRecoveryCheck(run) && (isPlainCommand(run.index) || run.special || applyUpdateMode(run)));
    if (goesOn)
        executeOnDemandCommand(run);
    if (m_miniIso && run.index != CommandIndex::Deregister) {
        KAVRI_LOG_AUDIT(CLogger::Info,
                        QStringLiteral("Setting operation mode to offline after command completion in MINI ISO"),
                        CLogger::ServiceLogs);
        m_facade->setString(QStringLiteral("Settings"), QStringLiteral("OperationMode"), QStringLiteral("Offline"));
    }
    return finishOnDemand(run);
}

void CQARNTOOLSApplication::readOnDemandArguments(OnDemandCommand &run) {
    QStringList &args = run.args;
    commandLineArguments(args);
    scrubPasswordArguments();
    if (listHas(args, QStringLiteral("/svc")) && !m_cindra &&
        m_facade->getOperationMode().compare(QLatin1String("Offline"), Qt::CaseInsensitive) == 0)
        initializeProvider(false);
    if (!args.isEmpty())
        args.removeFirst();
    if (listHas(args, QStringLiteral("--silent")))
        args.removeOne(QStringLiteral("--silent"));
    if (listHas(args, QStringLiteral("-installer"))) {
        run.installer = true;
        args.removeAll(QStringLiteral("-installer"));
        KAVRI_LOG(CLogger::Info, QStringLiteral("Detected Installer parameter, truncating it to %1")
                                     .arg(CCommand::maskCommandText(args.join(QLatin1Char(' ')))));
    }
}

bool CQARNTOOLSApplication::parseOnDemandCommand(CCommandLineParser &parser, OnDemandCommand &run) {
    const QStringList &args = run.args;
    if (!parser.parse(args.join(QLatin1Char(' ')))) {
        const bool refusedOn700 =
            g_hypervisor700 && (listHas(args, "/start") || listHas(args, "-start") || listHas(args, "/stop") ||
                                listHas(args, "-stop") || listHas(args, "/register") || listHas(args, "-register"));
        tell(refusedOn700 ? QStringLiteral("Command not allowed.")
                          : QStringLiteral("Command or parameter(s) is invalid or out-of-range. Use kavri /help to get "
                                           "available commands and syntax."));
        return false;
    }
    run.record = parser.getCommandRecord();
    if (!run.record) {
        tell(QStringLiteral("Command not supported"));
        return false;
    }
    bool ok = false;
    const qlonglong idx = run.record->getLongLong(QStringLiteral("command_index"), ok);
    if (!ok) {
        CGlobal::printMessage(QStringLiteral("Command not supported"), true);
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to retrieve command index"));
        return false;
    }
    run.index = static_cast<int>(idx);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Executing command %1").arg(run.index));
    const HSharedPtr holder = run.record->getHIntent(QStringLiteral("parameters"), ok);
    if (holder)
        run.parameters = holder->getHIntentList(QStringLiteral("parameter"), ok);
    return true;
}

bool CQARNTOOLSApplication::takeRunLock(OnDemandCommand &run) {
    // Their executors refuse to run beside another holder of the run lock.
    // The high-security offline deploy and the server-settings runs take
    // none: told by their parameters, as the factory tells them, however
    // they were written.
    const bool stage = run.index == CommandIndex::Stage;
    const bool deploy = run.index == CommandIndex::Deploy || run.index == CommandIndex::DeployReboot;
    const bool clear = run.index == CommandIndex::ClearStaging;
    if ((!stage && !deploy && !clear) ||
        CCommandExecutorFactory::hasParameter(run.parameters, QStringLiteral("offlinehighsecurity")) ||
        CCommandExecutorFactory::hasParameter(run.parameters, QStringLiteral("serversettings")))
        return true;
    run.runLock.reset(new ConcurrencyLockGuard(false));
    if (run.runLock->held())
        return true;
    run.runLock.reset();
    tell(CGlobal::runLockRefusedOr(
        stage   ? QStringLiteral("Another Kavri operation is in progress. Staging not allowed")
        : clear ? QStringLiteral("Another Kavri operation is in progress. Clear staging not allowed")
                : QStringLiteral("Another Kavri operation is in progress. Deploy not allowed")));
    return false;
}

bool CQARNTOOLSApplication::passesControllerGate(const OnDemandCommand &run) {
    const QStringList &args = run.args;
    const QString joined = args.join(QString());
    const bool gateSkipped =
        run.installer || isGateFree(run.index) ||
        (run.index == CommandIndex::Set && joined.contains(QLatin1String("zuvusername"), Qt::CaseInsensitive) &&
         joined.contains(QLatin1String("zuvpassword"), Qt::CaseInsensitive)) ||
        listHas(args, QStringLiteral("/svc"));
    if (!isConnectedRun() || gateSkipped)
        return true;
    QString etag;
    if (!m_facade->getQARNKAVRIProviderType(etag).isEmpty())
        return true;
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("Command %1 execution will not proceed as Lumo is not accessible.").arg(run.index));
    // A stop ended the reads: they say nothing of the controller.
    if (kavri::platform::stopRequested() && !kavri::platform::inLastAttempt()) {
        tell(QStringLiteral("Stop requested; the command ends before it has run"));
        return false;
    }
    // The reason on the console too, unless the adapter's guidance said it.
    if (!m_rest->accessGuidanceShown())
        CGlobal::printMessage(QStringLiteral("Kavri cannot read or register its provider on Zuv; the command will "
                                             "not proceed. See the Kavri log for details."),
                              true);
    return false;
}

bool CQARNTOOLSApplication::passesRecoveryCheck(OnDemandCommand &run) {
    if (skipsRecoveryCheck(run.index) || run.special ||
        !kavri::files::exists(CGlobal::hostFile(kavri::base::kRecoveryFile)))
        return true;
    if (CGlobal::isKavriServiceRunning()) {
        CGlobal::printMessage(QStringLiteral("Kavri initialization is in progress, please retry the command later."),
                              true);
        return false;
    }
    return recoverInitialisation() == 0;
}

bool CQARNTOOLSApplication::applyUpdateMode(OnDemandCommand &run) {
    restoreInstallingBackup(false, m_facade, m_rest, m_stateSync, m_cindra);
    initializeProvider(false);
    m_facade->syncFromLumo(true, true, true, true);
    if (isConnectedRun()) {
        const QString mode = m_facade->getString(kavri::rest::kToolPage, QStringLiteral("Mode"));
        const QString serviceState = m_facade->getString(kavri::rest::kToolPage, QStringLiteral("ServiceState"));
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("current Mode is %1 current ServiceState  is %2 \n").arg(mode, serviceState));
        if (mode.contains(QLatin1String("auto"), Qt::CaseInsensitive) &&
            serviceState.compare(QLatin1String("Disabled"), Qt::CaseInsensitive) == 0 && !keepsMode(run.index))
            runSetAutoStage(m_facade, m_rest, m_stateSync, m_cindra, false);
    }
    recoverStaleRequest(run);
    logSystemDetails();
    const int mode = m_facade->checkUpdateMode();
    KAVRI_LOG(CLogger::Info, QStringLiteral("Mode of update is detected as %1.").arg(mode));
    const bool stageOrDeploy = run.index == CommandIndex::Stage || run.index == CommandIndex::Deploy ||
                               run.index == CommandIndex::DeployReboot;
    run.result = RunResult::NothingToDo;
    if (mode == UpdateMode::NoQueuedUpdate && stageOrDeploy) {
        tell(QStringLiteral("No action needed, firmware deployment request and Zuv task queue both are empty."));
        if (m_cindra)
            m_facade->readApplianceTaskSettings();
        return false;
    }
    if (mode == UpdateMode::LegacyUpdate && stageOrDeploy) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("A legacy update is initiated on a VMWare system. Skipping the request"));
        CGlobal::printMessage(QStringLiteral("Firmware update request is not supported"), true);
        if (m_cindra)
            m_facade->readApplianceTaskSettings();
        return false;
    }
    if (mode == UpdateMode::NoQueuedUpdate || UpdateModes::isTaskQueueMode(mode)) {
        m_facade->syncOrvoToTool(true);
        run.queued = true;
    } else if (mode == UpdateMode::LegacyUpdate) {
        m_facade->syncOrvoToTool(false);
    }
    if (mode == UpdateMode::ZuvQueuedUpdatePending &&
        m_facade->getString(kavri::rest::kToolPage, QStringLiteral("OperationRequestor"))
                .compare(QLatin1String("OS Administrator"), Qt::CaseInsensitive) == 0)
        m_facade->pushUnsyncedSettings();
    if (m_cindra)
        m_facade->readApplianceTaskSettings();
    return true;
}

void CQARNTOOLSApplication::recoverStaleRequest(const OnDemandCommand &run) {
    // The installer's own calls and a self-update belong to the update of
    // the tool, which the service recovers at its start.
    if (run.installer || m_facade->getBool(QStringLiteral("QARNKAVRI"), QStringLiteral("IsSelfUpdate")))
        return;
    const QString state = m_facade->getString(QStringLiteral("Settings"), QStringLiteral("RequestStatus"));
    const bool inProgress = state.compare(QLatin1String("Staging"), Qt::CaseInsensitive) == 0 ||
                            state.compare(QLatin1String("Installing"), Qt::CaseInsensitive) == 0;
    // A run mark is looked at whatever the state: one the request has left goes.
    if (!inProgress && !CRunMark::exists())
        return;
    ConcurrencyLockGuard lock(false);
    if (!lock.held())
        return;
    recoverInterruptedRun(false);
    const QString now = m_facade->getString(QStringLiteral("Settings"), QStringLiteral("RequestStatus"));
    if (!inProgress || now.compare(state, Qt::CaseInsensitive) == 0)
        return;
    KAVRI_LOG_AUDIT(CLogger::Info,
                    QStringLiteral("Request state %1 was left by a run that ended without finishing; recovered as %2")
                        .arg(state, now),
                    CLogger::ServiceLogs);
    tell(QStringLiteral("The interrupted %1 operation was recovered; current deploy status is %2. Request the "
                        "baseline again to stage it anew")
             .arg(state.compare(QLatin1String("Staging"), Qt::CaseInsensitive) == 0 ? QStringLiteral("stage")
                                                                                    : QStringLiteral("deploy"),
                  now));
}

void CQARNTOOLSApplication::executeOnDemandCommand(OnDemandCommand &run) {
    CCommandExecutorFactory factory(m_facade, m_rest, m_stateSync, false, m_cindra, false, run.queued,
                                    applicationHooks());
    CCommandExecutorSharedPtr executor;
    if (!factory.createExecutors(run.index, run.parameters, executor, run.installer) || !executor) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Object creation failed for command command %1").arg(run.index));
        return;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Object creation successfull, executing the command %1").arg(run.index));
    run.result = executor->execute();
    if (run.index == CommandIndex::Configure && run.result == RunResult::Success)
        m_logUploadRequested = false;
}

int CQARNTOOLSApplication::finishOnDemand(const OnDemandCommand &run) {
    if (CGlobal::globalLogger)
        CGlobal::globalLogger->flushAuditLog();
    if (!keepsSession(run.index))
        closeControllerSession();
    return run.result;
}

bool CQARNTOOLSApplication::isConnectedRun() const { return m_supportedHardware && !m_cindra && !m_miniIso; }
