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

// Sum of the packet bytes, two's complement: the bootloader's basic checksum.
uint16_t checksum(const uint8_t *p, size_t n) {
    uint16_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum = static_cast<uint16_t>(sum + p[i]);
    return static_cast<uint16_t>(1 + ~sum);
}

Bytes packet(uint8_t status, const Bytes &data) {
    Bytes p = {0x01, status, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
    p.insert(p.end(), data.begin(), data.end());
    const uint16_t c = checksum(p.data(), p.size());
    p.push_back(static_cast<uint8_t>(c));
    p.push_back(static_cast<uint8_t>(c >> 8));
    p.push_back(0x17);
    return p;
}

} // namespace

void SimIoc::loadToolbox(const parvelsim::Json &j) {
    csrLength_ = static_cast<uint16_t>(num(j.get("csrLength"), 0));
    const parvelsim::Json *pj = j.get("psoc");
    if (!pj)
        return;
    psoc_.present = true;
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
}

// One bootloader command packet: SOP, command, length, data, checksum, EOP.
uint16_t SimIoc::bootloader(const uint8_t *p, uint32_t n, std::string &j) {
    char buf[96];
    if (n < 7 || p[0] != 0x01 || p[n - 1] != 0x17) {
        j += "\tpacket=bad";
        psoc_.response = packet(0x0A, {}); // packet error
        return 0;
    }
    const uint8_t cmd = p[1];
    const uint32_t len = p[2] | (p[3] << 8);
    if (len + 7 != n || checksum(p, 4 + len) != (p[4 + len] | (p[5 + len] << 8))) {
        std::snprintf(buf, sizeof buf, "\tcmd=0x%02x\tpacket=bad", cmd);
        j += buf;
        psoc_.response = packet(len + 7 != n ? 0x03 : 0x08, {}); // length or checksum error
        return 0;
    }
    const uint8_t *data = p + 4;
    std::snprintf(buf, sizeof buf, "\tcmd=0x%02x\tlen=%u", cmd, len);
    j += buf;
    Bytes out;
    uint8_t status = 0;
    switch (cmd) {
    case 0x38: // enter the bootloader: silicon id, revision, bootloader version
        psoc_.inBootloader = true;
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
        out = {static_cast<uint8_t>(psoc_.firstRow), static_cast<uint8_t>(psoc_.firstRow >> 8),
               static_cast<uint8_t>(psoc_.lastRow), static_cast<uint8_t>(psoc_.lastRow >> 8)};
        break;
    case 0x39: { // program a row: array, row, data
        if (len < 3) {
            status = 0x03;
            break;
        }
        const uint16_t row = static_cast<uint16_t>(data[1] | (data[2] << 8));
        if (row < psoc_.firstRow || row > psoc_.lastRow) {
            status = 0x04; // row out of range
            break;
        }
        psoc_.rows[static_cast<uint32_t>(data[0]) << 16 | row] = Bytes(data + 3, data + len);
        std::snprintf(buf, sizeof buf, "\trow=%u\tbytes=%u", row, len - 3);
        j += buf;
        break;
    }
    case 0x31: // checksum of the application
        out = {0x00};
        break;
    case 0x3B: // exit the bootloader: no answer
        psoc_.inBootloader = false;
        psoc_.response.clear();
        return 0;
    default:
        status = 0x05; // unknown command
        break;
    }
    if (!psoc_.inBootloader && cmd != 0x38)
        status = 0x05;
    psoc_.response = packet(status, status ? Bytes() : out);
    return 0;
}

uint16_t SimIoc::toolbox(const Bytes &req, Bytes &reply, uint8_t *dataIn, uint32_t inLen, const uint8_t *dataOut,
                         uint32_t outLen, std::string &j) {
    char buf[128];
    if (req[0] == 9) { // platform security
        if (req.size() < 44)
            return 0x0007;
        const uint8_t op = req[14];
        std::snprintf(buf, sizeof buf, "\tpsec=%u\tgroup=%u\tslot=%u\tw16=0x%x\tout=%u", op, req[12], req[13],
                      static_cast<unsigned>(leValue(req.data() + 16, 4)), outLen);
        j += buf;
        if (op == 1) {
            const uint32_t want = static_cast<uint32_t>(leValue(req.data() + 40, 4));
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
    if (!psoc_.present)
        return 0x0004; // nothing answers on the bus
    switch (action) {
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
    if (addr == 0x006001E2u || addr == 0x006001E1u) { // version (E2) and part number (E1) registers
        const uint8_t *src = (addr & 0xFF) == 0xE2 ? psoc_.version : psoc_.partNumber;
        if (action != 0x01)
            return 0x0007;
        if ((addr & 0xFF) == 0xE1 && !psoc_.reserved)
            return 0x0004;
        if (dataIn)
            std::memcpy(dataIn, src, std::min<uint32_t>({8u, rx, inLen}));
        return 0;
    }
    if (addr != 0x006E01E1u)
        return 0x0004;
    if (!psoc_.reserved)
        return 0x0004; // the bus is not reserved
    if (action == 0x02) {
        if (!dataOut || tx > outLen)
            return 0x0007;
        return bootloader(dataOut, tx, j);
    }
    const Bytes &r = psoc_.response;
    const uint32_t n = std::min<uint32_t>({static_cast<uint32_t>(r.size()), rx, inLen});
    if (dataIn && n)
        std::memcpy(dataIn, r.data(), n);
    std::snprintf(buf, sizeof buf, "\tread=%u", n);
    j += buf;
    return 0;
}

} // namespace esxisim
