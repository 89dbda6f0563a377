/*
 * Turns one parsed "add vd" command into a configuration record for a single new volume and sends
 * it to the controller. process first resolves the controller and the drives, then checks options,
 * drive counts and RAID level against the limits the controller reports. It next reads the current
 * configuration and every chosen drive, refuses unsuitable mixes, and lets workOutSize settle the
 * blocks per drive. The record is a header, one array and one volume, whose ids are picked from
 * those the current configuration leaves free. Nothing is written to the controller before the
 * final request, so a refusal on the way leaves the configuration as it was.
 */
#include "ITAddVdCp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "CmdObject.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"

using namespace ITUtils;

namespace itaddvd {

// Works per drive: the space is first rounded down to whole strips, then the asked size is turned
// into a share for one drive and compared with it. With no size given the volume takes the whole
// rounded space. maxArraySize in the result is the rounded value, also when the size does not fit.
SizeResult workOutSize(const SizeInput &in) {
    SizeResult r{true, false, in.maxArraySize, 0};
    // Clears the bits below one strip. With stripeCode 7 a strip is 128 blocks, so 1000 blocks
    // become 896.
    U64 mask = ~U64(0) << in.stripeCode;
    // With 4096-byte blocks the same strip is an eighth as many blocks. The OR puts back mask
    // bits, so code 7 rounds to 16 blocks and 1000 becomes 992.
    if (in.is4k)
        mask |= ~((U64(1) << in.stripeCode) / 8 - 1);
    r.maxArraySize &= mask;
    const U64 dataDrives = in.level == 0 ? in.pdCount : in.pdCount / 2;
    const U64 available = r.maxArraySize * dataDrives;
    U64 asked = available;
    // RAID 10 on an odd number of drives cannot be split into pairs, so it has its own space check
    // and per-drive formula below.
    if (in.level == 0x20 && in.pdCount % 2 != 0) {
        r.raid1E = true;
        asked = r.maxArraySize;
    }
    // The asked size comes in 512-byte blocks and must be in the drives' own blocks before any
    // comparison: 8000 on 4096-byte drives becomes 1000. A block size of 0 leaves it unscaled.
    if (in.sizeGiven)
        asked = in.blockSize != 0 && in.blockSize / 512 != 0 ? in.size / (in.blockSize / 512) : in.size;
    if (r.raid1E) {
        // Two copies of the data are spread over the drives, so half of the summed space is
        // usable: three drives of 896 blocks give 1344.
        const U64 total = in.pdCount * (r.maxArraySize / 2);
        if (total < asked)
            return {false, true, r.maxArraySize, 0};
        // Each drive holds two parts in pdCount of the volume. A size of 900 on three drives gives
        // 900 / 3 * 2 = 600 blocks on each.
        r.blocksPerDrive = in.sizeGiven ? (asked / in.pdCount) * 2 : asked;
        return r;
    }
    // RAID 0 and RAID 10 spread the volume, so 2000 blocks over four RAID 0 drives are 500 each; a
    // remainder is dropped. RAID 1 is not divided, since each drive holds the full volume.
    if ((in.level == 0 || in.level == 0x20) && dataDrives != 0)
        asked /= dataDrives;
    // Each drive must hold its share: the per-drive count against the
    // per-drive space (a total against a share lets oversize volumes pass).
    if (asked > r.maxArraySize)
        return {false, false, r.maxArraySize, 0};
    r.blocksPerDrive = asked;
    return r;
}

} // namespace itaddvd

namespace {

const U32 CONFIG_RECORD = 872;
// Layout shared by reading and writing: the header, then arrays of 288 bytes, then volumes of 256
// bytes. A change here must go together with arraySize and logDrvSize in the header that process
// fills.
const size_t HEADER = 32, ARRAY = 288;

// Options that end the command as soon as one of them is present, whatever its value.
const U16 kRefused[] = {TOKEN_PD_PER_ARRAY,
                        TOKEN_PDCACHE,
                        TOKEN_DS,
                        TOKEN_WT,
                        TOKEN_WB,
                        TOKEN_AWB,
                        TOKEN_RAN,
                        TOKEN_RA,
                        TOKEN_FWB,
                        TOKEN_CIO,
                        TOKEN_DIO,
                        TOKEN_AFTERLD,
                        TOKEN_BREVO,
                        TOKEN_HOTSPARE,
                        TOKEN_CACHEBYPASSSIZE,
                        TOKEN_CACHEBYPASSMODE,
                        TOKEN_STRPSZ,
                        TOKEN_NONSHARED,
                        TOKEN_UNMAP,
                        TOKEN_EMULATION_TYPE};

// Gives the first value of the key, or an empty string when the key is absent.
std::string text(KeyValueAdapter &attrs, U16 key) {
    KeyValue *kv = attrs.get(key, 0);
    return kv != nullptr ? kv->getValue() : std::string();
}

// 0, 1, 0x20 (RAID 10) or 255 when not supported.
U8 levelOf(KeyValueAdapter &attrs) {
    if (attrs.count(TOKEN_RAID_TYPE) == 0)
        return 0;
    const std::string t = text(attrs, TOKEN_RAID_TYPE);
    // "0" is matched as text because atoi also returns 0 for text that is no number; such text
    // must end as 255, not as RAID 0.
    if (t == "0")
        return 0;
    const int n = std::atoi(t.c_str());
    return n == 1 ? 1 : n == 10 ? 0x20 : 255;
}

} // namespace

ITAddVdCp *ITAddVdCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITAddVdCp() : nullptr;
}

ArrayList<unsigned short> *ITAddVdCp::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_ADD_VD); }

int ITAddVdCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITAddVdCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Unsupported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    std::vector<U8> pdList;
    U32 pdCount = 0;
    int st = readPdList(ctrlType, ctrlId, pdList, pdCount);
    if (st != 0)
        return handleOuput(st, "Getting Drive list failed");
    TZ_CTRL_INFO info;
    // Zeroed first, so that maxLDs reads 0 and the command is refused if the query fills nothing
    // in.
    std::memset(&info, 0, sizeof info);
    getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (info.maxLDs == 0)
        return handleOuput(-1, "Unsupported command");
    // The chosen drives, in the order given.
    std::vector<U16> drives;
    KeyValue *first = attrs.get(TOKEN_OBJ_PD, 0);
    // With no drive option, or with "all", the list stays empty, and a nonzero drive count then
    // fails the comparison with drives.size() further down.
    if (first != nullptr && static_cast<U16>(*first) != TOKEN_OBJ_ALL) {
        const std::vector<TZ_PD_ADDRESS> entries = pdListEntries(pdList);
        for (U32 n = 0; n < attrs.count(TOKEN_OBJ_PD); ++n) {
            const U16 slot = static_cast<U16>(*attrs.get(TOKEN_OBJ_PD, n));
            // Slot n belongs to enclosure n. A slot without an enclosure is looked up under
            // 0xFFFF.
            KeyValue *ekv = attrs.get(TOKEN_OBJ_ENCLOSURE, n);
            const U16 encl = ekv != nullptr ? static_cast<U16>(*ekv) : 0xFFFF;
            bool found = false;
            for (const TZ_PD_ADDRESS &e : entries)
                if (e.enclDeviceId == encl && e.slotNumber == slot) {
                    drives.push_back(e.deviceId);
                    found = true;
                    break;
                }
            if (!found)
                return handleOuput(-1, "Invalid PDs specified");
        }
    }
    for (U16 key : kRefused)
        if (attrs.count(key) > 0)
            return handleOuput(-1, "Un-supported option provided");
    // Sums the group sizes, which must agree with each other: 2,2 gives 4 drives, while 2,3 is
    // refused at the second value.
    U32 pdCnt = 0, previous = 0;
    for (U32 n = 0; n < attrs.count(TOKEN_DG); ++n) {
        const U32 v = static_cast<U32>(*attrs.get(TOKEN_DG, n));
        if (previous != 0 && v != previous)
            return handleOuput(-1, "Array size mismatch");
        previous = v;
        pdCnt += v;
    }
    const U8 pd_cnt = static_cast<U8>(pdCnt);
    if ((info.adapterOperations2 & 0x01) == 0)
        return handleOuput(-1, "Controller does not support Data Protection.");
    if (attrs.count(TOKEN_SIZE) > 1 || attrs.count(TOKEN_NAME) > 1)
        return handleOuput(-1, "Multiple VDs in the same array is not supported");
    const std::string name = text(attrs, TOKEN_NAME);
    if (name.size() > 15)
        return handleOuput(-1, "VD name cannot exceed more than 15 characters");
    const U8 level = levelOf(attrs);
    if (level == 255)
        return handleOuput(-1, "Unsupported RAID level");
    // The low four bits hold the fewest drives and the next twelve the most. A value of 0x0202
    // allows 2 to 32 drives.
    const U16 limits = info.pdsForRaidLevels[level == 0 ? 0 : level == 1 ? 1 : 3];
    if (pd_cnt < (limits & 0xF) || pd_cnt > ((limits >> 4) & 0xFFF)) {
        std::snprintf(msgStr, sizeof msgStr, "Cannot create configuration with %d drive(s)", pd_cnt);
        return handleOuput(-1, msgStr);
    }
    // The record holds one drive per count; refuse a count the drives given
    // do not match rather than read past them.
    if (drives.size() != pd_cnt || pd_cnt > 32)
        return handleOuput(-1, "Invalid PDs specified");
    const U8 strip = info.stripeSizeMax;
    std::vector<U8> cfg(CONFIG_RECORD, 0);
    st = getConfigDataInfo(ctrlType, ctrlId, cfg);
    if (st != 0)
        return handleOuput(-1, "Unable to read the configuration");
    kelvra::util::ByteReader cr(cfg.data(), cfg.size());
    const U16 lds = cr.le16(8), arrays = cr.le16(4);
    if (lds >= info.maxLDs)
        return handleOuput(-1, "Maximum VD configuration reached");
    // Kinds of the drives.
    bool sas = false, sata = false, b512 = false, b4k = false, ssd = false, hdd = false, nonPi = false, pi = false,
         used = false;
    U64 maxArraySize = 0;
    U16 blockSize = 0;
    std::vector<TZ_PD_INFO> pds(drives.size());
    for (size_t i = 0; i < drives.size(); ++i) {
        TZ_PD_INFO &pd = pds[i];
        std::memset(&pd, 0, sizeof pd);
        if (getPdInfo(ctrlType, ctrlId, drives[i], &pd, true) != 0)
            return handleOuput(-1, "Failed to get PD Information");
        // The flags gather over the whole loop, so a mix shows as both flags of a pair being set
        // once it ends.
        used = used || pd.fwState != 0;
        const U8 intf = static_cast<U8>(pd.state.ddf.pdType >> 12);
        sas = sas || intf == 2;
        sata = sata || intf == 3;
        b512 = b512 || pd.userDataBlockSize == 0 || pd.userDataBlockSize == 512;
        b4k = b4k || pd.userDataBlockSize == 4096;
        ssd = ssd || pd.mediaType == 1;
        hdd = hdd || pd.mediaType == 0;
        ((pd.properties & 0x10) != 0 ? pi : nonPi) = true;
        // The smallest drive sets the space, because every drive holds an equal share.
        if (i == 0 || pd.coercedSize < maxArraySize)
            maxArraySize = pd.coercedSize;
        // The last drive's value stays. Drives reporting 0 and 512 may be mixed, and workOutSize
        // treats both alike.
        blockSize = pd.userDataBlockSize;
    }
    // Later tests overwrite earlier ones, so when several apply the last message is the one shown.
    const char *kind = nullptr;
    if (sas && sata)
        kind = "Mix of SAS and SATA type drives";
    if (ssd && hdd)
        kind = "Mix of SSD and HDD type drives";
    if (b512 && b4k)
        kind = "Mix of different sector sizes";
    if (used)
        kind = "Some of the specified drives cannot be used for configuration.";
    if (pi && nonPi)
        kind = "Mix of PI and Non-PI drives.";
    if (kind != nullptr)
        return handleOuput(-1, kind);
    const bool wantPi = attrs.count(TOKEN_PI) > 0;
    if (wantPi && nonPi)
        return handleOuput(-1, "One or more drives are not Data Protection capable .");
    itaddvd::SizeInput in{level, pd_cnt, strip, maxArraySize, blockSize, b4k, attrs.count(TOKEN_SIZE) > 0, 0};
    if (in.sizeGiven)
        in.size = std::strtoull(text(attrs, TOKEN_SIZE).c_str(), nullptr, 10);
    const itaddvd::SizeResult size = itaddvd::workOutSize(in);
    if (!size.fits)
        return handleOuput(-1, "Insufficient space.");
    // Free array and target ids.
    std::vector<bool> freeArray(256, true), freeTarget(256, true);
    // The mask keeps an id read from the configuration inside the 256 entries.
    for (U16 a = 0; a < arrays; ++a)
        freeArray[cr.le16(HEADER + a * ARRAY + 10) & 0xFF] = false;
    // Volumes follow the last array, and their first byte is the target id. With two arrays,
    // volume 1 starts at 32 + 576 + 256 = 864.
    for (U16 v = 0; v < lds; ++v)
        freeTarget[cr.u8(HEADER + size_t(arrays) * ARRAY + size_t(v) * 256)] = false;
    U16 arrayId = 0, targetId = 0;
    // The lowest free id is taken: with 0, 1 and 3 in use the new array gets 2.
    while (arrayId < 255 && !freeArray[arrayId])
        ++arrayId;
    while (targetId < 255 && !freeTarget[targetId])
        ++targetId;
    // The record.
    std::vector<U8> rec(CONFIG_RECORD, 0);
    TZ_CONFIG_DATA *h = reinterpret_cast<TZ_CONFIG_DATA *>(rec.data());
    h->arrayCount = 1;
    h->arraySize = 288;
    h->logDrvCount = 1;
    h->logDrvSize = 256;
    h->sparesSize = 40;
    TZ_ARRAY arr;
    std::memset(&arr, 0, sizeof arr);
    // The array spans the full rounded space of its drives; the part the volume uses goes into
    // span[0].numBlocks.
    arr.size = size.maxArraySize;
    arr.numDrives = pd_cnt;
    arr.arrayRef = arrayId;
    for (size_t i = 0; i < drives.size(); ++i) {
        arr.pd[i].ref.deviceId = drives[i];
        // pds was filled in the order of drives, so index i means the same drive in both.
        arr.pd[i].ref.seqNum = pds[i].ref.seqNum;
        arr.pd[i].fwState = 24;
    }
    std::memcpy(rec.data() + HEADER, &arr, sizeof arr);
    TZ_LD_CONFIG ld;
    std::memset(&ld, 0, sizeof ld);
    ld.properties.ldRef.targetId = static_cast<U8>(targetId);
    std::memcpy(ld.properties.name, name.c_str(), std::min(name.size(), sizeof ld.properties.name));
    // RAID 10 is sent as 0x11 with more than two drives and as 0x20 with two; levels 0 and 1 go
    // out unchanged.
    ld.params.PRL = level == 0x20 && pd_cnt > 2 ? 0x11 : level;
    ld.params.stripeSize = strip;
    ld.params.numDrives = pd_cnt;
    ld.params.spanDepth = 1;
    ld.params.state = 3;
    ld.params.piType = wantPi ? 8 : 0;
    ld.span[0].startBlock = 0;
    ld.span[0].numBlocks = size.blocksPerDrive;
    ld.span[0].arrayRef = arrayId;
    std::memcpy(rec.data() + HEADER + ARRAY, &ld, sizeof ld);
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_CONFIG_CMD_TYPE;
    req.cmd = ZV_ADD_CONFIG;
    req.ctrlId = ctrlId;
    req.dataSize = CONFIG_RECORD;
    // The request points into rec, which must stay alive and unresized until sendRequest returns.
    req.pData = rec.data();
    st = static_cast<int>(sendRequest(ctrlType, req));
    DEBUG_LOG(INFO, "Exiting ITAddVdCp::process retCode=%d", st);
    if (st != 0)
        return handleOuput(st, getZVErrorString(st));
    return handleOuput(0, "Add VD Operation Success");
}
