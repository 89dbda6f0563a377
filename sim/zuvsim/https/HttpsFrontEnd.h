#pragma once
// HTTPS listener of the simulated controller. It accepts TLS connections on a
// loopback address only, reads HTTP/1.1 requests, hands them to the Redfish
// core and writes the answers back, shaped by a few knobs that tests set.
#include "RedfishCore.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuvsim {

struct HttpsOptions {
    std::string address = "127.0.0.1"; // must lie in 127.0.0.0/8
    unsigned port = 0;                 // 0: any free port
    std::string certFile;              // PEM server certificate (chain)
    std::string keyFile;               // PEM private key
    bool tls = true;                   // false: plain HTTP (for tests of the client's http path)
    std::string clientCaFile;          // when set, client certificates issued by this CA are asked for;
                                       // the request then carries kClientCertHeader with their subject
};

class HttpsFrontEnd {
public:
    HttpsFrontEnd(RedfishCore &core, HttpsOptions options);
    ~HttpsFrontEnd();
    HttpsFrontEnd(const HttpsFrontEnd &) = delete;
    HttpsFrontEnd &operator=(const HttpsFrontEnd &) = delete;

    // Binds and starts serving; false with `error` set when that fails
    // (also for an address outside 127.0.0.0/8).
    bool start(std::string &error);
    void stop();
    unsigned port() const { return port_; }

    // Control commands "https.*": keepalive on|off, chunked on|off, http10 on|off,
    // shortbody on|off, hugelength on|off, closebody on|off|unclean, coding LIST|off,
    // trailers on|off, longheader N|off, hostcheck on|off, connections, raw (last
    // request text), rawcount, sni (server name of the last connection, "-" for
    // none), clear. See README.md.
    std::string control(const std::string &command, const std::string &args, bool &handled);

private:
    void acceptLoop();
    void serve(int fd);
    // The answer's text as the knobs frame it; `closeAfter` tells whether the
    // connection ends after it.
    std::string render(const HttpResponse &resp, bool headRequest, bool &closeAfter);

    RedfishCore &core_;
    HttpsOptions opt_;
    void *ctx_ = nullptr; // SSL_CTX
    int listenFd_ = -1;
    unsigned port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> openFds_;
    // knobs
    std::atomic<bool> keepAlive_{true}, chunked_{false}, http10_{false}, shortBody_{false}, hugeLength_{false};
    std::atomic<bool> trailers_{false}, hostCheck_{false};
    std::atomic<int> closeBody_{
        0}; // 1: bodies end by closing, 2: also without TLS close notify, 3: no length, connection held
    std::atomic<size_t> longHeader_{0}; // length of an added header line, 0: none
    std::string coding_;                // Transfer-Encoding sent; empty: none (or chunked_)
    std::atomic<int> connections_{0};
    std::vector<std::string> raw_; // raw request texts, in order
    std::vector<std::string> sni_; // server name of each TLS connection ("-": none)
};

// Header the front end adds (and strips from what clients send) to name the
// subject of a verified client certificate.
extern const char kClientCertHeader[];

// True when a dotted IPv4 text lies in 127.0.0.0/8.
bool isLoopbackAddress(const std::string &address);

} // namespace zuvsim
