#pragma once
// CKavriMetadataInterface: the one door through which executors read and
// write the tool's settings and state. Every value lives twice, in a
// controller page (through CLumoInterface) and in the local store
// (CJsonInterface); the facade routes each read and write, keeps the local
// record's etag and isWriteSynced, initialises the namespaces and pulls the
// controller's pages into the local store.
#include "CLumoInterface.h"
#include "JsonInterface.h"

#include <QString>
#include <QStringList>

class CKavriMetadataInterface {
public:
    // Neither object is owned; both outlive the facade.
    CKavriMetadataInterface(CLumoInterface &lumo, CJsonInterface &store);
    CKavriMetadataInterface(const CKavriMetadataInterface &) = delete;
    CKavriMetadataInterface &operator=(const CKavriMetadataInterface &) = delete;

    // ---- names --------------------------------------------------------------------
    static QString dataClassName(const QString &ns);
    bool hasKey(const QString &ns, const QString &member);

    // ---- typed reads and writes -----------------------------------------------------
    int getInteger(const QString &ns, const QString &member);
    QString getString(const QString &ns, const QString &member);
    bool getBool(const QString &ns, const QString &member);
    HSharedPtr getHIntent(const QString &ns, const QString &member);
    HIntentList getHIntentList(const QString &ns, const QString &member);
    int setString(const QString &ns, const QString &member, const QString &value);
    int setInteger(const QString &ns, const QString &member, int value);
    int setBool(const QString &ns, const QString &member, bool value);
    int setHIntent(const QString &ns, const QString &member, const HSharedPtr &value);
    int setHIntentList(const QString &ns, const QString &member, const HIntentList &value);

    // ---- whole records -------------------------------------------------------------------
    CQarnToolsNS getKavriData();
    CQarnToolsSettingsNS getKavriSettingsData();
    COperatingSystemSettingsNS getOrvoData();
    int readSystemInventory(CHIntent &record);
    int setKavriData(CHIntent &record);
    int setKavriSettingsData(CHIntent &record);
    int setSystemInventory(CHIntent &record);
    void clearSystemInventory();
    int setAdditionalMessageIDs(const QString &messageId, const QString &arguments, bool split);
    void setScheduleStatus(int code);
    int resetRequestState();
    void updateEtag(const QString &className, const QString &etag);

    // ---- initialisation and synchronisation ------------------------------------------------
    int initialize(bool force);
    static int readInitialValues(const QString &path, CHIntent &record);
    QString getQARNKAVRIProviderType(QString &etag);
    int SyncFromLumoToDB(bool syncTool, bool syncAppliance);
    int syncFromLumo(bool syncTool, bool syncAppliance, bool readTaskQueue, bool updateRequestor);
    int syncToolToOrvoInHalvarnMode(bool messageIdOnly, bool wholePage);
    int syncOrvoToTool(bool taskQueue);

    // ---- staging directory -----------------------------------------------------------------
    bool checkStagingDirectory(QString &path);
    void validateStagingDirectory();
    // Name of the marker file the tool keeps in a staging folder it uses;
    // only a folder that carries it may be emptied.
    static QString stagingMarkerName();
    static bool isMarkedStagingDirectory(const QString &path);
    // Marks the folder as the tool's own staging folder; false when the
    // marker cannot be written.
    static bool markStagingDirectory(const QString &path);
    // Why a staging path is refused (empty when it is acceptable): relative,
    // "..", a symbolic link itself, or a system folder as written or as
    // reached through its links.
    static QString stagingPathProblem(const QString &path);
    // Empties the tool's own staging folder the stored `path` names, its
    // marker kept, or with `removeFolder` removes it, marker and all: the
    // folder is resolved once, judged by the path rule, and acted on held
    // open with no link followed. Empty `problem` and true when done.
    static bool clearMarkedStagingFolder(const QString &path, bool removeFolder, QString &problem);

    void resetNamespaceCache(const QString &ns);
    // Only the controller side of that: the next access reads the page
    // again; the local record stays.
    void resetNamespaceReads(const QString &ns);

    // ---- small operations ---------------------------------------------------------------------
    QString getOperationMode();
    bool hasUnknownApplianceSettings();
    int copyOrvoTaskSettingsToTool();
    int checkUpdateMode();
    unsigned getUpdateMode();
    bool hasTaskQueueItems();
    bool isQueuedUpdateMode();
    QString getControllerTime();
    int getFirmwareVersion(int &generation, float &version, bool direct);
    bool isManagedByFerrow();
    int checkControllerFirmware();
    int setControllerCredentials(const QString &userName, const QString &password);
    int saveControllerCredentials(const QString &userName, const QString &password);
    int loginWithStoredCredentials();
    void removeStoredCredentials();
    int gatherOfflineLogs(const QString &stagingDir, const QString &label);
    QString getScheduleOptions();
    int getCurrentStateCode();
    bool isStateCodeActive();
    QString getScheduleStatus();
    QString getScheduledDateTime();
    static QString scheduleStatusName(int code);
    static QStringList collectMessageIds(const HIntentList &list);

    // Names other callers use for operations above.
    static QStringList findMessageId(const HIntentList &list) { return collectMessageIds(list); }
    int updateInventorySummary(CHIntent &inventory) { return readSystemInventory(inventory); }
    int readApplianceTaskSettings() { return copyOrvoTaskSettingsToTool(); }
    bool loadClassRecord(const QString &className, const QString &member) { return m_store.hasKey(className, member); }
    bool getOrvoInstallTypeOptions() { return m_lumo.getOrvoInstallTypeOptions(); }
    // Writes the local settings record to the controller when it is not
    // write-synced; 0 when nothing was needed or the write succeeded.
    int pushUnsyncedSettings();

private:
    template <typename W, typename L>
    int typedWrite(const QString &ns, const char *kind, W controller, L local);
    int syncPage(bool tool, QString &etag);
    // Stores the appliance page read from the controller; answers the
    // store's result.
    int storeAppliancePage(COperatingSystemSettingsNS &page, const QString &etag);
    QString packagedPath(const QString &relative) const;

    CLumoInterface &m_lumo;
    CJsonInterface &m_store;
};
