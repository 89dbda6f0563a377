// The stand-in controller program with its HTTPS front end on: one Redfish
// core behind the channel and the virtual NIC.
#include "TempRoot.h"
#include "TestPki.h"
#include "ZuvSimFixture.h"
#include "redfish/Http.h"
#include "redfish/RedfishClient.h"
#include "ScopedEnv.h"
#include "TimeScale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

using namespace testsupport;

namespace {

// The shared fixture with the HTTPS front end on a free port of 127.0.0.1,
// serving a certificate of a test PKI whose CA the client trusts; or, with
// `selfSigned`, the PKI's self-signed certificate, which is then the whole
// controller CA file when `pinned`.
struct SimWithHttps {
    explicit SimWithHttps(const TempRoot &root, bool selfSigned = false, bool pinned = false) {
        root.mkdirs("/pki");
        root.mkdirs("/zuvsim");
        TestPki pki(root.at("/pki"));
        root.writeFile("/etc/zuv-ca.pem", slurp(pinned ? pki.selfSignedCert() : pki.caCert()));
        const std::string portFile = root.at("/zuvsim/https.port");
        ZuvSimOptions options;
        options.extraArgs = {"--https",           "127.0.0.1",
                             "--https-cert",      selfSigned ? pki.selfSignedCert() : pki.serverCert(),
                             "--https-key",       selfSigned ? pki.selfSignedKey() : pki.serverKey(),
                             "--https-port-file", portFile};
        sim = std::make_unique<ZuvSim>(root, options);
        // The port file is written before the stand-in reports ready.
        std::ifstream in(portFile);
        if (!(in >> port) || !port)
            throw std::runtime_error("zuvsim did not start its HTTPS front end: " + sim->output());
    }
    std::unique_ptr<ZuvSim> sim;
    unsigned port = 0;
};

std::vector<std::string> lines(std::initializer_list<const char *> l) { return {l.begin(), l.end()}; }

TEST(ZuvSimHttpsTest, OneCoreBehindChannelAndVirtualNic) {
    TempRoot root;
    const testsupport::ScopedEnv timeScale("KAVRI_TEST_TIME_SCALE", "100");
    SimWithHttps https(root);
    ZuvSim &sim = *https.sim;
    EXPECT_EQ(sim.command("redfish.user admin s3cret"), lines({"ok"}));
    redfish::Client net(("https://127.0.0.1:" + std::to_string(https.port)).c_str());
    ASSERT_EQ(net.Login("admin", "s3cret"), 0);
    EXPECT_EQ(sim.command("redfish.sessions"), lines({"1"}));
    EXPECT_EQ(sim.command("https.connections"), lines({"1"}));
    root.writeFile("/etc/bmc-ca.pem", slurp(root.at("/zuvsim/pki/ca.pem")));
    redfish::Client local("local:");
    ASSERT_EQ(local.Login("admin", "adminpass"), 0);
    sim.command("redfish.resource /redfish/v1/Shared {\"Seen\":1}");
    qarnsrv::HttpResponse r;
    ASSERT_EQ(local.Transaction("GET", "/redfish/v1/Shared", nullptr, nullptr, 0, &r), 0);
    EXPECT_EQ(r.body, "{\"Seen\":1}");
    ASSERT_EQ(net.Transaction("GET", "/redfish/v1/Shared", nullptr, nullptr, 0, &r), 0);
    EXPECT_EQ(r.body, "{\"Seen\":1}");
    std::string log;
    for (const auto &l : sim.command("redfish.log"))
        log += l + "\n";
    EXPECT_NE(log.find("vnic POST /redfish/v1/SessionService/Sessions/"), std::string::npos) << log;
    EXPECT_NE(log.find("blob GET /redfish/v1/Shared"), std::string::npos) << log;
}

// A controller whose factory certificate is self-signed: the operator who
// pinned it as the controller CA file logs in over the network; without the
// pin the certificate is refused and nothing reaches the controller.
TEST(ZuvSimHttpsTest, SelfSignedCertificateIsTakenOnlyWhenPinned) {
    for (const bool pinned : {true, false}) {
        SCOPED_TRACE(pinned ? "pinned" : "not pinned");
        TempRoot root;
        SimWithHttps https(root, true, pinned);
        ZuvSim &sim = *https.sim;
        EXPECT_EQ(sim.command("redfish.user admin s3cret"), lines({"ok"}));
        redfish::Client net(("https://127.0.0.1:" + std::to_string(https.port)).c_str());
        if (pinned)
            EXPECT_EQ(net.Login("admin", "s3cret"), 0);
        else
            EXPECT_NE(net.Login("admin", "s3cret"), 0);
        EXPECT_EQ(sim.command("redfish.sessions"), lines({pinned ? "1" : "0"}));
    }
}

// The front end's framing modes are set on the stand-in's own control socket.
TEST(ZuvSimHttpsTest, FramingModesFromTheControlSocket) {
    TempRoot root;
    SimWithHttps https(root);
    ZuvSim &sim = *https.sim;
    const std::string body = "{\"Data\":\"" + std::string(6000, 'q') + "\"}";
    sim.command("redfish.resource /redfish/v1 " + body);
    std::string error;
    EXPECT_FALSE(sim.tryCommand("https.coding deflate, chunked", nullptr, &error));
    EXPECT_NE(error.find("coding takes chunked"), std::string::npos) << error;
    qarnsrv::HttpClient client;
    qarnsrv::URL url;
    ASSERT_TRUE(url.Parse(("https://127.0.0.1:" + std::to_string(https.port)).c_str()));
    ASSERT_EQ(client.Connect(url), 0);
    auto get = [&](qarnsrv::HttpResponse &r) {
        qarnsrv::HttpRequest req{"GET", "/redfish/v1", {}, {}};
        int rc = client.SendRequest(req);
        return rc ? rc : client.ReceiveResponse(r);
    };
    qarnsrv::HttpResponse r;
    EXPECT_EQ(sim.command("https.closebody on"), lines({"ok"}));
    ASSERT_EQ(get(r), 0);
    EXPECT_EQ(r.body, body);
    for (const char *mode : {"https.closebody off", "https.hostcheck on", "https.coding Chunked", "https.trailers on"})
        EXPECT_EQ(sim.command(mode), lines({"ok"})) << mode;
    ASSERT_EQ(get(r), 0);
    ASSERT_EQ(get(r), 0);
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(sim.command("https.connections"), lines({"2"}));
}

// An answer with neither length nor chunks whose connection the stand-in
// keeps open, its body sent with its headers. One that keeps its connection
// (Keep-Alive, HTTP/1.1 or 1.0) has no body: it is answered at once and the
// connection is not used again; a success, whose body cannot be told, fails
// with -3. One that says close is read to the close: one wait of the read time-out
// for the whole reply ends it, instead of a wait without end; a success body
// may be cut short, so it fails, and an error status stands with the body
// read before the time ran out.
TEST(ZuvSimHttpsTest, BodyWithoutLengthOnAHeldConnection) {
    struct Case {
        const char *name;
        std::vector<std::string> modes;
        int rc, status;
        const char *bodyPart; // nullptr: no body
        bool waitsTheLimit;
    } cases[] = {
        {"Keep-Alive 200 fails", {}, -3, 200, nullptr, false},
        {"Keep-Alive 404 has no body", {"redfish.force 404"}, 0, 404, nullptr, false},
        {"HTTP/1.0 Keep-Alive 200 fails", {"https.http10 on"}, -3, 200, nullptr, false},
        {"close 200 fails", {"https.keepalive off"}, -13, 200, "", true},
        {"close 404 answers as 404", {"https.keepalive off", "redfish.force 404"}, 0, 404, "Forced status 404", true},
    };
    TempRoot root;
    // 120 s nominal, shortened to 3 s for this test; far below the front end's own 30 s.
    const testsupport::ScopedEnv answerLimit("KAVRI_TEST_ANSWER_LIMIT_MS", "3000");
    const auto limit = kavri::platform::patience(qarnsrv::kReadTimeout, "KAVRI_TEST_ANSWER_LIMIT_MS");
    SimWithHttps https(root);
    ZuvSim &sim = *https.sim;
    sim.command("redfish.resource /redfish/v1 {\"Held\":1}");
    qarnsrv::URL url;
    ASSERT_TRUE(url.Parse(("https://127.0.0.1:" + std::to_string(https.port)).c_str()));
    qarnsrv::HttpRequest req{"GET", "/redfish/v1", {}, {}};
    qarnsrv::HttpResponse r;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qarnsrv::HttpClient client;
        EXPECT_EQ(sim.command("https.closebody hold"), lines({"ok"}));
        for (const auto &m : c.modes)
            EXPECT_EQ(sim.command(m), lines({"ok"})) << m;
        EXPECT_EQ(sim.command("https.clear"), lines({"ok"}));
        ASSERT_EQ(client.Connect(url), 0);
        ASSERT_EQ(client.SendRequest(req), 0);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(client.ReceiveResponse(r), c.rc);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::printf("%s: waited %lld ms for a limit of %lld ms\n", c.name, (long long)waited.count(),
                    (long long)limit.count());
        if (c.waitsTheLimit) {
            EXPECT_GE(waited.count(), limit.count() - 50);
            EXPECT_LT(waited.count(), limit.count() * 3 / 2);
        }
        EXPECT_EQ(r.statusCode, c.status);
        if (c.bodyPart) {
            EXPECT_NE(r.body.find(c.bodyPart), std::string::npos) << r.body;
        } else {
            EXPECT_EQ(r.body, "");
        }
        // The held connection is dropped: the next request opens a new one and gets its answer.
        for (const char *off : {"https.closebody off", "https.keepalive on", "https.http10 off"})
            EXPECT_EQ(sim.command(off), lines({"ok"})) << off;
        ASSERT_EQ(client.SendRequest(req), 0);
        ASSERT_EQ(client.ReceiveResponse(r), 0);
        EXPECT_EQ(r.body, "{\"Held\":1}");
        EXPECT_EQ(sim.command("https.connections"), lines({"2"}));
    }
}

bool mountedAt(const std::string &path) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.find(" " + path + " ") != std::string::npos)
            return true;
    return false;
}

TEST(ZuvSimHttpsTest, FrontEndThatCannotStartFailsTheFixture) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *said; // part of what the stand-in printed
    };
    TempRoot root;
    root.writeFile("/junk.pem", "not a certificate\n");
    const std::string junk = root.at("/junk.pem");
    for (const Case &c :
         {Case{"unreadable certificate", {"--https", "127.0.0.1", "--https-cert", junk, "--https-key", junk}, "zuvsim"},
          Case{"address off loopback", {"--https", "192.0.2.1", "--https-cert", junk, "--https-key", junk}, "loopback"},
          Case{"unknown argument", {"--no-such-switch"}, "usage"}}) {
        ZuvSimOptions options;
        options.extraArgs = c.args;
        std::string what;
        try {
            ZuvSim sim(root, options);
        } catch (const std::runtime_error &e) {
            what = e.what();
        }
        EXPECT_NE(what.find(c.said), std::string::npos) << c.name << ": " << what;
        EXPECT_FALSE(mountedAt(root.at("/vmfs/devices/char/vmkdriver"))) << c.name;
    }
}

} // namespace
