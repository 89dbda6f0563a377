#include "TaskQueue.h"

#include "RestCollectionConstants.h"

#include <sstream>

namespace zuvsim {

HttpResponse TaskQueue::get(const HttpRequest &req) const {
    const size_t q = req.target.find('?');
    const std::string id = req.target.substr(0, q);
    const bool expanded = q != std::string::npos && req.target.find("$expand", q) != std::string::npos;
    std::string base = id;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string body = "{\"@odata.id\":\"" + id + "\",\"Members\":[";
    for (size_t i = 0; i < states_.size(); ++i) {
        body += i ? "," : "";
        body += "{\"@odata.id\":\"" + base + "/" + std::to_string(i + 1) + "\"";
        if (expanded)
            body += ",\"Id\":\"" + std::to_string(i + 1) + "\",\"State\":\"" + states_[i] + "\"";
        body += "}";
    }
    body += "],\"" + std::string(restconst::kMembersCount) + "\":" + std::to_string(states_.size()) + "}";
    if (expanded && cutExpanded_)
        body.resize(body.size() / 2);
    HttpResponse r;
    r.status = 200;
    r.reason = reasonPhrase(200);
    r.setHeader("Content-Type", "application/json");
    r.body = body;
    return r;
}

bool TaskQueue::control(const std::string &verb, const std::string &args, std::string &reply) {
    std::istringstream in(args);
    if (verb == "taskqueue") {
        states_.clear();
        for (std::string s; in >> s;)
            states_.push_back(s);
        reply = "ok\n";
        return true;
    }
    if (verb == "taskqueue.expand") {
        std::string v;
        in >> v;
        cutExpanded_ = v == "cut";
        reply = "ok\n";
        return true;
    }
    return false;
}

} // namespace zuvsim
