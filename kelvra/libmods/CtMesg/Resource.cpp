/*
 * Builds short status texts in the wording of the selected OEM edition. setOemString points the
 * term fields at string literals; getCliMessage copies a table row into the shared msgbuf and
 * replaces each listed placeholder by the term termFor picks. The constructor selects edition 0,
 * so the terms are set before any lookup, and a later setOemString shows only in texts built after
 * it.
 */
#include "Resource.h"

Resource *gResStr = nullptr;

const CliKeywordReplace CliKeywordReplaceList[CLI_KEYWORD_COUNT] = {
    {"[STR_CTRL_OBJ]"}, {"[STR_VD_OBJ]"},      {"[STR_VD_DET_OBJ]"}, {"[STR_DG_OBJ]"},   {"[STR_DGS_OBJ]"},
    {"[STR_PD_OBJ]"},   {"[STR_RECON_OBJ]"},   {"[STR_OBJ_SPARE]"},  {"[STR_JBOD_OBJ]"}, {"[STR_OBJ_PI]"},
    {"[STR_OBJ_BBU]"},  {"[STR_OBJ_MIGRATE]"}, {"[STR_OBJ_SPARE2]"}, {"[STR_EPD_OBJ]"},
};

Resource *Resource::getInstance() {
    static Resource instance;
    return &instance;
}

Resource::Resource() : OemCheck(-1) { setOemString(0); }

void Resource::setOemString(int oem) {
    OemCheck = oem;
    const bool edition = oem == 3;
    STR_CTRL_OBJ = edition ? "Adapter" : "Controller";
    STR_VD_OBJ = edition ? "LD" : "VD";
    STR_VD_DET_OBJ = edition ? "Logical Drive" : "Virtual Drive";
    STR_RECON_OBJ = edition ? "Transformation" : "Reconstruction";
    STR_OBJ_MIGRATE = edition ? "Transformation" : "Migrate";
    STR_DG_OBJ = edition ? "Array" : "Drive Group";
    STR_DGS_OBJ = edition ? "Arrays" : "Drive Groups";
    STR_PD_OBJ = edition ? "Drive" : "PD";
    STR_EPD_OBJ = "EPD";
    STR_JBOD_OBJ = "JBOD";
    STR_OBJ_SPARE = edition ? "Spare" : "Hot Spare";
    STR_OBJ_SPARE2 = edition ? "Spare" : "HotSpare";
    STR_OBJ_PI = edition ? "Data Integrity" : "Data Protection";
    STR_OBJ_BBU = edition ? "Energy Pack" : "BBU";
}

const char *Resource::termFor(const std::string &p) const {
    if (p == "[STR_CTRL_OBJ]")
        return STR_CTRL_OBJ;
    if (p == "[STR_VD_OBJ]")
        return STR_VD_OBJ;
    if (p == "[STR_VD_DET_OBJ]")
        return STR_VD_DET_OBJ;
    if (p == "[STR_DG_OBJ]")
        return STR_DG_OBJ;
    if (p == "[STR_DGS_OBJ]")
        return STR_DGS_OBJ;
    if (p == "[STR_PD_OBJ]")
        return STR_PD_OBJ;
    if (p == "[STR_RECON_OBJ]")
        return STR_RECON_OBJ;
    if (p == "[STR_OBJ_SPARE]")
        return STR_OBJ_SPARE;
    if (p == "[STR_JBOD_OBJ]")
        return STR_JBOD_OBJ;
    if (p == "[STR_OBJ_PI]")
        return STR_OBJ_PI;
    if (p == "[STR_OBJ_BBU]")
        return STR_OBJ_BBU;
    if (p == "[STR_OBJ_MIGRATE]")
        return STR_OBJ_MIGRATE;
    if (p == "[STR_OBJ_SPARE2]")
        return STR_OBJ_SPARE2;
    // Serves "[STR_EPD_OBJ]", the one listed placeholder not tested above. A placeholder added to
    // the list without its own test would also come out as "EPD".
    return STR_EPD_OBJ;
}

const char *Resource::getCliMessage(int row) {
    msgbuf.clear();
    // `row` is the position in the table, not the cliStat value. Outside 0 to 124 the result is an
    // empty text, not a null pointer.
    if (row < 0 || row >= CLI_STRING_MSG_COUNT)
        return msgbuf.c_str();
    msgbuf = CliStringMsg[row].message;
    for (int k = 0; k < CLI_KEYWORD_COUNT; ++k) {
        const std::string placeholder = CliKeywordReplaceList[k].oldCliStr;
        const std::string term = termFor(placeholder);
        size_t pos = 0;
        while ((pos = msgbuf.find(placeholder, pos)) != std::string::npos) {
            msgbuf.replace(pos, placeholder.size(), term);
            // The search goes on behind the inserted term, so the loop ends even if a term
            // contained its own placeholder. With "[STR_VD_OBJ]" at position 4 replaced by "VD",
            // it resumes at 6.
            pos += term.size();
        }
    }
    return msgbuf.c_str();
}
