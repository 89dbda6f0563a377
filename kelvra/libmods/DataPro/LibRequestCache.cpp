#include "LibRequestCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "DcmdTable.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "HeldAnswers.h"
#include "SenseKey.h"
#include "TzDcmd.h"
#include "TzStructs.h"

LibRequestCache *LibRequestCache::current_ = nullptr;

namespace {

const U32 kPagePassthrough = 0x07040000;
// The firmware's status for hardware that is not present.
const U32 kNoHardwarePresent = 0x22;
// The firmware's statuses for a command it does not have, and for a device
// that is not there.
const U32 kFwInvalidCommand = 0x01, kFwInvalidDcmd = 0x02, kFwDeviceNotFound = 0x0C;
// The opcode group of the drive commands.
const U32 kDriveGroup = 0x02;
// The firmware's status for a SCSI command that ended in CHECK CONDITION.
const U32 kFwScsiDoneWithError = 0x2D;
// The IT and IR libraries' statuses for a configuration page the controller
// does not have and for a driver without the extended diagnostic-buffer query.
const U32 kInvalidConfigPage = 0x8111, kNoExtendedDiagQuery = 0x8166;

// Progress of a background operation.
bool asksForProgress(const ZV_LIB_CMD_PARAM_T &r) {
    return (r.cmdType == ZV_PD_CMD_TYPE && r.cmd == ZV_GET_PD_PROGRESS) ||
           (r.cmdType == ZV_LD_CMD_TYPE && (r.cmd == ZV_GET_LD_PROGRESS || r.cmd == ZV_GET_RECONSTRUCTION_INFO)) ||
           (r.cmdType == ZV_CTRL_CMD_TYPE && r.cmd == ZV_GET_PATROL_READ_STATUS_INFO);
}

// Reads whose answer moves while nothing is written, never held by the
// libraries: progress, health and diagnostic buffers, and pass-through to
// the devices (a TEST UNIT READY polls). The event reads hold: one command
// reads the firmware's log once, so its reads agree.
bool mayBeHeld(const ZV_LIB_CMD_PARAM_T &r) {
    if (asksForProgress(r) || r.cmdType == ZV_PASSTHRU_CMD_TYPE)
        return false;
    if (r.cmdType == ZV_SYSTEM_CMD_TYPE)
        return r.cmd != ZV_GET_SYSTEM_HEALTH;
    return r.cmdType != ZV_CTRL_CMD_TYPE ||
           (r.cmd != ZV_GET_CTRL_HEALTH && r.cmd != ZV_DIAGNOSTIC_BUFFER_QUERY &&
            r.cmd != ZV_DIAGNOSTIC_BUFFER_QUERY_EXT && r.cmd != ZV_DIAGNOSTIC_BUFFER_EXTENDED_QUERY_EXT);
}

// Configuration-page actions that read: the header, the current and the
// non-volatile page.
bool pageActionReads(U8 action) { return action == 0 || action == 1 || action == 6; }

// A firmware command that carries a configuration-page action.
bool asksPage(const ZV_LIB_CMD_PARAM_T &head, const ZV_DCMD_INPUT_T &in) {
    return head.cmdParam_1b[0] == 1 || in.opCode == kPagePassthrough;
}

template <class T>
const T *dataAs(const ZV_LIB_CMD_PARAM_T &r, U32 size) {
    return r.pData != nullptr && r.dataSize >= size ? static_cast<const T *>(r.pData) : nullptr;
}

bool passthroughReads(const ZV_LIB_CMD_PARAM_T &r) {
    switch (r.cmd) {
    case ZV_SCSI_PASSTHRU: {
        const ZV_SCSI_PASSTHRU_T *p = dataAs<ZV_SCSI_PASSTHRU_T>(r, ZV_SCSI_PASSTHRU_HDR_LEN);
        // Data in, or TEST UNIT READY.
        return p != nullptr && (p->dir == ZV_DIR_READ || (p->dir == ZV_DIR_NONE && p->cdb[0] == 0x00));
    }
    case ZV_NVME_ENCAP_PASSTHRU: {
        const ZV_NVME_ENCAPSULATION_T *p = dataAs<ZV_NVME_ENCAPSULATION_T>(r, ZV_NVME_ENCAPSULATION_HDR_LEN);
        return p != nullptr && p->dir == ZV_DIR_READ;
    }
    case ZV_DCMD_PASSTHRU: {
        const ZV_DCMD_INPUT_T *in = dataAs<ZV_DCMD_INPUT_T>(r, sizeof(ZV_DCMD_INPUT_T));
        if (in == nullptr)
            return false;
        if (asksPage(r, *in))
            return in->pData != nullptr && in->dataTransferLength > 0 &&
                   pageActionReads(*static_cast<const U8 *>(in->pData));
        return (in->flags == ZV_DIR_READ && !zfi::dcmdReadChanges(in->opCode)) ||
               (in->flags == ZV_DIR_BOTH && zfi::dcmdBothWaysOnlyReads(in->opCode, in->mbox));
    }
    default:
        return false;
    }
}

// A drive's self test: SEND DIAGNOSTIC to a drive with a self-test code or
// the self-test bit and no parameter list (none of an enclosure's pages). It
// changes the drive that runs it alone; `device` is that drive.
bool selfTestOf(const ZV_LIB_CMD_PARAM_T &r, unsigned *device) {
    if (r.cmdType != ZV_PASSTHRU_CMD_TYPE || r.cmd != ZV_SCSI_PASSTHRU)
        return false;
    const ZV_SCSI_PASSTHRU_T *p = dataAs<ZV_SCSI_PASSTHRU_T>(r, ZV_SCSI_PASSTHRU_HDR_LEN);
    // A drive's command (1), not a virtual drive's.
    if (p == nullptr || p->cmd != 1 || p->cdbLength < 6 || p->cdb[0] != 0x1D)
        return false;
    const U8 flags = p->cdb[1];
    const bool pageFormat = (flags & 0x10) != 0, selfTest = (flags >> 5) != 0 || (flags & 0x04) != 0;
    if (pageFormat || !selfTest || p->cdb[3] != 0 || p->cdb[4] != 0)
        return false;
    *device = p->targetId;
    return true;
}

// The firmware command a pass-through request carries, or null.
ZV_DCMD_INPUT_T *firmwareCommand(const ZV_LIB_CMD_PARAM_T &r) {
    if (r.cmdType != ZV_PASSTHRU_CMD_TYPE || r.cmd != ZV_DCMD_PASSTHRU)
        return nullptr;
    return r.pData != nullptr && r.dataSize >= sizeof(ZV_DCMD_INPUT_T) ? static_cast<ZV_DCMD_INPUT_T *>(r.pData)
                                                                       : nullptr;
}

// What a request carries: its data, or for a firmware command its input
// record (without the buffer's address) and the buffer.
std::vector<U8> carried(const ZV_LIB_CMD_PARAM_T &r) {
    if (const ZV_DCMD_INPUT_T *in = firmwareCommand(r)) {
        ZV_DCMD_INPUT_T head = *in;
        head.pData = nullptr;
        const U32 length = in->pData != nullptr ? in->dataTransferLength : 0;
        std::vector<U8> bytes(sizeof head + length);
        std::memcpy(bytes.data(), &head, sizeof head);
        if (length > 0)
            std::memcpy(bytes.data() + sizeof head, in->pData, length);
        return bytes;
    }
    const U8 *data = static_cast<const U8 *>(r.pData);
    return data != nullptr ? std::vector<U8>(data, data + r.dataSize) : std::vector<U8>();
}

// What a request asks: what it carries, without the buffer of a firmware
// read, whose old content the firmware does not read.
std::vector<U8> question(const ZV_LIB_CMD_PARAM_T &r) {
    std::vector<U8> q = carried(r);
    const ZV_DCMD_INPUT_T *in = firmwareCommand(r);
    if (in != nullptr && in->flags == ZV_DIR_READ && !asksPage(r, *in))
        q.resize(sizeof *in);
    return q;
}

// A kept answer back into the request, as the library would have left it.
void giveBack(ZV_LIB_CMD_PARAM_T &r, const std::vector<U8> &out) {
    if (ZV_DCMD_INPUT_T *in = firmwareCommand(r)) {
        void *buffer = in->pData;
        std::memcpy(static_cast<void *>(in), out.data(), sizeof *in);
        in->pData = buffer;
        std::memcpy(buffer, out.data() + sizeof *in, out.size() - sizeof *in);
        return;
    }
    std::memset(r.pData, 0, r.dataSize);
    std::memcpy(r.pData, out.data(), std::min<size_t>(r.dataSize, out.size()));
}

// ATA PASS-THROUGH (12 or 16) carrying IDENTIFY DEVICE.
bool ataIdentify(const U8 *cdb) { return (cdb[0] == 0xA1 && cdb[9] == 0xEC) || (cdb[0] == 0x85 && cdb[14] == 0xEC); }

// A SCSI read of what a device says of itself: INQUIRY, REPORT LUNS, or a
// SATA drive's IDENTIFY DEVICE data.
bool identityRead(const ZV_LIB_CMD_PARAM_T &r) {
    if (r.cmdType != ZV_PASSTHRU_CMD_TYPE || r.cmd != ZV_SCSI_PASSTHRU)
        return false;
    const ZV_SCSI_PASSTHRU_T *p = dataAs<ZV_SCSI_PASSTHRU_T>(r, ZV_SCSI_PASSTHRU_HDR_LEN);
    return p != nullptr && p->dir == ZV_DIR_READ && (p->cdb[0] == 0x12 || p->cdb[0] == 0xA0 || ataIdentify(p->cdb)) &&
           p->dataSize <= r.dataSize - ZV_SCSI_PASSTHRU_HDR_LEN;
}

// An NVMe drive's Identify data (admin command 06h), read into the record.
bool nvmeIdentify(const ZV_LIB_CMD_PARAM_T &r) {
    if (r.cmdType != ZV_PASSTHRU_CMD_TYPE || r.cmd != ZV_NVME_ENCAP_PASSTHRU)
        return false;
    const ZV_NVME_ENCAPSULATION_T *p = dataAs<ZV_NVME_ENCAPSULATION_T>(r, ZV_NVME_ENCAPSULATION_HDR_LEN);
    return p != nullptr && p->dir == ZV_DIR_READ && p->encapsulatedNVMeCmd[0] == 0x06 &&
           p->dataSize <= r.dataSize - ZV_NVME_ENCAPSULATION_HDR_LEN;
}

// The reads every RAID firmware answers: a refusal of one as a command the
// firmware does not have is a failure, not the feature's absence. A virtual
// drive's and a drive's allowed operations are asked only of a firmware
// whose controller information says it validates them.
bool everyFirmwareAnswers(U32 opcode) {
    switch (opcode) {
    case TZ_DCMD_LD_GET_ALLOWED_OPS:
    case TZ_DCMD_PD_GET_ALLOWED_OPS:
    case TZ_DCMD_CTRL_GET_INFO:
    case TZ_DCMD_PD_GET_LIST:
    case TZ_DCMD_PD_GET_INFO:
    case TZ_DCMD_LD_GET_LIST:
    case TZ_DCMD_LD_GET_INFO:
    case TZ_DCMD_CFG_READ:
    case TZ_DCMD_ENCL_GET_LIST:
        return true;
    default:
        return false;
    }
}

// A firmware read that the controller refused because the hardware it asks
// about is not there: a definite answer, kept like a success.
bool noHardware(const ZV_LIB_CMD_PARAM_T &r, U32 status) {
    const ZV_DCMD_INPUT_T *in = firmwareCommand(r);
    return status == kNoHardwarePresent && in != nullptr && zfi::dcmdAbsenceIsKept(in->opCode);
}

// The firmware command of what a read asked (`question`), and after it the
// bytes of its buffer that travelled; false for a request of another kind.
bool askedCommand(const ZV_LIB_CMD_PARAM_T &head, const std::vector<U8> &asked, ZV_DCMD_INPUT_T &in, const U8 *&buffer,
                  std::size_t &bufferBytes) {
    if (head.cmdType != ZV_PASSTHRU_CMD_TYPE || head.cmd != ZV_DCMD_PASSTHRU || asked.size() < sizeof in)
        return false;
    std::memcpy(&in, asked.data(), sizeof in);
    buffer = asked.data() + sizeof in;
    bufferBytes = asked.size() - sizeof in;
    return true;
}

// The library requests whose failures are named by what they read.
const char *requestName(const ZV_LIB_CMD_PARAM_T &r) {
    struct Named {
        U8 cmdType, cmd;
        const char *name;
    };
    static const Named names[] = {
        {ZV_SYSTEM_CMD_TYPE, ZV_GET_CTRL_LIST, "the controller list"},
        {ZV_SYSTEM_CMD_TYPE, ZV_GET_LIB_VER, "the library version"},
        {ZV_SYSTEM_CMD_TYPE, ZV_GET_LIB_VER_EXT, "the library version"},
        {ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, "the controller information"},
        {ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_PROPERTIES, "the controller properties"},
        {ZV_CTRL_CMD_TYPE, ZV_GET_PD_LIST, "the drive list"},
        {ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, "the enclosure list"},
        {ZV_CTRL_CMD_TYPE, ZV_GET_PCI_INFO, "the PCI information"},
        {ZV_CTRL_CMD_TYPE, ZV_GET_LD_LIST, "the virtual drive list"},
        {ZV_CTRL_CMD_TYPE, ZV_GET_DRIVER_VER, "the driver version"},
        {ZV_PD_CMD_TYPE, ZV_GET_PD_INFO, "a drive's information"},
        {ZV_LD_CMD_TYPE, ZV_GET_LD_INFO, "a virtual drive's information"},
        {ZV_CONFIG_CMD_TYPE, ZV_READ_CONFIG, "the configuration"},
    };
    for (const Named &n : names)
        if (n.cmdType == r.cmdType && n.cmd == r.cmd)
            return n.name;
    return nullptr;
}

} // namespace

bool LibRequestCache::failureIsAnswer(const ZV_LIB_CMD_PARAM_T &request, const std::vector<U8> &asked, U32 status) {
    ZV_DCMD_INPUT_T in;
    const U8 *buffer = nullptr;
    std::size_t bytes = 0;
    if (askedCommand(request, asked, in, buffer, bytes) && !asksPage(request, in)) {
        // A firmware without the command: the feature is not there (no SSD
        // caching, no flash SMART, no such battery record...). The reads
        // every firmware answers (a drive's or a virtual drive's
        // information, the lists, the configuration) have no such answer.
        if ((status == kFwInvalidCommand || status == kFwInvalidDcmd) && !everyFirmwareAnswers(in.opCode))
            return true;
        // A drive read of a drive that is not there (a missing member's place).
        if (status == kFwDeviceNotFound && (in.opCode >> 24) == kDriveGroup)
            return true;
        // Hardware that is not there: the alarm ("Absent"), the cache-backup
        // flash examined ("NA"), the battery.
        return (status == kNoHardwarePresent &&
                (in.opCode == TZ_DCMD_CTRL_ALARM_GET || in.opCode == TZ_DCMD_CTRL_NVCACHE_ERASE)) ||
               noHardware(request, status);
    }
    // The IT and IR firmware has no such configuration page; the driver has
    // no extended diagnostic-buffer query.
    if (status == kNoSuchPage || status == kNoExtendedDiagQuery)
        return true;
    if (status == kInvalidConfigPage && askedCommand(request, asked, in, buffer, bytes) && asksPage(request, in))
        return true;
    // A device that has no such page or command: CHECK CONDITION, ILLEGAL
    // REQUEST (the IT and IR libraries' status, or the RAID firmware's).
    if (request.cmdType == ZV_PASSTHRU_CMD_TYPE && request.cmd == ZV_SCSI_PASSTHRU &&
        (status == kCheckConditionStatus || status == kFwScsiDoneWithError)) {
        const ZV_SCSI_PASSTHRU_T *p = dataAs<ZV_SCSI_PASSTHRU_T>(request, ZV_SCSI_PASSTHRU_HDR_LEN);
        if (p == nullptr)
            return false;
        return kelvra::access::senseKey(p->pRequestSenseData) == kelvra::access::kSenseIllegalRequest;
    }
    return false;
}

std::string LibRequestCache::readName(const ZV_LIB_CMD_PARAM_T &head, const std::vector<U8> &asked, U32 status) {
    char text[128];
    ZV_DCMD_INPUT_T in;
    const U8 *buffer = nullptr;
    std::size_t bytes = 0;
    if (askedCommand(head, asked, in, buffer, bytes)) {
        // The page record: its extended type at 6, number at 22, type at 23.
        if (asksPage(head, in) && bytes > 23 && buffer[23] == 15)
            std::snprintf(text, sizeof text, "extended configuration page 0x%02X.%u", buffer[6], buffer[22]);
        else if (asksPage(head, in) && bytes > 23)
            std::snprintf(text, sizeof text, "configuration page %u.%u", buffer[23], buffer[22]);
        else
            std::snprintf(text, sizeof text, "DCMD 0x%08X", in.opCode);
    } else if (head.cmdType == ZV_PASSTHRU_CMD_TYPE && head.cmd == ZV_SCSI_PASSTHRU &&
               asked.size() >= ZV_SCSI_PASSTHRU_HDR_LEN) {
        ZV_SCSI_PASSTHRU_T p;
        std::memcpy(&p, asked.data(), ZV_SCSI_PASSTHRU_HDR_LEN);
        std::snprintf(text, sizeof text, "SCSI command 0x%02X of device %u", p.cdb[0], p.targetId);
    } else if (const char *name = requestName(head)) {
        std::snprintf(text, sizeof text, "%s", name);
    } else {
        std::snprintf(text, sizeof text, "library request %u.%u", head.cmdType, head.cmd);
    }
    char tail[32];
    std::snprintf(tail, sizeof tail, " (status 0x%X)", status);
    return std::string(text) + tail;
}

ReadObject LibRequestCache::readObject(const ZV_LIB_CMD_PARAM_T &head, const std::vector<U8> &asked, bool *declared) {
    bool named = true;
    ReadObject o;
    ZV_DCMD_INPUT_T in;
    const U8 *buffer = nullptr;
    std::size_t bytes = 0;
    // The device a pass-through record addresses (its first field, of the width given).
    const auto device = [&asked](std::size_t width) {
        unsigned id = 0;
        for (std::size_t i = 0; i < width && i < asked.size(); ++i)
            id |= static_cast<unsigned>(asked[i]) << (8 * i);
        return ReadObject::device(id);
    };
    if (head.cmdType == ZV_PASSTHRU_CMD_TYPE) {
        switch (head.cmd) {
        case ZV_DCMD_PASSTHRU:
            if (!askedCommand(head, asked, in, buffer, bytes))
                named = false;
            else if (asksPage(head, in))
                o = ReadObject::record(ReadObject::kProperties);
            else
                o = zfi::dcmdObject(in.opCode, in.mbox, &named);
            break;
        case ZV_SCSI_PASSTHRU:
        case ZV_NVME_ENCAP_PASSTHRU:
            o = device(2);
            break;
        case ZV_STP_PASSTHRU:
            o = device(1);
            break;
        case ZV_SMP_PASSTHRU:
        case ZV_SMP_PASSTHRU_EXT:
            // An expander, by its SAS address: any device.
            o = ReadObject::device(ReadObject::kAnyId);
            break;
        case ZV_ISTWI_READ_WRITE_TOOLBOX_PASSTHRU:
            o = ReadObject::record(ReadObject::kDiagnostics);
            break;
        default:
            named = false;
        }
    } else if (head.cmdType == ZV_SYSTEM_CMD_TYPE) {
        o = ReadObject::controller();
    } else if (head.cmdType == ZV_CTRL_CMD_TYPE) {
        switch (head.cmd) {
        case ZV_GET_CTRL_INFO:
        case ZV_GET_PCI_INFO:
        case ZV_GET_DRIVER_VER:
        case ZV_GET_CTRL_HEALTH:
        case ZV_GET_TOPOLOGY_INFO:
        case ZV_PSOC_GETPSOCPARTNUM:
            o = ReadObject::controller();
            break;
        case ZV_GET_CTRL_PROPERTIES:
            o = ReadObject::record(ReadObject::kProperties);
            break;
        case ZV_GET_ALARM:
            o = ReadObject::record(ReadObject::kAlarm);
            break;
        case ZV_GET_PATROL_READ_STATUS_INFO:
        case ZV_GET_PATROL_READ_PROPERTIES:
            o = ReadObject::record(ReadObject::kSchedule);
            break;
        case ZV_GET_PD_LIST:
            o = ReadObject::list(ReadObject::kDrives);
            break;
        case ZV_GET_ENCL_LIST:
            o = ReadObject::list(ReadObject::kEnclosures);
            break;
        case ZV_GET_LD_LIST:
        case ZV_GET_ALL_LDS_ALLOWED_OPERATION:
            o = ReadObject::list(ReadObject::kVds);
            break;
        case ZV_DIAGNOSTIC_BUFFER_QUERY:
        case ZV_DIAGNOSTIC_BUFFER_QUERY_EXT:
        case ZV_DIAGNOSTIC_BUFFER_EXTENDED_QUERY_EXT:
        case ZV_GET_MASTER_TRIGGER:
        case ZV_GET_EVENT_TRIGGERS:
        case ZV_GET_SCSI_TRIGGERS:
        case ZV_GET_ZMI_TRIGGERS:
            o = ReadObject::record(ReadObject::kDiagnostics);
            break;
        default:
            named = false;
        }
    } else {
        named = false;
    }
    if (declared != nullptr)
        *declared = named;
    return named ? o : ReadObject::unnamed();
}

LibRequestCache::LibRequestCache() : changes_(0), outer_(current_) {
    current_ = this;
    ++heldAnswers().generation;
    changes_ = heldAnswers().anyChange();
}

LibRequestCache::~LibRequestCache() {
    current_ = outer_;
    ++heldAnswers().generation;
}

bool LibRequestCache::kept(const ZV_LIB_CMD_PARAM_T &r) {
    if (r.cmdType == ZV_CTRL_CMD_TYPE)
        return (r.cmd == ZV_GET_CTRL_INFO || r.cmd == ZV_GET_ENCL_LIST || r.cmd == ZV_GET_PCI_INFO ||
                r.cmd == ZV_GET_DRIVER_VER) &&
               r.pData != nullptr && r.dataSize > 0;
    if (identityRead(r) || nvmeIdentify(r))
        return true;
    const ZV_DCMD_INPUT_T *in = firmwareCommand(r);
    if (in == nullptr || in->pData == nullptr || in->dataTransferLength == 0)
        return false;
    // A configuration page read (its record carries the page and action).
    if (asksPage(r, *in))
        return pageActionReads(*static_cast<const U8 *>(in->pData));
    // A firmware read into a buffer.
    return in->flags == ZV_DIR_READ && zfi::dcmdReadIsKept(in->opCode);
}

bool LibRequestCache::onlyReads(const ZV_LIB_CMD_PARAM_T &r) {
    switch (r.cmdType) {
    case ZV_SYSTEM_CMD_TYPE:
        return r.cmd == ZV_GET_CTRL_LIST || r.cmd == ZV_GET_LIB_VER || r.cmd == ZV_GET_SYSTEM_HEALTH ||
               r.cmd == ZV_GET_LIB_PARAMETERS || r.cmd == ZV_GET_PARTITION_INFO || r.cmd == ZV_GET_VIRT_CTRL_LIST ||
               r.cmd == ZV_GET_PARTITION_INFO_EXT || r.cmd == ZV_GET_LIB_VER_EXT;
    case ZV_CTRL_CMD_TYPE:
        switch (r.cmd) {
        case ZV_GET_CTRL_INFO:
        case ZV_GET_CTRL_PROPERTIES:
        case ZV_GET_PD_LIST:
        case ZV_GET_ENCL_LIST:
        case ZV_GET_TOPOLOGY_INFO:
        case ZV_GET_ALARM:
        case ZV_GET_PCI_INFO:
        case ZV_GET_LD_LIST:
        case ZV_GET_PATROL_READ_STATUS_INFO:
        case ZV_GET_PATROL_READ_PROPERTIES:
        case ZV_GET_DRIVER_VER:
        case ZV_GET_CTRL_HEALTH:
        case ZV_GET_ALL_LDS_ALLOWED_OPERATION:
        case ZV_DIAGNOSTIC_BUFFER_QUERY:
        case ZV_GET_MASTER_TRIGGER:
        case ZV_GET_EVENT_TRIGGERS:
        case ZV_GET_SCSI_TRIGGERS:
        case ZV_GET_ZMI_TRIGGERS:
        case ZV_PSOC_GETPSOCPARTNUM:
        case ZV_DIAGNOSTIC_BUFFER_QUERY_EXT:
        case ZV_DIAGNOSTIC_BUFFER_EXTENDED_QUERY_EXT:
            return true;
        default:
            return false;
        }
    case ZV_PD_CMD_TYPE:
        return r.cmd == ZV_GET_PD_INFO || r.cmd == ZV_GET_PD_PROGRESS || r.cmd == ZV_GET_DEDICATED_HOTSPARE_INFO ||
               r.cmd == ZV_GET_LD_OF_PD || r.cmd == ZV_GET_PD_ALLOWED_OPERATION;
    case ZV_LD_CMD_TYPE:
        return r.cmd == ZV_GET_LD_INFO || r.cmd == ZV_GET_LD_PROPERTIES || r.cmd == ZV_GET_LD_PROGRESS ||
               r.cmd == ZV_GET_PD_IN_LD || r.cmd == ZV_GET_RECONSTRUCTION_INFO || r.cmd == ZV_GET_LD_ALLOWED_OPERATION;
    case ZV_CONFIG_CMD_TYPE:
        // The foreign scan reads the volume pages and changes nothing.
        return r.cmd == ZV_READ_CONFIG || r.cmd == ZV_READ_FOREIGN_CONFIG || r.cmd == ZV_READ_CONFIG_AFTER_IMPORT ||
               r.cmd == ZV_SCAN_FOR_FOREIGN_CONFIG || r.cmd == ZV_GET_ARRAY_INFO ||
               r.cmd == ZV_GET_CONFIG_ALLOWED_OPERATION;
    case ZV_EVENT_CMD_TYPE:
        return r.cmd == ZV_GET_EVENT_SEQUENCE_INFO || r.cmd == ZV_GET_EVENT_DETAILS;
    case ZV_ENCL_CMD_TYPE:
        return r.cmd == ZV_GET_ENCL_CONFIG || r.cmd == ZV_GET_ENCL_STATUS || r.cmd == ZV_GET_ENCL_STATUS_EX ||
               r.cmd == ZV_GET_ENCL_ELEMENT;
    case ZV_PASSTHRU_CMD_TYPE:
        return passthroughReads(r);
    default:
        return false;
    }
}

bool LibRequestCache::changesAnnounced(const ZV_LIB_CMD_PARAM_T &r) {
    switch (r.cmdType) {
    case ZV_PD_CMD_TYPE:
        return r.cmd == ZV_MAKE_ONLINE || r.cmd == ZV_MAKE_OFFLINE || r.cmd == ZV_START_LOCATE_PD ||
               r.cmd == ZV_STOP_LOCATE_PD || r.cmd == ZV_MAKE_GLOBAL_HOTSPARE || r.cmd == ZV_REMOVE_HOTSPARE ||
               r.cmd == ZV_MAKE_HOTSPARE;
    case ZV_LD_CMD_TYPE:
        return r.cmd == ZV_DELETE_LD;
    case ZV_CONFIG_CMD_TYPE:
        return r.cmd == ZV_ADD_CONFIG || r.cmd == ZV_IMPORT_FOREIGN_CONFIG || r.cmd == ZV_CLEAR_FOREIGN_CONFIG;
    case ZV_PASSTHRU_CMD_TYPE: {
        // A configuration page written to the current or the non-volatile page.
        const ZV_DCMD_INPUT_T *in = firmwareCommand(r);
        if (in == nullptr || !asksPage(r, *in) || in->pData == nullptr || in->dataTransferLength == 0)
            return false;
        const U8 action = *static_cast<const U8 *>(in->pData);
        return action == 2 || action == 4;
    }
    default:
        return false;
    }
}

bool LibRequestCache::answers(const Answer &a, const void *library, const ZV_LIB_CMD_PARAM_T &head,
                              const std::vector<U8> &in) {
    if (a.library != library)
        return false;
    if (head.cmdType != ZV_CTRL_CMD_TYPE || head.cmd != ZV_GET_CTRL_INFO)
        return std::memcmp(&a.head, &head, sizeof head) == 0 && a.in == in;
    // The libraries clear the caller's buffer and copy the record into it, cut
    // to its size: a kept record answers any size it covers.
    ZV_LIB_CMD_PARAM_T kept = a.head, asked = head;
    kept.dataSize = asked.dataSize = 0;
    return std::memcmp(&kept, &asked, sizeof kept) == 0 &&
           (head.dataSize <= a.out.size() || a.out.size() >= sizeof(TZ_CTRL_INFO));
}

std::size_t LibRequestCache::keyOf(const void *library, const ZV_LIB_CMD_PARAM_T &head, const std::vector<U8> &in) {
    HeldKey key;
    key.bytes(&library, sizeof library);
    // A kept controller record answers any size it covers, whatever the buffer held.
    if (head.cmdType == ZV_CTRL_CMD_TYPE && head.cmd == ZV_GET_CTRL_INFO) {
        ZV_LIB_CMD_PARAM_T asked = head;
        asked.dataSize = 0;
        return key.bytes(&asked, sizeof asked).hash();
    }
    return key.bytes(&head, sizeof head).bytes(in.data(), in.size()).hash();
}

template <class Keep>
void LibRequestCache::keepOnly(Keep keep) {
    answers_.erase(std::remove_if(answers_.begin(), answers_.end(), [&keep](const Answer &a) { return !keep(a); }),
                   answers_.end());
    index_.clear();
    for (std::size_t i = 0; i < answers_.size(); ++i)
        index_.emplace(keyOf(answers_[i].library, answers_[i].head, answers_[i].in), i);
}

void LibRequestCache::drop(const void *library) {
    keepOnly([library](const Answer &a) { return a.library != library; });
}

void LibRequestCache::forget(unsigned long serial) {
    keepOnly([serial](const Answer &a) { return a.serial != serial; });
}

void LibRequestCache::clear() {
    answers_.clear();
    index_.clear();
}

U32 LibRequestCache::startThroughCurrent(const void *library, ZV_LIB_CMD_PARAM_T *request, const Ask &ask) {
    if (!current_)
        return ask(request);
    // Nothing the library answered before its start stands for it.
    current_->drop(library);
    Serving serving(true);
    return ask(request);
}

U32 LibRequestCache::refusedWrite(const ZV_LIB_CMD_PARAM_T &request) {
    if (request.cmdType == ZV_SYSTEM_CMD_TYPE || onlyReads(request))
        return 0;
    const FailedRead *f = failedReads().refusing();
    return f != nullptr ? f->status : 0;
}

U32 LibRequestCache::send(const void *library, ZV_LIB_CMD_PARAM_T *request, const Ask &ask, bool announces,
                          bool guardsWrites) {
    FailedReads &failed = failedReads();
    if (guardsWrites) {
        if (const U32 refused = refusedWrite(*request)) {
            DEBUG_LOG(3, "processLibCommand CmdType:%d Cmd:%d not sent: a read it rests on failed (status 0x%X)",
                      request->cmdType, request->cmd, refused);
            return refused;
        }
    }
    if (!onlyReads(*request)) {
        if (request->cmdType != ZV_SYSTEM_CMD_TYPE)
            failed.wrote();
        return answer(library, request, ask, nullptr, announces, false, guardsWrites);
    }
    if (!failed.noting())
        return answer(library, request, ask, nullptr, announces, false, guardsWrites);
    // A read: its failure stays pending for the answer until something
    // answers for it, and asking it again at once with success does.
    const Asked q = asked(library, *request);
    const U32 status = answer(library, request, ask, &q, false, guardsWrites, guardsWrites);
    if (status == 0)
        failed.answered(q.key);
    else if (!failureIsAnswer(*request, q.in, status)) {
        const std::string what = readName(q.head, q.in, status);
        const ReadObject object = guardsWrites ? readObject(q.head, q.in) : ReadObject::unnamed();
        DEBUG_LOG(3, "processLibCommand: failed read of %s pending for the answer (%s)", what.c_str(),
                  object.name().c_str());
        failed.note(q.key, status, what, object);
    }
    return status;
}

LibRequestCache::Asked LibRequestCache::asked(const void *library, const ZV_LIB_CMD_PARAM_T &request) {
    Asked q{request, question(request), 0};
    q.head.pData = nullptr;
    q.key = keyOf(library, q.head, q.in);
    return q;
}

U32 LibRequestCache::answer(const void *library, ZV_LIB_CMD_PARAM_T *request, const Ask &ask, const Asked *known,
                            bool announces, bool keepsFailures, bool namesObjects) {
    // A wait or a change below the libraries since the last request drops
    // every answer.
    if (heldAnswers().anyChange() != changes_) {
        clear();
        changes_ = heldAnswers().anyChange();
    }
    const bool isKept = kept(*request);
    // A library that keeps its failures: a firmware read, or a read kept,
    // that fails is held, so that one command asks each question once.
    const bool holdsFailure = keepsFailures && onlyReads(*request) && (isKept || firmwareCommand(*request) != nullptr);
    if (!isKept && !holdsFailure) {
        if (onlyReads(*request)) {
            Serving serving(mayBeHeld(*request));
            return ask(request);
        }
        // A write of a library that drops what it holds at each change it
        // sends: what was read before answers inside it up to its first
        // change, and what it reads after that change answers after it.
        if (announces && changesAnnounced(*request)) {
            const unsigned was = heldAnswers().anyChange();
            U32 status;
            {
                Serving serving(true);
                status = ask(request);
            }
            // It changed the controller (of any kind): what its library
            // answered goes, the other libraries' answers stand.
            if (heldAnswers().anyChange() != was) {
                drop(library);
                changes_ = heldAnswers().anyChange();
            }
            return status;
        }
        // What may change a controller drops what its library answered, and
        // what the libraries hold, before and after; a drive's self test
        // changes that drive alone: what the library answered about each
        // other device stands.
        unsigned tested = 0;
        if (namesObjects && selfTestOf(*request, &tested))
            keepOnly([library, tested](const Answer &a) {
                return a.library != library || (a.object.kind == ReadObject::kDevice &&
                                                a.object.id != ReadObject::kAnyId && a.object.id != tested);
            });
        else
            drop(library);
        ++heldAnswers().generation;
        U32 status;
        {
            Serving serving(false);
            status = ask(request);
        }
        ++heldAnswers().generation;
        changes_ = heldAnswers().anyChange();
        return status;
    }
    Asked own{};
    if (!known) {
        own = asked(library, *request);
        known = &own;
    }
    const auto held = index_.equal_range(known->key);
    for (auto it = held.first; it != held.second; ++it)
        if (answers(answers_[it->second], library, known->head, known->in)) {
            const unsigned long serial = answers_[it->second].serial;
            // A kept failure is no answer a caller's check can reject.
            if (!answers_[it->second].failure)
                HeldCheck::note([this, serial] { forget(serial); });
            giveBack(*request, answers_[it->second].out);
            DEBUG_LOG(3, "processLibCommand CmdType:%d Cmd:%d answered as before in this command", request->cmdType,
                      request->cmd);
            return answers_[it->second].status;
        }
    const unsigned long serial = ++serials_;
    Serving serving(isKept || mayBeHeld(*request));
    const U32 status = ask(request);
    // Only answers the library gave are kept; a failure or sense is asked
    // again, but for hardware that is not there and the failures a library
    // keeps.
    const bool failure = status != 0 && !noHardware(*request, status);
    if ((isKept && status == 0 &&
         !(identityRead(*request) && static_cast<const ZV_SCSI_PASSTHRU_T *>(request->pData)->scsiStatus != 0)) ||
        (isKept && noHardware(*request, status)) || (failure && holdsFailure)) {
        std::vector<U8> in = known == &own ? std::move(own.in) : known->in;
        const ReadObject object = namesObjects ? readObject(known->head, in) : ReadObject::unnamed();
        Answer a{library, known->head, std::move(in), carried(*request), status, serial, failure, object};
        if (!failure)
            HeldCheck::note([this, serial] { forget(serial); });
        index_.emplace(known->key, answers_.size());
        answers_.push_back(std::move(a));
    }
    return status;
}
