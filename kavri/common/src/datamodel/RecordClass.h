#pragma once
// Shared shape of the record classes: a subclass of CHIntentInheritor with no
// data of its own whose clone and newInstance make objects of the subclass.
#include "HIntent.h"

template <typename Derived>
class CRecordClass : public CHIntentInheritor {
public:
    CRecordClass() = default;
    CRecordClass(const CHIntent &other) : CHIntentInheritor(other) {}
    CRecordClass(const CRecordClass &other) : CHIntentInheritor(other) {}
    ~CRecordClass() override = default;

    CHIntent *clone() const override { return new Derived(static_cast<const Derived &>(*this)); }
    CHIntent *newInstance() const override { return new Derived(); }

    // Builds a default instance and enters it in the class registry under
    // `className`; the caller keeps the returned reference.
    static HSharedPtr registerPrototype(const QString &className) {
        HSharedPtr prototype(new Derived());
        CHIntent::registerClass(className, prototype);
        return prototype;
    }
};

// Declares a record class with its default and copy constructors and any
// further public members given after the name.
#define KAVRI_RECORD_CLASS_WITH(Name, ...)                                                                             \
    class Name : public CRecordClass<Name> {                                                                           \
    public:                                                                                                            \
        Name();                                                                                                        \
        Name(const CHIntent &other) : CRecordClass<Name>(other) {}                                                     \
        Name(const Name &other) : CRecordClass<Name>(other) {}                                                         \
        ~Name() override = default;                                                                                    \
        __VA_ARGS__                                                                                                    \
    }

// Declares a record class with its default and copy constructors.
#define KAVRI_RECORD_CLASS(Name) KAVRI_RECORD_CLASS_WITH(Name, )
