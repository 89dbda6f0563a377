// EXPORTCONFIG: the settings file and, during a self-update, the internal
// request state and the stored inventory.
#include "SettingsFileExecutors.h"

#include "AtomicFile.h"
#include "CGlobal.h"
#include "CStagingFolder.h"
#include "FileOpen.h"
#include "KavriExportConstants.h"
#include "NamespaceModels.h"
#include "Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include "Entries.h"

#include <exception>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kTool = QStringLiteral("QARNKAVRI");

// One block of the file. A value holding a line break would read back as
// further lines, even as blocks of their own: it is left out, as the import
// would refuse it.
QString block(const QString &key, const QString &value) {
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("The value of %1 holds a line break; it is not exported").arg(key));
        return QString();
    }
    return QStringLiteral("[<") + key + QStringLiteral(">]\n") + value + QLatin1Char('\n');
}

QString consoleLine(const QString &label, const QString &value) {
    return QStringLiteral("%1:  %2\n")
        .arg(label.leftJustified(50, QLatin1Char('.')), value.leftJustified(50, QLatin1Char(' ')));
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

int readInteger(IKavriMetadataAccess *facade, const QString &cls, const QString &member) {
    try {
        return facade->getInteger(cls, member);
    } catch (const std::exception &) {
        return 0;
    }
}

int versionField(const QString &field) {
    bool ok = false;
    const int n = field.toInt(&ok, 10);
    return ok ? n : 0;
}

// The named booleans of a record that are set, as their words joined by
// ","; "None" when none is set; empty (with the error logged) when the
// record cannot be read.
QString wordsOf(const HSharedPtr &record, const QList<QPair<const char *, const char *>> &members,
                const QString &unreadable) {
    if (!record) {
        KAVRI_LOG(CLogger::Error, unreadable);
        return QString();
    }
    QStringList words;
    for (const auto &m : members) {
        bool ok = false;
        if (record->getBool(QLatin1String(m.first), ok) && ok)
            words << QLatin1String(m.second);
    }
    return words.isEmpty() ? QStringLiteral("None") : words.join(QLatin1Char(','));
}

// The folders of the tool's store, where only the backup writes; its
// temporary folder is no store.
const std::vector<const char *> &stateFolders() {
    static const std::vector<const char *> folders = {"/opt/kavri/vital", "/opt/kavri/config", "/opt/kavri/data"};
    return folders;
}

// The folder that holds `fileName` as the host names it, its links resolved
// as the host sees them; empty when they cannot be.
std::string exportFolderOf(const QString &fileName) {
    const QString folder = CGlobal::hostForm(QDir::cleanPath(kavri::files::absoluteFolderOf(fileName)));
    return kavri::platform::resolvedHostPath(QFile::encodeName(folder).toStdString());
}

// True when a folder stands at the resolved host path, where it is opened.
bool folderStands(const std::string &resolved) {
    struct stat st {};
    return kavri::platform::followedStatusOf(kavri::platform::hostPath(resolved), st) && S_ISDIR(st.st_mode);
}

// The folder at the resolved host path, opened once with no link followed
// where the host's file lies; with `make` the missing folders on the way are
// made there. Unless `anywhere`, a folder of the tool's state met on the way
// (by device and inode: a link swapped in or a state folder mounted
// elsewhere) ends it before anything is made in it, and `own` says so. -1
// when it cannot be opened or made.
int openExportFolder(const std::string &resolved, bool anywhere, bool make, bool &own) {
    own = false;
    std::set<kavri::platform::FolderId> state;
    if (!anywhere)
        state = kavri::platform::hostFolderTreeIds(stateFolders());
    return kavri::platform::openHostFolderWithoutLinks(resolved, make, [&](int fd) {
        own = state.count(kavri::platform::folderIdOf(fd)) > 0;
        return !own;
    });
}

// Why the export file was not written, beside the failure's own line.
QString notWrittenReason(const QString &fileName, int folder, const std::string &name, const std::string &error) {
    if (folder < 0)
        return QStringLiteral("Not written: the folder of %1 cannot be opened").arg(fileName);
    struct stat st {};
    if (kavri::platform::statusAt(folder, name, st) && !S_ISREG(st.st_mode))
        return QStringLiteral("Not written: %1 stands at %2 and is left as it is")
            .arg(QString::fromStdString(kavri::platform::entryKindName(st.st_mode)), fileName);
    const size_t colon = error.find(": ");
    return QStringLiteral("Not written: %1")
        .arg(QString::fromLocal8Bit(colon == std::string::npos ? error.c_str() : error.c_str() + colon + 2));
}

} // namespace

CExportConfigCommandExecutor::CExportConfigCommandExecutor(bool serviceRun, bool quiet, bool backupMode,
                                                           IKavriMetadataAccess *facade, const HIntentList &parameters)
    : CCommandExecutor(serviceRun, quiet, facade), m_parameters(parameters), m_backupMode(backupMode) {}

QString CExportConfigCommandExecutor::defaultExportFileName() {
    const QString folder = kavri::files::programFolder();
    const QDateTime now = QDateTime::currentDateTime();
    return folder + QLatin1Char('/') + kavri::exportfile::kConfigurationBase + QLatin1Char('_') +
           now.toString(QStringLiteral("dd-MM-yyyy")) + QLatin1Char('_') + now.toString(QStringLiteral("hh-mm-ss")) +
           QStringLiteral(".dat");
}

bool CExportConfigCommandExecutor::insideToolState(const QString &fileName) {
    // The file's folder as the host names it, its links resolved as the host
    // sees them: a link into the tool's state is refused as the state is.
    const QString folder = CGlobal::hostForm(QDir::cleanPath(kavri::files::absoluteFolderOf(fileName)));
    const std::string host = QFile::encodeName(folder).toStdString();
    for (const char *state : stateFolders())
        if (kavri::platform::insideHostFolders(host, {state}))
            return true;
    return false;
}

QString CExportConfigCommandExecutor::forceOptionsText() {
    return wordsOf(m_facade->getHIntent(kSettings, QStringLiteral("InstallationOptions")),
                   {{"Rewrite", "REWRITE"},
                    {"Downgrade", "DOWNGRADE"},
                    {"FirmwareOnly", "FIRMWARE"},
                    {"SoftwareOnly", "SOFTWARE"}},
                   QStringLiteral("Unable to read InstallationOptions"));
}

QString CExportConfigCommandExecutor::optionalComponentsText() {
    return wordsOf(m_facade->getHIntent(kSettings, QStringLiteral("OptionalComponents")),
                   {{"NUBO", "NUBO"}, {"SNMP", "SNMP"}, {"WBEM", "WBEM"}},
                   QStringLiteral("Unable to read OptionalComponents"));
}

void CExportConfigCommandExecutor::appendRebootOptions(QString &content, QString &consoleText) {
    const HSharedPtr reboot = m_facade->getHIntent(kSettings, QStringLiteral("RebootOptions"));
    if (!reboot) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to read RebootOptions"));
        return;
    }
    bool ok = false;
    const QString action = reboot->getString(QStringLiteral("Action"), ok);
    content += block(QStringLiteral("ACTION"), action);
    consoleText += consoleLine(QStringLiteral("RebootAction"), action);
    const QString message = reboot->getString(QStringLiteral("RebootMessage"), ok);
    content += block(QStringLiteral("REBOOTMESSAGE"), message);
    consoleText += consoleLine(QStringLiteral("RebootMessage"), message);
    const QString delay = QString::number(reboot->getLongLong(QStringLiteral("DelaySeconds"), ok));
    content += block(QStringLiteral("REBOOTDELAY"), delay);
    consoleText += consoleLine(QStringLiteral("RebootDelay"), delay);
}

int CExportConfigCommandExecutor::exportSystemInventory() {
    CQarnToolsSystemInventoryNS inventory;
    m_facade->updateInventorySummary(inventory);
    inventory.removeMember(QStringLiteral("Type"));
    inventory.removeMember(QStringLiteral("@odata.type"));
    const QString json = inventory.toJson();
    // Written into the staging folder as the rule accepts it, held open.
    const CStagingFolderPtr staging =
        CStagingFolder::open(m_facade->getString(kTool, QStringLiteral("StagingDirectory")), false);
    if (!staging->held()) {
        KAVRI_LOG(CLogger::Error, staging->verdict() == CStagingFolder::Verdict::Missing ||
                                          staging->verdict() == CStagingFolder::Verdict::NotSet
                                      ? QStringLiteral("Staging Directory %1 does not exists; system inventory export "
                                                       "failed")
                                            .arg(staging->name())
                                      : staging->refusal() + QStringLiteral("; system inventory export failed"));
        return 1;
    }
    const QString file = staging->path() + QLatin1Char('/') + kavri::exportfile::kSystemInventoryFile;
    if (!kavri::platform::writeFileAtomically(QFile::encodeName(file).toStdString(), json.toUtf8().toStdString(),
                                              0600)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Could not write to %1; system inventory export failed").arg(file));
        return 1;
    }
    return 0;
}

int CExportConfigCommandExecutor::execute() {
    if (!isCommandAllowed() || !m_facade)
        return 1;
    QString fileName;
    if (!m_parameters.isEmpty() && m_parameters.first()) {
        bool nameOk = false, valueOk = false;
        const QString name = m_parameters.first()->getString(QStringLiteral("parameter_name"), nameOk);
        const QString value = m_parameters.first()->getString(QStringLiteral("parameter_value"), valueOk);
        if (nameOk && name == QLatin1String("FILENAME") && valueOk && !value.isEmpty())
            fileName = value;
    }
    if (fileName.isEmpty())
        fileName = defaultExportFileName();

    const bool internal = m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate")) && !m_backupMode;
    const QString serviceVersion = m_facade->getString(kTool, QStringLiteral("ServiceVersion"));
    QString content;
    if (internal) {
        content += block(QStringLiteral("ISSELFUPDATE"), QStringLiteral("true"));
        content += block(QStringLiteral("KAVRICOMPNAME"), m_facade->getString(kTool, QStringLiteral("KavriCompName")));
        content +=
            block(QStringLiteral("SELFUPDATESTATUS"), m_facade->getString(kTool, QStringLiteral("SelfUpdateStatus")));
        content += block(QStringLiteral("OPERATIONREQUESTOR"),
                         m_facade->getString(kTool, QStringLiteral("OperationRequestor")));
        content += block(QStringLiteral("QARNVRELLPID"),
                         QString::number(readInteger(m_facade, kTool, QStringLiteral("QARNVRELLPID"))));
        content +=
            block(QStringLiteral("REQUESTSTATUS"), m_facade->getString(kSettings, QStringLiteral("RequestStatus")));
        content += block(QStringLiteral("BASELINEVERSION"),
                         m_facade->getString(kSettings, QStringLiteral("UriBaselineVersion")));
        QString uri = m_facade->getString(kSettings, QStringLiteral("UriBaseline"));
        CGlobal::maskUriCredentials(uri);
        content += block(QStringLiteral("BASELINEURI"), uri);
        content += block(QStringLiteral("INSTALLSTAGEOCCURREDMODE"),
                         m_facade->getString(kSettings, QStringLiteral("InstallOrStageOccurredViaMode")));
        content += block(QStringLiteral("VERIFY"), m_facade->getString(kTool, QStringLiteral("Verify")));
        const QStringList fields = serviceVersion.split(QLatin1Char('.'));
        const int major = versionField(fields.value(0));
        const int minor = versionField(fields.value(1));
        const int submajor = versionField(fields.value(2).section(QLatin1Char('-'), 0, 0));
        KAVRI_LOG(CLogger::Info,
                  QStringLiteral("major = %1 minor=%2 submajor=%3 ").arg(major).arg(minor).arg(submajor));
        if (major >= 3 || (major == 2 && minor >= 6))
            content += block(QStringLiteral("UPDATESUBOPERATIONALLOWED"),
                             m_facade->getString(kSettings, QStringLiteral("UpdateSubOperationAllowed")));
        content += block(QStringLiteral("DirectDeploy"),
                         boolText(m_facade->getBool(kSettings, QStringLiteral("DirectDeploy"))));
    }

    QString consoleText = QStringLiteral("Exporting configuration setting to %1\n").arg(fileName);
    content += block(QStringLiteral("FORCE"), forceOptionsText());
    consoleText += consoleLine(QStringLiteral("ForceOptions"), forceOptionsText());
    appendRebootOptions(content, consoleText);
    const auto row = [&](const QString &key, const QString &label, const QString &value) {
        content += block(key, value);
        consoleText += consoleLine(label, value);
    };
    if (!serviceVersion.contains(QLatin1String("2.3.5")))
        row(QStringLiteral("STAGINGDIRECTORY"), QStringLiteral("StagingDirectory"),
            m_facade->getString(kTool, QStringLiteral("StagingDirectory")));
    row(QStringLiteral("SAVELOGS"), QStringLiteral("SaveLogs"),
        boolText(m_facade->getBool(kSettings, QStringLiteral("SaveLogs"))));
    row(QStringLiteral("TPMBYPASSFLAG"), QStringLiteral("TpmByPassFlag"),
        boolText(m_facade->getBool(kSettings, QStringLiteral("TpmByPassFlag"))));
    row(QStringLiteral("POLLINGINTERVALINMINUTES"), QStringLiteral("PollingIntervalInMinutes"),
        QString::number(readInteger(m_facade, kTool, QStringLiteral("PollingIntervalInMinutes"))));
    row(QStringLiteral("IGNOREWARNINGS"), QStringLiteral("IgnoreWarnings"),
        boolText(m_facade->getBool(kSettings, QStringLiteral("IgnoreWarnings"))));
    const QString optional = optionalComponentsText();
    row(QStringLiteral("OPTIONALCOMPONENTS"), QStringLiteral("OptionalComponents"), optional);
    row(QStringLiteral("MODE"), QStringLiteral("Mode"), m_facade->getString(kTool, QStringLiteral("Mode")));
    row(QStringLiteral("STAGERETRYCOUNT"), QStringLiteral("StageRetryCount"),
        QString::number(readInteger(m_facade, kSettings, QStringLiteral("StageRetryCount"))));
    row(QStringLiteral("ENABLEZUVQUEUEDUPDATES"), QStringLiteral("EnableZuvQueuedUpdates"),
        boolText(m_facade->getBool(kSettings, QStringLiteral("EnableZuvQueuedUpdates"))));
    row(QStringLiteral("REBOOTALLOWED"), QStringLiteral("RebootAllowed"),
        boolText(m_facade->getBool(kSettings, QStringLiteral("RebootAllowed"))));

    int result = 1;
    // The backup is the one export the tool itself keeps among its own files.
    bool own = !m_backupMode && insideToolState(fileName);
    bool unmade = false;
    // Written inside the folder judged, opened once: where the import of the
    // same path reads, its missing folders made there.
    int folder = -1;
    const std::string name = QFile::encodeName(kavri::files::fileNameOf(fileName)).toStdString();
    if (!own) {
        const std::string resolved = exportFolderOf(fileName);
        const bool missing = !resolved.empty() && !folderStands(resolved);
        if (missing)
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("Absolute path of the file is %1").arg(kavri::files::absoluteFolderOf(fileName)));
        if (!resolved.empty())
            folder = openExportFolder(resolved, m_backupMode, missing, own);
        if (missing && !own) {
            KAVRI_LOG(CLogger::Info, folder >= 0 ? QStringLiteral("Successfully created the location provided")
                                                 : QStringLiteral("Could not create the provided location"));
            unmade = folder < 0;
        }
        if (folder >= 0)
            kavri::platform::removeStaleTemporariesAt(folder, name); // what an export of it killed mid-way left
    }
    // The file is the administrator's alone: it names the tool's folders and
    // reboot texts.
    if (own) {
        showMessage(QStringLiteral("Failed to export: %1 lies in a folder of the tool's own state").arg(fileName), true,
                    true, 1, 0);
    } else if (unmade) {
        // A folder that cannot be made refuses the path as an invalid parameter.
        showMessage(QStringLiteral("Command or parameter(s) is invalid or out-of-range. Use kavri /help to get "
                                   "available commands and syntax."),
                    true, true, 1, 0);
    } else if (std::string error; folder < 0 || !kavri::platform::writeFileAtomicallyAt(
                                                    folder, name, content.toUtf8().toStdString(), 0600, &error)) {
        showMessage(QStringLiteral("Failed to export: Unable to create %1 file").arg(fileName), true, true, 1, 0);
        showMessage(notWrittenReason(fileName, folder, name, error), true, true, 1, 0);
    } else {
        showMessage(consoleText, false, false, 0, 0);
        showMessage(QStringLiteral("Exported to %1 successfully").arg(fileName), true, true, 0, 0);
        result = 0;
    }
    if (folder >= 0)
        ::close(folder);
    if (internal) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Exporting system inventory content"));
        KAVRI_LOG(CLogger::Info, exportSystemInventory() == 0
                                     ? QStringLiteral("Successfully exported system inventory content")
                                     : QStringLiteral("Failed to export system inventory content"));
    }
    return result;
}
