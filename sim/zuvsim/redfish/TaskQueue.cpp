#include "TaskQueue.h"

#include "RedfishNames.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace zuvsim {

namespace {
const std::string kQueue = "/redfish/v1/updateservice/updatetaskqueue";
const std::string kRepo = "/redfish/v1/updateservice/componentrepository";
const std::string kQueueId = "/redfish/v1/UpdateService/UpdateTaskQueue";
const std::string kRepoId = "/redfish/v1/UpdateService/ComponentRepository";

std::string lower(std::string s) {
    for (auto &c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

std::string write(const rapidjson::Value &v) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    v.Accept(w);
    return sb.GetString();
}

HttpResponse answer(int status, const std::string &body) { return jsonResponse(status, body); }

HttpResponse missing(const std::string &target) {
    return answer(404, "{\"error\":{\"code\":\"Base.1.0.GeneralError\",\"message\":\"The resource at the URI " +
                           target +
                           " was not found.\",\"@Message.ExtendedInfo\":[{\"MessageId\":"
                           "\"Base.1.0.ResourceMissingAtURI\"}]}}");
}

// Sets each member of `patch` in `body` (objects replaced whole).
bool merge(std::string &body, const std::string &patch) {
    rapidjson::Document b, p;
    b.Parse(body.c_str());
    p.Parse(patch.c_str());
    if (b.HasParseError() || !b.IsObject() || p.HasParseError() || !p.IsObject())
        return false;
    for (auto &m : p.GetObject()) {
        rapidjson::Value v(m.value, b.GetAllocator());
        if (b.HasMember(m.name))
            b[m.name] = v;
        else
            b.AddMember(rapidjson::Value(m.name, b.GetAllocator()), v, b.GetAllocator());
    }
    body = write(b);
    return true;
}

std::string withIds(const std::string &json, const std::string &uri, const std::string &id) {
    std::string body = json;
    rapidjson::Document d;
    d.Parse(json.c_str());
    if (d.HasParseError() || !d.IsObject())
        return std::string();
    std::string ids = "{\"@odata.id\":\"" + uri + "\",\"Id\":\"" + id + "\"}";
    merge(body, ids);
    return body;
}

std::string restOf(std::istringstream &in) {
    std::string rest;
    std::getline(in, rest);
    const size_t b = rest.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : rest.substr(b);
}
} // namespace

TaskQueue::Task *TaskQueue::find(const std::string &id) {
    auto it = tasks_.find(lower(id));
    return it == tasks_.end() ? nullptr : &it->second;
}

std::vector<const TaskQueue::Task *> TaskQueue::ordered() const {
    std::vector<const Task *> list;
    for (const auto &t : tasks_)
        if (!t.second.gone)
            list.push_back(&t.second);
    std::stable_sort(list.begin(), list.end(), [](const Task *a, const Task *b) {
        return a->order != b->order ? a->order < b->order : a->seq < b->seq;
    });
    return list;
}

bool TaskQueue::handle(const HttpRequest &req, const std::string &path, HttpResponse &out) {
    const std::string &m = req.method;
    if (path == kQueue && m == "GET") {
        const bool expand = req.target.find("$expand") != std::string::npos;
        std::string body = "{\"@odata.id\":\"" + kQueueId + "\",\"Members\":[";
        const auto list = ordered();
        for (size_t i = 0; i < list.size(); ++i)
            body +=
                (i ? "," : "") + (expand ? list[i]->body : "{\"@odata.id\":\"" + kQueueId + "/" + list[i]->id + "\"}");
        body += "],\"" + std::string(kMembersCount) + "\":" + std::to_string(list.size()) + "}";
        if (expand && cutExpanded_)
            body.resize(body.size() / 2);
        out = answer(200, body);
        return true;
    }
    if (path == kRepo && m == "GET") {
        std::string body = "{\"@odata.id\":\"" + kRepoId + "\",\"Members\":[";
        size_t i = 0;
        for (const auto &c : components_)
            body += std::string(i++ ? "," : "") + "{\"@odata.id\":\"" + kRepoId + "/" + c.first + "\"}";
        out = answer(200, body + "],\"" + kMembersCount + "\":" + std::to_string(components_.size()) + "}");
        return true;
    }
    if (path.rfind(kRepo + "/", 0) == 0) {
        const std::string id = path.substr(kRepo.size() + 1);
        auto it = components_.find(id);
        bool hidden = false;
        if (m == "GET") {
            ++componentReads_[id];
            unsigned &left = componentMissing_[id];
            hidden = left > 0;
            if (hidden)
                --left;
        }
        out = it != components_.end() && m == "GET" && !hidden ? answer(200, it->second) : missing(req.target);
        return true;
    }
    if (path.rfind(kQueue + "/", 0) != 0)
        return false;
    Task *t = find(path.substr(kQueue.size() + 1));
    if (t && m == "GET")
        ++t->reads;
    if (t && m == "GET" && !t->script.empty()) {
        const std::string step = t->script.front();
        t->script.pop_front();
        if (step == "gone") {
            t->gone = true;
        } else {
            t->gone = false;
            const size_t colon = step.find(':');
            std::string patch = "{\"State\":\"" + step.substr(0, colon) + "\"";
            if (colon != std::string::npos)
                patch += ",\"Result\":{\"MessageId\":\"" + step.substr(colon + 1) + "\"}";
            merge(t->body, patch + "}");
        }
    }
    if (!t || t->gone) {
        out = missing(req.target);
        return true;
    }
    if (m == "GET") {
        out = answer(200, t->body);
    } else if (m == "PATCH") {
        t->patches.push_back(req.body);
        out = merge(t->body, req.body) ? answer(200, t->body)
                                       : answer(400, "{\"error\":{\"code\":\"Base.1.0.MalformedJSON\"}}");
    } else {
        out = answer(405, "{\"error\":{\"code\":\"Base.1.0.ActionNotSupported\"}}");
    }
    return true;
}

std::string TaskQueue::control(const std::string &verb, const std::string &args) {
    std::istringstream in(args);
    std::string id;
    in >> id;
    if (verb == "expand") {
        cutExpanded_ = id == "cut";
        return "ok\n";
    }
    if (verb == "clear") {
        tasks_.clear();
        components_.clear();
        componentReads_.clear();
        componentMissing_.clear();
        return "ok\n";
    }
    if (verb == "componentgone") {
        unsigned n = 0;
        if (!(in >> n))
            return "error: componentgone ID COUNT";
        componentMissing_[lower(id)] = n;
        return "ok\n";
    }
    if (verb == "reads" && !find(id)) {
        auto it = componentReads_.find(lower(id));
        return std::to_string(it == componentReads_.end() ? 0u : it->second) + "\n";
    }
    if (verb == "add") {
        const std::string body = withIds(restOf(in), kQueueId + "/" + id, id);
        if (body.empty())
            return "error: bad task JSON";
        Task t;
        t.id = id;
        t.body = body;
        t.seq = nextSeq_++;
        rapidjson::Document d;
        d.Parse(body.c_str());
        t.order = d.HasMember("Order") && d["Order"].IsInt64() ? d["Order"].GetInt64() : (long long)t.seq;
        tasks_[lower(id)] = t;
        return "ok\n";
    }
    if (verb == "component") {
        const std::string body = withIds(restOf(in), kRepoId + "/" + id, id);
        if (body.empty())
            return "error: bad component JSON";
        components_[lower(id)] = body;
        return "ok\n";
    }
    Task *t = find(id);
    if (!t)
        return "error: no task " + id;
    if (verb == "set")
        return merge(t->body, restOf(in)) ? "ok\n" : "error: bad JSON";
    if (verb == "script") {
        std::string steps = restOf(in), step;
        std::istringstream list(steps);
        t->script.clear();
        while (std::getline(list, step, ','))
            if (!step.empty())
                t->script.push_back(step);
        return "ok\n";
    }
    if (verb == "get")
        return t->body + "\n";
    if (verb == "reads")
        return std::to_string(t->reads) + "\n";
    if (verb == "patches") {
        std::string out;
        for (const auto &p : t->patches)
            out += p + "\n";
        return out;
    }
    if (verb == "remove") {
        t->gone = true;
        return "ok\n";
    }
    return "error: unknown task queue command";
}

} // namespace zuvsim
