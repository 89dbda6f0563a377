// Snapshots, views, virtual-function maps and the configuration snapshot of a
// given record, through the RAID manager and the back end over the simulated
// firmware.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "SimRig.h"
#include "TzStructs.h"

namespace {

// Target 0 takes snapshots (four copies, three views), 1 does not; 2 is a
// second drive on its own array. No spares follow the logical drives.
std::string snapScenario(const std::string &faults = "") {
    // `faults` is a comma-separated run of rule objects; they are wrapped in a list here, and an
    // empty string adds no "faults" key. Expected values below follow from this text: the clock of
    // 5000 dates the first copy, vfCount 2 gives the default map two functions, and sequence
    // numbers 5 and 7 belong to targets 0 and 2. Target 1 states none and reads back as 1.
    return std::string(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
  "fwClock": 5000, "vfCount": 2,
  "enclosures": [{"deviceId": 252, "slotCount": 8}],
  "drives": [
    {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
    {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
    {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000},
    {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 2000000}],
  "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}, {"ref": 1, "size": 2000000, "drives": [12, 13]}],
  "vds": [
    {"targetId": 0, "name": "base", "raid": 1, "drivesPerSpan": 2, "seqNum": 5,
     "snapshot": {"maxPits": 4, "maxViews": 3, "repository": 2, "repositoryBlocks": 500000},
     "spans": [{"start": 0, "blocks": 1000000, "array": 0}]},
    {"targetId": 1, "name": "plain", "raid": 0, "drivesPerSpan": 2,
     "spans": [{"start": 1000000, "blocks": 1000000, "array": 0}]},
    {"targetId": 2, "name": "repo", "raid": 1, "drivesPerSpan": 2, "seqNum": 7,
     "spans": [{"start": 0, "blocks": 2000000, "array": 1}]}]}])") +
           (faults.empty() ? "" : R"(, "faults": [)" + faults + "]") + "}";
}

// A negative viewTarget asks for a copy alone; otherwise flag 1 is set and the view gets that
// target id. The record is zeroed first, so the time fields the firmware fills in start at 0 and
// the source's sequence number stays 0.
TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS params(U8 source, int viewTarget, const char *description = "") {
    TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS p;
    std::memset(&p, 0, sizeof p);
    p.ldRef.targetId = source;
    if (viewTarget >= 0) {
        p.flags = 1;
        p.viewLdRef.targetId = static_cast<U8>(viewTarget);
    }
    // Copying at most one byte less than the field leaves the last zero byte in place, so a long
    // description is cut but still terminated.
    std::strncpy(p.description, description, sizeof p.description - 1);
    return p;
}

// Releases records from getSnapshotInfo and getViewList, which are raw storage to be given back
// with ::operator delete. Taking void * lets one deleter serve both types. The affiliation list is
// released with free() instead, and the two must not be swapped.
struct AllInfoFree {
    void operator()(void *p) const { ::operator delete(p); }
};

class SnapshotOps : public SimRig {
protected:
    // A new session on `json` alone: no state, no journal.
    RaidManager *fresh(const std::string &json) {
        // The old session ends before its files go, and the new scenario is opened after that.
        // Without the removal, copies and maps from one table row would carry over to the next,
        // and lengths() would count earlier requests. A file that does not exist yet is no
        // problem, as the result of remove() is ignored.
        close();
        std::remove(root.at("/parvelsim/state.json").c_str());
        std::remove(root.at("/parvelsim/journal.log").c_str());
        open(json);
        return manager(0);
    }
    // Keeps both the state and the journal, so last() and lengths() still see requests from before
    // the restart. The previous manager is released by close(), so callers must replace their
    // pointer with the one returned here.
    RaidManager *again() {
        reopen();
        return manager(0);
    }
    // The lengths of every request with `opcode`, in order, comma-separated.
    std::string lengths(const std::string &opcode) {
        // The tab after the opcode ends the match at the whole field. A probe followed by a full
        // read gives, for example, "288,1072", and no request at all gives an empty string, so one
        // comparison checks number, order and size of the requests.
        std::string s;
        for (const std::string &l : journal())
            if (l.find("opcode=" + opcode + "\t") != std::string::npos)
                s += (s.empty() ? "" : ",") + field(l, "len");
        return s;
    }
    std::string mbox(const std::string &opcode) { return field(last(opcode), "mbox"); }
    // The record is local, so the times the firmware writes into it are lost; tests that check
    // them call takeSnapshot themselves.
    int take(RaidManager *rm, U8 source, int viewTarget, const char *description = "") {
        TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS p = params(source, viewTarget, description);
        return rm->takeSnapshot(source, &p, sizeof p);
    }
    // Returns 0xFF when no record came back, which cannot be mistaken for a real count here, since
    // the scenario allows four copies. EXPECT is used because ASSERT cannot appear in a function
    // that returns a value.
    U8 pitCount(RaidManager *rm, U8 target) {
        TZ_LD_SNAPSHOT_ALL_INFO *info = nullptr;
        EXPECT_EQ(0, rm->getSnapshotInfo(target, &info));
        std::unique_ptr<void, AllInfoFree> owned(info);
        return info ? info->info[0].numPITs : 0xFF;
    }
    // The configuration record kept alive for a snapshot built from it.
    std::vector<U8> record_;
};

TEST_F(SnapshotOps, CopiesAndViewsGrowTheInformationAndTheViewList) {
    RaidManager *rm = fresh(snapScenario());
    TZ_LD_SNAPSHOT_PIT_VIEW_PARAMS p = params(0, -1, "nightly");
    ASSERT_EQ(0, rm->takeSnapshot(0, &p, sizeof p));
    // The firmware answers the copy's time in the same record.
    EXPECT_EQ(5000u, p.pitRtc);
    EXPECT_EQ(0u, p.viewRtc);
    // Taken now because last() returns the newest match, and the copies below send the same opcode
    // again.
    const std::string line = last("0x030F0300");
    EXPECT_EQ("000000000000000000000000", field(line, "mbox"));
    EXPECT_EQ("72", field(line, "len"));
    EXPECT_EQ("3", field(line, "dir"));
    for (int view : {10, 11, 12}) {
        p = params(0, view);
        ASSERT_EQ(0, rm->takeSnapshot(0, &p, sizeof p)) << view;
        // A view made together with its copy carries the copy's time. The clock moves by one per
        // copy: 5000 for the plain one, then 5001 to 5003 for views 10 to 12.
        EXPECT_EQ(p.pitRtc, p.viewRtc);
    }
    EXPECT_EQ(5003u, p.pitRtc);

    // The next session reads what the copies left.
    rm = again();
    TZ_LD_SNAPSHOT_ALL_INFO *all = nullptr;
    ASSERT_EQ(0, rm->getSnapshotInfo(0, &all));
    std::unique_ptr<void, AllInfoFree> ownedAll(all);
    // Probe, then 288 + 4 copies of 88 + 3 views of 144.
    EXPECT_EQ("288,1072", lengths("0x030F0800"));
    EXPECT_EQ("000000000000000000000000", mbox("0x030F0800"));
    EXPECT_EQ(1072u, all->size);
    EXPECT_EQ(1u, all->count);
    const TZ_LD_SNAPSHOT_INFO &info = all->info[0];
    EXPECT_EQ(0, info.ldRef.targetId);
    EXPECT_EQ(5, info.ldRef.seqNum);
    EXPECT_EQ(2, info.repositoryLdRef.targetId);
    EXPECT_EQ(500000u, info.repositoryBlocks);
    EXPECT_EQ(4, info.numPITs);
    EXPECT_EQ(3, info.numViews);
    EXPECT_EQ(4, info.maxPITs);
    EXPECT_EQ(3, info.maxViews);
    // The copies follow the fixed 288 bytes and the views follow the copies, so both are reached
    // by byte offset. memcpy into a local avoids relying on the alignment of those offsets.
    const U8 *base = reinterpret_cast<const U8 *>(all);
    for (U8 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        TZ_LD_PIT_INFO pit;
        std::memcpy(&pit, base + sizeof(TZ_LD_SNAPSHOT_ALL_INFO) + k * sizeof pit, sizeof pit);
        EXPECT_EQ(5000u + k, pit.pitRtc);
        EXPECT_EQ(k, pit.pitNum);
        EXPECT_EQ(k == 0 ? 0 : 1, pit.hasView);
        EXPECT_EQ(k == 0 ? 0u : 5000u + k, pit.viewRtc);
        // Copy 0 was taken without a view, so copy k belongs to view 9 + k: copy 1 to target 10,
        // copy 3 to target 12.
        EXPECT_EQ(k == 0 ? 0 : 9 + k, pit.viewLdRef.targetId);
        EXPECT_EQ(std::string(k == 0 ? "nightly" : ""), std::string(pit.description));
    }
    TZ_LD_VIEW_INFO first;
    // With four copies the views begin at 288 + 352 = 640. The offset moves with the number of
    // copies, so it has to be worked out from the count.
    std::memcpy(&first, base + 288 + 4 * 88, sizeof first);
    EXPECT_EQ(10, first.viewLdRef.targetId);
    EXPECT_EQ(0, first.sourceLdRef.targetId);
    EXPECT_EQ(5, first.sourceLdRef.seqNum);
    EXPECT_EQ(5001u, first.viewRtc);
    EXPECT_EQ(5001u, first.pitRtc);
    EXPECT_EQ(1000000u, first.size);

    // A probe count of 3 reads (3 + 1) x 152 bytes.
    TZ_LD_VIEW_LIST *list = nullptr;
    ASSERT_EQ(0, rm->getViewList(&list));
    std::unique_ptr<void, AllInfoFree> ownedList(list);
    EXPECT_EQ("152,608", lengths("0x030F0A00"));
    EXPECT_EQ("000000000000000000000000", mbox("0x030F0A00"));
    EXPECT_EQ(3u, list->count);
    // The size stated is what is filled, 8 + 432 = 440 bytes, which is less than the 608 bytes
    // requested.
    EXPECT_EQ(8u + 3 * 144, list->size);
    for (U8 k = 0; k < 3; ++k) {
        TZ_LD_VIEW_INFO v;
        std::memcpy(&v, reinterpret_cast<const U8 *>(list) + 8 + k * sizeof v, sizeof v);
        EXPECT_EQ(10 + k, v.viewLdRef.targetId);
        EXPECT_EQ(5001u + k, v.pitRtc);
    }

    TZ_LD_VIEW_INFO view;
    // The fill pattern makes sure that the values checked below were written by the call and are
    // not leftovers. The mailbox starts with the view's target id, 11 being 0b.
    std::memset(&view, 0xEE, sizeof view);
    ASSERT_EQ(0, rm->getViewInfo(11, &view));
    EXPECT_EQ("0b0000000000000000000000", mbox("0x030F0900"));
    EXPECT_EQ("144", field(last("0x030F0900"), "len"));
    EXPECT_EQ(11, view.viewLdRef.targetId);
    EXPECT_EQ(5002u, view.pitRtc);
    EXPECT_EQ(5002u, view.viewRtc);
}

struct RefusalCase {
    const char *name;
    std::vector<int> before; // views of earlier copies on target 0 (-1: none)
    U8 source;
    int viewTarget;
    int status;
};

// Each row starts from a clean state, takes its `before` copies, and then expects one more to be
// refused. The fourth view is tried with three copies present, so the limit of three views refuses
// it and not the limit of four copies; the fifth copy asks for no view for the same reason.
TEST_F(SnapshotOps, CopyRefusalsAnswerTheFirmwareStatusAndChangeNothing) {
    const RefusalCase cases[] = {
        {"unknown target id", {}, 9, -1, 0x0C},
        {"a drive without snapshots", {}, 1, -1, 0x32},
        {"a view under a drive's target id", {}, 0, 2, 0x03},
        {"a view under another view's target id", {10}, 0, 10, 0x03},
        {"a fourth view", {10, 11, 12}, 0, 13, 0x32},
        {"a fifth copy", {-1, -1, -1, -1}, 0, -1, 0x32},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        RaidManager *rm = fresh(snapScenario());
        for (int v : c.before)
            ASSERT_EQ(0, take(rm, 0, v));
        EXPECT_EQ(c.status, take(rm, c.source, c.viewTarget));
        // The count is read in a new session, so it shows what the firmware kept: after the
        // refused fourth view it must still be 3.
        rm = again();
        EXPECT_EQ(c.before.size(), pitCount(rm, 0));
    }
}

TEST_F(SnapshotOps, ReadsOfUnknownTargetsAndNullArguments) {
    RaidManager *rm = fresh(snapScenario());
    TZ_LD_SNAPSHOT_ALL_INFO *all = nullptr;
    EXPECT_EQ(0x0C, rm->getSnapshotInfo(9, &all));
    EXPECT_EQ(nullptr, all);
    // An unknown target fails at the probe, so no second read goes out and the output pointer
    // stays null.
    EXPECT_EQ("288", lengths("0x030F0800"));
    TZ_LD_VIEW_INFO view;
    EXPECT_EQ(0x0C, rm->getViewInfo(0, &view)); // a drive, not a view
    // A drive that takes none has an empty information record.
    ASSERT_EQ(0, rm->getSnapshotInfo(1, &all));
    std::unique_ptr<void, AllInfoFree> owned(all);
    EXPECT_EQ(0, all->info[0].numPITs);
    // The first 288 is the failed probe of target 9. The other two are the probe and the read for
    // target 1, equal in length because there are no copies or views to add.
    EXPECT_EQ("288,288,288", lengths("0x030F0800"));
    // Null arguments fail before anything is sent.
    const size_t sent = journal().size();
    EXPECT_EQ(-1, rm->takeSnapshot(0, nullptr, 72));
    EXPECT_EQ(-1, rm->getSnapshotInfo(0, nullptr));
    EXPECT_EQ(-1, rm->getViewInfo(10, nullptr));
    EXPECT_EQ(-1, rm->getViewList(nullptr));
    EXPECT_EQ(-1, rm->getTzLDVFMapAffiliationList(nullptr, 3));
    EXPECT_EQ(-1, rm->setTzLDVFMapAffiliationList(nullptr));
    EXPECT_EQ(-1, rm->getLdVfMap(nullptr, 0));
    EXPECT_EQ(-1, rm->setLdVfMap(nullptr, 0, 5));
    EXPECT_EQ(sent, journal().size());
}

// `fault` is the inside of a JSON rule without braces or controller id, which the test adds.
// `lengths` lists the requests expected for `opcode`, and so tells whether the full read was sent
// after the probe.
struct PoisonCase {
    const char *name;
    const char *fault; // one rule on controller 4096
    int views;         // views taken first on target 0
    const char *opcode;
    int status;
    const char *lengths;
};

// Opcodes in the rules are decimal because JSON has no hexadecimal: 51316736 is 0x030F0800. With
// "times": 1 just the probe is altered and the second answer is genuine; without it both are
// altered. The lengths follow the probe's counts: 288 + 255 x 88 + 255 x 144 = 59448, and 256
// views read 257 x 152 = 39064 bytes. A count of 256 is the largest that is read.
TEST_F(SnapshotOps, PoisonedCountsFailCleanly) {
    const PoisonCase cases[] = {
        {"information: the probe names 255 copies and views, the answer none",
         R"("opcode": 51316736, "overCount": true, "times": 1)", 0, "0x030F0800", -1, "288,59448"},
        {"information: the probe names one copy more than the answer", R"("opcode": 51316736, "overCount": true,
          "times": 1, "pits": 2, "views": 1)",
         1, "0x030F0800", -1, "288,608"},
        {"information: both answers name 255 of each, which the buffer holds",
         R"("opcode": 51316736, "overCount": true)", 0, "0x030F0800", 0, "288,59448"},
        {"view list: a count beyond any controller is not read", R"("opcode": 51317248, "overCount": true)", 1,
         "0x030F0A00", -1, "152"},
        {"view list: the probe names two views, the answer one",
         R"("opcode": 51317248, "overCount": true, "times": 1, "count": 2)", 1, "0x030F0A00", -1, "152,456"},
        {"view list: 256 views are read", R"("opcode": 51317248, "overCount": true, "count": 256)", 0, "0x030F0A00", 0,
         "152,39064"},
        {"view list: 257 are not", R"("opcode": 51317248, "overCount": true, "count": 257)", 0, "0x030F0A00", -1,
         "152"},
        {"affiliation list: more drives than asked for", R"("opcode": 51708416, "overCount": true)", 0, "0x03150200",
         -1, "128"},
        {"map: more functions than its length", R"("opcode": 51708160, "overCount": true)", 0, "0x03150100", -1, "32"},
    };
    for (const PoisonCase &c : cases) {
        SCOPED_TRACE(c.name);
        RaidManager *rm = fresh(snapScenario(std::string(R"({"ctrlId": 4096, )") + c.fault + "}"));
        for (int k = 0; k < c.views; ++k)
            ASSERT_EQ(0, take(rm, 0, 10 + k));
        const std::string op = c.opcode;
        if (op == "0x030F0800") {
            TZ_LD_SNAPSHOT_ALL_INFO *all = nullptr;
            EXPECT_EQ(c.status, rm->getSnapshotInfo(0, &all));
            // A failure must leave the pointer null and a success must set it. Releasing a null
            // pointer does nothing, so the cleanup needs no test.
            EXPECT_EQ(c.status != 0, all == nullptr);
            ::operator delete(all);
        } else if (op == "0x030F0A00") {
            TZ_LD_VIEW_LIST *list = nullptr;
            EXPECT_EQ(c.status, rm->getViewList(&list));
            EXPECT_EQ(c.status != 0, list == nullptr);
            ::operator delete(list);
        } else if (op == "0x03150200") {
            TZ_LD_VF_AFFILIATION *aff = nullptr;
            EXPECT_EQ(c.status, rm->getTzLDVFMapAffiliationList(&aff, 3));
            // Unlike the two branches above, this expects null outright, because the table's one
            // affiliation row fails.
            EXPECT_EQ(nullptr, aff);
            std::free(aff);
        } else {
            // The caller supplies the buffer for a map and states its length in `size`; the other
            // reads return storage of their own.
            std::vector<U8> buf(32, 0);
            TZ_LD_VF_MAP *map = reinterpret_cast<TZ_LD_VF_MAP *>(buf.data());
            map->size = 32;
            EXPECT_EQ(c.status, rm->getLdVfMap(&map, 0));
        }
        EXPECT_EQ(c.lengths, lengths(c.opcode));
    }
}

// A map buffer of `room` bytes stating `size`, naming `policies`.
std::vector<U8> mapBuffer(size_t room, U32 size, U8 target, U16 seq, const std::vector<U8> &policies) {
    // `room` is the real storage and `size` merely what the record claims, so a test can state a
    // wrong length without leaving the buffer. The header takes 15 bytes and each function one
    // more. ldVfCount receives the full number of policies even if `room` cuts the copying short.
    std::vector<U8> b(room, 0);
    TZ_LD_VF_MAP *m = reinterpret_cast<TZ_LD_VF_MAP *>(b.data());
    m->size = size;
    m->ref.targetId = target;
    m->ref.seqNum = seq;
    m->ldVfCount = static_cast<U8>(policies.size());
    for (size_t k = 0; k < policies.size() && 15 + k < room; ++k)
        b[15 + k] = policies[k];
    return b;
}

// Relies on ldVfCount matching the buffer: a count of 2 reads bytes 15 and 16, so the buffer needs
// at least 17 bytes.
std::vector<U8> policiesOf(const std::vector<U8> &buf) {
    const TZ_LD_VF_MAP *m = reinterpret_cast<const TZ_LD_VF_MAP *>(buf.data());
    return std::vector<U8>(buf.begin() + 15, buf.begin() + 15 + m->ldVfCount);
}

// The affiliation list is released with free(), unlike the snapshot records.
struct AffiliationFree {
    void operator()(TZ_LD_VF_AFFILIATION *p) const { std::free(p); }
};
using Affiliation = std::unique_ptr<TZ_LD_VF_AFFILIATION, AffiliationFree>;

// Entries start after a 32-byte header and are 32 bytes each, so entry 1 is at byte 64. The index
// is not checked; keep k below ldCount.
const TZ_LD_VF_AFFILIATION_ENTRY &entry(const TZ_LD_VF_AFFILIATION *a, size_t k) {
    return reinterpret_cast<const TZ_LD_VF_AFFILIATION_ENTRY *>(reinterpret_cast<const U8 *>(a) + 32)[k];
}

TEST_F(SnapshotOps, FunctionMapsReadBackWhatWasSetInTheNextSession) {
    RaidManager *rm = fresh(snapScenario());
    // The controller's two functions, policy 0, until a map is set.
    std::vector<U8> buf = mapBuffer(32, 32, 0, 0, {});
    TZ_LD_VF_MAP *map = reinterpret_cast<TZ_LD_VF_MAP *>(buf.data());
    ASSERT_EQ(0, rm->getLdVfMap(&map, 0));
    EXPECT_EQ("000000000000000000000000", mbox("0x03150100"));
    EXPECT_EQ("32", field(last("0x03150100"), "len"));
    // The size is rewritten from the 32 bytes offered to the 15 + 2 bytes used.
    EXPECT_EQ(17u, map->size);
    EXPECT_EQ(5, map->ref.seqNum);
    EXPECT_EQ((std::vector<U8>{0, 0}), policiesOf(buf));

    buf = mapBuffer(18, 18, 0, 5, {1, 2, 3});
    // Assigning a new vector to `buf` can replace its storage, so the pointer is taken again after
    // each assignment.
    map = reinterpret_cast<TZ_LD_VF_MAP *>(buf.data());
    ASSERT_EQ(0, rm->setLdVfMap(&map, 0, 5));
    const std::string set = last("0x03150300");
    // The target id is the first mailbox byte and the sequence number starts at the third.
    EXPECT_EQ("000005000000000000000000", field(set, "mbox"));
    EXPECT_EQ("18", field(set, "len"));
    // Little-endian bytes: 12000000 is the size 18, 00000500 the reference with target 0 and
    // sequence number 5, 03 the function count, then six zero bytes up to offset 15 and the
    // policies 1, 2 and 3.
    EXPECT_EQ("120000000000050003000000000000010203", field(set, "data"));

    rm = again();
    buf = mapBuffer(32, 32, 0, 0, {});
    map = reinterpret_cast<TZ_LD_VF_MAP *>(buf.data());
    ASSERT_EQ(0, rm->getLdVfMap(&map, 0));
    EXPECT_EQ(18u, map->size);
    EXPECT_EQ((std::vector<U8>{1, 2, 3}), policiesOf(buf));
    // A length too short for the map the firmware holds fails the call.
    buf = mapBuffer(16, 16, 0, 0, {});
    map = reinterpret_cast<TZ_LD_VF_MAP *>(buf.data());
    // The map set above needs 18 bytes, and this buffer offers 16.
    EXPECT_EQ(-1, rm->getLdVfMap(&map, 0));

    // The affiliation list shows every drive's map, and sets them.
    TZ_LD_VF_AFFILIATION *raw = nullptr;
    ASSERT_EQ(0, rm->getTzLDVFMapAffiliationList(&raw, 3));
    Affiliation aff(raw);
    const std::string get = last("0x03150200");
    EXPECT_EQ("010000000000000000000000", field(get, "mbox")); // the request's flag byte
    EXPECT_EQ("128", field(get, "len"));
    EXPECT_EQ(128u, aff->size);
    EXPECT_EQ(3u, aff->ldCount);
    EXPECT_EQ(2, aff->vfCount);
    // Target 0 shows the three policies set in the earlier session, while targets 1 and 2 still
    // have the default of two.
    const U8 targets[] = {0, 1, 2}, seqs[] = {5, 1, 7}, counts[] = {3, 2, 2};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(targets[k], entry(aff.get(), k).ldRef.targetId);
        EXPECT_EQ(seqs[k], entry(aff.get(), k).ldRef.seqNum);
        EXPECT_EQ(counts[k], entry(aff.get(), k).vfCount);
    }
    EXPECT_EQ(3, entry(aff.get(), 0).policy[2]);
    TZ_LD_VF_AFFILIATION_ENTRY *second =
        reinterpret_cast<TZ_LD_VF_AFFILIATION_ENTRY *>(reinterpret_cast<U8 *>(aff.get()) + 64);
    second->policy[0] = 7;
    second->policy[1] = 9;
    // The setter takes the address of a pointer, so a plain copy is passed; `aff` keeps ownership
    // and releases the list.
    raw = aff.get();
    ASSERT_EQ(0, rm->setTzLDVFMapAffiliationList(&raw));
    EXPECT_EQ("128", field(last("0x03150400"), "len"));
    EXPECT_EQ("010000000000000000000000", field(last("0x03150400"), "mbox"));

    rm = again();
    buf = mapBuffer(32, 32, 1, 0, {});
    map = reinterpret_cast<TZ_LD_VF_MAP *>(buf.data());
    ASSERT_EQ(0, rm->getLdVfMap(&map, 1));
    EXPECT_EQ((std::vector<U8>{7, 9}), policiesOf(buf));
    buf = mapBuffer(32, 32, 0, 0, {});
    map = reinterpret_cast<TZ_LD_VF_MAP *>(buf.data());
    // The list was sent back with target 0's entry unchanged, so its three policies must survive
    // the change to target 1.
    ASSERT_EQ(0, rm->getLdVfMap(&map, 0));
    EXPECT_EQ((std::vector<U8>{1, 2, 3}), policiesOf(buf));
}

// `op` decides which fields count. Operations 0 and 1 use `target`, `value` and `map`, where
// `value` is the sequence number; operation 2 uses `entries` and `listSize`. `sent` tells a
// refusal by the firmware, which leaves a journal line, from one made before sending.
struct MapRefusal {
    const char *name;
    int op; // 0 read a map, 1 set a map, 2 set the list
    U8 target;
    U16 value;
    std::vector<U8> map; // room, size, policy count
    // list: entries (target, seq) and the size stated
    std::vector<std::pair<U8, U16>> entries;
    U32 listSize;
    int status;
    bool sent;
};

TEST_F(SnapshotOps, FunctionMapRefusals) {
    // The stated lengths sit on the edges: three functions need 15 + 3 = 18 bytes and 17 are
    // stated; two list entries need 32 + 2 x 32 = 96 and 64 are stated.
    const MapRefusal cases[] = {
        {"read: unknown target id", 0, 9, 0, {32, 32, 0}, {}, 0, 0x0C, true},
        {"read: a length below the map's header", 0, 0, 0, {32, 8, 0}, {}, 0, -1, false},
        {"set: unknown target id", 1, 9, 1, {16, 16, 1}, {}, 0, 0x0C, true},
        {"set: stale sequence number", 1, 0, 4, {16, 16, 1}, {}, 0, 0x04, true},
        {"set: a length below the map's header", 1, 0, 5, {16, 15, 0}, {}, 0, -1, false},
        {"set: more functions than the length holds", 1, 0, 5, {32, 17, 3}, {}, 0, -1, false},
        {"list: an unknown drive in the second entry", 2, 0, 0, {}, {{0, 5}, {9, 1}}, 96, 0x0C, true},
        {"list: a stale sequence number", 2, 0, 0, {}, {{0, 5}, {2, 6}}, 96, 0x04, true},
        {"list: fewer bytes than its entries", 2, 0, 0, {}, {{0, 5}, {2, 7}}, 64, -1, false},
        {"list: shorter than its header", 2, 0, 0, {}, {}, 16, -1, false},
    };
    for (const MapRefusal &c : cases) {
        SCOPED_TRACE(c.name);
        RaidManager *rm = fresh(snapScenario());
        // Counted after fresh(), so requests sent while the manager starts are left out of the
        // comparison.
        const size_t before = journal().size();
        int st;
        if (c.op < 2) {
            std::vector<U8> buf = mapBuffer(c.map[0], c.map[1], c.target, c.value, std::vector<U8>(c.map[2], 4));
            TZ_LD_VF_MAP *map = reinterpret_cast<TZ_LD_VF_MAP *>(buf.data());
            st = c.op == 0 ? rm->getLdVfMap(&map, c.target) : rm->setLdVfMap(&map, c.target, c.value);
        } else {
            // Real room for four entries whatever `listSize` says, so the entries written below
            // stay inside the buffer.
            std::vector<U8> buf(32 + 32 * 4, 0);
            TZ_LD_VF_AFFILIATION *list = reinterpret_cast<TZ_LD_VF_AFFILIATION *>(buf.data());
            list->size = c.listSize;
            list->ldCount = static_cast<U32>(c.entries.size());
            TZ_LD_VF_AFFILIATION_ENTRY *e = reinterpret_cast<TZ_LD_VF_AFFILIATION_ENTRY *>(buf.data() + 32);
            for (size_t k = 0; k < c.entries.size(); ++k) {
                e[k].ldRef.targetId = c.entries[k].first;
                e[k].ldRef.seqNum = c.entries[k].second;
                e[k].vfCount = 1;
                e[k].policy[0] = 6;
            }
            st = rm->setTzLDVFMapAffiliationList(&list);
        }
        EXPECT_EQ(c.status, st);
        EXPECT_EQ(c.sent ? before + 1 : before, journal().size());
        // Nothing was kept: target 0 still has the default map.
        rm = again();
        std::vector<U8> buf = mapBuffer(32, 32, 0, 0, {});
        TZ_LD_VF_MAP *map = reinterpret_cast<TZ_LD_VF_MAP *>(buf.data());
        ASSERT_EQ(0, rm->getLdVfMap(&map, 0));
        // For the list whose second entry is refused, the first names target 0 with policy 6.
        // Finding 0, 0 here shows that the valid entry was not applied either.
        EXPECT_EQ((std::vector<U8>{0, 0}), policiesOf(buf));
    }
}

TEST_F(SnapshotOps, AffiliationListOfFewerDrivesThanTheControllerHasFails) {
    RaidManager *rm = fresh(snapScenario());
    TZ_LD_VF_AFFILIATION *raw = nullptr;
    // Room for one drive is 32 + 32 = 64 bytes, while the controller has three. The call fails as
    // a whole and hands back no partial list.
    EXPECT_EQ(-1, rm->getTzLDVFMapAffiliationList(&raw, 1));
    EXPECT_EQ(nullptr, raw);
    EXPECT_EQ("64", lengths("0x03150200"));
    // None asked for: the header alone, which names three.
    EXPECT_EQ(-1, rm->getTzLDVFMapAffiliationList(&raw, 0));
    EXPECT_EQ("64,32", lengths("0x03150200"));
}

TEST_F(SnapshotOps, MirrorConfigurationReplacesTheManagersSnapshot) {
    RaidManager *rm = fresh(snapScenario());
    TZ_CONFIG_DATA *cfg = nullptr;
    ASSERT_EQ(0, rm->getTzConfigData(&cfg));
    ASSERT_NE(nullptr, cfg);
    // With no spares the logical drive tables end the record, and the last of them is target 2.
    // Lowering the count and the size by one table therefore drops just that drive; with spares
    // behind it the cut would hit the wrong bytes.
    ASSERT_EQ(0, cfg->sparesCount);
    ASSERT_EQ(3, cfg->logDrvCount);
    VdList *vds = nullptr;
    ASSERT_EQ(0, rm->getVdList(&vds));
    ASSERT_EQ(3u, vds->getCount());
    // The same record without its last logical drive (the last table).
    record_.assign(reinterpret_cast<U8 *>(cfg), reinterpret_cast<U8 *>(cfg) + cfg->size);
    TZ_CONFIG_DATA *copy = reinterpret_cast<TZ_CONFIG_DATA *>(record_.data());
    copy->logDrvCount = 2;
    copy->size -= sizeof(TZ_LD_CONFIG);
    ASSERT_EQ(0, rm->setMirrorCfg(copy));
    ASSERT_EQ(0, rm->getVdList(&vds));
    EXPECT_EQ(2u, vds->getCount());
    ReArrayList *arrays = nullptr;
    ASSERT_EQ(0, rm->getArrayList(&arrays));
    // The edit touched only the logical drive count and the size. Array 1 was used by target 2
    // alone, so one array is left.
    EXPECT_EQ(1u, arrays->getCount());
    // The drives of the dropped array belong to no array now.
    PhysicalDevice *pd = rm->getPd(static_cast<U16>(12));
    ASSERT_NE(nullptr, pd);
    // A non-null marker that is never dereferenced: finding null afterwards shows that getArray
    // wrote its output.
    Array *array = reinterpret_cast<Array *>(1);
    pd->getArray(&array);
    EXPECT_EQ(nullptr, array);

    // A damaged record leaves the snapshot as it was.
    std::vector<U8> damaged = record_;
    // The count now claims 300 tables while the size still covers two, so the record contradicts
    // itself and has to be refused before the current snapshot is touched.
    reinterpret_cast<TZ_CONFIG_DATA *>(damaged.data())->logDrvCount = 300;
    EXPECT_EQ(-1, rm->setMirrorCfg(reinterpret_cast<TZ_CONFIG_DATA *>(damaged.data())));
    EXPECT_EQ(-1, rm->setMirrorCfg(nullptr));
    ASSERT_EQ(0, rm->getVdList(&vds));
    EXPECT_EQ(2u, vds->getCount());
    pd = rm->getPd(static_cast<U16>(10));
    ASSERT_NE(nullptr, pd);
    // Preset to null this time, so a non-null result must come from the call: drive 10 is still in
    // array 0 after both refused records.
    array = nullptr;
    pd->getArray(&array);
    EXPECT_NE(nullptr, array);
}

} // namespace
