/*
 * Defines the shared last error number and finds status texts by linear search, answering null for
 * status 0 without a lookup.
 */
#include "TolvError.h"

#include "ZfiErrorMsg.h"

U32 TolvError::errorNumber_ = 0;

const char *getZfiStatusText(U32 status, bool oemEdition) {
    if (status == 0)
        return nullptr;
    const ZfiErrorMsg *table = oemEdition ? ZfiMWCliErrorMsgDUNMAR : ZfiMWCliErrorMsg;
    for (int i = 0; i < ZFI_ERROR_MSG_COUNT; ++i)
        if (table[i].zfiStat == status)
            return table[i].message;
    return nullptr;
}
