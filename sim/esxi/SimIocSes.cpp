// SES processors behind SEP devices: RECEIVE DIAGNOSTIC RESULTS for the
// supported, configuration, status, threshold and additional element status
// pages; SEND DIAGNOSTIC for control and threshold pages (journalled).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "SesPageLayout.h"
#include "SimIoc.h"

namespace esxisim {

using parvelsim::Json;

namespace {

using layout::kSesConfigHead;
using layout::kSesEnclDescriptor;
using layout::kSesPageHead;
using layout::kSesTypeHeader;
using layout::setBe;
using layout::setText;

size_t elementBytes(const SimIoc::Ses &s) {
    size_t n = 0;
    for (const auto &e : s.elements)
        n += 4 * (1 + e.second);
    return n;
}

// A page of header + one overall element and `count` elements per type.
Bytes elementPage(const SimIoc::Ses &s, uint8_t code, const Bytes &body) {
    Bytes p(kSesPageHead.size + elementBytes(s), 0);
    setBe(p, 0, kSesPageHead, "PageCode", code);
    setBe(p, 0, kSesPageHead, "PageLength", p.size() - 4);
    std::memcpy(p.data() + kSesPageHead.size, body.data(), std::min(body.size(), p.size() - kSesPageHead.size));
    return p;
}

} // namespace

// "ses": {"elements": [[type, count]...], "secondary": n or [{"elements": [...]}...] (the secondary
//         subenclosures, without or with element types of their own), "flags": byte 1 of the status page,
//         "status": {"set"/"hex" over the status elements}, "thresholds": {...}, "addl": "hex of page 0x0A",
//         "page1": "hex of a Configuration page served in place of the one the elements make",
//         "page2": "hex of an Enclosure Status page served in place of the one the elements make",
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
    if (const Json *c = j.get("page1"))
        s.config = unhex(c->str);
    if (const Json *c = j.get("page2"))
        s.statusPage = unhex(c->str);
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
        setBe(page, 0, kSesPageHead, "PageLength", page.size() - 4);
        break;
    case 0x01: {
        if (!s.config.empty()) {
            page = s.config;
            break;
        }
        // The head, one enclosure descriptor per subenclosure, then every
        // subenclosure's type descriptor headers in the descriptors' order.
        page.assign(kSesConfigHead.size, 0);
        setBe(page, 0, kSesConfigHead, "PageCode", 0x01);
        setBe(page, 0, kSesConfigHead, "SecondarySubenclosures", s.secondary);
        for (size_t i = 0; i < s.subTypes.size(); ++i) {
            const size_t at = page.size();
            page.resize(at + kSesEnclDescriptor.size, 0);
            setBe(page, at, kSesEnclDescriptor, "SubenclosureId", i);
            setBe(page, at, kSesEnclDescriptor, "TypeDescriptorHeaders", s.subTypes[i]);
            setBe(page, at, kSesEnclDescriptor, "DescriptorLength", kSesEnclDescriptor.size - 4);
            setText(page, at, kSesEnclDescriptor, "VendorId", "SIMENCL");
            setText(page, at, kSesEnclDescriptor, "ProductId", "SIM SES DEVICE");
            setText(page, at, kSesEnclDescriptor, "ProductRevision", "0001");
        }
        size_t e = 0;
        for (size_t i = 0; i < s.subTypes.size(); ++i)
            for (uint8_t k = 0; k < s.subTypes[i] && e < s.elements.size(); ++k, ++e) {
                const size_t at = page.size();
                page.resize(at + kSesTypeHeader.size, 0);
                setBe(page, at, kSesTypeHeader, "ElementType", s.elements[e].first);
                setBe(page, at, kSesTypeHeader, "PossibleElements", s.elements[e].second);
                setBe(page, at, kSesTypeHeader, "SubenclosureId", i);
            }
        setBe(page, 0, kSesConfigHead, "PageLength", page.size() - 4);
        break;
    }
    case 0x02:
        if (!s.statusPage.empty()) {
            page = s.statusPage;
            break;
        }
        page = elementPage(s, 0x02, s.status);
        setBe(page, 0, kSesPageHead, "Flags", s.flags);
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
