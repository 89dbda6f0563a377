#pragma once
// Keyword tables of the lexer: one for the legacy syntax, one for the object
// syntax, chosen by _gbIsMWCli.
#include <string>

#include "TolvTypes.h"

// The word is held in the entry, so the tables hold no pointers: they stay in
// read-only data and need no relocation when the program starts.
struct reserve_word_list_tag {
    U16 command_context;     // 0: first word of a command only; 0xFFFF: any position
    char reserve_word[28];   // matched ignoring case
    U16 id;                  // token code
    U16 new_command_context; // 0xFFFF: no change; 2: a free-text value follows
};

enum { KLV_CONTEXT_ANY = 0xFFFF, KLV_CONTEXT_NO_CHANGE = 0xFFFF, KLV_CONTEXT_FREE_TEXT = 2 };

extern const reserve_word_list_tag reserve_word_list_cli[];
extern const unsigned reserve_word_list_cli_count;
extern const reserve_word_list_tag reserve_word_list_mwcli[];
extern const unsigned reserve_word_list_mwcli_count;
// Positions of each table's entries ordered by word ignoring ASCII case,
// table order among equal words.
extern const unsigned short reserve_word_list_cli_order[];
extern const unsigned short reserve_word_list_mwcli_order[];

// Looks the word up in the table of the current syntax. The code is
// TOKEN_UNKNOWN when nothing matches (then newContext is left alone); text is
// only cleared.
void validate_reserve_word(U16 context, const char *word, U16 *tokenId, std::string *text, U16 *newContext);
// The word without one leading '-'.
const char *skip_command_option_prefix(const char *word);
void handle_unknown_token(const char *word);
