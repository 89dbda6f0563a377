/*
 * Builds the rows that show a disk group as a tree: the group, its arrays, their drives and the
 * spares, along with the sizes and states those rows need. getDgTopology calls topology, which
 * takes the volume columns from the first volume of the first present array and then runs
 * TopologyRows in a fixed order: group, array for the list entries, spares. That order matters
 * because one row object and the size texts carry over from call to call. The size methods build
 * on each other, from getMinPDSize through getArraySize to getTotalSize, and count in blocks until
 * sizeText makes text of them.
 */
#include <memory>

#include "ArrayChecks.h"
#include "FailedReads.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "RunOptions.h"
#include "StrFunc.h"
#include "json/elements.h"

namespace {

const U64 kAllOnes = ~0ull;

bool arrayMissing(Array *a) {
    bool missing = false;
    return a->isArrMissing(&missing) == 0 && missing;
}

std::string sizeText(U64 blocks, U16 blockSize, bool missingDrive = false) {
    // The result is in KiB: 2048 blocks give 1024 at 512 bytes a block and 8192 at 4096. A block
    // size of 0, which firstDriveBlockSize gives when it found none, counts as 512.
    U64 kib = (blockSize == 0 || blockSize == 512) ? (blocks >> 1) : static_cast<U64>(blockSize >> 10) * blocks;
    char text[64] = {0};
    if (runOptions().isOEMqarn && !missingDrive)
        ConvertVdSizetoGiBUnits(kib, text);
    else
        ConvertSizetoUnits(kib, text);
    return text;
}

// A member of a drive's or volume's row as a cell text: a number in digits;
// "" when the row has no such member.
std::string textOf(const json::Object &o, const std::string &key) {
    const json::Object::const_iterator it = o.Find(key);
    if (it == o.End())
        return "";
    json::UnknownElement::const_toStringVisitor text;
    it->element.Accept(text);
    return text.str;
}

} // namespace

std::string getpowpolstr(U8 powpol) {
    switch (powpol) {
    case 1:
        return "auto";
    case 2:
        return "max";
    case 6:
        return "maxnchc";
    case 254:
        return "none";
    default:
        return "dflt";
    }
}

// False covers a present array, an index out of range and a failed read alike, so it does not
// prove that the array is there.
bool DiskGroup::isArrMissing(U8 arrIndex) {
    if (!arrayListPtr_ || arrIndex >= arrayListPtr_->getCount())
        return false;
    bool missing = false;
    if (arrayListPtr_->get(arrIndex)->isArrMissing(&missing) != 0)
        return false;
    return missing;
}

// Smallest size over the arrays that are present; missing ones and null entries are passed over.
// All ones comes back when there is no array list or no present array.
U64 DiskGroup::getMinPDSize() {
    if (!arrayListPtr_)
        return static_cast<U64>(-1);
    U64 smallest = kAllOnes;
    for (U16 i = 0; i < arrayListPtr_->getCount(); ++i) {
        Array *a = arrayListPtr_->get(i);
        if (!a || arrayMissing(a))
            continue;
        U64 size = 0;
        int st = a->getSize(&size);
        if (st != 0)
            return static_cast<U64>(static_cast<S64>(st));
        if (size < smallest)
            smallest = size;
    }
    return smallest;
}

// Capacity at the RAID level of the array's first volume, counted with the smallest size in the
// whole group rather than the array's own. With 4 drives and a smallest size of 1000 blocks, level
// 0 gives 4000, level 1 gives 2000, level 5 gives 3000, level 6 gives 2000 and other levels give
// 0.
U64 DiskGroup::getArraySize(int arrIndex) {
    if (!arrayListPtr_)
        return static_cast<U64>(-1);
    if (arrIndex < 0 || arrIndex >= arrayListPtr_->getCount() || !arrayListPtr_->get(static_cast<U16>(arrIndex)))
        return 0;
    Array *a = arrayListPtr_->get(static_cast<U16>(arrIndex));
    VdList *vds = nullptr;
    if (a->getVdList(&vds) != 0 || !vds || vds->getCount() == 0)
        return 0;
    U8 level = 0;
    vds->get(0)->getPrl(&level);
    U64 size = 0;
    if (a->getSize(&size) != 0)
        return 0;
    PdList *pds = nullptr;
    U64 n = a->getPdList(&pds) == 0 && pds ? pds->getCount() : 0;
    U64 m = getMinPDSize();
    switch (level) {
    case 0:
        return n * m;
    case 1:
        return (n >> 1) * m;
    case 5:
        // The count is unsigned, so the guard keeps n - 1 from wrapping when there are no drives;
        // level 6 guards its two in the same way.
        return n >= 1 ? (n - 1) * m : 0;
    case 6:
        return n >= 2 ? (n - 2) * m : 0;
    default:
        return 0;
    }
}

// Smallest array size times the number of arrays, missing ones included: arrays of 3000 and 4000
// blocks plus a missing one give 3 * 3000 = 9000. An array that getArraySize answers with 0 makes
// the whole total 0.
U64 DiskGroup::getTotalSize() {
    U64 smallest = kAllOnes;
    int count = getTotalArray();
    for (int i = 0; i < count; ++i) {
        if (isArrMissing(static_cast<U8>(i)))
            continue;
        U64 s = getArraySize(i);
        if (s < smallest)
            smallest = s;
    }
    return smallest * static_cast<U64>(count);
}

U64 DiskGroup::getArrayFreeSpace(int arrIndex) {
    if (!arrayListPtr_ || arrIndex < 0 || arrIndex >= arrayListPtr_->getCount())
        return 0;
    Array *a = arrayListPtr_->get(static_cast<U16>(arrIndex));
    if (!a)
        return 0;
    ArraySpaceInfoList *free = nullptr;
    if (a->getFreeSpaceInfo(&free) != 0 || !free)
        return 0;
    U64 total = 0;
    for (U16 i = 0; i < free->getCount(); ++i) {
        U64 blocks = 0;
        if (static_cast<ArrayHmg *>(a)->getFullSpaceInElement(free->get(i), &blocks) == 0)
            total += blocks;
        // The list and its entries belong to this method once handed out, so an entry is deleted
        // after it is read, and the list after the loop.
        delete free->get(i);
    }
    delete free;
    return total;
}

U64 DiskGroup::getTotalFreeSpace() {
    U64 total = 0;
    for (int i = 0; i < getTotalArray(); ++i)
        total += getArrayFreeSpace(i);
    return total;
}

// One foreign array is enough and ends the walk, while missing arrays count as not foreign. With
// no arrays the answer is false; on an error status or a null entry the output stays untouched.
int DiskGroup::isDiskGrpForeign(bool *foreign) {
    ReArrayList *arrays = nullptr;
    int st = getArrayList(&arrays);
    if (st != 0)
        return st;
    for (U16 i = 0; i < arrays->getCount(); ++i) {
        Array *a = arrays->get(i);
        if (!a)
            return -1;
        bool f = false;
        st = isPresentArrForeign(a, &f);
        if (st != 0)
            return st;
        if (f) {
            *foreign = true;
            return 0;
        }
    }
    *foreign = false;
    return 0;
}

// The first array that is not optimal settles the answer as false. Missing arrays are asked too,
// unlike in isDiskGrpForeign, and an empty list counts as optimal.
int DiskGroup::isDskGrpOptimal(bool *optimal) {
    ReArrayList *arrays = nullptr;
    int st = getArrayList(&arrays);
    if (st != 0)
        return st;
    for (U16 i = 0; i < arrays->getCount(); ++i) {
        Array *a = arrays->get(i);
        if (!a)
            return -1;
        bool ok = false;
        st = a->isArrOptimal(&ok);
        if (st != 0)
            return st;
        if (!ok) {
            *optimal = false;
            return 0;
        }
    }
    *optimal = true;
    return 0;
}

namespace {

// The first array of the list that is there and not missing.
Array *firstPresentArray(ReArrayList *arrays) {
    for (U16 i = 0; i < arrays->getCount(); ++i) {
        Array *a = arrays->get(i);
        if (a && !arrayMissing(a))
            return a;
    }
    return nullptr;
}

// Block size of the first present drive of the array, 0 when none has one.
U16 firstDriveBlockSize(Array *a) {
    U16 blockSize = 0;
    PdList *pds = nullptr;
    if (a->getPdList(&pds) != 0 || !pds)
        return blockSize;
    for (U16 i = 0; i < pds->getCount(); ++i) {
        // Starts as true, so a drive counts as present only once its read says so. The search
        // stops at the first such drive, whether or not its block size could be read.
        bool missing = true;
        if (pds->get(i)->isPdMissingPassedOver(&missing) != 0 || missing)
            continue;
        pds->get(i)->getBlockSize(&blockSize);
        break;
    }
    return blockSize;
}

// What the group's rows show of the group's first volume.
struct VolumeTexts {
    std::string typeOfVd, state, type, pdc, pi, sed, ds3, tr;
    bool backgroundTask = false;
    U8 level = 0;
};

// The first volume's reads are not looked at: a failure answers with the
// record's defaults (a foreign volume is not on the controller yet), and
// fails no answer.
VolumeTexts volumeTexts(VirtualDisk *v) {
    const FailureMark mark;
    json::Object info;
    v->getVdInfo(info);
    U8 piType = 0, encryption = 0, powerPolicy = 0, diskCache = 0, access = 0;
    VolumeTexts t;
    v->getDsblPIInfo(&piType);
    v->getEncryptionType(&encryption);
    v->getPowerPolicy(&powerPolicy);
    v->getDiskCachePolicy(&diskCache);
    v->getCurrentAccessPolicy(&access);
    VD_PROGRESS progress{};
    v->getProgress(&progress);
    v->getPrl(&t.level);
    t.typeOfVd = textOf(info, "TYPE");
    t.state = textOf(info, "State");
    t.backgroundTask = progress.active;
    t.tr = access == 14 ? "Y" : "N";
    t.type = "RAID" + std::to_string(t.level);
    t.pdc = diskCache == 0 ? "dflt" : (diskCache == 1 ? "enbl" : "dsbl");
    t.pi = piType ? "Y" : "N";
    t.sed = encryption ? "Y" : "N";
    t.ds3 = getpowpolstr(powerPolicy);
    mark.answerFailed();
    return t;
}

// The rows of one group's topology. One row object is filled and appended
// again and again: a key keeps its value until a later row sets it.
class TopologyRows {
public:
    // The array and the volume texts are held by reference and must outlive this object.
    // oneArrayRow folds the arrays into a single array row whose drives are numbered straight
    // through.
    TopologyRows(DiskGroup &dg, json::Array &arr, const VolumeTexts &vd, U16 blockSize, bool oneArrayRow,
                 bool isforeign)
        : dg_(dg), arr_(arr), vd_(vd), blockSize_(blockSize), oneArrayRow_(oneArrayRow), foreign_(isforeign) {}

    // Has to run before array and spares: it sets every column the later rows use, so they can
    // leave out those that stay the same, such as DG, and it fills size_ and missingSize_, which
    // they read.
    void group(U8 dgindex) {
        size_ = sizeText(dg_.getTotalSize(), blockSize_);
        missingSize_ = sizeText(dg_.getMinPDSize(), blockSize_, true);
        setNum("DG", dgindex);
        setText("Arr", "-");
        setText("Row", "-");
        setText("EID:Slot", "-");
        setText("DID", "-");
        setText("Type", vd_.typeOfVd);
        setText("State", foreign_ ? "Frgn" : vd_.state);
        setText("BT", vd_.backgroundTask ? "Y" : "N");
        setText("Size", size_);
        setText("PDC", vd_.pdc);
        setText("PI", vd_.pi);
        setText("SED", vd_.sed);
        setText("DS3", vd_.ds3);
        setText("FSpace", dg_.getTotalFreeSpace() ? "Y" : "N");
        setText("TR", vd_.tr);
        append();
    }

    // The array's row and its drives' rows; false when the table ends here.
    bool array(Array *a, U8 i) {
        setText("Type", vd_.type);
        // In the one-array view size_ keeps the group's total and the row is appended for i = 0
        // alone; otherwise the array's own size replaces it.
        if (oneArrayRow_) {
            setNum("Arr", 0);
        } else {
            setNum("Arr", i);
            size_ = sizeText(dg_.getArraySize(i), blockSize_);
        }
        setText("EID:Slot", "-");
        setText("DID", "-");
        setText("Row", "-");
        setText("FSpace", dg_.getArrayFreeSpace(i) ? "Y" : "N");
        setText("Size", size_);
        bool optimal = false;
        a->isArrOptimal(&optimal);
        bool missing = false;
        if (a->isArrMissing(&missing) != 0)
            return false;
        // Missing wins over foreign, and foreign over the optimal check, so a foreign array shows
        // "Frgn" even when it is optimal.
        setText("State", missing ? "Misng" : (foreign_ ? "Frgn" : (optimal ? "Optl" : "Dgrd")));
        if (!(oneArrayRow_ && i != 0))
            append();
        if (missing)
            return true;
        PdList *pds = nullptr;
        if (a->getPdList(&pds) != 0 || !pds)
            return true;
        int lastForeignStatus = 0;
        // drivesShown_ advances for each member, even one that gets no row. In the one-array view
        // two arrays of two drives are thus numbered 0 to 3, where the normal view gives 0, 1, 0,
        // 1.
        for (U16 j = 0; j < pds->getCount(); ++j, ++drivesShown_) {
            PhysicalDevice *pd = pds->get(j);
            const long row = oneArrayRow_ ? drivesShown_ : j;
            bool pdMissing = false;
            if (pd->isPdMissing(&pdMissing) != 0)
                pdMissing = false;
            // unreadDrive appends the row itself when it returns true, which is why the next
            // branch merely moves on. False means the drive list has no entry for it, and the
            // member is shown as missing.
            if (pdMissing && !unreadDrive(pd, row))
                missingDrive(row);
            else if (pdMissing)
                continue;
            else
                drive(pd, row, lastForeignStatus);
        }
        // The status comes from the last drive whose information was read, as drive overwrites it
        // each time. A nonzero one makes topology stop without further arrays or spares.
        return lastForeignStatus == 0;
    }

    // The drives whose information could not be read that have a row.
    const ReadObjects &unread() const { return unread_; }

    // The row still holds what the last drive left, so these columns are blanked first; spare does
    // not set Arr and BT again.
    void spares(Array *first) {
        setText("PI", "-");
        setText("SED", "-");
        setText("DS3", "-");
        setText("Arr", "-");
        setText("BT", "-");
        SpareList *list = nullptr;
        first->getSpareList(&list);
        if (!list)
            return;
        for (U16 i = 0; i < list->getCount(); ++i) {
            Spare *s = list->get(i);
            PhysicalDevice *pd = nullptr;
            if (!s || s->getPd(&pd) != 0 || !pd)
                continue;
            spare(pd);
        }
    }

private:
    void setNum(const char *k, long v) { row_[k] = json::Number(v); }
    void setText(const char *k, const std::string &v) { row_[k] = json::String(v); }
    void append() { arr_.Insert(json::UnknownElement(row_)); }

    // The place and device id the drive list gives a drive whose information
    // cannot be read, its failure noted as the row's; false for a missing
    // member (no drive there).
    bool listed(PhysicalDevice *pd, std::string &place, std::string &id) {
        json::Object entry;
        U16 device = 0;
        // Both are needed: the entry gives the texts for the row, and the number names the drive
        // in unread_, by which getDgTopology keeps its failure.
        if (!pd->listedRow(entry) || !pd->listedId(&device))
            return false;
        place = textOf(entry, "EID:Slt");
        id = textOf(entry, "DID");
        unread_.push_back(ReadObject::device(device));
        return true;
    }

    // The row of a member whose information cannot be read: its place and
    // device id, nothing read of it; false when it has none (a missing one).
    bool unreadDrive(PhysicalDevice *pd, long row) {
        std::string place, id;
        if (!listed(pd, place, id))
            return false;
        setText("EID:Slot", place);
        setText("Type", "DRIVE");
        setNum("Row", row);
        setText("DID", id);
        setText("FSpace", "-");
        setText("State", "-");
        setText("Size", "-");
        setText("PDC", vd_.pdc);
        setText("PI", vd_.pi);
        setText("SED", vd_.sed);
        setText("DS3", vd_.ds3);
        setText("BT", "-");
        append();
        return true;
    }

    void missingDrive(long row) {
        setText("EID:Slot", "-");
        setText("Type", "DRIVE");
        setNum("Row", row);
        setText("DID", "-");
        setText("FSpace", "-");
        setText("State", "Msng");
        setText("Size", missingSize_);
        setText("PDC", "-");
        setText("PI", "-");
        setText("SED", "-");
        setText("DS3", "-");
        setText("BT", "-");
        append();
    }

    void drive(PhysicalDevice *pd, long row, int &lastForeignStatus) {
        json::Object P;
        // Without its information the drive gets no row, and lastForeignStatus stays as an earlier
        // drive left it.
        if (pd->PdInfo(P) != 0)
            return;
        PD_PROGRESS progress{};
        pd->getProgress(&progress);
        bool frn = false;
        lastForeignStatus = pd->doesPdContainFrnCfg(&frn);
        // A drive of a foreign snapshot not shown as foreign (the import
        // preview) shows the state its element holds.
        U16 element = 0xFFFF;
        if (!foreign_ && pd->getFrnFwState(&element) == 0 && element != 0xFFFF)
            frn = false;
        setText("EID:Slot", textOf(P, "EID:Slt"));
        setText("Type", "DRIVE");
        setNum("Row", row);
        setText("DID", textOf(P, "DID"));
        setText("FSpace", "-");
        setText("State", frn ? "Frgn" : textOf(P, "State"));
        setText("Size", textOf(P, "Size"));
        setText("PDC", vd_.pdc);
        setText("PI", vd_.pi);
        setText("SED", vd_.sed);
        setText("DS3", vd_.ds3);
        setText("BT", progress.active ? "Y" : "N");
        append();
    }

    // Three cases: a drive marked missing but named by the drive list shows its place without a
    // size, one not marked missing shows its details, and a missing one the list does not name
    // shows "Msng". If PdInfo fails, there is no row.
    void spare(PhysicalDevice *pd) {
        bool missing = false;
        if (pd->isPdMissing(&missing) != 0)
            missing = false;
        const bool disabled = pd->isPDdisabledForRemoval();
        std::string place, id;
        if (missing && listed(pd, place, id)) {
            setText("EID:Slot", place);
            setText("Type", "DRIVE");
            setText("Row", "-");
            setText("DID", id);
            setText("FSpace", "-");
            setText("State", foreign_ ? "Frgn" : "DHS");
            setText("Size", "-");
        } else if (!missing) {
            json::Object P;
            if (pd->PdInfo(P) != 0)
                return;
            setText("EID:Slot", textOf(P, "EID:Slt"));
            setText("Type", "DRIVE");
            setText("Row", "-");
            setText("DID", textOf(P, "DID"));
            setText("FSpace", "-");
            setText("State", foreign_ ? "Frgn" : "DHS");
            setText("Size", textOf(P, "Size"));
        } else {
            setText("EID:Slot", "-");
            setText("Type", "DRIVE");
            setText("Row", "-");
            setText("DID", "-");
            setText("FSpace", "-");
            setText("State", "Msng");
            setText("Size", "-");
        }
        setText("PDC", "-");
        setText("PI", "-");
        setText("SED", "-");
        setText("DS3", "-");
        // For spares TR comes from isPDdisabledForRemoval instead of the volume's access policy,
        // and it is set for each one because the row would otherwise keep the previous value.
        setText("TR", disabled ? "Y" : "N");
        append();
    }

    DiskGroup &dg_;
    json::Array &arr_;
    const VolumeTexts &vd_;
    const U16 blockSize_;
    const bool oneArrayRow_, foreign_;
    json::Object row_;
    std::string size_, missingSize_;
    int drivesShown_ = 0; // rows of the one-array view run on over the arrays
    ReadObjects unread_;
};

} // namespace

// The table reports nothing: a read that fails ends it, leaves a drive out
// or shows it missing, and fails no answer; but a drive shown by its list
// entry because its information cannot be read keeps that failure.
void DiskGroup::getDgTopology(json::Array &arr, U8 dgindex, bool sscd, U8 foreignId, bool isforeign) {
    const FailureMark reads;
    ReadObjects unread;
    topology(arr, dgindex, sscd, foreignId, isforeign, unread);
    reads.answerFailedBut(unread);
}

void DiskGroup::topology(json::Array &arr, U8 dgindex, bool sscd, U8, bool isforeign, ReadObjects &unread) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return;
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp)
        return;
    bool enhanced = false;
    adp->isEnhancedRaid1Esupported(&enhanced);
    if (!arrayListPtr_)
        return;
    // The first present array stands for the whole group: its first volume gives the volume
    // columns and its first present drive the block size.
    Array *a0 = firstPresentArray(arrayListPtr_);
    if (!a0)
        return;
    VdList *vds = nullptr;
    if (a0->getVdList(&vds) != 0 || !vds || vds->getCount() == 0)
        return;
    VirtualDisk *v0 = vds->get(0);
    // With sscd set, a group is shown only if its first volume answers isVdSSCD; a volume that
    // answers isVolumeEPD gives no table either way.
    if ((sscd && !v0->isVdSSCD()) || v0->isVolumeEPD())
        return;
    const VolumeTexts vd = volumeTexts(v0);
    // vd must stay a named local, since rows refers to it. The one-array view needs both the
    // controller's support and RAID level 1.
    TopologyRows rows(*this, arr, vd, firstDriveBlockSize(a0), enhanced && vd.level == 1, isforeign);
    rows.group(dgindex);
    for (U8 i = 0; i < arrayListPtr_->getCount(); ++i) {
        Array *a = arrayListPtr_->get(i);
        // A null entry or a false from array ends the table before the spares, yet the unread
        // drives already shown are still handed over.
        if (!a || !rows.array(a, i)) {
            unread = rows.unread();
            return;
        }
    }
    // Entry 0 is not null here, because a null entry would have ended the loop.
    rows.spares(arrayListPtr_->get(0));
    unread = rows.unread();
}

// The rows use the same keys and codes under both legends; the explanations differ, DG reading
// "Array" with isOEMqarn and "Disk Group Index" without.
std::string DiskGroup::getlegend() {
    if (runOptions().isOEMqarn)
        return "DG=Array|VD=Logical Drive|Slot=Drive Bay No|Span=Span Index|Row=Row Index|EID=Enclosure Device ID\n"
               "DID=Device ID|Type=Physical Drive or RAID Type|Onln=Online|Rbld=Rebuild|Optl=Optimal|Dgrd=Degraded\n"
               "Pdgd=Partially degraded|Offln=Offline|BT=Background Task Active\n"
               "PDC=Drive Cache|PI=Data Integrity Info|SED=Self Encrypting Drive|Frgn=Foreign\n"
               "DS3=Ambrel 3|dflt=Default|Msng=Missing|FSpace=Free Space Present\n"
               "TR=Transport Ready\n";
    return "DG=Disk Group Index|Arr=Array Index|Row=Row Index|EID=Enclosure Device ID\n"
           "DID=Device ID|Type=Drive or RAID Type|Onln=Online|Rbld=Rebuild|Optl=Optimal\n"
           "Dgrd=Degraded|Pdgd=Partially degraded|Offln=Offline|BT=Background Task Active\n"
           "PDC=PD Cache|PI=Protection Info|SED=Self Encrypting Drive|Frgn=Foreign\n"
           "DS3=Ambrel 3|dflt=Default|Msng=Missing|FSpace=Free Space Present\n"
           "TR=Transport Ready\n";
}
