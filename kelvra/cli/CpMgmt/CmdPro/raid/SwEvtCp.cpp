/*
 * Carries out the controller event log commands: delete, show log sequence numbers, list events,
 * and report drive media events. process() resets the run state, picks one handler from the
 * attributes and files its result as a JSON row. The handlers fetch 256-byte event records in
 * batches by sequence number and pass them to eventBlock(), which prints through EventLines to the
 * screen or a file; the drive report writes CSV rows when a file is named. An output file is
 * opened once through openEventFile() and stays shared until finishEventFile() commits it on
 * success or discards it on failure.
 */
#include "SwEvtCp.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "AdapterData.h"
#include "ByteReader.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "CtMesg.h"
#include "CtPrint.h"
#include "DebugLog.h"
#include "FwLocalTime.h"
#include "FileIO/FileIO.h"
#include "UserFile.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "MessageIds.h"
#include "RaidManager.h"
#include "RunOptions.h"
#include "TzStructs.h"
#include "VdLookup.h"
#include "json/elements.h"
#include "json/writer.h"

namespace {

// The listing loops ask for this many events at a time and take a shorter answer as the last
// batch.
const U32 kBatchEvents = 128;
// 8 header bytes plus 128 * 256 event bytes make 32776; change this together with the three sizes
// it is built from.
const U32 kBatchBytes = 32776; // a list of 128 events
const U32 kEventBytes = 256;
// A list starts with its event count in the first four bytes; the first event begins at offset 8.
const U32 kListHeader = 8;
// The handlers accept this status from getEventCnt as a count of nothing found and carry on; other
// non-zero values end the command.
const int kNotFound = 35;
// Matched together with the event's argument type in handleGetCCInconSuboption, because the type
// decides where the volume's target id lies.
const U32 kCodeCcInconsistency = 0x3F;
const U32 kCodeCcLoggingDisabled = 0x40;

// Class/locale words of the requests: locale in the low half, class in the
// top byte.
U32 classLocale(U16 locale, S8 cls) { return static_cast<U32>(locale) | static_cast<U32>(static_cast<U8>(cls)) << 24; }

using kelvra::util::ByteReader;

// A fixed-width text field up to its first NUL.
std::string text(const U8 *p, size_t width) {
    // The scan is bounded by the width, so a field that fills its whole width without a NUL is
    // still read correctly.
    size_t n = 0;
    while (n < width && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char *>(p), n);
}

// One message to the file (its result) or to the screen (0).
template <class... A>
int emit(FileHandle *file, U32 id, A... args) {
    // Only file writes can report a failure here; on the screen the result is 0, so a block
    // printed there is never cut short by a write.
    if (file != nullptr)
        return FPRINT_MESSAGE(file, id, args...);
    PRINT_MESSAGE(id, args...);
    return 0;
}

// The classes a filter lets through; every class without one.
struct ClassFilter {
    bool on = false;
    bool wanted[4] = {false, false, false, false};
    bool passes(const U8 *event) const {
        if (!on)
            return true;
        // The class byte is signed: 0xFF reads as -1. With a filter on, classes below 0 or above 3
        // are dropped, and the range test also keeps the array index valid.
        int cls = static_cast<S8>(event[15]);
        return cls >= 0 && cls <= 3 && wanted[cls];
    }
};

// The filter turns on only when TOKEN_FILTER comes with at least one of the four class tokens;
// TOKEN_FILTER alone lets everything through. The order of keys matters, since the index of a
// token is the class number it admits.
ClassFilter filterOf(KeyValueAdapter &attrs) {
    ClassFilter f;
    if (attrs.count(TOKEN_FILTER) == 0)
        return f;
    const U16 keys[] = {TOKEN_PRINFO, TOKEN_EVENT_WARNING, TOKEN_EVENT_CRITICAL, TOKEN_EVENT_FATAL};
    for (int c = 0; c < 4; ++c)
        if (attrs.count(keys[c]) != 0) {
            f.wanted[c] = true;
            f.on = true;
        }
    return f;
}

// An empty result stands for no file, which the handlers take as output to the screen.
std::string fileOf(KeyValueAdapter &attrs) {
    KeyValue *kv = attrs.get(TOKEN_FILEPATH, 0);
    return kv != nullptr ? kv->getValue() : std::string();
}

// Events of a batch, bounded by what the buffer holds.
U32 batchCount(const std::vector<U8> &buf) {
    // The count word comes from the list itself, so it is capped by the number of whole events the
    // buffer can hold. The buffer must be at least 8 bytes long, or the unsigned subtraction
    // wraps. A 264-byte buffer gives room for (264 - 8) / 256 = 1 event.
    U32 count = ByteReader(buf.data(), buf.size()).le32(0);
    U32 room = static_cast<U32>((buf.size() - kListHeader) / kEventBytes);
    return count < room ? count : room;
}

// Points into the buffer, so the result is good only until the next list is read into it; i must
// be below batchCount().
const U8 *eventAt(const std::vector<U8> &buf, U32 i) { return buf.data() + kListHeader + i * kEventBytes; }

// Sequence number of event i of a list.
U32 seqAt(const std::vector<U8> &buf, U32 i) {
    return ByteReader(buf.data(), buf.size()).le32(kListHeader + i * kEventBytes);
}

} // namespace

SwEvtCp::SwEvtCp()
    : last24Hours(false), _lastSeqNumRead(false), _lastSeqNum(0), _lastSeqNumFromFile(0), _writeHeading(false),
      _sasAddrdValidated(false), _adpSASAddr(0) {}

// Returns a new object for controller type 7 and null for other types, so callers must test the
// result.
SwEvtCp *SwEvtCp::create(unsigned short ctrlType) {
    static const unsigned short types[] = {7};
    for (unsigned short t : types)
        if (t == ctrlType)
            return new SwEvtCp();
    return nullptr;
}

ArrayList<unsigned short> *SwEvtCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_CTRL_EVNT_INFO);
    return ids;
}

// A row carries either Value, on code 0, or ErrMsg and ErrCd; msg therefore holds the success text
// or the failure text depending on retCode.
void SwEvtCp::formOpStat(unsigned char adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                         json::Object &objStat) {
    objStat["Ctrl"] = json::Number(adpDisplayId);
    objStat["Status"] = json::String(retCode == 0 ? "Success" : "Failed");
    objStat["Method"] = json::String(key);
    if (retCode != 0) {
        objStat["ErrMsg"] = json::String(msg);
        objStat["ErrCd"] = json::Number(retCode);
    } else {
        objStat["Value"] = json::String(msg);
    }
}

long SwEvtCp::CalcdstInSec() { return fwtime::dstShiftSeconds(); }

// asctime_r ends its text with a newline, which is kept here; the CSV writer strips it before
// using the text inside a row.
std::string SwEvtCp::eventTimeText(U32 stamp, bool dstCorrection) {
    struct tm t = fwtime::localOf(stamp, dstCorrection);
    char buf[64] = {0};
    asctime_r(&t, buf);
    return buf;
}

// Same result as adapterOf(), with a screen message that tells a missing RaidManager (-1) from an
// adapter that could not be had (-2).
int SwEvtCp::adapterOrSay(CpController *cpControllerPtr, int display, Adapter **adp) {
    int got = adapterOf(cpControllerPtr, adp);
    if (got != 0)
        PRINT_MESSAGE(got == -1 ? MSGID_CP_RL_RMFAIL : MSGID_CP_RL_GETADPFAIL, display);
    return got;
}

int SwEvtCp::adapterOf(CpController *cpControllerPtr, Adapter **adp) {
    RaidManager *rm = RaidManager::getInstance(cpControllerPtr->getController());
    if (rm == nullptr)
        return -1;
    // Remembered as a side effect for handleGetCCInconSuboption, which reads rmPtr_ after this
    // call has succeeded.
    rmPtr_ = rm;
    *adp = nullptr;
    if (rm->getAdapter(adp) != 0 || *adp == nullptr)
        return -2;
    return 0;
}

// ---- event text --------------------------------------------------------------------

int SwEvtCp::printPdDetails(const U8 *pd, FileHandle *file) {
    // A drive reference takes four bytes: a little-endian 16-bit id followed by two single-byte
    // values.
    U32 id = runOptions().isOEMqarn ? MSGID_CP_EVT_DT_EVDATA_PDDETL_DUNMAR : MSGID_CP_EVT_DT_EVDATA_PDDETL;
    return emit(file, id, static_cast<int>(ByteReader(pd, 2).le16(0)), static_cast<int>(pd[2]),
                static_cast<int>(pd[3]));
}

// Reads just the 16-bit id at the start of the volume reference.
int SwEvtCp::printLdDetails(const U8 *ld, FileHandle *file) {
    return emit(file, MSGID_CP_EVT_DT_EVDATA_VDDETL, static_cast<int>(ByteReader(ld, 2).le16(0)));
}

int SwEvtCp::printEventDetail(const U8 *event) { return eventBlock(event, nullptr); }

int SwEvtCp::printEventDetailToFile(const U8 *event, FileHandle *file) { return eventBlock(event, file); }

namespace {

// The lines of one event block, on the screen or into a file; every write
// goes through `step`, which stops the block at the first failed one.
class EventLines {
public:
    // The event must be a full 256-byte record that outlives this object, since pointers into it
    // are kept and not a copy. Offsets given to ev, pd(), ld() and state() count from the start of
    // the event, while a starts at byte 32.
    EventLines(SwEvtCp &cp, const U8 *event, FileHandle *file)
        : cp_(cp), e(event), f(file), ev(event, kEventBytes), a(event + 32), oem(runOptions().isOEMqarn) {}

    // Sequence number, time, code with class and locale, description and the
    // argument header; false when a write failed.
    bool head() {
        const U32 seq = ev.le32(0), stamp = ev.le32(4), code = ev.le32(8);
        // The two variants differ in argument type as well as message id, so each needs its own
        // call; the message formats must match what is passed.
        if (!step(oem ? emit(f, MSGID_CP_EVT_DT_SEQNUM_DUNMAR, static_cast<long>(seq))
                      : emit(f, MSGID_CP_EVT_DT_SEQNUM, seq)))
            return false;
        // A stamp whose top byte is 0xFF is not turned into a date: its low 24 bits are printed as
        // a plain number. 0xFF00012C prints 300.
        if ((stamp & 0xFF000000u) == 0xFF000000u) {
            if (!line(MSGID_CP_EVT_DT_T_RBT, static_cast<int>(stamp & 0xFFFFFF)))
                return false;
        } else if (!line(MSGID_CP_EVT_DT_TIME, SwEvtCp::eventTimeText(stamp, true).c_str())) {
            return false;
        }
        const int cls = static_cast<S8>(e[15]);
        const int locale = ev.le16(12);
        if (!step(oem ? emit(f, MSGID_CP_EVT_DT_PARAM_DUNMAR, static_cast<int>(code), cls, locale)
                      : emit(f, MSGID_CP_EVT_DT_PARAM, code, cls, locale)))
            return false;
        // The description is read from bytes 128 to 254 at most, ending at the first NUL.
        const std::string description = text(e + 128, 127);
        return line(MSGID_CP_EVT_DT_DSCRP, description.c_str()) && line(MSGID_CP_EVT_DT_EVDATA_HDR);
    }

    // The lines of the event's argument type; a file takes none of the
    // types above 34.
    void arguments() {
        const U8 argType = e[16];
        // This test comes before the switch, so type 51 reaches mediaArgs() on the screen only; in
        // a file it gets the same line as an unlisted type.
        if (f != nullptr && argType > 34) {
            line(MSGID_CP_EVT_DT_NONE);
            return;
        }
        // Within a case the calls are chained with &&, so the first failed write skips the rest.
        // The argument layout changes with the type: a volume reference sits at 32 in type 2 but
        // at 40 in type 4, after an 8-byte block address.
        switch (argType) {
        case 0:
            line(MSGID_CP_EVT_DT_EVDATA_NONE);
            break;
        case 1:
            cdbArgs();
            break;
        case 2:
            ld(32);
            break;
        case 3:
            line(MSGID_CP_EVT_DT_EVDATA_LDCNT, static_cast<int>(ev.le32(36))) && ld(32);
            break;
        case 4:
            line(MSGID_CP_EVT_DT_EVDATA_LBA, static_cast<unsigned long long>(ev.le64(32))) && ld(40);
            break;
        case 5:
            line(MSGID_CP_EVT_DT_EVDATA_VD_OWNER, static_cast<int>(ev.le32(36)), static_cast<int>(ev.le32(40))) &&
                ld(32);
            break;
        case 6:
            line(MSGID_CP_EVT_DT_EVDATA_VPD_LBA_0, static_cast<unsigned long long>(ev.le64(32))) &&
                line(MSGID_CP_EVT_DT_EVDATA_VPD_LBA_1, static_cast<unsigned long long>(ev.le64(40))) && ld(48) &&
                pd(52);
            break;
        case 8:
            ld(32) && state(36);
            break;
        case 9:
            ld(40) && line(MSGID_CP_EVT_DT_EVDATA_VD_STRIP, static_cast<unsigned long long>(ev.le64(32)));
            break;
        case 10:
            pd(32);
            break;
        case 11:
            pd(32) && line(MSGID_CP_EVT_DT_EVDATA_PD_ERROR, static_cast<int>(ev.le32(36)));
            break;
        case 12:
            pd(40) && line(MSGID_CP_EVT_DT_EVDATA_LBA, static_cast<unsigned long long>(ev.le64(32)));
            break;
        case 13:
            pd(40) && ld(44) && line(MSGID_CP_EVT_DT_EVDATA_LBA, static_cast<unsigned long long>(ev.le64(32)));
            break;
        case 14:
            // Nothing is printed below the argument header for this type, unlike unlisted types,
            // which get a line of their own in the default case.
            break;
        case 15:
            pd(32) && state(36);
            break;
        case 16:
            line(MSGID_CP_EVT_DT_EVDATA_PCI, static_cast<unsigned>(ev.le16(32)), static_cast<unsigned>(ev.le16(34)),
                 static_cast<unsigned>(ev.le16(36)), static_cast<unsigned>(ev.le16(38)));
            break;
        case 17:
            line(MSGID_CP_EVT_DT_EVDATA_RATE, static_cast<int>(ev.le32(32)));
            break;
        case 18:
            line(MSGID_CP_EVT_DT_EVDATA_STRING, text(a, 96).c_str());
            break;
        case 19:
            // The elapsed value at 36 is printed before the time at 32, and that time is converted
            // without the daylight saving correction used for the event's own stamp.
            line(MSGID_CP_EVT_DT_EVDATA_TIMEELPS, static_cast<int>(ev.le32(36))) &&
                line(MSGID_CP_EVT_DT_TIME, SwEvtCp::eventTimeText(ev.le32(32), false).c_str());
            break;
        case 20:
            line(MSGID_CP_EVT_DT_EVDATA_ECC, ev.le32(32), ev.le32(36), text(a + 8, 64).c_str());
            break;
        case 21:
            propertyArgs();
            break;
        case 22:
            spareArgs();
            break;
        case 23:
            pd(32) && line(MSGID_CP_EVT_DT_EVDATA_PD_INDEX, static_cast<long>(ev.le32(36)));
            break;
        case 24:
            line(MSGID_CP_EVT_DT_EVDATA_DIAG_PASS, static_cast<long>(ev.le32(32)), text(a + 4, 64).c_str());
            break;
        case 25:
            line(MSGID_CP_EVT_DT_EVDATA_DIAG_FAIL, static_cast<long>(ev.le32(32)), static_cast<long>(ev.le32(36)),
                 static_cast<int>(a[8]), static_cast<int>(a[9]), text(a + 12, 64).c_str());
            break;
        case 26:
            pd(48) && line(MSGID_CP_EVT_DT_EVDATA_PD_LBALBA, static_cast<unsigned long>(ev.le64(32)),
                           static_cast<unsigned long>(ev.le64(40)));
            break;
        case 27:
            line(MSGID_CP_EVT_DT_EVDATA_PORT_PHY, static_cast<unsigned long>(ev.le32(32)),
                 static_cast<unsigned long>(ev.le32(36)));
            break;
        case 28:
            pd(32) && line(MSGID_CP_EVT_DT_EVDATA_PD_MISSING, static_cast<unsigned long>(ev.le32(36)),
                           static_cast<unsigned long>(ev.le32(40)));
            break;
        case 29: {
            // Offsets in the note are relative to byte 32, so the two 64-bit addresses are read at
            // 40 and 48 of the event.
            const U8 *addr = e + 32; // deviceId 0, enclDeviceId 2, enclIndex 4, slotNumber 5, sasAddr[2] 8
            U32 id = oem ? MSGID_CP_EVT_DT_EVDATA_PD_ADDR_DUNMAR_0 : MSGID_CP_EVT_DT_EVDATA_PD_ADDR_0;
            line(id, static_cast<int>(ev.le16(32)), static_cast<int>(ev.le16(34)), static_cast<int>(addr[4]),
                 static_cast<int>(addr[5]), static_cast<unsigned long long>(ev.le64(40))) &&
                line(MSGID_CP_EVT_DT_EVDATA_PD_ADDR_1, static_cast<unsigned long long>(ev.le64(48)));
            break;
        }
        case 34:
            line(MSGID_CP_EVT_DT_EVDATA_PATH_INFO, static_cast<int>(ev.le32(36)));
            break;
        case 51:
            mediaArgs();
            break;
        default:
            line(MSGID_CP_EVT_DT_NONE);
            break;
        }
    }

    // Result of the whole block: 0, or -1 from the first failed write on. eventBlock() returns it.
    int rc = 0;

private:
    // The failure is sticky: once rc is -1 this returns false even for a later write that
    // succeeds, so chained calls cannot resume a broken block.
    bool step(int r) {
        if (r != 0)
            rc = -1;
        return rc == 0;
    }
    template <class... A>
    bool line(U32 id, A... args) {
        return step(emit(f, id, args...));
    }
    bool pd(size_t off) { return step(cp_.printPdDetails(e + off, f)); }
    bool ld(size_t off) { return step(cp_.printLdDetails(e + off, f)); }
    bool state(size_t off) {
        // Two consecutive 32-bit values, at off and off + 4; callers pass the offset just past the
        // four-byte reference.
        return line(MSGID_CP_EVT_DT_EVDATA_STATE, static_cast<int>(ev.le32(off)), static_cast<int>(ev.le32(off + 4)));
    }
    bool hexBytes(const U8 *p, int n) {
        // One message is sent for each byte, and the newline follows only after all of them were
        // written.
        for (int k = 0; k < n; ++k)
            if (!line(MSGID_COMMON_HEX16, static_cast<int>(p[k])))
                return false;
        return line(MSGID_COMMON_NEWLINE);
    }

    // Type 1: the drive, the CDB and the sense data.
    void cdbArgs() {
        // Bytes 36 and 37 hold the lengths that are printed, but the dumps have fixed sizes: 16
        // bytes from 40 and 64 bytes from 56, whatever the lengths say.
        pd(32) && line(MSGID_CP_EVT_DT_EVDATA_CDB, static_cast<int>(e[36])) && hexBytes(e + 40, 16) &&
            line(MSGID_CP_EVT_DT_EVDATA_CDBSENSE, static_cast<int>(e[37])) && hexBytes(e + 56, 64);
    }

    // Type 21: the volume with its previous and current properties.
    void propertyArgs() {
        auto props = [&](const U8 *p) {
            TZ_LD_PROPERTIES lp;
            // Copied into a local structure so that its fields are read from aligned storage; the
            // record gives no alignment for the bytes at 36 and 68.
            std::memcpy(&lp, p, sizeof lp);
            return line(MSGID_CP_EVT_DT_EVDATA_VD_PROP_DATA, static_cast<int>(lp.accessPolicy),
                        static_cast<int>(lp.currentCachePolicy), static_cast<int>(lp.defaultCachePolicy),
                        static_cast<int>(lp.diskCachePolicy),
                        text(reinterpret_cast<const U8 *>(lp.name), sizeof lp.name).c_str(),
                        static_cast<int>(lp.noBGI));
        };
        ld(32) && line(MSGID_CP_EVT_DT_EVDATA_VD_PROP_PREV) && props(e + 36) &&
            line(MSGID_CP_EVT_DT_EVDATA_VD_PROP_CURR) && props(e + 68);
    }

    // Type 22: the spare drive, its kind and its drive groups.
    void spareArgs() {
        const U8 *spare = e + 36;
        // The low three bits are independent flags, so several words can appear at once: a value
        // of 3 gives Dedicated and Revertible, and a clear bit passes an empty string.
        const U8 type = spare[offsetof(TZ_SPARE, spareType)];
        if (!pd(32) || !line(MSGID_CP_EVT_DT_EVDATA_PD_SPARE, (type & 1) ? "Dedicated" : "",
                             (type & 2) ? "Revertible" : "", (type & 4) ? "Enclosure Affinity" : ""))
            return;
        const U8 listed = spare[offsetof(TZ_SPARE, arrayCount)];
        // The count comes from the record, so it is limited to 16 references before it drives the
        // loop.
        const U8 arrays = listed > 16 ? 16 : listed;
        for (U8 k = 0; k < arrays; ++k)
            if (!line(MSGID_COMMON_INT16, static_cast<int>(ev.le16(36 + offsetof(TZ_SPARE, arrayRef) + 2 * k))))
                break;
        // The loop also leaves through break on a failed write; testing rc keeps the closing
        // newline out of a block that has already failed.
        if (rc == 0)
            line(MSGID_COMMON_NEWLINE);
    }

    // Type 51, screen only: the drive's media errors, by rate or by region;
    // these writes do not stop the block.
    void mediaArgs() {
        const U8 *info = e + 36;
        // Capacity and unit share one word: bit 0 chooses TB over GB and the remaining bits are
        // the number. A word of 9 gives 9 >> 1 = 4 with bit 0 set, so 4 TB.
        const U16 capWord = ev.le16(66);
        const int capacity = capWord >> 1;
        const char *unit = (capWord & 1) ? "TB" : "GB";
        // This bit decides how the bytes from 72 on are read: as one 16-bit time period, or as 16
        // single-byte error counts, one per region.
        const bool rate = (ev.le16(68) & 1) != 0;
        U32 id = oem ? MSGID_CP_EVT_DT_EVDATA_PD_MEDIA_DUNMAR : MSGID_CP_EVT_DT_EVDATA_PD_MEDIA;
        emit(f, id, text(info, 4).c_str(), text(info + 4, 16).c_str(), text(info + 20, 10).c_str(), capacity, unit,
             static_cast<int>(ev.le16(70)), static_cast<int>(ev.le16(32)), static_cast<int>(e[34]),
             static_cast<int>(e[35]));
        char row[128];
        if (rate) {
            // The period is in minutes and is split at an hour: 135 prints as 2 Hours 15 Mins,
            // while 45 prints as 45 Mins.
            const int period = ev.le16(72);
            char span[48];
            if (period >= 60)
                std::snprintf(span, sizeof span, "%d Hours %d Mins", period / 60, period % 60);
            else
                std::snprintf(span, sizeof span, "%d Mins", period);
            std::snprintf(row, sizeof row, "\t  Time Period %s\n", span);
            emit(f, MSGID_COMMON_ANYSTR, row);
            return;
        }
        emit(f, MSGID_COMMON_ANYSTR, "Error Localitiy Information\n");
        // The capacity is divided evenly over 16 regions. The division must be done in floating
        // point: 4 TB gives 0.25 per region, so region 1 runs from 0.25 to 0.50, where integer
        // division would give 0.
        const float size = static_cast<float>(capacity) / 16;
        for (int i = 0; i < 16; ++i) {
            char range[64];
            std::snprintf(range, sizeof range, "%.2f %s to %.2f %s", i * size, unit, (i + 1) * size, unit);
            std::snprintf(row, sizeof row, "     Region %d (%s) is errors %d\n", i, range, static_cast<int>(e[72 + i]));
            emit(f, MSGID_COMMON_ANYSTR, row);
        }
    }

    SwEvtCp &cp_;
    const U8 *e;
    FileHandle *f;
    const ByteReader ev;
    const U8 *a; // the argument union
    const bool oem;
};

} // namespace

// Shared by screen and file output; a null file means the screen. The arguments are printed only
// if the head was written completely, and the result is 0 or -1.
int SwEvtCp::eventBlock(const U8 *e, FileHandle *f) {
    EventLines lines(*this, e, f);
    if (lines.head())
        lines.arguments();
    return lines.rc;
}

// ---- handlers ----------------------------------------------------------------------

int SwEvtCp::handleGetEventLogSuboption(CpController *cpControllerPtr, ParsedObject *) {
    DEBUG_LOG(3, "Entering SwEvtCp::handleGetEventLogSuboption");
    Adapter *adp = nullptr;
    EVT_LOG_INFO *info = nullptr;
    // The order of the tests matters: adp is usable only after adapterOf() succeeds, and info is
    // looked at only after the query succeeds.
    if (adapterOf(cpControllerPtr, &adp) != 0 || adp->getEventLogInfo(&info) != 0 || info == nullptr)
        return -1;
    const struct {
        const char *key;
        U32 value;
    } rows[] = {{"Newest Sequence Number", info->newestSeqNum},
                {"Oldest Sequence Number", info->oldestSeqNum},
                {"Clear Sequence Number", info->clearSeqNum},
                {"Shutdown Sequence Number", info->shutdownSeqNum},
                {"Reboot Sequence Number", info->bootSeqNum}};
    for (const auto &r : rows) {
        char buf[32];
        // The same number is shown in two forms: 300 becomes 00000300 with this option and
        // 0x0000012c without it.
        if (runOptions().isOEMqarn)
            std::snprintf(buf, sizeof buf, "%08ld", static_cast<long>(r.value));
        else
            std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(r.value));
        objObj[r.key] = json::String(buf);
    }
    return 0;
}

// Returns the adapter's own status unchanged, which process() then reports as the error code of
// the row.
int SwEvtCp::handleDeleteSuboption(CpController *cpControllerPtr, ParsedObject *) {
    DEBUG_LOG(3, "Entering SwEvtCp::handleDeleteSuboption");
    Adapter *adp = nullptr;
    if (adapterOf(cpControllerPtr, &adp) != 0)
        return -1;
    return adp->clearEventLog();
}

// Lists events oldest first from a starting point chosen by suboption. The cast of the command is
// not tested here, so callers must pass a CmdObject, which process() checks beforehand.
int SwEvtCp::handleSuboption(unsigned char suboption, CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SwEvtCp::handleSuboption");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    KeyValueAdapter attrs(*cmd->getAttributeList());
    const ClassFilter filter = filterOf(attrs);
    const std::string fileName = fileOf(attrs);
    Adapter *adp = nullptr;
    if (adapterOf(cpControllerPtr, &adp) != 0)
        return -1;
    EVT_LOG_INFO *infoPtr = nullptr;
    int st = adp->getEventLogInfo(&infoPtr);
    if (st != 0 || infoPtr == nullptr)
        return st != 0 ? st : -1;
    const EVT_LOG_INFO info = *infoPtr;
    // 1 starts at the boot number, 2 at shutdown and 4 at the last clear. Anything else, such as 3
    // for INCLUDEDELETED, gives 0, which the next step raises to the oldest event.
    U32 start = suboption == 1   ? info.bootSeqNum
                : suboption == 2 ? info.shutdownSeqNum
                : suboption == 4 ? info.clearSeqNum
                                 : 0;
    // The chosen number may lie before the oldest event the log still holds, so the start is moved
    // up to it.
    if (start < info.oldestSeqNum)
        start = info.oldestSeqNum;
    std::vector<U8> buf(kBatchBytes, 0);
    const U32 word = classLocale(0xFFFF, -1);
    U32 count = 0;
    // The count is used only for the heading line of a file; the loop below depends on the size of
    // the batches that arrive.
    st = adp->getEventCnt(&count, start, word);
    if (st != 0 && st != kNotFound)
        return -1;
    FileHandle *file = nullptr;
    if (!fileName.empty()) {
        if ((file = openEventFile(fileName)) == nullptr)
            return -1;
        if (FPRINT_MESSAGE(file, MSGID_COMMON_NEWLINE) != 0 ||
            FPRINT_MESSAGE(file, MSGID_CP_EVT_COUNT, static_cast<int>(cmd->getDisplayControllerId()),
                           static_cast<unsigned long>(count)) != 0)
            return -1;
    }
    st = 0;
    // Starts at the full batch size only so that the loop is entered; afterwards it holds the size
    // of the last batch, and a short one ends the loop.
    U32 got = kBatchEvents;
    while (got == kBatchEvents) {
        if (start > info.newestSeqNum)
            break;
        st = adp->getEventList(start, reinterpret_cast<char *>(buf.data()), kBatchBytes, word);
        if (st != 0)
            break;
        got = batchCount(buf);
        for (U32 i = 0; i < got; ++i) {
            const U8 *e = eventAt(buf, i);
            // Filtered events still count as part of the batch, so they affect neither the end of
            // the loop nor the next starting number.
            if (!filter.passes(e))
                continue;
            if (file != nullptr ? printEventDetailToFile(e, file) != 0 : printEventDetail(e) != 0)
                return -1;
        }
        if (got == kBatchEvents) {
            // The next batch starts one past the last number received: a batch ending at 1127
            // continues at 1128. The test for 0xFFFFFFFF is needed because adding one to it would
            // wrap to 0.
            U32 last = seqAt(buf, got - 1);
            if (last == 0xFFFFFFFFu || last + 1 <= start)
                break; // a list that does not move on would repeat forever
            start = last + 1;
        }
    }
    return st;
}

// Prints up to the requested number of events, newest first, by fetching batches from the end of
// the log towards its start and walking each one backwards.
int SwEvtCp::handleGetLatestSuboption(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SwEvtCp::handleGetLatestSuboption");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    KeyValueAdapter attrs(*cmd->getAttributeList());
    const ClassFilter filter = filterOf(attrs);
    KeyValue *latest = attrs.get(TOKEN_LATEST, 0);
    // Without TOKEN_LATEST the request is for 0 events, so the loop below is not entered and
    // nothing is printed.
    const U32 wanted = latest != nullptr ? static_cast<U32>(latest->getIntValue()) : 0;
    const std::string fileName = fileOf(attrs);
    const int display = cmd->getDisplayControllerId();
    Adapter *adp = nullptr;
    if (adapterOrSay(cpControllerPtr, display, &adp) != 0)
        return -1;
    EVT_LOG_INFO *infoPtr = nullptr;
    int st = adp->getEventLogInfo(&infoPtr);
    if (st != 0 || infoPtr == nullptr)
        return st != 0 ? st : -1;
    const EVT_LOG_INFO info = *infoPtr;
    FileHandle *file = nullptr;
    if (!fileName.empty() && (file = openEventFile(fileName)) == nullptr)
        return -1;
    std::vector<U8> buf(kBatchBytes, 0);
    const U32 word = classLocale(0xFFFF, -2);
    U32 total = 0;
    st = adp->getEventCnt(&total, info.oldestSeqNum, word);
    if (st != 0 && st != kNotFound)
        return -1;
    st = 0;
    // Up to 128 events fit one batch that starts at the oldest. Otherwise the first batch covers
    // the last 128 numbers: with newest 1000 it starts at 1000 - 127 = 873.
    U32 start = total <= kBatchEvents ? info.oldestSeqNum : info.newestSeqNum - (kBatchEvents - 1);
    U32 printed = 0, batch = kBatchEvents, cut = 0;
    bool cutSet = false;
    // Ends on a short batch, when enough events were printed, or when the start leaves the range
    // the log holds. The range test also stops a start that went below the oldest number.
    while (batch == kBatchEvents && printed < wanted && printed < total && start >= info.oldestSeqNum &&
           start <= info.newestSeqNum) {
        // Cleared before every read so that a count or events left from the previous batch cannot
        // be taken for new ones.
        std::fill(buf.begin(), buf.end(), 0);
        st = adp->getEventList(start, reinterpret_cast<char *>(buf.data()), kBatchBytes, word);
        if (st != 0)
            break;
        batch = batchCount(buf);
        // Once cut is set, only the events in front of those already printed are taken from the
        // batch.
        U32 n = cutSet && cut < batch ? cut : batch;
        // i runs from n down to 1 and i - 1 is the index, because an unsigned counter could not go
        // below 0 to end the loop. Only events that pass the filter count towards the request.
        for (U32 i = n; i > 0 && printed < wanted; --i) {
            const U8 *e = eventAt(buf, i - 1);
            if (!filter.passes(e))
                continue;
            if (file != nullptr ? printEventDetailToFile(e, file) != 0 : printEventDetail(e) != 0)
                return -1;
            ++printed;
        }
        if (batch == 0)
            break;
        const U32 first = seqAt(buf, 0);
        // The comparison keeps the unsigned subtraction from wrapping; at 128 or less the walk
        // turns to a final batch that starts at the oldest event.
        if (first > kBatchEvents) {
            start = first - kBatchEvents;
        } else {
            if (cutSet)
                break; // the batch from the oldest has been printed
            // That final batch can overlap what was printed, so cut records how many events
            // precede it. With oldest 1 and start 101, cut is 100: the batch brings 1 to 128, and
            // only 1 to 100 are printed. It must be computed before start is overwritten.
            cut = start - info.oldestSeqNum;
            cutSet = true;
            start = info.oldestSeqNum;
        }
    }
    return st;
}

// Collects up to count events into all, back to back and without list headers, so callers step
// through it 256 bytes at a time. On a failed read it returns that status and all keeps what
// arrived before.
int SwEvtCp::gatherEvents(Adapter *adp, U32 start, U32 word, U32 count, std::vector<U8> &all) {
    // The count bounds nothing beyond what arrives.
    std::vector<U8> buf(kBatchBytes, 0);
    U32 remaining = count;
    all.clear();
    while (remaining > 0) {
        const U32 n = remaining < kBatchEvents ? remaining : kBatchEvents;
        // Header plus n events, written as n - 1 events plus 264: one event needs 264 bytes, and
        // 128 need 127 * 256 + 264 = 32776, the whole buffer.
        const U32 size = (n - 1) * kEventBytes + 264;
        int st = adp->getEventList(start, reinterpret_cast<char *>(buf.data()), size, word);
        if (st != 0)
            return st;
        // Cut to the requested size so that batchCount() limits the count to n, and not to the 128
        // events the full buffer could hold.
        std::vector<U8> part(buf.begin(), buf.begin() + size);
        const U32 have = batchCount(part);
        // An empty answer ends the loop; without this remaining would not shrink, and the index
        // have - 1 below would wrap.
        if (have == 0)
            break;
        all.insert(all.end(), buf.begin() + kListHeader, buf.begin() + kListHeader + have * kEventBytes);
        // Kept from going below 0, since remaining is unsigned and would otherwise turn into a
        // huge count.
        remaining = have >= remaining ? 0 : remaining - have;
        start = seqAt(buf, have - 1) + 1;
    }
    return 0;
}

int SwEvtCp::handleGetCCInconSuboption(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SwEvtCp::handleGetCCInconSuboption");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    KeyValueAdapter attrs(*cmd->getAttributeList());
    const int display = cmd->getDisplayControllerId();
    Adapter *adp = nullptr;
    if (adapterOrSay(cpControllerPtr, display, &adp) != 0)
        return -1;
    // Set by the adapterOrSay() call above, so that call has to come first.
    RaidManager *rm = rmPtr_;
    EVT_LOG_INFO *infoPtr = nullptr;
    int st = adp->getEventLogInfo(&infoPtr);
    if (st != 0 || infoPtr == nullptr)
        return st != 0 ? st : -1;
    const EVT_LOG_INFO info = *infoPtr;
    U16 vdCount = 0;
    if (rm->getVdCount(&vdCount) != 0) {
        PRINT_MESSAGE(MSGID_CP_COMMON_OPERATION_FAIL, display, "VD count");
        return -1;
    }
    const std::string fileName = fileOf(attrs);
    std::vector<int> selected;
    bool listed = true;
    KeyValue *firstVd = attrs.get(TOKEN_OBJ_VD, 0);
    // For all volumes the display numbers 0 to vdCount - 1 are tried, and listed is cleared so
    // that the validity check is skipped; a number with no matching volume is passed over later.
    if (firstVd != nullptr && firstVd->getIntValue() == TOKEN_OBJ_ALL) {
        listed = false;
        for (int v = 0; v < vdCount; ++v)
            selected.push_back(v);
    } else {
        for (U32 k = 0; k < attrs.count(TOKEN_OBJ_VD); ++k)
            selected.push_back(attrs.get(TOKEN_OBJ_VD, k)->getIntValue());
    }
    const U32 word = classLocale(0x0001, 0);
    U32 count = 0;
    st = adp->getEventCnt(&count, info.bootSeqNum, word);
    if (st != 0 && st != kNotFound)
        return st;
    // No matching events is a success, and this message goes to the screen even when a file was
    // named.
    if (count == 0) {
        PRINT_MESSAGE(MSGID_CP_EVT_NOEVT_CLASS, display, "VD");
        return 0;
    }
    std::vector<U8> all;
    // A failure status is held back here: the events that did arrive are still printed, and the
    // status is returned at the end.
    st = gatherEvents(adp, info.bootSeqNum, word, count, all);
    VdList *vds = nullptr;
    rm->getVdList(&vds);
    if (vds == nullptr)
        return -1;
    rm->sortVdList(vds);
    // A named file that cannot be taken fails the command: the text never
    // goes to the screen in its place.
    FileHandle *file = nullptr;
    if (!fileName.empty() && (file = openEventFile(fileName)) == nullptr)
        return -1;
    if (emit(file, MSGID_COMMON_ADPNUM, display) != 0)
        return -1;
    bool any = false;
    const U32 events = static_cast<U32>(all.size() / kEventBytes);
    for (int v : selected) {
        if (listed && !rm->isTargetIdValid(static_cast<U8>(v), false))
            continue;
        VirtualDisk *vd = nullptr;
        // The search runs through the whole list by display number; the target id needed to match
        // events is taken from the volume found.
        for (U16 k = 0; k < vds->getCount(); ++k)
            if (vdcmd::displayIdOf(vds->get(k)) == v)
                vd = vds->get(k);
        if (vd == nullptr)
            continue;
        const U16 target = vdcmd::idOf(vd)->getTargetId();
        for (U32 i = 0; i < events; ++i) {
            const U8 *e = all.data() + i * kEventBytes;
            const ByteReader ev(e, kEventBytes);
            const U32 code = ev.le32(8);
            // The type is checked along with the code because it fixes the place of the target id:
            // 40 for type 9, after a 64-bit strip number, and 32 for type 2. These are the offsets
            // EventLines::arguments() uses for the same types.
            bool hit = (code == kCodeCcInconsistency && ev.u8(16) == 9 && ev.le16(40) == target) ||
                       (code == kCodeCcLoggingDisabled && ev.u8(16) == 2 && ev.le16(32) == target);
            if (!hit)
                continue;
            any = true;
            if (eventBlock(e, file) != 0)
                return -1;
        }
    }
    // any is shared by all selected volumes, so this line appears only if none of them had a
    // matching event.
    if (!any && emit(file, MSGID_CP_NO_CC_ERRORS) != 0)
        return -1;
    return st;
}

// The first successful call opens the file, and later calls return the same handle whatever name
// they pass. That lets process() open it early and the handlers ask for it again. Null means the
// file could not be taken.
FileHandle *SwEvtCp::openEventFile(const std::string &name) {
    if (eventFile_ == nullptr && (!eventOut_.openAppend(name) || (eventFile_ = eventOut_.handle()) == nullptr))
        eventOut_.discard();
    return eventFile_;
}

// Must follow a handler that may have opened a file. With none open it passes the status through;
// a failed status drops the output, and a failed commit turns success into -1.
int SwEvtCp::finishEventFile(int status) {
    if (eventFile_ == nullptr)
        return status;
    // Cleared before the file is settled, so that a later openEventFile() opens anew and does not
    // return a finished handle.
    eventFile_ = nullptr;
    if (status != 0) {
        eventOut_.discard();
        return status;
    }
    return eventOut_.commit() ? 0 : -1;
}

// ---- the command -------------------------------------------------------------------

int SwEvtCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SwEvtCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    if (cmd == nullptr)
        return -1;
    std::string type = "GETEVENTS";
    unsigned char suboption = 4;
    U64 latestCount = 0;
    bool partialErr = false;
    json::Array success, errors;
    bool refusedFile = false;
    last24Hours = false;
    // 0xFFFFFFFF means that no starting number was given; readLastSeqNumFromFile() and the drive
    // report both test for it. These fields are reset here because they would otherwise carry over
    // from an earlier command on the same object.
    _lastSeqNum = 0xFFFFFFFFu;
    _writeHeading = true;
    _sasAddrdValidated = false;
    _adpSASAddr = 0;
    _lastSeqNumRead = false;
    const U8 display = cpControllerPtr->getController()->getControllerId()->getDisplayId();
    KeyValueAdapter attrs(*cmd->getAttributeList());
    // Answered before any handler runs, and the result of handleOuput() becomes the result of the
    // command.
    if (attrs.count(TOKEN_EVENT_COUNTERS) != 0)
        return handleOuput(-1, "Un-supported Command");

    // Puts one status row in the success or the error list; partialErr stays set once a row has
    // failed, and it decides the final status and how the lists are filed.
    auto addRow = [&](int code, const char *key, const char *okMsg, const char *failMsg) {
        json::Object row;
        formOpStat(display, code, key, code == 0 ? okMsg : failMsg, row);
        if (code == 0) {
            success.Insert(row);
        } else {
            errors.Insert(row);
            partialErr = true;
        }
    };
    // How the success list is filed: always, only on success, or only
    // without a partial error (then the error state is marked handled).
    enum { Always, OnSuccess, Clean } filing = Clean;
    int code = 0;
    const U16 verb = cmd->getTokenId();
    if (verb == TOKEN_DELETE) {
        code = handleDeleteSuboption(cpControllerPtr, parsedObjectPtr);
        addRow(code, "DeleteEvents", "Events", "Delete Events failed");
        filing = Always;
    } else if (verb == TOKEN_SHOW) {
        // Set by the two requests that are complete in themselves; it ends the scan and skips the
        // event listing below. The type and the count only set values, so the scan goes on after
        // them.
        bool done = false;
        for (U32 i = 0; i < attrs.count() && !done; ++i) {
            KeyValue *kv = attrs[i];
            if (kv == nullptr)
                continue;
            switch (kv->getKey()) {
            case TOKEN_EVENTLOG_INFO:
                code = handleGetEventLogSuboption(cpControllerPtr, parsedObjectPtr);
                addRow(code, "EventLogInfo", "Events", "GetEventLog failed");
                filing = Always;
                done = true;
                break;
            case TOKEN_PDFAILEVENTS: {
                last24Hours = attrs.count(TOKEN_LASTONEDAY) != 0;
                // The number is read as decimal here, while the one taken from a report file is
                // hexadecimal.
                if (KeyValue *seq = attrs.get(TOKEN_LASTSEQNUM, 0))
                    _lastSeqNum = static_cast<U32>(std::strtoul(seq->getValue().c_str(), nullptr, 10));
                // finishEventFile() wraps the handler so that a failure part way through leaves
                // none of this run's rows committed.
                code = finishEventFile(handleGetPDFailEventLogSuboption(cpControllerPtr, parsedObjectPtr));
                const char *msg = code == -2   ? "File read Error"
                                  : code == -3 ? "Error in the SeqNum input"
                                  : code == -4 ? "SasAddress present in the file is different"
                                               : "GetEventLog failed";
                addRow(code, "PDEventLog", "Events", msg);
                filing = OnSuccess;
                // Changed only after the row was built: the row keeps the detailed code, such as
                // -3, while the command returns 25.
                if (code != 0)
                    code = 25;
                done = true;
                break;
            }
            case TOKEN_RAID_TYPE: {
                std::string v = kv->getValue();
                // The type is matched without regard to case. The cast to unsigned char is needed
                // because toupper is undefined for negative values other than EOF.
                for (char &c : v)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                type = v;
                suboption = v == "SINCEREBOOT"      ? 1
                            : v == "SINCESHUTDOWN"  ? 2
                            : v == "INCLUDEDELETED" ? 3
                            : v == "GETEVENTS"      ? 4
                                                    : suboption;
                break;
            }
            case TOKEN_LATEST:
                // Used for the JSON answer only; handleGetLatestSuboption reads the attribute
                // again for the number of events to print.
                latestCount = static_cast<U64>(static_cast<long long>(kv->getIntValue()));
                break;
            default:
                break;
            }
        }
        if (!done) {
            // The file is taken before the text writer is chosen: a refused
            // name is answered in the format asked for, and nothing runs.
            // With JSON output the event text goes to standard error, apart
            // from the answer, so the answer stays JSON.
            const std::string fileName = fileOf(attrs);
            const bool refused = !fileName.empty() && openEventFile(fileName) == nullptr;
            refusedFile = refused;
            if (!refused && !answerIsJson())
                json::WriterFactory::setWriterType(json::LegacyWriter);
            // Runs a handler and settles the file after it, or gives -1 without running it when
            // the file was refused.
            auto run = [&](int (SwEvtCp::*handler)(CpController *, ParsedObject *)) {
                return refused ? -1 : finishEventFile((this->*handler)(cpControllerPtr, parsedObjectPtr));
            };
            if (type == "SINCEREBOOT" || type == "SINCESHUTDOWN" || type == "INCLUDEDELETED" || type == "GETEVENTS") {
                objObj["Events"] = json::String(type);
                code = refused ? -1 : finishEventFile(handleSuboption(suboption, cpControllerPtr, parsedObjectPtr));
                addRow(code, "handleSuboption", "Events", "handleSuboption failed");
            } else if (type == "LATEST") {
                objObj["Latest Event"] = json::TrivialType_T<unsigned long long>(
                    latestCount, json::TrivialType_T<unsigned long long>::NoDecimal);
                code = run(&SwEvtCp::handleGetLatestSuboption);
                addRow(code, "GetLatest", "Latest Event", "Latest failed");
            } else if (type == "CCINCON") {
                objObj["CCINCON"] = json::String("Event with Included VDs");
                code = run(&SwEvtCp::handleGetCCInconSuboption);
                addRow(code, "GetCCIncon", "CCINCON", "handleGetCCInconSuboption failed");
            }
        }
    }
    arrStat = errors;
    // The rule set by each branch is applied here, after code has its final value; for OnSuccess a
    // failed drive report already holds 25.
    if (filing == Always || (filing == OnSuccess && code == 0) || (filing == Clean && !partialErr))
        objObj["Controller Properties"] = success;
    // The status passed on is 1 for any failed row, while the method itself returns the handler's
    // code.
    handleOuput(partialErr ? 1 : 0, refusedFile ? "Failed to open the file" : "");
    if (filing == Clean && !partialErr)
        errorHandled = true;
    return code;
}

// ---- drive-failure report ------------------------------------------------------------

namespace {

// The single event code the drive report takes; other events in the gathered list are skipped.
const U32 kCodeDegradedMedia = 0x21F;
const size_t kLineMax = 500;

} // namespace

void SwEvtCp::rtrim(char *s) {
    // Testing n > 0 first keeps an empty or all-blank string from being read before its start. The
    // cast is needed because isspace is undefined for negative characters.
    size_t n = std::strlen(s);
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1])))
        s[--n] = '\0';
}

void SwEvtCp::ltrim(char *s) {
    size_t k = 0;
    while (s[k] != '\0' && std::isspace(static_cast<unsigned char>(s[k])))
        ++k;
    if (k > 0)
        std::memmove(s, s + k, std::strlen(s + k) + 1);
}

void SwEvtCp::trim(char *s) {
    rtrim(s);
    ltrim(s);
}

// Trailing white space is removed so that the text can be compared with a trimmed line of the
// file.
std::string SwEvtCp::csvHeader() const {
    CtMessage m(runOptions().isOEMqarn ? MSGID_CP_EVT_DT_PD_MEDIA_HEADING_DUNMAR : MSGID_CP_EVT_DT_PD_MEDIA_HEADING);
    std::string h = m.getMessageString();
    while (!h.empty() && std::isspace(static_cast<unsigned char>(h.back())))
        h.pop_back();
    return h;
}

bool SwEvtCp::isEventInLast24Hours(const U8 *event) {
    time_t now = std::time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    now = std::mktime(&t);
    // The current time is brought to the same base as the event stamps, then moved back 86400
    // seconds, which is one day. An event stamped exactly at the threshold still passes.
    const U32 threshold = static_cast<U32>(now - fwtime::y2kLocal() - 86400);
    return threshold <= ByteReader(event, kEventBytes).le32(4);
}

// Checks that an existing report belongs to this adapter and finds where to continue. Returns 0
// for an empty or matching file, -2 for a read problem or a missing header within the first lines,
// -4 for a different address and -1 when the address is there but the header is not. _adpSASAddr
// must be set beforehand.
int SwEvtCp::readLastSeqNumFromFile(FileHandle *file) {
    FileIO *io = FileIO::getInstance();
    if (io->fseek(file, 0, SEEK_END) != 0)
        return -2;
    const long size = io->ftell(file);
    // An empty file is a new report: _writeHeading stays true, so the address and header are
    // written before the first row.
    if (size <= 0)
        return 0;
    char address[32];
    std::snprintf(address, sizeof address, "%llx", static_cast<unsigned long long>(_adpSASAddr));
    const std::string header = csvHeader();
    if (io->fseek(file, 0, SEEK_SET) != 0)
        return -2;
    char line[kLineMax];
    int lines = 0;
    bool headerFound = false;
    while (io->fgets(line, sizeof line, file) != nullptr) {
        // Address and header must both turn up within the first six lines; reaching a seventh
        // means this is not a report that can be continued.
        if (++lines == 7)
            return -2;
        trim(line);
        if (std::strlen(line) < 3)
            continue;
        if (!_sasAddrdValidated && std::strncmp(line, address, std::strlen(address)) == 0) {
            _sasAddrdValidated = true;
            continue;
        }
        if (std::strncmp(line, header.c_str(), header.size()) == 0) {
            // The file already has its header, so the CSV writer must not add another.
            _writeHeading = false;
            headerFound = true;
            break;
        }
    }
    // Tested before the header, so a file with the header but without this address before it is
    // reported as belonging to another adapter.
    if (!_sasAddrdValidated)
        return -4;
    if (!headerFound)
        return -1;
    // Only the last 1000 bytes of a file above 1024 are scanned, since just the final event row
    // matters; a smaller file is read again from its start.
    if (io->fseek(file, size > 1024 ? size - 1000 : 0, SEEK_SET) != 0)
        return -2;
    // A number given by the user takes precedence over the one in the file, and _lastSeqNumRead
    // stays false, so no row is treated as a repeat.
    if (_lastSeqNum != 0xFFFFFFFFu)
        return 0;
    U32 last = 0;
    _lastSeqNum = 0;
    while (io->fgets(line, sizeof line, file) != nullptr) {
        trim(line);
        if (address == std::string(line) || header == line)
            continue;
        // Event rows are longer than 100 characters, which tells them from messages such as the
        // one for no media errors. strtoul stops at the comma: a row starting with 0x0000012c
        // gives 300. Shorter lines leave the last number as it was.
        if (std::strlen(line) > 100)
            last = static_cast<U32>(std::strtoul(line, nullptr, 16));
        _lastSeqNum = last;
    }
    _lastSeqNumFromFile = _lastSeqNum;
    // Marks _lastSeqNumFromFile as usable; without it the CSV writer and the report loop ignore
    // that number.
    _lastSeqNumRead = true;
    return 0;
}

int SwEvtCp::printEventDetailToCSVFile(const U8 *e, FileHandle *file) {
    // The address and header lines go out once, ahead of the first row; clearing the flag first
    // keeps later rows from repeating them.
    if (_writeHeading) {
        _writeHeading = false;
        char address[32];
        std::snprintf(address, sizeof address, "%llx\n", static_cast<unsigned long long>(_adpSASAddr));
        U32 id = runOptions().isOEMqarn ? MSGID_CP_EVT_DT_PD_MEDIA_HEADING_DUNMAR : MSGID_CP_EVT_DT_PD_MEDIA_HEADING;
        if (FPRINT_MESSAGE(file, MSGID_COMMON_ANYSTR, address) != 0 || FPRINT_MESSAGE(file, id) != 0)
            return -1;
    }
    // A null event asks for the heading alone, which the report uses when a new file gets no rows.
    if (e == nullptr)
        return 0;
    const ByteReader ev(e, kEventBytes);
    const U32 seq = ev.le32(0);
    // The report restarts at the last number in the file, so that event arrives again and is
    // dropped here without an error.
    if (_lastSeqNumRead && seq == _lastSeqNumFromFile)
        return 0;
    const U32 stamp = ev.le32(4);
    std::string when;
    if ((stamp & 0xFF000000u) == 0xFF000000u) {
        when = std::to_string(stamp & 0xFFFFFF);
    } else {
        when = eventTimeText(stamp, true);
        // The newline from asctime_r would split the row in two.
        while (!when.empty() && when.back() == '\n')
            when.pop_back();
    }
    const U8 *info = e + 36;
    const U16 capWord = ev.le16(66);
    const int capacity = capWord >> 1;
    const bool tb = (capWord & 1) != 0;
    char line[512];
    int n = std::snprintf(line, sizeof line, "0x%08x,%s,%.4s,%.16s,%.10s,%d,%d,%d,", seq, when.c_str(),
                          text(info, 4).c_str(), text(info + 4, 16).c_str(), text(info + 20, 10).c_str(), capacity,
                          tb ? 1 : 0, static_cast<int>(ev.le16(70)));
    const float size = static_cast<float>(capacity) / 16;
    // snprintf returns the length it wanted to write, so n can reach or pass the buffer size after
    // a truncated write; the test then stops further writes beyond the buffer. Each region adds
    // its start and its error count: with 8 GB a region is 0.5, so region 3 starts at 1.50 GB.
    for (int i = 0; i < 16 && n > 0 && static_cast<size_t>(n) < sizeof line; ++i)
        n += std::snprintf(line + n, sizeof line - n, "%.2f %s,%d,", i * size, tb ? "TB" : "GB",
                           static_cast<int>(e[72 + i]));
    if (n > 0 && static_cast<size_t>(n) < sizeof line)
        std::snprintf(line + n, sizeof line - n, "%d,%d,%d\n", static_cast<int>(ev.le16(32)), static_cast<int>(e[34]),
                      static_cast<int>(e[35]));
    return FPRINT_MESSAGE(file, MSGID_COMMON_ANYSTR, line) != 0 ? -1 : 0;
}

int SwEvtCp::handleGetPDFailEventLogSuboption(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SwEvtCp::handleGetPDFailEventLogSuboption");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    KeyValueAdapter attrs(*cmd->getAttributeList());
    Adapter *adp = nullptr;
    if (adapterOf(cpControllerPtr, &adp) != 0)
        return -1;
    // Must come before the file is read, because the address is compared with the one stored
    // there. A failed query leaves 0 as the address.
    if (adp->getAdpSASAddress(&_adpSASAddr) != 0)
        _adpSASAddr = 0;
    const std::string fileName = fileOf(attrs);
    FileHandle *file = nullptr;
    bool newFile = false;
    if (!fileName.empty()) {
        if ((file = openEventFile(fileName)) == nullptr)
            return -2;
        // Sets _writeHeading and, unless the user gave a number, _lastSeqNum; both steer the rest
        // of this method. A non-zero code goes back unchanged, so process() can choose its
        // message.
        int rc = readLastSeqNumFromFile(file);
        if (rc != 0)
            return rc;
        // Saved now because writing the first row clears _writeHeading.
        newFile = _writeHeading;
    }
    EVT_LOG_INFO *infoPtr = nullptr;
    int st = adp->getEventLogInfo(&infoPtr);
    if (st != 0 || infoPtr == nullptr)
        return st != 0 ? st : -1;
    const EVT_LOG_INFO info = *infoPtr;
    U32 start = info.oldestSeqNum;
    if (_lastSeqNum != 0xFFFFFFFFu) {
        // A starting number beyond the newest event cannot be continued from, whether it came from
        // the user or from the file.
        if (_lastSeqNum > info.newestSeqNum)
            return -3;
        // The start includes the last recorded event itself, so the list overlaps the file by that
        // one event.
        start = _lastSeqNum;
    }
    const U32 word = classLocale(0x0002, 0);
    U32 count = 0;
    st = adp->getEventCnt(&count, start, word);
    if (st != 0 && st != kNotFound)
        return st;
    if (count == 0) {
        PRINT_MESSAGE(MSGID_CP_EVT_NOEVT_CLASS, static_cast<int>(cmd->getDisplayControllerId()), "PD");
        return 0;
    }
    std::vector<U8> all;
    st = gatherEvents(adp, start, word, count, all);
    if (st != 0)
        return st;
    bool any = false;
    for (size_t off = 0; off + kEventBytes <= all.size(); off += kEventBytes) {
        const U8 *e = all.data() + off;
        const ByteReader ev(e, kEventBytes);
        // The time test applies only when the last day was asked for.
        if (ev.le32(8) != kCodeDegradedMedia || (last24Hours && !isEventInLast24Hours(e)))
            continue;
        if (file == nullptr) {
            // The screen gets the full event block, while a file gets one CSV row per event.
            printEventDetail(e);
            continue;
        }
        const bool repeat = _lastSeqNumRead && ev.le32(0) == _lastSeqNumFromFile;
        if (printEventDetailToCSVFile(e, file) != 0)
            return -1;
        // A repeated event writes no row, so it must not count as a new finding.
        any = any || !repeat;
    }
    // Reached with no new rows: a continued file gets just the message, while a new one needs its
    // heading first.
    if (file != nullptr && !any) {
        // A new file gets its address line and header first, so that the
        // next run can continue it.
        if ((newFile && printEventDetailToCSVFile(nullptr, file) != 0) ||
            FPRINT_MESSAGE(file, MSGID_CP_NO_MEDIA_ERRORS) != 0)
            return -1;
    }
    return 0;
}
