#pragma once
// CJsonInterface: the tool's local store. It keeps CKavriData,
// CKavriSettingsData, CSystemInventory and COrvoData as one metadata file each
// in the vital folder, writes a class's defaults when a write first needs
// them, and reads and writes single members by class and member name.
// Every operation loads the class file afresh and writes it back whole.
//
// Writers answer 0 (done), 1 (the file cannot be loaded or written, or the
// values are not valid) and kStoreNotWriteSynced.
#include "HIntent.h"
#include "IControllerClock.h"
#include "NamespaceModels.h"

#include <QString>
#include <QStringList>

// A write refused because the stored isWriteSynced is false and an etag was given.
constexpr int kStoreNotWriteSynced = 127;

class CJsonInterface {
public:
    // The store refers to the clock without owning it; it may be null.
    explicit CJsonInterface(IControllerClock *clock);
    // The two flags are accepted for the application object and not used.
    CJsonInterface(bool cindra, bool supportedHardware, IControllerClock *clock);
    ~CJsonInterface();
    CJsonInterface(const CJsonInterface &) = delete;
    CJsonInterface &operator=(const CJsonInterface &) = delete;

    // ---- files and defaults ----------------------------------------------
    void initToolsDefaults();
    void initSettingsDefaults();
    void initSystemInventoryDefaults();
    void initOrvoDefaults();
    int ensureClassInitialized(const QString &className);
    void removeClassFile(const QString &className);
    int removeSystemInventoryFile();
    int replaceSystemInventory(const HSharedPtr &record);

    // ---- typed access ----------------------------------------------------
    int setString(const QString &className, const QString &key, const QString &value, const QString &etag, bool synced);
    int setInt(const QString &className, const QString &key, int value, const QString &etag, bool synced);
    int setDouble(const QString &className, const QString &key, double value, const QString &etag, bool synced);
    int setBool(const QString &className, const QString &key, bool value, const QString &etag, bool synced);
    int setHIntentList(const QString &className, const QString &key, const HIntentList &value, const QString &etag,
                       bool synced);
    int setSettingsSubRecord(const QString &className, const QString &key, const HSharedPtr &record,
                             const QString &etag, bool synced);
    bool hasClassFile(const QString &className);
    bool hasKey(const QString &className, const QString &key);
    int getInt(const QString &className, const QString &key);
    QString getString(const QString &className, const QString &key);
    double getNumber(const QString &className, const QString &key);
    bool getBool(const QString &className, const QString &key);
    HSharedPtr getSettingsSubRecord(const QString &className, const QString &key);

    // ---- operation requestor, schedule and operation time ------------------
    int getScheduleStatus() const { return m_scheduleStatus; }
    void setScheduleStatus(int code);
    bool isScheduleActive() const;
    QString getScheduleStatusText() const;
    static QString scheduleStatusName(int code);
    static QString scheduleStatusText(int code);
    QString getScheduleOptions();
    QString getScheduleDateTime();
    void setLastOperationTime();
    int setOperationRequestor(const QString &etag, bool synced);
    bool isDefaultsApplied() const { return m_defaultsApplied; }

    // ---- namespace values, request fields and inventory --------------------
    void readOrvoNamespace(COperatingSystemSettingsNS &model);
    void readSettingsNamespace(CQarnToolsSettingsNS &model);
    void readToolsNamespace(CQarnToolsNS &model);
    // A null etag means that no etag comes with the write; an empty one counts
    // as given.
    int writeToolsNamespace(CQarnToolsNS &model, const QString &etag);
    int writeSettingsNamespace(CQarnToolsSettingsNS &model, const QString &etag);
    int writeOrvoNamespace(COperatingSystemSettingsNS &model, const QString &etag);
    int updateSystemInventory(CHIntent &target);
    QStringList getStringList(const QString &className, const QString &key);
    HIntentList getHIntentList(const QString &className, const QString &key);
    void setAdditionalMessageIds(const QString &messageId, const QString &arguments, bool split);
    int resetRequestFields();
    QString getToolDataType();

    // ---- request-state synchronisation from the appliance record -----------
    int syncOrvoRequestToSettings(const QString &etag, bool queuedUpdates);
    int syncOrvoStagingRequestToSettings(const QString &etag);
    void updateScheduleFromRequestState(const QString &state, CHIntent &schedule);
    void fillInstallationOptionsFromOrvo(CHIntent &options);
    static QStringList collectMessageIds(const HIntentList &list);

private:
    enum class Kind { Text, Bool, Int, TextList, RecordList, Record };
    struct Field {
        const char *name;
        Kind kind;
    };
    static void copyField(const CHIntent &from, CHIntent &to, const Field &field);
    static void copyFields(const CHIntent &from, CHIntent &to, const QList<Field> &fields);
    // Copies a member of any kind; the target's member of that name, of
    // whatever kind, is replaced.
    static void copyMember(const CHIntent &from, CHIntent &to, const QString &name);
    static const QList<Field> &nestedFields(const QString &member);
    // A text list under the name is replaced when it is empty, or always when
    // `replaceTexts` is set.
    static bool setRecordList(CHIntent &record, const QString &name, const HIntentList &value,
                              bool replaceTexts = false);

    void writeDefaults(const QString &className);
    // Steps shared by the typed writers: ensure, load, change, mark, write.
    // A change that the record refuses (a value of another kind than the
    // stored member's) is logged and answered with 1; nothing is written.
    // A file that cannot be written is logged and answered with 1 as well.
    template <typename F>
    int writeMember(const QString &className, const QString &key, const QString &etag, bool synced, F change);
    static void logRefusedWrite(const QString &className, const QString &key);
    static void logFailedWrite(const QString &className, const QString &key);
    bool refusedBySyncRule(const QString &className, const QString &etag);
    void applyOperationMode(CHIntent &settings, const QString &installType);

    IControllerClock *m_clock = nullptr;
    bool m_toolData = false;
    bool m_settingsData = false;
    bool m_inventory = false;
    bool m_applianceData = false;
    bool m_defaultsApplied = false;
    bool m_applianceTaskSettings = false;
    bool m_taskSettings = false;
    int m_scheduleStatus = 1;
    COperatingSystemSettingsNS m_applianceModel;
};

template <typename F>
int CJsonInterface::writeMember(const QString &className, const QString &key, const QString &etag, bool synced,
                                F change) {
    ensureClassInitialized(className);
    bool ok = false;
    HSharedPtr record = CHIntent::loadMetadataFile(className, ok);
    if (!ok || !record) {
        // A file that stands but is refused is never written through.
        int error = 0;
        if (!CHIntent::metadataFileRefusal(className, error).isEmpty())
            logFailedWrite(className, key);
        return 1;
    }
    if (!change(*record)) {
        logRefusedWrite(className, key);
        return 1;
    }
    if (synced)
        record->setBool(QStringLiteral("isWriteSynced"), true);
    if (!etag.isEmpty())
        record->setString(QStringLiteral("etag"), etag);
    CHIntent::writeMetadataFile(record, className, ok);
    if (!ok) {
        // The old file stays; the value did not reach it.
        logFailedWrite(className, key);
        return 1;
    }
    return 0;
}
