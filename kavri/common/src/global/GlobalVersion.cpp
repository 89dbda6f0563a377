/*
 * Compares versions with the tool's own 6.2.0, finds out whether an offered package has a newer
 * build than the installed one, and reads engine builds from file names. checkSelfComponentVersion
 * keeps its answer in two static flags, and resetCommandFlags makes it look afresh. A number that
 * cannot be read counts as 0 throughout, so 0 also stands for "unknown" where builds are compared.
 */
#include "CGlobal.h"

#include <QCoreApplication>

bool CGlobal::selfVersionChecked = false;
bool CGlobal::selfUpdateNewer = false;

namespace {

const int kMajor = 6, kMinor = 2, kSubMajor = 0;

// Missing or unreadable parts become 0: "6.2.1-345" gives 6, 2, 1 and "6.x" gives 6, 0, 0. The
// build after the dash is cut off, as "1-345" would not convert.
void parseVersion(const QString &text, int &major, int &minor, int &subMajor) {
    const QStringList sections = text.split(QLatin1Char('.'));
    auto number = [](const QString &s) {
        bool ok = false;
        const int v = s.toInt(&ok, 10);
        return ok ? v : 0;
    };
    major = sections.size() > 0 ? number(sections[0]) : 0;
    minor = sections.size() > 1 ? number(sections[1]) : 0;
    subMajor = sections.size() > 2 ? number(sections[2].section(QLatin1Char('-'), 0, 0)) : 0;
}

int toInt(const QString &s) {
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    return ok ? v : 0;
}

QString programFolder() { return kavri::files::programFolder(); }

} // namespace

// The first part that differs decides, compared as a number: 6.10.0 is newer than 6.2.0, which a
// text comparison would deny. An equal version is not newer.
bool CGlobal::isNewerThanToolVersion(const QString &version) {
    int major, minor, subMajor;
    parseVersion(version, major, minor, subMajor);
    KAVRI_LOG(CLogger::Info, QStringLiteral("major = %1 minor=%2 submajor=%3 ").arg(major).arg(minor).arg(subMajor));
    if (major != kMajor)
        return major > kMajor;
    if (minor != kMinor)
        return minor > kMinor;
    return subMajor > kSubMajor;
}

bool CGlobal::isToolVersion(const QString &version) {
    // The same version names all three numbers ("6.2" is not 6.2.0).
    if (version.count(QLatin1Char('.')) < 2)
        return false;
    int major, minor, subMajor;
    parseVersion(version, major, minor, subMajor);
    return major == kMajor && minor == kMinor && subMajor == kSubMajor;
}

bool CGlobal::checkSelfComponentVersion(const QString &componentPath) {
    if (selfVersionChecked)
        return selfUpdateNewer;
    const QString fileName = componentPath.mid(componentPath.lastIndexOf(QLatin1Char('/')) + 1);
    // Takes version and build from the package's file name: "kavri-6.2.0-123.linux.x86_64.rpm"
    // leaves "6.2.0-123", and the part after the dash gives build 123. A name without the marker
    // leaves the version empty, and then no answer is kept.
    const QString marker = QStringLiteral("kavri-");
    QString version;
    const int start = fileName.indexOf(marker);
    if (start >= 0) {
        version = fileName.mid(start + marker.size());
        const int next = version.indexOf(marker);
        if (next >= 0)
            version.truncate(next);
        const int linuxAt = version.indexOf(QStringLiteral(".linux"));
        if (linuxAt >= 0)
            version.truncate(linuxAt);
    }
    const int availableBuild = toInt(version.section(QLatin1Char('-'), 1, 1));
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("Component version is %1 and available Build is %2").arg(version).arg(availableBuild));

    // The doubled backslashes leave \n for rpm to turn into line ends, so the version comes on the
    // first line and the release on the second.
    const QString command = QStringLiteral("rpm -q --qf '%{VERSION}\\n%{RELEASE}\\n' %1").arg(QStringLiteral("kavri"));
    QByteArray out;
    if (!executeShellCommand(command, out)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failed to run the command %1").arg(command));
    } else {
        const int zero = out.indexOf('\0');
        const QStringList lines = QString::fromUtf8(zero >= 0 ? out.left(zero) : out).split(QLatin1Char('\n'));
        if (lines.size() >= 2) {
            // The release may carry a suffix after the build: "120.el7" gives 120.
            const int installedBuild = toInt(lines[1].section(QLatin1Char('.'), 0, 0));
            KAVRI_LOG(CLogger::Info, QStringLiteral("Current Component version is %1 and current Build is %2")
                                         .arg(lines[0])
                                         .arg(installedBuild));
            // Both builds must be known before the answer is kept. Otherwise selfVersionChecked
            // stays false and the next call asks rpm again.
            if (availableBuild > 0 && installedBuild > 0 && !version.isEmpty()) {
                // An update counts just within the same version: build 123 of 6.2.0 over an
                // installed 120 does, build 200 of 6.3.0 does not.
                if (availableBuild > installedBuild && isToolVersion(version))
                    selfUpdateNewer = true;
                selfVersionChecked = true;
                return selfUpdateNewer;
            }
        }
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Could not detect the component build numbers"));
    return selfUpdateNewer;
}

void CGlobal::resetCommandFlags() {
    selfVersionChecked = false;
    selfUpdateNewer = false;
}

// Gives 77 when at least one build is 800 or higher, else 78, also when no file matches. `builds`
// is replaced by what was found, in no set order.
int CGlobal::readVrellVersion(const QString &stagingFolder, QStringList &builds) {
    const QStringList names =
        kavri::files::namesIn(stagingFolder, QDir::Files | QDir::NoDotAndDotDot,
                              QStringList() << QStringLiteral("*vrell???_b*.txt"), QDir::Unsorted);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Staging directory: %1 and fileList is [%2]")
                                 .arg(stagingFolder, names.join(QStringLiteral("||"))));
    KAVRI_LOG(CLogger::Info, QStringLiteral("Number of build files available are: %1 ").arg(names.size()));
    QStringList found;
    for (const QString &name : names) {
        if (!name.contains(QLatin1Char('_'))) {
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("The VRELL build filename is not correctly formatted at stagingDirectory=[%1].")
                          .arg(stagingFolder));
            continue;
        }
        // "vrell803_b12.txt" is cut to "vrell803" and then split at "vrell" into "" and "803"; the
        // second piece is the build.
        const QStringList parts = name.split(QLatin1Char('_')).first().split(QStringLiteral("vrell"));
        if (parts.size() > 1)
            found << parts[1];
    }
    builds = found;
    int result = 78;
    for (const QString &build : found) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Version value is: %1 ").arg(build));
        if (toInt(build) >= 800) {
            result = 77;
            break;
        }
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("RetCode from readVrellVersion is: %1 ").arg(result));
    return result;
}

int CGlobal::createVersionDirectory() {
    // The dots become underscores, the last one too: the folder is 6_2_0_, beside the program's
    // own folder. The result is 0 when it worked and 1 when not.
    QString name = QStringLiteral("6.2.0.");
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    if (kavri::files::makeFolderPath(
            kavri::files::joined(programFolder() + QStringLiteral("/") + QStringLiteral("../"), name))) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Dir created"));
        return 0;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Dir not created"));
    return 1;
}
