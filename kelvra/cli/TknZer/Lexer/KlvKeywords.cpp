#include "KlvKeywords.h"

#include <algorithm>

#include "KlvLexer.h"
#include "KlvTokens.h"

namespace {

unsigned char upperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// Compares as strcmp does, with ASCII letters folded to upper case: the
// order of the generated position lists.
int foldedCompare(const char *a, const char *b) {
    for (;; ++a, ++b) {
        unsigned char x = upperAscii(static_cast<unsigned char>(*a)), y = upperAscii(static_cast<unsigned char>(*b));
        if (x != y)
            return x < y ? -1 : 1;
        if (x == '\0')
            return 0;
    }
}

// The first entry of the word, ignoring case, whose context fits: what a walk
// through the table in order finds. `order` lists the table's positions by word.
const reserve_word_list_tag *findWord(const reserve_word_list_tag *table, const unsigned short *order, unsigned count,
                                      U16 context, const char *word) {
    const unsigned short *end = order + count;
    const unsigned short *it = std::lower_bound(order, end, word, [table](unsigned short i, const char *w) {
        return foldedCompare(table[i].reserve_word, w) < 0;
    });
    for (; it != end && foldedCompare(table[*it].reserve_word, word) == 0; ++it) {
        const reserve_word_list_tag &e = table[*it];
        if (e.command_context == context || e.command_context == KLV_CONTEXT_ANY)
            return &e;
    }
    return nullptr;
}

} // namespace

void validate_reserve_word(U16 context, const char *word, U16 *tokenId, std::string *text, U16 *newContext) {
    if (tokenId != nullptr)
        *tokenId = TOKEN_UNKNOWN;
    if (text != nullptr)
        text->clear();
    if (word == nullptr)
        return;
    const reserve_word_list_tag *e = _gbIsMWCli ? findWord(reserve_word_list_mwcli, reserve_word_list_mwcli_order,
                                                           reserve_word_list_mwcli_count, context, word)
                                                : findWord(reserve_word_list_cli, reserve_word_list_cli_order,
                                                           reserve_word_list_cli_count, context, word);
    if (e == nullptr)
        return;
    if (tokenId != nullptr)
        *tokenId = e->id;
    if (newContext != nullptr)
        *newContext = e->new_command_context;
}

const char *skip_command_option_prefix(const char *word) {
    if (word != nullptr && word[0] == '-')
        return word + 1;
    return word;
}

void handle_unknown_token(const char *) {}
