#include "QarnString.h"

#include "DebugLog.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
#include <unistd.h>
#include <utility>

namespace qarnsrv {

namespace {
char s_emptyText[1] = {0};
wchar_t s_emptyWide[1] = {0};

// Buffer size for a need of `need` bytes.
size_t growSize(size_t need, bool exact) {
    if (need <= 15)
        return 16;
    if (need <= 31)
        return 32;
    if (need <= 47)
        return 48;
    if (need <= 63)
        return 64;
    if (exact)
        return need;
    int bit = 63;
    while (bit > 0 && !((uint64_t)need >> bit))
        --bit;
    if (bit + 1 > 30)
        return 0xFFFFFFFFu;
    return (size_t)1 << (bit + 1);
}
} // namespace

String::String() : m_Length(0), m_Capacity(0), m_pText(s_emptyText) {}

String::String(const char *text) : String() { Assign(text); }

String::String(size_t reserved) : String() { InitReserved(reserved); }

String::String(const String &other) : String() { Assign(other); }

String::String(const std::string &text) : String() { Assign(text.data(), text.size()); }

String::String(String &&other) noexcept
    : m_Length(other.m_Length), m_Capacity(other.m_Capacity), m_pText(other.m_pText) {
    other.m_Length = 0;
    other.m_Capacity = 0;
    other.m_pText = s_emptyText;
}

String::String(const char *first, const char *last) : String() {
    if (first && last && last > first)
        Assign(first, (size_t)(last - first));
}

String::~String() {
    if (m_Capacity)
        Free(m_pText);
}

String &String::operator=(const String &other) { return Assign(other); }
String &String::operator=(const char *text) { return Assign(text); }

void String::InitReserved(size_t n) {
    Clear();
    Reserve(n, true);
}

String &String::Assign(const String &other) {
    if (&other == this)
        return *this;
    return Assign(other.m_pText, other.m_Length);
}

String &String::Assign(const void *bytes, size_t n) {
    if (!n || !bytes) {
        Resize(0);
        return *this;
    }
    if (bytes >= (const void *)m_pText && bytes < (const void *)(m_pText + m_Length + 1)) {
        String copy;
        copy.Assign(bytes, n);
        MoveFrom(copy);
        return *this;
    }
    MakeWritable();
    SetLength(n, true);
    std::memcpy(m_pText, bytes, n);
    return *this;
}

String &String::AssignText(const char *text, size_t n) {
    if (!text || !n || !*text) {
        Resize(0);
        return *this;
    }
    return Assign(text, strnlen(text, n));
}

String &String::Assign(const char *text) {
    if (!text)
        return AssignText(nullptr, 0);
    return Assign(text, std::strlen(text));
}

void String::Attach(const char *text) {
    Clear();
    if (text && *text) {
        m_pText = const_cast<char *>(text);
        m_Length = (uint32_t)std::strlen(text);
        m_Capacity = 0;
    }
}

void String::MoveFrom(String &other) {
    if (&other == this)
        return;
    Clear();
    m_Length = other.m_Length;
    m_Capacity = other.m_Capacity;
    m_pText = other.m_pText;
    other.m_Length = 0;
    other.m_Capacity = 0;
    other.m_pText = s_emptyText;
}

void String::Reserve(size_t n, bool exact) {
    if (m_Capacity >= n) {
        if (n == 0 && m_Capacity) {
            Free(m_pText);
            m_pText = s_emptyText;
            m_Capacity = 0;
            m_Length = 0;
        }
        return;
    }
    const size_t size = growSize(n + 1, exact);
    char *buf;
    if (m_Capacity) {
        buf = static_cast<char *>(Realloc(m_pText, size));
    } else {
        buf = static_cast<char *>(Malloc(size));
        const size_t keep = std::min<size_t>((size_t)m_Length + 1, size);
        std::memcpy(buf, m_pText, keep);
        if (keep == 0)
            buf[0] = 0;
    }
    m_pText = buf;
    m_Capacity = (uint32_t)(size - 1);
    m_pText[size - 1] = 0;
    if (m_Length > m_Capacity)
        m_Length = m_Capacity;
}

void String::SetLength(size_t n, bool exact) {
    Reserve(n, exact);
    m_Length = (uint32_t)n;
    if (m_Capacity)
        m_pText[n] = 0;
}

void String::Resize(size_t n) {
    if (n == 0 && !m_Capacity) {
        m_pText = s_emptyText;
        m_Length = 0;
        return;
    }
    if (n == 0) {
        Reserve(0, false);
        return;
    }
    MakeWritable();
    SetLength(n, false);
}

void String::Clear() { Resize(0); }

void String::MakeWritable() {
    if (m_Capacity)
        return;
    const char *old = m_pText;
    const uint32_t len = m_Length;
    m_pText = s_emptyText;
    m_Length = 0;
    if (old && len && *old) {
        Reserve(len, true);
        std::memcpy(m_pText, old, len);
        m_Length = len;
        m_pText[len] = 0;
    }
}

String &String::Append(const String &other) { return Append(other.m_pText, other.m_Length); }

String &String::Append(const void *bytes, size_t n) {
    if (!bytes || !n)
        return *this;
    if (bytes >= (const void *)m_pText && bytes < (const void *)(m_pText + m_Length + 1)) {
        String copy;
        copy.Assign(bytes, n);
        return Append(copy);
    }
    MakeWritable();
    const size_t old = m_Length;
    SetLength(old + n, false);
    std::memcpy(m_pText + old, bytes, n);
    return *this;
}

String &String::Append(const char *text) {
    if (!text || !*text)
        return *this;
    return Append(text, std::strlen(text));
}

String &String::Append(char c) { return Append(&c, 1); }

int String::AppendFormat(const char *format, ...) {
    String piece;
    va_list ap;
    va_start(ap, format);
    const int n = piece.FormatV(format, ap);
    va_end(ap);
    Append(piece);
    return n;
}

uint32_t String::Find(char c, uint32_t from) const {
    if (from >= m_Length)
        return kNotFound;
    const void *hit = std::memchr(m_pText + from, (unsigned char)c, m_Length - from);
    return hit ? (uint32_t)(static_cast<const char *>(hit) - m_pText) : kNotFound;
}

uint32_t String::Find(const char *text, uint32_t from) const {
    if (!text || !*text || from > m_Length)
        return kNotFound;
    const size_t n = std::strlen(text);
    for (size_t i = from; i + n <= m_Length; ++i) {
        if (std::memcmp(m_pText + i, text, n) == 0)
            return (uint32_t)i;
    }
    return kNotFound;
}

uint32_t String::ReverseFind(char c, uint32_t from) const {
    if (!m_Length)
        return kNotFound;
    for (int64_t i = std::min<uint32_t>(from, m_Length - 1); i >= 0; --i) {
        if (m_pText[i] == c)
            return (uint32_t)i;
    }
    return kNotFound;
}

namespace {
bool isOneOf(char c, const char *chars) { return c && std::strchr(chars, c); }
} // namespace

uint32_t String::FindFirstOf(const char *chars, uint32_t from) const {
    if (!chars || !*chars)
        return kNotFound;
    for (uint32_t i = from; i < m_Length; ++i) {
        if (isOneOf(m_pText[i], chars))
            return i;
    }
    return kNotFound;
}

uint32_t String::FindLastOf(const char *chars, uint32_t from) const {
    if (!chars || !*chars || !m_Length)
        return kNotFound;
    for (int64_t i = std::min<uint32_t>(from, m_Length - 1); i >= 0; --i) {
        if (isOneOf(m_pText[i], chars))
            return (uint32_t)i;
    }
    return kNotFound;
}

String &String::Delete(uint32_t pos, uint32_t count) {
    if (pos >= m_Length || !count)
        return *this;
    if (count > m_Length - pos)
        count = m_Length - pos;
    const size_t left = (size_t)m_Length - count;
    if (!left) {
        Clear();
        return *this;
    }
    MakeWritable();
    std::memmove(m_pText + pos, m_pText + pos + count, (size_t)m_Length - pos - count);
    SetLength(left, false);
    return *this;
}

int String::Replace(const char *from, const char *to) {
    if (!from || !*from)
        return 0;
    const size_t fromLength = std::strlen(from);
    String result;
    int count = 0;
    uint32_t start = 0;
    for (uint32_t hit = Find(from, 0); hit != kNotFound; hit = Find(from, hit + (uint32_t)fromLength)) {
        result.Append(m_pText + start, hit - start);
        result.Append(to);
        start = hit + (uint32_t)fromLength;
        ++count;
    }
    if (count) {
        result.Append(m_pText + start, m_Length - start);
        MoveFrom(result);
    }
    return count;
}

void String::Trim() {
    uint32_t lead = 0;
    while (lead < m_Length && std::isspace((unsigned char)m_pText[lead]))
        ++lead;
    Delete(0, lead);
    TrimRight();
}

bool String::EqualsExact(const char *text) const {
    if (!text)
        text = "";
    return std::strlen(text) == m_Length && std::memcmp(m_pText, text, m_Length) == 0;
}

String operator+(const String &a, const char *b) {
    const size_t bl = b ? std::strlen(b) : 0;
    String r(a.Length() + bl);
    r.Append(a);
    r.Append(b, bl);
    return r;
}

String operator+(const char *a, const String &b) {
    const size_t al = a ? std::strlen(a) : 0;
    String r(al + b.Length());
    r.Append(a, al);
    r.Append(b);
    return r;
}

String operator+(const String &a, const String &b) {
    String r(a.Length() + b.Length());
    r.Append(a);
    r.Append(b);
    return r;
}

String String::Mid(size_t pos, size_t count) const {
    if (pos > m_Length)
        pos = m_Length;
    if (count > m_Length - pos)
        count = m_Length - pos;
    String r;
    r.Assign(m_pText + pos, count);
    return r;
}

String String::Right(size_t n) const {
    if (n < m_Length)
        return Mid(m_Length - n, n);
    return String(*this);
}

void String::TrimRight() {
    size_t n = m_Length;
    while (n && (m_pText[n - 1] == 0 || std::isspace((unsigned char)m_pText[n - 1])))
        --n;
    if (n == m_Length)
        return;
    if (n == 0) {
        Clear();
        return;
    }
    MakeWritable();
    SetLength(n, false);
}

bool String::Equals(const String &other, bool ignoreCase) const {
    if (m_Length != other.m_Length)
        return false;
    // Byte by byte: a string may hold NUL bytes.
    if (!ignoreCase)
        return std::memcmp(m_pText, other.m_pText, m_Length) == 0;
    for (uint32_t i = 0; i < m_Length; ++i) {
        if (std::tolower((unsigned char)m_pText[i]) != std::tolower((unsigned char)other.m_pText[i]))
            return false;
    }
    return true;
}

int String::CompareNoCase(const char *text) const {
    if (!text)
        text = "";
    const size_t tl = std::strlen(text);
    const size_t n = std::min<size_t>(m_Length, tl);
    const int c = strncasecmp(m_pText, text, n);
    if (c)
        return c < 0 ? -1 : 1;
    return m_Length == tl ? 0 : (m_Length < tl ? -1 : 1);
}

bool String::Less(const String &other) const {
    const size_t n = std::min(m_Length, other.m_Length);
    const int c = std::memcmp(m_pText, other.m_pText, n);
    if (c)
        return c < 0;
    return m_Length < other.m_Length;
}

int String::FormatV(const char *format, va_list args) {
    int count = 0;
    for (;;) {
        MakeWritable();
        const size_t offered = m_Capacity ? (size_t)m_Capacity + 1 : 0;
        va_list ap;
        va_copy(ap, args);
        char dummy[1];
        count = std::vsnprintf(offered ? m_pText : dummy, offered ? offered : 1, format, ap);
        va_end(ap);
        if (count < 0) {
            Clear();
            return count;
        }
        if ((size_t)count < offered || count == 0) {
            Resize((size_t)count);
            return count;
        }
        Reserve((size_t)count, false);
    }
}

int String::Format(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = FormatV(format, ap);
    va_end(ap);
    return n;
}

bool String::FromEnvironment(const char *name) {
    const char *v = name ? std::getenv(name) : nullptr;
    if (!v)
        return false;
    Assign(v);
    return true;
}

void String::FromBytes(const std::vector<uint8_t> &bytes) { Assign(bytes.data(), bytes.size()); }

void String::FormatAddress(int kind, const uint8_t *bytes) {
    if (kind == 1) {
        Format("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    } else if (kind == 2) {
        char buf[64];
        if (inet_ntop(AF_INET6, bytes, buf, sizeof buf))
            Assign(buf);
        else
            Assign("[0::0]");
    }
}

// Wide strings.

WString::WString() : m_Length(0), m_Capacity(0), m_pText(s_emptyWide) {}

WString::WString(size_t zeros) : WString() {
    SetLength(zeros, true);
    for (size_t i = 0; i < zeros; ++i)
        m_pText[i] = L'0';
}

WString::WString(const std::vector<uint8_t> &bytes) : WString() {
    SetLength(bytes.size(), true);
    for (size_t i = 0; i < bytes.size(); ++i)
        m_pText[i] = (wchar_t)bytes[i];
}

WString::~WString() {
    if (m_Capacity)
        Free(m_pText);
}

void WString::MakeWritable() {
    if (m_Capacity)
        return;
    const wchar_t *old = m_pText;
    const uint32_t len = m_Length;
    m_pText = s_emptyWide;
    m_Length = 0;
    if (old && len && *old) {
        SetLength(len, true);
        std::memcpy(m_pText, old, (size_t)len * 4);
    }
}

void WString::SetLength(size_t n, bool exact) {
    if (m_Capacity >= n && n == 0) {
        if (m_Capacity)
            Free(m_pText);
        m_pText = s_emptyWide;
        m_Capacity = 0;
        m_Length = 0;
        return;
    }
    if (m_Capacity < n) {
        const size_t bytes = growSize(4 * n + 4, exact);
        wchar_t *buf;
        if (m_Capacity) {
            buf = static_cast<wchar_t *>(Realloc(m_pText, bytes));
        } else {
            buf = static_cast<wchar_t *>(Malloc(bytes));
            std::memcpy(buf, m_pText, std::min<size_t>(bytes, 4 * (size_t)m_Length + 4));
        }
        m_pText = buf;
        m_Capacity = (uint32_t)((bytes - 1) / 4);
        m_pText[m_Capacity] = 0;
    }
    m_Length = (uint32_t)n;
    m_pText[n] = 0;
}

void WString::Resize(size_t n) {
    if (n == 0 && !m_Capacity) {
        m_pText = s_emptyWide;
        m_Length = 0;
        return;
    }
    SetLength(n, false);
}

void WString::Assign(const wchar_t *text, size_t n) {
    if (!text || !n || !*text) {
        Resize(0);
        return;
    }
    // Built aside first: the source may lie inside this string's own buffer.
    WString copy;
    copy.SetLength(n, true);
    std::memcpy(copy.m_pText, text, n * sizeof(wchar_t));
    std::swap(m_Length, copy.m_Length);
    std::swap(m_Capacity, copy.m_Capacity);
    std::swap(m_pText, copy.m_pText);
}

void WString::FromGuid(const GUID &guid, bool braces) {
    const std::wstring text = GuidToWideString(guid, braces);
    Assign(text.c_str(), text.size());
}

// Records.

StringPair::StringPair(const String &n, const String &v) : name(n), value(v) {}
StringPair::StringPair(const StringPair &o) : name(o.name), value(o.value) {}
StringPair::StringPair(StringPair &&o) noexcept {
    name.MoveFrom(o.name);
    value.MoveFrom(o.value);
}
StringPair::~StringPair() = default;

StringPairEx::StringPairEx() : flag1(0), flag2(0) {}
StringPairEx::StringPairEx(const StringPairEx &o) : first(o.first), second(o.second), flag1(o.flag1), flag2(o.flag2) {}
StringPairEx::~StringPairEx() = default;

StringTriple::StringTriple() : flag(0) {}
StringTriple::StringTriple(const String &a, const StringPair &pair)
    : first(a), second(pair.name), third(pair.value), flag(0) {}
StringTriple::~StringTriple() = default;

// Byte arrays.

DynArray::DynArray() : m_pData(nullptr), m_Length(0), m_Capacity(0) {}

DynArray::DynArray(size_t n) : DynArray() { Resize(n, true); }

DynArray::DynArray(const void *bytes, size_t n) : DynArray() { Assign(bytes, n); }

DynArray::DynArray(const DynArray &other) : DynArray() { Assign(other.m_pData, (size_t)other.m_Length); }

DynArray::DynArray(DynArray &&other) noexcept
    : m_pData(other.m_pData), m_Length(other.m_Length), m_Capacity(other.m_Capacity) {
    other.m_pData = nullptr;
    other.m_Length = other.m_Capacity = 0;
}

DynArray::~DynArray() {
    if (m_Capacity)
        Free(m_pData);
    m_pData = nullptr;
    m_Length = m_Capacity = 0;
}

void DynArray::Adopt(void *buffer, size_t n) {
    if (!buffer && n)
        throw std::bad_alloc();
    if (m_Capacity)
        Free(m_pData);
    m_pData = static_cast<uint8_t *>(buffer);
    m_Length = m_Capacity = n;
}

void DynArray::Borrow(const void *bytes, size_t n) {
    if (m_Capacity)
        Free(m_pData);
    m_pData = const_cast<uint8_t *>(static_cast<const uint8_t *>(bytes));
    m_Length = n;
    m_Capacity = 0;
}

void DynArray::Reserve(size_t n, bool exact) {
    if (m_Capacity >= n)
        return;
    if (!exact) {
        int bit = 63;
        while (bit > 0 && !((uint64_t)n >> bit))
            --bit;
        n = (size_t)1 << (bit + 1);
    }
    size_t size = n <= 15 ? 16 : n <= 31 ? 32 : n <= 47 ? 48 : std::max<size_t>(64, n);
    uint8_t *buf;
    if (m_Capacity) {
        buf = static_cast<uint8_t *>(Realloc(m_pData, size));
    } else {
        buf = static_cast<uint8_t *>(Malloc(size));
        if (m_pData && m_Length)
            std::memcpy(buf, m_pData, std::min<size_t>((size_t)m_Length, size));
    }
    m_pData = buf;
    m_Capacity = size;
}

void DynArray::Resize(size_t n, bool exact) {
    if (m_Capacity < n || (!m_Capacity && n))
        Reserve(n, exact);
    m_Length = n;
}

void DynArray::SetSizeZeroFilled(size_t n) {
    const size_t old = (size_t)m_Length;
    Resize(n, true);
    if (n > old)
        std::memset(m_pData + old, 0, n - old);
}

void DynArray::Assign(const void *bytes, size_t n) {
    if (bytes && bytes == m_pData && n <= m_Length) {
        m_Length = n;
        MakeOwned();
        return;
    }
    Resize(n, true);
    if (n)
        std::memmove(m_pData, bytes, n);
}

void DynArray::MakeOwned() {
    if (m_Capacity || !m_pData)
        return;
    const uint8_t *old = m_pData;
    const size_t n = (size_t)m_Length;
    m_pData = nullptr;
    m_Length = 0;
    Resize(n, true);
    if (n)
        std::memcpy(m_pData, old, n);
}

void DynArray::Shrink() {
    if (!m_Capacity)
        return;
    if (m_Length) {
        m_pData = static_cast<uint8_t *>(Realloc(m_pData, (size_t)m_Length));
        m_Capacity = m_Length;
    } else {
        Free(m_pData);
        m_pData = nullptr;
        m_Capacity = 0;
    }
}

uint8_t *DynArray::InsertGap(size_t position, size_t n) {
    const size_t old = (size_t)m_Length;
    if (position > old)
        position = old;
    Resize(old + n, false);
    std::memmove(m_pData + position + n, m_pData + position, old - position);
    return m_pData + position;
}

void DynArray::Erase(size_t position, size_t n) {
    if (position >= m_Length)
        return;
    n = std::min<size_t>(n, (size_t)m_Length - position);
    MakeOwned();
    std::memmove(m_pData + position, m_pData + position + n, (size_t)m_Length - position - n);
    m_Length -= n;
}

void DynArray::Append(const void *bytes, size_t n) {
    if (!n)
        return;
    const size_t old = (size_t)m_Length;
    Resize(old + n, false);
    std::memcpy(m_pData + old, bytes, n);
}

void DynArray::AppendString(String &s) {
    const size_t old = (size_t)m_Length;
    Resize(old + sizeof(String), false);
    String *slot = reinterpret_cast<String *>(m_pData + old);
    new (slot) String();
    slot->MoveFrom(s);
}

StringList::~StringList() { RemoveAll(); }

void StringList::Add(const String &s) {
    String copy(s);
    AppendString(copy);
}

void StringList::RemoveAll() {
    for (size_t i = 0; i < Count(); ++i)
        At(i).~String();
    Resize(0, true);
}

// Free helpers.

bool IsRunningAsRoot() { return geteuid() == 0; }

char *StrUpr(char *text) {
    for (char *p = text; p && *p; ++p)
        *p = (char)std::toupper((unsigned char)*p);
    return text;
}

char *StrLwr(char *text) {
    for (char *p = text; p && *p; ++p)
        *p = (char)std::tolower((unsigned char)*p);
    return text;
}

wchar_t *StrUpr(wchar_t *text) {
    for (wchar_t *p = text; p && *p; ++p)
        *p = (wchar_t)std::towupper((wint_t)*p);
    return text;
}

wchar_t *StrLwr(wchar_t *text) {
    for (wchar_t *p = text; p && *p; ++p)
        *p = (wchar_t)std::towlower((wint_t)*p);
    return text;
}

void SecureZeroMemory(void *buffer, size_t n) {
    volatile uint8_t *p = static_cast<volatile uint8_t *>(buffer);
    for (size_t i = 0; i < n; ++i)
        p[i] = 0;
}

char *StrDup(const char *text) {
    const size_t n = text ? std::strlen(text) : 0;
    char *p = static_cast<char *>(Malloc(n + 1));
    if (n)
        std::memcpy(p, text, n);
    p[n] = 0;
    return p;
}

void SwapAdjacentBlocks(void *start, size_t firstLength, size_t secondLength) {
    uint8_t *p = static_cast<uint8_t *>(start);
    if (!firstLength || !secondLength)
        return;
    if (firstLength <= secondLength) {
        std::vector<uint8_t> tmp(p, p + firstLength);
        std::memmove(p, p + firstLength, secondLength);
        std::memcpy(p + secondLength, tmp.data(), firstLength);
    } else {
        std::vector<uint8_t> tmp(p + firstLength, p + firstLength + secondLength);
        std::memmove(p + secondLength, p, firstLength);
        std::memcpy(p, tmp.data(), secondLength);
    }
}

String GUID::ToString() const {
    return String("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Data1, Data2, Data3, Data4[0], Data4[1], Data4[2],
                  Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
}

char *GuidToText(const GUID &g, char *buffer, size_t size, bool braces) {
    std::snprintf(buffer, size, "%s%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x%s", braces ? "{" : "", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7], braces ? "}" : "");
    return buffer;
}

String GuidToText(const GUID &g, bool braces) {
    char buf[48];
    return String(GuidToText(g, buf, sizeof buf, braces));
}

std::wstring GuidToWideString(const GUID &g, bool braces) {
    wchar_t buf[48];
    std::swprintf(buf, 48, L"%ls%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x%ls", braces ? L"{" : L"", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7], braces ? L"}" : L"");
    return buf;
}

void HexDumpBytes(const std::vector<uint8_t> &bytes) {
    String s;
    for (uint8_t b : bytes) {
        char h[3];
        std::snprintf(h, sizeof h, "%02X", b);
        s.Append(h, 2);
    }
    QLOG(DBG_TRACE, "%s\n", s.c_str());
}

void HexDumpLines(StringList &list, const void *bytes, size_t count, uint64_t startOffset, const char *prefixFormat) {
    list.RemoveAll();
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    if (!prefixFormat)
        prefixFormat = "%04llX: ";
    uint64_t offset = startOffset;
    for (size_t at = 0; at < count; at += 16) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, prefixFormat, (unsigned long long)offset);
        String line(prefix);
        const size_t n = std::min<size_t>(16, count - at);
        for (size_t i = 0; i < 16; ++i) {
            char cell[4];
            if (i < n)
                std::snprintf(cell, sizeof cell, "%c%02X", i == 8 ? '-' : ' ', p[at + i]);
            else
                std::strcpy(cell, "   ");
            line.Append(cell, 3);
        }
        line.Append("  ", 2);
        for (size_t i = 0; i < 16; ++i) {
            const char c = i < n ? (std::isprint(p[at + i]) ? (char)p[at + i] : '.') : ' ';
            line.Append(&c, 1);
        }
        list.AppendString(line);
        offset += n;
    }
}

void BitsFromText(uint32_t *words, size_t count, const char *text) {
    const size_t len = text ? std::strlen(text) : 0;
    for (size_t w = 0; w < count; ++w) {
        uint32_t v = 0;
        for (size_t b = 0; b < 32; ++b) {
            const size_t bit = w * 32 + b;
            if (bit < len && text[len - 1 - bit] != '0')
                v |= 1u << b;
        }
        words[w] = v;
    }
}

void BitsToText(const uint32_t *words, size_t count, char *text) {
    const size_t len = text ? std::strlen(text) : 0;
    for (size_t bit = 0; bit < len && bit < count * 32; ++bit)
        text[len - 1 - bit] = (words[bit / 32] >> (bit % 32)) & 1 ? '1' : '0';
}

std::string ToLowerCopy(const std::string &text) {
    std::string out(text);
    for (char &c : out)
        c = (char)std::tolower((unsigned char)c);
    return out;
}

} // namespace qarnsrv

void *JSAllocator::Malloc(size_t size) { return size ? qarnsrv::Malloc(size) : nullptr; }

void *JSAllocator::Realloc(void *originalPtr, size_t, size_t newSize) {
    QLOG(DBG_INFO, "JSAllocator::Realloc() start\n");
    if (newSize == 0) {
        qarnsrv::Free(originalPtr);
        return nullptr;
    }
    return qarnsrv::Realloc(originalPtr, newSize);
}

void JSAllocator::Free(void *ptr) { qarnsrv::Free(ptr); }
