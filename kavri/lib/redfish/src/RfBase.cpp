#include "redfish/RfBase.h"

#include "DebugLog.h"

#include <cstdint>

namespace kvrf {

const char *ResultText(int code) { return GetResultCodeText(code); }

void RfDebugInit(const std::string &path, int level) {
    DebugLogInit(nullptr, path.c_str(), nullptr);
    DebugLogSetLevel(-1, level);
}

void RfDebugReset() { DebugLogReset(); }

void RfDebug(int level, const char *format, ...) {
    if (!IsDebugLevelEnabled((uint32_t)level))
        return;
    va_list ap;
    va_start(ap, format);
    DebugPrintV(format, ap);
    va_end(ap);
}

std::string LastFour(const std::string &id) { return id.size() <= 4 ? id : id.substr(id.size() - 4); }

} // namespace kvrf
