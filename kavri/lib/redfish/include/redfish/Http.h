#pragma once
// HTTP records shared by both transports, and the blocking HTTP/1.1 client
// with its TLS socket.
#include "redfish/CredentialSources.h"
#include "redfish/Url.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qarnsrv {

using HeaderPair = std::pair<std::string, std::string>;

class HttpHeaderList {
public:
    void Add(const std::string &name, const std::string &value);
    void Set(const std::string &name, const std::string &value, bool replace);
    std::string Get(const std::string &name) const;
    // Index of the first header at or after `position` with that name; Count() when none.
    size_t Find(size_t position, const std::string &name) const;
    void Merge(const HttpHeaderList &other);
    void Clear() { items_.clear(); }
    size_t Count() const { return items_.size(); }
    const HeaderPair &At(size_t i) const { return items_[i]; }
    size_t TextSize() const;
    void AppendText(std::string &out) const;

private:
    std::vector<HeaderPair> items_;
};

struct HttpRequest {
    std::string method, path;
    HttpHeaderList headers;
    std::string body;
};

struct HttpResponse {
    int32_t statusCode = 0;
    std::string statusText;
    HttpHeaderList headers;
    std::string body;
    int32_t resultCode = 0;
    HttpResponse() = default;
    HttpResponse(const HttpResponse &o) = default;
    HttpResponse &operator=(const HttpResponse &o); // keeps resultCode
};

// Largest body the client accepts; larger announced sizes fail with -3.
constexpr uint64_t kMaxBodySize = 0x4000000;
// Longest response line (status, header, chunk size or trailer) the client
// accepts, line end not counted; longer lines fail with -3.
constexpr size_t kMaxLineLength = 0x10000;

// Longest wait for the peer on an open connection (each write, and all the
// reads of one reply together); the time scale leaves it whole. Its expiry
// fails the request with -13, but ends a body without length under an error
// status as that status with the body read so far.
constexpr std::chrono::milliseconds kReadTimeout{120000};

class NetSocket {
public:
    class ImplBase {
    public:
        virtual ~ImplBase() = default;
        virtual bool IsConnected() = 0;
        virtual int Close() = 0;
        virtual int Connect(const char *host, unsigned port, bool tls, const CREDENTIAL_CONTEXT *credentials) = 0;
        virtual int Read(void *buffer, unsigned size, size_t *count) = 0;
        virtual int ReadLine(char *buffer, unsigned size, size_t *count) = 0;
        virtual int ReadLine(std::string &line) = 0;
        virtual int Write(const void *data, unsigned length) = 0;
        virtual int WriteString(const char *text) = 0;
        virtual int Flush() = 0;
        // Bounds each following read to `limit` (real time, at least 1 ms).
        virtual void SetReadLimit(std::chrono::milliseconds limit) = 0;
        // True when bytes of the peer's wait to be read, without waiting.
        virtual bool HasInput() = 0;
        // Waits up to `limit` for the peer's next bytes; false when a stop
        // ended the wait first.
        virtual bool AwaitInput(std::chrono::milliseconds limit) = 0;
    };
    NetSocket();
    ~NetSocket();
    NetSocket(const NetSocket &) = delete;
    NetSocket &operator=(const NetSocket &) = delete;
    bool IsConnected() { return impl_->IsConnected(); }
    int Close() { return last_ = impl_->Close(); }
    int Connect(const char *host, unsigned port, bool tls, const CREDENTIAL_CONTEXT *c) {
        return last_ = impl_->Connect(host, port, tls, c);
    }
    int Read(void *b, unsigned n, size_t *count) { return last_ = impl_->Read(b, n, count); }
    int ReadLine(char *b, unsigned n, size_t *count) { return last_ = impl_->ReadLine(b, n, count); }
    int ReadLine(std::string &line) { return last_ = impl_->ReadLine(line); }
    int Write(const void *d, unsigned n) { return last_ = impl_->Write(d, n); }
    int WriteString(const char *t) { return last_ = impl_->WriteString(t); }
    int Flush() { return last_ = impl_->Flush(); }
    void SetReadLimit(std::chrono::milliseconds limit) { impl_->SetReadLimit(limit); }
    bool HasInput() { return impl_->HasInput(); }
    bool AwaitInput(std::chrono::milliseconds limit) { return impl_->AwaitInput(limit); }
    int LastResult() const { return last_; }

private:
    ImplBase *impl_;
    int last_ = 0;
};

class HttpClient {
public:
    class ImplBase {
    public:
        virtual ~ImplBase() = default;
        virtual int UseCredentials(const CREDENTIALS *credentials) = 0;
        virtual int Connect(const URL &url) = 0;
        virtual int Close() = 0;
        virtual int SetHeader(const std::string &name, const std::string &value) = 0;
        virtual int SendRequest(const HttpRequest &request) = 0;
        virtual int ReceiveResponse(HttpResponse &response) = 0;
    };
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;
    int UseCredentials(const CREDENTIALS *c) { return last_ = impl_->UseCredentials(c); }
    int Connect(const URL &url) { return last_ = impl_->Connect(url); }
    int Close() { return last_ = impl_->Close(); }
    int SetHeader(const std::string &n, const std::string &v) { return last_ = impl_->SetHeader(n, v); }
    int SendRequest(const HttpRequest &r) { return last_ = impl_->SendRequest(r); }
    int ReceiveResponse(HttpResponse &r) { return last_ = impl_->ReceiveResponse(r); }
    int LastResult() const { return last_; }
    void SetLastResult(int rc) { last_ = rc; }

private:
    ImplBase *impl_;
    int last_ = 0;
};

} // namespace qarnsrv
