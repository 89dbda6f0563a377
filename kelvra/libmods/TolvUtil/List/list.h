/*
 * Keeps elements in heap nodes chained between two sentinels, head and tail, which live as long as
 * the list, so linking and unlinking need no special case for an empty list or its ends.
 * Insertions go through linkAfter and removals through unlink, which keep count in step with the
 * chain. Iterators are bare node pointers: removing an element invalidates iterators to it and
 * leaves the others usable.
 */
#pragma once
// Doubly linked list with a header and an end-marker node.
#include "../TolvTypes.h"

namespace UTILS {

template <class T>
class List;
template <class T>
class ListItr;

template <class T>
class ListNode {
    ListNode() : next(nullptr), prev(nullptr), element() {}
    explicit ListNode(const T &e) : next(nullptr), prev(nullptr), element(e) {}
    ListNode *next;
    ListNode *prev;
    T element;
    friend class List<T>;
    friend class ListItr<T>;
};

template <class T>
class ListItr {
public:
    ListItr() : current(nullptr) {}

    // Only the tail has a null next, so this holds for end() and a default iterator but not for
    // zeroth(), where retrieve() yields the header's own element.
    bool isPastEnd() const { return current == nullptr || current->next == nullptr; }
    void advance() {
        if (!isPastEnd())
            current = current->next;
    }
    ListItr operator++() {
        advance();
        return *this;
    }
    ListItr operator++() const {
        const_cast<ListItr *>(this)->advance();
        return *this;
    }
    ListItr &operator+=(U32 n) {
        for (U32 i = 0; i < n && !isPastEnd(); ++i)
            advance();
        return *this;
    }
    // Stops at the header, not at the first element: stepping back from first() gives zeroth().
    ListItr operator--() {
        if (current != nullptr && current->prev != nullptr)
            current = current->prev;
        return *this;
    }
    T &retrieve() const {
        if (isPastEnd())
            return sharedDefault();
        return current->element;
    }
    T &operator*() const { return retrieve(); }
    T *operator->() const { return isPastEnd() ? nullptr : &current->element; }
    bool operator==(const ListItr &o) const { return current == o.current; }
    bool operator!=(const ListItr &o) const { return current != o.current; }

    // The element every read past the end yields; it belongs to no list.
    static T &sharedDefault() {
        // Allocated once per T and never freed, so the reference stays valid through shutdown. A
        // write through it shows up in later reads past the end.
        static T *value = new T();
        return *value;
    }

private:
    explicit ListItr(ListNode<T> *p) : current(p) {}
    ListNode<T> *current;
    friend class List<T>;
};

template <class T>
class List {
public:
    typedef ListItr<T> iterator;
    typedef ListItr<T> const_iterator;

    List() : objfound(false), count(0), head(new ListNode<T>()), tail(new ListNode<T>()) {
        head->next = tail;
        tail->prev = head;
    }
    // Delegates first because operator= needs both sentinels in place before it clears and fills
    // the list.
    List(const List &rhs) : List() { *this = rhs; }
    ~List() {
        makeEmpty();
        delete head;
        delete tail;
    }
    // Head and tail are this list's own sentinels, count is kept by makeEmpty and linkAfter.
    // cppcheck-suppress operatorEqVarError
    List &operator=(const List &rhs) {
        // Without this test makeEmpty() would destroy the source before it is copied.
        if (this == &rhs)
            return *this;
        makeEmpty();
        ListNode<T> *cursor = head;
        for (ListNode<T> *p = rhs.head->next; p != rhs.tail; p = p->next)
            cursor = linkAfter(cursor, p->element);
        return *this;
    }

    bool isEmpty() const { return head->next == tail; }
    bool empty() const { return isEmpty(); }
    U32 size() const { return count; }
    U32 getCount() const { return count; }

    ListItr<T> zeroth() const { return ListItr<T>(head); }
    ListItr<T> first() const { return ListItr<T>(head->next); }
    ListItr<T> begin() const { return first(); }
    ListItr<T> end() const { return ListItr<T>(tail); }

    void push_back(const T &x) { linkAfter(tail->prev, x); }
    void add(const T &x) { push_back(x); }
    void push_front(const T &x) { linkAfter(head, x); }

    // Places x after p, not before it; a null or end iterator appends. The result comes from
    // find(x), so with duplicates it is the first equal element, not necessarily the new one.
    ListItr<T> insert(const T &x, const ListItr<T> &p) {
        if (p.current == nullptr || p.current == tail)
            push_back(x);
        else
            linkAfter(p.current, x);
        return find(x);
    }
    ListItr<T> insert(const ListItr<T> &p, const T &x) { return insert(x, p); }

    ListItr<T> find(const T &x) const {
        for (ListNode<T> *p = head->next; p != tail; p = p->next)
            if (p->element == x) {
                objfound = true;
                return ListItr<T>(p);
            }
        objfound = false;
        return end();
    }
    // A match in the first node returns zeroth(), while no match returns end().
    ListItr<T> findPrevious(const T &x) const {
        for (ListNode<T> *p = head->next; p != tail; p = p->next)
            if (p->element == x) {
                objfound = true;
                return ListItr<T>(p->prev);
            }
        objfound = false;
        return end();
    }
    bool found() const { return objfound; }

    void remove_obj(const T &x) {
        for (ListNode<T> *p = head->next; p != tail; p = p->next)
            if (p->element == x) {
                unlink(p);
                // The loop must stop here, since unlink() has freed p; later duplicates stay in
                // the list.
                return;
            }
    }
    ListItr<T> erase(const ListItr<T> &itr) {
        ListNode<T> *p = itr.current;
        if (p == nullptr || p == head || p == tail)
            return end();
        // Read before unlink() frees p.
        ListNode<T> *following = p->next;
        unlink(p);
        return ListItr<T>(following);
    }
    void makeEmpty() {
        while (!isEmpty())
            unlink(head->next);
    }
    void clear() { makeEmpty(); }
    T pop_front() {
        // On an empty list head->next is the tail, so its default element is returned and nothing
        // is unlinked.
        T value = head->next->element;
        if (!isEmpty())
            unlink(head->next);
        return value;
    }
    // Makes index valid rather than setting the count to it: resize(4) on an empty list leaves 5
    // elements. It never shrinks the list.
    void resize(U32 index) {
        while (count <= index)
            push_back(T());
    }
    // An index past the end appends default elements, so even a read can grow a non-const list.
    // The walk starts at the header, making access linear in index.
    T &operator[](U32 index) {
        if (index >= count)
            resize(index);
        ListNode<T> *p = head;
        for (U32 i = 0; i <= index; ++i)
            p = p->next;
        return p->element;
    }
    T &get(U32 index) { return (*this)[index]; }
    const T &operator[](U32 index) const {
        if (index >= count)
            return ListItr<T>::sharedDefault();
        ListNode<T> *p = head;
        for (U32 i = 0; i <= index; ++i)
            p = p->next;
        return p->element;
    }
    // Lists compare equal without looking at their elements.
    bool operator==(const List &) const { return true; }

private:
    // The node given must not be the tail, whose null next is dereferenced here; insert() sends
    // that case to push_back().
    ListNode<T> *linkAfter(ListNode<T> *where, const T &x) {
        ListNode<T> *n = new ListNode<T>(x);
        n->prev = where;
        n->next = where->next;
        where->next->prev = n;
        where->next = n;
        ++count;
        return n;
    }
    // Takes element nodes only, as a sentinel lacks one neighbour.
    void unlink(ListNode<T> *p) {
        p->prev->next = p->next;
        p->next->prev = p->prev;
        delete p;
        --count;
    }

    // Mutable because the const searches record their outcome here; the search inside insert()
    // overwrites it too.
    mutable bool objfound;
    U32 count;
    ListNode<T> *head;
    ListNode<T> *tail;
};

} // namespace UTILS
