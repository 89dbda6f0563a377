#include "AppIdentity.h"

#include "CGlobal.h"
#include "Paths.h"

#include <QFile>
#include <QTextStream>

#include <sys/stat.h>

QString AppIdentity::settingFile() {
    return QString::fromStdString(kavri::platform::hostPath("/etc/kavri/appaccount.conf"));
}

bool AppIdentity::load(AppIdentity &out) {
    out = AppIdentity();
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
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (name == QLatin1String("ApplicationId"))
            out.identifier = value;
        else if (name == QLatin1String("ApplicationKey"))
            out.key = value;
    }
    if (out.identifier.size() != 36 || out.key.size() != 72) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("App account setting file %1 lacks a valid ApplicationId or "
                                                 "ApplicationKey")
                                      .arg(path));
        return false;
    }
    return true;
}
