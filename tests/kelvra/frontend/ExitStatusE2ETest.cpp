// Exit status of the real program: 0 on success, else the status of the
// first failing controller, 255 for a negative one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "E2EHelpers.h"
#include "SimRaidScenarios.h"

namespace {

using testsupport::TempRoot;

struct ExitE2ECase {
    const char *name;
    std::string scenario;
    std::vector<std::string> args;
    int exit;
};

void PrintTo(const ExitE2ECase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class ExitStatusE2E : public testing::TestWithParam<ExitE2ECase> {};

TEST_P(ExitStatusE2E, ExitFollowsTheAnswer) {
    const ExitE2ECase &c = GetParam();
    TempRoot root;
    fe::stageRaidLibrary(root, c.scenario);
    fe::Run run = fe::kelvra(root, c.args);
    EXPECT_EQ(run.r.signal, 0);
    EXPECT_EQ(run.r.exitCode, c.exit) << run.r.out;
    bool failed = run.r.out.find("Status = Failure") != std::string::npos ||
                  run.r.out.find("&quot;Status&quot; : &quot;Failure&quot;") != std::string::npos;
    EXPECT_EQ(failed, c.exit != 0) << run.r.out;
}

const std::string kBusySecond = R"({"controllers": [{"id": 4096}, {"id": 4097}],
  "faults": [{"ctrlId": 4097, "opcode": 17728641, "busy": true}]})";

// The manufacturing record of the first controller cannot be read: its
// report's basics section fails.
const std::string kBasicsFail = R"({"controllers": [{"id": 4096}, {"id": 4097}],
  "faults": [{"ctrlId": 4096, "opcode": 17695489, "status": 3}]})";

// A controller without virtual drives that can reset their error counters
// and pause their operations.
const std::string kCountersNoVds = R"({"controllers": [{"id": 4096, "info": {"patch": [[1888, 2, 513],
  [1890, 2, 514], [1892, 2, 515], [1894, 2, 515], [1896, 2, 516], [1898, 2, 516], [1900, 2, 518], [1902, 2, 520],
  [1956, 4, 128], [1508, 4, 67108866]]}}]})";

INSTANTIATE_TEST_SUITE_P(
    Program, ExitStatusE2E,
    testing::Values(
        ExitE2ECase{"Help", testsupport::kTwoBareControllers, {"/c0", "show", "help"}, 0},
        ExitE2ECase{"ControllerNotFound", testsupport::kTwoBareControllers, {"/c5", "show"}, 255},
        // A number above 250 is refused; the controller named beside it still
        // answers, and the command fails.
        ExitE2ECase{"RefusedNumberBesideAServedController", testsupport::kTwoBareControllers, {"/c0,251", "show"}, 255},
        ExitE2ECase{"NoController", R"({"controllers": []})", {"/call", "show"}, 255},
        ExitE2ECase{"Busy", kBusySecond, {"/call", "show", "J"}, 255},
        ExitE2ECase{"SystemShow", testsupport::kTwoBareControllers, {"show"}, 0},
        ExitE2ECase{"SystemShowBusy", kBusySecond, {"show"}, 255},
        ExitE2ECase{"ShowAllOnBothControllers", testsupport::kTwoBareControllers, {"/call", "show", "all"}, 0},
        // The failed section's status, though the sections after it succeed.
        ExitE2ECase{"ShowAllFailingSection", kBasicsFail, {"/c0", "show", "all"}, 3},
        ExitE2ECase{"ShowAllFirstControllerFails", kBasicsFail, {"/call", "show", "all", "J"}, 3},
        // Nothing of the asked kind configured: answered "Success", no failure.
        ExitE2ECase{"DeleteAllVdsOfNone", testsupport::kTwoBareControllers, {"/c0/vall", "del"}, 0},
        ExitE2ECase{"DeleteAllJbodsOfNone", testsupport::kTwoBareControllers, {"/c0/jbodall", "del"}, 0},
        ExitE2ECase{"SetAllVdsOfNone", testsupport::kTwoBareControllers, {"/c0/vall", "set", "wrcache=wt"}, 0},
        ExitE2ECase{"StartOnAllVdsOfNone", testsupport::kTwoBareControllers, {"/c0/vall", "start", "cc"}, 0},
        ExitE2ECase{"StopOnAllVdsOfNone", testsupport::kTwoBareControllers, {"/c0/vall", "abort", "cc"}, 0},
        ExitE2ECase{"PauseOnAllVdsOfNone", kCountersNoVds, {"/c0/vall", "pause", "bgi"}, 0},
        ExitE2ECase{"CounterResetOfNone", kCountersNoVds, {"/c0/vall", "reset", "rebuilderrorcounters"}, 0},
        ExitE2ECase{"BadBlocksOfNone", testsupport::kTwoBareControllers, {"/c0/vall", "show", "bbmt"}, 0},
        ExitE2ECase{"DeleteAllVdsOfNoneJson", testsupport::kTwoBareControllers, {"/c0/vall", "del", "J"}, 0}),
    [](const testing::TestParamInfo<ExitE2ECase> &info) { return std::string(info.param.name); });

// Commands the grammar accepts whose processor id has no processor: each is
// answered "Un-supported command" for the controller, with a failing exit.
struct UnservedCase {
    const char *name;
    std::vector<std::string> args;
};

void PrintTo(const UnservedCase &c, std::ostream *os) { testsupport::printCaseName(c, os); }

class UnservedE2E : public testing::TestWithParam<UnservedCase> {};

TEST_P(UnservedE2E, AnsweredUnsupportedForTheController) {
    const UnservedCase &c = GetParam();
    TempRoot root;
    fe::stageRaidLibrary(root, testsupport::kTwoBareControllers);
    fe::Run run = fe::kelvra(root, c.args);
    EXPECT_EQ(run.r.signal, 0);
    EXPECT_NE(run.r.exitCode, 0) << run.r.out;
    EXPECT_NE(run.r.out.find("Controller = 0\nStatus = Failure\n"), std::string::npos) << run.r.out;
    EXPECT_NE(run.r.out.find("Description = Un-supported command\n"), std::string::npos) << run.r.out;
    EXPECT_EQ(run.r.out.find("Success"), std::string::npos) << run.r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Program, UnservedE2E,
    testing::Values(UnservedCase{"ShowCacheOffloadInfo", {"/c0", "show", "colinfo"}},
                    UnservedCase{"DeleteCacheOffloadInfo", {"/c0", "del", "colinfo"}},
                    UnservedCase{"ShowDaSmartPollInterval", {"/c0", "show", "smartpolldainterval"}},
                    UnservedCase{"SetDaSmartPollInterval", {"/c0", "set", "smartpolldainterval=30"}},
                    UnservedCase{"SetLaneClockMode", {"/c0/ln1", "set", "clockmode=2"}},
                    UnservedCase{"SetPciLinkSpeed", {"/c0", "set", "pcilinkspeed=3"}},
                    UnservedCase{"SetSasAddress", {"/c0", "set", "sasaddress=500605b0"}},
                    UnservedCase{"ShowSubOemId", {"/c0", "show", "suboemid"}},
                    UnservedCase{"SetSubOemId", {"/c0", "set", "suboemid=7"}},
                    UnservedCase{"SetMfgFromFile", {"/c0", "set", "mfg", "file=data.bin"}},
                    UnservedCase{"ShowMfg", {"/c0", "show", "mfg"}},
                    UnservedCase{"SetPnpIdFromFile", {"/c0", "set", "pnpid", "file=p.ini"}}),
    [](const testing::TestParamInfo<UnservedCase> &info) { return std::string(info.param.name); });

// Maintenance, diagnostic and factory commands of the same kind; the
// diagnostic-buffer, image, VPD, erase and version-compare processors serve
// IT controllers only.
INSTANTIATE_TEST_SUITE_P(
    Maintenance, UnservedE2E,
    testing::Values(
        UnservedCase{"StartDiag", {"/c0", "start", "diag", "duration=30"}},
        UnservedCase{"StartDiagOfType", {"/c0", "start", "diag", "type=1"}},
        UnservedCase{"DiagBufferOnRaid", {"/c0", "db", "query", "type=trace"}},
        UnservedCase{"SetMemScrubPattern", {"/c0", "set", "memscrubpattern=4"}},
        UnservedCase{"ShowMemScrubPatterns", {"/c0", "show", "memscrubpatterns"}},
        UnservedCase{"DeleteNvram", {"/c0", "del", "nvram"}},
        UnservedCase{"SetVdVfMap", {"/c0/v0", "set", "vfmap", "vf=3", "access=ro"}},
        UnservedCase{"SetVdConsistent", {"/c0/v0", "set", "wrcache=wt", "consistent=on"}},
        UnservedCase{"ShowVdVfMap", {"/c0/v0", "show", "vfmap"}},
        UnservedCase{"ShowScNvram", {"/c0/s3", "show", "scnvram"}},
        UnservedCase{"ClearScNvram", {"/c0/s3", "clear", "scnvram"}},
        UnservedCase{"SetChallengeValue", {"/c0", "set", "challengeval"}},
        UnservedCase{"VerifyChallengeValue", {"/c0", "verify", "challengeval"}},
        UnservedCase{"DownloadPackage", {"/c0", "download", "file=pkg.bin", "package"}},
        UnservedCase{"DownloadCompleteFlash", {"/c0", "download", "completeflash", "file=x.rom"}},
        UnservedCase{"DownloadComponents", {"/c0", "download", "component", "fileone=a", "filetwo=b"}},
        UnservedCase{"GetImageOnRaid", {"/c0", "get", "bios", "file=b.rom"}},
        UnservedCase{"GetNonOperationalFlash", {"/c0", "get", "flash", "fileone=b", "filetwo=o"}},
        UnservedCase{"SetVpd", {"/c0", "set", "vpd", "file=v.bin"}},
        UnservedCase{"ShowVpdOnRaid", {"/c0", "show", "vpd"}},
        UnservedCase{"GetSbr", {"/c0", "get", "sbr", "primary", "file=s.bin"}},
        UnservedCase{"ShowFwBootRegion", {"/c0", "show", "fwbootregion"}},
        UnservedCase{"SetFwBootRegion", {"/c0", "set", "fwbootregion=secondary"}},
        UnservedCase{"SetPersistentPage", {"/c0", "set", "persistentpage", "file=p.bin"}},
        UnservedCase{"EraseAllWithBootImage", {"/c0", "erase", "all", "file=boot.rom"}},
        UnservedCase{"EraseOnRaid", {"/c0", "erase", "nvsram"}},
        UnservedCase{"SetFactoryData", {"/c0", "set", "factory", "mfgdata", "file=m.bin"}},
        UnservedCase{"CompareFactoryData", {"/c0", "compare", "factory", "file=f.ini"}},
        UnservedCase{"GetFactorySettings", {"/c0", "get", "factorysettings", "file=f.ini"}},
        UnservedCase{"SetFactorySettings", {"/c0", "set", "factorysettings", "file=f.ini"}},
        UnservedCase{"CompareRawFactorySettings", {"/c0", "compare", "factorysettings", "raw", "file=f.ini"}},
        UnservedCase{"GetConfigPage",
                     {"/c0", "get", "configpage", "pagetype=cfg", "pagenumber=1", "pageaddress=0", "file=p.bin"}},
        UnservedCase{"GetHwDevice", {"/c0", "get", "hwdevice", "devicetype=5", "file=e.bin"}},
        UnservedCase{"CompareVersionOnRaid", {"/c0", "compare", "bios", "ver=07.05"}}),
    [](const testing::TestParamInfo<UnservedCase> &info) { return std::string(info.param.name); });

// Host-level get commands name no controller: no processor serves them, so
// the answer is the bare failure, with no controller line.
TEST(UnservedHostE2E, GetCommandsAnsweredUnsupported) {
    const std::vector<std::vector<std::string>> commands = {
        {"get", "otc"}, {"get", "otc", "folder=logs"}, {"get", "rttdump"}};
    for (const auto &args : commands) {
        SCOPED_TRACE(args[1] + (args.size() > 2 ? " " + args[2] : ""));
        TempRoot root;
        fe::stageRaidLibrary(root, testsupport::kTwoBareControllers);
        fe::Run run = fe::kelvra(root, args);
        EXPECT_EQ(run.r.signal, 0);
        EXPECT_NE(run.r.exitCode, 0) << run.r.out;
        EXPECT_NE(run.r.out.find("Status = Failure\nDescription = Un-supported command\n"), std::string::npos)
            << run.r.out;
        EXPECT_EQ(run.r.out.find("Controller = "), std::string::npos) << run.r.out;
        EXPECT_EQ(run.r.out.find("Success"), std::string::npos) << run.r.out;
    }
}

} // namespace
