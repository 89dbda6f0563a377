/*
 * Compares functors for equality and order. Those without a callee are compared by function
 * pointer; those with one are compared by callee address first and then by the stored bytes of the
 * member function pointer.
 */
#include "callback.h"

#include <cstring>

int operator==(const CBFunctorBase &lhs, const CBFunctorBase &rhs) {
    if (lhs.getCallee() == nullptr && rhs.getCallee() == nullptr)
        return lhs.getFunc() == rhs.getFunc() ? 1 : 0;
    if (lhs.getCallee() != nullptr && rhs.getCallee() != nullptr)
        return (lhs.getCallee() == rhs.getCallee() &&
                std::memcmp(lhs.getMemFunc(), rhs.getMemFunc(), CBFunctorBase::MEM_FUNC_SIZE) == 0)
                   ? 1
                   : 0;
    return 0;
}

int operator!=(const CBFunctorBase &lhs, const CBFunctorBase &rhs) { return (lhs == rhs) ? 0 : 1; }

int operator<(const CBFunctorBase &lhs, const CBFunctorBase &rhs) {
    // Functors without a callee sort before those with one, and operator== likewise never treats
    // the two kinds as equal.
    if (lhs.getCallee() == nullptr && rhs.getCallee() != nullptr)
        return 1;
    if (lhs.getCallee() != nullptr && rhs.getCallee() == nullptr)
        return 0;
    if (lhs.getCallee() == nullptr)
        return reinterpret_cast<unsigned long>(lhs.getFunc()) < reinterpret_cast<unsigned long>(rhs.getFunc()) ? 1 : 0;
    if (lhs.getCallee() != rhs.getCallee())
        return reinterpret_cast<unsigned long>(lhs.getCallee()) < reinterpret_cast<unsigned long>(rhs.getCallee()) ? 1
                                                                                                                   : 0;
    // For the same callee the byte order decides, over the same MEM_FUNC_SIZE bytes that
    // operator== compares, so the two operators agree.
    return std::memcmp(lhs.getMemFunc(), rhs.getMemFunc(), CBFunctorBase::MEM_FUNC_SIZE) < 0 ? 1 : 0;
}
