// Initialisation of the namespaces, the pulls of the controller's pages into
// the local store, the staging directory check and the forwarding operations.
#include "CKavriMetadataInterface.h"
#include "CStagingFolder.h"

#include "CGlobal.h"
#include "KavriSchemaFileConstants.h"
#include "MessageId.h"
#include "FileOpen.h"
#include "Paths.h"
#include "KavriRestConstants.h"

#include "Entries.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

namespace {

const QString kToolClass = QStringLiteral("CKavriData");
const QString kSettingsClass = QStringLiteral("CKavriSettingsData");
const QString kApplianceClass = QStringLiteral("COrvoData");
const QString kSynced = QStringLiteral("isWriteSynced");

// The etag as the local store takes it: none when the controller sent none.
QString givenEtag(const QString &etag) { return etag.isEmpty() ? QString() : etag; }

void stripBookkeeping(CHIntent &record) {
    record.removeMember(QStringLiteral("etag"));
    record.removeMember(kSynced);
}

void logStopped(const std::exception &e) {
    KAVRI_LOG(CLogger::Error, QStringLiteral("Controller page could not be used: %1").arg(QString::fromUtf8(e.what())));
}

} // namespace

QString CKavriMetadataInterface::packagedPath(const QString &relative) const {
    const QString joined = QDir::cleanPath(kavri::files::Folder(m_lumo.applicationDir()).absoluteFilePath(relative));
    return QString::fromStdString(kavri::platform::hostPath(joined.toStdString()));
}

int CKavriMetadataInterface::readInitialValues(const QString &path, CHIntent &record) {
    QString text;
    if (!CGlobal::readFile(text, path))
        return 1;
    const HSharedPtr parsed = CHIntent::parseJson(text);
    if (!parsed)
        return 1;
    const QString name = record.getClassName();
    record.assign(*parsed);
    record.setClassName(name);
    return 0;
}

int CKavriMetadataInterface::initialize(bool force) {
    CQarnToolsNS tool;
    CQarnToolsSettingsNS settings;
    CQarnToolsSystemInventoryNS inventory;
    if (m_store.hasClassFile(kToolClass)) {
        m_store.readToolsNamespace(tool);
        m_store.readSettingsNamespace(settings);
        stripBookkeeping(tool);
        stripBookkeeping(settings);
        m_store.updateSystemInventory(inventory);
        return m_lumo.adapter().registerProviderAndInitNamespaces(tool, settings, inventory, force);
    }
    int result = 1;
    const QString toolPath = packagedPath(kavri::schemafile::kToolNamespaceSchema);
    KAVRI_LOG(CLogger::Info, QStringLiteral("qarnkavrischemafile: %1").arg(toolPath));
    if (readInitialValues(toolPath, tool) != 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to read initial values from %1").arg(toolPath));
    } else {
        const QString settingsPath = packagedPath(m_lumo.settingsDefaultsFile());
        KAVRI_LOG(CLogger::Info, QStringLiteral("qarnkavrisettingsschemafiles: %1").arg(settingsPath));
        if (readInitialValues(settingsPath, settings) != 0)
            KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to read initial values from %1").arg(settingsPath));
        else
            result = m_lumo.adapter().registerProviderAndInitNamespaces(tool, settings, inventory, force);
    }
    QString etag;
    CQarnToolsNS toolPage;
    m_lumo.getKavriPage(toolPage, etag, true);
    m_store.writeToolsNamespace(toolPage, givenEtag(etag));
    etag.clear();
    CQarnToolsSettingsNS settingsPage;
    m_lumo.getKavriSettingsPage(settingsPage, etag, true);
    m_store.writeSettingsNamespace(settingsPage, givenEtag(etag));
    m_store.replaceSystemInventory(HSharedPtr(new CQarnToolsSystemInventoryNS(inventory)));
    return result;
}

QString CKavriMetadataInterface::getQARNKAVRIProviderType(QString &etag) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Inside getQARNKAVRIProviderType"));
    QString type;
    try {
        const int result = m_lumo.getProviderType(type, etag);
        KAVRI_LOG(CLogger::Info, QStringLiteral("RetCode: %1").arg(result));
        if (result == REST_NOT_FOUND) {
            initialize(true);
            m_lumo.getProviderType(type, etag);
        }
    } catch (const std::exception &e) {
        logStopped(e);
    }
    return type;
}

// One of the two tool pages (tool page or settings page) into the local store.
int CKavriMetadataInterface::syncPage(bool toolPage, QString &etag) {
    const QString cls = toolPage ? kToolClass : kSettingsClass;
    const QString name = toolPage ? QStringLiteral("QARNTOOLS NS") : QStringLiteral("QARNTOOLS SETTINGS NS");
    const QString success = QStringLiteral("In SyncFromLumoToDB(): Sync of %1 is successful").arg(name);
    const QString writeFailed =
        QStringLiteral("In SyncFromLumoToDB(): Unable to write %1, DB operation failed").arg(name);
    auto readPage = [&](CHIntent &page) {
        etag.clear();
        int r = toolPage ? m_lumo.getKavriPage(page, etag, true) : m_lumo.getKavriSettingsPage(page, etag, true);
        if (r == REST_NOT_FOUND) {
            initialize(true);
            etag.clear();
            r = toolPage ? m_lumo.getKavriPage(page, etag, true) : m_lumo.getKavriSettingsPage(page, etag, true);
        }
        return r;
    };
    auto writePage = [&](CHIntent &page) {
        if (toolPage) {
            CQarnToolsNS model(page);
            return m_store.writeToolsNamespace(model, givenEtag(etag));
        }
        CQarnToolsSettingsNS model(page);
        return m_store.writeSettingsNamespace(model, givenEtag(etag));
    };
    auto valid = [&](CHIntent &page) {
        if (toolPage) {
            CQarnToolsNS model(page);
            return model.validate();
        }
        CQarnToolsSettingsNS model(page);
        return model.validate();
    };

    CHIntent page;
    const int read = readPage(page);
    if (read != 0 || !valid(page)) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("In SyncFromLumoToDB(): Unable to read %1, sync operation failed").arg(name));
        m_store.setBool(cls, kSynced, false, QString(), false);
        return read != 0 ? read : 1;
    }
    int written = writePage(page);
    if (written == 0) {
        KAVRI_LOG(CLogger::Info, success);
        return 0;
    }
    if (written == kStoreNotWriteSynced) {
        initialize(true);
        m_store.setBool(kToolClass, kSynced, true, QString(), false);
        m_store.setBool(kSettingsClass, kSynced, true, QString(), false);
        m_store.setBool(kApplianceClass, kSynced, true, QString(), false);
        CHIntent again;
        readPage(again);
        written = writePage(again);
        if (written == 0) {
            KAVRI_LOG(CLogger::Info, success);
            return 0;
        }
    }
    KAVRI_LOG(CLogger::Error, writeFailed);
    return written;
}

// The appliance page belongs to the appliance: the tool never pushes its
// copy back. A copy marked unsynced by an earlier failed read is therefore
// brought in step by the page just read, not refused for good.
int CKavriMetadataInterface::storeAppliancePage(COperatingSystemSettingsNS &page, const QString &etag) {
    int written = m_store.writeOrvoNamespace(page, givenEtag(etag));
    if (written == kStoreNotWriteSynced) {
        m_store.setBool(kApplianceClass, kSynced, true, QString(), false);
        written = m_store.writeOrvoNamespace(page, givenEtag(etag));
    }
    return written;
}

int CKavriMetadataInterface::SyncFromLumoToDB(bool syncTool, bool syncAppliance) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Inside syncFromLumoToDB"));
    QString etag;
    if (syncTool) {
        syncPage(true, etag);
        syncPage(false, etag);
        etag = QString();
    }
    if (syncAppliance) {
        COperatingSystemSettingsNS page;
        m_lumo.getApplianceSettingsPage(page, etag, true);
        if (!etag.isEmpty()) {
            if (storeAppliancePage(page, etag) == 0)
                KAVRI_LOG(CLogger::Info, QStringLiteral("In SyncFromLumoToDB(): Sync of Orvo NS is successful"));
            else
                KAVRI_LOG(CLogger::Error,
                          QStringLiteral("In SyncFromLumoToDB(): Unable to write Orvo NS, DB operation failed"));
        } else {
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("In SyncFromLumoToDB(): Unable to read Orvo NS, sync operation failed"));
            m_store.setBool(kApplianceClass, kSynced, false, QString(), false);
        }
        etag = QString();
    }
    CQarnToolsSystemInventoryNS inventory;
    int result = m_lumo.getSystemInventoryPage(inventory, etag, true);
    if (result == REST_NOT_FOUND) {
        initialize(true);
        etag.clear();
        result = m_lumo.getSystemInventoryPage(inventory, etag, true);
    }
    // A read that failed (a stop cut it off, the controller did not answer)
    // brings no inventory: the local one stays, as the other records do.
    if (result == 0)
        m_store.replaceSystemInventory(HSharedPtr(new CQarnToolsSystemInventoryNS(inventory)));
    else
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("In SyncFromLumoToDB(): Unable to read the System Inventory NS; the local inventory "
                                 "is kept"));
    return result;
}

int CKavriMetadataInterface::syncFromLumo(bool syncTool, bool syncAppliance, bool readTaskQueue, bool updateRequestor) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("Inside syncFromLumo"));
    try {
        QString etag;
        int result = m_lumo.refreshNamespaces(readTaskQueue, updateRequestor, etag);
        if (syncTool || syncAppliance)
            result = SyncFromLumoToDB(syncTool, syncAppliance);
        return result;
    } catch (const std::exception &e) {
        logStopped(e);
        return 1;
    }
}

int CKavriMetadataInterface::syncToolToOrvoInHalvarnMode(bool messageIdOnly, bool wholePage) {
    try {
        QString etag;
        if (m_lumo.syncToolToOrvo(etag, messageIdOnly, wholePage) != 0)
            KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to sync Qarn Tools to Orvo in Halvarn mode in Lumo"));
        etag.clear();
        COperatingSystemSettingsNS appliance;
        m_lumo.getApplianceSettingsPage(appliance, etag, true);
        storeAppliancePage(appliance, etag);
        etag.clear();
        CQarnToolsSettingsNS settings;
        const int result = m_lumo.getKavriSettingsPage(settings, etag, true);
        m_store.writeSettingsNamespace(settings, givenEtag(etag));
        return result;
    } catch (const std::exception &e) {
        logStopped(e);
        return 1;
    }
}

int CKavriMetadataInterface::syncOrvoToTool(bool taskQueue) {
    try {
        QString etag;
        const int pulled = m_lumo.pullOrvoRequest(etag, taskQueue);
        if (pulled != 0) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to sync Orvo to Qarn Tools in Lumo"));
            return pulled;
        }
        etag.clear();
        CQarnToolsNS tool;
        m_lumo.getKavriPage(tool, etag, true);
        m_store.writeToolsNamespace(tool, givenEtag(etag));
        etag.clear();
        CQarnToolsSettingsNS settings;
        const int result = m_lumo.getKavriSettingsPage(settings, etag, true);
        m_store.writeSettingsNamespace(settings, givenEtag(etag));
        m_store.setScheduleStatus(static_cast<int>(m_lumo.getScheduleStatusCode()));
        return result;
    } catch (const std::exception &e) {
        logStopped(e);
        return 1;
    }
}

// ---- staging directory ----------------------------------------------------------------

QString CKavriMetadataInterface::stagingMarkerName() { return QStringLiteral(".kavri_staging"); }

bool CKavriMetadataInterface::markStagingDirectory(const QString &path) {
    return CStagingFolder::open(path, false)->mark();
}

bool CKavriMetadataInterface::isMarkedStagingDirectory(const QString &path) {
    return CStagingFolder::open(path, false)->marked();
}

namespace {

bool atOrBelow(const QString &path, const QString &folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Why a folder, as the host names it, is no place to stage in.
QString systemFolderProblem(const QString &folder) {
    static const QStringList systemFolders = {
        QStringLiteral("/"),        QStringLiteral("/bin"),   QStringLiteral("/boot"),
        QStringLiteral("/dev"),     QStringLiteral("/etc"),   QStringLiteral("/home"),
        QStringLiteral("/lib"),     QStringLiteral("/lib32"), QStringLiteral("/lib64"),
        QStringLiteral("/libx32"),  QStringLiteral("/media"), QStringLiteral("/mnt"),
        QStringLiteral("/opt"),     QStringLiteral("/proc"),  QStringLiteral("/root"),
        QStringLiteral("/run"),     QStringLiteral("/sbin"),  QStringLiteral("/scratch"),
        QStringLiteral("/srv"),     QStringLiteral("/sys"),   QStringLiteral("/tmp"),
        QStringLiteral("/usr"),     QStringLiteral("/var"),   QStringLiteral("/var/log"),
        QStringLiteral("/var/tmp"), QStringLiteral("/vmfs"),  QStringLiteral("/vmfs/volumes")};
    static const QStringList systemTrees = {QStringLiteral("/bin"),   QStringLiteral("/boot"), QStringLiteral("/dev"),
                                            QStringLiteral("/etc"),   QStringLiteral("/lib"),  QStringLiteral("/lib32"),
                                            QStringLiteral("/lib64"), QStringLiteral("/proc"), QStringLiteral("/sbin"),
                                            QStringLiteral("/sys"),   QStringLiteral("/usr"),  QStringLiteral("/run")};
    // The tool's install and state folders with all they hold; only folders
    // below its temporary folder are free for staging.
    static const QString toolFolder = QStringLiteral("/opt/kavri");
    if (systemFolders.contains(folder) || folder == toolFolder)
        return QStringLiteral("a system folder");
    for (const QString &tree : systemTrees)
        if (atOrBelow(folder, tree))
            return QStringLiteral("inside a system folder");
    if (atOrBelow(folder, toolFolder)) {
        // The tool's temporary folder (`CGlobal::tempDir`) as the host names it.
        static const QString temp = QStringLiteral("/opt/kavri/tmp");
        if (folder == temp)
            return QStringLiteral("a system folder");
        if (!folder.startsWith(temp + QLatin1Char('/')))
            return QStringLiteral("inside a system folder");
    }
    return QString();
}

} // namespace

QString CKavriMetadataInterface::stagingPathProblem(const QString &path) {
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return QStringLiteral("not an absolute path");
    if (path.split(QLatin1Char('/'), Qt::SkipEmptyParts).contains(QStringLiteral("..")) ||
        path.split(QLatin1Char('/'), Qt::SkipEmptyParts).contains(QStringLiteral(".")))
        return QStringLiteral("holds . or ..");
    // Decided on the path as the host names it, given raw or inside a test
    // root; only the look at the folders on the way goes through the root.
    const QString host = CGlobal::hostForm(QDir::cleanPath(path));
    QString problem = systemFolderProblem(host);
    if (!problem.isEmpty())
        return problem;
    // Links on the way are followed as the host sees them, an absolute
    // link's target host-named (a folder under a linked mount is fine); the
    // folder itself must not be one, as its contents get deleted, and where
    // the way leads is held to the same system-folder rule.
    const std::string resolved = kavri::platform::resolvedHostPath(host.toStdString());
    const int slash = host.lastIndexOf(QLatin1Char('/'));
    const std::string parent = kavri::platform::resolvedHostPath(slash <= 0 ? "/" : host.left(slash).toStdString());
    if (resolved.empty() || parent.empty())
        return QStringLiteral("not a folder");
    const std::string leaf = (parent == "/" ? std::string() : parent) + "/" + host.mid(slash + 1).toStdString();
    struct stat st {};
    if (host != QLatin1String("/") && kavri::platform::statusOf(kavri::platform::hostPath(leaf), st) &&
        S_ISLNK(st.st_mode))
        return QStringLiteral("a symbolic link");
    problem = systemFolderProblem(QString::fromStdString(resolved));
    if (!problem.isEmpty())
        return problem + QStringLiteral(" once its links are followed");
    // What exists of the way is folders.
    std::string walked;
    for (const QString &part : QString::fromStdString(resolved).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        walked += "/" + part.toStdString();
        if (!kavri::platform::statusOf(kavri::platform::hostPath(walked), st))
            break; // the rest does not exist yet
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("not a folder");
    }
    return QString();
}

bool CKavriMetadataInterface::clearMarkedStagingFolder(const QString &path, bool removeFolder, QString &problem) {
    const QString resolved = kavri::files::canonical(CGlobal::stagingFolder(path));
    problem = resolved.isEmpty() ? QStringLiteral("not resolved") : stagingPathProblem(resolved);
    if (!problem.isEmpty())
        return false;
    switch (kavri::platform::clearMarkedFolder(QFile::encodeName(resolved).toStdString(),
                                               QFile::encodeName(stagingMarkerName()).toStdString(), removeFolder)) {
    case kavri::platform::MarkedFolder::Done:
        return true;
    case kavri::platform::MarkedFolder::NotOpened:
        problem = QStringLiteral("changed while it was opened");
        return false;
    case kavri::platform::MarkedFolder::NoMarker:
        problem = QStringLiteral("no marker");
        return false;
    case kavri::platform::MarkedFolder::Failed:
        break;
    }
    KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to %1 staging directory %2: %3")
                                  .arg(removeFolder ? QStringLiteral("remove") : QStringLiteral("empty"), path,
                                       QString::fromLocal8Bit(std::strerror(errno))));
    return false;
}

bool CKavriMetadataInterface::checkStagingDirectory(QString &path) {
    CQarnToolsNS tool = getKavriData();
    if (!tool.hasMember(QStringLiteral("StagingDirectory"))) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Staging dir path from qarnkavri namespace could not be fetched"));
        return false;
    }
    bool ok = false;
    const QString stored = tool.getString(QStringLiteral("StagingDirectory"), ok);
    const QString absolute = QDir::cleanPath(kavri::files::absolute(stored));
    KAVRI_LOG(CLogger::Info,
              QStringLiteral(" Staging dir path is %1 and absolute path of staging dir is %2").arg(stored, absolute));
    // Doubled or trailing slashes name the same folder.
    if (absolute != CGlobal::singleSlashed(stored)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Staging dir path %1 is not an absolute path").arg(stored));
        return false;
    }
    const QString problem = stagingPathProblem(stored);
    if (!problem.isEmpty()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Staging dir path %1 is refused: %2").arg(stored, problem));
        return false;
    }
    path = stored;
    if (kavri::files::isFolder(CGlobal::stagingFolder(stored)))
        return true;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Staging dir path %1 does not exist").arg(stored));
    return false;
}

void CKavriMetadataInterface::validateStagingDirectory() {
    const QString invalidId = messageIdToName(MessageIds::StagingDirectoryValidationFailed);
    QString path;
    const bool found = checkStagingDirectory(path);
    // Made and marked through the folder the value reaches now, held to the
    // rule again.
    CStagingFolderPtr folder;
    if (!path.isEmpty()) {
        folder = CStagingFolder::open(path, !found);
        if (!folder->held())
            KAVRI_LOG(CLogger::Error,
                      found ? folder->refusal()
                            : QStringLiteral("Creation of staging dir %1 failed: %2").arg(path, folder->refusal()));
    } else {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Staging dir path %1 is not valid")
                                      .arg(m_store.getString(kToolClass, QStringLiteral("StagingDirectory"))));
    }
    if (!folder || !folder->held()) {
        setString(QStringLiteral("Settings"), QStringLiteral("MessageID"), invalidId);
        setBool(kavri::rest::kToolPage, QStringLiteral("IsStagingPathValid"), false);
        return;
    }
    // The folder is marked as the tool's own when the tool made it or found
    // it empty; the stage run empties only a marked folder.
    const bool created = !found;
    if (created || kavri::files::isEmptyFolder(folder->path())) {
        if (!folder->mark())
            KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to mark staging dir %1").arg(path));
    } else if (!folder->marked()) {
        KAVRI_LOG(CLogger::Warn,
                  QStringLiteral("Staging dir path %1 holds files the tool did not put there; it will not be emptied")
                      .arg(path));
    }
    if (setBool(kavri::rest::kToolPage, QStringLiteral("IsStagingPathValid"), true) != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to update the staging dir path validity flag in Lumo"));
        return;
    }
    if (getString(QStringLiteral("Settings"), QStringLiteral("MessageID")).compare(invalidId, Qt::CaseInsensitive) ==
            0 &&
        setString(QStringLiteral("Settings"), QStringLiteral("MessageID"), QString("")) != 0)
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to update the messageid field in Lumo"));
}

void CKavriMetadataInterface::resetNamespaceCache(const QString &ns) {
    const QString cls = dataClassName(ns);
    m_store.removeClassFile(cls.isEmpty() ? ns : cls);
    m_lumo.resetNamespaceReadFlags(ns);
}

void CKavriMetadataInterface::resetNamespaceReads(const QString &ns) { m_lumo.resetNamespaceReadFlags(ns); }

// ---- small operations ------------------------------------------------------------------------

QString CKavriMetadataInterface::getOperationMode() {
    QString mode;
    m_lumo.getOperationMode(mode);
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("operation mode: %1").arg(mode), CLogger::ServiceLogs);
    return mode;
}

bool CKavriMetadataInterface::hasUnknownApplianceSettings() { return m_lumo.hasUnknownApplianceSettings(); }

int CKavriMetadataInterface::copyOrvoTaskSettingsToTool() { return m_lumo.copyOrvoTaskSettingsToTool(); }

int CKavriMetadataInterface::checkUpdateMode() {
    int result = UpdateMode::Undetermined;
    try {
        result = static_cast<int>(m_lumo.determineUpdateMode());
    } catch (const std::exception &e) {
        logStopped(e);
        return static_cast<int>(m_lumo.getUpdateMode());
    }
    if (result == UpdateMode::Undetermined)
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to check update mode from Lumo"));
    return result;
}

unsigned CKavriMetadataInterface::getUpdateMode() { return m_lumo.getUpdateMode(); }
bool CKavriMetadataInterface::hasTaskQueueItems() { return m_lumo.hasTaskQueueItems(); }
bool CKavriMetadataInterface::isQueuedUpdateMode() { return m_lumo.isQueuedUpdateMode(); }

QString CKavriMetadataInterface::getControllerTime() {
    QString error;
    const QString now = m_lumo.getControllerTime(error);
    if (now.isEmpty())
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to query current Zuv time from DB"));
    return now;
}

int CKavriMetadataInterface::getFirmwareVersion(int &generation, float &version, bool direct) {
    return m_lumo.getFirmwareVersion(generation, version, direct);
}

bool CKavriMetadataInterface::isManagedByFerrow() { return m_lumo.isManagedByFerrow(); }
int CKavriMetadataInterface::checkControllerFirmware() { return m_lumo.adapter().checkFirmwareAtLeast(); }

int CKavriMetadataInterface::setControllerCredentials(const QString &userName, const QString &password) {
    return m_lumo.adapter().setControllerCredentials(userName, password);
}

int CKavriMetadataInterface::saveControllerCredentials(const QString &userName, const QString &password) {
    return m_lumo.adapter().saveControllerCredentials(userName, password);
}

int CKavriMetadataInterface::loginWithStoredCredentials() { return m_lumo.adapter().loginWithStoredCredentials(); }
void CKavriMetadataInterface::removeStoredCredentials() { m_lumo.adapter().removeStoredCredentials(); }

int CKavriMetadataInterface::gatherOfflineLogs(const QString &stagingDir, const QString &label) {
    return m_lumo.gatherOfflineLogs(stagingDir, label);
}

QString CKavriMetadataInterface::getScheduleOptions() { return m_store.getScheduleOptions(); }
int CKavriMetadataInterface::getCurrentStateCode() { return m_store.getScheduleStatus(); }
bool CKavriMetadataInterface::isStateCodeActive() { return m_store.isScheduleActive(); }
QString CKavriMetadataInterface::getScheduleStatus() { return m_store.getScheduleStatusText(); }

QString CKavriMetadataInterface::getScheduledDateTime() {
    const QString when = m_store.getScheduleDateTime();
    if (when.isEmpty())
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to read scheduled date-time from DB"));
    return when;
}

QString CKavriMetadataInterface::scheduleStatusName(int code) {
    return CLumoInterface::scheduleStatusWord(code < 0 ? 0u : static_cast<unsigned>(code));
}

QStringList CKavriMetadataInterface::collectMessageIds(const HIntentList &list) {
    return CLumoInterface::collectMessageIds(list);
}
