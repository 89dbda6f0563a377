#include "MwActions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "KlvTokens.h"
#include "MwSupport.h"
#include "MwTarget.h"

int g_yacc_DGCount = 0;
int g_yacc_enclosure = 65535;

namespace kelvra {
namespace grammar {

const char *const kMsgRange = "Invalid object range or count ";
const char *const kMsgRangeB = "Invalid object range or count";
const char *const kMsgDuplicate = "Duplicate objects not accepted ";
const char *const kMsgType = "Invalid type";
const char *const kMsgValue = "Invalid value";
const char *const kAll = "500";
const char *const kNoEnclosure = "65535";
// Not the debug log's own "kelvra.log": the answer would land among its lines.
const char *const kDefaultLogFile = "kelvra-output.log";

namespace {

constexpr int kKeySpace = 1024;

CommandTarget *g_target = nullptr;

// Values (read as atoi reads them) of the command's attributes, per key,
// so that counts and value checks do not walk the whole attribute list.
// Only the keys a command uses have an entry.
struct KeyIndex {
    std::unordered_map<int, std::vector<long long>> values;

    void clear() { values.clear(); }
    void note(int key, long long value) {
        if (key < 0 || key >= kKeySpace)
            return;
        values[key].push_back(value);
    }
    // The values of the key; null when it has none.
    const std::vector<long long> *of(int key) const {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    }
};

KeyIndex &index() {
    static KeyIndex idx;
    return idx;
}

long long atoiValue(const std::string &text) { return std::atoi(text.c_str()); }

// Leading decimal digits of a range bound; a longer run stays at the largest
// int, far above every limit the grammar checks, so that each expansion still
// ends and every number it appends reads back as itself wherever it is read
// like atoi (a bound of 2^32 would otherwise come back as 0).
long long readBound(const std::string &text) {
    const long long cap = 2147483647LL;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > cap)
            value = cap;
    }
    return value;
}

} // namespace

void beginParse() {
    g_target = cmdObjectTarget();
    g_yacc_DGCount = 0;
    g_yacc_enclosure = 65535;
    index().clear();
    g_target->forEachAttribute(
        [](unsigned short key, const std::string &value) { index().note(key, atoiValue(value)); });
    g_target->setMWCLI(1);
}

void markNew() { g_target->setMWCLI(1); }
void verb(int token) { g_target->setTokenId(static_cast<unsigned short>(token)); }
void proc(int processorId) { g_target->setCmdProcessorID(static_cast<unsigned short>(processorId)); }
void objType(int type) { g_target->setObjType(type); }
void writer(int type) { g_target->setPrinterType(type); }
void pageSize(unsigned int lines) { g_target->setprinterpagesize(lines); }

void helpVerb() {
    verb(TOKEN_HELP_MWCLI);
    proc(TOKEN_CPID_HELP);
}

void add(int key, const std::string &value) {
    g_target->addAttribute(static_cast<unsigned short>(key), value);
    index().note(key, atoiValue(value));
}

void add(int key, const char *value) { add(key, std::string(value != nullptr ? value : "")); }

void flag(int key) { add(key, std::string()); }
void addNum(int key, long long value) { add(key, std::to_string(value)); }
void addCode(int key, int code) { add(key, tostr(code)); }
void tag(int code) { addCode(TOKEN_HELP_TAG, code); }

void tags(std::initializer_list<int> codes) {
    for (int code : codes)
        tag(code);
}

int count(int key) {
    const std::vector<long long> *v = index().of(key);
    return v != nullptr ? static_cast<int>(v->size()) : 0;
}

bool anyAbove(int key, long long limit) {
    const std::vector<long long> *v = index().of(key);
    return v != nullptr && std::any_of(v->begin(), v->end(), [limit](long long x) { return x > limit; });
}

bool firstAbove(int key, long long limit) {
    const std::vector<long long> *v = index().of(key);
    return v != nullptr && !v->empty() && v->front() > limit;
}

bool hasDuplicates(int key) {
    const std::vector<long long> *found = index().of(key);
    if (found == nullptr)
        return false;
    std::vector<long long> v = *found;
    std::sort(v.begin(), v.end());
    return std::adjacent_find(v.begin(), v.end()) != v.end();
}

bool refuse(void *scanner, const char *message) {
    mwerror(scanner, message);
    return false;
}

bool splitRange(const char *text, long long &low, long long &high) {
    const std::string range = text != nullptr ? text : "";
    const std::size_t dash = range.find('-');
    low = readBound(range.substr(0, dash));
    high = dash == std::string::npos ? low : readBound(range.substr(dash + 1));
    if (low > high)
        std::swap(low, high);
    return dash != std::string::npos;
}

void addSplit(int key, const char *text, char separator) {
    const std::string whole = text != nullptr ? text : "";
    std::size_t start = 0;
    while (start <= whole.size()) {
        std::size_t end = whole.find(separator, start);
        if (end == std::string::npos)
            end = whole.size();
        if (end > start)
            add(key, whole.substr(start, end - start));
        start = end + 1;
    }
}

namespace {
bool driveCheck(void *scanner) {
    if (count(TOKEN_OBJ_PD) > 255 || count(TOKEN_OBJ_ENCLOSURE) > 65535)
        return refuse(scanner, kMsgRange);
    return true;
}
} // namespace

bool addDrive(void *scanner, const std::string &slot, const std::string &enclosure) {
    add(TOKEN_OBJ_PD, slot);
    add(TOKEN_OBJ_ENCLOSURE, enclosure);
    ++g_yacc_DGCount;
    // The processors read a slot in 8 and an enclosure in 16 bits: a larger
    // number would name another drive.
    if (std::atoll(slot.c_str()) > 255 || std::atoll(enclosure.c_str()) > 65535)
        return refuse(scanner, kMsgRange);
    return driveCheck(scanner);
}

bool expandDrives(void *scanner, const char *range, const char *enclosure) {
    long long low = 0, high = 0;
    splitRange(range, low, high);
    for (long long n = low; n <= high; ++n) {
        const std::string encl = enclosure != nullptr ? std::string(enclosure) : std::to_string(g_yacc_enclosure);
        if (!addDrive(scanner, std::to_string(n), encl))
            return false;
    }
    return true;
}

bool expandArrays(void *scanner, const char *range) {
    long long low = 0, high = 0;
    splitRange(range, low, high);
    for (long long n = low; n <= high; ++n) {
        if (count(TOKEN_ARRAYS) > 255)
            return refuse(scanner, kMsgRange);
        addNum(TOKEN_ARRAYS, n);
    }
    return true;
}

char *directEnclosureText() {
    static char enc[32];
    std::strcpy(enc, "65535");
    return enc;
}

char *remainingText() {
    static char text[] = "REMAINING";
    return text;
}

char *codeText(int code) {
    // Values of the on/off/default operand; each is copied into its
    // attribute before the next is made.
    static char buffer[16];
    return tostr(code, buffer);
}

bool sizeFits(const char *text) {
    const char *p = text != nullptr ? text : "";
    while (*p == ' ' || *p == '\t')
        ++p;
    long long whole = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        whole = whole * 10 + (*p - '0');
        if (whole > 2147483646LL)
            return false;
    }
    return true;
}

} // namespace grammar
} // namespace kelvra
