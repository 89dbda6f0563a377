#include "CQarnVrellAdapter.h"

#include "AtomicFile.h"
#include "CCryptoInterface.h"
#include "CEngineSettings.h"
#include "CGlobal.h"
#include "CStagingFolder.h"
#include "CVrellGranularUpdate.h"
#include "KavriEngineConstants.h"
#include "KavriServiceLinks.h"
#include "MessageId.h"
#include "Paths.h"
#include "StopRequest.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

using namespace kavri::engine;

namespace {

const QString kToolClass = QStringLiteral("QARNKAVRI");
const QString kSettingsClass = QStringLiteral("Settings");
const int kVersionTimeoutMs = 300000;
const int kWatcherDrainMs = 30000;

QString upToNul(const QByteArray &bytes) {
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero >= 0 ? bytes.left(zero) : bytes);
}

bool childBool(const HSharedPtr &record, const char *name) {
    if (!record)
        return false;
    bool ok = false;
    return record->getBool(QLatin1String(name), ok) && ok;
}

} // namespace

CQarnVrellAdapter::CQarnVrellAdapter(const QString &stagingDir, const QString &source, IKavriMetadataAccess *facade,
                                     bool isOffline, bool isNewEngine)
    : sourcePath(source), stagingDirectory(stagingDir), metadata(facade), offline(isOffline), newEngine(isNewEngine),
      timeOfDay(QTime::currentTime()) {
    if (newEngine)
        engineFiles << QStringLiteral("velora") << kMainProgram << QStringLiteral("libvelora64.so")
                    << QStringLiteral("vrell_service_x64") << kGatherLogs << QStringLiteral("zuvrest")
                    << QStringLiteral("zuvrest_vosk.so") << QStringLiteral("redfish.conf");
    else
        engineFiles << QStringLiteral("velora") << kOldMainProgram << QStringLiteral("libvelora64.so")
                    << QStringLiteral("qarnvrell_service_x64") << kGatherLogs;
}

CQarnVrellAdapter::~CQarnVrellAdapter() = default;

QString CQarnVrellAdapter::engineFolder() const {
    return kavri::files::Folder(stagingDirectory + QStringLiteral("/x64")).absolutePath();
}

QString CQarnVrellAdapter::engineProgram() const {
    return engineFolder() + QLatin1Char('/') + (newEngine ? kMainProgram : kOldMainProgram);
}

QString CQarnVrellAdapter::inputFilePath(const QString &fileName) const {
    return kavri::files::Folder(stagingDirectory).absoluteFilePath(fileName);
}

QString CQarnVrellAdapter::handed(const QString &path) {
    QString why;
    const QString name = CStagingFolder::handed(path, why);
    if (name.isEmpty() && !why.isEmpty()) {
        KAVRI_LOG(CLogger::Error, why);
        refusal = why;
    }
    return name;
}

bool CQarnVrellAdapter::stillHanded() { return !handed(stagingDirectory).isEmpty() || refusal.isEmpty(); }

int CQarnVrellAdapter::getVrellVersion() {
    QByteArray output;
    const QString program = handed(engineProgram());
    if (program.isEmpty() ||
        !CGlobal::executeProcess(engineFolder(), program, QStringList() << kVersionQuery, output, kVersionTimeoutMs))
        return newEngine ? MessageIds::VrellExecutionError : MessageIds::QarnVrellExecutionError;
    QString text = upToNul(output).trimmed();
    const int at = text.indexOf(kProductName, 0, Qt::CaseInsensitive);
    if (at > 0)
        text = text.mid(at);
    text = text.trimmed().mid(kProductName.size()).trimmed();
    KAVRI_LOG(CLogger::Info, QStringLiteral("VRELL version : %1").arg(text));

    const QStringList parts = text.split(QLatin1Char('.'));
    bool majorOk = false, minorOk = false;
    const int major = parts[0].toInt(&majorOk, 10);
    int minor = 0;
    if (parts.size() >= 2) {
        minor = parts[1].toInt(&minorOk, 10);
        engineVersion = parts[0] + QLatin1Char('.') + parts[1];
    }
    const bool accepted = majorOk && (major > 7 || (major == 7 && minorOk && minor > 3));
    if (!accepted)
        return MessageIds::QarnVrellVersionMismatch;
    if (!CGlobal::supportedHardware)
        return 0;
    return isSecurityStateSupported() ? 0 : MessageIds::VrellVersionMismatchInHighSecurityMode;
}

bool CQarnVrellAdapter::isSecurityStateSupported() {
    IControllerRestAccess *rest = metadata ? metadata->restAdapter() : nullptr;
    QString state;
    if (!rest || rest->getSecurityState(state) != 0)
        return true;
    if (state.compare(QLatin1String("Production"), Qt::CaseInsensitive) == 0)
        return true;
    return engineVersion.toDouble() >= 8.1;
}

void CQarnVrellAdapter::addTpmBypass(QStringList &arguments, QString &text) {
    IControllerRestAccess *rest = metadata ? metadata->restAdapter() : nullptr;
    if (!rest || rest->isTpmAbsent() != 0)
        return;
    KAVRI_LOG(CLogger::Info, QStringLiteral("TPMModule is Enabled and Present, hence passing tpmbypass flag"));
    KAVRI_LOG(CLogger::Info, QStringLiteral("VRELL version %1 ").arg(engineVersion));
    if (engineVersion == QLatin1String("7.4")) {
        arguments << kIgnoreTpm;
    } else if (engineVersion == QLatin1String("7.5")) {
        arguments << kTpmBypass;
    } else {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Added TPMBYPASS=YES in the inputfile"));
        text += QStringLiteral("TPMBYPASS=YES\n");
    }
}

QString CQarnVrellAdapter::prepareInputFileContents(const QString &operation) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("In CQarnVrellAdapter::prepareInputFileContents():%1\n").arg(QString()));
    QStringList lines;
    // The staging folder the run holds and gave this adapter, by the host's
    // path for it.
    const QString toolStaging = handed(stagingDirectory);
    QString text;
    if (newEngine) {
        const QString debugDir = toolStaging + QStringLiteral("/vrelldebuglogdir");
        KAVRI_LOG(CLogger::Info, QStringLiteral("Path for vrell debug log directory: %1").arg(debugDir));
        text += QStringLiteral("DEBUGLOGDIR=") + debugDir + QLatin1Char('\n');
    }
    lines << QStringLiteral("SILENT=YES") << QStringLiteral("SOURCEPATH=") + handed(sourcePath);
    const bool isStage = operation == QLatin1String("Stage");
    const bool isDeploy = operation == QLatin1String("Deploy");
    const bool isVerify = operation == QLatin1String("Verify");
    if (isStage || isVerify)
        lines << QStringLiteral("DRYRUN=YES") << QStringLiteral("COMBINED_REPORT=YES")
              << QStringLiteral("ONFAILEDDEPENDENCY=OMITCOMPONENT") << QStringLiteral("REPORTDIR=") + toolStaging;
    if (isDeploy && metadata && metadata->getBool(kSettingsClass, QStringLiteral("DirectDeploy")))
        lines << QStringLiteral("ONFAILEDDEPENDENCY=OMITCOMPONENT");

    const HSharedPtr options =
        metadata ? metadata->getHIntent(kSettingsClass, QStringLiteral("InstallationOptions")) : HSharedPtr();
    const bool softwareOnly = childBool(options, "SoftwareOnly");
    const bool firmwareOnly = childBool(options, "FirmwareOnly");
    if (isStage || isDeploy) {
        if (softwareOnly && firmwareOnly)
            lines << QStringLiteral("FORCEALL=YES");
        else if (softwareOnly)
            lines << QStringLiteral("SOFTWAREONLY=YES");
        else if (firmwareOnly)
            lines << QStringLiteral("ROMONLY=YES");
        if (childBool(options, "Rewrite"))
            lines << QStringLiteral("REWRITE=YES");
        if (childBool(options, "Downgrade"))
            lines << QStringLiteral("DOWNGRADE=YES");
    } else if (isVerify) {
        if (firmwareOnly && !softwareOnly)
            lines << QStringLiteral("ROMONLY=YES");
        else if (softwareOnly && !firmwareOnly)
            lines << QStringLiteral("SOFTWAREONLY=YES");
    }
    text += lines.join(QLatin1Char('\n'));
    // Logged before the credentials are added, so that they never reach a log.
    KAVRI_LOG(CLogger::Info, QStringLiteral("VRELL input file content is %1").arg(CGlobal::maskSecrets(text)));

    IControllerRestAccess *rest = metadata ? metadata->restAdapter() : nullptr;
    if (rest && engineVersion.toDouble() >= 8.1) {
        QString user, password;
        rest->copyControllerLoginFields(user, password);
        if (!user.isEmpty() && !password.isEmpty()) {
            QStringList section;
            section << QString() << kTargetsSection << kLocalHostTarget << kUseCurrentCredential
                    << kUserNameKey + QLatin1Char('=') + user << kPasswordKey + QLatin1Char('=') + password
                    << kSectionEnd;
            text += QLatin1Char('\n') + section.join(QLatin1Char('\n'));
            KAVRI_LOG(CLogger::Info, QStringLiteral("Additional information required by VRELL to run in Zuv High "
                                                    "Security Mode is added"));
        }
        password.fill(QLatin1Char('\0'));
    }
    return text;
}

int CQarnVrellAdapter::encryptInputFile(const QString &text, const QString &inputFile, QString &exportedKey) {
    CCryptoInterface crypto(16);
    if (crypto.generateKey(0) != 0)
        return 1;
    QString cipher;
    if (crypto.encrypt(text, cipher) != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to encrypt VRELL input file"));
        return 1;
    }
    std::string error;
    if (!kavri::platform::writeFileAtomically(QFile::encodeName(inputFile).toStdString(), cipher.toStdString(), 0600,
                                              &error)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to create the encrypted VRELL input file"));
        KAVRI_LOG(CLogger::Error, QStringLiteral("The engine's input file %1 was not written (%2); the engine is not "
                                                 "run")
                                      .arg(CStagingFolder::shown(inputFile), QString::fromStdString(error)));
        return kInputNotWritten;
    }
    CEngineSettings settings;
    const bool haveKey = settings.load() && !settings.sessionKeyWrapKey().isEmpty();
    if (!haveKey || crypto.importKey(1, settings.sessionKeyWrapKey(), false) != 0 ||
        crypto.exportKey(0, exportedKey, true) != 0) {
        exportedKey.clear();
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to export the key used to encrypt VRELL input file"));
        return 1;
    }
    return 0;
}

void CQarnVrellAdapter::buildArguments(QStringList &arguments, const QString &inputFile, const QString &operation) {
    if (operation == QLatin1String("Stage"))
        arguments << kOverrideDb;
    else if (operation == QLatin1String("Deploy") && metadata &&
             metadata->getBool(kSettingsClass, QStringLiteral("IgnoreWarnings")))
        arguments << kIgnoreWarnings;
    arguments << kInputFileEncrypted << handed(inputFile);
}

int CQarnVrellAdapter::runQarnVrell(const QStringList &arguments, int timeoutMs, const QString &exportedKey,
                                    const QString &engineRoot) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("In CQarnVrellAdapter::runQarnVrell():%1\n").arg(QString()));
    const QString program = handed(engineProgram());
    const QString root = handed(engineRoot);
    if (!refusal.isEmpty())
        return 1;
    KAVRI_LOG(
        CLogger::Info,
        QStringLiteral("In runQarnVrell(); programName=%1 argList=%2").arg(program, arguments.join(QLatin1Char(' '))));

    const QString detailsDir = QString::fromStdString(kavri::platform::hostPath("/var/log/vrell"));
    const QStringList before =
        kavri::files::Folder(detailsDir)
            .entryList(QStringList() << QStringLiteral("VRELL_Execution_Details*.xml"), QDir::Files, QDir::Unsorted);
    CVrellGranularUpdate *watcher = new CVrellGranularUpdate(before, metadata);
    watcher->start();

    QByteArray output, errors;
    int exitCode = 0;
    bool killedBySignal = false;
    int result = 1;
    // Said as the first stop comes, while the run waits for the engine;
    // flushed, so that it shows through a pipe too.
    const std::function<void()> onStop = [this] {
        if (!console)
            return;
        console(QStringLiteral("Stop requested; waiting for Vrell to finish. Stop again to end it"));
        std::fflush(stdout);
    };
    if (CGlobal::executeVrellProcess(engineFolder(), program, arguments, exportedKey.toLatin1(), output, errors,
                                     exitCode, timeoutMs, root, newEngine, &killedBySignal, onStop)) {
        if (killedBySignal)
            // A crash or a kill is a failure whatever number comes with it.
            KAVRI_LOG(CLogger::Error, QStringLiteral("VRELL was ended by a signal; the run has failed"));
        else
            result = validateCommandResponse(exitCode);
    }

    // A stop that came while the engine ran let it end: what it did is
    // recorded with one last attempt at the controller. A second signal
    // ended it; nothing of it is recorded.
    if (kavri::platform::endRequested()) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("VRELL was ended by a second stop signal; its run is not recorded"));
        result = 1;
    } else if (kavri::platform::stopRequested()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("A stop was requested while VRELL ran; its results are recorded "
                                                "before the run ends"));
        kavri::platform::beginLastAttempt();
    }

    watcher->stop();
    CGlobal::sleepMilliseconds(kWatcherDrainMs,
                               [] { return std::string("the watcher to take in Vrell's last output"); });
    watcher->finish();
    delete watcher;

    KAVRI_LOG(CLogger::Info, QStringLiteral("output = [%1] error = [%2]").arg(upToNul(output), upToNul(errors)));
    return result;
}

int CQarnVrellAdapter::validateCommandResponse(int exitCode) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("In CQarnVrellAdapter::validateCommandResponse():%1\n").arg(QString()));
    switch (exitCode) {
    case 0:
        return 2;
    case 1:
        return 3;
    case 3:
        return 4;
    case 255:
    case -1:
        return 5;
    case 254:
    case -2:
        return 6;
    case 253:
    case -3:
        return 7;
    default:
        return 1;
    }
}

QString CQarnVrellAdapter::convertToLumoNodeStatus(int exitCode) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("In CQarnVrellAdapter::convertToLumoNodeStatus():%1\n").arg(QString()));
    switch (exitCode) {
    case 0:
        return QStringLiteral("Success");
    case 1:
        return QStringLiteral("SuccessRebootRequired");
    case 3:
        return QStringLiteral("UptoDate");
    case 255:
    case -1:
        return QStringLiteral("GeneralFailure");
    case 254:
    case -2:
        return QStringLiteral("BadParameter");
    case 253:
    case -3:
        return QStringLiteral("FailedToRunComponent");
    case 252:
    case -4:
        return QStringLiteral("CommandFailed");
    default:
        return QStringLiteral("Unknown");
    }
}

int CQarnVrellAdapter::install() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("In CQarnVrellAdapter::install():%1\n").arg(QString()));
    const QString file = inputFilePath(kDeployInputFile);
    CGlobal::removeFile(file);
    QString text;
    QStringList arguments;
    const QString requestor =
        metadata ? metadata->getString(kToolClass, QStringLiteral("OperationRequestor")) : QString();
    const bool bypass = metadata && metadata->getBool(kSettingsClass, QStringLiteral("TpmByPassFlag"));
    if (bypass || requestor.compare(QLatin1String("Orvanta"), Qt::CaseInsensitive) == 0)
        addTpmBypass(arguments, text);
    text += prepareInputFileContents(QStringLiteral("Deploy"));
    QString key;
    // Never run on what stood at the input file's name before.
    const bool written = encryptInputFile(text, file, key) != kInputNotWritten;
    text.fill(QLatin1Char('\0'));
    if (!written)
        return 1;
    buildArguments(arguments, file, QStringLiteral("Deploy"));
    int result = runQarnVrell(arguments, offline ? 3600000 : 21600000, key, QString());
    // The folder the engine was named must still be the one held.
    if (!stillHanded())
        result = 1;
    KAVRI_LOG(CLogger::Info, QStringLiteral("VRELL completed return code : %1").arg(result));
    return result;
}

int CQarnVrellAdapter::stage(HIntentList &needsInstall, bool &selfUpdatePresent, QString &selfUpdateFileName,
                             int timeoutMs) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("In CQarnVrellAdapter::stage():%1\n").arg(QString()));
    QString text;
    QStringList arguments;
    addTpmBypass(arguments, text);
    text += prepareInputFileContents(QStringLiteral("Stage"));
    const QString file = inputFilePath(kStageInputFile);
    QString key;
    const bool written = encryptInputFile(text, file, key) != kInputNotWritten;
    text.fill(QLatin1Char('\0'));
    if (!written)
        return 1;
    buildArguments(arguments, file, QStringLiteral("Stage"));
    int result = runQarnVrell(arguments, timeoutMs, key, sourcePath);
    if (result == 0 || result == 2 || result == 3 || result == 4) {
        bool nothingToInstall = false;
        if (readCombinedReport(needsInstall, selfUpdatePresent, selfUpdateFileName, nothingToInstall, false))
            result = 5;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("VRELL return code while stage is : %1").arg(result));
    return result;
}

int CQarnVrellAdapter::verify(HIntentList &components) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("In CQarnVrellAdapter::verify():%1\n").arg(QString()));
    const QString file = inputFilePath(kVerifyInputFile);
    if (!CGlobal::removeFile(file))
        KAVRI_LOG(CLogger::Info, QStringLiteral(" Unable to remove inputfile "));

    kavri::files::Folder staging(stagingDirectory);
    const QStringList reports = staging.entryList(QStringList() << QStringLiteral("*VRELL_Combined_Report*"),
                                                  QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : reports) {
        KAVRI_LOG(CLogger::Info, QStringLiteral(" combined report files : %1 ").arg(name));
        const QString path = staging.absoluteFilePath(name);
        if (!name.contains(QLatin1String("xml")) && !name.contains(QLatin1String("csv"))) {
            if (CGlobal::removeDirectory(path))
                KAVRI_LOG(CLogger::Info, QStringLiteral("combinedreport folder is removed"));
            else
                KAVRI_LOG(CLogger::Info, QStringLiteral(" not able to remove combinedreport folder"));
        } else if (CGlobal::removeFile(path) && !kavri::files::exists(path)) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("combinedreport file is removed"));
        } else {
            KAVRI_LOG(CLogger::Info, QStringLiteral(" not able to remove combinedreport"));
        }
    }

    QString text;
    QStringList arguments;
    addTpmBypass(arguments, text);
    text += prepareInputFileContents(QStringLiteral("Verify"));
    QString key;
    const bool written = encryptInputFile(text, file, key) != kInputNotWritten;
    text.fill(QLatin1Char('\0'));
    if (!written)
        return 1;
    buildArguments(arguments, file, QStringLiteral("Verify"));
    int result = runQarnVrell(arguments, 3600000, key, QString());
    if (!stillHanded())
        result = 1;
    HIntentList local;
    if (result == 0 || result == 2 || result == 3 || result == 4) {
        bool selfPresent = false, nothingToInstall = false;
        QString selfName;
        if (readCombinedReport(local, selfPresent, selfName, nothingToInstall, true))
            result = 5;
        else
            result = nothingToInstall ? 0 : MessageIds::ActivationFailed;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("VRELL return code while verify is : %1").arg(result));
    components = local;
    return result;
}
