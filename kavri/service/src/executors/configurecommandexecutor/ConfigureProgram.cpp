// One configure task's program: pieces from the BLOB store, joined, checked
// against the staged signature with a pinned key, and run with python.
#include "CConfigureCommandExecutor.h"

#include "CGlobal.h"
#include "CLumoAdapter.h"
#include "KavriConfigureArchiveConstants.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include "Entries.h"
#include <QRegularExpression>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// 4500000 ms is 75 minutes for the configuration program; the gpg limit below is 5 minutes and
// applies to the import and the verification separately.
const int kRunTimeoutMs = 4500000;
const int kGpgTimeoutMs = 300000;
const char *kPinnedKeysFile = "../data/KavriConfigureSigningKeys.txt";

bool isStorage(const QString &type) { return type.compare(QLatin1String("STORAGE"), Qt::CaseInsensitive) == 0; }

QString text(const HSharedPtr &record, const QString &name) {
    bool ok = false;
    return record ? record->getString(name, ok) : QString();
}

// The number after the archive name ("biosActuatorZIP10" -> 10; none -> -1).
long long pieceNumber(const QString &name) {
    int i = name.size();
    while (i > 0 && name.at(i - 1).isDigit())
        --i;
    bool ok = false;
    const long long n = name.mid(i).toLongLong(&ok);
    return ok ? n : -1;
}

// A folder of our own that no one else may write to: no link, our owner;
// the program is fetched, checked and run from it.
bool isPrivateFolder(const QString &path) {
    // With a trailing slash the system would follow a link to its target folder, so slashes are
    // cut to let the check see the link itself. The size test keeps "/" from becoming empty.
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    struct stat st {};
    if (!kavri::platform::statusOf(kavri::files::native(p), st) || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Any group or other permission bit leads to a change to 0700: mode 0755 & 077 is 055, so it
    // is tightened, while 0700 passes as it is. If the mode can't be changed, the folder is
    // refused.
    return (st.st_mode & 077) == 0 || kavri::files::setMode(p, 0700);
}

} // namespace

// The pattern must contain a capturing group, because the name is taken from group 1. The guards
// on both sides are lookarounds, so the neighbouring characters are tested but not consumed.
QStringList CConfigureCommandExecutor::findPieces(const QString &listing, const QString &pattern) {
    // A name counts only when it stands alone: "biosActuatorZIP.sig" is not
    // the piece "biosActuatorZIP".
    const QRegularExpression re(QStringLiteral("(?<![\\w.-])") + pattern + QStringLiteral("(?![\\w.-])"));
    QStringList names;
    auto it = re.globalMatch(listing);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (!names.contains(name))
            names.append(name);
    }
    // Sorting by number puts piece 2 before piece 10, which a plain text sort would reverse; the
    // joined archive depends on this order. Names with equal numbers keep their order from the
    // listing.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return pieceNumber(a) < pieceNumber(b); });
    return names;
}

QStringList CConfigureCommandExecutor::pinnedFingerprints() {
    QStringList lines;
    CGlobal::readFileLines(CGlobal::applicationDir.absoluteFilePath(QLatin1String(kPinnedKeysFile)), lines);
    QStringList out;
    // A fingerprint is 40 or 64 hex digits. Lines are cleaned before this test: text from "#" on
    // is cut, spaces are removed so that grouped digits join up, and letters are raised to upper
    // case. Lines that still don't match, blank ones included, are dropped.
    const QRegularExpression hex(QStringLiteral("^[0-9A-F]{40}$|^[0-9A-F]{64}$"));
    for (QString line : lines) {
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        // Upper case matters beyond this test, because verifyDetachedSignature raises gpg's
        // fingerprints to upper case before looking them up in this list.
        line.remove(QRegularExpression(QStringLiteral("\\s")));
        line = line.toUpper();
        if (hex.match(line).hasMatch())
            out.append(line);
    }
    return out;
}

// The same number means different things per type: 4 is BiosSettingFailValidateSettings for BIOS
// but LssMismatchConfigurationsNotSupportedEncryption for storage. Any type other than BIOS uses
// the storage table. Meant for failures only; runConfigureScript handles the successful codes
// before calling this.
QString CConfigureCommandExecutor::exitCodeToMessageId(const QString &taskType, int exitCode) {
    if (taskType.compare(QLatin1String("BIOS"), Qt::CaseInsensitive) == 0) {
        switch (exitCode) {
        case 1:
            return QStringLiteral("BiosSettingFailLoadSettingsBlob");
        case 2:
            return QStringLiteral("BiosSettingFailLoadCurrentSettings");
        case 3:
            return QStringLiteral("BiosSettingFailApplySettings");
        case 4:
            return QStringLiteral("BiosSettingFailValidateSettings");
        case 101:
            return QStringLiteral("BiosSettingInternalError");
        case 201:
            return QStringLiteral("BiosWriteResultToBlobFailed");
        default:
            return QStringLiteral("IncorrectExitCodeForConfigure");
        }
    }
    switch (exitCode) {
    case 1:
        return QStringLiteral("LssStorageSettingFailLoadSettingsBlob");
    case 2:
        return QStringLiteral("LssFailEstablishInitialState");
    case 3:
        return QStringLiteral("LssFailEstablishReadControllerNode");
    case 4:
        return QStringLiteral("LssMismatchConfigurationsNotSupportedEncryption");
    case 5:
        return QStringLiteral("LssReinitializeControllerFailed");
    case 6:
        return QStringLiteral("LssInternalError");
    case 7:
        return QStringLiteral("LssMultipleLogicalDrives");
    case 8:
        return QStringLiteral("LssMismatchGuid");
    case 9:
        return QStringLiteral("LssMismatchConfigurationsNotSupported");
    case 10:
        return QStringLiteral("LssLogicalDriveAddFailed");
    case 11:
        return QStringLiteral("LssSetPriorityNoneFailed");
    case 13:
        return QStringLiteral("LssInternalErrorDuringExecution");
    case 14:
        return QStringLiteral("LssWriteResultToBlobFailed");
    case 15:
        return QStringLiteral("LssMismatchConfigurationsNotSupportedDravelDrivetype");
    case 111:
        return QStringLiteral("LssSetPriorityPrimaryFailed");
    case 170:
        return QStringLiteral("LssNoLogicalDriveResent");
    case 171:
        return QStringLiteral("LssOrmetMismatchGuid");
    case 173:
        return QStringLiteral("LssUnableDeleteLogicalDrive");
    default:
        return QStringLiteral("IncorrectExitCodeForConfigure");
    }
}

// Fetches, joins, verifies and runs one program, in that order. Once the settings are found, each
// failure stores state code 2 with a message id before returning 1, so the task does not stay in
// Running; the 1 also makes execute stop.
int CConfigureCommandExecutor::runConfigureScript(const HSharedPtr &properties, int index) {
    bool ok = false;
    const HSharedPtr settings =
        properties ? properties->getHIntent(QStringLiteral("BaselineSettings"), ok) : HSharedPtr();
    if (!settings)
        return 1;
    const QString programName = text(settings, QStringLiteral("ProgramName"));
    // At least one slash is needed, since the last component is the file name and the one before
    // it the BLOB namespace. For "a/tmp/prog.py" the file is prog.py and the namespace is tmp.
    if (!programName.contains(QLatin1Char('/'))) {
        showMessage(QStringLiteral("InvalidConfigureScript"), true, true, 0, 0);
        updateTaskResult(index, QStringLiteral("InvalidConfigureScript"), 2);
        return 1;
    }
    const QStringList components = programName.split(QLatin1Char('/'));
    const QString type = text(settings, QStringLiteral("Type"));
    const QString programFile = components.last();
    const QString folder = stagingDirectoryPath() + QStringLiteral("/configure/");
    if (!kavri::files::exists(stagingDirectoryPath()))
        kavri::files::makeFolderPath(stagingDirectoryPath());
    // The parent is checked before the configure folder is created inside it; otherwise a new
    // folder could be made beneath a directory that another user controls. Both must pass before
    // anything is fetched.
    const bool privateParent = isPrivateFolder(stagingDirectoryPath());
    if (privateParent && !kavri::files::exists(folder))
        kavri::files::makeFolderPath(folder);
    if (!privateParent || !isPrivateFolder(folder)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("The configure folder %1 is a link or belongs to another user; the "
                                                 "configuration program is not fetched")
                                      .arg(folder));
        showMessage(QStringLiteral("ScriptReadFromBlobFailed"), true, true, 0, 0);
        updateTaskResult(index, QStringLiteral("ScriptReadFromBlobFailed"), 2);
        return 1;
    }

    QString listing;
    // With only two components, as in "tmp/prog.py", no listing is requested. The empty listing
    // yields no pieces, and aggregateChunks then fails the task with ScriptReadFromBlobFailed.
    if (components.size() > 2) {
        QByteArray response;
        QString etag;
        const CHIntent none;
        m_adapter.performRestOperation(
            QStringLiteral("qarngooey"),
            QStringLiteral("--list --namespace %1").arg(components.at(components.size() - 2)), response, etag, none);
        listing = qstringFromBytes(response);
    }
    // Every type other than STORAGE is treated as BIOS here and in the aggregateChunks call below,
    // so both steps choose the same kind of archive.
    const QString pattern =
        isStorage(type) ? kavri::configurearchive::kStorageChunkPattern : kavri::configurearchive::kBiosChunkPattern;
    QStringList pieces;
    for (const QString &name : findPieces(listing, pattern))
        pieces.append(copyFromBlob(name, folder));

    if (aggregateChunks(isStorage(type) ? QStringLiteral("STORAGE") : QStringLiteral("BIOS"), folder, pieces) != 0) {
        showMessage(QStringLiteral("ScriptReadFromBlobFailed"), true, true, 0, 0);
        updateTaskResult(index, QStringLiteral("ScriptReadFromBlobFailed"), 2);
        return 1;
    }
    // Must stay between joining and running: python is started only on a file that has passed this
    // check, and the check covers the joined file, not the separate pieces.
    if (verifySignature(folder, programFile) != 0) {
        updateTaskResult(index, QStringLiteral("SignatureValidationFailed"), 2);
        showMessage(QStringLiteral("SignatureValidationFailed"), true, true, 0, 0);
        return 1;
    }

    int exitCode = -1;
    const QStringList arguments{folder + programFile};
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("Running command %1 %2").arg(QStringLiteral("python"), arguments.join(QLatin1Char(' '))));
    QByteArray output, errors;
    // A false result means there is no exit code to translate, so it gets its own message id
    // instead of going through exitCodeToMessageId.
    if (!CGlobal::executeProcessWithTimeout(folder, QStringLiteral("python"), arguments, output, errors, exitCode,
                                            kRunTimeoutMs)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Unable to run configure script"));
        updateTaskResult(index, QStringLiteral("UnableToRunScript"), 2);
        return 1;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("The exitCode for the configure process is %1").arg(exitCode));
    // For storage, 16 counts as success along with 0. For BIOS, 16 falls through to the table and
    // becomes IncorrectExitCodeForConfigure.
    if (exitCode == 0 || (isStorage(type) && exitCode == 16)) {
        updateTaskResult(index, QStringLiteral("Success"), 0);
        return 0;
    }
    updateTaskResult(index, exitCodeToMessageId(type, exitCode), 2);
    return 1;
}

// Writes the entry to a file named after its key in the configure folder. The returned path is
// built from the arguments and does not by itself show that the read worked.
QString CConfigureCommandExecutor::copyFromBlob(const QString &key, const QString &configureFolder) {
    if (key.isEmpty()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Copying of file %1 from Blob failed").arg(key));
        return QString();
    }
    QByteArray response;
    QString etag;
    const CHIntent none;
    m_adapter.performRestOperation(QStringLiteral("qarngooey"),
                                   QStringLiteral("--read --key ") + key + QStringLiteral(" --namespace tmp -f ") +
                                       configureFolder + key,
                                   response, etag, none);
    return configureFolder + key;
}

// Returns 0 when there is a file to verify and 1 otherwise. The caller goes on with the name from
// ProgramName, not with a path from here, so the archive name and that name have to agree.
int CConfigureCommandExecutor::aggregateChunks(const QString &kind, const QString &configureFolder,
                                               const QStringList &pieces) {
    const QString joined = kind == QLatin1String("BIOS") ? kavri::configurearchive::kBiosArchive
                                                         : kavri::configurearchive::kStorageArchive;
    if (pieces.size() > 1) {
        // The pieces come in the order of their numbers.
        QStringList quoted;
        // The command goes through a shell because of the redirection, so the piece paths and the
        // target are quoted to keep spaces and special characters literal.
        for (const QString &piece : pieces)
            quoted.append(CGlobal::shellQuote(piece));
        const QString command = QStringLiteral("%1  %2 > %3")
                                    .arg(QStringLiteral("cat"), quoted.join(QLatin1Char(' ')),
                                         CGlobal::shellQuote(configureFolder + joined));
        // cat exits with an error if any piece cannot be opened, so a piece missing from the
        // folder fails the join here.
        if (CGlobal::runSystemCommand(command, true) != 0) {
            KAVRI_LOG(CLogger::Error, QStringLiteral("Aggregation of chunks failed for %1. Command used is %2. "
                                                     "Configure operation will fail")
                                          .arg(joined, command));
            return 1;
        }
        KAVRI_LOG(CLogger::Info, QStringLiteral("Aggregation of files done. File created in staging directory"));
        return 0;
    }
    // A single piece is not copied or renamed; it stays under its key's name in the configure
    // folder.
    if (pieces.size() == 1) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Aggregation of files not needed. Only a single file present"));
        return 0;
    }
    KAVRI_LOG(CLogger::Error, QStringLiteral("Copy from Blob failed. No matching file found in staging path"));
    return 1;
}

// The suffix match is case-sensitive, so "KEY.PUB" is skipped. A folder without keys gives an
// empty list, which verifyDetachedSignature reports as KeyImportFailed.
QStringList CConfigureCommandExecutor::publicKeyFiles(const QString &folder) {
    const kavri::files::Folder dir(folder);
    QStringList keys;
    for (const QString &name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (name.endsWith(QLatin1String(".pub")))
            keys.append(dir.absoluteFilePath(name));
    return keys;
}

QString CConfigureCommandExecutor::signatureFolder() {
    return QString::fromStdString(kavri::platform::hostPath("/opt/kavri/signature_files/"));
}

CConfigureCommandExecutor::SignatureCheck
CConfigureCommandExecutor::verifyDetachedSignature(const QString &file, const QString &signature,
                                                   const QStringList &keyFiles, const QStringList &pinned) {
    // A keyring of this run only, so that no key kept elsewhere counts.
    struct Home {
        // The destructor removes the folder on every return path, so no imported key survives the
        // call. An empty path means that the folder could not be created.
        QString folder = CGlobal::createScratchFolder(QStringLiteral("gpghome"));
        ~Home() {
            if (!folder.isEmpty())
                CGlobal::removeWholeTree(folder);
        }
        const QString &path() const { return folder; }
    } home;
    if (home.path().isEmpty())
        return SignatureCheck::KeyImportFailed;
    // Both gpg calls must share this home, or the verification would not see the imported keys.
    // Batch mode without a terminal keeps gpg from waiting for an answer nobody can give.
    const QStringList common{QStringLiteral("--homedir"), home.path(), QStringLiteral("--batch"),
                             QStringLiteral("--no-tty")};
    QByteArray output, errors;
    int exitCode = -1;
    if (keyFiles.isEmpty() ||
        !CGlobal::executeProcessWithTimeout(QString(), QStringLiteral("gpg"),
                                            common + QStringList{QStringLiteral("--import")} + keyFiles, output, errors,
                                            exitCode, kGpgTimeoutMs) ||
        exitCode != 0)
        return SignatureCheck::KeyImportFailed;
    // Reset so that the exit code 0 and the output of the import can't be mistaken for results of
    // the verification.
    exitCode = -1;
    output.clear();
    errors.clear();
    // Status descriptor 1 sends gpg's machine-readable lines to standard output, where they are
    // parsed below. With the time-conflict option, a clock set earlier than the signing date gives
    // a warning rather than an error.
    const bool ran = CGlobal::executeProcessWithTimeout(
        QString(), QStringLiteral("gpg"),
        common + QStringList{QStringLiteral("--status-fd"), QStringLiteral("1"), QStringLiteral("--verify"),
                             QStringLiteral("--ignore-time-conflict"), signature, file},
        output, errors, exitCode, kGpgTimeoutMs);
    if (!ran || exitCode != 0)
        return SignatureCheck::VerifyFailed;
    // A good signature counts only when a pinned key made it.
    bool good = false, bad = false, fromPinnedKey = false;
    for (const QString &line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Other output can share the stream, so only lines with the status prefix count. The size
        // test makes reading field 1 valid.
        if (f.size() < 2 || f.at(0) != QLatin1String("[GNUPG:]"))
            continue;
        const QString &status = f.at(1);
        // With several signatures in one file, a single bad, expired-key or revoked-key result
        // rejects the whole file, even if another signature is good.
        if (status == QLatin1String("GOODSIG"))
            good = true;
        else if (status == QLatin1String("BADSIG") || status == QLatin1String("ERRSIG") ||
                 status == QLatin1String("EXPKEYSIG") || status == QLatin1String("REVKEYSIG"))
            bad = true;
        else if (status == QLatin1String("VALIDSIG") && f.size() >= 3)
            fromPinnedKey = fromPinnedKey || pinned.contains(f.at(2).toUpper()) || pinned.contains(f.last().toUpper());
    }
    if (!good || bad)
        return SignatureCheck::VerifyFailed;
    return fromPinnedKey || pinned.isEmpty() ? SignatureCheck::Verified : SignatureCheck::UntrustedKey;
}

// Returns 0 only for Verified. The file check comes first, so a program that never reached the
// folder fails before gpg is started.
int CConfigureCommandExecutor::verifySignature(const QString &configureFolder, const QString &fileName) {
    const QString file = configureFolder + fileName;
    if (!kavri::files::isFile(file)) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("The location does not have any public key files or unable to read the location"));
        return 1;
    }
    // With no fingerprint pinned in the tool's data, the keys the staging run
    // took from the task's signature image are the ones that count.
    const QStringList pinned = pinnedFingerprints();
    const kavri::files::Folder signatures(signatureFolder());
    if (pinned.isEmpty())
        KAVRI_LOG_AUDIT(CLogger::Warn,
                        QStringLiteral("No signing keys are pinned; the file %1 is verified with the keys staged in %2")
                            .arg(fileName, signatures.path()),
                        7);
    // The signature is named after the complete file name: prog.py needs prog.py.sig in the
    // signature folder. It comes from the staged files, not from the BLOB store, so staging has to
    // happen before a configure run.
    switch (verifyDetachedSignature(file, signatures.absoluteFilePath(fileName + QStringLiteral(".sig")),
                                    publicKeyFiles(signatures.path()), pinned)) {
    case SignatureCheck::Verified:
        break;
    case SignatureCheck::KeyImportFailed:
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("Unable to import any public key files or unable to read the location"));
        return 1;
    case SignatureCheck::UntrustedKey:
        KAVRI_LOG(CLogger::Error, QStringLiteral("The file %1 is signed by a key that is not trusted").arg(fileName));
        KAVRI_LOG(CLogger::Error, QStringLiteral("The GPG verification of the file %1 failed").arg(fileName));
        return 1;
    // Takes VerifyFailed, and would also turn any result added to the enum later into a failure.
    default:
        KAVRI_LOG(CLogger::Error, QStringLiteral("The GPG verification of the file %1 failed").arg(fileName));
        return 1;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Verification of the file %1 completed successfully. Proceeding to "
                                            "configure the device.")
                                 .arg(fileName));
    return 0;
}
