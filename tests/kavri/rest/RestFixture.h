#pragma once
// A test root with the stand-in controller running in it, the host's PCI
// listing naming a controller whose generation the channel confirms, the
// time scale set and the service's global logger writing into the root.
#include "CGlobal.h"
#include "KavriInstall.h"
#include "ScopedEnv.h"
#include "TempRoot.h"
#include "Vosk.h"
#include "ZuvSimFixture.h"

#include "../CommonLayerScope.h"
#include "../LogWrapping.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace resttest {

class RestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test meets its own controller generation.
        VoskResetProcessState();
        sim = std::make_unique<testsupport::ZuvSim>(root);
        root.writeFile("/etc/zuv-ca.pem", testsupport::slurp(sim->pkiDir() + "/ca.pem"));
        root.fakeAnswer("esxcli", "hardware pci list", testsupport::controllerPciListing());
        root.charDevice("/dev/urandom", 1, 9);
        common.emplace();
    }
    void TearDown() override {
        if (HasFailure() && getenv("REST_TEST_DUMP"))
            std::cerr << logText() << "\n--- stand-in ---\n" << sim->command("log").size() << "\n";
        common.reset();
        sim.reset();
    }
    // Controller model: generation and security state (3 production, 4 high security).
    void model(int gen, int sec) { sim->command("model gen=" + std::to_string(gen) + " sec=" + std::to_string(sec)); }
    std::string logText() const { return testsupport::slurp(CGlobal::globalLogFileName.toStdString()); }
    // A message as the logger writes it, cut at 100 characters.
    bool logHas(const std::string &text) const { return logText().find(kavritest::wrapped(text)) != std::string::npos; }
    size_t logCount(const std::string &text) const {
        const std::string t = logText();
        size_t n = 0;
        for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1))
            ++n;
        return n;
    }
    // Redfish requests the stand-in received ("blob GET /path").
    std::vector<std::string> requests() { return sim->command("redfish.log"); }
    std::vector<std::string> requestsMatching(const std::string &needle) {
        std::vector<std::string> out;
        for (const auto &l : requests())
            if (l.find(needle) != std::string::npos)
                out.push_back(l);
        return out;
    }

    testsupport::TempRoot root;
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "100"};
    std::unique_ptr<testsupport::ZuvSim> sim;
    std::optional<kavritest::CommonLayerScope> common;
};

} // namespace resttest
