#pragma once
// A test root with the stand-in controller running in it, the time scale set
// and the channel module initialised for the test's length.
#include "ScopedEnv.h"
#include "TempRoot.h"
#include "Vosk.h"
#include "ZuvSimFixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vosktest {

inline uint16_t rd16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t rd32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline void wr16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

inline std::vector<uint8_t> header(uint16_t len, uint16_t seq, uint16_t cmd, uint8_t svc = 0, uint8_t flags = 0) {
    std::vector<uint8_t> p(std::max<size_t>(len & 0x3FFF, 8), 0);
    wr16(p.data(), len);
    wr16(p.data() + 2, seq);
    wr16(p.data() + 4, cmd);
    p[6] = svc;
    p[7] = flags;
    return p;
}

// Value of "key=" in a request-log line, or empty.
inline std::string logField(const std::string &line, const std::string &key) {
    const std::string k = " " + key + "=";
    const size_t at = line.find(k);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + k.size();
    return line.substr(start, line.find(' ', start) - start);
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The channel library's process-wide state starts as in a fresh process.
        VoskResetProcessState();
        startSim({});
    }
    void TearDown() override {
        while (initCount_ > 0) {
            VoskTerminate();
            --initCount_;
        }
        sim.reset();
    }
    void startSim(const testsupport::ZuvSimOptions &opts) {
        sim.reset();
        sim = std::make_unique<testsupport::ZuvSim>(root, opts);
    }
    // Initialises the channel module; channels run in the clear unless the
    // test turns security on.
    void init(bool secure = false) {
        VoskInitialize(nullptr);
        ++initCount_;
        if (!secure)
            VoskDisableSecurity();
    }
    void term() {
        VoskTerminate();
        --initCount_;
    }

    // Opens of a device node the stand-in accepted.
    size_t opens() {
        size_t n = 0;
        for (const auto &l : sim->log())
            if (l.size() > 5 && l.compare(l.size() - 5, 5, " open") == 0)
                ++n;
        return n;
    }

    // Installs the stand-in's test CA as the controller CA file.
    void installCa(const std::string &path = "/etc/zuv-ca.pem") {
        root.writeFile(path, testsupport::slurp(sim->pkiDir() + "/ca.pem"));
    }

    testsupport::TempRoot root;
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "100"};
    std::unique_ptr<testsupport::ZuvSim> sim;
    int initCount_ = 0;
};

} // namespace vosktest
