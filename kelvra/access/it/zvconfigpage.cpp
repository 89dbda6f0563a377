// ZMI configuration pages: size query, read and write with the page-size
// cache, the firmware-interface page pass-through, and IO-unit control.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "HeldPages.h"
#include "LibraryReads.h"
#include "PageHeader.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

// Exchanges configuration pages with a controller by turning a request record into a firmware
// message and checking the reply. InitConfigPage fills the record; GetConfigPage and
// GetConfigPageSize then pass through requestRead and heldRead, which may answer from pages this
// thread holds, before readConfigPage or readConfigPageSize sends a message. Page lengths are
// shared by the process in pageSizeCache. Page writes and IO-unit control ask WriteBlocked first,
// so a failed earlier read can stop them. GetSASConfigPageFunc offers the same path to a caller
// that brings a raw record.
const U32 kConfigFrame = 28;
// Reply buffers of this size start zeroed, so bytes the driver does not fill read as 0, apart from
// the marker SendZmiMessage sets.
const U32 kReplyFrame = 256;

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void put16(U8 *p, U16 v) {
    p[0] = static_cast<U8>(v);
    p[1] = static_cast<U8>(v >> 8);
}

// The low half of byte 23 is the page type. The value 0x0F says that the real type is in byte 6
// and the length in bytes 4 and 5; the high half holds attributes and has to be masked off.
bool isExtended(const U8 *req) { return (req[23] & 0x0F) == 0x0F; }

// A page read (its header first) names the page of the request record `req`;
// when it does not, `what` says so.
bool namesPage(const U8 *page, U32 length, const U8 *req, char *what, size_t room) {
    return kelvra::access::pageIsTheOneAsked(page, length, req[23], req[6], req[22], what, room);
}

} // namespace

// Sends one message; with the native interface the reply's IOCStatus is
// preset to a marker the driver must overwrite.
U32 SendZmiMessage(ZV_ZMI_IOCTL_T *zmi, bool checkIocStatus) {
    U8 *reply = static_cast<U8 *>(zmi->pReplyFrame);
    // The status lies in bytes 14 and 15, hence the least reply size of 16 here and below.
    if (gItChannel.native() && reply && zmi->replySize >= 16)
        put16(reply + 14, ZV_NATIVE_NO_REPLY);
    U32 st = SendZmiIoctl(zmi);
    if (st != 0)
        return st;
    // Without a reply of that size there is no status to look at, and a message that was sent
    // counts as done.
    if (!reply || zmi->replySize < 16)
        return 0;
    ByteReader r(reply, zmi->replySize);
    const U16 ioc = r.le16(14);
    // The marker is still there, so the driver reported success without filling the reply. That is
    // an error even for callers that check the status themselves.
    if (gItChannel.native() && ioc == ZV_NATIVE_NO_REPLY)
        return ZV_ERR_OS_CMD_FAILED;
    // Bit 15 is masked off and ZV_IOC_STATUS_FLAG added, so callers can tell a firmware status
    // from a driver error: 0x8022 comes back as 0x22 with the flag. With checkIocStatus false the
    // caller must read bytes 14 and 15 itself.
    if (checkIocStatus && (ioc & 0x7FFF))
        return (ioc & 0x7FFFu) | ZV_IOC_STATUS_FLAG;
    return 0;
}

void InitConfigPage(ZV_IT_CONFIG_PAGE_T *picp, U32 ctrlId, U8 pageType, U8 pageNumber, U8 extType, U32 address,
                    U8 *buffer, U32 length) {
    std::memset(picp, 0, sizeof *picp);
    // The buffer stays the caller's, but a page read may enlarge it with realloc. It must
    // therefore be a heap block or null, and the caller must take pData back afterwards.
    picp->pData = buffer;
    picp->ctrlId = ctrlId;
    picp->dataLen = length;
    U8 *req = picp->request;
    req[23] = pageType;
    req[22] = pageNumber;
    req[6] = extType;
    std::memcpy(req + 24, &address, 4);
    // Lengths count 4-byte units. Extended pages have 16 bits for them because a byte may be too
    // small: the 4264 bytes of GetSecurityPage0 are 1066 units.
    if (pageType == 0x0F)
        put16(req + 4, static_cast<U16>(length / 4));
    else
        req[21] = static_cast<U8>(length / 4);
}

namespace {

U32 readConfigPageSize(ZV_IT_CONFIG_PAGE_T *picp) {
    ZV_ZMI_IOCTL_T zmi;
    zmi.pMessageFrame = std::calloc(1, kConfigFrame);
    zmi.pReplyFrame = std::calloc(1, kReplyFrame);
    if (!zmi.pMessageFrame || !zmi.pReplyFrame) {
        DebugLog(8, "%s: [zmiIoctl.pMessageFrame] Memory alloc failed", __func__);
        FreeZmiIOCTL(&zmi);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U8 *msg = static_cast<U8 *>(zmi.pMessageFrame);
    std::memcpy(msg, picp->request, kConfigFrame);
    // Action 0 asks for the page header alone, so no data buffer goes with this message.
    msg[0] = 0;
    msg[3] = 0x04;
    msg[8] = msg[9] = 0;
    zmi.ctrlId = picp->ctrlId;
    zmi.messageSize = kConfigFrame;
    zmi.replySize = kReplyFrame;
    U32 st = SendZmiMessage(&zmi, true);
    if (st == 0) {
        ByteReader r(static_cast<U8 *>(zmi.pReplyFrame), kReplyFrame);
        // The controller's own header replaces bytes 20 to 23 of the request. The read or write
        // that follows then carries the length and attributes the controller gave, and
        // SetIOUnitPage1 looks at those attributes.
        r.copy(20, 4, picp->request + 20);
        // The reply, not the request, decides where the length is. A length of 8 units gives a
        // dataLen of 32 bytes.
        if ((r.u8(23) & 0x0F) == 0x0F) {
            picp->dataLen = static_cast<U32>(r.le16(4)) * 4;
            put16(picp->request + 4, r.le16(4));
            DebugLog(2, "%s: dataLen = 0x%x or 0x%x, extpagelen = 0x%x or 0x%x", __func__, picp->dataLen, picp->dataLen,
                     r.le16(4), r.le16(4));
        } else {
            picp->dataLen = static_cast<U32>(r.u8(21)) * 4;
            DebugLog(2, "%s: dataLen = 0x%x or 0x%x pagelen = 0x%x or 0x%x", __func__, picp->dataLen, picp->dataLen,
                     r.u8(21), r.u8(21));
        }
    } else if (st & ZV_IOC_STATUS_FLAG) {
        DebugLog(8, "%s: Error: maskedIOCStatus = 0x%x", __func__, st & 0x3FFF);
    }
    FreeZmiIOCTL(&zmi);
    return st;
}

// The read of one page, its size asked first unless known.
U32 readConfigPage(ZV_IT_CONFIG_PAGE_T *picp, U8 action) {
    // A write action is refused before anything is sent, the size query too.
    if (action != 0 && action != 1 && action != 3 && action != 5 && action != 6) {
        DebugLog(8, "%s: Invalid Action requested (0x%x) ", __func__, action);
        return ZV_ERR_INVALID_PARAMETER;
    }
    // dataLen is overwritten below, so the size of the caller's buffer is kept here. It decides
    // whether the buffer must grow, and it is put back on the failures that leave the buffer as it
    // was.
    const U32 callerLen = picp->dataLen;
    U8 *req = picp->request;
    const bool ext = isExtended(req);
    const U8 t = ext ? req[6] : (req[23] & 0x0F);
    const U8 n = req[22];
    // A page outside these bounds keeps the caller's length, and unless that is 0 it is read
    // without a size query. Manufacturing page 19 is such a page by its number, and extended type
    // 0x1F, which is 31, by its type.
    const bool cacheable = t < 31 && n < 16;
    if (cacheable)
        // The sizes are the process's, shared by the event threads of every controller.
        picp->dataLen = __atomic_load_n(&gZVSystemIT.pageSizeCache[t][n], __ATOMIC_RELAXED);
    // For a cacheable page, 0 means that its length is not known yet. Page 0 of extended type 0x14
    // has its length asked at each read, whatever the cache holds.
    if (picp->dataLen != 0 && !(ext && t == 0x14 && n == 0)) {
        if (ext)
            put16(req + 4, static_cast<U16>(picp->dataLen / 4));
        else
            req[21] = static_cast<U8>(picp->dataLen / 4);
    } else {
        // Goes through the public call, so the size query is itself recorded as a read the request
        // rests on and can be answered from a held header.
        U32 st = GetConfigPageSize(picp, ReadKind::RestsOn);
        if (st != 0) {
            picp->dataLen = callerLen;
            return st;
        }
        // Each slot is a single value that no other data depends on, so relaxed order is enough.
        // Two threads that both miss simply both ask and both store.
        if (cacheable)
            __atomic_store_n(&gZVSystemIT.pageSizeCache[t][n], static_cast<U16>(picp->dataLen), __ATOMIC_RELAXED);
    }
    ZV_ZMI_IOCTL_T zmi;
    zmi.pMessageFrame = std::calloc(1, kConfigFrame);
    // A length of 0 still allocates one byte, since calloc of 0 may return null and would look
    // like a failure.
    zmi.pDataRead = std::calloc(1, picp->dataLen ? picp->dataLen : 1);
    zmi.pReplyFrame = std::calloc(1, kReplyFrame);
    if (!zmi.pMessageFrame || !zmi.pDataRead || !zmi.pReplyFrame) {
        DebugLog(8, "%s: [zmiIoctl.%s] Memory alloc failed", __func__,
                 !zmi.pMessageFrame ? "pMessageFrame"
                 : !zmi.pDataRead   ? "pDataRead"
                                    : "pReplyFrame");
        FreeZmiIOCTL(&zmi);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U8 *msg = static_cast<U8 *>(zmi.pMessageFrame);
    std::memcpy(msg, req, kConfigFrame);
    msg[0] = action;
    msg[3] = 0x04;
    msg[8] = msg[9] = 0;
    zmi.ctrlId = picp->ctrlId;
    zmi.messageSize = kConfigFrame;
    zmi.replySize = kReplyFrame;
    zmi.dataReadSize = picp->dataLen;
    // The status is not checked by SendZmiMessage here, because the code below needs the log
    // information beside it.
    U32 st = SendZmiMessage(&zmi, false);
    ByteReader r(static_cast<U8 *>(zmi.pReplyFrame), kReplyFrame);
    if (st != 0) {
        DebugLog(8, "%s: SendZmiIoctl failed with rval = 0x%x and errno = 0x%x", __func__, st, 0u);
        DebugLog(8, "%s: Failed to get configuration page: pageType 0x%x, pageNumber 0x%x, dataLen 0x%x, rval 0x%x",
                 __func__, t, n, picp->dataLen, st);
    } else if (r.le16(14) & 0x7FFF) {
        // Status 0x0020 with 0xF0001 in the low 20 bits of the log information is returned as
        // plain 0xF0001. Another non-zero status comes back with the flag, as from SendZmiMessage.
        const U32 masked = r.le16(14) & 0x7FFFu;
        const U32 logInfo = r.le32(16) & 0xFFFFF;
        st = (masked == 0x0020 && logInfo == 0xF0001) ? 0xF0001 : (masked | ZV_IOC_STATUS_FLAG);
        DebugLog(8, "%s: Action 0x%x Function 0x%x PageLength 0x%x", __func__, r.u8(0), r.u8(3), r.u8(21));
        DebugLog(8, "%s: Failed to get configuration page: pageType 0x%x, pageNumber 0x%x, dataLen 0x%x, rval 0x%x",
                 __func__, t, n, picp->dataLen, st);
    } else {
        // The page may be longer than the caller expected. When realloc fails the old block is
        // still valid, so dataLen goes back to its size; when it succeeds the old pointer is dead
        // and pData holds the new one. A null pData with length 0 also works, as realloc then
        // allocates.
        if (picp->dataLen > callerLen) {
            U8 *bigger = static_cast<U8 *>(std::realloc(picp->pData, picp->dataLen));
            if (!bigger) {
                picp->dataLen = callerLen;
                DebugLog(8, "%s: [tmp] Memory alloc failed", __func__);
                FreeZmiIOCTL(&zmi);
                return ZV_ERR_MEMORY_ALLOC_FAILED;
            }
            picp->pData = bigger;
        }
        // The caller's bytes change at this point and not before, so a failed read leaves them as
        // they were. dataLen now gives the page's real length, which may be shorter than the
        // buffer.
        std::memcpy(picp->pData, zmi.pDataRead, picp->dataLen);
        DebugLog(2,
                 "%s: Successfully obtained configuration page: pageType 0x%x, pageNumber 0x%x, dataLen 0x%x, "
                 "rval 0x%x",
                 __func__, t, n, picp->dataLen, st);
    }
    FreeZmiIOCTL(&zmi);
    return st;
}

using kelvra::access::kHeaderAlone;

// One store per thread, so no lock is needed, and pages read by one thread do not answer another.
thread_local kelvra::access::HeldPages<kConfigFrame> gHeldPages;

// A page or header read as before in this command, or read now and held.
template <class Read>
U32 heldRead(ZV_IT_CONFIG_PAGE_T *picp, U8 action, Read read) {
    return gHeldPages.read(
        picp, picp->request, 0, action, kNoSuchPage, ZV_ERR_MEMORY_ALLOC_FAILED, read, [](const U8 *request) {
            DebugLog(2, "heldRead: page 0x%x.%u answered as before in this command", request[6], request[22]);
        });
}

} // namespace

namespace {

// A page or header read of `kind` (LibraryReads.h): a failure but a page the
// controller does not have fails the request the read rests on.
template <class Read>
U32 requestRead(ZV_IT_CONFIG_PAGE_T *picp, U8 action, ReadKind kind, Read read) {
    // The key is made from a copy taken before the read, because reading changes the request's
    // header bytes. Built afterwards, it would differ for the same question. headerQuestion
    // likewise works on the copy alone.
    U8 asked[kConfigFrame];
    std::memcpy(asked, picp->request, kConfigFrame);
    if (action == kHeaderAlone)
        kelvra::access::headerQuestion(asked);
    // Controller, action and the 28 request bytes together identify the read, so the same page
    // with another address is another read.
    const std::size_t key = HeldKey()(picp->ctrlId)(action).bytes(asked, kConfigFrame).hash();
    return LibraryReads::read(
        key, kind, [&] { return heldRead(picp, action, read); }, [](unsigned st) { return st == kNoSuchPage; });
}

} // namespace

U32 GetConfigPageSize(ZV_IT_CONFIG_PAGE_T *picp, ReadKind kind) {
    return requestRead(picp, kHeaderAlone, kind, [picp] { return readConfigPageSize(picp); });
}

// A page that answers as another page is no answer (248).
U32 GetConfigPage(ZV_IT_CONFIG_PAGE_T *picp, U8 action, ReadKind kind) {
    // The identity check sits inside the read that is passed on, so the wrappers get the
    // inconsistent status for a wrong page and not a success.
    return requestRead(picp, action, kind, [picp, action] {
        const U32 st = readConfigPage(picp, action);
        char what[96];
        // Action 0 is excused from the check.
        if (st != 0 || action == 0 ||
            namesPage(static_cast<const U8 *>(picp->pData), picp->dataLen, picp->request, what, sizeof what))
            return st;
        DebugLog(8, "%s: %s", __func__, what);
        failedReads().inconsistent(what, true);
        return U32(TOLV_STATUS_INCONSISTENT_ANSWER);
    });
}

// Called before a message that may change the controller. A non-zero result is the status to
// return, and the message must then not be sent; `where` serves the log alone.
U32 WriteBlocked(const char *where) {
    const U32 st = LibraryReads::stopWrite(false);
    if (st != 0)
        DebugLog(8, "%s: not sent, a read before it failed with 0x%x", where, st);
    return st;
}

U32 WriteConfigPage(ZV_IT_CONFIG_PAGE_T *picp, U8 action) {
    if (const U32 blocked = WriteBlocked(__func__))
        return blocked;
    // What the command read before may change.
    ++heldAnswers().generation;
    ZV_ZMI_IOCTL_T zmi;
    zmi.pMessageFrame = std::calloc(1, kConfigFrame);
    // The data goes out from a copy, so freeing the message's buffers leaves the caller's pData
    // untouched.
    zmi.pDataWrite = std::malloc(picp->dataLen ? picp->dataLen : 1);
    zmi.pReplyFrame = std::calloc(1, kReplyFrame);
    if (!zmi.pMessageFrame || !zmi.pDataWrite || !zmi.pReplyFrame) {
        DebugLog(8, "%s: [zmiIoctl.pDataWrite] Memory alloc failed", __func__);
        FreeZmiIOCTL(&zmi);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    // A write without data may come with a null pData, which memcpy must not be given even for 0
    // bytes.
    if (picp->dataLen)
        std::memcpy(zmi.pDataWrite, picp->pData, picp->dataLen);
    U8 *msg = static_cast<U8 *>(zmi.pMessageFrame);
    std::memcpy(msg, picp->request, kConfigFrame);
    msg[0] = action;
    msg[3] = 0x04;
    zmi.ctrlId = picp->ctrlId;
    zmi.dataDirection = 1;
    zmi.messageSize = kConfigFrame;
    zmi.replySize = kReplyFrame;
    zmi.dataWriteSize = picp->dataLen;
    U32 st = SendZmiMessage(&zmi, true);
    if (st != 0)
        DebugLog(8, "%s: Failed to write configuration page: pageType 0x%x, pageNumber 0x%x, dataLen 0x%x, rval 0x%x",
                 __func__, picp->request[23], picp->request[22], picp->dataLen, st);
    FreeZmiIOCTL(&zmi);
    return st;
}

U32 GetSASConfigPageFunc(ZV_LIB_CMD_PARAM_T *request) {
    if (!request || !request->pData) {
        DebugLog(8, "%s: Either [plcp] or [pData] is NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    ZV_DCMD_INPUT_T *in = static_cast<ZV_DCMD_INPUT_T *>(request->pData);
    // The record is 31 bytes of request followed by page bytes from offset 31. Requiring 32 leaves
    // room for at least one page byte and keeps total - 31 above zero.
    if (in->dataTransferLength < 32) {
        DebugLog(8, "%s: dataTransferLength (0x%x) < TZ_SAS_CONFIG_PAGE (0x%x)", __func__, in->dataTransferLength, 32u);
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    U8 *page = static_cast<U8 *>(in->pData);
    if (!page) {
        DebugLog(8, "%s: [pSasCfgPage] is NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    const U32 total = in->dataTransferLength;
    // The record uses the offsets of the message itself: action in byte 0, extended type in 6,
    // number in 22, type in 23 and the address from 24.
    const U8 action = page[0], extType = page[6], pageNumber = page[22], pageType = page[23];
    U32 address;
    std::memcpy(&address, page + 24, 4);
    const bool ext = (pageType & 0x0F) == 0x0F;
    ZV_IT_CONFIG_PAGE_T icp;
    // No buffer is given yet, as the size query tells how much to allocate.
    InitConfigPage(&icp, request->ctrlId, pageType, pageNumber, extType, address, nullptr, 0);
    U32 st = GetConfigPageSize(&icp, ReadKind::RestsOn);
    if (st != 0 || icp.dataLen == 0) {
        DebugLog(8, "%s: %s. Page type =0x%x, Ext Page type =0x%x, Page number =0x%x", __func__,
                 st ? "Getting configuration page size failed" : "Invalid configuration page requested", pageType,
                 extType, pageNumber);
        // The request answers an invalid page either way; a header read that
        // failed otherwise stays a failed read of the answer, with its own
        // status, so that no caller takes it for a page that is not there.
        if (st != 0 && st != kNoSuchPage) {
            char what[96];
            std::snprintf(what, sizeof what, "the header of configuration page %u.%u.%u (status 0x%X)", pageType,
                          extType, pageNumber, st);
            failedReads().note(std::hash<std::string>()(what), st, what);
        }
        return ZV_ERR_INVALID_CONFIG_PAGE;
    }
    const U32 size = icp.dataLen;
    U8 *work = static_cast<U8 *>(std::calloc(1, size));
    if (!work) {
        DebugLog(8, "%s: [ptrConfigPage] Memory alloc failed", __func__);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    // The length the caller asks for, in 4-byte units. Zero means as much as its record can hold.
    U32 asked = ext ? static_cast<U32>(page[4] | (page[5] << 8)) : page[21];
    if (asked == 0)
        asked = (total - 31) / 4;
    // The page buffer from byte 31 holds what remains of the caller's record.
    const U32 room = total - 31;
    // The bytes moved are the least of what was asked, what the page has and what fits. A record
    // of 63 bytes has room for 32: with no length given, 8 units are asked, so a 76-byte page
    // yields 32 bytes and a 20-byte page yields 20.
    U32 n = asked * 4 < size ? asked * 4 : size;
    if (n > room)
        n = room;
    // For an extended page the caller gets back the length the controller reported; for another
    // page, the number of units moved.
    auto setLength = [&]() {
        if (ext) {
            page[4] = icp.request[4];
            page[5] = icp.request[5];
        } else {
            page[21] = static_cast<U8>(n / 4);
        }
    };
    icp.pData = work;
    icp.dataLen = size;
    switch (action) {
    case 0:
        st = GetConfigPageSize(&icp, ReadKind::RestsOn);
        if (st == 0) {
            setLength();
            // The four header bytes the controller returned go where page data would start, cut to
            // the room left.
            std::memcpy(page + 31, icp.request + 20, room < 4 ? room : 4);
        }
        break;
    case 1:
    case 5:
    case 6:
        st = GetConfigPage(&icp, action, ReadKind::RestsOn);
        if (st == 0) {
            setLength();
            std::memcpy(page + 31, icp.pData, n);
        }
        break;
    // The three writes share one path. Each begins with a read of its own kind: action 2 with read
    // action 1, action 3 with 3, and action 4 with 6.
    case 2:
    case 3:
    case 4: {
        // The page as the controller has it, read first whatever the caller
        // gives, overlaid with the caller's bytes. A copy that names another
        // page is no base for the write.
        const U8 readAction = action == 2 ? 1 : action == 3 ? 3 : 6;
        st = GetConfigPage(&icp, readAction, ReadKind::RestsOn);
        char what[96];
        // Checked against the caller's record, because the size query has already replaced header
        // bytes in icp.request.
        if (st == 0 && !namesPage(static_cast<const U8 *>(icp.pData), icp.dataLen, page, what, sizeof what)) {
            DebugLog(8, "%s: %s, nothing written", __func__, what);
            failedReads().inconsistent(what);
            st = TOLV_STATUS_INCONSISTENT_ANSWER;
        }
        if (st == 0) {
            std::memcpy(icp.pData, page + 31, n);
            icp.dataLen = n;
            st = WriteConfigPage(&icp, action);
        }
        break;
    }
    default:
        st = 0;
        break;
    }
    // GetConfigPage may have moved the buffer, so icp.pData is freed and not `work`.
    std::free(icp.pData);
    DebugLog(1, "%s: Exit rval 0x%x", __func__, st);
    return st;
}

// Treated like a write, so an earlier failed read can stop it. reply28 must have room for 28 bytes
// and is filled when the result is 0.
U32 DoIoUnitControlRequestResponse(U8 phy, U32 ctrlId, U8 operation, U8 *reply28) {
    if (const U32 blocked = WriteBlocked(__func__))
        return blocked;
    ZV_ZMI_IOCTL_T zmi;
    zmi.pMessageFrame = std::calloc(1, 44);
    zmi.pReplyFrame = std::calloc(1, 28);
    zmi.pSenseData = std::calloc(1, 256);
    if (!zmi.pMessageFrame || !zmi.pReplyFrame || !zmi.pSenseData) {
        DebugLog(8, "%s: [zmiIoctl.pMessageFrame] Memory alloc failed", __func__);
        FreeZmiIOCTL(&zmi);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U8 *msg = static_cast<U8 *>(zmi.pMessageFrame);
    msg[0] = operation;
    msg[3] = 0x1B;
    // The phy number goes into the message for these operations alone; for others byte 14 stays 0
    // and the argument has no effect.
    if (operation == 6 || operation == 7 || operation == 8 || operation == 0x85 || operation == 0x86)
        msg[14] = phy;
    zmi.ctrlId = ctrlId;
    zmi.messageSize = 44;
    zmi.replySize = 28;
    zmi.senseSize = 256;
    // A firmware status does not turn into an error here. The caller has to look at bytes 14 and
    // 15 of reply28.
    U32 st = SendZmiMessage(&zmi, false);
    if (st == 0)
        std::memcpy(reply28, zmi.pReplyFrame, 28);
    FreeZmiIOCTL(&zmi);
    return st;
}

} // namespace parvelit
