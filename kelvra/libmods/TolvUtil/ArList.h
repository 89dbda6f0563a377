/*
 * Keeps the elements in one heap block, with the used and allocated slot counts held in the List
 * base. Adding to a full list copies everything into a larger block, while removing shifts later
 * elements down and keeps the capacity. Element access does no range check, so callers must keep
 * the index below the count.
 */
#pragma once
// Growable array of values (pointers are stored, never deleted).
#include <cstdlib>

#include "List.h"

template <class T>
class ArrayList : public List<T> {
public:
    typedef typename List<T>::LstSortFuncPtr LstSortFuncPtr;
    typedef typename List<T>::QsortFuncPtr QsortFuncPtr;

    explicit ArrayList(U16 size = List<T>::DEFAULT_LIST_SIZE) : listPtr_(nullptr) {
        if (size > 0)
            listPtr_ = new T[size]();
        this->setSize(size);
    }
    ~ArrayList() override { delete[] listPtr_; }
    ArrayList(const ArrayList &) = delete;
    ArrayList &operator=(const ArrayList &) = delete;

    T get(U16 index) override { return listPtr_[index]; }
    T operator[](U16 index) { return get(index); }
    T operator()(U32 index) { return get(static_cast<U16>(index & 0xFFFF)); }

    void add(T data) override {
        if (this->count_ >= this->size_) {
            // Grow by four slots; a full 16-bit list cannot take more.
            if (this->size_ > 0xFFFF - 4)
                return;
            // A list built with size 0 has no block yet: nothing is copied, and the first add
            // allocates four slots.
            U16 newSize = static_cast<U16>(this->size_ + 4);
            T *fresh = new T[newSize]();
            for (U16 i = 0; i < this->count_; ++i)
                fresh[i] = listPtr_[i];
            delete[] listPtr_;
            listPtr_ = fresh;
            this->setSize(newSize);
        }
        listPtr_[this->count_] = data;
        ++this->count_;
    }
    void add(T data, bool unique) {
        // The count test comes first because count_ - 1 would wrap on an empty list. A duplicate
        // is dropped without any sign to the caller.
        if (unique && this->count_ > 0 && hasdup(data, 0, static_cast<U16>(this->count_ - 1)))
            return;
        add(data);
    }

    void sort(LstSortFuncPtr funcPtr) override {
        // qsort moves elements as raw bytes, so T must be a type that can be copied that way, such
        // as a pointer or number.
        if (listPtr_ != nullptr && this->count_ > 1)
            std::qsort(listPtr_, this->count_, sizeof(T), reinterpret_cast<QsortFuncPtr>(funcPtr));
    }

    void remove(U16 index) override {
        if (index >= this->count_)
            return;
        for (U16 i = index; i + 1 < this->count_; ++i)
            listPtr_[i] = listPtr_[i + 1];
        --this->count_;
    }

    // Capacity (slots allocated); for tests and diagnostics.
    U16 capacity() const { return this->size_; }

    bool hasdup(T data, U16 startInd, U16 endInd) {
        if (startInd >= this->count_ || startInd > endInd)
            return false;
        // endInd is inclusive and clamped to the last used slot: with three elements, a range of 1
        // to 9 checks slots 1 and 2.
        if (endInd >= this->count_)
            endInd = static_cast<U16>(this->count_ - 1);
        for (U32 i = startInd; i <= endInd; ++i)
            if (get(static_cast<U16>(i)) == data)
                return true;
        return false;
    }

private:
    T *listPtr_;
};
