#include "RedfishCore.h"

namespace zuvsim {

namespace {
std::string normalisedPath(const std::string &target) {
    std::string p = target.substr(0, target.find('?'));
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    for (auto &c : p)
        c = (char)std::tolower((unsigned char)c);
    return p;
}

HttpResponse json(int status, const std::string &body) {
    HttpResponse r;
    r.status = status;
    r.reason = reasonPhrase(status);
    r.setHeader("Content-Type", "application/json");
    r.body = body;
    return r;
}
} // namespace

RedfishCore::RedfishCore() = default;

HttpResponse RedfishCore::handle(const HttpRequest &req, Transport via) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(std::string(via == Transport::Blob ? "blob" : "vnic") + " " + req.method + " " + req.target);
    const std::string path = normalisedPath(req.target);
    if (req.method == "GET" && path == "/redfish/v1")
        return json(200, "{\"@odata.id\":\"/redfish/v1/\",\"Id\":\"RootService\",\"Name\":\"Root Service\","
                         "\"RedfishVersion\":\"1.15.0\"}");
    return json(404, "{\"error\":{\"code\":\"Base.1.0.ResourceMissingAtURI\",\"message\":\"The resource at the URI " +
                         req.target + " was not found.\"}}");
}

std::string RedfishCore::control(const std::string &command, const std::string &, bool &handled) {
    handled = command.rfind("redfish.", 0) == 0;
    if (!handled)
        return std::string();
    if (command == "redfish.log") {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string out;
        for (const auto &l : log_)
            out += l + "\n";
        return out;
    }
    return "error: unknown command " + command + "\n";
}

std::vector<std::string> RedfishCore::requestLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

} // namespace zuvsim
