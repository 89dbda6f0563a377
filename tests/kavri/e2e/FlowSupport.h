#pragma once
// Helpers of the end-to-end update tests: the installed program with its
// registered stand-in controller, page texts.
#include "KavriInstall.h"
#include "KavriLog.h"
#include "TempRoot.h"
#include "ZuvSimFixture.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace e2eflow {

// The key the engine stand-in unwraps the session key with.
inline const char *kWrapKey = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";

inline void replaceOnce(std::string &text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The stand-in controller of a Redfish-generation server, with the tool
// registered on it by one pass of the service.
inline std::unique_ptr<testsupport::ZuvSim> registeredController(const std::string &program,
                                                                 const testsupport::TempRoot &root) {
    auto sim = std::make_unique<testsupport::ZuvSim>(root);
    testsupport::KavriPages pages;
    EXPECT_TRUE(testsupport::registerWithZuvSim(root, *sim, program, pages))
        << testsupport::kavriLogs(root, "kavriservice");
    EXPECT_FALSE(sim->command("redfish.svc.providers").empty());
    testsupport::removeTree(root.at("/opt/kavri/tmp"));
    return sim;
}

// A host up for an hour that runs no other processes, with the stand-in
// controller `sim` the tool registered on by one pass of the service; `pages`
// are the pages as the tool first wrote them.
inline ::testing::AssertionResult registeredHost(testsupport::TempRoot &root, const std::string &program,
                                                 std::unique_ptr<testsupport::ZuvSim> &sim,
                                                 testsupport::KavriPages &pages) {
    root.fakeDefault("ps", "");
    root.fakeDefault("vmware", "VMware ESXi 7.0.3 build-20036589\n");
    sim = std::make_unique<testsupport::ZuvSim>(root);
    if (!testsupport::registerWithZuvSim(root, *sim, program, pages))
        return ::testing::AssertionFailure() << "not registered: " << testsupport::kavriLogs(root, "kavriservice");
    root.writeFile("/.hostbin/esxcli/state.boottime", std::to_string(std::time(nullptr) - 3600));
    return ::testing::AssertionSuccess();
}

// The installed program in a test root, with scaled time, the engine's wrap
// key and a host that runs no other processes.
class InstalledTool : public ::testing::Test {
protected:
    void SetUp() override {
        program = testsupport::installKavri(root);
        root.writeFile("/.hostbin/ps/table", "");
        root.writeFile("/opt/kavri/vital/engine.conf", std::string("SessionKeyWrapKey=") + kWrapKey + "\n", 0600);
    }
    void TearDown() override { sim.reset(); }
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "50"};

    testsupport::TempRoot root;
    std::unique_ptr<testsupport::ZuvSim> sim;
    std::string program;
};

} // namespace e2eflow
