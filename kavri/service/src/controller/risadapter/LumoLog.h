#pragma once
// Log lines of the REST adapter, and fixed paths as this host opens them.
#include "CGlobal.h"
#include "CLogger.h"
#include "Paths.h"

#include <QString>
#include <string>

namespace lumolog {
constexpr const char *kSource = "service/src/risadapter";
// WARN and ERROR lines always reach every destination.
inline void line(int level, int at, const QString &message, int flags = 0) {
    CGlobal::writeLog(level, kSource, at, message, level == CLogger::Info || level == CLogger::Debug ? flags : 7);
}
inline std::string host(const QString &path) { return kavri::platform::hostPath(path.toStdString()); }
inline QString hostQ(const QString &path) { return CGlobal::hostFile(path); }
} // namespace lumolog

#define LUMO_LOG(level, message) lumolog::line((level), __LINE__, (message))
#define LUMO_LOG_ALL(level, message) lumolog::line((level), __LINE__, (message), 7)
