// kavri: update service and command-line tool.
#include "AtomicFile.h"
#include "CAuditLog.h"
#include "CCommand.h"
#include "CQARNTOOLSApplication.h"

#include "CGlobal.h"
#include "ClassRegistration.h"
#include "HIntent.h"
#include "KavriRunResults.h"
#include "MigrationSequence.h"
#include "Paths.h"
#include "StopAwareWait.h"
#include "StopRequest.h"
#include "TimeScale.h"

#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

namespace {

bool envIsOne(const char *name) {
    const char *v = std::getenv(name);
    if (!v)
        return false;
    bool ok = false;
    const int n = QString::fromLocal8Bit(v).toInt(&ok, 10);
    return ok && n == 1;
}

// The installer lock counts only as a regular file owned by root, so that no
// other user can block the tool by creating it.
bool installerLockPresent() {
    QString folder;
    CGlobal::getSystemTempPath(folder);
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/installer.lock"));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_uid == 0;
}

// A stop that came before the run began: nothing more is started; said on
// the console and, once the log is up, in it. A command that did not run
// fails; a service stopped so ends as a stopped one does.
[[noreturn]] void endAtAStop(bool service, bool logged) {
    const QString text = service ? QStringLiteral("Stop requested; the service ends before it has run")
                                 : QStringLiteral("Stop requested; the command ends before it has run");
    CGlobal::printMessage(text, true);
    if (logged) {
        if (service)
            CGlobal::reportServiceStart(CGlobal::StartReport::Refused, text);
        KAVRI_LOG(CLogger::Warn, text);
        CGlobal::closeLogging();
    }
    closelog();
    std::exit(service ? 0 : 1);
}

void exitAfterGate(const QString &consoleText, const QString &logText) {
    CGlobal::printMessage(consoleText, true);
    KAVRI_LOG_AUDIT(CLogger::Info, logText, CLogger::ServiceLogs);
    CGlobal::closeLogging();
    std::exit(1);
}

} // namespace

int main(int argc, char **argv) {
    {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        CGlobal::noteSecretArguments(arguments);
    }
    kavri::datamodel::ensureClassesRegistered();
    CAuditLog::install();
    openlog("kavri", LOG_PID, LOG_DAEMON);
    const bool noArguments = argc < 2;
    QString first = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The stop handlers before the first host command: a stop during it
    // ends it and the run, which says so.
    const bool serviceRun = first.isEmpty() || first.contains(QLatin1String("/svc"), Qt::CaseInsensitive);
    if (serviceRun)
        CQARNTOOLSApplication::installSignalHandlers();
    else
        CQARNTOOLSApplication::installCommandSignalHandlers();
    CGlobal::isSupportedHardware();
    if (kavri::platform::stopRequested())
        endAtAStop(serviceRun, false);
    if (!CGlobal::supportedHardware) {
        CGlobal::printMessage(QStringLiteral("Kavri is not supported on pre-Zel10(Zel9/Zel8) systems."), true);
        closelog();
        std::exit(1);
    }
    static char programWord[] = "kavri ";
    static char serviceWord[] = "/svc";
    static char *serviceArgv[] = {programWord, serviceWord, nullptr};
    int appArgc = argc;
    char **appArgv = argv;
    if (first.isEmpty()) {
        first = QStringLiteral("/svc");
        appArgc = 2;
        appArgv = serviceArgv;
    }
    setenv("LANG", "en_US.utf8", 1);
    const auto has = [&first](const char *word) { return first.contains(QLatin1String(word), Qt::CaseInsensitive); };
    bool serviceMode = has("/svc");
    CGlobal::setServiceMode(serviceMode);
    // The command that started the service hears how its start goes, also
    // when it ends before it can log.
    if (serviceMode)
        CGlobal::beginServiceStartReport();
    CGlobal::initialize(serviceMode ? QStringLiteral("kavriservice") : QStringLiteral("kavri"));
    if (serviceMode && CGlobal::globalLogger)
        CGlobal::reportServiceStart(CGlobal::StartReport::Log,
                                    CGlobal::hostForm(CGlobal::tempDir.absoluteFilePath(CGlobal::globalLogFileName)));
    if (serviceMode)
        kavri::platform::testKillPoint("KAVRI_TEST_SERVICE_KILL_AT", "start");
    // A run refused before it starts: the service tells the command that started it.
    const auto refuse = [serviceMode](const QString &why) {
        if (serviceMode)
            CGlobal::reportServiceStart(CGlobal::StartReport::Refused, why);
        CGlobal::closeLogging();
        std::exit(1);
    };
    // The tool's folders are refused: nothing of it is used (initialize said why).
    if (!CGlobal::toolFolderRefusal.isEmpty())
        refuse(CGlobal::toolFolderRefusal);
    // A store file that may not be read refuses the store: it is never read as empty.
    const QString storeRefusal = CHIntent::storeRefusal();
    if (!storeRefusal.isEmpty()) {
        KAVRI_LOG(CLogger::Error, storeRefusal);
        std::fprintf(stderr, "%s; kavri does not run.\n", storeRefusal.toUtf8().constData());
        refuse(storeRefusal);
    }
    bool cindra = false, miniIso = false;
    if (envIsOne("CINDRA")) {
        KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("CINDRA flag is enabled"), CLogger::ServiceLogs);
        cindra = true;
    }
    if (envIsOne("MINISOCINDRA")) {
        KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("MINISOCINDRA flag is enabled"), CLogger::ServiceLogs);
        miniIso = true;
        cindra = false;
    }
    CGlobal::miniIso = miniIso;
    auto *app = new CQARNTOOLSApplication(appArgc, appArgv, cindra, CGlobal::supportedHardware, miniIso);
    QString osName, osVersion;
    if (CGlobal::isVMwareEsxi(osName, osVersion) && osVersion == QLatin1String("7.0.0"))
        g_hypervisor700 = true;
    if (kavri::platform::stopRequested())
        endAtAStop(serviceMode, true);
    if (noArguments && !g_hypervisor700) {
        g_application = app;
        if (app->shouldLeaveServiceMode()) {
            serviceMode = false;
            CGlobal::setServiceMode(false);
        }
    }
    int status = 0;
    bool runtimeError = false;
    try {
        if (has("/waitforupgrade")) {
            // The installer's time: the time scale shortens the pauses
            // between the looks, never the limit.
            kavri::platform::StopAwareWait wait([] { return std::string("the upgrade of Kavri to end"); },
                                                kavri::platform::patience(std::chrono::minutes(20)));
            while (CGlobal::isUpgradeInProgress() &&
                   wait.pause(kavri::platform::scaled(std::chrono::milliseconds(10000)))) {
            }
            CGlobal::closeLogging();
            std::exit(1);
        }
        if (serviceMode) {
            kavri::platform::testGate("KAVRI_TEST_SERVICE_START_GATE");
            if (CQARNTOOLSApplication::refuseServiceStart()) {
                CGlobal::closeLogging();
                std::exit(1);
            }
        } else {
            if (installerLockPresent() && !has("-installer") && !has("-migratedb") && !has("-detectzuv") &&
                !has("-getapptoken"))
                exitAfterGate(QStringLiteral("Kavri installation is in progress, please retry the command later."),
                              QStringLiteral("Kavri installation is in progress, please retry the command later\n"));
            if (CGlobal::isAnotherInstanceRunning(1)) {
                const QString text = QStringLiteral(
                    "Another Instance of Kavri ondemand instance is running already / update through Kavri is "
                    "happening in background. Please retry the command later");
                exitAfterGate(text, text);
            }
        }
        KAVRI_LOG(CLogger::Info, QStringLiteral("Arguments=%1").arg(CCommand::maskCommandText(first)));
        if (has("-migratedb")) {
            CMigrationSequence migration;
            migration.migrateFromPreviousVersion();
            CGlobal::closeLogging();
            std::exit(1);
        }
        // Temporary files of writers that died mid-way.
        for (const char *folder : {"/opt/kavri/vital", "/opt/kavri/config", "/opt/kavri/tmp"})
            kavri::platform::removeStaleTemporaries(kavri::platform::hostPath(folder));
        CMigrationSequence migration;
        migration.initializeStore();
        if (serviceMode) {
            status = app->startOnLinuxAsService() ? 0 : 1;
        } else {
            CQARNTOOLSApplication::installCommandSignalHandlers();
            try {
                const int r = app->runOnDemand();
                status = (r == RunResult::Success || r == RunResult::SuccessMessage) ? 0 : 1;
            } catch (const std::exception &e) {
                KAVRI_LOG(CLogger::Error, QStringLiteral("Application error: %1\n").arg(QString::fromUtf8(e.what())));
                CGlobal::printMessage(QString::fromUtf8(e.what()), true);
                status = 1;
            } catch (...) {
                KAVRI_LOG(CLogger::Error, QStringLiteral("Unknown application error\n"));
                CGlobal::printMessage(QStringLiteral("Unknown application error"), true);
                status = 1;
            }
            if (CGlobal::releaseInstanceLock(1) != 0)
                KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to release onDemand lock file\n"));
        }
    } catch (const std::runtime_error &e) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Caught runtime error: %1").arg(QString::fromUtf8(e.what())));
        status = 1;
        runtimeError = true;
    }
    if (app->logUploadRequested())
        CGlobal::gatherLogsOnError(CGlobal::applicationDir.absolutePath(), cindra, CGlobal::supportedHardware, miniIso);
    if (runtimeError && CGlobal::globalLogger)
        CGlobal::globalLogger->flushAuditLog();
    CGlobal::closeLogging();
    delete app;
    // A second stop signal that ended a host command ends the run by it.
    if (const int sig = kavri::platform::endSignal()) {
        // What was said reaches a pipe or a file too: the signal flushes nothing.
        std::fflush(nullptr);
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    return status;
}
