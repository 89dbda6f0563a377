// Drive performance monitoring through the real kelvra: the four views of
// a drive's statistics, start, stop and clear with the mailboxes they send.
#include <algorithm>

#include "PdCmdRig.h"

namespace {

using namespace pdtest;

// Checks each drive performance command from both ends: the text it prints and, where it matters,
// the commands that reach the simulated controller. The tests share one JSON scenario, which is
// staged first because the run works on what was staged; two tests edit a piece of that text
// beforehand to take something away from the controller. After a run, the printed body is compared
// with an expected text, and the journal, looked up by opcode, shows what was sent or that nothing
// was. State lives in the staged controller rather than in the fixture, so a test either stages
// anew for each case or stages once on purpose to see state carry over.
class DpmStat : public PdCommandRig {};

// Monitoring on, five long-command records kept; the SAS drive in slot 0 has
// statistics of every kind (a read count beyond 32 bits in the sectors, one
// command record without time, one of response time 0, records on the
// calendar edges of 2000), the SATA drive in slot 2 reports no command
// counts, the NVMe drive in slot 3 has none at all.
std::string dpmScenario() {
    // The bins table and a drive's histogram are parallel lists of 100 entries: a count at index n
    // belongs to the bin at index n. A bin is a lower bound and a unit, printed as us for 1, ms
    // for 2 and s for 3, so index 5 is 10 ms, index 11 is 11 s and index 99 is 99 s. Inserting a
    // bin shifts the later counts to other times. Other tests search this text for exact pieces,
    // such as the tUnits, longCmds and 2120 entries, so respacing or renumbering those breaks
    // them.
    return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}, "info": {"productName": "SimRAID 4100", "patch": [[1504, 4, 5242880], [1516, 4, 534528], [1956, 4, 128], [2120, 4, 335544320]]}, "enclosures": [{"deviceId": 252, "slotCount": 12}], "drives": [
   {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000, "seqNum": 3, "serial": "SASSER0001", "product": "SAS-T9000", "revision": "A101", "release": "REL00042", "deviceSpeed": 4, "linkSpeed": 4, "linkSpeedOther": 3, "temperature": 36, "poh": 1234, "wwn": "5000c5001234abcd", "mediaErrors": 2, "otherErrors": 5, "predFail": 1, "lastPredFailSeq": 77, "diagDone": [2021, 3, 5, 14, 7, 9], "security": 71, "properties": 2293776, "paths": [{"sasAddr": "5000c5001234abcd", "port": 0}, {"sasAddr": "5000c5001234abce", "port": 1, "broken": true}], "phyCounters": [[1, 2, 3, 4], [5, 6, 7, 8]], "driveErrors": 3, "slotErrors": 1, "dpm": {"iops": 120, "kBps": 4096, "tResp": 250, "posted": 4, "tRespRead": 200, "tRespWrite": 300, "sectorsRead": 5000000000, "sectorsWritten": 1234, "sectorsWrittenFua": 5, "numRead": 77, "numWrite": 88, "numWriteFua": 2, "numFlush": 9, "histogram": [5, 0, 3, 0, 0, 7, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6], "longCommands": [{"localTime": 0, "tStart": 100, "tEnd": 2100, "cdb": "2a000000100000000800"}, {"localTime": 31622400, "tStart": 5, "tEnd": 10, "cdb": "28"}, {"localTime": 31536000, "tStart": 0, "tEnd": 7, "cdb": "8a"}, {"localTime": 4294967295, "tStart": 9, "tEnd": 9, "cdb": "35"}, {"localTime": 86399, "tStart": 0, "tEnd": 1500000, "cdb": "88"}]}},
   {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
   {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "UGood", "size": 3000000, "interface": "SATA", "media": "SSD", "ataSerial": "ATASER77", "noUnitSerial": true, "ataModel": "SimFlash SATA 480", "ataFirmware": "FW12", "poh": 1000, "pohFractionMs": 3600000, "deviceSpeed": 3, "linkSpeed": 3, "wwn": "5001b44aabbccdd0", "properties": 32, "blockSize": 4096, "logTemperature": 41, "paths": [{"sasAddr": "5001b44aabbccdd0"}], "phyEvents": [[4097, 7], [4105, 4], [36874, 2], [11264, 65536], [4215, 9]], "dpm": {"numRead": 4294967295, "numWrite": 3, "numFlush": 1}},
   {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "JBOD", "size": 4000000, "interface": "NVMe", "media": "SSD", "nvmeSerial": "NVMESER5", "nvmeModel": "SimNVMe 1.6T", "nvmeFirmware": "N1F2", "poh": 77, "deviceSpeed": 131, "linkSpeed": 131, "wwn": "0025384c41a0b0c0", "width": 51, "temperature": 255, "logTemperature": 40, "paths": [{"sasAddr": "25384c41a0b0c0"}]},
   {"deviceId": 14, "enclDeviceId": 252, "slot": 4, "state": "JBOD", "size": 2000000, "poh": 4}], "arrays": [{"ref": 0, "size": 2000000, "drives": [
   10, 11]}], "vds": [{"targetId": 0, "name": "mirror", "raid": 1, "drivesPerSpan": 2, "spans": [{"start": 0, "blocks": 1000000, "array": 0}]}], "dpm": {"started": true, "longCmds": 5, "tUnits": 1000000, "bins": [[0, 1], [10, 1], [20, 1], [50, 1], [100, 1], [10, 2], [20, 2], [50, 2], [100, 2], [200, 2], [500, 2], [11, 3], [12, 3], [13, 3], [14, 3], [15, 3], [16, 3], [17, 3], [18, 3], [19, 3], [20, 3], [21, 3], [22, 3], [23, 3], [24, 3], [25, 3], [26, 3], [27, 3], [28, 3], [29, 3], [30, 3], [31, 3], [32, 3], [33, 3], [34, 3], [35, 3], [36, 3], [37, 3], [38, 3], [39, 3], [40, 3], [41, 3], [42, 3], [43, 3], [44, 3], [45, 3], [46, 3], [47, 3], [48, 3], [49, 3], [50, 3], [51, 3], [52, 3], [53, 3], [54, 3], [55, 3], [56, 3], [57, 3], [58, 3], [59, 3], [60, 3], [61, 3], [62, 3], [63, 3], [64, 3], [65, 3], [66, 3], [67, 3], [68, 3], [69, 3], [70, 3], [71, 3], [72, 3], [73, 3], [74, 3], [75, 3], [76, 3], [77, 3], [78, 3], [79, 3], [80, 3], [81, 3], [82, 3], [83, 3], [84, 3], [85, 3], [86, 3], [87, 3], [88, 3], [89, 3], [90, 3], [91, 3], [92, 3], [93, 3], [94, 3], [95, 3], [96, 3], [97, 3], [98, 3], [99, 3]]}}]})";
}

// One view of the statistics, asked for with one command line.
struct ViewCase {
    // Shown in the trace when the comparison fails, since the cases share a single assertion.
    const char *name;
    // The command line word by word; the first word may list several slots, as s0,2,3 does.
    std::vector<std::string> args;
    // The whole expected body, including column padding, trailing blanks and empty lines, so any
    // change of layout shows up here.
    const char *answer;
};

// Three of the views ask for slots 0, 2 and 3 together, so one answer has to hold both a refusal
// and data: the NVMe drive gets a row in the failure table and turns the overall status to
// Failure, yet the other two drives are still printed. The long-command view asks for slot 0 alone
// and therefore succeeds.
TEST_F(DpmStat, ViewsMatchTheirTexts) {
    // How the less obvious rows follow from the scenario. In the histogram, bins with count 0 have
    // no row, and neither has bin 0 despite its count of 5; bin 10 starts at 500 ms and is printed
    // as a span up to the 11 s of bin 11. Long-command times count seconds from the start of 2000,
    // a leap year: 31622400 is 366 days, giving 01-01-2001, and 31536000 is 365 days, giving
    // 31-12-2000. The response time is tEnd minus tStart, 2100 - 100 = 2000 us. The record with
    // equal start and end has no row, and short CDBs are filled with zeros to 16 bytes.
    static const std::vector<ViewCase> cases = {
        {"running averages",
         {"/c0/e252/s0,2,3", "show", "dpmstat", "type=RA"},
         "Status = Failure\n"
         "Description = command is not supported\n"
         "\n"
         "Detailed Status :\n"
         "===============\n"
         "\n"
         "------------------------------------------------\n"
         "Drive             Status  ErrCd ErrMsg          \n"
         "------------------------------------------------\n"
         "Drive /c0/e252/s3 Failure     1 Running Average \n"
         "------------------------------------------------\n"
         "\n"
         "\n"
         "\n"
         "DPM :\n"
         "===\n"
         "Performance Monitor = ON\n"
         "\n"
         "Details :\n"
         "=======\n"
         "\n"
         "---------------------------------------------------------------------------------\n"
         "EID:Slt DID IOPs QueueDepth XferRate(KB/s) Read RT(us) Write RT(us) Total RT(us) \n"
         "---------------------------------------------------------------------------------\n"
         "252:0    10  120          4 4096           200         300          250          \n"
         "252:2    12    0          0 0              0           0            0            \n"
         "---------------------------------------------------------------------------------\n"
         "\n"
         "\n"
         "EID=Enclosure Device ID| Slt=Slot No/Drive Bay No| DID=Device ID|IOPs=IO per second\n"
         "Xfer Rate=Transfer Rate|Read RT=Average Read Response Time| us=micro seconds\n"
         "Write RT=Average Write Response Time|Total RT=Average Total Response Time\n"
         "\n"},
        {"extended information",
         {"/c0/e252/s0,2,3", "show", "dpmstat", "type=EXT"},
         "Status = Failure\n"
         "Description = command is not supported\n"
         "\n"
         "Detailed Status :\n"
         "===============\n"
         "\n"
         "---------------------------------------------------------\n"
         "Drive             Status  ErrCd ErrMsg                   \n"
         "---------------------------------------------------------\n"
         "Drive /c0/e252/s3 Failure     1 Extended DPM Information \n"
         "---------------------------------------------------------\n"
         "\n"
         "\n"
         "\n"
         "DPM :\n"
         "===\n"
         "Performance Monitor = ON\n"
         "\n"
         "Details :\n"
         "=======\n"
         "\n"
         "---------------------------------------------------\n"
         "EID:Slt DID         SR   SW SW-FUA RC WC WC-FUA FC \n"
         "---------------------------------------------------\n"
         "252:0    10 5000000000 1234      5 77 88      2  9 \n"
         "252:2    12          0    0      0  -  -      -  1 \n"
         "---------------------------------------------------\n"
         "\n"
         "\n"
         "EID=Enclosure Device ID| Slt=Slot No/Drive Bay No| DID=Device ID| SR=Sectors Read| SW=Sectors written\n"
         "FUA=Force Unit Access| SW-FUA= Sectors written with FUA| RC=Read Commands|WC=Write Commands\n"
         "WC-FUA=Write Commands with FUA| FC=Flush Commands\n"
         "\n"},
        {"histogram",
         {"/c0/e252/s0,2,3", "show", "dpmstat", "type=HIST"},
         "Status = Failure\n"
         "Description = command is not supported\n"
         "\n"
         "Detailed Status :\n"
         "===============\n"
         "\n"
         "------------------------------------------\n"
         "Drive             Status  ErrCd ErrMsg    \n"
         "------------------------------------------\n"
         "Drive /c0/e252/s3 Failure     1 Histogram \n"
         "------------------------------------------\n"
         "\n"
         "\n"
         "\n"
         "DPM :\n"
         "===\n"
         "Performance Monitor = ON\n"
         "\n"
         "Drive /c0/e252/s0 :\n"
         "=================\n"
         "\n"
         "--------------------------------------------\n"
         "Bin Response Time                  IO Count \n"
         "--------------------------------------------\n"
         "  2 20 us                                 3 \n"
         "  5 10 ms                                 7 \n"
         " 10 500 ms &lt;= Response Time &lt; 11 s        4 \n"
         " 99 Response Time =&gt; 99 s                 6 \n"
         "--------------------------------------------\n"
         "\n"
         "\n"
         "\n"},
        {"long time commands",
         {"/c0/e252/s0", "show", "dpmstat", "type=LCT"},
         "Status = Success\n"
         "Description = None\n"
         "\n"
         "\n"
         "DPM :\n"
         "===\n"
         "Performance Monitor = ON\n"
         "Max latency commands saved = 5\n"
         "\n"
         "Drive /c0/e252/s0 :\n"
         "=================\n"
         "\n"
         "---------------------------------------------------------------------------------------\n"
         "Date       Time     Response Time(us) CDB/ATA Task File(hex)                           \n"
         "---------------------------------------------------------------------------------------\n"
         "-          -        2000              2a 00 00 00 10 00 00 00 08 00 00 00 00 00 00 00  \n"
         "01-01-2001 00:00:00 5                 28 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  \n"
         "31-12-2000 00:00:00 7                 8a 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  \n"
         "01-01-2000 23:59:59 1500000           88 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  \n"
         "---------------------------------------------------------------------------------------\n"
         "\n"
         "\n"
         "\n"},

    };
    for (const ViewCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Staged again for each view, so that no case depends on what an earlier run left behind.
        stage(dpmScenario());
        fe::Run r = run(c.args);
        EXPECT_EQ(c.answer, body(r));
    }
}

// One control command line, the method name its result table shows and the mailbox it must send.
struct ControlCase {
    std::vector<std::string> args;
    // Also decides the table's width, because the method column grows with the name.
    const char *method;
    // Twelve bytes as hex, two digits each, in the order they are sent.
    const char *mbox; // of the control command
};

// Checks the result table and the mailbox together, so a command that reports success without
// sending the right control fails here.
TEST_F(DpmStat, StartStopAndClearSendTheirControl) {
    // Byte 0 of the mailbox is the action: 1 starts, 0 stops and 2 clears. For a clear, byte 4
    // holds one bit for each kind of data: 02 long commands, 04 histogram, 08 running average and
    // 10 extended information. Clearing all sends their union, 02 + 04 + 08 + 10 = 1e in hex. Byte
    // 8 is 01 in all of these requests.
    const std::vector<ControlCase> cases = {
        {{"/c0", "start", "dpm"}, "Start DPM", "010000000000000001000000"},
        {{"/c0", "stop", "dpm"}, "Stop DPM", "000000000000000001000000"},
        {{"/c0", "delete", "dpmstat", "type=LCT"}, "Delete Long Time Commands", "020000000200000001000000"},
        {{"/c0", "delete", "dpmstat", "type=HIST"}, "Delete Histogram", "020000000400000001000000"},
        {{"/c0", "delete", "dpmstat", "type=RA"}, "Delete Running Average", "020000000800000001000000"},
        {{"/c0", "delete", "dpmstat", "type=EXT"}, "Delete Extended DPM Information", "020000001000000001000000"},
        {{"/c0", "delete", "dpmstat", "type=all"}, "Delete All DPM Information", "020000001e00000001000000"},
    };
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.method);
        stage(dpmScenario());
        fe::Run r = run(c.args);
        std::string method = c.method;
        // The rule spans the whole row: 5 characters for the controller column, the method column,
        // a blank, and 8 for the status. The method column is at least as wide as its 6-letter
        // heading. For Delete Histogram, 16 letters long, that is 5 + 16 + 1 + 8 = 30 dashes. The
        // template argument is spelled out because an int literal and a size_t would not deduce to
        // one type.
        std::string rule(5 + std::max<size_t>(6, method.size()) + 1 + 8, '-');
        // The heading already contains the 6 letters of Method, so only the rest of the column
        // width is added, 10 blanks for Delete Histogram.
        std::string head = "Ctrl Method" + std::string(std::max<size_t>(6, method.size()) - 6, ' ') + " Status  ";
        // Pads the name itself to the same column width, which keeps row, heading and rule equally
        // long.
        std::string row =
            "   0 " + method + std::string(std::max<size_t>(6, method.size()) - method.size(), ' ') + " Success ";
        EXPECT_EQ(success("None") + "\nDPM :\n===\n\n" + rule + "\n" + head + "\n" + rule + "\n" + row + "\n" + rule +
                      "\n\n\n",
                  body(r));
        std::vector<std::string> sent = journal("0x0A030000");
        // Exactly one control command per case: a repeated send would fail as much as a missing
        // one. The assertion also guards the access to the first entry below, and a failure ends
        // the test with the remaining cases not run.
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(c.mbox, field(sent[0], "mbox"));
    }
}

// The feature has to be checked before anything is sent: the user gets a plain failure text
// without a result table, and the journal stays empty.
TEST_F(DpmStat, ControllerWithoutTheFeatureSendsNothing) {
    std::string json = dpmScenario();
    const std::string bits = "[2120, 4, 335544320]";
    // The value goes from 0x14000000 to 0x04000000, which clears bit 28 and keeps bit 26, so the
    // refusal hangs on that one bit. The searched piece must occur in the scenario exactly as
    // written; if it were not found, replace would throw std::out_of_range.
    json.replace(json.find(bits), bits.size(), "[2120, 4, 67108864]");
    stage(json);
    fe::Run r = run({"/c0", "start", "dpm"});
    EXPECT_EQ("Status = Failure\nDescription = DPM Feature is not supported\n\n", body(r));
    EXPECT_TRUE(journal("0x0A030000").empty());
}

// Start and stop hold for the processes that follow; clearing does not
// change the state.
TEST_F(DpmStat, StartAndStopLastBetweenRuns) {
    // Staged once, outside the loop, because the steps build on each other; staging inside it
    // would bring back the scenario's started state and hide a lost stop.
    stage(dpmScenario());
    // The order matters. The scenario begins with monitoring on, so the first stop is a real
    // change. A clear follows in each state to show that it leaves the state alone, and the second
    // start shows that starting twice succeeds and stays on.
    const struct {
        std::vector<std::string> args;
        const char *state;
    } steps[] = {
        {{"/c0", "stop", "dpm"}, "OFF"},
        {{"/c0", "delete", "dpmstat", "type=all"}, "OFF"},
        {{"/c0", "start", "dpm"}, "ON"},
        {{"/c0", "start", "dpm"}, "ON"},
        {{"/c0", "delete", "dpmstat", "type=HIST"}, "ON"},
        {{"/c0", "stop", "dpm"}, "OFF"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.args[1] + " " + step.args[2]);
        // A step that failed would make the states checked after it meaningless, so the test ends
        // here in that case.
        ASSERT_EQ(0, run(step.args).r.exitCode);
        // Reads the state back through a separate run, so it cannot come from memory of the
        // process that changed it.
        const std::string shown = body(run({"/c0/e252/s0", "show", "dpmstat", "type=RA"}));
        // The line breaks on both sides make the match cover a whole line; only the state matters
        // here, not the statistics around it.
        EXPECT_NE(std::string::npos, shown.find(std::string("\nPerformance Monitor = ") + step.state + "\n")) << shown;
    }
}

// Without a timer rate, or without records kept, the long-command view has
// nothing to show and asks the drives for nothing.
TEST_F(DpmStat, LongCommandsWithoutTimerRateOrRecords) {
    // Each case disables one of the two conditions and leaves the other in place, so each is shown
    // to be enough on its own. The drive keeps its five records in both.
    const struct {
        // The scenario text to find, its replacement, and the number of saved commands then
        // printed. That number follows longCmds alone, so it is still 5 when the timer rate is 0.
        const char *from, *to, *saved;
    } cases[] = {
        {"\"tUnits\": 1000000", "\"tUnits\": 0", "5"},
        {"\"longCmds\": 5", "\"longCmds\": 0", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.to);
        std::string json = dpmScenario();
        // Only the first occurrence is replaced, so the searched text has to be unique in the
        // scenario.
        json.replace(json.find(c.from), std::string(c.from).size(), c.to);
        stage(json);
        fe::Run r = run({"/c0/e252/s0", "show", "dpmstat", "type=LCT"});
        // The monitor state and the saved count are still printed, but no drive heading or table
        // follows, and the command counts as a success.
        EXPECT_EQ(success("None") + "\nDPM :\n===\nPerformance Monitor = ON\nMax latency commands saved = " + c.saved +
                      "\n\n\n",
                  body(r));
        EXPECT_EQ(0, r.r.exitCode);
        // An empty table alone could also come from reading the drive and dropping the records;
        // the empty journal shows that the read was not sent.
        EXPECT_TRUE(journal("0x0A020000").empty());
    }
}

} // namespace
