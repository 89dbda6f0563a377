#include "TempRoot.h"
#include "ZuvSimFixture.h"
#include "redfish/RedfishClient.h"
#include "redfish/RfBase.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

using namespace qarnsrv;
using redfish::Client;
using redfish::LocalTransport;
using testsupport::TempRoot;

namespace {

TEST(LocalTransportParseTest, ResponseTexts) {
    struct Case {
        const char *what;
        std::string text;
        int rc;
        int status;
        size_t headers;
        const char *body;
    } cases[] = {
        {"crlf", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX:  y\r\n\r\n{}", 0, 200, 2, "{}"},
        {"bare lf and cr", "HTTP/1.1 404 Not Found\nA: 1\rB: 2\n\nbody\r\nmore", 0, 404, 2, "body\r\nmore"},
        {"no body", "HTTP/1.1 204 No Content\r\nA: 1", 0, 204, 1, ""},
        {"http/1.0", "HTTP/1.0 200 OK\r\nA: 1\r\n\r\n", -3, 0, 0, ""},
        {"no headers", "HTTP/1.1 200 OK\r\n\r\n{}", -3, 200, 0, ""},
        {"no colon", "HTTP/1.1 200 OK\r\nBroken\r\n\r\n", -3, 200, 0, ""},
        {"bad status", "HTTP/1.1 099 Low\r\nA: 1\r\n\r\n", -3, 0, 0, ""},
    };
    for (const auto &c : cases) {
        HttpResponse r;
        r.resultCode = 5;
        EXPECT_EQ(LocalTransport::ParseHttpResponse(c.text, r), c.rc) << c.what;
        EXPECT_EQ(r.resultCode, c.rc) << c.what;
        if (c.rc == 0) {
            EXPECT_EQ(r.statusCode, c.status) << c.what;
            EXPECT_EQ(r.headers.Count(), c.headers) << c.what;
            EXPECT_EQ(r.body, c.body) << c.what;
        }
    }
    HttpResponse r;
    ASSERT_EQ(LocalTransport::ParseHttpResponse("HTTP/1.1 200 OK\r\nX:  y\r\n\r\n", r), 0);
    EXPECT_EQ(r.headers.Get("X"), "y");
    EXPECT_EQ(r.statusText, "OK");
}

TEST(LocalTransportParseTest, RequestText) {
    HttpRequest req{"patch", "/redfish/v1/X", {}, "{}"};
    req.headers.Add("A", "1");
    EXPECT_EQ(LocalTransport::CreateHttpRequest(req), "PATCH /redfish/v1/X HTTP/1.1\r\nA: 1\r\n\r\n{}");
    EXPECT_EQ(redfish::VoskErrorToRedfishError(13), -8);
    EXPECT_EQ(redfish::VoskErrorToRedfishError(19), -5);
    EXPECT_EQ(redfish::VoskErrorToRedfishError(110), -13);
    EXPECT_EQ(redfish::VoskErrorToRedfishError(34), -2);
    EXPECT_EQ(redfish::VoskErrorToRedfishError(71), -3);
    EXPECT_EQ(redfish::VoskErrorToRedfishError(95), -4);
    EXPECT_EQ(redfish::VoskErrorToRedfishError(5), -7);
}

struct LocalTransportTest : ::testing::Test {
    TempRoot root;
    void SetUp() override { kvrf::RfDebugInit(root.at("/debug.log"), 15); }
    void TearDown() override { kvrf::RfDebugReset(); }
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "100"};
};

TEST_F(LocalTransportTest, LoginAdoptsTheChannelSession) {
    testsupport::ZuvSim sim(root);
    // The host trusts the controller's CA.
    root.writeFile("/etc/zuv-ca.pem", testsupport::slurp(sim.pkiDir() + "/ca.pem"));
    {
        Client c("local:");
        ASSERT_NE(dynamic_cast<LocalTransport *>(c.pTransport), nullptr);
        ASSERT_EQ(c.Login("admin", "adminpass"), 0);
        EXPECT_EQ(c.sessionAuthToken.size(), 32u); // the channel's session key
        EXPECT_FALSE(c.m_OwnsSession);
        EXPECT_TRUE(sim.logMatching("blob op=7").empty()); // no login body was posted
        HttpResponse r;
        ASSERT_EQ(c.Transaction("GET", "/redfish/v1/", nullptr, nullptr, 0, &r), 0);
        EXPECT_EQ(r.statusCode, 200);
        EXPECT_NE(r.body.find("RootService"), std::string::npos);
        const std::string body = "{\n\"A\":1\n}";
        ASSERT_EQ(c.Transaction("POST", "/redfish/v1/Things", nullptr, body.data(), body.size(), &r), 0);
        auto lines = sim.command("redfish.body /redfish/v1/Things");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "{\r");
        sim.command("redfish.force 404");
        EXPECT_EQ(c.Transaction("GET", "/redfish/v1/", nullptr, nullptr, 0, &r), -12);
        EXPECT_NE(r.body.find("@Message.ExtendedInfo"), std::string::npos);
        sim.command("redfish.force 401");
        EXPECT_EQ(c.Transaction("GET", "/redfish/v1/", nullptr, nullptr, 0, &r), -8);
        // No session resource to delete: nothing is sent, the token is gone.
        const size_t before = sim.logMatching("blob op=7").size();
        EXPECT_EQ(c.Logout(), -4);
        EXPECT_TRUE(c.sessionAuthToken.empty());
        EXPECT_EQ(sim.logMatching("blob op=7").size(), before);
    }
    EXPECT_TRUE(sim.logMatching("DELETE").empty());
    // A channel login that the controller refuses.
    Client wrong("local:");
    EXPECT_EQ(wrong.Login("admin", "nope"), -8);
}

TEST_F(LocalTransportTest, ChannelSessionKeyIsTheTokenOfBlobRequests) {
    testsupport::ZuvSim sim(root);
    root.writeFile("/etc/zuv-ca.pem", testsupport::slurp(sim.pkiDir() + "/ca.pem"));
    sim.command("redfish.requireblobtoken on");
    sim.command("redfish.resource /redfish/v1/Private {\"Secret\":false}");
    HttpResponse r;
    {
        Client c("local:");
        ASSERT_EQ(c.Login("admin", "adminpass"), 0);
        ASSERT_EQ(c.sessionAuthToken.size(), 32u);
        ASSERT_EQ(c.Transaction("GET", "/redfish/v1/Private", nullptr, nullptr, 0, &r), 0);
        EXPECT_EQ(r.statusCode, 200);
        EXPECT_EQ(r.body, "{\"Secret\":false}");
        EXPECT_EQ(sim.command("redfish.sessions"), std::vector<std::string>{"1"});
        // A token the channel never handed out is refused.
        Client other("local:");
        other.sessionAuthToken = std::string(32, 'A');
        EXPECT_EQ(other.Transaction("GET", "/redfish/v1/Private", nullptr, nullptr, 0, &r), -8);
    }
    // Once the channel is closed its key no longer opens the Redfish service.
    EXPECT_EQ(sim.command("redfish.sessions"), std::vector<std::string>{"0"});
}

TEST_F(LocalTransportTest, ChannelThatCannotOpen) {
    Client c("vosk:");
    HttpResponse r;
    const int rc = c.Login("admin", "pw");
    EXPECT_EQ(rc, -5) << Client::GetErrorName(rc);
    EXPECT_EQ(c.Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &r), -5);
    EXPECT_EQ(r.resultCode, -5);
}

} // namespace
