#pragma once
// What the application core calls on the controller REST adapter, the state
// synchroniser and the metadata facade. The controller and synchronisation
// layers implement these interfaces; the core holds them by pointer and
// treats a missing implementation as a controller that cannot be reached.
#include "HIntent.h"

#include <QString>

class CLumoAdapter;
class CLumoInterface;

class IControllerRestAccess {
public:
    virtual ~IControllerRestAccess() = default;
    virtual bool detectControllerType(bool flag) = 0;
    virtual bool isControllerType7() = 0;
    virtual void initRedfishLib() = 0;
    // Closes the channel the controller session keeps open between calls.
    virtual void closeControllerChannel() {}
    // True once the adapter has printed its guidance on reaching the controller.
    virtual bool accessGuidanceShown() { return false; }
    // 0 when type and firmware version were read; `direct` reads them
    // without the channel session.
    virtual int getFirmwareVersion(int &type, float &version, bool direct) = 0;
    virtual bool isRedfishGeneration() = 0;
    virtual int deleteSession(QString &etag) = 0;
    virtual void setControllerCertificate(const QString &certificate, const QString &keyPath,
                                          const QString &keyPassword) = 0;
    virtual void setControllerCredentials(const QString &user, const QString &password) = 0;
    // 0 when the credentials were stored.
    virtual int saveControllerCredentials(const QString &user, const QString &password) = 0;
    // 0 when stored credentials were loaded or none are kept.
    virtual int loginWithStoredCredentials() = 0;
    virtual bool testConnection(QString &response) = 0;
    // The "MessageId" of the last controller error response, or empty.
    virtual QString lastErrorMessageId() = 0;
    // 0 when the security state was read.
    virtual int getSecurityState(QString &state) = 0;
    // 0 when the host's TPM is present and enabled, 1 when it is absent or
    // the question cannot be asked.
    virtual int isTpmAbsent() { return 1; }
    // The controller login held by the adapter, in clear; empty when none.
    virtual void copyControllerLoginFields(QString &user, QString &password) {
        user.clear();
        password.clear();
    }
    // 0 when the tool's provider registration was removed.
    virtual int deleteProvider(QString &response) = 0;
    // True when the tool's namespace page answers.
    virtual bool probeKavriNamespace(QString &etag) = 0;
    // The tool's provider entry: its URI, the namespace and provider type it
    // lists and the appliance namespace; 0 when the collection was read.
    virtual int findProviderResources(QString &providerUri, QString &toolNamespaceUri, QString &providerType,
                                      QString &applianceNamespaceUri) = 0;
    // Registers the provider with its first pages, registries and schemas;
    // 0 on success.
    virtual int registerProviderAndInitNamespaces(CHIntent &toolPage, CHIntent &settingsPage, CHIntent &systemInventory,
                                                  bool force) = 0;
    // Smartcard login and strict mode of the controller; 0 when read.
    virtual int getCertificateLoginFlags(bool &certificateLogin, bool &strictMode) {
        certificateLogin = strictMode = false;
        return 1;
    }
    // The inter-process REST lock; 0 when taken or released.
    virtual int lockRest() { return 1; }
    virtual int unlockRest() { return 1; }
    // The user-info part of the baseline URI, kept encrypted beside the
    // controller credentials; an empty text removes it. 0 on success.
    virtual int saveBaselineUserInfo(const QString &userInfo) {
        (void)userInfo;
        return 1;
    }
    virtual int loadBaselineUserInfo(QString &userInfo) {
        userInfo.clear();
        return 1;
    }
    // The program's REST adapter for executors that work with it directly;
    // null when there is none.
    virtual CLumoAdapter *lumoAdapter() { return nullptr; }

    // Stored login data and raw resources; an adapter without them answers
    // failure (non-zero).
    virtual int saveControllerCertificate(const QString &, const QString &, const QString &) { return 1; }
    virtual int removeStoredCredentials() { return 1; }
    virtual int removeStoredCertificate() { return 1; }
    // GET of a caller-given URI into `record` (null when nothing was read).
    virtual int getResource(const QString &, HSharedPtr &record) {
        record.reset();
        return 1;
    }
    // Records whether the tool's app account exists (created) or was removed.
    virtual void createAppAccount(bool) {}
    virtual void deleteAppAccount(bool) {}
};

class IStateSyncAccess {
public:
    virtual ~IStateSyncAccess() = default;
    virtual bool isQueuedUpdateMode() = 0;
    virtual int setStringInNamespace(const QString &classKey, const QString &memberKey, const QString &value,
                                     const QString &text) = 0;
    virtual int syncSettingsToOrvoNamespace(bool flag) = 0;
    // The namespace layer for executors that work with its pages directly;
    // null when there is none.
    virtual CLumoInterface *lumoInterface() { return nullptr; }
};

class IKavriMetadataAccess {
public:
    virtual ~IKavriMetadataAccess() = default;
    // Reads answer an empty value when nothing can be read; getInteger may
    // throw std::exception.
    virtual QString getString(const QString &classKey, const QString &memberKey) = 0;
    virtual int getInteger(const QString &classKey, const QString &memberKey) = 0;
    virtual bool getBool(const QString &classKey, const QString &memberKey) = 0;
    virtual HSharedPtr getHIntent(const QString &classKey, const QString &memberKey) = 0;
    virtual HIntentList getHIntentList(const QString &classKey, const QString &memberKey) = 0;
    // Writes answer 0 on success.
    virtual int setString(const QString &classKey, const QString &memberKey, const QString &value) = 0;
    virtual int setBool(const QString &classKey, const QString &memberKey, bool value) = 0;
    virtual int setHIntent(const QString &classKey, const QString &memberKey, const HSharedPtr &value) = 0;
    virtual int setHIntentList(const QString &classKey, const QString &memberKey, const HIntentList &value) = 0;

    // The results below are 0 on success; most callers do not look at them.
    virtual int loginWithStoredCredentials() = 0;
    virtual int setControllerCredentials(const QString &user, const QString &password) = 0;
    virtual int saveControllerCredentials(const QString &user, const QString &password) = 0;
    virtual bool isStateCodeActive() = 0;
    virtual int checkUpdateMode() = 0;
    virtual int readApplianceTaskSettings() = 0;
    virtual int syncOrvoToTool(bool taskQueue) = 0;
    virtual int pushUnsyncedSettings() = 0;
    virtual void validateStagingDirectory() = 0;
    virtual int syncFromLumo(bool syncTool, bool syncAppliance, bool readTaskQueue, bool updateRequestor) = 0;
    // Empty when the tool's namespace on the controller cannot be read.
    virtual QString getQARNKAVRIProviderType(QString &etag) = 0;
    virtual QString getOperationMode() = 0;
    virtual int initialize(bool force) = 0;
    virtual void resetNamespaceCache(const QString &classKey) = 0;
    // Forgets the controller pages read for the namespace, keeping its local record.
    virtual void resetNamespaceReads(const QString &classKey) { (void)classKey; }
    virtual int setAdditionalMessageIDs(const QString &messageId, const QString &arguments, bool flag) = 0;
    virtual int syncToolToOrvoInHalvarnMode(bool a, bool b) = 0;

    // 0 when the stored controller user name and password were cleared.
    virtual int removeStoredCredentials() { return restAdapter() ? restAdapter()->removeStoredCredentials() : 1; }
    // The stored system inventory into `inventory`, and the inventory written
    // to the controller and the local store; 0 on success.
    virtual int updateInventorySummary(CHIntent &) { return 1; }
    // Whole records and controller facts for the settings, schedule,
    // activation, service and report commands; the defaults answer as a
    // facade that can read nothing.
    virtual HSharedPtr getKavriData() { return HSharedPtr(); }
    virtual HSharedPtr getKavriSettingsData() { return HSharedPtr(); }
    virtual HSharedPtr getOrvoData() { return HSharedPtr(); }
    virtual int setKavriData(CHIntent &record) {
        (void)record;
        return 1;
    }
    virtual int setKavriSettingsData(CHIntent &record) {
        (void)record;
        return 1;
    }
    virtual int setInteger(const QString &classKey, const QString &memberKey, int value) {
        (void)classKey, (void)memberKey, (void)value;
        return 1;
    }
    // Whether the stored record of the class has the member.
    virtual bool loadClassRecord(const QString &classKey, const QString &memberKey) {
        (void)classKey, (void)memberKey;
        return false;
    }
    virtual bool hasTaskQueueItems() { return false; }
    virtual int getUpdateMode() { return 84; }
    virtual bool isQueuedUpdateMode() { return false; }
    virtual bool isManagedByFerrow() { return false; }
    virtual bool getOrvoInstallTypeOptions() { return false; }
    // 0 when the controller answers with a supported firmware level.
    virtual int checkControllerFirmware() { return 1; }
    virtual QString getControllerTime() { return QString(); }
    virtual QString getScheduledDateTime() { return QString(); }
    virtual int getCurrentStateCode() { return 1; }
    virtual void setScheduleStatus(int code) { (void)code; }
    // Reads and writes of the stage run; the defaults stand for a facade that
    // knows no schedule, no appliance request and no inventory.
    virtual QString getScheduleStatus() { return QString(); }
    virtual QString getScheduleOptions() { return QString(); }
    virtual void clearSystemInventory() {}
    virtual bool hasUnknownApplianceSettings() { return false; }
    virtual int gatherOfflineLogs(const QString &, const QString &) { return 1; }
    virtual int setSystemInventory(CHIntent &) { return 1; }
    // The stored system inventory and the pull of the controller's pages
    // into the local store; a facade without them answers 1.
    virtual int readSystemInventory(CHIntent &) { return 1; }
    virtual int syncFromLumoToDB(bool, bool) { return 1; }

    virtual IStateSyncAccess *stateSynchroniser() = 0;
    virtual IControllerRestAccess *restAdapter() = 0;
};
