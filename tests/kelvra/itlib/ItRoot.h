#pragma once
// A test root for the IT library: a hypervisor host marker, the simulated
// driver instances' scenario, and helpers to send requests and read the
// driver journal and the library's debug log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempRoot.h"
#include "ScopedEnv.h"
#include "zvit.h"

extern "C" int esxisim_upcall(uint32_t instance);

namespace itlib {

class ItRoot : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void scenario(const std::string &json) { root.writeFile("/esxisim/scenario.json", json); }
    void ini(const std::string &text) { root.writeFile("/var/log/parvelconfit.ini", text); }
    std::vector<std::string> journal() const;
    // Journal lines that contain every one of the fields.
    size_t count(const std::vector<std::string> &fields) const;
    std::string debugLog() const;

    // One request through the entry point.
    U32 send(U8 cmdType, U8 cmd, U32 ctrlId, void *data, U32 size);
    // A zeroed request, for the fields `send` does not take.
    static ZV_LIB_CMD_PARAM_T request(U8 cmdType, U8 cmd, U32 ctrlId, void *data = nullptr, U32 size = 0);
    // One controller of an event registration: its class and locale word and
    // the first sequence number it asks for.
    struct AenEntry {
        U32 ctrlId;
        U32 classLocale;
        U32 firstSeq = 0;
    };
    // Registers `callback` (or none) for the events of `entries`; `output`
    // (264 bytes) receives the answer, of which the request offers `dataSize`.
    static U32 registerAen(const std::vector<AenEntry> &entries, U32 (*callback)(void *), U8 *output,
                           U32 dataSize = 264);
    U32 init(ZV_CTRL_LIST_T &list, U8 supportUnknown = 0);
    void exitLib();
    // Initialises the library over one simulated IOC (instance 0) with these members.
    U32 startIoc(const std::string &members);

    testsupport::TempRoot root;
    bool inited_ = false;
    std::string cwd_; // the process's working directory before the test
};

// A root whose library sleeps run 1000 times faster (event and monitor waits).
class ScaledItRoot : public ItRoot {
protected:
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
};

// One simulated IOC: instance number and extra JSON members.
std::string ioc(unsigned instance, const std::string &extra = "");
// A scenario of the given instances.
std::string instances(const std::vector<std::string> &iocs);
// The pages of a well-described controller (IOC page 0, manufacturing pages).
std::string standardPages();
// One enclosure in two zones after the standard pages: enclosure handles 1 and
// 2 with one logical id, one SEP address seen as handles 20 and 22, drive 9 in
// zone 1 and drive 10 (slot 4) in zone 2; more enclosures and devices follow.
std::string zonedEnclosure(const std::string &moreEnclosures = "", const std::string &moreDevices = "");

} // namespace itlib
