// The microcode receiver of drives and expanders: WRITE BUFFER modes 05h, 07h,
// 0Eh and 0Fh and ATA DOWNLOAD MICROCODE (in ATA PASS-THROUGH(12)). Received
// bytes go into microcode<instance>_<handle>.bin in the stand-in's folder at
// their offset; a transfer at offset 0 starts the file anew.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SimIoc.h"

namespace esxisim {

namespace {

std::string folder() {
    const char *d = std::getenv("ESXI_SIM_DIR");
    if (d && *d)
        return d;
    const char *r = std::getenv("KELVRA_TEST_ROOT");
    return r && *r ? std::string(r) + "/esxisim" : "";
}

uint32_t be24(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]; }

bool store(uint32_t instance, uint16_t handle, uint32_t offset, const uint8_t *data, uint32_t size) {
    const std::string dir = folder();
    if (dir.empty())
        return false;
    const std::string path = dir + "/microcode" + std::to_string(instance) + "_" + std::to_string(handle) + ".bin";
    std::FILE *f = std::fopen(path.c_str(), offset == 0 ? "wb" : "r+b");
    if (!f)
        return false;
    bool ok =
        std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && (size == 0 || std::fwrite(data, 1, size, f) == size);
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

} // namespace

bool SimIoc::microcodeCommand(const Device &d, const uint8_t *cdb, uint32_t control, const uint8_t *dataOut,
                              uint32_t outLen, uint32_t length, uint8_t *reply, uint8_t *sense, uint32_t senseLen,
                              std::string &j, uint16_t &status) {
    uint8_t mode;
    uint32_t offset, size;
    char buf[128];
    if (cdb[0] == 0x3B) {
        mode = cdb[1] & 0x1F;
        if (mode != 0x05 && mode != 0x07 && mode != 0x0E && mode != 0x0F)
            return false;
        offset = be24(cdb + 3);
        size = be24(cdb + 6);
        std::snprintf(buf, sizeof buf, "\tmc=0x%02x\tbuffer=%u\toffset=%u\tsize=%u", mode, cdb[2], offset, size);
    } else {
        mode = cdb[3]; // DOWNLOAD MICROCODE subcommand: 03h with offsets, 07h whole
        if (mode != 0x03 && mode != 0x07)
            return false;
        size = (static_cast<uint32_t>(cdb[5]) << 8 | cdb[4]) * 512u;
        offset = (static_cast<uint32_t>(cdb[7]) << 8 | cdb[6]) * 512u;
        std::snprintf(buf, sizeof buf, "\tmc=ata%02x\toffset=%u\tsize=%u", mode, offset, size);
    }
    j += buf;
    const uint32_t direction = control >> 24 & 3;
    j += direction == 1 ? "\tdir=write" : direction == 2 ? "\tdir=read" : direction == 0 ? "\tdir=none" : "\tdir=both";
    const bool refused =
        std::find(d.microcodeRefused.begin(), d.microcodeRefused.end(), mode) != d.microcodeRefused.end();
    // The data must be all there: the length the command names, no more than sent.
    const bool whole = mode == 0x0F || (dataOut && size <= outLen && size <= length);
    if (refused || !whole) {
        reply[12] = 2;
        reply[13] = 0x01;
        const uint8_t s[18] = {0x70, 0, 5, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x26, 0};
        if (sense)
            std::memcpy(sense, s, std::min<size_t>(senseLen, sizeof s));
        j += "\tmcrefused=1";
        status = 0;
        return true;
    }
    if (mode != 0x0F && !store(instance(), d.handle, offset, dataOut, size))
        j += "\tmcstored=0";
    return true;
}

} // namespace esxisim
