#include "redfish/Http.h"

#include "Crypto.h"
#include "DebugLog.h"
#include "QarnString.h"
#include "Paths.h"
#include "StopAwareWait.h"
#include "TimeScale.h"
#include "redfish/RfBase.h"
#include "redfish/Vnic.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <system_error>
#include <thread>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

using namespace kvrf;

namespace qarnsrv {

namespace {
// The wait for the peer: kReadTimeout, which the time scale leaves whole; a
// test whose peer keeps silent on purpose names a shorter one.
std::chrono::milliseconds answerLimit() {
    return kavri::platform::patience(kReadTimeout, "KAVRI_TEST_ANSWER_LIMIT_MS");
}
bool sameName(const std::string &a, const std::string &b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
std::string skipSpace(const std::string &s) {
    size_t i = 0;
    while (i < s.size() && std::isspace((unsigned char)s[i]))
        ++i;
    return s.substr(i);
}
bool repeatable(const std::string &n) {
    for (const char *r : {"Cookie", "Set-Cookie", "Connection", "Server-Timing", "Via"})
        if (sameName(n, r))
            return true;
    return false;
}
// The library's cryptography layer, then OpenSSL's TLS part.
bool cryptoInitialised() { return qarnsrv::crypto::Initialize() == 0 && OPENSSL_init_ssl(0, nullptr) == 1; }

void drainErrors(const char *where) {
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        RfDebug(LOG_ERROR, "%s: %s\n", where, buf);
    }
}
} // namespace

// ---- header list --------------------------------------------------------

void HttpHeaderList::Add(const std::string &name, const std::string &value) {
    items_.emplace_back(skipSpace(name), skipSpace(value));
}

void HttpHeaderList::Set(const std::string &name, const std::string &value, bool replace) {
    size_t i = 0;
    while (i < value.size() && value[i] == ' ')
        ++i;
    const std::string v = value.substr(i);
    size_t at = Find(0, name);
    if (at == items_.size())
        Add(name, v);
    else if (!replace)
        return;
    else if (repeatable(name))
        Add(name, v);
    else
        items_[at].second = v;
}

std::string HttpHeaderList::Get(const std::string &name) const {
    size_t at = Find(0, name);
    return at == items_.size() ? std::string() : items_[at].second;
}

size_t HttpHeaderList::Find(size_t position, const std::string &name) const {
    for (size_t i = position; i < items_.size(); ++i)
        if (sameName(items_[i].first, name))
            return i;
    return items_.size();
}

void HttpHeaderList::Merge(const HttpHeaderList &other) {
    for (const auto &kv : other.items_)
        Set(kv.first, kv.second, true);
}

size_t HttpHeaderList::TextSize() const {
    size_t n = 0;
    for (const auto &kv : items_)
        n += kv.first.size() + kv.second.size() + 4;
    return n;
}

void HttpHeaderList::AppendText(std::string &out) const {
    out.reserve(out.size() + TextSize());
    for (const auto &kv : items_) {
        out += kv.first;
        out += ": ";
        out += kv.second;
        out += "\r\n";
    }
}

// The target keeps its own result code.
// cppcheck-suppress operatorEqVarError
HttpResponse &HttpResponse::operator=(const HttpResponse &o) {
    if (this != &o) {
        statusCode = o.statusCode;
        statusText = o.statusText;
        headers = o.headers;
        body = o.body;
    }
    return *this;
}

// ---- socket ---------------------------------------------------------------

namespace {

// The host a TLS connection was asked for, as the peer check reads it.
struct PeerHost {
    std::string name; // as given; an IPv6 address without its brackets
    bool numeric = false;
    // The controller CA files alone, read with the trust store of the same
    // connect.
    X509_STORE *controllerCa = nullptr;
};

// Whether the certificate chains to a controller CA file alone.
bool chainsToControllerCa(X509_STORE_CTX *ctx, X509_STORE *store) {
    X509_STORE_CTX *check = store ? X509_STORE_CTX_new() : nullptr;
    bool chains = false;
    if (check &&
        X509_STORE_CTX_init(check, store, X509_STORE_CTX_get0_cert(ctx), X509_STORE_CTX_get0_untrusted(ctx)) == 1) {
        X509_STORE_CTX_set_default(check, "ssl_server");
        chains = X509_verify_cert(check) == 1;
    }
    X509_STORE_CTX_free(check);
    ERR_clear_error();
    return chains;
}

// The peer's certificate must chain to the trust store (the controller CA
// files and the default locations). One that a controller CA file vouches
// for needs nothing more, also when it is itself the pinned, self-signed
// certificate; any other self-signed one is refused; one vouched for only
// through the default locations must name the host connected to, or the host
// name the SMBIOS type 42 record gives the controller.
int verifyController(X509_STORE_CTX *ctx, void *) {
    const SSL *ssl = static_cast<const SSL *>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const PeerHost *peer = ssl ? static_cast<const PeerHost *>(SSL_get_app_data(ssl)) : nullptr;
    X509 *leaf = X509_STORE_CTX_get0_cert(ctx);
    if (!peer || !leaf) {
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNSPECIFIED);
        return 0;
    }
    const bool selfSigned = X509_NAME_cmp(X509_get_subject_name(leaf), X509_get_issuer_name(leaf)) == 0;
    if (X509_verify_cert(ctx) != 1) {
        if (selfSigned)
            RfDebug(LOG_ERROR, "NetSocket::Connect: the controller's certificate is self-signed\n");
        qarnsrv::crypto::DebugPrintX509StoreErrorMsg(ctx, "NetSocket::Connect");
        return 0;
    }
    if (chainsToControllerCa(ctx, peer->controllerCa))
        return 1;
    if (selfSigned) {
        RfDebug(LOG_ERROR,
                "NetSocket::Connect: the controller's certificate is self-signed and in no controller CA file\n");
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
        ERR_clear_error();
        return 0;
    }
    const bool named = peer->numeric ? X509_check_ip_asc(leaf, peer->name.c_str(), 0) == 1
                                     : X509_check_host(leaf, peer->name.c_str(), peer->name.size(), 0, nullptr) == 1;
    if (named)
        return 1;
    const std::string fqdn = Zuv::VNIC::GetFQDN();
    if (!fqdn.empty() && X509_check_host(leaf, fqdn.c_str(), fqdn.size(), 0, nullptr) == 1)
        return 1;
    RfDebug(LOG_ERROR,
            "NetSocket::Connect: the certificate, not issued by a controller CA, names neither %s nor the "
            "controller's host name\n",
            peer->name.c_str());
    X509_STORE_CTX_set_error(ctx, peer->numeric ? X509_V_ERR_IP_ADDRESS_MISMATCH : X509_V_ERR_HOSTNAME_MISMATCH);
    ERR_clear_error();
    return 0;
}

class NetSocketImpl_OpenSSL final : public NetSocket::ImplBase {
public:
    NetSocketImpl_OpenSSL() : initialised_(cryptoInitialised()) {}
    ~NetSocketImpl_OpenSSL() override {
        Close();
        SSL_CTX_free(ctx_);
        qarnsrv::crypto::FreeTrustStore(peer_.controllerCa);
    }
    bool IsConnected() override { return bio_ != nullptr; }
    int Close() override {
        qarnsrv::TraceScope trace("NetSocket::Close");
        if (bio_)
            BIO_free_all(bio_);
        bio_ = nullptr;
        ssl_ = nullptr;
        return RC_Success;
    }
    int Connect(const char *host, unsigned port, bool tls, const CREDENTIAL_CONTEXT *cred) override;
    int Read(void *buffer, unsigned size, size_t *count) override {
        qarnsrv::TraceScope trace("NetSocket::Read");
        if (count)
            *count = 0;
        if (!bio_)
            return RC_NotConnected;
        int n = BIO_read(bio_, buffer, (int)size);
        if (n < 0 || (n == 0 && BIO_should_retry(bio_))) {
            drainErrors("NetSocket::Read");
            return RC_IoError;
        }
        if (count)
            *count = (size_t)n;
        return RC_Success;
    }
    int ReadLine(char *buffer, unsigned size, size_t *count) override {
        qarnsrv::TraceScope trace("NetSocket::ReadLine");
        if (count)
            *count = 0;
        if (!bio_)
            return RC_NotConnected;
        int n = BIO_gets(bio_, buffer, (int)size);
        if (n < 0) {
            drainErrors("NetSocket::ReadLine");
            return RC_IoError;
        }
        if (count)
            *count = (size_t)n;
        return RC_Success;
    }
    int ReadLine(std::string &line) override {
        qarnsrv::TraceScope trace("NetSocket::ReadLine");
        line.clear();
        if (!bio_)
            return RC_NotConnected;
        char buf[4096];
        int n = BIO_gets(bio_, buf, sizeof buf);
        // A line holds at least its line end; nothing at all means the peer closed.
        if (n <= 0) {
            drainErrors("NetSocket::ReadLine");
            return RC_IoError;
        }
        line.assign(buf, (size_t)n);
        return RC_Success;
    }
    int Write(const void *data, unsigned length) override {
        qarnsrv::TraceScope trace("NetSocket::Write");
        if (!bio_)
            return RC_NotConnected;
        if (BIO_write(bio_, data, (int)length) != (int)length) {
            drainErrors("NetSocket::Write");
            return RC_IoError;
        }
        return RC_Success;
    }
    int WriteString(const char *text) override {
        qarnsrv::TraceScope trace("NetSocket::WriteString");
        if (!bio_)
            return RC_NotConnected;
        if (BIO_puts(bio_, text) < 0) {
            drainErrors("NetSocket::WriteString");
            return RC_IoError;
        }
        return RC_Success;
    }
    int Flush() override {
        qarnsrv::TraceScope trace("NetSocket::Flush");
        if (!bio_)
            return RC_NotConnected;
        if (BIO_flush(bio_) <= 0) {
            drainErrors("NetSocket::Flush");
            return RC_IoError;
        }
        return RC_Success;
    }
    bool HasInput() override {
        if (!bio_)
            return false;
        // Held in the buffer or, decrypted, in the TLS layer.
        if (BIO_pending(bio_) > 0 || (ssl_ && SSL_pending(ssl_) > 0))
            return true;
        // Received by the system and not read yet; with TLS such bytes may
        // be records that carry no data, so only a plain connection looks.
        int fd = -1;
        if (ssl_ || BIO_get_fd(bio_, &fd) <= 0 || fd < 0)
            return false;
        char c;
        return kavri::platform::receiveNow(fd, &c, 1, MSG_PEEK) == 1;
    }
    bool AwaitInput(std::chrono::milliseconds limit) override {
        int fd = -1;
        if (!bio_ || BIO_pending(bio_) > 0 || (ssl_ && SSL_pending(ssl_) > 0) || BIO_get_fd(bio_, &fd) <= 0 || fd < 0)
            return true;
        // The peer's close notify has come: the next read ends the stream at
        // once, whatever the peer does with the connection after it.
        if (ssl_ && (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN))
            return true;
        pollfd p{fd, POLLIN, 0};
        // Inside the wait for the answer, which says whose answer it is.
        kavri::platform::StopAwareWait wait(kavri::platform::StopAwareWait::kOuterSubject, limit);
        wait.poll(&p, 1);
        return wait.end() != kavri::platform::StopAwareWait::End::Stopped;
    }
    void SetReadLimit(std::chrono::milliseconds limit) override {
        int fd = -1;
        if (!bio_ || BIO_get_fd(bio_, &fd) <= 0 || fd < 0)
            return;
        const long long ms = std::max<long long>(limit.count(), 1);
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(ms / 1000);
        tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

private:
    // One connect, and with TLS the handshake, to one address of `host`.
    int connectTo(const sockaddr_storage &address, const char *host, unsigned port, bool withTls,
                  const CREDENTIAL_CONTEXT *cred, const kavri::platform::PatienceWatch &clock);

    bool initialised_;
    bool useTls_ = false;
    SSL_CTX *ctx_ = nullptr;
    BIO *bio_ = nullptr;
    SSL *ssl_ = nullptr;
    PeerHost peer_;
};

// The stream addresses of `host` (an IPv6 literal may come in brackets),
// looked up within what is left of the read limit. The look-up runs on a
// thread of its own, which a resolver that hangs leaves behind; empty when
// it failed or the limit passed.
std::vector<sockaddr_storage> lookUpHost(const char *host, const kavri::platform::PatienceWatch &clock) {
    struct LookUp {
        std::mutex mutex;
        bool finished = false;
        std::vector<sockaddr_storage> addresses;
    };
    std::string name = host;
    if (name.size() > 1 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    const auto state = std::make_shared<LookUp>();
    try {
        std::thread([state, name] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo *found = nullptr;
            std::vector<sockaddr_storage> addresses;
            if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
                for (const addrinfo *a = found; a; a = a->ai_next) {
                    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
                        a->ai_addrlen > sizeof(sockaddr_storage))
                        continue;
                    sockaddr_storage one{};
                    std::memcpy(&one, a->ai_addr, a->ai_addrlen);
                    addresses.push_back(one);
                }
                freeaddrinfo(found);
            }
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->addresses = std::move(addresses);
            state->finished = true;
        }).detach();
    } catch (const std::system_error &) {
        RfDebug(LOG_ERROR, "NetSocket::Connect: the host name look-up could not start\n");
        return {};
    }
    // A stop ends the wait for the resolver.
    const std::string looked(host);
    kavri::platform::StopAwareWait wait([looked] { return "the address of " + looked; },
                                        std::max(answerLimit() - clock.elapsed(), std::chrono::milliseconds(1)));
    const auto finished = [&state] {
        const std::lock_guard<std::mutex> lock(state->mutex);
        return state->finished;
    };
    while (!finished() && wait.pause(std::chrono::milliseconds(10))) {
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    if (!state->finished) {
        RfDebug(LOG_ERROR, "NetSocket::Connect: no address for the host within the time limit\n");
        return {};
    }
    if (state->addresses.empty())
        RfDebug(LOG_ERROR, "NetSocket::Connect: the host name has no address\n");
    return state->addresses;
}

// Waits until the socket of a connect or handshake that asked to be retried
// is ready, within what is left of the read limit; false when it cannot be
// retried or the limit has passed.
bool awaitSocket(BIO *chain, BIO *conn, const kavri::platform::PatienceWatch &clock, const char *host, unsigned port) {
    if (!BIO_should_retry(chain))
        return false;
    const auto left = answerLimit() - clock.elapsed();
    if (left.count() <= 0) {
        RfDebug(LOG_ERROR, "NetSocket::Connect: no answer within the time limit\n");
        return false;
    }
    int fd = -1;
    if (BIO_get_fd(conn, &fd) <= 0 || fd < 0)
        return true;
    pollfd p{fd, static_cast<short>(BIO_should_read(chain) ? POLLIN : POLLOUT), 0};
    // A stop ends the wait for the peer.
    const std::string peer = std::string(host) + ":" + std::to_string(port);
    kavri::platform::StopAwareWait wait([peer] { return "the connection to " + peer; }, left);
    const int r = wait.poll(&p, 1);
    return wait.end() != kavri::platform::StopAwareWait::End::Stopped && r >= 0;
}

int NetSocketImpl_OpenSSL::Connect(const char *host, unsigned port, bool tls, const CREDENTIAL_CONTEXT *cred) {
    qarnsrv::TraceScope trace("NetSocket::Connect");
    if (!initialised_)
        return RC_NotSupported;
    if (bio_)
        return RC_InvalidOperation;
    if (!host || !*host || port == 0) {
        RfDebug(LOG_VERBOSE, "NetSocket::Connect: Invalid host/port\n");
        return RC_InvalidParameter;
    }
    const bool withTls = port == 443 || tls;
    if (withTls) {
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx) {
            drainErrors("SSL_CTX_new");
            return RC_GeneralFailure;
        }
        SSL_CTX_set_cipher_list(ctx, "HIGH:!aNULL:!kRSA:!PSK:!SRP:!MD5:!RC4");
        // A peer that closes without a close notify ends the stream like a
        // clean close; bodies framed by length or chunks still notice when
        // they are cut short.
        SSL_CTX_set_options(ctx, SSL_OP_NO_SSLv3 | SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        X509_STORE *store = static_cast<X509_STORE *>(qarnsrv::crypto::NewTrustStore(true));
        X509_STORE *controllerCa = static_cast<X509_STORE *>(qarnsrv::crypto::NewTrustStore(false));
        if (!store || !controllerCa) {
            qarnsrv::crypto::FreeTrustStore(store);
            qarnsrv::crypto::FreeTrustStore(controllerCa);
            SSL_CTX_free(ctx);
            drainErrors("X509_STORE_new");
            return RC_GeneralFailure;
        }
        SSL_CTX_set_cert_store(ctx, store);
        SSL_CTX_set_cert_verify_callback(ctx, verifyController, nullptr);
        SSL_CTX_free(ctx_);
        ctx_ = ctx;
        qarnsrv::crypto::FreeTrustStore(peer_.controllerCa);
        peer_.controllerCa = controllerCa;
        useTls_ = true;
    }
    // The connect BIO's own look-up would wait on the resolver without a
    // bound: the name is looked up within the limit, and the connect goes to
    // its addresses in turn; the certificate is still checked for the name.
    const kavri::platform::PatienceWatch clock;
    int rc = RC_CantConnect;
    for (const sockaddr_storage &address : lookUpHost(host, clock)) {
        rc = connectTo(address, host, port, withTls, cred, clock);
        if (rc != RC_CantConnect || clock.hasExpired(answerLimit()))
            break;
    }
    return rc;
}

int NetSocketImpl_OpenSSL::connectTo(const sockaddr_storage &address, const char *host, unsigned port, bool withTls,
                                     const CREDENTIAL_CONTEXT *cred, const kavri::platform::PatienceWatch &clock) {
    const std::unique_ptr<BIO_ADDR, void (*)(BIO_ADDR *)> peer(BIO_ADDR_new(), &BIO_ADDR_free);
    if (!peer)
        return RC_GeneralFailure;
    bool made = false;
    if (address.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
        made = BIO_ADDR_rawmake(peer.get(), AF_INET, &in->sin_addr, sizeof in->sin_addr, htons(port)) == 1;
    } else {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        made = BIO_ADDR_rawmake(peer.get(), AF_INET6, &in6->sin6_addr, sizeof in6->sin6_addr, htons(port)) == 1;
    }
    BIO *conn = !made ? nullptr : withTls ? BIO_new_ssl_connect(ctx_) : BIO_new_connect(nullptr);
    if (!conn) {
        RfDebug(LOG_ERROR, "NetSocket::Connect: BIO_new_connect failed\n");
        drainErrors("BIO_new_connect");
        return RC_CantConnect;
    }
    BIO *buf = BIO_new(BIO_f_buffer());
    if (!buf) {
        BIO_free_all(conn);
        return RC_GeneralFailure;
    }
    BIO *chain = BIO_push(buf, conn);
    // The BIO keeps the address as text.
    BIO_set_conn_address(conn, peer.get());
    SSL *ssl = nullptr;
    if (withTls) {
        BIO_get_ssl(conn, &ssl);
        peer_.name = host;
        peer_.numeric = IsNumericAddress(host);
        if (!peer_.numeric)
            SSL_set_tlsext_host_name(ssl, host);
        else if (!peer_.name.empty() && peer_.name.front() == '[')
            peer_.name = peer_.name.substr(1, peer_.name.find(']') - 1);
        // Read by the peer check whenever the peer's certificate is verified.
        SSL_set_app_data(ssl, &peer_);
        if (cred && cred->kind == CTX_KEY && cred->keyContext && cred->keyContext->GetCertificate() &&
            cred->keyContext->GetPrivateKey()) {
            SSL_use_certificate(ssl, (X509 *)cred->keyContext->GetCertificate());
            SSL_use_PrivateKey(ssl, (EVP_PKEY *)cred->keyContext->GetPrivateKey());
        }
    }
    // The look-up, the connect and the handshake are bounded by the limit
    // that bounds reads: the socket is non-blocking until both are done.
    BIO_set_nbio(conn, 1);
    int done = 0;
    while ((done = BIO_do_connect(chain)) <= 0 && awaitSocket(chain, conn, clock, host, port)) {
    }
    if (done <= 0) {
        long verify = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
        RfDebug(LOG_ERROR, "NetSocket::Connect: BIO_do_connect failed\n");
        drainErrors("BIO_do_connect");
        BIO_free_all(chain);
        // With TLS, the connect BIO also runs the handshake.
        return ssl && verify != X509_V_OK ? RC_CertificateChainInvalid : RC_CantConnect;
    }
    if (withTls) {
        while ((done = BIO_do_handshake(chain)) <= 0 && awaitSocket(chain, conn, clock, host, port)) {
        }
        if (done <= 0) {
            long verify = SSL_get_verify_result(ssl);
            RfDebug(LOG_ERROR, "NetSocket::Connect: BIO_do_handshake failed\n");
            drainErrors("BIO_do_handshake");
            BIO_free_all(chain);
            return verify != X509_V_OK ? RC_CertificateChainInvalid : RC_CantConnect;
        }
        RfDebug(LOG_TRACE, "NetSocket::Connect: Calling SSL_get1_peer_certificate\n");
        X509 *peer = SSL_get1_peer_certificate(ssl);
        X509_free(peer);
    }
    // A peer that stops answering, or never ends a body it framed by the
    // connection's end while keeping the connection, fails the request.
    int fd = -1;
    if (BIO_get_fd(conn, &fd) > 0 && fd >= 0) {
        BIO_socket_nbio(fd, 0);
        const auto limit = answerLimit();
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
        tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
        if (tv.tv_sec == 0 && tv.tv_usec == 0)
            tv.tv_usec = 1000;
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    bio_ = chain;
    ssl_ = ssl;
    return RC_Success;
}

} // namespace

NetSocket::NetSocket() : impl_(new NetSocketImpl_OpenSSL()) {}
NetSocket::~NetSocket() { delete impl_; }

// ---- HTTP client ----------------------------------------------------------

namespace {

class HttpClientImplCommon : public HttpClient::ImplBase {
public:
    HttpClientImplCommon() : initialised_(cryptoInitialised()) { std::memset(&cred_, 0, sizeof cred_); }
    ~HttpClientImplCommon() override { FreeCredentials(&cred_); }

protected:
    bool initialised_;
    bool useTls_ = false;
    unsigned port_ = 0;
    std::string host_;
    CREDENTIAL_CONTEXT cred_;
    HttpHeaderList defaults_;
};

class HttpClientImpl final : public HttpClientImplCommon {
public:
    ~HttpClientImpl() override { Close(); }
    int UseCredentials(const CREDENTIALS *c) override {
        qarnsrv::TraceScope trace("HttpClient::UseCredentials");
        FreeCredentials(&cred_);
        return ProcessCredentials(c, &cred_);
    }
    int Connect(const URL &url) override;
    int Close() override {
        qarnsrv::TraceScope trace("HttpClient::Close");
        if (socket_.IsConnected()) {
            socket_.Close();
            RfDebug(LOG_TRACE, "HttpClient::Close: Connection closed\n");
        }
        return RC_Success;
    }
    int SetHeader(const std::string &n, const std::string &v) override {
        qarnsrv::TraceScope trace("HttpClient::SetHeader");
        defaults_.Set(n, v, true);
        return RC_Success;
    }
    int SendRequest(const HttpRequest &request) override;
    int ReceiveResponse(HttpResponse &response) override;

private:
    int fail(const char *message, int rc) {
        RfDebug(LOG_ERROR, "%s\n", message);
        socket_.Close();
        return rc;
    }
    int receiveStatus(HttpResponse &r);
    int receiveHeaders(HttpResponse &r);
    int receiveBody(HttpResponse &r);
    int receiveChunks(HttpResponse &r);
    int readLine(std::string &line, const char *failure);
    int readExactly(std::string &body, size_t offset, size_t count);
    int readUntilClose(std::string &body);
    bool armRead();
    bool timeUp() const { return replyTime_.hasExpired(answerLimit()); }

    NetSocket socket_;
    kavri::platform::PatienceWatch replyTime_; // since the reply's first read
    bool targetSet_ = false;
    bool responsePending_ = false;
    bool headRequest_ = false;    // the pending response answers a HEAD
    bool closeDelimited_ = false; // the last body ran to the end of the connection
    bool unframed_ = false;       // the last answer kept its connection but framed no body
    bool http10_ = false;         // the last status line was HTTP/1.0
};

int HttpClientImpl::Connect(const URL &url) {
    qarnsrv::TraceScope trace("HttpClient::Connect");
    if (!initialised_)
        return RC_NotSupported;
    if (url.host.empty())
        return RC_InvalidServerName;
    if (!url.userName.empty()) {
        CREDENTIALS c;
        std::memset(&c, 0, sizeof c);
        c.CredentialType = CRED_USER_PASSWORD;
        c.pszUserName = const_cast<char *>(url.userName.c_str());
        c.pszPassword = const_cast<char *>(url.password.c_str());
        int rc = UseCredentials(&c);
        if (rc)
            return rc;
    }
    if (url.scheme.empty() || strcasecmp(url.scheme.c_str(), "https") == 0)
        useTls_ = true;
    else if (strcasecmp(url.scheme.c_str(), "http") == 0)
        useTls_ = false;
    else
        return RC_InvalidDataFormat;
    port_ = url.port ? url.port : (useTls_ ? 443 : 80);
    host_ = url.host;
    targetSet_ = true;
    return RC_Success;
}

int HttpClientImpl::SendRequest(const HttpRequest &request) {
    qarnsrv::TraceScope trace("HttpClient::SendRequest");
    if (!initialised_)
        return RC_NotSupported;
    if (!targetSet_)
        return RC_NotConnected;
    if (responsePending_)
        return RC_InvalidOperation;
    if (!socket_.IsConnected()) {
        RfDebug(LOG_TRACE, "HttpClient::SendRequest: Connecting to %s:%d\n", host_.c_str(), (int)port_);
        const CREDENTIAL_CONTEXT *c = useTls_ && cred_.kind == CTX_KEY ? &cred_ : nullptr;
        int rc = socket_.Connect(host_.c_str(), port_, useTls_, c);
        if (rc)
            return rc;
    }
    std::string method = request.method;
    for (auto &ch : method)
        ch = (char)std::toupper((unsigned char)ch);
    RfDebug(LOG_TRACE, "HttpClient::SendRequest: %s %s\n", method.c_str(), request.path.c_str());
    headRequest_ = method == "HEAD";
    const std::string line = method + " " + request.path + " HTTP/1.1\r\n";
    if (socket_.WriteString(line.c_str()))
        return fail("HttpClient::SendRequest: Socket write failed (req)", socket_.LastResult());
    HttpHeaderList h;
    h.Set("Host", port_ == 443 ? host_ : host_ + ":" + std::to_string(port_), true);
    h.Set("Accept", "*/*", true);
    h.Set("Accept-Encoding", "identity", true);
    h.Set("Connection", "Keep-Alive", true);
    h.Set("User-Agent", "libqarnsrv/3.2.0.0 (VMware)", true);
    if (!request.body.empty()) {
        h.Set("Content-Type", "application/octet-string", true);
        h.Set("Content-Length", std::to_string(request.body.size()), true);
    }
    if (cred_.kind == CTX_USER_PASSWORD) {
        char *user = RevealSecret(cred_.userName);
        char *pass = RevealSecret(cred_.password);
        if (!user || !pass) {
            WipeAndFree(user);
            WipeAndFree(pass);
            return fail("HttpClient::SendRequest: Invalid credential encoding", RC_AccessDenied);
        }
        std::string joined = std::string(user) + ":" + pass;
        WipeAndFree(user);
        WipeAndFree(pass);
        char *auth = Base64Encode(joined.data(), joined.size(), "Basic ");
        std::fill(joined.begin(), joined.end(), '\xFF');
        h.Set("Authorization", auth ? auth : "Basic ", true);
        WipeAndFree(auth);
    } else if (cred_.kind == CTX_TOKEN) {
        h.Set("X-Auth-Token", std::string(cred_.token, cred_.tokenLength), true);
    }
    h.Merge(defaults_);
    h.Merge(request.headers);
    std::string text;
    h.AppendText(text);
    text += "\r\n";
    int rc = socket_.WriteString(text.c_str());
    std::fill(text.begin(), text.end(), '\0');
    if (rc)
        return fail("HttpClient::SendRequest: Socket write failed (headers)", socket_.LastResult());
    if (!request.body.empty() && socket_.Write(request.body.data(), (unsigned)request.body.size()))
        return fail("HttpClient::SendRequest: Socket write failed (body)", socket_.LastResult());
    if (socket_.Flush())
        return fail("HttpClient::SendRequest: Socket flush failed", socket_.LastResult());
    responsePending_ = true;
    return RC_Success;
}

int HttpClientImpl::ReceiveResponse(HttpResponse &response) {
    qarnsrv::TraceScope trace("HttpClient::ReceiveResponse");
    response.statusCode = 0;
    response.statusText.clear();
    response.headers.Clear();
    response.body.clear();
    if (!initialised_)
        return RC_NotSupported;
    if (!responsePending_)
        return RC_InvalidOperation;
    responsePending_ = false;
    if (!socket_.IsConnected())
        return RC_NotConnected;
    closeDelimited_ = false;
    unframed_ = false;
    http10_ = false;
    replyTime_.restart();
    kavri::platform::StopAwareWait answer(
        [this] { return "the controller's answer from " + host_ + ":" + std::to_string(port_); });
    int rc = receiveStatus(response);
    if (!rc)
        rc = receiveHeaders(response);
    if (!rc)
        rc = receiveBody(response);
    if (rc) {
        socket_.Close();
        return rc;
    }
    if (closeDelimited_ || unframed_ || strcasecmp(response.headers.Get("Connection").c_str(), "Keep-Alive") != 0)
        Close();
    return RC_Success;
}

// Gives the next read what is left of the reply's time; false, logged,
// once it is spent: the limit bounds the whole reply, not each read.
bool HttpClientImpl::armRead() {
    const auto left = answerLimit() - replyTime_.elapsed();
    if (left <= std::chrono::milliseconds::zero()) {
        RfDebug(LOG_ERROR, "HttpClient::ReceiveResponse: No reply within %lld ms\n", (long long)kReadTimeout.count());
        return false;
    }
    // A stop ends the wait for the peer.
    if (!socket_.AwaitInput(left)) {
        RfDebug(LOG_ERROR, "HttpClient::ReceiveResponse: the process is stopping\n");
        return false;
    }
    socket_.SetReadLimit(std::max(answerLimit() - replyTime_.elapsed(), std::chrono::milliseconds(1)));
    return true;
}

// Reads one whole line with its line end, joining the pieces the socket
// returns. Logs `failure` when the socket fails; a line longer than
// kMaxLineLength fails with -3.
int HttpClientImpl::readLine(std::string &line, const char *failure) {
    line.clear();
    std::string piece;
    for (;;) {
        if (!armRead())
            return RC_IoError;
        if (socket_.ReadLine(piece)) {
            RfDebug(LOG_ERROR, "%s\n", failure);
            return socket_.LastResult();
        }
        line += piece;
        size_t length = line.size();
        const bool complete = line.back() == '\n';
        if (complete)
            length -= line.size() > 1 && line[line.size() - 2] == '\r' ? 2 : 1;
        if (length > kMaxLineLength) {
            RfDebug(LOG_ERROR, "HttpClient::ReceiveResponse: Line longer than %lu bytes\n",
                    (unsigned long)kMaxLineLength);
            return RC_InvalidDataFormat;
        }
        if (complete)
            return RC_Success;
    }
}

int HttpClientImpl::receiveStatus(HttpResponse &r) {
    std::string line;
    if (int rc = readLine(line, "HttpClient::ReceiveResponseStatus: Socket.ReadLine failed"))
        return rc;
    if (line.compare(0, 9, "HTTP/1.1 ") != 0 && line.compare(0, 9, "HTTP/1.0 ") != 0) {
        RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseStatus: Response doesn't begin with HTTP/1.1\n");
        return RC_InvalidDataFormat;
    }
    http10_ = line.compare(0, 9, "HTTP/1.0 ") == 0;
    int code = std::atoi(line.substr(9, 4).c_str());
    if (code < 100 || code > 999) {
        RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseStatus: Invalid status code\n");
        return RC_InvalidDataFormat;
    }
    r.statusCode = code;
    std::string text = line.size() > 13 ? line.substr(13) : std::string();
    size_t b = 0;
    while (b < text.size() && std::isspace((unsigned char)text[b]))
        ++b;
    size_t e = text.size();
    while (e > b && std::isspace((unsigned char)text[e - 1]))
        --e;
    r.statusText = text.substr(b, e - b);
    if (code < 200 || code > 299)
        RfDebug(LOG_VERBOSE, "HttpClient::ReceiveResponseStatus: %d %s\n", code, r.statusText.c_str());
    return RC_Success;
}

int HttpClientImpl::receiveHeaders(HttpResponse &r) {
    for (;;) {
        std::string line;
        if (int rc = readLine(line, "HttpClient::ReceiveResponseHeaders: Socket read failed"))
            return rc;
        while (!line.empty() && (std::isspace((unsigned char)line.back()) || line.back() == '\0'))
            line.pop_back();
        if (line.empty()) {
            RfDebug(LOG_VERBOSE, "HttpClient::ReceiveResponseHeaders: Received %d headers\n", (int)r.headers.Count());
            return RC_Success;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseHeaders: Invalid header: %s\n", line.c_str());
            return RC_InvalidDataFormat;
        }
        r.headers.Add(line.substr(0, colon), line.substr(colon + 1));
    }
}

// Reads `count` bytes into body at `offset`. A connection that ends first
// is a failure: the body is cut short.
int HttpClientImpl::readExactly(std::string &body, size_t offset, size_t count) {
    size_t done = 0;
    while (done < count) {
        size_t got = 0;
        unsigned want = (unsigned)std::min<size_t>(count - done, 0x10000000);
        if (!armRead()) {
            body.resize(offset + done);
            return RC_IoError;
        }
        if (socket_.Read(&body[offset + done], want, &got)) {
            body.resize(offset + done);
            return socket_.LastResult();
        }
        if (got == 0) {
            body.resize(offset + done);
            RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseBody: Connection closed after %lu of %lu bytes\n",
                    (unsigned long)done, (unsigned long)count);
            return RC_IoError;
        }
        done += got;
    }
    return RC_Success;
}

// Reads to the end of the connection: the body of a response that gives
// neither a length nor chunks and does not keep its connection. The same
// size guard applies.
int HttpClientImpl::readUntilClose(std::string &body) {
    closeDelimited_ = true;
    const size_t step = 0x10000;
    for (;;) {
        const size_t at = body.size();
        if (at > kMaxBodySize) {
            body.resize((size_t)kMaxBodySize);
            RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseBody: Body longer than %llu bytes\n",
                    (unsigned long long)kMaxBodySize);
            return RC_InvalidDataFormat;
        }
        // Up to one byte past the guard, so a body of exactly the guard's size passes.
        const size_t want = std::min<size_t>(step, (size_t)kMaxBodySize + 1 - at);
        if (!armRead())
            return RC_IoError;
        body.resize(at + want);
        size_t got = 0;
        int rc = socket_.Read(&body[at], (unsigned)want, &got);
        body.resize(at + got);
        if (rc)
            return rc;
        if (got == 0)
            return RC_Success;
    }
}

// True for a line of nothing but white space (its line end) and NUL bytes,
// as the end of the headers is recognised.
bool blankLine(const std::string &line) {
    for (char c : line)
        if (!std::isspace((unsigned char)c) && c != '\0')
            return false;
    return true;
}

int HttpClientImpl::receiveChunks(HttpResponse &r) {
    std::string line;
    for (;;) {
        if (int rc = readLine(line, "HttpClient::ReceiveResponseBody: Socket read failed"))
            return rc;
        if (!std::isxdigit((unsigned char)line[0])) {
            RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseBody: Invalid chunk size\n");
            return RC_InvalidDataFormat;
        }
        unsigned long long size = std::strtoull(line.c_str(), nullptr, 16);
        if (size > kMaxBodySize || r.body.size() + size > kMaxBodySize) {
            RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseBody: Chunk size %llu too large\n", size);
            return RC_InvalidDataFormat;
        }
        if (size == 0)
            break;
        size_t at = r.body.size();
        r.body.resize(at + (size_t)size);
        if (int rc = readExactly(r.body, at, (size_t)size)) {
            RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseBody: Socket read failed\n");
            return rc;
        }
        if (int rc = readLine(line, "HttpClient::ReceiveResponseBody: Socket read failed"))
            return rc;
        if (!blankLine(line)) {
            RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseBody: Chunk data not followed by a line end\n");
            return RC_InvalidDataFormat;
        }
    }
    // Trailer fields, up to the empty line, are read and dropped.
    for (;;) {
        if (int rc = readLine(line, "HttpClient::ReceiveResponseBody: Socket read failed"))
            return rc;
        if (blankLine(line))
            return RC_Success;
    }
}

// The comma-separated items of every field `name`, in order, each without
// its surrounding blanks.
std::vector<std::string> fieldItems(const HttpHeaderList &headers, const char *name) {
    std::vector<std::string> list;
    for (size_t i = headers.Find(0, name); i < headers.Count(); i = headers.Find(i + 1, name)) {
        const std::string &v = headers.At(i).second;
        size_t pos = 0;
        while (pos <= v.size()) {
            size_t comma = std::min(v.find(',', pos), v.size());
            size_t b = pos, e = comma;
            while (b < e && (v[b] == ' ' || v[b] == '\t'))
                ++b;
            while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t'))
                --e;
            if (e > b)
                list.push_back(v.substr(b, e - b));
            pos = comma + 1;
        }
    }
    return list;
}

// True when the transfer codings, all fields joined, are exactly chunked;
// `codings` receives the joined list.
bool onlyChunked(const HttpHeaderList &headers, std::string &codings) {
    const std::vector<std::string> list = fieldItems(headers, "Transfer-Encoding");
    for (const auto &c : list)
        codings += (codings.empty() ? "" : ", ") + c;
    return list.size() == 1 && sameName(list[0], "chunked");
}

// True when the answer keeps its connection for the next one: HTTP/1.1
// unless it says close, HTTP/1.0 only when it says keep-alive.
bool keepsConnection(const HttpHeaderList &headers, bool http10) {
    bool close = false, keepAlive = false;
    for (const auto &item : fieldItems(headers, "Connection")) {
        close = close || sameName(item, "close");
        keepAlive = keepAlive || sameName(item, "keep-alive");
    }
    return !close && (!http10 || keepAlive);
}

int HttpClientImpl::receiveBody(HttpResponse &r) {
    const int status = r.statusCode;
    const bool noBody = headRequest_ || status < 200 || status == 204 || status == 304;
    if (noBody) {
        // Such answers never carry a body, whatever their headers announce.
    } else if (r.headers.Find(0, "Transfer-Encoding") < r.headers.Count()) {
        std::string codings;
        if (!onlyChunked(r.headers, codings)) {
            RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseBody: Unsupported transfer coding \"%s\"\n",
                    codings.c_str());
            return RC_InvalidDataFormat;
        }
        if (int rc = receiveChunks(r))
            return rc;
    } else if (r.headers.Find(0, "Content-Length") < r.headers.Count()) {
        const std::string cl = r.headers.Get("Content-Length");
        unsigned long long length = std::strtoull(cl.c_str(), nullptr, 10);
        if (length > kMaxBodySize) {
            RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseBody: Content-Length %llu too large\n", length);
            return RC_InvalidDataFormat;
        }
        if (length > 0) {
            r.body.resize((size_t)length);
            int rc = readExactly(r.body, 0, (size_t)length);
            if (rc) {
                RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseBody: Socket read failed\n");
                return rc;
            }
        }
    } else if (keepsConnection(r.headers, http10_)) {
        // Neither length nor chunks on a kept connection: no body. What
        // follows the headers is not framed, so the connection is not used
        // for another answer. A success that bytes already follow has a
        // body that cannot be told: it fails rather than lose it.
        unframed_ = true;
        if (status <= 299 && socket_.HasInput()) {
            RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseBody: Bytes follow a %d answer that frames no body\n",
                    status);
            return RC_InvalidDataFormat;
        }
    } else if (int rc = readUntilClose(r.body)) {
        // An error status (any but 2xx) stands with the body read when the
        // time ends it; a success body may be cut short, so it fails.
        if (rc == RC_IoError && status > 299 && timeUp()) {
            RfDebug(LOG_VERBOSE, "HttpClient::ReceiveResponseBody: Body of the %d answer ended by the time-out\n",
                    status);
        } else {
            if (rc != RC_InvalidDataFormat)
                RfDebug(LOG_ERROR, "HttpClient::ReceiveResponseBody: Socket read failed\n");
            return rc;
        }
    }
    RfDebug(LOG_VERBOSE, "HttpClient::ReceiveResponseBody: Received %lu bytes\n", (unsigned long)r.body.size());
    return RC_Success;
}

} // namespace

HttpClient::HttpClient() : impl_(new HttpClientImpl()) {}
HttpClient::~HttpClient() { delete impl_; }

} // namespace qarnsrv
