// Volume creation: the size of the span per drive, and the refusals of
// "/cx add vd" through kelvra and the IR library before anything is sent.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ITAddVdCp.h"
#include "IrRoot.h"
#include "KelvraWithSims.h"
#include "RunProgram.h"

namespace irlib {
namespace {

// Calls workOutSize directly, with no library or simulator. RAID 0 splits a given size evenly:
// 600000 over two drives is 300000 each. RAID 10 stores every block twice, so 1000000 on four
// drives needs 500000 each. RAID 1E on three drives takes a third of the size twice: 900000 / 3 *
// 2 = 600000.
TEST(IrAddVdSize, SpanPerDriveAndOversizeRefusals) {
    // Drives of 1000000 blocks; strip code 7 aligns them to 999936.
    const U64 kDrive = 1000000, kAligned = 999936;
    struct Case {
        const char *what;
        U8 level;
        U8 drives;
        // When false, the size of 0 means all the aligned space, not an empty volume.
        bool sizeGiven;
        U64 size;
        bool fits;
        // Compared only in rows that fit; the 0 in a refused row is not checked.
        U64 perDrive;
    } cases[] = {
        {"RAID 0 default", 0, 2, false, 0, true, kAligned},
        {"RAID 0 sized", 0, 2, true, 600000, true, 300000},
        {"RAID 0 exactly full", 0, 2, true, 2 * kAligned, true, kAligned},
        // 1.5 drives' worth per drive: over the share although below the total.
        {"RAID 0 oversize", 0, 2, true, 3 * kAligned, false, 0},
        {"RAID 0 one block over", 0, 4, true, 4 * kAligned + 4, false, 0},
        {"RAID 1 default", 1, 2, false, 0, true, kAligned},
        {"RAID 1 oversize", 1, 2, true, kAligned + 1, false, 0},
        {"RAID 10 default", 0x20, 4, false, 0, true, kAligned},
        {"RAID 10 sized", 0x20, 4, true, 1000000, true, 500000},
        {"RAID 10 oversize", 0x20, 4, true, 3 * kAligned, false, 0},
        {"RAID 1E default", 0x20, 3, false, 0, true, kAligned},
        {"RAID 1E sized", 0x20, 3, true, 900000, true, 600000},
        {"RAID 1E oversize", 0x20, 3, true, 3 * (kAligned / 2) + 1, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        itaddvd::SizeInput in{c.level, c.drives, 7, kDrive, 512, false, c.sizeGiven, c.size};
        itaddvd::SizeResult r = itaddvd::workOutSize(in);
        EXPECT_EQ(r.fits, c.fits);
        // Checked for refused rows too: the aligned space of a drive does not depend on the size
        // asked for.
        EXPECT_EQ(r.maxArraySize, kAligned);
        if (c.fits) {
            EXPECT_EQ(r.blocksPerDrive, c.perDrive);
        }
        // Level 0x20 covers both RAID 10 and RAID 1E, and the parity of the drive count tells them
        // apart: four drives give false, three give true.
        EXPECT_EQ(r.raid1E, c.level == 0x20 && c.drives % 2 != 0);
    }
}

// The size of 800000 is 100000 blocks of 4096 bytes, so each of the two drives holds 50000. The
// result is in the drive's own blocks, not in those of the request.
TEST(IrAddVdSize, FourKDrivesCountTheirOwnBlocks) {
    // 4096-byte drives: a size in 512-byte blocks is eight times their blocks.
    itaddvd::SizeInput in{0, 2, 7, 100000, 4096, true, true, 800000};
    itaddvd::SizeResult r = itaddvd::workOutSize(in);
    EXPECT_TRUE(r.fits);
    EXPECT_EQ(r.blocksPerDrive, 50000u);
    // This is 200032 blocks of 4096 bytes, or 100016 per drive: more than the 100000 a drive has
    // even before any alignment.
    in.size = 8 * 2 * 100000 + 8 * 32;
    EXPECT_FALSE(itaddvd::workOutSize(in).fits);
}

// Returns the rest of the first line that starts with the key and " = "; the 3 counts those
// characters. The key must stand at the very start of the line, so an indented line does not
// match.
std::string field(const std::string &out, const std::string &key) {
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, key.size() + 3, key + " = ") == 0)
            return l.substr(key.size() + 3);
    // Differs from an empty value, so a missing line shows up as such in a failed comparison.
    return "<none>";
}

class IrAddVd : public IrFastRoot {
protected:
    // Describes four drives, handles 9 to 12 in slots 0 to 3. The decimal digits of the handle
    // plus 10 are pasted onto the SAS address, so handle 9 ends in 1019 and handle 12 in 1022. The
    // faults text is appended as it is and must bring its own leading comma.
    void start(bool pi, const std::string &faults = "") {
        std::string devices = R"("devices": [)";
        for (unsigned h = 9; h <= 12; ++h)
            devices += std::string(h > 9 ? ", " : "") + "{\"handle\": " + std::to_string(h) +
                       ", \"sas\": \"0x50000000000010" + std::to_string(h + 10) +
                       "\", \"slot\": " + std::to_string(h - 9) + "}";
        devices += "]";
        std::string pages = standardPages();
        // The new page goes in before the last closing bracket and starts with a comma, so the
        // standard pages must end with their list and already hold a page.
        if (pi) // manufacturing page 10 with an OEM id and protection information allowed
            pages.insert(pages.rfind(']'),
                         R"(, {"type": 9, "number": 10, "length": 104, "set": [[4, 1, 1], [12, 4, "0x100"]]})");
        scenario(instances({irIoc(0, devices + ", " + pages + faults)}));
    }
    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. The
    // exit code is left to the caller.
    testsupport::RunResult kelvra(const std::vector<std::string> &args) {
        testsupport::RunResult r = testsupport::runKelvraInRoot(root, args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        return r;
    }
};

TEST_F(IrAddVd, RefusalsSendNothing) {
    struct Case {
        // The first row's command is the one that succeeds in VolumeCreation, so only the absent
        // page 10 causes its refusal. The other rows have the page to get past that check and
        // reach their own.
        bool pi;
        std::vector<std::string> args;
        const char *description;
    } cases[] = {
        {false, {"/c0", "add", "vd", "r0", "drives=0-1"}, "Controller does not support Data Protection."},
        {true, {"/c0", "add", "vd", "r0", "drives=0-1", "wb"}, "Un-supported option provided"},
        {true, {"/c0", "add", "vd", "r00", "drives=0-1"}, "Unsupported RAID level"},
        {true,
         {"/c0", "add", "vd", "r0", "name=ABCDEFGHIJKLMNOP", "drives=0-1"},
         "VD name cannot exceed more than 15 characters"},
        {true, {"/c0", "add", "vd", "r1", "drives=0-2"}, "Cannot create configuration with 3 drive(s)"},
        {true, {"/c0", "add", "vd", "r0", "drives=0,7"}, "Invalid PDs specified"},
        {true, {"/c0", "add", "vd", "r10", "drives=0-1", "drives=2"}, "Array size mismatch"},
        {true,
         {"/c0", "add", "vd", "r0", "name=ONE,TWO", "drives=0-1"},
         "Multiple VDs in the same array is not supported"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description);
        std::remove(root.at("/esxisim/state.json").c_str());
        // The journal outlives a run, so without this the counts below would include the requests
        // of earlier rows.
        std::remove(root.at("/esxisim/journal.log").c_str());
        start(c.pi);
        testsupport::RunResult r = kelvra(c.args);
        EXPECT_EQ(field(r.out, "Status"), "Failure") << r.out;
        EXPECT_EQ(field(r.out, "Description"), c.description) << r.out;
        EXPECT_EQ(count({"fn=0x15", "raid=0x02"}), 0u); // no volume creation action
    }
}

// A volume made end to end; a refused creation action leaves no volume.
TEST_F(IrAddVd, VolumeCreation) {
    struct Case {
        std::vector<std::string> args;
        const char *faults;
        const char *status;
        const char *description;
        size_t created;
    } cases[] = {
        {{"/c0", "add", "vd", "r0", "drives=0-1"}, "", "Success", "Add VD Operation Success", 1},
        {{"/c0", "add", "vd", "r1", "name=MIRROR", "drives=2-3"}, "", "Success", "Add VD Operation Success", 1},
        // The longest name allowed.
        {{"/c0", "add", "vd", "r0", "name=ABCDEFGHIJKLMNO", "drives=0-1"},
         "",
         "Success",
         "Add VD Operation Success",
         1},
        {{"/c0", "add", "vd", "r0", "drives=0-1"},
         R"(, "faults": [{"function": 21, "action": 2, "iocStatus": 8}])",
         "Failure",
         "Invalid state.",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[3] + std::string(c.faults));
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/journal.log").c_str());
        // Protection information must be allowed here, or each row would end in the Data
        // Protection refusal.
        start(true, c.faults);
        testsupport::RunResult r = kelvra(c.args);
        EXPECT_EQ(field(r.out, "Status"), c.status) << r.out;
        EXPECT_EQ(field(r.out, "Description"), c.description) << r.out;
        // The fault's function 21 and action 2 are the 0x15 and 0x02 matched here. Requiring
        // status 0 keeps a refused creation out of the count.
        EXPECT_EQ(count({"fn=0x15", "raid=0x02", "ioc=0x0000"}), c.created);
        EXPECT_EQ(count({"fn=0x15", "raid=0x03"}), 0u); // nothing to roll back with one volume
    }
}

// RAID 10 is built as RAID 1E (type 1): on three drives with a size each
// drive's span is (size / 3) times 2 blocks, so the volume holds the size.
TEST_F(IrAddVd, RaidTenIsBuiltAsRaidOneE) {
    struct Case {
        std::vector<std::string> args;
        // The last block address is the block count less one: 3MB is 6144 blocks, 4096 on each of
        // three drives, ending at 6143. Without a size, 12579840 blocks are one and a half times
        // the 8386560 each drive gives.
        const char *created; // journal fields of the created volume
    } cases[] = {
        {{"/c0", "add", "vd", "r10", "size=3MB", "drives=0-2"}, "type=1\tmaxlba=6143"},
        {{"/c0", "add", "vd", "r10", "size=4MB", "drives=0-3"}, "type=1\tmaxlba=8191"},
        // Without a size each of the three drives gives all its space.
        {{"/c0", "add", "vd", "r10", "drives=0-2"}, "type=1\tmaxlba=12579839"},
    };
    for (const Case &c : cases) {
        // The row without a size has only five arguments, so index 5 must not be read there.
        SCOPED_TRACE(c.args[4] + " " + (c.args.size() > 5 ? c.args[5] : ""));
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/journal.log").c_str());
        start(true);
        testsupport::RunResult r = kelvra(c.args);
        EXPECT_EQ(field(r.out, "Status"), "Success") << r.out;
        EXPECT_EQ(field(r.out, "Description"), "Add VD Operation Success") << r.out;
        size_t created = 0;
        for (const std::string &l : journal())
            if (l.find("raid=0x02") != std::string::npos) {
                ++created;
                EXPECT_NE(l.find(c.created), std::string::npos) << l;
            }
        // Without this check the loop would pass on a journal with no creation at all.
        EXPECT_EQ(created, 1u);
    }
}

} // namespace
} // namespace irlib
