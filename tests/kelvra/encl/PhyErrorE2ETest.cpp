// The PHY error counters of enclosures through the real program: the SAS
// topology walk over the simulated controller's expanders (SMP REPORT
// GENERAL and DISCOVER), the expander-to-enclosure map it builds, and the
// REPORT PHY ERROR LOG rows, failures, zoned ports and hostile replies.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliText.h"
#include "E2EHelpers.h"

namespace {

using clitext::body;
using clitext::words;
using testsupport::TempRoot;

const unsigned long kEnclEnum = 1ul << 21, kPartnerIds = 1ul << 24, kMoreThan8 = 1ul << 18;
const unsigned long kExtEncl = 1ul << 28, kPortNumInSmp = 1ul << 4;

const char *const kExpA = "0x500A0000000000A0";
const char *const kExpB = "0x500B0000000000B0";

// Controller PHYs 0 and 1 form a wide port to expander A; PHY 2 holds a
// drive directly, PHY 3 nothing.
std::string ctrlPhys(int portA0 = 0, int portA1 = 0) {
    std::ostringstream s;
    s << R"([{"sasAddr": ")" << kExpA << R"(", "connector": 0, "port": )" << portA0
      << R"(, "deviceType": 2, "phyId": 0},
      {"sasAddr": ")"
      << kExpA << R"(", "connector": 0, "port": )" << portA1 << R"(, "deviceType": 2, "phyId": 1},
      {"sasAddr": "0x5000000000000C0D", "connector": 1, "port": 1, "deviceType": 1},
      {"sasAddr": 0, "connector": 255, "port": 3}])";
    return s.str();
}

// Expander A: two PHYs facing the controller, a drive, expander B, the
// virtual PHY of enclosure 251's SES device and an empty PHY. Expander B:
// back to A, a second link to A (a loop), enclosure 252's SES device on a
// virtual PHY that is no target (added because 252 is an enclosure), and a
// drive.
struct Fabric {
    std::string zoningA = "0";
    std::string portsA;
    std::string generalB;
    std::string discoverA3;
    std::string errorA1;
    std::string resultA2;
    std::string numPhysA;
};

std::string expanders(const Fabric &f) {
    std::ostringstream s;
    s << R"([{"sasAddr": ")" << kExpA << R"(", "enclLogId": "0x500A0000000000FF", "zoning": )" << f.zoningA << f.portsA
      << f.numPhysA << R"(, "phys": [
      {"type": 1, "sasAddr": "0x5A1B2C3D00000100", "initiators": 8},
      {"type": 1, "sasAddr": "0x5A1B2C3D00000100", "initiators": 8, "errors": [1, 2, 3, 4])"
      << f.errorA1 << R"(},
      {"type": 1, "sasAddr": "0x500000000000000A", "targets": 8, "errors": [0, 0, 0, 258])"
      << f.resultA2 << R"(},
      {"type": 2, "sasAddr": ")"
      << kExpB << R"(", "phyId": 0, "errors": [7, 0, 0, 0])" << f.discoverA3 << R"(},
      {"type": 1, "sasAddr": "0x50000000000000FB", "targets": 8, "virtual": true, "errors": [0, 9, 0, 0]},
      {"type": 0}]},
    {"sasAddr": ")"
      << kExpB << R"(", "enclLogId": "0x500B0000000000FF")" << f.generalB << R"(, "phys": [
      {"type": 2, "sasAddr": ")"
      << kExpA << R"(", "phyId": 3, "errors": [5, 5, 5, 5]},
      {"type": 2, "sasAddr": ")"
      << kExpA << R"(", "phyId": 5},
      {"type": 1, "sasAddr": "0x50000000000000FC", "virtual": true, "errors": [0, 0, 6, 0]},
      {"type": 1, "sasAddr": "0x500000000000000B", "targets": 8}]}])";
    return s.str();
}

const char *const kEnclosures = R"([
  {"deviceId": 251, "slotCount": 12, "type": 2, "connectorIndex": 0, "position": 1, "product": "Shelf 12",
   "sasAddr": "0x50000000000000FB"},
  {"deviceId": 252, "slotCount": 8, "type": 2, "connectorIndex": 0, "position": 2, "product": "Shelf 8",
   "sasAddr": "0x50000000000000FC"},
  {"deviceId": 253, "slotCount": 4, "type": 3, "connectorIndex": 255, "position": 3, "product": "Sgpio"}])";

const char *const kDrives = R"([
  {"deviceId": 10, "enclDeviceId": 251, "slot": 0, "state": "UGood", "sasAddr": "0x500000000000000A"},
  {"deviceId": 11, "enclDeviceId": 252, "slot": 0, "state": "UGood", "sasAddr": "0x500000000000000B"}])";

std::string scenario(const std::string &phys, const std::string &exps, unsigned long ops6 = 0) {
    std::ostringstream s;
    s << R"({"controllers": [{"id": 1, "info": {"productName": "SimRAID 4100", "patch": [[1504, 4, )"
      << (kEnclEnum | kPartnerIds | kMoreThan8) << "], [1956, 4, " << kExtEncl << "], [2124, 4, " << ops6
      << "]]}, \"phys\": " << phys << R"(, "connectors": [{"name": "C0.0"}, {"name": "C0.1"}], "enclosures": )"
      << kEnclosures << ", \"drives\": " << kDrives << ", \"expanders\": " << exps << "}]}";
    return s.str();
}

// One SMP request of the journal.
struct Smp {
    std::string addr;
    unsigned function, phy;
    std::string port;
};

class PhyErrors : public testing::Test {
protected:
    fe::Run run(const std::string &scen, const std::string &command) {
        if (!staged) {
            fe::stageRaidLibrary(root, scen);
            staged = true;
        }
        root.writeFile("/parvelsim/scenario.json", scen);
        root.writeFile("/parvelsim/journal.log", "");
        return fe::kelvra(root, words(command));
    }
    std::vector<Smp> smp() {
        static const std::regex line("sasPort=0x([0-9A-F]{2})[^\\n]*sasAddr=0x([0-9A-F]{16})\tfunction=0x([0-9A-F]{2})"
                                     "\tphy=([0-9]+)");
        std::vector<Smp> out;
        std::string j = testsupport::slurp(root.path() + "/parvelsim/journal.log");
        for (auto it = std::sregex_iterator(j.begin(), j.end(), line); it != std::sregex_iterator(); ++it)
            out.push_back({(*it)[2].str(), static_cast<unsigned>(std::stoul((*it)[3].str(), nullptr, 16)),
                           static_cast<unsigned>(std::stoul((*it)[4].str())), (*it)[1].str()});
        return out;
    }
    // PHYs sent `function` per expander address.
    std::map<std::string, std::vector<unsigned>> phys(unsigned function) {
        std::map<std::string, std::vector<unsigned>> out;
        for (const Smp &s : smp())
            if (s.function == function)
                out[s.addr].push_back(s.phy);
        return out;
    }
    TempRoot root;
    bool staged = false;
};

const std::string kA = "500A0000000000A0", kB = "500B0000000000B0";

TEST_F(PhyErrors, RowsOfTheEnclosureExpander) {
    fe::Run r = run(scenario(ctrlPhys(), expanders(Fabric())), "/c0/e251 show phyerrorcounters");
    clitext::expectGolden(KELVRA_ENCL_GOLDEN_DIR, "e251-show-phyerrorcounters.txt", body(r.r.out));
    EXPECT_EQ(r.r.exitCode, 0);
    EXPECT_EQ(r.r.err, "");
}

// The walk: one REPORT GENERAL per expander, no DISCOVER to the PHYs that face
// the controller, each expander entered once although B links back to A twice.
TEST_F(PhyErrors, WalkVisitsEachExpanderOnce) {
    run(scenario(ctrlPhys(), expanders(Fabric())), "/c0/e252 show phyerrorcounters J");
    auto general = phys(0x00);
    EXPECT_EQ(general[kA], std::vector<unsigned>({0})) << "one REPORT GENERAL for A";
    EXPECT_EQ(general[kB], std::vector<unsigned>({0}));
    auto discover = phys(0x10);
    EXPECT_EQ(discover[kA], std::vector<unsigned>({2, 3, 4, 5}));
    EXPECT_EQ(discover[kB], std::vector<unsigned>({0, 1, 2, 3}));
    // Enclosure 252 sits behind B; its error log requests go to B's PHYs.
    auto logs = phys(0x11);
    EXPECT_EQ(logs[kB], std::vector<unsigned>({0, 1, 2, 3}));
    EXPECT_EQ(logs.count(kA), 0u);
}

TEST_F(PhyErrors, OutcomesOfTheWalkAndTheRequests) {
    struct Case {
        const char *what;
        Fabric fabric;
        const char *command;
        int exitCode;
        std::vector<std::string> present, absent;
    };
    Fabric generalFails;
    generalFails.generalB = R"(, "generalStatus": 12)";
    Fabric discoverFails;
    discoverFails.discoverA3 = R"(, "discoverStatus": 3)";
    Fabric logFails;
    logFails.errorA1 = R"(, "errorStatus": 12)";
    Fabric refused;
    refused.resultA2 = R"(, "errorResult": 2)";
    const Case cases[] = {
        {"no map entry for an expander without REPORT GENERAL",
         generalFails,
         "/c0/e252 show phyerrorcounters",
         0,
         {"Status = Success"},
         {"EID", "Failed"}},
        {"a DISCOVER failure of the last top-level expander ends the command",
         discoverFails,
         "/c0/e251 show phyerrorcounters",
         3,
         {"Return Code:3 ", "Failed to retrieve Phy Error Counters"},
         {"PNO"}},
        {"a failed request is a failure row, the other PHYs still rows",
         logFails,
         "/c0/e251 show phyerrorcounters",
         255,
         {"Status = Failure", "   0 251 Failed    12 device does not exist", "251   0        0"},
         {"251   1 "}},
        {"a refused function is neither row nor failure",
         refused,
         "/c0/e251 show phyerrorcounters",
         0,
         {"Status = Success", "251   3        7"},
         {"251   2 "}},
        {"an SGPIO enclosure without connector is refused",
         Fabric(),
         "/c0/e253 show phyerrorcounters",
         255,
         {"Invalid command for requested device type"},
         {"PNO"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fe::Run r = run(scenario(ctrlPhys(), expanders(c.fabric)), c.command);
        std::string b = fe::unescape(r.r.out);
        EXPECT_EQ(r.r.exitCode, c.exitCode) << b;
        for (const std::string &t : c.present)
            EXPECT_NE(b.find(t), std::string::npos) << t << "\n" << b;
        for (const std::string &t : c.absent)
            EXPECT_EQ(b.find(t), std::string::npos) << t << "\n" << b;
    }
}

TEST_F(PhyErrors, ControllerWithoutExpandersSendsNoSmp) {
    const std::string phys = R"([{"sasAddr": "0x500000000000000A", "connector": 0, "port": 0, "deviceType": 1}])";
    fe::Run r = run(scenario(phys, "[]"), "/c0/e251 show phyerrorcounters");
    EXPECT_TRUE(smp().empty());
    EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    EXPECT_EQ(body(r.r.out).find("PNO"), std::string::npos);
}

// Zoning on a controller that names ports: the ports of A in order of first
// appearance, a failing first port retried on the second, Failure kept.
TEST_F(PhyErrors, ZonedExpanderTriesEachPort) {
    Fabric f;
    f.zoningA = "1";
    f.portsA = R"(, "ports": [5])";
    fe::Run r = run(scenario(ctrlPhys(2, 5), expanders(f), kPortNumInSmp), "/c0/e251 show phyerrorcounters");
    std::string b = body(r.r.out);
    EXPECT_EQ(r.r.exitCode, 255) << b;
    EXPECT_NE(b.find("251   0        0"), std::string::npos) << b;
    EXPECT_EQ(b.find("Failed"), std::string::npos) << "no row for the first three ports\n" << b;
    std::vector<std::string> ports;
    for (const Smp &s : smp())
        if (s.function == 0x11 && s.phy == 0)
            ports.push_back(s.port);
    EXPECT_EQ(ports, std::vector<std::string>({"02", "05"}));
    // Without the controller's support the requests name no port.
    run(scenario(ctrlPhys(2, 5), expanders(f)), "/c0/e251 show phyerrorcounters");
    for (const Smp &s : smp()) {
        if (s.function == 0x11) {
            EXPECT_EQ(s.port, "FF");
        }
    }
}

// Counts of the replies are limits, not sizes: a PHY count above the list,
// back-links to PHYs the expander does not have, more controller PHYs than
// the record holds, a chain longer than the expander table.
TEST_F(PhyErrors, HostileRepliesStayInBounds) {
    Fabric wide;
    wide.numPhysA = R"(, "numPhys": 255)";
    {
        SCOPED_TRACE("255 PHYs reported, six described");
        fe::Run r = run(scenario(ctrlPhys(), expanders(wide)), "/c0/e251 show phyerrorcounters");
        EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
        EXPECT_EQ(r.r.err, "");
        // PHY identifiers of 128 and above are not walked.
        for (const Smp &s : smp()) {
            EXPECT_LT(s.phy, 128u);
        }
    }
    {
        SCOPED_TRACE("a controller PHY count of 200 and back-links past the PHY list");
        std::string exps = R"([{"sasAddr": ")" + std::string(kExpA) + R"(", "phys": [
            {"type": 2, "sasAddr": ")" +
                           kExpB + R"(", "phyId": 250}]},
          {"sasAddr": ")" + kExpB +
                           R"(", "phys": [{"type": 2, "sasAddr": ")" + kExpA + R"(", "phyId": 77}]}])";
        std::string scen = scenario(ctrlPhys(), exps);
        scen.insert(scen.find("\"phys\""), "\"phyCount\": 200, ");
        fe::Run r = run(scen, "/c0/e251 show phyerrorcounters");
        EXPECT_EQ(r.r.err, "");
        EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    }
    {
        SCOPED_TRACE("a chain of 200 expanders");
        std::ostringstream s;
        s << "[";
        for (int i = 0; i < 200; ++i) {
            char addr[24];
            std::snprintf(addr, sizeof addr, "0x5C0000000000%04X", i);
            char next[24];
            std::snprintf(next, sizeof next, "0x5C0000000000%04X", i + 1);
            char prev[24];
            std::snprintf(prev, sizeof prev, "0x5C0000000000%04X", i > 0 ? i - 1 : 0);
            s << (i ? "," : "") << R"({"sasAddr": ")" << addr << R"(", "phys": [{"type": )" << (i ? 2 : 0)
              << R"(, "sasAddr": ")" << prev << R"(", "phyId": 1},
                {"type": 2, "sasAddr": ")"
              << next << R"(", "phyId": 0}]})";
        }
        s << "]";
        const std::string ctrl = R"([{"sasAddr": "0x5C00000000000000", "connector": 0, "port": 0, "deviceType": 2,
                                     "phyId": 0}])";
        fe::Run r = run(scenario(ctrl, s.str()), "/c0/e251 show phyerrorcounters");
        EXPECT_EQ(r.r.err, "");
        EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
        size_t general = phys(0x00).size();
        EXPECT_EQ(general, 128u) << "the expander table holds 128";
    }
}

// Port names of backplanes: the texts of the SAS Connector descriptors of the
// Element Descriptor page, equal neighbours joined once.
std::string descriptor(const std::string &text, size_t len) {
    char head[16];
    std::snprintf(head, sizeof head, "0000%04zX", len);
    std::string h = head;
    for (unsigned char ch : text) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", ch);
        h += b;
    }
    return h;
}

// A backplane whose SES processor has `ses` (the members of "ses").
std::string backplaneWith(const std::string &ses, int oem);

std::string backplane(const std::string &page7, int oem) {
    // One power supply element ahead of three connector elements: the
    // connector descriptors start at byte 16 + 4.
    std::string ses = R"("types": [{"type": 2, "count": 1}, {"type": 25, "count": 3}])";
    if (!page7.empty())
        ses += R"(, "page7": ")" + page7 + "\"";
    return backplaneWith(ses, oem);
}

std::string backplaneWith(const std::string &members, int oem) {
    const std::string ses = R"("ses": {)" + members + "}";
    std::ostringstream s;
    s << R"({"controllers": [{"id": 1, "oem": )" << oem
      << R"(, "info": {"productName": "SimRAID 4100", "patch": [[1504, 4, )" << (kEnclEnum | kPartnerIds | kMoreThan8)
      << "], [1956, 4, " << kExtEncl
      << R"(]]}, "phys": [{"sasAddr": 9, "connector": 0, "port": 0}], "connectors": [{"name": "C0.0"}],
      "enclosures": [{"deviceId": 30, "slotCount": 4, "type": 2, "subtype": 8, "connectorIndex": 0,
      "paths": [{"sasAddr": 9, "connector": 0, "port": 0}], )"
      << ses << "}], \"drives\": []}]}";
    return s.str();
}

TEST_F(PhyErrors, BackplanePortNames) {
    // The page head, then the descriptors of the power supply (overall and
    // element) and the connectors' overall one, all without text; the
    // connectors' three follow. The page length is that of the descriptors.
    auto page7 = [](const std::string &connectors) {
        const std::string body = std::string(24, '0') + connectors;
        char head[40];
        std::snprintf(head, sizeof head, "0700%04zX00000000", (4 + body.size() / 2) & 0xFFFF);
        return head + body;
    };
    const std::string empty = descriptor("", 0);
    struct Case {
        const char *what;
        std::string page7;
        int oem;
        const char *name; // nullptr: the detail fails
        const char *row;  // the edition's Port# column
    };
    const Case cases[] = {
        {"P1, P1, P2", page7(descriptor("P1", 2) + descriptor("P1", 2) + descriptor("P2", 2)), 0, "P1 & P2", nullptr},
        {"P1, P2, P1", page7(descriptor("P1", 2) + descriptor("P2", 2) + descriptor("P1", 2)), 0, "P1 & P2 & P1",
         nullptr},
        {"no named connector", page7(empty + empty + empty), 0, "", nullptr},
        {"a text cut at its NUL", page7(descriptor(std::string("AB\0CD", 5), 5) + empty + empty), 0, "AB", nullptr},
        {"the edition's row", page7(descriptor("P1", 2) + empty + empty), 3, "P1", "P1"},
        {"page unreadable", "", 0, nullptr, nullptr},
        {"page unreadable, the edition's row", "", 3, nullptr, "-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string scen = backplane(c.page7, c.oem);
        fe::Run all = run(scen, "/c0/e30 show all J");
        std::string b = fe::unescape(all.r.out);
        std::smatch m;
        if (c.name) {
            ASSERT_TRUE(std::regex_search(b, m, std::regex("\"Port Number\" : \"([^\"]*)\""))) << b;
            EXPECT_EQ(m[1].str(), c.name);
            EXPECT_EQ(all.r.exitCode, 0);
        } else {
            EXPECT_NE(b.find("Failed to get enclosure port name."), std::string::npos) << b;
            EXPECT_EQ(all.r.exitCode, 255);
        }
        EXPECT_EQ(all.r.err, "");
        if (c.row) {
            fe::Run row = run(scen, "/c0/e30 show J");
            b = fe::unescape(row.r.out);
            ASSERT_TRUE(std::regex_search(b, m, std::regex("\"Port#\" : \"([^\"]*)\""))) << b;
            EXPECT_EQ(m[1].str(), c.row);
        }
    }
}

// Port names from an Element Descriptor page whose descriptors before the
// connectors carry texts: each descriptor is passed by its own length, the
// overall ones included, whatever types come first or follow.
TEST_F(PhyErrors, BackplanePortNamesPastNamedDescriptors) {
    struct Case {
        const char *what;
        const char *ses;
        const char *name;
    };
    const Case cases[] = {
        {"a named power supply first",
         R"("types": [{"type": 2, "count": 1, "overallName": "Power", "names": ["PSU0"]},
                      {"type": 25, "count": 3, "names": ["P1", "P1", "P2"]}])",
         "P1 & P2"},
        {"slots and supplies first, the connectors' overall descriptor named",
         R"("types": [{"type": 23, "count": 4, "names": ["Slot 00", "Slot 01", "Slot 02", "Slot 03"]},
                      {"type": 2, "count": 2, "names": ["PS A", "PS B"]},
                      {"type": 25, "count": 2, "overallName": "Connectors", "names": ["HD0", "HD1"]}])",
         "HD0 & HD1"},
        {"the connectors first",
         R"("types": [{"type": 25, "count": 2, "overallName": "All ports", "names": ["A", "B"]},
                      {"type": 2, "count": 1, "names": ["PSU"]}])",
         "A & B"},
        {"a secondary subenclosure with connectors of its own",
         R"("types": [{"type": 4, "count": 1, "names": ["Temp"]}, {"type": 25, "count": 2, "names": ["E0", "E1"]}],
            "secondary": [{"types": [{"type": 25, "count": 2, "names": ["X0", "X1"]}]}])",
         "E0 & E1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int oem : {0, 3}) {
            const std::string scen = backplaneWith(c.ses, oem);
            fe::Run all = run(scen, "/c0/e30 show all J");
            std::string b = fe::unescape(all.r.out);
            std::smatch m;
            ASSERT_TRUE(std::regex_search(b, m, std::regex("\"Port Number\" : \"([^\"]*)\""))) << b;
            EXPECT_EQ(m[1].str(), c.name);
            EXPECT_EQ(all.r.exitCode, 0);
            if (oem == 3) {
                fe::Run row = run(scen, "/c0/e30 show J");
                b = fe::unescape(row.r.out);
                ASSERT_TRUE(std::regex_search(b, m, std::regex("\"Port#\" : \"([^\"]*)\""))) << b;
                EXPECT_EQ(m[1].str(), c.name);
            }
        }
    }
}

} // namespace
