/*
 * Creates the shared output documents and the three writers on the first gConstructor call and
 * points the g__ globals, null until then, at them. Later calls reuse the same objects with their
 * contents, clear the writer cache and register the writers again.
 */
#include "GlobalOutput.h"

#include <cstring>

#include "json/lwriter.h"
#include "json/writer.h"

json::Array *g__arrStat = nullptr;
json::Object *g__objObj = nullptr;
json::Array *g__arrObjObj = nullptr;
std::string *g__errorDesc = nullptr;
std::string *g__OprStr = nullptr;

namespace {
struct OutputState {
    std::string errorDesc;
    std::string OprStr;
    json::JWriter jwriter;
    json::UnknowWriter uwriter;
    json::LWriter lwriter;
    json::Array arrStat;
    json::Object objObj;
    json::Array arrObjObj;
};
} // namespace

void gConstructor() {
    std::memset(json::Writer::string_buff, 0, sizeof json::Writer::string_buff);
    json::Writer::string_buff_len = 0;
    static OutputState *state = nullptr;
    if (state == nullptr) {
        static OutputState instance;
        state = &instance;
    }
    g__arrStat = &state->arrStat;
    g__objObj = &state->objObj;
    g__arrObjObj = &state->arrObjObj;
    g__errorDesc = &state->errorDesc;
    g__OprStr = &state->OprStr;
    // The constructor call does the registering; the writers live in the static state and so
    // outlast this local object.
    json::WriterFactory registerWriters(&state->jwriter, &state->lwriter, &state->uwriter);
    (void)registerWriters;
}
