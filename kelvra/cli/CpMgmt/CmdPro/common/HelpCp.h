#pragma once
// Help processor of the object syntax: version banner, general help and the
// tagged help table, filtered by the processors of the build and the edition.
#include <cstddef>
#include <string>
#include <type_traits>

#include "AnswerRests.h"
#include "ArList.h"
#include "List/list.h"
#include "MWCliRootCp.h"

// Edition flags of the build; both off in the standard build.
#ifndef KELVRA_EDITION_SCU
#define KELVRA_EDITION_SCU 0
#endif
#ifndef KELVRA_EDITION_OEM
#define KELVRA_EDITION_OEM 0
#endif
constexpr bool isSCU = KELVRA_EDITION_SCU != 0;
constexpr bool isOEM = KELVRA_EDITION_OEM != 0;

// Build year shown in the rights line of both banners.
extern const char *const KLV_BUILD_YEAR;

// Tag codes of one help entry or of one help query.
typedef UTILS::List<unsigned int> TAGS_LIST;

// Name of the edition's program; capitalised for the banners.
const char *binaryname(bool caps);

// Writes `text` through the selected writer with every "%s" replaced by the
// lower-case program name.
void print_translate_oem_names(const char *text);

// The version banner both version and help requests print: program name and
// version, a blank line and the rights line, without the closing line ends.
std::string versionBanner();

// The general help text (with "%s" for the program name).
extern const char *const HELP_GENERAL_TEXT;

class HelpCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(HelpCp, AnswerRests::onEveryRead("asks the controller nothing"))
    // The table holds no pointers: an entry's texts and tag codes are
    // places in two constant blocks, so the table needs no relocation when
    // the program starts and its pages are read only when help is asked for.
    static const char helpTexts[];
    static const unsigned int helpTagCodes[];

    // Tag codes of one help entry: a run of helpTagCodes.
    class htags {
    public:
        class Codes {
        public:
            constexpr Codes(unsigned short first, unsigned short count) : first_(first), count_(count) {}
            const unsigned int *begin() const { return helpTagCodes + first_; }
            const unsigned int *end() const { return helpTagCodes + first_ + count_; }
            constexpr size_t size() const { return count_; }

        private:
            unsigned short first_, count_;
        };
        constexpr htags(unsigned short first, unsigned short count) : tags(first, count) {}
        Codes tags;
    };

    // Text of one help entry: a place in helpTexts, read as the text itself.
    class HelpText {
    public:
        constexpr explicit HelpText(unsigned int at) : at_(at) {}
        operator const char *() const { return helpTexts + at_; }

    private:
        unsigned int at_;
    };

    class HelpNode {
    public:
        constexpr HelpNode(const htags &t, HelpText s) : tags(t), str(s), supported_token(0), OEM(0) {}
        constexpr HelpNode(const htags &t, HelpText s, unsigned int supported)
            : tags(t), str(s), supported_token(supported), OEM(0) {}
        constexpr HelpNode(const htags &t, HelpText s, unsigned int supported, unsigned int oem)
            : tags(t), str(s), supported_token(supported), OEM(oem) {}
        void print() const;

        htags tags;
        HelpText str;
        unsigned int supported_token;
        unsigned int OEM;
    };
    static_assert(std::is_trivially_destructible<HelpNode>::value, "help entries are constant data");

    HelpCp() : helpdb(nullptr), helpdbsz(0) {}
    static HelpCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int process(CpController *cpController, ParsedObject *parsedObject) override;

    // Builds the table on first use, sets helpdbsz and returns the first entry.
    HelpNode *CreateHelpDB();
    // True when every queried code but "*" is among the entry's tags.
    bool isTagsInNode(const TAGS_LIST &query, const HelpNode &node) const;
    // True when the entry is hidden in this build and edition.
    bool isNotSupported(const HelpNode &node) const;
    // One shown usage match: its detailed entry is asked for instead.
    void predictVerbose(TAGS_LIST &query);
    bool isDetailed(const TAGS_LIST &query) const;

    HelpNode *helpdb;
    size_t helpdbsz;

private:
    size_t entryCount() const { return helpdbsz / sizeof(HelpNode); }
};
