// Commit of a planned virtual drive on unconfigured drives: the planner's
// spans, level, size and policies become one configuration record sent with
// CFG_ADD.
#include <cstring>
#include <vector>

#include "ADataZfi.h"
#include "ByteReader.h"
#include "Controller.h"
#include "ControllerMgmt.h"
#include "DebugLog.h"
#include "RmDataZfi.h"
#include "TzDcmd.h"
#include "VdPlan.h"
#include "ZfiSend.h"

namespace {

// Largest drive lists a record takes: arrays of one request, members of one array.
const U16 kMaxSpans = 8;
// Both fill routines check a drive count against this before they index the pd entries of an array
// record, because the loops that write those entries have no bound of their own.
const U16 kMaxMembers = 32;

// Bit 4 of hwPresent decides the answer. The structure is zeroed first and the command status is
// not looked at, so a reply that fills nothing in reads as no memory. Each call costs one firmware
// command.
bool memoryPresent(Controller *c) {
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    zfi::sendDcmd(c, TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info);
    return ((info.hwPresent >> 4) & 1) != 0;
}

// numBlocks rounded to a strip multiple: a remainder above half a strip rounds up.
U64 roundToStrip(U64 value, U64 strip, U64 mask) {
    // With strip 128 and a mask that clears the low 7 bits, 940 leaves 44 and becomes 896, while
    // 1000 leaves 104 and becomes 896 + 128 = 1024. A remainder of exactly half a strip rounds
    // down. A strip of 0 skips the modulo, which would divide by zero, and only the mask applies.
    U64 rem = strip ? value % strip : 0;
    return rem <= strip / 2 ? (value & mask) : strip + (value & mask);
}

} // namespace

// Builds the byte from zero, so a policy value without a branch here leaves its bits clear. With
// memory present, rd 1, wr 0, io 1 and bbu 0 give 4 + 8 + 1 = 13; without memory the same plan
// gives 12. The output is written only when the four plan getters succeed.
int RmDataZfi::getCachePolicy(UnConfiguredVd &plan, U8 *out) {
    U8 rd = 0, wr = 0, io = 0, bbu = 0;
    int st;
    if ((st = plan.getRdPolicy(&rd)) != 0 || (st = plan.getWrPolicy(&wr)) != 0 ||
        (st = plan.getCachePolicy(&io)) != 0 || (st = plan.getWriteCacheBadBBU(&bbu)) != 0)
        return st;
    bool memory = memoryPresent(controllerPtr_);
    U8 p = 0;
    if (rd == 0)
        p = static_cast<U8>((p | 4) & ~8);
    else if (rd == 1)
        p |= 4 | 8;
    else if (rd == 2)
        p &= static_cast<U8>(~(4 | 8));
    // Value 3 sets the write bit even without controller memory, whereas value 0 gets it only when
    // memory is present.
    if (wr == 3)
        p |= 1 | 16;
    else if (wr == 0)
        p = memory ? (p | 1) : (p & ~1);
    else if (wr == 1)
        p &= static_cast<U8>(~1);
    if (io == 0)
        p = memory ? (p | 32 | 64) : (p & ~(32 | 64));
    else if (io == 1)
        p &= static_cast<U8>(~(32 | 64));
    // This block has the last word on bit 16 when there is memory, so it must test wr == 3 again
    // or it would clear the bit set above. Without memory, bbu has no effect.
    if (memory) {
        if (bbu == 1 || wr == 3)
            p |= 16;
        else
            p &= static_cast<U8>(~16);
    }
    *out = p;
    return 0;
}

// The result is the stride between array records, so it must be known before a record is sized or
// filled. Both fill routines also compare it with sizeof(TZ_ARRAY_EXT) to choose the layout they
// write.
int RmDataZfi::probeArraySize(Adapter *adp, U16 *arraySize) {
    bool ext = adp->isSupportTzArrayExt();
    std::vector<U8> probe(sizeof(TZ_CONFIG_DATA), 0);
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_READ, zfi::mboxB0(ext ? 2 : 0), probe.data(), probe.size());
    if (st != 0)
        return st;
    *arraySize = kelvra::util::ByteReader(probe.data(), probe.size()).le16(6);
    // An empty configuration may not say which array form is in force.
    if (*arraySize != sizeof(TZ_ARRAY) && *arraySize != sizeof(TZ_ARRAY_EXT))
        *arraySize = ext ? sizeof(TZ_ARRAY_EXT) : sizeof(TZ_ARRAY);
    return 0;
}

// The layout is a 32-byte header, the arrays, one logical drive, then the spares. With two arrays
// of 544 bytes the logical drive starts at 32 + 1088 = 1120. Callers keep raw pointers into the
// buffer afterwards, so it must not be resized once filling has begun.
void RmDataZfi::newRecord(std::vector<U8> &rec, U16 arrays, U16 arraySize, U16 spares) {
    size_t total = 32 + static_cast<size_t>(arrays) * arraySize + sizeof(TZ_LD_CONFIG) + spares * sizeof(TZ_SPARE);
    rec.assign(total, 0);
    TZ_CONFIG_DATA *h = reinterpret_cast<TZ_CONFIG_DATA *>(rec.data());
    h->size = static_cast<U32>(total);
    h->arrayCount = arrays;
    h->arraySize = arraySize;
    h->logDrvCount = 1;
    h->logDrvSize = sizeof(TZ_LD_CONFIG);
    h->sparesCount = spares;
    h->sparesSize = sizeof(TZ_SPARE);
}

// Relies on the zeroed record from newRecord: flag bits are only ever ORed in, and a field whose
// getter writes nothing stays zero. RAID level, span depth, drive count and spans are left to the
// caller, which sets them after this returns.
int RmDataZfi::fillLdRecord(UnConfiguredVd &plan, TZ_LD_CONFIG *ld, U8 target) {
    U8 v = 0;
    ld->properties.ldRef.targetId = target;
    ld->properties.ldRef.seqNum = 0;
    ld->properties.accessPolicy = 0;
    plan.getNonSharedVD(&v);
    if (v)
        ld->properties.bits |= 0x04;
    U8 policy = 0;
    // This is the one step whose failure stops the record; the status goes back to the caller
    // before anything is sent.
    int st = getCachePolicy(plan, &policy);
    if (st != 0)
        return st;
    ld->properties.defaultCachePolicy = policy;
    ld->properties.currentCachePolicy = policy;
    plan.getDcPolicy(&ld->properties.diskCachePolicy);
    plan.getEPD(&v);
    if (v)
        ld->params.characteristics |= 0x04;
    char *name = nullptr;
    plan.getName(&name);
    if (name) {
        std::memset(ld->properties.name, 0, 15);
        // strnlen stops at the terminator, so a short name is not read past its end, and a longer
        // one is cut to 15 bytes.
        std::memcpy(ld->properties.name, name, ::strnlen(name, 15));
    }
    ld->params.state = 3;
    ld->params.initState = 0;
    U8 emu = 0;
    plan.getEmulationType(&emu);
    if (emu == 1)
        ld->properties.bits |= 0x08;
    else if (emu == 2)
        ld->properties.bits |= 0x20;
    U8 cbSize = 0, cbMode = 0;
    plan.getCachebypassType(&cbSize, &cbMode);
    // Bits 0 and 1 are kept, the size goes to bits 2 to 4 and the mode to bits 5 to 7. Size 3 with
    // mode 1 gives 0x0C + 0x20 = 0x2C.
    ld->properties.cacheBypass =
        static_cast<U8>((ld->properties.cacheBypass & 0x03) | ((cbSize & 7) << 2) | ((cbMode & 7) << 5));
    plan.getEncryptionType(&ld->params.encryptionType);
    U8 sscd = 0;
    plan.getSSCD(&sscd);
    ld->params.isSSCD = sscd;
    // For an SSD cache drive these settings are not asked for, so power saving, PI and unmap stay
    // zero in the record.
    if (!sscd) {
        plan.getPowerSavingPolicy(&ld->properties.defaultPSPolicy);
        plan.getPIInFreshVd(&ld->params.piType);
        plan.getUnmap(&v);
        if (v)
            ld->properties.bits |= 0x10;
    }
    // The stored value is an exponent: the callers compute the strip length as 1 shifted left by
    // it, so this must be filled before they work out span sizes.
    plan.getStrpSz(&ld->params.stripeSize);
    return 0;
}

// `at` must have room for `count` entries, which holds when newRecord was given the same count. A
// count of 0 writes nothing and succeeds, even with a null list; a missing drive or an unreadable
// id fails the whole record.
int RmDataZfi::fillSpares(PdList *spares, U16 count, U8 *at, const std::vector<U16> &refs) {
    TZ_SPARE *sp = reinterpret_cast<TZ_SPARE *>(at);
    for (U16 k = 0; k < count; ++k) {
        PhysicalDevice *pd = spares ? spares->get(k) : nullptr;
        U16 dev = 0, seq = 0;
        if (!pd || pd->getDeviceId(&dev) != 0 || pd->getSeqNum(&seq) != 0)
            return -1;
        sp[k].ref.deviceId = dev;
        sp[k].ref.seqNum = seq;
        sp[k].spareType.type = 0x03; // dedicated, revertible
        sp[k].arrayCount = static_cast<U8>(refs.size());
        // An entry takes at most 16 references. Both callers limit their arrays to kMaxSpans, so
        // the list fits.
        for (size_t i = 0; i < refs.size() && i < 16; ++i)
            sp[k].arrayRef[i] = refs[i];
    }
    return 0;
}

// Works in two passes over the spans. The first gathers the smallest drive of each span, the
// smallest overall and the drive total; the second writes the array records, whose size depends on
// those results. The logical drive and its spans follow, then the spares. Nothing is sent from
// here.
int RmDataZfi::fillWrCfgStructForFreshPds(UnCfgdVdOnFreshPd &plan, std::vector<U8> &rec) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp || !zfiData_)
        return -1;
    bool srl03 = false, slicing = false, r1e = false;
    adp->isSRL03Supported(&srl03);
    adp->isSlicingSupportedWithSpanning(&slicing);
    if (srl03 && slicing)
        return -1;
    U16 arraySize = 0;
    int st = probeArraySize(adp, &arraySize);
    if (st != 0)
        return st;
    bool extForm = arraySize == sizeof(TZ_ARRAY_EXT);

    PdListList *spans = *plan.getPdListList();
    if (!spans || spans->getCount() == 0 || spans->getCount() > kMaxSpans)
        return -1;
    const U16 n = spans->getCount();
    PdList *spares = nullptr;
    plan.getSpareList(&spares);
    U16 spareCount = plan.getSpareCount();
    if (spareCount && (!spares || spares->getCount() < spareCount))
        return -1;

    // The spare count was checked against the list above, so the space reserved here matches what
    // fillSpares writes at the end.
    newRecord(rec, n, arraySize, spareCount);

    TZ_CONFIG_DATA *cur = nullptr;
    if ((st = zfiData_->getTzCfgData(&cur, false)) != 0)
        return st;
    CfgLayout cached(cur, zfiData_->getTzCfgLength());
    if (!cached.ok())
        return -1;
    // New references continue after the array count, skipping any in use.
    std::vector<U16> refs;
    // If the controller holds three arrays with references 0, 1 and 3, the search starts at 3,
    // finds it taken and gives two new spans 4 and 5.
    for (U16 ref = cached.arrayCount(); refs.size() < n; ++ref)
        if (cached.findArray(ref) < 0)
            refs.push_back(ref);

    U64 all = 0, T = 0;
    std::vector<U64> own(n, 0);
    U16 blockSize = 512;
    for (U16 i = 0; i < n; ++i) {
        PdList *l = spans->get(i);
        if (!l || l->getCount() == 0 || l->getCount() > kMaxMembers)
            return -1;
        // The first drive that reports a non-zero block size speaks for its span, and the last
        // span to yield one sets the value used for the mask. 512 remains if none does.
        for (U16 j = 0; j < l->getCount(); ++j) {
            U16 b = 0;
            if (l->get(j) && l->get(j)->getBlockSize(&b) == 0 && b) {
                blockSize = b;
                break;
            }
        }
        if ((st = plan.getMinPdSzIntheLst(l, &own[i])) != 0)
            return st;
        if (i == 0 || own[i] < all)
            all = own[i];
        T += l->getCount();
    }
    // The n > 1 test comes first because a single span has no second list to compare.
    bool uneven = n > 1 && spans->get(1)->getCount() != spans->get(0)->getCount();
    U64 M = 0;
    plan.getPdBlkSzMask(&M, blockSize);
    U64 S = 0, A = 0;
    plan.getSize(&S);
    plan.getAvailableVdSize(&A);

    U8 *base = rec.data() + 32;
    for (U16 i = 0; i < n; ++i) {
        PdList *l = spans->get(i);
        U8 *a = base + static_cast<size_t>(i) * arraySize;
        // With SRL-03 support each array keeps the size of its own smallest drive; otherwise every
        // array is cut to the smallest drive of all spans. Smallest drives of 1000 and 800 blocks
        // give 1000 and 800 in the first case and 800 twice in the second, before masking.
        U64 size = M & (srl03 ? own[i] : all);
        TZ_ARRAY_PD *pdPlain = nullptr;
        TZ_ARRAY_EXT_PD *pdExt = nullptr;
        // Only one of the two member pointers is set, and the loop below uses that to pick the
        // entry layout. The plain form holds the drive count in one byte, which the limit of 32
        // members fits.
        if (extForm) {
            TZ_ARRAY_EXT *w = reinterpret_cast<TZ_ARRAY_EXT *>(a);
            w->arrayRef = refs[i];
            w->numDrives = l->getCount();
            w->size = size;
            pdExt = w->pd;
        } else {
            TZ_ARRAY *p = reinterpret_cast<TZ_ARRAY *>(a);
            p->arrayRef = refs[i];
            p->numDrives = static_cast<U8>(l->getCount());
            p->size = size;
            pdPlain = p->pd;
        }
        for (U16 j = 0; j < l->getCount(); ++j) {
            U16 dev = 0, seq = 0;
            if (!l->get(j))
                return -1;
            if ((st = l->get(j)->getDeviceId(&dev)) != 0 || (st = l->get(j)->getSeqNum(&seq)) != 0)
                return st;
            if (pdExt) {
                pdExt[j].ref.deviceId = dev;
                pdExt[j].ref.seqNum = seq;
                pdExt[j].fwState = TZ_PD_STATE_ONLINE;
            } else {
                pdPlain[j].ref.deviceId = dev;
                pdPlain[j].ref.seqNum = seq;
                pdPlain[j].fwState = TZ_PD_STATE_ONLINE;
            }
        }
    }

    TZ_LD_CONFIG *ld = reinterpret_cast<TZ_LD_CONFIG *>(base + static_cast<size_t>(n) * arraySize);
    U16 vdCount = 0;
    getVdCount(&vdCount);
    adp->isEnhancedRaid1Esupported(&r1e);
    U8 target = 0;
    // A list of used ids that could not be read fails with its status.
    if ((st = getAvailableTargetId(adp, &target)) != 0)
        return st;
    // The number of existing virtual drives serves as the position of the new one. The plan gets
    // its id before the command is sent, so it carries one even if the commit then fails.
    plan.setVdId(new VdIdZfi(static_cast<U8>(vdCount), target, 0xFFFF));
    if ((st = fillLdRecord(plan, ld, target)) != 0)
        return st;
    U16 D = spans->get(0)->getCount();
    ld->params.numDrives = static_cast<U8>(D);
    ld->params.spanDepth = static_cast<U8>(n);

    U8 level = 0;
    plan.getRaidLevel(&level);
    U8 prl;
    switch (level) {
    case 0:
    case 36:
        prl = 0;
        break;
    case 5:
    case 33:
        prl = 5;
        break;
    case 6:
    case 34:
        prl = 6;
        break;
    case 17:
        prl = 17;
        break;
    case 1:
    case 32:
        // Two-drive spans become plain mirrors and larger ones PRL 17.
        prl = D < 3 ? 1 : 17;
        // Enhanced RAID 1E goes by the total, so two spans of two drives (T = 4) also become PRL
        // 17. When the spans differ in width no single count fits them, and numDrives is set to 0.
        // D keeps the first span's count for the size sums below.
        if (level == 1 && r1e && T >= 3) {
            prl = 17;
            if (uneven)
                ld->params.numDrives = 0;
        }
        break;
    default:
        return -1;
    }
    ld->params.PRL = prl;
    U8 sscdEc = 0;
    plan.getSSCDEC(&sscdEc);
    if (prl == 5 || prl == 6)
        ld->params.RLQ = 3;
    else if (prl == 17 && adp->isCtrlKestoTessarid() && sscdEc == 2)
        ld->params.RLQ = 1;
    ld->params.SRL = (srl03 && (level == 32 || level == 33 || level == 34)) ? 3 : 0;
    // Shifting a 64-bit value by 64 or more is undefined, so such an exponent gives strip 0, which
    // roundToStrip accepts.
    U64 strip = ld->params.stripeSize < 64 ? (1ull << ld->params.stripeSize) : 0;

    // Levels 32, 33, 34 and 36 divide the size only when the plan asks for less than is available;
    // otherwise each span takes the full array size.
    bool given = S < A;
    U64 P = given ? S / n : 0;
    for (U16 j = 0; j < n; ++j) {
        ld->span[j].arrayRef = refs[j];
        ld->span[j].startBlock = 0;
        U64 blocks = 0;
        switch (level) {
        case 0:
        case 17:
            blocks = S / D;
            break;
        case 1:
            // The factor 2 covers the mirror copy. Two spans of two drives with S = 1000 give 2 *
            // 1000 / 4 = 500 blocks per drive before rounding.
            blocks = n == 1 ? 2 * S / D : roundToStrip(2 * S / T, strip, M);
            break;
        case 5:
            blocks = D > 1 ? S / (D - 1) : 0;
            break;
        case 6:
            blocks = D > 2 ? S / (D - 2) : 0;
            break;
        default:
            if (given) {
                // P is one span's share. At level 32 with S = 8000, two spans and D = 4, P is 4000
                // and each drive gives 2 * 4000 / 4 = 2000 blocks.
                if (level == 32)
                    blocks = 2 * P / D;
                else if (level == 33)
                    blocks = D > 1 ? P / (D - 1) : 0;
                else if (level == 34)
                    blocks = D > 2 ? P / (D - 2) : 0;
                else
                    blocks = P / D;
            } else {
                // Must stay the same expression as the array size above, so that a span covers its
                // array exactly.
                blocks = M & (srl03 ? own[j] : all);
            }
        }
        ld->span[j].numBlocks = blocks;
    }

    return fillSpares(spares, spareCount, reinterpret_cast<U8 *>(ld) + sizeof(TZ_LD_CONFIG), refs);
}

// Validation comes before the record is built, and nothing reaches the controller until both
// succeed. `freeSpace` selects the static_cast below, so it must match the real type of the plan;
// the two commitConfig overloads guarantee that.
int RmDataZfi::commitPlan(UnConfiguredVd &plan, bool freeSpace) {
    DEBUG_LOG(INFO, "Entering RmDataZfi::commitConfig");
    bool valid = false;
    int st = plan.configValidtoCommit(&valid);
    if (st != 0)
        return st;
    if (!valid)
        return -1;
    std::vector<U8> rec;
    st = freeSpace ? fillWrCfgStructForFreeSpOnPds(static_cast<UnCfgdVdOnFreeSpOnPd &>(plan), rec)
                   : fillWrCfgStructForFreshPds(static_cast<UnCfgdVdOnFreshPd &>(plan), rec);
    if (st != 0)
        return st;
    U8 reuse = 0;
    plan.getReUseTargetId(&reuse);
    DCMD_MBOX m = zfi::mbox();
    m.b[1] = reuse ? 1 : 0;
    U32 size = reinterpret_cast<TZ_CONFIG_DATA *>(rec.data())->size;
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_ADD, m, rec.data(), rec.size(), size);
    DEBUG_LOG(EVERYTHING, "RmDataZfi::commitConfig CFG_ADD returns %d", st);
    // A new SSD cache on fresh drives is not shown to the host.
    U8 sscd = 0;
    plan.getSSCD(&sscd);
    if (st == 0 && (freeSpace || !sscd)) {
        // This runs after CFG_ADD has succeeded, so -2 means the virtual drive exists on the
        // controller but showing it to the host failed. Without an ExpLd instance the step is
        // skipped and 0 is returned.
        ExpLd *exp = ExpLd::GetInstance(0);
        if (exp && exp->ExposeLdsToOs(controllerPtr_, 0, 0) != 0)
            st = -2;
    }
    return st;
}

int RmDataZfi::commitConfig(UnCfgdVdOnFreshPd &plan) { return commitPlan(plan, false); }

// Unlike the fresh-drive path, the arrays already exist: their references are reused, their
// records are repeated in the request, and only the logical drive is new. A plan without a disk
// group, or a group with no arrays or more than kMaxSpans, is refused.
int RmDataZfi::fillWrCfgStructForFreeSpOnPds(UnCfgdVdOnFreeSpOnPd &plan, std::vector<U8> &rec) {
    DiskGroup *dg = nullptr;
    plan.getDgPtr(&dg);
    ReArrayList *arrays = nullptr;
    if (!dg || dg->getArrayList(&arrays) != 0 || !arrays || arrays->getCount() == 0 || arrays->getCount() > kMaxSpans)
        return -1;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp || !zfiData_)
        return -1;
    bool r1e = false;
    adp->isEnhancedRaid1Esupported(&r1e);
    U16 arraySize = 0;
    int st = probeArraySize(adp, &arraySize);
    if (st != 0)
        return st;
    const bool extForm = arraySize == sizeof(TZ_ARRAY_EXT);
    const U16 n = arrays->getCount();
    PdList *spares = nullptr;
    plan.getSpareList(&spares);
    U16 spareCount = plan.getSpareCount();
    newRecord(rec, n, arraySize, spareCount);
    TZ_CONFIG_DATA *cur = nullptr;
    if ((st = zfiData_->getTzCfgData(&cur, false)) != 0)
        return st;
    CfgLayout cached(cur, zfiData_->getTzCfgLength());
    if (!cached.ok())
        return -1;

    std::vector<U16> refs;
    U64 T = 0;
    U16 firstDrives = 0, blockSize = 512;
    bool uneven = false;
    U8 *base = rec.data() + 32;
    for (U16 k = 0; k < n; ++k) {
        Array *a = arrays->get(k);
        U16 ref = 0;
        if (!a || a->getArrRef(&ref) != 0)
            return -1;
        refs.push_back(ref);
        U8 *out = base + static_cast<size_t>(k) * arraySize;
        VdList *vds = nullptr;
        U8 state = 0;
        // The array record is built from the drive objects only when the array's first virtual
        // drive reports state 3. In other cases, or with more than kMaxMembers drives, the
        // controller's own record is copied instead.
        bool fromObjects =
            a->getVdList(&vds) == 0 && vds && vds->getCount() && vds->get(0)->getState(&state) == 0 && state == 3;
        PdList *pds = nullptr;
        a->getPdList(&pds);
        U16 drives = pds ? pds->getCount() : 0;
        if (fromObjects && drives <= kMaxMembers) {
            U64 size = 0;
            a->getSize(&size);
            TZ_ARRAY_PD *plain = nullptr;
            TZ_ARRAY_EXT_PD *wide = nullptr;
            if (extForm) {
                TZ_ARRAY_EXT *w = reinterpret_cast<TZ_ARRAY_EXT *>(out);
                w->arrayRef = ref;
                w->numDrives = drives;
                w->size = size;
                wide = w->pd;
            } else {
                TZ_ARRAY *p = reinterpret_cast<TZ_ARRAY *>(out);
                p->arrayRef = ref;
                p->numDrives = static_cast<U8>(drives);
                p->size = size;
                plain = p->pd;
            }
            for (U16 j = 0; j < drives; ++j) {
                PhysicalDevice *pd = pds->get(j);
                U16 b = 0, dev = 0, seq = 0, fw = 0;
                if (!pd || pd->getBlockSize(&b) != 0)
                    continue;
                if (b)
                    blockSize = b;
                pd->getDeviceId(&dev);
                pd->getSeqNum(&seq);
                pd->getFwState(&fw);
                if (wide) {
                    wide[j].ref.deviceId = dev;
                    wide[j].ref.seqNum = seq;
                    // The drive's present state is carried over, where the fresh-drive path writes
                    // ONLINE for every member.
                    wide[j].fwState = fw;
                } else {
                    plain[j].ref.deviceId = dev;
                    plain[j].ref.seqNum = seq;
                    plain[j].fwState = fw;
                }
            }
        } else {
            // The array record as the controller holds it.
            int at = cached.findArray(ref);
            if (at < 0)
                return -1;
            const U8 *src = extForm ? reinterpret_cast<const U8 *>(cached.arrayExt(static_cast<U16>(at)))
                                    : reinterpret_cast<const U8 *>(cached.array(static_cast<U16>(at)));
            // The copy takes arraySize bytes, so the cached record must have the same form as the
            // one being built; otherwise the sizes and member layouts would not agree.
            if (!src || cached.extended() != extForm)
                return -1;
            std::memcpy(out, src, arraySize);
            drives = cached.memberCount(static_cast<U16>(at));
        }
        if (k == 0)
            firstDrives = drives;
        else if (k == 1 && drives != firstDrives)
            uneven = true;
        T += drives;
    }
    U64 M = 0;
    plan.getPdBlkSzMask(&M, blockSize);

    TZ_LD_CONFIG *ld = reinterpret_cast<TZ_LD_CONFIG *>(base + static_cast<size_t>(n) * arraySize);
    U16 vdCount = 0;
    U8 target = 0;
    getVdCount(&vdCount);
    if ((st = getAvailableTargetId(adp, &target)) != 0) {
        // A list of used ids that could not be read fails with its status.
        if (st != -1)
            return st;
        // A status of -1 alone does not say why no id was found. When none was free, target holds
        // the controller's maximum, and that case is reported as 26.
        U8 maxVd = 0;
        adp->getMaxAllowedVd(&maxVd);
        // Every target id up to the controller's maximum is taken.
        return target == maxVd ? 26 : -1;
    }
    plan.setVdId(new VdIdZfi(static_cast<U8>(vdCount), target, 0xFFFF));
    if ((st = fillLdRecord(plan, ld, target)) != 0)
        return st;
    U16 D = firstDrives;
    ld->params.numDrives = static_cast<U8>(D);
    ld->params.spanDepth = static_cast<U8>(n);
    ld->params.SRL = 0;
    plan.getDisableBGI(&ld->properties.noBGI);
    U8 level = 0;
    plan.getRaidLevel(&level);
    U8 prl;
    switch (level) {
    case 0:
    case 36:
        prl = 0;
        break;
    case 5:
    case 33:
        prl = 5;
        break;
    case 6:
    case 34:
        prl = 6;
        break;
    case 1:
    case 32:
        prl = D < 3 ? 1 : 17;
        // Here level 32 is also turned into PRL 17, while the fresh-drive path does this for level
        // 1 only.
        if (r1e && T >= 3) {
            prl = 17;
            if (uneven)
                ld->params.numDrives = 0;
        }
        break;
    default:
        return -1;
    }
    ld->params.PRL = prl;
    ld->params.RLQ = (prl == 5 || prl == 6) ? 3 : 0;
    ArraySpaceInfo *extent = nullptr;
    plan.getArrSpaceInfo(&extent);
    if (!extent)
        return -1;
    U64 S = 0;
    plan.getSize(&S);
    // The requested size is shared equally by the arrays. At level 5 with S = 6000, two arrays and
    // D = 4, P is 3000 and each drive gives 3000 / 3 = 1000 blocks.
    U64 P = S / n;
    U64 strip = ld->params.stripeSize < 64 ? (1ull << ld->params.stripeSize) : 0;
    for (U16 k = 0; k < n; ++k) {
        ld->span[k].arrayRef = refs[k];
        // One extent serves all spans, so the new drive starts at the same block in each array of
        // the group.
        ld->span[k].startBlock = extent->getStartBlock();
        U64 blocks = 0;
        switch (level) {
        case 0:
        case 36:
            blocks = D ? P / D : 0;
            break;
        case 1:
        case 32:
            blocks = (r1e && n >= 2) ? roundToStrip(T ? 2 * S / T : 0, strip, M) : (D ? 2 * P / D : 0);
            break;
        case 5:
        case 33:
            blocks = D > 1 ? P / (D - 1) : 0;
            break;
        // Only levels 6 and 34 get here, since the switch above has already returned for unknown
        // ones. Two drives' worth goes to parity: P = 4000 on six drives gives 1000.
        default:
            blocks = D > 2 ? P / (D - 2) : 0;
            break;
        }
        ld->span[k].numBlocks = blocks;
    }
    return fillSpares(spares, spareCount, reinterpret_cast<U8 *>(ld) + sizeof(TZ_LD_CONFIG), refs);
}

int RmDataZfi::commitConfig(UnCfgdVdOnFreeSpOnPd &plan) { return commitPlan(plan, true); }

// A failure also writes the maximum to `out`, so callers must test the status before using the id.
// The early -1 leaves `out` untouched, which lets the free-space path tell the two apart.
int RmDataZfi::getAvailableTargetId(Adapter *adp, U8 *out) {
    U8 limit = 0, snapshot = 0, ssc = 0;
    if (!zfiData_ || !adp || adp->getMaxAllowedVd(&limit) != 0)
        return -1;
    adp->isSnapshotSupported(&snapshot);
    adp->isSSCSupported(&ssc);
    const int st = zfiData_->firstFreeTargetId(limit, snapshot != 0 || ssc != 0, ZfiData::TARGET_IDS_USED, out);
    if (st == 0)
        return 0;
    *out = limit;
    return st;
}

// A configuration that cannot be read or parsed also answers false, so false does not prove that
// the id is free.
bool RmDataZfi::isTargetIdValid(U8 targetId, bool refresh) {
    TZ_CONFIG_DATA *cfg = nullptr;
    if (!zfiData_ || zfiData_->getTzCfgData(&cfg, refresh) != 0)
        return false;
    CfgLayout l(cfg, zfiData_->getTzCfgLength());
    if (!l.ok())
        return false;
    for (U16 i = 0; i < l.ldCount(); ++i)
        if (l.ld(i) && l.ld(i)->properties.ldRef.targetId == targetId)
            return true;
    return false;
}

// A null SSD cache list counts as no cache. If cache drives exist and force is not set, the
// withdrawal from the host is skipped, but CFG_CLEAR is still sent, with 0 in its first mailbox
// byte.
int RmDataZfi::clearConfiguration(bool force) {
    TZ_LD_TARGETID_LIST *sscd = nullptr;
    getSscdTargetIdsList(&sscd, 0);
    bool cached = sscd && sscd->count > 0;
    ::operator delete(sscd);
    int result = 0;
    if (!(cached && !force)) {
        ExpLd *exp = ExpLd::GetInstance(0);
        if (exp && exp->ExposeLdsToOs(controllerPtr_, 0, 3) != 0)
            result = -2;
    }
    int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_CLEAR, zfi::mboxB0(force ? 1 : 0), nullptr, 0);
    // The command's status takes precedence; -2 from a failed withdrawal is reported only when the
    // clear itself succeeded.
    return st != 0 ? st : result;
}

// The ids to spin up are kept in pendingSpinUp_ across calls. While a failed attempt is pending,
// the next call sends those ids again and does not look at `lists`.
int RmDataZfi::SpinUpPds(PdListList *lists, U32 *spunUp, U32 *total) {
    *spunUp = 0;
    *total = 0;
    if (!zfiData_)
        return -1;
    if (pendingSpinUp_.empty()) {
        TZ_CTRL_INFO info;
        std::memset(&info, 0, sizeof info);
        int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info);
        if (st != 0)
            return st;
        // A controller without this capability bit needs nothing done: the call succeeds with both
        // counts at 0.
        if (!((info.pdOperations >> 9) & 1))
            return 0;
        for (U16 i = 0; lists && i < lists->getCount(); ++i)
            for (U16 j = 0; lists->get(i) && j < lists->get(i)->getCount(); ++j) {
                PhysicalDevice *pd = lists->get(i)->get(j);
                U16 power = 0, dev = 0;
                if (!pd || (st = pd->getPDPowerState(&power)) != 0)
                    return st ? st : -1;
                // Power state 0 needs no spin-up. At most 256 ids are collected; further drives
                // are passed over.
                if (power != 0 && pd->getDeviceId(&dev) == 0 && pendingSpinUp_.size() < 256)
                    pendingSpinUp_.push_back(dev);
            }
        *total = static_cast<U32>(pendingSpinUp_.size());
    }
    if (pendingSpinUp_.empty())
        return 0;
    *total = static_cast<U32>(pendingSpinUp_.size());
    int st = zfiData_->SpinUpPds(*total, pendingSpinUp_.data(), spunUp);
    if (st != 0)
        return st;
    // Cleared only after success, because the leftover ids are what makes the next call a retry.
    pendingSpinUp_.clear();
    return 0;
}
