/*
 * Gives the verification code its shared helpers and the fixed names and paths it works with.
 * Copies of the tool's own files are read whole through CGlobal::readToolFile before a byte is
 * written. Child runs hand back their output as one line of words, which callers split at blanks.
 * The constructor settles the resource folder once, and resourcePath, and through it knownKeys,
 * builds on that.
 */
#include "CSecurityUtilityLinux.h"
#include "FileOpen.h"
#include "FolderTree.h"
#include "Paths.h"

#include "SecurityCommon.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <string>
#include <vector>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace securityutil {

// A folder that cannot be opened or listed gives an empty list, the same answer as a folder
// without matches, so callers cannot tell the two apart.
QStringList filesWithSuffix(const QString &dir, const QString &suffix) {
    QStringList out;
    const int folder = kavri::platform::openLinkedInputFolder(QFile::encodeName(dir).toStdString());
    std::vector<std::string> names;
    if (folder >= 0 && kavri::platform::namesInFolder(folder, names)) {
        for (const std::string &entry : names) {
            const QString name = QFile::decodeName(entry.c_str());
            struct stat st {};
            // The stat goes through the open descriptor, so it asks about an entry of the folder
            // that was listed, even if the path has since come to name another one. With the
            // suffix ".rpm" a regular file "A.RPM" passes, a link "b.rpm" does not.
            if (name.endsWith(suffix, Qt::CaseInsensitive) &&
                ::fstatat(folder, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                out << name;
        }
    }
    if (folder >= 0)
        ::close(folder);
    std::sort(out.begin(), out.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return out;
}

namespace {
// Writes `bytes` to a file made for them (never through a link); false
// when it cannot be written whole.
bool writeMade(const QString &path, const QByteArray &bytes, bool exclusive) {
    const QByteArray name = QFile::encodeName(path);
    // Without `exclusive` the file must already exist, as TrustedCopy's scratch file does, and the
    // mode has no effect. With it an existing target makes the open fail, so nothing is
    // overwritten.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_CREAT | O_EXCL : 0), 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    // The close comes first in the test so that the descriptor is released after a failed write
    // too. Its own failure counts, because some file systems report a write error only then.
    return ::close(fd) == 0 && written;
}
} // namespace

TrustedCopy::TrustedCopy(const QString &source)
    : copy_(QFileInfo(source).fileName().isEmpty() ? QStringLiteral("copy") : QFileInfo(source).fileName()) {
    // Each step runs only if the one before it succeeded. When the source is refused, path() still
    // names the scratch file, and verifyUnsignedComponents relies on that to go on with an empty
    // list.
    ok_ = copy_.ok() && CGlobal::readToolFile(source, bytes_) && writeMade(copy_.path(), bytes_, false);
}

bool copyToolFile(const QString &source, const QString &target) {
    QByteArray bytes;
    return CGlobal::readToolFile(source, bytes) && writeMade(target, bytes, true);
}

QString simplified(const QByteArray &output) { return QString::fromLocal8Bit(output).simplified(); }

bool runChild(const QString &program, const QStringList &args, QString &output, int &exitCode) {
    QByteArray out, err;
    exitCode = -1;
    if (!CGlobal::executeProcessWithTimeout(QString(), program, args, out, err, exitCode, 300000))
        return false;
    // The blank keeps the last word of standard output apart from the first word of standard
    // error.
    output = simplified(out + (err.isEmpty() ? QByteArray() : QByteArray(" ") + err));
    return true;
}

bool runChildWithInput(const QString &program, const QStringList &args, const QString &inputFile, QString &output,
                       int &exitCode) {
    QByteArray out;
    int code = -1;
    if (!CGlobal::executeProcessWithInputFile(QString(), program, args, inputFile, out, code, 300000))
        return false;
    output = simplified(out);
    exitCode = code;
    return true;
}

QString quoted(const QStringList &values) {
    QStringList words;
    for (const QString &v : values)
        words << CGlobal::shellQuote(v);
    return words.join(QLatin1Char(' '));
}

QString childFailureText(const QString &program, const QString &command) {
    // The cause is worked out after the failure: a program that can be found on the search path is
    // taken to have started and run out of time.
    if (QStandardPaths::findExecutable(program).isEmpty())
        return QStringLiteral("Process start failed with command : %1").arg(command);
    return QStringLiteral("RPM query [%1] timed out").arg(command);
}

} // namespace securityutil

CSecurityUtilityLinux::CSecurityUtilityLinux(const QString &resourceDir)
    : m_resourceDir(resourceDir.isEmpty() ? QString::fromStdString(kavri::platform::hostPath("/opt/kavri/resources"))
                                          : resourceDir) {}

CSecurityUtilityLinux::~CSecurityUtilityLinux() = default;

QString CSecurityUtilityLinux::resourcePath(const QString &name) const {
    return m_resourceDir + QLatin1Char('/') + name;
}

QString CSecurityUtilityLinux::importedKeysFilePath() {
    return QString::fromStdString(kavri::platform::hostPath("/opt/kavri/")) + QStringLiteral(".GPGimportkeys");
}

QString CSecurityUtilityLinux::unsignedListName() {
    return QStringLiteral("trova") + QStringLiteral("UnsignedComponents") + QStringLiteral(".sha512");
}

QStringList CSecurityUtilityLinux::newEngineFiles() {
    // The blank that ends the first literal keeps two names apart when the compiler joins the
    // pieces; the split then gives seven relative paths.
    return QStringLiteral("gatherlogs.sh x64/velora x64/vrell_bin_x64 x64/vrell_service_x64 x64/vrell_drop_table_x64 "
                          "x64/libvelora64.so x64/vrell_migration_x64")
        .split(QLatin1Char(' '));
}

QStringList CSecurityUtilityLinux::oldEngineFiles() {
    return QStringLiteral("gatherlogs.sh x64/velora x64/qarnvrell_bin_x64 x64/qarnvrell_service_x64 "
                          "x64/qarnvrell_drop_table_x64 x64/libvelora64.so x64/qarnvrell_migration_x64")
        .split(QLatin1Char(' '));
}

// The three signing keys the tool trusts, one "<key id> <release>" line each
// in the resource "KnownSigningKeys.conf" (8 hex digits apiece).
QList<CSecurityUtilityLinux::KnownKey> CSecurityUtilityLinux::knownKeys(QString *unknown) const {
    QList<KnownKey> keys;
    QByteArray bytes;
    const QString conf = resourcePath(QStringLiteral("KnownSigningKeys.conf"));
    if (!CGlobal::readToolFile(conf, bytes) && unknown) {
        struct stat st {};
        // lstat looks at the name itself, so a link that leads nowhere is reported as refused and
        // not as missing.
        const bool missing = ::lstat(QFile::encodeName(conf).constData(), &st) != 0 && errno == ENOENT;
        *unknown = QStringLiteral("The known signing keys are not known: the tool's file %1 is %2; no key is taken "
                                  "as installed")
                       .arg(CGlobal::hostForm(conf), missing ? QStringLiteral("missing") : QStringLiteral("refused"));
    }
    static const QRegularExpression hex8(QStringLiteral("^[0-9a-fA-F]{8}$"));
    for (const QString &line : CGlobal::textOf(bytes).split(QLatin1Char('\n'))) {
        const QStringList parts = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A line "89ABCDEF 5F0A1B2C" becomes the pair "89abcdef" and "5f0a1b2c"; blank lines and
        // lines of another shape are passed over. Lower case is needed because verifyRpmKnownKey
        // compares the id with one in lower case, letter for letter.
        if (parts.size() != 2 || !hex8.match(parts[0]).hasMatch() || !hex8.match(parts[1]).hasMatch())
            continue;
        keys << KnownKey{parts[0].toLower(), parts[1].toLower()};
    }
    return keys;
}
