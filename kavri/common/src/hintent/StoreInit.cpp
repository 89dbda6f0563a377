// Start of the local database: the pool on the store file, the tables of
// every registered class and the database log.
#include "CGlobal.h"
#include "DBConnection.h"
#include "HIntent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "Paths.h"

int CGlobal::initDatabase() {
    const QString dir = QString::fromStdString(kavri::platform::hostPath("/opt/kavri/vital"));
    if (!QFileInfo::exists(dir) && QDir().mkpath(dir))
        ::chmod(QFile::encodeName(dir).constData(), 0700);
    CDBConnectionPool::instance().init(QString::fromStdString(kavri::platform::hostPath("/opt/kavri/vital/kavri.pdb")));
    CHIntent::createAllTables();
    if (globalLogger)
        globalLogger->addSink(tempDir.absoluteFilePath(QStringLiteral("database.log")), QStringLiteral("Database Log"));
    return 0;
}
