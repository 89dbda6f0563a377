/*
 * Looks up application log texts by a code that holds the module in its high byte and the index in
 * its low byte. Code 0x0305 selects module 3, entry 5: "CfgDisplay option execution completed
 * successfully".
 */
#include "CtAppLogDebugStrings.h"

namespace {
const std::string kEmpty;

struct Tables {
    std::string cpMgmt[MAX_DEBUG_STRINGS];
    const std::string *modules[MAX_CT_MODULES];

    Tables() {
        cpMgmt[0] = "AdpAllInfo option execution started";
        cpMgmt[1] = "AdpAllInfo option execution completed successfully";
        cpMgmt[2] = "AdpAlarm option execution started";
        cpMgmt[3] = "AdpAlarm option execution completed successfully";
        cpMgmt[4] = "CfgDisplay option execution started";
        cpMgmt[5] = "CfgDisplay option execution completed successfully";
        cpMgmt[6] = "LdAdd option execution started";
        cpMgmt[7] = "LdAdd option execution completed successfully";
        // The pointer array starts uninitialized, so it must be nulled before a module is entered;
        // the lookup relies on null for modules without texts.
        for (auto &m : modules)
            m = nullptr;
        modules[3] = cpMgmt;
    }
};

const Tables &tables() {
    // Built at the first lookup and never deleted, so references to its texts stay valid during
    // exit.
    static const Tables *t = new Tables();
    return *t;
}
} // namespace

const std::string &CtAppLogDebugStrings::getDebugString(U16 code) {
    unsigned module = (code & CT_MODULE_ID_MASK) >> 8;
    unsigned index = code & CT_APPLOG_DEBUG_ID_MASK;
    if (module >= MAX_CT_MODULES || index >= MAX_DEBUG_STRINGS || tables().modules[module] == nullptr)
        return kEmpty;
    return tables().modules[module][index];
}
