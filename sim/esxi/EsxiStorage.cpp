// The hypervisor's storage, compatibility-rescan and status helpers: host
// adapters by PCI location, their active devices with VPD page 0x83 and
// paths, and adapter rescans. Read from hostdisks.json in the simulator's
// folder; rescans are journalled. A rescan finds the disks of the active
// volumes of the IR controller behind the adapter, and drops those of
// volumes that are gone: they are kept in hostdisks.json, marked with their
// volume's handle, each with a blank device node under the test root's
// /dev/disks.
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MiniJson.h"
#include "SimIoc.h"

#define SIM_API extern "C" __attribute__((visibility("default")))

namespace {

using parvelsim::Json;

std::string simDir() {
    const char *d = std::getenv("ESXI_SIM_DIR");
    if (d && *d)
        return d;
    const char *r = std::getenv("KELVRA_TEST_ROOT");
    if (r && *r)
        return std::string(r) + "/esxisim";
    return "";
}

uint64_t num(const Json *v, uint64_t dflt = 0) {
    if (!v)
        return dflt;
    if (v->kind == Json::Number)
        return static_cast<uint64_t>(v->num);
    if (v->kind == Json::String)
        return std::strtoull(v->str.c_str(), nullptr, 0);
    return dflt;
}

// The host's view, read afresh by every call (tests change it between calls).
bool hostDisks(Json &root) {
    std::string text;
    const std::string dir = simDir();
    return !dir.empty() && parvelsim::readFile(dir + "/hostdisks.json", text) && [&] {
        std::string why;
        return parvelsim::parseJson(text, root, why);
    }();
}

const Json *adapterByName(const Json &root, const char *name) {
    for (const Json &a : root.list("adapters"))
        if (name && a.s("name") == name)
            return &a;
    return nullptr;
}

const Json *diskByUid(const Json &root, const char *uid) {
    for (const Json &a : root.list("adapters"))
        for (const Json &d : a.list("disks"))
            if (uid && d.s("uid") == uid)
                return &d;
    return nullptr;
}

void journal(const std::string &line) {
    const std::string dir = simDir();
    if (dir.empty())
        return;
    std::ofstream out(dir + "/journal.log", std::ios::app);
    out << line << "\n";
}

// The host's device node of a disk, under the test root; empty outside one.
std::string deviceNode(const std::string &uid) {
    const char *r = std::getenv("KELVRA_TEST_ROOT");
    if (!r || !*r || uid.empty() || uid.find('/') != std::string::npos)
        return "";
    return std::string(r) + "/dev/disks/" + uid;
}

// The disk a host shows for a volume: an NAA 6 designator whose second half
// holds the WWID's bytes as RAID volume page 1 has them.
Json volumeDisk(const esxisim::HostVolume &v) {
    char uid[24];
    std::snprintf(uid, sizeof uid, "naa.%016llx", static_cast<unsigned long long>(v.wwid));
    uint8_t le[8];
    for (int i = 0; i < 8; ++i)
        le[i] = static_cast<uint8_t>(v.wwid >> (8 * i));
    Json d;
    d.kind = Json::Object;
    d.obj.emplace_back("uid", parvelsim::jsonString(uid));
    d.obj.emplace_back("vpd83", parvelsim::jsonString("0083001401030010"
                                                      "6000000000000000" +
                                                      parvelsim::hexOf(le, 8)));
    d.obj.emplace_back("channel", parvelsim::jsonNumber(1));
    d.obj.emplace_back("target", parvelsim::jsonNumber(v.target));
    d.obj.emplace_back("lun", parvelsim::jsonNumber(0));
    d.obj.emplace_back("volume", parvelsim::jsonNumber(v.handle));
    return d;
}

// A rescan of `adapter` (an entry of `root`): the disks of the volumes behind
// it now, the others as they were. Gives whether the list changed.
bool findVolumes(Json &adapter) {
    if (adapter.flag("hidesVolumes"))
        return false;
    const std::vector<esxisim::HostVolume> volumes = esxisim::volumesAt(
        static_cast<uint32_t>(num(adapter.get("bus"))), static_cast<uint32_t>(num(adapter.get("device"))),
        static_cast<uint32_t>(num(adapter.get("function"))));
    Json *disks = parvelsim::arrayMember(adapter, "disks");
    bool changed = false;
    std::vector<Json> kept;
    for (const Json &d : disks->arr) {
        bool stays = !d.has("volume");
        for (const esxisim::HostVolume &v : volumes)
            stays = stays || (num(d.get("volume")) == v.handle && d.s("uid") == volumeDisk(v).s("uid"));
        if (stays) {
            kept.push_back(d);
            continue;
        }
        changed = true;
        const std::string node = deviceNode(d.s("uid"));
        if (!node.empty())
            std::remove(node.c_str());
    }
    for (const esxisim::HostVolume &v : volumes) {
        const Json disk = volumeDisk(v);
        bool shown = false;
        for (const Json &d : kept)
            shown = shown || d.s("uid") == disk.s("uid");
        if (shown)
            continue;
        kept.push_back(disk);
        changed = true;
        // A new volume is a blank disk.
        const std::string node = deviceNode(disk.s("uid"));
        if (!node.empty()) {
            const std::string folder = node.substr(0, node.rfind('/'));
            mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0755);
            mkdir(folder.c_str(), 0755);
            std::ofstream(node, std::ios::trunc).close();
            if (truncate(node.c_str(), 1 << 20) != 0)
                std::remove(node.c_str());
        }
    }
    disks->arr = kept;
    return changed;
}

char *copyOf(const std::string &s) {
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (p)
        std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

} // namespace

// Status codes of this stand-in: 0 success, 0x0BAD0001 not found, 0x0BAD0002 bad argument.
SIM_API int VmkuserStorage_MapBusSlotFuncToVmkernelAdapterIdentifier(int bus, int slot, int function, char *name,
                                                                     int length) {
    Json root;
    if (!name || length <= 0 || !hostDisks(root))
        return 0x0BAD0002;
    for (const Json &a : root.list("adapters"))
        if (static_cast<int>(num(a.get("bus"))) == bus && static_cast<int>(num(a.get("device"))) == slot &&
            static_cast<int>(num(a.get("function"))) == function) {
            std::snprintf(name, static_cast<size_t>(length), "%s", a.s("name").c_str());
            return 0;
        }
    return 0x0BAD0001;
}

SIM_API int VmkuserStorage_GetActiveDeviceUIDsFromVmkernelAdapterIdentifier(const char *adapter, char **uids, int max,
                                                                            int *count) {
    Json root;
    if (!uids || !count || !hostDisks(root))
        return 0x0BAD0002;
    const Json *a = adapterByName(root, adapter);
    if (!a)
        return 0x0BAD0001;
    *count = 0;
    for (const Json &d : a->list("disks"))
        if (*count < max)
            uids[(*count)++] = copyOf(d.s("uid"));
    return 0;
}

// The page goes into the caller's buffer, at most `length` bytes.
SIM_API int VmkuserStorage_GetVPD83ForVmkernelDeviceUID(const char *uid, unsigned char **page, int length) {
    Json root;
    if (!page || !*page || length <= 0 || !hostDisks(root))
        return 0x0BAD0002;
    const Json *d = diskByUid(root, uid);
    if (!d)
        return 0x0BAD0001;
    const std::vector<uint8_t> raw = parvelsim::unhex(d->s("vpd83"));
    std::memset(*page, 0, static_cast<size_t>(length));
    std::memcpy(*page, raw.data(), std::min(raw.size(), static_cast<size_t>(length)));
    return 0;
}

// Paths of a device; the caller passes room for `max` entries in each array and frees the names.
SIM_API int VmkuserStorage_GetAllChannelsTargetsLunsForVmkernelDeviceUID(const char *uid, char **paths, int **channels,
                                                                         int **targets, int **luns, int max,
                                                                         int *count) {
    Json root;
    if (!paths || !channels || !targets || !luns || !count || !hostDisks(root))
        return 0x0BAD0002;
    const Json *d = diskByUid(root, uid);
    if (!d || d->flag("pathFails"))
        return 0x0BAD0001;
    *count = 0;
    if (max > 0 && !d->flag("noPath")) {
        paths[0] = copyOf(std::string("vmhba:C") + std::to_string(num(d->get("channel"))));
        (*channels)[0] = static_cast<int>(num(d->get("channel")));
        (*targets)[0] = static_cast<int>(num(d->get("target")));
        (*luns)[0] = static_cast<int>(num(d->get("lun")));
        *count = 1;
    }
    return 0;
}

SIM_API int VmkuserCompat_RescanVmkernelHba(const char *adapter) {
    Json root;
    const bool known = hostDisks(root) && adapterByName(root, adapter);
    const Json *a = known ? adapterByName(root, adapter) : nullptr;
    const bool fails = a && a->flag("rescanFails");
    journal(std::string("host=rescan\tadapter=") + (adapter ? adapter : "") + "\trc=" + (fails || !known ? "1" : "0"));
    if (fails || !known)
        return 0x0BAD0001;
    for (auto &kv : root.obj)
        if (kv.first == "adapters")
            for (Json &x : kv.second.arr)
                if (x.s("name") == adapter && findVolumes(x)) {
                    parvelsim::writeFileAtomic(simDir() + "/hostdisks.json", parvelsim::writeJson(root));
                    break;
                }
    return 0;
}

SIM_API int VmkuserStatus_CodeToErrno(int status) { return status == 0 ? 0 : status == 0x0BAD0001 ? ENOENT : EINVAL; }

SIM_API int VmkuserStatus_CodeToString(int status, char *text, int length, int) {
    if (!text || length <= 0)
        return 0x0BAD0002;
    std::snprintf(text, static_cast<size_t>(length), "%s",
                  status == 0            ? "Success"
                  : status == 0x0BAD0001 ? "Not found"
                                         : "Bad parameter");
    return 0;
}
