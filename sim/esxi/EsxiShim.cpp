// The management-user, compatibility and name helpers of the hypervisor's user
// libraries, served by simulated driver instances. It acts only inside a test
// root: its folder is $ESXI_SIM_DIR, else $KELVRA_TEST_ROOT/esxisim; with
// neither, no driver instance exists.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "SimIoc.h"

#define SIM_API extern "C" __attribute__((visibility("default")))

namespace esxisim {
namespace {

using parvelsim::Json;

struct Open {
    SimIoc *ioc = nullptr;
    bool begun = false;
    uint64_t cookie = 0;
    void (*upcall)(uint64_t, uint64_t) = nullptr;
};

struct Shim {
    std::mutex m;
    std::string dir, scenarioPath;
    struct timespec mtime {};
    off_t size = -1;
    std::vector<std::unique_ptr<SimIoc>> iocs;
    std::vector<Open> handles; // handle n is handles[n - 1]
    std::string loadError;
    std::string console; // "service": in the service console

    std::mutex qm;
    std::condition_variable qcv;
    std::deque<uint64_t> queue;
    bool stop = false;
    std::thread worker;

    ~Shim() {
        {
            std::lock_guard<std::mutex> g(qm);
            stop = true;
        }
        qcv.notify_all();
        if (worker.joinable())
            worker.join();
    }
};

void stopWorker();

// Lives until the process ends: a library's clean-up at exit may still close
// its handles after the static objects are gone. The worker stops at exit.
Shim &shim() {
    static Shim *s = [] {
        Shim *p = new Shim;
        std::atexit(stopWorker);
        return p;
    }();
    return *s;
}

void stopWorker() {
    Shim &s = shim();
    {
        std::lock_guard<std::mutex> g(s.qm);
        s.stop = true;
    }
    s.qcv.notify_all();
    if (s.worker.joinable())
        s.worker.join();
}

std::string simDir() {
    const char *d = std::getenv("ESXI_SIM_DIR");
    if (d && *d)
        return d;
    const char *r = std::getenv("KELVRA_TEST_ROOT");
    if (r && *r)
        return std::string(r) + "/esxisim";
    return "";
}

void journal(Shim &s, const std::string &line) {
    if (s.dir.empty())
        return;
    std::ofstream out(s.dir + "/journal.log", std::ios::app);
    out << line << "\n";
}

// The end of the line of a call made on another thread than the process's
// main one (a library's monitor or event thread, an upcall).
std::string callerField() { return onMainThread() ? "" : "\tthread=other"; }

void loadState(Shim &s) {
    std::ifstream in(s.dir + "/state.json");
    if (!in)
        return;
    std::stringstream ss;
    ss << in.rdbuf();
    Json j;
    std::string err;
    if (!parvelsim::parseJson(ss.str(), j, err))
        return;
    std::map<std::string, Bytes> pages;
    if (const Json *p = j.get("pages"))
        for (const auto &kv : p->obj)
            pages[kv.first] = unhex(kv.second.str);
    for (auto &ioc : s.iocs)
        ioc->importState(pages);
}

void saveState(Shim &s) {
    bool any = false;
    for (auto &ioc : s.iocs)
        any = any || ioc->dirty();
    if (!any || s.dir.empty())
        return;
    std::map<std::string, Bytes> pages;
    for (auto &ioc : s.iocs) {
        ioc->exportState(pages);
        ioc->clearDirty();
    }
    Json root;
    root.kind = Json::Object;
    Json p;
    p.kind = Json::Object;
    for (const auto &kv : pages) {
        Json v;
        v.kind = Json::String;
        v.str = hex(kv.second.data(), kv.second.size());
        p.obj.emplace_back(kv.first, v);
    }
    root.obj.emplace_back("pages", p);
    std::string tmp = s.dir + "/state.json.tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << parvelsim::writeJson(root);
    }
    std::rename(tmp.c_str(), (s.dir + "/state.json").c_str());
    std::map<std::string, std::string> files;
    for (auto &ioc : s.iocs)
        ioc->exportFiles(files);
    for (const auto &f : files) {
        const std::string ftmp = s.dir + "/" + f.first + ".tmp";
        {
            std::ofstream out(ftmp, std::ios::trunc);
            out << f.second;
        }
        std::rename(ftmp.c_str(), (s.dir + "/" + f.first).c_str());
    }
}

// (Re)reads the scenario when it changed; open handles stay with the old instances.
void refresh(Shim &s) {
    std::string dir = simDir();
    std::string path = dir.empty() ? "" : dir + "/scenario.json";
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        if (!s.scenarioPath.empty() || s.size != -1) {
            s.iocs.clear();
            s.handles.clear();
        }
        s.dir = dir;
        s.scenarioPath.clear();
        s.size = -1;
        s.console.clear();
        return;
    }
    if (path == s.scenarioPath && st.st_size == s.size && st.st_mtim.tv_sec == s.mtime.tv_sec &&
        st.st_mtim.tv_nsec == s.mtime.tv_nsec)
        return;
    s.dir = dir;
    s.scenarioPath = path;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.iocs.clear();
    s.handles.clear();
    s.loadError.clear();
    s.console.clear();
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    Json j;
    if (!parvelsim::parseJson(ss.str(), j, s.loadError)) {
        journal(s, "scenario error: " + s.loadError);
        return;
    }
    s.console = j.s("console");
    for (const Json &ij : j.list("instances")) {
        auto ioc = std::make_unique<SimIoc>();
        std::string why;
        if (!ioc->load(ij, why)) {
            journal(s, "scenario error: " + why);
            s.iocs.clear();
            return;
        }
        s.iocs.push_back(std::move(ioc));
    }
    loadState(s);
}

} // namespace

std::vector<HostVolume> volumesAt(uint32_t bus, uint32_t device, uint32_t function) {
    Shim &s = shim();
    std::lock_guard<std::mutex> g(s.m);
    refresh(s);
    std::vector<HostVolume> out;
    for (auto &ioc : s.iocs)
        if (ioc->atPci(bus, device, function)) {
            const std::vector<HostVolume> v = ioc->activeVolumes();
            out.insert(out.end(), v.begin(), v.end());
        }
    return out;
}

int controlDeviceCall(uint32_t port, uint64_t callbackId, unsigned long request, Bytes &record, int &err) {
    Shim &s = shim();
    std::lock_guard<std::mutex> g(s.m);
    refresh(s);
    for (auto &ioc : s.iocs) {
        if (!ioc->legacy() || ioc->instance() != port)
            continue;
        Call c;
        c.id = callbackId;
        c.params.push_back(record);
        ioc->run(c);
        if (c.rc == 0)
            record = c.params[0];
        char code[32];
        std::snprintf(code, sizeof code, "\tioctl=0x%lx", request);
        journal(s, c.journal + code + "\trc=" + std::to_string(c.rc) + (c.err == EAGAIN ? "\terrno=EAGAIN" : "") +
                       callerField());
        saveState(s);
        err = c.rc != 0 ? (c.err ? c.err : EIO) : 0;
        return c.rc;
    }
    err = ENODEV;
    return -1;
}

namespace {

Open *lookup(Shim &s, uint64_t h) {
    if (h == 0 || h > s.handles.size() || !s.handles[h - 1].ioc)
        return nullptr;
    return &s.handles[h - 1];
}

uint64_t rd(const uint8_t *p, size_t w) {
    uint64_t v = 0;
    for (size_t i = 0; i < w; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// Compares the caller's signature, read by its byte layout, with what the
// driver declares. Returns an empty text when they agree.
std::string compare(const uint8_t *sig, const SimIoc &ioc, void (**upcall)(uint64_t, uint64_t)) {
    if (rd(sig, 4) != ioc.version())
        return "version";
    if (std::strncmp(reinterpret_cast<const char *>(sig + 36), ioc.vendor().c_str(), 32) != 0)
        return "vendor";
    uint32_t count = static_cast<uint32_t>(rd(sig + 68, 4));
    if (count != ioc.table().size())
        return "callback count";
    const uint8_t *table = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(rd(sig + 72, 8)));
    if (!table)
        return "callback table";
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *e = table + 64 * i;
        const Entry &want = ioc.table()[i];
        if (rd(e, 4) != want.location || e[16] != want.synchronous || e[17] != want.numParams ||
            rd(e + 56, 8) != want.id)
            return "callback " + std::to_string(i);
        for (int k = 0; k < 4; ++k)
            if ((k < want.numParams && rd(e + 20 + 4 * k, 4) != want.sizes[k]) ||
                ((k < want.numParams || (k == 0 && want.numParams == 0)) && rd(e + 36 + 4 * k, 4) != want.types[k]))
                return "callback " + std::to_string(i) + " parameter " + std::to_string(k);
        if (want.location == 2) {
            *upcall = reinterpret_cast<void (*)(uint64_t, uint64_t)>(static_cast<uintptr_t>(rd(e + 8, 8)));
            if (!*upcall)
                return "user callback";
        }
    }
    return "";
}

void worker(Shim *s) {
    for (;;) {
        uint64_t h;
        {
            std::unique_lock<std::mutex> g(s->qm);
            s->qcv.wait(g, [&] { return s->stop || !s->queue.empty(); });
            if (s->stop)
                return;
            h = s->queue.front();
            s->queue.pop_front();
        }
        void (*fn)(uint64_t, uint64_t) = nullptr;
        uint64_t cookie = 0;
        {
            std::lock_guard<std::mutex> g(s->m);
            if (Open *o = lookup(*s, h)) {
                fn = o->upcall;
                cookie = o->cookie;
                journal(*s, "inst=" + std::to_string(o->ioc->instance()) + "\tupcall=0x18");
            }
        }
        if (fn)
            fn(cookie, 0);
    }
}

} // namespace
} // namespace esxisim

using namespace esxisim;

SIM_API int vmk_NameFormat(void *name, const char *format, ...) {
    if (!name || !format)
        return EINVAL;
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(static_cast<char *>(name), 32, format, ap);
    va_end(ap);
    return n < 0 || n >= 32 ? ENAMETOOLONG : 0;
}

SIM_API int vmk_NameInitialize(void *name, const char *text) {
    if (!name || !text)
        return EINVAL;
    std::memset(name, 0, 32);
    size_t n = std::strlen(text);
    if (n >= 32)
        return ENAMETOOLONG;
    std::memcpy(name, text, n);
    return 0;
}

SIM_API int vmk_MgmtUserInit(void *signature, uint64_t cookie, uint64_t *handle) {
    if (!signature || !handle) {
        errno = EINVAL;
        return -1;
    }
    Shim &s = shim();
    std::lock_guard<std::mutex> g(s.m);
    refresh(s);
    const uint8_t *sig = static_cast<const uint8_t *>(signature);
    char name[33];
    std::memcpy(name, sig + 4, 32);
    name[32] = 0;
    for (auto &ioc : s.iocs) {
        // A legacy driver has no management interface.
        if (ioc->name() != name || ioc->legacy())
            continue;
        void (*upcall)(uint64_t, uint64_t) = nullptr;
        std::string diff = compare(sig, *ioc, &upcall);
        if (!diff.empty()) {
            journal(s, "inst=" + std::to_string(ioc->instance()) + "\tinit=mismatch\twhat=" + diff);
            errno = EINVAL;
            return -1;
        }
        Open o;
        o.ioc = ioc.get();
        o.cookie = cookie;
        o.upcall = upcall;
        s.handles.push_back(o);
        *handle = s.handles.size();
        journal(s, "inst=" + std::to_string(ioc->instance()) + "\tinit=ok");
        return 0;
    }
    errno = ENOENT;
    return -1;
}

SIM_API int vmk_MgmtUserBegin(uint64_t handle) {
    Shim &s = shim();
    std::lock_guard<std::mutex> g(s.m);
    Open *o = lookup(s, handle);
    if (!o || o->ioc->beginFails()) {
        errno = EINVAL;
        return -1;
    }
    o->begun = true;
    journal(s, "inst=" + std::to_string(o->ioc->instance()) + "\tbegin=ok");
    std::lock_guard<std::mutex> q(s.qm);
    if (!s.worker.joinable())
        s.worker = std::thread(worker, &s);
    return 0;
}

SIM_API int vmk_MgmtUserDestroy(uint64_t handle) {
    Shim &s = shim();
    std::lock_guard<std::mutex> g(s.m);
    Open *o = lookup(s, handle);
    if (!o) {
        errno = EINVAL;
        return -1;
    }
    journal(s, "inst=" + std::to_string(o->ioc->instance()) + "\tdestroy=ok");
    o->ioc = nullptr;
    return 0;
}

SIM_API int vmk_MgmtUserCallbackInvokeInt(uint64_t handle, uint64_t, uint64_t callbackId, uint32_t numParams, ...) {
    Shim &s = shim();
    std::lock_guard<std::mutex> g(s.m);
    Open *o = lookup(s, handle);
    const Entry *e = o ? o->ioc->entry(callbackId) : nullptr;
    if (!o || !o->begun || !e || e->location != 1 || numParams != e->numParams) {
        errno = EINVAL;
        return -1;
    }
    va_list ap;
    va_start(ap, numParams);
    std::vector<uint8_t *> user;
    Call c;
    c.id = callbackId;
    for (uint32_t i = 0; i < numParams; ++i) {
        uint8_t *p = va_arg(ap, uint8_t *);
        user.push_back(p);
        // The kernel copies in exactly the declared size.
        c.params.emplace_back(p, p + e->sizes[i]);
    }
    va_end(ap);
    o->ioc->run(c);
    if (c.rc == 0)
        for (uint32_t i = 0; i < numParams; ++i)
            std::memcpy(user[i], c.params[i].data(), e->sizes[i]);
    journal(s, c.journal + "\trc=" + std::to_string(c.rc) + (c.err == EAGAIN ? "\terrno=EAGAIN" : "") + callerField());
    saveState(s);
    if (c.rc != 0)
        errno = c.err ? c.err : EIO;
    return c.rc;
}

SIM_API int VmkuserCompat_InCOS(int *inCos) {
    if (!inCos)
        return EINVAL;
    Shim &s = shim();
    std::lock_guard<std::mutex> g(s.m);
    refresh(s);
    *inCos = s.console == "service" ? 1 : 0;
    return 0;
}

// Test hook: has the driver of `instance` call up into the library, on the
// shim's own thread. 0 when queued.
SIM_API int esxisim_upcall(uint32_t instance) {
    Shim &s = shim();
    uint64_t h = 0;
    {
        std::lock_guard<std::mutex> g(s.m);
        for (size_t i = 0; i < s.handles.size(); ++i)
            if (s.handles[i].ioc && s.handles[i].begun && s.handles[i].upcall &&
                s.handles[i].ioc->instance() == instance)
                h = i + 1;
    }
    if (!h)
        return ENOENT;
    {
        std::lock_guard<std::mutex> q(s.qm);
        s.queue.push_back(h);
    }
    s.qcv.notify_all();
    return 0;
}

// Test hook: the IOC of `instance` reports a driver event (a 200-byte record);
// the driver queues it when its type is enabled. 0 when queued.
SIM_API int esxisim_post_event(uint32_t instance, const uint8_t *record, uint32_t length) {
    Shim &s = shim();
    std::lock_guard<std::mutex> g(s.m);
    for (auto &ioc : s.iocs)
        if (ioc->instance() == instance) {
            std::string line;
            Bytes rec(record, record + std::min<uint32_t>(length, 200));
            const bool queued = ioc->postEvent(rec, line);
            journal(s, line);
            return queued ? 0 : EAGAIN;
        }
    return ENOENT;
}

// Test hook: the firmware of `instance` writes one entry (48 bytes) to its log page 0.
SIM_API int esxisim_post_log(uint32_t instance, const uint8_t *entry, uint32_t length) {
    Shim &s = shim();
    std::lock_guard<std::mutex> g(s.m);
    for (auto &ioc : s.iocs)
        if (ioc->instance() == instance) {
            std::string line;
            const bool ok = ioc->postLogEntry(Bytes(entry, entry + std::min<uint32_t>(length, 48)), line);
            journal(s, line);
            saveState(s);
            return ok ? 0 : ENOENT;
        }
    return ENOENT;
}

// Test hooks: the SES processor of device `handle` changes a status element
// byte, or refuses a page read (not the configuration page) after `skip` others.
SIM_API int esxisim_ses_status(uint32_t instance, uint16_t handle, uint32_t offset, uint8_t value) {
    Shim &s = shim();
    std::lock_guard<std::mutex> g(s.m);
    for (auto &ioc : s.iocs)
        if (ioc->instance() == instance)
            return ioc->sesStatusByte(handle, offset, value) ? 0 : ENOENT;
    return ENOENT;
}

SIM_API int esxisim_ses_refuse(uint32_t instance, uint16_t handle, uint8_t key, uint8_t asc, uint32_t skip) {
    Shim &s = shim();
    std::lock_guard<std::mutex> g(s.m);
    for (auto &ioc : s.iocs)
        if (ioc->instance() == instance)
            return ioc->sesRefuseNext(handle, key, asc, skip) ? 0 : ENOENT;
    return ENOENT;
}

// Test hook: device `handle` is pulled (present 0) or put back (1).
SIM_API int esxisim_set_present(uint32_t instance, uint16_t handle, int present) {
    Shim &s = shim();
    std::lock_guard<std::mutex> g(s.m);
    for (auto &ioc : s.iocs)
        if (ioc->instance() == instance)
            return ioc->setPresent(handle, present != 0) ? 0 : ENOENT;
    return ENOENT;
}

// Test hook: device `handle` reports another product revision from now on.
SIM_API int esxisim_set_revision(uint32_t instance, uint16_t handle, const char *revision) {
    Shim &s = shim();
    std::lock_guard<std::mutex> g(s.m);
    for (auto &ioc : s.iocs)
        if (ioc->instance() == instance)
            return ioc->setRevision(handle, revision ? revision : "") ? 0 : ENOENT;
    return ENOENT;
}
