#pragma once
// The legend under the drive tables of the firmware-interface drive data; the
// IT drive table shows the same text.

// The OEM edition's text with `oemEdition`, else the standard one.
const char *pdDriveLegend(bool oemEdition);
