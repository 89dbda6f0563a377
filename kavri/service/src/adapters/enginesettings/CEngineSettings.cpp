#include "CEngineSettings.h"

#include "CGlobal.h"
#include "FileOpen.h"
#include "Paths.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isHexKey(const QString &text) {
    if (text.size() != 64)
        return false;
    for (const QChar c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

bool isYes(const QString &text) {
    return text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
           text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

bool isNo(const QString &text) {
    return text.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0 ||
           text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0");
}

} // namespace

QString CEngineSettings::filePath() {
    return QString::fromStdString(kavri::platform::hostPath("/opt/kavri/vital/engine.conf"));
}

bool CEngineSettings::refuse(const QString &reason) {
    m_refused = true;
    KAVRI_LOG(CLogger::Error, reason);
    return false;
}

bool CEngineSettings::load(bool missingIsError) {
    const QString path = filePath();
    m_refused = false;
    const QString notRootOnly =
        QStringLiteral("Engine settings file refused (not a regular file of root with mode 0600): %1").arg(path);
    const int fd = kavri::platform::openInputFile(QFile::encodeName(path).toStdString());
    if (fd < 0) {
        if (errno == ENOENT) {
            if (missingIsError)
                KAVRI_LOG(CLogger::Error, QStringLiteral("Engine settings file %1 cannot be opened").arg(path));
            return false;
        }
        if (errno == ELOOP || errno == EINVAL)
            return refuse(notRootOnly);
        return refuse(QStringLiteral("Engine settings file %1 cannot be opened").arg(path));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != 0 || (st.st_mode & 077) != 0) {
        ::close(fd);
        return refuse(notRootOnly);
    }
    std::string read;
    if (!kavri::platform::readOpenFile(fd, 65536, read))
        return refuse(QStringLiteral("Engine settings file %1 cannot be read").arg(path));
    const QByteArray bytes = QByteArray::fromStdString(read);
    QString wrapKey;
    bool allowNoSigCheck = true, limitParameters = false;
    QStringList allowedParameters;
    int number = 0;
    for (const QByteArray &rawLine : bytes.split('\n')) {
        ++number;
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
        const QString value = line.mid(eq + 1).trimmed();
        const auto malformed = [&] {
            return refuse(
                QStringLiteral("Engine settings file %1 refused: line %2 is malformed").arg(path).arg(number));
        };
        if (key == QLatin1String("SessionKeyWrapKey")) {
            wrapKey = isHexKey(value) ? value.toLower() : QString();
            if (wrapKey.isEmpty())
                KAVRI_LOG(CLogger::Error, QStringLiteral("SessionKeyWrapKey in %1 is not 64 hex digits").arg(path));
        } else if (key == QLatin1String("AllowNoSigCheck")) {
            if (!isYes(value) && !isNo(value))
                return malformed();
            allowNoSigCheck = isYes(value);
        } else if (key == QLatin1String("AllowedComponentParameters")) {
            limitParameters = true;
            for (const QString &word : value.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (!allowedParameters.contains(word))
                    allowedParameters << word;
        } else {
            return malformed();
        }
    }
    m_wrapKey = wrapKey;
    m_allowNoSigCheck = allowNoSigCheck;
    m_limitParameters = limitParameters;
    m_allowedParameters = allowedParameters;
    return true;
}
