#pragma once
// The controller's update task queue and component repository: tasks as
// JSON resources ordered by their "Order" (ties in arrival order), each with
// an optional script of states that successive reads step through, PATCH
// merge of the tool's updates, and the repository's component resources.
// Called by RedfishCore under its lock.
#include "HttpMessage.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace zuvsim {

class TaskQueue {
public:
    // True when the request belongs here; `out` is the answer.
    bool handle(const HttpRequest &req, const std::string &path, HttpResponse &out);
    // Control commands "redfish.tq.<verb> args":
    //   add ID JSON          a task (its @odata.id and Id are filled in)
    //   component ID JSON    a repository component
    //   set ID JSON          merges properties into a task
    //   script ID STEP,...   each later read of the task first takes the next
    //                        step: a state, "STATE:MESSAGEID" (also sets
    //                        Result.MessageId) or "gone" (reads answer 404)
    //   get ID               the task as it stands
    //   patches ID           the PATCH bodies the task received, one a line
    //   remove ID            the task disappears (reads answer 404)
    //   reads ID             how many GETs the task or component has had
    //                        (those answered 404 included)
    //   componentgone ID N   the next N GETs of the component answer 404
    //   clear                no tasks, no components
    //   expand cut|whole     the expanded queue ("?$expand=.") comes back cut
    //                        off halfway (a body that does not parse), or whole
    std::string control(const std::string &verb, const std::string &args);

private:
    struct Task {
        std::string id, body;
        long long order = 0;
        unsigned seq = 0;
        unsigned reads = 0;
        bool gone = false;
        std::deque<std::string> script;
        std::vector<std::string> patches;
    };
    std::vector<const Task *> ordered() const;
    Task *find(const std::string &id);

    std::map<std::string, Task> tasks_; // lower-case id -> task
    std::map<std::string, std::string> components_;
    std::map<std::string, unsigned> componentReads_;   // lower-case id -> GETs
    std::map<std::string, unsigned> componentMissing_; // lower-case id -> 404s to come
    unsigned nextSeq_ = 0;
    bool cutExpanded_ = false;
};

} // namespace zuvsim
