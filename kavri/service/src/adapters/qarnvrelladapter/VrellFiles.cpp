#include "CQarnVrellAdapter.h"

#include "CGlobal.h"
#include "Paths.h"

#include <QDir>
#include <QFile>

namespace {
QString host(const char *path) { return QString::fromStdString(kavri::platform::hostPath(path)); }
} // namespace

bool CQarnVrellAdapter::isNewVrellBuild(const QString &directory) {
    // No folder (a staging folder not held) is no engine, not the working
    // folder.
    QStringList builds;
    return !directory.isEmpty() && CGlobal::readVrellVersion(directory, builds) == 77;
}

bool CQarnVrellAdapter::compareQarnVrellFiles() {
    KAVRI_LOG(CLogger::Info, QStringLiteral("In CQarnVrellAdapter::compareQarnVrellFiles():%1\n").arg(QString()));
    QStringList present;
    for (const QString &folder :
         {stagingDirectory, stagingDirectory + QStringLiteral("/x64"), stagingDirectory + QStringLiteral("/x64/rest")})
        present << kavri::files::Folder(folder).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Unsorted);
    for (const QString &name : engineFiles) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("VRELL Files : %1\n").arg(name));
        if (!present.contains(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool CQarnVrellAdapter::findBundleXml(const QString &directory, QString &filePath) {
    const QStringList names =
        kavri::files::Folder(directory).entryList(QStringList() << QStringLiteral("bp*.xml"), QDir::Files, QDir::Name);
    if (names.isEmpty())
        return false;
    filePath = kavri::files::Folder(directory).absoluteFilePath(names.first());
    return true;
}

bool CQarnVrellAdapter::isBundleXmlMissing(const QString &directory) {
    QString path;
    if (findBundleXml(directory, path))
        return false;
    KAVRI_LOG(CLogger::Error, QStringLiteral("Bundle XML file is not found in this ISO; ISO is not a valid Trova"));
    return true;
}

bool CQarnVrellAdapter::readBundleVersion(const QString &directory, QString &version) {
    QString path;
    if (!findBundleXml(directory, path)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Bundle XML file is not found in this ISO; ISO is not a valid Trova"));
        return true;
    }
    const HSharedPtr record = CHIntent::parseXmlFile(path);
    if (!record) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to read the contents of file %1").arg(path));
        return true;
    }
    bool ok = false;
    const HSharedPtr element = record->getHIntent(QStringLiteral("version"), ok);
    if (!element) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("version field is empty in xml file %1").arg(path));
        return true;
    }
    QString text = element->getString(QStringLiteral("value__attr"), ok);
    const QString revision = element->getString(QStringLiteral("revision__attr"), ok);
    if (!revision.isEmpty())
        text += QLatin1Char(' ') + revision;
    version = text;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Bundle XML file is : %1 and Trova version is : %2").arg(path, version));
    return false;
}

bool CQarnVrellAdapter::getVrellDbPath(bool, QString &directory) {
    directory = host("/tmp/QARNVRELL/");
    return true;
}

bool CQarnVrellAdapter::removeDbJournalFiles(const QString &directory) {
    kavri::files::Folder dir(directory);
    bool result = false;
    const QStringList journals =
        dir.entryList(QStringList() << QStringLiteral("*.pdb-wal") << QStringLiteral("*.pdb-shm"),
                      QDir::Files | QDir::System, QDir::Name);
    for (const QString &name : journals)
        result = CGlobal::removeFile(dir.absoluteFilePath(name));
    const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : subs)
        result = removeDbJournalFiles(directory + QLatin1Char('/') + name);
    return result;
}

QString CQarnVrellAdapter::getVrellLogDirectory(bool isNewEngine) {
    return isNewEngine ? host("/var/log/vrell/localhost") : host("/var/qarn/log/localhost");
}

QString CQarnVrellAdapter::getInstallDetailsFilePath(bool isNewEngine) {
    return kavri::files::Folder(getVrellLogDirectory(isNewEngine)).absolutePath() + QLatin1Char('/') +
           (isNewEngine ? QStringLiteral("VRELL_InstallDetails.xml") : QStringLiteral("QARNVRELL_InstallDetails.xml"));
}

bool CQarnVrellAdapter::removeInstallDetailsFile(bool isNewEngine) {
    const QString path = getInstallDetailsFilePath(isNewEngine);
    CGlobal::removeFile(path);
    return kavri::files::exists(path);
}
