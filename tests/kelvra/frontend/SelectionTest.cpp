// Drive, virtual-drive and drive-group selection over a test double of the
// RAID object model and the IT query helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CmdObject.h"
#include "CpController.h"
#include "CtPrint.h"
#include "CtrlAccess.h"
#include "GlobalOutput.h"
#include "KlvTokens.h"
#include "MWCliRootCp.h"
#include "json/writer.h"

namespace {

// Drives the drive, virtual-drive and drive-group selection of MWCliRootCp without hardware. Each
// test fills a SelectionAccess with drives and volumes, builds a CmdObject from key and value
// pairs and calls a selection method on a Sel. The fixture installs that double as the global
// access layer, so the queries behind the selection are answered from its vectors and lists.
// Results come back as device or target ids, a return code, and error rows in arrStat. Those rows
// and several MWCliRootCp statics are shared between tests, so SetUp resets them before each one.
struct FakePd {
    U16 encl, slot, device;
};
struct FakeVd {
    U16 target;
    bool epd;
};
struct FakeArr {
    ArrayList<VirtualDisk *> vds{4};
    ArrayList<PhysicalDevice *> pds{4};
};
struct FakeDg {
    ArrayList<Array *> arrays{4};
};
struct EnclSlot {
    U16 e;
    U8 s;
};

// The object model's pointers are really addresses of the Fake structs. They may be handed through
// the code under test and cast back here, but must not be dereferenced as the model type.
template <class To, class From>
To *as(From *p) {
    return reinterpret_cast<To *>(p);
}

// Two data sources live side by side. The RAID overrides hand out pointers to the Fake structs,
// while the IT overrides return raw byte tables that the code under test has to parse.
class SelectionAccess : public CtrlAccess {
public:
    std::vector<FakePd> pds;
    std::vector<U16> complete, displayed;
    ArrayList<PhysicalDevice *> pdList{4};
    ArrayList<VirtualDisk *> vdList{4};
    ArrayList<DiskGroup *> dgList{4};
    // IT side
    U8 idType = 7;
    // Room for an 8-byte header and 256 entries of 24 bytes: 8 + 256 * 24 = 6152. The drive count
    // sits at offset 4 and starts at zero.
    std::vector<U8> itPd = std::vector<U8>(6152, 0);
    // Here the entries are 16 bytes, so 8 + 256 * 16 = 4104, and the count sits at offset 0
    // instead of 4.
    std::vector<U8> itLd = std::vector<U8>(4104, 0);
    std::vector<U16> itEncls;
    std::vector<U16> itKnownEncls;

    // pdList keeps pointers into pds, so pds must be complete before this runs; growing or
    // reassigning it afterwards would leave the pointers dangling. A second call would list every
    // drive twice.
    void fill() {
        for (FakePd &p : pds)
            pdList.add(as<PhysicalDevice>(&p));
    }
    // Appends one entry in call order, which lets a test choose an unsorted table. With n = 1 the
    // entry starts at 8 + 24 = 32: device id in bytes 0 and 1, enclosure in 2 and 3, slot in byte
    // 5. At most 256 entries fit the table.
    void itDrive(U16 device, U16 encl, U8 slot) {
        U32 n;
        std::memcpy(&n, &itPd[4], 4);
        U8 *e = &itPd[8 + n * 24];
        std::memcpy(e, &device, 2);
        std::memcpy(e + 2, &encl, 2);
        e[5] = slot;
        ++n;
        std::memcpy(&itPd[4], &n, 4);
    }

    // Controller, ControllerId, RaidManager and Adapter are all the same address under different
    // types. No override reads through it, so the fixture can use a made-up value.
    ControllerId *getControllerId(Controller *c) override { return as<ControllerId>(c); }
    U8 idControllerType(ControllerId *) override { return idType; }
    U8 getDisplayId(ControllerId *) override { return 0; }
    RaidManager *getRaidManager(Controller *c) override { return as<RaidManager>(c); }
    int rmGetAdapter(RaidManager *rm, Adapter **a) override {
        *a = as<Adapter>(rm);
        return 0;
    }
    ArrayList<PhysicalDevice *> *rmGetPdList(RaidManager *) override { return &pdList; }
    // Finds a drive by the exact enclosure and slot pair; null is the answer for an empty slot.
    PhysicalDevice *rmGetPd(RaidManager *, U16 e, U8 s) override {
        for (FakePd &p : pds)
            if (p.encl == e && p.slot == s)
                return as<PhysicalDevice>(&p);
        return nullptr;
    }
    int vdListStatus = 0; // a failed configuration read hands back no list
    int rmGetVdList(RaidManager *, ArrayList<VirtualDisk *> **l) override {
        *l = vdListStatus == 0 ? &vdList : nullptr;
        return vdListStatus;
    }
    int rmGetDgList(RaidManager *, ArrayList<DiskGroup *> **l) override {
        *l = &dgList;
        return 0;
    }
    int dgGetArrayList(DiskGroup *dg, ArrayList<Array *> **l) override {
        *l = &as<FakeDg>(dg)->arrays;
        return 0;
    }
    int arrayGetVdList(Array *a, ArrayList<VirtualDisk *> **l) override {
        *l = &as<FakeArr>(a)->vds;
        return 0;
    }
    int arrayGetPdList(Array *a, ArrayList<PhysicalDevice *> **l) override {
        *l = &as<FakeArr>(a)->pds;
        return 0;
    }
    int pdGetEnclDeviceId(PhysicalDevice *p, U16 *v) override {
        *v = as<FakePd>(p)->encl;
        return 0;
    }
    int pdGetSlotNumber(PhysicalDevice *p, U8 *v) override {
        *v = static_cast<U8>(as<FakePd>(p)->slot);
        return 0;
    }
    int pdGetDeviceId(PhysicalDevice *p, U16 *v) override {
        *v = as<FakePd>(p)->device;
        return 0;
    }
    U16 vdGetTargetId(VirtualDisk *v) override { return as<FakeVd>(v)->target; }
    bool vdIsEPD(VirtualDisk *v) override { return as<FakeVd>(v)->epd; }
    // Allocates an EnclSlot under the model's type name, so whoever receives it must cast it back
    // before deleting it.
    EnclSlotId *newEnclSlotId(U16 e, U8 s) override { return as<EnclSlotId>(new EnclSlot{e, s}); }
    // The complete and the displayed enclosure list are set apart, so a test can have an enclosure
    // such as 253 in the first and not in the second.
    int enclCompleteList(Controller *, std::vector<U16> &ids) override {
        ids = complete;
        return 0;
    }
    int enclDisplayedList(Controller *, std::vector<U16> &ids) override {
        ids = displayed;
        return 0;
    }
    int itGetPdList(U32, U32, std::vector<U8> &b) override {
        b = itPd;
        return 0;
    }
    // Copies all 4104 bytes whatever the count says, so the caller's buffer must be at least that
    // large.
    int itGetLdList(U32, U32, U8 *b) override {
        std::memcpy(b, itLd.data(), itLd.size());
        return 0;
    }
    int itGetEnclList(U32, U32, std::vector<U16> &ids) override {
        ids = itEncls;
        return 0;
    }
    // Zero means the enclosure exists. An id not in itKnownEncls gets a nonzero status, even when
    // the drive table has entries for it.
    int itGetEnclConfig(U32, U32, U16 e) override {
        for (U16 k : itKnownEncls)
            if (k == e)
                return 0;
        return 0x8021;
    }
};

// Makes the row array arrStat readable from the tests and supplies a process() that does nothing,
// since the tests call the selection methods directly.
class Sel : public MWCliRootCp {
public:
    using MWCliRootCp::arrStat;
    int process(CpController *, ParsedObject *) override { return 0; }
};

class Selection : public testing::Test {
protected:
    SelectionAccess access;
    // Only passed around and cast by the double, never read through, so any non-null value will
    // do.
    Controller *ctl = reinterpret_cast<Controller *>(0x10);
    // Rows, the error flag, the controller id and the RAID manager pointer are static or global
    // and would otherwise carry over from the test before. The double goes in first, ahead of any
    // call that could need it.
    void SetUp() override {
        setCtrlAccess(&access);
        DISABLE_FILE_OUTPUT();
        json::WriterFactory::setWriterType(json::UnKnownWriter);
        g__arrStat->Clear();
        MWCliRootCp::errorHandled = false;
        MWCliRootCp::ctrlId = 0;
        MWCliRootCp::rmPtr_ = reinterpret_cast<RaidManager *>(ctl);
    }
    // The double is a member of the fixture and dies with it, so the global pointer is cleared
    // first. The writer type goes back to the legacy one for the tests that follow.
    void TearDown() override {
        setCtrlAccess(nullptr);
        json::WriterFactory::setWriterType(json::LegacyWriter);
    }
    // Pairs are appended in call order and a key may repeat: two TOKEN_OBJ_SLOT pairs ask for two
    // slots.
    static void attr(CmdObject &c, U16 key, const char *value) {
        c.getAttributeList()->push_back(new KeyValue(key, value));
    }
    // Flattens each row to its path and message, as in "/c0/s5 Drive not found". A row without a
    // Drive member is read through VD as a string, so rows with a numeric VD have to be read
    // directly.
    static std::vector<std::string> rows(Sel &s) {
        std::vector<std::string> out;
        for (unsigned i = 0; i < s.arrStat.Size(); ++i) {
            const json::Object &o = s.arrStat[i];
            std::string path =
                o.Find("Drive") != o.End() ? json::String(o["Drive"]).Value() : json::String(o["VD"]).Value();
            out.push_back(path + " " + json::String(o["ErrMsg"]).Value());
        }
        return out;
    }
    // Keeps the list's order, so comparing the result also checks the order of selection.
    std::vector<U16> devices(ArrayList<PhysicalDevice *> &l) {
        std::vector<U16> out;
        for (U16 i = 0; i < l.getCount(); ++i) {
            U16 d = 0;
            access.pdGetDeviceId(l.get(i), &d);
            out.push_back(d);
        }
        return out;
    }
    static std::vector<U16> values(ArrayList<unsigned short> &l) {
        std::vector<U16> out;
        for (U16 i = 0; i < l.getCount(); ++i)
            out.push_back(l.get(i));
        return out;
    }
};

// Enclosure 65535 stands for drives with no enclosure, and slot 500 for all slots.
TEST_F(Selection, RaidPathWithoutEnclosureSelectsDirectDrivesOnly) {
    // Slot 3 occurs both in enclosure 252 and directly attached, to show that the slot alone does
    // not decide. The last drive has device id 65535.
    access.pds = {{252, 3, 10}, {65535, 3, 11}, {65535, 4, 12}, {65535, 1, 65535}};
    access.fill();
    VarIreHwrCpController w(ctl, nullptr);
    CmdObject cmd;
    attr(cmd, TOKEN_OBJ_ENCLOSURE, "65535");
    attr(cmd, TOKEN_OBJ_SLOT, "3");
    attr(cmd, TOKEN_OBJ_SLOT, "5");
    Sel s;
    ArrayList<PhysicalDevice *> out(4);
    // One of the two slots is found, which is enough for 0; the empty slot 5 only adds a row,
    // whose path has no enclosure part.
    EXPECT_EQ(s.extractDriveList(&w, &cmd, &out, nullptr), 0);
    EXPECT_EQ(devices(out), (std::vector<U16>{11}));
    EXPECT_EQ(rows(s), (std::vector<std::string>{"/c0/s5 Drive not found"}));

    CmdObject allSlots;
    attr(allSlots, TOKEN_OBJ_ENCLOSURE, "65535");
    attr(allSlots, TOKEN_OBJ_SLOT, "500");
    ArrayList<PhysicalDevice *> all(4);
    EXPECT_EQ(s.extractDriveList(&w, &allSlots, &all, nullptr), 0);
    // Device 10 is out because it sits in enclosure 252, and the slot 1 entry is out although its
    // enclosure matches, because its device id is 65535.
    EXPECT_EQ(devices(all), (std::vector<U16>{11, 12}));
}

// With the error-counter option an empty slot goes to the caller's list instead of becoming a row,
// and the call returns -1 even though drives were found.
TEST_F(Selection, RaidErrorCountersHandBackMissingSlots) {
    access.pds = {{252, 0, 20}, {252, 2, 22}};
    access.fill();
    access.complete = {252, 253};
    access.displayed = {252};
    VarIreHwrCpController w(ctl, nullptr);
    CmdObject cmd;
    attr(cmd, TOKEN_OBJ_ENCLOSURE, "252");
    attr(cmd, TOKEN_OBJ_SLOT, "2");
    attr(cmd, TOKEN_OBJ_SLOT, "1");
    attr(cmd, TOKEN_OBJ_SLOT, "0");
    attr(cmd, TOKEN_ERRORCOUNTERS, "");
    Sel s;
    ArrayList<PhysicalDevice *> out(4);
    ArrayList<EnclSlotId *> missing(4);
    EXPECT_EQ(s.extractDriveList(&w, &cmd, &out, &missing), -1);
    // The slots were asked for as 2, 1, 0, yet the drives come out by ascending slot.
    EXPECT_EQ(devices(out), (std::vector<U16>{20, 22}));
    ASSERT_EQ(missing.getCount(), 1);
    EnclSlot *m = reinterpret_cast<EnclSlot *>(missing.get(0));
    EXPECT_EQ(m->e, 252);
    EXPECT_EQ(m->s, 1);
    // Deleted through EnclSlot, the type newEnclSlotId allocated; the caller owns the entries of
    // the missing list.
    delete m;
    EXPECT_TRUE(rows(s).empty());

    // Without the error-counter option the empty slot is a row; an unknown
    // enclosure gives a row per slot.
    CmdObject plain;
    attr(plain, TOKEN_OBJ_ENCLOSURE, "252");
    attr(plain, TOKEN_OBJ_ENCLOSURE, "9");
    attr(plain, TOKEN_OBJ_SLOT, "1");
    ArrayList<PhysicalDevice *> none(4);
    // Neither enclosure yields a drive, so the result is -1. Enclosure 252 is known and gets the
    // drive message, while 9 is in neither list and gets the enclosure message.
    EXPECT_EQ(s.extractDriveList(&w, &plain, &none, nullptr), -1);
    EXPECT_EQ(rows(s), (std::vector<std::string>{"/c0/e252/s1 Drive not found", "/c0/e9/s1 Enclosure 9 not found"}));
}

// An entry whose device id equals its enclosure id is the enclosure itself, so asking for all
// slots must pass it over.
TEST_F(Selection, ItEnclosureOwnEntryNeverSelected) {
    access.idType = 15;
    access.itDrive(5, 5, 0); // the enclosure's own device entry
    access.itDrive(7, 5, 1);
    access.itDrive(6, 5, 0);
    access.itDrive(9, 65535, 2);
    access.itKnownEncls = {5};
    ITCpController w(ctl, nullptr);
    CmdObject cmd;
    attr(cmd, TOKEN_OBJ_ENCLOSURE, "5");
    attr(cmd, TOKEN_OBJ_SLOT, "500");
    Sel s;
    ArrayList<unsigned short> out(4);
    EXPECT_EQ(s.zvExtractDriveList(&w, &cmd, &out), 0);
    // Device 5 shares slot 0 with device 6 and is dropped, and device 9 belongs to no enclosure.
    // The table holds 7 before 6, but the result follows the slots.
    EXPECT_EQ(values(out), (std::vector<U16>{6, 7}));
    // No sorted drive table is left behind once the selection has returned.
    EXPECT_EQ(s.getPdData(), nullptr);
}

TEST_F(Selection, ItSecondEnclosureMissing) {
    access.idType = 15;
    access.itDrive(6, 5, 0);
    access.itKnownEncls = {5};
    ITCpController w(ctl, nullptr);
    CmdObject cmd;
    attr(cmd, TOKEN_OBJ_ENCLOSURE, "5");
    attr(cmd, TOKEN_OBJ_ENCLOSURE, "8");
    attr(cmd, TOKEN_OBJ_SLOT, "0");
    Sel s;
    ArrayList<unsigned short> out(4);
    // The missing enclosure is its row; the drives of the first are the answer.
    EXPECT_EQ(s.zvExtractDriveList(&w, &cmd, &out), 0);
    EXPECT_EQ(values(out), (std::vector<U16>{6}));
    EXPECT_EQ(rows(s), (std::vector<std::string>{"/c0/e8/s0 Enclosure 8 not found"}));
}

// Covers an empty table, all volumes and named volumes in turn, using the same Sel.
TEST_F(Selection, ItVirtualDrives) {
    access.idType = 16;
    ITCpController w(ctl, nullptr);
    CmdObject all;
    attr(all, TOKEN_OBJ_VD, "500");
    Sel s;
    ArrayList<unsigned short> none(4);
    // The count is still zero, so asking for all finds nothing: -1, and no row since no particular
    // volume was named.
    EXPECT_EQ(s.zvExtractVDList(&w, &all, &none), -1);
    EXPECT_TRUE(rows(s).empty());
    U32 count = 2;
    std::memcpy(&access.itLd[0], &count, 4);
    // Entries start at offset 8 and are 16 bytes apart, so this and the next line set the ids of
    // the first two volumes to 3 and 1. They come back in table order, unsorted.
    access.itLd[8] = 3;
    access.itLd[8 + 16] = 1;
    ArrayList<unsigned short> everything(4);
    EXPECT_EQ(s.zvExtractVDList(&w, &all, &everything), 0);
    EXPECT_EQ(values(everything), (std::vector<U16>{3, 1}));
    CmdObject named;
    attr(named, TOKEN_OBJ_VD, "1");
    attr(named, TOKEN_OBJ_VD, "4");
    ArrayList<unsigned short> some(4);
    // Volume 1 exists, which makes the call succeed; volume 4 does not and is reported as a row.
    EXPECT_EQ(s.zvExtractVDList(&w, &named, &some), 0);
    EXPECT_EQ(values(some), (std::vector<U16>{1}));
    EXPECT_EQ(rows(s), (std::vector<std::string>{"/c0/v4 VD not found"}));
}

// The sort key is enclosure, then slot. Devices 2 and 4 share 3/5 and must keep their table order;
// 9/1 and 9/2 follow, which gives 2, 4, 3, 1.
TEST_F(Selection, SortedDriveTableKeepsEqualKeysInOrder) {
    access.itDrive(1, 9, 2);
    access.itDrive(2, 3, 5);
    access.itDrive(3, 9, 1);
    access.itDrive(4, 3, 5);
    Sel s;
    s.createSortedPdData(access.itPd);
    ASSERT_EQ(s.getPdDataCount(), 4u);
    std::vector<U16> order;
    for (U32 i = 0; i < 4; ++i)
        order.push_back(s.getPdData()[i].deviceId);
    EXPECT_EQ(order, (std::vector<U16>{2, 4, 3, 1}));
}

// Groups holding an EPD volume get no number. The list has three groups, but g0 is skipped, so g1
// is group 0 and g2 is group 1.
TEST_F(Selection, DriveGroupNumbersSkipEpdGroups) {
    FakeVd epd{7, true}, vd0{0, false}, vd1{1, false};
    FakePd p0{252, 0, 40}, p1{252, 1, 41};
    FakeArr a0, a1, a2;
    a0.vds.add(as<VirtualDisk>(&epd));
    a1.vds.add(as<VirtualDisk>(&vd0));
    a1.pds.add(as<PhysicalDevice>(&p0));
    a2.vds.add(as<VirtualDisk>(&vd1));
    a2.pds.add(as<PhysicalDevice>(&p1));
    FakeDg g0, g1, g2;
    g0.arrays.add(as<Array>(&a0));
    g1.arrays.add(as<Array>(&a1));
    g2.arrays.add(as<Array>(&a2));
    access.dgList.add(as<DiskGroup>(&g0));
    access.dgList.add(as<DiskGroup>(&g1));
    access.dgList.add(as<DiskGroup>(&g2));
    CmdObject cmd;
    attr(cmd, TOKEN_OBJ_DG, "0");
    KeyValueAdapter kv(*cmd.getAttributeList());
    Sel s;
    // Membership goes by the skipped numbering: vd0 and p0 sit in g1, which answers to group 0
    // although it is second in the list.
    EXPECT_TRUE(s.isVdInGivenDgList(as<VirtualDisk>(&vd0), kv));
    EXPECT_FALSE(s.isVdInGivenDgList(as<VirtualDisk>(&vd1), kv));
    EXPECT_TRUE(s.isPdInGivenDgList(as<PhysicalDevice>(&p0), kv));
    EXPECT_FALSE(s.isPdInGivenDgList(as<PhysicalDevice>(&p1), kv));
    // Takes a group number that is already worked out, so it is compared with the given ones
    // directly.
    EXPECT_TRUE(s.isDgInGivenDgList(0, kv));
    EXPECT_FALSE(s.isDgInGivenDgList(1, kv));
    CmdObject all;
    attr(all, TOKEN_OBJ_DG, "500");
    KeyValueAdapter allKv(*all.getAttributeList());
    // The value 500 matches any numbered group, here group 1.
    EXPECT_TRUE(s.isPdInGivenDgList(as<PhysicalDevice>(&p1), allKv));
    CmdObject beyond;
    attr(beyond, TOKEN_OBJ_DG, "2");
    KeyValueAdapter beyondKv(*beyond.getAttributeList());
    // Counting the EPD group would make p1's group number 2 and this would match. With it skipped
    // the highest number is 1, so 2 selects nothing.
    EXPECT_FALSE(s.isPdInGivenDgList(as<PhysicalDevice>(&p1), beyondKv));
}

// Ordinary volumes and EPDs share one list and are told apart by vdIsEPD, so a valid number under
// the wrong key has to be refused.
TEST_F(Selection, VolumeKindChecks) {
    FakeVd vd{2, false}, epd{3, true};
    access.vdList.add(as<VirtualDisk>(&vd));
    access.vdList.add(as<VirtualDisk>(&epd));
    Sel s;
    CmdObject cmd;
    attr(cmd, TOKEN_OBJ_VD, "2");
    attr(cmd, TOKEN_OBJ_EPD, "3");
    KeyValueAdapter kv(*cmd.getAttributeList());
    EXPECT_TRUE(s.GivenVdsValid(kv, true));
    EXPECT_TRUE(s.GivenVdsValid(kv, false));
    CmdObject wrong;
    attr(wrong, TOKEN_OBJ_VD, "3");
    KeyValueAdapter wrongKv(*wrong.getAttributeList());
    // Volume 3 exists but is an EPD, so naming it as a VD is invalid.
    EXPECT_FALSE(s.GivenVdsValid(wrongKv, true));
    EXPECT_TRUE(s.isVdInUsrList(as<VirtualDisk>(&vd), kv));
    // The command does name 3, but under the EPD key, which this check does not count as a match.
    EXPECT_FALSE(s.isVdInUsrList(as<VirtualDisk>(&epd), kv));

    EXPECT_EQ(s.validateIsVDorEPD(as<VirtualDisk>(&vd), true, "Delete", false, 2, false), 0);
    // An EPD where a VD is wanted fails and leaves a row. The next call fails the other way round,
    // but with its flags set it adds none, so exactly one row remains.
    EXPECT_EQ(s.validateIsVDorEPD(as<VirtualDisk>(&epd), true, "Delete", false, 3, false), -1);
    EXPECT_EQ(s.validateIsVDorEPD(as<VirtualDisk>(&vd), false, "Delete", true, 2, true), -1);
    ASSERT_EQ(s.arrStat.Size(), 1u);
    const json::Object &row = s.arrStat[0];
    // VD is a number in this row, so it is read here directly and not through rows().
    EXPECT_EQ(json::Number(row["VD"]).Value(), 3);
    EXPECT_EQ(json::String(row["ErrMsg"]).Value(), "Invalid VD number");
    EXPECT_EQ(json::String(row["Status"]).Value(), "Failed");

    FakePd p{252, 4, 30};
    access.pds = {p};
    access.fill();
    CmdObject pdCmd;
    attr(pdCmd, TOKEN_OBJ_ENCLOSURE, "252");
    attr(pdCmd, TOKEN_OBJ_PD, "4");
    KeyValueAdapter pdKv(*pdCmd.getAttributeList());
    // A drive can also be named by enclosure and TOKEN_OBJ_PD; 252/4 is present, 252/5 below is
    // not.
    EXPECT_TRUE(s.GivenPdsValid(pdKv));
    CmdObject absent;
    attr(absent, TOKEN_OBJ_ENCLOSURE, "252");
    attr(absent, TOKEN_OBJ_PD, "5");
    KeyValueAdapter absentKv(*absent.getAttributeList());
    EXPECT_FALSE(s.GivenPdsValid(absentKv));
}

// Nothing of the asked kind configured answers Success; a configuration that
// cannot be read answers Failure with the operation's text.
TEST_F(Selection, NothingOfTheAskedKindConfigured) {
    VarIreHwrCpController w(ctl, nullptr);
    Sel s;
    // SetUp turned the writer off, but this test checks printed text, so the legacy writer is
    // needed.
    json::WriterFactory::setWriterType(json::LegacyWriter);
    struct Case {
        const char *key;
        bool jbod;
        const char *description;
        int readStatus; // of the configuration read
        const char *status;
        int answered;
    } cases[] = {{"vd", false, "Description = No VD&apos;s have been configured.", 0, "Status = Success", 0},
                 {"epd", true, "Description = No JBODs have been configured", 0, "Status = Success", 0},
                 {"epd", false, "Description = No EPDs have been configured", 0, "Status = Success", 0},
                 {"vd", false, "Description = Delete VD operation failed\n", 3, "Status = Failure", -1},
                 {"epd", true, "Description = Delete JBOD operation failed\n", 12, "Status = Failure", -1}};
    for (const Case &c : cases) {
        access.vdListStatus = c.readStatus;
        CmdObject cmd;
        attr(cmd, std::string(c.key) == "vd" ? TOKEN_OBJ_VD : TOKEN_OBJ_EPD, "500");
        // The JBOD attribute keeps the EPD key but changes the wording from EPDs to JBODs.
        if (c.jbod)
            attr(cmd, TOKEN_OBJ_JBOD, "1");
        KeyValueAdapter kv(*cmd.getAttributeList());
        bool isVD = false, all = false;
        // Starts at -1, so a 0 in the first three cases must have been written by the call.
        int answered = -1;
        // The flag is static, so it is cleared on each round to keep one case from affecting the
        // next.
        MWCliRootCp::errorHandled = false;
        testing::internal::CaptureStdout();
        // Answered, with the status the command ends with.
        EXPECT_EQ(s.validateVDorEPDList(&w, kv, "Delete", isVD, all, &answered), -1);
        EXPECT_EQ(answered, c.answered);
        // The answer must be closed and stdout flushed before the capture is taken, or the end of
        // the text could be missing from it.
        json::Writer::endAnswer();
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.description), std::string::npos) << out;
        EXPECT_NE(out.find(c.status), std::string::npos) << out;
        EXPECT_TRUE(all);
    }
    access.vdListStatus = 0;
    FakeVd vd{0, false};
    access.vdList.add(as<VirtualDisk>(&vd));
    CmdObject one;
    attr(one, TOKEN_OBJ_VD, "0");
    KeyValueAdapter kv(*one.getAttributeList());
    // all starts out true and isVD false, the opposite of what is expected, so the checks prove
    // that the call sets both.
    bool isVD = false, all = true;
    EXPECT_EQ(s.validateVDorEPDList(&w, kv, "Delete", isVD, all), 0);
    EXPECT_TRUE(isVD);
    EXPECT_FALSE(all);
}

} // namespace
