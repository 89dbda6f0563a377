// Controller information, configuration pages and PCI information from the
// simulated IOC's pages.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>

#include "FailedReads.h"
#include "HeldAnswers.h"
#include "HostCommand.h"
#include "ItRoot.h"

namespace itlib {
namespace {

const U32 kId = 0x05000000;

class ItCtrlInfo : public ItRoot {
protected:
    U32 start(const std::string &members) {
        scenario(instances({ioc(0, members)}));
        ZV_CTRL_LIST_T list;
        return init(list);
    }
    U32 info(TZ_CTRL_INFO &out) {
        std::memset(&out, 0xEE, sizeof out);
        return send(1, 0, kId, &out, sizeof out);
    }
    static U8 byteAt(const TZ_CTRL_INFO &i, size_t off) { return reinterpret_cast<const U8 *>(&i)[off]; }
    static bool bit(const TZ_CTRL_INFO &i, size_t off, unsigned b) { return (byteAt(i, off + b / 8) >> (b % 8)) & 1; }
    static std::string component(const TZ_CTRL_INFO &i, const char *name) {
        for (U32 k = 0; k < i.imageComponentCount && k < 8; ++k)
            if (std::strncmp(i.imageComponent[k].name, name, 8) == 0)
                return std::string(i.imageComponent[k].version);
        return "<none>";
    }
};

// IOC page 0, manufacturing pages 0 and 5 and a few optional pages.
std::string pages(const std::string &ioc0, const std::string &tracer, const std::string &more) {
    return R"("pages": [{"type": 1, "number": 0, "length": 28, "set": )" + ioc0 +
           R"(}, {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimHBA 4200-16q"], [60, 16, ")" + tracer +
           R"("]]}, {"type": 9, "number": 5, "length": 32, "set": [[4, 1, 16], [16, 8, "0x5ABCDEF000123456"]]})" +
           more + "]";
}

const char *kIoc0 = "[[12, 2, 4096], [14, 2, 230], [16, 1, 0], [24, 2, 7000], [26, 2, 2]]";

TEST_F(ItCtrlInfo, FieldsFromThePages) {
    ASSERT_EQ(
        start(pages(
            kIoc0, "SP00112233",
            R"(, {"type": 0, "number": 0, "length": 20, "set": [[12, 4, "0x0E000000"], [16, 4, "0x0E000100"]]},
                             {"type": 0, "number": 7, "length": 40, "set": [[7, 1, 4], [16, 2, 212], [18, 1, 1], [20, 2, 45], [22, 1, 2]]},
                             {"type": 0, "number": 11, "length": 48, "set": [[8, 1, 4], [9, 1, 2]]})"
            R"(], "images": [{"type": 10, "size": 16777216}, {"type": 1, "size": 512, "set": [[28, 4, "0x11223344"]]})")),
        0u);
    TZ_CTRL_INFO i;
    ASSERT_EQ(info(i), 0u);
    EXPECT_EQ(i.pci.vendorId, 4096);
    EXPECT_EQ(i.pci.devId, 230);
    EXPECT_EQ(i.pci.subVendorId, 7000);
    EXPECT_EQ(i.pci.subDevId, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(i.pci.chipRevision), 2), "A0");
    EXPECT_TRUE(bit(i, 2120, 12)); // secure boot on device 0xE6
    EXPECT_EQ(std::string(i.productName), "SimHBA 4200-16q");
    EXPECT_EQ(std::string(i.serialNo), "SP00112233");
    EXPECT_EQ(i.hostPortAddr[0], 0x5ABCDEF000123456ull);
    EXPECT_TRUE(bit(i, 1504, 18));  // more than 8 PHYs
    EXPECT_FALSE(bit(i, 2024, 26)); // not more than 16
    EXPECT_EQ(component(i, "NVDATA"), "14.00.00.00 (D) 14.00.01.00 (P)");
    EXPECT_EQ(std::string(i.packageVersion), "17.34.51.68");
    EXPECT_EQ(byteAt(i, 1993), 100); // 212 Fahrenheit
    EXPECT_EQ(byteAt(i, 1994), 45);
    EXPECT_TRUE(bit(i, 1456, 10));
    EXPECT_TRUE(bit(i, 1456, 11));
    EXPECT_EQ(i.devicePciLinkSpeed, 4);
    EXPECT_EQ(byteAt(i, 1992), 120); // 4 drives every 2 seconds
    EXPECT_EQ(i.properties.spinupDriveCount, 4);
    EXPECT_EQ(i.flashSize, 16);
    EXPECT_EQ(i.maxPds, 256);
    EXPECT_TRUE(bit(i, 1528, 0));
    EXPECT_TRUE(bit(i, 1504, 24));
    EXPECT_TRUE(bit(i, 1500, 9));
    EXPECT_EQ(i.properties.OnOffProperties & ((1u << 13) | 1u), (1u << 13) | 1u);
}

// The maximum PCIe link speed: the best rate code of PCIe IO unit page 1's
// PHY entries below page 0's NumPhys, over the page as the controller
// returned it (longer than the 32 bytes asked for).
TEST_F(ItCtrlInfo, MaxPcieLinkSpeedOverThePhysOfThePage) {
    const struct {
        const char *name;
        int numPhys, page1Length;
        std::vector<int> rates; // byte 7 of each PHY entry
        U8 speed;
    } rows[] = {
        {"the second PHY faster", 2, 40, {0x20, 0x40}, 4},        {"the first PHY faster", 2, 40, {0x30, 0x20}, 2},
        {"four PHYs", 4, 64, {0x20, 0x20, 0x30, 0x50}, 8},        {"NumPhys below the entries", 1, 40, {0x20, 0x40}, 1},
        {"entries past the page are not read", 2, 32, {0x20}, 1}, {"an unknown rate", 1, 32, {0x60}, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::string set;
        for (size_t k = 0; k < r.rates.size(); ++k)
            set += (k ? ", [" : "[") + std::to_string(16 + 12 * k + 7) + ", 1, " + std::to_string(r.rates[k]) + "]";
        ASSERT_EQ(start(pages(kIoc0, "S",
                              R"(, {"ext": 27, "number": 0, "length": 36, "set": [[12, 1, )" +
                                  std::to_string(r.numPhys) + R"(]]}, {"ext": 27, "number": 1, "length": )" +
                                  std::to_string(r.page1Length) + R"(, "set": [)" + set + "]}")),
                  0u);
        TZ_CTRL_INFO i;
        ASSERT_EQ(info(i), 0u);
        EXPECT_EQ(i.deviceMaxPciLinkSpeed, r.speed);
        exitLib();
    }
}

// The SAS ports from SAS IO unit page 0: initiator phys that are not disabled
// give the address of their attached device; a virtual phy is not a port.
TEST_F(ItCtrlInfo, SasPortsFromTheInitiatorPhys) {
    ASSERT_EQ(start(pages(kIoc0, "S",
                          R"(,
        {"ext": 16, "number": 0, "length": 96,
         "set": [[12, 1, 4], [20, 4, 16], [38, 1, 8], [40, 4, 16], [80, 4, 32]]},
        {"ext": 19, "number": 0, "address": 0, "length": 32, "set": [[12, 2, 9]]},
        {"ext": 19, "number": 0, "address": 1, "length": 32, "set": [[12, 2, 10]]},
        {"ext": 19, "number": 0, "address": 2, "length": 32, "set": [[12, 2, 10]]},
        {"ext": 19, "number": 0, "address": 3, "length": 32, "set": [[12, 2, 11], [24, 4, 4096]]})"
                          R"(],
      "devices": [{"handle": 9, "sas": "0x5000C50000000009"}, {"handle": 10, "sas": "0x5000C5000000000A"},
                  {"handle": 11, "sas": "0x5000C5000000000B"})")),
              0u);
    TZ_CTRL_INFO i;
    ASSERT_EQ(info(i), 0u);
    // Phy 1 is disabled, phy 2 no initiator, phy 3 virtual.
    EXPECT_EQ(i.devicePortCount, 3);
    EXPECT_EQ(i.devicePortAddr[0], 0x5000C50000000009ull);
    EXPECT_EQ(i.devicePortAddr[1], 0u);
    EXPECT_EQ(i.devicePortAddr[2], 0u);
}

TEST_F(ItCtrlInfo, SerialFromTheSasAddressAndDefaults) {
    ASSERT_EQ(start(pages(kIoc0, "", "")), 0u);
    TZ_CTRL_INFO i;
    ASSERT_EQ(info(i), 0u);
    EXPECT_EQ(std::string(i.serialNo), "5abcdef000123456");
    EXPECT_EQ(byteAt(i, 1993), 0xFF);
    EXPECT_EQ(byteAt(i, 1994), 0xFF);
    EXPECT_FALSE(bit(i, 1456, 10));
    EXPECT_EQ(component(i, "NVDATA"), "<none>");
    EXPECT_EQ(i.flashSize, 0);
    // A larger buffer is filled to 2488 bytes and zero beyond.
    std::vector<U8> big(4096, 0xEE);
    ASSERT_EQ(send(1, 0, kId, big.data(), 4096), 0u);
    for (size_t k = 2488; k < big.size(); ++k)
        ASSERT_EQ(big[k], 0) << k;
}

// An x86 BIOS and an FCode image in the BIOS region, no EFI driver.
TEST_F(ItCtrlInfo, OptionRomVersions) {
    const std::string region = R"(, "images": [{"type": 2, "size": 1536,
        "set": [[0, 2, 43605], [24, 2, 64], [76, 1, 3], [80, 2, 1], [82, 2, 2085], [84, 1, 0], [85, 1, 0],
                [92, 1, 3], [93, 1, 0],
                [512, 2, 43605], [536, 2, 64], [588, 1, 3], [592, 2, 1], [596, 1, 1], [597, 1, 128]],
        "text": [[64, 4, "PCIR"], [576, 4, "PCIR"], [700, 40, "@(#) fcode Version 1.02.03.04"]]}])";
    ASSERT_EQ(start(pages(kIoc0, "S", "") + region), 0u);
    TZ_CTRL_INFO i;
    ASSERT_EQ(info(i), 0u);
    EXPECT_EQ(component(i, "BIOS"), "08.37.03.00__01020304");
    // Read once: the next request does not walk the region again.
    size_t walks = count({"inst=0", "image=2", "size=0"});
    ASSERT_EQ(info(i), 0u);
    EXPECT_EQ(count({"inst=0", "image=2", "size=0"}), walks);
    EXPECT_EQ(component(i, "BIOS"), "08.37.03.00__01020304");
}

// The FCode version word from the image's "@(#)" text.
TEST_F(ItCtrlInfo, FcodeVersionTexts) {
    const struct {
        const char *text, *bios;
    } cases[] = {
        {"@(#) fcode Version 4.00.01.00", "08.37.03.00__04000100"},
        {"@(#) fcode Version 4.00.01 (2026)", "08.37.03.00__04000100"},
        {"@(#)4.00.01.07", "08.37.03.00__04000107"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string region = R"(, "images": [{"type": 2, "size": 1536,
        "set": [[0, 2, 43605], [24, 2, 64], [76, 1, 3], [80, 2, 1], [82, 2, 2085], [84, 1, 0], [85, 1, 0],
                [92, 1, 3], [93, 1, 0],
                [512, 2, 43605], [536, 2, 64], [588, 1, 3], [592, 2, 1], [596, 1, 1], [597, 1, 128]],
        "text": [[64, 4, "PCIR"], [576, 4, "PCIR"], [700, )" +
                                   std::to_string(std::strlen(c.text)) + R"(, ")" + c.text + R"("]]}])";
        ASSERT_EQ(start(pages(kIoc0, "S", "") + region), 0u);
        TZ_CTRL_INFO i;
        ASSERT_EQ(info(i), 0u);
        EXPECT_EQ(component(i, "BIOS"), c.bios);
        exitLib();
    }
}

TEST_F(ItCtrlInfo, TemperatureConversions) {
    struct Case {
        U16 value;
        U8 units;
        U8 expect;
    } cases[] = {{212, 1, 100}, {600, 1, 254}, {20, 1, 0}, {45, 2, 45}, {77, 0, 0xFF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        std::string p7 = R"(, {"type": 0, "number": 7, "length": 40, "set": [[16, 2, )" + std::to_string(c.value) +
                         "], [18, 1, " + std::to_string(c.units) + "]]}";
        ASSERT_EQ(start(pages(kIoc0, "S", p7)), 0u);
        TZ_CTRL_INFO i;
        ASSERT_EQ(info(i), 0u);
        EXPECT_EQ(byteAt(i, 1993), c.expect);
        EXPECT_EQ(bit(i, 1456, 10), c.units != 0);
        exitLib();
    }
}

TEST_F(ItCtrlInfo, ChipRevisions) {
    struct Case {
        U32 dev, rev;
        const char *name;
    } cases[] = {{0xAA, 5, "X5"}, {0xAA, 1, "B0"}, {0xC0, 1, "A1"}, {0xD1, 1, "A0"}, {0xD1, 3, "C0"},
                 {0xE6, 0, "A0"}, {0xE6, 1, "X1"}, {0x99, 0, "X0"}, {0xC5, 12, "Xc"}};
    for (const Case &c : cases) {
        char out[2];
        ASSERT_EQ(parvelit::GetChipName(c.dev, c.rev, out), 0u);
        EXPECT_EQ(std::string(out, 2), c.name) << c.dev << " " << c.rev;
    }
}

TEST_F(ItCtrlInfo, MissingManufacturingPage5EndsEarly) {
    scenario(instances({ioc(0, R"("pages": [{"type": 1, "number": 0, "length": 28, "set": [[14, 2, 230]]},
        {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "Board"], [60, 16, "Tracer"]]}])")}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    TZ_CTRL_INFO i;
    EXPECT_EQ(info(i), 0x4022u);
    EXPECT_EQ(std::string(i.productName), "Board");
    EXPECT_EQ(i.hostPortAddr[0], 0u);
    EXPECT_EQ(i.maxPds, 0);
}

// IOC facts that never answer leave what is drawn from them (the limits,
// platform security, the package stamp mismatch) unset, and the record
// holds their status; facts that fail once are read when asked.
TEST_F(ItCtrlInfo, FactsThatCannotBeReadAreSaidSo) {
    const std::string facts = R"(, "facts": {"capabilities": 4194304, "iocExceptions": 2048})";
    const struct {
        const char *name;
        const char *fault;
        U32 status;
    } cases[] = {{"never", R"({"function": 3, "iocStatus": 4})", 0x4004},
                 {"once", R"({"function": 3, "iocStatus": 4, "times": 1})", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(start(pages(kIoc0, "S", "") + facts + R"(, "faults": [)" + c.fault + "]"), 0u);
        TZ_CTRL_INFO i;
        ASSERT_EQ(info(i), 0u);
        EXPECT_EQ(i.itFactsStatus, c.status);
        EXPECT_EQ(i.maxConcurrentCmds, c.status ? 0 : 9856);
        EXPECT_EQ(i.maxRequestSize, c.status ? 0u : 32u);
        EXPECT_EQ(bit(i, 2120, 30), c.status == 0); // platform security
        EXPECT_EQ(bit(i, 2124, 2), true);           // package stamp reporting: of the device id
        EXPECT_EQ(bit(i, 2381, 2), c.status == 0);  // the mismatch: of the facts
        EXPECT_EQ(std::string(i.productName), "SimHBA 4200-16q");
        exitLib();
    }
}

TEST_F(ItCtrlInfo, NativeReplyLeftUnansweredIsAnOsFailure) {
    ASSERT_EQ(start(pages(kIoc0, "S", "") + R"(, "faults": [{"callback": 27, "function": 4, "pageType": 1, "action": 1,
                                                    "noReply": true, "times": 1}])"),
              0u);
    // Discovery used the one unanswered read; the next works.
    TZ_CTRL_INFO i;
    EXPECT_EQ(info(i), 0u);
    exitLib();
    ASSERT_EQ(start(pages(kIoc0, "S", "") + R"(, "faults": [{"callback": 27, "function": 4, "pageType": 1,
                                                    "action": 1, "noReply": true}])"),
              0u);
    EXPECT_EQ(info(i), 0x8017u);
}

TEST_F(ItCtrlInfo, ControllerNotReadyStatus) {
    ASSERT_EQ(start(pages(kIoc0, "S", "") + R"(, "faults": [{"callback": 27, "function": 4, "pageType": 9, "action": 1,
                                                    "iocStatus": 32, "logInfo": "0x000F0001"}])"),
              0u);
    TZ_CTRL_INFO i;
    EXPECT_EQ(info(i), 0xF0001u);
}

// The firmware-interface page pass-through over the library's page primitives.
class ItPages : public ItCtrlInfo {
protected:
    struct Record {
        ZV_DCMD_INPUT_T in;
        U8 page[31 + 64];
    };
    U32 pass(U8 action, U8 type, U8 number, U8 ext, U32 transfer, Record &r, U32 opcode = 0x07040000) {
        std::memset(&r, 0, sizeof r);
        r.in.opCode = opcode;
        r.in.dataTransferLength = transfer;
        r.in.pData = r.page;
        r.page[0] = action;
        r.page[6] = ext;
        r.page[22] = number;
        r.page[23] = type;
        return send(6, 3, kId, &r.in, sizeof r.in);
    }
};

TEST_F(ItPages, ReadWriteAndPersist) {
    const std::string unit1 = R"(, {"ext": 16, "number": 1, "length": 32, "set": [[18, 1, 10], [19, 1, 5]]})";
    ASSERT_EQ(start(pages(kIoc0, "S", unit1)), 0u);
    Record r;
    ASSERT_EQ(pass(1, 0x0F, 1, 0x10, sizeof r.page, r), 0u);
    EXPECT_EQ(r.page[31 + 18], 10);
    EXPECT_EQ(r.page[4], 8); // extended length in 4-byte units
    // Write current with a changed delay.
    Record w = r;
    w.in.pData = w.page;
    w.page[0] = 2;
    w.page[31 + 18] = 33;
    ASSERT_EQ(send(6, 3, kId, &w.in, sizeof w.in), 0u);
    EXPECT_EQ(count({"inst=0", "action=2", "page=0x10.1"}), 1u);
    std::string state = root.readFile("/esxisim/state.json");
    EXPECT_NE(state.find("0:15.16.1.0:current"), std::string::npos) << state;
    // A later library (another process) reads the written page.
    exitLib();
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    ASSERT_EQ(pass(1, 0x0F, 1, 0x10, sizeof r.page, r), 0u);
    EXPECT_EQ(r.page[31 + 18], 33);
    // NVRAM copy is unchanged.
    ASSERT_EQ(pass(6, 0x0F, 1, 0x10, sizeof r.page, r), 0u);
    EXPECT_EQ(r.page[31 + 18], 10);
}

// A write whose page read answers as another page (the header names page 3,
// which is then read as itself) writes nothing; the contradiction noted says
// which page it answers as.
TEST_F(ItPages, WriteOverAReadOfAnotherPageNamesIt) {
    const std::string units = R"(, {"ext": 16, "number": 1, "length": 32}, {"ext": 16, "number": 3, "length": 32})";
    ASSERT_EQ(start(pages(kIoc0, "S", units) + R"(, "faults": [{"function": 4, "action": 0, "pageType": 16,
                                                    "pageNumber": 1, "reply": true, "set": [[22, 1, 3]]}])"),
              0u);
    Record w;
    std::memset(&w, 0, sizeof w);
    w.in.opCode = 0x07040000;
    w.in.dataTransferLength = sizeof w.page;
    w.in.pData = w.page;
    w.page[0] = 2; // write current
    w.page[4] = 4; // 16 of the page's 32 bytes: the rest as read
    w.page[6] = 0x10;
    w.page[22] = 1;
    w.page[23] = 0x0F;
    failedReads().clear();
    {
        FailedReads::Open answer;
        EXPECT_EQ(send(6, 3, kId, &w.in, sizeof w.in), U32(TOLV_STATUS_INCONSISTENT_ANSWER));
        const FailedRead *f = failedReads().pending();
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->inconsistent);
        EXPECT_EQ(f->what, "page 0x10.1 answers as page 0x10.3");
    }
    failedReads().clear();
    EXPECT_EQ(count({"inst=0", "action=2", "page=0x10.1"}), 0u);
}

// A write reads the page first, with the read action of its kind, whatever
// the caller's bytes cover; the page's bytes after the caller's stay.
TEST_F(ItPages, AWriteReadsThePageFirst) {
    const std::string unit1 = R"(, {"ext": 16, "number": 1, "length": 32, "set": [[18, 1, 10], [19, 1, 5]]})";
    const struct { U8 write, read; } cases[] = {{2, 1}, {4, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.write));
        ASSERT_EQ(start(pages(kIoc0, "S", unit1)), 0u);
        const std::string readAction = "action=" + std::to_string(c.read);
        const size_t reads = count({"inst=0", readAction, "page=0x10.1"});
        Record w;
        // The caller's 64 bytes cover the page's 32.
        ASSERT_EQ(pass(c.write, 0x0F, 1, 0x10, sizeof w.page, w), 0u);
        EXPECT_EQ(count({"inst=0", readAction, "page=0x10.1"}), reads + 1);
        EXPECT_EQ(count({"inst=0", "action=" + std::to_string(c.write), "page=0x10.1"}), 1u);
        exitLib();
    }
}

// A page whose header read fails answers an invalid page (0x8111), whatever
// the header read answered, and nothing more is asked; a header read that
// failed other than as a page the controller does not have stays a failed
// read of the command, with its own status.
TEST_F(ItPages, PassThroughByAHeaderThatCannotBeRead) {
    const std::string unit1 = R"(, {"ext": 16, "number": 1, "length": 32})";
    const struct {
        const char *what, *fault;
        U32 pending; // the status of the command's failed read, 0 none
    } cases[] = {
        {"IOC status 4", R"({"function": 4, "action": 0, "pageType": 16, "pageNumber": 1, "iocStatus": 4})", 0x4004},
        {"EIO", R"({"function": 4, "action": 0, "pageType": 16, "pageNumber": 1, "errno": "EIO"})", 0x8017},
        {"no such page", R"({"function": 4, "action": 0, "pageType": 16, "pageNumber": 1, "iocStatus": 34})", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(start(pages(kIoc0, "S", unit1) + R"(, "faults": [)" + c.fault + "]"), 0u);
        for (U8 action : {0, 1, 6, 2, 4}) {
            SCOPED_TRACE(static_cast<int>(action));
            failedReads().clear();
            {
                const FailedReads::Open answer;
                Record r;
                EXPECT_EQ(pass(action, 0x0F, 1, 0x10, sizeof r.page, r), 0x8111u);
                const FailedRead *f = failedReads().pending();
                if (c.pending == 0) {
                    EXPECT_EQ(f, nullptr);
                } else {
                    ASSERT_NE(f, nullptr);
                    EXPECT_EQ(f->status, c.pending);
                }
            }
            failedReads().clear();
        }
        for (const char *other : {"action=1", "action=6", "action=2", "action=4"})
            EXPECT_EQ(count({"inst=0", other, "page=0x10.1"}), 0u) << other;
        exitLib();
    }
}

TEST_F(ItPages, EdgeCases) {
    ASSERT_EQ(start(pages(kIoc0, "S", "")), 0u);
    Record r;
    EXPECT_EQ(pass(1, 9, 0, 0, 31, r), 0x800Cu);
    EXPECT_EQ(pass(1, 9, 3, 0, sizeof r.page, r), 0x8111u); // no such page
    size_t before = count({"inst=0", "fn=0x04"});
    EXPECT_EQ(pass(7, 9, 0, 0, sizeof r.page, r), 0u);
    EXPECT_EQ(count({"inst=0", "fn=0x04"}) - before, 1u); // the size query only
    EXPECT_EQ(pass(1, 9, 0, 0, sizeof r.page, r, 0x01010000), 0x800Eu);
    // A request for more than the record holds is cut to the record.
    Record small;
    ASSERT_EQ(pass(1, 9, 0, 0, 31 + 16, small), 0u);
    EXPECT_EQ(small.page[21], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(small.page + 31), 4), std::string("\0\x13\0\x19", 4));
}

// Manufacturing page 7 that holds two connector entries while NumPhys reads 8.
TEST_F(ItPages, ShortConnectorPageLowersNumPhys) {
    ASSERT_EQ(start(pages(kIoc0, "S",
                          R"(, {"type": 9, "number": 7, "length": 92, "set": [[32, 1, 8], [57, 1, 9], [85, 1, 2]]})")),
              0u);
    U8 *page = static_cast<U8 *>(std::calloc(1, 64));
    ASSERT_EQ(parvelit::GetManufacturingPage7(kId, &page, 1), 0u);
    EXPECT_EQ(page[32], 2);
    std::free(page);
    // The second entry's receptacle lies in 1..8: enclosures can be enumerated.
    TZ_CTRL_INFO i;
    ASSERT_EQ(info(i), 0u);
    EXPECT_TRUE(bit(i, 1504, 21));
}

TEST_F(ItPages, SizeIsAskedOncePerPage) {
    ASSERT_EQ(start(pages(kIoc0, "S", "")), 0u);
    U8 *page = static_cast<U8 *>(std::calloc(1, 76));
    size_t headers = count({"inst=0", "action=0", "page=0x09.0"});
    size_t reads = count({"inst=0", "action=1", "page=0x09.0"});
    ASSERT_EQ(parvelit::GetManufacturingPage0(kId, &page), 0u);
    ASSERT_EQ(parvelit::GetManufacturingPage0(kId, &page), 0u);
    std::free(page);
    EXPECT_EQ(count({"inst=0", "action=0", "page=0x09.0"}), headers);
    EXPECT_EQ(count({"inst=0", "action=1", "page=0x09.0"}), reads + 2);
    parvelit::ZV_IT_CONFIG_PAGE_T icp;
    U8 buf[76];
    parvelit::InitConfigPage(&icp, kId, 9, 0, 0, 0, buf, sizeof buf);
    EXPECT_EQ(parvelit::GetConfigPage(&icp, 2, ReadKind::RestsOn), 0x8019u);
    // A page whose size is not known yet: a write action sends no header request either.
    const size_t sent = journal().size();
    parvelit::InitConfigPage(&icp, kId, 9, 7, 0, 0, buf, sizeof buf);
    EXPECT_EQ(parvelit::GetConfigPage(&icp, 2, ReadKind::RestsOn), 0x8019u);
    EXPECT_EQ(journal().size(), sent);
}

// Inside a request that may hold, a page read before in the same generation
// is given back; a page write, a new generation or a caller that rejects it
// reads it again.
TEST_F(ItPages, ReadOncePerRequestThatMayHold) {
    ASSERT_EQ(start(pages(kIoc0, "S", "")), 0u);
    U8 *page = static_cast<U8 *>(std::calloc(1, 76));
    auto reads = [this] { return count({"inst=0", "action=1", "page=0x09.0"}); };
    auto read = [&page] {
        std::memset(page, 0xEE, 76);
        EXPECT_EQ(parvelit::GetManufacturingPage0(kId, &page), 0u);
        return std::string(reinterpret_cast<const char *>(page), 76);
    };
    const size_t before = reads();
    HeldAnswers &held = heldAnswers();
    held.mayHold = true;
    const std::string first = read();
    EXPECT_EQ(read(), first);
    EXPECT_EQ(reads(), before + 1);
    // A caller's check that accepts the page leaves it held; one that does
    // not drops it, and the next read asks the controller.
    {
        HeldCheck check;
        EXPECT_EQ(read(), first);
        check.accept();
    }
    {
        HeldCheck check;
        EXPECT_EQ(read(), first);
    }
    EXPECT_EQ(reads(), before + 1);
    EXPECT_EQ(read(), first);
    EXPECT_EQ(read(), first);
    EXPECT_EQ(reads(), before + 2);
    parvelit::ZV_IT_CONFIG_PAGE_T icp;
    parvelit::InitConfigPage(&icp, kId, 9, 0, 0, 0, page, 76);
    parvelit::WriteConfigPage(&icp, 2);
    EXPECT_EQ(read(), first);
    EXPECT_EQ(reads(), before + 3);
    ++held.generation;
    read();
    EXPECT_EQ(reads(), before + 4);
    // That the controller has no such page is held too; other failures are
    // asked again.
    const size_t absent = count({"inst=0", "page=0x09.3"});
    parvelit::InitConfigPage(&icp, kId, 9, 3, 0, 0, page, 76);
    EXPECT_EQ(parvelit::GetConfigPage(&icp, 1, ReadKind::RestsOn), 0x4022u);
    parvelit::InitConfigPage(&icp, kId, 9, 3, 0, 0, page, 76);
    EXPECT_EQ(parvelit::GetConfigPage(&icp, 1, ReadKind::RestsOn), 0x4022u);
    EXPECT_EQ(count({"inst=0", "page=0x09.3"}), absent + 1);
    // A page's header is asked once, whatever an earlier read left of the
    // header in the record, and given back whole.
    const size_t headers = count({"inst=0", "action=0", "page=0x09.0"});
    std::vector<std::string> given;
    for (U8 leftOver : {0x00, 0x5A}) {
        parvelit::InitConfigPage(&icp, kId, 9, 0, 0, 0, nullptr, 0);
        icp.request[20] = icp.request[21] = leftOver;
        EXPECT_EQ(parvelit::GetConfigPageSize(&icp, ReadKind::RestsOn), 0u);
        EXPECT_EQ(icp.dataLen, 76u);
        given.emplace_back(reinterpret_cast<const char *>(icp.request), sizeof icp.request);
    }
    EXPECT_EQ(given[1], given[0]);
    EXPECT_EQ(count({"inst=0", "action=0", "page=0x09.0"}), headers + 1);
    // Outside such a request every read is sent.
    held.mayHold = false;
    read();
    EXPECT_EQ(reads(), before + 5);
    std::free(page);
}

// The page readers no request path uses read their page with its length.
TEST_F(ItPages, SpareReaders) {
    const std::string more = R"(, {"type": 9, "number": 2, "length": 12, "set": [[8, 1, 42]]},
        {"type": 9, "number": 10, "length": 104, "set": [[8, 1, 43]]},
        {"type": 9, "number": 19, "length": 48, "set": [[8, 1, 44]]},
        {"type": 9, "number": 30, "length": 40, "set": [[8, 1, 45]]},
        {"type": 0, "number": 3, "length": 12, "set": [[8, 1, 46]]},
        {"type": 0, "number": 8, "length": 40, "set": [[8, 1, 47]]})";
    ASSERT_EQ(start(pages(kIoc0, "S", more)), 0u);
    using Reader = std::function<U32(U8 **)>;
    const struct {
        const char *page;
        U32 length;
        Reader read;
        U8 marker;
    } cases[] = {
        {"0x09.2", 12, [](U8 **p) { return parvelit::GetManufacturingPage2(kId, p, 1); }, 42},
        {"0x09.10", 104, [](U8 **p) { return parvelit::GetManufacturingPage10(kId, p); }, 43},
        {"0x09.19", 48, [](U8 **p) { return parvelit::GetManufacturingPage19(kId, p); }, 44},
        {"0x09.30", 40, [](U8 **p) { return parvelit::GetManufacturingPage30(kId, p); }, 45},
        {"0x00.3", 12, [](U8 **p) { return parvelit::GetIoUnitPage3(kId, p); }, 46},
        {"0x00.8", 40, [](U8 **p) { return parvelit::GetIoUnitPage8(kId, p); }, 47},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        U8 *page = static_cast<U8 *>(std::calloc(1, c.length));
        const size_t before = count({"inst=0", "action=1", std::string("page=") + c.page});
        ASSERT_EQ(c.read(&page), 0u);
        EXPECT_EQ(page[8], c.marker);
        std::free(page);
        EXPECT_EQ(count({"inst=0", "action=1", std::string("page=") + c.page}) - before, 1u);
    }
}

class ItPci : public ItCtrlInfo {};

TEST_F(ItPci, LinkCapabilitiesFromTheDriver) {
    ASSERT_EQ(start(pages(kIoc0, "S", "") + R"(, "ioc": {"bus": 59, "device": 2, "function": 1, "segment": 3},
        "pciConfig": {"set": [[52, 1, 64], [60, 1, 11], [64, 1, 16], [65, 1, 0], [76, 4, "0x12345678"], [82, 4, "0x0000A0B1"]]})"),
              0u);
    TZ_DRV_PCI_INFORMATION pci;
    std::memset(&pci, 0xEE, sizeof pci);
    EXPECT_EQ(send(1, 11, kId, &pci, 111), 0x800Cu);
    ASSERT_EQ(send(1, 11, kId, &pci, sizeof pci), 0u);
    EXPECT_EQ(pci.busNumber, 59u);
    EXPECT_EQ(pci.deviceNumber, 2);
    EXPECT_EQ(pci.functionNumber, 1);
    EXPECT_EQ(pci.domainID, 3u);
    EXPECT_EQ(pci.interruptVector, 11);
    EXPECT_EQ(pci.capability.linkCapability.linkCapability, 0x12345678u);
    EXPECT_EQ(pci.capability.linkStatusCapability.linkStatusCapability, 0x0000A0B1u);
    EXPECT_EQ(pci.pciHeaderInfo.vendorID, 0x1000);
}

// The capability list decides the bus type; the first PCI Express or PCI-X entry wins.
TEST_F(ItPci, BusTypeFromTheCapabilityList) {
    const struct {
        const char *name, *set;
        U8 type;
        const char *logged;
    } cases[] = {
        {"no capabilities", "[[52, 1, 0]]", 1, ""},
        {"power management, then express", "[[52, 1, 64], [64, 1, 1], [65, 1, 80], [80, 1, 16]]", 2,
         "GetPCIBusType: PCI cap Id 0x1\n"},
        {"pci-x", "[[52, 1, 64], [64, 1, 7], [65, 1, 80], [80, 1, 16]]", 3,
         "GetPCIBusType: PCI X bus type detected!! cap Id 0x7\n"},
        {"a list that loops", "[[52, 1, 64], [64, 1, 5], [65, 1, 64]]", 1, "GetPCIBusType: PCI cap Id 0x5\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ini("DEBUGLEVEL=2\n");
        ASSERT_EQ(start(pages(kIoc0, "S", "") + R"(, "pciConfig": {"set": )" + c.set + "}"), 0u);
        U8 type = 0;
        ASSERT_EQ(parvelit::GetPCIBusType(kId, &type), 0u);
        EXPECT_EQ(type, c.type);
        EXPECT_NE(debugLog().find(c.logged), std::string::npos) << debugLog();
        exitLib();
    }
}

// Without the driver's answer the host utility is looked up on PATH (with
// `which`), else run by its fixed path.
TEST_F(ItPci, HostUtilityWhenTheDriverCannot) {
    const std::string fixed = root.at("/usr/libexec/pci-info");
    const std::string hostbinPath = root.env().at("PATH");
    const std::string systemPath = hostbinPath.substr(hostbinPath.find(':') + 1);
    // A `which` that fails, first on PATH.
    root.writeFile("/lookup/which", "#!/bin/sh\nexit 2\n", 0755);
    const struct {
        const char *name;
        std::string path; // PATH while the library runs
        bool fixedThere;  // the fixed path holds the stand-in too
        const char *logged;
    } cases[] = {
        {"found on PATH", hostbinPath, false, ""},
        {"not on PATH", systemPath, true, "GetConfigUtility: Failed to close which pci-info (1)"},
        {"the look-up fails", root.at("/lookup") + ":" + hostbinPath, true,
         "GetConfigUtility: Failed to close which pci-info (2)"},
    };
    root.mkdirs("/usr/libexec");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(fixed.c_str());
        if (c.fixedThere) {
            ASSERT_EQ(symlink((testsupport::hostbinDir() + "/pci-info").c_str(), fixed.c_str()), 0);
        }
        std::remove(root.at("/.hostbin/calls.log").c_str());
        ini("DEBUGLEVEL=2\n");
        std::string space(64, '\0');
        space[1] = 0x10;
        space[2] = 0x42;
        root.fakeDefault("pci-info", space);
        ASSERT_EQ(start(pages(kIoc0, "S", "") + R"(, "ioc": {"bus": 7, "device": 3, "function": 1},
                                              "faults": [{"callback": 17, "rc": -1, "errno": 5}])"),
                  0u);
        testsupport::ScopedEnv path("PATH", c.path);
        TZ_DRV_PCI_INFORMATION pci;
        ASSERT_EQ(send(1, 11, kId, &pci, sizeof pci), 0u);
        EXPECT_EQ(pci.pciHeaderInfo.vendorID, 0x1000);
        EXPECT_EQ(pci.pciHeaderInfo.deviceID, 0x42);
        auto calls = root.fakeCalls("pci-info");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], (std::vector<std::string>{"pci-info", "-b", "7", "-s", "3", "-f", "1", "-c"}));
        if (*c.logged) {
            EXPECT_NE(debugLog().find(c.logged), std::string::npos) << debugLog();
        } else {
            EXPECT_EQ(debugLog().find("GetConfigUtility"), std::string::npos) << debugLog();
        }
        // A utility that fails gives no configuration space.
        root.fakeDefault("pci-info", "", 1);
        EXPECT_EQ(send(1, 11, kId, &pci, sizeof pci), 0x8017u);
        exitLib();
    }
}

// In the service console the utility's exit status is not asked for; a
// utility that cannot be started gives no configuration space.
TEST_F(ItPci, HostUtilityInTheServiceConsole) {
    const struct {
        const char *name, *console;
        bool runnable; // the utility is on PATH
        int exitCode;
        U32 status;
        const char *logged;
    } cases[] = {
        {"exit status ignored", "service", true, 1, 0u, ""},
        {"not started", "service", false, 0, 0x8017u, "GetConfigSpaceFromBSF: popen call failed"},
        {"outside it the exit status counts", "", true, 1, 0x8017u,
         "GetConfigSpaceFromBSF: Failed to close /usr/libexec/pci-info (1)"},
    };
    const std::string hostbinPath = root.env().at("PATH");
    const std::string systemPath = hostbinPath.substr(hostbinPath.find(':') + 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ini("DEBUGLEVEL=2\n");
        std::string space(64, '\0');
        space[1] = 0x10;
        space[2] = 0x42;
        root.fakeDefault("pci-info", space, c.exitCode);
        scenario(std::string("{\"console\": \"") + c.console + "\", \"instances\": [" +
                 ioc(0, pages(kIoc0, "S", "") + R"(, "faults": [{"callback": 17, "rc": -1, "errno": 5}])") + "]}");
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        testsupport::ScopedEnv path("PATH", c.runnable ? hostbinPath : systemPath);
        TZ_DRV_PCI_INFORMATION pci;
        std::memset(&pci, 0, sizeof pci);
        EXPECT_EQ(send(1, 11, kId, &pci, sizeof pci), c.status);
        if (c.status == 0) {
            EXPECT_EQ(pci.pciHeaderInfo.deviceID, 0x42);
        } else {
            EXPECT_NE(debugLog().find(c.logged), std::string::npos) << debugLog();
            EXPECT_NE(debugLog().find("GetPCIInfoFunc: Getting ConfigSpace From BSF failed"), std::string::npos);
        }
        exitLib();
    }
}

// The look-up writes no further than the buffer and refuses a path cut at its end.
TEST_F(ItPci, UtilityLookUpKeepsToItsBuffer) {
    const std::string path = testsupport::hostbinDir() + "/pci-info";
    std::vector<std::string> logged;
    auto log = [&logged](const std::string &line) { logged.push_back(line); };
    for (size_t capacity : {path.size() + 2, path.size() + 1}) {
        SCOPED_TRACE(capacity);
        std::vector<char> buffer(capacity, 'x');
        std::memcpy(buffer.data(), "pci-info", 9);
        const char *found = kelvra::access::GetPathOfUtility(buffer.data(), buffer.size(), log);
        if (capacity == path.size() + 2) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(std::string(found), path);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
    EXPECT_TRUE(logged.empty());
}

} // namespace
} // namespace itlib
