#include <memory>

#include "ArrayChecks.h"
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
    U64 kib = (blockSize == 0 || blockSize == 512) ? (blocks >> 1) : static_cast<U64>(blockSize >> 10) * blocks;
    char text[64] = {0};
    if (runOptions().isOEMqarn && !missingDrive)
        ConvertVdSizetoGiBUnits(kib, text);
    else
        ConvertSizetoUnits(kib, text);
    return text;
}

std::string textOf(json::Object &o, const std::string &key) { return static_cast<json::String &>(o[key]); }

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

bool DiskGroup::isArrMissing(U8 arrIndex) {
    if (!arrayListPtr_ || arrIndex >= arrayListPtr_->getCount())
        return false;
    bool missing = false;
    if (arrayListPtr_->get(arrIndex)->isArrMissing(&missing) != 0)
        return false;
    return missing;
}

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
        return n >= 1 ? (n - 1) * m : 0;
    case 6:
        return n >= 2 ? (n - 2) * m : 0;
    default:
        return 0;
    }
}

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

void DiskGroup::getDgTopology(json::Array &arr, U8 dgindex, bool sscd, U8, bool isforeign) {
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
    Array *a0 = nullptr;
    for (U16 i = 0; i < arrayListPtr_->getCount() && !a0; ++i) {
        Array *a = arrayListPtr_->get(i);
        if (a && !arrayMissing(a))
            a0 = a;
    }
    if (!a0)
        return;
    VdList *vds = nullptr;
    if (a0->getVdList(&vds) != 0 || !vds || vds->getCount() == 0)
        return;
    VirtualDisk *v0 = vds->get(0);
    if ((sscd && !v0->isVdSSCD()) || v0->isVolumeEPD())
        return;
    json::Object info;
    v0->getVdInfo(info);
    U8 piType = 0, encryption = 0, powerPolicy = 0, diskCache = 0, access = 0, level = 0;
    v0->getDsblPIInfo(&piType);
    v0->getEncryptionType(&encryption);
    v0->getPowerPolicy(&powerPolicy);
    v0->getDiskCachePolicy(&diskCache);
    v0->getCurrentAccessPolicy(&access);
    VD_PROGRESS progress{};
    v0->getProgress(&progress);
    v0->getPrl(&level);

    U16 blockSize = 0;
    PdList *a0pds = nullptr;
    if (a0->getPdList(&a0pds) == 0 && a0pds)
        for (U16 i = 0; i < a0pds->getCount(); ++i) {
            bool missing = true;
            if (a0pds->get(i)->isPdMissing(&missing) != 0 || missing)
                continue;
            a0pds->get(i)->getBlockSize(&blockSize);
            break;
        }
    std::string size = sizeText(getTotalSize(), blockSize);
    const std::string missingSize = sizeText(getMinPDSize(), blockSize, true);
    const std::string tr = access == 14 ? "Y" : "N";
    const std::string type = "RAID" + std::to_string(level);
    const std::string pdc = diskCache == 0 ? "dflt" : (diskCache == 1 ? "enbl" : "dsbl");
    const std::string pi = piType ? "Y" : "N";
    const std::string sed = encryption ? "Y" : "N";
    const std::string ds3 = getpowpolstr(powerPolicy);
    const bool oneArrayRow = enhanced && level == 1;

    json::Object R;
    auto setNum = [&R](const char *k, long v) { R[k] = json::Number(v); };
    auto setText = [&R](const char *k, const std::string &v) { R[k] = json::String(v); };
    auto append = [&arr, &R]() { arr.Insert(json::UnknownElement(R)); };

    setNum("DG", dgindex);
    setText("Arr", "-");
    setText("Row", "-");
    setText("EID:Slot", "-");
    setText("DID", "-");
    setText("Type", textOf(info, "TYPE"));
    setText("State", isforeign ? "Frgn" : textOf(info, "State"));
    setText("BT", progress.active ? "Y" : "N");
    setText("Size", size);
    setText("PDC", pdc);
    setText("PI", pi);
    setText("SED", sed);
    setText("DS3", ds3);
    setText("FSpace", getTotalFreeSpace() ? "Y" : "N");
    setText("TR", tr);
    append();

    int k = 0;
    for (U8 i = 0; i < arrayListPtr_->getCount(); ++i) {
        Array *a = arrayListPtr_->get(i);
        if (!a)
            return;
        setText("Type", type);
        if (oneArrayRow) {
            setNum("Arr", 0);
        } else {
            setNum("Arr", i);
            size = sizeText(getArraySize(i), blockSize);
        }
        setText("EID:Slot", "-");
        setText("DID", "-");
        setText("Row", "-");
        setText("FSpace", getArrayFreeSpace(i) ? "Y" : "N");
        setText("Size", size);
        bool optimal = false;
        a->isArrOptimal(&optimal);
        bool missing = false;
        if (a->isArrMissing(&missing) != 0)
            return;
        setText("State", missing ? "Misng" : (isforeign ? "Frgn" : (optimal ? "Optl" : "Dgrd")));
        if (!(oneArrayRow && i != 0))
            append();
        if (missing)
            continue;
        PdList *pds = nullptr;
        if (a->getPdList(&pds) != 0 || !pds)
            continue;
        int lastForeignStatus = 0;
        for (U16 j = 0; j < pds->getCount(); ++j, ++k) {
            PhysicalDevice *pd = pds->get(j);
            long row = oneArrayRow ? k : j;
            bool pdMissing = false;
            if (pd->isPdMissing(&pdMissing) != 0)
                pdMissing = false;
            if (pdMissing) {
                setText("EID:Slot", "-");
                setText("Type", "DRIVE");
                setNum("Row", row);
                setText("DID", "-");
                setText("FSpace", "-");
                setText("State", "Msng");
                setText("Size", missingSize);
                setText("PDC", "-");
                setText("PI", "-");
                setText("SED", "-");
                setText("DS3", "-");
                setText("BT", "-");
                append();
                continue;
            }
            json::Object P;
            if (pd->PdInfo(P) != 0)
                continue;
            PD_PROGRESS pdProgress{};
            pd->getProgress(&pdProgress);
            bool frn = false;
            lastForeignStatus = pd->doesPdContainFrnCfg(&frn);
            setText("EID:Slot", textOf(P, "EID:Slt"));
            setText("Type", "DRIVE");
            setNum("Row", row);
            setText("DID", textOf(P, "DID"));
            setText("FSpace", "-");
            setText("State", frn ? "Frgn" : textOf(P, "State"));
            setText("Size", textOf(P, "Size"));
            setText("PDC", pdc);
            setText("PI", pi);
            setText("SED", sed);
            setText("DS3", ds3);
            setText("BT", pdProgress.active ? "Y" : "N");
            append();
        }
        if (lastForeignStatus != 0)
            return;
    }
    setText("PI", "-");
    setText("SED", "-");
    setText("DS3", "-");
    setText("Arr", "-");
    setText("BT", "-");

    SpareList *spares = nullptr;
    arrayListPtr_->get(0)->getSpareList(&spares);
    if (!spares)
        return;
    for (U16 i = 0; i < spares->getCount(); ++i) {
        Spare *s = spares->get(i);
        PhysicalDevice *pd = nullptr;
        if (!s || s->getPd(&pd) != 0 || !pd)
            continue;
        bool missing = false;
        if (pd->isPdMissing(&missing) != 0)
            missing = false;
        bool disabled = pd->isPDdisabledForRemoval();
        if (!missing) {
            json::Object P;
            if (pd->PdInfo(P) != 0)
                continue;
            setText("EID:Slot", textOf(P, "EID:Slt"));
            setText("Type", "DRIVE");
            setText("Row", "-");
            setText("DID", textOf(P, "DID"));
            setText("FSpace", "-");
            setText("State", isforeign ? "Frgn" : "DHS");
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
        setText("TR", disabled ? "Y" : "N");
        append();
    }
}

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
