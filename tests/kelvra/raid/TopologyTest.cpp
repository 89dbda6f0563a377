// The disk-group topology table and its legend, over test doubles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BackEndRig.h"
#include "RaidDoubles.h"
#include "RunOptions.h"
#include "StrFunc.h"

namespace {

// A RAID 10 group of two arrays with two drives each, and one spare attached to the first array.
// The elements are linked by hand in the constructor, so a link left out there would be absent
// from the topology as well.
struct Raid10 : RigController {
    // The data behind the four member drives, in build order, kept so that a test can change a
    // drive after the group is built. The spare is not among them.
    std::vector<TestPd *> pds;
    Array *arrays[2] = {nullptr, nullptr};
    TestArrayData *arrayData[2] = {nullptr, nullptr};

    // The flag decides whether the table shows two arrays or a single one; the objects built are
    // the same in both cases.
    explicit Raid10(bool enhanced1E) {
        content.adapter.enhanced1E = enhanced1E;
        content.adapter.srl03 = false;
        content.cfg = new RmCfg();
        VirtualDisk *vd =
            static_cast<VirtualDisk *>(VirtualDisk::create(new TestVd(&ctrl, 0, 1, 2000, 2, 0, 2), &ctrl));
        content.cfg->addToVdList(vd);
        for (int a = 0; a < 2; ++a) {
            arrayData[a] = new TestArrayData(&ctrl, 1000, static_cast<U16>(a));
            arrays[a] = static_cast<Array *>(ArrayHmg::create(arrayData[a], &ctrl));
            for (int d = 0; d < 2; ++d) {
                // Device ids run 10 to 13 and slots 0 to 3 across both arrays: array 1, drive 0
                // gets id 10 + 1 * 2 + 0 = 12 and slot 2, shown as 252:2.
                TestPd *p = new TestPd(&ctrl, static_cast<U16>(10 + a * 2 + d), 252, static_cast<U8>(a * 2 + d));
                p->state = 24;
                pds.push_back(p);
                owned.emplace_back(PhysicalDevice::create(p, &ctrl));
                arrays[a]->assignPd(static_cast<PhysicalDevice *>(owned.back().get()));
            }
            arrays[a]->assignVd(vd);
            content.cfg->addToArrayList(arrays[a]);
        }
        TestPd *spareDrive = new TestPd(&ctrl, 20, 252, 9);
        spareDrive->state = 2;
        owned.emplace_back(PhysicalDevice::create(spareDrive, &ctrl));
        PhysicalDevice *sp = static_cast<PhysicalDevice *>(owned.back().get());
        owned.emplace_back(Spare::create(new TestSpareData(&ctrl), &ctrl));
        Spare *spare = static_cast<Spare *>(owned.back().get());
        spare->assignPd(sp);
        // The link is made from both ends, spare to array and array to spare. Only the first array
        // gets it, yet the spare's row comes last in the table with "-" as its array.
        spare->assignArray(arrays[0]);
        arrays[0]->assignHs(spare);
        dg.reset(DiskGroup::create(new DgData(&ctrl, new DiskGroupId(0)), &ctrl));
        group()->assignArray(arrays[0]);
        group()->assignArray(arrays[1]);
    }
    // Lets the group go first, while the arrays and devices assigned to it still exist.
    ~Raid10() { dg.reset(); }
    DiskGroup *group() { return static_cast<DiskGroup *>(dg.get()); }
    std::unique_ptr<RaidElement> dg;
};

// The element is read through its conversion to the type assigned from it, so the type has to be
// settled by column beforehand. Numbers come back as text, DG 3 as "3", which lets one column mix
// them with "-".
std::string cell(json::Array &rows, unsigned r, const char *key) {
    json::Object &o = rows[r];
    const json::UnknownElement &e = o[key];
    const std::string k = key;
    // The index columns hold numbers except where they show "-".
    if ((k == "DG" || k == "Arr" || k == "Row") && !(e == json::UnknownElement(json::String("-")))) {
        const json::Number &n = e;
        return std::to_string(static_cast<long>(n));
    }
    const json::String &t = e;
    return t;
}

// Keeps the row order, so one comparison checks the values and the order of the rows together.
std::vector<std::string> column(json::Array &rows, const char *key) {
    std::vector<std::string> v;
    for (unsigned r = 0; r < rows.Size(); ++r)
        v.push_back(cell(rows, r, key));
    return v;
}

// Halves the count of 512-byte blocks to get KiB, 2000 blocks being 1000 KiB. The text itself
// comes from ConvertSizetoUnits, so these tests check which size is shown, not how it is worded.
std::string kib(U64 blocks) {
    char t[64] = {0};
    ConvertSizetoUnits(blocks >> 1, t);
    return t;
}

TEST(Topology, Raid10WithoutEnhancedRaid1E) {
    Raid10 g(false);
    json::Array rows;
    g.group()->getDgTopology(rows, 0, false, 0, false);
    // One row for the group, three for each array with its two drives, and one for the spare: 1 +
    // 2 * 3 + 1 = 8. Being fatal, the check also keeps the fixed row numbers below within the
    // table.
    ASSERT_EQ(8u, rows.Size());
    EXPECT_EQ((std::vector<std::string>{"0", "0", "0", "0", "0", "0", "0", "0"}), column(rows, "DG"));
    EXPECT_EQ((std::vector<std::string>{"-", "0", "0", "0", "1", "1", "1", "-"}), column(rows, "Arr"));
    EXPECT_EQ((std::vector<std::string>{"-", "-", "0", "1", "-", "0", "1", "-"}), column(rows, "Row"));
    EXPECT_EQ((std::vector<std::string>{"RAID10", "RAID1", "DRIVE", "DRIVE", "RAID1", "DRIVE", "DRIVE", "DRIVE"}),
              column(rows, "Type"));
    EXPECT_EQ((std::vector<std::string>{"Optl", "Optl", "Onln", "Onln", "Optl", "Onln", "Onln", "DHS"}),
              column(rows, "State"));
    EXPECT_EQ((std::vector<std::string>{"-", "-", "252:0", "252:1", "-", "252:2", "252:3", "252:9"}),
              column(rows, "EID:Slot"));
    EXPECT_EQ(kib(2000), cell(rows, 0, "Size"));
    EXPECT_EQ(kib(1000), cell(rows, 1, "Size"));
    EXPECT_EQ("N", cell(rows, 0, "FSpace"));
    EXPECT_EQ("-", cell(rows, 7, "PI"));
    const std::vector<std::string> columns = {"DG",   "Arr", "Row", "EID:Slot", "DID", "Type",   "State", "BT",
                                              "Size", "PDC", "PI",  "SED",      "DS3", "FSpace", "TR"};
    // Walks the members of the first row in stored order, so an added, dropped or moved column
    // fails the comparison. The other rows are not checked for this.
    json::Object &first = rows[0];
    std::vector<std::string> names;
    for (json::Object::const_iterator it = first.Begin(); it != first.End(); ++it)
        names.push_back(it->name);
    EXPECT_EQ(columns, names);
}

TEST(Topology, Raid10WithEnhancedRaid1EShowsOneArray) {
    Raid10 g(true);
    json::Array rows;
    g.group()->getDgTopology(rows, 3, false, 0, false);
    // The two arrays fold into one: group, array, four drives and spare make 7 rows. Row numbers
    // run on from 0 to 3 instead of starting again, and the array row shows the full 2000 blocks.
    ASSERT_EQ(7u, rows.Size());
    EXPECT_EQ((std::vector<std::string>{"-", "0", "0", "0", "0", "0", "-"}), column(rows, "Arr"));
    EXPECT_EQ((std::vector<std::string>{"-", "-", "0", "1", "2", "3", "-"}), column(rows, "Row"));
    EXPECT_EQ(kib(2000), cell(rows, 1, "Size"));
    // The second argument of getDgTopology comes back as the group index, even in the spare's row.
    EXPECT_EQ("3", cell(rows, 6, "DG"));
}

TEST(Topology, ForeignViewAndMissingDrive) {
    Raid10 g(false);
    // Set after the group was built, so the table has to take the state from the drive when asked.
    // This is the drive in slot 1, row 3 of the table.
    g.pds[1]->missing = true;
    json::Array rows;
    g.group()->getDgTopology(rows, 0, false, 0, true);
    ASSERT_EQ(8u, rows.Size());
    EXPECT_EQ((std::vector<std::string>{"Frgn", "Frgn", "Onln", "Msng", "Frgn", "Onln", "Onln", "Frgn"}),
              column(rows, "State"));
    // The missing drive still shows a size, the 1000 blocks given to its array.
    EXPECT_EQ(kib(1000), cell(rows, 3, "Size"));
    EXPECT_EQ("-", cell(rows, 4, "BT"));
}

TEST(Topology, SscdFlagNeedsAnSsdCacheDrive) {
    Raid10 g(false);
    json::Array rows;
    g.group()->getDgTopology(rows, 0, true, 0, false);
    EXPECT_EQ(0u, rows.Size());
}

TEST(Topology, LegendsAndPowerPolicyTexts) {
    // The options are shared by the whole process, so the test sets the flag before each legend
    // and leaves it false for the tests after it.
    runOptions().isOEMqarn = false;
    EXPECT_EQ("DG=Disk Group Index|Arr=Array Index|Row=Row Index|EID=Enclosure Device ID\n"
              "DID=Device ID|Type=Drive or RAID Type|Onln=Online|Rbld=Rebuild|Optl=Optimal\n"
              "Dgrd=Degraded|Pdgd=Partially degraded|Offln=Offline|BT=Background Task Active\n"
              "PDC=PD Cache|PI=Protection Info|SED=Self Encrypting Drive|Frgn=Foreign\n"
              "DS3=Ambrel 3|dflt=Default|Msng=Missing|FSpace=Free Space Present\n"
              "TR=Transport Ready\n",
              DiskGroup::getlegend());
    runOptions().isOEMqarn = true;
    // Position 0 means that the legend begins with this text; the rest of it is left unchecked.
    EXPECT_EQ(0u, DiskGroup::getlegend().find("DG=Array|VD=Logical Drive|Slot=Drive Bay No|"));
    runOptions().isOEMqarn = false;
    EXPECT_EQ("dflt", getpowpolstr(3));
    EXPECT_EQ("none", getpowpolstr(254));
    EXPECT_EQ("maxnchc", getpowpolstr(6));
}

} // namespace
