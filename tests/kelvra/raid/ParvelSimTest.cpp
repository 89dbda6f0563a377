// The simulated RAID library driven through its one entry point.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "TempRoot.h"
#include "TzStructs.h"
#include "ZvLibCmd.h"

namespace {

const char *kTwoControllers = R"({
  "controllers": [
    {"id": 4096, "oem": 3, "pci": {"vendorId": 4096, "deviceId": 4322, "subVendorId": 7000, "subDeviceId": 1,
     "bus": 59, "device": 0, "function": 0, "domain": 2},
     "driver": {"name": "simraid", "version": "7.7.1"},
     "info": {"productName": "SimRAID 4100", "serialNo": "SN0001", "maxLdsPerArray": 16},
     "properties": {"seqNum": 5},
     "enclosures": [{"deviceId": 252, "slotCount": 4, "partner": 65535}],
     "drives": [
       {"deviceId": 8, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 1000000, "serial": "DRV8"},
       {"deviceId": 9, "enclDeviceId": 252, "slot": 2, "state": "UGood", "size": 2000000}],
     "arrays": [{"ref": 0, "drives": [8], "size": 1000000}],
     "vds": [{"targetId": 0, "name": "boot", "raid": 0, "drivesPerSpan": 1,
              "spans": [{"array": 0, "start": 0, "blocks": 1000000}]}],
     "events": {"newest": 120, "oldest": 1, "boot": 100}},
    {"id": 4097, "pci": {"vendorId": 4096, "deviceId": 4323}}
  ]
})";

class SimLib {
public:
    SimLib() {
        handle_ = dlopen((testsupport::libDir() + "/libparvel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_)
            entry_ = reinterpret_cast<PROCESSLIBCOMMANDPTR>(dlsym(handle_, "ProcessLibCommand"));
    }
    ~SimLib() {
        if (handle_)
            dlclose(handle_);
    }
    bool ok() const { return entry_ != nullptr; }
    U32 call(U8 type, U8 cmd, U32 ctrlId, void *data, U32 size) {
        ZV_LIB_CMD_PARAM_T r{};
        r.cmdType = type;
        r.cmd = cmd;
        r.ctrlId = ctrlId;
        r.dataSize = size;
        r.pData = data;
        if (type == 0 && cmd == 0)
            r.AppsSupportEXTConfig = 1;
        return entry_(&r);
    }
    U32 call(ZV_LIB_CMD_PARAM_T *r) { return entry_(r); }
    U32 init(ZV_CTRL_LIST_T *list) { return call(0, 0, 0, list, sizeof *list); }
    U32 dcmd(U32 ctrlId, U32 opcode, U8 dir, void *buf, U32 len, U8 mbox0 = 0, U16 mboxS0 = 0) {
        ZV_DCMD_INPUT_T in{};
        in.dataTransferLength = len;
        in.opCode = opcode;
        in.flags = dir;
        if (mboxS0)
            in.mbox.s[0] = mboxS0;
        else
            in.mbox.b[0] = mbox0;
        in.pData = buf;
        return call(6, 3, ctrlId, &in, sizeof in);
    }

private:
    void *handle_ = nullptr;
    PROCESSLIBCOMMANDPTR entry_ = nullptr;
};

std::vector<std::string> journal(const testsupport::TempRoot &root) {
    std::vector<std::string> lines;
    std::istringstream in(root.readFile("/parvelsim/journal.log"));
    std::string l;
    while (std::getline(in, l))
        lines.push_back(l);
    return lines;
}

class ParvelSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lib.ok()) << dlerror();
        root.writeFile("/parvelsim/scenario.json", kTwoControllers);
    }
    testsupport::TempRoot root;
    SimLib lib;
};

TEST_F(ParvelSimTest, InitListsControllersAndAnswersIdentity) {
    ZV_CTRL_LIST_T list{};
    ASSERT_EQ(0u, lib.init(&list));
    ASSERT_EQ(2, list.count);
    EXPECT_EQ(4096u, list.ctrlId[0]);
    EXPECT_EQ(4097u, list.ctrlId[1]);

    TZ_CTRL_INFO info{};
    ASSERT_EQ(0u, lib.call(1, 0, 4096, &info, sizeof info));
    EXPECT_EQ(4096, info.pci.vendorId);
    EXPECT_EQ(4322, info.pci.devId);
    EXPECT_EQ(7000, info.pci.subVendorId);
    EXPECT_STREQ("SimRAID 4100", info.productName);
    EXPECT_EQ(16, info.maxLdsPerArray);

    TZ_DRV_PCI_INFORMATION pci{};
    ASSERT_EQ(0u, lib.call(1, 11, 4096, &pci, sizeof pci));
    EXPECT_EQ(59u, pci.busNumber);
    EXPECT_EQ(2u, pci.domainID);

    TZ_DRV_DRIVER_VERSION ver{};
    ASSERT_EQ(0u, lib.call(1, 19, 4096, &ver, sizeof ver));
    EXPECT_STREQ("simraid", ver.driverName);
    EXPECT_STREQ("7.7.1", ver.driverVersion);

    EXPECT_EQ(0x800Au, lib.call(1, 0, 77, &info, sizeof info));
    EXPECT_EQ(0x800Cu, lib.call(1, 0, 4096, &info, 100));
    EXPECT_EQ(0x800Bu, lib.call(1, 0, 4096, nullptr, sizeof info));
    EXPECT_EQ(0u, lib.call(0, 9, 0, nullptr, 0));
    EXPECT_EQ(0x801Au, lib.call(1, 0, 4096, &info, sizeof info));

    std::vector<std::string> j = journal(root);
    ASSERT_EQ(9u, j.size());
    EXPECT_EQ("type=0\tcmd=0\tctrl=0x0\topcode=-\tmbox=-\tdir=-\tlen=-\tdataSize=260\tstatus=0x0", j[0]);
    EXPECT_NE(std::string::npos, j[4].find("ctrl=0x4D\t"));
    EXPECT_NE(std::string::npos, j[4].find("status=0x800A"));
}

TEST_F(ParvelSimTest, DcmdReadsOfDrivesVirtualDrivesAndConfiguration) {
    ZV_CTRL_LIST_T list{};
    ASSERT_EQ(0u, lib.init(&list));

    std::vector<U8> pdl(8 + 24 * 8, 0);
    ASSERT_EQ(0u, lib.dcmd(4096, 0x02010000, 2, pdl.data(), pdl.size()));
    TZ_PD_LIST *pl = reinterpret_cast<TZ_PD_LIST *>(pdl.data());
    ASSERT_EQ(3u, pl->count);
    EXPECT_EQ(8u + 3 * 24, pl->size);
    EXPECT_EQ(252, pl->addr[0].deviceId);
    EXPECT_EQ(252, pl->addr[0].enclDeviceId);
    EXPECT_EQ(9, pl->addr[2].deviceId);
    EXPECT_EQ(2, pl->addr[2].slotNumber);

    TZ_PD_INFO pd{};
    ASSERT_EQ(0u, lib.dcmd(4096, 0x02020000, 2, &pd, sizeof pd, 0, 8));
    EXPECT_EQ(8, pd.ref.deviceId);
    EXPECT_EQ(0x18, pd.fwState);
    EXPECT_EQ(1000000u, pd.coercedSize);
    EXPECT_EQ(252, pd.enclDeviceId);
    EXPECT_EQ(0xFFFF, pd.copyBackPartnerId);
    EXPECT_EQ(0x0Cu, lib.dcmd(4096, 0x02020000, 2, &pd, sizeof pd, 0, 99));

    TZ_LD_LIST ll{};
    ASSERT_EQ(0u, lib.dcmd(4096, 0x03010000, 2, &ll, sizeof ll, 1));
    ASSERT_EQ(1u, ll.ldCount);
    EXPECT_EQ(1000000u, ll.ldList[0].size);

    // Configuration: header probe with the default length, then the whole record.
    TZ_CONFIG_DATA probe{};
    ASSERT_EQ(0u, lib.dcmd(4096, 0x04010000, 2, &probe, sizeof probe, 1));
    EXPECT_EQ(32u + 288 + 256, probe.size);
    EXPECT_EQ(1, probe.arrayCount);
    EXPECT_EQ(288, probe.arraySize);
    std::vector<U8> cfg(probe.size, 0);
    ASSERT_EQ(0u, lib.dcmd(4096, 0x04010000, 2, cfg.data(), cfg.size(), 1));
    const TZ_ARRAY *arr = reinterpret_cast<const TZ_ARRAY *>(cfg.data() + 32);
    EXPECT_EQ(1, arr->numDrives);
    EXPECT_EQ(8, arr->pd[0].ref.deviceId);
    const TZ_LD_CONFIG *ld = reinterpret_cast<const TZ_LD_CONFIG *>(cfg.data() + 32 + 288);
    EXPECT_STREQ("boot", ld->properties.name);
    EXPECT_EQ(1000000u, ld->span[0].numBlocks);

    TZ_EVT_LOG_INFO ev{};
    ASSERT_EQ(0u, lib.dcmd(4096, 0x01040100, 2, &ev, sizeof ev));
    EXPECT_EQ(120u, ev.newestSeqNum);
    EXPECT_EQ(100u, ev.bootSeqNum);

    U8 oem[24] = {};
    ASSERT_EQ(0u, lib.dcmd(4096, 0x010E8481, 2, oem, sizeof oem));
    EXPECT_EQ(3, oem[0]);
    EXPECT_EQ(0x02u, lib.dcmd(4096, 0x01FF0000, 2, oem, sizeof oem));
}

TEST_F(ParvelSimTest, EnclosureListInBothForms) {
    ZV_CTRL_LIST_T list{};
    ASSERT_EQ(0u, lib.init(&list));
    TZ_ENCL_LIST el{};
    ASSERT_EQ(0u, lib.dcmd(4096, 0x09010000, 2, &el, sizeof el));
    ASSERT_EQ(1u, el.count);
    EXPECT_EQ(252, el.encl[0].deviceId);
    EXPECT_EQ(4, el.encl[0].slotCount);
    EXPECT_EQ(2, el.encl[0].pdCount);
    EXPECT_EQ(8, el.encl[0].pdId[0]);
    EXPECT_EQ(0xFFFF, el.encl[0].pdId[1]);

    TZ_ENCL_LIST_EXT probe{};
    ASSERT_EQ(0u, lib.dcmd(4096, 0x09010000, 2, &probe, sizeof probe, 1));
    EXPECT_EQ(8u + 30 + 2 * 4, probe.totalSize);
    std::vector<U8> ext(probe.totalSize + 8, 0);
    ASSERT_EQ(0u, lib.dcmd(4096, 0x09010000, 2, ext.data(), ext.size(), 1));
    const TZ_ENCL_LIST_EXT *e = reinterpret_cast<const TZ_ENCL_LIST_EXT *>(ext.data());
    EXPECT_EQ(1u, e->count);
    EXPECT_EQ(38u, e->encl[0].sizeOfThisEnclInfo);
    EXPECT_EQ(252, e->encl[0].deviceId);
    EXPECT_EQ(4, e->encl[0].slotCount);
    EXPECT_EQ(9, e->encl[0].pdIdList[2]);
}

TEST_F(ParvelSimTest, FaultsByMatch) {
    root.writeFile("/parvelsim/scenario.json", std::string(kTwoControllers).insert(1, R"(
  "faults": [
    {"cmdType": 6, "opcode": 16842752, "busy": true, "times": 1},
    {"opcode": 33619968, "status": 12},
    {"opcode": 50397184, "short": 4},
    {"opcode": 151060480, "overCount": true},
    {"cmdType": 1, "cmd": 11, "ctrlId": 4097, "status": 32789}
  ],)"));
    ZV_CTRL_LIST_T list{};
    ASSERT_EQ(0u, lib.init(&list));
    TZ_CTRL_INFO info{};
    EXPECT_EQ(0x8046u, lib.dcmd(4096, 0x01010000, 2, &info, sizeof info, 1));
    EXPECT_EQ(0u, lib.dcmd(4096, 0x01010000, 2, &info, sizeof info, 1));
    std::vector<U8> pdl(32, 0);
    EXPECT_EQ(12u, lib.dcmd(4096, 0x02010000, 2, pdl.data(), pdl.size()));
    std::vector<U8> ll(4104, 0xAA);
    ASSERT_EQ(0u, lib.dcmd(4096, 0x03010000, 2, ll.data(), ll.size(), 1));
    EXPECT_EQ(1, ll[0]);
    EXPECT_EQ(0xAA, ll[4]);
    TZ_ENCL_LIST el{};
    ASSERT_EQ(0u, lib.dcmd(4096, 0x09010000, 2, &el, sizeof el));
    EXPECT_GT(el.count, 32u);
    TZ_DRV_PCI_INFORMATION pci{};
    EXPECT_EQ(0u, lib.call(1, 11, 4096, &pci, sizeof pci));
    EXPECT_EQ(0x8015u, lib.call(1, 11, 4097, &pci, sizeof pci));
}

TEST_F(ParvelSimTest, StrictModeWritesTheWholeWireLength) {
    root.writeFile("/parvelsim/scenario.json", std::string(kTwoControllers).insert(1, "\"strict\": true,"));
    ZV_CTRL_LIST_T list{};
    ASSERT_EQ(0u, lib.init(&list));
    std::vector<U8> buf(600, 0xAA);
    ASSERT_EQ(0u, lib.dcmd(4096, 0x02020000, 2, buf.data(), buf.size(), 0, 8));
    for (size_t k = 512; k < buf.size(); ++k)
        ASSERT_EQ(0, buf[k]) << k;
}

TEST_F(ParvelSimTest, WritesPersistInTheStateFile) {
    ZV_CTRL_LIST_T list{};
    ASSERT_EQ(0u, lib.init(&list));
    TZ_CTRL_PROP prop{};
    ASSERT_EQ(0u, lib.dcmd(4096, 0x01020100, 2, &prop, sizeof prop));
    EXPECT_EQ(5, prop.seqNum);
    prop.rebuildRate = 0x42;
    ASSERT_EQ(0u, lib.dcmd(4096, 0x01020200, 1, &prop, sizeof prop));
    ASSERT_EQ(0u, lib.call(0, 9, 0, nullptr, 0));

    ASSERT_EQ(0u, lib.init(&list));
    TZ_CTRL_PROP again{};
    ASSERT_EQ(0u, lib.dcmd(4096, 0x01020100, 2, &again, sizeof again));
    EXPECT_EQ(0x42, again.rebuildRate);
    EXPECT_TRUE(root.exists("/parvelsim/state.json"));
}

TEST_F(ParvelSimTest, ScsiInquiryAndSerialNumberPage) {
    ZV_CTRL_LIST_T list{};
    ASSERT_EQ(0u, lib.init(&list));
    std::vector<U8> rec(64 + 96, 0);
    ZV_SCSI_PASSTHRU_T *s = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(rec.data());
    s->targetId = 8;
    s->cmd = 1;
    s->dir = 2;
    s->cdbLength = 6;
    U8 inq[6] = {0x12, 0, 0, 0, 96, 0};
    std::memcpy(s->cdb, inq, 6);
    s->dataSize = 96;
    ASSERT_EQ(0u, lib.call(6, 0, 4096, rec.data(), rec.size()));
    EXPECT_EQ(0, s->scsiStatus);
    EXPECT_EQ(96u, s->dataSize);
    EXPECT_EQ(0, std::memcmp(rec.data() + 64 + 8, "SIMDISK ", 8));

    U8 vpd[6] = {0x12, 1, 0x80, 0, 96, 0};
    std::memcpy(s->cdb, vpd, 6);
    s->dataSize = 96;
    ASSERT_EQ(0u, lib.call(6, 0, 4096, rec.data(), rec.size()));
    EXPECT_EQ(8u, s->dataSize);
    EXPECT_EQ(0x80, rec[64 + 1]);
    EXPECT_EQ(0, std::memcmp(rec.data() + 64 + 4, "DRV8", 4));

    s->targetId = 77;
    s->dataSize = 96;
    EXPECT_EQ(0x0Cu, lib.call(6, 0, 4096, rec.data(), rec.size()));
    EXPECT_EQ(2, s->scsiStatus);

    // Each line names the device and the whole CDB after the status, and a
    // request of a drive its reference.
    TZ_PD_INFO pd{};
    ZV_LIB_CMD_PARAM_T info{};
    info.cmdType = 2;
    info.ctrlId = 4096;
    info.pdRef.deviceId = 8;
    info.dataSize = sizeof pd;
    info.pData = &pd;
    lib.call(&info);
    const std::vector<std::string> j = journal(root);
    ASSERT_GE(j.size(), 4u);
    const size_t n = j.size();
    EXPECT_NE(std::string::npos, j[n - 3].find("\tstatus=0x0\ttarget=0x8\tlun=0\tdir=2\tcdbAll=120180006000"))
        << j[n - 3];
    EXPECT_NE(std::string::npos, j[n - 2].find("\ttarget=0x4D\t")) << j[n - 2];
    EXPECT_NE(std::string::npos, j[n - 1].find("\tref=0800")) << j[n - 1];
}

// A rule's `cdb` is the front of a CDB: it matches a longer CDB that
// begins with it; `cdbLen` holds it to a CDB of that length.
TEST_F(ParvelSimTest, FaultsByTheFrontOrTheWholeOfACdb) {
    const struct {
        const char *rule;
        U32 six, ten; // the six-byte and the ten-byte page list's status
    } cases[] = {
        {R"({"cdb": "120100002000", "status": 45})", 45, 45},
        {R"({"cdb": "120100002000", "cdbLen": 6, "status": 45})", 45, 0},
        {R"({"cdb": "12010000200000000000", "status": 45})", 0, 45},
        {R"({"cdb": "1201", "cdbLen": 10, "status": 45})", 0, 45},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        root.writeFile("/parvelsim/scenario.json",
                       std::string(kTwoControllers).insert(1, std::string("\"faults\": [") + c.rule + "],"));
        ZV_CTRL_LIST_T list{};
        ASSERT_EQ(0u, lib.init(&list));
        const auto ask = [&](U8 length) {
            std::vector<U8> rec(64 + 32, 0);
            ZV_SCSI_PASSTHRU_T *s = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(rec.data());
            s->targetId = 8;
            s->cmd = 1;
            s->dir = 2;
            s->cdbLength = length;
            const U8 cdb[10] = {0x12, 1, 0, 0, 32, 0, 0, 0, 0, 0};
            std::memcpy(s->cdb, cdb, length);
            s->dataSize = 32;
            return lib.call(6, 0, 4096, rec.data(), rec.size());
        };
        EXPECT_EQ(c.six, ask(6));
        EXPECT_EQ(c.ten, ask(10));
        ASSERT_EQ(0u, lib.call(0, 9, 0, nullptr, 0));
    }
}

TEST(ParvelSimNoRoot, RefusesOutsideATestRoot) {
    SimLib lib;
    ASSERT_TRUE(lib.ok());
    const char *old = std::getenv("KELVRA_TEST_ROOT");
    std::string saved = old ? old : "";
    unsetenv("KELVRA_TEST_ROOT");
    unsetenv("PARVEL_SIM_DIR");
    ZV_CTRL_LIST_T list{};
    EXPECT_EQ(0x801Au, lib.init(&list));
    if (old)
        setenv("KELVRA_TEST_ROOT", saved.c_str(), 1);
}

} // namespace
