#include "ItChipNames.h"

namespace itchip {

namespace {

struct Row {
    U16 devId;
    int phys; // 16: only with 16 PHYs; 0: any other count
    const char *name;
    bool blank;
};

// Rows of one id that depend on the PHY count come 16 first.
const Row kRows[] = {
    {0x0090, 0, "HBA-4P-G1", false},   {0x0091, 0, "HBA-8P-G1", false},   {0x0094, 0, "HBA-16P-G1", false},
    {0x0095, 0, "HBA-16PE-G1", false}, {0x0096, 0, "HBA-24P-G1", false},  {0x0097, 0, "HBA-8PE-G1", false},
    {0x00A0, 0, "HBA-24P", false},     {0x00AA, 0, "HBA-4P-G2", false},   {0x00AB, 0, "HBA-8P-G2", false},
    {0x00AC, 0, "HBA-16P-G2", false},  {0x00AD, 0, "HBA-16PE-G2", false}, {0x00AE, 0, "HBA-24P-G2", false},
    {0x00AF, 0, "HBA-8PE-G2", false},  {0x00C0, 0, "HBA-4P-G3", false},   {0x00C1, 0, "HBA-8P-G3", false},
    {0x00C2, 0, "HBA-16P-G3", false},  {0x00C3, 0, "HBA-16PE-G3", false}, {0x00C4, 0, "HBA-24P-G3", false},
    {0x00C5, 0, "HBA-8PE-G3", false},  {0x00C6, 0, "HBA-32P-G3", false},  {0x00C7, 0, "HBA-40P-G3", false},
    {0x00C8, 0, "HBA-4PE-G3", false},  {0x00C9, 0, "HBA-24PE-G3", false}, {0x00D0, 0, "HBA-8P-G4", false},
    {0x00D1, 16, "HBA-16P-G4", false}, {0x00D1, 0, "HBA-8P-G4", false},   {0x00D2, 0, "HBA-24P-G4", false},
    {0x00E4, 0, "HBA-4P", true},       {0x00E5, 0, "HBA-8PE", false},     {0x00E6, 16, "HBA-16P", false},
    {0x00E6, 0, "HBA-8P", false},
};

} // namespace

std::string modelName(U16 devId, U8 numPhys, bool *leadingBlank) {
    if (leadingBlank)
        *leadingBlank = false;
    for (const Row &r : kRows)
        if (r.devId == devId && (r.phys == 0 || r.phys == numPhys)) {
            if (leadingBlank)
                *leadingBlank = r.blank;
            return r.name;
        }
    return "UNKNOWN";
}

} // namespace itchip
