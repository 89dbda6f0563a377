// Controller operations of the back end against the simulated firmware.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ADataZfi.h"
#include "SimRig.h"

namespace {

// Fixture for tests that load a JSON scenario with open(), build an AdapterDataZfi on one of its
// controllers, call it, and check the return value together with what the journal or debug log
// recorded. Its two helpers only read those records, so the order of calls in a test decides what
// they find.
class ControllerOps : public SimRig {
protected:
    // Scans the whole journal and keeps the last match, so it must be read before another command
    // with the same opcode is sent. The tab after the opcode makes the match cover the full value.
    // Without a match it returns an empty string.
    std::string lastMbox(const std::string &opcode) {
        std::string found;
        for (const std::string &l : journal())
            if (l.find("opcode=" + opcode + "\t") != std::string::npos)
                found = l;
        size_t p = found.find("\tmbox=");
        // The 6 skips the tab and "mbox="; 24 hex digits are 12 mailbox bytes.
        return p == std::string::npos ? "" : found.substr(p + 6, 24);
    }
    // The debug-log lines naming `what` written since the log held `from`
    // bytes, from the name's class on.
    std::vector<std::string> logLines(size_t from, const std::string &what) {
        std::vector<std::string> got;
        std::istringstream in(debugLog().substr(from));
        for (std::string line; std::getline(in, line);) {
            size_t at = line.find(what);
            // Searching backwards from the name finds the separator before the message, and 3 is
            // that separator's length. The "::" inside a name has no spaces and cannot match, so a
            // leading word such as "Entering" is kept.
            if (at != std::string::npos)
                got.push_back(line.substr(line.rfind(" : ", at) + 3));
        }
        return got;
    }
};

TEST_F(ControllerOps, ShutdownRestartAndFlushMailboxes) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    EXPECT_EQ(0, adp.adpShutDown(true));
    EXPECT_EQ("010000000000000000000000", lastMbox("0x01050000"));
    EXPECT_EQ(0, adp.adpRestart(true));
    // Restart shares its opcode with shutdown and differs only in the mailbox: byte 1 is set here,
    // byte 0 there.
    EXPECT_EQ("000100000000000000000000", lastMbox("0x01050000"));
    EXPECT_EQ(0, adp.flushCache());
    EXPECT_EQ("030000000000000000000000", lastMbox("0x01101000"));
}

TEST_F(ControllerOps, AlarmStates) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}},
                             {"id": 4097, "pci": {"vendorId": 4096, "deviceId": 4322}, "alarm": 1}]})");
    AdapterDataZfi none(controller(0), nullptr), with(controller(1), nullptr);
    // 9 is none of the expected states, so each check passes only if the call wrote the variable.
    U8 state = 9;
    EXPECT_EQ(0, none.getalarmState(&state));
    EXPECT_EQ(3, state); // no alarm present
    EXPECT_EQ(0, with.getalarmState(&state));
    EXPECT_EQ(1, state);
    // The unchanged journal size shows that 3, though a state the getter can report, is refused
    // before a command is sent.
    size_t sent = journal().size();
    EXPECT_EQ(-1, with.setalarmState(3));
    EXPECT_EQ(sent, journal().size());
    // Disabling keeps the cached properties in step without a pending write.
    ASSERT_EQ(0, with.beginCtlrPropUpdate());
    EXPECT_EQ(0, with.setalarmState(0));
    EXPECT_EQ(0, with.ctrlProp()->alarmEnable);
    EXPECT_EQ(0, with.endCtlrPropUpdate());
    // Counted after the update has ended: the alarm change made inside it left nothing for this
    // opcode to write.
    EXPECT_EQ(0u, journalCount("opcode=0x01020200"));
    EXPECT_EQ(0, with.getalarmState(&state));
    EXPECT_EQ(0, state);
    EXPECT_EQ(0, with.setalarmState(2));
    EXPECT_EQ(1u, journalCount("opcode=0x01030400"));
}

// Byte 0 = 1 is the query form; the stand-in refuses a real erase unless
// the scenario allows it.
TEST_F(ControllerOps, FlashEraseQueryAndErase) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
             "nvcache": {"total": 4096, "bad": 7}},
            {"id": 4097, "pci": {"vendorId": 4096, "deviceId": 4322},
             "nvcache": {"total": 4096, "bad": 7, "allowErase": true}}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    U64 bad = 0, total = 0;
    ASSERT_EQ(0, adp.adpFlashErase(&bad, false, &total));
    EXPECT_EQ(7u, bad);
    EXPECT_EQ(4096u, total);
    EXPECT_EQ("010000000000000000000000", lastMbox("0x010F0600"));
    EXPECT_EQ(0x32, adp.adpFlashErase(&bad, true, &total));
    // The refused erase is journaled too, so its mailbox can be checked: byte 0 is 0 here and 1
    // for the query.
    EXPECT_EQ("000000000000000000000000", lastMbox("0x010F0600"));
    AdapterDataZfi other(controller(1), nullptr);
    // Cleared because bad still holds 7 from the first controller; the check below then proves
    // that this call filled it.
    bad = 0;
    EXPECT_EQ(0, other.adpFlashErase(&bad, true, &total));
    EXPECT_EQ(7u, bad);
}

TEST_F(ControllerOps, AutomaticConfigurationOptionPersists) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}, "autoConfig": 0}]})");
    {
        AdapterDataZfi adp(controller(0), nullptr);
        U8 option = 9;
        ASSERT_EQ(0, adp.getAutoPDCache(&option));
        EXPECT_EQ(0, option);
        option = 5;
        ASSERT_EQ(0, adp.setAutoPDCache(&option, false));
        EXPECT_EQ("010000000000000000000000", lastMbox("0x04070100"));
    }
    // The first adapter is gone by now, its scope having ended. Reading 5 through a new one shows
    // the option came from the controller's stored state, not from the old object.
    reopen();
    AdapterDataZfi adp(controller(0), nullptr);
    U8 option = 0;
    ASSERT_EQ(0, adp.getAutoPDCache(&option));
    EXPECT_EQ(5, option);
}

TEST_F(ControllerOps, NvmeErrorListAndItsPoisonedCount) {
    open(R"({"controllers": [
      {"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
       "nvmeErrors": [{"encl": 252, "slot": 3, "code": 2}, {"encl": 252, "slot": 4, "code": 5}]},
      {"id": 4097, "pci": {"vendorId": 4096, "deviceId": 4322},
       "nvmeErrors": [{"encl": 252, "slot": 3, "code": 2}], "nvmeErrorCount": 3000}]})");
    AdapterDataZfi good(controller(0), nullptr);
    TZ_PCIE_NVME_INIT_ERROR_LIST *list = nullptr;
    ASSERT_EQ(0, good.getNVMEErrorList(&list));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(2, list->count);
    EXPECT_EQ(4, list->nvmeErrorList[1].slotId);
    EXPECT_EQ(5, list->nvmeErrorList[1].errorCode);
    // The caller owns the list and releases it as the U8 array it was allocated as.
    delete[] reinterpret_cast<U8 *>(list);
    // A count the returned list cannot hold fails the call; nothing is handed out.
    AdapterDataZfi bad(controller(1), nullptr);
    TZ_PCIE_NVME_INIT_ERROR_LIST *none = nullptr;
    EXPECT_EQ(-1, bad.getNVMEErrorList(&none));
    EXPECT_EQ(nullptr, none);
}

// The monitor's state is written also when its read fails (0, the record
// the command did not fill) and the record only on success; a caller may
// ask for the state alone.
TEST_F(ControllerOps, MonitoringConfigurationState) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}},
                             {"id": 4097, "pci": {"vendorId": 4096, "deviceId": 4322},
                              "dpm": {"started": true, "longCmds": 7}}]})");
    AdapterDataZfi none(controller(0), nullptr), on(controller(1), nullptr);
    U8 state = 9;
    TZ_DPM_CFG_EXT cfg;
    // With every byte preset to 0xAB, a started field still holding 0xAB shows the failed read
    // left it alone.
    std::memset(&cfg, 0xAB, sizeof cfg);
    size_t from = debugLog().size();
    EXPECT_EQ(1, none.getDPMCfg(&state, &cfg));
    EXPECT_EQ(0, state);
    EXPECT_EQ(0xAB, cfg.started);
    EXPECT_EQ(logLines(from, "getDPMCfg"),
              std::vector<std::string>{"AdapterDataZfi::getDPMCfg retCode= 1, dPMState = 0"});

    state = 9;
    from = debugLog().size();
    EXPECT_EQ(0, on.getDPMCfg(&state, &cfg));
    EXPECT_EQ(1, state);
    EXPECT_EQ(1, cfg.started);
    EXPECT_EQ(7, cfg.longCmds);
    // Success adds the exit line that the failed read above lacks. The outer parentheses keep the
    // macro from splitting its arguments at the comma between the braces.
    EXPECT_EQ(logLines(from, "getDPMCfg"),
              (std::vector<std::string>{"AdapterDataZfi::getDPMCfg retCode= 0, dPMState = 1",
                                        "Exiting AdapterDataZfi::getDPMCfg"}));
    state = 9;
    EXPECT_EQ(0, on.getDPMCfg(&state, nullptr));
    EXPECT_EQ(1, state);
}

// The monitor's control: the type goes only with a clear (2); the entry line
// names both values.
TEST_F(ControllerOps, MonitoringControlAndItsLines) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}, "dpm": {"started": true}}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    const struct {
        U8 state, type;
        const char *mbox;
    } cases[] = {{2, 4, "020000000400000001000000"}, {1, 4, "010000000000000001000000"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        // Taken anew for each case, so the exact comparison below sees only this call's two lines.
        const size_t from = debugLog().size();
        EXPECT_EQ(0, adp.setDPMState(c.state, c.type));
        EXPECT_EQ(c.mbox, field(last("0x0A030000"), "mbox"));
        // std::to_string promotes the U8 values to int, so they appear as digits and not as
        // characters. The trailing space is part of the expected line.
        const std::string entering = "Entering AdapterDataZfi::setDPMState dPMState = " + std::to_string(c.state) +
                                     ", type = " + std::to_string(c.type) + " ";
        EXPECT_EQ(logLines(from, "setDPMState"),
                  (std::vector<std::string>{entering, "Exiting AdapterDataZfi::setDPMState retCode = 0"}));
    }
}

} // namespace
