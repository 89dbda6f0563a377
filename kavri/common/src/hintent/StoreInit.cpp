// Start of the local database: the pool on the store file, the tables of
// every registered class and the database log.
#include "CGlobal.h"
#include "DBConnection.h"
#include "HIntent.h"

#include "Entries.h"
#include "Files.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileOpen.h"
#include "Paths.h"
#include "ToolFolders.h"

namespace {

const char *const kStoreFolder = "/opt/kavri/vital";

// The files of the store besides its records ("<class>.json"); the
// database is written in place.
bool isStoreFile(const QString &name, bool &inPlace) {
    inPlace = name == QLatin1String("kavri.pdb");
    if (name.endsWith(QLatin1String(".json")))
        return CHIntent::isIdentifier(name.left(name.size() - 5));
    return inPlace || name == QLatin1String("kavri_aes") || name == QLatin1String("engine.conf") ||
           name == QLatin1String("backup_cfg.dat");
}

QString fileRefusal(const QString &path, const std::string &problem, bool inPlace = false) {
    return CGlobal::toolFileRefusal(path, problem, inPlace);
}

// Makes a store file that others may read private to the tool.
void keepPrivate(int folder, const QString &name, const struct stat &seen, const QString &path) {
    const int fd = kavri::platform::openEntryAt(folder, QFile::encodeName(name).toStdString(), O_RDONLY | O_NONBLOCK);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_ino == seen.st_ino && S_ISREG(st.st_mode) &&
        ::fchmod(fd, st.st_mode & 0700) == 0)
        KAVRI_LOG(CLogger::Info, QStringLiteral("The tool's file %1 was readable by others than root (mode %2); its "
                                                "mode is set to %3")
                                     .arg(CGlobal::hostForm(path))
                                     .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                                     .arg(st.st_mode & 0700, 4, 8, QLatin1Char('0')));
    if (fd >= 0)
        ::close(fd);
}

} // namespace

QString CGlobal::holdStoreFolder() {
    int fd = -1;
    const QString refusal = kavri::folders::holdToolFolder(kStoreFolder, true, 0700, &fd);
    if (fd >= 0) {
        // The store holds credentials: its folder is the tool's alone.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0)
            ::fchmod(fd, st.st_mode & 0700);
        ::close(fd);
    }
    return refusal;
}

QString CHIntent::storeRefusal() {
    const QString folder = QString::fromStdString(kavri::platform::hostPath(kStoreFolder));
    struct stat st {};
    if (!kavri::platform::statusOf(QFile::encodeName(folder).toStdString(), st))
        return QString();
    int fd = -1;
    const QString refusal = kavri::folders::holdToolFolder(kStoreFolder, false, 0700, &fd);
    if (fd < 0)
        return refusal;
    QString found;
    for (const QString &name : kavri::files::namesIn(folder, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        bool inPlace = false;
        if (!isStoreFile(name, inPlace))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        if (!kavri::platform::statusAt(fd, QFile::encodeName(name).toStdString(), st))
            continue;
        const std::string problem = kavri::platform::ownFileProblem(st, inPlace);
        if (!problem.empty()) {
            found = fileRefusal(path, problem, inPlace);
            break;
        }
        // A file with another name is left as it is: that name is not the store's.
        if ((st.st_mode & 077) != 0 && st.st_nlink == 1)
            keepPrivate(fd, name, st, path);
    }
    ::close(fd);
    return found;
}

QString CHIntent::metadataFileRefusal(const QString &className, int &error) {
    error = 0;
    const QString path = metadataPath(className);
    std::string problem;
    const int fd =
        path.isEmpty() ? -1 : kavri::platform::openOwnInputFile(QFile::encodeName(path).toStdString(), problem);
    if (fd >= 0) {
        ::close(fd);
        return QString();
    }
    error = path.isEmpty() ? EINVAL : errno;
    return problem.empty() ? QString() : fileRefusal(path, problem);
}

int CGlobal::initDatabase() {
    const QString refusal = holdStoreFolder();
    if (!refusal.isEmpty()) {
        KAVRI_LOG(CLogger::Error, refusal);
        return 0;
    }
    // Written in place: a regular file of the tool with no other name, never
    // reached through a link.
    const std::string database = kavri::platform::hostPath("/opt/kavri/vital/kavri.pdb");
    std::string problem;
    const int fd = kavri::platform::openOwnFile(database, O_RDWR | O_CREAT, 0600, problem);
    if (fd < 0) {
        KAVRI_LOG(CLogger::Error, fileRefusal(QString::fromStdString(database), problem, true));
        return 0;
    }
    ::close(fd);
    CDBConnectionPool::instance().init(QString::fromStdString(database));
    CHIntent::createAllTables();
    if (globalLogger)
        globalLogger->addSink(tempDir.absoluteFilePath(QStringLiteral("database.log")), QStringLiteral("Database Log"));
    return 0;
}
