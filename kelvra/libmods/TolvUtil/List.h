/*
 * Declares an interface for an indexed, sortable list whose storage belongs to derived classes;
 * the base holds just two counters, both starting at zero.
 */
#pragma once
// Abstract base of the growable array list.
#include "TolvTypes.h"

template <class T>
class List {
public:
    typedef int (*LstSortFuncPtr)(T *, T *);
    typedef int (*QsortFuncPtr)(const void *, const void *);
    enum { DEFAULT_LIST_SIZE = 4 };

    List() : count_(0), size_(0) {}
    virtual ~List() {}
    virtual T get(U16 index) = 0;
    virtual void add(T data) = 0;
    virtual void sort(LstSortFuncPtr funcPtr) = 0;
    virtual void remove(U16 index) = 0;

    U16 getCount() const { return count_; }
    // Reports count_, as getCount() does; the member size_ is a separate figure, set through
    // setSize().
    U16 size() const { return count_; }

protected:
    void setSize(U16 size) { size_ = size; }
    U16 count_;
    U16 size_;
};
