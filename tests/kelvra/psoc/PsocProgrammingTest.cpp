// PSoC programming through the real IT library over the simulated IOC's
// PSoC bootloader: images from the test's builder, run by psocprog in a
// process of its own, checked against the bootloader's dump and journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ItRoot.h"
#include "PsocImageGen.h"
#include "RunProgram.h"

namespace {

using psoctest::Row;

const char *const kCtrlId = "0x05000000";
// The controller information reads the part number once when the library
// starts: one reservation and release of the channel before programming.
const size_t kStartRead = 1;
const uint32_t kSiliconId = 0x2E1A1069;

// A controller whose firmware speaks to its PSoC, with the PSoC's members.
std::string controller(const std::string &psoc, int lastRow = 255) {
    return itlib::standardPages() + R"(, "facts": {"msgVersion": "0x0206"},
      "images": [{"type": 1, "size": 512, "set": [[20, 4, 402653184]]}],
      "psoc": {"partNumber": [1, 2, 3, 4, 5, 6, 7, 8], "siliconId": "0x2E1A1069", "lastRow": )" +
           std::to_string(lastRow) + (psoc.empty() ? "" : ", " + psoc) + "}";
}

std::string lowerHex(const std::string &text) {
    std::string h = psoctest::hexOf(std::vector<uint8_t>(text.begin(), text.end()));
    std::transform(h.begin(), h.end(), h.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return h;
}

std::vector<Row> rows(std::initializer_list<uint16_t> numbers, size_t size) {
    std::vector<Row> r;
    for (uint16_t n : numbers)
        r.push_back(psoctest::patternRow(n, size));
    return r;
}

class PsocProgramming : public itlib::ItRoot {
protected:
    void SetUp() override {
        ItRoot::SetUp();
        root.mkdirs("/work");
        root.writeFile("/work/kelvraconf.ini", "DEBUGLEVEL=3\n");
    }
    // Programs from this file content; the printed result.
    int program(const std::vector<uint8_t> &file) {
        root.writeFile("/work/psoc.bin", std::string(file.begin(), file.end()));
        testsupport::RunOptions opts;
        opts.env = root.env();
        opts.env["KELVRA_TEST_TIME_SCALE"] = "1000";
        opts.cwd = root.at("/work");
        last = testsupport::runProgram(testsupport::binDir() + "/psocprog", {kCtrlId, root.at("/work/psoc.bin")}, opts);
        EXPECT_EQ(last.exitCode, 0) << last.err;
        const std::string key = "PSOCProgramming=";
        const size_t at = last.out.find(key);
        return at == std::string::npos ? 99 : std::stoi(last.out.substr(at + key.size()));
    }
    std::string dump() const { return testsupport::slurp(root.at("/esxisim/psoc0.rows")); }
    std::string log() const { return testsupport::slurp(root.at("/work/kelvra.log")); }
    // Bootloader commands written, in order.
    std::vector<int> commands() const {
        std::vector<int> c;
        for (const std::string &l : journal()) {
            const size_t at = l.find("\tcmd=0x");
            if (l.find("istwi=0x02") != std::string::npos && at != std::string::npos)
                c.push_back(std::stoi(l.substr(at + 7, 2), nullptr, 16));
        }
        return c;
    }
    size_t largestWrite() const {
        size_t m = 0;
        for (const std::string &l : journal()) {
            const size_t at = l.find("\ttx=");
            if (l.find("istwi=0x02") != std::string::npos && at != std::string::npos)
                m = std::max<size_t>(m, std::stoul(l.substr(at + 4)));
        }
        return m;
    }
    size_t psocRequests() const { return count({"istwi="}); }
    testsupport::RunResult last;
};

TEST_F(PsocProgramming, OneImageLayout) {
    struct Case {
        const char *what;
        int checksumType; // of the image and the chip; -1 a five-byte header
        size_t rowSize;
    } cases[] = {
        {"byte-sum checksum", 0, 64},
        {"CRC checksum", 1, 64},
        {"five-byte header", -1, 20},
        {"rows of one packet", 0, 22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scenario(itlib::instances({itlib::ioc(0, controller(c.checksumType == 1 ? R"("checksum": 1)" : ""))}));
        root.writeFile("/esxisim/journal.log", "");
        const std::vector<Row> image = rows({0, 1, 2, 200}, c.rowSize);
        EXPECT_EQ(program(psoctest::psocFile(psoctest::appImage(kSiliconId, 0, c.checksumType, image))), 0);
        EXPECT_EQ(dump(), psoctest::rowsDump(image));
        EXPECT_EQ(largestWrite(), c.rowSize > 22 ? 32u : 10u + c.rowSize);
        const std::vector<int> cmds = commands();
        ASSERT_FALSE(cmds.empty());
        EXPECT_EQ(cmds.front(), 0x38);
        // No status, activation, application checksum or exit in this layout; the channel is released.
        for (int cmd : {0x33, 0x36, 0x31, 0x3B})
            EXPECT_EQ(std::count(cmds.begin(), cmds.end(), cmd), 0) << cmd;
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 0x3A), 4);
        EXPECT_EQ(count({"istwi=0x10", "ioc=0x0000"}) - kStartRead, 1u);
        EXPECT_EQ(count({"istwi=0x11", "ioc=0x0000"}) - kStartRead, 1u);
        EXPECT_NE(log().find("CyBtldr: appId = 0, arrayId = 0, rowNum = c8"), std::string::npos);
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/psoc0.rows").c_str());
    }
}

TEST_F(PsocProgramming, TwoImageLayoutProgramsTheInactiveApplication) {
    const std::vector<Row> app0 = rows({0x10, 0x11}, 100), app1 = rows({0x90, 0x91, 0x92}, 100);
    const std::vector<uint8_t> file =
        psoctest::pblpFile(psoctest::appImage(kSiliconId, 0, 0, app0), psoctest::appImage(kSiliconId, 0, 0, app1));
    struct Case {
        const char *what;
        std::string psoc;
        int result;
        std::vector<Row> programmed;
        std::vector<int> tail; // commands after the rows
        std::string active;    // in the state file afterwards
    } cases[] = {
        {"application 0 active", R"("activeApp": 0)", 0, app1, {0x36, 0x31, 0x3B}, "active 1"},
        {"application 1 active", R"("activeApp": 1)", 0, app0, {0x36, 0x31, 0x3B}, "active 0"},
        {"verify fails: application 0 again",
         R"("activeApp": 0, "appChecksumBad": 1)",
         -1,
         app1,
         {0x36, 0x31, 0x36, 0x3B},
         "active 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scenario(itlib::instances({itlib::ioc(0, controller(c.psoc))}));
        root.writeFile("/esxisim/journal.log", "");
        EXPECT_EQ(program(file), c.result);
        EXPECT_EQ(dump(), psoctest::rowsDump(c.programmed));
        const std::vector<int> cmds = commands();
        ASSERT_GE(cmds.size(), c.tail.size());
        EXPECT_EQ(std::vector<int>(cmds.end() - static_cast<long>(c.tail.size()), cmds.end()), c.tail);
        EXPECT_GT(largestWrite(), 32u);
        EXPECT_LE(largestWrite(), 128u);
        EXPECT_NE(testsupport::slurp(root.at("/esxisim/state.json")).find(lowerHex(c.active + "\n")),
                  std::string::npos);
        EXPECT_EQ(count({"istwi=0x11", "ioc=0x0000"}) - kStartRead, 1u);
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/psoc0.rows").c_str());
    }
    EXPECT_NE(log().find("PSOCProgramming:CyBtldr_VerifyApplication failed with error 0x00000008"), std::string::npos);
}

TEST_F(PsocProgramming, TwoImageLayoutWithoutApplicationStatus) {
    scenario(itlib::instances({itlib::ioc(0, controller(R"("noAppStatus": 1)"))}));
    const std::string app = psoctest::appImage(kSiliconId, 0, 0, rows({1}, 16));
    EXPECT_EQ(program(psoctest::pblpFile(app, app)), -1);
    EXPECT_EQ(count({"cmd=0x39"}), 0u);
    // The bootloader is left and the channel released.
    EXPECT_EQ(commands(), (std::vector<int>{0x38, 0x33, 0x3B}));
    EXPECT_EQ(count({"istwi=0x11", "ioc=0x0000"}) - kStartRead, 1u);
    EXPECT_NE(log().find("PSOCProgramming: get app status for appId 0: failed with error 0x00004005"),
              std::string::npos);
}

TEST_F(PsocProgramming, BootloaderStartIsRetried) {
    const std::vector<Row> image = rows({3}, 30);
    const std::vector<uint8_t> file = psoctest::psocFile(psoctest::appImage(kSiliconId, 0, 0, image));
    struct Case {
        const char *what;
        std::string psoc;
        std::vector<uint8_t> file;
        int result;
        size_t enters, releases;
        const char *logLine;
    } cases[] = {
        {"three starts unanswered", R"("startFailures": 3)", file, 0, 4, 4,
         "PSOCProgramming: bootloader started after 3 retries"},
        {"never starts", R"("startFailures": 50)", file, -1, 10, 10,
         "PSOCProgramming: start bootloader operation: failed with error 0x00000004"},
        {"image for another silicon", "", psoctest::psocFile(psoctest::appImage(0x11223344, 0, 0, image)), -1, 10, 10,
         "failed with error 0x00000006"},
        {"image checksum the chip does not use", "", psoctest::psocFile(psoctest::appImage(kSiliconId, 0, 1, image)),
         -1, 10, 10, "failed with error 0x00004008"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scenario(itlib::instances({itlib::ioc(0, controller(c.psoc))}));
        root.writeFile("/esxisim/journal.log", "");
        root.writeFile("/work/kelvra.log", "");
        EXPECT_EQ(program(c.file), c.result);
        EXPECT_EQ(count({"istwi=0x02", "cmd=0x38"}), c.enters);
        EXPECT_EQ(count({"istwi=0x11"}) - kStartRead, c.releases);
        EXPECT_EQ(count({"cmd=0x39"}), c.result == 0 ? 1u : 0u);
        EXPECT_NE(log().find(c.logLine), std::string::npos) << log();
        std::remove(root.at("/esxisim/state.json").c_str());
    }
}

TEST_F(PsocProgramming, RowFailuresStopProgramming) {
    const std::vector<Row> image = rows({1, 2, 3}, 40);
    struct Case {
        const char *what;
        std::string psoc;
        int lastRow;
        std::vector<uint8_t> file;
        std::vector<Row> programmed;
    } cases[] = {
        {"row verify answers another checksum",
         R"("badRowChecksum": [2])",
         255,
         psoctest::psocFile(psoctest::appImage(kSiliconId, 0, 0, image)),
         {image[0], image[1]}},
        {"row outside the flash",
         "",
         2,
         psoctest::psocFile(psoctest::appImage(kSiliconId, 0, 0, image)),
         {image[0], image[1]}},
        {"row line with a wrong length",
         "",
         255,
         [&] {
             std::string app = psoctest::headerLine(kSiliconId, 0, 0) + "\n" + psoctest::rowLine(image[0]) + "\n" +
                               psoctest::rowLine(image[1], 3) + "\n" + psoctest::rowLine(image[2]) + "\n";
             return psoctest::psocFile(app);
         }(),
         {image[0]}},
        {"row line longer than the line buffer",
         "",
         255,
         psoctest::psocFile(psoctest::appImage(kSiliconId, 0, 0, {image[0], psoctest::patternRow(2, 762)})),
         {image[0]}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scenario(itlib::instances({itlib::ioc(0, controller(c.psoc, c.lastRow))}));
        root.writeFile("/esxisim/journal.log", "");
        EXPECT_EQ(program(c.file), -1);
        EXPECT_EQ(dump(), psoctest::rowsDump(c.programmed));
        EXPECT_EQ(count({"istwi=0x11", "ioc=0x0000"}) - kStartRead, 1u); // the channel is still released
        EXPECT_NE(log().find("PSOCHandler::CyBtldr_ProgramImage - program operation: failed with error"),
                  std::string::npos);
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/psoc0.rows").c_str());
    }
}

// Images refused before any request reaches the PSoC.
TEST_F(PsocProgramming, BadImagesTouchNothing) {
    const std::string app = psoctest::appImage(kSiliconId, 0, 0, rows({1}, 16));
    const std::string otherRev = psoctest::appImage(kSiliconId, 1, 0, rows({1}, 16));
    const std::string crc = psoctest::appImage(kSiliconId, 0, 1, rows({1}, 16));
    auto edit = [](std::vector<uint8_t> f, size_t at, uint32_t v) {
        psoctest::put32(f, at, v);
        return f;
    };
    const std::vector<uint8_t> pblp = psoctest::pblpFile(app, app);
    const uint32_t second = static_cast<uint32_t>(256 + 64 + app.size());
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        const char *logLine;
    } cases[] = {
        {"controller firmware", psoctest::psocFile(app, "APP "), "PSOCProgramming: error in image file"},
        {"empty file", {}, "PSOCProgramming:PSOC Image is NULL"},
        {"shorter than the name", std::vector<uint8_t>(18, 0), "PSOCProgramming: error in image file"},
        {"application past the end", edit(psoctest::psocFile(app), 8, static_cast<uint32_t>(app.size() + 1)),
         "image offsets lie outside the image"},
        {"offset past the end", edit(psoctest::psocFile(app), 12, 0xFFFFFF00), "image offsets lie outside the image"},
        {"offset and size wrapping", edit(edit(psoctest::psocFile(app), 12, 0xFFFFFFF0), 8, 0x20),
         "image offsets lie outside the image"},
        {"first extended header past the end", edit(pblp, 124, static_cast<uint32_t>(pblp.size() - 63)),
         "image offsets lie outside the image"},
        {"extended header smaller than itself", edit(pblp, 256 + 8, 63), "image offsets lie outside the image"},
        {"second image past the end", edit(pblp, second + 8, static_cast<uint32_t>(64 + app.size() + 1)),
         "image offsets lie outside the image"},
        {"second header past the end", edit(pblp, 256 + 12, 0xFFFFFFC1), "image offsets lie outside the image"},
        {"header cut in the two-image layout", std::vector<uint8_t>(pblp.begin(), pblp.begin() + 100),
         "image offsets lie outside the image"},
        {"applications of another silicon revision", psoctest::pblpFile(app, otherRev),
         "PSOCProgramming: failed with app mismatch"},
        {"applications of another checksum", psoctest::pblpFile(app, crc), "PSOCProgramming: failed with app mismatch"},
        {"application header too short", psoctest::psocFile("2E1A1069\n" + psoctest::rowLine(rows({1}, 4)[0]) + "\n"),
         "PSOCProgramming: error in PSoC image file"},
        {"application without a line", psoctest::psocFile("2E1A106900"), "PSOCProgramming: error in PSoC image file"},
    };
    scenario(itlib::instances({itlib::ioc(0, controller(""))}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        root.writeFile("/work/kelvra.log", "");
        EXPECT_EQ(program(c.file), -1);
        EXPECT_EQ(psocRequests(), 0u);
        EXPECT_NE(log().find(c.logLine), std::string::npos) << log();
    }
}

TEST_F(PsocProgramming, ControllerWithoutPsoc) {
    struct Case {
        const char *what;
        std::string members;
        size_t attempts; // enter commands written
    } cases[] = {
        {"nothing on the bus", itlib::standardPages() + R"(, "facts": {"msgVersion": "0x0206"},
          "images": [{"type": 1, "size": 512, "set": [[20, 4, 402653184]]}])",
         0},
        {"firmware too old for the channel", itlib::standardPages() + R"(, "facts": {"msgVersion": "0x0206"},
          "images": [{"type": 1, "size": 512, "set": [[20, 4, 385875968]]}], "psoc": {})",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scenario(itlib::instances({itlib::ioc(0, c.members)}));
        root.writeFile("/esxisim/journal.log", "");
        EXPECT_EQ(program(psoctest::psocFile(psoctest::appImage(kSiliconId, 0, 0, rows({1}, 16)))), -1);
        EXPECT_EQ(count({"cmd=0x38"}), c.attempts);
        EXPECT_NE(log().find("PSOCProgramming: start bootloader operation: failed"), std::string::npos);
    }
}

} // namespace
