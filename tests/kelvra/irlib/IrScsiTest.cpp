// SCSI commands of the IR library through its pass-through request, against the
// simulated firmware's enclosure processor: a drive's refusal (CHECK CONDITION,
// BUSY...) is a failure with the status and sense kept, a drive becoming ready
// is retried where the IOC failed the command (at IOC status 0 the command
// ends after a pause), a recovered error is a success, and a both-ways direction is refused;
// the reads a request may hold are sent once.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "HeldAnswers.h"
#include "IrRoot.h"

extern "C" int esxisim_ses_refuse(uint32_t instance, uint16_t handle, uint8_t key, uint8_t asc, uint32_t skip);

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;
const U16 kSep = 1; // device ids follow the handles: the drive (9) is 0, the SEP (20) is 1

class IrScsi : public IrFastRoot {
protected:
    void start(const std::string &iniText = "DEBUGLEVEL=1\n", const std::string &faults = "[]") {
        std::remove(root.at("/esxisim/journal.log").c_str());
        std::remove(root.at("/esxisim/state.json").c_str());
        ini(iniText);
        const std::string ses = R"({"elements": [[23, 2], [2, 1]]})";
        const std::string devices = R"([{"handle": 9, "sas": "0x5000000000001019", "enclosure": 2, "slot": 0},
                {"handle": 20, "sas": "0x5000000000001020", "deviceInfo": "0x4001", "type": 13, "enclosure": 2,
                 "slot": 7, "ses": )" +
                                    ses + "}]";
        scenario(instances({irIoc(0, R"("enclosures": [{"handle": 2, "logicalId": "0x5000ccab00000001", "flags": 1,
                                                       "slots": 8, "sep": 20}], "devices": )" +
                                         devices + ", \"faults\": " + faults + ", " + standardPages())}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        ASSERT_EQ(list.count, 1u);
        reads_ = count({"ses=receive", "page=0x02"});
    }
    // The SEP answers the next status-page reads with these sense keys and ASCs.
    void refuse(const std::vector<std::pair<U8, U8>> &answers) {
        for (const auto &a : answers)
            ASSERT_EQ(esxisim_ses_refuse(0, 20, a.first, a.second, 0), 0);
    }
    // RECEIVE DIAGNOSTIC RESULTS of the enclosure status page through the pass-through request.
    U32 readStatusPage(ZV_SCSI_PASSTHRU_T *&pt, U8 dir = ZV_DIR_READ) {
        buf_.assign(64 + 256, 0);
        pt = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(buf_.data());
        pt->targetId = kSep;
        pt->cmd = 1;
        pt->dir = dir;
        pt->timeout = 10;
        pt->cdbLength = 6;
        const U8 cdb[6] = {0x1C, 0x01, 0x02, 0x01, 0x00, 0};
        std::memcpy(pt->cdb, cdb, 6);
        pt->dataSize = 256;
        return send(ZV_PASSTHRU_CMD_TYPE, ZV_SCSI_PASSTHRU, kCtrl, buf_.data(), static_cast<U32>(buf_.size()));
    }
    // Status-page reads since the library started.
    size_t statusReads() const { return count({"ses=receive", "page=0x02"}) - reads_; }
    std::vector<U8> buf_;
    size_t reads_ = 0;
};

TEST_F(IrScsi, DriveAnswersDecideTheStatus) {
    struct Case {
        const char *name;
        std::vector<std::pair<U8, U8>> refusals;
        U32 status;
        U8 scsiStatus;
        U8 senseKey;
        size_t reads;
        bool pageRead; // the status page's bytes reached the caller
        bool sense = true;
    } cases[] = {
        // Refused with ILLEGAL REQUEST: a failure, the CHECK CONDITION and its sense kept.
        {"illegal request", {{5, 0x24}}, 0x404C, 2, 5, 1, false},
        // NOT READY with a cause that does not clear by waiting: no retry.
        {"medium not present", {{2, 0x3A}}, 0x404C, 2, 2, 1, false},
        // NOT READY, becoming ready, and power on or reset, whatever the
        // sense key: a pause, and the IOC's status 0 ends the command.
        {"becoming ready", {{2, 0x04}}, 0x404C, 2, 2, 1, false},
        {"reset", {{6, 0x29}, {6, 0x29}}, 0x404C, 2, 6, 1, false},
        // RECOVERED ERROR: the command succeeded.
        {"recovered error", {{1, 0x17}}, 0, 0, 1, 1, false},
        // A status other than GOOD and CHECK CONDITION: nothing was done.
        {"busy", {{0x80 | 0x08, 0}}, 0x4000, 0x08, 0, 1, false, false},
        {"reservation conflict", {{0x80 | 0x18, 0}}, 0x4000, 0x18, 0, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        refuse(c.refusals);
        ZV_SCSI_PASSTHRU_T *pt = nullptr;
        EXPECT_EQ(readStatusPage(pt), c.status);
        EXPECT_EQ(pt->scsiStatus, c.scsiStatus);
        EXPECT_EQ(pt->pRequestSenseData[0], c.sense ? 0x70 : 0);
        EXPECT_EQ(pt->pRequestSenseData[2] & 0x0F, c.senseKey);
        EXPECT_EQ(statusReads(), c.reads);
        EXPECT_EQ(pt->data[0] == 0x02, c.pageRead);
        exitLib();
    }
}

// A drive becoming ready, or reset, whose command fails at the IOC (a data
// underrun, its data not the drive's) is retried up to the retry count.
TEST_F(IrScsi, RetriesStopAtTheRetryCount) {
    const struct {
        const char *name;
        const char *sense;
        int times; // -1 every ask
        U32 status;
        size_t reads;
    } cases[] = {
        {"becoming ready", "[2, 4, 1]", -1, 0x4045, 3}, // the first attempt and two retries
        {"reset", "[6, 41, 0]", -1, 0x4045, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        start("DEBUGLEVEL=1\nSCSI_COMMAND_RETRY_COUNT=2\n");
        const size_t before = count({"cdb=1c"}); // the enclosure's pages read at the start
        exitLib();
        start("DEBUGLEVEL=1\nSCSI_COMMAND_RETRY_COUNT=2\n",
              "[{\"function\": 0, \"device\": 20, \"cdb\": 28, \"after\": " + std::to_string(before) +
                  (c.times >= 0 ? ", \"times\": " + std::to_string(c.times) : std::string()) +
                  ", \"iocStatus\": 69, \"sense\": " + c.sense + "}]");
        ZV_SCSI_PASSTHRU_T *pt = nullptr;
        EXPECT_EQ(readStatusPage(pt), c.status);
        EXPECT_EQ(pt->scsiStatus, c.status ? 2 : 0);
        EXPECT_EQ(statusReads(), c.reads);
        exitLib();
    }
}

// A read that moves fewer bytes than asked ends in a data underrun: a success
// whose data size is what the drive gave.
TEST_F(IrScsi, ShortReadGivesTheBytesMoved) {
    start();
    buf_.assign(64 + 255, 0);
    ZV_SCSI_PASSTHRU_T *pt = reinterpret_cast<ZV_SCSI_PASSTHRU_T *>(buf_.data());
    pt->targetId = 0; // the drive
    pt->cmd = 1;
    pt->dir = ZV_DIR_READ;
    pt->timeout = 10;
    pt->cdbLength = 6;
    const U8 cdb[6] = {0x12, 0x01, 0x83, 0x00, 0xFF, 0};
    std::memcpy(pt->cdb, cdb, 6);
    pt->dataSize = 255;
    ASSERT_EQ(send(ZV_PASSTHRU_CMD_TYPE, ZV_SCSI_PASSTHRU, kCtrl, buf_.data(), static_cast<U32>(buf_.size())), 0u);
    EXPECT_EQ(count({"cdb=12018300ff00", "ioc=0x0045"}), 1u);
    EXPECT_EQ(pt->data[1], 0x83);
    EXPECT_EQ(pt->dataSize, pt->data[3] + 4u);
    EXPECT_LT(pt->dataSize, 255u);
    EXPECT_EQ(pt->scsiStatus, 0);
}

TEST_F(IrScsi, BothWaysDirectionIsRefusedWithoutASend) {
    start();
    ZV_SCSI_PASSTHRU_T *pt = nullptr;
    EXPECT_EQ(readStatusPage(pt, ZV_DIR_BOTH), 0x8104u);
    EXPECT_EQ(statusReads(), 0u);
}

// Inside a request that may hold, a status page or configuration page read
// before in the same generation is given back; a page write, or a new
// generation, reads it again, and outside such a request every read is sent.
TEST_F(IrScsi, ReadOncePerRequestThatMayHold) {
    start();
    const auto pageReads = [this] { return count({"action=1", "page=0x09.0"}); };
    U32 len = 76;
    U8 *page = static_cast<U8 *>(std::calloc(1, len));
    const auto readPage = [&] {
        std::memset(page, 0xEE, len);
        EXPECT_EQ(parvelir::ReadPage(kCtrl, &page, &len, 0x09, 0, 0, 0, ReadKind::RestsOn), 0u);
        return std::string(reinterpret_cast<const char *>(page), len);
    };
    const auto readStatus = [this] {
        ZV_SCSI_PASSTHRU_T *pt = nullptr;
        EXPECT_EQ(readStatusPage(pt), 0u);
        return std::string(reinterpret_cast<const char *>(pt->data), pt->dataSize);
    };
    const size_t before = pageReads();
    {
        Serving hold(true);
        const std::string first = readPage(), status = readStatus();
        EXPECT_EQ(readPage(), first);
        EXPECT_EQ(readStatus(), status);
        // Asked with another length (none and no buffer, or more than the
        // page has): the held page with its own length.
        for (const U32 callerLen : {0u, 100u}) {
            SCOPED_TRACE(callerLen);
            parvelir::ZV_IR_CMD_PARAM_T again;
            U8 *buffer = callerLen != 0 ? static_cast<U8 *>(std::calloc(1, callerLen)) : nullptr;
            parvelir::InitConfigRequest(&again, kCtrl, 0x09, 0, 0, 0, buffer, callerLen);
            EXPECT_EQ(parvelir::GetConfigPage(&again, 1, ReadKind::RestsOn), 0u);
            EXPECT_EQ(again.dataLen, len);
            if (again.pData != nullptr && again.dataLen == len) {
                EXPECT_EQ(std::string(reinterpret_cast<const char *>(again.pData), len), first);
            }
            std::free(again.pData);
        }
        EXPECT_EQ(pageReads(), before + 1);
        EXPECT_EQ(statusReads(), 1u);
        parvelir::ZV_IR_CMD_PARAM_T icp;
        parvelir::InitConfigRequest(&icp, kCtrl, 0x09, 0, 0, 0, page, len);
        parvelir::WriteConfigPage(&icp, 2);
        EXPECT_EQ(readPage(), first);
        EXPECT_EQ(readStatus(), status);
        EXPECT_EQ(pageReads(), before + 2);
        EXPECT_EQ(statusReads(), 2u);
        ++heldAnswers().generation;
        readPage();
        EXPECT_EQ(pageReads(), before + 3);
        // Sense from the enclosure (it changed): what was read before is
        // read again.
        refuse({{5, 0x24}});
        ZV_SCSI_PASSTHRU_T *refused = nullptr;
        EXPECT_EQ(readStatusPage(refused), 0x404Cu);
        EXPECT_EQ(statusReads(), 3u);
        readPage();
        EXPECT_EQ(pageReads(), before + 4);
        // That the controller has no such page is held too.
        const size_t absent = count({"page=0x09.3"});
        for (int i = 0; i < 2; ++i) {
            U8 *none = nullptr;
            U32 noneLen = 0;
            EXPECT_EQ(parvelir::ReadPage(kCtrl, &none, &noneLen, 0x09, 0, 3, 0, ReadKind::RestsOn), 0x4022u);
            std::free(none);
        }
        EXPECT_EQ(count({"page=0x09.3"}), absent + 1);
    }
    readPage();
    readStatus();
    EXPECT_EQ(pageReads(), before + 5);
    EXPECT_EQ(statusReads(), 4u);
    std::free(page);
}

// A page read with an action that is no read is refused before anything is sent.
TEST_F(IrScsi, ReadWithAWriteActionSendsNothing) {
    start();
    const size_t before = count({"page=0x09.6"});
    U8 *page = static_cast<U8 *>(std::calloc(1, 8));
    parvelir::ZV_IR_CMD_PARAM_T icp;
    parvelir::InitConfigRequest(&icp, kCtrl, 0x09, 6, 0, 0, page, 8);
    EXPECT_EQ(parvelir::GetConfigPage(&icp, 2, ReadKind::RestsOn), 0x8019u);
    EXPECT_EQ(count({"page=0x09.6"}), before);
    std::free(icp.pData);
}

} // namespace
} // namespace irlib
