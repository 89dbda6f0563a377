// Run-wide flags the program's front end defines; the library layers read them.
bool isTZOnly = false;
bool isFWDownload = false;
bool isEraseCommand = false;
bool isGetCommand = false;
