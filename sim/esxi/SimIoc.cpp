#include "SimIoc.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "IrPageLayout.h"
#include "ItPageLayout.h"

namespace esxisim {

using parvelsim::Json;

uint64_t num(const Json *v, uint64_t dflt) {
    if (!v)
        return dflt;
    if (v->kind == Json::Number)
        return v->num < 0 ? static_cast<uint64_t>(static_cast<int64_t>(v->num)) : static_cast<uint64_t>(v->num);
    if (v->kind == Json::String)
        return std::strtoull(v->str.c_str(), nullptr, 0);
    if (v->kind == Json::Bool)
        return v->b ? 1 : 0;
    return dflt;
}

std::vector<std::string> textLines(const Bytes &text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && text[end] != '\n')
            ++end;
        lines.emplace_back(text.begin() + static_cast<long>(at), text.begin() + static_cast<long>(end));
        at = end + 1;
    }
    return lines;
}

void put(Bytes &b, size_t off, size_t width, uint64_t v) {
    if (off + width > b.size())
        b.resize(off + width, 0);
    for (size_t i = 0; i < width; ++i)
        b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

static uint64_t get(const uint8_t *p, size_t width) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

namespace {

// Applies "set": [[offset, width, value]...] and "text": [[offset, length, "text"]...].
void patch(Bytes &b, const Json &j) {
    for (const Json &s : j.list("set"))
        if (s.arr.size() == 3)
            put(b, num(&s.arr[0]), num(&s.arr[1]), num(&s.arr[2]));
    for (const Json &t : j.list("text"))
        if (t.arr.size() == 3) {
            size_t off = num(&t.arr[0]), len = num(&t.arr[1]);
            if (off + len > b.size())
                b.resize(off + len, 0);
            std::memset(b.data() + off, 0, len);
            std::memcpy(b.data() + off, t.arr[2].str.data(), std::min(len, t.arr[2].str.size()));
        }
    if (const Json *h = j.get("hex")) {
        Bytes raw = unhex(h->str);
        if (raw.size() > b.size())
            b.resize(raw.size(), 0);
        std::memcpy(b.data(), raw.data(), raw.size());
    }
}

// The management interface this driver declares (18 entries).
std::vector<Entry> defaultTable() {
    std::vector<Entry> t;
    auto kernel = [&](uint64_t id, uint32_t size) {
        Entry e;
        e.id = id;
        e.sizes[0] = size;
        e.types[0] = 2;
        t.push_back(e);
    };
    kernel(0x10, 92);
    kernel(0x11, 152);
    kernel(0x12, 56);
    kernel(0x13, 32);
    kernel(0x14, 28);
    kernel(0x15, 40012);
    kernel(0x16, 12);
    kernel(0x17, 24);
    kernel(0x1b, 96);
    kernel(0x1a, 32);
    for (uint64_t id : {0x1cu, 0x1eu, 0x1fu, 0x20u, 0x21u, 0x22u, 0x23u}) {
        Entry e;
        e.id = id;
        e.numParams = 2;
        e.sizes[0] = 16;
        e.types[0] = 5;
        e.sizes[1] = 8;
        e.types[1] = 1;
        t.push_back(e);
    }
    Entry up;
    up.id = 0x18;
    up.location = 2;
    up.synchronous = 0;
    up.numParams = 0;
    up.types[0] = 2;
    t.push_back(up);
    return t;
}

} // namespace

void setConfigHeader(Page &p, Bytes &b) {
    if (b.size() < 8)
        b.resize(8, 0);
    b[2] = p.number;
    if (p.type == 0x0F) {
        b[3] = static_cast<uint8_t>(0x0F | p.attr);
        put(b, 4, 2, b.size() / 4);
        b[6] = p.ext;
    } else {
        b[1] = static_cast<uint8_t>(b.size() / 4);
        b[3] = static_cast<uint8_t>(p.type | p.attr);
    }
}

namespace {

// Page address forms: 0 is the entry after `handle` (0xFFFF: the first),
// `exactForm` the entry with that handle.
template <class T, class Keep>
const T *pickByHandle(const std::vector<T> &items, uint32_t form, uint32_t exactForm, uint16_t handle, Keep keep) {
    const T *pick = nullptr;
    for (const T &x : items) {
        if (!keep(x))
            continue;
        if (form == exactForm
                ? x.handle == handle
                : (form == 0 && (handle == 0xFFFF || x.handle > handle) && (!pick || x.handle < pick->handle)))
            pick = &x;
        if (form == exactForm && pick)
            break;
    }
    return pick;
}

} // namespace

bool SimIoc::load(const Json &j, std::string &why) {
    instance_ = static_cast<uint32_t>(num(j.get("instance")));
    iocNumber_ = static_cast<uint32_t>(num(j.get("iocNumber"), instance_));
    char nm[40];
    std::snprintf(nm, sizeof nm, "msgptIoctlInterface%u", instance_);
    name_ = nm;
    vendor_ = "DVN";
    const bool ir = j.s("kind") == "ir";
    version_ = (ir ? 0xFA000000u : 0xFC000000u) | ((instance_ & 0xFF) << 16);
    table_ = ir ? irTable() : defaultTable();
    if (const Json *d = j.get("declare")) {
        version_ = static_cast<uint32_t>(num(d->get("version"), version_));
        vendor_ = d->s("vendor", vendor_);
        name_ = d->s("name", name_);
        for (const Json &drop : d->list("drop"))
            for (size_t i = 0; i < table_.size(); ++i)
                if (table_[i].id == num(&drop)) {
                    table_.erase(table_.begin() + static_cast<long>(i));
                    break;
                }
        for (const Json &s : d->list("sizes")) // [[id, param, size]...]
            if (s.arr.size() == 3)
                for (Entry &e : table_)
                    if (e.id == num(&s.arr[0]) && num(&s.arr[1]) < 4)
                        e.sizes[num(&s.arr[1])] = static_cast<uint32_t>(num(&s.arr[2]));
    }
    beginFails_ = j.flag("beginFails");
    legacy_ = j.flag("legacy");

    const Json *ioc = j.get("ioc");
    Json none;
    const Json &io = ioc ? *ioc : none;
    put(iocInfo_, 0, 4, num(io.get("adapterType"), 7));
    put(iocInfo_, 4, 4, num(io.get("port"), 0));
    put(iocInfo_, 8, 4, num(io.get("pciId"), 0x00E6));
    put(iocInfo_, 12, 4, num(io.get("revision"), 0));
    put(iocInfo_, 16, 4, num(io.get("subDevice"), 0));
    put(iocInfo_, 20, 4, num(io.get("subVendor"), 0));
    put(iocInfo_, 28, 4, num(io.get("fwVersion"), 0));
    put(iocInfo_, 32, 4, num(io.get("biosVersion"), 0));
    std::string drv = io.s("driverVersion", "zmt3sas-17.00.01.00");
    std::memcpy(iocInfo_.data() + 36, drv.data(), std::min<size_t>(drv.size(), 31));
    put(iocInfo_, 69, 1, num(io.get("scsiId"), 0));
    put(iocInfo_, 72, 4,
        (num(io.get("device")) & 0x1F) | ((num(io.get("function")) & 7) << 5) | (num(io.get("bus")) << 8));
    put(iocInfo_, 76, 4, num(io.get("segment"), 0));
    patch(iocInfo_, io);

    const Json *dp = j.get("driverParams");
    driverParams_[0] = static_cast<uint8_t>(dp ? num(dp->get("support64"), 1) : 1);
    driverParams_[1] = static_cast<uint8_t>(dp ? num(dp->get("flags"), 2) : 2);

    put(pciConfig_, 0, 2, 0x1000);
    put(pciConfig_, 2, 2, num(io.get("pciId"), 0x00E6));
    if (j.s("kind") == "ir" && !j.get("pciConfig")) {
        pciConfig_[0x34] = 0x40; // one capability: PCI Express
        pciConfig_[0x40] = 0x10;
    }
    if (const Json *pc = j.get("pciConfig"))
        patch(pciConfig_, *pc);

    const Json *fa = j.get("facts");
    const Json &f = fa ? *fa : none;
    {
        using namespace layout;
        const Layout &l = kIocFactsReply;
        facts_ = blank(l);
        set(facts_, l, "MsgVersion", num(f.get("msgVersion"), 0x0205));
        set(facts_, l, "Function", 0x03);
        set(facts_, l, "IOCExceptions", num(f.get("iocExceptions"), 0));
        set(facts_, l, "MaxChainDepth", num(f.get("maxChainDepth"), 128));
        set(facts_, l, "RequestCredit", num(f.get("requestCredit"), 9856));
        set(facts_, l, "ProductID", num(f.get("productId"), 0x2221));
        set(facts_, l, "IOCCapabilities", num(f.get("capabilities"), 0));
        set(facts_, l, "FWVersion", num(f.get("fwVersion"), 0x10000000));
        set(facts_, l, "IOCRequestFrameSize", num(f.get("requestFrameSize"), 32));
        set(facts_, l, "MaxDevHandle", num(f.get("maxDevHandle"), 1024));
        patch(facts_, f);
        portFacts_ = blank(kPortFactsReply);
        set(portFacts_, kPortFactsReply, "Function", 0x05);
        set(portFacts_, kPortFactsReply, "PortType", num(j.get("portType"), 0x30));
    }

    for (const Json &pj : j.list("pages")) {
        Page p;
        if (pj.has("ext")) {
            p.type = 0x0F;
            p.ext = static_cast<uint8_t>(num(pj.get("ext")));
        } else {
            p.type = static_cast<uint8_t>(num(pj.get("type")));
        }
        p.number = static_cast<uint8_t>(num(pj.get("number")));
        p.address = static_cast<uint32_t>(num(pj.get("address")));
        p.attr = static_cast<uint8_t>(num(pj.get("attr"), 0x10));
        p.readOnly = pj.flag("readOnly");
        size_t len = num(pj.get("length"), 32);
        if (len < 8 || len % 4) {
            why = "page length must be a multiple of 4 of at least 8";
            return false;
        }
        p.current.assign(len, 0);
        patch(p.current, pj);
        p.current.resize(len);
        setConfigHeader(p, p.current);
        p.nvram = p.current;
        p.dflt = p.current;
        if (const Json *n = pj.get("nvram")) {
            patch(p.nvram, *n);
            p.nvram.resize(len);
        }
        if (const Json *d = pj.get("default")) {
            patch(p.dflt, *d);
            p.dflt.resize(len);
        }
        pages_.push_back(p);
    }
    for (const Json &dj : j.list("devices")) {
        Device d;
        d.handle = static_cast<uint16_t>(num(dj.get("handle")));
        d.sas = num(dj.get("sas"));
        d.deviceInfo = static_cast<uint32_t>(num(dj.get("deviceInfo"), d.deviceInfo));
        d.enclosure = static_cast<uint16_t>(num(dj.get("enclosure")));
        d.slot = static_cast<uint16_t>(num(dj.get("slot")));
        d.access = static_cast<uint8_t>(num(dj.get("access")));
        d.phy = static_cast<uint8_t>(num(dj.get("phy")));
        d.port = static_cast<uint8_t>(num(dj.get("port")));
        d.parent = static_cast<uint16_t>(num(dj.get("parent")));
        d.connector = dj.s("connector");
        d.type = static_cast<uint8_t>(num(dj.get("type")));
        d.inquiryFails = dj.flag("inquiryFails");
        d.gone = dj.flag("absent");
        d.listedTwice = dj.flag("listedTwice");
        d.namesDevice = dj.has("namesDevice") ? static_cast<int32_t>(num(dj.get("namesDevice"))) : -1;
        if (const Json *mj = dj.get("microcodeRefused"))
            for (const Json &m : mj->arr)
                d.microcodeRefused.push_back(static_cast<uint8_t>(num(&m)));
        d.pcie = dj.flag("pcie");
        d.vendor = dj.s("vendor", d.vendor);
        d.product = dj.s("product", d.product);
        d.productRev = dj.s("productRev", "");
        if (const Json *sj = dj.get("ses"))
            loadSes(d.handle, *sj);
        loadDrive(d, dj);
        loadEnclDevice(d, dj);
        loadLinks(d, dj);
        devices_.push_back(d);
    }
    for (const Json &ej : j.list("enclosures")) {
        Enclosure e;
        e.handle = static_cast<uint16_t>(num(ej.get("handle")));
        e.logicalId = num(ej.get("logicalId"));
        e.flags = static_cast<uint16_t>(num(ej.get("flags")));
        e.slots = static_cast<uint16_t>(num(ej.get("slots"), 8));
        e.sep = static_cast<uint16_t>(num(ej.get("sep")));
        e.level = static_cast<uint8_t>(num(ej.get("level")));
        e.chassisSlot = static_cast<uint8_t>(num(ej.get("chassisSlot")));
        e.position = static_cast<uint8_t>(num(ej.get("position")));
        e.flagsLater = ej.has("flagsLater") ? static_cast<int64_t>(num(ej.get("flagsLater"))) : -1;
        enclosures_.push_back(e);
    }
    for (const Json &ij : j.list("images")) {
        Bytes img(num(ij.get("size"), 0), 0);
        patch(img, ij);
        images_[static_cast<uint8_t>(num(ij.get("type"), 1))] = img;
    }
    for (const Json &fj : j.list("faults")) {
        Fault x;
        x.callback = fj.has("callback") ? static_cast<int64_t>(num(fj.get("callback"))) : -1;
        x.function = fj.has("function") ? static_cast<int64_t>(num(fj.get("function"))) : -1;
        x.action = fj.has("action") ? static_cast<int64_t>(num(fj.get("action"))) : -1;
        x.pageType = fj.has("pageType") ? static_cast<int64_t>(num(fj.get("pageType"))) : -1;
        x.pageNumber = fj.has("pageNumber") ? static_cast<int64_t>(num(fj.get("pageNumber"))) : -1;
        x.times = fj.has("times") ? static_cast<int>(num(fj.get("times"))) : -1;
        x.after = static_cast<int>(num(fj.get("after")));
        std::string e = fj.s("errno");
        x.err = e == "EAGAIN" ? EAGAIN : e == "EIO" ? EIO : static_cast<int>(num(fj.get("errno")));
        x.rc = static_cast<int>(static_cast<int64_t>(num(fj.get("rc"), x.err ? static_cast<uint64_t>(-1) : 0)));
        x.iocStatus = fj.has("iocStatus") ? static_cast<int64_t>(num(fj.get("iocStatus"))) : -1;
        x.logInfo = static_cast<uint32_t>(num(fj.get("logInfo")));
        x.noReply = fj.flag("noReply");
        x.at = fj.has("at") ? static_cast<int64_t>(num(fj.get("at"))) : -1;
        x.address = fj.has("address") ? static_cast<int64_t>(num(fj.get("address"))) : -1;
        x.device = fj.has("device") ? static_cast<int64_t>(num(fj.get("device"))) : -1;
        x.cdb = fj.has("cdb") ? static_cast<int64_t>(num(fj.get("cdb"))) : -1;
        x.cdbPage = fj.has("cdbPage") ? static_cast<int64_t>(num(fj.get("cdbPage"))) : -1;
        x.image = fj.has("image") ? static_cast<int64_t>(num(fj.get("image"))) : -1;
        x.istwi = fj.has("istwi") ? static_cast<int64_t>(num(fj.get("istwi"))) : -1;
        x.garbage = fj.flag("garbage");
        // "set" [[offset, width, value]], "text" [[offset, length, "text"]]
        // and "hex" [[offset, "hex"]] over the answer.
        for (const Json &e : fj.list("set"))
            if (e.arr.size() == 3) {
                Bytes v;
                put(v, 0, num(&e.arr[1]), num(&e.arr[2]));
                x.edits.emplace_back(static_cast<uint32_t>(num(&e.arr[0])), v);
            }
        for (const Json &e : fj.list("text"))
            if (e.arr.size() == 3) {
                Bytes v(num(&e.arr[1]), 0);
                std::memcpy(v.data(), e.arr[2].str.data(), std::min(v.size(), e.arr[2].str.size()));
                x.edits.emplace_back(static_cast<uint32_t>(num(&e.arr[0])), v);
            }
        for (const Json &e : fj.list("hex"))
            if (e.arr.size() == 2)
                x.edits.emplace_back(static_cast<uint32_t>(num(&e.arr[0])), unhex(e.arr[1].str));
        x.onReply = fj.flag("reply");
        x.cut = fj.has("short") ? static_cast<int64_t>(num(fj.get("short"))) : -1;
        x.scsiStatus = fj.has("scsiStatus") ? static_cast<int64_t>(num(fj.get("scsiStatus"))) : -1;
        for (const Json &b : fj.list("sense"))
            x.sense.push_back(static_cast<uint8_t>(num(&b)));
        x.descriptorSense = fj.flag("descriptor");
        faults_.push_back(x);
    }
    fired_.assign(faults_.size(), 0);
    seen_.assign(faults_.size(), 0);
    loadEvents(j);
    loadDiag(j);
    loadToolbox(j);
    loadLoopback(j);
    if (j.s("kind") == "ir")
        loadIr(j);
    return true;
}

bool onMainThread() { return syscall(SYS_gettid) == getpid(); }

const Entry *SimIoc::entry(uint64_t id) const {
    for (const Entry &e : table_)
        if (e.id == id)
            return &e;
    return nullptr;
}

const Fault *SimIoc::matchFault(uint64_t cb, const FaultMatch &m) {
    for (size_t i = 0; i < faults_.size(); ++i) {
        const Fault &f = faults_[i];
        if ((f.callback >= 0 && static_cast<uint64_t>(f.callback) != cb) ||
            (f.function >= 0 && f.function != m.function) || (f.action >= 0 && f.action != m.action) ||
            (f.pageType >= 0 && f.pageType != m.pageType) || (f.pageNumber >= 0 && f.pageNumber != m.pageNumber) ||
            (f.address >= 0 && f.address != m.address) || (f.device >= 0 && f.device != m.device) ||
            (f.cdb >= 0 && f.cdb != m.cdb) || (f.cdbPage >= 0 && f.cdbPage != m.cdbPage) ||
            (f.image >= 0 && f.image != m.image) || (f.istwi >= 0 && f.istwi != m.istwi))
            continue;
        if (f.at >= 0 && f.at != call_)
            continue;
        if (f.times >= 0 && fired_[i] >= f.times)
            continue;
        if (seen_[i]++ < f.after)
            continue;
        ++fired_[i];
        return &f;
    }
    return nullptr;
}

void SimIoc::run(Call &c) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "inst=%u\tcb=0x%llx", instance_, static_cast<unsigned long long>(c.id));
    c.journal = buf;
    // "at" numbers the main thread's calls only: a background thread asks on
    // a schedule of its own, between any two of them.
    call_ = onMainThread() ? static_cast<int64_t>(calls_++) : -1;
    if (c.id == 0x1b) {
        zmi(c);
        return;
    }
    const Fault *f = matchFault(c.id, FaultMatch());
    if (f && (f->rc || f->err)) {
        c.rc = f->rc;
        c.err = f->err;
        return;
    }
    callback(c);
    // The record after its 12-byte header is what the driver answered.
    if (f && !c.params.empty() && c.params[0].size() > 12)
        spoil(*f, c.params[0].data() + 12, static_cast<uint32_t>(c.params[0].size() - 12));
}

void SimIoc::spoil(const Fault &f, uint8_t *data, uint32_t len) {
    if (data == nullptr)
        return;
    if (f.garbage)
        std::memset(data, 0xFF, len);
    if (f.cut >= 0 && static_cast<uint64_t>(f.cut) < len)
        std::memset(data + f.cut, 0, len - static_cast<uint32_t>(f.cut));
    if (!f.onReply)
        edit(f, data, len);
}

void SimIoc::edit(const Fault &f, uint8_t *data, uint32_t len) {
    for (const auto &e : f.edits)
        for (size_t k = 0; k < e.second.size() && e.first + k < len; ++k)
            data[e.first + k] = e.second[k];
}

void SimIoc::callback(Call &c) {
    if (eventCallback(c))
        return;
    Bytes &p = c.params[0];
    switch (c.id) {
    case 0x10: // IOC information
        put(p, 0, 4, iocNumber_);
        std::memcpy(p.data() + 12, iocInfo_.data(), std::min<size_t>(80, p.size() - 12));
        break;
    case 0x11: // PCI information: as much of the configuration space as the record holds
        std::memcpy(p.data() + 12, pciConfig_.data(), std::min(pciConfig_.size(), p.size() - 12));
        break;
    case 0x1a:
        p[12] = driverParams_[0];
        p[13] = driverParams_[1];
        break;
    case 0x16:
        c.journal += "\treset=1";
        break;
    case 0x17: { // device handle to bus and target
        uint16_t h = static_cast<uint16_t>(get(p.data() + 20, 2));
        put(p, 12, 4, h);
        put(p, 16, 4, 0);
        for (const Device &d : devices_)
            if (d.handle == h && d.hostHidden) {
                put(p, 12, 4, 0xFFFFFFFFu);
                put(p, 16, 4, 0xFFFFFFFFu);
            }
        break;
    }
    default:
        if (c.params.size() == 2)
            diagnostic(c);
        break;
    }
}

Page *SimIoc::findPage(uint8_t t, uint8_t e, uint8_t n, uint32_t a) {
    for (Page &p : pages_)
        if (p.type == t && p.number == n && p.address == a && (t != 0x0F || p.ext == e))
            return &p;
    return nullptr;
}

std::string SimIoc::pageKey(const Page &p) const {
    char k[64];
    std::snprintf(k, sizeof k, "%u:%u.%u.%u.%u", instance_, p.type, p.ext, p.number, p.address);
    return k;
}

void SimIoc::exportState(std::map<std::string, Bytes> &out) const {
    for (const Page &p : pages_) {
        out[pageKey(p) + ":current"] = p.current;
        out[pageKey(p) + ":nvram"] = p.nvram;
    }
    exportRaid(out);
    exportPsoc(out);
    exportDiag(out);
}

void SimIoc::importState(const std::map<std::string, Bytes> &in) {
    for (Page &p : pages_) {
        auto c = in.find(pageKey(p) + ":current");
        if (c != in.end() && c->second.size() == p.current.size())
            p.current = c->second;
        auto n = in.find(pageKey(p) + ":nvram");
        if (n != in.end() && n->second.size() == p.nvram.size())
            p.nvram = n->second;
    }
    importRaid(in);
    importPsoc(in);
    importDiag(in);
}

// The driver copies the ZMI buffers in and out through the addresses of the
// 96-byte record, with the lengths the caller gave.
void SimIoc::zmi(Call &c) {
    const uint8_t *r = c.params[0].data();
    auto ptr = [&](size_t off) { return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(get(r + off, 8))); };
    uint8_t *reply = ptr(16), *dataIn = ptr(24), *dataOut = ptr(32);
    uint32_t replyLen = static_cast<uint32_t>(get(r + 48, 4)), inLen = static_cast<uint32_t>(get(r + 56, 4));
    uint32_t outLen = static_cast<uint32_t>(get(r + 64, 4)), words = static_cast<uint32_t>(get(r + 80, 4));
    const uint8_t *msg = ptr(88);
    Bytes req(msg, msg + static_cast<size_t>(words) * 4);
    if (req.size() < 4) {
        c.rc = -1;
        c.err = EINVAL;
        return;
    }
    const int fn = req[3];
    char buf[64];
    std::snprintf(buf, sizeof buf, "\tfn=0x%02x\ttimeout=%u", fn, static_cast<unsigned>(get(r + 12, 4)));
    c.journal += buf;
    FaultMatch m;
    m.function = fn;
    if (fn == 0x04 && req.size() >= 28) {
        m.action = req[0];
        m.pageType = (req[23] & 0x0F) == 0x0F ? req[6] : (req[23] & 0x0F);
        m.pageNumber = req[22];
        m.address = static_cast<int64_t>(get(req.data() + 24, 4));
    } else if (fn == 0x15 &&
               req.size() >= irlayout::action::VolDevHandle.offset + irlayout::action::VolDevHandle.size) {
        m.action = req[0];
        m.device = static_cast<int64_t>(irlayout::get(req.data(), req.size(), irlayout::action::VolDevHandle));
    } else if (fn == 0x15 || (fn == 0x1B && !req.empty())) {
        m.action = req[0];
    } else if ((fn == 0x00 || fn == 0x16) && req.size() > 0x40) {
        m.device = static_cast<int64_t>(get(req.data(), 2));
        m.cdb = req[0x40];
        m.cdbPage = req.size() > 0x42 ? req[0x42] : -1;
    } else if (fn == 0x12 && !req.empty()) {
        m.image = req[0];
    } else if (fn == 0x17 && req.size() >= 48 && req[0] == 3) {
        m.istwi = req[21];
    }
    const int action = m.action, pt = m.pageType, pn = m.pageNumber;
    const Fault *f = matchFault(0x1b, m);
    if (f && (f->rc || f->err)) {
        if (fn == 0x04) {
            std::snprintf(buf, sizeof buf, "\taction=%d\tpage=0x%02x.%d", action, pt, pn);
            c.journal += buf;
        } else if (fn == 0x15 && req.size() >= 6) { // the action the driver did not carry
            std::snprintf(buf, sizeof buf, "\traid=0x%02x\tvol=0x%x", req[0], req[4] | (req[5] << 8));
            c.journal += buf;
        }
        c.rc = f->rc;
        c.err = f->err;
        return;
    }
    if (f && f->noReply)
        return;
    Bytes rep(replyLen, 0);
    if (replyLen >= 4)
        rep[3] = static_cast<uint8_t>(fn);
    uint16_t status = 0;
    switch (fn) {
    case 0x03: // IOC FACTS
        std::memcpy(rep.data(), facts_.data(), std::min<size_t>(replyLen, facts_.size()));
        break;
    case 0x05: // PORT FACTS
        std::memcpy(rep.data(), portFacts_.data(), std::min<size_t>(replyLen, portFacts_.size()));
        break;
    case 0x04: {
        std::string j;
        config(req, rep.data(), replyLen, dataIn, inLen, dataOut, outLen, j, f);
        c.journal += j;
        if (replyLen >= 16)
            status = static_cast<uint16_t>(get(rep.data() + 14, 2));
        break;
    }
    case 0x12: { // FW UPLOAD
        uint8_t type = req.size() > 0 ? req[0] : 0;
        uint32_t off = req.size() >= 32 ? static_cast<uint32_t>(get(req.data() + 24, 4)) : 0;
        uint32_t size = req.size() >= 32 ? static_cast<uint32_t>(get(req.data() + 28, 4)) : 0;
        std::snprintf(buf, sizeof buf, "\timage=%u\toffset=%u\tsize=%u", type, off, size);
        c.journal += buf;
        auto it = images_.find(type);
        if (it == images_.end()) {
            status = 0x0007;
        } else {
            const Bytes &img = it->second;
            if (replyLen >= 24)
                put(rep, 20, 4, img.size());
            if (off > img.size()) {
                status = 0x0007;
            } else {
                size_t n = std::min<size_t>({size, inLen, img.size() - off});
                if (n && dataIn)
                    std::memcpy(dataIn, img.data() + off, n);
            }
        }
        break;
    }
    case 0x16: // RAID SCSI IO pass-through (IR firmware), to a member's handle
        if (!ir_) {
            status = 0x0001;
            break;
        }
        [[fallthrough]];
    case 0x00: { // SCSI IO
        std::string j;
        uint8_t *sense = ptr(40);
        const uint32_t senseLen = static_cast<uint32_t>(get(r + 72, 4));
        scsiIo(req, rep.data(), replyLen, dataIn, inLen, sense, senseLen, j, status, dataOut, outLen);
        c.journal += j;
        if (f && f->scsiStatus >= 0 && replyLen > 13) { // a bare status (BUSY...), no sense data
            rep[12] = static_cast<uint8_t>(f->scsiStatus);
            rep[13] = 0;
            c.journal += "\tscsi=fault";
        } else if (f && f->sense.size() == 3 && replyLen > 13) {
            rep[12] = 2;
            rep[13] = 0x01;
            const uint8_t fixed[18] = {0x70, 0, f->sense[0], 0, 0, 0, 0, 10, 0, 0, 0, 0, f->sense[1], f->sense[2]};
            // Descriptor format: key, ASC and ASCQ in bytes 1 to 3, no descriptors.
            const uint8_t descriptor[18] = {0x72, f->sense[0], f->sense[1], f->sense[2]};
            if (sense)
                std::memcpy(sense, f->descriptorSense ? descriptor : fixed, std::min<size_t>(senseLen, sizeof fixed));
            c.journal += "\tscsi=fault";
        }
        break;
    }
    case 0x15: { // RAID ACTION
        std::string j;
        if (f && f->iocStatus >= 0) // refused: nothing changes
            std::snprintf(buf, sizeof buf, "\traid=0x%02x\tvol=0x%x\trefused=1", req[0],
                          req.size() >= 6 ? req[4] | (req[5] << 8) : 0),
                j = buf;
        else
            status = ir_ ? raidAction(req, rep, dataOut, outLen, j) : 0x0001;
        c.journal += j;
        break;
    }
    case 0x1A:   // SMP PASSTHROUGH
    case 0x1C:   // SATA PASSTHROUGH
    case 0x33: { // NVMe ENCAPSULATED (IT firmware)
        std::string j;
        status = ir_ ? (fn == 0x33 ? 0x0001 : passThrough(fn, req, rep, dataIn, inLen, j))
                     : itPassThrough(fn, req, rep, dataIn, inLen, dataOut, outLen, ptr(40),
                                     static_cast<uint32_t>(get(r + 72, 4)), j);
        c.journal += j;
        break;
    }
    case 0x09:   // FW DOWNLOAD
    case 0x17: { // TOOLBOX
        std::string j;
        if (f && f->iocStatus >= 0)
            j = "\trefused=1";
        else if (!ir_ && fn == 0x09) // the IT firmware's download (SimIocFlash.cpp)
            fwDownload(req, dataOut, outLen, j, status);
        else if (!ir_ && fn == 0x17 && !req.empty() && (req[0] == 3 || req[0] == 9)) // SimIocToolbox.cpp
            status = toolbox(req, rep, dataIn, inLen, dataOut, outLen, j);
        else
            status = ir_ || fn == 0x17 ? firmwareMessage(fn, req, dataOut, outLen, j) : 0x0001;
        c.journal += j;
        break;
    }
    case 0x18: { // SCSI ENCLOSURE PROCESSOR (the IR firmware's in SimIocIrPd.cpp)
        std::string j;
        status = ir_ ? irSepRequest(req, rep, j) : sepRequest(req, rep, j);
        c.journal += j;
        break;
    }
    case 0x1B: { // IO UNIT CONTROL
        std::snprintf(buf, sizeof buf, "\toperation=0x%02x\tphy=%u", req[0], req.size() > 14 ? req[14] : 0u);
        c.journal += buf;
        if (!(f && f->iocStatus >= 0)) {
            clearEventCounters(req[0], c.journal);
            phyLoopback(req[0], req.size() > 14 ? req[14] : 0, c.journal);
        }
        break;
    }
    default:
        status = 0x0001; // invalid function
        break;
    }
    if (f && f->iocStatus >= 0) {
        status = static_cast<uint16_t>(f->iocStatus);
        if (replyLen >= 20)
            put(rep, 16, 4, f->logInfo);
    }
    if (replyLen >= 16)
        put(rep, 14, 2, status);
    if (f && f->onReply)
        edit(*f, rep.data(), replyLen);
    std::snprintf(buf, sizeof buf, "\tioc=0x%04x", status);
    c.journal += buf;
    if (reply && replyLen)
        std::memcpy(reply, rep.data(), replyLen);
    if (f)
        spoil(*f, dataIn, inLen);
}

void SimIoc::config(const Bytes &req, uint8_t *reply, uint32_t replyLen, uint8_t *dataIn, uint32_t inLen,
                    const uint8_t *dataOut, uint32_t outLen, std::string &j, const Fault *f) {
    if (req.size() < 28 || replyLen < 24) {
        if (replyLen >= 16)
            reply[14] = 0x07;
        return;
    }
    const uint8_t action = req[0];
    const bool extended = (req[23] & 0x0F) == 0x0F;
    const uint8_t type = extended ? 0x0F : (req[23] & 0x0F), ext = req[6], number = req[22];
    const uint32_t address = static_cast<uint32_t>(get(req.data() + 24, 4));
    char buf[96];
    std::snprintf(buf, sizeof buf, "\taction=%u\tpage=0x%02x.%u\taddr=0x%x", action, extended ? ext : type, number,
                  address);
    j += buf;
    std::memcpy(reply, req.data(), 8);
    uint16_t status = 0;
    Page *p = findPage(type, ext, number, address);
    Page generated;
    if (!p && extended && topologyPage(ext, number, address, action, generated))
        p = &generated;
    if (!p && extended && drivePage(ext, number, address, generated))
        p = &generated;
    if (!p && ir_ && raidPage(type, ext, number, address, generated))
        p = &generated;
    if (f && f->iocStatus >= 0) {
        status = static_cast<uint16_t>(f->iocStatus);
    } else if (!p) {
        status = 0x0022;
    } else {
        std::memcpy(reply + 20, p->current.data(), 4);
        if (extended) {
            reply[4] = static_cast<uint8_t>(p->current.size() / 4);
            reply[5] = static_cast<uint8_t>((p->current.size() / 4) >> 8);
            reply[6] = p->ext;
        }
        const size_t len = p->current.size();
        size_t asked = extended ? static_cast<size_t>(get(req.data() + 4, 2)) * 4 : static_cast<size_t>(req[21]) * 4;
        Bytes *copy = nullptr;
        switch (action) {
        case 0:
            break;
        case 1:
            copy = &p->current;
            break;
        case 5:
            copy = &p->dflt;
            break;
        case 6:
            copy = &p->nvram;
            break;
        case 3:
            p->current = p->dflt;
            p->nvram = p->dflt;
            dirty_ = true;
            copy = &p->current;
            break;
        case 2:
        case 4:
            if (p->readOnly || !dataOut) {
                status = 0x0025;
            } else {
                Bytes &dst = action == 2 ? p->current : p->nvram;
                size_t n = std::min<size_t>(outLen, len);
                std::memcpy(dst.data() + 4, dataOut + 4, n > 4 ? n - 4 : 0);
                dirty_ = true;
                j += "\twrote=" + std::to_string(n) + "\tdata=" + hex(dst.data(), len);
            }
            break;
        default:
            status = 0x0020;
            break;
        }
        if (copy && dataIn) {
            size_t n = std::min({asked ? asked : len, static_cast<size_t>(inLen), len});
            std::memcpy(dataIn, copy->data(), n);
        }
    }
    reply[14] = static_cast<uint8_t>(status);
    reply[15] = static_cast<uint8_t>(status >> 8);
    if (f && f->iocStatus >= 0) {
        for (int i = 0; i < 4; ++i)
            reply[16 + i] = static_cast<uint8_t>(f->logInfo >> (8 * i));
    }
}

bool SimIoc::topologyPage(uint8_t ext, uint8_t number, uint32_t address, uint8_t action, Page &out) const {
    if (number != 0 || (ext != 0x12 && ext != 0x15 && ext != 0x1D))
        return false;
    const uint32_t form = address >> 28;
    const uint16_t handle = static_cast<uint16_t>(address & 0xFFFF);
    out.type = 0x0F;
    out.ext = ext;
    out.number = 0;
    out.address = address;
    out.attr = 0;
    if (ext == 0x12 || ext == 0x1D) {
        const bool pcie = ext == 0x1D;
        const auto keep = [pcie](const Device &d) { return d.pcie == pcie && !d.gone; };
        const Device *pick = pickByHandle(devices_, form, 2, handle, keep);
        // A device listed twice: in each walk (from handle 0xFFFF) the page
        // after its own is its own once more (the read moves the walk on, the
        // header alone does not).
        if (form == 0 && handle == 0xFFFF && action == 1)
            for (const Device &d : devices_)
                d.repeated = false;
        const Device *again = form == 0 ? pickByHandle(devices_, 2, 2, handle, keep) : nullptr;
        if (again && again->listedTwice) {
            if (!again->repeated)
                pick = again;
            if (action == 1)
                again->repeated = true;
        }
        // A record naming another device: the page by handle is that one's.
        if (pick && form == 2 && pick->namesDevice >= 0)
            if (const Device *other = pickByHandle(devices_, 2, 2, static_cast<uint16_t>(pick->namesDevice), keep))
                pick = other;
        if (!pick)
            return false;
        using namespace layout;
        const Layout &l = pcie ? kPcieDevice0 : kSasDevice0;
        Bytes b = blank(l);
        set(b, l, "Slot", pick->slot);
        set(b, l, "EnclosureHandle", pick->enclosure);
        set(b, l, pcie ? "WWID" : "SASAddress", pick->sas);
        set(b, l, "ParentDevHandle", pick->parent);
        set(b, l, pcie ? "PortNum" : "PhyNum", pick->phy);
        set(b, l, "AccessStatus", pick->access);
        set(b, l, "DevHandle", pick->handle);
        set(b, l, "DeviceInfo", pick->deviceInfo);
        set(b, l, "PhysicalPort", pick->port);
        setBytes(b, l, "ConnectorName", pick->connector.data(), pick->connector.size());
        if (pcie)
            pcieFields(*pick, b);
        out.current = b;
    } else {
        const Enclosure *pick = pickByHandle(enclosures_, form, 1, handle, [](const Enclosure &) { return true; });
        if (!pick)
            return false;
        using namespace layout;
        const Layout &l = kSasEnclosure0;
        Bytes b = blank(l);
        set(b, l, "EnclosureLogicalID", pick->logicalId);
        // A position that settles: the flags change from the second read of the page by handle on.
        const bool later = form == 1 && pick->flagsLater >= 0 && (action == 1 ? pick->byHandle++ : pick->byHandle) >= 1;
        set(b, l, "Flags", later ? static_cast<uint16_t>(pick->flagsLater) : pick->flags);
        set(b, l, "EnclosureHandle", pick->handle);
        set(b, l, "NumSlots", pick->slots);
        set(b, l, "ChassisSlot", pick->chassisSlot);
        set(b, l, "EnclosureLevel", pick->level);
        set(b, l, "SEPDevHandle", pick->sep);
        set(b, l, "Position", pick->position);
        out.current = b;
    }
    setConfigHeader(out, out.current);
    out.nvram = out.dflt = out.current;
    return true;
}

void SimIoc::scsiIo(const Bytes &req, uint8_t *reply, uint32_t replyLen, uint8_t *dataIn, uint32_t inLen,
                    uint8_t *sense, uint32_t senseLen, std::string &j, uint16_t &status, const uint8_t *dataOut,
                    uint32_t outLen) {
    if (req.size() < 0x50 || replyLen < 24) {
        status = 0x0007;
        return;
    }
    const uint16_t handle = static_cast<uint16_t>(get(req.data(), 2));
    const uint32_t length = static_cast<uint32_t>(get(req.data() + 0x1C, 4));
    const uint8_t *cdb = req.data() + 0x40;
    char buf[96];
    std::snprintf(buf, sizeof buf, "\tdev=0x%x\tcdb=%s\tlen=%u", handle, hex(cdb, 6).c_str(), length);
    j += buf;
    const Device *d = nullptr;
    for (const Device &x : devices_)
        if (x.handle == handle && !x.gone)
            d = &x;
    if (!d) {
        status = 0x0043;
        return;
    }
    auto checkCondition = [&](uint8_t key, uint8_t asc) {
        reply[12] = 2;
        reply[13] = 0x01;
        uint8_t s[18] = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, 0};
        if (sense)
            std::memcpy(sense, s, std::min<size_t>(senseLen, sizeof s));
        status = 0;
    };
    // IR firmware reports a good read that moved fewer bytes than asked as a data underrun.
    auto underrun = [&] {
        const uint32_t moved = static_cast<uint32_t>(get(reply + 20, 4));
        if (ir_ && status == 0 && reply[12] == 0 && moved && moved < length)
            status = 0x0045;
    };
    if (cdb[0] == 0x00) // TEST UNIT READY: the device is ready
        return;
    if ((cdb[0] == 0x1C || cdb[0] == 0x1D) &&
        sesCommand(handle, cdb, dataIn, inLen, dataOut, outLen, reply, sense, senseLen, j)) {
        underrun();
        return;
    }
    if (cdb[0] == 0x12 && !(cdb[1] & 1) && !d->inquiryFails) {
        Bytes data(96, 0);
        data[0] = d->type;
        data[2] = 6;
        data[4] = 91;
        std::memcpy(data.data() + 8, d->vendor.data(), std::min<size_t>(8, d->vendor.size()));
        std::memcpy(data.data() + 16, d->product.data(), std::min<size_t>(16, d->product.size()));
        std::memcpy(data.data() + 32, d->productRev.data(), std::min<size_t>(4, d->productRev.size()));
        dataInReply(data, length, reply, dataIn, inLen);
        underrun();
        return;
    }
    if (cdb[0] == 0x12 && (cdb[1] & 1) && cdb[2] == 0x83 && ir_) { // device identification (IR firmware)
        const Bytes data = vpd83(*d);
        dataInReply(data, length, reply, dataIn, inLen);
        underrun();
        return;
    }
    if (cdb[0] == 0xA1 && cdb[9] == 0xEC && (d->deviceInfo & 0x280)) { // ATA IDENTIFY DEVICE of a SATA drive
        dataInReply(ataIdentify(*d), length, reply, dataIn, inLen);
        underrun();
        return;
    }
    if ((cdb[0] == 0x3B || (cdb[0] == 0xA1 && cdb[9] == 0x92)) &&
        microcodeCommand(*d, cdb, static_cast<uint32_t>(get(req.data() + 0x3C, 4)), dataOut, outLen, length, reply,
                         sense, senseLen, j, status))
        return;
    if (ir_ && irScsi(*d, cdb, dataIn, inLen, length, reply)) {
        underrun();
        return;
    }
    if (!ir_ && enclDeviceCommand(*d, cdb, length, reply, dataIn, inLen, dataOut, outLen, j))
        return;
    if (!ir_ && driveCommand(*d, cdb, req[0x35], length, reply, dataIn, inLen, sense, senseLen, j))
        return;
    checkCondition(5, cdb[0] == 0x12 ? 0x24 : 0x20);
}

bool SimIoc::setPresent(uint16_t handle, bool present) {
    for (Device &d : devices_)
        if (d.handle == handle) {
            d.gone = !present;
            return true;
        }
    return false;
}

bool SimIoc::setRevision(uint16_t handle, const std::string &revision) {
    for (Device &d : devices_)
        if (d.handle == handle) {
            d.productRev = revision;
            return true;
        }
    return false;
}

} // namespace esxisim
