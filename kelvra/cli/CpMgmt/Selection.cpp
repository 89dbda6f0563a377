// Drive, virtual-drive and drive-group selection from the object path.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "CmdObject.h"
#include "CpController.h"
#include "CtrlAccess.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "MWCliRootCp.h"
#include "Resource.h"

namespace {

// readPath compares this with an enclosure number already cut to 16 bits, so the token's value has
// to fit in 16 bits for allEncls to become true.
const U32 kAll = TOKEN_OBJ_ALL;
// Drive-list record: an 8-byte header with the entry count at offset 4, then 24-byte entries.
// Inside an entry the device id is at 0, the enclosure id at 2, the slot at 5 and the SAS address
// at 8. Entry 2 starts at byte 8 + 2 * 24 = 56.
const size_t kPdHeader = 8;
const size_t kPdEntry = 24;
// Room for 256 volumes: 8 + 256 * 16 = 4104. zvExtractVDList caps the count at 256 to match, so
// the two have to change together.
const size_t kLdListSize = 4104;
const size_t kLdHeader = 8;
const size_t kLdEntry = 16;

using kelvra::util::ByteReader;

// The format may hold at most three conversions, and they have to suit int, as the values are
// passed as int. Text beyond 95 characters is cut off.
std::string fmt(const char *format, int a, int b = 0, int c = 0) {
    char buf[96];
    // One helper for formats with one to three numbers: unused arguments are ignored.
    // cppcheck-suppress wrongPrintfScanfArgNum
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

// Looks at the first value of the key alone, so ALL counts just when it comes first. An absent key
// gives false, not ALL.
bool firstIsAll(KeyValueAdapter &kv, U16 key) {
    KeyValue *first = kv.get(key, 0);
    return first != nullptr && static_cast<U32>(*first) == kAll;
}

// The object path in numbers: enclosure 8 with slots 1 and 2 gives encls {8} and slots {1, 2}. A
// firstEncl of 65535 selects drives outside an enclosure; 0 is also what an empty encls leaves.
struct PathValues {
    std::vector<U8> slots;
    std::vector<U16> encls;
    bool allSlots = false;
    bool allEncls = false;
    U16 firstEncl = 0;
};

// Whether a path names drives by their slots (not every slot or enclosure)
// and the drive list holds a drive at each of them.
bool namesOnlyListed(const PathValues &p, const std::vector<U8> &pdList) {
    // With ALL there are no single drives to look up, so a list that failed part way cannot be
    // shown to hold what the path means.
    if (p.allEncls || p.allSlots || p.encls.empty() || p.slots.empty())
        return false;
    const ByteReader list(pdList.data(), pdList.size());
    const U32 count = pdList.size() < kPdHeader ? 0 : list.le32(4);
    for (U16 e : p.encls)
        for (U8 s : p.slots) {
            bool listed = false;
            // The stored count is not relied on alone: has() ends the loop at the first entry that
            // does not lie whole in the buffer, so a count of 10 over 56 bytes reads two entries.
            for (U32 i = 0; i < count && list.has(kPdHeader + i * kPdEntry, kPdEntry) && !listed; ++i) {
                const ByteReader a = list.sub(kPdHeader + i * kPdEntry, kPdEntry);
                // An entry whose device id equals its enclosure id, or is 0xFFFF, does not count
                // as a drive. matchEncl in zvExtractDriveList applies the same test; if the two
                // differed, a path accepted here could still miss its drive there.
                listed = a.le16(2) == e && a.u8(5) == s && a.le16(0) != e && a.le16(0) != 0xFFFF;
            }
            if (!listed)
                return false;
        }
    return true;
}

// Keeps the values in path order, slots cut to 8 bits and enclosures to 16. An ALL value lands in
// the vectors too, cut like the rest, so test allSlots and allEncls before reading the numbers.
PathValues readPath(KeyValueAdapter &kv) {
    PathValues p;
    for (U32 i = 0; i < kv.count(TOKEN_OBJ_SLOT); ++i)
        p.slots.push_back(static_cast<U8>(*kv.get(TOKEN_OBJ_SLOT, i)));
    for (U32 i = 0; i < kv.count(TOKEN_OBJ_ENCLOSURE); ++i)
        p.encls.push_back(static_cast<U16>(*kv.get(TOKEN_OBJ_ENCLOSURE, i)));
    p.allSlots = firstIsAll(kv, TOKEN_OBJ_SLOT);
    p.firstEncl = p.encls.empty() ? 0 : p.encls[0];
    p.allEncls = p.firstEncl == kAll;
    return p;
}

} // namespace

namespace {

// A drive with the answers sortDrives asks of it: the enclosure, and the slot
// only once the enclosure was read.
struct PlacedDrive {
    PhysicalDevice *pd;
    // encl may be used just when enclRead is set, and slot just when slotRead is.
    bool enclRead, slotRead;
    U16 encl;
    U8 slot;
};

// A drive whose place cannot be read sorts by the place the drive list
// gives it, else first, and fails no answer.
PlacedDrive placed(PhysicalDevice *pd) {
    CtrlAccess *x = ctrlAccess();
    PlacedDrive p{pd, false, false, 0, 0};
    const FailureMark reads;
    p.enclRead = x->pdGetEnclDeviceId(pd, &p.encl) == 0;
    if (p.enclRead)
        p.slotRead = x->pdGetSlotNumber(pd, &p.slot) == 0;
    reads.answerFailed();
    // The drive list replaces both numbers, even an enclosure that was read, so the pair comes
    // from one source. If the list has no place either, a drive with a known enclosure still sorts
    // inside it, ahead of the slots that were read.
    if (!p.slotRead && x->pdListedPlace(pd, &p.encl, &p.slot))
        p.enclRead = p.slotRead = true;
    return p;
}

// The decisions of sortDrives over the answers read before.
int comparePlaced(const PlacedDrive &a, const PlacedDrive &b) {
    if (!a.enclRead)
        return -1;
    if (!b.enclRead)
        return 1;
    // The enclosure decides before the slot: enclosure 8 slot 20 comes before enclosure 252 slot
    // 0. Drives outside an enclosure carry 65535 and so come last.
    if (a.encl != b.encl)
        return a.encl < b.encl ? -1 : 1;
    if (!a.slotRead)
        return -1;
    if (!b.slotRead)
        return 1;
    // Both slots are 0 to 255, so the difference cannot overflow; 0 means the same place.
    return static_cast<int>(a.slot) - static_cast<int>(b.slot);
}

// qsort hands over pointers to whole PlacedDrive elements and moves them as raw bytes, so
// PlacedDrive has to stay a plain struct without owning members.
int comparePlacedEntries(const void *a, const void *b) {
    return comparePlaced(*static_cast<const PlacedDrive *>(a), *static_cast<const PlacedDrive *>(b));
}

} // namespace

// Takes both numbers from the drive itself, or both from the drive list when either read fails. On
// false the outputs may be partly written, so check the result before using them.
bool placeOfDrive(PhysicalDevice *pd, U16 *encl, U8 *slot) {
    CtrlAccess *x = ctrlAccess();
    if (x->pdGetEnclDeviceId(pd, encl) == 0 && x->pdGetSlotNumber(pd, slot) == 0)
        return true;
    return x->pdListedPlace(pd, encl, slot);
}

// Reorders the caller's list in place by enclosure and slot. placed() runs once per drive before
// the sort, so the comparisons work on fixed answers and do not read the drives again. A null list
// or one with fewer than two drives is left as it is.
void sortDrivesByPlace(ArrayList<PhysicalDevice *> *drives) {
    if (drives == nullptr || drives->getCount() < 2)
        return;
    std::vector<PlacedDrive> order;
    for (U16 i = 0; i < drives->getCount(); ++i)
        order.push_back(placed(drives->get(i)));
    // The same sort as the list's own, over the same decisions.
    std::qsort(order.data(), order.size(), sizeof order[0], comparePlacedEntries);
    // The same list object is emptied from the end and refilled, so the caller's pointer to it
    // stays valid; `order` holds the drive pointers in between.
    while (drives->getCount() > 0)
        drives->remove(static_cast<U16>(drives->getCount() - 1));
    for (const PlacedDrive &p : order)
        drives->add(p.pd);
}

// Sorts a vector by the same decisions, but drives that compare equal keep the order they came in,
// which the qsort in sortDrivesByPlace does not promise.
void stableSortDrivesByPlace(std::vector<PhysicalDevice *> &drives) {
    std::vector<PlacedDrive> order;
    for (PhysicalDevice *pd : drives)
        order.push_back(placed(pd));
    std::stable_sort(order.begin(), order.end(),
                     [](const PlacedDrive &a, const PlacedDrive &b) { return comparePlaced(a, b) < 0; });
    for (size_t i = 0; i < order.size(); ++i)
        drives[i] = order[i].pd;
}

// Comparator over list elements, hence the pointers to pointers. Unlike placed() it reads the
// drives anew at each comparison and has no fallback to the drive list; slots are read just when
// the enclosures are equal.
int sortDrives(PhysicalDevice **a, PhysicalDevice **b) {
    CtrlAccess *x = ctrlAccess();
    U16 ea = 0, eb = 0;
    if (x->pdGetEnclDeviceId(*a, &ea) != 0)
        return -1;
    if (x->pdGetEnclDeviceId(*b, &eb) != 0)
        return 1;
    if (ea != eb)
        return ea < eb ? -1 : 1;
    U8 sa = 0, sb = 0;
    if (x->pdGetSlotNumber(*a, &sa) != 0)
        return -1;
    if (x->pdGetSlotNumber(*b, &sb) != 0)
        return 1;
    return static_cast<int>(sa) - static_cast<int>(sb);
}

// Fills drvListPtr with the drives the path names and returns 0, or -1 when the command is to
// stop. Enclosure 65535 is matched against the drive list alone; other enclosures are first
// checked against the enclosure lists. A missing drive gets a status row, or, with error counters,
// an entry in esListPtr. In that last case -1 can come with found drives in drvListPtr.
int MWCliRootCp::extractDriveList(CpController *cpControllerPtr, CmdObject *cmdObjectPtr,
                                  ArrayList<PhysicalDevice *> *drvListPtr, ArrayList<EnclSlotId *> *esListPtr,
                                  bool forWrite) {
    CtrlAccess *x = ctrlAccess();
    // Every disk of the controller's drive list, a drive whose information
    // cannot be read among them (the model's own lists leave such a drive out).
    ArrayList<PhysicalDevice *> *all = nullptr;
    int read = x->rmReadListedDrives(rmPtr_, &all);
    // A read that fails answers the command: the drives it would name are
    // unknown. A form that writes fails with that read.
    auto readFailed = [&](int st, const char *what) {
        DEBUG_LOG(INFO, "MWCliRootCp::extractDriveList %s retCode=%d", what, st);
        if (forWrite)
            failedReads().refuse();
        handleOuput(st, what);
        return -1;
    };
    if (read != 0)
        return readFailed(read, "Failed to get Physical drive Information");
    // This exit leaves just a log line and puts out no status, unlike the "No drive found!" exits
    // further down.
    if (all == nullptr || all->getCount() == 0) {
        DEBUG_LOG(INFO, "MWCliRootCp::extractDriveList Drives are not connected to controller");
        return -1;
    }
    // A drive whose place cannot be read sorts first and is found by no
    // place: its failure stays with it.
    sortDrivesByPlace(all);
    KeyValueAdapter kv(*cmdObjectPtr->getAttributeList());
    PathValues p = readPath(kv);
    bool errorCounters = kv.count(TOKEN_ERRORCOUNTERS) > 0;
    int c = getctrlId();
    bool missing = false;

    // Each drive by its information, else as the drive list's own entry
    // gives it (its enclosure, slot and device id): a drive whose
    // information cannot be read is still selected, and its failure stays
    // with its own row.
    auto enclOf = [&](PhysicalDevice *pd) {
        // The -1 lies outside the U16 range, so a drive with no known place matches neither a real
        // enclosure nor 65535, which means outside an enclosure.
        U16 e = 0;
        U8 s = 0;
        return placeOfDrive(pd, &e, &s) ? static_cast<int>(e) : -1;
    };
    auto slotOf = [&](PhysicalDevice *pd) {
        U16 e = 0;
        U8 s = 0;
        return placeOfDrive(pd, &e, &s) ? static_cast<int>(s) : -1;
    };
    auto deviceOf = [&](PhysicalDevice *pd) {
        // 0xFFFF stands for no device id. It is set again after both lookups fail, since they may
        // have written to d, and the `< 65535` tests below then leave the drive out.
        U16 d = 0xFFFF;
        if (x->pdGetDeviceId(pd, &d) != 0 && !x->pdListedId(pd, &d))
            d = 0xFFFF;
        return d;
    };
    // Every drive's row and write rests on the drive list.
    failedReads().allRestOn({ReadObject::list(ReadObject::kDrives)});

    // Drives outside an enclosure. The drive list was sorted above, so ALL adds them in slot
    // order, while named slots keep the order of the path; this branch does not sort again.
    if (p.firstEncl == 65535) {
        if (p.allSlots) {
            for (U16 i = 0; i < all->getCount(); ++i)
                if (enclOf(all->get(i)) == 65535 && deviceOf(all->get(i)) < 65535)
                    drvListPtr->add(all->get(i));
        } else {
            for (U8 s : p.slots) {
                bool found = false;
                for (U16 i = 0; i < all->getCount(); ++i) {
                    PhysicalDevice *pd = all->get(i);
                    if (enclOf(pd) == 65535 && deviceOf(pd) < 65535 && slotOf(pd) == s) {
                        drvListPtr->add(pd);
                        found = true;
                    }
                }
                if (!found) {
                    // With error counters a missing drive is collected for the caller and not
                    // answered here. esListPtr may be null; the command still ends with -1 through
                    // `missing`.
                    if (errorCounters) {
                        if (esListPtr != nullptr)
                            esListPtr->add(x->newEnclSlotId(65535, s));
                        missing = true;
                    } else {
                        buildDrvCmdStatus(fmt("/c%d/s%d", c, s).c_str(), "Drive not found", -1);
                    }
                }
            }
        }
        if (missing)
            return -1;
        if (drvListPtr->getCount() == 0) {
            if (p.allSlots)
                buildDrvCmdStatus(fmt("/c%d/sALL", c).c_str(), "Drives not found", -1);
            handleOuput(1, "No drive found!");
            return -1;
        }
        return 0;
    }

    Controller *controller = cpControllerPtr != nullptr ? cpControllerPtr->getController() : nullptr;
    // `complete` decides whether an enclosure exists, `displayed` whether an empty slot in it gets
    // a row.
    std::vector<U16> complete, displayed;
    read = x->enclCompleteList(controller, complete);
    if (read == 0)
        read = x->enclDisplayedList(controller, displayed);
    if (read != 0) {
        DEBUG_LOG(INFO, "MWCliRootCp::extractDriveList extEnclosureInfoPtr->extractEnclosureList failed");
        return readFailed(read, "Failed to get Enclosure Information");
    }
    // The selection by enclosure rests on the enclosure list and on every
    // enclosure's record it was built from.
    ReadObjects enclosures = {ReadObject::list(ReadObject::kEnclosures)};
    for (U16 e : complete)
        enclosures.push_back(ReadObject::device(e));
    failedReads().allRestOn(enclosures);
    std::vector<U16> encls = p.encls;
    if (p.allEncls) {
        // The first element is the ALL value itself, not an enclosure. Left in, it would be looked
        // up as one by the loop below.
        encls.erase(encls.begin());
        encls.insert(encls.end(), complete.begin(), complete.end());
    }
    for (U16 e : encls) {
        bool present = std::find(complete.begin(), complete.end(), e) != complete.end();
        // An absent enclosure gets its own rows and the loop goes on with the next. On controller
        // 0, enclosure 9 with slots 1 and 2 gives /c0/e9/s1 and /c0/e9/s2, both with "Enclosure 9
        // not found".
        if (!present) {
            std::string msg = fmt("Enclosure %d not found", e);
            if (p.allSlots) {
                buildDrvCmdStatus(fmt("/c%d/e%d/sALL", c, e).c_str(), msg.c_str(), -1);
                continue;
            }
            for (U8 s : p.slots)
                buildDrvCmdStatus(fmt("/c%d/e%d/s%d", c, e, s).c_str(), msg.c_str(), -1);
            continue;
        }
        if (p.allSlots) {
            for (U16 i = 0; i < all->getCount(); ++i)
                if (enclOf(all->get(i)) == e && deviceOf(all->get(i)) < 65535)
                    drvListPtr->add(all->get(i));
            continue;
        }
        // In an enclosure that is not displayed, a slot without a drive is passed over without a
        // row; if nothing else was found, the empty check after the loop answers.
        bool shown = std::find(displayed.begin(), displayed.end(), e) != displayed.end();
        for (U8 s : p.slots) {
            PhysicalDevice *pd = x->rmGetPd(rmPtr_, e, s);
            if (pd != nullptr) {
                drvListPtr->add(pd);
            } else if (shown) {
                if (errorCounters) {
                    if (esListPtr != nullptr)
                        esListPtr->add(x->newEnclSlotId(e, s));
                    missing = true;
                } else {
                    buildDrvCmdStatus(fmt("/c%d/e%d/s%d", c, e, s).c_str(), "Drive not found", -1);
                }
            }
        }
    }
    // The found drives are put in order although the result is -1, because drvListPtr keeps them
    // beside the missing ones in esListPtr.
    if (missing && errorCounters) {
        sortDrivesByPlace(drvListPtr);
        return -1;
    }
    if (drvListPtr->getCount() == 0) {
        handleOuput(1, "No drive found!");
        return -1;
    }
    // Drives were added enclosure by enclosure in path order: a path naming 252 and then 8 leaves
    // here with 8 first.
    sortDrivesByPlace(drvListPtr);
    return 0;
}

// Rebuilds the pdDataVal table from a raw drive-list record, sorted by enclosure and slot. The
// earlier table is released first; the new one lasts until releasePdData(), which
// zvExtractDriveList calls on its ways out after this. The result is 0 in each case.
int MWCliRootCp::createSortedPdData(const std::vector<U8> &pdList) {
    releasePdData();
    // The drive-list record: its header and the entries it holds.
    const ByteReader list(pdList.data(), pdList.size());
    // Takes the smaller of the stored count and the entries that fit: a count of 10 in 80 bytes
    // gives (80 - 8) / 24 = 3. The size test comes first because the unsigned subtraction would
    // wrap below 8 bytes.
    U32 count = pdList.size() < kPdHeader ? 0 : std::min<U32>(list.le32(4), (pdList.size() - kPdHeader) / kPdEntry);
    // At least one zeroed element is allocated, so pdDataVal is not null for an empty list;
    // pdDataCount_ is then 0 and keeps the loops off it.
    pdDataVal = new PdDataInfo[count == 0 ? 1 : count]();
    for (U32 i = 0; i < count; ++i) {
        const ByteReader e = list.sub(kPdHeader + i * kPdEntry, kPdEntry);
        PdDataInfo &d = pdDataVal[i];
        d.deviceId = e.le16(0);
        d.enclId = d.enclDevID = e.le16(2);
        d.slotId = e.u8(5);
        d.sasAddr = e.le64(8);
    }
    pdDataCount_ = count;
    std::stable_sort(pdDataVal, pdDataVal + count, [](const PdDataInfo &a, const PdDataInfo &b) {
        return a.enclId != b.enclId ? a.enclId < b.enclId : a.slotId < b.slotId;
    });
    return 0;
}

// Passes the arguments on in another order, controller id before enclosure. zvExtractDriveList
// reads 0 as a known enclosure and other results as a possibly absent one.
int MWCliRootCp::GetEnclConfigInfo(int ctrlType, int EnclID, int ctrlID) {
    return ctrlAccess()->itGetEnclConfig(static_cast<U32>(ctrlType), static_cast<U32>(ctrlID),
                                         static_cast<U16>(EnclID));
}

// Fills drvListPtr with device ids, not drive objects. It returns 0 on success, 125 when the drive
// list cannot support the selection, 126 when the enclosure list fails and -1 when there is
// nothing to select. Once createSortedPdData has run, the exits go through release(), which frees
// the table.
int MWCliRootCp::zvExtractDriveList(CpController *cpControllerPtr, CmdObject *cmdObjectPtr,
                                    ArrayList<unsigned short> *drvListPtr) {
    CtrlAccess *x = ctrlAccess();
    Controller *controller = cpControllerPtr != nullptr ? cpControllerPtr->getController() : nullptr;
    ControllerId *id = x->getControllerId(controller);
    U32 type = x->idControllerType(id);
    U32 libId = x->libCtrlId(id);
    KeyValueAdapter kv(*cmdObjectPtr->getAttributeList());
    PathValues p = readPath(kv);
    std::vector<U8> buffer;
    // A list that holds the drives it could read and failed to read the
    // rest (it fails with the drives found before a failed step, or answers
    // with them and leaves its failed read pending): drives named one by one
    // and found there rest on it no further; every other selection fails
    // with it.
    const FailureMark listRead;
    const bool whole = x->itGetPdList(type, libId, buffer) == 0;
    if (!whole && !namesOnlyListed(p, buffer))
        return 125;
    if (!whole)
        listRead.answer();
    // The read can return 0 and still leave a failure pending. A drive not found in such a list
    // may yet exist, so its absence becomes 125 and not a "Drive not found" row.
    const bool partial = whole && listRead.pending() != nullptr;
    if (ByteReader(buffer.data(), buffer.size()).le32(4) == 0)
        return partial ? 125 : -1;
    bool missed = false; // a drive named that the list does not hold
    std::vector<U16> encls;
    // Skipped after a failed drive list. encls then stays empty, but the ALL-enclosures branch
    // that needs it is not reached, as namesOnlyListed refused such a path.
    if (whole && x->itGetEnclList(type, libId, encls) != 0)
        return 126;
    createSortedPdData(buffer);
    int c = getctrlId();
    auto matchEncl = [](const PdDataInfo &d, U16 e) {
        return d.enclDevID == e && d.enclDevID != d.deviceId && d.deviceId != 65535;
    };
    auto release = [&](int rc) {
        releasePdData();
        return rc;
    };
    // Adds the drives of enclosure `e` that the path names (all slots or each one).
    auto addEnclosureDrives = [&](U16 e) {
        if (p.allSlots) {
            for (U32 i = 0; i < pdDataCount_; ++i)
                if (matchEncl(pdDataVal[i], e))
                    drvListPtr->add(pdDataVal[i].deviceId);
            return;
        }
        for (U8 s : p.slots) {
            bool found = false;
            for (U32 i = 0; i < pdDataCount_; ++i)
                if (matchEncl(pdDataVal[i], e) && pdDataVal[i].slotId == s) {
                    drvListPtr->add(pdDataVal[i].deviceId);
                    found = true;
                }
            // Stays true once one named slot is missing, whatever later enclosures bring; it is
            // read after the loops.
            missed = missed || !found;
            if (!found && !partial)
                buildDrvCmdStatus(fmt("/c%d/e%d/s%d", c, e, s).c_str(), "Drive not found", -1);
        }
    };
    // The drives named were all found in a list that holds them.
    auto named = [&]() {
        if (partial && missed)
            return release(125);
        // Named drives that were all found do not depend on the unread rest, so the pending
        // failure is settled. With ALL it stays pending, since unread drives could belong to the
        // selection.
        if (partial && !p.allSlots && !p.allEncls)
            listRead.answer();
        return release(0);
    };

    if (p.firstEncl == 65535) {
        for (U32 i = 0; p.allSlots && i < pdDataCount_; ++i)
            if (pdDataVal[i].enclDevID == 65535 && pdDataVal[i].deviceId != 65535)
                drvListPtr->add(pdDataVal[i].deviceId);
        if (!p.allSlots) {
            for (U8 s : p.slots) {
                bool found = false;
                for (U32 i = 0; i < pdDataCount_; ++i)
                    if (pdDataVal[i].enclDevID == 65535 && pdDataVal[i].deviceId != 65535 && pdDataVal[i].slotId == s) {
                        drvListPtr->add(pdDataVal[i].deviceId);
                        found = true;
                    }
                missed = missed || !found;
                if (!found && !partial)
                    buildDrvCmdStatus(fmt("/c%d/s%d", c, s).c_str(), "Drive not found", -1);
            }
        }
        // Has to come before the messages below, which would state that the drives do not exist
        // when the list was merely incomplete.
        if (partial && (missed || drvListPtr->getCount() == 0))
            return release(125);
        if (drvListPtr->getCount() == 0) {
            if (p.allSlots)
                buildDrvCmdStatus(fmt("/c%d/sall", c).c_str(), "Drives not found", -1);
            handleOuput(1, "No drive found!");
            return release(-1);
        }
        return named();
    }

    if (!p.allEncls) {
        for (U16 e : p.encls) {
            const FailureMark lookup;
            const int config = GetEnclConfigInfo(static_cast<int>(type), e, static_cast<int>(libId));
            // A member and not a local: after the loop it holds the outcome for the last enclosure
            // of the path.
            Invalidencl = config != 0;
            // An enclosure the list holds is there, also when its
            // configuration cannot be read: its drives are those it holds.
            if (Invalidencl && config != TOLV_STATUS_INCONSISTENT_ANSWER &&
                std::find(encls.begin(), encls.end(), e) != encls.end()) {
                // An inconsistent answer does not get here: with that status the enclosure stays
                // invalid even if the enclosure list holds it.
                lookup.answer();
                Invalidencl = false;
            }
            if (Invalidencl) {
                // The failed lookup is the enclosure's absence: its row answers it.
                lookup.answer();
                missed = true;
                if (partial)
                    continue;
                // One row per absent enclosure, unlike extractDriveList: with slots 1 and 2 the
                // row names slot 1 alone, and slot 0 when the path has none.
                std::string msg = fmt("Enclosure %d not found", e);
                if (p.allSlots)
                    buildDrvCmdStatus(fmt("/c%d/e%d/sall", c, e).c_str(), msg.c_str(), -1);
                else
                    buildDrvCmdStatus(fmt("/c%d/e%d/s%d", c, e, p.slots.empty() ? 0 : p.slots[0]).c_str(), msg.c_str(),
                                      -1);
                continue;
            }
            addEnclosureDrives(e);
        }
        if (partial && (missed || drvListPtr->getCount() == 0))
            return release(125);
        if (drvListPtr->getCount() == 0) {
            handleOuput(1, "No drive found!");
            return release(-1);
        }
        // The drives of the enclosures present, whatever order the path named them in.
        return named();
    }

    if (encls.empty() && partial)
        return release(125);
    if (encls.empty()) {
        handleOuput(1, "No Enclosure found.");
        return release(-1);
    }
    // No empty check follows this loop, so a result of 0 can come with nothing added when the
    // enclosures hold no drives.
    for (U16 e : encls)
        addEnclosureDrives(e);
    return named();
}

// Fills ldListPtr with the target ids of the volumes the path names. 127 means the list could not
// be read and -1 that it holds no volumes. Otherwise the result is 0, even when named volumes were
// missing and got just a "VD not found" row.
int MWCliRootCp::zvExtractVDList(CpController *cpControllerPtr, CmdObject *cmdObjectPtr,
                                 ArrayList<unsigned short> *ldListPtr) {
    CtrlAccess *x = ctrlAccess();
    Controller *controller = cpControllerPtr != nullptr ? cpControllerPtr->getController() : nullptr;
    ControllerId *id = x->getControllerId(controller);
    std::vector<U8> buffer(kLdListSize, 0);
    if (x->itGetLdList(x->idControllerType(id), x->libCtrlId(id), buffer.data()) != 0)
        return 127;
    // The cap keeps targetOf inside the buffer: the last entry starts at 8 + 255 * 16 = 4088,
    // below 4104.
    U32 count = std::min<U32>(ByteReader(buffer.data(), buffer.size()).le32(0), 256);
    if (count == 0)
        return -1;
    KeyValueAdapter kv(*cmdObjectPtr->getAttributeList());
    // The target id is the first byte of an entry, so entry 1 is read at byte 8 + 16 = 24.
    auto targetOf = [&](U32 i) { return buffer[kLdHeader + i * kLdEntry]; };
    if (firstIsAll(kv, TOKEN_OBJ_VD)) {
        for (U32 i = 0; i < count; ++i)
            ldListPtr->add(targetOf(i));
        return 0;
    }
    int c = getctrlId();
    for (U32 n = 0; n < kv.count(TOKEN_OBJ_VD); ++n) {
        U8 v = static_cast<U8>(*kv.get(TOKEN_OBJ_VD, n));
        bool found = false;
        for (U32 i = 0; i < count; ++i)
            if (targetOf(i) == v) {
                ldListPtr->add(v);
                found = true;
            }
        if (!found)
            buildVdCmdStatus(fmt("/c%d/v%d", c, v).c_str(), "VD not found", -1);
    }
    return 0;
}

// Tells whether the named drives exist and stops at the first that does not. No drives named, or
// ALL, gives true without a read.
bool MWCliRootCp::GivenPdsValid(KeyValueAdapter &attrs) {
    if (attrs.count(TOKEN_OBJ_PD) == 0 || firstIsAll(attrs, TOKEN_OBJ_PD))
        return true;
    CtrlAccess *x = ctrlAccess();
    ArrayList<PhysicalDevice *> *all = nullptr;
    x->rmReadListedDrives(rmPtr_, &all);
    for (U32 n = 0; n < attrs.count(TOKEN_OBJ_PD); ++n) {
        U8 slot = static_cast<U8>(*attrs.get(TOKEN_OBJ_PD, n));
        // Drive n pairs with enclosure value n, not with each enclosure in turn. Without an nth
        // enclosure the drive is looked up under 65535.
        KeyValue *ekv = attrs.get(TOKEN_OBJ_ENCLOSURE, n);
        U16 encl = ekv != nullptr ? static_cast<U16>(*ekv) : 65535;
        PhysicalDevice *pd = x->rmGetPd(rmPtr_, encl, slot);
        bool present = false;
        // Drives are told apart by the ids the drive list gave them: one
        // whose information cannot be read is still there.
        auto idOf = [x](PhysicalDevice *d, U16 none) {
            U16 id = none;
            if (x->pdGetDeviceId(d, &id) != 0 && !x->pdListedId(d, &id))
                id = none;
            return id;
        };
        // The two sides fall back to different values, 0xFFFF and 0xFFFE, so two drives without a
        // known id do not count as the same one.
        if (pd != nullptr && all != nullptr) {
            const U16 dev = idOf(pd, 0xFFFF);
            for (U16 i = 0; i < all->getCount() && !present; ++i)
                present = idOf(all->get(i), 0xFFFE) == dev;
        }
        DEBUG_LOG(INFO, "MWCliRootCp::GivenPdsValid ex:sx=E%d:S%d %s ", encl, slot,
                  present ? "present" : "not-present");
        if (!present)
            return false;
    }
    return true;
}

// Checks that a volume of the wanted kind exists for each number. The number alone is not enough:
// with isVD true, a matching target id on an EPD volume does not count. If the volume list stays
// null, a named number gives false.
bool MWCliRootCp::GivenVdsValid(KeyValueAdapter &attrs, bool isVD) {
    U16 key = isVD ? TOKEN_OBJ_VD : TOKEN_OBJ_EPD;
    if (attrs.count(key) == 0 || firstIsAll(attrs, key))
        return true;
    CtrlAccess *x = ctrlAccess();
    ArrayList<VirtualDisk *> *vds = nullptr;
    x->rmGetVdList(rmPtr_, &vds);
    for (U32 n = 0; n < attrs.count(key); ++n) {
        U32 want = static_cast<U32>(*attrs.get(key, n));
        bool found = false;
        for (U16 i = 0; vds != nullptr && i < vds->getCount() && !found; ++i)
            found = x->vdGetTargetId(vds->get(i)) == want && x->vdIsEPD(vds->get(i)) == !isVD;
        if (!found)
            return false;
    }
    return true;
}

// Compares numbers alone and does not expand ALL, so a caller has to handle that case itself.
// Without a VD key the answer is false.
bool MWCliRootCp::isVdInUsrList(VirtualDisk *vd, KeyValueAdapter &attrs) {
    U16 target = ctrlAccess()->vdGetTargetId(vd);
    for (U32 n = 0; n < attrs.count(TOKEN_OBJ_VD); ++n)
        if (static_cast<U32>(*attrs.get(TOKEN_OBJ_VD, n)) == target)
            return true;
    return false;
}

bool MWCliRootCp::isDgInGivenDgList(unsigned int dg, KeyValueAdapter &attrs) {
    for (U32 n = 0; n < attrs.count(TOKEN_OBJ_DG); ++n)
        if (static_cast<U32>(*attrs.get(TOKEN_OBJ_DG, n)) == dg)
            return true;
    return false;
}

// Collects the drive groups whose first volume is not an EPD one. The position in the result is
// the group number for isVdInGivenDgList and isPdInGivenDgList: if the first of three groups is
// left out, number 0 means the second. A failed group list gives an empty vector, which looks the
// same as having no groups.
std::vector<DiskGroup *> regularDiskGroups(RaidManager *rm) {
    CtrlAccess *x = ctrlAccess();
    std::vector<DiskGroup *> out;
    ArrayList<DiskGroup *> *dgs = nullptr;
    if (x->rmGetDgList(rm, &dgs) != 0 || dgs == nullptr)
        return out;
    for (U16 i = 0; i < dgs->getCount(); ++i) {
        ArrayList<Array *> *arrays = nullptr;
        if (x->dgGetArrayList(dgs->get(i), &arrays) != 0 || arrays == nullptr || arrays->getCount() == 0)
            continue;
        ArrayList<VirtualDisk *> *vds = nullptr;
        // A drive group whose first array holds no volume is not counted.
        if (x->arrayGetVdList(arrays->get(0), &vds) != 0 || vds == nullptr || vds->getCount() == 0)
            continue;
        if (!x->vdIsEPD(vds->get(0)))
            out.push_back(dgs->get(i));
    }
    return out;
}

// With ALL the answer is true without a look at the volume. Otherwise the number indexes
// regularDiskGroups(), numbers past its end are skipped, and just the first array of a group is
// searched.
bool MWCliRootCp::isVdInGivenDgList(VirtualDisk *vd, KeyValueAdapter &attrs) {
    if (firstIsAll(attrs, TOKEN_OBJ_DG))
        return true;
    CtrlAccess *x = ctrlAccess();
    std::vector<DiskGroup *> g = regularDiskGroups(rmPtr_);
    U16 target = x->vdGetTargetId(vd);
    for (U32 n = 0; n < attrs.count(TOKEN_OBJ_DG); ++n) {
        U32 i = static_cast<U32>(*attrs.get(TOKEN_OBJ_DG, n));
        if (i >= g.size())
            continue;
        ArrayList<Array *> *arrays = nullptr;
        // Failing to get the arrays ends the search with false, while a failed volume list below
        // moves on to the next group.
        if (x->dgGetArrayList(g[i], &arrays) != 0 || arrays == nullptr)
            return false;
        ArrayList<VirtualDisk *> *vds = nullptr;
        if (arrays->getCount() == 0 || x->arrayGetVdList(arrays->get(0), &vds) != 0 || vds == nullptr)
            continue;
        if (vds->getCount() > 0 && x->vdIsEPD(vds->get(0)))
            continue;
        for (U16 k = 0; k < vds->getCount(); ++k)
            if (x->vdGetTargetId(vds->get(k)) == target)
                return true;
    }
    DEBUG_LOG(INFO, "MWCliRootCp::isVdInGivenDgList given vd=%d is not present", target);
    return false;
}

bool MWCliRootCp::isPdInGivenDgList(PhysicalDevice *pd, KeyValueAdapter &attrs) {
    CtrlAccess *x = ctrlAccess();
    std::vector<DiskGroup *> g = regularDiskGroups(rmPtr_);
    std::vector<U32> indexes;
    // Unlike in isVdInGivenDgList, ALL is no immediate yes: it stands for the regular groups, and
    // a drive that belongs to none of them gives false.
    if (firstIsAll(attrs, TOKEN_OBJ_DG)) {
        for (U32 i = 0; i < g.size(); ++i)
            indexes.push_back(i);
    } else {
        for (U32 n = 0; n < attrs.count(TOKEN_OBJ_DG); ++n)
            indexes.push_back(static_cast<U32>(*attrs.get(TOKEN_OBJ_DG, n)));
    }
    // Differs from the 0xFFFE used for the group's drives, so two ids that were not filled in do
    // not match.
    U16 dev = 0xFFFF;
    x->pdGetDeviceId(pd, &dev);
    for (U32 i : indexes) {
        if (i >= g.size())
            continue;
        ArrayList<Array *> *arrays = nullptr;
        if (x->dgGetArrayList(g[i], &arrays) != 0 || arrays == nullptr)
            return false;
        // Goes through the arrays of the group, not just the first as for volumes, because its
        // drives can be spread over several.
        for (U16 a = 0; a < arrays->getCount(); ++a) {
            ArrayList<PhysicalDevice *> *pds = nullptr;
            if (x->arrayGetPdList(arrays->get(a), &pds) != 0 || pds == nullptr)
                continue;
            for (U16 k = 0; k < pds->getCount(); ++k) {
                U16 other = 0xFFFE;
                x->pdGetDeviceId(pds->get(k), &other);
                if (other == dev)
                    return true;
            }
        }
    }
    return false;
}

// Opening check for a command on volumes. It sets isVD and allLDorEPD before it can fail, then
// makes sure the manager, adapter and volume list are there. 0 means go on; -1 means an answer was
// given, with its status in *answered unless that pointer is null. Status 0 together with -1 is
// the case of ALL with nothing configured.
int MWCliRootCp::validateVDorEPDList(CpController *cpControllerPtr, KeyValueAdapter &KeyValues, const char *operation,
                                     bool &isVD, bool &allLDorEPD, int *answered, bool forWrite) {
    CtrlAccess *x = ctrlAccess();
    const char *kind = KeyValues.count(TOKEN_OBJ_JBOD) > 0 ? "JBOD" : "EPD";
    isVD = KeyValues.count(TOKEN_OBJ_VD) > 0;
    allLDorEPD = firstIsAll(KeyValues, isVD ? TOKEN_OBJ_VD : TOKEN_OBJ_EPD);
    char text[160];
    // Prepared up front for the exits that share it: operation "Start" with a VD key reads "Start
    // VD operation failed". A null operation leaves its place empty.
    std::snprintf(text, sizeof text, "%s %s operation failed", operation != nullptr ? operation : "",
                  isVD ? "VD" : kind);
    auto answer = [&](int status, const std::string &description) {
        handleOuput(status, description);
        if (answered != nullptr)
            *answered = status;
        return -1;
    };
    Controller *controller = cpControllerPtr != nullptr ? cpControllerPtr->getController() : nullptr;
    RaidManager *rm = x->getRaidManager(controller);
    if (rm == nullptr)
        return answer(-1, text);
    Adapter *adapter = nullptr;
    if (x->rmGetAdapter(rm, &adapter) != 0)
        return answer(-1, "Failed to communicate with the Controller.");
    ArrayList<VirtualDisk *> *vds = nullptr;
    int st = x->rmGetVdList(rm, &vds);
    if (vds == nullptr) {
        // A configuration that cannot be read is no empty one.
        DEBUG_LOG(INFO, "MWCliRootCp::validateVDorEPDList getVdList retCode=%d", st);
        return answer(-1, text);
    }
    x->rmSortVdList(rm, vds);
    U32 vdCount = 0, epdCount = 0;
    for (U16 i = 0; i < vds->getCount(); ++i)
        (x->vdIsEPD(vds->get(i)) ? epdCount : vdCount)++;
    // A zero count ends the command just for ALL. A named number goes on, and this method does not
    // check that it exists.
    if (isVD && vdCount == 0 && allLDorEPD) {
        Resource *r = Resource::getInstance();
        return answer(0, r != nullptr ? r->getCliMessage(2) : "");
    }
    if (!isVD && epdCount == 0 && allLDorEPD) {
        std::snprintf(text, sizeof text, "No %ss have been configured", kind);
        return answer(0, text);
    }
    (void)forWrite;
    failedReads().allRestOn({ReadObject::list(ReadObject::kVds), ReadObject::list(ReadObject::kConfiguration)});
    return 0;
}

// Returns 0 when the volume is of the kind asked for. The two flags name opposite kinds, so
// unequal means a fit: an EPD volume (true) and a VD request (true) are equal and therefore a
// mismatch.
int MWCliRootCp::validateIsVDorEPD(VirtualDisk *vdPtr, bool isUserReqisVD, const char *operation, bool isAllTkn,
                                   unsigned short ldNumber, bool isEPD) {
    bool volumeIsEPD = ctrlAccess()->vdIsEPD(vdPtr);
    if (volumeIsEPD != isUserReqisVD)
        return 0;
    // With ALL, a volume of the other kind is passed over with -1 and no row; a named one gets a
    // failure row in arrStat.
    if (!isAllTkn) {
        // volumeIsEPD equals isUserReqisVD at this point, so true means a VD was asked for and the
        // message names that kind.
        const char *msg = volumeIsEPD ? "Invalid VD number" : (isEPD ? "Invalid EPD number" : "Invalid JBOD number");
        json::Object row;
        crtDtldStatusForLdOp(static_cast<U8>(ldNumber), operation != nullptr ? operation : "", -1, msg, row,
                             isUserReqisVD, isEPD);
        arrStat.Insert(row);
    }
    return -1;
}
