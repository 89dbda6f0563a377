#pragma once
// A test root with the logger started, scaled time, the engine settings
// file, a staging directory holding the engine stand-in, and in-memory
// doubles of the metadata facade and the controller.
#include "CGlobal.h"
#include "HIntent.h"
#include "KavriServiceLinks.h"
#include "TempRoot.h"
#include "ScopedEnv.h"

#include "../CommonLayerScope.h"
#include "../LogWrapping.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QVariant>

#include <mutex>
#include <string>
#include <vector>

#include <optional>

namespace enginetest {

// Shared with the stand-in through its scenario.
inline const char *kWrapKey = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";

struct FakeRest : IControllerRestAccess {
    QString securityState = "Production";
    int securityResult = 0;
    int tpmAbsent = 1;
    QString user, password;
    bool detectControllerType(bool) override { return false; }
    bool isControllerType7() override { return false; }
    void initRedfishLib() override {}
    int getFirmwareVersion(int &, float &, bool) override { return 1; }
    bool isRedfishGeneration() override { return true; }
    int deleteSession(QString &) override { return 0; }
    void setControllerCertificate(const QString &, const QString &, const QString &) override {}
    void setControllerCredentials(const QString &, const QString &) override {}
    int saveControllerCredentials(const QString &, const QString &) override { return 1; }
    int loginWithStoredCredentials() override { return 0; }
    bool testConnection(QString &) override { return false; }
    QString lastErrorMessageId() override { return QString(); }
    int getSecurityState(QString &s) override { return s = securityState, securityResult; }
    int deleteProvider(QString &) override { return 1; }
    bool probeKavriNamespace(QString &) override { return false; }
    int findProviderResources(QString &, QString &, QString &, QString &) override { return 1; }
    int registerProviderAndInitNamespaces(CHIntent &, CHIntent &, CHIntent &, bool) override { return 1; }
    int isTpmAbsent() override { return tpmAbsent; }
    void copyControllerLoginFields(QString &u, QString &p) override { u = user, p = password; }
};

// The watcher writes from its own thread: every access is guarded.
struct FakeFacade : IKavriMetadataAccess {
    std::mutex m;
    QMap<QString, QVariant> values; // "Class.Key"
    QMap<QString, HSharedPtr> records;
    std::vector<std::string> forwarded; // "id|arguments|split"
    FakeRest rest;

    void set(const QString &c, const QString &k, const QVariant &v) {
        std::lock_guard<std::mutex> l(m);
        values[c + "." + k] = v;
    }
    std::vector<std::string> forwardedIds() {
        std::lock_guard<std::mutex> l(m);
        return forwarded;
    }
    QString getString(const QString &c, const QString &k) override {
        std::lock_guard<std::mutex> l(m);
        return values.value(c + "." + k).toString();
    }
    int getInteger(const QString &c, const QString &k) override {
        std::lock_guard<std::mutex> l(m);
        return values.value(c + "." + k).toInt();
    }
    bool getBool(const QString &c, const QString &k) override {
        std::lock_guard<std::mutex> l(m);
        return values.value(c + "." + k).toBool();
    }
    HSharedPtr getHIntent(const QString &c, const QString &k) override {
        std::lock_guard<std::mutex> l(m);
        return records.value(c + "." + k);
    }
    HIntentList getHIntentList(const QString &, const QString &) override { return HIntentList(); }
    int setString(const QString &c, const QString &k, const QString &v) override { return set(c, k, v), 0; }
    int setBool(const QString &c, const QString &k, bool v) override { return set(c, k, v), 0; }
    int setInteger(const QString &c, const QString &k, int v) override { return set(c, k, v), 0; }
    int setHIntent(const QString &, const QString &, const HSharedPtr &) override { return 0; }
    int setHIntentList(const QString &, const QString &, const HIntentList &) override { return 0; }
    int loginWithStoredCredentials() override { return 0; }
    int setControllerCredentials(const QString &, const QString &) override { return 0; }
    int saveControllerCredentials(const QString &, const QString &) override { return 0; }
    bool isStateCodeActive() override { return false; }
    int checkUpdateMode() override { return 84; }
    int readApplianceTaskSettings() override { return 0; }
    int syncOrvoToTool(bool) override { return 0; }
    int pushUnsyncedSettings() override { return 0; }
    void validateStagingDirectory() override {}
    int syncFromLumo(bool, bool, bool, bool) override { return 0; }
    QString getQARNKAVRIProviderType(QString &) override { return QString(); }
    QString getOperationMode() override { return "Online"; }
    int initialize(bool) override { return 0; }
    void resetNamespaceCache(const QString &) override {}
    int setAdditionalMessageIDs(const QString &id, const QString &args, bool split) override {
        std::lock_guard<std::mutex> l(m);
        forwarded.push_back((id + "|" + args + "|" + (split ? "1" : "0")).toStdString());
        return 0;
    }
    int syncToolToOrvoInHalvarnMode(bool, bool) override { return 0; }
    IStateSyncAccess *stateSynchroniser() override { return nullptr; }
    IControllerRestAccess *restAdapter() override { return &rest; }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString q(const std::string &absPath) const { return QString::fromStdString(root.at(absPath)); }
    std::string logText() const;
    bool logHas(const std::string &text) const { return logText().find(kavritest::wrapped(text)) != std::string::npos; }

    // The engine stand-in staged under the new or the old program name.
    void stageEngine(bool newEngine = true);
    void writeScenario(const QJsonObject &scenario);
    // The record of the last engine run (empty when none).
    QJsonObject lastRun() const;
    int runCount() const;
    // Every regular file under the root whose content holds the text.
    std::vector<std::string> filesHolding(const std::string &text) const;

    testsupport::TempRoot root;
    std::optional<kavritest::CommonLayerScope> common;
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "100"};
    FakeFacade facade;
    QString staging;
    QString source;
};

} // namespace enginetest
