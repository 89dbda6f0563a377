// Blocks of a virtual drive read through the logical-drive pass-through:
// the partition scan before destructive operations, and the creation time.
#include <cstdio>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "Controller.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "RaidManager.h"
#include "VdDataZfi.h"
#include "ZfiSend.h"

using kelvra::util::ByteReader;

namespace {

// Entries of a partition array the scan walks at most (65535 bytes).
const U64 kMaxGptEntries = 511;

// Compared with memcmp against the first 16 bytes of an entry, so the bytes stand here in the
// order they have on the drive.
const U8 kEfiSystem[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                           0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
const U8 kMsReserved[16] = {0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D,
                            0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};

// The century rule matters here: a U32 of seconds counted from 2000 reaches past 2100, which is no
// leap year, while 2000 is one.
bool leap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

} // namespace

// The getter's status is dropped: a size still 0 is taken as 512. scanPartitions needs that status
// and therefore asks the getter itself.
U16 VdDataZfi::readBlockSize() {
    U16 bs = 0;
    getBlockSizeOfVd(&bs);
    return bs == 0 ? 512 : bs;
}

// Sends one read command per block, so buffer must hold count times the block size. The first
// command that fails ends the loop with its status, and the blocks before it are already in the
// buffer. A count of 0 at a valid address succeeds without a command.
int VdDataZfi::readLBA(U8 *buffer, int lba, int count) {
    // The size comes from the LD information record; without one nothing is read.
    if (!buffer || !ldInfoPtr_ || lba < 0 || count < 0)
        return -1;
    U16 bs = readBlockSize();
    // Zero is ruled out first because size - 1 would wrap to the largest U64. Both operands are
    // non-negative ints widened to U64, so the sum cannot overflow. With a size of 1000, lba 999
    // passes with count 1 and fails with count 2.
    U64 size = ldInfoPtr_->size;
    if (size == 0 || static_cast<U64>(lba) > size - 1 || static_cast<U64>(lba) + static_cast<U64>(count) > size)
        return -1;
    // A size such as 520 is refused. scanPartitions tests for it before its first read, so this -1
    // does not turn up there as a failed scan.
    if (bs % 512 != 0)
        return -1;
    U8 target = static_cast<U8>(vdIdPtr_ ? vdIdPtr_->getTargetId() & 0xFF : 0);
    U32 at = static_cast<U32>(lba);
    for (int k = 0; k < count; ++k, ++at) {
        U8 cdb[10];
        zfi::read10Cdb(at, cdb);
        // Fresh for every command, and not looked at afterwards: the status alone decides.
        U8 sense[32] = {};
        DcdbZfiDpParams req(ZFI_CMD_OP_LD_SCSI, target, 0, sizeof cdb, cdb, bs, buffer + static_cast<size_t>(k) * bs,
                            ZFI_DIR_READ, sizeof sense, sense, 0, 0);
        int st = controllerPtr_ ? controllerPtr_->execute(&req) : -1;
        if (st != 0)
            return st;
    }
    return 0;
}

// A block that cannot be read fails the scan with its status; a table that
// is not there (no signature, no GUID partition table header behind a
// protective entry, an entry array beyond the drive) holds no partition, and
// what the MBR's entries found stays. A block size the pass-through cannot
// read, or an entry count beyond the array's bound, counts as data.
int VdDataZfi::scanPartitions() {
    // Every scan starts from "nothing found". A scan that fails midway can leave the flags half
    // set, so they count only when the status is 0.
    hasBootPartition_ = false;
    hasUserPartition_ = false;
    U16 t = vdIdPtr_ ? vdIdPtr_->getTargetId() : 0;
    U16 bsRead = 0;
    int st = getBlockSizeOfVd(&bsRead);
    if (st != 0)
        return st;
    U16 bs = bsRead == 0 ? 512 : bsRead;
    // A failed query is tolerated while a record is held all the same; its size then bounds the
    // reads below.
    st = getTzLdInfo();
    if (st != 0 && !ldInfoPtr_)
        return st;
    if (bs % 512 != 0) {
        hasUserPartition_ = true;
        return 0;
    }
    const U64 size = ldInfoPtr_->size;
    // Blocks inside the drive, read whole; those beyond it hold nothing.
    auto inside = [size](U64 lba, U64 count) { return lba < size && lba + count <= size; };
    std::vector<U8> block(bs > 4096 ? bs : 4096, 0);
    if (!inside(0, 1))
        return 0;
    if ((st = readLBA(block.data(), 0, 1)) != 0)
        return st;
    ByteReader b0(block.data(), bs);
    DEBUG_LOG(4, "VdDataZfi::scanPartitions ID=%d Sec0[508]=%d, Sec0[509]=%d", t, b0.u8(508), b0.u8(509));
    if (b0.u8(510) != 0x55 || b0.u8(511) != 0xAA)
        return 0;
    bool gpt = false;
    // The four 16-byte entries start at offset 446, so entry 2 lies at 478. A type of 0xEE ends
    // the walk and hands over to the GUID table; flags set by earlier entries remain.
    for (int e = 0; e < 4; ++e) {
        size_t o = 446 + 16 * e;
        if (b0.u8(o + 4) == 0xEE) {
            gpt = true;
            break;
        }
        // Counts when the start lies inside the drive and the length is not zero; the end is not
        // compared. Only an entry that passes this can set the boot flag, through its 0x80 mark.
        if (size > b0.le32(o + 8) && b0.le32(o + 12) != 0) {
            hasUserPartition_ = true;
            if (b0.u8(o) == 0x80)
                hasBootPartition_ = true;
        }
    }
    DEBUG_LOG(4, "VdDataZfi::scanPartitions _hasUserPartition=%d, _hasBootPartition=%d hasGPT=%d\n", hasUserPartition_,
              hasBootPartition_, gpt);
    if (!gpt || !inside(1, 1))
        return 0;
    std::fill(block.begin(), block.end(), 0);
    if ((st = readLBA(block.data(), 1, 1)) != 0)
        return st;
    if (std::memcmp(block.data(), "EFI PART", 8) != 0)
        return 0;
    ByteReader h(block.data(), bs);
    U64 entryLba = h.le64(72) & 0xFFFFFFFFull;
    U64 entries = h.le32(80);
    // 511 entries are still walked; 512 answer "user partition" without the array being read.
    if (entries > kMaxGptEntries) {
        hasUserPartition_ = true;
        return 0;
    }
    // Rounded up to whole blocks: 128 entries make 16384 bytes, which is 32 blocks of 512 or 4 of
    // 4096. No entries give 0 blocks, and then neither the read nor the loop below runs.
    U64 blocks = (entries * 128 + bs - 1) / bs;
    if (blocks != 0 && !inside(entryLba, blocks))
        return 0;
    std::vector<U8> table(static_cast<size_t>(blocks * bs), 0);
    if (blocks && (st = readLBA(table.data(), static_cast<int>(entryLba), static_cast<int>(blocks))) != 0)
        return st;
    ByteReader a(table.data(), table.size());
    for (U64 e = 0; e < entries && a.has(static_cast<size_t>(e * 128), 128); ++e) {
        const U8 *entry = table.data() + e * 128;
        if (std::memcmp(entry, kMsReserved, 16) == 0)
            continue;
        // Sets the boot flag alone. The continue keeps this entry from counting as user data, as
        // the one above does for a reserved partition.
        if (std::memcmp(entry, kEfiSystem, 16) == 0) {
            hasBootPartition_ = true;
            DEBUG_LOG(4, "VdDataZfi::scanPartitions GPTPartArr[i].TypeGUID=%d boot matched \n", static_cast<int>(e));
            continue;
        }
        U64 first = a.le64(static_cast<size_t>(e * 128 + 32)), last = a.le64(static_cast<size_t>(e * 128 + 40));
        // An unused entry of zeros fails on last > first. Both ends must lie inside the drive:
        // with a size of 1000, 34 to 999 counts and 34 to 1000 does not.
        if (last > first && size > first && size > last) {
            hasUserPartition_ = true;
            DEBUG_LOG(4,
                      "VdDataZfi::scanPartitions vdsz=%ld GPTPartArr[i].lastLBA=%ld GPTPartArr[i].FirstLBA =%ld user "
                      "matched \n",
                      static_cast<long>(size), static_cast<long>(last), static_cast<long>(first));
        }
    }
    return 0;
}

// Scans the drive anew on each call. A failure status takes precedence over the flag, so a caller
// testing for nonzero treats an unreadable drive like one with a partition.
int VdDataZfi::hasBootPartition() {
    int st = scanPartitions();
    return st != 0 ? st : hasBootPartition_ ? 1 : 0;
}

int VdDataZfi::hasUserPartition() {
    int st = scanPartitions();
    return st != 0 ? st : hasUserPartition_ ? 1 : 0;
}

// A boot partition found only through its GUID does not count here, as it leaves the user flag
// unset.
int VdDataZfi::isOSVD() { return hasUserPartition(); }

// The answer is preset to true and replaced only after a complete scan, so a caller that ignores
// the status sees an unreadable drive as occupied.
int VdDataZfi::readVdPartitions(bool *osOrFs) {
    *osOrFs = true;
    const int st = scanPartitions();
    if (st == 0)
        *osOrFs = hasUserPartition_;
    return st;
}

// Counts seconds from 2000-01-01 00:00:00. 31622400 seconds are 366 days: the loop takes 365, then
// one more for the leap year 2000, and leaves day 0 of 2001, shown as 1 January.
int VdDataZfi::InterpretDate(U32 seconds, TZ_TIME_STAMP *out) {
    if (!out)
        return -1;
    U32 days = seconds / 86400;
    U32 rest = seconds - days * 86400;
    U32 hour = rest / 3600;
    rest -= hour * 3600;
    U32 minute = rest / 60;
    U32 second = rest - minute * 60;
    unsigned year = 2000;
    while (days >= 365) {
        // Day 365 of a leap year is its 31 December. Without this break days would drop to 0 and
        // the extra decrement would wrap the unsigned value, sending the loop on through the
        // years.
        if (days == 365 && leap(year))
            break;
        days -= 365;
        if (leap(year))
            --days;
        ++year;
    }
    static const U8 lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned month = 1;
    // January and February are taken off by hand because of the leap day, so the table is read
    // from March on. In 2000, day 60 becomes 29, then 0, which is 1 March.
    if (days >= 31) {
        days -= 31;
        month = 2;
        U32 feb = leap(year) ? 29 : 28;
        if (days >= feb) {
            days -= feb;
            month = 3;
            while (month < 12 && days >= lengths[month - 1]) {
                days -= lengths[month - 1];
                ++month;
            }
        }
    }
    std::memset(out, 0, sizeof *out);
    out->year = static_cast<U16>(year);
    out->month = static_cast<U8>(month);
    out->day = static_cast<U8>(days + 1);
    out->hour = static_cast<U8>(hour);
    out->min = static_cast<U8>(minute);
    out->sec = static_cast<U8>(second);
    return 0;
}

// Both buffers must hold 16 bytes. On a nonzero return their content is not to be used;
// detailProps puts "N/A" in its place.
int VdDataZfi::getVdCreatedDateTime(char *date, char *time) {
    if (!date || !time)
        return -1;
    int st = getTzLdInfo();
    if (st != 0)
        return st;
    // Four bytes, highest first, give the seconds. 00 01 51 80 is 86400, one day, and comes out as
    // "02-01-2000" and "12:00:00 AM".
    const U8 *p = ldInfoPtr_->logicalVPDPage83 + 16;
    U32 t = (static_cast<U32>(p[0]) << 24) | (static_cast<U32>(p[1]) << 16) | (static_cast<U32>(p[2]) << 8) | p[3];
    // A top byte of 0xFF is answered with a text and success, whereas the 0 below is a failure.
    if (t >= 0xFF000000u) {
        std::strcpy(date, "N/A");
        std::strcpy(time, "N/A");
        return 0;
    }
    if (t == 0)
        return -1;
    TZ_TIME_STAMP ts;
    InterpretDate(t, &ts);
    const char *suffix = ts.hour >= 12 ? "PM" : "AM";
    // Hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM.
    int shown = (ts.hour == 0 || ts.hour == 12) ? 12 : ts.hour % 12;
    std::snprintf(date, 16, "%02d-%02d-%02d", ts.day, ts.month, ts.year);
    std::snprintf(time, 16, "%02d:%02d:%02d %s", shown, ts.min, ts.sec, suffix);
    DEBUG_LOG(3, "VdDataZfi::getVdCreatedDateTime ID=%d date=%s time=%s", vdIdPtr_ ? vdIdPtr_->getTargetId() : 0, date,
              time);
    return 0;
}
