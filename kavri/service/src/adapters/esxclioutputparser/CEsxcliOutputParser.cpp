#include "CEsxcliOutputParser.h"

#include "CGlobal.h"
#include "KavriUpdateResults.h"

#include <QRegularExpression>
#include <QStringList>

using namespace kavri::updateresult;

namespace {
const QString kDowngradeHeader = QStringLiteral("[ComponentDowngradeError]");

bool has(const QString &text, const char *phrase) { return text.contains(QLatin1String(phrase), Qt::CaseInsensitive); }

void logOutput(const QString &output) {
    KAVRI_LOG(CLogger::Info, QStringLiteral("ESXCLI console output is : %1").arg(output));
}
} // namespace

CEsxcliOutputParser::CEsxcliOutputParser() {
    headerKinds.insert(QStringLiteral("Installation Result:"), 0);
    headerKinds.insert(QStringLiteral("Installation Result"), 1);
    headerKinds.insert(QStringLiteral("[InstallationError]"), 2);
    headerKinds.insert(QStringLiteral("[DependencyError]"), 3);
    headerKinds.insert(kDowngradeHeader, 4);
}

int CEsxcliOutputParser::parse(const QString &output) {
    parsed = true;
    resultCode = 100;
    resultWord = kUpdateFailed;
    consoleOutput = output.trimmed();
    const QStringList lines = consoleOutput.split(QLatin1Char('\n'));
    header = lines.first().simplified();
    const bool known = headerKinds.contains(header);
    if (!known) {
        resultCode = 7;
        resultWord = kUpdateFailed;
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("ESXCLI console output has an unknown header string = [%1]").arg(header));
        logOutput(consoleOutput);
    }
    const bool resultSection = header.compare(QLatin1String("Installation Result:"), Qt::CaseInsensitive) == 0 ||
                               header.compare(QLatin1String("Installation Result"), Qt::CaseInsensitive) == 0 ||
                               header.compare(kDowngradeHeader, Qt::CaseInsensitive) == 0;
    if (resultSection) {
        for (int i = 1; i < lines.size(); ++i) {
            const QString line = lines.at(i).simplified();
            const QStringList parts = line.split(QLatin1Char(':'));
            if (parts.size() >= 2)
                attributes.insert(parts.first().simplified(), parts.mid(1).join(QLatin1Char(':')).simplified());
            else
                KAVRI_LOG(CLogger::Info, QStringLiteral("Ignoring line [%1]").arg(line));
        }
        message.clear();
    } else {
        message = lines.mid(1).join(QLatin1Char('\n')).simplified();
        attributes.clear();
    }
    if (!known)
        return 0;
    switch (headerKinds.value(header)) {
    case 0:
    case 1: {
        const QString m = attributes.value(QStringLiteral("Message"));
        const bool reboot =
            attributes.value(QStringLiteral("Reboot Required")).compare(QLatin1String("true"), Qt::CaseInsensitive) ==
            0;
        if (has(m, "Host is not changed")) {
            resultCode = reboot ? 1 : 2;
            resultWord = reboot ? kSystemResetRequired : kSuccess;
        } else if (has(m, "Operation finished successfully") || has(m, "update completed successfully")) {
            resultCode = reboot ? 1 : 0;
            resultWord = reboot ? kSystemResetRequired : kSuccess;
        } else {
            resultCode = 7;
            resultWord = kUpdateFailed;
            KAVRI_LOG(CLogger::Error,
                      QStringLiteral("ESXCLI console output Message string [%1] does not match known values").arg(m));
            logOutput(consoleOutput);
        }
        break;
    }
    case 2:
        if (has(message, "Could not find a trusted signer")) {
            resultCode = 100;
            resultWord = kUpdateInvalidFile;
        } else {
            resultCode = 7;
            resultWord = kUpdateFailed;
            KAVRI_LOG(CLogger::Error, QStringLiteral("ESXCLI console output has an unknown installation error"));
            logOutput(consoleOutput);
        }
        break;
    case 3:
        if (has(message, "change the host acceptance level")) {
            resultCode = 6;
            resultWord = kUpdateDependencyFailure;
        } else {
            resultCode = 7;
            resultWord = kUpdateFailed;
            KAVRI_LOG(CLogger::Error, QStringLiteral("ESXCLI console output has an unknown dependency error"));
            logOutput(consoleOutput);
        }
        break;
    case 4:
        resultCode = 3;
        resultWord = kUpdateFailed;
        break;
    }
    return 0;
}

void CEsxcliOutputParser::clear() {
    header.clear();
    attributes.clear();
    message.clear();
    parsed = false;
}

int CEsxcliOutputParser::getResult(int &code, QString &word) const {
    if (!parsed)
        return 1;
    code = resultCode;
    word = resultWord;
    return 0;
}

void CEsxcliOutputParser::setResult(int code, QString &word) {
    resultCode = code;
    switch (code) {
    case 0:
        resultWord = kSuccess;
        break;
    case 1:
        resultWord = kSystemResetRequired;
        break;
    case 2:
        resultWord = kAlreadyUpToDate;
        break;
    case 3:
        resultWord = header.compare(kDowngradeHeader, Qt::CaseInsensitive) == 0 ? kUpdateFailed : kAlreadyUpToDate;
        break;
    case 5:
        resultWord = kUpdateCancelled;
        break;
    case 6:
        resultWord = kUpdateDependencyFailure;
        break;
    case 100:
        resultWord = kInternalError;
        break;
    default:
        resultWord = kUpdateFailed;
        break;
    }
    word = resultWord;
}

QString CEsxcliOutputParser::parseNameAndVersion(const QString &listing, QString &name) {
    static const QRegularExpression namePart(QStringLiteral("^Name$"));
    auto valueOf = [](const QString &line) {
        const int first = line.indexOf(QLatin1Char('='));
        if (first < 0)
            return QString();
        const int next = line.indexOf(QLatin1Char('='), first + 1);
        return next < 0 ? line.mid(first + 1) : line.mid(first + 1, next - first - 1);
    };
    QString foundName, version;
    for (const QString &line : listing.split(QLatin1Char('\n'))) {
        if (foundName.isEmpty() && line.contains(QLatin1String("Name"))) {
            const QStringList parts = line.split(QLatin1Char('.'));
            if (parts.size() >= 3 && namePart.match(parts.at(2)).hasMatch())
                foundName = valueOf(line);
        }
        if (line.contains(QLatin1String("DisplayVersion")))
            version = valueOf(line);
        if (!foundName.isEmpty() && !version.isEmpty()) {
            name = foundName;
            KAVRI_LOG(CLogger::Info,
                      QStringLiteral("Component name is %1 and displayversion is %2").arg(foundName, version));
            return version;
        }
        KAVRI_LOG(CLogger::Error, QStringLiteral("Component name or version could not be parsed"));
    }
    return QString();
}
