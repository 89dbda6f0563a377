/*
 * Builds the simulated drive's records, SCSI pages and pass-through answers, and some controller
 * replies, out of the JSON configuration. Handlers returning bool use false for "not mine", so a
 * caller can try another one; those with a `status` argument report failures there, the
 * pass-through ones return the status itself. Most state lives in the JSON, but two process-wide
 * maps keyed by device id link separate calls: a self test started by SEND DIAGNOSTIC is followed
 * through REQUEST SENSE, and an SCT command written through pdStp decides what the next log read
 * returns.
 */
#include "SimFirmwarePdPages.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "SimFirmware.h"

namespace parvelsim {

namespace {

const uint32_t kOk = 0;
const uint32_t kDeviceNotFound = 0x0C;
const uint32_t kBadSize = 0x800C;

// Writes past the end are dropped, so the helpers built on this one accept a record shorter than
// the full layout.
void put8(std::vector<uint8_t> &b, size_t at, uint64_t v) {
    if (at < b.size())
        b[at] = static_cast<uint8_t>(v);
}
void putLe(std::vector<uint8_t> &b, size_t at, unsigned width, uint64_t v) {
    for (unsigned k = 0; k < width; ++k)
        put8(b, at + k, v >> (8 * k));
}
void putBe(std::vector<uint8_t> &b, size_t at, unsigned width, uint64_t v) {
    for (unsigned k = 0; k < width; ++k)
        put8(b, at + k, v >> (8 * (width - 1 - k)));
}
// Text padded with blanks to `width`.
void putText(std::vector<uint8_t> &b, size_t at, size_t width, const std::string &s) {
    for (size_t i = 0; i < width; ++i)
        put8(b, at + i, i < s.size() ? static_cast<uint8_t>(s[i]) : ' ');
}
// ATA strings hold two characters per word, the first in the high byte.
void putAtaText(std::vector<uint8_t> &b, size_t at, size_t width, const std::string &s) {
    for (size_t i = 0; i < width; ++i) {
        uint8_t ch = i < s.size() ? static_cast<uint8_t>(s[i]) : ' ';
        put8(b, at + (i ^ 1), ch);
    }
}
uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened to unsigned before the shift, as a value of 0x80 or more would otherwise
// reach the sign bit of an int.
uint32_t rd32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

std::string interfaceOf(const Json &drive) { return drive.s("interface", "SAS"); }
// A drive without "serial" gets one made from its device id: id 5 gives "SIM5".
std::string serialOf(const Json &drive) { return drive.s("serial", "SIM" + std::to_string(drive.u("deviceId"))); }
std::string modelOf(const Json &drive) { return drive.s("model", drive.s("product", "Disk")); }

// The device identification bytes of the record: a SCSI name string for SAS,
// an NAA designator for NVMe, the world-wide name in bytes 8-15 for SATA.
void putIdentification(const Json &drive, std::vector<uint8_t> &rec) {
    std::vector<uint8_t> wwn = unhex(drive.s("wwn"));
    if (wwn.empty())
        return;
    const size_t at = 100; // vpdPage83
    const std::string intf = interfaceOf(drive);
    if (intf == "SATA") {
        for (size_t i = 0; i < wwn.size() && i < 8; ++i)
            put8(rec, at + 8 + i, wwn[i]);
        return;
    }
    if (intf == "NVMe") {
        // The length at byte 3 counts the 4-byte designator header too: an 8-byte name gives 12
        // here and 8 at byte 7.
        put8(rec, at + 3, 4 + wwn.size());
        put8(rec, at + 4, 0x01);
        put8(rec, at + 5, 0x03);
        put8(rec, at + 7, wwn.size());
        for (size_t i = 0; i < wwn.size() && i < 16; ++i)
            put8(rec, at + 8 + i, wwn[i]);
        return;
    }
    std::string name = "naa." + hexOf(wwn.data(), wwn.size());
    for (char &ch : name)
        if (ch >= 'a' && ch <= 'f')
            ch = static_cast<char>(ch - 'a' + 'A');
    // Adding 4 before rounding down leaves room for at least one NUL: 20 characters give 24, and
    // 23 give 24 as well. The NULs are not written below, so the record has to be zero there
    // already.
    size_t len = (name.size() + 4) & ~size_t(3); // NUL-closed, a multiple of 4
    put8(rec, at + 3, 4 + len);
    put8(rec, at + 4, 0x03);
    put8(rec, at + 5, 0x08);
    put8(rec, at + 7, len);
    for (size_t i = 0; i < name.size(); ++i)
        put8(rec, at + 8 + i, static_cast<uint8_t>(name[i]));
}

// A 64-bit value given as a hex string (a JSON number holds only 53 bits).
uint64_t wide(const Json &j, const char *key) {
    const Json *v = j.get(key);
    if (v == nullptr)
        return 0;
    if (v->kind == Json::String)
        return std::strtoull(v->str.c_str(), nullptr, 16);
    return j.u(key);
}

// Self tests started and the REQUEST SENSE answers still to report one in
// progress, per drive, for the life of the process.
std::map<uint64_t, uint64_t> &selfTestPolls() {
    static std::map<uint64_t, uint64_t> polls;
    return polls;
}

} // namespace

// Overlays optional members on a record the caller has already filled. A member that is absent
// leaves its bytes untouched, so existing defaults survive.
void pdInfoExtras(const Json &drive, std::vector<uint8_t> &rec) {
    static const struct {
        const char *key;
        size_t at;
        unsigned width;
    } fields[] = {
        {"deviceSpeed", 167, 1},    {"mediaErrors", 168, 4},       {"otherErrors", 172, 4},
        {"predFail", 176, 4},       {"lastPredFailSeq", 180, 4},   {"linkSpeed", 187, 1},
        {"temperature", 402, 1},    {"emulatedBlockSize", 403, 1}, {"width", 406, 1},
        {"properties", 408, 4},     {"shieldCounter", 420, 1},     {"linkSpeedOther", 421, 1},
        {"boxNumber", 428, 1},      {"ssdPercentUsed", 429, 1},    {"ssdLifeDays", 430, 2},
        {"pendingDefects", 444, 4}, {"security", 368, 2},          {"satBridge", 400, 1},
        {"powerState", 358, 1},
    };
    for (const auto &f : fields)
        if (drive.has(f.key))
            putLe(rec, f.at, f.width, drive.u(f.key));
    // The count sits above bit 0, which is set whenever the member is present: 3 errors are stored
    // as 7, and 0 errors as 1.
    if (drive.has("bbmErrors"))
        putLe(rec, 424, 4, (drive.u("bbmErrors") << 1) | 1);
    if (const Json *t = drive.get("diagDone")) { // [year, month, day, hour, minute, second]
        const auto &v = t->arr;
        if (v.size() == 6) {
            putLe(rec, 412, 2, static_cast<uint64_t>(v[0].num));
            // The year takes bytes 412 and 413, so month to second follow at 414 to 418. A list
            // without exactly six numbers is ignored.
            for (size_t i = 1; i < 6; ++i)
                put8(rec, 413 + i, static_cast<uint64_t>(v[i].num));
        }
    }
    const auto &paths = drive.list("paths");
    if (!paths.empty()) {
        // The count covers the whole list, though the record has room to describe just the first
        // two paths.
        put8(rec, 192, paths.size());
        // Bits 0 and 1 mark broken paths and bit 7 a wide port. Bit 7 is kept from the record, the
        // others are rebuilt: a broken second path on a wide port gives 0x82. The byte is read
        // directly, so a record with paths must reach at least byte 193.
        uint8_t broken = rec[193] & 0x80;
        for (size_t i = 0; i < paths.size() && i < 2; ++i) {
            if (paths[i].flag("broken"))
                broken |= static_cast<uint8_t>(1u << i);
            put8(rec, 194 + i, paths[i].u("connector", 0xFF));
            put8(rec, 196 + i, paths[i].u("port", 0));
            putLe(rec, 200 + 8 * i, 8, wide(paths[i], "sasAddr"));
        }
        if (drive.flag("widePort"))
            broken |= 0x80;
        put8(rec, 193, broken);
    }
    if (drive.has("mediaType"))
        put8(rec, 370, drive.u("mediaType"));
    putIdentification(drive, rec);
}

// Offers the same optional pages that the drive answers: 0xC0 is listed under the condition
// pdDrivePage tests before serving it. With the defaults and a "release" the reply is a 4-byte
// header with count 3, then 00 80 C0.
std::vector<uint8_t> vpdPageList(const Json &drive, uint8_t devType) {
    std::vector<uint8_t> pages = {0x00};
    if (!drive.flag("noUnitSerial"))
        pages.push_back(0x80);
    if (drive.has("release"))
        pages.push_back(0xC0);
    std::vector<uint8_t> reply = {devType, 0x00, 0x00, static_cast<uint8_t>(pages.size())};
    reply.reserve(reply.size() + pages.size());
    reply.insert(reply.end(), pages.begin(), pages.end());
    return reply;
}

// True means the CDB was handled here. If `failed` is also set, the drive rejected the command and
// `reply` was not written. False leaves the CDB to others, which also covers optional pages the
// drive is configured not to have.
bool pdDrivePage(const Json &drive, const uint8_t *cdb, uint8_t cdbLen, std::vector<uint8_t> &reply, bool &failed) {
    failed = false;
    const std::string intf = interfaceOf(drive);
    const uint64_t id = drive.u("deviceId");
    if (cdbLen >= 6 && cdb[0] == 0x12 && (cdb[1] & 1) && cdb[2] == 0xC0) { // vendor page: release number
        if (!drive.has("release"))
            return false;
        reply.assign(32, 0);
        reply[1] = 0xC0;
        // The page length leaves out the 4-byte header: 32 - 4 = 28.
        reply[3] = 28;
        putText(reply, 4, 8, drive.s("release"));
        return true;
    }
    if (cdbLen >= 10 && cdb[0] == 0x4D) { // LOG SENSE
        const uint8_t page = cdb[2] & 0x3F;
        if (page == 0x00) {
            // Page 0x18 is listed here but served by pdCounterPage; this function returns false
            // for it.
            std::vector<uint8_t> pages = {0x00, 0x0D, 0x18, 0x2F};
            if (!drive.flag("noSelfTestLog"))
                pages.insert(pages.begin() + 2, 0x10);
            reply = {0x00, 0x00, 0x00, static_cast<uint8_t>(pages.size())};
            reply.insert(reply.end(), pages.begin(), pages.end());
            return true;
        }
        if (page == 0x0D) { // temperature: the current one in byte 9
            reply.assign(32, 0);
            reply[0] = 0x0D;
            reply[3] = 12;
            // This page has its own member, so a test can make it differ from the "temperature"
            // used elsewhere.
            reply[9] = static_cast<uint8_t>(drive.u("logTemperature", 0));
            return true;
        }
        if (page == 0x10) { // self-test results: the newest result first
            if (drive.flag("noSelfTestLog"))
                return false;
            reply.assign(32, 0);
            reply[0] = 0x10;
            reply[3] = 0x14;
            reply[5] = 1;
            reply[7] = 0x10;
            // The default 0x20 holds self-test code 1 (background short) in the top three bits and
            // result 0, completed without error, in the low four.
            reply[8] = static_cast<uint8_t>(drive.u("selfTestResult", 0x20));
            // The hours field has two bytes, so just the low 16 bits are reported: 1000 hours give
            // 03 E8.
            putBe(reply, 10, 2, drive.u("poh", 0));
            return true;
        }
        if (page == 0x2F) { // informational exceptions
            reply.assign(12, 0);
            reply[0] = 0x2F;
            reply[3] = 8;
            reply[7] = 4;
            reply[8] = static_cast<uint8_t>(drive.u("ieAsc", 0));
            reply[9] = static_cast<uint8_t>(drive.u("ieAscq", 0));
            reply[10] = static_cast<uint8_t>(drive.u("temperature", 30));
            return true;
        }
        return false;
    }
    if (cdbLen >= 6 && cdb[0] == 0x1A && (cdb[2] & 0x3F) == 0x08) { // MODE SENSE: caching page
        reply.assign(36, 0);
        // The mode data length does not count its own byte, hence 35 for 36 bytes. Byte 3 stays 0,
        // meaning no block descriptor, which is why the page starts right at byte 4.
        reply[0] = 35;
        reply[4] = 0x08;
        reply[5] = 0x12;
        // Byte 2 of the page: write cache enable is bit 2; "cachingByte" sets the whole byte.
        reply[6] = static_cast<uint8_t>(drive.u("cachingByte", drive.flag("writeCache") ? 0x04 : 0x00));
        return true;
    }
    if (cdbLen >= 6 && cdb[0] == 0x1D) { // SEND DIAGNOSTIC: background short self test
        if (drive.flag("noSelfTest")) {
            failed = true;
            return true;
        }
        // Starting a test again overwrites what was left of an earlier count. With "selfTestPolls"
        // 2, the next two REQUEST SENSE commands report the test in progress and the third gives
        // the final result; with 0 the first one does.
        selfTestPolls()[id] = drive.u("selfTestPolls", 0);
        reply.clear();
        return true;
    }
    if (cdbLen >= 6 && cdb[0] == 0x03) { // REQUEST SENSE: self test in progress, then done
        reply.assign(20, 0);
        reply[0] = 0x70;
        // The additional length counts the bytes after byte 7, so 8 + 12 makes the 20 bytes of the
        // reply.
        reply[7] = 12;
        uint64_t &left = selfTestPolls()[id];
        // "selfTestHangs" keeps the answer at "in progress" even once the count is used up. The
        // check for zero before the decrement matters because the counter is unsigned and would
        // wrap.
        if (drive.flag("selfTestHangs") || left > 0) {
            if (left > 0)
                --left;
            // Sense key 2 (not ready) with 04h/09h is the standard code for a self test in
            // progress.
            reply[2] = 0x02;
            reply[12] = 0x04;
            reply[13] = 0x09;
        } else if (drive.flag("selfTestFails")) {
            // Sense key 4 is a hardware error. It is reported only after the in-progress answers
            // have run out; without "selfTestFails" the sense data stays at key 0, a pass.
            reply[2] = 0x04;
            reply[12] = 0x40;
        }
        return true;
    }
    if (cdbLen >= 12 && cdb[0] == 0xA1 && cdb[9] == 0xEC) { // ATA IDENTIFY DEVICE
        if (intf != "SATA")
            return false;
        reply.assign(512, 0);
        // The offsets are twice the ATA word numbers: serial at word 10, firmware at word 23,
        // model at word 27. The "ata..." members let these strings differ from the drive's general
        // ones.
        putAtaText(reply, 20, 20, drive.s("ataSerial", serialOf(drive)));
        putAtaText(reply, 46, 8, drive.s("ataFirmware", drive.s("revision", "0001")));
        putAtaText(reply, 54, 40, drive.s("ataModel", modelOf(drive)));
        return true;
    }
    return false;
}

namespace {

// The last SCT command each drive was sent in this process: action,
// function, parameter.
std::map<uint64_t, std::vector<uint16_t>> &sctCommands() {
    static std::map<uint64_t, std::vector<uint16_t>> commands;
    return commands;
}

// The answer of a drive's vendor SCT command: "sctIdentify" (hex) for the
// identify action; for block information "sctBlocks": [{"block", "user",
// "system"}] (function 0) and "sctRemap" (hex, function 1).
std::vector<uint8_t> sctAnswer(const Json &drive) {
    std::vector<uint8_t> reply(1024, 0);
    // A drive that was sent no SCT command answers with zeros, and so does an action not handled
    // below.
    auto found = sctCommands().find(drive.u("deviceId"));
    if (found == sctCommands().end())
        return reply;
    const std::vector<uint16_t> &cmd = found->second;
    std::vector<uint8_t> raw;
    if (cmd[0] == 0xC002)
        raw = unhex(drive.s("sctIdentify"));
    else if (cmd[0] == 0xC03B && cmd[1] == 1)
        raw = unhex(drive.s("sctRemap"));
    else if (cmd[0] == 0xC03B)
        for (const Json &b : drive.list("sctBlocks"))
            if (b.u("block") == cmd[2]) {
                // In this branch `raw` stays empty, so the copy loop further down does not
                // overwrite these two bytes. A block that is not in "sctBlocks" reads as zeros.
                reply[2] = static_cast<uint8_t>(b.u("user"));
                reply[3] = static_cast<uint8_t>(b.u("system"));
            }
    for (size_t k = 0; k < raw.size() && k < reply.size(); ++k)
        reply[k] = raw[k];
    return reply;
}

} // namespace

// Answers an ATA command in place. The record holds the FIS at byte 8, the FIS length at 32, the
// data length at 36 and the data at 40 plus the FIS length. Layout errors are reported before the
// drive type is looked at, and a command the drive rejects returns kPtDoneWithError.
uint32_t pdStp(const Json &drive, uint8_t *rec, uint32_t size) {
    if (size < 40)
        return kBadSize;
    const uint8_t *fis = rec + 8;
    uint32_t fisLen = rd32(rec + 32), dataLen = rd32(rec + 36);
    // The sum is taken in 64 bits so that large lengths cannot wrap around and pass. A 20-byte FIS
    // with 512 bytes of data needs a record of at least 572 bytes.
    if (static_cast<uint64_t>(fisLen) + dataLen + 40 > size)
        return kBadSize;
    if (interfaceOf(drive) != "SATA")
        return kDeviceNotFound;
    uint8_t *data = rec + 40 + fisLen;
    // B0h is the SMART command, and SMART requires 4Fh and C2h in the middle and high LBA bytes.
    // Byte 3 holds the subcommand and byte 4 the log address.
    if (fis[2] != 0xB0 || fis[5] != 0x4F || fis[6] != 0xC2)
        return kPtDoneWithError;
    std::vector<uint8_t> reply(512, 0);
    switch (fis[3]) {
    case 0xD0: { // SMART READ DATA: attribute 9 holds the power-on hours
        if (drive.flag("smartFails"))
            return kPtDoneWithError;
        reply[0] = 0x10;
        // Attribute entries are 12 bytes long and start at byte 2, so the second one begins at 14.
        // Within an entry the raw value starts at offset 5: the hours go to bytes 7-10 and the
        // milliseconds to 11-13.
        reply[2] = 9;
        reply[3] = 0x32;
        reply[5] = 100;
        reply[6] = 100;
        putLe(reply, 7, 4, drive.u("poh", 0));
        putLe(reply, 11, 3, drive.u("pohFractionMs", 0));
        reply[14] = 0xC2; // temperature attribute
        reply[17] = 70;
        reply[18] = 70;
        reply[19] = static_cast<uint8_t>(drive.u("temperature", 30));
        break;
    }
    case 0xD5: // SMART READ LOG (SCT status / data)
        // Log E1h returns the outcome of the command last written to log E0h, so the write has to
        // come first. Other logs read as zeros.
        if (fis[4] == 0xE1)
            reply = sctAnswer(drive);
        break;
    case 0xD1: // thresholds
        break;
    case 0xD6: // SMART WRITE LOG: an SCT command block to log 0xE0
        if (drive.flag("sctFails"))
            return kPtDoneWithError;
        // A shorter block, or a write to another log, is accepted but leaves the remembered
        // command as it was.
        if (fis[4] == 0xE0 && dataLen >= 6)
            sctCommands()[drive.u("deviceId")] = {static_cast<uint16_t>(rd16(data)),
                                                  static_cast<uint16_t>(rd16(data + 2)),
                                                  static_cast<uint16_t>(rd16(data + 4))};
        // Returning here skips the copy below, which would overwrite the data the caller sent.
        return kOk;
    default:
        return kPtDoneWithError;
    }
    // Limits the copy to the shorter of the two buffers; data bytes past the reply keep what the
    // caller had in them.
    size_t n = dataLen < reply.size() ? dataLen : reply.size();
    std::memcpy(data, reply.data(), n);
    return kOk;
}

// Uses a fixed 228-byte header: the command at byte 10, the data length at 224 and the data right
// after. As in pdStp, the lengths are checked before the drive type.
uint32_t pdNvme(const Json &drive, uint8_t *rec, uint32_t size) {
    const uint32_t kHdr = 228;
    if (size < kHdr)
        return kBadSize;
    uint32_t dataLen = rd32(rec + 224);
    if (static_cast<uint64_t>(dataLen) + kHdr > size)
        return kBadSize;
    if (interfaceOf(drive) != "NVMe")
        return kDeviceNotFound;
    const uint8_t *cmd = rec + 10;
    // Identify (admin opcode 6) of the controller data structure (CNS 1).
    if (cmd[0] != 0x06 || cmd[40] != 0x01 || drive.flag("identifyFails"))
        return kPtDoneWithError;
    std::vector<uint8_t> reply(4096, 0);
    putLe(reply, 0, 2, 0x1AB4);
    putText(reply, 4, 20, drive.s("nvmeSerial", serialOf(drive)));
    putText(reply, 24, 40, drive.s("nvmeModel", modelOf(drive)));
    putText(reply, 64, 8, drive.s("nvmeFirmware", drive.s("revision", "0001")));
    size_t n = dataLen < reply.size() ? dataLen : reply.size();
    // Both calls stay within dataLen, which was checked against the record. A 512-byte request
    // gets the first 512 bytes and no fill; an 8192-byte one gets 4096 bytes of data and 4096
    // zeros.
    std::memcpy(rec + kHdr, reply.data(), n);
    std::memset(rec + kHdr + n, 0, dataLen - n);
    return kOk;
}

// `changed` is set on a real change and not cleared otherwise, so the caller has to initialize it.
// pdRecord later reports the "started" member written here in byte 0 of the monitoring
// configuration.
bool dpmControl(Json &view, uint32_t opcode, const uint8_t *mbox, bool &changed, uint32_t &status) {
    if (opcode != 0x0A030000)
        return false;
    Json *cfg = member(view, "dpm");
    status = kOk;
    if (cfg == nullptr) {
        status = 0x01;
        return true;
    }
    const uint32_t action = rd32(mbox);
    if (action > 3) {
        status = 0x03;
        return true;
    }
    // Start (1) and stop (0) are kept for the next process; clearing (2)
    // leaves the state as it is.
    if (action <= 1 && cfg->flag("started") != (action == 1)) {
        Json on;
        on.kind = Json::Bool;
        on.b = action == 1;
        setMember(*cfg, "started", on);
        changed = true;
    }
    return true;
}

// For an opcode it knows, this returns true even on errors, and `status` tells whether `reply` is
// to be used. For other opcodes both are left alone.
bool pdRecord(const Json &c, uint32_t opcode, const uint8_t *mbox, std::vector<uint8_t> &reply, uint32_t &status) {
    if (opcode == 0x0A010000) { // monitoring configuration
        const Json *cfg = c.get("dpm");
        status = kOk;
        if (cfg == nullptr) {
            status = 0x01;
            return true;
        }
        // 864 bytes are a 64-byte head and 100 bins of 8 bytes. A bin that is not a pair leaves
        // its place zero instead of moving the later ones up.
        reply.assign(864, 0);
        reply[0] = cfg->flag("started") ? 1 : 0;
        putLe(reply, 4, 2, cfg->u("longCmds", 0));
        putLe(reply, 8, 4, cfg->u("tUnits", 1000000));
        const auto &bins = cfg->list("bins"); // [[value, unit], ...]
        for (size_t i = 0; i < bins.size() && i < 100; ++i)
            if (bins[i].arr.size() == 2) {
                putLe(reply, 64 + 8 * i, 4, static_cast<uint64_t>(bins[i].arr[0].num));
                putLe(reply, 68 + 8 * i, 4, static_cast<uint64_t>(bins[i].arr[1].num));
            }
        return true;
    }
    if (opcode != 0x02020100 && opcode != 0x0A020000 && opcode != 0x02020300)
        return false;
    const uint16_t id = rd16(mbox);
    const Json *drive = nullptr;
    for (const Json &d : c.list("drives"))
        if (d.u("deviceId") == id)
            drive = &d;
    status = kOk;
    if (drive == nullptr) {
        status = kDeviceNotFound;
        return true;
    }
    if (opcode == 0x02020300) { // smart-carrier record: "scNvram" in hex, zero-filled
        if (!drive->has("scNvram")) {
            status = 0x01;
            return true;
        }
        reply = unhex(drive->s("scNvram"));
        // A longer dump is cut to 256 bytes as well, so the record size is constant.
        reply.resize(256, 0);
        return true;
    }
    if (opcode == 0x02020100) { // flash SMART summary
        const Json *f = drive->get("flashSmart");
        if (f == nullptr) {
            status = 0x01; // invalid command for a drive without one
            return true;
        }
        reply.assign(32, 0);
        // The record starts with its own size.
        putLe(reply, 0, 4, 32);
        reply[4] = static_cast<uint8_t>(drive->u("mediaType", 2));
        static const char *const keys[] = {"flashType", "tempWarning", "tempError", "lifeCurve",
                                           "lifeLeft",  "lifeWarning", "lifeError", "lifePrecision"};
        // The order of `keys` is the byte order of the record, from byte 8 to 15.
        for (size_t i = 0; i < 8; ++i)
            reply[8 + i] = static_cast<uint8_t>(f->u(keys[i], 0));
        putLe(reply, 16, 2, f->u("status", 0));
        return true;
    }
    // Performance monitoring data, by the data type in mailbox word 1.
    const Json *dpm = drive->get("dpm");
    if (dpm == nullptr) {
        status = 0x01;
        return true;
    }
    const uint32_t type = rd32(mbox + 4);
    if (type == 4) {
        reply.assign(256, 0);
        static const char *const avg[] = {"iops",      "kBps",     "tResp",     "posted",    "iopsRead",
                                          "iopsWrite", "kBpsRead", "kBpsWrite", "tRespRead", "tRespWrite"};
        // The ten averages fill bytes 0-39; the 64-bit totals start at 64, so the last of the
        // seven ends at byte 119. The order of both tables fixes the layout.
        for (size_t i = 0; i < 10; ++i)
            putLe(reply, 4 * i, 4, dpm->u(avg[i], 0));
        static const char *const tot[] = {"sectorsRead", "sectorsWritten", "sectorsWrittenFua", "numRead",
                                          "numWrite",    "numWriteFua",    "numFlush"};
        for (size_t i = 0; i < 7; ++i)
            putLe(reply, 64 + 8 * i, 8, dpm->u(tot[i], 0));
    } else if (type == 3) {
        reply.assign(800, 0);
        const auto &bins = dpm->list("histogram");
        for (size_t i = 0; i < bins.size() && i < 100; ++i)
            putLe(reply, 8 * i, 8, static_cast<uint64_t>(bins[i].num));
    } else if (type == 2) {
        const auto &cmds = dpm->list("longCommands");
        // With no long commands the reply is still one record, but zeroed: its size field reads 0
        // where a real entry has 80.
        reply.assign(80 * (cmds.empty() ? 1 : cmds.size()), 0);
        for (size_t i = 0; i < cmds.size(); ++i) {
            size_t o = 80 * i;
            putLe(reply, o, 4, 80);
            putLe(reply, o + 8, 4, 40);
            reply[o + 12] = static_cast<uint8_t>(cmds[i].u("status", 0));
            putLe(reply, o + 14, 2, cmds[i].u("opCode", 0));
            putLe(reply, o + 16, 4, cmds[i].u("posted", 0));
            putLe(reply, o + 20, 4, cmds[i].u("dataLen", 0));
            putLe(reply, o + 24, 4, cmds[i].u("localTime", 0));
            putLe(reply, o + 32, 8, cmds[i].u("tStart", 0));
            putLe(reply, o + 40, 8, cmds[i].u("tEnd", 0));
            std::vector<uint8_t> cdb = unhex(cmds[i].s("cdb"));
            // The CDB area runs from 48 to the record's end at 80, so the limit of 32 keeps it out
            // of the next record.
            for (size_t k = 0; k < cdb.size() && k < 32; ++k)
                reply[o + 48 + k] = cdb[k];
        }
    } else {
        status = 0x03;
    }
    return true;
}

// Nothing is remembered between calls: a start does not alter what a later poll sees, since both
// outcomes come from the flags of the matching "nvmeErrors" entry. A bay without an entry answers
// kDeviceNotFound whatever the action.
uint32_t nvmeRepair(const Json &c, const uint8_t *mbox, const uint8_t *data, uint32_t len) {
    if (data == nullptr || len < 4)
        return 0x03;
    const uint16_t encl = rd16(data), slot = rd16(data + 2);
    for (const Json &e : c.list("nvmeErrors")) {
        if (e.u("encl") != encl || e.u("slot") != slot)
            continue;
        switch (mbox[0]) {
        case 1:
            return e.flag("repairable") ? kOk : 0x32;
        case 2:
            return e.flag("inProgress") ? 0xA2 : 0xA3;
        case 3:
            return kOk;
        default:
            return 0x03;
        }
    }
    return kDeviceNotFound;
}

bool psecRequest(const Json &c, uint32_t opcode, const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply,
                 uint32_t &status) {
    // The mask accepts 0x01300100 to 0x013001FF, though only 0x01300100 itself gets a record back
    // below.
    if (opcode != 0x01400100 && (opcode & 0xFFFFFF00u) != 0x01300100 && opcode != 0x01300200 && opcode != 0x01300300)
        return false;
    status = kOk;
    const Json *spdm = c.get("spdm");
    // Configuration pages other than page 50 and the security pages are
    // another handler's.
    if (opcode == 0x01400100 &&
        (spdm == nullptr || data == nullptr || len < 31 || !(data[6] == 0x1F || (data[6] == 0x1A && data[22] == 50))))
        return false;
    if (spdm == nullptr || data == nullptr) {
        status = 0x01;
        return true;
    }
    // The reply starts as a copy of the request, so the caller gets its header fields back and the
    // pages below are laid over the bytes after it.
    reply.assign(data, data + len);
    const uint32_t reset = spdm->flag("resetRequired") ? 0x59 : kOk;
    if (opcode == 0x01400100) {
        if (len < 31) {
            status = 0x03;
            return true;
        }
        const uint8_t extType = data[6], number = data[22];
        // The page goes after the 31-byte header and is cut to what the request left room for: a
        // 131-byte request receives the first 100 bytes.
        const size_t room = len - 31;
        if (extType == 0x1A && number == 50) {
            std::vector<uint8_t> page(176, 0);
            page[8] = static_cast<uint8_t>(spdm->u("slotGroups", 1));
            page[9] = static_cast<uint8_t>(spdm->u("slots", 1));
            const auto &algos = spdm->list("algorithms");
            page[12] = static_cast<uint8_t>(algos.size());
            // Eight entries of 20 bytes from offset 16 fill the 176-byte page exactly. The count
            // in byte 12 is that of the whole list.
            for (size_t i = 0; i < algos.size() && i < 8; ++i)
                if (algos[i].arr.size() == 2) {
                    putLe(page, 16 + 20 * i, 4, static_cast<uint64_t>(algos[i].arr[0].num));
                    putLe(page, 20 + 20 * i, 4, static_cast<uint64_t>(algos[i].arr[1].num));
                }
            std::memcpy(reply.data() + 31, page.data(), room < page.size() ? room : page.size());
            return true;
        }
        if (extType == 0x1F) {
            const uint32_t address = rd32(data + 24);
            // The address carries the slot in its low byte and the group in the next: 0x0102 is
            // group 1, slot 2.
            const unsigned group = (address >> 8) & 0xFF, slot = address & 0xFF;
            for (const Json &cert : spdm->list("certificates")) {
                if (cert.u("group") != group || cert.u("slot") != slot)
                    continue;
                std::vector<uint8_t> chain = unhex(cert.s("chain"));
                std::vector<uint8_t> page(4264, 0);
                page[8] = static_cast<uint8_t>(group);
                page[9] = static_cast<uint8_t>(slot);
                // "length" overrides the reported length only; the bytes copied still follow
                // "chain".
                putLe(page, 10, 2, cert.has("length") ? cert.u("length") : chain.size());
                page[12] = static_cast<uint8_t>(cert.u("flags", 0x04));
                // 168 + 4096 gives the page size of 4264, so a longer chain is cut here.
                for (size_t k = 0; k < chain.size() && k < 4096; ++k)
                    page[168 + k] = chain[k];
                std::memcpy(reply.data() + 31, page.data(), room < page.size() ? room : page.size());
                return true;
            }
            status = 0xAA; // no certificate in the slot
            return true;
        }
        status = 0x03;
        return true;
    }
    if (opcode == 0x01300100) { // signing request: the CSR comes back in the same record
        // 1312 is 288 + 1024, the end of the CSR area, so the writes below stay inside the echoed
        // record.
        if (len < 1312) {
            status = 0x03;
            return true;
        }
        std::vector<uint8_t> csr = unhex(spdm->s("csr", "3082"));
        putLe(reply, 280, 2, spdm->has("csrLength") ? spdm->u("csrLength") : csr.size());
        for (size_t k = 0; k < csr.size() && k < 1024; ++k)
            reply[288 + k] = csr[k];
        // With "resetRequired" the status is 0x59 although the record has been filled in.
        status = reset;
        return true;
    }
    // The remaining opcodes return no data, so the echoed request is dropped.
    reply.clear();
    status = reset;
    return true;
}

} // namespace parvelsim
