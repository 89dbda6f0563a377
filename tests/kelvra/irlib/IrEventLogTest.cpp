// The firmware log of an IR controller through the event requests of the
// real library: the sequence summary, the mapping of the firmware's log
// codes into event records with their texts, filters and limits, clearing,
// and the time stamps and argument texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "IrRoot.h"

namespace irlib {
namespace {

// The requests built by event() are addressed to this controller.
const U32 kCtrl = 0x04000000;

// One 48-byte log entry: time stamp, sequence number, log code and argument bytes at LogData offsets.
struct Entry {
    // The number has 16 bits, so a log can run from 65535 on to 0, as the wrap row of
    // SequenceSummary does.
    U16 seq;
    U64 timeStamp;
    U32 code;
    // An offset counts from the log code, which lies at byte 20 of the entry. Offset 8 is
    // therefore byte 28, and offset plus size must stay within 28 to fit the 48 bytes.
    std::vector<std::pair<size_t, std::vector<U8>>> args;
};

// Lowest byte first: le(0x1F45, 2) gives 45 1F. Keep n at 8 or less, because a 64-bit value cannot
// be shifted by 64 or more.
std::vector<U8> le(U64 v, size_t n) {
    std::vector<U8> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<U8>(v >> (8 * i));
    return b;
}

// Builds the simulator's JSON for a log page: a 20-byte head with the entry count at byte 16, then
// 48 bytes for each entry. The entries keep the order given, so a test can hand over an unsorted
// log.
std::string logPage(const std::vector<Entry> &entries) {
    // Zero fill matters: argument bytes that a row leaves out reach the library as zero.
    std::vector<U8> page(20 + 48 * entries.size(), 0);
    const std::vector<U8> n = le(entries.size(), 2);
    std::memcpy(&page[16], n.data(), 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Two entries make a page of 116 bytes, with the entries at bytes 20 and 68.
        U8 *e = &page[20 + 48 * i];
        const std::vector<U8> ts = le(entries[i].timeStamp, 8), seq = le(entries[i].seq, 2),
                              code = le(entries[i].code, 4);
        std::memcpy(e, ts.data(), 8);
        std::memcpy(e + 12, seq.data(), 2);
        // The code fills offsets 0 to 3 of LogData. The arguments are copied afterwards, so one
        // placed below offset 4 would overwrite it.
        std::memcpy(e + 20, code.data(), 4);
        for (const auto &a : entries[i].args)
            std::memcpy(e + 20 + a.first, a.second.data(), a.second.size());
    }
    // The header bytes are the simulator's; only the body is given.
    return R"({"ext": 20, "number": 0, "length": )" + std::to_string(page.size()) + R"(, "hex": ")" +
           hexOf(std::vector<U8>(page.begin(), page.end())) + "\"}";
}

// A drive reference: device handle, enclosure index, slot.
std::vector<U8> ref(U16 handle, U8 encl, U8 slot) { return {U8(handle), U8(handle >> 8), encl, slot}; }

// Tests call start() to bring up the library over a chosen log, then read it with summary() and
// details(), which both go through event(). A test that starts again calls exitLib() first.
class IrEventLog : public IrRoot {
protected:
    // Some tests run this several times, so the journal and state of the previous round are
    // removed before the new scenario is written. A failed ASSERT leaves just this function; the
    // calling test goes on.
    void start(const std::vector<Entry> &entries, bool withLog = true, const char *topology = kTopology) {
        std::remove(root.at("/esxisim/journal.log").c_str());
        std::remove(root.at("/esxisim/state.json").c_str());
        ini("DEBUGLEVEL=1\n");
        std::string pages = withLog ? ", \"pages\": [" + logPage(entries) + "]" : "";
        scenario(instances({irIoc(0, topology + pages)}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
    }
    // Sends one event request and returns the library's status. In classLocale the low 16 bits
    // select locales and the class threshold sits above them at bit 24, so the default 0x0000FFFF
    // lets through class 0 and up from all 16 locale bits.
    U32 event(U8 cmd, void *data, U32 size, U32 startSeq = 0, U32 classLocale = 0x0000FFFF) {
        ZV_LIB_CMD_PARAM_T req;
        // Fields not set below must be zero, or the request would carry stack contents.
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_EVENT_CMD_TYPE;
        req.cmd = cmd;
        req.ctrlId = kCtrl;
        req.evtRef.seqNum = startSeq;
        req.cmdParam_4b[0] = classLocale;
        req.pData = data;
        req.dataSize = size;
        return ProcessLibCommandIR3(&req);
    }
    // The structure is prefilled with 0xEE, so a zero in the result was written by the library and
    // is not left over from the test.
    TZ_EVT_LOG_INFO summary(U32 expect = 0) {
        TZ_EVT_LOG_INFO i;
        std::memset(&i, 0xEE, sizeof i);
        EXPECT_EQ(event(ZV_GET_EVENT_SEQUENCE_INFO, &i, sizeof i), expect);
        return i;
    }
    // The records mapped from `startSeq` into a list of `room` records.
    std::vector<TZ_EVT_DETAIL> details(U32 startSeq, U32 room, U32 classLocale = 0x0000FFFF) {
        // The list is an 8-byte head, with the record count in its first four bytes, followed by
        // records of 256 bytes. The size passed on tells the library how many records fit.
        std::vector<U8> buf(8 + 256 * static_cast<size_t>(room), 0xEE);
        EXPECT_EQ(event(ZV_GET_EVENT_DETAILS, buf.data(), U32(buf.size()), startSeq, classLocale), 0u);
        U32 n = 0;
        std::memcpy(&n, buf.data(), 4);
        std::vector<TZ_EVT_DETAIL> out(n);
        // A count above the room would read past buf. In that case the copy is skipped and the
        // caller sees the wrong size of the result.
        if (n > 0 && n <= room)
            std::memcpy(static_cast<void *>(out.data()), buf.data() + 8, 256 * static_cast<size_t>(n));
        return out;
    }
};

// Checks which entries the five numbers of the summary point to. The clear number equals the
// oldest one in these rows, and the shutdown and boot numbers both take the entry with log code 1,
// or 0 if there is none.
TEST_F(IrEventLog, SequenceSummary) {
    struct Row {
        const char *name;
        // The wrap row lists its entries out of order: 0, 65534, 1, 65535. By time stamp 65534 is
        // the oldest (7) and 1 the newest (10), so plain comparison of the numbers would give the
        // wrong ends.
        std::vector<Entry> entries;
        TZ_EVT_LOG_INFO expected;
    } rows[] = {
        {"empty log", {}, {0, 0, 0, 0, 0}},
        {"no boot entry", {{5, 100, 4, {}}, {6, 101, 4, {}}, {7, 102, 4, {}}}, {7, 5, 5, 0, 0}},
        {"boot entry", {{5, 100, 4, {}}, {6, 0, 1, {}}, {7, 102, 4, {}}}, {7, 5, 5, 6, 6}},
        {"across the wrap",
         {{0, 9, 4, {}}, {65534, 7, 4, {}}, {1, 10, 4, {}}, {65535, 8, 4, {}}},
         {1, 65534, 65534, 0, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        start(r.entries);
        const TZ_EVT_LOG_INFO i = summary();
        EXPECT_EQ(i.newestSeqNum, r.expected.newestSeqNum);
        EXPECT_EQ(i.oldestSeqNum, r.expected.oldestSeqNum);
        EXPECT_EQ(i.clearSeqNum, r.expected.clearSeqNum);
        EXPECT_EQ(i.shutdownSeqNum, r.expected.shutdownSeqNum);
        EXPECT_EQ(i.bootSeqNum, r.expected.bootSeqNum);
        // The record list has to agree with the summary: it is empty for the empty log and for no
        // other row.
        EXPECT_TRUE(details(0, 4).empty() == r.entries.empty());
        // The library must be shut down before the next round, which initializes it over another
        // scenario.
        exitLib();
    }
    start({}, false);
    TZ_EVT_LOG_INFO i;
    // The summary takes 20 bytes, so 19 is one too few. Size and pointer errors have different
    // codes.
    EXPECT_EQ(event(ZV_GET_EVENT_SEQUENCE_INFO, &i, 19), 0x800Cu);
    EXPECT_EQ(event(ZV_GET_EVENT_SEQUENCE_INFO, nullptr, 20), 0x800Bu);
}

TEST_F(IrEventLog, LogCodesBecomeEventRecords) {
    // One more than 32 bits can hold. The row for log code 31 passes it as the second block
    // address and expects ffffffff in the text, so the value is capped and not cut to 0.
    const U64 big = 0x100000000ull;
    struct Row {
        // The firmware's code, not the one reported. Several may share an event: 49 and 52 both
        // become 66, 50 and 53 become 58, and 51 and 54 become 60.
        U32 logCode;
        // Where an argument lies depends on the log code. The logical drive 0x3FF is at offset 8
        // for code 50 but at 16 for code 49, and code 5 has it at 24.
        std::vector<std::pair<size_t, std::vector<U8>>> args;
        U32 code;
        // Rises with severity from 0 to 3 in these rows; the class filter in FiltersRoomAndStart
        // compares against it.
        S8 eventClass;
        // A bit mask, so an event can belong to more than one area: the hot spare rows have 0x42,
        // which is the drive bit 0x02 together with 0x40.
        U16 locale;
        // Numbers in the texts are mostly hexadecimal: block 16 prints as 10. States are
        // translated from the firmware's numbering first, so drive states 7 and 2 of code 21
        // become ONLINE(18) and OFFLINE(10). The PCI ID of code 1 prints the words at offsets 10,
        // 8, 14 and 12, in that order.
        const char *text;
    } rows[] = {
        {1,
         {{8, le(0x1000, 2)}, {10, le(0x0097, 2)}, {12, le(0x7A10, 2)}, {14, le(0x1F45, 2)}},
         0,
         0,
         0x20,
         "Firmware initialization started (PCI ID 0097/1000/1f45/7a10)"},
        {2, {}, 20, 2, 0x20, "Flash error"},
        {3, {{8, {'I', 'M', 'G', '-', '1'}}}, 21, 0, 0x20, "Flashing image: IMG-1"},
        {4, {}, 22, 0, 0x20, "Flash of new firmware image(s) complete"},
        {11,
         {{8, le(0x3FF, 2)}, {12, {1}}, {13, {2}}},
         73,
         0,
         0x01,
         "LD 01 Properties updated to [ID=00,cp=00,ap=0,dc=1,dbgi=0]"},
        {12,
         {{8, le(0x3FF, 2)}, {12, {4}}, {16, {5}}},
         81,
         0,
         0x01,
         "State change on LD 01 from DEGRADED(2) to OPTIMAL(3)"},
        {21,
         {{8, ref(9, 2, 0)}, {12, {7}}, {16, {2}}},
         114,
         0,
         0x02,
         "State change on PD 00(e2/s0) from ONLINE(18) to OFFLINE(10)"},
        {31,
         {{8, le(0x100, 8)}, {16, le(big, 8)}, {24, ref(10, 2, 1)}},
         226,
         0,
         0x02,
         "Bad block reassigned on PD 01(e2/s1) at 100 to ffffffff"},
        {22, {{8, ref(10, 2, 1)}}, 135, 0, 0x42, "Global Hot Spare created on PD 01(e2/s1) (global)"},
        {36, {{8, ref(9, 2, 0)}}, 91, 0, 0x02, "Inserted: PD 00(e2/s0)"},
        {49, {{16, le(0x3FF, 2)}}, 66, 0, 0x01, "Consistency Check started on LD 01"},
        {52, {{16, le(0x3FF, 2)}}, 66, 0, 0x01, "Consistency Check started on LD 01"},
        {50, {{8, le(0x3FF, 2)}}, 58, 0, 0x01, "Consistency Check done on LD 01"},
        {54,
         {{8, le(16, 8)}, {16, le(0x3FF, 2)}},
         60,
         3,
         0x01,
         "Consistency Check detected uncorrectable multiple medium errors (PD ffff(e255/s255) at 10 on LD 01)"},
        {25, {{8, le(0x3FF, 2)}}, 138, 0, 0x41, "Created LD 01"},
        {93, {{8, ref(0x77, 3, 4)}}, 299, 0, 0x02, "Microcode update started on PD 00(e3/s4)"},
        {5,
         {{8, le(0x20, 8)}, {24, le(0x3FF, 2)}, {26, {2}}, {27, {0}}},
         47,
         0,
         0x01,
         "Background Initialization corrected medium error (LD 01 at 20, PD 00(e2/s0) at 0)"},
        {7,
         {{8, le(0x30, 8)}, {16, le(9, 2)}, {18, {2}}, {19, {0}}, {20, le(0x3FF, 2)}},
         50,
         3,
         0x01,
         "Background Initialization detected uncorrectable multiple medium errors (PD 09(e2/s0) at 30 on LD 01)"},
        {8, {{8, le(0x3FF, 2)}}, 68, 2, 0x01, "Initialization failed on LD 01"},
        {9, {{8, le(0x3FF, 2)}}, 70, 0, 0x01, "Fast initialization started on LD 01"},
        {10, {{8, le(0x3FF, 2)}}, 72, 0, 0x01, "Initialization complete on LD 01"},
        {13, {{8, ref(9, 2, 0)}}, 92, 1, 0x02, "PD 00(e2/s0) is not supported"},
        {14, {{8, ref(9, 2, 0)}}, 96, 1, 0x02, "Predictive failure: PD 00(e2/s0)"},
        {15, {{8, ref(9, 2, 0)}}, 100, 0, 0x02, "Rebuild complete on PD 00(e2/s0)"},
        {17, {{8, ref(9, 2, 0)}}, 102, 2, 0x02, "Rebuild failed on PD 00(e2/s0) due to target drive error"},
        {19, {{8, ref(9, 2, 0)}}, 105, 0, 0x02, "Rebuild started on PD 00(e2/s0)"},
        {23, {{8, ref(10, 2, 1)}}, 136, 0, 0x42, "Global Hot Spare PD 01(e2/s1) (global) disabled"},
        {24, {{8, ref(9, 2, 0)}}, 137, 1, 0x42, "Global Hot Spare PD 00(e2/s0) does not cover all arrays"},
        {26, {{8, le(0x3FF, 2)}}, 139, 0, 0x41, "Deleted LD 01"},
        {27, {{8, ref(9, 2, 0)}}, 189, 1, 0x06, "SAS/SATA mixing not supported in enclosure; PD 00(e2/s0) disabled"},
        {28, {{8, ref(9, 2, 0)}}, 196, 1, 0x02, "Bad block table on PD 00(e2/s0) is 80% full"},
        {30, {}, 222, 1, 0x20, "NVRAM mismatch occurred"},
        {32, {{8, ref(9, 2, 0)}}, 193, 0, 0x02, "PD too small to be used for auto-rebuild on PD 00(e2/s0)"},
        {33,
         {{8, ref(9, 2, 0)}},
         245,
         0,
         0x42,
         "PD 00(e2/s0) rebuild not possible as SAS/SATA is not supported in an array"},
        {35,
         {{8, le(0x40, 8)}, {24, ref(9, 2, 0)}},
         197,
         3,
         0x02,
         "Bad block table on PD 00(e2/s0) is full; unable to log block 40"},
        {37, {{8, ref(9, 2, 0)}}, 112, 1, 0x02, "Removed: PD 00(e2/s0)"},
        {39,
         {{8, le(0x50, 8)}, {16, le(9, 2)}, {18, {2}}, {19, {0}}},
         109,
         3,
         0x02,
         "Unrecoverable medium error during rebuild on PD 00(e2/s0) at 50"},
        {41, {}, 219, 0, 0x40, "Foreign Configuration Imported"},
        {42, {}, 220, 0, 0x40, "Foreign Configuration Cleared"},
        {43,
         {{8, le(9, 2)}, {10, {2}}, {11, {0}}},
         289,
         1,
         0x12,
         "Redundant path broken for Path: 0 (PD: PD 00(e2/s0) SasAddr: 5000000000001019)"},
        {44,
         {{8, le(10, 2)}, {10, {2}}, {11, {1}}},
         288,
         0,
         0x12,
         "Redundant path restored for Path: 0 (PD: PD 01(e2/s1) SasAddr: 5000000000001020)"},
        {47, {{16, le(0x3FF, 2)}}, 53, 0, 0x01, "Background Initialization started on LD 01"},
        {48, {{8, le(0x3FF, 2)}}, 48, 0, 0x01, "Background Initialization completed on LD 01"},
        {51,
         {{8, le(16, 8)}, {16, le(0x3FF, 2)}},
         60,
         3,
         0x01,
         "Consistency Check detected uncorrectable multiple medium errors (PD ffff(e255/s255) at 10 on LD 01)"},
        {53, {{8, le(0x3FF, 2)}}, 58, 0, 0x01, "Consistency Check done on LD 01"},
        {55, {{16, le(0x3FF, 2)}}, 56, 0, 0x01, "Consistency Check aborted on LD 01"},
        {57, {{16, le(0x3FF, 2)}}, 61, 2, 0x01, "Consistency Check failed on LD 01"},
        {59, {{8, ref(9, 2, 0)}}, 236, 1, 0x02, "PD 00(e2/s0) is not a certified drive"},
        {61, {{8, le(0x3FF, 2)}}, 80, 0, 0x01, "Reconstruction started on LD 01"},
        {62, {{8, le(0x3FF, 2)}}, 74, 0, 0x01, "Reconstruction complete on LD 01"},
        {94, {{8, ref(0x77, 3, 4)}}, 300, 0, 0x02, "Microcode update completed on PD 00(e3/s4)"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.logCode);
        // Each row gets a log of its own with a single entry, so a wrong text cannot come from a
        // neighbouring row.
        start({{10, 1000, r.logCode, r.args}});
        // Room for two records, so that an entry reported twice would show in the count.
        const std::vector<TZ_EVT_DETAIL> d = details(10, 2);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].seqNum, 10u);
        // 1000 is 0x3E8, and the top byte 0xFF marks a time that is not a calendar date.
        EXPECT_EQ(d[0].timeStamp, 0xFF0003E8u); // seconds since controller start
        EXPECT_EQ(d[0].code, r.code);
        EXPECT_EQ(d[0].cl.eventClass, r.eventClass);
        EXPECT_EQ(d[0].cl.locale, r.locale);
        EXPECT_STREQ(d[0].description, r.text);
        exitLib();
    }
}

// Uses a topology in which a drive can be reached by two paths. The path number and SAS address
// follow the device handle, while enclosure and slot in the text come from the log entry itself.
TEST_F(IrEventLog, DrivesThroughTheirSecondPath) {
    struct Row {
        U32 logCode;
        std::vector<std::pair<size_t, std::vector<U8>>> args;
        // Handle 9 gives path 0 and handle 11 path 1, each with its own address. Handle 12 still
        // yields a text, with path 0 and address 0. The last row names slot 5 and the text repeats
        // it, which shows that the slot is taken from the arguments.
        const char *text;
    } rows[] = {
        {43,
         {{8, le(9, 2)}, {10, {2}}, {11, {0}}},
         "Redundant path broken for Path: 0 (PD: PD 00(e2/s0) SasAddr: 5000000000000a01)"},
        {44,
         {{8, le(11, 2)}, {10, {3}}, {11, {0}}},
         "Redundant path restored for Path: 1 (PD: PD 00(e3/s0) SasAddr: 5000000000000a02)"},
        {44,
         {{8, le(12, 2)}, {10, {3}}, {11, {0}}},
         "Redundant path restored for Path: 0 (PD: PD 00(e3/s0) SasAddr: 0)"},
        {14, {{8, ref(11, 3, 0)}}, "Predictive failure: PD 00(e3/s0)"},
        {14, {{8, ref(12, 3, 5)}}, "Predictive failure: PD 00(e3/s5)"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        start({{10, 1000, r.logCode, r.args}}, true, kTwoPaths);
        const std::vector<TZ_EVT_DETAIL> d = details(10, 2);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_STREQ(d[0].description, r.text);
        exitLib();
    }
}

TEST_F(IrEventLog, EntriesNotReported) {
    // Not in the table, a drive state change to the firmware's missing state, a code above 94.
    start({{1, 5, 0, {}}, {2, 5, 21, {{8, ref(9, 2, 0)}, {16, le(1, 4)}}}, {3, 5, 95, {}}, {4, 5, 4, {}}});
    // There is room for twice the number of entries, so the three absent ones were dropped by the
    // mapping and not for lack of space.
    const std::vector<TZ_EVT_DETAIL> d = details(1, 8);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].seqNum, 4u);
    // 0x5f is 95, the code above the table. The skip leaves a trace in the debug log.
    EXPECT_NE(debugLog().find("MapFirmwareLog : Event not mapped; pLogDetail->EventCode = 0x5f"), std::string::npos);
}

// The sense event prints whole byte strings and overruns the description, so this covers both the
// decoded arguments and the cut text.
TEST_F(IrEventLog, SenseTextKeepsTheRecordTerminated) {
    start({{3, 5, 34, {{8, ref(9, 2, 0)}, {12, {0x28}}, {13, {0x13}}, {14, {0x11}}, {15, {0x04}}}}});
    const std::vector<TZ_EVT_DETAIL> d = details(3, 1);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].code, 113u);
    EXPECT_EQ(d[0].args.cdbSense.cdb[0], 0x28u);
    EXPECT_EQ(d[0].args.cdbSense.sense[0], 0x70u);
    // The log holds 0x13 but the sense data shows 0x03: just the low four bits are kept, which is
    // where fixed-format sense data has its sense key. The additional code and qualifier go to
    // bytes 12 and 13.
    EXPECT_EQ(d[0].args.cdbSense.sense[2], 0x03u);
    EXPECT_EQ(d[0].args.cdbSense.sense[12], 0x11u);
    EXPECT_EQ(d[0].args.cdbSense.sense[13], 0x04u);
    const std::string text(d[0].description);
    // 127 characters and the closing zero make 128 bytes, so the text is cut exactly where the
    // terminator still fits.
    EXPECT_EQ(text.size(), 127u);
    // With start position 0, rfind can match at the beginning alone, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("Unexpected sense: PD 00(e2/s0), CDB: 28 00 00", 0), 0u);
    EXPECT_NE(text.find("Sense: 70 00 03"), std::string::npos);
}

TEST_F(IrEventLog, FiltersRoomAndStart) {
    // Drive, logical-drive and controller events.
    const std::vector<Entry> log = {{20, 1, 36, {{8, ref(9, 2, 0)}}},
                                    {21, 1, 49, {{16, le(0x3FF, 2)}}},
                                    {22, 1, 13, {{8, ref(10, 2, 1)}}},
                                    {23, 1, 2, {}}};
    // One start serves all rows: reading the log does not use up its entries.
    start(log);
    struct Row {
        const char *name;
        // For 0x0100FFFF the threshold is class 1, which leaves 22 (class 1) and 23 (class 2). For
        // 0x00000002 the locale must include the drive bit, which leaves 20 and 22. A start number
        // older than the log begins at its oldest entry.
        U32 start, room, classLocale;
        std::vector<U32> seqs;
    } rows[] = {
        {"everything", 20, 8, 0x0000FFFF, {20, 21, 22, 23}},       {"drives only", 20, 8, 0x00000002, {20, 22}},
        {"warnings and worse", 20, 8, 0x0100FFFF, {22, 23}},       {"from the middle", 22, 8, 0x0000FFFF, {22, 23}},
        {"one record of room", 20, 1, 0x0000FFFF, {20}},           {"past the newest", 24, 8, 0x0000FFFF, {}},
        {"before the oldest", 3, 8, 0x0000FFFF, {20, 21, 22, 23}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<TZ_EVT_DETAIL> d = details(r.start, r.room, r.classLocale);
        ASSERT_EQ(d.size(), r.seqs.size());
        for (size_t i = 0; i < d.size(); ++i)
            EXPECT_EQ(d[i].seqNum, r.seqs[i]);
    }
    // Sizes: 263 bytes take nothing, 264 one record, 520 two.
    for (const auto &s : std::vector<std::pair<U32, U32>>{{263, 0}, {264, 1}, {520, 2}}) {
        std::vector<U8> buf(s.first, 0xEE);
        // The number of records is (size - 8) / 256 rounded down. A buffer too small for one
        // record is no error: the call succeeds and reports a count of 0.
        ASSERT_EQ(event(ZV_GET_EVENT_DETAILS, buf.data(), s.first, 20), 0u);
        U32 n = 0;
        std::memcpy(&n, buf.data(), 4);
        EXPECT_EQ(n, s.second) << s.first;
    }
    EXPECT_EQ(event(ZV_GET_EVENT_DETAILS, nullptr, 264, 20), 0x800Bu);
}

// Counts reads of page 0x12.0, by which the library refreshes its drives. Mapping an entry can
// cause such a read, but the same entry must not cause it again on a later call.
TEST_F(IrEventLog, CreatedVolumeRefreshesTheDrivesOnce) {
    start({{30, 1, 25, {{8, le(0x3FF, 2)}}}});
    // Taken after start(), so that reads made during initialization are not counted as a refresh.
    const size_t before = count({"page=0x12.0"});
    ASSERT_EQ(details(30, 4).size(), 1u);
    const size_t once = count({"page=0x12.0"});
    EXPECT_GT(once, before);
    // Mapped again (another reader, a later call): no second refresh.
    ASSERT_EQ(details(30, 4).size(), 1u);
    EXPECT_EQ(count({"page=0x12.0"}), once);
    exitLib();
    // A drive state change to the firmware's missing state refreshes, though it is not reported.
    start({{32, 1, 21, {{8, ref(9, 2, 0)}, {16, le(1, 4)}}}});
    // A new baseline is needed, since the library was started again over an empty journal.
    const size_t missing = count({"page=0x12.0"});
    EXPECT_TRUE(details(32, 4).empty());
    EXPECT_GT(count({"page=0x12.0"}), missing);
    exitLib();
    // A boot entry sets the mark without a refresh.
    start({{31, 0, 1, {}}});
    const size_t boot = count({"page=0x12.0"});
    ASSERT_EQ(details(31, 4).size(), 1u);
    // The boot entry is reported as a record, yet the number of reads stays the same.
    EXPECT_EQ(count({"page=0x12.0"}), boot);
}

TEST_F(IrEventLog, ClearingEmptiesTheLog) {
    start({{5, 100, 4, {}}, {6, 101, 4, {}}});
    EXPECT_EQ(summary().newestSeqNum, 6u);
    // Clearing needs no data buffer, unlike the two reading commands, which refuse a null pointer.
    EXPECT_EQ(event(ZV_CLEAR_EVENTS, nullptr, 0), 0u);
    // The clear must reach the firmware as exactly one request, not just empty a copy held by the
    // library.
    EXPECT_EQ(count({"fn=0x04", "action=2", "page=0x14.0", "ioc=0x0000"}), 1u);
    // After the clear the summary is the same as for a log that never had entries: the numbers
    // return to 0 instead of keeping 6.
    const TZ_EVT_LOG_INFO i = summary();
    EXPECT_EQ(i.newestSeqNum, 0u);
    EXPECT_EQ(i.oldestSeqNum, 0u);
    EXPECT_TRUE(details(0, 4).empty());
}

TEST_F(IrEventLog, ReadFailuresAreReturned) {
    // Firmware without a log page: its read is refused as an invalid page.
    ini("DEBUGLEVEL=1\n");
    // Written directly instead of through start(), which has no way to pass this option.
    scenario(instances({irIoc(0, R"("noLogPage": true)")}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    // Initialization succeeds without the page; the error appears when the log is read. The result
    // was prefilled with 0xEE, so 0 means the library cleared it before failing.
    EXPECT_EQ(summary(0x4022).newestSeqNum, 0u);
    std::vector<U8> buf(264, 0xEE);
    EXPECT_EQ(event(ZV_GET_EVENT_DETAILS, buf.data(), 264, 0), 0x4022u);
    EXPECT_EQ(buf[0], 0u); // cleared first
    EXPECT_NE(debugLog().find("LogPage0 may not be supported by this version of the firmware"), std::string::npos);
}

// Calls the conversion functions directly, so it needs neither the fixture nor a running library.
TEST(IrEventTexts, TimeStampsAndArgumentTexts) {
    const char *tz = std::getenv("TZ");
    // The value is copied at once because setenv may invalidate the pointer from getenv. Later tz
    // serves just to tell a missing variable from an empty one.
    const std::string saved = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // Zero stays zero and does not get the 0xFF mark, so a missing time can be told from one early
    // after the start.
    EXPECT_EQ(parvelir::GetFwEventTime(0), 0u);
    EXPECT_EQ(parvelir::GetFwEventTime(0x123456), 0xFF123456u);
    // Milliseconds since 1970: seconds since 2000 in local time.
    EXPECT_EQ(parvelir::GetFwEventTime(946684800000ull + 86400000ull), 86400u);
    // In POSIX notation the sign is reversed: CET-1 is one hour ahead of UTC, hence the extra 3600
    // seconds.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(parvelir::GetFwEventTime(946684800000ull + 86400000ull), 86400u + 3600u);
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The time zone belongs to the whole process, so it is restored for the tests that follow.
    tzset();
    struct Row {
        // The low 16 bits are the progress, with 65535 as 100 percent, and the high 16 bits the
        // elapsed seconds. 32767 / 65535 is 49.9992 percent and prints as 49.99, so the digits are
        // cut, not rounded.
        U32 progress;
        const char *text;
    } rows[] = {{32767, "49.99%(0s)"}, {65535 | (5u << 16), "100.00%(5s)"}, {0, "0.00%(0s)"}};
    for (const Row &r : rows) {
        char out[32];
        parvelir::StrArgProg(r.progress, out);
        EXPECT_STREQ(out, r.text);
    }
    char out[32];
    // A state without a name still prints its number.
    parvelir::StrArgLdState(7, out);
    EXPECT_STREQ(out, "UNKNOWN(7)");
    // The number in brackets is hexadecimal: 20 prints as 14.
    parvelir::StrArgPdState(20, out);
    EXPECT_STREQ(out, "REBUILD(14)");
    // The low half holds the device number 3, the next byte enclosure 2 and the top byte slot 1.
    parvelir::StrArgPd(0x01020003u, out);
    EXPECT_STREQ(out, "PD 03(e2/s1)");
}

} // namespace
} // namespace irlib
