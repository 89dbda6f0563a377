// "/cx set" of IT controller properties through the real program: the value
// accepted or refused, the page bytes written and the value the next
// process reads back.
#include <cstdio>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

// Runs set commands against a simulated controller and judges them by their JSON or text answer,
// their exit code and the page writes and resets found in the journal. A test first describes the
// controller's pages with controller(), then calls kelvra(), and may call it again with show to
// see what persisted. Commands within one test share the simulator's state and journal files, so
// loops that count writes per case must clear the journal between runs. Page data in the journal
// is hex text, two characters a byte, so byte n of a page starts at character 2n.
class ItSet : public ItCmdRoot {
protected:
    // Journal lines of page writes (NVRAM) of one page, e.g. "0x09.0".
    std::vector<std::string> writes(const std::string &page) const {
        // The tab after the page name makes the match exact: without it "0x09.1" would also
        // collect the writes of "0x09.11".
        std::vector<std::string> out;
        for (const std::string &l : journal())
            if (l.find("action=4\tpage=" + page + "\t") != std::string::npos)
                out.push_back(l.substr(l.find("data=") + 5, l.find("\tioc=") - l.find("data=") - 5));
        // In journal order, one hex string per write; empty when the page was not written, so
        // callers check the size before they index it.
        return out;
    }
    // Tells settings that only ask the user to restart, where 0 is expected, from a SAS address
    // change, where the command itself causes one reset.
    size_t resets() const { return count({"cb=0x16"}); }
};

struct SetCase {
    const char *name;
    std::vector<std::string> set;
    // Matched as a substring of output whose blanks are removed, so it is spelled without spaces
    // and may stop early, as "Pleasereboot does. Escapes such as &lt; stay as printed.
    const char *answer; // in the compact JSON output
    // True also for a request that changes nothing, such as a reference clock that is already set.
    bool ok;
    const char *page;              // page written, or "" for none
    // Empty for the refused settings, and for accepted ones whose value is not read back here.
    std::vector<std::string> show; // a later read-back, or empty
    const char *readBack;
};

TEST_F(ItSet, EachSettingAsATable) {
    // Limits are tested just past the edge: 127 under a minimum of 128, 256 over a maximum of 255,
    // and a minimum size of 129 against a maximum of 128.
    const SetCase cases[] = {
        {"assembly number",
         {"assemblynumber=NEWASM-7"},
         R"("ControllerProperties":[{"Ctrl_Prop":"AssemblyNumber","Value":"NEWASM-7"}])",
         true,
         "0x09.0",
         {"assemblynumber"},
         R"({"Ctrl_Prop":"AssemblyNumber","Value":"NEWASM-7"})"},
        {"17-character tracer number keeps 16",
         {"tracernumber=ABCDEFGHIJKLMNOPQ"},
         R"({"Ctrl_Prop":"TracerNumber","Value":"ABCDEFGHIJKLMNOPQ"})",
         true,
         "0x09.0",
         {"tracernumber"},
         R"({"Ctrl_Prop":"TracerNumber","Value":"ABCDEFGHIJKLMNOP"})"},
        {"18-character tracer number",
         {"tracernumber=ABCDEFGHIJKLMNOPQR"},
         R"("Description":"InvalidTracerNumber.)",
         false,
         "",
         {},
         ""},
        {"trace buffer",
         {"htbparams", "maxsize=2048", "minsize=256", "decrementsize=32"},
         R"({"Ctrl_Prop":"HostTraceBufferMaximumSize","Value":"2048KB"},{"Ctrl_Prop":"HostTraceBufferMinimumSize","Value":"256KB"},{"Ctrl_Prop":"HostTraceBufferDecrementSize","Value":"32KB"})",
         true,
         "0x09.11",
         {"htbparams"},
         R"({"Ctrl_Prop":"HostTraceBufferMaximumSize","Value":"2048KB"})"},
        {"trace buffer off",
         {"htbparams=off"},
         R"("Description":"HostTraceBufferdisabledsuccessfullyonthiscontroller.)",
         true,
         "0x09.11",
         {"htbparams"},
         R"({"Ctrl_Prop":"HostTraceBuffer","Value":"Disabled"})"},
        {"maximum below 128",
         {"htbparams", "maxsize=127", "minsize=0", "decrementsize=0"},
         R"("Ctrl_Prop":"HostTraceBuffermaximumsize","Value":"-","ErrMsg":"validrangeofHosttracebuffermaxsizeis128&lt;=val&lt;=65535KB")",
         false,
         "",
         {},
         ""},
        {"minimum above maximum",
         {"htbparams", "maxsize=128", "minsize=129", "decrementsize=0"},
         R"("ErrMsg":"Minimumtracebuffersizeisgreaterthanmaximumsize")",
         false,
         "",
         {},
         ""},
        {"decrement above 255",
         {"htbparams", "maxsize=128", "minsize=128", "decrementsize=256"},
         R"("ErrMsg":"validrangeofHosttracebufferdecrementsizeis0&lt;=val&lt;=255KB")",
         false,
         "",
         {},
         ""},
        // ControlFlags 0x1200: reference clock 1, PERST 1.
        {"reference clock already set",
         {"refClk=1"},
         R"({"Ctrl_Prop":"PCIeReferenceClock","Value":"Requestedvalueisalreadyset."})",
         true,
         "",
         {},
         ""},
        // Written to the NVRAM copy: the current page, which show reads, keeps
        // its value until the system restarts.
        {"reference clock",
         {"refClk=2"},
         R"({"Ctrl_Prop":"PCIeReferenceClock","Value":"Pleasereboot)",
         true,
         "0x1b.1",
         {"refClk"},
         R"({"Ctrl_Prop":"ReferenceClock","Value":"Enable"})"},
        {"reference clock above 2",
         {"refClk=3"},
         R"("ErrMsg":"Validrangeforreferenceclockisfrom0to2")",
         false,
         "",
         {},
         ""},
        {"PERST", {"perst=2"}, R"({"Ctrl_Prop":"PERST","Value":"Pleasereboot)", true, "0x1b.1", {}, ""},
        {"PERST above 2", {"perst=3"}, R"("ErrMsg":"ValidrangeforPERSTisfrom0to2")", false, "", {}, ""},
    };
    for (const SetCase &c : cases) {
        controller(itPages());
        // Together with the emptied journal this starts the case afresh. Otherwise values set by
        // an earlier case would remain, and its writes would be counted again.
        root.writeFile("/esxisim/state.json", "{}");
        root.writeFile("/esxisim/journal.log", "");
        std::vector<std::string> args = {"/c1", "set"};
        args.insert(args.end(), c.set.begin(), c.set.end());
        args.push_back("J");
        // The arguments form one command, for example "/c1 set htbparams maxsize=2048 minsize=256
        // decrementsize=32 J", with J asking for JSON output.
        testsupport::RunResult r = kelvra(args);
        const std::string json = compactJson(r.out);
        EXPECT_NE(json.find(c.answer), std::string::npos) << c.name << "\n" << json;
        EXPECT_EQ(r.exitCode == 0, c.ok) << c.name;
        const std::string page = c.page;
        // An accepted change is exactly one write, even when it carries three trace buffer sizes;
        // a refused or needless one is none.
        EXPECT_EQ(mutations(), page.empty() ? 0u : 1u) << c.name;
        EXPECT_EQ(resets(), 0u) << c.name;
        if (!c.show.empty()) {
            std::vector<std::string> show = {"/c1", "show"};
            show.insert(show.end(), c.show.begin(), c.show.end());
            show.push_back("J");
            // A separate process does the reading, so the value must have outlived the one that
            // set it. For the reference clock that is still the old value, "Enable".
            r = kelvra(show);
            EXPECT_NE(compactJson(r.out).find(c.readBack), std::string::npos) << c.name << "\n" << compactJson(r.out);
        }
    }
}

TEST_F(ItSet, PageBytesWritten) {
    // The journal is not cleared in this test, so the counts below are taken per page and add up
    // over the commands.
    controller(itPages());
    kelvra({"/c1", "set", "assemblynumber=AB"});
    ASSERT_EQ(writes("0x09.0").size(), 1u);
    // Board assembly "AB" and zero bytes; the name and tracer number stay.
    testsupport::RunResult r = kelvra({"/c1", "show"});
    EXPECT_EQ(valueOf(r.out, "Board Assembly"), "AB");
    // Name, assembly and tracer number share page 0x09.0. A write not built on the page's present
    // contents would wipe the two fields that were not set.
    EXPECT_EQ(valueOf(r.out, "Board Name"), "SimHBA 4200-16q");
    EXPECT_EQ(valueOf(r.out, "Board Tracer Number"), "SP00112233");
    kelvra({"/c1", "set", "perst=2"});
    std::vector<std::string> w = writes("0x1b.1");
    // Stops the test here when there is no write, since w[0] would otherwise be read from an empty
    // vector.
    ASSERT_EQ(w.size(), 1u);
    // 0x1200 with PERST 2: 0x2200, little-endian at byte 8.
    EXPECT_EQ(w[0].substr(16, 4), "0022");
    // Only the maximum is out of range. Cut to the two bytes the page has for it, 70000 would
    // become 4464, an acceptable size, so the check has to come before the value is narrowed.
    kelvra({"/c1", "set", "htbparams", "maxsize=70000", "minsize=1", "decrementsize=1"});
    EXPECT_EQ(writes("0x09.11").size(), 0u);
    // The largest maximum and decrement that are accepted. The count of 1 also shows that the
    // refused command before it wrote nothing.
    kelvra({"/c1", "set", "htbparams", "maxsize=65535", "minsize=128", "decrementsize=255"});
    EXPECT_EQ(writes("0x09.11").size(), 1u);
    r = kelvra({"/c1", "show", "htbparams", "J"});
    // The expected text begins inside the maximum size row and runs on through the other two, so
    // it fixes the order of the rows as well as their values.
    EXPECT_NE(
        compactJson(r.out).find(R"("Value":"65535KB"},{"Ctrl_Prop":"HostTraceBufferMinimumSize","Value":"128KB"},)"
                                R"({"Ctrl_Prop":"HostTraceBufferDecrementSize","Value":"255KB"})"),
        std::string::npos)
        << r.out;
}

// "set sbr" writes the stored copy of manufacturing page 2 back only when it
// differs from the current one.
TEST_F(ItSet, SbrRestoredWhenTheCopiesDiffer) {
    const struct {
        const char *name;
        // The "nvram" part gives the stored copy its own value at byte 8. Without that part the
        // stored and current copies are the same.
        const char *page; // manufacturing page 2, or "" for none
        const char *answer;
        bool ok;
        // Number of writes to page 0x09.2; 0 with ok true means that no update was needed.
        size_t written;
    } cases[] = {
        {"copies differ",
         R"({"type": 9, "number": 2, "length": 16, "set": [[8, 4, "0x11223344"]], "nvram": {"set": [[8, 4, 7]]}})",
         R"({"Ctrl_Prop":"SBR","Value":"SBRhasbeenupdated.Pleaseresettheadapter."})", true, 1},
        {"copies equal", R"({"type": 9, "number": 2, "length": 16, "set": [[8, 4, "0x11223344"]]})",
         R"({"Ctrl_Prop":"SBR","Value":"SBRupdateisnotrequired."})", true, 0},
        {"no page", "", R"("Status":"Failed","Ctrl_Prop":"SBR","Value":"-","ErrMsg":"FailedtoupdatetheSBR.")", false,
         0},
    };
    for (const auto &c : cases) {
        controller(itPages(c.page));
        root.writeFile("/esxisim/state.json", "{}");
        // The write count below is compared per case, so the journal must not keep the write of
        // the "copies differ" case.
        root.writeFile("/esxisim/journal.log", "");
        testsupport::RunResult r = kelvra({"/c1", "set", "sbr", "J"});
        const std::string json = compactJson(r.out);
        EXPECT_NE(json.find(c.answer), std::string::npos) << c.name << "\n" << json;
        EXPECT_EQ(r.exitCode == 0, c.ok) << c.name;
        const std::vector<std::string> w = writes("0x09.2");
        // Ends the whole test on a mismatch, so the cases after it do not run.
        ASSERT_EQ(w.size(), c.written) << c.name;
        // The stored copy is what goes back.
        if (!w.empty()) {
            // Four bytes from byte 8: the stored 7 reads "07000000", whereas the current
            // 0x11223344 would read "44332211".
            EXPECT_EQ(w[0].substr(16, 8), "07000000") << c.name;
        }
        // The answer asks the user to reset the adapter; the command must not do so itself.
        EXPECT_EQ(resets(), 0u) << c.name;
    }
}

TEST_F(ItSet, SasAddressWrittenThenReset) {
    controller(itPages());
    testsupport::RunResult r = kelvra({"/c1", "set", "sasadd=5123456700000010", "J"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(compactJson(r.out).find(R"({"Ctrl_Prop":"SASAddress","Value":"5123456700000010"})"), std::string::npos);
    std::vector<std::string> w = writes("0x09.5");
    ASSERT_EQ(w.size(), 1u);
    // Phy 0's WWID at 16, little-endian.
    EXPECT_EQ(w[0].substr(32, 16), "1000000067452351");
    // Unlike the PCIe settings, this one resets the controller itself, and the show that follows
    // already gives the new address.
    EXPECT_EQ(resets(), 1u);
    r = kelvra({"/c1", "show", "sasadd", "J"});
    EXPECT_NE(compactJson(r.out).find(R"({"Ctrl_Prop":"SASAddress","Value":"5123456700000010"})"), std::string::npos)
        << r.out;
}

TEST_F(ItSet, WrongSasAddressIsNeverWritten) {
    controller(itPages());
    const struct {
        // The first has 15 digits. The second has the right 16 characters, but two of them are the
        // prefix, so length alone cannot decide. The last pair has six digits in its high part
        // where seven are required.
        std::vector<std::string> args;
        const char *description;
    } cases[] = {
        {{"sasadd=512345670000001"}, "InvalidSASAddress"},
        {{"sasadd=0x51234567000000"}, "InvalidSASAddress"},
        {{"sasadd=51234567000000GG"}, "InvalidSASAddress"},
        {{"sasadd=0x5123456700000010FF"}, "InvalidSASAddress"},
        // Sixteen digits and a prefix: 18 characters.
        {{"sasadd=0x5123456700000010"}, "InvalidSASAddress"},
        {{"sasaddhi=512345", "sasaddlow=123456789"}, "PartialSASAddressshouldbe7hexdigitsonly"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"/c1", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("J");
        testsupport::RunResult r = kelvra(args);
        EXPECT_NE(r.exitCode, 0) << c.args[0];
        EXPECT_NE(compactJson(r.out).find(std::string("\"Description\":\"") + c.description), std::string::npos)
            << c.args[0] << "\n"
            << compactJson(r.out);
    }
    // Checked once after the loop: the journal still covers all the refused commands, so a write
    // by any one of them would show.
    EXPECT_EQ(mutations(), 0u);
    EXPECT_EQ(resets(), 0u);
    // The seven and up to nine digits together program the address, a
    // shorter low part right-aligned.
    const struct {
        // The high part's seven digits and the low part's nine make sixteen. Nine digits are one
        // more than a 32-bit word holds, so the leading 1 of 123456789 belongs to the high word,
        // 0x50000001, and 0x23456789 is the low one.
        const char *low, *address, *wwid;
    } pairs[] = {
        {"sasaddlow=123456789", "5000000123456789", "8967452301000050"},
        {"sasaddlow=1234", "5000000000001234", "3412000000000050"},
        {"sasaddlow=0", "5000000000000000", "0000000000000050"},
    };
    for (const auto &p : pairs) {
        SCOPED_TRACE(p.low);
        // Only the journal is removed, to keep the count at one write per pair. The controller
        // stays, so each pair replaces the address set before it.
        std::remove(root.at("/esxisim/journal.log").c_str());
        testsupport::RunResult r = kelvra({"/c1", "set", "sasaddhi=5000000", p.low, "J"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(compactJson(r.out).find(std::string(R"({"Ctrl_Prop":"SASAddress","Value":")") + p.address + "\"}"),
                  std::string::npos)
            << compactJson(r.out);
        std::vector<std::string> w = writes("0x09.5");
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].substr(32, 16), p.wwid);
    }
}

// Little-endian hex of a 64-bit value made of two words, as the journal
// prints page bytes.
std::string le64(unsigned high, unsigned low) {
    // Sixteen hex digits and the terminating zero.
    char b[17];
    // Lowest byte first, low word before high: le64(0x51234567, 0x10) gives "1000000067452351".
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x%02x%02x%02x%02x", low & 0xFF, (low >> 8) & 0xFF, (low >> 16) & 0xFF,
                  low >> 24, high & 0xFF, (high >> 8) & 0xFF, (high >> 16) & 0xFF, high >> 24);
    return b;
}

// Three phys: each phy's WWID and device name as written.
TEST_F(ItSet, SasAddressOfEveryPhy) {
    // Device names 0x5000000A:0000000N as stored; SAS IO unit page 1 as
    // stored puts phy 0 on port 0 and phys 1 and 2 on port 1 (its current
    // copy puts phy 2 on port 2, and is not what the ports are taken from).
    const std::string pages = R"("pages": [
      {"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 230], [24, 2, 7000], [26, 2, 2]]},
      {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimHBA 4200-16q"]]},
      {"type": 9, "number": 5, "length": 64, "set": [[4, 1, 3], [16, 8, "0x5ABCDEF000123456"],
        [24, 8, "0x5000000A00000001"], [40, 8, "0x5000000A00000002"], [56, 8, "0x5000000A00000003"]]},
      {"ext": 16, "number": 1, "length": 52, "set": [[16, 1, 3], [20, 1, 0], [32, 1, 1], [44, 1, 2]],
       "nvram": {"set": [[44, 1, 1]]}}])";
    const struct {
        const char *name;
        std::vector<std::string> args;
        // High and low word for each phy. With methodport the port number is added to the address
        // instead of the phy number: stored ports 0, 1, 1 give 0x10, 0x11, 0x11, while the current
        // copy's ports 0, 1, 2 would give 0x12 for the last phy.
        unsigned wwid[3][2];
        // Without devicename the stored names 1, 2 and 3 must survive the page write. With it, all
        // three phys get the address as typed, not counted up.
        unsigned device[3][2];
    } cases[] = {
        {"numbered by phy",
         {"sasadd=5123456700000010"},
         {{0x51234567, 0x10}, {0x51234567, 0x11}, {0x51234567, 0x12}},
         {{0x5000000A, 1}, {0x5000000A, 2}, {0x5000000A, 3}}},
        // The carry stays inside the low four bits of the high word.
        {"low word crossing",
         {"sasadd=5000000FFFFFFFFE"},
         {{0x5000000F, 0xFFFFFFFE}, {0x5000000F, 0xFFFFFFFF}, {0x50000000, 0}},
         {{0x5000000A, 1}, {0x5000000A, 2}, {0x5000000A, 3}}},
        {"carry into the high word",
         {"sasadd=50000001FFFFFFFF"},
         {{0x50000001, 0xFFFFFFFF}, {0x50000002, 0}, {0x50000002, 1}},
         {{0x5000000A, 1}, {0x5000000A, 2}, {0x5000000A, 3}}},
        {"device names too",
         {"sasadd=5123456700000010", "devicename"},
         {{0x51234567, 0x10}, {0x51234567, 0x11}, {0x51234567, 0x12}},
         {{0x51234567, 0x10}, {0x51234567, 0x10}, {0x51234567, 0x10}}},
        {"numbered by port",
         {"sasadd=5123456700000010", "methodport"},
         {{0x51234567, 0x10}, {0x51234567, 0x11}, {0x51234567, 0x11}},
         {{0x5000000A, 1}, {0x5000000A, 2}, {0x5000000A, 3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The "device names too" case overwrites the names that the case after it expects to find
        // untouched, so the old state has to go before the controller is set up again.
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/journal.log").c_str());
        controller(pages);
        std::vector<std::string> args = {"/c1", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        testsupport::RunResult r = kelvra(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::vector<std::string> w = writes("0x09.5");
        ASSERT_EQ(w.size(), 1u);
        // 128 characters are the page's 64 bytes. The last field compared, phy 2's device name,
        // starts at character 112 and ends exactly there, so a shorter write would not hold it.
        ASSERT_GE(w[0].size(), 128u) << w[0];
        for (int i = 0; i < 3; ++i) {
            // A phy's entry is 16 bytes, or 32 characters: its WWID at byte 16 + 16 * i and its
            // device name eight bytes later. Phy 2 is thus read at characters 96 and 112.
            EXPECT_EQ(w[0].substr(32 + 32 * i, 16), le64(c.wwid[i][0], c.wwid[i][1])) << "phy " << i;
            EXPECT_EQ(w[0].substr(48 + 32 * i, 16), le64(c.device[i][0], c.device[i][1])) << "phy " << i;
        }
        // One page write and one reset serve all three phys.
        EXPECT_EQ(resets(), 1u);
    }
}

} // namespace
} // namespace itcmds
