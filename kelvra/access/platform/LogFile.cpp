#include "LogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kelvra::access {

void copyText(char *dst, std::size_t size, const char *src) {
    const std::size_t len = src ? std::min(std::strlen(src), size - 1) : 0;
    if (len)
        std::memmove(dst, src, len);
    dst[len] = 0;
}

std::FILE *openLogForAppend(const char *path) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE *f = fdopen(fd, "a");
    if (!f)
        close(fd);
    return f;
}

} // namespace kelvra::access
