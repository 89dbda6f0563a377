// The drive commands of a RAID controller: the real kelvra against the
// simulated firmware, checked by the answer and by what the firmware was sent.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "E2EHelpers.h"

namespace {

using testsupport::TempRoot;

// Controller 0: enclosure 252; a RAID 1 on slots 0 and 1, a global spare in
// slot 6, unconfigured drives in slots 8 (an operating-system partition), 9
// (its allowed operations lack removing a spare) and 11 (solid state), a JBOD
// in slot 10 holding a partition.
std::string scenario(const std::string &controllerExtra = "") {
    return R"({"controllers": [
    {"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59},
     "info": {"productName": "SimRAID 9500", "patch": [[1504, 4, 4194304], [1516, 4, 524288], [1956, 4, 128]]},
     "enclosures": [{"deviceId": 252, "slotCount": 12}],
     "drives": [
       {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000, "seqNum": 3},
       {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
       {"deviceId": 16, "enclDeviceId": 252, "slot": 6, "state": "HotSpare", "size": 2000000, "globalSpare": true},
       {"deviceId": 18, "enclDeviceId": 252, "slot": 8, "state": "UGood", "size": 2000000,
        "disk": {"mbr": [{"status": 0, "type": 131, "start": 2048, "count": 100000}]}},
       {"deviceId": 19, "enclDeviceId": 252, "slot": 9, "state": "UGood", "size": 2000000, "allowedOps": 4294967231},
       {"deviceId": 20, "enclDeviceId": 252, "slot": 10, "state": "JBOD", "size": 2000000,
        "disk": {"mbr": [{"status": 128, "type": 7, "start": 2048, "count": 1000}]}},
       {"deviceId": 21, "enclDeviceId": 252, "slot": 11, "state": "UGood", "size": 2000000, "media": "SSD"}],
     "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}],
     "vds": [{"targetId": 0, "name": "mirror", "raid": 1, "drivesPerSpan": 2,
              "spans": [{"start": 0, "blocks": 1000000, "array": 0}]}],
     "spares": [{"deviceId": 16, "type": 4}])" +
           controllerExtra + R"(}
  ]})";
}

// Seventeen single-drive arrays (slots 0-16) and an unconfigured drive in slot 17.
std::string manyArrays() {
    std::string drives, arrays, vds;
    for (int i = 0; i < 17; ++i) {
        std::string n = std::to_string(i);
        drives += R"({"deviceId": )" + std::to_string(40 + i) + R"(, "enclDeviceId": 252, "slot": )" + n +
                  R"(, "state": "Online", "size": 2000000},)";
        arrays += std::string(i ? "," : "") + R"({"ref": )" + n + R"(, "size": 2000000, "drives": [)" +
                  std::to_string(40 + i) + "]}";
        vds += std::string(i ? "," : "") + R"({"targetId": )" + n +
               R"(, "raid": 0, "drivesPerSpan": 1, "spans": [{"start": 0, "blocks": 1000000, "array": )" + n + "}]}";
    }
    return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "enclosures": [{"deviceId": 252, "slotCount": 24}], "drives": [)" +
           drives + R"({"deviceId": 60, "enclDeviceId": 252, "slot": 17, "state": "UGood", "size": 2000000}],
      "arrays": [)" +
           arrays + R"(], "vds": [)" + vds + "]}]}";
}

class DriveCommands : public testing::Test {
protected:
    // A fresh test root holding the simulated library with the scenario.
    void stage(const std::string &json = scenario()) {
        tr.reset();
        tr.reset(new TempRoot());
        fe::stageRaidLibrary(*tr, json);
    }
    fe::Run run(const std::vector<std::string> &args, const char *timeScale = nullptr) {
        if (timeScale == nullptr)
            return fe::kelvra(*tr, args);
        fe::Run r;
        r.cwd = tr->path() + "/work";
        tr->mkdirs("/work");
        testsupport::RunOptions opts;
        opts.env = tr->env();
        opts.env["KELVRA_TEST_TIME_SCALE"] = timeScale;
        opts.cwd = r.cwd;
        opts.timeoutMs = 30000;
        r.r = testsupport::runProgram(testsupport::binDir() + "/kelvra", args, opts);
        return r;
    }
    // The answer of controller 0 in plain text: from its status line to the
    // end of the document.
    static std::string body(const fe::Run &r) {
        size_t from = r.r.out.find("Controller = 0\n");
        size_t to = r.r.out.find("</string>");
        if (from == std::string::npos || to == std::string::npos || to < from)
            return "<no answer>\n" + r.r.out;
        from += 15;
        return r.r.out.substr(from, to - from);
    }
    std::vector<std::string> journal(const std::string &opcode) {
        std::vector<std::string> lines;
        std::string all = testsupport::slurp(tr->path() + "/parvelsim/journal.log");
        size_t p = 0;
        while (p < all.size()) {
            size_t e = all.find('\n', p);
            std::string line = all.substr(p, e == std::string::npos ? std::string::npos : e - p);
            if (line.find("opcode=" + opcode + "\t") != std::string::npos)
                lines.push_back(line);
            p = e == std::string::npos ? all.size() : e + 1;
        }
        return lines;
    }
    static std::string field(const std::string &line, const std::string &name) {
        size_t p = line.find("\t" + name + "=");
        if (p == std::string::npos)
            return "";
        p += name.size() + 2;
        return line.substr(p, line.find('\t', p) - p);
    }
    std::unique_ptr<TempRoot> tr;
};

// Status line, description and the detailed-status table of a failure; the
// first row is the table's header and the rules are as wide as it is.
std::string failure(const std::string &description, const std::vector<std::string> &rows) {
    std::string line(rows[0].size(), '-');
    std::string t = "Status = Failure\nDescription = " + description + "\n\nDetailed Status :\n===============\n\n" +
                    line + "\n" + rows[0] + "\n" + line + "\n";
    for (size_t i = 1; i < rows.size(); ++i)
        t += rows[i] + "\n";
    return t + line + "\n\n\n";
}
std::string success(const std::string &description) {
    return "Status = Success\nDescription = " + description + "\n\n";
}

struct CommandCase {
    const char *name;
    std::vector<std::string> args;
    std::string answer;
    const char *opcode; // a firmware command expected (or nullptr)
    const char *mbox;   // its mailbox, or its data when `data` is set
    bool data;
    const char *absent; // a firmware command that must not be sent
};

const std::vector<CommandCase> &commandCases() {
    static const std::vector<CommandCase> cases = {
        {"global spare",
         {"/c0/e252/s9", "add", "hotsparedrive"},
         success("None"),
         "0x04040000",
         "13000100000000000000000000000000000000000000000000000000000000000000000000000000",
         true,
         nullptr},
        {"dedicated spare",
         {"/c0/e252/s9", "add", "hotsparedrive", "dgs=0"},
         success("None"),
         "0x04040000",
         "13000100010000010000000000000000000000000000000000000000000000000000000000000000",
         true,
         nullptr},
        {"spare on a member drive",
         {"/c0/e252/s0", "add", "hotsparedrive"},
         failure(
             "None",
             {"Drive       Status  ErrCd ErrMsg                ", "/c0/e252/s0 Failure   255 Device state invalid. "}),
         nullptr,
         nullptr,
         false,
         "0x04040000"},
        {"spare for a drive group that is not there",
         {"/c0/e252/s9", "add", "hotsparedrive", "dgs=3"},
         "Status = Failure\nDescription = Drive Group 3 not found.\n\n",
         nullptr,
         nullptr,
         false,
         "0x04040000"},
        {"delete a spare",
         {"/c0/e252/s6", "delete", "hotsparedrive"},
         success("None"),
         "0x04050000",
         "100001000000000000000000",
         false,
         nullptr},
        {"delete the spare role of a drive that has none",
         {"/c0/e252/s9", "delete", "hotsparedrive"},
         failure("None",
                 {"Drive       Status  ErrCd ErrMsg               ", "/c0/e252/s9 Failure   255 Device state invalid "}),
         nullptr,
         nullptr,
         false,
         "0x04050000"},
        {"set offline",
         {"/c0/e252/s0", "set", "offline"},
         success("Set Drive Offline Succeeded."),
         "0x02030100",
         "0a0003001000000000000000",
         false,
         nullptr},
        {"set online an online drive",
         {"/c0/e252/s1", "set", "online"},
         failure("Set Drive Online Failed.",
                 {"Drive       Status  ErrCd ErrMsg                      ",
                  "/c0/e252/s1 Failure   255 Already in requested state. "}),
         nullptr,
         nullptr,
         false,
         "0x02030100"},
        {"set good on a JBOD with a partition",
         {"/c0/e252/s10", "set", "good"},
         failure("Set Drive Good Failed.",
                 {"Drive        Status  ErrCd ErrMsg                                                   ",
                  "/c0/e252/s10 Failure   255 Drive is JBOD with OS/FS! Use &apos;force&apos; option to confirm. "}),
         nullptr,
         nullptr,
         false,
         "0x02030100"},
        {"set good force on a JBOD",
         {"/c0/e252/s10", "set", "good", "force"},
         success("Set Drive Good Succeeded."),
         "0x02030100",
         nullptr,
         false,
         nullptr},
        {"boot drive on two drives",
         {"/c0/e252/s9,10", "set", "bootdrive=on"},
         "Status = Failure\nDescription = Only one drive can be set as Boot Drive.\n\n",
         nullptr,
         nullptr,
         false,
         "0x010C0200"},
        {"locate",
         {"/c0/e252/s9", "start", "locate"},
         success("Start Drive Locate Succeeded."),
         "0x02070100",
         nullptr,
         false,
         nullptr},
        {"erase of a drive with an operating-system partition",
         {"/c0/e252/s8", "start", "erase"},
         failure("Start Drive Erase Failed.",
                 {"Drive       Status  ErrCd ErrMsg                                         ",
                  "/c0/e252/s8 Failure   255 Drive has OS/FS! Use &apos;force&apos; option to confirm "}),
         nullptr,
         nullptr,
         false,
         "0x020F0100"},
        {"erase of a blank drive",
         {"/c0/e252/s9", "start", "erase", "normal"},
         success("Start Drive Erase Succeeded."),
         "0x020F0100",
         nullptr,
         false,
         nullptr},
        {"sanitize of a drive with an operating-system partition",
         {"/c0/e252/s8", "start", "sanitize", "cryptoerase"},
         failure("Start Drive Sanitize Failed.",
                 {"Drive       Status  ErrCd ErrMsg                                         ",
                  "/c0/e252/s8 Failure   255 Drive has OS/FS! Use &apos;force&apos; option to confirm "}),
         nullptr,
         nullptr,
         false,
         "0x020F0100"},
        {"stop an initialization that does not run",
         {"/c0/e252/s9", "stop", "initialization"},
         failure("Stop Drive Initialization Failed.",
                 {"Drive       Status  ErrCd ErrMsg                                   ",
                  "/c0/e252/s9 Failure   255 Drive initialization is not in progress. "}),
         nullptr,
         nullptr,
         false,
         "0x02050200"},
        {"drive that is not there",
         {"/c0/e252/s9,5", "start", "locate"},
         failure("Start Drive Locate Failed.",
                 {"Drive       Status  ErrCd ErrMsg          ", "/c0/e252/s5 Failure   255 Drive not found ",
                  "/c0/e252/s9 Success     0 -               "}),
         "0x02070100",
         nullptr,
         false,
         nullptr},
    };
    return cases;
}

TEST_F(DriveCommands, AnswersAndFirmwareCommands) {
    for (const CommandCase &c : commandCases()) {
        SCOPED_TRACE(c.name);
        stage();
        fe::Run r = run(c.args);
        EXPECT_EQ(body(r), c.answer);
        const bool failed = c.answer.rfind("Status = Failure", 0) == 0;
        EXPECT_EQ(r.r.exitCode != 0, failed) << r.r.exitCode;
        EXPECT_EQ(r.r.err, "");
        if (c.opcode != nullptr) {
            std::vector<std::string> sent = journal(c.opcode);
            ASSERT_EQ(sent.size(), 1u);
            if (c.mbox != nullptr)
                EXPECT_EQ(field(sent[0], c.data ? "data" : "mbox"), c.mbox) << sent[0];
        }
        if (c.absent != nullptr)
            EXPECT_TRUE(journal(c.absent).empty());
    }
}

} // namespace
