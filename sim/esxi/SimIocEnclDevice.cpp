// The SCSI commands an enclosure's own device answers beyond INQUIRY and SES:
// the supported and unit serial number VPD pages, READ BUFFER of the
// expander's PSoC version record, and SET TIMESTAMP.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "SimIoc.h"

namespace esxisim {

void SimIoc::loadEnclDevice(Device &d, const parvelsim::Json &j) {
    d.serial = j.s("serial");
    if (const parvelsim::Json *h = j.get("psocVersion"))
        d.psocVersion = unhex(h->str);
    d.takesTimestamp = j.flag("takesTimestamp");
}

bool SimIoc::enclDeviceCommand(const Device &d, const uint8_t *cdb, uint32_t length, uint8_t *reply, uint8_t *dataIn,
                               uint32_t inLen, const uint8_t *dataOut, uint32_t outLen, std::string &j) {
    Bytes data;
    if (cdb[0] == 0x12 && (cdb[1] & 1) && cdb[2] == 0x00 && !d.serial.empty()) {
        data = {0, 0, 0, 2, 0x00, 0x80};
    } else if (cdb[0] == 0x12 && (cdb[1] & 1) && cdb[2] == 0x80 && !d.serial.empty()) {
        data.assign(4, 0);
        data[1] = 0x80;
        data[3] = static_cast<uint8_t>(d.serial.size());
        data.insert(data.end(), d.serial.begin(), d.serial.end());
    } else if (cdb[0] == 0x3C && (cdb[1] & 0x1F) == 0x01 && cdb[2] == 0x05 && !d.psocVersion.empty()) {
        data = d.psocVersion;
    } else if (cdb[0] == 0xA4 && (cdb[1] & 0x1F) == 0x0F && d.takesTimestamp) {
        uint64_t ms = 0;
        if (dataOut && outLen >= 10)
            for (int i = 4; i < 10; ++i)
                ms = (ms << 8) | dataOut[i];
        char buf[64];
        std::snprintf(buf, sizeof buf, "\ttimestamp=%llu", static_cast<unsigned long long>(ms));
        j += buf;
        return true;
    } else {
        return false;
    }
    dataInReply(data, length, reply, dataIn, inLen);
    return true;
}

} // namespace esxisim
