#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ArList.h"
#include "ArListIt.h"
#include "List/list.h"
#include "callback.h"

namespace {
int ascending(int *a, int *b) { return *a - *b; }

template <class T>
std::vector<T> contents(UTILS::List<T> &l) {
    std::vector<T> v;
    for (UTILS::ListItr<T> it = l.begin(); it != l.end(); ++it)
        v.push_back(*it);
    return v;
}
} // namespace

TEST(ArrayListTest, GrowsByFour) {
    ArrayList<int> l(0);
    EXPECT_EQ(l.capacity(), 0u);
    l.add(1);
    EXPECT_EQ(l.capacity(), 4u);
    for (int i = 2; i <= 5; ++i)
        l.add(i);
    EXPECT_EQ(l.capacity(), 8u);
    ArrayList<int> m;
    for (int i = 0; i < 9; ++i)
        m.add(i);
    EXPECT_EQ(m.capacity(), 12u);
    EXPECT_EQ(m.getCount(), 9u);
    EXPECT_EQ(m[8], 8);
    EXPECT_EQ(m(0x10003u), 3);
}

TEST(ArrayListTest, RemoveSortUnique) {
    ArrayList<int> l;
    l.add(30);
    l.add(10);
    l.add(20);
    l.remove(3);
    EXPECT_EQ(l.getCount(), 3u);
    l.sort(ascending);
    EXPECT_EQ(l.get(0), 10);
    EXPECT_EQ(l.get(2), 30);
    l.remove(0);
    EXPECT_EQ(l.getCount(), 2u);
    EXPECT_EQ(l.get(0), 20);
    EXPECT_EQ(l.get(1), 30);

    ArrayList<unsigned char> u;
    u.add(7, true);
    EXPECT_EQ(u.getCount(), 1u);
    u.add(3);
    u.add(7, true);
    EXPECT_EQ(u.getCount(), 2u);
    u.add(7, false);
    EXPECT_EQ(u.getCount(), 3u);
    EXPECT_FALSE(u.hasdup(3, 2, 1));
    EXPECT_TRUE(u.hasdup(3, 0, 500));
    EXPECT_FALSE(u.hasdup(3, 3, 500));
}

TEST(ArrayListTest, IteratorOverEmptyAndFull) {
    ArrayList<int> empty;
    ArrayListIterator<int> e(&empty, 0);
    e.first();
    EXPECT_TRUE(e.isDone());
    ArrayList<int> l;
    l.add(5);
    l.add(6);
    std::vector<int> seen;
    ArrayListIterator<int> it(&l, 0);
    for (it.first(); !it.isDone(); it.next())
        seen.push_back(it.getCurrentItem());
    EXPECT_EQ(seen, (std::vector<int>{5, 6}));
    EXPECT_EQ(it.getCurrentIndex(), 2u);
}

TEST(UtilsListTest, InsertFindRemove) {
    UTILS::List<unsigned int> l;
    EXPECT_TRUE(l.isEmpty());
    EXPECT_TRUE(l.begin() == l.end());
    EXPECT_EQ(l.size(), 0u);
    l.insert(5u, l.zeroth());
    EXPECT_EQ(contents(l), (std::vector<unsigned int>{5}));
    l.push_back(6);
    l.push_front(4);
    UTILS::ListItr<unsigned int> at5 = l.find(5);
    UTILS::ListItr<unsigned int> r = l.insert(at5, 4u);
    EXPECT_EQ(contents(l), (std::vector<unsigned int>{4, 5, 4, 6}));
    EXPECT_TRUE(r == l.begin()); // an equal earlier element is returned
    EXPECT_TRUE(l.find(9) == l.end());
    EXPECT_FALSE(l.found());
    EXPECT_TRUE(l.findPrevious(4) == l.zeroth());
    EXPECT_TRUE(l.found());
    l.remove_obj(9);
    l.remove_obj(0);
    EXPECT_EQ(l.size(), 4u);
    l.remove_obj(4);
    EXPECT_EQ(contents(l), (std::vector<unsigned int>{5, 4, 6}));
}

TEST(UtilsListTest, IndexingGrowsAndSteppingBack) {
    UTILS::List<unsigned int> l;
    l.push_back(1);
    l[3] = 9;
    EXPECT_EQ(contents(l), (std::vector<unsigned int>{1, 0, 0, 9}));
    UTILS::List<std::string> s;
    s[0] = "x";
    EXPECT_EQ(s.size(), 1u);
    const UTILS::List<std::string> &cs = s;
    EXPECT_EQ(cs[5], "");
    EXPECT_EQ(s.size(), 1u);

    UTILS::List<int> three;
    three.push_back(1);
    three.push_back(2);
    three.push_back(3);
    UTILS::ListItr<int> it = three.end();
    --it;
    EXPECT_EQ(*it, 3);
    UTILS::List<int> none;
    UTILS::ListItr<int> e = none.end();
    --e;
    EXPECT_TRUE(e == none.zeroth());
    UTILS::ListItr<int> past = three.end();
    EXPECT_EQ(past.operator->(), nullptr);
    EXPECT_EQ(*past, 0);
    it = three.begin();
    it += 10;
    EXPECT_TRUE(it == three.end());
}

TEST(UtilsListTest, EraseAndPopAndAssign) {
    UTILS::List<int> two;
    two.push_back(1);
    two.push_back(2);
    UTILS::ListItr<int> next = two.erase(two.begin());
    EXPECT_EQ(*next, 2);
    EXPECT_EQ(two.size(), 1u);
    two.push_back(3);
    EXPECT_EQ(two.pop_front(), 2);
    EXPECT_EQ(two.size(), 1u);

    UTILS::List<int> a, b;
    for (int i = 0; i < 3; ++i)
        a.push_back(i);
    for (int i = 0; i < 5; ++i)
        b.push_back(10 + i);
    a = a;
    EXPECT_EQ(contents(a), (std::vector<int>{0, 1, 2}));
    b = a;
    EXPECT_EQ(contents(b), (std::vector<int>{0, 1, 2}));
    UTILS::List<int> c(a);
    EXPECT_EQ(contents(c), (std::vector<int>{0, 1, 2}));
    c.clear();
    EXPECT_TRUE(c.empty());
}

namespace {
int twice(unsigned short v) { return 2 * v; }
int thrice(unsigned short v) { return 3 * v; }
long sum(int a, int b) { return a + b; }
int sumOne(int x) { return x + 1; }

struct Base {
    virtual ~Base() {}
    virtual int value(int x) { return x; }
    int plus(int a, char b) { return a + b; }
};
struct Derived : Base {
    int value(int x) override { return 100 + x; }
};
} // namespace

TEST(Functors, CallCompareOrder) {
    typedef CBFunctor1wRet<unsigned short, int> F1;
    F1 empty1(nullptr), empty2(nullptr);
    EXPECT_TRUE(empty1 == empty2);
    EXPECT_EQ(static_cast<int>(empty1), 0);
    F1 a = makeFunctor(static_cast<F1 *>(nullptr), twice);
    F1 a2 = makeFunctor(static_cast<F1 *>(nullptr), &twice);
    F1 b = makeFunctor(static_cast<F1 *>(nullptr), thrice);
    EXPECT_EQ(a(21), 42);
    EXPECT_TRUE(a == a2);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(empty1 != a);
    EXPECT_EQ(static_cast<int>(a), 1);
    bool aFirst = reinterpret_cast<unsigned long>(&twice) < reinterpret_cast<unsigned long>(&thrice);
    EXPECT_EQ(a < b, aFirst ? 1 : 0);

    // Stored in a list and called from there.
    ArrayList<F1> list;
    list.add(b);
    EXPECT_EQ(list.get(0)(5), 15);

    typedef CBFunctor2wRet<int, int, long> F2;
    F2 s = makeFunctor(static_cast<F2 *>(nullptr), sum);
    EXPECT_EQ(s(2, 3), 5);

    Derived d1, d2;
    typedef CBFunctor1wRet<int, int> M1;
    M1 m1 = makeFunctor(static_cast<M1 *>(nullptr), d1, &Base::value);
    M1 m1again = makeFunctor(static_cast<M1 *>(nullptr), d1, &Base::value);
    M1 m2 = makeFunctor(static_cast<M1 *>(nullptr), d2, &Base::value);
    EXPECT_EQ(m1(1), 101); // virtual dispatch to the override
    EXPECT_TRUE(m1 == m1again);
    EXPECT_TRUE(m1 != m2);
    M1 plain = makeFunctor(static_cast<M1 *>(nullptr), sumOne);
    EXPECT_TRUE(plain < m1);
    EXPECT_FALSE(m1 < plain);

    typedef CBFunctor2wRet<int, char, int> M2;
    M2 p = makeFunctor(static_cast<M2 *>(nullptr), d1, &Base::plus);
    EXPECT_EQ(p(1, 2), 3);
}
