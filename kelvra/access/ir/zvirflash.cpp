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
#include "LibraryReads.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

U32 CharToInt(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<U32>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<U32>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<U32>(c - 'A' + 10);
    return 255;
}

// Decimal accumulation in which the hexadecimal letters count as digits 10-15.
U32 ConvertDec(const char *text, U32 *value) {
    U32 v = 0;
    for (const char *p = text; *p; ++p) {
        const U32 d = CharToInt(*p);
        if (d > 15) {
            *value = v;
            return 0;
        }
        const U32 next = v * 10 + d;
        if (next < v) {
            DebugLog("CovertDec: Value Overwrapped\n");
            return 0;
        }
        v = next;
    }
    *value = v;
    return *text ? 1 : 0;
}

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

// One downgrade's backup: the tagged records, the file named for them, and
// whether a backup is held for the restore.
struct Backup {
    std::vector<U8> data; // the buffer, its used length
    std::string file;     // the save file's name, empty until named
    bool held = false;
    bool written = false; // the save file was written
};

U32 readManPage(U32 ctrlId, U8 number, U8 action, std::vector<U8> &page) {
    ZV_IR_CMD_PARAM_T icp;
    U8 *buf = static_cast<U8 *>(std::calloc(1, page.size() ? page.size() : 4));
    if (!buf)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    InitConfigRequest(&icp, ctrlId, 0x09, number, 0, 0, buf, static_cast<U32>(page.size()));
    const U32 st = GetConfigPage(&icp, action, ReadKind::RestsOn);
    if (st == 0) {
        page.assign(icp.pData, icp.pData + icp.dataLen);
    }
    std::free(icp.pData);
    return st;
}

U32 pageLength(U32 ctrlId, U8 number, U32 *length) {
    ZV_IR_CMD_PARAM_T icp;
    InitConfigRequest(&icp, ctrlId, 0x09, number, 0, 0, nullptr, 0);
    const U32 st = GetConfigPageSize(&icp, ReadKind::RestsOn);
    *length = st == 0 ? icp.dataLen : 0;
    return st;
}

void appendText(std::vector<U8> &b, const char *t) { b.insert(b.end(), t, t + std::strlen(t)); }

std::string GenerateSaveFileName(U32 ctrlId) {
    U32 len = 32;
    U8 *page = static_cast<U8 *>(std::calloc(1, len));
    char name[40];
    if (page && ReadPage(ctrlId, &page, &len, 0x09, 0, 5, 0, ReadKind::RestsOn) == 0) {
        const U64 sas = ByteReader(page, len).le64(16);
        std::snprintf(name, sizeof name, "%08x%08x.dat", static_cast<unsigned>(sas >> 32),
                      static_cast<unsigned>(sas & 0x0FFFFFFF));
    } else {
        std::snprintf(name, sizeof name, "DmyName_SaveCnfig.dat");
    }
    std::free(page);
    return name;
}

// Appends the page's record when its NVRAM copy differs from its default.
void CompareManPageToSave(U32 ctrlId, U32 n, std::vector<U8> &b) {
    U32 len = 0;
    const U32 st = pageLength(ctrlId, static_cast<U8>(n), &len);
    if (st != 0 || len == 0) {
        DebugLog("CompareManPageToSave : Returning without saving the Manpage pageNumber = %d length = %d rval = %d\n",
                 n, len, st);
        return;
    }
    std::vector<U8> nvram(len), dflt(len);
    const U32 nvramSt = readManPage(ctrlId, static_cast<U8>(n), 6, nvram);
    if (nvramSt == 0)
        DebugHexDump("NVRAM Page", nvram.data(), static_cast<U32>(nvram.size()));
    const U32 dfltSt = readManPage(ctrlId, static_cast<U8>(n), 5, dflt);
    if (dfltSt == 0)
        DebugHexDump("Default Page", dflt.data(), static_cast<U32>(dflt.size()));
    if (nvramSt != 0 || dfltSt != 0 || nvram == dflt)
        return;
    char head[24];
    std::snprintf(head, sizeof head, "%08u%08u", n, static_cast<unsigned>(nvram.size()));
    appendText(b, kPageStart);
    appendText(b, head);
    b.insert(b.end(), nvram.begin(), nvram.end());
    appendText(b, kPageEnd);
}

// The records of every kept page that differs from its default, in memory and
// in a save file of the working directory. False when the file was cut short
// or the records do not fit the buffer.
bool SaveManPages(U32 ctrlId, Backup &backup) {
    backup.file = GenerateSaveFileName(ctrlId);
    std::vector<U8> &b = backup.data;
    b.clear();
    appendText(b, kStart);
    for (U32 n = 0; n < gMaxManPageCount; ++n)
        CompareManPageToSave(ctrlId, n, b);
    appendText(b, kEnd);
    if (b.size() > kBackupSize)
        return false;
    // A fresh file only the owner reads; a link or file left in its place is removed, never followed.
    unlink(backup.file.c_str());
    const int fd = open(backup.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // the restore uses the copy in memory
    const ssize_t n = write(fd, b.data(), b.size());
    close(fd);
    backup.written = true;
    if (n != static_cast<ssize_t>(b.size())) {
        DebugLog("SaveManPages : fwrite Failed to write\n");
        return false;
    }
    return true;
}

// Restores one saved page over the controller's NVRAM copy. A page that
// cannot be sized or read is logged and skipped: its reads fail neither the
// restore nor the writes of the pages after it.
void CheckIfPageExistsAndRestore(U32 ctrlId, const U8 *saved, U32 number, U32 savedLength, bool &all) {
    U32 len = 0;
    if (LibraryReads::answering([&] { return pageLength(ctrlId, static_cast<U8>(number), &len); }) != 0 || len <= 1) {
        DebugLog("CheckIfPageExistsAndRestore : Error for page %2d. Going for next page if any.\n", number);
        all = false;
        return;
    }
    std::vector<U8> now(len);
    if (LibraryReads::answering([&] { return readManPage(ctrlId, static_cast<U8>(number), 6, now); }) != 0) {
        DebugLog("CheckIfPageExistsAndRestore : Manufacturing page %2d Does not exist\n", number);
        all = false;
        return;
    }
    const U32 n = savedLength < now.size() ? savedLength : static_cast<U32>(now.size());
    std::memcpy(now.data(), saved, n);
    ZV_IR_CMD_PARAM_T icp;
    InitConfigRequest(&icp, ctrlId, 0x09, static_cast<U8>(number), 0, 0, now.data(), n);
    // The write asks the page's header first; that read failing skips the page too.
    const U32 st = LibraryReads::answering([&] { return WriteConfigPage(&icp, 4); });
    DebugLog(st == 0 ? "CheckIfPageExistsAndRestore : Manufacturing page %2d Restored\n"
                     : "CheckIfPageExistsAndRestore : Manufacturing page %2d Not Restored\n",
             number);
    all = all && st == 0;
}

bool tagAt(const std::vector<U8> &b, size_t at, const char *tag) {
    return at + 8 <= b.size() && std::memcmp(&b[at], tag, 8) == 0;
}

// Scans the held backup and writes each complete record back; `all` tells
// whether every page was written.
bool RestoreManPages(U32 ctrlId, Backup &backup, bool &all) {
    const std::vector<U8> &b = backup.data;
    if (!backup.held || b.size() < 9) {
        DebugLog("RestoreManPages: Buffer To Restore Do Not Have Valid Restore File Tag \n");
        return false;
    }
    size_t at = 8;
    while (at + 8 <= b.size() && !tagAt(b, at, kEnd)) {
        if (!tagAt(b, at, kPageStart)) {
            ++at;
            continue;
        }
        char field[9] = {0};
        U32 number = 0, length = 0;
        bool ok = at + 24 <= b.size();
        if (ok) {
            std::memcpy(field, &b[at + 8], 8);
            ok = ConvertDec(field, &number) == 1;
            std::memcpy(field, &b[at + 16], 8);
            ok = ok && ConvertDec(field, &length) == 1;
        }
        if (!ok) {
            at += 9;
            continue;
        }
        const size_t body = at + 24;
        if (length > b.size() || body + length + 8 > b.size()) {
            at += 9; // the page's bytes and their end tag must lie inside the backup
            continue;
        }
        if (tagAt(b, body + length, kPageEnd))
            CheckIfPageExistsAndRestore(ctrlId, &b[body], number, length, all);
        at = body + length + 8;
    }
    backup.data.clear();
    backup.held = false;
    DebugLog("RestoreManPages: Manufacturing Pages Update Completed.\n");
    return true;
}

// Step 1 saves the pages when no backup is held; step 2 restores a held
// backup and, unless told not to, resets the controller after it. True for a
// save or restore done.
bool StoreOrRestoreConfigPage(U32 ctrlId, int step, Backup &backup, bool &all, bool reset = true) {
    if (step == 1) {
        if (backup.held)
            return false;
        if (!SaveManPages(ctrlId, backup)) {
            DebugLog("StoreOrRestoreConfigPage : ERROR:  Saving Manufacturing Pages failed!\n\n");
            return false;
        }
        backup.held = true;
        return true;
    }
    if (!backup.held)
        return false;
    if (!RestoreManPages(ctrlId, backup, all)) {
        DebugLog("StoreOrRestoreConfigPage : ERROR:  Restoring Manufacturing Pages failed!\n\n");
        all = false;
        return false;
    }
    DebugLog("StoreOrRestoreConfigPage : Restored Manufacturing Pages.\n\n");
    if (reset)
        DebugLog(ResetControllerFunc(ctrlId) == 0 ? "StoreOrRestoreConfigPage : Adapter Successfully Reset.\n\n"
                                                  : "StoreOrRestoreConfigPage : Adapter Reset Failed!\n\n");
    return true;
}

U32 UseToolBoxToClean(U32 ctrlId, U32 flags) {
    if (flags != 0x20000000u && flags != 0x04000000u)
        return 0x8146;
    if (const U32 blocked = WriteBlocked("UseToolBoxToClean"))
        return blocked;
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
    return 0;
}

// Downgrade: the manufacturing pages saved, the persistent region erased, the
// image downloaded, the controller reset and the pages written back. Nothing
// is erased without a backup; after a failed download the pages are written
// back too, without a reset into the partly written image. `keepFile` is set
// when the save file is the only copy of pages not written back.
U32 DownloadFirmware(U32 ctrlId, const U8 *image, U32 size, Backup &backup, bool &keepFile) {
    backup = Backup();
    keepFile = false;
    bool all = true;
    if (gMaxManPageCount != 0 && !StoreOrRestoreConfigPage(ctrlId, 1, backup, all))
        return 0x8113;
    DebugLog("DownloadFirmware: Erasing Persistent Configuration Pages Region...");
    DebugLog("DownloadFirmware: Do Not Power Off Or Unplug Your Computer");
    U32 st = UseToolBoxToClean(ctrlId, 0x04000000u);
    if (st != 0) {
        DebugLog("DownloadFirmware : Failed Erase Persistent region\n");
        return st;
    }
    st = doFwDownload(ctrlId, 0x01, image, size, 0);
    if (st != 0) {
        DebugLog("DownloadFirmware : Firmware Download Failed\n\n");
        StoreOrRestoreConfigPage(ctrlId, 2, backup, all, false);
        keepFile = !all;
        return st;
    }
    st = ResetControllerFunc(ctrlId);
    DebugLog(st == 0 ? "DownloadFirmware : Adapter Successfully Reset.\n\n"
                     : "DownloadFirmware : Adapter Reset Failed!\n\n");
    StoreOrRestoreConfigPage(ctrlId, 2, backup, all);
    // A page left at its default is no success: the firmware went in, the
    // pages did not all come back.
    keepFile = !all;
    if (!all && st == 0)
        st = ZV_ERR_MAN_PAGES_NOT_RESTORED;
    return st;
}

// The supported-device list and the NVDATA image of a new firmware must name
// this controller. The chain is followed only forwards and inside the image.
U32 checkExtendedImages(U16 deviceId, U8 revision, const ByteReader &img, U32 size) {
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
    if (const U32 blocked = WriteBlocked("doFwDownload"))
        return blocked;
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

static U32 uploadImage(U32 ctrlId, U8 imageType, U8 *buffer, U32 size, U32 offset, U32 *actual, U32 &ioc);

// The upload as a read of the request that runs: its failure fails the
// request (LibraryReads.h), but the controller's refusal as an invalid field
// (an image it does not have, or a buffer too small, the size given).
U32 UploadImage(U32 ctrlId, U8 imageType, U8 *buffer, U32 size, U32 offset, U32 *actual) {
    U32 ioc = 0;
    return LibraryReads::read(
        HeldKey()(ctrlId)(U8(0x12))(imageType)(size)(offset).hash(), ReadKind::RestsOn,
        [&] { return uploadImage(ctrlId, imageType, buffer, size, offset, actual, ioc); },
        [&ioc](unsigned) { return ioc == 0x07; });
}

static U32 uploadImage(U32 ctrlId, U8 imageType, U8 *buffer, U32 size, U32 offset, U32 *actual, U32 &lastIoc) {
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
        lastIoc = st == 0 ? ioc : 0;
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
    CZVCtrl *ctrl = GetCtrl(ctrlId);
    if (!ctrl) {
        DebugLog("FlashCtrlFirmware: pCtrl is Null, ctrlId %d\n", ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    PageBuf ioc0(28);
    if (!ioc0.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = ReadPage(ctrlId, &ioc0.p, &ioc0.len, 0x01, 0, 0, 0, ReadKind::RestsOn);
    if (st != 0)
        return st;
    const U16 deviceId = ByteReader(ioc0.p, ioc0.len).le16(14);
    const U8 revision = ByteReader(ioc0.p, ioc0.len).u8(16);
    const U8 type = request->cmdParam_1b[0];
    if (type != ZV_FLASH_TYPE_FW) {
        st = doBiosFcodeDownload(request, deviceId);
        if (st == 0) {
            ctrl->biosX86 = 0; // the next controller information reads the boot ROM versions again
            std::memset(ctrl->packageVersion, 0, sizeof ctrl->packageVersion);
        }
        return st;
    }
    const U8 *image = static_cast<const U8 *>(request->pData);
    const U32 size = request->dataSize;
    // An image shorter than its header is not read past its end.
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
    st = UploadImage(ctrlId, 0x01, current, sizeof current, 0, nullptr);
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
        Backup backup;
        bool keepFile = false;
        st = DownloadFirmware(ctrlId, image, size, backup, keepFile);
        if (backup.written && !backup.file.empty()) {
            // The file stays only while it is the one copy of pages not written back.
            if (keepFile)
                DebugLog("FlashCtrlFirmware: %s kept: it holds manufacturing pages not restored\n",
                         backup.file.c_str());
            else if (unlink(backup.file.c_str()) == 0)
                DebugLog("FlashCtrlFirmware: %s deleted\n", backup.file.c_str());
            else
                DebugLog("FlashCtrlFirmware: unlink of %s failed, errno %d\n", backup.file.c_str(), errno);
        }
        return st;
    }
    if (curMajor > newMajor) {
        DebugLog("FlashCtrlFirmware: Firmware downgrade is not supported !!!");
        return 0x8113;
    }
    if (curMajor == newMajor && cur.u8(0x1B) > img.u8(0x1B)) {
        DebugLog("FlashCtrlFirmware: NVDATA version mismatch!!!");
        return 0x810B;
    }
    st = checkExtendedImages(deviceId, revision, img, size);
    if (st != 0)
        return st;
    return doFwDownload(ctrlId, 0x01, image, size, 0);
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
    if (!ioc0.p || ReadPage(ctrlId, &ioc0.p, &ioc0.len, 0x01, 0, 0, 0, ReadKind::RestsOn) != 0)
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

static void logCopy(U32 bufferSize, U32 imageSize) {
    DebugLog(bufferSize > imageSize   ? "UploadCtrlImage: Buffer OverRun\n"
             : bufferSize < imageSize ? "UploadCtrlImage: Buffer UnderRun\n"
                                      : "UploadCtrlImage: Uploaded the image to buffer \n");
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
    logCopy(request->dataSize, size);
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
    logCopy(request->dataSize, actual);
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
