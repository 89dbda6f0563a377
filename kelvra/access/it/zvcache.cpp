// Drive cache of each controller: the access protocol shared by all
// controllers, counts, walks and look-ups, and the rebuild.
#include <cstring>

#include "zvit.h"

namespace parvelit {

// Answers questions about a controller's drives from an in-memory table and has that table
// refilled. One process-wide read-write lock in gZVCacheInfo covers the tables of all controllers.
// Look-ups share it through WaitAndGetReadAccess and StopAccess, called as a pair with the same
// noWait value, while UpdateCtrlCache and ChangeLiveEntry take it exclusively. A look-up that
// returns a pointer has released the lock by then, so a later writer may change the entry; the
// look-ups that return an int copy the field while they still hold it.
ZvCacheAccess gZVCacheInfo;

// Readers share the cache; a rebuild holds it alone. Code that runs inside a
// rebuild passes noWait and takes nothing.
void WaitAndGetReadAccess(ZvCacheAccess *access, int noWait) {
    if (noWait)
        return;
    // The try comes first so that a wait can be logged; the blocking call follows when the lock is
    // not free at once.
    if (pthread_rwlock_tryrdlock(&access->lock) != 0) {
        DebugLog(2, "%s: Waiting for Read Access ... ", __func__);
        pthread_rwlock_rdlock(&access->lock);
    }
    // Counted once the lock is held. Readers run side by side here, so the counter has to be
    // atomic. It feeds the log line in UpdateCtrlCache; the lock itself is what keeps a writer
    // out.
    ++access->readers;
}

void StopAccess(ZvCacheAccess *access, int noWait) {
    if (noWait)
        return;
    // Lowered before the unlock, so a writer that gets the lock next no longer sees this reader
    // counted.
    --access->readers;
    pthread_rwlock_unlock(&access->lock);
}

// Handle 0xFFFF marks an entry that is not live. Such an entry keeps its slot in the table, so
// walks must step over it and not stop there.
static bool live(const ItPdInfo &e) { return e.deviceHandle != 0xFFFF; }

// Runs `change` on the matching entry under the exclusive lock and returns false, without calling
// it, when nothing matches. Id and handle must both agree, so an entry that got another handle
// since the caller looked is left alone. `change` must not call a look-up that takes this same
// lock.
bool ChangeLiveEntry(ItDriveCache *cache, U16 deviceId, U16 deviceHandle,
                     const std::function<void(ItPdInfo &)> &change) {
    pthread_rwlock_wrlock(&gZVCacheInfo.lock);
    ItPdInfo *found = nullptr;
    // When the id is absent the start index equals the table size and the loop body does not run.
    // The walk goes on past an entry with the right id but another handle.
    for (U32 i = FirstIndexWithDeviceId(cache, deviceId); i < cache->m_count && i < kMaxPds && !found; ++i) {
        ItPdInfo &e = cache->m_itPdInfo[i];
        if (e.deviceId == deviceId && e.deviceHandle == deviceHandle)
            found = &e;
    }
    if (found)
        change(*found);
    pthread_rwlock_unlock(&gZVCacheInfo.lock);
    return found != nullptr;
}

// Entries mostly have their index as id (a device that another one left
// before keeps a higher id), so the entry at that index is looked at first;
// the walk is for an entry that is not.
U32 FirstIndexWithDeviceId(const ItDriveCache *cache, U16 id) {
    // The count is cut to kMaxPds to keep the index inside the array. The result n means not
    // found: with 3 entries and an absent id 7 it is 3, which fails the bounds test of the
    // callers' loops.
    const U32 n = cache->m_count < kMaxPds ? cache->m_count : kMaxPds;
    if (id < n && cache->m_itPdInfo[id].deviceId == id)
        return id;
    U32 i = 0;
    while (i < n && cache->m_itPdInfo[i].deviceId != id)
        ++i;
    return i;
}

// Decides what is counted, not what can be found: a live entry whose inquiry failed is left out
// here unless supportUnknownScsi is set, yet the look-ups still return it.
bool IsListedPd(const ItPdInfo &e) { return live(e) && (!e.inquiryFailed || gZVSystemIT.supportUnknownScsi); }

// Takes no lock itself. The caller holds read access, which lets it take this count and the next
// one from the same state of the table.
U32 GetPDCount(ItDriveCache *cache) {
    U32 n = 0;
    for (U32 i = 0; i < cache->m_count && i < kMaxPds; ++i)
        if (IsListedPd(cache->m_itPdInfo[i]))
            ++n;
    return n;
}

U32 GetPdDiskPresentCount(ItDriveCache *cache) {
    U32 n = 0;
    // Type 0 is the SCSI direct-access block device, so enclosures and other device types drop out
    // here.
    for (U32 i = 0; i < cache->m_count && i < kMaxPds; ++i)
        if (IsListedPd(cache->m_itPdInfo[i]) && cache->m_itPdInfo[i].scsiDevType == 0)
            ++n;
    return n;
}

// Starts a walk that GetNextPD continues. It stops at live entries, those with a failed inquiry
// included. A thread that holds the lock exclusively must pass a non-zero noWait.
ItPdInfo *GetFirstPD(ItDriveCache *cache, int noWait) {
    WaitAndGetReadAccess(&gZVCacheInfo, noWait);
    ItPdInfo *found = nullptr;
    for (U32 i = 0; i < cache->m_count && i < kMaxPds && !found; ++i)
        if (live(cache->m_itPdInfo[i]))
            found = &cache->m_itPdInfo[i];
    StopAccess(&gZVCacheInfo, noWait);
    return found;
}

ItPdInfo *GetNextPD(ItDriveCache *cache, const ItPdInfo *entry, int noWait) {
    if (!entry)
        return nullptr;
    WaitAndGetReadAccess(&gZVCacheInfo, noWait);
    ItPdInfo *found = nullptr;
    // The position is found again from the device id, not from the pointer, so a copy of an entry
    // serves as well. If the id has left the table the index is the table size and the walk ends
    // with nullptr.
    U32 i = FirstIndexWithDeviceId(cache, entry->deviceId);
    for (++i; i < cache->m_count && i < kMaxPds && !found; ++i)
        if (live(cache->m_itPdInfo[i]))
            found = &cache->m_itPdInfo[i];
    StopAccess(&gZVCacheInfo, noWait);
    return found;
}

namespace {

// The live entry of a device id; the caller holds read access.
ItPdInfo *withDeviceId(ItDriveCache *cache, U16 id) {
    // An entry that is not live can carry the same id, so the loop goes on until id and liveness
    // both hold.
    for (U32 i = FirstIndexWithDeviceId(cache, id); i < cache->m_count && i < kMaxPds; ++i)
        if (live(cache->m_itPdInfo[i]) && cache->m_itPdInfo[i].deviceId == id)
            return &cache->m_itPdInfo[i];
    return nullptr;
}

// The first entry that matches; the caller holds read access.
template <class Match>
ItPdInfo *firstMatch(ItDriveCache *cache, bool liveOnly, Match match) {
    // With liveOnly false, an entry whose handle is 0xFFFF may match too; the look-ups by
    // sepTargetId use that.
    for (U32 i = 0; i < cache->m_count && i < kMaxPds; ++i)
        if ((!liveOnly || live(cache->m_itPdInfo[i])) && match(cache->m_itPdInfo[i]))
            return &cache->m_itPdInfo[i];
    return nullptr;
}

// A field of the entry `find` names, copied under read access; -1 when none.
template <class Find, class Field>
int fieldOf(ItDriveCache *cache, Find find, Field field) {
    // `find` runs with the lock held and so must not take it again, which is why callers pass
    // firstMatch or withDeviceId. Widening to int leaves -1 free to mean no entry.
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    const ItPdInfo *e = find(cache);
    const int value = e ? static_cast<int>(field(*e)) : -1;
    StopAccess(&gZVCacheInfo, 0);
    return value;
}

} // namespace

// Takes the lock in every call, having no noWait argument, so code inside a rebuild must not use
// it.
ItPdInfo *GetPdInfoByDeviceId(ItDriveCache *cache, U16 id) {
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    ItPdInfo *found = withDeviceId(cache, id);
    StopAccess(&gZVCacheInfo, 0);
    if (found)
        DebugLog(2, "%s: found DeviceId 0x%x", __func__, id);
    return found;
}

namespace {

// The first entry that matches, scanned under the read protocol.
template <class Match>
ItPdInfo *firstEntry(ItDriveCache *cache, int noWait, bool liveOnly, Match match) {
    WaitAndGetReadAccess(&gZVCacheInfo, noWait);
    ItPdInfo *found = firstMatch(cache, liveOnly, match);
    StopAccess(&gZVCacheInfo, noWait);
    return found;
}

} // namespace

ItPdInfo *GetPdInfoByTargetId(ItDriveCache *cache, U16 target, int noWait) {
    return firstEntry(cache, noWait, true, [target](const ItPdInfo &e) { return e.targetId == target; });
}

ItPdInfo *GetPdInfoByZonedTargetId(ItDriveCache *cache, U16 sepHandle, int noWait) {
    return firstEntry(cache, noWait, true, [sepHandle](const ItPdInfo &e) {
        // A matching handle is not enough: the entry's own and zoned enclosure indexes must also
        // differ.
        return e.enclIndex != e.zonedEnclIndex && e.zonedSepDevHandle == sepHandle;
    });
}

ItPdInfo *GetPdInfoByPhysDiskNum(ItDriveCache *cache, U8 physDiskNum, U16 volumeTarget) {
    return firstEntry(cache, 0, true, [=](const ItPdInfo &e) {
        // The same disk number under another volume target is passed over.
        return e.physDiskNum == physDiskNum && e.volumeTargetId == volumeTarget;
    });
}

ItPdInfo *GetPdInfoBySepBusId(ItDriveCache *cache, U8 sepTargetId) {
    return firstEntry(cache, 0, false, [sepTargetId](const ItPdInfo &e) { return e.sepTargetId == sepTargetId; });
}

namespace {

// `invalid` is a printf format that gets the function name and then the controller id, so its
// conversions must come in that order.
ItDriveCache *cacheOf(U32 ctrlId, const char *fn, const char *invalid) {
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, ctrlId);
    if (!ctrl) {
        DebugLog(8, invalid, fn, ctrlId);
        return nullptr;
    }
    return &ctrl->cache;
}

} // namespace

namespace {

// A field of a device id's entry, copied under read access; -1 when none.
template <class Field>
int byDeviceId(U32 ctrlId, U16 deviceId, const char *fn, const char *invalidCtrl, Field field) {
    ItDriveCache *cache = cacheOf(ctrlId, fn, invalidCtrl);
    if (!cache)
        return -1;
    // The result -1 stands for an unknown controller as well as an unknown device; the log line
    // tells the two apart.
    const int value = fieldOf(
        cache, [deviceId](ItDriveCache *c) { return withDeviceId(c, deviceId); }, field);
    if (value < 0)
        DebugLog(8, "%s: Invalid DeviceId: 0x%x", fn, deviceId);
    else
        DebugLog(2, "GetPdInfoByDeviceId: found DeviceId 0x%x", deviceId);
    return value;
}

} // namespace

int GetTargetIdByDeviceId(U32 ctrlId, U16 deviceId) {
    return byDeviceId(ctrlId, deviceId, __func__, "%s: Invalid ctrl id: 0x%x",
                      [](const ItPdInfo &e) { return e.targetId; });
}

int GetPhysDiskNumByDeviceId(U32 ctrlId, U16 deviceId) {
    return byDeviceId(ctrlId, deviceId, __func__, "%s: Invalid ctrlId: 0x%x",
                      [](const ItPdInfo &e) { return e.physDiskNum; });
}

ItPdInfo *GetDeviceByTargetId(U32 ctrlId, U16 target) {
    ItDriveCache *cache = cacheOf(ctrlId, __func__, "%s: Invalid ctrlId: 0x%x");
    ItPdInfo *e = cache ? GetPdInfoByTargetId(cache, target, 0) : nullptr;
    if (cache && !e)
        DebugLog(8, "%s: Invalid TargetId: 0x%x", __func__, target);
    return e;
}

int GetDeviceIdByTargetId(U32 ctrlId, U16 target) {
    // The log lines of this function carry the name GetDeviceByTargetId, so both target look-ups
    // appear under one name in a log.
    ItDriveCache *cache = cacheOf(ctrlId, "GetDeviceByTargetId", "%s: Invalid ctrlId: 0x%x");
    if (!cache)
        return -1;
    const int id = fieldOf(
        cache,
        [target](ItDriveCache *c) {
            return firstMatch(c, true, [target](const ItPdInfo &e) { return e.targetId == target; });
        },
        [](const ItPdInfo &e) { return e.deviceId; });
    if (id < 0)
        DebugLog(8, "%s: Invalid TargetId: 0x%x", "GetDeviceByTargetId", target);
    return id;
}

ItPdInfo *GetDeviceByPhysDiskNum(U32 ctrlId, U8 physDiskNum, U16 volumeTarget) {
    ItDriveCache *cache = cacheOf(ctrlId, __func__, "%s: Invalid ctrlId: 0x%x ");
    ItPdInfo *e = cache ? GetPdInfoByPhysDiskNum(cache, physDiskNum, volumeTarget) : nullptr;
    if (cache && !e)
        DebugLog(8, "%s: Invalid physDiskNum: 0x%x VolumeTargetId 0x%x ", __func__, physDiskNum, volumeTarget);
    return e;
}

int GetEnclDeviceIdBySepBusId(U32 ctrlId, U8 sepTargetId) {
    ItDriveCache *cache = cacheOf(ctrlId, __func__, "%s: Invalid ctrlId: 0x%x");
    if (!cache)
        return -1;
    const int id = fieldOf(
        cache,
        [sepTargetId](ItDriveCache *c) {
            // As in GetPdInfoBySepBusId, entries that are not live count as matches.
            return firstMatch(c, false, [sepTargetId](const ItPdInfo &e) { return e.sepTargetId == sepTargetId; });
        },
        [](const ItPdInfo &e) { return e.deviceId; });
    if (id < 0)
        DebugLog(8, "%s: No device exists with sepId :0x%x", __func__, sepTargetId);
    return id;
}

void RebuildDriveCache(CZVCtrl *ctrl);

U32 UpdateCtrlCache(CZVCtrl *ctrl) {
    DebugLog(1, "%s: Entry", __func__);
    // A controller whose facts name it integrated RAID keeps its empty cache,
    // whoever asks for a walk; one whose facts could not be read is walked.
    if (FactsNameIntegratedRaid(ctrl))
        return 0;
    // The mutex comes first and the exclusive lock second, so that one rebuild runs at a time and
    // readers are shut out only once it is this thread's turn. Code that needs both must keep this
    // order.
    U32 st = ZVAcquireMutex(&gZVSystemIT.m_CacheUpdateMutex);
    if (st != 0) {
        DebugLog(8, "%s: [m_CacheUpdateMutex] ZVAccquireMutex Failed retVal 0x%x", __func__, st);
        return st;
    }
    // Tried first so that the wait can be logged with the number of readers at that moment. The
    // blocking call that follows has no time limit.
    if (pthread_rwlock_trywrlock(&gZVCacheInfo.lock) != 0) {
        DebugLog(2, "%s: 0x%x instances reading m_pdInfo. Waiting 1 seconds to get access to update....", __func__,
                 gZVCacheInfo.readers.load());
        pthread_rwlock_wrlock(&gZVCacheInfo.lock);
    }
    gZVCacheInfo.updateInProgress = 1;
    gZVCacheInfo.updateCompleted = 0;
    ItDriveCache *cache = &ctrl->cache;
    // A removal count that has reached kMaxPds starts again from 0 before the rebuild runs.
    if (cache->m_pdRmvdCount >= kMaxPds) {
        DebugLog(4, "%s: Remove Count 0x%x >= Max Count 0x%x", __func__, cache->m_pdRmvdCount, U32(kMaxPds));
        cache->m_pdRmvdCount = 0;
    }
    RebuildDriveCache(ctrl);
    pthread_rwlock_unlock(&gZVCacheInfo.lock);
    ZVReleaseMutex(&gZVSystemIT.m_CacheUpdateMutex);
    gZVCacheInfo.updateInProgress = 0;
    gZVCacheInfo.updateCompleted = 1;
    DebugLog(1, "%s: Update completed, access to read is available: Exit rval 0x%x", __func__, 0u);
    // RebuildDriveCache gives back no status, so 0 says that the rebuild ran, not that the devices
    // answered.
    return 0;
}

} // namespace parvelit
