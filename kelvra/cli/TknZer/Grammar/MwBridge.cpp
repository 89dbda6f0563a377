/*
 * Joins the grammar to the lexer, the message output and the command object. Tokens come in
 * through yylex, error texts go out through PRINT_MESSAGE, and what the actions set or append
 * lands in the object cmdObjectP points to. The adapter class holds no data of its own, so a
 * single static instance can serve successive parses.
 */
#include "MwBridge.h"

#include <string>

#include "CmdObject.h"
#include "CtMesg.h"
#include "KlvLexer.h"
#include "MwTarget.h"

namespace kelvra {
namespace grammar {

int scannerToken(char **text, void *scanner) { return yylex(text, scanner); }

void printInvalidToken(void *scanner) {
    // A null scanner is not asked for its text; that case and a null text both print as an empty
    // string.
    const char *token = scanner != nullptr ? yyget_text(scanner) : nullptr;
    PRINT_MESSAGE(MSGID_TKNZER_INVALIDINPUT, token != nullptr ? token : "");
}

void printMessage(const char *text) { PRINT_MESSAGE(MSGID_COMMON_ANYSTR, text); }

namespace {

// The command object that cmdObjectP designates.
class CmdObjectTarget : public CommandTarget {
public:
    // Each call reads cmdObjectP afresh, so a changed pointer takes effect at the next call.
    void setMWCLI(int on) override { cmdObjectP->setMWCLI(on); }
    void setTokenId(unsigned short token) override { cmdObjectP->setTokenId(token); }
    void setCmdProcessorID(unsigned short id) override { cmdObjectP->setCmdProcessorID(id); }
    void setObjType(int type) override { cmdObjectP->setObjType(type); }
    void setPrinterType(int writer) override { cmdObjectP->setPrinterType(writer); }
    void setprinterpagesize(unsigned int lines) override { cmdObjectP->setprinterpagesize(lines); }
    void addAttribute(unsigned short key, const std::string &value) override {
        KeyValue *kv = new KeyValue(key, value);
        cmdObjectP->getAttributeList()->add(kv);
    }
    void forEachAttribute(void (*visit)(unsigned short key, const std::string &value)) const override {
        KeyValuePairList *list = cmdObjectP->getAttributeList();
        for (auto it = list->first(); !it.isPastEnd(); it.advance()) {
            KeyValue *kv = *it;
            // beginParse seeds its per-key counts from this walk, so a skipped null entry is not
            // counted.
            if (kv != nullptr)
                visit(kv->getKey(), kv->getstringref());
        }
    }
};

} // namespace

CommandTarget *cmdObjectTarget() {
    static CmdObjectTarget target;
    return &target;
}

} // namespace grammar
} // namespace kelvra
