/*
 * Brings public signing keys into the rpm database and keeps the tool's own list of the keys it
 * imported. importKnownKeys installs the known keys from the resource folder, while
 * importPublicKeyBundle takes a folder of key files and archives, or first puts the tool's own
 * bundle there. In the second case the files are copied to a scratch folder, unpacked, compared
 * with the list, imported one by one and recorded through appendImportedKey. readImportedKeys
 * gives the list back, and the signer check of packages depends on it. An entry is the text that
 * installedKeyPackages returns, so both sides must build it in the same way.
 */
#include "CSecurityUtilityLinux.h"
#include "AtomicFile.h"
#include "FileOpen.h"
#include "FolderTree.h"
#include "SecurityCommon.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace securityutil;

namespace {

// A key file or an archive of them is at most this large.
constexpr size_t kMaxKeyFileBytes = 64u << 20;

// The installed packages whose names hold `keyId` (fixed text), joined by
// blanks; false when the query fails or nothing matches.
bool installedKeyPackages(const QString &keyId, QString &text) {
    QString output;
    int code = 0;
    // An empty id is refused up front, because every package name contains the empty text.
    if (keyId.isEmpty() || !runChild(QStringLiteral("rpm"), QStringList{QStringLiteral("-qa")}, output, code) ||
        code != 0)
        return false;
    QStringList hits;
    for (const QString &name : output.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (name.contains(keyId))
            hits << name;
    // The joined text is used as one entry of the key list. verifyRpmSigner builds its text in the
    // same way, so a change of the separator or the order here would make its comparison fail.
    text = hits.join(QLatin1Char(' '));
    return !hits.isEmpty();
}

QString keyIdOfFile(const QString &fileName) {
    // A key file has to be named after its key id for the search to work: "89ABCDEF.pub" gives
    // "89abcdef", which is found in "gpg-pubkey-89abcdef-5f0a1b2c".
    QString id = fileName;
    id.remove(QStringLiteral(".pub"));
    return id.toLower();
}

QString searchCommandText(const QString &keyId) {
    return QStringLiteral("%1 %2 %3")
        .arg(QStringLiteral("rpm"), QStringLiteral("-qa | grep"), CGlobal::shellQuote(keyId));
}

// A refusal of the import, in the log and, once a run, where the command
// runs.
void sayRefused(const QString &text) {
    SEC_LOG(CLogger::Error, text);
    static QSet<QString> said;
    // The whole text is the key, so the same problem with a second file is still shown, while a
    // repeat of the same message goes to the log alone.
    if (!said.contains(text)) {
        said.insert(text);
        std::fprintf(stderr, "%s.\n", text.toUtf8().constData());
    }
}

bool endsWith(const std::string &name, const char *suffix) {
    return QFile::decodeName(name.c_str()).endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// The key files and archives of the folder the administrator named, copied
// into `work` (a folder of the tool's own): only root's own regular files
// that others cannot change are taken, each read once through a descriptor,
// a link only when it is root's itself; each refused one is named. The
// archives copied, sorted as the listing of the folder would be.
bool copyImportFiles(const QString &directory, const QString &work, QStringList &archives) {
    std::string error;
    const int folder = kavri::platform::openLinkedInputFolder(QFile::encodeName(directory).toStdString(), &error);
    std::vector<std::string> names;
    if (folder < 0 || !kavri::platform::namesInFolder(folder, names)) {
        if (folder >= 0)
            ::close(folder);
        sayRefused(QStringLiteral("The folder %1 to import public keys from cannot be read (%2)")
                       .arg(directory, QString::fromStdString(error.empty() ? std::strerror(errno) : error)));
        return false;
    }
    // Sorted here so that the archives are later unpacked in a fixed order; when two of them hold
    // a file of the same name, that order decides which one is left.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return QFile::decodeName(a.c_str()).compare(QFile::decodeName(b.c_str()), Qt::CaseInsensitive) < 0;
    });
    for (const std::string &name : names) {
        // Other names are passed over without a word. A name such as "keys.tar.gz" counts as an
        // archive by its last three letters.
        const bool archive = endsWith(name, ".gz");
        if (!archive && !endsWith(name, ".pub"))
            continue;
        const QString shown = directory + QLatin1Char('/') + QFile::decodeName(name.c_str());
        std::string problem, bytes, why;
        const int fd = kavri::platform::openTrustedEntryAt(folder, name, problem);
        // One refused file does not end the import. The others are still copied, and the caller
        // notices when no key file is left.
        if (fd < 0) {
            if (!problem.empty())
                sayRefused(QString::fromStdString(kavri::platform::trustedFileRefusal(
                    "The key file " + QFile::encodeName(shown).toStdString(), problem)));
            continue;
        }
        const std::string copy = QFile::encodeName(work).toStdString() + "/" + name;
        // The limit is 64 times 1,048,576, or 67,108,864 bytes for each file. The copy has mode
        // 0600 and keeps its name, because the key id is later taken from it.
        if (!kavri::platform::readOpenFile(fd, kMaxKeyFileBytes, bytes, &why) ||
            !kavri::platform::writeFileAtomically(copy, bytes, 0600, &why)) {
            sayRefused(
                QStringLiteral("The key file %1 could not be copied (%2)").arg(shown, QString::fromStdString(why)));
            continue;
        }
        // Noted only after the copy is complete, so tar is never given an archive that could not
        // be copied.
        if (archive)
            archives << QFile::decodeName(name.c_str());
    }
    ::close(folder);
    return true;
}

} // namespace

// Answers true for failure. `knownKeyPresent` is written only after the first query has run, so
// the caller must set it beforehand.
bool CSecurityUtilityLinux::importKnownKeys(bool &knownKeyPresent) {
    // When the call comes from verifyRpmPackages, verifyComponents still holds its own guard, so
    // this one is taken inside it.
    ConcurrencyLockGuard lock(true);
    if (!lock.held())
        return true;
    SEC_LOG(CLogger::Debug, QStringLiteral("Import the known keys"));
    QString unknown;
    const QList<KnownKey> keys = knownKeys(&unknown);
    if (!unknown.isEmpty()) {
        // Never "installed": what the keys are is not known.
        SEC_LOG(CLogger::Error, unknown);
        return true;
    }
    const QString query = QStringLiteral("rpm -q gpg-pubkey");
    // The exit code is not looked at: rpm fails when no key package is installed, and its message
    // then matches no pattern, so that all known keys count as missing.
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
    // Any release of the key is accepted: the id "89abcdef" matches "gpg-pubkey-89abcdef-5f0a1b2c"
    // whatever the last eight characters are. The id is escaped so that it is matched as plain
    // text.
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
        // One installed key is enough to set the flag, while each absent one goes on the list to
        // import.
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
    // The copies must live until rpm has ended, since each removes its scratch file when it is
    // destroyed. They are held by pointer because a TrustedCopy cannot be copied.
    std::vector<std::unique_ptr<TrustedCopy>> copies;
    for (const QString &name : missing) {
        const QString source = resourcePath(name);
        copies.emplace_back(new TrustedCopy(source));
        // One key file that cannot be copied ends the import before rpm is started, so none of the
        // missing keys is brought in.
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
    // All missing keys go to rpm in one run, as separate arguments without a shell, so the paths
    // need no quoting.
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
    // The second query is needed only if no known key was there before. rpm may have taken some of
    // the files before it failed, and the flag should then say so.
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
    // Still a failure, even if the query has just found a key; the caller learns of that key from
    // the flag.
    return true;
}

int CSecurityUtilityLinux::importPublicKeyBundle(const QString &directory, bool useDirectory) {
    // Not waited for: a walk of the queue may hold the lock for an hour.
    ConcurrencyLockGuard lock(false);
    // A separate value tells the caller that the lock was the reason, and not the keys.
    if (!lock.held()) {
        SEC_LOG(CLogger::Error, CGlobal::runLockRefusedOr(QStringLiteral(
                                    "Another Kavri operation is in progress. Import of public keys not allowed")));
        return kRunLockHeld;
    }
    if (useDirectory)
        return importKeysFromDirectory(directory);
    const QString bundle = QStringLiteral("DUNMAR-GPG-Public-Keys.tar.gz");
    // The bundle's name must still be free in the folder, since copyToolFile does not replace a
    // file. An earlier copy left there makes this step fail.
    if (!copyToolFile(resourcePath(bundle), directory + QLatin1Char('/') + bundle)) {
        SEC_LOG(CLogger::Error, QStringLiteral("The TAR file=[%1] could not be copied to the stagingDirectory=[%2]. "
                                               "Verification will fail.")
                                    .arg(resourcePath(bundle), directory));
        return 1;
    }
    return importKeysFromDirectory(directory);
}

// Answers 0 when at least one key was imported or when all of them were installed and listed
// already, and 1 otherwise. A key that fails beside one that succeeds shows only in the log.
int CSecurityUtilityLinux::importKeysFromDirectory(const QString &directory) {
    // tar and rpm work in a fresh folder of the tool's own, on the copies
    // the tool made of what the named folder holds: never in or on that
    // folder, which another user may change.
    const ScratchFolder work(QStringLiteral("importkeys"));
    if (!work.ok()) {
        sayRefused(QStringLiteral("No folder of the tool's own could be made to import public keys in"));
        return 1;
    }
    QStringList archives;
    if (!copyImportFiles(directory, work.path(), archives))
        return 1;
    if (archives.isEmpty()) {
        SEC_LOG(CLogger::Info, QStringLiteral("No collection of public keys found. Trying to update all individual "
                                              "keys available in the location."));
    }
    // Unpacking comes before the search for key files, so that loose keys and those from archives
    // end up in one list. An archive that fails is logged and the rest goes on.
    for (const QString &archive : archives) {
        ScratchFile listing(QStringLiteral("outfile.txt"));
        // The owners and modes of its files are not taken from the archive.
        const QString line =
            QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                .arg(QStringLiteral("tar"), QStringLiteral("-xvf"),
                     CGlobal::shellQuote(work.path() + QLatin1Char('/') + archive), QStringLiteral("--touch"),
                     QStringLiteral("--no-same-owner --no-same-permissions --no-overwrite-dir -C"),
                     CGlobal::shellQuote(work.path()), QStringLiteral(">"), CGlobal::shellQuote(listing.path()));
        if (!listing.ok() || CGlobal::runSystemCommand(line, false) != 0)
            SEC_LOG(CLogger::Error, QStringLiteral("Failed to open the TAR file to access the public keys. "
                                                   "Verification of components might fail."));
        else
            SEC_LOG(CLogger::Info, QStringLiteral("Successfully unzipped the %1 file").arg(archive));
    }
    // What the archives held is not followed where it is a link.
    QStringList keyFiles = filesWithSuffix(work.path(), QStringLiteral(".pub"));
    if (keyFiles.isEmpty()) {
        SEC_LOG(CLogger::Warn, QStringLiteral("No Keys to import. Verification of components might have a problem."));
        return 1;
    }
    const QStringList known = readImportedKeys();
    // With an empty or unreadable list nothing is filtered, and every key file goes to the import.
    if (!known.isEmpty()) {
        for (int i = 0; i < keyFiles.size();) {
            const QString id = keyIdOfFile(keyFiles[i]);
            QString text;
            // The false answer is also the normal one for a key that is not installed yet, so the
            // file stays in the list to be imported.
            if (!installedKeyPackages(id, text)) {
                SEC_LOG(CLogger::Error,
                        QStringLiteral("The command [%1] did not run correctly.").arg(searchCommandText(id)));
                ++i;
                continue;
            }
            // A file is dropped only if its key is both installed and listed. An installed key
            // that the list lacks is imported again, so that it gets its entry below.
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
                                 .arg(QStringLiteral("rpm"), QStringLiteral("--import"),
                                      CGlobal::shellQuote(work.path() + QLatin1Char('/') + file));
        if (CGlobal::runSystemCommand(line, false) != 0) {
            SEC_LOG(CLogger::Warn, QStringLiteral("Failed to import the public key=[%1]. Verification of components "
                                                  "might have a problem.")
                                       .arg(file));
            continue;
        }
        SEC_LOG(CLogger::Info, QStringLiteral("Import of public key=[%1] has succeeded. Can proceed onto RPM "
                                              "verification using updated public keys.")
                                   .arg(file));
        // Set as soon as rpm has taken one key. The search and the entry in the list that follow
        // do not change the answer.
        answer = 0;
        const QString id = keyIdOfFile(file);
        QString text;
        // The package name holds a release that the file name does not show, so the installed
        // packages are searched again after the import to get the text to record.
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
    // Without a readable file the answer is empty and the known keys are not added to it;
    // verifyRpmSigner then turns down every signer.
    if (!CGlobal::readToolFile(importedKeysFilePath(), bytes)) {
        SEC_LOG(CLogger::Info,
                QStringLiteral("Reading Contents from GPG file:%1 failed").arg(QStringLiteral(".GPGimportkeys")));
        return QStringList();
    }
    // Each entry is followed by ';', so "a;b;" splits into "a", "b" and an empty last entry.
    // Callers compare only texts that are not empty with it.
    QStringList entries = CGlobal::textOf(bytes).split(QLatin1Char(';'));
    for (const KnownKey &k : knownKeys()) {
        // A known key that is absent from the file is added to the answer and written to the file,
        // so reading can also change it. A failed write does not matter for this call, since the
        // answer already holds the entry.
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
    // A file that does not exist is no problem: `problem` stays empty and the open below creates
    // it. An existing one must pass the check before it is opened.
    if (::lstat(name.c_str(), &st) == 0)
        problem = kavri::platform::ownFileProblem(st, true);
    const int fd =
        problem.empty() ? kavri::platform::openOwnFile(name, O_WRONLY | O_APPEND | O_CREAT, 0644, problem) : -1;
    if (fd < 0) {
        if (!problem.empty())
            sayRefused(CGlobal::toolFileRefusal(path, problem, true));
        return false;
    }
    // The entry and its separator go out in one write in append mode, so they land together at the
    // end of the file and earlier entries stay as they are.
    const QByteArray bytes = (entry + QLatin1Char(';')).toLocal8Bit();
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    // A write that falls short counts as a failure, and the descriptor is closed in either case.
    return ::close(fd) == 0 && written;
}
