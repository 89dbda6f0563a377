#include "Files.h"

#include "Entries.h"
#include "FileOpen.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

namespace kavri::files {

std::string native(const QString &path) { return QFile::encodeName(path).toStdString(); }

QString fromNative(const std::string &path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

QString joined(const QString &folder, const QString &name) {
    if (name.startsWith(QLatin1Char('/')) || folder.isEmpty())
        return name;
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (name.isEmpty())
        return base;
    return base == QLatin1String("/") ? base + name : base + QLatin1Char('/') + name;
}

QString fileNameOf(const QString &path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString folderOf(const QString &path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString absolute(const QString &path) {
    QString whole = path;
    if (!path.startsWith(QLatin1Char('/'))) {
        const QString here = fromNative(platform::workingFolder());
        whole = path.isEmpty() || path == QLatin1String(".") ? here : here + QLatin1Char('/') + path;
    }
    const bool folder = whole.size() > 1 && whole.endsWith(QLatin1Char('/'));
    QString clean = QDir::cleanPath(whole);
    if (folder && !clean.endsWith(QLatin1Char('/')))
        clean += QLatin1Char('/');
    return clean;
}

QString absoluteFolderOf(const QString &path) { return folderOf(absolute(path)); }

QString programFile() { return fromNative(platform::programFile()); }

QString programFolder() { return fromNative(platform::programFolder()); }

namespace {
bool lookFollowed(const QString &path, struct stat &st) {
    return !path.isEmpty() && platform::followedStatusOf(native(path), st);
}
} // namespace

bool exists(const QString &path) {
    struct stat st {};
    return lookFollowed(path, st);
}

bool entryExists(const QString &path) {
    struct stat st {};
    return !path.isEmpty() && platform::statusOf(native(path), st);
}

bool isFolder(const QString &path) {
    struct stat st {};
    return lookFollowed(path, st) && S_ISDIR(st.st_mode);
}

bool isFile(const QString &path) {
    struct stat st {};
    return lookFollowed(path, st) && S_ISREG(st.st_mode);
}

bool isLink(const QString &path) {
    struct stat st {};
    return !path.isEmpty() && platform::statusOf(native(path), st) && S_ISLNK(st.st_mode);
}

qint64 sizeOf(const QString &path) {
    struct stat st {};
    return lookFollowed(path, st) ? static_cast<qint64>(st.st_size) : 0;
}

QDateTime modifiedAt(const QString &path) {
    struct stat st {};
    if (!lookFollowed(path, st))
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

bool modeOf(const QString &path, mode_t &mode) {
    struct stat st {};
    if (!lookFollowed(path, st))
        return false;
    mode = st.st_mode & 07777;
    return true;
}

QString canonical(const QString &path) { return fromNative(platform::realPathOf(native(path))); }

namespace {

// One listed entry, as the listing's filters and order see it.
struct Listed {
    QString name;
    QString key;
    bool folder = false;
    qint64 modified = 0;
};

bool matchesAny(const QList<QRegularExpression> &patterns, const QString &name) {
    for (const QRegularExpression &p : patterns)
        if (p.match(name).hasMatch())
            return true;
    return false;
}

} // namespace

QStringList namesIn(const QString &path, QDir::Filters filters, const QStringList &nameFilters, QDir::SortFlags sort) {
    std::vector<platform::FolderEntry> entries;
    // QDir's empty path is the working folder.
    if (!platform::entriesOf(native(path.isEmpty() ? QStringLiteral(".") : path), entries))
        return QStringList();
    QList<QRegularExpression> patterns;
    for (const QString &f : nameFilters)
        patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(f),
                                       filters.testFlag(QDir::CaseSensitive)
                                           ? QRegularExpression::NoPatternOption
                                           : QRegularExpression::CaseInsensitiveOption);
    const bool files = filters.testFlag(QDir::Files), dirs = filters.testFlag(QDir::Dirs),
               allDirs = filters.testFlag(QDir::AllDirs), system = filters.testFlag(QDir::System),
               hidden = filters.testFlag(QDir::Hidden), noLinks = filters.testFlag(QDir::NoSymLinks);
    std::vector<Listed> listed;
    for (const platform::FolderEntry &e : entries) {
        const QString name = fromNative(e.name);
        const bool link = S_ISLNK(e.st.st_mode);
        if ((link && noLinks) || (!hidden && name.startsWith(QLatin1Char('.'))))
            continue;
        const mode_t kind = e.target.st_mode;
        const bool folder = e.resolved && S_ISDIR(kind);
        const bool file = e.resolved && S_ISREG(kind);
        bool wanted;
        if (folder)
            wanted = allDirs || (dirs && (patterns.isEmpty() || matchesAny(patterns, name)));
        else {
            // A dangling link, a FIFO, a socket or a device is a "system" entry.
            wanted = (file ? files : system) && (patterns.isEmpty() || matchesAny(patterns, name));
        }
        if (!wanted)
            continue;
        Listed l;
        l.name = name;
        l.key = sort.testFlag(QDir::IgnoreCase) ? name.toLower() : name;
        l.folder = folder;
        l.modified = static_cast<qint64>(e.target.st_mtim.tv_sec) * 1000 + e.target.st_mtim.tv_nsec / 1000000;
        listed.push_back(l);
    }
    const int by = static_cast<int>(sort & QDir::SortByMask);
    if (by != QDir::Unsorted && sort != QDir::NoSort) {
        std::stable_sort(listed.begin(), listed.end(), [&](const Listed &a, const Listed &b) {
            if (sort.testFlag(QDir::DirsFirst) && a.folder != b.folder)
                return a.folder;
            int r = 0;
            if (by == QDir::Time)
                r = a.modified > b.modified ? -1 : a.modified < b.modified ? 1 : 0;
            if (r == 0)
                r = a.key.compare(b.key);
            return sort.testFlag(QDir::Reversed) ? r > 0 : r < 0;
        });
    }
    QStringList names;
    for (const Listed &l : listed)
        names << l.name;
    return names;
}

bool isEmptyFolder(const QString &path) {
    std::vector<platform::FolderEntry> entries;
    return !platform::entriesOf(native(path), entries) || entries.empty();
}

bool makeFolder(const QString &path) { return !path.isEmpty() && platform::makeFolder(native(path)); }

bool makeFolderPath(const QString &path) { return !path.isEmpty() && platform::makeFolderPath(native(path)); }

QString Folder::path() const {
    QString p = path_;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString Folder::absolutePath() const {
    QString p = absolute(path_);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString Folder::filePath(const QString &name) const { return joined(path(), name); }

QString Folder::absoluteFilePath(const QString &name) const { return joined(absolutePath(), name); }

QString Folder::canonicalPath() const { return canonical(path_); }

QStringList Folder::entryList(QDir::Filters filters, QDir::SortFlags sort) const {
    return namesIn(path_, filters, QStringList(), sort);
}

QStringList Folder::entryList(const QStringList &nameFilters, QDir::Filters filters, QDir::SortFlags sort) const {
    return namesIn(path_, filters, nameFilters, sort);
}

bool removeFile(const QString &path) { return !path.isEmpty() && platform::removeFile(native(path)); }

bool renameEntry(const QString &from, const QString &to) {
    return !from.isEmpty() && !to.isEmpty() && platform::renameEntry(native(from), native(to));
}

bool setMode(const QString &path, mode_t mode) { return !path.isEmpty() && platform::setModeOf(native(path), mode); }

bool copyNewFile(const QString &from, const QString &to) {
    return !from.isEmpty() && !to.isEmpty() && platform::copyNewFile(native(from), native(to));
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::open(const QString &path, bool append, mode_t mode) {
    close();
    fd_ = path.isEmpty() ? -1 : platform::openOutputFile(native(path), mode, append);
    return fd_ >= 0;
}

void OutputFile::adopt(int fd) {
    close();
    fd_ = fd;
}

qint64 OutputFile::write(const char *data, qint64 size) {
    if (fd_ < 0 || size < 0)
        return -1;
    return platform::writeOpenFile(fd_, data, static_cast<size_t>(size)) ? size : -1;
}

bool OutputFile::close() {
    if (fd_ < 0)
        return true;
    const bool kept = ::close(fd_) == 0;
    fd_ = -1;
    return kept;
}

bool readUserFile(const QString &path, QByteArray &bytes, size_t limit) {
    std::string read;
    bytes.clear();
    if (path.isEmpty() || !platform::readLinkedInputFile(native(path), limit, read))
        return false;
    bytes = QByteArray::fromStdString(read);
    return true;
}

} // namespace kavri::files
