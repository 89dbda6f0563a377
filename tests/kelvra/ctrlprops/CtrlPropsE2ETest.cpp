// "/cx show <property>" and "/cx set <property>=<value>" of the real program
// against the simulated firmware: rows, refusals, range checks, the bytes of
// the one properties write, and the value read back by the next process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CtrlPropsHelpers.h"
#include "E2EHelpers.h"

namespace {

using fe::unescape;
using testsupport::TempRoot;

// Every capability the cases test is on; properties with distinct values.
// adapterOperations (1504) rates 0-4; adapterOperations2 (1956) JBOD bit 11;
// adapterOperations3 (2024) thermal poll bit 2; maxPds (1920) 240.
const char *const kController = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
  "info": {"patch": [[1504, 4, 31], [1956, 4, 2048], [2024, 4, 4], [1920, 2, 240]]},
  "properties": {"seqNum": 7, "patch": [[2, 2, 300], [8, 1, 30], [9, 1, 20], [10, 1, 40], [11, 1, 50], [12, 1, 60],
     [13, 1, 4], [14, 1, 2], [15, 1, 6], [17, 1, 1], [21, 1, 8], [22, 2, 1440], [24, 1, 1], [26, 1, 0],
     [28, 1, 1], [32, 4, 43284], [56, 2, 15], [58, 2, 25]]}
 }
]})";
// OnOffProperties 43284 = bits 2, 4, 8, 11, 13, 15: PR correct, NCQ disabled,
// foreign auto import, boot with pinned cache, JBOD, activity for locate.

// No capability at all.
const char *const kBareController = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
  "info": {"patch": [[1504, 4, 0], [1956, 4, 0], [2024, 4, 0], [2124, 4, 0], [1920, 2, 240]]},
  "properties": {"seqNum": 7}
 }
]})";

using ctrlprops::describe;
using ctrlprops::rows;
using ctrlprops::status;

// The fixture of the whole suite. A test stages a scenario, runs one command, then compares the
// parsed rows with the bytes the journal recorded. Both helpers read the journal of the staged
// scenario, so they have to be called after run() and before the next stage().
class CtrlProps : public ctrlprops::PropsRig {
protected:
    // The data of the journal's properties writes (hex, 64 bytes each).
    std::vector<std::string> writes() {
        std::vector<std::string> out;
        std::string j = journal();
        // The [^\n]* keeps the match inside one journal line, so the data captured belongs to the
        // same command as the opcode. The tab before data= ties the match to the start of that
        // field. The capture group takes the lowercase hex digits, two for each byte.
        std::regex line("opcode=0x01020200[^\n]*\tdata=([0-9a-f]*)");
        // The matches come out in journal order, so a vector with one element proves both the
        // content of the write and that there was just one.
        for (auto it = std::sregex_iterator(j.begin(), j.end(), line); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1].str());
        return out;
    }
    // Journal lines of the properties read, as matched text. The caller looks at how many there
    // are, which shows whether a command read the record once or went back for it, so no data is
    // captured here.
    std::vector<std::string> reads() {
        std::vector<std::string> out;
        std::string j = journal();
        std::regex line("opcode=0x01020100[^\n]*\tstatus=0");
        for (auto it = std::sregex_iterator(j.begin(), j.end(), line); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[0].str());
        return out;
    }
};

// One show keyword with the row expected from each of two controllers. The table repeats a few
// rows under a second keyword: migraterate gives the same ReconRate row as reconrate.
struct ShowCase {
    const char *keyword;
    const char *row;     // with every capability
    const char *bareRow; // without any capability (or the plain row)
};

// Rows of the bare controller: refusals where a capability is tested, the
// zeroed properties otherwise.
const ShowCase kShowCases[] = {
    {"rebuildrate", "Ctrl_Prop=Rebuildrate|Value=30%", "Ctrl_Prop=Rebuildrate|Value=0%"},
    {"prrate", "Ctrl_Prop=Patrol Read Rate|Value=20%", "Ctrl_Prop=Patrol Read Rate|Value=0%"},
    {"bgirate", "Ctrl_Prop=BGI Rate|Value=40%", "Ctrl_Prop=BGI Rate|Value=0%"},
    {"ccrate", "Ctrl_Prop=CC Rate|Value=50%", "Ctrl_Prop=CC Rate|Value=0%"},
    {"reconrate", "Ctrl_Prop=ReconRate|Value=60%", "Ctrl_Prop=ReconRate|Value=0%"},
    {"migraterate", "Ctrl_Prop=ReconRate|Value=60%", "Ctrl_Prop=ReconRate|Value=0%"},
    {"cacheflushint", "Ctrl_Prop=Cache Flush Interval|Value=4 sec", "Ctrl_Prop=Cache Flush Interval|Value=0 sec"},
    {"spinupdrivecount", "Ctrl_Prop=Spin Up Drive Count|Value=2", "Ctrl_Prop=Spin Up Drive Count|Value=0"},
    {"spinupdelay", "Ctrl_Prop=Spin Up Delay|Value=6 second(s)", "Ctrl_Prop=Spin Up Delay|Value=0 second(s)"},
    {"coercion", "Ctrl_Prop=Coercion Mode|Value=128MB", "Ctrl_Prop=Coercion Mode|Value=Disabled"},
    {"eccbucketsize", "Ctrl_Prop=EccBucketSize|Value=8", "Ctrl_Prop=EccBucketSize|Value=0"},
    {"eccbucketleakrate", "Ctrl_Prop=EccBucketLeakRate|Value=1440 min", "Ctrl_Prop=EccBucketLeakRate|Value=0 min"},
    {"smartpollinterval", "Ctrl_Prop=SmartPollInterval|Value=300 sec", "Ctrl_Prop=SmartPollInterval|Value=0 sec"},
    {"restorehotspare", "Ctrl_Prop=restoreHot SpareOnInsertion|Value=ON",
     "Ctrl_Prop=restoreHot SpareOnInsertion|Value=OFF"},
    {"maintainpdfailhistory", "Ctrl_Prop=maintainPdFailHistory|Value=OFF", "Ctrl_Prop=maintainPdFailHistory|Value=OFF"},
    {"abortcconerror", "Ctrl_Prop=AbortCCOnError|Value=ON", "Ctrl_Prop=AbortCCOnError|Value=OFF"},
    {"prcorrectunconfiguredareas", "Ctrl_Prop=PR Correct UnConfigured Areas|Value=ON",
     "Ctrl_Prop=PR Correct UnConfigured Areas|Value=OFF"},
    {"ncq", "Ctrl_Prop=NCQ|Value=OFF", "Ctrl_Prop=NCQ|Value=ON"},
    {"foreignautoimport", "Ctrl_Prop=ForeignAutoImport|Value=ON", "Ctrl_Prop=ForeignAutoImport|Value=OFF"},
    {"ocr", "Ctrl_Prop=Online Controller Reset|Value=ON", "Ctrl_Prop=Online Controller Reset|Value=ON"},
    {"bootwithpinnedcache", "Ctrl_Prop=Boot With Pinned Cache|Value=ON", "Ctrl_Prop=Boot With Pinned Cache|Value=OFF"},
    {"cachebypass", "Ctrl_Prop=Cache By Pass|Value=ON", "Ctrl_Prop=Cache By Pass|Value=ON"},
    {"activityforlocate", "Ctrl_Prop=Use Disk Activity For Locate|Value=ON",
     "Ctrl_Prop=Use Disk Activity For Locate|Value=OFF"},
    {"jbod", "Ctrl_Prop=JBOD|Value=ON", "Ctrl_Prop=JBOD|Value=Controller does not support JBOD"},
    {"HDDThermalPollInterval", "Ctrl_Prop=HDD ThermalPollInterval|Value=15 sec",
     "Ctrl_Prop=HDD ThermalPollInterval|Value=Controller does not support ThermalPollInterval"},
    {"SSDThermalPollInterval", "Ctrl_Prop=SSD ThermalPollInterval|Value=25 sec",
     "Ctrl_Prop=SSD ThermalPollInterval|Value=Controller does not support ThermalPollInterval"},
};

// Each keyword runs against both controllers. On the bare one, properties are zero, so a switch
// whose bit means "disabled" shows ON there: ncq, ocr and cachebypass all read ON from a zero
// word, while foreignautoimport reads OFF.
TEST_F(CtrlProps, ShowEachPropertyWithAndWithoutCapability) {
    for (const ShowCase &c : kShowCases) {
        for (bool bare : {false, true}) {
            // Staged again for each pass, so a keyword sees the controller just as the scenario
            // describes it and no result depends on the order of the table.
            stage(bare ? kBareController : kController);
            fe::Run r = run({"show", c.keyword});
            std::vector<std::string> got = rows(r.r.out);
            const std::string want = bare ? c.bareRow : c.row;
            // An ASSERT because got[0] is read next and must exist. A failure here ends the whole
            // test, so the keywords after it in the table are not run.
            ASSERT_EQ(got.size(), 1u) << c.keyword << "\n" << r.r.out;
            EXPECT_EQ(got[0], want) << c.keyword << (bare ? " (bare)" : "");
            // The table has no refusal flag; the lowercase word in the expected row decides.
            // "Controller does not support JBOD" counts as a refusal, "Value=OFF" does not. A new
            // row that contains "support" in lowercase would therefore be expected to fail.
            bool refusal = want.find("support") != std::string::npos;
            EXPECT_EQ(status(r.r.out), refusal ? "Failure" : "Success") << c.keyword;
            // The exit code has to agree with the status text in both directions: nonzero for a
            // refusal and zero otherwise.
            EXPECT_EQ(r.r.exitCode != 0, refusal) << c.keyword;
        }
    }
}

// A controller with the further capabilities and distinct values: ldOperations
// (1508) unmap bit 20; pdOperations (1516) SATA rate bit 15; adapterStatus
// (1528) maintenance mode 1; adapterOperations2 (1956) emergency spares,
// JBOD, perf tuning, auto balance, maintenance; adapterOperations3 (2024)
// thermal poll, immediate IO, extended VDs, LED, SES, JBOD cache, flush
// verify, large QD, large IO; adapterOperations4 (2044) SES multipath; 5 (2120) device
// order; 6 (2124) property extension, parity bypass, slow array, reference
// clock, PERST, PL logs, spin down, inactivity print; perf mode 1 at 1583.
const char *const kRichController = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322}, "propertiesExt": true,
  "info": {"patch": [[1508, 4, 1048576], [1516, 4, 32768], [1528, 2, 2048], [1956, 4, 553658624],
                     [2024, 4, 1480663084], [2044, 2, 32], [2120, 4, 2097152], [2124, 4, 546488456], [1583, 1, 1]]},
  "properties": {"seqNum": 7, "patch": [[19, 1, 1], [20, 1, 1], [29, 1, 1], [32, 4, 3925082123], [36, 2, 38213],
                                        [60, 1, 2]]},
  "properties2": {"patch": [[2, 1, 9], [4, 4, 1]]},
  "mfcDefaults": {"patch": [[31, 1, 1]]},
  "time": {"year": 2026, "month": 5, "day": 3, "hour": 14, "min": 7, "sec": 9}
 }
]})";
// OnOffProperties 3925082123: copy back disabled, SMART copy back, FDE only,
// emergency GHS and SMART, SGPIO, auto balance, fail on SMART error, flush
// verify, 64-VD restriction ignored, SATA 3G limit, LED, SES monitoring
// disabled. OnOffProperties2 38213: large IO, SES multipath, device order,
// slow array override, reference clock 2, PERST 1, PL logs.

// Every one of these capabilities off.
const char *const kNoCapController = R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
  "info": {"patch": [[1504, 4, 0], [1508, 4, 0], [1516, 4, 0], [1528, 2, 0], [1956, 4, 0], [2024, 4, 0],
                     [2044, 2, 0], [2120, 4, 0], [2124, 4, 0], [1583, 1, 0]]},
  "properties": {"seqNum": 7}
 }
]})";

// Like ShowCase, but a keyword may answer with several rows, and the refusal is an explicit flag.
// Searching the text for "support" would miss a row such as "Configuration AutoBalance Not
// Supported ", where the word has a capital.
struct MultiShowCase {
    const char *keyword;
    // Compared as a whole vector, so the order and the number of rows count as well as their text.
    std::vector<std::string> rows;
    std::vector<std::string> bareRows;
    // True when the controller without capabilities must answer with Failure and a nonzero exit
    // code. It stays false where that controller simply shows a plain value, as largeiosupport
    // does with OFF.
    bool bareRefused;
};

// Several switches are stored inverted, so a set bit or byte shows as OFF. The rich controller has
// bytes 20 and 29 at 1, which give BatteryWarning OFF and Load Balance OFF, and bit 31 of
// OnOffProperties set, which gives SesMonitoring OFF. eghs and copyback have three rows each;
// refused, eghs has a single row. Trailing spaces in the expected text are part of the comparison.
const MultiShowCase kFurtherShowCases[] = {
    {"sgpioforce", {"Ctrl_Prop=SGPIOFORCE|Value=ON"}, {"Ctrl_Prop=SGPIOFORCE|Value=OFF"}, false},
    {"autorebuild", {"Ctrl_Prop=AutoRebuild|Value=OFF"}, {"Ctrl_Prop=AutoRebuild|Value=ON"}, false},
    {"usefdeonlyencrypt",
     {"Ctrl_Prop=Use FDE Only Encrypt|Value=ON"},
     {"Ctrl_Prop=Use FDE Only Encrypt|Value=OFF"},
     false},
    {"loadbalancemode", {"Ctrl_Prop=Load Balance|Value=OFF"}, {"Ctrl_Prop=Load Balance|Value=ON"}, false},
    {"batterywarning", {"Ctrl_Prop=BatteryWarning|Value=OFF"}, {"Ctrl_Prop=BatteryWarning|Value=ON"}, false},
    {"unmap",
     {"Ctrl_Prop=Scsi Unmap Support|Value=ON"},
     {"Ctrl_Prop=Scsi Unmap Support|Value=Controller does not support enable/disable Scsi Unmap"},
     true},
    {"largeqd",
     {"Ctrl_Prop=Large Queue Depth|Value=OFF"},
     {"Ctrl_Prop=Large Queue Depth|Value=Controller does not support enable/disable Large Queue Depth"},
     true},
    {"largeiosupport", {"Ctrl_Prop=Large IO Support|Value=ON"}, {"Ctrl_Prop=Large IO Support|Value=OFF"}, false},
    {"maintenance",
     {"Ctrl_Prop=Maintenance mode Support|Value=NoDevices"},
     {"Ctrl_Prop=Maintenance mode Support|Value=Controller does not support Maintenance mode."},
     true},
    {"limitMaxRateSATA",
     {"Ctrl_Prop=LimitMaxRateSATAto3G|Value=ON"},
     {"Ctrl_Prop=LimitMaxRateSATAto3G|Value=Controller does not support LimitMaxRateSATAto3G"},
     true},
    {"immediateio",
     {"Ctrl_Prop=Immediate IO|Value=ON"},
     {"Ctrl_Prop=Immediate IO|Value=Controller does not support enable/disable Legacy ImmeditateIO"},
     true},
    {"driveactivityled",
     {"Ctrl_Prop=Drive Activity LED|Value=ON"},
     {"Ctrl_Prop=Drive Activity LED|Value=Controller does not support Drive activity LED setting"},
     true},
    {"sesmonitoring",
     {"Ctrl_Prop=SesMonitoring|Value=OFF"},
     {"Ctrl_Prop=SesMonitoring|Value=Controller does not support sesMonitoring"},
     true},
    {"failpdonsmarterror",
     {"Ctrl_Prop=failPdOnSmartError|Value=ON"},
     {"Ctrl_Prop=failPdOnSmartError|Value=OFF"},
     false},
    {"jbodwritecache",
     {"Ctrl_Prop=JBOD Write Cache|Value=Disabled"},
     {"Ctrl_Prop=JBOD Write Cache|Value=Controller does not support write cache for JBODs"},
     true},
    {"configautobalance",
     {"Ctrl_Prop=CONFIGAUTOBALANCE|Value=ON"},
     {"Ctrl_Prop=CONFIGAUTOBALANCE|Value=Configuration AutoBalance Not Supported "},
     true},
    {"ldlimit", {"Ctrl_Prop=LDLimit|Value=Max"}, {"Ctrl_Prop=LDLimit|Value=Unsupported"}, true},
    {"flushwriteverify",
     {"Ctrl_Prop=Flush Write Verify|Value=ON"},
     {"Ctrl_Prop=Flush Write Verify|Value=Controller does not support write verify during cache flush"},
     true},
    {"sesmultipathcfg",
     {"Ctrl_Prop=SesMultiPathCfg|Value=ON"},
     {"Ctrl_Prop=SesMultiPathCfg|Value=SesMultipathConfig Not Supported "},
     true},
    {"deviceorderbyfirmware",
     {"Ctrl_Prop=Firmware based device ordering|Value=ON"},
     {"Ctrl_Prop=Firmware based device ordering|Value=Controller does not support firmware based device ordering"},
     true},
    {"parityreadcachebypass",
     {"Ctrl_Prop=Parity Read Cache bypass|Value=OFF"},
     {"Ctrl_Prop=Parity Read Cache bypass|Value=Controller does not support Parity Read Cache bypass"},
     true},
    {"overrideslowarraythresholds",
     {"Ctrl_Prop=Slow array threshold calculation|Value=ON"},
     {"Ctrl_Prop=Slow array threshold calculation|Value=Controller does not support Override Slow array threshold "
      "logic"},
     true},
    {"refclk",
     {"Ctrl_Prop=PCIe Reference Clock|Value=Disable"},
     {"Ctrl_Prop=PCIe Reference Clock|Value=Controller does not support PCIe Reference clock setting feature"},
     true},
    {"perst",
     {"Ctrl_Prop=PERST|Value=Deasserted"},
     {"Ctrl_Prop=PERST|Value=Controller does not support PERST Override feature"},
     true},
    {"capturesodpllogs",
     {"Ctrl_Prop=Capture Start of day PL logs|Value=ON"},
     {"Ctrl_Prop=Capture Start of day PL logs|Value=Controller does not support Capture Start of day PL logs"},
     true},
    {"pdspindownatshutdown",
     {"Ctrl_Prop=Spin Down PDs At Shutdown|Value=SATA HDDs, SAS SSDs"},
     {"Ctrl_Prop=Spin Down PDs At Shutdown|Value=FW doesn't support PD spin down at shutdown"},
     true},
    {"inactivityprint",
     {"Ctrl_Prop=Inactivity Print|Value=ON"},
     {"Ctrl_Prop=Inactivity Print|Value=Controller does not support Inactivity Print property"},
     true},
    {"perfmode",
     {"Ctrl_Prop=Perf Mode|Value=1 - tuned to provide Least Latency"},
     {"Ctrl_Prop=Perf Mode|Value=FW doesn't support Perf Tuning"},
     true},
    {"time", {"Ctrl_Prop=Time|Value=2026/05/03 14:07:09"}, {"Ctrl_Prop=Time|Value=00/00/00 00:00:00"}, false},
    {"directpdmapping", {"Ctrl_Prop=Directpdmapping|Value=ON"}, {"Ctrl_Prop=Directpdmapping|Value=OFF"}, false},
    {"eghs",
     {"Ctrl_Prop=EmergencySmarter|Value=ON", "Ctrl_Prop=EmergencyGHS|Value=ON", "Ctrl_Prop=EmergencyUG|Value=OFF"},
     {"Ctrl_Prop=EmergencySmarter|Value=Controller does not support Emergency Spare"},
     true},
    {"copyback",
     {"Ctrl_Prop=Copy Back|Value=OFF", "Ctrl_Prop=SSDSMARTerEnabled|Value=OFF", "Ctrl_Prop=SMARTerEnabled|Value=ON"},
     {"Ctrl_Prop=Copy Back|Value=ON", "Ctrl_Prop=SSDSMARTerEnabled|Value=OFF", "Ctrl_Prop=SMARTerEnabled|Value=OFF"},
     false},
};

// The same two-pass check for the properties with longer capability lists. SCOPED_TRACE names the
// keyword and the pass in each failure message, so the expectations below don't have to.
TEST_F(CtrlProps, ShowFurtherPropertiesWithAndWithoutCapability) {
    for (const MultiShowCase &c : kFurtherShowCases) {
        for (bool bare : {false, true}) {
            SCOPED_TRACE(std::string(c.keyword) + (bare ? " (no capability)" : ""));
            stage(bare ? kNoCapController : kRichController);
            fe::Run r = run({"show", c.keyword});
            EXPECT_EQ(rows(r.r.out), bare ? c.bareRows : c.rows) << r.r.out;
            // The rich controller must never refuse, so the flag matters just for the pass without
            // capabilities.
            bool refused = bare && c.bareRefused;
            EXPECT_EQ(status(r.r.out), refused ? "Failure" : "Success");
            EXPECT_EQ(r.r.exitCode != 0, refused);
        }
    }
}

// Emergency spares: a failed first properties read fails its rows, and the
// command goes on with each; the command asks the properties once, a failed
// read too.
TEST_F(CtrlProps, EmergencySparesGoOnAfterAFailedRead) {
    std::string scenario = kRichController;
    // The last brace closes the top-level object, so the faults list lands beside "controllers"
    // and not inside a controller. Opcode 16908544 is 0x01020100, the properties read that reads()
    // looks for.
    scenario.insert(scenario.rfind('}'), R"(, "faults": [{"ctrlId": 1, "opcode": 16908544, "status": 3, "times": 1}])");
    stage(scenario);
    fe::Run r = run({"show", "eghs"});
    // The fault is staged with "times": 1. All three rows still carry code 3, which holds only if
    // the command keeps the failed result; a second read would get past the fault and show ON or
    // OFF.
    EXPECT_EQ(rows(r.r.out), (std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=EmergencySmarter|Value=-|ErrMsg="
                                                       "getUseEmergencySparesForSMARTer failed|ErrCd=3",
                                                       "Ctrl=0|Status=Failed|Ctrl_Prop=EmergencyGHS|Value=-|ErrMsg="
                                                       "getUseGlobalSparesForEmergency failed|ErrCd=3",
                                                       "Ctrl=0|Status=Failed|Ctrl_Prop=EmergencyUG|Value=-|ErrMsg="
                                                       "getUseUnconfGoodForEmergency failed|ErrCd=3"}))
        << r.r.out;
    EXPECT_EQ(status(r.r.out), "Failure");
}

// Copy back: a failed first read is the only row of the property.
TEST_F(CtrlProps, CopyBackFailedReadIsTheOnlyRow) {
    std::string scenario = kRichController;
    // No "times" here, unlike the emergency-spares case. The single expected row shows that the
    // two SMARTer rows, which normally follow Copy Back, are dropped once the first read has
    // failed.
    scenario.insert(scenario.rfind('}'), R"(, "faults": [{"ctrlId": 1, "opcode": 16908544, "status": 3}])");
    stage(scenario);
    fe::Run r = run({"show", "copyback"});
    EXPECT_EQ(rows(r.r.out), (std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=Copy Back|Value=-|ErrMsg="
                                                       "getCopyBackState failed|ErrCd=3"}));
}

// Rows come back in the order the keywords were typed. The second half stages the same controller
// as edition 3, where two labels change, ReconRate to TransRate and "restoreHot SpareOnInsertion"
// to "restoreSpareOnInsertion", while the values stay the same.
TEST_F(CtrlProps, SeveralPropertiesInOneCommandAndTheEditionsLabel) {
    stage(kController);
    fe::Run r = run({"show", "rebuildrate", "alarm", "reconrate"});
    EXPECT_EQ(rows(r.r.out),
              (std::vector<std::string>{"Ctrl_Prop=Rebuildrate|Value=30%", "Ctrl_Prop=Alarm|Value=ABSENT",
                                        "Ctrl_Prop=ReconRate|Value=60%"}));
    EXPECT_EQ(r.r.exitCode, 0);

    std::string oem = kController;
    // The key goes in just before "pci", so it becomes a member of the controller object. The
    // first "pci" is the right one because the scenario has a single controller.
    oem.insert(oem.find("\"pci\""), "\"oem\": 3, ");
    stage(oem);
    r = run({"show", "reconrate", "restorehotspare"});
    EXPECT_EQ(rows(r.r.out), (std::vector<std::string>{"Ctrl_Prop=TransRate|Value=60%",
                                                       "Ctrl_Prop=restoreSpareOnInsertion|Value=ON"}));
}

// A failed properties read gives the six-member row with the failure text;
// properties that need no read still show.
TEST_F(CtrlProps, FailedReadRowsAndTheRest) {
    std::string scenario = kController;
    // The fault answers the properties read with status 3, which has to come back unchanged as
    // ErrCd=3 in the rows that depend on that read.
    scenario.insert(scenario.rfind('}'), R"(, "faults": [{"ctrlId": 1, "opcode": 16908544, "status": 3}])");
    stage(scenario);
    fe::Run r = run({"show", "rebuildrate", "alarm", "ncq"});
    // The keywords were typed as rebuildrate, alarm, ncq, yet the expected list has both failure
    // rows first and the alarm last. Rows that fail are grouped ahead of the ones that succeed, so
    // a test of mixed results must not expect the typed order.
    EXPECT_EQ(rows(r.r.out),
              (std::vector<std::string>{
                  "Ctrl=0|Status=Failed|Ctrl_Prop=Rebuildrate|Value=-|ErrMsg=getRebuildRate failed|ErrCd=3",
                  "Ctrl=0|Status=Failed|Ctrl_Prop=NCQ|Value=-|ErrMsg=getNCQState failed|ErrCd=3",
                  "Ctrl_Prop=Alarm|Value=ABSENT"}));
    EXPECT_EQ(status(r.r.out), "Failure");
    EXPECT_NE(r.r.exitCode, 0);
}

// This refusal has the failed-row shape, with the text in ErrMsg and code 255. The HDD and SSD
// poll intervals refuse differently: their text stands in Value of an ordinary row.
TEST_F(CtrlProps, NvmePollIntervalRefusedWithItsStatus) {
    stage(kBareController);
    fe::Run r = run({"show", "nvmethermalpollinterval"});
    EXPECT_EQ(rows(r.r.out), (std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=NVMe ThermalPollInterval|"
                                                       "Value=-|ErrMsg=Controller does not support NVMe "
                                                       "ThermalPollInterval|ErrCd=255"}));
    EXPECT_NE(r.r.exitCode, 0);
}

// ---- settings ----

struct Change {
    // Byte offset into the 64-byte properties record, the same numbering as the scenario patches
    // use.
    size_t offset;
    // Number of bytes the value takes, stored with the lowest byte first.
    int width;
    uint64_t value;
};

// The properties record as the scenario sets it up.
std::vector<uint8_t> baseRecord() {
    // Bytes that no patch names stay zero, as the comparison covers the complete record and not
    // just the fields of interest.
    std::vector<uint8_t> b(64, 0);
    // Repeats the numbers of kController's properties patch, with the sequence number 7 added in
    // bytes 0 and 1. The two lists must change together: a byte that differs makes the setting
    // tests fail for every case, whichever property they set.
    const Change patch[] = {{0, 2, 7},   {2, 2, 300},    {8, 1, 30},    {9, 1, 20}, {10, 1, 40},
                            {11, 1, 50}, {12, 1, 60},    {13, 1, 4},    {14, 1, 2}, {15, 1, 6},
                            {17, 1, 1},  {21, 1, 8},     {22, 2, 1440}, {24, 1, 1}, {26, 1, 0},
                            {28, 1, 1},  {32, 4, 43284}, {56, 2, 15},   {58, 2, 25}};
    // Lays the value out little-endian whatever the host's byte order. For the poll interval 300,
    // or 0x012C, at offset 2 this puts 0x2C in byte 2 and 0x01 in byte 3.
    for (const Change &c : patch)
        for (int k = 0; k < c.width; ++k)
            b[c.offset + k] = static_cast<uint8_t>(c.value >> (8 * k));
    return b;
}

using ctrlprops::hexOf;

// One set command and its expected effects: the confirmation rows, the bytes that differ from the
// staged record, and the row a later show prints. Setting and showing are kept apart because their
// labels and values may differ, as with "Value=2" on setting coercion and "Value=1GB" on showing
// it.
struct SetCase {
    std::vector<std::string> assignments;
    std::vector<std::string> rows;
    // The bytes that must differ from the staged record. All bytes not covered here are expected
    // to be written back as they were read.
    std::vector<Change> changes;
    // Keyword for the read-back. It need not be the one that was set: reconrate=70 is read back
    // through migraterate.
    const char *showKeyword;
    const char *shownRow;
};

// Word values are written as the staged 43284 plus or minus one bit. Subtracting is right only for
// a bit that is set, adding only for one that is clear; otherwise a borrow or carry would change
// neighbouring bits. So ncq=on clears bit 4 with 43284 - 16, and ocr=off sets bit 10 with + 1024,
// both being "disable" bits. Leading zeros are a case of their own: rebuildrate=030 is confirmed
// as 30%, bgirate=030 as 030%, and both store 30.
const SetCase kSetCases[] = {
    {{"rebuildrate=100"},
     {"Ctrl_Prop=Rebuildrate|Value=100%"},
     {{8, 1, 100}},
     "rebuildrate",
     "Ctrl_Prop=Rebuildrate|Value=100%"},
    {{"rebuildrate=030"},
     {"Ctrl_Prop=Rebuildrate|Value=30%"},
     {{8, 1, 30}},
     "rebuildrate",
     "Ctrl_Prop=Rebuildrate|Value=30%"},
    {{"prrate=0"},
     {"Ctrl_Prop=Patrol Read Rate|Value=0%"},
     {{9, 1, 0}},
     "prrate",
     "Ctrl_Prop=Patrol Read Rate|Value=0%"},
    {{"prrate=100"},
     {"Ctrl_Prop=Patrol Read Rate|Value=100%"},
     {{9, 1, 100}},
     "prrate",
     "Ctrl_Prop=Patrol Read Rate|Value=100%"},
    {{"bgirate=030"}, {"Ctrl_Prop=BGI Rate|Value=030%"}, {{10, 1, 30}}, "bgirate", "Ctrl_Prop=BGI Rate|Value=30%"},
    {{"bgirate=100"}, {"Ctrl_Prop=BGI Rate|Value=100%"}, {{10, 1, 100}}, "bgirate", "Ctrl_Prop=BGI Rate|Value=100%"},
    {{"ccrate=100"}, {"Ctrl_Prop=CC Rate|Value=100%"}, {{11, 1, 100}}, "ccrate", "Ctrl_Prop=CC Rate|Value=100%"},
    {{"reconrate=100"},
     {"Ctrl_Prop=ReconRate|Value=100%"},
     {{12, 1, 100}},
     "reconrate",
     "Ctrl_Prop=ReconRate|Value=100%"},
    {{"ccrate=45"}, {"Ctrl_Prop=CC Rate|Value=45%"}, {{11, 1, 45}}, "ccrate", "Ctrl_Prop=CC Rate|Value=45%"},
    {{"reconrate=70"},
     {"Ctrl_Prop=ReconRate|Value=70%"},
     {{12, 1, 70}},
     "migraterate",
     "Ctrl_Prop=ReconRate|Value=70%"},
    {{"cacheflushint=255"},
     {"Ctrl_Prop=Cache Flush Interval|Value=255"},
     {{13, 1, 255}},
     "cacheflushint",
     "Ctrl_Prop=Cache Flush Interval|Value=255 sec"},
    {{"spinupdrivecount=240"},
     {"Ctrl_Prop=Spin Up Drive Count|Value=240"},
     {{14, 1, 240}},
     "spinupdrivecount",
     "Ctrl_Prop=Spin Up Drive Count|Value=240"},
    {{"spinupdelay=007"},
     {"Ctrl_Prop=Spin Up Delay|Value=007 second(s)"},
     {{15, 1, 7}},
     "spinupdelay",
     "Ctrl_Prop=Spin Up Delay|Value=7 second(s)"},
    {{"spinupdelay=255"},
     {"Ctrl_Prop=Spin Up Delay|Value=255 second(s)"},
     {{15, 1, 255}},
     "spinupdelay",
     "Ctrl_Prop=Spin Up Delay|Value=255 second(s)"},
    {{"coercion=2"},
     {"Ctrl_Prop=Coercion Mode|Value=2"},
     {{17, 1, 2}},
     "coercion",
     "Ctrl_Prop=Coercion Mode|Value=1GB"},
    {{"coercion=0"},
     {"Ctrl_Prop=Coercion Mode|Value=0"},
     {{17, 1, 0}},
     "coercion",
     "Ctrl_Prop=Coercion Mode|Value=Disabled"},
    {{"eccbucketsize=255"},
     {"Ctrl_Prop=EccBucketSize|Value=255"},
     {{21, 1, 255}},
     "eccbucketsize",
     "Ctrl_Prop=EccBucketSize|Value=255"},
    {{"eccbucketleakrate=65535"},
     {"Ctrl_Prop=EccBucketLeakRate|Value=65535 minutes"},
     {{22, 2, 65535}},
     "eccbucketleakrate",
     "Ctrl_Prop=EccBucketLeakRate|Value=65535 min"},
    {{"eccbucketleakrate=0"},
     {"Ctrl_Prop=EccBucketLeakRate|Value=0 minutes"},
     {{22, 2, 0}},
     "eccbucketleakrate",
     "Ctrl_Prop=EccBucketLeakRate|Value=0 min"},
    {{"ncq=on"}, {"Ctrl_Prop=NCQ|Value=ON"}, {{32, 4, 43284 - 16}}, "ncq", "Ctrl_Prop=NCQ|Value=ON"},
    {{"ocr=off"},
     {"Ctrl_Prop=Online Controller Reset|Value=OFF"},
     {{32, 4, 43284 + 1024}},
     "ocr",
     "Ctrl_Prop=Online Controller Reset|Value=OFF"},
    {{"cachebypass=off"},
     {"Ctrl_Prop=Cache By Pass|Value=OFF"},
     {{32, 4, 43284 + 16384}},
     "cachebypass",
     "Ctrl_Prop=Cache By Pass|Value=OFF"},
    {{"foreignautoimport=off"},
     {"Ctrl_Prop=ForeignAutoImport|Value=OFF"},
     {{32, 4, 43284 - 256}},
     "foreignautoimport",
     "Ctrl_Prop=ForeignAutoImport|Value=OFF"},
    {{"activityforlocate=off"},
     {"Ctrl_Prop=Activity For Locate|Value=OFF"},
     {{32, 4, 43284 - 32768}},
     "activityforlocate",
     "Ctrl_Prop=Use Disk Activity For Locate|Value=OFF"},
    {{"maintainpdfailhistory=on"},
     {"Ctrl_Prop=maintainPdFailHistory|Value=ON"},
     {{26, 1, 1}},
     "maintainpdfailhistory",
     "Ctrl_Prop=maintainPdFailHistory|Value=ON"},
    {{"spinupdelay=10", "spinupdrivecount=4"},
     {"Ctrl_Prop=Spin Up Delay|Value=10 second(s)", "Ctrl_Prop=Spin Up Drive Count|Value=4"},
     {{15, 1, 10}, {14, 1, 4}},
     "spinupdelay",
     "Ctrl_Prop=Spin Up Delay|Value=10 second(s)"},
};

// Covers a setting from typed text to stored value: the confirmation, the exact write, the number
// of reads, and the value seen by a second process. The rate cases include both ends of their
// range, because 0 and 100 must be accepted.
TEST_F(CtrlProps, SettingWritesOnlyItsBitsAndReadsBack) {
    for (const SetCase &c : kSetCases) {
        std::string what = c.assignments[0];
        // Staging inside the loop gives each case the original record and a journal of its own;
        // the check for exactly one write depends on that.
        stage(kController);
        std::vector<std::string> args = {"set"};
        args.insert(args.end(), c.assignments.begin(), c.assignments.end());
        fe::Run r = run(args);
        EXPECT_EQ(rows(r.r.out), c.rows) << what << "\n" << r.r.out;
        EXPECT_EQ(status(r.r.out), "Success") << what;
        EXPECT_EQ(r.r.exitCode, 0) << what;

        // The expected write is the staged record with the case's changes laid over it. The
        // sequence number in bytes 0 and 1 stays 7, so the write has to carry the number that was
        // read, which is what lets the firmware detect a stale copy.
        std::vector<uint8_t> want = baseRecord();
        // For ncq=on the word goes from 43284 (0xA914) to 43268 (0xA904), so of the 64 bytes just
        // byte 32 changes, from 0x14 to 0x04.
        for (const Change &ch : c.changes)
            for (int k = 0; k < ch.width; ++k)
                want[ch.offset + k] = static_cast<uint8_t>(ch.value >> (8 * k));
        // Comparing with a one-element vector checks the count too. The case with two assignments
        // must also give one write that holds both values.
        EXPECT_EQ(writes(), std::vector<std::string>{hexOf(want)}) << what;
        // The command asks the properties once: the write carries what it read.
        EXPECT_EQ(reads().size(), 1u) << what;

        // Runs after the journal checks, since this command reads the properties again and would
        // raise the number of reads counted above.
        fe::Run shown = run({"show", c.showKeyword});
        EXPECT_EQ(rows(shown.r.out), std::vector<std::string>{c.shownRow}) << what;
    }
}

// One assignment that must be refused, with the label and message of its row. Two tables use it:
// values out of range, and switches on a controller without the capability. The rest of the row,
// including code 255, is the same for all of them and is built in the tests.
struct RefusedCase {
    const char *assignment;
    const char *prop;
    // Matched exactly, so double spaces and spelling in these texts are part of what is checked.
    const char *message;
};

// Values out of range are refused before anything is staged: no write.
const RefusedCase kRefusedCases[] = {
    {"rebuildrate=101", "Rebuildrate", "Valid range for Rebuild rate is from 0 to 100"},
    {"prrate=101", "Patrol Read Rate", "Valid range for Patrol read rate is from 0 to 100"},
    {"bgirate=101", "BGI Rate", "Valid range for Background initialization rate is from 0 to 100"},
    {"ccrate=101", "CC Rate", "Valid range for Check Consistency  is from 0 to 100"},
    {"reconrate=101", "ReconRate", "Valid range for Reconstruction rate is from 0 to 100"},
    {"reconrate=200", "ReconRate", "Valid range for Reconstruction rate is from 0 to 100"},
    {"cacheflushint=256", "Cache Flush Interval", "Valid range for Cache flush interval is from 0 to 255"},
    // 300 would be 44 in the field's byte.
    {"cacheflushint=300", "Cache Flush Interval", "Valid range for Cache flush interval is from 0 to 255"},
    {"spinupdrivecount=241", "Spin Up Drive Count", "Valid range for spinup drive count is from 0 to 240"},
    {"spinupdelay=256", "Spin Up Delay", "Valid range for Spin up delay is from 0 to 255"},
    {"coercion=3", "Coercion Mode", "Valid range for Coercion mode is from 0 to 2"},
    {"eccbucketsize=256", "EccBucketSize", "Valid range for ECC Bucket size is from 0 to 255"},
    {"eccbucketleakrate=65536", "EccBucketLeakRate", "Valid range for ECC Bucket Leak is from 0 to 65535"},
};

// Most cases lie one past the limit. cacheflushint=300 guards against checking after narrowing to
// a byte, where 300 - 256 = 44 would look like a valid value.
TEST_F(CtrlProps, OutOfRangeValuesAreRefusedBeforeAnyWrite) {
    for (const RefusedCase &c : kRefusedCases) {
        stage(kController);
        fe::Run r = run({"set", c.assignment});
        EXPECT_EQ(rows(r.r.out), std::vector<std::string>{std::string("Ctrl=0|Status=Failed|Ctrl_Prop=") + c.prop +
                                                          "|Value=-|ErrMsg=" + c.message + "|ErrCd=255"})
            << c.assignment << "\n"
            << r.r.out;
        EXPECT_EQ(status(r.r.out), "Failure") << c.assignment;
        EXPECT_NE(r.r.exitCode, 0) << c.assignment;
        // The refusal row alone would not prove that the controller was left alone; an empty list
        // of writes does.
        EXPECT_EQ(writes(), std::vector<std::string>{}) << c.assignment;
    }
}

// One refused and one accepted value: the accepted one is written alone.
TEST_F(CtrlProps, RefusedValueDoesNotStopTheOthers) {
    stage(kController);
    fe::Run r = run({"set", "rebuildrate=101", "bgirate=35"});
    // The failure row and the confirmation stand side by side. The command as a whole ends with a
    // nonzero exit code although one of its settings was stored.
    EXPECT_EQ(rows(r.r.out),
              (std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=Rebuildrate|Value=-|ErrMsg=Valid range for "
                                        "Rebuild rate is from 0 to 100|ErrCd=255",
                                        "Ctrl_Prop=BGI Rate|Value=35%"}))
        << r.r.out;
    EXPECT_NE(r.r.exitCode, 0);
    std::vector<uint8_t> want = baseRecord();
    // Byte 8, the rebuild rate, stays at 30. Had the refused 101 been staged, the write would
    // carry it beside the accepted 35.
    want[10] = 35;
    EXPECT_EQ(writes(), std::vector<std::string>{hexOf(want)});
}

// The value 30 is in range, so the refusal comes from the missing capability: the bare controller
// has a zero at offset 1504, the word that holds the rate bits.
TEST_F(CtrlProps, RateWithoutCapabilityIsNotStaged) {
    stage(kBareController);
    fe::Run r = run({"set", "prrate=30"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=Patrol Read Rate|Value=-|"
                                                      "ErrMsg=Operation not supported|ErrCd=255"});
    EXPECT_NE(r.r.exitCode, 0);
    EXPECT_EQ(writes(), std::vector<std::string>{});
}

// In edition 3 both the label and the range text change, to "TransRate" and "Transformation rate".
// The limit of 100 does not.
TEST_F(CtrlProps, EditionNamesTheReconstructionRate) {
    std::string oem = kController;
    oem.insert(oem.find("\"pci\""), "\"oem\": 3, ");
    stage(oem);
    fe::Run r = run({"set", "reconrate=200"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=TransRate|Value=-|ErrMsg=Valid "
                                                      "range for Transformation rate is from 0 to 100|ErrCd=255"});
}

// Another writer changes the properties between this command's read and its
// write: the firmware refuses the stale number, the command fails and the
// other change stays.
TEST_F(CtrlProps, StaleSequenceNumberFailsWithoutOverwriting) {
    std::string scenario = kController;
    // Goes in ahead of "seqNum", inside the properties object. After the first read the simulator
    // changes byte 9, the patrol read rate, to 77, so the number this command holds is already out
    // of date when it writes.
    scenario.insert(scenario.find("\"seqNum\": 7,"), R"("raceAfterRead": {"read": 1, "patch": [[9, 1, 77]]}, )");
    stage(scenario);
    fe::Run r = run({"set", "rebuildrate=55"});
    // Replaces the confirmation of the rebuild rate: a row for the setting must not claim success
    // when the shared write failed. The failure text stands in Ctrl_Prop, with ErrMsg left as a
    // dash.
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=Failed to set controller "
                                                      "properties|Value=-|ErrMsg=-|ErrCd=4"})
        << r.r.out;
    EXPECT_EQ(status(r.r.out), "Failure");
    EXPECT_NE(describe(r.r.out), "");
    EXPECT_NE(r.r.exitCode, 0);
    // Asks for both fields in a new process: 30 proves that this command stored nothing, and 77
    // that the other writer's value survived.
    fe::Run shown = run({"show", "rebuildrate", "prrate"});
    EXPECT_EQ(rows(shown.r.out),
              (std::vector<std::string>{"Ctrl_Prop=Rebuildrate|Value=30%", "Ctrl_Prop=Patrol Read Rate|Value=77%"}));
}

// Help text is compared whole, including its line breaks and the trailing blank lines. The angle
// brackets around "value" are expected in escaped form.
TEST_F(CtrlProps, HelpEntriesAppear) {
    stage(kController);
    const std::pair<std::vector<std::string>, const char *> asks[] = {
        {{"/c0", "show", "rebuildrate", "help"},
         "NAME: Show rebuildrate\n\nSYNTAX: kelvra /cx show rebuildrate\n\n"
         "DESCRIPTION: Displays the rebuild rate of the controller, in percent.\n"
         "CONVENTION:\n/cx - specifies the controller where X is the controller index\n\n\n"},
        {{"/c0", "set", "rebuildrate", "help"},
         "NAME: Set rebuildrate on controller\n\nSYNTAX: kelvra /cx set rebuildrate=&lt;value&gt; \n\n"
         "DESCRIPTION: Sets the rebuild rate of the controller, the share of its resources given to\n"
         "rebuilding drives.\n"
         "OPTIONS:\n    rebuildrate - the rate in percent, 0 to 100\n"
         "CONVENTION:\n/cx - specifies the controller where X is the controller index\n\n\n"}};
    for (const auto &ask : asks) {
        // Calls fe::kelvra directly because these argument lists already name the controller as
        // "/c0"; the run() helper is given the words from the verb on.
        fe::Run r = fe::kelvra(*root_, ask.first);
        EXPECT_EQ(r.r.out, fe::helpDocument(ask.second)) << ask.first[1];
        EXPECT_EQ(r.r.exitCode, 0);
    }
}

TEST_F(CtrlProps, BackplaneRows) {
    std::string scenario = kController;
    // Adds two fields to the properties patch ahead of the entry for offset 56: the expose flag at
    // byte 25 and the detection mode at byte 30. Mode 2 gives the "disable i2c SEP" text.
    scenario.insert(scenario.find("[56, 2, 15]"), "[25, 1, 1], [30, 1, 2], ");
    stage(scenario);
    fe::Run r = run({"show", "backplane"});
    EXPECT_EQ(rows(r.r.out), (std::vector<std::string>{"Ctrl_Prop=BackPlaneState|Value=disable i2c SEP auto detect",
                                                       "Ctrl_Prop=Expose Backplane|Value=ON"}));
    // A mode the firmware does not name: the failure shape among the
    // properties, and the command still succeeds.
    scenario = kController;
    // Mode 7 has no text of its own, and the expose byte is left out, which gives OFF. The failed
    // row keeps its place ahead of the expose row, and its ErrMsg is empty.
    scenario.insert(scenario.find("[56, 2, 15]"), "[30, 1, 7], ");
    stage(scenario);
    r = run({"show", "backplane"});
    EXPECT_EQ(rows(r.r.out),
              (std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=BackPlaneState|Value=-|ErrMsg=|ErrCd=255",
                                        "Ctrl_Prop=Expose Backplane|Value=OFF"}));
    EXPECT_EQ(status(r.r.out), "Success");
}

// Two options of one keyword end up in a single write, bytes 30 and 25 together. The labels depend
// on the verb: the expose flag is confirmed as ExposeEnclDevice and shown as "Expose Backplane".
TEST_F(CtrlProps, BackplaneModeAndExposeInOneWrite) {
    stage(kController);
    fe::Run r = run({"set", "backplane", "mode=3", "expose=on"});
    EXPECT_EQ(rows(r.r.out), (std::vector<std::string>{"Ctrl_Prop=BackPlaneState|Value=disable both auto detect",
                                                       "Ctrl_Prop=ExposeEnclDevice|Value=ON"}))
        << r.r.out;
    std::vector<uint8_t> want = baseRecord();
    want[30] = 3;
    want[25] = 1;
    EXPECT_EQ(writes(), std::vector<std::string>{hexOf(want)});
    r = run({"show", "backplane"});
    EXPECT_EQ(rows(r.r.out), (std::vector<std::string>{"Ctrl_Prop=BackPlaneState|Value=disable both auto detect",
                                                       "Ctrl_Prop=Expose Backplane|Value=ON"}));
}

// Modes 0 to 3 name their text; one past the last and a value whose low byte
// is 0 are refused before any write.
TEST_F(CtrlProps, BackplaneModeRange) {
    const struct {
        const char *mode;
        const char *row;
        // Byte expected at offset 30, or -1 where the mode is refused and nothing may be written.
        int written;
    } cases[] = {
        {"mode=0", "Ctrl_Prop=BackPlaneState|Value=auto detect logic of backplanes like SGPIO & i2c SEP", 0},
        {"mode=3", "Ctrl_Prop=BackPlaneState|Value=disable both auto detect", 3},
        {"mode=4",
         "Ctrl=0|Status=Failed|Ctrl_Prop=BackPlaneState|Value=-|ErrMsg=Accetped value are 0,1,2 and 3|ErrCd=255", -1},
        {"mode=256",
         "Ctrl=0|Status=Failed|Ctrl_Prop=BackPlaneState|Value=-|ErrMsg=Accetped value are 0,1,2 and 3|ErrCd=255", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        std::string scenario = kController;
        // Starts from mode 2, so each accepted case has to change the byte. With a start at 0,
        // mode=0 could not be told from a write that left the mode as it was.
        scenario.insert(scenario.find("[56, 2, 15]"), "[30, 1, 2], ");
        stage(scenario);
        fe::Run r = run({"set", "backplane", c.mode});
        EXPECT_EQ(rows(r.r.out), std::vector<std::string>{c.row}) << r.r.out;
        // A negative "written" doubles as the refusal flag, so the exit code is tested against it.
        EXPECT_EQ(r.r.exitCode != 0, c.written < 0);
        std::vector<uint8_t> want = baseRecord();
        // For the refused cases -1 becomes 255 here, which does no harm because the comparison
        // below then expects an empty list and doesn't use the record.
        want[30] = static_cast<uint8_t>(c.written);
        EXPECT_EQ(writes(), c.written < 0 ? std::vector<std::string>{} : std::vector<std::string>{hexOf(want)});
    }
}

// The alarm has its own command; a failing one keeps staged settings of the
// same command from being written.
TEST_F(CtrlProps, AlarmGoesOutAtOnce) {
    std::string scenario = kController;
    // Gives the staged controller an alarm. Without this key the same controller shows the alarm
    // as ABSENT, which is what the second half relies on.
    scenario.insert(scenario.find("\"pci\""), "\"alarm\": 0, ");
    stage(scenario);
    fe::Run r = run({"set", "alarm=on"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl_Prop=Alarm|Value=ON"}) << r.r.out;
    EXPECT_EQ(r.r.exitCode, 0);
    // No properties write may appear: the alarm is changed by a command of its own, and nothing
    // else was staged.
    EXPECT_EQ(writes(), std::vector<std::string>{});
    r = run({"show", "alarm"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl_Prop=Alarm|Value=ON"});

    stage(kController); // no alarm hardware
    r = run({"set", "alarm=silence"});
    ASSERT_EQ(rows(r.r.out).size(), 1u) << r.r.out;
    // Only the start of the row is fixed, by requiring the match at position 0. The wording after
    // ErrMsg= is left open.
    EXPECT_EQ(rows(r.r.out)[0].find("Ctrl=0|Status=Failed|Ctrl_Prop=Alarm|Value=-|ErrMsg="), 0u) << r.r.out;
    EXPECT_NE(r.r.exitCode, 0);
}

// The direct drive mapping goes out at once and leaves the settings staged
// by the same command to the one properties write.
TEST_F(CtrlProps, DirectMappingLeavesStagedSettingsToTheWrite) {
    stage(kController);
    fe::Run r = run({"set", "rebuildrate=20", "directpdmapping=on"});
    // The mapping is typed second but has already gone out when the properties are written. Unlike
    // the alarm and the clock, it doesn't hold back the staged rebuild rate, which the single
    // write below must contain.
    EXPECT_EQ(rows(r.r.out), (std::vector<std::string>{"Ctrl_Prop=Rebuildrate|Value=20%",
                                                       "Ctrl_Prop=Directpdmapping|Value=ON (Requires reboot for "
                                                       "effect)"}))
        << r.r.out;
    EXPECT_EQ(status(r.r.out), "Success");
    EXPECT_EQ(r.r.exitCode, 0);
    std::vector<uint8_t> want = baseRecord();
    want[8] = 20;
    EXPECT_EQ(writes(), std::vector<std::string>{hexOf(want)});
}

// Patrol read and the consistency-check schedule: a controller whose
// schedules come in the plain records (no extended VD support).
std::string scheduleController(const std::string &pr, const std::string &prStatus, const std::string &cc,
                               const std::string &ccStatus, const std::string &more = "") {
    // Builds the scenario from JSON fragments: pr and cc are lists of patches, the two status
    // arguments are object members, and all of them may be empty. The text in "more" lands inside
    // the controller object and must start with its own comma. The zero at offset 2024 turns
    // extended records off, and 64 at offset 32 sets bit 6, which allows patrol read on SSDs. Some
    // tests search for these two patches and replace them, so their spelling matters.
    return std::string(R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
  "info": {"patch": [[2024, 4, 0]]},
  "properties": {"seqNum": 7, "patch": [[32, 4, 64]]},
  "patrolRead": {"patch": [)") +
           pr + R"(]}, "prStatus": {)" + prStatus + R"(}, "ccSchedule": {"patch": [)" + cc + R"(]}, "ccStatus": {)" +
           ccStatus + "}" + more + "\n }\n]}";
}

// One patrol-read record and status with the full list of rows they give. The record bytes used
// are mode at 0, concurrent drives at 1, SSD flag at 2, number of excluded drives at 3 and their
// ids from 4; the start time is at 196 and the delay in seconds at 200.
struct PrCase {
    const char *name;
    const char *pr;       // patch of the patrol-read record
    const char *prStatus; // iterations, state, done
    std::vector<std::string> rows;
};

// 773403600: 2024-07-04 10:20 local standard time (in summer time where the
// zone has it).
const PrCase kPrCases[] = {
    {"disabled, weekly, active",
     "[0, 1, 2], [1, 1, 4], [2, 1, 1], [3, 1, 2], [4, 2, 3], [6, 2, 1], [196, 4, 773403600], [200, 4, 604800]",
     R"("iterations": 12, "state": 2, "done": 5)",
     {"Ctrl_Prop=PR Mode|Value=Disable", "Ctrl_Prop=PR Execution Delay|Value=168 hours",
      "Ctrl_Prop=PR iterations completed|Value=12", "Ctrl_Prop=PR Next Start time|Value=07/04/2024, 10:00:00",
      "Ctrl_Prop=PR on SSD|Value=Enabled", "Ctrl_Prop=PR Current State|Value=Active 5",
      "Ctrl_Prop=PR Excluded VDs|Value=3,1", "Ctrl_Prop=PR MaxConcurrentPd|Value=4"}},
    {"auto, under two hours, aborted, only mixed",
     "[0, 1, 0], [196, 4, 773403600], [200, 4, 5399]",
     R"("iterations": 0, "state": 255)",
     {"Ctrl_Prop=PR Mode|Value=Auto", "Ctrl_Prop=PR Execution Delay|Value=1 hours",
      "Ctrl_Prop=PR iterations completed|Value=0", "Ctrl_Prop=PR Next Start time|Value=07/04/2024, 10:00:00",
      "Ctrl_Prop=PR on SSD|Value=OnlyMixed", "Ctrl_Prop=PR Current State|Value=Aborted",
      "Ctrl_Prop=PR Excluded VDs|Value=None", "Ctrl_Prop=PR MaxConcurrentPd|Value=0"}},
    {"manual, continuous, paused",
     "[0, 1, 1], [196, 4, 794673300], [200, 4, 4294967295]",
     R"("state": 4)",
     {"Ctrl_Prop=PR Mode|Value=Manual", "Ctrl_Prop=PR Execution Delay|Value=Continuous",
      "Ctrl_Prop=PR iterations completed|Value=0", "Ctrl_Prop=PR Next Start time|Value=03/07/2025, 14:00:00",
      "Ctrl_Prop=PR on SSD|Value=OnlyMixed", "Ctrl_Prop=PR Current State|Value=Paused",
      "Ctrl_Prop=PR Excluded VDs|Value=None", "Ctrl_Prop=PR MaxConcurrentPd|Value=0"}},
    // A state the firmware does not name, and no paused drive: the failed
    // shape among the properties (status -1, which the writer shows as 255).
    {"unknown delay and state",
     "[0, 1, 0]",
     R"("state": 9)",
     {"Ctrl_Prop=PR Mode|Value=Auto", "Ctrl_Prop=PR Execution Delay|Value=unknown",
      "Ctrl_Prop=PR iterations completed|Value=0", "Ctrl_Prop=PR Next Start time|Value=01/01/2000, 00:00:00",
      "Ctrl_Prop=PR on SSD|Value=OnlyMixed",
      "Ctrl=0|Status=Failed|Ctrl_Prop=PR Current State|Value=-|ErrMsg=Unknown|ErrCd=255",
      "Ctrl_Prop=PR Excluded VDs|Value=None", "Ctrl_Prop=PR MaxConcurrentPd|Value=0"}},
};

// Runs the schedule tests under the time zone given as parameter. The expected texts are the same
// for every zone, so a conversion through UTC in one direction only would show up as a shifted
// hour.
class CtrlSchedules : public CtrlProps, public testing::WithParamInterface<const char *> {
protected:
    // Set in the environment so that the program started by the test inherits it. The last
    // argument, 1, replaces a value that is already there.
    void SetUp() override { ::setenv("TZ", GetParam(), 1); }
    // Returns to UTC so that the zone does not leak into tests that run later in the same process.
    void TearDown() override { ::setenv("TZ", "UTC", 1); }
};

// The delay is shown in whole hours: 604800 / 3600 gives 168, and 5399 / 3600 is cut down to 1.
// All bits set means Continuous, and a delay of 0 shows as unknown. Start times lose their
// minutes: 773403600 is 1200 seconds past 10:00 and still prints 10:00:00. Excluded drives keep
// the order of the record, hence "3,1". The case with an unnamed state contains a failed row but
// must still end in Success.
TEST_P(CtrlSchedules, PatrolReadRows) {
    for (const PrCase &c : kPrCases) {
        SCOPED_TRACE(c.name);
        stage(scheduleController(c.pr, c.prStatus, "", ""));
        fe::Run r = run({"show", "pr"});
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        EXPECT_EQ(status(r.r.out), "Success");
    }
}

// The consistency-check counterpart of PrCase. In this record the start time is at 152 and the
// delay at 156; mode, number of excluded drives and their ids share the positions of the
// patrol-read record.
struct CcCase {
    const char *name;
    const char *cc;
    const char *ccStatus;
    std::vector<std::string> rows;
};

// 783834000: 2024-11-02 03:40 local standard time.
const CcCase kCcCases[] = {
    {"concurrent, daily",
     "[0, 1, 2], [3, 1, 2], [4, 2, 5], [6, 2, 0], [152, 4, 783834000], [156, 4, 86400]",
     R"("iterations": 3, "state": 2, "done": 1)",
     {"Ctrl_Prop=CC Operation Mode|Value=Concurrent", "Ctrl_Prop=CC Execution Delay|Value=24 hours",
      "Ctrl_Prop=CC Next Starttime|Value=11/02/2024, 03:00:00", "Ctrl_Prop=CC Current State|Value=Active",
      "Ctrl_Prop=CC Number of iterations|Value=3", "Ctrl_Prop=CC Number of VD completed|Value=1",
      "Ctrl_Prop=CC Excluded VDs|Value=5,0"}},
    // Mode 0 has no start-time row; a delay of 0 is 0 hours.
    {"disabled",
     "[0, 1, 0], [152, 4, 783834000]",
     R"("state": 3)",
     {"Ctrl_Prop=CC Operation Mode|Value=Disabled", "Ctrl_Prop=CC Execution Delay|Value=0 hours",
      "Ctrl_Prop=CC Current State|Value=Aborted", "Ctrl_Prop=CC Number of iterations|Value=0",
      "Ctrl_Prop=CC Number of VD completed|Value=0", "Ctrl_Prop=CC Excluded VDs|Value=None"}},
    {"sequential, continuous",
     "[0, 1, 1], [152, 4, 794673300], [156, 4, 4294967295]",
     R"("state": 4)",
     {"Ctrl_Prop=CC Operation Mode|Value=Sequential", "Ctrl_Prop=CC Execution Delay|Value=Continuous",
      "Ctrl_Prop=CC Next Starttime|Value=03/07/2025, 14:00:00", "Ctrl_Prop=CC Current State|Value=Unknown",
      "Ctrl_Prop=CC Number of iterations|Value=0", "Ctrl_Prop=CC Number of VD completed|Value=0",
      "Ctrl_Prop=CC Excluded VDs|Value=None"}},
};

// The same number can mean different things in the two schedules. State 4 is Paused for patrol
// read but Unknown here, and a delay of 0 is "0 hours" here rather than unknown. As for patrol
// read, minutes are dropped: 783834000 is 2400 seconds past 03:00 and prints 03:00:00.
TEST_P(CtrlSchedules, ConsistencyCheckRows) {
    for (const CcCase &c : kCcCases) {
        SCOPED_TRACE(c.name);
        stage(scheduleController("", "", c.cc, c.ccStatus));
        fe::Run r = run({"show", "cc"});
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        EXPECT_EQ(status(r.r.out), "Success");
    }
}

// One zone without an offset or summer time and one with both. Under UTC alone, local and
// universal time would be equal and a mix-up would go unnoticed.
INSTANTIATE_TEST_SUITE_P(Zones, CtrlSchedules, testing::Values("UTC", "America/New_York"));

// The ready state is announced ahead of the output; with JSON output on
// standard error.
TEST_F(CtrlProps, PatrolReadReadyIsAnnounced) {
    // State 1 is the ready state. The announcement is looked for on standard error and must be
    // absent from standard output, where it would spoil the JSON document.
    stage(scheduleController("[0, 1, 0]", R"("state": 1)", "", ""));
    fe::Run r = run({"show", "patrolread"});
    EXPECT_NE(r.r.err.find("Current State: Ready"), std::string::npos) << r.r.err;
    EXPECT_EQ(r.r.out.find("Current State: Ready"), std::string::npos) << r.r.out;
    EXPECT_NE(std::find(rows(r.r.out).begin(), rows(r.r.out).end(), "Ctrl_Prop=PR Current State|Value=Ready"),
              rows(r.r.out).end());
}

// A failed start-time read: its failure row, the later rows still shown.
TEST_F(CtrlProps, PatrolReadFailedPropertiesRead) {
    std::string scenario = scheduleController("[0, 1, 1]", R"("state": 0)", "", "");
    // Opcode 17236480 is 0x01070200, the read of the patrol-read record itself. The status record
    // has a different opcode and can still be read.
    scenario.insert(scenario.rfind('}'), R"(, "faults": [{"ctrlId": 1, "opcode": 17236480, "status": 3}])");
    stage(scenario);
    fe::Run r = run({"show", "pr"});
    std::vector<std::string> got = rows(r.r.out);
    // Start time, SSD handling and excluded drives report the failed read, each under its own
    // function's name. Mode, delay and drive count are expected as a zeroed record would give
    // them: Auto, unknown and 0. Iterations and state come from the status record, where state 0
    // is Stopped.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Ctrl=0|Status=Failed|Ctrl_Prop=PR Next Start time|Value=-|ErrMsg="
                       "getPatrolReadSchedStartTime failed|ErrCd=3",
                       "Ctrl=0|Status=Failed|Ctrl_Prop=PR on SSD|Value=-|ErrMsg=getSSDPrStatus failed|ErrCd=3",
                       "Ctrl=0|Status=Failed|Ctrl_Prop=PR Excluded VDs|Value=-|ErrMsg=getPRproperties failed|ErrCd=3",
                       "Ctrl_Prop=PR Mode|Value=Auto", "Ctrl_Prop=PR Execution Delay|Value=unknown",
                       "Ctrl_Prop=PR iterations completed|Value=0", "Ctrl_Prop=PR Current State|Value=Stopped",
                       "Ctrl_Prop=PR MaxConcurrentPd|Value=0"}))
        << r.r.out;
    EXPECT_EQ(status(r.r.out), "Failure");
    EXPECT_NE(r.r.exitCode, 0);
}

// A status record that cannot be read: the iteration count and the state
// are failure rows, not 0 and "Paused".
TEST_F(CtrlProps, PatrolReadFailedStatusRead) {
    std::string scenario = scheduleController("[0, 1, 1]", R"("state": 2, "iterations": 4)", "", "");
    // Opcode 17236224 is 0x01070100, the status read. This is the reverse of the previous failure:
    // the schedule record stays readable, so its mode 1 is shown as Manual.
    scenario.insert(scenario.rfind('}'), R"(, "faults": [{"ctrlId": 1, "opcode": 17236224, "status": 3}])");
    stage(scenario);
    fe::Run r = run({"show", "pr"});
    std::vector<std::string> got = rows(r.r.out);
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Ctrl=0|Status=Failed|Ctrl_Prop=PR iterations completed|Value=-|ErrMsg="
                       "getPrNumIteration failed|ErrCd=3",
                       "Ctrl=0|Status=Failed|Ctrl_Prop=PR Current State|Value=-|ErrMsg=getPrState failed|ErrCd=3",
                       "Ctrl_Prop=PR Mode|Value=Manual", "Ctrl_Prop=PR Execution Delay|Value=unknown",
                       "Ctrl_Prop=PR Next Start time|Value=01/01/2000, 00:00:00", "Ctrl_Prop=PR on SSD|Value=OnlyMixed",
                       "Ctrl_Prop=PR Excluded VDs|Value=None", "Ctrl_Prop=PR MaxConcurrentPd|Value=0"}))
        << r.r.out;
    EXPECT_EQ(status(r.r.out), "Failure");
}

// Extended schedule records: the excluded drives from the map, ascending;
// the edition's term in the label.
TEST_F(CtrlProps, ConsistencyCheckExtendedMapAndEditionTerm) {
    // At offset 8 the extended record holds a bit map instead of a list of ids. The byte 36 is
    // binary 100100, so bits 2 and 5 are set, and the row reads "2,5".
    std::string scenario = scheduleController("", "", "[0, 1, 1], [8, 1, 36]", "");
    // Replaces the zero capability word by 32, which sets bit 5 and selects the extended records.
    // The length 14 is that of "[[2024, 4, 0]]" and has to follow if the literal changes.
    scenario.replace(scenario.find("[[2024, 4, 0]]"), 14, "[[2024, 4, 32]]");
    scenario.insert(scenario.find("\"pci\""), "\"oem\": 3, ");
    stage(scenario);
    fe::Run r = run({"show", "consistencycheck"});
    std::vector<std::string> got = rows(r.r.out);
    EXPECT_NE(std::find(got.begin(), got.end(), "Ctrl_Prop=CC Excluded VDs|Value=2,5"), got.end()) << r.r.out;
    // Edition 3 says LD where the plain edition says VD. The excluded-drives label checked above
    // keeps "VDs" in both.
    EXPECT_NE(std::find(got.begin(), got.end(), "Ctrl_Prop=CC Number of LD completed|Value=0"), got.end());
}

// The boot device from the BIOS data: a drive in an enclosure, one outside,
// a virtual drive, none; a boot drive whose information cannot be read.
TEST_F(CtrlProps, BootDriveRows) {
    // BIOS data with the expected boot drive row. The 16-bit value at offset 0 is the drive's
    // number, and the byte at offset 8 tells the kind: 1 for a physical drive, 0 for a virtual
    // one. The faults text starts with a comma because it is appended after the controllers array.
    struct Case {
        const char *bios;
        const char *row;
        const char *faults;
        const char *status;
    };
    // The first two cases name drives 12 and 14, both in slot 4. Drive 12 sits in enclosure 252
    // and shows as 252_4, drive 14 has no enclosure and shows as 4. The number 65535 stands for no
    // boot drive. In the drive faults, mbox "0c00" is id 12 with its low byte first, so the fault
    // hits that drive alone; the last case names the unlisted 13 and succeeds despite it.
    const Case cases[] = {
        {"[[0, 2, 12], [8, 1, 1]]", "Ctrl_Prop=BootDrive|Value=PD:252_4", "", "Success"},
        {"[[0, 2, 14], [8, 1, 1]]", "Ctrl_Prop=BootDrive|Value=PD:4", "", "Success"},
        {"[[0, 2, 1], [8, 1, 0]]", "Ctrl_Prop=BootDrive|Value=VD:1", "", "Success"},
        {"[[0, 2, 65535], [8, 1, 0]]", "Ctrl_Prop=BootDrive|Value=No Boot Drive", "", "Success"},
        // The BIOS data cannot be read: not "no boot drive" under Success.
        {"[[0, 2, 1], [8, 1, 0]]", "Ctrl=0|Status=Failed|Ctrl_Prop=BootDrive|Value=-|ErrMsg=No Boot Drive|ErrCd=3",
         R"(, "faults": [{"opcode": 17563904, "status": 3}])", "Failure"},
        // The drive the BIOS names is listed: its failure is the boot drive's.
        {"[[0, 2, 12], [8, 1, 1]]", "Ctrl=0|Status=Failed|Ctrl_Prop=BootDrive|Value=-|ErrMsg=Drive get failed|ErrCd=2",
         R"(, "faults": [{"opcode": 33685504, "mbox": "0c00", "status": 2}])", "Failure"},
        // A drive the controller does not list is no boot drive.
        {"[[0, 2, 13], [8, 1, 1]]", "Ctrl_Prop=BootDrive|Value=No Boot Drive",
         R"(, "faults": [{"opcode": 33685504, "mbox": "0c00", "status": 2}])", "Success"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.bios) + c.faults);
        // The scenario is assembled in place because the BIOS patch and the fault list vary.
        // Drives 10 and 11 form the array under virtual drive 1, which the third case boots from;
        // 12 and 14 are left unconfigured.
        stage(std::string(R"({"controllers": [
 {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
  "drives": [
    {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
    {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
    {"deviceId": 12, "enclDeviceId": 252, "slot": 4, "state": "UGood", "size": 2000000},
    {"deviceId": 14, "slot": 4, "state": "UGood", "size": 2000000}],
  "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}],
  "vds": [{"targetId": 1, "name": "boot", "raid": 1, "drivesPerSpan": 2,
           "spans": [{"start": 0, "blocks": 1000000, "array": 0}]}],
  "bios": {"patch": )") +
              c.bios + "}\n }\n]" + c.faults + "}");
        fe::Run r = run({"show", "bootdrive"});
        EXPECT_EQ(rows(r.r.out), std::vector<std::string>{c.row}) << r.r.out;
        EXPECT_EQ(status(r.r.out), c.status);
        EXPECT_EQ(r.r.exitCode != 0, std::string(c.status) == "Failure");
    }
}

// The properties record of the rich controller as its scenario sets it up.
std::vector<uint8_t> richRecord() {
    // Follows the same layout rule as baseRecord(), with the numbers of kRichController's
    // properties patch. It must be kept in step with that scenario, or all switch cases fail at
    // once.
    std::vector<uint8_t> b(64, 0);
    const Change patch[] = {{0, 2, 7},      {19, 1, 1}, {20, 1, 1}, {29, 1, 1}, {32, 4, 3925082123u},
                            {36, 2, 38213}, {60, 1, 2}};
    for (const Change &c : patch)
        for (int k = 0; k < c.width; ++k)
            b[c.offset + k] = static_cast<uint8_t>(c.value >> (8 * k));
    return b;
}

// The staged 32-bit switch word at offset 32, equal to 0xE9F4000B. The cases take off a bit that
// is set in it or add one that is clear, for example bit 21 off for SGPIO and bit 25 on to disable
// immediate IO. If the scenario's value changes, each of these has to be checked again so that no
// borrow or carry occurs.
const uint64_t kRichOnOff = 3925082123u;
// The second switch word, 16 bits at offset 36, equal to 0x9545. Here unmap=off adds 32 because
// the bit disables the feature, while largeiosupport=off takes away bit 0, which enables it.
const uint64_t kRichOnOff2 = 38213;

// Switches: the word typed, the bytes of the one write with only that bit
// (or byte) changed, and the next process reading the new value back.
const SetCase kSwitchSetCases[] = {
    {{"sgpioforce=off"},
     {"Ctrl_Prop=SGPIOFORCE |Value=OFF"},
     {{32, 4, kRichOnOff - (1u << 21)}},
     "sgpioforce",
     "Ctrl_Prop=SGPIOFORCE|Value=OFF"},
    {{"usefdeonlyencrypt=off"},
     {"Ctrl_Prop=Use FDE Only Encrypt|Value=OFF"},
     {{32, 4, kRichOnOff - 8}},
     "usefdeonlyencrypt",
     "Ctrl_Prop=Use FDE Only Encrypt|Value=OFF"},
    {{"loadbalancemode=on"},
     {"Ctrl_Prop=Load Balance|Value=ON"},
     {{29, 1, 0}},
     "loadbalancemode",
     "Ctrl_Prop=Load Balance|Value=ON"},
    {{"failpdonsmarterror=off"},
     {"Ctrl_Prop=failPdOnSmartError|Value=OFF"},
     {{32, 4, kRichOnOff - (1u << 23)}},
     "failpdonsmarterror",
     "Ctrl_Prop=failPdOnSmartError|Value=OFF"},
    {{"batterywarning=on"},
     {"Ctrl_Prop=BatteryWarning|Value=ON"},
     {{20, 1, 0}},
     "batterywarning",
     "Ctrl_Prop=BatteryWarning|Value=ON"},
    {{"driveactivityled=off"},
     {"Ctrl_Prop=Drive Activity LED|Value=OFF"},
     {{32, 4, kRichOnOff - (1u << 30)}},
     "driveactivityled",
     "Ctrl_Prop=Drive Activity LED|Value=OFF"},
    {{"deviceorderbyfirmware=off"},
     {"Ctrl_Prop=Firmware based device ordering|Value=OFF"},
     {{36, 2, kRichOnOff2 - 64}},
     "deviceorderbyfirmware",
     "Ctrl_Prop=Firmware based device ordering|Value=OFF"},
    {{"flushwriteverify=off"},
     {"Ctrl_Prop=Flush write verify|Value=OFF"},
     {{32, 4, kRichOnOff - (1u << 24)}},
     "flushwriteverify",
     "Ctrl_Prop=Flush Write Verify|Value=OFF"},
    {{"immediateio=off"},
     {"Ctrl_Prop=Immediate IO|Value=OFF"},
     {{32, 4, kRichOnOff + (1u << 25)}},
     "immediateio",
     "Ctrl_Prop=Immediate IO|Value=OFF"},
    {{"largeqd=on"},
     {"Ctrl_Prop=Large Queue Depth|Value=ON"},
     {{36, 2, kRichOnOff2 + 2}},
     "largeqd",
     "Ctrl_Prop=Large Queue Depth|Value=ON"},
    {{"limitMaxRateSATA=off"},
     {"Ctrl_Prop=LimitMaxRateSATAto3G|Value=OFF"},
     {{32, 4, kRichOnOff - (1u << 29)}},
     "limitMaxRateSATA",
     "Ctrl_Prop=LimitMaxRateSATAto3G|Value=OFF"},
    {{"parityreadcachebypass=on"},
     {"Ctrl_Prop=Parity Read Cache bypass|Value=ON"},
     {{36, 2, kRichOnOff2 + 128}},
     "parityreadcachebypass",
     "Ctrl_Prop=Parity Read Cache bypass|Value=ON"},
    {{"sesmonitoring=on"},
     {"Ctrl_Prop=SesMonitoring|Value=ON"},
     {{32, 4, kRichOnOff - (1u << 31)}},
     "sesmonitoring",
     "Ctrl_Prop=SesMonitoring|Value=ON"},
    {{"ldlimit=default"},
     {"Ctrl_Prop=LDLimit|Value=DEFAULT"},
     {{32, 4, kRichOnOff - (1u << 27)}},
     "ldlimit",
     "Ctrl_Prop=LDLimit|Value=Default"},
    {{"configautobalance=off"},
     {"Ctrl_Prop=CONFIGAUTOBALANCE|Value=OFF"},
     {{32, 4, kRichOnOff - (1u << 22)}},
     "configautobalance",
     "Ctrl_Prop=CONFIGAUTOBALANCE|Value=OFF"},
    {{"sesmultipathcfg=off"},
     {"Ctrl_Prop=SesMultiPathCfg|Value=OFF"},
     {{36, 2, kRichOnOff2 - 4}},
     "sesmultipathcfg",
     "Ctrl_Prop=SesMultiPathCfg|Value=OFF"},
    {{"unmap=off"},
     {"Ctrl_Prop=Scsi Unmap|Value=OFF"},
     {{36, 2, kRichOnOff2 + 32}},
     "unmap",
     "Ctrl_Prop=Scsi Unmap Support|Value=OFF"},
    {{"largeiosupport=off"},
     {"Ctrl_Prop=Large IO Support|Value=OFF"},
     {{36, 2, kRichOnOff2 - 1}},
     "largeiosupport",
     "Ctrl_Prop=Large IO Support|Value=OFF"},
    // Two switches of one word in one write.
    {{"sgpioforce=off", "unmap=off"},
     {"Ctrl_Prop=SGPIOFORCE |Value=OFF", "Ctrl_Prop=Scsi Unmap|Value=OFF"},
     {{32, 4, kRichOnOff - (1u << 21)}, {36, 2, kRichOnOff2 + 32}},
     "unmap",
     "Ctrl_Prop=Scsi Unmap Support|Value=OFF"},
};

// The rich controller has the capabilities these switches need, so all cases must succeed. Some
// switches are whole bytes stored inverted: batterywarning=on writes 0 to byte 20 and
// loadbalancemode=on writes 0 to byte 29, both staged as 1.
TEST_F(CtrlProps, SwitchSettingsWriteOnlyTheirBitsAndReadBack) {
    for (const SetCase &c : kSwitchSetCases) {
        SCOPED_TRACE(c.assignments[0]);
        stage(kRichController);
        std::vector<std::string> args = {"set"};
        args.insert(args.end(), c.assignments.begin(), c.assignments.end());
        fe::Run r = run(args);
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        EXPECT_EQ(status(r.r.out), "Success");
        EXPECT_EQ(r.r.exitCode, 0);
        std::vector<uint8_t> want = richRecord();
        // For unmap=off the word goes from 0x9545 to 0x9565, so byte 36 changes from 0x45 to 0x65
        // and byte 37 stays 0x95. A write that rebuilt the word from the one switch would lose the
        // others and fail the comparison.
        for (const Change &ch : c.changes)
            for (int k = 0; k < ch.width; ++k)
                want[ch.offset + k] = static_cast<uint8_t>(ch.value >> (8 * k));
        // The pair of sgpioforce and unmap touches both switch words, at offsets 32 and 36, and
        // still has to arrive as a single write.
        EXPECT_EQ(writes(), std::vector<std::string>{hexOf(want)});
        fe::Run shown = run({"show", c.showKeyword});
        EXPECT_EQ(rows(shown.r.out), std::vector<std::string>{c.shownRow});
    }
}

// Without the capability: the row with code -1 (shown 255) and nothing written.
const RefusedCase kSwitchRefusals[] = {
    {"driveactivityled=on", "Drive Activity LED", "Controller does not support Drive activity LED setting"},
    {"deviceorderbyfirmware=on", "Firmware based device ordering",
     "Controller does not support enable/disable of firmware based device ordering"},
    {"flushwriteverify=on", "Flush write verify", "Controller does not support write verify during cache flush"},
    {"immediateio=on", "Immediate IO", "Controller does not support enable/disable Legacy ImmeditateIO"},
    {"largeqd=on", "Large Queue Depth", "Controller does not support enable/disable Large Queue Depth"},
    {"limitMaxRateSATA=on", "LimitMaxRateSATAto3G", "Controller does not support LimitMaxRateSATAto3G"},
    {"parityreadcachebypass=on", "Parity Read Cache bypass", "Controller does not support Parity Read Cache bypass"},
    {"sesmonitoring=on", "SesMonitoring", "Controller does not support sesMonitoring"},
    {"ldlimit=max", "LDLimit", "Unsupported"},
    {"configautobalance=on", "CONFIGAUTOBALANCE", "Configuration autobalance is not supported "},
    {"sesmultipathcfg=on", "SesMultiPathCfg", "Controller does not support SesMultiPathCfg config"},
    {"unmap=on", "Scsi Unmap", "Controller does not support enable/disable Scsi Unmap"},
    {"largeiosupport=on", "Large IO Support", "Controller does not support enable/disable Large IO Support"},
};

// The controller has the same switches but its capability words are zero. The message for setting
// is not always the one for showing: largeiosupport shows a plain OFF on this controller, yet
// setting it is refused.
TEST_F(CtrlProps, SwitchWithoutCapabilityIsNotStaged) {
    for (const RefusedCase &c : kSwitchRefusals) {
        SCOPED_TRACE(c.assignment);
        stage(kNoCapController);
        fe::Run r = run({"set", c.assignment});
        EXPECT_EQ(rows(r.r.out), std::vector<std::string>{std::string("Ctrl=0|Status=Failed|Ctrl_Prop=") + c.prop +
                                                          "|Value=-|ErrMsg=" + c.message + "|ErrCd=255"})
            << r.r.out;
        EXPECT_EQ(status(r.r.out), "Failure");
        EXPECT_NE(r.r.exitCode, 0);
        // A switch must be refused before it is staged, or the write at the end of the command
        // would still send it.
        EXPECT_EQ(writes(), std::vector<std::string>{});
    }
}

// The data of the journal's clock writes (hex, 8 bytes each).
std::vector<std::string> clockWrites(const std::string &root) {
    std::vector<std::string> out;
    std::string journal = testsupport::slurp(root + "/parvelsim/journal.log");
    // Takes the data of the clock command, opcode 0x01080102. Its status is not part of the
    // pattern, so a clock write counts even if the controller turned it down.
    std::regex line("opcode=0x01080102[^\n]*\tdata=([0-9a-f]*)");
    for (auto it = std::sregex_iterator(journal.begin(), journal.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

// A typed time, the rows it gives and the clock data sent. Date and time of day are separate words
// on the command line, which is why args has two elements.
struct TimeCase {
    std::vector<std::string> args;
    std::vector<std::string> rows;
    // Empty when the year is refused; the test then also expects Failure.
    std::vector<std::string> sent;
};

// The data is the year with its low byte first, then month, day, hour, minute, second and a zero
// byte. 2025 is 0x07E9, so the first case starts with e907, followed by 03 04 07 05 09 00. In the
// second case month 13 and day 99 go out as 0d and 63. A refused year gives two failure rows, one
// for the reason and one for the failed command.
const TimeCase kTimeCases[] = {
    {{"time=20250304", "07:05:09"}, {"Ctrl_Prop=Time|Value=2025/03/04 07:05:09"}, {"e907030407050900"}},
    // Fields are not checked here: the controller decides.
    {{"time=20251399", "25:61:61"}, {"Ctrl_Prop=Time|Value=2025/13/99 25:61:61"}, {"e9070d63193d3d00"}},
    {{"time=19991231", "23:59:59"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=Time|Value=-|ErrMsg=Year should be greater than or equal to 2000|ErrCd=255",
      "Ctrl=0|Status=Failed|Ctrl_Prop=Time|Value=-|ErrMsg=controller set time failed|ErrCd=255"},
     {}},
    // A year of two digits is a year before 2000.
    {{"time=250304", "07:05:09"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=Time|Value=-|ErrMsg=Year should be greater than or equal to 2000|ErrCd=255",
      "Ctrl=0|Status=Failed|Ctrl_Prop=Time|Value=-|ErrMsg=controller set time failed|ErrCd=255"},
     {}},
};

// The clock command is looked for in its own journal lines, since setting the time does not go
// through the properties write.
TEST_F(CtrlProps, TypedTimeGoesOutAtOnceAndReadsBack) {
    for (const TimeCase &c : kTimeCases) {
        SCOPED_TRACE(c.args[0]);
        stage(kController);
        std::vector<std::string> args = {"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fe::Run r = run(args);
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        EXPECT_EQ(clockWrites(root_->path()), c.sent);
        EXPECT_EQ(status(r.r.out), c.sent.empty() ? "Failure" : "Success");
        // Read back only for the one date that exists. The other accepted case sends month 13, so
        // what the controller would show for it is left unchecked.
        if (!c.sent.empty() && c.args[0] == "time=20250304") {
            fe::Run shown = run({"show", "time"});
            EXPECT_EQ(rows(shown.r.out), std::vector<std::string>{"Ctrl_Prop=Time|Value=2025/03/04 07:05:09"});
        }
    }
}

// The clock goes out on its own; a rate staged in the same command is not
// written.
TEST_F(CtrlProps, TimeKeepsStagedPropertiesFromBeingWritten) {
    stage(kController);
    fe::Run r = run({"set", "time=20250304", "07:05:09", "bgirate=30"});
    EXPECT_EQ(rows(r.r.out),
              (std::vector<std::string>{"Ctrl_Prop=Time|Value=2025/03/04 07:05:09", "Ctrl_Prop=BGI Rate|Value=30%"}))
        << r.r.out;
    // The rate row says 30% and the status of the clock is good, yet the only thing sent is the
    // clock. The empty list of properties writes below is the point of the test.
    EXPECT_EQ(clockWrites(root_->path()), std::vector<std::string>{"e907030407050900"});
    EXPECT_EQ(writes(), std::vector<std::string>{});
}

// Kept apart from CtrlSchedules because this test converts times in its own process as well as in
// the program it starts.
class CtrlSystemTime : public CtrlProps, public testing::WithParamInterface<const char *> {
protected:
    // setenv alone changes the environment; tzset makes the C library of this process take over
    // the new zone before mktime is used.
    void SetUp() override {
        ::setenv("TZ", GetParam(), 1);
        ::tzset();
    }
    // Both steps are undone, so later tests in this process convert in UTC again.
    void TearDown() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

// The host's local civil time of the zone goes out, between the moments
// before and after the run.
TEST_P(CtrlSystemTime, HostLocalTimeGoesOut) {
    stage(kController);
    // Taken right around the run, as the host's clock cannot be fixed. The time sent must fall
    // between the two readings.
    time_t before = std::time(nullptr);
    fe::Run r = run({"set", "time=systemtime"});
    time_t after = std::time(nullptr);
    std::vector<std::string> sent = clockWrites(root_->path());
    // An ASSERT, because the bytes of sent[0] are decoded next.
    ASSERT_EQ(sent.size(), 1u) << r.r.out;
    // Decodes byte i from the two hex digits at position 2 * i.
    auto byte = [&](int i) { return std::stoi(sent[0].substr(2 * i, 2), nullptr, 16); };
    struct tm t;
    std::memset(&t, 0, sizeof t);
    // Year bytes e9 07 give 0x07E9 = 2025, and struct tm counts from 1900, so this becomes 125.
    // The month below is shifted because tm counts it from 0.
    t.tm_year = (byte(0) | (byte(1) << 8)) - 1900;
    t.tm_mon = byte(2) - 1;
    t.tm_mday = byte(3);
    t.tm_hour = byte(4);
    t.tm_min = byte(5);
    t.tm_sec = byte(6);
    // Leaves it to mktime to find out whether summer time applies on that date. A fixed 0 would be
    // off by an hour in New York during summer.
    t.tm_isdst = -1;
    time_t got = std::mktime(&t);
    // One second of slack on either side, since the clock data holds whole seconds.
    EXPECT_GE(got, before - 1) << sent[0];
    EXPECT_LE(got, after + 1) << sent[0];
    // The confirmation is rebuilt from the decoded bytes rather than from the host's clock, so the
    // row must state exactly the time that was sent. Its label is "systemtime", not "Time".
    char text[64] = {0};
    std::snprintf(text, sizeof text, "Ctrl_Prop=systemtime|Value=%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{text});
}

INSTANTIATE_TEST_SUITE_P(Zones, CtrlSystemTime, testing::Values("UTC", "America/New_York"));

// The patrol-read record writes of the journal, each given as the record the
// simulated controller holds afterwards (hex).
std::vector<std::string> prWrites(const std::string &root) {
    std::vector<std::string> out;
    std::string journal = testsupport::slurp(root + "/parvelsim/journal.log");
    std::string state = testsupport::slurp(root + "/parvelsim/state.json");
    std::smatch held;
    std::regex record("\"ctrl1\\.pr\":\"([0-9a-f]*)\"");
    // The record comes from the simulator's saved state, where it is stored under the first
    // controller's key. If the state holds no such entry, the result is an empty string, which
    // shows in the tests as a record of size 0.
    std::string last = std::regex_search(state, held, record) ? held[1].str() : "";
    // Counts writes that ended with status 0x0. Every element of the result is the same final
    // record, so callers can check how many writes there were and what the last one left, but not
    // what an earlier write contained.
    std::regex line("opcode=0x01070300[^\n]*status=0x0");
    for (auto it = std::sregex_iterator(journal.begin(), journal.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back(last);
    return out;
}

// Reads a little-endian number out of a hex dump, the reverse of the loops that lay out Change
// values. The dump must reach to offset + width; on a shorter one substr or stoi throws. A width
// above 8 would not fit the result.
uint64_t fieldOf(const std::string &hex, size_t offset, int width) {
    uint64_t v = 0;
    // Goes from the highest byte down, so that each shift makes room for the next lower one. The
    // bytes 80 51 01 00 are taken as 00, 01, 51, 80 and give 0x00015180 = 86400.
    for (int k = width - 1; k >= 0; --k)
        v = (v << 8) | static_cast<uint64_t>(std::stoi(hex.substr(2 * (offset + k), 2), nullptr, 16));
    return v;
}

// One patrol-read command with the single record field it should change. The value is compared as
// stored, not as typed: hours become seconds and a date becomes seconds since the start of 2000.
struct PrSetCase {
    std::vector<std::string> args;
    std::vector<std::string> rows;
    size_t offset; // of the record field the last write changes (0 width: no write)
    int width;
    uint64_t value;
};

// A delay of 0 is stored as all bits set, the value that show prints as Continuous, while 65535
// hours become 65535 * 3600 = 235926000 seconds. The number of concurrent drives is tried at both
// ends of 1 to 16 and one step outside. The start 2000/01/01 at 01 is 3600, one hour after the
// zero point, and 2024/02/29 at 10 is 8825 days and 10 hours, or 762516000.
const PrSetCase kPrSetCases[] = {
    {{"patrolread=off"}, {"Ctrl_Prop=patrolread mode|Value=disabled"}, 0, 1, 2},
    {{"patrolread", "mode=auto"}, {"Ctrl_Prop=Patrol Read Mode|Value=auto"}, 0, 1, 0},
    {{"patrolread", "mode=manual"}, {"Ctrl_Prop=Patrol Read Mode|Value=manual"}, 0, 1, 1},
    {{"patrolread", "delay=0"}, {"Ctrl_Prop=PR delay|Value=0 hours"}, 200, 4, 0xFFFFFFFFu},
    {{"patrolread", "delay=65535"}, {"Ctrl_Prop=PR delay|Value=65535 hours"}, 200, 4, 65535u * 3600u},
    {{"patrolread", "delay=65536"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=PR delay|Value=-|ErrMsg=Invalid value provided! Valid range is from 0 to "
      "65535|ErrCd=255"},
     0,
     0,
     0},
    {{"patrolread", "maxconcurrentpd=4"}, {"Ctrl_Prop=PR MaxConcurrentPd|Value=4"}, 1, 1, 4},
    {{"patrolread", "maxconcurrentpd=1"}, {"Ctrl_Prop=PR MaxConcurrentPd|Value=1"}, 1, 1, 1},
    {{"patrolread", "maxconcurrentpd=16"}, {"Ctrl_Prop=PR MaxConcurrentPd|Value=16"}, 1, 1, 16},
    {{"patrolread", "maxconcurrentpd=17"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=PR MaxConcurrentPd|Value=-|ErrMsg=Valid range for Concurrent Physical drive is "
      "from 1 to 16|ErrCd=255"},
     0,
     0,
     0},
    // A controller without its own limit has 16.
    {{"patrolread", "maxconcurrentpd=0"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=PR MaxConcurrentPd|Value=-|ErrMsg=Valid range for Concurrent Physical drive is "
      "from 1 to 16|ErrCd=255"},
     0,
     0,
     0},
    {{"patrolread", "starttime=2024/02/29", "10"},
     {"Ctrl_Prop=PR Starttime|Value=2024/02/29 10:00:00"},
     196,
     4,
     762516000},
    {{"patrolread", "starttime=2000/01/01", "01"}, {"Ctrl_Prop=PR Starttime|Value=2000/01/01 01:00:00"}, 196, 4, 3600},
    {{"patrolread", "starttime=2024/12/31", "23"},
     {"Ctrl_Prop=PR Starttime|Value=2024/12/31 23:00:00"},
     196,
     4,
     789001200},
    {{"patrolread", "starttime=2100/02/29", "00"},
     {"Ctrl_Prop=PR Starttime|Value=2100/02/29 00:00:00"},
     196,
     4,
     3160857600u},
};

// One fault each: a leap day in an ordinary year, a year before 2000, April 31, month 13, day 0
// and hour 24. The day and hour are separated by one space at position 10, which the test relies
// on to split them.
const char *const kInvalidStarts[] = {"2023/02/29 10", "1999/12/31 23", "2024/04/31 00",
                                      "2024/13/01 00", "2024/01/00 00", "2024/01/01 24"};

TEST_F(CtrlProps, PatrolReadSettingsWriteTheRecord) {
    for (const PrSetCase &c : kPrSetCases) {
        SCOPED_TRACE(c.args.back());
        stage(scheduleController("", "", "", ""));
        std::vector<std::string> args = {"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fe::Run r = run(args);
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        std::vector<std::string> written = prWrites(root_->path());
        // Width 0 marks a refused value. The list of writes must be empty then, and there is no
        // record to look into.
        if (c.width == 0) {
            EXPECT_EQ(written, std::vector<std::string>{});
            EXPECT_NE(r.r.exitCode, 0);
            continue;
        }
        // The count matters as much as the field: mode=auto expects the value 0, which a record
        // that was never written could also hold.
        ASSERT_EQ(written.size(), 1u);
        // 416 hex digits are 208 bytes, the full size of the record, so a shortened write would be
        // noticed even when the checked field is right.
        EXPECT_EQ(written[0].size(), 416u);
        EXPECT_EQ(fieldOf(written[0], c.offset, c.width), c.value);
        EXPECT_EQ(r.r.exitCode, 0);
    }
    for (const char *start : kInvalidStarts) {
        SCOPED_TRACE(start);
        stage(scheduleController("", "", "", ""));
        std::string text = start;
        // "2023/02/29 10" is cut into the date, characters 0 to 9, and the hour from character 11,
        // because the command line takes them as two words.
        fe::Run r = run({"set", "patrolread", "starttime=" + text.substr(0, 10), text.substr(11)});
        EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=PR Starttime|Value=-|"
                                                          "ErrMsg=Invalid Time|ErrCd=255"})
            << r.r.out;
        EXPECT_EQ(prWrites(root_->path()), std::vector<std::string>{});
    }
}

// The start hour is local civil time: the same hour in either zone, summer
// time included, and the next show reads it back.
TEST_P(CtrlSchedules, PatrolReadStartTimeIsLocal) {
    // No time zone information is stored: 773402400 is 10:00 on 4 July 2024 counted as civil time
    // from the start of 2000. The expected number is therefore the same for UTC and New York.
    // Summer time, in force in New York on that day, must not move it by an hour.
    stage(scheduleController("", "", "", ""));
    fe::Run r = run({"set", "patrolread", "starttime=2024/07/04", "10"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl_Prop=PR Starttime|Value=2024/07/04 10:00:00"}) << r.r.out;
    std::vector<std::string> written = prWrites(root_->path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(fieldOf(written[0], 196, 4), 773402400u);
    fe::Run shown = run({"show", "pr"});
    std::vector<std::string> got = rows(shown.r.out);
    EXPECT_NE(std::find(got.begin(), got.end(), "Ctrl_Prop=PR Next Start time|Value=07/04/2024, 10:00:00"), got.end())
        << shown.r.out;

    // The field has 32 bits. The start of 2137 is 50039 days after 2000, or 4323369600 seconds,
    // above the largest value 4294967295, so it must be refused instead of wrapping around.
    stage(scheduleController("", "", "", ""));
    // Code -2, which the document shows as 255 like every negative code.
    r = run({"set", "patrolread", "starttime=2137/01/01", "00"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl=0|Status=Failed|Ctrl_Prop=PR Starttime|Value=-|"
                                                      "ErrMsg=StartTime exceeds the limit|ErrCd=255"})
        << r.r.out;
}

// The two staged switches go out in the one properties write.
TEST_F(CtrlProps, PatrolReadSwitchesAreStaged) {
    stage(scheduleController("", "", "", ""));
    // Both words belong to the general properties and not to the patrol-read record, although they
    // govern patrol read. The starting word is 64, so the expected result 4 proves that one bit
    // was cleared and the other set in the same write.
    fe::Run r = run({"set", "supportssdpatrolread=off", "prcorrectunconfiguredareas=on"});
    EXPECT_EQ(rows(r.r.out), (std::vector<std::string>{"Ctrl_Prop=SUPPORTSSDPATROLREAD |Value=OFF",
                                                       "Ctrl_Prop=PR Correct UnConfigured Areas|Value=ON"}))
        << r.r.out;
    std::vector<std::string> w = writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(fieldOf(w[0], 32, 4), 4u); // bit 6 cleared, bit 2 set
}

// Several options in one patrol-read command, with the two kinds of write counted apart. Rows,
// status and counts describe the whole command, the fields and bits what the last write of each
// kind left behind.
struct PrWalkCase {
    const char *name;
    bool ssdAllowed; // SSD patrol read allowed in the properties before
    std::vector<std::string> args;
    std::vector<std::string> rows;
    const char *status;
    size_t recordWrites;
    // Offsets below 4 are the single-byte fields mode, drive count and SSD flag. The others used
    // here are the start time at 196 and the delay at 200.
    std::vector<std::pair<size_t, uint64_t>> fields; // 1-byte fields under 4, else 32-bit, of the held record
    size_t propWrites;
    // Pairs of bit number and expected value. Must stay empty where propWrites is 0, as the test
    // looks them up in the last properties write.
    std::vector<std::pair<unsigned, uint64_t>> bits; // of OnOffProperties in the last properties write
};

// The options of one patrol-read command, each written by itself in the
// order typed; the SSD option writes the properties before the record.
const PrWalkCase kPrWalkCases[] = {
    {"ssds on", false, {"includessds=on"}, {"Ctrl_Prop=PR IncludeSSDs|Value=ON"}, "Success", 1, {{2, 1}}, 1, {{6, 1}}},
    {"ssds only mixed",
     false,
     {"includessds=onlymixed"},
     {"Ctrl_Prop=PR IncludeSSDs|Value=ONLYMIXED"},
     "Success",
     1,
     {{2, 0}},
     1,
     {{6, 1}}},
    {"ssds off",
     true,
     {"includessds=off"},
     {"Ctrl_Prop=PR IncludeSSDs|Value=OFF"},
     "Success",
     1,
     {{2, 0}},
     1,
     {{6, 0}}},
    // A bit staged before the SSD option still goes out with the end write.
    {"areas then ssds off",
     true,
     {"uncfgareas=on", "includessds=off"},
     {"Ctrl_Prop=PR UnCfgAreas|Value=ON", "Ctrl_Prop=PR IncludeSSDs|Value=OFF"},
     "Success",
     1,
     {{2, 0}},
     1,
     {{2, 1}, {6, 0}}},
    {"delay twice",
     true,
     {"delay=1", "delay=2"},
     {"Ctrl_Prop=PR delay|Value=1 hours", "Ctrl_Prop=PR delay|Value=2 hours"},
     "Success",
     2,
     {{200, 7200}},
     0,
     {}},
    {"mode twice",
     true,
     {"mode=manual", "mode=auto"},
     {"Ctrl_Prop=Patrol Read Mode|Value=manual", "Ctrl_Prop=Patrol Read Mode|Value=manual"},
     "Success",
     2,
     {{0, 1}},
     0,
     {}},
    {"start twice",
     true,
     {"starttime=2000/01/01", "01", "starttime=2024/02/29", "10"},
     {"Ctrl_Prop=PR Starttime|Value=2000/01/01 01:00:00"},
     "Success",
     1,
     {{196, 3600}},
     0,
     {}},
    {"start kept beside a refused count",
     true,
     {"starttime=2000/01/01", "01", "maxconcurrentpd=999"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=PR MaxConcurrentPd|Value=-|ErrMsg=Valid range for Concurrent Physical drive is "
      "from 1 to 16|ErrCd=255",
      "Ctrl_Prop=PR Starttime|Value=2000/01/01 01:00:00"},
     "Failure",
     1,
     {{196, 3600}},
     0,
     {}},
};

// The table shows which options may be repeated. A second delay is applied after the first and
// leaves 2 hours, or 7200 seconds. A second mode is written too, but with the first mode's value.
// A second start time is ignored altogether. SSD handling is spread over two places: ON is flag 1
// with bit 6 set, ONLYMIXED is flag 0 with bit 6 set, OFF is flag 0 with bit 6 clear.
TEST_F(CtrlProps, PatrolReadOptionsOfOneCommand) {
    for (const PrWalkCase &c : kPrWalkCases) {
        SCOPED_TRACE(c.name);
        std::string scenario = scheduleController("", "", "", "");
        // Clears bit 6 so that switching SSDs on has something to change. The length 13 is that of
        // the text searched for, and the search depends on how scheduleController() spells the
        // patch.
        if (!c.ssdAllowed)
            scenario.replace(scenario.find("[[32, 4, 64]]"), 13, "[[32, 4, 0]]");
        stage(scenario);
        std::vector<std::string> args = {"set", "patrolread"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fe::Run r = run(args);
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        EXPECT_EQ(status(r.r.out), c.status);
        EXPECT_EQ(r.r.exitCode == 0, std::string(c.status) == "Success");
        std::vector<std::string> written = prWrites(root_->path());
        // Ends the test on a wrong count, before written.back() could be called on an empty
        // vector.
        ASSERT_EQ(written.size(), c.recordWrites);
        for (const auto &f : c.fields)
            EXPECT_EQ(fieldOf(written.back(), f.first, f.first < 4 ? 1 : 4), f.second) << f.first;
        std::vector<std::string> w = writes();
        ASSERT_EQ(w.size(), c.propWrites);
        // Takes the 32-bit word at offset 32 of the properties and isolates one bit. In "areas
        // then ssds off" the word goes from 64 to one with bit 2 set and bit 6 clear, and both
        // changes must be in the one write.
        for (const auto &b : c.bits)
            EXPECT_EQ((fieldOf(w.back(), 32, 4) >> b.first) & 1u, b.second) << b.first;
    }
}

// The consistency-check record the simulated controller holds (hex), once
// per record write of the journal.
std::vector<std::string> ccWrites(const std::string &root) {
    std::vector<std::string> out;
    std::string journal = testsupport::slurp(root + "/parvelsim/journal.log");
    std::string state = testsupport::slurp(root + "/parvelsim/state.json");
    std::smatch held;
    std::regex record("\"ctrl1\\.cc\":\"([0-9a-f]*)\"");
    // Like prWrites(), this knows only the record held at the end. After two writes both elements
    // show the final content, so intermediate states can't be checked through it.
    std::string last = std::regex_search(state, held, record) ? held[1].str() : "";
    std::regex line("opcode=0x01140300[^\n]*status=0x0");
    for (auto it = std::sregex_iterator(journal.begin(), journal.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back(last);
    return out;
}

// One consistency-check command on a given starting record. The start matters more than for patrol
// read, since a schedule that is off refuses some options.
struct CcSetCase {
    const char *cc; // patch of the record before
    std::vector<std::string> args;
    std::vector<std::string> rows;
    // Offset 0 is the exception: the mode is a single byte, and the test reads it as one.
    std::vector<std::pair<size_t, uint64_t>> fields; // 32-bit fields of the last write (none: no write)
};

// The largest delay follows from the 32-bit field: 1193046 * 3600 = 4294965600 still fits, one
// hour more does not. A delay of 0 is stored as 4294967295, and the confirmation divides that by
// 3600 again, hence "1193046". Turning on a schedule that is off needs a start time, while going
// from mode 1 to concurrent doesn't. Excluding the refusals, each case must give one write.
const CcSetCase kCcSetCases[] = {
    {"",
     {"cc=seq"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=CC Mode|Value=-|ErrMsg=Set start time while enabling CC|ErrCd=255"},
     {}},
    {"[0, 1, 1]", {"cc", "delay=24"}, {"Ctrl_Prop=CC delay|Value=24"}, {{156, 86400}}},
    {"[0, 1, 1]", {"cc", "delay=0"}, {"Ctrl_Prop=CC delay|Value=1193046"}, {{156, 0xFFFFFFFFu}}},
    {"[0, 1, 1]", {"cc", "delay=1193046"}, {"Ctrl_Prop=CC delay|Value=1193046"}, {{156, 1193046u * 3600u}}},
    {"[0, 1, 2]",
     {"cc", "delay=1193047"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=CC delay|Value=-|ErrMsg=Invalid Delay|ErrCd=255"},
     {}},
    {"",
     {"cc", "delay=5"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=CC delay|Value=-|ErrMsg=CC Schedule mode Disabled|ErrCd=255"},
     {}},
    {"[0, 1, 2]", {"cc=off"}, {"Ctrl_Prop=CC Mode|Value=OFF"}, {{0, 0}}},
    // Options after the mode see the mode just written.
    {"[0, 1, 1]",
     {"cc=off", "delay=5"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=CC delay|Value=-|ErrMsg=CC Schedule mode Disabled|ErrCd=255",
      "Ctrl_Prop=CC Mode|Value=OFF"},
     {{0, 0}}},
    {"[0, 1, 1]", {"cc=conc"}, {"Ctrl_Prop=CC Mode|Value=CONC"}, {{0, 2}}},
    // The mode is written before the start time is refused.
    {"",
     {"cc=seq", "starttime=2023/02/29", "10"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=CC Starttime|Value=-|ErrMsg=Invalid Time|ErrCd=255",
      "Ctrl_Prop=CC Mode|Value=SEQ"},
     {{0, 1}}},
};

// Options are carried out one after the other and are not undone. With cc=off and delay=5 the mode
// is stored, then the delay is refused because the schedule is now off; the failure row comes
// first in the output even so.
TEST_F(CtrlProps, ConsistencyCheckSettingsWriteTheRecord) {
    for (const CcSetCase &c : kCcSetCases) {
        SCOPED_TRACE(c.args.back());
        stage(scheduleController("", "", c.cc, ""));
        std::vector<std::string> args = {"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fe::Run r = run(args);
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        std::vector<std::string> written = ccWrites(root_->path());
        // An empty list of fields stands for a command that must not write at all. Cases that fail
        // halfway have fields, because their first write took place.
        if (c.fields.empty()) {
            EXPECT_EQ(written, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(written.size(), 1u);
        for (const auto &f : c.fields)
            EXPECT_EQ(fieldOf(written[0], f.first, f.first == 0 ? 1 : 4), f.second) << f.first;
    }
}

// Enabling the schedule with its start hour, local civil time in either zone.
TEST_P(CtrlSchedules, ConsistencyCheckEnabledWithItsStart) {
    // Starts from an empty record, where the mode is off, so the start time is what makes cc=seq
    // acceptable.
    stage(scheduleController("", "", "", ""));
    fe::Run r = run({"set", "cc=seq", "starttime=2024/11/02", "03"});
    EXPECT_EQ(rows(r.r.out), (std::vector<std::string>{"Ctrl_Prop=CC Mode|Value=SEQ",
                                                       "Ctrl_Prop=CC Starttime|Value=2024/11/02 03:00:00"}))
        << r.r.out;
    std::vector<std::string> written = ccWrites(root_->path());
    // Mode and start time are written separately, two writes for the one command. The record
    // looked at is the final one and must hold both: mode 1 and 783831600, which is 03:00 on 2
    // November 2024.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(fieldOf(written[1], 0, 1), 1u);
    EXPECT_EQ(fieldOf(written[1], 152, 4), 783831600u);
    fe::Run shown = run({"show", "cc"});
    std::vector<std::string> got = rows(shown.r.out);
    EXPECT_NE(std::find(got.begin(), got.end(), "Ctrl_Prop=CC Next Starttime|Value=11/02/2024, 03:00:00"), got.end())
        << shown.r.out;
}

// A concurrent schedule checks as many drives at a time as the controller
// has; a sequential one keeps the stored count.
TEST_F(CtrlProps, ConcurrentCheckTakesTheControllersDriveLimit) {
    for (const char *mode : {"cc=conc", "cc=seq"}) {
        SCOPED_TRACE(mode);
        std::string scenario = scheduleController("", "", "[1, 1, 5]", "");
        // Adds a limit of 64 drives at offset 1343 of the controller information and keeps
        // extended records off. The stored record has 5 at byte 1, so the two modes can be told
        // apart by the result: 64 for concurrent and 5 for sequential.
        scenario.replace(scenario.find("[[2024, 4, 0]]"), 14, "[[2024, 4, 0], [1343, 1, 64]]");
        stage(scenario);
        // The start time is needed because the staged record has the schedule off. It isn't
        // checked here.
        fe::Run r = run({"set", mode, "starttime=2024/11/02", "03"});
        std::vector<std::string> written = ccWrites(root_->path());
        ASSERT_FALSE(written.empty()) << r.r.out;
        EXPECT_EQ(fieldOf(written.back(), 1, 1), std::string(mode) == "cc=conc" ? 64u : 5u) << r.r.out;
    }
}

TEST_F(CtrlProps, AbortCcOnErrorIsStaged) {
    stage(kController);
    fe::Run r = run({"set", "abortcconerror=off"});
    EXPECT_EQ(rows(r.r.out), std::vector<std::string>{"Ctrl_Prop=AbortCCOnError|Value=OFF"}) << r.r.out;
    std::vector<uint8_t> want = baseRecord();
    // Byte 28 was staged as 1, so the write has to clear it and leave the other 63 bytes alone.
    want[28] = 0;
    EXPECT_EQ(writes(), std::vector<std::string>{hexOf(want)});
}

// Virtual drives 2 and 5 for the schedule exclusions.
const char *const kTwoVds =
    R"(, "enclosures": [{"deviceId": 252, "slotCount": 4}],
  "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
             {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000}],
  "arrays": [{"ref": 0, "size": 2000000, "drives": [10]}, {"ref": 1, "size": 2000000, "drives": [11]}],
  "vds": [{"targetId": 2, "raid": 0, "drivesPerSpan": 1, "spans": [{"start": 0, "blocks": 1000000, "array": 0}]},
          {"targetId": 5, "raid": 0, "drivesPerSpan": 1, "spans": [{"start": 0, "blocks": 1000000, "array": 1}]}])";

// One exclusion command for either schedule, on a controller with or without virtual drives. Both
// records store the number of excluded drives at byte 3 and the ids from byte 4, so one kind of
// patch serves both.
struct ExcludeCase {
    const char *name;
    // Selects the schedule: which record the patch goes to, which writes are counted and which
    // keyword shows the result.
    bool patrolRead;
    const char *record; // patch of the schedule record before
    bool oem3, vds;
    std::vector<std::string> args;
    std::vector<std::string> rows;
    // Successful record writes. Patrol read stores the list in one go, so "2,5" is 1 write; the
    // consistency check writes once per accepted drive, so the same list is 2.
    size_t writes;
    // Null where the case doesn't look at the stored list afterwards.
    const char *excluded; // the excluded-drives row of the next show
};

// PR record: count at 3, target ids (16 bits) from 4. CC record: mode at 0,
// count at 3, target ids from 4.
const ExcludeCase kExcludeCases[] = {
    {"pr list",
     true,
     "[3, 1, 1], [4, 2, 5]",
     false,
     true,
     {"patrolread", "excludevd=2,5"},
     {"Ctrl_Prop=PR ExcludeVD|Value=Success"},
     1,
     "2,5"},
    {"pr number that is no target",
     true,
     "",
     false,
     true,
     {"patrolread", "excludevd=2,7"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=PR ExcludeVD(7)|Value=-|ErrMsg=Invalid Vd Number|ErrCd=255",
      "Ctrl_Prop=PR ExcludeVD|Value=Success"},
     1,
     "2"},
    {"pr none",
     true,
     "[3, 1, 1], [4, 2, 5]",
     false,
     true,
     {"patrolread", "excludevd=none"},
     {"Ctrl_Prop=PR ExcludeVD(None)|Value=Success"},
     1,
     "None"},
    {"pr NONE", true, "[3, 1, 1], [4, 2, 5]", false, true, {"patrolread", "excludevd=NONE"}, {}, 0, "5"},
    {"pr without drives",
     true,
     "",
     false,
     false,
     {"patrolread", "excludevd=none"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=PR ExcludeVD|Value=-|ErrMsg=Controller doesn't have any VD|ErrCd=255"},
     0,
     nullptr},
    {"cc list",
     false,
     "[0, 1, 1]",
     false,
     true,
     {"cc", "excludevd=2,5"},
     {"Ctrl_Prop=CC ExcludeVD(2)|Value=Success", "Ctrl_Prop=CC ExcludeVD(5)|Value=Success"},
     2,
     "2,5"},
    {"cc number that is no target",
     false,
     "[0, 1, 1]",
     false,
     true,
     {"cc", "excludevd=2,7"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=CC ExcludeVD(7)|Value=-|ErrMsg=Invalid VD Number|ErrCd=255",
      "Ctrl_Prop=CC ExcludeVD(2)|Value=Success"},
     1,
     "2"},
    {"cc edition term",
     false,
     "[0, 1, 1]",
     true,
     true,
     {"cc", "excludevd=7"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=CC ExcludeVD(7)|Value=-|ErrMsg=Invalid LD Number|ErrCd=255"},
     0,
     nullptr},
    {"cc none",
     false,
     "[0, 1, 1], [3, 1, 1], [4, 2, 5]",
     false,
     true,
     {"cc", "excludevd=none"},
     {"Ctrl_Prop=CC ExcludeVD(None)|Value=Success"},
     1,
     "None"},
    {"cc NONE", false, "[0, 1, 1], [3, 1, 1], [4, 2, 5]", false, true, {"cc", "excludevd=NONE"}, {}, 0, "5"},
    {"cc mode off",
     false,
     "",
     false,
     true,
     {"cc", "excludevd=2"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=CC ExcludeVD|Value=-|ErrMsg=CC Schedule mode Disabled|ErrCd=255"},
     0,
     nullptr},
    {"cc without drives",
     false,
     "[0, 1, 1]",
     false,
     false,
     {"cc", "excludevd=2"},
     {"Ctrl=0|Status=Failed|Ctrl_Prop=CC ExcludeVD|Value=-|ErrMsg=Controller doesn't have any VD|ErrCd=255"},
     0,
     nullptr},
};

// A new list replaces the old one: with drive 5 excluded before, "none" leaves None. An unknown
// number is reported and skipped while the valid ones are stored, so "2,7" leaves 2. The word is
// case-sensitive; NONE gives no rows and no writes, and drive 5 stays excluded.
TEST_F(CtrlProps, ScheduleExclusionsReplaceTheExcludedDrives) {
    for (const ExcludeCase &c : kExcludeCases) {
        SCOPED_TRACE(c.name);
        // The record patch goes to the schedule under test and the other one gets an empty patch.
        // kTwoVds begins with a comma, as the last argument requires.
        std::string scenario = scheduleController(c.patrolRead ? c.record : "", "", c.patrolRead ? "" : c.record, "",
                                                  c.vds ? kTwoVds : "");
        if (c.oem3)
            scenario.insert(scenario.find("\"pci\""), "\"oem\": 3, ");
        stage(scenario);
        std::vector<std::string> args = {"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fe::Run r = run(args);
        EXPECT_EQ(rows(r.r.out), c.rows) << r.r.out;
        EXPECT_EQ((c.patrolRead ? prWrites(root_->path()) : ccWrites(root_->path())).size(), c.writes);
        // Skips the show for cases that name no expected list.
        if (c.excluded == nullptr)
            continue;
        fe::Run shown = run({"show", c.patrolRead ? "pr" : "cc"});
        const std::string want =
            std::string("Ctrl_Prop=") + (c.patrolRead ? "PR" : "CC") + " Excluded VDs|Value=" + c.excluded;
        std::vector<std::string> got = rows(shown.r.out);
        // Looks for the one row among all that the schedule prints, since the others are covered
        // by the tests for show.
        EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << shown.r.out;
    }
}

} // namespace
