#include "SimHttps.h"
#include "Smbios42.h"
#include "SmbiosScope.h"
#include "redfish/RedfishClient.h"
#include "redfish/RfBase.h"
#include "redfish/TpmUtility.h"
#include "redfish/Vnic.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace Zuv::VNIC;
using testsupport::TempRoot;

namespace {

std::vector<uint8_t> g_record;

void useRecord(std::vector<uint8_t> r) {
    g_record = std::move(r);
    SetSmbiosRecordLookup([](int type, int n) -> const uint8_t * {
        return type == 42 && n == 0 && !g_record.empty() ? g_record.data() : nullptr;
    });
}

struct VnicTest : ::testing::Test {
    TempRoot root;
    redfishtest::SmbiosScope smbios;
    void SetUp() override {
        kvrf::RfDebugInit(root.at("/debug.log"), 15);
        unsetenv("DUNMAR_VNIC_SERVICE_IP");
        unsetenv("DUNMAR_VNIC_SERVICE_PORT");
    }
    void TearDown() override {
        kvrf::RfDebugReset();
        unsetenv("DUNMAR_VNIC_SERVICE_IP");
        unsetenv("DUNMAR_VNIC_SERVICE_PORT");
    }
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "1000"};
    std::string log() const { return root.readFile("/debug.log"); }
};

TEST(VnicFormatTest, IpFormats) {
    struct Case {
        const char *text;
        int format;
    } cases[] = {{"127.0.0.1", 1},          {"255.255.255.255", 1}, {"256.1.1.1", 0}, {"01.2.3.4", 0}, {"1.2.3", 0},
                 {"fe80:0:0:0:0:0:0:1", 2}, {"fe80::1", 0},         {"host", 0},      {"", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(GetIPFormat(c.text), c.format) << c.text;
}

TEST_F(VnicTest, DefaultsStayOnLoopbackInTestBuilds) {
    EXPECT_EQ(std::string(DefaultServiceAddress()).rfind("127.", 0), 0u);
}

TEST_F(VnicTest, Type42RecordGivesTheSimulatorUrl) {
    SimHttps sim(root);
    sim.control("redfish.user admin s3cret");
    RedfishOverIp p;
    p.port = sim.port();
    useRecord(makeType42({p}));
    EXPECT_TRUE(Exists());
    EXPECT_EQ(GetFQDN(), "zuv.local");
    EXPECT_EQ(GetHostAddress(), "127.0.0.9");
    ASSERT_EQ(ReadyToUse(), 0);
    EXPECT_EQ(GetIPAddress(), "127.0.0.1");
    EXPECT_EQ(GetServicePort(), (int)sim.port());
    redfish::Client c("vnic:");
    EXPECT_TRUE(c.m_IsVnic);
    ASSERT_EQ(c.Login("admin", "s3cret"), 0);
    qarnsrv::HttpResponse r;
    ASSERT_EQ(c.Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &r), 0);
    EXPECT_NE(sim.control("https.raw").find("\r\nHost: 127.0.0.1:" + std::to_string(sim.port()) + "\r\n"),
              std::string::npos);
    // Only the proofs of life and the client's own connection reached the simulator.
    EXPECT_EQ(log().find("Retrying"), std::string::npos);
}

TEST_F(VnicTest, UnusableRecords) {
    struct Case {
        const char *what;
        std::vector<uint8_t> record;
        const char *message;
    };
    RedfishOverIp v6;
    v6.serviceFormat = 2;
    v6.serviceAddress = "fe80::1";
    RedfishOverIp other;
    other.type = 2;
    const Case cases[] = {
        {"IPv6 only", makeType42({v6}), "No IPv4 protocol"},
        {"other protocol", makeType42({other}), "No IPv4 protocol"},
        {"not network", makeType42({RedfishOverIp()}, 0x41), "Not a Network Interface"},
        {"not USB", makeType42({RedfishOverIp()}, 0x40, 3), "Not a USB Interface"},
    };
    for (const auto &c : cases) {
        useRecord(c.record);
        EXPECT_FALSE(Exists()) << c.what;
        EXPECT_NE(log().find(c.message), std::string::npos) << c.what;
        EXPECT_EQ(GetFQDN(), "") << c.what;
    }
    SetSmbiosRecordLookup(nullptr);
    EXPECT_FALSE(Exists());
    EXPECT_NE(log().find("No Type 42 SMBIOS Record present"), std::string::npos);
    // A zero port stands for 443; a later usable record is taken.
    RedfishOverIp zero;
    zero.port = 0;
    useRecord(makeType42({v6, zero}));
    ServiceDetails d;
    bool found = false;
    GetServiceDetails(SMBIOS, d, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(d.port, 443);
    EXPECT_EQ(d.address, "127.0.0.1");
}

TEST_F(VnicTest, RefusedDefaultFallsBackToEnvironment) {
    SimHttps sim(root);
    setenv("DUNMAR_VNIC_SERVICE_IP", "127.0.0.1", 1);
    setenv("DUNMAR_VNIC_SERVICE_PORT", std::to_string(sim.port()).c_str(), 1);
    std::string address;
    int port = 0;
    ASSERT_EQ(GetServiceEndpoint(address, port), 0);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, (int)sim.port());
    const std::string l = log();
    EXPECT_NE(l.find("VerifyConnectivity failed. Retrying 1."), std::string::npos);
    EXPECT_NE(l.find("VerifyConnectivity failed. Retrying 2."), std::string::npos);
    EXPECT_EQ(l.find("Retrying 3."), std::string::npos);
    EXPECT_NE(l.find("VNIC::VerifyConnectivity(), ErrorMessage: Failed, Connection refused"), std::string::npos);
    // Nothing answers any more: the working endpoint is forgotten.
    setenv("DUNMAR_VNIC_SERVICE_PORT", "nonsense", 1);
    EXPECT_EQ(ReadyToUse(), -50);
    EXPECT_EQ(GetIPAddress(), "");
    EXPECT_EQ(GetServicePort(), 443);
    EXPECT_NE(log().find("Unable to get port from DUNMAR_VNIC_SERVICE_PORT value, using default"), std::string::npos);
    setenv("DUNMAR_VNIC_SERVICE_IP", "fe80::1", 1);
    EXPECT_EQ(ReadyToUse(), -50);
    EXPECT_NE(log().find("Unknown IP Format in Environment Variable: DUNMAR_VNIC_SERVICE_IP"), std::string::npos);
    redfish::Client c;
    EXPECT_EQ(c.SetServerName("vnic:"), -6);
    EXPECT_EQ(c.pTransport, nullptr);
}

TEST_F(VnicTest, NonRootGetsInsufficientPrivilegesWithoutTraffic) {
    SimHttps sim(root);
    RedfishOverIp p;
    p.port = sim.port();
    useRecord(makeType42({p}));
    ASSERT_TRUE(Exists()); // opens the debug log before the user changes
    pid_t pid = fork();
    if (pid == 0) {
        if (setresuid(65534, 65534, 0) != 0)
            _exit(100);
        _exit(ReadyToUse() == -60 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(sim.control("https.connections"), "0\n");
    EXPECT_NE(log().find("VNIC::ReadyToUse : Not running as root on Linux."), std::string::npos);
}

} // namespace

namespace {

// The hypervisor's SMBIOS node: a 31-byte entry point, then the table.
void writeSmbiosNode(const TempRoot &root, const std::vector<uint8_t> &type42) {
    std::string node(31, '\0');
    node.replace(0, 4, "_SM_");
    node.append(type42.begin(), type42.end());
    const uint8_t type1[] = {1,    27, 1, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0,
                             0xDE, 1,  2, 3, 4, 5, 6, 7, 8,    0,    0,    0,    0,    0};
    node.append((const char *)type1, sizeof type1);
    const uint8_t end[] = {127, 4, 2, 0, 0, 0};
    node.append((const char *)end, sizeof end);
    root.writeFile("/vmfs/devices/char/mem/smbios", node);
}

TEST_F(VnicTest, SmbiosNodeOfTheHostPointsAtTheSimulator) {
    SimHttps sim(root);
    RedfishOverIp p;
    p.port = sim.port();
    writeSmbiosNode(root, makeType42({p}));
    SetSmbiosRecordLookup(nullptr); // the process-wide reader
    ASSERT_TRUE(Exists());
    std::string address;
    int port = 0;
    ASSERT_EQ(GetServiceEndpoint(address, port), 0);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, (int)sim.port());
    EXPECT_EQ(SystemUuidText(), "12345678-9ABC-DEF0-0102-030405060708");
}

} // namespace
