// Virtual-drive rows, detail reports and the foreign-configuration display
// built from records alone: no library answers (the run is RAID-only), so
// every drive read fails and the block size is unknown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FailedReads.h"
#include "ITVdReport.h"
#include "RunOptions.h"

namespace {

using namespace ITUtils;

// A document as one line: objects {name=value|...}, arrays [a,b].
std::string text(const json::UnknownElement &e);

class Text : public json::ConstVisitor {
public:
    std::string out;
    void Visit(const json::Array &a) override {
        out += "[";
        for (json::Array::const_iterator it = a.Begin(); it != a.End(); ++it)
            out += (it == a.Begin() ? "" : ",") + text(*it);
        out += "]";
    }
    void Visit(const json::Object &o) override {
        out += "{";
        for (json::Object::const_iterator it = o.Begin(); it != o.End(); ++it)
            out += (it == o.Begin() ? "" : "|") + it->name + "=" + text(it->element);
        out += "}";
    }
    void Visit(const json::Number &n) override { out += "#" + std::to_string(n.Value()); }
    void Visit(const json::RealNumber &n) override { out += "#" + std::to_string(n.Value()); }
    void Visit(const json::String &s) override { out += s.Value(); }
    void Visit(const json::Boolean &) override { out += "bool"; }
    void Visit(const json::Null &) override { out += "null"; }
};

std::string text(const json::UnknownElement &e) {
    Text t;
    e.Accept(t);
    return t.out;
}

// The member names of an object, in order.
std::string names(const json::Object &o) {
    std::string s;
    for (json::Object::const_iterator it = o.Begin(); it != o.End(); ++it)
        s += (s.empty() ? "" : ",") + it->name;
    return s;
}

// A member's value by name (the first of that name).
std::string member(const json::Object &o, const std::string &name) {
    for (json::Object::const_iterator it = o.Begin(); it != o.End(); ++it)
        if (it->name == name)
            return text(it->element);
    return "<none>";
}

struct Ld {
    U8 target = 3, prl = 1, rlq = 0, span = 1, drives = 2, state = 3, access = 0, consistent = 0;
    U8 current = 0, deflt = 0, disk = 0, noBgi = 0, strip = 7, encryption = 0, pi = 0;
    U64 blocks = 1000;
    const char *name = "VOL";
};

TZ_LD_INFO record(const Ld &l) {
    TZ_LD_INFO info;
    std::memset(&info, 0, sizeof info);
    TZ_LD_PROPERTIES &pr = info.ldConfig.properties;
    TZ_LD_PARAMETERS &pa = info.ldConfig.params;
    pr.ldRef.targetId = l.target;
    std::memcpy(pr.name, l.name, std::min(std::strlen(l.name), sizeof pr.name));
    pr.currentCachePolicy = l.current;
    pr.defaultCachePolicy = l.deflt;
    pr.diskCachePolicy = l.disk;
    pr.noBGI = l.noBgi;
    pa.PRL = l.prl;
    pa.RLQ = l.rlq;
    pa.spanDepth = l.span;
    pa.numDrives = l.drives;
    pa.state = l.state;
    pa.currentAccessPolicy = l.access;
    pa.isConsistent = l.consistent;
    pa.stripeSize = l.strip;
    pa.encryptionType = l.encryption;
    pa.piType = l.pi;
    info.size = l.blocks;
    return info;
}

class ItVdReport : public ::testing::Test {
protected:
    void SetUp() override { runOptions().isTZOnly = true; }
    void TearDown() override { runOptions().isTZOnly = false; }
};

TEST_F(ItVdReport, RaidLevelNames) {
    const struct {
        U8 prl, rlq, span, drives;
        const char *name;
    } cases[] = {
        {0, 0, 2, 4, "RAID00"},
        {1, 0, 2, 4, "RAID10"},
        {5, 0, 2, 6, "-"},
        {17, 0, 3, 6, "-"},
        {0, 0, 0, 1, "RAID0"},
        {0, 0, 1, 2, "RAID0"},
        {1, 0, 1, 2, "RAID1"},
        {5, 0, 1, 3, "RAID5"},
        {6, 0, 1, 4, "RAID6"},
        {17, 0, 1, 3, "RAID1E"},
        {17, 0, 1, 4, "RAID10"},
        {2, 0, 1, 3, "-"},
        // The qualifier takes no part.
        {1, 7, 1, 2, "RAID1"},
    };
    for (const auto &c : cases) {
        char level[8] = "junk";
        getRAIDLevel(c.prl, c.rlq, c.span, c.drives, level);
        EXPECT_STREQ(level, c.name) << int(c.prl) << " span " << int(c.span) << " drives " << int(c.drives);
    }
}

TEST_F(ItVdReport, LegendText) {
    EXPECT_EQ(getLdLegends(),
              "VD=Virtual Drive|OfLn=OffLine|Pdgd=Partially Degraded|Dgrd=Degraded\nOptl=Optimal|RO=Read Only|RW=Read "
              "Write|Consist=Consistent|R=Read Ahead Always\nNR=No Read Ahead|WB=WriteBack|AWB=Always "
              "WriteBack|WT=WriteThrough|C=Cached IO\nD=Direct IO|Check Consistency\n");
}

TEST_F(ItVdReport, TableRow) {
    const struct {
        const char *what;
        void (*edit)(Ld &);
        const char *row;
    } cases[] = {
        {"plain mirror", [](Ld &) {},
         "{VD=3|TYPE=RAID1|State=Optl|Access=RW|Consist=No|Cache=NRWTD|Size=500 KB|Name=VOL}"},
        {"offline, read only, consistent", [](Ld &l) { l.state = 0, l.access = 2, l.consistent = 1; },
         "{VD=3|TYPE=RAID1|State=OfLn|Access=RO|Consist=Yes|Cache=NRWTD|Size=500 KB|Name=VOL}"},
        {"partially degraded, blocked", [](Ld &l) { l.state = 1, l.access = 3; },
         "{VD=3|TYPE=RAID1|State=Pdgd|Access=B|Consist=No|Cache=NRWTD|Size=500 KB|Name=VOL}"},
        {"degraded, hidden", [](Ld &l) { l.state = 2, l.access = 15; },
         "{VD=3|TYPE=RAID1|State=Dgrd|Access=HD|Consist=No|Cache=NRWTD|Size=500 KB|Name=VOL}"},
        {"unknown state, transport ready", [](Ld &l) { l.state = 7, l.access = 14; },
         "{VD=3|TYPE=RAID1|State=Optl|Access=RW|Consist=No|Cache=NRWTD|Size=500 KB|Name=VOL}"},
        {"cache 0x05", [](Ld &l) { l.current = 0x05; },
         "{VD=3|TYPE=RAID1|State=Optl|Access=RW|Consist=No|Cache=RWBD|Size=500 KB|Name=VOL}"},
        {"cache 0x11", [](Ld &l) { l.current = 0x11; },
         "{VD=3|TYPE=RAID1|State=Optl|Access=RW|Consist=No|Cache=NRAWBD|Size=500 KB|Name=VOL}"},
        {"cache 0x65", [](Ld &l) { l.current = 0x65; },
         "{VD=3|TYPE=RAID1|State=Optl|Access=RW|Consist=No|Cache=RWBC|Size=500 KB|Name=VOL}"},
        {"cache 0x20", [](Ld &l) { l.current = 0x20; },
         "{VD=3|TYPE=RAID1|State=Optl|Access=RW|Consist=No|Cache=NRWTD|Size=500 KB|Name=VOL}"},
        {"read adaptive alone", [](Ld &l) { l.current = 0x08; },
         "{VD=3|TYPE=RAID1|State=Optl|Access=RW|Consist=No|Cache=NRWTD|Size=500 KB|Name=VOL}"},
        {"a name of 16 characters", [](Ld &l) { l.name = "ABCDEFGHIJKLMNOP", l.target = 250, l.blocks = 4096; },
         "{VD=250|TYPE=RAID1|State=Optl|Access=RW|Consist=No|Cache=NRWTD|Size=2.000 MB|Name=ABCDEFGHIJKLMNOP}"},
        {"spanned mirror", [](Ld &l) { l.span = 2, l.drives = 2, l.blocks = 1953525168; },
         "{VD=3|TYPE=RAID10|State=Optl|Access=RW|Consist=No|Cache=NRWTD|Size=931.513 GB|Name=VOL}"},
    };
    for (const auto &c : cases) {
        Ld ld;
        c.edit(ld);
        json::Object row;
        EXPECT_EQ(zvGetLdInfo(16, 0x04000000, record(ld), row), 0) << c.what;
        EXPECT_EQ(text(row), c.row) << c.what;
    }
}

TEST_F(ItVdReport, DetailWithoutDrives) {
    Ld l;
    l.deflt = 0x05;
    l.current = 0x01;
    json::Object detail;
    detail["Earlier"] = json::String("kept");
    // The drive list cannot be read: the report fails, with no "PDs for VD 3"
    // and one legend.
    EXPECT_NE(zvLdInfoDetail(16, 0x04000000, record(l), "/c1/v3", detail), 0);
    EXPECT_EQ(names(detail), "Earlier,/c1/v3,Legacy Message,VD3 Properties");
    EXPECT_EQ(member(detail, "/c1/v3"),
              "[{VD=3|TYPE=RAID1|State=Optl|Access=RW|Consist=No|Cache=NRWBD|Size=500 KB|Name=VOL}]");
    EXPECT_EQ(member(detail, "Legacy Message"), getLdLegends());
    EXPECT_EQ(member(detail, "VD3 Properties"),
              "{Strip Size=64 KB|Encryption=None|Data Protection=Disabled|Default Read Policy=Read Ahead|"
              "Default Write Policy=WriteBack|Default Cache Policy=Direct IO|Current Read Policy=No Read Ahead|"
              "Current Write Policy=Write  Back|Current Cache Policy=Direct IO|Disk Cache Policy=Disk's Default|"
              "Access Policy=Read Write|Background Initialization=Enabled|Number of Blocks=1000|Span Depth=1|"
              "Number of Drives Per Span=2}");
    // A second drive appends its members after the first's.
    l.target = 4;
    zvLdInfoDetail(16, 0x04000000, record(l), "/c1/v4", detail);
    EXPECT_EQ(names(detail), "Earlier,/c1/v3,Legacy Message,VD3 Properties,/c1/v4,Legacy Message,VD4 Properties");
}

TEST_F(ItVdReport, DetailProperties) {
    // One property and its value per case.
    const struct {
        const char *what;
        void (*edit)(Ld &);
        const char *property, *value;
    } cases[] = {
        {"strip 8", [](Ld &l) { l.strip = 8; }, "Strip Size", "128 KB"},
        {"strip 0", [](Ld &l) { l.strip = 0; }, "Strip Size", "0 KB"},
        {"strip beyond a shift", [](Ld &l) { l.strip = 200; }, "Strip Size", "0 KB"},
        {"FDE", [](Ld &l) { l.encryption = 1; }, "Encryption", "FDE"},
        {"controller", [](Ld &l) { l.encryption = 2; }, "Encryption", "Controller Based"},
        {"other encryption", [](Ld &l) { l.encryption = 9; }, "Encryption", "Unknown"},
        {"PI", [](Ld &l) { l.pi = 2; }, "Data Protection", "Enabled"},
        {"adaptive", [](Ld &l) { l.deflt = 0x0C; }, "Default Read Policy", "Adaptive Read Ahead"},
        {"adaptive alone", [](Ld &l) { l.deflt = 0x08; }, "Default Read Policy", "No Read Ahead"},
        {"current adaptive", [](Ld &l) { l.current = 0x0C; }, "Current Read Policy", "Adaptive Read Ahead"},
        {"bad BBU default", [](Ld &l) { l.deflt = 0x11; }, "Default Write Policy", "Write caching ok if bad BBU"},
        {"bad BBU current", [](Ld &l) { l.current = 0x11; }, "Current Write Policy", "Write caching ok if bad BBU"},
        {"bad BBU alone", [](Ld &l) { l.current = 0x10; }, "Current Write Policy", "Write through"},
        {"write through", [](Ld &) {}, "Default Write Policy", "WriteThrough"},
        // One allow bit is enough here, where the row needs both.
        {"allow write", [](Ld &l) { l.current = 0x20; }, "Current Cache Policy", "Cached IO"},
        {"allow read", [](Ld &l) { l.deflt = 0x40; }, "Default Cache Policy", "Cached IO"},
        {"disk cache on", [](Ld &l) { l.disk = 1; }, "Disk Cache Policy", "Enabled"},
        {"disk cache off", [](Ld &l) { l.disk = 2; }, "Disk Cache Policy", "Disabled"},
        {"disk cache other", [](Ld &l) { l.disk = 7; }, "Disk Cache Policy", "Disabled"},
        {"blocked", [](Ld &l) { l.access = 3; }, "Access Policy", "Blocked"},
        {"read only", [](Ld &l) { l.access = 2; }, "Access Policy", "Read Only"},
        {"hidden", [](Ld &l) { l.access = 15; }, "Access Policy", "Hidden"},
        {"transport ready", [](Ld &l) { l.access = 14; }, "Access Policy", "Read Write"},
        {"no BGI", [](Ld &l) { l.noBgi = 1; }, "Background Initialization", "Disabled"},
        {"big", [](Ld &l) { l.blocks = 0xFFFFFFFFFFFFFFFFULL; }, "Number of Blocks", "18446744073709551615"},
        {"spans", [](Ld &l) { l.span = 2, l.drives = 3; }, "Span Depth", "2"},
        {"per span", [](Ld &l) { l.span = 2, l.drives = 3; }, "Number of Drives Per Span", "3"},
    };
    for (const auto &c : cases) {
        Ld ld;
        c.edit(ld);
        json::Object detail;
        zvLdInfoDetail(16, 0x04000000, record(ld), "/c0/v3", detail);
        json::Object props;
        for (json::Object::const_iterator it = detail.Begin(); it != detail.End(); ++it)
            if (it->name == "VD3 Properties")
                props = it->element;
        EXPECT_EQ(member(props, c.property), c.value) << c.what;
    }
}

// A configuration record: header, arrays, virtual drives, spares.
struct Config {
    std::vector<U8> bytes = std::vector<U8>(32, 0);
    void counts(U16 arrays, U16 lds, U16 spares) {
        std::memcpy(&bytes[4], &arrays, 2);
        std::memcpy(&bytes[8], &lds, 2);
        std::memcpy(&bytes[12], &spares, 2);
    }
    void array(const std::vector<U16> &drives, U8 numDrives) {
        TZ_ARRAY a;
        std::memset(&a, 0, sizeof a);
        a.numDrives = numDrives;
        for (size_t i = 0; i < drives.size() && i < 32; ++i)
            a.pd[i].ref.deviceId = drives[i];
        append(&a, sizeof a);
    }
    void ld(const Ld &l) {
        TZ_LD_INFO info = record(l);
        append(&info.ldConfig, sizeof info.ldConfig);
    }
    void spare(U16 deviceId) {
        U8 s[40] = {0};
        std::memcpy(s, &deviceId, 2);
        append(s, sizeof s);
    }
    void append(const void *p, size_t n) {
        const U8 *b = static_cast<const U8 *>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

TEST_F(ItVdReport, ForeignRowHasNoSize) {
    Ld l;
    l.span = 2;
    l.current = 0x65;
    TZ_LD_INFO info = record(l);
    json::Object row;
    EXPECT_EQ(zvGetForeignLdConfig(16, 0x04000000, &info.ldConfig, row), 0);
    EXPECT_EQ(text(row), "{VD=3|TYPE=RAID10|State=Optl|Access=RW|Consist=No|Cache=RWBC|Name=VOL}");
}

TEST_F(ItVdReport, ForeignDisplay) {
    const std::string missing = "{EID:Slt=-:-|DID=#65535|State=Missing|DG=-|Size=-|Intf=-|Med=-|SED=-|PI=-|SeSz=-|"
                                "Model=-|Sp=-}";
    const std::string vdRow = "{VD=3|TYPE=RAID1|State=Optl|Access=RW|Consist=No|Cache=NRWTD|Name=VOL}";
    Config three; // one array of three drives, the second missing, one VD, one spare
    three.counts(1, 1, 1);
    three.array({9, 0xFFFF, 11}, 3);
    three.ld(Ld{});
    three.spare(12);
    Config wide; // an array claiming 40 drives, a VD count beyond the record
    wide.counts(1, 3, 0);
    wide.array(std::vector<U16>(32, 0xFFFF), 40);
    wide.ld(Ld{});
    Config none;
    none.counts(0, 0, 0);
    const struct {
        const char *what;
        const Config &config;
        bool all;
        std::string names, vds, drives;
    } cases[] = {
        // Drives that cannot be read keep their (empty) place in the list,
        // which answers for them.
        {"all", three, true, "Foreign VD List,Legacy Message,Foreign Drive List,Legacy Message", "[" + vdRow + "]",
         "[{}," + missing + ",{},{}]"},
        {"not all", three, false, "Foreign VD List,Legacy Message", "[" + vdRow + "]", "<none>"},
        {"counts beyond the record", wide, true, "Foreign VD List,Legacy Message,Foreign Drive List,Legacy Message",
         "[" + vdRow + "]",
         "[" +
             [&] {
                 std::string s;
                 for (int i = 0; i < 32; ++i)
                     s += (i ? "," : "") + missing;
                 return s;
             }() +
             "]"},
        {"empty", none, true, "", "<none>", "<none>"},
    };
    for (const auto &c : cases) {
        json::Object out;
        failedReads().clear();
        const FailedReads::Open answer;
        printForeignConfigData(16, 0x04000000, c.config.bytes.data(), c.config.bytes.size(), out, c.all);
        EXPECT_EQ(failedReads().pending(), nullptr) << c.what;
        EXPECT_EQ(names(out), c.names) << c.what;
        EXPECT_EQ(member(out, "Foreign VD List"), c.vds) << c.what;
        EXPECT_EQ(member(out, "Foreign Drive List"), c.drives) << c.what;
    }
    json::Object out;
    printForeignConfigData(16, 0x04000000, three.bytes.data(), three.bytes.size(), out, true);
    std::vector<std::string> legends;
    for (json::Object::const_iterator it = out.Begin(); it != out.End(); ++it)
        if (it->name == "Legacy Message")
            legends.push_back(text(it->element));
    ASSERT_EQ(legends.size(), 2u);
    EXPECT_EQ(legends[0], getLdLegends());
    EXPECT_EQ(legends[1].substr(0, 24), "EID-Enclosure Device ID|");
}

} // namespace
