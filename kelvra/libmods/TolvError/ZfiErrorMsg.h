#pragma once
// Firmware status texts, in two editions (OEM id 3 uses the second).
#include "TolvTypes.h"

typedef struct {
    U32 zfiStat;
    const char *message;
} ZfiErrorMsg;

enum { ZFI_ERROR_MSG_COUNT = 171 };
extern const ZfiErrorMsg ZfiMWCliErrorMsg[ZFI_ERROR_MSG_COUNT];
extern const ZfiErrorMsg ZfiMWCliErrorMsgDUNMAR[ZFI_ERROR_MSG_COUNT];

// Size in bytes of each table.
unsigned int getErrorStringsSize();
unsigned int getErrorStringsSizeDUNMAR();

// The text for a status code (1 to 254 and 255) of the selected edition, or
// null when the table has no row for it.
const char *getZfiStatusText(U32 status, bool oemEdition);
