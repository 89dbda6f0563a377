#pragma once
// Number-to-text, size formatting and size parsing helpers.
#include "TolvTypes.h"

#include <cstddef>

int Convertitoa(U32 value, char *string);
int Calcstrlen(const char *str);
int GetValToString(float Size, char *Str);

// Size in KiB: "1023 KB", "1.500 MB", "1.177 GB", ...
int ConvertSizetoUnits(U64 Size, char *SizenUnit);
// Size in KiB with IEC units: "1023 KiB", "1.176 GiB", ...
int ConvertVdSizetoGiBUnits(U64 Size, char *SizenUnit);
// A virtual drive's size in KiB in the units of the edition that runs: IEC
// units in the edition of the isOEMqarn flag, else those of ConvertSizetoUnits.
int ConvertVdSizeForEdition(U64 Size, char *SizenUnit);
// Text of a drive's link or device speed code: SAS/SATA rates 1-5, PCIe
// rates 0x80-0x84 (not with sasOnly), "Unknown" otherwise.
const char *DriveSpeedText(U8 code, bool sasOnly = false);
// Raw sector count as marketed capacity: "300.00 GB", "2.00 TB", ...
int ConvertSizetoGibUnits(U64 rawSize, char *SizenUnit, int sectorSize);

// "10.25" -> 10 and 250 thousandths.
int ConvertDecimaltoInt(const char *str, U64 *IntSize, U32 *Decimal);
// Integer part and thousandths of a unit (0 KB, 1 MB, 2 GB, 3 TB) to 512-byte blocks.
int ConvertSztoBlocks(U16 Tid, U64 IntSize, U32 Decimal, bool dec, U64 *Value);

// Splits text at '-' (in place): the first piece, cut to fit, into name, the
// second into version; a missing piece leaves its field as it is.
void SplitNameVersion(char *text, char *name, size_t nameSize, char *version, size_t versionSize);
