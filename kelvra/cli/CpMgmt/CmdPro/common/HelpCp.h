#pragma once
// Help processor of the object syntax: version banner, general help and the
// tagged help table, filtered by the processors of the build and the edition.
#include <cstddef>
#include <string>
#include <type_traits>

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
    // Tag codes of one help entry: a view of a constant array, so the table
    // is built at compile time.
    class htags {
    public:
        class Codes {
        public:
            constexpr Codes(const unsigned int *first, size_t count) : first_(first), count_(count) {}
            constexpr const unsigned int *begin() const { return first_; }
            constexpr const unsigned int *end() const { return first_ + count_; }
            constexpr size_t size() const { return count_; }

        private:
            const unsigned int *first_;
            size_t count_;
        };
        template <size_t N>
        constexpr explicit htags(const unsigned int (&codes)[N]) : tags(codes, N) {}
        Codes tags;
    };

    class HelpNode {
    public:
        constexpr HelpNode(const htags &t, const char *s) : tags(t), str(s), supported_token(0), OEM(0) {}
        constexpr HelpNode(const htags &t, const char *s, unsigned int supported)
            : tags(t), str(s), supported_token(supported), OEM(0) {}
        constexpr HelpNode(const htags &t, const char *s, unsigned int supported, unsigned int oem)
            : tags(t), str(s), supported_token(supported), OEM(oem) {}
        void print() const;

        htags tags;
        const char *str;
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
