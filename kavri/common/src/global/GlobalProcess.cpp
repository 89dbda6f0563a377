#include "CGlobal.h"
#include "TimeScale.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sys/wait.h>

using kavri::platform::scaled;

namespace {

const int kStartWaitMs = 30000;

int scaledMs(int ms) {
    if (ms <= 0)
        return ms;
    return static_cast<int>(scaled(std::chrono::milliseconds(ms)).count());
}

struct ChildResult {
    QByteArray out, err;
    int exitCode = 0;
    bool crashed = false;
};

// Runs one child to its end. The QProcess object kills and reaps the child
// when it goes out of scope before the child has ended.
bool runChild(const QString &workingDir, const QString &program, const QStringList &args, bool mergeErrors,
              const QProcessEnvironment *env, const QByteArray *input, int timeoutMs, bool logTimeout,
              ChildResult &result) {
    QProcess process;
    if (env)
        process.setProcessEnvironment(*env);
    if (mergeErrors)
        process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, args, QIODevice::ReadWrite);
    if (!process.waitForStarted(scaledMs(kStartWaitMs)))
        return false;
    if (input) {
        process.write(*input);
        process.write("\n");
    }
    if (!process.waitForFinished(scaledMs(timeoutMs))) {
        if (logTimeout)
            KAVRI_LOG(CLogger::Info, QStringLiteral("Timeout occurred = %1 \n").arg(timeoutMs));
        return false;
    }
    result.out = process.readAllStandardOutput().trimmed();
    result.err = process.readAllStandardError().trimmed();
    result.exitCode = process.exitCode();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    return true;
}

} // namespace

bool CGlobal::executeProcess(const QString &workingDir, const QString &program, const QStringList &args,
                             QByteArray &output, int timeoutMs) {
    ChildResult r;
    if (!runChild(workingDir, program, args, false, nullptr, nullptr, timeoutMs, false, r))
        return false;
    output = r.out;
    return true;
}

bool CGlobal::executeProcessWithErrors(const QString &workingDir, const QString &program, const QStringList &args,
                                       QByteArray &output, QByteArray &errors, int timeoutMs) {
    ChildResult r;
    if (!runChild(workingDir, program, args, true, nullptr, nullptr, timeoutMs, false, r))
        return false;
    output = r.out;
    errors.clear();
    return true;
}

bool CGlobal::executeProcessWithTimeout(const QString &workingDir, const QString &program, const QStringList &args,
                                        QByteArray &output, QByteArray &errors, int &exitCode, int timeoutMs) {
    ChildResult r;
    if (!runChild(workingDir, program, args, false, nullptr, nullptr, timeoutMs, true, r))
        return false;
    output = r.out;
    errors = r.err;
    exitCode = r.exitCode;
    return true;
}

bool CGlobal::executeVrellProcess(const QString &workingDir, const QString &program, const QStringList &args,
                                  const QByteArray &input, QByteArray &output, QByteArray &errors, int &exitCode,
                                  int timeoutMs, const QString &engineRoot, bool newEngine, bool *killedBySignal) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const bool setRoot = !engineRoot.isEmpty();
    if (setRoot)
        env.insert(newEngine ? QStringLiteral("VRELL_ROOT") : QStringLiteral("QARNVRELL_ROOT"), engineRoot);
    ChildResult r;
    if (!runChild(workingDir, program, args, false, setRoot ? &env : nullptr, &input, timeoutMs, true, r))
        return false;
    output = r.out;
    errors = r.err;
    exitCode = r.exitCode;
    if (killedBySignal)
        *killedBySignal = r.crashed;
    return true;
}

bool CGlobal::startDetachedProcess(const QString &workingDir, const QString &program, const QStringList &args,
                                   qint64 &pid) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 started = 0;
    if (!process.startDetached(&started))
        return false;
    pid = started;
    return true;
}

int CGlobal::runSystemCommand(const QString &commandLine, bool log) {
    bool signalled = false;
    return runSystemCommand(commandLine, log, signalled);
}

int CGlobal::runSystemCommand(const QString &commandLine, bool log, bool &signalled) {
    const int status = std::system(commandLine.toLatin1().constData());
    signalled = status != -1 && WIFSIGNALED(status);
    if (log)
        KAVRI_LOG(CLogger::Info, QStringLiteral("System command completed with return code (%1)").arg(status));
    int result;
    if ((status & 0x7f) == 0)
        result = (status >> 8) & 0xff;
    else if ((status & 0x7f) == 0x7f)
        result = 1;
    else
        result = status & 0x7f;
    if (log)
        KAVRI_LOG(CLogger::Info, QStringLiteral("The operation return code is : (%1)").arg(result));
    return result;
}

bool CGlobal::executeShellCommand(const QString &commandLine, QByteArray &output) {
    KAVRI_LOG(CLogger::Debug, QStringLiteral("exec command: %1").arg(maskSecrets(commandLine)));
    QProcess process;
    process.start(QStringLiteral("sh"), QStringList() << QStringLiteral("-c") << commandLine);
    if (!process.waitForFinished(scaledMs(kStartWaitMs)))
        return false;
    const QByteArray out = process.readAllStandardOutput().trimmed();
    const int code = process.exitCode();
    if (code == 0 && !out.isEmpty())
        output = out;
    if (code != 0 || out.isEmpty()) {
        KAVRI_LOG(
            CLogger::Error,
            QStringLiteral("The command %1 failed with return code (%2)").arg(maskSecrets(commandLine)).arg(code));
        return false;
    }
    return true;
}

bool CGlobal::isProcessAlive(int pid) { return !(::kill(pid, 0) != 0 && errno == ESRCH); }

int CGlobal::sleepMilliseconds(int milliseconds) {
    return kavri::platform::sleepUnlessStopped(std::chrono::milliseconds(milliseconds)) ? 0 : -1;
}

void CGlobal::waitWithEvents(int milliseconds) {
    using Ms = std::chrono::milliseconds;
    const Ms limit{milliseconds};
    const kavri::platform::Stopwatch watch;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
        if (!kavri::platform::sleepUnlessStopped(limit - watch.elapsed()))
            return;
    } while (watch.elapsed() < limit);
}
