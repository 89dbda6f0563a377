#pragma once
// HTTP/1.1 request and response texts as the simulated controller sees them.
#include <string>
#include <utility>
#include <vector>

namespace zuvsim {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string version; // "HTTP/1.1"
    HeaderList headers;
    std::string body;
    // First header of that name (case-insensitive), or empty.
    std::string header(const std::string &name) const;
};

struct HttpResponse {
    int status = 200;
    std::string reason = "OK";
    std::string version = "HTTP/1.1";
    HeaderList headers;
    std::string body;
    void setHeader(const std::string &name, const std::string &value);
    std::string header(const std::string &name) const;
};

// Parses one complete request (head and body by Content-Length, or chunked).
// Returns false when the text is not a complete, well-formed request; `consumed`
// tells how many bytes the request took.
bool parseRequest(const std::string &text, HttpRequest &out, size_t *consumed = nullptr);

// Serialises a response. Content-Length is added unless the response carries
// Transfer-Encoding: chunked, in which case the body is sent as one chunk and
// the closing chunk.
std::string serialize(const HttpResponse &r);

std::string reasonPhrase(int status);

// A response with a JSON body.
HttpResponse jsonResponse(int status, const std::string &body);

} // namespace zuvsim
