#include "StoreLog.h"

#include "CGlobal.h"

void storeLogInfo(const QString &message, const char *sourceFile, int line) {
    CGlobal::writeLog(CLogger::Info, sourceFile, line, message, 0);
}
