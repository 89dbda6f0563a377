// "/cx set time=<yyyymmdd hh:mm:ss | systemtime>": the controller's clock.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "CmdObject.h"
#include "CtrlAccess.h"
#include "DebugLog.h"
#include "StCtPrCp.h"
#include "TzDcmd.h"

namespace {
const int kFirstYear = 2000;

int numberOf(KeyValueAdapter &keyValues, U32 index) {
    KeyValue *kv = index < keyValues.count() ? keyValues.get(index) : nullptr;
    return kv != nullptr ? std::atoi(kv->getValue().c_str()) : 0;
}
} // namespace

U32 StCtPrCp::setTime(KeyValueAdapter &keyValues, U32 index) {
    DEBUG_LOG(3, "Entering StCtPrCp::setTime");
    std::string prop = "Time";
    Value typed = valueOf(keyValues.get(index)->getValue());
    U32 taken = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (typed.text == "SYSTEMTIME") {
        // The host's local civil time; the controller keeps no zone.
        prop = "systemtime";
        time_t now = std::time(nullptr);
        struct tm local;
        std::memset(&local, 0, sizeof local);
        localtime_r(&now, &local);
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
    } else {
        int date = numberOf(keyValues, index);
        year = date / 10000;
        month = (date % 10000) / 100;
        day = date % 100;
        hour = numberOf(keyValues, index + 1);
        minute = numberOf(keyValues, index + 2);
        second = numberOf(keyValues, index + 3);
        taken = 3;
    }
    if (year < kFirstYear) {
        failure(prop, -1, "Year should be greater than or equal to 2000");
        failure(prop, -1, "controller set time failed");
        return taken;
    }
    U8 stamp[8] = {0};
    stamp[0] = static_cast<U8>(year & 0xFF);
    stamp[1] = static_cast<U8>((year >> 8) & 0xFF);
    stamp[2] = static_cast<U8>(month);
    stamp[3] = static_cast<U8>(day);
    stamp[4] = static_cast<U8>(hour);
    stamp[5] = static_cast<U8>(minute);
    stamp[6] = static_cast<U8>(second);
    const U8 mbox[12] = {0};
    int rc = ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_TIME_SET, mbox, stamp, sizeof stamp);
    // The clock went out on its own: the staged properties are not written.
    splFlagAlreadHandled = true;
    if (rc != 0) {
        std::string text = getfwerrordescription(rc);
        failure(prop, rc, text.empty() ? "controller set time failed" : text);
        return taken;
    }
    char shown[64] = {0};
    std::snprintf(shown, sizeof shown, "%02d/%02d/%02d %02d:%02d:%02d", year & 0xFFFF, stamp[2], stamp[3], stamp[4],
                  stamp[5], stamp[6]);
    success(prop, shown);
    return taken;
}
