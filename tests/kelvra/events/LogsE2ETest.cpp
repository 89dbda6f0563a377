// "/cx show|set|delete termlog" and "/cx show dequeuelog file=" of the real
// program against the simulated firmware's terminal log and debug queue.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "RowText.h"

namespace {

using rowtext::member;
using testsupport::TempRoot;

std::string controller(const std::string &extra) {
    return R"({"controllers": [{"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
      "info": {"patch": [[2024, 4, 256]]})" +
           (extra.empty() ? std::string() : ", " + extra) + "}]}";
}

std::string text(size_t n) {
    std::string s;
    for (size_t k = 0; k < n; ++k)
        s += static_cast<char>('A' + k % 23);
    return s;
}

class Logs : public testing::Test {
protected:
    void stage(const std::string &scenario) {
        root_.reset(new TempRoot());
        fe::stageRaidLibrary(*root_, scenario);
    }
    fe::Run run(std::vector<std::string> args) {
        args.insert(args.begin(), "/c0");
        return fe::kelvra(*root_, args);
    }
    size_t reads() {
        std::string j = testsupport::slurp(root_->path() + "/parvelsim/journal.log");
        size_t n = 0;
        for (size_t p = j.find("opcode=0x01090200"); p != std::string::npos; p = j.find("opcode=0x01090200", p + 1))
            ++n;
        return n;
    }
    std::unique_ptr<TempRoot> root_;
};

// The log arrives in pieces of 1016 bytes; a piece shorter than that ends it.
TEST_F(Logs, TermlogContentsInPieces) {
    const struct {
        size_t size;
        size_t reads;
    } cases[] = {{0, 1}, {1015, 1}, {1016, 2}, {2500, 3}};
    for (const auto &c : cases) {
        const std::string log = text(c.size);
        stage(controller("\"tty\": {\"text\": \"" + log + "\"}"));
        // The plain form is the contents dump too (the grammar adds the type).
        std::vector<std::string> args = {"show", "termlog"};
        if (c.size != 2500)
            args.push_back("type=contents");
        fe::Run r = run(args);
        EXPECT_NE(r.r.out.find("Firmware Term Log Information on controller 0:\n" + log + "\n"), std::string::npos)
            << c.size << "\n"
            << r.r.out.substr(0, 400);
        EXPECT_EQ(reads(), c.reads) << c.size;
        EXPECT_EQ(r.r.exitCode, 0) << c.size;
    }
}

// A firmware that answers full pieces forever is stopped at the limit and
// the dump fails.
TEST_F(Logs, EndlessLogStopsAndFails) {
    stage(controller("\"tty\": {\"endless\": true}"));
    fe::Run r = run({"show", "termlog", "type=contents"});
    EXPECT_NE(r.r.out.find("Error reading firmware term log data.\n"), std::string::npos);
    EXPECT_NE(r.r.exitCode, 0);
    EXPECT_LT(reads(), 20000u);
}

// Pieces that name another offset than the one asked for (a wrapped log)
// are taken as they come: the dump goes on from its own offset to the end.
TEST_F(Logs, PiecesNamingAnotherOffsetAreTaken) {
    const std::string log = text(3000);
    stage(controller("\"tty\": {\"stuck\": true, \"text\": \"" + log + "\"}"));
    fe::Run r = run({"show", "termlog", "type=contents"});
    EXPECT_NE(r.r.out.find("Firmware Term Log Information on controller 0:\n" + log + "\n"), std::string::npos)
        << r.r.out.substr(0, 400);
    EXPECT_EQ(r.r.out.find("Error reading firmware term log data."), std::string::npos);
    EXPECT_EQ(reads(), 3u);
    EXPECT_EQ(r.r.exitCode, 0);
}

struct TermlogCase {
    std::vector<std::string> args;
    std::string tty;
    const char *status;
    const char *row; // "Result" or "ErrMsg"
    const char *opcode;
};

TEST_F(Logs, TermlogSettings) {
    const TermlogCase cases[] = {
        {{"show", "termlog", "type=config"}, "\"bbu\": 1", "Success", "ON", "0x010A0100"},
        {{"show", "termlog", "type=config"}, "\"bbu\": 2", "Success", "temporarily off for this boot", "0x010A0100"},
        {{"show", "termlog", "type=config"}, "\"bbu\": 3", "Success", "Unknown", "0x010A0100"},
        {{"set", "termlog=on"}, "", "Success", "Battery, set to ON for TTY history", "0x010A0300"},
        {{"set", "termlog=off"}, "", "Success", "Battery, set to OFF for TTY history", "0x010A0200"},
        {{"set", "termlog=offthisboot"}, "", "Success", "Battery, Set to temporarily off for this boot", "0x010A0400"},
        {{"set", "termlog=on"},
         "\"setStatus\": 116",
         "Success",
         "Battery, set to ON for TTY history, Reboot required",
         "0x010A0300"},
        {{"delete", "termlog"}, "", "Success", "Termlog deleted", "0x01090100"},
    };
    for (const TermlogCase &c : cases) {
        stage(controller("\"tty\": {" + c.tty + "}"));
        std::vector<std::string> args = c.args;
        args.push_back("J");
        fe::Run r = run(args);
        EXPECT_EQ(member(r.r.out, "Status"), c.status) << c.args.back() << fe::unescape(r.r.out);
        std::string got = member(r.r.out, "Result");
        if (got == "-")
            got = member(r.r.out, "ErrMsg");
        EXPECT_EQ(got, c.row) << c.args.back();
        EXPECT_NE(testsupport::slurp(root_->path() + "/parvelsim/journal.log").find(std::string("opcode=") + c.opcode),
                  std::string::npos)
            << c.args.back();
        EXPECT_EQ(r.r.exitCode, 0) << c.args.back();
    }
    // Set, then the next process reads the setting back; delete empties the log.
    stage(controller("\"tty\": {\"text\": \"abc\"}"));
    run({"set", "termlog=offthisboot", "J"});
    fe::Run r = run({"show", "termlog", "type=config", "J"});
    EXPECT_EQ(member(r.r.out, "Result"), "temporarily off for this boot");
    run({"delete", "termlog", "J"});
    r = run({"show", "termlog", "type=contents"});
    EXPECT_NE(r.r.out.find("Firmware Term Log Information on controller 0:\n\n"), std::string::npos) << r.r.out;
}

TEST_F(Logs, TermlogFailedRequest) {
    stage(controller("\"tty\": {\"setStatus\": 3}"));
    fe::Run r = run({"set", "termlog=on", "J"});
    std::string s = fe::unescape(r.r.out);
    EXPECT_EQ(member(r.r.out, "Status"), "Failure") << s;
    EXPECT_NE(s.find("\"Method\" : \"Set\""), std::string::npos) << s;
    EXPECT_NE(s.find("\"ErrCd\" : 3"), std::string::npos) << s;
    EXPECT_NE(r.r.exitCode, 0);
}

// ---- dequeue log ----------------------------------------------------------------

std::vector<uint8_t> unhex(const std::string &h) {
    std::vector<uint8_t> b;
    for (size_t k = 0; k + 1 < h.size(); k += 2)
        b.push_back(static_cast<uint8_t>(std::stoi(h.substr(k, 2), nullptr, 16)));
    return b;
}

// 192-byte description with metaStrColumn 3 x metaStrRowSize 4 + actualSize
// 10: 22 data bytes, of which the scenario names 5 (the rest zero).
const char *const kQueue =
    R"("debugQueue": {"metaStrColumn": 3, "metaStrRowSize": 4, "actualSize": 10, "writeOffset": 77, "data": "0102030405"})";

std::vector<uint8_t> expectedQueueFile() {
    std::vector<uint8_t> b(192, 0);
    b[4] = 77;
    b[20] = 10;
    b[24] = 4;
    b[28] = 3;
    std::vector<uint8_t> data = unhex("0102030405");
    data.resize(22, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST_F(Logs, DequeueLogFileEqualsTheQueue) {
    stage(controller(kQueue));
    const std::string file = root_->path() + "/dq.bin";
    root_->writeFile("/dq.bin", std::string(1000, 'z')); // replaced, not appended to
    fe::Run r = run({"show", "dequeuelog", "file=" + file});
    EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
    EXPECT_EQ(r.r.out.find("Status"), std::string::npos) << r.r.out;
    std::string got = testsupport::slurp(file);
    std::vector<uint8_t> want = expectedQueueFile();
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), want);
}

TEST_F(Logs, DequeueLogRefusals) {
    // Without the debug-queue capability nothing is read.
    stage(R"({"controllers": [{"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322}, )" + std::string(kQueue) + "}]}");
    const std::string file = root_->path() + "/dq.bin";
    fe::Run r = run({"show", "dequeuelog", "file=" + file, "J"});
    EXPECT_EQ(member(r.r.out, "Description"), "This feature is not supported");
    EXPECT_EQ(reads(), 0u);
    EXPECT_NE(r.r.exitCode, 0);

    // A link at the name is refused and its target left alone.
    stage(controller(kQueue));
    root_->writeFile("/target.bin", "keep");
    const std::string link = root_->path() + "/link.bin";
    ASSERT_EQ(symlink((root_->path() + "/target.bin").c_str(), link.c_str()), 0);
    r = run({"show", "dequeuelog", "file=" + link});
    EXPECT_NE(r.r.exitCode, 0);
    EXPECT_EQ(testsupport::slurp(root_->path() + "/target.bin"), "keep");

    // Sizes beyond any real queue are refused before anything is allocated.
    stage(R"({"controllers": [{"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
      "info": {"patch": [[2024, 4, 256]]}, "debugQueue": {"metaStrColumn": 255, "metaStrRowSize": 4294967295,
      "actualSize": 4294967295}}]})");
    root_->writeFile("/dq.bin", "earlier");
    const std::string kept = root_->path() + "/dq.bin";
    r = run({"show", "dequeuelog", "file=" + kept, "J"});
    EXPECT_EQ(member(r.r.out, "Description"), "Error reading firmware term log data.\\n") << r.r.out;
    EXPECT_NE(r.r.exitCode, 0);
    EXPECT_EQ(testsupport::slurp(kept), "earlier");
    EXPECT_EQ(r.r.err.find("Sanitizer"), std::string::npos) << r.r.err;
}

} // namespace
