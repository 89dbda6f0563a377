// The legacy driver's control device of a test root, "$KELVRA_TEST_ROOT/dev/zmt3ctl":
// the requests the access libraries send to it with ioctl are answered by the
// instances whose driver is the legacy one ("legacy" in the scenario). Any
// other descriptor or request goes on to the C library, so nothing else of
// the process changes, and without a test root nothing is answered here.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SimIoc.h"

namespace esxisim {
namespace {

using CLibraryIoctl = int (*)(int, unsigned long, ...);

CLibraryIoctl cLibraryIoctl() {
    static const CLibraryIoctl next = reinterpret_cast<CLibraryIoctl>(dlsym(RTLD_NEXT, "ioctl"));
    return next;
}

// The driver's pass-through requests: ioctl code, the management callback
// that serves the same request, and the record's size when its header does
// not give one (the reset record's header words are all 0).
struct DriverRequest {
    unsigned long code;
    uint64_t callback;
    uint32_t size;
};
const DriverRequest kDriverRequests[] = {
    {0xC05C4C11ul, 0x10, 92},  // IOC information
    {0xC1184C11ul, 0x11, 280}, // PCI information
    {0xC0204C15ul, 0x13, 32},  // event query
    {0xC01C4C16ul, 0x14, 28},  // event enable
    {0xC0D44C17ul, 0x15, 212}, // event report
    {0xC00C4C18ul, 0x16, 12},  // hard reset
};
const unsigned long kZmiCode = 0xC0484C14ul;
const uint32_t kZmiHeader = 68; // the record before its copy of the request message

uint32_t rd32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Whether `fd` is the test root's control device.
bool isControlDevice(int fd) {
    const char *root = std::getenv("KELVRA_TEST_ROOT");
    if (!root || !*root)
        return false;
    struct stat node, opened;
    return stat((std::string(root) + "/dev/zmt3ctl").c_str(), &node) == 0 && fstat(fd, &opened) == 0 &&
           node.st_dev == opened.st_dev && node.st_ino == opened.st_ino;
}

// A driver pass-through record: 12-byte header (IOC number, port, size), payload.
int driverRequest(const DriverRequest &d, uint8_t *user, int &err) {
    uint32_t size = rd32(user + 8);
    if (size < 12)
        size = d.size;
    Bytes record(user, user + size);
    const int rc = controlDeviceCall(rd32(user), d.callback, d.code, record, err);
    if (rc == 0)
        std::memcpy(user, record.data(), size);
    return rc;
}

// The ZMI command: the control-device record (IOC number, time-out, the four
// buffer addresses, their lengths, the message length in words, the message)
// is served as the management interface's 96-byte record of the same request.
int zmiRequest(uint8_t *user, int &err) {
    Bytes native(96, 0);
    std::memcpy(native.data(), user, 16);           // IOC number, port, size, time-out
    std::memcpy(native.data() + 16, user + 16, 32); // reply, data-in, data-out and sense addresses
    const size_t lengths[4] = {48, 56, 64, 72};
    for (int i = 0; i < 4; ++i)
        std::memcpy(native.data() + lengths[i], user + 48 + 4 * i, 4);
    std::memcpy(native.data() + 80, user + 64, 4);
    const uint64_t message = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user + kZmiHeader));
    for (int i = 0; i < 8; ++i)
        native[88 + i] = static_cast<uint8_t>(message >> (8 * i));
    return controlDeviceCall(rd32(user), 0x1b, kZmiCode, native, err);
}

} // namespace
} // namespace esxisim

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    using namespace esxisim;
    const DriverRequest *driver = nullptr;
    for (const DriverRequest &d : kDriverRequests)
        if (d.code == request)
            driver = &d;
    if ((driver || request == kZmiCode) && arg && isControlDevice(fd)) {
        int err = 0;
        uint8_t *user = static_cast<uint8_t *>(arg);
        const int rc = driver ? driverRequest(*driver, user, err) : zmiRequest(user, err);
        if (rc != 0)
            errno = err;
        return rc;
    }
    CLibraryIoctl next = cLibraryIoctl();
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd, request, arg);
}
