#include "CLogger.h"

#include "FileOpen.h"
#include "KavriBuildVersion.h"
#include "Paths.h"
#include "StopAwareWait.h"
#include "StopRequest.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <algorithm>
#include <map>
#include <string>
#include <paths.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char *const kVersionText = KAVRI_BUILD_VERSION_TEXT;
const int kAuditSendThreshold = 1024;

std::mutex &syslogWriterMutex() {
    static std::mutex m;
    return m;
}

SyslogRecordWriter &syslogWriter() {
    static SyslogRecordWriter w;
    return w;
}

std::mutex &factoryMutex() {
    static std::mutex m;
    return m;
}

AuditLogFactory &auditFactory() {
    static AuditLogFactory f;
    return f;
}

std::mutex &heldNamesMutex() {
    static std::mutex m;
    return m;
}

// Descriptor path of a held folder, and the name entries give it.
std::vector<std::pair<QString, QString>> &heldNames() {
    static std::vector<std::pair<QString, QString>> names;
    return names;
}

// `text` with each held folder's descriptor path (not followed by a digit)
// given by the folder's name.
QString withHeldNames(const QString &text) {
    std::lock_guard<std::mutex> lock(heldNamesMutex());
    if (heldNames().empty() || !text.contains(QLatin1String("/fd/")))
        return text;
    QString out = text;
    for (const auto &held : heldNames()) {
        for (int at = out.indexOf(held.first); at >= 0; at = out.indexOf(held.first, at)) {
            const int end = at + held.first.size();
            if (end < out.size() && out.at(end).isDigit()) {
                at = end;
                continue;
            }
            out.replace(at, held.first.size(), held.second);
            at += held.second.size();
        }
    }
    return out;
}

// syslog(3) formats each record and tries socket and connect again while the
// system logger's socket is absent; records are passed on only while it exists
// (followed through links, as connect does). The socket is looked at again
// once per second of the monotonic clock. Called with the writer's lock held.
bool systemLoggerSocketExists() {
    static time_t second = -1;
    static bool exists = false;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (now.tv_sec != second) {
        struct stat st;
        exists = ::stat(kavri::platform::hostPath(_PATH_LOG).c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
        second = now.tv_sec;
    }
    return exists;
}

// Under a test root the record goes to the socket looked at above, the root's,
// in the form syslog(3) gives it there (daemon facility, the program's name
// and pid); syslog(3) itself would reach the machine's logger.
void sendToRootLogger(int priority, const QByteArray &record) {
    const std::string path = kavri::platform::hostPath(_PATH_LOG);
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    char head[96];
    const int n =
        std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d kavri[%d]: ",
                      (priority & LOG_FACMASK) ? priority : (priority | LOG_DAEMON), kMonths[local.tm_mon % 12],
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(::getpid()));
    if (n <= 0 || n >= static_cast<int>(sizeof head))
        return;
    const QByteArray datagram = QByteArray(head, n) + record;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    (void)::sendto(fd, datagram.constData(), static_cast<size_t>(datagram.size()), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::close(fd);
}

void writeSyslogRecord(int priority, const QByteArray &record) {
    std::lock_guard<std::mutex> lock(syslogWriterMutex());
    if (syslogWriter())
        syslogWriter()(priority, record);
    else if (!systemLoggerSocketExists())
        return;
    else if (kavri::platform::rootPrefix().empty())
        ::syslog(priority, "%s", record.constData());
    else
        sendToRootLogger(priority, record);
}

// Whether records are passed on now (a writer is set or the socket exists).
bool syslogWanted() {
    std::lock_guard<std::mutex> lock(syslogWriterMutex());
    return syslogWriter() || systemLoggerSocketExists();
}

// MultipleLineSyslog of text already in UTF-8.
void syslogLines(int priority, const QByteArray &bytes) {
    if (bytes.size() > kMaxSyslogText) {
        writeSyslogRecord(LOG_ERR, QByteArray("MultipleLineSyslog received a message too large, max is ") +
                                       QByteArray::number(kMaxSyslogText) + " characters\n");
        return;
    }
    int start = 0;
    while (start < bytes.size()) {
        int nl = bytes.indexOf('\n', start);
        int end = nl < 0 ? bytes.size() : nl + 1;
        writeSyslogRecord(priority, bytes.mid(start, end - start));
        start = end;
    }
}

// Cuts a text into output lines: pieces at every line feed, each piece into
// runs of `width` characters (width - 4 when boxed), runs trimmed; boxed runs
// are padded and framed to exactly `width` characters.
QStringList wrapText(const QString &text, int width, bool boxed) {
    const int run = boxed ? width - 4 : width;
    QStringList out;
    const QStringList pieces = text.split(QLatin1Char('\n'));
    for (const QString &piece : pieces) {
        int pos = 0;
        do {
            QString part = run > 0 ? piece.mid(pos, run).trimmed() : piece.trimmed();
            if (boxed)
                part = QStringLiteral("| ") + part.leftJustified(run, QLatin1Char(' ')) + QStringLiteral(" |");
            out << part;
            pos += run > 0 ? run : piece.size() + 1;
        } while (pos < piece.size());
    }
    return out;
}

QString padded(const QString &text, int width) { return text.leftJustified(width, QLatin1Char(' '), false); }

} // namespace

void setSyslogRecordWriter(SyslogRecordWriter writer) {
    std::lock_guard<std::mutex> lock(syslogWriterMutex());
    syslogWriter() = std::move(writer);
}

void MultipleLineSyslog(int priority, const QString &text) { syslogLines(priority, text.toUtf8()); }

class CLoggerPrivate {
public:
    CLoggerPrivate(int w0, int w1, int style) : width0(w0), width1(w1), style(style) {
        banner = padded(QStringLiteral("%1: %2").arg(QStringLiteral("Kavri Version"), QLatin1String(kVersionText)),
                        w0 + w1 - 1) +
                 QStringLiteral("\n\n");
    }
    ~CLoggerPrivate() {
        for (auto &s : sinks)
            s.second->close();
    }

    void ensureAuditLog() {
        if (audit)
            return;
        AuditLogFactory f;
        {
            std::lock_guard<std::mutex> lock(factoryMutex());
            f = auditFactory();
        }
        if (f)
            audit = f();
    }

    QByteArray *bufferFor(int kind) {
        switch (kind) {
        case 1:
            return &component;
        case 6:
        case 7:
            return &service;
        case 8:
            return &installer;
        default:
            return nullptr;
        }
    }

    void append(int kind, const QByteArray &text) {
        QByteArray *buf = bufferFor(kind);
        if (!buf)
            return;
        if (buf->isEmpty())
            buf->append(banner.toUtf8());
        buf->append(text);
    }

    // Sends one buffer; only what was sent is removed, so text appended by
    // nested log calls during the send stays for the next one.
    void send(QByteArray &buf, int kind) {
        if (sending || buf.isEmpty() || !audit || !audit->isEnabled())
            return;
        const QByteArray snapshot = buf;
        sending = true;
        bool ok = audit->logComponentResult(QString::fromUtf8(snapshot), kind);
        sending = false;
        if (!ok)
            return;
        buf.remove(0, snapshot.size());
        if (!buf.isEmpty())
            buf.prepend(banner.toUtf8());
    }

    void sendIfLarge(int kind) {
        if (kind != 1 && kind != 7 && kind != 8)
            return;
        // After a stop the text waits for the stopping steps' write-out, so
        // that no send in between uses up their one attempt.
        if (kavri::platform::stopRequested())
            return;
        QByteArray *buf = bufferFor(kind);
        if (buf->size() <= kAuditSendThreshold)
            return;
        // The run's own send: with every channel node in use the text waits
        // for a later send, so that the run keeps its controller session
        // (never waiting for a node while it holds one) and the final
        // write-out takes what is left.
        const kavri::platform::PutOffWhenBusy putOff;
        send(*buf, kind);
    }

    std::unique_ptr<IAuditLog> audit;
    std::map<QString, std::unique_ptr<QFile>> sinks;
    int width0, width1, style;
    QString banner;
    QByteArray component, service, installer;
    bool sending = false;
    // The location text of the last line and where it came from.
    std::string locationFile;
    int locationLine = 0;
    bool locationSet = false;
    QString location;
    QByteArray locationBytes;
};

CLogger::CLogger() : name_(QStringLiteral("General")) {}

CLogger::CLogger(const QString &name, bool showLocation, int style)
    : name_(name), style_(style), showLocation_(showLocation) {}

CLogger::CLogger(const CLogger &other)
    : name_(other.name_), style_(other.style_), debug_(other.debug_), showLocation_(other.showLocation_) {
    widths_[0] = other.widths_[0];
    widths_[1] = other.widths_[1];
}

CLogger::~CLogger() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    d_.reset();
}

bool CLogger::init() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!d_)
        d_.reset(new CLoggerPrivate(widths_[0], widths_[1], style_));
    return true;
}

namespace {

const char *tagText(int level) {
    switch (level) {
    case CLogger::Info:
        return "[INFO]";
    case CLogger::Warn:
        return "[WARN]";
    case CLogger::Error:
        return "[ERROR]";
    case CLogger::Debug:
        return "[DEBUG]";
    default:
        return "UNKNOWN";
    }
}

} // namespace

QString CLogger::levelTag(int level) { return QLatin1String(tagText(level)); }

namespace {

// Writes "MMM-dd-yyyy hh:mm:ss:zzz ap" of valid fields (27 characters, digits
// written by hand) to `text`; answers the length.
int writeStamp(char *text, int year, int month, int day, int hour, int minute, int second, int msec) {
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char *at = text;
    auto digits = [&at](int value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            at[i] = static_cast<char>('0' + value % 10);
        at += count;
    };
    auto put = [&at](char c) { *at++ = c; };
    for (int i = 0; i < 3; ++i)
        put(kMonths[(month - 1) * 3 + i]);
    put('-');
    digits(day, 2);
    put('-');
    digits(year, 4);
    put(' ');
    digits(hour % 12 == 0 ? 12 : hour % 12, 2);
    put(':');
    digits(minute, 2);
    put(':');
    digits(second, 2);
    put(':');
    digits(msec, 3);
    put(' ');
    put(hour < 12 ? 'a' : 'p');
    put('m');
    return static_cast<int>(at - text);
}

constexpr int kStampSize = 27;

QString stampText(int year, int month, int day, int hour, int minute, int second, int msec) {
    char text[kStampSize];
    return QString::fromLatin1(text, writeStamp(text, year, month, day, hour, minute, second, msec));
}

// The text of formatTimestamp(QDateTime::currentDateTime()) written to
// `text`, from the same clock and local-time conversion without building a
// QDateTime; answers its length, 0 where only QDateTime can tell it. The zone
// settings are read again (tzset, which looks at the zone file) once per
// second of the clock or when TZ changes; lines within one second share the
// conversion.
int clockStamp(char *text) {
    struct LocalSecond {
        time_t second = -1;
        bool zoneSet = false;
        std::string zone;
        tm local{};
        bool valid = false;
    };
    thread_local LocalSecond last;
    timeval now{};
    if (::gettimeofday(&now, nullptr) != 0 || now.tv_sec < 0)
        return 0;
    const char *zone = std::getenv("TZ");
    if (now.tv_sec != last.second || (zone != nullptr) != last.zoneSet || (zone && last.zone != zone)) {
        ::tzset();
        last.second = now.tv_sec;
        last.zoneSet = zone != nullptr;
        last.zone = zone ? zone : "";
        const time_t seconds = now.tv_sec;
        last.valid = ::localtime_r(&seconds, &last.local) && last.local.tm_year >= 1 - 1900 &&
                     last.local.tm_year <= 9999 - 1900 && last.local.tm_sec < 60;
    }
    if (!last.valid)
        return 0;
    return writeStamp(text, last.local.tm_year + 1900, last.local.tm_mon + 1, last.local.tm_mday, last.local.tm_hour,
                      last.local.tm_min, last.local.tm_sec, static_cast<int>(now.tv_usec / 1000));
}

// A message that wrapText would give back as its only line: no line feed,
// at most `width` characters, no white space at either end.
bool isOneLine(const QString &message, int width) {
    return message.size() <= width && !message.contains(QLatin1Char('\n')) &&
           (message.isEmpty() || (!message.front().isSpace() && !message.back().isSpace()));
}

// Appends `text` in UTF-8, copied directly where it is all ASCII.
void appendUtf8(QByteArray &out, const QString &text) {
    const ushort *from = text.utf16();
    const int size = text.size();
    ushort high = 0;
    for (int i = 0; i < size; ++i)
        high |= from[i];
    if (high >= 0x80) {
        out += text.toUtf8();
        return;
    }
    const int start = out.size();
    out.resize(start + size);
    char *to = out.data() + start;
    for (int i = 0; i < size; ++i)
        to[i] = static_cast<char>(from[i]);
}

} // namespace

QString CLogger::timestamp() {
    char text[kStampSize];
    const int length = clockStamp(text);
    return length > 0 ? QString::fromLatin1(text, length) : formatTimestamp(QDateTime::currentDateTime());
}

// The text of QLocale::c().toString(when, "MMM-dd-yyyy hh:mm:ss:zzz ap"),
// written without the format parser.
QString CLogger::formatTimestamp(const QDateTime &when) {
    const QDate date = when.date();
    const QTime time = when.time();
    if (!when.isValid() || date.year() < 1 || date.year() > 9999)
        return QLocale::c().toString(when, QStringLiteral("MMM-dd-yyyy hh:mm:ss:zzz ap"));
    return stampText(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec());
}

void CLogger::log(const QString &sinkName, int level, const char *sourceFile, int line, const QString &given,
                  int auditKind) {
    const QString message = withHeldNames(given);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (level == Debug && !debug_)
        return;
    if (auditKind == 0 && (level == Warn || level == Error))
        auditKind = 7;
    if (!d_)
        return;
    // The location of the last line, kept while lines come from the same place.
    if (showLocation_ &&
        (!d_->locationSet || d_->locationLine != line || d_->locationFile != (sourceFile ? sourceFile : ""))) {
        d_->locationFile = sourceFile ? sourceFile : "";
        d_->locationLine = line;
        QString file = QString::fromUtf8(sourceFile ? sourceFile : "");
        file = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
        // The text of "%1:%2" with file and line, put together directly where
        // the name holds no '%' for the second arg() to replace.
        d_->location = file.contains(QLatin1Char('%')) ? QStringLiteral("%1:%2").arg(file).arg(line)
                                                       : file + QLatin1Char(':') + QString::number(line);
        d_->locationBytes = d_->location.toUtf8();
        d_->locationSet = true;
    }
    const QString location = showLocation_ ? d_->location : QString();
    auto it = d_->sinks.find(sinkName);
    if (it == d_->sinks.end())
        return;
    QFile &sink = *it->second;

    QByteArray entry;
    if (d_->style == 1 || d_->style == 2) {
        const QString stamp = timestamp();
        const QString tag = levelTag(level);
        QString text;
        if (d_->style == 1) {
            QStringList left = wrapText(tag, d_->width0, true);
            left << wrapText(stamp, d_->width0, true) << wrapText(location, d_->width0, true)
                 << wrapText(QString(), d_->width0, true);
            const QStringList right = wrapText(message, d_->width1, true);
            const QString emptyLeft = wrapText(QString(), d_->width0, true).first();
            const QString emptyRight = wrapText(QString(), d_->width1, true).first();
            const int rows = std::max(left.size(), right.size());
            for (int i = 0; i < rows; ++i) {
                QString row = (i < left.size() ? left[i] : emptyLeft) + (i < right.size() ? right[i] : emptyRight) +
                              QStringLiteral("\n");
                sink.write(row.toUtf8());
                text += row;
            }
            QString rule = QString(d_->width0 + d_->width1, QLatin1Char('=')) + QStringLiteral("\n");
            sink.write(rule.toUtf8());
            text += rule;
            sink.flush();
        } else {
            text = tag + QStringLiteral(" ") + stamp + QStringLiteral(" ") + location + QStringLiteral("  \n") +
                   QStringLiteral("-- Message --\n");
            for (const QString &l : wrapText(message, 100, false))
                text += l + QStringLiteral("\n");
            text += QStringLiteral("\n");
            sink.write(text.toUtf8());
            sink.flush();
        }
        entry = text.toUtf8();
    } else {
        // "<tag> :: <stamp> :: [<location>] :: <lines>\n" in UTF-8, put
        // together in one allocation where the message is one line of ASCII;
        // the system log gets it without the stamp.
        const char *tag = tagText(level);
        const int tagLength = static_cast<int>(std::strlen(tag));
        char stampChars[kStampSize];
        const int stampLength = clockStamp(stampChars);
        const QByteArray stamp = stampLength > 0 ? QByteArray() : timestamp().toUtf8();
        const QByteArray &where = d_->locationBytes;
        entry.reserve(tagLength + 4 + std::max(stampLength, stamp.size()) +
                      (location.isEmpty() ? 0 : where.size() + 6) + 4 + message.size() + 2);
        entry.append(tag, tagLength).append(" :: ");
        if (stampLength > 0)
            entry.append(stampChars, stampLength);
        else
            entry.append(stamp);
        const int afterStamp = entry.size();
        if (!location.isEmpty())
            entry.append(" :: [").append(where).append(']');
        entry.append(" :: ");
        if (isOneLine(message, 100)) {
            appendUtf8(entry, message);
            entry.append('\n');
        } else {
            for (const QString &l : wrapText(message, 100, false)) {
                appendUtf8(entry, l);
                entry.append('\n');
            }
        }
        if (syslogWanted()) {
            QByteArray record;
            record.reserve(tagLength + entry.size() - afterStamp);
            record.append(tag, tagLength).append(entry.constData() + afterStamp, entry.size() - afterStamp);
            syslogLines(LOG_INFO, record);
        }
        entry.append('\n');
        sink.write(entry);
        sink.flush();
    }

    if (auditKind > 0) {
        d_->append(auditKind, entry);
        d_->sendIfLarge(auditKind == 6 ? 0 : auditKind);
    }
}

bool CLogger::addSink(const QString &name, const QString &title) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (name.isEmpty() || !d_ || d_->sinks.count(name))
        return false;
    // A file of the tool's own: never through a link, never waiting on a
    // FIFO, never a file of another user or with another name; a log that
    // cannot be written says so on standard error.
    std::string problem;
    const int fd = kavri::platform::openOwnFile(QFile::encodeName(name).toStdString(), O_WRONLY | O_APPEND | O_CREAT,
                                                0644, problem);
    if (fd < 0) {
        if (errno != ENOENT)
            std::fprintf(stderr, "The log file %s is refused as %s; nothing is logged there.\n",
                         kavri::platform::hostForm(QFile::encodeName(name).toStdString()).c_str(), problem.c_str());
        return false;
    }
    std::unique_ptr<QFile> file(new QFile(name));
    if (!file->open(fd, QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const int w = d_->width0 + d_->width1;
    const QString frame = QString(w, QLatin1Char('*')) + QStringLiteral("\n");
    auto line = [w](const QString &text) {
        return padded(QStringLiteral("*          %1").arg(text), w - 1) + QStringLiteral("*\n");
    };
    const QString header = frame + line(title) + line(timestamp()) +
                           line(QStringLiteral("Kavri Version: %1").arg(QLatin1String(kVersionText))) + frame;
    MultipleLineSyslog(LOG_INFO, header);
    file->write(header.toUtf8());
    file->flush();
    d_->sinks[name] = std::move(file);
    return true;
}

void CLogger::removeSink(const QString &name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!d_)
        return;
    auto it = d_->sinks.find(name);
    if (it == d_->sinks.end())
        return;
    it->second->close();
    d_->sinks.erase(it);
}

void CLogger::setDebugEnabled(bool on) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    debug_ = on;
}
bool CLogger::isDebugEnabled() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return debug_;
}
void CLogger::setShowLocation(bool on) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    showLocation_ = on;
}
bool CLogger::showLocation() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return showLocation_;
}
void CLogger::setStyle(int style) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    style_ = style;
}
int CLogger::style() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return style_;
}
void CLogger::setColumnWidth(int index, int width) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (index == 0 || index == 1)
        widths_[index] = width;
}
int CLogger::columnWidth(int index) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return (index == 0 || index == 1) ? widths_[index] : 0;
}

void CLogger::logAudit(const QString &message, int resultCode, const QString &componentName, bool flag, int targetMask,
                       const QString &extra) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!d_)
        return;
    d_->ensureAuditLog();
    if (d_->audit)
        d_->audit->logToBlackbox(withHeldNames(message), resultCode, componentName, flag, targetMask,
                                 withHeldNames(extra));
}

void CLogger::flushAuditLog() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!d_)
        return;
    // Nothing to hand over: the controller's blackbox channel is not opened.
    if (d_->component.isEmpty() && d_->service.isEmpty() && d_->installer.isEmpty())
        return;
    d_->ensureAuditLog();
    d_->send(d_->component, 1);
    d_->send(d_->service, 7);
    d_->send(d_->installer, 8);
}

void CLogger::releaseAuditLog() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (d_ && !d_->sending)
        d_->audit.reset();
}

CLogger::AuditBuffers CLogger::takeAuditBuffers() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    AuditBuffers b;
    if (!d_)
        return b;
    b.component.swap(d_->component);
    b.service.swap(d_->service);
    b.installer.swap(d_->installer);
    return b;
}

void CLogger::restoreAuditBuffers(const AuditBuffers &b) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!d_)
        return;
    d_->component.prepend(b.component);
    d_->service.prepend(b.service);
    d_->installer.prepend(b.installer);
}

void CLogger::nameHeldFolder(const QString &held, const QString &name) {
    std::lock_guard<std::mutex> lock(heldNamesMutex());
    auto &names = heldNames();
    names.erase(std::remove_if(names.begin(), names.end(), [&](const auto &n) { return n.first == held; }),
                names.end());
    if (!name.isEmpty())
        names.emplace_back(held, name);
}

void CLogger::setAuditLogFactory(AuditLogFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex());
    auditFactory() = std::move(factory);
}
