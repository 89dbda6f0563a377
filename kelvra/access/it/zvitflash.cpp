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
    U32 t[256];
    CrcTable() {
        for (U32 i = 0; i < 256; ++i) {
            U32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};
const CrcTable kCrc;

} // namespace

U32 genCrc32Seed(const U8 *data, U32 length, U32 seed) {
    U32 crc = seed;
    for (U32 i = 0; i < length; ++i)
        crc = (crc >> 8) ^ kCrc.t[(crc ^ data[i]) & 0xFF];
    return crc;
}

U32 genCrc32(const U8 *data, U32 length) { return genCrc32Seed(data, length, 0); }

U32 doFwDownload(U32 ctrlId, U8 imageType, const U8 *data, U32 size, U32 offset) {
    static const char *const fn = "doFwDownload";
    if (!GetCtrl(&gZVSystemIT, ctrlId))
        return ZV_ERR_INVALID_CTRL;
    DebugLog(2, "%s: Downloading image...", fn);
    DebugLog(2, "%s: flash size 0x%x", fn, kChunk);
    const U32 timeout = Debug_GetFwDownloadTimeout();
    DebugLog(2, "%s: Firmware Download Timeout 0x%x", fn, timeout);
    for (U32 sent = 0; sent < size;) {
        const U32 chunk = size - sent < kChunk ? size - sent : kChunk;
        ZV_ZMI_IOCTL_T zmi;
        zmi.pMessageFrame = std::calloc(1, 48);
        zmi.pReplyFrame = std::calloc(1, 20);
        zmi.pDataWrite = std::malloc(chunk);
        if (!zmi.pMessageFrame || !zmi.pReplyFrame || !zmi.pDataWrite) {
            FreeZmiIOCTL(&zmi);
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        }
        std::memcpy(zmi.pDataWrite, data + sent, chunk);
        U8 *msg = static_cast<U8 *>(zmi.pMessageFrame);
        msg[0] = imageType;
        msg[3] = 0x09;
        if (sent + chunk == size)
            msg[7] |= 1; // last segment
        st32(msg + 12, size);
        st32(msg + 24, offset + sent);
        st32(msg + 28, chunk);
        zmi.ctrlId = ctrlId;
        zmi.messageSize = 48;
        zmi.replySize = 20;
        zmi.dataWriteSize = chunk;
        zmi.dataDirection = 1;
        zmi.timeout = timeout;
        U32 st = SendZmiMessage(&zmi, false);
        if (st != 0) {
            DebugLog(8, "%s: SendZmiIoctl failed retVal 0x%x", fn, st);
            DebugLog(8, "%s: Download Failed, retVal 0x%x", fn, st);
            FreeZmiIOCTL(&zmi);
            return st;
        }
        ByteReader r(static_cast<U8 *>(zmi.pReplyFrame), 20);
        const U32 iocStatus = r.le16(14), masked = iocStatus & 0x7FFFu, logInfo = r.le32(16);
        FreeZmiIOCTL(&zmi);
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

} // namespace parvelit
