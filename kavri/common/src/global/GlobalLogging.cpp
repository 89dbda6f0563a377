/*
 * Owns the process-wide logger and picks the file it writes to. initialize() sets up wait
 * reporting and the temp folders, then creates the logger on the file chosen by getLogFileName();
 * writeLog() sends messages there until deleteGlobalLogger() takes the logger down. Audit text
 * still buffered at that point is parked in a static buffer and handed to the next logger, so
 * renewing the logger within one process does not drop it.
 */
#include "CGlobal.h"
#include "StopAwareWait.h"
#include "ToolFolders.h"

#include <QRegularExpression>

#include <cstdio>
#include <map>
#include <syslog.h>

CLogger *CGlobal::globalLogger = nullptr;
QString CGlobal::globalLogFileName;

namespace {
// Audit text the previous global logger could not hand over before renewal.
CLogger::AuditBuffers &pendingAudit() {
    static CLogger::AuditBuffers b;
    return b;
}

const qint64 kMaxLogFileSize = 9999999;

// What a wait waits for: on the console beside the command's answer (its
// error stream, so that the answer stays as it is) and in the log.
void sayWaiting(const std::string &line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    KAVRI_LOG(CLogger::Info, QString::fromStdString(line));
}
} // namespace

// Without a global logger the message is silently dropped, so a call before setup or after
// teardown does no harm.
void CGlobal::writeLog(int level, const char *file, int line, const QString &message, int auditKind) {
    if (globalLogger)
        globalLogger->log(globalLogFileName, level, file, line, message, auditKind);
}

void CGlobal::reportWaits() { kavri::platform::setWaitReporter(&sayWaiting); }

void CGlobal::initialize(const QString &base) {
    // Comes first so that a wait during the folder setup below already has a reporter.
    reportWaits();
    // A program that cannot log says why on its standard error.
    if (initTempDirectories())
        initGlobalLogger(base);
    else
        kavri::folders::logPendingLines(false);
    // Checked after the logger setup so that a refusal can reach the log as well as standard
    // error.
    const QString refusal = checkToolFolders();
    if (refusal.isEmpty())
        return;
    KAVRI_LOG(CLogger::Error, refusal);
    std::fprintf(stderr, "%s; kavri does not run.\n", refusal.toUtf8().constData());
}

void CGlobal::initGlobalLogger(const QString &base) {
    if (globalLogger)
        return;
    globalLogger = new CLogger(QStringLiteral("Global"), true, 3);
    if (!globalLogger->init()) {
        printMessage(QStringLiteral("ERROR :: Failed to initialize the global logger"), true);
        return;
    }
    globalLogFileName = getLogFileName(tempDir.absolutePath(), base);
    kavri::folders::logPendingLines(globalLogger->addSink(globalLogFileName, QStringLiteral("Kavri Log")));
    if (!pendingAudit().empty()) {
        globalLogger->restoreAuditBuffers(pendingAudit());
        // Emptied once restored, or a later logger would be given the same text again.
        pendingAudit() = CLogger::AuditBuffers();
    }
}

// Numbers are compared as integers, so _10 ranks above _9. For base kavri with kavri_1.log and
// kavri_2.log present, kavri_2.log is continued while it holds at most 9999999 bytes; beyond that
// kavri_3.log is chosen, kavri_1.log is deleted and kavri_2.log stays. Without a folder or a
// matching name the result is kavri_1.log.
QString CGlobal::getLogFileName(const QString &folder, const QString &base) {
    QString candidate = base + QStringLiteral("_1.log");
    if (kavri::files::isFolder(folder)) {
        const QStringList names = kavri::files::namesIn(
            folder, QDir::Files, QStringList() << base + QStringLiteral("_*.log"), QDir::Unsorted);
        static const QRegularExpression number(QStringLiteral("kavri[service]*_(\\d+).log"));
        std::map<qulonglong, QString> byNumber;
        for (const QString &name : names) {
            QRegularExpressionMatch m = number.match(name);
            if (!m.hasMatch())
                continue;
            bool ok = false;
            qulonglong n = m.captured(1).toULongLong(&ok, 10);
            if (ok)
                byNumber[n] = name;
        }
        if (!byNumber.empty()) {
            const auto highest = *byNumber.rbegin();
            candidate = highest.second;
            if (kavri::files::sizeOf(kavri::files::joined(folder, highest.second)) > kMaxLogFileSize) {
                candidate = QStringLiteral("%1_%2.log").arg(base).arg(highest.first + 1);
                while (byNumber.size() > 1) {
                    kavri::files::removeFile(kavri::files::joined(folder, byNumber.begin()->second));
                    byNumber.erase(byNumber.begin());
                }
            }
        }
    }
    return kavri::files::joined(folder, candidate);
}

void CGlobal::deleteGlobalLogger() {
    if (!globalLogger)
        return;
    // Hand buffered audit text to the controller first; whatever it does not
    // take is carried on to the next global logger.
    globalLogger->flushAuditLog();
    CLogger::AuditBuffers rest = globalLogger->takeAuditBuffers();
    if (!rest.empty())
        pendingAudit() = rest;
    CLogger *old = globalLogger;
    // Cleared before the delete, so a writeLog() call made during destruction finds no logger
    // rather than a half-destroyed one.
    globalLogger = nullptr;
    delete old;
}

void CGlobal::closeLogging() {
    ::closelog();
    deleteGlobalLogger();
}
