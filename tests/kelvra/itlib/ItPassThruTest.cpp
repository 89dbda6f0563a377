// SMP, SATA and NVMe pass-through, the PHY link reset and the flash clean
// of IT controllers against the simulated IOC; no write of any kind while a
// read of the command failed.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "../PendingReads.h"
#include "FailedReads.h"
#include "ItRoot.h"
#include "TolvStatus.h"

namespace itlib {
namespace {

const U32 kId = 0x05000000;

// An expander (SAS address ...30), a SAS drive and an NVMe drive.
std::string topology(const std::string &more = "") {
    // The text in `more` is pasted right behind the closing bracket of the device list, so it must
    // be empty or begin with a comma. Requests name drives by device id: 0 comes back as handle 9,
    // and 1 reaches the IOC as handle 40, so the expanders between them take no id.
    return standardPages() + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},
        {"handle": 30, "sas": "0x5000CCCC00000030", "deviceInfo": 2},
        {"handle": 31, "sas": "0x5000CCCC00000031", "deviceInfo": 2, "smpSasStatus": 2},
        {"handle": 32, "sas": "0x5000CCCC00000032", "deviceInfo": 2, "smpEmpty": true},
        {"handle": 40, "sas": "0x0025380000000001", "enclosure": 1, "slot": 5, "pcie": true, "deviceInfo": 3}])" +
           more;
}

// Requests go out through the base fixture and are judged twice: by the returned status, and by
// count(), which looks for journal entries holding the given fields.
class ItPassThru : public ItRoot {
protected:
    U32 start(const std::string &more = "") {
        // The journal is emptied before the controller starts, so a test that restarts it for each
        // case counts only what that case sent.
        root.writeFile("/esxisim/journal.log", "");
        return startIoc(topology(more));
    }
    // One SMP record of the form with the port number: header, response, request.
    static std::vector<U8> smp(U64 sas, U32 responseLen) {
        // The request frame sits behind the response area, so its offset moves with responseLen:
        // with 28 the buffer is 24 + 28 + 4 = 56 bytes and the request starts at 52.
        std::vector<U8> b(24 + responseLen + 4, 0);
        // Header layout used here: SAS address at 0, time-out at 8, port at 12, response length at
        // 16, request length at 20. Byte 11 is left for the library, which returns the connection
        // status in it.
        std::memcpy(b.data(), &sas, 8);
        b[8] = 10; // time-out
        b[12] = 3; // port
        std::memcpy(b.data() + 16, &responseLen, 4);
        const U32 req = 4;
        std::memcpy(b.data() + 20, &req, 4);
        // 0x40 is the SMP request frame type. The answer begins with 0x41, which is how the tests
        // tell a copied response from an untouched buffer.
        b[24 + responseLen] = 0x40;
        b[24 + responseLen + 1] = 0x00; // report general
        return b;
    }
};

TEST_F(ItPassThru, SmpAnswers) {
    const struct {
        const char *what;
        U64 sas;
        U32 responseLen;
        // JSON pasted into the scenario. The two cases about room inject the same fault, IOC
        // status 4, and differ only in the response length: 28 fails with 0x4004, while 100
        // succeeds and is copied.
        std::string faults;
        // A failing IOC status comes back as 0x4000 plus that status: 145 is 0x91 and gives
        // 0x4091, 34 is 0x22 and gives 0x4022. Where the expander refuses, is unknown or answers
        // with nothing, the result is 0x8017 instead.
        U32 status;
        // Expected in byte 11 of the record. It is 2 for the expander set up with smpSasStatus 2
        // and for an address that matches no device, and 0 otherwise, even when the IOC itself
        // failed.
        U8 connection;
        // Not the same as success: with status 0x91 the request fails and the response is still
        // handed back.
        bool copied;
    } cases[] = {
        {"answer", 0x5000CCCC00000030ull, 28, "", 0, 0, true},
        {"IOC status 0x91 with data", 0x5000CCCC00000030ull, 28,
         R"(, "faults": [{"callback": 27, "function": 26, "iocStatus": 145}])", 0x4091, 0, true},
        {"IOC failure", 0x5000CCCC00000030ull, 28, R"(, "faults": [{"callback": 27, "function": 26, "iocStatus": 34}])",
         0x4022, 0, false},
        {"too little room for the frame", 0x5000CCCC00000030ull, 28,
         R"(, "facts": {"set": [[54, 1, 16]]}, "faults": [{"callback": 27, "function": 26, "iocStatus": 4}])", 0x4004,
         0, false},
        {"room beyond the reply frame", 0x5000CCCC00000030ull, 100,
         R"(, "facts": {"set": [[54, 1, 16]]}, "faults": [{"callback": 27, "function": 26, "iocStatus": 4}])", 0, 0,
         true},
        // The expander's refusal and an empty answer fail the request.
        {"expander refuses", 0x5000CCCC00000031ull, 28, "", 0x8017, 2, false},
        {"empty answer", 0x5000CCCC00000032ull, 28, "", 0x8017, 0, false},
        {"no such expander", 0x5000CCCC000000FFull, 28, "", 0x8017, 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(start(c.faults), 0u);
        std::vector<U8> b = smp(c.sas, c.responseLen);
        // A marker, because most cases expect 0 here: without it a library that never wrote the
        // connection status would pass.
        b[11] = 0xEE;
        EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_SMP_PASSTHRU_EXT, kId, b.data(), U32(b.size())), c.status);
        EXPECT_EQ(b[11], c.connection);
        EXPECT_EQ(b[24] == 0x41, c.copied);
        // Holds for the failing cases too: the frame went out exactly once, so each failure comes
        // from the answer and not from a check made beforehand, and nothing was retried.
        EXPECT_EQ(
            count({"fn=0x1a", "port=0x03", "reqlen=4", "function=0x00", "rsplen=" + std::to_string(c.responseLen)}),
            1u);
        // The library is closed before the next case, which starts the controller again with its
        // own faults.
        exitLib();
    }
}

TEST_F(ItPassThru, SmpRecordChecks) {
    ASSERT_EQ(start(), 0u);
    std::vector<U8> b = smp(0x5000CCCC00000030ull, 0);
    // One byte short of the 24-byte header, so the lengths inside the record cannot even be read.
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_SMP_PASSTHRU, kId, b.data(), 23), 0x800Cu);
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_SMP_PASSTHRU, kId, nullptr, 64), 0x800Bu);
    // Lengths inside the record beyond the buffer it came in.
    const U32 big = 4096;
    // The record now claims 24 + 4096 + 4 = 4124 bytes while the buffer holds 28.
    std::memcpy(b.data() + 16, &big, 4);
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_SMP_PASSTHRU, kId, b.data(), U32(b.size())), 0x800Cu);
    // All three refusals above happen before anything reaches the IOC.
    EXPECT_EQ(count({"fn=0x1a"}), 0u);
    // No response asked for: a 28-byte reply, the port of the form without one.
    b = smp(0x5000CCCC00000030ull, 0);
    // The port byte is cleared, so the 0xff found in the journal cannot have come from the record.
    b[12] = 0;
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_SMP_PASSTHRU, kId, b.data(), U32(b.size())), 0u);
    // Although the record asks for no response bytes, the request that goes out carries a response
    // length of 4.
    EXPECT_EQ(count({"fn=0x1a", "port=0xff", "rsplen=4"}), 1u);
}

TEST_F(ItPassThru, SataCommands) {
    ASSERT_EQ(start(), 0u);
    // Behind the header come the room for the status FIS, 20 bytes, and then the 16 data bytes.
    // The offsets checked below follow from these two lengths.
    std::vector<U8> b(ZV_STP_PASSTHRU_HDR_LEN + 20 + 16, 0);
    ZV_STP_PASSTHRU_T *stp = reinterpret_cast<ZV_STP_PASSTHRU_T *>(b.data());
    stp->targetId = 0; // device id
    stp->dir = ZV_DIR_READ;
    stp->timeout = 10;
    stp->stpFlags = 0x2;
    stp->fis[1] = 0xEC27; // IDENTIFY DEVICE in the command FIS
    stp->fisResponseLen = 20;
    stp->dataLen = 16;
    ASSERT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kId, b.data(), U32(b.size())), 0u);
    EXPECT_EQ(b[ZV_STP_PASSTHRU_HDR_LEN], 0x34); // the status FIS
    EXPECT_EQ(b[ZV_STP_PASSTHRU_HDR_LEN + 20], 0xA0);
    // The first and the last data byte are both checked, which pins down where the data begins and
    // that it reaches the end of the 16 bytes.
    EXPECT_EQ(b[ZV_STP_PASSTHRU_HDR_LEN + 20 + 15], 0xAF);
    EXPECT_EQ(count({"fn=0x1c", "stp=0x9", "flags=0x2", "datalen=16", "out=0"}), 1u);
    // Both directions are refused before anything is sent; an unknown device too.
    // (The request comes back with the drive's target id in place of its device id.)
    EXPECT_EQ(stp->targetId, 9);
    // Without setting the id back, the refusal below could stem from an unknown device and not
    // from the direction.
    stp->targetId = 0;
    stp->dir = ZV_DIR_BOTH;
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kId, b.data(), U32(b.size())), 0x8104u);
    stp->dir = ZV_DIR_NONE;
    stp->targetId = 7;
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kId, b.data(), U32(b.size())), 0x820Cu);
    // Still the one entry of the first command: neither refusal was sent.
    EXPECT_EQ(count({"fn=0x1c"}), 1u);
    stp->targetId = 0;
    stp->dataLen = 0;
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kId, b.data(), U32(b.size())), 0u);
    EXPECT_EQ(count({"fn=0x1c", "datalen=0", "out=0"}), 1u);
    // Only 20 + 16 = 36 bytes lie behind the header, so a 20-byte FIS and 1000 bytes of data
    // cannot fit.
    stp->dataLen = 1000; // beyond the buffer
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kId, b.data(), U32(b.size())), 0x800Cu);
}

// The status FIS is 20 bytes: a caller that leaves room for more gets those
// 20, never the reply's status control register and transfer count behind them.
TEST_F(ItPassThru, SataStatusFisIsTwentyBytes) {
    ASSERT_EQ(start(), 0u);
    // The room is 8 bytes more than a status FIS, and those 8 are the ones that must stay
    // untouched.
    const U32 room = 28, data = 16;
    std::vector<U8> b(ZV_STP_PASSTHRU_HDR_LEN + room + data, 0);
    ZV_STP_PASSTHRU_T *stp = reinterpret_cast<ZV_STP_PASSTHRU_T *>(b.data());
    stp->targetId = 0;
    stp->dir = ZV_DIR_READ;
    stp->timeout = 10;
    stp->fis[1] = 0xEC27;
    stp->fisResponseLen = room;
    stp->dataLen = data;
    U8 *fis = b.data() + ZV_STP_PASSTHRU_HDR_LEN;
    // Filled with a value the reply does not hold there, so a write past byte 19 shows up in the
    // comparison.
    std::memset(fis, 0xEE, room);
    ASSERT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kId, b.data(), U32(b.size())), 0u);
    std::vector<U8> want(room, 0xEE);
    // The first 20 bytes are overwritten, zeros included; bytes 20 to 27 keep 0xEE.
    std::fill(want.begin(), want.begin() + 20, 0);
    want[0] = 0x34; // device to host
    want[2] = 0x50; // status
    EXPECT_EQ(std::vector<U8>(fis, fis + room), want);
    // Data is placed by the room the caller stated, at offset 28, and not directly behind the 20
    // bytes that were filled.
    EXPECT_EQ(fis[room], 0xA0); // the data follows the room asked for
}

TEST_F(ItPassThru, NvmeCommands) {
    ASSERT_EQ(start(), 0u);
    std::vector<U8> b(ZV_NVME_ENCAPSULATION_HDR_LEN + 64, 0);
    ZV_NVME_ENCAPSULATION_T *n = reinterpret_cast<ZV_NVME_ENCAPSULATION_T *>(b.data());
    n->targetId = 1; // device id of the NVMe drive
    n->dir = ZV_DIR_READ;
    // One above the largest command length accepted here, 128. The error response length is valid
    // at 32, so only the command length can cause the refusal; the next request turns this round
    // with 128 and 33.
    n->encapsulatedCmdLength = 129;
    n->errorResponseAllocationLength = 32;
    n->dataSize = 64;
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_NVME_ENCAP_PASSTHRU, kId, b.data(), U32(b.size())), 0x800Cu);
    // The target id is written again before each request, because a request may come back with the
    // drive's handle in its place, as the SATA test shows.
    n->targetId = 1;
    n->encapsulatedCmdLength = 128;
    n->errorResponseAllocationLength = 33;
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_NVME_ENCAP_PASSTHRU, kId, b.data(), U32(b.size())), 0x800Cu);
    EXPECT_EQ(count({"fn=0x33"}), 0u);
    n->targetId = 1;
    n->errorResponseAllocationLength = 32;
    n->encapsulatedNVMeCmd[0] = 0x06; // identify
    ASSERT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_NVME_ENCAP_PASSTHRU, kId, b.data(), U32(b.size())), 0u);
    // The drive is named by its handle: device id 1 became 0x28, which is 40 in the topology. Both
    // lengths are at their limits, 128 and 32, and are accepted.
    EXPECT_EQ(count({"fn=0x33", "nvme=0x28", "cmdlen=128", "opcode=0x06", "datalen=64", "msg=164"}), 1u);
    EXPECT_EQ(b[ZV_NVME_ENCAPSULATION_HDR_LEN], 0xC0);
    // A command the drive refuses: its completion comes back, with the IOC status.
    n->encapsulatedNVMeCmd[0] = 0x7F;
    n->targetId = 1;
    EXPECT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_NVME_ENCAP_PASSTHRU, kId, b.data(), U32(b.size())), 0x4048u);
    // Both error areas are filled although the request failed: the drive's completion here, and
    // below the IOC's reply, whose byte 3 repeats the function number 0x33.
    EXPECT_EQ(n->errorResponseData[14], 0x01);
    EXPECT_EQ(n->encapsulatedZMTErrorResponse[3], 0x33);
}

TEST_F(ItPassThru, PhyLinkOperations) {
    // One start serves all operations, since each is sent under a different code and can be
    // counted on its own.
    ASSERT_EQ(start(), 0u);
    const struct {
        U8 operation;
        // The caller's numbers are translated: 1 to 3 become 0x06 to 0x08, and 4 and 5 become 0x85
        // and 0x86. The number 9 has no code of its own, goes out as 0x00 and is still answered
        // with 0.
        const char *sent;
    } cases[] = {{1, "operation=0x06"}, {2, "operation=0x07"}, {3, "operation=0x08"},
                 {4, "operation=0x85"}, {5, "operation=0x86"}, {9, "operation=0x00"}};
    for (const auto &c : cases) {
        ZV_LIB_CMD_PARAM_T req = request(ZV_CTRL_CMD_TYPE, ZV_PHY_LINK_RESET, kId);
        req.cmdParam_1b[0] = c.operation;
        req.cmdParam_1b[1] = 3;
        EXPECT_EQ(ProcessLibCommandIT(&req), 0u) << int(c.operation);
        EXPECT_EQ(count({"fn=0x1b", c.sent}), 1u) << int(c.operation);
    }
}

TEST_F(ItPassThru, FlashClean) {
    const struct {
        const char *what;
        U8 option;
        std::string faults;
        // Options 0 and 11 give 0x8148, while option 1 has its own status, 0x8146. A refusal by
        // the IOC is 0x4000 plus its status, so 7 gives 0x4007.
        U32 status;
        size_t sent;
    } cases[] = {
        {"option 3 cleans", 3, "", 0, 1},
        {"option 1 is not sent", 1, "", 0x8146, 0},
        {"option 0", 0, "", 0x8148, 0},
        {"option 11", 11, "", 0x8148, 0},
        {"firmware without the clean", 3, R"(, "faults": [{"callback": 27, "function": 23, "iocStatus": 7}])", 0x4007,
         1},
        // Any other refusal is reported, not taken for success.
        {"refused", 3, R"(, "faults": [{"callback": 27, "function": 23, "iocStatus": 2}])", 0x4002, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(start(c.faults), 0u);
        ZV_LIB_CMD_PARAM_T req = request(ZV_CTRL_CMD_TYPE, ZV_CLEAR_CTRL_FLASH, kId);
        req.cmdParam_1b[0] = c.option;
        EXPECT_EQ(ProcessLibCommandIT(&req), c.status);
        // Tells the two kinds of failure apart: an option turned down by the library sends
        // nothing, while a clean refused by the IOC was sent once and not repeated.
        EXPECT_EQ(count({"fn=0x17"}), c.sent);
        if (c.status == 0) {
            EXPECT_EQ(count({"fn=0x17", "tool=0", "clean=0x20000000"}), 1u);
        }
        exitLib();
    }
}

// Every request that changes the controller or a device (a firmware
// download, the flash clean, an SMP function that configures, SATA and NVMe
// data out, a PHY link reset, a diagnostic buffer registered, triggers set or
// cleared, a controller reset, a SCSI, ATA or NVMe command without data that
// changes the device) is not sent while a read of the command failed or
// cannot be so, and the request fails with that read's status; an SMP
// function that reports and a command without data that changes nothing go.
TEST_F(ItPassThru, NoWriteWhileAReadOfTheCommandIsPending) {
    const std::vector<U8> image(20000, 0x5A);
    auto smpFunction = [this](U8 function) {
        std::vector<U8> b = smp(0x5000CCCC00000030ull, 28);
        // The function code is the second byte of the request frame, at 24 + 28 + 1 = 53 in the
        // record. It alone decides whether the request counts as a write.
        b[24 + 28 + 1] = function;
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_SMP_PASSTHRU, kId, b.data(), U32(b.size()));
    };
    auto sataWrite = [this] {
        // The target id stays 0, the SAS drive, and the command FIS stays zero, so the data
        // direction is what marks this request as a write.
        std::vector<U8> b(ZV_STP_PASSTHRU_HDR_LEN + 20 + 16, 0);
        ZV_STP_PASSTHRU_T *stp = reinterpret_cast<ZV_STP_PASSTHRU_T *>(b.data());
        stp->dir = ZV_DIR_WRITE;
        stp->timeout = 10;
        stp->fisResponseLen = 20;
        stp->dataLen = 16;
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kId, b.data(), U32(b.size()));
    };
    auto nvmeWrite = [this] {
        std::vector<U8> b(ZV_NVME_ENCAPSULATION_HDR_LEN + 64, 0);
        ZV_NVME_ENCAPSULATION_T *n = reinterpret_cast<ZV_NVME_ENCAPSULATION_T *>(b.data());
        n->targetId = 1;
        n->dir = ZV_DIR_WRITE;
        n->encapsulatedCmdLength = 64;
        n->errorResponseAllocationLength = 32;
        n->dataSize = 64;
        n->encapsulatedNVMeCmd[0] = 0x09; // set features
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_NVME_ENCAP_PASSTHRU, kId, b.data(), U32(b.size()));
    };
    // Commands that move no data: a SCSI CDB, an ATA command with its
    // features, an NVMe opcode.
    auto scsiNonData = [this](U8 op) {
        std::vector<U8> b(ZV_SCSI_PASSTHRU_HDR_LEN, 0);
        ZV_SCSI_PASSTHRU_T *pt = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(b.data());
        pt->cmd = 1;
        pt->dir = ZV_DIR_NONE;
        pt->timeout = 10;
        pt->cdbLength = 6;
        // The other five CDB bytes stay zero, which is why the journal is searched for the opcode
        // followed by ten zero digits.
        pt->cdb[0] = op;
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_SCSI_PASSTHRU, kId, b.data(), U32(b.size()));
    };
    auto sataNonData = [this](U8 command, U8 features) {
        std::vector<U8> b(ZV_STP_PASSTHRU_HDR_LEN + 20, 0);
        ZV_STP_PASSTHRU_T *stp = reinterpret_cast<ZV_STP_PASSTHRU_T *>(b.data());
        stp->dir = ZV_DIR_NONE;
        stp->timeout = 10;
        stp->fisResponseLen = 20;
        // The FIS is filled byte by byte: type 0x27 is host to device, and 0x80 in byte 1 marks a
        // command. Features matter because the opcode 0xB4 appears twice below: with 0x11 it
        // scrambles the drive, with 0 it only asks for the sanitize status.
        U8 *fis = reinterpret_cast<U8 *>(stp->fis);
        fis[0] = 0x27;
        fis[1] = 0x80;
        fis[2] = command;
        fis[3] = features;
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_STP_PASSTHRU, kId, b.data(), U32(b.size()));
    };
    auto nvmeNonData = [this](U8 opcode) {
        std::vector<U8> b(ZV_NVME_ENCAPSULATION_HDR_LEN, 0);
        ZV_NVME_ENCAPSULATION_T *n = reinterpret_cast<ZV_NVME_ENCAPSULATION_T *>(b.data());
        n->targetId = 1;
        n->dir = ZV_DIR_NONE;
        n->encapsulatedCmdLength = 64;
        n->errorResponseAllocationLength = 32;
        n->encapsulatedNVMeCmd[0] = opcode;
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_NVME_ENCAP_PASSTHRU, kId, b.data(), U32(b.size()));
    };
    auto ctrlRequest = [](U8 cmd, U8 p0, U8 p1) {
        ZV_LIB_CMD_PARAM_T req = request(ZV_CTRL_CMD_TYPE, cmd, kId);
        req.cmdParam_1b[0] = p0;
        req.cmdParam_1b[1] = p1;
        return ProcessLibCommandIT(&req);
    };
    // The record is taken by value, so whatever the request writes back stays in this copy and the
    // second round starts from the same bytes.
    auto diag = [this](U8 cmd, std::vector<U8> r) { return send(1, cmd, kId, r.data(), U32(r.size())); };
    auto trigger = [&](U32 action) {
        // Static because the record carries a pointer to this array and not the data itself.
        static U8 data[84] = {1, 2, 3};
        std::vector<U8> r(20, 0);
        r[0] = 2; // event triggers
        r[4] = static_cast<U8>(action);
        r[8] = sizeof data;
        U8 *at = data;
        // With 8-byte pointers the record is exactly 12 + 8 = 20 bytes. Offset 12 is not aligned
        // for a pointer, hence the copy.
        std::memcpy(r.data() + 12, &at, sizeof at);
        return diag(58, r);
    };
    const struct {
        const char *what;
        std::function<U32()> request;
        std::vector<std::string> sent; // the journal's fields of what is sent
        // True if the request must be held back while a failed read is pending, false if it must
        // go out regardless.
        bool write;
    } cases[] = {
        {"firmware download",
         [&] { return parvelit::doFwDownload(kId, 1, image.data(), 20000, 0); },
         {"fn=0x09"},
         true},
        {"BIOS download", [&] { return parvelit::doBiosDownload(kId, 2, image.data(), 4096); }, {"fn=0x09"}, true},
        {"flash clean", [&] { return ctrlRequest(ZV_CLEAR_CTRL_FLASH, 3, 0); }, {"fn=0x17"}, true},
        {"SMP phy control", [&] { return smpFunction(0x91); }, {"fn=0x1a"}, true},
        {"SATA data out", sataWrite, {"fn=0x1c"}, true},
        {"NVMe data out", nvmeWrite, {"fn=0x33"}, true},
        {"PHY link reset", [&] { return ctrlRequest(ZV_PHY_LINK_RESET, 1, 3); }, {"fn=0x1b", "operation=0x06"}, true},
        {"diagnostic buffer registered",
         [&] {
             std::vector<U8> r(108, 0);
             // Byte 6 is the third byte of the little-endian size at offset 4: 0x02 << 16 is
             // 0x20000.
             r[6] = 0x02; // 0x20000 bytes
             return diag(54, r);
         },
         {"diag=register"},
         true},
        {"triggers set", [&] { return trigger(0); }, {"trigger=write"}, true},
        {"triggers cleared", [&] { return trigger(2); }, {"trigger=clear"}, true},
        {"controller reset", [&] { return parvelit::ResetControllerFunc(kId); }, {"cb=0x16"}, true},
        {"SCSI START STOP UNIT", [&] { return scsiNonData(0x1B); }, {"fn=0x00", "cdb=1b0000000000"}, true},
        {"SCSI FORMAT UNIT", [&] { return scsiNonData(0x04); }, {"fn=0x00", "cdb=040000000000"}, true},
        {"SCSI SANITIZE", [&] { return scsiNonData(0x48); }, {"fn=0x00", "cdb=480000000000"}, true},
        {"ATA SANITIZE crypto scramble", [&] { return sataNonData(0xB4, 0x11); }, {"fn=0x1c", "command=0xb4"}, true},
        {"ATA SET FEATURES", [&] { return sataNonData(0xEF, 0x02); }, {"fn=0x1c", "command=0xef"}, true},
        {"ATA STANDBY IMMEDIATE", [&] { return sataNonData(0xE0, 0); }, {"fn=0x1c", "command=0xe0"}, true},
        {"NVMe FORMAT NVM", [&] { return nvmeNonData(0x80); }, {"fn=0x33", "opcode=0x80"}, true},
        {"NVMe SANITIZE", [&] { return nvmeNonData(0x84); }, {"fn=0x33", "opcode=0x84"}, true},
        {"SMP report general", [&] { return smpFunction(0x00); }, {"fn=0x1a"}, false},
        {"SCSI TEST UNIT READY", [&] { return scsiNonData(0x00); }, {"fn=0x00", "cdb=000000000000"}, false},
        {"ATA CHECK POWER MODE", [&] { return sataNonData(0xE5, 0); }, {"fn=0x1c", "command=0xe5"}, false},
        {"ATA SANITIZE STATUS", [&] { return sataNonData(0xB4, 0); }, {"fn=0x1c", "command=0xb4"}, false},
        {"NVMe GET FEATURES", [&] { return nvmeNonData(0x0A); }, {"fn=0x33", "opcode=0x0a"}, false},
    };
    const std::vector<kelvra_test::PendingRead> notes = kelvra_test::pendingReads();
    // Each request is tried with each kind of pending read, on a controller started afresh, so no
    // state carries over from one pair to the next.
    for (const auto &c : cases)
        for (const auto &n : notes) {
            SCOPED_TRACE(std::string(c.what) + ", " + n.what);
            ASSERT_EQ(start(R"(, "facts": {"capabilities": 40})"), 0u);
            // Drops anything noted during the start; the status expected below must be that of the
            // note made here.
            failedReads().clear();
            {
                // The inner block keeps this object alive for both rounds of the request and ends
                // it before the library is closed.
                FailedReads::Open answer;
                // The order matters: the note has to come after the list was cleared and before
                // the request that is to see it.
                n.note();
                const U32 st = c.request();
                if (c.write) {
                    EXPECT_EQ(st, n.status);
                    // The status alone would not prove that nothing was sent, so the journal must
                    // be without the request as well.
                    EXPECT_EQ(count(c.sent), 0u);
                } else {
                    EXPECT_EQ(st, 0u);
                    EXPECT_EQ(count(c.sent), 1u);
                }
                // The counter-check: with the note gone the same request must go out, which shows
                // that the note held it back and not a malformed record.
                failedReads().clear();
                const size_t before = count(c.sent);
                c.request();
                // Only growth is asked for, since one request, such as the download of 20000
                // bytes, may take several messages. The count before it is needed because a
                // reading request already left an entry in the first round.
                EXPECT_GT(count(c.sent), before);
            }
            exitLib();
        }
}

} // namespace
} // namespace itlib
