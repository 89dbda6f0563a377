// Firmware download in fixed chunks, and the image checksum.
#include <cstdlib>
#include <cstring>

#include "ByteReader.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

const U32 kChunk = 16384;

struct CrcTable {
    U32 t[256] = {};
    constexpr CrcTable() {
        for (U32 i = 0; i < 256; ++i) {
            U32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};
// Made by the compiler: nothing runs when the program starts.
constexpr CrcTable kCrc;

} // namespace

U32 genCrc32Seed(const U8 *data, U32 length, U32 seed) {
    U32 crc = seed;
    for (U32 i = 0; i < length; ++i)
        crc = (crc >> 8) ^ kCrc.t[(crc ^ data[i]) & 0xFF];
    return crc;
}

U32 genCrc32(const U8 *data, U32 length) { return genCrc32Seed(data, length, 0); }

namespace {

// One FW DOWNLOAD message: `chunk` bytes from `data`, sent as offset `at` of a
// `total`-byte image; the reply's IOC status and log information come back.
U32 downloadMessage(U32 ctrlId, U8 imageType, const U8 *data, U32 chunk, U32 total, U32 at, bool last, U32 senseSize,
                    U32 *iocStatus, U32 *logInfo) {
    if (const U32 blocked = WriteBlocked("FwDownload"))
        return blocked;
    ZV_ZMI_IOCTL_T zmi;
    zmi.pMessageFrame = std::calloc(1, 48);
    zmi.pReplyFrame = std::calloc(1, 20);
    zmi.pDataWrite = std::malloc(chunk ? chunk : 1);
    zmi.pSenseData = senseSize ? std::calloc(1, senseSize) : nullptr;
    if (!zmi.pMessageFrame || !zmi.pReplyFrame || !zmi.pDataWrite || (senseSize && !zmi.pSenseData)) {
        FreeZmiIOCTL(&zmi);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    std::memcpy(zmi.pDataWrite, data, chunk);
    U8 *msg = static_cast<U8 *>(zmi.pMessageFrame);
    msg[0] = imageType;
    msg[3] = 0x09;
    if (last)
        msg[7] |= 1; // last segment
    st32(msg + 12, total);
    st32(msg + 24, at);
    st32(msg + 28, chunk);
    zmi.ctrlId = ctrlId;
    zmi.messageSize = 48;
    zmi.replySize = 20;
    zmi.dataWriteSize = chunk;
    zmi.senseSize = senseSize;
    zmi.dataDirection = 1;
    zmi.timeout = Debug_GetFwDownloadTimeout();
    U32 st = SendZmiMessage(&zmi, false);
    if (st == 0) {
        ByteReader r(static_cast<U8 *>(zmi.pReplyFrame), 20);
        *iocStatus = r.le16(14);
        *logInfo = r.le32(16);
    }
    FreeZmiIOCTL(&zmi);
    return st;
}

} // namespace

U32 doFwDownload(U32 ctrlId, U8 imageType, const U8 *data, U32 size, U32 offset) {
    static const char *const fn = "doFwDownload";
    if (!GetCtrl(&gZVSystemIT, ctrlId))
        return ZV_ERR_INVALID_CTRL;
    DebugLog(2, "%s: Downloading image...", fn);
    DebugLog(2, "%s: flash size 0x%x", fn, kChunk);
    DebugLog(2, "%s: Firmware Download Timeout 0x%x", fn, Debug_GetFwDownloadTimeout());
    for (U32 sent = 0; sent < size;) {
        const U32 chunk = size - sent < kChunk ? size - sent : kChunk;
        U32 iocStatus = 0, logInfo = 0;
        U32 st = downloadMessage(ctrlId, imageType, data + sent, chunk, size, offset + sent, sent + chunk == size, 0,
                                 &iocStatus, &logInfo);
        if (st != 0) {
            DebugLog(8, "%s: SendZmiIoctl failed retVal 0x%x", fn, st);
            DebugLog(8, "%s: Download Failed, retVal 0x%x", fn, st);
            return st;
        }
        const U32 masked = iocStatus & 0x7FFFu;
        if (masked == 0) {
            sent += chunk;
            if (logInfo == 0x30010412u) {
                DebugLog(4, "%s: Power on reset required", fn);
                return ZV_ERR_POWER_ON_RESET;
            }
            continue;
        }
        if (masked == 2) {
            DebugLog(8, "%s: SendZmiIoctl IO Status returns busy", fn);
            return ZV_ERR_FW_BUSY;
        }
        if (masked == 7 && logInfo == 0x30010427u) {
            DebugLog(8, "%s: SendZmiIoctl IO Status returns hashkey mismatch", fn);
            return ZV_ERR_HASH_MISMATCH;
        }
        DebugLog(8,
                 "%s: Download failed, maskedIOCStatus = %04x (%s) pFwDownloadReply->IOCStatus 0x%x "
                 "pFwDownloadReply->IOCLogInfo 0x%x",
                 fn, masked, translateIocStatus(masked), iocStatus, logInfo);
        DebugLog(8, "%s: Download Failed, retVal 0x%x", fn, masked | ZV_IOC_STATUS_FLAG);
        return masked | ZV_IOC_STATUS_FLAG;
    }
    DebugLog(2, "%s: Download succeeded", fn);
    DebugLog(1, "%s: Exit, retVal = 0x%x", fn, 0u);
    return 0;
}

U32 doBiosDownload(U32 ctrlId, U8 imageType, const U8 *data, U32 size) {
    static const char *const fn = "doBiosDownload";
    if (!GetCtrl(&gZVSystemIT, ctrlId))
        return ZV_ERR_INVALID_CTRL;
    if (!data || size == 0)
        return ZV_ERR_INVALID_PARAMETER;
    U32 iocStatus = 0, logInfo = 0;
    U32 st = downloadMessage(ctrlId, imageType, data, size, size, 0, true, 256, &iocStatus, &logInfo);
    if (st != 0)
        return st;
    const U32 masked = iocStatus & 0x7FFFu;
    if (masked != 0) {
        DebugLog(8, "%s: Download failed, IOCStatus = %04x (%s)", fn, masked, translateIocStatus(masked));
        return masked | ZV_IOC_STATUS_FLAG;
    }
    DebugLog(2, "%s: Download succeeded", fn);
    return 0;
}

// Cleans persistent regions through the toolbox. Only the two flags the
// firmware takes are sent; a refusal of any kind is reported, not taken for
// success.
U32 UseToolBoxToClean(U32 ctrlId, U32 flags) {
    DebugLog(2, "%s: flags = %x", __func__, flags);
    if (flags != 0x20000000u && flags != 0x04000000u)
        return ZV_ERR_INVALID_CLEAN_FLAGS;
    if (!GetCtrl(&gZVSystemIT, ctrlId))
        return ZV_ERR_INVALID_CTRL;
    if (const U32 blocked = WriteBlocked(__func__))
        return blocked;
    ZV_ZMI_IOCTL_T zmi;
    zmi.pMessageFrame = std::calloc(1, 16);
    zmi.pReplyFrame = std::calloc(1, 20);
    zmi.pSenseData = std::calloc(1, 256);
    if (!zmi.pMessageFrame || !zmi.pReplyFrame || !zmi.pSenseData) {
        FreeZmiIOCTL(&zmi);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U8 *m = static_cast<U8 *>(zmi.pMessageFrame);
    m[0] = 0; // clean tool
    m[3] = 0x17;
    st32(m + 12, flags);
    zmi.ctrlId = ctrlId;
    zmi.messageSize = 16;
    zmi.replySize = 20;
    zmi.senseSize = 256;
    zmi.dataDirection = 1;
    zmi.timeout = 180;
    U32 st = SendZmiMessage(&zmi, false);
    const U16 masked = ByteReader(zmi.pReplyFrame, 20).le16(14) & 0x7FFF;
    FreeZmiIOCTL(&zmi);
    if (st != 0) {
        DebugLog(8, "%s: Failed to erase man pages in persistent region", __func__);
        return st;
    }
    DebugLog(2, "%s: IOCStatus = %d", __func__, masked);
    if (masked == 7) {
        DebugLog(8, "%s: Existing firmware does not support this operation", __func__);
        return ZV_IOC_STATUS_FLAG | 7u;
    }
    return masked ? (masked | ZV_IOC_STATUS_FLAG) : 0u;
}

U32 ClearCtrlFlash(ZV_LIB_CMD_PARAM_T *request) {
    if (!GetCtrl(&gZVSystemIT, request->ctrlId))
        return ZV_ERR_INVALID_CTRL;
    static const U32 kFlags[] = {0,          0x00000001, 0x08000000, 0x20000000, 0x40000000, 0x80000000,
                                 0x00000004, 0xC0000004, 0x02000000, 0x00000010, 0x00000008};
    const U8 option = request->cmdParam_1b[0];
    if (option == 0 || option >= sizeof kFlags / sizeof kFlags[0]) {
        DebugLog(8, "%s: Invalid Erase Option!", __func__);
        DebugLog(8, "%s: Invalid erase flag 0x%x", __func__, option);
        return ZV_ERR_INVALID_ERASE_OPTION;
    }
    DebugLog(2, "%s: Erase option 0x%x", __func__, option);
    const U32 st = UseToolBoxToClean(request->ctrlId, kFlags[option]);
    if (st != 0)
        DebugLog(8, "%s: Clear Flash Failed 0x%x", __func__, st);
    else
        DebugLog(2, "%s: Clear Flash Successful", __func__);
    return st;
}

} // namespace parvelit
