#include "CmdObject.h"

#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A released attribute's bytes are poisoned until the slot is reused, so
// AddressSanitizer still reports a use after release.
#define KV_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define KV_POISON(p, n) ((void)(p), (void)(n))
#define KV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

CmdObject *cmdObjectP = nullptr;

namespace {

// Every attribute allocated with new. Attributes are shared between command
// objects and never deleted by them; the registry keeps them reachable and
// releases the ones still alive when the process ends. They are carved out of
// large chunks, each behind a small header that marks it live; a deleted one
// is reused by the next attribute of its size.
struct alignas(std::max_align_t) Slot {
    std::size_t size; // bytes of the object behind the header
    Slot *nextFree;   // free list link while not live
    bool live;
};

struct Chunk {
    Chunk *next;
    std::size_t used;
    std::size_t capacity;
    alignas(std::max_align_t) unsigned char bytes[1];
};

constexpr std::size_t kChunkBytes = 64 * 1024;

std::size_t rounded(std::size_t n) {
    const std::size_t a = alignof(std::max_align_t);
    return (n + a - 1) / a * a;
}

// Plain data, constant-initialised: usable before and after static
// construction and destruction.
Chunk *chunks = nullptr;
Slot *freeSlots = nullptr; // slots of sizeof(KeyValue) only
bool closing = false;

void *objectOf(Slot *s) { return reinterpret_cast<unsigned char *>(s) + sizeof(Slot); }
Slot *slotOf(void *p) { return reinterpret_cast<Slot *>(static_cast<unsigned char *>(p) - sizeof(Slot)); }

Slot *carve(std::size_t size) {
    std::size_t need = sizeof(Slot) + rounded(size);
    if (chunks == nullptr || chunks->capacity - chunks->used < need) {
        std::size_t capacity = need > kChunkBytes ? need : kChunkBytes;
        Chunk *c = static_cast<Chunk *>(::operator new(offsetof(Chunk, bytes) + capacity));
        c->next = chunks;
        c->used = 0;
        c->capacity = capacity;
        chunks = c;
    }
    Slot *s = reinterpret_cast<Slot *>(chunks->bytes + chunks->used);
    chunks->used += need;
    s->size = size;
    return s;
}

struct KeyValueRegistry {
    ~KeyValueRegistry() {
        closing = true;
        Chunk *c = chunks;
        chunks = nullptr;
        freeSlots = nullptr;
        while (c != nullptr) {
            for (std::size_t off = 0; off < c->used;) {
                Slot *s = reinterpret_cast<Slot *>(c->bytes + off);
                off += sizeof(Slot) + rounded(s->size);
                if (s->live) {
                    s->live = false;
                    static_cast<KeyValue *>(objectOf(s))->~KeyValue();
                }
            }
            Chunk *next = c->next;
            KV_UNPOISON(c->bytes, c->capacity);
            ::operator delete(c);
            c = next;
        }
    }
};

KeyValueRegistry registryCleaner;

} // namespace

void *KeyValue::operator new(std::size_t size) {
    if (closing) {
        // Past the end of the process: a plain block, never released here.
        Slot *s = static_cast<Slot *>(::operator new(sizeof(Slot) + size));
        s->size = size;
        s->live = false;
        s->nextFree = nullptr;
        return objectOf(s);
    }
    Slot *s;
    if (size == sizeof(KeyValue) && freeSlots != nullptr) {
        s = freeSlots;
        freeSlots = s->nextFree;
        KV_UNPOISON(objectOf(s), s->size);
    } else {
        s = carve(size);
    }
    s->live = true;
    s->nextFree = nullptr;
    return objectOf(s);
}

void KeyValue::operator delete(void *p) noexcept {
    if (p == nullptr || closing)
        return;
    Slot *s = slotOf(p);
    s->live = false;
    if (s->size == sizeof(KeyValue)) {
        s->nextFree = freeSlots;
        freeSlots = s;
    }
    KV_POISON(p, s->size);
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

void KeyValueAdapter::buildIndex() const {
    if (indexed_ && indexedCount_ == list_.size())
        return;
    all_.clear();
    byKey_.clear();
    all_.reserve(list_.size());
    U32 pos = 0;
    for (UTILS::ListItr<KeyValue *> it = list_.begin(); !it.isPastEnd(); it.advance(), ++pos) {
        KeyValue *kv = *it;
        all_.push_back(kv);
        if (kv != nullptr)
            byKey_[kv->getKey()].push_back(pos);
    }
    indexedCount_ = list_.size();
    indexed_ = true;
}

U32 KeyValueAdapter::count() const { return list_.size(); }

U32 KeyValueAdapter::count(U16 key) const {
    buildIndex();
    auto found = byKey_.find(key);
    return found == byKey_.end() ? 0 : static_cast<U32>(found->second.size());
}

KeyValue *KeyValueAdapter::get(U16 key, U32 n) const {
    U32 index = 0;
    return get(key, n, index);
}

KeyValue *KeyValueAdapter::get(U16 key, U32 n, U32 &index) const {
    buildIndex();
    auto found = byKey_.find(key);
    if (found == byKey_.end() || n >= found->second.size())
        return nullptr;
    index = found->second[n];
    return all_[index];
}

KeyValue *KeyValueAdapter::get(U32 i) const {
    buildIndex();
    return i < all_.size() ? all_[i] : nullptr;
}
