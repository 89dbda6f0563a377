// Drive and expander microcode on IT controllers through the real program and
// library: the transfer commands the simulated devices receive and the image
// each one keeps.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ItCmdRoot.h"
#include "KelvraWithSims.h"
#include "ScopedEnv.h"

namespace itcmds {
namespace {

class ItDriveFw : public ItCmdRoot {
protected:
    void SetUp() override {
        ItCmdRoot::SetUp();
        for (size_t i = 0; i < image_.size(); ++i)
            image_[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    }
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    // The controller with its enclosure (2), a SAS disk (slot 0, handle 9)
    // and a SATA SSD (slot 1, handle 10); `refused` modes answer CHECK CONDITION.
    // Without `delays` SAS IO Unit page 1 has no missing-device delays, so
    // preparing a download writes that page.
    void start(const std::string &refused = "", bool delays = true) {
        std::remove(root.at("/esxisim/state.json").c_str());
        root.writeFile("/esxisim/journal.log", "");
        for (const char *h : {"9", "10", "20"})
            std::remove(root.at(std::string("/esxisim/microcode0_") + h + ".bin").c_str());
        std::string drives = itDrives();
        if (!refused.empty()) {
            const std::string at = R"("slot": 0})";
            drives.replace(drives.find(at), at.size(), R"("slot": 0, "microcodeRefused": [)" + refused + "]}");
        }
        controller(itPages(delays ? R"({"ext": 16, "number": 1, "length": 32, "set": [[18, 1, 5], [19, 1, 5]]})"
                                  : R"({"ext": 16, "number": 1, "length": 32})") +
                   drives);
    }
    testsupport::RunResult run(const std::vector<std::string> &args) {
        testsupport::RunResult r = kelvra(args);
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        return r;
    }
    std::string file(const std::string &bytes) { return root.writeFile("/work/mc.bin", bytes); }
    std::string received(const char *handle) const {
        const std::string p = root.at(std::string("/esxisim/microcode0_") + handle + ".bin");
        std::FILE *f = std::fopen(p.c_str(), "rb");
        if (!f)
            return "<none>";
        std::string s;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            s.append(buf, n);
        std::fclose(f);
        return s;
    }
    // The transfers the journal shows, as "mode:offset:size" in order; one
    // that is not sent as a data-out command names its direction.
    std::vector<std::string> transfers() const {
        std::vector<std::string> out;
        for (const std::string &l : journal()) {
            const size_t m = l.find("\tmc=");
            if (m == std::string::npos)
                continue;
            auto field = [&](const char *k) {
                const size_t p = l.find(std::string("\t") + k + "=");
                if (p == std::string::npos)
                    return std::string();
                const size_t from = p + std::strlen(k) + 2, to = l.find('\t', from);
                return l.substr(from, to == std::string::npos ? std::string::npos : to - from);
            };
            const std::string dir = field("dir");
            out.push_back(field("mc") + ":" + field("offset") + ":" + field("size") +
                          (dir == "write" ? "" : ":dir=" + dir) +
                          (l.find("mcrefused=1") != std::string::npos ? ":refused" : ""));
        }
        return out;
    }
    std::string image_ = std::string(100000, '\0');
};

using Strings = std::vector<std::string>;

TEST_F(ItDriveFw, DriveTransfers) {
    const std::string img = image_;
    std::string sataPadded = img + std::string(2048 - 1696, '\0');
    const struct Case {
        const char *what;
        Strings args;
        std::string refused;
        Strings transfers;
        const char *handle;
        std::string received;
    } cases[] = {
        {"mode 7 by default",
         {"/c1/e2/s0"},
         "",
         {"0x07:0:32768", "0x07:32768:32768", "0x07:65536:32768", "0x07:98304:1696"},
         "9",
         img},
        {"chunk size 64 KiB", {"/c1/e2/s0", "chunksize=64"}, "", {"0x07:0:65536", "0x07:65536:34464"}, "9", img},
        {"mode 5", {"/c1/e2/s0", "mode=5"}, "", {"0x05:0:100000"}, "9", img},
        {"mode 7 refused falls back to mode 5",
         {"/c1/e2/s0"},
         "7",
         {"0x07:0:32768:refused", "0x05:0:100000"},
         "9",
         img},
        {"mode E then activation",
         {"/c1/e2/s0", "mode=e", "activatenow"},
         "",
         {"0x0e:0:32768", "0x0e:32768:32768", "0x0e:65536:32768", "0x0e:98304:1696", "0x0f:0:0"},
         "9",
         img},
        {"SATA drive, last piece in whole blocks",
         {"/c1/e2/s1", "mode=7"},
         "",
         {"ata03:0:32768", "ata03:32768:32768", "ata03:65536:32768", "ata03:98304:2048"},
         "10",
         sataPadded},
        {"SATA drive, mode 5", {"/c1/e2/s1", "mode=5"}, "", {"ata07:0:100352"}, "10", sataPadded},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.refused);
        Strings args = {c.args[0], "download", "src=" + file(img)};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        testsupport::RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), "Firmware Download Succeeded.") << r.out;
        EXPECT_NE(r.out.find("Starting microcode update.please wait..."), std::string::npos);
        EXPECT_EQ(transfers(), c.transfers);
        EXPECT_TRUE(received(c.handle) == c.received) << received(c.handle).size();
    }
    // Activation alone needs no image; the drive is still prepared first.
    start("", false);
    testsupport::RunResult r = run({"/c1/e2/s0", "download", "mode=f"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Description"), "Firmware Download Succeeded.") << r.out;
    EXPECT_EQ(transfers(), Strings{"0x0f:0:0"});
    EXPECT_EQ(count({"action=2", "page=0x10.1"}), 1u);
}

TEST_F(ItDriveFw, DriveFailuresAndRefusals) {
    const struct Case {
        const char *what;
        Strings args;
        std::string bytes, refused;
        std::string description;
        Strings transfers;
    } cases[] = {
        {"explicit mode 7 is not retried",
         {"/c1/e2/s0", "mode=7"},
         "abc",
         "7",
         "Firmware Download Failed.",
         {"0x07:0:3:refused"}},
        {"mode E on SATA", {"/c1/e2/s1", "mode=e"}, "abc", "", "Firmware Download Failed.", {}},
        {"empty file on every drive", {"/c1/e2/sall"}, "", "", "Firmware Download Failed.", {}},
        {"chunk size 0", {"/c1/e2/s0", "chunksize=0"}, "abc", "", "Chunksize given is invalid", {}},
        {"chunk size beyond the length field",
         {"/c1/e2/s0", "chunksize=16384"},
         "abc",
         "",
         "Chunksize given is invalid",
         {}},
        {"chunk size with mode 5",
         {"/c1/e2/s0", "mode=5", "chunksize=64"},
         "abc",
         "",
         "Chunksize is not supported for this Mode.",
         {}},
        {"unknown mode", {"/c1/e2/s0", "mode=3"}, "abc", "", "Unsupported mode.", {}},
        {"forceactivate with mode 5",
         {"/c1/e2", "forceactivate", "mode=5"},
         "abc",
         "",
         "Unsupported mode with forceactivate.",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.refused);
        Strings args = {c.args[0], "download", "src=" + file(c.bytes)};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        testsupport::RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 255) << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        EXPECT_EQ(transfers(), c.transfers);
    }
    // Forms refused before any drive or expander is touched, and targets
    // that are not there.
    const std::string img = file("abc");
    const struct Whole {
        Strings args;
        std::string description;
    } wholes[] = {
        {{"/c1/e2/s0", "download", "status"}, "Un-supported command"},
        {{"/c1/e2/s0", "download", "src=" + img, "satabridge"}, "Unsupported command for IT controller"},
        {{"/c1/e2/s0", "download", "mode=f", "offline", "delay=10"}, "Unsupported command for IT controller"},
        {{"/c1/e2/s7", "download", "src=" + img}, "No drive found!"},
        {{"/c1/e9", "download", "src=" + img}, "Firmware Download Failed."},
    };
    for (const Whole &w : wholes) {
        SCOPED_TRACE(w.args.back());
        start();
        testsupport::RunResult r = run(w.args);
        EXPECT_EQ(r.exitCode, 255) << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), w.description) << r.out;
        EXPECT_EQ(transfers(), Strings{});
    }
    start();
    testsupport::RunResult e = run({"/c1/e9", "download", "src=" + img, "J"});
    EXPECT_NE(compactJson(e.out).find(R"({"Drive":"/c1/e9","Status":"Failure","ErrCd":255,)"
                                      R"("ErrMsg":"InvalidexpanderDeviceID."})"),
              std::string::npos)
        << e.out;
    // The rows of the failed drives, each with its own reason.
    start("7");
    testsupport::RunResult r = run({"/c1/e2/sall", "download", "src=" + file("abc"), "mode=7", "J"});
    const std::string j = compactJson(r.out);
    EXPECT_NE(j.find(R"({"Drive":"/c1/e2/s0","Status":"Failure","ErrCd":16460,"ErrMsg":"PDfirmwaredownloadfailed."})"),
              std::string::npos)
        << r.out;
    EXPECT_NE(j.find(R"({"Drive":"/c1/e2/s1","Status":"Success","ErrCd":0,"ErrMsg":"-"})"), std::string::npos) << r.out;
    start();
    r = run({"/c1/e2/sall", "download", "src=" + file(""), "J"});
    EXPECT_EQ(
        testsupport::occurrences(compactJson(r.out), R"("Status":"Failure","ErrCd":255,"ErrMsg":"EmptyFileprovided")"),
        2u)
        << r.out;
}

TEST_F(ItDriveFw, ExpanderTransfers) {
    const std::string img = image_.substr(0, 40000);
    const struct Case {
        const char *what;
        Strings args;
        Strings transfers;
    } cases[] = {
        {"mode 7 with forced activation", {"forceactivate", "mode=7"}, {"0x0e:0:32768", "0x0e:32768:7232", "0x0f:0:0"}},
        {"mode E with forced activation", {"mode=e", "forceactivate"}, {"0x0e:0:32768", "0x0e:32768:7232", "0x0f:0:0"}},
        {"mode 5", {"mode=5"}, {"0x05:0:40000"}},
        {"mode F alone", {"mode=f"}, {"0x0f:0:0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start("", false);
        Strings args = {"/c1/e2", "download"};
        if (c.args[0] != "mode=f")
            args.push_back("src=" + file(img));
        args.insert(args.end(), c.args.begin(), c.args.end());
        testsupport::RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"),
                  "Expander FW update is in progress. It takes several minutes to complete")
            << r.out;
        EXPECT_EQ(transfers(), c.transfers);
        if (c.args[0] != "mode=f") {
            EXPECT_TRUE(received("20") == img);
        } else {
            EXPECT_EQ(count({"action=2", "page=0x10.1"}), 0u); // not prepared
        }
    }
}

} // namespace
} // namespace itcmds
