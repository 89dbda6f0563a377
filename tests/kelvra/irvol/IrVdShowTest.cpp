// Volume views of an IR controller: the volume table and each volume's
// detailed report, through kelvra and the IR library against the simulated
// firmware.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "IrRoot.h"
#include "KelvraWithSims.h"
#include "RunProgram.h"
#include "ScopedEnv.h"

namespace irlib {
namespace {

// Each test lays down a scenario with start() and then runs kelvra against it, sometimes several
// times. The simulator's state and journal live in files under root, so they carry over from one
// run to the next until start() is called again.
class IrVdShow : public IrRoot {
protected:
    // A member rather than a local, so that it is set before the test body and holds for each run
    // the test makes.
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    void start(const std::string &extra) {
        // A test may call start() twice. Without these removals the second scenario would meet the
        // state of the first, and count() would include its requests. On a first call the files
        // may not exist, which is why the results are ignored.
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/journal.log").c_str());
        // `extra` is a run of JSON members without braces or a leading comma. The comma is added
        // only when there is something to follow it, so start("") still gives valid JSON.
        scenario(instances({irIoc(0, R"("ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0}, )" +
                                         standardPages() + (extra.empty() ? "" : ", " + extra))}));
        // The adapter has the same bus, device and function (5, 0, 0) as the "ioc" member above;
        // change them together.
        root.writeFile("/esxisim/hostdisks.json",
                       R"({"adapters": [{"bus": 5, "device": 0, "function": 0, "name": "vmhba3", "disks": []}]})");
    }
    // The exit code is left to the caller, since many tests here expect a failure. A death by
    // signal or a sanitizer report fails the test whatever the command was meant to answer.
    testsupport::RunResult kelvra(const std::vector<std::string> &args) {
        testsupport::RunResult r = testsupport::runKelvraInRoot(root, args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        return r;
    }
};

// Type 0 is shown as RAID0 and type 2 as RAID1. The volumes are numbered from 1 in the order
// listed, so handles 9 and 10 belong to /c0/v1, and 11 and 12 to /c0/v2.
const char *const kTwoVolumes = R"("devices": [{"handle": 9, "sas": "0x5000000000001019", "slot": 0},
                   {"handle": 10, "sas": "0x500000000000101a", "slot": 1},
                   {"handle": 11, "sas": "0x500000000000101b", "slot": 2},
                   {"handle": 12, "sas": "0x500000000000101c", "slot": 3}],
  "volumes": [{"type": 0, "disks": [9, 10]}, {"type": 2, "disks": [11, 12]}])";
// The same volumes without their member drives: none of them can be read.
const char *const kVolumesWithoutDrives =
    R"("volumes": [{"type": 0, "disks": [9, 10]}, {"type": 2, "disks": [11, 12]}])";

// The value of "key = value" in the text output, or "<none>".
std::string field(const std::string &out, const std::string &key) {
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, key.size() + 3, key + " = ") == 0)
            return l.substr(key.size() + 3);
    return "<none>";
}

// These texts are searched for as whole blocks, so column widths and the blanks before each line
// end are part of what is tested.
const char *const kHead = "--------------------------------------------------\n"
                          "VD TYPE  State Access Consist Cache     Size Name \n"
                          "--------------------------------------------------\n";
const char *const kRow1 = "1  RAID0 Optl  RW     No      NRWTD 1.000 GB      \n";
const char *const kRow2 = "2  RAID1 Optl  RW     No      NRWTD 1.000 GB      \n";
const char *const kLegend = "VD=Virtual Drive|OfLn=OffLine|Pdgd=Partially Degraded|Dgrd=Degraded\n";

TEST_F(IrVdShow, Table) {
    start(kTwoVolumes);
    // The closing rule right after the expected rows proves that no further row follows them.
    const std::string rule = "--------------------------------------------------\n";
    const struct {
        const char *path;
        bool ok;
        const char *description;
        std::string table;  // "" for none
        const char *status; // a detailed-status row, "" for none
    } cases[] = {
        {"/c0/v1", true, "None", std::string("Virtual Drives :\n==============\n\n") + kHead + kRow1 + rule, ""},
        {"/c0/vall", true, "None", std::string(kHead) + kRow1 + kRow2 + rule, ""},
        {"/c0/v2,1", true, "None", std::string(kHead) + kRow2 + kRow1 + rule, ""},
        {"/c0/v5", false, "No VD found!", "", "/c0/v5 Failure   255 VD not found"},
        {"/c0/v1,5", false, "None", std::string(kHead) + kRow1 + rule, "/c0/v5 Failure   255 VD not found"},
    };
    for (const auto &c : cases) {
        testsupport::RunResult r = kelvra({c.path, "show"});
        EXPECT_EQ(r.exitCode == 0, c.ok) << c.path << "\n" << r.out;
        EXPECT_EQ(field(r.out, "Status"), c.ok ? "Success" : "Failure") << c.path << "\n" << r.out;
        EXPECT_EQ(field(r.out, "Description"), c.description) << c.path << "\n" << r.out;
        if (c.table.empty()) {
            // The legend has "Virtual Drive|", without the s, so this search matches the heading
            // and not the legend.
            EXPECT_EQ(r.out.find("Virtual Drives"), std::string::npos) << c.path << "\n" << r.out;
        } else {
            EXPECT_NE(r.out.find(c.table), std::string::npos) << c.path << "\n" << r.out;
            EXPECT_NE(r.out.find(kLegend), std::string::npos) << c.path << "\n" << r.out;
        }
        if (*c.status != '\0')
            EXPECT_NE(r.out.find(c.status), std::string::npos) << c.path << "\n" << r.out;
        else
            EXPECT_EQ(r.out.find("Detailed Status"), std::string::npos) << c.path << "\n" << r.out;
    }
}

TEST_F(IrVdShow, DetailedReport) {
    start(kTwoVolumes);
    testsupport::RunResult r = kelvra({"/c0/vall", "show", "all"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(field(r.out, "Status"), "Success") << r.out;
    const size_t v1 = r.out.find(std::string("/c0/v1 :\n======\n\n") + kHead + kRow1);
    const size_t p1 = r.out.find("VD1 Properties :\n");
    const size_t v2 = r.out.find(std::string("/c0/v2 :\n======\n\n") + kHead + kRow2);
    const size_t p2 = r.out.find("VD2 Properties :\n");
    ASSERT_NE(v1, std::string::npos) << r.out;
    ASSERT_NE(v2, std::string::npos) << r.out;
    // find() gives npos, the largest size_t, for a missing text. A missing p1 therefore fails the
    // comparison with v2, but a missing p2 would pass the one with v2, which is why p2 is also
    // checked by itself.
    EXPECT_LT(v1, p1);
    EXPECT_LT(p1, v2);
    EXPECT_LT(v2, p2);
    EXPECT_NE(p2, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Number of Drives Per Span = 2", p1), std::string::npos) << r.out;
    // In the detailed report each volume stands under its own "/c0/vN :" heading in place of the
    // common one.
    EXPECT_EQ(r.out.find("Virtual Drives :"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PDs for VD 1 :"), std::string::npos) << r.out;

    // Member drives that cannot be read fail the report of their volume.
    start(kVolumesWithoutDrives);
    // The properties are still printed for such a volume; only its drive table is left out, and
    // the command fails.
    r = kelvra({"/c0/v1", "show", "all"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_EQ(field(r.out, "Status"), "Failure") << r.out;
    EXPECT_NE(r.out.find("VD1 Properties :\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("PDs for VD 1 :"), std::string::npos) << r.out;
}

TEST_F(IrVdShow, RefusalsAndEmptyController) {
    start(kTwoVolumes);
    // A refused view reads no more volume pages than a command that reads none of
    // its own (the controller information counts the volumes).
    size_t reads = count({"action=1", "page=0x08.0"});
    kelvra({"/c0", "show", "sasadd"});
    const size_t perRun = count({"action=1", "page=0x08.0"}) - reads;
    for (const char *view : {"cc", "migrate", "bgi", "erase", "init"}) {
        // Taken afresh for each view, because the run before has added its own reads.
        reads = count({"action=1", "page=0x08.0"});
        testsupport::RunResult r = kelvra({"/c0/vall", "show", view});
        EXPECT_NE(r.exitCode, 0) << view << "\n" << r.out;
        EXPECT_EQ(field(r.out, "Description"), "Unsupported command") << view << "\n" << r.out;
        EXPECT_LE(count({"action=1", "page=0x08.0"}), reads + perRun) << view;
    }
    // No volumes at all is a success with its own description, unlike asking for a volume number
    // that does not exist.
    start("");
    testsupport::RunResult r = kelvra({"/c0/vall", "show"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(field(r.out, "Status"), "Success") << r.out;
    EXPECT_EQ(field(r.out, "Description"), "No VD is configured!") << r.out;
}

// The PHY commands that change a PHY are refused on IR controllers: nothing
// is written and no PHY is reset.
TEST_F(IrVdShow, PhyChangesRefused) {
    start(kTwoVolumes);
    // One form switches a PHY off, one resets a single PHY and one resets all of them hard. Their
    // refusal is spelled "Un-supported Command", not "Unsupported command" as for the refused
    // volume views, and field() compares it exactly.
    const std::vector<std::vector<std::string>> forms = {
        {"/c0/p0", "set", "state=off"}, {"/c0/p0", "reset"}, {"/c0/pall", "reset", "hard"}};
    for (const auto &args : forms) {
        testsupport::RunResult r = kelvra(args);
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(field(r.out, "Status"), "Failure") << r.out;
        EXPECT_EQ(field(r.out, "Description"), "Un-supported Command") << r.out;
    }
    // start() emptied the journal, so these zeros cover exactly the three commands above.
    EXPECT_EQ(count({"action=2"}), 0u);
    EXPECT_EQ(count({"fn=0x1b"}), 0u);
}

// PHY views work on IR controllers as on IT ones; the error-log reset is
// not refused, and the IR library, which has no PHY control request,
// answers it for each PHY.
TEST_F(IrVdShow, PhyViewsAndErrorLogReset) {
    std::string pages = standardPages();
    // Cuts the bracket that closes the page list, so that more pages can be appended; the added
    // text closes it again. This relies on the last ']' of standardPages() being that bracket.
    pages.erase(pages.rfind(']'));
    // One PHY at 12 Gb/s with a SAS disk (handle 9) on it; the controller's
    // own device on the PHY has handle 1.
    pages += R"(, {"ext": 16, "number": 0, "length": 36, "set": [[12, 1, 1], [19, 1, "0xBB"]]},
      {"ext": 19, "number": 0, "address": 0, "length": 32, "set": [[12, 2, 9], [14, 1, 3]]}])";
    // The scenario is written here because start() takes the standard pages unchanged. The old
    // state and journal must still go first, as they do there.
    std::remove(root.at("/esxisim/state.json").c_str());
    std::remove(root.at("/esxisim/journal.log").c_str());
    // The disk's values come back in the row: handle 9 as "0009", attachedPhy 3 as " 3". Its
    // deviceInfo 0x0C01 is 0x800, 0x400 and 1 together, shown as DIRAD, SSPT and DTYPE.
    scenario(instances({irIoc(0, R"("ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0}, )" + pages +
                                     R"(, "devices": [{"handle": 1, "sas": "0x5ABCDEF000123450"},
        {"handle": 9, "sas": "0x5000C50000000009", "phy": 0, "parent": 0, "attachedPhy": 3, "port": 2,
         "deviceInfo": "0x0C01", "slot": 0}])")}));
    root.writeFile("/esxisim/hostdisks.json",
                   R"({"adapters": [{"bus": 5, "device": 0, "function": 0, "name": "vmhba3", "disks": []}]})");
    testsupport::RunResult r = kelvra({"/c0/p0", "show", "J"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string out = r.out;
    // Quotes may come out as "&quot;"; they are turned back so that the expected texts can be
    // written as plain JSON. The loop ends because the replacement never contains the text
    // searched for.
    for (size_t q; (q = out.find("&quot;")) != std::string::npos;)
        out.replace(q, 6, "\"");
    for (const char *shown : {R"("SASLinkSpeed" : "12.0 Gbps")", R"("HBASASADDR" : "5ABCDEF000123450")",
                              R"("APhy" : " 3")", R"("AhDH" : "0009")", R"("AhDevAddr" : "5000C50000000009")",
                              R"("SSPT" : "1")", R"("DIRAD" : "1")", R"("DTYPE" : "1")"})
        EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
    // The command fails, but with the message of the reset itself and the code 32782, which shows
    // that it got past the refusal that other PHY changes meet.
    r = kelvra({"/c0/p0", "reset", "errorlog", "J"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Reset Phy events failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("32782"), std::string::npos) << r.out;
}

// Every PHY below the controller's count has SAS PHY page 0, one with nothing
// attached naming no device: all PHYs are shown, those with nothing attached
// with dashes, and without the controller's own device pages no HBA address.
TEST_F(IrVdShow, AllPhysShownWithNothingAttached) {
    // The page grows by 20 bytes for each PHY: 36 bytes for one, 36 + 7 * 20 = 176 for eight. A
    // change to the PHY count needs the length changed with it.
    std::string pages = standardPages();
    pages.erase(pages.rfind(']'));
    // Eight PHYs; PHY 0 at 12 Gb/s.
    pages += R"(, {"ext": 16, "number": 0, "length": 176, "set": [[12, 1, 8], [19, 1, "0xBB"]]}])";
    std::remove(root.at("/esxisim/state.json").c_str());
    std::remove(root.at("/esxisim/journal.log").c_str());
    // There is no device with handle 1 here, so the HBA address is a dash even for PHY 0, which
    // has a disk.
    scenario(instances({irIoc(0, R"("ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0}, )" + pages +
                                     R"(, "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "phy": 0, "parent": 0, "attachedPhy": 3, "port": 2,
         "deviceInfo": "0x0C01", "slot": 0}])")}));
    root.writeFile("/esxisim/hostdisks.json",
                   R"({"adapters": [{"bus": 5, "device": 0, "function": 0, "name": "vmhba3", "disks": []}]})");
    testsupport::RunResult r = kelvra({"/c0/pall", "show", "J"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string out;
    // Blanks are dropped inside values too, so "12.0 Gbps" is expected as "12.0Gbps" and " 3" as
    // "3" below.
    for (char ch : r.out)
        if (ch != ' ' && ch != '\t' && ch != '\n')
            out += ch;
    for (size_t q; (q = out.find("&quot;")) != std::string::npos;)
        out.replace(q, 6, "\"");
    EXPECT_EQ(out.find("DetailedStatus"), std::string::npos) << out;
    EXPECT_NE(out.find(R"({"PhyNo":0,"SASLinkSpeed":"12.0Gbps","HBASASADDR":"-","Enbl":"Y","APhy":"3","AhDH":"0009",)"
                       R"("AhDevAddr":"5000C50000000009")"),
              std::string::npos)
        << out;
    for (int phy = 1; phy < 8; ++phy) {
        // The row is built from its opening to its closing brace, so a missing, extra or reordered
        // column fails. Only PHY 0 was given a link rate; the others show "Unknown", though still
        // enabled.
        std::string row =
            R"({"PhyNo":)" + std::to_string(phy) + R"(,"SASLinkSpeed":"Unknown","HBASASADDR":"-","Enbl":"Y")";
        for (const char *k : {"APhy", "AhDH", "AhDevAddr", "Port", "Vendor", "SMPT", "SMPI", "STPT", "STPI", "SSPT",
                              "SSPI", "SEPDI", "ATAPT", "DIRAD", "SATAH", "SATAE", "DTYPE", "ABS"})
            row += std::string(",\"") + k + "\":\"-\"";
        EXPECT_NE(out.find(row + "}"), std::string::npos) << phy << "\n" << out;
    }
    // The dashes must come from PHY pages that were read and name no device, not from reads that
    // ended with this status.
    EXPECT_EQ(count({"page=0x13.0", "ioc=0x0022"}), 0u);
}

} // namespace
} // namespace irlib
