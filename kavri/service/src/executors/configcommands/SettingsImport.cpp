// IMPORTCONFIG and IMPORTCONFIGFROMTROVA: reading the settings file and
// applying it through the set executor.
#include "SettingsFileExecutors.h"

#include "CCommand.h"
#include "CGlobal.h"
#include "CStagingFolder.h"
#include "FileOpen.h"
#include "KavriBaseConstants.h"
#include "KavriExportConstants.h"
#include "NamespaceModels.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

const QString kSettings = QStringLiteral("Settings");
// A settings file is a few hundred bytes; anything near this is no export.
constexpr size_t kMaxSettingsFileBytes = 1024 * 1024;
const QString kTool = QStringLiteral("QARNKAVRI");

bool isOneOf(const QString &state, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (state.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString parameterText(const HSharedPtr &p, const char *member, bool &ok) {
    ok = false;
    return p ? p->getString(QLatin1String(member), ok) : QString();
}

// The file named by a first parameter FILENAME (exact case), or empty.
QString fileParameter(const HIntentList &parameters) {
    if (parameters.isEmpty())
        return QString();
    bool nameOk = false, valueOk = false;
    const QString name = parameterText(parameters.first(), "parameter_name", nameOk);
    const QString value = parameterText(parameters.first(), "parameter_value", valueOk);
    return nameOk && valueOk && name == QLatin1String("FILENAME") ? value : QString();
}

} // namespace

// ---- reader ----------------------------------------------------------------------------

CSettingsFileReader::CSettingsFileReader() { CCommand::initSettingKeys(m_settable, m_internal); }

bool CSettingsFileReader::lookupSettingKey(const QString &name, int &index) const {
    const QString key = name.toUpper();
    if (m_settable.contains(key)) {
        index = m_settable.value(key);
        return true;
    }
    if (m_internal.contains(key)) {
        index = m_internal.value(key);
        return true;
    }
    return false;
}

bool CSettingsFileReader::isValidSettingValue(int index, QString &value, bool quiet) {
    if (index == -1)
        return false;
    return CCommand::validateSettingValue(index, value, quiet);
}

bool CSettingsFileReader::parseConfigFile(const QString &fileName, HIntentList &records, bool quiet, bool named) {
    std::string bytes, error;
    const std::string path = QFile::encodeName(fileName).toStdString();
    if (!(named ? kavri::platform::readLinkedInputFile(path, kMaxSettingsFileBytes, bytes, &error)
                : kavri::platform::readInputFile(path, kMaxSettingsFileBytes, bytes, &error))) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("File read operation failed (%1)").arg(QString::fromStdString(error)));
        return false;
    }
    QString content = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
    QTextStream in(&content, QIODevice::ReadOnly);
    HSharedPtr current;
    bool valueTaken = true;
    int index = -1;
    HIntentList parsed;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1String("//")))
            continue;
        if (line.startsWith(QLatin1String("[<")) && line.endsWith(QLatin1String(">]"))) {
            const QString name = CGlobal::strippedEnclosing(line, QStringLiteral("[<"), QStringLiteral(">]"));
            if (name.isEmpty()) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Parameter name is an empty string; config file incorrect"));
                return false;
            }
            const QString key = name.toUpper();
            if (!lookupSettingKey(key, index)) {
                KAVRI_LOG(CLogger::Info, QStringLiteral("Parameter name %1 is invalid").arg(key));
                return false;
            }
            current = HSharedPtr(new CHIntent());
            current->setString(QStringLiteral("parameter_name"), key);
            current->setLongLong(QStringLiteral("parameter_index"), index);
            valueTaken = false;
            continue;
        }
        if (valueTaken) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Parameter followed by multiple values"));
            return false;
        }
        QString value = line;
        valueTaken = isValidSettingValue(index, value, quiet);
        if (!valueTaken) {
            // A credential in the value is masked, a baseline URI's in any spelling.
            bool ok = false;
            const QString key = current->getString(QStringLiteral("parameter_name"), ok);
            const QString shown = key == QLatin1String("BASELINEURI") ? CGlobal::maskBaselineValue(line) : line;
            KAVRI_LOG(
                CLogger::Info,
                QStringLiteral("Parameter value %1 for parameter %2 is invalid").arg(CGlobal::maskSecrets(shown), key));
            return false;
        }
        current->setString(QStringLiteral("parameter_value"), value);
        parsed.append(current);
    }
    // A last header without a value is dropped, as one followed by another header is.
    records.append(parsed);
    return true;
}

// ---- IMPORTCONFIG ------------------------------------------------------------------------

CImportConfigCommandExecutor::CImportConfigCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                                           const HIntentList &parameters,
                                                           CCommandExecutorSharedPtr setExecutor, bool importEverything,
                                                           bool offlineEnvironment)
    : CCommandExecutor(serviceRun, quiet, facade), m_parameters(parameters),
      m_setExecutor(requireLink(std::move(setExecutor), "The set executor of the import")),
      m_importEverything(importEverything), m_offlineEnvironment(offlineEnvironment) {}

bool CImportConfigCommandExecutor::isCommandAllowed() {
    if (!m_facade)
        return false;
    const QString state = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    const bool selfUpdate = m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate"));
    if (selfUpdate && isOneOf(state, {"Staged", "Scheduled", "Installing"}))
        return true;
    if (isOneOf(state, {"Idle", "Pending", "StageFailed", "InstallFailed", "Activated", "ActivateFailed",
                        "InstalledPendingReboot"}))
        return true;
    if (!m_offlineEnvironment && m_facade->getString(kSettings, QStringLiteral("OperationMode"))
                                         .compare(QLatin1String("Offline"), Qt::CaseInsensitive) == 0)
        return true;
    showMessage(QStringLiteral("Current deploy status is %1. ImportConfig command is not allowed").arg(state), true,
                true, 0, 0);
    return false;
}

HIntentList CImportConfigCommandExecutor::withoutMaskedValues(const HIntentList &records) {
    HIntentList kept;
    for (const HSharedPtr &r : records) {
        bool ok = false;
        const QString value = r->getString(QStringLiteral("parameter_value"), ok);
        if (value.contains(kavri::base::kCredentialMask)) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Masked value of %1 not imported; the setting keeps its value")
                                         .arg(r->getString(QStringLiteral("parameter_name"), ok)));
            continue;
        }
        kept.append(r);
    }
    return kept;
}

int CImportConfigCommandExecutor::importSystemInventory(CHIntent &inventory) {
    // Read from the staging folder as the rule accepts it, held open.
    const CStagingFolderPtr staging =
        CStagingFolder::open(m_facade->getString(kTool, QStringLiteral("StagingDirectory")), false);
    if (!staging->held()) {
        KAVRI_LOG(CLogger::Info, staging->refusal());
        return 1;
    }
    const QString file = staging->path() + QLatin1Char('/') + kavri::exportfile::kSystemInventoryFile;
    if (!kavri::files::exists(file)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("File %1 does not exists").arg(file));
        return 1;
    }
    QString text;
    if (!CGlobal::readFile(text, file)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to read from %1").arg(file));
        return 1;
    }
    const HSharedPtr parsed = CHIntent::parseJson(text);
    if (!parsed) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to create JSON out of %1").arg(file));
        return 1;
    }
    for (const char *m : {"Type", "@odata.type", "@odata.id", "@odata.context"})
        parsed->removeMember(QLatin1String(m));
    inventory.assign(*parsed);
    return 0;
}

int CImportConfigCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 1;
    showMessage(QStringLiteral("Importing configuration settings"), true, true, 0, 0);
    const QString fileName = fileParameter(m_parameters);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Importing from config file %1").arg(CGlobal::maskSecrets(fileName)));
    int result = 1;
    HIntentList records;
    // Anything at the name that is no readable settings file (a folder, a
    // FIFO) fails as a file that does not read. The file is read where the
    // export of the same path writes.
    const QString opened = CGlobal::userFile(fileName);
    if (fileName.isEmpty() || !kavri::files::exists(opened)) {
        showMessage(QStringLiteral("Config file %1 does not exist in Trova").arg(fileName), true, true, 1, 0);
        const QString why = CGlobal::absentFileReason(fileName, opened);
        if (!why.isEmpty())
            showMessage(why, true, true, 1, 0);
    } else if (!m_reader.parseConfigFile(opened, records, m_quiet, true)) {
        showMessage(QStringLiteral("Error while reading config file %1").arg(fileName), true, true, 1, 0);
    } else {
        m_setExecutor->setParameters(withoutMaskedValues(records));
        result = m_setExecutor->execute();
        if (result == 0)
            showMessage(QStringLiteral("Configuration settings imported successfully and will take effect during "
                                       "stage/deploy operation"),
                        true, true, 0, 0);
        else
            showMessage(QStringLiteral("Failed to import configuration settings"), true, true, 1, 0);
    }
    if (m_importEverything || m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate"))) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Importing system inventory content"));
        CQarnToolsSystemInventoryNS inventory;
        const bool ok = importSystemInventory(inventory) == 0 && m_facade->setSystemInventory(inventory) == 0;
        if (ok)
            KAVRI_LOG(CLogger::Info, QStringLiteral("Successfully imported system inventory name space content"));
        else
            KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to import system inventory name space content"));
    }
    return result;
}

// ---- IMPORTCONFIGFROMTROVA ----------------------------------------------------------------------

CImportConfigFromTrovaCommandExecutor::CImportConfigFromTrovaCommandExecutor(
    bool serviceRun, bool quiet, IKavriMetadataAccess *facade, IStateSyncAccess *stateSync,
    const HIntentList &parameters, CCommandExecutorSharedPtr setExecutor, QSharedPointer<IBundleMounter> mounter)
    : CCommandExecutor(serviceRun, quiet, facade), m_stateSync(stateSync), m_parameters(parameters),
      m_setExecutor(requireLink(std::move(setExecutor), "The set executor of the bundle import")),
      m_mounter(std::move(mounter)) {}

bool CImportConfigFromTrovaCommandExecutor::isCommandAllowed() {
    const QString state = m_facade ? m_facade->getString(kSettings, QStringLiteral("RequestStatus")) : QString();
    if (m_facade && m_facade->getBool(kTool, QStringLiteral("IsSelfUpdate")) &&
        state.compare(QLatin1String("Installing"), Qt::CaseInsensitive) == 0)
        return true;
    showMessage(QStringLiteral("Current deploy status is %1. ImportConfig command is not allowed").arg(state), true,
                true, 0, 0);
    return false;
}

bool CImportConfigFromTrovaCommandExecutor::isBundleKey(const QString &key) {
    static const QStringList keys = {QStringLiteral("POLLINGINTERVALINMINUTES"),
                                     QStringLiteral("MODE"),
                                     QStringLiteral("FORCE"),
                                     QStringLiteral("IGNOREWARNINGS"),
                                     QStringLiteral("OPTIONALCOMPONENTS"),
                                     QStringLiteral("ACTION"),
                                     QStringLiteral("REBOOTMESSAGE"),
                                     QStringLiteral("REBOOTDELAY"),
                                     QStringLiteral("SAVELOGS"),
                                     QStringLiteral("STAGERETRYCOUNT"),
                                     QStringLiteral("TPMBYPASSFLAG"),
                                     QStringLiteral("REBOOTALLOWED"),
                                     QStringLiteral("ENABLEZUVQUEUEDUPDATES")};
    return keys.contains(key.toUpper());
}

QString CImportConfigFromTrovaCommandExecutor::findSettingsFile(const QStringList &mountPoints) {
    QString packages;
    for (const QString &m : mountPoints) {
        if (kavri::files::isFolder(m + QStringLiteral("/packages"))) {
            packages = m + QStringLiteral("/packages");
            break;
        }
        if (kavri::files::isFolder(m + QStringLiteral("/qarn/swpackages"))) {
            packages = m + QStringLiteral("/qarn/swpackages");
            break;
        }
    }
    if (packages.isEmpty())
        return QString();
    const QStringList dirs =
        kavri::files::namesIn(packages, QDir::Dirs | QDir::NoDotAndDotDot,
                              {QStringLiteral("qarnkavri-1.0.1-*.linux.x86_64_conf")}, QDir::Unsorted);
    if (dirs.isEmpty())
        return QString();
    return packages + QLatin1Char('/') + dirs.first() + QStringLiteral("/kavri_cfg.dat");
}

int CImportConfigFromTrovaCommandExecutor::execute() {
    if (!isCommandAllowed())
        return 1;
    showMessage(QStringLiteral("Importing configuration settings"), true, true, 0, 0);
    const QString uri = m_facade->getString(kSettings, QStringLiteral("UriBaseline"));
    const QString kind = QStringLiteral("DVD");
    QStringList mountPoints;
    const int mounted = m_mounter ? m_mounter->mount(uri, mountPoints, kind) : 1;
    if (mounted == 29) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to mount Trova because Zuv virtual media is busy"));
        return 29;
    }
    if (mounted != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to mount Trova"));
        return mounted;
    }
    // A bundle without tool settings, or with a file that does not read, is
    // a bundle all the same: only the set executor's answer changes the result.
    int result = 0;
    const QString fileName = findSettingsFile(mountPoints);
    HIntentList records;
    if (fileName.isEmpty() || !kavri::files::isFile(fileName)) {
        showMessage(QStringLiteral("Config file %1 does not exist in Trova").arg(fileName), true, true, 1, 0);
    } else if (!m_reader.parseConfigFile(fileName, records, false)) {
        showMessage(QStringLiteral("Error while reading config file %1").arg(fileName), true, true, 1, 0);
    } else {
        HIntentList accepted;
        for (const HSharedPtr &r : CImportConfigCommandExecutor::withoutMaskedValues(records)) {
            bool ok = false;
            const QString key = r->getString(QStringLiteral("parameter_name"), ok);
            if (isBundleKey(key))
                accepted.append(r);
            else
                KAVRI_LOG(CLogger::Info, QStringLiteral("Setting %1 is not taken from a bundle").arg(key));
        }
        m_setExecutor->setParameters(accepted);
        result = m_setExecutor->execute();
        if (result == 0)
            showMessage(QStringLiteral("Configuration settings imported successfully and will take effect during "
                                       "stage/deploy operation"),
                        true, true, 0, 0);
        else
            showMessage(QStringLiteral("Failed to import configuration settings"), true, true, 1, 0);
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Dismounting ISO\n"));
    if (m_mounter && m_mounter->dismount(kind) != 0)
        KAVRI_LOG(CLogger::Info, QStringLiteral("Dismounting ISO failed\n"));
    return result;
}
