#pragma once
// The named logger of kavri. One process-wide instance (CGlobal::globalLogger)
// writes every entry to its log file sinks and to the system log, and buffers
// audited entries for the controller's event log.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class CLoggerPrivate;

// The controller event-log side of the logger. The audit-log subsystem
// implements it and registers a factory with CLogger::setAuditLogFactory;
// with no factory registered no audit log exists and nothing is sent.
class IAuditLog {
public:
    virtual ~IAuditLog() = default;
    // True once the event-log feeders are registered with the controller.
    virtual bool isEnabled() const = 0;
    // Sends text of log kind 1, 7 or 8; true when the controller accepted it.
    virtual bool logComponentResult(const QString &text, int kind) = 0;
    // Records an operation or component result (target mask: bit 0 system
    // log, bit 1 event log).
    virtual bool logToBlackbox(const QString &message, int resultCode, const QString &componentName, bool flag,
                               int targetMask, const QString &extra) = 0;
};
using AuditLogFactory = std::function<std::unique_ptr<IAuditLog>()>;

// Writes text to the system log, one record per line (see MultipleLineSyslog).
// The writer receives each record as plain data.
using SyslogRecordWriter = std::function<void(int priority, const QByteArray &record)>;

// Largest text that MultipleLineSyslog passes on.
constexpr int kMaxSyslogText = 1500;

// Sends a text to the system log line by line at `priority`; a text above
// 1500 bytes is replaced by one error record.
void MultipleLineSyslog(int priority, const QString &text);

// Replaces the writer behind MultipleLineSyslog (null restores syslog(3)).
void setSyslogRecordWriter(SyslogRecordWriter writer);

class CLogger {
public:
    enum Level { Info = 0, Warn = 1, Error = 2, Debug = 3 };
    enum AuditKind { NotAudited = 0, ComponentLogs = 1, OnDemandLogs = 6, ServiceLogs = 7, InstallerLogs = 8 };

    CLogger();
    CLogger(const QString &name, bool showLocation, int style);
    CLogger(const CLogger &other);
    CLogger &operator=(const CLogger &) = delete;
    ~CLogger();

    bool init();
    void log(const QString &sinkName, int level, const char *sourceFile, int line, const QString &message,
             int auditKind = 0);
    bool addSink(const QString &name, const QString &title);
    void removeSink(const QString &name);

    void setDebugEnabled(bool on);
    bool isDebugEnabled() const;
    void setShowLocation(bool on);
    bool showLocation() const;
    void setStyle(int style);
    int style() const;
    void setColumnWidth(int index, int width);
    int columnWidth(int index) const;
    const QString &name() const { return name_; }

    void logAudit(const QString &message, int resultCode, const QString &componentName, bool flag, int targetMask,
                  const QString &extra);
    void flushAuditLog();
    // Drops the audit log, and with it its controller channel; unsent text
    // stays buffered, and the next flush opens the audit log again.
    void releaseAuditLog();

    // Audit text not yet accepted by the controller, per buffer (kinds 1, 7
    // and 8), so that a renewed logger can carry it on.
    struct AuditBuffers {
        QByteArray component, service, installer;
        bool empty() const { return component.isEmpty() && service.isEmpty() && installer.isEmpty(); }
    };
    AuditBuffers takeAuditBuffers();
    void restoreAuditBuffers(const AuditBuffers &buffers);

    // The audit-log factory used by every logger (null: no audit log).
    static void setAuditLogFactory(AuditLogFactory factory);

    // A folder this process holds open by `held` (a descriptor path) is
    // named by `name` in every entry while it is held; an empty `name` ends
    // that.
    static void nameHeldFolder(const QString &held, const QString &name);

    static QString levelTag(int level);
    static QString timestamp();
    static QString formatTimestamp(const QDateTime &when);

private:
    std::unique_ptr<CLoggerPrivate> d_;
    QString name_;
    int style_ = 3;
    int widths_[2] = {33, 90};
    bool debug_ = false;
    bool showLocation_ = true;
    mutable std::recursive_mutex mutex_;
};
