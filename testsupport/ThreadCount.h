#pragma once
// The threads this process runs now.
#include <cstddef>
#include <dirent.h>

namespace testsupport {

inline std::size_t threadCount() {
    std::size_t n = 0;
    if (DIR *d = ::opendir("/proc/self/task")) {
        while (const dirent *e = ::readdir(d))
            n += e->d_name[0] != '.' ? 1 : 0;
        ::closedir(d);
    }
    return n;
}

} // namespace testsupport
