/*
 * Runs host programs and shell lines, and sleeps, so that a stop request can be heeded meanwhile.
 * The program runners fill a ChildRun through childOf, pass it to the local runChild and copy
 * results out only when that returns true; on false the caller's output parameters keep what they
 * held. True means the program ran to its end, not that it succeeded: the exit code, where a
 * runner hands it out, tells that. Shell lines that need a status go through kavri::runShellLine,
 * and decodedStatus turns the wait status into one number.
 */
#include "CGlobal.h"
#include "FileOpen.h"
#include "ProcessRun.h"
#include "ShellRun.h"
#include "StopAwareWait.h"
#include "StopRequest.h"
#include "TimeScale.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Serves as the start limit of each child, and also as the run limit of executeShellCommand and of
// a query line in kavri::runShellLine.
const int kStartWaitMs = 30000;

// The wait for a child to start or end: the time scale leaves it whole (a
// loaded machine needs it); a test whose child hangs on purpose names a
// shorter run limit in the variable.
std::chrono::milliseconds startWait() { return kavri::platform::patience(std::chrono::milliseconds(kStartWaitMs)); }
// Zero and negative limits pass through unscaled, so the -1 that startDetachedProcess gives is
// still -1 in the ChildRun.
int runLimitMs(int ms) {
    if (ms <= 0)
        return ms;
    return static_cast<int>(
        kavri::platform::patience(std::chrono::milliseconds(ms), "KAVRI_TEST_CHILD_LIMIT_MS").count());
}

// How long a host command or program ended on a second stop signal is given
// between SIGTERM and SIGKILL to clean up: real time, never scaled, since
// the other program needs it whatever kavri's clock.
const std::chrono::milliseconds kEndGrace{5000};

// Uses the file name encoding of the host, so that a path with letters outside ASCII reaches the
// program in the bytes the file system knows it by. Arguments and environment values take the same
// way.
std::string native(const QString &text) { return QFile::encodeName(text).toStdString(); }

std::vector<std::string> words(const QStringList &args) {
    std::vector<std::string> out;
    for (const QString &a : args)
        out.push_back(native(a));
    return out;
}

// Cuts white space at both ends, so " 42\n" becomes "42" and callers can compare or convert the
// text directly. Output whose outer blanks matter must not be read through these runners.
QByteArray trimmedBytes(const std::string &text) { return QByteArray::fromStdString(text).trimmed(); }

// What a run says as a stop finds it waiting for a host command or program
// `name` to end: an on-demand run ends it on a second stop.
std::string atStopText(const QString &name) {
    // Leaves out the folder to keep the message short: for /usr/bin/rpm a service says "rpm to
    // finish". The hint about a second stop is added just for on-demand runs.
    const std::string program = kavri::files::fileNameOf(name).toStdString();
    return program + (CGlobal::isServiceMode() ? " to finish" : " to finish; stop again to end it");
}

// A child of the runner (ProcessRun.h) as the CGlobal runners start it:
// its output and errors apart or merged, its input the bytes given, the
// file given or /dev/null.
kavri::platform::ChildRun childOf(const QString &workingDir, const QString &program, const QStringList &args,
                                  bool mergeErrors, int timeoutMs) {
    // The caller may still add input, an input file, environment or a stop callback to what is
    // returned; all of that has to be set before runChild gets it.
    kavri::platform::ChildRun run;
    run.program = native(program);
    run.args = words(args);
    run.workingFolder = native(workingDir);
    run.mergeErrors = mergeErrors;
    run.startLimit = startWait();
    // Kept apart from the start limit: a short timeoutMs does not shorten the time the program has
    // to get going.
    run.runLimit = std::chrono::milliseconds(runLimitMs(timeoutMs));
    run.atStop = atStopText(program);
    run.grace = kEndGrace;
    return run;
}

// Runs one child to its end; false when it did not start (the reason
// logged) or did not end in time, or an end request ended it.
bool runChild(const kavri::platform::ChildRun &run, const QString &program, int timeoutMs, bool logTimeout,
              kavri::platform::ChildResult &result) {
    kavri::platform::runChild(run, result);
    if (!result.refused.empty())
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("The program %1 is not run: %2").arg(program, QString::fromStdString(result.refused)));
    // An end request goes before a timeout: when both are set, just the ending is logged. A
    // timeout is logged where the caller asked for it, with the limit as the caller gave it,
    // before any scaling.
    if (result.ended)
        KAVRI_LOG(CLogger::Warn, QStringLiteral("The run is ending: %1 was ended").arg(program));
    else if (result.timedOut && logTimeout)
        KAVRI_LOG(CLogger::Info, QStringLiteral("Timeout occurred = %1 \n").arg(timeoutMs));
    return result.finished;
}

// The result of a shell's wait status, logged when asked (`ended`: an end
// request ended the command or kept it from starting).
int decodedStatus(int status, bool ended, bool log) {
    if (ended)
        KAVRI_LOG(CLogger::Warn, QStringLiteral("The run is ending: the system command was ended or not started"));
    if (log)
        KAVRI_LOG(CLogger::Info, QStringLiteral("System command completed with return code (%1)").arg(status));
    // The low seven bits hold the signal, the next byte the exit code. 0x0300 gives exit code 3; 9
    // gives 9 for a command killed by signal 9; 0x8b gives 11, as the core dump bit 0x80 is masked
    // off. 0x7f in the low bits, which -1 has too, gives 1. Exit code 9 and signal 9 look alike
    // here, so a caller that must tell them apart needs `signalled` of runSystemCommand.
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

// Returns the raw wait status, not an exit code; decodedStatus reads it. A query gets a time limit
// and no stop text. Any other line gets no limit here, and its first word is what a stop names:
// "rpm -q kavri" is shown as "rpm".
int kavri::runShellLine(const QByteArray &line, bool &ended, int output, bool outputOnly, bool query) {
    kavri::platform::ShellRun how;
    how.output = output;
    how.outputOnly = outputOnly;
    how.query = query;
    if (query)
        how.limit = std::chrono::milliseconds(runLimitMs(kStartWaitMs));
    else
        how.atStop = atStopText(QString::fromLocal8Bit(line.left(line.indexOf(' '))));
    how.grace = kEndGrace;
    std::string refused;
    const int status = kavri::platform::runShellLine(line.toStdString(), how, ended, &refused);
    // The line is masked before it is logged, since a command may carry a password among its
    // arguments.
    if (!refused.empty())
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("The command %1 is not run: %2")
                      .arg(CGlobal::maskSecrets(QString::fromLocal8Bit(line)), QString::fromStdString(refused)));
    return status;
}

// The exit code and the error output are dropped: a program that ends with code 3 still gives
// true. Use executeProcessWithTimeout where the code matters.
bool CGlobal::executeProcess(const QString &workingDir, const QString &program, const QStringList &args,
                             QByteArray &output, int timeoutMs) {
    kavri::platform::ChildResult r;
    if (!runChild(childOf(workingDir, program, args, false, timeoutMs), program, timeoutMs, false, r))
        return false;
    output = trimmedBytes(r.out);
    return true;
}

bool CGlobal::executeProcessWithErrors(const QString &workingDir, const QString &program, const QStringList &args,
                                       QByteArray &output, QByteArray &errors, int timeoutMs) {
    kavri::platform::ChildResult r;
    if (!runChild(childOf(workingDir, program, args, true, timeoutMs), program, timeoutMs, false, r))
        return false;
    output = trimmedBytes(r.out);
    // The errors were merged into r.out, so they stand in `output`; `errors` is emptied so that no
    // text of an earlier run is taken for this one's.
    errors.clear();
    return true;
}

// Keeps output and errors apart, hands out the exit code and, unlike executeProcess, logs a
// timeout.
bool CGlobal::executeProcessWithTimeout(const QString &workingDir, const QString &program, const QStringList &args,
                                        QByteArray &output, QByteArray &errors, int &exitCode, int timeoutMs) {
    kavri::platform::ChildResult r;
    if (!runChild(childOf(workingDir, program, args, false, timeoutMs), program, timeoutMs, true, r))
        return false;
    output = trimmedBytes(r.out);
    errors = trimmedBytes(r.err);
    exitCode = r.exitCode;
    return true;
}

// Feeds `input` to the program and can name its engine folder in the environment. `onStop` is
// handed on to the runner. As in the other runners, a true result still needs a look at exitCode.
bool CGlobal::executeVrellProcess(const QString &workingDir, const QString &program, const QStringList &args,
                                  const QByteArray &input, QByteArray &output, QByteArray &errors, int &exitCode,
                                  int timeoutMs, const QString &engineRoot, bool newEngine, bool *killedBySignal,
                                  const std::function<void()> &onStop) {
    kavri::platform::ChildRun run = childOf(workingDir, program, args, false, timeoutMs);
    // One variable or the other is added, chosen by newEngine; an empty root adds neither.
    if (!engineRoot.isEmpty())
        run.environment.emplace_back(newEngine ? "VRELL_ROOT" : "QARNVRELL_ROOT", native(engineRoot));
    // Set even for empty input, so that the runner can tell "no bytes to send" from "no input
    // given".
    run.withInput = true;
    run.input = input.toStdString();
    run.onStop = onStop;
    kavri::platform::ChildResult r;
    if (!runChild(run, program, timeoutMs, true, r))
        return false;
    output = trimmedBytes(r.out);
    errors = trimmedBytes(r.err);
    exitCode = r.exitCode;
    // The pointer may be null. It is written just when the run finished, so the caller should set
    // a start value for the case of false.
    if (killedBySignal)
        *killedBySignal = r.crashed;
    return true;
}

// Errors are merged into `output` here, as there is no parameter of their own for them; a timeout
// gives false without a log line.
bool CGlobal::executeProcessWithInputFile(const QString &workingDir, const QString &program, const QStringList &args,
                                          const QString &inputFile, QByteArray &output, int &exitCode, int timeoutMs) {
    kavri::platform::ChildRun run = childOf(workingDir, program, args, true, timeoutMs);
    run.inputFile = native(inputFile);
    kavri::platform::ChildResult r;
    if (!runChild(run, program, timeoutMs, false, r))
        return false;
    output = trimmedBytes(r.out);
    exitCode = r.exitCode;
    return true;
}

bool CGlobal::startDetachedProcess(const QString &workingDir, const QString &program, const QStringList &args,
                                   qint64 &pid) {
    // No run limit is meant for a program nobody waits for, hence the -1. `pid` is written only
    // once the start has worked.
    kavri::platform::ChildRun run = childOf(workingDir, program, args, false, -1);
    pid_t started = 0;
    std::string refused;
    if (!kavri::platform::startDetachedChild(run, started, &refused)) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("The program %1 is not started: %2").arg(program, QString::fromStdString(refused)));
        return false;
    }
    pid = started;
    return true;
}

// For callers that need no more than the number: whether a signal ended the command is dropped.
int CGlobal::runSystemCommand(const QString &commandLine, bool log) {
    bool signalled = false;
    return runSystemCommand(commandLine, log, signalled);
}

int CGlobal::runSystemCommand(const QString &commandLine, bool log, bool &signalled) {
    bool ended = false;
    const int status = kavri::runShellLine(commandLine.toLatin1(), ended);
    // -1 is no wait status, so it is kept away from the macro: such a run counts as not signalled,
    // and its result is 1.
    signalled = status != -1 && WIFSIGNALED(status);
    return decodedStatus(status, ended, log);
}

// Gives -1 when the output file is refused, with the reason in `why` if that is not null;
// otherwise the decoded result of the command. `output` is emptied first, so it holds nothing old
// on any way out.
int CGlobal::runSystemCommandToFile(const QString &commandLine, const QString &outputFile, QByteArray &output, bool log,
                                    QString *why) {
    output.clear();
    const std::string path = QFile::encodeName(outputFile).toStdString();
    std::string problem;
    // Opened before the command runs, so that a refused file means the command is not started at
    // all.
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
    // The command was given this descriptor to write to, so the file is wound back to its start
    // before it is read. If that or the reading fails, `output` stays empty while the command's
    // own result is still returned.
    std::string bytes;
    // The reader closes the file whatever the outcome.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        ::close(fd);
    else if (kavri::platform::readOpenFile(fd, kMaxCommandOutput, bytes))
        output = QByteArray::fromStdString(bytes);
    return result;
}

// Succeeds only when the command ends with code 0 and prints something. Meant for commands that
// are asked for a value: "true" ends with 0 but prints nothing, so it counts as failed.
bool CGlobal::executeShellCommand(const QString &commandLine, QByteArray &output) {
    KAVRI_LOG(CLogger::Debug, QStringLiteral("exec command: %1").arg(maskSecrets(commandLine)));
    // As every host command: a group of its own, input from /dev/null; one
    // limit covers start and run.
    kavri::platform::ChildRun run;
    run.shellLine = commandLine.toStdString();
    run.startLimit = startWait();
    run.runLimit = std::chrono::milliseconds(runLimitMs(kStartWaitMs));
    run.atStop = atStopText(QStringLiteral("sh"));
    run.grace = kEndGrace;
    kavri::platform::ChildResult r;
    kavri::platform::runChild(run, r);
    if (!r.refused.empty())
        KAVRI_LOG(CLogger::Error, QStringLiteral("The command %1 is not run: %2")
                                      .arg(maskSecrets(commandLine), QString::fromStdString(r.refused)));
    if (!r.finished)
        return false;
    const QByteArray out = trimmedBytes(r.out);
    const int code = r.exitCode;
    // The caller's `output` is touched on success alone; what a failing command printed is not
    // handed out.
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

// Signal 0 delivers nothing and just checks the target. EPERM means the process exists but belongs
// to another user, so only ESRCH counts as gone. A zombie still counts as alive. `pid` should be
// above 0, since kill takes 0 and negative numbers for process groups.
bool CGlobal::isProcessAlive(int pid) { return !(::kill(pid, 0) != 0 && errno == ESRCH); }

// 0 when the whole time was slept, -1 when a stop cut it short.
int CGlobal::sleepMilliseconds(int milliseconds, const kavri::platform::WaitSubject &subject) {
    return kavri::platform::sleepUnlessStopped(std::chrono::milliseconds(milliseconds), subject) ? 0 : -1;
}

// Sleeps while letting the Qt event loop work first; false as soon as a stop cuts the sleep short.
// Events are handled at least once, even for a time of 0.
bool CGlobal::waitWithEvents(int milliseconds, const kavri::platform::WaitSubject &subject) {
    using Ms = std::chrono::milliseconds;
    const Ms limit{milliseconds};
    const kavri::platform::Stopwatch watch;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
        // Sleeps what the events left over: with a limit of 100 ms and 30 ms spent on events, 70
        // ms remain. The loop runs again if the sleep came back before the limit.
        if (!kavri::platform::sleepUnlessStopped(limit - watch.elapsed(), subject))
            return false;
    } while (watch.elapsed() < limit);
    return true;
}
