// Manufacturing pages kept across a firmware downgrade: every page whose
// NVRAM copy differs from its default is saved in memory and in a file named
// after the controller's SAS address, and written back after the download.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "KlvSeams.h"
#include "LibraryReads.h"
#include "zvit.h"

namespace parvelit {

extern U8 gMaxManPage;

using kelvra::util::ByteReader;

namespace {

const char kStart[] = "<$#ST#$>", kPage[] = "<$#PS#$>", kPageEnd[] = "<$#PE#$>", kEnd[] = "<$#ED#$>";
const U32 kBufferSize = 65536;

U8 gfilebuffer[kBufferSize];
U32 gcurBufOffset = 0;
char gsaveFileName[24];
U8 *gConfigImage = nullptr;
U32 gConfigImageLength = 0;
U32 gConfigFile = 0;
// Pages held in the save image, and those of them written back since.
U32 gSavedPages = 0;
U32 gRestoredPages = 0;

bool append(const void *data, U32 n) {
    if (n > kBufferSize - gcurBufOffset)
        return false;
    std::memcpy(gfilebuffer + gcurBufOffset, data, n);
    gcurBufOffset += n;
    return true;
}

U32 pageSize(U32 ctrlId, U8 page, U32 *size) {
    ZV_IT_CONFIG_PAGE_T icp;
    InitConfigPage(&icp, ctrlId, 9, page, 0, 0, nullptr, 0);
    const U32 st = GetConfigPageSize(&icp, ReadKind::RestsOn);
    *size = st == 0 ? icp.dataLen : 0;
    return st;
}

U32 ReadManPage(U32 ctrlId, U8 page, U32 length, U8 action, std::vector<U8> &out) {
    out.assign(length, 0);
    U8 *buf = static_cast<U8 *>(std::calloc(1, length ? length : 1));
    if (!buf)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    ZV_IT_CONFIG_PAGE_T icp;
    InitConfigPage(&icp, ctrlId, 9, page, 0, 0, buf, length);
    const U32 st = GetConfigPage(&icp, action, ReadKind::RestsOn);
    if (st == 0)
        std::memcpy(out.data(), icp.pData, length);
    std::free(icp.pData);
    return st;
}

U32 WriteManPage(U32 ctrlId, U8 page, U32 length, U8 *buffer) {
    ZV_IT_CONFIG_PAGE_T icp;
    InitConfigPage(&icp, ctrlId, 9, page, 0, 0, buffer, length);
    return WriteConfigPage(&icp, 4);
}

bool CheckTag(const U8 *position, const char *tag) { return std::memcmp(position, tag, 8) == 0; }

} // namespace

U32 ComparePageData(const U8 *a, const U8 *b, U32 length) {
    for (U32 i = 0; i < length; ++i)
        if (a[i] != b[i]) {
            DebugLog(2, "%s: Mismatch at page length 0x%x", __func__, i);
            return 0;
        }
    return 1;
}

U32 ConvertDec(const char *text, U32 *value) {
    if (!text || !*text) {
        *value = 0;
        return 0;
    }
    U32 v = 0;
    for (const char *p = text; *p; ++p) {
        const char c = *p;
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) {
            *value = v;
            return 0;
        }
        if (v > (0xFFFFFFFFu - static_cast<U32>(d)) / 10) {
            DebugLog(8, "%s: Value Overwrapped", __func__);
            return 0;
        }
        v = v * 10 + static_cast<U32>(d);
    }
    *value = v;
    return 1;
}

U32 GenerateSaveFileName(U32 ctrlId) {
    U8 *p = static_cast<U8 *>(std::calloc(1, 32));
    U32 st = p ? GetManufacturingPage5(ctrlId, &p) : U32(ZV_ERR_MEMORY_ALLOC_FAILED);
    if (st == 0) {
        const U64 sas = ByteReader(p, 32).le64(16);
        std::snprintf(gsaveFileName, sizeof gsaveFileName, "%08x%08x.dat", static_cast<unsigned>(sas >> 32),
                      static_cast<unsigned>(sas & 0x0FFFFFFF));
    } else {
        std::snprintf(gsaveFileName, sizeof gsaveFileName, "%s", "DmyName_SaveCnfig.dat");
    }
    std::free(p);
    return 1;
}

const char *SaveFileName() { return gsaveFileName; }

std::string SaveFilePath() { return gsaveFileName; }

void ResetManPageSaveState() {
    gcurBufOffset = 0;
    std::memset(gsaveFileName, 0, sizeof gsaveFileName);
    std::free(gConfigImage);
    gConfigImage = nullptr;
    gConfigImageLength = 0;
    gConfigFile = 0;
    gSavedPages = 0;
    gRestoredPages = 0;
}

U32 ManPagesNotRestored() { return gSavedPages > gRestoredPages ? gSavedPages - gRestoredPages : 0; }

U32 CompareManPageToSave(U32 ctrlId, U8 page) {
    U32 length = 0;
    U32 st = pageSize(ctrlId, page, &length);
    if (st != 0 || length == 0) {
        DebugLog(4, "%s: Returning without saving the Manpage pageNumber = 0x%x length = 0x%x rval = 0x%x", __func__,
                 page, length, st);
        return 1;
    }
    std::vector<U8> nvram, dflt;
    st = ReadManPage(ctrlId, page, length, 6, nvram);
    if (st != 0)
        return st;
    DebugHexDump(2, "NVRAM Page", nvram.data(), length);
    st = ReadManPage(ctrlId, page, length, 5, dflt);
    if (st != 0)
        return st;
    DebugHexDump(2, "Default Page", dflt.data(), length);
    if (ComparePageData(nvram.data(), dflt.data(), length))
        return 0;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%08u%08u", page, length);
    const U32 before = gcurBufOffset;
    if (!(append(kPage, 8) && append(digits, 16) && append(nvram.data(), length) && append(kPageEnd, 8))) {
        // A page that does not fit is left out whole.
        gcurBufOffset = before;
        DebugLog(8, "%s: page 0x%x does not fit the save image", __func__, page);
    } else {
        ++gSavedPages;
    }
    return 0;
}

U32 SaveManPages(U32 ctrlId) {
    std::memset(gsaveFileName, 0, sizeof gsaveFileName);
    GenerateSaveFileName(ctrlId);
    gcurBufOffset = 0;
    gSavedPages = gRestoredPages = 0;
    std::memset(gfilebuffer, ' ', sizeof gfilebuffer);
    append(kStart, 8);
    for (U32 page = 0; page < gMaxManPage; ++page) {
        DebugLog(2, "%s: Getting 0x%x Man page information", __func__, page);
        CompareManPageToSave(ctrlId, static_cast<U8>(page));
        DebugLog(2, "%s: Finished getting 0x%x man page information", __func__, page);
    }
    if (!append(kEnd, 8))
        return 0;
    // A fresh file only the owner reads; a link or file left in its place is removed, never followed.
    const std::string path = SaveFilePath();
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 1;
    const ssize_t n = ::write(fd, gfilebuffer, gcurBufOffset);
    ::close(fd);
    if (n != static_cast<ssize_t>(gcurBufOffset)) {
        DebugLog(8, "%s: fwrite Failed to write", __func__);
        return 0;
    }
    return 1;
}

// A page that cannot be sized or read is logged and skipped: its reads fail
// neither the restore nor the writes of the pages after it.
U32 CheckIfPageExistsAndRestore(U32 ctrlId, const U8 *data, U8 page, U32 savedLength) {
    static const char *const fn = "CheckIfPageExistsAndRestore";
    U32 size = 0;
    if (LibraryReads::answering([&] { return pageSize(ctrlId, page, &size); }) != 0 || size < 2) {
        DebugLog(8, "%s: CheckIfPageExistsAndRestore : Error for page %2d. Going for next page if any.", fn, page);
        return 1;
    }
    std::vector<U8> current;
    try {
        current.reserve(size);
    } catch (const std::bad_alloc &) {
        DebugLog(8, "%s: CheckIfPageExistsAndRestore : Could not allocate memory for Manufacturing page %2d Restored",
                 fn, page);
        return 1;
    }
    if (LibraryReads::answering([&] { return ReadManPage(ctrlId, page, size, 6, current); }) != 0) {
        DebugLog(8, "%s: CheckIfPageExistsAndRestore : Manufacturing page %2d Does not exist", fn, page);
        return 1;
    }
    const U32 n = savedLength < size ? savedLength : size;
    std::memcpy(current.data(), data, n);
    const U32 st = WriteManPage(ctrlId, page, n, current.data());
    DebugLog(st ? 8 : 2,
             st ? "%s: CheckIfPageExistsAndRestore : Manufacturing page %2d Not Restored"
                : "%s: CheckIfPageExistsAndRestore : Manufacturing page %2d Restored",
             fn, page);
    if (st == 0)
        ++gRestoredPages;
    return 1;
}

U32 RestoreManPages(U32 ctrlId) {
    if (!gConfigFile || !gConfigImage || gConfigImageLength < 9 || !CheckTag(gConfigImage, kStart)) {
        DebugLog(8, "%s: Buffer To Restore Do Not Have Valid Restore File Tag ", __func__);
        return 0;
    }
    const U8 *img = gConfigImage;
    const U32 len = gConfigImageLength;
    U32 pos = 8;
    while (pos + 8 <= len) {
        if (CheckTag(img + pos, kEnd)) {
            DebugLog(2, "%s: Reached end of file buffer", __func__);
            break;
        }
        if (!CheckTag(img + pos, kPage)) {
            ++pos;
            continue;
        }
        char field[9] = {0};
        U32 page = 0, size = 0;
        bool ok = pos + 24 <= len;
        if (ok) {
            std::memcpy(field, img + pos + 8, 8);
            ok = ConvertDec(field, &page) == 1;
            std::memcpy(field, img + pos + 16, 8);
            ok = ok && ConvertDec(field, &size) == 1;
        }
        if (!ok || page > 255) {
            pos += 9;
            continue;
        }
        const U32 data = pos + 24;
        // The page's bytes and their end tag must lie inside the image.
        if (size > len || data > len - size || len - data - size < 8) {
            pos += 9;
            continue;
        }
        if (CheckTag(img + data + size, kPageEnd)) {
            DebugLog(2, "%s: RestoreManPages : pgnum = 0x%x, pgsize = 0x%x", __func__, page, size);
            CheckIfPageExistsAndRestore(ctrlId, img + data, static_cast<U8>(page), size);
        }
        pos = data + size + 8;
    }
    std::free(gConfigImage);
    gConfigImage = nullptr;
    gConfigImageLength = 0;
    return 1;
}

U32 StoreOrRestoreConfigPage(U32 ctrlId, U8 operation) {
    static const char *const fn = "StoreOrRestoreConfigPage";
    if (operation == 1) {
        if (gConfigFile)
            return 0;
        if (!SaveManPages(ctrlId)) {
            DebugLog(8, "%s: Saving Manufacturing Pages failed!", fn);
            return 0;
        }
        gConfigImage = static_cast<U8 *>(std::malloc(gcurBufOffset));
        if (!gConfigImage)
            return 0;
        std::memcpy(gConfigImage, gfilebuffer, gcurBufOffset);
        gConfigImageLength = gcurBufOffset;
        gConfigFile = 1;
        return 1;
    }
    if (operation == 2) {
        if (!gConfigFile)
            return 0;
        DebugLog(2, "%s: Restoring Manufacturing Pages.", fn);
        const U32 done = RestoreManPages(ctrlId);
        if (!done) {
            DebugLog(8, "%s: Restoring Manufacturing Pages failed!", fn);
            return 0;
        }
        DebugLog(2, "%s: Restored Manufacturing Pages. Resetting Adapter...", fn);
        Sleep(20000);
        DebugLog(2, ResetControllerFunc(ctrlId) ? "%s: Adapter Reset Failed!" : "%s: Adapter Successfully Reset.", fn);
        return done;
    }
    return 0;
}

} // namespace parvelit
