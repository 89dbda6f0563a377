#include "MigrationSequence.h"

#include "CGlobal.h"
#include "ClassRegistration.h"
#include "DBConnection.h"
#include "KavriDataClasses.h"
#include "FileOpen.h"
#include "Paths.h"
#include "TimeScale.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kZuvDetails = QStringLiteral("CKavriZuvDetails");
const QString kDatabaseName = QStringLiteral("kavri.pdb");
const QString kVersionMember = QStringLiteral("kavriversionDB");
constexpr int kAudit = CLogger::ServiceLogs;

QString hostPath(const char *path) { return QString::fromStdString(kavri::platform::hostPath(path)); }

QString programFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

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

// A copied store file made private to the tool, on the file opened (never
// through a link).
void makePrivate(const QString &path) {
    std::string problem;
    const int fd = kavri::platform::openOwnInputFile(QFile::encodeName(path).toStdString(), problem);
    struct stat st {};
    // A file with another name is left alone: that name is not the store's.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 1)
        ::fchmod(fd, 0600);
    if (fd >= 0)
        ::close(fd);
}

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
HSharedPtr loadDetailsFile(const QString &path) {
    std::string bytes;
    if (!kavri::platform::readInputFile(QFile::encodeName(QDir::cleanPath(path)).toStdString(), 1 << 20, bytes))
        return HSharedPtr();
    return CHIntent::recordFromMetadataBytes(QByteArray::fromStdString(bytes));
}

void killPoint(const char *point) { kavri::platform::testKillPoint("KAVRI_TEST_MIGRATION_KILL_AT", point); }

// Removes a previous store's folder with its store file last, so that a
// removal cut short leaves a store the next run still finds.
void removePreviousStore(const QString &base, const QString &name, const QString &storeFile) {
    const QString folder = QDir::cleanPath(base + QLatin1Char('/') + name);
    if (!QFileInfo(folder).isDir())
        return;
    const kavri::platform::MarkedFolder result =
        kavri::platform::clearMarkedFolder(QFile::encodeName(folder).toStdString(), storeFile.toStdString(), true);
    if (result == kavri::platform::MarkedFolder::NotOpened || result == kavri::platform::MarkedFolder::NoMarker)
        CGlobal::removeDirectory(folder);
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
    m_storeDir = QDir(databasePath.left(databasePath.size() - kDatabaseName.size()));
    const QString databaseFile = m_storeDir.absolutePath() + QLatin1Char('/') + kDatabaseName;
    const bool haveDatabase = QFileInfo::exists(databaseFile);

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

QStringList CMigrationSequence::findPreviousStore(const QDir &folder, const QString &fileName) {
    static const QRegularExpression versionName(QStringLiteral("\\A(?:\\d+_\\d+_\\d+_\\d+)\\z"));
    QStringList found;
    const QStringList entries = folder.entryList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (!versionName.match(entry).hasMatch())
            continue;
        if (!QFileInfo(folder.absoluteFilePath(entry) + QLatin1Char('/') + fileName).isFile())
            continue;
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
    m_storeDir = QDir(base);
    QString currentFolderName = m_currentVersion;
    currentFolderName.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QDir currentFolder(base + currentFolderName);

    QString storeFile = kDatabaseName;
    QStringList found = findPreviousStore(m_storeDir, storeFile);
    if (found.isEmpty()) {
        storeFile = kZuvDetails + QStringLiteral(".json");
        found = findPreviousStore(m_storeDir, storeFile);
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
    const QString oldDatabase = base + previousFolder + QStringLiteral("/") + kDatabaseName;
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
    if (isOlderThan270(previous)) {
        KAVRI_LOG_AUDIT(CLogger::Info,
                        QStringLiteral("Migration will be done from %1 to %2").arg(previous, m_currentVersion), kAudit);
        CDBConnectionPool::instance().init(oldDatabase);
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
        const bool copied = CGlobal::copyFile(source, target, false);
        if (copied) {
            makePrivate(target);
            KAVRI_LOG(CLogger::Info, QStringLiteral("File copied successfully"));
        }
        // The live store takes the previous record unless it holds one of
        // its own; the copy above lands in a folder no store reads.
        const HSharedPtr live = loadWholeLiveDetails();
        const HSharedPtr carried = live && !isDefaultDetails(live) ? HSharedPtr() : loadDetailsFile(source);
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
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    QStringList order = found;
    order.removeAll(previousFolder);
    order << previousFolder;
    for (int i = 0; i < order.size(); ++i) {
        removePreviousStore(canonicalBase.isEmpty() ? base : canonicalBase, order.at(i), storeFile);
        killPoint(i + 1 < order.size() ? "between-removals" : "after-removal");
    }
    return 0;
}
