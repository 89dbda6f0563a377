// ZMI configuration pages (header, read with the page-length cache, write),
// RAID action requests, the page size table, the firmware-interface page
// pass-through, and the controller facts and pages discovery reads.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "HeldPages.h"
#include "LibraryReads.h"
#include "PageHeader.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

const U32 kConfigFrame = 28;
const U32 kRaidActionFrame = 20;
const U32 kReplyFrame = 256;

U32 gConfigPageSize[31][32];

void put16(U8 *p, U16 v) {
    p[0] = static_cast<U8>(v);
    p[1] = static_cast<U8>(v >> 8);
}

bool isExtended(const U8 *req) { return (req[23] & 0x0F) == 0x0F; }

// Row of the page-length cache, or -1 when the page is not cached.
int cacheRow(const U8 *req) {
    const U8 t = isExtended(req) ? req[6] : (req[23] & 0x0F);
    return t < 24 && req[22] < 16 ? t : -1;
}

// Sends one message; with the native interface the reply's IOCStatus is
// preset to a marker the driver must overwrite. Gives the masked IOCStatus.
U32 sendMessage(ZV_ZMI_IOCTL_T *zmi, U32 *iocStatus) {
    *iocStatus = 0;
    U8 *reply = static_cast<U8 *>(zmi->pReplyFrame);
    if (gIrChannel.native() && reply && zmi->replySize >= 16)
        put16(reply + 14, ZV_NATIVE_NO_REPLY);
    U32 st = SendZmiIoctl(zmi);
    if (st != 0 || !reply || zmi->replySize < 16)
        return st;
    const U16 ioc = ByteReader(reply, zmi->replySize).le16(14);
    if (gIrChannel.native() && ioc == ZV_NATIVE_NO_REPLY)
        return ZV_ERR_OS_CMD_FAILED;
    *iocStatus = ioc & 0x7FFFu;
    return 0;
}

// Message, reply and optional data buffers of one request.
bool allocate(ZV_ZMI_IOCTL_T &zmi, U32 messageSize, U32 readLen, U32 writeLen) {
    zmi.pMessageFrame = std::calloc(1, messageSize);
    zmi.pReplyFrame = std::calloc(1, kReplyFrame);
    if (readLen)
        zmi.pDataRead = std::calloc(1, readLen);
    if (writeLen)
        zmi.pDataWrite = std::calloc(1, writeLen);
    zmi.messageSize = messageSize;
    zmi.replySize = kReplyFrame;
    zmi.dataReadSize = readLen;
    zmi.dataWriteSize = writeLen;
    return zmi.pMessageFrame && zmi.pReplyFrame && (!readLen || zmi.pDataRead) && (!writeLen || zmi.pDataWrite);
}

void configFrame(const ZV_IR_CMD_PARAM_T *picp, U8 *msg, U8 action) {
    std::memcpy(msg, picp->zmiRequest, 24);
    std::memcpy(msg + 24, &picp->pageAddress, 4);
    msg[0] = action;
    msg[3] = 0x04;
    msg[8] = msg[9] = 0;
}

} // namespace

void InitConfigRequest(ZV_IR_CMD_PARAM_T *picp, U32 ctrlId, U8 pageType, U8 pageNumber, U8 extType, U32 address,
                       U8 *buffer, U32 length) {
    std::memset(picp, 0, sizeof *picp);
    picp->pData = buffer;
    picp->ctrlId = ctrlId;
    picp->dataLen = length;
    picp->zmiRequest[23] = pageType;
    picp->zmiRequest[22] = pageNumber;
    picp->zmiRequest[6] = extType;
    picp->pageAddress = address;
}

namespace {

// The read of one page's header: its length and version.
U32 readConfigPageSize(ZV_IR_CMD_PARAM_T *picp) {
    ZV_ZMI_IOCTL_T zmi;
    if (!allocate(zmi, kConfigFrame, 0, 0)) {
        DebugLog("GetConfigPageSize: Memory alloc failed\n");
        FreeZmiIOCTL(&zmi);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    configFrame(picp, static_cast<U8 *>(zmi.pMessageFrame), 0);
    zmi.ctrlId = picp->ctrlId;
    U32 ioc = 0;
    U32 st = sendMessage(&zmi, &ioc);
    if (st == 0 && ioc != 0) {
        DebugLog("GetConfigPageSize: Error: maskedIOCStatus = 0x%x", ioc);
        st = ioc | ZV_IOC_STATUS_FLAG;
    }
    if (st == 0) {
        ByteReader r(static_cast<U8 *>(zmi.pReplyFrame), kReplyFrame);
        r.copy(20, 4, picp->zmiRequest + 20);
        if ((r.u8(23) & 0x0F) == 0x0F) {
            picp->dataLen = static_cast<U32>(r.le16(4)) * 4;
            put16(picp->zmiRequest + 4, r.le16(4));
            DebugLog("GetConfigPageSize: dataLen = %d or 0x%x, extpagelen = %d or 0x%x\n", picp->dataLen, picp->dataLen,
                     r.le16(4), r.le16(4));
        } else {
            picp->dataLen = static_cast<U32>(r.u8(21)) * 4;
            DebugLog("GetConfigPageSize: dataLen = %d or 0x%x pagelen = %d or 0x%x\n", picp->dataLen, picp->dataLen,
                     r.u8(21), r.u8(21));
        }
    }
    FreeZmiIOCTL(&zmi);
    return st;
}

using kelvra::access::kHeaderAlone;

thread_local kelvra::access::HeldPages<sizeof(ZV_IR_CMD_PARAM_T::zmiRequest)> gHeldPages;

// What else than any change drops a page read: the RAID pages go with the
// RAID actions, and the firmware's log, which gains entries at each. The
// page 1 of a volume by its handle and of a disk by its number tell what
// volume or disk that is; their content stays until one is deleted, but
// that there is none goes as the rest.
HeldKind pageKind(const U8 *req, U32 address) {
    const bool ext = isExtended(req);
    const U8 t = ext ? req[6] : (req[23] & 0x0F), n = req[22];
    if (!ext && (t == 0x08 || t == 0x0A))
        return n == 1 && (address >> 28) == 1 ? HeldKind::RaidMembers : HeldKind::RaidState;
    if (ext && (t == 0x16 || t == 0x14))
        return HeldKind::RaidState;
    return HeldKind::Fixed;
}

// A page or header read as before in this command, or read now and held.
template <class Read>
U32 heldRead(ZV_IR_CMD_PARAM_T *picp, U8 action, Read read) {
    const HeldKind kind = pageKind(picp->zmiRequest, picp->pageAddress);
    return gHeldPages.read(
        picp, picp->zmiRequest, picp->pageAddress, action, kNoSuchPage, ZV_ERR_MEMORY_ALLOC_FAILED, read,
        [](const U8 *) {}, kind, kind == HeldKind::RaidMembers ? HeldKind::RaidState : kind);
}

// The read of one page, its length asked first unless known.
U32 readConfigPage(ZV_IR_CMD_PARAM_T *picp, U8 action) {
    const U32 callerLen = picp->dataLen;
    DebugLog("GetConfigPage: Entry\n");
    DebugLog("GetConfigPage: picp->dataLen 0x%x \n", picp->dataLen);
    // Only reads are served here; another action sends nothing, not even the header request.
    if (action != 0 && action != 1 && action != 5 && action != 6) {
        DebugLog("GetConfigPage: Invalid Action requested (0x%x) \n", action);
        return ZV_ERR_INVALID_PARAMETER;
    }
    U8 *req = picp->zmiRequest;
    const bool ext = isExtended(req);
    const U8 t = ext ? req[6] : (req[23] & 0x0F);
    const U8 n = req[22];
    const int row = cacheRow(req);
    picp->dataLen = row >= 0 ? gZVSystemIR.pageLengthCache[row][n].load() : 0u;
    // Lengths that change at run time or differ by page address are read each
    // time: the log, SAS IO unit page 1, the RAID configuration and volume pages.
    const bool runtimeLength =
        (ext && ((t == 0x14 && n == 0) || (t == 0x10 && n == 1) || t == 0x16)) || (!ext && t == 0x08);
    if (picp->dataLen != 0 && !runtimeLength) {
        if (ext)
            put16(req + 4, static_cast<U16>(picp->dataLen / 4));
        else
            req[21] = static_cast<U8>(picp->dataLen / 4);
    } else {
        U32 st = GetConfigPageSize(picp, ReadKind::RestsOn);
        if (st != 0) {
            picp->dataLen = callerLen;
            return st;
        }
        if (row >= 0)
            gZVSystemIR.pageLengthCache[row][n] = static_cast<U16>(picp->dataLen);
    }
    ZV_ZMI_IOCTL_T zmi;
    if (!allocate(zmi, kConfigFrame, picp->dataLen ? picp->dataLen : 4, 0)) {
        DebugLog("GetConfigPage: Memory alloc failed\n");
        FreeZmiIOCTL(&zmi);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    zmi.dataReadSize = picp->dataLen;
    configFrame(picp, static_cast<U8 *>(zmi.pMessageFrame), action);
    zmi.ctrlId = picp->ctrlId;
    U32 ioc = 0;
    U32 st = sendMessage(&zmi, &ioc);
    if (st != 0) {
        DebugLog("GetConfigPage: SendZmiIoctl failed with rval = %d \n", static_cast<int>(st));
    } else {
        DebugLog("GetConfigPage: maskedIOCStatus = %d or 0x%x success = 0x%x\n", ioc, ioc, 0u);
        if (ioc != 0)
            st = ioc | ZV_IOC_STATUS_FLAG;
        DebugLog("Rval now is rval=%d maskedIOCStatus=%d\n", static_cast<int>(st), ioc);
    }
    if (st == 0 && picp->dataLen > callerLen) {
        U8 *bigger = static_cast<U8 *>(std::realloc(picp->pData, picp->dataLen));
        if (!bigger) {
            picp->dataLen = callerLen;
            DebugLog("GetConfigPage: Memory alloc failed\n");
            FreeZmiIOCTL(&zmi);
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        }
        picp->pData = bigger;
    }
    if (st == 0) {
        std::memcpy(picp->pData, zmi.pDataRead, picp->dataLen);
        DebugLog("GetConfigPage: Successfully obtained configuration page: pageType %d, pageNumber %d, dataLen %d, "
                 "rval 0x%X\n",
                 t, n, picp->dataLen, st);
    } else {
        DebugLog("GetConfigPage: Failed to get configuration page: pageType %d, pageNumber %d, dataLen %d, "
                 "rval 0x%X\n",
                 t, n, picp->dataLen, st);
    }
    FreeZmiIOCTL(&zmi);
    return st;
}

} // namespace

namespace {

// A page or header read of `kind` (LibraryReads.h): a failure but a page the
// controller does not have fails the request the read rests on.
template <class Read>
U32 requestRead(ZV_IR_CMD_PARAM_T *picp, U8 action, ReadKind kind, Read read) {
    U8 asked[sizeof picp->zmiRequest];
    std::memcpy(asked, picp->zmiRequest, sizeof asked);
    if (action == kHeaderAlone)
        kelvra::access::headerQuestion(asked);
    const std::size_t key = HeldKey()(picp->ctrlId)(action)(picp->pageAddress).bytes(asked, sizeof asked).hash();
    return LibraryReads::read(
        key, kind, [&] { return heldRead(picp, action, read); }, [](unsigned st) { return st == kNoSuchPage; });
}

} // namespace

U32 GetConfigPageSize(ZV_IR_CMD_PARAM_T *picp, ReadKind kind) {
    return requestRead(picp, kHeaderAlone, kind, [picp] { return readConfigPageSize(picp); });
}

U32 GetConfigPage(ZV_IR_CMD_PARAM_T *picp, U8 action, ReadKind kind) {
    return requestRead(picp, action, kind, [picp, action] { return readConfigPage(picp, action); });
}

// The caller's buffer must hold the controller's page length; a shorter
// buffer is refused instead of read past.
U32 WriteConfigPage(ZV_IR_CMD_PARAM_T *picp, U8 action) {
    const U32 callerLen = picp->dataLen;
    U32 st = GetConfigPageSize(picp, ReadKind::RestsOn);
    if (st != 0)
        return st;
    if (picp->dataLen > callerLen) {
        DebugLog("WriteConfigPage: page length %d is above the buffer's %d\n", picp->dataLen, callerLen);
        picp->dataLen = callerLen;
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    if (const U32 blocked = WriteBlocked("WriteConfigPage"))
        return blocked;
    // What the command read before may change.
    ++heldAnswers().generation;
    ZV_ZMI_IOCTL_T zmi;
    if (!allocate(zmi, kConfigFrame, 0, picp->dataLen ? picp->dataLen : 4)) {
        DebugLog("GetConfigPage: Memory alloc failed\n");
        FreeZmiIOCTL(&zmi);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    zmi.dataWriteSize = picp->dataLen;
    if (picp->dataLen)
        std::memcpy(zmi.pDataWrite, picp->pData, picp->dataLen);
    configFrame(picp, static_cast<U8 *>(zmi.pMessageFrame), action);
    zmi.ctrlId = picp->ctrlId;
    zmi.dataDirection = 1;
    U32 ioc = 0;
    st = sendMessage(&zmi, &ioc);
    if (st == 0 && ioc != 0)
        st = ioc | ZV_IOC_STATUS_FLAG;
    if (st != 0) {
        const U8 *req = picp->zmiRequest;
        DebugLog("WriteConfigPage: Failed to get configuration page: pageType %d, pageNumber %d, dataLen %d, "
                 "rval 0x%X\n",
                 isExtended(req) ? req[6] : (req[23] & 0x0F), req[22], picp->dataLen, st);
    }
    FreeZmiIOCTL(&zmi);
    return st;
}

namespace {

const U8 kActIndicator = 0x01, kActCompatibilityCheck = 0x23;

// What a RAID action that changes the controller can have changed: a drive
// set offline or online, a volume or a spare made change the RAID state; a
// volume or a spare deleted and a volume activated may also free or move a
// handle or a disk number. Any other action may change anything.
void changedBy(U8 action) {
    switch (action) {
    case 0x0A: // PHYSDISK_OFFLINE
    case 0x0B: // PHYSDISK_ONLINE
    case 0x02: // CREATE_VOLUME
    case 0x1D: // CREATE_HOT_SPARE
        heldAnswers().raidChanged(false);
        break;
    case 0x03: // DELETE_VOLUME
    case 0x11: // ACTIVATE_VOLUME
    case 0x1E: // DELETE_HOT_SPARE
        heldAnswers().raidChanged(true);
        break;
    default:
        ++heldAnswers().generation;
        break;
    }
}

// The RAID actions that only report: a volume's progress indicator and a
// drive's compatibility check (whose input structure goes to the
// controller), both answered in the reply alone.
enum : U32 { kCompatibilityInput = 16 };
bool actionOnlyReads(const ZV_IR_CMD_PARAM_T &icp) {
    if (icp.zmiRequest[0] == kActCompatibilityCheck)
        return icp.dataLen == 0 || (icp.dir == 1 && icp.dataLen == kCompatibilityInput && icp.pData);
    return icp.zmiRequest[0] == kActIndicator && icp.dataLen == 0;
}

// The reply of a reporting RAID action answered in a request that may hold.
struct HeldActionReply {
    U32 ctrlId;
    U8 request[kRaidActionFrame];
    U8 input[kCompatibilityInput]; // what went to the controller with it
    U8 reply[sizeof ZV_IR_CMD_PARAM_T::zmiReply];
};

// The data that went with a reporting action, zero-filled.
void actionInput(const ZV_IR_CMD_PARAM_T &icp, U8 *input) {
    std::memset(input, 0, kCompatibilityInput);
    if (icp.dir == 1 && icp.pData && icp.dataLen)
        std::memcpy(input, icp.pData, icp.dataLen < kCompatibilityInput ? icp.dataLen : U32(kCompatibilityInput));
}

thread_local HeldList<HeldActionReply> gHeldActions;

U32 sendRaidAction(ZV_IR_CMD_PARAM_T *picp);

} // namespace

namespace {

U32 heldRaidAction(ZV_IR_CMD_PARAM_T *picp, std::size_t key);

} // namespace

// A reporting action is a read of the request that runs: its failure, a
// refusal too, fails the request (LibraryReads.h).
U32 RaidActionRequest(ZV_IR_CMD_PARAM_T *picp) {
    if (!actionOnlyReads(*picp)) {
        if (const U32 blocked = WriteBlocked("RaidActionRequest"))
            return blocked;
        // A RAID action may change what the command read before.
        changedBy(picp->zmiRequest[0]);
        return sendRaidAction(picp);
    }
    U8 input[kCompatibilityInput];
    actionInput(*picp, input);
    const std::size_t key =
        HeldKey()(picp->ctrlId).bytes(picp->zmiRequest, kRaidActionFrame).bytes(input, sizeof input).hash();
    return LibraryReads::read(
        key, ReadKind::RestsOn, [&] { return heldRaidAction(picp, key); }, [](unsigned) { return false; });
}

namespace {

U32 heldRaidAction(ZV_IR_CMD_PARAM_T *picp, std::size_t key) {
    if (!heldAnswers().mayHold)
        return sendRaidAction(picp);
    const U32 ctrlId = picp->ctrlId;
    U8 input[kCompatibilityInput];
    actionInput(*picp, input);
    if (const HeldActionReply *h = gHeldActions.find(key, [&](const HeldActionReply &x) {
            return x.ctrlId == ctrlId && std::memcmp(x.request, picp->zmiRequest, kRaidActionFrame) == 0 &&
                   std::memcmp(x.input, input, sizeof input) == 0;
        })) {
        std::memcpy(picp->zmiReply, h->reply, sizeof picp->zmiReply);
        return 0;
    }
    HeldActionReply h{ctrlId, {}, {}, {}};
    std::memcpy(h.request, picp->zmiRequest, kRaidActionFrame);
    std::memcpy(h.input, input, sizeof input);
    const U32 st = sendRaidAction(picp);
    if (st == 0) {
        std::memcpy(h.reply, picp->zmiReply, sizeof h.reply);
        gHeldActions.add(key, h, HeldKind::RaidState);
    }
    return st;
}

U32 sendRaidAction(ZV_IR_CMD_PARAM_T *picp) {
    ZV_ZMI_IOCTL_T zmi;
    const U32 len = picp->dataLen;
    if (!allocate(zmi, kRaidActionFrame, picp->dir == 0 ? len : 0, picp->dir == 1 ? len : 0)) {
        DebugLog("RaidActionRequest: Memory alloc failed\n");
        FreeZmiIOCTL(&zmi);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    U8 *msg = static_cast<U8 *>(zmi.pMessageFrame);
    std::memcpy(msg, picp->zmiRequest, 20);
    msg[3] = 0x15;
    msg[8] = msg[9] = 0;
    if (picp->dir == 1 && len)
        std::memcpy(zmi.pDataWrite, picp->pData, len);
    zmi.ctrlId = picp->ctrlId;
    zmi.dataDirection = picp->dir;
    U32 ioc = 0;
    U32 st = sendMessage(&zmi, &ioc);
    if (st == 0) {
        std::memcpy(picp->zmiReply, zmi.pReplyFrame, sizeof picp->zmiReply);
        if (ioc != 0)
            st = ioc | ZV_IOC_STATUS_FLAG;
    }
    FreeZmiIOCTL(&zmi);
    return st;
}

} // namespace

void setConfigPageSize() {
    std::memset(gConfigPageSize, 0, sizeof gConfigPageSize);
    struct Row {
        U8 type;
        std::initializer_list<std::pair<U8, U32>> pages;
    };
    const Row rows[] = {
        {0x00, {{0, 20}, {1, 8}, {3, 10}, {5, 48}, {6, 28}, {7, 40}, {8, 40}, {9, 32}, {10, 20}, {11, 48}}},
        {0x01, {{0, 28}, {1, 24}, {6, 60}, {7, 32}, {8, 24}}},
        {0x02, {{1, 32}, {2, 112}, {3, 96}, {4, 24}}},
        {0x08, {{0, 44}, {1, 64}}},
        {0x09, {{0, 76}, {1, 260}, {2, 12}, {3, 12}, {4, 108}, {5, 32}, {6, 8}, {7, 64}}},
        {0x0A, {{0, 120}, {1, 36}}},
        {0x10, {{0, 36}, {1, 32}, {4, 48}, {5, 28}, {6, 28}, {7, 32}, {8, 20}}},
        {0x11, {{0, 60}, {1, 44}}},
        {0x12, {{0, 56}, {1, 48}}},
        {0x13, {{0, 32}, {1, 28}, {2, 24}, {3, 32}, {4, 40}}},
        {0x14, {{0, 68}}},
        {0x15, {{0, 40}}},
        {0x16, {{0, 56}}},
        {0x17, {{0, 28}}},
        {0x18, {{0, 36}}},
        {0x19, {{0, 156}, {1, 156}}},
        {0x1B, {{0, 12}}},
    };
    for (const Row &r : rows)
        for (const auto &p : r.pages)
            gConfigPageSize[r.type][p.first] = p.second;
    for (U32 n = 8; n < 32; ++n)
        gConfigPageSize[0x09][n] = 8;
    for (U32 n = 0; n < 32; ++n)
        gConfigPageSize[0x1A][n] = 12;
}

U32 getConfigurationPageSize(U32 type, U32 number) {
    if (type > 30 || number > 31)
        return 0;
    return gConfigPageSize[type][number];
}

namespace {

// What RAID volume page 0 or RAID physical disk page 0 (`len` bytes, asked
// for at `address`) says that cannot be so: a page by handle or number naming
// another volume or member, a volume state outside the firmware's (0 to 5),
// more members than the page holds, a physical disk state outside the
// firmware's (0 to 7). Kept in `what`.
void checkVolumeOrDisk(U8 type, U8 number, U32 address, const ByteReader &r, U32 len, char *what, size_t room) {
    if (type == 0x08 && number == 0) {
        const U16 handle = r.le16(4);
        const U32 holds = len > 40 ? (len - 40) / 4 : 0;
        if ((address >> 28) == 1 && handle != (address & 0xFFFF))
            std::snprintf(what, room, "RAID volume page 0 of volume 0x%x names volume 0x%x", address & 0xFFFF, handle);
        else if (r.u8(6) > 5)
            std::snprintf(what, room, "RAID volume page 0 of volume 0x%x gives state %u, which no volume has", handle,
                          r.u8(6));
        else if (r.u8(36) > holds)
            std::snprintf(what, room, "RAID volume page 0 of volume 0x%x counts %u members in room for %u", handle,
                          r.u8(36), holds);
    } else if (type == 0x0A && number == 0 && (address >> 28) == 1 && r.u8(kPd0PhysDiskNum) != (address & 0xFF)) {
        std::snprintf(what, room, "RAID physical disk page 0 of member %u names member %u", address & 0xFF,
                      r.u8(kPd0PhysDiskNum));
    } else if (type == 0x0A && number == 0 && r.u8(kPd0PhysDiskState) > 7) {
        std::snprintf(what, room, "RAID physical disk page 0 of member %u gives state %u, which no disk has",
                      r.u8(kPd0PhysDiskNum), r.u8(kPd0PhysDiskState));
    }
}

// What RAID configuration page 0 (asked for at `address`) says that cannot be
// so: the configuration after number N numbered N, more elements than the
// page holds, counts of volumes, members and hot spares that are not the
// elements it lists, a member of a volume it does not list, a disk listed
// twice (0xFF, no number, aside).
void checkConfigPage(U32 address, const ByteReader &r, U32 len, char *what, size_t room) {
    const U32 holds = len > 48 ? (len - 48) / 8 : 0;
    const U32 n = r.u8(44);
    const U32 after = address & 0xFF;
    if ((address >> 28) == 0 && after != 0xFF && n != 0 && r.u8(11) == after) {
        std::snprintf(what, room, "RAID configuration page after configuration %u is configuration %u", after,
                      r.u8(11));
        return;
    }
    if (n > holds) {
        std::snprintf(what, room, "RAID configuration page %u counts %u elements in room for %u", r.u8(11), n, holds);
        return;
    }
    U32 kinds[4] = {0, 0, 0, 0};
    std::vector<U16> volumes;
    for (U32 i = 0; i < n; ++i) {
        const size_t e = 48 + 8 * static_cast<size_t>(i);
        const U8 kind = r.le16(e) & 0x0F;
        if (kind < 4)
            ++kinds[kind];
        if (kind == 0)
            volumes.push_back(r.le16(e + 2));
    }
    // A disk an expansion adds may count among the disks or not.
    const bool disksCounted = kinds[1] == r.u8(9) || kinds[1] + kinds[3] == r.u8(9);
    if (kinds[0] != r.u8(10) || !disksCounted || kinds[2] != r.u8(8)) {
        std::snprintf(what, room,
                      "RAID configuration page %u counts %u volumes, %u members and %u hot spares but lists %u, %u "
                      "and %u",
                      r.u8(11), r.u8(10), r.u8(9), r.u8(8), kinds[0], kinds[1], kinds[2]);
        return;
    }
    std::vector<bool> disks(256, false);
    for (U32 i = 0; i < n; ++i) {
        const size_t e = 48 + 8 * static_cast<size_t>(i);
        const U8 kind = r.le16(e) & 0x0F;
        if (kind != 1 && kind != 2)
            continue;
        const U16 vol = r.le16(e + 2);
        if (kind == 1 && std::find(volumes.begin(), volumes.end(), vol) == volumes.end()) {
            std::snprintf(what, room,
                          "RAID configuration page %u lists member %u of volume 0x%x, which it does not list", r.u8(11),
                          r.u8(e + 5), vol);
            return;
        }
        // 0xFF: no disk number (a missing member), which two elements may carry.
        if (r.u8(e + 5) == 0xFF)
            continue;
        if (disks[r.u8(e + 5)]) {
            std::snprintf(what, room, "RAID configuration page %u lists disk %u twice", r.u8(11), r.u8(e + 5));
            return;
        }
        disks[r.u8(e + 5)] = true;
    }
}

// A volume's member disks are told apart by their numbers: one listed twice
// cannot be so (0xFF, no number, aside).
void checkVolumeMembers(const ByteReader &r, U32 len, char *what, size_t room) {
    const U32 holds = len > 40 ? (len - 40) / 4 : 0;
    const U32 n = r.u8(36) < holds ? r.u8(36) : holds;
    std::vector<bool> seen(256, false);
    for (U32 k = 0; k < n; ++k) {
        const U8 num = r.u8(40 + 4 * k + 2);
        if (num == 0xFF)
            continue;
        if (seen[num]) {
            std::snprintf(what, room, "RAID volume page 0 of volume 0x%x lists member disk %u twice", r.le16(4), num);
            return;
        }
        seen[num] = true;
    }
}

// What page `type`/`ext`.`number` (`len` bytes, asked for at `address`) says
// that cannot be so. Noted as an inconsistent answer (248); 0 when nothing.
U32 checkRaidPage(U8 type, U8 ext, U8 number, U32 address, const U8 *page, U32 len) {
    const ByteReader r(page, len);
    char what[128] = "";
    // A page shorter than its kind holds no content to judge.
    bool spoilt = !kelvra::access::pageHoldsItsKind(page, len, type, ext, number, what, sizeof what);
    if (!spoilt)
        checkVolumeOrDisk(type, number, address, r, len, what, sizeof what);
    if (!spoilt && what[0] == '\0')
        spoilt = !kelvra::access::pageIsTheOneAsked(page, len, type, ext, number, what, sizeof what);
    if (spoilt) {
        DebugLog("ReadPage: %s\n", what);
        failedReads().inconsistent(what, true);
        PageReads::sawSpoilt();
        return TOLV_STATUS_INCONSISTENT_ANSWER;
    }
    if (what[0] == '\0' && type == 0x0F && ext == 0x12 && number == 0 && (address >> 28) == 2 &&
        r.le16(24) != (address & 0xFFFF))
        std::snprintf(what, sizeof what, "SAS device page 0 of device 0x%x names device 0x%x", address & 0xFFFF,
                      r.le16(24));
    if (what[0] == '\0' && type == 0x0F && ext == 0x16 && number == 0)
        checkConfigPage(address, r, len, what, sizeof what);
    if (what[0] == '\0' && type == 0x08 && number == 0)
        checkVolumeMembers(r, len, what, sizeof what);
    return what[0] == '\0' ? 0 : InconsistentAnswer("ReadPage", "%s", what);
}

} // namespace

U32 InconsistentAnswer(const char *where, const char *format, ...) {
    char what[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(what, sizeof what, format, ap);
    va_end(ap);
    DebugLog("%s: %s\n", where, what);
    failedReads().inconsistent(what);
    return TOLV_STATUS_INCONSISTENT_ANSWER;
}

U32 WriteBlocked(const char *where) {
    const U32 st = LibraryReads::stopWrite(false);
    if (st != 0)
        DebugLog("%s: not sent, a read before it failed with 0x%x\n", where, st);
    return st;
}

namespace {

thread_local PageReads *tPageReads = nullptr; // the innermost open

} // namespace

PageReads::PageReads() : outer_(tPageReads) { tPageReads = this; }

PageReads::~PageReads() { tPageReads = outer_; }

void PageReads::sawSpoilt() {
    for (PageReads *p = tPageReads; p != nullptr; p = p->outer_)
        p->spoilt_ = true;
}

U32 ReadPage(U32 ctrlId, U8 **page, U32 *length, U8 type, U8 ext, U8 number, U32 address, ReadKind kind) {
    // A page that cannot be so is not held: the next ask reads it again.
    HeldCheck check;
    ZV_IR_CMD_PARAM_T icp;
    InitConfigRequest(&icp, ctrlId, type, number, ext, address, *page, *length);
    U32 st = GetConfigPage(&icp, 1, kind);
    *page = icp.pData;
    if (st == 0)
        st = checkRaidPage(type, ext, number, address, icp.pData, icp.dataLen);
    if (st != TOLV_STATUS_INCONSISTENT_ANSWER)
        check.accept();
    if (st == 0 && icp.dataLen > *length)
        *length = icp.dataLen;
    return st;
}

namespace {

U32 readIocFacts(U32 ctrlId, U8 *reply68) {
    ZV_ZMI_IOCTL_T zmi;
    zmi.pMessageFrame = std::calloc(1, 12);
    zmi.pReplyFrame = std::calloc(1, kIocFactsSize);
    if (!zmi.pMessageFrame || !zmi.pReplyFrame) {
        DebugLog("GetIOCFacts: Memory alloc failed\n");
        FreeZmiIOCTL(&zmi);
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    static_cast<U8 *>(zmi.pMessageFrame)[3] = 0x03;
    zmi.ctrlId = ctrlId;
    zmi.messageSize = 12;
    zmi.replySize = kIocFactsSize;
    U32 ioc = 0;
    U32 st = sendMessage(&zmi, &ioc);
    if (st == 0 && ioc != 0)
        st = ioc | ZV_IOC_STATUS_FLAG;
    if (st == 0)
        std::memcpy(reply68, zmi.pReplyFrame, kIocFactsSize);
    FreeZmiIOCTL(&zmi);
    return st;
}

} // namespace

// The facts as a read of the request that runs: a failure fails it
// (LibraryReads.h).
U32 GetIOCFacts(U32 ctrlId, U8 *reply68) {
    return LibraryReads::read(
        HeldKey()(ctrlId)(0x03).hash(), ReadKind::RestsOn, [&] { return readIocFacts(ctrlId, reply68); },
        [](unsigned) { return false; });
}

namespace {

// IOC page 6 exists with integrated RAID on firmware of message version
// 0x0105 from header version 0x0D00 on, or of a later message version.
bool IsIOCPage6(const U8 *facts) {
    const ByteReader r(facts, kIocFactsSize);
    const U16 msgVersion = r.le16(0), headerVersion = r.le16(4);
    const bool version = (msgVersion == 0x0105 && headerVersion >= 0x0D00) || msgVersion > 0x0105;
    return version && (r.le32(28) & 0x00001000);
}

} // namespace

U32 GetIOCPage6(U32 ctrlId, U8 **page, U32 *length) {
    const CZVCtrl *c = GetCtrl(ctrlId);
    if (!c) {
        DebugLog("GetIOCPage6: pCtrl is NULL, ctrlId %d", static_cast<int>(ctrlId));
        return ZV_ERR_INVALID_CTRL;
    }
    if (!IsIOCPage6(c->m_iocFactsReply))
        return ZV_ERR_INVALID_CONFIG_PAGE;
    return ReadPage(ctrlId, page, length, 0x01, 0, 6, 0, ReadKind::RestsOn);
}
U32 GetSasIOUnitPage0(U32 ctrlId, U8 **page, U32 *length) {
    return ReadPage(ctrlId, page, length, 0x0F, 0x10, 0, 0, ReadKind::RestsOn);
}
U32 GetSASPhyPage0(U32 ctrlId, U32 phy, U8 **page, U32 *length) {
    return ReadPage(ctrlId, page, length, 0x0F, 0x13, 0, phy, ReadKind::RestsOn);
}
// Form 2: by device handle.
U32 GetSASDevicePage0(U32 ctrlId, U16 handle, U8 **page, U32 *length) {
    return ReadPage(ctrlId, page, length, 0x0F, 0x12, 0, (2u << 28) | handle, ReadKind::RestsOn);
}

U32 SendZmiMessage(U32 ctrlId, std::vector<U8> &msg, std::vector<U8> &reply, const U8 *out, U32 outLen, U8 *in,
                   U32 inLen, U32 direction, U32 timeout, U32 *iocStatus) {
    ZV_ZMI_IOCTL_T zmi;
    std::vector<U8> sense(256, 0), outCopy(out ? outLen : 0);
    if (out && outLen)
        std::memcpy(outCopy.data(), out, outLen);
    zmi.pMessageFrame = msg.data();
    zmi.messageSize = static_cast<U32>(msg.size());
    zmi.pReplyFrame = reply.data();
    zmi.replySize = static_cast<U32>(reply.size());
    zmi.pSenseData = sense.data();
    zmi.senseSize = 256;
    zmi.pDataWrite = outLen ? outCopy.data() : nullptr;
    zmi.dataWriteSize = outLen;
    zmi.pDataRead = inLen ? in : nullptr;
    zmi.dataReadSize = inLen;
    zmi.dataDirection = direction;
    zmi.timeout = timeout;
    zmi.ctrlId = ctrlId;
    return sendMessage(&zmi, iocStatus);
}

// The package version of the flashed firmware image, from its header.
U32 GetPackageVersion(U32 ctrlId, char *text) {
    text[0] = 0;
    U8 header[32];
    const U32 st = UploadImage(ctrlId, 1, header, sizeof header, 0, nullptr);
    if (st != 0) {
        DebugLog("GetPackageVersion: UploadImage failed, rval = 0x%x, bytesRead = %d", st, 0);
        return st;
    }
    const U32 v = ByteReader(header, sizeof header).le32(0x1C);
    char full[24];
    std::snprintf(full, sizeof full, "%.2u.%.2u.%.2u.%.2u", (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF,
                  v & 0xFF);
    std::snprintf(text, 12, "%.11s", full);
    return 0;
}

} // namespace parvelir
