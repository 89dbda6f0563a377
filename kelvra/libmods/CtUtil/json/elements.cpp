/*
 * Implements a document tree of typed values, arrays and objects. An UnknownElement owns one
 * heap-allocated value and clones it when copied. Typed access goes through cast visitors: a const
 * access of the wrong type gives a shared default, a non-const one replaces the value. Misuse
 * prints a line on standard output and still returns something usable. An Object keeps its members
 * in a list and, once large, adds a name index that must be extended or dropped whenever the list
 * changes.
 */
#include "json/elements.h"

#include <cstdio>

namespace json {

namespace {
const std::string kLegacyMessage = "Legacy Message";

void misuse(const char *text) {
    std::fputs(text, stdout);
    std::fputs("\n", stdout);
}

template <typename T>
const T &sharedDefault() {
    // Allocated once per type and never deleted, so references handed out stay valid even while
    // other statics are destroyed at exit.
    static const T *value = new T();
    return *value;
}

const UnknownElement &placeholder() { return UTILS::ListItr<UnknownElement>::sharedDefault(); }
} // namespace

// ---- UnknownElement -------------------------------------------------------

UnknownElement::UnknownElement() : m_pImp(new Imp_T<Null>(Null())) {}
UnknownElement::UnknownElement(const UnknownElement &unknown) : m_pImp(unknown.m_pImp->Clone()) {}
UnknownElement::UnknownElement(const Object &object) : m_pImp(new Imp_T<Object>(object)) {}
UnknownElement::UnknownElement(const Array &array) : m_pImp(new Imp_T<Array>(array)) {}
UnknownElement::UnknownElement(const Number &number) : m_pImp(new Imp_T<Number>(number)) {}
UnknownElement::UnknownElement(const RealNumber &number) : m_pImp(new Imp_T<RealNumber>(number)) {}
UnknownElement::UnknownElement(const Boolean &boolean) : m_pImp(new Imp_T<Boolean>(boolean)) {}
UnknownElement::UnknownElement(const String &string) : m_pImp(new Imp_T<String>(string)) {}
UnknownElement::UnknownElement(const Null &null) : m_pImp(new Imp_T<Null>(null)) {}

UnknownElement::~UnknownElement() { delete m_pImp; }

// cppcheck-suppress operatorEqToSelf ; self-assignment is safe: the source is cloned before the old value is freed
UnknownElement &UnknownElement::operator=(const UnknownElement &unknown) {
    // Copy first: the source may be this holder or lie inside its subtree.
    Imp *copy = unknown.m_pImp->Clone();
    delete m_pImp;
    m_pImp = copy;
    return *this;
}

template <typename ElementTypeT>
const ElementTypeT &UnknownElement::CastTo() const {
    ConstCastVisitor_T<ElementTypeT> castVisitor;
    m_pImp->Accept(castVisitor);
    // A null m_pElement means the held type is a different one. The reference returned then
    // belongs to no document, and this element stays as it was.
    if (castVisitor.m_pElement == nullptr) {
        misuse("\nBad Cast");
        return sharedDefault<ElementTypeT>();
    }
    return *castVisitor.m_pElement;
}

// Gives write access as the wanted type, at the price of the old value on a mismatch: asking a
// String element for an Array leaves it holding a default-constructed Array.
template <typename ElementTypeT>
ElementTypeT &UnknownElement::ConvertTo() {
    CastVisitor_T<ElementTypeT> castVisitor;
    m_pImp->Accept(castVisitor);
    if (castVisitor.m_pElement == nullptr) {
        *this = UnknownElement(ElementTypeT());
        // The assignment has replaced m_pImp, so a second visit is needed to get a pointer into
        // the new value.
        m_pImp->Accept(castVisitor);
    }
    return *castVisitor.m_pElement;
}

UnknownElement::operator const Object &() const { return CastTo<Object>(); }
UnknownElement::operator const Array &() const { return CastTo<Array>(); }
UnknownElement::operator const Number &() const { return CastTo<Number>(); }
UnknownElement::operator const RealNumber &() const { return CastTo<RealNumber>(); }
UnknownElement::operator const Boolean &() const { return CastTo<Boolean>(); }
UnknownElement::operator const String &() const { return CastTo<String>(); }
UnknownElement::operator const Null &() const { return CastTo<Null>(); }
UnknownElement::operator Object &() { return ConvertTo<Object>(); }
UnknownElement::operator Array &() { return ConvertTo<Array>(); }
UnknownElement::operator Number &() { return ConvertTo<Number>(); }
UnknownElement::operator RealNumber &() { return ConvertTo<RealNumber>(); }
UnknownElement::operator Boolean &() { return ConvertTo<Boolean>(); }
UnknownElement::operator String &() { return ConvertTo<String>(); }
UnknownElement::operator Null &() { return ConvertTo<Null>(); }

// Indexing for writing converts first: a key applied to a Null element turns it into an Object and
// adds the member. The const forms leave the element unchanged.
UnknownElement &UnknownElement::operator[](const std::string &key) { return ConvertTo<Object>()[key]; }
const UnknownElement &UnknownElement::operator[](const std::string &key) const { return CastTo<Object>()[key]; }
UnknownElement &UnknownElement::operator[](unsigned int index) { return ConvertTo<Array>()[index]; }
const UnknownElement &UnknownElement::operator[](unsigned int index) const { return CastTo<Array>()[index]; }

void UnknownElement::Accept(ConstVisitor &visitor) const { m_pImp->Accept(visitor); }
void UnknownElement::Accept(Visitor &visitor) { m_pImp->Accept(visitor); }

bool UnknownElement::operator==(const UnknownElement &element) const { return m_pImp->Compare(*element.m_pImp); }

// ---- Array ----------------------------------------------------------------

Array::iterator Array::Insert(const UnknownElement &element, iterator itWhere) {
    return m_Elements.insert(element, itWhere);
}

Array::iterator Array::Insert(const UnknownElement &element) { return Insert(element, End()); }

Array::iterator Array::Erase(iterator itWhere) { return m_Elements.erase(itWhere); }

void Array::Resize(unsigned int newSize) { m_Elements.resize(newSize); }

UnknownElement &Array::operator[](unsigned int index) { return m_Elements[index]; }

const UnknownElement &Array::operator[](unsigned int index) const {
    // With three elements, index 7 prints the message and gives the element at 2; only an empty
    // array gives the placeholder. A caller therefore can't tell a bad index from the returned
    // value.
    if (index < m_Elements.size())
        return m_Elements[index];
    misuse("\nArray out of bounds");
    if (m_Elements.empty())
        return placeholder();
    return m_Elements[m_Elements.size() - 1];
}

// ---- Object ---------------------------------------------------------------

Object::Member::Member(const std::string &nameIn, const UnknownElement &elementIn) : name(nameIn), element(elementIn) {}

bool Object::Member::operator==(const Member &member) const { return name == member.name && element == member.element; }

Object &Object::operator=(const Object &object) {
    if (this != &object) {
        // The source may lie inside this object's own subtree and would vanish with the old
        // members, so it is copied before they are replaced.
        Members copy(object.m_Members);
        m_Members = copy;
        // The index holds iterators and name views into the old list entries, so it can't outlive
        // them.
        dropIndex();
    }
    return *this;
}

namespace {
// Objects with fewer members are searched by a walk.
const unsigned kIndexFrom = 32;
} // namespace

// Finds the first member with the name, or End(). Up to 31 members are compared one by one; from
// 32 on, the first lookup builds the index and later ones use it. Being const, it can do so on
// behalf of both Find versions, with m_Index serving as a cache.
Object::iterator Object::lookup(const std::string &name) const {
    if (!m_Index && m_Members.size() < kIndexFrom) {
        Finder finder(name);
        for (iterator it = Begin(); it != End(); ++it)
            if (finder(*it))
                return it;
        return End();
    }
    if (!m_Index) {
        m_Index.reset(new std::unordered_map<std::string_view, iterator>());
        // emplace keeps the first entry of a repeated name, so the index gives the same member as
        // the walk when "Legacy Message" occurs several times.
        for (iterator it = Begin(); it != End(); ++it)
            m_Index->emplace(it->name, it);
    }
    const auto found = m_Index->find(name);
    return found == m_Index->end() ? End() : found->second;
}

Object::iterator Object::append(const Member &member) {
    m_Members.push_back(member);
    iterator last = End();
    --last;
    // The key is a view, so it has to refer to the name stored in the list, not to that of the
    // argument, which may be a temporary.
    if (m_Index)
        m_Index->emplace(last->name, last);
    return last;
}

Object::iterator Object::Find(const std::string &name) { return lookup(name); }

Object::const_iterator Object::Find(const std::string &name) const { return lookup(name); }

Object::iterator Object::Insert(const Member &member) { return Insert(member, End()); }

// A name already present is refused: the old member keeps its value and position, and the iterator
// returned points to it. "Legacy Message" is exempt and may repeat.
Object::iterator Object::Insert(const Member &member, iterator itWhere) {
    const bool legacy = member.name == kLegacyMessage;
    if (!legacy) {
        iterator found = Find(member.name);
        if (found != End()) {
            misuse("\nObject member already exists");
            return found;
        }
    }
    if (itWhere != End()) {
        iterator placed = m_Members.insert(member, itWhere);
        // A "Legacy Message" placed ahead of an indexed one becomes the first of its name, which
        // adding to the index would miss; the next lookup in a large object builds it anew.
        dropIndex();
        return placed;
    }
    iterator last = append(member);
    // What the list's insert gives: the first member equal to the new one.
    return legacy ? m_Members.find(member) : last;
}

Object::iterator Object::Erase(iterator itWhere) {
    // Dropped before the erase, as the index may hold a view of the name about to be freed.
    dropIndex();
    return m_Members.erase(itWhere);
}

UnknownElement &Object::operator[](const std::string &name) {
    // "Legacy Message" is appended each time.
    if (name != kLegacyMessage) {
        iterator it = Find(name);
        if (it != End())
            return it->element;
    }
    // A missing name is added with a Null element, so even a plain read through a non-const Object
    // can make it grow.
    return append(Member(name, UnknownElement()))->element;
}

const UnknownElement &Object::operator[](const std::string &name) const {
    const_iterator it = Find(name);
    // A missing name yields the last member's element: for members a and b, asking for c prints
    // the message and gives b's. Use Find to test whether a name exists.
    if (it != End())
        return it->element;
    misuse("\nObject member not found");
    if (m_Members.empty())
        return placeholder();
    const_iterator last = End();
    --last;
    return last->element;
}

Object &Object::operator+=(const Object &object) {
    // Adding an object to itself works on a copy. Otherwise each "Legacy Message" appended would
    // be reached by the same loop and appended again without end.
    if (this == &object) {
        Object copy(object);
        return *this += copy;
    }
    // For names present on both sides the value on the left stays, and Insert prints its message.
    for (const_iterator it = object.Begin(); it != object.End(); ++it)
        Insert(*it, End());
    return *this;
}

// ---- to-string rendering --------------------------------------------------

namespace {
// Any negative value is rendered as 255, thus "255" or, with HexDump, "0xFF". The hex form shows
// the low 32 bits only.
std::string numberText(const Number &number) {
    long value = number.Value();
    if (value < 0)
        value = 255;
    char buf[32];
    if (number.getFlags() == Number::HexDump)
        std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned int>(value & 0xFFFFFFFFL));
    else
        std::snprintf(buf, sizeof buf, "%ld", value);
    return buf;
}

// NoDecimal cuts the fraction off without rounding: 2.9 gives "2", while the default form gives
// "2.90".
std::string realText(const RealNumber &number) {
    char buf[64];
    if (number.getFlags() == RealNumber::NoDecimal)
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(number.Value()));
    else
        std::snprintf(buf, sizeof buf, "%.2lf", static_cast<double>(number.Value()));
    return buf;
}
} // namespace

// Containers give a fixed tag instead of their contents, and `type` marks only Number and
// RealNumber texts as numeric.
void UnknownElement::toStringVisitor::Visit(Array &) { str = "<Array>", type = TYPE_NONNUMBER; }
void UnknownElement::toStringVisitor::Visit(Object &) { str = "<Object>", type = TYPE_NONNUMBER; }
void UnknownElement::toStringVisitor::Visit(Number &n) { str = numberText(n), type = TYPE_NUMBER; }
void UnknownElement::toStringVisitor::Visit(RealNumber &n) { str = realText(n), type = TYPE_NUMBER; }
void UnknownElement::toStringVisitor::Visit(String &s) { str = s.Value(), type = TYPE_NONNUMBER; }
void UnknownElement::toStringVisitor::Visit(Boolean &b) { str = b.Value() ? "true" : "false", type = TYPE_NONNUMBER; }
void UnknownElement::toStringVisitor::Visit(Null &) { str = "<Null>", type = TYPE_NONNUMBER; }

// Mirrors the non-const visitor case by case; a change to one set has to be made in the other, or
// const and non-const elements render differently.
void UnknownElement::const_toStringVisitor::Visit(const Array &) { str = "<Array>", type = TYPE_NONNUMBER; }
void UnknownElement::const_toStringVisitor::Visit(const Object &) { str = "<Object>", type = TYPE_NONNUMBER; }
void UnknownElement::const_toStringVisitor::Visit(const Number &n) { str = numberText(n), type = TYPE_NUMBER; }
void UnknownElement::const_toStringVisitor::Visit(const RealNumber &n) { str = realText(n), type = TYPE_NUMBER; }
void UnknownElement::const_toStringVisitor::Visit(const String &s) { str = s.Value(), type = TYPE_NONNUMBER; }
void UnknownElement::const_toStringVisitor::Visit(const Boolean &b) {
    str = b.Value() ? "true" : "false", type = TYPE_NONNUMBER;
}
void UnknownElement::const_toStringVisitor::Visit(const Null &) { str = "<Null>", type = TYPE_NONNUMBER; }

} // namespace json
