/*
 * Works out how a new virtual drive can be laid out before it is created: which levels fit, how
 * large it may be and whether the settings may be committed. A shared base holds the settings; one
 * planner lays spans over unconfigured drives, the other fills a free extent of an existing disk
 * group. Each create method loads the adapter's defaults, after which the plan needs a level,
 * where 255 means none yet, and its spans or extent before a size can be worked out. Sizes are
 * rounded down per drive to whole strips, and configValidtoCommit is the final check.
 */
#include "VdPlan.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "DebugLog.h"
#include "DisksetLogic.h"
#include "RaidManager.h"

// ---- the plan ----

UnConfiguredVd::UnConfiguredVd(Controller *controller, U8 defStrpSz, U8 defCachePolicy, U8 defWrPolicy, U8 defRdPolicy,
                               U8 defBadBBU, U8 nonSharedVD)
    : spareListPtr(new PdList(1)), controllerPtr_(controller), vdSizeToConfigure_(0), raidLevel_(255),
      strpSz_(defStrpSz), vdPIPolicy_(0), cachePolicy_(defCachePolicy), rdPolicy_(defRdPolicy), wrPolicy_(defWrPolicy),
      badBBU_(defBadBBU), dcPolicy_(0), emulationType_(0), cbsizeType_(0), cbmodeType_(0), vdName_(), vdIdPtr_(nullptr),
      encryptionType_(0), powerSavingPolicy_(0), isSSCD_(0), isSSCDEC_(0), nonSharedVD_(nonSharedVD), isEVS_(0),
      disableBGI_(0), epdMode_(0), vdUnmap_(0), spareCount_(0), reUseTargetId_(0) {
    // An adapter or policy that cannot be read is no error here: the disk cache policy then keeps
    // the 0 from the initializer list.
    Adapter *adp = adapter();
    U8 dc = 0;
    if (adp && adp->getDefaultDiskCachePolicy(&dc) == 0)
        dcPolicy_ = dc;
}

// Only the spare list is deleted. The id given to setVdId is kept as a bare pointer, so its owner
// must keep it alive as long as the plan uses it.
UnConfiguredVd::~UnConfiguredVd() { delete spareListPtr; }

// Looks the adapter up on each call, so a plan does not hold on to one that
// SnapShotRaidManager::initialize has deleted. Null stands for any failure.
Adapter *UnConfiguredVd::adapter() {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0)
        return nullptr;
    return adp;
}

// Takes at most 15 characters, which need 16 bytes with the terminator; vdName_ must not be
// shorter than that. A longer name is refused, not cut, and the old one stays.
int UnConfiguredVd::setName(const char *name) {
    if (!name || std::strlen(name) > 15)
        return -1;
    std::strcpy(vdName_, name);
    return 0;
}

int UnConfiguredVd::setVdId(VdId *id) {
    if (!id)
        return -1;
    vdIdPtr_ = id;
    return 0;
}

// Accepts any level unchecked. If the adapter reports OEM 2 the write policy goes back to 0, so
// set a write policy after the level or it is lost.
int UnConfiguredVd::setRaidLevel(U8 level) {
    raidLevel_ = level;
    Adapter *adp = adapter();
    int oem = 0;
    if (adp && adp->getOem(&oem) == 0 && oem == 2)
        wrPolicy_ = 0;
    return 0;
}

// This list and the three after it come straight from the adapter, with -1 if there is none; the
// plan's level does not narrow them.
int UnConfiguredVd::getValidStrpSzLst(StrpSzList **out) {
    Adapter *adp = adapter();
    return adp ? adp->getValidStrpSzLst(out) : -1;
}

int UnConfiguredVd::getValidWrPolicyLst(WrPolicyList **out) {
    Adapter *adp = adapter();
    return adp ? adp->getValidWrPolicyLst(out) : -1;
}

int UnConfiguredVd::getValidRdPolicyLst(RdPolicyList **out) {
    Adapter *adp = adapter();
    return adp ? adp->getValidRdPolicyLst(out) : -1;
}

int UnConfiguredVd::getValidCachePolicy(CachePolicyList **out) {
    Adapter *adp = adapter();
    return adp ? adp->getValidCachePolicy(out) : -1;
}

// Gives the mask that rounds a block count down to whole strips of 2 to the power strpSz_ blocks.
// Code 7 clears the low 7 bits, so 1000 becomes 896.
int UnConfiguredVd::getPdBlkSzMask(U64 *mask, U16 blockSize) {
    const U32 s = strpSz_;
    U64 m = ~0ull << s;
    if (blockSize == 4096) {
        // A 4096-byte block is worth eight of 512, so a strip has an eighth as many. With code 7,
        // 128 / 8 - 1 = 15, and or-ing in ~15 leaves only the low 4 bits clear: sizes round to 16
        // blocks and 1000 becomes 992.
        U32 k = static_cast<U32>((1u << s) / 8u) - 1u;
        m |= ~static_cast<U64>(k);
    }
    DEBUG_LOG(3, "getPdBlkSzMask strip=%u blockSize=%u mask=0x%llx", s, blockSize, static_cast<unsigned long long>(m));
    *mask = m;
    return 0;
}

// Code 7 gives 64. Code 0 gives 0, which isGreaterThanMinVdSize reads as half a kilobyte. From
// code 14 on the result is 0xFFFFFFFF while the status stays 0, so test the value.
int UnConfiguredVd::getStripeSize(U32 code, U32 *kilobytes) {
    static const U32 table[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
    *kilobytes = code < sizeof table / sizeof table[0] ? table[code] : 0xFFFFFFFFu;
    return 0;
}

U32 UnConfiguredVd::isGreaterThanMinVdSize(U64 sizeInKB, U16 numDrives, U8 raidLevel, U32 stripeSizeCode,
                                           U8 spanDepth) {
    // Returns 0 if the size holds at least one strip for each data drive and 0xFFFFFFFF if not.
    // Level 33 with 8 drives, span depth 2 and code 7 has 8 - 2 = 6 data drives, so 6 * 64 = 384
    // KB passes and 383 fails.
    U32 strip = 0;
    getStripeSize(stripeSizeCode, &strip);
    if (strip == 0xFFFFFFFFu) {
        DEBUG_LOG(3, "Invalid StripeSize.");
        return 0xFFFFFFFFu;
    }
    U64 size = sizeInKB;
    // Half a kilobyte is no whole number, so both sides are counted in half kilobytes: the size
    // doubles and the strip becomes 1.
    if (strip == 0) {
        size *= 2;
        strip = 1;
    }
    // Signed, so that too few drives show up as a negative number: level 34 with 3 drives in 2
    // spans gives 3 - 4 = -1, which is cut to 0. An unsigned value would wrap to a huge minimum.
    S64 data;
    switch (raidLevel) {
    case 1:
    case 32:
        data = numDrives / 2;
        break;
    case 5:
    case 33:
        data = static_cast<S64>(numDrives) - spanDepth;
        break;
    case 6:
    case 34:
        data = static_cast<S64>(numDrives) - 2 * static_cast<S64>(spanDepth);
        break;
    default:
        data = numDrives;
        break;
    }
    if (data < 0)
        data = 0;
    return size >= static_cast<U64>(strip) * static_cast<U64>(data) ? 0 : 0xFFFFFFFFu;
}

// ---- planner on unconfigured drives ----

namespace {

// Where this holds, odd drive counts are lowered or refused, and adapters with enhanced RAID 1E
// size the drive over all its members at once.
bool isMirrorLevel(U8 level) { return level == 1 || level == 32; }

// The wanted size when it is all the space there is, else the nearest size the layout can hold.
template <class Plan>
int validSizeForWanted(Plan &plan, U8 raidLevel, U64 wanted, U64 *out) {
    if (raidLevel == 255)
        return -1;
    U64 available = 0;
    int st = plan.getAvailableVdSize(&available);
    if (st != 0)
        return st;
    // The full space is already rounded per drive, and spreading it evenly over the spans again
    // could lose some. With code 7, spans of 2 * 896 and 2 * 768 striped blocks make 3328, which
    // would come back as 4 * 768 = 3072.
    if (wanted == available) {
        *out = wanted;
        return 0;
    }
    return plan.getValidVdSizeForGvnSize(out, wanted);
}

// The drives of the i-th array of a disk group.
int drivesOfArray(ReArrayList *arrays, U16 i, PdList **out) {
    Array *array = arrays->get(i);
    if (!array)
        return -1;
    return array->getPdList(out);
}

// Data capacity of a span of n drives of perDrive blocks each.
int spanCapacity(U8 raidLevel, U64 n, U64 perDrive, U64 *out) {
    // For n = 4 and perDrive = 1000 the cases give 4000, 2000, 3000 and 2000 in turn. n is
    // unsigned, so callers must bring at least 1 drive for levels 5 and 33 and 2 for levels 6 and
    // 34, or the subtraction wraps.
    switch (raidLevel) {
    case 0:
    case 36:
        *out = n * perDrive;
        return 0;
    case 1:
    case 32:
        *out = (n * perDrive) / 2;
        return 0;
    case 5:
    case 33:
        *out = (n - 1) * perDrive;
        return 0;
    case 6:
    case 34:
        *out = (n - 2) * perDrive;
        return 0;
    default:
        return -1;
    }
}

// Capacity of a span of n drives given its share of a wanted size, rounded down to whole blocks per drive.
int roundedSpanSize(U8 raidLevel, U64 n, U64 share, U64 mask, U64 *out) {
    // Splits the share over the data drives, rounds each part down and multiplies back. Level 5
    // with 4 drives, a share of 1000 and strips of 128 blocks: 1000 / 3 = 333, rounded to 256,
    // times 3 is 768. The first two cases divide by n, which must not be 0.
    switch (raidLevel) {
    case 0:
    case 36:
        *out = n * (mask & (share / n));
        return 0;
    case 1:
    case 32:
        *out = (n * (mask & (share * 2 / n))) / 2;
        return 0;
    case 5:
    case 33:
        // With fewer than 2 drives the divisor n - 1 would be 0 or wrap; the test for 3 drives
        // below does the same for n - 2.
        if (n < 2)
            return -1;
        *out = (n - 1) * (mask & (share / (n - 1)));
        return 0;
    case 6:
    case 34:
        if (n < 3)
            return -1;
        *out = (n - 2) * (mask & (share / (n - 2)));
        return 0;
    default:
        return -1;
    }
}

} // namespace

// Gives a plan that the caller owns, or null if one of the defaults cannot be read. An adapter
// that reports both slicing with spanning and SRL03 gets no plan either.
UnCfgdVdOnFreshPd *UnCfgdVdOnFreshPd::create(Controller *controller) {
    RaidManager *rm = RaidManager::getInstance(controller);
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp)
        return nullptr;
    U8 strp = 0, cache = 0, rd = 0, wr = 0, bbu = 0;
    bool slicing = false, srl03 = false;
    if (adp->getDefaultStrpSz(&strp) != 0 || adp->getDefaultCachePolicy(&cache) != 0 ||
        adp->getDefaultRdPolicy(&rd) != 0 || adp->getDefaultWrPolicy(&wr) != 0 ||
        adp->getDefaultWriteCacheBadBBU(&bbu) != 0 || adp->isSlicingSupportedWithSpanning(&slicing) != 0 ||
        adp->isSRL03Supported(&srl03) != 0)
        return nullptr;
    if (slicing && srl03)
        return nullptr;
    // The write policy goes before the read policy. Both are U8, so a swap would compile
    // unnoticed.
    return new UnCfgdVdOnFreshPd(controller, strp, cache, wr, rd, bbu);
}

UnCfgdVdOnFreshPd::~UnCfgdVdOnFreshPd() { delete configurablePdListPtr_; }

// Call this before the level, count and validity methods, which work on the list built here and
// refuse without it. The planner owns the list and rebuilds it on each call, so an earlier pointer
// is dead afterwards. Finding no configurable drive gives -1 and leaves no list.
int UnCfgdVdOnFreshPd::getConfigurablePdList(PdList **out) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    PdList *uncfg = nullptr;
    int st = rm->getUncfgPdList(&uncfg);
    if (st != 0)
        return st;
    delete configurablePdListPtr_;
    configurablePdListPtr_ = new PdList(4);
    for (U16 i = 0; uncfg && i < uncfg->getCount(); ++i) {
        PhysicalDevice *pd = uncfg->get(i);
        if (!pd) {
            delete configurablePdListPtr_;
            configurablePdListPtr_ = nullptr;
            return -1;
        }
        bool ok = false;
        if (pd->isConfigurable(&ok) == 0 && ok)
            configurablePdListPtr_->add(pd);
    }
    if (configurablePdListPtr_->getCount() == 0) {
        delete configurablePdListPtr_;
        configurablePdListPtr_ = nullptr;
        return -1;
    }
    *out = configurablePdListPtr_;
    return 0;
}

// Offers the supported levels whose smallest layout fits into the largest set of drives that may
// share one virtual drive. The caller owns the list in *out.
int UnCfgdVdOnFreshPd::getConfigurableRaidLevelList(RaidLevelList **out, bool ssdCache) {
    if (!configurablePdListPtr_)
        return -1;
    Adapter *adp = adapter();
    if (!adp)
        return -1;
    DisksetLogic *mix = DisksetLogic::Getinstance(controllerPtr_);
    // Counts by interface (SAS, SATA, NVMe, AHCI) and media (0 hard disk, 1 solid state).
    U32 count[4][2] = {};
    bool nvme = false, ahci = false;
    for (U16 i = 0; i < configurablePdListPtr_->getCount(); ++i) {
        PhysicalDevice *pd = configurablePdListPtr_->get(i);
        U8 intf = 0, media = 0;
        if (pd->getDeviceInterface(&intf) != 0 || pd->getPhyDeviceType(&media) != 0)
            continue;
        int m = media == 0 ? 0 : 1;
        switch (intf) {
        case 2:
            ++count[0][m];
            break;
        case 3:
            ++count[1][m];
            break;
        case 5:
            ++count[2][m];
            nvme = true;
            break;
        case 6:
            ++count[3][m];
            ahci = true;
            break;
        default:
            break;
        }
    }
    const U32 sasHdd = count[0][0], sataHdd = count[1][0], sasSsd = count[0][1], sataSsd = count[1][1];
    U32 n = sasHdd + sataHdd + sasSsd + sataSsd;
    U32 ssdMax, hddMax;
    // Wherever mixing is forbidden, the smaller side leaves n. With 4 SAS and 2 SATA hard disks, 3
    // SAS SSDs and no mixing at all, n starts at 9, loses 0 for the SSDs, 2 for the SATA disks and
    // min(4, 3) = 3 for the SSDs as a whole, which leaves 4.
    if (!mix->isAllowSSDMixInLD()) {
        n -= std::min(sasSsd, sataSsd);
        ssdMax = std::max(sasSsd, sataSsd);
    } else {
        ssdMax = sasSsd + sataSsd;
    }
    if (!mix->isAllowHDDMixInLD()) {
        n -= std::min(sasHdd, sataHdd);
        hddMax = std::max(sasHdd, sataHdd);
    } else {
        hddMax = sasHdd + sataHdd;
    }
    if (!mix->isAllowMixSSDHDDInLD())
        n -= std::min(hddMax, ssdMax);
    if (ssdCache)
        n = ssdMax;
    // NVMe and AHCI drives are not added to the rest. Each kind stands as a set of its own, split
    // by media, and counts only if it is larger than n.
    if (nvme)
        n = std::max(n, std::max(count[2][0], count[2][1]));
    if (ahci)
        n = std::max(n, std::max(count[3][0], count[3][1]));

    RaidLevelList *levels = nullptr;
    if (adp->getSupportedRaidLevels(&levels) != 0 || !levels)
        return -1;
    RaidLevelList *result = new RaidLevelList(4);
    for (U16 i = 0; i < levels->getCount(); ++i) {
        U8 level = levels->get(i);
        U8 minSpans = 0, minPds = 0;
        if (adp->getMinSpanCount(&minSpans, level) != 0 || adp->getMinPdPerSpan(&minPds, level) != 0)
            continue;
        // With n = 4, a level that needs 2 spans of 2 drives is offered, while one that needs 2
        // spans of 3 asks for 6 and is not.
        if (n >= static_cast<U32>(minPds) * minSpans)
            result->add(level);
    }
    // The adapter's list is owned here, so it is freed before either way out.
    delete levels;
    if (result->getCount() == 0) {
        delete result;
        return -1;
    }
    *out = result;
    return 0;
}

int UnCfgdVdOnFreshPd::getMaxPossiblePdPerSpan(U8 *out) {
    if (!configurablePdListPtr_ || configurablePdListPtr_->getCount() == 0 || raidLevel_ == 255)
        return -1;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    Adapter *adp = nullptr;
    int st = rm->getAdapter(&adp);
    if (st != 0)
        return st;
    U8 minSpans = 0, maxPds = 0, minPds = 0;
    if ((st = adp->getMinSpanCount(&minSpans, raidLevel_)) != 0)
        return st;
    if ((st = adp->getMaxPdPerSpan(&maxPds, raidLevel_)) != 0)
        return st;
    if ((st = adp->getMinPdPerSpan(&minPds, raidLevel_)) != 0)
        return st;
    if (minSpans == 0)
        return -1;
    // 15 drives over 2 spans give 7 each, and a mirror drops to 6. The cap is applied in U32
    // before the cast, so a quotient above 255 cannot wrap. A result below the level's minimum is
    // reported as 0 with status 0.
    U32 n = configurablePdListPtr_->getCount() / minSpans;
    if (isMirrorLevel(raidLevel_) && (n & 1))
        --n;
    *out = n < minPds ? 0 : static_cast<U8>(std::min<U32>(n, maxPds));
    return 0;
}

// Set the level first, since an odd count is lowered only for a mirror: 5 becomes 4 and 1 becomes
// 0, which getPdPerSpan and validatePdLst take as not set.
int UnCfgdVdOnFreshPd::setPdPerSpan(U8 n) {
    pdPerSpan_ = (isMirrorLevel(raidLevel_) && (n & 1)) ? static_cast<U8>(n - 1) : n;
    return 0;
}

int UnCfgdVdOnFreshPd::getPdPerSpan(U8 *out) {
    if (pdPerSpan_ == 0)
        return -1;
    *out = pdPerSpan_;
    return 0;
}

bool UnCfgdVdOnFreshPd::isPdValid(PhysicalDevice *pd) {
    return configurablePdListPtr_ && pd && iPvCheckCountFilter(pd);
}

// Tells whether enough configurable drives can go with pd to fill the level's smallest layout.
// Spans chosen so far play no part; isPdValidToAddToTheList looks at those. Interfaces 5 and 6
// pass without a count.
bool UnCfgdVdOnFreshPd::iPvCheckCountFilter(PhysicalDevice *pd) {
    Adapter *adp = adapter();
    if (!adp)
        return false;
    U8 intf = 0, media = 0;
    if (pd->getDeviceInterface(&intf) != 0 || pd->getPhyDeviceType(&media) != 0)
        return false;
    if (intf == 5 || intf == 6)
        return true;
    if (intf != 2 && intf != 3)
        return false;
    DisksetLogic *mix = DisksetLogic::Getinstance(controllerPtr_);
    // Same numbering as GetTTableIndex. The two must stay in step, because both feed
    // isValidDiskCombination.
    auto index = [](U8 i, U8 m) { return m == 0 ? (i == 2 ? 0 : 1) : (i == 2 ? 2 : 3); };
    const int s = index(intf, media);
    U32 kinds[4] = {};
    U32 matching = 0;
    for (U16 i = 0; i < configurablePdListPtr_->getCount(); ++i) {
        PhysicalDevice *o = configurablePdListPtr_->get(i);
        U8 oi = 0, om = 0;
        if (o->getDeviceInterface(&oi) != 0 || o->getPhyDeviceType(&om) != 0)
            continue;
        int d = index(oi, om);
        ++kinds[d];
        if (mix->isValidDiskCombination(s, d))
            ++matching;
    }
    // Drives that go with pd need not go with each other. If pd is a hard disk and 3 SAS and 2
    // SATA SSDs may not mix, the smaller group of 2 is taken off. The inner min keeps the unsigned
    // count from wrapping below 0.
    if (mix->isAllowMixSSDHDDInLD()) {
        if (media == 0 && !mix->isAllowSSDMixInLD() && mix->isAllowHDDMixInLD())
            matching -= std::min(matching, std::min(kinds[2], kinds[3]));
        else if (media != 0 && !mix->isAllowHDDMixInLD() && mix->isAllowSSDMixInLD())
            matching -= std::min(matching, std::min(kinds[0], kinds[1]));
    }
    U8 minSpans = 0, minPds = 0;
    if (adp->getMinSpanCount(&minSpans, raidLevel_) != 0 || adp->getMinPdPerSpan(&minPds, raidLevel_) != 0)
        return false;
    return matching >= static_cast<U32>(minSpans) * minPds;
}

// Without a span yet, any drive is accepted. After that it must fit the last span in block size
// and mix, and the layout must have room for it.
bool UnCfgdVdOnFreshPd::isPdValidToAddToTheList(PhysicalDevice *pd) {
    if (!configurablePdListPtr_ || !pd || raidLevel_ == 255)
        return false;
    if (!pdListListPtr_ || pdListListPtr_->getCount() == 0)
        return true;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return false;
    PdList *last = pdListListPtr_->get(static_cast<U16>(pdListListPtr_->getCount() - 1));
    if (!rm->isPDCompatibleWithPDlist(pd, last))
        return false;
    return iPvTaTlCheckPdPerSpanMaxSpanCountFilter(pd);
}

// Needs at least one span, because the last one is read at count - 1; isPdValidToAddToTheList has
// checked that. The drive is unnamed as only counts matter here.
bool UnCfgdVdOnFreshPd::iPvTaTlCheckPdPerSpanMaxSpanCountFilter(PhysicalDevice *) {
    Adapter *adp = adapter();
    if (!adp)
        return false;
    U8 perSpan = 0;
    if (!adp->isMultiSpanRaidLevel(raidLevel_)) {
        if (adp->getMaxPdPerSpan(&perSpan, raidLevel_) != 0)
            return false;
    } else {
        perSpan = pdPerSpan_;
    }
    U8 maxSpans = 0;
    if (adp->getMaxSpanCount(&maxSpans, raidLevel_) != 0)
        return false;
    bool enhanced = false;
    adp->isEnhancedRaid1Esupported(&enhanced);
    if (enhanced && raidLevel_ == 32)
        return true;
    PdList *last = pdListListPtr_->get(static_cast<U16>(pdListListPtr_->getCount() - 1));
    // There is room if the last span is not full or another may be opened. With 4 drives per span
    // and at most 2 spans, 4 + 3 passes and 4 + 4 does not.
    if (last && last->getCount() < perSpan)
        return true;
    return pdListListPtr_->getCount() < maxSpans;
}

bool UnCfgdVdOnFreshPd::iPvTaTlCheckMixInFilter(PhysicalDevice *pd, PhysicalDevice *reference) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    return rm && rm->IsValidPDPair(pd, reference);
}

int UnCfgdVdOnFreshPd::interfaceList(U8 wanted, PdList **out) {
    PdList *list = new PdList(4);
    for (U16 i = 0; configurablePdListPtr_ && i < configurablePdListPtr_->getCount(); ++i) {
        U8 intf = 0;
        if (configurablePdListPtr_->get(i)->getDeviceInterface(&intf) == 0 && intf == wanted)
            list->add(configurablePdListPtr_->get(i));
    }
    // No match still returns 0 but leaves *out untouched, so callers must start with a null
    // pointer. A list that does come back is theirs to delete.
    if (list->getCount() == 0)
        delete list;
    else
        *out = list;
    return 0;
}

int UnCfgdVdOnFreshPd::getSasPdList(PdList **out) { return interfaceList(2, out); }

int UnCfgdVdOnFreshPd::getSataPdList(PdList **out) { return interfaceList(3, out); }

int UnCfgdVdOnFreshPd::getMinPdSzIntheLst(PdList *list, U64 *out) {
    if (!list)
        return -1;
    // The flag is needed because smallest starts at 0, which no size could undercut. An empty list
    // gives 0 with status 0.
    bool any = false;
    U64 smallest = 0;
    for (U16 i = 0; i < list->getCount(); ++i) {
        if (!list->get(i))
            return -1;
        U64 s = 0;
        int st = list->get(i)->getCoercedSize(&s);
        if (st != 0)
            return st;
        if (!any || s < smallest)
            smallest = s;
        any = true;
    }
    *out = smallest;
    return 0;
}

// An empty span reports 0 and so pulls the minimum of the whole plan down to 0.
int UnCfgdVdOnFreshPd::getMinPdSzInAllLsts(PdListList *lists, U64 *out) {
    if (!lists)
        return -1;
    bool any = false;
    U64 smallest = 0;
    for (U16 i = 0; i < lists->getCount(); ++i) {
        if (!lists->get(i))
            return -1;
        U64 s = 0;
        int st = getMinPdSzIntheLst(lists->get(i), &s);
        if (st != 0)
            return st;
        if (!any || s < smallest)
            smallest = s;
        any = true;
    }
    *out = smallest;
    return 0;
}

// There are two ways to say no: status 0 with *valid false while a spanned level has no drive
// count yet, and -1 when a rule is broken. Callers must look at *valid as well as the status.
int UnCfgdVdOnFreshPd::validatePdLst(bool *valid) {
    *valid = false;
    if (!pdListListPtr_ || raidLevel_ == 255)
        return -1;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    Adapter *adp = nullptr;
    int st = rm->getAdapter(&adp);
    if (st != 0)
        return st;
    const bool multiSpan = adp->isMultiSpanRaidLevel(raidLevel_);
    if (multiSpan && pdPerSpan_ == 0)
        return 0;
    U8 minPds = 0, maxPds = 0, maxSpans = 0, minSpans = 0;
    if ((st = adp->getMinPdPerSpan(&minPds, raidLevel_)) != 0)
        return st;
    if ((st = adp->getMaxPdPerSpan(&maxPds, raidLevel_)) != 0)
        return st;
    if ((st = adp->getMaxSpanCount(&maxSpans, raidLevel_)) != 0)
        return st;
    if ((st = adp->getMinSpanCount(&minSpans, raidLevel_)) != 0)
        return st;
    bool enhanced = false;
    adp->isEnhancedRaid1Esupported(&enhanced);
    const U16 spans = pdListListPtr_->getCount();
    if ((spans < minSpans || spans > maxSpans) && !(isMirrorLevel(raidLevel_) && enhanced))
        return -1;
    for (U16 i = 0; i < spans; ++i) {
        PdList *span = pdListListPtr_->get(i);
        U16 n = span ? span->getCount() : 0;
        if (isMirrorLevel(raidLevel_) && (n & 1))
            return -1;
        // Spanned levels need the same count in each span, which lets getValidVdSizeForGvnSize
        // take n from the first one. Enhanced level 32 is exempt and is sized by its total number
        // of drives.
        if (multiSpan && !(enhanced && raidLevel_ == 32) && n != pdPerSpan_)
            return -1;
        if (n > maxPds || n < minPds)
            return -1;
    }
    *valid = true;
    return 0;
}

int UnCfgdVdOnFreshPd::getAvailableVdSize(U64 *out) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    Adapter *adp = nullptr;
    int st = rm->getAdapter(&adp);
    if (st != 0)
        return st;
    bool valid = false;
    st = validatePdLst(&valid);
    if (!valid)
        return st != 0 ? st : -1; // no size without valid spans
    U64 m = 0;
    st = getMinPdSzInAllLsts(pdListListPtr_, &m);
    if (st != 0)
        return st;
    bool srl03 = false;
    st = adp->isSRL03Supported(&srl03);
    if (st != 0)
        return st;
    U64 total = 0;
    for (U16 i = 0; i < pdListListPtr_->getCount(); ++i) {
        PdList *span = pdListListPtr_->get(i);
        if (!span)
            return -1;
        U64 size = 0;
        st = getMinPdSzIntheLst(span, &size);
        if (st != 0)
            return st;
        // Without SRL03 the smallest drive of the whole plan limits each span; with it each span
        // has its own limit. Level 33 with two spans of 3 drives, smallest 1024 and 512: 2 * 512
        // for each span makes 2048 without it, and 2048 + 1024 = 3072 with it.
        if (!srl03)
            size = m;
        U16 block = 0;
        for (U16 k = 0; k < span->getCount(); ++k)
            if (span->get(k)->getBlockSize(&block) == 0)
                break;
        U64 mask = 0;
        getPdBlkSzMask(&mask, block);
        size &= mask;
        // Levels 17 and 35 hold as much as 0 and 1 on fresh drives.
        const U8 sizedAs = raidLevel_ == 17 ? 0 : raidLevel_ == 35 ? 1 : raidLevel_;
        U64 capacity = 0;
        if (spanCapacity(sizedAs, span->getCount(), size, &capacity) != 0)
            return -1;
        total += capacity;
    }
    *out = total;
    return 0;
}

int UnCfgdVdOnFreshPd::getValidVdSizeForUsrGvnSize(U64 *out) {
    return validSizeForWanted(*this, raidLevel_, vdSizeToConfigure_, out);
}

int UnCfgdVdOnFreshPd::getValidVdSizeForGvnSize(U64 *out, U64 given) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    Adapter *adp = nullptr;
    rm->getAdapter(&adp);
    bool enhanced = false;
    if (adp)
        adp->isEnhancedRaid1Esupported(&enhanced);
    // These tests also keep the divisions further down from a divisor of 0, as they ensure at
    // least one span and one drive.
    if (raidLevel_ == 255 || !pdListListPtr_ || pdListListPtr_->getCount() == 0 || !pdListListPtr_->get(0) ||
        pdListListPtr_->get(0)->getCount() == 0)
        return -1;
    U16 block = 0;
    if (pdListListPtr_->get(0)->get(0)->getBlockSize(&block) != 0 || block == 0)
        block = 512;
    bool valid = false;
    int st = validatePdLst(&valid);
    if (!valid)
        return st != 0 ? st : -1;
    U64 mask = 0;
    getPdBlkSzMask(&mask, block);
    const U64 S = pdListListPtr_->getCount();
    const U64 perSpan = given / S;
    const U64 n = pdListListPtr_->get(0)->getCount();
    U64 T = 0;
    for (U16 i = 0; i < pdListListPtr_->getCount(); ++i)
        T += pdListListPtr_->get(i) ? pdListListPtr_->get(i)->getCount() : 0;
    // Enhanced mirrors are sized over all T drives, not span by span. For 6 drives, 1000 wanted
    // and strips of 128 blocks: 2000 / 6 = 333, rounded to 256, and 6 * 256 / 2 = 768.
    if (isMirrorLevel(raidLevel_) && enhanced && (S > 1 || T >= 3)) {
        U64 perDrive = (given * 2 / T) & mask;
        *out = (T * perDrive) / 2;
        return 0;
    }
    // One span is rounded and the result multiplied: 2000 over two level 33 spans of 4 drives is
    // 1000 each, 768 after rounding to strips of 128 blocks, and 1536 in all.
    U64 spanSize = 0;
    if (roundedSpanSize(raidLevel_, n, perSpan, mask, &spanSize) != 0)
        return -1;
    *out = S * spanSize;
    return 0;
}

int UnCfgdVdOnFreshPd::configValidtoCommit(bool *valid) {
    *valid = false;
    U64 available = 0;
    int st = getAvailableVdSize(&available);
    if (st != 0)
        return st;
    // No space at all is a plain no with status 0, while asking for more than there is counts as
    // an error.
    if (available == 0)
        return 0;
    if (vdSizeToConfigure_ > available)
        return -1;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    Adapter *adp = nullptr;
    st = rm->getAdapter(&adp);
    if (st != 0)
        return st;
    if (adp->isMultiSpanRaidLevel(raidLevel_)) {
        bool slicing = false;
        adp->isSlicingSupportedWithSpanning(&slicing);
        // Without slicing a spanned virtual drive has to take the whole space, so a smaller size
        // is refused. Levels with a single span may leave space free.
        if (!slicing && vdSizeToConfigure_ < available)
            return -1;
    }
    *valid = true;
    return 0;
}

// ---- planner on free space of a disk group ----

UnCfgdVdOnFreeSpOnPd::UnCfgdVdOnFreeSpOnPd(Controller *c, DiskGroup *dg, U8 strp, U8 cache, U8 wr, U8 rd, U8 bbu)
    : UnConfiguredVd(c, strp, cache, wr, rd, bbu, 0), dskGrpPtr_(dg), arrSpaceInfoPtr_(nullptr), isEVS_(0) {
    // The new virtual drive takes over the encryption type of the group's first one, or keeps 0 if
    // that cannot be read. The lookup needs dskGrpPtr_, which the initializer list has set by now.
    U8 enc = 0;
    if (getDGEncryptionType(&enc) == 0)
        encryptionType_ = enc;
}

// Follows the same rules as the planner for fresh drives. The group is kept by pointer, so it must
// outlive the plan.
UnCfgdVdOnFreeSpOnPd *UnCfgdVdOnFreeSpOnPd::create(Controller *controller, DiskGroup *dg) {
    if (!controller || !dg)
        return nullptr;
    RaidManager *rm = RaidManager::getInstance(controller);
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp)
        return nullptr;
    U8 strp = 0, cache = 0, rd = 0, wr = 0, bbu = 0;
    bool slicing = false, srl03 = false;
    if (adp->getDefaultStrpSz(&strp) != 0 || adp->getDefaultCachePolicy(&cache) != 0 ||
        adp->getDefaultRdPolicy(&rd) != 0 || adp->getDefaultWrPolicy(&wr) != 0 ||
        adp->getDefaultWriteCacheBadBBU(&bbu) != 0 || adp->isSlicingSupportedWithSpanning(&slicing) != 0 ||
        adp->isSRL03Supported(&srl03) != 0)
        return nullptr;
    if (slicing && srl03)
        return nullptr;
    return new UnCfgdVdOnFreeSpOnPd(controller, dg, strp, cache, wr, rd, bbu);
}

// The first virtual drive of the first array speaks for the whole group. An array that is not
// homogeneous, or a group without a virtual drive, gives -1.
int UnCfgdVdOnFreeSpOnPd::firstVd(VirtualDisk **out) {
    ReArrayList *arrays = nullptr;
    int st = dskGrpPtr_->getArrayList(&arrays);
    if (st != 0)
        return st;
    Array *first = arrays->getCount() ? arrays->get(0) : nullptr;
    if (!first || !first->ishomogeneous())
        return -1;
    VdList *vds = nullptr;
    st = first->getVdList(&vds);
    if (st != 0)
        return st;
    VirtualDisk *vd = vds->getCount() ? vds->get(0) : nullptr;
    if (!vd)
        return -1;
    *out = vd;
    return 0;
}

int UnCfgdVdOnFreeSpOnPd::getDGEncryptionType(U8 *out) {
    VirtualDisk *vd = nullptr;
    int st = firstVd(&vd);
    if (st != 0)
        return st;
    return vd->getEncryptionType(out);
}

int UnCfgdVdOnFreeSpOnPd::getDGFirstVD(VirtualDisk *) {
    VirtualDisk *vd = nullptr;
    return firstVd(&vd);
}

int UnCfgdVdOnFreeSpOnPd::getConfigurableRaidLevelList(RaidLevelList **out, bool) {
    Adapter *adp = adapter();
    if (!adp)
        return -1;
    bool enhanced = false;
    adp->isEnhancedRaid1Esupported(&enhanced);
    VirtualDisk *vd = nullptr;
    int st = firstVd(&vd);
    if (st != 0)
        return st;
    U8 prl = 0, depth = 0;
    if ((st = vd->getPrl(&prl)) != 0)
        return st;
    if ((st = vd->getSpanDepth(&depth)) != 0)
        return st;
    // Depth 1 keeps the plain level and other depths give the spanned code, so 5 with depth 2
    // becomes 33. A mirror on an enhanced adapter stays 1 whatever its depth.
    const bool spanned = depth != 1;
    U8 code;
    switch (prl) {
    case 0:
        code = spanned ? 36 : 0;
        break;
    case 1:
        code = (spanned && !enhanced) ? 32 : 1;
        break;
    case 5:
        code = spanned ? 33 : 5;
        break;
    case 6:
        code = spanned ? 34 : 6;
        break;
    default:
        return -1;
    }
    // The group's layout is fixed, so the list holds this one level. Storing it here also readies
    // the size methods, which refuse 255.
    raidLevel_ = code;
    RaidLevelList *list = new RaidLevelList(4);
    list->add(code);
    *out = list;
    return 0;
}

int UnCfgdVdOnFreeSpOnPd::getConfigurableFreeSpaceList(ArraySpaceInfoList **out) {
    if (!out)
        return -1;
    ReArrayList *arrays = nullptr;
    int st = dskGrpPtr_->getArrayList(&arrays);
    if (st != 0)
        return st;
    ArrayHmg *first = arrays->getCount() ? dynamic_cast<ArrayHmg *>(arrays->get(0)) : nullptr;
    if (!first)
        return -1;
    st = first->getFreeSpaceInfo(out);
    if (st != 0)
        return st;
    // The block counts are thrown away; the loop only makes sure that each extent can be measured.
    // *out is set by then and still holds the list if this fails.
    for (U16 i = 0; i < (*out)->getCount(); ++i) {
        if (!(*out)->get(i))
            return -1;
        U64 blocks = 0;
        st = first->getFullSpaceInElement((*out)->get(i), &blocks);
        if (st != 0)
            return st;
    }
    return 0;
}

int UnCfgdVdOnFreeSpOnPd::getArrSpaceInfo(ArraySpaceInfo **out) {
    if (!out)
        return -1;
    *out = arrSpaceInfoPtr_;
    return 0;
}

// Keeps the bare pointer, so the list the extent came from must not be freed while the plan is in
// use. getAvailableVdSize refuses until an extent is set.
int UnCfgdVdOnFreeSpOnPd::setArrSpaceInfo(ArraySpaceInfo *extent) {
    if (!extent)
        return -1;
    arrSpaceInfoPtr_ = extent;
    return 0;
}

U16 UnCfgdVdOnFreeSpOnPd::groupBlockSize() {
    U16 block = 0;
    ReArrayList *arrays = nullptr;
    if (dskGrpPtr_->getArrayList(&arrays) != 0)
        return 0;
    for (U16 i = 0; i < arrays->getCount(); ++i) {
        PdList *pds = nullptr;
        if (!arrays->get(i) || arrays->get(i)->getPdList(&pds) != 0 || !pds)
            continue;
        for (U16 k = 0; k < pds->getCount(); ++k) {
            U16 b = 0;
            if (pds->get(k)->getBlockSize(&b) == 0) {
                // Leaves the inner loop only, so the next array is still asked and its answer, if
                // any, is the one kept. The result is 0 if no drive answers, and the mask then is
                // the one for blocks other than 4096.
                block = b;
                break;
            }
        }
    }
    return block;
}

int UnCfgdVdOnFreeSpOnPd::getAvailableVdSize(U64 *out) {
    if (!arrSpaceInfoPtr_ || !dskGrpPtr_ || raidLevel_ == 255)
        return -1;
    ReArrayList *arrays = nullptr;
    int st = dskGrpPtr_->getArrayList(&arrays);
    if (st != 0)
        return st;
    U64 mask = 0;
    getPdBlkSzMask(&mask, groupBlockSize());
    // The one extent counts for every drive of every array, which relies on matching free space
    // across the group. With code 7 and 512-byte blocks an extent of 1000 rounds to 896, and two
    // level 33 arrays of 4 drives give 2 * 3 * 896 = 5376.
    const U64 e = arrSpaceInfoPtr_->getNumberOfBlocks() & mask;
    U64 total = 0;
    for (U16 i = 0; i < arrays->getCount(); ++i) {
        PdList *pds = nullptr;
        st = drivesOfArray(arrays, i, &pds);
        if (st != 0)
            return st;
        U64 capacity = 0;
        if (spanCapacity(raidLevel_, pds->getCount(), e, &capacity) != 0)
            return -1;
        total += capacity;
    }
    *out = total;
    return 0;
}

int UnCfgdVdOnFreeSpOnPd::getValidVdSizeForUsrGvnSize(U64 *out) {
    return validSizeForWanted(*this, raidLevel_, vdSizeToConfigure_, out);
}

int UnCfgdVdOnFreeSpOnPd::getValidVdSizeForGvnSize(U64 *out, U64 given) {
    if (raidLevel_ == 255)
        return -1;
    Adapter *adp = adapter();
    if (!adp)
        return -1;
    bool enhanced = false;
    adp->isEnhancedRaid1Esupported(&enhanced);
    VirtualDisk *vd = nullptr;
    ReArrayList *arrays = nullptr;
    int st = dskGrpPtr_->getArrayList(&arrays);
    if (st != 0)
        return st;
    // The virtual drive itself is not used, but the call fails for a group without arrays and so
    // keeps A from being 0 in the division below.
    if (firstVd(&vd) != 0)
        return -1;
    const U64 A = arrays->getCount();
    U64 mask = 0;
    getPdBlkSzMask(&mask, groupBlockSize());
    const U64 perSpan = given / A;
    U64 T = 0;
    const bool mirror = isMirrorLevel(raidLevel_);
    // The total has to be known before the main loop, because each array's part of an enhanced
    // mirror depends on all drives together.
    if (enhanced && mirror)
        for (U16 i = 0; i < arrays->getCount(); ++i) {
            PdList *pds = nullptr;
            st = drivesOfArray(arrays, i, &pds);
            if (st != 0)
                return st;
            T += pds->getCount();
        }
    U64 total = 0;
    for (U16 i = 0; i < arrays->getCount(); ++i) {
        PdList *pds = nullptr;
        st = drivesOfArray(arrays, i, &pds);
        if (st != 0)
            return st;
        const U64 n = pds->getCount();
        if (n == 0)
            return -1;
        // With three arrays of 2 drives, 1000 wanted and strips of 128 blocks, 2000 / 6 = 333
        // rounds to 256, each array adds 2 * 256 / 2 = 256, and the sum is 768.
        if (mirror && enhanced && (A > 1 || T >= 3)) {
            total += (n * ((given * 2 / T) & mask)) / 2;
            continue;
        }
        U64 spanSize = 0;
        if (roundedSpanSize(raidLevel_, n, perSpan, mask, &spanSize) != 0)
            return -1;
        total += spanSize;
    }
    *out = total;
    return 0;
}

int UnCfgdVdOnFreeSpOnPd::configValidtoCommit(bool *valid) {
    *valid = false;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    Adapter *adp = nullptr;
    int st = rm->getAdapter(&adp);
    if (st != 0)
        return st;
    U64 available = 0;
    st = getAvailableVdSize(&available);
    if (st != 0)
        return st;
    // When both conditions hold, the range test is skipped, but the exact match further down still
    // applies.
    if (!(adp->isCtrlKestoTessarid() && isEVS_)) {
        if (vdSizeToConfigure_ > available || vdSizeToConfigure_ == 0)
            return -1;
    }
    U64 validSize = 0;
    st = getValidVdSizeForUsrGvnSize(&validSize);
    if (st != 0)
        return st;
    // The size must be one the layout holds exactly, so put the result of
    // getValidVdSizeForUsrGvnSize into the plan first. In the 5376 example a wish of 5000 means
    // 2500 per array and 833 per drive, rounded to 768, so 4608 is accepted and 5000 is refused.
    if (vdSizeToConfigure_ != validSize)
        return -1;
    if (adp->isMultiSpanRaidLevel(raidLevel_)) {
        bool slicing = false;
        adp->isSlicingSupportedWithSpanning(&slicing);
        // A plan on free space is one more slice of the group's drives, so a spanned level needs
        // slicing support whatever the size. The planner for fresh drives asks for it only when
        // space would be left over.
        if (!slicing)
            return -1;
    }
    *valid = true;
    return 0;
}
