/*
 * Walks a list by index, asking it for its count at each isDone, so the list must outlive the
 * iterator and an item may be read only while isDone is false.
 */
#pragma once
// Forward iterator over any List<T>.
#include "List.h"

template <class T>
class ArrayListIterator {
public:
    ArrayListIterator(List<T> *listPtr, U16 startIndex = 0) : listPtr_(listPtr), currentIndex_(startIndex) {}
    virtual ~ArrayListIterator() {}

    void first() { currentIndex_ = 0; }
    void next() { ++currentIndex_; }
    bool isDone() const { return listPtr_ == nullptr || currentIndex_ >= listPtr_->getCount(); }
    T getCurrentItem() { return listPtr_->get(currentIndex_); }
    U16 getCurrentIndex() const { return currentIndex_; }

private:
    List<T> *listPtr_;
    U16 currentIndex_;
};
