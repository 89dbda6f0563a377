/*
 * Maps ids to lists of create methods and builds command processors from them. Two singletons each
 * own one table: CpFactory looks up a command's first token, CpSubFactory the processor id that
 * the parsed command carries. Dispatch tries an id's methods in registration order and takes the
 * first non-null processor, so registration has to come before dispatch. Separately, note records
 * each processor class it is told of under the set name last given to registeringSet.
 */
#include "CpFactory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>

#include "CmdObject.h"
#include "CommandProcessor.h"
#include "CpController.h"
#include "CtMesg.h"

namespace {
void refuse(const char *format, int a, int b = 0) {
    char text[128];
    // One helper for formats with one or two numbers: an unused argument is ignored.
    // cppcheck-suppress wrongPrintfScanfArgNum
    std::snprintf(text, sizeof text, format, a, b);
    PRINT_MESSAGE(MSGID_COMMON_ANYSTR, text);
}
} // namespace

bool CpMethodTable::before(const Slot &slot, U16 id) { return slot.id < id; }

const CpMethodTable::Slot *CpMethodTable::find(U16 id) const {
    // lower_bound stops at the first id not below the wanted one, so equality must still be
    // checked: with slots 3 and 7, looking up 5 lands on 7 and gives nullptr.
    auto it = std::lower_bound(slots_.begin(), slots_.end(), id, before);
    return it != slots_.end() && it->id == id ? &*it : nullptr;
}

void CpMethodTable::add(U16 id, CpCreateMethod method) {
    if (id >= idLimit_) {
        refuse("TokenID %d exceeded MAX_FIRST_OPTION_TOKENS\n", id);
        return;
    }
    auto it = std::lower_bound(slots_.begin(), slots_.end(), id, before);
    if (it == slots_.end() || it->id != id)
        it = slots_.insert(it, Slot{id, {}});
    // The limit is a U8, so count can narrow the list size without losing anything.
    if (it->methods.size() >= perIdLimit_) {
        refuse("Count %d exceeded for token id %d\n", static_cast<int>(it->methods.size()), id);
        return;
    }
    it->methods.push_back(method);
}

U8 CpMethodTable::count(U16 id) const {
    const Slot *slot = find(id);
    return slot != nullptr ? static_cast<U8>(slot->methods.size()) : 0;
}

CommandProcessor *CpMethodTable::create(U16 id, unsigned short controllerType) const {
    const Slot *slot = find(id);
    if (slot == nullptr)
        return nullptr;
    for (const CpCreateMethod &method : slot->methods) {
        CommandProcessor *cp = method(controllerType);
        if (cp != nullptr)
            return cp;
    }
    return nullptr;
}

CpFactory *CpFactory::getInstance() {
    static CpFactory *gCpFactory_ = new CpFactory();
    return gCpFactory_;
}

void CpFactory::registerCreateMethod(U16 tokenId, CpCreateMethod method) { methods_.add(tokenId, method); }

CommandProcessor *CpFactory::create(CpController *, ParsedObject *parsedObject) {
    if (parsedObject == nullptr)
        return nullptr;
    // The type passed is 0 whatever the controller, and 0 is the one type MWCliRootCp::create
    // accepts.
    return methods_.create(parsedObject->getTokenId(), 0);
}

CpSubFactory *CpSubFactory::getInstance() {
    static CpSubFactory *gCpSFactory_ = new CpSubFactory();
    return gCpSFactory_;
}

void CpSubFactory::registerCreateMethod(U16 processorId, CpSubCreateMethod method) {
    methods_.add(processorId, method);
}

CommandProcessor *CpSubFactory::create(CpController *cpController, ParsedObject *parsedObject) {
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr)
        return nullptr;
    U16 type = cpController != nullptr ? cpController->getCpControllerType() : 0;
    return methods_.create(cmd->getCmdProcessorID(), type);
}

bool CpSubFactory::isRegistered(U16 processorId) const {
    // An id of 255 or more is refused by add, so it answers true without a lookup.
    return processorId >= MAX_PROCESSOR_IDS || methods_.count(processorId) == 0;
}

namespace {
std::vector<RegisteredProcessor> &registered() {
    static std::vector<RegisteredProcessor> table;
    return table;
}
std::string &currentSet() {
    static std::string set;
    return set;
}
} // namespace

void answer_rests::note(const char *mangled, bool says, AnswerRests rests) {
    int status = 0;
    char *name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // A name that cannot be demangled is recorded in its mangled form.
    registered().push_back({status == 0 && name != nullptr ? name : mangled, currentSet(), says, rests});
    std::free(name);
}

const std::vector<RegisteredProcessor> &registeredProcessors() { return registered(); }

void registeringSet(const char *set) { currentSet() = set; }
