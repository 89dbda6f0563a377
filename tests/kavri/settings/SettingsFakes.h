#pragma once
// An in-memory metadata facade over plain records, with the controller
// facts and write failures the settings, activation and report tests need.
#include "KavriServiceLinks.h"

#include "CGlobal.h"
#include "MessageId.h"

#include <QMap>
#include <QStringList>

namespace settingstest {

struct Rest : IControllerRestAccess {
    bool redfish = true;
    bool type7 = false;
    QString security = "SecureStandard";
    int securityRc = 0;
    int certificateRc = 0;
    bool smartcard = false, strict = false;
    bool namespaceAnswers = true;
    QString userInfo;
    int locks = 0, unlocks = 0;
    bool detectControllerType(bool) override { return true; }
    bool isControllerType7() override { return type7; }
    void initRedfishLib() override {}
    int getFirmwareVersion(int &t, float &v, bool) override { return t = 6, v = 2.5f, 0; }
    bool isRedfishGeneration() override { return redfish; }
    int deleteSession(QString &) override { return 0; }
    void setControllerCertificate(const QString &, const QString &, const QString &) override {}
    void setControllerCredentials(const QString &, const QString &) override {}
    int saveControllerCredentials(const QString &, const QString &) override { return 0; }
    int loginWithStoredCredentials() override { return 0; }
    bool testConnection(QString &) override { return true; }
    QString lastErrorMessageId() override { return QString(); }
    int getSecurityState(QString &s) override {
        if (securityRc == 0)
            s = security;
        return securityRc;
    }
    int deleteProvider(QString &) override { return 0; }
    bool probeKavriNamespace(QString &) override { return namespaceAnswers; }
    int findProviderResources(QString &, QString &, QString &, QString &) override { return 1; }
    int registerProviderAndInitNamespaces(CHIntent &, CHIntent &, CHIntent &, bool) override { return 0; }
    int getCertificateLoginFlags(bool &a, bool &b) override {
        a = smartcard;
        b = strict;
        return certificateRc;
    }
    int lockRest() override { return ++locks, 0; }
    int unlockRest() override { return ++unlocks, 0; }
    int saveResult = 0;
    int saveBaselineUserInfo(const QString &u) override {
        if (saveResult == 0)
            userInfo = u;
        return saveResult;
    }
    int loadBaselineUserInfo(QString &u) override { return u = userInfo, userInfo.isEmpty() ? 1 : 0; }
};

struct Sync : IStateSyncAccess {
    bool isQueuedUpdateMode() override { return false; }
    int setStringInNamespace(const QString &, const QString &, const QString &, const QString &) override { return 0; }
    int syncSettingsToOrvoNamespace(bool) override { return 0; }
};

struct Facade : IKavriMetadataAccess {
    HSharedPtr tool{new CHIntent()}, settings{new CHIntent()}, appliance{new CHIntent()}, inventory{new CHIntent()};
    QMap<QString, HIntentList> pages; // controller pages: "tasksettings", "orvotasksettings"
    QStringList writes;               // whole-record writes and single values, in order
    int settingsWriteResult = 0, toolWriteResult = 0;
    bool taskQueueItems = false;
    int updateMode = 84;
    bool queuedMode = false, ferrow = false, applianceOptions = false;
    int firmwareCheck = 0;
    QString controllerTime;
    int scheduleCode = 1;
    QList<int> scheduleCodes;
    Rest rest;
    Sync sync;

    Facade() {
        tool->setString("Mode", "ondemand");
        tool->setString("OperationRequestor", "OS Administrator");
        tool->setString("ServiceState", "Disabled");
        tool->setInt("PollingIntervalInMinutes", 5);
        tool->setString("Verify", "autoVerify");
        tool->setBool("IsSelfUpdate", false);
        settings->setString("RequestStatus", "Idle");
        settings->setString("UriBaseline", "None");
        settings->setString("UriBaselineVersion", "");
        settings->setBool("EnableZuvQueuedUpdates", false);
        HSharedPtr reboot(new CHIntent());
        reboot->setString("Action", "IfNeeded");
        reboot->setString("RebootMessage", "Rebooting this server");
        reboot->setInt("DelaySeconds", 60);
        settings->setHIntent("RebootOptions", reboot, false);
        HSharedPtr install(new CHIntent());
        for (const char *m : {"Downgrade", "Rewrite", "FirmwareOnly", "SoftwareOnly"})
            install->setBool(m, false);
        settings->setHIntent("InstallationOptions", install, false);
        HSharedPtr optional(new CHIntent());
        for (const char *m : {"NUBO", "SNMP", "WBEM"})
            optional->setBool(m, false);
        settings->setHIntent("OptionalComponents", optional, false);
    }
    HSharedPtr record(const QString &c) const {
        if (c == "QARNKAVRI")
            return tool;
        if (c == "Settings")
            return settings;
        if (c == "QarnServerSettings")
            return appliance;
        if (c == "SystemInventory")
            return inventory;
        return HSharedPtr();
    }
    QString getString(const QString &c, const QString &k) override {
        bool ok = false;
        const HSharedPtr r = record(c);
        return r ? r->getString(k, ok) : QString();
    }
    int getInteger(const QString &c, const QString &k) override {
        bool ok = false;
        const HSharedPtr r = record(c);
        return r ? static_cast<int>(r->getLongLong(k, ok)) : 0;
    }
    bool getBool(const QString &c, const QString &k) override {
        bool ok = false;
        const HSharedPtr r = record(c);
        return r && r->getBool(k, ok);
    }
    HSharedPtr getHIntent(const QString &c, const QString &k) override {
        bool ok = false;
        const HSharedPtr r = record(c);
        const HSharedPtr v = r ? r->getHIntent(k, ok) : HSharedPtr();
        return v ? HSharedPtr(new CHIntent(*v)) : HSharedPtr();
    }
    HIntentList getHIntentList(const QString &c, const QString &k) override {
        if (pages.contains(c))
            return pages.value(c);
        bool ok = false;
        const HSharedPtr r = record(c);
        return r ? r->getHIntentList(k, ok) : HIntentList();
    }
    int setString(const QString &c, const QString &k, const QString &v) override {
        writes << c + "." + k + "=" + v;
        return record(c) && record(c)->setString(k, v) ? 0 : 1;
    }
    int setBool(const QString &c, const QString &k, bool v) override {
        writes << c + "." + k + "=" + (v ? "true" : "false");
        return record(c) && record(c)->setBool(k, v) ? 0 : 1;
    }
    int setInteger(const QString &c, const QString &k, int v) override {
        writes << c + "." + k + "=" + QString::number(v);
        return record(c) && record(c)->setInt(k, v) ? 0 : 1;
    }
    int setHIntent(const QString &c, const QString &k, const HSharedPtr &v) override {
        writes << c + "." + k;
        return record(c) && record(c)->setHIntent(k, v, false) ? 0 : 1;
    }
    int setHIntentList(const QString &c, const QString &k, const HIntentList &v) override {
        writes << c + "." + k;
        return record(c) && record(c)->setHIntentList(k, v, false) ? 0 : 1;
    }
    HSharedPtr getKavriData() override { return HSharedPtr(new CHIntent(*tool)); }
    HSharedPtr getKavriSettingsData() override { return HSharedPtr(new CHIntent(*settings)); }
    HSharedPtr getOrvoData() override { return HSharedPtr(new CHIntent(*appliance)); }
    int setKavriData(CHIntent &r) override {
        writes << "tool record";
        if (toolWriteResult == 0)
            tool.reset(new CHIntent(r));
        return toolWriteResult;
    }
    int setKavriSettingsData(CHIntent &r) override {
        writes << "settings record";
        if (settingsWriteResult == 0)
            settings.reset(new CHIntent(r));
        return settingsWriteResult;
    }
    int readSystemInventory(CHIntent &r) override {
        r = *inventory;
        return 0;
    }
    bool loadClassRecord(const QString &c, const QString &k) override { return record(c) && record(c)->hasMember(k); }
    bool hasTaskQueueItems() override { return taskQueueItems; }
    int getUpdateMode() override { return updateMode; }
    bool isQueuedUpdateMode() override { return queuedMode; }
    bool isManagedByFerrow() override { return ferrow; }
    bool getOrvoInstallTypeOptions() override { return applianceOptions; }
    int checkControllerFirmware() override { return firmwareCheck; }
    QString getControllerTime() override { return controllerTime; }
    QString getScheduledDateTime() override {
        const HSharedPtr s = getHIntent("Settings", "Schedule");
        bool ok = false;
        return s ? s->getString("DateTime", ok) : QString();
    }
    QString getScheduleOptions() override {
        const HSharedPtr s = getHIntent("Settings", "Schedule");
        bool ok = false;
        const QString o = s ? s->getString("ScheduleOptions", ok) : QString();
        return o.isEmpty() ? QString("StageImmediatelyAndRetryAtDeployTime") : o;
    }
    int getCurrentStateCode() override { return scheduleCode; }
    void setScheduleStatus(int code) override {
        scheduleCode = code;
        scheduleCodes << code;
    }

    int loginWithStoredCredentials() override { return 0; }
    int setControllerCredentials(const QString &, const QString &) override { return 0; }
    int saveControllerCredentials(const QString &, const QString &) override { return 0; }
    bool isStateCodeActive() override { return false; }
    int checkUpdateMode() override { return updateMode; }
    int readApplianceTaskSettings() override { return 0; }
    int syncOrvoToTool(bool) override { return 0; }
    int pushUnsyncedSettings() override { return 0; }
    void validateStagingDirectory() override {}
    int syncFromLumo(bool, bool, bool, bool) override { return 0; }
    QString getQARNKAVRIProviderType(QString &) override { return "Kavri"; }
    QString getOperationMode() override { return getString("Settings", "OperationMode"); }
    int initialize(bool) override { return 0; }
    void resetNamespaceCache(const QString &) override {}
    int setAdditionalMessageIDs(const QString &, const QString &, bool) override { return 0; }
    int syncToolToOrvoInHalvarnMode(bool, bool) override { return 0; }
    IStateSyncAccess *stateSynchroniser() override { return &sync; }
    IControllerRestAccess *restAdapter() override { return &rest; }
};

// Parameter records as the command record builds them.
inline HIntentList params(const QList<QPair<int, QString>> &items) {
    HIntentList list;
    for (const auto &i : items) {
        HSharedPtr p(new CHIntent());
        p->setString("parameter_name", "key" + QString::number(i.first));
        p->setString("parameter_value", i.second);
        p->setInt("parameter_index", i.first);
        list << p;
    }
    return list;
}

inline QString str(const HSharedPtr &r, const QString &k) {
    bool ok = false;
    return r ? r->getString(k, ok) : QString();
}
inline bool flag(const HSharedPtr &r, const QString &k) {
    bool ok = false;
    return r && r->getBool(k, ok);
}
inline HSharedPtr sub(const HSharedPtr &r, const QString &k) {
    bool ok = false;
    return r ? r->getHIntent(k, ok) : HSharedPtr();
}

} // namespace settingstest
