/*
 * Receives a firmware image in ordered pieces and keeps it on disk. Nothing stays in memory
 * between calls: each request reads the announced size and the received count from the state file
 * and checks its step against them. A readable state file is what makes a download open. The open
 * request creates it, downloads append to the part file and update the count, and a completed
 * flash or a close removes it.
 */
#include "SimFirmwareFlash.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace parvelsim {

namespace {

const uint32_t kBadParameter = 0x03;
const uint32_t kFlashAllocFail = 0x0E;
const uint32_t kFlashBusy = 0x0F;
const uint32_t kFlashImageBad = 0x11;
// Largest image the receiver takes.
const uint64_t kMaxImage = 64ull << 20;

uint32_t word(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

struct OpenState {
    bool open = false;
    uint64_t size = 0, received = 0;
};

OpenState readState(const std::string &file) {
    OpenState s;
    std::ifstream in(file);
    // Both numbers must parse; a missing or incomplete file counts as no open download.
    if (in >> s.size >> s.received)
        s.open = true;
    return s;
}

void writeState(const std::string &file, const OpenState &s) {
    std::ofstream out(file, std::ios::trunc);
    // readState relies on this order: "1000 400" means that 400 of 1000 bytes have come.
    out << s.size << ' ' << s.received << '\n';
}

} // namespace

bool flashRequest(const std::string &dir, uint32_t ctrlId, uint32_t opcode, const uint8_t *mbox, const uint8_t *data,
                  uint32_t len, uint32_t &status) {
    if (opcode != 0x010F0100 && opcode != 0x010F0200 && opcode != 0x010F0300 && opcode != 0x010F0400)
        return false;
    const std::string base = dir + "/flash" + std::to_string(ctrlId);
    const std::string stateFile = base + ".open", part = base + ".part";
    OpenState s = readState(stateFile);
    status = 0;
    switch (opcode) {
    case 0x010F0100: { // OPEN with the image size
        if (s.open) {
            status = kFlashBusy;
            return true;
        }
        uint64_t size = word(mbox);
        if (size == 0 || size > kMaxImage) {
            status = kFlashAllocFail;
            return true;
        }
        // Creating the stream empties the part file, so bytes of an earlier download cannot
        // precede the new ones.
        std::ofstream(part, std::ios::binary | std::ios::trunc);
        writeState(stateFile, {true, size, 0});
        return true;
    }
    case 0x010F0200: { // DOWNLOAD at the offset of mailbox word 0
        uint64_t offset = word(mbox);
        // Pieces may leave no gap and may not repeat: after 400 bytes only offset 400 is accepted,
        // and a piece may not run past the announced size.
        if (!s.open || !data || len == 0 || offset != s.received || offset + len > s.size) {
            status = kBadParameter;
            return true;
        }
        std::ofstream out(part, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char *>(data), len);
        s.received += len;
        writeState(stateFile, s);
        return true;
    }
    case 0x010F0300: { // FLASH what was received
        if (!s.open) {
            status = kBadParameter;
            return true;
        }
        // The refusal leaves the download open, so the missing bytes can still follow.
        if (s.received != s.size) {
            status = kFlashImageBad;
            return true;
        }
        std::rename(part.c_str(), (base + ".bin").c_str());
        std::remove(stateFile.c_str());
        std::ofstream log(base + ".log", std::ios::app);
        log << "flashed size=" << s.size << " mbox0=" << word(mbox) << '\n';
        return true;
    }
    default: // CLOSE
        std::remove(part.c_str());
        std::remove(stateFile.c_str());
        return true;
    }
}

} // namespace parvelsim
