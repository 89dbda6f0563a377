#pragma once
// Back ends of test controllers: the RAID manager of a controller reads the
// content registered for it in gContent.
#include <map>

#include "RaidDoubles.h"

namespace {

std::map<Controller *, BackEndContent *> gContent;

RmData *makeBackEnd(Controller *c)
{
    auto it = gContent.find(c);
    return it == gContent.end() ? nullptr : new TestRmData(c, it->second);
}

// Lets the RAID manager factory build back ends from gContent; once a program.
void registerBackEnd()
{
    static bool done = false;
    if (!done) {
        RmDataFactory::getInstance()->registerCreateMethod(
            makeFunctor(static_cast<RmDataCreateMethod *>(nullptr), &makeBackEnd));
        done = true;
    }
}

} // namespace
