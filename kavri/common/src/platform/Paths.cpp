#include "Paths.h"

#include <climits>
#include <cstdlib>

namespace kavri::platform {

namespace {

bool inside(const std::string &path, const std::string &prefix) {
    return !prefix.empty() && path.compare(0, prefix.size(), prefix) == 0 &&
           (path.size() == prefix.size() || path[prefix.size()] == '/');
}

} // namespace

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
    if (prefix.empty() || inside(absolutePath, prefix))
        return absolutePath;
    return prefix + absolutePath;
}

std::string hostForm(const std::string &path) {
    if (path.empty() || path[0] != '/')
        return path;
    const std::string prefix = rootPrefix();
    if (prefix.empty())
        return path;
    std::string resolved;
    char buffer[PATH_MAX];
    if (::realpath(prefix.c_str(), buffer))
        resolved = buffer;
    for (const std::string &p : {prefix, resolved}) {
        if (p.size() > 1 && inside(path, p))
            return path.size() == p.size() ? std::string("/") : path.substr(p.size());
    }
    return path;
}

} // namespace kavri::platform
