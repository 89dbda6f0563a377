/*
 * Finds the processor for a parsed command through two tables of create methods, one indexed by
 * token id and one by processor id. Methods must be registered before create() is called for their
 * id. A lookup asks the methods of one slot in the order they were registered and returns the
 * first processor that is not null, so an earlier method hides a later one that would also accept.
 * The second table also passes on the controller type, which lets several methods share one id.
 */
#include "CpFactory.h"

#include <cstdio>

#include "CmdObject.h"
#include "CommandProcessor.h"
#include "CpController.h"
#include "CtMesg.h"

namespace {
// The text is cut at 127 characters. A format with a single %d ignores the extra argument b.
void refuse(const char *format, int a, int b = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    PRINT_MESSAGE(MSGID_COMMON_ANYSTR, text);
}
} // namespace

CpFactory *CpFactory::getInstance() {
    // Built on the first call and never deleted, so it can be used while other static objects are
    // still being set up or torn down.
    static CpFactory *gCpFactory_ = new CpFactory();
    return gCpFactory_;
}

void CpFactory::registerCreateMethod(U16 tokenId, CpCreateMethod method) {
    if (tokenId >= MAX_FIRST_OPTION_TOKENS) {
        refuse("TokenID %d exceeded MAX_FIRST_OPTION_TOKENS\n", tokenId);
        return;
    }
    _CpCreateMethodListInfoT &slot = createMethodList_[tokenId];
    // Must come before the write below: count is also the next free index, so a full list has no
    // slot left. Methods already registered stay in place.
    if (slot.count >= MAX_CREATE_METHODS) {
        refuse("Count %d exceeded for token id %d\n", slot.count, tokenId);
        return;
    }
    slot.methodList[slot.count] = method;
    ++slot.count;
}

CommandProcessor *CpFactory::create(CpController *, ParsedObject *parsedObject) {
    if (parsedObject == nullptr)
        return nullptr;
    U16 tokenId = parsedObject->getTokenId();
    if (tokenId >= MAX_FIRST_OPTION_TOKENS)
        return nullptr;
    _CpCreateMethodListInfoT &slot = createMethodList_[tokenId];
    for (U8 i = 0; i < slot.count; ++i) {
        // The controller is not used at this level; every method gets type 0.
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
    if (processorId >= MAX_PROCESSOR_IDS) {
        refuse("TokenID %d exceeded MAX_FIRST_OPTION_TOKENS\n", processorId);
        return;
    }
    _CpSubCreateMethodListInfoT &slot = createMethodList_[processorId];
    if (slot.count >= MAX_CREATE_METHODS) {
        refuse("Count %d exceeded for token id %d\n", slot.count, processorId);
        return;
    }
    slot.methodList[slot.count] = method;
    ++slot.count;
}

CommandProcessor *CpSubFactory::create(CpController *cpController, ParsedObject *parsedObject) {
    // The cast gives null for a null object as well as for one of another class, so this one test
    // covers both.
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr)
        return nullptr;
    U16 id = cmd->getCmdProcessorID();
    if (id >= MAX_PROCESSOR_IDS)
        return nullptr;
    // Without a controller the methods are still asked, with type 0.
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
