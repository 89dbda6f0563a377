#include "KlvKeywords.h"

#include <strings.h>

#include "KlvLexer.h"
#include "KlvTokens.h"

void validate_reserve_word(U16 context, const char *word, U16 *tokenId, std::string *text, U16 *newContext) {
    const reserve_word_list_tag *table = _gbIsMWCli ? reserve_word_list_mwcli : reserve_word_list_cli;
    unsigned count = _gbIsMWCli ? reserve_word_list_mwcli_count : reserve_word_list_cli_count;
    if (tokenId != nullptr)
        *tokenId = TOKEN_UNKNOWN;
    if (text != nullptr)
        text->clear();
    if (word == nullptr)
        return;
    for (unsigned i = 0; i < count; ++i) {
        const reserve_word_list_tag &e = table[i];
        if (e.command_context != context && e.command_context != KLV_CONTEXT_ANY)
            continue;
        if (strcasecmp(e.reserve_word, word) != 0)
            continue;
        if (tokenId != nullptr)
            *tokenId = e.id;
        if (newContext != nullptr)
            *newContext = e.new_command_context;
        return;
    }
}

const char *skip_command_option_prefix(const char *word) {
    if (word != nullptr && word[0] == '-')
        return word + 1;
    return word;
}

void handle_unknown_token(const char *) {}
