#include "RunMark.h"

#include "AtomicFile.h"
#include "CGlobal.h"
#include "FileOpen.h"

#include <QFile>
#include <QFileInfo>

#include <string>
#include <sys/stat.h>

namespace {
const char *wordOf(CRunMark::Operation op) {
    switch (op) {
    case CRunMark::Operation::Stage:
        return "stage";
    case CRunMark::Operation::Deploy:
        return "deploy";
    case CRunMark::Operation::None:
        break;
    }
    return "";
}
} // namespace

QString CRunMark::stateOf(Operation op) {
    switch (op) {
    case Operation::Stage:
        return QStringLiteral("Staging");
    case Operation::Deploy:
        return QStringLiteral("Installing");
    case Operation::None:
        break;
    }
    return QString();
}

QString CRunMark::path() {
    return QFileInfo(CGlobal::concurrencyLockPath()).absolutePath() + QStringLiteral("/kavri-run.mark");
}

bool CRunMark::exists() {
    struct stat st {};
    return ::lstat(QFile::encodeName(path()).constData(), &st) == 0;
}

CRunMark::Operation CRunMark::read() {
    std::string bytes;
    if (!kavri::platform::readInputFile(QFile::encodeName(path()).toStdString(), 64, bytes))
        return Operation::None;
    const QString word = QString::fromStdString(bytes).section(QLatin1Char('\n'), 0, 0).trimmed();
    for (Operation op : {Operation::Stage, Operation::Deploy})
        if (word == QLatin1String(wordOf(op)))
            return op;
    return Operation::None;
}

bool CRunMark::write(Operation op) {
    std::string error;
    if (kavri::platform::writeFileAtomically(QFile::encodeName(path()).toStdString(), std::string(wordOf(op)) + "\n",
                                             0600, &error))
        return true;
    KAVRI_LOG(CLogger::Error,
              QStringLiteral("Unable to write the run mark %1: %2").arg(path(), QString::fromStdString(error)));
    return false;
}

void CRunMark::remove() {
    if (exists() && !QFile::remove(path()))
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to remove the run mark %1").arg(path()));
}
