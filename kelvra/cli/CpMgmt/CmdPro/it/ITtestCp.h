#pragma once
// "/cx compare firmware|bios|ssid|fwprodid ver=<value>" on IT and IR
// controllers: the value against the controller's own.
#include "ArList.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

class ITtestCp : public MWCliRootCp {
public:
    ITtestCp() = default;
    static ITtestCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    // Hexadecimal digits, 'x' skipped anywhere; 1 when reading stopped early.
    static int convStr2U64(const char *text, U64 *value);
};
