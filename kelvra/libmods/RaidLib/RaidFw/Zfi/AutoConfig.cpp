// Automatic configuration: arrays of matching unconfigured drives and one
// logical drive per array, built into a configuration record and committed
// with CFG_ADD.
#include <cstddef>
#include <cstring>
#include <vector>

#include "ADataZfi.h"
#include "ByteReader.h"
#include "ControllerMgmt.h"
#include "RmDataZfi.h"
#include "TzDcmd.h"
#include "ZfiData.h"
#include "ZfiSend.h"

namespace {

// Values of the state table that createAutoConfig builds and AddToArray updates: kFree may join an
// array, kUsed is already a member of one, and kUnusable is passed over by the search for array
// members.
const U8 kFree = 0, kUsed = 24, kUnusable = 255;
const U8 kMediaSsd = 1;

} // namespace

// What the builder knows of one drive of the device list.
struct RmDataZfi::AutoDrive {
    U16 deviceId;
    U16 seqNum;
    U16 fwState;
    U64 size;
    U8 intf;
    U8 media;
    bool foreign;
    bool fde;
    bool pi;
};

// The record being built: header, then the arrays, then the logical drives.
struct RmDataZfi::AutoRecord {
    // Start of a buffer the caller owns; this struct is a view and frees nothing. ext picks which
    // of the two array layouts the accessors below read, and arraySize has to be the size of that
    // same layout because array() uses it as the step from one array to the next.
    U8 *base;
    bool ext;
    U16 arraySize;
    TZ_CONFIG_DATA *header() const { return reinterpret_cast<TZ_CONFIG_DATA *>(base); }
    // Arrays start 32 bytes into the record, right after the header, so array 2 lies at 32 + 2 *
    // arraySize.
    U8 *array(U16 i) const { return base + 32 + static_cast<size_t>(i) * arraySize; }
    TZ_LD_CONFIG *ld(U16 i) const {
        // The logical drives follow the last array, so this address moves whenever arrayCount
        // changes. Place all the arrays before the first logical drive is written. The step of 256
        // also has to agree with sizeof(TZ_LD_CONFIG), which createAutoConfig writes as
        // logDrvSize.
        return reinterpret_cast<TZ_LD_CONFIG *>(array(header()->arrayCount) + static_cast<size_t>(i) * 256);
    }
    U16 numDrives(U16 i) const {
        return ext ? reinterpret_cast<TZ_ARRAY_EXT *>(array(i))->numDrives
                   : reinterpret_cast<TZ_ARRAY *>(array(i))->numDrives;
    }
    U64 size(U16 i) const {
        return ext ? reinterpret_cast<TZ_ARRAY_EXT *>(array(i))->size : reinterpret_cast<TZ_ARRAY *>(array(i))->size;
    }
    U16 ref(U16 i) const {
        return ext ? reinterpret_cast<TZ_ARRAY_EXT *>(array(i))->arrayRef
                   : reinterpret_cast<TZ_ARRAY *>(array(i))->arrayRef;
    }
    U16 member(U16 i, U16 j) const {
        return ext ? reinterpret_cast<TZ_ARRAY_EXT *>(array(i))->pd[j].ref.deviceId
                   : reinterpret_cast<TZ_ARRAY *>(array(i))->pd[j].ref.deviceId;
    }
};

// Fills the array slot just past the counted ones and leaves arrayCount alone; the caller raises
// it once *added is above 0. A return of 0 with *added still 0 means nothing was placed, which the
// caller takes as the sign to stop, while a nonzero return is a failed read of the current
// configuration.
int RmDataZfi::AddToArray(AutoRecord &r, const TZ_CTRL_INFO &info, U8 *state, const std::vector<AutoDrive> &drives,
                          std::vector<int> &group, bool *mismatch, U16 *added) {
    *added = 0;
    TZ_CONFIG_DATA *cur = nullptr;
    int st = zfiData_->getTzCfgData(&cur, false);
    if (st != 0)
        return st;
    CfgLayout cached(cur, zfiData_->getTzCfgLength());
    if (!cached.ok())
        return -1;
    TZ_CONFIG_DATA *h = r.header();
    if (h->arrayCount >= info.maxArrays)
        return 0;
    U8 *a = r.array(h->arrayCount);
    std::memset(a, 0, r.arraySize);
    // The members of the earlier arrays plus this whole group. The sum does not change in the loop
    // below, so when it exceeds maxPds each entry becomes -1, n stays 0 and no array is added.
    U64 T = group.size();
    for (U16 i = 0; i < h->arrayCount; ++i)
        T += r.numDrives(i);
    U16 n = 0;
    U64 smallest = 0;
    std::vector<U16> taken;
    for (int &g : group) {
        if (g < 0)
            continue;
        if (T > info.maxPds) {
            g = -1;
            continue;
        }
        const AutoDrive &d = drives[static_cast<size_t>(g)];
        // One drive that cannot be taken undoes the whole group: the slot is cleared and the
        // drives claimed so far go back to kFree. Since a drive is marked kUsed as soon as it is
        // placed, a group that names the same drive twice also ends here. The limit of 32 keeps
        // pd[n] within bounds.
        if (d.fwState != 0 || state[d.deviceId] != kFree || n >= 32) {
            std::memset(a, 0, r.arraySize);
            for (U16 dev : taken)
                state[dev] = kFree;
            return 0;
        }
        if (r.ext) {
            TZ_ARRAY_EXT_PD &m = reinterpret_cast<TZ_ARRAY_EXT *>(a)->pd[n];
            m.ref.deviceId = d.deviceId;
            m.ref.seqNum = d.seqNum;
            m.fwState = TZ_PD_STATE_ONLINE;
        } else {
            TZ_ARRAY_PD &m = reinterpret_cast<TZ_ARRAY *>(a)->pd[n];
            m.ref.deviceId = d.deviceId;
            m.ref.seqNum = d.seqNum;
            m.fwState = TZ_PD_STATE_ONLINE;
        }
        if (n > 0 && d.size != smallest)
            *mismatch = true;
        // The smallest member sets the array's size, because each member has to supply that many
        // blocks. Sizes of 500, 400 and 450 would give 400.
        if (n == 0 || d.size < smallest)
            smallest = d.size;
        state[d.deviceId] = kUsed;
        taken.push_back(d.deviceId);
        ++n;
    }
    // The same undo as above, for a group wider than the controller allows. It has to run before
    // *added is set, so that the caller does not count the cleared slot.
    if (n > info.maxArms) {
        std::memset(a, 0, r.arraySize);
        for (U16 dev : taken)
            state[dev] = kFree;
        return 0;
    }
    if (n == 0)
        return 0;
    *added = n;
    // A reference free in the controller's configuration and in the record.
    U16 ref = static_cast<U16>(h->arrayCount + cached.arrayCount());
    // The search starts at the sum of both array counts and moves up past references in use. With
    // one array in the record and two on the controller it first tries 3; if the controller
    // already uses 3, it goes on to 4.
    for (;; ++ref) {
        bool used = cached.findArray(ref) >= 0;
        for (U16 i = 0; !used && i < h->arrayCount; ++i)
            used = r.ref(i) == ref;
        if (!used)
            break;
    }
    if (r.ext) {
        TZ_ARRAY_EXT *w = reinterpret_cast<TZ_ARRAY_EXT *>(a);
        w->size = smallest;
        w->numDrives = n;
        w->arrayRef = ref;
    } else {
        TZ_ARRAY *p = reinterpret_cast<TZ_ARRAY *>(a);
        p->size = smallest;
        // The plain layout holds the drive count in one byte; n is at most 32 here, so the cast
        // loses nothing.
        p->numDrives = static_cast<U8>(n);
        p->arrayRef = ref;
    }
    return 0;
}

// Works out what array index can hold and returns a free target id, or -1 when there is none. *raw
// counts the blocks of all members, *usable those left after redundancy. An array with a single
// drive, or a larger one on a controller with neither RAID 5 nor RAID 6, gets level 0 and *usable
// 0.
int RmDataZfi::GetNextLdParams(AutoRecord &r, U16 index, const TZ_CTRL_INFO &info, const U8 *inRecord, U8 *level,
                               U64 *raw, U64 *usable) {
    U64 n = r.numDrives(index), size = r.size(index);
    *raw = n * size;
    *level = 0;
    *usable = 0;
    if (n == 2) {
        *level = 1;
        *usable = size;
    } else if (n > 2) {
        // RAID 6 is preferred over RAID 5 when the controller offers both. Four drives of 100
        // blocks give a raw size of 400 and a usable size of 200 at level 6, or 300 at level 5.
        if ((info.raidLevels >> 4) & 1) {
            *level = 6;
            *usable = (n - 2) * size;
        } else if ((info.raidLevels >> 2) & 1) {
            *level = 5;
            *usable = (n - 1) * size;
        }
    }
    for (int t = 0; t < info.maxLDs; ++t) {
        U8 id = static_cast<U8>(t);
        // inRecord is a bitmap with one bit per id: id 19 is bit 3 of byte 2. An id is refused if
        // it is set there, if ZfiData reports it in use, or if a logical drive already in the
        // record has it. That last check keeps two drives of one record from sharing an id, as the
        // controller does not know of them yet.
        if (zfiData_->isTargetIdAlreadyUsed(id) || ((inRecord[t / 8] >> (t % 8)) & 1))
            continue;
        bool planned = false;
        for (U16 k = 0; !planned && k < r.header()->logDrvCount; ++k)
            planned = r.ld(k)->properties.ldRef.targetId == id;
        if (!planned)
            return t;
    }
    return -1;
}

// Appends one logical drive that spans the whole of array index. The size passed in must suit the
// level: the raw size for level 0, the usable size for the others, because the division below
// turns it back into blocks per member.
void RmDataZfi::AddLogicalDrive(AutoRecord &r, U16 index, U8 target, U8 level, U8 strip, U8 cache, U64 size,
                                U8 encryption, U8 psPolicy, U8 pi) {
    TZ_CONFIG_DATA *h = r.header();
    TZ_LD_CONFIG *ld = r.ld(h->logDrvCount);
    std::memset(ld, 0, sizeof *ld);
    U64 n = r.numDrives(index);
    ld->params.PRL = level;
    ld->params.SRL = 0;
    ld->params.RLQ = (level == 5 || level == 6) ? 3 : 0;
    ld->params.numDrives = static_cast<U8>(n);
    ld->params.state = 3;
    ld->params.stripeSize = strip;
    ld->properties.accessPolicy = 0;
    ld->properties.defaultCachePolicy = cache;
    ld->properties.currentCachePolicy = cache;
    ld->properties.diskCachePolicy = 2;
    ld->properties.noBGI = 0;
    ld->properties.defaultPSPolicy = psPolicy;
    ld->properties.ldRef.targetId = target;
    ld->properties.ldRef.seqNum = 0;
    ld->params.spanDepth = 1;
    U64 blocks = size;
    // Undoes the multiplication made in GetNextLdParams. At level 6, four drives with 200 usable
    // blocks come back to 200 / 2 = 100 on each. Level 1 needs no division, as its usable size is
    // already that of one drive.
    if (level == 0)
        blocks = size / n;
    else if (level == 5)
        blocks = size / (n - 1);
    else if (level == 6)
        blocks = size / (n - 2);
    // strip is a power of two exponent, and the space on each drive is cut down to whole strips.
    // With strip 7 a strip has 128 blocks, so 1000 blocks become 896. The test against 64 avoids a
    // shift by the full width of the type, which is undefined.
    U64 stripBlocks = strip < 64 ? (1ull << strip) : 0;
    if (stripBlocks)
        blocks -= blocks % stripBlocks;
    ld->span[0].arrayRef = r.ref(index);
    ld->span[0].startBlock = 0;
    ld->span[0].numBlocks = blocks;
    ld->params.encryptionType = encryption;
    ld->params.piType = pi;
    ++h->logDrvCount;
}

// Builds the record in three steps that must keep this order: read the drives, group them into
// arrays, then put one logical drive on each array. cfg must arrive with its counts at 0, since
// arraySec and arrayPi are filled from index 0 and later read by array index. It must also have
// room for the largest record. Returns 0 only if at least one logical drive was planned.
int RmDataZfi::createAutoConfig(U8 *cfg, bool redundant, U8 security, U8 piRequest) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    if (!cfg || !rm || rm->getAdapter(&adp) != 0 || !adp || !zfiData_)
        return -1;
    AutoRecord r{cfg, adp->isSupportTzArrayExt(), 0};
    r.arraySize = r.ext ? sizeof(TZ_ARRAY_EXT) : sizeof(TZ_ARRAY);
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info);
    if (st != 0)
        return st;
    U16 vdCount = 0;
    if ((st = getVdCount(&vdCount)) != 0)
        return st;
    const bool mixIntf = (info.pdMixSupport >> 3) & 1, mixSsd = (info.pdMixSupport >> 5) & 1,
               mixMedia = (info.pdMixSupport >> 6) & 1;
    const bool r5 = (info.raidLevels >> 2) & 1, r6 = (info.raidLevels >> 4) & 1;
    const bool fdeOnly = (info.properties.OnOffProperties >> 3) & 1;
    // The record holds at most the controller's arrays and logical drives.
    const U16 maxArrays = info.maxArrays, maxArms = info.maxArms < 32 ? info.maxArms : 32;

    // The drives in list order, with the state and size tables by device id.
    TZ_PD_LIST *list = nullptr;
    if ((st = zfiData_->getTzPdList(&list)) != 0)
        return st;
    std::vector<AutoDrive> drives;
    // Indexed by device id, which is why ids of 256 and above are skipped below. Entries start as
    // kUnusable, so a drive whose information cannot be read is left out.
    U8 state[256];
    std::memset(state, kUnusable, sizeof state);
    for (U32 i = 0; i < list->count; ++i) {
        U16 dev = list->addr[i].deviceId;
        if (dev >= 256)
            continue;
        TZ_PD_INFO pd;
        if (getEnclPDInfo(dev, &pd) != 0)
            continue;
        AutoDrive d{dev,
                    pd.ref.seqNum,
                    pd.fwState,
                    pd.coercedSize,
                    static_cast<U8>((pd.state.ddf.pdType >> 12) & 0xF),
                    pd.mediaType,
                    ((pd.state.ddf.pdType >> 4) & 1) != 0,
                    (pd.security & 1) != 0,
                    ((pd.properties >> 4) & 1) != 0};
        bool enclosure = list->addr[i].enclDeviceId == dev;
        // A device that is its own enclosure is the enclosure itself, not a drive, and cannot join
        // an array whatever its state says.
        state[dev] = enclosure                         ? kUnusable
                     : d.fwState == 0                  ? kFree
                     : d.fwState == TZ_PD_STATE_ONLINE ? kUsed
                                                       : kUnusable;
        drives.push_back(d);
    }

    TZ_CONFIG_DATA *h = r.header();
    std::vector<U8> arraySec, arrayPi;
    // Each pass opens a group with the first free drive and adds the free drives that match it.
    // retry records that some drive was left for a later pass. Passes end because each one uses up
    // drives, marks one unusable, or breaks out.
    while (h->arrayCount < maxArrays) {
        bool retry = false;
        std::vector<int> group;
        const AutoDrive *first = nullptr;
        U8 gSec = 0, gPi = 0;
        for (size_t k = 0; k < drives.size(); ++k) {
            const AutoDrive &d = drives[k];
            if (d.foreign || state[d.deviceId] != kFree)
                continue;
            if (!first) {
                // Points into drives, so that vector must not grow during the search. The first
                // drive fixes the size, media, interface, security and PI setting that later
                // candidates are compared with.
                first = &d;
                gPi = d.pi ? piRequest : 0;
                if (fdeOnly)
                    gSec = (security == 1 && d.fde) ? 1 : 0;
                else
                    gSec = (security == 1 && !d.fde) ? 0 : security;
                group.push_back(static_cast<int>(k));
            } else {
                bool refused = d.size != first->size;
                bool sameMedia = d.media == first->media, sameIntf = d.intf == first->intf;
                bool ssd = d.media == kMediaSsd;
                // Without mixed media, a drive of another media type is refused. One of the same
                // type but another interface passes only if the flag for its type allows it:
                // mixSsd for SSDs, mixIntf for the rest.
                if (!mixMedia) {
                    if (!sameMedia || (!sameIntf && !(ssd ? mixSsd : mixIntf)))
                        refused = true;
                } else if (!mixIntf && !mixSsd) {
                    if (sameMedia && !sameIntf)
                        retry = true;
                } else if (mixSsd && !mixIntf) {
                    if (!ssd && !sameIntf)
                        refused = true;
                } else if (mixIntf && !mixSsd) {
                    if (ssd && !sameIntf)
                        refused = true;
                }
                // Keeps drives able to take the requested security out of groups that go without
                // it. If security is 1 and a drive without fde opens the group, gSec is 0 and fde
                // drives are refused; a later pass lets them form a group with gSec 1. The PI test
                // below works the same way.
                if ((gSec == 1 && !d.fde) || (security == 1 && gSec != 1 && d.fde))
                    refused = true;
                if ((gPi != 0 && !d.pi) || (piRequest != 0 && gPi == 0 && d.pi))
                    refused = true;
                if (refused) {
                    retry = true;
                    continue;
                }
                group.push_back(static_cast<int>(k));
            }
            if (group.size() >= maxArms)
                break;
            // With neither RAID 5 nor RAID 6, redundancy here means RAID 1 on two drives, so the
            // group closes at a pair. Six equal drives then become three arrays over three passes.
            if (redundant && group.size() >= 2 && !r5 && !r6) {
                retry = true;
                break;
            }
        }
        if (group.empty())
            break;
        // A lone drive cannot be redundant. Marking it unusable lets the next pass start from
        // another drive instead of finding this one again.
        if (redundant && group.size() == 1) {
            state[first->deviceId] = kUnusable;
        } else {
            bool mismatch = false;
            U16 added = 0;
            if ((st = AddToArray(r, info, state, drives, group, &mismatch, &added)) != 0)
                return st;
            if (added == 0)
                break; // nothing more can be placed
            arraySec.push_back(gSec);
            arrayPi.push_back(gPi);
            ++h->arrayCount;
        }
        if (!retry)
            break;
    }

    // This test also keeps info.maxLDs - vdCount above 0 in the loop that adds the logical drives.
    if (vdCount >= info.maxLDs)
        return -1;
    // On a controller with snapshots or SSD caching the ids in its used list
    // are not handed out; a list that cannot be read holds every id.
    TZ_LD_BITMAP pinned;
    std::memset(&pinned, 0, sizeof pinned);
    U8 snapshot = 0, ssc = 0;
    adp->isSnapshotSupported(&snapshot);
    adp->isSSCSupported(&ssc);
    if (snapshot || ssc) {
        TZ_LD_TARGETID_LIST *used = nullptr;
        if (zfiData_->getPinnedTargetIdsList(&used, ZfiData::TARGET_IDS_USED) != 0 || !used) {
            std::memset(&pinned, 0xFF, sizeof pinned);
        } else {
            // The one-byte ids start at offset 11, within the buffer read.
            const U64 room = used->count == 0 ? sizeof *used : static_cast<U64>(used->count) * 16;
            const U8 *ids = reinterpret_cast<const U8 *>(used) + offsetof(TZ_LD_TARGETID_LIST, targetId);
            for (U32 k = 0; k < used->count && offsetof(TZ_LD_TARGETID_LIST, targetId) + k < room; ++k)
                pinned.b[ids[k] / 8] = static_cast<U8>(pinned.b[ids[k] / 8] | (1u << (ids[k] % 8)));
            ::operator delete(used);
        }
    }
    U8 rd = 0, wr = 0, badBbu = 0, strip = 0;
    adp->getDefaultRdPolicy(&rd);
    adp->getDefaultWrPolicy(&wr);
    adp->getDefaultWriteCacheBadBBU(&badBbu);
    adp->getDefaultStrpSz(&strip);
    // Builds the cache policy bits from the adapter's defaults. With rd 1, wr 1 and badBbu set,
    // rdBits is 4 and wrBits goes from 1 to 17, so cache is 21. With wr 1, badBbu clear and bit 0
    // of hwPresent clear, wrBits falls back to 0.
    U8 rdBits = (rd == 1 || rd == 2) ? 4 : 0, wrBits = 0;
    if (wr == 2)
        wrBits = 2;
    else if (wr == 1)
        wrBits = ((info.hwPresent & 1) || badBbu) ? 1 : 0;
    if (wrBits == 1 && badBbu)
        wrBits = 17;
    const U8 cache = static_cast<U8>((wrBits & 19) | (rdBits & 12));
    U16 planned = 0;
    // The limit counts the logical drives the controller already has. An array that gets no target
    // id, or no redundant level when one was asked for, stays in the record without a logical
    // drive.
    for (U16 i = 0; i < h->arrayCount && h->logDrvCount < info.maxLDs - vdCount; ++i) {
        bool allSsd = r.numDrives(i) > 0;
        for (U16 j = 0; allSsd && j < r.numDrives(i); ++j) {
            U16 dev = r.member(i, j);
            bool ssd = false;
            for (const AutoDrive &d : drives)
                if (d.deviceId == dev)
                    ssd = d.media == kMediaSsd;
            allSsd = ssd;
        }
        U8 ps = allSsd ? 254 : info.properties.defaultLdPSPolicy;
        U8 level = 0;
        U64 raw = 0, usable = 0;
        int target = GetNextLdParams(r, i, info, pinned.b, &level, &raw, &usable);
        if (target < 0)
            continue;
        if (redundant && level == 0)
            continue;
        AddLogicalDrive(r, i, static_cast<U8>(target), redundant ? level : 0, strip, cache, redundant ? usable : raw,
                        arraySec[i], ps, arrayPi[i]);
        ++planned;
    }

    // The header takes the array record size of the controller's configuration.
    U16 probed = 0;
    if ((st = probeArraySize(adp, &probed)) != 0)
        return st;
    if (probed != r.arraySize)
        return -1; // the arrays were written in the other form
    h->arraySize = probed;
    h->logDrvSize = sizeof(TZ_LD_CONFIG);
    h->sparesSize = sizeof(TZ_SPARE);
    // Must use the same sum as commitAutoConfig, which refuses a record whose size differs from
    // it.
    h->size = static_cast<U32>(32 + static_cast<U64>(h->arrayCount) * h->arraySize +
                               static_cast<U64>(h->logDrvCount) * h->logDrvSize +
                               static_cast<U64>(h->sparesCount) * h->sparesSize);
    return planned ? 0 : -1;
}

// Takes ownership of cfg and frees it whether or not the command succeeds, so it must come from
// new U8[] and must not be used afterwards. A record that fails the size test, or has no logical
// drive, is freed unsent and gives -1.
int RmDataZfi::commitAutoConfig(U8 *cfg) {
    if (!cfg)
        return -1;
    const TZ_CONFIG_DATA *h = reinterpret_cast<const TZ_CONFIG_DATA *>(cfg);
    U64 want = 32 + static_cast<U64>(h->arrayCount) * h->arraySize + static_cast<U64>(h->logDrvCount) * h->logDrvSize +
               static_cast<U64>(h->sparesCount) * h->sparesSize;
    int st = -1;
    // Only a record whose stated size matches its tables is sent.
    if (h->size == want && h->logDrvCount > 0)
        st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_ADD, zfi::mbox(), cfg, h->size, h->size);
    delete[] cfg;
    return st;
}
