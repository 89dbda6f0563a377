#include "CQarnVrellAdapter.h"

#include "CGlobal.h"
#include "CStagingFolder.h"
#include "CLumoInterface.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

const QString kDetailsFilter = QStringLiteral("VRELL_Execution_Details*.xml");
const int kGatherTimeoutMs = 300000;
const int kKeptArchives = 6;

QString detailsFolder() { return QString::fromStdString(kavri::platform::hostPath("/var/log/vrell")); }

QString text(const HSharedPtr &record, const char *name) {
    bool ok = false;
    return record ? record->getString(QLatin1String(name), ok) : QString();
}

} // namespace

QString CQarnVrellAdapter::readExecutionDetailsError() {
    const kavri::files::Folder details(detailsFolder());
    const QStringList files = details.entryList(QStringList() << kDetailsFilter, QDir::Files, QDir::Time);
    if (files.isEmpty())
        return QString();
    const QString path = details.absoluteFilePath(files.first());
    if (!kavri::files::exists(path)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("VRELL_Execution_Details xml file does not exists.\n"));
        return QString();
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("VRELL_Execution_Details xml %1 exists.\n").arg(path));
    const HSharedPtr record = CHIntent::parseXmlFile(path);
    if (!record) {
        KAVRI_LOG(CLogger::Warn,
                  QStringLiteral("Error in reading the file or the file  %1 is not xml formatted file.\n").arg(path));
        return QString();
    }
    QString code;
    bool ok = false;
    if (record->getBool(QStringLiteral("startuperror"), ok)) {
        const HSharedPtr report = record->getHIntent(QStringLiteral("errorreport"), ok);
        if (!report)
            KAVRI_LOG(CLogger::Info, QStringLiteral("<errorreport> element does not exist in file %1").arg(path));
        else
            code = text(report, "errorcode");
        return code;
    }
    const HSharedPtr nodes = record->getHIntent(QStringLiteral("noderesults"), ok);
    if (!nodes) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("<noderesults> element does not exist in file %1").arg(path));
        return code;
    }
    nodes->convertToList(QStringLiteral("node"));
    for (const HSharedPtr &node : nodes->getHIntentList(QStringLiteral("node"), ok)) {
        if (text(node, "name").compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            continue;
        const HSharedPtr error = node->getHIntent(QStringLiteral("error"), ok);
        if (error)
            code = text(error, "code");
        else
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("<error> element does not exist in file %1 for localhost node.").arg(path));
    }
    return code;
}

int CQarnVrellAdapter::removeExecutionDetailsFiles() {
    kavri::files::Folder dir(detailsFolder());
    int result = 0;
    for (const QString &name : dir.entryList(QStringList() << kDetailsFilter, QDir::Files | QDir::System)) {
        const QString path = dir.absoluteFilePath(name);
        if (kavri::files::exists(path) && (!CGlobal::removeFile(path) || kavri::files::exists(path)))
            result = 1;
    }
    return result;
}

bool CQarnVrellAdapter::gatherlogs(const QString &operationPrefix, bool preferStagedScript, bool move,
                                   const QString &stagingDir, QString &archivePath, bool toolLogs, bool debugLogDir) {
    const QString staged = kavri::files::Folder(stagingDir).absoluteFilePath(QStringLiteral("gatherlogs.sh"));
    const QString programDir = CGlobal::applicationDir.absolutePath();
    const QString own = kavri::files::Folder(programDir).absoluteFilePath(QStringLiteral("gatherlogs.sh"));
    const bool stagedExists = !stagingDir.isEmpty() && kavri::files::isFile(staged);
    const bool ownExists = kavri::files::isFile(own);
    KAVRI_LOG(CLogger::Info, QStringLiteral("file exists %1\n").arg(stagedExists ? 1 : 0));
    KAVRI_LOG(CLogger::Info, QStringLiteral("app file exists %1").arg(ownExists ? 1 : 0));
    QString script, workingDir, why;
    // The staged script runs by the host's checked path for it.
    const QString stagedName = stagedExists ? CStagingFolder::handed(staged, why) : QString();
    if (!why.isEmpty())
        KAVRI_LOG(CLogger::Error, why);
    if (!stagedName.isEmpty() && preferStagedScript) {
        script = stagedName;
        workingDir = kavri::files::Folder(stagingDir).absolutePath();
    } else if (ownExists) {
        script = own;
        workingDir = kavri::files::Folder(programDir).absolutePath();
    } else {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Unable to collect logs ; gatherlogs file doesn't exist \n"));
        return false;
    }

    QStringList arguments;
    if (debugLogDir) {
        QString base = CGlobal::tempDir.path() == QLatin1String(".") ? QString() : CGlobal::tempDir.absolutePath();
        if (base.isEmpty()) {
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("TEMP path is empty passing %1 as debuglogdir to gatherlog").arg(stagingDir));
            base = CStagingFolder::handed(stagingDir, why);
        }
        const QString debugDir = base + QStringLiteral("/vrell");
        KAVRI_LOG(CLogger::Info, QStringLiteral("Path for vrell debug log directory: %1").arg(debugDir));
        arguments << QStringLiteral("--debuglogdir") << debugDir;
    }
    if (toolLogs)
        arguments << QStringLiteral("-kavrilogs");
    KAVRI_LOG(
        CLogger::Info,
        QStringLiteral("In gatherlogs(); programName=%1 argList=%2").arg(script, arguments.join(QLatin1Char(' '))));

    QByteArray output, errors;
    int exitCode = 0;
    if (!CGlobal::executeProcessWithTimeout(workingDir, script, arguments, output, errors, exitCode,
                                            kGatherTimeoutMs)) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Error while running gatherlogs process"));
        return false;
    }
    const int zero = output.indexOf('\0');
    const QString out = QString::fromUtf8(zero >= 0 ? output.left(zero) : output);
    static const QRegularExpression pattern(QStringLiteral(
        "(QARNVRELL_Logs_.+zip|QARNVRELL_Logs_.+tar.gz|VRELL_KAVRI_Logs_.+zip|VRELL_KAVRI_Logs_.+tar.gz)"));
    const QRegularExpressionMatch m = pattern.match(out);
    const QString archive = m.hasMatch() ? m.captured(1) : QString();
    // The name comes from the script's output: it must stay a plain name in
    // the working directory.
    if (archive.isEmpty() || archive.contains(QLatin1Char('/'))) {
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Error while locating logs file \n"));
        return false;
    }
    const QString renamed = QStringLiteral("%1_%2").arg(operationPrefix, archive);
    const kavri::files::Folder work(workingDir);
    kavri::files::renameEntry(work.filePath(archive), work.filePath(renamed));
    archivePath = work.absolutePath() + QLatin1Char('/') + renamed;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Logs file name: %1").arg(archivePath));

    if (move) {
        const QString collected = CGlobal::tempDir.absoluteFilePath(QStringLiteral("logs"));
        if (CGlobal::copyDirectoryContents(
                workingDir, collected, QStringList() << operationPrefix + QStringLiteral("_*VRELL_KAVRI_Logs_*.tar.gz"),
                false, false, true, QStringList(), 0))
            KAVRI_LOG(CLogger::Info, QStringLiteral("Gatherlogs copied to %1 directory successfully\n").arg(collected));
        else
            KAVRI_LOG(CLogger::Error, QStringLiteral("Gatherlogs copy failed\n"));
        kavri::files::Folder logs(collected);
        const QStringList kept = logs.entryList(QStringList() << QStringLiteral("*_*VRELL_KAVRI_Logs_*.zip")
                                                              << QStringLiteral("*_*VRELL_KAVRI_Logs_*.tar.gz"),
                                                QDir::Files, QDir::Time);
        for (int i = kKeptArchives; i < kept.size(); ++i)
            CGlobal::removeFile(logs.absoluteFilePath(kept.at(i)));
    }
    return true;
}

void CQarnVrellAdapter::registerOfflineLogGatherer() {
    CLumoInterface::setLogGatherer([](const QString &stagingDir, const QString &label, QString &archive) {
        return gatherlogs(label, false, false, stagingDir, archive, true, isNewVrellBuild(stagingDir));
    });
}
