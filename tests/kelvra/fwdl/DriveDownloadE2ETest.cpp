// Drive and enclosure microcode download of the real program against the
// simulated devices' microcode receivers: the download commands in the
// journal, the image each device received, the refusals that send nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../encl/CliText.h"
#include "E2EHelpers.h"
#include "FwRun.h"

namespace {

using clitext::body;
using testsupport::TempRoot;

// Drive 20 SAS, 21 SATA, 22 refuses mode 7, 300 has an id beyond a frame's
// target byte; enclosure 252.
const char *kScenario = R"({"controllers": [{"id": 1, "info": {"productName": "SimRAID 4100"},
  "enclosures": [{"deviceId": 252, "slotCount": 8}],
  "drives": [{"deviceId": 20, "enclDeviceId": 252, "slot": 3, "state": "UGood", "size": 2000000},
             {"deviceId": 21, "enclDeviceId": 252, "slot": 4, "state": "UGood", "size": 2000000, "interface": "SATA"},
             {"deviceId": 22, "enclDeviceId": 252, "slot": 5, "state": "UGood", "size": 2000000,
              "microcode": {"refuseModes": [7]}},
             {"deviceId": 300, "enclDeviceId": 252, "slot": 6, "state": "UGood", "size": 2000000}]}]})";

// Opaque image bytes of a given length.
std::string image(size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

// Whether the detailed status holds the failure row of `name` with `text`.
bool failureRow(const std::string &out, const std::string &name, const std::string &text) {
    return std::regex_search(body(out), std::regex(name + " +Failure +[0-9]+ " + text + " *\n"));
}

std::string wb(unsigned mode, unsigned offset, unsigned len, unsigned cdbLen = 10) {
    char b[64];
    std::snprintf(b, sizeof b, "3B%02X00%06X%06X00", mode, offset, len);
    std::string s = b;
    s.append(2 * (cdbLen - 10), '0');
    return s;
}

class DriveDownload : public testing::Test {
protected:
    void SetUp() override { fe::stageRaidLibrary(root, kScenario); }
    std::string write(const std::string &name, const std::string &bytes) {
        return root.writeFile("/images/" + name, bytes);
    }
    fe::Run run(const std::vector<std::string> &args) { return fwrun::kelvra(root, args); }
    // The drive-download steps of the journal: ENABLE <0|1>, PREPARE <id>,
    // PARALLEL force=<0|1>, INQUIRY, and the CDB and transfer length of each download
    // command, each with its status when not 0.
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        std::string j = testsupport::slurp(root.path() + "/parvelsim/journal.log");
        std::istringstream in(j);
        std::smatch m;
        static const std::regex dcmd("opcode=0x0113(01|02)00\tmbox=([0-9a-f]{8})[^\n]*status=0x([0-9A-F]+)");
        static const std::regex cdb("cdb=([0-9A-F]+)\txfer=([0-9]+)\tstatus=0x([0-9A-F]+)");
        static const std::regex inq("cdb=120000\tstatus=0x([0-9A-F]+)");
        for (std::string line; std::getline(in, line);) {
            std::string st;
            if (std::regex_search(line, m, dcmd)) {
                std::string mb = m[2].str();
                if (m[1].str() == "01")
                    out.push_back("ENABLE " + std::to_string(std::stoi(mb.substr(0, 2), nullptr, 16)));
                else if (mb.substr(4, 2) == "01")
                    out.push_back("PARALLEL force=" + mb.substr(7, 1));
                else
                    out.push_back("PREPARE " +
                                  std::to_string(std::stoi(mb.substr(2, 2) + mb.substr(0, 2), nullptr, 16)));
                st = m[3].str();
            } else if (std::regex_search(line, m, cdb)) {
                out.push_back(m[1].str() + " " + m[2].str());
                st = m[3].str();
            } else if (std::regex_search(line, m, inq)) {
                out.push_back("INQUIRY");
                st = m[1].str();
            } else {
                continue;
            }
            if (st != "0")
                out.back() += " status=0x" + st;
        }
        return out;
    }
    std::string received(unsigned dev) {
        return testsupport::slurp(root.path() + "/parvelsim/microcode1_" + std::to_string(dev) + ".bin");
    }
    TempRoot root;
};

TEST_F(DriveDownload, Mode7SendsChunksAtOffsets) {
    const std::string bytes = image(70000);
    const std::string path = write("drive.fw", bytes);
    fe::Run r = run({"/c0/e252/s3", "download", "src=" + path, "mode=7"});
    EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    EXPECT_NE(r.r.out.find("Starting microcode update .....please wait...\nFlashing PD image .....please wait...\n"),
              std::string::npos)
        << r.r.out;
    EXPECT_EQ(body(r.r.out), "Controller = 0\nStatus = Success\nDescription = Firmware Download Succeeded.\n\n");
    std::vector<std::string> expected = {"PREPARE 20", wb(7, 0, 32768) + " 32768", wb(7, 32768, 32768) + " 32768",
                                         wb(7, 65536, 4464) + " 4464"};
    EXPECT_EQ(steps(), expected);
    EXPECT_TRUE(received(20) == bytes) << "the drive's image differs from the file";
}

// One chunk for an image shorter than the chunk size, and the mode-5 frame
// of a 1000-byte image: 1024 bytes sent, 1000 in the parameter list length.
TEST_F(DriveDownload, ShortImagesInModes7And5) {
    struct Case {
        const char *mode;
        std::vector<std::string> cdbs;
    } cases[] = {
        {"mode=7", {wb(7, 0, 1000) + " 1000"}},
        {"mode=5", {wb(5, 0, 1000, 16) + " 1024"}},
    };
    const std::string bytes = image(1000, 3);
    const std::string path = write("short.fw", bytes);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        fe::Run r = run({"/c0/e252/s3", "download", "src=" + path, c.mode});
        EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
        std::vector<std::string> expected = {"PREPARE 20"};
        expected.insert(expected.end(), c.cdbs.begin(), c.cdbs.end());
        EXPECT_EQ(steps(), expected);
        EXPECT_TRUE(received(20) == bytes);
    }
}

// A SATA drive gets DOWNLOAD MICROCODE with offsets in 512-byte blocks: the
// block count in COUNT and LBA low (bits 15:8), the block offset in LBA mid
// and LBA high, so chunks of more than 255 blocks go out whole.
TEST_F(DriveDownload, SataDriveGetsAtaDownloadMicrocode) {
    struct Case {
        const char *what;
        size_t size;
        std::vector<std::string> options;
        std::vector<std::string> cdbs;
    } cases[] = {
        // 0x40 blocks at block 0, then 0x10 blocks at block 0x40.
        {"the default chunk", 40960, {}, {"A10A060340000000A0920000 32768", "A10A060310004000A0920000 8192"}},
        // 0x200 blocks at block 0, then 0x4A blocks at block 0x200.
        {"chunks of 512 blocks",
         300032,
         {"chunksize=256"},
         {"A10A060300020000A0920000 262144", "A10A06034A000002A0920000 37888"}},
        // 0x800 blocks at block 0, 0x100 at block 0x800.
        {"chunks of 2048 blocks",
         1179648,
         {"chunksize=1024"},
         {"A10A060300080000A0920000 1048576", "A10A060300010008A0920000 131072"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        root.writeFile("/parvelsim/journal.log", "");
        const std::string bytes = image(c.size, 5);
        const std::string path = write("sata.fw", bytes);
        std::vector<std::string> args = {"/c0/e252/s4", "download", "src=" + path, "mode=7"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        fe::Run r = run(args);
        EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
        std::vector<std::string> expected = {"PREPARE 21"};
        expected.insert(expected.end(), c.cdbs.begin(), c.cdbs.end());
        EXPECT_EQ(steps(), expected);
        EXPECT_TRUE(received(21) == bytes);
    }
}

TEST_F(DriveDownload, ModeEWithActivateNow) {
    const std::string bytes = image(40000, 9);
    const std::string path = write("drive.fw", bytes);
    fe::Run r = run({"/c0/e252/s3", "download", "src=" + path, "mode=e", "offline", "activatenow"});
    EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    std::vector<std::string> expected = {
        "ENABLE 1", wb(0xE, 0, 32768) + " 32768", wb(0xE, 32768, 7232) + " 7232", wb(0xF, 0, 0) + " 0", "INQUIRY",
        "ENABLE 0"};
    EXPECT_EQ(steps(), expected);
    EXPECT_TRUE(received(20) == bytes);
}

// Mode E alone leaves the image deferred; a later mode F activates it.
TEST_F(DriveDownload, ModeEThenModeF) {
    const std::string bytes = image(3000, 23);
    const std::string path = write("drive.fw", bytes);
    fe::Run r = run({"/c0/e252/s3", "download", "src=" + path, "mode=e", "offline"});
    EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    std::vector<std::string> expected = {"ENABLE 1", wb(0xE, 0, 3000) + " 3000", "ENABLE 0"};
    EXPECT_EQ(steps(), expected);
    EXPECT_TRUE(received(20).empty());

    r = run({"/c0/e252/s3", "download", "mode=f", "offline", "delay=2"});
    EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    expected = {"ENABLE 1", wb(0xF, 0, 0) + " 0", "INQUIRY", "ENABLE 0"};
    EXPECT_EQ(steps(), expected);
    EXPECT_TRUE(received(20) == bytes);

    // Nothing deferred any more: the activation fails and offline download
    // is switched off again.
    r = run({"/c0/e252/s3", "download", "mode=f", "offline"});
    EXPECT_NE(r.r.exitCode, 0);
    expected = {"ENABLE 1", wb(0xF, 0, 0) + " 0 status=0x2D", "ENABLE 0"};
    EXPECT_EQ(steps(), expected);
    EXPECT_TRUE(failureRow(r.r.out, "/c0/e252/s3", "ModeF PD FW Download failed\\.")) << r.r.out;
}

// Without a mode option a drive that refuses mode 7 is prepared again and
// gets the whole image in mode 5; with mode=7 given the failure is final.
TEST_F(DriveDownload, DefaultModeFallsBackToMode5) {
    const std::string bytes = image(5000, 11);
    const std::string path = write("drive.fw", bytes);
    fe::Run r = run({"/c0/e252/s5", "download", "src=" + path});
    EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    std::vector<std::string> expected = {"PREPARE 22", wb(7, 0, 5000) + " 5000 status=0x2D", "PREPARE 22",
                                         wb(5, 0, 5000, 16) + " 5120"};
    EXPECT_EQ(steps(), expected);
    EXPECT_TRUE(received(22) == bytes);

    r = run({"/c0/e252/s5", "download", "src=" + path, "mode=7"});
    EXPECT_NE(r.r.exitCode, 0);
    EXPECT_NE(body(r.r.out).find("Status = Failure\nDescription = Firmware Download Failed."), std::string::npos)
        << r.r.out;
    expected = {"PREPARE 22", wb(7, 0, 5000) + " 5000 status=0x2D"};
    EXPECT_EQ(steps(), expected);
}

// Frames carry the low byte of the device id: drive 300 would write to
// device 44. It is refused and nothing is sent for it.
TEST_F(DriveDownload, DeviceIdAbove255IsRefused) {
    const std::string path = write("drive.fw", image(4096));
    fe::Run r = run({"/c0/e252/s6", "download", "src=" + path, "mode=7"});
    EXPECT_NE(r.r.exitCode, 0);
    EXPECT_TRUE(failureRow(r.r.out, "/c0/e252/s6", "Device ID above 255 cannot be addressed\\.")) << r.r.out;
    EXPECT_TRUE(steps().empty());
}

TEST_F(DriveDownload, RefusalsSendNothing) {
    const std::string ok = write("drive.fw", image(4096));
    // The extension is looked for at the first "." of the path.
    root.writeFile("/work/drive.dlp", image(4096));
    const std::string dlp = "drive.dlp";
    struct Case {
        std::vector<std::string> args;
        const char *text;
    } cases[] = {
        {{"src=" + dlp}, "This command is deprecated."},
        {{"src=" + ok, "mode=5", "chunksize=32"}, "Chunksize is not supported for this Mode."},
        {{"src=" + ok, "chunksize=0"}, "Chunksize given is invalid"},
        {{"src=" + ok, "mode=9"}, "Unsupported mode."},
        {{"src=" + ok, "mode=e"}, "For Mode-e and mode-f, offline option is mandatory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> args = {"/c0/e252/s3", "download"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fe::Run r = run(args);
        EXPECT_NE(r.r.exitCode, 0);
        EXPECT_NE(body(r.r.out).find(std::string("Description = ") + c.text + "\n"), std::string::npos) << r.r.out;
        EXPECT_TRUE(steps().empty());
    }
    // Image files the drive cannot take: the drive's row, nothing sent.
    const std::string big = write("big.fw", "x");
    ASSERT_EQ(::truncate(big.c_str(), 0x1000000), 0);
    struct Bad {
        std::string path;
        const char *text;
    } bad[] = {
        {root.path() + "/images/missing.fw", "File open failed\\."},
        {write("empty.fw", ""), "Empty File provided\\."},
        {big, "Image file is larger than 16 MiB\\."},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.text);
        fe::Run r = run({"/c0/e252/s3", "download", "src=" + b.path, "mode=7"});
        EXPECT_NE(r.r.exitCode, 0);
        EXPECT_TRUE(failureRow(r.r.out, "/c0/e252/s3", b.text)) << r.r.out;
        EXPECT_TRUE(steps().empty());
    }
    // Mode E on a SATA drive: its row, no command for it.
    fe::Run r = run({"/c0/e252/s4", "download", "src=" + ok, "mode=e", "offline"});
    EXPECT_TRUE(failureRow(r.r.out, "/c0/e252/s4", "ModeE PD FW Flash is not supported on SATA Drives\\.")) << r.r.out;
    EXPECT_TRUE(steps().empty());
}

// A controller that fixes the chunk size and turns download modes off: the
// fixed size is used without a chunk-size option and refuses another one;
// a mode it turned off is refused, also as the default.
TEST_F(DriveDownload, ControllerFixesChunkSizeAndModes) {
    const std::string bytes = image(70000);
    const std::string path = write("drive.fw", bytes);
    const struct Case {
        unsigned disabled; // mode 5, 7 and E bits
        std::vector<std::string> args;
        const char *refusal; // null: downloaded
    } cases[] = {
        {1, {"mode=5"}, "Mode-5 is not supported"},
        {2, {"mode=7"}, "Mode-7 is not supported"},
        {2, {}, "Mode-7 is not supported"},
        {4, {"mode=e", "offline"}, "Mode-E is not supported"},
        {0, {"mode=7", "chunksize=32"}, "User given chunksize is not supported"},
        {1, {"mode=7"}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.disabled) + (c.args.empty() ? std::string(" default") : " " + c.args[0]));
        std::string s = kScenario;
        const std::string info = R"("info": {"productName": "SimRAID 4100")";
        s.replace(s.find(info), info.size(),
                  info + R"(, "patch": [[2124, 4, 786432], [2480, 1, 64], [2481, 1, )" + std::to_string(c.disabled) +
                      "]]");
        root.writeFile("/parvelsim/scenario.json", s);
        std::vector<std::string> args = {"/c0/e252/s3", "download", "src=" + path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fe::Run r = run(args);
        if (c.refusal) {
            EXPECT_NE(body(r.r.out).find(std::string("Description = ") + c.refusal + "\n"), std::string::npos)
                << r.r.out;
            EXPECT_NE(r.r.exitCode, 0);
            EXPECT_TRUE(steps().empty());
            continue;
        }
        EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
        EXPECT_EQ(steps(),
                  (std::vector<std::string>{"PREPARE 20", wb(7, 0, 65536) + " 65536", wb(7, 65536, 4464) + " 4464"}));
        EXPECT_TRUE(received(20) == bytes) << "the drive's image differs from the file";
    }
}

// A prepare answered "wrong state" is retried 30 seconds later, eleven
// times in all; the drive is downloaded once an answer is good.
TEST_F(DriveDownload, BusyPrepareIsRetried) {
    const std::string path = write("drive.fw", image(3000));
    const std::string busy = "PREPARE 20 status=0x32";
    const struct Case {
        int times;
        std::vector<std::string> steps;
        const char *failure; // null: downloaded
    } cases[] = {
        {3, {busy, busy, busy, "PREPARE 20", wb(7, 0, 3000) + " 3000"}, nullptr},
        {11, std::vector<std::string>(11, busy),
         "MicroCode Update failed due to another microcode update in progress\\. Try again later"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.times);
        std::string s = kScenario;
        s.insert(s.rfind('}'),
                 R"(, "faults": [{"opcode": 18022912, "status": 50, "times": )" + std::to_string(c.times) + "}]");
        root.writeFile("/parvelsim/scenario.json", s);
        fe::Run r = run({"/c0/e252/s3", "download", "src=" + path, "mode=7"});
        EXPECT_EQ(steps(), c.steps);
        if (c.failure) {
            EXPECT_TRUE(failureRow(r.r.out, "/c0/e252/s3", c.failure)) << r.r.out;
            EXPECT_NE(r.r.exitCode, 0);
        } else {
            EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
        }
    }
}

// A drive that keeps refusing download is asked ten times, 30 seconds
// apart, then skipped; the next drive is downloaded.
TEST_F(DriveDownload, RefusingDriveIsSkipped) {
    const std::string path = write("drive.fw", image(3000));
    std::string s = kScenario;
    const std::string info = R"("info": {"productName": "SimRAID 4100")";
    s.replace(s.find(info), info.size(), info + R"(, "patch": [[1504, 4, 4194304]])");
    const std::string drive = R"("deviceId": 20, "enclDeviceId": 252, "slot": 3,)";
    s.replace(s.find(drive), drive.size(), drive + R"( "allowedOps": 65536,)");
    const std::string other = R"("deviceId": 21, "enclDeviceId": 252, "slot": 4,)";
    s.replace(s.find(other), other.size(), other + R"( "allowedOps": 0,)");
    root.writeFile("/parvelsim/scenario.json", s);
    fe::Run r = run({"/c0/e252/s3,4", "download", "src=" + path, "mode=7"});
    EXPECT_TRUE(failureRow(r.r.out, "/c0/e252/s3", "Operation not allowed\\.")) << r.r.out;
    size_t retries = 0;
    for (size_t at = r.r.out.find("Retrying..."); at != std::string::npos; at = r.r.out.find("Retrying...", at + 1))
        ++retries;
    EXPECT_EQ(retries, 10u) << r.r.out;
    EXPECT_NE(r.r.out.find("MicroCode Update Operation not allowed. Retrying...\n"), std::string::npos);
    EXPECT_EQ(steps(), (std::vector<std::string>{"PREPARE 21", "A10A060306000000A0920000 3072"}));
    EXPECT_NE(r.r.exitCode, 0);
}

// The drive's allowed operations, which tell whether it may take a
// download, failing to be read: nothing is prepared or sent to the drive,
// and the drive's row fails with the read's status.
TEST_F(DriveDownload, FailedAllowedOperationsReadSendsNothing) {
    const std::string path = write("drive.fw", image(70000));
    std::string s = kScenario;
    const std::string info = R"("info": {"productName": "SimRAID 4100")";
    s.replace(s.find(info), info.size(), info + R"(, "patch": [[1504, 4, 4194304]])");
    const std::string drive = R"("deviceId": 20, "enclDeviceId": 252, "slot": 3,)";
    s.replace(s.find(drive), drive.size(), drive + R"( "allowedOps": 0,)");
    for (const char *faults : {"[]", R"([{"opcode": 34209792, "status": 3}])"}) {
        SCOPED_TRACE(faults);
        const bool fails = std::string(faults) != "[]";
        std::string sc = s;
        sc.insert(sc.rfind('}'), std::string(R"(, "faults": )") + faults);
        root.writeFile("/parvelsim/scenario.json", sc);
        ::unlink((root.path() + "/parvelsim/microcode1_20.bin").c_str());
        fe::Run r = run({"/c0/e252/s3", "download", "src=" + path, "mode=7"});
        if (!fails) {
            EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
            EXPECT_EQ(steps(),
                      (std::vector<std::string>{"PREPARE 20", wb(7, 0, 32768) + " 32768",
                                                wb(7, 32768, 32768) + " 32768", wb(7, 65536, 4464) + " 4464"}));
            continue;
        }
        EXPECT_NE(r.r.exitCode, 0) << r.r.out;
        EXPECT_NE(body(r.r.out).find("Status = Failure\n"), std::string::npos) << r.r.out;
        EXPECT_NE(body(r.r.out).find("/c0/e252/s3 Failure     3 invalid arguments"), std::string::npos) << r.r.out;
        EXPECT_EQ(body(r.r.out).find("Retrying..."), std::string::npos) << r.r.out;
        EXPECT_EQ(steps(), std::vector<std::string>{});
        EXPECT_EQ(received(20), "");
    }
}

TEST_F(DriveDownload, EnclosureDownload) {
    const std::string bytes = image(33000, 13);
    const std::string path = write("expander.fw", bytes);
    fe::Run r = run({"/c0/e252", "download", "src=" + path, "mode=7", "bufferid=2"});
    EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    EXPECT_EQ(body(r.r.out), "Controller = 0\nStatus = Success\nDescription = Expander FW update is in progress. It "
                             "takes several minutes to complete\n\n");
    std::string c0 = wb(7, 0, 32768), c1 = wb(7, 32768, 232);
    c0[5] = c1[5] = '2';
    std::vector<std::string> expected = {"PREPARE 252", c0 + " 32768", c1 + " 232"};
    EXPECT_EQ(steps(), expected);
    EXPECT_TRUE(received(252) == bytes);

    // One enclosure that is not there: its row, the other is downloaded.
    r = run({"/c0/e9,252", "download", "src=" + path, "mode=5"});
    EXPECT_NE(r.r.exitCode, 0);
    EXPECT_TRUE(failureRow(r.r.out, "/c0/e9", "Enclosure Device not present\\.")) << r.r.out;
    expected = {"PREPARE 252", wb(5, 0, 33000, 16) + " 33280"};
    EXPECT_EQ(steps(), expected);
}

// Parallel download: drives 4, 9 and 17 (SAS) take one image through the
// controller, 5 is SATA, 6 reports a failed update, 7 is never mapped.
const char *kParallel =
    R"({"controllers": [{"id": 1, "info": {"productName": "SimRAID 4100", "patch": [[1516, 4, 131072]]},
  "enclosures": [{"deviceId": 252, "slotCount": 16}],
  "drives": [{"deviceId": 4, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000},
             {"deviceId": 9, "enclDeviceId": 252, "slot": 1, "state": "UGood", "size": 2000000},
             {"deviceId": 17, "enclDeviceId": 252, "slot": 2, "state": "UGood", "size": 2000000},
             {"deviceId": 5, "enclDeviceId": 252, "slot": 3, "state": "UGood", "size": 2000000, "interface": "SATA"},
             {"deviceId": 6, "enclDeviceId": 252, "slot": 4, "state": "UGood", "size": 2000000,
              "microcode": {"parallelStatus": 61}},
             {"deviceId": 7, "enclDeviceId": 252, "slot": 5, "state": "UGood", "size": 2000000}]}]})";

class ParallelDownload : public DriveDownload {
protected:
    void SetUp() override { fe::stageRaidLibrary(root, kParallel); }
};

TEST_F(ParallelDownload, OneImageReachesEveryMappedDrive) {
    const std::string bytes = image(40000, 17);
    const std::string path = write("drive.fw", bytes);
    fe::Run r = run({"/c0/e252/s0-2", "download", "src=" + path, "mode=7", "parallel"});
    EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    EXPECT_EQ(body(r.r.out), "Controller = 0\nStatus = Success\nDescription = Drive Firmware Download Initiated\n\n");
    // The image goes once, to the last drive of the selection.
    std::vector<std::string> expected = {"PARALLEL force=0", wb(7, 0, 32768) + " 32768", wb(7, 32768, 7232) + " 7232"};
    EXPECT_EQ(steps(), expected);
    std::string j = testsupport::slurp(root.path() + "/parvelsim/journal.log");
    EXPECT_NE(j.find("cdb=3B07"), std::string::npos);
    for (unsigned dev : {4u, 9u, 17u})
        EXPECT_TRUE(received(dev) == bytes) << "drive " << dev;

    r = run({"/c0/e252/s0,5", "download", "status"});
    EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    const std::string out = body(r.r.out);
    EXPECT_TRUE(std::regex_search(out, std::regex("252:0 +4 +0 Success")) &&
                std::regex_search(out, std::regex("252:5 +7 +255 Firmware update not in progress")))
        << out;
    // The text view shows the RetCode -1 of a drive outside the map as 255.
    EXPECT_NE(out.find("Status = Success\nDescription = None\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Detailed Status"), std::string::npos) << out;

    // A drive of the selection that is not there fails the answer, which then
    // shows every addressed drive's row beside the table.
    r = run({"/c0/e252/s0,9", "download", "status"});
    EXPECT_EQ(r.r.exitCode, 255) << r.r.out;
    const std::string failed = body(r.r.out);
    EXPECT_NE(failed.find("Status = Failure\nDescription = None\n"), std::string::npos) << failed;
    EXPECT_TRUE(std::regex_search(failed, std::regex("/c0/e252/s9 Failure +255 Drive not found")) &&
                std::regex_search(failed, std::regex("/c0/e252/s0 Success +0 - ")) &&
                std::regex_search(failed, std::regex("252:0 +4 +0 Success")))
        << failed;
}

TEST_F(ParallelDownload, StatusOfAFailedDriveAndForce) {
    const std::string path = write("drive.fw", image(1000, 19));
    fe::Run r = run({"/c0/e252/s4", "download", "src=" + path, "mode=5", "parallel", "force"});
    EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    std::vector<std::string> expected = {"PARALLEL force=1", wb(5, 0, 1000, 16) + " 1024"};
    EXPECT_EQ(steps(), expected);
    r = run({"/c0/e252/s4", "download", "status"});
    EXPECT_TRUE(std::regex_search(body(r.r.out), std::regex("252:4 +6 +61 command not supported"))) << r.r.out;
}

TEST_F(ParallelDownload, RefusalsSendNoPrepare) {
    const std::string path = write("drive.fw", image(4096));
    fe::Run r = run({"/c0/e252/s0,3", "download", "src=" + path, "parallel"});
    EXPECT_NE(r.r.exitCode, 0);
    EXPECT_NE(body(r.r.out).find("Description = Mix of SAS and SATA drives in FW download is not allowed\n"),
              std::string::npos)
        << r.r.out;
    EXPECT_TRUE(steps().empty());

    r = run({"/c0/e252/s0", "download", "status"});
    EXPECT_NE(r.r.exitCode, 0);
    EXPECT_NE(body(r.r.out).find("Description = Parallel Drive FW Update is not in progress\n"), std::string::npos)
        << r.r.out;
}

// A prepare the controller rejects, with no drive yet in progress: the
// status read that follows answers first, with no text of its own.
TEST_F(ParallelDownload, RejectedPrepareAnswersWithTheStatusRead) {
    std::string scenario = kParallel;
    scenario.insert(scenario.rfind('}'), R"(, "faults": [{"opcode": 18022912, "status": 3}])");
    root.writeFile("/parvelsim/scenario.json", scenario);
    const std::string path = write("drive.fw", image(4096));
    fe::Run r = run({"/c0/e252/s0-2", "download", "src=" + path, "parallel"});
    EXPECT_EQ(r.r.exitCode, 3) << r.r.out;
    EXPECT_NE(body(r.r.out).find("Status = Failure\nDescription = Firmware Download Status Failed.\n"),
              std::string::npos)
        << r.r.out;
    std::vector<std::string> expected = {"PARALLEL force=0 status=0x3"};
    EXPECT_EQ(steps(), expected);
    std::string j = testsupport::slurp(root.path() + "/parvelsim/journal.log");
    EXPECT_NE(j.find("opcode=0x01130300"), std::string::npos);
}

TEST_F(DriveDownload, ParallelNeedsTheControllersSupport) {
    const std::string path = write("drive.fw", image(4096));
    fe::Run r = run({"/c0/e252/s3", "download", "src=" + path, "parallel"});
    EXPECT_NE(body(r.r.out).find("Description = FW does not support Parallel Drive FW Update.\n"), std::string::npos)
        << r.r.out;
    EXPECT_TRUE(steps().empty());
}

} // namespace
