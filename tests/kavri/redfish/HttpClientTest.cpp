#include "ScopedEnv.h"
#include "SimHttps.h"
#include "Smbios42.h"
#include "SmbiosScope.h"
#include "TimeScale.h"
#include "redfish/Http.h"
#include "redfish/Vnic.h"
#include "Crypto.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qarnsrv;
using testsupport::TempRoot;

namespace {

TEST(HttpHeaderListTest, SetAddMergeRules) {
    HttpHeaderList h;
    h.Set("Connection", "Keep-Alive", true);
    h.Set("connection", "close", true);
    h.Set("Content-Type", "a", true);
    h.Set("content-type", "  b", true);
    h.Set("Content-Type", "c", false);
    h.Add("  X-Pad", "\t v");
    ASSERT_EQ(h.Count(), 4u);
    EXPECT_EQ(h.At(0), HeaderPair("Connection", "Keep-Alive"));
    EXPECT_EQ(h.At(1), HeaderPair("connection", "close"));
    EXPECT_EQ(h.At(2), HeaderPair("Content-Type", "b"));
    EXPECT_EQ(h.At(3), HeaderPair("X-Pad", "v"));
    EXPECT_EQ(h.Get("CONTENT-TYPE"), "b");
    EXPECT_EQ(h.Get("Content-Typ"), "");
    EXPECT_EQ(h.Find(1, "connection"), 1u);
    EXPECT_EQ(h.Find(2, "connection"), 4u);
    HttpHeaderList other;
    other.Add("Via", "p1");
    other.Add("X-Pad", "w");
    h.Merge(other);
    EXPECT_EQ(h.Get("X-Pad"), "w");
    EXPECT_EQ(h.Count(), 5u);
    std::string text;
    h.AppendText(text);
    EXPECT_EQ(text.size(), h.TextSize());
    EXPECT_EQ(text.substr(0, 24), "Connection: Keep-Alive\r\n");
}

TEST(HttpHeaderListTest, ResponseCopyKeepsResultCode) {
    HttpResponse a, b;
    a.statusCode = 404;
    a.body = "x";
    a.resultCode = -12;
    b.resultCode = 7;
    b = a;
    EXPECT_EQ(b.statusCode, 404);
    EXPECT_EQ(b.body, "x");
    EXPECT_EQ(b.resultCode, 7);
}

TEST(HttpClientTest, ConnectRefusesBadTargets) {
    struct Case {
        const char *url;
        int rc;
    } cases[] = {{"ftp://h/", -3}, {"https:///x", -6}, {"https://h/", 0}, {"http://h:8080/", 0}};
    for (const auto &c : cases) {
        HttpClient client;
        URL u;
        u.Parse(c.url);
        EXPECT_EQ(client.Connect(u), c.rc) << c.url;
    }
    HttpClient client;
    HttpRequest req{"GET", "/", {}, {}};
    EXPECT_EQ(client.SendRequest(req), -11);
    HttpResponse resp;
    EXPECT_EQ(client.ReceiveResponse(resp), -20);
}

// A peer on 127.0.0.1 that accepts the connection and never says a word:
// the connect and the TLS handshake end within the read limit.
TEST(HttpClientTest, SilentPeerEndsTheHandshakeWithinTheLimit) {
    // The peer keeps silent on purpose: the read limit is shortened for this test.
    testsupport::ScopedEnv limit{"KAVRI_TEST_ANSWER_LIMIT_MS", "500"};
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    int accepted = -1;
    std::thread peer([&] {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 20000) == 1)
            accepted = ::accept(listener, nullptr, nullptr);
    });
    HttpClient client;
    URL u;
    ASSERT_TRUE(u.Parse(("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/").c_str()));
    ASSERT_EQ(client.Connect(u), 0);
    const kavri::platform::PatienceWatch clock;
    auto sent = std::async(std::launch::async, [&] {
        HttpRequest req{"GET", "/redfish/v1", {}, {}};
        return client.SendRequest(req);
    });
    const bool ended = sent.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    peer.join();
    // Unblocks a client that still waits, so that the test itself ends.
    if (accepted >= 0)
        ::shutdown(accepted, SHUT_RDWR);
    EXPECT_TRUE(ended) << "the handshake with a silent peer did not end";
    EXPECT_NE(sent.get(), 0);
    EXPECT_GE(accepted, 0) << "the peer never saw the connection";
    // The limit itself and not much more.
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(500) * 20);
    if (accepted >= 0)
        ::close(accepted);
    ::close(listener);
}

// A plain-HTTP peer on 127.0.0.1 that answers each request with the same
// canned text, over as many connections as the client opens, until it has
// served `requests` answers. It keeps each connection for the next request
// (a minute at most) until the client closes it, or with `closeAfter` closes
// it after each answer.
class CannedPeer {
public:
    CannedPeer(std::string answer, int requests, bool closeAfter = false)
        : answer_(std::move(answer)), closeAfter_(closeAfter) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ok_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
              ::listen(listener_, 4) == 0 && ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
        port_ = ntohs(addr.sin_port);
        if (ok_)
            thread_ = std::thread([this, requests] { serve(requests); });
    }
    ~CannedPeer() {
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }
    bool ok() const { return ok_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Connections accepted; read once the client is done.
    int connections() {
        if (thread_.joinable())
            thread_.join();
        return connections_;
    }

private:
    static bool readable(int fd, int ms = 10000) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }
    // Reads one request head; false when the connection ended first.
    static bool readHead(int fd) {
        std::string head;
        char c;
        while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
            if (!readable(fd, 60000) || ::read(fd, &c, 1) != 1)
                return false;
            head += c;
        }
        return true;
    }
    void serve(int requests) {
        int served = 0;
        while (served < requests && readable(listener_)) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                break;
            ++connections_;
            while (served < requests && readHead(fd)) {
                ++served;
                // One write: what follows the headers arrives with them.
                if (::write(fd, answer_.data(), answer_.size()) != (ssize_t)answer_.size() || closeAfter_)
                    break;
            }
            ::close(fd);
        }
    }

    std::string answer_;
    bool closeAfter_;
    int listener_ = -1;
    unsigned short port_ = 0;
    bool ok_ = false;
    int connections_ = 0;
    std::thread thread_;
};

// Status and header lines as the client takes them; a good answer is asked
// twice, and the connection is kept only when the answer says Keep-Alive.
TEST(HttpClientTest, StatusAndHeaderLines) {
    struct Case {
        const char *name;
        std::string answer;
        int rc, status;
        std::string statusText;
        const char *header, *value; // a header the answer must carry
        int connections;            // after two requests (good answers only)
    };
    const std::string tail = "Content-Length: 2\r\n\r\nok";
    const Case cases[] = {
        {"keep-alive in lower case", "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n" + tail, 0, 200, "OK", "Connection",
         "keep-alive", 1},
        {"Connection close", "HTTP/1.1 200 OK\r\nConnection: close\r\n" + tail, 0, 200, "OK", nullptr, nullptr, 2},
        {"no Connection header", "HTTP/1.1 200 OK\r\n" + tail, 0, 200, "OK", nullptr, nullptr, 2},
        {"HTTP/1.0", "HTTP/1.0 404   Not Found  \r\nConnection: Keep-Alive\r\n" + tail, 0, 404, "Not Found", nullptr,
         nullptr, 1},
        {"LF line ends", "HTTP/1.1 200 OK\nConnection: Keep-Alive\nContent-Length: 2\n\nok", 0, 200, "OK", nullptr,
         nullptr, 1},
        {"empty header value", "HTTP/1.1 204 Empty\r\nX-Empty:\r\nConnection: Keep-Alive\r\n\r\n", 0, 204, "Empty",
         "X-Empty", "", 1},
        {"HTTP/2", "HTTP/2 200 OK\r\n" + tail, -3, 0, "", nullptr, nullptr, 0},
        {"version in lower case", "http/1.1 200 OK\r\n" + tail, -3, 0, "", nullptr, nullptr, 0},
        {"status 099", "HTTP/1.1 099 Low\r\n" + tail, -3, 0, "", nullptr, nullptr, 0},
        {"status 1000", "HTTP/1.1 1000 High\r\n" + tail, -3, 0, "", nullptr, nullptr, 0},
        {"header without a name", "HTTP/1.1 200 OK\r\n:value\r\n" + tail, -3, 200, "OK", nullptr, nullptr, 0},
        {"header without a colon", "HTTP/1.1 200 OK\r\nNoColon\r\n" + tail, -3, 200, "OK", nullptr, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CannedPeer peer(c.answer, c.rc == 0 ? 2 : 1);
        ASSERT_TRUE(peer.ok());
        HttpClient client;
        URL u;
        ASSERT_TRUE(u.Parse(peer.url().c_str()));
        ASSERT_EQ(client.Connect(u), 0);
        HttpRequest req{"GET", "/redfish/v1", {}, {}};
        HttpResponse resp;
        ASSERT_EQ(client.SendRequest(req), 0);
        EXPECT_EQ(client.ReceiveResponse(resp), c.rc);
        EXPECT_EQ(resp.statusCode, c.status);
        if (c.rc != 0)
            continue;
        EXPECT_EQ(resp.statusText, c.statusText);
        if (c.header) {
            EXPECT_LT(resp.headers.Find(0, c.header), resp.headers.Count());
            EXPECT_EQ(resp.headers.Get(c.header), c.value);
        }
        EXPECT_EQ(resp.body, c.status == 204 ? "" : "ok");
        ASSERT_EQ(client.SendRequest(req), 0);
        EXPECT_EQ(client.ReceiveResponse(resp), 0);
        EXPECT_EQ(resp.statusCode, c.status);
        EXPECT_EQ(peer.connections(), c.connections);
    }
}

// Answers with neither a length nor chunks. One that does not keep its
// connection (HTTP/1.0 without keep-alive, or close) is read to the close;
// one that keeps it (HTTP/1.1 unless it says close, HTTP/1.0 with
// keep-alive) has no body and its connection is not used again, the next
// request going on a new one; a success that bytes already follow fails
// with -3, since its body cannot be told. The peer keeps each connection
// past the answer limit, so that a read to the close fails.
// Headers of `size` bytes in all: the status line, padding fields and the
// empty line.
std::string headersOfSize(const std::string &status, size_t size) {
    std::string head = status + "\r\n";
    // Fields of 100 bytes, the last one of what is left (100 to 199 bytes).
    for (int n = 0; head.size() + 2 < size; ++n) {
        const size_t room = size - 2 - head.size();
        const std::string name = "X-Pad-" + std::to_string(n) + ": ";
        const size_t field = room >= 200 ? 100 : room;
        head += name + std::string(field - name.size() - 2, 'a') + "\r\n";
    }
    return head + "\r\n";
}

TEST(HttpClientTest, AnswersWithoutALength) {
    const testsupport::ScopedEnv limit("KAVRI_TEST_ANSWER_LIMIT_MS", "20000");
    // Headers that fill the client's read buffer exactly: what follows them
    // is still with the system when the headers are parsed.
    const std::string full = headersOfSize("HTTP/1.1 200 OK", 4096);
    struct Case {
        const char *name;
        std::string answer;
        bool peerCloses; // after each answer
        int rc, status;
        const char *body;
    };
    const Case cases[] = {
        {"HTTP/1.1, no Connection, nothing after", "HTTP/1.1 200 OK\r\n\r\n", false, 0, 200, ""},
        {"HTTP/1.1 Keep-Alive, nothing after", "HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n\r\n", false, 0, 200, ""},
        {"HTTP/1.0 keep-alive, nothing after", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n\r\n", false, 0, 200, ""},
        {"HTTP/1.1, no Connection, bytes after", "HTTP/1.1 200 OK\r\n\r\nok", false, -3, 200, ""},
        {"HTTP/1.1 Keep-Alive, bytes after", "HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n\r\nok", false, -3, 200, ""},
        {"HTTP/1.0 keep-alive, bytes after", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n\r\nok", false, -3, 200, ""},
        {"HTTP/1.1 404, bytes after", "HTTP/1.1 404 Not Found\r\n\r\nmissing", false, 0, 404, ""},
        {"HTTP/1.0 closing after ok", "HTTP/1.0 200 OK\r\n\r\nok", true, 0, 200, "ok"},
        {"HTTP/1.0 closing after nothing", "HTTP/1.0 200 OK\r\n\r\n", true, 0, 200, ""},
        {"HTTP/1.1 close, closing after ok", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nok", true, 0, 200, "ok"},
        {"HTTP/1.1, no Connection, bytes after headers that fill the read buffer", full + "ok", false, -3, 200, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CannedPeer peer(c.answer, c.rc == 0 ? 2 : 1, c.peerCloses);
        ASSERT_TRUE(peer.ok());
        HttpClient client;
        URL u;
        ASSERT_TRUE(u.Parse(peer.url().c_str()));
        ASSERT_EQ(client.Connect(u), 0);
        HttpRequest req{"GET", "/redfish/v1/$metadata", {}, {}};
        HttpResponse resp;
        ASSERT_EQ(client.SendRequest(req), 0);
        EXPECT_EQ(client.ReceiveResponse(resp), c.rc);
        EXPECT_EQ(resp.statusCode, c.status);
        EXPECT_EQ(resp.body, c.body);
        if (c.rc != 0)
            continue;
        // The next request, on a new connection: the peer has closed this
        // one, or the client does not use it again.
        ASSERT_EQ(client.SendRequest(req), 0);
        EXPECT_EQ(client.ReceiveResponse(resp), 0);
        EXPECT_EQ(resp.body, c.body);
        client.Close();
        EXPECT_EQ(peer.connections(), 2);
    }
}

struct HttpsClientTest : ::testing::Test {
    TempRoot root;
    std::string token;
    int get(HttpClient &client, HttpResponse &resp, const std::string &path = "/redfish/v1") {
        HttpRequest req{"get", path, {}, {}};
        if (!token.empty())
            req.headers.Set("X-Auth-Token", token, true);
        int rc = client.SendRequest(req);
        return rc ? rc : client.ReceiveResponse(resp);
    }
    void target(HttpClient &client, const std::string &url) {
        URL u;
        ASSERT_TRUE(u.Parse(url.c_str()));
        ASSERT_EQ(client.Connect(u), 0);
    }
};

std::vector<uint8_t> g_record;

// Which controllers the client takes: a certificate that chains to a
// controller CA file needs no name; one that chains only through the default
// trust locations (a test root's own) must name the host connected to, or the
// host name of the SMBIOS type 42 record; a self-signed one passes only when
// a controller CA file holds it (the operator pinned it, beside the CA or as
// the whole file), never through the default trust locations; one of an
// unknown CA never passes. A controller CA is installed unless the pinned
// certificate takes its file.
TEST_F(HttpsClientTest, CertificateTrustByIssuerAndName) {
    const redfishtest::SmbiosScope smbios;
    struct Case {
        const char *what;
        SimHttps::Cert cert;
        bool otherCaInDefaults;         // the certificate's own CA in the default trust file
        const char *smbiosName;         // host name of the type 42 record; null: no record
        int byName, byAddress;          // connecting to "localhost", to 127.0.0.1
        const char *pinnedIn = nullptr; // a trust file that holds the certificate itself
    } cases[] = {
        {"controller CA", SimHttps::Cert::NameOnly, false, nullptr, 0, 0},
        {"controller CA, another host's certificate", SimHttps::Cert::WrongHost, false, nullptr, 0, 0},
        {"default store", SimHttps::Cert::OtherCaNameOnly, true, nullptr, 0, -27},
        {"default store, the record's host name", SimHttps::Cert::OtherCaNameOnly, true, "localhost", 0, 0},
        {"default store, another record host name", SimHttps::Cert::OtherCaNameOnly, true, "zuv.local", 0, -27},
        {"self-signed", SimHttps::Cert::SelfSigned, false, nullptr, -27, -27},
        {"self-signed, in a controller CA file", SimHttps::Cert::SelfSigned, false, nullptr, 0, 0, "/etc/bmc-ca.pem"},
        {"self-signed, the whole controller CA file", SimHttps::Cert::SelfSigned, false, nullptr, 0, 0,
         "/etc/zuv-ca.pem"},
        {"self-signed, in the default trust file", SimHttps::Cert::SelfSigned, false, nullptr, -27, -27, "defaults"},
        {"unknown CA", SimHttps::Cert::OtherCaNameOnly, false, nullptr, -27, -27},
    };
    std::string defaultFile, defaultFolder;
    qarnsrv::crypto::DefaultTrustLocations(defaultFile, defaultFolder);
    for (const Case &c : cases) {
        TempRoot caseRoot;
        SimHttps sim(caseRoot, c.cert);
        if (c.otherCaInDefaults)
            caseRoot.writeFile(defaultFile, testsupport::slurp(sim.pki().file("otherca.pem")));
        if (c.pinnedIn)
            caseRoot.writeFile(std::string(c.pinnedIn) == "defaults" ? defaultFile : c.pinnedIn,
                               testsupport::slurp(sim.pki().selfSignedCert()));
        RedfishOverIp record;
        record.hostName = c.smbiosName ? c.smbiosName : "";
        g_record = c.smbiosName ? makeType42({record}) : std::vector<uint8_t>();
        Zuv::VNIC::SetSmbiosRecordLookup([](int type, int n) -> const uint8_t * {
            return type == 42 && n == 0 && !g_record.empty() ? g_record.data() : nullptr;
        });
        for (const auto &to : {std::make_pair("localhost", c.byName), std::make_pair("127.0.0.1", c.byAddress)}) {
            HttpClient client;
            target(client, std::string("https://") + to.first + ":" + std::to_string(sim.port()));
            HttpResponse resp;
            EXPECT_EQ(get(client, resp), to.second) << c.what << ", " << to.first;
        }
        // Nothing is sent to a controller that is refused.
        const int accepted = (c.byName == 0) + (c.byAddress == 0);
        EXPECT_EQ(sim.control("https.rawcount"), std::to_string(accepted) + "\n") << c.what;
    }
}

// Passes one connection on to 127.0.0.1:`to` once `go` is set, after saying
// it has accepted it.
class GatedProxy {
public:
    explicit GatedProxy(unsigned to) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &n) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, to] { pass(to); });
    }
    ~GatedProxy() {
        if (!released_)
            go.set_value();
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }
    unsigned port() const { return port_; }
    std::promise<void> accepted, go;
    void release() {
        released_ = true;
        go.set_value();
    }

private:
    void pass(unsigned to) {
        const int in = ::accept(listener_, nullptr, nullptr);
        accepted.set_value();
        go.get_future().wait();
        if (in < 0)
            return;
        const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(to));
        if (out >= 0 && ::connect(out, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            pollfd p[2] = {{in, POLLIN, 0}, {out, POLLIN, 0}};
            char buf[16384];
            for (bool open = true; open && ::poll(p, 2, 20000) > 0;) {
                for (int i = 0; i < 2 && open; ++i) {
                    if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t r = ::read(p[i].fd, buf, sizeof buf);
                    open = r > 0 && ::write(p[1 - i].fd, buf, static_cast<size_t>(r)) == r;
                }
            }
        }
        if (out >= 0)
            ::close(out);
        ::close(in);
    }
    int listener_ = -1;
    unsigned port_ = 0;
    bool released_ = false;
    std::thread thread_;
};

// The controller CA test of a handshake reads the controller CA files as the
// connect's trust store read them: replaced during the handshake, they do
// not turn a certificate that a controller CA vouched for into one that
// must name the host.
TEST_F(HttpsClientTest, ControllerCaFilesAreReadOncePerConnect) {
    SimHttps sim(root, SimHttps::Cert::WrongHost);
    GatedProxy proxy(sim.port());
    ASSERT_NE(proxy.port(), 0u);
    HttpClient client;
    target(client, "https://127.0.0.1:" + std::to_string(proxy.port()));
    HttpResponse resp;
    auto answer = std::async(std::launch::async, [&] { return get(client, resp); });
    ASSERT_EQ(proxy.accepted.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    root.writeFile("/etc/zuv-ca.pem", testsupport::slurp(sim.pki().file("otherca.pem")));
    proxy.release();
    EXPECT_EQ(answer.get(), 0);
    EXPECT_EQ(resp.statusCode, 200);
}

TEST_F(HttpsClientTest, ServerNameIsSentForANameOnly) {
    SimHttps sim(root);
    HttpClient client;
    target(client, "https://localhost:" + std::to_string(sim.port()));
    HttpResponse resp;
    EXPECT_EQ(get(client, resp), 0);
    EXPECT_EQ(sim.control("https.sni"), "localhost\n");
    HttpClient byAddress;
    target(byAddress, sim.url());
    EXPECT_EQ(get(byAddress, resp), 0);
    EXPECT_EQ(sim.control("https.sni"), "-\n");
}

TEST_F(HttpsClientTest, KeepAliveReusesOneConnection) {
    SimHttps sim(root);
    HttpClient client;
    target(client, sim.url());
    HttpResponse a, b;
    ASSERT_EQ(get(client, a), 0);
    ASSERT_EQ(get(client, b), 0);
    EXPECT_EQ(a.statusCode, 200);
    EXPECT_EQ(b.statusText, "OK");
    EXPECT_EQ(sim.control("https.connections"), "1\n");
    EXPECT_EQ(sim.control("https.keepalive off"), "ok\n");
    ASSERT_EQ(get(client, a), 0); // the old connection still says Keep-Alive until this answer
    ASSERT_EQ(get(client, b), 0);
    EXPECT_EQ(sim.control("https.connections"), "2\n");
    EXPECT_NE(b.body.find("RootService"), std::string::npos);
}

TEST_F(HttpsClientTest, ChunkedAndHttp10AnswersAreRead) {
    SimHttps sim(root);
    sim.control("redfish.resource /redfish/v1/Big {\"Data\":\"" + std::string(10000, 'z') + "\"}");
    sim.control("https.chunked on");
    sim.control("redfish.user u p");
    HttpClient client;
    target(client, sim.url());
    HttpResponse resp;
    HttpRequest login{"POST", "/redfish/v1/SessionService/Sessions/", {}, "{\"UserName\":\"u\",\"Password\":\"p\"}"};
    ASSERT_EQ(client.SendRequest(login), 0);
    ASSERT_EQ(client.ReceiveResponse(resp), 0);
    ASSERT_EQ(resp.statusCode, 201) << resp.body;
    token = resp.headers.Get("X-Auth-Token");
    ASSERT_EQ(get(client, resp), 0);
    EXPECT_EQ(resp.headers.Get("Transfer-Encoding"), "chunked");
    EXPECT_EQ(resp.body.substr(0, 11), "{\"@odata.id");
    ASSERT_EQ(get(client, resp, "/redfish/v1/Big"), 0);
    EXPECT_EQ(resp.body.size(), 10000u + 11u);
    sim.control("https.chunked off");
    sim.control("https.http10 on");
    ASSERT_EQ(get(client, resp), 0);
    EXPECT_EQ(resp.statusCode, 200);
}

// Every way the front end can frame an answer: the client reads the whole
// body, or none where HTTP has none, or refuses what it cannot read with -3;
// a kept connection is left clean for the next answer.
TEST_F(HttpsClientTest, ResponseFramings) {
    SimHttps sim(root);
    const std::string big = "{\"Data\":\"" + std::string(10000, 'z') + "\"}";
    ASSERT_EQ(sim.control("redfish.resource /redfish/v1 " + big), "ok\n");
    enum Body { None, Full, Unchecked };
    struct Case {
        const char *name;
        std::vector<std::string> modes;
        const char *method;
        int rc, status;
        Body body;
        std::string header, value; // a header the answer must carry
        int connections;           // after this answer and one more GET
    };
    const std::string length = std::to_string(big.size());
    const Case cases[] = {
        {"close-delimited", {"https.closebody on"}, "GET", 0, 200, Full, "Connection", "close", 2},
        {"close-delimited without close notify", {"https.closebody unclean"}, "GET", 0, 200, Full, "", "", 2},
        {"close-delimited beyond 64 MiB",
         {"https.closebody on", "https.hugelength on"},
         "GET",
         -3,
         200,
         Unchecked,
         "",
         "",
         2},
        {"204 without length", {"https.closebody on", "redfish.force 204"}, "GET", 0, 204, None, "", "", 1},
        {"304 without length", {"https.closebody on", "redfish.force 304"}, "GET", 0, 304, None, "", "", 1},
        {"100 without length", {"https.closebody on", "redfish.force 100"}, "GET", 0, 100, None, "", "", 1},
        {"HEAD without length", {"https.closebody on"}, "HEAD", 0, 200, None, "", "", 1},
        {"HEAD with a length", {}, "HEAD", 0, 200, None, "Content-Length", length, 1},
        {"HEAD with chunks", {"https.coding chunked"}, "HEAD", 0, 200, None, "Transfer-Encoding", "chunked", 1},
        {"304 with a length", {"redfish.force 304"}, "GET", 0, 304, None, "", "", 1},
        {"Chunked", {"https.coding Chunked"}, "GET", 0, 200, Full, "", "", 1},
        {"CHUNKED with trailers", {"https.coding CHUNKED", "https.trailers on"}, "GET", 0, 200, Full, "", "", 1},
        {"gzip, chunked", {"https.coding gzip, chunked"}, "GET", -3, 200, Unchecked, "", "", 2},
        {"5000-byte header", {"https.longheader 5000"}, "GET", 0, 200, Full, "X-Long", std::string(4992, 'l'), 1},
        {"64 KiB header", {"https.longheader 65536"}, "GET", 0, 200, Full, "X-Long", std::string(65528, 'l'), 1},
        {"header past 64 KiB", {"https.longheader 65537"}, "GET", -3, 200, Unchecked, "", "", 2},
        {"Host with the port", {"https.hostcheck on"}, "GET", 0, 200, Full, "", "", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(sim.control("https.clear"), "ok\n");
        for (const auto &m : c.modes)
            ASSERT_EQ(sim.control(m), "ok\n") << m;
        HttpClient client;
        target(client, sim.url());
        HttpResponse resp;
        HttpRequest req{c.method, "/redfish/v1", {}, {}};
        ASSERT_EQ(client.SendRequest(req), 0);
        EXPECT_EQ(client.ReceiveResponse(resp), c.rc);
        EXPECT_EQ(resp.statusCode, c.status);
        if (c.body != Unchecked) {
            EXPECT_EQ(resp.body, c.body == Full ? big : std::string());
        }
        if (!c.header.empty()) {
            EXPECT_EQ(resp.headers.Get(c.header), c.value);
        }
        for (const char *off : {"https.closebody off", "https.hugelength off", "https.coding off", "https.trailers off",
                                "https.longheader off", "https.hostcheck off"})
            ASSERT_EQ(sim.control(off), "ok\n");
        EXPECT_EQ(get(client, resp), 0);
        EXPECT_EQ(resp.statusCode, 200);
        EXPECT_EQ(resp.body, big);
        EXPECT_EQ(sim.control("https.connections"), std::to_string(c.connections) + "\n");
    }
    // Modes the front end cannot produce are refused.
    EXPECT_EQ(sim.control("https.coding gzip"), "error: coding takes chunked, optionally after gzip, or off\n");
}

// An HTTPS peer on 127.0.0.1 that answers one request with a canned text,
// then sends its TLS close notify and keeps the connection open for the
// client's own (TLS lets a peer wait so) until the client goes, a minute at
// most: whether the client went first tells that its answer had ended.
class CannedTlsPeer {
public:
    CannedTlsPeer(const testsupport::TestPki &pki, std::string answer) : answer_(std::move(answer)) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ok_ = ctx_ && SSL_CTX_use_certificate_chain_file(ctx_, pki.serverCert().c_str()) == 1 &&
              SSL_CTX_use_PrivateKey_file(ctx_, pki.serverKey().c_str(), SSL_FILETYPE_PEM) == 1 && listener_ >= 0 &&
              ::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(listener_, 1) == 0 &&
              ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
        port_ = ntohs(addr.sin_port);
        if (ok_)
            thread_ = std::thread([this] { serve(); });
    }
    ~CannedTlsPeer() {
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
        SSL_CTX_free(ctx_);
    }
    bool ok() const { return ok_; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // Whether the client closed the connection while the peer held it.
    bool clientWentFirst() {
        if (thread_.joinable())
            thread_.join();
        return clientWentFirst_;
    }

private:
    void serve() {
        pollfd l{listener_, POLLIN, 0};
        if (::poll(&l, 1, 60000) != 1)
            return;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        SSL *ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::string head;
            char c;
            while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
                if (SSL_read(ssl, &c, 1) != 1)
                    break;
                head += c;
            }
            size_t done = 0;
            while (done < answer_.size()) {
                const int n = SSL_write(ssl, answer_.data() + done, static_cast<int>(answer_.size() - done));
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            SSL_shutdown(ssl);
            // Held open until the client closes it (a minute at most).
            pollfd p{fd, POLLIN, 0};
            char rest[4096];
            for (;;) {
                if (::poll(&p, 1, 60000) != 1)
                    break;
                if (::read(fd, rest, sizeof rest) <= 0) {
                    clientWentFirst_ = true;
                    break;
                }
            }
        }
        SSL_free(ssl);
        ::close(fd);
    }

    std::string answer_;
    SSL_CTX *ctx_ = nullptr;
    int listener_ = -1;
    unsigned short port_ = 0;
    bool ok_ = false;
    bool clientWentFirst_ = false;
    std::thread thread_;
};

// A body framed by the connection's end is whole once the peer's TLS close
// notify has come, also while the peer keeps the connection open for the
// client's: the answer ends at once, not at the answer limit.
TEST_F(HttpsClientTest, ACloseNotifyEndsABodyFramedByTheConnection) {
    // Longer than the peer holds the connection.
    const testsupport::ScopedEnv limit("KAVRI_TEST_ANSWER_LIMIT_MS", "600000");
    root.mkdirs("/pki");
    const testsupport::TestPki pki(root.at("/pki"));
    root.writeFile("/etc/zuv-ca.pem", testsupport::slurp(pki.caCert()));
    // Not a whole number of the client's reads: the last read asks past the
    // body's end, into the close notify.
    const std::string body((1 << 20) + 1000, 'b');
    const struct {
        const char *name;
        std::string head;
    } cases[] = {
        {"HTTP/1.1 close-delimited", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
        {"HTTP/1.0 without a length", "HTTP/1.0 200 OK\r\n\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CannedTlsPeer peer(pki, c.head + body);
        ASSERT_TRUE(peer.ok());
        HttpClient client;
        target(client, peer.url());
        HttpResponse resp;
        EXPECT_EQ(get(client, resp), 0);
        EXPECT_EQ(resp.statusCode, 200);
        EXPECT_EQ(resp.body.size(), body.size());
        EXPECT_TRUE(resp.body == body);
        client.Close();
        EXPECT_TRUE(peer.clientWentFirst()) << "the answer ended only when the peer let go of the connection";
    }
}

TEST_F(HttpsClientTest, RequestHeadersOnTheWire) {
    SimHttps sim(root);
    HttpClient client;
    target(client, sim.url());
    client.SetHeader("X-Default", "d");
    client.SetHeader("Accept", "application/json");
    HttpRequest req{"post", "/redfish/v1/Thing", {}, "{}"};
    req.headers.Set("Connection", "TE", true);
    req.headers.Set("X-Mine", "m", true);
    ASSERT_EQ(client.SendRequest(req), 0);
    HttpResponse resp;
    ASSERT_EQ(client.ReceiveResponse(resp), 0);
    EXPECT_EQ(client.ReceiveResponse(resp), -20);
    EXPECT_EQ(sim.control("https.raw"), "POST /redfish/v1/Thing HTTP/1.1\r\n"
                                        "Host: 127.0.0.1:" +
                                            std::to_string(sim.port()) +
                                            "\r\n"
                                            "Accept: application/json\r\n"
                                            "Accept-Encoding: identity\r\n"
                                            "Connection: Keep-Alive\r\n"
                                            "User-Agent: libqarnsrv/3.2.0.0 (VMware)\r\n"
                                            "Content-Type: application/octet-string\r\n"
                                            "Content-Length: 2\r\n"
                                            "X-Default: d\r\n"
                                            "Connection: TE\r\n"
                                            "X-Mine: m\r\n"
                                            "\r\n{}");
}

TEST_F(HttpsClientTest, BasicAuthorisationFromTheUrl) {
    SimHttps sim(root);
    HttpClient client;
    target(client, "https://abc:pw@127.0.0.1:" + std::to_string(sim.port()));
    HttpResponse resp;
    ASSERT_EQ(get(client, resp), 0);
    const std::string raw = sim.control("https.raw");
    EXPECT_NE(raw.find("\r\nAuthorization: Basic YWJjOnB3\r\n"), std::string::npos) << raw;
    EXPECT_EQ(raw.find("Content-Length"), std::string::npos);
}

TEST_F(HttpsClientTest, ShortAndOversizedBodiesFail) {
    SimHttps sim(root);
    HttpClient client;
    target(client, sim.url());
    HttpResponse resp;
    sim.control("https.shortbody on");
    EXPECT_EQ(get(client, resp), -13);
    sim.control("https.shortbody off");
    sim.control("https.hugelength on");
    EXPECT_EQ(get(client, resp), -3);
    EXPECT_TRUE(resp.body.empty());
    sim.control("https.hugelength off");
    // The client reconnects after a failure.
    EXPECT_EQ(get(client, resp), 0);
    EXPECT_EQ(resp.statusCode, 200);
}

} // namespace
