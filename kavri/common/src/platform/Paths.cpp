#include "Paths.h"

#include <cstdlib>

namespace kavri::platform {

std::string rootPrefix() {
#ifdef KAVRI_TEST_SEAMS
    const char *root = std::getenv("KAVRI_TEST_ROOT");
    if (root && *root) {
        std::string prefix(root);
        while (prefix.size() > 1 && prefix.back() == '/')
            prefix.pop_back();
        return prefix == "/" ? std::string() : prefix;
    }
#endif
    return std::string();
}

std::string hostPath(const std::string &absolutePath) {
    if (absolutePath.empty() || absolutePath[0] != '/')
        return absolutePath;
    const std::string prefix = rootPrefix();
    if (prefix.empty())
        return absolutePath;
    if (absolutePath == prefix ||
        (absolutePath.compare(0, prefix.size(), prefix) == 0 && absolutePath[prefix.size()] == '/'))
        return absolutePath;
    return prefix + absolutePath;
}

} // namespace kavri::platform
