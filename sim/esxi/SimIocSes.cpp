// SES processors behind SEP devices: RECEIVE DIAGNOSTIC RESULTS for the
// supported, configuration, status, threshold and additional element status
// pages; SEND DIAGNOSTIC for control and threshold pages (journalled).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "SimIoc.h"

namespace esxisim {

using parvelsim::Json;

namespace {

// The pages' structures, written from the SES standard: field, offset, width.
struct Field {
    const char *name;
    size_t offset;
    size_t width;
};
// The 8-byte head of every page (byte 1: the number of secondary
// subenclosures on the Configuration page, the summary flags on the
// Enclosure Status page).
const Field kPageHead[] = {{"code", 0, 1}, {"byte1", 1, 1}, {"length", 2, 2}, {"generation", 4, 4}};
const size_t kPageHeadSize = 8;
// An enclosure descriptor: a 4-byte header, then logical id, vendor,
// product and revision; vendor-specific bytes would follow.
const Field kEnclDescriptor[] = {{"processes", 0, 1}, {"subEnclId", 1, 1}, {"typeHeaders", 2, 1}, {"length", 3, 1},
                                 {"logicalId", 4, 8}, {"vendor", 12, 8},   {"product", 20, 16},   {"revision", 36, 4}};
const size_t kEnclDescriptorSize = 40, kEnclDescriptorHead = 4;
const Field kTypeHeader[] = {{"type", 0, 1}, {"possible", 1, 1}, {"subEnclId", 2, 1}, {"textLength", 3, 1}};
const size_t kTypeHeaderSize = 4;

const Field &field(const Field *table, size_t n, const char *name) {
    for (size_t i = 0; i < n; ++i)
        if (std::strcmp(table[i].name, name) == 0)
            return table[i];
    return table[0];
}
template <size_t N>
void put(Bytes &b, size_t base, const Field (&table)[N], const char *name, size_t v) {
    const Field &f = field(table, N, name);
    for (size_t k = 0; k < f.width && base + f.offset + k < b.size(); ++k)
        b[base + f.offset + k] = static_cast<uint8_t>(v >> (8 * (f.width - 1 - k)));
}
template <size_t N>
void putText(Bytes &b, size_t base, const Field (&table)[N], const char *name, const char *s) {
    const Field &f = field(table, N, name);
    const size_t len = std::strlen(s);
    for (size_t k = 0; k < f.width && base + f.offset + k < b.size(); ++k)
        b[base + f.offset + k] = static_cast<uint8_t>(k < len ? s[k] : ' ');
}

size_t elementBytes(const SimIoc::Ses &s) {
    size_t n = 0;
    for (const auto &e : s.elements)
        n += 4 * (1 + e.second);
    return n;
}

// A page of header + one overall element and `count` elements per type.
Bytes elementPage(const SimIoc::Ses &s, uint8_t code, const Bytes &body) {
    Bytes p(kPageHeadSize + elementBytes(s), 0);
    put(p, 0, kPageHead, "code", code);
    put(p, 0, kPageHead, "length", p.size() - 4);
    std::memcpy(p.data() + kPageHeadSize, body.data(), std::min(body.size(), p.size() - kPageHeadSize));
    return p;
}

} // namespace

// "ses": {"elements": [[type, count]...], "secondary": n or [{"elements": [...]}...] (the secondary
//         subenclosures, without or with element types of their own), "flags": byte 1 of the status page,
//         "status": {"set"/"hex" over the status elements}, "thresholds": {...}, "addl": "hex of page 0x0A",
//         "refuseOnce": [[key, asc]...]} (a key with bit 7 set: the SCSI status in its low bits, no sense).
// The status and threshold elements of the secondary subenclosures follow the primary's.
void SimIoc::loadSes(uint16_t handle, const Json &j) {
    Ses s;
    auto types = [&s](const Json &owner) {
        uint8_t n = 0;
        for (const Json &e : owner.list("elements"))
            if (e.arr.size() == 2) {
                s.elements.emplace_back(static_cast<uint8_t>(num(&e.arr[0])), static_cast<uint8_t>(num(&e.arr[1])));
                ++n;
            }
        s.subTypes.push_back(n);
    };
    types(j);
    const Json *sec = j.get("secondary");
    if (sec && !sec->arr.empty()) {
        for (const Json &sub : sec->arr)
            types(sub);
        s.secondary = static_cast<uint8_t>(sec->arr.size());
    } else {
        s.secondary = static_cast<uint8_t>(num(sec));
        s.subTypes.resize(1u + s.secondary, 0);
    }
    s.flags = static_cast<uint8_t>(num(j.get("flags")));
    s.status.assign(elementBytes(s), 0);
    s.thresholds.assign(elementBytes(s), 0);
    size_t off = 0;
    for (const auto &e : s.elements) {
        for (size_t i = 0; i <= e.second; ++i) {
            s.status[off + 4 * i] = i ? 0x01 : 0x00; // individual elements OK
            if (e.first == 4) {
                const uint8_t t[4] = {70, 60, 10, 5};
                std::memcpy(s.thresholds.data() + off + 4 * i, t, 4);
            }
        }
        off += 4 * (1 + e.second);
    }
    auto patchInto = [](Bytes &b, const Json *p) {
        if (!p)
            return;
        for (const Json &x : p->list("set"))
            if (x.arr.size() == 3)
                put(b, num(&x.arr[0]), num(&x.arr[1]), num(&x.arr[2]));
        if (const Json *h = p->get("hex")) {
            Bytes raw = unhex(h->str);
            std::memcpy(b.data(), raw.data(), std::min(raw.size(), b.size()));
        }
    };
    patchInto(s.status, j.get("status"));
    patchInto(s.thresholds, j.get("thresholds"));
    s.status.resize(elementBytes(s));
    s.thresholds.resize(elementBytes(s));
    if (const Json *a = j.get("addl"))
        s.addl = unhex(a->str);
    for (const Json &r : j.list("refuseOnce"))
        if (r.arr.size() == 2)
            s.refuseOnce.emplace_back(static_cast<uint8_t>(num(&r.arr[0])), static_cast<uint8_t>(num(&r.arr[1])));
    ses_[handle] = s;
}

bool SimIoc::sesStatusByte(uint16_t handle, uint32_t offset, uint8_t value) {
    auto it = ses_.find(handle);
    if (it == ses_.end() || offset >= it->second.status.size())
        return false;
    it->second.status[offset] = value;
    return true;
}

bool SimIoc::sesRefuseNext(uint16_t handle, uint8_t key, uint8_t asc, uint32_t skip) {
    auto it = ses_.find(handle);
    if (it == ses_.end())
        return false;
    it->second.refuseOnce.emplace_back(key, asc);
    it->second.refuseSkip = skip;
    return true;
}

bool SimIoc::sesCommand(uint16_t handle, const uint8_t *cdb, uint8_t *dataIn, uint32_t inLen, const uint8_t *dataOut,
                        uint32_t outLen, uint8_t *reply, uint8_t *sense, uint32_t senseLen, std::string &j) {
    auto it = ses_.find(handle);
    if (it == ses_.end())
        return false;
    Ses &s = it->second;
    const uint32_t length = static_cast<uint32_t>(cdb[3]) << 8 | cdb[4];
    char buf[128];
    auto check = [&](uint8_t key, uint8_t asc, uint8_t ascq) {
        reply[12] = 2;
        reply[13] = 0x01;
        uint8_t sd[18] = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq};
        if (sense)
            std::memcpy(sense, sd, std::min<size_t>(senseLen, sizeof sd));
    };
    if (cdb[0] == 0x1D) { // SEND DIAGNOSTIC
        Bytes page(dataOut, dataOut + (dataOut ? std::min(outLen, length) : 0));
        std::snprintf(buf, sizeof buf, "\tses=send\tpage=0x%02x", page.empty() ? 0 : page[0]);
        j += buf;
        j += "\tdata=" + hex(page.data(), page.size());
        if (!page.empty() && page[0] == 0x05 && page.size() >= 8) {
            std::memcpy(s.thresholds.data(), page.data() + 8, std::min(s.thresholds.size(), page.size() - 8));
            dirty_ = true;
        }
        return true;
    }
    const uint8_t code = cdb[2];
    std::snprintf(buf, sizeof buf, "\tses=receive\tpage=0x%02x", code);
    j += buf;
    if (code != 0x01 && !s.refuseOnce.empty() && s.refuseSkip > 0) {
        --s.refuseSkip;
    } else if (code != 0x01 && !s.refuseOnce.empty()) {
        const auto r = s.refuseOnce.front();
        s.refuseOnce.erase(s.refuseOnce.begin());
        if (r.first & 0x80) // a bare SCSI status (BUSY...), no sense data
            reply[12] = static_cast<uint8_t>(r.first & 0x7F);
        else
            check(r.first, r.second, r.second == 0x35 ? 4 : 0);
        return true;
    }
    Bytes page;
    switch (code) {
    case 0x00:
        page = {0x00, 0, 0, 0, 0x00, 0x01, 0x02, 0x05};
        if (!s.addl.empty())
            page.push_back(0x0A);
        put(page, 0, kPageHead, "length", page.size() - 4);
        break;
    case 0x01: {
        // The head, one enclosure descriptor per subenclosure, then every
        // subenclosure's type descriptor headers in the descriptors' order.
        page.assign(kPageHeadSize, 0);
        put(page, 0, kPageHead, "code", 0x01);
        put(page, 0, kPageHead, "byte1", s.secondary);
        for (size_t i = 0; i < s.subTypes.size(); ++i) {
            const size_t at = page.size();
            page.resize(at + kEnclDescriptorSize, 0);
            put(page, at, kEnclDescriptor, "subEnclId", i);
            put(page, at, kEnclDescriptor, "typeHeaders", s.subTypes[i]);
            put(page, at, kEnclDescriptor, "length", kEnclDescriptorSize - kEnclDescriptorHead);
            putText(page, at, kEnclDescriptor, "vendor", "SIMENCL");
            putText(page, at, kEnclDescriptor, "product", "SIM SES DEVICE");
            putText(page, at, kEnclDescriptor, "revision", "0001");
        }
        size_t e = 0;
        for (size_t i = 0; i < s.subTypes.size(); ++i)
            for (uint8_t k = 0; k < s.subTypes[i] && e < s.elements.size(); ++k, ++e) {
                const size_t at = page.size();
                page.resize(at + kTypeHeaderSize, 0);
                put(page, at, kTypeHeader, "type", s.elements[e].first);
                put(page, at, kTypeHeader, "possible", s.elements[e].second);
                put(page, at, kTypeHeader, "subEnclId", i);
            }
        put(page, 0, kPageHead, "length", page.size() - 4);
        break;
    }
    case 0x02:
        page = elementPage(s, 0x02, s.status);
        put(page, 0, kPageHead, "byte1", s.flags);
        break;
    case 0x05:
        page = elementPage(s, 0x05, s.thresholds);
        break;
    case 0x0A:
        page = s.addl;
        break;
    default:
        break;
    }
    if (page.empty()) {
        check(5, 0x24, 0);
        return true;
    }
    const size_t n = std::min<size_t>({page.size(), length, inLen});
    if (dataIn)
        std::memcpy(dataIn, page.data(), n);
    reply[20] = static_cast<uint8_t>(n);
    reply[21] = static_cast<uint8_t>(n >> 8);
    return true;
}

} // namespace esxisim
