#include "CInstall.h"

#include "CEngineSettings.h"
#include "CEsxcliOutputParser.h"
#include "CGlobal.h"
#include "FileOpen.h"
#include "CStagingFolder.h"
#include "Entries.h"
#include "KavriDirectInstallerConstants.h"
#include "KavriUpdateResults.h"
#include "Paths.h"
#include "ToolFolders.h"

#include <QDir>
#include <QFile>

#include <unistd.h>
#include <QTextStream>

using namespace kavri::directinstaller;

namespace {

const int kCouldNotRun = 96;
const qint64 kLargeComponentBytes = 104857600;
const QString kNoSigCheck = QStringLiteral("--no-sig-check");

QString host(const QString &path) { return QString::fromStdString(kavri::platform::hostPath(path.toStdString())); }

// A path handed to the package tool or a component: one inside the staging
// folder by the host's checked path for it; empty, the refusal logged, when
// the check fails.
QString handedPath(const QString &path) {
    QString why;
    const QString name = CStagingFolder::handed(path, why);
    if (name.isEmpty())
        KAVRI_LOG(CLogger::Error, why);
    return name;
}

// After `child` ended: true while `path` (kavri's own name for the path
// handed to it) still reaches the held staging folder; else the change is
// logged.
bool stillHanded(const QString &path, const QString &child) {
    QString why;
    if (!CStagingFolder::handed(path, why).isEmpty())
        return true;
    KAVRI_LOG(CLogger::Error, why);
    KAVRI_LOG(CLogger::Error,
              QStringLiteral("Staging directory changed while the %1 ran; Component Not Deployed").arg(child));
    return false;
}

const QString kPackageTool = QStringLiteral("package tool");

QString quoted(const QStringList &words) {
    QStringList out;
    for (const QString &w : words)
        if (!w.isEmpty())
            out << CGlobal::shellQuote(w);
    return out.join(QLatin1Char(' '));
}

QString joinLine(const QStringList &parts) {
    QStringList out;
    for (const QString &p : parts)
        if (!p.isEmpty())
            out << p;
    return out.join(QLatin1Char(' '));
}

QStringList installWords(int major) {
    return major < 7 ? QStringList{QStringLiteral("software"), QStringLiteral("vib"), QStringLiteral("install")}
                     : QStringList{QStringLiteral("software"), QStringLiteral("component"), QStringLiteral("apply")};
}

// A component program's exit status; a program ended by a signal has no
// outcome to report and counts as one that could not be run.
// The shell hands over to the program ("exec"), so that a signal that ends
// it is seen as such and not as the shell's exit status.
int runComponent(const QString &commandLine) {
    bool signalled = false;
    const int status = CGlobal::runSystemCommand(QStringLiteral("exec ") + commandLine, true, signalled);
    if (signalled) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("The component was ended by signal %1").arg(status));
        return kCouldNotRun;
    }
    return status;
}

// Changes the working directory for the life of the object.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const QString &path) : m_change(kavri::files::native(path)) {}
    bool entered() const { return m_change.entered(); }

private:
    kavri::platform::WorkingFolderChange m_change;
};

} // namespace

CInstall::CInstall() : parser(new CEsxcliOutputParser()) {}

CInstall::~CInstall() = default;

QString CInstall::toolTempPath(const QString &name) {
    const QString base = CGlobal::tempDir.path() == QLatin1String(".") ? host(QStringLiteral("/opt/kavri/tmp"))
                                                                       : CGlobal::tempDir.absolutePath();
    return base + QLatin1Char('/') + name;
}

bool CInstall::freshConsoleLog(const QString &path) {
    // Made exclusively in the tool's temporary folder, which only root can
    // change: the shell's redirections then reach this file, never what
    // stood at its name before (a link, another file's second name).
    std::string problem;
    const int fd = kavri::platform::openFreshOutputFile(QFile::encodeName(path).toStdString(), 0644, problem);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    KAVRI_LOG(CLogger::Error, QStringLiteral("The console log file %1 is refused as %2")
                                  .arg(CGlobal::hostForm(path), QString::fromStdString(problem)));
    return false;
}

int CInstall::hypervisorMajorVersion() {
    QString product, version;
    if (!CGlobal::isVMwareEsxi(product, version))
        return 0;
    bool ok = false;
    const double number = version.left(3).toDouble(&ok);
    return ok ? static_cast<int>(number) : 0;
}

int CInstall::mapResultCode(int code) { return code == 0 || code == 1 || code == 2 ? code : -1; }

bool CInstall::checkParameters(QStringList &parameters, const QString &fileName, bool packageTool) {
    // Without a settings file every parameter passes; a refused one passes
    // nothing.
    CEngineSettings settings;
    if (!settings.load(false) && settings.refused()) {
        KAVRI_LOG(
            CLogger::Error,
            QStringLiteral("Component %1 is not deployed: the local engine settings file is refused").arg(fileName));
        return false;
    }
    const QStringList allowed = settings.packageToolParameters();
    QStringList kept;
    for (const QString &p : parameters) {
        if (p == kNoSigCheck) {
            if (settings.allowNoSigCheck()) {
                KAVRI_LOG_AUDIT(
                    CLogger::Warn,
                    QStringLiteral("Signature check of component %1 is switched off (--no-sig-check)").arg(fileName),
                    7);
                kept << p;
            } else {
                KAVRI_LOG(CLogger::Warn,
                          QStringLiteral("--no-sig-check is not allowed by the local settings; ignored for %1")
                              .arg(fileName));
            }
        } else if (!packageTool || p.isEmpty() || !settings.limitsPackageToolParameters() || allowed.contains(p)) {
            kept << p;
        } else {
            KAVRI_LOG(CLogger::Warn,
                      QStringLiteral("Parameter [%1] is not on the allowed list; not passed to the package tool for %2")
                          .arg(CGlobal::maskSecrets(p), fileName));
        }
    }
    parameters = kept;
    return true;
}

bool CInstall::prepareBundleZip(QString &fileName, QString &folder) {
    QString f = folder;
    QString base = fileName;
    base.remove(QStringLiteral(".zip"));
    QString s = f + QLatin1Char('/') + base;
    QString z = f + QLatin1Char('/') + fileName;
    for (int level = 1; level <= 3; ++level) {
        if (!CGlobal::createDirectoryPath(f, base)) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to create a sub directory %1 inside %2 directory %2")
                                          .arg(base, kavri::files::Folder(f).absolutePath()));
            return false;
        }
        if (CGlobal::extractZipFile(z, s) != 0) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to unzip the component %1 to directory %2").arg(z, s));
            return false;
        }
        QString found;
        if (CGlobal::findOfflineBundles(s, found, level) != 0) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Unable find bundle zip file at location[%1]").arg(s));
            return false;
        }
        if (!found.endsWith(QLatin1String("zip"))) {
            const kavri::files::Folder dir(s);
            for (const QString &entry :
                 dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                kavri::files::setMode(dir.absoluteFilePath(entry), S_IXUSR);
            fileName = found;
            folder = s;
            return true;
        }
        QString stem = found;
        stem.remove(QStringLiteral(".zip"));
        const QString log = toolTempPath(stem + QStringLiteral("_validate.log"));
        const QString bundle = handedPath(s + QLatin1Char('/') + found);
        if (bundle.isEmpty() || !freshConsoleLog(log))
            return false;
        const QString command = joinLine({kBundleComponentList, CGlobal::shellQuote(bundle), QStringLiteral(">"),
                                          CGlobal::shellQuote(log), QStringLiteral("2>&1")});
        KAVRI_LOG(CLogger::Info, QStringLiteral("Running command [%1] to validate the bundle file").arg(command));
        const int listed = CGlobal::runSystemCommand(command, true);
        if (!stillHanded(s + QLatin1Char('/') + found, kPackageTool))
            return false;
        if (listed == 0) {
            fileName = found;
            folder = s;
            return true;
        }
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Zip file [%1] is not a bundle zip file").arg(s + QLatin1Char('/') + found));
        f = s;
        base = stem;
        s = f + QLatin1Char('/') + base;
        z = f + QLatin1Char('/') + found;
    }
    KAVRI_LOG(
        CLogger::Error,
        QStringLiteral("Component %1 at location %2 has %3 number zip nesting levels, expected zip nesting level is %4")
            .arg(fileName, folder)
            .arg(4)
            .arg(3));
    return false;
}

int CInstall::applyComponentBundle(const QString &folder, const QString &fileName, QStringList &parameters, int &code,
                                   QString &word, QString &consoleOutput) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Deploying component %1 at location %2 with parameters %3")
                                 .arg(fileName, folder, parameters.join(QLatin1Char(' '))));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Component bundle identified is %1 at location %2").arg(fileName, folder));
    if (!checkParameters(parameters, fileName, true))
        return kCouldNotRun;
    QString logName = fileName;
    logName.remove(QStringLiteral("zip"));
    const QString consoleLog = toolTempPath(logName + QStringLiteral("log"));
    QStringList words = installWords(hypervisorMajorVersion());
    QString wordText = words.join(QLatin1Char(' '));
    if (!parameters.isEmpty()) {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Setting the passed parameters %1").arg(parameters.join(QLatin1Char(' '))));
        wordText = joinLine({wordText, quoted(parameters)});
    }
    const QString path = handedPath(folder + QLatin1Char('/') + fileName);
    if (path.isEmpty() || !freshConsoleLog(consoleLog))
        return kCouldNotRun;
    const QString command =
        joinLine({QStringLiteral("esxcli"), wordText, QStringLiteral("-d"), CGlobal::shellQuote(path),
                  QStringLiteral(">"), CGlobal::shellQuote(consoleLog), QStringLiteral("2>&1")});
    KAVRI_LOG(CLogger::Info, QStringLiteral("Deploying software component (%1) using command (%2)").arg(path, command));
    CGlobal::runSystemCommand(command, true);
    if (!stillHanded(folder + QLatin1Char('/') + fileName, kPackageTool))
        return kCouldNotRun;
    QString text;
    if (!CGlobal::readFile(text, consoleLog)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to read from console log file : [%1]").arg(consoleLog));
        return kCouldNotRun;
    }
    consoleOutput = text;
    parser->clear();
    parser->parse(text);
    parser->getResult(code, word);
    if (code == 100)
        return kCouldNotRun;
    if (code == 1)
        componentBundleAllowed = false;
    return 0;
}

int CInstall::deployParceletBundle(const QString &folder, const QString &fileName, QStringList &parameters, int &code,
                                   QString &word) {
    KAVRI_LOG_AUDIT(CLogger::Info,
                    QStringLiteral("Deploying component %1 at location %2 with parameters %3")
                        .arg(fileName, folder, parameters.join(QLatin1Char(' '))),
                    7);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Component bundle identified is %1 at location %2").arg(fileName, folder));
    // The package tool gets "--no-sig-check" alone; the other words go to the
    // bundle's own program.
    if (!checkParameters(parameters, fileName, false))
        return kCouldNotRun;
    QString logName = fileName;
    logName.remove(QStringLiteral("zip"));
    const QString consoleLog = toolTempPath(logName + QStringLiteral("log"));
    if (prepareComponentLog(fileName) == 1) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to configure component log"));
        return kCouldNotRun;
    }
    const int major = hypervisorMajorVersion();
    QString wordText = installWords(major).join(QLatin1Char(' '));
    if (parameters.contains(kNoSigCheck)) {
        wordText += QLatin1Char(' ') + kNoSigCheck;
        parameters.removeAll(kNoSigCheck);
        KAVRI_LOG(CLogger::Info, QStringLiteral("Setting the passed parameters --no-sig-check"));
    }
    const QString path = handedPath(folder + QLatin1Char('/') + fileName);
    if (path.isEmpty() || !freshConsoleLog(consoleLog))
        return kCouldNotRun;
    const QString command =
        joinLine({QStringLiteral("esxcli"), wordText, QStringLiteral("-d"), CGlobal::shellQuote(path),
                  QStringLiteral(">"), CGlobal::shellQuote(consoleLog), QStringLiteral("2>&1")});
    KAVRI_LOG(CLogger::Info, QStringLiteral("Deploying component (%1) using command (%2)").arg(path, command));
    CGlobal::runSystemCommand(command, true);
    int result = kCouldNotRun;
    QString text;
    if (!stillHanded(folder + QLatin1Char('/') + fileName, kPackageTool)) {
        // The tool's outcome is not taken.
    } else if (!CGlobal::readFile(text, consoleLog)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to read from console log file : [%1]").arg(consoleLog));
    } else {
        parser->clear();
        parser->parse(text);
        parser->getResult(code, word);
        if (code != 100) {
            QString name = fileName;
            name.remove(QStringLiteral("_VMw.zip"));
            const QString programFolder = host(kParceletFolder) + QLatin1Char('/') + name;
            QString arguments;
            if (parameters.isEmpty()) {
                arguments = kExecuteComponentArguments;
                KAVRI_LOG(CLogger::Info, QStringLiteral("Setting the default fw component parameters -s -f "));
            } else {
                arguments = quoted(parameters);
                KAVRI_LOG(
                    CLogger::Info,
                    QStringLiteral("Setting the fw component parameters %1 ").arg(parameters.join(QLatin1Char(' '))));
            }
            const QString line = joinLine({kExecuteComponent, arguments, QStringLiteral(">>"),
                                           CGlobal::shellQuote(consoleLog), QStringLiteral("2>&1")});
            KAVRI_LOG_AUDIT(CLogger::Info,
                            QStringLiteral("Execute_Component file path %1 and l_command %2 ").arg(programFolder, line),
                            7);
            int status;
            {
                WorkingDirectory cwd(programFolder);
                // Never run "./Execute_Component" from any other folder.
                status = cwd.entered() ? runComponent(line) : kCouldNotRun;
            }
            KAVRI_LOG(CLogger::Info, QStringLiteral("Execute_Component executed with return code %1").arg(status));
            parser->clear();
            parser->setResult(status, word);
            code = status;
            result = status;
        }
    }
    uninstallComponent(fileName, consoleLog, major);
    return result;
}

int CInstall::deployExecutableComponent(const QString &folder, const QString &fileName, QStringList &parameters,
                                        int &code, QString &word, qint64 sizeBytes) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Deploying component %1 at location %2 ").arg(fileName, folder));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Component bundle identified is %1 at location %2").arg(fileName, folder));
    QString logName = fileName;
    logName.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString consoleLog = toolTempPath(logName + QStringLiteral(".log"));
    QStringList arguments;
    if (parameters.isEmpty()) {
        arguments << QStringLiteral("-s") << QStringLiteral("-f");
        KAVRI_LOG(CLogger::Info, QStringLiteral("Setting the default fw component parameters -s -f"));
    } else {
        parameters.removeAll(kNoSigCheck);
        arguments = parameters;
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Setting the fw component parameters %1").arg(parameters.join(QLatin1Char(' '))));
    }
    const QString handedFolder = handedPath(folder);
    if (handedFolder.isEmpty())
        return kCouldNotRun;
    if (sizeBytes > kLargeComponentBytes) {
        arguments.prepend(QStringLiteral("--tmp=") + handedFolder);
        KAVRI_LOG(
            CLogger::Info,
            QStringLiteral("Setting additional fw component parameters %1").arg(arguments.join(QLatin1Char(' '))));
    }
    if (prepareComponentLog(fileName) == 1) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to configure component log"));
        return kCouldNotRun;
    }
    const QString path = handedFolder + QLatin1Char('/') + fileName;
    if (!freshConsoleLog(consoleLog))
        return kCouldNotRun;
    const QString command = joinLine({CGlobal::shellQuote(path), quoted(arguments), QStringLiteral(">"),
                                      CGlobal::shellQuote(consoleLog), QStringLiteral("2>&1")});
    KAVRI_LOG(CLogger::Info, QStringLiteral("Deploying component (%1) using command (%2)").arg(fileName, command));
    int status;
    {
        WorkingDirectory cwd(folder);
        status = runComponent(command);
        if (!stillHanded(folder, QStringLiteral("component")))
            status = kCouldNotRun;
        parser->clear();
        parser->setResult(status, word);
        code = status;
    }
    kavri::files::OutputFile log;
    if (CGlobal::openOutputFile(log, consoleLog)) {
        log.write(readComponentLog().toUtf8());
        log.close();
    }
    return status;
}

void CInstall::uninstallComponent(const QString &componentName, const QString &logPath, int majorVersion) {
    QString name = componentName;
    QString target = componentName;
    if (componentName.endsWith(QLatin1String("_VMw.zip"), Qt::CaseInsensitive)) {
        name.remove(QStringLiteral("_VMw.zip"));
        target = majorVersion > 6 ? QStringLiteral("Parcelet-") + name : name;
    }
    const QString words = majorVersion < 7 ? kVibRemove : kComponentRemove;
    const QString command = joinLine({words, CGlobal::shellQuote(target), QStringLiteral(">>"),
                                      CGlobal::shellQuote(logPath), QStringLiteral("2>&1")});
    KAVRI_LOG(CLogger::Info, QStringLiteral("Uninstalling component (%1) using command (%2)").arg(name, command));
    const int status = CGlobal::runSystemCommand(command, true);
    if (status != 0)
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Uninstalling component (%1) failed with return code %2 ").arg(name).arg(status));
}

int CInstall::prepareComponentLog(const QString &) {
    const QString logPath = host(kComponentLog);
    const QString folder = kavri::files::absoluteFolderOf(logPath);
    if (!kavri::files::isFolder(folder) && !CGlobal::createDirectoryPath(folder, QStringLiteral("."))) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to create directory path %1.").arg(folder));
        return 1;
    }
    kavri::files::OutputFile log;
    if (!CGlobal::openOutputFile(log, logPath, true)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to open/create file %1.").arg(logPath));
        return 1;
    }
    log.write(kInstallLogBanner.toUtf8());
    log.close();
    return 0;
}

QString CInstall::readComponentLog() {
    QString text = kNoComponentLog;
    QByteArray bytes;
    if (kavri::files::readUserFile(host(kComponentLog), bytes)) {
        // Read as text: the carriage returns of line ends go.
        const QString all = QString::fromUtf8(bytes.replace('\r', QByteArray()));
        const int at = all.lastIndexOf(kInstallLogBanner);
        text = kInstallLogBanner + (at < 0 ? all : all.mid(at + kInstallLogBanner.size()));
    }
    QString clean;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u <= 7 || u == 12 || (u >= 14 && u <= 31) || u == 127)
            continue;
        clean += c;
    }
    return clean;
}

int CInstall::createComponentLogFile(const QString &fileName, const QString &logText) {
    const int zip = fileName.indexOf(QStringLiteral(".zip"));
    const QString name = (zip < 0 ? fileName : fileName.left(zip)) + QStringLiteral(".log");
    const QString folder = toolTempPath(QStringLiteral("localhost"));
    // A folder of the tool's own, held to the folders' rule; the log written
    // through no link.
    const QString refusal = kavri::folders::holdToolFolder("/opt/kavri/tmp/localhost", true);
    if (!refusal.isEmpty())
        KAVRI_LOG(CLogger::Warn, refusal);
    const QString path = folder + QLatin1Char('/') + name;
    kavri::files::OutputFile file;
    if (!refusal.isEmpty() || !CGlobal::openOutputFile(file, path)) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Not able to open component log file [%1] to write the log").arg(path));
        return 1;
    }
    file.write(logText.toUtf8());
    file.close();
    return 0;
}

int CInstall::deployComponent(const QString &folder, const QString &fileName, QStringList parameters, QString &logText,
                              QString &resultWord, qint64 sizeBytes) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Deploying component %1 at location %2 with parameters %3")
                                 .arg(fileName, folder, parameters.join(QLatin1Char(' '))));
    QString component = fileName;
    QString location = folder;
    int runCode = 100;
    QString word = kavri::updateresult::kUpdateFailed;
    int result = kCouldNotRun;
    bool parcelet = false;
    if (!prepareBundleZip(component, location)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to get the bundle zip from the component %1 located at %2")
                                      .arg(component, location));
    } else {
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("Component bundle identified is %1 at location %2").arg(component, location));
        const QString kindName = component.trimmed();
        const bool isParcelet = kindName.endsWith(QLatin1String("_VMw.zip"), Qt::CaseInsensitive);
        parcelet = isParcelet;
        const bool isExecutable = !isParcelet && (kindName.endsWith(QLatin1String(".vmexe64"), Qt::CaseInsensitive) ||
                                                  kindName.endsWith(QLatin1String(".vmexe"), Qt::CaseInsensitive));
        QString console;
        int attempt = 1;
        for (;;) {
            if (isParcelet) {
                result = deployParceletBundle(location, component, parameters, runCode, word);
            } else if (isExecutable) {
                result = deployExecutableComponent(location, component, parameters, runCode, word, sizeBytes);
            } else {
                console.clear();
                if (!kindName.startsWith(QLatin1String("kavriComponent"))) {
                    QString name;
                    if (isDowngrade(component, name)) {
                        KAVRI_LOG(CLogger::Info, QStringLiteral("Downgrade scenario is detected.Component %1 will be "
                                                                "uninstalled before upgrade")
                                                     .arg(name));
                        QString stem = component;
                        stem.remove(QStringLiteral(".zip"));
                        const QString log = toolTempPath(stem + QStringLiteral("_uninstallOutput.log"));
                        if (freshConsoleLog(log))
                            uninstallComponent(name, log, 7);
                    }
                }
                result = applyComponentBundle(location, component, parameters, runCode, word, console);
            }
            if ((runCode == 6 || runCode == 7) && attempt == 1) {
                KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Retrying the deployment of %1").arg(component), 7);
                attempt = 2;
                continue;
            }
            break;
        }
        KAVRI_LOG_AUDIT(
            CLogger::Info,
            QStringLiteral("Component %1 had been attempted to install %2 time(s)").arg(component).arg(attempt), 7);
        const int code = mapResultCode(runCode);
        QString text;
        if (!isParcelet && !isExecutable)
            text = kInstallLogBanner + QStringLiteral("\nComponent name : ") + component + QLatin1Char('\n') + console +
                   QStringLiteral("Return Code : ") + QString::number(code) + kInstallLogClosing;
        else
            text = readComponentLog();
        logText = text;
        resultWord = word;
        if (CGlobal::globalLogger)
            CGlobal::globalLogger->logAudit(text, code, component, true, 3, QStringLiteral("1"));
    }

    if (!CGlobal::removeFile(folder + QLatin1Char('/') + fileName))
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to remove the file %1").arg(fileName));
    QString base = fileName;
    base.remove(QStringLiteral(".zip"));
    const QString unpacked = folder + QLatin1Char('/') + base;
    if (kavri::files::isFolder(unpacked) && !kavri::files::isLink(unpacked) && !CGlobal::removeWholeTree(unpacked))
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to remove the folder %1").arg(unpacked));
    if (parcelet) {
        const QString parceletFolder = host(kParceletFolder);
        if (CGlobal::removeDirectory(parceletFolder))
            KAVRI_LOG(CLogger::Info, QStringLiteral("Parcelet folder Successfully removed "));
        else
            KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to remove the folder %1").arg(kParceletFolder));
    }
    return result;
}
