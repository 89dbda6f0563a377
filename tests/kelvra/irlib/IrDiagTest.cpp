// Diagnostic buffers and triggers (which the platform does not offer), and
// SMP and STP pass-through against the simulated expander and drives.
#include <cstring>
#include <functional>

#include "../PendingReads.h"
#include "FailedReads.h"
#include "IrRoot.h"
#include "TolvStatus.h"

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;

class IrDiag : public IrRoot {
protected:
    void SetUp() override {
        IrRoot::SetUp();
        scenario(instances({irIoc(0, R"("devices": [{"handle": 9, "sas": "0x5000000000000111"},
            {"handle": 30, "sas": "0x500000000000EEEE", "deviceInfo": 2}])")}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
    }
};

TEST_F(IrDiag, BufferRequestsCheckedThenRefusedByThePlatform) {
    U8 rec[128] = {};
    struct Case {
        U8 cmd;
        U32 size;
        bool null;
        U8 type;
        U32 requested;
        U32 status;
    } cases[] = {
        {ZV_DIAGNOSTIC_BUFFER_QUERY, 7, false, 0, 0, 0x800C},
        {ZV_DIAGNOSTIC_BUFFER_QUERY, 8, true, 0, 0, 0x8015},
        {ZV_DIAGNOSTIC_BUFFER_QUERY, 8, false, 1, 0, 0x8120},
        {ZV_DIAGNOSTIC_BUFFER_QUERY, 8, false, 0, 0, 0x800E},
        {ZV_DIAGNOSTIC_BUFFER_REGISTER, 103, false, 0, 20000, 0x800C},
        {ZV_DIAGNOSTIC_BUFFER_REGISTER, 104, false, 0, 16384, 0x8121},
        {ZV_DIAGNOSTIC_BUFFER_REGISTER, 104, false, 0, 16386, 0x8121},
        {ZV_DIAGNOSTIC_BUFFER_REGISTER, 104, false, 0, 16388, 0x800E},
        {ZV_DIAGNOSTIC_BUFFER_READ, 24, false, 0, 0, 0x8121},
        {ZV_DIAGNOSTIC_BUFFER_UNREGISTER, 0, false, 0, 0, 0x800C},
        {ZV_DIAGNOSTIC_BUFFER_RELEASE, 1, false, 2, 0, 0x8120},
        {ZV_DIAGNOSTIC_BUFFER_RELEASE, 1, false, 0, 0, 0x800E},
        {ZV_SET_MASTER_TRIGGER, 0, true, 0, 0, 0x8119},
        {ZV_CLEAR_ZMI_TRIGGERS, 0, true, 0, 0, 0x8119},
    };
    for (const Case &c : cases) {
        std::memset(rec, 0, sizeof rec);
        rec[0] = c.type;
        std::memcpy(rec + 4, &c.requested, 4);
        EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, c.cmd, kCtrl, c.null ? nullptr : rec, c.size), c.status)
            << int(c.cmd) << " " << c.size;
    }
}

// An SMP request record to the expander at 0x500000000000EEEE: 8 bytes of
// response room, then an 8-byte request frame of `function`.
std::vector<U8> smpRecord(U8 function) {
    std::vector<U8> rec(24 + 8 + 8, 0);
    const U64 sas = 0x500000000000EEEEull;
    std::memcpy(&rec[0], &sas, 8);
    const U32 respLen = 8, reqLen = 8;
    std::memcpy(&rec[16], &respLen, 4);
    std::memcpy(&rec[20], &reqLen, 4);
    rec[32] = 0x40; // SMP frame type
    rec[33] = function;
    return rec;
}

TEST_F(IrDiag, SmpRequestToTheExpander) {
    std::vector<U8> rec = smpRecord(0x00); // REPORT GENERAL
    ASSERT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_SMP_PASSTHRU, kCtrl, rec.data(), U32(rec.size())), 0u);
    EXPECT_EQ(rec[9], 0u);
    EXPECT_EQ(rec[24], 0x41u);
    EXPECT_EQ(rec[31], 7u);    // only the 8 bytes asked for of the 28-byte response
    EXPECT_EQ(rec[32], 0x40u); // the request area is left as it was
    EXPECT_EQ(count({"fn=0x1a", "smp=0x500000000000eeee", "function=0x00"}), 1u);
    // No SMP target at the address: the connection status tells.
    const U64 none = 0x5000000000000111ull;
    std::memcpy(&rec[0], &none, 8);
    ASSERT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_SMP_PASSTHRU, kCtrl, rec.data(), U32(rec.size())), 0u);
    EXPECT_EQ(rec[9], 2u);
    // Lengths beyond the record are refused before anything is sent.
    const U32 big = 4096;
    std::memcpy(&rec[16], &big, 4);
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_SMP_PASSTHRU, kCtrl, rec.data(), U32(rec.size())), 0x800Cu);
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_SMP_PASSTHRU, kCtrl, rec.data(), 23), 0x800Cu);
}

TEST_F(IrDiag, SataCommandThroughStp) {
    std::vector<U8> rec(40 + 20 + 512, 0);
    rec[0] = 0;     // device id of the drive at handle 9
    rec[1] = 2;     // read
    rec[10] = 0xEC; // IDENTIFY DEVICE in the command FIS
    const U32 fisLen = 20, dataLen = 512;
    std::memcpy(&rec[32], &fisLen, 4);
    std::memcpy(&rec[36], &dataLen, 4);
    ASSERT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kCtrl, rec.data(), U32(rec.size())), 0u);
    EXPECT_EQ(rec[0], 9u); // replaced by the target id
    EXPECT_EQ(rec[40], 0x34u);
    EXPECT_EQ(rec[60], 0xA0u);
    EXPECT_EQ(rec[60 + 511], 0xAFu);
    EXPECT_EQ(count({"fn=0x1c", "stp=0x9", "command=0xec", "datalen=512"}), 1u);
    rec[0] = 0;
    rec[1] = 3;
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kCtrl, rec.data(), U32(rec.size())), 0x8104u);
    rec[0] = 5;
    rec[1] = 2;
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kCtrl, rec.data(), U32(rec.size())), 0x820Cu);
    rec[0] = 0;
    const U32 tooMuch = 600;
    std::memcpy(&rec[36], &tooMuch, 4);
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kCtrl, rec.data(), U32(rec.size())), 0x800Cu);
}

// An SMP function that configures, SATA data out and a SCSI or ATA command
// without data that changes the drive are not sent while a read of the
// command failed or cannot be so: the request fails with that read's status.
// An SMP function that reports and a command without data that changes
// nothing go.
TEST_F(IrDiag, NoWriteWhileAReadOfTheCommandIsPending) {
    auto smpFunction = [this](U8 function) {
        std::vector<U8> rec = smpRecord(function);
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_SMP_PASSTHRU, kCtrl, rec.data(), U32(rec.size()));
    };
    auto sataWrite = [this] {
        std::vector<U8> rec(40 + 20 + 512, 0);
        rec[1] = 1; // write
        const U32 fisLen = 20, dataLen = 512;
        std::memcpy(&rec[32], &fisLen, 4);
        std::memcpy(&rec[36], &dataLen, 4);
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kCtrl, rec.data(), U32(rec.size()));
    };
    // Commands that move no data to the drive: a SCSI CDB, an ATA command
    // with its features.
    auto scsiNonData = [this](U8 op) {
        std::vector<U8> rec(ZV_SCSI_PASSTHRU_HDR_LEN, 0);
        ZV_SCSI_PASSTHRU_T *pt = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(rec.data());
        pt->cmd = 1;
        pt->dir = ZV_DIR_NONE;
        pt->timeout = 10;
        pt->cdbLength = 6;
        pt->cdb[0] = op;
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_SCSI_PASSTHRU, kCtrl, rec.data(), U32(rec.size()));
    };
    auto sataNonData = [this](U8 command, U8 features) {
        std::vector<U8> rec(40 + 20, 0);
        rec[8] = 0x27; // the command FIS
        rec[9] = 0x80;
        rec[10] = command;
        rec[11] = features;
        const U32 fisLen = 20;
        std::memcpy(&rec[32], &fisLen, 4);
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kCtrl, rec.data(), U32(rec.size()));
    };
    const struct {
        const char *what;
        std::function<U32()> request;
        const char *sent;
        bool write;
    } cases[] = {
        {"SMP phy control", [&] { return smpFunction(0x91); }, "fn=0x1a", true},
        {"SATA data out", sataWrite, "fn=0x1c", true},
        {"SCSI START STOP UNIT", [&] { return scsiNonData(0x1B); }, "cdb=1b0000000000", true},
        {"SCSI SANITIZE", [&] { return scsiNonData(0x48); }, "cdb=480000000000", true},
        {"ATA SANITIZE block erase", [&] { return sataNonData(0xB4, 0x12); }, "command=0xb4", true},
        {"ATA SECURITY FREEZE LOCK", [&] { return sataNonData(0xF5, 0); }, "command=0xf5", true},
        {"ATA SMART EXECUTE OFF-LINE IMMEDIATE", [&] { return sataNonData(0xB0, 0xD4); }, "command=0xb0", true},
        {"SMP report general", [&] { return smpFunction(0x00); }, "fn=0x1a", false},
        {"SCSI TEST UNIT READY", [&] { return scsiNonData(0x00); }, "cdb=000000000000", false},
        {"ATA SANITIZE STATUS", [&] { return sataNonData(0xB4, 0); }, "command=0xb4", false},
        {"ATA SMART RETURN STATUS", [&] { return sataNonData(0xB0, 0xDA); }, "command=0xb0", false},
    };
    const std::vector<kelvra_test::PendingRead> notes = kelvra_test::pendingReads();
    for (const auto &c : cases)
        for (const auto &n : notes) {
            SCOPED_TRACE(std::string(c.what) + ", " + n.what);
            failedReads().clear();
            FailedReads::Open answer;
            n.note();
            const size_t before = count({c.sent});
            const U32 st = c.request();
            EXPECT_EQ(count({c.sent}), before + (c.write ? 0 : 1));
            if (c.write) {
                EXPECT_EQ(st, n.status);
            }
            failedReads().clear();
            c.request();
            EXPECT_EQ(count({c.sent}), before + (c.write ? 1 : 2));
        }
}

} // namespace
} // namespace irlib
