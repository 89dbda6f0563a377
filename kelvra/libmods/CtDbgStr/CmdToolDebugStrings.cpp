/*
 * Looks up trace log texts by module and index, both packed into one 16-bit code. The tables are
 * built at the first lookup, and a code without a text yields an empty string instead of an error.
 */
#include "CmdToolDebugStrings.h"

namespace {
const std::string kEmpty;

struct Tables {
    std::string ctm[MAX_DEBUG_STRINGS];
    std::string tokenizer[MAX_DEBUG_STRINGS];
    std::string parser[MAX_DEBUG_STRINGS];
    std::string cpMgmt[MAX_DEBUG_STRINGS];
    // These point into the arrays of the same object, so a copied Tables would still refer to the
    // original's strings.
    const std::string *modules[MAX_CT_MODULES];

    Tables() {
        ctm[0] = "Fatal error - cannot get CTM instance";
        ctm[1] = "CTM instance created successfully";
        ctm[2] = "Fatal error - cannot create a new tokenizer";
        ctm[3] = "Created a new tokenizer successfully";
        ctm[4] = "Parser has parsed token list successfully";
        ctm[5] = "Get Instance of CpCtMgmt successfull";
        tokenizer[0] = "tokenize() method called on Tokenizer ";
        parser[0] = "Fatal error - cannot get Parser Factory Instance";
        parser[1] = "Parser Factory Instance get successfull";
        cpMgmt[0] = "Fatal error - failed to open file %s";
        // Texts with conversions fix the number, order and types of the arguments their callers
        // must supply.
        cpMgmt[1] = "Zfi opcode 0x%.8x returned with error code 0x%.8x";
        cpMgmt[2] = "Event Opcode: 0x%.8x, seqNum: %d, retCode: %d, Event Count: %d";
        for (auto &m : modules)
            m = nullptr;
        modules[0] = ctm;
        modules[1] = tokenizer;
        modules[2] = parser;
        modules[3] = cpMgmt;
    }
};

const Tables &tables() {
    static const Tables *t = new Tables();
    return *t;
}
} // namespace

const std::string &CmdToolDebugStrings::getDebugString(U16 code) {
    unsigned module = (code & CT_MODULE_ID_MASK) >> 8;
    unsigned index = code & CT_DEBUG_ID_MASK;
    // Code 0x0400 stops at the null module 4 and 0x0020 at index 32; 0x0006 passes the checks but
    // finds an unfilled, empty entry.
    if (module >= MAX_CT_MODULES || index >= MAX_DEBUG_STRINGS || tables().modules[module] == nullptr)
        return kEmpty;
    return tables().modules[module][index];
}
