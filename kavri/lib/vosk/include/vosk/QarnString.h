#pragma once
// The library's own text and buffer types: narrow and wide strings that may
// borrow their text, records of strings, a growable byte array (also a list
// of strings), text helpers and the RapidJSON allocator hook.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace qarnsrv {

struct GUID;

class String {
    template <typename T>
    static constexpr bool isCharPointer =
        std::is_same<std::decay_t<T>, const char *>::value || std::is_same<std::decay_t<T>, char *>::value;

public:
    // Answer of the search operations when nothing is found.
    static constexpr uint32_t kNotFound = 0x7FFFFFFF;

    String();
    String(const char *text);
    explicit String(size_t reserved);
    String(const String &other);
    String(String &&other) noexcept;
    String(const std::string &text);
    // Copy of the characters in [first, last).
    String(const char *first, const char *last);
    // printf-style construction (Format). Two character pointers and nothing
    // else are a character range, never a format with one text argument.
    template <typename First, typename... Rest,
              typename = std::enable_if_t<sizeof...(Rest) != 0 || !isCharPointer<First>>>
    String(const char *format, First first, Rest... rest) : String() {
        Format(format, first, rest...);
    }
    ~String();

    String &operator=(const String &other);
    String &operator=(const char *text);

    void InitReserved(size_t n);
    String &Assign(const String &other);
    String &Assign(const void *bytes, size_t n);
    String &AssignText(const char *text, size_t n);
    String &Assign(const char *text);
    void Attach(const char *text);
    void MoveFrom(String &other);
    void Reserve(size_t n, bool exact);
    void SetLength(size_t n, bool exact);
    void Resize(size_t n);
    void Clear();
    void MakeWritable();
    String &Append(const String &other);
    String &Append(const void *bytes, size_t n);
    String &Append(const char *text);
    String &Append(char c);
    int AppendFormat(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // Searches answer kNotFound when nothing matches.
    uint32_t Find(char c, uint32_t from = 0) const;
    uint32_t Find(const char *text, uint32_t from = 0) const;
    uint32_t ReverseFind(char c, uint32_t from = kNotFound) const;
    uint32_t FindFirstOf(const char *chars, uint32_t from = 0) const;
    uint32_t FindLastOf(const char *chars, uint32_t from = kNotFound) const;
    String &Delete(uint32_t pos, uint32_t count);
    // Replaces every occurrence of `from`, left to right; answers how many.
    int Replace(const char *from, const char *to);
    void Trim();
    bool EqualsExact(const char *text) const;
    String Mid(size_t pos, size_t count) const;
    String Right(size_t n) const;
    void TrimRight();
    bool Equals(const String &other, bool ignoreCase = false) const;
    int CompareNoCase(const char *text) const;
    bool Less(const String &other) const;
    int Format(const char *format, ...) __attribute__((format(printf, 2, 3)));
    int FormatV(const char *format, va_list args);
    bool FromEnvironment(const char *name);
    void FromBytes(const std::vector<uint8_t> &bytes);
    // kind 1: IPv4 (4 bytes), kind 2: IPv6 (16 bytes); other kinds leave the string unchanged.
    void FormatAddress(int kind, const uint8_t *bytes);

    const char *c_str() const { return m_pText; }
    uint32_t Length() const { return m_Length; }
    uint32_t Capacity() const { return m_Capacity; }
    bool IsEmpty() const { return m_Length == 0; }
    bool IsBorrowed() const { return m_Capacity == 0; }
    std::string str() const { return std::string(m_pText, m_Length); }

    uint32_t m_Length;
    uint32_t m_Capacity;
    char *m_pText;
};

String operator+(const String &a, const char *b);
String operator+(const char *a, const String &b);
String operator+(const String &a, const String &b);

class WString {
public:
    WString();
    explicit WString(size_t zeros); // n characters '0'
    explicit WString(const std::vector<uint8_t> &bytes);
    WString(const WString &) = delete;
    WString &operator=(const WString &) = delete;
    ~WString();
    void MakeWritable();
    void SetLength(size_t n, bool exact);
    void Resize(size_t n);
    // Contents become the n wide characters; null, empty or n = 0 give the empty text.
    void Assign(const wchar_t *text, size_t n);
    void FromGuid(const GUID &guid, bool braces);
    const wchar_t *c_str() const { return m_pText; }
    uint32_t Length() const { return m_Length; }

    uint32_t m_Length;
    uint32_t m_Capacity;
    wchar_t *m_pText;
};

struct StringPair {
    StringPair(const String &n, const String &v);
    StringPair(const StringPair &o);
    StringPair(StringPair &&o) noexcept;
    ~StringPair();
    String name, value;
};

struct StringPairEx {
    StringPairEx();
    StringPairEx(const StringPairEx &o);
    ~StringPairEx();
    String first, second;
    uint8_t flag1, flag2;
};

struct StringTriple {
    StringTriple();
    StringTriple(const String &a, const StringPair &pair);
    ~StringTriple();
    String first, second, third;
    uint8_t flag;
};

typedef std::vector<String> StringVector;

class DynArray {
public:
    DynArray();
    explicit DynArray(size_t n);
    DynArray(const void *bytes, size_t n);
    DynArray(const DynArray &other);
    DynArray(DynArray &&other) noexcept;
    DynArray &operator=(const DynArray &) = delete;
    ~DynArray();

    // Takes ownership of a buffer from the library allocator.
    void Adopt(void *buffer, size_t n);
    // Points at bytes the array does not own.
    void Borrow(const void *bytes, size_t n);
    void Reserve(size_t n, bool exact);
    void Resize(size_t n, bool exact);
    void SetSizeZeroFilled(size_t n);
    void Clear() { Resize(0, true); }
    void Assign(const void *bytes, size_t n);
    void MakeOwned();
    void Shrink();
    uint8_t *InsertGap(size_t position, size_t n);
    void Erase(size_t position, size_t n);
    void Append(const void *bytes, size_t n);
    void AppendString(String &s); // takes over the string's buffer

    uint8_t *Data() { return m_pData; }
    const uint8_t *Data() const { return m_pData; }
    size_t Size() const { return (size_t)m_Length; }
    size_t Capacity() const { return (size_t)m_Capacity; }

    uint8_t *m_pData;
    uint64_t m_Length;
    uint64_t m_Capacity;
};

// A list of strings stored back to back in a DynArray.
class StringList : public DynArray {
public:
    StringList() = default;
    StringList(const StringList &) = delete;
    ~StringList();
    size_t Count() const { return Size() / sizeof(String); }
    String &At(size_t i) { return reinterpret_cast<String *>(m_pData)[i]; }
    const String &At(size_t i) const { return reinterpret_cast<const String *>(m_pData)[i]; }
    void Add(const String &s);
    void RemoveAll();
};

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
    String ToString() const;
};

bool IsRunningAsRoot();
char *StrUpr(char *text);
char *StrLwr(char *text);
wchar_t *StrUpr(wchar_t *text);
wchar_t *StrLwr(wchar_t *text);
void SecureZeroMemory(void *buffer, size_t n);
char *StrDup(const char *text);
void SwapAdjacentBlocks(void *start, size_t firstLength, size_t secondLength);
char *GuidToText(const GUID &guid, char *buffer, size_t size, bool braces);
String GuidToText(const GUID &guid, bool braces);
std::wstring GuidToWideString(const GUID &guid, bool braces);
void HexDumpBytes(const std::vector<uint8_t> &bytes);
void HexDumpLines(StringList &list, const void *bytes, size_t count, uint64_t startOffset = 0,
                  const char *prefixFormat = "%04llX: ");
void BitsFromText(uint32_t *words, size_t count, const char *text);
void BitsToText(const uint32_t *words, size_t count, char *text);
std::string ToLowerCopy(const std::string &text);

} // namespace qarnsrv

// Allocator given to RapidJSON documents and parse stacks.
class JSAllocator {
public:
    static const bool kNeedFree = true;
    void *Malloc(size_t size);
    void *Realloc(void *originalPtr, size_t originalSize, size_t newSize);
    static void Free(void *ptr);
    bool operator==(const JSAllocator &) const { return true; }
    bool operator!=(const JSAllocator &) const { return false; }
};
