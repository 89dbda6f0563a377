#include "OemEdition.h"

namespace {

// Edition block: marker, mode, OEM ids (0xFF ends the list), marker again.
// Mode 3: the listed OEM ids are not served.
struct EditionBlock {
    char marker1[32];
    unsigned char mode;
    unsigned char oems[24];
    char blank;
    char marker2[32];
};
const EditionBlock kEdition = {
    {'5', 'e', '0', 'f', '3', 'c', '0', '9', 'a', '1', 'b', '7', 'd', '2', 'e', '4',
     '8', 'c', '6', 'f', '1', 'a', '3', 'b', '9', 'd', '0', 'e', '5', 'c', '7', '2'},
    3,
    {2,   0xFF, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
     ' ', ' ',  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
    ' ',
    {'5', 'e', '0', 'f', '3', 'c', '0', '9', 'a', '1', 'b', '7', 'd', '2', 'e', '4',
     '8', 'c', '6', 'f', '1', 'a', '3', 'b', '9', 'd', '0', 'e', '5', 'c', '7', '2'},
};

} // namespace

bool g_isOEMHonoured(unsigned char oem) {
    if (kEdition.mode == 1)
        return true;
    for (int i = 0; i < 24 && kEdition.oems[i] != 0xFF; ++i)
        if (kEdition.oems[i] == oem)
            return kEdition.mode != 3;
    return kEdition.mode == 3;
}

bool g_isOEMDUNMAR() { return true; }
