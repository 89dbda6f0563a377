/*
 * The application object builds the chain of controller access, clock, local store and service
 * links, and takes it down in reverse. The remaining methods work through the resulting pointers:
 * they log host details, read the ESXi firewall state, decide whether the service should give way
 * to on-demand mode, seed missing local pages with defaults and close the controller session. The
 * store and the links hold on to objects made before them, so the order of construction and
 * destruction matters.
 */
#include "CQARNTOOLSApplication.h"

#include "CCommandExecutorFactory.h"
#include "CControllerRestAccess.h"
#include "CGlobal.h"
#include "CQarnVrellAdapter.h"
#include "CServiceLinks.h"
#include "JsonInterface.h"
#include "NamespaceModels.h"
#include "Paths.h"
#include "KavriRestConstants.h"

#include <QDir>

#include <stdexcept>

// The constructor does not set this pointer, but the destructor clears it when it points to the
// object being destroyed.
CQARNTOOLSApplication *g_application = nullptr;

CQARNTOOLSApplication::CQARNTOOLSApplication(int &argc, char **argv, bool cindra, bool supportedHardware, bool miniIso)
    : QCoreApplication(argc, argv), m_cindra(cindra), m_supportedHardware(supportedHardware), m_miniIso(miniIso),
      m_argc(argc), m_argv(argv) {
    // The controller comes first because the clock works on its adapter, the store takes the
    // clock, and the links take both controller and store.
    m_controller.reset(new CControllerRestAccess(supportedHardware));
    m_rest = m_controller.get();
    m_clock.reset(new CControllerClock(m_controller->adapter()));
    m_store.reset(new CJsonInterface(cindra, supportedHardware, m_clock.get()));
    // Set before seedLocalStore() can run, which finds the schema files relative to this folder.
    CGlobal::applicationDir = kavri::files::Folder(kavri::files::programFolder());
    m_links.reset(new CServiceLinks(*m_controller, *m_store, cindra, miniIso));
    // Both pointers are borrowed from m_links and are valid only as long as it is.
    m_facade = m_links->facade();
    m_stateSync = m_links->stateSync();
    CQarnVrellAdapter::registerOfflineLogGatherer();
}

// The hooks are pointers to static functions that receive the facade, controller and synchroniser
// as arguments, so a factory can hold them without holding the application object.
CCommandExecutorFactory::ApplicationHooks CQARNTOOLSApplication::applicationHooks() {
    CCommandExecutorFactory::ApplicationHooks hooks;
    hooks.restoreInstallingBackup = &CQARNTOOLSApplication::restoreInstallingBackup;
    hooks.importBackupConfiguration = &CQARNTOOLSApplication::importBackupConfiguration;
    hooks.runSetAutoStage = &CQARNTOOLSApplication::runSetAutoStage;
    hooks.runZuvQueuedUpdate = &CQARNTOOLSApplication::runZuvQueuedUpdate;
    return hooks;
}

CQARNTOOLSApplication::~CQARNTOOLSApplication() {
    // The borrowed pointers are cleared before their owner goes. The links are released before the
    // store and controller they refer to, and the store before its clock.
    m_facade = nullptr;
    m_stateSync = nullptr;
    m_links.reset();
    m_store.reset();
    m_clock.reset();
    m_rest = nullptr;
    m_controller.reset();
    // Cleared only when it names this object, so the end of another instance leaves a valid
    // pointer alone.
    if (g_application == this)
        g_application = nullptr;
}

void CQARNTOOLSApplication::logSystemDetails() {
    const QString rule = QString(100, QLatin1Char('-'));
    QString text = QStringLiteral("OS and Zuv details:\n") + rule + QStringLiteral("\n");
    // Pads to 99 characters and adds a bar, which gives the 100 characters of the dashed rule.
    // Longer content is not cut, so its bar stands further right.
    const auto line = [](const QString &content) { return content.leftJustified(99, QLatin1Char(' ')) + '|'; };
    bool added = false;
    int type = 0;
    float version = 0;
    // Zero means that the firmware data was read; otherwise these entries are left out. The
    // version is written with two decimals, so 7.1 appears as 7.10.
    if (m_rest->getFirmwareVersion(type, version, false) == 0) {
        text += line(QStringLiteral("|          %1: Zuv%2").arg(QStringLiteral("ZUV Type")).arg(type));
        text +=
            line(QStringLiteral("|          %1: %2").arg(QStringLiteral("Firmware Version")).arg(version, 0, 'f', 2));
        added = true;
    }
    QString osName, osVersion;
    if (CGlobal::isVMwareEsxi(osName, osVersion)) {
        text += line(QStringLiteral("|          %1: %2").arg(QStringLiteral("OS Name"), osName));
        text += line(QStringLiteral("|          %1: %2").arg(QStringLiteral("OS Version"), osVersion));
        added = true;
    }
    // With neither firmware nor ESXi details there would be only a heading, so nothing is logged.
    if (!added)
        return;
    text += rule;
    KAVRI_LOG_AUDIT(CLogger::Info, text, CLogger::ServiceLogs);
}

// Both flags are set from the text the command printed. When the command cannot be run they keep
// the values the caller gave them, so the caller must initialise them.
void CQARNTOOLSApplication::readFirewallState(bool &loaded, bool &enabled) {
    const QString file = CGlobal::tempDir.filePath(QStringLiteral("kavrifirewallstatus.log"));
    // Output and errors to the file, in the form every POSIX shell reads.
    const QString command = QStringList{QStringLiteral("esxcli network firewall get"), QStringLiteral(">"),
                                        CGlobal::shellQuote(file), QStringLiteral("2>&1")}
                                .join(QLatin1Char(' '));
    // The file is made anew and written by the runner, never reopened by name.
    QByteArray bytes;
    if (CGlobal::runSystemCommandToFile(QStringLiteral("esxcli network firewall get"), file, bytes, false) < 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to read file %1 ").arg(file));
        return;
    }
    const QString content = CGlobal::textOf(bytes);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Console log content for the command (%1) is : %2").arg(command, content));
    loaded = content.contains(QLatin1String("Loaded: true"), Qt::CaseInsensitive);
    enabled = content.contains(QLatin1String("Enabled: true"), Qt::CaseInsensitive);
    KAVRI_LOG(
        CLogger::Info,
        QStringLiteral("Value set for isFirewallLoaded = %1 and isFirewallEnabled = %2 after running system command")
            .arg(loaded ? QStringLiteral("true") : QStringLiteral("false"),
                 enabled ? QStringLiteral("true") : QStringLiteral("false")));
}

// True only for the "ondemand" mode. During a self-update the answer also depends on the
// controller: its registered provider type must already carry this program's version. Unreadable
// metadata or an empty provider type gives false, so the service stays.
bool CQARNTOOLSApplication::shouldLeaveServiceMode() {
    bool ok = false;
    const HSharedPtr tool = CHIntent::loadMetadataFile(QStringLiteral("CKavriData"), ok);
    if (!ok || !tool) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Mode value could not be retrieved. Setting the value to autostage."));
        return false;
    }
    const QString mode = tool->getString(QStringLiteral("Mode"), ok);
    if (mode.compare(QLatin1String("ondemand"), Qt::CaseInsensitive) != 0)
        return false;
    if (!m_facade->getBool(kavri::rest::kToolPage, QStringLiteral("IsSelfUpdate")))
        return true;
    QString etag;
    const QString provider = m_facade->getQARNKAVRIProviderType(etag);
    if (provider.isEmpty())
        return false;
    // The provider type is searched for the version with underscores: 6.2.0 becomes 6_2_0, so a
    // type containing "6_2_0" gives true and one containing "6_1_0" gives false.
    const QString version = QStringLiteral("6.2.0").replace(QLatin1Char('.'), QLatin1Char('_'));
    KAVRI_LOG(
        CLogger::Info,
        QStringLiteral("The provider type from Lumo is %1 and the qarnkavriversion is %2").arg(provider, version));
    return provider.contains(version);
}

// Each of the three pages is checked by itself, so a missing one is filled without touching those
// that load, and a failure with one does not keep the next from being tried.
void CQARNTOOLSApplication::seedLocalStore() {
    const auto dataFile = [](const char *name) {
        // With the program in /opt/x/bin, "KavriSettings.json" becomes
        // /opt/x/data/KavriSettings.json; cleanPath removes the "..".
        return QDir::cleanPath(CGlobal::applicationDir.absoluteFilePath(QStringLiteral("../data/") + name));
    };
    bool ok = false;
    // Only `ok` matters here; the loaded record is dropped.
    CHIntent::loadMetadataFile(QStringLiteral("CKavriData"), ok);
    if (!ok) {
        HSharedPtr defaults;
        // Defaults are used when loadSchemaDefaults() returns false and has also filled the
        // record, which is dereferenced next.
        if (!loadSchemaDefaults(dataFile("KAVRI_Zel10.json"), defaults) && defaults) {
            CQarnToolsNS model(*defaults);
            // Set before the write, so that the stored page names a staging folder under this
            // host's temporary directory.
            model.setString(QStringLiteral("StagingDirectory"),
                            CGlobal::tempDir.absoluteFilePath(QStringLiteral("stagingdirectory")));
            if (m_store->writeToolsNamespace(model, QStringLiteral("")) == 0)
                KAVRI_LOG(CLogger::Info,
                          QStringLiteral("The Kavri DB has been initialized with default Schema values"));
            else
                KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to initialize DB with default Schema values"));
        }
    }
    CHIntent::loadMetadataFile(QStringLiteral("CKavriSettingsData"), ok);
    if (!ok) {
        HSharedPtr defaults;
        if (!loadSchemaDefaults(dataFile("KavriSettings.json"), defaults) && defaults) {
            CQarnToolsSettingsNS model(*defaults);
            if (m_store->writeSettingsNamespace(model, QStringLiteral("")) == 0)
                KAVRI_LOG(CLogger::Info,
                          QStringLiteral("The Kavri Settings DB has been initialized with default Schema values"));
            else
                KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to initialize DB with default Schema values"));
        } else {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Could not get the HIntent content from schema file"));
        }
    }
    CHIntent::loadMetadataFile(QStringLiteral("CSystemInventory"), ok);
    if (!ok) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("initializing System Inventory Db"));
        m_store->initSystemInventoryDefaults();
    }
}

void CQARNTOOLSApplication::closeControllerSession() {
    // The etag and the result code are dropped: the caller does not learn whether the session
    // could be ended.
    QString etag;
    m_rest->deleteSession(etag);
}
