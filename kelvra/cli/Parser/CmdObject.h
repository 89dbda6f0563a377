#pragma once
// Parsed-command model: the command object the grammar fills, its attributes
// (token code and text) and the read-only attribute lookup of the processors.
#include <map>
#include <string>
#include <vector>

#include "List/list.h"
#include "TolvTypes.h"

// Display controller ids with a meaning of their own.
enum { DISPLAY_ID_ALL = 252, DISPLAY_ID_UNKNOWN = 255 };

// Objects a command addresses.
enum CmdObjType { LOCALHOST = 0, CTRL = 1, BBU = 2, VD = 3, ENCL = 4, SLOT = 5, HSP = 6, P = 7, NXD = 8 };

// One command attribute. Attributes are created by the grammar and shared by
// the command object and its per-controller copies; no list deletes them.
// Every attribute made with new stays reachable and is released when the
// process ends.
class KeyValue {
public:
    KeyValue(U16 key, const std::string &value) : m_Key(key), m_Value(value) {}
    KeyValue(const KeyValue &other) : m_Key(other.m_Key), m_Value(other.m_Value) {}
    KeyValue &operator=(const KeyValue &other) {
        m_Key = other.m_Key;
        m_Value = other.m_Value;
        return *this;
    }
    virtual ~KeyValue() {}

    static void *operator new(std::size_t size);
    static void operator delete(void *p) noexcept;

    U16 getKey() const { return m_Key; }
    void setKey(U16 key) { m_Key = key; }
    std::string getValue() const { return m_Value; }
    void setValue(const std::string &value) { m_Value = value; }
    std::string &getstringref() { return m_Value; }

    // The text read as a decimal integer the way atoi reads it.
    int getIntValue() const;

    operator U8() const { return static_cast<U8>(getIntValue()); }
    operator U16() const { return static_cast<U16>(getIntValue()); }
    operator int() const { return getIntValue(); }
    operator U32() const { return static_cast<U32>(getIntValue()); }
    operator U64() const;
    operator const char *() const { return m_Value.c_str(); }
    operator std::string() const { return m_Value; }

private:
    U16 m_Key;
    std::string m_Value;
};

typedef UTILS::List<KeyValue *> KeyValuePairList;

class ParsedObject {
public:
    ParsedObject(U16 tokenId, U8 displayCtrlId) : tokenId_(tokenId), displayCtrlId_(displayCtrlId), m_isMWCLI(false) {}
    virtual ParsedObject *clone() = 0;
    virtual ~ParsedObject() {}

    U16 getTokenId() const { return tokenId_; }
    U8 getDisplayControllerId() const { return displayCtrlId_; }
    void setDisplayControllerId(U8 id) { displayCtrlId_ = id; }
    bool isMWCLI() const { return m_isMWCLI; }

protected:
    U16 tokenId_;
    U8 displayCtrlId_;
    bool m_isMWCLI;
};

class CmdObject : public ParsedObject {
public:
    // Output writer types (same numbers as the writer factory's).
    enum { PRINTER_UNKNOWN = 0, PRINTER_JSON = 1, PRINTER_LEGACY = 2 };

    CmdObject();
    // Copy for one controller: same command and attributes (shared), own list.
    CmdObject(const CmdObject &source, U8 displayCtrlId);
    ~CmdObject() override;
    CmdObject(const CmdObject &) = delete;
    CmdObject &operator=(const CmdObject &) = delete;

    // A fresh, empty command object; nothing is copied.
    ParsedObject *clone() override;

    void setTokenId(U16 tokenId) { tokenId_ = tokenId; }
    void setMWCLI(int flag) { m_isMWCLI = flag != 0; }
    void setObjType(int type) { m_ObjType = type; }
    void setCmdProcessorID(U16 id) { m_CmdProcessorID = id; }
    void setPrinterType(int type) { m_PtrType = type; }
    void setprinterpagesize(unsigned int size) { printer_page_size = size; }

    int getObjType() const { return m_ObjType; }
    int getObjId() const { return m_objId; }
    bool isInteractiveMode() const { return m_isInteractiveMode; }
    U16 getCmdProcessorID() const { return m_CmdProcessorID; }
    int getPrinterType() const { return m_PtrType; }
    unsigned int getprinterpagesize() const { return printer_page_size; }
    KeyValuePairList *getAttributeList() { return m_AttributeListPtr; }

private:
    int m_ObjType;
    int m_objId;
    U16 m_CmdProcessorID;
    bool m_isInteractiveMode;
    KeyValuePairList *m_AttributeListPtr;
    int m_PtrType;
    unsigned int printer_page_size;
};

// Read-only lookup over an attribute list; owns nothing. The positions are
// indexed on first use (and again when the list's length has changed), so
// each lookup takes constant time.
class KeyValueAdapter {
public:
    explicit KeyValueAdapter(UTILS::List<KeyValue *> &list) : list_(list), indexedCount_(0), indexed_(false) {}
    ~KeyValueAdapter() {}

    U32 count() const;
    U32 count(U16 key) const;
    KeyValue *get(U16 key, U32 n) const;
    KeyValue *get(U16 key, U32 n, U32 &index) const;
    KeyValue *get(U32 i) const;

    U32 operator()() const { return count(); }
    U32 operator()(U16 key) const { return count(key); }
    KeyValue *operator()(U16 key, U32 n) const { return get(key, n); }
    KeyValue *operator()(U16 key, U32 n, U32 &index) const { return get(key, n, index); }
    KeyValue *operator[](U32 i) const { return get(i); }

private:
    void buildIndex() const;

    UTILS::List<KeyValue *> &list_;
    mutable std::vector<KeyValue *> all_;
    mutable std::map<U16, std::vector<U32>> byKey_; // list positions per key
    mutable U32 indexedCount_;
    mutable bool indexed_;
};

// The command object the actions of both grammars fill during a pass.
extern CmdObject *cmdObjectP;
