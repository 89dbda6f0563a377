// The IT and IR libraries' answers kept for one command, over doubles of the
// compiled-in library entries that count what reaches them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "DataProvider.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "KlvSeams.h"
#include "LibRequestCache.h"
#include "TzDcmd.h"
#include "TzStructs.h"
#include "ZvLibEntries.h"

namespace {

// What reached one double: the requests by command type and command.
struct LibDouble {
    std::vector<std::pair<U8, U8>> asked;
    std::vector<bool> mayHold; // what the library was told it may hold, per request
    U8 infoByte = 1;           // first byte of the controller information it answers
    U32 infoStatus = 0;        // status of the controller information
    U8 firmwareCommands = 0;
    U8 scsiStatus = 0; // of a SCSI pass-through
    size_t count(U8 type, U8 cmd) const {
        size_t n = 0;
        for (const auto &a : asked)
            n += a.first == type && a.second == cmd;
        return n;
    }
};
LibDouble gIt, gIr;

U32 serve(LibDouble &lib, ZV_LIB_CMD_PARAM_T *r) {
    lib.asked.push_back({r->cmdType, r->cmd});
    lib.mayHold.push_back(heldAnswers().mayHold);
    if (r->cmdType == ZV_CTRL_CMD_TYPE && r->cmd == ZV_GET_CTRL_INFO) {
        // As the libraries do: the buffer cleared, the record cut to its size.
        std::vector<U8> record(sizeof(TZ_CTRL_INFO), 0);
        record[0] = lib.infoByte;
        record[sizeof(TZ_CTRL_INFO) - 1] = 0x5A;
        std::memset(r->pData, 0, r->dataSize);
        std::memcpy(r->pData, record.data(), std::min<size_t>(r->dataSize, record.size()));
        return lib.infoStatus;
    }
    if (r->cmdType == ZV_PASSTHRU_CMD_TYPE && r->cmd == ZV_DCMD_PASSTHRU) {
        // A firmware command: its buffer filled with the count of firmware
        // commands so far, so each asked answer differs from the one before.
        ZV_DCMD_INPUT_T *in = static_cast<ZV_DCMD_INPUT_T *>(r->pData);
        ++lib.firmwareCommands;
        // A page written: as the libraries do, what was read before is
        // read again.
        if (in->opCode == 0x07040000 && in->pData != nullptr &&
            (*static_cast<U8 *>(in->pData) == 2 || *static_cast<U8 *>(in->pData) == 4))
            ++heldAnswers().generation;
        if (in->pData != nullptr && (in->flags & ZV_DIR_READ) != 0)
            std::memset(in->pData, lib.firmwareCommands, in->dataTransferLength);
        return 0;
    }
    if (r->cmdType == ZV_PASSTHRU_CMD_TYPE && r->cmd == ZV_SCSI_PASSTHRU) {
        static_cast<ZV_SCSI_PASSTHRU_T *>(r->pData)->scsiStatus = lib.scsiStatus;
        return 0;
    }
    // A drive taken offline changes the controller, which the library says;
    // a locate that it refuses before sending anything changes nothing.
    if (r->cmdType == ZV_PD_CMD_TYPE && r->cmd == ZV_MAKE_OFFLINE) {
        ++heldAnswers().generation;
        return 0;
    }
    if (r->cmdType == ZV_PD_CMD_TYPE && r->cmd == ZV_START_LOCATE_PD)
        return 0x8107;
    if (r->cmdType == ZV_CTRL_CMD_TYPE && r->cmd == ZV_GET_ENCL_LIST) {
        U8 *p = static_cast<U8 *>(r->pData);
        p[r->dataSize - 1] = static_cast<U8>(p[0] + 1);
        return 0;
    }
    return 0;
}

} // namespace

U32 ProcessLibCommandIT(ZV_LIB_CMD_PARAM_T *r) { return serve(gIt, r); }
U32 ProcessLibCommandIR3(ZV_LIB_CMD_PARAM_T *r) { return serve(gIr, r); }

namespace {

class LibRequestCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        it_ = ParvelItDp::getInstance(15);
        ir_ = ParvelItDp::getInstance(16);
        ASSERT_NE(it_, nullptr);
        ASSERT_NE(ir_, nullptr);
        gIt = LibDouble();
        gIr = LibDouble();
    }
    static ZV_LIB_CMD_PARAM_T request(U8 type, U8 cmd, void *data, U32 size, U32 ctrlId = 0x05000000) {
        ZV_LIB_CMD_PARAM_T r;
        std::memset(&r, 0, sizeof r);
        r.cmdType = type;
        r.cmd = cmd;
        r.ctrlId = ctrlId;
        r.pData = data;
        r.dataSize = size;
        return r;
    }
    // The controller information into a buffer of `size` bytes, filled with `fill` first.
    static std::vector<U8> info(ParvelItDp *dp, U32 size, U32 *status = nullptr, U8 fill = 0) {
        std::vector<U8> buf(size, fill);
        ZV_LIB_CMD_PARAM_T r = request(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, buf.data(), size);
        U32 st = dp->processLibCommand(&r);
        if (status)
            *status = st;
        return buf;
    }
    static void send(ParvelItDp *dp, U8 type, U8 cmd, void *data = nullptr, U32 size = 0) {
        ZV_LIB_CMD_PARAM_T r = request(type, cmd, data, size);
        dp->processLibCommand(&r);
    }
    ParvelItDp *it_ = nullptr;
    ParvelItDp *ir_ = nullptr;
};

TEST_F(LibRequestCacheTest, ControllerInformationIsAskedOncePerCommand) {
    const U32 full = sizeof(TZ_CTRL_INFO);
    std::vector<U8> first, again, shorter, longer;
    {
        LibRequestCache command;
        first = info(it_, full);
        again = info(it_, full, nullptr, 0xEE);
        shorter = info(it_, 100, nullptr, 0xEE);
        longer = info(it_, full + 8, nullptr, 0xEE);
    }
    EXPECT_EQ(gIt.count(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO), 1u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(shorter, std::vector<U8>(first.begin(), first.begin() + 100));
    std::vector<U8> padded = first;
    padded.resize(full + 8, 0);
    EXPECT_EQ(longer, padded);
    // After the command every request reaches the library again.
    info(it_, full);
    EXPECT_EQ(gIt.count(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO), 2u);
}

// A command that waits asks again what it asked before the wait.
TEST_F(LibRequestCacheTest, AWaitDropsTheAnswers) {
    LibRequestCache command;
    info(it_, sizeof(TZ_CTRL_INFO));
    info(ir_, sizeof(TZ_CTRL_INFO));
    kelvra::seams::sleepMs(0);
    info(it_, sizeof(TZ_CTRL_INFO));
    info(ir_, sizeof(TZ_CTRL_INFO));
    EXPECT_EQ(gIt.count(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO), 2u);
    EXPECT_EQ(gIr.count(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO), 2u);
}

TEST_F(LibRequestCacheTest, AShortAnswerDoesNotStandForALongerOne) {
    LibRequestCache command;
    info(it_, 100);
    info(it_, sizeof(TZ_CTRL_INFO));
    info(it_, 50);
    EXPECT_EQ(gIt.count(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO), 2u);
}

TEST_F(LibRequestCacheTest, FailuresAreAskedAgain) {
    LibRequestCache command;
    gIt.infoStatus = 0x8046;
    U32 st = 0;
    info(it_, sizeof(TZ_CTRL_INFO), &st);
    EXPECT_EQ(st, 0x8046u);
    gIt.infoStatus = 0;
    info(it_, sizeof(TZ_CTRL_INFO), &st);
    EXPECT_EQ(st, 0u);
    EXPECT_EQ(gIt.count(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO), 2u);
}

// Requests that only read keep the answers; any other request drops those of
// its own library, whose next answer is asked for (and may differ).
TEST_F(LibRequestCacheTest, ARequestThatMayChangeAControllerDropsItsLibrarysAnswers) {
    U8 scsiRead[ZV_SCSI_PASSTHRU_HDR_LEN + 16] = {};
    scsiRead[4] = ZV_DIR_READ;
    scsiRead[12] = 0x12; // INQUIRY
    U8 scsiWrite[ZV_SCSI_PASSTHRU_HDR_LEN + 16] = {};
    scsiWrite[4] = ZV_DIR_WRITE;
    scsiWrite[12] = 0x3B; // WRITE BUFFER
    U8 page[64] = {};
    ZV_DCMD_INPUT_T pageRead;
    std::memset(&pageRead, 0, sizeof pageRead);
    pageRead.opCode = 0x07040000;
    pageRead.flags = ZV_DIR_BOTH;
    pageRead.pData = page;
    pageRead.dataTransferLength = sizeof page;
    const struct {
        const char *what;
        U8 type, cmd;
        void *data;
        U32 size;
        U8 pageAction; // the configuration-page action of the record, when one is sent
        bool drops;
    } cases[] = {
        {"drive information", ZV_PD_CMD_TYPE, ZV_GET_PD_INFO, nullptr, 0, 0, false},
        {"drive list", ZV_CTRL_CMD_TYPE, ZV_GET_PD_LIST, nullptr, 0, 0, false},
        {"SCSI read", ZV_PASSTHRU_CMD_TYPE, ZV_SCSI_PASSTHRU, scsiRead, sizeof scsiRead, 0, false},
        {"page header", ZV_PASSTHRU_CMD_TYPE, ZV_DCMD_PASSTHRU, &pageRead, sizeof pageRead, 0, false},
        {"page read", ZV_PASSTHRU_CMD_TYPE, ZV_DCMD_PASSTHRU, &pageRead, sizeof pageRead, 1, false},
        {"page write", ZV_PASSTHRU_CMD_TYPE, ZV_DCMD_PASSTHRU, &pageRead, sizeof pageRead, 4, true},
        {"SCSI write", ZV_PASSTHRU_CMD_TYPE, ZV_SCSI_PASSTHRU, scsiWrite, sizeof scsiWrite, 0, true},
        {"set properties", ZV_CTRL_CMD_TYPE, ZV_SET_CTRL_PROPERTIES, nullptr, 0, 0, true},
        {"controller reset", ZV_CTRL_CMD_TYPE, ZV_RESET_CONTROLLER, nullptr, 0, 0, true},
        {"drive state", ZV_PD_CMD_TYPE, ZV_SET_PD_STATE, nullptr, 0, 0, true},
        // Writes the IT and IR libraries announce their changes of: what was
        // read before stands until the library says it changed something.
        {"drive offline", ZV_PD_CMD_TYPE, ZV_MAKE_OFFLINE, nullptr, 0, 0, true},
        {"locate refused", ZV_PD_CMD_TYPE, ZV_START_LOCATE_PD, nullptr, 0, 0, false},
        {"SMP", ZV_PASSTHRU_CMD_TYPE, ZV_SMP_PASSTHRU_EXT, nullptr, 0, 0, true},
        {"library init", ZV_SYSTEM_CMD_TYPE, ZV_INIT_LIB, nullptr, 0, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gIt = LibDouble();
        gIr = LibDouble();
        LibRequestCache command;
        const std::vector<U8> before = info(it_, sizeof(TZ_CTRL_INFO));
        info(ir_, sizeof(TZ_CTRL_INFO));
        page[0] = c.pageAction;
        ZV_LIB_CMD_PARAM_T r = request(c.type, c.cmd, c.data, c.size);
        if (c.cmd == ZV_DCMD_PASSTHRU && c.type == ZV_PASSTHRU_CMD_TYPE)
            r.cmdParam_1b[0] = 1;
        it_->processLibCommand(&r);
        gIt.infoByte = 2;
        const std::vector<U8> after = info(it_, sizeof(TZ_CTRL_INFO));
        info(ir_, sizeof(TZ_CTRL_INFO));
        EXPECT_EQ(gIt.count(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO), c.drops ? 2u : 1u);
        EXPECT_EQ(after[0], c.drops ? 2 : 1);
        // The other library's answer stays.
        EXPECT_EQ(gIr.count(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO), 1u);
    }
}

// The enclosure list is kept for the same request with the same data only.
TEST_F(LibRequestCacheTest, EnclosureListKeptForTheSameRequest) {
    LibRequestCache command;
    std::vector<U8> a(64, 0), b(64, 0), c(64, 0);
    c[0] = 7;
    ZV_LIB_CMD_PARAM_T ra = request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, a.data(), 64);
    ZV_LIB_CMD_PARAM_T rb = request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, b.data(), 64);
    ZV_LIB_CMD_PARAM_T rc = request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, c.data(), 64);
    rc.cmdParam_1b[0] = 1;
    ZV_LIB_CMD_PARAM_T rd = request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, c.data(), 64, 0x05000001);
    it_->processLibCommand(&ra);
    it_->processLibCommand(&rb);
    EXPECT_EQ(b, a);
    EXPECT_EQ(gIt.count(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST), 1u);
    it_->processLibCommand(&rc);
    it_->processLibCommand(&rd);
    EXPECT_EQ(gIt.count(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST), 3u);
}

// The RAID firmware's records (controller information, OEM, controller
// properties, drive lists, virtual-drive list, enclosure list, drive and
// virtual drive information, configuration, consistency-check schedule),
// sent as firmware commands: kept for the same
// mailbox and length, through reads of other records, until a command that
// may write. The controller clock is asked each time.
TEST_F(LibRequestCacheTest, FirmwareRecordsAreKeptUntilACommandThatMayWrite) {
    const struct {
        const char *what;
        U32 opcode, length;
    } records[] = {{"controller information", TZ_DCMD_CTRL_GET_INFO, 2488},
                   {"OEM record", 0x010E8481, 24},
                   {"controller properties", TZ_DCMD_CTRL_PROPERTIES_GET, 64},
                   {"drive list", TZ_DCMD_PD_GET_LIST, 32},
                   {"virtual-drive list", TZ_DCMD_LD_GET_LIST, 4104},
                   {"drive list query", TZ_DCMD_PD_LIST_QUERY, 32},
                   {"enclosure list", TZ_DCMD_ENCL_GET_LIST, 64},
                   {"drive information", TZ_DCMD_PD_GET_INFO, 512},
                   {"virtual drive information", TZ_DCMD_LD_GET_INFO, 384},
                   {"configuration record", TZ_DCMD_CFG_READ, 1024},
                   {"consistency-check schedule", TZ_DCMD_CTRL_CC_SCHEDULE_GET_PROPERTIES, 168}};
    for (const auto &kept : records) {
        SCOPED_TRACE(kept.what);
        gIt = LibDouble();
        LibRequestCache command;
        // One firmware command: what its buffer held afterwards.
        auto firmware = [this](U32 opcode, U8 dir, U32 length, U8 mbox0 = 0, U8 fill = 0xEE) {
            std::vector<U8> buf(length, fill);
            ZV_DCMD_INPUT_T in;
            std::memset(&in, 0, sizeof in);
            in.opCode = opcode;
            in.flags = dir;
            in.dataTransferLength = length;
            in.mbox.b[0] = mbox0;
            in.pData = length != 0 ? buf.data() : nullptr;
            ZV_LIB_CMD_PARAM_T r = request(ZV_PASSTHRU_CMD_TYPE, ZV_DCMD_PASSTHRU, &in, sizeof in);
            EXPECT_EQ(it_->processLibCommand(&r), 0u);
            void *const buffer = in.pData;
            EXPECT_EQ(buffer, length != 0 ? buf.data() : nullptr);
            return buf;
        };
        const std::vector<U8> record = firmware(kept.opcode, ZV_DIR_READ, kept.length);
        EXPECT_EQ(gIt.firmwareCommands, 1);
        // Other reads leave it kept; the controller clock is asked again.
        const std::vector<U8> clock = firmware(TZ_DCMD_CTRL_TIME_GET, ZV_DIR_READ, 8, 1);
        firmware(TZ_DCMD_BBU_GET_STATUS, ZV_DIR_READ, 64);
        EXPECT_EQ(firmware(kept.opcode, ZV_DIR_READ, kept.length), record);
        // What the buffer held before does not matter.
        EXPECT_EQ(firmware(kept.opcode, ZV_DIR_READ, kept.length, 0, 0x11), record);
        EXPECT_NE(firmware(TZ_DCMD_CTRL_TIME_GET, ZV_DIR_READ, 8, 1), clock);
        EXPECT_EQ(gIt.firmwareCommands, 4);
        // Another mailbox or length is another request.
        EXPECT_NE(firmware(kept.opcode, ZV_DIR_READ, kept.length, 1), record);
        EXPECT_NE(firmware(kept.opcode, ZV_DIR_READ, 16), std::vector<U8>(record.begin(), record.begin() + 16));
        EXPECT_EQ(gIt.firmwareCommands, 6);
        // A caller's check that accepts it leaves it kept; one that rejects
        // it drops it, and it is asked again (and kept).
        {
            HeldCheck check;
            EXPECT_EQ(firmware(kept.opcode, ZV_DIR_READ, kept.length), record);
            check.accept();
        }
        {
            HeldCheck check;
            EXPECT_EQ(firmware(kept.opcode, ZV_DIR_READ, kept.length), record);
        }
        EXPECT_EQ(gIt.firmwareCommands, 6);
        const std::vector<U8> again = firmware(kept.opcode, ZV_DIR_READ, kept.length);
        EXPECT_NE(again, record);
        EXPECT_EQ(firmware(kept.opcode, ZV_DIR_READ, kept.length), again);
        EXPECT_EQ(gIt.firmwareCommands, 7);
        // A command that may write drops it: the record is read again.
        firmware(TZ_DCMD_CTRL_TIME_SET, ZV_DIR_WRITE, 8);
        EXPECT_NE(firmware(kept.opcode, ZV_DIR_READ, kept.length), again);
        EXPECT_EQ(gIt.firmwareCommands, 9);
    }
}

// Firmware commands that move data both ways: the forms that only read keep
// what the command holds; the forms that write drop it.
TEST_F(LibRequestCacheTest, BothWayFirmwareCommandsDropTheAnswersOnlyWhenTheyWrite) {
    const struct {
        const char *what;
        U32 opcode, length;
        U32 word0; // mailbox word 0
        bool drops;
    } cases[] = {{"automatic configuration, current record", TZ_DCMD_CFG_AUTOCFG, 16, 0, false},
                 {"automatic configuration, supported fields", TZ_DCMD_CFG_AUTOCFG, 16, 3, false},
                 {"automatic configuration, write", TZ_DCMD_CFG_AUTOCFG, 16, 1, true},
                 {"automatic configuration, write and apply", TZ_DCMD_CFG_AUTOCFG, 16, 2, true},
                 {"automatic configuration, unknown form", TZ_DCMD_CFG_AUTOCFG, 16, 4, true},
                 {"flash cache examine", TZ_DCMD_CTRL_NVCACHE_ERASE, 24, 1, false},
                 {"flash cache erase", TZ_DCMD_CTRL_NVCACHE_ERASE, 24, 0, true},
                 {"span list", TZ_DCMD_LD_GET_SPAN_LIST, 28, 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gIt = LibDouble();
        LibRequestCache command;
        info(it_, sizeof(TZ_CTRL_INFO));
        std::vector<U8> buf(c.length, 0);
        ZV_DCMD_INPUT_T in;
        std::memset(&in, 0, sizeof in);
        in.opCode = c.opcode;
        in.flags = ZV_DIR_BOTH;
        in.dataTransferLength = c.length;
        in.mbox.w[0] = c.word0;
        in.pData = buf.data();
        ZV_LIB_CMD_PARAM_T r = request(ZV_PASSTHRU_CMD_TYPE, ZV_DCMD_PASSTHRU, &in, sizeof in);
        EXPECT_EQ(it_->processLibCommand(&r), 0u);
        EXPECT_EQ(gIt.firmwareCommands, 1);
        gIt.infoByte = 2;
        EXPECT_EQ(info(it_, sizeof(TZ_CTRL_INFO))[0], c.drops ? 2 : 1);
        EXPECT_EQ(gIt.count(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO), c.drops ? 2u : 1u);
    }
}

// The virtual drives' counter clear travels as a read without data, and
// changes the controller: what the command held is asked again.
TEST_F(LibRequestCacheTest, TheCounterClearDropsTheAnswers) {
    gIt = LibDouble();
    LibRequestCache command;
    info(it_, sizeof(TZ_CTRL_INFO));
    ZV_DCMD_INPUT_T in;
    std::memset(&in, 0, sizeof in);
    in.opCode = TZ_DCMD_LD_COUNTERS_CLEAR;
    in.flags = ZV_DIR_READ;
    in.dataTransferLength = 65535;
    in.pData = nullptr;
    ZV_LIB_CMD_PARAM_T r = request(ZV_PASSTHRU_CMD_TYPE, ZV_DCMD_PASSTHRU, &in, sizeof in);
    EXPECT_EQ(it_->processLibCommand(&r), 0u);
    EXPECT_EQ(gIt.firmwareCommands, 1);
    gIt.infoByte = 2;
    EXPECT_EQ(info(it_, sizeof(TZ_CTRL_INFO))[0], 2);
    EXPECT_EQ(gIt.count(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO), 2u);
}

// The PCI and driver records are kept like the controller information.
TEST_F(LibRequestCacheTest, PciAndDriverRecordsAreAskedOncePerCommand) {
    LibRequestCache command;
    for (U8 cmd : {ZV_GET_PCI_INFO, ZV_GET_DRIVER_VER}) {
        SCOPED_TRACE(static_cast<int>(cmd));
        std::vector<U8> a(112, 0), b(112, 0);
        send(it_, ZV_CTRL_CMD_TYPE, cmd, a.data(), 112);
        send(it_, ZV_CTRL_CMD_TYPE, cmd, b.data(), 112);
        EXPECT_EQ(gIt.count(ZV_CTRL_CMD_TYPE, cmd), 1u);
    }
}

// What the library may hold while it serves a request, and when what it
// holds is dropped: reads that ask for nothing that moves may hold; a write,
// a wait and the start and end of a command move the generation on.
TEST_F(LibRequestCacheTest, LibrariesHoldOnlyInsideReadsOfOneCommand) {
    const struct {
        const char *what;
        U8 type, cmd;
        bool mayHold, dropsAfter;
    } cases[] = {
        {"drive information", ZV_PD_CMD_TYPE, ZV_GET_PD_INFO, true, false},
        {"controller properties", ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_PROPERTIES, true, false},
        {"enclosure status", ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_STATUS, true, false},
        {"drive progress", ZV_PD_CMD_TYPE, ZV_GET_PD_PROGRESS, false, false},
        {"drive group progress", ZV_LD_CMD_TYPE, ZV_GET_LD_PROGRESS, false, false},
        {"controller health", ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_HEALTH, false, false},
        {"event details", ZV_EVENT_CMD_TYPE, ZV_GET_EVENT_DETAILS, true, false},
        {"event sequence", ZV_EVENT_CMD_TYPE, ZV_GET_EVENT_SEQUENCE_INFO, true, false},
        {"set properties", ZV_CTRL_CMD_TYPE, ZV_SET_CTRL_PROPERTIES, false, true},
        {"drive state", ZV_PD_CMD_TYPE, ZV_SET_PD_STATE, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gIt = LibDouble();
        const unsigned outside = heldAnswers().generation;
        {
            LibRequestCache command;
            const unsigned inside = heldAnswers().generation;
            EXPECT_NE(inside, outside);
            send(it_, c.type, c.cmd);
            ASSERT_EQ(gIt.mayHold.size(), 1u);
            EXPECT_EQ(gIt.mayHold[0], c.mayHold);
            EXPECT_FALSE(heldAnswers().mayHold);
            EXPECT_EQ(heldAnswers().generation != inside, c.dropsAfter);
        }
        EXPECT_NE(heldAnswers().generation, outside);
        // Outside a command nothing may be held.
        send(it_, ZV_PD_CMD_TYPE, ZV_GET_PD_INFO);
        EXPECT_FALSE(gIt.mayHold.back());
    }
}

// A library's start only discovers: inside a command it is served as a read
// that may hold and moves no generation, so what discovery read answers the
// command's shows; outside a command discovery holds for its own length.
TEST(LibraryStartTest, DiscoveryHoldsForTheCommandThatStartsTheLibrary) {
    bool held = false;
    unsigned during = 0;
    const LibRequestCache::Ask discover = [&](ZV_LIB_CMD_PARAM_T *) {
        Discovering discovery;
        held = heldAnswers().mayHold;
        during = heldAnswers().generation;
        return 0u;
    };
    ZV_LIB_CMD_PARAM_T start;
    std::memset(&start, 0, sizeof start);
    const int library = 0;
    {
        LibRequestCache command;
        const unsigned generation = heldAnswers().generation;
        EXPECT_EQ(LibRequestCache::startThroughCurrent(&library, &start, discover), 0u);
        EXPECT_TRUE(held);
        EXPECT_EQ(during, generation);
        EXPECT_EQ(heldAnswers().generation, generation);
        EXPECT_FALSE(heldAnswers().mayHold);
    }
    const unsigned before = heldAnswers().generation;
    held = false;
    EXPECT_EQ(LibRequestCache::startThroughCurrent(&library, &start, discover), 0u);
    EXPECT_TRUE(held);
    EXPECT_NE(during, before);
    EXPECT_NE(heldAnswers().generation, during);
    EXPECT_FALSE(heldAnswers().mayHold);
}

// Items under one hash are told apart by their fields; a new generation
// holds none of them.
TEST(HeldListTest, SharedHashFindsEachItemAndANewGenerationHoldsNone) {
    struct Item {
        int key, value;
    };
    HeldList<Item> held;
    const auto byKey = [](int key) { return [key](const Item &i) { return i.key == key; }; };
    held.add(7, {1, 10});
    held.add(7, {2, 20});
    ASSERT_NE(held.find(7, byKey(1)), nullptr);
    EXPECT_EQ(held.find(7, byKey(1))->value, 10);
    ASSERT_NE(held.find(7, byKey(2)), nullptr);
    EXPECT_EQ(held.find(7, byKey(2))->value, 20);
    EXPECT_EQ(held.find(7, byKey(3)), nullptr);
    EXPECT_EQ(held.find(8, byKey(1)), nullptr);
    ++heldAnswers().generation;
    EXPECT_EQ(held.find(7, byKey(1)), nullptr);
    EXPECT_EQ(held.find(7, byKey(2)), nullptr);
}

// What a check does not accept is no longer held, whether it was added or
// found inside it; an inner check that accepts leaves its items to the outer.
TEST(HeldListTest, ACheckThatRejectsDropsWhatItSaw) {
    struct Item {
        int key, value;
    };
    HeldList<Item> held;
    const auto byKey = [](int key) { return [key](const Item &i) { return i.key == key; }; };
    held.add(7, {1, 10});
    {
        HeldCheck check;
        held.add(7, {2, 20});
        ASSERT_NE(held.find(7, byKey(1)), nullptr);
    }
    EXPECT_EQ(held.find(7, byKey(1)), nullptr);
    EXPECT_EQ(held.find(7, byKey(2)), nullptr);
    held.add(7, {3, 30});
    {
        HeldCheck check;
        ASSERT_NE(held.find(7, byKey(3)), nullptr);
        check.accept();
    }
    EXPECT_NE(held.find(7, byKey(3)), nullptr);
    {
        HeldCheck outer;
        {
            HeldCheck inner;
            held.add(8, {4, 40});
            inner.accept();
        }
        EXPECT_NE(held.find(8, byKey(4)), nullptr);
    }
    EXPECT_EQ(held.find(8, byKey(4)), nullptr);
    EXPECT_NE(held.find(7, byKey(3)), nullptr);
}

// An expander that refuses a topology exchange once (its connection status)
// is asked again, and its clean answer is then held for the command.
TEST(HeldSmpTest, ARefusalIsAskedAgainAndTheCleanAnswerHeld) {
    Serving serving(true);
    ++heldAnswers().generation;
    HeldSmp smp;
    // Header (status at byte 9), an 8-byte response, a REPORT GENERAL request.
    std::vector<unsigned char> record(24 + 8 + 4, 0);
    record[24 + 8] = 0x40;
    record[24 + 8 + 1] = HeldSmp::kReportGeneral;
    int fired = 0;
    const auto fire = [&]() -> unsigned {
        ++fired;
        if (fired == 1) {
            record[9] = 2; // the expander's refusal
            return 0;
        }
        record[9] = 0;
        for (size_t i = 0; i < 8; ++i)
            record[24 + i] = static_cast<unsigned char>(0x41 + i);
        return 0;
    };
    const auto ask = [&] { return smp.exchange(1, record.data(), record.size(), 9, 24, 32, fire); };
    EXPECT_EQ(ask(), 0u);
    EXPECT_EQ(record[9], 2);
    EXPECT_EQ(ask(), 0u);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(record[9], 0);
    EXPECT_EQ(record[24], 0x41);
    std::memset(record.data() + 24, 0, 8);
    EXPECT_EQ(ask(), 0u);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(record[24 + 7], 0x48);
}

// What a device says of itself is kept when it came without sense; other
// SCSI reads are asked each time.
TEST_F(LibRequestCacheTest, DeviceIdentityIsKeptWhenAnsweredCleanly) {
    const struct {
        const char *what;
        U8 cdb0, scsiStatus;
        size_t asked; // of two requests
    } cases[] = {
        {"INQUIRY", 0x12, 0, 1},         {"REPORT LUNS", 0xA0, 0, 1}, {"INQUIRY with sense", 0x12, 2, 2},
        {"TEST UNIT READY", 0x00, 0, 2}, {"READ(10)", 0x28, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gIt = LibDouble();
        gIt.scsiStatus = c.scsiStatus;
        LibRequestCache command;
        for (int i = 0; i < 2; ++i) {
            U8 rec[ZV_SCSI_PASSTHRU_HDR_LEN + 16] = {};
            ZV_SCSI_PASSTHRU_T *p = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(rec);
            p->targetId = 3;
            p->dir = c.cdb0 == 0x00 ? ZV_DIR_NONE : ZV_DIR_READ;
            p->cdb[0] = c.cdb0;
            p->dataSize = 16;
            send(it_, ZV_PASSTHRU_CMD_TYPE, ZV_SCSI_PASSTHRU, rec, sizeof rec);
            EXPECT_EQ(p->scsiStatus, c.scsiStatus);
        }
        EXPECT_EQ(gIt.count(ZV_PASSTHRU_CMD_TYPE, ZV_SCSI_PASSTHRU), c.asked);
    }
}

// The RAID library keeps a drive's failed information read for the command:
// a drive's self test drops what it answered about that drive alone, so the
// failed read of another drive is not asked again, and noted again as it
// was; a self test of that drive, an enclosure page, a firmware command that
// writes and a wait drop it, and it is asked again.
TEST(RaidFailedReadTest, ADriveSelfTestKeepsTheFailedReadsOfOtherDrives) {
    static const int raidLibrary = 0;
    const U16 failing = 16;
    size_t infoAsked = 0;
    const LibRequestCache::Ask ask = [&infoAsked, failing](ZV_LIB_CMD_PARAM_T *r) -> U32 {
        if (r->cmd != ZV_DCMD_PASSTHRU)
            return 0;
        const ZV_DCMD_INPUT_T *in = static_cast<const ZV_DCMD_INPUT_T *>(r->pData);
        if (in->opCode != TZ_DCMD_PD_GET_INFO || in->mbox.s[0] != failing)
            return 0;
        ++infoAsked;
        return 0x2D;
    };
    const auto send = [&ask](LibRequestCache &command, void *data, U32 size, U8 cmd) {
        ZV_LIB_CMD_PARAM_T r;
        std::memset(&r, 0, sizeof r);
        r.cmdType = ZV_PASSTHRU_CMD_TYPE;
        r.cmd = cmd;
        r.ctrlId = 1;
        r.pData = data;
        r.dataSize = size;
        return command.send(&raidLibrary, &r, ask, false, true);
    };
    // The drive's information, as the drive's record reads it.
    const auto readInfo = [&send](LibRequestCache &command, U16 device) {
        std::vector<U8> record(512, 0);
        ZV_DCMD_INPUT_T in;
        std::memset(&in, 0, sizeof in);
        in.opCode = TZ_DCMD_PD_GET_INFO;
        in.flags = ZV_DIR_READ;
        in.dataTransferLength = static_cast<U32>(record.size());
        in.mbox.s[0] = device;
        in.pData = record.data();
        return send(command, &in, sizeof in, ZV_DCMD_PASSTHRU);
    };
    // SEND DIAGNOSTIC to a drive: its second byte, and a parameter list of `length`.
    const auto sendDiagnostic = [&send](LibRequestCache &command, U16 device, U8 flags, U8 length) {
        std::vector<U8> record(ZV_SCSI_PASSTHRU_HDR_LEN + length, 0);
        ZV_SCSI_PASSTHRU_T *p = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(record.data());
        p->targetId = device;
        p->cmd = 1;
        p->dir = length != 0 ? ZV_DIR_WRITE : ZV_DIR_NONE;
        p->cdbLength = 6;
        const U8 cdb[6] = {0x1D, flags, 0, 0, length, 0};
        std::memcpy(p->cdb, cdb, sizeof cdb);
        p->dataSize = length;
        send(command, record.data(), static_cast<U32>(record.size()), ZV_SCSI_PASSTHRU);
    };
    const struct {
        const char *between;
        std::function<void(LibRequestCache &)> change;
        bool askedAgain;
    } cases[] = {
        {"a background self test of another drive", [&](LibRequestCache &c) { sendDiagnostic(c, 17, 0x20, 0); }, false},
        {"a foreground self test of another drive", [&](LibRequestCache &c) { sendDiagnostic(c, 17, 0xA0, 0); }, false},
        {"the default self test of another drive", [&](LibRequestCache &c) { sendDiagnostic(c, 17, 0x04, 0); }, false},
        {"a self test of that drive", [&](LibRequestCache &c) { sendDiagnostic(c, failing, 0x20, 0); }, true},
        {"an enclosure's control page", [&](LibRequestCache &c) { sendDiagnostic(c, 17, 0x10, 16); }, true},
        {"SEND DIAGNOSTIC without a self test", [&](LibRequestCache &c) { sendDiagnostic(c, 17, 0x00, 0); }, true},
        {"a firmware command that writes",
         [&](LibRequestCache &c) {
             ZV_DCMD_INPUT_T in;
             std::memset(&in, 0, sizeof in);
             in.opCode = TZ_DCMD_PD_STATE_SET;
             in.flags = ZV_DIR_NONE;
             in.mbox.s[0] = 17;
             send(c, &in, sizeof in, ZV_DCMD_PASSTHRU);
         },
         true},
        {"a wait", [](LibRequestCache &) { kelvra::seams::sleepMs(0); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.between);
        infoAsked = 0;
        failedReads().clear();
        const FailedReads::Open answer;
        LibRequestCache command;
        EXPECT_EQ(readInfo(command, failing), 0x2Du);
        EXPECT_EQ(readInfo(command, failing), 0x2Du);
        EXPECT_EQ(infoAsked, 1u);
        // Nothing pending refuses the change.
        failedReads().clear();
        c.change(command);
        EXPECT_EQ(readInfo(command, failing), 0x2Du);
        EXPECT_EQ(infoAsked, c.askedAgain ? 2u : 1u);
        const FailedRead *noted = failedReads().pendingAbout(ReadObject::device(failing));
        ASSERT_NE(noted, nullptr);
        EXPECT_EQ(noted->status, 0x2Du);
        failedReads().clear();
    }
}

// Which failed reads are answers their callers give a value for: a firmware
// without the command (but those every firmware has), a drive that is not there, hardware that is absent, a
// page the controller does not have, and a device that has no such page or
// command (CHECK CONDITION, ILLEGAL REQUEST, in either sense format).
TEST(FailureIsAnswerTest, ByOpcodeGroupStatusAndSense) {
    const U32 kCheckCondition = 0x404C, kScsiDoneWithError = 0x2D, kLibrary = 1;
    const struct {
        const char *what;
        U32 opcode; // a firmware command; 0: a SCSI read with `sense`; kLibrary: a library request
        U32 status;
        std::vector<U8> sense;
        bool answer;
    } cases[] = {
        {"invalid command", TZ_DCMD_CTRL_SNAPDUMP_GET_PROPERTIES, 0x01, {}, true},
        {"invalid DCMD", TZ_DCMD_LD_SSCD_GET_LDS, 0x02, {}, true},
        // The reads every firmware answers fail with it.
        {"controller information, invalid command", TZ_DCMD_CTRL_GET_INFO, 0x01, {}, false},
        {"controller information, invalid DCMD", TZ_DCMD_CTRL_GET_INFO, 0x02, {}, false},
        {"drive information, invalid DCMD", TZ_DCMD_PD_GET_INFO, 0x02, {}, false},
        {"virtual drive information, invalid DCMD", TZ_DCMD_LD_GET_INFO, 0x02, {}, false},
        {"the configuration, invalid DCMD", TZ_DCMD_CFG_READ, 0x02, {}, false},
        {"the drive list, invalid command", TZ_DCMD_PD_GET_LIST, 0x01, {}, false},
        // Asked only of a firmware that says it validates allowed operations.
        {"virtual drive allowed operations, invalid DCMD", TZ_DCMD_LD_GET_ALLOWED_OPS, 0x02, {}, false},
        {"virtual drive allowed operations, invalid command", TZ_DCMD_LD_GET_ALLOWED_OPS, 0x01, {}, false},
        {"drive allowed operations, invalid DCMD", TZ_DCMD_PD_GET_ALLOWED_OPS, 0x02, {}, false},
        {"drive allowed operations, invalid command", TZ_DCMD_PD_GET_ALLOWED_OPS, 0x01, {}, false},
        {"invalid parameter", TZ_DCMD_CTRL_GET_INFO, 0x03, {}, false},
        {"drive information, no such drive", TZ_DCMD_PD_GET_INFO, 0x0C, {}, true},
        {"drive progress, no such drive", TZ_DCMD_PD_GET_PROGRESS, 0x0C, {}, true},
        {"drive information, invalid parameter", TZ_DCMD_PD_GET_INFO, 0x03, {}, false},
        {"virtual drive information, no such device", TZ_DCMD_LD_GET_INFO, 0x0C, {}, false},
        // The drive group is the opcode's top byte, not another.
        {"controller command of group 0x0102, no such device", 0x01020000, 0x0C, {}, false},
        {"controller command ending in 0x02, no such device", 0x01000002, 0x0C, {}, false},
        {"alarm, no hardware", TZ_DCMD_CTRL_ALARM_GET, 0x22, {}, true},
        {"controller information, no hardware", TZ_DCMD_CTRL_GET_INFO, 0x22, {}, false},
        {"configuration page, invalid page", 0x07040000, 0x8111, {}, true},
        {"controller information, invalid page status", TZ_DCMD_CTRL_GET_INFO, 0x8111, {}, false},
        {"IOC status invalid page", kLibrary, 0x4022, {}, true},
        {"no extended diagnostic query", kLibrary, 0x8166, {}, true},
        {"library request, invalid page status", kLibrary, 0x8111, {}, false},
        {"library request, internal error", kLibrary, 0x4004, {}, false},
        {"fixed sense, illegal request", 0, kCheckCondition, {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24}, true},
        {"fixed sense, valid bit, illegal request", 0, kCheckCondition, {0xF0, 0, 0x05}, true},
        {"deferred fixed sense, illegal request", 0, kCheckCondition, {0x71, 0, 0x05}, true},
        {"fixed sense, illegal request with flag bits", 0, kCheckCondition, {0x70, 0, 0xE5}, true},
        {"fixed sense, unit attention", 0, kCheckCondition, {0x70, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29}, false},
        {"fixed sense, unit attention, byte 1 of 5", 0, kCheckCondition, {0x70, 0x05, 0x06}, false},
        {"descriptor sense, illegal request", 0, kCheckCondition, {0x72, 0x05, 0x24, 0}, true},
        {"deferred descriptor sense, illegal request", 0, kCheckCondition, {0x73, 0x05, 0x20, 0}, true},
        {"descriptor sense, unit attention, ASC low digit 5", 0, kCheckCondition, {0x72, 0x06, 0x25, 0}, false},
        {"descriptor sense, aborted command, ASC 5", 0, kCheckCondition, {0x72, 0x0B, 0x05, 0}, false},
        {"no sense data, byte 2 of 5", 0, kCheckCondition, {0x00, 0, 0x05}, false},
        {"reserved response code 0x74, byte 1 of 5", 0, kCheckCondition, {0x74, 0x05, 0x05}, false},
        {"vendor response code 0x7F, byte 1 of 5", 0, kCheckCondition, {0x7F, 0x05, 0x05}, false},
        {"RAID firmware, fixed sense, illegal request", 0, kScsiDoneWithError, {0x70, 0, 0x05}, true},
        {"RAID firmware, descriptor sense, illegal request", 0, kScsiDoneWithError, {0x72, 0x05, 0x24}, true},
        {"another status, illegal request", 0, 0x4004, {0x70, 0, 0x05}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ZV_LIB_CMD_PARAM_T r;
        std::memset(&r, 0, sizeof r);
        r.cmdType = ZV_PASSTHRU_CMD_TYPE;
        std::vector<U8> asked;
        ZV_DCMD_INPUT_T in;
        std::memset(&in, 0, sizeof in);
        U8 scsi[ZV_SCSI_PASSTHRU_HDR_LEN + 16] = {};
        if (c.opcode == kLibrary) {
            r.cmdType = ZV_CTRL_CMD_TYPE;
            r.cmd = ZV_DIAGNOSTIC_BUFFER_QUERY_EXT;
        } else if (c.opcode != 0) {
            in.opCode = c.opcode;
            in.flags = ZV_DIR_READ;
            r.cmd = ZV_DCMD_PASSTHRU;
            r.pData = &in;
            r.dataSize = sizeof in;
            asked.assign(reinterpret_cast<U8 *>(&in), reinterpret_cast<U8 *>(&in) + sizeof in);
        } else {
            ZV_SCSI_PASSTHRU_T *p = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(scsi);
            p->dir = ZV_DIR_READ;
            p->cdb[0] = 0x12;
            p->dataSize = 16;
            p->scsiStatus = 2;
            std::memcpy(p->pRequestSenseData, c.sense.data(), c.sense.size());
            r.cmd = ZV_SCSI_PASSTHRU;
            r.pData = scsi;
            r.dataSize = sizeof scsi;
            asked.assign(scsi, scsi + sizeof scsi);
        }
        EXPECT_EQ(LibRequestCache::failureIsAnswer(r, asked, c.status), c.answer);
    }
}

} // namespace
