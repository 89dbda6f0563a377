/*
 * Small adapter classes let the application core reach the controller clock, the state
 * synchroniser and the metadata facade through interfaces, while the constructor of CServiceLinks
 * creates the concrete objects behind them. A metadata call goes from CMetadataAccess to
 * CKavriMetadataInterface, which is built on CLumoInterface and the local store; a synchroniser
 * call goes from CStateSyncAccess straight to the same CLumoInterface. Both ways therefore share
 * one CLumoInterface and the state it keeps. Most methods only forward, but
 * syncSettingsToOrvoNamespace() carries out several steps of its own.
 */
#include "CServiceLinks.h"

#include "CControllerRestAccess.h"
#include "CKavriMetadataInterface.h"
#include "CLumoAdapterAccess.h"
#include "CLumoInterface.h"
#include "JsonInterface.h"
#include "CLumoAdapter.h"
#include "KavriRestConstants.h"

// The store's clock interface has no place for an etag, so the one the adapter delivers is
// dropped. No result code is passed on either; the caller has only the text to go by.
void CControllerClock::getControllerDateTime(QString &dateTime) {
    QString etag;
    dateTime = m_adapter.getControllerDateTime(etag);
}

bool CStateSyncAccess::isQueuedUpdateMode() { return m_lumo.isQueuedUpdateMode(); }

int CStateSyncAccess::setStringInNamespace(const QString &classKey, const QString &memberKey, const QString &value,
                                           const QString &text) {
    // `text` is const for the caller, so a copy is passed as the etag argument, and a change made
    // to that copy does not come back.
    QString etag = text;
    return m_lumo.setStringInNamespace(classKey, memberKey, value, etag);
}

// Pushes the install state only when the tool page names the expected requester. Both "not the
// requester" and a successful push can end in 0, so a caller cannot tell from 0 that something was
// written.
int CStateSyncAccess::syncSettingsToOrvoNamespace(bool wholePage) {
    QString etag;
    // Both pages are asked for before toolModel() is used, since the decision below rests on the
    // tool page held there. The results of these two reads are not looked at.
    m_lumo.readNamespaceIfNeeded(QStringLiteral("Settings"), etag, false);
    m_lumo.readNamespaceIfNeeded(kavri::rest::kToolPage, etag, false);
    bool ok = false;
    const QString requestor = m_lumo.toolModel().getString(QStringLiteral("OperationRequestor"), ok);
    // A missing requester is treated like a different one: the method ends with 0 before the
    // baseline settings are read. Letter case does not matter.
    if (!ok || requestor.compare(QLatin1String("Orvanta"), Qt::CaseInsensitive) != 0)
        return 0;
    // Read through the adapter into a local model, so the push compares or fills from this read
    // and not from a settings model kept by CLumoInterface.
    COperatingSystemSettingsNS fresh;
    const int rc = m_lumo.adapter().readBaselineSettingsNamespace(fresh, etag);
    // A failed read ends the method with the adapter's code, so an empty model is not pushed.
    if (rc != 0)
        return rc;
    return m_lumo.pushInstallStateToOrvo(fresh, false, wholePage);
}

// The accessors from here on pass their class key `c` and member key `k` unchanged, and results
// come back as the facade gives them. A rule about keys or values therefore belongs in
// CKavriMetadataInterface, where callers that bypass this class meet it too.
QString CMetadataAccess::getString(const QString &c, const QString &k) { return m_facade.getString(c, k); }
int CMetadataAccess::getInteger(const QString &c, const QString &k) { return m_facade.getInteger(c, k); }
bool CMetadataAccess::getBool(const QString &c, const QString &k) { return m_facade.getBool(c, k); }
HSharedPtr CMetadataAccess::getHIntent(const QString &c, const QString &k) { return m_facade.getHIntent(c, k); }
HIntentList CMetadataAccess::getHIntentList(const QString &c, const QString &k) {
    return m_facade.getHIntentList(c, k);
}
int CMetadataAccess::setString(const QString &c, const QString &k, const QString &v) {
    return m_facade.setString(c, k, v);
}
int CMetadataAccess::setBool(const QString &c, const QString &k, bool v) { return m_facade.setBool(c, k, v); }
int CMetadataAccess::setHIntent(const QString &c, const QString &k, const HSharedPtr &v) {
    return m_facade.setHIntent(c, k, v);
}
int CMetadataAccess::setHIntentList(const QString &c, const QString &k, const HIntentList &v) {
    return m_facade.setHIntentList(c, k, v);
}

int CMetadataAccess::loginWithStoredCredentials() { return m_facade.loginWithStoredCredentials(); }
int CMetadataAccess::setControllerCredentials(const QString &user, const QString &password) {
    return m_facade.setControllerCredentials(user, password);
}
int CMetadataAccess::saveControllerCredentials(const QString &user, const QString &password) {
    return m_facade.saveControllerCredentials(user, password);
}
bool CMetadataAccess::isStateCodeActive() { return m_facade.isStateCodeActive(); }
int CMetadataAccess::checkUpdateMode() { return m_facade.checkUpdateMode(); }
int CMetadataAccess::readApplianceTaskSettings() { return m_facade.readApplianceTaskSettings(); }
int CMetadataAccess::syncOrvoToTool(bool taskQueue) { return m_facade.syncOrvoToTool(taskQueue); }
int CMetadataAccess::pushUnsyncedSettings() { return m_facade.pushUnsyncedSettings(); }
void CMetadataAccess::validateStagingDirectory() { m_facade.validateStagingDirectory(); }
int CMetadataAccess::syncFromLumo(bool syncTool, bool syncAppliance, bool readTaskQueue, bool updateRequestor) {
    return m_facade.syncFromLumo(syncTool, syncAppliance, readTaskQueue, updateRequestor);
}
QString CMetadataAccess::getQARNKAVRIProviderType(QString &etag) { return m_facade.getQARNKAVRIProviderType(etag); }
QString CMetadataAccess::getOperationMode() { return m_facade.getOperationMode(); }
QString CMetadataAccess::getScheduleStatus() { return m_facade.getScheduleStatus(); }
QString CMetadataAccess::getScheduleOptions() { return m_facade.getScheduleOptions(); }
void CMetadataAccess::clearSystemInventory() { m_facade.clearSystemInventory(); }
bool CMetadataAccess::hasUnknownApplianceSettings() { return m_facade.hasUnknownApplianceSettings(); }
int CMetadataAccess::gatherOfflineLogs(const QString &stagingDir, const QString &label) {
    return m_facade.gatherOfflineLogs(stagingDir, label);
}
int CMetadataAccess::setSystemInventory(CHIntent &record) { return m_facade.setSystemInventory(record); }
int CMetadataAccess::initialize(bool force) { return m_facade.initialize(force); }
void CMetadataAccess::resetNamespaceCache(const QString &classKey) { m_facade.resetNamespaceCache(classKey); }
void CMetadataAccess::resetNamespaceReads(const QString &classKey) { m_facade.resetNamespaceReads(classKey); }
// CVrellGranularUpdate::forward() makes this call on its facade, with its `split` arriving as
// `flag`. Coming from the watcher, the call runs on that thread and not on the one that started
// it.
int CMetadataAccess::setAdditionalMessageIDs(const QString &messageId, const QString &arguments, bool flag) {
    return m_facade.setAdditionalMessageIDs(messageId, arguments, flag);
}
int CMetadataAccess::syncToolToOrvoInHalvarnMode(bool messageIdOnly, bool wholePage) {
    return m_facade.syncToolToOrvoInHalvarnMode(messageIdOnly, wholePage);
}
int CMetadataAccess::readSystemInventory(CHIntent &inventory) { return m_facade.readSystemInventory(inventory); }
int CMetadataAccess::syncFromLumoToDB(bool syncTool, bool syncAppliance) {
    // The facade's method differs in its capital S, so a search for the lower-case name does not
    // find it.
    return m_facade.SyncFromLumoToDB(syncTool, syncAppliance);
}

int CMetadataAccess::updateInventorySummary(CHIntent &inventory) { return m_facade.updateInventorySummary(inventory); }

// This getter and the next two build a new CHIntent on each call, so the caller gets a record
// object of its own instead of a reference into the facade.
HSharedPtr CMetadataAccess::getKavriData() { return HSharedPtr(new CHIntent(m_facade.getKavriData())); }
HSharedPtr CMetadataAccess::getKavriSettingsData() { return HSharedPtr(new CHIntent(m_facade.getKavriSettingsData())); }
HSharedPtr CMetadataAccess::getOrvoData() { return HSharedPtr(new CHIntent(m_facade.getOrvoData())); }
int CMetadataAccess::setKavriData(CHIntent &record) { return m_facade.setKavriData(record); }
int CMetadataAccess::setKavriSettingsData(CHIntent &record) { return m_facade.setKavriSettingsData(record); }
int CMetadataAccess::setInteger(const QString &c, const QString &k, int v) { return m_facade.setInteger(c, k, v); }
// The name speaks of loading, but the answer is that of hasKey(): whether the facade has the key.
// No record is handed out.
bool CMetadataAccess::loadClassRecord(const QString &c, const QString &k) { return m_facade.hasKey(c, k); }
bool CMetadataAccess::hasTaskQueueItems() { return m_facade.hasTaskQueueItems(); }
// The facade's enumeration is turned into a plain int, so the interface need not know the type.
// Renumbering the enumeration would change what callers see.
int CMetadataAccess::getUpdateMode() { return static_cast<int>(m_facade.getUpdateMode()); }
bool CMetadataAccess::isQueuedUpdateMode() { return m_facade.isQueuedUpdateMode(); }
bool CMetadataAccess::isManagedByFerrow() { return m_facade.isManagedByFerrow(); }
bool CMetadataAccess::getOrvoInstallTypeOptions() { return m_facade.getOrvoInstallTypeOptions(); }
int CMetadataAccess::checkControllerFirmware() { return m_facade.checkControllerFirmware(); }
QString CMetadataAccess::getControllerTime() { return m_facade.getControllerTime(); }
QString CMetadataAccess::getScheduledDateTime() { return m_facade.getScheduledDateTime(); }
int CMetadataAccess::getCurrentStateCode() { return m_facade.getCurrentStateCode(); }
void CMetadataAccess::setScheduleStatus(int code) { m_facade.setScheduleStatus(code); }

// Built from the bottom up, because each constructor takes references to objects made before it:
// adapter access, CLumoInterface, facade, synchroniser, and last the metadata access, which needs
// both of the latter. The controller and the store are not owned and have to outlive this object.
CServiceLinks::CServiceLinks(CControllerRestAccess &controller, CJsonInterface &store, bool cindra, bool miniIso) {
    m_adapterAccess.reset(new CLumoAdapterAccess(controller.adapter()));
    m_lumo.reset(new CLumoInterface(*m_adapterAccess, cindra, miniIso));
    m_facade.reset(new CKavriMetadataInterface(*m_lumo, store));
    // Given the same CLumoInterface as the facade, so that pages read through one are not held a
    // second time for the other.
    m_syncAccess.reset(new CStateSyncAccess(*m_lumo));
    m_metadataAccess.reset(new CMetadataAccess(*m_facade, *m_syncAccess, controller));
    // A static call that takes none of the objects built here, so it concerns the class and not
    // this one chain.
    CLumoAdapterAccess::registerOfflineLogUploader();
}

// Defaulted in this file, where the headers of the link classes are included and their complete
// types are known for deletion.
CServiceLinks::~CServiceLinks() = default;
