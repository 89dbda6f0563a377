#pragma once
// Audit events and collected log text of the tool, written to the host's
// system log and, as feeder "Kavri", to the controller's blackbox.
#include "CLogger.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class CAuditLog : public QObject, public IAuditLog {
public:
    // Receives each system-log record (priority, text); null writes with
    // syslog(3).
    using SyslogWriter = std::function<void(int priority, const QByteArray &text)>;

    explicit CAuditLog(SyslogWriter syslogWriter = SyslogWriter());
    ~CAuditLog() override;
    CAuditLog(const CAuditLog &) = delete;
    CAuditLog &operator=(const CAuditLog &) = delete;

    bool isEnabled() const override { return m_initialised; }
    bool logComponentResult(const QString &text, int kind) override;
    bool logToBlackbox(const QString &message, int code, const QString &name, bool isComponentResult, int mask,
                       const QString &reserved) override;

    // Registers the audit log as the logger's audit-log factory.
    static void install();

    static constexpr int kRecordSize = 976;
    static constexpr int kDescriptorSize = 96;

    // The 96-byte descriptors of a kind and of one of its fields.
    static QByteArray codeDescriptor(int classId, int kind, int severity, const QByteArray &name);
    static QByteArray fieldDescriptor(const QByteArray &code, int index, int type, int size, const QByteArray &name);
    // UTF-8 text cut into pieces of at most `limit` bytes, never inside a
    // character; an empty text is one empty piece.
    static QList<QByteArray> chunksOf(const QByteArray &utf8, int limit);
    // The text that follows a component name for a result code.
    static QString resultSuffix(int code);

private:
    struct Kind {
        int number;
        int severity;
        const char *name;
        bool installationLayout;
        bool described;
    };

    void buildKinds();
    void initFeeders();
    void cleanup();
    Kind *kindFor(int code, bool isEvent);
    bool describeKind(Kind &kind);
    int sendField(const QByteArray &block);
    int logRecord(int code, const QByteArray &chunk, const QByteArray &guid, int chunkNumber, int chunkCount,
                  bool isEvent);
    bool logMessage(int code, const QString &message, const QByteArray &guid, bool addSuffix, const QString &name,
                    bool isEvent);
    bool writeToBlackbox(const QString &message, int code, const QString &name, bool isComponentResult);
    bool reinitialise();

    SyslogWriter m_syslog;
    int m_enableMask = 3;
    bool m_initialised = false;
    QList<Kind> m_kinds;
    int m_classId = 0;
    int64_t m_handle = 0;
    bool m_libraryOpen = false;
};
