// Firmware download: FW DOWNLOAD chunks gathered per image type; the last
// segment replaces the flash image, which FW UPLOAD then returns.
#include <cstdio>
#include <cstring>

#include "SimIoc.h"

namespace esxisim {

void SimIoc::fwDownload(const Bytes &req, const uint8_t *dataOut, uint32_t outLen, std::string &j, uint16_t &status) {
    if (req.size() < 32) {
        status = 0x0007;
        return;
    }
    auto word = [&](size_t off) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(req[off + i]) << (8 * i);
        return v;
    };
    const uint8_t type = req[0];
    const bool last = req[7] & 1;
    const uint32_t total = word(12), offset = word(24), size = word(28);
    char buf[128];
    std::snprintf(buf, sizeof buf, "\tdownload=%u\toffset=%u\tsize=%u\ttotal=%u\tlast=%d", type, offset, size, total,
                  last ? 1 : 0);
    j += buf;
    if (!dataOut || size > outLen || offset + static_cast<uint64_t>(size) > total) {
        status = 0x0007;
        return;
    }
    Bytes &img = downloads_[type];
    if (offset == 0)
        img.clear();
    if (img.size() != offset) { // chunks must follow one another
        status = 0x0007;
        return;
    }
    img.insert(img.end(), dataOut, dataOut + size);
    if (last) {
        std::snprintf(buf, sizeof buf, "\tflashed=%zu", img.size());
        j += buf;
        images_[type] = img;
        downloads_.erase(type);
    }
}

} // namespace esxisim
