/*
 * Translates between a path as the host names it and the place where that file lies under an
 * optional root prefix, and resolves links as they would lead inside that root. The prefix is read
 * from the environment at every call, and only in builds with KAVRI_TEST_SEAMS; otherwise it is
 * empty and the translations return their input. Link resolution keeps its result host-named and
 * adds the prefix only for the system calls, so an absolute link target stays within the root.
 */
#include "Paths.h"

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavri::platform {

namespace {

// The character after the prefix must end a name: with "/tmp/r", "/tmp/r/etc" is inside and
// "/tmp/r2" is not.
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
        // Callers append absolute paths to the prefix, so "/tmp/r//" becomes "/tmp/r"; a root of
        // "/" counts as none.
        while (prefix.size() > 1 && prefix.back() == '/')
            prefix.pop_back();
        return prefix == "/" ? std::string() : prefix;
    }
#endif
    return std::string();
}

namespace {

// "/proc/<pid or self>/fd/...": a folder or file a process holds open, which
// the kernel names; no file of the root.
bool isDescriptorPath(const std::string &path) {
    if (path.compare(0, 6, "/proc/") != 0)
        return false;
    size_t end = path.find('/', 6);
    if (end == std::string::npos || end == 6)
        return false;
    const std::string process = path.substr(6, end - 6);
    if (process != "self" && process.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return path.compare(end, 4, "/fd/") == 0;
}

} // namespace

std::string hostPath(const std::string &absolutePath) {
    if (absolutePath.empty() || absolutePath[0] != '/' || isDescriptorPath(absolutePath))
        return absolutePath;
    const std::string prefix = rootPrefix();
    // A path already under the prefix is returned as it is, so applying this twice adds the prefix
    // once.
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
    // A path may spell the root as configured or with its links resolved, so both are tried. With
    // "/tmp/r", "/tmp/r/etc/x" gives "/etc/x" and "/tmp/r" itself gives "/". When realpath fails,
    // the second spelling is empty and is skipped.
    for (const std::string &p : {prefix, resolved}) {
        if (p.size() > 1 && inside(path, p))
            return path.size() == p.size() ? std::string("/") : path.substr(p.size());
    }
    return path;
}

namespace {

// Puts the names of `path` before those still to be walked, since a link's target comes before the
// rest: "x//y" ahead of a waiting "c" gives x, y, c. Empty names are dropped.
void pushNames(std::deque<std::string> &names, const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    names.insert(names.begin(), parts.begin(), parts.end());
}

void dropLast(std::string &resolved) {
    const size_t slash = resolved.rfind('/');
    // Keeps the leading slash: "/a" and "/" both give "/", so ".." never climbs above the root.
    resolved.erase(slash == 0 ? 1 : slash);
}

} // namespace

std::string resolvedHostPath(const std::string &hostNamedPath) {
    if (hostNamedPath.empty() || hostNamedPath[0] != '/')
        return std::string();
    std::deque<std::string> names;
    pushNames(names, hostForm(hostNamedPath));
    std::string resolved = "/";
    int links = 0;
    while (!names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            dropLast(resolved);
            continue;
        }
        const std::string next = resolved == "/" ? "/" + name : resolved + "/" + name;
        struct stat st {};
        // A name that cannot be examined is kept as written, so a path whose end does not exist
        // yet still resolves.
        if (::lstat(hostPath(next).c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = next;
            continue;
        }
        // Ends a cycle of links: the 41st link met gives an empty result.
        if (++links > 40)
            return std::string();
        // One byte more than the reported length: a target that fills the buffer may have been cut
        // short and is refused below. A link reporting size 0 gets 256 bytes.
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(hostPath(next).c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size())
            return std::string();
        const std::string link(target.data(), static_cast<size_t>(n));
        if (!link.empty() && link[0] == '/') {
            resolved = "/";
            pushNames(names, hostForm(link));
        } else {
            // `resolved` still names the folder holding the link, which is where a relative target
            // starts.
            pushNames(names, link);
        }
    }
    return resolved;
}

std::string openedPath(const std::string &storedPath) {
    if (storedPath.empty() || storedPath[0] != '/' || rootPrefix().empty())
        return storedPath;
    const std::string resolved = resolvedHostPath(hostForm(storedPath));
    return hostPath(resolved.empty() ? storedPath : resolved);
}

bool insideHostFolders(const std::string &hostNamedPath, std::initializer_list<const char *> folders) {
    const std::string resolved = resolvedHostPath(hostNamedPath);
    if (resolved.empty())
        return false;
    for (const char *own : folders) {
        // The path compared has its links resolved, so a listed folder that is itself reached
        // through a link matches only in its resolved form.
        for (const std::string &folder : {std::string(own), resolvedHostPath(own)}) {
            if (!folder.empty() && (resolved == folder || resolved.rfind(folder + "/", 0) == 0))
                return true;
        }
    }
    return false;
}

std::string instanceName(const std::string &fixedName) {
#ifdef KAVRI_TEST_SEAMS
    const std::string prefix = rootPrefix();
    struct stat root {};
    char identity[64];
    if (prefix.empty()) {
        struct stat machine {};
        if (::stat("/", &root) != 0)
            return fixedName;
        // The machine's process table: the first process's root is the machine's.
        if (::stat("/proc/1/root", &machine) == 0 && machine.st_dev == root.st_dev && machine.st_ino == root.st_ino)
            return fixedName;
    } else if (::stat(prefix.c_str(), &root) != 0) {
        // A root not made yet: named by its path.
        std::snprintf(identity, sizeof identity, ".%zx", std::hash<std::string>{}(prefix));
        return fixedName + identity;
    }
    // Device and inode identify the root itself, so two spellings of the same folder give the same
    // name.
    std::snprintf(identity, sizeof identity, ".%llx.%llx", static_cast<unsigned long long>(root.st_dev),
                  static_cast<unsigned long long>(root.st_ino));
    return fixedName + identity;
#else
    return fixedName;
#endif
}

} // namespace kavri::platform
