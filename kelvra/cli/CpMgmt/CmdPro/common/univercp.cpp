/*
 * Prints the version banner for a request, and for the help tokens may add a notice about an
 * unknown help word. process() normalises a bounded copy of that word before judging it, and
 * returns 0 for a request that exists, whether or not the notice is printed.
 */
#include "univercp.h"

#include <cctype>
#include <cstring>
#include <string>

#include "CtMesg.h"
#include "HelpCp.h"
#include "KlvTokens.h"
#include "Logger.h"
#include "ParserFactory.h"

AppVersionCp *AppVersionCp::create(unsigned short) { return new AppVersionCp(); }

ArrayList<unsigned short> *AppVersionCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_APPVERSION);
    ids->add(TOKEN_HELP);
    ids->add(TOKEN_HELP_SHT);
    ids->add(TOKEN_Q_MARK);
    return ids;
}

int AppVersionCp::process(CpController *, ParsedObject *parsedObject) {
    if (parsedObject == nullptr)
        return -1;
    CT_PRINT(versionBanner() + "\n");

    const U16 token = parsedObject->getTokenId();
    if (token != TOKEN_HELP && token != TOKEN_HELP_SHT && token != TOKEN_Q_MARK)
        return 0;
    AppVersionParsedObject *legacy = dynamic_cast<AppVersionParsedObject *>(parsedObject);
    if (legacy == nullptr)
        return 0;
    const std::string given = legacy->getHelpCmd();
    if (given.empty())
        return 0;

    char word[HELP_WORD_SIZE];
    std::strncpy(word, given.c_str(), sizeof word - 1);
    word[sizeof word - 1] = '\0';
    char *p = word[0] == '-' ? word + 1 : word;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char *c = p; *c != '\0'; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    // The length is taken after one leading dash is dropped: "-adp" leaves three letters and
    // passes silently, while "-show" is reported as "SHOW".
    if (std::strcmp(p, "DEFAULT") == 0 || std::strlen(p) <= 3)
        return 0;

    const std::string invalid = std::string("Invalid input at or near token     ") + p + "\n";
    PRINT_MESSAGE(MSGID_COMMON_ANYSTR, invalid.c_str());
    PRINT_MESSAGE(MSGID_COMMON_ANYSTR, "Use -help to know command name\n");
    return 0;
}
