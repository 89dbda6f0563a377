#include "ScaleScenarios.h"

#include <cstdio>

namespace testsupport {
namespace {

const int kRaidSlots = 128;
const int kArrayDrives = 32;
const int kItSlots = 24;

std::string hex(const char *format, unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string joined(const std::vector<std::string> &parts) {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i)
        s += (i ? ", " : "") + parts[i];
    return s;
}

} // namespace

std::string raidScaleScenario(int drives, int groups, bool mixed) {
    std::vector<std::string> pds, arrays, vds;
    for (int i = 0; i < drives; ++i)
        pds.push_back("{\"deviceId\": " + std::to_string(10 + i) + ", \"enclDeviceId\": " +
                      (i < kRaidSlots ? "252" : "251") + ", \"slot\": " + std::to_string(i % kRaidSlots) +
                      ", \"state\": \"" + (groups > 0 ? "Online" : "UGood") + "\", \"size\": 2000000" +
                      (mixed && i % 2 == 1 ? ", \"interface\": \"SATA\", \"model\": \"SimSATA 2TB\"" : "") + "}");
    int ref = 0;
    for (int g = 0; g < groups; ++g) {
        const int first = g * drives / groups, end = (g + 1) * drives / groups;
        const int count = end - first;
        const int spans = (count + kArrayDrives - 1) / kArrayDrives, per = count / spans;
        std::vector<std::string> spanList;
        for (int a = 0; a < spans; ++a, ++ref) {
            std::vector<std::string> members;
            for (int k = 0; k < per; ++k)
                members.push_back(std::to_string(10 + first + a * per + k));
            arrays.push_back("{\"ref\": " + std::to_string(ref) + ", \"size\": 2000000, \"drives\": [" +
                             joined(members) + "]}");
            spanList.push_back("{\"start\": 0, \"blocks\": 1000000, \"array\": " + std::to_string(ref) + "}");
        }
        vds.push_back("{\"targetId\": " + std::to_string(g) + ", \"raid\": 0, \"drivesPerSpan\": " +
                      std::to_string(per) + ", \"spans\": [" + joined(spanList) + "]}");
    }
    return "{\"controllers\": [{\"id\": 0, \"pci\": {\"vendorId\": 4096, \"deviceId\": 4322, \"bus\": 59},"
           " \"enclosures\": [{\"deviceId\": 252, \"slotCount\": 128}, {\"deviceId\": 251, \"slotCount\": 128}],"
           " \"drives\": [" +
           joined(pds) + "], \"arrays\": [" + joined(arrays) + "], \"vds\": [" + joined(vds) + "]}]}";
}

RootFiles raidScaleFiles(int drives, int groups, bool mixed) {
    return {{"/parvelsim/scenario.json", raidScaleScenario(drives, groups, mixed)}};
}

namespace {

// Drive `i` of a mixed scenario: SATA on odd slots, the last one NVMe on an IT controller.
std::string driveKind(int i, int drives, bool mixed, bool it) {
    if (!mixed)
        return "";
    if (it && i == drives - 1)
        return ", \"pcie\": true, \"deviceInfo\": 3, \"product\": \"NVMe SSD\", \"model\": \"SimNVMe 1.6T\"";
    if (i % 2 == 1)
        return ", \"deviceInfo\": 129, \"product\": \"SATA HDD\", \"model\": \"SimSATA 2TB\"";
    return "";
}

// Behind expanders: each enclosure's drives (phys 0-23) and processor (phy
// 24) hang on an expander of its own; the first expander takes controller
// phys 0-3 as a wide port on its phys 28-31, each next one hangs on phy 25
// of the one before from its phy 28.
const int kExpanderPhys = 32, kSepPhy = 24, kDownPhy = 25, kUpPhy = 28, kWidePort = 4;

std::string expanderHandle(int e) { return std::to_string(2000 + e); }

// A device of enclosure `e` on phy `phy` of that enclosure's expander.
std::string onExpander(bool expanders, int e, int phy) {
    return expanders ? ", \"parent\": " + expanderHandle(e) + ", \"phy\": " + std::to_string(phy) : "";
}

// The expanders, and the controller's SAS IO unit page 0 and PHY pages 0
// (on an IT controller the stand-in makes those of linked phys itself).
void addExpanders(int enclosures, bool it, std::vector<std::string> &devices, std::vector<std::string> &pages) {
    for (int e = 0; e < enclosures; ++e) {
        std::string links;
        for (int p = 0; e == 0 && p < kWidePort; ++p)
            links += std::string(p ? ", " : "") + "{\"parent\": 0, \"phy\": " + std::to_string(p) +
                     ", \"attachedPhy\": " + std::to_string(kUpPhy + p) + "}";
        devices.push_back("{\"handle\": " + expanderHandle(e) + ", \"sas\": \"" +
                          hex("0x500A0B0C0D0F%04llX", static_cast<unsigned long long>(e)) +
                          "\", \"deviceInfo\": \"0x102\", \"numPhys\": " + std::to_string(kExpanderPhys) +
                          (e == 0 ? ", \"links\": [" + links + "]"
                                  : ", \"parent\": " + expanderHandle(e - 1) + ", \"phy\": " +
                                        std::to_string(kDownPhy) + ", \"attachedPhy\": " + std::to_string(kUpPhy)) +
                          "}");
    }
    std::string unit = R"({"ext": 16, "number": 0, "length": 176, "attr": 0, "set": [[12, 1, 8])";
    for (int i = 0; i < 8; ++i) {
        // Entry i from byte 16 + 20i: link rate at 3, device information at 4,
        // attached device at 8.
        const int at = 16 + 20 * i;
        unit += ", [" + std::to_string(at + 4) + ", 4, 16]";
        if (i < kWidePort)
            unit += ", [" + std::to_string(at + 3) + ", 1, 10], [" + std::to_string(at + 8) + ", 2, " +
                    expanderHandle(0) + "]";
    }
    pages.push_back(unit + "]}");
    for (int i = it ? kWidePort : 0; i < 8; ++i)
        pages.push_back(R"({"ext": 19, "number": 0, "address": )" + std::to_string(i) +
                        R"(, "length": 32, "attr": 0, "set": [[12, 2, )" + (i < kWidePort ? expanderHandle(0) : "0") +
                        "], [14, 1, " + std::to_string(i < kWidePort ? kUpPhy + i : 0) + "]]}");
}

std::string simIocScenario(int drives, const std::string &kind, bool mixed, const std::string &raid = "",
                           bool expanders = false) {
    const bool it = kind.empty();
    const int enclosures = (drives + kItSlots - 1) / kItSlots;
    std::vector<std::string> encls, devices, pages;
    for (int e = 0; e < enclosures; ++e)
        encls.push_back("{\"handle\": " + std::to_string(e + 1) + ", \"logicalId\": \"" +
                        hex("0x500A0B0C0D0E%04llX", 16ull * e) + "\", \"flags\": 1, \"slots\": " +
                        std::to_string(kItSlots) + ", \"sep\": " + std::to_string(1000 + e) + ", \"level\": 3}");
    for (int i = 0; i < drives; ++i)
        devices.push_back("{\"handle\": " + std::to_string(100 + i) + ", \"sas\": \"" +
                          hex("0x5000C500%08llX", i + 1ull) + "\", \"enclosure\": " + std::to_string(i / kItSlots + 1) +
                          ", \"slot\": " + std::to_string(i % kItSlots) + driveKind(i, drives, mixed, it) +
                          onExpander(expanders, i / kItSlots, i % kItSlots) + "}");
    for (int e = 0; e < enclosures; ++e)
        devices.push_back("{\"handle\": " + std::to_string(1000 + e) + ", \"sas\": \"" +
                          hex("0x500A0B0C0D0E%04llX", 16ull * e + 14) + "\", \"enclosure\": " + std::to_string(e + 1) +
                          ", \"slot\": " + std::to_string(kItSlots) + onExpander(expanders, e, kSepPhy) +
                          ", \"deviceInfo\": 16385, \"type\": 13, \"vendor\": \"SIMENCL\", \"product\": \"SIM "
                          "BACKPLANE\", \"ses\": {\"elements\": [[23, " +
                          std::to_string(kItSlots) + "], [2, 2], [3, 3], [4, 1]]}}");
    if (expanders)
        addExpanders(enclosures, it, devices, pages);
    return R"({"instances": [{"instance": 0, )" + kind + R"("pages": [
      {"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 230], [16, 1, 0], [24, 2, 7000], [26, 2, 2]]},
      {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimHBA 4200-16q"], [44, 16, "ASM-0042"], [60, 16, "SP00112233"]]},
      {"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]},
      {"type": 9, "number": 11, "length": 92, "set": [[78, 1, 64], [80, 2, 1024], [82, 2, 512]]},
      {"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000002"]]},
      {"type": 9, "number": 7, "length": 64},
      {"type": 0, "number": 11, "length": 48, "set": [[8, 1, 2], [9, 1, 6]]},
      {"ext": 27, "number": 1, "length": 32, "set": [[8, 2, "0x1200"]]})" +
           (pages.empty() ? "" : ",\n      " + joined(pages)) + "],\n  \"enclosures\": [" + joined(encls) +
           "],\n  \"devices\": [" + joined(devices) + "]" + raid + "}]}";
}

} // namespace

std::string itScaleScenario(int drives, bool mixed, bool expanders) {
    return simIocScenario(drives, "", mixed, "", expanders);
}

std::string irScaleScenario(int drives, bool mixed, bool volumes, bool expanders) {
    // A RAID 1 of the first two drives, a RAID 1E of the next three, and the
    // two after them global hot spares.
    const char *raid = volumes ? R"(,
  "volumes": [{"type": 2, "disks": [100, 101]}, {"type": 1, "disks": [102, 103, 104]}],
  "hotSpares": [105, 106])"
                               : "";
    return simIocScenario(drives, R"("kind": "ir", "ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0}, )",
                          mixed, raid, expanders);
}

RootFiles itScaleFiles(int drives, bool mixed, bool expanders) {
    return {{"/esxisim/scenario.json", itScaleScenario(drives, mixed, expanders)},
            {"/parvelsim/scenario.json", "{\"controllers\": []}"}};
}

RootFiles irScaleFiles(int drives, bool mixed, bool volumes, bool expanders) {
    return {{"/esxisim/scenario.json", irScaleScenario(drives, mixed, volumes, expanders)},
            {"/parvelsim/scenario.json", "{\"controllers\": []}"}};
}

std::vector<std::string> scaleFolders() {
    return {"/etc/vmware", "/var/log", "/esxisim", "/parvelsim", "/opt/kelvra/lib64", "/work"};
}

} // namespace testsupport
