// The element facades forward every data-interface operation unchanged; a
// recording double of each interface is built from the same operation lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdapterData.h"
#include "PdData.h"
#include "VdData.h"

namespace {

// The log and both counters are globals because a facade deletes its double, and the results are
// still read after that.
std::vector<std::string> gCalls;
int gIdsDeleted = 0;
int gDataDeleted = 0;

struct CountedId : PhysicalDeviceId {
    ~CountedId() override { ++gIdsDeleted; }
};

// The base class receives only the low byte, while target keeps all 16 bits: 0x0105 would give the
// base 5 and getTargetId() 0x0105. Equality goes through the virtual getter, so it compares the
// full value.
struct TestVdId : VdId {
    explicit TestVdId(U16 t) : VdId(static_cast<U8>(t)), target(t) {}
    ~TestVdId() override { ++gIdsDeleted; }
    U16 getTargetId() const override { return target; }
    bool operator==(const VdId &o) const override { return o.getTargetId() == target; }
    U16 target;
};

// The recording doubles ignore the arguments they are given.
#pragma GCC diagnostic ignored "-Wunused-parameter"

template <typename R>
R answer() {
    // Value-initialises the result, so a status is 0, a flag false and a pointer null. For void,
    // R() is a valid void expression, which lets one macro body serve all return types.
    return R();
}

// The three settable fields have no effect here; SscAdapter reads them in its overrides.
class AdapterDouble : public AdapterData {
public:
    AdapterDouble() : AdapterData(nullptr, nullptr) {}
    ~AdapterDouble() override { ++gDataDeleted; }
    U16 maxSsc = 0, curSsc = 0;
    int sscStatus = 0;

// Expanded once for each entry of the included list: return type, name, parenthesised parameters
// and call arguments, the last unused here. Because of override, an entry that no longer matches a
// virtual method of the interface fails to compile. Overloads log the same text, since only the
// name is recorded.
#define KV_OP(R, N, P, A)                                                                                              \
    R N P override {                                                                                                   \
        gCalls.push_back(#N);                                                                                          \
        return answer<R>();                                                                                            \
    }
// Entries under this macro are operations of the interface too, so they get the same recording
// override.
#define KV_OP_DATA_ONLY(R, N, P, A) KV_OP(R, N, P, A)
#include "AdapterDataOps.inc"
#undef KV_OP
#undef KV_OP_DATA_ONLY
};

class PdDouble : public PdData {
public:
    // The id is handed over to PdData and goes with it, which is what gIdsDeleted proves.
    PdDouble() : PdData(nullptr, new CountedId()) {}
    ~PdDouble() override { ++gDataDeleted; }
#define KV_OP(R, N, P, A)                                                                                              \
    R N P override {                                                                                                   \
        gCalls.push_back(#N);                                                                                          \
        return answer<R>();                                                                                            \
    }
// The extra argument F is ignored: the double records N, the data interface's name, even where the
// facade calls the operation something else.
#define KV_OP_AS(R, N, F, P, A) KV_OP(R, N, P, A)
#include "PdDataOps.inc"
#undef KV_OP
#undef KV_OP_AS
};

class VdDouble : public VdData {
public:
    VdDouble() : VdData(nullptr, new TestVdId(5)) {}
    ~VdDouble() override { ++gDataDeleted; }
#define KV_OP(R, N, P, A)                                                                                              \
    R N P override {                                                                                                   \
        gCalls.push_back(#N);                                                                                          \
        return answer<R>();                                                                                            \
    }
#include "VdDataOps.inc"
#undef KV_OP
};

class FacadeTest : public ::testing::Test {
protected:
    // Tests compare the whole log with an exact list, so calls left from an earlier test would
    // fail the next one.
    void SetUp() override {
        gCalls.clear();
        gIdsDeleted = gDataDeleted = 0;
    }
};

TEST_F(FacadeTest, AdapterForwardsUnderTheSameName) {
    // On success the facade owns the double, so deleting e is enough. The null id is the one
    // AdapterDouble passed to its base.
    RaidElement *e = Adapter::create(new AdapterDouble(), nullptr);
    ASSERT_NE(nullptr, e);
    Adapter *a = static_cast<Adapter *>(e);
    EXPECT_EQ(nullptr, a->getId());
    U16 seq = 0;
    bool b = false;
    EXPECT_EQ(0, a->getseqNum(&seq));
    EXPECT_EQ(0, a->isEnclPartnerDevIdSupported(&b));
    EXPECT_FALSE(a->isSupportEnclExt());
    a->setPersonality(1);
    a->setPersonality(1, 2);
    std::vector<std::string> want = {"getseqNum", "isEnclPartnerDevIdSupported", "isSupportEnclExt", "setPersonality",
                                     "setPersonality"};
    EXPECT_EQ(want, gCalls);
    delete e;
    EXPECT_EQ(1, gDataDeleted);
}

TEST_F(FacadeTest, AdapterCreateNeedsAnAdapterDataObject) {
    EXPECT_EQ(nullptr, Adapter::create(nullptr, nullptr));
    // Data of the wrong kind is refused with null and not taken over, so the caller still has to
    // delete it.
    PdDouble *pd = new PdDouble();
    EXPECT_EQ(nullptr, Adapter::create(pd, nullptr));
    delete pd;
}

TEST_F(FacadeTest, DriveFacadeRenamesRemoveSpareAndKeepsItsLinks) {
    RaidElement *e = PhysicalDevice::create(new PdDouble(), nullptr);
    ASSERT_NE(nullptr, e);
    PhysicalDevice *pd = static_cast<PhysicalDevice *>(e);
    // Made-up addresses, good only for comparing: the drive must neither follow nor delete its
    // array. Starting got at 0x1 proves that getArray() really writes null when no array is
    // assigned.
    Array *arr = reinterpret_cast<Array *>(0x1000);
    Array *got = reinterpret_cast<Array *>(0x1);
    EXPECT_EQ(0, pd->getArray(&got));
    EXPECT_EQ(nullptr, got);
    pd->assignArray(arr);
    // A second assignment replaces the first.
    pd->assignArray(reinterpret_cast<Array *>(0x2000));
    EXPECT_EQ(0, pd->getArray(&got));
    EXPECT_EQ(reinterpret_cast<Array *>(0x2000), got);
    EXPECT_EQ(0, pd->removeSpare());
    U16 id;
    pd->getDeviceId(&id);
    // assignArray() and getArray() leave no entry, as the facade answers them itself.
    // removeSpare() shows up as removeHsp.
    EXPECT_EQ((std::vector<std::string>{"removeHsp", "getDeviceId"}), gCalls);
    delete e;
    EXPECT_EQ(1, gDataDeleted);
    EXPECT_EQ(1, gIdsDeleted);
}

TEST_F(FacadeTest, VirtualDiskForwardsOverloadsAndOwnsItsId) {
    RaidElement *e = VirtualDisk::create(new VdDouble(), nullptr);
    ASSERT_NE(nullptr, e);
    VirtualDisk *vd = static_cast<VirtualDisk *>(e);
    // Left unset on purpose of the call alone: the double neither reads nor writes its arguments.
    U64 size, data, parity;
    vd->getSize(&size);
    vd->getSize(data, parity);
    EXPECT_EQ((std::vector<std::string>{"getSize", "getSize"}), gCalls);
    // getId() lends the object the data owns, so a display id set through it is seen at once. The
    // pointer is dead after delete e.
    VdId *id = static_cast<VdId *>(vd->getId());
    EXPECT_EQ(5, id->getDisplayId());
    id->setDisplayId(7);
    EXPECT_EQ(7, id->getDisplayId());
    delete e;
    EXPECT_EQ(1, gDataDeleted);
    EXPECT_EQ(1, gIdsDeleted);
}

// These overrides replace the recording ones, so their calls are not logged. When sscStatus is
// nonzero the output is left untouched.
class SscAdapter : public AdapterDouble {
public:
    int getMaxConfigurableSSCSize(U16 *v) override {
        if (sscStatus)
            return sscStatus;
        *v = maxSsc;
        return 0;
    }
    int getCurrentSSCSize(U16 *v) override {
        *v = curSsc;
        return 0;
    }
};

TEST_F(FacadeTest, SsdCacheSupportFlags) {
    struct Case {
        U16 maxSize, current;
        int status;
        U8 supported, atMax;
    };
    // Support needs a successful status, a nonzero maximum and a current size not above it. 100 of
    // 100 is supported and at the maximum; 150 of 100 clears both flags, as does status 5 with
    // otherwise good sizes.
    const Case cases[] = {
        {0, 0, 0, 0, 0}, {100, 10, 0, 1, 0}, {100, 100, 0, 1, 1}, {100, 150, 0, 0, 0}, {100, 10, 5, 0, 0},
    };
    for (const Case &c : cases) {
        SscAdapter *d = new SscAdapter();
        d->maxSsc = c.maxSize;
        d->curSsc = c.current;
        d->sscStatus = c.status;
        RaidElement *e = Adapter::create(d, nullptr);
        // Starting both at 9 shows that each flag is written even when the answer is 0. The call
        // itself returns 0 even if the size request failed.
        U8 s = 9, m = 9;
        EXPECT_EQ(0, static_cast<Adapter *>(e)->isSSCSupported(&s, &m));
        EXPECT_EQ(c.supported, s) << c.maxSize << "/" << c.current;
        EXPECT_EQ(c.atMax, m) << c.maxSize << "/" << c.current;
        delete e;
    }
}

} // namespace
