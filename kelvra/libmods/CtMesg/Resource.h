#pragma once
// Short status texts of result documents, with the terminology of the
// controller's OEM edition filled in.
#include <string>

typedef struct {
    int cliStat;
    const char *message;
} CliZfiMsg;

enum { CLI_STRING_MSG_COUNT = 125 };
extern const CliZfiMsg CliStringMsg[CLI_STRING_MSG_COUNT];

typedef struct {
    const char *oldCliStr;
} CliKeywordReplace;

enum { CLI_KEYWORD_COUNT = 14 };
extern const CliKeywordReplace CliKeywordReplaceList[CLI_KEYWORD_COUNT];

class Resource {
public:
    static Resource *getInstance();
    // Selects the terms for an OEM id (3: the edition's own words).
    void setOemString(int oem);
    // Row `row` with its placeholders replaced; valid until the next call.
    const char *getCliMessage(int row);

    const char *STR_CTRL_OBJ;
    const char *STR_VD_OBJ;
    const char *STR_VD_DET_OBJ;
    const char *STR_RECON_OBJ;
    const char *STR_OBJ_MIGRATE;
    const char *STR_DG_OBJ;
    const char *STR_DGS_OBJ;
    const char *STR_PD_OBJ;
    const char *STR_EPD_OBJ;
    const char *STR_JBOD_OBJ;
    const char *STR_OBJ_SPARE;
    const char *STR_OBJ_SPARE2;
    const char *STR_OBJ_PI;
    const char *STR_OBJ_BBU;
    int OemCheck;

private:
    Resource();
    const char *termFor(const std::string &placeholder) const;
    std::string msgbuf;
};

extern Resource *gResStr;
