#include "CAuditLog.h"

#include "Blackbox.h"
#include "Vosk.h"
#include "CGlobal.h"

#include <cstdio>
#include <memory>
#include <syslog.h>

namespace {

constexpr const char *kFeederName = "Kavri";
constexpr uint32_t kFeederFlags = 0x2000000;
constexpr int kInvalidHandle = 5;
constexpr int kNameBytes = 87;

struct FieldSpec {
    const char *name;
    int type;
    int size;
};
const FieldSpec kInstallationFields[] = {
    {"Installation Flags", 2, 2}, {"Installation GUID", 1, 0}, {"Installation Data", 1, 0}};
const FieldSpec kEventFields[] = {{"Installation GUID", 1, 0}, {"Event Data", 1, 0}};

void info(const QString &text) { KAVRI_LOG(CLogger::Info, text); }

// A record the controller did not take; one lost for want of a free channel
// node (every one stayed in use) is said on the console too.
void notSent(const QString &message) {
    KAVRI_LOG(CLogger::Warn, QStringLiteral("Log to Blackbox failed"));
    if (LastBlackboxExchangeResult() != VOSKERR_NotFound)
        return;
    const QString text =
        QStringLiteral("Audit record not sent to Zuv, every channel node stayed in use: %1").arg(message);
    KAVRI_LOG(CLogger::Error, text);
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

void putName(QByteArray &block, const QByteArray &name) {
    for (int i = 8; i < 95; ++i)
        block[i] = 0;
    const int n = qMin(static_cast<int>(qstrnlen(name.constData(), name.size())), kNameBytes);
    for (int i = 0; i < n; ++i)
        block[8 + i] = name[i];
}

} // namespace

CAuditLog::CAuditLog(SyslogWriter syslogWriter) : m_syslog(std::move(syslogWriter)) {
    if (!m_syslog)
        m_syslog = [](int priority, const QByteArray &text) { ::syslog(priority, "%s", text.constData()); };
    buildKinds();
    initFeeders();
}

CAuditLog::~CAuditLog() { cleanup(); }

void CAuditLog::install() {
    CLogger::setAuditLogFactory([] { return std::unique_ptr<IAuditLog>(new CAuditLog()); });
}

void CAuditLog::buildKinds() {
    m_kinds = {
        {1, 5, "Kavri Component Installation Logs", true, false},
        {2, 3, "Kavri Information Logs", false, false},
        {3, 2, "Kavri Warning Event", false, false},
        {4, 1, "Kavri Critical Event", false, false},
        {6, 5, "Kavri OnDemand Logs", true, false},
        {7, 5, "Kavri Service Logs", true, false},
        {8, 5, "Kavri Installer Logs", true, false},
    };
}

QByteArray CAuditLog::codeDescriptor(int classId, int kind, int severity, const QByteArray &name) {
    QByteArray block(kDescriptorSize, '\0');
    block[0] = static_cast<char>(0x84);
    block[1] = static_cast<char>(classId & 0xFF);
    block[2] = static_cast<char>(kind);
    block[4] = static_cast<char>(severity & 0x0F);
    block[6] = 0x01;
    putName(block, name);
    return block;
}

QByteArray CAuditLog::fieldDescriptor(const QByteArray &code, int index, int type, int size, const QByteArray &name) {
    QByteArray block = code;
    block[0] = static_cast<char>(static_cast<uint8_t>(code[0]) | 0x0C);
    block[3] = static_cast<char>(index);
    block[4] = static_cast<char>((static_cast<uint8_t>(code[4]) & 0x0F) | ((type & 0x0F) << 4));
    block[5] = static_cast<char>(size);
    putName(block, name);
    return block;
}

QList<QByteArray> CAuditLog::chunksOf(const QByteArray &utf8, int limit) {
    QList<QByteArray> out;
    int at = 0;
    while (at < utf8.size()) {
        int end = qMin(at + limit, static_cast<int>(utf8.size()));
        // Back up to the start of a character when the cut falls inside one.
        if (end < utf8.size())
            while (end > at && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80)
                --end;
        if (end == at)
            end = qMin(at + limit, static_cast<int>(utf8.size()));
        out.append(utf8.mid(at, end - at));
        at = end;
    }
    if (out.isEmpty())
        out.append(QByteArray());
    return out;
}

QString CAuditLog::resultSuffix(int code) {
    if (code == 0)
        return QStringLiteral(" Installation Success");
    if (code < 0)
        return QStringLiteral(" Installation Failed");
    if (code == 1)
        return QStringLiteral(" Installation Success, Reboot Required");
    if (code == 2)
        return QStringLiteral(" Installation not needed, Upto Date");
    return QString();
}

void CAuditLog::initFeeders() {
    if (!m_libraryOpen) {
        VoskInitialize(nullptr);
        if (InitBlackboxLibrary() <= 0) {
            // The library keeps its user count also when no channel exists.
            TerminateBlackboxLibrary();
            VoskTerminate();
            info(QStringLiteral("InitBlackboxLibrary failed"));
            KAVRI_LOG(CLogger::Error, QStringLiteral("Initialize blackbox lib failed"));
            return;
        }
        m_libraryOpen = true;
    }
    const int cls = AllocateBlackboxClass(kFeederName);
    if (cls == -1) {
        info(QStringLiteral("AllocateBlackboxClass failed"));
        KAVRI_LOG(CLogger::Error, QStringLiteral("QarnKavri Allocation class Failed"));
        return;
    }
    m_classId = cls;
    uint32_t handle = 0;
    const int rc = RegisterBlackboxFeeder(kFeederName, m_classId, kFeederFlags, kRecordSize, &handle);
    if (rc != 0) {
        info(QStringLiteral("RegisterBlackboxFeeder failed %1").arg(rc));
        info(QStringLiteral("Feeder Registration failed %1").arg(m_handle));
        return;
    }
    m_handle = handle;
    m_initialised = true;
}

void CAuditLog::cleanup() {
    info(QStringLiteral("In cleanup of AuditLog"));
    if (m_initialised && m_handle > 0) {
        const int rc = UnregisterBlackboxFeeder(static_cast<uint32_t>(m_handle));
        if (rc != 0)
            info(QStringLiteral("UnregisterBlackboxFeeder failed %1").arg(rc));
    }
    m_handle = 0;
    if (m_libraryOpen) {
        TerminateBlackboxLibrary();
        VoskTerminate();
    }
    m_libraryOpen = false;
    m_initialised = false;
}

bool CAuditLog::reinitialise() {
    buildKinds();
    initFeeders();
    return m_initialised;
}

int CAuditLog::sendField(const QByteArray &block) {
    int rc = DescribeBlackboxField(static_cast<uint32_t>(m_handle), kDescriptorSize, block.constData());
    if (rc != kInvalidHandle)
        return rc;
    info(QStringLiteral("UploadFieldDescriptor: Invalid handle; calling InitFeeders"));
    m_handle = -1;
    const int cls = AllocateBlackboxClass(kFeederName);
    if (cls == -1)
        return kInvalidHandle;
    m_classId = cls;
    uint32_t handle = 0;
    rc = RegisterBlackboxFeeder(kFeederName, m_classId, kFeederFlags, kRecordSize, &handle);
    if (rc != 0) {
        info(QStringLiteral("RegisterBlackboxFeeder failed %1").arg(rc));
        return rc;
    }
    m_handle = handle;
    return DescribeBlackboxField(static_cast<uint32_t>(m_handle), kDescriptorSize, block.constData());
}

bool CAuditLog::describeKind(Kind &kind) {
    const bool before = kind.described;
    const QByteArray code = codeDescriptor(m_classId, kind.number, kind.severity, QByteArray(kind.name));
    bool ok = false;
    int rc = DescribeBlackboxCode(static_cast<uint32_t>(m_handle), kDescriptorSize, code.constData());
    if (rc != 0) {
        info(QStringLiteral("DescribeBlackboxCode failed %1").arg(rc));
    } else {
        ok = true;
        const FieldSpec *fields = kind.installationLayout ? kInstallationFields : kEventFields;
        const int count = kind.installationLayout ? 3 : 2;
        for (int i = 0; i < count && ok; ++i) {
            rc = sendField(fieldDescriptor(code, i, fields[i].type, fields[i].size, QByteArray(fields[i].name)));
            if (rc != 0) {
                info(QStringLiteral("UploadFieldDescriptor: DescribeBlackboxField failed %1").arg(rc));
                ok = false;
            }
        }
        if (ok) {
            rc = SetBlackboxFeederCode(static_cast<uint32_t>(m_handle), kind.number);
            if (rc != 0) {
                info(QStringLiteral("SetBlackboxFeederCode failed %1").arg(rc));
                ok = false;
            }
        }
    }
    if (ok) {
        kind.described = true;
        return true;
    }
    m_initialised = false;
    if (!before)
        KAVRI_LOG(CLogger::Warn, QStringLiteral("Describe code failed."));
    return false;
}

CAuditLog::Kind *CAuditLog::kindFor(int code, bool isEvent) {
    int number = 0;
    if (isEvent)
        number = code < 0 ? 4 : code == 1 ? 3 : (code == 0 || code == 2) ? 2 : 0;
    else if (code == 7)
        number = CGlobal::isServiceMode() ? 7 : 6;
    else
        number = code == 8 ? 8 : 1;
    for (Kind &k : m_kinds)
        if (k.number == number)
            return &k;
    return nullptr;
}

namespace {
QString registrationFailure(int code, bool isEvent) {
    const QString head = QStringLiteral("Registering Kavri Code Type for %1, failed");
    if (isEvent) {
        if (code == 0)
            return head.arg(QStringLiteral("success"));
        if (code < 0)
            return head.arg(QStringLiteral("failure"));
        return head.arg(code == 1 ? QStringLiteral("non-critical") : QStringLiteral("information"));
    }
    switch (code) {
    case 1:
        return head.arg(QStringLiteral("component configuration log"));
    case 7:
        return head.arg(CGlobal::isServiceMode() ? QStringLiteral("service log") : QStringLiteral("onDemand log"));
    case 8:
        return head.arg(QStringLiteral("Installer log"));
    default:
        return head.arg(QStringLiteral("Installation log"));
    }
}
} // namespace

int CAuditLog::logRecord(int code, const QByteArray &chunk, const QByteArray &guid, int chunkNumber, int chunkCount,
                         bool isEvent) {
    QByteArray record;
    if (!isEvent) {
        const int status = chunkNumber == chunkCount ? 3 : chunkNumber == 1 ? 1 : 2;
        record.append('\0');
        record.append(static_cast<char>(status));
    }
    record.append(guid);
    record.append('\0');
    record.append(chunk);
    record.append('\0');
    Kind *kind = kindFor(code, isEvent);
    int rc = 1;
    if (kind) {
        if (!describeKind(*kind)) {
            info(registrationFailure(code, isEvent));
        } else {
            rc = LogBlackboxData(static_cast<uint32_t>(m_handle), record.constData(), record.size());
        }
    }
    if (rc != 0)
        info(QStringLiteral("Failed to Logged the Message to Blackbox with error code %1").arg(rc));
    return rc;
}

bool CAuditLog::logMessage(int code, const QString &message, const QByteArray &guid, bool addSuffix,
                           const QString &name, bool isEvent) {
    QString text = message;
    if (isEvent && addSuffix)
        text = name + resultSuffix(code);
    // Records are limited in bytes: the text is cut by its UTF-8 length, on
    // character boundaries, so that every chunk fits.
    const int limit = 971 - guid.size();
    const QList<QByteArray> chunks = chunksOf(text.toUtf8(), limit);
    int rc = 1;
    for (int i = 0; i < chunks.size(); ++i) {
        rc = logRecord(code, chunks.at(i), guid, i + 1, chunks.size(), isEvent);
        info(QStringLiteral("The return code from Blackbox is: %1").arg(rc));
    }
    return rc == 0;
}

bool CAuditLog::writeToBlackbox(const QString &message, int code, const QString &name, bool isComponentResult) {
    const QByteArray guid = CGlobal::getApplicationGuid().toUtf8();
    if (!isComponentResult)
        return logMessage(code, message, guid, false, name, true);
    if (!logMessage(code, message, guid, true, name, true))
        return false;
    return logMessage(code, message, guid, false, name, false);
}

bool CAuditLog::logToBlackbox(const QString &message, int code, const QString &name, bool isComponentResult, int mask,
                              const QString &) {
    const int effective = mask & m_enableMask;
    const QString text = isComponentResult ? name + resultSuffix(code) : message;
    if (effective & 1)
        m_syslog(LOG_INFO, text.toUtf8());
    if (!(effective & 2))
        return true;
    if (!m_initialised && !reinitialise()) {
        notSent(text);
        return false;
    }
    if (writeToBlackbox(message, code, name, isComponentResult))
        return true;
    if (!m_initialised && reinitialise() && writeToBlackbox(message, code, name, isComponentResult))
        return true;
    notSent(text);
    return false;
}

bool CAuditLog::logComponentResult(const QString &text, int kind) {
    if (!m_initialised) {
        reinitialise();
        return false;
    }
    return logMessage(kind, text, CGlobal::getApplicationGuid().toUtf8(), false, QString(), false);
}
