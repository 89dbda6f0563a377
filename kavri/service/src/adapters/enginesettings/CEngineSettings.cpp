#include "CEngineSettings.h"

#include "CGlobal.h"
#include "Paths.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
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

} // namespace

QString CEngineSettings::filePath() {
    return QString::fromStdString(kavri::platform::hostPath("/opt/kavri/vital/engine.conf"));
}

bool CEngineSettings::load(bool missingIsError) {
    const QString path = filePath();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (missingIsError || errno != ENOENT)
            KAVRI_LOG(CLogger::Error, QStringLiteral("Engine settings file %1 cannot be opened").arg(path));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 077) != 0) {
        ::close(fd);
        KAVRI_LOG(
            CLogger::Error,
            QStringLiteral("Engine settings file refused (not a regular file of root with mode 0600): %1").arg(path));
        return false;
    }
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            KAVRI_LOG(CLogger::Error, QStringLiteral("Engine settings file %1 cannot be read").arg(path));
            return false;
        }
        if (n == 0 || bytes.size() > 65536)
            break;
        bytes.append(buffer, static_cast<int>(n));
    }
    ::close(fd);
    for (const QByteArray &rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("SessionKeyWrapKey")) {
            m_wrapKey = isHexKey(value) ? value.toLower() : QString();
            if (m_wrapKey.isEmpty())
                KAVRI_LOG(CLogger::Error, QStringLiteral("SessionKeyWrapKey in %1 is not 64 hex digits").arg(path));
        } else if (key == QLatin1String("AllowNoSigCheck")) {
            m_allowNoSigCheck = isYes(value);
        } else if (key == QLatin1String("AllowedComponentParameters")) {
            m_limitParameters = true;
            for (const QString &word : value.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (!m_allowedParameters.contains(word))
                    m_allowedParameters << word;
        }
    }
    return true;
}
