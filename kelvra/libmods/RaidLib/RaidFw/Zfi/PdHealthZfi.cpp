// Health data of a drive: the record's counters and temperature, power-on
// hours through the self test and the drive's logs, SATA identity, SMART
// commands and the controller's performance monitoring data.
#include <cstring>
#include <memory>

#include "Controller.h"
#include "DataProvider.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "KlvSeams.h"
#include "PdDataZfi.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

namespace {
// Compared with the four-bit field that getPDPowerOnHours takes from bits 12 to 15 of pdType: a
// pdType of 0x3000 yields 3, kIntfSata.
const U8 kIntfSas = 2;
const U8 kIntfSata = 3;
const U8 kIntfNvme = 5;
const char *const kPohUnavailable = "Unable to retrieve accumulated power on hours from the drive";
} // namespace

// Loads the SMART record once and keeps it in tzPdDFFInfoPtr_. Later calls return 0 without asking
// the controller again, so the values stay those of the first successful read. Without a drive
// record the result is -1.
int PdDataZfi::getTzPdDFFInfo() {
    if (!pdIdZfiPtr_)
        return -1;
    if (tzPdDFFInfoPtr_)
        return 0;
    // The local pointer owns the buffer until the command succeeds. On failure it is freed and the
    // member stays null, so the next call tries again.
    std::unique_ptr<TZ_PD_SMART_INFO> rec(new TZ_PD_SMART_INFO);
    std::memset(rec.get(), 0, sizeof *rec);
    U16 id = pdIdZfiPtr_->getDeviceId();
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_GET_SMART_INFO, zfi::mboxS0(id), rec.get(), sizeof *rec);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getTzPdDFFInfo) calling TZ_DCMD_PD_GET_SMART_INFO returned with=%d", id,
              st);
    if (st == 0)
        tzPdDFFInfoPtr_ = std::move(rec);
    return st;
}

// Generates a getter that copies one field out of the record loaded by getTzPdInfo. On failure the
// status is returned and *v is left as it was.
#define KV_PD_COUNTER(N, T, FIELD)                                                                                     \
    int PdDataZfi::N(T *v) {                                                                                           \
        int st = getTzPdInfo();                                                                                        \
        if (st != 0)                                                                                                   \
            return st;                                                                                                 \
        *v = tzPdInfoPtr_->FIELD;                                                                                      \
        DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::" #N ") value=%d", pdIdZfiPtr_->getDeviceId(),                     \
                  static_cast<int>(*v));                                                                               \
        return 0;                                                                                                      \
    }

KV_PD_COUNTER(getMediaErrorCount, U32, mediaErrCount)
KV_PD_COUNTER(getOtherErrorCount, U32, otherErrCount)
KV_PD_COUNTER(getPredFailCount, U32, predFailCount)
KV_PD_COUNTER(getLastPredFailEventSeqnum, U32, lastPredFailEventSeqNum)
KV_PD_COUNTER(getPdTemperatureValue, U8, temperature)

int PdDataZfi::isPdServiceable(bool *v) {
    int st = getTzPdDFFInfo();
    if (st != 0)
        return st;
    *v = tzPdDFFInfoPtr_->ssmFlashSmart.status.serviceable != 0;
    return 0;
}

// Sends LOG SENSE for the temperature page: 0x4D in byte 2 is page 0x0D with the current-values
// bits 0x40. Bytes 7 and 8 ask for 0x0020 = 32 bytes, so buffer must hold at least that many.
int PdDataZfi::getPdTemparatureData(U8 *buffer) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getPdTemparatureData) ", pdIdZfiPtr_->getDeviceId());
    U8 cdb[10] = {0x4D, 0x00, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00};
    return sendCdb(cdb, sizeof cdb, buffer, 32, ZFI_DIR_READ);
}

// Reads 32 bytes of the self-test results log page, 0x10, into buffer. The status is narrowed to
// 16 bits, so -1 arrives as 65535; test the result for nonzero, not for negative.
U16 PdDataZfi::getSASPdPOH(U8 *buffer) {
    int st = getTzPdInfo();
    if (st != 0)
        return static_cast<U16>(st);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getSASPdPOH) ", pdIdZfiPtr_->getDeviceId());
    U8 cdb[10] = {0x4D, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00};
    return static_cast<U16>(sendCdb(cdb, sizeof cdb, buffer, 32, ZFI_DIR_READ));
}

// Fetches fixed-format sense data and splits out the key (low four bits of byte 2) and the two
// additional codes (bytes 12 and 13). When the command fails the three outputs keep their old
// values and errMsg is set.
U16 PdDataZfi::requestSenseData(U16 deviceId, int *senseKey, int *asc, int *ascq, std::string &errMsg) {
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::requestSenseData) ", deviceId);
    U8 data[512] = {};
    // The allocation length of 0x14 asks for 20 bytes, enough to reach byte 13.
    U8 cdb[6] = {0x03, 0x00, 0x00, 0x00, 0x14, 0x00};
    int st = sendCdbTo(deviceId, cdb, sizeof cdb, data, 256, ZFI_DIR_READ);
    if (st != 0) {
        errMsg = "Unable to retrieve the sense data from the drive";
        return static_cast<U16>(st);
    }
    *senseKey = data[2] & 0x0F;
    *asc = data[12];
    *ascq = data[13];
    return 0;
}

// Big-endian pair: 0x01 0x2C gives 300. Reads offset and offset + 1, so both must lie inside data.
U64 PdDataZfi::extractPOHFromInquiryData(const U8 *data, size_t offset) {
    return (static_cast<U64>(data[offset]) << 8) | data[offset + 1];
}

// Unless ignore is set, first runs a self test and blocks until it ends, then reads the hours from
// the SMART attributes (SATA without a bridge) or from the self-test log page (SAS and NVMe). That
// page stamps hours per test, so with ignore set the figure is that of a test already recorded.
// *poh is written just before the successful return.
int PdDataZfi::getPDPowerOnHours(U64 *poh, std::string &errorMsg, bool ignore) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    // This exit and the one above leave errorMsg untouched, so a caller can get an error without a
    // text.
    if (ZfiDataProvider::getInstance(255) == nullptr)
        return -1;
    const U16 id = pdIdZfiPtr_->getDeviceId();
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getPDPowerOnHours) ", id);
    const TZ_PD_INFO &rec = *tzPdInfoPtr_;
    const U8 intf = static_cast<U8>((rec.state.ddf.pdType >> 12) & 0xF);
    if (!ignore) {
        // SEND DIAGNOSTIC with self-test code 1 in the top three bits of byte 1 (0x20), the
        // background short test. The drive answers before the test is over, which is why the sense
        // data is polled below.
        U8 diag[6] = {0x1D, 0x20, 0x00, 0x00, 0x00, 0x00};
        U8 scratch[256] = {};
        st = sendCdb(diag, sizeof diag, scratch, sizeof scratch, ZFI_DIR_NONE);
        if (st != 0) {
            errorMsg = "Self test failed or un-supported on the drive.";
            return st;
        }
        // The drive reports the test in progress as not ready, 04h/09h. A
        // drive that never stops doing so counts as a failed test.
        int key = -1, asc = 0, ascq = 0;
        U16 sense = requestSenseData(id, &key, &asc, &ascq, errorMsg);
        unsigned rounds = 0;
        while (sense == 0 && key == 2 && asc == 0x04 && ascq == 0x09) {
            // Counted before the comparison, so the loop sleeps MAX_SELF_TEST_POLLS times, three
            // seconds each, before giving up.
            if (++rounds > MAX_SELF_TEST_POLLS) {
                errorMsg = "Self test failed on the drive";
                return -1;
            }
            kelvra::seams::sleepMs(3000);
            sense = requestSenseData(id, &key, &asc, &ascq, errorMsg);
        }
        // The loop also ends when the sense request fails or other sense data turns up. Sense key
        // 0 is the one outcome taken as a pass, and the text set by requestSenseData is replaced
        // here.
        if (sense != 0 || key != 0) {
            errorMsg = "Self test failed on the drive";
            return -1;
        }
        errorMsg.clear();
    }
    // Stays 0, and is returned as success, when the SATA table has no attribute 9.
    U64 value = 0;
    // A SATA drive behind a bridge does not enter here; it falls to the next branch and is
    // reported as unsupported.
    if (intf == kIntfSata && rec.satBridgeExists == 0) {
        // Register FIS for SMART READ DATA: command 0xB0, feature 0xD0, the signature 0x4F/0xC2
        // that SMART commands require, and a count of one sector in byte 12.
        U8 fis[20] = {0x27, 0x80, 0xB0, 0xD0, 0x00, 0x4F, 0xC2, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        U8 data[512] = {};
        st = sendFis(fis, data, sizeof data, ZFI_DIR_READ, 0x11);
        if (st != 0) {
            errorMsg = kPohUnavailable;
            return st;
        }
        // The table holds 30 entries of 12 bytes from byte 2 on, so the last one ends at byte 362
        // of the 512. Attribute 9 is power-on hours; if it occurred twice, the later entry would
        // win.
        for (size_t e = 0; e < 30; ++e) {
            const U8 *a = data + 2 + 12 * e;
            if (a[0] != 9)
                continue;
            // Little-endian raw value: 0x10 0x27 0x00 0x00 gives 10000 hours. The top byte is
            // widened before the shift, since a set high bit would otherwise spread through the
            // upper half of the U64.
            U64 hours = a[5] | (a[6] << 8) | (a[7] << 16) | (static_cast<U64>(a[8]) << 24);
            // The next three bytes are taken as milliseconds and cut to whole hours. Their
            // maximum, 16777215, divided by 3600000 is 4.66, so this adds 0 to 4 hours.
            U32 fraction = a[9] + (a[10] << 8) + (a[11] << 16);
            value = hours + static_cast<U64>(static_cast<float>(fraction) / 3600000.0f);
        }
    } else if (intf != kIntfSas && intf != kIntfNvme) {
        errorMsg = "Un-supported drive";
        return -1;
    } else {
        // Any answer other than 1 counts as unsupported, including an error status from the query.
        if (isDriveLogPageSupported(0x10) != 1) {
            errorMsg = "Un-supported drive option";
            return -1;
        }
        U8 page[32] = {};
        U16 s = getSASPdPOH(page);
        if (s != 0) {
            errorMsg = kPohUnavailable;
            return s;
        }
        // After the 4-byte page header and 4-byte parameter header, byte 8 holds the status of the
        // most recent test and bytes 10 and 11 its hours. Zero hours are accepted only if byte 8
        // is 0x20, a background short test completed without error; otherwise the entry counts as
        // absent.
        if (page[10] != 0 || page[11] != 0) {
            value = extractPOHFromInquiryData(page, 10);
        } else if (page[8] != 0x20) {
            errorMsg = kPohUnavailable;
            return -1;
        }
    }
    *poh = value;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getPDPowerOnHours) poh=%lx", id, static_cast<unsigned long>(value));
    return 0;
}

int PdDataZfi::getSATAIdentifyData(U8 *buffer) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getSATAIdentifyData) ", pdIdZfiPtr_->getDeviceId());
    if (ZfiDataProvider::getInstance(255) == nullptr)
        return -1;
    // ATA PASS-THROUGH (12) wrapping IDENTIFY DEVICE (0xEC): protocol PIO data-in, direction from
    // the device. The reply is one 512-byte sector, which buffer must be able to hold.
    U8 cdb[12] = {0xA1, 0x08, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00, 0x00};
    return sendCdb(cdb, sizeof cdb, buffer, 512, ZFI_DIR_READ);
}

// Packs three identity strings into block back to back, without a terminator: serial at 0, model
// at 20, firmware at 60. The caller must provide 68 bytes; *count is set only on success.
int PdDataZfi::getSATAPDRevision(U8 *block, U8 *count) {
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getSATAPDRevision) ", pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0);
    U8 id[512] = {};
    int st = getSATAIdentifyData(id);
    if (st != 0)
        return st;
    // Serial number (words 10-19), model (27-46), firmware revision (23-26),
    // each word's two bytes exchanged.
    static const struct { size_t from, len; } parts[] = {{20, 20}, {54, 40}, {46, 8}};
    // Flipping the lowest bit of i swaps each pair: i = 0 reads byte 21 and i = 1 reads byte 20
    // for the serial. The lengths are even, so the swap never leaves a field.
    size_t at = 0;
    for (const auto &p : parts)
        for (size_t i = 0; i < p.len; ++i)
            block[at++] = id[p.from + (i ^ 1)];
    *count = 68;
    return 0;
}

// Builds the FIS for one SMART command and sends it. A failed send is reported as 1, whatever its
// status; a failure to load the drive record keeps its own status.
int PdDataZfi::HandleSmartCommand(Commands command, bool dataTransfer, U8 *buffer, U32 size) {
    int st = getTzPdInfo();
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::HandleSmartCommand) ", pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0);
    if (st != 0)
        return st;
    U8 fis[20] = {0x27, 0x80, 0xB0};
    U32 flags = 0x11;
    U8 dir = ZFI_DIR_READ;
    switch (command) {
    case SMART_READ_VALUES:
        fis[3] = 0xD0;
        break;
    case SMART_READ_THRESHOLDS:
        fis[3] = 0xD1;
        break;
    case SMART_READ_LOG:
        fis[3] = 0xD5;
        // Log address 0xE0 carries SCT commands when written and SCT status when read; 0xE1 is the
        // SCT data transfer log.
        fis[4] = dataTransfer ? 0xE1 : 0xE0;
        break;
    case SMART_WRITE_LOG:
        fis[3] = 0xD6;
        fis[4] = dataTransfer ? 0xE1 : 0xE0;
        flags = 0x12;
        dir = ZFI_DIR_WRITE;
        break;
    case IDENTIFY_DEVICE:
        flags = 0;
        dir = ZFI_DIR_NONE;
        break;
    }
    fis[5] = 0x4F;
    fis[6] = 0xC2;
    // Sector count in a single byte: 512 gives 1 and 1024 gives 2. Pass a multiple of 512 below
    // 131072, where the byte would wrap to 0.
    fis[12] = static_cast<U8>(size / 512);
    return sendFis(fis, buffer, size, dir, flags) != 0 ? 1 : 0;
}

// Reads the SCT status sector into a scratch buffer. The result tells whether that read went
// through; the sector's content is not examined.
int PdDataZfi::SmartGetCommandStatus(U32 retries) {
    (void)retries;
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::SmartGetCommandStatus) ", pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0);
    U8 scratch[512] = {};
    return HandleSmartCommand(SMART_READ_LOG, false, scratch, sizeof scratch);
}

// Second half of an SCT exchange: fetches the data of the command that SSDSmartSendCommand issued
// before, so the two must run in that order on the same drive.
int PdDataZfi::SSDSmartReadData(U8 *buffer, U32 size) {
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::SSDSmartReadData) ", pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0);
    if (HandleSmartCommand(SMART_READ_LOG, true, buffer, size) != 0)
        return 1;
    return SmartGetCommandStatus(0);
}

int PdDataZfi::SSDSmartSendCommand(U8 *buffer, U32 size) {
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::SSDSmartSendCommand) ", pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0);
    if (HandleSmartCommand(SMART_WRITE_LOG, false, buffer, size) != 0)
        return 1;
    return SmartGetCommandStatus(0);
}

namespace {

const U16 kSctIdentify = 0xC002;
const U16 kSctBlockInfo = 0xC03B;

// Fills an SCT command sector with little-endian words, so action 0xC002 is stored as 0x02 0xC0.
// Clears 512 bytes first, which block must have.
void sctBlock(U8 *block, U16 action, U16 function, U16 parameter) {
    std::memset(block, 0, 512);
    block[0] = static_cast<U8>(action);
    block[1] = static_cast<U8>(action >> 8);
    block[2] = static_cast<U8>(function);
    block[3] = static_cast<U8>(function >> 8);
    block[4] = static_cast<U8>(parameter);
    block[5] = static_cast<U8>(parameter >> 8);
}

} // namespace

int PdDataZfi::DiagIdentify(U8 *buf) {
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::DiagIdentify) ", pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0);
    U8 block[512];
    sctBlock(block, kSctIdentify, 0, 0);
    if (SSDSmartSendCommand(block, sizeof block) != 0)
        return 1;
    return SSDSmartReadData(buf, 512);
}

// Classifies a block and may replace a.rBlock with the block number the drive maps it to. Function
// 0 returns the class; function 1 is asked only for blocks whose reply[2] is above 1. *blockType
// is not written when an exchange fails.
int PdDataZfi::GetBlockInfo(U16 devId, Physical_Addr *physicalAddr, Block_Type *blockType) {
    (void)devId;
    DEBUG_LOG(3, "Drive deviceID=%d (PdDataZfi::GetBlockInfo) ", pdIdZfiPtr_ ? pdIdZfiPtr_->getDeviceId() : 0);
    Formatted_Addr &a = physicalAddr->formattedAddr;
    // The block number travels in 11 bits.
    U8 block[512];
    sctBlock(block, kSctBlockInfo, 0, static_cast<U16>(a.rBlock & 0x7FF));
    U8 reply[1024] = {};
    if (SSDSmartSendCommand(block, sizeof block) != 0 || SSDSmartReadData(reply, 512) != 0)
        return 1;
    // reply[3] is judged before reply[2], so an invalid or system block is settled here whatever
    // reply[2] says.
    if (reply[3] == 0) {
        *blockType = INVALID_BLOCK;
        return 0;
    }
    if (reply[3] == 1 || reply[3] == 2 || reply[3] == 5) {
        *blockType = SYSTEM_BLOCK;
        return 0;
    }
    if (reply[2] == 0 || reply[2] == 1) {
        *blockType = reply[2] == 0 ? INVALID_BLOCK : USER_BLOCK;
        return 0;
    }
    // Changes just the low byte of the function word; action and block number from the first
    // request remain in the sector.
    block[2] = 1;
    std::memset(reply, 0, sizeof reply);
    int st = SSDSmartSendCommand(block, sizeof block);
    // Passing 1024 bytes makes HandleSmartCommand ask for two sectors, where the first query read
    // one.
    if (st == 0)
        st = SSDSmartReadData(reply, sizeof reply);
    if (st != 0)
        return st;
    // Byte offset of a 16-bit entry. Die 1, CE 2, bus 1, lane 3, plane 1 gives 256 + 64 + 16 + 12
    // + 2 = 350, so bytes 350 and 351 are read. The mask keeps the offset even and at most 510.
    const unsigned at = ((a.die << 8) | (a.CE << 5) | (a.bus << 4) | (a.lane << 2) | (a.plane << 1)) & 0x1FE;
    const U16 mapped = static_cast<U16>(reply[at] | (reply[at + 1] << 8));
    if (mapped != a.rBlock)
        a.rBlock = mapped;
    *blockType = USER_BLOCK;
    return 0;
}

// Picks the vendor from the letter after the first dash, in either case. True means that a dash
// was found, not that vendor was set: with an unknown letter or a dash at the end, vendor keeps
// its old value, so callers should initialise it.
bool PdDataZfi::getPdNandVendor(std::string &vendor, const std::string &model) {
    size_t dash = model.find('-');
    if (dash == std::string::npos)
        return false;
    if (dash + 1 < model.size()) {
        switch (model[dash + 1]) {
        case 'G':
        case 'g':
            vendor = "Gorvane";
            break;
        case 'I':
        case 'i':
            vendor = "Ilmara";
            break;
        case 'M':
        case 'm':
            vendor = "Mentiq";
            break;
        case 'S':
        case 's':
            vendor = "Sorveda";
            break;
        case 'T':
        case 't':
            vendor = "Tessiro";
            break;
        default:
            break;
        }
    }
    return true;
}

// False can also mean that the firmware does not validate drives or that the query failed.
bool PdDataZfi::isSMARTSupported() {
    bool validates = false;
    if (doesFWSupportPdValidation(&validates) != 0 || !validates)
        return false;
    // Bit 26 of the allowed-operations word, mask 0x04000000.
    bool v = (pdAllowedOps_.w >> 26) & 1;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::isSMARTSupported) value=%d", pdIdZfiPtr_->getDeviceId(), v);
    return v;
}

namespace {

// Mailbox shared by the three DPM readers: drive reference, then data type. The type selects the
// reply's layout, so it must match the buffer: 2 goes with the TZ_DPM_DATA_EX_EXT array, 3 with
// the histogram.
DCMD_MBOX dpmMbox(U32 ref, U32 type) {
    DCMD_MBOX m = zfi::mbox();
    m.w[0] = ref;
    m.w[1] = type;
    m.b[8] = 1;
    return m;
}

} // namespace

int PdDataZfi::getDpmDataSum(int dataType, TZ_DPM_SUMMARY_EXT *out) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(3, "Entering PdDataZfi::getDpmDataSum for tzpdRef= %d", tzPdInfoPtr_->ref.ref);
    // Received in a local copy, so *out keeps its contents on failure. The two readers below clear
    // and fill the caller's buffer directly.
    TZ_DPM_SUMMARY_EXT scratch;
    std::memset(&scratch, 0, sizeof scratch);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_DPM_GET_DATA, dpmMbox(tzPdInfoPtr_->ref.ref, static_cast<U32>(dataType)),
                       &scratch, sizeof scratch, sizeof scratch);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getDpmDataSum) DCMD=TZ_DCMD_DPM_GET_DATA retcode=%d",
              pdIdZfiPtr_->getDeviceId(), st);
    if (st == 0) {
        *out = scratch;
        DEBUG_LOG(3, "Exiting PdDataZfi::getDpmDataSum");
    }
    return st;
}

// out must have room for count entries. They are zeroed before the command is sent, so earlier
// contents are lost even when it fails.
int PdDataZfi::getDpmDataLCT(TZ_DPM_DATA_EX_EXT *out, U16 count) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(3, "Entering PdDataZfi::getDpmDataLCT");
    // A count of 0 would carry the opcode's own length into an empty array.
    if (count == 0)
        return -1;
    const size_t bytes = static_cast<size_t>(count) * sizeof(TZ_DPM_DATA_EX_EXT);
    std::memset(out, 0, bytes);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_DPM_GET_DATA, dpmMbox(tzPdInfoPtr_->ref.ref, 2), out, bytes,
                       static_cast<U32>(bytes));
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getDpmDataLCT) DCMD=TZ_DCMD_DPM_GET_DATA cmdCount = %d retcode=%d",
              pdIdZfiPtr_->getDeviceId(), count, st);
    DEBUG_LOG(3, "Exiting PdDataZfi::getDpmDataLCT");
    return st;
}

// histogram must hold 100 U64 values, 800 bytes, which are zeroed before the command is sent.
int PdDataZfi::getDpmHistDataSum(U64 *histogram) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(3, "Entering PdDataZfi::getDpmHistDataSum");
    std::memset(histogram, 0, 800);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_DPM_GET_DATA, dpmMbox(tzPdInfoPtr_->ref.ref, 3), histogram, 800, 800);
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getDpmHistDataSum) DCMD=TZ_DCMD_DPM_GET_DATA retcode=%d",
              pdIdZfiPtr_->getDeviceId(), st);
    DEBUG_LOG(3, "Exiting PdDataZfi::getDpmHistDataSum");
    return st;
}
