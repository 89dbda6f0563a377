#include "ServiceResources.h"

#include "RedfishNames.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zuvsim {

namespace {
const char *kTool = "/redfish/v1/systems/1/qarnkavri";
const char *kAppliance = "/redfish/v1/systems/1/qarnserversettings";
const char *kProviders = "/redfish/v1/providers";
const char *kManagers = "/redfish/v1/managers";
const char *kManager = "/redfish/v1/managers/1";
const char *kMediaCollection = "/redfish/v1/managers/1/virtualmedia";

bool startsWith(const std::string &s, const std::string &p) { return s.compare(0, p.size(), p) == 0; }
bool under(const std::string &path, const char *root) {
    const std::string r(root);
    return path == r || startsWith(path, r + "/");
}

std::string lower(std::string s) {
    for (auto &c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

std::string norm(const std::string &target) {
    std::string p = target.substr(0, target.find('?'));
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return lower(p);
}

std::string write(const rapidjson::Value &v) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    v.Accept(w);
    return sb.GetString();
}

std::string quoted(const std::string &s) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    w.String(s.c_str(), (rapidjson::SizeType)s.size());
    return sb.GetString();
}

HttpResponse answer(int status, const std::string &body, const char *type = "application/json") {
    HttpResponse r;
    r.status = status;
    r.reason = reasonPhrase(status);
    if (!body.empty())
        r.setHeader("Content-Type", type);
    r.body = body;
    return r;
}

HttpResponse failure(int status, const std::string &id, const std::string &message) {
    return answer(status, "{\"error\":{\"code\":\"Base.1.0.GeneralError\",\"message\":" + quoted(message) +
                              ",\"@Message.ExtendedInfo\":[{\"MessageId\":" + quoted(id) + "}]}}");
}

HttpResponse success() { return answer(200, "{\"@Message.ExtendedInfo\":[{\"MessageId\":\"Base.1.0.Success\"}]}"); }

std::string collection(const std::string &id, const std::vector<std::string> &members) {
    std::string out = "{\"@odata.id\":" + quoted(id) + ",\"Members\":[";
    for (size_t i = 0; i < members.size(); ++i)
        out += std::string(i ? "," : "") + "{\"@odata.id\":" + quoted(members[i]) + "}";
    return out + "]," + quoted(kMembersCount) + ":" + std::to_string(members.size()) + "}";
}

bool inflateGzip(const std::string &in, std::string &out) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return false;
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)in.size();
    char buf[16384];
    int rc;
    do {
        z.next_out = (Bytef *)buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            return false;
        }
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

std::string percentDecoded(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) &&
            std::isxdigit((unsigned char)s[i + 2])) {
            out += (char)std::stoi(s.substr(i + 1, 2), nullptr, 16);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string hexDecoded(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}
} // namespace

std::string ServiceResources::currentDateTime() const {
    if (!clockRunning_)
        return dateTime_;
    const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(clockOffset_);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

ServiceResources::ServiceResources() {
    // The appliance's baseline-settings page, as a controller holds it before
    // any appliance asked for an update: no baseline, no schedule, no install
    // type, the install state not yet initialised.
    pages_[std::string(kAppliance) + "/firmwaredriverbaselinesettings"].body =
        "{\"BaselineUri\":\"\",\"EnableZuvQueuedUpdates\":true,"
        "\"InstallState\":{\"AdditionalMessageIDs\":[],\"InstallOrStageOccurredViaMode\":\"\","
        "\"InstalledStateTimestamp\":\"\",\"MessageID\":\"\",\"State\":\"Uninitialized\"},"
        "\"InstallSchedule\":{\"DateTime\":\"\",\"ScheduleOptions\":\"\",\"ScheduleType\":\"\","
        "\"ScheduledDelayedDateTime\":\"\"}}";
    media_[1].types = {"Floppy", "USBStick"};
    media_[1].device = "sdb";
    media_[1].model = "Virtual Floppy";
    media_[2].types = {"CD", "DVD"};
    media_[2].device = "sr0";
    media_[2].model = "Virtual DVD-ROM";
}

namespace {
void makeDirs(const std::string &path) {
    for (size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1))
        ::mkdir(path.substr(0, p).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

void writeText(const std::string &path, const std::string &text) {
    makeDirs(path.substr(0, path.rfind('/')));
    const std::string tmp = path + ".tmp";
    std::ofstream(tmp, std::ios::binary) << text;
    std::rename(tmp.c_str(), path.c_str());
}

bool isCdrom(const std::vector<std::string> &types) {
    for (const auto &t : types)
        if (t == "DVD" || t == "CD")
            return true;
    return false;
}
} // namespace

void ServiceResources::showOnHost(const Media &d) {
    if (hostRoot_.empty() || !vmHost_)
        return;
    std::string content;
    auto it = vmImages_.find(d.image);
    if (it != vmImages_.end()) {
        std::ifstream in(it->second, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        content = all.str();
    }
    writeText(hostRoot_ + "/dev/" + d.device, content);
    writeText(hostRoot_ + "/sys/block/" + d.device + "/device/vendor", vmVendor_ + "\n");
    writeText(hostRoot_ + "/sys/block/" + d.device + "/device/model", d.model + "\n");
    if (isCdrom(d.types))
        writeText(hostRoot_ + "/proc/sys/dev/cdrom/info",
                  "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\ndrive name:\t\t" + d.device +
                      "\ndrive speed:\t\t24\n");
}

void ServiceResources::removeFromHost(const Media &d) {
    if (hostRoot_.empty())
        return;
    ::unlink((hostRoot_ + "/dev/" + d.device).c_str());
    ::unlink((hostRoot_ + "/sys/block/" + d.device + "/device/vendor").c_str());
    ::unlink((hostRoot_ + "/sys/block/" + d.device + "/device/model").c_str());
    ::rmdir((hostRoot_ + "/sys/block/" + d.device + "/device").c_str());
    ::rmdir((hostRoot_ + "/sys/block/" + d.device).c_str());
    if (isCdrom(d.types))
        ::unlink((hostRoot_ + "/proc/sys/dev/cdrom/info").c_str());
}

bool ServiceResources::namespaceExists(const std::string &path) const {
    if (under(path, kAppliance))
        return true;
    for (const auto &p : providers_) {
        rapidjson::Document d;
        d.Parse(p.second.c_str());
        if (!d.IsObject() || !d.HasMember("Resources") || !d["Resources"].IsArray())
            continue;
        for (const auto &r : d["Resources"].GetArray())
            if (r.IsObject() && r.HasMember("href") && r["href"].IsString() && norm(r["href"].GetString()) == kTool)
                return true;
    }
    return false;
}

// The type member a controller gives a provider's namespace page, from the
// Type the provider registered for it: "@odata.type" "#Kavri.v6_2_0.Kavri" on
// the Redfish generation (href under /redfish/), "Type" "Kavri.6.2.0" before it.
std::string ServiceResources::typedPage(const std::string &path, const std::string &body) const {
    rapidjson::Document page;
    page.Parse(body.c_str());
    if (page.HasParseError() || !page.IsObject() || page.HasMember("@odata.type") || page.HasMember("Type"))
        return body;
    for (const auto &p : providers_) {
        rapidjson::Document d;
        d.Parse(p.second.c_str());
        if (!d.IsObject() || !d.HasMember("Resources") || !d["Resources"].IsArray())
            continue;
        for (const auto &r : d["Resources"].GetArray()) {
            if (!r.IsObject() || !r.HasMember("href") || !r["href"].IsString() || !r.HasMember("Type") ||
                !r["Type"].IsString() || norm(r["href"].GetString()) != path)
                continue;
            const std::string href = r["href"].GetString();
            const std::string type = r["Type"].GetString();
            std::string member = "Type", value = type;
            if (startsWith(href, "/redfish/")) {
                member = "@odata.type";
                value = "#" + type + "." + type.substr(0, type.find('.'));
            }
            rapidjson::Value key(member.c_str(), page.GetAllocator());
            rapidjson::Value text(value.c_str(), page.GetAllocator());
            page.AddMember(key, text, page.GetAllocator());
            return write(page);
        }
    }
    return body;
}

HttpResponse ServiceResources::page(const std::string &path) {
    auto it = pages_.find(path);
    if (it == pages_.end())
        return failure(404, "Base.1.0.ResourceMissingAtURI", "The page " + path + " was not found.");
    HttpResponse r = answer(200, typedPage(path, it->second.body));
    r.setHeader("ETag", "W/\"" + std::to_string(it->second.etag) + "\"");
    return r;
}

bool ServiceResources::handle(const HttpRequest &req, const std::string &path, HttpResponse &out) {
    headers_[req.method + " " + path] = req.headers;
    using Group = Served (ServiceResources::*)(const HttpRequest &, const std::string &, HttpResponse &);
    const Group groups[] = {&ServiceResources::scriptedFailure, &ServiceResources::namespacePage,
                            &ServiceResources::schemaStore,     &ServiceResources::providerCollection,
                            &ServiceResources::provider,        &ServiceResources::managerResources,
                            &ServiceResources::virtualMedia,    &ServiceResources::updateRepository};
    for (Group g : groups) {
        const Served served = (this->*g)(req, path, out);
        if (served != Served::kNotMine)
            return served == Served::kAnswered;
    }
    return false;
}

ServiceResources::Served ServiceResources::scriptedFailure(const HttpRequest &req, const std::string &path,
                                                           HttpResponse &out) {
    for (auto it = fails_.begin(); it != fails_.end(); ++it) {
        if (it->method == req.method && it->path == path) {
            out = it->body.empty()
                      ? failure(it->status, "Base.1.0.Refused", "Refused with " + std::to_string(it->status))
                      : answer(it->status, it->body);
            if (--it->count <= 0)
                fails_.erase(it);
            return Served::kAnswered;
        }
    }
    return Served::kNotMine;
}

ServiceResources::Served ServiceResources::namespacePage(const HttpRequest &req, const std::string &path,
                                                         HttpResponse &out) {
    if (!under(path, kTool) && !under(path, kAppliance))
        return Served::kNotMine;
    const std::string &m = req.method;
    if (!namespaceExists(path)) {
        out = failure(404, "Base.1.0.ResourceMissingAtURI", "No such namespace.");
    } else if (m == "GET") {
        out = page(path);
    } else if (m == "PUT" || m == "PATCH") {
        out = writePage(req, path);
    } else if (m == "DELETE" && pages_.erase(path)) {
        out = success();
    } else {
        out = failure(405, "Base.1.0.OperationNotAllowed", "Not allowed.");
    }
    return Served::kAnswered;
}

HttpResponse ServiceResources::writePage(const HttpRequest &req, const std::string &path) {
    rapidjson::Document body;
    body.Parse(req.body.c_str());
    if (body.HasParseError() || !body.IsObject())
        return failure(400, "Base.1.0.MalformedJSON", "The body is not a JSON object.");
    Page &p = pages_[path];
    if (req.method == "PATCH" && !p.body.empty()) {
        rapidjson::Document cur;
        cur.Parse(p.body.c_str());
        if (cur.IsObject()) {
            for (auto &kv : body.GetObject()) {
                rapidjson::Value key(kv.name, cur.GetAllocator());
                rapidjson::Value value(kv.value, cur.GetAllocator());
                cur.RemoveMember(kv.name.GetString());
                cur.AddMember(key, value, cur.GetAllocator());
            }
            p.body = write(cur);
        } else {
            p.body = req.body;
        }
    } else {
        p.body = write(body);
    }
    ++p.etag;
    stores_[path] = req.body;
    return success();
}

ServiceResources::Served ServiceResources::schemaStore(const HttpRequest &req, const std::string &path,
                                                       HttpResponse &out) {
    if (!startsWith(path, "/redfish/v1/registrystore/") && !startsWith(path, "/redfish/v1/schemastore/") &&
        !startsWith(path, "/rest/v1/registrystore/") && !startsWith(path, "/rest/v1/schemastore/"))
        return Served::kNotMine;
    if (req.method == "PUT") {
        std::string body = req.body;
        if (lower(req.header("Content-Encoding")) == "gzip") {
            std::string plain;
            if (!inflateGzip(req.body, plain)) {
                out = failure(400, "Base.1.0.MalformedJSON", "The body does not inflate.");
                return Served::kAnswered;
            }
            body = plain;
        }
        stores_[path] = body;
        out = success();
        return Served::kAnswered;
    }
    if (req.method == "GET") {
        auto it = stores_.find(path);
        out = it == stores_.end() ? failure(404, "Base.1.0.ResourceMissingAtURI", "Not stored.")
                                  : answer(200, it->second);
        return Served::kAnswered;
    }
    return Served::kNoMethod;
}

ServiceResources::Served ServiceResources::providerCollection(const HttpRequest &req, const std::string &path,
                                                              HttpResponse &out) {
    if (path != kProviders)
        return Served::kNotMine;
    if (req.method == "GET") {
        std::vector<std::string> ids;
        for (const auto &p : providers_) {
            rapidjson::Document d;
            d.Parse(p.second.c_str());
            ids.push_back(d["@odata.id"].GetString());
        }
        out = answer(200, collection("/redfish/v1/Providers/", ids));
        return Served::kAnswered;
    }
    if (req.method == "POST") {
        rapidjson::Document d;
        d.Parse(req.body.c_str());
        if (d.HasParseError() || !d.IsObject() || d.ObjectEmpty()) {
            out = failure(400, "Base.1.0.PropertyMissing", "The provider body is incomplete.");
            return Served::kAnswered;
        }
        const std::string id = "/redfish/v1/Providers/" + std::to_string(nextProvider_++) + "/";
        d.RemoveMember("@odata.id");
        d.AddMember("@odata.id", rapidjson::Value(id.c_str(), d.GetAllocator()), d.GetAllocator());
        providers_[norm(id)] = write(d);
        out = answer(201, providers_[norm(id)]);
        out.setHeader("Location", id);
        return Served::kAnswered;
    }
    return Served::kNoMethod;
}

ServiceResources::Served ServiceResources::provider(const HttpRequest &req, const std::string &path,
                                                    HttpResponse &out) {
    if (!startsWith(path, std::string(kProviders) + "/"))
        return Served::kNotMine;
    auto it = providers_.find(path);
    if (it == providers_.end()) {
        out = failure(404, "Base.1.0.ResourceMissingAtURI", "No such provider.");
    } else if (req.method == "GET") {
        out = answer(200, it->second);
    } else if (req.method == "DELETE") {
        providers_.erase(it);
        out = success();
    } else {
        out = failure(405, "Base.1.0.OperationNotAllowed", "Not allowed.");
    }
    return Served::kAnswered;
}

ServiceResources::Served ServiceResources::managerResources(const HttpRequest &req, const std::string &path,
                                                            HttpResponse &out) {
    if (req.method != "GET")
        return Served::kNotMine;
    if (path == kManagers) {
        out = answer(200, collection("/redfish/v1/Managers/", {"/redfish/v1/Managers/1/"}));
    } else if (path == kManager) {
        out = answer(200, "{\"@odata.id\":\"/redfish/v1/Managers/1/\",\"Id\":\"1\",\"VirtualMedia\":{\"@odata.id\":"
                          "\"/redfish/v1/Managers/1/VirtualMedia/\"},\"DateTime\":" +
                              quoted(currentDateTime()) + "}");
    } else if (path == std::string(kManager) + "/datetime") {
        out = answer(200, "{\"@odata.id\":\"/redfish/v1/Managers/1/DateTime/\"" +
                              (dateTimePresent_ ? ",\"DateTime\":" + quoted(currentDateTime()) : std::string()) + "}");
    } else if (path == std::string(kManager) + "/securityservice") {
        out = answer(200, "{\"@odata.id\":\"/redfish/v1/Managers/1/SecurityService/\",\"SecurityState\":" +
                              quoted(securityState_) + "}");
    } else if (path == std::string(kManager) + "/securityservice/certificateauthentication") {
        out = answer(200, std::string("{\"@odata.id\":\"/redfish/v1/Managers/1/SecurityService/"
                                      "CertificateAuthentication/\",\"CertificateLoginEnabled\":") +
                              (certificateLogin_ ? "true" : "false") +
                              ",\"StrictCACModeEnabled\":" + (strictCacMode_ ? "true" : "false") + "}");
    } else {
        return Served::kNotMine;
    }
    return Served::kAnswered;
}

ServiceResources::Served ServiceResources::virtualMedia(const HttpRequest &req, const std::string &path,
                                                        HttpResponse &out) {
    const std::string &m = req.method;
    if (m == "GET" && path == kMediaCollection) {
        std::vector<std::string> ids;
        for (const auto &d : media_)
            ids.push_back("/redfish/v1/Managers/1/VirtualMedia/" + std::to_string(d.first) + "/");
        out = answer(200, collection("/redfish/v1/Managers/1/VirtualMedia/", ids));
        return Served::kAnswered;
    }
    if (!startsWith(path, std::string(kMediaCollection) + "/"))
        return Served::kNotMine;
    const int n = std::atoi(path.substr(std::string(kMediaCollection).size() + 1).c_str());
    auto it = media_.find(n);
    if (it == media_.end()) {
        out = failure(404, "Base.1.0.ResourceMissingAtURI", "No such device.");
        return Served::kAnswered;
    }
    Media &d = it->second;
    if (m == "GET") {
        std::string types;
        for (const auto &t : d.types)
            types += std::string(types.empty() ? "" : ",") + quoted(t);
        out = answer(200, "{\"@odata.id\":\"/redfish/v1/Managers/1/VirtualMedia/" + std::to_string(n) +
                              "/\",\"MediaTypes\":[" + types + "],\"Inserted\":" + (d.inserted ? "true" : "false") +
                              ",\"Image\":" + (d.inserted ? quoted(d.image) : std::string("null")) + "}");
        return Served::kAnswered;
    }
    if (m == "PATCH") {
        stores_[path] = req.body;
        out = patchMedia(d, req.body);
        return Served::kAnswered;
    }
    return Served::kNoMethod;
}

// An image inserted, swapped or ejected.
HttpResponse ServiceResources::patchMedia(Media &d, const std::string &request) {
    rapidjson::Document b;
    b.Parse(request.c_str());
    if (b.HasParseError() || !b.IsObject() || !b.HasMember("Image"))
        return failure(400, "Base.1.0.PropertyMissing", "Image is missing.");
    if (b["Image"].IsNull()) {
        if (d.inserted)
            removeFromHost(d);
        d.inserted = false;
        d.image.clear();
        return success();
    }
    if (vmBusy_)
        return failure(400, "Base.1.0.GeneralError", "Maximum number of connections are already established");
    if (!b["Image"].IsString())
        return failure(400, "Base.1.0.PropertyValueTypeError", "Image has the wrong type.");
    if (d.inserted)
        removeFromHost(d);
    d.inserted = true;
    d.image = b["Image"].GetString();
    showOnHost(d);
    return success();
}

ServiceResources::Served ServiceResources::updateRepository(const HttpRequest &req, const std::string &path,
                                                            HttpResponse &out) {
    if (req.method != "GET")
        return Served::kNotMine;
    if (path == "/redfish/v1/updateservice/updatetaskqueue" ||
        path == "/redfish/v1/updateservice/componentrepository") {
        out = answer(200, collection(req.target.substr(0, req.target.find('?')), {}));
        return Served::kAnswered;
    }
    if (startsWith(path, "/fwrepo/")) {
        const std::string target = req.target.substr(0, req.target.find('?'));
        const std::string name = percentDecoded(target.substr(8));
        auto it = fwfiles_.find(name);
        out = it == fwfiles_.end() ? failure(404, "Base.1.0.ResourceMissingAtURI", "No such file.")
                                   : answer(200, it->second, "application/octet-stream");
        return Served::kAnswered;
    }
    return Served::kNotMine;
}

std::string ServiceResources::control(const std::string &verb, const std::string &args) {
    std::istringstream in(args);
    if (verb == "fail") {
        Fail f;
        std::string path;
        in >> f.method >> path >> f.status;
        if (!(in >> f.count))
            f.count = 1;
        std::getline(in, f.body);
        const size_t b = f.body.find_first_not_of(' ');
        f.body = b == std::string::npos ? std::string() : f.body.substr(b);
        f.path = norm(path);
        fails_.push_back(f);
        return "ok\n";
    }
    if (verb == "page") {
        std::string path, rest;
        in >> path;
        std::getline(in, rest);
        const size_t b = rest.find_first_not_of(' ');
        Page &p = pages_[norm(path)];
        p.body = b == std::string::npos ? "" : rest.substr(b);
        ++p.etag;
        return "ok\n";
    }
    if (verb == "unpage") {
        std::string path;
        in >> path;
        pages_.erase(norm(path));
        return "ok\n";
    }
    if (verb == "pagebody") {
        std::string path;
        in >> path;
        auto it = pages_.find(norm(path));
        return it == pages_.end() ? std::string() : it->second.body + "\n";
    }
    if (verb == "stored") {
        std::string path;
        in >> path;
        auto it = stores_.find(norm(path));
        return it == stores_.end() ? std::string() : it->second + "\n";
    }
    if (verb == "headers") {
        std::string method, path;
        in >> method >> path;
        std::string out;
        for (const auto &h : headers_[method + " " + norm(path)])
            out += h.first + ": " + h.second + "\n";
        return out;
    }
    if (verb == "providers") {
        std::string out;
        for (const auto &p : providers_)
            out += p.first + "\n";
        return out;
    }
    if (verb == "media") {
        int n = 0;
        in >> n;
        auto it = media_.find(n);
        if (it == media_.end())
            return "error: no device\n";
        return std::string(it->second.inserted ? "1 " : "0 ") + it->second.image + "\n";
    }
    if (verb == "vmimage") {
        std::string url, file;
        in >> url >> file;
        vmImages_[url] = file;
        return "ok\n";
    }
    if (verb == "vmhost") {
        std::string v;
        in >> v;
        vmHost_ = v != "off";
        return "ok\n";
    }
    if (verb == "vmvendor") {
        in >> vmVendor_;
        return "ok\n";
    }
    if (verb == "vmbusy") {
        std::string v;
        in >> v;
        vmBusy_ = v == "on";
        return "ok\n";
    }
    if (verb == "datetime") {
        std::string v;
        in >> v;
        dateTimePresent_ = v != "-";
        if (dateTimePresent_)
            dateTime_ = v;
        return "ok\n";
    }
    if (verb == "clockoffset") {
        std::string v;
        in >> v;
        clockRunning_ = v != "-";
        clockOffset_ = clockRunning_ ? std::atoll(v.c_str()) : 0;
        return "ok\n";
    }
    if (verb == "certauth") {
        std::string login, strict;
        in >> login >> strict;
        certificateLogin_ = login == "on";
        strictCacMode_ = strict == "on";
        return "ok\n";
    }
    if (verb == "security") {
        in >> securityState_;
        return "ok\n";
    }
    if (verb == "fwfile") {
        std::string name, hex;
        in >> name >> hex;
        fwfiles_[name] = hexDecoded(hex);
        return "ok\n";
    }
    return "error: unknown command redfish.svc." + verb + "\n";
}

} // namespace zuvsim
