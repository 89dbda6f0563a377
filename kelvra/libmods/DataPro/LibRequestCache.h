#pragma once
// The answers of the IT and IR libraries to the requests a command repeats
// most, the controller information and the enclosure list, kept while one
// command runs. The command's run makes one and the providers' requests go
// through it while it lives; a request that may change a controller drops
// every answer its library gave, so what the command changes is read again.
#include <vector>

#include "ZvLibCmd.h"

class ParvelItDp;

class LibRequestCache {
public:
    LibRequestCache();
    ~LibRequestCache();
    LibRequestCache(const LibRequestCache &) = delete;
    LibRequestCache &operator=(const LibRequestCache &) = delete;

    // The cache of the command running now, or null.
    static LibRequestCache *current() { return current_; }

    // The answer to `request` from the provider's library: kept from an
    // earlier identical request of this run, or asked and kept.
    U32 send(ParvelItDp &provider, ZV_LIB_CMD_PARAM_T *request);

    // Whether a request only reads: asking it changes nothing on a controller.
    static bool onlyReads(const ZV_LIB_CMD_PARAM_T &request);

private:
    struct Answer {
        const ParvelItDp *provider;
        ZV_LIB_CMD_PARAM_T head; // the request without its data pointer
        std::vector<U8> in, out; // its data before and after
    };
    static bool kept(const ZV_LIB_CMD_PARAM_T &request);
    // Whether a kept answer answers this request (its head and data).
    static bool answers(const Answer &a, const ParvelItDp &provider, const ZV_LIB_CMD_PARAM_T &head, const U8 *data);

    std::vector<Answer> answers_;
    LibRequestCache *outer_;
    static LibRequestCache *current_;
};
