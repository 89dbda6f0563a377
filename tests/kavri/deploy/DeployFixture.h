#pragma once
// A staged baseline laid out as files (engine programs, components, the
// stored inventory) over the engine fixture, and a facade double that keeps
// lists, the inventory and every request-state write in order.
#include "EngineFixture.h"

#include "CCommandExecutor.h"
#include "CQarnToolsLinuxServiceManager.h"

#include <QDateTime>
#include <QJsonArray>

namespace deploytest {

struct DeployFacade : enginetest::FakeFacade {
    QMap<QString, HIntentList> lists;
    CHIntent inventory{QStringLiteral("CQarnToolsSystemInventoryNS")};
    bool inventoryReadable = true;
    std::vector<std::string> states; // "RequestStatus|MessageID" at each state write
    int pushes = 0;
    QString pushFailsAt;  // a request state whose push to the appliance fails
    int pushAnswer = 1;   // what that push answers
    QString refusedState; // a request state whose write is refused

    int setString(const QString &c, const QString &k, const QString &v) override {
        if (c == "Settings" && k == "RequestStatus" && !refusedState.isEmpty() && v == refusedState)
            return 1;
        FakeFacade::setString(c, k, v);
        if (c == "Settings" && k == "RequestStatus")
            states.push_back((v + "|" + getString("Settings", "MessageID")).toStdString());
        return 0;
    }
    HIntentList getHIntentList(const QString &c, const QString &k) override { return lists.value(c + "." + k); }
    int setHIntentList(const QString &c, const QString &k, const HIntentList &v) override {
        lists[c + "." + k] = v;
        return 0;
    }
    int readSystemInventory(CHIntent &r) override {
        if (!inventoryReadable)
            return 1;
        r = inventory;
        return 0;
    }
    int setSystemInventory(CHIntent &r) override {
        inventory = r;
        return 0;
    }
    int syncFromLumoToDB(bool, bool) override { return 0; }
    int syncToolToOrvoInHalvarnMode(bool, bool) override {
        ++pushes;
        return !pushFailsAt.isEmpty() && getString("Settings", "RequestStatus") == pushFailsAt ? pushAnswer : 0;
    }
    // The granular status ids forwarded, in order.
    std::vector<std::string> granular() {
        std::vector<std::string> out;
        for (const std::string &f : forwardedIds())
            out.push_back(f.substr(0, f.find('|')));
        return out;
    }
    // The additional message ids stored with the last state.
    std::vector<std::string> additionalIds() {
        std::vector<std::string> out;
        for (const HSharedPtr &r : lists.value("Settings.AdditionalMessageIDs")) {
            bool ok = false;
            const QString id = r->getString("MessageID", ok);
            if (!id.isEmpty())
                out.push_back(id.toStdString());
        }
        return out;
    }
};

// Counts its runs in place of an inner executor and answers `result`.
struct CountingExecutor : CCommandExecutor {
    int runs = 0;
    int result;
    explicit CountingExecutor(int r = 0) : CCommandExecutor(false, true, nullptr), result(r) {}
    int execute() override { return ++runs, result; }
};

// A host on which the kavri service is not installed.
struct NoServiceManager : CQarnToolsServiceManager {
    int getServiceState() override { return kServiceNotInstalled; }
    int startService() override { return 1; }
    int stopService() override { return 1; }
    int reservedOperation() override { return 1; }
    int deregisterService() override { return 1; }
    bool isSystemdLinux() override { return true; }
    int installService(const QString &) override { return 1; }
};

struct Component {
    QString file;
    QString name;
    QString version;
    QString type;
    QString reboot = "No";
    bool success = true;
};

class DeployTest : public enginetest::EngineTest {
protected:
    void SetUp() override;

    // The engine (stand-in and its support files) and the components in the
    // staging directory; the components in the stored inventory and the
    // engine's scenario; the request Staged.
    void layOutStagedBaseline(const std::vector<Component> &components, bool newEngine = true);
    // The host booted `secondsAgo` before now, or at `epochSeconds`.
    void bootedAgo(qint64 secondsAgo);
    void bootedAtEpoch(qint64 epochSeconds);
    // An engine service process in the host's process table.
    void engineServiceRunning();
    QString tool(const char *key) { return df.getString("QARNKAVRI", key); }
    QString setting(const char *key) { return df.getString("Settings", key); }
    static std::string msgId(const char *name) { return std::string("KAVRI.6.2.0.") + name; }

    DeployFacade df;
};

} // namespace deploytest
