#pragma once
// The one place where the record store hands lines to the program's logger.
#include <QString>

void storeLogInfo(const QString &message, const char *sourceFile, int line);
