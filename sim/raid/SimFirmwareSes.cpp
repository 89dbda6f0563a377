// The SES diagnostic pages of a simulated enclosure processor, each built
// from the field tables below, written from the SES standard: the
// Configuration page (primary and secondary subenclosures), the Enclosure
// Status page and the Element Descriptor page.
#include <cstring>
#include <string>

#include "SimFirmware.h"
#include "SimFirmwareEncl.h"

namespace parvelsim {

namespace {

struct Field {
    const char *name;
    size_t offset;
    size_t width;
};

// The 8-byte head of every page; byte 1 is the number of secondary
// subenclosures on the Configuration page and the summary flags on the
// Enclosure Status page.
const Field kPageHead[] = {{"code", 0, 1}, {"byte1", 1, 1}, {"length", 2, 2}, {"generation", 4, 4}};
const size_t kPageHeadSize = 8;
// An enclosure descriptor: its 4-byte header, then the descriptor proper;
// the vendor-specific information follows the fixed fields.
const Field kEnclDescriptor[] = {{"processes", 0, 1}, {"subEnclId", 1, 1}, {"typeHeaders", 2, 1}, {"length", 3, 1},
                                 {"logicalId", 4, 8}, {"vendor", 12, 8},   {"product", 20, 16},   {"revision", 36, 4}};
const size_t kEnclDescriptorFixed = 40, kEnclDescriptorHead = 4;
const Field kTypeHeader[] = {{"type", 0, 1}, {"possible", 1, 1}, {"subEnclId", 2, 1}, {"textLength", 3, 1}};
const size_t kTypeHeaderSize = 4;
// A status element; an element descriptor is a 4-byte head and its text.
const size_t kStatusElementSize = 4;
const Field kElementDescriptor[] = {{"reserved", 0, 2}, {"length", 2, 2}};
const size_t kElementDescriptorHead = 4;

template <size_t N>
const Field &field(const Field (&table)[N], const char *name) {
    for (const Field &f : table)
        if (std::strcmp(f.name, name) == 0)
            return f;
    return table[0];
}

// Numbers big-endian, texts padded, at a field of a structure that starts at `base`.
template <size_t N>
void put(std::vector<uint8_t> &b, size_t base, const Field (&table)[N], const char *name, uint64_t v) {
    const Field &f = field(table, name);
    for (size_t k = 0; k < f.width && base + f.offset + k < b.size(); ++k)
        b[base + f.offset + k] = static_cast<uint8_t>(v >> (8 * (f.width - 1 - k)));
}
template <size_t N>
void putText(std::vector<uint8_t> &b, size_t base, const Field (&table)[N], const char *name, const std::string &s) {
    const Field &f = field(table, name);
    for (size_t k = 0; k < f.width && base + f.offset + k < b.size(); ++k)
        b[base + f.offset + k] = static_cast<uint8_t>(k < s.size() ? s[k] : ' ');
}

// One subenclosure: its element types (the primary's are the "ses" member's own).
struct SubEncl {
    const Json *j;
    const std::vector<Json> *types;
};

std::vector<SubEncl> subenclosures(const Json &ses) {
    std::vector<SubEncl> out{{&ses, &ses.list("types")}};
    for (const Json &s : ses.list("secondary"))
        out.push_back({&s, &s.list("types")});
    return out;
}

size_t possible(const Json &t) { return t.u("count", t.list("status").size()); }

std::vector<uint8_t> pageHead(uint8_t code, uint8_t byte1) {
    std::vector<uint8_t> b(kPageHeadSize, 0);
    put(b, 0, kPageHead, "code", code);
    put(b, 0, kPageHead, "byte1", byte1);
    return b;
}

void closePage(std::vector<uint8_t> &b) { put(b, 0, kPageHead, "length", b.size() - 4); }

std::vector<uint8_t> configurationPage(const Json &encl, const Json &ses) {
    const std::vector<SubEncl> subs = subenclosures(ses);
    std::vector<uint8_t> b = pageHead(0x01, static_cast<uint8_t>(subs.size() - 1));
    for (size_t i = 0; i < subs.size(); ++i) {
        const Json &s = *subs[i].j;
        const size_t vs = i == 0 ? ses.u("vendorSpecificLen", 0) : s.u("vendorSpecificLen", 0);
        const size_t at = b.size();
        b.resize(at + kEnclDescriptorFixed + vs, 0);
        put(b, at, kEnclDescriptor, "subEnclId", i);
        put(b, at, kEnclDescriptor, "typeHeaders", subs[i].types->size());
        put(b, at, kEnclDescriptor, "length", kEnclDescriptorFixed - kEnclDescriptorHead + vs);
        put(b, at, kEnclDescriptor, "logicalId", s.u("logicalId"));
        putText(b, at, kEnclDescriptor, "vendor", i == 0 ? encl.s("vendor", "SIMENCL") : s.s("vendor", "SIMENCL"));
        putText(b, at, kEnclDescriptor, "product",
                i == 0 ? encl.s("product", "Backplane") : s.s("product", "Backplane"));
        if (i != 0 || s.has("revision"))
            putText(b, at, kEnclDescriptor, "revision", s.s("revision", "0001"));
    }
    std::string texts;
    for (size_t i = 0; i < subs.size(); ++i)
        for (const Json &t : *subs[i].types) {
            const size_t at = b.size();
            b.resize(at + kTypeHeaderSize, 0);
            const std::string text = t.s("text");
            put(b, at, kTypeHeader, "type", t.u("type"));
            put(b, at, kTypeHeader, "possible", possible(t));
            put(b, at, kTypeHeader, "subEnclId", i);
            put(b, at, kTypeHeader, "textLength", text.size());
            texts += text;
        }
    b.insert(b.end(), texts.begin(), texts.end());
    closePage(b);
    return b;
}

std::vector<uint8_t> statusPage(const Json &ses) {
    std::vector<uint8_t> b = pageHead(0x02, static_cast<uint8_t>(ses.u("flags")));
    for (const SubEncl &s : subenclosures(ses))
        for (const Json &t : *s.types) {
            const auto &st = t.list("status");
            b.insert(b.end(), {0x01, 0, 0, 0}); // the overall element
            for (size_t k = 0; k < possible(t); ++k) {
                std::vector<uint8_t> e = k < st.size() ? unhex(st[k].str) : std::vector<uint8_t>{0x01};
                e.resize(kStatusElementSize, 0);
                b.insert(b.end(), e.begin(), e.end());
            }
        }
    closePage(b);
    return b;
}

void descriptor(std::vector<uint8_t> &b, const std::string &text) {
    const size_t at = b.size();
    b.resize(at + kElementDescriptorHead, 0);
    put(b, at, kElementDescriptor, "length", text.size());
    b.insert(b.end(), text.begin(), text.end());
}

// "names": the texts of a type's element descriptors; "overallName": its
// overall descriptor's. Without names on any type there is no such page.
bool elementDescriptorPage(const Json &ses, std::vector<uint8_t> &b) {
    bool named = false;
    for (const SubEncl &s : subenclosures(ses))
        for (const Json &t : *s.types)
            named = named || t.has("names") || t.has("overallName");
    if (!named)
        return false;
    b = pageHead(0x07, 0);
    for (const SubEncl &s : subenclosures(ses))
        for (const Json &t : *s.types) {
            descriptor(b, t.s("overallName"));
            const auto &names = t.list("names");
            for (size_t k = 0; k < possible(t); ++k)
                descriptor(b, k < names.size() ? names[k].str : std::string());
        }
    closePage(b);
    return true;
}

} // namespace

// "ses": {"types": [{"type", "count", "status": ["hex of 4 bytes", ...], "text", "names", "overallName"}],
// "vendorSpecificLen", "flags", "secondary": [{"types", "vendor", "product", "logicalId", "vendorSpecificLen"}],
// "page1", "page2", "page7"}: raw pages (hex) are served as they stand; otherwise each page
// lists every subenclosure's types, the primary's first.
bool sesPage(const Json &encl, const uint8_t *cdb, size_t cdbLen, std::vector<uint8_t> &reply) {
    const Json *ses = encl.get("ses");
    if (!ses || cdbLen < 6 || cdb[0] != 0x1C || !(cdb[1] & 1))
        return false;
    const std::string raw = ses->s("page" + std::to_string(cdb[2]));
    if (!raw.empty()) {
        reply = unhex(raw);
        return true;
    }
    switch (cdb[2]) {
    case 0x01:
        reply = configurationPage(encl, *ses);
        return true;
    case 0x02:
        reply = statusPage(*ses);
        return true;
    case 0x07:
        return elementDescriptorPage(*ses, reply);
    default:
        return false;
    }
}

} // namespace parvelsim
