#include "AppIdentity.h"

#include "CGlobal.h"
#include "CRedfishLib.h"
#include "FileOpen.h"
#include "Paths.h"

#include <QFile>
#include <QTextStream>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// 72 characters: letters, digits, '+', '-', '.' and '_'.
bool isValidKey(const QString &key) {
    if (key.size() != 72)
        return false;
    for (const QChar c : key)
        if (c.unicode() > 0x7F || !(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
                                    c == QLatin1Char('.') || c == QLatin1Char('_')))
            return false;
    return true;
}
} // namespace

QString AppIdentity::settingFile() {
    return QString::fromStdString(kavri::platform::hostPath("/etc/kavri/appaccount.conf"));
}

bool AppIdentity::load(AppIdentity &out) {
    out = AppIdentity();
    out.identifier = QString::fromUtf8(kavriHostApplicationId());
    out.name = QStringLiteral("Integrated Kavri");
    const QString path = settingFile();
    // A file of root's own that only root may read and write: never through
    // a link, never a FIFO, never another user's.
    std::string problem;
    const int fd = kavri::platform::openOwnInputFile(QFile::encodeName(path).toStdString(), problem);
    if (fd < 0 && problem.empty()) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("App account setting file %1 is missing").arg(path));
        return false;
    }
    struct stat st {};
    std::string bytes;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != 0 || (st.st_mode & 077) != 0) {
        if (fd >= 0)
            ::close(fd);
        KAVRI_LOG(
            CLogger::Error,
            QStringLiteral("App account setting file %1 is refused%2: it must be a regular file that only root "
                           "may read and write")
                .arg(path, problem.empty() ? QString() : QStringLiteral(" as ") + QString::fromStdString(problem)));
        return false;
    }
    if (!kavri::platform::readOpenFile(fd, 1u << 20, bytes)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("App account setting file %1 cannot be read").arg(path));
        return false;
    }
    QByteArray text = QByteArray::fromStdString(bytes);
    QTextStream in(&text, QIODevice::ReadOnly | QIODevice::Text);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // Only the key is a setting; the identifier is the build's own.
        if (line.left(eq).trimmed() == QLatin1String("ApplicationKey"))
            out.key = line.mid(eq + 1).trimmed();
    }
    if (!isValidKey(out.key)) {
        out.key.fill(QLatin1Char('\0'));
        out.key.clear();
        KAVRI_LOG(CLogger::Error, QStringLiteral("App account setting file %1 lacks a valid ApplicationKey").arg(path));
        return false;
    }
    return true;
}
