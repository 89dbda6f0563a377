#include "RedfishCore.h"

#include "RedfishNames.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <iterator>
#include <random>
#include <sstream>

namespace zuvsim {

namespace {
const char *kSessions = "/redfish/v1/sessionservice/sessions";
const char *kAppAccounts = "/redfish/v1/accountservice/oem/dunmar/appaccounts";

std::string lower(std::string s) {
    for (auto &c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

std::string normalisedPath(const std::string &target) {
    std::string p = target.substr(0, target.find('?'));
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return lower(p);
}

std::string jsonString(const std::string &s) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    w.String(s.c_str(), (rapidjson::SizeType)s.size());
    return sb.GetString();
}

HttpResponse json(int status, const std::string &body) { return jsonResponse(status, body); }

HttpResponse error(int status, const std::string &messageId, const std::string &message) {
    if (status == 204) {
        HttpResponse r;
        r.status = 204;
        r.reason = reasonPhrase(204);
        return r;
    }
    return json(status, "{\"error\":{\"code\":\"Base.1.0.GeneralError\",\"message\":" + jsonString(message) +
                            ",\"@Message.ExtendedInfo\":[{\"MessageId\":" + jsonString(messageId) +
                            ",\"Message\":" + jsonString(message) + ",\"Severity\":\"Critical\"}]}}");
}

std::string member(const rapidjson::Document &d, const char *name, bool *present = nullptr) {
    if (present)
        *present = false;
    if (!d.IsObject())
        return std::string();
    auto it = d.FindMember(name);
    if (it == d.MemberEnd() || !it->value.IsString())
        return std::string();
    if (present)
        *present = true;
    return std::string(it->value.GetString(), it->value.GetStringLength());
}
} // namespace

RedfishCore::RedfishCore() : tokenSeed_(std::random_device{}()) {}

std::string RedfishCore::newToken() {
    static const char hex[] = "0123456789abcdef";
    std::mt19937_64 gen(tokenSeed_ ^ std::random_device{}());
    tokenSeed_ = gen();
    std::string t;
    for (int i = 0; i < 32; ++i)
        t += hex[gen() & 15];
    return t;
}

void RedfishCore::addSessionToken(const std::string &token) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_[std::to_string(nextSession_++)] = token;
}

void RedfishCore::removeSessionToken(const std::string &token) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->second == token ? sessions_.erase(it) : std::next(it);
}

bool RedfishCore::authorised(const HttpRequest &req) const {
    const std::string token = req.header("X-Auth-Token");
    if (token.empty())
        return false;
    for (const auto &s : sessions_)
        if (s.second == token)
            return true;
    return false;
}

HttpResponse RedfishCore::handle(const HttpRequest &req, Transport via) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(std::string(via == Transport::Blob ? "blob" : "vnic") + " " + req.method + " " + req.target);
    if (forced_.count > 0) {
        --forced_.count;
        HttpResponse r = error(forced_.status, "Base.1.0.Forced", "Forced status " + std::to_string(forced_.status));
        if (!forced_.location.empty())
            r.setHeader("Location", forced_.location);
        return r;
    }
    if (req.method == "HEAD") {
        // Answered as GET; the front end leaves the body out.
        HttpRequest get = req;
        get.method = "GET";
        return route(get, normalisedPath(req.target), via);
    }
    return route(req, normalisedPath(req.target), via);
}

HttpResponse RedfishCore::route(const HttpRequest &req, const std::string &path, Transport via) {
    // The host channel authenticates its own users; unless told otherwise a
    // request that comes through it needs no session of its own.
    const bool channelTrusted = via == Transport::Blob && !requireBlobToken_;
    const std::string &m = req.method;
    if (m == "GET" && path == "/redfish/v1" && resources_.count(path))
        return json(200, resources_[path]);
    if (m == "GET" && path == "/redfish/v1")
        return json(200, "{\"@odata.id\":\"/redfish/v1/\",\"Id\":\"RootService\",\"Name\":\"Root Service\","
                         "\"RedfishVersion\":\"1.15.0\",\"Oem\":{\"Dunmar\":{\"Moniker\":{\"PRODGEN\":" +
                             jsonString(prodgen_) +
                             "}}},\"SessionService\":{\"@odata.id\":"
                             "\"/redfish/v1/SessionService\"}}");
    if (path == kSessions && m == "POST") {
        rapidjson::Document d;
        d.Parse(req.body.c_str(), req.body.size());
        if (d.HasParseError() || !d.IsObject())
            return error(400, "Base.1.0.MalformedJSON", "The request body was malformed JSON.");
        bool hasUser = false, hasApp = false;
        const std::string user = member(d, "UserName", &hasUser);
        const std::string appToken = member(d, "AppToken", &hasApp);
        bool ok = false;
        if (hasUser && channelTrusted) {
            ok = true;
        } else if (hasUser) {
            auto it = users_.find(user);
            ok = it != users_.end() && it->second == member(d, "Password");
        } else if (hasApp) {
            const std::string hostAppId = member(d, "HostAppId");
            for (const auto &a : appAccounts_)
                if (a.second.hostAppId == hostAppId && a.second.token == appToken && !appToken.empty())
                    ok = true;
        }
        if (!ok)
            return error(401, "Base.1.0.NoValidSession", "Login failed: invalid credentials.");
        const std::string id = std::to_string(nextSession_++);
        const std::string token = newToken();
        sessions_[id] = token;
        lastToken_ = token;
        HttpResponse r =
            json(201, "{\"@odata.id\":\"/redfish/v1/SessionService/Sessions/" + id + "\",\"Id\":\"" + id + "\"}");
        r.setHeader("X-Auth-Token", token);
        r.setHeader("Location", "/redfish/v1/SessionService/Sessions/" + id);
        return r;
    }
    if (path == "/html/login_cert.html" && m == "GET") {
        // The HTTPS front end names the subject of a verified client certificate.
        const std::string subject = via == Transport::Vnic ? req.header("X-Zuvsim-Client-Cert") : std::string();
        if (subject.empty())
            return error(401, "Base.1.0.NoValidSession", "A client certificate is required.");
        const std::string id = "Cert" + std::to_string(nextSession_++);
        const std::string token = newToken();
        sessions_[lower(id)] = token;
        lastToken_ = token;
        HttpResponse r = json(200, "{\"User\":" + jsonString(subject) + "}");
        r.setHeader("X-Auth-Token", token);
        r.setHeader("Location", "/redfish/v1/SessionService/Sessions/" + id);
        return r;
    }
    if (!channelTrusted && !authorised(req))
        return error(401, "Base.1.0.NoValidSession", "There is no valid session established with the implementation.");
    if (path.rfind(std::string(kSessions) + "/", 0) == 0 && m == "DELETE") {
        const std::string id = path.substr(std::string(kSessions).size() + 1);
        if (sessions_.erase(id) == 0)
            return error(404, "Base.1.0.ResourceMissingAtURI", "The session " + id + " was not found.");
        return json(200, "{}");
    }
    if (path == kAppAccounts && m == "GET") {
        std::string body = "{\"@odata.id\":\"/redfish/v1/AccountService/Oem/Dunmar/AppAccounts/\",\"Members\":[";
        bool first = true;
        for (const auto &a : appAccounts_) {
            if (!first)
                body += ",";
            first = false;
            body += "{\"Id\":" + jsonString(a.first) + ",\"HostAppId\":" + jsonString(a.second.hostAppId) +
                    ",\"HostAppName\":" + jsonString(a.second.hostAppName) + "}";
        }
        body += "],\"" + std::string(kMembersCount) + "\":" + std::to_string(appAccounts_.size()) + "}";
        return json(200, body);
    }
    if (path == kAppAccounts && m == "POST") {
        rapidjson::Document d;
        d.Parse(req.body.c_str(), req.body.size());
        bool hasId = false, hasName = false;
        const std::string hostAppId = member(d, "HostAppId", &hasId);
        const std::string hostAppName = member(d, "HostAppName", &hasName);
        if (d.HasParseError() || !hasId || !hasName)
            return error(400, "Base.1.0.PropertyMissing", "HostAppId and HostAppName are required.");
        for (const auto &a : appAccounts_)
            if (a.second.hostAppId == hostAppId)
                return error(409, "Base.1.0.ResourceAlreadyExists", "The app account already exists.");
        const std::string id = std::to_string(nextAccount_++);
        AppAccount acc{hostAppId, hostAppName, newToken()};
        appAccounts_[id] = acc;
        HttpResponse r = json(201, "{\"Id\":" + jsonString(id) + ",\"HostAppId\":" + jsonString(hostAppId) +
                                       ",\"HostAppName\":" + jsonString(hostAppName) + "}");
        if (!noAppTokenHeader_)
            r.setHeader("X-Auth-AppToken", acc.token);
        r.setHeader("Location", "/redfish/v1/AccountService/Oem/Dunmar/AppAccounts/" + id);
        return r;
    }
    if (path.rfind(std::string(kAppAccounts) + "/", 0) == 0 && m == "DELETE") {
        const std::string id = path.substr(std::string(kAppAccounts).size() + 1);
        if (appAccounts_.erase(id) == 0)
            return error(404, "Base.1.0.ResourceMissingAtURI", "The app account " + id + " was not found.");
        return json(200, "{}");
    }
    if (HttpResponse r; taskQueue_.handle(req, path, r))
        return r;
    if (HttpResponse r; service_.handle(req, path, r))
        return r;
    if (m == "GET") {
        auto it = resources_.find(path);
        if (it != resources_.end()) {
            HttpResponse r = json(200, it->second);
            auto tag = etags_.find(path);
            if (tag != etags_.end())
                r.setHeader(tag->second.first, tag->second.second);
            return r;
        }
    } else if (m == "POST" || m == "PATCH" || m == "PUT") {
        lastBodies_[path] = req.body;
        if (m != "POST")
            resources_[path] = req.body;
        return json(200, req.body.empty() ? "{}" : req.body);
    } else if (m == "DELETE") {
        if (resources_.erase(path))
            return json(200, "{}");
    }
    return error(404, "Base.1.0.ResourceMissingAtURI", "The resource at the URI " + req.target + " was not found.");
}

std::string RedfishCore::control(const std::string &command, const std::string &args, bool &handled) {
    handled = command.rfind("redfish.", 0) == 0;
    if (!handled)
        return std::string();
    std::lock_guard<std::mutex> lock(mutex_);
    std::istringstream in(args);
    const std::string verb = command.substr(8);
    if (verb.rfind("svc.", 0) == 0)
        return service_.control(verb.substr(4), args);
    if (verb.rfind("tq.", 0) == 0)
        return taskQueue_.control(verb.substr(3), args);
    if (verb == "log") {
        std::string out;
        for (const auto &l : log_)
            out += l + "\n";
        return out;
    }
    if (verb == "user") {
        std::string name, password;
        in >> name >> password;
        users_[name] = password;
        return "ok\n";
    }
    if (verb == "force") {
        Forced f;
        in >> f.status;
        if (!(in >> f.count))
            f.count = 1;
        in >> f.location;
        forced_ = f;
        return "ok\n";
    }
    if (verb == "expire") {
        sessions_.clear();
        return "ok\n";
    }
    if (verb == "sessions")
        return std::to_string(sessions_.size()) + "\n";
    if (verb == "token")
        return lastToken_ + "\n";
    if (verb == "resource") {
        std::string path;
        in >> path;
        std::string rest;
        std::getline(in, rest);
        size_t b = rest.find_first_not_of(' ');
        resources_[normalisedPath(path)] = b == std::string::npos ? "" : rest.substr(b);
        return "ok\n";
    }
    if (verb == "etag") {
        std::string path, name, value;
        in >> path >> name;
        std::getline(in, value);
        const size_t b = value.find_first_not_of(' ');
        if (name.empty())
            etags_.erase(normalisedPath(path));
        else
            etags_[normalisedPath(path)] = {name, b == std::string::npos ? std::string() : value.substr(b)};
        return "ok\n";
    }
    if (verb == "body") {
        std::string path;
        in >> path;
        auto it = lastBodies_.find(normalisedPath(path));
        return it == lastBodies_.end() ? std::string() : it->second;
    }
    if (verb == "appaccount") {
        std::string id;
        AppAccount a;
        in >> id >> a.hostAppId >> a.hostAppName >> a.token;
        if (a.token.empty())
            a.token = newToken();
        appAccounts_[id] = a;
        return "ok\n";
    }
    if (verb == "appaccounts") {
        std::string out;
        for (const auto &a : appAccounts_)
            out += a.first + " " + a.second.hostAppId + " " + a.second.hostAppName + "\n";
        return out;
    }
    if (verb == "apptoken") {
        std::string id;
        in >> id;
        auto it = appAccounts_.find(id);
        return it == appAccounts_.end() ? std::string("\n") : it->second.token + "\n";
    }
    if (verb == "noapptokenheader") {
        std::string v;
        in >> v;
        noAppTokenHeader_ = v == "on";
        return "ok\n";
    }
    if (verb == "requireblobtoken") {
        std::string v;
        in >> v;
        requireBlobToken_ = v == "on";
        return "ok\n";
    }
    if (verb == "prodgen") {
        in >> prodgen_;
        return "ok\n";
    }
    return "error: unknown command " + command + "\n";
}

} // namespace zuvsim
