#include "ToolFolders.h"

#include "CGlobal.h"
#include "FolderTree.h"
#include "Paths.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <stdio.h>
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

// A WARN line waiting for the logger carries its level in front.
const QString kWarnMark = QStringLiteral("WARN ");

void logLine(const QString &line, bool warn = false) {
    {
        std::lock_guard<std::mutex> guard(pendingMutex);
        if (!CGlobal::globalLogger) {
            pendingLines() << (warn ? kWarnMark : QString()) + line;
            return;
        }
    }
    KAVRI_LOG(warn ? CLogger::Warn : CLogger::Info, line);
}

void logInfo(const QString &line) { logLine(line); }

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

// "name (a folder of user N)", as a line names an entry of another user; an
// entry of root's by a second name "name (regular file of user 0 with 2
// names)".
QString entryOfUser(const std::string &name, const struct stat &st) {
    const QString kind = QString::fromStdString(kavri::platform::entryKindName(st.st_mode)).mid(2);
    const QString names = !S_ISDIR(st.st_mode) && st.st_nlink > 1 && ownedByRootOrUser(st)
                              ? QStringLiteral(" with %1 names").arg(st.st_nlink)
                              : QString();
    return QStringLiteral("%1 (%2 of user %3%4)").arg(QFile::decodeName(name.c_str()), kind).arg(st.st_uid).arg(names);
}

// An entry the tool did not make: another user's, or a second name of a
// file (a name the tool's own files never have), which another user can
// have made to a file of root's while the folder was open.
bool plantedEntry(const struct stat &st) { return !ownedByRootOrUser(st) || (!S_ISDIR(st.st_mode) && st.st_nlink > 1); }

// What others left in one of the tool's folders while it was open to them is
// not the tool's: each entry not of root (or the user running), and each
// second name, goes, never followed, a folder with all it holds; the lines
// name what was found, and why what could not go stays.
void removePlanted(int folder, const QString &named) {
    std::vector<std::string> names;
    if (!kavri::platform::namesInFolder(folder, names))
        return;
    QStringList removed, kept;
    kavri::platform::TreeRemoval how;
    how.seize = true;
    std::string stoppedAt;
    how.stoppedAt = &stoppedAt;
    for (const std::string &name : names) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !plantedEntry(st))
            continue;
        if (kavri::platform::removeEntryAt(folder, name, how)) {
            removed << entryOfUser(name, st);
            continue;
        }
        const int e = errno;
        kept << entryOfUser(name, st) + QStringLiteral(": ") +
                    QString::fromStdString(kavri::platform::removalProblem(name, stoppedAt, e));
    }
    if (!removed.isEmpty())
        logInfo(
            QStringLiteral("The tool's folder %1 held what other users left there, removed without following it: %2")
                .arg(named, removed.join(QStringLiteral(", "))));
    if (!kept.isEmpty())
        logLine(QStringLiteral("The tool's folder %1 holds what other users left there and could not be removed: %2; "
                               "none of it is used")
                    .arg(named, kept.join(QStringLiteral(", "))),
                true);
}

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
                                          "/media/qarnkavrivmediaiso",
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

bool tightenOwnFolder(int folder, const std::string &walked, bool) {
    const std::string named = hostNameOfWalked(walked);
    mode_t before = 0, after = 0;
    // The tool's own folders keep its rule wherever they stand on a way, a
    // sticky one too.
    if (!isOwnFolder(named) || !kavri::platform::tightenFolderAt(folder, before, after, true))
        return false;
    const QString name = QFile::decodeName(named.c_str());
    logInfo(QStringLiteral("The tool's folder %1 was changeable by others than root (mode %2); its mode is set to %3")
                .arg(name)
                .arg(before, 4, 8, QLatin1Char('0'))
                .arg(after, 4, 8, QLatin1Char('0')));
    removePlanted(folder, name);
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
        // The tool's own folders are no links, root's neither.
        if (isOwnFolder(hostNameOfWalked(held.where)))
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

bool setAsideOthersFolder(const std::string &hostNamed, mode_t mode) {
    const size_t slash = hostNamed.rfind('/');
    if (!isOwnFolder(hostNamed) || slash == std::string::npos ||
        (!kavri::platform::rootPrefix().empty() && realPrefix().empty()))
        return false;
    const std::string name = hostNamed.substr(slash + 1);
    const int parent = kavri::platform::openFolderWithoutLinks(lyingAt(parentOf(hostNamed)));
    if (parent < 0)
        return false;
    struct stat folder {
    }, st{};
    // Only where others may make entries: elsewhere the rule refuses it.
    if (::fstat(parent, &folder) != 0 || kavri::platform::writableByOwnerAlone(folder) ||
        ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || ownedByRootOrUser(st)) {
        ::close(parent);
        return false;
    }
    // The tool's folder is made first, under a name of its own choosing, and
    // then takes the place of the other user's entry in one step: no moment
    // is left in which the name is free for them to take again.
    static unsigned counter = 0;
    std::string aside;
    bool made = false;
    for (int n = 0; n < 16 && !made; ++n) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%x%x", static_cast<unsigned>(::getpid()), ++counter);
        aside = name + ".set-aside." + std::to_string(st.st_uid) + "." + suffix;
        made = ::mkdirat(parent, aside.c_str(), mode) == 0;
        if (!made && errno != EEXIST)
            break;
    }
    bool setAside = false;
    if (made) {
        const int ours = ::openat(parent, aside.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (ours >= 0) {
            ::fchmod(ours, mode);
            ::close(ours);
        }
        setAside = ::renameat2(parent, aside.c_str(), parent, name.c_str(), RENAME_EXCHANGE) == 0;
        struct stat now {};
        if (setAside && ::fstatat(parent, aside.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
            st = now;
        else if (!setAside)
            ::unlinkat(parent, aside.c_str(), AT_REMOVEDIR);
    }
    if (setAside) {
        const QString named = QFile::decodeName(hostNamed.c_str());
        const QString line =
            QStringLiteral("The tool's folder %1 was %2 of user %3; it is set aside, not followed, as %4, and a "
                           "folder of the tool's own is made in its place")
                .arg(named, QString::fromStdString(kavri::platform::entryKindName(st.st_mode)))
                .arg(st.st_uid)
                .arg(named.left(named.lastIndexOf(QLatin1Char('/')) + 1) + QFile::decodeName(aside.c_str()));
        logLine(line, true);
        // Said where the command runs too: what the folder held is not used.
        std::fprintf(stderr, "%s.\n", line.toUtf8().constData());
    }
    ::close(parent);
    return setAside;
}

void logPendingLines(bool logged) {
    QStringList lines;
    {
        std::lock_guard<std::mutex> guard(pendingMutex);
        lines.swap(pendingLines());
    }
    for (const QString &line : lines) {
        const bool warn = line.startsWith(kWarnMark);
        const QString text = warn ? line.mid(kWarnMark.size()) : line;
        if (logged)
            KAVRI_LOG(warn ? CLogger::Warn : CLogger::Info, text);
        else
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    }
}

} // namespace kavri::folders
