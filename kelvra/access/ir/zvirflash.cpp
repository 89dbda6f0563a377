// Controller firmware and image transfer: validated firmware download, the
// downgrade with its manufacturing-page backup, uploads and reset.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "HeldAnswers.h"
#include "IocStatus.h"
#include "KlvSeams.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

const U32 kSegment = 16384;
const U32 kBackupSize = 65536;
const U32 kMaxImage = 256u << 20;
const char kStart[] = "<$#ST#$>", kPageStart[] = "<$#PS#$>", kPageEnd[] = "<$#PE#$>", kEnd[] = "<$#ED#$>";

// This library's text for 0x4A keeps its own spelling.
const char *translateIocStatus(U32 s) {
    if (s == 0x4A)
        return "Task Managment Failed";
    return kelvra::access::iocStatusText(s);
}

void put32(std::vector<U8> &b, size_t at, U32 v) { std::memcpy(&b[at], &v, 4); }

U32 fwVersion(const U8 *img, U32 size) { return ByteReader(img, size).le32(0x14); }

void versionText(U32 v, char *out, size_t n) {
    std::snprintf(out, n, "%.2u.%.2u.%.2u.%.2u", (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// ---- manufacturing-page backup ----

struct Backup {
    std::vector<U8> data; // the tagged records
    std::string file;     // host path of the copy on disk, empty when none was written
};

U32 readManPage(U32 ctrlId, U8 number, U8 action, std::vector<U8> &page) {
    ZV_IR_CMD_PARAM_T icp;
    U8 *buf = static_cast<U8 *>(std::calloc(1, page.size() ? page.size() : 4));
    if (!buf)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    InitConfigRequest(&icp, ctrlId, 0x09, number, 0, 0, buf, static_cast<U32>(page.size()));
    const U32 st = GetConfigPage(&icp, action);
    if (st == 0) {
        page.assign(icp.pData, icp.pData + icp.dataLen);
    }
    std::free(icp.pData);
    return st;
}

U32 pageLength(U32 ctrlId, U8 number, U32 *length) {
    ZV_IR_CMD_PARAM_T icp;
    InitConfigRequest(&icp, ctrlId, 0x09, number, 0, 0, nullptr, 0);
    const U32 st = GetConfigPageSize(&icp);
    *length = st == 0 ? icp.dataLen : 0;
    return st;
}

void appendText(std::vector<U8> &b, const char *t) { b.insert(b.end(), t, t + std::strlen(t)); }

// The NVRAM copy of every kept page that differs from its default.
bool saveManPages(U32 ctrlId, Backup &backup) {
    std::vector<U8> &b = backup.data;
    b.clear();
    appendText(b, kStart);
    for (U32 n = 0; n < gMaxManPageCount; ++n) {
        U32 len = 0;
        const U32 st = pageLength(ctrlId, static_cast<U8>(n), &len);
        if (st != 0 || len == 0) {
            DebugLog(
                "CompareManPageToSave : Returning without saving the Manpage pageNumber = %d length = %d rval = %d\n",
                n, len, st);
            continue;
        }
        std::vector<U8> nvram(len), dflt(len);
        if (readManPage(ctrlId, static_cast<U8>(n), 6, nvram) != 0 ||
            readManPage(ctrlId, static_cast<U8>(n), 5, dflt) != 0)
            continue;
        DebugHexDump("NVRAM Page", nvram.data(), static_cast<U32>(nvram.size()));
        DebugHexDump("Default Page", dflt.data(), static_cast<U32>(dflt.size()));
        if (nvram == dflt)
            continue;
        char head[24];
        std::snprintf(head, sizeof head, "%08u%08u", n, static_cast<unsigned>(nvram.size()));
        appendText(b, kPageStart);
        appendText(b, head);
        b.insert(b.end(), nvram.begin(), nvram.end());
        appendText(b, kPageEnd);
    }
    appendText(b, kEnd);
    return b.size() <= kBackupSize;
}

bool number8(const U8 *p, U32 *value) {
    U32 v = 0;
    for (int i = 0; i < 8; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (p[i] - '0');
    }
    *value = v;
    return true;
}

struct SavedPage {
    U32 number;
    std::vector<U8> bytes;
};

// The records of a backup, read within its bounds; false when it is damaged.
bool parseBackup(const std::vector<U8> &b, std::vector<SavedPage> &pages) {
    pages.clear();
    const size_t tag = 8;
    if (b.size() < 2 * tag || std::memcmp(b.data(), kStart, tag) != 0)
        return false;
    size_t at = tag;
    while (at + tag <= b.size()) {
        if (std::memcmp(&b[at], kEnd, tag) == 0)
            return true;
        if (std::memcmp(&b[at], kPageStart, tag) != 0 || at + 3 * tag > b.size())
            return false;
        SavedPage p;
        U32 len = 0;
        if (!number8(&b[at + tag], &p.number) || !number8(&b[at + 2 * tag], &len))
            return false;
        const size_t body = at + 3 * tag;
        if (body + len + tag > b.size() || std::memcmp(&b[body + len], kPageEnd, tag) != 0)
            return false;
        p.bytes.assign(b.begin() + static_cast<long>(body), b.begin() + static_cast<long>(body + len));
        pages.push_back(p);
        at = body + len + tag;
    }
    return false;
}

// The backup is trusted only when it parses and every record equals what
// the controller holds in NVRAM right now.
bool verifyBackup(U32 ctrlId, const Backup &backup) {
    std::vector<SavedPage> pages;
    if (!parseBackup(backup.data, pages))
        return false;
    for (const SavedPage &p : pages) {
        std::vector<U8> now(p.bytes.size());
        if (readManPage(ctrlId, static_cast<U8>(p.number), 6, now) != 0 || now != p.bytes)
            return false;
    }
    return true;
}

std::string backupFileName(U32 ctrlId) {
    U32 len = 32;
    U8 *page = static_cast<U8 *>(std::calloc(1, len));
    char name[40];
    if (page && ReadPage(ctrlId, &page, &len, 0x09, 0, 5, 0) == 0) {
        const U64 sas = ByteReader(page, len).le64(16);
        std::snprintf(name, sizeof name, "%08x%08x.dat", static_cast<unsigned>(sas >> 32),
                      static_cast<unsigned>(sas & 0x0FFFFFFF));
    } else {
        std::snprintf(name, sizeof name, "DmyName_SaveCnfig.dat");
    }
    std::free(page);
    return name;
}

// The copy on disk: a new file of the library's own folder, never through a link.
void writeBackupFile(U32 ctrlId, Backup &backup) {
    const std::string path = kelvra::seams::hostPath("/var/log") + "/" + backupFileName(ctrlId);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        DebugLog("SaveManPages : cannot create %s, errno %d; the backup is kept in memory\n", path.c_str(), errno);
        return;
    }
    const ssize_t n = write(fd, backup.data.data(), backup.data.size());
    close(fd);
    if (n != static_cast<ssize_t>(backup.data.size())) {
        DebugLog("SaveManPages : fwrite Failed to write\n");
        unlink(path.c_str());
        return;
    }
    backup.file = path;
}

// Writes every saved page back to NVRAM; true when all were written.
bool restoreManPages(U32 ctrlId, const Backup &backup) {
    std::vector<SavedPage> pages;
    if (!parseBackup(backup.data, pages)) {
        DebugLog("RestoreManPages: Buffer To Restore Do Not Have Valid Restore File Tag \n");
        return false;
    }
    bool all = true;
    for (const SavedPage &p : pages) {
        U32 len = 0;
        if (pageLength(ctrlId, static_cast<U8>(p.number), &len) != 0 || len <= 1) {
            DebugLog("CheckIfPageExistsAndRestore : Error for page %2d. Going for next page if any.\n", p.number);
            all = false;
            continue;
        }
        std::vector<U8> now(len);
        if (readManPage(ctrlId, static_cast<U8>(p.number), 6, now) != 0) {
            DebugLog("CheckIfPageExistsAndRestore : Manufacturing page %2d Does not exist\n", p.number);
            all = false;
            continue;
        }
        const size_t n = std::min(now.size(), p.bytes.size());
        std::memcpy(now.data(), p.bytes.data(), n);
        ZV_IR_CMD_PARAM_T icp;
        InitConfigRequest(&icp, ctrlId, 0x09, static_cast<U8>(p.number), 0, 0, now.data(), static_cast<U32>(n));
        const U32 st = WriteConfigPage(&icp, 4);
        DebugLog(st == 0 ? "CheckIfPageExistsAndRestore : Manufacturing page %2d Restored\n"
                         : "CheckIfPageExistsAndRestore : Manufacturing page %2d Not Restored\n",
                 p.number);
        all = all && st == 0;
    }
    DebugLog("RestoreManPages: Manufacturing Pages Update Completed.\n");
    return all;
}

U32 UseToolBoxToClean(U32 ctrlId, U32 flags) {
    if (flags != 0x20000000u && flags != 0x04000000u)
        return 0x8146;
    std::vector<U8> msg(16, 0), reply(20, 0);
    msg[3] = 0x17;
    put32(msg, 12, flags);
    U32 ioc = 0;
    const U32 st = SendZmiMessage(ctrlId, msg, reply, nullptr, 0, nullptr, 0, 0, 0, &ioc);
    if (st != 0) {
        DebugLog("UseToolBoxToClean : Failed to erase man pages in persistent region\n");
        return st;
    }
    if (ioc == 0x0007) {
        DebugLog("UseToolBoxToClean : Existing firmware does not support this operation\n");
        return 0x4007;
    }
    // Any other refusal is a failure too: the pages may not have been erased.
    return ioc ? (ioc | ZV_IOC_STATUS_FLAG) : 0u;
}

// Downgrade: a verified backup first; nothing is erased without one, and
// the pages are written back whether the download succeeds or fails.
U32 DownloadFirmware(U32 ctrlId, const U8 *image, U32 size) {
    Backup backup;
    if (gMaxManPageCount != 0) {
        if (!saveManPages(ctrlId, backup) || !verifyBackup(ctrlId, backup)) {
            DebugLog("StoreOrRestoreConfigPage : ERROR:  Saving Manufacturing Pages failed!\n\n");
            return 0x8113;
        }
        writeBackupFile(ctrlId, backup);
    }
    DebugLog("DownloadFirmware: Erasing Persistent Configuration Pages Region...");
    DebugLog("DownloadFirmware: Do Not Power Off Or Unplug Your Computer");
    U32 st = UseToolBoxToClean(ctrlId, 0x04000000u);
    if (st != 0)
        DebugLog("DownloadFirmware : Failed Erase Persistent region\n");
    else {
        st = doFwDownload(ctrlId, 0x01, image, size, 0);
        if (st != 0)
            DebugLog("DownloadFirmware : Firmware Download Failed\n\n");
        else {
            const U32 reset = ResetControllerFunc(ctrlId);
            DebugLog(reset == 0 ? "DownloadFirmware : Adapter Successfully Reset.\n\n"
                                : "DownloadFirmware : Adapter Reset Failed!\n\n");
            st = reset;
        }
    }
    if (gMaxManPageCount != 0) {
        if (restoreManPages(ctrlId, backup)) {
            DebugLog("StoreOrRestoreConfigPage : Restored Manufacturing Pages.\n\n");
            ResetControllerFunc(ctrlId);
            if (!backup.file.empty() && unlink(backup.file.c_str()) != 0)
                DebugLog("DownloadFirmware: unlink of %s failed, errno %d\n", backup.file.c_str(), errno);
        } else {
            // The file stays: it is the copy to recover the pages from.
            DebugLog("StoreOrRestoreConfigPage : ERROR:  Restoring Manufacturing Pages failed!\n\n");
            if (st == 0)
                st = 0x8113;
        }
    }
    return st;
}

// The supported-device list and the NVDATA image of a new firmware must name
// this controller. The chain is followed only forwards and inside the image.
U32 checkExtendedImages(U32 ctrlId, const ByteReader &img, U32 size) {
    U32 len = 28;
    U8 *page = static_cast<U8 *>(std::calloc(1, len));
    if (!page)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = ReadPage(ctrlId, &page, &len, 0x01, 0, 0, 0);
    const U16 deviceId = ByteReader(page, len).le16(14);
    const U8 revision = ByteReader(page, len).u8(16);
    std::free(page);
    if (st != 0)
        return st;
    U32 offset = img.le32(0x30), previous = 0;
    while (offset != 0 && size >= 64 && offset <= size - 64 && offset > previous) {
        const U32 type = img.le32(offset);
        if (type == 0x07) {
            const U32 n = img.u8(offset + 0x42);
            bool match = false;
            for (U32 i = 0; i < n && img.has(offset + 0x48 + 16 * i, 16); ++i) {
                const size_t e = offset + 0x48 + 16 * i;
                const U16 id = img.le16(e), mask = img.le16(e + 4);
                match = match || ((deviceId & ~mask) == id && img.u8(e + 8) <= revision && revision <= img.u8(e + 9));
            }
            if (!match) {
                DebugLog("FlashCtrlFirmware: Image's Supported Device List appears to be wrong!\n");
                return 0x810B;
            }
        } else if (type == 0x03) {
            if (img.le32(offset + 0x40) != 0x51756962) {
                DebugLog("FlashCtrlFirmware: invalid nvdata signature = %x\n", img.le32(offset + 0x40));
                return 0x810B;
            }
            const size_t product = offset + 0x40 + 4 * static_cast<size_t>(img.le16(offset + 0x5C));
            if (!img.has(product + 42, 2) || img.le16(product + 42) != deviceId) {
                DebugLog("FlashCtrlFirmware: Device ID in NVDATA from FW image in file does not matches this "
                         "Controller\n");
                return 0x810B;
            }
        }
        previous = offset;
        offset = img.le32(offset + 0x0C);
    }
    return 0;
}

} // namespace

U32 doFwDownload(U32 ctrlId, U8 imageType, const U8 *image, U32 size, U32 start) {
    if (!GetCtrl(ctrlId))
        return ZV_ERR_INVALID_CTRL;
    DebugLog("\nDownloading image...\n");
    U32 sent = 0;
    while (sent < size) {
        const U32 seg = size - sent < kSegment ? size - sent : kSegment;
        const bool last = sent + seg == size;
        std::vector<U8> msg(48, 0), reply(20, 0);
        msg[0] = imageType;
        msg[3] = 0x09;
        msg[7] = last ? 0x01 : 0x00;
        put32(msg, 0x0C, size);
        put32(msg, 0x18, start + sent);
        put32(msg, 0x1C, seg);
        U32 ioc = 0;
        const U32 st = SendZmiMessage(ctrlId, msg, reply, image + sent, seg, nullptr, 0, 0, 0, &ioc);
        if (st != 0) {
            DebugLog("doFWDownload: SendZmiIoctl failed retVal %x\n", st);
            return st;
        }
        if (ioc != 0) {
            DebugLog("Download failed, maskedIOCStatus = %04x (%s)\n", ioc, translateIocStatus(ioc));
            return ioc | ZV_IOC_STATUS_FLAG;
        }
        sent += seg;
    }
    DebugLog("Download succeeded\n");
    return 0;
}

// What the command read of the controller's images.
static thread_local HeldUploads gHeldUploads;

U32 UploadImage(U32 ctrlId, U8 imageType, U8 *buffer, U32 size, U32 offset, U32 *actual) {
    if (!GetCtrl(ctrlId))
        return ZV_ERR_INVALID_CTRL;
    DebugLog("\nUploading image...\n");
    U32 done = 0;
    do {
        const U32 seg = size - done < kSegment ? size - done : kSegment;
        const U32 at = offset + done;
        U8 *into = seg && buffer ? buffer + done : nullptr;
        const UploadReply answer = gHeldUploads.exchange(ctrlId, imageType, at, seg, into, [&] {
            std::vector<U8> msg(48, 0), reply(24, 0);
            msg[0] = imageType;
            msg[3] = 0x12;
            put32(msg, 24, at);
            put32(msg, 28, seg);
            UploadReply r;
            r.status = SendZmiMessage(ctrlId, msg, reply, nullptr, 0, into, seg, 0, 0, &r.ioc);
            r.imageSize = ByteReader(reply.data(), reply.size()).le32(20);
            return r;
        });
        const U32 st = answer.status, ioc = answer.ioc, reported = answer.imageSize;
        if (st != 0) {
            DebugLog("UploadImage: SendZmiIoctl failed retVal %x\n", st);
            return st;
        }
        if (ioc != 0) {
            DebugLog("Upload failed, maskedIOCStatus = %04x (%s)\n", ioc, translateIocStatus(ioc));
            if (reported > size) {
                if (actual)
                    *actual = reported;
                return ZV_ERR_INCORRECT_DATA_SIZE;
            }
            return ioc | ZV_IOC_STATUS_FLAG;
        }
        if (actual)
            *actual = reported;
        done += seg;
        if (seg == 0)
            break;
    } while (done < size);
    DebugLog("Upload succeeded\n");
    return 0;
}

U32 FlashCtrlFirmware(ZV_LIB_CMD_PARAM_T *request) {
    const U32 ctrlId = request->ctrlId;
    if (!GetCtrl(ctrlId)) {
        DebugLog("FlashCtrlFirmware: pCtrl is Null, ctrlId %d\n", ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    const U8 type = request->cmdParam_1b[0];
    if (type != ZV_FLASH_TYPE_FW) {
        PageBuf ioc0(28);
        if (!ioc0.p)
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        const U32 rv = ReadPage(ctrlId, &ioc0.p, &ioc0.len, 0x01, 0, 0, 0);
        if (rv != 0)
            return rv;
        const U32 st = doBiosFcodeDownload(request, ByteReader(ioc0.p, ioc0.len).le16(14));
        if (st == 0)
            if (CZVCtrl *c = GetCtrl(ctrlId))
                std::memset(c->packageVersion, 0, sizeof c->packageVersion);
        return st;
    }
    const U8 *image = static_cast<const U8 *>(request->pData);
    const U32 size = request->dataSize;
    if (!image || size < 0x40)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    U32 sum = 0;
    for (U32 i = 0; i + 4 <= size; i += 4) {
        U32 w;
        std::memcpy(&w, image + i, 4);
        sum += w;
    }
    if (sum != 0) {
        DebugLog("FlashCtrlFirmware: Image's checksum is invalid!\n");
        return 0x8109;
    }
    U8 current[512];
    std::memset(current, 0, sizeof current);
    U32 st = UploadImage(ctrlId, 0x01, current, sizeof current, 0, nullptr);
    if (st != 0)
        return st;
    char oldText[16], newText[16];
    versionText(fwVersion(current, sizeof current), oldText, sizeof oldText);
    versionText(fwVersion(image, size), newText, sizeof newText);
    DebugLog("FlashCtrlFirmware: Current FW img ver: %s, new FW img ver: %s\n", oldText, newText);
    ByteReader cur(current, sizeof current), img(image, size);
    if (cur.le16(0x22) != img.le16(0x22)) {
        DebugLog("FlashCtrlFirmware: Current productID: %04x, new productID: %04x\n", cur.le16(0x22), img.le16(0x22));
        return 0x810A;
    }
    const U8 curMajor = cur.u8(0x17), newMajor = img.u8(0x17);
    if (request->cmdParam_1b[1] == 1) {
        if (curMajor <= newMajor) {
            DebugLog("FlashCtrlFirmware : Downgrading is not possible. Invalid firmware image\n");
            return 0x8113;
        }
        return DownloadFirmware(ctrlId, image, size);
    }
    if (curMajor > newMajor) {
        DebugLog("FlashCtrlFirmware: Firmware downgrade is not supported !!!");
        return 0x8113;
    }
    if (curMajor == newMajor && cur.u8(0x1B) > img.u8(0x1B)) {
        DebugLog("FlashCtrlFirmware: NVDATA version mismatch!!!");
        return 0x810B;
    }
    st = checkExtendedImages(ctrlId, img, size);
    if (st != 0)
        return st;
    st = doFwDownload(ctrlId, 0x01, image, size, 0);
    if (st == 0)
        if (CZVCtrl *c = GetCtrl(ctrlId))
            GetPackageVersion(ctrlId, c->packageVersion);
    return st;
}

U32 DecideFlashCommand(ZV_LIB_CMD_PARAM_T *request) {
    const U8 *p = request->cmdParam_1b;
    DebugLog("DecideFlashCommand:CommandParam cmdParam_1b[0] received:%d", p[0]);
    DebugLog("DecideFlashCommand:CommandParam cmdParam_1b[1] received:%d", p[1]);
    DebugLog("DecideFlashCommand:CommandParam cmdParam_1b[2] received:%d", p[2]);
    return p[0] > ZV_FLASH_TYPE_EFI_BIOS ? 0u : FlashCtrlFirmware(request);
}

// An extended image of the firmware image in `fw`: for NVDATA (type 3) the one
// made for this controller's ids, else the first of the type. Gives its offset.
bool GetFirmwareExtendedImage(U32 ctrlId, const std::vector<U8> &fw, U32 type, U32 *offset, U32 *size) {
    if (!GetCtrl(ctrlId))
        return false;
    PageBuf ioc0(28);
    if (!ioc0.p || ReadPage(ctrlId, &ioc0.p, &ioc0.len, 0x01, 0, 0, 0) != 0)
        return false;
    const ByteReader page(ioc0.p, ioc0.len);
    const U16 vendor = page.le16(12), device = page.le16(14);
    const U8 revision = page.u8(16);
    const ByteReader img(fw.data(), fw.size());
    const U32 sig = img.le32(0), sig0 = img.le32(4);
    const bool exact = sig == 0xEA000000u && sig0 == 0x5AFAA55Au;
    if (exact ? (img.le32(8) != 0xA55AFAA5u || img.le32(12) != 0x5AA55AFAu) : ((sig0 & 0xA5155AFFu) > 1))
        return false;
    const U64 total = fw.size();
    U32 at = img.le32(0x30), previous = 0;
    for (U32 guard = 0; at != 0 && total >= 64 && at <= total - 64 && (guard == 0 || at > previous) && guard < 256;
         ++guard) {
        const U32 t = img.le32(at), len = img.le32(at + 8);
        if (t == type) {
            bool match = type != 3;
            if (!match) {
                const size_t product = at + 0x40 + 4 * static_cast<size_t>(img.le16(at + 0x5C));
                match = img.has(product + 48, 1) && img.le16(product + 40) == vendor &&
                        img.le16(product + 42) == device && img.u8(product + 48) == revision;
                if (match)
                    DebugLog("GetFirmwareExtendedImage: Matching IDs\n");
            }
            if (match) {
                *offset = at;
                *size = len;
                return true;
            }
        }
        previous = at;
        at = img.le32(at + 0x0C);
    }
    return false;
}

// The NVDATA image of the flashed firmware, with its extended header.
U32 uploadNvdata(ZV_LIB_CMD_PARAM_T *request) {
    U32 actual = 0;
    U32 st = UploadImage(request->ctrlId, 0x01, nullptr, 0, 0, &actual);
    std::vector<U8> fw;
    if (st == 0 && actual > 0 && actual <= kMaxImage) {
        fw.assign(actual, 0);
        st = UploadImage(request->ctrlId, 0x01, fw.data(), actual, 0, nullptr);
    }
    U32 offset = 0, size = 0;
    if (st != 0 || fw.empty()) {
        DebugLog("UploadCtrlImage: GetFirmwareExtendedImage not present\n");
        return 0x8128;
    }
    if (!GetFirmwareExtendedImage(request->ctrlId, fw, 3, &offset, &size) ||
        static_cast<U64>(offset) + size > fw.size()) {
        DebugLog("UploadCtrlImage: Requested image does not exist\n");
        return 0x8128;
    }
    if (request->dataSize == 0) {
        DebugLog("UploadCtrlImage: GetFirmwareExtendedImage present\n");
        request->dataSize = size;
        return 0;
    }
    if (!request->pData)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    std::memcpy(request->pData, fw.data() + offset, request->dataSize < size ? request->dataSize : size);
    return 0;
}

U32 UploadCtrlImage(ZV_LIB_CMD_PARAM_T *request) {
    const U32 type = request->cmdParam_4b[0];
    DebugLog("UploadCtrlImage: Image type to be uploaded = %d\n", type);
    if (!GetCtrl(request->ctrlId))
        return ZV_ERR_INVALID_CTRL;
    if (type >= 11 || type == 4 || type == 7 || type == 8 || type == 9) {
        DebugLog("UploadCtrlImage: ImageType entered is not Supported\n");
        return ZV_ERR_INVALID_PARAMETER;
    }
    if (type == 3)
        return uploadNvdata(request);
    U32 actual = 0;
    U32 st = UploadImage(request->ctrlId, static_cast<U8>(type), nullptr, 0, 0, &actual);
    if (st != 0)
        return st;
    if (!request->pData) {
        request->dataSize = actual;
        return 0;
    }
    // The size comes from the controller: an image beyond any flash part is refused, not allocated.
    if (actual > kMaxImage) {
        DebugLog("UploadCtrlImage: image size %u reported by the controller is not believable\n", actual);
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    if (actual == 0 || request->dataSize == 0) {
        DebugLog("UploadCtrlImage: Requested image does not exist\n");
        return 0x8128;
    }
    std::vector<U8> whole(actual);
    st = UploadImage(request->ctrlId, static_cast<U8>(type), whole.data(), actual, 0, nullptr);
    if (st != 0)
        return st;
    const U32 n = request->dataSize < actual ? request->dataSize : actual;
    DebugLog(request->dataSize > actual   ? "UploadCtrlImage: Buffer OverRun\n"
             : request->dataSize < actual ? "UploadCtrlImage: Buffer UnderRun\n"
                                          : "UploadCtrlImage: Uploaded the image to buffer \n");
    std::memcpy(request->pData, whole.data(), n);
    return 0;
}

U32 ResetController(ZV_LIB_CMD_PARAM_T *request) {
    DebugLog("ResetController: Entry");
    const U32 st = ResetControllerFunc(request->ctrlId);
    if (st != 0)
        DebugLog("ResetController: retVal = 0x%x ", st);
    return st;
}

} // namespace parvelir
