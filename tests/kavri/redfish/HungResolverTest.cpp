// A resolver that hangs for a host name: the request still ends within the
// read limit. The look-up of this test program answers one name never (until
// the test lets it go) and hands every other name to the C library's own.
#include "ScopedEnv.h"
#include "TimeScale.h"
#include "redfish/Http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <future>
#include <mutex>
#include <netdb.h>

namespace {

const char *const kHungName = "hung-resolver.test";

struct HungResolver {
    std::mutex mutex;
    std::condition_variable released;
    bool letGo = false;
    int asked = 0;
};

HungResolver &hung() {
    static HungResolver r;
    return r;
}

} // namespace

extern "C" int getaddrinfo(const char *name, const char *service, const struct addrinfo *hints,
                           struct addrinfo **found) {
    if (name && std::strcmp(name, kHungName) == 0) {
        HungResolver &r = hung();
        std::unique_lock<std::mutex> lock(r.mutex);
        ++r.asked;
        r.released.wait_for(lock, std::chrono::seconds(60), [&r] { return r.letGo; });
        return EAI_AGAIN;
    }
    using LookUp = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const LookUp next = reinterpret_cast<LookUp>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next(name, service, hints, found);
}

namespace {

using namespace qarnsrv;

TEST(HttpClientTest, HungResolverEndsTheRequestWithinTheLimit) {
    // The peer keeps silent on purpose: the read limit is shortened for this test.
    testsupport::ScopedEnv limit{"KAVRI_TEST_ANSWER_LIMIT_MS", "500"};
    HttpClient client;
    URL u;
    ASSERT_TRUE(u.Parse((std::string("https://") + kHungName + ":8443/").c_str()));
    ASSERT_EQ(client.Connect(u), 0);
    const kavri::platform::PatienceWatch clock;
    auto sent = std::async(std::launch::async, [&] {
        HttpRequest req{"GET", "/redfish/v1", {}, {}};
        return client.SendRequest(req);
    });
    const bool ended = sent.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    {
        // The look-up that still waits ends, so that the test itself ends.
        HungResolver &r = hung();
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.letGo = true;
        r.released.notify_all();
        EXPECT_EQ(r.asked, 1);
    }
    EXPECT_TRUE(ended) << "a hung look-up held the request past the limit";
    EXPECT_NE(sent.get(), 0);
    // The limit itself and not much more.
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(500) * 20);
}

} // namespace
