#include "CGlobal.h"
#include "AtomicFile.h"
#include "Entries.h"
#include "FileOpen.h"
#include "Files.h"
#include "FolderTree.h"
#include "KavriBaseConstants.h"
#include "Paths.h"
#include "ToolFolders.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using kavri::files::native;
using kavri::platform::hostPath;

kavri::files::Folder CGlobal::tempDir;
kavri::files::Folder CGlobal::engineTempDir;
kavri::files::Folder CGlobal::installDir;
kavri::files::Folder CGlobal::applicationDir;
bool CGlobal::serviceMode = false;
bool CGlobal::supportedHardware = true;
bool CGlobal::miniIso = false;
QString CGlobal::toolFolderRefusal;

namespace {

QString toolRoot() { return QString::fromStdString(hostPath("/opt/kavri/")); }

bool isSymLink(const QString &path) { return kavri::files::isLink(path); }

bool entryExists(const QString &path) { return kavri::files::entryExists(path); }

} // namespace

bool CGlobal::initTempDirectories() {
    // A fresh host has no temporary folder yet; the log files live there.
    // It is made writable by its owner alone, whatever the umask; one that
    // stands is held to the folders' rule before anything is put into it.
    toolFolderRefusal = kavri::folders::holdToolFolder("/opt/kavri/tmp", true, 0700);
    tempDir = kavri::files::Folder(QString::fromStdString(hostPath("/opt/kavri/tmp")));
    setTempDirectory(QString());
    return toolFolderRefusal.isEmpty();
}

QString CGlobal::checkToolFolders() {
    static const char *const folders[] = {"/opt/kavri/bin",       "/opt/kavri/config", "/opt/kavri/data",
                                          "/opt/kavri/resources", "/opt/kavri/rest",   "/opt/kavri/signature_files",
                                          "/opt/kavri/vital",     "/etc/kavri"};
    if (toolFolderRefusal.isEmpty()) {
        for (const char *folder : folders) {
            struct stat st {};
            if (!kavri::platform::statusOf(hostPath(folder), st))
                continue;
            toolFolderRefusal = kavri::folders::holdToolFolder(folder);
            if (!toolFolderRefusal.isEmpty())
                break;
        }
    }
    return toolFolderRefusal;
}

bool CGlobal::setTempDirectory(const QString &) {
    engineTempDir = kavri::files::Folder(QString::fromStdString(hostPath("/opt/kavri/tmp")));
    return true;
}

bool CGlobal::getSystemTempPath(QString &path) {
    path = QString::fromStdString(hostPath("/tmp"));
    return true;
}

bool CGlobal::getTempPath(QString &path) { return getSystemTempPath(path); }

namespace {

// The most readFile reads of a file.
const size_t kMaxReadFileBytes = 256u << 20;

QString readText(QIODevice &device) {
    QTextStream in(&device);
    return in.readAll();
}

} // namespace

bool CGlobal::readFile(QString &text, const QString &path) {
    // Only a regular file is read (a link to one followed): a FIFO or a
    // device at the name is never opened or waited on.
    std::string bytes;
    if (!kavri::platform::readLinkedInputFile(QFile::encodeName(path).toStdString(), kMaxReadFileBytes, bytes))
        return false;
    text = textOf(QByteArray::fromStdString(bytes));
    return true;
}

QString CGlobal::toolFileRefusal(const QString &path, const std::string &problem, bool oneName) {
    return QString::fromStdString(kavri::platform::trustedFileRefusal(
        "The tool's file " + QFile::encodeName(hostForm(path)).toStdString(), problem, oneName));
}

bool CGlobal::readToolFile(const QString &path, QByteArray &bytes) {
    std::string read, problem;
    bytes.clear();
    if (kavri::platform::readOwnInputFile(QFile::encodeName(path).toStdString(), kMaxReadFileBytes, read, problem)) {
        bytes = QByteArray::fromStdString(read);
        return true;
    }
    if (problem.empty())
        return false;
    static std::mutex saidMutex;
    static QSet<QString> said;
    const QString refusal = toolFileRefusal(path, problem);
    KAVRI_LOG(CLogger::Error, refusal);
    std::lock_guard<std::mutex> guard(saidMutex);
    if (!said.contains(path)) {
        said.insert(path);
        std::fprintf(stderr, "%s.\n", refusal.toUtf8().constData());
    }
    return false;
}

QString CGlobal::textOf(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    return readText(buffer);
}

bool CGlobal::writeFile(const QString &text, const QString &path, mode_t newFileMode) {
    QByteArray bytes = text.toUtf8();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    // Replaced whole; a file that is there keeps its mode.
    mode_t mode = newFileMode;
    kavri::files::modeOf(path, mode);
    return kavri::platform::writeFileAtomically(native(path), bytes.constData(), static_cast<size_t>(bytes.size()),
                                                mode);
}

bool CGlobal::openOutputFile(kavri::files::OutputFile &file, const QString &path, bool append, unsigned mode) {
    return file.open(path, append, static_cast<mode_t>(mode));
}

int CGlobal::readFileLines(const QString &path, QStringList &lines) {
    QByteArray bytes;
    if (!kavri::files::readUserFile(path, bytes)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to open file [%1] in read only mode").arg(path));
        return 1;
    }
    QTextStream in(bytes);
    while (!in.atEnd()) {
        const QString line = in.readLine().simplified();
        if (!line.isEmpty())
            lines << line;
    }
    if (lines.isEmpty()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to read file [%1] or file is empty").arg(path));
        return 1;
    }
    return 0;
}

int CGlobal::readBinaryFile(const QString &path, char *&buffer, int &length) {
    std::string bytes, error;
    if (!kavri::platform::readLinkedInputFile(native(path), 0x7ffffffeL, bytes, &error)) {
        KAVRI_LOG(CLogger::Error, error.rfind("size", 0) == 0
                                      ? QStringLiteral("Failed during ftell while determining the length of the file")
                                      : QStringLiteral("Could not open the file %1").arg(path));
        return 1;
    }
    if (bytes.empty()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed during ftell while determining the length of the file"));
        return 1;
    }
    const size_t size = bytes.size();
    char *data = static_cast<char *>(std::calloc(size + 1, 1));
    if (!data) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Error in allocating memory"));
        return 1;
    }
    std::memcpy(data, bytes.data(), size);
    length = static_cast<int>(size);
    buffer = data;
    return 0;
}

bool CGlobal::copyFile(const QString &source, const QString &target, bool removeTargetFirst) {
    if (!kavri::files::exists(source))
        return false;
    if (removeTargetFirst)
        removeFile(target);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (kavri::files::copyNewFile(source, target))
            return true;
        if (attempt < 3)
            sleepMilliseconds(2000, [] { return std::string("the next attempt to copy the file"); });
    }
    return false;
}

// Files are removed as they are: their mode is not changed first, and a
// link is removed itself, never what it points to.
bool CGlobal::removeFile(const QString &path) {
    if (path.isEmpty())
        return false;
    if (!entryExists(path))
        return true;
    if (kavri::files::isFolder(path) && !isSymLink(path))
        return false;
    return kavri::files::removeFile(path) || !entryExists(path);
}

bool CGlobal::makeToolPath(QString &dir, QString &path) {
    // Which folder lies below the tool's root is decided on the paths as the
    // host names them; the folder is made where it is opened.
    const QString root = QStringLiteral("/opt/kavri/");
    const QString absolute = kavri::files::Folder(dir).absolutePath();
    const QString named = hostForm(path), folder = hostForm(absolute);
    QString target;
    if (named == folder) {
        path = QStringLiteral(".");
        target = absolute;
    } else if (named.startsWith(root, Qt::CaseInsensitive)) {
        // A folder below the tool's root is created where it names, and the
        // text keeps it relative to that root.
        target = hostFile(path);
        path = named.mid(root.size());
    } else {
        target = QDir::isAbsolutePath(path) ? hostFile(path) : absolute + QLatin1Char('/') + path;
    }
    if (folder.startsWith(root, Qt::CaseInsensitive))
        dir = folder.mid(root.size());
    return kavri::files::makeFolderPath(QDir::cleanPath(target));
}

bool CGlobal::createDirectoryPath(const QString &path) {
    if (path.isEmpty())
        return false;
    return kavri::files::makeFolderPath(path);
}

bool CGlobal::createDirectoryPath(const QString &dir, const QString &path) {
    QString d = dir;
    QString p = path;
    return makeToolPath(d, p) && kavri::files::isFolder(kavri::files::Folder(dir).absoluteFilePath(path));
}

bool CGlobal::toAbsoluteToolPath(const QString &directory) {
    if (directory.isEmpty())
        return false;
    const QString path = directory.startsWith(QLatin1Char('.')) ? toolRoot() + directory : directory;
    return kavri::files::makeFolderPath(QDir::cleanPath(path));
}

namespace {
// Trees go through the one removal of FolderTree.h: through descriptors, no
// link followed at any depth, never onto another device.
std::string treePath(const QString &path) { return QFile::encodeName(QDir::cleanPath(path)).toStdString(); }
} // namespace

bool CGlobal::removeDirectory(const QString &path, QString *why) {
    if (path.isEmpty())
        return false;
    // Hidden entries are not listed: a folder holding one stays.
    kavri::platform::TreeRemoval how;
    how.keepHidden = true;
    how.folderOnly = true;
    std::string stoppedAt;
    how.stoppedAt = &stoppedAt;
    if (kavri::platform::removeTree(treePath(path), how))
        return true;
    if (why)
        *why = QString::fromStdString(
            kavri::platform::removalProblem(QFile::encodeName(hostForm(path)).toStdString(), stoppedAt, errno));
    return false;
}

bool CGlobal::removeWholeTree(const QString &path) {
    if (path.isEmpty())
        return false;
    kavri::platform::TreeRemoval how;
    how.folderOnly = true;
    return kavri::platform::removeTree(treePath(path), how);
}

bool CGlobal::recreateDirectory(const QString &path) {
    if (isSymLink(path) || !kavri::files::isFolder(path))
        return false;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Directory: %1 exists. Deleting it.").arg(path));
    bool result = removeWholeTree(path);
    if (!result) {
        // The folder itself stays; what it holds goes as removeDirectory takes it.
        const int fd = kavri::platform::openFolderOfTree(treePath(path));
        kavri::platform::TreeRemoval fallback;
        fallback.keepHidden = true;
        result = fd >= 0 && kavri::platform::emptyTreeAt(fd, fallback);
        if (fd >= 0)
            ::close(fd);
    }
    if (!entryExists(path)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Directory: %1 does not exists. Recreating it.").arg(path));
        QString base = tempDir.path();
        QString text = path;
        if (!makeToolPath(base, text))
            KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to create Directory path: %1 .").arg(path));
    }
    return result;
}

bool CGlobal::removeVrellTempDirectory(bool systemTemp) {
    QString tmp;
    if (systemTemp)
        getSystemTempPath(tmp);
    else
        getTempPath(tmp);
    if (kavri::files::namesIn(tmp, QDir::AllDirs | QDir::NoDotAndDotDot, QStringList() << QStringLiteral("QARNVRELL"),
                              QDir::Unsorted)
            .isEmpty())
        return true;
    const QString folder = tmp + QStringLiteral("/QARNVRELL");
    // The system temporary folder is shared: only a real folder of our own
    // user is removed.
    struct stat st {};
    if (kavri::platform::statusOf(native(folder), st) && (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid())) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Not removing %1: it is a link or belongs to another user").arg(folder));
        return false;
    }
    // Decided again on the folder the removal opens.
    kavri::platform::TreeRemoval how;
    how.keepHidden = true;
    how.folderOnly = true;
    how.ownTopOnly = true;
    return kavri::platform::removeTree(treePath(folder), how);
}

void CGlobal::calculateDirectorySize(const QString &path, const QStringList &nameFilters, quint64 &total) {
    if (!kavri::files::isFolder(path))
        return;
    for (const QString &name : kavri::files::namesIn(path, QDir::AllEntries, nameFilters, QDir::Unsorted))
        total += static_cast<quint64>(kavri::files::sizeOf(kavri::files::joined(path, name)));
    for (const QString &name : kavri::files::namesIn(path, QDir::AllDirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        calculateDirectorySize(path + QLatin1Char('/') + name, nameFilters, total);
}

QString CGlobal::getLastPathComponent(const QString &path) { return path.split(QLatin1Char('/')).last(); }

QString CGlobal::resolvedPath(const QString &path) {
    if (path.isEmpty())
        return QString();
    QString existing = kavri::files::absolute(path), missing;
    while (!kavri::files::exists(existing)) {
        const QString up = kavri::files::folderOf(existing);
        if (up == existing)
            return QString();
        missing = QLatin1Char('/') + kavri::files::fileNameOf(existing) + missing;
        existing = up;
    }
    const QString real = kavri::files::canonical(existing);
    if (real.isEmpty())
        return QString();
    // The missing names are no links, so ".." among them goes textually.
    return missing.isEmpty() ? real : QDir::cleanPath(real + missing);
}

bool CGlobal::stripEnclosing(QString &text, const QString &opening, const QString &closing) {
    const int open = text.indexOf(opening);
    const int close = text.lastIndexOf(closing);
    if (close >= 0)
        text.remove(close, closing.size());
    if (open >= 0)
        text.remove(open, opening.size());
    text = text.trimmed();
    return !text.isEmpty();
}

QString CGlobal::strippedEnclosing(const QString &text, const QString &opening, const QString &closing) {
    QString copy = text;
    stripEnclosing(copy, opening, closing);
    return copy;
}

namespace {
// A URI's authority without user information: a host name or an address in
// "[...]", then ":" and digits at most.
bool isHostAndPort(const QString &text, int from, int to) {
    int colon = -1;
    if (from < to && text[from] == QLatin1Char('[')) {
        const int close = text.indexOf(QLatin1Char(']'), from);
        if (close < 0 || close >= to)
            return false;
        colon = close + 1 < to ? close + 1 : -1;
        if (colon >= 0 && text[colon] != QLatin1Char(':'))
            return false;
    } else {
        static const QString hostMarks = QStringLiteral("-._~%!$&'()*+,;=");
        for (int i = from; i < to && colon < 0; ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char(':'))
                colon = i;
            else if (!(c.isLetterOrNumber() || hostMarks.contains(c)))
                return false;
        }
    }
    for (int i = colon < 0 ? to : colon + 1; i < to; ++i)
        if (!text[i].isDigit())
            return false;
    return true;
}

// Where a quoted value that holds `from` ends in a logged text: at the first
// '"' no backslash escapes (a JSON body), else at `to`.
int quotedValueEnd(const QString &text, int from, int to) {
    bool escaped = false;
    for (int i = from; i < to; ++i) {
        const QChar c = text[i];
        if (escaped)
            escaped = false;
        else if (c == QLatin1Char('\\'))
            escaped = true;
        else if (c == QLatin1Char('"'))
            return i;
    }
    return to;
}
} // namespace

namespace {
// Where the user information ends when a URI's authority names no host a
// fetch could contact, read cautiously: a password may hold any character,
// "/" and "@" too, so where the text can be read with user information up
// to a later "@" (a ":" before it, a host and a path after it), that reading
// is taken; else the last "@" of the word.
int cautiousUserInfoEnd(const QString &text, int start, int wordEnd, int valueEnd) {
    const auto lastAtBefore = [&](int to) { return to > start ? text.lastIndexOf(QLatin1Char('@'), to - 1) : -1; };
    const int longest = lastAtBefore(valueEnd);
    if (longest >= start && text.midRef(start, longest - start).contains(QLatin1Char(':')) &&
        text.midRef(longest + 1, valueEnd - longest - 1).contains(QLatin1Char('/')))
        return longest;
    const int last = lastAtBefore(wordEnd);
    return last >= start ? last : -1;
}
} // namespace

// The one reading of a URI for the fetch, the store, the pages, the display
// and the logs: the authority ends at the first "/", "?" or "#" after the
// scheme, its user information at its last "@", and the host after it is
// the host contacted. Masking stays cautious without renaming that host:
// after it, text up to a later "@" is masked as well when, read with the
// user information, it could be the rest of a password holding "/" (a ":"
// or a mask before it, a path after it: "u:80/pw@host/b.iso",
// "u:p@ss/w@host/b.iso"). An authority that names no host takes the
// cautious reading whole.
CGlobal::TextSpans CGlobal::uriSecretSpans(const QString &text, int start, bool blanksEnd, bool inText) {
    TextSpans spans;
    int wordEnd = start;
    while (wordEnd < text.size() && !(blanksEnd && text[wordEnd].isSpace()))
        ++wordEnd;
    const auto lastAtIn = [&](int from, int to) {
        const int at = to > from ? text.lastIndexOf(QLatin1Char('@'), to - 1) : -1;
        return at >= from ? at : -1;
    };
    if (lastAtIn(start, wordEnd) < 0)
        return spans;
    const int valueEnd = inText ? quotedValueEnd(text, start, wordEnd) : wordEnd;
    int authorityEnd = valueEnd;
    for (int i = start; i < valueEnd; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) {
            authorityEnd = i;
            break;
        }
    }
    const int userAt = lastAtIn(start, authorityEnd);
    const int hostStart = userAt >= 0 ? userAt + 1 : start;
    if (hostStart >= authorityEnd || !isHostAndPort(text, hostStart, authorityEnd)) {
        const int at = cautiousUserInfoEnd(text, start, wordEnd, valueEnd);
        if (at >= 0)
            spans.append({start, at});
        return spans;
    }
    if (userAt >= 0)
        spans.append({start, userAt});
    const int later = lastAtIn(authorityEnd + 1, valueEnd);
    if (later >= 0) {
        const QStringRef before = text.midRef(start, later - start);
        if ((before.contains(QLatin1Char(':')) || before.contains(kavri::base::kCredentialMask)) &&
            text.midRef(later + 1, valueEnd - later - 1).contains(QLatin1Char('/')))
            spans.append({authorityEnd + 1, later});
    }
    return spans;
}

namespace {
const QString &kMask = kavri::base::kCredentialMask;

QString maskUris(const QString &text, bool &changed, bool inText) {
    // Any case, as the baseline URI check takes the scheme.
    static const QRegularExpression scheme(QStringLiteral("https?://"), QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    changed = false;
    int from = 0;
    for (;;) {
        QRegularExpressionMatch m = scheme.match(out, from);
        if (!m.hasMatch())
            break;
        const CGlobal::TextSpans spans = CGlobal::uriSecretSpans(out, m.capturedEnd(), true, inText);
        if (spans.isEmpty()) {
            from = m.capturedEnd();
            continue;
        }
        // From the last, so the earlier positions hold.
        for (int i = spans.size() - 1; i >= 0; --i)
            out.replace(spans[i].first, spans[i].second + 1 - spans[i].first, kMask);
        changed = true;
        from = spans.first().first + kMask.size();
    }
    return out;
}

// What of a baseline URI value is or may be user information, after
// "scheme:" and its slashes (or from the start).
CGlobal::TextSpans baselineUserInfo(const QString &value) {
    static const QRegularExpression scheme(QStringLiteral("^\\s*[A-Za-z][A-Za-z0-9+.\\-]*:[/\\\\]+"));
    const QRegularExpressionMatch m = scheme.match(value);
    return CGlobal::uriSecretSpans(value, m.hasMatch() ? m.capturedEnd() : 0, false, false);
}
} // namespace

QString CGlobal::maskBaselineValue(const QString &value) {
    QString out = value;
    const TextSpans spans = baselineUserInfo(value);
    for (int i = spans.size() - 1; i >= 0; --i)
        out.replace(spans[i].first, spans[i].second + 1 - spans[i].first, kMask);
    return out;
}

// The one masked form of a URI with user information: "scheme://<********>host/...",
// also for a URI whose user information is already the mask.
void CGlobal::maskUriCredentials(QString &uri) {
    bool changed = false;
    const QString masked = maskUris(uri, changed, false);
    if (!changed)
        return;
    uri = masked;
    KAVRI_LOG(CLogger::Info, QStringLiteral("the masked uri is : %1").arg(uri));
}

namespace {
// Secret values given as whole arguments, longest first.
QStringList &secretArguments() {
    static QStringList values;
    return values;
}
// The user information of baseline URI arguments, masked wherever it stands.
QStringList &secretTexts() {
    static QStringList texts;
    return texts;
}

void noteBaselineUserInfo(const QString &value) {
    for (const auto &span : baselineUserInfo(value))
        CGlobal::noteSecretText(value.mid(span.first, span.second + 1 - span.first));
}
} // namespace

void CGlobal::noteSecretText(const QString &text) {
    if (text.isEmpty())
        return;
    // Also as a JSON string spells it, for logged bodies and records.
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    for (const QString &spelling : {text, quoted})
        if (!secretTexts().contains(spelling))
            secretTexts() << spelling;
    // Longest first, so that a text inside another is not masked first.
    std::sort(secretTexts().begin(), secretTexts().end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

void CGlobal::noteSecretArguments(const QStringList &arguments) {
    // The key words and every spelling of the password switch ("-p", "--p",
    // "/p", in any case, alone or with "=" or ":" and the value).
    static const QRegularExpression keyed(QStringLiteral("^(?:ZUV_?PASSWORD\\s*[=:]\\s*|(?:--?|/)p\\s*[=:]\\s*)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bareSwitch(QStringLiteral("^(?:--?|/)p$"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression baseline(QStringLiteral("^\\s*BASELINEURI\\s*[=:]"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fileSwitch(QStringLiteral("^[-/](?:export|import)config$"),
                                               QRegularExpression::CaseInsensitiveOption);
    // The settings file's path is the whole text: the words after its first
    // one may be anything, a secret typed by mistake among them.
    const bool fileWords = !arguments.isEmpty() && fileSwitch.match(arguments.first().trimmed()).hasMatch();
    QStringList &values = secretArguments();
    for (int i = 0; i < arguments.size(); ++i) {
        QString value;
        if (fileWords && i >= 2)
            value = arguments.at(i);
        else if (bareSwitch.match(arguments.at(i)).hasMatch() && i + 1 < arguments.size())
            value = arguments.at(i + 1);
        else if (const QRegularExpressionMatch m = keyed.match(arguments.at(i)); m.hasMatch())
            value = arguments.at(i).mid(m.capturedEnd());
        else if (const QRegularExpressionMatch b = baseline.match(arguments.at(i)); b.hasMatch())
            noteBaselineUserInfo(arguments.at(i).mid(b.capturedEnd()));
        value = value.trimmed();
        if (!value.isEmpty() && !values.contains(value))
            values << value;
    }
    std::sort(values.begin(), values.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

QString CGlobal::maskSecrets(const QString &text) {
    bool changed = false;
    QString out = text;
    // Every noted secret, the longest first whatever its kind, so that one
    // that holds another is masked whole: a text wherever it stands, an
    // argument as a word of its own, in any case (the parser logs parameter
    // names upper-cased).
    struct Noted {
        const QString *value;
        bool word;
    };
    std::vector<Noted> noted;
    for (const QString &t : secretTexts())
        noted.push_back({&t, false});
    for (const QString &a : secretArguments())
        noted.push_back({&a, true});
    std::stable_sort(noted.begin(), noted.end(),
                     [](const Noted &a, const Noted &b) { return a.value->size() > b.value->size(); });
    for (const Noted &n : noted) {
        if (!n.word) {
            out.replace(*n.value, kMask, Qt::CaseInsensitive);
            continue;
        }
        const QRegularExpression word(QStringLiteral("(^|[\\s=:\"'])") + QRegularExpression::escape(*n.value) +
                                          QStringLiteral("(?=$|[\\s\"',;])"),
                                      QRegularExpression::CaseInsensitiveOption);
        out.replace(word, QStringLiteral("\\1") + kMask);
    }
    out = maskUris(out, changed, true);
    static const QRegularExpression keyed(QStringLiteral("((?:ZUV_?PASSWORD)\\s*[=:]\\s*)(\\S+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    out.replace(keyed, QStringLiteral("\\1") + kMask);
    // Every spelling of the password switch: "-p", "--p", "/p" in any case,
    // followed by the value, "=" or ":" and the value.
    static const QRegularExpression option(
        QStringLiteral("((?:^|\\s)(?:--?|/)p(?:\\s*[=:]\\s*|\\s+))((?!<\\*{8}>)\\S+)"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(option, QStringLiteral("\\1") + kMask);
    return out;
}

QString CGlobal::hostFile(const QString &path) { return QString::fromStdString(hostPath(path.toStdString())); }

QString CGlobal::hostForm(const QString &path) {
    return QString::fromStdString(kavri::platform::hostForm(path.toStdString()));
}

QString CGlobal::singleSlashed(const QString &path) {
    QString out;
    out.reserve(path.size());
    for (const QChar c : path)
        if (c != QLatin1Char('/') || !out.endsWith(QLatin1Char('/')))
            out += c;
    if (out.size() > 1 && out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

QString CGlobal::stagingFolder(const QString &stored) {
    return stored.isEmpty()
               ? stored
               : QFile::decodeName(kavri::platform::openedPath(QFile::encodeName(stored).toStdString()).c_str());
}

QString CGlobal::userFile(const QString &named) {
    if (named.isEmpty())
        return named;
    const QString absolute = kavri::files::absolute(named);
    return QFile::decodeName(kavri::platform::openedPath(QFile::encodeName(absolute).toStdString()).c_str());
}

QString CGlobal::absentFileReason(const QString &named, const QString &looked) {
    struct stat st {};
    if (looked.isEmpty() || kavri::platform::statusOf(native(looked), st))
        return QString();
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    const QString where = hostForm(QDir::cleanPath(kavri::files::absolute(looked)));
    if (QDir::isRelativePath(named))
        return QStringLiteral("%1 is not an absolute path: it was looked for as %2 (%3)").arg(named, where, why);
    return QStringLiteral("No file stands at %1 (%2)").arg(where, why);
}

QString CGlobal::consoleLogFolder(const QString &folder) {
    return folder.isEmpty() ? hostFile(QStringLiteral("/opt/kavri/tmp")) : folder;
}

QString CGlobal::shellQuote(const QString &value) {
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

namespace {
// The tool's temporary folder, where scratch files and folders go.
QString scratchBase() {
    return CGlobal::tempDir.path() == QLatin1String(".") ? QString::fromStdString(hostPath("/opt/kavri/tmp"))
                                                         : CGlobal::tempDir.absolutePath();
}
} // namespace

int CGlobal::openScratchFile(const QString &stem, QString &path) {
    std::string made;
    const int fd = kavri::platform::makeScratchFile(native(scratchBase()), native(stem), made);
    path = fd < 0 ? QString() : kavri::files::fromNative(made);
    return fd;
}

QString CGlobal::createScratchFolder(const QString &stem) {
    return kavri::files::fromNative(kavri::platform::makeScratchFolder(native(scratchBase()), native(stem)));
}

QString CGlobal::createScratchFile(const QString &stem) {
    QString path;
    const int fd = openScratchFile(stem, path);
    if (fd < 0)
        return QString();
    ::close(fd);
    return path;
}
