#pragma once
// Data objects of arrays, spans and hot spares: they answer from records
// inside a configuration record held elsewhere and never own them.
#include "RaidConfig.h"
#include "ZfiIds.h"

class ArrayDataZfi : public ArrayData {
public:
    ArrayDataZfi(Controller *controller, ArrayIdZfi *id);
    ~ArrayDataZfi() override {}
    void setTzArray(TZ_ARRAY *rec) { tzArrayPtr_ = rec; }
    void setTzArrayExt(TZ_ARRAY_EXT *rec) { tzArrayExtPtr_ = rec; }

    // An array built from the extended record answers from it as well.
    int getSize(U64 *size) override;
    int getArrRef(U16 *ref) override;
    int getMaxVdAllowedOnArray(U8 *count) override;
    int isArrMissing(bool *missing) override;
    // Sends a copy of the record with the new size; the held record takes
    // the size only when the controller accepted it.
    int reSizeArray(U64 *size) override;

private:
    TZ_ARRAY *tzArrayPtr_;
    TZ_ARRAY_EXT *tzArrayExtPtr_;
    ArrayIdZfi *arrayIdZfiPtr_;
};

class SpanDataZfi : public SpanData {
public:
    SpanDataZfi(Controller *controller, RaidElementId *id) : SpanData(controller, id), tzSpanPtr_(nullptr) {}
    ~SpanDataZfi() override {}
    void setTzSpan(TZ_SPAN *rec) { tzSpanPtr_ = rec; }
    int getStartBlock(U64 *start) override;
    int getNumberOfBlocks(U64 *blocks) override;
    std::string toString() const { return std::string(); }

private:
    TZ_SPAN *tzSpanPtr_;
};

class SpareDataZfi : public SpareData {
public:
    SpareDataZfi(Controller *controller, RaidElementId *id) : SpareData(controller, id), tzSparePtr_(nullptr) {}
    ~SpareDataZfi() override {}
    void setTzSpare(TZ_SPARE *rec) { tzSparePtr_ = rec; }
    int isEnclAffinity(bool *affinity) override;
    int isRevertible(bool *revertible) override;

private:
    TZ_SPARE *tzSparePtr_;
};
