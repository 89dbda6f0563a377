#pragma once
// CLumoInterface: the typed view of the controller's namespace pages. One
// model per page is read once and kept until its read flag is reset; single
// values go back as property updates or whole-page writes. It also holds the
// update mode, the schedule status, the install-state rules, the
// appliance/tool request synchronisation and the engine log upload.
//
// Results are the adapter's codes: 0 done, 20 no content, 72 page unknown,
// other values failures. The scalar readers throw std::runtime_error for a
// missing or differently typed member.
#include "HIntent.h"
#include "ILumoAdapter.h"
#include "KavriUpdateModes.h"
#include "NamespaceModels.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CLumoInterface {
public:
    // The adapter is not owned and outlives this object.
    CLumoInterface(ILumoAdapter &adapter, bool offline, bool miniIso);
    // Takes ownership of the adapter access object.
    CLumoInterface(std::unique_ptr<ILumoAdapter> adapter, bool offline, bool miniIso);
    ~CLumoInterface();
    CLumoInterface(const CLumoInterface &) = delete;
    CLumoInterface &operator=(const CLumoInterface &) = delete;

    ILumoAdapter &adapter() { return *m_adapter; }
    const QString &applicationDir() const { return m_applicationDir; }
    const QString &settingsDefaultsFile() const { return m_settingsDefaultsFile; }
    bool isOffline() const { return m_offline; }

    // ---- read control ------------------------------------------------------
    int readNamespaceIfNeeded(const QString &classKey, QString &etag, bool force);
    void resetNamespaceReadFlags(const QString &classKey);

    // ---- typed readers ---------------------------------------------------------
    int getIntegerFromNamespace(const QString &classKey, const QString &member, QString &etag);
    QString getStringFromNamespace(const QString &classKey, const QString &member, QString &etag);
    bool getBoolFromNamespace(const QString &classKey, const QString &member, QString &etag);
    HSharedPtr getHIntentFromNamespace(const QString &classKey, const QString &member, QString &etag);
    HIntentList getHIntentListFromNamespace(const QString &classKey, const QString &member, QString &etag);
    bool hasMemberInNamespace(const QString &classKey, const QString &member, QString &etag);

    // ---- typed writers -------------------------------------------------------------
    int setStringInNamespace(const QString &classKey, const QString &member, const QString &value, QString &etag);
    int setIntegerInNamespace(const QString &classKey, const QString &member, int value, QString &etag);
    int setBoolInNamespace(const QString &classKey, const QString &member, bool value, QString &etag);
    int setHIntentInNamespace(const QString &classKey, const QString &member, const HSharedPtr &value, QString &etag);
    int setHIntentListInNamespace(const QString &classKey, const QString &member, const HIntentList &value,
                                  QString &etag);

    // ---- whole pages -----------------------------------------------------------------
    int getKavriPage(CHIntent &out, QString &etag, bool force);
    int getKavriSettingsPage(CHIntent &out, QString &etag, bool force);
    int getApplianceSettingsPage(CHIntent &out, QString &etag, bool force);
    int getSystemInventoryPage(CHIntent &out, QString &etag, bool force);
    int getOrvoTaskSettingsPage(CHIntent &out, QString &etag);
    int getTaskSettingsPage(CHIntent &out, QString &etag);
    int setKavriPage(const CHIntent &page, QString &etag);
    int setKavriSettingsPage(const CHIntent &page, QString &etag);
    int setSystemInventoryPage(const CHIntent &page, QString &etag);
    int setOrvoTaskSettingsPage(const CHIntent &page, QString &etag);
    int setTaskSettingsPage(const CHIntent &page, QString &etag);

    // ---- other page operations ---------------------------------------------------------
    int copyOrvoTaskSettingsToTool();
    int getOperationMode(QString &mode);
    int getProviderType(QString &type, QString &etag);
    int getFirmwareVersion(int &generation, float &version, bool direct);
    bool isManagedByFerrow();
    bool isManagedByOrvanta();

    // ---- update mode and controller time ---------------------------------------------
    unsigned determineUpdateMode();
    unsigned getUpdateMode() const { return m_updateMode; }
    bool isQueuedUpdateMode() const { return UpdateModes::isTaskQueueMode(static_cast<int>(m_updateMode)); }
    bool hasTaskQueueItems() const { return m_taskQueueCount > 0; }
    int examineTaskQueue();
    QString getControllerTime(QString &error);
    void setControllerLastOperationTime(QString &error);
    int setLastOperationTime(QString &error);

    // ---- schedule status ---------------------------------------------------------------
    unsigned getScheduleStatusCode() const { return m_scheduleStatus; }
    QString scheduleStatusText() const;
    static QString scheduleStatusText(unsigned code);
    static QString scheduleStatusWord(unsigned code);
    int setScheduleStatus(unsigned code, QString &error);
    void syncInstallSchedule(const QString &requestStatus, const CHIntent &appliance, CHIntent &schedule,
                             QString &error);
    static QStringList collectMessageIds(const HIntentList &list);

    // ---- install state and install type --------------------------------------------
    bool hasUnknownApplianceSettings();
    bool isOrvoStateWritable(const CHIntent &fresh, const CHIntent &cached);
    int compareInstallStates(const CHIntent &fresh, const CHIntent &cached);
    int clearAdditionalMessageIds(bool alsoAppliance);
    int pushMessageIdToOrvo(const CHIntent &fresh);
    int pushInstallStateToOrvo(const CHIntent &fresh, bool skipCheck, bool wholePage);
    bool getOrvoInstallTypeOptions();
    int mapOrvoInstallType(const CHIntent &appliance, CHIntent &options);

    // ---- appliance and tool synchronisation -------------------------------------------
    int pullOrvoRequest(QString &etag, bool taskQueue);
    int syncTaskSettings(int index);
    int resetRequestState(QString &etag);
    bool isApplianceSettingsValid();
    int updateOperationRequestor(QString &etag);
    int refreshNamespaces(bool taskQueue, bool requestor, QString &etag);
    int clearSystemInventoryPage();
    int syncToolToOrvo(QString &etag, bool messageIdOnly, bool wholePage);
    int addAdditionalMessageId(const QString &messageId, const QString &arguments, bool split);

    // ---- engine log upload ---------------------------------------------------------------
    // Packs the engine's logs; set by the engine adapter (staging directory,
    // label, archive path out) -> true when an archive was made.
    using LogGatherer = std::function<bool(const QString &stagingDir, const QString &label, QString &archive)>;
    static void setLogGatherer(LogGatherer gatherer);
    // Results of gatherOfflineLogs besides 0 (done) and 1 (gathering or count write failed).
    enum LogUploadResult : int { LogArchiveEmpty = 61, LogCountFileFailed = 62, LogChunksFailed = 63 };
    int gatherOfflineLogs(const QString &stagingDir, const QString &label);
    int writeLogChunks(int count, const QString &stagingDir, const QString &archivePath, const QStringList &keys);
    void revertLogChunkCount();
    // The private folder that holds the chunk-count file.
    QString chunkCountFile();

    // Cached models, for the facade and the tests.
    const COperatingSystemSettingsNS &applianceModel() const { return m_appliance; }
    const CQarnToolsSettingsNS &settingsModel() const { return m_settings; }
    const CQarnToolsNS &toolModel() const { return m_tool; }
    bool isApplianceValid() const { return m_applianceValid; }

private:
    CHIntent *modelFor(const QString &classKey);
    int readPage(CHIntent &model, const QString &classKey, QString &etag);
    void requireScalar(const CHIntent &model, const QString &classKey, const QString &member, int type) const;
    int writeTarget(const QString &classKey, const QString &member, int kind, QString &etag, const CHIntent &before);
    template <class Unchanged, class Change>
    int updateMember(const QString &classKey, const QString &member, int kind, QString &etag, Unchanged unchanged,
                     Change change);
    int sendMember(const QString &classKey, const QString &member, int kind, QString &etag);
    int wholePagePut(const QString &classKey, CHIntent &model, QString &etag);
    int blobCommand(const QString &command, QByteArray &output);
    bool requestorIsAppliance(const QString &requestor) const;

    std::unique_ptr<ILumoAdapter> m_ownedAdapter;
    bool m_offline = false;
    bool m_miniIso = false;
    QString m_applicationDir;
    QString m_settingsDefaultsFile;
    COperatingSystemSettingsNS m_appliance;
    CQarnToolsSettingsNS m_settings;
    CQarnToolsSystemInventoryNS m_inventory;
    CQarnToolsNS m_tool;
    COrvoTaskSettingsNS m_orvoTaskSettings;
    CTaskSettingsNS m_taskSettings;
    CHIntent m_taskQueue;
    ILumoAdapter *m_adapter = nullptr;
    int m_taskQueueCount = 0;
    bool m_toolRead = false;
    bool m_settingsRead = false;
    bool m_inventoryRead = false;
    bool m_applianceRead = false;
    bool m_applianceValid = false;
    bool m_applianceTaskSettings = false;
    bool m_taskSettingsRead = false;
    unsigned m_scheduleStatus = 1;
    unsigned m_updateMode = UpdateMode::LegacyUpdate;
    QString m_chunkDir;
};
