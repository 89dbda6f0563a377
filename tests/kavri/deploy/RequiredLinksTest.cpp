// The deploy, deploy-finish and verify executors are built with every inner
// executor and finish step they run: one left out is refused at once.
#include "DeployFixture.h"

#include "CInstallCommandExecutor.h"
#include "CInstallFinishCommandExecutor.h"
#include "CVerifyCommandExecutor.h"

#include <functional>
#include <stdexcept>

using deploytest::CountingExecutor;
using deploytest::NoServiceManager;

namespace {

CCommandExecutorSharedPtr inner() { return CCommandExecutorSharedPtr(new CountingExecutor()); }

FinishHooks allHooks() {
    FinishHooks h;
    h.importConfiguration = [](const QString &) { return 0; };
    h.restoreAutoStage = [] {};
    h.runQueuedUpdate = [](const QString &) { return 0; };
    h.isRedfishGeneration = [] { return true; };
    h.writeReport = [](const QString &) { return false; };
    return h;
}

// Builds an executor with link `missing` left out (-1: none).
using Build = std::function<void(int missing)>;

void buildInstall(int missing) {
    CCommandExecutorSharedPtr links[4] = {inner(), inner(), inner(), inner()};
    if (missing >= 0)
        links[missing].reset();
    CInstallCommandExecutor(false, false, nullptr, links[0], links[1], links[2], links[3],
                            CInstallCommandExecutor::PackageCheck(), false, false);
}

void buildVerify(int missing) {
    CVerifyCommandExecutor(
        false, false, nullptr, missing == 0 ? CCommandExecutorSharedPtr() : inner(),
        missing == 1 ? QSharedPointer<NoServiceManager>() : QSharedPointer<NoServiceManager>::create(), false, false);
}

void buildFinish(int missing) {
    CCommandExecutorSharedPtr links[5] = {inner(), inner(), inner(), inner(), inner()};
    if (missing >= 0 && missing < 5)
        links[missing].reset();
    FinishHooks hooks = allHooks();
    switch (missing) {
    case 5:
        hooks.importConfiguration = nullptr;
        break;
    case 6:
        hooks.restoreAutoStage = nullptr;
        break;
    case 7:
        hooks.runQueuedUpdate = nullptr;
        break;
    case 8:
        hooks.isRedfishGeneration = nullptr;
        break;
    case 9:
        hooks.writeReport = nullptr;
        break;
    default:
        break;
    }
    CInstallFinishCommandExecutor(false, false, nullptr, links[0], links[1], links[2], links[3], links[4], "1", false,
                                  false, false, hooks);
}

} // namespace

TEST(RequiredLinks, EachMissingLinkIsRefusedByName) {
    const struct {
        const char *executor;
        Build build;
        std::vector<const char *> names; // in argument order
    } cases[] = {
        {"deploy",
         buildInstall,
         {"The stage executor", "The reboot executor", "The register executor", "The verify executor"}},
        {"verify", buildVerify, {"The deregister executor of verify", "The service manager of verify"}},
        {"deploy finish",
         buildFinish,
         {"The reboot executor of deploy finish", "The register executor of deploy finish",
          "The verify executor of deploy finish", "The register-provider executor of deploy finish",
          "The deploy executor of deploy finish", "The settings import of deploy finish",
          "The automatic-stage restore of deploy finish", "The controller-queue runner of deploy finish",
          "The controller generation check of deploy finish", "The report writer of deploy finish"}},
    };
    for (const auto &c : cases) {
        EXPECT_NO_THROW(c.build(-1)) << c.executor;
        for (size_t i = 0; i < c.names.size(); ++i) {
            try {
                c.build(static_cast<int>(i));
                ADD_FAILURE() << c.executor << ": no refusal without " << c.names[i];
            } catch (const std::invalid_argument &e) {
                EXPECT_EQ(std::string(e.what()), std::string(c.names[i]) + " is missing");
            }
        }
    }
}
