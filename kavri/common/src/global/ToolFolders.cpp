#include "ToolFolders.h"

#include "CGlobal.h"
#include "Paths.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavri::folders {

namespace {

// INFO lines waiting for the global logger.
std::mutex pendingMutex;
QStringList &pendingLines() {
    static QStringList lines;
    return lines;
}

void logInfo(const QString &line) {
    {
        std::lock_guard<std::mutex> guard(pendingMutex);
        if (!CGlobal::globalLogger) {
            pendingLines() << line;
            return;
        }
    }
    KAVRI_LOG(CLogger::Info, line);
}

// `path` with "." and empty names dropped and ".." taken textually: for a
// path whose folders were walked without a link.
std::string cleaned(const std::string &path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            if (!names.empty())
                names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    std::string out;
    for (const std::string &name : names)
        out += "/" + name;
    return out.empty() ? std::string("/") : out;
}

std::string parentOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

bool inside(const std::string &path, const std::string &prefix) {
    return prefix.empty() || path == prefix ||
           (path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/');
}

bool ownedByRootOrUser(const struct stat &st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

} // namespace

std::string realPrefix() {
    const std::string prefix = kavri::platform::rootPrefix();
    char real[PATH_MAX];
    return prefix.empty() || !::realpath(prefix.c_str(), real) ? std::string() : std::string(real);
}

std::string lyingAt(const std::string &reached) {
    const std::string prefix = realPrefix();
    return prefix + (reached == "/" && !prefix.empty() ? std::string() : reached);
}

std::string hostNameOfWalked(const std::string &walked) {
    const std::string prefix = realPrefix();
    if (prefix.empty())
        return walked;
    if (walked.compare(0, prefix.size(), prefix) != 0 || walked.size() <= prefix.size() || walked[prefix.size()] != '/')
        return std::string();
    return walked.substr(prefix.size());
}

bool isOwnFolder(const std::string &hostNamed) {
    static const char *const folders[] = {"/etc/kavri",
                                          "/opt",
                                          "/opt/kavri",
                                          "/opt/kavri/bin",
                                          "/opt/kavri/config",
                                          "/opt/kavri/data",
                                          "/opt/kavri/resources",
                                          "/opt/kavri/rest",
                                          "/opt/kavri/signature_files",
                                          "/opt/kavri/tmp",
                                          "/opt/kavri/tmp/localhost",
                                          "/opt/kavri/tmp/stagingdirectory",
                                          "/opt/kavri/vital",
                                          "/tmp/stagingdirectory",
                                          "/var/run/vmware",
                                          "/var/tmp/kavri",
                                          "/var/tmp/kavri/stagingdirectory"};
    for (const char *folder : folders)
        if (hostNamed == folder)
            return true;
    return false;
}

bool tightenOwnFolder(int folder, const std::string &walked, bool itself) {
    const std::string named = hostNameOfWalked(walked);
    mode_t before = 0, after = 0;
    if (!isOwnFolder(named) || !kavri::platform::tightenFolderAt(folder, before, after, itself))
        return false;
    logInfo(QStringLiteral("The tool's folder %1 was changeable by others than root (mode %2); its mode is set to %3")
                .arg(QFile::decodeName(named.c_str()))
                .arg(before, 4, 8, QLatin1Char('0'))
                .arg(after, 4, 8, QLatin1Char('0')));
    return true;
}

QString openWayProblem(const std::string &where) {
    const QString at = CGlobal::hostForm(QFile::decodeName(where.c_str()));
    return QStringLiteral("changeable by others than root at %1; only root may be able to change %1: make it owned "
                          "by root and not writable by group or others")
        .arg(at);
}

Held holdFolder(const std::string &start, bool make, bool followOwnLinks, mode_t mode) {
    using kavri::platform::Way;
    const std::string prefix = realPrefix();
    std::string lying = cleaned(start);
    Held held;
    // Each round walks the path anew: after a folder was made, or along a link.
    for (int round = 0; round < 64; ++round) {
        struct stat reached {};
        held.where.clear();
        held.way = kavri::platform::trustedWay(lying, reached, held.where, tightenOwnFolder);
        if (held.way == Way::Trusted) {
            held.fd = kavri::platform::openFolderWithoutLinks(lying);
            const kavri::platform::FolderId id =
                held.fd >= 0 ? kavri::platform::folderIdOf(held.fd) : kavri::platform::FolderId(0, 0);
            if (id == kavri::platform::FolderId(reached.st_dev, reached.st_ino))
                return held;
            // Changed between the walk and the open: only root can have done so.
            if (held.fd >= 0)
                ::close(held.fd);
            held.fd = -1;
            continue;
        }
        const std::string rest = lying.substr(std::min(held.where.size(), lying.size()));
        if (held.way == Way::Missing && make) {
            // The folder before it keeps the rule: nobody else can put anything there.
            const bool last = rest.empty();
            if (::mkdir(held.where.c_str(), last ? mode : 0755) != 0 && errno != EEXIST)
                return held;
            const int made = kavri::platform::openFolderWithoutLinks(held.where);
            if (made >= 0) {
                ::fchmod(made, last ? mode : 0755);
                ::close(made);
            }
            continue;
        }
        if (held.way != Way::Link || !followOwnLinks)
            return held;
        struct stat link {};
        char target[PATH_MAX];
        if (::lstat(held.where.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || !ownedByRootOrUser(link))
            return held;
        const ssize_t n = ::readlink(held.where.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return held;
        target[n] = '\0';
        // An absolute target is host-named: it lies inside the test root.
        const std::string next =
            cleaned((target[0] == '/' ? prefix + target : parentOf(held.where) + "/" + target) + rest);
        if (!inside(next, prefix))
            return held;
        lying = next;
    }
    held.way = Way::Link;
    return held;
}

QString holdToolFolder(const char *hostNamed, bool make, mode_t mode, int *fd) {
    using kavri::platform::Way;
    if (fd)
        *fd = -1;
    const QString name = QString::fromLatin1(hostNamed);
    const auto refused = [&name](const QString &why) {
        return QStringLiteral("The tool's folder %1 is refused as %2").arg(name, why);
    };
    if (!kavri::platform::rootPrefix().empty() && realPrefix().empty())
        return refused(QStringLiteral("missing"));
    const Held held = holdFolder(lyingAt(hostNamed), make, true, mode);
    if (held.fd >= 0) {
        if (fd)
            *fd = held.fd;
        else
            ::close(held.fd);
        return QString();
    }
    const std::string where = hostNameOfWalked(held.where);
    const QString at = where == hostNamed
                           ? QString()
                           : QStringLiteral(" at %1").arg(CGlobal::hostForm(QFile::decodeName(held.where.c_str())));
    switch (held.way) {
    case Way::Open:
        return refused(openWayProblem(held.where));
    case Way::Link:
        return refused(QStringLiteral("a symbolic link") + at);
    case Way::Missing:
        return refused(QStringLiteral("missing") + at);
    case Way::NotFolder:
    case Way::Trusted:
        break;
    }
    return refused(QStringLiteral("not a folder") + at);
}

void logPendingLines(bool logged) {
    QStringList lines;
    {
        std::lock_guard<std::mutex> guard(pendingMutex);
        lines.swap(pendingLines());
    }
    for (const QString &line : lines) {
        if (logged)
            KAVRI_LOG(CLogger::Info, line);
        else
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    }
}

} // namespace kavri::folders
