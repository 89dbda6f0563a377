// Controller diagnostics, SSD-cache flushing and configuration pages of the
// back end against the simulated firmware.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ADataZfi.h"
#include "SimRig.h"
#include "RowText.h"

namespace {

const char *kPci = R"("pci": {"vendorId": 4096, "deviceId": 4322})";

// One controller with `extra` members; `top` adds members beside the list.
std::string oneController(const std::string &extra, const std::string &top = "") {
    return std::string(R"({"controllers": [{"id": 4096, )") + kPci + (extra.empty() ? "" : ", " + extra) + "}]" +
           (top.empty() ? "" : ", " + top) + "}";
}

// Controller information with the diagnostic-results bit (word at 1956, bit 30).
const char *kDiagResults = R"("info": {"patch": [[1956, 4, 1073741824]]})";

class BackEndDiag : public SimRig {
protected:
    std::string mbox(const std::string &opcode) { return field(last(opcode), "mbox"); }
    // Ends the session and forgets the journal and the stored state.
    void fresh() {
        close();
        std::remove(root.at("/parvelsim/journal.log").c_str());
        std::remove(root.at("/parvelsim/state.json").c_str());
    }
    // One line per row, "key=value|..." in member order.
    std::string text(const json::Array &rows) {
        std::string s;
        for (json::Array::const_iterator it = rows.Begin(); it != rows.End(); ++it)
            s += zfitest::rowText(static_cast<const json::Object &>(*it)) + "\n";
        return s;
    }
};

struct SelfCheckCase {
    const char *name;
    bool results;
    bool rows;
    const char *selfCheck;
    int status;
    const char *mboxText;
    const char *expected;
};

TEST_F(BackEndDiag, SelfCheck) {
    const SelfCheckCase cases[] = {
        {"no results offered", false, true, R"({"tests": [{"type": 0, "name": "dma", "status": 0}]})", 0,
         "3c0000000000000000000000", ""},
        {"two tests, one of an unknown type", true, true,
         R"({"tests": [{"type": 0, "name": "DMA engine", "status": 0}, {"type": 7, "name": "odd", "status": 2}]})", 0,
         "3c0000000100000000000000", "Type=DMA|Name=DMA engine|Status=Success\nType=Unknown|Name=odd|Status=Failed\n"},
        {"every type", true, true,
         R"({"tests": [{"type": 1, "name": "x"}, {"type": 2, "name": "d"}, {"type": 3, "name": "m"},
                       {"type": 4, "name": "n"}, {"type": 5, "name": "l"}]})",
         0, "3c0000000100000000000000",
         "Type=XOR|Name=x|Status=Success\nType=DISK|Name=d|Status=Success\nType=Memory|Name=m|Status=Success\nType="
         "NVRAM|Name=n|Status=Success\nType=LINK|Name=l|Status=Success\n"},
        {"a name filling its field", true, true,
         R"({"tests": [{"type": 0, "name": "0123456789012345678901234567890123456789012345678901234567890123456789"}]})",
         0, "3c0000000100000000000000",
         "Type=DMA|Name=0123456789012345678901234567890123456789012345678901234567890123|Status=Success\n"},
        {"no rows wanted", true, false, R"({"tests": [{"type": 0, "name": "a"}]})", 0, "3c0000000100000000000000", ""},
        {"the firmware fails", true, true, R"({"status": 57, "tests": [{"type": 0, "name": "a"}]})", 57,
         "3c0000000100000000000000", ""},
        // A count beyond the 204800-byte buffer is walked only as far as it holds.
        {"count beyond the buffer", true, true, R"({"count": 65535, "tests": []})", 0, "3c0000000100000000000000",
         nullptr},
    };
    for (const SelfCheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string diag = std::string(R"("diag": {"selfCheck": )") + c.selfCheck + "}";
        open(oneController(c.results ? diag + ", " + kDiagResults : diag));
        AdapterDataZfi adp(controller(0), nullptr);
        ASSERT_EQ(0, adp.getCtlrInfo());
        json::Array rows;
        EXPECT_EQ(c.status, adp.startDiag(60, c.rows ? &rows : nullptr));
        const std::string line = last("0x01120100");
        EXPECT_EQ(c.mboxText, field(line, "mbox"));
        EXPECT_EQ("204800", field(line, "len"));
        if (c.expected)
            EXPECT_EQ(c.expected, text(rows));
        else
            EXPECT_EQ(2844u, rows.Size()); // (204800 - 8) / 72
        fresh();
    }
}

struct LoopbackCase {
    const char *name;
    const char *phys;
    U32 duration;
    int status;
    bool allPassed;
    const char *mboxText;
    const char *len;
    const char *expected;
};

TEST_F(BackEndDiag, PhyLoopback) {
    const char *fourPhys = R"("phys": [{"connector": 0}, {"connector": 0}, {"connector": 1}, {"connector": 1}])";
    const LoopbackCase cases[] = {
        {"entry 1 disabled, entry 2 failed",
         R"({"phys": [{"rate": 8, "counters": [1, 2, 3, 4]}, {"disabled": true, "status": 1},
                      {"rate": 4, "status": 1, "counters": [4294967295, 0, 0, 9]}, {"rate": 3}]})",
         300, 0, false, "2c0000000000000000000000", "168",
         "Phy=0|PhysicalLinkRate=12.0 "
         "Gbps|InvalidDword=1|DisparityErrors=2|LossDwordSync=3|PhyResetProblem=4\nPhy=2|PhysicalLinkRate=6.0 "
         "Gbps|InvalidDword=4294967295|DisparityErrors=0|LossDwordSync=0|PhyResetProblem=9\nPhy=3|PhysicalLinkRate=N/"
         "A|InvalidDword=0|DisparityErrors=0|LossDwordSync=0|PhyResetProblem=0\n"},
        {"every PHY passes", R"({"phys": [{"rate": 0}, {"rate": 1}, {"rate": 2}, {"rate": 16}]})", 10, 0, true,
         "0a0000000000000000000000", "168",
         "Phy=0|PhysicalLinkRate=No "
         "limit|InvalidDword=0|DisparityErrors=0|LossDwordSync=0|PhyResetProblem=0\nPhy=1|PhysicalLinkRate=1.5 "
         "Gbps|InvalidDword=0|DisparityErrors=0|LossDwordSync=0|PhyResetProblem=0\nPhy=2|PhysicalLinkRate=3.0 "
         "Gbps|InvalidDword=0|DisparityErrors=0|LossDwordSync=0|PhyResetProblem=0\nPhy=3|PhysicalLinkRate=22.5 "
         "Gbps|InvalidDword=0|DisparityErrors=0|LossDwordSync=0|PhyResetProblem=0\n"},
        {"the firmware fails", R"({"status": 3, "phys": [{"status": 1}]})", 1, 3, true, "010000000000000000000000",
         "168", ""},
        // The reply may not name more entries than the buffer holds.
        {"count beyond the buffer", R"({"count": 200, "phys": [{"rate": 8}]})", 1, 0, true, "010000000000000000000000",
         "168", nullptr},
    };
    for (const LoopbackCase &c : cases) {
        SCOPED_TRACE(c.name);
        open(oneController(std::string(fourPhys) + R"(, "diag": {"loopback": )" + c.phys + "}"));
        AdapterDataZfi adp(controller(0), nullptr);
        json::Array rows;
        bool ok = !c.allPassed;
        EXPECT_EQ(c.status, adp.startDiagPhyLoopBackTest(c.duration, &rows, &ok));
        EXPECT_EQ(c.allPassed, ok);
        const std::string line = last("0x01120600");
        EXPECT_EQ(c.mboxText, field(line, "mbox"));
        EXPECT_EQ(c.len, field(line, "len"));
        if (c.expected)
            EXPECT_EQ(c.expected, text(rows));
        else
            EXPECT_EQ(4u, rows.Size());
        fresh();
    }
}

TEST_F(BackEndDiag, PhyLoopbackRefusals) {
    // The PHY list cannot be read: nothing is sent.
    open(oneController(R"("diag": {"loopback": {}})", R"("faults": [{"opcode": 117506048, "status": 3}])"));
    {
        AdapterDataZfi adp(controller(0), nullptr);
        json::Array rows;
        bool ok = false;
        EXPECT_EQ(-1, adp.startDiagPhyLoopBackTest(5, &rows, &ok));
        EXPECT_TRUE(ok);
        EXPECT_EQ(0u, journalCount("opcode=0x01120600"));
    }
    fresh();
    // A PHY count far beyond what a reply can count sizes the buffer for 255 entries.
    open(oneController(R"("phyCount": 4000000000, "diag": {"loopback": {}})"));
    AdapterDataZfi adp(controller(0), nullptr);
    json::Array rows;
    bool ok = false;
    EXPECT_EQ(0, adp.startDiagPhyLoopBackTest(5, &rows, &ok));
    EXPECT_EQ("6192", field(last("0x01120600"), "len"));
}

TEST_F(BackEndDiag, BatteryRetentionAndScrubPatterns) {
    open(oneController(R"("diag": {"retentionStatus": 34, "patterns": [
        {"name": "zeros", "desc": "all bits clear"}, {"name": "ones", "desc": "all bits set"},
        {"name": "walking", "desc": "one bit walks"}, {"name": "p3"}]})"));
    AdapterDataZfi adp(controller(0), nullptr);
    EXPECT_EQ(34, adp.adpBBUTest());
    EXPECT_EQ("000000000000000000000000", mbox("0x01120200"));

    struct Choice {
        U32 pattern;
        bool force;
        int status;
        const char *mboxText;
    } choices[] = {
        {3, true, 0, "010000000800000000000000"},
        {35, false, 0, "000000000800000000000000"},
        {0, false, 0, "000000000100000000000000"},
        {4, false, 3, "000000001000000000000000"}, // the firmware offers four
    };
    for (const Choice &c : choices) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(c.status, adp.setMemScrubPattern(c.pattern, c.force));
        EXPECT_EQ(c.mboxText, mbox("0x01120500"));
    }

    TZ_PATTERN_LIST *list = nullptr;
    ASSERT_EQ(0, adp.getMemScrubPatterns(&list));
    std::unique_ptr<U8[]> own(reinterpret_cast<U8 *>(list));
    std::vector<std::string> lens;
    for (const std::string &l : journal())
        if (l.find("opcode=0x01120400\t") != std::string::npos)
            lens.push_back(field(l, "len"));
    EXPECT_EQ((std::vector<std::string>{"72", "264"}), lens);
    ASSERT_EQ(4u, list->count);
    const char *third = reinterpret_cast<const char *>(list) + 8 + 2 * 64;
    EXPECT_EQ("walking", std::string(third));
    EXPECT_EQ("one bit walks", std::string(third + 16));
}

TEST_F(BackEndDiag, ScrubPatternLists) {
    struct Case {
        const char *name;
        const char *diag;
        int status;
        U32 count;
        std::vector<std::string> lens;
    } cases[] = {
        {"none offered", R"({"patterns": []})", 0, 0, {"72"}},
        {"three patterns", R"({"patterns": [{"name": "a"}, {"name": "b"}, {"name": "c"}]})", 0, 3, {"72", "200"}},
        {"a count no request can carry", R"({"patterns": [{"name": "a"}], "patternCount": 4000000000})", -1, 0, {"72"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(oneController(std::string(R"("diag": )") + c.diag));
        AdapterDataZfi adp(controller(0), nullptr);
        TZ_PATTERN_LIST *list = nullptr;
        EXPECT_EQ(c.status, adp.getMemScrubPatterns(&list));
        std::unique_ptr<U8[]> own(reinterpret_cast<U8 *>(list));
        if (c.status == 0) {
            ASSERT_NE(nullptr, list);
            EXPECT_EQ(c.count, list->count);
        } else {
            EXPECT_EQ(nullptr, list);
        }
        std::vector<std::string> lens;
        for (const std::string &l : journal())
            if (l.find("opcode=0x01120400\t") != std::string::npos)
                lens.push_back(field(l, "len"));
        EXPECT_EQ(c.lens, lens);
        fresh();
    }
    // Without the diagnostic group the firmware's answer comes back unchanged.
    open(oneController(""));
    AdapterDataZfi adp(controller(0), nullptr);
    TZ_PATTERN_LIST *list = nullptr;
    EXPECT_EQ(2, adp.getMemScrubPatterns(&list));
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(2, adp.startDiag(1, nullptr));
}

TEST_F(BackEndDiag, SsdCacheFlushAndSize) {
    open(oneController(R"("sscFlush": {"windowSize": 99, "forceFlushCount": 5, "dirtyWindows": 12},
                          "config": {"patch": [[16, 8, 123456789]]})"));
    AdapterDataZfi adp(controller(0), nullptr);
    struct Flush {
        bool all;
        U16 value;
        const char *mboxText;
    } flushes[] = {{true, 0x0102, "070200000000000000000000"}, {false, 0, "040000000000000000000000"}};
    for (const Flush &f : flushes) {
        EXPECT_EQ(0, adp.sscForceFlush(f.all, f.value));
        EXPECT_EQ(f.mboxText, mbox("0x01101000"));
    }
    json::Array rows;
    ASSERT_EQ(0, adp.showSSCDFlush(rows));
    EXPECT_EQ("ForceFlushCount=5|CurrentDirtyWindows=12\n", text(rows));
    EXPECT_EQ("24", field(last("0x01102000"), "len"));
    U64 size = 7;
    ASSERT_EQ(0, adp.getCurrentConfigSSCSize(&size));
    EXPECT_EQ(123456789u, size);
    EXPECT_EQ("872", field(last("0x04010000"), "len"));
    // The whole pool goes out for every caching drive at once.
    std::vector<U8> pool(20, 0);
    pool[0] = 20;
    pool[4] = 1;
    pool[11] = 3;
    adp.setSscdTargetIds(reinterpret_cast<TZ_LD_TARGETID_LIST *>(pool.data()));
    EXPECT_EQ("ff0000000000000000000000", mbox("0x03100100"));
    EXPECT_EQ("20", field(last("0x03100100"), "len"));
    fresh();

    // Without a flush state nothing is appended; a failed read leaves a zero size.
    open(oneController("", R"("faults": [{"opcode": 67174400, "status": 3}])"));
    AdapterDataZfi none(controller(0), nullptr);
    json::Array empty;
    EXPECT_EQ(2, none.showSSCDFlush(empty));
    EXPECT_EQ(0u, empty.Size());
    size = 7;
    EXPECT_EQ(3, none.getCurrentConfigSSCSize(&size));
    EXPECT_EQ(0u, size);
}

TEST_F(BackEndDiag, SnapDumpPropertiesAndReadSizes) {
    // 0x01200100 read and 0x01200200 write of the 16-byte properties record.
    struct Case {
        bool ptb;
        unsigned flags;
    } cases[] = {{true, 0x05}, {false, 0x01}};
    for (const Case &c : cases) {
        open(oneController(R"("snapdump": {"offloadNum": 1, "flags": 1, "dumps": [{"id": 3, "size": 100}]})"));
        AdapterDataZfi adp(controller(0), nullptr);
        ASSERT_EQ(0, adp.setSnapDumpInfo(2, 10, c.ptb));
        TZ_SNAPDUMP_PROPERTIES props;
        ASSERT_EQ(0, adp.getSnapDumpInfo(&props));
        EXPECT_EQ(2, props.offloadNum);
        EXPECT_EQ(10, props.triggerMinNumSecBeforeOcr);
        EXPECT_EQ(c.flags, reinterpret_cast<const U8 *>(&props)[4]) << c.ptb;
        // A read of size 0 asks for the 16 bytes of the fixed part.
        std::vector<U8> buf(64, 0);
        EXPECT_EQ(0, adp.getSnapDumpHDR(buf.data(), 0));
        EXPECT_EQ("16", field(last("0x01200300"), "len"));
        EXPECT_EQ(0, adp.getSnapDumpData(buf.data(), 3, 64, 0));
        EXPECT_EQ("16", field(last("0x01200300"), "len"));
        EXPECT_EQ("020300004000000000000000", mbox("0x01200300"));
        fresh();
    }
    // A failed read writes nothing.
    open(oneController(R"("snapdump": {"offloadNum": 1})", R"("faults": [{"opcode": 18874624, "status": 3}])"));
    AdapterDataZfi failing(controller(0), nullptr);
    EXPECT_EQ(3, failing.setSnapDumpInfo(2, 10, true));
    EXPECT_EQ("", last("0x01200200"));
}

TEST_F(BackEndDiag, SasAddressSetBothWays) {
    open(oneController(R"("mfcDefaults": {"sasAddr": 1152921504606846976})"));
    {
        AdapterDataZfi adp(controller(0), nullptr);
        EXPECT_EQ(0, adp.adpSetSASAdd(0x5000000012345678ull, true));
        EXPECT_EQ("000000507856341200000000", mbox("0x010E0204"));
        EXPECT_EQ(0u, journalCount("opcode=0x010E0202"));
    }
    reopen();
    {
        AdapterDataZfi adp(controller(0), nullptr);
        U64 addr = 0;
        ASSERT_EQ(0, adp.getAdpSASAddress(&addr));
        EXPECT_EQ(0x5000000012345678ull, addr);
        // The first generation writes the whole record with the new address.
        EXPECT_EQ(0, adp.adpSetSASAdd(0x500605B0000272FFull, false));
        EXPECT_EQ("80", field(last("0x010E0202"), "len"));
        ASSERT_EQ(0, adp.getAdpSASAddress(&addr));
        EXPECT_EQ(0x500605B0000272FFull, addr);
    }
    reopen();
    AdapterDataZfi adp(controller(0), nullptr);
    U64 addr = 0;
    ASSERT_EQ(0, adp.getAdpSASAddress(&addr));
    EXPECT_EQ(0x500605B0000272FFull, addr);
    fresh();

    // A refused write leaves the held record as it was.
    open(oneController(R"("mfcDefaults": {"sasAddr": 4096})", R"("faults": [{"opcode": 17695234, "status": 3}])"));
    AdapterDataZfi refused(controller(0), nullptr);
    EXPECT_EQ(3, refused.adpSetSASAdd(0x5000000000000001ull, false));
    ASSERT_EQ(0, refused.getAdpSASAddress(&addr));
    EXPECT_EQ(4096u, addr);
}

TEST_F(BackEndDiag, ExpanderPhyCountWithoutAnswer) {
    open(oneController(""));
    AdapterDataZfi adp(controller(0), nullptr);
    U8 phys = 9;
    EXPECT_NE(0, adp.GetExpanderNumPhy(0x5000000000000010ull, &phys));
    EXPECT_EQ(0, phys);
    size_t smp = 0;
    for (const std::string &l : journal())
        smp += l.find("responseLen=1032\trequestLen=4") != std::string::npos;
    EXPECT_EQ(1u, smp);
}

// Manufacturing page 8 with `devices` device entries (byte 24 counts them).
std::string mfgPage8(unsigned devices) {
    std::string bytes;
    const size_t len = 48 + (devices - 1) * 20;
    for (size_t k = 0; k < len; ++k) {
        unsigned v = k == 24 ? devices : k >= 28 ? static_cast<unsigned>(k % 251) : 0;
        bytes += (k ? ", " : "") + std::to_string(v);
    }
    return R"({"type": 9, "number": 8, "address": 0, "bytes": [)" + bytes + "]}";
}

TEST_F(BackEndDiag, ManufacturingPageEight) {
    struct Case {
        unsigned devices;
        bool persistent;
        std::vector<std::string> lens;
        int size;
    } cases[] = {
        {1, false, {"79"}, 48},
        {3, true, {"79", "119"}, 88},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.devices);
        open(oneController(R"("cfgPages": [)" + mfgPage8(c.devices) + "]"));
        AdapterDataZfi adp(controller(0), nullptr);
        U8 *page = nullptr;
        int size = 0;
        ASSERT_EQ(0, adp.readManufacturingPage(9, 0, 8, 0, c.persistent, &page, &size));
        std::unique_ptr<U8[]> own(page);
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(c.devices, page[24]);
        EXPECT_EQ(static_cast<U8>((c.size - 1) % 251), page[c.size - 1]);
        std::vector<std::string> lens;
        for (const std::string &l : journal())
            if (l.find("opcode=0x07040000\t") != std::string::npos)
                lens.push_back(field(l, "len"));
        EXPECT_EQ(c.lens, lens);
        // The page goes back with the chosen action; the next process reads what was written.
        page[40] = 0xAB;
        EXPECT_EQ(0, adp.writeManufacturingPage(9, 0, 8, 0, c.persistent, &page, &size));
        const std::string state = root.readFile("/parvelsim/state.json");
        const size_t at = state.find("\"writtenBy\"");
        ASSERT_NE(std::string::npos, at);
        EXPECT_EQ(c.persistent ? '4' : '2', state[state.find_first_of("0123456789", at)]);
        reopen();
        AdapterDataZfi again(controller(0), nullptr);
        U8 *back = nullptr;
        int backSize = 0;
        ASSERT_EQ(0, again.readManufacturingPage(9, 0, 8, 0, false, &back, &backSize));
        std::unique_ptr<U8[]> ownBack(back);
        EXPECT_EQ(c.size, backSize);
        EXPECT_EQ(0xAB, back[40]);
        fresh();
    }
}

TEST_F(BackEndDiag, ConfigurationPageRequests) {
    open(oneController(
        R"("cfgPages": [{"type": 15, "ext": 26, "number": 3, "address": 7, "bytes": [1, 2, 3, 4, 5, 6]}])"));
    AdapterDataZfi adp(controller(0), nullptr);
    ZMI2_CONFIG_PAGE_HEADER hdr;
    ASSERT_EQ(0, adp.getConfigPageHeader(15, 26, 3, 7, &hdr));
    EXPECT_EQ(6, hdr.PageLength);
    EXPECT_EQ("35", field(last("0x07040000"), "len"));
    U8 *page = nullptr;
    int size = 0;
    ASSERT_EQ(0, adp.getConfigPageGeneric(15, 26, 3, 7, true, &page, &size));
    std::unique_ptr<U8[]> own(page);
    ASSERT_EQ(6, size);
    EXPECT_EQ((std::vector<U8>{1, 2, 3, 4, 5, 6}), std::vector<U8>(page, page + size));
    EXPECT_EQ("37", field(last("0x07040000"), "len"));

    // Missing arguments send nothing.
    const size_t sent = journal().size();
    EXPECT_EQ(-1, adp.getConfigPageHeader(15, 26, 3, 7, nullptr));
    EXPECT_EQ(-1, adp.getConfigPageGeneric(15, 26, 3, 7, false, nullptr, &size));
    EXPECT_EQ(-1, adp.readManufacturingPage(9, 0, 8, 0, false, &page, nullptr));
    U8 *none = nullptr;
    EXPECT_EQ(-1, adp.writeManufacturingPage(9, 0, 8, 0, false, &none, &size));
    EXPECT_EQ(sent, journal().size());
}

} // namespace

// The 31 request bytes each configuration-page reader puts before its page.
TEST_F(BackEndDiag, ConfigurationPageRequestBytes) {
    open(oneController(R"("phys": [{"sasAddr": 1}, {"sasAddr": 2}, {"sasAddr": 3}, {"sasAddr": 4}, {"sasAddr": 5},
                                   {"sasAddr": 6}, {"sasAddr": 7}, {"sasAddr": 8}, {"sasAddr": 9}, {"sasAddr": 10}])"));
    AdapterDataZfi adp(controller(0), nullptr);
    U8 page[64] = {};
    CONFIG_PAGE_SAS_PHY_1 phy;
    ZMI2_CONFIG_PAGE_SAS_PHY_1 phy2;
    ZMI2_CONFIG_PAGE_HEADER hdr;
    struct Case {
        const char *name;
        std::function<int()> call;
        const char *opcode;
        const char *len;
        // Bytes 0-30 of the request, as hex.
        const char *request;
    };
    const Case cases[] = {
        {"PHY page 1, first chip", [&] { return adp.getConfigPageInfo(3, &phy); }, "0x07040000", "59",
         "01"
         "00"
         "0000"
         "1c00"
         "13"
         "00"
         "00000000"
         "0000000000000000"
         "00"
         "00"
         "01"
         "0f"
         "03000000"
         "00"
         "0000"},
        {"PHY page 1 of PHY 9 on the second chip", [&] { return adp.getConfigPageInfo(9, &phy); }, "0x07040000", "59",
         "01"
         "00"
         "0000"
         "1c00"
         "13"
         "00"
         "00000000"
         "0000000000000000"
         "00"
         "00"
         "01"
         "0f"
         "01000000"
         "01"
         "0000"},
        {"PHY page 1, second generation", [&] { return adp.getConfigPageInfoZMI2(9, &phy2); }, "0x07040000", "59",
         "01"
         "01"
         "0000"
         "1c00"
         "13"
         "00"
         "00000000"
         "0000000000000000"
         "00"
         "00"
         "01"
         "0f"
         "09000000"
         "00"
         "0000"},
        {"page header", [&] { return adp.getConfigPageHeader(15, 26, 3, 0x01020304, &hdr); }, "0x07040000", "35",
         "00"
         "01"
         "0000"
         "1c00"
         "1a"
         "00"
         "00000000"
         "0000000000000000"
         "00"
         "00"
         "03"
         "0f"
         "04030201"
         "00"
         "0000"},
        {"extended manufacturing page", [&] { return adp.getMfgExtPage(page, 5, 20); }, "0x01400100", "51",
         "01"
         "00"
         "0000"
         "0500"
         "1a"
         "00"
         "00000000"
         "0000000000000000"
         "00"
         "00"
         "05"
         "0f"
         "00000000"
         "00"
         "0000"},
        {"slot security page", [&] { return adp.getSecurityPage0(1, 2, 16, page); }, "0x01400100", "47",
         "06"
         "00"
         "0000"
         "0400"
         "1f"
         "00"
         "00000000"
         "0000000000000000"
         "00"
         "00"
         "00"
         "0f"
         "02010010"
         "00"
         "0000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        const std::string line = last(c.opcode);
        EXPECT_EQ(c.len, field(line, "len"));
        EXPECT_EQ(c.request, field(line, "data").substr(0, 62));
        EXPECT_EQ("000000000000000000000000", field(line, "mbox"));
    }
}
