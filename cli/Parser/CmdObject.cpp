#include "CmdObject.h"

#include <cstdlib>
#include <unordered_set>

namespace {

// Every attribute allocated with new. Attributes are shared between command
// objects and never deleted by them; the registry keeps them reachable and
// releases the ones still alive when the process ends.
struct KeyValueRegistry {
    std::unordered_set<void *> live;
    bool closing = false;
    ~KeyValueRegistry() {
        closing = true;
        std::unordered_set<void *> left;
        left.swap(live);
        for (void *p : left) {
            KeyValue *kv = static_cast<KeyValue *>(p);
            kv->~KeyValue();
            ::operator delete(p);
        }
    }
};

KeyValueRegistry &registry() {
    static KeyValueRegistry r;
    return r;
}

} // namespace

void *KeyValue::operator new(std::size_t size) {
    void *p = ::operator new(size);
    registry().live.insert(p);
    return p;
}

void KeyValue::operator delete(void *p) noexcept {
    if (p == nullptr)
        return;
    KeyValueRegistry &r = registry();
    if (!r.closing)
        r.live.erase(p);
    ::operator delete(p);
}

int KeyValue::getIntValue() const { return std::atoi(m_Value.c_str()); }

KeyValue::operator U64() const { return static_cast<U64>(std::atoll(m_Value.c_str())); }

CmdObject::CmdObject()
    : ParsedObject(0xFFFF, DISPLAY_ID_UNKNOWN), m_ObjType(LOCALHOST), m_objId(0), m_CmdProcessorID(0),
      m_isInteractiveMode(false), m_AttributeListPtr(new KeyValuePairList()), m_PtrType(PRINTER_LEGACY),
      printer_page_size(0) {}

CmdObject::CmdObject(const CmdObject &source, U8 displayCtrlId)
    : ParsedObject(source.tokenId_, displayCtrlId), m_ObjType(source.m_ObjType), m_objId(source.m_objId),
      m_CmdProcessorID(source.m_CmdProcessorID), m_isInteractiveMode(source.m_isInteractiveMode),
      m_AttributeListPtr(new KeyValuePairList()), m_PtrType(source.m_PtrType), printer_page_size(0) {
    m_isMWCLI = source.m_isMWCLI;
    for (UTILS::ListItr<KeyValue *> it = source.m_AttributeListPtr->begin(); !it.isPastEnd(); it.advance())
        m_AttributeListPtr->push_back(*it);
}

CmdObject::~CmdObject() {
    delete m_AttributeListPtr;
    m_AttributeListPtr = nullptr;
}

ParsedObject *CmdObject::clone() { return new CmdObject(); }

U32 KeyValueAdapter::count() const { return list_.size(); }

U32 KeyValueAdapter::count(U16 key) const {
    U32 n = 0;
    for (UTILS::ListItr<KeyValue *> it = list_.begin(); !it.isPastEnd(); it.advance())
        if (*it != nullptr && (*it)->getKey() == key)
            ++n;
    return n;
}

KeyValue *KeyValueAdapter::get(U16 key, U32 n) const {
    U32 index = 0;
    return get(key, n, index);
}

KeyValue *KeyValueAdapter::get(U16 key, U32 n, U32 &index) const {
    U32 seen = 0;
    U32 pos = 0;
    for (UTILS::ListItr<KeyValue *> it = list_.begin(); !it.isPastEnd(); it.advance(), ++pos) {
        KeyValue *kv = *it;
        if (kv == nullptr || kv->getKey() != key)
            continue;
        if (seen == n) {
            index = pos;
            return kv;
        }
        ++seen;
    }
    return nullptr;
}

KeyValue *KeyValueAdapter::get(U32 i) const {
    U32 pos = 0;
    for (UTILS::ListItr<KeyValue *> it = list_.begin(); !it.isPastEnd(); it.advance(), ++pos)
        if (pos == i)
            return *it;
    return nullptr;
}
