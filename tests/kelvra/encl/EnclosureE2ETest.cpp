// The enclosure views of the real program against the simulated firmware's
// enclosures, SES pages and SAS fabric: summary rows, detail sections,
// status tables, connector names, and the enclosure section of the
// controller report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliText.h"
#include "E2EHelpers.h"

namespace {

using clitext::body;
using clitext::jsonBody;
using clitext::words;
using testsupport::TempRoot;

void expectGolden(const std::string &name, const std::string &actual) {
    clitext::expectGolden(KELVRA_ENCL_GOLDEN_DIR, name, actual);
}

// Capability words of the controller information record.
const unsigned long kEnclEnum = 1ul << 21, kPartnerIds = 1ul << 24, kMoreThan8 = 1ul << 18;
const unsigned long kMoreThan16 = 1ul << 26, kExtEncl = 1ul << 28, kExpander = 1ul << 7;

struct Ctrl {
    int oem = 0;
    unsigned long ops = kEnclEnum | kPartnerIds | kMoreThan8;
    unsigned long ops3 = 0;
    unsigned long hw = 0;
    std::string phys = R"([{"sasAddr": "0x5A1B2C3D00000100", "connector": 0, "port": 0},
                            {"sasAddr": "0x5A1B2C3D00000100", "connector": 0, "port": 0},
                            {"sasAddr": "0x5A1B2C3D00000100", "connector": 0, "port": 0},
                            {"sasAddr": "0x5A1B2C3D00000100", "connector": 0, "port": 0},
                            {"sasAddr": "0x5A1B2C3D00000101", "connector": 1, "port": 1},
                            {"sasAddr": "0x5A1B2C3D00000101", "connector": 1, "port": 1}])";
    std::string connectors = R"([{"name": "C0.0", "location": 2}, {"name": "C0.1", "location": 3}])";
    std::string enclosures;
    std::string drives = "[]";
    std::string extra;
    std::string faults = "[]";
};

std::string scenario(const Ctrl &c) {
    std::ostringstream s;
    s << R"({"controllers": [{"id": 1, "oem": )" << c.oem
      << R"(, "info": {"productName": "SimRAID 4100", "patch": [[1504, 4, )" << c.ops << "], [1956, 4, " << kExtEncl
      << "], [2024, 4, " << c.ops3 << "], [1456, 4, " << c.hw << "]]}, \"phys\": " << c.phys
      << ", \"connectors\": " << c.connectors << ", \"enclosures\": " << c.enclosures << ", \"drives\": " << c.drives
      << c.extra << "}], \"faults\": " << c.faults << "}";
    return s.str();
}

// A backplane on port 0 and an enclosure with status pages on port 1.
const char *const kTwoEnclosures = R"([
  {"deviceId": 252, "slotCount": 8, "psCount": 0, "fanCount": 0, "tempSensorCount": 1, "alarmCount": 0,
   "simCount": 1, "type": 2, "connectorIndex": 0, "position": 1, "product": "SimBP 8", "serial": "BP252SN",
   "logicalId": "0x5A1B2C3D000000FC", "paths": [{"sasAddr": "0x5A1B2C3D000000FC", "connector": 0, "port": 0}]},
  {"deviceId": 251, "slotCount": 12, "psCount": 2, "fanCount": 2, "tempSensorCount": 2, "alarmCount": 1,
   "simCount": 1, "isFault": 1, "type": 2, "connectorIndex": 1, "position": 2, "vendor": "SIMJBOD",
   "product": "Shelf 12", "revision": "0207", "serial": "SHELF251",
   "logicalId": "0x5A1B2C3D000000FB",
   "paths": [{"sasAddr": "0x5A1B2C3D000000FB", "connector": 1, "port": 1}],
   "ses": {"types": [
     {"type": 1, "status": ["01000000", "05000000", "09000000"], "count": 12},
     {"type": 2, "status": ["01000000", "02000A02", "02000008"]},
     {"type": 3, "status": ["01000007", "01000000", "01000004", "01000001"]},
     {"type": 4, "status": ["01002D00", "01000000"]},
     {"type": 6, "status": ["01000042", "01000044"]},
     {"type": 7, "status": ["01000100", "01000000"]},
     {"type": 18, "status": ["0102FFFB", "010404B0"]},
     {"type": 14, "status": ["01000000"]},
     {"type": 5, "status": ["06000000"]}]}}])";

const char *const kTwoDrives = R"([{"deviceId": 10, "enclDeviceId": 251, "slot": 0, "state": "UGood", "size": 2000000},
  {"deviceId": 11, "enclDeviceId": 251, "slot": 1, "state": "UGood", "size": 2000000},
  {"deviceId": 12, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000}])";

class Enclosures : public testing::Test {
protected:
    fe::Run run(const Ctrl &c, const std::string &command) {
        if (!staged) {
            fe::stageRaidLibrary(root, scenario(c));
            staged = true;
        }
        root.writeFile("/parvelsim/scenario.json", scenario(c));
        return fe::kelvra(root, words(command));
    }
    Ctrl standard() {
        Ctrl c;
        c.enclosures = kTwoEnclosures;
        c.drives = kTwoDrives;
        return c;
    }
    // DCMDs of the journal that are not reads of the views.
    std::vector<std::string> writes() {
        static const std::regex dcmd("opcode=(0x[0-9A-F]{8})");
        static const std::vector<std::string> reads = {"0x01010000", "0x010E8481", "0x02010000", "0x02020000",
                                                       "0x09010000", "0x07010000", "0x07030000", "0x04010000",
                                                       "0x03010000", "0x0C010000", "0x02010100"};
        std::vector<std::string> out;
        std::string j = testsupport::slurp(root.path() + "/parvelsim/journal.log");
        for (auto it = std::sregex_iterator(j.begin(), j.end(), dcmd); it != std::sregex_iterator(); ++it)
            if (std::find(reads.begin(), reads.end(), (*it)[1].str()) == reads.end())
                out.push_back((*it)[1].str());
        return out;
    }
    TempRoot root;
    bool staged = false;
};

TEST_F(Enclosures, SummaryRowsOfAllEnclosures) {
    fe::Run r = run(standard(), "/c0/eall show");
    expectGolden("eall-show.txt", body(r.r.out));
    EXPECT_EQ(r.r.exitCode, 0);
    EXPECT_EQ(r.r.err, "");
    EXPECT_EQ(writes(), std::vector<std::string>{});
}

TEST_F(Enclosures, DetailSectionsText) {
    fe::Run r = run(standard(), "/c0/e251,252 show all");
    expectGolden("e251-252-show-all.txt", body(r.r.out));
    EXPECT_EQ(r.r.exitCode, 0);
    EXPECT_EQ(writes(), std::vector<std::string>{});
}

TEST_F(Enclosures, DetailSectionsJson) {
    fe::Run r = run(standard(), "/c0/eall show all J");
    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "") << r.r.out;
    expectGolden("eall-show-all.json", jsonBody(r.r.out));
    EXPECT_EQ(r.r.exitCode, 0);
}

// Element texts and decoded conditions of the basic and extended status
// tables, from the simulator's configuration and status pages.
TEST_F(Enclosures, StatusTablesFromSesPages) {
    fe::Run r = run(standard(), "/c0/e251 show status");
    expectGolden("e251-show-status.txt", body(r.r.out));
    EXPECT_EQ(r.r.exitCode, 0);
    fe::Run x = run(standard(), "/c0/e251 show status extended J");
    EXPECT_EQ(fe::checkEnvelope(x.r.out, true), "") << x.r.out;
    expectGolden("e251-show-status-extended.json", jsonBody(x.r.out));
    EXPECT_EQ(x.r.exitCode, 0);
    // Both pages went to the enclosure as RECEIVE DIAGNOSTIC RESULTS with PCV.
    std::string j = testsupport::slurp(root.path() + "/parvelsim/journal.log");
    EXPECT_NE(j.find("cdb=1C0101"), std::string::npos) << j;
    EXPECT_NE(j.find("cdb=1C0102"), std::string::npos) << j;
}

// An enclosure processor with a secondary subenclosure answers every view as
// one without: the primary's type headers are found past every enclosure
// descriptor, and the secondary's elements, which follow the primary's in the
// status page, stay out of the tables.
TEST_F(Enclosures, SecondarySubenclosureAnswersAsNone) {
    const char *const commands[] = {"/c0/e251 show status", "/c0/e251 show status extended J"};
    std::vector<fe::Run> plain;
    for (const char *command : commands) {
        plain.push_back(run(standard(), command));
        EXPECT_EQ(plain.back().r.exitCode, 0) << command << "\n" << plain.back().r.out;
    }
    const char *const secondaries[] = {
        R"(, "secondary": [{"types": [{"type": 2, "status": ["02000008"]}, {"type": 4, "count": 3}],
                            "vendor": "SIMSUB", "product": "Canister", "vendorSpecificLen": 4}])",
        R"(, "secondary": [{"types": []}, {"types": [{"type": 3, "count": 2}]}])",
    };
    for (const char *secondary : secondaries) {
        SCOPED_TRACE(secondary);
        Ctrl c = standard();
        // Behind the last type of enclosure 251.
        const size_t at = c.enclosures.rfind("]}}]");
        ASSERT_NE(at, std::string::npos);
        c.enclosures.insert(at + 1, secondary);
        for (size_t i = 0; i < plain.size(); ++i) {
            SCOPED_TRACE(commands[i]);
            fe::Run r = run(c, commands[i]);
            EXPECT_EQ(r.r.exitCode, 0);
            EXPECT_EQ(body(r.r.out), body(plain[i].r.out));
        }
    }
}

// Connector texts of the row ("Port#") and the detail ("Connector Name").
TEST_F(Enclosures, ConnectorNames) {
    struct Case {
        const char *name;
        unsigned long ops, ops3;
        int oem;
        const char *phys;
        std::string encl;
        const char *port;
        const char *connector;
    };
    const unsigned long std8 = kEnclEnum | kPartnerIds | kMoreThan8;
    const char *fourOnC0 = nullptr;
    const char *pathPort0 = R"("paths": [{"sasAddr": 77, "connector": 0, "port": 0}])";
    const Case cases[] = {
        {"one port, four PHYs on one connector", std8, 0, 0, fourOnC0, pathPort0, "C0.0 x4", "C0.0 x4"},
        {"one port over two connectors, met in the order 1, 0", std8, 0, 0,
         R"([{"sasAddr": 9, "connector": 1, "port": 0}, {"sasAddr": 9, "connector": 1, "port": 0},
             {"sasAddr": 9, "connector": 0, "port": 0}])",
         pathPort0, "C0.0 & C0.1 x3", "C0.0 & C0.1 x3"},
        {"PHYs without an attached device", std8, 0, 0,
         R"([{"sasAddr": 0, "connector": 0, "port": 0}, {"sasAddr": 0, "connector": 0, "port": 0}])", pathPort0, "",
         ""},
        {"controller with at most 8 PHYs", kEnclEnum | kPartnerIds, 0, 0, fourOnC0, pathPort0, "Internal", "Internal"},
        {"more than 16 PHYs: the path's own port number", std8, kMoreThan16, 0,
         R"([{"sasAddr": 9, "connector": 0, "port": 1}, {"sasAddr": 9, "connector": 1, "port": 17}])",
         R"("paths": [{"sasAddr": 77, "connector": 1, "port": 17}])", "C0.1 x1", "C0.1 x1"},
        {"more than 8 PHYs: the port from the bitmap", std8, 0, 0,
         R"([{"sasAddr": 9, "connector": 0, "port": 1}, {"sasAddr": 9, "connector": 1, "port": 17}])",
         R"("paths": [{"sasAddr": 77, "connector": 1, "port": 17}])", "C0.0 x1", "C0.0 x1"},
        {"enumeration not supported", kPartnerIds | kMoreThan8, 0, 0, fourOnC0, pathPort0, "Unavailable",
         "Unavailable"},
        {"two paths on two connectors", std8, 0, 0, nullptr,
         R"("paths": [{"sasAddr": 77, "connector": 0, "port": 0}, {"sasAddr": 78, "connector": 1, "port": 1}])",
         "Multipath", "C0.0 x4 & C0.1 x2"},
        {"two paths without partner-id support", kEnclEnum | kMoreThan8, 0, 0, nullptr,
         R"("paths": [{"sasAddr": 77, "connector": 0, "port": 0}, {"sasAddr": 78, "connector": 1, "port": 1}])",
         "C0.0 x4 & C0.1 x2", "C0.0 x4 & C0.1 x2"},
        {"the edition's texts end in a blank", std8, 0, 3, fourOnC0, pathPort0, "C0.0 ", "C0.0 "},
        {"SGPIO backplane without a connector", std8, 0, 0, fourOnC0,
         R"("type": 3, "connectorIndex": 255, )" + std::string(pathPort0), "-", "N/A"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Ctrl c;
        c.ops = k.ops;
        c.ops3 = k.ops3;
        c.oem = k.oem;
        if (k.phys)
            c.phys = k.phys;
        std::string placed = k.encl.find("\"type\"") == std::string::npos ? R"("type": 2, "connectorIndex": 0, )" : "";
        c.enclosures = R"([{"deviceId": 30, "slotCount": 4, )" + placed + k.encl + "}]";
        if (k.oem == 3) {
            // The edition names the connector of the enclosure's first drive.
            c.drives = R"([{"deviceId": 40, "enclDeviceId": 30, "slot": 0, "state": "UGood", "size": 100,
                            "paths": [{"sasAddr": 5, "connector": 0, "port": 0}]}])";
        }
        fe::Run row = run(c, "/c0/e30 show J");
        std::string b = jsonBody(row.r.out);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(b, m, std::regex("\"Port#\" : \"([^\"]*)\""))) << b;
        EXPECT_EQ(m[1].str(), k.port);
        fe::Run all = run(c, "/c0/e30 show all J");
        b = jsonBody(all.r.out);
        const char *key = "Connector Name";
        ASSERT_TRUE(std::regex_search(b, m, std::regex(std::string("\"") + key + "\" : \"([^\"]*)\""))) << b;
        EXPECT_EQ(m[1].str(), k.connector);
        EXPECT_EQ(all.r.exitCode, 0);
        root.writeFile("/parvelsim/journal.log", "");
    }
}

// Refusals: each answer, its exit status and what was sent.
TEST_F(Enclosures, RefusalsAndFailures) {
    struct Case {
        const char *name;
        const char *command;
        const char *answer;
        int exitCode;
    };
    const Case cases[] = {
        {"unknown enclosure", "/c0/e5 show",
         "Status = Failure\nDescription = None\n\nDetailed Status :\n===============\n\n"
         "------------------------------------------\nCtrl EID Status ErrCd ErrMsg              \n"
         "------------------------------------------\n   0   5 Failed   255 Enclosure not found \n",
         255},
        {"status of an enclosure without connector", "/c0/e40 show status",
         "   0  40 Failed   255 Invalid command for requested device type \n", 255},
        {"status of a known and an unknown enclosure", "/c0/e251,9 show status",
         "   0   9 Failed   255 Enclosure not found \n", 255},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Ctrl c = standard();
        c.enclosures.insert(c.enclosures.rfind(']'),
                            R"(, {"deviceId": 40, "slotCount": 4, "type": 3, "connectorIndex": 255})");
        fe::Run r = run(c, k.command);
        EXPECT_NE(body(r.r.out).find(k.answer), std::string::npos) << r.r.out;
        EXPECT_EQ(r.r.exitCode, k.exitCode);
        EXPECT_EQ(r.r.err, "");
    }
}

TEST_F(Enclosures, NoEnclosures) {
    Ctrl c;
    c.enclosures = "[]";
    for (const char *command : {"/c0/eall show", "/c0/eall show all", "/c0/eall show status"}) {
        SCOPED_TRACE(command);
        fe::Run r = run(c, command);
        EXPECT_NE(body(r.r.out).find("Status = Success\nDescription = No Enclosure Found!\n"), std::string::npos)
            << r.r.out;
        EXPECT_EQ(r.r.exitCode, 0);
    }
}

// An SES page of one enclosure that cannot be read (its configuration or its
// status page, basic or extended) fails that enclosure's row with the read's
// status; the enclosure beside it keeps its status tables.
TEST_F(Enclosures, FailedSesPageFailsItsOwnEnclosure) {
    Ctrl clean = standard();
    clean.enclosures.insert(clean.enclosures.rfind(']'),
                            R"(, {"deviceId": 250, "slotCount": 4, "type": 2, "connectorIndex": 1,
                                  "ses": {"types": [{"type": 4, "status": ["01003000"]}]}})");
    for (const char *page : {"1c0101", "1c0102"})
        for (const char *form : {"", " extended"}) {
            SCOPED_TRACE(std::string(page) + form);
            Ctrl c = clean;
            c.faults =
                std::string(R"([{"cmdType": 6, "cmd": 0, "target": 251, "cdb": ")") + page + R"(", "status": 45}])";
            fe::Run r = run(c, std::string("/c0/e251,250 show status") + form);
            const std::string out = body(r.r.out);
            EXPECT_NE(out.find("   0 251 Failed    45 "), std::string::npos) << out;
            EXPECT_NE(out.find("Enclosure /c0/e250"), std::string::npos) << out;
            EXPECT_NE(out.find("Temperature Sensor"), std::string::npos) << out;
            EXPECT_EQ(out.find("Enclosure /c0/e251"), std::string::npos) << out;
            EXPECT_EQ(out.find("Receive Diagnostic"), std::string::npos) << out;
            EXPECT_NE(r.r.exitCode, 0);
        }
}

// Hex of a number `bytes` wide, most significant byte first.
std::string hexOf(unsigned long v, int bytes) {
    char b[20];
    std::snprintf(b, sizeof b, "%0*lX", 2 * bytes, v);
    return b;
}

// An SES page: code, byte 1, the page length (that of `body` when -1), a
// zero generation code, then `body` (hex).
std::string sesPage(unsigned code, const std::string &body, long length = -1, unsigned byte1 = 0) {
    return hexOf(code, 1) + hexOf(byte1, 1) + hexOf(length < 0 ? 4 + body.size() / 2 : length, 2) + "00000000" + body;
}

// An enclosure descriptor with `types` type descriptor headers, whose
// length field says `length`, with `bytes` bytes after its 4-byte header
// (`length` when -1).
std::string enclDescriptor(unsigned types, unsigned length = 36, long bytes = -1) {
    return "0000" + hexOf(types, 1) + hexOf(length, 1) + std::string(2 * (bytes < 0 ? length : bytes), '0');
}

// SES pages drive copy sizes and indexes. A page that contradicts its own
// length or counts is no answer: the enclosure's row fails with the
// contradiction, and so does the command, with no failed read beside it;
// nothing is read outside the pages.
// A well-formed page answers with what it holds.
TEST_F(Enclosures, DamagedSesPages) {
    std::string headers9, headers255;
    for (int k = 0; k < 9; ++k)
        headers9 += "02010000";
    for (int k = 0; k < 255; ++k)
        headers255 += "01FF0000";
    // One power supply element ahead of three connector elements.
    const char *const backplaneTypes = R"("types": [{"type": 2, "count": 1}, {"type": 25, "count": 3}])";
    // Their six element descriptors (the overall ones included), 4 bytes each.
    const std::string sixDescriptors(48, '0');
    struct Case {
        const char *name;
        std::string page1, page2, page7;
        // What the page's failure says after "the <page> page of enclosure
        // 60 "; nullptr for a well-formed page, then the basic and extended
        // answers hold `basic` and `extended`.
        const char *contradiction;
        const char *basic = nullptr, *extended = nullptr;
        // The page that contradicts itself, when not the one the case's
        // pages give.
        const char *page = nullptr;
    };
    // Two power supplies: 12 bytes of status elements behind the header.
    const std::string twoSupplies = sesPage(1, enclDescriptor(1) + "02020000");
    const std::string twoElements = "00000000"
                                    "01000000"
                                    "01000000";
    const char *none = "Could not retrieve Extended enclosure status.";
    const Case cases[] = {
        {"more type headers than the page length holds", sesPage(1, enclDescriptor(60) + headers9), "", "",
         "counts 60 type descriptor headers where its page length holds 9"},
        {"an enclosure descriptor of length 0", sesPage(1, enclDescriptor(1, 0) + "02010000"), "", "",
         "has its primary enclosure descriptor 0 bytes long, shorter than its fixed fields"},
        {"an enclosure descriptor of length 255", sesPage(1, enclDescriptor(1, 255, 36) + "02010000"), "", "",
         "has its primary enclosure descriptor running past its page length"},
        {"a descriptor shorter than its fixed fields", sesPage(1, enclDescriptor(1, 16) + "02040000"), "", "",
         "has its primary enclosure descriptor 16 bytes long, shorter than its fixed fields"},
        {"a descriptor one byte short of its fixed fields", sesPage(1, enclDescriptor(1, 35) + "02010000"), "", "",
         "has its primary enclosure descriptor 35 bytes long, shorter than its fixed fields"},
        {"a page of 8 bytes", sesPage(1, ""), "", "", "has its primary enclosure descriptor past its page length"},
        {"a page of 3 bytes", "010000", "", "", "has a page length of 0, shorter than its header"},
        {"an empty configuration page", "00", "02", "", "has a page length of 0, shorter than its header"},
        {"7 secondaries declared with one descriptor", sesPage(1, enclDescriptor(1) + "02010000", -1, 7), "", "",
         "counts 8 enclosure descriptors and has descriptor 1 0 bytes long, shorter than its fixed fields"},
        {"255 secondaries declared with one descriptor", sesPage(1, enclDescriptor(0), -1, 255), "", "",
         "counts 256 enclosure descriptors and has descriptor 1 past its page length"},
        {"page length 0", sesPage(1, enclDescriptor(1) + "02010000", 0), "", "",
         "has a page length of 0, shorter than its header"},
        {"page length 0xFFFF", sesPage(1, enclDescriptor(1) + "02010000", 0xFFFF), "", "",
         "has a page length of 65535 where its descriptors, headers and texts fill 48"},
        {"a type text past the page end", sesPage(1, enclDescriptor(1) + "02010005"), "", "",
         "has a page length of 48 where its descriptors, headers and texts fill 53"},
        // Element Descriptor pages of a backplane behind a well-formed
        // Configuration page: read for its port name.
        {"element descriptor page length 0", "", "", sesPage(7, sixDescriptors, 0),
         "has a page length of 0, shorter than its header"},
        {"element descriptor page length 0xFFFF", "", "", sesPage(7, sixDescriptors, 0xFFFF),
         "has a page length of 65535 where the descriptors of the elements fill 28"},
        {"an element descriptor past the page end", "", "", sesPage(7, sixDescriptors.substr(8) + "0000FFF0"),
         "has descriptor 3 of type header 1 running past its page length"},
        {"fewer element descriptors than elements", "", "", sesPage(7, sixDescriptors.substr(8)),
         "ends before descriptor 3 of type header 1, short of the elements the Configuration page counts"},
        // Enclosure Status pages under a well-formed Configuration page.
        {"a status page of its header only", twoSupplies, "0200000400000000", "",
         "has a page length of 4 where the status elements the Configuration page counts fill 16", nullptr, nullptr,
         "Enclosure Status"},
        {"a status page whose length leaves out its elements", twoSupplies, sesPage(2, twoElements, 4), "",
         "has a page length of 4 where the status elements the Configuration page counts fill 16", nullptr, nullptr,
         "Enclosure Status"},
        {"a status page of length 0", twoSupplies, sesPage(2, twoElements, 0), "",
         "has a page length of 0, shorter than its header", nullptr, nullptr, "Enclosure Status"},
        {"a status page of page code 0", twoSupplies, sesPage(0, twoElements), "", "has page code 0", nullptr, nullptr,
         "Enclosure Status"},
        {"a status page whose length runs past the bytes read", twoSupplies, sesPage(2, twoElements, 0xFFFF), "",
         "has a page length of 65535 where the status elements the Configuration page counts fill 16", nullptr, nullptr,
         "Enclosure Status"},
        {"a status page with more elements than counted", twoSupplies, sesPage(2, twoElements + "01000000"), "",
         "has a page length of 20 where the status elements the Configuration page counts fill 16", nullptr, nullptr,
         "Enclosure Status"},
        {"a well-formed status page", twoSupplies, sesPage(2, twoElements), "", nullptr,
         "           0 OK    OK     \n           1 OK    OK     \n", "           0 OK     \n           1 OK     \n"},
        // The header list runs past the bytes read: only what was read is judged.
        {"more type headers than the bytes read", sesPage(1, enclDescriptor(255) + headers255, 0xFFFF), "", "", nullptr,
         none, none},
        // Elements of the power supplies lie past the status page read, whose
        // length holds them: their records stay empty.
        {"elements beyond the status page", sesPage(1, enclDescriptor(4) + "09FF000009FF000009FF000002020000"),
         sesPage(2, "", 4 + 4 * 771), "", nullptr, "           1 OK    Unsupported \n", none},
        // A configuration page of another page code places no element: the
        // basic form shows the cleared records, the extended form reports.
        {"configuration page of another code", sesPage(2, enclDescriptor(2) + "0202000003010000"),
         sesPage(2, std::string(40, '0')), "", nullptr, "  0 Unsupported \n",
         "Status = Failure\nDescription = FillEnclStatus: SESEnclGetElemOffset returned 0 for PowerSupply 0!!!\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Ctrl c;
        std::string ses = k.page7.empty() ? R"("page1": ")" + k.page1 + "\""
                                          : std::string(backplaneTypes) + R"(, "page7": ")" + k.page7 + "\"";
        if (!k.page2.empty())
            ses += R"(, "page2": ")" + k.page2 + "\"";
        c.enclosures = std::string(R"([{"deviceId": 60, "slotCount": 4, "type": 2, "connectorIndex": 0, )") +
                       (k.page7.empty() ? "" : R"("subtype": 8, )") + R"("ses": {)" + ses + "}}]";
        // Both status forms read the Configuration page alike: the extended
        // one is asked of the first contradiction and of the good pages.
        std::vector<std::string> commands = {"/c0/e60 show status"};
        if (!k.contradiction || &k == cases || k.page)
            commands.push_back("/c0/e60 show status extended");
        // The detail names a backplane's port by it; the edition's row too.
        if (!k.page7.empty())
            commands = {"/c0/e60 show all", "/c0/e60 show J"};
        for (size_t i = 0; i < commands.size(); ++i) {
            const std::string &command = commands[i];
            c.oem = k.page7.empty() || i == 0 ? 0 : 3;
            fe::Run r = run(c, command);
            const std::string out = fe::unescape(r.r.out);
            EXPECT_EQ(r.r.err, "") << command;
            if (k.contradiction) {
                const std::string page = k.page ? k.page : k.page7.empty() ? "Configuration" : "Element Descriptor";
                const std::string says = "The controller's answers are inconsistent: the " + page +
                                         " page of enclosure 60 " + k.contradiction;
                EXPECT_NE(out.find(i == 1 && !k.page7.empty() ? "\"Description\" : \"" + says + "\""
                                                              : "ErrCd = 248\nDescription = " + says + "\n"),
                          std::string::npos)
                    << command << "\n"
                    << out;
                EXPECT_EQ(out.find("Success"), std::string::npos) << command << "\n" << out;
                // The contradiction is the answer: no failed read beside it.
                EXPECT_EQ(out.find("Receive Diagnostic"), std::string::npos) << command << "\n" << out;
                EXPECT_EQ(r.r.exitCode, 255) << command;
                // A status page's contradiction is the enclosure's own row.
                if (k.page) {
                    const std::string json = fe::unescape(run(c, command + " J").r.out);
                    EXPECT_NE(json.find("\"EID\" : 60,\n\t\t\t\t\"Status\" : \"Failed\",\n\t\t\t\t\"ErrCd\" : "
                                        "248,\n\t\t\t\t\"ErrMsg\" : \"" +
                                        says + "\""),
                              std::string::npos)
                        << command << " J\n"
                        << json;
                }
                continue;
            }
            const std::string answer = i == 1 ? k.extended : k.basic;
            EXPECT_NE(body(r.r.out).find(answer), std::string::npos) << command << "\n" << r.r.out;
            EXPECT_EQ(r.r.exitCode, answer == none || answer.find("Status = Failure") == 0 ? 255 : 0) << command;
        }
    }
}

// The unit serial number of an enclosure: at most 24 characters, and "N/A"
// when its page list does not offer the page.
TEST_F(Enclosures, SerialNumbers) {
    struct Case {
        const char *serial;
        bool listed;
        const char *shown;
    };
    const Case cases[] = {
        {"SHELF60", true, "SHELF60"},
        {"SHELF60-ABCDEFGHIJKLMNOPQRSTUVW", true, "SHELF60-ABCDEFGHIJKLMNOP"},
        {"SHELF60", false, "N/A"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.serial);
        Ctrl c;
        c.enclosures = std::string(R"([{"deviceId": 60, "slotCount": 4, "type": 2, "connectorIndex": 0, "serial": ")") +
                       k.serial + "\"" + (k.listed ? "" : R"(, "noUnitSerial": true)") + "}]";
        fe::Run r = run(c, "/c0/e60 show all");
        EXPECT_NE(body(r.r.out).find(std::string("Enclosure Serial Number = ") + k.shown + "\n"), std::string::npos)
            << r.r.out;
        EXPECT_EQ(r.r.exitCode, 0);
    }
}

// The enclosure section of "/cx show all" lists the displayed enclosures.
TEST_F(Enclosures, ControllerReportSection) {
    fe::Run r = run(standard(), "/c0 show all");
    std::string b = body(r.r.out);
    size_t at = b.find("Enclosures = 2\n");
    ASSERT_NE(at, std::string::npos) << b;
    expectGolden("show-all-enclosure-section.txt", b.substr(at));
    EXPECT_EQ(b.find("Failed to get Enclosure Information"), std::string::npos);
    EXPECT_EQ(r.r.exitCode, 0);
}

TEST_F(Enclosures, HelpEntriesAppear) {
    fe::Run r = run(standard(), "/c0/ex show help");
    EXPECT_EQ(r.r.out,
              fe::helpDocument("kelvra /cx/ex show \nkelvra /cx/ex show all \n"
                               "kelvra /cx/ex show status [extended]\nkelvra /cx/ex show phyerrorcounters \n"));
    EXPECT_EQ(r.r.exitCode, 0);
}

} // namespace
