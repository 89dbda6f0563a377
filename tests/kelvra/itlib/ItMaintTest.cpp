// Maintenance requests of the IT library against the simulated IOC: the
// PSoC over the two-wire bus and its bootloader, platform-security
// certificate operations, and the refused programming requests.
#include <cstring>
#include <string>
#include <vector>

#include "ItRoot.h"

namespace itlib {
namespace {

const U32 kId = 0x05000000;

// A firmware image whose version reads `major`.00.00.00 on a controller of message version 0x0206.
std::string firmware(int major, const std::string &more = "", const std::string &pages = standardPages()) {
    return pages + R"(, "facts": {"msgVersion": "0x0206"}, "images": [{"type": 1, "size": 512, "set": [[20, 4, )" +
           std::to_string(major << 24) + R"(]]}])" + more;
}

const char *kPsoc = R"(, "psoc": {"partNumber": [1, 2, 3, 4, 5, 6, 7, 8], "version": [0, 0, 0, 0, 0, 3, 1, 4],
  "siliconId": "0x2E1A1069", "lastRow": 127})";

// A bootloader command packet with its checksum.
std::vector<U8> packet(U8 cmd, const std::vector<U8> &data = {}) {
    std::vector<U8> p = {0x01, cmd, static_cast<U8>(data.size()), static_cast<U8>(data.size() >> 8)};
    p.insert(p.end(), data.begin(), data.end());
    U16 sum = 0;
    for (U8 b : p)
        sum = static_cast<U16>(sum + b);
    const U16 c = static_cast<U16>(1 + ~sum);
    p.push_back(static_cast<U8>(c));
    p.push_back(static_cast<U8>(c >> 8));
    p.push_back(0x17);
    return p;
}

class ItMaint : public ItRoot {
protected:
    U32 psoc(U32 op, void *data = nullptr, U32 size = 0) {
        ZV_LIB_CMD_PARAM_T r = request(ZV_CTRL_CMD_TYPE, ZV_PSOC_OPERATION, kId, data, size);
        r.reserved1 = op;
        return ProcessLibCommandIT(&r);
    }
    U32 dcmd(U32 opCode, std::vector<U8> &rec, U32 length) {
        ZV_DCMD_INPUT_T in;
        std::memset(&in, 0, sizeof in);
        in.opCode = opCode;
        in.dataTransferLength = length;
        in.pData = rec.data();
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_DCMD_PASSTHRU, kId, &in, sizeof in);
    }
};

// The firmware's version, which rests on the IOC facts' message version:
// facts that never answer refuse with their status.
TEST_F(ItMaint, PsocOperationsNeedFirmware24) {
    const std::string unreadFacts = std::string(kPsoc) + R"(, "faults": [{"function": 3, "iocStatus": 4}])";
    struct Case {
        int major;
        U32 op;
        U32 status;
        std::string members = kPsoc;
    } cases[] = {{23, 0, 0x8045}, {24, 4, 0x8037}, {24, 9, 0x8037}, {24, 0, 0}, {24, 0, 0x4004, unreadFacts}};
    for (const Case &c : cases) {
        ASSERT_EQ(startIoc(firmware(c.major, c.members)), 0u);
        const size_t before = count({"fn=0x17"});
        EXPECT_EQ(psoc(c.op), c.status) << c.major << " " << c.op;
        exitLib();
        EXPECT_EQ(count({"fn=0x17"}) - before, c.status ? 0u : 1u) << c.major << " " << c.op;
    }
}

TEST_F(ItMaint, BootloaderExchangeThroughTheReservedBus) {
    ASSERT_EQ(startIoc(firmware(24, kPsoc)), 0u);
    // The controller information read the part number at start.
    const size_t reserves = count({"istwi=0x10", "dev=0x006e01e1", "ioc=0x0000"});
    const size_t releases = count({"istwi=0x11", "ioc=0x0000"});
    std::vector<U8> enter = packet(0x38), answer(15, 0xEE), empty;
    // Reads and writes need the bus reserved.
    EXPECT_EQ(psoc(3, enter.data(), static_cast<U32>(enter.size())), 0x4004u);
    EXPECT_EQ(psoc(2, answer.data(), 0), 0x800Bu);
    EXPECT_EQ(psoc(2, nullptr, 15), 0x800Bu);
    ASSERT_EQ(psoc(0), 0u);
    ASSERT_EQ(psoc(3, enter.data(), static_cast<U32>(enter.size())), 0u);
    ASSERT_EQ(psoc(2, answer.data(), 15), 0u);
    EXPECT_EQ(answer, packet(0x00, {0x69, 0x10, 0x1A, 0x2E, 0x00, 0x01, 0x1E, 0x01}));
    std::vector<U8> row = {0x00, 0x05, 0x00, 0xAA, 0xBB, 0xCC};
    std::vector<U8> program = packet(0x39, row);
    ASSERT_EQ(psoc(3, program.data(), static_cast<U32>(program.size())), 0u);
    std::vector<U8> status(7, 0xEE);
    ASSERT_EQ(psoc(2, status.data(), 7), 0u);
    EXPECT_EQ(status, packet(0x00));
    program[5] ^= 0xFF; // a corrupted checksum is refused by the bootloader, not by the bus
    program[program.size() - 3] ^= 0x01;
    ASSERT_EQ(psoc(3, program.data(), static_cast<U32>(program.size())), 0u);
    ASSERT_EQ(psoc(2, status.data(), 7), 0u);
    EXPECT_EQ(status[1], 0x08);
    ASSERT_EQ(psoc(1), 0u);
    EXPECT_EQ(count({"istwi=0x10", "dev=0x006e01e1", "ioc=0x0000"}) - reserves, 1u);
    EXPECT_EQ(count({"istwi=0x02", "tx=" + std::to_string(program.size()), "cmd=0x39", "row=5", "bytes=3"}), 1u);
    EXPECT_EQ(count({"istwi=0x01", "rx=15", "read=15"}), 1u);
    EXPECT_EQ(count({"istwi=0x11", "ioc=0x0000"}) - releases, 1u);
}

TEST_F(ItMaint, PartNumberAndVersion) {
    // A controller of device id 0x00AF reads the version register instead.
    std::string af = standardPages();
    af.replace(af.find("[14, 2, 230]"), 12, "[14, 2, 175]");
    struct Case {
        std::string scenario;
        U32 status;
        std::string text;
        std::vector<std::string> fields;
    } cases[] = {
        {firmware(24, kPsoc), 0, "12345678", {"istwi=0x01", "dev=0x006001e1", "rx=8"}},
        {firmware(24, kPsoc, af), 0, "00000314", {"istwi=0x01", "dev=0x006001e2", "rx=8"}},
        {firmware(23, kPsoc), 0x8045, "", {"fn=0x17"}},
        {standardPages() + kPsoc, 0x8045, "", {"fn=0x17"}}, // message version 0x0205
    };
    for (const Case &c : cases) {
        ASSERT_EQ(startIoc(c.scenario), 0u);
        const size_t before = count(c.fields);
        char text[32];
        std::memset(text, 'x', sizeof text);
        ZV_LIB_CMD_PARAM_T r = request(ZV_CTRL_CMD_TYPE, ZV_PSOC_GETPSOCPARTNUM, kId, text, sizeof text);
        EXPECT_EQ(ProcessLibCommandIT(&r), c.status) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(std::string(text), c.text);
            EXPECT_EQ(count(c.fields) - before, 1u);
        } else {
            EXPECT_EQ(count(c.fields) - before, 0u);
            EXPECT_EQ(text[0], 'x');
        }
        exitLib();
    }
}

// The controller information shows the PSoC as a component with its part
// number and firmware version, read once.
TEST_F(ItMaint, PsocInTheControllerInformation) {
    std::string af = standardPages();
    af.replace(af.find("[14, 2, 230]"), 12, "[14, 2, 175]");
    const struct {
        const char *what;
        std::string scenario;
        std::string version, part;
        U16 firmware;
    } cases[] = {
        {"part number register", firmware(24, kPsoc), "12345678", "12345", 678},
        {"version register of device 0x00AF", firmware(24, kPsoc, af), "00000314", "00000", 314},
        {"firmware 23", firmware(23, kPsoc), "", "", 0},
        {"message version 0x0205", standardPages() + kPsoc, "", "", 0},
        // A bus with nothing on it: the register's read fails, and the
        // information stands without a PSoC.
        {"no PSoC answers", firmware(24), "", "", 0},
        {"no PSoC answers at the version register", firmware(24, "", af), "", "", 0},
        {"a part number of zeros",
         firmware(24, R"(, "psoc": {"partNumber": [0, 0, 0, 0, 0, 0, 0, 0], "version": [0, 0, 0, 0, 0, 0, 0, 0]})"), "",
         "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(startIoc(c.scenario), 0u);
        for (int round = 0; round < 2; ++round) {
            TZ_CTRL_INFO info;
            std::memset(&info, 0, sizeof info);
            ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, kId, &info, sizeof info), 0u);
            std::string version = "";
            for (U32 i = 0; i < info.imageComponentCount && i < 8; ++i)
                if (std::strncmp(reinterpret_cast<const char *>(info.imageComponent[i].name), "PSOC", 4) == 0)
                    version = reinterpret_cast<const char *>(info.imageComponent[i].version);
            EXPECT_EQ(version, c.version);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(info.pSoCPartNumber)), c.part);
            const bool shown = !c.version.empty();
            EXPECT_EQ((info.adapterOperations5 >> 11) & 1, shown ? 1u : 0u);
            EXPECT_EQ((info.adapterOperations6 >> 10) & 1, shown ? 1u : 0u);
            EXPECT_EQ((info.adapterOperations6 >> 13) & 1, shown ? 1u : 0u);
            EXPECT_EQ(info.pSoCFirmwareVer, c.firmware);
        }
        // Read once per controller: the second information read sends nothing more.
        if (!c.version.empty()) {
            EXPECT_EQ(count({"istwi=0x01", "rx=8"}), 1u);
        }
        exitLib();
        root.writeFile("/esxisim/journal.log", "");
    }
}

TEST_F(ItMaint, FailedPartNumberReadStillReleasesTheBus) {
    // The start reads the part number with three toolbox calls; the read of
    // the request below is the fifth.
    ASSERT_EQ(startIoc(firmware(24, std::string(kPsoc) +
                                        R"(, "faults": [{"function": 23, "after": 4, "times": 1, "iocStatus": 4}])")),
              0u);
    const size_t releases = count({"istwi=0x11", "ioc=0x0000"});
    char text[16] = "unchanged";
    ZV_LIB_CMD_PARAM_T r = request(ZV_CTRL_CMD_TYPE, ZV_PSOC_GETPSOCPARTNUM, kId, text, sizeof text);
    EXPECT_EQ(ProcessLibCommandIT(&r), 0x4004u);
    EXPECT_EQ(std::string(text), "unchanged");
    EXPECT_EQ(count({"istwi=0x11", "ioc=0x0000"}) - releases, 1u);
}

TEST_F(ItMaint, ProgrammingRequestsAreRefused) {
    ASSERT_EQ(startIoc(firmware(24, kPsoc)), 0u);
    const size_t before = count({"fn=0x17"});
    std::vector<U8> d(64, 0);
    EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_SPD_PROGRAMMING, kId, d.data(), 64), 0x800Du);
    EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_SBR_PROGRAMMING, kId, d.data(), 64), 0x800Du);
    EXPECT_EQ(count({"fn=0x17"}) - before, 0u);
}

TEST_F(ItMaint, PlatformSecurity) {
    ASSERT_EQ(startIoc(firmware(24, R"(, "csrLength": 300)")), 0u);
    const size_t before = count({"fn=0x17"});
    std::vector<U8> csr(1312, 0);
    csr[0] = 1;
    csr[1] = 2;
    csr[8] = 0x10;  // asymmetric algorithm
    csr[12] = 0x02; // hash algorithm
    csr[16] = 5;    // subject name length
    std::memcpy(&csr[24], "CN=x1", 5);
    EXPECT_EQ(dcmd(0x01300100, csr, 1311), 0x800Cu);
    EXPECT_EQ(count({"fn=0x17"}) - before, 0u);
    ASSERT_EQ(dcmd(0x01300100, csr, 1312), 0u);
    EXPECT_EQ(csr[280] | csr[281] << 8, 300);
    EXPECT_EQ(csr[288], '0');
    EXPECT_EQ(csr[288 + 299], '9');
    EXPECT_EQ(count({"psec=1", "group=1", "slot=2", "w16=0x10", "out=5"}), 1u);
    csr[16] = 0x01; // a name length beyond the record's 256 bytes is refused
    csr[17] = 0x01;
    EXPECT_EQ(dcmd(0x01300100, csr, 1312), 0x800Cu);
    std::vector<U8> chain(4104, 0x5A);
    chain[2] = 1; // sealed
    EXPECT_EQ(dcmd(0x01300200, chain, 4103), 0x800Cu);
    ASSERT_EQ(dcmd(0x01300200, chain, 4104), 0u);
    EXPECT_EQ(count({"psec=2", "w16=0x1", "out=4096"}), 1u);
    std::vector<U8> slot = {0, 3, 1, 0, 0, 0, 0, 0};
    ASSERT_EQ(dcmd(0x01300300, slot, 8), 0u);
    EXPECT_EQ(count({"psec=3", "slot=3", "w16=0xffff", "out=0"}), 1u);
    exitLib();
    // A firmware that answers no signing request leaves the length 0.
    ASSERT_EQ(startIoc(firmware(24)), 0u);
    csr[16] = 5;
    csr[17] = 0;
    csr[280] = 0xEE;
    ASSERT_EQ(dcmd(0x01300100, csr, 1312), 0u);
    EXPECT_EQ(csr[280] | csr[281] << 8, 0);
}

} // namespace
} // namespace itlib
