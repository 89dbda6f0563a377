/*
 * Keeps a small text file beside the run lock that tells which operation is running and for which
 * request. write() puts the operation's word on the first line and the requestor, salt and digest
 * below it; read() finds those again by their prefixes, and Mark::isFor compares them with the
 * request as it is now. A mark that cannot be read comes back with operation None, which matches
 * no request.
 */
#include "RunMark.h"
#include "Entries.h"
#include "Files.h"

#include "AtomicFile.h"
#include "CGlobal.h"
#include "FileOpen.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/rand.h>

#include <string>
#include <sys/stat.h>

namespace {
// These words are the file's format: read() compares the first line with them, so a changed word
// would make marks already on disk unreadable.
const char *wordOf(CRunMark::Operation op) {
    switch (op) {
    case CRunMark::Operation::Stage:
        return "stage";
    case CRunMark::Operation::Deploy:
        return "deploy";
    case CRunMark::Operation::None:
        break;
    }
    return "";
}
} // namespace

QString CRunMark::stateOf(Operation op) {
    switch (op) {
    case Operation::Stage:
        return QStringLiteral("Staging");
    case Operation::Deploy:
        return QStringLiteral("Installing");
    case Operation::None:
        break;
    }
    return QString();
}

// Follows the folder of the lock, so the mark moves along when the lock's path changes.
QString CRunMark::path() {
    return kavri::files::absoluteFolderOf(CGlobal::concurrencyLockPath()) + QStringLiteral("/kavri-run.mark");
}

bool CRunMark::exists() {
    struct stat st {};
    return kavri::platform::statusOf(kavri::files::native(path()), st);
}

namespace {

const char *kRequestor = "requestor=";
const char *kSalt = "salt=";
const char *kBaseline = "baseline=";

// SHA-256 of the salt's bytes and then the baseline; a mark of an earlier
// version has no salt.
QString digestOf(const QString &saltHex, const QString &baseline) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An empty salt adds no bytes, so the same function also checks a digest made of the baseline
    // alone.
    hash.addData(QByteArray::fromHex(saltHex.toLatin1()));
    hash.addData(baseline.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// The state must fit the operation first: a Deploy mark fits "installing" in any case of letters.
// A mark without request lines then matches on that alone. Otherwise the requestor is compared
// without regard to case, while the baseline must be the same to the letter, as its digest is
// compared.
bool CRunMark::Mark::isFor(const QString &state, const Request &now) const {
    if (operation == Operation::None || state.compare(stateOf(operation), Qt::CaseInsensitive) != 0)
        return false;
    return !namesRequest || (requestor.compare(now.requestor, Qt::CaseInsensitive) == 0 &&
                             baselineDigest == digestOf(salt, now.baseline));
}

CRunMark::Mark CRunMark::read() {
    Mark mark;
    std::string bytes;
    if (!kavri::platform::readInputFile(QFile::encodeName(path()).toStdString(), 4096, bytes))
        return mark;
    const QStringList lines = QString::fromStdString(bytes).split(QLatin1Char('\n'));
    const QString word = lines.value(0).trimmed();
    for (Operation op : {Operation::Stage, Operation::Deploy})
        if (word == QLatin1String(wordOf(op)))
            mark.operation = op;
    // Noted by the line's presence, not its value: an empty "requestor=" still names a request, so
    // isFor goes on to compare it.
    bool requestor = false, baseline = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String(kRequestor))) {
            requestor = true;
            // Undoes the percent encoding of write(), which keeps a line break in the name from
            // starting a line of its own: "a b" stands as "a%20b".
            mark.requestor =
                QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(int(qstrlen(kRequestor))).toLatin1()));
        } else if (line.startsWith(QLatin1String(kSalt))) {
            mark.salt = line.mid(int(qstrlen(kSalt)));
        } else if (line.startsWith(QLatin1String(kBaseline))) {
            baseline = true;
            mark.baselineDigest = line.mid(int(qstrlen(kBaseline)));
        }
    }
    mark.namesRequest = requestor || baseline;
    return mark;
}

bool CRunMark::write(Operation op, const Request &request) {
    unsigned char saltBytes[16];
    // Without random bytes no mark is written, rather than one whose salt could be foreseen.
    if (RAND_bytes(saltBytes, int(sizeof saltBytes)) != 1) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to write the run mark %1: no random salt").arg(path()));
        return false;
    }
    // 16 bytes become 32 hex digits, the form digestOf reads back.
    const QString salt =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(saltBytes), int(sizeof saltBytes)).toHex());
    const std::string text =
        std::string(wordOf(op)) + "\n" + kRequestor + request.requestor.toUtf8().toPercentEncoding().toStdString() +
        "\n" + kSalt + salt.toStdString() + "\n" + kBaseline + digestOf(salt, request.baseline).toStdString() + "\n";
    std::string error;
    // Mode 0600 lets only the file's owner read who made the request.
    if (kavri::platform::writeFileAtomically(QFile::encodeName(path()).toStdString(), text, 0600, &error))
        return true;
    KAVRI_LOG(CLogger::Error,
              QStringLiteral("Unable to write the run mark %1: %2").arg(path(), QString::fromStdString(error)));
    return false;
}

void CRunMark::remove() {
    // A mark that is already gone is no error, so remove() may be called twice.
    if (exists() && !kavri::files::removeFile(path()))
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to remove the run mark %1").arg(path()));
}
