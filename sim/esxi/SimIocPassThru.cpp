// Pass-through of the IT firmware model: SMP frames to expanders, SATA
// commands and NVMe commands to drives.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "SasPageLayout.h"
#include "SimIoc.h"

namespace esxisim {

SataRequest sataRequest(const Bytes &req) {
    using namespace layout;
    const Layout &l = kSataRequest;
    SataRequest r;
    r.handle = static_cast<uint16_t>(get(req.data(), req.size(), l, "DevHandle"));
    r.flags = static_cast<uint16_t>(get(req.data(), req.size(), l, "PassthroughFlags"));
    r.dataLength = static_cast<uint32_t>(get(req.data(), req.size(), l, "DataLength"));
    const Field &fis = field(l, "CommandFIS");
    r.command = req.size() > fis.offset + 2 ? req[fis.offset + 2] : 0; // the FIS's command byte
    return r;
}

void sataGoodReply(Bytes &reply, uint32_t moved) {
    using namespace layout;
    const Layout &l = kSataReply;
    // A device-to-host register FIS: type 0x34, status 0x50 (ready, seek complete).
    uint8_t fis[20] = {0x34, 0, 0x50};
    setBytes(reply, l, "StatusFIS", fis, sizeof fis);
    set(reply, l, "StatusControlRegister", 0x113); // link up at the first speed, active
    set(reply, l, "TransferCount", moved);
}

uint16_t SimIoc::itPassThrough(int fn, const Bytes &req, Bytes &reply, uint8_t *dataIn, uint32_t inLen,
                               const uint8_t *dataOut, uint32_t outLen, uint8_t *sense, uint32_t senseLen,
                               std::string &j) {
    (void)dataOut;
    char buf[128];
    if (fn == 0x1A) { // SMP: a REPORT GENERAL-like answer of 28 bytes from the expander
        if (req.size() < 32 || reply.size() < 24)
            return 0x0007;
        const uint64_t sas = leValue(req.data() + 16, 8);
        const uint32_t reqLen = static_cast<uint32_t>(leValue(req.data() + 4, 2));
        std::snprintf(buf, sizeof buf, "\tsmp=0x%llx\tport=0x%02x\treqlen=%u\tfunction=0x%02x\trsplen=%zu",
                      static_cast<unsigned long long>(sas), req[1], reqLen, req.size() > 33 ? req[33] : 0,
                      reply.size() - 24);
        j += buf;
        const Device *d = nullptr;
        for (const Device &x : devices_)
            if (x.sas == sas && ((x.deviceInfo & 7) == 2 || (x.deviceInfo & 7) == 3))
                d = &x;
        if (!d) {
            reply[13] = 0x02; // no such target
            return 0;
        }
        reply[13] = d->smpSasStatus;
        if (d->smpEmpty || d->smpSasStatus)
            return 0;
        const size_t full = 28, n = std::min(full, reply.size() - 24);
        for (size_t i = 0; i < n; ++i)
            reply[24 + i] = static_cast<uint8_t>(0x10 + i);
        if (n >= 3) {
            reply[24] = 0x41;
            reply[25] = req.size() > 33 ? req[33] : 0;
            reply[26] = 0;
        }
        if (d->numPhys >= 0 && n > 9)
            reply[24 + 9] = static_cast<uint8_t>(d->numPhys); // NUMBER OF PHYS
        put(reply, 4, 2, full);
        return 0;
    }
    const uint16_t handle = static_cast<uint16_t>(leValue(req.data(), 2));
    bool found = false;
    for (const Device &x : devices_)
        found = found || x.handle == handle;
    if (fn == 0x1C) { // SATA: the command FIS in the request, the status FIS in the reply
        if (req.size() < layout::kSataRequest.size || reply.size() < layout::kSataReply.size)
            return 0x0007;
        const SataRequest r = sataRequest(req);
        std::snprintf(buf, sizeof buf, "\tstp=0x%x\tflags=0x%x\tcommand=0x%02x\tdatalen=%u\tout=%u", r.handle, r.flags,
                      r.command, r.dataLength, outLen);
        j += buf;
        if (!found)
            return 0x0043;
        if (dataIn)
            for (uint32_t i = 0; i < inLen; ++i)
                dataIn[i] = static_cast<uint8_t>(0xA0 + i % 16);
        sataGoodReply(reply, r.dataLength);
        return 0;
    }
    // NVMe: the command from byte 32; a failed command leaves its completion in the sense area.
    if (req.size() < 36 || reply.size() < 24)
        return 0x0007;
    const uint32_t cmdLen = static_cast<uint32_t>(leValue(req.data() + 4, 2));
    std::snprintf(buf, sizeof buf, "\tnvme=0x%x\tcmdlen=%u\topcode=0x%02x\tdatalen=%u\tmsg=%zu", handle, cmdLen,
                  req[32], static_cast<unsigned>(leValue(req.data() + 28, 4)), req.size());
    j += buf;
    if (!found)
        return 0x0043;
    if (req[32] == 0x06) { // identify
        if (dataIn)
            for (uint32_t i = 0; i < inLen; ++i)
                dataIn[i] = static_cast<uint8_t>(0xC0 + i % 16);
        const Device *dev = nullptr;
        for (const Device &x : devices_)
            if (x.handle == handle)
                dev = &x;
        if (dataIn && dev)
            nvmeIdentity(*dev, dataIn, inLen);
        return 0;
    }
    if (req[32] == 0x0A) // get features: the value in the completion
        return 0;
    if (sense && senseLen >= 16) { // invalid opcode
        std::memset(sense, 0, senseLen);
        sense[14] = 0x01;
        sense[15] = 0x00;
    }
    return 0x0048;
}

} // namespace esxisim
