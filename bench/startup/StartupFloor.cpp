// The least a kelvra run has to do: start, load the RAID library from the
// tool's library folder and send it the init and exit requests.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

typedef uint32_t (*LibEntry)(void *request);

// Request block: command type, command, flags, controller id, references,
// data size at 28 and the data pointer at 32.
struct Request {
    unsigned char bytes[40];
};

uint32_t send(LibEntry entry, unsigned char cmdType, unsigned char cmd, void *data, uint32_t size) {
    Request r;
    std::memset(&r, 0, sizeof r);
    r.bytes[0] = cmdType;
    r.bytes[1] = cmd;
    r.bytes[2] = 1;
    std::memcpy(r.bytes + 28, &size, sizeof size);
    std::memcpy(r.bytes + 32, &data, sizeof data);
    return entry(&r);
}

} // namespace

int main() {
    const char *root = std::getenv("KELVRA_TEST_ROOT");
    std::string path = std::string(root != nullptr ? root : "") + "/opt/kelvra/lib64/libparvel.so";
    void *lib = dlopen(path.c_str(), RTLD_LAZY);
    if (lib == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    LibEntry entry = reinterpret_cast<LibEntry>(dlsym(lib, "ProcessLibCommand"));
    if (entry == nullptr) {
        std::fprintf(stderr, "no ProcessLibCommand in %s\n", path.c_str());
        return 2;
    }
    unsigned char list[260] = {};
    uint32_t init = send(entry, 0, 0, list, sizeof list);
    uint32_t exit = send(entry, 0, 9, nullptr, 0);
    if (init != 0 || exit != 0) {
        std::fprintf(stderr, "init 0x%X, exit 0x%X\n", init, exit);
        return 1;
    }
    std::printf("%u controllers\n", static_cast<unsigned>(list[0] | list[1] << 8));
    return 0;
}
