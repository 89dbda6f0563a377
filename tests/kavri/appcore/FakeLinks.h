/*
 * Stands in for the three interfaces the core works through, answering from plain public fields
 * that a test sets beforehand and recording calls that it checks afterwards. The facade owns one
 * synchroniser and one REST double and hands out their addresses, so a test scripts `sync` and
 * `rest` on the same object the core was given. Metadata reads come from one map; string and bool
 * writes go back into it, so later reads see them. Much of the rest is a fixed answer that leaves
 * no trace.
 */
#pragma once
// In-memory doubles of the controller adapter, facade and synchroniser, for
// driving the core's logic without a controller.
#include "KavriServiceLinks.h"

#include <QMap>
#include <QPair>
#include <QStringList>
#include <QVariant>

#include <stdexcept>

namespace appcoretest {

struct FakeSync : IStateSyncAccess {
    bool queued = false;
    int settingsSyncs = 0;
    QStringList namespaceWrites;
    bool isQueuedUpdateMode() override { return queued; }
    // The last argument is not recorded, so a test cannot tell from `namespaceWrites` what was
    // passed there.
    int setStringInNamespace(const QString &c, const QString &k, const QString &v, const QString &) override {
        namespaceWrites << c + "." + k + "=" + v;
        return 0;
    }
    // The comma operator counts the call, then returns 0.
    int syncSettingsToOrvoNamespace(bool) override { return ++settingsSyncs, 0; }
    // The namespace layer handed out; none unless a test sets one.
    CLumoInterface *lumo = nullptr;
    // The pointer is handed out as set and never deleted here, so the test keeps the object alive.
    CLumoInterface *lumoInterface() override { return lumo; }
};

struct FakeRest : IControllerRestAccess {
    QString lastError;
    bool namespaceAnswers = false;
    int deleteProviderResult = 0;
    int sessionsDeleted = 0;
    bool detectControllerType(bool) override { return false; }
    bool isControllerType7() override { return false; }
    void initRedfishLib() override {}
    int firmwareResult = 0;
    // Both outputs are filled even when `firmwareResult` is set to a failure, so a caller that
    // ignores the result still sees 6 and 2.5.
    int getFirmwareVersion(int &type, float &version, bool) override {
        type = 6;
        version = 2.5;
        return firmwareResult;
    }
    bool isRedfishGeneration() override { return true; }
    int deleteSession(QString &) override { return ++sessionsDeleted, 0; }
    void setControllerCertificate(const QString &, const QString &, const QString &) override {}
    void setControllerCredentials(const QString &, const QString &) override {}
    int saveControllerCredentials(const QString &, const QString &) override { return 1; }
    int loginWithStoredCredentials() override { return 0; }
    bool testConnection(QString &) override { return false; }
    QString lastErrorMessageId() override { return lastError; }
    int getSecurityState(QString &s) override { return s = "Production", 0; }
    int deleteProvider(QString &) override { return deleteProviderResult; }
    bool probeKavriNamespace(QString &) override { return namespaceAnswers; }
    // Returns 1 without touching the four output strings; the caller keeps whatever it passed in.
    int findProviderResources(QString &, QString &, QString &, QString &) override { return 1; }
    int registerProviderAndInitNamespaces(CHIntent &, CHIntent &, CHIntent &, bool) override { return 1; }
};

struct FakeFacade : IKavriMetadataAccess {
    QMap<QString, QVariant> values; // "Class.Key" -> value
    // Entries take three shapes: "Class.Key=value" for strings and bools, "Class.Key:action" for
    // an intent, and a bare "Class.Key" for a list.
    QStringList writes;             // "Class.Key=value" in order
    QList<HIntentList> listWrites;
    int updateMode = 84;
    bool scheduleActive = false;
    int syncResult = 0;
    int fullSyncs = 0;
    QString providerType;
    FakeSync sync;
    FakeRest rest;

    // A key that was never set yields an invalid QVariant, which the getters turn into an empty
    // string, 0 or false.
    QVariant value(const QString &c, const QString &k) const { return values.value(c + "." + k); }
    QString getString(const QString &c, const QString &k) override { return value(c, k).toString(); }
    int getInteger(const QString &c, const QString &k) override {
        const QVariant v = value(c, k);
        // Storing the text "throw" under a key makes its integer read fail with an exception;
        // other text that is no number reads as 0.
        if (v.toString() == "throw")
            throw std::runtime_error("unreadable");
        return v.toInt();
    }
    bool getBool(const QString &c, const QString &k) override { return value(c, k).toBool(); }
    HSharedPtr getHIntent(const QString &c, const QString &k) override { return value(c, k).value<HSharedPtr>(); }
    // Only the intent's "Action" is logged, and nothing goes into `values`, so a later getHIntent
    // still returns what the test put there. A null intent logs an empty action, as in
    // "Class.Key:".
    int setHIntent(const QString &c, const QString &k, const HSharedPtr &r) override {
        bool ok = false;
        writes << c + "." + k + ":" + (r ? r->getString("Action", ok) : QString());
        return 0;
    }
    HIntentList getHIntentList(const QString &c, const QString &k) override { return value(c, k).value<HIntentList>(); }
    int setString(const QString &c, const QString &k, const QString &v) override {
        writes << c + "." + k + "=" + v;
        values[c + "." + k] = v;
        return 0;
    }
    int setBool(const QString &c, const QString &k, bool v) override {
        writes << c + "." + k + "=" + (v ? "true" : "false");
        values[c + "." + k] = v;
        return 0;
    }
    // The key goes to `writes` and the list itself to `listWrites`, both in call order. `values`
    // stays unchanged, so getHIntentList does not return the list written here.
    int setHIntentList(const QString &c, const QString &k, const HIntentList &l) override {
        writes << c + "." + k;
        listWrites << l;
        return 0;
    }
    int loginWithStoredCredentials() override { return 0; }
    int setControllerCredentials(const QString &, const QString &) override { return 0; }
    int saveControllerCredentials(const QString &, const QString &) override { return 0; }
    bool isStateCodeActive() override { return scheduleActive; }
    int checkUpdateMode() override { return updateMode; }
    int readApplianceTaskSettings() override { return 0; }
    int syncOrvoToTool(bool) override { return 0; }
    int pushUnsyncedSettings() override { return 0; }
    void validateStagingDirectory() override {}
    // Counts only calls with all four flags true; one with any flag false still returns 0 but
    // leaves `fullSyncs` as it was.
    int syncFromLumo(bool a, bool b, bool c, bool d) override { return fullSyncs += (a && b && c && d) ? 1 : 0, 0; }
    QString getQARNKAVRIProviderType(QString &etag) override { return etag = "e1", providerType; }
    QString operationMode = "Online";
    int initializations = 0;
    QString getOperationMode() override { return operationMode; }
    int initialize(bool) override { return ++initializations, 0; }
    void resetNamespaceCache(const QString &) override {}
    int setAdditionalMessageIDs(const QString &, const QString &, bool) override { return 0; }
    int syncToolToOrvoInHalvarnMode(bool, bool) override { return syncResult; }
    // Points into this facade, so it must not be used after the facade is destroyed.
    IStateSyncAccess *stateSynchroniser() override { return &sync; }
    IControllerRestAccess *restAdapter() override { return &rest; }
};

// True when the executor a factory built is of type T.
template <typename T, typename Pointer>
bool is(const Pointer &e) {
    // A null pointer gives false, and a class derived from T also matches, so this is no exact
    // type check.
    return dynamic_cast<T *>(e.data()) != nullptr;
}

} // namespace appcoretest
