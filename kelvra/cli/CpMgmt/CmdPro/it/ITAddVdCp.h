#pragma once
// "/cx add vd r0|r1|r10 [size=] [name=] drives=e:s[,..] [pi]" of IT and IR
// controllers: one volume per command.
#include <string>

#include "ArList.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

namespace itaddvd {

// The span of the new volume: blocks per drive, or false when the size given
// does not fit the drives.
struct SizeInput {
    U8 level;         // 0, 1 or 0x20 (RAID 10)
    U8 pdCount;       // drives of the volume
    U8 stripeCode;    // log2 of the strip in 512-byte blocks
    U64 maxArraySize; // smallest coerced size of the drives (blocks)
    U16 blockSize;    // user data block size of the drives
    bool is4k;        // a drive has 4096-byte blocks
    bool sizeGiven;
    U64 size; // asked size in 512-byte blocks
};
struct SizeResult {
    bool fits;
    bool raid1E;
    U64 maxArraySize; // aligned to the strip
    U64 blocksPerDrive;
};
SizeResult workOutSize(const SizeInput &in);

} // namespace itaddvd

class ITAddVdCp : public MWCliRootCp {
public:
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    static ITAddVdCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
};
