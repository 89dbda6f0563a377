// "/cx show oob" and "/cx set oob" of an IT controller through the real
// program, the IT library and the simulated driver: manufacturing page 19 as
// read and as written, the reset after a write, and every refusal.
#include <algorithm>
#include <cstdio>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

// Flags bits of page 19.
const unsigned kOn = 0x80000000u, kPcie = 1u, kSpdm = 1u << 23, kPldm = 1u << 27;
// A bit no command names; it must survive every write.
const unsigned kOther = 0x10u;

// Flags words of the three stored copies of page 19. Tests give the copies different values on
// purpose, so an expected result tells which copy the command read.
struct Page19 {
    unsigned current, dflt, nvram;
};

// Each triple is byte offset, width and value: flags are 4 bytes at 8, the payload size 2 bytes at
// 12, the packet size 2 bytes at 18. The write checks rely on the same offsets doubled, as two hex
// digits stand for a byte: 16, 24 and 36.
std::string flagsSet(unsigned flags, unsigned payload, unsigned packet) {
    return "[[8, 4, " + std::to_string(flags) + "], [12, 2, " + std::to_string(payload) + "], [18, 2, " +
           std::to_string(packet) + "]]";
}

// Each copy has its own pair of sizes: 64/256 in the current one, 32/128 in the default one,
// 1024/4096 in NVRAM. A size in the output therefore names its source, and a show that took NVRAM
// for the current copy would print 1024. The length of 48 bytes is why a written page must be 96
// hex digits.
std::string oobPage(const Page19 &p) {
    return R"({"type": 9, "number": 19, "length": 48, "set": )" + flagsSet(p.current, 64, 256) +
           R"(, "default": {"set": )" + flagsSet(p.dflt, 32, 128) + R"(}, "nvram": {"set": )" +
           flagsSet(p.nvram, 1024, 4096) + "}}";
}

// Little-endian hex of a 32-bit value, as the journal prints page bytes.
std::string le32(unsigned v) {
    // Eight digits and the terminating null.
    char b[9];
    // The lowest byte comes first, so 0x80000001 gives "01000080". The masks keep each argument to
    // two digits; the top byte needs none after the shift.
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return b;
}
std::string le16(unsigned v) {
    char b[5];
    // Bits above the low 16 are dropped, so callers pass values up to 65535. 512 is 0x0200 and
    // gives "0002".
    std::snprintf(b, sizeof b, "%02x%02x", v & 0xFF, (v >> 8) & 0xFF);
    return b;
}

// Fixture that stages one page 19 and reads the command's effects back from the journal. The
// counts cover the journal since the last stage(), so a test that loops over cases has to stage
// each one before it counts.
class ItOob : public ItCmdRoot {
protected:
    // Starts a case from nothing: the journal goes, and the state becomes an empty object so that
    // a page written by an earlier case can't replace the one given here. The faults are raw JSON
    // for an array, added as a further member only when there are some.
    void stage(const Page19 &p, const std::string &faults = "") {
        std::remove(root.at("/esxisim/journal.log").c_str());
        root.writeFile("/esxisim/state.json", "{}");
        controller(itPages(oobPage(p)) + (faults.empty() ? "" : R"(, "faults": )" + faults));
    }
    // Runs one command on controller 1 with JSON output. The result is compacted, which is why the
    // expected texts in these tests have no spaces, even inside messages. The exit code is stored
    // only if the caller passes a place for it.
    std::string run(const std::vector<std::string> &args, int *rc = nullptr) {
        std::vector<std::string> all = {"/c1"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("J");
        testsupport::RunResult r = kelvra(all);
        if (rc != nullptr)
            *rc = r.exitCode;
        return compactJson(r.out);
    }
    // Page bytes (hex) of every NVRAM write of page 19.
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        // A line counts as a write when it has both action 4 and page 9.19, tabs included, so
        // reads of the same page are left out. The bytes lie between "data=" and the tab before
        // "ioc="; the 5 is the length of "data=".
        for (const std::string &l : journal())
            if (l.find("action=4\tpage=0x09.19\t") != std::string::npos)
                out.push_back(l.substr(l.find("data=") + 5, l.find("\tioc=") - l.find("data=") - 5));
        return out;
    }
    // 0x16 is 22, the callback number that the failing reset in Refusals names. An attempted reset
    // counts even if the driver refuses it.
    size_t resets() const { return count({"cb=0x16"}); }
};

// Shows the current and default copies as two independent reads: one may fail and the other still
// be printed, with the exit code telling that something failed.
TEST_F(ItOob, Show) {
    // Hits action 1 alone, the read of the current copy, so the default object is still expected
    // in the case that uses it.
    const std::string readFails = R"([{"function": 4, "action": 1, "pageType": 9, "pageNumber": 19, "iocStatus": 34}])";
    const struct {
        const char *what;
        Page19 page;
        std::string faults;
        int rc;
        const char *description;
        // Texts that must each occur somewhere in the output; their order relative to each other
        // is not checked.
        std::vector<std::string> parts;
    } cases[] = {
        // The default object's protocols come from the default page alone.
        {"pcie with spdm, default i2c",
         {kOn | kPcie | kSpdm, kOn, kOn},
         "",
         0,
         "None",
         {R"("CurrentOOBInfo":[{"Mode":"PCIE","MaxPayloadSize":64,"MaxPacketSize":256,"SPDM":"On","PLDM":"Off"}])",
          R"("DefaultOOBInfo":[{"Mode":"I2C","MaxPayloadSize":32,"MaxPacketSize":128,"SPDM":"Off","PLDM":"Off"}])"}},
        {"i2c with pldm, default pcie with both",
         {kOn | kPldm, kOn | kPcie | kSpdm | kPldm, kOn},
         "",
         0,
         "None",
         {R"("CurrentOOBInfo":[{"Mode":"I2C","MaxPayloadSize":64,"MaxPacketSize":256,"SPDM":"Off","PLDM":"On"}])",
          R"("DefaultOOBInfo":[{"Mode":"PCIE","MaxPayloadSize":32,"MaxPacketSize":128,"SPDM":"On","PLDM":"On"}])"}},
        // A failed current read still shows the defaults.
        {"interface disabled",
         {kPcie, kOn, kOn},
         "",
         1,
         "OOB management interface not enabled.",
         {R"("DetailedStatus":[{"Ctrl":1,"Status":"Failed","Ctrl_Prop":"OOBmode","Value":"-",)"
          R"("ErrMsg":"FailedtoreadCurrentOOBInfo","ErrCd":255}])",
          R"("DefaultOOBInfo":[{"Mode":"I2C","MaxPayloadSize":32,"MaxPacketSize":128,"SPDM":"Off","PLDM":"Off"}])"}},
        {"invalid transport field",
         {kOn | 2u, kOn | 3u, kOn},
         "",
         1,
         "Invalid OOB mode settings. ",
         {R"({"Ctrl":1,"Status":"Failed","Ctrl_Prop":"OOBmode","Value":"-","ErrMsg":"FailedtoreadCurrentOOBInfo","ErrCd":255},)"
          R"({"Ctrl":1,"Status":"Failed","Ctrl_Prop":"OOBmode","Value":"-","ErrMsg":"FailedtoreadDefaultOOBInfo","ErrCd":255})"}},
        {"current read refused",
         {kOn | kPcie, kOn, kOn},
         readFails,
         1,
         "None",
         {R"("ErrMsg":"FailedtoreadCurrentOOBInfo")", R"("DefaultOOBInfo":[{"Mode":"I2C")"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stage(c.page, c.faults);
        int rc = -1;
        std::string out = run({"show", "oob"}, &rc);
        EXPECT_EQ(rc, c.rc) << out;
        // The table keeps the messages readable, so their spaces are taken out here to match the
        // compacted output. The trailing space of "Invalid OOB mode settings. " goes too. The
        // closing quote in the search makes this a match of the whole description.
        std::string description = c.description;
        description.erase(std::remove(description.begin(), description.end(), ' '), description.end());
        EXPECT_NE(out.find("\"Description\":\"" + description + "\""), std::string::npos) << out;
        for (const std::string &part : c.parts)
            EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
        if (c.rc == 0) {
            EXPECT_EQ(out.find("DetailedStatus"), std::string::npos) << out;
        }
        // Showing must leave the controller alone, in the failing cases as well: no page write and
        // no reset.
        EXPECT_EQ(writes().size(), 0u);
        EXPECT_EQ(resets(), 0u);
    }
}

// Checks the bytes sent to NVRAM and not just the printed result. In the first case the stored
// word has both protocols and the unnamed bit with the mode still I2C; the result is 0x80800011,
// with the PCIe bit added, SPDM named again and PLDM dropped.
TEST_F(ItOob, SetWritesOnlyTheNamedBitsThenResets) {
    const struct {
        const char *what;
        unsigned nvram;
        std::vector<std::string> args;
        unsigned written;
        // Tail of the property list. The closing bracket pins its end, so a row for a protocol
        // that was not named would break the match. Where the text starts at MaxPacketSize, the
        // rows before it are not checked.
        const char *rows;
    } cases[] = {
        // Leaving I2C clears both protocol bits before the named one is set.
        {"i2c to pcie with spdm",
         kOn | kOther | kSpdm | kPldm,
         {"mode=pcie", "maxpayloadsize=512", "maxpacketsize=2048", "spdm=on"},
         kOn | kOther | kPcie | kSpdm,
         R"({"Ctrl_Prop":"Mode","Value":"PCIE"},{"Ctrl_Prop":"MaxPayloadSize","Value":512},)"
         R"({"Ctrl_Prop":"MaxPacketSize","Value":2048},{"Ctrl_Prop":"SPDM","Value":"On"}])"},
        {"pcie again keeps the protocol not named",
         kOn | kOther | kPcie | kSpdm | kPldm,
         {"mode=PCIe", "maxpayloadsize=512", "maxpacketsize=2048", "pldm=off"},
         kOn | kOther | kPcie | kSpdm,
         R"({"Ctrl_Prop":"MaxPacketSize","Value":2048},{"Ctrl_Prop":"PLDM","Value":"Off"}])"},
        {"pcie again without options",
         kOn | kOther | kPcie | kPldm,
         {"mode=pcie", "maxpayloadsize=8", "maxpacketsize=16"},
         kOn | kOther | kPcie | kPldm,
         R"({"Ctrl_Prop":"MaxPacketSize","Value":16}])"},
        {"both named",
         kOn | kPcie | kSpdm,
         {"mode=pcie", "maxpayloadsize=8", "maxpacketsize=16", "spdm=off", "pldm=ON"},
         kOn | kPcie | kPldm,
         R"({"Ctrl_Prop":"SPDM","Value":"Off"},{"Ctrl_Prop":"PLDM","Value":"On"}])"},
        {"pcie to i2c clears the protocols",
         kOn | kOther | kPcie | kSpdm | kPldm,
         {"mode=i2c", "maxpayloadsize=32", "maxpacketsize=65535"},
         kOn | kOther,
         R"({"Ctrl_Prop":"Mode","Value":"I2C"},{"Ctrl_Prop":"MaxPayloadSize","Value":32},)"
         R"({"Ctrl_Prop":"MaxPacketSize","Value":65535}])"},
        {"i2c again keeps the stored bits",
         kOn | kOther | kSpdm,
         {"mode=i2c", "maxpayloadsize=0", "maxpacketsize=1"},
         kOn | kOther | kSpdm,
         R"({"Ctrl_Prop":"MaxPacketSize","Value":1}])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The current copy differs from the stored one: the write starts from NVRAM.
        stage({kOn | kPcie | kPldm | 0x100u, kOn, c.nvram});
        std::vector<std::string> args = {"set", "oob"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int rc = -1;
        std::string out = run(args, &rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find(R"("Status":"Success","Description":"Pleaserebootthesystemforthechangestotakeeffect")"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(c.rows), std::string::npos) << out;
        std::vector<std::string> w = writes();
        // An assertion, since the lines below index the first write. More than one write would
        // also mean the command did not gather its changes into a single page.
        ASSERT_EQ(w.size(), 1u);
        ASSERT_EQ(w[0].size(), 96u);
        // Hex digit 16 is byte 8, the flags word. For 0x80800011 the text is "11008080".
        EXPECT_EQ(w[0].substr(16, 8), le32(c.written));
        // The expected sizes are parsed from the arguments themselves, so a case must keep
        // maxpayloadsize second and maxpacketsize third. "maxpayloadsize=512" yields 512 and so
        // "0002" at digit 24.
        const unsigned payload = std::stoul(c.args[1].substr(c.args[1].find('=') + 1));
        const unsigned packet = std::stoul(c.args[2].substr(c.args[2].find('=') + 1));
        EXPECT_EQ(w[0].substr(24, 4), le16(payload));
        EXPECT_EQ(w[0].substr(36, 4), le16(packet));
        // Bytes the command does not own are the stored copy's.
        EXPECT_EQ(w[0].substr(28, 8), "00000000");
        EXPECT_EQ(resets(), 1u);
        // The reset follows the write.
        std::vector<std::string> j = journal();
        // Both start past the end as a mark for "not found". Without a write the comparison below
        // fails, as no index exceeds that mark; an absent reset is caught by the count above.
        size_t wrote = j.size(), reset = j.size();
        for (size_t i = 0; i < j.size(); ++i) {
            if (j[i].find("action=4\tpage=0x09.19\t") != std::string::npos)
                wrote = i;
            if (j[i].find("cb=0x16") != std::string::npos)
                reset = i;
        }
        EXPECT_LT(wrote, reset);
    }
}

// Two commands run on one stage, so the second works on the state the first left behind.
TEST_F(ItOob, SetWrittenPageIsWhatTheNextProcessStores) {
    stage({kOn | kPcie, kOn, kOn | kPcie});
    int rc = -1;
    run({"set", "oob", "mode=pcie", "maxpayloadsize=100", "maxpacketsize=200", "spdm=on"}, &rc);
    ASSERT_EQ(rc, 0);
    // A second set reads the stored copy the first one wrote.
    run({"set", "oob", "mode=pcie", "maxpayloadsize=100", "maxpacketsize=200", "pldm=on"}, &rc);
    ASSERT_EQ(rc, 0);
    std::vector<std::string> w = writes();
    // The journal spans both runs, hence two writes, with the second command's at index 1.
    ASSERT_EQ(w.size(), 2u);
    // SPDM is here only because the first write was kept: the staged NVRAM copy lacks it and the
    // second command names just PLDM. The word is 0x88800001, written as "01008088".
    EXPECT_EQ(w[1].substr(16, 8), le32(kOn | kPcie | kSpdm | kPldm));
}

// Follows a set through each point where it can stop. The write and reset counts show how far it
// got: none for bad stored flags or sizes out of range, a write without a reset when the write is
// refused, and both when the reset itself fails.
TEST_F(ItOob, Refusals) {
    const std::string writeFails =
        R"([{"function": 4, "action": 4, "pageType": 9, "pageNumber": 19, "iocStatus": 34}])";
    const std::string resetFails = R"([{"callback": 22, "errno": "EIO"}])";
    const std::vector<std::string> pcie = {"set", "oob", "mode=pcie", "maxpayloadsize=64", "maxpacketsize=64"};
    const struct {
        const char *what;
        Page19 page;
        std::string faults;
        std::vector<std::string> args;
        const char *description;
        const char *row; // failure row message, or "" for none
        // Requests attempted, not requests that worked: a refused write and a failed reset are
        // each in the journal and count as 1.
        size_t writes, resets;
    } cases[] = {
        {"interface disabled",
         {kOn, kOn, kPcie},
         "",
         pcie,
         "OOBmanagementinterfacenotenabled.",
         "FailedtoprogramOOBmodetoPCIE",
         0,
         0},
        {"invalid transport bits",
         {kOn, kOn, kOn | 2u},
         "",
         pcie,
         "InvalidOOBmodesettings.",
         "FailedtoprogramOOBmodetoPCIE",
         0,
         0},
        {"write refused",
         {kOn, kOn, kOn},
         writeFails,
         pcie,
         "UnabletosetOOBmode.",
         "FailedtoprogramOOBmodetoPCIE",
         1,
         0},
        {"reset failed",
         {kOn, kOn, kOn},
         resetFails,
         {"set", "oob", "mode=i2c", "maxpayloadsize=64", "maxpacketsize=64"},
         "ResetControllerfailed.",
         "FailedtoprogramOOBmodetoI2C",
         1,
         1},
        {"payload above 16 bits",
         {kOn, kOn, kOn},
         "",
         {"set", "oob", "mode=pcie", "maxpayloadsize=70000", "maxpacketsize=64"},
         "Validrangeformaxpayloadsizeisfrom0to65535",
         "",
         0,
         0},
        {"packet above 16 bits",
         {kOn, kOn, kOn},
         "",
         {"set", "oob", "mode=pcie", "maxpayloadsize=64", "maxpacketsize=65536"},
         "Validrangeformaxpacketsizeisfrom0to65535",
         "",
         0,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stage(c.page, c.faults);
        int rc = 0;
        std::string out = run(c.args, &rc);
        EXPECT_NE(rc, 0) << out;
        EXPECT_NE(out.find(R"("Status":"Failure")"), std::string::npos) << out;
        // The search has no closing quote, so the description has to begin with this text and may
        // go on after it.
        if (*c.description != '\0') {
            EXPECT_NE(out.find(std::string("\"Description\":\"") + c.description), std::string::npos) << out;
        }
        if (*c.row != '\0') {
            EXPECT_NE(
                out.find(std::string(R"({"Ctrl":1,"Status":"Failed","Ctrl_Prop":"OOBmode","Value":"-","ErrMsg":")") +
                         c.row + "\""),
                std::string::npos)
                << out;
        }
        // A refused command must not list the new properties, even when the page was already
        // written and only the reset failed.
        EXPECT_EQ(out.find("ControllerProperties"), std::string::npos) << out;
        EXPECT_EQ(writes().size(), c.writes);
        EXPECT_EQ(resets(), c.resets);
    }
}

// Refused by the command grammar before any request.
TEST_F(ItOob, GrammarRefusals) {
    // The first case has an unknown mode. The second has valid values, but the grammar takes no
    // protocol option after mode=i2c, which is why the message names the SPDM token.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"set", "oob", "mode=i3c", "maxpayloadsize=64", "maxpacketsize=64"}, "Invalidobjectrangeorcount"},
        {{"set", "oob", "mode=i2c", "maxpayloadsize=64", "maxpacketsize=64", "spdm=on"},
         "syntaxerror,unexpectedTOKEN_SPDM"},
    };
    // One stage serves both cases, as neither may reach the page; the counts at the end cover the
    // two runs together.
    stage({kOn, kOn, kOn});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[2]);
        int rc = 0;
        std::string out = run(c.args, &rc);
        EXPECT_NE(rc, 0) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    // No action is named here, so a read of page 19 would count as well as a write.
    EXPECT_EQ(count({"page=0x09.19"}), 0u);
    EXPECT_EQ(resets(), 0u);
}

} // namespace
} // namespace itcmds
