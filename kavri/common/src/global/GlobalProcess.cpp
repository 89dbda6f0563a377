#include "CGlobal.h"
#include "ChildWait.h"
#include "FileOpen.h"
#include "ShellRun.h"
#include "StopAwareWait.h"
#include "StopRequest.h"
#include "TimeScale.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <paths.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const int kStartWaitMs = 30000;

// The wait for a child to start or end: the time scale leaves it whole (a
// loaded machine needs it); a test whose child hangs on purpose names a
// shorter run limit in the variable.
int startWaitMs() {
    return static_cast<int>(kavri::platform::patience(std::chrono::milliseconds(kStartWaitMs)).count());
}
int runLimitMs(int ms) {
    if (ms <= 0)
        return ms;
    return static_cast<int>(
        kavri::platform::patience(std::chrono::milliseconds(ms), "KAVRI_TEST_CHILD_LIMIT_MS").count());
}

struct ChildResult {
    QByteArray out, err;
    int exitCode = 0;
    bool crashed = false;
};

// How long a host command or program ended on a second stop signal is given
// between SIGTERM and SIGKILL to clean up: real time, never scaled, since
// the other program needs it whatever kavri's clock.
const std::chrono::milliseconds kEndGrace{5000};
// How often a runner waiting on its child looks for an end request.
const int kEndPollMs = 50;

using RealClock = std::chrono::steady_clock;

bool passed(RealClock::time_point since, std::chrono::milliseconds span) { return RealClock::now() - since >= span; }

// Counts a host command as running for the stop handlers while it lives.
class HostCommandMark {
public:
    HostCommandMark() { kavri::platform::hostCommandBegins(); }
    ~HostCommandMark() { kavri::platform::hostCommandEnds(); }
    HostCommandMark(const HostCommandMark &) = delete;
    HostCommandMark &operator=(const HostCommandMark &) = delete;
};

// A child in a process group of its own, as the host commands run: a
// signal of the terminal (its foreground group) or to kavri's group reaches
// kavri alone, which asks for the stop.
class GroupedProcess : public QProcess {
protected:
    void setupChildProcess() override {
        // Only async-signal-safe calls here, between fork and exec.
        ::setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
    }
};

// What a run says as a stop finds it waiting for a host command or program
// `name` to end: an on-demand run ends it on a second stop.
std::string atStopText(const QString &name) {
    const std::string program = QFileInfo(name).fileName().toStdString();
    return program + (CGlobal::isServiceMode() ? " to finish" : " to finish; stop again to end it");
}
void sayWaitingAtTheStop(const QString &name) { kavri::platform::sayWaitingFor(atStopText(name)); }

// Waits at most `limitMs` (real time; negative: no limit) for the
// started child to end. An end request (a second stop signal) ends its
// group: SIGTERM, then SIGKILL after the grace; `ended` tells so. A child
// that outlives its limit is killed with its group. True when it ended by
// itself within the limit. As the wait first sees a stop request, `onStop`,
// when given, runs once on this thread; else the wait says what it waits for.
bool finishGrouped(QProcess &process, int limitMs, bool &ended, const std::function<void()> *onStop = nullptr) {
    ended = false;
    const qint64 pid = process.processId();
    // Set here too, so that the group is there whatever the child has done.
    ::setpgid(static_cast<pid_t>(pid), static_cast<pid_t>(pid));
    const auto group = [pid](int sig) { ::killpg(static_cast<pid_t>(pid), sig); };
    const RealClock::time_point start = RealClock::now();
    RealClock::time_point termAt;
    bool termSent = false, killSent = false, stopSeen = false;
    // A stop that came before the child started was said before.
    const bool stoppedBefore = kavri::platform::stopRequested();
    for (;;) {
        if (process.waitForFinished(kEndPollMs) || process.state() == QProcess::NotRunning)
            break;
        if (!stopSeen && kavri::platform::stopRequested()) {
            stopSeen = true;
            // Not once the end has come with it.
            const bool ending = kavri::platform::endRequested();
            if (!ending && onStop && *onStop)
                (*onStop)();
            else if (!ending && !stoppedBefore)
                sayWaitingAtTheStop(process.program());
        }
        if (kavri::platform::endRequested()) {
            if (!termSent) {
                group(SIGTERM);
                termSent = true;
                termAt = RealClock::now();
            } else if (!killSent && passed(termAt, kEndGrace)) {
                group(SIGKILL);
                killSent = true;
            }
        } else if (limitMs >= 0 && passed(start, std::chrono::milliseconds(limitMs))) {
            // The object's end kills the child itself; its group goes too.
            group(SIGKILL);
            return false;
        }
    }
    if (termSent) {
        // What of the group outlived the child.
        group(SIGKILL);
        ended = true;
        return false;
    }
    return true;
}

// Runs one child to its end: in a process group of its own, its standard
// input the given bytes (and a line feed), the given file or else
// /dev/null, never kavri's.
// No child starts once an end is requested, and one that runs then is ended.
// The QProcess object kills and reaps the child when it goes out of scope
// before the child has ended.
bool runChild(const QString &workingDir, const QString &program, const QStringList &args, bool mergeErrors,
              const QProcessEnvironment *env, const QByteArray *input, int timeoutMs, bool logTimeout,
              ChildResult &result, const QString *inputFile = nullptr, const std::function<void()> *onStop = nullptr) {
    const HostCommandMark mark;
    if (kavri::platform::endRequested())
        return false;
    GroupedProcess process;
    if (env)
        process.setProcessEnvironment(*env);
    if (mergeErrors)
        process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    if (!input)
        process.setStandardInputFile(inputFile ? *inputFile : QProcess::nullDevice());
    process.start(program, args, input ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    if (!process.waitForStarted(startWaitMs()))
        return false;
    if (input) {
        process.write(*input);
        process.write("\n");
    }
    bool ended = false;
    if (!finishGrouped(process, runLimitMs(timeoutMs), ended, onStop)) {
        if (ended)
            KAVRI_LOG(CLogger::Warn, QStringLiteral("The run is ending: %1 was ended").arg(program));
        else if (logTimeout)
            KAVRI_LOG(CLogger::Info, QStringLiteral("Timeout occurred = %1 \n").arg(timeoutMs));
        return false;
    }
    result.out = process.readAllStandardOutput().trimmed();
    result.err = process.readAllStandardError().trimmed();
    result.exitCode = process.exitCode();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    return true;
}

// The result of a shell's wait status, logged when asked (`ended`: an end
// request ended the command or kept it from starting).
int decodedStatus(int status, bool ended, bool log) {
    if (ended)
        KAVRI_LOG(CLogger::Warn, QStringLiteral("The run is ending: the system command was ended or not started"));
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

// The most a command's output file is read of.
const size_t kMaxCommandOutput = 64u << 20;

} // namespace

// Runs the line with the system shell, as system() does, but in a process
// group of its own and with the caller's signal handlers left in place, so
// that a stop reaches the caller while the command runs. The command runs
// to its end unless an end is requested (a second stop signal): then its
// group gets SIGTERM, and SIGKILL after the grace; what is left of the
// group once the shell has ended is killed too. No command starts after an
// end. The raw wait status, or -1 when the shell could not be run.
int kavri::runShellLine(const QByteArray &line, bool &ended, int output, bool outputOnly, bool query) {
    ended = false;
    const HostCommandMark mark;
    if (kavri::platform::endRequested()) {
        ended = true;
        return -1;
    }
    const int in = ::open(_PATH_DEVNULL, O_RDONLY | O_CLOEXEC);
    char shell[] = "sh";
    char dashC[] = "-c";
    QByteArray text = line;
    char *argv[] = {shell, dashC, text.data(), nullptr};
    sigset_t none;
    sigemptyset(&none);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::setpgid(0, 0);
        if (in >= 0) {
            ::dup2(in, STDIN_FILENO);
        }
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
            if (!outputOnly)
                ::dup2(output, STDERR_FILENO);
        }
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(_PATH_BSHELL, argv, environ);
        ::_exit(127);
    }
    if (in >= 0)
        ::close(in);
    if (pid < 0)
        return -1;
    // Set on both sides, so that the group exists before either goes on.
    ::setpgid(pid, pid);
    kavri::platform::ChildWaitRule rule;
    const QByteArray program = line.left(line.indexOf(' '));
    if (query) {
        rule.query = true;
        // The question as the host is asked it, up to its first pipe.
        const int pipe = line.indexOf('|');
        rule.name = QString::fromLocal8Bit(pipe < 0 ? line : line.left(pipe)).trimmed().toStdString();
        rule.limit = std::chrono::milliseconds(runLimitMs(kStartWaitMs));
    } else {
        rule.name = program.toStdString();
        rule.atStop = atStopText(QString::fromLocal8Bit(program));
        rule.grace = kEndGrace;
    }
    return kavri::platform::awaitChild(pid, rule, ended);
}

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
                                  int timeoutMs, const QString &engineRoot, bool newEngine, bool *killedBySignal,
                                  const std::function<void()> &onStop) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const bool setRoot = !engineRoot.isEmpty();
    if (setRoot)
        env.insert(newEngine ? QStringLiteral("VRELL_ROOT") : QStringLiteral("QARNVRELL_ROOT"), engineRoot);
    ChildResult r;
    if (!runChild(workingDir, program, args, false, setRoot ? &env : nullptr, &input, timeoutMs, true, r, nullptr,
                  &onStop))
        return false;
    output = r.out;
    errors = r.err;
    exitCode = r.exitCode;
    if (killedBySignal)
        *killedBySignal = r.crashed;
    return true;
}

bool CGlobal::executeProcessWithInputFile(const QString &workingDir, const QString &program, const QStringList &args,
                                          const QString &inputFile, QByteArray &output, int &exitCode, int timeoutMs) {
    ChildResult r;
    if (!runChild(workingDir, program, args, true, nullptr, nullptr, timeoutMs, false, r, &inputFile))
        return false;
    output = r.out;
    exitCode = r.exitCode;
    return true;
}

bool CGlobal::startDetachedProcess(const QString &workingDir, const QString &program, const QStringList &args,
                                   qint64 &pid) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    // It reads nothing of kavri's input, which may be a terminal or a pipe.
    process.setStandardInputFile(QProcess::nullDevice());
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
    bool ended = false;
    const int status = kavri::runShellLine(commandLine.toLatin1(), ended);
    signalled = status != -1 && WIFSIGNALED(status);
    return decodedStatus(status, ended, log);
}

int CGlobal::runSystemCommandToFile(const QString &commandLine, const QString &outputFile, QByteArray &output, bool log,
                                    QString *why) {
    output.clear();
    const std::string path = QFile::encodeName(outputFile).toStdString();
    std::string problem;
    const int fd = kavri::platform::openFreshOutputFile(path, 0644, problem);
    if (fd < 0) {
        const QString text = QStringLiteral("The output file %1 of the command is refused as %2")
                                 .arg(hostForm(outputFile), QString::fromStdString(problem));
        KAVRI_LOG(CLogger::Error, text);
        if (why)
            *why = text;
        return -1;
    }
    bool ended = false;
    const int status = kavri::runShellLine(commandLine.toLatin1(), ended, fd);
    const int result = decodedStatus(status, ended, log);
    std::string bytes;
    // The reader closes the file whatever the outcome.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        ::close(fd);
    else if (kavri::platform::readOpenFile(fd, kMaxCommandOutput, bytes))
        output = QByteArray::fromStdString(bytes);
    return result;
}

bool CGlobal::executeShellCommand(const QString &commandLine, QByteArray &output) {
    KAVRI_LOG(CLogger::Debug, QStringLiteral("exec command: %1").arg(maskSecrets(commandLine)));
    // As every host command: a group of its own, input from /dev/null.
    const HostCommandMark mark;
    if (kavri::platform::endRequested())
        return false;
    GroupedProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    const RealClock::time_point start = RealClock::now();
    const int limitMs = runLimitMs(kStartWaitMs);
    process.start(QStringLiteral("sh"), QStringList() << QStringLiteral("-c") << commandLine, QIODevice::ReadOnly);
    if (!process.waitForStarted(limitMs))
        return false;
    // One wait covers start and run.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(RealClock::now() - start).count();
    bool ended = false;
    if (!finishGrouped(process, std::max(0, limitMs - static_cast<int>(spent)), ended))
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

bool CGlobal::waitWithEvents(int milliseconds) {
    using Ms = std::chrono::milliseconds;
    const Ms limit{milliseconds};
    const kavri::platform::Stopwatch watch;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
        if (!kavri::platform::sleepUnlessStopped(limit - watch.elapsed()))
            return false;
    } while (watch.elapsed() < limit);
    return true;
}
