// CReport: output rules, the settings table and the whole status report.
#include "CReport.h"

#include "AtomicFile.h"
#include "CStagingFolder.h"
#include "SettingsCommon.h"

#include <QDateTime>
#include <QStringList>

using namespace settingscmd;

namespace {

QString text(const HSharedPtr &r, const QString &member) {
    bool ok = false;
    return r ? r->getString(member, ok) : QString();
}

bool flag(const HSharedPtr &r, const QString &member) {
    bool ok = false;
    return r && r->getBool(member, ok);
}

HSharedPtr child(const HSharedPtr &r, const QString &member) {
    bool ok = false;
    return r ? r->getHIntent(member, ok) : HSharedPtr();
}

QString yesNo(bool on) { return on ? QStringLiteral("Yes") : QStringLiteral("No"); }

QStringList messageIds(const HIntentList &list) {
    QStringList ids;
    for (const HSharedPtr &r : list) {
        const QString id = text(r, QStringLiteral("MessageID"));
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

} // namespace

CReport::CReport(IKavriMetadataAccess *facade, const QString &fileName, bool toFile)
    : m_facade(facade), m_fileName(fileName), m_toFile(toFile) {
    initSettingsTable();
}

// The file is replaced whole once the report is done; a link or anything
// else that is no regular file at its name is left as it is.
CReport::~CReport() {
    if (m_toFile && !m_written)
        writeFile();
}

bool CReport::writeFile() {
    m_written = true;
    std::string error;
    if (kavri::platform::writeFileAtomically(QFile::encodeName(m_fileName).toStdString(), m_text.toStdString(), 0644,
                                             &error))
        return true;
    KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to write %1: %2").arg(m_fileName, QString::fromStdString(error)));
    return false;
}

void CReport::printLine(const QString &line) {
    if (!m_toFile) {
        CGlobal::printMessage(line, true);
        return;
    }
    m_text += line.toUtf8();
    m_text += '\n';
}

void CReport::printPair(const QString &label, const QString &value) {
    printLine(label.leftJustified(40, QLatin1Char('.')) + QStringLiteral(": ") +
              value.leftJustified(40, QLatin1Char(' ')));
}

QString CReport::setting(const QString &label) const { return text(m_settings, label); }

void CReport::printSetting(const QString &label) { printPair(label, setting(label)); }

void CReport::initSettingsTable() {
    m_settings.reset(new CHIntent());
    for (const char *label :
         {"Vrell", "Update Manager URL", "Task Status", "Baseline URI", "Baseline Version", "Mode of Operation",
          "Optional Components", "Scheduled Status", "Current Zuv Time in UTC"})
        m_settings->setString(QLatin1String(label), QString());
    m_settings->setString(QStringLiteral("Force Deploy"), QStringLiteral("No"));
    if (m_facade && m_facade->getOrvoInstallTypeOptions()) {
        m_settings->setString(QStringLiteral("Downgrade"), QStringLiteral("No"));
        m_settings->setString(QStringLiteral("Rewrite"), QStringLiteral("No"));
    }
}

void CReport::fillSettingsTable(bool offline) {
    if (!m_facade)
        return;
    QString task;
    if (offline) {
        QString bios, storage;
        for (const HSharedPtr &t :
             m_facade->getHIntentList(QStringLiteral("tasksettings"), QStringLiteral("TaskSettings"))) {
            const HSharedPtr properties = child(t, QStringLiteral("Properties"));
            const HSharedPtr baseline = child(properties, QStringLiteral("BaselineSettings"));
            if (!baseline || !baseline->hasMember(QStringLiteral("Type")))
                continue;
            const QString type = text(baseline, QStringLiteral("Type"));
            const QString state = text(child(properties, QStringLiteral("TaskResults")), QStringLiteral("TaskState"));
            if (same(type, "BIOS"))
                bios = state;
            else if (same(type, "STORAGE"))
                storage = state;
        }
        task = (bios.isEmpty() ? QStringLiteral("Bios:N/A; ") : QStringLiteral("Bios:%1; ").arg(bios)) +
               (storage.isEmpty() ? QStringLiteral("LocalStorage:N/A; ")
                                  : QStringLiteral("LocalStorage:%1; ").arg(storage));
    } else {
        task = QStringLiteral("Bios:N/A; LocalStorage:N/A; ");
    }
    m_requestStatus = m_facade->getString(kSettings, QStringLiteral("RequestStatus"));
    task += QStringLiteral("Deploy:%1").arg(m_requestStatus);
    const QString requestor = m_facade->getString(kTool, QStringLiteral("OperationRequestor"));
    m_settings->setString(QStringLiteral("Task Status"), task);
    KAVRI_LOG(CLogger::Info, QStringLiteral("State = %1 Update Manager = %2").arg(m_requestStatus, requestor));

    if (same(requestor, "Orvanta")) {
        m_settings->setString(QStringLiteral("Vrell"), QStringLiteral("Dunmar Orvanta"));
        const HSharedPtr appliance = m_facade->getOrvoData();
        const QString uri = text(appliance, QStringLiteral("ApplianceUri"));
        if (!uri.isEmpty())
            m_settings->setString(QStringLiteral("Update Manager URL"), uri);
        m_settings->setString(QStringLiteral("Deploy Type"), text(appliance, QStringLiteral("InstallType")));
    } else {
        m_settings->setString(QStringLiteral("Vrell"),
                              m_facade->isManagedByFerrow() ? QStringLiteral("Ferrow") : requestor);
    }
    m_settings->setString(QStringLiteral("Staging Directory"),
                          m_facade->getString(kTool, QStringLiteral("StagingDirectory")));
    QString uri = m_facade->getString(kSettings, QStringLiteral("UriBaseline"));
    CGlobal::maskUriCredentials(uri);
    m_settings->setString(QStringLiteral("Baseline URI"), uri);
    const QString version = m_facade->getString(kSettings, QStringLiteral("UriBaselineVersion"));
    m_settings->setString(QStringLiteral("Baseline Version"),
                          version.isEmpty() ? QStringLiteral("Waiting for staging") : version);
    m_settings->setString(QStringLiteral("Mode of Operation"), m_facade->getString(kTool, QStringLiteral("Mode")));
    m_settings->setInt(QStringLiteral("Polling Interval In Minutes"),
                       m_facade->getInteger(kTool, QStringLiteral("PollingIntervalInMinutes")));

    if (const HSharedPtr options = m_facade->getHIntent(kSettings, QStringLiteral("InstallationOptions"))) {
        const bool rewrite = flag(options, QStringLiteral("Rewrite"));
        const bool downgrade = flag(options, QStringLiteral("Downgrade"));
        if (m_facade->getOrvoInstallTypeOptions()) {
            m_settings->setString(QStringLiteral("Downgrade"), yesNo(downgrade));
            m_settings->setString(QStringLiteral("Rewrite"), yesNo(rewrite));
            m_settings->setString(QStringLiteral("Force Deploy"), QStringLiteral("No"));
        } else if (rewrite || downgrade) {
            m_settings->setString(QStringLiteral("Force Deploy"), QStringLiteral("Yes"));
        }
    }
    if (const HSharedPtr optional = m_facade->getHIntent(kSettings, QStringLiteral("OptionalComponents"))) {
        QStringList names;
        for (const char *n : {"NUBO", "SNMP", "WBEM"})
            if (flag(optional, QLatin1String(n)))
                names << QLatin1String(n);
        m_settings->setString(QStringLiteral("Optional Components"),
                              names.isEmpty() ? QStringLiteral("None") : names.join(QLatin1Char(',')));
    }
    const HSharedPtr schedule = m_facade->getHIntent(kSettings, QStringLiteral("Schedule"));
    if (!schedule) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Schedule is null"));
    } else if (!text(schedule, QStringLiteral("DateTime")).isEmpty()) {
        const QString when = text(schedule, QStringLiteral("DateTime"));
        m_settings->setString(QStringLiteral("Scheduled Time in UTC"),
                              QStringLiteral("%1(+15 minutes window to execute the schedule)").arg(when));
        const QString now = m_facade->getControllerTime();
        m_settings->setString(QStringLiteral("Current Zuv Time in UTC"), now);
        QString status = text(schedule, QStringLiteral("ScheduleStatus"));
        if (same(status, "Waiting")) {
            const QDateTime a = QDateTime::fromString(now, Qt::ISODate);
            const QDateTime b = QDateTime::fromString(when, Qt::ISODate);
            const qint64 seconds = a.isValid() && b.isValid() ? a.secsTo(b) : 0;
            const qint64 minutes = seconds / 60;
            if (minutes >= 1)
                status = QStringLiteral("%1 (%2 minutes remaining until deployment)").arg(status).arg(minutes);
            else if (minutes >= -15)
                status = QStringLiteral("%1 (%2 minutes have passed since the scheduled time, schedule will be "
                                        "executed in next polling interval)")
                             .arg(status)
                             .arg(-minutes);
            else
                status = QStringLiteral("%1 (More than 15 minutes have passed since the scheduled time, schedule "
                                        "could not be honored)")
                             .arg(QStringLiteral("Missed"));
        }
        m_settings->setString(QStringLiteral("Scheduled Status"), status);
    }
    const bool queued = m_facade->getBool(kSettings, QStringLiteral("EnableZuvQueuedUpdates"));
    m_settings->setBool(QStringLiteral("EnableZuvQueuedUpdates"), queued);

    const int mode = m_facade->getUpdateMode();
    KAVRI_LOG(CLogger::Info, QStringLiteral("Update mode = %1").arg(mode));
    if (mode >= 86 && mode <= 91) {
        QString id;
        CGlobal::buildMessageId(mode, id);
        const QString name = id.section(QLatin1Char('.'), 4);
        KAVRI_LOG(CLogger::Info, QStringLiteral("Message code = %1").arg(name));
        m_settings->setString(QStringLiteral("User Action Needed"), getResolutionText(name, false, false));
    } else {
        QString action;
        if (!getUserActionNeeded(offline, action))
            m_settings->setString(QStringLiteral("User Action Needed"), action);
    }
    // A staging folder the staging rule refuses, as the service finds it at
    // every cycle: the row says what is refused, the user's action.
    const CStagingFolderPtr staging =
        CStagingFolder::open(m_facade->getString(kTool, QStringLiteral("StagingDirectory")), false);
    if (staging->verdict() == CStagingFolder::Verdict::Refused ||
        staging->verdict() == CStagingFolder::Verdict::Changed)
        m_settings->setString(QStringLiteral("User Action Needed"), staging->refusal());
    if (!queued && !offline &&
        (m_requestStatus == QLatin1String("Staging") || m_requestStatus == QLatin1String("Installing") ||
         m_requestStatus == QLatin1String("Activating")))
        setCurrentOperationStatus();

    if (IControllerRestAccess *rest = m_facade->restAdapter()) {
        QString security = QStringLiteral("None");
        if (rest->getSecurityState(security) == 0)
            m_settings->setString(QStringLiteral("Zuv Security Mode"), security);
        bool smartcard = false, strict = false;
        if (rest->getCertificateLoginFlags(smartcard, strict) == 0) {
            m_settings->setString(QStringLiteral("Zuv CAC Smartcard Authentication"),
                                  smartcard ? QStringLiteral("On") : QStringLiteral("Off"));
            m_settings->setString(QStringLiteral("Zuv CAC Strict Mode"),
                                  strict ? QStringLiteral("On") : QStringLiteral("Off"));
        }
    }
}

void CReport::printSettings() {
    const bool queuedMode = m_facade && m_facade->isQueuedUpdateMode();
    printSetting(QStringLiteral("Vrell"));
    if (same(setting(QStringLiteral("Vrell")), "Dunmar Orvanta")) {
        printSetting(QStringLiteral("Update Manager URL"));
        printSetting(QStringLiteral("Deploy Type"));
    }
    printSetting(QStringLiteral("Task Status"));
    printSetting(QStringLiteral("Staging Directory"));
    if (!queuedMode) {
        printSetting(QStringLiteral("Baseline URI"));
        printSetting(QStringLiteral("Baseline Version"));
    }
    printSetting(QStringLiteral("Mode of Operation"));
    printSetting(QStringLiteral("Polling Interval In Minutes"));
    printSetting(QStringLiteral("Force Deploy"));
    if (m_facade && m_facade->getOrvoInstallTypeOptions()) {
        printSetting(QStringLiteral("Downgrade"));
        printSetting(QStringLiteral("Rewrite"));
    }
    printSetting(QStringLiteral("Optional Components"));
    if (!setting(QStringLiteral("Scheduled Time in UTC")).isEmpty()) {
        printSetting(QStringLiteral("Scheduled Status"));
        printSetting(QStringLiteral("Scheduled Time in UTC"));
        if (!setting(QStringLiteral("Current Zuv Time in UTC")).isEmpty())
            printSetting(QStringLiteral("Current Zuv Time in UTC"));
    }
    printSetting(QStringLiteral("EnableZuvQueuedUpdates"));
    printSetting(QStringLiteral("User Action Needed"));
    if (m_settings->hasMember(QStringLiteral("Current Operation Status")))
        printSetting(QStringLiteral("Current Operation Status"));
    printSetting(QStringLiteral("Zuv Security Mode"));
    if (CGlobal::supportedHardware) {
        printSetting(QStringLiteral("Zuv CAC Smartcard Authentication"));
        printSetting(QStringLiteral("Zuv CAC Strict Mode"));
    }
}

void CReport::generateStatusReport(bool offline) {
    fillSettingsTable(offline);
    printSettings();
    if (!m_facade)
        return;
    if (m_facade->isQueuedUpdateMode()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Halvarn Mode : Fetch Zuv task queue directly"));
        return;
    }
    const QStringList ids = messageIds(m_facade->getHIntentList(kSettings, QStringLiteral("AdditionalMessageIDs")));
    QString retry;
    CGlobal::buildMessageId(71, retry);
    const QString s = m_requestStatus;
    if (same(s, "Staged") || same(s, "Installing") ||
        (same(s, "Scheduled") && !ids.contains(retry, Qt::CaseInsensitive))) {
        if (fillInventoryTable(0))
            printInventoryReport(0);
        return;
    }
    for (const char *w : {"Idle", "Pending", "Staging", "StageFailed", "Installing", "Scheduled", "ScheduleFailed"})
        if (same(s, w))
            return;
    if (fillInventoryTable(1))
        printInventoryReport(1);
}
