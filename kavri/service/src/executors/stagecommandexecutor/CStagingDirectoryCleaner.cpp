/*
 * Deletes what lies in the configured staging directory, one entry at a time, once the folder is
 * found to carry the tool's mark. The exit code is 0 only when each deletion worked.
 */
#include "CStagingDirectoryCleaner.h"
#include "CGlobal.h"
#include "CKavriMetadataInterface.h"

#include <QDir>
#include <QFileInfo>

int CStagingDirectoryCleaner::execute() {
    const QString path =
        m_facade ? m_facade->getString(QStringLiteral("QARNKAVRI"), QStringLiteral("StagingDirectory")) : QString();
    if (!CKavriMetadataInterface::isMarkedStagingDirectory(path)) {
        KAVRI_LOG(
            CLogger::Error,
            QStringLiteral("The staging directory [%1] is not marked as the tool's own; it is not emptied").arg(path));
        return 1;
    }
    const QString marker = CKavriMetadataInterface::stagingMarkerName();
    bool ok = true;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &e : entries) {
        // The marker stays, so the emptied folder can still be told as the tool's own.
        if (e.fileName() == marker)
            continue;
        // A link to a folder is deleted as a link; its target is not entered.
        const bool removed =
            e.isDir() && !e.isSymLink() ? CGlobal::removeDirectory(e.filePath()) : QFile::remove(e.filePath());
        // `removed` is worked out first, so one failure does not stop the later deletions.
        ok = ok && removed;
    }
    return ok ? 0 : 1;
}
