// Images read from the controller's flash with FW UPLOAD.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "HeldAnswers.h"
#include "LibraryReads.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

// What the command read of the controller's images.
thread_local HeldUploads gHeldUploads;

// One FW UPLOAD exchange: `chunk` bytes of the image from `at` into `into`.
UploadReply uploadExchange(U32 ctrlId, U8 imageType, U32 at, U32 chunk, U8 *into) {
    UploadReply reply;
    ZV_ZMI_IOCTL_T zmi;
    zmi.pMessageFrame = std::calloc(1, 48);
    zmi.pReplyFrame = std::calloc(1, 24);
    zmi.pSenseData = std::calloc(1, 256);
    // A zero `chunk` gets no data buffer. The exchange is still sent, and its reply still brings
    // the image size.
    zmi.pDataRead = chunk ? std::calloc(1, chunk) : nullptr;
    if (!zmi.pMessageFrame || !zmi.pReplyFrame || !zmi.pSenseData || (chunk && !zmi.pDataRead)) {
        FreeZmiIOCTL(&zmi);
        reply.status = ZV_ERR_MEMORY_ALLOC_FAILED;
        return reply;
    }
    U8 *msg = static_cast<U8 *>(zmi.pMessageFrame);
    msg[0] = imageType;
    msg[3] = 0x12;
    std::memcpy(msg + 24, &at, 4);
    std::memcpy(msg + 28, &chunk, 4);
    zmi.ctrlId = ctrlId;
    zmi.messageSize = 48;
    zmi.replySize = 24;
    zmi.senseSize = 256;
    zmi.dataReadSize = chunk;
    // Called with `checkIocStatus` false: the IOC status is taken from the reply below and kept
    // apart from the send's own status, so the caller can tell a refusal from a failed send.
    reply.status = SendZmiMessage(&zmi, false);
    if (reply.status != 0) {
        DebugLog(8, "%s: SendZmiIoctl failed retVal %x", "UploadImage", reply.status);
        DebugLog(8, "%s: Upload Failed, retVal 0x%x", "UploadImage", reply.status);
    } else {
        ByteReader r(static_cast<U8 *>(zmi.pReplyFrame), 24);
        // The top bit is dropped before any comparison: 0x8007 becomes 0x07, the value
        // `UploadImage` looks for.
        reply.ioc = r.le16(14) & 0x7FFFu;
        reply.imageSize = r.le32(20);
        // A refused exchange leaves the caller's buffer as it was.
        if (reply.ioc == 0 && chunk)
            std::memcpy(into, zmi.pDataRead, chunk);
    }
    FreeZmiIOCTL(&zmi);
    return reply;
}

U32 uploadImage(U32 ctrlId, U8 imageType, U8 *buffer, U32 bufferSize, U32 offset, U32 *actualSize, U32 &ioc);

} // namespace

// The upload as a read of the request that runs: its failure fails the
// request (LibraryReads.h), but the controller's refusal as an invalid field
// (an image it does not have, or a buffer too small, the size given).
U32 UploadImage(U32 ctrlId, U8 imageType, U8 *buffer, U32 bufferSize, U32 offset, U32 *actualSize) {
    // Shared by the two lambdas: the upload writes it, the second one reads it afterwards. It
    // stays 0 when no reply arrived, so a failed send does not pass for a refusal.
    U32 ioc = 0;
    return LibraryReads::read(
        HeldKey()(ctrlId)(U8(0x12))(imageType)(bufferSize)(offset).hash(), ReadKind::RestsOn,
        [&] { return uploadImage(ctrlId, imageType, buffer, bufferSize, offset, actualSize, ioc); },
        [&ioc](unsigned) { return ioc == 0x07; });
}

namespace {

U32 uploadImage(U32 ctrlId, U8 imageType, U8 *buffer, U32 bufferSize, U32 offset, U32 *actualSize, U32 &ioc) {
    if (!GetCtrl(&gZVSystemIT, ctrlId))
        return ZV_ERR_INVALID_CTRL;
    DebugLog(2, "%s: Uploading image...", __func__);
    U32 done = 0;
    // Runs at least once, so a `bufferSize` of 0 still asks for the image size. A buffer of 150000
    // bytes takes three exchanges, of 65536, 65536 and 18928 bytes, the last from `offset` +
    // 131072.
    do {
        const U32 remaining = bufferSize - done;
        const U32 chunk = remaining < 65536 ? remaining : 65536;
        const U32 at = offset + done;
        U8 *into = chunk ? buffer + done : nullptr;
        const UploadReply reply = gHeldUploads.exchange(
            ctrlId, imageType, at, chunk, into, [&] { return uploadExchange(ctrlId, imageType, at, chunk, into); });
        if (reply.status != 0)
            return reply.status;
        const U32 masked = reply.ioc;
        // Stored before the refusal is handled, because `UploadImage` judges by it once this
        // function has returned.
        ioc = masked;
        const U32 actual = reply.imageSize;
        if (masked) {
            DebugLog(8, "%s: Upload failed, maskedIOCStatus = %04x (%s) pFwUploadReply->ActualImageSize 0x%x", __func__,
                     masked, translateIocStatus(masked), actual);
            // The size is handed back with this error so that the caller can come again with a
            // larger buffer. Any other refusal returns the IOC status with the flag bit set.
            if (bufferSize < actual) {
                DebugLog(8, "%s: ZV_ERR_INCORRECT_DATA_SIZE 0x%x (U32)bufferSize 0x%x bufferSize 0x%x", __func__,
                         ZV_ERR_INCORRECT_DATA_SIZE, bufferSize, bufferSize);
                if (actualSize)
                    *actualSize = actual;
                return ZV_ERR_INCORRECT_DATA_SIZE;
            }
            return masked | ZV_IOC_STATUS_FLAG;
        }
        // The image size from the reply, not the number of bytes copied.
        if (actualSize)
            *actualSize = actual;
        done += chunk;
        if (chunk == 0)
            break;
    } while (done < bufferSize);
    return 0;
}

} // namespace

// Returns 1 only when the second header is read and matches. Every failure gives 0 as well, so 0
// does not prove the controller incapable.
U32 is64BitProcessorCapable(U32 ctrlId) {
    if (!GetCtrl(&gZVSystemIT, ctrlId)) {
        DebugLog(8, "%s: Invalid Controller", __func__);
        return 0;
    }
    std::vector<U8> head(256, 0);
    U32 got = 0;
    U32 st = UploadImage(ctrlId, 1, head.data(), 256, 0, &got);
    if (st != 0) {
        DebugLog(8, "%s: UploadImage failed, rval = 0x%x, bytesRead = 0x%x", __func__, st, got);
        return 0;
    }
    ByteReader h(head.data(), head.size());
    if (h.le32(0) == 0xEB000042u)
        return 0;
    // `n` comes from the flash, so it is checked against the reported size before it sizes an
    // allocation.
    const U32 n = h.le32(44);
    // The second header must lie inside the image the controller reported.
    if (n >= got)
        return 0;
    std::vector<U8> image(static_cast<size_t>(n) + 256, 0);
    // Reads again from the start, so the second header lands at index `n`: for `n` = 4096, 4352
    // bytes are read and the header fills the last 256.
    st = UploadImage(ctrlId, 1, image.data(), n + 256, 0, &got);
    if (st != 0) {
        DebugLog(8, "%s: UploadImage failed, rval = 0x%x, bytesRead = 0x%x", __func__, st, got);
        return 0;
    }
    ByteReader second = ByteReader(image.data(), image.size()).sub(n, 256);
    const U32 sig0 = second.le32(4);
    // Bits outside the mask are ignored, and within it only bit 0 may be set: 0x102 masks to 2 and
    // gives 0.
    if (second.ok() && (sig0 & 0xA5155AFFu) <= 1) {
        DebugLog(2, "%s: UploadImage suceeded, fwHeader->ProdcutID 0x%x", __func__, second.le16(34));
        return 1;
    }
    return 0;
}

} // namespace parvelit
