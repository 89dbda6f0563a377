#include "CGlobal.h"

#include "FileOpen.h"
#include "ShellRun.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstdio>

// Vendor f1c7 with the device ids 3303 to 3399 and subsystem vendor f1c7.
QString CGlobal::pciIdPattern = QStringLiteral("f1c7:[3][3][0-9][0-9a-f].*f1c7:[0-9a-f]*");

namespace {
// Runs a shell line whose status nobody looks at.
void runShell(const QString &line) {
    bool ended = false;
    kavri::runShellLine(line.toUtf8(), ended);
}
} // namespace

void CGlobal::isSupportedHardware() {
    supportedHardware = false;
    const QString line = QStringLiteral("lspci -p | grep %1 > /dev/null").arg(shellQuote(pciIdPattern));
    if (runSystemCommand(line, false) == 0)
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
    // The shell's redirection follows a link: one planted there goes first.
    if (!kavri::platform::isReplaceableTarget(QFile::encodeName(file).toStdString()))
        QFile::remove(file);
    const QString line = QStringLiteral("esxcli system maintenanceMode get > %1 2>&1").arg(shellQuote(file));
    runShell(line);
    QString text;
    if (!readFile(text, file))
        return true;
    KAVRI_LOG(CLogger::Info, QStringLiteral("Console log content for the command (%1) is : %2").arg(line, text));
    return !text.contains(QStringLiteral("Disabled"), Qt::CaseInsensitive);
}

bool CGlobal::getSystemUptime(QDateTime &bootTime) {
    const QString file = tempDir.filePath(QStringLiteral("uptime.txt"));
    const QString line = QStringLiteral("esxcli system stats uptime get > %1 2>&1").arg(shellQuote(file));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Executing the command %1").arg(line));
    if (runSystemCommand(line, true) != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("system call failed to execute %1 command").arg(line));
        return false;
    }
    QString text;
    if (!readFile(text, file)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to read contents from file %1").arg(file));
        return false;
    }
    bool ok = false;
    qint64 micros = text.simplified().toLongLong(&ok, 10);
    if (!ok)
        micros = 0;
    bootTime = QDateTime::currentDateTime().addSecs(-(micros / 1000000));
    return micros >= 1000000;
}

bool CGlobal::isProcessRunning(const QString &processName) {
    const QString file = createScratchFile(QStringLiteral("psCommandOutput"));
    if (file.isEmpty())
        return false;
    runShell(QStringLiteral("ps > %1").arg(shellQuote(file)));
    bool running = false;
    QFile f(file);
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QRegularExpression pattern(QRegularExpression::escape(processName) + QStringLiteral("($|\\s)"));
        QTextStream in(&f);
        while (!in.atEnd()) {
            if (pattern.match(in.readLine().trimmed()).hasMatch()) {
                running = true;
                break;
            }
        }
        f.close();
    }
    QFile::remove(file);
    return running;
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
    const QString file = createScratchFile(QStringLiteral("browseProc"));
    count = 0;
    if (file.isEmpty())
        return false;
    runShell(QStringLiteral("ps -fC kavri > %1").arg(shellQuote(file)));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QFile::remove(file);
        return false;
    }
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().simplified();
        const int at = line.lastIndexOf(QStringLiteral("kavri"), -1, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const QStringList parts = line.mid(at).trimmed().split(QLatin1Char('/'));
        if (parts.size() >= 2 && parts[0].trimmed() == QLatin1String("kavri") &&
            parts[1].trimmed() == QLatin1String("svc"))
            ++count;
    }
    f.close();
    QFile::remove(file);
    return true;
}

bool CGlobal::isKavriServiceRunning() {
    int count = 0;
    return countServiceInstances(count) && count > 0;
}

bool CGlobal::runCommandToFile(QString &commandLine, QByteArray &bytes, const QString &outputFile, bool remove) {
    const bool removable = remove && outputFile != QLatin1String("/dev/null");
    if (removable && QFile::exists(outputFile))
        removeFile(outputFile);
    commandLine += QStringLiteral(" > %1").arg(shellQuote(outputFile));
    runShell(commandLine);
    QFile f(outputFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Could not open the file : ") + outputFile);
        return false;
    }
    bytes = f.readAll();
    f.close();
    if (removable)
        removeFile(outputFile);
    return true;
}

bool CGlobal::isVMwareEsxi(QString &osName, QString &version) {
    osName = QStringLiteral("VMware ESXi");
    QString line = QStringLiteral("vmware -v");
    QByteArray bytes;
    // A scratch file of our own instead of a fixed name in the shared /tmp.
    const QString file = createScratchFile(QStringLiteral("output.txt"));
    if (file.isEmpty())
        return false;
    runCommandToFile(line, bytes, file, false);
    QFile::remove(file);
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
    QFile data(hashListFile), sig(signatureFile), cert(certificateFile);
    if (!data.open(QIODevice::ReadOnly) || !sig.open(QIODevice::ReadOnly) || !cert.open(QIODevice::ReadOnly))
        return false;
    content = data.readAll();
    const QByteArray signatureRaw = sig.readAll();
    const QByteArray pem = cert.readAll();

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
    return ok;
}
