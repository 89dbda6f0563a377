#pragma once
// Help processor of the object syntax: version banner, general help and the
// tagged help table, filtered by the processors of the build and the edition.
#include <cstddef>
#include <string>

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
    class htags {
    public:
        // `count` codes follow, each an unsigned int.
        explicit htags(unsigned int count, ...);
        htags(const htags &other) : tags(other.tags) {}
        htags &operator=(const htags &other) {
            tags = other.tags;
            return *this;
        }
        TAGS_LIST tags;
    };

    class HelpNode {
    public:
        HelpNode(const htags &t, const char *s) : tags(t), str(s), supported_token(0), OEM(0) {}
        HelpNode(const htags &t, const char *s, unsigned int supported)
            : tags(t), str(s), supported_token(supported), OEM(0) {}
        HelpNode(const htags &t, const char *s, unsigned int supported, unsigned int oem)
            : tags(t), str(s), supported_token(supported), OEM(oem) {}
        void print() const;

        htags tags;
        const char *str;
        unsigned int supported_token;
        unsigned int OEM;
    };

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
