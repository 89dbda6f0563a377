#pragma once
// Value-type callbacks to plain or member functions, with one or two
// parameters and a result. Built with makeFunctor, stored by value.
#include <cstring>

class CBFunctorBase {
public:
    typedef void (*PFunc)();
    enum { MEM_FUNC_SIZE = 16 };
    class DummyInit {};

    operator int() const { return (callee != nullptr || func != nullptr) ? 1 : 0; }
    PFunc getFunc() const { return func; }
    void *getCallee() const { return callee; }
    const char *getMemFunc() const { return memFunc; }

protected:
    CBFunctorBase() : callee(nullptr) {
        std::memset(memFunc, 0, sizeof memFunc);
        func = nullptr;
    }
    CBFunctorBase(const void *c, PFunc f, const void *mf, size_t sz) : callee(const_cast<void *>(c)) {
        std::memset(memFunc, 0, sizeof memFunc);
        if (c != nullptr) {
            if (sz > sizeof memFunc)
                sz = sizeof memFunc;
            std::memcpy(memFunc, mf, sz);
        } else {
            func = f;
        }
    }

    void *callee;
    union {
        PFunc func;
        char memFunc[MEM_FUNC_SIZE];
    };
};

int operator==(const CBFunctorBase &lhs, const CBFunctorBase &rhs);
int operator!=(const CBFunctorBase &lhs, const CBFunctorBase &rhs);
int operator<(const CBFunctorBase &lhs, const CBFunctorBase &rhs);

template <class P1, class RT>
class CBFunctor1wRet : public CBFunctorBase {
public:
    CBFunctor1wRet(DummyInit * = nullptr) : thunk(nullptr) {}
    RT operator()(P1 p1) const { return thunk(*this, p1); }

protected:
    typedef RT (*Thunk)(const CBFunctorBase &, P1);
    CBFunctor1wRet(Thunk t, const void *c, PFunc f, const void *mf, size_t sz)
        : CBFunctorBase(c, f, mf, sz), thunk(t) {}

private:
    Thunk thunk;
};

template <class P1, class P2, class RT>
class CBFunctor2wRet : public CBFunctorBase {
public:
    CBFunctor2wRet(DummyInit * = nullptr) : thunk(nullptr) {}
    RT operator()(P1 p1, P2 p2) const { return thunk(*this, p1, p2); }

protected:
    typedef RT (*Thunk)(const CBFunctorBase &, P1, P2);
    CBFunctor2wRet(Thunk t, const void *c, PFunc f, const void *mf, size_t sz)
        : CBFunctorBase(c, f, mf, sz), thunk(t) {}

private:
    Thunk thunk;
};

template <class P1, class RT, class Func>
class CBFunctionTranslator1wRet : public CBFunctor1wRet<P1, RT> {
public:
    CBFunctionTranslator1wRet(Func f)
        : CBFunctor1wRet<P1, RT>(thunk, nullptr, reinterpret_cast<CBFunctorBase::PFunc>(f), nullptr, 0) {}
    static RT thunk(const CBFunctorBase &ftor, P1 p1) { return (reinterpret_cast<Func>(ftor.getFunc()))(p1); }
};

template <class P1, class P2, class RT, class Func>
class CBFunctionTranslator2wRet : public CBFunctor2wRet<P1, P2, RT> {
public:
    CBFunctionTranslator2wRet(Func f)
        : CBFunctor2wRet<P1, P2, RT>(thunk, nullptr, reinterpret_cast<CBFunctorBase::PFunc>(f), nullptr, 0) {}
    static RT thunk(const CBFunctorBase &ftor, P1 p1, P2 p2) {
        return (reinterpret_cast<Func>(ftor.getFunc()))(p1, p2);
    }
};

template <class P1, class RT, class Callee, class MemFunc>
class CBMemberTranslator1wRet : public CBFunctor1wRet<P1, RT> {
public:
    static_assert(sizeof(MemFunc) <= CBFunctorBase::MEM_FUNC_SIZE, "member function pointer too large");
    CBMemberTranslator1wRet(Callee &c, const MemFunc &m)
        : CBFunctor1wRet<P1, RT>(thunk, &c, nullptr, &m, sizeof(MemFunc)) {}
    static RT thunk(const CBFunctorBase &ftor, P1 p1) {
        Callee *callee = static_cast<Callee *>(ftor.getCallee());
        MemFunc memFunc;
        std::memcpy(&memFunc, ftor.getMemFunc(), sizeof(MemFunc));
        return (callee->*memFunc)(p1);
    }
};

template <class P1, class P2, class RT, class Callee, class MemFunc>
class CBMemberTranslator2wRet : public CBFunctor2wRet<P1, P2, RT> {
public:
    static_assert(sizeof(MemFunc) <= CBFunctorBase::MEM_FUNC_SIZE, "member function pointer too large");
    CBMemberTranslator2wRet(Callee &c, const MemFunc &m)
        : CBFunctor2wRet<P1, P2, RT>(thunk, &c, nullptr, &m, sizeof(MemFunc)) {}
    static RT thunk(const CBFunctorBase &ftor, P1 p1, P2 p2) {
        Callee *callee = static_cast<Callee *>(ftor.getCallee());
        MemFunc memFunc;
        std::memcpy(&memFunc, ftor.getMemFunc(), sizeof(MemFunc));
        return (callee->*memFunc)(p1, p2);
    }
};

template <class P1, class RT, class TRT, class TP1>
inline CBFunctionTranslator1wRet<P1, RT, TRT (*)(TP1)> makeFunctor(CBFunctor1wRet<P1, RT> *, TRT (*f)(TP1)) {
    return CBFunctionTranslator1wRet<P1, RT, TRT (*)(TP1)>(f);
}

template <class P1, class P2, class RT, class TRT, class TP1, class TP2>
inline CBFunctionTranslator2wRet<P1, P2, RT, TRT (*)(TP1, TP2)> makeFunctor(CBFunctor2wRet<P1, P2, RT> *,
                                                                            TRT (*f)(TP1, TP2)) {
    return CBFunctionTranslator2wRet<P1, P2, RT, TRT (*)(TP1, TP2)>(f);
}

template <class P1, class RT, class Callee, class TRT, class CallType, class TP1>
inline CBMemberTranslator1wRet<P1, RT, Callee, TRT (CallType::*)(TP1)> makeFunctor(CBFunctor1wRet<P1, RT> *, Callee &c,
                                                                                   TRT (CallType::*const &f)(TP1)) {
    typedef TRT (CallType::*MemFunc)(TP1);
    return CBMemberTranslator1wRet<P1, RT, Callee, MemFunc>(c, f);
}

template <class P1, class P2, class RT, class Callee, class TRT, class CallType, class TP1, class TP2>
inline CBMemberTranslator2wRet<P1, P2, RT, Callee, TRT (CallType::*)(TP1, TP2)>
makeFunctor(CBFunctor2wRet<P1, P2, RT> *, Callee &c, TRT (CallType::*const &f)(TP1, TP2)) {
    typedef TRT (CallType::*MemFunc)(TP1, TP2);
    return CBMemberTranslator2wRet<P1, P2, RT, Callee, MemFunc>(c, f);
}
