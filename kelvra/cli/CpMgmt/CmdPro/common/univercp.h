#pragma once
// Processor of the legacy version request and of the legacy help forms: the
// version banner, and a notice for an unknown legacy help word.
#include "ArList.h"
#include "CommandProcessor.h"

class AppVersionCp : public CommandProcessor {
public:
    // Length of the working copy of the legacy help word, terminator included;
    // longer words are cut to its first HELP_WORD_SIZE - 1 characters.
    enum { HELP_WORD_SIZE = 50 };

    static AppVersionCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
};
