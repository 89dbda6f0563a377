#include "CInstall.h"

#include "CEsxcliOutputParser.h"
#include "CGlobal.h"
#include "KavriDirectInstallerConstants.h"

#include <QRegularExpression>

namespace {
const char *const kUnreadableField[5] = {
    "Major field value in version is set to -1",          "Minor field value in version is set to -1",
    "SubMinor field value in version is set to -1",       "SubSubMinor field value in version is set to -1",
    "subSubSubMinor field value in version is set to -1",
};
} // namespace

QString CInstall::getInstalledComponentVersion(const QString &fileName, QString &componentName) {
    const int underscore = fileName.indexOf(QLatin1Char('_'));
    const QString name = underscore < 0 ? fileName : fileName.left(underscore);
    QString stem = fileName;
    stem.remove(QStringLiteral(".zip"));
    const QString detailLog = toolTempPath(stem + QStringLiteral("_componentDetails.log"));
    const QString command = kavri::directinstaller::kComponentGet + CGlobal::shellQuote(name) + QStringLiteral(" > ") +
                            CGlobal::shellQuote(detailLog) + QStringLiteral(" 2>&1");
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("Running command [%1] to validate version of the bundle file").arg(command));
    QString version, listing;
    const bool made = freshConsoleLog(detailLog);
    if (made)
        CGlobal::runSystemCommand(command, true);
    if (made && CGlobal::readFile(listing, detailLog))
        version = CEsxcliOutputParser::parseNameAndVersion(listing, componentName);
    else
        KAVRI_LOG(CLogger::Info, QStringLiteral("Read from file [%1] failed").arg(kavri::files::fileNameOf(detailLog)));
    if (!CGlobal::removeFile(detailLog))
        KAVRI_LOG(CLogger::Info, QStringLiteral("Failed to remove  %1 file").arg(kavri::files::fileNameOf(detailLog)));
    return version;
}

bool CInstall::isDowngrade(const QString &fileName, QString &componentName) {
    QString found;
    QString installed = getInstalledComponentVersion(fileName, found);
    componentName = found;
    if (installed.isEmpty() || found.isEmpty()) {
        KAVRI_LOG(
            CLogger::Info,
            QStringLiteral("Component %1 is not installed on the server. Skipping uninstallation.").arg(fileName));
        return false;
    }
    installed = installed.section(QLatin1Char('-'), 0, 0);
    KAVRI_LOG(CLogger::Info, QStringLiteral("Component installed version is %1").arg(installed));
    const int underscore = fileName.indexOf(QLatin1Char('_'));
    const QString candidate = underscore < 0 ? QString() : fileName.mid(underscore + 1).section(QLatin1Char('-'), 0, 0);
    KAVRI_LOG(CLogger::Info,
              QStringLiteral("Component file name is %1 and version to be installed is %2").arg(fileName, candidate));
    for (auto &field : versionAlnum)
        field[0] = field[1] = false;
    if (!parseVersion(installed, 0))
        return false;
    parseVersion(candidate, 1);
    return compareVersions() == 1;
}

bool CInstall::parseVersion(const QString &text, int slot) {
    for (int f = 0; f < 5; ++f) {
        versionText[f][slot].clear();
        versionNumber[f][slot] = 0;
    }
    if (text.isEmpty())
        return true;
    const QString word = text.section(QLatin1Char(' '), 0, 0);
    if (word.isEmpty())
        return false;
    static const QRegularExpression alnum(QStringLiteral("^[0-9][0-9a-zA-Z]+$"));
    const QStringList sections = word.split(QLatin1Char('.'));
    for (int f = 0; f < 5; ++f) {
        const QString field = f < sections.size() ? sections.at(f) : QString();
        if (field.isEmpty())
            return f != 0;
        bool ok = false;
        const int value = field.toInt(&ok, 10);
        if (ok) {
            versionNumber[f][slot] = value;
        } else if (alnum.match(field).hasMatch()) {
            versionText[f][slot] = field;
            versionAlnum[f][slot] = true;
        } else {
            versionNumber[f][slot] = -1;
            KAVRI_LOG(CLogger::Error, QLatin1String(kUnreadableField[f]));
            return true;
        }
    }
    return true;
}

QStringList CInstall::splitVersionField(const QString &text) {
    static const QRegularExpression parts(QStringLiteral("(\\d*)(\\D*)"));
    const QRegularExpressionMatch m = parts.match(text);
    if (!m.hasMatch())
        return QStringList{QString(), QString()};
    return QStringList{m.captured(1), m.captured(2)};
}

int CInstall::compareVersionField(const QString &textA, int numberA, bool flagA, const QString &textB, int numberB,
                                  bool flagB) {
    auto value = [](const QString &text, int number, bool flag) {
        if (!flag)
            return number;
        bool ok = false;
        const int v = splitVersionField(text).first().toInt(&ok, 10);
        return ok ? v : -1;
    };
    const int a = value(textA, numberA, flagA);
    const int b = value(textB, numberB, flagB);
    if (a > b)
        return 1;
    if (a < b)
        return -1;
    if (flagA && !flagB)
        return 1;
    if (!flagA)
        return -1;
    const QString restA = splitVersionField(textA).last();
    const QString restB = splitVersionField(textB).last();
    const int c = restA.compare(restB);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CInstall::compareVersions() {
    for (int f = 0; f < 5; ++f) {
        if (!versionAlnum[f][0] && !versionAlnum[f][1]) {
            if (versionNumber[f][0] < versionNumber[f][1])
                return -1;
            if (versionNumber[f][0] > versionNumber[f][1])
                return 1;
            continue;
        }
        const int r = compareVersionField(versionText[f][0], versionNumber[f][0], versionAlnum[f][0], versionText[f][1],
                                          versionNumber[f][1], versionAlnum[f][1]);
        if (r != 0)
            return r;
    }
    return 0;
}
