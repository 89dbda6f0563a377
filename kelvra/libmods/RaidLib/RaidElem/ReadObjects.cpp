/*
 * Turns elements of the RAID model into the list of objects their reads rest on. The builders
 * nest: a group collects its arrays and their virtual drives, a virtual drive the arrays of its
 * spans, an array its drives, and a drive its device and enclosure. Results are joined through
 * add, which drops repeats, so a shared drive or list appears once. Where a drive, array or
 * virtual drive cannot give its id, the any-id form takes its place, which widens the answer
 * instead of leaving the object out.
 */
#include "ReadObjects.h"

#include "PdData.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "VdData.h"

namespace raidobj {

ReadObjects enclosure(unsigned deviceId) {
    return {ReadObject::device(deviceId), ReadObject::list(ReadObject::kEnclosures)};
}

// The scan also covers what earlier turns appended, so repeats inside `more` are dropped too. The
// order of first appearance is kept.
void add(ReadObjects &objects, const ReadObjects &more) {
    for (const ReadObject &o : more) {
        bool seen = false;
        for (const ReadObject &p : objects)
            seen = seen || p == o;
        if (!seen)
            objects.push_back(o);
    }
}

ReadObjects device(unsigned deviceId) {
    return {ReadObject::device(deviceId), ReadObject::list(ReadObject::kDrives),
            ReadObject::list(ReadObject::kConfiguration)};
}

ReadObjects drive(PhysicalDevice *pd) {
    U16 id = 0;
    ReadObjects out = device(pd != nullptr && pd->listedId(&id) ? id : ReadObject::kAnyId);
    U16 encl = 0;
    U8 slot = 0;
    // An enclosure id of 0xFFFF adds no enclosure object.
    if (pd != nullptr && pd->listedPlace(&encl, &slot) && encl != 0xFFFF)
        add(out, enclosure(encl));
    return out;
}

ReadObjects driveAlone(PhysicalDevice *pd) {
    ReadObjects out = drive(pd);
    add(out, allButDevices());
    return out;
}

// A null array gives an empty list, while one that cannot give its reference is named as any
// array. Member or spare lists that cannot be read are skipped without an error.
ReadObjects array(Array *a) {
    ReadObjects out;
    if (a == nullptr)
        return out;
    U16 ref = 0;
    out.push_back(a->getArrRef(&ref) == 0 ? ReadObject::array(ref) : ReadObject::array(ReadObject::kAnyId));
    PdList *pds = nullptr;
    if (a->getPdList(&pds) == 0 && pds != nullptr)
        for (U16 i = 0; i < pds->getCount(); ++i)
            add(out, drive(pds->get(i)));
    SpareList *spares = nullptr;
    if (a->getSpareList(&spares) == 0 && spares != nullptr)
        for (U16 i = 0; i < spares->getCount(); ++i) {
            PhysicalDevice *pd = nullptr;
            if (spares->get(i) != nullptr && spares->get(i)->getPd(&pd) == 0 && pd != nullptr)
                add(out, drive(pd));
        }
    return out;
}

// Filters the full answer of array() down to its device objects; the array itself and the lists
// fall away.
ReadObjects arrayDrives(Array *a) {
    ReadObjects out;
    for (const ReadObject &o : array(a))
        if (o.kind == ReadObject::kDevice)
            add(out, {o});
    return out;
}

namespace {

// What every virtual drive rests on: the lists, and the controller records
// its properties and schedule come from.
ReadObjects everyVd() {
    return {ReadObject::list(ReadObject::kVds), ReadObject::list(ReadObject::kConfiguration),
            ReadObject::record(ReadObject::kProperties), ReadObject::record(ReadObject::kSchedule)};
}

} // namespace

ReadObjects vd(VirtualDisk *v) {
    ReadObjects out = everyVd();
    if (v == nullptr)
        return out;
    VdId *id = static_cast<VdId *>(v->getId());
    // The virtual drive itself goes first. Target ids count by their low byte here, so 0x0105 and
    // 5 name the same drive.
    out.insert(out.begin(),
               id != nullptr ? ReadObject::vd(id->getTargetId() & 0xFF) : ReadObject::vd(ReadObject::kAnyId));
    SpanList *spans = nullptr;
    if (v->getSpanList(&spans) == 0 && spans != nullptr)
        for (U16 i = 0; i < spans->getCount(); ++i) {
            Array *a = nullptr;
            if (spans->get(i) != nullptr && spans->get(i)->getArray(&a) == 0)
                add(out, array(a));
        }
    return out;
}

ReadObjects vdAlone(VirtualDisk *v) {
    ReadObjects out = vd(v);
    add(out, {ReadObject::any(ReadObject::kRecord), ReadObject::any(ReadObject::kList)});
    return out;
}

// Falls back to the drive's id and the shared lists and records when the model does not hold the
// target; no arrays are named then.
ReadObjects vd(RaidManager *rm, unsigned targetId) {
    VdList *vds = nullptr;
    if (rm != nullptr && rm->getVdList(&vds) == 0 && vds != nullptr)
        for (U16 i = 0; i < vds->getCount(); ++i) {
            VdId *id = vds->get(i) != nullptr ? static_cast<VdId *>(vds->get(i)->getId()) : nullptr;
            if (id != nullptr && (id->getTargetId() & 0xFF) == (targetId & 0xFF))
                return vd(vds->get(i));
        }
    ReadObjects out = everyVd();
    out.insert(out.begin(), ReadObject::vd(targetId & 0xFF));
    return out;
}

// A virtual drive that spans two arrays is reached from each of them, and vd() brings in all its
// arrays every time; add keeps one copy.
ReadObjects group(DiskGroup *dg) {
    ReadObjects out;
    ReArrayList *arrays = nullptr;
    if (dg == nullptr || dg->getArrayList(&arrays) != 0 || arrays == nullptr)
        return out;
    for (U16 a = 0; a < arrays->getCount(); ++a) {
        Array *one = arrays->get(a);
        add(out, array(one));
        VdList *vds = nullptr;
        if (one != nullptr && one->getVdList(&vds) == 0 && vds != nullptr)
            for (U16 v = 0; v < vds->getCount(); ++v)
                add(out, vd(vds->get(v)));
    }
    return out;
}

ReadObjects groupDrives(DiskGroup *dg) {
    ReadObjects out;
    ReArrayList *arrays = nullptr;
    if (dg == nullptr || dg->getArrayList(&arrays) != 0 || arrays == nullptr)
        return out;
    for (U16 a = 0; a < arrays->getCount(); ++a)
        add(out, arrayDrives(arrays->get(a)));
    return out;
}

ReadObjects placedDrives(RaidManager *rm) {
    ReadObjects out;
    ReArrayList *arrays = nullptr;
    if (rm != nullptr && rm->getArrayList(&arrays) == 0 && arrays != nullptr)
        for (U16 i = 0; i < arrays->getCount(); ++i)
            add(out, arrayDrives(arrays->get(i)));
    SpareList *spares = nullptr;
    if (rm != nullptr && rm->getGhsList(&spares) == 0 && spares != nullptr)
        for (U16 i = 0; i < spares->getCount(); ++i) {
            PhysicalDevice *pd = nullptr;
            U16 id = 0;
            // A global spare gives its device alone, without the lists drive() would add, and one
            // without a listed id is skipped.
            if (spares->get(i) != nullptr && spares->get(i)->getPd(&pd) == 0 && pd != nullptr && pd->listedId(&id))
                add(out, {ReadObject::device(id)});
        }
    return out;
}

ReadObjects allButDevices() {
    return {ReadObject::any(ReadObject::kRecord), ReadObject::any(ReadObject::kList), ReadObject::any(ReadObject::kVd),
            ReadObject::any(ReadObject::kArray), ReadObject::foreign()};
}

} // namespace raidobj
