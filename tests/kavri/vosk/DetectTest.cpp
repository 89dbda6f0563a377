#include "DebugLog.h"
#include "DetectZuv.h"
#include "VoskTestSupport.h"

using namespace vosktest;

// The virtual-NIC method belongs with the Redfish client; here it reports
// what it was asked and answers as the test sets.
namespace {
int g_vnicCalls = 0;
int g_vnicResult = 0;
int g_vnicType = 0;
} // namespace

int DetectZuvUsingVNIC(const qarnsrv::String &, int &type) {
    ++g_vnicCalls;
    if (g_vnicResult == 0)
        type = g_vnicType;
    return g_vnicResult;
}

namespace {

const char *kAppId = "0123456789abcdef0123456789abcdef0123"; // 36 characters

std::string listing(const std::vector<std::pair<std::string, std::string>> &fields) {
    std::string out = "0000:00:1c.0\n   Address: 0000:00:1c.0\n   Segment: 0x0000\n";
    for (const auto &f : fields)
        out += "   " + f.first + ": " + f.second + "\n";
    return out;
}

class Detect : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        g_vnicCalls = 0;
        g_vnicResult = 0;
        g_vnicType = 0;
        installCa();
    }
    void pci(const std::string &out) { root.fakeAnswer("esxcli", "hardware pci list", out); }
    size_t esxcliCalls() { return root.fakeCalls("esxcli").size(); }
};

} // namespace

TEST_F(Detect, SecondSetLessOneIdIsConfirmedOverTheChannel) {
    pci(listing({{"Vendor ID", "0x103c"},
                 {"Device ID", "0x3306"},
                 {"Device ID", "0x3307"},
                 {"SubVendor ID", "0x1590"},
                 {"SubDevice ID", "0x00e4"},
                 {"Class", "0x0880"}}));
    sim->command("model gen=6 sec=4");
    DebugLogInit(nullptr, root.at("/debug.log").c_str(), nullptr);
    DebugLogSetLevel(-1, 8);
    int type = -1, state = -1;
    EXPECT_EQ(DetectZuv(kAppId, type, state), 0);
    DebugLogReset();
    EXPECT_EQ(type, 6);
    EXPECT_EQ(state, 4);
    EXPECT_EQ(esxcliCalls(), 1u);
    EXPECT_EQ(g_vnicCalls, 0);
    const auto calls = root.fakeCalls("esxcli");
    EXPECT_EQ(calls[0], (std::vector<std::string>{"esxcli", "hardware", "pci", "list"}));
    // Operation records: the PCI steps under DetectZUV's name, the channel query under its own.
    const std::string log = root.readFile("/debug.log");
    for (const char *line :
         {"TPMLOG UTIL::DetectZUV : hostAppId:\"XX0123\", InfoMessage:\"Start\"\n",
          "TPMLOG UTIL::DetectZUV : hostAppId:\"XX0123\", InfoMessage:\"Retry (1) read PCID device information on ",
          "TPMLOG UTIL::DetectZUV : hostAppId:\"XX0123\", InfoMessage:\"Detected Zuv type is 100\"\n",
          "TPMLOG UTIL::DetectZUV : hostAppId:\"XX0123\", WarnMessage:\"Detecting Zuv generation using Velk call for "
          "Zuv type 100\"\n",
          "TPMLOG UTIL::DetectZUVUsingVelk : hostAppId:\"XX0123\", InfoMessage:\"End\"\n",
          "TPMLOG UTIL::DetectZUV : hostAppId:\"XX0123\", InfoMessage:\"End\"\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

TEST_F(Detect, FirstSetWinsWithoutAChannelQuery) {
    pci(listing({{"Vendor ID", "0x103c"},
                 {"Device ID", "0x3306"},
                 {"Device ID", "0x3307"},
                 {"SubVendor ID", "0x1590"},
                 {"SubDevice ID", "0x03ba"},
                 {"SubDevice ID", "0x00e4"},
                 {"SubDevice ID", "0x027f"}}));
    int type = -1, state = -1;
    EXPECT_EQ(DetectZuv(kAppId, type, state), 0);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(sim->logMatching("cmd=0x0002").empty());
}

TEST_F(Detect, NothingOnThePciBusFallsBackToTheVirtualNic) {
    pci(listing({{"Vendor ID", "0x7e51"}}));
    g_vnicType = 6;
    int type = -1, state = -1;
    EXPECT_EQ(DetectZuv(kAppId, type, state), 0);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(esxcliCalls(), 10u);
    EXPECT_EQ(g_vnicCalls, 1);
    EXPECT_TRUE(sim->logMatching("cmd=0x0002").empty());
    // The fallback's failure is the result.
    g_vnicResult = -16;
    EXPECT_EQ(DetectZuv(kAppId, type, state), -16);
    EXPECT_EQ(type, 0);
}

TEST_F(Detect, UnconfirmedGenerationLeavesType100) {
    pci(listing({{"Vendor ID", "0x103c"},
                 {"Device ID", "0x3306"},
                 {"Device ID", "0x3307"},
                 {"SubVendor ID", "0x1590"},
                 {"SubDevice ID", "0x00e4"},
                 {"SubDevice ID", "0x027f"}}));
    sim->command("nodes ");
    int type = -1, state = -1;
    EXPECT_EQ(DetectZuv(kAppId, type, state), -1);
    EXPECT_EQ(type, 100);
    EXPECT_EQ(state, 0);
}

TEST_F(Detect, WrongIdLengthRunsNothing) {
    int type = -1, state = -1;
    EXPECT_EQ(DetectZuv(std::string(35, 'a'), type, state), -2);
    EXPECT_FALSE(root.exists("/.hostbin/calls.log"));
}

TEST(DetectMatch, HardwareIds) {
    struct Case {
        const char *id;
        int expected;
    };
    const PCIIdSet s7 = PCIIdSet7(), s100 = PCIIdSet100();
    for (const auto &c :
         {Case{"PCI\\VEN_103c&DEV_3306&SUBSYS_03ba1590", 7}, Case{"PCI\\VEN_103c&DEV_3307&SUBSYS_00e41590", 100},
          Case{"PCI\\VEN_103C&DEV_3306&SUBSYS_03BA1590", 0}, Case{"PCI\\VEN_103c&DEV_3306", 0}, Case{"", 0}})
        EXPECT_EQ(MatchPCIHardwareId(c.id, s7, s100), c.expected) << c.id;
}
