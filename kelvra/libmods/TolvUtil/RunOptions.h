#pragma once
// Run-wide flags of one kelvra command. The front end sets them while it reads
// the command and meets the controllers; the layers below only read them.

struct RunOptions {
    // Command classes, found before the controllers are discovered.
    bool token_C_All = false;    // the command addresses every controller
    bool isFWDownload = false;   // a download command
    bool isEraseCommand = false; // an erase command
    bool isGetCommand = false;   // a get or set command
    bool isTZOnly = false;       // the command line carries the RAID-only option
    // A controller of OEM id 3 was seen; stays set for the rest of the run.
    bool isOEMqarn = false;
};

// The flags of this run.
RunOptions &runOptions();
// Every flag back as at process start; each command run begins with this.
void resetRunOptions();
