#include "MigrationSequence.h"

#include "CGlobal.h"
#include "ClassRegistration.h"
#include "DBConnection.h"
#include "KavriDataClasses.h"
#include "Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

#include <sys/stat.h>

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

// The details hold credentials: the vital folder stays private to the tool.
void keepVitalFolderPrivate() {
    const QByteArray dir = QFile::encodeName(hostPath("/opt/kavri/vital"));
    struct stat st {};
    if (::stat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(dir.constData(), 0700);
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

    QStringList found = findPreviousStore(m_storeDir, kDatabaseName);
    if (found.isEmpty())
        found = findPreviousStore(m_storeDir, kZuvDetails + QStringLiteral(".json"));
    if (found.isEmpty()) {
        KAVRI_LOG_AUDIT(CLogger::Info,
                        QStringLiteral("No previous version of Kavri detected to migrate, migration is not needed."),
                        kAudit);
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
    // lacks what they hold: a record of the old database that could not be
    // written to it, or a live file that does not load (the old store is then
    // the only copy).
    bool recordLost = false;
    if (isOlderThan270(previous)) {
        KAVRI_LOG_AUDIT(CLogger::Info,
                        QStringLiteral("Migration will be done from %1 to %2").arg(previous, m_currentVersion), kAudit);
        CDBConnectionPool::instance().init(oldDatabase);
        CGlobal::createVersionDirectory();
        if (const HSharedPtr stored = findLocalDetails()) {
            if (stored->setString(kVersionMember, kKavriCurrentVersion))
                KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Updated the version in the JSON file"), kAudit);
            recordLost = !writeLiveDetails(stored);
        } else {
            KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("No entry in the DB..adding default values"), kAudit);
            if (loadLiveDetails()) {
                KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("Kavri DB already initialised"), kAudit);
            } else {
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
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            KAVRI_LOG(CLogger::Info, QStringLiteral("File copied successfully"));
        }
        if (const HSharedPtr live = loadLiveDetails()) {
            live->setString(kVersionMember, kKavriCurrentVersion);
            writeLiveDetails(live);
        }
    }

    if (recordLost || !loadLiveDetails()) {
        KAVRI_LOG_AUDIT(CLogger::Warn,
                        recordLost ? QStringLiteral("The migrated record could not be written to the live store; the "
                                                    "previous stores are kept.")
                                   : QStringLiteral("The live store cannot be loaded; the previous stores are kept."),
                        kAudit);
        return 0;
    }
    for (const QString &name : found) {
        const QString folder = base + name;
        if (QFileInfo(folder).isDir())
            CGlobal::removeDirectory(folder);
    }
    return 0;
}
