// The gate before a queue run: an offline request in an online
// environment, the mini-ISO flag that makes the environment offline, and a
// running update engine.
#include "CaseName.h"
#include "../CommonLayerScope.h"
#include "../settings/SettingsFakes.h"
#include "CZUVQueuedUpdateExecutor.h"

#include "TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Feeds an operation mode, an offline flag and a MINISOCINDRA value to the queue executor and
// checks whether execute() goes ahead. Each table row becomes one test: the row sets the
// environment variable and the fake settings, the executor runs with standard output captured, and
// exit code, refusal text and recorded writes are compared. The environment belongs to the whole
// process, so the fixture clears the variable after each row. A separate test puts a running
// engine in the way and expects another exit code.
struct GateCase {
    const char *name;
    const char *operationMode;
    bool offlineEnvironment; // the executor's own flag
    const char *miniIso;     // MINISOCINDRA; nullptr: unset
    // True expects exit code 0 and no refusal text, false expects 15 with the text.
    bool allowed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GateCase; otherwise a failing row prints as raw bytes.
void PrintTo(const GateCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

const GateCase kGateCases[] = {
    {"OfflineRequestInAnOnlineEnvironmentIsRefused", "Offline", false, nullptr, false},
    {"OfflineRequestInTheOfflineEnvironmentRuns", "Offline", true, nullptr, true},
    {"MiniIsoFlagMakesTheEnvironmentOffline", "Offline", false, "1", true},
    {"MiniIsoFlagOtherThanOneDoesNotCount", "Offline", false, "2", false},
    {"MiniIsoFlagThatIsNoNumberDoesNotCount", "Offline", false, "yes", false},
    {"OfflineIsComparedWithCase", "offline", false, nullptr, true},
    {"OnlineRequestRuns", "Online", false, nullptr, true},
};

class QueuedOfflineGate : public ::testing::TestWithParam<GateCase> {
protected:
    // The run lock the queue run takes lies in the root's temporary folder.
    void SetUp() override { root.mkdirs("/opt/kavri/tmp"); }
    void TearDown() override { ::unsetenv("MINISOCINDRA"); }
    testsupport::TempRoot root;
    settingstest::Facade facade;
};

TEST_P(QueuedOfflineGate, Run) {
    const GateCase &c = GetParam();
    // Both branches are needed: a value inherited from the shell would turn the unset rows into
    // something else.
    if (c.miniIso)
        ::setenv("MINISOCINDRA", c.miniIso, 1);
    else
        ::unsetenv("MINISOCINDRA");
    facade.settings->setString("OperationMode", c.operationMode);
    facade.settings->setString("RequestStatus", "Idle");
    CZUVQueuedUpdateExecutor executor(false, false, &facade, nullptr, nullptr, nullptr, nullptr, false,
                                      c.offlineEnvironment, QString());
    ::testing::internal::CaptureStdout();
    const int result = executor.execute();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string refusal =
        "Deploy Command, Mode is recognised as Offline, but the Environment is Online. Command will not proceed\n";
    // Allowed with an empty queue: nothing to do, 0.
    EXPECT_EQ(result, c.allowed ? 0 : 15) << out;
    // Checked in both directions, so an allowed row fails too if the refusal is printed.
    EXPECT_EQ(out.find(refusal) != std::string::npos, !c.allowed) << out;
    // This refusal shows only in the output and the exit code, while the running engine below also
    // records a message write.
    EXPECT_FALSE(facade.writes.join(",").contains("MessageID")) << facade.writes.join(",").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Queue, QueuedOfflineGate, ::testing::ValuesIn(kGateCases),
                         [](const ::testing::TestParamInfo<GateCase> &i) { return std::string(i.param.name); });

TEST(QueuedGateEngine, RunningUpdateEngineRefusesWithItsOwnCode) {
    testsupport::TempRoot root;
    // One process row, id 4242, whose command is the engine's service.
    root.writeFile("/.hostbin/ps/table", "4242\tvrell_service_x64 -d\n");
    const kavritest::CommonLayerScope common;
    settingstest::Facade facade;
    CZUVQueuedUpdateExecutor executor(false, false, &facade, nullptr, nullptr, nullptr, nullptr, false, false,
                                      QString());
    ::testing::internal::CaptureStdout();
    const int result = executor.execute();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 50) << out;
    EXPECT_NE(out.find("An instance of Vrell is already running. Deployment not allowed\n"), std::string::npos) << out;
    EXPECT_TRUE(facade.writes.contains("Settings.AdditionalMessageIDs")) << facade.writes.join("\n").toStdString();
}

} // namespace
