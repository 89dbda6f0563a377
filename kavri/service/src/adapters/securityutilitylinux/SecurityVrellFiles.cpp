#include "CSecurityUtilityLinux.h"
#include "SecurityCommon.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QSet>
#include <QStringBuilder>
#include <QStringView>

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace securityutil;

namespace {

const QString kAggregateHash = QStringLiteral("vrell_aggr_linux64.hash");
const QString kAggregateSig = QStringLiteral("vrell_aggr_linux64.compsig");
const QString kSingleHash = QStringLiteral("vrell_linux64.hash");
const QString kSingleSig = QStringLiteral("vrell_linux64.compsig");

// A file below x64 as the walk found it: its relative path, and whether its
// directory entry named a regular file (not a link).
struct CopiedFile {
    QString path;
    bool regular;
    bool operator<(const CopiedFile &other) const { return path < other.path; }
};

// Adds the entries below the open folder `fd` (named `prefix`, ending in '/')
// to `out` and closes it: every entry that is not a folder, links followed
// only to tell a link to a folder, which is neither listed nor entered; real
// folders are entered, hidden ones too. A folder that cannot be opened is
// passed over.
void walk(int fd, QByteArray &prefix, std::vector<CopiedFile> &out) {
    DIR *folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return;
    }
    const int at = ::dirfd(folder);
    const int length = prefix.size();
    while (const dirent *entry = ::readdir(folder)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        unsigned char type = entry->d_type;
        struct stat st;
        // Where the folder does not give the type, an entry gone meanwhile
        // is listed as it was (and refused when it is checked).
        if (type == DT_UNKNOWN && kavri::platform::statusAt(at, name, st))
            type = IFTODT(st.st_mode);
        if (type == DT_DIR) {
            const int sub = kavri::platform::openEntryAt(at, name, O_RDONLY | O_DIRECTORY);
            if (sub >= 0) {
                prefix.append(name).append('/');
                walk(sub, prefix, out);
                prefix.truncate(length);
            }
            continue;
        }
        if (type == DT_LNK && kavri::platform::statusAt(at, name, st, true) && S_ISDIR(st.st_mode))
            continue;
        prefix.append(name);
        out.push_back({QFile::decodeName(prefix), type == DT_REG});
        prefix.truncate(length);
    }
    ::closedir(folder);
}

// Every file the stage copied below x64 (relative paths, links included, so
// that a listed link is checked through), in order of path.
std::vector<CopiedFile> copiedFiles(const QString &dir) {
    std::vector<CopiedFile> out;
    const int fd = kavri::platform::openFolder(kavri::files::native(dir + QStringLiteral("/x64")));
    if (fd >= 0) {
        QByteArray prefix("x64/");
        walk(fd, prefix, out);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The path field of a line in the form sha512sum prints (after the first
// blank, trimmed, a leading '*' dropped); answers the position of that blank,
// 0 for a line without a digest before it.
int pathField(QStringView line, QStringView &name) {
    const int blank = static_cast<int>(line.indexOf(QLatin1Char(' ')));
    if (blank <= 0)
        return 0;
    name = line.mid(blank).trimmed();
    if (name.startsWith(QLatin1Char('*')))
        name = name.mid(1);
    return blank;
}

// A name as sha512sum escapes it (a backslash, line feed or carriage return
// after a backslash) given back as it was.
QString unescapedName(QStringView name) {
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c != QLatin1Char('\\') || i + 1 == name.size()) {
            out += c;
            continue;
        }
        const QChar next = name.at(++i);
        out += next == QLatin1Char('n') ? QChar('\n') : next == QLatin1Char('r') ? QChar('\r') : next;
    }
    return out;
}

// `text` in lower case when all of it is ASCII, else a null string.
QString asciiLowered(const QString &text) {
    const ushort *from = text.utf16();
    const int size = text.size();
    ushort high = 0;
    for (int i = 0; i < size; ++i)
        high |= from[i];
    if (high >= 0x80)
        return QString();
    QString out(size, Qt::Uninitialized);
    ushort *to = reinterpret_cast<ushort *>(out.data());
    for (int i = 0; i < size; ++i)
        to[i] = static_cast<ushort>(from[i] + (static_cast<unsigned>(from[i] - 'A') < 26u ? 'a' - 'A' : 0));
    return out;
}

// The digest of the first line of `text` that contains `path` in any letter
// case (up to its first blank; the whole line when it has none). `lowered`,
// when not null, is `text` in lower case, all of it ASCII.
QString hashOfLineContaining(const QString &text, const QString &path, const QString &lowered = QString()) {
    // A line holds no line feed; the first match in the text is in the first
    // line that holds the path.
    if (path.isEmpty() || path.contains(QLatin1Char('\n')))
        return QString();
    // In ASCII, letters in any case match exactly when their lower cases do.
    const QString key = lowered.isNull() ? QString() : asciiLowered(path);
    const int at = key.isNull() ? text.indexOf(path, 0, Qt::CaseInsensitive) : lowered.indexOf(key);
    if (at < 0)
        return QString();
    const int start = at == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), at - 1) + 1;
    int end = text.indexOf(QLatin1Char('\n'), at);
    if (end < 0)
        end = text.size();
    const int blank = text.indexOf(QLatin1Char(' '), start);
    return text.mid(start, (blank < 0 || blank > end ? end : blank) - start);
}

// Sets `key` to `text` with each character folded the way QString::compare
// folds it without regard to letter case, so that two texts compare equal
// exactly when their keys do.
void foldKey(QStringView text, std::u32string &key) {
    key.resize(static_cast<size_t>(text.size()));
    char32_t *to = &key[0];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80)
            *to++ = c.unicode() >= 'A' && c.unicode() <= 'Z' ? c.unicode() + ('a' - 'A') : c.unicode();
        else if (c.isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate())
            *to++ = QChar::toCaseFolded(QChar::surrogateToUcs4(text.at(i - 1), c));
        else
            *to++ = QChar::toCaseFolded(static_cast<uint>(c.unicode()));
    }
    key.resize(static_cast<size_t>(to - key.data()));
}

// The aggregate hash file read once: its lines for the rule "first line that
// contains the path", and the digest of the first line per path field (the
// form sha512sum prints, a leading '*' dropped) for the exact rule; both in
// any letter case.
class HashList {
public:
    explicit HashList(const QString &text) : text_(text) {
        lowered_ = asciiLowered(text_);
        const QStringView all(text_);
        const ushort *chars = text_.utf16();
        byPath_.reserve(static_cast<size_t>(std::count(chars, chars + text_.size(), ushort('\n')) + 1));
        for (qsizetype start = 0; start <= all.size();) {
            qsizetype end = all.indexOf(QLatin1Char('\n'), start);
            if (end < 0)
                end = all.size();
            const QStringView line = all.mid(start, end - start);
            QStringView name;
            if (const int blank = pathField(line, name)) {
                // A digest marked with a backslash comes with the name escaped.
                QString unescaped;
                if (line.startsWith(QLatin1Char('\\'))) {
                    unescaped = unescapedName(name);
                    name = unescaped;
                }
                std::u32string key;
                foldKey(name, key);
                byPath_.emplace(std::move(key), line.left(blank));
            }
            start = end + 1;
        }
    }
    HashList(const HashList &) = delete;
    HashList &operator=(const HashList &) = delete;
    QString containing(const QString &path) const { return hashOfLineContaining(text_, path, lowered_); }
    QString exact(const QString &path) const {
        foldKey(path, key_);
        const auto it = byPath_.find(key_);
        return it == byPath_.end() ? QString() : it->second.toString();
    }

private:
    QString text_;
    QString lowered_; // text_ in lower case when it is all ASCII
    // Digests as parts of text_, by folded path field; the first line wins.
    std::unordered_map<std::u32string, QStringView> byPath_;
    mutable std::u32string key_; // of the last look-up, kept for its room
};

// SHA-512 of files read in the process, giving the line `sha512sum <path>`
// prints (name escaped and digest marked as it does), white space at both
// ends removed. Links are followed as sha512sum does; anything that the walk
// or a stat does not show as a regular file is refused before it is opened,
// so that a FIFO or device never blocks or acts, and the open file is checked
// again. No time limit: a file is read to its end or to a read error.
class FileDigest {
public:
    FileDigest() : md_(EVP_MD_fetch(nullptr, "SHA512", nullptr)), ctx_(EVP_MD_CTX_new()), buffer_(1 << 18) {}
    ~FileDigest() {
        EVP_MD_CTX_free(ctx_);
        EVP_MD_free(md_);
    }
    FileDigest(const FileDigest &) = delete;
    FileDigest &operator=(const FileDigest &) = delete;

    // Digests the file at `path`. `regular` says the walk just found a
    // regular file there (no link), so no link is followed to it.
    bool digest(const QString &path, bool regular) {
        name_ = QFile::encodeName(path);
        return md_ && ctx_ && digestOf(name_, regular);
    }

    // Whether `expected` is the first field of the line of the file last
    // digested (the digest, after a '\' when the name is escaped), in any
    // letter case.
    bool matches(const QString &expected) const {
        char text[2 * EVP_MAX_MD_SIZE + 1];
        const QLatin1String field(text, hex(escapes(name_), text));
        return expected == field || expected.compare(field, Qt::CaseInsensitive) == 0;
    }

    // The line of the file last digested, named `path`.
    QString line(const QString &path) const {
        const QByteArray name = QFile::encodeName(path);
        QByteArray escaped;
        escaped.reserve(name.size());
        for (const char c : name) {
            if (c == '\\')
                escaped += "\\\\";
            else if (c == '\n')
                escaped += "\\n";
            else if (c == '\r')
                escaped += "\\r";
            else
                escaped += c;
        }
        char text[2 * EVP_MAX_MD_SIZE + 1];
        return QString::fromLocal8Bit((QByteArray(text, hex(escapes(name), text)) + "  " + escaped).trimmed());
    }

private:
    static bool escapes(const QByteArray &name) {
        return name.contains('\\') || name.contains('\n') || name.contains('\r');
    }

    // Writes the digest in lower-case hexadecimal to `text`, after a '\' when
    // `marked`; answers the length.
    int hex(bool marked, char *text) const {
        static const char kDigits[] = "0123456789abcdef";
        char *at = text;
        if (marked)
            *at++ = '\\';
        for (unsigned int i = 0; i < length_; ++i) {
            *at++ = kDigits[digest_[i] >> 4];
            *at++ = kDigits[digest_[i] & 15];
        }
        return static_cast<int>(at - text);
    }

    bool digestOf(const QByteArray &name, bool regular) {
        struct stat st {};
        // Only a regular file (the one the walk found there, else as its
        // links lead): a FIFO or a device is never opened.
        const int fd = regular ? kavri::platform::openInputFile(name.toStdString())
                               : kavri::platform::openLinkedInputFile(name.toStdString());
        if (fd < 0)
            return false;
        // Reads of a regular file never return early for O_NONBLOCK.
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && EVP_DigestInit_ex(ctx_, md_, nullptr) == 1;
        // A file that fits the buffer is read in one go.
        if (ok && st.st_size > static_cast<off_t>(buffer_.size()))
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        off_t total = 0;
        while (ok) {
            const ssize_t n = ::read(fd, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR)
                continue;
            ok = n == 0 || (n > 0 && EVP_DigestUpdate(ctx_, buffer_.data(), static_cast<size_t>(n)) == 1);
            total += n;
            // The end: no more bytes, or a short read up to the size of the
            // open file (a regular file reads short only at its end).
            if (ok && (n == 0 || (static_cast<size_t>(n) < buffer_.size() && total == st.st_size))) {
                ok = EVP_DigestFinal_ex(ctx_, digest_, &length_) == 1;
                break;
            }
        }
        ::close(fd);
        return ok;
    }

    EVP_MD *md_;
    EVP_MD_CTX *ctx_;
    std::vector<char> buffer_;
    QByteArray name_; // of the file last digested
    unsigned char digest_[EVP_MAX_MD_SIZE] = {};
    unsigned int length_ = 0;
};

// The path fields of a check file in the form "sha512sum -c" reads, in
// order, as the tool reads them (escaped names given back as they were).
QStringList listedPaths(const QByteArray &checkFile) {
    QStringList out;
    for (const QString &line : CGlobal::textOf(checkFile).split(QLatin1Char('\n'))) {
        QStringView name;
        if (pathField(line, name))
            out << (line.startsWith(QLatin1Char('\\')) ? unescapedName(name) : name.toString());
    }
    return out;
}

// False, logged, for the first of `paths` (relative to the working
// directory, links followed) that is there but is no regular file: the
// digest tools would open a FIFO or device and block on it or make it act.
// A missing file is left to the tools to report.
bool listedFilesAreRegular(const QStringList &paths) {
    for (const QString &path : paths) {
        struct stat st {};
        if (!kavri::platform::followedStatusOf(kavri::files::native(path), st) || S_ISREG(st.st_mode))
            continue;
        SEC_LOG(CLogger::Error, QStringLiteral("Unable to generate sha512sum hash for %1").arg(path));
        return false;
    }
    return true;
}

} // namespace

int CSecurityUtilityLinux::verifyVrellFiles(const QString &stagingDirectory) {
    ConcurrencyLockGuard lock(true);
    if (!lock.held())
        return 1;
    if (kavri::files::exists(stagingDirectory + QLatin1Char('/') + kAggregateHash))
        return verifyAggregateHash(stagingDirectory);
    if (kavri::files::exists(stagingDirectory + QLatin1Char('/') + kSingleHash))
        return verifyVrellHashFile(stagingDirectory);

    QStringList builds;
    const QStringList names =
        kavri::files::Folder(stagingDirectory).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    static const QRegularExpression buildFile(QStringLiteral("^.*vrell.*_b.*\\.txt$"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (const QString &name : names)
        if (buildFile.match(name).hasMatch())
            builds << name;
    std::sort(builds.begin(), builds.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    m_stagingDirectory = stagingDirectory;
    const QStringList versions = extractVrellVersions(builds);
    if (versions.isEmpty()) {
        SEC_LOG(
            CLogger::Error,
            QStringLiteral("The QARNVRELL version cannot be determined at stagingDirectory=[%1]. Staging will fail.")
                .arg(stagingDirectory));
        return 1;
    }
    return verifyAnyVrellVersion(versions);
}

int CSecurityUtilityLinux::verifyAggregateHash(const QString &directory) {
    // The key is the tool's own copy; nothing in the folder under test is
    // trusted. The digests come from the bytes whose signature was checked,
    // never from the file read again.
    QByteArray signedList;
    if (!CGlobal::verifyFileSignature(directory + QLatin1Char('/') + kAggregateHash,
                                      directory + QLatin1Char('/') + kAggregateSig,
                                      resourcePath(QStringLiteral("NEWZUV5.pem")), false, signedList))
        return 1;
    WorkingDirectory cwd(directory);
    if (!cwd.changed())
        return 1;
    const HashList list(CGlobal::textOf(signedList));
    FileDigest digests;
    auto check = [&](const QString &path, const QString &expected, bool regular) {
        if (!digests.digest(path, regular)) {
            SEC_LOG(CLogger::Error, QStringLiteral("Unable to generate sha512sum hash for %1").arg(path));
            return false;
        }
        if (expected.isEmpty() || !digests.matches(expected)) {
            SEC_LOG(CLogger::Error, QStringLiteral("Verification failed for %1").arg(path));
            SEC_LOG(CLogger::Info, QStringLiteral("Command output=%1").arg(digests.line(path)));
            SEC_LOG(CLogger::Info, QStringLiteral("Checksum available in agg hash=%1").arg(expected));
            return false;
        }
        SEC_LOG(CLogger::Info, QLatin1String("Verification of ") % path % QLatin1String(" has succeeded"));
        return true;
    };
    QSet<QString> covered;
    for (const QString &path : newEngineFiles()) {
        if (!check(path, list.containing(path), false))
            return 1;
        covered.insert(path);
    }
    // Every other file below x64 that the list names is checked too; one it
    // does not name is not the list's to judge.
    for (const CopiedFile &file : copiedFiles(directory)) {
        if (covered.contains(file.path))
            continue;
        const QString expected = list.exact(file.path);
        if (!expected.isEmpty() && !check(file.path, expected, file.regular))
            return 1;
    }
    return 0;
}

QString CSecurityUtilityLinux::findHashForFile(const QString &hashText, const QString &fileName) {
    if (hashText.isEmpty() || fileName.isEmpty())
        return QString();
    return hashOfLineContaining(hashText, fileName);
}

int CSecurityUtilityLinux::verifyVrellHashFile(const QString &directory) {
    QStringList builds;
    const bool newer = CGlobal::readVrellVersion(directory, builds) == 77;
    const QString key = newer ? QStringLiteral("NEWZUV5.pem") : QStringLiteral("ZUV5.rsa");
    const QStringList files = newer ? newEngineFiles() : oldEngineFiles();
    // The carried hash is the text whose signature was checked.
    QByteArray carried;
    if (!CGlobal::verifyFileSignature(directory + QLatin1Char('/') + kSingleHash,
                                      directory + QLatin1Char('/') + kSingleSig, resourcePath(key), false, carried))
        return 1;
    WorkingDirectory cwd(directory);
    if (!cwd.changed())
        return 1;
    ScratchFile computed(QStringLiteral("kavri-vrell.hash"));
    if (!computed.ok() || !listedFilesAreRegular(files) ||
        CGlobal::runSystemCommand(
            QStringLiteral("sha512sum %1 | sha512sum > %2").arg(quoted(files), CGlobal::shellQuote(computed.path())),
            false) != 0) {
        SEC_LOG(CLogger::Error, QStringLiteral("Unable to generate kavri-vrell.hash"));
        return 1;
    }
    QString mine;
    if (!computed.read(mine)) {
        SEC_LOG(CLogger::Error, QStringLiteral("Unable to read hash from %1").arg(QStringLiteral("kavri-vrell.hash")));
        return 1;
    }
    // Read as the file opened as text reads.
    QBuffer text(&carried);
    text.open(QIODevice::ReadOnly | QIODevice::Text);
    const QString theirs = QString::fromLocal8Bit(text.readAll());
    if (mine.trimmed() != theirs.trimmed()) {
        SEC_LOG(CLogger::Error, QStringLiteral("Hash strings of VRELL files in TROVA did not match with the hash "
                                               "strings carried by KAVRI"));
        return 1;
    }
    SEC_LOG(CLogger::Info, QStringLiteral("Verification of vrell hash has succeeded"));
    return 0;
}

QStringList CSecurityUtilityLinux::extractVrellVersions(const QStringList &fileNames) {
    QStringList versions;
    for (const QString &name : fileNames) {
        const QStringList pieces = name.split(QLatin1Char('_')).first().split(QStringLiteral("vrell"));
        if (pieces.size() >= 2)
            versions << pieces[1];
    }
    return versions;
}

int CSecurityUtilityLinux::verifyAnyVrellVersion(const QStringList &versions) {
    int answer = 1;
    for (const QString &version : versions) {
        answer = verifyVrellVersionChecksums(version);
        if (answer == 0) {
            SEC_LOG(CLogger::Info,
                    QStringLiteral("The verification of VRELL Files for version=[%1] has succeeded.").arg(version));
            break;
        }
    }
    return answer;
}

int CSecurityUtilityLinux::verifyVrellVersionChecksums(const QString &version) {
    if (version.isEmpty()) {
        SEC_LOG(CLogger::Error, QStringLiteral("The version string is empty. verification will fail."));
        return 1;
    }
    const QString listName = QStringLiteral("vrell") + version + QStringLiteral(".sha512");
    // The tool's own list, where it is installed, copied for the check; a
    // list of that name in the staging directory is never read.
    const std::unique_ptr<TrustedCopy> list(
        version.contains(QLatin1Char('/')) ? nullptr : new TrustedCopy(resourcePath(listName)));
    if (!list || !list->ok()) {
        SEC_LOG(CLogger::Error, QStringLiteral("The SHA512 file=[%1] could not be copied").arg(listName));
        SEC_LOG(CLogger::Error, QStringLiteral("The SHA512 file=[%1] could not be located in stagingDirectory=[%2]. "
                                               "verification will fail.")
                                    .arg(listName, m_stagingDirectory + QLatin1Char('/') + listName));
        return 1;
    }
    WorkingDirectory cwd(m_stagingDirectory);
    ScratchFile outfile(QStringLiteral("outfile.txt"));
    if (!cwd.changed() || !outfile.ok())
        return 1;
    // A listed FIFO or device is never handed to the tool.
    const bool regular = listedFilesAreRegular(listedPaths(list->bytes()));
    const int status =
        !regular ? 1
                 : CGlobal::runSystemCommand(QStringLiteral("%1 %2 %3 %4")
                                                 .arg(QStringLiteral("sha512sum -c"), CGlobal::shellQuote(list->path()),
                                                      QStringLiteral(">"), CGlobal::shellQuote(outfile.path())),
                                             false);
    if (status == 0) {
        SEC_LOG(CLogger::Info,
                QStringLiteral("The SHA512 verification of version=[%1] has succeeded. Running verified VRELL.")
                    .arg(version));
        return 0;
    }
    QString text;
    if (outfile.read(text)) {
        SEC_LOG(CLogger::Error,
                QStringLiteral("The SHA512 verification of version=[%1] has failed. VRELL not verified.").arg(version));
        SEC_LOG(CLogger::Error, QStringLiteral("The Output of the VRELL verification command is [%1].").arg(text));
    } else {
        SEC_LOG(CLogger::Error, QStringLiteral("Reading of the SHA512SUM command output failed. verification failed "
                                               "for VRELL version =[%1].")
                                    .arg(version));
    }
    return 1;
}
