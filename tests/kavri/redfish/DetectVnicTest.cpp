#include "DetectZuv.h"
#include "SimHttps.h"
#include "Smbios42.h"
#include "SmbiosScope.h"
#include "redfish/RfBase.h"
#include "redfish/Vnic.h"

#include <gtest/gtest.h>

using testsupport::TempRoot;

namespace {

std::vector<uint8_t> g_record;

TEST(DetectVnicTest, ProductGenerationFromTheServiceRoot) {
    TempRoot root;
    const redfishtest::SmbiosScope smbios;
    SimHttps sim(root);
    RedfishOverIp p;
    p.port = sim.port();
    g_record = makeType42({p});
    Zuv::VNIC::SetSmbiosRecordLookup(
        [](int type, int n) -> const uint8_t * { return type == 42 && n == 0 ? g_record.data() : nullptr; });
    kvrf::RfDebugInit(root.at("/debug.log"), 15);
    const qarnsrv::String id("00000000-0000-4000-8000-0000000000aa");
    struct Case {
        const char *root; // null: the simulator's own service root (PRODGEN "Zel11")
        int rc;
        int type;
    } cases[] = {
        {nullptr, 0, 101},
        {"{\"Oem\":{\"Dunmar\":{\"Moniker\":{\"PRODGEN\":\"Zel6\"}}}}", 0, 6},
        {"{\"Oem\":{\"Dunmar\":{\"Moniker\":{\"PRODGEN\":\"Gen 7 x9\"}}}}", 0, 7},
        {"{\"Oem\":{\"Dunmar\":{\"Moniker\":{\"PRODGEN\":\"0\"}}}}", 0, -1},
        {"{\"Oem\":{\"Dunmar\":{\"Moniker\":{\"PRODGEN\":\"none\"}}}}", -16, -1},
        {"{\"Oem\":{\"Dunmar\":{\"Moniker\":{\"PRODGEN\":6}}}}", -16, -1},
        {"{\"Oem\":{\"Dunmar\":{}}}", -16, -1},
        {"{\"Id\":\"RootService\"}", -16, -1},
        {"[1,2]", -16, -1},
    };
    for (const auto &c : cases) {
        if (c.root)
            sim.control(std::string("redfish.resource /redfish/v1 ") + c.root);
        int type = -1;
        EXPECT_EQ(DetectZuvUsingVNIC(id, type), c.rc) << (c.root ? c.root : "default");
        EXPECT_EQ(type, c.type) << (c.root ? c.root : "default");
    }
    sim.control("redfish.force 503");
    int type = -1;
    EXPECT_EQ(DetectZuvUsingVNIC(id, type), -12);
    EXPECT_EQ(sim.control("redfish.sessions"), "0\n"); // no login was made
    const std::string log = root.readFile("/debug.log");
    EXPECT_NE(log.find("TPMLOG UTIL::DetectZUVUsingVNIC : hostAppId:\"XX00aa\""), std::string::npos);
    EXPECT_NE(log.find("\\\"Oem\\\" not found in the response.") == std::string::npos &&
                  log.find("\"Oem\" not found in the response.") == std::string::npos,
              true);
    kvrf::RfDebugReset();
}

} // namespace
