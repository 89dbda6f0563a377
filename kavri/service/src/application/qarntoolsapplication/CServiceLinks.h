#pragma once
// The application's links to the controller pages: the adapter access, the
// namespace layer and the metadata facade built over the program's REST
// adapter and local store, with the core's access interfaces over them.
#include "IControllerClock.h"
#include "KavriServiceLinks.h"

#include <memory>

class CControllerRestAccess;
class CJsonInterface;
class CLumoAdapter;
class CKavriMetadataInterface;
class CLumoAdapterAccess;
class CLumoInterface;

// The controller's clock for the local store, read through the REST adapter.
class CControllerClock final : public IControllerClock {
public:
    explicit CControllerClock(CLumoAdapter &adapter) : m_adapter(adapter) {}
    void getControllerDateTime(QString &dateTime) override;

private:
    CLumoAdapter &m_adapter;
};

// The core's view of the state synchroniser.
class CStateSyncAccess final : public IStateSyncAccess {
public:
    explicit CStateSyncAccess(CLumoInterface &lumo) : m_lumo(lumo) {}
    bool isQueuedUpdateMode() override;
    int setStringInNamespace(const QString &classKey, const QString &memberKey, const QString &value,
                             const QString &text) override;
    // Publishes the tool settings' request state and message ids into the
    // appliance's install state when the appliance asked for the update.
    int syncSettingsToOrvoNamespace(bool wholePage) override;
    CLumoInterface *lumoInterface() override { return &m_lumo; }

private:
    CLumoInterface &m_lumo;
};

// The core's view of the metadata facade.
class CMetadataAccess final : public IKavriMetadataAccess {
public:
    CMetadataAccess(CKavriMetadataInterface &facade, IStateSyncAccess &sync, IControllerRestAccess &rest)
        : m_facade(facade), m_sync(sync), m_rest(rest) {}

    QString getString(const QString &classKey, const QString &memberKey) override;
    int getInteger(const QString &classKey, const QString &memberKey) override;
    bool getBool(const QString &classKey, const QString &memberKey) override;
    HSharedPtr getHIntent(const QString &classKey, const QString &memberKey) override;
    HIntentList getHIntentList(const QString &classKey, const QString &memberKey) override;
    int setString(const QString &classKey, const QString &memberKey, const QString &value) override;
    int setBool(const QString &classKey, const QString &memberKey, bool value) override;
    int setHIntent(const QString &classKey, const QString &memberKey, const HSharedPtr &value) override;
    int setHIntentList(const QString &classKey, const QString &memberKey, const HIntentList &value) override;

    int loginWithStoredCredentials() override;
    int setControllerCredentials(const QString &user, const QString &password) override;
    int saveControllerCredentials(const QString &user, const QString &password) override;
    bool isStateCodeActive() override;
    int checkUpdateMode() override;
    int readApplianceTaskSettings() override;
    int syncOrvoToTool(bool taskQueue) override;
    int pushUnsyncedSettings() override;
    void validateStagingDirectory() override;
    int syncFromLumo(bool syncTool, bool syncAppliance, bool readTaskQueue, bool updateRequestor) override;
    QString getQARNKAVRIProviderType(QString &etag) override;
    QString getOperationMode() override;
    int initialize(bool force) override;
    void resetNamespaceCache(const QString &classKey) override;
    void resetNamespaceReads(const QString &classKey) override;
    int setAdditionalMessageIDs(const QString &messageId, const QString &arguments, bool flag) override;
    int syncToolToOrvoInHalvarnMode(bool messageIdOnly, bool wholePage) override;
    int updateInventorySummary(CHIntent &inventory) override;
    QString getScheduleStatus() override;
    QString getScheduleOptions() override;
    void clearSystemInventory() override;
    bool hasUnknownApplianceSettings() override;
    int gatherOfflineLogs(const QString &stagingDir, const QString &label) override;
    int setSystemInventory(CHIntent &record) override;
    int readSystemInventory(CHIntent &inventory) override;
    int syncFromLumoToDB(bool syncTool, bool syncAppliance) override;

    HSharedPtr getKavriData() override;
    HSharedPtr getKavriSettingsData() override;
    HSharedPtr getOrvoData() override;
    int setKavriData(CHIntent &record) override;
    int setKavriSettingsData(CHIntent &record) override;
    int setInteger(const QString &classKey, const QString &memberKey, int value) override;
    bool loadClassRecord(const QString &classKey, const QString &memberKey) override;
    bool hasTaskQueueItems() override;
    int getUpdateMode() override;
    bool isQueuedUpdateMode() override;
    bool isManagedByFerrow() override;
    bool getOrvoInstallTypeOptions() override;
    int checkControllerFirmware() override;
    QString getControllerTime() override;
    QString getScheduledDateTime() override;
    int getCurrentStateCode() override;
    void setScheduleStatus(int code) override;

    IStateSyncAccess *stateSynchroniser() override { return &m_sync; }
    IControllerRestAccess *restAdapter() override { return &m_rest; }

private:
    CKavriMetadataInterface &m_facade;
    IStateSyncAccess &m_sync;
    IControllerRestAccess &m_rest;
};

// Owns the chain adapter access -> namespace layer -> facade and the two
// access objects; neither the REST access nor the store is owned.
class CServiceLinks {
public:
    CServiceLinks(CControllerRestAccess &controller, CJsonInterface &store, bool cindra, bool miniIso);
    ~CServiceLinks();
    CServiceLinks(const CServiceLinks &) = delete;
    CServiceLinks &operator=(const CServiceLinks &) = delete;

    IKavriMetadataAccess *facade() { return m_metadataAccess.get(); }
    IStateSyncAccess *stateSync() { return m_syncAccess.get(); }

private:
    std::unique_ptr<CLumoAdapterAccess> m_adapterAccess;
    std::unique_ptr<CLumoInterface> m_lumo;
    std::unique_ptr<CKavriMetadataInterface> m_facade;
    std::unique_ptr<CStateSyncAccess> m_syncAccess;
    std::unique_ptr<CMetadataAccess> m_metadataAccess;
};
