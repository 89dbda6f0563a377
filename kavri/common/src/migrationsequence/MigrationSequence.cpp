#include "MigrationSequence.h"

#include "CGlobal.h"
#include "ClassRegistration.h"
#include "DBConnection.h"
#include "KavriDataClasses.h"
#include "AtomicFile.h"
#include "Entries.h"
#include "FileOpen.h"
#include "Files.h"
#include "FolderTree.h"
#include "Paths.h"
#include "ToolFolders.h"
#include "TimeScale.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kZuvDetails = QStringLiteral("CKavriZuvDetails");
const QString kDatabaseName = QStringLiteral("kavri.pdb");
const QString kVersionMember = QStringLiteral("kavriversionDB");
constexpr int kAudit = CLogger::ServiceLogs;

QString hostPath(const char *path) { return QString::fromStdString(kavri::platform::hostPath(path)); }

QString programFolder() { return kavri::files::programFolder(); }

QString programTempFolder() {
    if (CGlobal::tempDir.path() != QLatin1String("."))
        return CGlobal::tempDir.absolutePath();
    return hostPath("/opt/kavri/tmp");
}

// Fields of a version text; a field that is absent or not a decimal number
// reads as 0.
QList<int> versionFields(const QString &text, QChar separator, int count) {
    const QStringList parts = text.split(separator);
    QList<int> fields;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        const int v = i < parts.size() ? parts.at(i).toInt(&ok, 10) : 0;
        fields << (ok ? v : 0);
    }
    return fields;
}

HSharedPtr loadLiveDetails() {
    bool ok = false;
    HSharedPtr record = CHIntent::loadMetadataFile(kZuvDetails, ok);
    return ok ? record : HSharedPtr();
}

// The live record when its file loads whole: one cut short or damaged holds
// only part of it, and counts as a live store that cannot be loaded.
HSharedPtr loadWholeLiveDetails() {
    bool ok = false;
    HSharedPtr record = CHIntent::loadMetadataFile(kZuvDetails, ok, true);
    return ok ? record : HSharedPtr();
}

// The details hold credentials: the vital folder stays private to the tool.
void keepVitalFolderPrivate() { CGlobal::holdStoreFolder(); }

bool writeLiveDetails(const HSharedPtr &record) {
    bool ok = false;
    CHIntent::writeMetadataFile(record, kZuvDetails, ok);
    keepVitalFolderPrivate();
    return ok;
}

HSharedPtr defaultDetails() { return HSharedPtr(new CKavriZuvDetails()); }

HSharedPtr findLocalDetails() {
    bool ok = false;
    HSharedPtr record =
        CHIntent::loadStoredObject(kZuvDetails, ok, QStringLiteral("zuvname"), QStringLiteral("localzuv"));
    return ok ? record : HSharedPtr();
}

// A record as the start-up check writes it when there is nothing else: the
// local controller, no provider and no user.
bool isDefaultDetails(const HSharedPtr &record) {
    bool ok = false;
    const QString name = record->getString(QStringLiteral("zuvname"), ok);
    if (ok && name != QLatin1String("localzuv"))
        return false;
    const qlonglong provider = record->getLongLong(QStringLiteral("providertype"), ok);
    if (ok && provider != 0)
        return false;
    const QString user = record->getString(QStringLiteral("username"), ok);
    return !ok || user.isEmpty();
}

// The controller-details record of a previous store's file; null when it
// gives none.
HSharedPtr loadDetailsFile(const std::string &bytes) {
    return bytes.empty() ? HSharedPtr() : CHIntent::recordFromMetadataBytes(QByteArray::fromStdString(bytes));
}

// The folder of the previous releases, held to the folders' rule (the way to
// it, itself root's and changeable by root alone): -1, logged, when refused.
int holdBaseFolder(const QString &base, QString &shown) {
    const QString canonical = kavri::files::canonical(base);
    shown = CGlobal::hostForm(canonical.isEmpty() ? QDir::cleanPath(base) : canonical);
    const kavri::folders::Held held =
        canonical.isEmpty() ? kavri::folders::Held()
                            : kavri::folders::holdFolder(QFile::encodeName(canonical).toStdString(), false, false);
    if (held.fd >= 0)
        return held.fd;
    using kavri::platform::Way;
    const QString why = held.way == Way::Open      ? kavri::folders::openWayProblem(held.where)
                        : held.way == Way::Link    ? QStringLiteral("a symbolic link")
                        : held.way == Way::Missing ? QStringLiteral("missing")
                                                   : QStringLiteral("not a folder");
    KAVRI_LOG_AUDIT(
        CLogger::Warn,
        QStringLiteral("The folder %1 of the previous releases is refused as %2; nothing is migrated.").arg(shown, why),
        kAudit);
    return -1;
}

// Why what stands at `name` in the folder held as `base` is no previous
// release's folder to take anything from (empty when it is one, `fd` then
// holding it): a link or another kind of entry, a folder of another user or
// one others may change.
QString releaseFolderProblem(int base, const QString &name, int &fd) {
    fd = -1;
    const QByteArray entry = QFile::encodeName(name);
    struct stat st {};
    if (!kavri::platform::statusAt(base, entry.toStdString(), st))
        return QStringLiteral("missing");
    if (!S_ISDIR(st.st_mode))
        return QString::fromStdString(kavri::platform::entryKindName(st.st_mode));
    fd = kavri::platform::openEntryAt(base, entry.toStdString(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        return QStringLiteral("changed while it was opened");
    }
    QString problem;
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        problem = QStringLiteral("owned by user %1").arg(st.st_uid);
    else if (!kavri::platform::writableByOwnerAlone(st))
        problem =
            QStringLiteral("changeable by others than root (mode %1)").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    if (!problem.isEmpty()) {
        ::close(fd);
        fd = -1;
    }
    return problem;
}

// A file of a previous release's folder held as `folder`, through the
// opener of the tool's own files: -1 with `problem` (empty when missing).
int openReleaseFile(int folder, const QString &fileName, std::string &problem) {
    return kavri::platform::openOwnInputFile(
        "/proc/self/fd/" + std::to_string(folder) + "/" + QFile::encodeName(fileName).toStdString(), problem);
}

struct FolderCloser {
    int fd;
    ~FolderCloser() { ::close(fd); }
};

// The previous record's bytes copied into the current version's folder in
// the base folder held as `base`, never over a file there, made private to
// the tool.
bool copyIntoCurrentFolder(int base, const QString &name, const std::string &bytes) {
    int folder = -1;
    if (!releaseFolderProblem(base, name, folder).isEmpty())
        return false;
    const std::string file = QFile::encodeName(kZuvDetails + QStringLiteral(".json")).toStdString();
    struct stat st {};
    const bool copied = !kavri::platform::statusAt(folder, file, st) && errno == ENOENT &&
                        kavri::platform::writeFileAtomicallyAt(folder, file, bytes, 0600);
    ::close(folder);
    return copied;
}

void logRefusedRelease(const QString &shown, const QString &why) {
    KAVRI_LOG_AUDIT(
        CLogger::Warn,
        QStringLiteral("The previous release's %1 is refused as %2; nothing is taken from it.").arg(shown, why),
        kAudit);
}

void killPoint(const char *point) { kavri::platform::testKillPoint("KAVRI_TEST_MIGRATION_KILL_AT", point); }

// Removes a previous store's folder in the base folder held as `base` with
// its store file last, so that a removal cut short leaves a store the next
// run still finds; through descriptors, never through a link.
void removePreviousStore(int base, const QString &name, const QString &storeFile) {
    int folder = -1;
    if (!releaseFolderProblem(base, name, folder).isEmpty())
        return;
    const std::string marker = QFile::encodeName(storeFile).toStdString();
    const kavri::platform::MarkedFolder result = kavri::platform::clearMarkedFolderAt(folder, marker);
    if (result == kavri::platform::MarkedFolder::Done)
        kavri::platform::removeFileAt(folder, marker);
    ::close(folder);
    if (result == kavri::platform::MarkedFolder::Failed)
        return;
    kavri::platform::TreeRemoval how;
    how.keepHidden = true;
    how.folderOnly = true;
    kavri::platform::removeEntryAt(base, QFile::encodeName(name).toStdString(), how);
}

} // namespace

CMigrationSequence::CMigrationSequence() : QObject(nullptr) {
    kavri::datamodel::ensureClassesRegistered();
    m_typeRecord = CHIntent::typeHSharedPtr();
    m_typeRecordList = CHIntent::typeHIntentList();
    m_typeIntList = CHIntent::typeIntList();
    m_typeDoubleList = CHIntent::typeDoubleList();
    m_typeBoolList = CHIntent::typeBoolList();
}

CMigrationSequence::~CMigrationSequence() = default;

bool CMigrationSequence::isMigrationAllowed(const QString &current, const QString &stored) {
    const QList<int> a = versionFields(current, QLatin1Char('.'), 3);
    const QList<int> b = versionFields(stored, QLatin1Char('.'), 3);
    for (int i = 0; i < 3; ++i)
        if (a.at(i) != b.at(i))
            return a.at(i) > b.at(i);
    return false;
}

int CMigrationSequence::initializeStore() {
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    m_currentVersion = kKavriCurrentVersion;
    const QString databasePath = hostPath("/opt/kavri/vital/kavri.pdb");
    m_storeDir = kavri::files::Folder(databasePath.left(databasePath.size() - kDatabaseName.size()));
    const QString databaseFile = m_storeDir.absolutePath() + QLatin1Char('/') + kDatabaseName;
    const bool haveDatabase = kavri::files::exists(databaseFile);

    if (loadLiveDetails()) {
        const HSharedPtr record = loadLiveDetails();
        record->setString(kVersionMember, m_currentVersion);
        writeLiveDetails(record);
        return 0;
    }
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("The JSON file is empty"), kAudit);

    if (!haveDatabase) {
        KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("No previous version of Kavri DB detected to migrate"), kAudit);
        CGlobal::initDatabase();
        CDBConnectionPool::instance().init(databaseFile);
        const HSharedPtr stored = findLocalDetails();
        if (stored) {
            bool ok = false;
            QString storedVersion = stored->getString(kVersionMember, ok);
            if (storedVersion.isEmpty()) {
                KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("l_kavriVersionFromDB is empty"), kAudit);
                return 0;
            }
            KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("l_kavriVersionFromDB is %1").arg(storedVersion), kAudit);
            storedVersion.replace(QLatin1Char('_'), QLatin1Char('.'));
            m_currentVersion.replace(QLatin1Char('_'), QLatin1Char('.'));
            if (isMigrationAllowed(m_currentVersion, storedVersion)) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("DB Migration allowed"));
                stored->setString(kVersionMember, m_currentVersion);
                writeLiveDetails(stored);
                if (CGlobal::removeFile(databaseFile))
                    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Deleted DB file"), kAudit);
            } else {
                KAVRI_LOG_AUDIT(
                    CLogger::Info,
                    QStringLiteral("Migration not allowed from %1 to %2.").arg(storedVersion, m_currentVersion),
                    kAudit);
            }
            return 0;
        }
        KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("No entry in the DB..adding default values"), kAudit);
        if (const HSharedPtr live = loadLiveDetails()) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("JSON file is already present, updating the version"));
            live->setString(kVersionMember, m_currentVersion);
            writeLiveDetails(live);
        } else {
            writeLiveDetails(defaultDetails());
            KAVRI_LOG(CLogger::Info, QStringLiteral("written to JSON file"));
        }
        return 0;
    }

    CDBConnectionPool::instance().init(databaseFile);
    if (const HSharedPtr stored = findLocalDetails()) {
        stored->setString(kVersionMember, m_currentVersion);
        writeLiveDetails(stored);
    } else {
        KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("No entry in the DB..adding default values"), kAudit);
        if (loadLiveDetails()) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Kavri DB already initialised"));
        } else {
            writeLiveDetails(defaultDetails());
            KAVRI_LOG(CLogger::Info, QStringLiteral("updated the JSON file"));
        }
    }
    CDBConnectionPool::instance().close();
    return 0;
}

QStringList CMigrationSequence::findPreviousStore(int folder, const QString &fileName) {
    static const QRegularExpression versionName(QStringLiteral("\\A(?:\\d+_\\d+_\\d+_\\d+)\\z"));
    std::vector<std::string> names;
    kavri::platform::namesInFolder(folder, names);
    QStringList entries;
    for (const std::string &name : names)
        entries << QFile::decodeName(name.c_str());
    std::sort(entries.begin(), entries.end());
    QStringList found;
    for (const QString &entry : entries) {
        if (!versionName.match(entry).hasMatch())
            continue;
        // Only a folder of root's that only root may change, and a file in it
        // of the same kind, count: a link there or anything of another user
        // is refused.
        int release = -1;
        const QString shown = m_baseShown + QLatin1Char('/') + entry;
        const QString problem = releaseFolderProblem(folder, entry, release);
        struct stat st {};
        const bool isFolder =
            kavri::platform::statusAt(folder, QFile::encodeName(entry).toStdString(), st) && S_ISDIR(st.st_mode);
        if (release < 0) {
            if (isFolder || S_ISLNK(st.st_mode))
                logRefusedRelease(QStringLiteral("folder ") + shown, problem);
            continue;
        }
        std::string why;
        const int file = openReleaseFile(release, fileName, why);
        ::close(release);
        if (file < 0) {
            if (!why.empty())
                logRefusedRelease(QStringLiteral("file ") + shown + QLatin1Char('/') + fileName,
                                  QString::fromStdString(why));
            continue;
        }
        ::close(file);
        KAVRI_LOG(CLogger::Info, QStringLiteral("Found a DB file in %1 directory.").arg(entry));
        found << entry;
    }
    return found;
}

QString CMigrationSequence::readVersionFile(const QStringList &names) {
    QString text;
    CGlobal::readFile(text, programTempFolder() + QStringLiteral("/kavriversion.txt"));
    if (!text.isEmpty()) {
        text.replace(QLatin1Char('.'), QLatin1Char('_'));
        if (names.contains(text, Qt::CaseSensitive))
            return text;
    }
    return findHighestVersion(names);
}

QString CMigrationSequence::findHighestVersion(const QStringList &entries) {
    QString best;
    QList<int> bestFields = {0, 0, 0, 0};
    int counter = 1;
    for (const QString &entry : entries) {
        const QString name = entry.mid(entry.lastIndexOf(QLatin1Char('/')) + 1);
        KAVRI_LOG(CLogger::Info, QStringLiteral("%1. Version %2 exists.").arg(counter++).arg(name));
        const QList<int> fields = versionFields(name, QLatin1Char('_'), 4);
        if (fields > bestFields) {
            best = entry;
            bestFields = fields;
        }
    }
    return best;
}

bool CMigrationSequence::isOlderThan270(const QString &version) {
    const QList<int> fields = versionFields(version, QLatin1Char('.'), 2);
    const int major = fields.at(0), minor = fields.at(1);
    KAVRI_LOG(CLogger::Info, QStringLiteral("major = %1 minor=%2").arg(major).arg(minor));
    return major <= 1 || (major == 2 && minor <= 6);
}

int CMigrationSequence::migrateFromPreviousVersion() {
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    m_currentVersion = kKavriCurrentVersion;
    const QString base = programFolder() + QStringLiteral("/") + QStringLiteral("../");
    m_storeDir = kavri::files::Folder(base);
    QString currentFolderName = m_currentVersion;
    currentFolderName.replace(QLatin1Char('.'), QLatin1Char('_'));
    const kavri::files::Folder currentFolder(base + currentFolderName);
    // Everything of the previous releases is taken through this folder.
    const int baseFd = holdBaseFolder(base, m_baseShown);
    if (baseFd < 0)
        return 0;
    const FolderCloser closeBase{baseFd};

    QString storeFile = kDatabaseName;
    QStringList found = findPreviousStore(baseFd, storeFile);
    if (found.isEmpty()) {
        storeFile = kZuvDetails + QStringLiteral(".json");
        found = findPreviousStore(baseFd, storeFile);
    }
    if (found.isEmpty()) {
        KAVRI_LOG_AUDIT(CLogger::Info,
                        QStringLiteral("No previous version of Kavri detected to migrate, migration is not needed."),
                        kAudit);
        // A live record that a migration already brought to this version is
        // the only copy left of it: a second run keeps it.
        const HSharedPtr live = loadLiveDetails();
        bool ok = false;
        if (live && !isDefaultDetails(live) && live->getString(kVersionMember, ok) == kKavriCurrentVersion) {
            KAVRI_LOG_AUDIT(CLogger::Info,
                            QStringLiteral("The live store is already at the current version; it is kept."), kAudit);
            return 0;
        }
        writeLiveDetails(defaultDetails());
        KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Created JSON file with default values."), kAudit);
        return 0;
    }

    const QString previousFolder = readVersionFile(found);
    QString previous = previousFolder;
    previous.replace(QLatin1Char('_'), QLatin1Char('.'));
    m_currentVersion.replace(QLatin1Char('_'), QLatin1Char('.'));
    if (!isMigrationAllowed(m_currentVersion, previous)) {
        KAVRI_LOG_AUDIT(CLogger::Info,
                        QStringLiteral("Migration not allowed from %1 to %2.").arg(previous, m_currentVersion), kAudit);
        return 0;
    }

    // The previous stores go once the migration ran, unless the live store
    // lacks what they hold: a record of the old store that could not be
    // written to it, or a live file that does not load whole (the old store
    // is then the only full copy).
    bool recordLost = false;
    // The folder migrated from, held: what is taken from it is read there.
    int release = -1;
    const QString problem = releaseFolderProblem(baseFd, previousFolder, release);
    if (release < 0) {
        logRefusedRelease(QStringLiteral("folder ") + m_baseShown + QLatin1Char('/') + previousFolder, problem);
        return 0;
    }
    const FolderCloser closeRelease{release};
    if (isOlderThan270(previous)) {
        KAVRI_LOG_AUDIT(CLogger::Info,
                        QStringLiteral("Migration will be done from %1 to %2").arg(previous, m_currentVersion), kAudit);
        // The old database is opened in the folder held, once the opener of
        // the tool's own files let it through.
        std::string why;
        const int database = openReleaseFile(release, kDatabaseName, why);
        if (database >= 0)
            ::close(database);
        else if (!why.empty()) {
            logRefusedRelease(QStringLiteral("file ") + m_baseShown + QLatin1Char('/') + previousFolder +
                                  QLatin1Char('/') + kDatabaseName,
                              QString::fromStdString(why));
            return 0;
        }
        CDBConnectionPool::instance().init(QStringLiteral("/proc/self/fd/%1/").arg(release) + kDatabaseName);
        CGlobal::createVersionDirectory();
        if (const HSharedPtr stored = findLocalDetails()) {
            if (stored->setString(kVersionMember, kKavriCurrentVersion))
                KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Updated the version in the JSON file"), kAudit);
            killPoint("before-live-write");
            recordLost = !writeLiveDetails(stored);
        } else {
            KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("No entry in the DB..adding default values"), kAudit);
            if (loadWholeLiveDetails()) {
                KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Kavri DB already initialised"), kAudit);
            } else {
                killPoint("before-live-write");
                writeLiveDetails(defaultDetails());
                KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("updated the JSON file"), kAudit);
            }
        }
        CDBConnectionPool::instance().close();
    } else {
        KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Version is greater than or equal to 270"), kAudit);
        const QString source =
            base + QStringLiteral("/") + previousFolder + QStringLiteral("/") + kZuvDetails + QStringLiteral(".json");
        const QString target =
            currentFolder.absolutePath() + QStringLiteral("/") + kZuvDetails + QStringLiteral(".json");
        KAVRI_LOG(CLogger::Info, QStringLiteral("Paths are %1 %2").arg(source, target));
        // Read once through the opener of the tool's own files; the copy and
        // the record are of those bytes.
        std::string bytes, why;
        const int file = openReleaseFile(release, kZuvDetails + QStringLiteral(".json"), why);
        if (file < 0 || !kavri::platform::readOpenFile(file, 1 << 20, bytes, &why)) {
            bytes.clear();
            logRefusedRelease(QStringLiteral("file ") + m_baseShown + QLatin1Char('/') + previousFolder +
                                  QLatin1Char('/') + kZuvDetails + QStringLiteral(".json"),
                              QString::fromStdString(why.empty() ? std::string("missing") : why));
        }
        if (!bytes.empty() && copyIntoCurrentFolder(baseFd, currentFolderName, bytes))
            KAVRI_LOG(CLogger::Info, QStringLiteral("File copied successfully"));
        // The live store takes the previous record unless it holds one of
        // its own; the copy above lands in a folder no store reads.
        const HSharedPtr live = loadWholeLiveDetails();
        const HSharedPtr carried = live && !isDefaultDetails(live) ? HSharedPtr() : loadDetailsFile(bytes);
        killPoint("before-live-write");
        if (carried) {
            carried->setString(kVersionMember, kKavriCurrentVersion);
            recordLost = !writeLiveDetails(carried);
            if (!recordLost)
                KAVRI_LOG_AUDIT(CLogger::Info,
                                QStringLiteral("The record of %1 was written to the live store.").arg(previousFolder),
                                kAudit);
        } else if (live) {
            live->setString(kVersionMember, kKavriCurrentVersion);
            writeLiveDetails(live);
        }
    }

    if (recordLost || !loadWholeLiveDetails()) {
        KAVRI_LOG_AUDIT(CLogger::Warn,
                        recordLost ? QStringLiteral("The migrated record could not be written to the live store; the "
                                                    "previous stores are kept.")
                                   : QStringLiteral("The live store cannot be loaded; the previous stores are kept."),
                        kAudit);
        return 0;
    }
    killPoint("before-removal");
    // The store migrated from goes last, its store file last of all, so that
    // a run cut short leaves it for the next run to choose again.
    QStringList order = found;
    order.removeAll(previousFolder);
    order << previousFolder;
    for (int i = 0; i < order.size(); ++i) {
        removePreviousStore(baseFd, order.at(i), storeFile);
        killPoint(i + 1 < order.size() ? "between-removals" : "after-removal");
    }
    return 0;
}
