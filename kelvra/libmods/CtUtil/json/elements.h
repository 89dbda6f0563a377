#pragma once
// Output document model: objects keep their members in creation order,
// "Legacy Message" may repeat, holders convert to the kind a writing access
// asks for, and misuse prints one short line on standard output.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "List/list.h"

namespace json {

class Visitor;
class ConstVisitor;

typedef enum _ElementType { TYPE_DEFAULT = 0, TYPE_NONNUMBER = 1, TYPE_NUMBER = 2 } ElementType;

template <typename DataTypeT>
class TrivialType_T {
public:
    enum TypeFlags : unsigned int { TypeDefault = 0, HexDump = 1, NoDecimal = 2 };

    TrivialType_T(const DataTypeT &t = DataTypeT()) : m_tValue(t), flags(TypeDefault) {}
    TrivialType_T(const DataTypeT &t, TypeFlags f) : m_tValue(t), flags(f) {}

    operator DataTypeT &() { return m_tValue; }
    operator const DataTypeT &() const { return m_tValue; }
    DataTypeT &Value() { return m_tValue; }
    const DataTypeT &Value() const { return m_tValue; }
    unsigned int getFlags() const { return flags; }
    bool operator==(const TrivialType_T &o) const { return m_tValue == o.m_tValue; }

private:
    DataTypeT m_tValue;
    TypeFlags flags;
};

typedef TrivialType_T<long> Number;
typedef TrivialType_T<unsigned long long> RealNumber;
typedef TrivialType_T<bool> Boolean;
typedef TrivialType_T<std::string> String;

class Null {
public:
    bool operator==(const Null &) const { return true; }
};

class Object;
class Array;

class Visitor {
public:
    virtual ~Visitor() {}
    virtual void Visit(Array &array) = 0;
    virtual void Visit(Object &object) = 0;
    virtual void Visit(Number &number) = 0;
    virtual void Visit(RealNumber &number) = 0;
    virtual void Visit(String &string) = 0;
    virtual void Visit(Boolean &boolean) = 0;
    virtual void Visit(Null &null) = 0;
};

class ConstVisitor {
public:
    virtual ~ConstVisitor() {}
    virtual void Visit(const Array &array) = 0;
    virtual void Visit(const Object &object) = 0;
    virtual void Visit(const Number &number) = 0;
    virtual void Visit(const RealNumber &number) = 0;
    virtual void Visit(const String &string) = 0;
    virtual void Visit(const Boolean &boolean) = 0;
    virtual void Visit(const Null &null) = 0;
};

class UnknownElement {
public:
    UnknownElement();
    UnknownElement(const UnknownElement &unknown);
    UnknownElement(const Object &object);
    UnknownElement(const Array &array);
    UnknownElement(const Number &number);
    UnknownElement(const RealNumber &number);
    UnknownElement(const Boolean &boolean);
    UnknownElement(const String &string);
    UnknownElement(const Null &null);
    ~UnknownElement();

    UnknownElement &operator=(const UnknownElement &unknown);

    operator const Object &() const;
    operator const Array &() const;
    operator const Number &() const;
    operator const RealNumber &() const;
    operator const Boolean &() const;
    operator const String &() const;
    operator const Null &() const;
    operator Object &();
    operator Array &();
    operator Number &();
    operator RealNumber &();
    operator Boolean &();
    operator String &();
    operator Null &();

    UnknownElement &operator[](const std::string &key);
    const UnknownElement &operator[](const std::string &key) const;
    UnknownElement &operator[](unsigned int index);
    const UnknownElement &operator[](unsigned int index) const;

    void Accept(ConstVisitor &visitor) const;
    void Accept(Visitor &visitor);

    bool operator==(const UnknownElement &element) const;
    bool operator!=(const UnknownElement &element) const { return !(*this == element); }

    class Imp;
    template <typename ElementTypeT>
    class Imp_T;
    class CastVisitor;
    class ConstCastVisitor;
    template <typename ElementTypeT>
    class CastVisitor_T;
    template <typename ElementTypeT>
    class ConstCastVisitor_T;
    class toStringVisitor;
    class const_toStringVisitor;

private:
    template <typename ElementTypeT>
    const ElementTypeT &CastTo() const;
    template <typename ElementTypeT>
    ElementTypeT &ConvertTo();

    Imp *m_pImp;
};

class Array {
public:
    typedef UTILS::List<UnknownElement> Elements;
    typedef Elements::iterator iterator;
    typedef Elements::const_iterator const_iterator;

    iterator Begin() { return m_Elements.begin(); }
    iterator End() { return m_Elements.end(); }
    const_iterator Begin() const { return m_Elements.begin(); }
    const_iterator End() const { return m_Elements.end(); }

    iterator Insert(const UnknownElement &element, iterator itWhere);
    iterator Insert(const UnknownElement &element);
    iterator Erase(iterator itWhere);
    void Resize(unsigned int newSize);
    void Clear() { m_Elements.clear(); }

    unsigned int Size() const { return m_Elements.size(); }
    bool Empty() const { return m_Elements.empty(); }

    UnknownElement &operator[](unsigned int index);
    const UnknownElement &operator[](unsigned int index) const;

    bool operator==(const Array &array) const { return m_Elements == array.m_Elements; }

private:
    Elements m_Elements;
};

class Object {
public:
    struct Member {
        Member(const std::string &nameIn = std::string(), const UnknownElement &elementIn = UnknownElement());
        Member(const Member &other) = default;
        Member &operator=(const Member &other) = default;
        bool operator==(const Member &member) const;
        bool operator!=(const Member &member) const { return !(*this == member); }

        std::string name;
        UnknownElement element;
    };

    typedef UTILS::List<Member> Members;
    typedef Members::iterator iterator;
    typedef Members::const_iterator const_iterator;

    class Finder {
    public:
        explicit Finder(const std::string &name) : m_name(name) {}
        bool operator()(const Member &member) const { return member.name == m_name; }

    private:
        std::string m_name;
    };

    Object() {}
    // The copy makes its own index when a search needs one.
    Object(const Object &other) : m_Members(other.m_Members) {}
    Object &operator=(const Object &object);

    iterator Begin() { return m_Members.begin(); }
    iterator End() { return m_Members.end(); }
    const_iterator Begin() const { return m_Members.begin(); }
    const_iterator End() const { return m_Members.end(); }

    unsigned int Size() const { return m_Members.size(); }
    bool Empty() const { return m_Members.empty(); }

    iterator Find(const std::string &name);
    const_iterator Find(const std::string &name) const;

    iterator Insert(const Member &member);
    iterator Insert(const Member &member, iterator itWhere);
    iterator Erase(iterator itWhere);
    void Clear() {
        m_Members.clear();
        dropIndex();
    }

    UnknownElement &operator[](const std::string &name);
    const UnknownElement &operator[](const std::string &name) const;

    Object &operator+=(const Object &object);

    bool operator==(const Object &object) const { return m_Members == object.m_Members; }

private:
    // The first member of the name: a walk while the object is small, then
    // through the index, made at the first search that finds it large.
    iterator lookup(const std::string &name) const;
    iterator append(const Member &member);
    void dropIndex() const { m_Index.reset(); }

    Members m_Members;
    // The first member of each name, by its name (names do not change, and
    // the list's nodes stay where they are); kept while members are
    // appended, dropped by any other change.
    mutable std::unique_ptr<std::unordered_map<std::string_view, iterator>> m_Index;
};

// Holder implementation and visitors, visible so the writers can use them.
class UnknownElement::Imp {
public:
    virtual ~Imp() {}
    virtual Imp *Clone() const = 0;
    virtual bool Compare(const Imp &imp) const = 0;
    virtual void Accept(ConstVisitor &visitor) const = 0;
    virtual void Accept(Visitor &visitor) = 0;
};

template <typename ElementTypeT>
class UnknownElement::Imp_T : public UnknownElement::Imp {
public:
    explicit Imp_T(const ElementTypeT &element) : m_Element(element) {}
    Imp *Clone() const override { return new Imp_T<ElementTypeT>(*this); }
    bool Compare(const Imp &imp) const override;
    void Accept(ConstVisitor &visitor) const override { visitor.Visit(m_Element); }
    void Accept(Visitor &visitor) override { visitor.Visit(m_Element); }

private:
    ElementTypeT m_Element;
};

class UnknownElement::CastVisitor : public Visitor {
public:
    void Visit(Array &) override {}
    void Visit(Object &) override {}
    void Visit(Number &) override {}
    void Visit(RealNumber &) override {}
    void Visit(String &) override {}
    void Visit(Boolean &) override {}
    void Visit(Null &) override {}
};

class UnknownElement::ConstCastVisitor : public ConstVisitor {
public:
    void Visit(const Array &) override {}
    void Visit(const Object &) override {}
    void Visit(const Number &) override {}
    void Visit(const RealNumber &) override {}
    void Visit(const String &) override {}
    void Visit(const Boolean &) override {}
    void Visit(const Null &) override {}
};

template <typename ElementTypeT>
class UnknownElement::CastVisitor_T : public UnknownElement::CastVisitor {
public:
    CastVisitor_T() : m_pElement(nullptr) {}
    using CastVisitor::Visit;
    void Visit(ElementTypeT &element) override { m_pElement = &element; }
    ElementTypeT *m_pElement;
};

template <typename ElementTypeT>
class UnknownElement::ConstCastVisitor_T : public UnknownElement::ConstCastVisitor {
public:
    ConstCastVisitor_T() : m_pElement(nullptr) {}
    using ConstCastVisitor::Visit;
    void Visit(const ElementTypeT &element) override { m_pElement = &element; }
    const ElementTypeT *m_pElement;
};

template <typename ElementTypeT>
bool UnknownElement::Imp_T<ElementTypeT>::Compare(const Imp &imp) const {
    ConstCastVisitor_T<ElementTypeT> castVisitor;
    imp.Accept(castVisitor);
    return castVisitor.m_pElement != nullptr && m_Element == *castVisitor.m_pElement;
}

// Renders one value as a table cell text ("<Object>", "255", "0xFF", "12.00", ...).
class UnknownElement::toStringVisitor : public Visitor {
public:
    toStringVisitor() : type(TYPE_DEFAULT) {}
    void Visit(Array &array) override;
    void Visit(Object &object) override;
    void Visit(Number &number) override;
    void Visit(RealNumber &number) override;
    void Visit(String &string) override;
    void Visit(Boolean &boolean) override;
    void Visit(Null &null) override;
    std::string str;
    ElementType type;
};

class UnknownElement::const_toStringVisitor : public ConstVisitor {
public:
    const_toStringVisitor() : type(TYPE_DEFAULT) {}
    void Visit(const Array &array) override;
    void Visit(const Object &object) override;
    void Visit(const Number &number) override;
    void Visit(const RealNumber &number) override;
    void Visit(const String &string) override;
    void Visit(const Boolean &boolean) override;
    void Visit(const Null &null) override;
    std::string str;
    ElementType type;
};

} // namespace json
