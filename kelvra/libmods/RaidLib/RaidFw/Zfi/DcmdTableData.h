#pragma once
// Sorted opcode tables behind the DCMD attribute look-ups.
#include "DcmdTable.h"

namespace zfi {
namespace tables {
extern const U32 dirNone[], dirWrite[], dirBoth[], callerLength[];
extern const unsigned dirNoneCount, dirWriteCount, dirBothCount, callerLengthCount;
extern const OpcodeLength fixedLength[], defaultLength[];
extern const unsigned fixedLengthCount, defaultLengthCount;
extern const OpcodeType commandType[];
extern const unsigned commandTypeCount;
extern const OpcodeObject objects[];
extern const unsigned objectsCount;
extern const U32 mboxFlagByte0[], mboxFlagByte1[], mboxFlagByte2[], mboxFlagByte4[], mboxFlagByte5[];
extern const unsigned mboxFlagByte0Count, mboxFlagByte1Count, mboxFlagByte2Count, mboxFlagByte4Count,
    mboxFlagByte5Count;
} // namespace tables
} // namespace zfi
