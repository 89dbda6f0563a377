#include "CSecurityUtilityLinux.h"
#include "SecurityCommon.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace securityutil;

namespace {

const QString kAggregateHash = QStringLiteral("vrell_aggr_linux64.hash");
const QString kAggregateSig = QStringLiteral("vrell_aggr_linux64.compsig");
const QString kSingleHash = QStringLiteral("vrell_linux64.hash");
const QString kSingleSig = QStringLiteral("vrell_linux64.compsig");

// Every file the stage copied below x64 (relative paths, links included so
// that they count as unchecked).
QStringList copiedExecutables(const QString &dir) {
    QStringList out;
    const QString root = dir + QStringLiteral("/x64");
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out << QStringLiteral("x64/") + QDir(root).relativeFilePath(it.filePath());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The digest of a line of the hash file whose path field is exactly `path`.
QString exactHashFor(const QString &hashText, const QString &path) {
    for (const QString &line : hashText.split(QLatin1Char('\n'))) {
        const int blank = line.indexOf(QLatin1Char(' '));
        if (blank <= 0)
            continue;
        QString name = line.mid(blank).trimmed();
        if (name.startsWith(QLatin1Char('*')))
            name.remove(0, 1);
        if (name.compare(path, Qt::CaseInsensitive) == 0)
            return line.left(blank);
    }
    return QString();
}

// The path fields of a check file in the form "sha512sum -c" reads.
QSet<QString> listedPaths(const QString &checkFile) {
    QSet<QString> out;
    QString text;
    if (!CGlobal::readFile(text, checkFile))
        return out;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const int blank = line.indexOf(QLatin1Char(' '));
        if (blank <= 0)
            continue;
        QString name = line.mid(blank).trimmed();
        if (name.startsWith(QLatin1Char('*')))
            name.remove(0, 1);
        out.insert(name);
    }
    return out;
}

bool sha512Of(const QString &path, QString &output) {
    QByteArray out;
    if (!CGlobal::executeShellCommand(QStringLiteral("sha512sum %1").arg(CGlobal::shellQuote(path)), out))
        return false;
    output = QString::fromLocal8Bit(out);
    return true;
}

// Engine files below x64 that no check covered fail the engine check.
int refuseUncovered(const QString &dir, const QSet<QString> &covered) {
    for (const QString &path : copiedExecutables(dir)) {
        if (covered.contains(path))
            continue;
        SEC_LOG(CLogger::Error, QStringLiteral("Verification failed for %1").arg(path));
        return 1;
    }
    return 0;
}

} // namespace

int CSecurityUtilityLinux::verifyVrellFiles(const QString &stagingDirectory) {
    ConcurrencyLockGuard lock(true);
    if (!lock.held())
        return 1;
    if (QFileInfo::exists(stagingDirectory + QLatin1Char('/') + kAggregateHash))
        return verifyAggregateHash(stagingDirectory);
    if (QFileInfo::exists(stagingDirectory + QLatin1Char('/') + kSingleHash))
        return verifyVrellHashFile(stagingDirectory);

    QStringList builds;
    const QStringList names = QDir(stagingDirectory).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    static const QRegularExpression buildFile(QStringLiteral("^.*vrell.*_b.*\\.txt$"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (const QString &name : names)
        if (buildFile.match(name).hasMatch())
            builds << name;
    std::sort(builds.begin(), builds.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    m_stagingDirectory = stagingDirectory;
    const QStringList versions = extractVrellVersions(builds);
    if (versions.isEmpty()) {
        SEC_LOG(
            CLogger::Error,
            QStringLiteral("The QARNVRELL version cannot be determined at stagingDirectory=[%1]. Staging will fail.")
                .arg(stagingDirectory));
        return 1;
    }
    return verifyAnyVrellVersion(versions);
}

int CSecurityUtilityLinux::verifyAggregateHash(const QString &directory) {
    // The key is the tool's own copy; nothing in the folder under test is trusted.
    if (!CGlobal::verifyFileSignature(directory + QLatin1Char('/') + kAggregateHash,
                                      directory + QLatin1Char('/') + kAggregateSig,
                                      resourcePath(QStringLiteral("NEWZUV5.pem")), false))
        return 1;
    WorkingDirectory cwd(directory);
    if (!cwd.changed())
        return 1;
    QString hashText;
    if (!CGlobal::readFile(hashText, kAggregateHash)) {
        SEC_LOG(CLogger::Error, QStringLiteral("Unable to read the file %1").arg(kAggregateHash));
        return 1;
    }
    auto check = [&](const QString &path, const QString &expected) {
        QString output;
        if (!sha512Of(path, output)) {
            SEC_LOG(CLogger::Error, QStringLiteral("Unable to generate sha512sum hash for %1").arg(path));
            return false;
        }
        const QString computed = output.section(QLatin1Char(' '), 0, 0);
        if (computed.isEmpty() || expected.isEmpty() || computed.compare(expected, Qt::CaseInsensitive) != 0) {
            SEC_LOG(CLogger::Error, QStringLiteral("Verification failed for %1").arg(path));
            SEC_LOG(CLogger::Info, QStringLiteral("Command output=%1").arg(output));
            SEC_LOG(CLogger::Info, QStringLiteral("Checksum available in agg hash=%1").arg(expected));
            return false;
        }
        SEC_LOG(CLogger::Info, QStringLiteral("Verification of %1 has succeeded").arg(path));
        return true;
    };
    QSet<QString> covered;
    for (const QString &path : newEngineFiles()) {
        if (!check(path, findHashForFile(hashText, path)))
            return 1;
        covered.insert(path);
    }
    // Every other executable copied below x64 needs its own line too.
    for (const QString &path : copiedExecutables(directory)) {
        if (covered.contains(path))
            continue;
        if (!check(path, exactHashFor(hashText, path)))
            return 1;
        covered.insert(path);
    }
    return 0;
}

QString CSecurityUtilityLinux::findHashForFile(const QString &hashText, const QString &fileName) {
    if (hashText.isEmpty() || fileName.isEmpty())
        return QString();
    for (const QString &line : hashText.split(QLatin1Char('\n'))) {
        if (!line.contains(fileName, Qt::CaseInsensitive))
            continue;
        const int blank = line.indexOf(QLatin1Char(' '));
        return blank < 0 ? line : line.left(blank);
    }
    return QString();
}

int CSecurityUtilityLinux::verifyVrellHashFile(const QString &directory) {
    QStringList builds;
    const bool newer = CGlobal::readVrellVersion(directory, builds) == 77;
    const QString key = newer ? QStringLiteral("NEWZUV5.pem") : QStringLiteral("ZUV5.rsa");
    const QStringList files = newer ? newEngineFiles() : oldEngineFiles();
    if (!CGlobal::verifyFileSignature(directory + QLatin1Char('/') + kSingleHash,
                                      directory + QLatin1Char('/') + kSingleSig, resourcePath(key), false))
        return 1;
    WorkingDirectory cwd(directory);
    if (!cwd.changed())
        return 1;
    ScratchFile computed(QStringLiteral("kavri-vrell.hash"));
    if (!computed.ok() ||
        CGlobal::runSystemCommand(
            QStringLiteral("sha512sum %1 | sha512sum > %2").arg(quoted(files), CGlobal::shellQuote(computed.path())),
            false) != 0) {
        SEC_LOG(CLogger::Error, QStringLiteral("Unable to generate kavri-vrell.hash"));
        return 1;
    }
    QString mine, theirs;
    if (!computed.read(mine)) {
        SEC_LOG(CLogger::Error, QStringLiteral("Unable to read hash from %1").arg(QStringLiteral("kavri-vrell.hash")));
        return 1;
    }
    QFile carried(kSingleHash);
    if (!carried.open(QIODevice::ReadOnly | QIODevice::Text)) {
        SEC_LOG(CLogger::Error, QStringLiteral("Unable to read hash from %1").arg(kSingleHash));
        return 1;
    }
    theirs = QString::fromLocal8Bit(carried.readAll());
    if (mine.trimmed() != theirs.trimmed()) {
        SEC_LOG(CLogger::Error, QStringLiteral("Hash strings of VRELL files in TROVA did not match with the hash "
                                               "strings carried by KAVRI"));
        return 1;
    }
    if (refuseUncovered(directory, QSet<QString>(files.begin(), files.end())) != 0)
        return 1;
    SEC_LOG(CLogger::Info, QStringLiteral("Verification of vrell hash has succeeded"));
    return 0;
}

QStringList CSecurityUtilityLinux::extractVrellVersions(const QStringList &fileNames) {
    QStringList versions;
    for (const QString &name : fileNames) {
        const QStringList pieces = name.split(QLatin1Char('_')).first().split(QStringLiteral("vrell"));
        if (pieces.size() >= 2)
            versions << pieces[1];
    }
    return versions;
}

int CSecurityUtilityLinux::verifyAnyVrellVersion(const QStringList &versions) {
    int answer = 1;
    for (const QString &version : versions) {
        answer = verifyVrellVersionChecksums(version);
        if (answer == 0) {
            SEC_LOG(CLogger::Info,
                    QStringLiteral("The verification of VRELL Files for version=[%1] has succeeded.").arg(version));
            break;
        }
    }
    return answer;
}

int CSecurityUtilityLinux::verifyVrellVersionChecksums(const QString &version) {
    if (version.isEmpty()) {
        SEC_LOG(CLogger::Error, QStringLiteral("The version string is empty. verification will fail."));
        return 1;
    }
    const QString listName = QStringLiteral("vrell") + version + QStringLiteral(".sha512");
    // The tool's own list is used where it is installed; a list of that name
    // in the staging directory is never read.
    const QString list = resourcePath(listName);
    if (version.contains(QLatin1Char('/')) || !QFileInfo(list).isFile()) {
        SEC_LOG(CLogger::Error, QStringLiteral("The SHA512 file=[%1] could not be copied").arg(listName));
        SEC_LOG(CLogger::Error, QStringLiteral("The SHA512 file=[%1] could not be located in stagingDirectory=[%2]. "
                                               "verification will fail.")
                                    .arg(listName, m_stagingDirectory + QLatin1Char('/') + listName));
        return 1;
    }
    WorkingDirectory cwd(m_stagingDirectory);
    ScratchFile outfile(QStringLiteral("outfile.txt"));
    if (!cwd.changed() || !outfile.ok())
        return 1;
    const int status = CGlobal::runSystemCommand(QStringLiteral("%1 %2 %3 %4")
                                                     .arg(QStringLiteral("sha512sum -c"), CGlobal::shellQuote(list),
                                                          QStringLiteral(">"), CGlobal::shellQuote(outfile.path())),
                                                 false);
    if (status == 0 && refuseUncovered(m_stagingDirectory, listedPaths(list)) == 0) {
        SEC_LOG(CLogger::Info,
                QStringLiteral("The SHA512 verification of version=[%1] has succeeded. Running verified VRELL.")
                    .arg(version));
        return 0;
    }
    QString text;
    if (outfile.read(text)) {
        SEC_LOG(CLogger::Error,
                QStringLiteral("The SHA512 verification of version=[%1] has failed. VRELL not verified.").arg(version));
        SEC_LOG(CLogger::Error, QStringLiteral("The Output of the VRELL verification command is [%1].").arg(text));
    } else {
        SEC_LOG(CLogger::Error, QStringLiteral("Reading of the SHA512SUM command output failed. verification failed "
                                               "for VRELL version =[%1].")
                                    .arg(version));
    }
    return 1;
}
