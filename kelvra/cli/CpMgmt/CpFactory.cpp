#include "CpFactory.h"

#include <cstdio>

#include "CmdObject.h"
#include "CommandProcessor.h"
#include "CpController.h"
#include "CtMesg.h"

namespace {
void refuse(const char *format, int a, int b = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    PRINT_MESSAGE(MSGID_COMMON_ANYSTR, text);
}

// Appends `method` to the list of slot `id`; refuses an id past `ids` or a
// full list.
template <class Slot, class Method> void appendMethod(Slot *slots, int ids, int perSlot, U16 id, Method method) {
    if (id >= ids) {
        refuse("TokenID %d exceeded MAX_FIRST_OPTION_TOKENS\n", id);
        return;
    }
    Slot &slot = slots[id];
    if (slot.count >= perSlot) {
        refuse("Count %d exceeded for token id %d\n", slot.count, id);
        return;
    }
    slot.methodList[slot.count] = method;
    ++slot.count;
}
} // namespace

CpFactory *CpFactory::getInstance() {
    static CpFactory *gCpFactory_ = new CpFactory();
    return gCpFactory_;
}

void CpFactory::registerCreateMethod(U16 tokenId, CpCreateMethod method) {
    appendMethod(createMethodList_, MAX_FIRST_OPTION_TOKENS, MAX_CREATE_METHODS, tokenId, method);
}

CommandProcessor *CpFactory::create(CpController *, ParsedObject *parsedObject) {
    if (parsedObject == nullptr)
        return nullptr;
    U16 tokenId = parsedObject->getTokenId();
    if (tokenId >= MAX_FIRST_OPTION_TOKENS)
        return nullptr;
    _CpCreateMethodListInfoT &slot = createMethodList_[tokenId];
    for (U8 i = 0; i < slot.count; ++i) {
        CommandProcessor *cp = slot.methodList[i](0);
        if (cp != nullptr)
            return cp;
    }
    return nullptr;
}

CpSubFactory *CpSubFactory::getInstance() {
    static CpSubFactory *gCpSFactory_ = new CpSubFactory();
    return gCpSFactory_;
}

void CpSubFactory::registerCreateMethod(U16 processorId, CpSubCreateMethod method) {
    appendMethod(createMethodList_, MAX_PROCESSOR_IDS, MAX_CREATE_METHODS, processorId, method);
}

CommandProcessor *CpSubFactory::create(CpController *cpController, ParsedObject *parsedObject) {
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr)
        return nullptr;
    U16 id = cmd->getCmdProcessorID();
    if (id >= MAX_PROCESSOR_IDS)
        return nullptr;
    U16 type = cpController != nullptr ? cpController->getCpControllerType() : 0;
    _CpSubCreateMethodListInfoT &slot = createMethodList_[id];
    for (U8 i = 0; i < slot.count; ++i) {
        CommandProcessor *cp = slot.methodList[i](type);
        if (cp != nullptr)
            return cp;
    }
    return nullptr;
}

bool CpSubFactory::isRegistered(U16 processorId) const {
    if (processorId >= MAX_PROCESSOR_IDS)
        return true;
    return createMethodList_[processorId].count == 0;
}
