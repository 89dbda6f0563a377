#include "CGlobal.h"
#include "Entries.h"
#include "FileOpen.h"
#include "Files.h"
#include "TimeScale.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <unzip.h>

StageTimer stageTimer;
bool componentBundleAllowed = true;

void StageTimer::start() {
    started_ = true;
    start_ = std::chrono::steady_clock::now();
}

void StageTimer::invalidate() { started_ = false; }

qint64 StageTimer::elapsed() const {
    if (!started_)
        return 0;
    const auto real =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    return static_cast<qint64>(real * kavri::platform::timeScale());
}

namespace {

// Every 10th handled entry: true when the time-out has passed.
bool timedOut(int &count, int timeoutMs) {
    if (timeoutMs <= 0)
        return false;
    if (++count < 10)
        return false;
    const qint64 elapsed = stageTimer.elapsed();
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("Count  =%1 Time elapsed = %2, TimeOut = %3").arg(count).arg(elapsed).arg(timeoutMs));
    if (elapsed > timeoutMs)
        return true;
    count = 0;
    return false;
}

bool wildcardMatch(const QString &pattern, const QString &name) {
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

QString firstMatching(const QStringList &names, const QString &pattern) {
    for (const QString &n : names)
        if (wildcardMatch(pattern, n))
            return n;
    return QString();
}

} // namespace

bool CGlobal::copyDirectoryContents(const QString &source, const QString &target, const QStringList &nameFilters,
                                    bool recursive, bool addOwnerExecute, bool removeSource,
                                    const QStringList &exclusions, int timeoutMs) {
    if (!kavri::files::isFolder(source))
        return false;
    if (!kavri::files::isFolder(target) && !kavri::files::makeFolder(target))
        return false;
    const QStringList files = kavri::files::namesIn(source, QDir::Files, nameFilters, QDir::Unsorted);
    bool result = true;
    int count = 0;
    for (const QString &name : files) {
        if (!exclusions.isEmpty() && exclusions.contains(name, Qt::CaseInsensitive)) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("File %1 present in exclusion List. Not copying it").arg(name));
            result = true;
        } else {
            const QString s = source + QLatin1Char('/') + name;
            const QString t = target + QLatin1Char('/') + name;
            KAVRI_LOG(CLogger::Info, QStringLiteral("copying file: %1").arg(s));
            result = false;
            for (int attempt = 0; attempt < 3 && !result; ++attempt) {
                // A plain copy that never overwrites: a copy that fails
                // half-way leaves no target behind.
                if (kavri::files::copyNewFile(s, t)) {
                    KAVRI_LOG(CLogger::Info, QStringLiteral("file succesfully copied"));
                    if (removeSource)
                        kavri::files::removeFile(s);
                    mode_t mode = 0;
                    if (addOwnerExecute && kavri::files::modeOf(t, mode))
                        kavri::files::setMode(t, mode | S_IXUSR);
                    result = true;
                } else {
                    KAVRI_LOG(CLogger::Info, QStringLiteral("File : %1 copy failed. Retrying the operation").arg(s));
                }
            }
        }
        if (timedOut(count, timeoutMs))
            return result;
        if (!result)
            return false;
    }
    if (!recursive)
        return result;
    count = 0;
    const QStringList subs =
        kavri::files::namesIn(source, QDir::AllDirs | QDir::NoDotAndDotDot, QStringList(), QDir::Unsorted);
    for (const QString &name : subs) {
        if (!copyDirectoryContents(source + QLatin1Char('/') + name, target + QLatin1Char('/') + name, nameFilters,
                                   true, addOwnerExecute, removeSource, QStringList(), 0))
            return false;
        if (timedOut(count, timeoutMs))
            return result;
    }
    return result;
}

int CGlobal::findOfflineBundles(const QString &folder, QString &fileName, int mode) {
    QString osName, version;
    isVMwareEsxi(osName, version);
    bool ok = false;
    const double number = version.left(3).toDouble(&ok);
    const QString packagePattern =
        ok && static_cast<int>(number) > 6 ? QStringLiteral("*.vmexe64") : QStringLiteral("*.vmexe");

    QStringList entries = kavri::files::namesIn(
        folder, QDir::Files | QDir::NoDotAndDotDot,
        QStringList{QStringLiteral("*.zip"), QStringLiteral("*.vmexe64"), QStringLiteral("*.vmexe")}, QDir::Unsorted);
    entries.removeOne(QStringLiteral("metadata.zip"));
    int zips = 0;
    for (const QString &e : entries)
        if (e.contains(QStringLiteral(".zip"), Qt::CaseInsensitive))
            ++zips;

    QString chosen;
    if (mode == 1) {
        bool zipBarred = false;
        if (zips == 1) {
            const QString bundle = firstMatching(entries, QStringLiteral("*VMw.zip"));
            if (!bundle.isEmpty()) {
                if (componentBundleAllowed)
                    chosen = bundle;
                else
                    zipBarred = true;
            }
        }
        if (chosen.isEmpty())
            chosen = firstMatching(entries, packagePattern);
        if (chosen.isEmpty() && zips == 1 && !zipBarred)
            chosen = firstMatching(entries, QStringLiteral("*.zip"));
    } else if (zips == 1) {
        chosen = firstMatching(entries, QStringLiteral("*.zip"));
    }
    if (chosen.isEmpty()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("No Firmware or Software component found"));
        return 1;
    }
    fileName = chosen;
    return 0;
}

namespace {

struct ZipCloser {
    void operator()(void *z) const { unzClose(z); }
};

// True when an entry name stays inside the target: relative, no ".." part.
// A backslash is an ordinary character of a file name here.
bool safeEntryName(const QString &name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    for (const QString &part : name.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

// The archive's stream for the zip reader: the file the input opener
// opened (`opaque` holds its descriptor), never the name again.
voidpf ZCALLBACK openHeldArchive(voidpf opaque, const char *, int) {
    const int fd = ::fcntl(*static_cast<const int *>(opaque), F_DUPFD_CLOEXEC, 0);
    FILE *stream = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!stream && fd >= 0)
        ::close(fd);
    return stream;
}

bool insideFolder(const QString &path, const QString &root) {
    const QString p = kavri::files::canonical(path);
    const QString r = kavri::files::canonical(root);
    return !p.isEmpty() && !r.isEmpty() && (p == r || p.startsWith(r + QLatin1Char('/')));
}

} // namespace

int CGlobal::extractZipFile(const QString &archive, const QString &target) {
    // A regular file, as the archive's name leads to it; never a FIFO.
    const int held = kavri::platform::openLinkedInputFile(archive.toUtf8().toStdString());
    zlib_filefunc_def functions;
    fill_fopen_filefunc(&functions);
    functions.zopen_file = openHeldArchive;
    functions.opaque = const_cast<int *>(&held);
    std::unique_ptr<void, ZipCloser> zip(held >= 0 ? unzOpen2("archive", &functions) : nullptr);
    if (held >= 0)
        ::close(held);
    if (!zip) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to open the zip file %1").arg(archive));
        return 1;
    }
    char nameBuffer[256];
    // An archive without a first entry has nothing to extract: a failure.
    int rc = unzGoToFirstFile(zip.get());
    if (rc != UNZ_OK)
        return 1;
    for (;;) {
        unz_file_info info{};
        if (unzGetCurrentFileInfo(zip.get(), &info, nameBuffer, sizeof nameBuffer, nullptr, 0, nullptr, 0) != UNZ_OK)
            return 1;
        if (info.size_filename >= sizeof nameBuffer) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Zip entry name longer than 255 bytes in %1").arg(archive));
            return 1;
        }
        const QString name = QString::fromUtf8(nameBuffer, static_cast<int>(info.size_filename));
        // Entries that would leave the target are not extracted. A link entry
        // becomes a plain file holding its text: no link is made.
        if (!safeEntryName(name)) {
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("Zip entry %1 would leave the folder %2; not extracted").arg(name, target));
            return 1;
        }
        if (info.uncompressed_size > 0x7fffffffUL) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Zip entry %1 is too large to extract").arg(name));
            return 1;
        }
        if (unzOpenCurrentFile(zip.get()) != UNZ_OK)
            return 1;
        const int n = static_cast<int>(info.uncompressed_size);
        std::unique_ptr<char[]> data(new (std::nothrow) char[static_cast<size_t>(n) + 1]);
        if (!data) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Memory allocation failure"));
            unzCloseCurrentFile(zip.get());
            return 1;
        }
        const int got = n > 0 ? unzReadCurrentFile(zip.get(), data.get(), static_cast<unsigned>(n)) : 0;
        if (got != n) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Only %1 bytes are read from %2 whereas actual file size is %3")
                                          .arg(got)
                                          .arg(name)
                                          .arg(n));
            unzCloseCurrentFile(zip.get());
            return 1;
        }
        // Closing the entry checks its CRC.
        if (unzCloseCurrentFile(zip.get()) != UNZ_OK) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("CRC check failed for %1 in %2").arg(name, archive));
            return 1;
        }
        if (name.endsWith(QLatin1Char('/'))) {
            QString dir = target;
            QString sub = name.left(name.size() - 1);
            if (!makeToolPath(dir, sub) || !insideFolder(target + QLatin1Char('/') + name, target)) {
                KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to create sub directory [%1] inside %2")
                                              .arg(name.left(name.size() - 1), target));
                return 1;
            }
        } else {
            const QString file = kavri::files::joined(target, name);
            const QString folder = file.left(file.lastIndexOf(QLatin1Char('/')));
            if (!kavri::files::isFolder(folder)) {
                QString dir = folder;
                QString path = folder;
                if (!makeToolPath(dir, path))
                    KAVRI_LOG(CLogger::Error,
                              QStringLiteral("Failed to create directory with absolute path %1").arg(folder));
            }
            // A folder that already exists as a link out of the target is not written through.
            const int fd = insideFolder(folder, target)
                               ? kavri::platform::openOutputFile(QFile::encodeName(file).toStdString(), 0644, false)
                               : -1;
            if (fd < 0) {
                KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to open %1 for writing").arg(file));
                return 1;
            }
            ssize_t written = 0;
            while (written < n) {
                const ssize_t w = ::write(fd, data.get() + written, static_cast<size_t>(n - written));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    break;
                written += w;
            }
            ::close(fd);
            if (written != n) {
                KAVRI_LOG(CLogger::Error,
                          QStringLiteral("Only %1 bytes are written to %2 whereas actual file size is %3")
                              .arg(written)
                              .arg(name)
                              .arg(n));
                return 1;
            }
        }
        rc = unzGoToNextFile(zip.get());
        if (rc == UNZ_END_OF_LIST_OF_FILE)
            return 0;
        if (rc != UNZ_OK)
            return 1;
    }
}
