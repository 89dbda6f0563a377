#include "SimHttps.h"
#include "redfish/RedfishClient.h"
#include "redfish/RfBase.h"

#include <gtest/gtest.h>

using namespace qarnsrv;
using redfish::Client;
using testsupport::TempRoot;

namespace {

struct RedfishClientTest : ::testing::Test {
    TempRoot root;
    std::unique_ptr<SimHttps> sim;
    void SetUp() override {
        sim = std::make_unique<SimHttps>(root);
        sim->control("redfish.user admin s3cret");
        kvrf::RfDebugInit(root.at("/debug.log"), 15);
    }
    void TearDown() override { kvrf::RfDebugReset(); }
    std::string log() const { return root.readFile("/debug.log"); }
};

TEST_F(RedfishClientTest, LoginTransactLogout) {
    Client c(sim->url().c_str());
    EXPECT_EQ(c.SetServerName("https://other"), -4);
    EXPECT_EQ(c.Login("admin", "wrong"), -8);
    EXPECT_TRUE(c.sessionAuthToken.empty());
    ASSERT_EQ(c.Login("admin", "s3cret"), 0);
    EXPECT_EQ(c.sessionAuthToken, sim->control("redfish.token").substr(0, 32));
    EXPECT_EQ(c.sessionLocation, "/redfish/v1/SessionService/Sessions/1");
    EXPECT_EQ(c.Login("admin", "s3cret"), -4);
    HttpResponse r;
    ASSERT_EQ(c.Transaction("GET", "/redfish/v1/", nullptr, nullptr, 0, &r), 0);
    EXPECT_EQ(r.statusCode, 200);
    const std::string raw = sim->control("https.raw");
    EXPECT_NE(raw.find("\r\nX-Auth-Token: " + c.sessionAuthToken + "\r\n"), std::string::npos);
    EXPECT_NE(raw.find("\r\nOData-Version: 4.0\r\n"), std::string::npos);
    EXPECT_EQ(sim->control("redfish.sessions"), "1\n");
    EXPECT_EQ(c.Logout(), 0);
    EXPECT_EQ(sim->control("redfish.sessions"), "0\n");
    EXPECT_TRUE(c.sessionAuthToken.empty());
    ASSERT_EQ(c.Login("admin", "s3cret"), 0);
    // Neither password nor user name nor token reaches the log.
    EXPECT_EQ(log().find("s3cret"), std::string::npos);
    EXPECT_EQ(log().find("admin"), std::string::npos);
    EXPECT_EQ(log().find(c.sessionAuthToken), std::string::npos);
    EXPECT_EQ(c.Logout(), 0);
    // An empty password is sent as it is; the controller decides.
    EXPECT_EQ(c.Login("admin", ""), -8);
    EXPECT_NE(sim->control("https.raw").find("\"Password\":\"\""), std::string::npos);
    EXPECT_EQ(log().find("Invalid credential encoding"), std::string::npos);
    // Each operation brackets its lines with start and end.
    for (const char *line : {"redfish::Client::Login() start\n", "redfish::Client::Login() end\n",
                             "redfish::Client::Transaction() end\n", "redfish::Client::Logout() end\n"})
        EXPECT_NE(log().find(line), std::string::npos) << line;
}

TEST(RedfishClientPaths, CertificateSessionPathCase) {
    const std::pair<const char *, const char *> cases[] = {
        {"/redfish/v1/SessionService/Sessions/CertAB", "/redfish/v1/SessionService/Sessions/certab"},
        {"/redfish/v1/Sessions/AB/", "/redfish/v1/Sessions/ab/"},
        {"/AB/", "/ab/"},
        {"/AB", "/AB"},
        {"AB/", "AB/"},
        {"AB", "AB"},
        {"", ""},
    };
    for (const auto &c : cases) {
        std::string loc = c.first;
        redfish::LowerLastSegment(loc);
        EXPECT_EQ(loc, c.second) << c.first;
    }
}

TEST_F(RedfishClientTest, DestructionEndsOwnedSessionOnly) {
    {
        Client c(sim->url().c_str());
        ASSERT_EQ(c.Login("admin", "s3cret"), 0);
    }
    EXPECT_EQ(sim->control("redfish.sessions"), "0\n");
    std::string token, location;
    {
        Client c(sim->url().c_str());
        ASSERT_EQ(c.Login("admin", "s3cret"), 0);
        token = c.sessionAuthToken;
        location = c.sessionLocation;
        c.m_OwnsSession = false;
    }
    EXPECT_EQ(sim->control("redfish.sessions"), "1\n");
    Client adopt(sim->url().c_str());
    EXPECT_EQ(adopt.UseAuthToken("", nullptr), -2);
    EXPECT_EQ(adopt.UseAuthToken(token.c_str(), ""), -2);
    ASSERT_EQ(adopt.UseAuthToken(token.c_str(), location.c_str()), 0);
    HttpResponse r;
    EXPECT_EQ(adopt.Transaction("GET", "/redfish/v1/SessionService/Sessions", nullptr, nullptr, 0, &r), -12);
    EXPECT_EQ(r.statusCode, 404); // authorised, but no such resource
    Client noLocation(sim->url().c_str());
    ASSERT_EQ(noLocation.UseAuthToken(token.c_str(), nullptr), 0);
    EXPECT_EQ(noLocation.Logout(), -4);
    EXPECT_TRUE(noLocation.sessionAuthToken.empty());
}

TEST_F(RedfishClientTest, BareLineFeedsBecomeCrLf) {
    Client c(sim->url().c_str());
    ASSERT_EQ(c.Login("admin", "s3cret"), 0);
    const std::string body = "{\n  \"A\": 1\n}\n";
    HttpResponse r;
    ASSERT_EQ(c.Transaction("PATCH", "/redfish/v1/Things/1", nullptr, body.data(), body.size(), &r), 0);
    std::string raw = sim->control("https.raw");
    EXPECT_NE(raw.find("\r\nContent-Type: application/json\r\nContent-Length: 16\r\n"), std::string::npos) << raw;
    EXPECT_EQ(raw.substr(raw.size() - 16), "{\r\n  \"A\": 1\r\n}\r\n");
    HttpHeaderList h;
    h.Set("Content-Type", "text/plain", true);
    ASSERT_EQ(c.Transaction("PATCH", "/redfish/v1/Things/1", &h, body.data(), body.size(), &r), 0);
    raw = sim->control("https.raw");
    EXPECT_NE(raw.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\nContent-Length: 13\r\n"), std::string::npos) << raw;
    EXPECT_EQ(raw.substr(raw.size() - 13), body);
    EXPECT_EQ(c.Transaction("PATCH", "/x", nullptr, body.data(), 0, &r), -2);
    EXPECT_EQ(c.Transaction("PATCH", "/x", nullptr, nullptr, 3, &r), -2);
    EXPECT_EQ(c.Transaction("", "/x", nullptr, nullptr, 0, &r), -2);
}

TEST_F(RedfishClientTest, RedirectsAndStatuses) {
    Client c(sim->url().c_str());
    ASSERT_EQ(c.Login("admin", "s3cret"), 0);
    sim->control("redfish.resource /redfish/v1/New {\"Moved\":true}");
    HttpResponse r;
    sim->control("redfish.force 308 1 " + sim->url() + "/redfish/v1/New");
    ASSERT_EQ(c.Transaction("GET", "/redfish/v1/Old", nullptr, nullptr, 0, &r), 0);
    EXPECT_EQ(r.body, "{\"Moved\":true}");
    const std::string log = sim->control("redfish.log");
    EXPECT_NE(log.find("vnic GET /redfish/v1/Old\nvnic GET /redfish/v1/New\n"), std::string::npos) << log;
    // Followed once only.
    sim->control("redfish.force 308 2 " + sim->url() + "/redfish/v1/New");
    EXPECT_EQ(c.Transaction("GET", "/redfish/v1/Old", nullptr, nullptr, 0, &r), -12);
    EXPECT_EQ(r.statusCode, 308);
    sim->control("redfish.force 0 0");
    // A relative location is not followed.
    sim->control("redfish.force 308 1 /redfish/v1/New");
    EXPECT_EQ(c.Transaction("GET", "/redfish/v1/Old", nullptr, nullptr, 0, &r), -12);
    struct Case {
        int status;
        int rc;
    } cases[] = {{204, 0}, {401, -8}, {404, -12}, {412, -12}, {415, -12}, {500, -12}};
    for (const auto &cs : cases) {
        sim->control("redfish.force " + std::to_string(cs.status));
        EXPECT_EQ(c.Transaction("GET", "/redfish/v1/", nullptr, nullptr, 0, &r), cs.rc) << cs.status;
        EXPECT_EQ(r.statusCode, cs.status);
        EXPECT_EQ(r.resultCode, cs.rc);
        if (cs.status >= 400) {
            EXPECT_NE(r.body.find("@Message.ExtendedInfo"), std::string::npos) << cs.status;
        }
    }
    // The session survives a failed call; an expired session answers 401.
    EXPECT_FALSE(c.sessionAuthToken.empty());
    sim->control("redfish.expire");
    EXPECT_EQ(c.Transaction("GET", "/redfish/v1/Things/1", nullptr, nullptr, 0, &r), -8);
}

TEST_F(RedfishClientTest, ServerNames) {
    Client none;
    HttpResponse r;
    EXPECT_EQ(none.Login("a", "b"), -11);
    EXPECT_EQ(none.Transaction("GET", "/", nullptr, nullptr, 0, &r), -11);
    EXPECT_EQ(none.SetServerName(""), -2);
    EXPECT_EQ(none.Login("abc"), -2);
    // "local" without its colon is a host name.
    Client word("local");
    ASSERT_NE(word.pTransport, nullptr);
    // An http URL is still spoken to over TLS.
    Client http(("http://127.0.0.1:" + std::to_string(sim->port())).c_str());
    ASSERT_EQ(http.Login("admin", "s3cret"), 0);
    Client app(sim->url().c_str());
    EXPECT_EQ(app.Login(std::string(36, 'a'), "Name", "salt"), -4); // not the virtual NIC
    EXPECT_EQ(app.Login(std::string(35, 'a'), "Name", "salt"), -2);
    app.Reset();
    EXPECT_EQ(app.pTransport, nullptr);
    EXPECT_EQ(app.SetServerName(sim->url().c_str()), 0);
    EXPECT_STREQ(Client::GetErrorName(-12), "HTTP server returned error status.");
    EXPECT_STREQ(Client::GetErrorName(-61), "UNKNOWN");
}

} // namespace

namespace {

TEST_F(RedfishClientTest, CertificateLogin) {
    const std::string pfxFile = sim->pki().clientPfx();
    CREDENTIALS c{};
    c.CredentialType = CRED_CERTIFICATE;
    c.pszPfxFile = const_cast<char *>(pfxFile.c_str());
    c.pszKeyPassword = const_cast<char *>(testsupport::TestPki::pfxPassword());
    Client client(sim->url().c_str());
    ASSERT_EQ(client.Login(&c), 0);
    EXPECT_FALSE(client.sessionAuthToken.empty());
    // The last segment of the session path is lower-cased.
    EXPECT_EQ(client.sessionLocation.rfind("/redfish/v1/SessionService/Sessions/cert", 0), 0u)
        << client.sessionLocation;
    HttpResponse r;
    ASSERT_EQ(client.Transaction("GET", "/redfish/v1/AccountService/Oem/Dunmar/AppAccounts", nullptr, nullptr, 0, &r),
              0);
    EXPECT_EQ(client.Logout(), 0);
    EXPECT_EQ(sim->control("redfish.sessions"), "0\n");
    // Without the certificate the page refuses the login.
    Client none(sim->url().c_str());
    CREDENTIALS token{};
    token.CredentialType = CRED_NONE;
    ASSERT_EQ(none.Login(&token), 0);
    EXPECT_EQ(none.Transaction("GET", "/html/login_cert.html", nullptr, nullptr, 0, &r), -8);
    // A client cannot claim a certificate with a header of its own.
    HttpHeaderList forged;
    forged.Set("X-Zuvsim-Client-Cert", "admin", true);
    EXPECT_EQ(none.Transaction("GET", "/html/login_cert.html", &forged, nullptr, 0, &r), -8);
}

} // namespace
