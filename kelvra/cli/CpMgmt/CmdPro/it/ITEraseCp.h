#pragma once
// "/cx erase perconfpage" (with nvsram or fwbackup) on IT controllers: one
// flash region cleared through the library.
#include "ArList.h"
#include "MWCliRootCp.h"

class ITEraseCp : public MWCliRootCp {
public:
    ITEraseCp() = default;
    static ITEraseCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
};
