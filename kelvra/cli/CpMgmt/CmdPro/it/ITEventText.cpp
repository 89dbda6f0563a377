// The head of one controller event in the text event listing of IT
// controllers.
#include <cstdint>
#include <cstring>
#include <ctime>

#include "CtMesg.h"
#include "ITUtils.h"
#include "MessageIds.h"

namespace ITUtils {
namespace {

// 2000-01-01 00:00:00 in local time with the given daylight-saving flag.
time_t epoch2000(int isDst) {
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_mday = 1;
    t.tm_year = 100;
    t.tm_isdst = isDst;
    return std::mktime(&t);
}

} // namespace

long long CalcdstInSec() {
    const int32_t a = static_cast<int32_t>(epoch2000(0));
    const int32_t b = static_cast<int32_t>(epoch2000(1));
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    return d < 0 ? -static_cast<long long>(d) : d;
}

void DisplayEventTextInfo(TZ_EVT_DETAIL evt) {
    PRINT_MESSAGE(MSGID_CP_EVT_DT_SEQNUM, evt.seqNum);
    if ((evt.timeStamp & 0xFF000000u) == 0xFF000000u) {
        PRINT_MESSAGE(MSGID_CP_EVT_DT_T_RBT, static_cast<int>(evt.timeStamp & 0x00FFFFFFu));
    } else {
        const time_t base = epoch2000(0);
        time_t t = base + static_cast<time_t>(evt.timeStamp);
        struct tm local;
        std::memset(&local, 0, sizeof local);
        localtime_r(&t, &local);
        if (local.tm_isdst == 1) {
            t = base + static_cast<time_t>(evt.timeStamp) - static_cast<time_t>(CalcdstInSec());
            localtime_r(&t, &local);
        }
        char text[32] = {0};
        asctime_r(&local, text);
        PRINT_MESSAGE(MSGID_CP_EVT_DT_TIME, text);
    }
    PRINT_MESSAGE(MSGID_CP_EVT_DT_PARAM, evt.code, static_cast<int>(evt.cl.eventClass),
                  static_cast<unsigned>(evt.cl.locale));
    char description[128] = {0};
    std::memcpy(description, evt.description, 127);
    PRINT_MESSAGE(MSGID_CP_EVT_DT_DSCRP, description);
    PRINT_MESSAGE(MSGID_CP_EVT_DT_EVDATA_HDR);
}

} // namespace ITUtils
