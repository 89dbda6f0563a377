// Routing of the facade's reads and writes between the controller pages and
// the local store, with the etag and isWriteSynced bookkeeping.
#include "CKavriMetadataInterface.h"

#include "CGlobal.h"
#include "KavriRestConstants.h"

#include <stdexcept>

namespace {

const QString kToolClass = QStringLiteral("CKavriData");
const QString kSettingsClass = QStringLiteral("CKavriSettingsData");
const QString kSynced = QStringLiteral("isWriteSynced");

bool controllerOnly(const QString &ns) {
    return ns == QLatin1String("updatetaskqueue") || ns == QLatin1String("orvotasksettings") ||
           ns == QLatin1String("tasksettings");
}

} // namespace

CKavriMetadataInterface::CKavriMetadataInterface(CLumoInterface &lumo, CJsonInterface &store)
    : m_lumo(lumo), m_store(store) {}

QString CKavriMetadataInterface::dataClassName(const QString &ns) {
    if (ns == kavri::rest::kToolPage)
        return kToolClass;
    if (ns == QLatin1String("Settings"))
        return kSettingsClass;
    if (ns == QLatin1String("SystemInventory"))
        return QStringLiteral("CSystemInventory");
    if (ns == QLatin1String("QarnServerSettings"))
        return QStringLiteral("COrvoData");
    if (controllerOnly(ns))
        return QString();
    return ns;
}

bool CKavriMetadataInterface::hasKey(const QString &ns, const QString &member) {
    const QString cls = dataClassName(ns);
    return !cls.isEmpty() && m_store.hasKey(cls, member);
}

// ---- typed reads ----------------------------------------------------------------

int CKavriMetadataInterface::getInteger(const QString &ns, const QString &member) {
    QString etag;
    if (controllerOnly(ns))
        return m_lumo.getIntegerFromNamespace(ns, member, etag);
    return m_store.getInt(dataClassName(ns), member);
}

QString CKavriMetadataInterface::getString(const QString &ns, const QString &member) {
    QString etag;
    if (controllerOnly(ns))
        return m_lumo.getStringFromNamespace(ns, member, etag);
    return m_store.getString(dataClassName(ns), member);
}

bool CKavriMetadataInterface::getBool(const QString &ns, const QString &member) {
    QString etag;
    if (controllerOnly(ns))
        return m_lumo.getBoolFromNamespace(ns, member, etag);
    return m_store.getBool(dataClassName(ns), member);
}

HSharedPtr CKavriMetadataInterface::getHIntent(const QString &ns, const QString &member) {
    QString etag;
    if (controllerOnly(ns))
        return m_lumo.getHIntentFromNamespace(ns, member, etag);
    return m_store.getSettingsSubRecord(dataClassName(ns), member);
}

HIntentList CKavriMetadataInterface::getHIntentList(const QString &ns, const QString &member) {
    QString etag;
    if (controllerOnly(ns))
        return m_lumo.getHIntentListFromNamespace(ns, member, etag);
    return m_store.getHIntentList(dataClassName(ns), member);
}

// ---- typed writes ------------------------------------------------------------------

// Controller first, then the local store. A value the controller did not
// take is stored locally with isWriteSynced false, so that the next
// synchronisation pushes it instead of overwriting it.
template <typename W, typename L>
int CKavriMetadataInterface::typedWrite(const QString &ns, const char *kind, W controller, L local) {
    const QString cls = dataClassName(ns);
    QString etag;
    int result = controller(etag);
    if (result == REST_NOT_FOUND) {
        initialize(true);
        etag.clear();
        result = controller(etag);
    }
    if (result != 0)
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Unable to perform set %1 in Lumo for %2").arg(QLatin1String(kind), ns));
    const QString localClass = cls.isEmpty() ? ns : cls;
    const int stored = local(localClass, etag, result == 0);
    if (result != 0 && stored == 0)
        m_store.setBool(localClass, kSynced, false, QString(), false);
    return stored;
}

int CKavriMetadataInterface::setString(const QString &ns, const QString &member, const QString &value) {
    return typedWrite(
        ns, "string", [&](QString &etag) { return m_lumo.setStringInNamespace(ns, member, value, etag); },
        [&](const QString &cls, const QString &etag, bool synced) {
            return m_store.setString(cls, member, value, etag, synced);
        });
}

int CKavriMetadataInterface::setInteger(const QString &ns, const QString &member, int value) {
    return typedWrite(
        ns, "integer", [&](QString &etag) { return m_lumo.setIntegerInNamespace(ns, member, value, etag); },
        [&](const QString &cls, const QString &etag, bool synced) {
            return m_store.setInt(cls, member, value, etag, synced);
        });
}

int CKavriMetadataInterface::setBool(const QString &ns, const QString &member, bool value) {
    return typedWrite(
        ns, "bool", [&](QString &etag) { return m_lumo.setBoolInNamespace(ns, member, value, etag); },
        [&](const QString &cls, const QString &etag, bool synced) {
            return m_store.setBool(cls, member, value, etag, synced);
        });
}

int CKavriMetadataInterface::setHIntent(const QString &ns, const QString &member, const HSharedPtr &value) {
    return typedWrite(
        ns, "hintent", [&](QString &etag) { return m_lumo.setHIntentInNamespace(ns, member, value, etag); },
        [&](const QString &cls, const QString &etag, bool synced) {
            return m_store.setSettingsSubRecord(cls, member, value, etag, synced);
        });
}

int CKavriMetadataInterface::setHIntentList(const QString &ns, const QString &member, const HIntentList &value) {
    return typedWrite(
        ns, "hintentlist", [&](QString &etag) { return m_lumo.setHIntentListInNamespace(ns, member, value, etag); },
        [&](const QString &cls, const QString &etag, bool synced) {
            return m_store.setHIntentList(cls, member, value, etag, synced);
        });
}

// ---- whole records -------------------------------------------------------------------

CQarnToolsNS CKavriMetadataInterface::getKavriData() {
    CQarnToolsNS page;
    m_store.readToolsNamespace(page);
    return page;
}

CQarnToolsSettingsNS CKavriMetadataInterface::getKavriSettingsData() {
    CQarnToolsSettingsNS page;
    m_store.readSettingsNamespace(page);
    return page;
}

COperatingSystemSettingsNS CKavriMetadataInterface::getOrvoData() {
    COperatingSystemSettingsNS page;
    m_store.readOrvoNamespace(page);
    return page;
}

int CKavriMetadataInterface::readSystemInventory(CHIntent &record) { return m_store.updateSystemInventory(record); }

void CKavriMetadataInterface::updateEtag(const QString &cls, const QString &etag) {
    if (etag.isEmpty()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("The ETAG value is Empty, not updated on DB"));
        return;
    }
    const QString stored = m_store.getString(cls, QStringLiteral("etag"));
    if (stored.compare(etag, Qt::CaseInsensitive) == 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("The ETAG value has not changed, not updated on DB"));
        return;
    }
    m_store.setBool(cls, kSynced, true, QString(), false);
    m_store.setString(cls, QStringLiteral("etag"), etag, QString(), false);
}

int CKavriMetadataInterface::setKavriData(CHIntent &record) {
    CQarnToolsNS local(record);
    m_store.writeToolsNamespace(local, QString());
    record.removeMember(QStringLiteral("etag"));
    record.removeMember(kSynced);
    QString etag;
    int result = m_lumo.setKavriPage(record, etag);
    if (result == REST_NOT_FOUND) {
        initialize(true);
        etag.clear();
        result = m_lumo.setKavriPage(record, etag);
    }
    if (result != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to set Qarn Tools in Lumo"));
        return m_store.setBool(kToolClass, kSynced, false, QString(), false);
    }
    updateEtag(kToolClass, etag);
    return 0;
}

int CKavriMetadataInterface::setKavriSettingsData(CHIntent &record) {
    CQarnToolsSettingsNS local(record);
    m_store.writeSettingsNamespace(local, QString());
    record.removeMember(QStringLiteral("etag"));
    record.removeMember(kSynced);
    QString etag;
    int result = m_lumo.setKavriSettingsPage(record, etag);
    if (result == REST_NOT_FOUND) {
        initialize(true);
        etag.clear();
        result = m_lumo.setKavriSettingsPage(record, etag);
    }
    if (result != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to set Qarn Tools Settings in Lumo"));
        return m_store.setBool(kSettingsClass, kSynced, false, QString(), false);
    }
    updateEtag(kSettingsClass, etag);
    return 0;
}

int CKavriMetadataInterface::setSystemInventory(CHIntent &record) {
    m_store.replaceSystemInventory(HSharedPtr(new CHIntent(record)));
    QString etag;
    int result = m_lumo.setSystemInventoryPage(record, etag);
    if (result == REST_NOT_FOUND) {
        initialize(true);
        etag.clear();
        result = m_lumo.setSystemInventoryPage(record, etag);
    }
    if (result != 0)
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to set Qarn Tools System Inventory in Lumo"));
    return result;
}

void CKavriMetadataInterface::clearSystemInventory() {
    if (m_lumo.clearSystemInventoryPage() != 0)
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to clear System Inventory in Lumo"));
    m_store.removeSystemInventoryFile();
}

int CKavriMetadataInterface::setAdditionalMessageIDs(const QString &messageId, const QString &arguments, bool split) {
    m_store.setAdditionalMessageIds(messageId, arguments, split);
    // The engine watcher thread calls this: a malformed page must not end
    // the process.
    try {
        int result = m_lumo.addAdditionalMessageId(messageId, arguments, split);
        if (result == REST_NOT_FOUND) {
            initialize(true);
            result = m_lumo.addAdditionalMessageId(messageId, arguments, split);
        }
        return result;
    } catch (const std::exception &e) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Controller page could not be used: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
}

void CKavriMetadataInterface::setScheduleStatus(int code) {
    m_store.setScheduleStatus(code);
    QString etag;
    int result = m_lumo.setScheduleStatus(static_cast<unsigned>(code), etag);
    if (result == REST_NOT_FOUND) {
        initialize(true);
        etag.clear();
        result = m_lumo.setScheduleStatus(static_cast<unsigned>(code), etag);
    }
    // The etag of a page the write did not reach says nothing about the
    // local record.
    updateEtag(kSettingsClass, result == 0 ? etag : QString());
}

int CKavriMetadataInterface::resetRequestState() {
    QString etag;
    if (m_lumo.resetRequestState(etag) != 0)
        m_store.setBool(kSettingsClass, kSynced, false, QString(), false);
    return m_store.resetRequestFields();
}

int CKavriMetadataInterface::pushUnsyncedSettings() {
    if (m_store.getBool(kSettingsClass, kSynced))
        return 0;
    CQarnToolsSettingsNS settings = getKavriSettingsData();
    settings.removeMember(QStringLiteral("etag"));
    settings.removeMember(kSynced);
    QString etag;
    int result = m_lumo.setKavriSettingsPage(settings, etag);
    if (result == REST_NOT_FOUND) {
        initialize(true);
        etag.clear();
        result = m_lumo.setKavriSettingsPage(settings, etag);
    }
    if (result != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to set Qarn Tools Settings in Lumo"));
        return result;
    }
    m_store.setBool(kSettingsClass, kSynced, true, QString(), false);
    if (!etag.isEmpty())
        m_store.setString(kSettingsClass, QStringLiteral("etag"), etag, QString(), false);
    return 0;
}
