#pragma once
// Module-numbered string codes: module in the high byte, index in the low byte.
enum {
    CT_MODULE_ID_MASK = 0xFF00,
    CT_CTM_MODULE_ID = 0x000,
    CT_TOKENIZER_MODULE_ID = 0x100,
    CT_PARSER_MODULE_ID = 0x200,
    CT_CPMGMT_MODULE_ID = 0x300,
    CT_UTIL_MODULE_ID = 0x400,
    CT_ERROR_ID_MASK = 0xFF,
    CT_DEBUG_ID_MASK = 0xFF,
    CT_APPLOG_DEBUG_ID_MASK = 0xFF,
    MAX_CT_MODULES = 8,
    MAX_ERROR_STRINGS = 32,
    MAX_DEBUG_STRINGS = 32
};
