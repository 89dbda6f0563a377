// Every read of the RAID family names its object, and a failure stays with
// it: the DCMD object table covers every opcode the tool knows that reads,
// the request cache names the object of every pass-through kind and
// controller record, and the failed-read record refuses a write and fails
// an answer only by a failure of an object they rest on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DcmdTable.h"
#include "FailedReads.h"
#include "LibRequestCache.h"
#include "ZvLibCmd.h"

namespace {

// Bytes not given stay zero. The copy has no bound of its own, so a caller must not pass more
// bytes than the mailbox holds.
DCMD_MBOX mboxOf(std::vector<U8> bytes) {
    DCMD_MBOX m;
    std::memset(&m, 0, sizeof m);
    if (!bytes.empty())
        std::memcpy(m.b, bytes.data(), bytes.size());
    return m;
}

std::string nameOf(const ReadObject &o) { return o.kind == ReadObject::kUnnamed ? "unnamed" : o.name(); }

// Whether an opcode reads: its direction in its table (the private
// variant's for the opcodes that table lists).
bool reads(U32 opcode) {
    // The length asked for with size 0 serves only as a membership test: whether the private table
    // lists the opcode decides which table gives the direction.
    const U8 dir = zfi::dcmdPrivateDataLength(opcode, 0) != zfi::DCMD_LENGTH_UNLISTED
                       ? zfi::dcmdPrivateDirection(opcode)
                       : zfi::dcmdDirection(opcode);
    // An opcode that moves data both ways counts as a read too, since its answer can fail like any
    // other.
    return dir == ZFI_DIR_READ || dir == ZFI_DIR_BOTH;
}

TEST(ReadObjects, EveryKnownOpcodeThatReadsHasAnObject) {
    const std::vector<U32> known = zfi::dcmdKnownOpcodes();
    // Without a lower bound an empty or shortened opcode list would let the loop below pass with
    // little or nothing checked.
    ASSERT_GT(known.size(), 300u);
    // Opcodes of the catalogue and of each table are among them.
    for (U32 op : {static_cast<U32>(TZ_DCMD_PD_GET_INFO), static_cast<U32>(TZ_LD_BBM_LOG_LIST_GET), 0x010E8481u,
                   0x010EE100u, 0x0200E100u, 0xF0010100u})
        EXPECT_NE(std::find(known.begin(), known.end(), op), known.end()) << std::hex << op;
    size_t readsSeen = 0;
    for (U32 op : known) {
        if (!reads(op))
            continue;
        ++readsSeen;
        bool declared = false;
        // The mailbox is all zero because only the declaration matters here; which object a
        // mailbox selects is the next test's subject.
        zfi::dcmdObject(op, mboxOf({}), &declared);
        EXPECT_TRUE(declared) << "no object declared for the read 0x" << std::hex << op;
    }
    // Guards the filter: if reads() turned down nearly everything, no expectation above would run
    // and the test would still pass.
    EXPECT_GT(readsSeen, 150u);
}

TEST(ReadObjects, TheMailboxNamesTheDeviceOrVirtualDrive) {
    // Mailbox bytes are little-endian, so {0x2C, 0x01} is 0x012C, device 300, which an 8-bit id
    // would cut to 44. For the drive error statistics byte 1 tells the forms apart: with 1 the
    // device id follows in bytes 2 and 3 (0x0C, drive 12), with 2 the mailbox gives a slot and an
    // enclosure, and the expected object is any device.
    const struct {
        const char *what;
        U32 opcode;
        std::vector<U8> mbox;
        ReadObject object;
    } cases[] = {
        {"drive information", TZ_DCMD_PD_GET_INFO, {0x11, 0x00}, ReadObject::device(17)},
        {"an enclosure's record", TZ_DCMD_PD_GET_INFO, {0xFC, 0x00}, ReadObject::device(252)},
        {"a device id above 255", TZ_DCMD_PD_GET_INFO, {0x2C, 0x01}, ReadObject::device(300)},
        {"drive progress", TZ_DCMD_PD_GET_PROGRESS, {0x0A, 0x00}, ReadObject::device(10)},
        {"drive allowed operations", TZ_DCMD_PD_GET_ALLOWED_OPS, {0x0B, 0x00}, ReadObject::device(11)},
        {"drive error statistics by device", TZ_DCMD_PD_ERROR_STATS, {0, 1, 0x0C, 0}, ReadObject::device(12)},
        {"slot error statistics", TZ_DCMD_PD_ERROR_STATS, {0, 2, 3, 0, 0xFC, 0}, ReadObject::any(ReadObject::kDevice)},
        {"the drive list", TZ_DCMD_PD_GET_LIST, {}, ReadObject::list(ReadObject::kDrives)},
        {"virtual drive information", TZ_DCMD_LD_GET_INFO, {0x01}, ReadObject::vd(1)},
        {"virtual drive progress", TZ_DCMD_LD_PROGRESS, {0x00}, ReadObject::vd(0)},
        {"virtual drive allowed operations", TZ_DCMD_LD_GET_ALLOWED_OPS, {0x02}, ReadObject::vd(2)},
        {"the virtual-drive list", TZ_DCMD_LD_GET_LIST, {0x01}, ReadObject::list(ReadObject::kVds)},
        {"the pinned-cache list", TZ_DCMD_LD_GET_PINNED_LIST, {}, ReadObject::record(ReadObject::kPinnedCache)},
        {"the configuration", TZ_DCMD_CFG_READ, {0x01}, ReadObject::list(ReadObject::kConfiguration)},
        {"the foreign scan", TZ_DCMD_SCAN_FOR_FOREIGN_CONFIGS, {}, ReadObject::foreign()},
        {"the foreign read", TZ_DCMD_CFG_FOREIGN_READ, {0xFF}, ReadObject::foreign()},
        {"the enclosure list", TZ_DCMD_ENCL_GET_LIST, {}, ReadObject::list(ReadObject::kEnclosures)},
        {"controller information", TZ_DCMD_CTRL_GET_INFO, {0x01}, ReadObject::controller()},
        {"the OEM record", 0x010E8481, {}, ReadObject::controller()},
        {"controller properties", TZ_DCMD_CTRL_PROPERTIES_GET, {}, ReadObject::record(ReadObject::kProperties)},
        {"the alarm", TZ_DCMD_CTRL_ALARM_GET, {}, ReadObject::record(ReadObject::kAlarm)},
        {"the battery", TZ_DCMD_BBU_GET_STATUS, {}, ReadObject::record(ReadObject::kBattery)},
        {"the energy pack's gauge", 0x010EE100, {}, ReadObject::record(ReadObject::kBattery)},
        {"the cache flash", TZ_DCMD_CTRL_FLASH_COMP_INFO_GET, {}, ReadObject::record(ReadObject::kFlash)},
        {"the BIOS data", TZ_DCMD_CTRL_BIOS_DATA_GET, {}, ReadObject::record(ReadObject::kBios)},
    };
    for (const auto &c : cases) {
        // Reset for every case, so that a declaration seen in one row cannot carry over to the
        // next.
        bool declared = false;
        const ReadObject o = zfi::dcmdObject(c.opcode, mboxOf(c.mbox), &declared);
        EXPECT_TRUE(declared) << c.what;
        EXPECT_TRUE(o == c.object) << c.what << ": " << nameOf(o) << ", not " << nameOf(c.object);
    }
}

// A request of a kind, with the first bytes of what it carries.
ZV_LIB_CMD_PARAM_T request(U8 type, U8 cmd) {
    // Everything but the type and the command stays zero, so the object found can depend only on
    // these two and on the bytes passed beside the request.
    ZV_LIB_CMD_PARAM_T r;
    std::memset(&r, 0, sizeof r);
    r.cmdType = type;
    r.cmd = cmd;
    return r;
}

TEST(ReadObjects, EveryPassThroughKindAndControllerReadHasAnObject) {
    // Walks the kinds by number from 0 to the named constant, so a kind numbered above it would go
    // untested until this bound is raised.
    for (unsigned cmd = 0; cmd <= ZV_ISTWI_READ_WRITE_TOOLBOX_PASSTHRU; ++cmd) {
        // What each kind carries first: a firmware command's record, else
        // the device it addresses (17).
        std::vector<U8> asked(sizeof(ZV_DCMD_INPUT_T), 0);
        // A firmware command names its device indirectly, through opcode and mailbox, so it needs
        // a whole input record; the buffer above has exactly that size. Writing s[0] fills the
        // first two mailbox bytes with 17.
        if (cmd == ZV_DCMD_PASSTHRU) {
            ZV_DCMD_INPUT_T in;
            std::memset(&in, 0, sizeof in);
            in.opCode = TZ_DCMD_PD_GET_INFO;
            in.mbox.s[0] = 17;
            std::memcpy(asked.data(), &in, sizeof in);
        } else {
            // With the bytes after it zero, this reads as 17 whether the kind holds its device id
            // in one byte or in a little-endian word.
            asked[0] = 17;
        }
        bool declared = false;
        const ReadObject o =
            LibRequestCache::readObject(request(ZV_PASSTHRU_CMD_TYPE, static_cast<U8>(cmd)), asked, &declared);
        EXPECT_TRUE(declared) << "pass-through kind " << cmd;
        // Only these four kinds are held to device 17; for the others it is enough that an object
        // is declared.
        if (cmd == ZV_DCMD_PASSTHRU || cmd == ZV_SCSI_PASSTHRU || cmd == ZV_STP_PASSTHRU ||
            cmd == ZV_NVME_ENCAP_PASSTHRU) {
            EXPECT_TRUE(o == ReadObject::device(17)) << "pass-through kind " << cmd << ": " << nameOf(o);
        }
    }
    // Every request of the controller that only reads, as the cache lists them.
    size_t readsSeen = 0;
    // 256 values cover the whole U8 command, so a read newly listed by onlyReads() is tested here
    // without touching this loop.
    for (unsigned cmd = 0; cmd < 256; ++cmd) {
        const ZV_LIB_CMD_PARAM_T r = request(ZV_CTRL_CMD_TYPE, static_cast<U8>(cmd));
        if (!LibRequestCache::onlyReads(r))
            continue;
        ++readsSeen;
        bool declared = false;
        LibRequestCache::readObject(r, {}, &declared);
        EXPECT_TRUE(declared) << "controller request " << cmd;
    }
    EXPECT_GT(readsSeen, 10u);
    // Starts out true so that the expectation holds only if readObject() itself writes false.
    bool declared = true;
    LibRequestCache::readObject(request(ZV_PD_CMD_TYPE, ZV_GET_PD_INFO), {}, &declared);
    EXPECT_FALSE(declared) << "the IT and IR libraries' own requests name no object";
}

// The failed-read record of one answer, as the front end opens it.
class Answer {
public:
    // The failed-read record is shared by all tests in the process, so it is emptied on both sides
    // of an answer. The member below is constructed before this clear and destroyed after the one
    // in the destructor, so both clears run while the answer is open.
    Answer() { failedReads().clear(); }
    ~Answer() { failedReads().clear(); }
    FailedReads::Open open;
};

const ReadObject kDrive10 = ReadObject::device(10), kDrive11 = ReadObject::device(11), kVd0 = ReadObject::vd(0),
                 kVd1 = ReadObject::vd(1);

TEST(ReadObjects, AFailureFailsOnlyWhatRestsOnIt) {
    // Each case notes one failure and asks two questions. failsAnswer is what pending() should say
    // of the rows, refusesWrite what refusing() should say of the write. They can differ: with
    // volume 0 failed, rows for volumes 0 and 1 and a write to volume 1, the answer fails but the
    // write may go ahead.
    const struct {
        const char *what;
        ReadObject failed;
        ReadObjects rows; // empty: the answer names no object
        // Empty means that no scope is opened for the write, which then rests on whatever the
        // answer's rows rest on.
        ReadObjects write;
        bool failsAnswer, refusesWrite;
    } cases[] = {
        {"an answer that names nothing rests on every read", kDrive10, {}, {}, true, true},
        {"a row of the drive", kDrive10, {kDrive10}, {kDrive10}, true, true},
        {"a row of another drive", kDrive10, {kDrive11}, {kDrive11}, false, false},
        {"another volume's write", kVd0, {kVd0, kVd1}, {kVd1}, true, false},
        {"the volume's own write", kVd0, {kVd0, kVd1}, {kVd0}, true, true},
        {"a row naming every drive", kDrive10, {ReadObject::any(ReadObject::kDevice)}, {}, true, true},
        {"every record, a drive's read", kDrive10, {ReadObject::any(ReadObject::kRecord)}, {}, false, false},
        {"the controller's information, whatever is named",
         ReadObject::controller(),
         {kDrive11},
         {kDrive11},
         true,
         true},
        {"a read that names no object, whatever is named", ReadObject::unnamed(), {kDrive11}, {kDrive11}, true, true},
        {"a list a row rests on",
         ReadObject::list(ReadObject::kVds),
         {kVd1, ReadObject::list(ReadObject::kVds)},
         {},
         true,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // pending() is asked in an answer of its own, before any refusing() call, because a
            // refusal itself makes the answer fail and would hide a wrong result here.
            Answer a;
            failedReads().note(1, 0x2D, "a read", c.failed);
            // Skipped for empty rows, to leave the record in the state of an answer that has named
            // nothing, where every failure counts.
            if (!c.rows.empty())
                failedReads().restsOn(c.rows);
            EXPECT_EQ(failedReads().pending() != nullptr, c.failsAnswer);
        }
        {
            Answer a;
            failedReads().note(1, 0x2D, "a read", c.failed);
            if (!c.rows.empty())
                failedReads().restsOn(c.rows);
            // Held by pointer so that the scope is optional and yet lasts through the calls below;
            // an object declared inside an if would end before refusing() is asked.
            std::unique_ptr<WriteRestsOn> w(c.write.empty() ? nullptr : new WriteRestsOn(c.write));
            const FailedRead *f = failedReads().refusing();
            EXPECT_EQ(f != nullptr, c.refusesWrite);
            // A refused write fails the answer with its read.
            if (f != nullptr) {
                EXPECT_TRUE(failedReads().pending() != nullptr);
                // The status given to note() has to come back unchanged, which shows that the
                // answer fails with the read's own error and not with a general one.
                EXPECT_EQ(failedReads().pending()->status, 0x2Du);
            }
        }
    }
}

TEST(ReadObjects, EveryRowAndWriteRestsOnWhatAllOfThemRestOn) {
    Answer a;
    failedReads().note(1, 0x2D, "the enclosure's record", ReadObject::device(252));
    // Adds the enclosure to whatever is named later, but does not itself count as naming a row.
    failedReads().allRestOn({ReadObject::device(252)});
    // Nothing named yet: every read.
    EXPECT_NE(failedReads().pending(), nullptr);
    // The write names only drive 10, yet the failure of device 252 must refuse it, because
    // allRestOn() reaches into write scopes as well.
    const WriteRestsOn w({kDrive10});
    EXPECT_NE(failedReads().refusing(), nullptr);
}

TEST(ReadObjects, AReadTheCallerHandlesFailsNothing) {
    {
        Answer a;
        // The callback's result passes through as 7, while both failures noted inside, the plain
        // one and the inconsistent record, are gone once it returns.
        const int got = handledRead([] {
            failedReads().note(1, 3, "the alarm", ReadObject::record(ReadObject::kAlarm));
            failedReads().inconsistent("a record that cannot be so", true, ReadObject::record(ReadObject::kAlarm));
            return 7;
        });
        EXPECT_EQ(got, 7);
        EXPECT_EQ(failedReads().pending(), nullptr);
        EXPECT_EQ(failedReads().refusing(), nullptr);
    }
    {
        // A failure row of the drive carries its failures; another's stays.
        Answer a;
        failedReads().note(1, 2, "drive 10", kDrive10);
        failedReads().note(2, 2, "drive 10 again", kDrive10);
        failedReads().note(3, 2, "drive 11", kDrive11);
        // Drops both failures of drive 10, not just the first, so the one left pending is drive
        // 11's.
        failedReads().answerAbout(kDrive10);
        // Has to be fatal, since the next line dereferences the pointer.
        ASSERT_NE(failedReads().pending(), nullptr);
        EXPECT_TRUE(failedReads().pending()->object == kDrive11);
    }
    {
        // The writes of a scope that ended rest on the answer's rows again.
        Answer a;
        failedReads().note(1, 2, "drive 10", kDrive10);
        failedReads().restsOn({kDrive10});
        {
            // While this scope lives, the write rests on drive 11 alone and the failure of drive
            // 10 does not touch it. Its end brings back the rows named before, so the same
            // question gets the opposite answer below.
            const WriteRestsOn w({kDrive11});
            EXPECT_EQ(failedReads().refusing(), nullptr);
        }
        EXPECT_NE(failedReads().refusing(), nullptr);
    }
}

} // namespace
