// Toolbox tools of the IT firmware model: ISTWI exchanges with the PSoC on
// the controller's two-wire bus (part number and version registers, and its
// bootloader's command packets), and platform-security certificate operations.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "SimIoc.h"

namespace esxisim {

using parvelsim::Json;

namespace {

// The high byte is shifted as an int and the result is narrowed afterwards, so bytes 34 12 give
// 0x1234. The caller must guarantee two readable bytes.
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The chip's answer to a verify-row command: the two's complement of the row's byte total.
uint8_t rowChecksum(const Bytes &row) {
    uint8_t sum = 0;
    for (uint8_t b : row)
        sum = static_cast<uint8_t>(sum + b);
    // A byte total of zero gives 0x100, which narrows to 0, so an empty row has checksum 0. Bytes
    // 01 02 give 0xFD.
    return static_cast<uint8_t>(0x100 - sum);
}

} // namespace

// The packet checksum the chip is built with: the two's complement of the
// byte total, or CRC-16 (reflected 0x8408, start 0xFFFF, complemented) sent
// most significant byte first.
uint16_t SimIoc::psocChecksum(const uint8_t *p, size_t n) const {
    // Type 1 selects the CRC; any other value falls through to the byte sum.
    if (psoc_.checksumType == 1) {
        uint16_t crc = 0xFFFF;
        for (size_t i = 0; i < n; ++i) {
            crc ^= p[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
        }
        crc = static_cast<uint16_t>(~crc);
        // Callers store and compare this value low byte first, so the two bytes are swapped here
        // to put the CRC's high byte first on the wire.
        return n ? static_cast<uint16_t>((crc >> 8) | (crc << 8)) : 0;
    }
    uint16_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum = static_cast<uint16_t>(sum + p[i]);
    // Adding one to the complement negates the 16-bit sum. The header 01 0A 00 00 sums to 0x000B
    // and gives 0xFFF5, which psocPacket sends as F5 FF.
    return static_cast<uint16_t>(1 + ~sum);
}

// Frames an answer: start byte, status, 16-bit length, data, checksum, end byte. Empty data
// therefore gives a packet of 7 bytes.
Bytes SimIoc::psocPacket(uint8_t status, const Bytes &data) const {
    Bytes p(4 + data.size());
    p[0] = 0x01;
    p[1] = status;
    p[2] = static_cast<uint8_t>(data.size());
    p[3] = static_cast<uint8_t>(data.size() >> 8);
    std::copy(data.begin(), data.end(), p.begin() + 4);
    // The checksum must be taken while p holds just the header and data, because bootloader()
    // checks incoming packets over that same span, without the checksum and end bytes.
    const uint16_t c = psocChecksum(p.data(), p.size());
    p.push_back(static_cast<uint8_t>(c));
    p.push_back(static_cast<uint8_t>(c >> 8));
    p.push_back(0x17);
    return p;
}

void SimIoc::loadToolbox(const parvelsim::Json &j) {
    // Read ahead of the psoc lookup, so that a configuration without a PSoC still sets the
    // certificate length that toolbox() reports.
    csrLength_ = static_cast<uint16_t>(num(j.get("csrLength"), 0));
    const parvelsim::Json *pj = j.get("psoc");
    if (!pj)
        return;
    psoc_.present = true;
    // At most eight entries are taken, and a shorter array leaves the remaining bytes as they
    // were. The version below follows the same rule.
    if (const parvelsim::Json *a = pj->get("partNumber"))
        for (size_t i = 0; i < 8 && i < a->arr.size(); ++i)
            psoc_.partNumber[i] = static_cast<uint8_t>(num(&a->arr[i]));
    if (const parvelsim::Json *a = pj->get("version"))
        for (size_t i = 0; i < 8 && i < a->arr.size(); ++i)
            psoc_.version[i] = static_cast<uint8_t>(num(&a->arr[i]));
    psoc_.siliconId = static_cast<uint32_t>(num(pj->get("siliconId"), 0x1E9A1069));
    psoc_.siliconRev = static_cast<uint8_t>(num(pj->get("siliconRev")));
    psoc_.firstRow = static_cast<uint16_t>(num(pj->get("firstRow"), 0));
    psoc_.lastRow = static_cast<uint16_t>(num(pj->get("lastRow"), 0xFF));
    psoc_.checksumType = static_cast<uint8_t>(num(pj->get("checksum"), 0));
    // Masking to one bit keeps the index inside the two-entry valid array, which command 0x31
    // indexes without a check of its own.
    psoc_.active = static_cast<uint8_t>(num(pj->get("activeApp"), 0) & 1);
    if (const parvelsim::Json *a = pj->get("appValid"))
        for (size_t i = 0; i < 2 && i < a->arr.size(); ++i)
            psoc_.valid[i] = static_cast<uint8_t>(num(&a->arr[i]));
    // Counts the enter commands that bootloader() will still ignore; each ignored one lowers it.
    psoc_.startFailures = static_cast<uint32_t>(num(pj->get("startFailures"), 0));
    // Entries are bare row numbers: the verify command compares them with the low 16 bits of the
    // row key.
    if (const parvelsim::Json *a = pj->get("badRowChecksum"))
        for (const parvelsim::Json &r : a->arr)
            psoc_.badRows.push_back(static_cast<uint32_t>(num(&r)));
    psoc_.appChecksumBad = num(pj->get("appChecksumBad"), 0) != 0;
    psoc_.noAppStatus = num(pj->get("noAppStatus"), 0) != 0;
}

// One bootloader command packet: SOP, command, length, data, checksum, EOP.
// The answer waits for the next read; exit and sync leave none.
uint16_t SimIoc::bootloader(const uint8_t *p, uint32_t n, std::string &j) {
    char buf[96];
    // Dropping the old answer first means that a read after a command without an answer returns
    // zero bytes instead of the previous packet.
    psoc_.response.clear();
    // Seven bytes is a packet without data. Testing the size first also keeps p[0] and p[n - 1]
    // inside the buffer.
    if (n < 7 || p[0] != 0x01 || p[n - 1] != 0x17) {
        j += "\tpacket=bad";
        psoc_.response = psocPacket(0x0A, {}); // packet error
        // Protocol errors travel in the status byte of the queued packet. The return value stays 0
        // because the bus transfer itself succeeded.
        return 0;
    }
    const uint8_t cmd = p[1];
    const uint32_t len = le16(p + 2);
    // The length comparison has to come first: it proves that the checksum lies inside the packet
    // before it is read. A command with 3 data bytes must arrive as exactly 10 bytes.
    if (len + 7 != n || psocChecksum(p, 4 + len) != le16(p + 4 + len)) {
        std::snprintf(buf, sizeof buf, "\tcmd=0x%02x\tpacket=bad", cmd);
        j += buf;
        psoc_.response = psocPacket(len + 7 != n ? 0x03 : 0x08, {}); // length or checksum error
        return 0;
    }
    const uint8_t *data = p + 4;
    std::snprintf(buf, sizeof buf, "\tcmd=0x%02x\tlen=%u", cmd, len);
    j += buf;
    // Outside the bootloader just the enter command gets through; even sync and exit are answered
    // with status 0x05.
    if (!psoc_.inBootloader && cmd != 0x38) {
        psoc_.response = psocPacket(0x05, {}); // not in the bootloader
        return 0;
    }
    // Array and row of a row command, checked against the flash.
    auto rowOf = [&](uint32_t &key) -> uint8_t {
        // A row command starts with one array byte and two row bytes. On this return key is left
        // unset, so callers must test the status before using it.
        if (len < 3)
            return 0x03;
        const uint16_t row = le16(data + 1);
        // The array goes above bit 16 and the row below it. Since a nonzero array is refused next,
        // an accepted key equals its row number: array 0, row 0x12 gives 0x12.
        key = static_cast<uint32_t>(data[0]) << 16 | row;
        std::snprintf(buf, sizeof buf, "\tarray=%u\trow=%u", data[0], row);
        j += buf;
        if (data[0] != 0)
            return 0x09;
        // Both ends of the range belong to the flash. With the default rows 0 to 0xFF, row 0xFF
        // passes and row 0x100 gives 0x0A.
        return row < psoc_.firstRow || row > psoc_.lastRow ? 0x0A : 0x00;
    };
    Bytes out;
    uint8_t status = 0;
    uint32_t key = 0;
    switch (cmd) {
    case 0x38: // enter the bootloader: silicon id, revision, bootloader version
        // Simulates a chip that misses the first enter attempts: with startFailures at 2, the
        // third attempt succeeds. The ignored ones queue no answer, so the following read returns
        // nothing.
        if (psoc_.startFailures > 0) {
            --psoc_.startFailures;
            j += "\tenter=ignored";
            return 0;
        }
        psoc_.inBootloader = true;
        psoc_.pending.clear();
        // The id goes out least significant byte first, so the default 0x1E9A1069 is sent as 69 10
        // 9A 1E.
        out = {static_cast<uint8_t>(psoc_.siliconId),
               static_cast<uint8_t>(psoc_.siliconId >> 8),
               static_cast<uint8_t>(psoc_.siliconId >> 16),
               static_cast<uint8_t>(psoc_.siliconId >> 24),
               psoc_.siliconRev,
               0x01,
               0x1E,
               0x01};
        break;
    case 0x32: // flash size of an array: first and last row
        if (len < 1 || data[0] != 0) {
            status = 0x09;
            break;
        }
        out = {static_cast<uint8_t>(psoc_.firstRow), static_cast<uint8_t>(psoc_.firstRow >> 8),
               static_cast<uint8_t>(psoc_.lastRow), static_cast<uint8_t>(psoc_.lastRow >> 8)};
        break;
    case 0x37: // send data: the front of a long row
        // Successive packets append, so a row may be split over several of them. The bytes stay
        // queued until a program command takes them or enter, sync or exit drops them.
        psoc_.pending.insert(psoc_.pending.end(), data, data + len);
        std::snprintf(buf, sizeof buf, "\tpending=%zu", psoc_.pending.size());
        j += buf;
        break;
    case 0x39: { // program a row: array, row, the rest of its data
        // The queued bytes are dropped on a refused row too; otherwise they would end up at the
        // front of the next row programmed.
        if ((status = rowOf(key)) != 0) {
            psoc_.pending.clear();
            break;
        }
        Bytes row = psoc_.pending;
        // rowOf has already ensured len is at least 3, so this range is valid and may be empty.
        // With 64 bytes queued and a command of len 67, the row becomes 128 bytes.
        row.insert(row.end(), data + 3, data + len);
        psoc_.pending.clear();
        std::snprintf(buf, sizeof buf, "\tbytes=%zu", row.size());
        j += buf;
        // Replaces the whole stored row, with no erase needed beforehand.
        psoc_.rows[key] = row;
        dirty_ = true;
        break;
    }
    case 0x34: // erase a row
        // Erasing a row that was not programmed also succeeds, as long as it lies in the flash
        // range.
        if ((status = rowOf(key)) == 0) {
            psoc_.rows.erase(key);
            dirty_ = true;
        }
        break;
    case 0x3A: { // verify a row: its checksum
        if ((status = rowOf(key)) != 0)
            break;
        auto it = psoc_.rows.find(key);
        // A row that is not stored counts as empty and answers checksum 0.
        uint8_t c = rowChecksum(it == psoc_.rows.end() ? Bytes() : it->second);
        // Rows listed as bad answer one more than their real checksum, so a host that compares the
        // two sees a mismatch.
        if (std::find(psoc_.badRows.begin(), psoc_.badRows.end(), key & 0xFFFF) != psoc_.badRows.end())
            c = static_cast<uint8_t>(c + 1);
        out = {c};
        break;
    }
    case 0x31: // checksum of the active application
        out = {static_cast<uint8_t>(psoc_.appChecksumBad || psoc_.valid[psoc_.active] ? 0 : 1)};
        break;
    case 0x33: // application status: valid, active
        // Answers with the same status as an unknown command, so the chip looks as if it lacks
        // this one.
        if (psoc_.noAppStatus) {
            status = 0x05;
            break;
        }
        // Besides refusing unknown applications, this keeps data[0] within the two entries of
        // valid.
        if (len < 1 || data[0] > 1) {
            status = 0x0C;
            break;
        }
        out = {psoc_.valid[data[0]], static_cast<uint8_t>(psoc_.active == data[0] ? 1 : 0)};
        break;
    case 0x36: // make an application the active one
        if (len < 1 || data[0] > 1) {
            status = 0x0C;
            break;
        }
        // The choice does not depend on whether the application is marked valid. It is part of the
        // exported state, hence dirty_.
        psoc_.active = data[0];
        std::snprintf(buf, sizeof buf, "\tactive=%u", data[0]);
        j += buf;
        dirty_ = true;
        break;
    case 0x35: // sync: forget a half-sent row, no answer
        psoc_.pending.clear();
        return 0;
    case 0x3B: // exit the bootloader: no answer
        psoc_.inBootloader = false;
        psoc_.pending.clear();
        return 0;
    default:
        status = 0x05; // unknown command
        break;
    }
    // An error status is sent without data, even if out was filled.
    psoc_.response = psocPacket(status, status ? Bytes() : out);
    return 0;
}

// Saves the active application and the rows as text lines, "active N" and "row KEY HEX" with a
// decimal key. Bootloader mode and queued data are not saved.
void SimIoc::exportPsoc(std::map<std::string, Bytes> &out) const {
    if (!psoc_.present)
        return;
    std::string t = "active " + std::to_string(psoc_.active) + "\n";
    for (const auto &r : psoc_.rows)
        t += "row " + std::to_string(r.first) + " " + hex(r.second.data(), r.second.size()) + "\n";
    out["inst" + std::to_string(instance_) + ":psoc"] = Bytes(t.begin(), t.end());
}

void SimIoc::importPsoc(const std::map<std::string, Bytes> &in) {
    auto it = in.find("inst" + std::to_string(instance_) + ":psoc");
    if (!psoc_.present || it == in.end())
        return;
    // The saved rows replace the current ones, but this happens after the lookup, so a missing
    // entry leaves the present state alone.
    psoc_.rows.clear();
    for (const std::string &line : textLines(it->second)) {
        unsigned v = 0;
        char h[2048];
        // The order of the patterns matters. An empty row is saved as "row 5 " with no hex, which
        // fails the two-field pattern and is caught by the last one; tried earlier, that last
        // pattern would match rows with data too and store them empty.
        if (std::sscanf(line.c_str(), "active %u", &v) == 1)
            psoc_.active = static_cast<uint8_t>(v & 1);
        else if (std::sscanf(line.c_str(), "row %u %2047s", &v, h) == 2)
            psoc_.rows[v] = unhex(h);
        else if (std::sscanf(line.c_str(), "row %u", &v) == 1)
            psoc_.rows[v] = Bytes();
    }
}

void SimIoc::exportFiles(std::map<std::string, std::string> &out) const {
    if (!psoc_.present)
        return;
    std::string t;
    char head[32];
    for (const auto &r : psoc_.rows) {
        // Splits the key back into array and row, both in hex: key 0x12 is listed as "00 0012".
        std::snprintf(head, sizeof head, "%02x %04x ", r.first >> 16, r.first & 0xFFFF);
        t += head + hex(r.second.data(), r.second.size()) + "\n";
    }
    out["psoc" + std::to_string(instance_) + ".rows"] = t;
}

uint16_t SimIoc::toolbox(const Bytes &req, Bytes &reply, uint8_t *dataIn, uint32_t inLen, const uint8_t *dataOut,
                         uint32_t outLen, std::string &j) {
    char buf[128];
    // The first request byte selects between the two request layouts, so req must not be empty.
    if (req[0] == 9) { // platform security
        // The last field read in this branch is the four bytes at offset 40, which end at 44.
        if (req.size() < 44)
            return 0x0007;
        const uint8_t op = req[14];
        std::snprintf(buf, sizeof buf, "\tpsec=%u\tgroup=%u\tslot=%u\tw16=0x%x\tout=%u", op, req[12], req[13],
                      static_cast<unsigned>(leValue(req.data() + 16, 4)), outLen);
        j += buf;
        if (op == 1) {
            const uint32_t want = static_cast<uint32_t>(leValue(req.data() + 40, 4));
            // The reported length is the smaller of the configured and the requested one:
            // csrLength_ 100 with 4096 requested reports 100.
            const uint32_t n = csrLength_ < want ? csrLength_ : want;
            if (dataIn)
                for (uint32_t i = 0; i < n && i < inLen; ++i)
                    dataIn[i] = static_cast<uint8_t>(0x30 + i % 10);
            put(reply, 20, 4, n);
        } else if (op == 2 || op == 3) {
            put(reply, 20, 4, 0);
        } else {
            return 0x0007;
        }
        return 0;
    }
    if (req.size() < 48)
        return 0x0007;
    const uint8_t action = req[21];
    const uint32_t addr = static_cast<uint32_t>(leValue(req.data() + 32, 4));
    const uint32_t tx = static_cast<uint32_t>(leValue(req.data() + 24, 2)),
                   rx = static_cast<uint32_t>(leValue(req.data() + 26, 2));
    std::snprintf(buf, sizeof buf, "\tistwi=0x%02x\tdev=0x%08x\ttx=%u\trx=%u", action, addr, tx, rx);
    j += buf;
    switch (action) {
    // Reserving and releasing come before the presence check, so they succeed on a board without a
    // PSoC as well.
    case 0x10:
        psoc_.reserved = true;
        return 0;
    case 0x11:
        psoc_.reserved = false;
        return 0;
    case 0x01:
    case 0x02:
        break;
    default:
        return 0x0007;
    }
    // The PSoC's version (E2) and part number (E1) registers; on a board
    // without a PSoC nothing answers at them.
    if (!psoc_.present)
        return 0x0004;
    if (addr == 0x006001E2u || addr == 0x006001E1u) {
        const uint8_t *src = (addr & 0xFF) == 0xE2 ? psoc_.version : psoc_.partNumber;
        if (action != 0x01)
            return 0x0007;
        // The part number needs the bus reserved first; the version can be read without that.
        if ((addr & 0xFF) == 0xE1 && !psoc_.reserved)
            return 0x0004;
        // The copy is bounded by the register size, the requested count and the host buffer: rx 16
        // with room for 64 still copies 8 bytes.
        if (dataIn)
            std::memcpy(dataIn, src, std::min<uint32_t>({8u, rx, inLen}));
        return 0;
    }
    if (addr != 0x006E01E1u)
        return 0x0004; // nothing answers on the bus
    if (!psoc_.reserved)
        return 0x0004; // the bus is not reserved
    if (action == 0x02) {
        // bootloader() trusts tx as the packet size, so it must fit the host's buffer. A tx that
        // is too short for a packet is left for bootloader() to answer.
        if (!dataOut || tx > outLen)
            return 0x0007;
        return bootloader(dataOut, tx, j);
    }
    // Reading does not consume the answer: a repeated read starts at its first byte again, until
    // the next write replaces it. A 7-byte answer read with rx 64 returns 7 bytes, and an empty
    // one returns 0 bytes with success.
    const Bytes &r = psoc_.response;
    const uint32_t n = std::min<uint32_t>({static_cast<uint32_t>(r.size()), rx, inLen});
    if (dataIn && n)
        std::memcpy(dataIn, r.data(), n);
    std::snprintf(buf, sizeof buf, "\tread=%u", n);
    j += buf;
    return 0;
}

} // namespace esxisim
