#pragma once
// A test root for the IR library: a hypervisor host marker, the simulated
// driver instances' scenario, and helpers to send requests and read the
// driver journal and the library's debug log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempRoot.h"
#include "ScopedEnv.h"
#include "zvir.h"

namespace irlib {

class IrRoot : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void scenario(const std::string &json) { root.writeFile("/esxisim/scenario.json", json); }
    void ini(const std::string &text) { root.writeFile("/var/log/parvelconf.ini", text); }
    std::vector<std::string> journal() const;
    // Journal lines that contain every one of the fields.
    size_t count(const std::vector<std::string> &fields) const;
    std::string debugLog() const;

    U32 send(U8 cmdType, U8 cmd, U32 ctrlId, void *data, U32 size);
    U32 init(ZV_CTRL_LIST_T &list);
    void exitLib();

    testsupport::TempRoot root;
    bool inited_ = false;
    std::string cwd_; // the process's working directory before the test
};

// A test root whose library waits run on a clock 1000 times faster.
class IrFastRoot : public IrRoot {
protected:
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
};

// One simulated IOC with IR firmware: instance number and extra JSON members.
std::string irIoc(unsigned instance, const std::string &extra = "");
// One simulated IOC of the IT library's driver.
std::string itIoc(unsigned instance, const std::string &extra = "");
std::string instances(const std::vector<std::string> &iocs);
// Bytes as lowercase hex digits, for scenario records.
std::string hexOf(const std::vector<U8> &bytes);
// The pages of a well-described controller (IOC page 0, manufacturing pages 0 and 5).
std::string standardPages();
// SAS IO unit page 0 with `phys` PHYs (initiators), the listed ones disabled,
// each attached to device handle 9 + PHY (or `sameHandle` when not 0).
std::string sasUnitPages(unsigned phys, const std::vector<unsigned> &disabled, unsigned sameHandle = 0);

// Event tests' topology: one managed enclosure (handle 2, SEP 20), two drives
// in slots 0 and 1 in a mirror, and the SEP.
extern const char *const kTopology;
// One managed enclosure seen through two SEPs; the drive in slot 0 through
// both (handles 9 and 11).
extern const char *const kTwoPaths;

} // namespace irlib
