#include "CStatusCommandExecutor.h"

#include "CReport.h"
#include "SettingsCommon.h"

using namespace settingscmd;

namespace {

CStatusCommandExecutor::UsbMountPointFinder &finder() {
    static CStatusCommandExecutor::UsbMountPointFinder f;
    return f;
}

QString text(const HSharedPtr &r, const QString &member) {
    bool ok = false;
    return r ? r->getString(member, ok) : QString();
}

HSharedPtr child(const HSharedPtr &r, const QString &member) {
    bool ok = false;
    return r ? r->getHIntent(member, ok) : HSharedPtr();
}

void row(const QString &label, const QString &value) {
    CGlobal::printMessage(label.leftJustified(40, QLatin1Char('.')) + QStringLiteral(": ") +
                              value.leftJustified(40, QLatin1Char(' ')),
                          true);
}

} // namespace

void CStatusCommandExecutor::setUsbMountPointFinder(UsbMountPointFinder f) { finder() = std::move(f); }

CStatusCommandExecutor::CStatusCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade, bool offline,
                                               bool serverSettings)
    : CCommandExecutor(serviceRun, quiet, facade), m_offline(offline), m_serverSettings(serverSettings) {}

CStatusCommandExecutor::~CStatusCommandExecutor() = default;

int CStatusCommandExecutor::execute() {
    if (!m_serverSettings) {
        CReport report(m_facade, QString(), false);
        report.generateStatusReport(m_offline);
        return 0;
    }
    QString security = QStringLiteral("Production");
    IControllerRestAccess *rest = m_facade ? m_facade->restAdapter() : nullptr;
    if (rest)
        rest->getSecurityState(security);
    if ((rest && rest->isControllerType7()) || security != QLatin1String("Production")) {
        printHighSecurityStatus();
        return 0;
    }
    return printServerSettingsStatus();
}

int CStatusCommandExecutor::printServerSettingsStatus() {
    const HSharedPtr appliance = m_facade ? m_facade->getOrvoData() : HSharedPtr();
    const bool options = m_facade && m_facade->getOrvoInstallTypeOptions();
    const HSharedPtr installState = child(appliance, QStringLiteral("InstallState"));
    if (!installState) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to read InstallState from qarnserversettings namespace"));
        return 0;
    }
    QString state = text(installState, QStringLiteral("State"));
    bool ok = false;
    QString baseline = text(appliance, QStringLiteral("BaselineUri"));
    bool force = appliance->getBool(QStringLiteral("ForceInstall"), ok);
    bool rewrite = false, downgrade = false;
    if (const HSharedPtr io = m_facade->getHIntent(kSettings, QStringLiteral("InstallationOptions"))) {
        rewrite = io->getBool(QStringLiteral("Rewrite"), ok);
        downgrade = io->getBool(QStringLiteral("Downgrade"), ok);
    }
    if (options) {
        force = false;
    } else {
        if (rewrite || downgrade)
            force = true;
        rewrite = downgrade = false;
    }
    row(QStringLiteral("Update Manager URL"), text(appliance, QStringLiteral("ApplianceUri")));
    row(QStringLiteral("Deploy Type"), text(appliance, QStringLiteral("InstallType")));
    QString bios, storage;
    for (const HSharedPtr &t :
         m_facade->getHIntentList(QStringLiteral("orvotasksettings"), QStringLiteral("TaskSettings"))) {
        const HSharedPtr properties = child(t, QStringLiteral("Properties"));
        const HSharedPtr settings = child(properties, QStringLiteral("BaselineSettings"));
        if (!settings || !settings->hasMember(QStringLiteral("Type")))
            continue;
        const QString taskState = text(child(properties, QStringLiteral("TaskResults")), QStringLiteral("TaskState"));
        if (same(text(settings, QStringLiteral("Type")), "BIOS"))
            bios = taskState;
        else if (same(text(settings, QStringLiteral("Type")), "STORAGE"))
            storage = taskState;
    }
    QString task =
        (bios.isEmpty() ? QStringLiteral("Bios:N/A; ") : QStringLiteral("Bios:%1; ").arg(bios)) +
        (storage.isEmpty() ? QStringLiteral("LocalStorage:N/A; ") : QStringLiteral("LocalStorage:%1; ").arg(storage));
    IControllerRestAccess *rest = m_facade->restAdapter();
    if (rest && rest->isRedfishGeneration() && (same(state, "Staged") || same(state, "Installing")))
        state = QStringLiteral("Pending");
    task += QStringLiteral("Deploy:%1").arg(state);
    row(QStringLiteral("Task Status"), task);
    CGlobal::maskUriCredentials(baseline);
    row(QStringLiteral("Baseline URI"), baseline);
    row(QStringLiteral("Force Deploy"), !options && force ? QStringLiteral("Yes") : QStringLiteral("No"));
    if (!force && options) {
        row(QStringLiteral("Downgrade"), downgrade ? QStringLiteral("Yes") : QStringLiteral("No"));
        row(QStringLiteral("Rewrite"), rewrite ? QStringLiteral("Yes") : QStringLiteral("No"));
    }
    row(QStringLiteral("Zuv Security Mode"), QStringLiteral("Production"));
    if (same(state, "Pending") || same(storage, "Pending") || same(bios, "Pending"))
        return 0;
    KAVRI_LOG(CLogger::Error, QStringLiteral("Cannot proceed offline update wit Deploy: %1, LocalStorage: %2, Bios: %3")
                                  .arg(state, storage, bios));
    return 1;
}

void CStatusCommandExecutor::printHighSecurityStatus() {
    QString mountPoint;
    const bool found = finder() && finder()(mountPoint, QStringList{QStringLiteral("installset.json")});
    row(QStringLiteral("Task Status"),
        QStringLiteral("Bios:NA; LocalStorage:NA; Deploy:") +
            (found && !mountPoint.isEmpty() ? QStringLiteral("Pending") : QStringLiteral("Uninitialized")));
    row(QStringLiteral("Zuv Security Mode"), QStringLiteral("High Security"));
}
