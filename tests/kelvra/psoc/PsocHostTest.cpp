// The PSoC bootloader host over a scripted chip: exact packets, response
// parsing, image lines, and the bootload operations and actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "PsocImageGen.h"
#include "psoc/cybtldr_api.h"
#include "psoc/cybtldr_api2.h"
#include "psoc/cybtldr_command.h"
#include "psoc/cybtldr_parse.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two digits per byte and drops an odd last one. Writing the test as i + 1 < size() also
// keeps an empty string from wrapping around below zero.
Bytes bytesOf(const std::string &hex) {
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// A response packet in the current checksum type.
Bytes reply(uint8_t status, const Bytes &data = {}) {
    // The frame is start byte, status, length with the low byte first, data, checksum and end
    // byte, so seven bytes surround the data. reply(0) sums to 1, its two's complement is 0xFFFF,
    // and the packet is 01 00 00 00 FF FF 17.
    Bytes p = {0x01, status, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
    p.insert(p.end(), data.begin(), data.end());
    // Uses the checksum type set in the library at this moment, so a test that changes the type
    // has to do so before it builds its answers.
    const uint16_t c = CyBtldr_ComputeChecksum16bit(p.data(), static_cast<uint32_t>(p.size()));
    p.push_back(static_cast<uint8_t>(c));
    p.push_back(static_cast<uint8_t>(c >> 8));
    p.push_back(0x17);
    return p;
}

// The scripted chip: every written packet is kept; reads take the next
// scripted answer (all zero when none is left).
struct Chip {
    // The state is global because the transport callbacks are plain functions without a context
    // argument. Assigning a fresh Chip() resets the script, the counters and the records together.
    std::vector<Bytes> written;
    std::deque<Bytes> answers;
    // A value other than zero makes the matching callback fail with that code, which the host then
    // reports with 0x2000 added.
    int openResult = 0, writeResult = 0, readResult = 0;
    int opens = 0, closes = 0;
    std::vector<std::string> progress;
} chip;

int chipOpen() {
    // Counts the attempt, so a failing open is counted too.
    ++chip.opens;
    return chip.openResult;
}
int chipClose() {
    ++chip.closes;
    return 0;
}
int chipWrite(unsigned char *b, int n) {
    // The packet is kept before the result is returned, so a failing write still shows what the
    // host tried to send.
    chip.written.emplace_back(b, b + n);
    return chip.writeResult;
}
int chipRead(unsigned char *b, int n) {
    // Clearing first gives a read without a scripted answer a defined content: all zero, which
    // fails the check of the start byte and comes out as result 4.
    std::memset(b, 0, static_cast<size_t>(n));
    // A failing read does not use up an answer; it stays queued for the next call.
    if (chip.readResult)
        return chip.readResult;
    if (!chip.answers.empty()) {
        const Bytes &a = chip.answers.front();
        // Copies at most n bytes. What does not fit is lost, because the whole answer is taken off
        // the queue afterwards.
        std::memcpy(b, a.data(), std::min<size_t>(a.size(), static_cast<size_t>(n)));
        chip.answers.pop_front();
    }
    return 0;
}
void progressOf(unsigned char app, unsigned char array, unsigned int row) {
    // One entry per report, for example "2/0/16" for application 2, array 0 and row 0x10, in
    // decimal.
    chip.progress.push_back(std::to_string(app) + "/" + std::to_string(array) + "/" + std::to_string(row));
}

const uint32_t kSiliconId = 0x2E1A1069;
// The silicon id travels low byte first, so 69 10 1A 2E is 0x2E1A1069. The three version bytes 01
// 1E 01 are read the same way and give 0x011E01.
const Bytes kEnterData = {0x69, 0x10, 0x1A, 0x2E, 0x00, 0x01, 0x1E, 0x01}; // id, rev 0, version 1.30.1

// The library keeps the running operation, the open image and the checksum type between calls, so
// each test has to start from and return to a known state.
class PsocHost : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before everything else, so packets and answers left by an earlier test cannot
        // shift the script.
        chip = Chip();
        CyBtldr_SetCheckSumType(SUM_CHECKSUM);
        comm = {chipOpen, chipClose, chipRead, chipWrite, 128};
    }
    void TearDown() override {
        // Ending may still send an exit packet through comm and chip, so it is done here while
        // both exist. Its result is ignored, since many tests have no operation open by now.
        CyBtldr_EndBootloadOperation();
        CyBtldr_CloseDataFile();
        CyBtldr_SetCheckSumType(SUM_CHECKSUM);
    }
    // The enter answer is appended to the queue, so call this before queueing others. The enter
    // packet stays in chip.written, and tests that count later packets clear the list afterwards.
    int start() {
        chip.answers.push_back(reply(0, kEnterData));
        uint32_t ver = 0;
        return CyBtldr_StartBootloadOperation(&comm, kSiliconId, 0, &ver, nullptr);
    }
    // Commands of the written packets, in order.
    std::vector<uint8_t> commands() const {
        std::vector<uint8_t> c;
        // The command code is the second byte of a packet, after the start byte. A packet too
        // short to have one is listed as 0.
        for (const Bytes &w : chip.written)
            c.push_back(w.size() > 1 ? w[1] : 0);
        return c;
    }
    CyBtldr_CommunicationsData comm{};
};

TEST_F(PsocHost, PacketsAreFramedWithTheirChecksum) {
    uint8_t buf[BTLDR_PACKET_MAX];
    uint32_t size = 0, res = 0;
    CyBtldr_CreateVerifyRowCmd(0, 0x0102, buf, &size, &res);
    // Worked through: 01 + 3A + 03 + 00 + 00 + 02 + 01 is 0x41, and 0x10000 - 0x41 is 0xFFBF, sent
    // as BF FF. The row 0x0102 also goes low byte first. The expected answer of 8 bytes is the
    // frame of seven and one checksum byte.
    EXPECT_EQ(Bytes(buf, buf + size), bytesOf("013A03000002"
                                              "01BFFF17"));
    EXPECT_EQ(res, 8u);
    struct Case {
        const char *what;
        bool crc;
        const uint8_t *key;
        uint32_t size, res;
        uint16_t length;
    };
    const uint8_t key[6] = {1, 2, 3, 4, 5, 6};
    // The key adds its six bytes to the packet, 7 + 6 = 13, and to the length field, while the
    // answer stays at 15: the frame and eight bytes of chip data.
    const Case cases[] = {
        {"enter without key", false, nullptr, 7, 15, 0},
        {"enter with key", false, key, 13, 15, 6},
        {"enter without key, CRC", true, nullptr, 7, 15, 0},
    };
    for (const Case &c : cases) {
        CyBtldr_SetCheckSumType(c.crc ? CRC_CHECKSUM : SUM_CHECKSUM);
        CyBtldr_CreateEnterBootLoaderCmd(buf, &size, &res, c.key);
        EXPECT_EQ(size, c.size) << c.what;
        EXPECT_EQ(res, c.res) << c.what;
        EXPECT_EQ(buf[2] | buf[3] << 8, c.length) << c.what;
        EXPECT_EQ(buf[0], 0x01) << c.what;
        EXPECT_EQ(buf[1], 0x38) << c.what;
        EXPECT_EQ(buf[size - 1], 0x17) << c.what;
        if (c.key) {
            EXPECT_EQ(Bytes(buf + 4, buf + 10), Bytes(key, key + 6)) << c.what;
        }
    }
    // With the CRC the packet carries the checksum most significant byte first.
    CyBtldr_SetCheckSumType(CRC_CHECKSUM);
    CyBtldr_CreateEnterBootLoaderCmd(buf, &size, &res, nullptr);
    const uint8_t head[4] = {0x01, 0x38, 0x00, 0x00};
    // The CRC covers the four bytes in front of it. The function returns it with its two bytes
    // swapped, so the packet writer can store the low byte first in both modes and still get the
    // CRC order: 0x906E comes back as 0x6E90, and 90 is sent before 6E.
    const uint16_t crc = CyBtldr_ComputeChecksum16bit(head, 4);
    EXPECT_EQ(buf[4], crc & 0xFF);
    EXPECT_EQ(buf[5], crc >> 8);
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(CyBtldr_ComputeChecksum16bit(check, 9), 0x6E90); // 0x906E swapped
    // No data gives 0 and not some inverted start value.
    EXPECT_EQ(CyBtldr_ComputeChecksum16bit(check, 0), 0x0000);
    CyBtldr_SetCheckSumType(SUM_CHECKSUM);
    // The nine digits 0x31 to 0x39 add up to 9 * 0x35 = 0x1DD, and the result is the two's
    // complement of that.
    EXPECT_EQ(CyBtldr_ComputeChecksum16bit(check, 9), static_cast<uint16_t>(0x10000 - 0x1DD));
    // This is the known check value of CRC-32C for the nine digits, so the 32-bit checksum uses
    // the Castagnoli polynomial and not that of zlib.
    EXPECT_EQ(CyBtldr_ComputeChecksum32bit(check, 9), 0xE3069283u);
    EXPECT_EQ(CyBtldr_ComputeChecksum32bit(check, 0), 0u);
}

// Pins the exact bytes of each command, the length of the answer the host will wait for, and the
// largest packet that can be built.
TEST_F(PsocHost, CommandsCarryTheirFields) {
    uint8_t buf[BTLDR_PACKET_MAX];
    uint32_t size = 0, res = 0;
    const uint8_t data[3] = {0xAA, 0xBB, 0xCC};
    const uint8_t meta[8] = {0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
    struct Case {
        const char *what;
        // The builders write into the shared buf, size and res captured by reference, so a result
        // has to be checked before the next one runs.
        std::function<int()> build;
        // Blanks only separate the fields for the reader and are removed before the comparison.
        // Numbers go low byte first: program data has the length 0x000B, that is four bytes of
        // address, four of checksum and the three data bytes.
        const char *head; // the packet without checksum and end byte
        // Seven for the frame plus the data of the answer, so the flash size with two 16-bit rows
        // gives 11. Zero is for exit and sync, for which no answer is expected.
        uint32_t res;
    } cases[] = {
        {"exit", [&] { return CyBtldr_CreateExitBootLoaderCmd(buf, &size, &res); }, "013B0000", 0},
        {"sync", [&] { return CyBtldr_CreateSyncBootLoaderCmd(buf, &size, &res); }, "01350000", 0},
        {"enter v1", [&] { return CyBtldr_CreateEnterBootLoaderCmd_v1(buf, &size, &res, 0x12345678); },
         "013806007856341200 00", 15},
        {"program row", [&] { return CyBtldr_CreateProgramRowCmd(1, 0x0304, data, 3, buf, &size, &res); },
         "01390600010403AABBCC", 7},
        {"erase row", [&] { return CyBtldr_CreateEraseRowCmd(2, 0x0010, buf, &size, &res); }, "013403000210 00", 7},
        {"flash size", [&] { return CyBtldr_CreateGetFlashSizeCmd(5, buf, &size, &res); }, "0132010005", 11},
        {"send data", [&] { return CyBtldr_CreateSendDataCmd(data, 3, buf, &size, &res); }, "01370300AABBCC", 7},
        {"verify checksum", [&] { return CyBtldr_CreateVerifyChecksumCmd(buf, &size, &res); }, "01310000", 8},
        {"verify checksum v1", [&] { return CyBtldr_CreateVerifyChecksumCmd_v1(1, buf, &size, &res); }, "0131010001",
         8},
        {"app status", [&] { return CyBtldr_CreateGetAppStatusCmd(1, buf, &size, &res); }, "0133010001", 9},
        {"set active", [&] { return CyBtldr_CreateSetActiveAppCmd(0, buf, &size, &res); }, "0136010000", 7},
        {"program data",
         [&] { return CyBtldr_CreateProgramDataCmd(0x10002000, 0xDEADBEEF, data, 3, buf, &size, &res); },
         "0149 0B00 00200010 EFBEADDE AABBCC", 7},
        {"verify data", [&] { return CyBtldr_CreateVerifyDataCmd(0x40, 0x01020304, data, 1, buf, &size, &res); },
         "014A 0900 40000000 04030201 AA", 7},
        {"erase data", [&] { return CyBtldr_CreateEraseDataCmd(0x00012000, buf, &size, &res); }, "014404000020 0100",
         7},
        {"metadata", [&] { return CyBtldr_CreateSetApplicationMetadataCmd(1, meta, buf, &size, &res); },
         "014C0900 01 0010000000020000", 7},
        {"initial vector", [&] { return CyBtldr_CreateSetEncryptionInitialVectorCmd(data, 2, buf, &size, &res); },
         "014D0200AABB", 7},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(c.build(), 0) << c.what;
        std::string want = c.head;
        want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
        // The last three bytes, two of checksum and the end byte, are cut off here and checked on
        // their own below.
        EXPECT_EQ(psoctest::hexOf(Bytes(buf, buf + size - 3)), want) << c.what;
        EXPECT_EQ(res, c.res) << c.what;
        EXPECT_EQ(CyBtldr_ComputeChecksum16bit(buf, size - 3), buf[size - 3] | buf[size - 2] << 8) << c.what;
        EXPECT_EQ(buf[size - 1], 0x17) << c.what;
    }
    // A packet beyond the command buffer is not built.
    const Bytes big(BTLDR_PACKET_MAX, 0x11);
    // Seven bytes go to the frame, so BTLDR_PACKET_MAX - 7 is the most data a packet can take. One
    // byte more is refused with an error and not cut short.
    EXPECT_EQ(CyBtldr_CreateSendDataCmd(big.data(), BTLDR_PACKET_MAX - 6, buf, &size, &res), BTLDR_ERR_LENGTH);
    EXPECT_EQ(CyBtldr_CreateSendDataCmd(big.data(), BTLDR_PACKET_MAX - 7, buf, &size, &res), 0);
    EXPECT_EQ(size, BTLDR_PACKET_MAX);
}

// The table fixes the order of the checks. A wrong received size wins over everything (3, even
// with status 3 in the packet), then a status other than zero gives 0x4000 plus the status, and
// only then do start byte, length field and end byte count (4). The status is handed out in all of
// these cases.
TEST_F(PsocHost, ResponsesAreCheckedInOrder) {
    struct Case {
        const char *what;
        Bytes packet;
        int size; // received size; -1 the packet's own
        int result;
        uint8_t status;
    } cases[] = {
        {"good", reply(0), -1, 0, 0},
        {"status 5, right length", reply(5), -1, 0x4005, 5},
        {"one byte short, status 3", Bytes{0x01, 0x03, 0x00, 0x00, 0xFC, 0xFF}, -1, 3, 3},
        {"one byte long", reply(0), 8, 3, 0},
        {"start byte", Bytes{0x02, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x17}, -1, 4, 0},
        {"end byte", Bytes{0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x18}, -1, 4, 0},
        {"length field", Bytes{0x01, 0x00, 0x01, 0x00, 0xFE, 0xFF, 0x17}, -1, 4, 0},
        {"status wins over a bad frame", Bytes{0x00, 0x07, 0x09, 0x00, 0x00, 0x00, 0x00}, -1, 0x4007, 7},
    };
    for (Case &c : cases) {
        // A value that no packet here carries, so a status that was not written would show.
        uint8_t status = 0xEE;
        const uint32_t n = c.size < 0 ? static_cast<uint32_t>(c.packet.size()) : static_cast<uint32_t>(c.size);
        // The case of one byte too many claims 8 bytes for a packet of 7. Padding the buffer gives
        // the parser real memory for the size it is told; the maximum keeps other packets from
        // being shortened.
        c.packet.resize(std::max<size_t>(c.packet.size(), n), 0);
        EXPECT_EQ(CyBtldr_ParseDefaultCmdResult(c.packet.data(), n, &status), c.result) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
    }
    uint32_t id = 0, ver = 0;
    uint8_t rev = 0, status = 0;
    // Eight different bytes make a mixed-up field visible: four for the id, one for the revision
    // and three for the version, each number low byte first.
    const Bytes enter = reply(0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    ASSERT_EQ(CyBtldr_ParseEnterBootLoaderCmdResult(enter.data(), 15, &id, &rev, &ver, &status), 0);
    EXPECT_EQ(id, 0x04030201u);
    EXPECT_EQ(rev, 5);
    EXPECT_EQ(ver, 0x080706u);
    uint16_t first = 0, last = 0;
    // First and last row are 16 bits each, low byte first, so FF 01 is 0x1FF.
    const Bytes flash = reply(0, {0x10, 0x00, 0xFF, 0x01});
    ASSERT_EQ(CyBtldr_ParseGetFlashSizeCmdResult(flash.data(), 11, &first, &last, &status), 0);
    EXPECT_EQ(first, 0x10);
    EXPECT_EQ(last, 0x1FF);
    // Set to 9 because the answer holds 0 and 1; both must come from the packet.
    uint8_t valid = 9, active = 9;
    const Bytes app = reply(0, {0x00, 0x01});
    ASSERT_EQ(CyBtldr_ParseGetAppStatusCmdResult(app.data(), 9, &valid, &active, &status), 0);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(active, 1);
}

// Here the packet may be shorter than the read that delivered it, so the parser has to trust the
// length field only as far as the received size allows. All the rejected packets give 15,
// whichever check fails.
TEST_F(PsocHost, StatusPacketMustFitWhatWasReceived) {
    const Bytes good = reply(0x0B);
    // Nine bytes with its two data bytes: a read of 15 holds it whole, a read of 8 cuts off the
    // end byte.
    const Bytes withData = reply(0x00, {0xAA, 0xBB});
    Bytes longLength = good;
    longLength[2] = 0xFF; // claims 255 data bytes
    // Both bytes together make the field 0xFFFF, far beyond the seven bytes received. The end must
    // not be looked up at that distance.
    longLength[3] = 0xFF;
    Bytes badSum = good;
    badSum[4] ^= 1;
    Bytes badEnd = good;
    badEnd[6] = 0x18;
    struct Case {
        const char *what;
        const uint8_t *packet;
        int size;
        int result;
    } cases[] = {
        {"missing", nullptr, 7, 15},
        {"short", good.data(), 6, 15},
        {"good", good.data(), 7, 0},
        {"good inside a longer read", withData.data(), 15, 0},
        {"data cut by the read", withData.data(), 8, 15},
        {"length beyond the read", longLength.data(), 7, 15},
        {"checksum", badSum.data(), 7, 15},
        {"end byte", badEnd.data(), 7, 15},
    };
    Bytes padded = withData;
    // The table claims 15 bytes for a packet of nine, so the pointer is moved to a copy that
    // really has 15. The index 3 is the place of "good inside a longer read" and has to follow if
    // cases are put in front of it.
    padded.resize(15, 0);
    cases[3].packet = padded.data();
    for (const Case &c : cases) {
        uint8_t status = 0xEE;
        EXPECT_EQ(CyBtldr_TryParseParketStatus(c.packet, c.size, &status), c.result) << c.what;
        // The status is compared only for accepted packets.
        if (c.result == 0) {
            EXPECT_EQ(status, c.packet[1]) << c.what;
        }
    }
}

TEST_F(PsocHost, ImageLines) {
    struct Case {
        const char *what;
        std::string image;
        // Result 0 is a line, 2 the end of the image and 3 a line too long for the buffer. Text
        // without a closing line feed is reported as the end and not as a line. The longest line
        // taken has BTLDR_LINE_MAX - 2 characters before its line feed.
        std::vector<std::pair<int, std::string>> reads; // result, line
    } cases[] = {
        {"CR LF stripped", "AB\r\nCD\n", {{0, "AB"}, {0, "CD"}, {2, ""}}},
        {"last line without line feed", "AB\nCD", {{0, "AB"}, {2, ""}, {2, ""}}},
        {"empty line", "\r\n", {{0, ""}, {2, ""}}},
        {"longest line", std::string(BTLDR_LINE_MAX - 2, 'A') + "\n", {{0, std::string(BTLDR_LINE_MAX - 2, 'A')}}},
        {"line too long", std::string(BTLDR_LINE_MAX - 1, 'A') + "\nAB\n", {{3, ""}}},
    };
    std::vector<char> line(BTLDR_LINE_MAX);
    uint32_t len = 0;
    // Holds only while no image is open, which the TearDown of the test before sees to.
    EXPECT_EQ(CyBtldr_ReadLine(&len, line.data()), 1); // no image
    for (const Case &c : cases) {
        CyBtldr_OpenDataFile(c.image.data(), static_cast<uint32_t>(c.image.size()));
        for (const auto &r : c.reads) {
            const int rc = CyBtldr_ReadLine(&len, line.data());
            EXPECT_EQ(rc, r.first) << c.what;
            // The buffer is compared only after a successful read, so the empty strings beside the
            // other results are just fillers.
            if (rc == 0 && r.first == 0) {
                EXPECT_EQ(std::string(line.data(), len), r.second) << c.what;
            }
        }
        CyBtldr_CloseDataFile();
    }
    const std::string two = "AB\nCD\n";
    CyBtldr_OpenDataFile(two.data(), 6);
    // Offset 3 is the C, the first character after the line feed of "AB".
    CyBtldr_Seek(3);
    EXPECT_EQ(CyBtldr_Tell(), 3u);
    ASSERT_EQ(CyBtldr_ReadLine(&len, line.data()), 0);
    EXPECT_EQ(std::string(line.data(), len), "CD");
    // Reading the last line already brings the position to the end; no further read is needed to
    // notice it.
    EXPECT_TRUE(CyBtldr_Eof());
    CyBtldr_Seek(99);
    // A position beyond the image is held at its size, 6, so a later read finds the end and not
    // memory behind it.
    EXPECT_EQ(CyBtldr_Tell(), 6u);
}

TEST_F(PsocHost, HeaderAndRowLines) {
    // The id is written high byte first here, unlike in the packets: 2E1A1069 is 0x2E1A1069.
    // Revision and checksum type follow as one byte each, so ten digits are the least; eight
    // digits or an odd count give 3.
    struct Header {
        const char *line;
        int result;
        uint32_t id;
        uint8_t rev, type;
    } headers[] = {
        {"2E1A106900", 0, 0x2E1A1069, 0, 0}, {"2e1a10690301", 0, 0x2E1A1069, 3, 1}, {"2E1A1069", 3, 0, 0, 0},
        {"2E1A10690", 3, 0, 0, 0},           {"zz1A106900", 0, 0x001A1069, 0, 0}, // a non-hex character counts as 0
    };
    for (const Header &h : headers) {
        uint32_t id = 0;
        // The type starts at 9, so the expected 0 must have been written by the parser.
        uint8_t rev = 0, type = 9;
        EXPECT_EQ(CyBtldr_ParseHeader(static_cast<uint32_t>(std::strlen(h.line)), h.line, &id, &rev, &type), h.result)
            << h.line;
        if (h.result == 0) {
            EXPECT_EQ(id, h.id) << h.line;
            EXPECT_EQ(rev, h.rev) << h.line;
            EXPECT_EQ(type, h.type) << h.line;
        }
    }
    const psoctest::Row row = psoctest::patternRow(0x0102, 4, 1);
    // Three results tell the causes apart: 5 for a line that does not begin with a colon, 3 for a
    // line too short or with an odd number of digits, and 4 for a length field that does not match
    // the data present, in either direction.
    struct RowCase {
        const char *what;
        std::string line;
        int result;
    } rows[] = {
        {"good", psoctest::rowLine(row), 0},
        {"length one more than the data", psoctest::rowLine(row, 1), 4},
        {"length one less than the data", psoctest::rowLine(row, -1), 4},
        {"no colon", "!" + psoctest::rowLine(row).substr(1), 5},
        {"six characters", ":01020", 3},
        {"odd hex text", psoctest::rowLine(row) + "0", 3},
        {"too short for its fields", ":0102", 3},
        {"fields cut", ":01020300", 4},
    };
    for (const RowCase &c : rows) {
        uint8_t array = 0, checksum = 0, data[BTLDR_ROW_MAX];
        uint16_t num = 0, size = 0;
        EXPECT_EQ(CyBtldr_ParseRowData(static_cast<uint32_t>(c.line.size()), c.line.c_str(), &array, &num, data, &size,
                                       &checksum),
                  c.result)
            << c.what;
        if (c.result == 0) {
            EXPECT_EQ(array, 1);
            EXPECT_EQ(num, 0x0102);
            EXPECT_EQ(Bytes(data, data + size), row.data);
        }
    }
}

TEST_F(PsocHost, VersionOneLines) {
    uint32_t id = 0, product = 0;
    uint8_t rev = 0, type = 0, app = 0;
    // Split by field: file version, silicon id, revision, checksum type, application and product
    // id. In this format the numbers are low byte first, so 69101A2E is 0x2E1A1069. The whole is
    // 24 digits, and the call with 22 below is refused.
    const std::string header = "01"
                               "69101A2E"
                               "02"
                               "01"
                               "01"
                               "78563412";
    ASSERT_EQ(
        CyBtldr_ParseHeader_v1(static_cast<uint32_t>(header.size()), header.c_str(), &id, &rev, &type, &app, &product),
        0);
    EXPECT_EQ(id, 0x2E1A1069u);
    EXPECT_EQ(rev, 2);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(app, 1);
    EXPECT_EQ(product, 0x12345678u);
    EXPECT_EQ(CyBtldr_ParseHeader_v1(22, header.c_str(), &id, &rev, &type, &app, &product), 3);
    uint32_t address = 0;
    uint8_t data[BTLDR_ROW_MAX], checksum = 0;
    uint16_t size = 0;
    // The address is four bytes, low byte first, and there is no length field: the rest of the
    // line is data. The checksum is the plain sum cut to a byte, 01 + 02 + FF = 0x102, so 0x02.
    const char *row = ":00200000"
                      "0102FF";
    ASSERT_EQ(CyBtldr_ParseRowData_v1(static_cast<uint32_t>(std::strlen(row)), row, &address, data, &size, &checksum),
              0);
    EXPECT_EQ(address, 0x2000u);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(checksum, 0x02);
    // An address without data gives 4, a line too short for the address 3, and a wrong first
    // character 5.
    EXPECT_EQ(CyBtldr_ParseRowData_v1(9, ":00200000", &address, data, &size, &checksum), 4);
    EXPECT_EQ(CyBtldr_ParseRowData_v1(4, ":002", &address, data, &size, &checksum), 3);
    EXPECT_EQ(CyBtldr_ParseRowData_v1(9, "x00200000", &address, data, &size, &checksum), 5);
    // Start and size of the application: the lowest address, the total of the rows; the position stays.
    const std::string image = "@EIV:0011\n:0030000001020304\n:00100000AABB\n";
    CyBtldr_OpenDataFile(image.data(), static_cast<uint32_t>(image.size()));
    std::vector<char> line(BTLDR_LINE_MAX);
    uint32_t start = 0, total = 0;
    ASSERT_EQ(CyBtldr_ParseAppStartAndSize_v1(&start, &total, line.data()), 0);
    EXPECT_EQ(start, 0x1000u);
    EXPECT_EQ(total, 6u);
    // The scan goes through the whole image and must then go back, or the rows would be missed
    // when they are sent.
    EXPECT_EQ(CyBtldr_Tell(), 0u);
    const std::string empty = "@EIV:00\n";
    CyBtldr_OpenDataFile(empty.data(), static_cast<uint32_t>(empty.size()));
    ASSERT_EQ(CyBtldr_ParseAppStartAndSize_v1(&start, &total, line.data()), 0);
    // Without a row the start keeps the value the minimum search begins with, so a caller has to
    // look at the size of 0 first.
    EXPECT_EQ(start, 0xFFFFFFFFu);
    EXPECT_EQ(total, 0u);
    // The extension decides, without regard to case: cyacd is version 0 and its header is not
    // looked at, while cyacd2 takes the version from the first header byte. Less than one byte
    // gives 1 and a version byte of 0 gives 4. A dot in a directory name does not count as an
    // extension.
    struct Name {
        const char *file, *header;
        int result;
        uint8_t version;
    } names[] = {
        {"app.cyacd", "", 0, 0},      {"APP.CYACD", "", 0, 0},   {"app.cyacd2", "01", 0, 1},
        {"app.Cyacd2", "02AB", 0, 2}, {"app.cyacd2", "0", 1, 0}, {"app.cyacd2", "00", 4, 0},
        {"app", "01", 1, 0},          {"app.hex", "01", 1, 0},   {"dir.cyacd/app", "01", 1, 0},
    };
    for (const Name &n : names) {
        uint8_t version = 0xEE;
        EXPECT_EQ(
            CyBtldr_ParseCyacdFileVersion(n.file, static_cast<uint32_t>(std::strlen(n.header)), n.header, &version),
            n.result)
            << n.file << " " << n.header;
        if (n.result == 0) {
            EXPECT_EQ(version, n.version) << n.file;
        }
    }
}

// The host has to find the right silicon, revision and bootloader version before an operation
// counts as started. Transport errors come back as 0x2000 plus their code and a refusal by the
// chip as 0x4000 plus its status.
TEST_F(PsocHost, StartChecksTheChip) {
    struct Case {
        const char *what;
        std::vector<Bytes> answers;
        int openResult, writeResult;
        int result;
    } cases[] = {
        {"good", {reply(0, kEnterData)}, 0, 0, 0},
        {"open fails", {}, 5, 0, 0x2005},
        {"write fails", {}, 0, 9, 0x2009},
        {"status answer", {reply(0x0B)}, 0, 0, 0x400B},
        {"no answer", {}, 0, 0, 4},
        {"other silicon", {reply(0, {0x69, 0x10, 0x1A, 0x2F, 0x00, 0x01, 0x1E, 0x01})}, 0, 0, 6},
        {"other revision", {reply(0, {0x69, 0x10, 0x1A, 0x2E, 0x01, 0x01, 0x1E, 0x01})}, 0, 0, 6},
        {"bootloader version 2", {reply(0, {0x69, 0x10, 0x1A, 0x2E, 0x00, 0x01, 0x1E, 0x02})}, 0, 0, 7},
    };
    for (const Case &c : cases) {
        // Each case needs its own script: a leftover answer would be read as the reply to the next
        // enter packet.
        chip = Chip();
        chip.answers.assign(c.answers.begin(), c.answers.end());
        chip.openResult = c.openResult;
        chip.writeResult = c.writeResult;
        uint32_t ver = 0;
        EXPECT_EQ(CyBtldr_StartBootloadOperation(&comm, kSiliconId, 0, &ver, nullptr), c.result) << c.what;
        if (c.openResult == 0) {
            EXPECT_EQ(chip.written.size(), 1u) << c.what;
        }
        if (c.result == 0) {
            EXPECT_EQ(ver, 0x011E01u);
        }
        if (!chip.written.empty()) {
            EXPECT_EQ(chip.written[0].size(), 7u) << c.what; // the key is never sent
        }
    }
    // The reporting start takes any silicon; version-1 start sends the product id.
    chip = Chip();
    // Id 1 and revision 7 belong to no chip expected here; this call hands them to the caller and
    // does not compare them.
    chip.answers.push_back(reply(0, {0x01, 0x00, 0x00, 0x00, 0x07, 0x01, 0x1E, 0x01}));
    uint32_t id = 0, ver = 0;
    uint8_t rev = 0;
    ASSERT_EQ(CyBtldr_StartBootloadOperationDebug(&comm, &id, &rev, &ver), 0);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(rev, 7);
    chip = Chip();
    // The last version byte is 9 and is accepted, while the older start refuses a 2 in the same
    // place.
    chip.answers.push_back(reply(0, {0x69, 0x10, 0x1A, 0x2E, 0x00, 0x01, 0x00, 0x09}));
    ASSERT_EQ(CyBtldr_StartBootloadOperation_v1(&comm, kSiliconId, 0, &ver, 0xA1B2C3D4), 0);
    ASSERT_EQ(chip.written.size(), 1u);
    // The six data bytes after the four-byte head hold the product id low byte first, A1B2C3D4 as
    // D4C3B2A1, and two zero bytes.
    EXPECT_EQ(psoctest::hexOf(Bytes(chip.written[0].begin() + 4, chip.written[0].begin() + 10)), "D4C3B2A10000");
}

TEST_F(PsocHost, EndWritesExitThenCloses) {
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(CyBtldr_EndBootloadOperation(), 0);
    // The enter packet (0x38) comes first, then the exit (0x3B). The transport is closed after the
    // exit has been written.
    EXPECT_EQ(commands(), (std::vector<uint8_t>{0x38, 0x3B}));
    EXPECT_EQ(chip.closes, 1);
    // Without an operation nothing is sent.
    EXPECT_EQ(CyBtldr_EndBootloadOperation(), BTLDR_ERR_UNKNOWN);
    // Still the two packets from before: a second end neither writes nor closes.
    EXPECT_EQ(chip.written.size(), 2u);
    ASSERT_EQ(start(), 0);
    chip.writeResult = 4;
    EXPECT_EQ(CyBtldr_EndBootloadOperation(), 0x2004);
    EXPECT_EQ(chip.closes, 1); // not closed after a failed write
}

// A row larger than the transport allows goes out as send-data packets, and the program-row
// command carries the rest. The test checks the cut and also that the pieces put together are the
// row again.
TEST_F(PsocHost, LongRowsAreSentInPieces) {
    struct Case {
        unsigned max;
        size_t rowSize;
        // With 128 bytes a send-data packet takes 121 data bytes (7 for the frame) and a program
        // row 118 (3 more for array and row). So 256 becomes 121 + 121 + 14, sent as 128, 128 and
        // 24 bytes, then 10 for the verify. With 1024 the 512-byte buffer is the limit: 505 + 95.
        std::vector<size_t> pieces; // sizes of the written packets after the flash-size request
        int result;
    } cases[] = {
        {128, 256, {128, 128, 24, 10}, 0}, // send data 121 + 121, program row with the last 14, verify
        {128, 118, {128, 10}, 0},          // fits one program row
        {128, 119, {126, 10, 10}, 0},      // 119 > 118: one piece of 119, an empty program row
        {32, 64, {32, 32, 24, 10}, 0},     // 25 + 25 + 14
        {10, 4, {}, 3},                    // no row command fits the transport
        {1024, 600, {512, 105, 10}, 0},    // the packet buffer bounds the pieces
    };
    for (const Case &c : cases) {
        chip = Chip();
        comm.MaxTransferSize = c.max;
        ASSERT_EQ(start(), 0);
        // Drops the enter packet, so index 0 is the flash-size request, which the loop below
        // skips.
        chip.written.clear();
        const psoctest::Row row = psoctest::patternRow(5, c.rowSize);
        const std::string line = psoctest::rowLine(row);
        uint8_t sum = 0;
        for (uint8_t b : row.data)
            sum = static_cast<uint8_t>(sum + b);
        // The range is queued anew for each case because a new operation asks for it again.
        chip.answers.push_back(reply(0, {0x00, 0x00, 0xFF, 0x00}));
        // One plain answer for each packet but the last, which is the verify. Adding to i, and not
        // subtracting from size(), keeps the case without pieces from wrapping around.
        for (size_t i = 0; i + 1 < c.pieces.size(); ++i)
            chip.answers.push_back(reply(0));
        // The chip reports the two's complement of the sum of the data, so both together are 0
        // modulo 256. Any other value would make the row fail its check.
        chip.answers.push_back(reply(0, {static_cast<uint8_t>(0x100 - sum)}));
        EXPECT_EQ(ProcessDataRow_v0(PROGRAM, 0, static_cast<uint32_t>(line.size()), line.c_str(), progressOf), c.result)
            << c.max << " " << c.rowSize;
        std::vector<size_t> sizes;
        Bytes sent;
        for (size_t i = 1; i < chip.written.size(); ++i) {
            sizes.push_back(chip.written[i].size());
            const Bytes &w = chip.written[i];
            ASSERT_GE(w.size(), 7u);
            // Collects the data again: a send-data packet (0x37) has it after the four-byte head,
            // a program row (0x39) after three more bytes for array and row. Both end with three
            // bytes of checksum and end mark.
            if (w[1] == 0x37)
                sent.insert(sent.end(), w.begin() + 4, w.end() - 3);
            if (w[1] == 0x39)
                sent.insert(sent.end(), w.begin() + 7, w.end() - 3);
        }
        EXPECT_EQ(sizes, c.pieces) << c.max << " " << c.rowSize;
        if (c.result == 0) {
            EXPECT_EQ(sent, row.data) << c.max << " " << c.rowSize;
            // One report for the row, however many packets it took.
            EXPECT_EQ(chip.progress, std::vector<std::string>{"0/0/5"});
        }
        // Closes this operation before the next case starts with another transfer size.
        CyBtldr_EndBootloadOperation();
    }
}

// The first check of an array asks the chip for its rows, and later ones use the kept answer.
// Without that each row of an image would cost another round trip.
TEST_F(PsocHost, RowRangeIsAskedOncePerArray) {
    ASSERT_EQ(start(), 0);
    chip.written.clear();
    chip.answers.push_back(reply(0, {0x10, 0x00, 0x20, 0x00}));
    // Both ends belong to the range: 0x10 and 0x20 pass, 0x0F and 0x21 do not.
    EXPECT_EQ(CyBtldr_ValidateRow(0, 0x10), 0);
    EXPECT_EQ(CyBtldr_ValidateRow(0, 0x20), 0);
    EXPECT_EQ(CyBtldr_ValidateRow(0, 0x0F), BTLDR_ERR_ROW);
    EXPECT_EQ(CyBtldr_ValidateRow(0, 0x21), BTLDR_ERR_ROW);
    EXPECT_EQ(chip.written.size(), 1u);
    // Array numbers run from 0 to 63. 64 is refused before the kept ranges are touched or anything
    // is sent.
    EXPECT_EQ(CyBtldr_ValidateRow(64, 0), BTLDR_ERR_ARRAY);
    uint16_t a = 0, b = 0;
    EXPECT_EQ(CyBtldr_GetFlashSize(64, &a, &b), BTLDR_ERR_ARRAY);
    chip.answers.push_back(reply(0x09));
    EXPECT_EQ(CyBtldr_ValidateRow(1, 0), 0x4009);
    // A row outside the cached range is not sent.
    const std::string line = psoctest::rowLine(psoctest::patternRow(0x30, 8));
    const size_t before = chip.written.size();
    EXPECT_EQ(ProcessDataRow_v0(PROGRAM, 0, static_cast<uint32_t>(line.size()), line.c_str(), progressOf), 10);
    EXPECT_EQ(chip.written.size(), before);
    EXPECT_TRUE(chip.progress.empty());
    // A row whose length field disagrees with its data sends nothing.
    const std::string bad = psoctest::rowLine(psoctest::patternRow(0x10, 8), 2);
    EXPECT_EQ(ProcessDataRow_v0(PROGRAM, 0, static_cast<uint32_t>(bad.size()), bad.c_str(), progressOf), 4);
    EXPECT_EQ(chip.written.size(), before);
}

TEST_F(PsocHost, RowActions) {
    const psoctest::Row row = psoctest::patternRow(0x10, 6);
    const std::string line = psoctest::rowLine(row);
    uint8_t sum = 0;
    for (uint8_t b : row.data)
        sum = static_cast<uint8_t>(sum + b);
    const uint8_t good = static_cast<uint8_t>(0x100 - sum);
    struct Case {
        const char *what;
        int action;
        std::vector<Bytes> answers; // after the flash size
        // In the order sent: flash size (0x32), then program row (0x39), erase row (0x34) or
        // verify row (0x3A). A refused program step must end the list, so no verify follows it.
        std::vector<uint8_t> commands;
        int result;
    } cases[] = {
        {"program and verify", PROGRAM, {reply(0), reply(0, {good})}, {0x32, 0x39, 0x3A}, 0},
        {"program, verify mismatch",
         PROGRAM,
         {reply(0), reply(0, {static_cast<uint8_t>(good + 1)})},
         {0x32, 0x39, 0x3A},
         8},
        {"program refused", PROGRAM, {reply(0x0A)}, {0x32, 0x39}, 0x400A},
        {"erase", ERASE1, {reply(0)}, {0x32, 0x34}, 0},
        {"verify", VERIFY1, {reply(0, {good})}, {0x32, 0x3A}, 0},
        {"unknown action", 7, {}, {}, 15}, // nothing sent
    };
    for (const Case &c : cases) {
        chip = Chip();
        ASSERT_EQ(start(), 0);
        chip.written.clear();
        chip.answers.push_back(reply(0, {0x00, 0x00, 0xFF, 0x00}));
        chip.answers.insert(chip.answers.end(), c.answers.begin(), c.answers.end());
        // The 7 matches none of the actions. It has to be turned down before the flash size is
        // asked for, which is why its command list is empty.
        const auto action = static_cast<CyBtldr_Action>(c.action);
        EXPECT_EQ(ProcessDataRow_v0(action, 2, static_cast<uint32_t>(line.size()), line.c_str(), progressOf), c.result)
            << c.what;
        EXPECT_EQ(commands(), c.commands) << c.what;
        // Progress is reported only for rows that went through completely; a failed verify reports
        // nothing although the row was written.
        EXPECT_EQ(chip.progress.size(), c.result == 0 ? 1u : 0u) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(chip.progress[0], "2/0/16") << c.what;
        }
        CyBtldr_EndBootloadOperation();
    }
}

// In this format a row is given by its address, and the program-data command carries a CRC-32C
// over the row, so no separate verify is sent.
TEST_F(PsocHost, VersionOneRows) {
    ASSERT_EQ(start(), 0);
    chip.written.clear();
    const std::string line = ":00200000" + psoctest::hexOf(psoctest::patternRow(1, 200).data);
    // Two packets use two of these; the third stays queued and serves the metadata row as well.
    for (int i = 0; i < 3; ++i)
        chip.answers.push_back(reply(0));
    ASSERT_EQ(ProcessDataRow_v1(PROGRAM, static_cast<uint32_t>(line.size()), line.c_str(), progressOf), 0);
    ASSERT_EQ(commands(), (std::vector<uint8_t>{0x37, 0x49}));
    const Bytes &last = chip.written[1];
    const Bytes data = psoctest::patternRow(1, 200).data;
    EXPECT_EQ(chip.written[0].size(), 128u);
    // The first packet took 121 of the 200 bytes and 79 are left. The 15 are the frame of seven,
    // four bytes of address and four of checksum.
    EXPECT_EQ(last.size(), 15u + 200 - 121);
    const uint32_t crc = CyBtldr_ComputeChecksum32bit(data.data(), 200);
    // The CRC covers all 200 bytes, including those sent in the first packet. The cast before the
    // last shift keeps the top byte from running into the sign bit of an int.
    EXPECT_EQ(last[8] | last[9] << 8 | last[10] << 16 | static_cast<uint32_t>(last[11]) << 24, crc);
    // A row of this format has no application, array or row number to report, so three zeroes are
    // passed on.
    EXPECT_EQ(chip.progress, std::vector<std::string>{"0/0/0"});
    chip.written.clear();
    chip.answers.push_back(reply(0));
    ASSERT_EQ(ProcessMetaRow_v1(9, "@EIV:A1B2"), 0);
    // The text after "@EIV:" becomes the two data bytes of the initial-vector command. A tag that
    // is not known gives 1.
    EXPECT_EQ(psoctest::hexOf(chip.written[0]).substr(0, 12), "014D0200A1B2");
    EXPECT_EQ(ProcessMetaRow_v1(8, "@XYZ:A1B"), 1);
}

// All cases share one operation, each with one answer queued just before its call. The metadata
// case has to stay last, because its packet is looked up with back() below.
TEST_F(PsocHost, ApplicationOperations) {
    ASSERT_EQ(start(), 0);
    struct Case {
        const char *what;
        std::function<int()> run;
        Bytes answer;
        int result;
    };
    uint8_t valid = 9, active = 9;
    const Case cases[] = {
        {"verify valid", [] { return CyBtldr_VerifyApplication(); }, reply(0, {1}), 0},
        {"verify invalid", [] { return CyBtldr_VerifyApplication(); }, reply(0, {0}), 8},
        {"verify v1 invalid", [] { return CyBtldr_VerifyApplication_v1(1); }, reply(0, {0}), 8},
        {"status", [&] { return CyBtldr_GetApplicationStatus(1, &valid, &active); }, reply(0, {0, 1}), 0},
        {"status unknown", [&] { return CyBtldr_GetApplicationStatus(1, &valid, &active); }, reply(5), 0x4005},
        {"set active", [] { return CyBtldr_SetApplicationStatus(1); }, reply(0), 0},
        {"set active refused", [] { return CyBtldr_SetApplicationStatus(1); }, reply(0x0C), 0x400C},
        {"metadata", [] { return CyBtldr_SetApplicationMetaData(1, 0x1000, 0x200); }, reply(0), 0},
    };
    for (const Case &c : cases) {
        chip.answers.push_back(c.answer);
        EXPECT_EQ(c.run(), c.result) << c.what;
    }
    // Was set by the first status case; the refused one after it must not have changed it.
    EXPECT_EQ(active, 1);
    // 26 digits are 13 bytes: the head, the application number 1, and then start 0x1000 and size
    // 0x200, both low byte first.
    EXPECT_EQ(psoctest::hexOf(chip.written.back()).substr(0, 26), "014C0900010010000000020000");
}

// Runs complete actions and checks what surrounds the rows. Applications 1 and 2 are asked for
// their status first, 0 and 3 are not. Programming the active application ends with 12 before a
// row is sent, while verifying it is allowed.
TEST_F(PsocHost, WholeImageActions) {
    const std::vector<psoctest::Row> rows = {psoctest::patternRow(1, 8), psoctest::patternRow(2, 8)};
    const std::string image = psoctest::appImage(kSiliconId, 0, 0, rows);
    // Makes the answers for the rows in the order the host asks: the range once, then per row an
    // answer to the program command, left out for a plain verify, and the checksum.
    auto rowAnswers = [&](bool verify) {
        std::vector<Bytes> a = {reply(0, {0x00, 0x00, 0xFF, 0x00})};
        for (const psoctest::Row &r : rows) {
            uint8_t sum = 0;
            for (uint8_t b : r.data)
                sum = static_cast<uint8_t>(sum + b);
            if (!verify)
                a.push_back(reply(0));
            a.push_back(reply(0, {static_cast<uint8_t>(0x100 - sum)}));
        }
        return a;
    };
    struct Case {
        const char *what;
        CyBtldr_Action action;
        uint8_t appId;
        // After programming, a status answer that begins with 0 leads to the set-active command
        // (0x36), and one that begins with 1 gives 8 without it. A chip that refuses the status at
        // this point does not make the action fail.
        std::vector<Bytes> before, after; // answers around the rows
        bool rows, verifyRows;
        // Only the end of the command list is compared, as the rows have tests of their own. Each
        // list closes with the exit (0x3B), also after a failure.
        std::vector<uint8_t> tail; // commands after the rows
        int result;
    } cases[] = {
        {"program, no application", PROGRAM, 0, {}, {reply(0, {1})}, true, false, {0x31, 0x3B}, 0},
        {"program, application 2 inactive",
         PROGRAM,
         2,
         {reply(0, {0, 0})},
         {reply(0, {0, 0}), reply(0)},
         true,
         false,
         {0x33, 0x36, 0x3B},
         0},
        {"program, application left invalid",
         PROGRAM,
         2,
         {reply(0, {0, 0})},
         {reply(0, {1, 0})},
         true,
         false,
         {0x33, 0x3B},
         8},
        {"program, no application status", PROGRAM, 1, {reply(0, {0, 0})}, {reply(5)}, true, false, {0x33, 0x3B}, 0},
        {"program the active application", PROGRAM, 1, {reply(0, {0, 1})}, {}, false, false, {0x3B}, 12},
        {"verify the active application", VERIFY1, 1, {reply(0, {0, 1})}, {reply(0, {1})}, true, true, {0x31, 0x3B}, 0},
        {"erase", ERASE1, 0, {}, {}, false, false, {0x32, 0x34, 0x34, 0x3B}, 0},
        {"application 3 is none", VERIFY1, 3, {}, {reply(0, {0})}, true, true, {0x31, 0x3B}, 8},
    };
    for (const Case &c : cases) {
        chip = Chip();
        chip.answers.push_back(reply(0, kEnterData));
        chip.answers.insert(chip.answers.end(), c.before.begin(), c.before.end());
        if (c.rows) {
            const std::vector<Bytes> r = rowAnswers(c.verifyRows);
            chip.answers.insert(chip.answers.end(), r.begin(), r.end());
        } else if (c.action == ERASE1) {
            // Erasing asks for the range once and then needs one plain answer for each of the two
            // rows.
            chip.answers.push_back(reply(0, {0x00, 0x00, 0xFF, 0x00}));
            chip.answers.push_back(reply(0));
            chip.answers.push_back(reply(0));
        }
        chip.answers.insert(chip.answers.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(CyBtldr_RunAction(c.action, image.data(), static_cast<uint32_t>(image.size()), nullptr, c.appId,
                                    &comm, progressOf),
                  c.result)
            << c.what;
        const std::vector<uint8_t> cmds = commands();
        // Has to hold before the iterator arithmetic below, which would otherwise start in front
        // of the list.
        ASSERT_GE(cmds.size(), c.tail.size()) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(cmds.end() - static_cast<long>(c.tail.size()), cmds.end()), c.tail) << c.what;
        EXPECT_EQ(chip.closes, 1) << c.what; // the operation is ended
    }
}

// Tells which failures still send the exit packet: errors reported by the chip and an abort do, a
// broken transport and a chip that was never entered do not.
TEST_F(PsocHost, ActionFailures) {
    const std::string image = psoctest::appImage(kSiliconId, 0, 0, {psoctest::patternRow(1, 8)});
    // A transport failure inside the rows does not end the operation; a row error does.
    chip.answers.push_back(reply(0, kEnterData));
    chip.answers.push_back(reply(0, {0x00, 0x00, 0xFF, 0x00}));
    chip.answers.push_back(reply(0x0A));
    EXPECT_EQ(CyBtldr_Program(image.data(), static_cast<uint32_t>(image.size()), nullptr, 0, &comm, nullptr), 0x400A);
    EXPECT_EQ(commands().back(), 0x3B);
    chip = Chip();
    chip.answers.push_back(reply(0, kEnterData));
    chip.answers.push_back(reply(0, {0x00, 0x00, 0xFF, 0x00}));
    struct Failing {
        static int read(unsigned char *b, int n) {
            // The third packet written is the program row, after enter and flash size, so the
            // first read to fail is the one for the row itself.
            if (chip.written.size() >= 3)
                return 6;
            return chipRead(b, n);
        }
    };
    comm.ReadData = Failing::read;
    EXPECT_EQ(CyBtldr_Program(image.data(), static_cast<uint32_t>(image.size()), nullptr, 0, &comm, nullptr), 0x2006);
    EXPECT_NE(commands().back(), 0x3B);
    // The transport is left open as well, not only without an exit packet.
    EXPECT_EQ(chip.closes, 0);
    comm.ReadData = chipRead;
    // A bootloader never entered is not left.
    chip = Chip();
    chip.answers.push_back(reply(0, {0x69, 0x10, 0x1A, 0x2F, 0x00, 0x01, 0x1E, 0x01}));
    EXPECT_EQ(CyBtldr_Verify(image.data(), static_cast<uint32_t>(image.size()), nullptr, 0, &comm, nullptr), 6);
    EXPECT_EQ(commands(), std::vector<uint8_t>{0x38});
    // A bad header or no image.
    chip = Chip();
    // The header is checked before the transport is used, so a short header (3) and a missing
    // image (1) leave the chip without a single packet.
    EXPECT_EQ(CyBtldr_Erase("2E1A\n", 5, nullptr, 0, &comm, nullptr), 3);
    EXPECT_EQ(CyBtldr_Erase(nullptr, 0, nullptr, 0, &comm, nullptr), 1);
    EXPECT_TRUE(chip.written.empty());
    // An abort asked for from the progress callback stops before the next line.
    chip = Chip();
    const std::string two =
        psoctest::appImage(kSiliconId, 0, 0, {psoctest::patternRow(1, 8), psoctest::patternRow(2, 8)});
    chip.answers.push_back(reply(0, kEnterData));
    chip.answers.push_back(reply(0, {0x00, 0x00, 0xFF, 0x00}));
    chip.answers.push_back(reply(0));
    chip.answers.push_back(reply(0, {0})); // checksum ignored by erase
    // Captures nothing, and therefore converts to the plain function pointer the callback needs.
    auto abortAfterRow = [](unsigned char, unsigned char, unsigned int) { CyBtldr_Abort(); };
    EXPECT_EQ(CyBtldr_Erase(two.data(), static_cast<uint32_t>(two.size()), nullptr, 0, &comm, abortAfterRow), 0xFF);
    // One erase command and not two: the abort takes effect between the rows, and the exit is
    // still sent.
    EXPECT_EQ(commands(), (std::vector<uint8_t>{0x38, 0x32, 0x34, 0x3B}));
}

} // namespace
