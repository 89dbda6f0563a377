#include "KlvKeywords.h"

#include <strings.h>

#include <vector>

#include "KlvLexer.h"
#include "KlvTokens.h"

namespace {

unsigned char upperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// FNV-1a over the word with ASCII letters folded to upper case, so words that
// compare equal ignoring case hash alike.
size_t foldedHash(const char *w) {
    size_t h = 14695981039346656037ULL;
    for (; *w != '\0'; ++w) {
        h ^= upperAscii(static_cast<unsigned char>(*w));
        h *= 1099511628211ULL;
    }
    return h;
}

// One table's words hashed ignoring case. Each distinct word keeps the
// positions of all its entries in table order, so the first entry whose
// context fits wins, exactly as a walk through the table would find it.
class KeywordIndex {
public:
    KeywordIndex(const reserve_word_list_tag *table, unsigned count) : table_(table) {
        size_t size = 16;
        while (size < static_cast<size_t>(count) * 4)
            size <<= 1;
        slots_.assign(size, -1);
        mask_ = size - 1;
        for (unsigned i = 0; i < count; ++i) {
            const char *w = table[i].reserve_word;
            size_t s = foldedHash(w) & mask_;
            while (slots_[s] >= 0 && strcasecmp(groups_[static_cast<size_t>(slots_[s])].word, w) != 0)
                s = (s + 1) & mask_;
            if (slots_[s] < 0) {
                slots_[s] = static_cast<int>(groups_.size());
                groups_.push_back(Group{w, {}});
            }
            groups_[static_cast<size_t>(slots_[s])].entries.push_back(i);
        }
    }

    const reserve_word_list_tag *find(U16 context, const char *word) const {
        size_t s = foldedHash(word) & mask_;
        while (slots_[s] >= 0) {
            const Group &g = groups_[static_cast<size_t>(slots_[s])];
            if (strcasecmp(g.word, word) == 0) {
                for (unsigned i : g.entries) {
                    const reserve_word_list_tag &e = table_[i];
                    if (e.command_context == context || e.command_context == KLV_CONTEXT_ANY)
                        return &e;
                }
                return nullptr;
            }
            s = (s + 1) & mask_;
        }
        return nullptr;
    }

private:
    struct Group {
        const char *word;
        std::vector<unsigned> entries;
    };
    const reserve_word_list_tag *table_;
    std::vector<int> slots_;
    size_t mask_ = 0;
    std::vector<Group> groups_;
};

const KeywordIndex &legacyIndex() {
    static const KeywordIndex index(reserve_word_list_cli, reserve_word_list_cli_count);
    return index;
}

const KeywordIndex &objectIndex() {
    static const KeywordIndex index(reserve_word_list_mwcli, reserve_word_list_mwcli_count);
    return index;
}

} // namespace

void validate_reserve_word(U16 context, const char *word, U16 *tokenId, std::string *text, U16 *newContext) {
    if (tokenId != nullptr)
        *tokenId = TOKEN_UNKNOWN;
    if (text != nullptr)
        text->clear();
    if (word == nullptr)
        return;
    const reserve_word_list_tag *e = (_gbIsMWCli ? objectIndex() : legacyIndex()).find(context, word);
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
