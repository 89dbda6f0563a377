#pragma once
// The Redfish service of the simulated controller: one instance behind every
// front end, so a session made over one transport is the same state the other sees.
#include "HttpMessage.h"

#include <mutex>
#include <string>
#include <vector>

namespace zuvsim {

enum class Transport { Blob, Vnic };

class RedfishCore {
public:
    RedfishCore();

    // Answers one request. Thread-safe.
    HttpResponse handle(const HttpRequest &req, Transport via);

    // Control commands from tests ("redfish.<verb> args..."); sets `handled`
    // and returns the reply text when the command belongs to the core.
    std::string control(const std::string &command, const std::string &args, bool &handled);

    // Requests received so far, one line each: "<transport> <method> <target>".
    std::vector<std::string> requestLog() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
};

} // namespace zuvsim
