// "/cx set" of the settings with sub-options and of the records written at
// once, through the real program against the simulated firmware: the rows,
// the refusals (nothing sent), the bytes that go out and what the next
// process finds.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CtrlPropsHelpers.h"
#include "E2EHelpers.h"

namespace {

using ctrlprops::describe;
using ctrlprops::hexOf;
using ctrlprops::objects;
using ctrlprops::rows;
using ctrlprops::status;

// Every capability these settings test: maxLDs 64; ldOperations power
// savings; pdOperations power states and degraded media; adapterOperations2
// PI, emergency spares, JBOD, performance tuning, maintenance mode;
// adapterOperations3 personality change 1, thermal poll, JBOD disk cache;
// adapterOperations5 PCIe; adapterOperations6 extended properties, slow-array
// override, reference clock, PERST, PL logs, spin-down at shutdown, NVMe
// thermal poll, inactivity print. The information's own properties: mode 1,
// pairs {5, 3} and {6, 4}.
const char *const kInfo = R"("info": {"patch": [[1343, 1, 64], [1504, 4, 31], [1508, 4, 4096], [1516, 4, 65792],
     [1956, 4, 536881409], [2024, 4, 4194309], [2120, 4, 16], [2124, 4, 680706056],
     [1583, 1, 1], [1584, 1, 5], [1585, 1, 3], [1586, 1, 6], [1587, 1, 4]]})";

// OnOffProperties 12290: SMARTer copyback (1), hot spares kept spinning (12),
// JBOD (13). Degraded-media byte 200: its reserved bits 3, 6, 7 set.
const char *const kProps = R"("properties": {"seqNum": 7, "patch": [[2, 2, 300], [19, 1, 1], [32, 4, 12290],
     [38, 2, 60], [40, 1, 1], [44, 1, 2], [45, 1, 3], [48, 1, 9], [49, 1, 8], [50, 1, 7], [51, 1, 6],
     [56, 2, 15], [58, 2, 25], [61, 1, 200]]},
  "properties2": {"patch": [[2, 1, 4], [8, 2, 20]]})";

std::string controller(const std::string &extra = "", const std::string &info = kInfo) {
    return std::string(R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322}, "propertiesExt": true, )") +
           info + ",\n  " + kProps + R"(,
  "bios": {"patch": [[0, 2, 3], [3, 1, 1], [4, 1, 1], [6, 1, 0], [10, 1, 0]]},
  "mfcDefaults": {"sasAddr": 1234, "patch": [[31, 1, 0], [40, 1, 77]]},
  "personality": {"bitmap": 3, "requested": 1},
  "autoConfig": 6, "autoCfg": {"seqNum": 5, "patch": [[8, 2, 257], [12, 2, 8]]})" +
           extra + "\n }\n]}";
}

// Nothing the settings look for.
const char *const kBareInfo = R"("info": {"patch": [[1343, 1, 64], [1508, 4, 0], [1516, 4, 256],
     [1956, 4, 0], [2024, 4, 0], [2120, 4, 0], [2124, 4, 8]]})";

struct Change {
    size_t offset;
    int width;
    uint64_t value;
};

std::vector<uint8_t> apply(std::vector<uint8_t> b, const std::vector<Change> &changes) {
    for (const Change &c : changes)
        for (int k = 0; k < c.width; ++k)
            b[c.offset + k] = static_cast<uint8_t>(c.value >> (8 * k));
    return b;
}

std::vector<uint8_t> baseProps() {
    return apply(std::vector<uint8_t>(64, 0), {{0, 2, 7},
                                               {2, 2, 300},
                                               {19, 1, 1},
                                               {32, 4, 12290},
                                               {38, 2, 60},
                                               {40, 1, 1},
                                               {44, 1, 2},
                                               {45, 1, 3},
                                               {48, 1, 9},
                                               {49, 1, 8},
                                               {50, 1, 7},
                                               {51, 1, 6},
                                               {56, 2, 15},
                                               {58, 2, 25},
                                               {61, 1, 200}});
}

std::vector<uint8_t> baseBios() { return apply(std::vector<uint8_t>(64, 0), {{0, 2, 3}, {3, 1, 1}, {4, 1, 1}}); }

// A BIOS record with its check sum, as it goes out.
std::vector<uint8_t> summed(std::vector<uint8_t> b) {
    unsigned sum = 0;
    for (size_t k = 0; k < 63; ++k)
        sum += b[k];
    b[63] = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    return b;
}

class CtrlSettings : public ctrlprops::PropsRig {
protected:
    std::string state() const { return testsupport::slurp(root_->path() + "/parvelsim/state.json"); }
    // Journal lines of an opcode: "mbox data" of each (data empty when not logged).
    std::vector<std::string> sent(const std::string &opcode) const {
        std::vector<std::string> out;
        std::string j = journal();
        std::regex line("opcode=" + opcode + "\tmbox=([0-9a-f]*)[^\n]*?(\tdata=([0-9a-f]*))?\tstatus=");
        for (auto it = std::sregex_iterator(j.begin(), j.end(), line); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1].str() + " " + (*it)[3].str());
        return out;
    }
    // Requests that change something.
    std::vector<std::string> changes() const {
        std::vector<std::string> out;
        for (const char *op :
             {"0x01020200", "0x010C0200", "0x01190500", "0x011B0100", "0x011C0200", "0x010E0202", "0x0C030000"})
            for (const std::string &s : sent(op))
                out.push_back(std::string(op) + " " + s);
        for (const std::string &s : sent("0x04070100"))
            if (s.compare(0, 2, "01") == 0 || s.compare(0, 2, "02") == 0)
                out.push_back("0x04070100 " + s);
        return out;
    }
    fe::Run set(const std::vector<std::string> &assignments) {
        std::vector<std::string> args = {"set"};
        args.insert(args.end(), assignments.begin(), assignments.end());
        return run(args);
    }
    // One refusal row and nothing sent.
    void expectRefused(const std::string &scenario, const std::vector<std::string> &assignments, const char *prop,
                       const char *message) {
        SCOPED_TRACE(assignments[0] + (assignments.size() > 1 ? " " + assignments[1] : ""));
        stage(scenario);
        fe::Run r = set(assignments);
        EXPECT_EQ(rows(r.r.out), std::vector<std::string>{std::string("Ctrl=0|Status=Failed|Ctrl_Prop=") + prop +
                                                          "|Value=-|ErrMsg=" + message + "|ErrCd=255"})
            << r.r.out;
        EXPECT_EQ(status(r.r.out), "Failure");
        EXPECT_NE(r.r.exitCode, 0);
        EXPECT_EQ(changes(), std::vector<std::string>{});
    }
};

const std::string kZeroMbox = "000000000000000000000000";

struct StagedCase {
    std::vector<std::string> args;
    std::vector<std::string> rows;
    std::vector<Change> changes; // to the properties record
};

const StagedCase kStaged[] = {
    // The pair of the mode comes from the controller information.
    {{"perfmode=1"}, {"Ctrl_Prop=Perf Mode|Value=1"}, {{47, 1, 1}, {50, 1, 6}, {51, 1, 4}}},
    {{"perfmode=1", "maxflushlines=10", "numiostoorder=25"},
     {"Ctrl_Prop=Perf Mode|Value=1", "Ctrl_Prop=Max Flush Lines|Value=10", "Ctrl_Prop=Number of Order IOs|Value=25"},
     {{47, 1, 1}, {50, 1, 10}, {51, 1, 2}}},
    // No number: the current mode (1) keeps its mode and gets new flush lines.
    {{"perfmode", "maxflushlines=20"}, {"Ctrl_Prop=Max Flush Lines|Value=20"}, {{50, 1, 20}, {51, 1, 4}}},
    {{"perfmode", "maxflushlines=255"}, {"Ctrl_Prop=Max Flush Lines|Value=255"}, {{50, 1, 255}, {51, 1, 4}}},
    {{"perfmode", "numiostoorder=255"}, {"Ctrl_Prop=Number of Order IOs|Value=255"}, {{50, 1, 6}, {51, 1, 25}}},
    {{"pdfaileventoptions", "detectiontype=3"}, {"Ctrl_Prop=Drive Detection Type|Value=3"}, {{61, 1, 203}}},
    // Only the option bits change; the reserved bits 3, 6 and 7 stay.
    {{"pdfaileventoptions", "errorthreshold=3", "detectiontype=2", "correctiveaction=1"},
     {"Ctrl_Prop=Drive Detection Type|Value=2", "Ctrl_Prop=Drive Corrective Action|Value=1",
      "Ctrl_Prop=Drive Error Threshold|Value=3"},
     {{61, 1, 254}}},
    {{"copyback=off", "type=all"}, {"Ctrl_Prop=Copy Back|Value=ALL"}, {{32, 4, 12289}}},
    {{"copyback=off", "type=ctrl"}, {"Ctrl_Prop=Copy Back|Value=CTRL"}, {{32, 4, 12291}}},
    {{"copyback=on", "type=smartssd"}, {"Ctrl_Prop=Copy Back|Value=SMARTSSD"}, {{32, 4, 12322}}},
    {{"copyback=off", "type=smarthdd"}, {"Ctrl_Prop=Copy Back|Value=SMARTHDD"}, {{32, 4, 12288}}},
    {{"eghs", "state=on", "eug=off"},
     {"Ctrl_Prop=EmergencyUG|Value=OFF", "Ctrl_Prop=EmergencyGHS|Value=ON"},
     {{32, 4, 12290 + (1 << 18)}}},
    {{"eghs", "smarter=on"}, {"Ctrl_Prop=EmergencySmarter|Value=ON"}, {{32, 4, 12290 + (1 << 20)}}},
    {{"restorehotspare=on"}, {"Ctrl_Prop=restoreHot SpareOnInsertion|Value=ON"}, {{24, 1, 1}}},
    {{"autorebuild=on"}, {"Ctrl_Prop=AutoRebuild|Value=ON"}, {{19, 1, 0}}},
    {{"jbodwritecache=off"}, {"Ctrl_Prop=JBOD Write Cache|Value=OFF"}, {{60, 1, 2}}},
    {{"jbodwritecache=default"}, {"Ctrl_Prop=JBOD Write Cache|Value=DEFAULT"}, {{60, 1, 0}}},
    {{"jbod=off", "force"}, {"Ctrl_Prop=JBOD|Value=OFF"}, {{32, 4, 12290 - (1 << 13)}}},
    {{"ds=on", "type=4"},
     {"Ctrl_Prop=SpnDwnUncDrv|Value=Enabled", "Ctrl_Prop=SpnDwnHS|Value=Enabled"},
     {{32, 4, 12290 + (1 << 7) - (1 << 12)}}},
    {{"ds=off", "type=4"},
     {"Ctrl_Prop=SpnDwnUncDrv|Value=Disabled", "Ctrl_Prop=SpnDwnHS|Value=Disabled", "Ctrl_Prop=DfltLdPSPol|Value=NONE"},
     {{40, 1, 0xFE}}},
    {{"ds", "spindowntime=30", "spinupencdelay=5", "spinupencdrvcnt=9"},
     {"Ctrl_Prop=SpnDwnTm|Value=30 minutes", "Ctrl_Prop=SpnUpEncDly|Value=5", "Ctrl_Prop=SpinUpEncDrvCnt|Value=9"},
     {{38, 2, 30}, {45, 1, 5}, {44, 1, 9}}},
    {{"ds=on", "type=1"}, {"Ctrl_Prop=SpnDwnUncDrv|Value=Enabled"}, {{32, 4, 12290 + (1 << 7)}}},
    {{"ds", "spindowntime=1440"}, {"Ctrl_Prop=SpnDwnTm|Value=1440 minutes"}, {{38, 2, 1440}}},
    {{"ds", "spinupencdelay=255", "spinupencdrvcnt=255"},
     {"Ctrl_Prop=SpnUpEncDly|Value=255", "Ctrl_Prop=SpinUpEncDrvCnt|Value=255"},
     {{45, 1, 255}, {44, 1, 255}}},
    {{"hddthermalpollinterval=65535"}, {"Ctrl_Prop=HDD ThermalPollInterval|Value=65535 second(s)"}, {{56, 2, 65535}}},
    {{"hddthermalpollinterval=1"}, {"Ctrl_Prop=HDD ThermalPollInterval|Value=1 second(s)"}, {{56, 2, 1}}},
    {{"ssdthermalpollinterval=1"}, {"Ctrl_Prop=SSD ThermalPollInterval|Value=1 second(s)"}, {{58, 2, 1}}},
    {{"ssdthermalpollinterval=65535"}, {"Ctrl_Prop=SSD ThermalPollInterval|Value=65535 second(s)"}, {{58, 2, 65535}}},
    {{"smartpollinterval=0"}, {"Ctrl_Prop=SmartPollInterval|Value=0 second(s)"}, {{2, 2, 0}}},
    {{"smartpollinterval=65535"}, {"Ctrl_Prop=SmartPollInterval|Value=65535 second(s)"}, {{2, 2, 65535}}},
    {{"refclk=2"}, {"Ctrl_Prop=PCIe Reference Clock|Value=2"}, {{36, 2, 2 << 9}}},
    {{"refclk=0"}, {"Ctrl_Prop=PCIe Reference Clock|Value=0"}, {}},
    {{"perst=1"}, {"Ctrl_Prop=PERST|Value=1"}, {{36, 2, 1 << 12}}},
    {{"perst=2"}, {"Ctrl_Prop=PERST|Value=2"}, {{36, 2, 2 << 12}}},
    {{"capturesodpllogs=on"}, {"Ctrl_Prop=Capture Start of day PL logs|Value=ON"}, {{36, 2, 1 << 15}}},
    {{"bootwithpinnedcache=on"}, {"Ctrl_Prop=Boot With Pinned Cache|Value=ON"}, {{32, 4, 12290 + (1 << 11)}}},
    {{"pi", "state=on", "import=off"},
     {"Ctrl_Prop=Enable PI|Value=ON", "Ctrl_Prop=PI Import|Value=OFF"},
     {{32, 4, 12290 + (1 << 16) + (1 << 17)}}},
    {{"overrideslowarraythresholds=on", "force"},
     {"Ctrl_Prop=Slow array threshold calculation|Value=ON"},
     {{36, 2, 1 << 8}}},
};

// One properties write with only the named bits changed, taken with the
// current sequence number; the next process starts from what was written.
TEST_F(CtrlSettings, StagedSettingsWriteOnlyTheirBits) {
    for (const StagedCase &c : kStaged) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        stage(controller());
        fe::Run r = set(c.args);
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        EXPECT_EQ(status(r.r.out), "Success");
        EXPECT_EQ(r.r.exitCode, 0);
        std::vector<uint8_t> want = apply(baseProps(), c.changes);
        EXPECT_EQ(changes(), std::vector<std::string>{"0x01020200 " + kZeroMbox + " " + hexOf(want)});

        // The next process's write carries this one's change and the moved
        // sequence number.
        r = run({"set", "rebuildrate=33"});
        want[0] = 8;
        want[8] = 33;
        EXPECT_EQ(sent("0x01020200").back(), kZeroMbox + " " + hexOf(want));
    }
}

struct RefusedCase {
    std::vector<std::string> args;
    const char *prop;
    const char *message;
};

// Refused before anything is staged or sent.
const RefusedCase kRefused[] = {
    {{"perfmode=2"}, "Perf Mode", "Valid range for Performance tuning parameter is from 0 to 1"},
    // 256 is not taken for mode 0.
    {{"perfmode=256"}, "Perf Mode", "Valid range for Performance tuning parameter is from 0 to 1"},
    {{"perfmode", "maxflushlines=300"}, "Max Flush Lines", "Valid range for Max Flush Lines is from 0 to 255"},
    {{"perfmode", "maxflushlines=256"}, "Max Flush Lines", "Valid range for Max Flush Lines is from 0 to 255"},
    {{"perfmode", "numiostoorder=256"}, "Number Order IOs", "Valid range for Number Order IOs is from 0 to 255"},
    {{"perfmode", "maxpdlatencyms=100"}, "Max PD I/O Latency(ms)", "maxPDLatency is an Invalid option"},
    {{"pdfaileventoptions", "detectiontype=4"},
     "Drive Failure Event Options",
     "Valid range for Detection Physical drive is from 0 to 3"},
    {{"pdfaileventoptions", "detectiontype=259"},
     "Drive Failure Event Options",
     "Valid range for Detection Physical drive is from 0 to 3"},
    {{"pdfaileventoptions", "errorthreshold=4"},
     "Drive Failure Event Options",
     "Valid range for Drive Error Threshold is from 0 to 3"},
    {{"pdfaileventoptions", "correctiveaction=2"},
     "Drive Failure Event Options",
     "Valid range for Drive corrective Action is from 0 to 1"},
    {{"ds", "spindowntime=29"}, "SpnDwnTm", "SpinDown time value should be with in 30-1440 minutes"},
    {{"ds", "spindowntime=1441"}, "SpnDwnTm", "SpinDown time value should be with in 30-1440 minutes"},
    {{"ds", "spinupencdrvcnt=256"}, "SpnUpEncDrvCnt", "spinUpEncDrvCnt value range is from 0 to 255"},
    {{"ds", "spinupencdelay=300"}, "SpnUpEncDly", "spinUpEncDelay value range is from 0 to 255"},
    {{"ds", "spinupencdelay=256"}, "SpnUpEncDly", "spinUpEncDelay value range is from 0 to 255"},
    {{"ds=on", "type=7"}, "Type", "Parameter type should be 1(UncDrv),2(HS),3(VD) or 4(all)"},
    {{"ds=on", "type=5"}, "Type", "Parameter type should be 1(UncDrv),2(HS),3(VD) or 4(all)"},
    {{"ds=on", "type=0"}, "Type", "Parameter type should be 1(UncDrv),2(HS),3(VD) or 4(all)"},
    {{"hddthermalpollinterval=0"}, "HDD ThermalPollInterval", "Valid range for ThermalPollInterval is from 1 to 65535"},
    {{"hddthermalpollinterval=65536"},
     "HDD ThermalPollInterval",
     "Valid range for ThermalPollInterval is from 1 to 65535"},
    {{"ssdthermalpollinterval=0"},
     "SSD ThermalPollInterval",
     "Valid range for SSD ThermalPollInterval is from 1 to 65535"},
    {{"ssdthermalpollinterval=65536"},
     "SSD ThermalPollInterval",
     "Valid range for SSD ThermalPollInterval is from 1 to 65535"},
    {{"nvmethermalpollinterval=65536"},
     "NVMe ThermalPollInterval",
     "Valid range for NVMe ThermalPollInterval is from 1 to 65535"},
    {{"nvmethermalpollinterval=0"},
     "NVMe ThermalPollInterval",
     "Valid range for NVMe ThermalPollInterval is from 1 to 65535"},
    {{"smartpollinterval=-5"}, "SmartPollInterval", "Valid range for SmartPollInterval is from 0 to 65535"},
    {{"smartpollinterval=65536"}, "SmartPollInterval", "Valid range for SmartPollInterval is from 0 to 65535"},
    {{"refclk=3"}, "PCIe Reference Clock", "Valid range for PCIe reference clock setting is from 0 to 2"},
    // 65538 is not taken for 2.
    {{"refclk=65538"}, "PCIe Reference Clock", "Valid range for PCIe reference clock setting is from 0 to 2"},
    {{"perst=3"}, "PERST", "Valid range for PERST setting is from 0 to 2"},
    {{"overrideslowarraythresholds=on"},
     "Slow array threshold calculation",
     "This command can have side effects. Please use 'force' option to confirm"},
    {{"bios", "DeviceExposure=256"}, "Device Exposure", "Valid range for  Maximum device is from 0 to 255"},
    {{"bios", "DeviceExposure=65"}, "Device Exposure", "MaxLDs supported by the Controller is 64"},
    {{"bios", "DeviceExposure=255"}, "Device Exposure", "MaxLDs supported by the Controller is 64"},
};

TEST_F(CtrlSettings, OutOfRangeValuesAreRefusedAndNothingIsSent) {
    for (const RefusedCase &c : kRefused)
        expectRefused(controller(), c.args, c.prop, c.message);
}

// A controller without the capability: the row with -1 and nothing sent.
const RefusedCase kNotSupported[] = {
    {{"perfmode=1"}, "Perf Mode", "FW does not support Perf Tuning"},
    {{"pdfaileventoptions", "detectiontype=1"},
     "Drive Failure Event Options",
     "Controller does not support Drive Failure Event Options"},
    {{"eghs", "smarter=on"}, "EmergencySmarter", "Controller doesn't support Emergency Spare"},
    {{"jbod=on"}, "JBOD", "Controller does not support JBOD"},
    {{"jbodwritecache=on"}, "JBOD Write Cache", "Controller does not support write cache for JBODs"},
    {{"hddthermalpollinterval=10"}, "HDD ThermalPollInterval", "Controller does not support ThermalPollInterval"},
    {{"nvmethermalpollinterval=10"},
     "NVMe ThermalPollInterval",
     "Controller does not support NVMe ThermalPollInterval feature"},
    {{"refclk=1"}, "PCIe Reference Clock", "Controller does not support PCIe Reference Clock settings"},
    {{"perst=1"}, "PERST", "Controller does not support PERST Override feature"},
    {{"capturesodpllogs=on"},
     "Capture Start of day PL logs",
     "Controller does not support Capture Start of day PL logs"},
    {{"inactivityprint=on"}, "Inactivity Print", "Controller does not support Inactivity Print property"},
    {{"pdspindownatshutdown", "sashdd=on"},
     "Spin Down PDs At Shutdown",
     "FW doesn't support PD spin down at shutdown."},
    {{"pi", "state=on"}, "Enable PI", "Controller does not support Data Protection"},
    {{"overrideslowarraythresholds=on", "force"},
     "Slow array threshold calculation",
     "Controller does not support Override Slow array threshold logic"},
    {{"maintenance", "mode=normal"}, "Maintenance Mode", "Controller don't support Maintenance mode"},
    {{"personality=RAID"}, "Set Personality", "Controller does not support setting personality"},
};

TEST_F(CtrlSettings, WithoutTheCapabilityNothingIsSent) {
    for (const RefusedCase &c : kNotSupported)
        expectRefused(controller("", kBareInfo), c.args, c.prop, c.message);
}

// The mode stays staged when a tuning option of the same setting fails, and
// a failure of an earlier attribute keeps the pair from being staged.
TEST_F(CtrlSettings, PerfModeWithAFailedOption) {
    stage(controller());
    fe::Run r = run({"set", "perfmode=1", "maxpdlatencyms=100"});
    EXPECT_EQ(rows(r.r.out), (std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=Max PD I/O Latency(ms)|Value=-|"
                                                       "ErrMsg=maxPDLatency is an Invalid option|ErrCd=255",
                                                       "Ctrl_Prop=Perf Mode|Value=1"}))
        << r.r.out;
    EXPECT_EQ(status(r.r.out), "Failure");
    EXPECT_EQ(sent("0x01020200"), std::vector<std::string>{kZeroMbox + " " + hexOf(apply(baseProps(), {{47, 1, 1}}))});

    stage(controller());
    r = run({"set", "bgirate=500", "perfmode=1", "maxflushlines=10"});
    EXPECT_EQ(rows(r.r.out),
              (std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=BGI Rate|Value=-|ErrMsg=Valid range for "
                                        "Background initialization rate is from 0 to 100|ErrCd=255",
                                        "Ctrl_Prop=Perf Mode|Value=1"}))
        << r.r.out;
    EXPECT_EQ(sent("0x01020200"), std::vector<std::string>{kZeroMbox + " " + hexOf(apply(baseProps(), {{47, 1, 1}}))});
}

TEST_F(CtrlSettings, CopyBackSmartTypesRefusedWhileCopyBackIsOff) {
    std::string scenario = controller();
    scenario.replace(scenario.find("[32, 4, 12290]"), 14, "[32, 4, 12291]");
    stage(scenario);
    fe::Run r = run({"set", "copyback=on", "type=smartssd"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=Copy Back|Value=-|ErrMsg="
                                                      "Copyback is in disabled state|ErrCd=255"})
        << r.r.out;
    EXPECT_EQ(changes(), std::vector<std::string>{});
    r = run({"set", "copyback=off", "type=smartssd"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl_Prop=Copy Back|Value=SMARTSSD"});
    EXPECT_EQ(r.r.exitCode, 0);
}

// A JBOD drive holding a file system, or whose first block cannot be read,
// keeps jbod=off from being staged unless force is given; drives in other
// states are not looked at.
TEST_F(CtrlSettings, JbodOffChecksJbodDrives) {
    const std::string drives = R"(,
  "enclosures": [{"deviceId": 252, "slotCount": 4}],
  "drives": [
    {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000,
     "disk": {"mbr": [{"status": 0, "type": 131, "start": 2048, "count": 100000}]}},
    {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "JBOD", "size": 2000000)";
    stage(controller(drives + R"(,
     "disk": {"mbr": [{"status": 0, "type": 131, "start": 2048, "count": 100000}]}}])"));
    fe::Run r = run({"set", "jbod=off"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=JBOD|Value=-|ErrMsg=Drive has "
                                                      "OS/FS! Use 'force' option to confirm|ErrCd=255"})
        << r.r.out;
    EXPECT_EQ(changes(), std::vector<std::string>{});
    r = run({"set", "jbod=off", "force"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl_Prop=JBOD|Value=OFF"});

    stage(controller(drives + R"(, "disk": {"unreadable": [0]}}])"));
    r = run({"set", "jbod=off"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=JBOD|Value=-|ErrMsg=Drive could "
                                                      "not be read to check for OS/FS! Use 'force' option to "
                                                      "confirm.|ErrCd=255"})
        << r.r.out;
    EXPECT_EQ(changes(), std::vector<std::string>{});

    stage(controller(drives + "}]"));
    r = run({"set", "jbod=off"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl_Prop=JBOD|Value=OFF"}) << r.r.out;
    EXPECT_EQ(changes().size(), 1u);
}

// jbod=off rests on the drives it may change (a JBOD drive, a drive whose
// state cannot be read that the configuration does not place), the drive
// list and the controller's records, with force too; the enclosure's own
// record failing fails nothing of it, nor does the record of a drive the
// configuration holds as an array's member or a spare.
TEST_F(CtrlSettings, JbodOffRestsOnTheDrivesItMayChange) {
    const std::string drives = R"(,
  "enclosures": [{"deviceId": 252, "slotCount": 6}],
  "drives": [
    {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000},
    {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "JBOD", "size": 2000000},
    {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000},
    {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 2000000},
    {"deviceId": 14, "enclDeviceId": 252, "slot": 4, "state": "HotSpare", "size": 2000000, "globalSpare": true}],
  "arrays": [{"ref": 0, "size": 2000000, "drives": [12, 13]}],
  "vds": [{"targetId": 0, "name": "mirror", "raid": 1, "drivesPerSpan": 2, "seqNum": 5,
           "spans": [{"start": 0, "blocks": 2000000, "array": 0}]}],
  "spares": [{"deviceId": 14, "type": 4}])";
    const struct {
        const char *what;
        const char *fault;
        bool force;
        bool staged;
    } cases[] = {
        {"the enclosure's record", R"({"opcode": 33685504, "mbox": "fc00", "status": 3})", false, true},
        {"the enclosure's record, forced", R"({"opcode": 33685504, "mbox": "fc00", "status": 3})", true, true},
        {"a drive whose state cannot be read", R"({"opcode": 33685504, "mbox": "0a00", "status": 3})", false, false},
        {"a drive whose state cannot be read, forced", R"({"opcode": 33685504, "mbox": "0a00", "status": 3})", true,
         false},
        {"the JBOD drive, forced", R"({"opcode": 33685504, "mbox": "0b00", "status": 3})", true, false},
        {"an array's member, forced", R"({"opcode": 33685504, "mbox": "0c00", "status": 3})", true, true},
        {"an array's member", R"({"opcode": 33685504, "mbox": "0c00", "status": 3})", false, true},
        {"a global spare, forced", R"({"opcode": 33685504, "mbox": "0e00", "status": 3})", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stage(std::string(R"({"faults": [)") + c.fault + "]," + controller(drives).substr(1));
        std::vector<std::string> args = {"set", "jbod=off"};
        if (c.force)
            args.push_back("force");
        const fe::Run r = run(args);
        if (c.staged) {
            EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl_Prop=JBOD|Value=OFF"}) << r.r.out;
            EXPECT_EQ(changes().size(), 1u);
            EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
        } else {
            EXPECT_EQ(changes(), std::vector<std::string>{}) << r.r.out;
            EXPECT_NE(r.r.exitCode, 0) << r.r.out;
        }
    }
}

// The power-saving handler answers the whole command when the controller
// has no power states.
TEST_F(CtrlSettings, PowerSavingWithoutPowerStates) {
    std::string info = kBareInfo;
    info.replace(info.find("[1516, 4, 256]"), 14, "[1516, 4, 0]");
    stage(controller("", info));
    fe::Run r = run({"set", "ds=on", "type=1"});
    EXPECT_EQ(status(r.r.out), "Failure") << r.r.out;
    EXPECT_EQ(describe(r.r.out), "Controller does not support PowerState");
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{});
    EXPECT_NE(r.r.exitCode, 0);
    EXPECT_EQ(changes(), std::vector<std::string>{});
}

struct BiosCase {
    std::vector<std::string> args;
    std::vector<std::string> rows;
    std::vector<std::vector<Change>> writes; // each write's changes to the record read
};

const BiosCase kBiosCases[] = {
    {{"bios", "state=off"}, {"Ctrl_Prop=BIOS|Value=OFF"}, {{{2, 1, 1}}}},
    {{"bios", "abs=on"}, {"Ctrl_Prop=Auto Select Boot Logical Drive|Value=ON"}, {{{10, 1, 1}}}},
    {{"bios", "mode=BE"}, {"Ctrl_Prop=BIOS Mode|Value=PE"}, {{{3, 1, 1}}}},
    {{"bios", "mode=SME"}, {"Ctrl_Prop=BIOS Mode|Value=SME"}, {{{3, 1, 3}}}},
    {{"bios", "state=on", "mode=IE"},
     {"Ctrl_Prop=BIOS Mode|Value=IE", "Ctrl_Prop=BIOS|Value=ON"},
     {{{3, 1, 2}}, {{3, 1, 2}}}},
    {{"bios", "DeviceExposure=64"}, {"Ctrl_Prop=Device Exposure|Value=64"}, {{{6, 1, 64}}}},
    {{"bios", "DeviceExposure=0"}, {"Ctrl_Prop=Device Exposure|Value=0"}, {{{6, 1, 0}}}},
    {{"stoponerror=on"}, {"Ctrl_Prop=Stop On Error|Value=ON"}, {{{3, 1, 0}}}},
    {{"soe=off"}, {"Ctrl_Prop=Stop On Error|Value=OFF"}, {{{3, 1, 1}}}},
    {{"headlesscontinueonerror=on"}, {"Ctrl_Prop=Head Less Continue On Error|Value=ON"}, {{{3, 1, 2}}}},
    {{"headlesssafemode=on"}, {"Ctrl_Prop=HeadLess Safe Mode|Value=ON"}, {{{3, 1, 3}}}},
    {{"headlesssafemode=off"}, {"Ctrl_Prop=HeadLess Safe Mode|Value=OFF"}, {{{3, 1, 0}}}},
};

// Each BIOS attribute writes the whole record at once with its check sum;
// the controller properties are not written.
TEST_F(CtrlSettings, BiosSettingsWriteTheRecordAtOnce) {
    for (const BiosCase &c : kBiosCases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        stage(controller());
        fe::Run r = set(c.args);
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        EXPECT_EQ(r.r.exitCode, 0);
        std::vector<std::string> want;
        for (const auto &w : c.writes)
            want.push_back(kZeroMbox + " " + hexOf(summed(apply(baseBios(), w))));
        EXPECT_EQ(sent("0x010C0200"), want);
        EXPECT_EQ(sent("0x01020200"), std::vector<std::string>{});
    }
    // The next process reads what the last one wrote.
    stage(controller());
    run({"set", "bios", "state=off"});
    run({"set", "bios", "abs=on"});
    EXPECT_EQ(sent("0x010C0200").back(), kZeroMbox + " " + hexOf(summed(apply(baseBios(), {{2, 1, 1}, {10, 1, 1}}))));
}

// A BIOS record the controller refuses, the reboot status included, or
// cannot read: the case's message with the status, and the next attribute
// goes on (asking the failed read once); a success after a failure is shown
// and the command fails with -1.
TEST_F(CtrlSettings, BiosReadOrWriteFailing) {
    const struct {
        const char *name;
        const char *fault;
        std::vector<std::string> args;
        std::vector<std::string> rows;
        size_t reads, writes;
        int exitCode;
    } cases[] = {
        {"the write answers 116",
         R"({"opcode": 17564160, "status": 116})",
         {"bios", "state=off"},
         {"Ctrl=0|Status=Failed|Ctrl_Prop=BIOS|Value=-|ErrMsg=setbiosStatus failed|ErrCd=116"},
         1,
         1,
         116},
        {"the read fails once",
         R"({"opcode": 17563904, "status": 3, "times": 1})",
         {"bios", "state=on", "mode=IE"},
         {"Ctrl=0|Status=Failed|Ctrl_Prop=BIOS Mode|Value=-|ErrMsg=Set BIOS Boot Mode failed|ErrCd=3",
          "Ctrl=0|Status=Failed|Ctrl_Prop=BIOS|Value=-|ErrMsg=setbiosStatus failed|ErrCd=3"},
         1,
         0,
         3},
        {"the first write fails once",
         R"({"opcode": 17564160, "status": 12, "times": 1})",
         {"bios", "state=on", "mode=IE"},
         {"Ctrl=0|Status=Failed|Ctrl_Prop=BIOS Mode|Value=-|ErrMsg=Set BIOS Boot Mode failed|ErrCd=12",
          "Ctrl_Prop=BIOS|Value=ON"},
         1,
         2,
         255},
        {"the second write fails once",
         R"({"opcode": 17564160, "status": 12, "skip": 1, "times": 1})",
         {"bios", "state=on", "mode=IE"},
         {"Ctrl=0|Status=Failed|Ctrl_Prop=BIOS|Value=-|ErrMsg=setbiosStatus failed|ErrCd=12",
          "Ctrl_Prop=BIOS Mode|Value=IE"},
         1,
         2,
         12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stage(std::string(R"({"faults": [)") + c.fault + "]," + controller().substr(1));
        fe::Run r = set(c.args);
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        EXPECT_EQ(status(r.r.out), "Failure");
        EXPECT_EQ(r.r.exitCode, c.exitCode);
        EXPECT_EQ(sent("0x010C0100").size(), c.reads);
        EXPECT_EQ(sent("0x010C0200").size(), c.writes);
    }
}

TEST_F(CtrlSettings, FirmwareDebug) {
    struct DebugCase {
        std::vector<std::string> args;
        std::string row;
        unsigned type, option;
        uint64_t level;
    };
    const DebugCase cases[] = {
        {{"debug", "type=5", "option=1"}, "Ctrl_Prop=FW Debug Option|Value=SET", 5, 1, 0},
        {{"debug", "type=5", "option=1", "level=0x1F"}, "Ctrl_Prop=FW Debug Option|Value=SET", 5, 1, 0x1F},
        {{"debug", "type=5", "option=1", "level=1f"}, "Ctrl_Prop=FW Debug Option|Value=SET", 5, 1, 0x1F},
        {{"debug", "type=7", "option=4", "level=0x00000001FFFFFFFF"},
         "Ctrl_Prop=FW Debug Option|Value=DUMP",
         7,
         4,
         0x1FFFFFFFFull},
        {{"debug", "type=128", "option=4"}, "Ctrl_Prop=FW Debug Option|Value=DUMP", 128, 4, 0},
        {{"debug", "type=5", "option=2"}, "Ctrl_Prop=FW Debug Option|Value=CLEAR", 5, 2, 0},
        {{"debug", "type=5", "option=0"}, "Ctrl_Prop=FW Debug Option|Value=", 5, 0, 0},
        {{"debug", "reset", "all"}, "Ctrl_Prop=FW Debug Option|Value=RESET", 0, 3, 0},
    };
    for (const DebugCase &c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        stage(controller());
        fe::Run r = set(c.args);
        EXPECT_EQ(rows(r.r.out), std::vector<std::string>{c.row}) << r.r.out;
        EXPECT_EQ(r.r.exitCode, 0);
        std::vector<uint8_t> rec =
            apply(std::vector<uint8_t>(80, 0), {{4, 2, c.type}, {6, 1, c.option}, {7, 1, 1}, {8, 8, c.level}});
        EXPECT_NE(state().find(hexOf(rec)), std::string::npos) << state();
        EXPECT_EQ(sent("0x01190500").size(), 1u);
    }
    const std::vector<std::string> invalid[] = {{"debug", "type=5", "option=3"},
                                                {"debug", "type=129", "option=1"},
                                                {"debug", "type=65541", "option=1"},
                                                {"debug", "type=5", "option=5"},
                                                {"debug", "type=5", "option=2", "level=0x10"}};
    for (const auto &args : invalid) {
        SCOPED_TRACE(args[1] + " " + args[2]);
        stage(controller());
        fe::Run r = set(args);
        EXPECT_EQ(objects(r.r.out, "Description"),
                  std::vector<std::string>{"Ctrl=0|Status=Failed|Description=Invalid Input Parameter"})
            << r.r.out;
        EXPECT_EQ(status(r.r.out), "Failure");
        EXPECT_EQ(sent("0x01190500"), std::vector<std::string>{});
    }
    for (const char *level : {"level=12G4", "level=0x12345678123456789"}) {
        SCOPED_TRACE(level);
        stage(controller());
        fe::Run r = run({"set", "debug", "type=5", "option=1", level});
        EXPECT_EQ(status(r.r.out), "Failure") << r.r.out;
        EXPECT_EQ(describe(r.r.out), "Given String is not a valid number!");
        EXPECT_EQ(sent("0x01190500"), std::vector<std::string>{});
    }
    // A refusal of the firmware: its status text, no description.
    stage(std::string(R"({"faults": [{"opcode": 18416896, "status": 3}],)") + controller().substr(1));
    fe::Run r = run({"set", "debug", "type=5", "option=1"});
    std::vector<std::string> entries = objects(r.r.out, "Ctrl");
    ASSERT_EQ(entries.size(), 1u) << r.r.out;
    EXPECT_EQ(entries[0], "Ctrl=0|Status=invalid arguments ");
    EXPECT_EQ(status(r.r.out), "Failure");
}

std::vector<uint8_t> baseAutoCfg(unsigned seq = 5, unsigned mode = 6) {
    return apply(std::vector<uint8_t>(16, 0), {{0, 2, 16}, {2, 2, seq}, {6, 2, mode}, {8, 2, 257}, {12, 2, 8}});
}

TEST_F(CtrlSettings, AutoConfigWritesTheRecordItRead) {
    struct AutoCase {
        std::vector<std::string> args;
        std::vector<std::string> rows;
        std::string mbox;
        std::vector<Change> changes;
    };
    const std::string write = "010000000000000000000000", once = "020000000000000000000000";
    const AutoCase cases[] = {
        // The mode in force: the record read goes back with it.
        {{"autoconfig=jbod"}, {"Ctrl_Prop=AutoConfig|Value=JBOD"}, write, {}},
        {{"autopdcache=jbod"}, {"Ctrl_Prop=AutoPDCache|Value=JBOD"}, write, {}},
        {{"autoconfig", "sesmgmt=off"}, {"Ctrl_Prop=SES Management|Value=off"}, write, {{12, 2, 8 | 4}}},
        {{"autoconfig", "multipath=on", "discardpinnedcache=7"},
         {"Ctrl_Prop=Multi Path|Value=on", "Ctrl_Prop=Discard PinnedCache|Value=7"},
         write,
         {{8, 2, 257 | 256 | (3 << 12)}}},
        // Without none-mode parameters, none from another mode clears the
        // pass-through parameters and the two flags, keeping bit 3.
        {{"autoconfig=none"}, {"Ctrl_Prop=AutoConfig|Value=NONE"}, write, {{6, 2, 0}, {8, 4, 0}, {12, 2, 8}}},
        // Another mode: its base record, with R0 applied once.
        {{"autoconfig=r0", "immediate"}, {"Ctrl_Prop=AutoConfig|Value=R0"}, once, {{6, 2, 2}, {9, 1, 0x10}}},
    };
    for (const AutoCase &c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        stage(controller(R"(, "autoCfgBase": {"patch": [[9, 1, 16]]})"));
        fe::Run r = set(c.args);
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        EXPECT_EQ(r.r.exitCode, 0);
        EXPECT_EQ(changes(),
                  std::vector<std::string>{"0x04070100 " + c.mbox + " " + hexOf(apply(baseAutoCfg(), c.changes))});
    }
    // The next process reads the record with the moved sequence number.
    stage(controller());
    run({"set", "autoconfig", "securesed=on"});
    run({"set", "autoconfig", "multiinit=on"});
    EXPECT_EQ(sent("0x04070100").back(),
              write + " " + hexOf(apply(baseAutoCfg(6), {{12, 2, 8 | 2}, {8, 2, 257 | 1024}})));

    stage(controller());
    fe::Run r = run({"set", "autoconfig=none", "usecurrent"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=AutoConfig|Value=-|ErrMsg="
                                                      "suboption useCurrent is not supported in this controller|"
                                                      "ErrCd=1"})
        << r.r.out;
    EXPECT_EQ(changes(), std::vector<std::string>{});
}

TEST_F(CtrlSettings, PersonalityEndsTheCommand) {
    std::string reboot = controller();
    reboot.replace(reboot.find("\"requested\": 1}"), 15, "\"requested\": 1, \"setStatus\": 116}");
    stage(reboot);
    fe::Run r = run({"set", "personality=HBA"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl_Prop=Set Personality|Value=HBA (Reboot the system for "
                                                      "the change to take effect.)"})
        << r.r.out;
    EXPECT_EQ(status(r.r.out), "Success");
    EXPECT_EQ(r.r.exitCode, 0);
    EXPECT_EQ(sent("0x011C0200"), std::vector<std::string>{"020000000000000000000000 "});
    EXPECT_EQ(sent("0x01020200"), std::vector<std::string>{});

    std::string busy = controller();
    busy.replace(busy.find("\"requested\": 1}"), 15, "\"requested\": 1, \"setStatus\": 118}");
    stage(busy);
    r = run({"set", "personality=RAID"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=Set Personality|Value=-|ErrMsg="
                                                      "RAID (The requested operation is not possible at this time.)|"
                                                      "ErrCd=118"})
        << r.r.out;
    EXPECT_NE(r.r.exitCode, 0);

    // eHBA is a personality of another edition only: the command ends.
    stage(controller());
    r = run({"set", "personality=eHBA"});
    EXPECT_EQ(status(r.r.out), "Failure") << r.r.out;
    EXPECT_EQ(describe(r.r.out), "Invalid input");
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{});
    EXPECT_EQ(changes(), std::vector<std::string>{});
    r = run({"set", "personality=JBOD"});
    EXPECT_EQ(sent("0x011C0200"), std::vector<std::string>{"080000000000000000000000 "}) << r.r.out;
}

TEST_F(CtrlSettings, JbodHostLedManagement) {
    stage(controller(R"(, "autoCfgSupported": {"patch": [[12, 2, 4]]})"));
    fe::Run r = run({"set", "jbodhostledmgmt=on"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl_Prop=Host LED Management for JBOD|Value=ON"}) << r.r.out;
    EXPECT_EQ(changes(), (std::vector<std::string>{
                             "0x01020200 " + kZeroMbox + " " + hexOf(apply(baseProps(), {{25, 1, 1}})),
                             "0x04070100 010000000000000000000000 " + hexOf(apply(baseAutoCfg(), {{12, 2, 8 | 4}}))}));
    stage(controller());
    r = run({"set", "jbodhostledmgmt=on"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=Host LED Management for JBOD|"
                                                      "Value=-|ErrMsg=Controller does not support Host LED "
                                                      "Management for JBOD|ErrCd=255"});
    EXPECT_EQ(changes(), std::vector<std::string>{});
}

TEST_F(CtrlSettings, MaintenanceModeAndDirectMappingGoOutAtOnce) {
    stage(controller());
    fe::Run r = run({"set", "maintenance", "mode=nodevices"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl_Prop=Maintenance Mode|Value=NODEVICES"}) << r.r.out;
    EXPECT_EQ(sent("0x011B0100"), std::vector<std::string>{"010000000000000000000000 "});
    r = run({"set", "maintenance", "mode=normal"});
    EXPECT_EQ(sent("0x011B0100").back(), kZeroMbox + " ");

    r = run({"set", "directpdmapping=on"});
    EXPECT_EQ(rows(r.r.out),
              std::vector<std::string>{"Ctrl_Prop=Directpdmapping|Value=ON (Requires reboot for effect)"})
        << r.r.out;
    EXPECT_EQ(r.r.exitCode, 0);
    // Only the mapping byte changes; the other 79 go back as read.
    std::string st = state();
    EXPECT_NE(st.find("d2040000000000000000070001010000"), std::string::npos) << st;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(st, m, std::regex("\"mfcRecord\": *\"([0-9a-f]*)\""))) << st;
    EXPECT_EQ(m[1].str().substr(62, 2), "01");
    EXPECT_EQ(m[1].str().substr(80, 2), "4d");
    EXPECT_EQ(m[1].str().substr(110, 2), "ff");
    r = run({"set", "directpdmapping=off"});
    ASSERT_TRUE(std::regex_search(st = state(), m, std::regex("\"mfcRecord\": *\"([0-9a-f]*)\"")));
    EXPECT_EQ(m[1].str().substr(62, 2), "00");
    EXPECT_EQ(m[1].str().substr(80, 2), "4d");

    stage(std::string(R"({"faults": [{"opcode": 17695233, "status": 34}],)") + controller().substr(1));
    r = run({"set", "directpdmapping=off"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=Directpdmapping|Value=-|ErrMsg="
                                                      "Directpdmapping failed for get cmd|ErrCd=34"})
        << r.r.out;
    EXPECT_EQ(changes(), std::vector<std::string>{});
}

// The extended properties go out at once; settings staged by the same
// command are then not written.
TEST_F(CtrlSettings, ExtendedPropertiesWrittenAtOnce) {
    struct ExtCase {
        std::vector<std::string> args;
        std::string row;
        std::vector<Change> changes; // to the second record
    };
    const ExtCase cases[] = {
        {{"pdspindownatshutdown", "nvmessd=on", "sashdd=on"},
         "Ctrl_Prop=Spin Down PDs At Shutdown|Value=SAS HDDs, NVME SSDs",
         {{2, 1, 4 | 2 | 16}}},
        {{"pdspindownatshutdown", "satassd=off"}, "Ctrl_Prop=Spin Down PDs At Shutdown|Value=None", {{2, 1, 0}}},
        {{"nvmethermalpollinterval=30"}, "Ctrl_Prop=NVMe ThermalPollInterval|Value=30 second(s)", {{8, 2, 30}}},
        {{"nvmethermalpollinterval=1"}, "Ctrl_Prop=NVMe ThermalPollInterval|Value=1 second(s)", {{8, 2, 1}}},
        {{"nvmethermalpollinterval=65535"},
         "Ctrl_Prop=NVMe ThermalPollInterval|Value=65535 second(s)",
         {{8, 2, 65535}}},
        {{"inactivityprint=on"}, "Ctrl_Prop=Inactivity Print|Value=ON", {{4, 4, 1}}},
    };
    for (const ExtCase &c : cases) {
        SCOPED_TRACE(c.args[0]);
        stage(controller());
        fe::Run r = set(c.args);
        EXPECT_EQ(rows(r.r.out), std::vector<std::string>{c.row}) << r.r.out;
        EXPECT_EQ(r.r.exitCode, 0);
        std::vector<std::string> ext = sent("0x01020200");
        ASSERT_EQ(ext.size(), 1u);
        EXPECT_EQ(ext[0], "010000000000000000000000 ");
        std::vector<uint8_t> second = apply(apply(std::vector<uint8_t>(64, 0), {{2, 1, 4}, {8, 2, 20}}), c.changes);
        EXPECT_NE(state().find(hexOf(second)), std::string::npos) << state();
    }
    stage(std::string(R"({"faults": [{"opcode": 16908800, "status": 3}],)") + controller().substr(1));
    fe::Run r = run({"set", "inactivityprint=on"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=Inactivity Print|Value=-|ErrMsg="
                                                      "Failed to configure Inactivity Print property.|ErrCd=3"})
        << r.r.out;
}

TEST_F(CtrlSettings, LinkConfiguration) {
    const std::string lanes = R"(, "lanes": [{"connector": 0}, {"connector": 0}, {"connector": 0}, {"connector": 0},
      {"connector": 1}, {"connector": 1}, {"connector": 1}, {"connector": 1},
      {"connector": 9}, {"connector": 9}, {"connector": 9}, {"connector": 9}])";
    auto linkCtrl = [&](unsigned support) {
        return controller(lanes + R"(, "linkConfig": {"support": )" + std::to_string(support) +
                          R"(, "configs": [{"index": 0}, {"index": 1}, {"index": 2}, {"index": 3}]})");
    };
    stage(linkCtrl(1));
    fe::Run r = run({"set", "linkconfig", "configid=2"});
    EXPECT_EQ(objects(r.r.out, "LinkCfgId"),
              std::vector<std::string>{"Ctrl=0|Status=Success|LinkCfgId=2|Description=Status ok and reboot is "
                                       "required to take effect"})
        << r.r.out;
    EXPECT_EQ(describe(r.r.out), "System reboot required");
    EXPECT_EQ(r.r.exitCode, 0);
    EXPECT_EQ(sent("0x0C030000"), std::vector<std::string>{"ff0200000000000000000000 "});

    stage(linkCtrl(2));
    r = run({"set", "linkconfig", "conname=C0,C1", "configid=1"});
    EXPECT_EQ(objects(r.r.out, "LinkCfgId"),
              std::vector<std::string>{"Ctrl=0|Status=Success|ConnName=C0,C1|LinkCfgId=1|Description=Status ok and "
                                       "reboot is required to take effect"})
        << r.r.out;
    EXPECT_EQ(sent("0x0C030000"), std::vector<std::string>{"000100000000000000000000 "});
    r = run({"set", "linkconfig", "conname=C9", "configid=3"});
    EXPECT_EQ(sent("0x0C030000").back(), "010300000000000000000000 ") << r.r.out;

    stage(linkCtrl(2));
    r = run({"set", "linkconfig", "conname=C0,C9", "configid=1"});
    EXPECT_EQ(objects(r.r.out, "LinkCfgId"),
              std::vector<std::string>{"Ctrl=0|Status=Failed|ConnName=C0,C9|LinkCfgId=1|ErrMsg=Invalid connector "
                                       "index specified|ErrCd=255"})
        << r.r.out;
    EXPECT_EQ(sent("0x0C030000"), std::vector<std::string>{});

    const std::pair<unsigned, const char *> ends[] = {{0, "Link Configuration changes not supported"},
                                                      {5, "Unknown link configuration"},
                                                      {1, "Invalid config index"}};
    for (const auto &e : ends) {
        SCOPED_TRACE(e.second);
        stage(linkCtrl(e.first));
        r = run({"set", "linkconfig", "configid=7"});
        EXPECT_EQ(status(r.r.out), "Failure") << r.r.out;
        EXPECT_EQ(describe(r.r.out), e.second);
        EXPECT_EQ(sent("0x0C030000"), std::vector<std::string>{});
    }
    stage(controller("", kBareInfo));
    r = run({"set", "linkconfig", "configid=1"});
    EXPECT_EQ(describe(r.r.out), "Controller does not support Lane Configuration") << r.r.out;
}

// The show side: a configuration in force on two lane groups is listed for
// each, with the group's lane offset and connectors, and not as available;
// a pending one is listed as pending and as available.
TEST_F(CtrlSettings, LinkConfigurationShow) {
    const std::string lanes = R"(, "connectors": [{"name": "C0"}, {"name": "C1"}],
      "lanes": [{"connector": 0}, {"connector": 0}, {"connector": 0}, {"connector": 0},
      {"connector": 1}, {"connector": 1}, {"connector": 1}, {"connector": 1},
      {"connector": 9}, {"connector": 9}, {"connector": 9}, {"connector": 9}])";
    // Groups 0 and 1 run configuration 1 (two x4 links); group 2 has 2 (one
    // x8 link) pending; every other group none.
    const std::string link = R"(, "linkConfig": {"support": 2,
      "configs": [{"index": 0}, {"index": 1}, {"index": 2}, {"index": 3}],
      "patch": [[15, 1, 1], [16, 1, 1], [17, 2, 65535], [19, 4, 4294967295],
                [31, 2, 65535], [33, 1, 2], [34, 1, 255], [35, 4, 4294967295],
                [95, 1, 2], [96, 1, 4], [97, 1, 4],
                [127, 1, 1], [128, 1, 8],
                [145, 1, 4], [159, 1, 1], [160, 1, 4]]})";
    stage(controller(lanes + link));
    fe::Run r = run({"show", "linkconfig"});
    EXPECT_EQ(objects(r.r.out, "LinkConfig"),
              (std::vector<std::string>{
                  "Conn=C0, C1|ConfigID=1|LinkConfig=0-3:x4,4-7:x4", "Conn=|ConfigID=1|LinkConfig=8-11:x4,12-15:x4",
                  "Conn=|ConfigID=2|LinkConfig=16-23:x8", "ConfigID=0|LinkConfig=", "ConfigID=2|LinkConfig=0-7:x8",
                  "ConfigID=3|LinkConfig=4-7:x4"}))
        << r.r.out;
    const std::string text = fe::unescape(r.r.out);
    EXPECT_NE(text.find("\"Link Configuration\" : \"Heterogeneous\""), std::string::npos) << text;
    EXPECT_LT(text.find("Current Config"), text.find("Link Configuration"));
    EXPECT_LT(text.find("Link Configuration"), text.find("Pending Config"));
    EXPECT_LT(text.find("Pending Config"), text.find("Available Config"));
    EXPECT_EQ(r.r.exitCode, 0);

    // No configuration at all: the kind only.
    stage(controller(lanes + R"(, "linkConfig": {"support": 1})"));
    r = run({"show", "linkconfig"});
    EXPECT_EQ(objects(r.r.out, "LinkConfig"), std::vector<std::string>{}) << r.r.out;
    EXPECT_NE(fe::unescape(r.r.out).find("\"Link Configuration\" : \"Homogeneous\""), std::string::npos);
    EXPECT_EQ(fe::unescape(r.r.out).find("Available Config"), std::string::npos);
}

} // namespace

namespace {

// The edition of OEM id 3 names spares, data protection and the controller
// its own way.
TEST_F(CtrlSettings, EditionTermsInNamesAndMessages) {
    std::string oem3 = controller("", kBareInfo);
    oem3.insert(oem3.find("\"pci\""), "\"oem\": 3, ");
    stage(oem3);
    fe::Run r = set({"restorehotspare=on"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl_Prop=restoreSpareOnInsertion|Value=ON"}) << r.r.out;
    r = set({"pi", "state=on"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=Enable PI|Value=-|ErrMsg="
                                                      "Controller does not support Data Integrity|ErrCd=255"})
        << r.r.out;
    r = set({"linkconfig", "configid=1"});
    EXPECT_EQ(describe(r.r.out), "Adapter does not support Lane Configuration") << r.r.out;
}

// Without power savings for virtual drives: the drive bits are still
// staged and written, the policy is refused once however many spin-up
// values are given.
TEST_F(CtrlSettings, PowerSavingWithoutVirtualDriveSupport) {
    std::string info = kInfo;
    info.replace(info.find("[1508, 4, 4096]"), 15, "[1508, 4, 0]");
    stage(controller("", info));
    fe::Run r = set({"ds=off", "type=4"});
    EXPECT_EQ(rows(r.r.out),
              (std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=DfltLdPSPol|Value=-|ErrMsg=LD Power savings "
                                        "is unsupported.|ErrCd=255",
                                        "Ctrl_Prop=SpnDwnUncDrv|Value=Disabled", "Ctrl_Prop=SpnDwnHS|Value=Disabled"}))
        << r.r.out;
    EXPECT_EQ(status(r.r.out), "Failure");
    EXPECT_EQ(sent("0x01020200").size(), 1u);

    stage(controller("", info));
    r = set({"ds", "spinupencdelay=5", "spinupencdrvcnt=9"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=DfltLdPSPol|Value=-|ErrMsg=LD "
                                                      "Power savings is unsupported.|ErrCd=255"})
        << r.r.out;
    EXPECT_EQ(changes(), std::vector<std::string>{});
}

// A setting written at once keeps the settings staged by the same command
// from being written; those that leave the end write in place do not.
TEST_F(CtrlSettings, SettingsWrittenAtOnceAndTheEndWrite) {
    stage(controller());
    fe::Run r = set({"bios", "state=on", "rebuildrate=30"});
    EXPECT_EQ(rows(r.r.out), (std::vector<std::string>{"Ctrl_Prop=BIOS|Value=ON", "Ctrl_Prop=Rebuildrate|Value=30%"}))
        << r.r.out;
    EXPECT_EQ(sent("0x010C0200").size(), 1u);
    EXPECT_EQ(sent("0x01020200"), std::vector<std::string>{});

    stage(controller());
    r = set({"maintenance", "mode=normal", "rebuildrate=30"});
    EXPECT_EQ(sent("0x01020200"), std::vector<std::string>{kZeroMbox + " " + hexOf(apply(baseProps(), {{8, 1, 30}}))})
        << r.r.out;
}

// The automatic-configuration record cannot be read: one failure row with
// the status and nothing is written.
TEST_F(CtrlSettings, AutoConfigReadRefused) {
    stage(std::string(R"({"faults": [{"opcode": 67567872, "status": 3, "times": 10}],)") + controller().substr(1));
    fe::Run r = set({"autoconfig=jbod", "multipath=on"});
    std::vector<std::string> got = rows(r.r.out);
    ASSERT_EQ(got.size(), 1u) << r.r.out;
    EXPECT_EQ(got[0].find("Ctrl=0|Status=Failed|Ctrl_Prop=AutoConfig|Value=-|ErrMsg="), 0u);
    EXPECT_EQ(status(r.r.out), "Failure");
    EXPECT_EQ(changes(), std::vector<std::string>{});
}

// A mode change with usecurrent copies the supported fields of the current
// record into the new mode's base record.
TEST_F(CtrlSettings, AutoConfigUseCurrentCopiesSupportedFields) {
    stage(controller(R"(, "autoCfgBase": {"patch": [[8, 2, 0], [12, 2, 0]]},
  "autoCfgSupported": {"patch": [[8, 2, 256], [12, 2, 4]]})"));
    fe::Run r = set({"autoconfig=r0", "usecurrent"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl_Prop=AutoConfig|Value=R0"}) << r.r.out;
    // Multipath (bit 8) and SES management come over; bit 0 of the
    // parameters is not supported and stays as the base record has it.
    EXPECT_EQ(changes(), std::vector<std::string>{"0x04070100 010000000000000000000000 " +
                                                  hexOf(apply(baseAutoCfg(), {{6, 2, 2}, {8, 2, 256}, {12, 2, 0}}))});
}

} // namespace

namespace {

// Another writer changes the automatic-configuration record between this
// command's read and its write: the firmware refuses the stale number, the
// command fails and the other change stays.
TEST_F(CtrlSettings, AutoConfigStaleSequenceNumberFailsWithoutOverwriting) {
    std::string scenario = controller();
    scenario.replace(scenario.find("\"autoCfg\": {\"seqNum\": 5,"), 24,
                     R"("autoCfg": {"seqNum": 5, "raceAfterRead": 1, "race": {"patch": [[8, 2, 3]]},)");
    stage(scenario);
    fe::Run r = set({"autoconfig", "sesmgmt=off"});
    std::vector<std::string> got = rows(r.r.out);
    ASSERT_EQ(got.size(), 1u) << r.r.out;
    EXPECT_EQ(got[0].find("Ctrl=0|Status=Failed|Ctrl_Prop=SES Management|Value=-|ErrMsg="), 0u) << got[0];
    EXPECT_NE(got[0].find("|ErrCd=4"), std::string::npos) << got[0];
    EXPECT_EQ(status(r.r.out), "Failure");
    EXPECT_NE(r.r.exitCode, 0);
    // The next command starts from the other writer's record.
    r = set({"autoconfig", "multiinit=on"});
    EXPECT_EQ(sent("0x04070100").back(), "010000000000000000000000 " + hexOf(apply(baseAutoCfg(6), {{8, 2, 3 | 1024}})))
        << r.r.out;
}

} // namespace
