#include "RaidConfig.h"

#include <cstdlib>

#include "ArrayChecks.h"
#include "RaidManager.h"
#include "Resource.h"
#include "json/elements.h"

namespace {

template <class T>
void addTo(ArrayList<T> *&list, T item) {
    if (!list)
        list = new ArrayList<T>(4);
    list->add(item);
}

} // namespace

// ---- Array ----

Array::Array(ArrayData *data, Controller *controller)
    : RaidElement(data, controller), arrayDataPtr_(data), pdListPtr_(nullptr), vdListPtr_(nullptr), dgPtr_(nullptr),
      hsListPtr_(nullptr) {}

Array::~Array() {
    if (hsListPtr_) {
        for (U16 i = 0; i < hsListPtr_->getCount(); ++i) {
            Spare *s = hsListPtr_->get(i);
            ReArrayList *arrays = nullptr;
            if (!s || s->getArrayList(&arrays) != 0 || !arrays)
                continue;
            for (U16 k = 0; k < arrays->getCount(); ++k)
                if (arrays->get(k) == this) {
                    arrays->remove(k);
                    break;
                }
        }
    }
    delete hsListPtr_;
    delete vdListPtr_;
    delete pdListPtr_;
}

int Array::assignVd(VirtualDisk *vd) {
    addTo(vdListPtr_, vd);
    return 0;
}

int Array::assignPd(PhysicalDevice *pd) {
    addTo(pdListPtr_, pd);
    return 0;
}

int Array::assignHs(Spare *spare) {
    addTo(hsListPtr_, spare);
    return 0;
}

int Array::presentStatus() {
    bool missing = false;
    int st = arrayDataPtr_->isArrMissing(&missing);
    if (st != 0)
        return st;
    return missing ? -1 : 0;
}

int Array::getPdList(PdList **out) {
    int st = presentStatus();
    if (st != 0)
        return st;
    if (!pdListPtr_)
        return -1;
    *out = pdListPtr_;
    return 0;
}

int Array::getVdList(VdList **out) {
    if (!vdListPtr_)
        return -1;
    *out = vdListPtr_;
    return 0;
}

int Array::getDiskGroup(DiskGroup **out) {
    if (!dgPtr_)
        return -1;
    *out = dgPtr_;
    return 0;
}

int Array::getSize(U64 *size) {
    int st = presentStatus();
    return st != 0 ? st : arrayDataPtr_->getSize(size);
}

int Array::getArrRef(U16 *ref) {
    int st = presentStatus();
    return st != 0 ? st : arrayDataPtr_->getArrRef(ref);
}

int Array::getMaxVdAllowedOnArray(U8 *count) {
    int st = presentStatus();
    return st != 0 ? st : arrayDataPtr_->getMaxVdAllowedOnArray(count);
}

int Array::getMinPdSzInArr(U64 *size) {
    PdList *pds = nullptr;
    int st = getPdList(&pds);
    if (st != 0)
        return st;
    U64 smallest = 0;
    for (U16 i = 0; i < pds->getCount(); ++i) {
        PhysicalDevice *pd = pds->get(i);
        bool missing = true;
        if (!pd || pd->isPdMissing(&missing) != 0 || missing)
            continue;
        U64 s = 0;
        st = pd->getCoercedSize(&s);
        if (st != 0)
            return st;
        if (smallest == 0 || smallest > s)
            smallest = s;
    }
    *size = smallest;
    return 0;
}

int Array::reSizeArray() {
    U64 size = 0;
    int st = getMinPdSzInArr(&size);
    if (st != 0)
        return st;
    return arrayDataPtr_->reSizeArray(&size);
}

int Array::isArrForeign(bool *foreign) {
    PdList *pds = nullptr;
    int st = getPdList(&pds);
    if (st != 0)
        return st;
    int last = 0;
    for (U16 i = 0; i < pds->getCount(); ++i) {
        PhysicalDevice *pd = pds->get(i);
        bool missing = true;
        if (!pd || pd->isPdMissingPassedOver(&missing) != 0 || missing)
            continue;
        bool f = false;
        last = pd->doesPdContainFrnCfg(&f);
        if (last != 0)
            return last;
        if (f) {
            *foreign = true;
            return 0;
        }
    }
    // A dedicated spare whose question fails is passed over, and its
    // failure stays with the spare: it fails neither the array's answer
    // nor the configuration built over it.
    if (hsListPtr_) {
        for (U16 i = 0; i < hsListPtr_->getCount(); ++i) {
            PhysicalDevice *pd = nullptr;
            if (!hsListPtr_->get(i) || hsListPtr_->get(i)->getPd(&pd) != 0 || !pd)
                continue;
            bool f = false;
            const FailureMark read;
            const int st = pd->doesPdContainFrnCfg(&f);
            read.answerFailed();
            if (st == 0 && f) {
                *foreign = true;
                return 0;
            }
        }
    }
    *foreign = false;
    return last;
}

int Array::isArrOptimal(bool *optimal) {
    if (vdListPtr_) {
        for (U16 i = 0; i < vdListPtr_->getCount(); ++i) {
            U8 state = 0;
            int st = vdListPtr_->get(i)->getState(&state);
            if (st != 0 || state != 3) {
                *optimal = false;
                return st;
            }
        }
    }
    *optimal = true;
    return 0;
}

namespace {

int vdStartBlockSortFunc(VirtualDisk **a, VirtualDisk **b) {
    VirtualDisk *x = a ? *a : nullptr;
    VirtualDisk *y = b ? *b : nullptr;
    if (!x || !y)
        return 0;
    U64 sx = 0, sy = 0;
    if (x->getStartBlock(&sx) != 0 || y->getStartBlock(&sy) != 0)
        return 0;
    return sx >= sy ? 1 : -1;
}

} // namespace

int Array::getSpaceUsageInfo(ArraySpaceInfoList **out) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp)
        return -1;
    bool enhanced1E = false;
    int st = adp->isEnhancedRaid1Esupported(&enhanced1E);
    if (st != 0)
        return st;
    bool srl03 = true;
    st = adp->isSRL03Supported(&srl03);
    if (st != 0)
        return st;
    st = presentStatus();
    if (st != 0)
        return st;
    if (!vdListPtr_)
        return -1;

    VdList copy(vdListPtr_->getCount() ? vdListPtr_->getCount() : 1);
    for (U16 i = 0; i < vdListPtr_->getCount(); ++i)
        copy.add(vdListPtr_->get(i));

    if (copy.getCount() == 1) {
        VirtualDisk *vd = copy.get(0);
        U8 srl = 0;
        if (vd->getSrl(&srl) != 0)
            return -1;
        if (srl == 3 && !enhanced1E) {
            U64 start = 0, size = 0;
            if (vd->getStartBlock(&start) != 0 || vd->getSize(&size) != 0)
                return -1;
            ArraySpaceInfoList *result = new ArraySpaceInfoList(4);
            result->add(new ArraySpaceInfo(start, size, vd));
            *out = result;
            return 0;
        }
    }

    copy.sort(&vdStartBlockSortFunc);
    U64 arraySize = 0;
    st = getSize(&arraySize);
    if (st != 0)
        return st;
    ArraySpaceInfoList *result = new ArraySpaceInfoList(4);
    U64 pos = 0;
    auto fail = [&](int code) {
        delete result;
        return code;
    };
    for (U16 i = 0; i < copy.getCount(); ++i) {
        VirtualDisk *vd = copy.get(i);
        U64 start = 0;
        if (vd->getStartBlock(&start) != 0)
            return fail(-1);
        if (pos < start) {
            result->add(new ArraySpaceInfo(pos, start - pos, nullptr));
            pos = start;
        }
        U64 size = 0;
        U8 level = 0, depth = 0;
        if (vd->getSize(&size) != 0 || vd->getPrl(&level) != 0 || vd->getSpanDepth(&depth) != 0 || depth == 0)
            return fail(-1);
        U64 extent = 0;
        if (depth > 1 && srl03) {
            extent = arraySize;
        } else {
            U64 perSpan = size / depth;
            U8 perSpanDrives = 0;
            if (vd->getNumDrivesPerSpan(&perSpanDrives) != 0)
                return fail(-1);
            const U64 n = perSpanDrives;
            switch (level) {
            case 0:
                if (n == 0)
                    return fail(-1);
                extent = perSpan / n;
                break;
            case 1:
                if (enhanced1E && depth != 1) {
                    SpanList *spans = nullptr;
                    st = vd->getSpanList(&spans);
                    if (st != 0)
                        return fail(st);
                    U64 drives = 0;
                    for (U16 k = 0; spans && k < spans->getCount(); ++k) {
                        Array *a = nullptr;
                        if (spans->get(k)->getArray(&a) != 0 || !a)
                            continue;
                        PdList *pds = nullptr;
                        st = a->getPdList(&pds);
                        if (st != 0)
                            return fail(st);
                        drives += pds->getCount();
                    }
                    if (drives == 0)
                        return fail(-1);
                    extent = size * 2 / drives;
                } else {
                    if (n == 0)
                        return fail(-1);
                    extent = perSpan * 2 / n;
                }
                break;
            case 5:
                if (n < 2)
                    return fail(-1);
                extent = perSpan / (n - 1);
                break;
            case 6:
                if (n < 3)
                    return fail(-1);
                extent = perSpan / (n - 2);
                break;
            default:
                return fail(-1);
            }
        }
        result->add(new ArraySpaceInfo(pos, extent, vd));
        pos += extent;
    }
    if (pos < arraySize)
        result->add(new ArraySpaceInfo(pos, arraySize - pos, nullptr));
    *out = result;
    return 0;
}

int Array::getFreeSpaceInfo(ArraySpaceInfoList **out) {
    int st = presentStatus();
    if (st != 0)
        return st;
    ArraySpaceInfoList *usage = nullptr;
    st = getSpaceUsageInfo(&usage);
    if (st != 0)
        return st;
    ArraySpaceInfoList *free = new ArraySpaceInfoList(4);
    for (U16 i = 0; i < usage->getCount(); ++i) {
        ArraySpaceInfo *e = usage->get(i);
        if (e->getVd())
            delete e;
        else
            free->add(e);
    }
    delete usage;
    if (free->getCount() == 0) {
        delete free;
        return 13;
    }
    *out = free;
    return 0;
}

// ---- ArrayHmg ----

RaidElement *ArrayHmg::create(RaidElementData *data, Controller *controller) {
    ArrayData *d = dynamic_cast<ArrayData *>(data);
    return d ? new ArrayHmg(d, controller) : nullptr;
}

int ArrayHmg::isArrayRebuildAble(bool *rebuildable) {
    VirtualDisk *first = vdListPtr_ && vdListPtr_->getCount() ? vdListPtr_->get(0) : nullptr;
    if (!first)
        return -1;
    U8 level = 0;
    int st = first->getPrl(&level);
    if (st != 0)
        return st;
    *rebuildable = level == 1 || level == 5 || level == 6;
    return 0;
}

int raidDataBlocks(U8 level, U64 perDrive, U64 drives, U64 *blocks) {
    switch (level) {
    case 0:
        *blocks = perDrive * drives;
        return 0;
    case 1:
        *blocks = (perDrive * drives) >> 1;
        return 0;
    case 5:
        *blocks = drives >= 1 ? perDrive * (drives - 1) : 0;
        return 0;
    case 6:
        *blocks = drives >= 2 ? perDrive * (drives - 2) : 0;
        return 0;
    default:
        return -1;
    }
}

int ArrayHmg::getFullSpaceInElement(ArraySpaceInfo *extent, U64 *blocks) {
    int st = presentStatus();
    if (st != 0)
        return st;
    VirtualDisk *first = vdListPtr_ && vdListPtr_->getCount() ? vdListPtr_->get(0) : nullptr;
    if (!first || !extent)
        return -1;
    U8 level = 0;
    st = first->getPrl(&level);
    if (st != 0)
        return st;
    const U64 n = pdListPtr_ ? pdListPtr_->getCount() : 0;
    return raidDataBlocks(level, extent->getNumberOfBlocks(), n, blocks);
}

// ---- Span ----

RaidElement *Span::create(RaidElementData *data, Controller *controller) {
    SpanData *d = dynamic_cast<SpanData *>(data);
    return d ? new Span(d, controller) : nullptr;
}

int Span::getArray(Array **out) {
    if (!arrayPtr_)
        return -1;
    *out = arrayPtr_;
    return 0;
}

int Span::getStartBlock(U64 *start) { return spanDataPtr_ ? spanDataPtr_->getStartBlock(start) : -1; }

int Span::getNumberOfBlocks(U64 *blocks) { return spanDataPtr_ ? spanDataPtr_->getNumberOfBlocks(blocks) : -1; }

// ---- Spare ----

RaidElement *Spare::create(RaidElementData *data, Controller *controller) {
    SpareData *d = dynamic_cast<SpareData *>(data);
    return d ? new Spare(d, controller) : nullptr;
}

int Spare::assignArray(Array *array) {
    addTo(arrayListPtr_, array);
    return 0;
}

int Spare::getArrayList(ReArrayList **out) {
    if (!arrayListPtr_)
        return -1;
    *out = arrayListPtr_;
    return 0;
}

int Spare::getPd(PhysicalDevice **out) {
    if (!pdPtr_)
        return -1;
    *out = pdPtr_;
    return 0;
}

std::string Spare::arrayRefs() {
    std::string s;
    for (U16 i = 0; arrayListPtr_ && i < arrayListPtr_->getCount(); ++i) {
        U16 ref = 0;
        if (!arrayListPtr_->get(i) || arrayListPtr_->get(i)->getArrRef(&ref) != 0)
            continue;
        if (!s.empty())
            s += ", ";
        s += std::to_string(ref);
    }
    return s;
}

std::string Spare::toString() {
    bool affinity = false, revertible = false;
    isEnclAffinity(&affinity);
    isRevertible(&revertible);
    std::string s = "Hotspare Information: \n";
    s += "Type: ";
    s += arrayListPtr_ ? "Dedicated" : "Global";
    if (affinity)
        s += ", with enclosure affinity";
    if (revertible)
        s += ", is revertible";
    s += "\n";
    if (arrayListPtr_)
        s += "Array #: " + arrayRefs();
    s += "\n";
    return s;
}

// ---- DiskGroup ----

RaidElement *DiskGroup::create(RaidElementData *data, Controller *controller) {
    return new DiskGroup(data, controller);
}

int DiskGroup::assignArray(Array *array) {
    addTo(arrayListPtr_, array);
    return 0;
}

int DiskGroup::getArrayList(ReArrayList **out) {
    if (!arrayListPtr_)
        return -1;
    *out = arrayListPtr_;
    return 0;
}

std::string DiskGroup::toString() const {
    if (!arrayListPtr_)
        return std::string();
    return "Number of Spans: " + std::to_string(arrayListPtr_->getCount()) + "\n";
}

int Spare::SpareInfo(json::Object &obj) {
    const char *word = (gResStr && gResStr->STR_OBJ_SPARE) ? gResStr->STR_OBJ_SPARE : "Hot Spare";
    obj["Type"] = json::String(std::string(arrayListPtr_ ? "Dedicated " : "Global ") + word);
    bool affinity = false, revertible = false;
    isEnclAffinity(&affinity);
    isRevertible(&revertible);
    obj["Enclosure Affinity"] = json::String(affinity ? "Yes" : "No");
    obj["Revertible"] = json::String(revertible ? "Yes" : "No");
    if (arrayListPtr_)
        obj["Dedicated Array(s)"] = json::String(arrayRefs());
    return 0;
}

// ---- facade operations that span several elements ----

int PhysicalDevice::getSpareInfo(json::Object &obj) { return sparePtr_ ? sparePtr_->SpareInfo(obj) : 0; }

bool PhysicalDevice::listedRow(json::Object &row) const {
    U16 id = 0, encl = 0;
    U8 slot = 0;
    if (!listedId(&id) || id == 0xFFFF)
        return false;
    const bool placed = listedPlace(&encl, &slot);
    row["EID:Slt"] = json::String(!placed          ? std::string("-")
                                  : encl == 0xFFFF ? " :" + std::to_string(slot)
                                                   : std::to_string(encl) + ":" + std::to_string(slot));
    row["DID"] = json::Number(id);
    for (const char *column : {"State", "DG", "Size", "Intf", "Med", "SED", "PI", "SeSz", "Model", "Sp", "Type"})
        row[column] = json::String("-");
    return true;
}

int VirtualDisk::isVdForeign(bool *foreign) {
    SpanList *spans = nullptr;
    int st = getSpanList(&spans);
    if (st != 0)
        return st;
    if (!spans)
        return -1;
    for (U16 i = 0; i < spans->getCount(); ++i) {
        Span *s = spans->get(i);
        if (!s)
            return -1;
        Array *a = nullptr;
        st = s->getArray(&a);
        if (st != 0)
            return st;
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

int VirtualDisk::getDedHspList(SpareList **out) {
    if (dedHspListPtr_) {
        *out = dedHspListPtr_;
        return 0;
    }
    dedHspListPtr_ = new SpareList(4);
    SpanList *spans = nullptr;
    int last = getSpanList(&spans);
    if (last == 0 && spans) {
        for (U16 i = 0; i < spans->getCount(); ++i) {
            Array *a = nullptr;
            SpareList *spares = nullptr;
            last = spans->get(i) ? spans->get(i)->getArray(&a) : -1;
            if (last != 0 || !a)
                continue;
            last = a->getSpareList(&spares);
            if (last != 0 || !spares)
                continue;
            for (U16 k = 0; k < spares->getCount(); ++k) {
                PhysicalDevice *pd = nullptr;
                last = spares->get(k) ? spares->get(k)->getPd(&pd) : -1;
                if (last != 0 || !pd)
                    continue;
                U16 id = 0;
                last = pd->getDeviceId(&id);
                bool seen = false;
                for (U16 m = 0; m < dedHspListPtr_->getCount() && !seen; ++m) {
                    PhysicalDevice *other = nullptr;
                    U16 oid = 0;
                    if (dedHspListPtr_->get(m)->getPd(&other) == 0 && other && other->getDeviceId(&oid) == 0)
                        seen = oid == id;
                }
                if (!seen)
                    dedHspListPtr_->add(spares->get(k));
            }
        }
    }
    if (dedHspListPtr_->getCount() == 0) {
        delete dedHspListPtr_;
        dedHspListPtr_ = nullptr;
    }
    *out = dedHspListPtr_;
    return last;
}
