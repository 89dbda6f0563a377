// "/cx show|delete events" and "/cx show|delete eventcounters" of an IT
// controller through the real program: the firmware log page the simulated
// IOC keeps, and its event-counter pages 250.
#include <cstdio>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

// Log page 0 with the entries of these sequence numbers (no time stamp: the
// seconds since the last start, 0x100 + the sequence number).
std::string logPage(const std::vector<unsigned> &seqs) {
    // The header is 20 bytes: 32 zero digits are its first 16, and the count with two zero bytes
    // makes the last four. Each entry adds 48 bytes (96 digits), so 70 entries give a length of 20
    // + 48 * 70 = 3380.
    std::string hex = std::string(32, '0');
    char b[16];
    // The count is written low byte first: 70 entries print as "46000000".
    std::snprintf(b, sizeof b, "%02x%02x0000", static_cast<unsigned>(seqs.size() & 0xFF),
                  static_cast<unsigned>(seqs.size() >> 8));
    hex += b;
    for (unsigned s : seqs) {
        std::string e(96, '0');
        // The shift binds tighter than the mask, so the second byte is bits 8 to 15 of the sum.
        // Sequence number 9 gives 0x109, written "0901".
        std::snprintf(b, sizeof b, "%02x%02x", (0x100 + s) & 0xFF, (0x100 + s) >> 8 & 0xFF);
        e.replace(0, 4, b); // time stamp
        // The high part is not masked here: a sequence number above 0xFFFF would print more than
        // four digits, and replace() would then make the entry longer than 48 bytes.
        std::snprintf(b, sizeof b, "%02x%02x", s & 0xFF, s >> 8);
        e.replace(24, 4, b);    // sequence number
        e.replace(40, 2, "02"); // log code
        hex += e;
    }
    return R"({"ext": 20, "number": 0, "length": )" + std::to_string(20 + 48 * seqs.size()) + R"(, "hex": ")" + hex +
           "\"}";
}

// Pages 250: SAS flags and nine counters 101..109, PCIe flags and three 201..203.
std::string counterPages(unsigned sasFlags, unsigned pcieFlags) {
    // A "set" triple is byte offset, width and value: the flags take two bytes at offset 8, and
    // the four-byte counters follow from offset 12, so the ninth one sits at 44.
    std::string sas = R"({"ext": 16, "number": 250, "length": 72, "set": [[8, 2, )" + std::to_string(sasFlags) + "]";
    for (int i = 0; i < 9; ++i)
        sas += ", [" + std::to_string(12 + 4 * i) + ", 4, " + std::to_string(101 + i) + "]";
    std::string pcie = R"({"ext": 27, "number": 250, "length": 64, "set": [[8, 2, )" + std::to_string(pcieFlags) + "]";
    for (int i = 0; i < 3; ++i)
        pcie += ", [" + std::to_string(12 + 4 * i) + ", 4, " + std::to_string(201 + i) + "]";
    // The "}, " between the two pages is the first one in the text. CounterPageMissing cuts there
    // to keep the SAS page alone.
    return sas + "]}, " + pcie + "]}";
}

// Fixture in which a test calls start() to lay down a controller and empty logs, then run() once
// or more. The helpers json() and printed() read the latest run's output, while requests() reads
// the debug log gathered since start().
class ItEvents : public ItCmdRoot {
protected:
    // The text in `more` goes directly in front of the pages, so it has to end with its own comma,
    // as the fault list in DeleteCounters does.
    void start(const std::string &pages, const std::string &more = "") {
        controller(more + itPages(pages));
        // Simulator state outlives a single run, so it is reset here. Otherwise a log or counter
        // cleared in one case would still be cleared in the next.
        root.writeFile("/esxisim/state.json", "{}");
        root.writeFile("/esxisim/journal.log", "");
        // requests() depends on this level, since it finds its lines in the debug log.
        root.writeFile("/work/kelvraconf.ini", "DEBUGLEVEL=3\n");
        root.writeFile("/work/kelvra.log", "");
    }
    // Callers pass only the words after the controller. printed() looks for the text form, so runs
    // whose events are examined pass false for asJson.
    testsupport::RunResult run(std::vector<std::string> args, bool asJson = true) {
        args.insert(args.begin(), "/c1");
        if (asJson)
            args.push_back("J");
        last = kelvra(args);
        return last;
    }
    std::string json() const { return compactJson(last.out); }
    // The sequence numbers printed, in order.
    std::vector<unsigned> printed() const {
        std::vector<unsigned> v;
        // The key is ten characters long and eight hex digits are taken after it: "seqNum:
        // 0x00000009" yields 9.
        for (size_t at = last.out.find("seqNum: 0x"); at != std::string::npos; at = last.out.find("seqNum: 0x", at + 1))
            v.push_back(static_cast<unsigned>(std::stoul(last.out.substr(at + 10, 8), nullptr, 16)));
        return v;
    }
    // The event requests of the debug log: "size@start".
    std::vector<std::string> requests() const {
        std::vector<std::string> v;
        const std::string log = testsupport::slurp(root.at("/work/kelvra.log"));
        const std::string key = "Entering ITUtils::GetEvents dataSize=";
        // Each match becomes one string: "dataSize=264, seqNum=9" turns into "264@9". The 9 added
        // to comma is the length of ", seqNum=".
        for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
            const size_t from = at + key.size(), comma = log.find(", seqNum=", from);
            v.push_back(log.substr(from, comma - from) + "@" +
                        log.substr(comma + 9, log.find_first_not_of("0123456789", comma + 9) - comma - 9));
        }
        return v;
    }
    // Overwritten by every run(), so a test must check one command's output before it issues the
    // next.
    testsupport::RunResult last;
};

std::vector<unsigned> range(unsigned from, unsigned n) {
    std::vector<unsigned> v;
    for (unsigned i = 0; i < n; ++i)
        v.push_back(from + i);
    return v;
}

// `requests` holds the expected reads in the form requests() returns, and `empty` tells whether
// the "No events logged" message is due.
struct LogCase {
    const char *name;
    std::vector<unsigned> seqs;
    std::vector<std::string> requests;
    bool empty;
};

TEST_F(ItEvents, LogReadInBatchesOfThirtyTwo) {
    // Each size is 8 bytes plus 256 for every event asked for: 264 for one, 8200 for 32. Seventy
    // events need 32 + 32 + 6, hence starts at 1, 33 and 65 and a last size of 8 + 6 * 256 = 1544.
    // An empty log still costs one single-event request, at 0.
    const LogCase cases[] = {
        {"empty", {}, {"264@0"}, true},
        {"one event", {9}, {"264@9"}, false},
        {"two events", {9, 10}, {"520@9"}, false},
        {"thirty-two", range(1, 32), {"8200@1"}, false},
        {"seventy", range(1, 70), {"8200@1", "8200@33", "1544@65"}, false},
    };
    for (const LogCase &c : cases) {
        SCOPED_TRACE(c.name);
        start(logPage(c.seqs));
        run({"show", "events"}, false);
        EXPECT_EQ(last.exitCode, 0) << last.out;
        EXPECT_EQ(printed(), c.seqs);
        EXPECT_EQ(requests(), c.requests);
        // Comparing the two booleans checks both directions: the message must appear for an empty
        // log and must be absent otherwise.
        EXPECT_EQ(last.out.find("No events logged") != std::string::npos, c.empty) << last.out;
        if (!c.seqs.empty()) {
            char line[64];
            // logPage() stamps an entry with 0x100 plus its sequence number, so the log that ends
            // at 70 must show 326. The newline keeps a longer number from matching.
            std::snprintf(line, sizeof line, "Seconds since last reboot: %u\n", 0x100 + c.seqs.back());
            EXPECT_NE(last.out.find(line), std::string::npos) << last.out;
            // The events come before the report.
            EXPECT_LT(last.out.rfind("Event Data:\n"), last.out.find("Status = Success")) << last.out;
        }
    }
}

TEST_F(ItEvents, RefusedForms) {
    start(logPage({1}));
    // The first element names its type so that the list's element type can be deduced; the bare
    // braces after it could not supply one.
    for (std::vector<std::string> args : {std::vector<std::string>{"show", "events", "type=sincereboot"},
                                          {"show", "events", "file=events.txt"},
                                          {"show", "events", "filter=info"},
                                          {"show", "eventloginfo"}}) {
        SCOPED_TRACE(args.back());
        run(args);
        EXPECT_NE(json().find(R"("Description":"Un-supportedCommand")"), std::string::npos) << json();
        EXPECT_EQ(last.exitCode, 255);
        // The refusal has to come before any read of the log, not after it.
        EXPECT_EQ(requests().size(), 0u);
    }
}

TEST_F(ItEvents, DeleteEventsClearsTheLog) {
    start(logPage({4, 5}));
    run({"delete", "events"});
    EXPECT_EQ(last.exitCode, 0) << json();
    EXPECT_NE(json().find(R"("ResponseData":{"ControllerProperties":[)"
                          R"({"Ctrl":1,"Status":"Success","Method":"DeleteEvents","Value":"DeleteEvents"}]})"),
              std::string::npos)
        << json();
    // Page 0x14.0 is the log page of logPage(), extended type 20 number 0. Exactly one clear may
    // reach it.
    EXPECT_EQ(count({"action=2", "page=0x14.0"}), 1u);
    // There is no start() in between, as that would put the two entries back.
    run({"show", "events"}, false);
    EXPECT_NE(last.out.find("No events logged"), std::string::npos) << last.out;
    EXPECT_TRUE(printed().empty());
}

struct CounterCase {
    const char *name;
    unsigned sasFlags, pcieFlags;
    std::vector<std::string> args;
    const char *response; // compact JSON, "" for none
    std::vector<std::string> pagesRead;
};

TEST_F(ItEvents, CountersListedByTheirFlags) {
    // Flag bit i lists the counter with value 101 + i, or 201 + i for PCIe. So 0x105 (bits 0, 2
    // and 8) gives 101, 103 and 109, and 0x6 gives 202 and 203. The second case matches only the
    // middle of the list, 102 to 108, because the first already covers both ends.
    const CounterCase cases[] = {
        {"both pages",
         0x105,
         0x6,
         {},
         R"("ResponseData":{"SASEventCounters":[{"Ctrl_Prop":"PowerPerformanceChangeCounter","Value":101},)"
         R"({"Ctrl_Prop":"SASDiscoveryEventCounter","Value":103},)"
         R"({"Ctrl_Prop":"SASDiscoveryErrorEventCounter","Value":109}],)"
         R"("PCIeEventCounters":[{"Ctrl_Prop":"PCIetopologyChangeListEventCounter","Value":202},)"
         R"({"Ctrl_Prop":"PCIeLinkEventCounter","Value":203}]})",
         {"0x10.250", "0x1b.250"}},
        {"every SAS counter",
         0x1FF,
         0,
         {"type=sas"},
         R"({"Ctrl_Prop":"SASDeviceStatusChangeEventCounter","Value":102},)"
         R"({"Ctrl_Prop":"SASDiscoveryEventCounter","Value":103},)"
         R"({"Ctrl_Prop":"SASInitiatorStatusChangeEventCounter","Value":104},)"
         R"({"Ctrl_Prop":"SASInitiatorTableOverflowEventCounter","Value":105},)"
         R"({"Ctrl_Prop":"SASTopologyChangeListEventCounter","Value":106},)"
         R"({"Ctrl_Prop":"EnclosureDeviceStatusChangeEventCounter","Value":107},)"
         R"({"Ctrl_Prop":"SASPhyEventCounter","Value":108},)",
         {"0x10.250"}},
        {"PCIe only, no flag set", 0x1FF, 0, {"type=pcie"}, "", {"0x1b.250"}},
        {"PCIe device status",
         0,
         0x1,
         {"type=pcie"},
         R"("ResponseData":{"PCIeEventCounters":[{"Ctrl_Prop":"PCIeDeviceStatusChangeEventCounter","Value":201}]})",
         {"0x1b.250"}},
    };
    for (const CounterCase &c : cases) {
        SCOPED_TRACE(c.name);
        start(counterPages(c.sasFlags, c.pcieFlags));
        std::vector<std::string> args = {"show", "eventcounters"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run(args);
        EXPECT_EQ(last.exitCode, 0) << json();
        // With no flag set the whole ResponseData member must be missing, not merely empty,
        // although the page was read and the command succeeded.
        if (*c.response)
            EXPECT_NE(json().find(c.response), std::string::npos) << json();
        else
            EXPECT_EQ(json().find("ResponseData"), std::string::npos) << json();
        // Reads are collected in journal order with repeats kept, so a page read twice or in the
        // wrong order fails the comparison. The closing tab stops a longer page number from
        // matching.
        std::vector<std::string> read;
        for (const std::string &l : journal())
            for (const char *p : {"0x10.250", "0x1b.250"})
                if (l.find(std::string("action=1\tpage=") + p + "\t") != std::string::npos)
                    read.push_back(p);
        EXPECT_EQ(read, c.pagesRead);
    }
}

TEST_F(ItEvents, CounterPageMissing) {
    start(counterPages(0x1, 0x1).substr(0, counterPages(0x1, 0x1).find("}, ") + 1));
    run({"show", "eventcounters"});
    EXPECT_NE(json().find(R"("DetailedStatus":[{"Ctrl":1,"Status":"Failed","Method":"ShowEventCounters",)"),
              std::string::npos)
        << json();
    // The page that could be read is still reported next to the failure. Flag 0x1 leaves only its
    // first counter.
    EXPECT_NE(json().find(R"("SASEventCounters":[{"Ctrl_Prop":"PowerPerformanceChangeCounter","Value":101}])"),
              std::string::npos)
        << json();
    EXPECT_EQ(last.exitCode, 1);
}

struct ClearCase {
    const char *name;
    std::vector<std::string> args;
    const char *fault; // members of the controller
    std::vector<std::string> operations;
    bool ok;
};

TEST_F(ItEvents, DeleteCounters) {
    // Function 27 is the 0x1b looked for in the journal below. The fault hits once, so it takes
    // whichever clear is sent first: SAS when both are asked for, PCIe with type=pcie.
    const char *sasFails = R"("faults": [{"function": 27, "times": 1, "errno": "EIO"}], )";
    const ClearCase cases[] = {
        {"both", {}, "", {"0x85", "0x86"}, true},
        {"SAS", {"type=sas"}, "", {"0x85"}, true},
        {"PCIe", {"type=pcie"}, "", {"0x86"}, true},
        // The PCIe clear succeeding does not hide the failed SAS clear.
        {"SAS fails, PCIe clears", {}, sasFails, {"failed", "0x86"}, false},
        {"PCIe fails", {"type=pcie"}, sasFails, {"failed"}, false},
    };
    for (const ClearCase &c : cases) {
        SCOPED_TRACE(c.name);
        start(counterPages(0x1FF, 0x7), c.fault);
        std::vector<std::string> args = {"delete", "eventcounters"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run(args);
        std::vector<std::string> ops;
        // IO unit control requests: the operation, or "failed" for one the
        // driver refused before the IOC saw it.
        for (const std::string &l : journal()) {
            // The operation is the four characters after the ten of "operation=", such as "0x85".
            const size_t at = l.find("operation=");
            if (l.find("fn=0x1b") != std::string::npos)
                ops.push_back(at != std::string::npos ? l.substr(at + 10, 4) : "failed");
        }
        EXPECT_EQ(ops, c.operations);
        if (c.ok) {
            EXPECT_EQ(last.exitCode, 0) << json();
            EXPECT_NE(json().find(R"("ControllerProperties":[{"Ctrl":1,"Status":"Success",)"
                                  R"("Method":"DeleteEventCounters","Value":"DeleteEventCounters"}])"),
                      std::string::npos)
                << json();
        } else {
            EXPECT_EQ(last.exitCode, 1) << json();
            EXPECT_NE(json().find(R"("DetailedStatus":[{"Ctrl":1,"Status":"Failed","Method":"DeleteEventCounters",)"
                                  R"("ErrMsg":"CommandfailedbyOS","ErrCd":32791}])"),
                      std::string::npos)
                << json();
            // One failed clear withholds the success entry altogether, even when the other clear
            // went through.
            EXPECT_EQ(json().find("ControllerProperties"), std::string::npos) << json();
        }
    }
    // The cleared counters read back as zero in the next process.
    start(counterPages(0x1FF, 0x7));
    // Only the SAS counters are cleared, so the PCIe counter that still reads 203 shows that the
    // other page was left alone. The SAS flags survive too, or the zero would not be listed.
    run({"delete", "eventcounters", "type=sas"});
    run({"show", "eventcounters"});
    EXPECT_NE(json().find(R"({"Ctrl_Prop":"PowerPerformanceChangeCounter","Value":0})"), std::string::npos) << json();
    EXPECT_NE(json().find(R"({"Ctrl_Prop":"PCIeLinkEventCounter","Value":203})"), std::string::npos) << json();
}

} // namespace
} // namespace itcmds
