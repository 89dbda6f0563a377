/*
 * Plays microcode downloads to drives and enclosures, keeping all state in files under `dir` so
 * that it passes from one call to the next. microcodeScsi takes WRITE BUFFER and ATA PASS-THROUGH
 * commands, stores their data in an image per device and, after each success, calls parallelDone.
 * microcodeDcmd writes the pending record of a parallel update, which has to exist before the
 * download that completes the image. parallelDone then turns that record into a progress file,
 * which a later progress request reads back.
 */
#include "SimFirmwareMicrocode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace parvelsim {

namespace {

const uint32_t kInvalidParameter = 0x03, kDeviceNotFound = 0x0C;
// Additional sense codes: invalid field in CDB, command sequence error.
const uint8_t kInvalidField = 0x24, kSequence = 0x2C;

uint32_t be24(const uint8_t *p) { return (p[0] << 16) | (p[1] << 8) | p[2]; }

// A missing file gives -1, which stays distinct from the 0 of an empty one.
long fileSize(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

bool refused(const Json &dev, unsigned mode) {
    const Json *m = dev.get("microcode");
    if (!m)
        return false;
    for (const Json &x : m->list("refuseModes"))
        if (static_cast<unsigned>(x.num) == mode)
            return true;
    return false;
}

// Writes `len` bytes at `offset` of the image; offset 0 starts a new one,
// any other offset must continue where the last chunk ended.
bool store(const std::string &path, uint32_t offset, const uint8_t *data, uint32_t len) {
    if (offset == 0) {
        // The unnamed stream empties the file and closes at the end of the statement, before the
        // append stream below opens it. The size check refuses a chunk sent twice: after 4096
        // bytes at 0 and 4096 at 4096 the file holds 8192, which no longer matches offset 4096.
        std::ofstream(path, std::ios::binary | std::ios::trunc);
    } else if (fileSize(path) != static_cast<long>(offset)) {
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char *>(data), len);
    return static_cast<bool>(out);
}

std::string cdbText(const uint8_t *cdb, uint8_t n, uint32_t len) {
    std::string s = "\tcdb=";
    char b[8];
    for (uint8_t k = 0; k < n && k < 16; ++k) {
        std::snprintf(b, sizeof b, "%02X", cdb[k]);
        s += b;
    }
    return s + "\txfer=" + std::to_string(len);
}

// The map is 32 bytes because it has one bit for each of 256 device ids.
const size_t kProgressLen = 16928, kMapLen = 32;

std::string ctrlBase(const std::string &dir, uint32_t ctrlId) { return dir + "/microcode" + std::to_string(ctrlId); }

// A pending parallel update: the image size, then "id status" per drive.
struct Parallel {
    uint32_t size = 0;
    std::vector<std::pair<unsigned, unsigned>> drives;
};

// False when the file is missing or has no size, which is how parallelDone learns that nothing is
// pending.
bool readParallel(const std::string &file, Parallel &p) {
    std::ifstream in(file);
    if (!(in >> p.size))
        return false;
    unsigned id = 0, st = 0;
    while (in >> id >> st)
        p.drives.push_back({id, st});
    return true;
}

// After a download to `devId`: when a parallel update waits for that drive
// and its image is complete, every mapped drive takes it.
void parallelDone(const std::string &dir, uint32_t ctrlId, uint16_t devId, const std::string &image) {
    const std::string pending = ctrlBase(dir, ctrlId) + ".parallel";
    // The image size is rounded up to 512 before it is compared: 1000 bytes count as 1024, enough
    // for an announced 1024 but not for 1025.
    Parallel p;
    // A whole-image download may announce its size in full blocks.
    if (!readParallel(pending, p) || (fileSize(image) + 511) / 512 * 512 < static_cast<long>(p.size))
        return;
    bool mapped = false;
    for (auto &d : p.drives)
        mapped = mapped || d.first == devId;
    // A download to a drive outside the map leaves the update pending.
    if (!mapped)
        return;
    std::ifstream in(image, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream progress(ctrlBase(dir, ctrlId) + ".progress", std::ios::trunc);
    for (auto &d : p.drives) {
        progress << d.first << ' ' << d.second << '\n';
        // The progress file lists every mapped drive, but only those with status 0 receive the
        // image. `devId` is left out because its file is the source of the copy.
        if (d.second == 0 && d.first != devId)
            std::ofstream(ctrlBase(dir, ctrlId) + "_" + std::to_string(d.first) + ".bin",
                          std::ios::binary | std::ios::trunc)
                << bytes;
    }
    // Without this, the next download to a mapped drive would run the update again.
    std::remove(pending.c_str());
}

} // namespace

bool microcodeScsi(const std::string &dir, uint32_t ctrlId, const Json &dev, uint16_t devId, bool isEnclosure,
                   const uint8_t *cdb, uint8_t cdbLen, const uint8_t *data, uint32_t dataLen, bool &ok, uint8_t &asc,
                   std::string &journal) {
    // The length tests come first, so that cdb[0] and cdb[9] are read only when the command is
    // long enough.
    const bool wb = cdbLen >= 10 && cdb[0] == 0x3B;
    const bool ata = cdbLen >= 12 && cdb[0] == 0xA1 && cdb[9] == 0x92;
    if (!wb && !ata)
        return false;
    journal = cdbText(cdb, cdbLen, dataLen);
    // Failure is the default, so each early return below, and any mode or feature not handled,
    // reports an invalid field. Errors in the order of commands replace `asc`.
    ok = false;
    asc = kInvalidField;
    const std::string base = dir + "/microcode" + std::to_string(ctrlId) + "_" + std::to_string(devId);
    const std::string image = base + ".bin", deferred = base + ".deferred";
    if (ata) {
        if (isEnclosure || dev.s("interface", "SAS") != "SATA")
            return true;
        const uint8_t features = cdb[3];
        if (features == 0x03) {
            // DOWNLOAD MICROCODE: the block count in COUNT and LBA low, the block offset in LBA mid and high.
            uint32_t len = (cdb[4] | (cdb[5] << 8)) * 512u, offset = (cdb[6] | (cdb[7] << 8)) * 512u;
            // ATA downloads are checked under the matching WRITE BUFFER mode, 7 with offsets and 5
            // for a whole image, so one "refuseModes" list serves both command sets.
            if (refused(dev, 7) || len == 0 || len > dataLen)
                return true;
            ok = store(image, offset, data, len);
            if (!ok)
                asc = kSequence;
        } else if (features == 0x07) {
            uint32_t len = (cdb[4] | (cdb[5] << 8)) * 512u;
            if (refused(dev, 5) || len == 0 || len > dataLen)
                return true;
            ok = store(image, 0, data, len);
        }
        if (ok)
            parallelDone(dir, ctrlId, devId, image);
        return true;
    }
    const uint8_t mode = cdb[1] & 0x1F;
    // Both fields are three bytes, high byte first: 00 10 00 is 4096.
    const uint32_t offset = be24(cdb + 3), len = be24(cdb + 6);
    if (refused(dev, mode))
        return true;
    switch (mode) {
    case 0x05:
        if (offset != 0 || len == 0 || len > dataLen)
            return true;
        ok = store(image, 0, data, len);
        break;
    case 0x07:
    case 0x0E:
        if (len == 0 || len > dataLen)
            return true;
        // Mode 0x0E collects its chunks in a separate file, so the current image stays unchanged
        // until mode 0x0F activates them.
        ok = store(mode == 0x07 ? image : deferred, offset, data, len);
        if (!ok)
            asc = kSequence;
        break;
    case 0x0F:
        if (fileSize(deferred) <= 0) {
            asc = kSequence;
            return true;
        }
        // The rename uses up the deferred file, so a second activation without a new download is a
        // sequence error.
        ok = std::rename(deferred.c_str(), image.c_str()) == 0;
        break;
    default:
        break;
    }
    if (ok)
        parallelDone(dir, ctrlId, devId, image);
    return true;
}

bool microcodeDcmd(const std::string &dir, uint32_t ctrlId, const Json &ctrl, uint32_t opcode, const uint8_t *mbox,
                   const uint8_t *data, uint32_t len, std::vector<uint8_t> &reply, bool &read, uint32_t &status) {
    if (opcode != 0x01130100 && opcode != 0x01130200 && opcode != 0x01130300)
        return false;
    status = 0;
    read = false;
    if (opcode == 0x01130300) {
        reply.assign(kProgressLen, 0);
        std::ifstream in(ctrlBase(dir, ctrlId) + ".progress");
        unsigned id = 0, st = 0;
        // Id 10 sets bit 2 of byte 1 and puts its status in byte 42 (32 + 10). With no progress
        // file the reply stays all zero.
        while (in >> id >> st)
            if (id < 256) {
                reply[id / 8] |= static_cast<uint8_t>(1u << (id % 8));
                reply[kMapLen + id] = static_cast<uint8_t>(st);
            }
        read = true;
        return true;
    }
    if (opcode == 0x01130100) {
        std::ofstream(dir + "/microcode" + std::to_string(ctrlId) + ".offline", std::ios::trunc)
            << int(mbox[0]) << '\n';
        return true;
    }
    if (opcode != 0x01130200)
        return false;
    if (mbox[2] == 1) {
        if (!data || len < 8 + kMapLen) {
            status = kInvalidParameter;
            return true;
        }
        std::ofstream out(ctrlBase(dir, ctrlId) + ".parallel", std::ios::trunc);
        // The size is in bytes 4 to 7, low byte first, and the drive map starts at byte 8. The
        // cast keeps a top byte of 0x80 or more from making the printed size negative.
        out << (data[4] | (data[5] << 8) | (data[6] << 16) | (static_cast<uint32_t>(data[7]) << 24)) << '\n';
        for (unsigned id = 0; id < 256; ++id) {
            if (!((data[8 + id / 8] >> (id % 8)) & 1))
                continue;
            // The outcome of each drive is fixed here, when the update is announced; parallelDone
            // later copies the image only where it is 0.
            unsigned st = 0;
            for (const Json &d : ctrl.list("drives"))
                if (d.u("deviceId") == id && d.get("microcode"))
                    st = static_cast<unsigned>(d.get("microcode")->u("parallelStatus", 0));
            out << id << ' ' << st << '\n';
        }
        return true;
    }
    const uint16_t devId = static_cast<uint16_t>(mbox[0] | (mbox[1] << 8));
    bool known = false;
    // Enclosures are searched as well as drives, so either kind of id is accepted. An unknown id
    // is reported before the data is looked at.
    for (const char *k : {"drives", "enclosures"})
        for (const Json &d : ctrl.list(k))
            if (d.u("deviceId") == devId)
                known = true;
    if (!known) {
        status = kDeviceNotFound;
        return true;
    }
    if (!data || len < 8) {
        status = kInvalidParameter;
        return true;
    }
    return true;
}

} // namespace parvelsim
