// "/cx db get|set|delete" of the diagnostic-buffer triggers of an IT
// controller through the real program and the simulated driver, which keeps
// the triggers across processes.
#include <cstdio>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

// A trigger record as hex: the entry count, then `n` four-byte entries
// 0x00010000 + i (value i, qualifier 1 for event entries).
std::string records(unsigned count, unsigned n) {
    // The bytes are little-endian: count 25 gives 19000000, and entry 19 gives 13000100, value
    // 0x13 and then qualifier 1. The count and n are separate so that a record can claim more
    // entries than it holds. Eight digits and the terminator fit in b.
    char b[16];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x", count & 0xFF, count >> 8 & 0xFF, count >> 16 & 0xFF, count >> 24);
    std::string s = b;
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x%02x0100", i & 0xFF, i >> 8);
        s += b;
    }
    return s;
}

class ItDiagTrigger : public ItCmdRoot {
protected:
    // The diag object is always written, and {} gives a driver that holds no triggers. Resetting
    // the state and the journal drops the triggers and requests of an earlier case, on which the
    // write counts depend.
    void start(const std::string &diag = "{}") {
        controller(R"("facts": {"capabilities": 24}, "diag": )" + diag + ", " + itPages());
        root.writeFile("/esxisim/state.json", "{}");
        root.writeFile("/esxisim/journal.log", "");
    }
    void db(std::vector<std::string> args) {
        args.insert(args.begin(), {"/c1", "db"});
        args.push_back("J");
        last = kelvra(args);
    }
    std::string json() const { return compactJson(last.out); }
    testsupport::RunResult last;
};

struct SetCase {
    const char *name;
    std::vector<std::string> args;
    const char *answer; // compact JSON
    int exitCode;
    // A refused command writes nothing, and an accepted one writes one record for each kind given,
    // so the row with every kind expects 4.
    size_t writes; // trigger records written
};

TEST_F(ItDiagTrigger, SetValuesAsATable) {
    // Values are read as hexadecimal, with or without 0x, while the entry lists answer in decimal:
    // 0x2a is 42, 1234 is 4660 and asc=11 is 17. So master=10 means 16 and is refused for its
    // value, while master=z is no number and gets another message. Event qualifier and log info
    // are refused at five digits, the sense key at three. A bare 0x is accepted for ASCQ and
    // written.
    const SetCase cases[] = {
        {"master",
         {"master=f"},
         R"("Description":"SetTrigger"},"ResponseData":{"MasterTriggerInformation":[{"Operation":"MasterTrigger","Message":"0xF"}]})",
         0,
         1},
        {"master is hexadecimal", {"master=10"}, R"("Description":"InvalidvalueprovidedforMasterTrigger.")", 255, 0},
        {"master not a number", {"master=z"}, R"("Description":"UserspecifiedMastertriggerentryisinvalid")", 255, 0},
        {"event",
         {"event", "EventLogQualifier=1", "EventValue=0x2a"},
         R"("EventTriggerInformation":[{"EventValue":42,"EventQualifier":1}])",
         0,
         1},
        {"event qualifier of five digits",
         {"event", "EventLogQualifier=12345", "EventValue=1"},
         R"("Description":"UserspecifiedEventLogqualifierisinvalid")",
         255,
         0},
        {"event value",
         {"event", "EventLogQualifier=1", "EventValue=q"},
         R"("Description":"UserspecifiedEventValueisinvalid")",
         255,
         0},
        {"log info",
         {"zmi", "loginfo=1234", "iocstatus=4a"},
         R"("ZMITriggerInformation":[{"IOCStatus":74,"IOCLogInfo":4660}])",
         0,
         1},
        {"log info of five digits",
         {"zmi", "loginfo=12345", "iocstatus=1"},
         R"("Description":"UserspecifiedIOCLogInfoisinvalid")",
         255,
         0},
        {"IOC status",
         {"zmi", "loginfo=1", "iocstatus=10000"},
         R"("Description":"UserspecifiedIOCStatusisinvalid")",
         255,
         0},
        {"sense",
         {"scsi", "sensekey=3", "asc=11", "ascq=0"},
         R"("SCSITriggerInformation":[{"SenseKey":3,"ASC":17,"ASCQ":0}])",
         0,
         1},
        {"sense key of three digits",
         {"scsi", "sensekey=100", "asc=1", "ascq=1"},
         R"("Description":"UserspecifiedSCSISensekyisinvalid")",
         255,
         0},
        {"ASC", {"scsi", "sensekey=1", "asc=1g", "ascq=1"}, R"("Description":"UserspecifiedASCisinvalid")", 255, 0},
        {"ASCQ", {"scsi", "sensekey=1", "asc=1", "ascq=0x"}, R"("Description":"SetTrigger")", 0, 1},
        {"every kind",
         {"master=3", "event", "EventLogQualifier=2", "EventValue=5", "zmi", "loginfo=9", "iocstatus=8", "scsi",
          "sensekey=6", "asc=29", "ascq=1"},
         R"({"MasterTriggerInformation":[{"Operation":"MasterTrigger","Message":"0x3"}],)"
         R"("EventTriggerInformation":[{"EventValue":5,"EventQualifier":2}],)"
         R"("ZMITriggerInformation":[{"IOCStatus":8,"IOCLogInfo":9}],)"
         R"("SCSITriggerInformation":[{"SenseKey":6,"ASC":41,"ASCQ":1}]})",
         0,
         4},
    };
    for (const SetCase &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        std::vector<std::string> args = {"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        db(args);
        EXPECT_NE(json().find(c.answer), std::string::npos) << json();
        EXPECT_EQ(last.exitCode, c.exitCode) << json();
        EXPECT_EQ(count({"trigger=write"}), c.writes);
    }
}

// Both set commands work on one driver state, since start runs once. The first stores a (10), the
// second adds b and c (11 and 12). The new pair keeps its own order and goes before the old entry,
// so the get lists 11, 12, 10.
TEST_F(ItDiagTrigger, NewEntriesGoInFrontAndOnlyTheyAreShown) {
    start();
    db({"set", "event", "EventLogQualifier=1", "EventValue=a"});
    ASSERT_EQ(last.exitCode, 0) << json();
    db({"set", "event", "EventLogQualifier=2", "EventValue=b", "event", "EventLogQualifier=3", "EventValue=c"});
    ASSERT_EQ(last.exitCode, 0) << json();
    EXPECT_NE(json().find(R"("EventTriggerInformation":[{"EventValue":11,"EventQualifier":2},)"
                          R"({"EventValue":12,"EventQualifier":3}]})"),
              std::string::npos)
        << json();
    db({"get", "type=event"});
    EXPECT_NE(json().find(R"("Description":"GetTrigger"},"ResponseData":{"EventTriggerInformation":[)"
                          R"({"EventValue":11,"EventQualifier":2},{"EventValue":12,"EventQualifier":3},)"
                          R"({"EventValue":10,"EventQualifier":1}]})"),
              std::string::npos)
        << json();
    // The second command writes the whole record back, its 2 new entries and the 1 already there.
    EXPECT_EQ(count({"trigger=write", "type=2", "entries=3"}), 1u);
}

struct RoomCase {
    const char *name;
    unsigned held;  // entries the controller reports
    unsigned given; // new entries
    bool accepted;
};

TEST_F(ItDiagTrigger, AtMostTwentyEntriesOfAKind) {
    // The limit is on the sum: 18 + 2 = 20 fits and 18 + 3 = 21 does not. 0xFFFFFFFF + 2 wraps to
    // 1 in 32 bits, so a check on a plain 32-bit sum would let it through.
    const RoomCase cases[] = {
        {"18 and 2", 18, 2, true},
        {"18 and 3", 18, 3, false},
        {"none and 21", 0, 21, false},
        {"a count beyond the record", 25, 1, false},
        {"a count that would wrap", 0xFFFFFFFFu, 2, false},
    };
    for (const RoomCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The count is written as claimed but at most 20 entries follow it, so 25 and 0xFFFFFFFF
        // are counts that the record does not back.
        start(R"({"triggers": [{"type": 2, "hex": ")" + records(c.held, c.held < 20 ? c.held : 20) + "\"}]}");
        std::vector<std::string> args = {"set", "master=1"};
        // The decimal digits are read as hexadecimal, which does no harm here: the values only
        // have to be valid, and three digits are.
        for (unsigned i = 0; i < c.given; ++i)
            args.insert(args.end(), {"event", "EventLogQualifier=7", "EventValue=" + std::to_string(100 + i)});
        db(args);
        if (c.accepted) {
            EXPECT_EQ(last.exitCode, 0) << json();
            EXPECT_EQ(count({"trigger=write", "type=2", "entries=" + std::to_string(c.held + c.given)}), 1u);
        } else {
            // The master value set before stays in the report; nothing of
            // the event kind is written.
            EXPECT_NE(json().find(R"("Description":"NumberofentriesforEventtriggerreachedmaxcount."},)"
                                  R"("ResponseData":{"MasterTriggerInformation")"),
                      std::string::npos)
                << json();
            EXPECT_EQ(last.exitCode, 255);
            EXPECT_EQ(count({"trigger=write", "type=2"}), 0u);
        }
        // Master is written in every case, refused ones included: the later refusal of the event
        // entries does not undo it.
        EXPECT_EQ(count({"trigger=write", "type=1"}), 1u);
    }
}

TEST_F(ItDiagTrigger, GetShowsWhatTheRecordHolds) {
    // The event record claims 25 entries and holds 20. The master record is one little-endian
    // number, so 0b000000 is shown as 0xB.
    start(R"({"triggers": [{"type": 2, "hex": ")" + records(25, 20) + R"("}, {"type": 1, "hex": "0b000000"}]})");
    db({"get", "type=master,event"});
    EXPECT_EQ(last.exitCode, 0) << json();
    const std::string j = json();
    EXPECT_NE(j.find(R"("MasterTriggerInformation":[{"Operation":"MasterTriggerValue","Message":"0xB"}])"),
              std::string::npos)
        << j;
    // A count beyond the record shows the twenty entries it holds.
    size_t entries = 0;
    for (size_t at = j.find("\"EventValue\""); at != std::string::npos; at = j.find("\"EventValue\"", at + 1))
        ++entries;
    EXPECT_EQ(entries, 20u);
    // Entries are numbered from 0, so the twentieth has value 19; the closing bracket in the
    // searched text shows that nothing follows it.
    EXPECT_NE(j.find(R"({"EventValue":19,"EventQualifier":1}])"), std::string::npos) << j;
    EXPECT_EQ(count({"trigger=read"}), 2u);

    start();
    db({"get", "type=event"});
    EXPECT_EQ(last.exitCode, 0) << json();
    EXPECT_NE(json().find(R"("Description":"NovalidvaluesfoundforGetTrigger")"), std::string::npos) << json();
    // With no entries to show the command still succeeds, but the answer carries no ResponseData
    // at all.
    EXPECT_EQ(json().find("ResponseData"), std::string::npos) << json();
}

TEST_F(ItDiagTrigger, OneKindFailingLeavesTheOthers) {
    // Kind 4 is the ZMI trigger, as the delete below names it. The failing kind goes into
    // DetailedStatus, the kinds that worked stay in the answer, and the exit code is non-zero even
    // so.
    start(R"({"triggerFails": [4], "triggers": [{"type": 1, "hex": "02000000"}]})");
    db({"get", "type=all"});
    const std::string j = json();
    EXPECT_NE(j.find(R"("Description":"CommandfailedbyOS","DetailedStatus":[)"
                     R"({"Operation":"APITrigger","Message":"CommandfailedbyOS","ErrorCode":32791}]})"),
              std::string::npos)
        << j;
    EXPECT_NE(
        j.find(R"("ResponseData":{"MasterTriggerInformation":[{"Operation":"MasterTriggerValue","Message":"0x2"}]})"),
        std::string::npos)
        << j;
    EXPECT_NE(last.exitCode, 0);
    // One read for each of the four kinds: the failure does not end the command early.
    EXPECT_EQ(count({"trigger=read"}), 4u);

    db({"delete", "type=zmi,scsi"});
    EXPECT_NE(
        json().find(R"("DetailedStatus":[{"Operation":"ZMITrigger","Message":"CommandfailedbyOS","ErrorCode":32791}])"),
        std::string::npos)
        << json();
    EXPECT_NE(json().find(
                  R"("Triggerinformation":[{"Operation":"SCSITrigger","Message":"SCSITriggersuccessfullycleared."}])"),
              std::string::npos)
        << json();
    EXPECT_NE(last.exitCode, 0);
}

TEST_F(ItDiagTrigger, DeleteClearsEveryKind) {
    // Only kinds 1 and 3 hold something. The event and ZMI triggers are cleared as well and report
    // success, so a delete does not need entries to be there.
    start(R"({"triggers": [{"type": 1, "hex": "02000000"}, {"type": 3, "hex": ")" + records(2, 2) + "\"}]}");
    db({"delete", "type=all"});
    EXPECT_EQ(last.exitCode, 0) << json();
    EXPECT_NE(json().find(R"("Description":"DeleteTrigger"},"ResponseData":{"Triggerinformation":[)"
                          R"({"Operation":"MasterTrigger","Message":"MasterTriggersuccessfullycleared."},)"
                          R"({"Operation":"EventTrigger","Message":"EventTriggersuccessfullycleared."},)"
                          R"({"Operation":"ZMITrigger","Message":"ZMITriggersuccessfullycleared."},)"
                          R"({"Operation":"SCSITrigger","Message":"SCSITriggersuccessfullycleared."}]})"),
              std::string::npos)
        << json();
    EXPECT_EQ(count({"trigger=clear"}), 4u);
    db({"get", "type=all"});
    // Master is a single value and shows as 0x0 once cleared, while a kind with a list of entries
    // is left out when the list is empty.
    EXPECT_NE(json().find(R"("MasterTriggerInformation":[{"Operation":"MasterTriggerValue","Message":"0x0"}]})"),
              std::string::npos)
        << json();
    EXPECT_EQ(json().find("SCSITriggerInformation"), std::string::npos) << json();
}

} // namespace
} // namespace itcmds
