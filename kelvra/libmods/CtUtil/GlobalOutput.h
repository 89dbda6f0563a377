#pragma once
// Process-wide output state: the shared status array, result object, object
// array, error and operation texts, and the three registered writers.
#include <string>

#include "json/elements.h"

extern json::Array *g__arrStat;
extern json::Object *g__objObj;
extern json::Array *g__arrObjObj;
extern std::string *g__errorDesc;
extern std::string *g__OprStr;

// Clears the writer cache, creates the shared documents and the writers once,
// and registers the writers with the factory (JSON, text, silent).
void gConstructor();
