// The controller configuration backup file: header, configuration record,
// controller properties and the optional SSD-cache target list.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "ControllerMgmt.h"
#include "DebugLog.h"
#include "RaidConfig.h"
#include "UserFile.h"
#include "RmDataZfi.h"
#include "TzDcmd.h"
#include "ZfiSend.h"
#include "ReadObjects.h"

using kelvra::util::ByteReader;

namespace {

const char kVersion[] = "1.00.00";
const char kSignature[] = "VARIRECONFIGSTRUCT";
const size_t kHeaderLen = 88;
const size_t kPropLen = sizeof(TZ_CTRL_PROP);
// No configuration file is larger than this; a header claiming more is damaged.
const U64 kMaxFileLen = 16u << 20;

#pragma pack(push, 1)
// The start of the file, packed because it is copied to and from disk as raw bytes. The
// configuration record follows at offset 88, then the controller properties, then the target list
// if there is one. The asserts below stop the build if a change moves a field and so breaks files
// already saved.
struct CFG_DATA_HEADER {
    char verSion[8];
    char sigNature[32];
    U32 cfgDataLen;
    U32 cfgDataChkSum;
    U64 totalDataLen;
    U8 reserved[32];
};
#pragma pack(pop)
static_assert(sizeof(CFG_DATA_HEADER) == kHeaderLen, "CFG_DATA_HEADER size");
static_assert(offsetof(CFG_DATA_HEADER, cfgDataLen) == 40, "CFG_DATA_HEADER.cfgDataLen");
static_assert(offsetof(CFG_DATA_HEADER, totalDataLen) == 48, "CFG_DATA_HEADER.totalDataLen");

// Adds up the little-endian 32-bit words and returns the negated sum, so words 1 and 2 give
// 0xFFFFFFFD. Up to three bytes left over at the end are not covered: of 10 bytes, the last two do
// not count.
U32 checksum(const U8 *rec, size_t len) {
    ByteReader r(rec, len);
    U32 sum = 0;
    for (size_t i = 0; i + 4 <= len; i += 4)
        sum += r.le32(i);
    return 0u - sum;
}

} // namespace

// Reads the list twice: first into a fixed-size probe to learn the count, then into a buffer of 16
// bytes per entry, so a count of 3 asks for 48 bytes. A count of 0 needs no second read and
// returns the probe's contents. On success the caller owns *out and must release it with
// ::operator delete; on failure *out is not set.
int RmDataZfi::getSscdTargetIdsList(TZ_LD_TARGETID_LIST **out, U8 targetId) {
    if (!out)
        return -1;
    std::vector<U8> probe(sizeof(TZ_LD_TARGETID_LIST), 0);
    DCMD_MBOX m = zfi::mboxW0(targetId);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_SSCD_GET_LDS, m, probe.data(), probe.size());
    if (st != 0)
        return st;
    U64 count = ByteReader(probe.data(), probe.size()).le32(4);
    if (count > 256)
        return -1;
    size_t len = count == 0 ? probe.size() : static_cast<size_t>(count * 16);
    U8 *buf = static_cast<U8 *>(::operator new(len));
    std::memset(buf, 0, len);
    if (count == 0) {
        std::memcpy(buf, probe.data(), probe.size());
    } else if ((st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_SSCD_GET_LDS, m, buf, len, static_cast<U32>(len))) != 0) {
        ::operator delete(buf);
        return st;
    }
    *out = reinterpret_cast<TZ_LD_TARGETID_LIST *>(buf);
    return 0;
}

int RmDataZfi::saveConfiguration(char *fileName) {
    if (!fileName || !zfiData_)
        return -1;
    TZ_CONFIG_DATA *cfg = nullptr;
    int st = zfiData_->getTzCfgData(&cfg, false);
    if (st != 0)
        return st;
    CfgLayout l(cfg, zfiData_->getTzCfgLength());
    if (!l.ok())
        return -1;
    // At least the 32-byte record header is written, even if the record states a smaller size,
    // because restoreConfiguration rejects anything shorter.
    U32 cfgLen = cfg->size < 32 ? 32 : cfg->size;
    U8 props[kPropLen] = {};
    if ((st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PROPERTIES_GET, zfi::mbox(), props, sizeof props)) != 0)
        return st;
    TZ_LD_TARGETID_LIST *list = nullptr;
    size_t listLen = 0;
    // A list that cannot be read leaves the file without one: it fails nothing.
    if (handledRead([&] { return getSscdTargetIdsList(&list, 255); }) == 0 && list)
        listLen = list->size;
    std::unique_ptr<U8, void (*)(void *)> own(reinterpret_cast<U8 *>(list), ::operator delete);
    // list->size comes from the controller's answer, while the buffer was sized from the count. A
    // size larger than the buffer would make the write below read past its end, so the list is
    // then left out of the file.
    if (listLen > (list ? (list->count == 0 ? sizeof(TZ_LD_TARGETID_LIST) : list->count * 16) : 0))
        listLen = 0;

    CFG_DATA_HEADER h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.verSion, kVersion, sizeof kVersion);
    std::memcpy(h.sigNature, kSignature, sizeof kSignature);
    h.cfgDataLen = cfgLen;
    h.cfgDataChkSum = checksum(reinterpret_cast<const U8 *>(cfg), cfgLen);
    // Has to equal the exact number of bytes written below, as restoreConfiguration compares it
    // with the length of the file.
    h.totalDataLen = static_cast<U64>(cfgLen) + listLen + kHeaderLen + kPropLen;

    // Written into a new file beside the target and renamed over it when
    // complete, so a failed save leaves an earlier file as it was.
    ReplaceFile f;
    if (!f.open(fileName))
        return -1;
    // The && chain stops at the first write that fails, and commit is then not reached.
    const bool good =
        f.write(&h, sizeof h) && f.write(cfg, cfgLen) && f.write(props, sizeof props) && f.write(own.get(), listLen);
    return good && f.commit() ? 0 : -1;
}

// Checks the whole file first, then brings the sequence numbers up to date, adds the
// configuration, and lastly sets the properties and the target list. Failures before CFG_ADD leave
// the controller's configuration unchanged, though some drives may already have been spun up.
int RmDataZfi::restoreConfiguration(char *fileName) {
    if (!fileName)
        return -1;
    CFG_DATA_HEADER h;
    std::vector<U8> rec, list;
    U8 props[kPropLen] = {};
    {
        // A regular file only, read whole; its length is checked against
        // what the header claims.
        std::vector<U8> file;
        if (!readInputFile(fileName, kMaxFileLen, file) || file.size() < kHeaderLen + kPropLen)
            return -1;
        const U64 len = file.size();
        std::memcpy(&h, file.data(), sizeof h);
        if (h.totalDataLen != len)
            return -1;
        if (std::strncmp(h.sigNature, kSignature, sizeof h.sigNature) != 0)
            return -1;
        // Guarantees that the record and the properties lie inside the file before the pointer
        // moves over them. The cast to 64 bits keeps a huge cfgDataLen from wrapping round to a
        // small sum.
        if (h.cfgDataLen < 32 || static_cast<U64>(h.cfgDataLen) + kHeaderLen + kPropLen > h.totalDataLen)
            return -1;
        const U8 *at = file.data() + kHeaderLen;
        rec.assign(at, at + h.cfgDataLen);
        // Must come before the sequence numbers are rewritten further down, since that changes the
        // bytes the checksum covers.
        if (checksum(rec.data(), rec.size()) != h.cfgDataChkSum)
            return -1;
        at += h.cfgDataLen;
        std::memcpy(props, at, sizeof props);
        at += sizeof props;
        // Whatever remains is the target list. It is either empty or at least one whole structure,
        // so the later read of its count at offset 4 stays in bounds.
        const U64 listLen = h.totalDataLen - h.cfgDataLen - kHeaderLen - kPropLen;
        if (listLen != 0 && listLen < sizeof(TZ_LD_TARGETID_LIST))
            return -1;
        list.assign(at, at + listLen);
    }
    // The stored record must describe itself consistently before anything
    // is done with it.
    CfgLayout l(reinterpret_cast<TZ_CONFIG_DATA *>(rec.data()), rec.size());
    if (!l.ok())
        return -1;
    // The restore rests on the drives the file names (its members and
    // spares) and on the controller's records, not on the other drives.
    ReadObjects objects = raidobj::allButDevices();
    for (U16 i = 0; i < l.arrayCount(); ++i)
        for (U16 j = 0; j < l.memberCount(i); ++j)
            if (l.memberDeviceId(i, j) != 0xFFFF)
                raidobj::add(objects, raidobj::device(l.memberDeviceId(i, j)));
    for (U16 i = 0; i < l.spareCount(); ++i)
        raidobj::add(objects, raidobj::device(l.spare(i)->ref.deviceId));
    const WriteRestsOn rests(objects);

    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm || rm->initialize() != 0)
        return -1;
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp)
        return -1;
    PdList *pds = nullptr;
    if (getPdList(&pds) != 0 || !pds)
        return -1;
    // Finds the drive with this device id and reads its present sequence number. A null result
    // means either that no such drive is listed or that its number could not be read; both end the
    // restore.
    auto current = [&](U16 id, U16 *seq) -> PhysicalDevice * {
        for (U16 i = 0; i < pds->getCount(); ++i) {
            PdIdZfi *pid = dynamic_cast<PdIdZfi *>(pds->get(i)->getId());
            if (pid && pid->getDeviceId() == id)
                return pds->get(i)->getSeqNum(seq) == 0 ? pds->get(i) : nullptr;
        }
        return nullptr;
    };
    for (U16 i = 0; i < l.arrayCount(); ++i)
        for (U16 j = 0; j < l.memberCount(i); ++j) {
            U16 id = l.memberDeviceId(i, j);
            if (id == 0xFFFF)
                continue;
            U16 seq = 0;
            PhysicalDevice *pd = current(id, &seq);
            if (!pd)
                return -1;
            // The saved sequence numbers may be out of date, so each is replaced with the drive's
            // present one. l works directly on rec, which means these edits are part of what
            // CFG_ADD sends. array(i) gives null for the extended layout, which is then reached
            // through arrayExt(i).
            if (TZ_ARRAY *a = l.array(i))
                a->pd[j].ref.seqNum = seq;
            else
                l.arrayExt(i)->pd[j].ref.seqNum = seq;
            int st = pd->spinUp();
            if (st != 0)
                return st;
        }
    for (U16 i = 0; i < l.ldCount(); ++i)
        l.ld(i)->properties.ldRef.seqNum = 0;
    for (U16 i = 0; i < l.spareCount(); ++i) {
        U16 seq = 0;
        if (!current(l.spare(i)->ref.deviceId, &seq))
            return -1;
        l.spare(i)->ref.seqNum = seq;
    }
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_ADD, zfi::mbox(), rec.data(), rec.size(), h.cfgDataLen);
    if (st != 0)
        return st;
    ExpLd *exp = ExpLd::GetInstance(0);
    // -2 sets this case apart: the configuration has been added, but its logical drives could not
    // be exposed, and the properties and target list have not been sent.
    if (exp && exp->ExposeLdsToOs(controllerPtr_, 0, 0) != 0)
        return -2;
    U16 seq = 0;
    adp->getseqNum(&seq);
    // The first two bytes of the saved properties are replaced with the adapter's sequence number,
    // read after the configuration was added.
    std::memcpy(props, &seq, sizeof seq);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_PROPERTIES_SET, zfi::mbox(), props, sizeof props);
    if (!list.empty() && ByteReader(list.data(), list.size()).le32(4) != 0)
        st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_SSCD_SET_LDS, zfi::mboxW0(255), list.data(), list.size(),
                           static_cast<U32>(list.size()));
    return st;
}
