// Creating IR volumes and hot spares from a firmware-interface configuration
// through the real library, with rollback when a step fails.
#include <cstdlib>
#include <cstring>

#include "IrRoot.h"
#include "ScopedEnv.h"

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;

// Eight SAS drives with handles 9 to 16 (device ids 0 to 7); the drive with
// handle `big` (when not 0) has 4096-byte blocks.
std::string drives(unsigned big = 0) {
    // Device id and slot are both the handle minus 9. The SAS address appends 1000 + h as decimal
    // digits to a hex prefix, so handle 16 (device 7) gets 0x5000000000001016, which
    // DriveListFromTheCache expects.
    std::string s = R"("devices": [)";
    for (unsigned h = 9; h <= 16; ++h)
        s += std::string(h > 9 ? ", " : "") + "{\"handle\": " + std::to_string(h) + ", \"sas\": \"0x500000000000" +
             std::to_string(1000 + h) + "\", \"slot\": " + std::to_string(h - 9) +
             (h == big ? ", \"blockSize\": 4096" : "") + "}";
    return s + "]";
}

const char *const kMfgPage4 =
    R"("pages": [{"type": 9, "number": 4, "length": 108, "set": [[101, 1, 30], [102, 2, 168], [72, 4, "0x10"], [76, 4, "0x11"], [80, 4, "0x12"]]}])";

// Filled by position: {1, {0, 1}, 500000} is PRL 1 on devices 0 and 1 with 500000 blocks per drive
// and defaults for the rest. A field inserted in the middle would shift the values in the tests'
// lists.
struct Ld {
    U8 prl;
    std::vector<U16> devices;
    U64 numBlocks = 1000000;
    // An exponent: StripeSizeAndCreationFlags keeps this 7 and expects a stripe of 128 blocks, 2
    // to the 7th.
    U8 stripe = 7;
    U8 spanDepth = 1;
    U8 initState = 0;
    U8 noBgi = 0;
};

// A TZ_CONFIG_DATA with one array per logical drive and the given spares.
std::vector<U8> configuration(const std::vector<Ld> &lds, const std::vector<U16> &spares) {
    // Header of 32 bytes, then all arrays (288 each), all logical drives (256 each) and all spares
    // (40 each). For two logical drives and one spare the arrays start at 32 and 320, the logical
    // drives at 608 and 864, the spare at 1120, and the total is 1160.
    const size_t size = 32 + lds.size() * (288 + 256) + spares.size() * 40;
    std::vector<U8> b(size, 0);
    TZ_CONFIG_DATA *h = reinterpret_cast<TZ_CONFIG_DATA *>(b.data());
    h->size = static_cast<U32>(size);
    h->arrayCount = h->logDrvCount = static_cast<U16>(lds.size());
    h->arraySize = 288;
    h->logDrvSize = 256;
    h->sparesCount = static_cast<U16>(spares.size());
    h->sparesSize = 40;
    for (size_t i = 0; i < lds.size(); ++i) {
        TZ_ARRAY *a = reinterpret_cast<TZ_ARRAY *>(b.data() + 32 + 288 * i);
        a->arrayRef = static_cast<U16>(i);
        a->numDrives = static_cast<U8>(lds[i].devices.size());
        a->size = lds[i].numBlocks;
        for (size_t k = 0; k < lds[i].devices.size(); ++k)
            a->pd[k].ref.deviceId = lds[i].devices[k];
        TZ_LD_CONFIG *ld = reinterpret_cast<TZ_LD_CONFIG *>(b.data() + 32 + 288 * lds.size() + 256 * i);
        ld->params.PRL = lds[i].prl;
        ld->params.stripeSize = lds[i].stripe;
        ld->params.spanDepth = lds[i].spanDepth;
        ld->params.numDrives = static_cast<U8>(lds[i].devices.size());
        ld->params.initState = lds[i].initState;
        ld->properties.noBGI = lds[i].noBgi;
        // The remainder keeps the name to at most two digits, "VOL0" to "VOL99"; beyond that names
        // repeat.
        std::snprintf(ld->properties.name, sizeof ld->properties.name, "VOL%u", static_cast<unsigned>(i % 100));
        ld->span[0].numBlocks = lds[i].numBlocks;
        // Logical drive i lies on array i. Only span 0 is filled, even when spanDepth asks for
        // more.
        ld->span[0].arrayRef = static_cast<U16>(i);
    }
    for (size_t k = 0; k < spares.size(); ++k) {
        TZ_SPARE *s = reinterpret_cast<TZ_SPARE *>(b.data() + 32 + (288 + 256) * lds.size() + 40 * k);
        s->ref.deviceId = spares[k];
    }
    return b;
}

// count must be the number of logical drives given to configuration(), because they start behind
// all the arrays: with three of them the first is at 32 + 864 = 896. The pointer leads into cfg,
// where add() leaves what the library writes back.
TZ_LD_CONFIG *ldOf(std::vector<U8> &cfg, size_t count, size_t i) {
    return reinterpret_cast<TZ_LD_CONFIG *>(cfg.data() + 32 + 288 * count + 256 * i);
}

// Each test calls start() first, which brings up one simulated controller with eight drives. add()
// sends a configuration, and volumes() and spares() then ask the library what really exists, so a
// rollback is judged by the controller's state and not just by the returned status.
class IrAddConfig : public IrRoot {
protected:
    // Set while the fixture is constructed, hence before start() initialises the library.
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    void start(const std::string &extra = "", unsigned big = 0) {
        // extra is raw JSON text, one or more members without a leading comma. The ASSERT macros
        // below work only in a function returning void, and on failure they leave start(), not the
        // test that called it.
        scenario(instances({irIoc(0, drives(big) + ", " + kMfgPage4 + (extra.empty() ? "" : ", " + extra))}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        ASSERT_EQ(list.count, 1u);
    }
    U32 add(std::vector<U8> &cfg) {
        return send(ZV_CONFIG_CMD_TYPE, ZV_ADD_CONFIG, kCtrl, cfg.data(), U32(cfg.size()));
    }
    U32 volumes() {
        U32 n = 0;
        EXPECT_EQ(parvelir::GetNumberOfNativeVolumes(kCtrl, &n), 0u);
        return n;
    }
    U32 spares() {
        U32 len = 56;
        // Pointer and length both go in by address, so whichever pointer is there after the call
        // is the one read and freed. The number of spares is the byte at offset 8.
        U8 *page = static_cast<U8 *>(std::calloc(1, len));
        EXPECT_EQ(parvelir::GetRaidConfigPage(kCtrl, 0x20000000, &page, &len), 0u);
        const U32 n = page[8];
        std::free(page);
        return n;
    }
};

TEST_F(IrAddConfig, SecondOfThreeVolumesFailsAndTheFirstIsUndone) {
    // "after": 1 lets one create action (function 21 is 0x15) through and "times": 1 fails the
    // next with IOC status 6, which comes back to the caller as 0x4006. maxVolumes is raised
    // because three volumes are otherwise refused with 0x821A before any is made.
    start(R"("maxVolumes": 4, "faults": [{"function": 21, "action": 2, "after": 1, "times": 1, "iocStatus": 6}])");
    std::vector<U8> cfg = configuration({{0, {0, 1}}, {0, {2, 3}}, {0, {4, 5}}}, {});
    EXPECT_EQ(add(cfg), 0x4006u);
    EXPECT_EQ(count({"fn=0x15", "raid=0x02"}), 2u);
    EXPECT_EQ(count({"fn=0x15", "raid=0x02", "refused=1"}), 1u);
    // The first volume, target 1 (handle 0x3ff), is deleted again; the third is never tried.
    EXPECT_EQ(count({"fn=0x15", "raid=0x03", "vol=0x3ff", "ioc=0x0000"}), 1u);
    EXPECT_EQ(volumes(), 0u);
    // The target id written into the request for the first volume stays there although the volume
    // is gone.
    EXPECT_EQ(ldOf(cfg, 3, 0)->properties.ldRef.targetId, 1u);
}

TEST_F(IrAddConfig, MirrorAndHotSpareAreCreated) {
    start();
    std::vector<U8> cfg = configuration({{1, {0, 1}, 500000}}, {7});
    ASSERT_EQ(add(cfg), 0u);
    EXPECT_EQ(volumes(), 1u);
    EXPECT_EQ(spares(), 1u);
    // RAID 1: half the blocks of both drives, no stripe; mirror settings of page 4.
    EXPECT_EQ(count({"raid=0x02", "created=0x3ff", "type=2", "maxlba=499999", "stripe=0", "flags=0x80000004"}), 1u);
    // The stripe of 7 in the request is overwritten with 0, so the caller's buffer tells what was
    // really used for the mirror.
    EXPECT_EQ(ldOf(cfg, 1, 0)->params.stripeSize, 0u);
    EXPECT_EQ(ldOf(cfg, 1, 0)->properties.ldRef.targetId, 1u);
    // The spare is drive 7: handle 16 in bytes 2-3 of the action data, pool 0 in byte 0.
    EXPECT_EQ(count({"raid=0x1d", "adw=0x100001", "ioc=0x0000"}), 1u);
    // Members of the volume are no longer unconfigured: a second volume on them is refused.
    std::vector<U8> again = configuration({{1, {0, 1}}}, {});
    EXPECT_EQ(add(again), 0x8232u);
}

TEST_F(IrAddConfig, FailingHotSpareRemovesTheWholeRequest) {
    // Action 29 is 0x1d, the creation of a hot spare. The spare on device 6 succeeds and the one
    // on device 7 fails, so undoing the request takes one volume deletion (0x03) and one spare
    // removal (0x1e).
    start(R"("faults": [{"function": 21, "action": 29, "after": 1, "times": 1, "iocStatus": 6}])");
    std::vector<U8> cfg = configuration({{0, {0, 1}}}, {6, 7});
    EXPECT_EQ(add(cfg), 0x4006u);
    EXPECT_EQ(count({"raid=0x1d", "ioc=0x0000"}), 1u);
    EXPECT_EQ(count({"raid=0x03", "vol=0x3ff", "ioc=0x0000"}), 1u);
    EXPECT_EQ(count({"raid=0x1e", "ioc=0x0000"}), 1u);
    EXPECT_EQ(volumes(), 0u);
    EXPECT_EQ(spares(), 0u);
}

TEST_F(IrAddConfig, StripeSizeAndCreationFlags) {
    start();
    Ld r0{0, {0, 1, 2, 3}, 1000003};
    r0.initState = 1;
    r0.noBgi = 1;
    std::vector<U8> cfg = configuration({r0}, {});
    ASSERT_EQ(add(cfg), 0u);
    // Four drives of 1000003 blocks hold 4000012. The largest multiple of the 128-block stripe
    // within that is 31250 * 128 = 4000000, so the last address is 3999999.
    EXPECT_EQ(count({"raid=0x02", "type=0", "maxlba=3999999", "stripe=128", "flags=0x80000002"}), 1u);
}

// Requests refused before any volume is made.
TEST_F(IrAddConfig, RefusedBeforeAnythingIsCreated) {
    start();
    Ld deep{0, {0, 1}};
    deep.spanDepth = 3;
    // The rows are a PRL 1 volume of three drives, a span depth of 3, three volumes without a
    // raised maxVolumes, PRL 5, and device 99 where the ids end at 7. In the second row the first
    // volume is valid by itself, so the row also shows that the whole request is checked before
    // anything is created.
    struct Case {
        std::vector<Ld> lds;
        std::vector<U16> spares;
        U32 status;
    } cases[] = {
        {{{1, {0, 1, 2}}}, {}, 0x8019},
        {{{0, {0, 1}}, deep}, {}, 0x8101},
        {{{0, {0, 1}}, {0, {2, 3}}, {0, {4, 5}}}, {}, 0x821A},
        {{{5, {0, 1, 2}}}, {}, 0x821E},
        {{{0, {0, 99}}}, {}, 0x820C},
    };
    for (const Case &c : cases) {
        std::vector<U8> cfg = configuration(c.lds, c.spares);
        EXPECT_EQ(add(cfg), c.status);
    }
    // All rows run on the same controller, so a volume created by any of them would show up here.
    EXPECT_EQ(count({"raid=0x02"}), 0u);
    EXPECT_EQ(volumes(), 0u);
    // A configuration larger than its buffer is refused, not read past.
    std::vector<U8> cfg = configuration({{0, {0, 1}}}, {});
    // The header states 32 + 544 = 576 bytes while the request offers 100. The 15 bytes of the
    // next request do not even cover the header.
    EXPECT_EQ(send(ZV_CONFIG_CMD_TYPE, ZV_ADD_CONFIG, kCtrl, cfg.data(), 100), 0x800Cu);
    EXPECT_EQ(send(ZV_CONFIG_CMD_TYPE, ZV_ADD_CONFIG, kCtrl, cfg.data(), 15), 0x800Cu);
}

// The drives' information decides: 512-byte and 4096-byte drives do not mix,
// a drive already in a volume is in the wrong state.
TEST_F(IrAddConfig, DrivesAsTheirInformationDescribesThem) {
    // Handle 10 is device 1, so devices 0 and 1 differ in block size while 2 and 3 match.
    start("", 10);
    std::vector<U8> mixed = configuration({{0, {0, 1}}}, {});
    EXPECT_EQ(add(mixed), 0x8117u);
    std::vector<U8> first = configuration({{0, {2, 3}}}, {});
    ASSERT_EQ(add(first), 0u);
    // Device 4 is free; device 3 alone, a member of the first volume, is enough for the refusal.
    std::vector<U8> member = configuration({{0, {3, 4}}}, {});
    EXPECT_EQ(add(member), 0x8232u);
    EXPECT_EQ(count({"raid=0x02"}), 1u);
}

// What was created is shown as arrays, logical drives and spares, and deleted again.
TEST_F(IrAddConfig, CreatedConfigurationIsShownAndDeleted) {
    start();
    // Filling with 0xEE tells bytes the library wrote as zero from bytes it never touched.
    std::vector<U8> empty(64, 0xEE);
    ASSERT_EQ(send(ZV_CONFIG_CMD_TYPE, ZV_READ_CONFIG, kCtrl, empty.data(), U32(empty.size())), 0u);
    const TZ_CONFIG_DATA *h0 = reinterpret_cast<const TZ_CONFIG_DATA *>(empty.data());
    EXPECT_EQ(h0->size, 32u);
    EXPECT_EQ(h0->arrayCount, 0u);
    // Byte 40 lies beyond the 32 bytes reported, so the library clears buffer space behind the
    // configuration as well.
    EXPECT_EQ(empty[40], 0u);

    std::vector<U8> cfg = configuration({{0, {0, 1}, 1000000}, {1, {2, 3}, 500000}}, {7});
    ASSERT_EQ(add(cfg), 0u);
    // An array and its logical drive take 288 + 256 = 544 bytes, so this is 32 + 1088 + 40 = 1160.
    const U32 size = 32 + 2 * 544 + 40;
    std::vector<U8> shown(2048, 0xEE);
    ASSERT_EQ(send(ZV_CONFIG_CMD_TYPE, ZV_READ_CONFIG, kCtrl, shown.data(), U32(shown.size())), 0u);
    const TZ_CONFIG_DATA *h = reinterpret_cast<const TZ_CONFIG_DATA *>(shown.data());
    EXPECT_EQ(h->size, size);
    EXPECT_EQ(h->arrayCount, 2u);
    EXPECT_EQ(h->logDrvCount, 2u);
    EXPECT_EQ(h->sparesCount, 1u);
    const TZ_ARRAY *a0 = reinterpret_cast<const TZ_ARRAY *>(shown.data() + 32);
    const TZ_ARRAY *a1 = reinterpret_cast<const TZ_ARRAY *>(shown.data() + 32 + 288);
    EXPECT_EQ(a0->numDrives, 2u);
    EXPECT_EQ(a0->pd[0].ref.deviceId, 0u);
    EXPECT_EQ(a0->pd[1].ref.deviceId, 1u);
    EXPECT_EQ(a0->pd[0].fwState, 24u);
    EXPECT_EQ(a1->arrayRef, 1u);
    EXPECT_EQ(a1->pd[1].ref.deviceId, 3u);
    const TZ_LD_CONFIG *l0 = reinterpret_cast<const TZ_LD_CONFIG *>(shown.data() + 32 + 576);
    const TZ_LD_CONFIG *l1 = reinterpret_cast<const TZ_LD_CONFIG *>(shown.data() + 32 + 576 + 256);
    EXPECT_EQ(l0->properties.ldRef.targetId, 1u);
    EXPECT_STREQ(l0->properties.name, "VOL0");
    EXPECT_EQ(l0->params.PRL, 0u);
    // Blocks per drive as requested, not the capacity of the striped volume.
    EXPECT_EQ(l0->span[0].numBlocks, 1000000u);
    EXPECT_EQ(l1->properties.ldRef.targetId, 2u);
    EXPECT_EQ(l1->params.PRL, 1u);
    EXPECT_EQ(l1->span[0].numBlocks, 500000u);
    EXPECT_EQ(l1->span[0].arrayRef, 1u);
    const TZ_SPARE *sp = reinterpret_cast<const TZ_SPARE *>(shown.data() + 32 + 2 * 544);
    EXPECT_EQ(sp->ref.deviceId, 7u);
    // A buffer too small for the body receives the header alone.
    std::vector<U8> head(16, 0xEE);
    ASSERT_EQ(send(ZV_CONFIG_CMD_TYPE, ZV_READ_CONFIG, kCtrl, head.data(), 16), 0u);
    // The size is still that of the whole configuration, 1160, so a caller can learn from a short
    // read how large a buffer to bring.
    EXPECT_EQ(reinterpret_cast<const TZ_CONFIG_DATA *>(head.data())->size, size);

    // Drives of a logical drive and logical drives of a drive.
    std::vector<U8> pds(516, 0xEE);
    ZV_LIB_CMD_PARAM_T q;
    std::memset(&q, 0, sizeof q);
    q.cmdType = ZV_LD_CMD_TYPE;
    q.cmd = ZV_GET_PD_IN_LD;
    q.ctrlId = kCtrl;
    q.ldRef.targetId = 2;
    q.pData = pds.data();
    q.dataSize = 516;
    ASSERT_EQ(ProcessLibCommandIR3(&q), 0u);
    // The count is at byte 0 and two-byte device ids follow from byte 4, so 516 bytes have room
    // for 256 drives.
    EXPECT_EQ(pds[0], 2u);
    EXPECT_EQ(pds[4], 2u);
    EXPECT_EQ(pds[6], 3u);
    std::vector<U8> lds(260, 0xEE);
    q.cmdType = ZV_PD_CMD_TYPE;
    q.cmd = ZV_GET_LD_OF_PD;
    q.pdRef.deviceId = 3;
    q.pData = lds.data();
    q.dataSize = 260;
    ASSERT_EQ(ProcessLibCommandIR3(&q), 0u);
    // Here the entries behind the four-byte count are one byte apart, each a target id: 4 + 256 =
    // 260.
    EXPECT_EQ(lds[0], 1u);
    EXPECT_EQ(lds[4], 2u);
    q.pdRef.deviceId = 7; // the spare holds no logical drive
    ASSERT_EQ(ProcessLibCommandIR3(&q), 0u);
    EXPECT_EQ(lds[0], 0u);
    std::vector<U8> all(2052, 0xEE);
    ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_ALL_LDS_ALLOWED_OPERATION, kCtrl, all.data(), 2052), 0u);
    // The entries are eight bytes apart and start with the target id, which puts target 1 at byte
    // 4 and target 2 at byte 12.
    EXPECT_EQ(all[0], 2u);
    EXPECT_EQ(all[4], 1u);
    EXPECT_EQ(all[12], 2u);

    // Name and write cache are changed through RAID actions and read back.
    ZV_LIB_CMD_PARAM_T set;
    std::memset(&set, 0, sizeof set);
    set.cmdType = ZV_LD_CMD_TYPE;
    set.cmd = ZV_SET_LD_PROPERTIES;
    set.ctrlId = kCtrl;
    set.ldRef.targetId = 2;
    TZ_LD_PROPERTIES prop;
    std::memset(&prop, 0, sizeof prop);
    std::strcpy(prop.name, "RENAMED");
    prop.diskCachePolicy = 1;
    set.pData = &prop;
    set.dataSize = sizeof prop;
    ASSERT_EQ(ProcessLibCommandIR3(&set), 0u);
    // Target 2 has handle 0x3fe, one below the 0x3ff of target 1: handles count down while target
    // ids count up.
    EXPECT_EQ(count({"raid=0x17", "vol=0x3fe", "adw=0x2"}), 1u);
    EXPECT_EQ(count({"raid=0x18", "vol=0x3fe", "name=RENAMED"}), 1u);
    // Cleared so that the name and cache policy checked below can only come from the library;
    // set.pData still points to prop.
    std::memset(&prop, 0, sizeof prop);
    set.cmd = ZV_GET_LD_PROPERTIES;
    ASSERT_EQ(ProcessLibCommandIR3(&set), 0u);
    EXPECT_STREQ(prop.name, "RENAMED");
    EXPECT_EQ(prop.diskCachePolicy, 1u);
    EXPECT_EQ(prop.ldRef.targetId, 2u);

    TZ_LD_LIST list;
    ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_LD_LIST, kCtrl, &list, sizeof list), 0u);
    ASSERT_EQ(list.ldCount, 2u);
    EXPECT_EQ(list.ldList[1].ref.targetId, 2u);
    EXPECT_EQ(list.ldList[1].state, 3u);
    EXPECT_EQ(list.ldList[1].size, 500000u);

    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_LD_CMD_TYPE;
    req.cmd = ZV_DELETE_LD;
    req.ctrlId = kCtrl;
    req.ldRef.targetId = 1;
    ASSERT_EQ(ProcessLibCommandIR3(&req), 0u);
    EXPECT_EQ(volumes(), 1u);
    EXPECT_EQ(spares(), 1u); // still serves the other volume
    req.ldRef.targetId = 2;
    ASSERT_EQ(ProcessLibCommandIR3(&req), 0u);
    EXPECT_EQ(volumes(), 0u);
    EXPECT_EQ(spares(), 0u); // the last volume took the spare with it
    // One successful removal in the whole test, so deleting the first volume left the spare alone.
    EXPECT_EQ(count({"raid=0x1e", "ioc=0x0000"}), 1u);
}

} // namespace
} // namespace irlib

namespace irlib {
namespace {

// SCSI commands go as SCSI IO to a free drive and as RAID SCSI IO
// pass-through to a member of a volume.
TEST_F(IrAddConfig, ScsiPassThroughByMembership) {
    start();
    std::vector<U8> cfg = configuration({{1, {0, 1}}}, {});
    ASSERT_EQ(add(cfg), 0u);
    // A 64-byte request header followed by 96 bytes for the data.
    std::vector<U8> buf(64 + 96, 0);
    ZV_SCSI_PASSTHRU_T *pt = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(buf.data());
    auto inquiry = [&](U16 deviceId) {
        // The request has to be rebuilt each time because the library writes into it: targetId
        // comes back as the drive's handle, and the data area holds the previous answer.
        std::fill(buf.begin(), buf.end(), 0);
        pt->targetId = deviceId;
        pt->dir = ZV_DIR_READ;
        pt->cdbLength = 6;
        pt->cdb[0] = 0x12;
        pt->cdb[4] = 96;
        pt->dataSize = 96;
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_SCSI_PASSTHRU, kCtrl, buf.data(), U32(buf.size()));
    };
    // The drive-list refreshes send INQUIRY too; only this request's commands are counted.
    const size_t plain = count({"fn=0x00"}), member = count({"fn=0x16"});
    ASSERT_EQ(inquiry(4), 0u);
    // Bytes 8 to 15 of standard INQUIRY data hold the vendor name.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pt->data) + 8, 7), "SIMDISK");
    EXPECT_EQ(pt->targetId, 13u); // the drive's target id, its handle
    EXPECT_EQ(count({"fn=0x00"}), plain + 1);
    ASSERT_EQ(inquiry(1), 0u);
    EXPECT_EQ(count({"fn=0x16"}), member + 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pt->data) + 8, 7), "SIMDISK");
    EXPECT_EQ(inquiry(42), 0x820Cu);
    // The other fields are still those of the last inquiry(), so the direction is the only thing
    // wrong with this request.
    pt->targetId = 4;
    pt->dir = ZV_DIR_BOTH;
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_SCSI_PASSTHRU, kCtrl, buf.data(), U32(buf.size())), 0x8104u);
    pt->dir = ZV_DIR_READ;
    // 64 + 97 = 161 bytes, one more than the 160 of the buffer. The last request, with 63, is
    // shorter than the header.
    pt->dataSize = 97; // more than the buffer holds
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_SCSI_PASSTHRU, kCtrl, buf.data(), U32(buf.size())), 0x800Cu);
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_SCSI_PASSTHRU, kCtrl, buf.data(), 63), 0x800Cu);
}

} // namespace
} // namespace irlib

namespace irlib {
namespace {

TEST_F(IrAddConfig, DriveListFromTheCache) {
    start();
    std::vector<U8> buf(8 + 24 * 8, 0);
    ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_PD_LIST, kCtrl, buf.data(), U32(buf.size())), 0u);
    const TZ_PD_LIST *pl = reinterpret_cast<const TZ_PD_LIST *>(buf.data());
    EXPECT_EQ(pl->count, 8u);
    // The reported size is 224, one 24-byte entry more than the 8 + 192 = 200 bytes that eight
    // drives take, and the call still succeeds with a buffer of 200.
    EXPECT_EQ(pl->size, 24u * 8 + 32);
    const TZ_PD_ADDRESS *last = reinterpret_cast<const TZ_PD_ADDRESS *>(buf.data() + 8 + 24 * 7);
    EXPECT_EQ(last->deviceId, 7u);
    EXPECT_EQ(last->slotNumber, 7u);
    EXPECT_EQ(last->sasAddr[0], 0x5000000000001016ull);
    // A short buffer receives the start of the list.
    U32 head[2] = {0, 0};
    // Eight bytes are just the size and the count, so the number of drives can be asked for
    // without room for entries. Three bytes cannot hold even the first field and are refused.
    ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_PD_LIST, kCtrl, head, 8), 0u);
    EXPECT_EQ(head[1], 8u);
    EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_PD_LIST, kCtrl, head, 3), 0x800Cu);
}

} // namespace
} // namespace irlib
