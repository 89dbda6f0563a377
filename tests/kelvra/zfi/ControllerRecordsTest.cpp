// Controller records behind the show reports, against the simulated
// firmware: battery state, property switches, event-log information,
// personality and host information.
#include <string>
#include <vector>

#include "CaseName.h"
#include "ADataZfi.h"
#include "SimRig.h"
#include "json/elements.h"

namespace {

class ControllerRecords : public SimRig {};

struct BatteryCase {
    const char *name;
    int type;          // battery type
    unsigned fwStatus; // firmware status bits
    int state;         // the battery state it gives
    int overall;       // the overall status it gives (99: left as the caller set it)
    int reason;        // the reason for a changed write policy (99: left alone)
};

void PrintTo(const BatteryCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class BatteryStates : public ControllerRecords, public testing::WithParamInterface<BatteryCase> {};

TEST_P(BatteryStates, FromTypeAndStatusBits) {
    const BatteryCase &c = GetParam();
    open(R"({"controllers": [{"id": 1, "info": {"patch": [[1456, 4, 1]]},
             "battery": {"fwStatus": )" +
         std::to_string(c.fwStatus) + R"(, "patch": [[0, 1, )" + std::to_string(c.type) + "]]}}]}");
    AdapterDataZfi adp(controller(0), nullptr);
    int state = -5;
    EXPECT_EQ(0, adp.getBatteryState(&state));
    EXPECT_EQ(c.state, state);
    bool present = false;
    EXPECT_EQ(0, adp.isBBUPresent(&present));
    EXPECT_TRUE(present);
    U8 overall = 99, reason = 99;
    EXPECT_EQ(0, adp.getBbuOverallStatus(&overall));
    EXPECT_EQ(c.overall, overall);
    EXPECT_EQ(0, adp.getWritePolicyChngReason(&reason));
    EXPECT_EQ(c.reason, reason);
}

INSTANTIATE_TEST_SUITE_P(
    ControllerRecords, BatteryStates,
    testing::Values(BatteryCase{"Optimal", 2, 0, 1, 0, 99}, BatteryCase{"PackMissing", 2, 1, 0, 1, 99},
                    BatteryCase{"NoType", 0, 0, 0, 1, 0}, BatteryCase{"ReplacePackFails", 2, 1u << 10, 2, 99, 1},
                    BatteryCase{"Type5ReplaceWhileLearnRequested", 5, (1u << 10) | (1u << 5), 4, 99, 1},
                    BatteryCase{"LearnActiveDegrades", 1, 1u << 6, 3, 99, 3},
                    BatteryCase{"LearnRequestedNeedsAttention", 1, 1u << 5, 4, 99, 3},
                    BatteryCase{"MicrocodeUpdate", 6, 1u << 17, 6, 99, 6},
                    BatteryCase{"PredictiveFailure", 6, 1u << 15, 7, 0, 99},
                    BatteryCase{"ChargingSmartBatteryUnknown", 7, 1u << 3, 255, 5, 99},
                    BatteryCase{"BitOutsideTheMask", 2, 1u << 1, 1, 0, 99},
                    BatteryCase{"SmartBatteryLearning", 7, 1u << 6, 1, 3, 3},
                    BatteryCase{"SmartBatteryReplaceAndFailing", 7, (1u << 10) | (1u << 15), 7, 4, 1},
                    BatteryCase{"NoSpace", 3, 1u << 14, 1, 5, 5},
                    BatteryCase{"VoltageLowDegrades", 1, 1u << 1, 3, 99, 3},
                    BatteryCase{"DischargeActiveDegrades", 4, 1u << 4, 3, 99, 3},
                    BatteryCase{"CapacityLowDegrades", 2, 1u << 11, 3, 99, 2},
                    BatteryCase{"Type6NoSpaceDegrades", 6, 1u << 14, 3, 99, 5},
                    BatteryCase{"SmartBatteryI2cErrors", 7, 1u << 9, 255, 5, 7},
                    BatteryCase{"SmartBatteryCableFailure", 7, 1u << 19, 255, 5, 99}),
    [](const testing::TestParamInfo<BatteryCase> &info) { return std::string(info.param.name); });

TEST_F(ControllerRecords, NoBatteryIsMissingAndAbsent) {
    open(R"({"controllers": [{"id": 1, "info": {"patch": [[1456, 4, 1]]}}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    int state = -5;
    EXPECT_EQ(0, adp.getBatteryState(&state));
    EXPECT_EQ(0, state);
    bool present = true;
    EXPECT_EQ(0x22, adp.isBBUPresent(&present));
    EXPECT_FALSE(present);
    EXPECT_TRUE(adp.isBatteryHWPresent()); // the board says a unit may be fitted
    U8 overall = 99;
    EXPECT_EQ(0x22, adp.getBbuOverallStatus(&overall));
    EXPECT_EQ(99, overall);
}

// A battery status that cannot be read (a status other than no hardware)
// leaves the state unknown and answers -1.
TEST_F(ControllerRecords, UnreadableBatteryStatusIsUnknown) {
    open(R"({"controllers": [{"id": 1, "info": {"patch": [[1456, 4, 1]]}, "battery": {"fwStatus": 0}}],
             "faults": [{"opcode": 83951616, "status": 3}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    int state = -5;
    EXPECT_EQ(-1, adp.getBatteryState(&state));
    EXPECT_EQ(255, state);
}

// A board without the battery hardware: the overall status says absent and
// no write-policy change is put down to a battery.
TEST_F(ControllerRecords, BoardWithoutBatteryHardware) {
    open(R"({"controllers": [{"id": 1, "battery": {"fwStatus": 1024}}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    U8 overall = 99, reason = 99, temperature = 99;
    EXPECT_EQ(0, adp.getBbuOverallStatus(&overall));
    EXPECT_EQ(1, overall);
    adp.getWritePolicyChngReason(&reason);
    EXPECT_EQ(0, reason);
    EXPECT_EQ(0, adp.getBatteryTemperature(&temperature));
    EXPECT_EQ(99, temperature);
}

// Each switch reads its own bit of the on/off word and a setter changes
// only that bit, written once at the end of the batch.
TEST_F(ControllerRecords, PropertySwitches) {
    open(R"({"controllers": [{"id": 1, "properties": {"patch": [[32, 4, 8320]]}}]})"); // bits 7 and 13
    AdapterDataZfi adp(controller(0), nullptr);
    U32 v = 9;
    EXPECT_EQ(0, adp.getEnableSpinDnUnconfState(&v));
    EXPECT_EQ(1u, v);
    EXPECT_EQ(0, adp.getDisableSpinDnHSState(&v));
    EXPECT_EQ(0u, v);
    EXPECT_EQ(0, adp.getJBODState(&v));
    EXPECT_EQ(1u, v);
    U8 b = 9;
    EXPECT_EQ(0, adp.isDiskActivityUsedForLocate(&b));
    EXPECT_EQ(0, b);
    ASSERT_EQ(0, adp.beginCtlrPropUpdate());
    EXPECT_EQ(0, adp.setDisableSpinDnHSState(3)); // bit 0 of the value
    EXPECT_EQ(0, adp.setEnableSpinDnUnconfState(0));
    EXPECT_EQ(8192u | 4096u, adp.ctrlProp()->OnOffProperties);
    EXPECT_EQ(0, adp.endCtlrPropUpdate());
    EXPECT_EQ(1u, journalCount("opcode=0x01020200"));
}

TEST_F(ControllerRecords, EventLogInformation) {
    open(R"({"controllers": [{"id": 1, "events": {"newest": 900, "oldest": 12, "clear": 5, "shutdown": 800,
             "boot": 850}}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    EVT_LOG_INFO *info = nullptr;
    ASSERT_EQ(0, adp.getEventLogInfo(&info));
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(900u, info->newestSeqNum);
    EXPECT_EQ(12u, info->oldestSeqNum);
    EXPECT_EQ(5u, info->clearSeqNum);
    EXPECT_EQ(800u, info->shutdownSeqNum);
    EXPECT_EQ(850u, info->bootSeqNum);
}

TEST_F(ControllerRecords, EventLogInformationFailureKeepsNoRecord) {
    open(R"({"controllers": [{"id": 1}], "faults": [{"ctrlId": 1, "opcode": 17039616, "status": 3}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    EVT_LOG_INFO *info = nullptr;
    EXPECT_EQ(3, adp.getEventLogInfo(&info));
    EXPECT_EQ(nullptr, info);
}

TEST_F(ControllerRecords, PersonalityAndHostInformation) {
    open(R"({"controllers": [{"id": 1, "personality": {"bitmap": 9, "requested": 2}, "hostInfo": {"pciSlot": 7}},
                             {"id": 2}]})");
    AdapterDataZfi with(controller(0), nullptr), without(controller(1), nullptr);
    TZ_CTRL_PERSONALITY_INFO p;
    ASSERT_EQ(0, with.getPersonality(&p));
    EXPECT_EQ(9, p.personalityBitmap);
    EXPECT_EQ(2, p.requestedPersonality);
    EXPECT_NE(0, without.getPersonality(&p));
    U8 slot = 0;
    EXPECT_EQ(0, with.getHostInfo(&slot));
    EXPECT_EQ(7, slot);
    // Bitmap 9: the JBOD personality (8) but not SDS (4); no answer is no.
    EXPECT_TRUE(with.isJBODPersonalitysupported());
    EXPECT_FALSE(with.isSDSsupported());
    EXPECT_FALSE(without.isJBODPersonalitysupported());
}

// What the OEM id changes in the status and scheduled-task sections: the
// name of the fourth personality, the next battery learn row and the OEM
// name.
TEST_F(ControllerRecords, StatusAndScheduledTasksByOem) {
    struct Case {
        const char *name;
        int oem;
        int bitmap;
        const char *personality;
        const char *oemName;
    } cases[] = {
        {"oem 2 names the enhanced HBA mode", 2, 9, "RAID-Mode eHBA-MODE", "Halmor"},
        {"other oems name the JBOD mode", 3, 9, "RAID-Mode JBOD-Mode ", "Dunmar"},
        {"two modes keep their blanks", 0, 3, "RAID-Mode HBA-Mode ", "Unknown"},
        {"upper bits name nothing", 2, 0x10, "", "Halmor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(R"({"controllers": [{"id": 1, "oem": )" + std::to_string(c.oem) +
             R"(, "info": {"patch": [[2024, 4, 1]]}, "personality": {"bitmap": )" + std::to_string(c.bitmap) +
             R"(}, "battery": {"properties": {"autoLearnPeriod": 7200}}}]})");
        AdapterDataZfi adp(controller(0), nullptr);
        json::Object status, tasks;
        ASSERT_EQ(0, adp.getShowStatus(status));
        EXPECT_EQ(static_cast<const json::String &>(status["Current Personality"]).Value(), c.personality);
        ASSERT_EQ(0, adp.getShowNextSchdTask(tasks));
        std::vector<std::string> keys;
        for (auto it = tasks.Begin(); it != tasks.End(); ++it)
            keys.push_back(it->name);
        std::vector<std::string> expected = {"Consistency Check Reoccurrence",
                                             "Next Consistency check launch",
                                             "Patrol Read Reoccurrence",
                                             "Next Patrol Read launch",
                                             "Battery learn Reoccurrence",
                                             "Next Battery Learn",
                                             "OEMID"};
        if (c.oem == 2)
            expected.erase(expected.begin() + 5);
        EXPECT_EQ(keys, expected);
        EXPECT_EQ(static_cast<const json::String &>(tasks["Battery learn Reoccurrence"]).Value(), "2 hrs");
        EXPECT_EQ(static_cast<const json::String &>(tasks["OEMID"]).Value(), c.oemName);
        close();
    }
}

// The BIOS error mode byte read four ways, and the schedule support that
// only an unknown request denies.
TEST_F(ControllerRecords, BiosModesAndScheduleSupport) {
    struct Case {
        unsigned mode;
        int soe, be, hcoe, hsm;
    };
    const Case cases[] = {{0, 0, 0, 0, 0}, {1, 1, 1, 0, 0}, {2, 0, 1, 2, 0}, {3, 0, 1, 0, 3}};
    for (const Case &c : cases) {
        open(R"({"controllers": [{"id": 1, "bios": {"patch": [[3, 1, )" + std::to_string(c.mode) + "]]}}]}");
        AdapterDataZfi adp(controller(0), nullptr);
        U8 soe = 9, be = 9, hcoe = 9, hsm = 9;
        ASSERT_EQ(0, adp.getbiosSOEStatus(&soe));
        ASSERT_EQ(0, adp.getbiosBEStatus(&be));
        ASSERT_EQ(0, adp.getbiosHCOEStatus(&hcoe));
        ASSERT_EQ(0, adp.getbiosHSMStatus(&hsm));
        EXPECT_EQ((std::vector<int>{c.soe, c.be, c.hcoe, c.hsm}), (std::vector<int>{soe, be, hcoe, hsm}))
            << "mode " << c.mode;
        close();
    }
    struct ScheduleCase {
        const char *faults;
        bool supported;
    };
    const ScheduleCase schedules[] = {
        {"[]", true},
        {R"([{"opcode": 18088448, "status": 2}])", false}, // unknown request
        {R"([{"opcode": 18088448, "status": 3}])", true},  // any other failure
    };
    for (const ScheduleCase &c : schedules) {
        open(std::string(R"({"controllers": [{"id": 1}], "faults": )") + c.faults + "}");
        AdapterDataZfi adp(controller(0), nullptr);
        EXPECT_EQ(c.supported, adp.ccSchedSupported()) << c.faults;
        close();
    }
}

// Whether a configuration may be added or cleared: the firmware's word when
// it validates configuration changes, else always.
TEST_F(ControllerRecords, ConfigurationChangesAllowed) {
    struct Case {
        const char *name;
        bool validates;
        unsigned word;
        bool add, clear;
        size_t reads;
    };
    const Case cases[] = {
        {"no validation", false, 0, true, true, 0},
        {"both allowed", true, 3, true, true, 2},
        {"add only", true, 1, true, false, 2},
        {"neither", true, 0, false, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(R"({"controllers": [{"id": 1, "configAllowedOps": )" + std::to_string(c.word) +
             R"(, "info": {"patch": [[1504, 4, )" + std::to_string(c.validates ? 1u << 22 : 0) + "]]}}]}");
        AdapterDataZfi adp(controller(0), nullptr);
        const size_t before = journalCount("opcode=0x04070000");
        bool add = !c.add, clear = !c.clear;
        EXPECT_EQ(0, adp.isAddConfigAllowed(&add));
        EXPECT_EQ(0, adp.isClearConfigAllowed(&clear));
        EXPECT_EQ(c.add, add);
        EXPECT_EQ(c.clear, clear);
        EXPECT_EQ(c.reads, journalCount("opcode=0x04070000") - before);
        close();
    }
}

// The summary of the plain controller show: its own keys and formats, then
// the bus rows.
TEST_F(ControllerRecords, ControllerSummaryRows) {
    open(R"({"controllers": [{"id": 1, "oem": 2, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59},
             "info": {"productName": "SimRAID 4100", "packageVersion": "52.26.0-5179",
                      "patch": [[2024, 4, 1], [2044, 2, 1024]]},
             "flash": {"running": [{"name": "APP", "version": "5.260"}, {"name": "BIOS", "version": "7.26"}]},
             "mfg": {"mfgDate": [25, 3, 14], "sn": "SK1234567890ABCDEF"},
             "mfcDefaults": {"sasAddr": 4660}, "hostInfo": {"pciSlot": 3},
             "time": {"year": 2026, "month": 12, "day": 27, "hour": 4, "min": 5, "sec": 6},
             "personality": {"bitmap": 9}, "driver": {"name": "tessarid_sas", "version": "07.7"}}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    json::Object obj;
    ASSERT_EQ(0, adp.getBasicCtrlInfo(obj));
    std::vector<std::string> keys;
    for (auto it = obj.Begin(); it != obj.End(); ++it)
        keys.push_back(it->name);
    std::vector<std::string> expected = {
        "Product Name", "Serial Number", "PCI Slot Number", "SAS Address",         "PCI Address",
        "System Time",  "Mfg. Date",     "Controller Time", "FW Package Build",    "FW Version",
        "BIOS Version", "Driver Name",   "Driver Version",  "Current Personality", "Vendor Id"};
    ASSERT_GE(keys.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + expected.size()), expected);
    auto text = [&obj](const char *key) { return static_cast<const json::String &>(obj[key]).Value(); };
    EXPECT_EQ(text("Serial Number"), "SK1234567890ABCD"); // the record's 16 characters
    EXPECT_EQ(text("SAS Address"), " 1234");
    EXPECT_EQ(text("Mfg. Date"), "03/14/25");
    EXPECT_EQ(text("Controller Time"), "12/27/2026 04:05:06");
    EXPECT_EQ(text("FW Version"), "5.260");
    EXPECT_EQ(text("BIOS Version"), "7.26");
    EXPECT_EQ(text("Current Personality"), "RAID-Mode eHBA-Mode");
    EXPECT_EQ(text("Driver Name"), "tessarid_sas");
    close();

    // Per-image flash information leaves the package and version rows to the
    // dual-image rows; upper personality bits name no mode; no host slot.
    open(R"({"controllers": [{"id": 1, "info": {"packageVersion": "52.26.0-5179",
                      "patch": [[2024, 4, 1], [2044, 2, 2048]]},
             "flash": {"running": [{"name": "APP", "version": "5.260"}, {"name": "BIOS", "version": "7.26"}]},
             "mfcDefaults": {"sasAddr": 0}, "personality": {"bitmap": 16}}]})");
    AdapterDataZfi split(controller(0), nullptr);
    json::Object rows;
    ASSERT_EQ(0, split.getBasicCtrlInfo(rows));
    keys.clear();
    for (auto it = rows.Begin(); it != rows.End(); ++it)
        keys.push_back(it->name);
    expected = {"Product Name",    "Serial Number", "SAS Address",    "PCI Address",         "System Time", "Mfg. Date",
                "Controller Time", "Driver Name",   "Driver Version", "Current Personality", "Vendor Id"};
    ASSERT_GE(keys.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + expected.size()), expected);
    EXPECT_EQ(static_cast<const json::String &>(rows["SAS Address"]).Value(), "N/A");
    EXPECT_EQ(static_cast<const json::String &>(rows["Current Personality"]).Value(), "");
}

} // namespace
