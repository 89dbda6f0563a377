/*
 * Serves Redfish over TLS or plain HTTP on a loopback address, with framing that can be bent on
 * purpose to exercise a client. start() opens the listener and runs acceptLoop(), which gives each
 * connection a thread in serve(); that thread reads requests, passes them to the core and sends
 * what render() frames. control() changes the knobs while connections are live: simple ones are
 * atomics, while mutex_ guards coding_, the logs and the lists of sockets and threads. stop()
 * shuts sockets down to wake blocked threads, joins them and then frees the TLS context; it is
 * final, as stopping_ is not reset.
 */
#include "HttpsFrontEnd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <strings.h>

namespace zuvsim {

const char kClientCertHeader[] = "X-Zuvsim-Client-Cert";

bool isLoopbackAddress(const std::string &address) {
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1)
        return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

HttpsFrontEnd::HttpsFrontEnd(RedfishCore &core, HttpsOptions options) : core_(core), opt_(std::move(options)) {}

HttpsFrontEnd::~HttpsFrontEnd() { stop(); }

bool HttpsFrontEnd::start(std::string &error) {
    if (!isLoopbackAddress(opt_.address)) {
        error = "address is not a loopback address: " + opt_.address;
        return false;
    }
    if (opt_.tls) {
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx) {
            error = "SSL_CTX_new failed";
            return false;
        }
        if (SSL_CTX_use_certificate_chain_file(ctx, opt_.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, opt_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(ctx);
            error = "cannot load certificate or key";
            return false;
        }
        if (!opt_.clientCaFile.empty()) {
            if (SSL_CTX_load_verify_locations(ctx, opt_.clientCaFile.c_str(), nullptr) != 1) {
                SSL_CTX_free(ctx);
                error = "cannot load the client CA";
                return false;
            }
            // Without SSL_VERIFY_FAIL_IF_NO_PEER_CERT a client that sends no certificate is still
            // accepted; one whose certificate does not verify fails the handshake.
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        }
        ctx_ = ctx;
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)opt_.port);
    inet_pton(AF_INET, opt_.address.c_str(), &sa.sin_addr);
    if (bind(listenFd_, (sockaddr *)&sa, sizeof sa) != 0 || listen(listenFd_, 16) != 0) {
        error = std::string("bind/listen failed: ") + std::strerror(errno);
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // Port 0 lets the kernel choose, so the real port is read back. This precedes the accept
    // thread because serve() reads port_ without a lock.
    socklen_t len = sizeof sa;
    getsockname(listenFd_, (sockaddr *)&sa, &len);
    port_ = ntohs(sa.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void HttpsFrontEnd::stop() {
    // Only the first call does the work, so the destructor may follow an explicit stop().
    if (stopping_.exchange(true))
        return;
    // shutdown() wakes the blocked accept4(); the descriptor is closed after the join, so its
    // number cannot be reused while acceptLoop() still uses it.
    if (listenFd_ >= 0)
        shutdown(listenFd_, SHUT_RDWR);
    if (acceptThread_.joinable())
        acceptThread_.join();
    if (listenFd_ >= 0)
        close(listenFd_);
    listenFd_ = -1;
    // No worker can be added once the accept thread is gone. The list is swapped out and joined
    // without the lock, since serve() takes mutex_ before it ends and would otherwise deadlock
    // with this thread.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : openFds_)
            shutdown(fd, SHUT_RDWR);
        workers.swap(workers_);
    }
    for (auto &t : workers)
        if (t.joinable())
            t.join();
    if (ctx_)
        SSL_CTX_free((SSL_CTX *)ctx_);
    ctx_ = nullptr;
}

void HttpsFrontEnd::acceptLoop() {
    while (!stopping_) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // On Linux accept4() reports EINVAL once the listener is shut down. Other errors, such
            // as an aborted connection, end only this attempt.
            if (stopping_ || errno == EINVAL || errno == EBADF)
                return;
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            close(fd);
            return;
        }
        ++connections_;
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

namespace {
std::string lower(std::string s) {
    for (auto &c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

// The names of a Transfer-Encoding list, lower-cased and trimmed.
std::vector<std::string> codingNames(const std::string &list) {
    std::vector<std::string> names;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
        if (b != std::string::npos)
            names.push_back(lower(item.substr(b, e - b + 1)));
    }
    return names;
}

std::string gzipped(const std::string &data) {
    z_stream z{};
    // Adding 16 to the window bits selects the gzip format instead of zlib's own. The
    // deflateBound() buffer lets a single deflate() call with Z_FINISH complete.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, (uLong)data.size()), '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// True when a Host value "name[:port]" names `port`; without a port it
// stands for 443.
bool hostNamesPort(const std::string &host, unsigned port) {
    // A colon separates the port only when it follows any closing bracket: in [::1] the last colon
    // belongs to the address, in [::1]:8443 it starts the port.
    const size_t bracket = host.rfind(']'), colon = host.rfind(':');
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    const std::string name = hasPort ? host.substr(0, colon) : host;
    const std::string portText = hasPort ? host.substr(colon + 1) : std::string();
    if (name.empty())
        return false;
    // Compared as text, so 08443 does not match 8443; an empty port, as in "host:", counts as
    // none.
    return portText.empty() ? port == 443 : portText == std::to_string(port);
}

// Status line and headers, without Content-Length and Transfer-Encoding.
std::string head(const HttpResponse &r) {
    std::string out = r.version + " " + std::to_string(r.status) + " " + r.reason + "\r\n";
    for (const auto &kv : r.headers)
        if (strcasecmp(kv.first.c_str(), "Content-Length") != 0 &&
            strcasecmp(kv.first.c_str(), "Transfer-Encoding") != 0)
            out += kv.first + ": " + kv.second + "\r\n";
    return out;
}

struct Conn {
    int fd;
    SSL *ssl;
    int read(char *buf, int n) { return ssl ? SSL_read(ssl, buf, n) : (int)::recv(fd, buf, n, 0); }
    bool write(const std::string &s) {
        size_t off = 0;
        // A send may take only part of the data, so the loop goes on from off until the rest is
        // out.
        while (off < s.size()) {
            int n = ssl ? SSL_write(ssl, s.data() + off, (int)(s.size() - off))
                        : (int)::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += (size_t)n;
        }
        return true;
    }
};
} // namespace

// Picks the first framing that applies: no body, a body without length on a held connection, a
// body ended by closing, plain serialize(), then a transfer coding. closeAfter starts from
// keepAlive_, and the two forms without a length override it.
std::string HttpsFrontEnd::render(const HttpResponse &resp, bool headRequest, bool &closeAfter) {
    std::string coding, trailers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        coding = !coding_.empty() ? coding_ : chunked_ ? std::string("chunked") : std::string();
    }
    if (trailers_)
        trailers = "X-Checksum: none\r\nX-Trailer-Note: " + std::string(100, 't') + "\r\n";
    const bool noBody = headRequest || resp.status < 200 || resp.status == 204 || resp.status == 304;
    const int closeBody = closeBody_;
    closeAfter = !keepAlive_;
    if (noBody) {
        // Such answers end with their headers; a HEAD or 304 still tells the
        // length or coding a body would have had.
        std::string out = head(resp);
        if (closeBody == 0 && (headRequest || resp.status == 304))
            out += coding.empty() ? "Content-Length: " + std::to_string(resp.body.size()) + "\r\n"
                                  : "Transfer-Encoding: " + coding + "\r\n";
        return out + "\r\n";
    }
    if (closeBody == 3) {
        // No length, yet the connection is kept: the body never ends.
        closeAfter = false;
        return head(resp) + "\r\n" + resp.body;
    }
    if (closeBody) {
        HttpResponse r = resp;
        r.setHeader("Connection", "close");
        closeAfter = true;
        return head(r) + "\r\n" + r.body;
    }
    if (coding.empty())
        return serialize(resp);
    std::string out = head(resp);
    const std::vector<std::string> names = codingNames(coding);
    std::string body = resp.body;
    // Compression comes before chunking because chunked is the last coding in the list and so the
    // outermost.
    if (std::find(names.begin(), names.end(), "gzip") != names.end())
        body = gzipped(body);
    out += "Transfer-Encoding: " + coding + "\r\n\r\n";
    // Several chunks; the first one carries a chunk extension.
    const size_t piece = 4000;
    // A 9000-byte body leaves as chunks of 4000, 4000 and 1000 bytes with size lines
    // fa0;part=first, fa0 and 3e8. An empty body skips the loop and sends just the zero chunk and
    // any trailers.
    for (size_t at = 0; at < body.size(); at += piece) {
        const size_t n = std::min(piece, body.size() - at);
        char size[32];
        std::snprintf(size, sizeof size, "%zx", n);
        out += size + std::string(at == 0 ? ";part=first" : "") + "\r\n" + body.substr(at, n) + "\r\n";
    }
    return out + "0\r\n" + trailers + "\r\n";
}

void HttpsFrontEnd::serve(int fd) {
    // Limits each wait for client data to 30 seconds, so an idle connection does not hold its
    // thread for good.
    timeval tv{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Conn c{fd, nullptr};
    bool unclean = false; // closed without a TLS close notify
    if (ctx_) {
        c.ssl = SSL_new((SSL_CTX *)ctx_);
        SSL_set_fd(c.ssl, fd);
        if (SSL_accept(c.ssl) != 1) {
            // The object is freed here and c.ssl cleared, so the clean-up at done neither sends a
            // close notify nor frees it twice.
            SSL_free(c.ssl);
            c.ssl = nullptr;
            goto done;
        }
    }
    {
        // These locals sit in their own block because goto done may not jump over initialised
        // variables that are still in scope there.
        std::string clientSubject;
        if (c.ssl) {
            const char *sni = SSL_get_servername(c.ssl, TLSEXT_NAMETYPE_host_name);
            std::lock_guard<std::mutex> lock(mutex_);
            sni_.push_back(sni ? sni : "-");
        }
        if (c.ssl) {
            if (X509 *peer = SSL_get1_peer_certificate(c.ssl)) {
                if (SSL_get_verify_result(c.ssl) == X509_V_OK) {
                    char cn[256] = {0};
                    X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn - 1);
                    clientSubject = cn;
                }
                X509_free(peer);
            }
        }
        std::string buffer;
        char chunk[4096];
        bool open = true;
        while (open && !stopping_) {
            HttpRequest req;
            size_t used = 0;
            // parseRequest() is retried after each read until it takes a request, whose length it
            // puts in used. Bytes behind it stay in buffer for the next round, so pipelined
            // requests are not lost.
            while (!parseRequest(buffer, req, &used)) {
                int n = c.read(chunk, sizeof chunk);
                if (n <= 0) {
                    open = false;
                    break;
                }
                buffer.append(chunk, (size_t)n);
            }
            if (!open)
                break;
            {
                // Logged before the headers are edited, so https.raw returns what the client
                // really sent.
                std::lock_guard<std::mutex> lock(mutex_);
                raw_.push_back(buffer.substr(0, used));
            }
            buffer.erase(0, used);
            // The client's own copies go first, in any letter case; the core then sees this header
            // only when the handshake yielded a subject.
            req.headers.erase(std::remove_if(req.headers.begin(), req.headers.end(),
                                             [](const std::pair<std::string, std::string> &h) {
                                                 return strcasecmp(h.first.c_str(), kClientCertHeader) == 0;
                                             }),
                              req.headers.end());
            if (!clientSubject.empty())
                req.headers.emplace_back(kClientCertHeader, clientSubject);
            HttpResponse resp;
            if (hostCheck_ && !hostNamesPort(req.header("Host"), port_)) {
                resp.status = 400;
                resp.reason = reasonPhrase(400);
                resp.setHeader("Content-Type", "application/json");
                resp.body = "{\"error\":{\"code\":\"Base.1.0.GeneralError\",\"message\":\"Host does not name port " +
                            std::to_string(port_) + "\"}}";
            } else {
                resp = core_.handle(req, Transport::Vnic);
            }
            if (http10_)
                resp.version = "HTTP/1.0";
            resp.setHeader("Connection", keepAlive_ ? "Keep-Alive" : "close");
            // n counts the whole line without CRLF: "X-Long: " takes 8 characters, so n = 9 leaves
            // a value of one l. control() refuses 1 to 8, which keeps n - 8 from wrapping.
            if (const size_t n = longHeader_)
                resp.headers.emplace_back("X-Long", std::string(n - 8, 'l'));
            std::string out;
            if (hugeLength_ && closeBody_) {
                // A body one byte past 64 MiB, ended only by the close.
                resp.setHeader("Connection", "close");
                c.write(head(resp) + "\r\n");
                const std::string block(1 << 20, 'h');
                for (int i = 0; i < 64 && c.write(block); ++i) {
                }
                c.write("h");
                break;
            }
            if (shortBody_ || hugeLength_) {
                // Announces more than follows: with a 50-byte body shortbody claims 150 bytes and
                // hugelength 4000000000. If both are set, hugelength wins.
                out = resp.version + " " + std::to_string(resp.status) + " " + resp.reason + "\r\n";
                for (const auto &kv : resp.headers)
                    out += kv.first + ": " + kv.second + "\r\n";
                out += "Content-Length: " +
                       (hugeLength_ ? std::string("4000000000") : std::to_string(resp.body.size() + 100)) + "\r\n\r\n";
                out += resp.body;
                c.write(out);
                break; // the body is cut short by closing the connection
            }
            bool closeAfter = false;
            out = render(resp, req.method == "HEAD", closeAfter);
            if (!c.write(out))
                break;
            if (closeBody_ == 3) {
                // Held open, past the read time-out, until the client goes.
                pollfd p{fd, POLLIN, 0};
                // Wakes every 200 ms to notice stop(). When the client sends or closes, poll()
                // returns and the outer loop goes back to reading.
                while (!stopping_ && ::poll(&p, 1, 200) == 0) {
                }
            }
            if (closeAfter) {
                open = false;
                unclean = closeBody_ == 2;
            }
        }
    }
done:
    if (c.ssl) {
        // Leaving out the close notify shows the client a body ended by a bare TCP close, which
        // TLS cannot tell from truncation.
        if (!unclean)
            SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Removed and closed under one lock, so stop() cannot shut down a number that a new connection
    // has meanwhile received.
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    close(fd);
}

// handled is false for a command without the https. prefix, which is left to the caller; an
// unknown knob under the prefix counts as handled and is answered with an error text.
std::string HttpsFrontEnd::control(const std::string &command, const std::string &args, bool &handled) {
    handled = command.rfind("https.", 0) == 0;
    if (!handled)
        return std::string();
    const std::string knob = command.substr(6);
    const bool on = args == "on" || args == "1" || args == "true";
    std::atomic<bool> *flag = knob == "keepalive"    ? &keepAlive_
                              : knob == "chunked"    ? &chunked_
                              : knob == "http10"     ? &http10_
                              : knob == "shortbody"  ? &shortBody_
                              : knob == "hugelength" ? &hugeLength_
                                                     : nullptr;
    if (flag) {
        *flag = on;
        return "ok\n";
    }
    if (knob == "trailers" || knob == "hostcheck") {
        (knob == "trailers" ? trailers_ : hostCheck_) = on;
        return "ok\n";
    }
    if (knob == "closebody") {
        closeBody_ = args == "hold" ? 3 : args == "unclean" ? 2 : on ? 1 : 0;
        return "ok\n";
    }
    if (knob == "longheader") {
        const unsigned long n = args == "off" ? 0 : std::strtoul(args.c_str(), nullptr, 10);
        if (args != "off" && (n < 9 || n > (1ul << 20)))
            return "error: longheader takes a line length from 9 to 1048576, or off\n";
        longHeader_ = (size_t)n;
        return "ok\n";
    }
    // The knobs above are atomics and need no lock; from here on strings and vectors shared with
    // the workers are used.
    std::lock_guard<std::mutex> lock(mutex_);
    if (knob == "coding") {
        const std::vector<std::string> names = codingNames(args);
        if (args == "off") {
            coding_.clear();
            return "ok\n";
        }
        // chunked must come last because it marks where the body ends: "gzip, chunked" is
        // accepted, "chunked, gzip" refused.
        bool known = !names.empty() && names.back() == "chunked";
        for (size_t i = 0; i + 1 < names.size(); ++i)
            known = known && names[i] == "gzip";
        if (!known)
            return "error: coding takes chunked, optionally after gzip, or off\n";
        coding_ = args;
        return "ok\n";
    }
    if (knob == "connections")
        return std::to_string(connections_.load()) + "\n";
    if (knob == "raw")
        return raw_.empty() ? std::string() : raw_.back();
    if (knob == "sni")
        return sni_.empty() ? std::string("\n") : sni_.back() + "\n";
    if (knob == "rawcount")
        return std::to_string(raw_.size()) + "\n";
    // Empties the logs and the connection count; the knobs keep their settings.
    if (knob == "clear") {
        raw_.clear();
        sni_.clear();
        connections_ = 0;
        return "ok\n";
    }
    return "error: unknown command " + command + "\n";
}

} // namespace zuvsim
