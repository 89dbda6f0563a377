#pragma once
// Empties the staging directory, but only a folder the tool marked as its
// own; a system folder, a link or a folder without the mark is left alone.
#include "CCommandExecutor.h"

class CStagingDirectoryCleaner : public CCommandExecutor {
public:
    using CCommandExecutor::CCommandExecutor;
    int execute() override;
    bool isCommandAllowed() override { return true; }
};
