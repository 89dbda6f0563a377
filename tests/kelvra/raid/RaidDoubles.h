/*
 * Fakes the firmware side of the RAID code in two layers. The lower layer is made by macros: an
 * .inc list of operations is included inside a class body and expands there to overrides. The
 * upper layer replaces some of those overrides and answers from public fields or a settings
 * struct. The entry point is the RmData double, which hands out the adapter, the drives, the
 * configuration and the enclosures from a BackEndContent that the test fills. It keeps a pointer
 * to that content, so the content must outlive it, and later changes to the content show in later
 * calls.
 */
#pragma once
// Test doubles of the RAID data interfaces and of the RAID-manager back end:
// every operation answers a default value; the few a test needs are set
// through fields.
#include <cstring>
#include <map>

#include "Controller.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "json/elements.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// R() value-initialises, so a status is 0, a bool false and a pointer null.
template <typename R>
R defaultAnswer() {
    return R();
}

// P arrives with its own parentheses, so N P forms the signature; A is not used. Out parameters
// stay as the caller set them: an operation that no test class overrides reports status 0 without
// having written a result.
#define KV_DOUBLE_OP(R, N, P, A)                                                                                       \
    R N P override { return defaultAnswer<R>(); }

class AdapterDouble : public AdapterData {
public:
    explicit AdapterDouble(Controller *c) : AdapterData(c, nullptr) {}
// Both kinds of entry get the same default override. The macros must exist before the include,
// which expands them in the class body.
#define KV_OP KV_DOUBLE_OP
#define KV_OP_DATA_ONLY KV_DOUBLE_OP
#include "AdapterDataOps.inc"
#undef KV_OP
#undef KV_OP_DATA_ONLY
};

// The settings of a controller the model asks about.
struct AdapterSettings {
    bool enclExt = false, partnerIds = true, enhanced1E = false, srl03 = true;
    bool mixHddSsd = false, mixSsd = false, mixInLd = false;
    U8 maxVd = 64;
    int oem = 0;
    bool slicing = false;
    U8 defaultStrip = 7;
    // Per RAID level: min and max drives per span, min and max spans, multi-span.
    struct Limits {
        U8 minPds, maxPds, minSpans, maxSpans;
        bool multiSpan;
    };
    // Empty by default, so no RAID level is known: limit fails for any level and the supported
    // list has no entries.
    std::map<U8, Limits> levels;
};

// Keeps a copy of the settings, so a test fills AdapterSettings before the adapter is created; a
// later change does not reach an existing adapter.
class TestAdapter : public AdapterDouble {
public:
    TestAdapter(Controller *c, const AdapterSettings &s) : AdapterDouble(c), s_(s) {}
    bool isSupportEnclExt() override { return s_.enclExt; }
    int isEnclPartnerDevIdSupported(bool *b) override {
        *b = s_.partnerIds;
        return 0;
    }
    int isEnhancedRaid1Esupported(bool *b) override {
        *b = s_.enhanced1E;
        return 0;
    }
    int isSRL03Supported(bool *b) override {
        *b = s_.srl03;
        return 0;
    }
    int isAllowHDDSSDMix(bool *b) override {
        *b = s_.mixHddSsd;
        return 0;
    }
    int isAllowSSDMixInLd(bool *b) override {
        *b = s_.mixSsd;
        return 0;
    }
    int isAllowMixInLd(bool *b) override {
        *b = s_.mixInLd;
        return 0;
    }
    int getMaxAllowedVd(U8 *v) override {
        *v = s_.maxVd;
        return 0;
    }
    int getOem(int *v) override {
        *v = s_.oem;
        return 0;
    }
    int isSlicingSupportedWithSpanning(bool *b) override {
        *b = s_.slicing;
        return 0;
    }
    int getDefaultStrpSz(U8 *v) override {
        *v = s_.defaultStrip;
        return 0;
    }
    int getDefaultWrPolicy(U8 *v) override {
        *v = 1;
        return 0;
    }
    // Makes a new list on each call. The map walks its keys in ascending order, so levels entered
    // as 5, 0, 1 come out as 0, 1, 5.
    int getSupportedRaidLevels(RaidLevelList **out) override {
        RaidLevelList *l = new RaidLevelList(4);
        for (const auto &kv : s_.levels)
            l->add(kv.first);
        *out = l;
        return 0;
    }
    // Serves the four getters below; which selects the field, and a value other than 0, 1 or 2
    // means maxSpans. An unknown level gives -1 and leaves *v untouched.
    int limit(U8 level, U8 *v, int which) {
        auto it = s_.levels.find(level);
        if (it == s_.levels.end())
            return -1;
        const AdapterSettings::Limits &l = it->second;
        *v = which == 0 ? l.minPds : which == 1 ? l.maxPds : which == 2 ? l.minSpans : l.maxSpans;
        return 0;
    }
    int getMinPdPerSpan(U8 *v, U8 level) override { return limit(level, v, 0); }
    int getMaxPdPerSpan(U8 *v, U8 level) override { return limit(level, v, 1); }
    int getMinSpanCount(U8 *v, U8 level) override { return limit(level, v, 2); }
    int getMaxSpanCount(U8 *v, U8 level) override { return limit(level, v, 3); }
    // An unknown level counts as not multi-span here, whereas limit reports it as an error.
    bool isMultiSpanRaidLevel(U8 level) override {
        auto it = s_.levels.find(level);
        return it != s_.levels.end() && it->second.multiSpan;
    }

private:
    AdapterSettings s_;
};

struct TestPdId : PhysicalDeviceId {};

class PdDouble : public PdData {
public:
    explicit PdDouble(Controller *c) : PdData(c, new TestPdId()) {}
#define KV_OP KV_DOUBLE_OP
// These entries carry one more argument, F, which is dropped: the override is declared under N.
#define KV_OP_AS(R, N, F, P, A) KV_DOUBLE_OP(R, N, P, A)
#include "PdDataOps.inc"
#undef KV_OP
#undef KV_OP_AS
};

// The fields are read at call time, so a test can change a drive after its element is built and
// the next query sees the new value.
class TestPd : public PdDouble {
public:
    TestPd(Controller *c, U16 id, U16 encl, U8 slot) : PdDouble(c), deviceId(id), enclId(encl), slotNo(slot) {}
    U16 deviceId, enclId;
    U8 slotNo;
    U8 devType = 0, intf = 2, media = 0;
    U16 state = 0, blockSize = 512;
    U64 size = 1000000;
    bool configurable = true, missing = false, foreign = false;
    int doesPdContainFrnCfg(bool *v) override {
        *v = foreign;
        return 0;
    }
    int getDeviceId(U16 *v) override {
        *v = deviceId;
        return 0;
    }
    int getEnclDeviceId(U16 *v) override {
        *v = enclId;
        return 0;
    }
    int getSlotNumber(U8 *v) override {
        *v = slotNo;
        return 0;
    }
    int getDeviceType(U8 *v) override {
        *v = devType;
        return 0;
    }
    int getFwState(U16 *v) override {
        *v = state;
        return 0;
    }
    int getCoercedSize(U64 *v) override {
        *v = size;
        return 0;
    }
    int getDeviceInterface(U8 *v) override {
        *v = intf;
        return 0;
    }
    int getPhyDeviceType(U8 *v) override {
        *v = media;
        return 0;
    }
    int isConfigurable(bool *v) override {
        *v = configurable;
        return 0;
    }
    int getBlockSize(U16 *v) override {
        *v = blockSize;
        return 0;
    }
    int isPdMissing(bool *v) override {
        *v = missing;
        return 0;
    }
    int isPDPIEligibile(U16 *v) override {
        *v = 1;
        return 0;
    }
    int PdInfo(json::Object &o) override;
};

// The base takes a U8 while target keeps 16 bits: for target 300 the base gets 44, but getTargetId
// and the comparison still use 300.
struct TestVdId : VdId {
    explicit TestVdId(U16 t) : VdId(static_cast<U8>(t)), target(t) {}
    U16 getTargetId() const override { return target; }
    bool operator==(const VdId &o) const override { return o.getTargetId() == target; }
    U16 target;
};

class VdDouble : public VdData {
public:
    VdDouble(Controller *c, U16 target) : VdData(c, new TestVdId(target)) {}
#define KV_OP KV_DOUBLE_OP
#include "VdDataOps.inc"
#undef KV_OP
};

class TestVd : public VdDouble {
public:
    TestVd(Controller *c, U16 target, U8 level, U64 size, U8 drivesPerSpan, U64 start = 0, U8 depth = 1)
        : VdDouble(c, target), prl(level), sz(size), perSpan(drivesPerSpan), startBlock(start), spanDepth(depth) {}
    U8 prl;
    // Size of the whole virtual disk, not one drive's share: a RAID 5 of 3000 on 4 drives takes
    // 1000 blocks on each drive.
    U64 sz;
    U8 perSpan;
    U64 startBlock;
    U8 spanDepth;
    U8 srl = 0, state = 3;
    SpanList *spans = nullptr;
    int getPrl(U8 *v) override {
        *v = prl;
        return 0;
    }
    int getSrl(U8 *v) override {
        *v = srl;
        return 0;
    }
    int getSize(U64 *v) override {
        *v = sz;
        return 0;
    }
    int getNumDrivesPerSpan(U8 *v) override {
        *v = perSpan;
        return 0;
    }
    int getStartBlock(U64 *v) override {
        *v = startBlock;
        return 0;
    }
    int getSpanDepth(U8 *v) override {
        *v = spanDepth;
        return 0;
    }
    int getState(U8 *v) override {
        *v = state;
        return 0;
    }
    int getVdInfo(json::Object &o) override;
    // Hands out the test's own list, not a copy, so that list must live as long as the disk may be
    // asked for it. Until a test sets spans the answer is -1.
    int getSpanList(SpanList **v) override {
        if (!spans)
            return -1;
        *v = spans;
        return 0;
    }
};

struct TestArrayId : ArrayId {};

class TestArrayData : public ArrayData {
public:
    TestArrayData(Controller *c, U64 s, U16 r) : ArrayData(c, new TestArrayId()), size(s), ref(r) {}
    U64 size;
    U16 ref;
    bool missing = false;
    U8 maxVd = 16;
    int getSize(U64 *v) override {
        *v = size;
        return 0;
    }
    int getArrRef(U16 *v) override {
        *v = ref;
        return 0;
    }
    int getMaxVdAllowedOnArray(U8 *v) override {
        *v = maxVd;
        return 0;
    }
    int isArrMissing(bool *v) override {
        *v = missing;
        return 0;
    }
    // Stores the requested size, so a later getSize reports it.
    int reSizeArray(U64 *v) override {
        size = *v;
        return 0;
    }
};

// Both answers are fixed at false, which a spare report shows as "No" under Revertible.
class TestSpareData : public SpareData {
public:
    explicit TestSpareData(Controller *c) : SpareData(c, nullptr) {}
    int isEnclAffinity(bool *v) override {
        *v = false;
        return 0;
    }
    int isRevertible(bool *v) override {
        *v = false;
        return 0;
    }
};

class TestSpanData : public SpanData {
public:
    explicit TestSpanData(Controller *c) : SpanData(c, nullptr) {}
    int getStartBlock(U64 *v) override {
        *v = 0;
        return 0;
    }
    int getNumberOfBlocks(U64 *v) override {
        *v = 0;
        return 0;
    }
};

// What a back-end double hands out; owned by the test.
struct BackEndContent {
    AdapterSettings adapter;
    PdList *uncfg = nullptr;
    RmCfg *cfg = nullptr; // handed over on the first getRmCfg
    U8 vdCount = 0;
    // Value-initialised, so count starts at 0 and a test can append records.
    TZ_ENCL_LIST enclList{};
    TZ_ENCL_LIST_EXT *extList = nullptr; // copied on each request
    U32 extListSize = 0;
    std::map<U16, U16> partnerOf;
    // Status returned by configAllowed, which sets its flag to true whatever this value is.
    int configAllowedAnswer = 0;
};

class RmDataDouble : public RmData {
public:
    RmDataDouble(Controller *c, BackEndContent *content) : RmData(c), content_(content) {}

protected:
    BackEndContent *content_;

public:
#define KV_OP KV_DOUBLE_OP
#include "RmDataOps.inc"
#undef KV_OP
};

class TestRmData : public RmDataDouble {
public:
    TestRmData(Controller *c, BackEndContent *content) : RmDataDouble(c, content) {}
    int createAdapter(Adapter **out) override {
        TestAdapter *d = new TestAdapter(controllerPtr_, content_->adapter);
        *out = static_cast<Adapter *>(Adapter::create(d, controllerPtr_));
        return 0;
    }
    // Wraps the same drive elements in a new list on each call. A null uncfg gives an empty list
    // with status 0, not a failure.
    int getUncfgPdList(PdList **out) override {
        PdList *l = new PdList(4);
        for (U16 i = 0; content_->uncfg && i < content_->uncfg->getCount(); ++i)
            l->add(content_->uncfg->get(i));
        *out = l;
        return 0;
    }
    // Fails without touching the out parameter, unlike getUncfgPdList, which answers an empty list
    // when there is nothing to offer.
    int getSystemPdList(PdList **) override { return -1; }
    int getRmCfg(RmCfg **out) override {
        if (!content_->cfg)
            return -1;
        *out = content_->cfg;
        // Clearing the pointer passes ownership to the caller, so a second request gets -1 unless
        // the test has set a new configuration.
        content_->cfg = nullptr;
        return 0;
    }
    int getVdCount(U16 *v) override {
        *v = content_->vdCount;
        return 0;
    }
    int configAllowed(bool *allowed) override {
        *allowed = true;
        return content_->configAllowedAnswer;
    }
    int configAllowedOnDg(DiskGroup *, bool *allowed) override {
        *allowed = true;
        return 0;
    }
    int getEnclListInfo(TZ_ENCL_LIST *out) override {
        *out = content_->enclList;
        return 0;
    }
    // Copies the variable-length list as raw bytes, so nothing the caller does to its copy reaches
    // the test's buffer. extListSize has to cover the whole list, or the copy ends early.
    int getTzExtEnclList(TZ_ENCL_LIST_EXT **out) override {
        U8 *copy = new U8[content_->extListSize]();
        std::memcpy(copy, content_->extList, content_->extListSize);
        *out = reinterpret_cast<TZ_ENCL_LIST_EXT *>(copy);
        return 0;
    }
    // count is asked first because operator[] would insert an entry for an unknown id. An id
    // without a partner gets 0xFFFF, and no other field of *out is written.
    int getEnclPDInfo(U16 deviceId, TZ_PD_INFO *out) override {
        out->enclPartnerDeviceId = content_->partnerOf.count(deviceId) ? content_->partnerOf[deviceId] : 0xFFFF;
        return 0;
    }
};

// Defined outside the class in a header, so it must be inline to be included from more than one
// source file.
inline int TestPd::PdInfo(json::Object &o) {
    o["EID:Slt"] = json::String(std::to_string(enclId) + ":" + std::to_string(slotNo));
    o["DID"] = json::String(std::to_string(deviceId));
    // Only 24 reads as "Onln"; other states, such as the 17 and 20 some tests set, read as
    // "UGood".
    o["State"] = json::String(state == 24 ? "Onln" : "UGood");
    o["Size"] = json::String("SZ" + std::to_string(size));
    return 0;
}

inline int TestVd::getVdInfo(json::Object &o) {
    // Level 1 with more than one span is shown as RAID10; otherwise the level number is appended,
    // so 5 gives "RAID5".
    o["TYPE"] = json::String(prl == 1 && spanDepth > 1 ? "RAID10" : "RAID" + std::to_string(prl));
    o["State"] = json::String(state == 3 ? "Optl" : "Dgrd");
    return 0;
}

#pragma GCC diagnostic pop
