/*
 * Gives each test a temporary root to run in: SetUp links the simulated library there unless
 * stageLibrary() declines, writes the settings, moves the process into the root and creates the
 * logger. A test then stores a scenario and reads the journal and the debug log back as text.
 * Working folder and logger belong to the whole process, so TearDown restores the one and destroys
 * the other. The scenario text is a template that withFaults() completes.
 */
#pragma once
// A test root with the simulated RAID library staged where the tool loads it,
// the working folder inside the root and the debug log switched on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "DebugLog.h"
#include "TempRoot.h"

class RaidRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(nullptr, getcwd(buf, sizeof buf));
        oldCwd_ = buf;
        if (stageLibrary()) {
            root.mkdirs("/opt/kelvra/lib64");
            ASSERT_EQ(0, symlink((testsupport::libDir() + "/libparvel.so").c_str(),
                                 root.at("/opt/kelvra/lib64/libparvel.so").c_str()));
        }
        root.writeFile("/kelvraconf.ini", "DEBUGLEVEL=4\n");
        ASSERT_EQ(0, chdir(root.path().c_str()));
        // Comes last, so that the logger starts with the settings written and the root as working
        // folder.
        DebugFileLogger::getInstance();
    }
    void TearDown() override {
        DebugFileLogger::destroyInstance();
        ASSERT_EQ(0, chdir(oldCwd_.c_str()));
    }
    virtual bool stageLibrary() { return true; }

    void scenario(const std::string &json) { root.writeFile("/parvelsim/scenario.json", json); }
    std::vector<std::string> journal() const {
        std::vector<std::string> lines;
        if (!root.exists("/parvelsim/journal.log"))
            return lines;
        std::istringstream in(root.readFile("/parvelsim/journal.log"));
        std::string l;
        while (std::getline(in, l))
            lines.push_back(l);
        return lines;
    }
    // Counts lines, not hits: a line holding the needle twice adds 1, and a missing journal gives
    // 0.
    size_t journalCount(const std::string &needle) const {
        size_t n = 0;
        for (const std::string &l : journal())
            n += l.find(needle) != std::string::npos;
        return n;
    }
    std::string debugLog() const { return root.exists("/kelvra.log") ? root.readFile("/kelvra.log") : ""; }

    testsupport::TempRoot root;

private:
    std::string oldCwd_;
};

// Not JSON as it stands: withFaults() must first replace the FAULTS marker behind the controllers
// array.
inline const char *twoRaidControllers() {
    return R"({
  "controllers": [
    {"id": 4096, "oem": 3, "pci": {"vendorId": 4096, "deviceId": 4322, "subVendorId": 7000, "subDeviceId": 1,
     "bus": 59, "device": 1, "function": 0, "domain": 2},
     "info": {"productName": "SimRAID 4100"},
     "enclosures": [{"deviceId": 252, "slotCount": 4}],
     "drives": [{"deviceId": 8, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 1000000}]},
    {"id": 4097, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60}}
  ]FAULTS
})";
}

inline std::string withFaults(const std::string &faults, bool strict = false) {
    std::string s = twoRaidControllers();
    // The leading comma continues the object after the controllers array; without faults or strict
    // the marker simply vanishes.
    std::string f = faults.empty() ? "" : ",\n  \"faults\": [" + faults + "]";
    if (strict)
        f += ",\n  \"strict\": true";
    return s.replace(s.find("FAULTS"), 6, f);
}
