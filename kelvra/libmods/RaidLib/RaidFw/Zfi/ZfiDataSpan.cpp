// A spanned virtual drive on drive lists named by the caller, one list per
// span, with the policies of a prepared virtual-drive object.
#include <cstdio>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "Controller.h"
#include "CtPrint.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiData.h"
#include "ZfiIds.h"
#include "ZfiSend.h"

using kelvra::util::ByteReader;

// Works in two passes: it first finds the smallest coerced member size of each span, then has
// fillWrConfigStructForSpan build the whole record, which goes out in a single configuration-add
// command. A null or empty list at any level gives -1, and any failure while sizing or building
// returns before that command is sent. The size pass also ensures that `smallest` has one entry
// per span, which the builder relies on when it reads its first element.
int ZfiData::CreateSvd(VirtualDisk *vd, PdListList *lists, VD_ADD &request) {
    if (!vd || !lists || lists->getCount() == 0)
        return -1;
    std::vector<U64> smallest;
    for (U16 i = 0; i < lists->getCount(); ++i) {
        PdList *l = lists->get(i);
        if (!l || l->getCount() == 0)
            return -1;
        U64 least = 0;
        for (U16 j = 0; j < l->getCount(); ++j) {
            U64 size = 0;
            int st = l->get(j)->getCoercedSize(&size);
            if (st != 0)
                return st;
            // The first drive seeds `least`; without the j == 0 test the starting 0 would stay the
            // minimum for good.
            if (j == 0 || size < least)
                least = size;
        }
        smallest.push_back(least);
    }
    std::vector<U8> rec;
    int st = fillWrConfigStructForSpan(vd, lists, request, request.diskCachePolicy, smallest, rec);
    if (st != 0)
        return st;
    // The header's size and the buffer length agree, as the builder sets both from the same total.
    U32 size = reinterpret_cast<TZ_CONFIG_DATA *>(rec.data())->size;
    return zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_ADD, zfi::mbox(), rec.data(), rec.size(), size);
}

// Builds the record in `out` as a 32-byte header, one new array per span and a single logical
// drive whose spans point at those arrays. It queries the controller several times on the way, so
// `out` is complete only when 0 is returned; after a failure it may be empty or partly filled.
int ZfiData::fillWrConfigStructForSpan(VirtualDisk *vd, PdListList *lists, VD_ADD &request, U8 diskCachePolicy,
                                       const std::vector<U64> &smallest, std::vector<U8> &out) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info);
    if (st != 0)
        return st;
    bool ext = extendedArrays();
    // Only the header is read here, to learn which array form the controller uses from the entry
    // size at byte 6. When that is neither known size, as may happen with no arrays configured,
    // the form follows extendedArrays().
    std::vector<U8> probe(sizeof(TZ_CONFIG_DATA), 0);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_READ, zfi::mboxB0(ext ? 2 : 0), probe.data(), probe.size());
    if (st != 0)
        return st;
    U16 arraySize = ByteReader(probe.data(), probe.size()).le16(6);
    if (arraySize != sizeof(TZ_ARRAY) && arraySize != sizeof(TZ_ARRAY_EXT))
        arraySize = ext ? sizeof(TZ_ARRAY_EXT) : sizeof(TZ_ARRAY);
    const bool extForm = arraySize == sizeof(TZ_ARRAY_EXT);
    const U16 arrays = lists->getCount();
    // One logical drive holds at most eight spans.
    if (arrays > 8)
        return -1;
    // The cached configuration is needed only to see which array references are taken; nothing
    // from it is copied into the new record.
    TZ_CONFIG_DATA *cfg = nullptr;
    if ((st = getTzCfgData(&cfg, false)) != 0)
        return st;
    CfgLayout cached(cfg, cfg_.size());
    if (!cached.ok())
        return -1;

    // The array stride depends on the form, so the logical drive lies at 32 + arrays * arraySize,
    // and every later offset must use the same arraySize.
    size_t total = 32 + static_cast<size_t>(arrays) * arraySize + sizeof(TZ_LD_CONFIG);
    out.assign(total, 0);
    TZ_CONFIG_DATA *h = reinterpret_cast<TZ_CONFIG_DATA *>(out.data());
    h->size = static_cast<U32>(total);
    h->arrayCount = arrays;
    h->arraySize = arraySize;
    h->logDrvCount = 1;
    h->logDrvSize = sizeof(TZ_LD_CONFIG);
    h->sparesCount = 0;
    h->sparesSize = sizeof(TZ_SPARE);

    // One minimum over all spans serves every array, so spans of larger drives are cut to the
    // smallest drive of the whole set.
    U64 least = smallest[0];
    for (U64 s : smallest)
        if (s < least)
            least = s;
    // A size of 0, or one not below the available size, means the full extent of each span.
    // Otherwise the request is split evenly with the remainder dropped: 4001 blocks over 2 spans
    // gives 2000 each.
    const bool sized = request.vdSize != 0 && request.vdSize < request.AvailableVdSize;
    const U64 perSpan = sized ? request.vdSize / arrays : 0;
    U8 strip = 0;
    vd->getStripeSize(&strip);
    // The strip value is a shift count, and shifting a 64-bit value by 64 or more is undefined.
    // The mask rounds sizes down to a whole strip: with strip 7, 1000 blocks become 896.
    if (strip >= 64)
        return -1;
    const U64 mask = ~0ull << strip;

    U16 largest = 0;
    U32 drives = 0;
    bool uneven = false;
    // New references continue after the array count, skipping any in use.
    std::vector<U16> refs;
    // With three arrays whose references are 0, 1 and 4, two spans get 3 and 5. The references are
    // all fixed before the arrays are written because the spans at the end must name the same
    // ones.
    for (U16 ref = cached.arrayCount(); refs.size() < arrays; ++ref)
        if (cached.findArray(ref) < 0)
            refs.push_back(ref);
    for (U16 i = 0; i < arrays; ++i) {
        PdList *l = lists->get(i);
        const U16 n = l->getCount();
        if (n > 32)
            return -1;
        U8 *a = out.data() + 32 + static_cast<size_t>(i) * arraySize;
        TZ_ARRAY *plain = extForm ? nullptr : reinterpret_cast<TZ_ARRAY *>(a);
        TZ_ARRAY_EXT *wide = extForm ? reinterpret_cast<TZ_ARRAY_EXT *>(a) : nullptr;
        if (plain) {
            plain->arrayRef = refs[i];
            plain->numDrives = static_cast<U8>(n);
            plain->size = mask & least;
        } else {
            wide->arrayRef = refs[i];
            wide->numDrives = n;
            wide->size = mask & least;
        }
        for (U16 j = 0; j < n; ++j) {
            U16 dev = 0;
            if (l->get(j)->getDeviceId(&dev) != 0)
                return -1;
            // Each member's sequence number comes from a fresh query of that drive, so building
            // costs one command per drive, and a single failed query ends the build.
            TZ_PD_INFO pd;
            std::memset(&pd, 0, sizeof pd);
            st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_PD_GET_INFO, zfi::mboxS0(dev), &pd, sizeof pd);
            if (st != 0)
                return st;
            TZ_PD_REF r;
            r.deviceId = dev;
            r.seqNum = pd.ref.seqNum;
            if (plain) {
                plain->pd[j].ref = r;
                plain->pd[j].fwState = TZ_PD_STATE_ONLINE;
            } else {
                wide->pd[j].ref = r;
                wide->pd[j].fwState = TZ_PD_STATE_ONLINE;
            }
        }
        if (n > largest)
            largest = n;
        drives += n;
        if (n != lists->get(0)->getCount())
            uneven = true;
    }

    TZ_LD_CONFIG *ld = reinterpret_cast<TZ_LD_CONFIG *>(out.data() + 32 + static_cast<size_t>(arrays) * arraySize);
    U8 target = 0;
    if ((st = getAvailableTargetId(&target)) != 0)
        return st;
    // The id takes the target here, before the configuration command is sent, so it keeps that
    // value even if a later step fails. An id of another type is left alone.
    if (VdIdZfi *id = dynamic_cast<VdIdZfi *>(vd->getId()))
        id->setTargetId(target);
    U8 current = 0, dflt = 0;
    vd->getCurrentCachePolicy(&current);
    vd->getDefaultCachePolicy(&dflt);
    // A zero cache policy in the request raises the drive's default by 96 and makes the current
    // policy equal to it; otherwise both go out as the drive object gave them.
    if (request.cachePolicy == 0) {
        dflt = static_cast<U8>(dflt + 96);
        current = dflt;
    }
    ld->properties.ldRef.targetId = target;
    ld->properties.ldRef.seqNum = 0;
    ld->properties.accessPolicy = 0;
    ld->properties.defaultCachePolicy = dflt;
    ld->properties.currentCachePolicy = current;
    ld->properties.diskCachePolicy = diskCachePolicy;
    if (request.exlusiveAccess)
        ld->properties.bits |= 0x04;
    if (request.emulationType == 1)
        ld->properties.bits |= 0x08;
    else if (request.emulationType == 2)
        ld->properties.bits |= 0x20;
    ld->properties.noBGI = request.disableBGI;
    ld->params.isSSCD = request.VDisSSCD;
    ld->params.piType = static_cast<U8>(request.dataPICfg & 0xFF);
    ld->params.state = 3;
    ld->params.initState = 0;
    const U16 d = lists->get(0)->getCount();
    ld->params.numDrives = static_cast<U8>(d);
    U8 prl = 0;
    vd->getPrl(&prl);
    // Level 1 with more than two drives in any span becomes 0x11, and the size calculation below
    // depends on this changed value.
    if (prl == 1 && largest > 2)
        prl = 0x11;
    ld->params.PRL = prl;
    ld->params.RLQ = (prl == 5 || prl == 6) ? 3 : 0;
    ld->params.spanDepth = static_cast<U8>(arrays);
    ld->params.stripeSize = strip;
    U8 enc = 0;
    vd->getEncryptionType(&enc);
    ld->params.encryptionType = enc;
    ld->params.SRL = 0;
    const bool unevenSpans = (info.adapterOperations2 >> 20) & 1;
    // Turns the requested size into blocks per member, by the level's redundancy. Level 5 on 2
    // spans of 3 drives with 4000 blocks: 2000 per span over 2 data drives gives 1000.
    for (U16 j = 0; j < arrays; ++j) {
        U64 blocks = mask & least;
        if (sized) {
            switch (prl) {
            case 0:
            case 36:
                blocks = perSpan / d;
                break;
            case 1:
            case 0x11:
            case 32:
                // With this capability the size is spread over all drives instead of span by span:
                // 6000 blocks on spans of 4 and 2 drives give 2 * 6000 / 6 = 2000 per member.
                // Unequal spans have no common member count, so numDrives becomes 0.
                if (unevenSpans && prl == 0x11 && drives >= 3) {
                    blocks = 2 * request.vdSize / drives;
                    if (uneven)
                        ld->params.numDrives = 0;
                } else {
                    blocks = 2 * perSpan / d;
                }
                break;
            case 5:
            case 33:
                // A single drive would make the divisor 0; level 6 likewise needs three drives to
                // leave at least one for data.
                if (d < 2)
                    return -1;
                blocks = perSpan / (d - 1);
                break;
            case 6:
            case 34:
                if (d < 3)
                    return -1;
                blocks = perSpan / (d - 2);
                break;
            default:
                printOutsideAnswer("\nRaid level not of span type");
                return -1;
            }
        }
        ld->span[j].arrayRef = refs[j];
        ld->span[j].startBlock = 0;
        ld->span[j].numBlocks = blocks;
    }
    return 0;
}
