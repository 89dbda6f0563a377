// Discovery over the simulated management interfaces: which interfaces the
// library opens, controller types, PCI location, PHYs and SAS addresses, the
// 64-bit driver check, and the PCI configuration space.
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "IrRoot.h"

namespace irlib {
namespace {

using parvelir::CZVCtrl;
using parvelir::GetCtrl;

class IrDiscovery : public IrRoot {};

TEST_F(IrDiscovery, OpensOnlyIrInterfacesAndTypesControllers) {
    scenario(instances({itIoc(0), irIoc(1, R"("ioc": {"adapterType": 6, "bus": 59, "device": 3, "function": 1})"),
                        irIoc(2, R"("maxVolumes": 0)"), irIoc(3, R"("facts": {"capabilities": 0})"),
                        irIoc(4, R"("facts": {"msgVersion": 261})"),
                        irIoc(5, R"("facts": {"msgVersion": 261, "set": [[4, 2, 3328]]})")}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    ASSERT_EQ(list.count, 5u);
    // The IT driver's interface does not match the IR library's signature.
    EXPECT_EQ(count({"inst=0", "init=ok"}), 0u);
    EXPECT_EQ(count({"inst=1", "init=ok"}), 1u);
    CZVCtrl *ir = GetCtrl(0x04000000);
    ASSERT_TRUE(ir);
    EXPECT_EQ(ir->m_ctrlType, 3u);
    EXPECT_EQ(ir->m_maxVolumes, 2u);
    EXPECT_EQ(ir->m_maxPhysDisks, 10u);
    EXPECT_EQ(ir->m_pciBus, 59u);
    EXPECT_EQ(ir->m_pciDevice, 3u);
    EXPECT_EQ(ir->m_pciFunction, 1u);
    EXPECT_EQ(ir->m_handle, 1u);
    // Integrated RAID without volumes, and no integrated RAID at all: IT firmware.
    EXPECT_EQ(GetCtrl(0x04000001)->m_ctrlType, 2u);
    EXPECT_EQ(GetCtrl(0x04000002)->m_ctrlType, 2u);
    EXPECT_EQ(GetCtrl(0x04000002)->m_maxVolumes, 0u);
    EXPECT_EQ(count({"inst=3", "fn=0x04", "page=0x01.6"}), 0u);
    EXPECT_EQ(count({"inst=1", "fn=0x04", "page=0x01.6"}), 2u);
    // Message version 0x0105 has IOC page 6 from header version 0x0D00 on.
    EXPECT_EQ(count({"inst=4", "fn=0x04", "page=0x01.6"}), 0u);
    EXPECT_EQ(GetCtrl(0x04000003)->m_ctrlType, 2u);
    // Its length is known from the first controller: the page alone is read.
    EXPECT_EQ(count({"inst=5", "fn=0x04", "page=0x01.6"}), 1u);
    EXPECT_EQ(GetCtrl(0x04000004)->m_ctrlType, 3u);
}

// IOC FACTS that name no integrated RAID leave the controller without volumes,
// whatever IOC page 6 the firmware would answer: its information builds with
// no volume count and no RAID level but the unsupported one. A SAS IO unit
// page 1 that cannot be read is logged.
TEST_F(IrDiscovery, ControllerInformationFollowsTheFactsIntegratedRaid) {
    struct Case {
        const char *name, *facts;
        U8 maxLDs;
        U32 raidLevels;
    } cases[] = {
        {"no integrated-RAID capability", R"(, "facts": {"capabilities": 0})", 0, 0x200},
        {"message version 0x0104 with the capability", R"(, "facts": {"msgVersion": "0x0104"})", 0, 0x200},
        {"message version 0x0105, header version below 0x0D00",
         R"(, "facts": {"msgVersion": "0x0105", "set": [[4, 2, "0x0C00"]]})", 0, 0x200},
        {"integrated RAID", "", 2, 0x60B},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ini("DEBUGLEVEL=1\n");
        scenario(instances({irIoc(0, standardPages() + c.facts)}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        TZ_CTRL_INFO info;
        std::memset(&info, 0xEE, sizeof info);
        EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, 0x04000000, &info, sizeof info), 0u);
        // The scenario has no SAS IO unit page 1: only logged.
        EXPECT_NE(debugLog().find("GetCtrlInfoFunc: GetSasIOUnitPage1 failed rval 0x4022"), std::string::npos);
        EXPECT_EQ(info.maxLDs, c.maxLDs);
        EXPECT_EQ(info.raidLevels, c.raidLevels);
        const bool volumes = c.maxLDs != 0;
        EXPECT_EQ((info.hwPresent >> 2) & 1, volumes ? 1u : 0u); // nvram
        EXPECT_EQ((info.adapterOperations >> 24) & 1, 1u);       // multipath
        EXPECT_EQ(info.pdsForRaidLevels[0] != 0, volumes);
        exitLib();
    }
}

// The start logs the library, host and driver versions and each controller's
// image components.
TEST_F(IrDiscovery, StartLogsEachControllersImageComponents) {
    ini("DEBUGLEVEL=1\n");
    scenario(instances({irIoc(0, standardPages())}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    const std::string log = debugLog();
    EXPECT_NE(log.find("PrintVersions : CtrlCount = 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Library version : 16.16-0\n"), std::string::npos) << log;
    const size_t driver = log.find("Driver Name : zmt3sas   Driver Version : ");
    ASSERT_NE(driver, std::string::npos) << log;
    // The controller's information was read: its row follows, with its
    // components (this one uploads no image, so it has none).
    EXPECT_NE(log.find("Controller 0\n", driver), std::string::npos) << log;
    EXPECT_EQ(log.find("ImageComponent["), std::string::npos) << log;
}

TEST_F(IrDiscovery, PortCountAndDistinctSasAddresses) {
    std::string devices = R"("devices": [)";
    for (unsigned h = 9; h < 17; ++h)
        devices += std::string(h > 9 ? ", " : "") + "{\"handle\": " + std::to_string(h) +
                   ", \"sas\": \"0x50000000000000" + std::to_string(h + 10) + "\"}";
    devices += "]";
    // On the third controller PHY 1 is a target only.
    std::string targetOnly = sasUnitPages(3, {});
    targetOnly.replace(targetOnly.find("[40, 4, 16]"), 11, "[40, 4, 1]");
    scenario(instances({irIoc(0, sasUnitPages(8, {6, 7}) + ", " + devices),
                        irIoc(1, sasUnitPages(2, {}, 12) + ", " + devices), irIoc(2, targetOnly + ", " + devices)}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    CZVCtrl *a = GetCtrl(0x04000000);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->m_portCount, 6u);
    EXPECT_EQ(a->m_sasAddress[0], 0x5000000000000019ull);
    EXPECT_EQ(a->m_sasAddress[5], 0x5000000000000024ull);
    EXPECT_EQ(a->m_sasAddress[6], 0u);
    // Two PHYs attached to the same device give one address.
    CZVCtrl *b = GetCtrl(0x04000001);
    EXPECT_EQ(b->m_portCount, 2u);
    EXPECT_EQ(b->m_sasAddress[0], 0x5000000000000022ull);
    EXPECT_EQ(b->m_sasAddress[1], 0u);
    // A PHY without an initiator bit is a port but gives no address.
    CZVCtrl *c = GetCtrl(0x04000002);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->m_portCount, 3u);
    EXPECT_EQ(c->m_sasAddress[0], 0x5000000000000019ull);
    EXPECT_EQ(c->m_sasAddress[1], 0x5000000000000021ull);
    EXPECT_EQ(c->m_sasAddress[2], 0u);
}

TEST_F(IrDiscovery, DriverWithout64BitSupportRegistersNothing) {
    scenario(instances({irIoc(0, R"("driverParams": {"support64": 0})"), irIoc(1)}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(count({"inst=1", "init=ok"}), 0u);
}

// The driver moves the 152 bytes its interface declares for the PCI
// information: the first 140 bytes of the space, the rest stays zero.
TEST_F(IrDiscovery, PciInformationComesAsFarAsDeclared) {
    scenario(instances({irIoc(0, R"("ioc": {"adapterType": 6, "bus": 5},
                                   "pciConfig": {"set": [[60, 1, 11], [136, 4, "0x12345678"], [140, 4, "0xCAFEF00D"],
                                                         [200, 4, "0xCAFEF00D"]]})")}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    TZ_DRV_PCI_INFORMATION info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_PCI_INFO, 0x04000000, &info, 111), 0x800Cu);
    ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_PCI_INFO, 0x04000000, &info, sizeof info), 0u);
    EXPECT_EQ(info.busNumber, 5u);
    EXPECT_EQ(info.interruptVector, 11u);
    U8 head[4];
    std::memcpy(head, &info.pciHeaderInfo, 4);
    EXPECT_EQ(head[0], 0x00);
    EXPECT_EQ(head[1], 0x10);
    U8 space[256];
    std::memset(space, 0xEE, sizeof space);
    ASSERT_EQ(parvelir::GetPCIInfoFunc(0x04000000, space, sizeof space), 0u);
    U32 word;
    std::memcpy(&word, space + 136, 4);
    EXPECT_EQ(word, 0x12345678u);
    for (size_t at : {140u, 200u, 252u}) {
        std::memcpy(&word, space + at, 4);
        EXPECT_EQ(word, 0u) << at;
    }
}

// The library declares the interface the IR driver registers: it opens that
// driver's interface, and not one that declares another PCI information size
// (the whole 280-byte record) or another IR entry.
TEST_F(IrDiscovery, OpensTheInterfaceTheDriverRegisters) {
    scenario(instances({irIoc(0), irIoc(1, R"("declare": {"sizes": [[17, 0, 280]]})"),
                        irIoc(2, R"("declare": {"sizes": [[16, 0, 88]]})"), irIoc(3, R"("declare": {"drop": [18]})")}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(count({"inst=0", "init=ok"}), 1u);
    EXPECT_EQ(count({"inst=0", "init=mismatch"}), 0u);
    EXPECT_EQ(count({"inst=1", "init=mismatch", "what=callback 1 parameter 0"}), 1u);
    EXPECT_EQ(count({"inst=2", "init=mismatch", "what=callback 0 parameter 0"}), 1u);
    EXPECT_EQ(count({"inst=3", "init=mismatch", "what=callback count"}), 1u);
}

// Without the driver's answer the host utility found on PATH gives the space;
// when the look-up fails, the one at the fixed path does.
TEST_F(IrDiscovery, PciInformationFromTheHostUtility) {
    root.writeFile("/lookup/which", "#!/bin/sh\nexit 2\n", 0755);
    root.mkdirs("/usr/libexec");
    std::string space(256, '\0');
    space[1] = 0x10;
    space[2] = 0x77;
    root.fakeDefault("pci-info", space);
    ini("DEBUGLEVEL=1\n");
    scenario(instances({irIoc(0, R"("ioc": {"adapterType": 6, "bus": 5, "device": 2, "function": 1},
                                   "faults": [{"callback": 17, "rc": -1, "errno": 5}])")}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    U8 got[256];
    ASSERT_EQ(parvelir::GetPCIInfoFunc(0x04000000, got, sizeof got), 0u);
    EXPECT_EQ(got[2], 0x77);
    ASSERT_EQ(root.fakeCalls("pci-info").size(), 1u);
    EXPECT_EQ(root.fakeCalls("pci-info")[0],
              (std::vector<std::string>{"pci-info", "-b", "5", "-s", "2", "-f", "1", "-c"}));
    EXPECT_EQ(debugLog().find("GetConfigUtility"), std::string::npos) << debugLog();

    // A look-up that fails: the fixed path, which holds nothing yet, then the stand-in.
    testsupport::ScopedEnv path("PATH", root.at("/lookup") + ":" + root.env().at("PATH"));
    EXPECT_EQ(parvelir::GetPCIInfoFunc(0x04000000, got, sizeof got), 0x8017u);
    EXPECT_NE(debugLog().find("GetConfigUtility: Failed to close which pci-info (2)\n"), std::string::npos)
        << debugLog();
    EXPECT_EQ(root.fakeCalls("pci-info").size(), 1u);
    ASSERT_EQ(symlink((testsupport::hostbinDir() + "/pci-info").c_str(), root.at("/usr/libexec/pci-info").c_str()), 0);
    ASSERT_EQ(parvelir::GetPCIInfoFunc(0x04000000, got, sizeof got), 0u);
    EXPECT_EQ(got[2], 0x77);
    EXPECT_EQ(root.fakeCalls("pci-info").size(), 2u);
}

// In the service console the utility's exit status is not asked for, and a
// utility that cannot be started is told as a failed popen.
TEST_F(IrDiscovery, PciInformationInTheServiceConsole) {
    const struct {
        const char *name, *console;
        bool runnable;
        U32 status;
        const char *logged;
    } cases[] = {
        {"exit status ignored", "service", true, 0u, ""},
        {"not started", "service", false, 0x8017u, "GetConfigSpaceFromBSF: popen call failed\n"},
        {"outside it the exit status counts", "", true, 0x8017u,
         "GetConfigSpaceFromBSF: Failed to close /usr/libexec/pci-info (1)\n"},
    };
    const std::string hostbinPath = root.env().at("PATH");
    const std::string systemPath = hostbinPath.substr(hostbinPath.find(':') + 1);
    std::string space(256, '\0');
    space[2] = 0x77;
    root.fakeDefault("pci-info", space, 1);
    ini("DEBUGLEVEL=1\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scenario(std::string("{\"console\": \"") + c.console + "\", \"instances\": [" +
                 irIoc(0, R"("faults": [{"callback": 17, "rc": -1, "errno": 5}])") + "]}");
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        testsupport::ScopedEnv path("PATH", c.runnable ? hostbinPath : systemPath);
        U8 got[256] = {};
        EXPECT_EQ(parvelir::GetPCIInfoFunc(0x04000000, got, sizeof got), c.status);
        if (c.status == 0) {
            EXPECT_EQ(got[2], 0x77);
        } else {
            EXPECT_NE(debugLog().find(c.logged), std::string::npos) << debugLog();
        }
        exitLib();
    }
}

TEST_F(IrDiscovery, DriverVersionSplitsTheDriverText) {
    scenario(instances({irIoc(0, R"("ioc": {"driverVersion": "zmt3sas-17.00.02.00"})")}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    TZ_DRV_DRIVER_VERSION v;
    ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_DRIVER_VER, 0x04000000, &v, sizeof v), 0u);
    EXPECT_STREQ(v.driverName, "zmt3sas");
    EXPECT_STREQ(v.driverVersion, "17.00.02.00");
    EXPECT_STRNE(v.osName, "");
}

// The host interface of the controller information comes from the capability
// list of the PCI configuration space; a list that loops still ends. The
// driver moves the first 140 bytes of the space: a capability past them is
// read in the host's copy of the space, and without it the list ends there.
// The device interface is the same on every bus: SAS 3G, SATA 1.5G, SATA 3G,
// SAS 6G and SAS 12G (bits 1 to 5), no SPI and no SATA 6G.
TEST_F(IrDiscovery, HostInterfaceFromThePciCapabilities) {
    struct Case {
        const char *name;
        std::vector<std::array<unsigned, 2>> space; // bytes of the configuration space
        int hostExit;                               // of the host's utility, which answers the same space
        U8 hostInterface;
    } cases[] = {
        {"PCI Express behind another capability", {{52, 64}, {64, 1}, {65, 80}, {80, 16}}, 0, 0x02},
        {"PCI-X", {{52, 64}, {64, 7}}, 0, 0x01},
        {"no capability list", {{52, 0}}, 0, 0x00},
        {"a list that points back at itself", {{52, 64}, {64, 5}, {65, 64}}, 0, 0x00},
        {"PCI Express at 0x90, past the driver's bytes", {{52, 64}, {64, 5}, {65, 0x90}, {0x90, 16}}, 0, 0x02},
        {"PCI Express at 0xC0", {{52, 0xC0}, {0xC0, 16}}, 0, 0x02},
        {"PCI Express next to the driver's last byte", {{52, 0x8B}, {0x8B, 5}, {0x8C, 0xC0}, {0xC0, 16}}, 0, 0x02},
        {"PCI Express at 0xC0 without the host's copy", {{52, 0xC0}, {0xC0, 16}}, 1, 0x00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string members, host(256, '\0');
        for (const auto &b : c.space) {
            members += (members.empty() ? "[" : ", [") + std::to_string(b[0]) + ", 1, " + std::to_string(b[1]) + "]";
            host[b[0]] = static_cast<char>(b[1]);
        }
        root.fakeDefault("pci-info", host, c.hostExit);
        scenario(instances({irIoc(0, standardPages() + R"(, "pciConfig": {"set": [)" + members + "]}")}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        TZ_CTRL_INFO info;
        std::memset(&info, 0xEE, sizeof info);
        ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, 0x04000000, &info, sizeof info), 0u);
        EXPECT_EQ(info.hostInterface, c.hostInterface);
        EXPECT_EQ(info.deviceInterface, 0x3E);
        exitLib();
    }
}

} // namespace
} // namespace irlib
