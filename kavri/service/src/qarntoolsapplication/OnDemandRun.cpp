// The on-demand run of one command line.
#include "CCommandExecutorFactory.h"
#include "CCommandLineParser.h"
#include "CQARNTOOLSApplication.h"

#include "CGlobal.h"
#include "Paths.h"
#include "KavriRestConstants.h"

#include <QFileInfo>
#include <QTextCodec>

#include <cstring>

namespace {

bool listHas(const QStringList &list, const QString &word) { return list.contains(word, Qt::CaseInsensitive); }

bool isIn(int index, std::initializer_list<int> set) {
    for (int i : set)
        if (i == index)
            return true;
    return false;
}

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
            if (QFileInfo(value).isFile()) {
                keyPath = CGlobal::readMaskedInput(QStringLiteral("Enter private key path :"), true).trimmed();
                if (QFileInfo(keyPath).isFile() &&
                    CGlobal::readMaskedInput(QStringLiteral("Does private key has an associated password(yes/no) :"),
                                             true)
                        .trimmed()
                        .contains(QLatin1String("yes"), Qt::CaseInsensitive))
                    keyPassword = CGlobal::promptPassword(QStringLiteral("Enter private key password :")).trimmed();
            }
            if (m_rest)
                m_rest->setControllerCertificate(value, keyPath, keyPassword);
        } else {
            ++i;
        }
    }
    // Without the settings layer the credentials go to the REST adapter
    // directly.
    if (user.isEmpty()) {
        if (m_facade)
            m_facade->loginWithStoredCredentials();
        else if (m_rest)
            m_rest->loginWithStoredCredentials();
        return;
    }
    if (password.isEmpty())
        password = CGlobal::promptPassword(QStringLiteral("Provide Zuv password for Zuv username: ")).trimmed();
    if (m_facade)
        m_facade->setControllerCredentials(user, password);
    else if (m_rest)
        m_rest->setControllerCredentials(user, password);
    if (commandIndex != 6)
        return;
    QString message;
    QString response;
    if (!m_supportedHardware)
        message = QStringLiteral("Credentials not required on this system.");
    else if (!m_rest || !m_rest->testConnection(response))
        message = QStringLiteral("Zuv cannot be accessed with the username and password supplied.");
    else if ((m_facade ? m_facade->saveControllerCredentials(user, password)
                       : m_rest->saveControllerCredentials(user, password)) == 0)
        message = QStringLiteral("Successfully saved Zuv credentials. Use the command kavri -clearzuvcreds to clear "
                                 "stored Zuv credentials.");
    else
        message = QStringLiteral("Error while saving credentials to database.");
    tell(message);
}

int CQARNTOOLSApplication::runOnDemand() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Executing OnDemand mode command"));
    CCommandLineParser parser(m_facade);
    QStringList args;
    commandLineArguments(args);
    scrubPasswordArguments();
    if (listHas(args, QStringLiteral("/svc")) && !m_cindra && m_facade &&
        m_facade->getOperationMode().compare(QLatin1String("Offline"), Qt::CaseInsensitive) == 0)
        initializeProvider(false);
    if (!args.isEmpty())
        args.removeFirst();
    if (listHas(args, QStringLiteral("--silent")))
        args.removeOne(QStringLiteral("--silent"));
    bool installer = false;
    if (listHas(args, QStringLiteral("-installer"))) {
        installer = true;
        args.removeAll(QStringLiteral("-installer"));
        KAVRI_LOG(CLogger::Info, QStringLiteral("Detected Installer parameter, truncating it to %1")
                                     .arg(CCommand::maskCommandText(args.join(QLatin1Char(' ')))));
    }
    int index = 0;
    int result = 1;
    const auto closing = [&]() {
        if (CGlobal::globalLogger)
            CGlobal::globalLogger->flushAuditLog();
        if (!isIn(index, {1, 15, 26}))
            closeControllerSession();
        return result;
    };
    if (!parser.parse(args.join(QLatin1Char(' ')))) {
        const bool refusedOn700 =
            g_hypervisor700 && (listHas(args, "/start") || listHas(args, "-start") || listHas(args, "/stop") ||
                                listHas(args, "-stop") || listHas(args, "/register") || listHas(args, "-register"));
        tell(refusedOn700 ? QStringLiteral("Command not allowed.")
                          : QStringLiteral("Command or parameter(s) is invalid or out-of-range. Use kavri /help to get "
                                           "available commands and syntax."));
        return closing();
    }
    const HSharedPtr record = parser.getCommandRecord();
    if (!record) {
        tell(QStringLiteral("Command not supported"));
        return closing();
    }
    bool ok = false;
    const qlonglong idx = record->getLongLong(QStringLiteral("command_index"), ok);
    if (!ok) {
        CGlobal::printMessage(QStringLiteral("Command not supported"), true);
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to retrieve command index"));
        return closing();
    }
    index = static_cast<int>(idx);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Executing command %1").arg(index));
    HIntentList parameters;
    const HSharedPtr holder = record->getHIntent(QStringLiteral("parameters"), ok);
    if (holder)
        parameters = holder->getHIntentList(QStringLiteral("parameter"), ok);
    if ((index == 4 || index == 20) && m_rest && m_rest->detectControllerType(true) && !m_rest->isControllerType7())
        logUploadRequested = true;
    if (index != 29 && index != 30)
        handleZUVCredentials(index, parameters);

    const bool connected = m_supportedHardware && !m_cindra && !m_miniIso;
    const QString joined = args.join(QString());
    const bool gateSkipped = installer || isIn(index, {1, 15, 29, 30}) ||
                             (index == 6 && joined.contains(QLatin1String("zuvusername"), Qt::CaseInsensitive) &&
                              joined.contains(QLatin1String("zuvpassword"), Qt::CaseInsensitive)) ||
                             listHas(args, QStringLiteral("/svc"));
    if (connected && !gateSkipped) {
        QString etag;
        if (!m_facade || m_facade->getQARNKAVRIProviderType(etag).isEmpty()) {
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("Command %1 execution will not proceed as Lumo is not accessible.").arg(index));
            return 1;
        }
    }

    bool queued = false;
    const bool special =
        listHas(args, QStringLiteral("offlinehighsecurity")) || listHas(args, QStringLiteral("serversettings"));
    bool toExecution = index == 1 || index == 16;
    if (!toExecution) {
        if (!isIn(index, {15, 26, 27, 28, 29, 30}) && !special &&
            QFileInfo::exists(CGlobal::hostFile("/usr/local/kavri/kavri_recovery.dat"))) {
            if (CGlobal::isKavriServiceRunning()) {
                CGlobal::printMessage(QStringLiteral("Kavri initialization is in progress, please retry the command later."),
                                      true);
                result = 1;
                return closing();
            }
            if (recoverInitialisation() != 0) {
                result = 1;
                return closing();
            }
        }
        toExecution = isIn(index, {9, 10, 15, 26, 27, 28, 29, 30}) || special;
    }
    if (!toExecution) {
        if (!m_facade) {
            // Only a controller-connected program reaches here; without the
            // controller layer the command cannot go on.
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("Command %1 execution will not proceed as Lumo is not accessible.").arg(index));
            result = 1;
            return closing();
        }
        restoreInstallingBackup(false, m_facade, m_rest, m_stateSync, m_cindra);
        initializeProvider(false);
        m_facade->syncFromLumo(true, true, true, true);
        if (connected) {
            const QString mode = m_facade->getString(kavri::rest::kToolPage, QStringLiteral("Mode"));
            const QString serviceState = m_facade->getString(kavri::rest::kToolPage, QStringLiteral("ServiceState"));
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("current Mode is %1 current ServiceState  is %2 \n").arg(mode, serviceState));
            if (mode.contains(QLatin1String("auto"), Qt::CaseInsensitive) &&
                serviceState.compare(QLatin1String("Disabled"), Qt::CaseInsensitive) == 0 && !isIn(index, {6, 13, 14}))
                runSetAutoStage(m_facade, m_rest, m_stateSync, m_cindra, false);
        }
        logSystemDetails();
        const int mode = m_facade->checkUpdateMode();
        KAVRI_LOG(CLogger::Info, QStringLiteral("Mode of update is detected as %1.").arg(mode));
        const bool stageOrDeploy = index >= 3 && index <= 5;
        result = 28;
        if (mode == 84 && stageOrDeploy) {
            tell(QStringLiteral("No action needed, firmware deployment request and Zuv task queue both are empty."));
            if (m_cindra)
                m_facade->readApplianceTaskSettings();
            return closing();
        }
        if (mode == 85 && stageOrDeploy) {
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("A legacy update is initiated on a VMWare system. Skipping the request"));
            CGlobal::printMessage(QStringLiteral("Firmware update request is not supported"), true);
            if (m_cindra)
                m_facade->readApplianceTaskSettings();
            return closing();
        }
        if (mode == 84 || (mode >= 86 && mode <= 89)) {
            m_facade->syncOrvoToTool(true);
            queued = true;
        } else if (mode == 85) {
            m_facade->syncOrvoToTool(false);
        }
        if (mode == 86 &&
            m_facade->getString(kavri::rest::kToolPage, QStringLiteral("OperationRequestor"))
                    .compare(QLatin1String("OS Administrator"), Qt::CaseInsensitive) == 0)
            m_facade->pushUnsyncedSettings();
        if (m_cindra)
            m_facade->readApplianceTaskSettings();
    }

    CCommandExecutorFactory factory(m_facade, m_rest, m_stateSync, false, m_cindra, false, queued);
    CCommandExecutorSharedPtr executor;
    if (!factory.createExecutors(index, parameters, executor, installer) || !executor) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Object creation failed for command command %1").arg(index));
        if (!CCommandExecutorFactory::isExecutorBuilt(index))
            CGlobal::printMessage(QStringLiteral("The %1 command is not available in this build of Kavri.")
                                      .arg(record->getString(QStringLiteral("command_name"), ok)),
                                  true);
    } else {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Object creation successfull, executing the command %1").arg(index));
        result = executor->execute();
        if (index == 20 && result == 0)
            logUploadRequested = false;
    }
    if (m_miniIso && index != 10) {
        KAVRI_LOG_AUDIT(CLogger::Info,
                        QStringLiteral("Setting operation mode to offline after command completion in MINI ISO"), 7);
        if (m_facade)
            m_facade->setString(QStringLiteral("Settings"), QStringLiteral("OperationMode"), QStringLiteral("Offline"));
    }
    return closing();
}
