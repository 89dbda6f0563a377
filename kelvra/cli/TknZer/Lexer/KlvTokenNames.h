#pragma once
// Names of the token codes and processor ids ("TOKEN_SHOW", "TOKEN_CPID_HELP").

// Null for an unassigned or out-of-range code.
const char *klvTokenName(unsigned code);
const char *klvCpIdName(unsigned id);
// The code of a token or processor-id name, -1 when unknown.
int klvTokenCode(const char *name);
