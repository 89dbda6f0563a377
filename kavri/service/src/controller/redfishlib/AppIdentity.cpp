#include "AppIdentity.h"

#include "CGlobal.h"
#include "CRedfishLib.h"
#include "Paths.h"

#include <QFile>
#include <QTextStream>

#include <sys/stat.h>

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
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("App account setting file %1 is missing").arg(path));
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 077) != 0) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("App account setting file %1 is refused: it must be a regular file that only root may "
                                 "read and write")
                      .arg(path));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("App account setting file %1 cannot be read").arg(path));
        return false;
    }
    QTextStream in(&file);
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
