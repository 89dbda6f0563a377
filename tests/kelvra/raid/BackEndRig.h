#pragma once
// Back ends of test controllers: the RAID manager of a controller reads the
// content registered for it in gContent.
#include <map>
#include <memory>
#include <vector>

#include "RaidDoubles.h"

namespace {

std::map<Controller *, BackEndContent *> gContent;

RmData *makeBackEnd(Controller *c) {
    auto it = gContent.find(c);
    return it == gContent.end() ? nullptr : new TestRmData(c, it->second);
}

// Lets the RAID manager factory build back ends from gContent; once a program.
void registerBackEnd() {
    static bool done = false;
    if (!done) {
        RmDataFactory::getInstance()->registerCreateMethod(
            makeFunctor(static_cast<RmDataCreateMethod *>(nullptr), &makeBackEnd));
        done = true;
    }
}

// A controller whose RAID manager reads `content`. Owns the elements put in
// `owned` and the lists in `content`; the RAID managers are freed first.
struct RigController {
    ZvCtrlId id{0x100, 0};
    VarIreHwrController ctrl{&id};
    BackEndContent content;
    std::vector<std::unique_ptr<RaidElement>> owned;
    RigController() {
        registerBackEnd();
        gContent[&ctrl] = &content;
    }
    ~RigController() {
        RaidManager::freeRmList();
        gContent.erase(&ctrl);
        delete content.uncfg;
        delete content.cfg;
    }
};

} // namespace
