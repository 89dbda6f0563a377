#pragma once
// The edition of this build: which controller OEM ids it serves.

// True when this edition serves controllers of the OEM id.
bool g_isOEMHonoured(unsigned char oem);
bool g_isOEMDUNMAR();
