#include "CSecurityUtilityLinux.h"
#include "FileOpen.h"
#include "SecurityCommon.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using namespace securityutil;

namespace {

// The installed packages whose names hold `keyId` (fixed text), joined by
// blanks; false when the query fails or nothing matches.
bool installedKeyPackages(const QString &keyId, QString &text) {
    QString output;
    int code = 0;
    if (keyId.isEmpty() || !runChild(QStringLiteral("rpm"), QStringList{QStringLiteral("-qa")}, output, code) ||
        code != 0)
        return false;
    QStringList hits;
    for (const QString &name : output.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (name.contains(keyId))
            hits << name;
    text = hits.join(QLatin1Char(' '));
    return !hits.isEmpty();
}

QString keyIdOfFile(const QString &fileName) {
    QString id = fileName;
    id.remove(QStringLiteral(".pub"));
    return id.toLower();
}

QString searchCommandText(const QString &keyId) {
    return QStringLiteral("%1 %2 %3")
        .arg(QStringLiteral("rpm"), QStringLiteral("-qa | grep"), CGlobal::shellQuote(keyId));
}

} // namespace

bool CSecurityUtilityLinux::importKnownKeys(bool &knownKeyPresent) {
    ConcurrencyLockGuard lock(true);
    if (!lock.held())
        return true;
    SEC_LOG(CLogger::Debug, QStringLiteral("Import the known keys"));
    const QList<KnownKey> keys = knownKeys();
    const QString query = QStringLiteral("rpm -q gpg-pubkey");
    auto runQuery = [&](QString &output) {
        SEC_LOG(CLogger::Debug, QStringLiteral("command : [%1]").arg(query));
        QByteArray out, err;
        int code = 0;
        if (!CGlobal::executeProcessWithTimeout(QString(), QStringLiteral("rpm"),
                                                QStringList{QStringLiteral("-q"), QStringLiteral("gpg-pubkey")}, out,
                                                err, code, 300000)) {
            SEC_LOG(CLogger::Error, childFailureText(QStringLiteral("rpm"), query));
            return false;
        }
        output = simplified(out + " " + err);
        return true;
    };
    auto patternOf = [](const KnownKey &k) {
        return QRegularExpression(QStringLiteral("gpg-pubkey-") + QRegularExpression::escape(k.id) +
                                  QStringLiteral("-[a-zA-Z0-9]{8}"));
    };
    QString output;
    if (!runQuery(output))
        return true;
    SEC_LOG(CLogger::Debug, QStringLiteral("command : [%1] output : [%2]").arg(query, output));
    knownKeyPresent = false;
    QStringList missing;
    for (const KnownKey &k : keys) {
        if (patternOf(k).match(output).hasMatch())
            knownKeyPresent = true;
        else
            missing << k.fileName();
    }
    if (missing.isEmpty()) {
        SEC_LOG(CLogger::Info, QStringLiteral("All needed Keys are installed on the system, import not required."));
        return false;
    }
    SEC_LOG(CLogger::Info, QStringLiteral("Keys [%1] are not installed on the system, will be imported.")
                               .arg(missing.join(QStringLiteral(", "))));
    // The key files of the tool's resource folder, copied for the import.
    QStringList sources;
    std::vector<std::unique_ptr<TrustedCopy>> copies;
    for (const QString &name : missing) {
        const QString source = resourcePath(name);
        copies.emplace_back(new TrustedCopy(source));
        if (!copies.back()->ok()) {
            SEC_LOG(CLogger::Error, QStringLiteral("Unable to copy source file [%1] to destnation [%2]")
                                        .arg(source, CGlobal::tempDir.absolutePath() + QLatin1Char('/') + name));
            return true;
        }
        sources << copies.back()->path();
    }
    const QString import = QStringLiteral("rpm --import ") + sources.join(QLatin1Char(' '));
    SEC_LOG(CLogger::Debug, QStringLiteral("command : [%1]").arg(import));
    QByteArray out, err;
    int code = 0;
    if (!CGlobal::executeProcessWithTimeout(QString(), QStringLiteral("rpm"),
                                            QStringList{QStringLiteral("--import")} + sources, out, err, code,
                                            300000)) {
        SEC_LOG(CLogger::Error, childFailureText(QStringLiteral("rpm"), import));
        return true;
    }
    if (code == 0)
        return false;
    SEC_LOG(CLogger::Error,
            QStringLiteral("command : [%1] failed with output : [%2]").arg(import, simplified(out + " " + err)));
    if (knownKeyPresent)
        return true;
    SEC_LOG(CLogger::Info, QStringLiteral("command : [%1]").arg(query));
    if (!runQuery(output))
        return true;
    SEC_LOG(CLogger::Info, QStringLiteral("command : [%1] output : [%2]").arg(query, output));
    for (const KnownKey &k : keys) {
        if (patternOf(k).match(output).hasMatch()) {
            knownKeyPresent = true;
            SEC_LOG(CLogger::Info, QStringLiteral("known_key_present : [%1]").arg(1));
        }
    }
    return true;
}

int CSecurityUtilityLinux::importPublicKeyBundle(const QString &directory, bool useDirectory) {
    // Not waited for: a walk of the queue may hold the lock for an hour.
    ConcurrencyLockGuard lock(false);
    if (!lock.held()) {
        SEC_LOG(CLogger::Error, CGlobal::runLockRefusedOr(QStringLiteral(
                                    "Another Kavri operation is in progress. Import of public keys not allowed")));
        return kRunLockHeld;
    }
    WorkingDirectory cwd(directory);
    if (!cwd.changed())
        return 1;
    if (useDirectory)
        return importKeysFromDirectory(directory);
    const QString bundle = QStringLiteral("DUNMAR-GPG-Public-Keys.tar.gz");
    if (!copyToolFile(resourcePath(bundle), directory + QLatin1Char('/') + bundle)) {
        SEC_LOG(CLogger::Error, QStringLiteral("The TAR file=[%1] could not be copied to the stagingDirectory=[%2]. "
                                               "Verification will fail.")
                                    .arg(resourcePath(bundle), directory));
        return 1;
    }
    return importKeysFromDirectory(directory);
}

int CSecurityUtilityLinux::importKeysFromDirectory(const QString &directory) {
    if (!QDir::setCurrent(directory))
        return 1;
    const QStringList archives = filesWithSuffix(directory, QStringLiteral(".gz"), Links::Follow);
    if (archives.isEmpty()) {
        SEC_LOG(CLogger::Info, QStringLiteral("No collection of public keys found. Trying to update all individual "
                                              "keys available in the location."));
    }
    for (const QString &archive : archives) {
        ScratchFile listing(QStringLiteral("outfile.txt"));
        const QString line =
            QStringLiteral("%1 %2 %3 %4 %5 %6")
                .arg(QStringLiteral("tar"), QStringLiteral("-xvf"),
                     CGlobal::shellQuote(directory + QLatin1Char('/') + archive), QStringLiteral("--touch"),
                     QStringLiteral(">"), CGlobal::shellQuote(listing.path()));
        if (!listing.ok() || CGlobal::runSystemCommand(line, false) != 0)
            SEC_LOG(CLogger::Error, QStringLiteral("Failed to open the TAR file to access the public keys. "
                                                   "Verification of components might fail."));
        else
            SEC_LOG(CLogger::Info, QStringLiteral("Successfully unzipped the %1 file").arg(archive));
    }
    QStringList keyFiles = filesWithSuffix(directory, QStringLiteral(".pub"), Links::Follow);
    if (keyFiles.isEmpty()) {
        SEC_LOG(CLogger::Warn, QStringLiteral("No Keys to import. Verification of components might have a problem."));
        return 1;
    }
    const QStringList known = readImportedKeys();
    if (!known.isEmpty()) {
        for (int i = 0; i < keyFiles.size();) {
            const QString id = keyIdOfFile(keyFiles[i]);
            QString text;
            if (!installedKeyPackages(id, text)) {
                SEC_LOG(CLogger::Error,
                        QStringLiteral("The command [%1] did not run correctly.").arg(searchCommandText(id)));
                ++i;
                continue;
            }
            if (!text.isEmpty() && known.contains(text)) {
                SEC_LOG(CLogger::Info, QStringLiteral("Removed the key=[%1] from the list").arg(keyFiles[i]));
                keyFiles.removeAt(i);
                continue;
            }
            ++i;
        }
        if (keyFiles.isEmpty()) {
            SEC_LOG(CLogger::Warn, QStringLiteral("Found no new keys to import from the input set of public keys"));
            return 0;
        }
    }
    int answer = 1;
    for (const QString &file : keyFiles) {
        const QString line = QStringLiteral("%1 %2 %3")
                                 .arg(QStringLiteral("rpm"), QStringLiteral("--import"), CGlobal::shellQuote(file));
        if (CGlobal::runSystemCommand(line, false) != 0) {
            SEC_LOG(CLogger::Warn, QStringLiteral("Failed to import the public key=[%1]. Verification of components "
                                                  "might have a problem.")
                                       .arg(file));
            continue;
        }
        SEC_LOG(CLogger::Info, QStringLiteral("Import of public key=[%1] has succeeded. Can proceed onto RPM "
                                              "verification using updated public keys.")
                                   .arg(file));
        answer = 0;
        const QString id = keyIdOfFile(file);
        QString text;
        if (!installedKeyPackages(id, text)) {
            SEC_LOG(CLogger::Error,
                    QStringLiteral("The command [%1] did not run correctly.").arg(searchCommandText(id)));
            continue;
        }
        if (appendImportedKey(text))
            SEC_LOG(CLogger::Info, QStringLiteral("Successfully written key=[%1] into GPG key file").arg(text));
        else
            SEC_LOG(CLogger::Warn, QStringLiteral("Failed to write the key=[%1] into GPG key file").arg(text));
    }
    return answer;
}

QStringList CSecurityUtilityLinux::readImportedKeys() {
    // The list of trusted signers is the tool's own file.
    QByteArray bytes;
    if (!CGlobal::readToolFile(importedKeysFilePath(), bytes)) {
        SEC_LOG(CLogger::Info,
                QStringLiteral("Reading Contents from GPG file:%1 failed").arg(QStringLiteral(".GPGimportkeys")));
        return QStringList();
    }
    QStringList entries = CGlobal::textOf(bytes).split(QLatin1Char(';'));
    for (const KnownKey &k : knownKeys()) {
        if (!entries.contains(k.packageName())) {
            entries << k.packageName();
            appendImportedKey(k.packageName());
        }
    }
    return entries;
}

bool CSecurityUtilityLinux::appendImportedKey(const QString &entry) {
    // A file of the tool's own: never through a link or a second name, never
    // waiting on a FIFO, never another user's.
    // One others could write is not made the tool's by taking write away.
    const QString path = importedKeysFilePath();
    const std::string name = QFile::encodeName(path).toStdString();
    std::string problem;
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0)
        problem = kavri::platform::ownFileProblem(st, true);
    const int fd =
        problem.empty() ? kavri::platform::openOwnFile(name, O_WRONLY | O_APPEND | O_CREAT, 0644, problem) : -1;
    if (fd < 0) {
        if (!problem.empty())
            SEC_LOG(CLogger::Error, CGlobal::toolFileRefusal(path, problem, true));
        return false;
    }
    const QByteArray bytes = (entry + QLatin1Char(';')).toLocal8Bit();
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}
