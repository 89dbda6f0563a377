#include "CGlobal.h"

#include "FileOpen.h"
#include "ShellRun.h"
#include "TimeScale.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Vendor f1c7 with the device ids 3303 to 3399 and subsystem vendor f1c7.
QString CGlobal::pciIdPattern = QStringLiteral("f1c7:[3][3][0-9][0-9a-f].*f1c7:[0-9a-f]*");

namespace {
// The most a command's scratch output is read of.
const size_t kMaxScratchBytes = 64u << 20;
// The most a hash list or its signature holds.
const size_t kMaxSignedFileBytes = 64u << 20;

// Runs a shell line whose status nobody looks at, its standard output (and,
// unless `outputOnly`, its errors) written to the file open as `fd`, and
// reads that back from the open file: the file is never opened by its name
// again. Closes `fd`.
QByteArray runShellInto(const QString &line, int fd, bool outputOnly) {
    bool ended = false;
    // A question to the host: a stop or the limit ends it.
    kavri::runShellLine(line.toUtf8(), ended, fd, outputOnly, true);
    std::string bytes;
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return QByteArray();
    }
    // The reader closes the file whatever the outcome.
    if (!kavri::platform::readOpenFile(fd, kMaxScratchBytes, bytes))
        return QByteArray();
    return QByteArray::fromStdString(bytes);
}

// The lines of a text as QTextStream reads them from a file.
QStringList linesOf(const QByteArray &bytes) {
    QStringList lines;
    QTextStream in(bytes);
    while (!in.atEnd())
        lines << in.readLine();
    return lines;
}

// Runs `line` (whose output goes to a scratch file of the tool's own, made
// exclusively and removed after) and hands back the lines it printed; false
// when no scratch file could be made.
bool scratchRun(const QString &stem, const QString &line, QStringList &lines) {
    QString file;
    const int fd = CGlobal::openScratchFile(stem, file);
    if (fd < 0)
        return false;
    lines = linesOf(runShellInto(line, fd, true));
    ::unlink(QFile::encodeName(file).constData());
    return true;
}
} // namespace

void CGlobal::isSupportedHardware() {
    supportedHardware = false;
    const QString line = QStringLiteral("lspci -p | grep %1 > /dev/null").arg(shellQuote(pciIdPattern));
    // A question to the host: a stop or the limit ends it.
    bool ended = false;
    const int status = kavri::runShellLine(line.toUtf8(), ended, -1, false, true);
    if (!ended && status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        supportedHardware = true;
}

bool CGlobal::isZuvVibInstalled() {
    return runSystemCommand(QStringLiteral("esxcli software vib get -n zuv > /dev/null 2>&1"), true) == 0;
}

bool CGlobal::getFreeDiskSpace(const QString &path, quint64 &freeBytes) {
    const QString line = QStringLiteral("df -P %1 | sed -n \"2,1p\" |awk '{print $4}'").arg(shellQuote(path));
    QByteArray out;
    if (!executeShellCommand(line, out))
        return false;
    bool ok = false;
    const quint64 blocks = out.toULongLong(&ok, 10);
    freeBytes = ok ? blocks * 1024 : 0;
    KAVRI_LOG(CLogger::Info, QStringLiteral("space available in bytes  is %1").arg(freeBytes));
    return true;
}

bool CGlobal::isMaintenanceModeSet(const QString &given) {
    const QString folder = consoleLogFolder(given);
    if (!QDir(folder).exists()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Staging dir path %1 does not exist and creating it.").arg(folder));
        QDir dir(folder);
        QString text = folder;
        makeToolPath(dir, text);
    }
    const QString file = QDir(folder).filePath(QStringLiteral("kavrimaintenancemode.log"));
    const QString line = QStringLiteral("esxcli system maintenanceMode get > %1 2>&1").arg(shellQuote(file));
    // The output file is made anew and written by the runner, never reopened by name.
    QByteArray bytes;
    if (runSystemCommandToFile(QStringLiteral("esxcli system maintenanceMode get"), file, bytes, false) < 0)
        return true;
    const QString text = textOf(bytes);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Console log content for the command (%1) is : %2").arg(line, text));
    return !text.contains(QStringLiteral("Disabled"), Qt::CaseInsensitive);
}

bool CGlobal::getSystemUptime(QDateTime &bootTime) {
    const QString file = tempDir.filePath(QStringLiteral("uptime.txt"));
    const QString line = QStringLiteral("esxcli system stats uptime get > %1 2>&1").arg(shellQuote(file));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Executing the command %1").arg(line));
    QByteArray bytes;
    const int rc = runSystemCommandToFile(QStringLiteral("esxcli system stats uptime get"), file, bytes, true);
    if (rc < 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to read contents from file %1").arg(file));
        return false;
    }
    if (rc != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("system call failed to execute %1 command").arg(line));
        return false;
    }
    const QString text = textOf(bytes);
    bool ok = false;
    qint64 micros = text.simplified().toLongLong(&ok, 10);
    if (!ok)
        micros = 0;
    bootTime = QDateTime::currentDateTime().addSecs(-(micros / 1000000));
    return micros >= 1000000;
}

bool CGlobal::isProcessRunning(const QString &processName) {
    QStringList lines;
    if (!scratchRun(QStringLiteral("psCommandOutput"), QStringLiteral("ps"), lines))
        return false;
    const QRegularExpression pattern(QRegularExpression::escape(processName) + QStringLiteral("($|\\s)"));
    for (const QString &line : lines)
        if (pattern.match(line.trimmed()).hasMatch())
            return true;
    return false;
}

bool CGlobal::isVrellServiceRunning() {
    for (const char *name :
         {"qarnvrell_service_x86", "vrell_service_x86", "qarnvrell_service_x64", "vrell_service_x64"})
        if (isProcessRunning(QLatin1String(name)))
            return true;
    return false;
}

bool CGlobal::isQarnVrellRunning() {
    for (const char *name : {"vrell_bin_x64", "qarnvrell_bin_x64"})
        if (isProcessRunning(QLatin1String(name)))
            return true;
    return false;
}

bool CGlobal::countServiceInstances(int &count) {
    count = 0;
    QStringList lines;
    if (!scratchRun(QStringLiteral("browseProc"), QStringLiteral("ps -fC kavri"), lines))
        return false;
    for (const QString &text : lines) {
        const QString line = text.simplified();
        const int at = line.lastIndexOf(QStringLiteral("kavri"), -1, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const QStringList parts = line.mid(at).trimmed().split(QLatin1Char('/'));
        if (parts.size() >= 2 && parts[0].trimmed() == QLatin1String("kavri") &&
            parts[1].trimmed() == QLatin1String("svc"))
            ++count;
    }
    return true;
}

bool CGlobal::isKavriServiceRunning() {
    int count = 0;
    return countServiceInstances(count) && count > 0;
}

bool CGlobal::runCommandToFile(QString &commandLine, QByteArray &bytes, const QString &outputFile, bool remove) {
    const bool removable = remove && outputFile != QLatin1String("/dev/null");
    const QString command = commandLine;
    commandLine += QStringLiteral(" > %1").arg(shellQuote(outputFile));
    // The file is made anew (what stood at its name goes first) and written
    // by the runner; what the command printed is read from the open file.
    std::string problem;
    const int fd =
        outputFile == QLatin1String("/dev/null")
            ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
            : kavri::platform::openFreshOutputFile(QFile::encodeName(outputFile).toStdString(), 0644, problem);
    if (fd < 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Could not open the file : ") + outputFile);
        return false;
    }
    bytes = runShellInto(command, fd, true);
    if (removable)
        ::unlink(QFile::encodeName(outputFile).constData());
    return true;
}

bool CGlobal::isVMwareEsxi(QString &osName, QString &version) {
    osName = QStringLiteral("VMware ESXi");
    QString line = QStringLiteral("vmware -v");
    QByteArray bytes;
    // A scratch file of our own instead of a fixed name in the shared /tmp,
    // written by the runner and read from the open file.
    QString file;
    const int fd = openScratchFile(QStringLiteral("output.txt"), file);
    if (fd < 0)
        return false;
    bytes = runShellInto(line, fd, true);
    ::unlink(QFile::encodeName(file).constData());
    const int zero = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(zero >= 0 ? bytes.left(zero) : bytes);
    if (text.isEmpty())
        return false;
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() <= 2)
        return false;
    version = parts[2];
    return true;
}

bool CGlobal::verifyFileSignature(const QString &hashListFile, const QString &signatureFile,
                                  const QString &certificateFile, bool option) {
    QByteArray content;
    return verifyFileSignature(hashListFile, signatureFile, certificateFile, option, content);
}

bool CGlobal::verifyFileSignature(const QString &hashListFile, const QString &signatureFile,
                                  const QString &certificateFile, bool, QByteArray &content) {
    content.clear();
    // The key is the tool's own file; the files it vouches for are read as
    // regular files, never waited on.
    QByteArray pem;
    std::string data, signature;
    if (!kavri::platform::readLinkedInputFile(QFile::encodeName(hashListFile).toStdString(), kMaxSignedFileBytes,
                                              data) ||
        !kavri::platform::readLinkedInputFile(QFile::encodeName(signatureFile).toStdString(), kMaxSignedFileBytes,
                                              signature))
        return false;
    if (!readToolFile(certificateFile, pem)) {
        // A refusal was said; a key that is missing is said too, and why it
        // may be.
        struct stat st {};
        if (::lstat(QFile::encodeName(certificateFile).constData(), &st) != 0 && errno == ENOENT) {
            const QString missing =
                QStringLiteral("The tool's file %1 is missing, so no signature it would verify is trusted; a file "
                               "another user put at its name is removed, never used: reinstall the tool to restore it")
                    .arg(hostForm(certificateFile));
            KAVRI_LOG(CLogger::Error, missing);
            // Said once a run where the command runs.
            static QSet<QString> said;
            if (!said.contains(missing)) {
                said.insert(missing);
                std::fprintf(stderr, "%s.\n", missing.toUtf8().constData());
            }
        }
        return false;
    }
    content = QByteArray::fromStdString(data);
    const QByteArray signatureRaw = QByteArray::fromStdString(signature);

    BIO *bio = BIO_new_mem_buf(pem.constData(), pem.size());
    X509 *x509 = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!x509)
        return false;
    EVP_PKEY *key = X509_get_pubkey(x509);
    X509_free(x509);
    if (!key)
        return false;

    auto verify = [&](const QByteArray &signature) {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                  EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                                   static_cast<size_t>(signature.size()),
                                   reinterpret_cast<const unsigned char *>(content.constData()),
                                   static_cast<size_t>(content.size())) == 1;
        EVP_MD_CTX_free(ctx);
        return ok;
    };
    bool ok = !signatureRaw.isEmpty() && verify(signatureRaw);
    if (!ok) {
        const QByteArray decoded = QByteArray::fromBase64(signatureRaw.trimmed());
        ok = !decoded.isEmpty() && verify(decoded);
    }
    EVP_PKEY_free(key);
    // A test may change the files here: only `content` counts from now on.
    if (ok)
        kavri::platform::testGate("KAVRI_TEST_SIGNED_LIST_GATE");
    return ok;
}
